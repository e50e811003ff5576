// SPDX-License-Identifier: MIT
#include "pc/sound/SoundKit.h"

#include <algorithm>
#include <string>

#include "pc/Machine.h"
#include "pc/sound/ModuleLayout.h"
#include "pc/sound/SetupMenu.h"
#include "pc/sound/SoundCard.h"

namespace pc::sound {
namespace {
constexpr uint32_t kLargestBlock = 0xFFF6;  // a block and its header stay inside a segment
constexpr uint8_t kLightGrey = 0x07;
}  // namespace

SoundKit::SoundKit(Machine& m) : m_(m) {}

SoundKit::~SoundKit() = default;

// An injected error fires once: its code is copied out before the entry is erased, and the next
// call gets kOk. Callers test the result as a condition, so kOk must be 0.
int SoundKit::Injected(Op op) {
  auto it = injected_.find(op);
  if (it == injected_.end()) return kOk;
  const int code = it->second;
  injected_.erase(it);
  return code;
}

std::vector<std::string> SoundKit::Devices() const {
  std::vector<std::string> devices = m_.config.audioOutputs;
  // No Sound goes last so that the indices before it match config.audioOutputs, which RealDevice
  // and SoundInit rely on.
  devices.push_back(kNoSound);
  return devices;
}

bool SoundKit::RealDevice() const {
  return settings_.device >= 0 && size_t(settings_.device) < m_.config.audioOutputs.size();
}

int SoundKit::SoundSetupMenu() {
  if (int error = Injected(Op::Menu)) SoundFail(error);
  const std::vector<std::string> devices = Devices();
  settings_.device = 0;  // the first real output, or No Sound when there is none
  switch (m_.config.sound) {
    case SoundChoice::None: settings_.device = int(devices.size()) - 1; return 1;
    case SoundChoice::Default: return 1;
    case SoundChoice::Menu: break;
  }
  return RunSetupMenu(m_, devices, settings_);
}

void SoundKit::SoundInit() {
  if (int error = Injected(Op::Init)) SoundFail(error);
  // A second call keeps the card that is already there.
  if (card_) return;
  // The first real output was asked for, and the window's host has none: no card was
  // detected. Headless, the recording is where the sound goes.
  if (m_.config.sound == SoundChoice::Default && m_.config.audioOutputs.empty() && m_.host.Interactive())
    SoundFail(kHardwareFailure);
  // With No Sound chosen the host output stays closed, but the card is still made, so modules can
  // be started and ticked.
  if (RealDevice()) {
    if (!m_.host.OpenAudioOutput(m_.config.audioOutputs[size_t(settings_.device)]))
      SoundFail(kHardwareFailure);
    // Set only after the output has opened, so Shutdown closes nothing that was not opened.
    hostOutput_ = true;
  }
  // The card takes its rate from the settings when it is built, so the rate must be brought into
  // range first.
  settings_.mixRate = std::clamp(settings_.mixRate, kMixRates[0], kMixRates[std::size(kMixRates) - 1]);
  card_ = std::make_unique<SoundCard>(m_.memory, settings_);
  m_.SetAudioSource(card_.get());
}

// The caller's pointer starts at offset 4, just past the size header, and SoundFree checks for
// that offset. On failure `*block` is left untouched.
int SoundKit::SoundAlloc(uint32_t bytes, FarPtr* block) {
  if (int error = Injected(Op::Alloc)) return error;
  if (bytes >= kLargestBlock) return kInvalidBlock;
  const auto segment = m_.heap.Allocate(bytes + 4);
  if (!segment) return kOutOfMemory;
  m_.memory.Write32(Linear(*segment, 0), bytes);  // the header: the block's size
  blocks_.insert(*segment);
  *block = FarPtr{*segment, 4};
  return kOk;
}

int SoundKit::SoundFree(FarPtr block) {
  if (int error = Injected(Op::Free)) return error;
  if (block.segment == 0 && block.offset == 0) return kInvalidBlock;
  // Only segments handed out by SoundAlloc and not yet freed pass, so freeing a block twice gives
  // kInvalidBlock the second time.
  if (block.offset != 4 || !blocks_.count(block.segment)) return kInvalidBlock;
  if (!m_.heap.Free(block.segment)) return kHeapCorrupted;
  blocks_.erase(block.segment);
  return kOk;
}

int SoundKit::DeviceLoadSample(FarPtr bytes, int type, uint16_t length, uint16_t loopStart, uint16_t loopEnd,
                               uint8_t volume, uint8_t loopFlag, uint8_t copyFlag, uint16_t* handle) {
  if (int error = Injected(Op::LoadSample)) return error;
  if (!card_) return kChannelsNotOpen;
  const uint32_t at = bytes.LinearAddress();
  // The sum is made in 64 bits so that a high address plus the length cannot wrap round and pass
  // the test.
  if (type != 1 || length == 0 || uint64_t(at) + length > m_.memory.Size()) return kInvalidArguments;
  if (samples_.size() >= size_t(kMaxSamples)) return kOutOfInstrumentHandles;
  // The lowest free number is taken, so a freed handle is used again: with 1, 2 and 4 in use the
  // next is 3.
  uint16_t h = 1;  // a handle is never 0
  while (samples_.count(h)) ++h;
  auto s = std::make_unique<Sample>();
  if (copyFlag) {
    const uint8_t* from = m_.memory.Span(at, length);
    s->copy.assign(from, from + length);
    // The bytes belong to the Sample's own vector, and moving the unique_ptr into the map leaves
    // them where they are.
    s->data = s->copy.data();
  } else {
    s->data = m_.memory.Span(at, length);  // played in place
  }
  s->length = length;
  // With length 1000, a loop of 200 to 1200 becomes 200 to 1000. One that starts at 1000 is then
  // empty, and the sample plays without a loop.
  s->loopEnd = std::min<uint32_t>(loopEnd, length);
  s->loopStart = loopStart;
  s->loop = loopFlag == 1 && s->loopStart < s->loopEnd;
  s->volume = std::min<uint8_t>(volume, 64);
  samples_[h] = std::move(s);
  *handle = h;
  return kOk;
}

int SoundKit::DeviceFreeSample(uint16_t handle) {
  if (int error = Injected(Op::FreeSample)) return error;
  auto it = samples_.find(handle);
  if (it == samples_.end()) return kInvalidInstrumentHandle;
  // Voices hold a plain pointer to the sample, so they must be stopped before it is destroyed.
  if (card_) card_->mixer.Forget(it->second.get());
  samples_.erase(it);
  return kOk;
}

void SoundKit::SoundPlay(FarPtr module, int extraChannels) {
  if (int error = Injected(Op::Play)) SoundFail(error);
  if (!card_ || playing_) SoundFail(kChannelsNotOpen);
  const uint32_t at = module.LinearAddress();
  const uint32_t link = m_.memory.Read32(at + kPlayerLinkAt);
  // The slot's high word is the segment and its low word the offset; a module is accepted only if
  // this link names the kit's player.
  if (FarPtr{uint16_t(link >> 16), uint16_t(link)} != PlayerDescriptor) SoundFail(kInvalidModule);
  const int channels = m_.memory.Read16(at + kChannelCountAt) + extraChannels;
  if (channels <= 0 || channels > Mixer::kMaxChannels || extraChannels < 0) SoundFail(kInvalidChannel);
  m_.CatchUpAudio();  // what played so far played without the music
  card_->mixer.Open(settings_.mixRate, channels);
  // The player asks for a handle each time a row names an instrument; an unknown one gives null.
  card_->player.Start(at, [this](uint16_t handle) -> const Sample* {
    auto it = samples_.find(handle);
    return it == samples_.end() ? nullptr : it->second.get();
  });
  playing_ = true;
  m_.cpu.LoadSegment(SegReg::GS, kDataSegment);
}

void SoundKit::SoundStop(FarPtr module) {
  if (int error = Injected(Op::Stop)) SoundFail(error);
  if (!card_ || !playing_) SoundFail(kChannelsNotOpen);
  const uint32_t link = m_.memory.Read32(module.LinearAddress() + kPlayerLinkAt);
  if (FarPtr{uint16_t(link >> 16), uint16_t(link)} != PlayerDescriptor) SoundFail(kInvalidModule);
  // The audio due up to now is rendered while the player still runs; stopping first would cut its
  // end.
  m_.CatchUpAudio();
  card_->player.Stop();
  playing_ = false;
}

int SoundKit::Close() {
  const int error = Injected(Op::Close);
  Shutdown();  // whatever went wrong, nothing of the kit stays behind
  return error;
}

// The order matters: the card is unhooked from the machine before it is destroyed, and the samples
// go after the mixer whose voices point to them. Each step checks its own state, so calling this
// again does no harm.
void SoundKit::Shutdown() {
  if (card_) {
    m_.CatchUpAudio();
    if (playing_) card_->player.Stop();
    m_.SetAudioSource(nullptr);
    card_.reset();
  }
  playing_ = false;
  samples_.clear();
  if (hostOutput_) {
    hostOutput_ = false;
    m_.host.CloseAudioOutput();
  }
}

void SoundKit::SoundClose() {
  if (int error = Close()) {
    // When closing is part of SoundFail, the code that started it is kept.
    if (!failedWith_) failedWith_ = error;
    m_.bios.SetMode(3);
    m_.bios.WriteText(std::string("FATAL MIDAS uninitialization failure: ") + ErrorMessage(error) + "\r\n",
                      kLightGrey);
    m_.dos.Terminate(0);
  }
}

// The sound is shut down before the message is shown. The callers count on not coming back from
// here: SoundPlay uses card_ right after its check.
void SoundKit::SoundFail(int code) {
  failedWith_ = code;
  SoundClose();
  m_.bios.SetMode(3);
  m_.bios.WriteText(std::string("MIDAS Error: ") + ErrorMessage(code) + "\r\n", kLightGrey);
  m_.dos.Terminate(0);
}

}  // namespace pc::sound
