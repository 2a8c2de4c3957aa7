/*
 * Finishes a recording that was left open by resuming its writer on a copy. FinishCutShortAvi gets
 * the writer's last position from ReadCutShortState, then gives ReplaceWithFinishedCopy a callback
 * that resumes and closes the matching writer on the copy and checks the outcome with IsFinished.
 * The state is read from the original and applied to the copy, so its file positions must hold for
 * both.
 */
#include "avi/AviCutShort.h"

#include <algorithm>

#include "avi/AviStructure.h"
#include "avi/FfmpegAviReader.h"
#include "avi/MjpegAviReader.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"
#include "platform/AtomicFile.h"

namespace {

// The finished copy reads as a finished recording of every frame.
bool IsFinished(const std::string& path, bool mpeg4, uint64_t frames) {
  platform::FileByteReader f;
  avi::CutShortState again;
  if (!f.Open(path) || avi::ReadCutShortState(f, again) != avi::CutShortRead::Finished) return false;
  f.Close();
  if (mpeg4) {
    FfmpegAviReader r(path);
    return r.GetOpenResult() == FfmpegAviReader::kOpenOk && !r.IsCutShort() && r.GetTotalFrames() == frames;
  }
  MjpegAviReader r;
  MjpegAviInfo info;
  return r.Open(path, &info) == MjpegAviReader::kOpened && !r.IsCutShort() && info.frameCount == frames;
}

}  // namespace

AviFinishReport FinishCutShortAvi(const std::string& path, const std::function<void(uint64_t copied)>& copied) {
  AviFinishReport report;
  avi::CutShortState state;
  int64_t size = 0;
  {
    // The reader lives in its own block, so it is gone before the file is replaced below.
    platform::FileByteReader f;
    if (!f.Open(path)) {
      report.result = AviFinishReport::kUnrecoverable;
      return report;
    }
    size = f.Size();
    switch (avi::ReadCutShortState(f, state)) {
      case avi::CutShortRead::Found: break;
      case avi::CutShortRead::Unrecoverable: report.result = AviFinishReport::kUnrecoverable; return report;
      case avi::CutShortRead::Finished:
      case avi::CutShortRead::NotOurs: report.result = AviFinishReport::kNotCutShort; return report;
    }
  }
  report.frames = state.framesBefore + state.entries.size();
  report.seconds = double(report.frames) * state.microSecPerFrame / 1e6;
  // The whole chunks, and the pad byte of the last one when only that is
  // missing.
  const uint64_t keep = uint64_t(std::min(state.end, size));
  // With end 1001 and size 1000, keep is 1000 and zeros 1; with end 900, keep is 900 and zeros 0,
  // which leaves out the torn tail.
  const uint32_t zeros = state.end > size ? uint32_t(state.end - size) : 0;
  const auto finish = [&](const std::string& tmp) {
    bool closed = false;
    if (state.mpeg4) {
      Mpeg4AviWriter w;
      closed = w.Resume(tmp, state) && w.Close();
    } else {
      MjpegAviWriter w;
      closed = w.Resume(tmp, state) && w.Close();
    }
    // The copy is checked after Close succeeds, because the check opens the same path again.
    return closed && IsFinished(tmp, state.mpeg4, report.frames);
  };
  report.result = platform::ReplaceWithFinishedCopy(path, keep, zeros, finish, copied) == platform::FileReplaceResult::Ok
                      ? AviFinishReport::kFinished
                      : AviFinishReport::kWriteFailed;
  return report;
}
