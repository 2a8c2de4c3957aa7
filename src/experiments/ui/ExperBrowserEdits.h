// What the experiment browser does to the files of the recording folder:
// the name check of new and renamed experiments, a new experiment's folder
// and files, the rename of an experiment's folder and files (undone as a
// whole when one step fails) and the removal of an experiment's folder that
// never leaves it. No widgets here: the views call these and show the result.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "experiments/ZQM_Experiment.h"

// Why a name cannot be an experiment's folder name (empty: it can). The name
// is checked as given; callers trim it first.
QString CheckExperimentName(const QString& name);
// Trimmed of blanks at both ends.
QString TrimmedName(const QString& name);

// The experiment file of a new experiment: version 4.1.3, the number, the
// creation time, no sessions, the descriptors (the comments last) and the
// session-variable definitions (the comments last).
std::vector<uint8_t> EncodeNewExperimentFile(int32_t number, const RecordDateTime& created, const DescrList& descriptors,
                                             const DescrList& comments, const DescrList& variables,
                                             const DescrList& commentVariables);
// The catalogue of a new experiment: the master overlay alone.
std::vector<uint8_t> EncodeMasterCatalogue();

// Makes <folder>/<name>/ with Overlays/0/ and the experiment file, index and
// catalogue. Fails (nothing left behind) when the folder exists already or
// any step fails; `failedPath` then names the step's path.
bool CreateExperimentFolder(const std::string& recordingFolder, const std::string& name,
                            const std::vector<uint8_t>& experimentFile, std::string& failedPath);

enum class ExperRename {
  Ok = 0,
  Unchanged,     // the same name: nothing to do
  BadName,       // CheckExperimentName refused it
  TargetExists,  // a folder (or anything) of that name is there already
  Failed,        // a rename failed; every rename done before was undone
};
// Renames the experiment's folder and the files named after it by the
// layout of its version; on success e.name is the new name. `sourceSlots`
// bounds the background images looked for.
ExperRename RenameExperimentOnDisk(const std::string& recordingFolder, ZQM_Experiment& e, const std::string& newName,
                                   int sourceSlots, std::string& failedPath);

struct ExperDelete {
  bool refused = false;            // not deleted at all (a link, not inside the folder)
  std::vector<std::string> left;   // what could not be removed
};
// Removes <recording folder>/<name> when it is a real folder directly inside
// the recording folder; links inside are removed as links.
ExperDelete DeleteExperimentFolder(const std::string& recordingFolder, const std::string& name);
