// Engines as the window sees them: each has its own lock and its own copy
// of the installed window, and on its frame thread hands over a frame, a
// track and a contour picture under that lock (the window's own lock is not
// taken for the copies, as in the program's engines). A render thread asks the window for a cycle under the master
// engine's lock, as the program's render thread does.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <thread>
#include <vector>

#include "display/SharedVideoWindow.h"
#include "engine/SourceEngineNeighbours.h"

namespace dtest {

struct SimEngine {
  int index = 0;
  int width = 0, height = 0;
  platform::CriticalSection lock;
  EngineVideoWindow* window = nullptr;  // the engine's copy
  std::atomic<uint32_t> lastColour{0};
  std::atomic<int> frames{0};
  std::vector<uint32_t> frame;
  cv::Mat track, contour;

  SimEngine(int i, int w, int h) : index(i), width(w), height(h), frame(size_t(w) * size_t(h)) {
    track = cv::Mat::zeros(h, w, CV_8UC4);
    contour = cv::Mat::zeros(h, w, CV_8UC4);
  }
  // One frame of a colour that encodes the source and the frame number.
  void Deliver() {
    std::lock_guard<platform::CriticalSection> engine(lock);
    const int n = frames.fetch_add(1) + 1;
    const uint32_t colour = 0xFF000000u | uint32_t(40 + index * 50) << 16 | uint32_t(n % 200 + 20) << 8 | 7u;
    std::fill(frame.begin(), frame.end(), colour);
    track.at<cv::Vec4b>(n % height, n % width) = cv::Vec4b(0, 255, 0, 255);
    contour.at<cv::Vec4b>(height - 1 - n % height, n % width) = cv::Vec4b(255, 0, 0, 255);
    if (!window || !window->IsReady() || !window->HasViewWindow(index)) return;
    window->TakeFrame(index, reinterpret_cast<const uint8_t*>(frame.data()), width, height);
    window->UploadTrackLayer(index, track);
    window->UploadContourLayer(index, contour);
    lastColour = colour;
  }
};

class SimEngineSet {
 public:
  SimEngineSet(int count, int w, int h) {
    for (int i = 0; i < count; ++i) engines_.push_back(std::make_unique<SimEngine>(i, w, h));
    display::EngineAccess access;
    access.withEveryEngineLocked = [this](const std::function<void()>& fn) {
      std::vector<std::unique_lock<platform::CriticalSection>> held;
      for (auto& e : engines_) held.emplace_back(e->lock);
      fn();
    };
    access.reloadWindow = [this] {
      for (auto& e : engines_) e->window = GetEngineVideoWindow();
    };
    display::SetEngineAccess(access);
    access.reloadWindow();
  }
  ~SimEngineSet() {
    Stop();
    display::SetEngineAccess({});
  }
  // Frame threads at `fps` and a render thread woken by engine 0's frames.
  void Start(int fps) {
    running_ = true;
    for (auto& e : engines_)
      threads_.emplace_back([this, fps, engine = e.get()] {
        auto next = std::chrono::steady_clock::now();
        while (running_) {
          engine->Deliver();
          if (engine->index == 0) wake_ = true;
          next += std::chrono::microseconds(1000000 / fps);
          std::this_thread::sleep_until(next);
        }
      });
    threads_.emplace_back([this] {
      while (running_) {
        if (!wake_.exchange(false)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        SimEngine& master = *engines_[0];
        std::lock_guard<platform::CriticalSection> guard(master.lock);
        if (master.window && master.window->IsReady()) master.window->Render(false);
        ++renders_;
      }
    });
  }
  void Stop() {
    running_ = false;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  SimEngine& operator[](size_t i) { return *engines_[i]; }
  int Renders() const { return renders_; }

 private:
  std::vector<std::unique_ptr<SimEngine>> engines_;
  std::vector<std::thread> threads_;
  std::atomic<bool> running_{false};
  std::atomic<bool> wake_{false};
  std::atomic<int> renders_{0};
};

}  // namespace dtest
