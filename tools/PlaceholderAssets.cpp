// Zero-filled stand-ins for the generated bitmaps and picture (to be replaced by the generators).
#include "data/Assets.h"

namespace data {
const uint8_t TitleBitmap[1280] = {};
const uint8_t AuthorsBitmap[800] = {};
const uint8_t PresentsBitmap[800] = {};
const uint8_t GreetingsBitmap1[5200] = {};
const uint8_t GreetingsBitmap2[8000] = {};
const uint8_t SilhouetteBitmap[2720] = {};
const uint8_t PictureData[18851] = {};
}  // namespace data
