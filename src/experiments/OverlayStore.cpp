/*
 * Keeps an experiment's overlays on disk: one catalogue file, and a numbered folder for each
 * overlay under Overlays/. A failed build tries to remove the folder it made, and a removal first
 * checks where the folder really lies. Catalogue and folders are handled by separate calls, so the
 * caller decides their order.
 */
#include "experiments/OverlayStore.h"

#include <filesystem>

#include "experiments/ExperConversionFiles.h"
#include "experiments/ExperimentFiles.h"
#include "experiments/ExperimentPaths.h"
#include "platform/AtomicFile.h"

namespace fs = std::filesystem;

namespace overlaystore {

std::string CataloguePath(const std::string& experimentFolder, const std::string& name) {
  return JoinBareName(experimentFolder, name + ".tvov");
}

bool WriteCatalogue(const std::string& experimentFolder, const std::string& name,
                    const std::vector<std::unique_ptr<ZQM_Overlay>>& overlays) {
  const std::string path = CataloguePath(experimentFolder, name);
  if (path.empty() || expfiles::InjectedFailure("write", path)) return false;
  return platform::ReplaceFileAtomically(path, EncodeOverlayCatalogue(overlays)) == platform::FileReplaceResult::Ok;
}

// Pass the overlay's own index as except when renaming, so its present name does not count as
// taken; -1 compares with all of them.
bool IsNameTaken(const ZQM_Experiment& e, const std::string& name, int except) {
  for (size_t i = 0; i < e.overlays.size(); ++i)
    if (int(i) != except && name == e.overlays[i]->name.Get()) return true;
  return false;
}

// Counts on from the last overlay in the list: if that one has number 6 the result is 7, whatever
// gaps lie below.
int32_t NextOverlayNumber(const ZQM_Experiment& e) {
  return e.overlays.empty() ? 0 : e.overlays.back()->number + 1;
}

OverlayBuild BuildOverlayFolder(const std::string& experimentFolder, int32_t number,
                                const std::vector<OverlayFile>& files,
                                const std::function<bool(const std::string& folder, std::string& failedPath)>& fill) {
  OverlayBuild r;
  const std::string overlays = experimentFolder + "Overlays/";
  const std::string folder = OverlayFolder(experimentFolder, number);
  if (folder.empty() || !expfiles::IsRealFolder(overlays)) {
    r.failedPath = folder.empty() ? overlays : folder;
    return r;
  }
  // A folder of that number left from elsewhere is not taken over: its files
  // would pass for the new overlay's.
  if (expfiles::PathExists(folder) || !expfiles::MakeFolder(folder)) {
    r.failedPath = folder;
    return r;
  }
  // Usable only from here on, when the folder is known to be this call's own; the returns above
  // must not delete a folder they did not create.
  auto fail = [&](const std::string& path) {
    r.failedPath = path;
    expfiles::RemoveTree(folder);
    return r;
  };
  for (const OverlayFile& f : files) {
    const std::string to = JoinBareName(folder, f.name);
    if (to.empty()) return fail(folder + f.name);
    // An absent optional file is skipped, while an absent required one goes on to the copy.
    if (f.optional && !expfiles::IsRegularFile(f.from)) continue;
    if (!expfiles::CopyFileReplacing(f.from, to)) return fail(to);
  }
  std::string failed;
  if (fill && !fill(folder, failed)) return fail(failed.empty() ? folder : failed);
  r.ok = true;
  return r;
}

OverlayRemoval RemoveOverlayFolder(const std::string& experimentFolder, int32_t number) {
  OverlayRemoval r;
  const std::string overlays = experimentFolder + "Overlays";
  const std::string folder = OverlayFolder(experimentFolder, number);
  std::error_code ec;
  // Resolving the experiment folder too lets the comparison below hold when the experiment itself
  // is reached through a link.
  const fs::path base = fs::canonical(experimentFolder, ec);
  bool inside = !folder.empty() && !ec && expfiles::IsRealFolder(overlays) && expfiles::IsRealFolder(folder);
  if (inside) {
    // The real place must be the experiment's own Overlays/<number>.
    const fs::path real = fs::canonical(folder, ec);
    inside = !ec && real == base / "Overlays" / std::to_string(number);
  }
  if (!inside) {
    r.refused = true;
    r.left.push_back(folder.empty() ? overlays : folder);
    return r;
  }
  // Paths left here with refused still false mean the removal was allowed but incomplete.
  r.left = expfiles::RemoveTree(folder);
  return r;
}

}  // namespace overlaystore
