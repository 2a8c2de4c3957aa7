/*
 * Turns the results of an experiment analysis into CSV text and writes it to a file. The two
 * export functions gather the experiment, element list and groups into one input, pick a formatter
 * and pass its text to the file step, which replaces the target in a single operation. Titles and
 * figures come from separate loops, so both must walk results and selected slots in the same
 * order, or values land under the wrong heading. Missing input gives empty text or false.
 */
#include "analysis/AnalysisExport.h"

#include <charconv>

#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "analysis/ZQM_Group.h"
#include "app/NumericHelpers.h"
#include "experiments/ZQM_Experiment.h"
#include "experiments/ZQM_ExperimentList.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBox.h"

namespace {

constexpr const char* kEol = "\r\n";

// std::to_chars ignores the locale, so the decimal sign is a point even where the system uses a
// comma, which would split the field in two. 2.5 becomes "2.500".
std::string Fixed3(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  return std::string(buf, r.ptr);
}

std::string Text(const QString& s) { return CsvField(s.toStdString()); }

// Finishes the title line the caller began. Slot titles are taken from the first group's results,
// so with no groups the line ends after the session variables.
void ColumnTitles(const AnalysisExportInput& in, std::string& out) {
  for (const auto& d : in.experiment->sessionVariables)
    if (d && d->GetType() != kDescrComment) out += "," + CsvField(d->GetName());
  if (in.groups->empty()) {
    out += kEol;
    return;
  }
  const ZQM_Group& first = *in.groups->front();
  for (size_t i = 0; i < first.results.size(); ++i) {
    const ZQM_AnalElemBasic* e = in.elements->At(int32_t(i));
    // Results beyond the end of the element list get no column; SelectedSlots stops at the same
    // point.
    if (!e) break;
    for (int32_t k = 0; k < e->SlotCount(); ++k)
      if (e->IsSlotSelected(k)) out += "," + Text(first.results[i]->statistic[k].fullTitle);
  }
  out += kEol;
}

void SessionValues(const ZQM_Trial& s, std::string& out) {
  for (const auto& d : s.values) {
    if (!d) continue;
    switch (d->GetType()) {
      case kDescrInt: out += "," + std::to_string(static_cast<const ZQM_IntDescr&>(*d).GetValue()); break;
      case kDescrFloat: out += "," + Fixed3(double(static_cast<const ZQM_FloatDescr&>(*d).GetValue())); break;
      case kDescrString: out += "," + CsvField(static_cast<const ZQM_StringDescr&>(*d).GetValue()); break;
      // Comment values are left out without a comma, because ColumnTitles gives them no column
      // either.
      default: break;
    }
  }
}

// Gives null for an index outside the session list, and callers then skip that line.
const ZQM_Trial* SessionOf(const AnalysisExportInput& in, int32_t i) {
  const auto& list = in.experiment->sessions;
  return i >= 0 && size_t(i) < list.size() ? list[size_t(i)].get() : nullptr;
}

// "," and the field of every selected slot of every result record.
template <class Field>
void SelectedSlots(const AnalysisExportInput& in, const ZQM_Group& g, std::string& out, Field field) {
  for (size_t i = 0; i < g.results.size(); ++i) {
    const ZQM_AnalElemBasic* e = in.elements->At(int32_t(i));
    if (!e) break;
    for (int32_t k = 0; k < e->SlotCount(); ++k)
      if (e->IsSlotSelected(k)) out += "," + field(*g.results[i], k);
  }
}

bool Usable(const AnalysisExportInput& in) { return in.experiment && in.elements && in.groups; }

bool Write(const std::string& path, const std::string& text) {
  if (platform::ReplaceFileAtomically(path, text.data(), text.size()) == platform::FileReplaceResult::Ok)
    return true;
  // Shown for every result other than Ok, whatever the cause.
  platform::ShowMessageBox(QStringLiteral("Cannot open the file for writing. The file may be opened already."),
                           platform::MB_OK | platform::MB_ICONWARNING);
  return false;
}

AnalysisExportInput InputOf(const ZQM_ExperimentAnalysis& a) {
  // The cast is only there to reach List() and Elements(); the formatters just read through the
  // pointers.
  auto& analysis = const_cast<ZQM_ExperimentAnalysis&>(a);
  return {analysis.List().GetCurrentExperiment(), &analysis.Elements(), &a.groups};
}

}  // namespace

// Text without a comma, quote or line break passes unchanged. Otherwise it is wrapped in quotes
// and inner quotes are doubled: a"b becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string FormatSessionResults(const AnalysisExportInput& in) {
  if (!Usable(in)) return std::string();
  std::string out = "Trials";
  ColumnTitles(in, out);
  for (const auto& g : *in.groups) {
    // One line per group, named after its first session; a group with no valid session gets none.
    const ZQM_Trial* s = g->sessions.empty() ? nullptr : SessionOf(in, g->sessions.front());
    if (!s) continue;
    out += "Session " + std::to_string(s->number + 1);
    SessionValues(*s, out);
    // A session that was not analysed has no figures.
    SelectedSlots(in, *g, out, [](const AnalysisResultRecord& r, int32_t k) {
      return r.n > 0 ? Fixed3(r.statistic[k].mean) : std::string();
    });
    out += kEol;
  }
  return out;
}

std::string FormatGroupedResults(const AnalysisExportInput& in) {
  if (!Usable(in)) return std::string();
  std::string out = "Group,Session";
  ColumnTitles(in, out);
  for (const auto& g : *in.groups) {
    for (size_t p = 0; p < g->sessions.size(); ++p) {
      const ZQM_Trial* s = SessionOf(in, g->sessions[p]);
      if (!s) continue;
      out += Text(g->name) + ",Session " + std::to_string(s->number + 1);
      SessionValues(*s, out);
      // p is the session's place in the group and also indexes r.values, so the two lists must
      // keep the same order. A session not analysed leaves an empty field, which keeps later
      // columns in place.
      SelectedSlots(in, *g, out, [p](const AnalysisResultRecord& r, int32_t k) {
        return p < r.values.size() && r.values[p].analysed ? Fixed3(RoundToDecimals(r.values[p].Slot(k), 3))
                                                           : std::string();
      });
      out += kEol;
    }
  }
  return out;
}

std::string FormatStatistics(const AnalysisExportInput& in) {
  if (!Usable(in)) return std::string();
  std::string out = "Parameter,Group,Mean,SD, N";
  out += kEol;
  for (int32_t i = 0; i < in.elements->Count(); ++i) {
    const ZQM_AnalElemBasic& e = *in.elements->At(i);
    for (int32_t k = 0; k < e.SlotCount(); ++k) {
      if (!e.IsSlotSelected(k)) continue;
      for (const auto& g : *in.groups) {
        if (size_t(i) >= g->results.size()) continue;
        const AnalysisResultRecord& r = *g->results[size_t(i)];
        out += Text(r.statistic[k].fullTitle) + "," + Text(g->name) + ",";
        if (r.n > 0)
          out += Fixed3(RoundToDecimals(r.statistic[k].mean, 3)) + "," + Fixed3(RoundToDecimals(r.statistic[k].sd, 3));
        else
          out += ",";
        out += "," + std::to_string(r.n) + kEol;
      }
    }
    // A blank line closes each element's block, even when none of its slots is selected.
    out += kEol;
  }
  return out;
}

bool ExportResults(const std::string& path, const ZQM_ExperimentAnalysis& a) {
  const AnalysisExportInput in = InputOf(a);
  if (!Usable(in)) return false;
  // A negative index means no grouping variable is chosen, so sessions are listed without a group
  // column.
  return Write(path, in.experiment->groupingVariableIndex < 0 ? FormatSessionResults(in) : FormatGroupedResults(in));
}

bool ExportStatistics(const std::string& path, const ZQM_ExperimentAnalysis& a) {
  const AnalysisExportInput in = InputOf(a);
  if (!Usable(in)) return false;
  return Write(path, FormatStatistics(in));
}
