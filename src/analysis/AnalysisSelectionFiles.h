// The two small files that keep an overlay's analysis selection: the
// analysis parameters (.tvap: which slots of which elements, for which
// object) and the excluded sessions (.tves: the numbers of the sessions left
// out). Written through name.tmp; read whole and checked against their
// bytes before anything is applied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZQM_AnalElemList;
class ZQM_Experiment;

constexpr int64_t kMaxSelectionFileSize = 1 << 20;

// E = 0 (and nothing more) when `haveSelection` is false (no current
// experiment or overlay) or the list is empty. False when the file could
// not be replaced (the old one stays).
bool WriteAnalysisParameters(const std::string& path, const ZQM_AnalElemList& list, bool haveSelection);
std::vector<uint8_t> EncodeAnalysisParameters(const ZQM_AnalElemList& list, bool haveSelection);

// Applies a file written for the same elements. A file whose E differs from
// the list's count, that is cut short or has bytes past its entries changes
// nothing; an entry whose position is out of place, or whose zone or
// sequence index the first source does not have, ends the reading there.
// True when anything was applied.
bool ReadAnalysisParameters(const std::string& path, ZQM_AnalElemList& list, int32_t zoneCount,
                            int32_t sequenceCount);
bool DecodeAnalysisParameters(const std::vector<uint8_t>& bytes, ZQM_AnalElemList& list, int32_t zoneCount,
                              int32_t sequenceCount);

// K and the numbers of the sessions whose includedInAnalysis is clear, in
// list order; an empty file without an experiment.
bool WriteExcludedSessions(const std::string& path, const ZQM_Experiment* e);
std::vector<uint8_t> EncodeExcludedSessions(const ZQM_Experiment* e);
// Clears includedInAnalysis of every listed session (numbers in any order;
// one that matches no session is ignored). A count the bytes do not hold
// exactly changes nothing.
bool ReadExcludedSessions(const std::string& path, ZQM_Experiment* e);
bool DecodeExcludedSessions(const std::vector<uint8_t>& bytes, ZQM_Experiment* e);

class ZQM_ExperimentList;
// The current overlay's file of the current experiment with that extension
// (".tvap", ".tves"): the overlay's folder and the experiment's name; empty
// without an experiment or an overlay.
std::string OverlaySelectionPath(const ZQM_ExperimentList& list, const char* extension);
// Writes the element list to the current overlay's .tvap (nothing without
// one); false when it could not be written.
bool SaveExperimentAnalysisParameters(const ZQM_ExperimentList& list, const ZQM_AnalElemList& elements);
// The current overlay's selection as its files keep it: every session
// included but those its .tves lists, then its .tvap applied to the
// elements (the first source's zone and sequence counts bound the indices).
// Nothing without an experiment of format 4.1.3 or newer and an overlay.
void ReadCurrentOverlaySelection(ZQM_ExperimentList& list, ZQM_AnalElemList& elements, int32_t zoneCount,
                                 int32_t sequenceCount);
