// Recordings' parts for the Extractor tests, made by the program's own code:
// block sets from real engines through the block saver, per-frame records
// through AviFrameData's layout, and the block layouts no save writes by
// SettingsBlock::Make.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../sections/SectionsFixture.h"
#include "avi/MjpegAviWriter.h"
#include "avi/Mpeg4AviWriter.h"
#include "analysis/ExtractorFormats.h"
#include "events/ZQM_TrackEvent.h"
#include "settings/AviFrameData.h"
#include "settings/SettingsBlockSet.h"

namespace extracttest {

// A record of n points, the motion word when `motion`, and the event
// entries in the order given.
inline std::unique_ptr<AviFrameData> MakeRecord(int points, bool motion, const std::vector<int32_t>& entries) {
  auto r = std::make_unique<AviFrameData>();
  r->AddTime();
  r->AddFrameNumber();
  if (points > 0) r->Add2DPoints(points);
  if (motion) r->AddWord();
  for (int32_t id : entries) r->AddEvent2header(id);
  r->MakeBuffers4DynValues();
  return r;
}

// The stored copy of a record, decoded as a reader does.
inline std::unique_ptr<AviFrameData> Reload(AviFrameData& built) {
  const std::vector<uint8_t> header = built.MakeHeader();
  auto r = std::make_unique<AviFrameData>();
  EXPECT_TRUE(r->DecodeDynHeader(header.data(), header.size()));
  r->MakeBuffers4DynValues();
  std::vector<uint8_t> block(size_t(built.GetBufferSize()));
  built.CopyBufferTo(block.data());
  EXPECT_TRUE(r->LoadBuffer(block.data(), block.size()));
  return r;
}

class ExtractFixture : public sectiontest::SectionsFixture {
 protected:
  // Source 0's events of these targets.
  void AddEvents(const std::vector<int>& targets) {
    SourceEngine& e = E(0);
    for (int t : targets) {
      e.AddTrackEvent();
      e.GetTrackEvent(e.GetTrackEventCount() - 1)->target = t;
    }
  }
  // Source 0's recording stream, read back as a recording's block set.
  std::unique_ptr<SettingsBlockSet> Blocks() {
    bool ok = false;
    const std::vector<uint8_t> stream = settings->blockSaver.WriteRecordingStream(0, &ok);
    EXPECT_TRUE(ok);
    auto set = std::make_unique<SettingsBlockSet>();
    EXPECT_EQ(set->ReadAll(stream).error, SettingsError::Ok);
    return set;
  }
};

constexpr int kRecW = 32, kRecH = 32;

// An MPEG-4 recording of `frames` grey frames whose records follow
// `layout`; frame k's record is set by fill(layout, k). The block stream
// and the layout's header travel with it.
template <typename Fill>
void WriteRecording(const std::string& path, int frames, AviFrameData& layout, const std::vector<uint8_t>& blocks,
                    Fill fill) {
  const std::vector<uint8_t> header = layout.MakeHeader();
  Mpeg4AviWriter w;
  Mpeg4Settings s;
  s.width = kRecW;
  s.height = kRecH;
  ASSERT_EQ(w.Open(path, s, blocks.empty() ? nullptr : blocks.data(), uint32_t(blocks.size()), header.data(),
                   uint32_t(header.size()), uint32_t(layout.GetBufferSize())),
            0);
  const std::vector<uint8_t> picture(size_t(kRecW * kRecH * 2), 128);
  std::vector<uint8_t> record(size_t(layout.GetBufferSize()));
  for (int k = 0; k < frames; ++k) {
    fill(layout, k);
    layout.CopyBufferTo(record.data());
    ASSERT_TRUE(w.WriteFrame(picture.data(), record.data()));
  }
  ASSERT_TRUE(w.Close());
}

// An MJPEG recording (no per-frame records): frame k at time 0.5 + k / 25.
inline void WriteMjpegRecording(const std::string& path, int frames) {
  MjpegAviWriter w;
  MjpegSettings s;
  s.width = kRecW;
  s.height = kRecH;
  ASSERT_EQ(w.Open(path, s), 0);
  const std::vector<uint8_t> picture(size_t(kRecW * kRecH * 2), 128);
  for (int k = 0; k < frames; ++k) ASSERT_TRUE(w.WriteFrame(picture.data(), 0.5 + k / 25.0));
  ASSERT_TRUE(w.Close());
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

inline ExtractItem Row(uint8_t kind, uint16_t index = 0, uint16_t ordinal = 0) {
  return ExtractItem{kind, index, ordinal, false, {}};
}

}  // namespace extracttest
