/*
 * Brings the current experiment's files up one format at a time and changes its in-memory form to
 * match. The first two steps pair the index entries with the loaded sessions, build a new
 * experiment file and index as byte buffers, and swap both in together through Commit. The third
 * leaves the session records as they are: it replaces the settings overlay by overlay and then
 * patches the build number. Files and folders a step creates are noted in Made, so that a failure
 * can remove them again. The version in memory changes after the disk does, and the next step's
 * version test relies on that.
 */
#include "experiments/ExperConversion.h"

#include <cstring>

#include "app/ZorvLog.h"
#include "experiments/ExperConversionFiles.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/ZQM_ExperimentList.h"
#include "platform/AtomicFile.h"
#include "platform/ByteCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes a value of this type takes in the experiment file. An unknown type counts as 0, so it adds
// nothing to the sizes summed below.
size_t Width(int32_t type) {
  switch (type) {
    case kDescrInt:
    case kDescrFloat: return 4;
    case kDescrString: return kTextValueSize;
    case kDescrComment: return kCommentValueSize;
    default: return 0;
  }
}

// Bytes before the session records, summed from the types because text and comment values are
// wider than numbers. A descriptor stores its value here, while a session variable has only its
// name and 4 bytes, its values being in the records.
size_t HeadSize(const ZQM_Experiment& e) {
  size_t n = kExperimentHeaderSize;
  for (int32_t t : e.descriptorTypes) n += kNameFieldSize + 4 + Width(t);
  return n + 4 + e.sessionVariableTypes.size() * (kNameFieldSize + 4);
}

size_t ValuesWidth(const ZQM_Experiment& e) {
  size_t n = 0;
  for (int32_t t : e.sessionVariableTypes) n += Width(t);
  return n;
}

// The caller must have checked that from + count lies within `in`; nothing is checked here.
void Append(Bytes& out, const Bytes& in, size_t from, size_t count) {
  out.insert(out.end(), in.begin() + ptrdiff_t(from), in.begin() + ptrdiff_t(from + count));
}

void AppendName(Bytes& out, const std::string& name) {
  const Bytes field = expfiles::EncodeNameField(name);
  out.insert(out.end(), field.begin(), field.end());
}

// An injected failure is tested first, so in that case the file is not touched at all.
bool Write(const std::string& path, const Bytes& bytes) {
  return !expfiles::InjectedFailure("write", path) &&
         platform::ReplaceFileAtomically(path, bytes) == platform::FileReplaceResult::Ok;
}

// One valid index entry with the session the reader made of it.
struct Entry {
  SessionIndexEntry index;
  // Owned by the experiment's session list, so that list must not change while a Source is in use.
  ZQM_Trial* session;
};

// What a step has to work on: the files read, the valid entries paired with
// the sessions (the reader kept the valid ones in index order).
struct Source {
  // x and i are the full paths of the experiment file and its index; xf and xi are their contents.
  std::string folder, name, x, i;
  Bytes xf, xi;
  std::vector<Entry> entries;
};

// Writes nothing, so a step can return at once when this fails, with nothing to undo. A bad index
// entry is logged and left out, whereas a mismatch with the loaded sessions ends the step.
bool ReadSource(ZQM_ExperimentList& list, ZQM_Experiment& e, Source& src, std::string& error) {
  src.folder = list.ExperimentFolder(e);
  src.name = e.name;
  src.x = src.folder + e.name + ".tvxf";
  src.i = src.folder + e.name + ".tvif";
  std::vector<SessionIndexEntry> index;
  if (platform::ReadWholeFile(src.x, kMaxExperimentFileSize, src.xf) != platform::FileReadResult::Ok ||
      platform::ReadWholeFile(src.i, kMaxExperimentFileSize, src.xi) != platform::FileReadResult::Ok ||
      ParseSessionIndex(src.xi, index) != ExperimentFileStatus::Ok || src.xf.size() < HeadSize(e)) {
    error = "the experiment file or its index cannot be read";
    return false;
  }
  const size_t recordSize = SessionRecordValueOffset(e) + ValuesWidth(e);
  size_t k = 0;
  for (const SessionIndexEntry& en : index) {
    // The sign is tested before the cast, since a negative position would become a huge unsigned
    // number. With records of 120 bytes and a file of 500, position 380 still fits and 381 does
    // not. When it does not fit, rec is null and the test below stops before reading it.
    const bool fits = en.position >= 0 && uint64_t(en.position) + recordSize <= src.xf.size();
    const uint8_t* rec = fits ? src.xf.data() + en.position : nullptr;
    if (!fits || int32_t(platform::LoadLE32(rec)) != en.number || platform::LoadLE16(rec + 4) != 1) {
      ZORV_LOG("C890", "Conversion of \"%s\": index entry of session %d has no valid record; it is dropped",
               src.x.c_str(), en.number);
      continue;
    }
    // k advances for valid entries only. If the index lists 1, 2, 3 and the record of 2 is bad,
    // the loaded sessions must begin 1, 3.
    if (k >= e.sessions.size() || e.sessions[k]->number != en.number) {
      error = "the experiment file changed since it was read";
      return false;
    }
    src.entries.push_back({en, e.sessions[k].get()});
    ++k;
  }
  return true;
}

// What a step made, removed again when it fails.
struct Made {
  std::vector<std::string> files;
  std::vector<std::string> folders;  // removed last, made first
  // Goes backwards, so that a folder made inside another is removed before its parent. The lists
  // are emptied, which makes a second call harmless.
  void Undo() {
    for (auto it = files.rbegin(); it != files.rend(); ++it) expfiles::RemoveFile(*it);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) expfiles::RemoveTree(*it);
    files.clear();
    folders.clear();
  }
};

// A file the step writes: remembered for removal when it did not exist.
bool WriteNew(const std::string& path, const Bytes& bytes, Made& made) {
  // Asked before writing, because afterwards the path exists either way. A file that was already
  // there is not noted, so Undo does not delete it.
  const bool existed = expfiles::PathExists(path);
  if (!Write(path, bytes)) return false;
  if (!existed) made.files.push_back(path);
  return true;
}

bool CopyNew(const std::string& from, const std::string& to, Made& made) {
  const bool existed = expfiles::PathExists(to);
  if (!expfiles::CopyFileReplacing(from, to)) return false;
  if (!existed) made.files.push_back(to);
  return true;
}

// The new experiment file and index into place. The old ones stay as hard
// links until both are replaced and `more` has succeeded; any failure puts
// them back.
bool Commit(const Source& src, const Bytes& tx, const Bytes& ti, const std::function<bool()>& more, std::string& error) {
  const std::string txPath = src.folder + src.name + ".twxf", tiPath = src.folder + src.name + ".twif";
  const std::string xKeep = src.x + ".old", iKeep = src.i + ".old";
  // Serves success and failure alike. Once a kept link has been renamed back its .old name is
  // gone, hence the test for existence.
  auto clean = [&] {
    for (const std::string& p : {txPath, tiPath, xKeep, iKeep})
      if (expfiles::PathExists(p)) expfiles::RemoveFile(p);
  };
  if (!Write(txPath, tx) || !Write(tiPath, ti)) {
    error = "the new experiment file or index could not be written";
    clean();
    return false;
  }
  // Leftover .old names have to go first, as a hard link cannot be made over an existing name.
  for (const std::string& p : {xKeep, iKeep})
    if (expfiles::PathExists(p)) expfiles::RemoveFile(p);
  // A rename over src.x only redirects that name, so the old contents live on under the .old link.
  if (!expfiles::HardLink(src.x, xKeep) || !expfiles::HardLink(src.i, iKeep)) {
    error = "the old experiment file and index could not be kept";
    clean();
    return false;
  }
  if (!expfiles::RenameReplace(txPath, src.x)) {
    error = "the new experiment file could not replace the old one";
    clean();
    return false;
  }
  // The old index is still in place if this fails, so only the experiment file has to be put back.
  if (!expfiles::RenameReplace(tiPath, src.i)) {
    error = "the new index could not replace the old one";
    ::rename(xKeep.c_str(), src.x.c_str());
    clean();
    return false;
  }
  // `more` runs while the old files can still be restored, and sets `error` itself. By now both
  // names lead to the new files, so both are put back.
  if (more && !more()) {
    ::rename(xKeep.c_str(), src.x.c_str());
    ::rename(iKeep.c_str(), src.i.c_str());
    clean();
    return false;
  }
  clean();
  return true;
}

Bytes IndexOf(const std::vector<SessionIndexEntry>& entries) { return EncodeSessionIndex(entries); }

// The first reason given is kept: `why` is used only when `error` is still empty. That is why
// callers can pass `error` itself after Commit has filled it.
bool Fail(std::string& error, const std::string& why, Made& made) {
  if (error.empty()) error = why;
  made.Undo();
  return false;
}

}  // namespace

// The first dot counts, not the last: "trial.01.avi" with ".tvsc" gives "trial.tvsc". The cut
// comes after the extension is added, so a stem of 38 characters with ".tvsc" makes 43 and loses
// the last three.
std::string DerivedFileName(const std::string& videoFileName, const char* extension) {
  const size_t dot = videoFileName.find('.');
  std::string n = (dot == std::string::npos ? videoFileName : videoFileName.substr(0, dot)) + extension;
  if (n.size() > kNameFieldSize) n.resize(kNameFieldSize);
  return n;
}

// Puts an arena file name into each session record, between the fixed part and the variable
// values, and writes that arena file from the loaded session. An experiment already at 4.1.1 or
// later is left alone and counts as success.
bool ConvertTo411(ZQM_ExperimentList& list, const ConversionHooks&, std::string& error) {
  ZQM_Experiment* e = list.GetCurrentExperiment();
  if (!e || e->VersionAtLeast(4, 1, 1)) return true;
  Source src;
  if (!ReadSource(list, *e, src, error)) return false;
  Made made;
  Bytes tx;
  Append(tx, src.xf, 0, HeadSize(*e));
  // The version sits in the first four bytes: major, minor, then the build as a 16-bit
  // little-endian number.
  tx[0] = 4;
  tx[1] = 1;
  platform::StoreLE16(tx.data() + 2, 1);
  const size_t head = SessionRecordValueOffset(*e), values = ValuesWidth(*e);
  std::vector<SessionIndexEntry> index;
  std::vector<std::string> arenaNames;
  for (const Entry& en : src.entries) {
    // The position is taken before the record is appended, so it is the record's start. Records
    // are packed without gaps: with 200 bytes of head, a fixed part of 60, a name of 40 and values
    // of 20, they start at 200, 320 and 440.
    index.push_back({en.index.number, int64_t(tx.size())});
    const std::string arena = DerivedFileName(en.session->videoFileName, ".tvsc");
    Append(tx, src.xf, size_t(en.index.position), head);
    AppendName(tx, arena);
    Append(tx, src.xf, size_t(en.index.position) + head, values);
    arenaNames.push_back(arena);
    const std::string path = JoinBareName(src.folder, arena);
    if (path.empty()) return Fail(error, "a session's arena file name is not a file name", made);
    const bool existed = expfiles::PathExists(path);
    // Also a session of a source that is not configured stops the step: it
    // would be left without its file.
    if (expfiles::InjectedFailure("write", path) || !list.WriteSessionArena(path, *en.session))
      return Fail(error, "the arena file " + path + " could not be written", made);
    if (!existed) made.files.push_back(path);
  }
  if (!Commit(src, tx, IndexOf(index), nullptr, error)) return Fail(error, error, made);
  // Memory follows only after Commit has succeeded, so a failed step leaves the experiment at its
  // former version.
  e->versionMajor = 4;
  e->versionMinor = 1;
  e->versionBuild = 1;
  for (size_t k = 0; k < src.entries.size(); ++k) src.entries[k].session->arenaFileName = arenaNames[k];
  return true;
}

// Adds a calibration file name to each record, again just before the values, and moves settings,
// backgrounds and arena files into overlay 0. Runs for 4.1.1 only.
bool ConvertTo412(ZQM_ExperimentList& list, const ConversionHooks&, std::string& error) {
  ZQM_Experiment* e = list.GetCurrentExperiment();
  if (!e || !e->IsVersion411()) return true;
  Source src;
  if (!ReadSource(list, *e, src, error)) return false;
  Made made;
  const std::string overlays = src.folder + "Overlays", o0 = overlays + "/0/";
  if (!expfiles::IsRealFolder(overlays)) {
    if (!expfiles::MakeFolder(overlays)) return Fail(error, "the overlay folder could not be made", made);
    made.folders.push_back(overlays);
  }
  if (!expfiles::IsRealFolder(o0)) {
    if (!expfiles::MakeFolder(o0)) return Fail(error, "the master overlay's folder could not be made", made);
    made.folders.push_back(o0);
  }
  // Copied into the master overlay; the originals go once the step is done.
  std::vector<std::string> originals;
  // A file that is absent, or whose name is not a bare file name, is passed over as success; only
  // a failed copy stops the step.
  auto carry = [&](const std::string& name) {
    const std::string from = JoinBareName(src.folder, name);
    if (from.empty() || !expfiles::IsRegularFile(from)) return true;
    if (!CopyNew(from, o0 + name, made)) return false;
    originals.push_back(from);
    return true;
  };
  if (!carry(src.name + ".tvst")) return Fail(error, "the settings file could not be copied", made);
  for (int k = 1; k <= ZQM_ExperimentList::kMaxSources; ++k)
    if (!carry(src.name + std::to_string(k) + ".tvbg")) return Fail(error, "a background image could not be copied", made);

  Bytes tx;
  Append(tx, src.xf, 0, HeadSize(*e));
  // Only the build changes, since the version test above has already established 4.1.
  platform::StoreLE16(tx.data() + 2, 2);
  const size_t head = SessionRecordValueOffset(*e), values = ValuesWidth(*e);
  std::vector<SessionIndexEntry> index;
  std::vector<std::string> calibrationNames;
  for (const Entry& en : src.entries) {
    index.push_back({en.index.number, int64_t(tx.size())});
    const std::string calibration = DerivedFileName(en.session->videoFileName, ".tvcb");
    Append(tx, src.xf, size_t(en.index.position), head);
    AppendName(tx, calibration);
    Append(tx, src.xf, size_t(en.index.position) + head, values);
    calibrationNames.push_back(calibration);
    if (!carry(en.session->arenaFileName)) return Fail(error, "an arena file could not be copied", made);
    const std::string path = JoinBareName(o0, calibration);
    if (path.empty()) return Fail(error, "a session's calibration file name is not a file name", made);
    const bool existed = expfiles::PathExists(path);
    if (expfiles::InjectedFailure("write", path) || !list.WriteSessionCalibration(path, *en.session))
      return Fail(error, "the calibration file " + path + " could not be written", made);
    if (!existed) made.files.push_back(path);
  }
  const std::string catalogue = src.folder + src.name + ".tvov";
  // Handed to Commit as its last action, so that a catalogue that cannot be written also brings
  // back the old experiment file and index.
  auto writeCatalogue = [&] {
    std::vector<std::unique_ptr<ZQM_Overlay>> master;
    auto o = std::make_unique<ZQM_Overlay>();
    o->number = 0;
    o->name.Set("Master");
    o->comment.Set("Overlay for recording");
    master.push_back(std::move(o));
    if (WriteNew(catalogue, EncodeOverlayCatalogue(master), made)) return true;
    error = "the overlay catalogue could not be written";
    return false;
  };
  if (!Commit(src, tx, IndexOf(index), writeCatalogue, error)) return Fail(error, error, made);
  // The new format is in force by now, so an original that cannot be removed is logged and does
  // not fail the step.
  for (const std::string& p : originals)
    if (!expfiles::RemoveFile(p))
      ZORV_LOG("C891", "Conversion of \"%s\": \"%s\" was copied but could not be removed", src.x.c_str(), p.c_str());
  e->versionBuild = 2;
  for (size_t k = 0; k < src.entries.size(); ++k) src.entries[k].session->calibrationFileName = calibrationNames[k];
  // Repeats in memory what the catalogue now holds; number, name and comment must stay the same in
  // both places.
  e->overlays.clear();
  auto o = std::make_unique<ZQM_Overlay>();
  o->number = 0;
  o->name.Set("Master");
  o->comment.Set("Overlay for recording");
  e->overlays.push_back(std::move(o));
  list.SetCurrentOverlayIndex(0);
  return true;
}

// Runs for 4.1.2 only. Overlays without a settings file are skipped.
bool ConvertTo413(ZQM_ExperimentList& list, const ConversionHooks& hooks, std::string& error) {
  ZQM_Experiment* e = list.GetCurrentExperiment();
  if (!e || !e->IsVersionAbove411() || e->IsVersionAbove412()) return true;
  const std::string folder = list.ExperimentFolder(*e), x = folder + e->name + ".tvxf";
  struct Done {
    std::string settings, text;
  };
  // Overlays whose text settings have already been replaced. The one in progress is not listed
  // yet, so its failure branches remove its .bin and .txt themselves before calling undo.
  std::vector<Done> done;
  Made made;
  auto undo = [&] {
    // The text settings go back in place of the binary ones.
    for (auto it = done.rbegin(); it != done.rend(); ++it) ::rename(it->text.c_str(), it->settings.c_str());
    made.Undo();
    return false;
  };
  // Without this flag an overlay numbered 0 in first place would equal the starting value of
  // `previous` and end the loop at once.
  bool first = true;
  int32_t previous = 0;
  for (const auto& o : e->overlays) {
    if (!first && o->number == previous) break;
    first = false;
    previous = o->number;
    const std::string dir = OverlayFolder(folder, o->number);
    if (dir.empty()) continue;
    const std::string p = dir + e->name + ".tvst", text = p + ".txt", binary = p + ".bin";
    if (!expfiles::IsRegularFile(p)) continue;
    // The flag is cleared before the result is looked at, so a failed load does not leave it set.
    list.SetConvertingSettings(true);
    const bool loaded = hooks.loadTextSettings && hooks.loadTextSettings(p);
    list.SetConvertingSettings(false);
    if (!loaded) {
      error = "the settings file " + p + " could not be loaded";
      return undo();
    }
    // Saves what the load just above put into the program, so nothing may load other settings in
    // between. Writing to .bin leaves the text file untouched until the rename.
    if (!hooks.saveBinarySettings || !hooks.saveBinarySettings(binary)) {
      if (expfiles::PathExists(binary)) expfiles::RemoveFile(binary);
      error = "the binary settings could not be written for " + p;
      return undo();
    }
    // The text stays as .tvst.txt (a hard link) until the binary form is in place.
    if (!expfiles::HardLink(p, text)) {
      expfiles::RemoveFile(binary);
      error = "the text settings could not be kept as " + text;
      return undo();
    }
    if (!expfiles::RenameReplace(binary, p)) {
      expfiles::RemoveFile(binary);
      expfiles::RemoveFile(text);
      error = "the binary settings could not replace " + p;
      return undo();
    }
    // Listed before the analysis files are written, so that a failure there also restores this
    // overlay's text settings.
    done.push_back({p, text});
    for (const char* ext : {".tvap", ".tves"}) {
      const std::string path = dir + e->name + ext;
      const bool existed = expfiles::PathExists(path);
      const auto& write = std::string(ext) == ".tvap" ? hooks.writeAnalysisParameters : hooks.writeExcludedSessions;
      if (!write || !write(path)) {
        // A failed write may have left part of a file. It is not in `made` yet, so it is removed
        // here, unless the path existed before.
        if (!existed && expfiles::PathExists(path)) expfiles::RemoveFile(path);
        error = "the file " + path + " could not be written";
        return undo();
      }
      if (!existed) made.files.push_back(path);
    }
  }
  // The build number last: until here the experiment is still 4.1.2.
  Bytes xf;
  // At least 4 bytes are needed because the build is stored at offsets 2 and 3. Size and record
  // positions stay the same, so the index needs no rewriting.
  if (platform::ReadWholeFile(x, kMaxExperimentFileSize, xf) != platform::FileReadResult::Ok || xf.size() < 4) {
    error = "the experiment file cannot be read";
    return undo();
  }
  platform::StoreLE16(xf.data() + 2, 3);
  if (!Write(x, xf)) {
    error = "the experiment file could not be written";
    return undo();
  }
  e->versionBuild = 3;
  // The loop left the last converted overlay's settings loaded, so the first overlay's are loaded
  // again here. This has no result to check, and the step counts as done either way.
  list.SetCurrentOverlayIndex(0);
  if (!e->overlays.empty()) {
    const std::string dir = OverlayFolder(folder, e->overlays.front()->number);
    if (!dir.empty() && expfiles::IsRegularFile(dir + e->name + ".tvst") && hooks.loadExperimentSettings) {
      list.SetReadingSessionArenas(true);
      hooks.loadExperimentSettings();
      list.SetReadingSessionArenas(false);
    }
  }
  return true;
}

// Each step raises the version in memory, which lets the next test pass: an experiment before
// 4.1.1 goes through all three. If a later step fails, the earlier ones stand, and another call
// resumes from the version reached.
bool ConvertCurrentExperiment(ZQM_ExperimentList& list, const ConversionHooks& hooks, std::string& error) {
  const ZQM_Experiment* e = list.GetCurrentExperiment();
  if (!e) return true;
  if (!e->VersionAtLeast(4, 1, 1) && !ConvertTo411(list, hooks, error)) return false;
  if (list.GetCurrentExperiment()->IsVersion411() && !ConvertTo412(list, hooks, error)) return false;
  return ConvertTo413(list, hooks, error);
}
