// The guarded file operations that experiment conversion and the browser's
// edits share: renames that never replace what is there, field patches of
// the experiment file through the file replacer (found by the session's own
// index entry, checked before anything is written), a folder tree removed
// without following a link, and the seam through which tests make any of
// these steps fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ZQM_Experiment;
class ZQM_BasicDescr;

namespace expfiles {

// Tests name the operation ("rename", "unlink", "rmdir", "mkdir", "link",
// "write", "copy") and the path it acts on; true makes that step fail as the
// system would. Null restores the system's behaviour.
using FailureHook = std::function<bool(const char* op, const std::string& path)>;
void SetFailureHookForTesting(FailureHook hook);
bool InjectedFailure(const char* op, const std::string& path);

// Renames a file or folder; fails (false) when `to` exists, whatever it is.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Renames over `to` (a temporary into place).
bool RenameReplace(const std::string& from, const std::string& to);
bool MakeFolder(const std::string& path);           // false also when it exists as something else
bool RemoveFile(const std::string& path);            // a link is removed as a link
bool HardLink(const std::string& from, const std::string& to);
// A regular file copied through the replacer (overwriting `to`).
bool CopyFileReplacing(const std::string& from, const std::string& to);
bool IsRegularFile(const std::string& path);  // not through a link
bool IsRealFolder(const std::string& path);   // a folder, not a link to one
bool PathExists(const std::string& path);     // anything, links included

// Renames done so far, undone last first when the whole step fails.
class RenameJournal {
 public:
  bool Rename(const std::string& from, const std::string& to);
  void Undo();
  void Forget() { done_.clear(); }
  size_t Count() const { return done_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> done_;
};

// Removes `folder` (which must be a real folder, not a link) and everything
// in it without following any link: inner links are removed as links. The
// paths that could not be removed are returned (empty: all gone).
std::vector<std::string> RemoveTree(const std::string& folder);

// ---- Experiment-file fields --------------------------------------------------

enum class FieldWrite {
  Ok = 0,
  Unreadable,     // the experiment file or the index cannot be read
  NoEntry,        // no index entry stands for the session, or no such field
  RecordChanged,  // the record at the entry holds another number or marker
  OutOfBounds,    // the field lies outside the file
  WriteFailed,    // the replacer could not write (the old file stays)
};
const char* FieldWriteText(FieldWrite r);

// Offset of descriptor `index` of e.descriptors in the experiment file (its
// name; the value follows 44 bytes later), walking the file's descriptor
// types; -1 when there is none.
int64_t DescriptorOffset(const ZQM_Experiment& e, size_t index);
// Offset of the first comment descriptor's value; -1 without one.
int64_t ExperimentCommentOffset(const ZQM_Experiment& e);
// Offset of value `column` (of the session's values) or of the first
// comment (column -1) inside a record of e's layout; -1 when there is none.
int64_t SessionFieldOffset(const ZQM_Experiment& e, int32_t column);

// The bytes of a value as the file holds them (4, 30 or 200 bytes).
std::vector<uint8_t> EncodeFieldValue(const ZQM_BasicDescr& d);
std::vector<uint8_t> EncodeNameField(const std::string& name);

// Patches bytes at `offset` of the experiment file `path`, after checking
// that the file still holds `expectedType` as the type of the descriptor
// whose name starts at `descriptorOffset` (-1: no check).
FieldWrite PatchExperimentHead(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes,
                               int64_t descriptorOffset, int32_t expectedType);
// Rewrites one field of session `position` (its place in e.sessions) in the
// experiment file of `folder`: the session's own index entry is the one the
// reader took it from (the position-th entry whose record is valid), whose
// number must be the session's. column -1: the comment.
FieldWrite PatchSessionField(const std::string& folder, const ZQM_Experiment& e, size_t position, int32_t column,
                             const std::vector<uint8_t>& bytes);

// ---- Numbers typed by the user --------------------------------------------------

// Decimal digits (C locale); empty or invalid text gives 0. False for a value
// above 2147483647 (nothing is taken then).
bool ParseIntValue(const std::string& text, int32_t& out);
// A decimal number in the C locale; invalid text gives 0.
float ParseFloatValue(const std::string& text);

}  // namespace expfiles
