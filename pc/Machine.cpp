// SPDX-License-Identifier: MIT
#include "pc/Machine.h"

#include <algorithm>
#include <cstdio>

namespace pc {
namespace {

constexpr uint16_t kHeapSegment = 0x1000;  // the program's code and data lie below
constexpr uint16_t kProgramCode = 0x0800;  // where program routines get their addresses
constexpr FarPtr kMultiplexRoutine{0xF000, 0xF841};

uint32_t ExtendedKB(const XmsConfig& xms) {
  // The high memory area, the pool (and the gaps between its pieces), and a spare 64 KB.
  const uint32_t pieces = xms.largestKB ? xms.freeKB / std::max(1u, xms.largestKB) + 1 : 1;
  return 64 + 64 + xms.freeKB + pieces;
}

uint32_t Packed(FarPtr p) { return uint32_t(p.segment) << 16 | p.offset; }

}  // namespace

Machine::Machine(const Config& c, Host& h)
    : config(c),
      host(h),
      memory(ExtendedKB(c.xms)),
      heap(kHeapSegment, std::min<uint32_t>(c.heapKB * 64, (0xA000 - kHeapSegment))),
      vga(memory),
      cpu(c.cpu, c.memoryManager, memory),
      xms(c.xms, memory),
      bios(*this),
      dos(*this),
      sound(*this) {
  vga.checkPictureReuse = c.checkPictureReuse;
  routines_[Packed(Bios::kKeyboardRoutine)] = [this] { bios.KeyboardInterrupt(); };
  farRoutines_[Packed(kMultiplexRoutine)] = [this](Regs& r) { xms.Multiplex(r); };
  farRoutines_[Packed(Xms::kEntry)] = [this](Regs& r) { xms.Call(r); };
  bios.Boot();
  dos.SetVector(0x09, Bios::kKeyboardRoutine);
  dos.SetVector(0x2F, kMultiplexRoutine);
}

// However the program ended, the kit leaves no player running and no output open.
Machine::~Machine() { sound.Shutdown(); }

Time Machine::ModelledFrameTime() const {
  return Time(double(kPicosPerSecond) / std::max(config.machineSpeed, 0.001));
}

FarPtr Machine::RegisterRoutine(std::function<void()> routine) {
  const FarPtr p{kProgramCode, nextRoutine_};
  nextRoutine_ = uint16_t(nextRoutine_ + 0x10);
  routines_[Packed(p)] = std::move(routine);
  return p;
}

void Machine::CallFar(FarPtr routine, Regs& regs) {
  Poll();
  auto it = farRoutines_.find(Packed(routine));
  if (it == farRoutines_.end()) {
    char text[80];
    std::snprintf(text, sizeof text, "far call to %04X:%04X, where there is no code", routine.segment,
                  routine.offset);
    throw Fault(text);
  }
  it->second(regs);
}

void Machine::Interrupt(uint8_t vector, Regs& regs) { CallFar(dos.GetVector(vector), regs); }

// Hardware interrupts are taken at every call into the machine: a key whose time has come
// is latched into port 60h and handed to whatever routine the interrupt 9 vector names.
void Machine::Poll() {
  if (inInterrupt_) return;
  while (keyboard.HasPending() && keyboard.NextTime() <= now_ && cpu.InterruptsEnabled() && !irq1InService_) {
    keyboard.Latch();
    irq1InService_ = true;
    const FarPtr vector = dos.GetVector(0x09);
    auto it = routines_.find(Packed(vector));
    if (it == routines_.end()) {
      char text[80];
      std::snprintf(text, sizeof text, "interrupt 9 vector %04X:%04X points to no code", vector.segment,
                    vector.offset);
      throw Fault(text);
    }
    inInterrupt_ = true;
    it->second();
    inInterrupt_ = false;
  }
}

Time Machine::NextEvent() const {
  Time next = vga.NextRetraceStart();
  if (keyboard.HasPending() && keyboard.NextTime() > now_) next = std::min(next, keyboard.NextTime());
  return next;
}

void Machine::SetAudioSource(AudioSource* source) {
  EmitAudio(now_);  // what played so far came from the previous source
  // A source that stops mid-wave would end in a click: the card's output glides from its
  // last level to silence instead.
  if (audio_ && !source) {
    rampFrom_[0] = lastOutput_[0];
    rampFrom_[1] = lastOutput_[1];
    rampLeft_ = kAudioRampFrames;
  }
  audio_ = source;
}

void Machine::EmitAudio(Time t) {
  const uint64_t target = uint64_t(__int128(t) * kAudioRate / kPicosPerSecond);
  while (audioFrames_ < target) {
    const size_t n = size_t(std::min<uint64_t>(target - audioFrames_, 4096));
    audioBuffer_.assign(n * 2, 0);
    if (audio_) {
      audio_->Render(audioBuffer_.data(), n);
    } else {
      for (size_t i = 0; i < n && rampLeft_ > 0; ++i, --rampLeft_)
        for (int c = 0; c < 2; ++c)
          audioBuffer_[2 * i + c] = int16_t(rampFrom_[c] * (rampLeft_ - 1) / kAudioRampFrames);
    }
    lastOutput_[0] = audioBuffer_[2 * n - 2];
    lastOutput_[1] = audioBuffer_[2 * n - 1];
    host.Audio(audioBuffer_.data(), n);
    audioFrames_ += n;
  }
}

void Machine::RunUntil(Time t) {
  for (;;) {
    const Time next = NextEvent();
    if (next > t) break;
    EmitAudio(next);
    now_ = next;
    if (next == vga.NextRetraceStart()) {
      const ScanOut frame = vga.TakeScanOut(host.ShowsPictures());
      ++framesShown_;
      host.Frame(frame);
      host.Sync(*this);
    }
    Poll();
  }
  if (t > now_) {
    EmitAudio(t);
    now_ = t;
  }
  Poll();
}

void Machine::RunToNextEvent() { RunUntil(NextEvent()); }

uint8_t Machine::In8(uint16_t port) {
  Poll();
  if (port == 0x60) return keyboard.data;
  if (port == 0x20 || port == 0x21) return 0;
  if (port == 0x3DA) {
    // A tight poll of the retrace bit costs no virtual time by itself; when it would read
    // the same value again at the same instant, time skips to the bit's next edge.
    uint8_t value = vga.In(port, now_);
    if (now_ == last3DAh_ && value == last3DAhValue_) {
      RunUntil(vga.NextRetraceEdge(now_));
      value = vga.In(port, now_);
    }
    last3DAh_ = now_;
    last3DAhValue_ = value;
    return value;
  }
  if (port >= 0x3C0 && port <= 0x3DF) return vga.In(port, now_);
  return 0xFF;
}

void Machine::Out8(uint16_t port, uint8_t value) {
  Poll();
  if (port == 0x20) {
    if (value == 0x20) irq1InService_ = false;  // non-specific end of interrupt
    return;
  }
  if (port >= 0x3C0 && port <= 0x3DF) vga.Out(port, value);
}

uint16_t Machine::In16(uint16_t port) {
  const uint8_t low = In8(port);
  return uint16_t(low | In8(uint16_t(port + 1)) << 8);
}

void Machine::Out16(uint16_t port, uint16_t value) {
  Out8(port, uint8_t(value));
  Out8(uint16_t(port + 1), uint8_t(value >> 8));
}

void Machine::Note(std::string_view event, std::string_view detail) {
  host.Event(now_, framesShown_, event, detail);
}

}  // namespace pc
