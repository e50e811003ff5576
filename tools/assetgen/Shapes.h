// SPDX-License-Identifier: MIT
// Filled outlines for drawn pictures: closed contours read from a text file, smoothed
// through their points, and filled with antialiased coverage turned to ink at one half.
#pragma once
#include <string>
#include <vector>

#include "tools/assetgen/Ink.h"

namespace assetgen {

struct ShapePoint {
  double x, y;
  bool corner;  // the outline turns sharply here instead of curving through
};
using Contour = std::vector<ShapePoint>;
using Shape = std::vector<Contour>;

// The file holds contours, each begun by a line "contour" and followed by one point a
// line, "x y", with a trailing "*" for a corner; "#" starts a comment. The first
// contour is the outline; the others are added (or cut out, when begun by "hole").
// Throws std::runtime_error on a file it cannot read.
struct ShapeFile {
  Shape fill, holes;
};
ShapeFile ReadShape(const std::string& path);

// The shape as polygons: curves through the smooth points (centripetal Catmull-Rom),
// straight into and out of corners.
std::vector<std::vector<std::pair<double, double>>> Flatten(const Shape& shape);

// Draws the shape scaled and moved so that its ink covers exactly the columns and rows of
// `box` in a picture of the given size; the fit is found by nudging each side until the
// inked extent matches. Aspect is taken from the box.
Ink FillShape(const ShapeFile& shape, const Box& box, int width, int height);

}  // namespace assetgen
