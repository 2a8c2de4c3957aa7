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

}  // namespace programrec
