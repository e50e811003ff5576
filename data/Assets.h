// SPDX-License-Identifier: MIT
// The demo's built-in assets: bitmaps, picture, the letter model and its palette,
// the register table of the 256 x 256 mode, and the screen texts.
#pragma once
#include <cstdint>

namespace data {

// 1-bit pictures, column by column, most significant bit first (see video/MonoBitmap.h).
extern const uint8_t TitleBitmap[1280];       // 320 x 32
extern const uint8_t AuthorsBitmap[800];      // 320 x 20
extern const uint8_t PresentsBitmap[800];     // 320 x 20
extern const uint8_t GreetingsBitmap1[5200];  // 320 x 130
extern const uint8_t GreetingsBitmap2[8000];  // 320 x 200
extern const uint8_t SilhouetteBitmap[2720];  // 320 x 68

// The full-screen picture, a complete 320 x 200 x 256 PCX file.
extern const uint8_t PictureData[18851];

// The tumbling letter: 24 quadrilateral faces in small units, and its 6-bit palette.
struct Vertex {
  int16_t x, y, z;
};
extern const Vertex LetterModel[24][4];
extern const uint8_t TexturePalette[768];

// The 256 x 256 mode: port of the index register, register index, value.
struct ModeQEntry {
  uint16_t port;
  uint8_t index;
  uint8_t value;
};
extern const ModeQEntry ModeQTable[23];

// Screen texts, exactly as the program writes them.
extern const char WarningText[];  // the 80-character warning row
extern const char ClosingLine1[];
extern const char ClosingLine2[];
extern const char* const RefusalReasons[4];  // codes 1..4, each with its leading space
extern const char RefusalLine1[];            // " You stupid ass ... And remember : "
extern const char RefusalLine2[];
extern const char* const ContactLines[4];
extern const char* const CreditsTexts[4];

}  // namespace data
