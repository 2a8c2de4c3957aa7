/*
 * Checks experiment names, builds the first files of a new experiment in memory, and creates,
 * renames or deletes an experiment's folder on disk. Creation and renaming are all or nothing: a
 * failed creation removes the folder it made, and a failed rename is taken back through a journal.
 * Paths are put together from the recording folder and the name, and a name that JoinBareName
 * refuses is turned down before the disk is changed. The in-memory experiment gets its new name
 * only after the last rename on disk has worked.
 */
#include "experiments/ui/ExperBrowserEdits.h"

#include <climits>
#include <cstdlib>

#include "experiments/ExperConversionFiles.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ExperimentPaths.h"
#include "platform/AtomicFile.h"

namespace {

// Accepts the folder with or without its final slash: "/rec" and "/rec/" with "A" both give
// "/rec/A". An empty folder gives the bare name.
std::string Folder(const std::string& recordingFolder, const std::string& name) {
  std::string f = recordingFolder;
  if (!f.empty() && f.back() != '/') f += '/';
  return f + name;
}

// Resolves links and relative parts. Empty means that the path could not be resolved, which the
// deletion treats as a refusal.
std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::string();
  return std::string(buf);
}

}  // namespace

// Only the plain space is removed, so a tab stays. A name of nothing but spaces becomes empty.
QString TrimmedName(const QString& name) {
  qsizetype b = 0, e = name.size();
  while (b < e && name[b] == QLatin1Char(' ')) ++b;
  while (e > b && name[e - 1] == QLatin1Char(' ')) --e;
  return name.mid(b, e - b);
}

QString CheckExperimentName(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("Experiment name cannot be blank");
  if (name.endsWith(QLatin1Char('.'))) return QStringLiteral("Experiment name cannot end with dot symbol");
  // Counted in UTF-16 units: 40 pass and 41 are refused.
  if (name.size() > 40) return QStringLiteral("C884 Experiment name cannot be longer than 40 characters.");
  for (QChar c : name)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
      return QStringLiteral("C884 Experiment name cannot hold \"/\", \"\\\" or control characters.");
  // Catches what the first test lets through: names made only of white space, such as no-break
  // spaces, which TrimmedName does not remove.
  if (name.trimmed().isEmpty()) return QStringLiteral("Experiment name cannot be blank");
  return QString();
}

// Fills a temporary experiment and encodes its head. The descriptors are cloned because the
// temporary owns what its lists hold, while the caller's lists stay as they are.
std::vector<uint8_t> EncodeNewExperimentFile(int32_t number, const RecordDateTime& created, const DescrList& descriptors,
                                             const DescrList& comments, const DescrList& variables,
                                             const DescrList& commentVariables) {
  ZQM_Experiment e;
  e.versionMajor = 4;
  e.versionMinor = 1;
  e.versionBuild = 3;
  e.number = number;
  e.created = created;
  e.sessionCount = 0;
  for (const auto& d : descriptors) {
    e.descriptorTypes.push_back(d->GetType());
    e.descriptors.push_back(d->Clone());
  }
  // The comments share the type list with the other descriptors but keep their values in a list of
  // their own. Two descriptors and one comment give three types, the comment's last.
  for (const auto& d : comments) {
    e.descriptorTypes.push_back(kDescrComment);
    e.commentDescriptors.push_back(d->Clone());
  }
  for (const auto& d : variables) {
    e.sessionVariableTypes.push_back(d->GetType());
    e.sessionVariables.push_back(d->Clone());
  }
  for (const auto& d : commentVariables) {
    e.sessionVariableTypes.push_back(kDescrComment);
    e.sessionCommentVariables.push_back(d->Clone());
  }
  return EncodeExperimentHead(e);
}

std::vector<uint8_t> EncodeMasterCatalogue() {
  std::vector<std::unique_ptr<ZQM_Overlay>> overlays;
  auto o = std::make_unique<ZQM_Overlay>();
  o->number = 0;
  o->name.Set("Master");
  o->comment.Set("Overlay for recording");
  overlays.push_back(std::move(o));
  return EncodeOverlayCatalogue(overlays);
}

bool CreateExperimentFolder(const std::string& recordingFolder, const std::string& name,
                            const std::vector<uint8_t>& experimentFile, std::string& failedPath) {
  const std::string f = Folder(recordingFolder, name);
  // A failure here returns without RemoveTree, since a folder that exists already is not this
  // function's to delete. From the next step on the folder is known to be new.
  if (JoinBareName(recordingFolder, name).empty() || !expfiles::MakeFolder(f)) {
    failedPath = f;
    return false;
  }
  const std::string o = f + "/Overlays", m = o + "/0";
  const std::string base = f + "/" + name;
  auto fail = [&](const std::string& path) {
    failedPath = path;
    expfiles::RemoveTree(f);  // made here a moment ago: only what this step wrote
    return false;
  };
  if (!expfiles::MakeFolder(o)) return fail(o);
  if (!expfiles::MakeFolder(m)) return fail(m);
  auto write = [&](const std::string& path, const std::vector<uint8_t>& bytes) {
    return !expfiles::InjectedFailure("write", path) &&
           platform::ReplaceFileAtomically(path, bytes) == platform::FileReplaceResult::Ok;
  };
  if (!write(base + ".tvxf", experimentFile)) return fail(base + ".tvxf");
  if (!write(base + ".tvif", std::vector<uint8_t>(4, 0))) return fail(base + ".tvif");
  if (!write(base + ".tvov", EncodeMasterCatalogue())) return fail(base + ".tvov");
  return true;
}

// `a` refers to e.name itself, so e.name must stay unchanged until the last path has been built
// from it.
ExperRename RenameExperimentOnDisk(const std::string& recordingFolder, ZQM_Experiment& e, const std::string& newName,
                                   int sourceSlots, std::string& failedPath) {
  const std::string& a = e.name;
  const std::string& b = newName;
  if (!CheckExperimentName(QString::fromStdString(b)).isEmpty() || JoinBareName(recordingFolder, b).empty())
    return ExperRename::BadName;
  const std::string fa = Folder(recordingFolder, a), fb = Folder(recordingFolder, b);
  if (fa == fb) return ExperRename::Unchanged;
  if (expfiles::PathExists(fb)) return ExperRename::TargetExists;

  expfiles::RenameJournal journal;
  auto step = [&](const std::string& from, const std::string& to) {
    if (journal.Rename(from, to)) return true;
    failedPath = from;
    return false;
  };
  // A file that is not there counts as done; only a rename that was tried and failed gives false.
  auto renameIfThere = [&](const std::string& folder, const std::string& suffix) {
    const std::string from = folder + "/" + a + suffix;
    return !expfiles::PathExists(from) || step(from, folder + "/" + b + suffix);
  };
  bool ok = true;
  // The older layout renames the files first and the folder last; the newer one renames the folder
  // first and then works inside it. For A to B the first goes A/A.tvxf, A/B.tvxf, B/B.tvxf and the
  // second A/A.tvxf, B/A.tvxf, B/B.tvxf.
  if (!e.IsVersionAbove411()) {
    for (int k = 1; ok && k <= sourceSlots; ++k) ok = renameIfThere(fa, std::to_string(k) + ".tvbg");
    for (const char* s : {".tvxf", ".tvif", ".tvst"})
      if (ok) ok = step(fa + "/" + a + s, fa + "/" + b + s);
    if (ok) ok = step(fa, fb);
  } else {
    ok = step(fa, fb);
    const bool withSelections = e.IsVersionAbove412();
    for (size_t i = 0; ok && i < e.overlays.size(); ++i) {
      const std::string o = OverlayFolder(fb + "/", e.overlays[i]->number);
      if (o.empty() || !expfiles::IsRealFolder(o)) continue;
      // Drops the final slash of the overlay folder, because renameIfThere puts in its own.
      const std::string dir = o.substr(0, o.size() - 1);
      ok = renameIfThere(dir, ".tvst");
      if (ok && withSelections) ok = renameIfThere(dir, ".tves") && renameIfThere(dir, ".tvap");
    }
    const std::string master = fb + "/Overlays/0";
    for (int k = 1; ok && k <= sourceSlots; ++k) ok = renameIfThere(master, std::to_string(k) + ".tvbg");
    for (const char* s : {".tvxf", ".tvif", ".tvov"})
      if (ok) ok = step(fb + "/" + a + s, fb + "/" + b + s);
  }
  if (!ok) {
    // Takes back the renames already done. `failedPath` keeps the step that failed, and e.name
    // still matches the folder.
    journal.Undo();
    return ExperRename::Failed;
  }
  e.name = b;
  return ExperRename::Ok;
}

ExperDelete DeleteExperimentFolder(const std::string& recordingFolder, const std::string& name) {
  ExperDelete r;
  const std::string f = Folder(recordingFolder, name);
  if (JoinBareName(recordingFolder, name).empty() || !expfiles::IsRealFolder(f)) {
    r.refused = true;
    r.left.push_back(f);
    return r;
  }
  // Its real parent must be the recording folder itself (no link on the way).
  const std::string parent = RealPath(recordingFolder), real = RealPath(f);
  // If <folder>/A is a link to /other/A, the resolved path differs from the parent plus "/A" and
  // nothing is deleted.
  if (parent.empty() || real.empty() || real != parent + "/" + name) {
    r.refused = true;
    r.left.push_back(f);
    return r;
  }
  // `refused` stays false even when something could not be removed, so callers have to look at
  // `left` as well.
  r.left = expfiles::RemoveTree(f);
  return r;
}
