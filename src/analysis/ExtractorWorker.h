// The Extractor's run: one worker thread that walks a recording with its own
// reader and record and writes one CSV or DVT 2.0 line per frame. It works
// only on what it was given when it started (the inputs, the path, the frame
// total and the open output file), touching no widget and no engine, so the
// source's own reader and record stay on the frame they show. Every write is
// checked; a run ends when the frames run out, on Stop, when a write fails
// or when a frame's data cannot be read.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "analysis/ExtractorFormats.h"
#include "platform/Thread.h"

class ExtractorWorker {
 public:
  enum class Mode { Csv, Dvt };
  enum class Outcome { None, Finished, Stopped, WriteFailed, FrameUnreadable, OpenFailed };
  // what 1: progress (every 100 frames), 2: the run ended. Called on the
  // worker's thread; the receiver posts it on.
  using Notify = std::function<void(int what, uint32_t counter)>;

  ExtractorWorker() = default;
  ~ExtractorWorker();  // stops and joins a run
  ExtractorWorker(const ExtractorWorker&) = delete;
  ExtractorWorker& operator=(const ExtractorWorker&) = delete;

  // Takes the output file (closed by the run, also when Start fails). false
  // when a run is still going or the thread cannot be made.
  bool Start(Mode mode, ExtractInputs inputs, std::string videoPath, uint32_t total, std::FILE* output,
             Notify notify);
  void Stop() { running_.store(false); }
  void Join();
  bool IsRunning() const { return running_.load(); }
  uint32_t Counter() const { return counter_.load(); }
  uint32_t Total() const { return total_; }
  // After the run: how it ended, and the frame that could not be read.
  Outcome GetOutcome() const { return outcome_.load(); }
  uint32_t FailedFrame() const { return failedFrame_.load(); }

 private:
  // The thread body.
  Outcome Run(Mode mode, const ExtractInputs& inputs, const std::string& videoPath, uint32_t total,
              std::FILE* output, const Notify& notify);
  platform::NamedThread thread_;
  std::atomic<bool> running_{false};
  std::atomic<uint32_t> counter_{0};
  std::atomic<Outcome> outcome_{Outcome::None};
  std::atomic<uint32_t> failedFrame_{0};
  uint32_t total_ = 0;
};

// Percent of the run done, 0 for an empty run.
int ExtractProgressPercent(uint32_t counter, uint32_t total);
