// SPDX-License-Identifier: MIT
// The 4:3 placement every front end shows the picture in: any mode fills the area as a 4:3
// picture, or in whole-pixel blocks when asked.
#include <gtest/gtest.h>

#include "host/kit/PictureFit.h"

namespace {

TEST(PictureFit, EveryModeIsShownAsA4To3PictureOrInWholePixelBlocks) {
  const struct {
    int ww, wh, width, height;
    bool integer;
    host::Placement want;
  } cases[] = {
      {960, 720, 320, 200, false, {0, 0, 960, 720}},       {960, 720, 720, 400, false, {0, 0, 960, 720}},
      {1920, 1080, 256, 256, false, {240, 0, 1440, 1080}},  // pillarboxed
      {800, 1000, 320, 200, false, {0, 200, 800, 600}},     // letterboxed
      {960, 720, 320, 200, true, {0, 60, 960, 600}},        // 3 x 3 blocks
      {1920, 1080, 320, 200, true, {320, 40, 1280, 1000}},  // 4 x 5
      {960, 720, 720, 400, true, {120, 160, 720, 400}},     // no room for more than 1
      {1024, 768, 256, 256, true, {0, 0, 1024, 768}},       // 4 x 3: exactly 4:3
      {200, 100, 320, 200, true, {-60, -50, 320, 200}},     // never below one pixel
  };
  for (const auto& c : cases) {
    const host::Placement p = host::FitPicture(c.ww, c.wh, c.width, c.height, c.integer);
    EXPECT_EQ(p.x, c.want.x) << c.ww << "x" << c.wh << " " << c.width << "x" << c.height;
    EXPECT_EQ(p.y, c.want.y) << c.ww << "x" << c.wh << " " << c.width << "x" << c.height;
    EXPECT_EQ(p.width, c.want.width) << c.ww << "x" << c.wh << " " << c.width << "x" << c.height;
    EXPECT_EQ(p.height, c.want.height) << c.ww << "x" << c.wh << " " << c.width << "x" << c.height;
  }
}

}  // namespace
