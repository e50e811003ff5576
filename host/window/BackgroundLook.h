// SPDX-License-Identifier: MIT
// The CRT look drawn by the processor beside the run: each picture asked for is drawn on
// threads of its own, in bands of rows, while the machine runs on; the window shows the
// newest finished one, or waits for the one it asked for where it must (paused, the first).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "host/kit/CrtLook.h"
#include "pc/SharedBytes.h"

namespace host {

class BackgroundLook {
 public:
  BackgroundLook(CrtMask mask, int threads);
  ~BackgroundLook();
  BackgroundLook(const BackgroundLook&) = delete;
  BackgroundLook& operator=(const BackgroundLook&) = delete;

  // The picture (width × height, 3 bytes a pixel, on beamLines lines) to draw at w × h, in
  // the window's 32-bit 0x00RRGGBB (B G R A in memory); `picture` names it. One asked for and not yet begun
  // is dropped for it.
  void Ask(const pc::SharedBytes& rgb, int width, int height, int beamLines, int w, int h, uint64_t picture);
  // Waits until the last picture asked for is drawn.
  void Wait();
  // The newest picture drawn, if it is another than `picture` was: its pixels into out
  // (w × h × 4), and its name and size. False when there is none newer.
  bool Take(std::vector<uint8_t>& out, int& w, int& h, uint64_t& picture);

 private:
  struct Job {
    pc::SharedBytes rgb;
    int width = 0, height = 0, beamLines = 0, w = 0, h = 0;
    uint64_t picture = 0;
  };
  void Run();

  std::vector<CrtLook> bands_;  // one for each band of rows
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false, busy_ = false, ending_ = false;
  Job next_;                    // asked for, not begun
  std::vector<uint8_t> drawn_;  // the last one finished
  Job drawnJob_;
  bool fresh_ = false;  // drawn_ has not been taken
  std::vector<uint8_t> drawing_;
  std::thread thread_;
};

}  // namespace host
