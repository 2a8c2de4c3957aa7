// CSV files of an analysis: the results per session ("Trials" or
// "Group,Session" first columns) and the statistics per parameter and group
// ("Parameter,Group,Mean,SD, N"). RFC 4180 fields and CR LF line ends,
// numbers in the C locale; written through name.tmp, so a failed write
// keeps the old file.
#pragma once

#include <memory>
#include <string>
#include <vector>

class ZQM_AnalElemList;
class ZQM_Experiment;
class ZQM_ExperimentAnalysis;
class ZQM_Group;

struct AnalysisExportInput {
  const ZQM_Experiment* experiment = nullptr;
  const ZQM_AnalElemList* elements = nullptr;
  const std::vector<std::unique_ptr<ZQM_Group>>* groups = nullptr;
};

// A field as RFC 4180 wants it: quoted (quotes doubled) when it holds a
// comma, a quote, CR or LF.
std::string CsvField(const std::string& text);

std::string FormatSessionResults(const AnalysisExportInput& in);
std::string FormatGroupedResults(const AnalysisExportInput& in);
std::string FormatStatistics(const AnalysisExportInput& in);

// The per-session form without a grouping variable, else the grouped one.
// A file that cannot be written gets the warning and keeps its old bytes.
bool ExportResults(const std::string& path, const ZQM_ExperimentAnalysis& a);
bool ExportStatistics(const std::string& path, const ZQM_ExperimentAnalysis& a);
