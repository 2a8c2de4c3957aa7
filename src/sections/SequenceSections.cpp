// The zone sequences of each source (1030) and, in the binary form, their
// steps (1090 chunks after each sequence). A step names a zone by its
// position in the arena; a position that names no zone is read as none (-1).
// Text and binary loads give every sequence its analysis event and, where
// every source has it, an analysis element; block loads do not.
#include <algorithm>
#include <string>

#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionLines.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/SettingsBlockSet.h"
#include "settings/TextSettings.h"

namespace {

// Caps block loads only: ApplyBlocks clamps the announced count to it, so 250 sequences become 100
// and a negative count becomes 0.
constexpr int kMaxSequences = 100;
// Width in bytes of the name field in both the binary record and the block payload. Changing it
// would shift the offsets after the name, such as 66 and 58.
constexpr size_t kNameSize = 50;

// The common form between an engine and the three stored forms: writers fill it through ValuesOf,
// readers hand it to Append. Zone numbers in it are as stored or read and are checked only when
// Append sets them.
struct SequenceValues {
  int32_t number = 0;
  QString name;
  bool outline = true, fill = false;
  SectionRgb outlineColour, fillColour;
  std::vector<int32_t> zones;
};


// Each reader decodes its own layout and then goes through Append, so a sequence is created in one
// way whatever form it came from. The exceptions are the 1090 step, which extends an existing
// sequence, and the block that is absent or of the wrong shape.
class SequenceSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  // Returns false, with nothing written, when the source, the sequence or the step does not exist.
  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    SourceEngine* e = target_.Engine(keys.a);
    if (!e || !e->GetZoneSeq(keys.b)) return false;
    if (id == 1090) {
      if (keys.c < 0 || keys.c >= e->GetZoneSeqZoneCount(keys.b)) return false;
      // Four 32-bit values: source, sequence, step, zone. The second step of sequence 2 in source
      // 0, naming zone 5, is written as 0, 2, 1, 5.
      FixedRecord r(16);
      r.I32(0, keys.a);
      r.I32(4, keys.b);
      r.I32(8, keys.c);
      r.I32(12, e->GetZoneSeqZone(keys.b, keys.c));
      r.WriteTo(out);
      return true;
    }
    const SequenceValues v = ValuesOf(*e, keys.b);
    // The name fills bytes 16 to 65, so the two three-byte colours start at 66 and 69 and the
    // flags follow at 72 and 73. ApplyBinaryRecord reads the same offsets; change both together.
    // The zones are not in this record, they travel as 1090 records.
    FixedRecord r(76);
    r.I32(0, keys.a);
    r.I32(4, keys.b);
    r.I32(12, v.number);
    PutFixedName(r, 16, kNameSize, v.name);
    PutRgb(r, 66, v.outlineColour);
    PutRgb(r, 69, v.fillColour);
    r.U8(72, v.outline);
    r.U8(73, v.fill);
    r.WriteTo(out);
    return true;
  }

  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    const RecordView v(rd);
    SourceEngine* e = EngineOf(state, v.I32(0));
    if (!e) return;
    if (id == 1090) {
      // The lock covers the range check, the added step and its zone, so the last step is still
      // the one just added when the zone is set.
      platform::CSLock lock(e->Lock());
      const int32_t sequence = v.I32(4);
      if (sequence < 0 || sequence >= e->GetZoneSeqCount()) return;
      // The stored step number at offset 8 is not used: steps are added at the end, so their order
      // in the file becomes their order in the sequence. The sequence's own record has to come
      // first, or the range check above drops the step.
      e->AddZoneSequenceStep(sequence);
      e->SetZoneSeqZone(sequence, e->GetZoneSeqZoneCount(sequence) - 1, CheckedZone(*e, v.I32(12)));
      return;
    }
    SequenceValues s;
    s.number = v.I32(12);
    s.name = GetFixedName(v, 16, kNameSize);
    s.outlineColour = GetRgb(v, 66);
    s.fillColour = GetRgb(v, 69);
    s.outline = v.U8(72) != 0;
    s.fill = v.U8(73) != 0;
    // The zone list is still empty here; the 1090 records that follow fill the new sequence.
    Append(*e, s, true);
  }

  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    SourceEngine* e = target_.Engine(keys.a);
    // Only 1030 has a text section, because the zones are written inside it, one line each, after
    // the colours.
    if (id != 1030 || !e || !e->GetZoneSeq(keys.b)) return false;
    const SequenceValues v = ValuesOf(*e, keys.b);
    const std::string c = "//Seq " + e->GetZoneSeqShortName(keys.b).toStdString();
    out.Head(1030);
    // The zone count comes first since ReadTextSection needs it to know how many zone lines
    // follow. The line order here and the read order there must stay the same.
    out.Int(int(v.zones.size()), c + " number of zones");
    out.Int(v.number, c + " index");
    out.Text(v.name, c + " name");
    out.Int(v.outline, c + " outline");
    out.Int(v.fill, c + " fill");
    WriteRgbLine(out, v.outlineColour, c + " outline color");
    WriteRgbLine(out, v.fillColour, c + " fill color");
    for (size_t j = 0; j < v.zones.size(); ++j)
      out.Int(v.zones[j], "//Zone " + std::to_string(j + 1) + " of sequence " +
                              e->GetZoneSeqShortName(keys.b).toStdString());
    return true;
  }

  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    if (id != 1030) return false;
    SequenceValues s;
    const int n = ReadIntLine(f);
    s.number = ReadIntLine(f);
    ReadValueTextLine(f, s.name);
    s.outline = ReadFlagLine(f);
    s.fill = ReadFlagLine(f);
    s.outlineColour = ReadRgbLine(f);
    s.fillColour = ReadRgbLine(f);
    // The count bounds the lines read; what is kept grows with the file.
    for (int j = 0; j < n && !std::feof(f); ++j) s.zones.push_back(ReadIntLine(f));
    // The engine is looked up only after all lines are read, so the file stands behind the section
    // even when no engine takes the values.
    if (SourceEngine* e = TextEngine(state)) Append(*e, s, true);
    return true;
  }

  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    SourceEngine* e = target_.Engine(keys.a);
    if (id != 1030 || !e || !e->GetArena() || !e->GetZoneSeq(keys.b)) return false;
    const SequenceValues v = ValuesOf(*e, keys.b);
    // Unlike the binary record, the payload starts with the zone count, holds no source or
    // sequence number, and puts the flags before the colours. The fixed part is 4 + 4 + 50 + 1 + 1
    // + 3 + 3 = 66 bytes, and the zones follow as 32-bit values.
    FixedRecord r(66);
    r.I32(0, int32_t(v.zones.size()));
    r.I32(4, v.number);
    PutFixedName(r, 8, kNameSize, v.name);
    r.U8(58, v.outline);
    r.U8(59, v.fill);
    PutRgb(r, 60, v.outlineColour);
    PutRgb(r, 63, v.fillColour);
    r.WriteTo(out);
    for (int32_t z : v.zones) out.PutI32(z);
    return true;
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    SourceEngine* e = EngineOf(state, source);
    if (id != 1030 || !e || state.probeOnly) return 0;
    // The count comes from the loader state, not from the number of blocks, so the engine is asked
    // for that many sequences even when fewer blocks are present.
    const int count = std::clamp(state.zoneSeqCount, 0, kMaxSequences);
    for (int i = 0; i < count; ++i) {
      SequenceValues s;
      bool present = false;
      if (const SettingsBlock* b = i < set.GetBlockCount(1030) ? set.GetBlock(1030, i) : nullptr;
          b && b->PartCount() == 7) {
        present = true;
        auto i32 = [&](int part) {
          const auto& bytes = b->Part(part);
          // A part too short for its value reads as 0, and a short colour as the default colour,
          // so a damaged part does not stop the load.
          return bytes.size() >= 4 ? RecordView(bytes.data(), bytes.size()).I32(0) : 0;
        };
        auto rgb = [&](int part) {
          const auto& bytes = b->Part(part);
          return bytes.size() >= 3 ? SectionRgb{bytes[0], bytes[1], bytes[2]} : SectionRgb{};
        };
        s.number = i32(0);
        s.name = GetFixedName(RecordView(b->Part(1).data(), b->Part(1).size()), 0, kNameSize);
        s.outline = !b->Part(2).empty() && b->Part(2)[0] != 0;
        s.fill = !b->Part(3).empty() && b->Part(3)[0] != 0;
        s.outlineColour = rgb(4);
        s.fillColour = rgb(5);
        const auto& zones = b->Part(6);
        const RecordView zv(zones.data(), zones.size());
        // Both the announced count and the bytes present limit the loop. With a count of 5 and 10
        // bytes, steps end at 4 and 8 fit but 12 does not, so two zones are taken.
        for (int32_t j = 0; j < b->Count() && size_t(j + 1) * 4 <= zones.size(); ++j) s.zones.push_back(zv.I32(size_t(j) * 4));
      }
      if (present) {
        Append(*e, s, false);
      } else {
        platform::CSLock lock(e->Lock());
        // A sequence is added even without a usable block, so the later ones keep their positions.
        e->AddZoneSequence();  // keeps its defaults
      }
    }
    return 0;
  }

 private:
  static SequenceValues ValuesOf(const SourceEngine& e, int i) {
    SequenceValues v;
    v.number = e.GetZoneSeqIndex(i);
    v.name = e.GetZoneSeqName(i);
    v.outline = e.GetZoneSeqOutline(i);
    v.fill = e.GetZoneSeqFill(i);
    e.GetZoneSeqOutlineColor(i, v.outlineColour.r, v.outlineColour.g, v.outlineColour.b);
    e.GetZoneSeqFillColor(i, v.fillColour.r, v.fillColour.g, v.fillColour.b);
    // Steps are copied in order, and -1 entries are kept, so a step without a zone survives saving
    // and loading.
    for (int j = 0; j < e.GetZoneSeqZoneCount(i); ++j) v.zones.push_back(e.GetZoneSeqZone(i, j));
    return v;
  }

  // A zone position of the source's arena, or -1 when it names none.
  static int32_t CheckedZone(const SourceEngine& e, int32_t zone) {
    // With four zones, 3 stays 3 while 4 and -7 become -1. The count is the arena's at the time of
    // the call, so the zones must be loaded before the sequences that name them.
    return zone >= 0 && zone < e.GetArenaZoneCount() ? zone : -1;
  }

  void Append(SourceEngine& e, const SequenceValues& s, bool withAnalysis) {
    int position = -1;
    {
      platform::CSLock lock(e.Lock());
      position = e.GetZoneSeqCount();
      e.AddZoneSequence();
      // If the engine did not add a sequence, position names nothing, and the setters below must
      // not run.
      if (e.GetZoneSeqCount() != position + 1) return;
      e.SetZoneSeqIndex(position, s.number);
      e.SetZoneSeqName(position, s.name);
      e.SetZoneSeqOutline(position, s.outline);
      e.SetZoneSeqFill(position, s.fill);
      e.SetZoneSeqOutlineColor(position, s.outlineColour.r, s.outlineColour.g, s.outlineColour.b);
      e.SetZoneSeqFillColor(position, s.fillColour.r, s.fillColour.g, s.fillColour.b);
      // Each zone needs its step added first; the zone then goes to the last step.
      for (int32_t zone : s.zones) {
        e.AddZoneSequenceStep(position);
        e.SetZoneSeqZone(position, e.GetZoneSeqZoneCount(position) - 1, CheckedZone(e, zone));
      }
      if (withAnalysis) {
        e.AddAnalysisEvent();
        const int32_t ev = e.GetAnalEventCount() - 1;
        e.SetAnalEventTarget(ev, 1);
        // By the sequence's number, as every event names its sequence.
        e.SetAnalEventZoneSequence(ev, e.GetZoneSeqIndex(position));
        e.SetAnalEventUseAveragedCentGrav(ev, true);
      }
    }
    // The application's element list is touched only below, after the block above has released the
    // engine's lock.
    if (!withAnalysis) return;
    // The element waits until each lower-numbered source has more than position sequences. For
    // position 1 in source 2, sources 0 and 1 need at least two each; for source 0 the loop does
    // not run.
    for (int s2 = 0; s2 < e.GetSourceIndex(); ++s2)
      if (target_.GetZoneSeqCount(s2) <= position) return;
    // The list is shared by the sources, so the check keeps a second source from adding the same
    // element again.
    if (!app_.HasSequenceElement(position)) app_.AddSequenceElement(position);
  }
};

}  // namespace

// The class is local to this file, so other code can create the codec only through this function.
std::unique_ptr<SettingsSectionCodec> MakeSequenceSections(SourceSettingsTarget& target) {
  return std::make_unique<SequenceSections>(target);
}
