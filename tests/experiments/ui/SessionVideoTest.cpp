// Opening a session's video onto its source over AVI files our writers make:
// every refusal leaves no file open, a fitting file opens once.
#include <algorithm>
#include <gtest/gtest.h>

#include "avi/AviTestFrames.h"
#include "avi/MjpegAviWriter.h"
#include "experiments/ui/ExperBrowserFixtures.h"

using bx::Scratch;
using platform::MessageBoxScript;

namespace {

// Writes three frames with times starting at 0.5 s and stepping by 1 / rate, so at 30 frames per
// second they fall at about 0.5, 0.533 and 0.567. A failed ASSERT leaves only this helper; the
// calling test goes on with its next statement.
void WriteMjpeg(const std::string& path, int w, int h, float rate) {
  MjpegAviWriter writer;
  MjpegSettings s;
  s.frameRate = rate;
  s.width = w;
  s.height = h;
  s.quality = 90;
  ASSERT_EQ(writer.Open(path, s), 0);
  for (int k = 0; k < 3; ++k)
    ASSERT_TRUE(writer.WriteFrame(avitest::RgbTo422(avitest::MakeRgbScene(w, h, k), w, h, true, avitest::kYuyv).data(),
                                  0.5 + k / double(rate)));
  ASSERT_TRUE(writer.Close());
}

// The frame rate is fixed at 30, the same as that of ok.avi. Called with the same size, it gives a
// file that differs from it in compression.
void WriteMpeg4(const std::string& path, int w, int h) {
  avitest::TimedMpeg4 spec;
  spec.width = w;
  spec.height = h;
  spec.fps = 30.0f;
  ASSERT_TRUE(avitest::WriteTimedMpeg4(path, spec));
}

// Records what the view asks of its host, so a test can tell a refusal before opening from one
// after it.
struct VideoCalls {
  int timerStops = 0, prepared = 0;
  std::vector<QString> paneFile;
};

}  // namespace

TEST(SessionVideo, RefusalsLeaveNoFileAndAFittingFileOpensOnce) {
  Scratch s;
  fx::Experiment spec;
  spec.build = 3;
  // The position in this table is the session index used below. The source counts from 0, while
  // messages count from 1: source 2 is reported as "Video source 3".
  const struct {
    const char* video;
    uint16_t source;
  } sessions[] = {{"", 1},          {"missing.avi", 1}, {"ok.avi", 2},    {"garbage.avi", 1},
                  {"mpeg4.avi", 1}, {"slow.avi", 1},    {"small.avi", 1}, {"ok.avi", 1},
                  {"rgb32.avi", 1}};
  for (size_t i = 0; i < std::size(sessions); ++i) {
    fx::Session x;
    x.number = int32_t(i);
    x.source = sessions[i].source;
    x.video = sessions[i].video;
    x.track = "t.dvt";
    spec.sessions.push_back(x);
  }
  bx::WriteVersioned(s.root, "A", spec, {0});
  const std::string f = s.root + "A/";
  // This is the fitting file. The slow, small and MPEG4 files each depart from it in one property,
  // so each meets its own refusal.
  WriteMjpeg(f + "ok.avi", 64, 48, 30);
  WriteMjpeg(f + "other.avi", 64, 48, 30);
  WriteMjpeg(f + "slow.avi", 64, 48, 25);
  WriteMjpeg(f + "small.avi", 32, 24, 30);
  WriteMpeg4(f + "mpeg4.avi", 64, 48);
  fx::WriteFile(f + "garbage.avi", fx::Bytes(4096, 0x5a));
  {
    // Our MJPEG file with its pixel format code patched to 32 bits.
    fx::Bytes b = fx::ReadFile(f + "ok.avi");
    const std::string tag = "strf";
    auto at = std::search(b.begin(), b.end(), tag.begin(), tag.end());
    ASSERT_NE(at, b.end());
    // Skips the chunk's 4-byte tag and 4-byte size, then 14 bytes into the bitmap header to its
    // bit count. The check for 24 confirms the offset before the byte is changed; the file's
    // length stays the same, so no other chunk moves.
    const size_t bitCount = size_t(at - b.begin()) + 8 + 14;
    ASSERT_EQ(b[bitCount], 24);
    b[bitCount] = 32;
    fx::WriteFile(f + "rgb32.avi", b);
  }
  s.Read();
  s.sources.SetCount(3);
  // Adds the engine with index 2. It exists but its source is off, which is what session 2 needs
  // to be refused as not active.
  for (int i = 2; i < 3; ++i) {
    s.sources.engines.push_back(std::make_unique<SourceEngine>());
    s.sources.engines.back()->Init(i, 1, 64, 48);
  }
  VideoCalls calls;
  TrialsViewHost h;
  h.filesAsSources = [] { return true; };
  h.engineAt = [&s](int v) { return s.sources.GetEngine(v); };
  h.fileSourceOn = [](int v) { return v < 2; };  // sources 1 and 2 are on
  h.stopPlaybackTimer = [&calls] { ++calls.timerStops; };
  h.prepareOpenedFile = [&calls](int) { ++calls.prepared; };
  h.showRecordingFile = [&calls](int, const QString& p) { calls.paneFile.push_back(p); };
  SetTrialsViewHost(h);
  CTrialsView view(nullptr, &s.list);
  view.show();
  view.OnInitialUpdate();
  s.Select("A");
  // Source 1 plays another file of the same kind.
  SourceEngine& first = *s.sources.GetEngine(0);
  // The second argument is the length of the path: the folder's length plus the 9 characters of
  // "other.avi".
  first.SetVideoFilePath(QString::fromStdString(f + "other.avi"), int32_t(f.size() + 9));
  // This file has to be open before the refusals below, because compression, frame rate and
  // resolution are compared with it.
  ASSERT_EQ(first.OpenVideoFile(), 0);
  // Engine 1 belongs to the source that all sessions but number 2 name, so refused files must
  // leave it empty.
  SourceEngine& target = *s.sources.GetEngine(1);
  // `opened`: the file was opened before it was refused; the source is then
  // prepared for what it holds (nothing) as after a success.
  const struct {
    int session;
    QString message;
    bool opened;
  } refusals[] = {
      {0, QStringLiteral("No video file has been created for selected session."), false},
      {1, QStringLiteral("File %1missing.avi not found.").arg(QString::fromStdString(f)), false},
      {2, QStringLiteral("Video source 3 is not active. Please activate it first."), false},
      {3, QStringLiteral("C976 Kestrova only supports MJPEG or Zorvan MPEG4 AVI files. Try another file."), true},
      {4, QStringLiteral("C955 Files opened have different compression. Record, Play, Pause and Stop will be disabled."),
       true},
      {5, QStringLiteral("C956 Files opened have different frame rate. Record, Play, Pause and Stop will be disabled."),
       true},
      {6,
       QStringLiteral("C974 Files opened have different frame resolution. Record, Play, Pause and Stop will be disabled."),
       true},
      {8, QStringLiteral("C973 Only Motion JPEG RGB files are accepted. Record, Play, Pause and Stop will be disabled."),
       true},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.session);
    s.list.SetCurrentSessionIndex(r.session);
    MessageBoxScript boxes;
    // Taken anew for each case, so the check counts only this call: one more if the file was
    // opened before its refusal, none otherwise.
    const int prepared = calls.prepared;
    view.OpenSessionVideo();
    EXPECT_EQ(boxes.Texts(), QStringList{r.message});
    EXPECT_FALSE(target.IsVideoFileLoaded());
    EXPECT_FALSE(target.HasVideoFilePath());
    EXPECT_FALSE(s.sources.GetEngine(2)->IsVideoFileLoaded());
    EXPECT_EQ(calls.prepared, prepared + (r.opened ? 1 : 0));
  }
  // Alone on its source, a file of another size than the source's frames.
  first.CloseVideoFile(true);
  {
    // The same small.avi was refused before for differing from source 1's file. With that file
    // closed, its 32 x 24 frames are held against the source's own 64 x 48, which gives another
    // message.
    s.list.SetCurrentSessionIndex(6);
    MessageBoxScript boxes;
    view.OpenSessionVideo();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(boxes.Texts()[0].startsWith(QStringLiteral("Cannot load video file for the selected session")));
    EXPECT_FALSE(target.IsVideoFileLoaded());
  }
  // The fitting file opens, and the same one again opens nothing more.
  s.list.SetCurrentSessionIndex(7);
  MessageBoxScript boxes;
  // Counters are read before the first opening, so the checks below cover both calls together.
  const int stops = calls.timerStops;
  const int prepared = calls.prepared;
  view.OpenSessionVideo();
  EXPECT_EQ(boxes.Count(), 0);
  EXPECT_TRUE(target.IsVideoFileLoaded());
  // The source remembers which session its file belongs to.
  EXPECT_EQ(target.GetSessionIndex(), 7);
  EXPECT_EQ(calls.prepared, prepared + 1);
  EXPECT_EQ(calls.paneFile.back(), QString::fromStdString(f + "ok.avi"));
  view.OpenSessionVideo();
  EXPECT_EQ(calls.prepared, prepared + 1);
  // The playback timer is stopped on both calls, even though the second finds the file already
  // open and prepares nothing.
  EXPECT_EQ(calls.timerStops, stops + 2);
  EXPECT_TRUE(target.IsVideoFileLoaded());
}
