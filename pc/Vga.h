// SPDX-License-Identifier: MIT
// The VGA: DAC, CRTC (with its write protection), sequencer, graphics and attribute
// controllers, and input status 1. The register state alone decides what is shown and how
// fast the frames come: line rate from the dot clock and the horizontal total, frame
// length from the vertical total, the retrace from its start and end registers.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/Memory.h"
#include "pc/SharedBytes.h"
#include "pc/Types.h"

namespace pc {

// One displayed frame, turned into 8-bit RGB at the mode's native resolution.
struct ScanOut {
  uint32_t frame = 0;  // scan-outs counted from 0
  Time time = 0;       // start of the vertical retrace that showed it
  std::string mode;    // "text", "13h" or "WxH"
  int width = 0, height = 0;
  int beamLines = 0;     // the scan lines that showed it (each row of 13h is two)
  SharedBytes rgb;       // width * height * 3, row by row (empty when not asked for)
  uint64_t picture = 0;  // scan-outs with the same non-zero number show the same pixels
};

// The frame timing that follows from the registers at the start of a frame.
struct FrameTiming {
  Time linePs = 0;       // one scan line
  int lines = 0;         // scan lines per frame (vertical total + 2)
  int retraceStart = 0;  // first scan line of the vertical retrace
  int retraceEnd = 0;    // first scan line after it
  Time FramePs() const { return linePs * lines; }
};

class Vga {
 public:
  explicit Vga(Memory& memory);

  // Video BIOS mode set (3 or 13h): registers, default palette, cleared memory.
  void SetMode(uint8_t mode);

  // Port accesses; `now` is the virtual time of the access (for input status 1).
  uint8_t In(uint16_t port, Time now);
  void Out(uint16_t port, uint8_t value);

  // Retrace state at a time, and the next time the retrace bit changes after `t`.
  bool InRetrace(Time t) const;
  Time NextRetraceEdge(Time t) const;
  // Called by the machine as time passes: frames begin and end, scan-outs are produced.
  Time NextRetraceStart() const { return nextRetrace_; }
  // The frame whose vertical retrace starts now, at NextRetraceStart(); the registers as
  // they are now decide the length of the frame that follows. Without `withPicture` the
  // scan-out has its time and geometry but no pixels (nobody is looking).
  ScanOut TakeScanOut(bool withPicture = true);

  FrameTiming Timing() const { return timing_; }
  static FrameTiming TimingOf(const uint8_t* crtc, uint8_t misc, uint8_t clocking);

  // Register files, readable by tests and by the BIOS.
  std::array<uint8_t, 25> crtc{};
  std::array<uint8_t, 5> sequencer{};
  std::array<uint8_t, 9> graphics{};
  std::array<uint8_t, 21> attribute{};
  uint8_t misc = 0x67;
  std::array<uint8_t, 768> dac{};  // 6-bit components, entry N at 3N
  uint8_t pixelMask = 0xFF;

  // Geometry of the shown picture.
  bool TextMode() const { return (graphics[6] & 1) == 0; }
  int Width() const;
  int Height() const;
  // The scan lines the CRTC displays: the rows, each repeated as the registers say.
  int BeamLines() const;

  // The attribute controller's index register as last written (bit 5: palette source).
  uint8_t AttributeIndex() const { return attrIndex_; }

  // A bus analyser for tests: when set, every port write the VGA sees is appended.
  std::vector<std::pair<uint16_t, uint8_t>>* portLog = nullptr;
  // For tests: a picture that would be reused is drawn anew and compared, and a difference
  // (a change to what is shown that went unnoticed) is a fault.
  bool checkPictureReuse = false;

 private:
  // Everything a picture is made of but the memory it is read from.
  using PictureInputs = std::array<uint8_t, 25 + 5 + 9 + 21 + 768 + 3>;
  PictureInputs Inputs() const;
  SharedBytes& FreeStore();
  void Render(uint8_t* rgb, int width, int height);
  void RenderText(uint8_t* rgb, int width, int height);
  void RenderGraphics(uint8_t* rgb, int width, int height) const;

  Memory& memory_;
  uint8_t crtcIndex_ = 0, seqIndex_ = 0, gcIndex_ = 0, attrIndex_ = 0x20;
  bool attrFlipFlop_ = false;  // false: the next write to 3C0h is an index
  uint8_t dacWrite_ = 0, dacRead_ = 0, dacWriteStep_ = 0, dacReadStep_ = 0;
  Time retraceBegin_ = 0, retraceEnd_ = 0, nextRetrace_ = 0;
  FrameTiming timing_;
  uint32_t frames_ = 0;

  // The last picture drawn and what it was drawn from. Text mode's blinking characters
  // and cursor change it every 8 frames, so their phase counts only when it showed.
  SharedBytes picture_;
  std::vector<SharedBytes> stores_;  // pictures' stores, reused once nobody holds them
  std::vector<uint8_t> indices_;     // a text picture as attribute colour indices
  uint64_t pictureNumber_ = 0;       // counts the pictures drawn
  bool pictureKept_ = false;         // picture_ is what the screen shows if nothing changed
  PictureInputs pictureInputs_{};
  uint64_t pictureWrites_ = 0;  // Memory::VideoWrites() when it was drawn
  uint32_t picturePhase_ = 0;
  bool pictureBlinks_ = false;
};

}  // namespace pc
