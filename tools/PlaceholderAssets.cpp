// Zero-filled stand-in for the generated picture (to be replaced by its generator).
#include "data/Assets.h"

namespace data {
const uint8_t PictureData[18851] = {};
}  // namespace data
