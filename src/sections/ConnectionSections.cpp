// The connections between tracked objects: each source's LED connections
// (1063; earlier 1053 and 1050) and marker connections (1062; earlier 1052
// and 1049), and the application's 3-D connections (1061; earlier 1051 and
// 1046), which exist only with the 3-D reconstruction. Text files store the
// ends as index + 1; an end that names no object is read as none.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "calib3d/CMrkConnect.h"
#include "engine/SourceEngine.h"
#include "sections/SectionCodecs.h"
#include "sections/SectionLines.h"
#include "sections/SettingsApplication.h"
#include "sections/SourceSettingsTarget.h"
#include "settings/SettingsBlockSet.h"
#include "settings/TextSettings.h"

namespace {

// Bytes kept for the name in the binary record and in the block payload. The ends follow straight
// after it (4 + 52 = 56 in a block), so changing this moves them and breaks existing files.
constexpr size_t kNameSize = 52;

enum class ListKind { Led, Marker, ThreeD };

// Section ids of one kind, oldest form first. The form decides which fields exist: the earliest
// has neither id nor name, the middle one has an id but no name, the current one has both.
struct Generation {
  int earliest, earlier, current;
};

// Any id not listed here counts as 3-D, so a new LED or marker section id has to be added as a
// case or its records would go to the 3-D list.
ListKind KindOf(int id) {
  switch (id) {
    case 1050:
    case 1053:
    case 1063: return ListKind::Led;
    case 1049:
    case 1052:
    case 1062: return ListKind::Marker;
    default: return ListKind::ThreeD;
  }
}
Generation GenerationOf(ListKind k) {
  switch (k) {
    case ListKind::Led: return {1050, 1053, 1063};
    case ListKind::Marker: return {1049, 1052, 1062};
    default: return {1046, 1051, 1061};
  }
}
// The objects an end may name: 3 LEDs, 12 markers; 3-D targets are kept as
// read (their count belongs to the 3-D reconstruction).
int32_t CheckedEnd(ListKind k, int32_t end) {
  // Ends are positions from 0, so LED 2 is kept while LED 3 and negative values become -1. For 3-D
  // the limit is INT32_MAX, which in practice rejects just the negative values.
  const int32_t count = k == ListKind::Led ? 3 : k == ListKind::Marker ? 12 : INT32_MAX;
  return end >= 0 && end < count ? end : -1;
}


// One connection as read from a file, before its ends are checked. The two flags tell Append
// whether the id and the name came from the file; when one is false, the list's own value for the
// new entry is left alone.
struct ConnectionValues {
  bool hasId = true, hasName = true;
  int32_t id = 0;
  QString name;
  int32_t first = -1, second = -1;
  SectionRgb colour;
};

class ConnectionSections : public SectionCodecBase {
 public:
  using SectionCodecBase::SectionCodecBase;

  bool WriteBinaryRecord(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    const ListKind k = KindOf(id);
    const MarkerConnection* found = Find(k, keys);
    if (!found) return false;
    const Stored c(*found);
    const bool threeD = k == ListKind::ThreeD;
    // Everything after the source field shifts by this offset: the first end is at byte 60 in a
    // 3-D record of 72 bytes and at byte 64 in an LED or marker record of 76.
    const size_t o = threeD ? 0 : 4;  // the 3-D record has no source field
    FixedRecord r(threeD ? 72 : 76);
    if (!threeD) r.I32(0, keys.a);
    r.I32(o, keys.b);
    r.I32(o + 4, c.id);
    PutFixedName(r, o + 8, kNameSize, c.name);
    r.I32(o + 60, c.first);
    r.I32(o + 64, c.second);
    r.Rgb(o + 68, c.red, c.green, c.blue);
    r.WriteTo(out);
    return true;
  }

  // The position stored at offset o is not read. Append puts the connection at the end of its
  // list, so the order of the records alone decides the positions that events later refer to.
  void ApplyBinaryRecord(SettingsSectionId id, SettingsLoaderState& state, platform::ByteReader& rd) override {
    const RecordView v(rd);
    const ListKind k = KindOf(id);
    const bool threeD = k == ListKind::ThreeD;
    const size_t o = threeD ? 0 : 4;
    ConnectionValues c;
    c.id = v.I32(o + 4);
    c.name = GetFixedName(v, o + 8, kNameSize);
    c.first = v.I32(o + 60);
    c.second = v.I32(o + 64);
    c.colour = GetRgb(v, int(o) + 68);
    Append(state, k, threeD ? -1 : v.I32(0), c);
  }

  bool WriteTextSection(SettingsSectionId id, const SettingsKeys& keys, TextSettingsWriter& out) override {
    const ListKind k = KindOf(id);
    const MarkerConnection* found = Find(k, keys);
    if (!found) return false;
    const Stored c(*found);
    std::string head;
    if (k == ListKind::ThreeD)
      head = "//3D Connection " + std::to_string(keys.b + 1);
    else
      head = std::string(k == ListKind::Led ? "//LED Connection " : "//Mrk Connection ") +
             std::to_string(keys.a + 1) + "." + std::to_string(keys.b + 1);
    // Both the marker and the 3-D connections label their ends with Mrk.
    const char* end = k == ListKind::Led ? " LED " : " Mrk ";
    out.Head(id, head);
    out.Int(c.id, head + " Index");
    out.Text(c.name, head + (k == ListKind::ThreeD ? " Name" : " name"));
    // Writing adds 1 and reading takes it off again: an absent end, -1, is stored as 0, and the
    // third LED, position 2, is stored as 3.
    out.Int(c.first + 1, head + end + "1");
    out.Int(c.second + 1, head + end + "2");
    WriteRgbLine(out, {c.red, c.green, c.blue}, head + " color");
    return true;
  }

  // The lines are taken in the order WriteTextSection puts them, less those the older forms lack.
  // They are consumed even when probing, because the file must stand at the next section when this
  // returns.
  bool ReadTextSection(SettingsSectionId id, SettingsLoaderState& state, std::FILE* f) override {
    const ListKind k = KindOf(id);
    const Generation g = GenerationOf(k);
    ConnectionValues c;
    c.hasId = id != g.earliest;
    c.hasName = id == g.current;
    if (c.hasId) c.id = ReadIntLine(f);
    if (c.hasName) ReadValueTextLine(f, c.name);
    c.first = ReadIntLine(f) - 1;
    c.second = ReadIntLine(f) - 1;
    c.colour = ReadRgbLine(f);
    if (state.probeOnly) return true;
    Append(state, k, k == ListKind::ThreeD ? -1 : state.currentSource, c);
    return true;
  }

  // The payload carries neither source nor position: on reading, the source comes from the caller
  // and the position from the order of the blocks.
  bool WriteBlockPayload(SettingsSectionId id, const SettingsKeys& keys, platform::ByteWriter& out) override {
    const ListKind k = KindOf(id);
    const MarkerConnection* found = Find(k, keys);
    if (!found) return false;
    const Stored c(*found);
    FixedRecord r(68);
    r.I32(0, c.id);
    PutFixedName(r, 4, kNameSize, c.name);
    r.I32(56, c.first);
    r.I32(60, c.second);
    r.Rgb(64, c.red, c.green, c.blue);
    r.WriteTo(out);
    return true;
  }

  int ApplyBlocks(SettingsSectionId id, SettingsLoaderState& state, const SettingsBlockSet& set, int source) override {
    const ListKind k = KindOf(id);
    const Generation g = GenerationOf(k);
    if (id != g.current || state.probeOnly) return 0;  // every generation is read from the current id's call
    // The earliest generation in the set is read, never a mix.
    const int use = set.GetBlockCount(g.earliest) > 0 ? g.earliest
                    : set.GetBlockCount(g.earlier) > 0 ? g.earlier
                                                        : g.current;
    for (int i = 0; i < set.GetBlockCount(use); ++i) {
      const RecordView v(*set.GetBlock(use, i), 0);
      ConnectionValues c;
      size_t at = 0;
      // The value `at` is where the first end starts: 0 in the earliest form, 4 once there is an
      // id, 56 once a name follows the id. The second end is 4 bytes further and the colour 8.
      if (use != g.earliest) c.id = v.I32(0), at = 4;
      c.hasId = use != g.earliest;
      c.hasName = use == g.current;
      if (c.hasName) c.name = GetFixedName(v, 4, kNameSize), at = 56;
      c.first = v.I32(at);
      c.second = v.I32(at + 4);
      c.colour = GetRgb(v, int(at) + 8);
      // Every source's stream carries the 3-D list: a connection already in
      // it by id is not added again.
      if (k == ListKind::ThreeD && c.hasId && HasId(ListOf(k, nullptr), c.id)) continue;
      Append(state, k, k == ListKind::ThreeD ? -1 : source, c);
    }
    return 0;
  }

 private:
  // Returns null when the 3-D list does not exist or the source has no engine. Find and Append
  // rely on this to skip the connection instead of testing the kind themselves.
  CMrkConnect* ListOf(ListKind k, SourceEngine* e) const {
    if (k == ListKind::ThreeD) return app_.GetConnections3D();
    if (!e) return nullptr;
    return k == ListKind::Led ? &e->GetLedConnections() : &e->GetMarkerConnections();
  }

  // A stored connection in the field names the records use.
  struct Stored {
    // The colour bytes of a connection are kept blue first, so they are turned round here to give
    // red, green, blue.
    explicit Stored(const MarkerConnection& m)
        : id(m.id), name(m.name), first(m.firstMarker), second(m.secondMarker),
          red(m.bytes[2]), green(m.bytes[1]), blue(m.bytes[0]) {}
    int32_t id;
    QString name;
    int32_t first, second;
    uint8_t red, green, blue;
  };

  static bool HasId(const CMrkConnect* list, int32_t id) {
    if (!list) return false;
    for (int32_t i = 0; i < list->GetCount(); ++i)
      if (list->GetId(i) == id) return true;
    return false;
  }

  // For LED and marker connections keys.a is the source and keys.b the position in its list; for
  // 3-D connections keys.a is ignored. A null result makes the writers return false without
  // writing anything.
  const MarkerConnection* Find(ListKind k, const SettingsKeys& keys) const {
    CMrkConnect* list = ListOf(k, k == ListKind::ThreeD ? nullptr : target_.Engine(keys.a));
    return list ? list->GetConnection(keys.b) : nullptr;
  }

  // The shared last step of all three readers. LED and marker connections are dropped when their
  // source has no engine, and 3-D ones when there is no 3-D list.
  void Append(const SettingsLoaderState& state, ListKind k, int source, const ConnectionValues& c) {
    SourceEngine* e = k == ListKind::ThreeD ? nullptr : EngineOf(state, source);
    if (k != ListKind::ThreeD && !e) return;
    CMrkConnect* list = ListOf(k, e);
    if (!list) return;
    // Declared outside the condition so that the lock lasts to the end of the method: the entry is
    // added first and filled in afterwards, and code that takes the same lock must not meet it
    // half filled. The 3-D list belongs to no engine and has no such lock here.
    std::unique_ptr<platform::CSLock> lock;
    if (e) lock = std::make_unique<platform::CSLock>(e->Lock());
    list->AddConnection();
    // The new entry is taken to be the last in the list, so the setters below address it by count
    // - 1.
    const int32_t p = list->GetCount() - 1;
    if (c.hasId) list->SetId(p, c.id);
    if (c.hasName) list->SetName(p, c.name);
    list->SetFirstMarker(p, CheckedEnd(k, c.first));
    list->SetSecondMarker(p, CheckedEnd(k, c.second));
    list->SetColor(p, c.colour.r, c.colour.g, c.colour.b);
  }
};

}  // namespace

std::unique_ptr<SettingsSectionCodec> MakeConnectionSections(SourceSettingsTarget& target) {
  return std::make_unique<ConnectionSections>(target);
}
