// A recording opened in a file source brings the settings it was made with
// (its 3-D calibration among them) through the frame's own file opening; a
// recording of another source is refused and closed again.
#include <gtest/gtest.h>

#include "Dv3Rig.h"
#include "sections/SettingsPersistence.h"

using namespace dvrtest;

namespace {

TEST(CalibFromRecording, OpeningARecordingAppliesItsSettingsOrRefusesAnotherSources) {
  Rig rig(QStringLiteral("calib-from-recording"));
  CMainFrame& f = StartFileModeFrame(rig);
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (g_FileSwitches[i].load()) f.ToggleVideoFile(i);
  BindFrameSettings(f, rig.folder);
  struct Row {
    const char* name;
    int recordedBy;
    bool kept;
    QString box;
  };
  const Row rows[] = {
      {"its own source", 0, true, QString()},
      {"another source's recording", 1, false,
       QStringLiteral("This file has been recorded from the camera having different number than this source and "
                      "cannot be opened here. \n Please load this AVI file to source with mathcing number to restore "
                      "3D calibration.")},
  };
  int k = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const QString path = rig.folder + QStringLiteral("/rec%1.avi").arg(k++);
    WriteStreamRecording(path, f.GetSettings().blockSaver.WriteRecordingStream(r.recordedBy));
    if (HasFatalFailure()) return;
    SourceEngine* e = Engine(0);
    ASSERT_NE(e, nullptr);
    {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->SetVideoFilePath(path, int32_t(path.size()));
    }
    rig.boxes.Clear();
    f.ToggleVideoFile(0);
    Pump();
    EXPECT_EQ(e->IsVideoFileLoaded(), r.kept);
    EXPECT_EQ(rig.boxes.Texts(), r.box.isEmpty() ? QStringList() : QStringList{r.box});
    if (g_FileSwitches[0].load()) f.ToggleVideoFile(0);
    Pump();
  }
}

}  // namespace
