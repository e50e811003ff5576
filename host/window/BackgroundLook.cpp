// SPDX-License-Identifier: MIT
#include "host/window/BackgroundLook.h"

#include <algorithm>
#include <utility>

namespace host {

// Draws pictures one at a time on a worker thread. Ask leaves a job in next_, Run takes it, draws
// it unlocked into drawing_ and swaps that into drawn_, and Take swaps it out to the caller.
// mutex_ guards the flags and the finished picture, and changed_ wakes both Run and Wait. Run
// touches bands_ only after an Ask, so the order set below is in place by then.
BackgroundLook::BackgroundLook(CrtMask mask, int threads)
    : bands_(size_t(std::max(1, threads)), CrtLook(mask)), thread_([this] { Run(); }) {
  for (CrtLook& band : bands_) band.SetOrder(CrtLook::Order::Bgra);
}

BackgroundLook::~BackgroundLook() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundLook::Ask(const pc::SharedBytes& rgb, int width, int height, int beamLines, int w, int h,
                         uint64_t picture) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = {rgb, width, height, beamLines, w, h, picture};
    asked_ = true;
  }
  changed_.notify_all();
}

void BackgroundLook::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !asked_ && !busy_; });
}

bool BackgroundLook::Take(std::vector<uint8_t>& out, int& w, int& h, uint64_t& picture) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fresh_) return false;
  out.swap(drawn_);
  w = drawnJob_.w;
  h = drawnJob_.h;
  picture = drawnJob_.picture;
  fresh_ = false;
  return true;
}

// One picture at a time: its bands on threads of their own, the first on this one.
void BackgroundLook::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return asked_ || ending_; });
    // Tested before the job, so a picture asked for but not begun is dropped at the end; one being
    // drawn is finished first.
    if (ending_) return;
    Job job = std::move(next_);
    next_ = {};
    asked_ = false;
    busy_ = true;
    lock.unlock();
    // Needs no lock, as drawing_ is touched only by this thread and the bands it joins.
    drawing_.resize(size_t(job.w) * size_t(job.h) * 4);
    const int bands = int(bands_.size());
    auto band = [&](int k) {
      // Integer division leaves no gap or overlap: 10 rows in 3 bands give 0-3, 3-6 and 6-10.
      bands_[size_t(k)].Draw(std::as_const(job.rgb).data(), job.width, job.height, job.beamLines,
                             drawing_.data(), job.w, job.h, ptrdiff_t(job.w) * 4, 4, job.h * k / bands,
                             job.h * (k + 1) / bands);
    };
    std::vector<std::thread> others;
    for (int k = 1; k < bands; ++k) others.emplace_back(band, k);
    band(0);
    for (std::thread& t : others) t.join();
    job.rgb = {};
    lock.lock();
    drawn_.swap(drawing_);
    drawnJob_ = std::move(job);
    fresh_ = true;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace host
