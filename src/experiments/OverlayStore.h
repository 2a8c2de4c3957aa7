// The files behind an experiment's overlays: the catalogue (.tvov), always
// written whole through name.tmp, and the numbered overlay folders, made
// complete or not at all and removed without ever leaving
// <experiment>/Overlays/<number>/ or following a link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "experiments/ZQM_Experiment.h"

namespace overlaystore {

// <experimentFolder><name>.tvov; experimentFolder ends with '/'.
std::string CataloguePath(const std::string& experimentFolder, const std::string& name);
// Replaces the catalogue with these records in this order. False (the old
// file byte-identical) when it could not be replaced.
bool WriteCatalogue(const std::string& experimentFolder, const std::string& name,
                    const std::vector<std::unique_ptr<ZQM_Overlay>>& overlays);

// Another overlay of e than the one at position `except` has exactly this name.
bool IsNameTaken(const ZQM_Experiment& e, const std::string& name, int except);

// The number a new overlay of e takes: the last overlay's number + 1 (0 without one).
int32_t NextOverlayNumber(const ZQM_Experiment& e);

// One file an overlay folder is made of: copied from `from` (when `from` is
// empty, `write` makes it), always under the folder with the bare name `name`.
struct OverlayFile {
  std::string from;
  std::string name;
  bool optional = false;  // a missing `from` is skipped, not a failure
};

struct OverlayBuild {
  bool ok = false;
  std::string failedPath;  // the step that failed
};

// Makes <experimentFolder>Overlays/<number>/ (which must not exist yet), copies
// the files into it and then lets `fill` write what is made from the
// program's state (false: failed, with the path). Any failure removes the
// folder again: nothing half made stays behind.
OverlayBuild BuildOverlayFolder(const std::string& experimentFolder, int32_t number,
                                const std::vector<OverlayFile>& files,
                                const std::function<bool(const std::string& folder, std::string& failedPath)>& fill);

struct OverlayRemoval {
  bool refused = false;           // not a real folder at <experiment>/Overlays/<number>/
  std::vector<std::string> left;  // what could not be removed
};
// Removes <experimentFolder>Overlays/<number>/ and everything in it, inner
// links as links; refused when the folder, Overlays or the experiment folder
// is reached through a link, or the number is negative.
OverlayRemoval RemoveOverlayFolder(const std::string& experimentFolder, int32_t number);

}  // namespace overlaystore
