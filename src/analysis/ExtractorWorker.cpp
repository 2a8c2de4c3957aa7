/*
 * Turns each frame of a video into a line of text in an already open file, on a background thread.
 * Start hands the inputs, the path and the file to that thread, where Run opens the video, reads
 * the frames in order and closes the file. A recording with per-frame records is read through
 * RecordFrames, while one without them gives at most a time per frame. The thread reports through
 * running_, counter_, outcome_ and failedFrame_, and calls notify with 1 for progress and 2 at the
 * end.
 */
#include "analysis/ExtractorWorker.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/ZorvLog.h"
#include "avi/FfmpegAviReader.h"
#include "avi/MjpegAviReader.h"
#include "platform/FileSteps.h"
#include "settings/AviFrameData.h"

namespace {

constexpr uint32_t kProgressEvery = 100;

bool WriteAll(std::FILE* f, const std::string& text) {
  return platform::FileWrite(text.data(), text.size(), f) == text.size();
}

// The frames of a recording with per-frame records, read in order through a
// reader of our own: the first by seeking, the rest one after the other.
class RecordFrames {
 public:
  explicit RecordFrames(const std::string& path) : reader_(path) {}
  bool Open() {
    if (!reader_.HasFrameData()) return false;
    const uint8_t* header = reader_.GetDataHeaderBlob();
    const int64_t size = reader_.GetDataHeaderBlobSize();
    if (!header || size <= 0 || !record_.DecodeDynHeader(header, size_t(size))) return false;
    if (record_.GetWrongEventIdCount() > 0)
      ZORV_LOG("C2DS", "Wrong Event Id in the frame data header of the extracted file: Id = %d (%d such entries, not read)",
               int(record_.GetFirstWrongEventId()), record_.GetWrongEventIdCount());
    record_.MakeBuffers4DynValues();
    data_.assign(size_t(AviFrameData::kMaxBlockSize), 0);
    return true;
  }
  // false when the frame's record cannot be read or is smaller than the layout.
  bool Next(uint32_t frame) {
    uint32_t size = 0;
    // Only frame 0 is sought; for later ones the number is ignored and the reader goes on from
    // where it stands, so calls must run 0, 1, 2 without a gap.
    const int r = frame == 0 ? reader_.ReadFrameDataAt(data_.data(), data_.size(), size, 0)
                             : reader_.ReadSequentialFrameData(data_.data(), data_.size(), size);
    return r == FfmpegAviReader::kRead && size > 0 && record_.LoadBuffer(data_.data(), size);
  }
  const AviFrameData& Record() const { return record_; }

 private:
  FfmpegAviReader reader_;
  AviFrameData record_;
  std::vector<uint8_t> data_;
};

}  // namespace

int ExtractProgressPercent(uint32_t counter, uint32_t total) {
  if (total == 0) return 0;
  // The product is formed in double because counter * 100 would overflow 32 bits above about 42.9
  // million. The cast cuts, so 199 of 200 gives 99 and 100 appears only when counter reaches
  // total.
  return int(double(counter) * 100.0 / double(total));
}

ExtractorWorker::~ExtractorWorker() {
  Stop();
  Join();
}

void ExtractorWorker::Join() { thread_.Join(); }

// Takes over output in every case: it is closed here when a run is still going or the thread
// cannot start, otherwise by Run. The caller must not close it.
bool ExtractorWorker::Start(Mode mode, ExtractInputs inputs, std::string videoPath, uint32_t total,
                            std::FILE* output, Notify notify) {
  if (running_.load()) {
    if (output) platform::FileClose(output);
    return false;
  }
  thread_.Join();  // the previous run, ended already
  // Set before the thread exists, since Run takes a false running_ as the request to stop and
  // would end at frame 0.
  running_.store(true);
  counter_.store(0);
  outcome_.store(Outcome::None);
  total_ = total;
  const bool started = thread_.Start(
      "Extractor", [this, mode, inputs = std::move(inputs), path = std::move(videoPath), total, output,
                    notify = std::move(notify)](platform::NamedThread&) {
        const Outcome o = Run(mode, inputs, path, total, output, notify);
        // The outcome is stored before running_ is cleared, so whoever sees the run ended also
        // finds its result.
        outcome_.store(o);
        running_.store(false);
        if (notify) notify(2, counter_.load());
      });
  if (!started) {
    running_.store(false);
    if (output) platform::FileClose(output);
  }
  return started;
}

ExtractorWorker::Outcome ExtractorWorker::Run(Mode mode, const ExtractInputs& inputs, const std::string& videoPath,
                                              uint32_t total, std::FILE* output, const Notify& notify) {
  if (!output) return Outcome::WriteFailed;
  bool writeOk = true;
  Outcome outcome = Outcome::Finished;
  std::unique_ptr<RecordFrames> frames;
  MjpegAviReader mjpeg;
  if (inputs.hasRecord) {
    frames = std::make_unique<RecordFrames>(videoPath);
    if (!frames->Open()) outcome = Outcome::OpenFailed;
  } else if (mjpeg.Open(videoPath, nullptr) != MjpegAviReader::kOpened) {
    outcome = Outcome::OpenFailed;
  }
  if (mode == Mode::Csv) writeOk = WriteAll(output, CsvHeaderLine(inputs));
  // Without records a CSV line can hold only the time; if the first row is not the timestamp, the
  // frames are still read and counted but add no text.
  const bool timeRows = !inputs.rows.empty() && inputs.rows.front().kind == kExtractTimestamp;
  uint32_t counter = 0;
  counter_.store(0);
  if (outcome == Outcome::Finished) {
    for (; counter < total && writeOk; ++counter) {
      if (!running_.load()) {
        outcome = Outcome::Stopped;
        break;
      }
      std::string line;
      if (frames) {
        if (!frames->Next(counter)) {
          outcome = Outcome::FrameUnreadable;
          failedFrame_.store(counter);
          break;
        }
        line = mode == Mode::Csv ? CsvFrameLine(counter, frames->Record(), inputs)
                                 : DvtFrameLine(counter, frames->Record(), inputs);
      } else {
        double time = 0;
        if (mjpeg.ReadFrameTime(counter, time) != MjpegAviReader::kTimeDone) {
          outcome = Outcome::FrameUnreadable;
          failedFrame_.store(counter);
          break;
        }
        if (mode == Mode::Dvt || timeRows) line = TimeOnlyLine(time);
      }
      writeOk = WriteAll(output, line);
      // A frame whose write failed is not counted: failing at frame 7 leaves 7, for frames 0 to 6.
      counter_.store(counter + (writeOk ? 1 : 0));
      if ((counter + 1) % kProgressEvery == 0) {
        if (notify) notify(1, counter + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  // The lines are on disk only once the file is flushed and closed.
  if (platform::FileFlush(output) != 0) writeOk = false;
  // Has to come before the close, after which the stream can no longer be asked.
  if (std::ferror(output)) writeOk = false;
  if (platform::FileClose(output) != 0) writeOk = false;
  // A write failure replaces any other outcome, even Stopped.
  if (!writeOk) outcome = Outcome::WriteFailed;
  return outcome;
}
