// SPDX-License-Identifier: MIT
// One frame of the picture rotozoom and one of the spotlight, next to a plain 64 KB copy.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <cstring>
#include <vector>

#include "data/Assets.h"
#include "scenes/Picture.h"
#include "scenes/Spotlight.h"
#include "video/Picture.h"

namespace {

BENCHMARK(bench::PlainCopy64K);

void RotoZoomFrameAt(benchmark::State& state) {
  std::vector<uint8_t> picture(65536), texture(65536), screen(65536);
  // The PCX header takes the first 128 bytes, so decoding starts behind it with 18851 - 128 =
  // 18723 bytes left. The texture is built from the decoded pixels, so this step comes first.
  demo::DecodePixels(data::PictureData + 128, sizeof data::PictureData - 128, picture.data());
  demo::BuildPictureTexture(picture.data(), texture.data());
  demo::ZoomTables t;
  demo::FillZoomTables(t);
  // Each Arg indexes both tables directly, so a new one must lie within them.
  const int angle = int(state.range(0));
  for (auto _ : state) {
    demo::RotoZoomFrame(screen.data(), t.ZoomSin[angle], t.ZoomCos[angle], texture.data(), t);
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(RotoZoomFrameAt)->Arg(20)->Arg(120)->Arg(180);

void SpotlightFrame(benchmark::State& state) {
  std::vector<uint8_t> shade(1536), light(65536), texture(65536), screen(65536);
  demo::FillShadeCurve(shade.data());
  // The light map is computed from the shade curve, which must be filled before it.
  demo::FillLightMap(shade.data(), light.data());
  // Texels cycle through 160 to 189: i = 29 gives 189, i = 30 gives 160 again.
  for (int i = 0; i < 65536; ++i) texture[i] = uint8_t(160 + i % 30);
  for (auto _ : state) {
    demo::SpotlightFrame(screen.data(), texture.data(), light.data(), 13, -11, 7);
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(SpotlightFrame);

}  // namespace
