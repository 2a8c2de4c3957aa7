/*
 * Turns an analysis selection into streams of 32-bit integers and back, for the slot choices of an
 * element list and for the sessions left out of an experiment. The Encode functions build the
 * whole content in memory and the Write functions replace the file with it in one step. The Read
 * functions load a file up to kMaxSelectionFileSize and leave all checking to Decode. Decoding
 * sessions can only clear includedInAnalysis, so ReadCurrentOverlaySelection sets it everywhere
 * first.
 */
#include "analysis/AnalysisSelectionFiles.h"

#include <set>

#include "analysis/ZQM_AnalElem.h"
#include "experiments/ExperimentPaths.h"
#include "experiments/ZQM_Experiment.h"
#include "experiments/ZQM_ExperimentList.h"
#include "platform/AtomicFile.h"
#include "platform/ByteCodec.h"

namespace {


// One decoded entry. Code 0 fills v[0] to v[2] with slots; codes 1 and 2 put the target index in
// v[0] and five slots in v[1] to v[5].
struct Entry {
  int32_t position = 0, code = 0;
  int32_t v[6] = {};
};

}  // namespace

std::vector<uint8_t> EncodeAnalysisParameters(const ZQM_AnalElemList& list, bool haveSelection) {
  platform::ByteWriter w;
  const int32_t n = haveSelection ? list.Count() : 0;
  w.PutI32(n);
  if (n == 0) return w.Take();
  // The list is not empty here. The averaging flag, LED and marker are stored once, taken from the
  // global element. A global and one zone make 4 + 12 + 20 + 32 = 68 bytes.
  const ZQM_AnalElemBasic& g = *list.Global();
  w.PutI32(g.useAveragedCG ? 1 : 0);
  w.PutI32(g.ledIndex);
  w.PutI32(g.markerIndex);
  for (int32_t j = 0; j < n; ++j) {
    const ZQM_AnalElemBasic& e = *list.At(j);
    w.PutI32(j);
    if (e.kind == kAnalElemGlobal) {
      w.PutI32(0);
      for (int k = 0; k < 3; ++k) w.PutI32(e.IsSlotSelected(k) ? 1 : 0);
    } else if (e.kind == kAnalElemZone || e.kind == kAnalElemSequence) {
      // Zones and sequences share code 1; the decoder tells them apart by the type of the element
      // at the same place.
      w.PutI32(1);
      w.PutI32(e.TargetIndex());
      for (int k = 0; k < 5; ++k) w.PutI32(e.IsSlotSelected(k) ? 1 : 0);
    }
  }
  return w.Take();
}

bool WriteAnalysisParameters(const std::string& path, const ZQM_AnalElemList& list, bool haveSelection) {
  return platform::ReplaceFileAtomically(path, EncodeAnalysisParameters(list, haveSelection)) ==
         platform::FileReplaceResult::Ok;
}

bool DecodeAnalysisParameters(const std::vector<uint8_t>& bytes, ZQM_AnalElemList& list, int32_t zoneCount,
                              int32_t sequenceCount) {
  platform::ByteReader r(bytes);
  const int32_t n = r.I32();
  // Matching the count against the list before the vector is sized keeps a damaged count from
  // asking for a huge allocation.
  if (!r.ok() || n <= 0 || n != list.Count()) return false;
  const int32_t useCG = r.I32(), led = r.I32(), marker = r.I32();
  // Every entry is read and the size checked before anything is applied.
  std::vector<Entry> entries(static_cast<size_t>(n));
  for (Entry& en : entries) {
    en.position = r.I32();
    en.code = r.I32();
    // An unknown code takes no values, so such an entry is two integers long.
    const int count = en.code == 0 ? 3 : (en.code == 1 || en.code == 2) ? 6 : 0;
    for (int k = 0; k < count; ++k) en.v[k] = r.I32();
  }
  if (!r.ok() || r.Remaining() != 0) return false;
  list.SetObjectSelection(useCG != 0, led, marker);
  for (int32_t j = 0; j < n; ++j) {
    const Entry& en = entries[size_t(j)];
    // The position is only checked; j picks the element. Stopping here keeps what was already
    // applied, and the result is still true.
    if ((en.position == 0 && en.code != 0) || en.position < 0 || en.position >= list.Count()) break;
    ZQM_AnalElemBasic& e = *list.At(j);
    if (en.code == 0) {
      for (int k = 0; k < 3; ++k) e.SetSlotSelected(k, en.v[k] != 0);
    } else if (en.code == 1 || en.code == 2) {
      const int32_t index = en.v[0];
      // The index is checked before it is stored, so a refused entry leaves its element's slots as
      // they were.
      if (auto* z = dynamic_cast<ZQM_AnalElemZone*>(&e)) {
        if (index < 0 || index >= zoneCount) break;
        z->zoneIndex = index;
      } else if (auto* s = dynamic_cast<ZQM_AnalElemSeq*>(&e)) {
        if (index < 0 || index >= sequenceCount) break;
        s->sequenceIndex = index;
      } else {
        break;
      }
      for (int k = 0; k < 5; ++k) e.SetSlotSelected(k, en.v[k + 1] != 0);
    }
  }
  return true;
}

bool ReadAnalysisParameters(const std::string& path, ZQM_AnalElemList& list, int32_t zoneCount,
                            int32_t sequenceCount) {
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(path, kMaxSelectionFileSize, bytes) != platform::FileReadResult::Ok) return false;
  return DecodeAnalysisParameters(bytes, list, zoneCount, sequenceCount);
}

std::vector<uint8_t> EncodeExcludedSessions(const ZQM_Experiment* e) {
  platform::ByteWriter w;
  // No experiment gives zero bytes, which the decoder refuses; an experiment without exclusions
  // gives a count of 0.
  if (!e) return w.Take();
  std::vector<int32_t> numbers;
  for (const auto& s : e->sessions)
    if (!s->includedInAnalysis) numbers.push_back(s->number);
  w.PutI32(int32_t(numbers.size()));
  for (int32_t n : numbers) w.PutI32(n);
  return w.Take();
}

bool WriteExcludedSessions(const std::string& path, const ZQM_Experiment* e) {
  return platform::ReplaceFileAtomically(path, EncodeExcludedSessions(e)) == platform::FileReplaceResult::Ok;
}

bool DecodeExcludedSessions(const std::vector<uint8_t>& bytes, ZQM_Experiment* e) {
  platform::ByteReader r(bytes);
  const int32_t k = r.I32();
  // The sign is tested before the cast. A count of 3 needs exactly 12 more bytes.
  if (!r.ok() || k < 0 || r.Remaining() != size_t(k) * 4) return false;
  std::set<int32_t> numbers;
  for (int32_t i = 0; i < k; ++i) numbers.insert(r.I32());
  if (!e) return false;
  for (auto& s : e->sessions)
    if (numbers.count(s->number)) s->includedInAnalysis = 0;
  return true;
}

bool ReadExcludedSessions(const std::string& path, ZQM_Experiment* e) {
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(path, kMaxSelectionFileSize, bytes) != platform::FileReadResult::Ok) return false;
  return DecodeExcludedSessions(bytes, e);
}

std::string OverlaySelectionPath(const ZQM_ExperimentList& list, const char* extension) {
  const ZQM_Experiment* e = list.GetCurrentExperiment();
  if (!e) return std::string();
  const std::string folder = list.CurrentOverlayFolder(*e);
  if (folder.empty()) return std::string();
  return JoinBareName(folder, e->name + extension);
}

bool SaveExperimentAnalysisParameters(const ZQM_ExperimentList& list, const ZQM_AnalElemList& elements) {
  const std::string path = OverlaySelectionPath(list, ".tvap");
  if (path.empty()) return false;
  return WriteAnalysisParameters(path, elements, true);
}

void ReadCurrentOverlaySelection(ZQM_ExperimentList& list, ZQM_AnalElemList& elements, int32_t zoneCount,
                                 int32_t sequenceCount) {
  ZQM_Experiment* e = list.GetCurrentExperiment();
  if (!e || !e->IsVersionAbove412()) return;
  const std::string excluded = OverlaySelectionPath(list, ".tves");
  if (excluded.empty()) return;
  // This has to come before the read: if the .tves cannot be read, all sessions stay included.
  for (auto& s : e->sessions) s->includedInAnalysis = 1;
  // The result is ignored, so an unreadable .tves does not keep the .tvap from being applied.
  ReadExcludedSessions(excluded, e);
  ReadAnalysisParameters(OverlaySelectionPath(list, ".tvap"), elements, zoneCount, sequenceCount);
}
