/*
 * Turns the per-session figures of a group into a mean and SD per slot and composes the titles
 * shown with them. AddResultRecord sizes a record to the sessions present at that moment, so
 * sessions have to be added first. ComputeStatistics then reads the analysed entries through
 * Slot(), while FillResultTitles writes only texts; neither depends on the other having run.
 */
#include "analysis/ZQM_Group.h"

#include <cmath>

#include "analysis/ZQM_AnalElem.h"

// Gives the three kinds of storage one numbering, so the statistics can loop over slots. An
// unknown slot reads as 0.
double AnalysisSessionValues::Slot(int32_t k) const {
  if (k >= 0 && k < 3) return value[k];
  if (k == 3) return double(count);
  if (k == 4) return latency;
  return 0.0;
}

void AnalysisResultRecord::ComputeStatistics(int32_t slotCount) {
  n = 0;
  for (const AnalysisSessionValues& v : values)
    if (v.analysed) ++n;
  for (int32_t k = 0; k < slotCount && k < 5; ++k) {
    AnalysisStatistic& s = statistic[k];
    s.mean = 0.0;
    s.sd = 0.0;
    // With no analysed session the zeros set above stand, and the division by n is avoided.
    if (n == 0) continue;
    double sum = 0.0;
    for (const AnalysisSessionValues& v : values)
      if (v.analysed) sum += v.Slot(k);
    s.mean = sum / n;
    // One session has a mean but no spread: its SD stays 0 and n - 1 never becomes a zero divisor.
    if (n <= 1) continue;
    double acc = 0.0;
    for (const AnalysisSessionValues& v : values) {
      if (!v.analysed) continue;
      // Deviations are squared in single precision, as the program always has.
      const float d = float(v.Slot(k) - s.mean);
      acc += double(d * d);
    }
    // For the values 2, 4 and 6 the mean is 4, the squares add up to 8, and the SD is the root of
    // 8 / 2, which is 2.
    s.sd = std::sqrt(acc / double(n - 1));
  }
}

QString AnalysisObjectSuffix(const ZQM_AnalElemBasic& e, int32_t mode) {
  // The averaged choice wins over a stored LED or marker index, which is then ignored.
  if (e.useAveragedCG != 0) {
    if (mode == 1) return QStringLiteral("for CG");
    if (mode == 2) return QStringLiteral("for Avg LED CG");
    if (mode == 3 || mode == 4) return QStringLiteral("for Avg Mrk CG");
    return QString();
  }
  // Indices count from 0 and titles from 1, so ledIndex 1 reads "for LED 2".
  if (mode == 2 && e.ledIndex >= 0) return QStringLiteral("for LED %1").arg(e.ledIndex + 1);
  if ((mode == 3 || mode == 4) && e.markerIndex >= 0) return QStringLiteral("for Mrk %1").arg(e.markerIndex + 1);
  return QString();
}

void FillResultTitles(AnalysisResultRecord& r, const ZQM_AnalElemBasic& e, const AnalysisTitleContext& c) {
  const QString s = AnalysisObjectSuffix(e, c.trackingMode);
  // Units follow the first source's calibration.
  const bool metres = c.useCalibration && c.calibUnits == 0;
  const bool inches = c.useCalibration && c.calibUnits != 0;
  const QString len = metres ? "(m)" : inches ? "(in.)" : "(pix)";
  const QString speed = metres ? "(m/s)" : inches ? "(in./s)" : "(pix/s)";
  if (e.kind == kAnalElemGlobal) {
    r.statistic[0].shortTitle = "Session Duration";
    r.statistic[0].fullTitle = "Session Duration (s)";
    r.statistic[1].shortTitle = QString("Total Track Length %1").arg(s);
    r.statistic[1].fullTitle = QString("Total Track Length %1 %2").arg(len, s);
    r.statistic[2].shortTitle = QString("Average Speed %1").arg(s);
    r.statistic[2].fullTitle = QString("Average Speed %1 %2").arg(speed, s);
    r.name.clear();
    return;
  }
  const QString x = c.targetName;
  const QString y = e.kind == kAnalElemZone ? "Zone" : "Sequence";
  // The zone speed's pixel form has always read "(pix)".
  const QString zoneSpeed = metres ? "(m/s)" : inches ? "(in./s)" : "(pix)";
  // All arguments go into one arg() call, which replaces the markers in a single pass; a zone name
  // that itself contains "%2" is therefore left as it is.
  auto fmt = [&](const char* f) { return QString::fromLatin1(f).arg(x, y, s); };
  auto fmtU = [&](const char* f, const QString& u) { return QString::fromLatin1(f).arg(x, y, u, s); };
  r.statistic[0].shortTitle = fmt("Time in '%1' %2 %3");
  r.statistic[0].fullTitle = fmtU("Time in '%1' %2 %3 %4", "(s)");
  r.statistic[1].shortTitle = fmt("Track Length for '%1' %2 %3");
  r.statistic[1].fullTitle = fmtU("Track Length for '%1' %2 %3 %4", len);
  r.statistic[2].shortTitle = fmt("Average Speed for '%1' %2 %3");
  r.statistic[2].fullTitle = fmtU("Average Speed for '%1' %2 %3 %4", zoneSpeed);
  r.statistic[3].shortTitle = fmt("Number of Entries to '%1' %2 %3");
  // A count has no unit, so both titles are the same.
  r.statistic[3].fullTitle = r.statistic[3].shortTitle;
  r.statistic[4].shortTitle = fmt("Latency to First Entry to '%1' %2 %3");
  r.statistic[4].fullTitle = fmtU("Latency to First Entry to '%1' %2 %3 %4", "(s)");
  r.name = fmt(" for '%1' %2 %3");
}

void ZQM_Group::AddResultRecord() {
  auto r = std::make_unique<AnalysisResultRecord>();
  // The new entries start with analysed false and enter no statistic until they are filled.
  r->values.resize(sessions.size());
  results.push_back(std::move(r));
}
