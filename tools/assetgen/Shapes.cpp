// SPDX-License-Identifier: MIT
#include "tools/assetgen/Shapes.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace assetgen {

using Polygon = std::vector<std::pair<double, double>>;

ShapeFile ReadShape(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  ShapeFile file;
  Shape* into = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "contour" || first == "hole") {
      into = first == "contour" ? &file.fill : &file.holes;
      into->emplace_back();
      continue;
    }
    ShapePoint p{};
    std::istringstream xy(line);
    std::string mark;
    if (!into || !(xy >> p.x >> p.y)) throw std::runtime_error("bad line in " + path + ": " + line);
    p.corner = bool(xy >> mark) && mark == "*";
    into->back().push_back(p);
  }
  return file;
}

namespace {

// Centripetal Catmull-Rom between p1 and p2, n steps, p1 included and p2 not.
void Segment(const ShapePoint& p0, const ShapePoint& p1, const ShapePoint& p2, const ShapePoint& p3,
             Polygon& out) {
  auto knot = [](const ShapePoint& a, const ShapePoint& b) {
    return std::max(1e-6, std::pow(std::hypot(b.x - a.x, b.y - a.y), 0.5));
  };
  const double t0 = 0, t1 = t0 + knot(p0, p1), t2 = t1 + knot(p1, p2), t3 = t2 + knot(p2, p3);
  const int n = std::max(4, int(std::hypot(p2.x - p1.x, p2.y - p1.y) * 2));
  for (int i = 0; i < n; ++i) {
    const double t = t1 + (t2 - t1) * i / n;
    auto lerp = [](const ShapePoint& a, const ShapePoint& b, double ta, double tb, double t, double& x,
                   double& y) {
      const double u = (tb - t) / (tb - ta), v = (t - ta) / (tb - ta);
      x = u * a.x + v * b.x, y = u * a.y + v * b.y;
    };
    double a1x, a1y, a2x, a2y, a3x, a3y, b1x, b1y, b2x, b2y;
    lerp(p0, p1, t0, t1, t, a1x, a1y);
    lerp(p1, p2, t1, t2, t, a2x, a2y);
    lerp(p2, p3, t2, t3, t, a3x, a3y);
    b1x = ((t2 - t) * a1x + (t - t0) * a2x) / (t2 - t0);
    b1y = ((t2 - t) * a1y + (t - t0) * a2y) / (t2 - t0);
    b2x = ((t3 - t) * a2x + (t - t1) * a3x) / (t3 - t1);
    b2y = ((t3 - t) * a2y + (t - t1) * a3y) / (t3 - t1);
    out.push_back(
        {((t2 - t) * b1x + (t - t1) * b2x) / (t2 - t1), ((t2 - t) * b1y + (t - t1) * b2y) / (t2 - t1)});
  }
}

// A corner's neighbour on a curve is reflected through the corner, so the curve meets it
// along the straight line between them.
ShapePoint Mirror(const ShapePoint& corner, const ShapePoint& other) {
  return {2 * corner.x - other.x, 2 * corner.y - other.y, true};
}

}  // namespace

std::vector<Polygon> Flatten(const Shape& shape) {
  std::vector<Polygon> out;
  for (const Contour& c : shape) {
    const int n = int(c.size());
    Polygon poly;
    for (int i = 0; i < n; ++i) {
      const ShapePoint& p1 = c[i];
      const ShapePoint& p2 = c[(i + 1) % n];
      ShapePoint p0 = c[(i + n - 1) % n], p3 = c[(i + 2) % n];
      if (p1.corner) p0 = Mirror(p1, p2);
      if (p2.corner) p3 = Mirror(p2, p1);
      Segment(p0, p1, p2, p3, poly);
    }
    out.push_back(poly);
  }
  return out;
}

namespace {

constexpr int kSamples = 4;  // per pixel and axis

// Marks the samples of one row (at height y) that lie inside a contour, by the even-odd
// rule of its own crossings, setting them to `value`.
void Spans(const Polygon& p, double y, int width, std::vector<uint8_t>& row, uint8_t value) {
  std::vector<double> xs;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const auto [xi, yi] = p[i];
    const auto [xj, yj] = p[j];
    if ((yi > y) != (yj > y)) xs.push_back(xi + (y - yi) * (xj - xi) / (yj - yi));
  }
  std::sort(xs.begin(), xs.end());
  for (size_t k = 0; k + 1 < xs.size(); k += 2) {
    // Samples sit at (s + 0.5) / kSamples; those between the two crossings are inside.
    const int from = std::max(0, int(std::ceil(xs[k] * kSamples - 0.5)));
    const int to = std::min(width * kSamples - 1, int(std::ceil(xs[k + 1] * kSamples - 0.5)) - 1);
    for (int s = from; s <= to; ++s) row[s] = value;
  }
}

// Antialiased fill: a pixel is ink when at least half of its samples are inside an
// outline and outside every hole.
Ink Raster(const std::vector<Polygon>& fill, const std::vector<Polygon>& holes, int width, int height) {
  Ink ink(width, height);
  std::vector<int> hits(width);
  std::vector<uint8_t> row(size_t(width) * kSamples);
  for (int y = 0; y < height; ++y) {
    std::fill(hits.begin(), hits.end(), 0);
    for (int j = 0; j < kSamples; ++j) {
      const double sy = y + (j + 0.5) / kSamples;
      std::fill(row.begin(), row.end(), 0);
      for (const Polygon& p : fill) Spans(p, sy, width, row, 1);
      for (const Polygon& p : holes) Spans(p, sy, width, row, 0);
      for (int s = 0; s < width * kSamples; ++s) hits[s / kSamples] += row[s];
    }
    for (int x = 0; x < width; ++x) ink.Set(x, y, hits[x] * 2 >= kSamples * kSamples);
  }
  return ink;
}

std::vector<Polygon> Mapped(const std::vector<Polygon>& polys, double ox, double oy, double sx, double sy) {
  std::vector<Polygon> out = polys;
  for (Polygon& p : out)
    for (auto& [x, y] : p) x = ox + x * sx, y = oy + y * sy;
  return out;
}

}  // namespace

Ink FillShape(const ShapeFile& shape, const Box& box, int width, int height) {
  const std::vector<Polygon> fill = Flatten(shape.fill), holes = Flatten(shape.holes);
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const Polygon& p : fill)
    for (const auto& [x, y] : p)
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  // The outline's extremes start on the box's outer pixel edges; each side then moves
  // out a little while its extreme pixel is not inked, and in while ink spills over.
  double left = box.left, right = box.right + 1, top = box.top, bottom = box.bottom + 1;
  Ink ink;
  for (int round = 0; round < 400; ++round) {
    const double sx = (right - left) / (maxX - minX), sy = (bottom - top) / (maxY - minY);
    ink = Raster(Mapped(fill, left - minX * sx, top - minY * sy, sx, sy),
                 Mapped(holes, left - minX * sx, top - minY * sy, sx, sy), width, height);
    const Box b = ink.InkBox();
    if (b.left == box.left && b.right == box.right && b.top == box.top && b.bottom == box.bottom) return ink;
    constexpr double step = 0.05;
    left += b.left > box.left ? -step : b.left < box.left ? step : 0;
    right += b.right < box.right ? step : b.right > box.right ? -step : 0;
    top += b.top > box.top ? -step : b.top < box.top ? step : 0;
    bottom += b.bottom < box.bottom ? step : b.bottom > box.bottom ? -step : 0;
  }
  return ink;  // not fitted: the caller's extent check reports it
}

}  // namespace assetgen
