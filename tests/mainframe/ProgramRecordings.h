// MPEG-4 recordings as the program writes them, made by code for the
// tests that open them as file sources.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "MainFrameRig.h"
#include "../avi/AviTestFrames.h"
#include "avi/Mpeg4AviWriter.h"
#include "experiments/ZQM_ExperimentList.h"
#include "settings/AviFrameData.h"

namespace programrec {

constexpr int kW = 640, kH = 480, kFrames = 20;

// An MPEG-4 recording of camera `source` at 30 fps, as the program writes
// it: its settings stream names the source that recorded it.
inline QString WriteRecording(const QString& folder, const char* name, int source) {
  const std::string path = (folder + QLatin1Char('/') + QLatin1String(name)).toStdString();
  platform::ByteWriter settings;
  mftest::WriteRecordingViewBlock(settings, source);
  std::vector<uint8_t> header;
  for (int32_t v : {int32_t(kFrameDataTime), int32_t(1), int32_t(kFrameDataFrameNumber), int32_t(1)})
    for (int b = 0; b < 4; ++b) header.push_back(uint8_t(uint32_t(v) >> (8 * b)));
  constexpr uint32_t kBlock = 16 + 8;
  Mpeg4AviWriter writer;
  Mpeg4Settings s;
  s.frameRate = 30.0f;
  s.width = kW;
  s.height = kH;
  EXPECT_EQ(writer.Open(path, s, settings.Buffer().data(), uint32_t(settings.Size()), header.data(),
                        uint32_t(header.size()), kBlock),
            0);
  std::vector<uint8_t> record(kBlock, 0);
  for (int f = 0; f < kFrames; ++f) {
    const std::vector<uint8_t> frame =
        avitest::RgbTo422(avitest::MakeRgbScene(kW, kH, f), kW, kH, false, avitest::kUyvy);
    EXPECT_TRUE(writer.WriteFrame(frame.data(), record.data()));
  }
  EXPECT_TRUE(writer.Close());
  return QString::fromStdString(path);
}

// The current experiment `name` with one session recorded by each of the
// given cameras, its Master overlay current.
inline void AddExperimentWithSessionsOf(const QString& folder, const char* name, std::initializer_list<int> cameras) {
  mftest::AddCurrentExperiment(folder, name);
  ZQM_ExperimentList& list = MainExperimentList();
  for (int source : cameras) {
    auto s = std::make_unique<ZQM_Trial>();
    s->number = int32_t(list.GetCurrentExperiment()->sessions.size());
    s->sourceIndex = uint16_t(source);
    list.GetCurrentExperiment()->sessions.push_back(std::move(s));
  }
  list.CountSessionsPerSource();
}

// A frame in File mode over no device, shown and activated, with every file
// slot switched off.
inline void StartFileModeWithNoSlotOn(CMainFrame& f) {
  ASSERT_TRUE(f.Create());
  g_pMainFrame = &f;
  f.resize(1400, 900);
  f.show();
  f.OnActivate();
  mftest::Pump();
  ASSERT_EQ(g_SourceMode.load(), int(ZQM_VIDEO_SRC_FILES));
  for (int i = 0; i < kMaxSourceSlots; ++i)
    if (g_FileSwitches[i].load()) f.ToggleVideoFile(i);
}

}  // namespace programrec
