/*
 * Holds the constant tables that describe the settings sections in their text, binary and block
 * forms, and answers lookups on them. One table says which forms write or read a section, one
 * gives the layout of the tagged binary records, and two give the size and parts of the stream
 * blocks. A reader of binary records finds the layout by tag, sizes the record from it, then takes
 * the item keys out of the record. Nothing here changes after start-up, so the lookups hand out
 * pointers and references into the tables. Because the tables are built during static
 * initialisation, another file's static initialisers must not depend on them.
 */
#include "settings/SettingsCatalog.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/ByteCodec.h"

namespace {

// Short names for the three form columns of the section table. A row such as 1014 with R, N, R can
// be read from text and from blocks but is not written in any form, while 1060 with W in its last
// column goes into the block stream without being marked as read from it.
constexpr uint8_t W = kFormWrite;
constexpr uint8_t R = kFormRead;
constexpr uint8_t WR = kFormWrite | kFormRead;
// Readable with the probe bit added; only section 1088 uses it, in its text and binary columns.
constexpr uint8_t P = kFormRead | kFormProbe;
constexpr uint8_t N = kFormNone;
constexpr SettingsScope G = SettingsScope::Global;
// For global sections that still carry a source key: the binary records 10032 to 10034 of sections
// 1032 to 1034 store key a at offset 0.
constexpr SettingsScope G0 = SettingsScope::GlobalAsSource0;
constexpr SettingsScope S = SettingsScope::PerSource;
constexpr SettingsScope I = SettingsScope::PerItem;

// id, title, text head, scope, text, binary, block
const std::vector<SettingsSectionInfo> kSections = {
    {1000, "Common settings", true, G, WR, WR, WR},
    {1001, "Video compression common settings", true, G, WR, WR, WR},
    {1002, "legacy text section", false, G, R, N, N},
    {1003, "Experiment common settings", true, G, WR, WR, WR},
    {1004, "View info", true, S, WR, WR, WR},
    {1005, "block id without a record", false, S, N, N, R},
    {1006, "block id without a record", false, S, N, N, R},
    {1007, "Stingray camera", true, S, WR, WR, WR},
    {1008, "File settings", true, S, WR, WR, WR},
    {1009, "DVR settings", true, S, WR, WR, WR},
    {1010, "Calib settings", true, S, WR, WR, WR},
    {1011, "One-bar calib", true, S, WR, WR, WR},
    {1012, "Two-bar calib (horiz and vert)", true, S, WR, WR, WR},
    {1013, "empty block id", false, G, N, N, N},
    {1014, "Whole body tracker", true, S, R, N, R},
    {1015, "LED tracker - general settings", true, S, R, N, R},
    {1016, "LED tracker - single LED settings", true, S, WR, WR, WR},
    {1017, "oldest general marker settings", false, S, R, N, R},
    {1018, "Marker tracker - single marker settings", true, S, WR, WR, WR},
    {1019, "oldest tracking visualisation", false, S, R, N, R},
    {1020, "LED for averaged cent. grav.", true, S, WR, WR, WR},
    {1021, "Markers for averaged cent. grav.", true, S, WR, WR, WR},
    {1022, "Arena", true, S, WR, WR, WR},
    {1023, "earlier static zone", false, I, R, N, R},
    {1024, "earlier dynamic zone", false, I, R, N, R},
    {1025, "Circle shape", true, I, WR, WR, WR},
    {1026, "Ellipse shape", true, I, WR, WR, WR},
    {1027, "Rect shape", true, I, WR, WR, WR},
    {1028, "Freehand shape", true, I, WR, WR, WR},
    {1029, "Points in freehand shape", true, I, WR, N, WR},  // binary: inside 10028
    {1030, "Zone sequence", true, I, WR, WR, WR},
    {1031, "earliest tracking event", false, I, R, N, R},
    {1032, "MMF data for LED tracking", true, G0, WR, WR, WR},
    {1033, "MMF data for for marker tracking", true, G0, WR, WR, WR},
    {1034, "MMF data for for whole body tracking", true, G0, WR, WR, WR},
    {1035, "Event combination", true, I, WR, WR, WR},
    {1036, "background image", false, S, N, N, R},
    {1037, "Speed window size common settings", true, G, WR, WR, WR},
    {1038, "older tracking visualisation", false, S, R, N, R},
    {1039, "Frame size size common settings", true, G, WR, WR, WR},
    {1040, "Pike camera", true, S, WR, WR, WR},
    {1041, "Sync digital outputs", true, S, WR, WR, WR},
    {1042, "earlier 3-D calibration settings", false, G, R, N, R},
    {1043, "Marker tracker - single marker sensitivity settings", true, S, WR, WR, WR},
    {1044, "second earlier 3-D calibration block", false, G, N, N, R},
    {1045, "Whole body tracker", true, S, R, N, R},
    {1046, "earliest 3-D connection", false, I, R, N, R},
    {1047, "3D reconstruct settings", true, G, R, N, R},
    {1048, "Pike camera high res", true, S, WR, WR, WR},
    {1049, "earliest marker connection", false, I, R, N, R},
    {1050, "earliest LED connection", false, I, R, N, R},
    {1051, "earlier 3-D connection", false, I, R, N, R},
    {1052, "earlier marker connection", false, I, R, N, R},
    {1053, "earlier LED connection", false, I, R, N, R},
    {1054, "earlier tracking event", false, I, R, N, R},
    {1055, "Tracking visualiz", true, S, WR, WR, WR},
    {1056, "3D Camera %d calib param", true, S, N, N, WR},
    {1057, "3-D camera data block", false, S, N, N, WR},
    {1058, "3-D camera data block, second", false, S, N, N, WR},
    {1059, "camera-pair data", false, I, N, N, WR},
    {1060, "Ext Data Sender Param", true, G, WR, WR, W},
    {1061, "3D Connection %d", true, I, WR, WR, WR},
    {1062, "Mrk Connection %d.%d", true, I, WR, WR, WR},
    {1063, "LED Connection %d.%d", true, I, WR, WR, WR},
    {1064, "calibration board sides", false, G, N, N, WR},
    {1065, "Marker tracker - single marker advanced tracking settings", true, S, WR, WR, WR},  // applied from every form
    {1066, "older general marker settings", false, S, R, N, R},
    {1067, "3-D flag block", false, G, N, N, WR},
    {1068, "3-D value pair block", false, G, N, N, WR},
    {1069, "3-D index lists", false, G, N, N, WR},
    {1070, "3D calib settings", true, G, N, N, WR},
    {1071, "3D reconstruct settings", true, G, WR, WR, WR},
    {1072, "Whole body tracker", true, S, WR, WR, WR},
    {1073, "LED tracker - general settings", true, S, WR, WR, WR},
    {1074, "Marker tracker - general settings", true, S, WR, WR, WR},
    {1075, "Common settings for events", true, G, WR, WR, WR},
    {1076, "Zone %s", true, I, WR, WR, WR},
    {1077, "Zone %s", true, I, WR, WR, WR},  // text head written without the leading "//"
    {1078, "later tracking event", false, I, R, N, R},
    {1079, "PGR FireFly color camera", true, S, WR, WR, WR},
    {1080, "Rec Folder", true, G, WR, N, W},
    {1081, "PGR FireFly monochrome camera", true, S, WR, WR, WR},
    {1082, "older start and stop conditions", false, G, R, N, R},
    {1083, "Tracking event", true, I, WR, WR, WR},
    {1084, "Event combination for one camera", true, I, WR, WR, WR},
    {1085, "Start and Stop Conditions", true, G, WR, WR, WR},
    {1086, "Input Event", true, I, R, WR, WR},
    {1087, "Jitter Detection", true, S, WR, WR, WR},  // applied from every form
    {1088, "alternative whole-body tracker record", false, S, P, P, N},
    {1089, "Tracking visualiz", true, S, R, R, N},
    {1090, "zone-sequence step", false, I, N, WR, N},
    {1091, "Exper visualiz settings", true, G, WR, WR, N},  // text head number 10091
    // Written into the text form too: an experiment of that form keeps its
    // excluded sessions and analysis choices nowhere else.
    {5000, "Excluded trials", true, G, WR, N, N},
    {5001, "parameters to compute", true, G, WR, N, N},
};

using K = ChunkKeySource;
using RW = ChunkRewriteKeys;

// tag, base, perCount, countOffset, keys, rewrite keys, read by the loader
const std::vector<BinaryRecordLayout> kLayouts = {
    {10000, 20, 0, 0, K::None, RW::None, false},
    {10001, 12, 0, 0, K::None, RW::None, true},
    {10003, 8, 0, 0, K::None, RW::None, true},
    {10004, 24, 0, 0, K::A0, RW::A, true},
    {10007, 56, 0, 0, K::A0, RW::A, true},
    {10008, 8, 0, 0, K::A0, RW::A, true},
    {10009, 28, 0, 0, K::A0, RW::A, true},
    {10010, 16, 0, 0, K::A0, RW::A, true},
    {10011, 32, 0, 0, K::A24, RW::A, true},
    {10012, 56, 0, 0, K::A48, RW::A, true},
    {10016, 8, 16, 4, K::A0, RW::A, true},
    {10018, 8, 17, 4, K::A0, RW::A, true},
    {10020, 8, 1, 4, K::A0, RW::A, true},
    {10021, 8, 1, 4, K::A0, RW::A, true},
    {10022, 80, 0, 0, K::A0, RW::A, true},
    {10025, 36, 0, 0, K::ABC, RW::ABC, true},
    {10026, 36, 0, 0, K::ABC, RW::ABC, true},
    {10027, 36, 0, 0, K::ABC, RW::ABC, true},
    {10028, 36, 8, 32, K::ABC, RW::ABC, true},
    {10030, 76, 0, 0, K::AB, RW::AB, true},
    {10032, 8, 1, 4, K::A0, RW::A, true},
    {10033, 8, 1, 4, K::A0, RW::A, true},
    {10034, 8, 0, 0, K::A0, RW::A, true},
    {10035, 100, 0, 0, K::B4, RW::B, true},
    {10037, 8, 0, 0, K::None, RW::None, true},
    {10039, 8, 0, 0, K::None, RW::None, true},
    {10040, 52, 0, 0, K::A0, RW::A, true},
    {10041, 12, 0, 0, K::A0, RW::A, true},
    {10043, 8, 1, 4, K::A0, RW::A, true},
    {10048, 52, 0, 0, K::A0, RW::A, true},
    {10055, 48, 0, 0, K::A0, RW::A, true},
    {10060, 24, 0, 0, K::None, RW::None, true},
    {10061, 72, 0, 0, K::B0, RW::B, true},
    {10062, 76, 0, 0, K::AB, RW::AB, true},
    {10063, 76, 0, 0, K::AB, RW::AB, true},
    {10065, 8, 7, 4, K::A0, RW::A, true},
    {10070, 32, 0, 0, K::None, RW::None, false},
    {10071, 40, 0, 0, K::None, RW::None, true},
    {10072, 40, 0, 0, K::A0, RW::A, true},
    {10073, 20, 0, 0, K::A0, RW::A, true},
    {10074, 24, 0, 0, K::A0, RW::A, true},
    {10075, 1, 0, 0, K::None, RW::None, true},
    {10076, 84, 0, 0, K::AB, RW::AB, true},
    {10077, 88, 0, 0, K::AB, RW::AB, true},
    {10079, 40, 0, 0, K::A0, RW::A, true},
    {10081, 32, 0, 0, K::A0, RW::A, true},
    {10083, 200, 0, 0, K::AB, RW::AB, true},
    {10084, 100, 0, 0, K::AB, RW::AB, true},
    {10085, 40, 0, 0, K::None, RW::None, true},
    {10086, 68, 0, 0, K::B0, RW::B, true},
    {10087, 8, 0, 0, K::A0, RW::A, true},
    {10088, 44, 0, 0, K::None, RW::NoRewrite, false},
    {10089, 56, 0, 0, K::A0, RW::A, true},
    {10090, 16, 0, 0, K::ABC, RW::ABC, true},
    {10091, 8, 0, 0, K::None, RW::None, true},
};

// Whole block sizes of ids 1000..1089; -1 marks the variable-length ids.
constexpr std::array<int16_t, kBlockIdCount> kBlockSizes = {
    28, 16, 16, 12, 28, 20, 56, 68, 520, 32,    // 1000
    20, 28, 52, 4, 40, 20, -1, 16, -1, 40,      // 1010
    -1, -1, 76, 76, 84, 32, 32, 32, 16, -1,     // 1020
    -1, 148, -1, -1, 8, 96, -1, 12, 48, 12,     // 1030
    60, 16, 32, -1, 32, 44, 16, 28, 60, 16,     // 1040
    16, 20, 20, 20, 164, 48, 116, -1, -1, 84,   // 1050
    28, 72, 72, 72, -1, -1, 20, 8, 12, -1,      // 1060
    36, 44, 48, 24, 24, 8, 76, 84, 156, 40,     // 1070
    -1, 32, 36, 204, 100, 44, 68, 8, 48, 60,    // 1080
};

// Parts of the variable-length blocks in stream order, each as bytes per counted element, then
// fixed bytes. For 1016 the parts add up to 1 + 5 * 3 = 16 bytes per element, the same 16 that
// record 10016 has per count; 1030 has 62 fixed bytes and 4 per element. The ids here must be
// exactly those marked -1 in kBlockSizes, since the two tables are consulted separately. The map
// sorts itself, so unlike the section and record tables its rows may stand in any order.
const std::map<int, std::vector<BlockPart>> kBlockParts = {
    {1016, {{1, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}}},
    {1018, {{1, 0}, {3, 0}, {1, 0}, {3, 0}, {3, 0}, {3, 0}, {3, 0}}},
    {1065, {{2, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}},
    {1020, {{1, 0}}},
    {1021, {{1, 0}}},
    {1032, {{1, 0}}},
    {1033, {{1, 0}}},
    {1043, {{1, 0}}},
    {1080, {{1, 0}}},
    {1029, {{8, 0}}},
    {1064, {{4, 0}}},
    {1069, {{4, 0}, {4, 0}}},
    {1057, {{0, 4}, {8, 0}}},
    {1058, {{0, 4}, {8, 0}, {0, 8}}},
    {1036, {{0, 16}, {1, 0}}},
    {1030, {{0, 4}, {0, 50}, {0, 1}, {0, 1}, {0, 3}, {0, 3}, {4, 0}}},
};

// Gives VariableBlockParts something lasting to refer to when an id has no parts; a local empty
// vector would leave the caller with a dangling reference.
const std::vector<BlockPart> kNoParts;

// Reads four little-endian bytes as a signed value, so stored FF FF FF FF becomes -1 and a bad
// count can be recognised as negative. There is no bounds check: the caller must have offset + 4
// bytes at p.
int32_t I32At(const uint8_t* p, int offset) { return int32_t(platform::LoadLE32(p + offset)); }

}  // namespace

// The rows come in ascending id order, which the binary search below relies on; a new section has
// to be inserted at its sorted place.
const std::vector<SettingsSectionInfo>& SettingsSections() { return kSections; }

// Binary search by id; nullptr for an id without a row. The pointer stays valid for the life of
// the program because the table is never resized.
const SettingsSectionInfo* FindSettingsSection(SettingsSectionId id) {
  auto it = std::lower_bound(kSections.begin(), kSections.end(), id,
                             [](const SettingsSectionInfo& s, int v) { return s.id < v; });
  // The search stops at the first id not less than the one asked for, so the match has to be
  // confirmed: 1092 lands on the row of 5000 and is rejected here, and 6000 reaches the end.
  return (it != kSections.end() && it->id == id) ? &*it : nullptr;
}

// Same search over the record layouts, which must stay sorted by tag. Tags have gaps, so an
// unknown one such as 10002 lands on 10003 and gives nullptr.
const BinaryRecordLayout* FindBinaryRecordLayout(uint16_t tag) {
  auto it = std::lower_bound(kLayouts.begin(), kLayouts.end(), tag,
                             [](const BinaryRecordLayout& l, uint16_t v) { return l.tag < v; });
  return (it != kLayouts.end() && it->tag == tag) ? &*it : nullptr;
}

// Size in bytes of the record at `record`, or -1 when it can't be determined or exceeds INT32_MAX.
// The result is not compared with `available`, so the caller still has to check that the whole
// record is there before using it.
int64_t BinaryRecordSize(const BinaryRecordLayout& layout, const uint8_t* record, size_t available) {
  // A fixed layout answers without touching the record, even when fewer than base bytes are
  // available.
  if (layout.perCount == 0) return layout.base;
  // The count lies inside the base part in each variable layout (for 10028 in bytes 32 to 35 of
  // 36), so having the base bytes is enough to read it.
  if (available < size_t(layout.base)) return -1;
  const int64_t n = I32At(record, layout.countOffset);
  if (n < 0) return -1;
  // The count is widened to 64 bits first, so the product cannot overflow before the limit is
  // tested. Record 10028 with a count of 5 gives 36 + 5 * 8 = 76; a count of 0 gives just the
  // base.
  const int64_t size = layout.base + n * layout.perCount;
  return size > INT32_MAX ? -1 : size;
}

// Picks the item keys out of a record at the offsets its layout names; keys the layout does not
// name keep their SettingsKeys defaults. It takes no length, so the record's base bytes must be
// present: the farthest read, A48 for 10012, needs 52 of that record's 56 bytes.
SettingsKeys ChunkKeysOf(const BinaryRecordLayout& layout, const uint8_t* r) {
  SettingsKeys k;
  switch (layout.keys) {
    case ChunkKeySource::None: break;
    case ChunkKeySource::A0: k.a = I32At(r, 0); break;
    case ChunkKeySource::A24: k.a = I32At(r, 24); break;
    case ChunkKeySource::A48: k.a = I32At(r, 48); break;
    case ChunkKeySource::AB: k.a = I32At(r, 0); k.b = I32At(r, 4); break;
    case ChunkKeySource::ABC: k.a = I32At(r, 0); k.b = I32At(r, 4); k.c = I32At(r, 8); break;
    // Record 10035 identifies its item by b alone, stored as the second integer; the first is not
    // taken as a key.
    case ChunkKeySource::B4: k.b = I32At(r, 4); break;
    case ChunkKeySource::B0: k.b = I32At(r, 0); break;
  }
  return k;
}

// Reduces a full key set to the keys that a record of this kind is rewritten with, leaving the
// others at their defaults. With a = 2, b = 3, c = 1, kind A keeps only a = 2 and kind AB keeps 2
// and 3.
SettingsKeys RewriteKeysOf(ChunkRewriteKeys kind, const SettingsKeys& keys) {
  SettingsKeys k;
  switch (kind) {
    // NoRewrite gives the same default keys as None, so the result can't tell them apart; a caller
    // that must skip such a record, as 10088 is marked, has to look at the kind itself.
    case ChunkRewriteKeys::NoRewrite:
    case ChunkRewriteKeys::None: break;
    case ChunkRewriteKeys::A: k.a = keys.a; break;
    case ChunkRewriteKeys::AB: k.a = keys.a; k.b = keys.b; break;
    case ChunkRewriteKeys::ABC: k = keys; break;
    case ChunkRewriteKeys::B: k.b = keys.b; break;
  }
  return k;
}

// Three kinds of answer: 0 for an id outside the block range, -1 for a variable-length block,
// otherwise the whole size. Test for the first two before using the value as a length.
int SettingsBlockSize(SettingsSectionId id) {
  if (id < kFirstBlockId || id > kLastBlockId) return 0;
  // The range check above keeps the index within the array; id 1008 reads entry 8, which is 520.
  return kBlockSizes[size_t(id - kFirstBlockId)];
}

// Fixed means only that the id has no row in kBlockParts, so an id that is no block at all, such
// as 5000, also gives true. Check the range first, for instance through SettingsBlockSize.
bool IsFixedSizeBlock(SettingsSectionId id) { return kBlockParts.find(id) == kBlockParts.end(); }

// Parts in the order they follow one another in the stream; an empty list for a fixed-size or
// unknown id. The order matters for 1058, where 8 fixed bytes come after the counted array.
const std::vector<BlockPart>& VariableBlockParts(SettingsSectionId id) {
  auto it = kBlockParts.find(id);
  return it == kBlockParts.end() ? kNoParts : it->second;
}
