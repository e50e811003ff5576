// SPDX-License-Identifier: MIT
// The web page's front end: the scan-out on the page's canvas as a 4:3 picture, sound
// through Web Audio, the browser's keys as set-1 scan codes, virtual time held to the
// display's animation frames. The page's script (host/web/) runs main() with the options
// its URL asks for; while the demo waits for the real clock the browser gets control back
// (the build's ASYNCIFY turns the waits into returns to the browser), so the demo's own
// code runs unchanged, one blocking call as in the window. The watching keys (pause, step,
// the run again from the beginning or the next scene) are those of the window
// (host/kit/WatchControls.h); they never reach the demo.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ExitCodes.h"
#include "host/Options.h"
#include "host/Run.h"
#include "host/StartAt.h"
#include "host/kit/KeyMap.h"
#include "host/kit/PictureFit.h"
#include "host/kit/RealClock.h"
#include "host/kit/WatchControls.h"
#include "pc/Machine.h"

// The page's side, in main.js as Module.page.
EM_ASYNC_JS(void, WebWait, (int fast), { await Module.page.wait(fast); });
// The bodies are JavaScript, which the C++ layout would break.
// clang-format off
EM_JS(int, WebViewSize, (), {
  const size = Module.page.viewSize();
  return (size[0] << 16) | size[1];
});
EM_JS(void, WebPresent, (const uint8_t* rgb, int width, int height, int x, int y, int w, int h), {
  Module.page.present(HEAPU8.subarray(rgb, rgb + width * height * 3), width, height, x, y, w, h);
});
EM_JS(int, WebAudioAvailable, (), { return Module.page.audioAvailable() ? 1 : 0; });
EM_JS(int, WebAudioOpen, (), { return Module.page.audioOpen() ? 1 : 0; });
EM_JS(void, WebAudio, (const int16_t* stereo, int frames), {
  Module.page.audio(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2));
});
EM_JS(void, WebAudioClose, (), { Module.page.audioClose(); });
EM_JS(void, WebDone, (int code), { Module.page.done(code); });
EM_JS(void, WebShown, (int frame, int paused, const char* clock), {
  Module.page.shown(frame, paused !== 0, UTF8ToString(clock));
});
EM_JS(void, WebSoundHeld, (int held, int clear), { Module.page.soundHeld(held !== 0, clear !== 0); });
// clang-format on

namespace host {
namespace {

constexpr char kBrowserOutput[] = "Browser's audio output";
// Unthrottled, the run gives the browser a turn this often (seconds of wall time), which
// keeps the page responsive and shows how far it is.
constexpr double kFastTurn = 0.1;
// Real time that passes without a look at the page, at most, when the demo falls behind.
constexpr double kLongestTurn = 0.1;

double Seconds() { return emscripten_get_now() / 1000; }

class WebPage : public Display {
 public:
  explicit WebPage(bool fast) : fast_(fast) {}

  // A key by the browser's name for it; false for one the PC keyboard does not have.
  // The watching keys are the page's own (the status line is the window's alone).
  bool Key(const char* name, bool down) {
    const WatchKey watch = fast_ ? WatchKey::None : WatchKeyByName(name);
    if (watch != WatchKey::None && watch != WatchKey::Status) {
      if (down) WatchKeyDown(watch);
      return true;
    }
    const uint16_t code = ScanCodeByName(name);
    if (!code) return false;
    uint8_t bytes[2];
    const int n = ScanBytes(code, down, bytes);
    keys_.insert(keys_.end(), bytes, bytes + n);
    return true;
  }

  void Present() {
    if (rgb_.empty()) return;
    const int view = WebViewSize();
    const Placement p = FitPicture(view >> 16, view & 0xFFFF, width_, height_, false);
    WebPresent(rgb_.data(), width_, height_, p.x, p.y, p.width, p.height);
    WebShown(int(shownFrame_), watch_.Paused(), ClockText(shownTime_).c_str());
  }

  void RunStarts(const StartAt&) override { watch_.RunStarts(); }
  void Event(pc::Time, uint32_t frame, std::string_view event, std::string_view detail) override {
    watch_.Event(frame, event, detail);
  }
  void AwaitingUser() override { watch_.AwaitingUser(); }

  void Frame(const pc::ScanOut& f) override {
    rgb_.assign(f.rgb.data(), f.rgb.data() + f.rgb.size());
    width_ = f.width;
    height_ = f.height;
    shownFrame_ = f.frame;
    shownTime_ = f.time;
  }

  // The output plays what the machine has mixed so far; the page's worklet keeps a lead.
  void Audio(const int16_t* stereo, size_t frames) override {
    if (!audioOpen_ || watch_.Paused()) return;  // the scan-outs stepped through play none
    if (draining_) {
      frames = std::min<size_t>(frames, drainFrames_);
      drainFrames_ -= frames;
    }
    if (frames) WebAudio(stereo, int(frames));
    if (draining_ && drainFrames_ == 0) {
      WebAudioClose();
      audioOpen_ = draining_ = false;
    }
  }

  bool OpenAudioOutput(const std::string& name) override {
    audioOpen_ = name == kBrowserOutput && WebAudioOpen();
    draining_ = false;
    return audioOpen_;
  }

  // The program's sound ends here; the machine glides its last level to silence over the
  // next 2 ms, which the output still plays before it closes.
  void CloseAudioOutput() override {
    if (!audioOpen_ || draining_) return;
    draining_ = true;
    drainFrames_ = 88;
  }

  void Sync(pc::Machine& machine) override {
    if (fast_) {
      if (Seconds() - lastTurn_ >= kFastTurn) Turn(true);
      return;
    }
    watch_.Synced();
    double real = Seconds();
    const double due = clock_.Due(machine.Now(), machine.FramesShown(), real);
    // Each animation frame shows the latest scan-out, until real time reaches this one's.
    while (!watch_.StepAsked() && again_ == WatchKey::None &&
           (real < due || real - lastTurn_ > kLongestTurn)) {
      Turn(false);
      real = Seconds();
    }
    watch_.StepDone();
    // Paused: the last scan-out stays up and nothing runs until the user resumes or steps.
    for (;;) {
      while (watch_.Holding() && again_ == WatchKey::None) Turn(false);
      if (again_ == WatchKey::None) break;
      PlayAgain(machine.Now());
    }
    for (uint8_t byte : keys_) {
      machine.keyboard.Post(machine.Now(), byte);
      watch_.KeyPosted(machine.Now(), byte);
    }
    keys_.clear();
  }

  bool Interactive() const override { return !fast_; }
  void HoldFinalScreen() override { Present(); }

 private:
  // The browser's turn: the next animation frame, or unthrottled the next task.
  void Turn(bool fast) {
    WebWait(fast);
    Present();
    lastTurn_ = Seconds();
  }

  // Pause and step take effect at once; a run played again waits for Sync, which throws it
  // out of the run (the key comes while the run is suspended in the browser's turn).
  void WatchKeyDown(WatchKey watch) {
    switch (watch) {
      case WatchKey::Pause:
        watch_.SetPaused(!watch_.Paused());
        if (!watch_.Paused()) clock_.Restart();
        WebSoundHeld(watch_.Paused(),
                     !watch_.Paused() && stepped_);  // the sound before the steps no longer fits
        stepped_ = false;
        Present();
        break;
      case WatchKey::Step:  // held, it steps on at the key's repeat rate
        if (watch_.Step()) stepped_ = true;
        break;
      case WatchKey::Restart:
      case WatchKey::NextScene: again_ = watch; break;
      default: break;
    }
  }

  // Throws RunAgain, unless it was Page Down in the last scene.
  void PlayAgain(pc::Time now) {
    const WatchKey again = again_;
    again_ = WatchKey::None;
    std::optional<RunAgain> run = again == WatchKey::Restart ? watch_.Restart() : watch_.NextScene(now);
    if (!run) return;
    keys_.clear();
    WebSoundHeld(watch_.Paused(), true);  // the dropped run's sound still queued goes with it
    throw *run;
  }

  const bool fast_;
  std::vector<uint8_t> rgb_;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> keys_;  // scan bytes from the page since the last frame
  bool audioOpen_ = false;
  bool draining_ = false;
  size_t drainFrames_ = 0;
  RealClock clock_;
  double lastTurn_ = 0;
  WatchControls watch_;
  WatchKey again_ = WatchKey::None;  // Home or Page Down, for the next Sync
  bool stepped_ = false;             // the sound held at the pause no longer fits
  uint32_t shownFrame_ = 0;          // the last scan-out given to the page
  pc::Time shownTime_ = 0;
};

std::unique_ptr<WebPage> thePage;  // the exported functions' way to it; lives to the page's end

}  // namespace
}  // namespace host

extern "C" {

// A key of the page; returns 1 when the PC has it (the page then keeps it to itself).
EMSCRIPTEN_KEEPALIVE int drift_key(const char* name, int down) {
  return host::thePage && host::thePage->Key(name, down != 0) ? 1 : 0;
}

// Shows the last picture again, placed for the page's present size.
EMSCRIPTEN_KEEPALIVE void drift_present() {
  if (host::thePage) host::thePage->Present();
}

}  // extern "C"

int main(int argc, char** argv) {
  host::Options options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "drift: %s\n", error.c_str());
    WebDone(host::kExitUsage);
    return host::kExitUsage;
  }
  host::thePage = std::make_unique<host::WebPage>(options.headless);
  if (!options.headless && WebAudioAvailable()) options.machine.audioOutputs = {host::kBrowserOutput};
  const int code = host::RunDemo(options, host::thePage.get());
  WebDone(code);
  return code;
}
