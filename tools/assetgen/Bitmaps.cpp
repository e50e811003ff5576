// SPDX-License-Identifier: MIT
// The six 1-bit pictures: the title, the two captions of the opening scene, the two
// greetings pages and the silhouette. Lettering is the VGA's own type, enlarged with
// smoothed slopes or set as it is; every picture is placed so that its ink fills exactly
// the extent its scene expects, and column 319 stays blank.
#include <cstdio>
#include <string>

#include "tools/assetgen/Assets.h"
#include "tools/assetgen/Ink.h"
#include "tools/assetgen/Shapes.h"

namespace assetgen {
namespace {

// Baseline of the capitals within an 8 x 16 character cell: the last row of their ink.
constexpr int kBase8x16 = 11;

// Lines of 8 x 16 text, one under the other, centred on a common axis, their baselines
// spread evenly so that the first line's ink starts at `top` and the last line's ends at
// `bottom`.
void SetColumn(Ink& page, const std::vector<Ink>& lines, int centre, int top, int bottom) {
  const int n = int(lines.size());
  const Box first = lines.front().InkBox(), last = lines.back().InkBox();
  const int base0 = top + (kBase8x16 - first.top);
  const int baseN = bottom - (last.bottom - kBase8x16);
  for (int i = 0; i < n; ++i) {
    const int base = base0 + ((baseN - base0) * i + (n - 1) / 2) / (n - 1);
    const Box b = lines[i].InkBox();
    page.Draw(lines[i], centre - (b.left + b.right + 1) / 2, base - kBase8x16);
  }
}

Ink Title() {
  Ink page(320, 32);
  // DRIFT: the 8 x 8 capitals five times wide and three times high.
  const Ink word = Justify(ScaleEach(Letters(Font::Vga8x8, "DRIFT", 0), 5, 3), 171);
  page.DrawInk(word, 74, 0);
  const Ink names = Track(Letters(Font::Vga8x8, "SADNESS + TAMLOCK", 4), 2);
  const Box b = names.InkBox();
  page.Draw(names, 74 + (171 - b.Width()) / 2 - b.left, 24 - b.top);
  return page;
}

Ink Authors() {
  Ink page(320, 20);
  // The group's name fills the part that the spotlight scene raises in relief.
  const Ink group = Justify(ScaleEach(Letters(Font::Vga8x16, "HALFBYTE", 0), 3, 2), 215);
  page.DrawInk(group, 12, 0);
  const Ink coder = TextLine(Font::Vga8x8, "SADNESS"), musician = TextLine(Font::Vga8x8, "TAMLOCK");
  page.Draw(coder, 319 - coder.InkBox().right - 1, 0);
  page.Draw(musician, 319 - musician.InkBox().right - 1, 13);
  return page;
}

Ink Presents() {
  Ink page(320, 20);
  const Ink word = Track(ScaleEach(Letters(Font::Vga8x16, "PRESENTS", 0), 2, 2), 3);
  page.DrawInk(word, 75, 0);
  const int end = 75 + word.InkBox().Width() + 7;
  for (int i = 0; i < 5; ++i) page.FillRect(end + 7 * i, 16, 4, 4);
  return page;
}

Ink Greetings1() {
  Ink page(320, 130);
  std::vector<Ink> lines;
  lines.push_back(Justify(Letters(Font::Vga8x16, "SADNESS / HALFBYTE", 4), 200));
  for (const char* text : {"sends his greetings to", "Velvet Lathe", "Cobalt Orchard", "Paper Kestrel",
                           "Lumen Ferry", "Quiet Gravel"})
    lines.push_back(TextLine(Font::Vga8x16, text));
  SetColumn(page, lines, 217, 2, 129);
  return page;
}

Ink Greetings2() {
  Ink page(320, 200);
  std::vector<Ink> lines;
  lines.push_back(Justify(Letters(Font::Vga8x16, "MUSIC BY TAMLOCK", 4), 190));
  for (const char* text :
       {"who waves hello to", "Mira and her cat", "old Bram at the shop", "Juniper and Okko",
        "my patient sister", "the Tuesday crowd", "and you, for watching"})
    lines.push_back(TextLine(Font::Vga8x16, text));
  SetColumn(page, lines, 220, 8, 142);
  return page;
}

Ink Silhouette(const std::string& artDir) {
  Ink page(320, 68);
  const Ink animal = FillShape(ReadShape(artDir + "/Silhouette.shape"), {88, 0, 244, 67}, 320, 68);
  page.Draw(animal, 0, 0);
  return page;
}

struct Stored {
  const char* name;
  int rows;
  Box ink;
};

constexpr Stored kStored[6] = {
    {"TitleBitmap", 32, {74, 0, 244, 30}},         {"AuthorsBitmap", 20, {12, 0, 318, 19}},
    {"PresentsBitmap", 20, {75, 0, 248, 19}},      {"GreetingsBitmap1", 130, {117, 2, 316, 129}},
    {"GreetingsBitmap2", 200, {125, 8, 314, 142}}, {"SilhouetteBitmap", 68, {88, 0, 244, 67}},
};

}  // namespace

bool MakeBitmaps(const std::string& artDir, std::vector<NamedBytes>& out) {
  const Ink pages[6] = {Title(), Authors(), Presents(), Greetings1(), Greetings2(), Silhouette(artDir)};
  bool ok = true;
  for (int i = 0; i < 6; ++i) {
    const Stored& s = kStored[i];
    const Box b = pages[i].InkBox();
    if (pages[i].Height() != s.rows || b.left != s.ink.left || b.right != s.ink.right || b.top != s.ink.top ||
        b.bottom != s.ink.bottom) {
      std::fprintf(
          stderr, "drift_assetgen: %s has ink in columns %d..%d, rows %d..%d; wants %d..%d, %d..%d\n", s.name,
          b.left, b.right, b.top, b.bottom, s.ink.left, s.ink.right, s.ink.top, s.ink.bottom);
      ok = false;
    }
    out.push_back({s.name, PackColumns(pages[i])});
  }
  return ok;
}

}  // namespace assetgen
