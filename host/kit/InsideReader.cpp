// SPDX-License-Identifier: MIT
#include "host/kit/InsideReader.h"

#include <algorithm>
#include <string_view>

#include "pc/Machine.h"
#include "state/Demo.h"

namespace host {
namespace {

// A view of memory that exists (the view never faults the machine): null when outside it.
const uint8_t* Read(const pc::Machine& m, uint32_t linear, uint32_t length) {
  // The sum is taken in 64 bits because a 32-bit one could wrap: 0xFFFFFFF0 + 0x20 would come out
  // as 0x10 and pass.
  if (uint64_t(linear) + length > m.memory.Size()) return nullptr;
  return std::as_const(m.memory).Span(linear, length);
}

// All or nothing: a block that runs past the end of memory gives a map of width 0, which the view
// takes as no picture.
InsideMap Copy(const pc::Machine& m, uint32_t linear, int width, int height) {
  const uint8_t* p = Read(m, linear, uint32_t(width * height));
  if (!p) return {};
  return {width, height, std::vector<uint8_t>(p, p + width * height)};
}

// The entries a graphics picture shows, from the window of video memory as the VGA reads it.
void UsedByGraphics(const pc::Machine& m, InsideFrame& f) {
  const pc::Vga& vga = m.vga;
  const bool dword = vga.crtc[0x14] & 0x40;
  // With the dword bit set, an offset register of 40 gives 40 * 8 = 320 bytes a row.
  const uint32_t pitch = vga.crtc[0x13] * (dword ? 8u : (vga.crtc[0x17] & 0x40) ? 2u : 4u);
  const uint32_t start = uint32_t(vga.crtc[0x0C] << 8 | vga.crtc[0x0D]) * (dword ? 4u : 1u);
  const uint8_t* window = Read(m, pc::kVideoMemory, 0x10000);
  if (!window) return;
  // The offset wraps at 64 KB, and the pixel mask is applied before the value counts as a DAC
  // entry, as it is on the way to the DAC.
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      f.used[window[(start + uint32_t(y) * pitch + uint32_t(x)) & 0xFFFF] & vga.pixelMask] = true;
}

// The cells of a text screen and the entries their colours show (a blank cell shows only
// its background).
void ReadText(const pc::Machine& m, InsideFrame& f) {
  const pc::Vga& vga = m.vga;
  // The register holds the cell's last scan line: 15 means 16 lines, so a picture 400 high has 25
  // rows.
  const int cellHeight = (vga.crtc[9] & 0x1F) + 1;
  f.columns = vga.crtc[1] + 1;
  f.rows = f.height / cellHeight;
  // Six bits come from the palette register, the top two from bits 2 and 3 of register 14h: 3Fh
  // with 04h there gives 7Fh.
  for (int i = 0; i < 16; ++i)
    f.attributeEntry[i] =
        uint8_t(((vga.attribute[i] & 0x3F) | (vga.attribute[0x14] & 0x0C) << 4) & vga.pixelMask);
  const uint32_t start = uint32_t(vga.crtc[0x0C] << 8 | vga.crtc[0x0D]);
  const uint8_t* text = Read(m, pc::kTextMemory, 0x8000);
  if (!text) return;
  // Attribute 9Fh has background 1 under mask 7, and 9 under mask 15.
  f.backgroundMask = vga.attribute[0x10] & 0x08 ? 7 : 15;
  f.cells.resize(size_t(f.columns) * f.rows * 2);
  for (int i = 0; i < f.columns * f.rows; ++i) {
    // The start address counts cells, two bytes each, and the index wraps at 32 KB: cell 4000h is
    // cell 0 again.
    const uint8_t c = text[((start + uint32_t(i)) * 2) & 0x7FFF];
    const uint8_t a = text[((start + uint32_t(i)) * 2 + 1) & 0x7FFF];
    f.cells[2 * i] = c, f.cells[2 * i + 1] = a;
    f.used[f.attributeEntry[(a >> 4) & f.backgroundMask]] = true;
    if (c != 0 && c != ' ' && c != 0xFF) f.used[f.attributeEntry[a & 15]] = true;
  }
}

// The buffers the scene running works on.
void ReadScene(const pc::Machine& m, const demo::Demo& d, InsideFrame& f) {
  const std::string_view scene = f.scene;
  const demo::BufferTable& b = d.Buffers;
  // Buffers are held as segments and begin at offset 0; a segment of 0 is skipped by the tests
  // below, leaving its map empty.
  auto at = [](uint16_t segment) { return pc::Linear(segment, 0); };
  if (scene == "letter" && b.ObjectTexture) f.texture = Copy(m, at(b.ObjectTexture), 128, 128);
  if ((scene == "picture" || scene == "spotlight") && b.BackBuffer)
    f.texture = Copy(m, at(b.BackBuffer), 256, 256);
  if (scene == "spotlight" && b.LightMap) f.light = Copy(m, at(b.LightMap), 256, 256);
  if (scene == "title" && b.PlasmaSine) f.sine = Copy(m, at(b.PlasmaSine), 256, 1).bytes;
  const demo::TitleInside& t = f.inside.title;
  if (scene == "title" && t.plasma && !m.vga.TextMode() && t.top + t.rows <= 200)
    f.texture = Copy(m, pc::kVideoMemory + 320u * t.top, 320, t.rows);
  // HeightMap is used as a linear address as it stands, unlike the segments above.
  if (scene == "landscape" && f.inside.landscape.HeightMap)
    f.texture = Copy(m, f.inside.landscape.HeightMap, 256, 256);
  // The credits and the melts work on the screen itself.
  if ((scene == "credits" || scene.starts_with("melt")) && !m.vga.TextMode())
    f.texture = Copy(m, pc::kVideoMemory, 320, 200);
}

}  // namespace

const char* MotionName(PaletteMotion motion) {
  switch (motion) {
    case PaletteMotion::Steady: return "steady";
    case PaletteMotion::FadingIn: return "fading in";
    case PaletteMotion::FadingOut: return "fading out";
    case PaletteMotion::Rotating: return "rotating toward entry 1";
    case PaletteMotion::GreyRamp: return "grey ramp";
    case PaletteMotion::Changing: return "changing";
  }
  return "";
}

PaletteMotion Motion(const std::array<uint8_t, 768>& before, const std::array<uint8_t, 768>& now) {
  // Past this test at least one component differs, so `changed` below ends as a real entry and not
  // -1.
  if (before == now) return PaletteMotion::Steady;
  // The components moved down by one entry (three bytes) toward entry 1, whichever byte the
  // run of them starts at; a handful where it starts and ends, and wraps, may differ.
  int moved = 0, stayed = 0;
  // Entry 0 is left out. 762 components are compared, so the threshold of 752 lets 10 differ.
  for (int j = 3; j + 3 < 768; ++j) {
    if (now[j] == before[j + 3]) ++moved;
    if (now[j] == before[j]) ++stayed;
  }
  // The second test matters for flat palettes: if one entry of an all-black DAC turns white, both
  // counts are 759, and that is no rotation.
  if (moved >= 768 - 16 && moved > stayed) return PaletteMotion::Rotating;
  bool up = false, down = false;
  int changed = -1, entries = 0;
  for (int i = 0; i < 256; ++i) {
    bool differs = false;
    for (int k = 0; k < 3; ++k) {
      up |= now[3 * i + k] > before[3 * i + k];
      down |= now[3 * i + k] < before[3 * i + k];
      differs |= now[3 * i + k] != before[3 * i + k];
    }
    if (differs) changed = i, ++entries;
  }
  const uint8_t* c = &now[3 * changed];
  // Tested before the fades, since a lone grey going from 10 to 11 would also pass as a fade in.
  if (entries == 1 && c[0] == c[1] && c[1] == c[2]) return PaletteMotion::GreyRamp;
  if (up && !down) return PaletteMotion::FadingIn;
  if (down && !up) return PaletteMotion::FadingOut;
  return PaletteMotion::Changing;
}

// Call it once per scan-out: a second call with the DAC unchanged would report Steady.
InsideFrame InsideReader::Read(const pc::Machine& machine, const demo::Demo* d, const pc::ScanOut& scan) {
  InsideFrame f;
  f.frame = scan.frame;
  f.time = scan.time;
  f.mode = scan.mode;
  f.width = scan.width;
  f.height = scan.height;
  std::copy(machine.vga.dac.begin(), machine.vga.dac.end(), f.dac.begin());
  // The first call has no earlier DAC, so it compares the present one with itself and reports
  // Steady.
  f.before = any_ ? last_ : f.dac;
  f.motion = Motion(f.before, f.dac);
  last_ = f.dac;
  any_ = true;
  if (machine.vga.TextMode()) ReadText(machine, f);
  else UsedByGraphics(machine, f);
  f.music = music_.Read(machine);
  if (!d) return f;
  f.demo = true;
  f.scene = d->inside.scene;
  f.inside = d->inside;
  f.FrameCount = d->FrameCount;
  f.StepCounter = d->StepCounter;
  f.FadeInActive = d->FadeInActive;
  f.FadeOutActive = d->FadeOutActive;
  f.GreyRampActive = d->GreyRampActive;
  f.LastScanCode = d->LastScanCode;
  std::copy(d->TargetPalette, d->TargetPalette + 768, f.TargetPalette.begin());
  // Must follow the copies of scene and inside, which it reads from the frame to choose the
  // buffers.
  ReadScene(machine, *d, f);
  return f;
}

}  // namespace host
