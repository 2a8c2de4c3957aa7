// The Extractor's worker over real recordings: every frame a whole line,
// progress to the end, Stop, failing writes and damaged files.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "ExtractFixture.h"
#include "analysis/ExtractorWorker.h"

using namespace extracttest;

namespace {

// Frames k: time k / 25, frame number k + 1, point (k, 2k), zone entry k % 2.
void Fill(AviFrameData& r, int k) {
  // Each value follows from k alone, so a skipped, repeated or swapped frame gives a line that
  // ExpectedCsvLine does not.
  r.SetTime(k / 25.0);
  r.SetFrameNumber(k + 1);
  r.Set2DPoint({float(k), float(2 * k)}, 0);
  r.SetZoneEventEntry({kFrameDataZoneEvent, uint8_t(k % 2), 0, 0.5f}, 0);
}

std::unique_ptr<AviFrameData> Layout() { return MakeRecord(1, false, {kFrameDataZoneEvent}); }

// The order of the rows is the order of the columns. The point and the zone event take two columns
// each, so these four rows give six columns after the leading frame counter.
ExtractInputs CsvInputs() {
  ExtractInputs in;
  in.hasRecord = true;
  in.version = {4, 0, 0, 0};
  in.rows = {Row(kExtractTimestamp), Row(kExtractFrameNumber), Row(kExtractCenterOfGravity),
             Row(kExtractZoneEvent, 0, 0)};
  return in;
}

// For k = 3 this is "4,0.120000,4,3.00,6.00,1,0.50". The coordinates are whole numbers with ".00"
// written into the format, so the expected text does not depend on how a float is rounded.
std::string ExpectedCsvLine(int k) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%d,%f,%d,%d.00,%d.00,%d,0.50", k + 1, k / 25.0, k + 1, k, 2 * k, k % 2);
  return buf;
}

// Progress seen by a run, and its end.
struct Seen {
  // Guards progress and done, which the run's notifications write while the test waits for them.
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> progress;
  bool done = false;
  // The predicate is checked under the lock before sleeping, so an end reported before this call
  // is not missed.
  void Wait() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return done; });
  }
};

}  // namespace

class ExtractRun : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return sectiontest::ScratchFolder() + "/" + name; }
  // A notification of 1 is progress with the frame counter, and 2 is the end of the run. The
  // lambda keeps a reference to seen, so seen must live until the run has been joined; onProgress
  // is copied and may be a temporary.
  ExtractorWorker::Notify Notify(Seen& seen, std::function<void(uint32_t)> onProgress = {}) {
    return [&seen, onProgress](int what, uint32_t counter) {
      // Called before m is taken, so a callback that stops the worker does not hold the lock Wait
      // needs.
      if (what == 1 && onProgress) onProgress(counter);
      std::lock_guard<std::mutex> l(seen.m);
      if (what == 1) seen.progress.push_back(counter);
      if (what == 2) seen.done = true;
      seen.cv.notify_all();
    };
  }
};

TEST_F(ExtractRun, AThousandFramesGiveAThousandWholeLines) {
  const std::string avi = Path("rec.avi");
  auto layout = Layout();
  WriteRecording(avi, 1000, *layout, {}, Fill);
  const std::string csv = Path("rec.csv");
  ExtractorWorker worker;
  Seen seen;
  ASSERT_TRUE(worker.Start(ExtractorWorker::Mode::Csv, CsvInputs(), avi, 1000, std::fopen(csv.c_str(), "wb"),
                           Notify(seen)));
  seen.Wait();
  // Wait can return while the final notification is still unwinding. Join comes before the outcome
  // and the file are read, and before the worker is started again below.
  worker.Join();
  EXPECT_EQ(worker.GetOutcome(), ExtractorWorker::Outcome::Finished);
  EXPECT_FALSE(worker.IsRunning());
  const std::vector<std::string> lines = Lines(ReadText(csv));
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines[0], "#,Timestamp,Frame_Number,X_pix,Y_pix,EV1.1,EV1.1_Track_Length_pix");
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(lines[size_t(k + 1)], ExpectedCsvLine(k)) << k;
  // Ten reports for 1000 frames, the last one carrying the full count, so a progress bar ends at
  // 100 percent.
  ASSERT_EQ(seen.progress.size(), 10u);
  EXPECT_EQ(seen.progress.back(), 1000u);
  EXPECT_EQ(ExtractProgressPercent(seen.progress.back(), 1000), 100);
  // A total of zero gives 0 percent instead of a division by zero.
  EXPECT_EQ(ExtractProgressPercent(0, 0), 0);

  // The same recording as DVT 2.0: whole body, k = 2.
  ExtractInputs in = CsvInputs();
  in.trackingMode = 1;
  // The scale applies to both coordinates and the result is capped at 1023. Frame 3 is the point
  // (3, 6) and gives 6,12; frame 999 is (999, 1998), which would be 1998 and 3996, and gives
  // 1023,1023.
  in.xScale1023 = 2.0f;
  const std::string dvt = Path("rec.dvt");
  Seen again;
  ASSERT_TRUE(worker.Start(ExtractorWorker::Mode::Dvt, in, avi, 1000, std::fopen(dvt.c_str(), "wb"), Notify(again)));
  again.Wait();
  worker.Join();
  const std::vector<std::string> dl = Lines(ReadText(dvt));
  // This format has no header line, so frame k is line k here, unlike in the CSV file.
  ASSERT_EQ(dl.size(), 1000u);
  EXPECT_EQ(dl[3], "4,0.120000,6,12");
  EXPECT_EQ(dl[999], "1000,39.960000,1023,1023");
}

TEST_F(ExtractRun, StopHalfwayKeepsTheLinesDoneWhole) {
  const std::string avi = Path("rec.avi");
  auto layout = Layout();
  WriteRecording(avi, 1000, *layout, {}, Fill);
  const std::string csv = Path("half.csv");
  ExtractorWorker worker;
  Seen seen;
  ASSERT_TRUE(worker.Start(ExtractorWorker::Mode::Csv, CsvInputs(), avi, 1000, std::fopen(csv.c_str(), "wb"),
                           Notify(seen, [&worker](uint32_t counter) {
                             // Stop is requested from inside the run's own notification, so it
                             // cannot wait for the run there; the waiting is left to Join on the
                             // test's side.
                             if (counter == 500) worker.Stop();
                           })));
  seen.Wait();
  worker.Join();
  EXPECT_EQ(worker.GetOutcome(), ExtractorWorker::Outcome::Stopped);
  const std::string text = ReadText(csv);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = Lines(text);
  // After Join the counter is the number of frames written; the header adds one line.
  EXPECT_EQ(lines.size(), size_t(worker.Counter()) + 1);
  // The request is made at 500, but the run may finish some more frames before it sees it, so the
  // test checks a range and not an exact count.
  EXPECT_GE(worker.Counter(), 500u);
  EXPECT_LT(worker.Counter(), 1000u);
  for (size_t k = 1; k < lines.size(); ++k) ASSERT_EQ(lines[k], ExpectedCsvLine(int(k - 1))) << k;
}

TEST_F(ExtractRun, FailuresEndTheRunAndSayWhy) {
  const std::string avi = Path("rec.avi");
  auto layout = Layout();
  WriteRecording(avi, 300, *layout, {}, Fill);
  ExtractorWorker worker;
  // One worker serves all the runs in turn, so each outcome must replace the one before. Seen is
  // local to the lambda, which is why Join has to come before the return. The test hands the open
  // file over and does not close it: the texts read back below rely on the run having flushed it.
  auto run = [&](std::FILE* out, const std::string& video, uint32_t total, ExtractInputs in = CsvInputs()) {
    Seen seen;
    EXPECT_TRUE(worker.Start(ExtractorWorker::Mode::Csv, std::move(in), video, total, out, Notify(seen)));
    seen.Wait();
    worker.Join();
    return worker.GetOutcome();
  };
  // A device that takes nothing: the run is a failure, not a success.
  EXPECT_EQ(run(std::fopen("/dev/full", "wb"), avi, 300), ExtractorWorker::Outcome::WriteFailed);

  // A header the buffer still holds fails only when the file is flushed.
  EXPECT_EQ(run(std::fopen("/dev/full", "wb"), avi, 0), ExtractorWorker::Outcome::WriteFailed);

  // No frames: the header alone.
  const std::string empty = Path("empty.csv");
  EXPECT_EQ(run(std::fopen(empty.c_str(), "wb"), avi, 0), ExtractorWorker::Outcome::Finished);
  EXPECT_EQ(ReadText(empty), "#,Timestamp,Frame_Number,X_pix,Y_pix,EV1.1,EV1.1_Track_Length_pix\n");

  // More frames asked for than the file holds: the lines of those it has stay.
  const std::string past = Path("past.csv");
  // The recording has frames 0 to 299, so index 300 is the first that cannot be read. FailedFrame
  // is zero-based, and the file keeps the header and 300 lines.
  EXPECT_EQ(run(std::fopen(past.c_str(), "wb"), avi, 310), ExtractorWorker::Outcome::FrameUnreadable);
  EXPECT_EQ(worker.FailedFrame(), 300u);
  EXPECT_EQ(Lines(ReadText(past)).size(), 301u);

  // A file that is not a recording.
  const std::string junk = Path("junk.avi");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // worker opens the file.
  std::ofstream(junk) << "not a video";
  const std::string j = Path("junk.csv");
  EXPECT_EQ(run(std::fopen(j.c_str(), "wb"), junk, 10), ExtractorWorker::Outcome::OpenFailed);

  // A recording cut in half: a message, never a crash, and only whole lines.
  const std::string cut = Path("cut.avi");
  // Overwriting lets the test run again in a scratch folder that still holds an earlier copy.
  std::filesystem::copy_file(avi, cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, std::filesystem::file_size(avi) / 2);
  const std::string c = Path("cut.csv");
  const ExtractorWorker::Outcome o = run(std::fopen(c.c_str(), "wb"), cut, 300);
  // Where the cut falls in the file decides whether it still opens, so either failure is accepted.
  EXPECT_TRUE(o == ExtractorWorker::Outcome::OpenFailed || o == ExtractorWorker::Outcome::FrameUnreadable);
  const std::vector<std::string> cl = Lines(ReadText(c));
  // Starting at 1 passes over the header, and if nothing was written the loop does not run at all.
  for (size_t k = 1; k < cl.size(); ++k) ASSERT_EQ(cl[k], ExpectedCsvLine(int(k - 1))) << k;
}

TEST_F(ExtractRun, RecordingsWithoutRecordsGiveTheirTimes) {
  const std::string avi = Path("mjpeg.avi");
  WriteMjpegRecording(avi, 5);
  ExtractInputs in;
  in.rows = {Row(kExtractTimestamp)};
  const std::string csv = Path("m.csv"), dvt = Path("m.dvt");
  ExtractorWorker worker;
  // Both formats run on the same worker from the same inputs; the difference in the results is the
  // header line, which the DVT file lacks.
  for (auto [mode, path] : {std::pair{ExtractorWorker::Mode::Csv, csv}, std::pair{ExtractorWorker::Mode::Dvt, dvt}}) {
    Seen seen;
    ASSERT_TRUE(worker.Start(mode, in, avi, 5, std::fopen(path.c_str(), "wb"), Notify(seen)));
    seen.Wait();
    worker.Join();
    EXPECT_EQ(worker.GetOutcome(), ExtractorWorker::Outcome::Finished);
  }
  // The first time is 0.5 s and the step is 0.04 s, so the fifth frame is at 0.5 + 4 * 0.04 =
  // 0.66.
  EXPECT_EQ(ReadText(csv), "Timestamp\n0.500000\n0.540000\n0.580000\n0.620000\n0.660000\n");
  EXPECT_EQ(ReadText(dvt), "0.500000\n0.540000\n0.580000\n0.620000\n0.660000\n");
  // Without Timestamp as the first row, only the header.
  in.rows.clear();
  Seen seen;
  // Opening with "wb" empties the file of the first run, so the text checked below comes from this
  // run alone.
  ASSERT_TRUE(worker.Start(ExtractorWorker::Mode::Csv, in, avi, 5, std::fopen(csv.c_str(), "wb"), Notify(seen)));
  seen.Wait();
  worker.Join();
  EXPECT_EQ(ReadText(csv), "Timestamp\n");
}

TEST_F(ExtractRun, OneRunAtATimeAndDestructionJoins) {
  const std::string avi = Path("rec.avi");
  auto layout = Layout();
  WriteRecording(avi, 400, *layout, {}, Fill);
  // Atomic because the run's notification raises it while the test owns it, and declared outside
  // the inner scope so that it outlives the worker, whose destructor may still bring the end
  // notification.
  std::atomic<int> ends{0};
  {
    ExtractorWorker worker;
    std::mutex m;
    std::condition_variable cv;
    bool first = false;
    ASSERT_TRUE(worker.Start(ExtractorWorker::Mode::Csv, CsvInputs(), avi, 400,
                             std::fopen(Path("a.csv").c_str(), "wb"), [&](int what, uint32_t) {
                               if (what == 1) {
                                 std::lock_guard<std::mutex> l(m);
                                 first = true;
                                 cv.notify_all();
                               }
                               if (what == 2) ends++;
                             }));
    {
      std::unique_lock<std::mutex> l(m);
      cv.wait(l, [&] { return first || !worker.IsRunning(); });
    }
    // A second run while one goes is refused, and its file is closed.
    if (worker.IsRunning()) {
      EXPECT_FALSE(worker.Start(ExtractorWorker::Mode::Csv, CsvInputs(), avi, 400,
                                std::fopen(Path("b.csv").c_str(), "wb"), {}));
    }
  }  // the destructor stops and joins the run
  // The first run reports its end once, whether it finished by itself or was stopped by the
  // destructor. The refused start was given an empty notification and adds nothing.
  EXPECT_EQ(ends.load(), 1);
}
