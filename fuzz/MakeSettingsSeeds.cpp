// Writes the seeds of the section codec fuzz targets with the program's own
// writers: a binary settings file of two sources, each source's block
// stream, the streams a recording stores in a standalone and in a linked
// setup, one with the older layouts, and the settings of two sources whose
// tracking datagram is longer than its header's 8-bit word count can say.
//   fuzz_make_settings_seeds <binary folder> <block folder>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "FuzzSectionEngines.h"
#include "platform/ByteCodec.h"
#include "settings/SettingsBlockSet.h"

namespace {

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <binary folder> <block folder>\n", argv[0]);
    return 2;
  }
  FuzzSectionEngines e;
  SettingsPersistence& s = e.settings;
  e.SetOffDefaults();
  if (s.binarySaver.Save(std::string(argv[1]) + "/two-sources.tvst") != SettingsError::Ok) return 1;
  for (int source = 0; source < 2; ++source) {
    bool ok = false;
    const std::vector<uint8_t> stream = s.blockSaver.WriteRecordingStream(source, &ok);
    if (!ok || !WriteBytes(std::string(argv[2]) + "/source" + std::to_string(source) + ".blocks", stream)) return 1;
  }
  // A stream with the layouts older versions wrote (body tracker, events,
  // zones, connections), which no save writes any more.
  bool ok = false;
  platform::ByteWriter older;
  const std::vector<uint8_t> current = s.blockSaver.WriteRecordingStream(0, &ok);
  older.PutBytes(current.data(), current.size());
  for (SettingsSectionId id : {1014, 1045, 1031, 1054, 1078, 1076, 1049, 1052, 1061})
    if (auto block = SettingsBlock::Make(id, 2)) block->Write(older);
  if (!ok || !WriteBytes(std::string(argv[2]) + "/older-layouts.blocks", older.Take())) return 1;
  // What a recording carries: standalone (its own event lists), and linked
  // with the card's sync outputs (the sync, sender and common event sections,
  // the program-wide combinations).
  for (const auto& [name, standalone, cardMode] :
       {std::tuple{"/recording-standalone.blocks", true, 0}, std::tuple{"/recording-linked-card-mode-2.blocks", false, 2}}) {
    const std::vector<uint8_t> stream =
        s.blockSaver.WriteRecordingStream(0, &ok, RecordingStreamSetup::ForRecording(standalone, cardMode));
    if (!ok || !WriteBytes(std::string(argv[2]) + name, stream)) return 1;
  }
  // 126 events per source: 4 + 2 * (8 + 504) = 1,028 bytes, 257 words.
  FuzzSectionEngines wide;
  wide.SetBodyTrackingAndEvents(126);
  SettingsPersistence& w = wide.settings;
  if (w.binarySaver.Save(std::string(argv[1]) + "/udp-over-255-words.tvst") != SettingsError::Ok) return 1;
  const std::vector<uint8_t> stream =
      w.blockSaver.WriteRecordingStream(0, &ok, RecordingStreamSetup::ForRecording(false, 2));
  if (!ok || !WriteBytes(std::string(argv[2]) + "/udp-over-255-words.blocks", stream)) return 1;
  return 0;
}
