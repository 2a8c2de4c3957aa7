// Shared set-ups of the 3-D recording tests: LED cameras delivering frames
// in a frame with card mode 0, and recordings by our MPEG-4 writer that
// carry a given settings stream.
#pragma once

#include <QFile>

#include "DvrRig.h"
#include "avi/AviTestFrames.h"

namespace dvrtest {

// `cameras` simulated LED cameras, every one delivering frames; every
// recording file name accepted as proposed.
inline CMainFrame& StartLedCameras(LiveRig& live, int cameras) {
  PrepareEngines();
  Devices d{cameras, true, true};
  d.scene = "leds";
  InstallDevices(d, live.rig.folder);
  CMainFrame& f = live.rig.StartInstalled();
  f.GetDvrState().fileDialog = [](const QString&, const QString& proposed, bool, QString& typed) {
    typed = proposed;
    return true;
  };
  EXPECT_TRUE(f.Create());
  g_pMainFrame = &f;  // as the application makes it the program's frame
  f.OnActivate();
  EXPECT_TRUE(PumpUntil([cameras] {
    for (int i = 0; i < cameras; ++i)
      if (mftest::FramesOf(Engine(i)) <= 5) return false;
    return true;
  }));
  return f;
}

// A three-frame 96 x 64 MPEG-4 recording carrying `stream` as its settings.
inline void WriteStreamRecording(const QString& path, const std::vector<uint8_t>& stream) {
  avitest::TimedMpeg4 spec;
  spec.bitRate = 4000000;
  spec.settings = stream;
  ASSERT_TRUE(avitest::WriteTimedMpeg4(QFile::encodeName(path).toStdString(), spec));
}

// The settings writers bound to the frame's sources (a save does it).
inline void BindFrameSettings(CMainFrame& f, const QString& folder) {
  f.WriteBinarySettingsFile(folder + QStringLiteral("/bind.tvst"));
}

}  // namespace dvrtest
