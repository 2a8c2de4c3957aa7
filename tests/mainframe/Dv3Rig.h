// Shared set-ups of the 3-D recording tests: LED cameras delivering frames
// in a frame with card mode 0, and recordings by our MPEG-4 writer that
// carry a given settings stream.
#pragma once

#include <QFile>

#include "DvrRig.h"
#include "avi/AviTestFrames.h"
#include "avi/Mpeg4AviWriter.h"
#include "settings/AviFrameData.h"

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
  f.OnActivate();
  EXPECT_TRUE(PumpUntil([cameras] {
    for (int i = 0; i < cameras; ++i)
      if (!Engine(i) || Engine(i)->GetFrameCounter() <= 5) return false;
    return true;
  }));
  return f;
}

// A three-frame 96 x 64 MPEG-4 recording carrying `stream` as its settings.
inline void WriteStreamRecording(const QString& path, const std::vector<uint8_t>& stream) {
  AviFrameData layout;
  layout.Reset();
  layout.AddTime();
  layout.AddFrameNumber();
  layout.MakeBuffers4DynValues();
  const std::vector<uint8_t> header = layout.MakeHeader();
  Mpeg4AviWriter w;
  Mpeg4Settings s;
  s.frameRate = 25.0f;
  s.width = 96;
  s.height = 64;
  s.bitRate = 4000000;
  ASSERT_EQ(w.Open(QFile::encodeName(path).toStdString(), s, stream.data(), uint32_t(stream.size()), header.data(),
                   uint32_t(header.size()), uint32_t(layout.GetBufferSize())),
            0);
  std::vector<uint8_t> record(size_t(layout.GetBufferSize()));
  for (int k = 0; k < 3; ++k) {
    layout.SetTime(k * 0.04);
    layout.SetFrameNumber(k + 1);
    layout.CopyBufferTo(record.data());
    ASSERT_TRUE(w.WriteFrame(avitest::RgbTo422(avitest::MakeRgbScene(96, 64, k), 96, 64, false, avitest::kUyvy).data(),
                             record.data()));
  }
  ASSERT_TRUE(w.Close());
}

// The settings writers bound to the frame's sources (a save does it).
inline void BindFrameSettings(CMainFrame& f, const QString& folder) {
  f.WriteBinarySettingsFile(folder + QStringLiteral("/bind.tvst"));
}

}  // namespace dvrtest
