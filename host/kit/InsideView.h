// SPDX-License-Identifier: MIT
// The one drawing of the inside view, shared by the window, the page and the video: at any
// size, on black, with the VGA's own 8 x 8 characters at whole scales, pixel-exact palette
// swatches and lines. Top to bottom: the scene, its frame and the virtual time; the palette,
// all 256 DAC entries with those the picture uses marked, each entry's brightness now and at
// the last scan-out (so a fade or a rotation is seen moving), and what the palette is doing;
// the scene's workings, drawn from its buffers; and the music, where the song is, its
// pattern, each channel as it sounds and the sample it plays. Each section has its heading
// and a caption of what it shows, each value a few plain words beside the name the code
// gives it. Nothing is ever cut or drawn outside the view: a section that does not fit is
// left out whole (the picture of the workings shrinks first), and a view too small to be
// read shows one line that says so.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/kit/InsideMusic.h"
#include "host/kit/InsideReader.h"

namespace host {

// One element as placed, for the view's tests: a box of pixels; for words, their glyph scale.
struct InsidePlaced {
  std::string what;  // "text", "swatches", "profile", "map", ...; a point drawn nowhere is 0 x 0
  int x = 0, y = 0, width = 0, height = 0;
  int glyphScale = 0;  // 8 x 8 glyphs drawn glyphScale times over, across and down alike
  std::string text;    // words: what they say; a section: its heading
  int section = -1;    // the "section" it belongs to (its index among them); -1 none
};

// Where the palette's swatch of an entry is, for the view's tests: its top left pixel shows
// the entry's colour exactly.
struct SwatchGrid {
  int x = 0, y = 0, pitch = 0, size = 0;  // entry i at (x + pitch * (i % 16), y + pitch * (i / 16))
};

// Draws the view into rgb (width × height pixels, 3 bytes each, row by row), all of it.
// placed: when given, every element drawn is added to it.
SwatchGrid DrawInside(const InsideFrame& f, uint8_t* rgb, int width, int height,
                      std::vector<InsidePlaced>* placed = nullptr);

// The width of the view beside a 4:3 picture in a frame of width × height (0 when there is no room).
int InsideWidthBeside(int width, int height);

// A screen shared by the picture and the view (the window's, the page's): the picture's area
// (where the 4:3 picture is fitted) and the view's. Wide, the view stands at the right, as
// wide as a 4:3 picture of the full height leaves (between a quarter and half the width);
// upright, as on a phone, the picture takes the top, at most half, and the view the rest.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};
struct InsideSplit {
  Area picture, view;
};
InsideSplit SplitForInside(int width, int height);

// Where a window's status line may go: over the picture's area, never over the view.
Area StatusArea(int width, int height, bool inside);

}  // namespace host
