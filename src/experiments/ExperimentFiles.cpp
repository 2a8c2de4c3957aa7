/*
 * Converts experiment heads, session indexes, session records and overlay catalogues between bytes
 * and objects. The head has to be parsed first, because its version decides how many file names a
 * session record holds and its type arrays decide which values follow. Unknown types stay in those
 * arrays but get no object, so the code walks the arrays and counts plain and comment objects
 * separately to pair types with list items. Each Parse function has an Encode counterpart that
 * must keep the same field order and widths. Nothing is shared between calls except the objects
 * passed in.
 */
#include "experiments/ExperimentFiles.h"

#include "platform/ByteCodec.h"

using platform::ByteReader;
using platform::ByteWriter;

const char* ExperimentFileStatusText(ExperimentFileStatus s) {
  switch (s) {
    case ExperimentFileStatus::Ok: return "ok";
    case ExperimentFileStatus::HeaderCut: return "it ends inside its header";
    case ExperimentFileStatus::DescriptorCut: return "it ends inside an experiment descriptor";
    case ExperimentFileStatus::DefinitionCut: return "it ends inside a session-variable definition";
    case ExperimentFileStatus::IndexCut: return "it ends before the entries it counts";
    case ExperimentFileStatus::CatalogueCut: return "it ends before the overlays it counts";
    case ExperimentFileStatus::RecordCut: return "it ends before the end of a session record";
  }
  return "?";
}

namespace {

// Besides giving the width, a result of 0 tells the walks below that the type has no object and
// uses up no place in the lists.
size_t ValueSize(int32_t type) {
  switch (type) {
    case kDescrInt:
    case kDescrFloat: return 4;
    case kDescrString: return kTextValueSize;
    case kDescrComment: return kCommentValueSize;
    default: return 0;  // unknown types carry no value bytes
  }
}

// Seven 16-bit fields, 14 bytes, with the year third and the day of the week before the time.
// PutDate must keep this order.
void ReadDate(ByteReader& r, RecordDateTime& d) {
  d.month = r.U16();
  d.day = r.U16();
  d.year = r.U16();
  d.dayOfWeek = r.U16();
  d.hour = r.U16();
  d.minute = r.U16();
  d.second = r.U16();
}

void PutDate(ByteWriter& w, const RecordDateTime& d) {
  for (uint16_t v : {d.month, d.day, d.year, d.dayOfWeek, d.hour, d.minute, d.second}) w.PutU16(v);
}

// Reads a value of `type` into d (which is of that type's class).
void ReadValue(ByteReader& r, int32_t type, ZQM_BasicDescr& d) {
  std::string s;
  switch (type) {
    case kDescrInt: static_cast<ZQM_IntDescr&>(d).SetValue(r.I32()); break;
    case kDescrFloat: static_cast<ZQM_FloatDescr&>(d).SetValue(r.F32()); break;
    case kDescrString:
      r.ReadFixedString(s, kTextValueSize);
      static_cast<ZQM_StringDescr&>(d).SetValue(s);
      break;
    case kDescrComment:
      r.ReadFixedString(s, kCommentValueSize);
      static_cast<ZQM_CommentDescr&>(d).SetComment(s);
      break;
    default: break;
  }
}

// A fixed text field written whole: at most `size` characters, NUL padded
// (a text of exactly the field's width fills it).
void PutText(ByteWriter& w, const std::string& s, size_t size) {
  const size_t n = std::min(s.size(), size);
  w.PutBytes(s.data(), n);
  w.PutZeros(size - n);
}

// dynamic_cast gives null both for a missing object and for one of another class. Zeros of the
// full width are written then, so the fields after it keep their offsets.
void PutValue(ByteWriter& w, int32_t type, const ZQM_BasicDescr* d) {
  switch (type) {
    case kDescrInt: {
      auto* v = dynamic_cast<const ZQM_IntDescr*>(d);
      w.PutI32(v ? v->GetValue() : 0);
      break;
    }
    case kDescrFloat: {
      auto* v = dynamic_cast<const ZQM_FloatDescr*>(d);
      w.PutF32(v ? v->GetValue() : 0.0f);
      break;
    }
    case kDescrString: {
      auto* v = dynamic_cast<const ZQM_StringDescr*>(d);
      PutText(w, v ? v->GetValue() : "", kTextValueSize);
      break;
    }
    case kDescrComment: {
      auto* v = dynamic_cast<const ZQM_CommentDescr*>(d);
      PutText(w, v ? v->GetComment() : "", kCommentValueSize);
      break;
    }
    default: break;
  }
}

const ZQM_BasicDescr* Nth(const DescrList& list, size_t i) { return i < list.size() ? list[i].get() : nullptr; }

}  // namespace

// Appends to the lists of `e` without clearing them, so parsing twice into one object would double
// its descriptors. On an error, `e` keeps what was read up to that point.
ExperimentFileStatus ParseExperimentHead(const std::vector<uint8_t>& bytes, ZQM_Experiment& e) {
  ByteReader r(bytes);
  e.versionMajor = r.U8();
  e.versionMinor = r.U8();
  e.versionBuild = r.U16();
  e.number = r.I32();
  ReadDate(r, e.created);
  e.sessionCount = r.I32();
  // Last field of the header: 1 + 1 + 2 + 4 + 14 + 4 + 4 = 30 bytes. One ok() test covers all
  // these reads.
  const int32_t d = r.I32();
  if (!r.ok()) return ExperimentFileStatus::HeaderCut;
  // Every descriptor takes at least a name and a type.
  if (d < 0 || uint64_t(d) * (kNameFieldSize + 4) > r.Remaining()) return ExperimentFileStatus::DescriptorCut;
  // Reserving after the check keeps a damaged count from causing a huge allocation: a count of
  // 1000000 would need 44000000 bytes still unread.
  e.descriptorTypes.reserve(size_t(d));
  for (int32_t i = 0; i < d; ++i) {
    std::string name;
    r.ReadFixedString(name, kNameFieldSize);
    const int32_t type = r.I32();
    if (!r.ok() || r.Remaining() < ValueSize(type)) return ExperimentFileStatus::DescriptorCut;
    // Recorded before the type is known to be supported, because offset walks need the 44 bytes of
    // an unknown descriptor too.
    e.descriptorTypes.push_back(type);
    auto descr = ZQM_BasicDescr::Make(type);
    if (!descr) continue;  // an unknown type: kept in the type array, nothing created
    descr->SetName(name);
    ReadValue(r, type, *descr);
    (type == kDescrComment ? e.commentDescriptors : e.descriptors).push_back(std::move(descr));
  }
  // Definitions are a name and a type with no value; the values stand in each session record, in
  // this order.
  const int32_t v = r.I32();
  if (!r.ok() || v < 0 || uint64_t(v) * (kNameFieldSize + 4) > r.Remaining()) return ExperimentFileStatus::DefinitionCut;
  e.sessionVariableTypes.reserve(size_t(v));
  for (int32_t i = 0; i < v; ++i) {
    std::string name;
    r.ReadFixedString(name, kNameFieldSize);
    const int32_t type = r.I32();
    if (!r.ok()) return ExperimentFileStatus::DefinitionCut;
    e.sessionVariableTypes.push_back(type);
    auto descr = ZQM_BasicDescr::Make(type);
    if (!descr) continue;
    descr->SetName(name);
    (type == kDescrComment ? e.sessionCommentVariables : e.sessionVariables).push_back(std::move(descr));
  }
  return ExperimentFileStatus::Ok;
}

std::vector<uint8_t> EncodeExperimentHead(const ZQM_Experiment& e) {
  ByteWriter w(256);
  w.PutU8(e.versionMajor);
  w.PutU8(e.versionMinor);
  w.PutU16(e.versionBuild);
  w.PutI32(e.number);
  PutDate(w, e.created);
  // Taken from the stored field, not from the size of e.sessions, so a caller that adds or removes
  // sessions must update it.
  w.PutI32(e.sessionCount);
  w.PutI32(int32_t(e.descriptorTypes.size()));
  size_t plain = 0, comment = 0;
  for (int32_t type : e.descriptorTypes) {
    // Each type draws from its own list: int, comment, string take descriptors[0],
    // commentDescriptors[0] and descriptors[1]. An unknown type takes neither and is written with
    // an empty name.
    const ZQM_BasicDescr* d =
        type == kDescrComment ? Nth(e.commentDescriptors, comment++) : (ValueSize(type) ? Nth(e.descriptors, plain++) : nullptr);
    PutText(w, d ? d->GetName() : "", kNameFieldSize);
    w.PutI32(type);
    PutValue(w, type, d);
  }
  w.PutI32(int32_t(e.sessionVariableTypes.size()));
  plain = comment = 0;
  for (int32_t type : e.sessionVariableTypes) {
    const ZQM_BasicDescr* d = type == kDescrComment ? Nth(e.sessionCommentVariables, comment++)
                                                    : (ValueSize(type) ? Nth(e.sessionVariables, plain++) : nullptr);
    PutText(w, d ? d->GetName() : "", kNameFieldSize);
    w.PutI32(type);
  }
  return w.Take();
}

// Checks the count alone: 3 entries need 36 bytes after it. Positions are passed on as read, so
// whoever follows one must test it against the experiment file. On IndexCut `entries` is left
// empty.
ExperimentFileStatus ParseSessionIndex(const std::vector<uint8_t>& bytes, std::vector<SessionIndexEntry>& entries) {
  entries.clear();
  ByteReader r(bytes);
  const int32_t c = r.I32();
  if (!r.ok() || c < 0 || uint64_t(c) * kIndexEntrySize > r.Remaining()) return ExperimentFileStatus::IndexCut;
  entries.reserve(size_t(c));
  for (int32_t i = 0; i < c; ++i) {
    SessionIndexEntry en;
    en.number = r.I32();
    en.position = r.I64();
    entries.push_back(en);
  }
  return ExperimentFileStatus::Ok;
}

std::vector<uint8_t> EncodeSessionIndex(const std::vector<SessionIndexEntry>& entries) {
  ByteWriter w(4 + entries.size() * kIndexEntrySize);
  w.PutI32(int32_t(entries.size()));
  for (const auto& en : entries) {
    w.PutI32(en.number);
    w.PutI64(en.position);
  }
  return w.Take();
}

// Parser, encoder and SessionRecordValueOffset all rely on this count, so a change here moves the
// values in each of them.
int SessionRecordFileNameCount(const ZQM_Experiment& e) {
  if (e.IsVersionAbove411()) return 2;
  return e.IsVersion411() ? 1 : 0;
}

size_t SessionRecordValueOffset(const ZQM_Experiment& e) {
  // The 22 bytes are the number (4), marker (2), source index (2) and date (14). The video and
  // track names follow in every version, which gives 102 before any optional name.
  return 22 + 2 * kNameFieldSize + size_t(SessionRecordFileNameCount(e)) * kNameFieldSize;
}

std::unique_ptr<ZQM_Trial> ParseSessionRecord(const std::vector<uint8_t>& bytes, const ZQM_Experiment& e,
                                              const SessionIndexEntry& entry, bool* cut) {
  if (cut) *cut = false;
  // A negative position is no place in any file: the entry names no
  // session. One at or past the end is a record the file no longer holds.
  if (entry.position < 0) return nullptr;
  ByteReader r(bytes);
  // A position outside the file fails the seek and every read after it.
  r.Seek(uint64_t(entry.position) > bytes.size() ? bytes.size() + 1 : size_t(entry.position));
  const int32_t number = r.I32();
  const uint16_t marker = r.U16();
  if (!r.ok()) {
    if (cut) *cut = true;
    return nullptr;
  }
  // The record is readable but belongs to no session of this entry, so `cut` stays false.
  if (number != entry.number || marker != 1) return nullptr;
  auto s = std::make_unique<ZQM_Trial>();
  s->number = number;
  s->sourceIndex = r.U16();
  ReadDate(r, s->recorded);
  r.ReadFixedString(s->videoFileName, kNameFieldSize);
  r.ReadFixedString(s->trackFileName, kNameFieldSize);
  const int names = SessionRecordFileNameCount(e);
  if (names >= 1) r.ReadFixedString(s->arenaFileName, kNameFieldSize);
  if (names >= 2) r.ReadFixedString(s->calibrationFileName, kNameFieldSize);
  size_t plain = 0, comment = 0;
  for (int32_t type : e.sessionVariableTypes) {
    // The definition supplies just the name, as the record stores none. Both counters follow the
    // type array, which keeps values and definitions in step.
    const ZQM_BasicDescr* def =
        type == kDescrComment ? Nth(e.sessionCommentVariables, comment++) : (ValueSize(type) ? Nth(e.sessionVariables, plain++) : nullptr);
    auto value = ZQM_BasicDescr::Make(type);
    if (!value) continue;
    if (def) value->SetName(def->GetName());
    ReadValue(r, type, *value);
    (type == kDescrComment ? s->commentValues : s->values).push_back(std::move(value));
  }
  // One test after the loop is enough, since a failed read leaves the reader failed. The partly
  // filled session is discarded.
  if (!r.ok()) {  // cut short
    if (cut) *cut = true;
    return nullptr;
  }
  return s;
}

std::vector<uint8_t> EncodeSessionRecord(const ZQM_Experiment& e, const ZQM_Trial& s) {
  ByteWriter w(512);
  w.PutI32(s.number);
  // The marker ParseSessionRecord insists on; with any other value the record would be skipped on
  // reading.
  w.PutU16(1);
  w.PutU16(s.sourceIndex);
  PutDate(w, s.recorded);
  PutText(w, s.videoFileName, kNameFieldSize);
  PutText(w, s.trackFileName, kNameFieldSize);
  const int names = SessionRecordFileNameCount(e);
  if (names >= 1) PutText(w, s.arenaFileName, kNameFieldSize);
  if (names >= 2) PutText(w, s.calibrationFileName, kNameFieldSize);
  size_t plain = 0, comment = 0;
  // Unknown types write nothing and advance no counter, matching the reader, which consumes no
  // bytes for them.
  for (int32_t type : e.sessionVariableTypes) {
    if (type == kDescrComment)
      PutValue(w, type, Nth(s.commentValues, comment++));
    else if (ValueSize(type))
      PutValue(w, type, Nth(s.values, plain++));
  }
  return w.Take();
}

ExperimentFileStatus ParseOverlayCatalogue(const std::vector<uint8_t>& bytes,
                                           std::vector<std::unique_ptr<ZQM_Overlay>>& overlays) {
  overlays.clear();
  ByteReader r(bytes);
  const int32_t c = r.I32();
  // An entry is 4 + 40 + 200 = 244 bytes. As this test covers all the entries at once, the loop
  // needs no check of its own.
  if (!r.ok() || c < 0 || uint64_t(c) * kOverlayEntrySize > r.Remaining()) return ExperimentFileStatus::CatalogueCut;
  for (int32_t i = 0; i < c; ++i) {
    auto o = std::make_unique<ZQM_Overlay>();
    o->number = r.I32();
    std::string s;
    r.ReadFixedString(s, kNameFieldSize);
    o->name.Set(s);
    r.ReadFixedString(s, kCommentValueSize);
    o->comment.Set(s);
    overlays.push_back(std::move(o));
  }
  return ExperimentFileStatus::Ok;
}

// Entries are dereferenced unchecked, so the list must hold no null pointers. Names beyond 40
// bytes and comments beyond 200 are cut.
std::vector<uint8_t> EncodeOverlayCatalogue(const std::vector<std::unique_ptr<ZQM_Overlay>>& overlays) {
  ByteWriter w(4 + overlays.size() * kOverlayEntrySize);
  w.PutI32(int32_t(overlays.size()));
  for (const auto& o : overlays) {
    w.PutI32(o->number);
    PutText(w, o->name.Str(), kNameFieldSize);
    PutText(w, o->comment.Str(), kCommentValueSize);
  }
  return w.Take();
}
