// The byte layouts of an experiment folder's own files: the experiment file
// (.tvxf: header, descriptors, session-variable definitions, session
// records), the session index (.tvif) and the overlay catalogue (.tvov).
// Parsers work on whole files in memory and trust nothing: every count is
// checked against the bytes left and every record against the file's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "experiments/ZQM_Experiment.h"

enum class ExperimentFileStatus {
  Ok = 0,
  HeaderCut,      // the file ends inside the 30-byte header
  DescriptorCut,  // a descriptor is cut short or D is more than the bytes hold
  DefinitionCut,  // a session-variable definition is cut short or V is too large
  IndexCut,       // the index ends inside its count or its entries
  CatalogueCut,   // the catalogue ends inside its count or an entry
  RecordCut,      // the file ends before or inside a session record the index lists
};
const char* ExperimentFileStatusText(ExperimentFileStatus s);

constexpr size_t kExperimentHeaderSize = 30;
constexpr size_t kNameFieldSize = 40;
constexpr size_t kTextValueSize = 30;
constexpr size_t kCommentValueSize = 200;
constexpr size_t kIndexEntrySize = 12;
constexpr size_t kOverlayEntrySize = 244;
// Larger experiment files are refused (a session record is at most a few
// kilobytes; this holds tens of thousands of them).
constexpr int64_t kMaxExperimentFileSize = 256ll << 20;

struct SessionIndexEntry {
  int32_t number = 0;
  int64_t position = 0;
};

// Header, descriptors and definitions into `e` (which should be fresh).
ExperimentFileStatus ParseExperimentHead(const std::vector<uint8_t>& bytes, ZQM_Experiment& e);
// The header, descriptors and definitions as written for `e`.
std::vector<uint8_t> EncodeExperimentHead(const ZQM_Experiment& e);

ExperimentFileStatus ParseSessionIndex(const std::vector<uint8_t>& bytes, std::vector<SessionIndexEntry>& entries);
std::vector<uint8_t> EncodeSessionIndex(const std::vector<SessionIndexEntry>& entries);

// The session at the entry's position: null when the record carries another
// number or a marker other than 1 (then `cut` is false: such an entry stands
// for no session), or when the file ends before or inside it (`cut` true:
// the file was cut short, or the entry points past it).
std::unique_ptr<ZQM_Trial> ParseSessionRecord(const std::vector<uint8_t>& bytes, const ZQM_Experiment& e,
                                              const SessionIndexEntry& entry, bool* cut = nullptr);
// The session's record in the layout of e's version. Values are written by
// walking e's definition types, as the reader takes them; a value missing or
// of another kind is written as zeros of the definition's width.
std::vector<uint8_t> EncodeSessionRecord(const ZQM_Experiment& e, const ZQM_Trial& s);
// How many file names a record of e's version carries (0, 1 or 2), and where
// its first value starts (102, 142 or 182 bytes into the record).
int SessionRecordFileNameCount(const ZQM_Experiment& e);
size_t SessionRecordValueOffset(const ZQM_Experiment& e);

ExperimentFileStatus ParseOverlayCatalogue(const std::vector<uint8_t>& bytes,
                                           std::vector<std::unique_ptr<ZQM_Overlay>>& overlays);
std::vector<uint8_t> EncodeOverlayCatalogue(const std::vector<std::unique_ptr<ZQM_Overlay>>& overlays);
