// A recording whose frame data header holds wrong event ids, opened as a
// file source of the frame: the header is read under the source's engine
// lock, so no box may come up for each id; the user gets one coded error.
#include <gtest/gtest.h>

#include "MainFrameRig.h"
#include "../avi/AviTestFrames.h"
#include "avi/Mpeg4AviWriter.h"
#include "engine/SourceEngine.h"
#include "settings/AviFrameData.h"
#include "settings/SettingsBlockSet.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

using namespace mftest;

namespace craftedrecording {

constexpr int kW = 640, kH = 480, kFrames = 6, kWrongIds = 40;

void PutPair(std::vector<uint8_t>& h, int32_t id, int32_t n) {
  for (int32_t v : {id, n})
    for (int b = 0; b < 4; ++b) h.push_back(uint8_t(uint32_t(v) >> (8 * b)));
}

// Time, frame number, a zone event, `kWrongIds` pairs of id 9999, a speed
// event: the block the two events and the fixed part take.
std::string WriteCraftedRecording(const QString& folder) {
  const std::string path = (folder + QStringLiteral("/crafted.avi")).toStdString();
  std::vector<uint8_t> header;
  PutPair(header, kFrameDataTime, 1);
  PutPair(header, kFrameDataFrameNumber, 1);
  PutPair(header, kFrameDataZoneEvent, 1);
  for (int i = 0; i < kWrongIds; ++i) PutPair(header, 9999, 1);
  PutPair(header, kFrameDataSpeedEvent, 1);
  constexpr uint32_t kBlock = 16 + 8 + 12 + 16;
  platform::ByteWriter settings;
  WriteRecordingViewBlock(settings, 0);
  Mpeg4AviWriter writer;
  Mpeg4Settings s;
  s.frameRate = 25.0f;
  s.width = kW;
  s.height = kH;
  EXPECT_EQ(writer.Open(path, s, settings.Buffer().data(), uint32_t(settings.Size()), header.data(),
                        uint32_t(header.size()), kBlock),
            0);
  std::vector<uint8_t> record(kBlock, 0);
  const std::vector<uint8_t> frame = avitest::RgbTo422(avitest::MakeRgbScene(kW, kH, 0), kW, kH, false, avitest::kUyvy);
  for (int f = 0; f < kFrames; ++f) EXPECT_TRUE(writer.WriteFrame(frame.data(), record.data()));
  EXPECT_TRUE(writer.Close());
  return path;
}

TEST(CraftedRecording, WrongEventIdsInTheFrameDataHeaderGiveOneCodedErrorAndNoBox) {
  InstallSourceEngineFactory();
  Rig rig(QStringLiteral("crafted-recording"));
  CMainFrame& f = rig.Start({0, false, false});
  ASSERT_TRUE(f.Create());
  g_pMainFrame = &f;
  f.show();
  f.OnActivate();
  Pump();
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (g_FileSwitches[i].load()) f.ToggleVideoFile(i);
  rig.boxes.Clear();
  const QString path = QString::fromStdString(WriteCraftedRecording(rig.folder));
  SourceEngine* e = EngineOf(0);
  ASSERT_NE(e, nullptr);
  {
    std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
    e->SetVideoFilePath(path, int32_t(path.size()));
  }
  // Switching the slot on opens the file; the source pane then reports it.
  f.ToggleVideoFile(0);
  f.OnSourceFileOpened(0);
  Pump();
  ASSERT_TRUE(e->IsVideoFileLoaded());
  EXPECT_EQ(rig.boxes.Count(), 0) << rig.boxes.Texts().join(QLatin1Char('|')).toStdString();
  QStringList wrong;
  for (const QString& m : rig.log.Messages(QStringLiteral("C2DS")))
    if (m.startsWith(QStringLiteral("Wrong Event Id"))) wrong << m;
  // Once for each time the header is read (the slot switched on, the file
  // reported opened), never once per id.
  ASSERT_FALSE(wrong.isEmpty());
  EXPECT_LE(wrong.size(), 2);
  EXPECT_EQ(wrong.front(),
            QStringLiteral("Wrong Event Id in the frame data header of source 1: Id = 9999 (%1 such entries, not read)")
                .arg(kWrongIds));
  g_pMainFrame = nullptr;
  rig.CloseFrame();
}

}  // namespace craftedrecording
