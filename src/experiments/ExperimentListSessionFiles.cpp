// The experiment list's per-session files: reading them into a source,
// writing them from it, checking them against it, appending a new session,
// and the update that carries one arena or calibration edit to every session.
#include <filesystem>
#include <system_error>

#include "app/ZorvLog.h"
#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/ExperimentSources.h"
#include "experiments/SessionArenaFile.h"
#include "experiments/SessionCalibrationFile.h"
#include "experiments/ZQM_ExperimentList.h"
#include "platform/AtomicFile.h"
#include "platform/ByteCodec.h"
#include "platform/PostMessage.h"

namespace fs = std::filesystem;
using platform::CSLock;

namespace {

// Passed as the size limit whenever a calibration file is read here, both for applying it and for
// patching its header.
constexpr int64_t kMaxCalibrationFileSize = 4096;

// Gives null for a missing experiment or an index outside the list, so callers can pass
// GetCurrentExperiment() and an unchecked index straight in and test one pointer.
ZQM_Trial* SessionAt(ZQM_Experiment* e, int32_t i) {
  if (!e || i < 0 || size_t(i) >= e->sessions.size()) return nullptr;
  return e->sessions[size_t(i)].get();
}

// Copies the half-open range [from, to), so equal bounds copy nothing. The caller must keep from
// <= to <= in.size(), and the two vectors must be different objects.
void AppendRange(std::vector<uint8_t>& out, const std::vector<uint8_t>& in, size_t from, size_t to) {
  out.insert(out.end(), in.begin() + ptrdiff_t(from), in.begin() + ptrdiff_t(to));
}

void AppendI32(std::vector<uint8_t>& out, int32_t v) {
  uint8_t b[4];
  platform::StoreLE32(b, uint32_t(v));
  out.insert(out.end(), b, b + 4);
}

}  // namespace

// Null means the session cannot be worked on now. With 4 sources configured, a session recorded on
// source index 4 or higher has no engine; a configured slot may have none either.
SourceEngine* ZQM_ExperimentList::SessionEngine(const ZQM_Trial& s) const {
  if (s.sourceIndex >= sources_->GetSourceCount()) return nullptr;
  return sources_->GetEngine(s.sourceIndex);
}

// The index picks the overlay, but the folder is named by the overlay's own number: index 2 with
// number 5 gives Overlays/5/. Without a valid current overlay the result is empty, which the path
// methods below pass on.
std::string ZQM_ExperimentList::CurrentOverlayFolder(const ZQM_Experiment& e) const {
  if (currentOverlayIndex < 0 || size_t(currentOverlayIndex) >= e.overlays.size()) return std::string();
  return OverlayFolder(ExperimentFolder(e), e.overlays[size_t(currentOverlayIndex)]->number);
}

// Above version 4.1.1 each overlay folder holds its own arena files; at exactly 4.1.1 they lie in
// the experiment folder, and older experiments have none. An empty result stands for no usable
// path, including a stored name that is not a bare file name.
std::string ZQM_ExperimentList::SessionArenaPath(const ZQM_Experiment& e, const ZQM_Trial& s) const {
  if (e.IsVersionAbove411()) {
    const std::string o = CurrentOverlayFolder(e);
    return o.empty() ? o : JoinBareName(o, s.arenaFileName);
  }
  if (e.IsVersion411()) return JoinBareName(ExperimentFolder(e), s.arenaFileName);
  return std::string();
}

std::string ZQM_ExperimentList::SessionCalibrationPath(const ZQM_Experiment& e, const ZQM_Trial& s) const {
  if (!e.IsVersionAbove411()) return std::string();
  const std::string o = CurrentOverlayFolder(e);
  return o.empty() ? o : JoinBareName(o, s.calibrationFileName);
}

// An empty path is handled as a file that cannot be created, so it is logged and flagged like a
// real write failure. Pass the session as flagged only for arena files, because the flag set is
// arenaFileProblem; the other writers pass null.
bool ZQM_ExperimentList::ReplaceSessionFile(const std::string& path, const std::vector<uint8_t>& bytes,
                                            ZQM_Trial* flagged) {
  const platform::FileReplaceResult r =
      path.empty() ? platform::FileReplaceResult::CreateFailed : platform::ReplaceFileAtomically(path, bytes);
  if (r == platform::FileReplaceResult::Ok) return true;
  ZORV_LOG("C873", "Session file \"%s\" could not be written (%s); the old file is kept", path.c_str(),
           r == platform::FileReplaceResult::RenameFailed ? "rename failed"
           : r == platform::FileReplaceResult::WriteFailed ? "write failed"
                                                           : "cannot be created");
  if (flagged) flagged->arenaFileProblem = 1;
  return false;
}

// ---- Reading into a source --------------------------------------------------

void ZQM_ExperimentList::ReadSessionArena(const std::string& path, ZQM_Trial& s) {
  SourceEngine* engine = SessionEngine(s);
  if (!engine) return;
  std::vector<uint8_t> bytes;
  if (path.empty() || platform::ReadWholeFile(path, kMaxSessionArenaFileSize, bytes) != platform::FileReadResult::Ok) {
    s.arenaFileProblem = 1;
    return;
  }
  ArenaFileLayout file;
  const ArenaFileParse p = ParseSessionArenaFile(bytes, file);
  if (p == ArenaFileParse::Malformed) {
    ZORV_LOG("C874", "Session arena file \"%s\" is damaged; it is not applied", path.c_str());
    s.arenaFileProblem = 1;
    return;
  }
  // A file without an arena is a valid state, so neither flag is set and the engine keeps what it
  // has.
  if (p == ArenaFileParse::NoArena) return;
  CSLock el(engine->Lock());
  if (ApplySessionArena(file, engine->GetArena(), engine->GetFrame()).arenaChanged) s.arenaChanged = 1;
}

// Unlike the arena, a calibration file that is missing or unreadable is passed over without a log
// line or a flag.
void ZQM_ExperimentList::ReadSessionCalibration(const std::string& path, ZQM_Trial& s) {
  SourceEngine* engine = SessionEngine(s);
  if (!engine || path.empty()) return;
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(path, kMaxCalibrationFileSize, bytes) != platform::FileReadResult::Ok) return;
  CSLock el(engine->Lock());
  if (!ApplySessionCalibration(bytes, *engine))
    ZORV_LOG("C874", "Session calibration file \"%s\" is cut short; it is not applied", path.c_str());
}

// Applies the arena first and the calibration second, each under its own hold of the engine lock.
// The list lock stays held across both, which keeps the update thread from rewriting these files
// between the two reads.
void ZQM_ExperimentList::LoadSessionFiles(int32_t sessionIndex) {
  ZQM_Experiment* e = GetCurrentExperiment();
  ZQM_Trial* s = SessionAt(e, sessionIndex);
  if (!s || !e->IsVersionAbove411()) return;
  CSLock l(lock);
  if (!SessionEngine(*s)) return;
  ReadSessionArena(SessionArenaPath(*e, *s), *s);
  ReadSessionCalibration(SessionCalibrationPath(*e, *s), *s);
}

// ---- Writing from a source --------------------------------------------------

bool ZQM_ExperimentList::WriteSessionArena(const std::string& path, ZQM_Trial& s) {
  SourceEngine* engine = SessionEngine(s);
  if (!engine) return false;
  std::vector<uint8_t> bytes;
  {
    // The inner block limits this hold to the encoding, so the disk write does not extend it. When
    // UpdateOneSession is the caller, its own outer hold still covers the write.
    CSLock el(engine->Lock());
    bytes = EncodeSessionArena(engine->GetArena());
  }
  if (!ReplaceSessionFile(path, bytes, &s)) return false;
  s.arenaChanged = 0;
  s.arenaFileProblem = 0;
  return true;
}

bool ZQM_ExperimentList::WriteSessionCalibration(const std::string& path, ZQM_Trial& s) {
  SourceEngine* engine = SessionEngine(s);
  if (!engine) return false;
  std::vector<uint8_t> bytes;
  {
    CSLock el(engine->Lock());
    bytes = EncodeSessionCalibration(*engine);
  }
  return ReplaceSessionFile(path, bytes, nullptr);
}

// Replaces the leading header bytes with the engine's current ones and keeps everything after them
// as read. A file shorter than the header is refused, because the copy below would run past the
// end of its buffer.
bool ZQM_ExperimentList::PatchSessionCalibrationHeader(const std::string& path, ZQM_Trial& s) {
  SourceEngine* engine = SessionEngine(s);
  std::vector<uint8_t> bytes;
  if (!engine || path.empty() ||
      platform::ReadWholeFile(path, kMaxCalibrationFileSize, bytes) != platform::FileReadResult::Ok)
    return false;  // a missing file is skipped
  if (bytes.size() < kCalibrationHeaderSize) {
    ZORV_LOG("C874", "Session calibration file \"%s\" is cut short; it is not patched", path.c_str());
    return false;
  }
  std::vector<uint8_t> header;
  {
    CSLock el(engine->Lock());
    header = EncodeSessionCalibrationHeader(*engine);
  }
  std::copy(header.begin(), header.end(), bytes.begin());
  return ReplaceSessionFile(path, bytes, nullptr);
}

// Saves the background next to the arena file as width, height and 4 bytes per pixel. False also
// covers the ordinary case that there is nothing to save: another tracking mode, no loaded
// background or an empty image.
bool ZQM_ExperimentList::WriteSessionBackground(const std::string& arenaPath, ZQM_Trial& s) {
  SourceEngine* engine = SessionEngine(s);
  if (!engine || arenaPath.size() < 4) return false;
  std::vector<uint8_t> bytes;
  {
    CSLock el(engine->Lock());
    if (engine->GetTrackingMode() != 1 || !engine->GetBackgroundLoaded()) return false;
    const int32_t w = engine->GetBackgroundImageWidth(), h = engine->GetBackgroundImageHeight();
    if (w <= 0 || h <= 0) return false;
    // Widening to size_t before multiplying keeps a large image from overflowing 32-bit
    // arithmetic. A 640 by 480 image takes 8 + 1228800 = 1228808 bytes.
    bytes.resize(8 + size_t(w) * size_t(h) * 4);
    platform::StoreLE32(bytes.data(), uint32_t(w));
    platform::StoreLE32(bytes.data() + 4, uint32_t(h));
    engine->CopyBackgroundImage(bytes.data() + 8);
  }
  // Swaps the last four characters and keeps the dot, so "run.abcd" becomes "run.tvbg". The arena
  // name must therefore end in a four-letter extension.
  return ReplaceSessionFile(arenaPath.substr(0, arenaPath.size() - 4) + "tvbg", bytes, nullptr);
}

// Accepts version 4.1.1 itself as well as later ones, matching the two locations SessionArenaPath
// knows. Calibration saving below needs a version above 4.1.1, since earlier ones have no
// calibration path.
void ZQM_ExperimentList::SaveSessionArena(int32_t sessionIndex) {
  ZQM_Experiment* e = GetCurrentExperiment();
  ZQM_Trial* s = SessionAt(e, sessionIndex);
  if (!s || currentSessionIndex < 0 || !e->VersionAtLeast(4, 1, 1)) return;
  CSLock l(lock);
  if (SessionEngine(*s)) WriteSessionArena(SessionArenaPath(*e, *s), *s);
}

void ZQM_ExperimentList::SaveSessionCalibration(int32_t sessionIndex) {
  ZQM_Experiment* e = GetCurrentExperiment();
  ZQM_Trial* s = SessionAt(e, sessionIndex);
  if (!s || !e->IsVersionAbove411()) return;
  CSLock l(lock);
  if (SessionEngine(*s)) WriteSessionCalibration(SessionCalibrationPath(*e, *s), *s);
}

// Compares each session's file with its engine's arena without applying anything. The flags it
// leaves decide which sessions RunSessionUpdate skips for arena edits.
void ZQM_ExperimentList::CheckSessionArenaFiles(bool withZones) {
  ZQM_Experiment* e = GetCurrentExperiment();
  if (!e || !e->IsVersionAbove411()) return;
  for (auto& sp : e->sessions) {
    ZQM_Trial& s = *sp;
    // Cleared before the engine test, so a session without an engine ends with both flags clear
    // rather than with results of an earlier check.
    s.arenaChanged = 0;
    s.arenaFileProblem = 0;
    const std::string path = SessionArenaPath(*e, s);
    CSLock l(lock);
    SourceEngine* engine = SessionEngine(s);
    if (!engine) continue;
    std::vector<uint8_t> bytes;
    if (path.empty() || platform::ReadWholeFile(path, kMaxSessionArenaFileSize, bytes) != platform::FileReadResult::Ok) {
      s.arenaFileProblem = 1;
      continue;
    }
    ArenaFileLayout file;
    const ArenaFileParse p = ParseSessionArenaFile(bytes, file);
    if (p == ArenaFileParse::Malformed) {
      s.arenaFileProblem = 1;
      continue;
    }
    CSLock el(engine->Lock());
    // A file without an arena has nothing to compare and stays unflagged.
    if (p == ArenaFileParse::Ok && SessionArenaDiffers(file, engine->GetArena(), withZones)) s.arenaChanged = 1;
  }
}

// ---- New sessions -----------------------------------------------------------

bool ZQM_ExperimentList::AddSessionToFiles(int32_t k) {
  ZQM_Experiment* e = GetCurrentExperiment();
  if (!e || k < 0 || k >= kMaxSources) return false;
  ZQM_Trial* s = SessionAt(e, e->newestSessionPerSource[size_t(k)]);
  if (!s) return false;
  const std::string p = ExperimentFolder(*e);
  const std::string xfPath = p + e->name + ".tvxf", xiPath = p + e->name + ".tvif";
  std::vector<uint8_t> xf, xi;
  std::vector<SessionIndexEntry> entries;
  // Both files must be readable before either is touched. The header size test comes before the
  // count at byte 22 is loaded.
  if (platform::ReadWholeFile(xfPath, kMaxExperimentFileSize, xf) != platform::FileReadResult::Ok ||
      platform::ReadWholeFile(xiPath, kMaxExperimentFileSize, xi) != platform::FileReadResult::Ok ||
      xf.size() < kExperimentHeaderSize || ParseSessionIndex(xi, entries) != ExperimentFileStatus::Ok) {
    ZORV_LOG("C875", "Session not added: \"%s\" or its index cannot be read", xfPath.c_str());
    return false;
  }
  // Each file grows from its own count; the new number follows the
  // highest listed one.
  const int32_t headerCount = int32_t(platform::LoadLE32(xf.data() + 22));
  int32_t number = 0;
  // With listed numbers 0, 1 and 4 the new one is 5, so a gap is not refilled; an empty index
  // gives 0.
  for (const auto& en : entries) number = std::max(number, en.number + 1);
  s->number = number;
  // The entry stores where the record will start, so the size must be taken before the record is
  // appended: a 5000-byte file puts the new record at offset 5000.
  entries.push_back({number, int64_t(xf.size())});
  const std::vector<uint8_t> record = EncodeSessionRecord(*e, *s);
  xf.insert(xf.end(), record.begin(), record.end());
  platform::StoreLE32(xf.data() + 22, uint32_t(headerCount + 1));
  // The experiment file first: a crash in between leaves at worst a record
  // that no index entry lists.
  if (!ReplaceSessionFile(xfPath, xf, nullptr)) return false;
  // Set between the two writes so that the count in memory agrees with the header just saved, even
  // if the index write then fails.
  e->sessionCount = headerCount + 1;
  if (!ReplaceSessionFile(xiPath, EncodeSessionIndex(entries), nullptr)) return false;

  // Held from here on because the update thread rewrites session files under the same lock.
  CSLock l(lock);
  if (e->IsVersionAbove411()) {
    for (const auto& o : e->overlays) {
      const std::string folder = OverlayFolder(p, o->number);
      std::error_code ec;
      // Folders are not created here; an overlay whose folder is absent is skipped. The error-code
      // overload reports a file system failure as false instead of throwing.
      if (folder.empty() || !fs::is_directory(folder, ec)) continue;
      const std::string arena = JoinBareName(folder, s->arenaFileName);
      WriteSessionArena(arena, *s);
      WriteSessionCalibration(JoinBareName(folder, s->calibrationFileName), *s);
      if (!arena.empty()) WriteSessionBackground(arena, *s);
    }
  } else if (e->IsVersion411()) {
    WriteSessionArena(JoinBareName(p, s->arenaFileName), *s);
  }
  return true;
}

// ---- The session-file update ------------------------------------------------

bool ZQM_ExperimentList::StartSessionUpdate(QObject* window) {
  ZQM_Experiment* e = GetCurrentExperiment();
  if (!e || !e->VersionAtLeast(4, 1, 1) || updateRunning.load()) return false;
  progressWindow = window;
  updateDoneCount = 0;
  updateTotal = int32_t(e->sessions.size());
  updateRunning = true;
  return true;
}

// wParam 0 reports progress with the number of sessions done in lParam; wParam 1 reports the end.
// Without a window nothing is posted.
void ZQM_ExperimentList::Post(intptr_t wParam, intptr_t lParam) {
  if (progressWindow) platform::PostMessage(progressWindow, kSessionUpdateMessage, wParam, lParam);
}

// Carries one edit through every session. An invalid request skips the loop but still reaches the
// end, where the running flag is cleared and the end message posted, so a waiting window is
// released on every path.
void ZQM_ExperimentList::RunSessionUpdate(const SessionUpdateRequest& r) {
  ZQM_Experiment* e = GetCurrentExperiment();
  const bool calibration = r.kind == kUpdateAllSessionCalibrations || r.kind == kUpdateAllSessionCalibrationHeaders;
  const bool needsZone = r.kind == kAppendZoneShape || r.kind == kDeleteZone || r.kind == kDeleteZoneShape ||
                         r.kind == kDeleteZoneShapes;
  const bool needsShape = r.kind == kDeleteArenaShape || r.kind == kDeleteZoneShape;
  // Only the lower bounds can be tested here. The upper ones depend on each session's file, so
  // RewriteArenaFile tests them.
  bool runs = e && r.kind >= 0 && r.kind <= 10 && (!needsZone || r.zoneIndex >= 0) &&
              (!needsShape || r.shapeIndex >= 0);
  if (runs) runs = calibration ? e->IsVersionAbove411() : e->VersionAtLeast(4, 1, 1);
  if (runs) {
    // By index under the lock: a recording that ends meanwhile appends a
    // session on the interface thread (under the same lock).
    for (size_t i = 0;; ++i) {
      {
        CSLock l(lock);
        if (i >= e->sessions.size()) break;
        ZQM_Trial* sp = e->sessions[i].get();
        // An arena edit assumes the file matches the arena before the edit, so sessions flagged as
        // changed or unreadable are left alone. Calibration kinds do not depend on the arena and
        // ignore the flags. A skipped session still counts as a progress step.
        if (SessionEngine(*sp) && (calibration || (!sp->arenaChanged && !sp->arenaFileProblem)))
          UpdateOneSession(r, *e, *sp);
      }
      // The count travels with the message, so a late handler still shows
      // every step.
      const int32_t done = ++updateDoneCount;
      Post(0, done);
    }
  }
  // Cleared before the end message goes out, so a handler reacting to that message can already
  // start another update.
  updateRunning = false;
  Post(1, 0);
}

// Requires the list lock and a session whose engine exists, both ensured by RunSessionUpdate. The
// writers called here take the engine lock again on the same thread, so that lock has to be
// recursive.
bool ZQM_ExperimentList::UpdateOneSession(const SessionUpdateRequest& r, ZQM_Experiment& e, ZQM_Trial& s) {
  SourceEngine* engine = SessionEngine(s);
  CSLock el(engine->Lock());
  switch (r.kind) {
    case kUpdateAllSessionArenas: return WriteSessionArena(SessionArenaPath(e, s), s);
    case kUpdateAllSessionCalibrations: return WriteSessionCalibration(SessionCalibrationPath(e, s), s);
    case kUpdateAllSessionCalibrationHeaders: return PatchSessionCalibrationHeader(SessionCalibrationPath(e, s), s);
    default: return RewriteArenaFile(r, SessionArenaPath(e, s), s, *engine);
  }
}

// Edits the file as bytes: ranges the edit does not touch are copied unchanged, and just the
// affected count and record differ. New shapes come from the engine's arena, so the edit must
// already be made there; deletions rely on the file's layout alone. The caller holds the engine
// lock.
bool ZQM_ExperimentList::RewriteArenaFile(const SessionUpdateRequest& r, const std::string& path, ZQM_Trial& s,
                                          SourceEngine& engine) {
  std::vector<uint8_t> in;
  if (path.empty() || platform::ReadWholeFile(path, kMaxSessionArenaFileSize, in) != platform::FileReadResult::Ok) {
    s.arenaFileProblem = 1;
    return false;
  }
  ArenaFileLayout f;
  const ArenaFileParse p = ParseSessionArenaFile(in, f);
  if (p == ArenaFileParse::NoArena) return false;  // readers ignore the rest of such a file
  if (p == ArenaFileParse::Malformed) {
    ZORV_LOG("C874", "Session arena file \"%s\" is damaged; it is not updated", path.c_str());
    s.arenaFileProblem = 1;
    return false;
  }
  const ZQM_Arena* arena = engine.GetArena();
  const int32_t S = int32_t(f.shapes.size()), Z = int32_t(f.zones.size());
  // The shape count occupies bytes 8 to 11, the shape records start at 12, and they end where the
  // zone count begins.
  const size_t shapesBegin = 12, zonePart = f.zoneCountAt, end = in.size();
  const int32_t z = r.zoneIndex, i = r.shapeIndex;
  std::vector<uint8_t> out;
  out.reserve(in.size() + 256);
  bool ok = true;
  switch (r.kind) {
    // The arena's last shape is the new one. It goes after the file's existing shapes and directly
    // before the zone count, which moves back by the record's length.
    case kAppendArenaShape:
      ok = arena && arena->ShapeCount() > 0;
      if (!ok) break;
      AppendRange(out, in, 0, 8);
      AppendI32(out, S + 1);
      AppendRange(out, in, shapesBegin, zonePart);
      AppendShapeRecord(out, *arena->shapes.back());
      AppendRange(out, in, zonePart, end);
      break;
    case kAppendZone:
      ok = arena && arena->ZoneCount() > 0;
      if (!ok) break;
      out = in;
      platform::StoreLE32(out.data() + f.zoneCountAt, uint32_t(arena->ZoneCount()));
      AppendZoneRecord(out, *arena->zones.back());
      break;
    case kAppendZoneShape: {
      const ZQM_BasicZOI* zone = arena ? arena->Zone(z) : nullptr;
      // The zone must exist both in the file, which gives the insert position, and in the engine,
      // which gives the shape.
      ok = z < Z && zone && zone->ShapeCount() > 0;
      if (!ok) break;
      const ArenaFileZone& fz = f.zones[size_t(z)];
      AppendRange(out, in, 0, fz.countAt);
      AppendI32(out, int32_t(fz.shapes.size()) + 1);
      // Resumes after the old 4-byte count. With the count at 200, two shapes and the zone ending
      // at 260, the output is bytes 0-199, the count 3, bytes 204-259, the new record, then the
      // rest from 260.
      AppendRange(out, in, fz.countAt + 4, fz.end);
      AppendShapeRecord(out, *zone->shapes.back(), zone->kind == kArenaObjectDynamicZone);
      AppendRange(out, in, fz.end, end);
      break;
    }
    // With shapes at 12-40, 40-70 and 70-100, deleting index 1 writes the count 2, copies 12-40
    // and goes on from 70, leaving the file 30 bytes shorter.
    case kDeleteArenaShape:
      ok = i < S;
      if (!ok) break;
      AppendRange(out, in, 0, 8);
      AppendI32(out, S - 1);
      AppendRange(out, in, shapesBegin, f.shapes[size_t(i)].begin);
      AppendRange(out, in, f.shapes[size_t(i)].end, end);
      break;
    case kDeleteArenaShapes:
      AppendRange(out, in, 0, 8);
      AppendI32(out, 0);
      AppendRange(out, in, zonePart, end);
      break;
    // Removes the zone together with its shapes. Later zones move down one place, so a former zone
    // 3 becomes zone 2 when zone 2 is deleted.
    case kDeleteZone:
      ok = z < Z;
      if (!ok) break;
      AppendRange(out, in, 0, zonePart);
      AppendI32(out, Z - 1);
      AppendRange(out, in, zonePart + 4, f.zones[size_t(z)].begin);
      AppendRange(out, in, f.zones[size_t(z)].end, end);
      break;
    case kDeleteZoneShape: {
      ok = z < Z && i < int32_t(f.zones[size_t(z)].shapes.size());
      if (!ok) break;
      const ArenaFileZone& fz = f.zones[size_t(z)];
      AppendRange(out, in, 0, fz.countAt);
      AppendI32(out, int32_t(fz.shapes.size()) - 1);
      AppendRange(out, in, fz.countAt + 4, fz.shapes[size_t(i)].begin);
      AppendRange(out, in, fz.shapes[size_t(i)].end, end);
      break;
    }
    // The zone itself stays, with its leading fields intact and a shape count of 0.
    case kDeleteZoneShapes: {
      ok = z < Z;
      if (!ok) break;
      const ArenaFileZone& fz = f.zones[size_t(z)];
      AppendRange(out, in, 0, fz.countAt);
      AppendI32(out, 0);
      AppendRange(out, in, fz.end, end);
      break;
    }
    default: return false;
  }
  if (!ok) {
    // The file no longer matches what the edit assumed of it.
    s.arenaChanged = 1;
    return false;
  }
  // No flag needs clearing on success, because RunSessionUpdate lets arena edits through only for
  // sessions with both flags clear.
  return ReplaceSessionFile(path, out, &s);
}
