// SPDX-License-Identifier: MIT
#include "pc/Vga.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pc/LittleEndian.h"
#include "pc/PixelRows.h"
#include "pc/VgaFonts.h"

namespace pc {
namespace {

constexpr int64_t kDotClock25 = 25'175'000;  // misc output clock select 0
constexpr int64_t kDotClock28 = 28'322'000;  // clock select 1

struct ModeRegisters {
  uint8_t misc;
  uint8_t sequencer[5];
  uint8_t crtc[25];
  uint8_t graphics[9];
  uint8_t attribute[21];
};

constexpr ModeRegisters kMode3 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

constexpr ModeRegisters kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

// The 64 colours of the EGA, as the BIOS loads them for the text modes: bits 0..2 are
// blue, green, red at 2/3 intensity, bits 3..5 the same at 1/3.
void LoadEgaPalette(uint8_t* dac) {
  for (int i = 0; i < 64; ++i) {
    dac[3 * i + 0] = uint8_t((i & 4 ? 42 : 0) + (i & 32 ? 21 : 0));
    dac[3 * i + 1] = uint8_t((i & 2 ? 42 : 0) + (i & 16 ? 21 : 0));
    dac[3 * i + 2] = uint8_t((i & 1 ? 42 : 0) + (i & 8 ? 21 : 0));
  }
}

// The default 256-colour palette: the 16 EGA colours, 16 greys, then nine rings of 24 hues
// (three intensities times three saturations), then 8 black entries.
void LoadMode13Palette(uint8_t* dac) {
  static constexpr uint8_t kEga16[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                            {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                            {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                            {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  // Component levels of each ring, from the low end to the full value.
  static constexpr uint8_t kRings[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                           {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                           {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  std::memset(dac, 0, 768);
  for (int i = 0; i < 16; ++i) std::memcpy(dac + 3 * i, kEga16[i], 3);
  for (int i = 0; i < 16; ++i) std::memset(dac + 3 * (16 + i), kGreys[i], 3);
  int entry = 32;
  for (const auto& ring : kRings) {
    // The hue wheel: blue -> magenta -> red -> yellow -> green -> cyan -> blue, in
    // 24 steps; each component is an index 0..4 into the ring's levels.
    for (int h = 0; h < 24; ++h) {
      auto level = [&](int phase) {  // phase: where the component's plateau starts
        int p = (h - phase + 24) % 24;
        if (p < 4) return p;              // rising
        if (p < 12) return 4;             // full
        if (p < 16) return 4 - (p - 12);  // falling
        return 0;
      };
      const uint8_t r = ring[level(0)];
      const uint8_t g = ring[level(8)];
      const uint8_t b = ring[level(16)];
      dac[3 * entry + 0] = r;
      dac[3 * entry + 1] = g;
      dac[3 * entry + 2] = b;
      ++entry;
    }
  }
}

}  // namespace

Vga::Vga(Memory& memory) : memory_(memory) {
  SetMode(3);
  timing_ = TimingOf(crtc.data(), misc, sequencer[1]);
  nextRetrace_ = timing_.linePs * timing_.retraceStart;
}

void Vga::SetMode(uint8_t mode) {
  const ModeRegisters& r = mode == 0x13 ? kMode13 : kMode3;
  misc = r.misc;
  std::copy(std::begin(r.sequencer), std::end(r.sequencer), sequencer.begin());
  std::copy(std::begin(r.crtc), std::end(r.crtc), crtc.begin());
  std::copy(std::begin(r.graphics), std::end(r.graphics), graphics.begin());
  std::copy(std::begin(r.attribute), std::end(r.attribute), attribute.begin());
  attrIndex_ = 0x20;
  attrFlipFlop_ = false;
  pixelMask = 0xFF;
  dacWrite_ = dacRead_ = dacWriteStep_ = dacReadStep_ = 0;
  if (mode == 0x13) {
    LoadMode13Palette(dac.data());
    std::memset(memory_.Span(kVideoMemory, 0x10000), 0, 0x10000);
  } else {
    dac.fill(0);
    LoadEgaPalette(dac.data());
    uint8_t* text = memory_.Span(kTextMemory, 0x8000);
    for (int i = 0; i < 0x8000; i += 2) {
      text[i] = ' ';
      text[i + 1] = 0x07;
    }
  }
}

FrameTiming Vga::TimingOf(const uint8_t* c, uint8_t miscOutput, uint8_t clocking) {
  const int64_t clock = ((miscOutput >> 2) & 3) == 1 ? kDotClock28 : kDotClock25;
  const int64_t dotsPerChar = (clocking & 1) ? 8 : 9;
  const int64_t lineDots = (int64_t(c[0]) + 5) * dotsPerChar;
  const uint8_t overflow = c[7];
  const int verticalTotal = c[6] | (overflow & 0x01) << 8 | (overflow & 0x20) << 4;
  const int retraceStart = c[0x10] | (overflow & 0x04) << 6 | (overflow & 0x80) << 2;
  FrameTiming t;
  t.linePs = lineDots * kPicosPerSecond / clock;
  t.lines = std::max(verticalTotal + 2, 2);
  // The retrace ends at the first line after its start whose low 4 bits match the end register.
  t.retraceStart = std::min(retraceStart, t.lines - 1);
  int end = t.retraceStart + 1;
  while ((end & 15) != (c[0x11] & 15)) ++end;
  t.retraceEnd = std::min(end, t.lines);
  return t;
}

bool Vga::InRetrace(Time t) const { return t >= retraceBegin_ && t < retraceEnd_; }

Time Vga::NextRetraceEdge(Time t) const {
  if (InRetrace(t)) return retraceEnd_;
  return nextRetrace_;
}

ScanOut Vga::TakeScanOut(bool withPicture) {
  ScanOut out;
  out.frame = frames_++;
  out.time = nextRetrace_;
  out.width = Width();
  out.height = Height();
  out.beamLines = BeamLines();
  if (TextMode()) out.mode = "text";
  else if (out.width == 320 && out.height == 200) out.mode = "13h";
  else out.mode = std::to_string(out.width) + "x" + std::to_string(out.height);
  if (withPicture) {
    // The picture is drawn anew only when something it is made of changed since the last.
    const PictureInputs inputs = Inputs();
    const uint32_t phase = frames_ / 8 & 3;
    const bool same = pictureKept_ && memory_.VideoWrites() == pictureWrites_ && inputs == pictureInputs_ &&
                      (!pictureBlinks_ || phase == picturePhase_);
    const size_t bytes = size_t(out.width) * out.height * 3;
    if (!same) {
      picture_ = SharedBytes();  // the last picture stays with whoever still holds it
      SharedBytes& store = FreeStore();
      Render(store.Reset(bytes), out.width, out.height);
      picture_ = store;
      pictureInputs_ = inputs;
      pictureWrites_ = memory_.VideoWrites();
      picturePhase_ = phase;
      pictureKept_ = true;
      ++pictureNumber_;
    } else if (checkPictureReuse) {
      std::vector<uint8_t> fresh(bytes);
      Render(fresh.data(), out.width, out.height);
      if (!std::equal(fresh.begin(), fresh.end(), picture_.begin()))
        throw Fault("frame " + std::to_string(out.frame) +
                    ": the picture changed, but nothing that makes it did");
    }
    out.rgb = picture_;
    out.picture = pictureNumber_;
  } else {
    pictureKept_ = false;  // what is on screen now is not what was last drawn
  }
  timing_ = TimingOf(crtc.data(), misc, sequencer[1]);
  retraceBegin_ = nextRetrace_;
  retraceEnd_ = nextRetrace_ + timing_.linePs * (timing_.retraceEnd - timing_.retraceStart);
  nextRetrace_ += timing_.FramePs();
  return out;
}

// A store that no scan-out holds any more (a front end may keep a few while it works on them).
SharedBytes& Vga::FreeStore() {
  for (SharedBytes& store : stores_)
    if (!store.Shared()) return store;
  return stores_.emplace_back();
}

Vga::PictureInputs Vga::Inputs() const {
  PictureInputs in;
  uint8_t* p = in.data();
  p = std::copy(crtc.begin(), crtc.end(), p);
  p = std::copy(sequencer.begin(), sequencer.end(), p);
  p = std::copy(graphics.begin(), graphics.end(), p);
  p = std::copy(attribute.begin(), attribute.end(), p);
  p = std::copy(dac.begin(), dac.end(), p);
  *p++ = misc;
  *p++ = pixelMask;
  *p++ = attrIndex_ & 0x20;
  return in;
}

int Vga::Width() const {
  const int dotsPerChar = TextMode() ? ((sequencer[1] & 1) ? 8 : 9) : 8;
  const int dots = (crtc[1] + 1) * dotsPerChar;
  return (graphics[5] & 0x40) ? dots / 2 : dots;
}

int Vga::BeamLines() const {
  const uint8_t overflow = crtc[7];
  return (crtc[0x12] | (overflow & 0x02) << 7 | (overflow & 0x40) << 3) + 1;
}

int Vga::Height() const {
  int lines = BeamLines();
  if (!TextMode()) {
    lines /= (crtc[9] & 0x1F) + 1;
    if (crtc[9] & 0x80) lines /= 2;
  }
  return std::max(lines, 1);
}

uint8_t Vga::In(uint16_t port, Time now) {
  switch (port) {
    case 0x3C1: return (attrIndex_ & 0x1F) < 21 ? attribute[attrIndex_ & 0x1F] : 0;
    case 0x3C4: return seqIndex_;
    case 0x3C5: return seqIndex_ < sequencer.size() ? sequencer[seqIndex_] : 0xFF;
    case 0x3C6: return pixelMask;
    case 0x3C7: return dacReadStep_ ? 0x03 : 0x00;
    case 0x3C8: return dacWrite_;
    case 0x3C9: {
      const uint8_t v = dac[dacRead_ * 3 + dacReadStep_];
      if (++dacReadStep_ == 3) {
        dacReadStep_ = 0;
        ++dacRead_;
      }
      return v;
    }
    case 0x3CC: return misc;
    case 0x3CE: return gcIndex_;
    case 0x3CF: return gcIndex_ < graphics.size() ? graphics[gcIndex_] : 0xFF;
    case 0x3D4: return crtcIndex_;
    case 0x3D5: return crtcIndex_ < crtc.size() ? crtc[crtcIndex_] : 0xFF;
    case 0x3DA: {
      attrFlipFlop_ = false;
      return InRetrace(now) ? 0x09 : 0x00;  // bit 3 vertical retrace, bit 0 display off
    }
    default: return 0xFF;
  }
}

void Vga::Out(uint16_t port, uint8_t value) {
  if (portLog) portLog->emplace_back(port, value);
  switch (port) {
    // Like most VGA chips, the attribute controller takes a write to 3C1h as one to 3C0h.
    case 0x3C0:
    case 0x3C1:
      if (!attrFlipFlop_) {
        attrIndex_ = value & 0x3F;
      } else if ((attrIndex_ & 0x1F) < attribute.size()) {
        attribute[attrIndex_ & 0x1F] = value;
      }
      attrFlipFlop_ = !attrFlipFlop_;
      break;
    case 0x3C2: misc = value; break;
    case 0x3C4: seqIndex_ = value; break;
    case 0x3C5:
      if (seqIndex_ < sequencer.size()) sequencer[seqIndex_] = value;
      break;
    case 0x3C6: pixelMask = value; break;
    case 0x3C7:
      dacRead_ = value;
      dacReadStep_ = 0;
      break;
    case 0x3C8:
      dacWrite_ = value;
      dacWriteStep_ = 0;
      break;
    case 0x3C9:
      dac[dacWrite_ * 3 + dacWriteStep_] = value & 0x3F;
      if (++dacWriteStep_ == 3) {
        dacWriteStep_ = 0;
        ++dacWrite_;
      }
      break;
    case 0x3CE: gcIndex_ = value; break;
    case 0x3CF:
      if (gcIndex_ < graphics.size()) graphics[gcIndex_] = value;
      break;
    case 0x3D4: crtcIndex_ = value; break;
    case 0x3D5:
      if (crtcIndex_ >= crtc.size()) break;
      if ((crtc[0x11] & 0x80) && crtcIndex_ <= 7) {
        // Write protection: registers 0..7 keep their values, but for the line compare
        // bit 8 in the overflow register.
        if (crtcIndex_ == 7) crtc[7] = uint8_t((crtc[7] & ~0x10) | (value & 0x10));
        break;
      }
      crtc[crtcIndex_] = value;
      break;
    default: break;
  }
}

void Vga::Render(uint8_t* rgb, int width, int height) {
  // With the palette address source bit clear the attribute controller blanks the screen.
  if (TextMode()) RenderText(rgb, width, height);
  else if (attrIndex_ & 0x20) RenderGraphics(rgb, width, height);
  else std::memset(rgb, 0, size_t(width) * height * 3);
}

namespace {
// A 6-bit DAC entry as a screen pixel: bytes R, G, B (and one spare) in memory order,
// each component v becoming (v << 2) | (v >> 4).
inline uint32_t Pixel(const uint8_t* entry) {
  auto expand = [](uint8_t v) { return uint32_t((v << 2) | (v >> 4)); };
  return expand(entry[0]) | expand(entry[1]) << 8 | expand(entry[2]) << 16;
}

}  // namespace

void Vga::RenderGraphics(uint8_t* rgb, int width, int height) const {
  // Chained 256-colour memory: the CRTC's row offset counts double words.
  const bool dword = crtc[0x14] & 0x40;
  IndexedFrame frame;
  frame.window = std::as_const(memory_).Span(kVideoMemory, 0x10000);
  frame.pitch = crtc[0x13] * (dword ? 8u : (crtc[0x17] & 0x40) ? 2u : 4u);
  frame.start = uint32_t(crtc[0x0C] << 8 | crtc[0x0D]) * (dword ? 4u : 1u);
  frame.width = width;
  frame.height = height;
  PackedColour colours[256];  // the DAC seen through the pixel mask, ready to store
  for (int i = 0; i < 256; ++i) colours[i] = Pixel(&dac[3 * (i & pixelMask)]);
  if (!WideIndicesToRgb(frame, colours, rgb)) IndicesToRgb(frame, colours, rgb);
}

// Text is drawn as attribute colour indices, eight pixels of a glyph row to a store, and
// the indices then become pixels like a graphics frame's.
void Vga::RenderText(uint8_t* rgb, int width, int height) {
  const int cellWidth = (sequencer[1] & 1) ? 8 : 9;
  const int cellHeight = (crtc[9] & 0x1F) + 1;
  const int columns = crtc[1] + 1;
  const int rows = height / cellHeight;
  const bool blinkMode = attribute[0x10] & 0x08;
  const bool lineGraphics = attribute[0x10] & 0x04;
  const bool blinkOn = (frames_ / 16) % 2 == 0;  // characters blink every 32 frames
  const bool cursorOn = (frames_ / 8) % 2 == 0;  // the cursor every 16
  const uint32_t start = uint32_t(crtc[0x0C] << 8 | crtc[0x0D]);
  const uint32_t cursor = uint32_t(crtc[0x0E] << 8 | crtc[0x0F]);
  const int cursorFirst = crtc[0x0A] & 0x1F, cursorLast = crtc[0x0B] & 0x1F;
  const bool cursorEnabled = !(crtc[0x0A] & 0x20);
  const uint8_t* text = std::as_const(memory_).Span(kTextMemory, 0x8000);
  PackedColour colours[256] = {};  // attribute palette, then the DAC; 16 is black
  for (int i = 0; i < 16; ++i) {
    const uint8_t index = uint8_t((attribute[i] & 0x3F) | (attribute[0x14] & 0x0C) << 4);
    colours[i] = Pixel(&dac[3 * (index & pixelMask)]);
  }
  // Byte k of kSpread[bits] is FFh where bit 7 - k of the glyph row is set.
  static const auto kSpread = [] {
    std::array<uint64_t, 256> t{};
    for (int bits = 0; bits < 256; ++bits)
      for (int k = 0; k < 8; ++k)
        if (bits >> (7 - k) & 1) t[bits] |= uint64_t(0xFF) << (8 * k);
    return t;
  }();
  pictureBlinks_ = cursorEnabled && cursor >= start && cursor < start + uint32_t(rows * columns);
  indices_.resize(size_t(width) * height);
  if (rows * cellHeight != height || columns * cellWidth != width)
    std::fill(indices_.begin(), indices_.end(), 16);  // what no cell covers stays black
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const uint32_t cell = start + r * columns + c;
      const uint8_t ch = text[(cell * 2) & 0x7FFF];
      const uint8_t attr = text[(cell * 2 + 1) & 0x7FFF];
      int fg = attr & 15, bg = attr >> 4;
      bool hidden = false;
      if (blinkMode) {
        bg &= 7;
        hidden = (attr & 0x80) && !blinkOn;
        pictureBlinks_ |= (attr & 0x80) != 0;
      }
      const uint64_t fg8 = uint64_t(fg) * 0x0101010101010101u, bg8 = uint64_t(bg) * 0x0101010101010101u;
      for (int line = 0; line < cellHeight; ++line) {
        uint16_t bits = line < 16 ? kFont8x16[ch * 16 + line] : 0;
        bits <<= 1;  // the ninth column is bit 0
        if (lineGraphics && ch >= 0xC0 && ch <= 0xDF) bits |= (bits >> 1) & 1;
        if (hidden) bits = 0;
        if (cursorEnabled && cursorOn && cell == cursor && line >= cursorFirst && line <= cursorLast)
          bits = 0x1FF;
        uint8_t* dst = &indices_[(size_t(r) * cellHeight + line) * width + c * cellWidth];
        const uint64_t eight = bg8 ^ ((fg8 ^ bg8) & kSpread[bits >> 1]);
        StoreLittle<8>(dst, eight);
        if (cellWidth == 9) dst[8] = uint8_t(bits & 1 ? fg : bg);
      }
    }
  }
  IndexedFrame frame{indices_.data(), 0, uint32_t(width), width, height, uint32_t(indices_.size())};
  if (!WideIndicesToRgb(frame, colours, rgb)) IndicesToRgb(frame, colours, rgb);
}

}  // namespace pc
