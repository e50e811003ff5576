// SPDX-License-Identifier: MIT
// The web page's front end: the scan-out on the page's canvas as a 4:3 picture, sound
// through Web Audio, the browser's keys as set-1 scan codes, virtual time held to the
// display's animation frames. The page's script (host/web/) runs main() with the options
// its URL asks for; while the demo waits for the real clock the browser gets control back
// (the build's ASYNCIFY turns the waits into returns to the browser), so the demo's own
// code runs unchanged, one blocking call as in the window. The watching keys (pause, step,
// the run again from the beginning or the next scene, the inside view) are those of the
// window (host/kit/WatchControls.h); they never reach the demo.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/ExitCodes.h"
#include "host/Options.h"
#include "host/Quote.h"
#include "host/Run.h"
#include "host/StartAt.h"
#include "host/kit/AudioDrain.h"
#include "host/kit/CrtLook.h"
#include "host/kit/EvenScale.h"
#include "host/kit/InsideView.h"
#include "host/kit/KeyMap.h"
#include "host/kit/PictureFit.h"
#include "host/kit/RealClock.h"
#include "host/kit/WatchControls.h"
#include "pc/Machine.h"

#include "CrtShader.h"  // kCrtShader: host/kit/CrtLook.glsl

// The page's side, in main.js as Module.page.
// The browser's turn: 0 the next animation frame, 1 the next task (unthrottled), 2 until
// the user does something on the page (paused, or the closing screen).
EM_ASYNC_JS(void, WebWait, (int turn), { await Module.page.wait(turn); });
// The bodies are JavaScript, which the C++ layout would break.
// clang-format off
EM_JS(int, WebViewSize, (), {
  const size = Module.page.viewSize();
  return (size[0] << 16) | size[1];
});
// The size the page draws the picture at, for the place it was given last.
EM_JS(int, WebDrawSize, (int width, int height), {
  const size = Module.page.drawSize(width, height);
  return (size[0] << 16) | size[1];
});
// The picture's pixels in the program's memory, which the page reads before it returns.
// What is new of it lies in columns left to right and rows top to bottom (not included).
// beamLines: the scan lines that showed it, for the CRT look drawn by the page.
EM_JS(void, WebPicture, (const uint8_t* rgba, int width, int height, int left, int top, int right, int bottom,
                         int beamLines), {
  Module.page.picture(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height,
                      { left, top, right, bottom }, beamLines);
});
// Whether the page draws the CRT look itself (WebGL2), from the picture at its own size.
EM_JS(int, WebDrawsLook, (), { return Module.page.drawsLook() ? 1 : 0; });
EM_JS(void, WebPlace, (int x, int y, int w, int h), { Module.page.place(x, y, w, h); });
// The inside view: shown or not, and when shown its pixels (width × height RGBA) and where
// they go (device pixels).
EM_JS(void, WebInside, (int on, const uint8_t* rgba, int x, int y, int width, int height), {
  Module.page.inside(on !== 0, rgba ? new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4) : null,
                     x, y, width, height);
});
EM_JS(int, WebAudioAvailable, (), { return Module.page.audioAvailable() ? 1 : 0; });
EM_JS(int, WebAudioOpen, (), { return Module.page.audioOpen() ? 1 : 0; });
EM_JS(void, WebAudio, (const int16_t* stereo, int frames), {
  Module.page.audio(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2));
});
EM_JS(void, WebAudioClose, (), { Module.page.audioClose(); });
EM_JS(void, WebRunStarts, (const char* time), { Module.page.runStarts(UTF8ToString(time)); });
EM_JS(void, WebEnded, (int code), { Module.page.ended(code); });
EM_JS(void, WebDone, (int code), { Module.page.done(code); });
EM_JS(void, WebShown, (int frame, int paused, const char* clock, const char* scene), {
  Module.page.shown(frame, paused !== 0, UTF8ToString(clock), UTF8ToString(scene));
});
EM_JS(void, WebSoundHeld, (int held, int clear), { Module.page.soundHeld(held !== 0, clear !== 0); });
// The look the program draws from now on: 1 a VGA monitor's (drawn at the place's pixels), 0 sharp.
EM_JS(void, WebLook, (int crt), { Module.page.look(crt !== 0); });
// clang-format on

namespace host {
namespace {

constexpr char kBrowserOutput[] = "Browser's audio output";
// Unthrottled, the run gives the browser a turn this often (seconds of wall time), which
// keeps the page responsive and shows how far it is.
constexpr double kFastTurnSeconds = 0.1;
// Real time that passes without a look at the page, at most, when the demo falls behind.
constexpr double kLongestTurnSeconds = 0.1;

double Seconds() { return emscripten_get_now() / 1000; }

// The browser's turns (WebWait).
enum Turn { kAnimationFrame = 0, kNextTask = 1, kUserInput = 2 };

// The sound kit's setup menu draws the chosen line of its list black on cyan; the other
// lines of the list share the window's colour and hold text two columns in.
constexpr uint8_t kChosenLine = 0x30;
constexpr uint8_t kUp = 0x48, kDown = 0x50, kEnter = 0x1C, kBreak = 0x80;

// The mask of the CRT look the page was asked for, which its WebGL2 draws too.
CrtMask pageMask = CrtMask::Shadow;

class WebPage : public FrontEnd {
 public:
  WebPage(bool unthrottled, bool inside, Look look)
      : unthrottled_(unthrottled), look_(look), crt_(MaskOf(look)), inside_(inside) {
    if (IsCrt(look)) crtLook_ = look;
    pageMask = MaskOf(crtLook_);
    WebLook(IsCrt(look));
  }

  // A key by the browser's name for it; false for one the PC keyboard does not have.
  // The watching keys are the page's own (the status line is the window's alone).
  bool Key(const char* name, bool down) {
    const WatchKey watch = unthrottled_ ? WatchKey::None : WatchKeyByName(name);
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

  // A tap on the text screen at a cell while the program waits for the user: on a line of
  // the setup menu's list it chooses that line, on the chosen line it accepts it; the keys
  // are those a keyboard user presses. False when the tap is on no line of a list.
  bool Tap(int column, int row) {
    if (!awaiting_ || !machine_ || width_ != 720 || row < 0 || row >= 25 || column < 0 || column >= 80)
      return false;
    const pc::Memory& memory = machine_->memory;
    auto attr = [&](int r, int c) { return uint8_t(memory.Read16(pc::kTextMemory + (r * 80 + c) * 2) >> 8); };
    auto ch = [&](int r, int c) { return uint8_t(memory.Read16(pc::kTextMemory + (r * 80 + c) * 2)); };
    constexpr int kMiddle = 40;  // every list window is wider than the screen's half
    int chosen = -1;
    for (int r = 0; r < 25 && chosen < 0; ++r)
      if (attr(r, kMiddle) == kChosenLine) chosen = r;
    if (chosen < 0) return false;
    int left = kMiddle, right = kMiddle;
    while (left > 0 && attr(chosen, left - 1) == kChosenLine) --left;
    while (right < 79 && attr(chosen, right + 1) == kChosenLine) ++right;
    if (column < left || column > right) return false;
    const uint8_t line = attr(chosen == 0 ? 1 : chosen - 1, left);
    auto listed = [&](int r) { return r >= 0 && r < 25 && attr(r, left) == line && ch(r, left + 2) != ' '; };
    int first = chosen, last = chosen;
    while (listed(first - 1)) --first;
    while (listed(last + 1)) ++last;
    if (row < first || row > last) return false;
    const uint8_t key = row == chosen ? kEnter : row < chosen ? kUp : kDown;
    for (int n = row == chosen ? 1 : std::abs(row - chosen); n > 0; --n) {
      keys_.push_back(key);
      keys_.push_back(uint8_t(key | kBreak));
    }
    return true;
  }

  // The URL parameters for the moment on screen: start-at, and the keys posted up to it.
  std::string Moment() const {
    std::string keys;
    {
      std::vector<std::pair<pc::Time, uint8_t>> posted = machine_ ? machine_->keyboard.Posted() : lastPosted_;
      std::stable_sort(posted.begin(), posted.end(), [](auto& a, auto& b) { return a.first < b.first; });
      ScriptedKey key;
      auto flush = [&] {
        if (key.bytes.empty()) return;
        if (!keys.empty()) keys += ',';
        keys += CompactKey(key);
        key.bytes.clear();
      };
      for (const auto& [t, byte] : posted) {
        if (t > shownTime_) break;
        if (t != key.t) flush();
        key.t = t;
        key.bytes.push_back(byte);
      }
      flush();
    }
    return "start-at=" + ClockText(shownTime_) + (keys.empty() ? "" : "&keys=" + keys);
  }

  // What is shown changes only with a new picture or a new place for it; nothing else is
  // drawn (paused, the same picture again, or a move, which only moves the canvas). The page
  // draws the picture at its own size or at its place's, scaled here (host/web/canvas.js).
  void Present() {
    if (shown_.empty()) return;
    const int view = WebViewSize();
    const InsideSplit split = SplitForInside(view >> 16, view & 0xFFFF);
    const Area area = inside_ ? split.picture : Area{0, 0, view >> 16, view & 0xFFFF};
    Placement p = FitPicture(area.width, area.height, width_, height_, false);
    p.x += area.x, p.y += area.y;
    if (p.width <= 0 || p.height <= 0) return Tell();  // the page is not laid out
    PresentInside(split.view);
    if (p.x != placed_.x || p.y != placed_.y || p.width != placed_.width || p.height != placed_.height) {
      WebPlace(p.x, p.y, p.width, p.height);
      placed_ = p;
    }
    const int size = WebDrawSize(width_, height_);
    const int w = size >> 16, h = size & 0xFFFF;
    if (!fresh_ && w == drawnWidth_ && h == drawnHeight_) return Tell();
    if (IsCrt(look_) && !WebDrawsLook()) {  // the model reaches past a pixel's neighbours: drawn whole
      rgba_.resize(size_t(w) * size_t(h) * 4);
      crt_.Draw(std::as_const(shown_).data(), width_, height_, beamLines_, rgba_.data(), w, h,
                ptrdiff_t(w) * 4, 4);
      WebPicture(rgba_.data(), w, h, 0, 0, w, h, beamLines_);
      return Drawn(w, h);
    }
    // At the size drawn already, only what differs from the picture on screen.
    int left = 0, top = 0, right = w, bottom = h;
    if (w == drawnWidth_ && h == drawnHeight_ && width_ == onScreenWidth_ && height_ == onScreenHeight_) {
      // Read through const: a shared store is copied when reached to be written.
      const uint8_t *was = std::as_const(onScreen_).data(), *now = std::as_const(shown_).data();
      const ChangedRect c = was == now ? ChangedRect{}  // the same store
                                       : Changed(was, now, width_, height_);
      std::tie(left, right) = scale_.ColumnsShowing(c.left, c.right, width_, w);
      std::tie(top, bottom) = scale_.RowsShowing(c.top, c.bottom, height_, h);
    }
    rgba_.resize(size_t(w) * size_t(h) * 4);
    scale_.Scale(std::as_const(shown_).data(), width_, height_, rgba_.data(), w, h, top, bottom);
    if (left < right && top < bottom) WebPicture(rgba_.data(), w, h, left, top, right, bottom, beamLines_);
    Drawn(w, h);
  }

  // The picture shown is now on the canvas at w x h.
  void Drawn(int w, int h) {
    fresh_ = false;
    drawnWidth_ = w;
    drawnHeight_ = h;
    onScreen_ = shown_;
    onScreenWidth_ = width_;
    onScreenHeight_ = height_;
    Tell();
  }

  // The inside view beside the picture, drawn anew for each scan-out it shows and each new
  // size; the page hears once when it goes.
  void PresentInside(const Area& a) {
    if (!inside_ || a.width <= 0 || a.height <= 0) {
      if (insideOnPage_) WebInside(0, nullptr, 0, 0, 0, 0);
      insideOnPage_ = false;
      return;
    }
    if (!haveInside_) return;
    if (insideOnPage_ && !insideFresh_ && a.width == insideArea_.width && a.height == insideArea_.height &&
        a.x == insideArea_.x && a.y == insideArea_.y)
      return;
    insideRgb_.resize(size_t(a.width) * a.height * 3);
    DrawInside(insideFrame_, insideRgb_.data(), a.width, a.height);
    insideRgba_.resize(size_t(a.width) * a.height * 4);
    for (size_t i = 0, o = 0; i < insideRgb_.size(); i += 3, o += 4) {
      insideRgba_[o] = insideRgb_[i], insideRgba_[o + 1] = insideRgb_[i + 1],
      insideRgba_[o + 2] = insideRgb_[i + 2];
      insideRgba_[o + 3] = 255;
    }
    WebInside(1, insideRgba_.data(), a.x, a.y, a.width, a.height);
    insideOnPage_ = true;
    insideFresh_ = false;
    insideArea_ = a;
  }

  bool WantsInside() const override { return inside_; }
  void Inside(const InsideFrame& f) override {
    insideFrame_ = f;
    haveInside_ = true;
    insideFresh_ = true;
  }

  // The page hears of each scan-out shown, the pause and the scene (beside the picture).
  void Tell() {
    if (shownFrame_ != toldFrame_ || watch_.Paused() != toldPaused_ || watch_.Scene() != toldScene_) {
      WebShown(int(shownFrame_), watch_.Paused(), ClockText(shownTime_).c_str(), watch_.Scene().c_str());
      toldFrame_ = shownFrame_;
      toldPaused_ = watch_.Paused();
      toldScene_ = watch_.Scene();
    }
  }

  void RunStarts(const StartAt&) override {
    watch_.RunStarts();
    awaiting_ = false;
    machine_ = nullptr;
    WebRunStarts(startTime_.c_str());
  }
  void Event(pc::Time, uint32_t frame, std::string_view event, std::string_view detail) override {
    watch_.Event(frame, event, detail);
    if (event == "scene-begin") awaiting_ = false;
    if (event == "exit") {
      exitCode_ = std::atoi(std::string(detail).c_str());
      if (machine_) lastPosted_ = machine_->keyboard.Posted();  // the machine goes before the closing screen
      machine_ = nullptr;
    }
  }
  void AwaitingUser() override {
    watch_.AwaitingUser();
    awaiting_ = true;
  }

  // The scan-out's pixels are shared, not copied; its picture number says whether the page
  // has them already.
  void Frame(const pc::ScanOut& f) override {
    if (f.rgb.empty()) return;  // one that goes unseen (WantsPicture)
    if (f.picture == 0 || f.picture != picture_ || f.width != width_ || f.height != height_) fresh_ = true;
    shown_ = f.rgb;
    picture_ = f.picture;
    width_ = f.width;
    height_ = f.height;
    beamLines_ = f.beamLines;
    shownFrame_ = f.frame;
    shownTime_ = f.time;
  }

  // The output plays what the machine has mixed so far; the page's worklet keeps a lead.
  void Audio(const int16_t* stereo, size_t frames) override {
    if (!audioOpen_ || watch_.Paused()) return;  // the scan-outs stepped through play none
    if (drain_.Draining()) frames = drain_.Take(frames);
    if (frames) WebAudio(stereo, int(frames));
    if (drain_.Given()) {
      WebAudioClose();
      audioOpen_ = false;
      drain_.Stop();
    }
  }

  bool OpenAudioOutput(const std::string& name) override {
    audioOpen_ = name == kBrowserOutput && WebAudioOpen();
    drain_.Stop();
    return audioOpen_;
  }

  // The program's sound ends here; the machine's glide to silence is still to come, which
  // the output plays before it closes.
  void CloseAudioOutput() override {
    if (!audioOpen_ || drain_.Draining()) return;
    drain_.Start();
  }

  void Sync(pc::Machine& machine) override {
    machine_ = &machine;
    if (unthrottled_) {
      if (Seconds() - lastTurnSeconds_ >= kFastTurnSeconds) Turn(kNextTask);
      return;
    }
    watch_.Synced();
    double real = Seconds();
    const double due = clock_.Due(machine.Now(), machine.FramesShown(), real);
    // Each animation frame shows the latest scan-out, until real time reaches this one's.
    while (!watch_.StepAsked() && playAgainKey_ == WatchKey::None &&
           (real < due || real - lastTurnSeconds_ > kLongestTurnSeconds)) {
      Turn(kAnimationFrame);
      real = Seconds();
    }
    watch_.StepDone();
    // Paused: the last scan-out stays up and nothing runs until the user resumes or steps.
    for (;;) {
      while (watch_.Holding() && playAgainKey_ == WatchKey::None) Turn(kUserInput);
      if (playAgainKey_ == WatchKey::None) break;
      PlayAgain(machine.Now());
    }
    for (uint8_t byte : keys_) watch_.PostKey(machine, byte);
    keys_.clear();
  }

  bool Interactive() const override { return !unthrottled_; }
  // Unthrottled, only the scan-out before the browser's next turn is seen, and text screens
  // (few, and the closing screen that stays is one).
  bool WantsPicture() const override {
    return !unthrottled_ || (machine_ && machine_->vga.TextMode()) ||
           Seconds() - lastTurnSeconds_ >= kFastTurnSeconds;
  }

  // The closing screen stays until Home (or the page's "Play again") plays the run again
  // with the sound menu's answer; the page learns at once how the run ended.
  void HoldFinalScreen() override {
    Present();
    if (unthrottled_) return;
    WebEnded(exitCode_);
    for (;;) {
      Turn(kUserInput);
      const WatchKey again = playAgainKey_;
      playAgainKey_ = WatchKey::None;
      if (again == WatchKey::Restart) {
        keys_.clear();
        WebSoundHeld(watch_.Paused(), true);
        throw watch_.Restart();
      }
    }
  }

  // A loop's span played again, as Home plays the run again.
  std::optional<RunAgain> LoopAgain(const StartAt& at) override {
    if (unthrottled_) return std::nullopt;
    keys_.clear();
    WebSoundHeld(watch_.Paused(), true);
    return watch_.Again(at);
  }

  void SetStartTime(std::string time) { startTime_ = std::move(time); }

  // The picture on screen, RGB at its own size; null before the first.
  const uint8_t* OnScreen(int& width, int& height) const {
    width = onScreenWidth_;
    height = onScreenHeight_;
    return onScreen_.empty() ? nullptr : onScreen_.data();
  }

 private:
  // The keys parameter's form, as short as it goes: 16500:E04B, 4500.25:01.
  static std::string CompactKey(const ScriptedKey& key) {
    std::string s = FormatKey(key);
    const size_t colon = s.find(':');
    size_t end = colon;
    while (s[end - 1] == '0') --end;
    if (s[end - 1] == '.') --end;
    return s.substr(0, end) + s.substr(colon);
  }

  // The browser's turn: the next animation frame, the next task, or the user's next input.
  void Turn(int turn) {
    WebWait(turn);
    Present();
    lastTurnSeconds_ = Seconds();
  }

  // Pause and step take effect at once; a run played again waits for Sync, which throws it
  // out of the run (the key comes while the run is suspended in the browser's turn).
  void WatchKeyDown(WatchKey watch) {
    switch (watch) {
      case WatchKey::Pause: {
        const bool stale = SetPaused(watch_, clock_, !watch_.Paused());
        WebSoundHeld(watch_.Paused(), stale);  // the sound before the steps no longer fits
        Present();
        break;
      }
      case WatchKey::Step:  // held, it steps on at the key's repeat rate
        watch_.Step();
        break;
      case WatchKey::Restart:
      case WatchKey::NextScene: playAgainKey_ = watch; break;
      case WatchKey::Look:
        look_ = IsCrt(look_) ? Look::Sharp : crtLook_;
        WebLook(IsCrt(look_));
        fresh_ = true;
        drawnWidth_ = drawnHeight_ = 0;  // drawn whole in the other look
        Present();
        break;
      case WatchKey::Inside:  // the picture moves over for it, or back
        inside_ = !inside_;
        fresh_ = true;
        Present();
        break;
      default: break;
    }
  }

  // Throws RunAgain, unless it was Page Down in the last scene.
  void PlayAgain(pc::Time now) {
    const WatchKey again = playAgainKey_;
    playAgainKey_ = WatchKey::None;
    std::optional<RunAgain> run = again == WatchKey::Restart ? watch_.Restart() : watch_.NextScene(now);
    if (!run) return;
    keys_.clear();
    WebSoundHeld(watch_.Paused(), true);  // the dropped run's sound still queued goes with it
    throw *run;
  }

  const bool unthrottled_;
  pc::SharedBytes shown_;  // the last scan-out's pixels
  uint64_t picture_ = 0;   // and its picture number
  bool fresh_ = false;     // the page does not have them yet
  int beamLines_ = 0;
  Look look_;
  EvenScale scale_;
  Look crtLook_ = Look::Crt;  // the CRT look C switches to
  CrtLook crt_;
  std::vector<uint8_t> rgba_;  // the picture as the page draws it
  int drawnWidth_ = 0, drawnHeight_ = 0;
  Placement placed_{};        // where the page has the picture
  pc::SharedBytes onScreen_;  // the scan-out the page shows, at its own size
  int onScreenWidth_ = 0, onScreenHeight_ = 0;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> keys_;  // scan bytes from the page since the last frame
  bool audioOpen_ = false;
  AudioDrain drain_;
  RealClock clock_;
  double lastTurnSeconds_ = 0;
  WatchControls watch_;
  WatchKey playAgainKey_ = WatchKey::None;  // Home or Page Down, for the next Sync
  bool inside_;                             // the inside view is shown
  InsideFrame insideFrame_;                 // what it reads at the last scan-out
  bool haveInside_ = false, insideFresh_ = false, insideOnPage_ = false;
  Area insideArea_;
  std::vector<uint8_t> insideRgb_, insideRgba_;
  bool awaiting_ = false;                                 // the program waits for the user (the sound menu)
  pc::Machine* machine_ = nullptr;                        // of the run under way, once it syncs
  std::vector<std::pair<pc::Time, uint8_t>> lastPosted_;  // the keys of the run that ended
  int exitCode_ = 0;                                      // from the event log's exit
  std::string startTime_;                                 // the run's time of day at start
  uint32_t shownFrame_ = 0;                               // the last scan-out given to the page
  pc::Time shownTime_ = 0;
  uint32_t toldFrame_ = UINT32_MAX;  // what the page was last told
  bool toldPaused_ = false;
  std::string toldScene_;
};

std::unique_ptr<WebPage> thePage;  // the exported functions' way to it; lives to the page's end

}  // namespace
}  // namespace host

extern "C" {

// A key of the page; returns 1 when the PC has it (the page then keeps it to itself).
EMSCRIPTEN_KEEPALIVE int drift_key(const char* name, int down) {
  return host::thePage && host::thePage->Key(name, down != 0) ? 1 : 0;
}

// A tap on the text screen's cell; 1 when it answered the sound menu.
EMSCRIPTEN_KEEPALIVE int drift_tap(int column, int row) {
  return host::thePage && host::thePage->Tap(column, row) ? 1 : 0;
}

// Shows the last picture again, placed for the page's present size.
EMSCRIPTEN_KEEPALIVE void drift_present() {
  if (host::thePage) host::thePage->Present();
}

// The picture on screen at its own size, RGB row by row, for a look at what the page shows:
// its width and height go to size[0] and size[1]; null before the first picture.
EMSCRIPTEN_KEEPALIVE const uint8_t* drift_picture(int* size) {
  size[0] = size[1] = 0;
  return host::thePage ? host::thePage->OnScreen(size[0], size[1]) : nullptr;
}

// The URL parameters of the moment on screen (start-at and keys), as a C string that lives
// until the next call.
EMSCRIPTEN_KEEPALIVE const char* drift_moment() {
  static std::string moment;
  moment = host::thePage ? host::thePage->Moment() : "";
  return moment.c_str();
}

// The command line's verdict on one option and its value, before anything runs: empty when
// it is good, else the line that says what is wrong with it.
EMSCRIPTEN_KEEPALIVE const char* drift_check(const char* option, const char* value) {
  static std::string error;
  error.clear();
  host::Options options;
  const char* argv[] = {"drift", option, value, nullptr};
  host::ParseOptions(3, const_cast<char**>(argv), options, error);
  return error.c_str();
}

// A value as the page's bad-link line quotes it: escaped and cut as every message quotes
// input, only shorter, to leave the line room for the parameter and its form. `length`
// bytes of UTF-8, which may hold a NUL; a C string that lives until the next call.
EMSCRIPTEN_KEEPALIVE const char* drift_shown(const char* value, int length) {
  constexpr size_t kLinkValueMost = 40;  // characters of a value in the bad-link line
  static std::string shown;
  shown = host::Shown(std::string_view(value, size_t(length)), kLinkValueMost);
  return shown.c_str();
}

// The CRT model's numbers for a picture of width × height on beamLines scan lines drawn
// w × h, for the page's WebGL2: rise, dim and bright spot, the glow's two spreads, the
// mask, the model's halation and reach, then the mask's rows, its dot's pixels and whether
// the dim spots lie on their rows (1) or not (0), into out[0..10].
EMSCRIPTEN_KEEPALIVE void drift_crt_params(int width, int height, int beamLines, int w, int h, double* out) {
  const host::CrtParams p = host::CrtParamsFor(width, height, beamLines, w, h, host::pageMask);
  const double numbers[] = {p.rise,
                            p.dimSpot,
                            p.brightSpot,
                            p.glowX,
                            p.glowY,
                            p.mask,
                            host::CrtModel::kHalation,
                            host::CrtModel::kReach,
                            p.maskRows,
                            double(p.maskDot),
                            p.snap ? 1.0 : 0.0};
  std::copy(std::begin(numbers), std::end(numbers), out);
}

// The CRT look's shader source (host/kit/CrtLook.glsl), which the window draws too.
EMSCRIPTEN_KEEPALIVE const char* drift_crt_shader() { return kCrtShader; }

// 1 when the value (as for drift_shown) holds a control character or a direction mark.
EMSCRIPTEN_KEEPALIVE int drift_has_control(const char* value, int length) {
  return host::HasControl(std::string_view(value, size_t(length))) ? 1 : 0;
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
  // The time of day is taken now, so that a link to a moment can carry it.
  if (!options.time) options.time = host::MachineConfig(options).startTime;
  host::thePage = std::make_unique<host::WebPage>(options.headless, options.inside, options.look);
  host::thePage->SetStartTime(host::FormatTime(*options.time));
  if (!options.headless && WebAudioAvailable()) options.machine.audioOutputs = {host::kBrowserOutput};
  const int code = host::RunDemo(options, host::thePage.get());
  WebDone(code);
  return code;
}
