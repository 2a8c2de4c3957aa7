// The analysis elements as the settings sections read and write them: the
// main frame's SettingsApplication answers its analysis-element questions
// through these (or is an AnalysisSettingsApplication).
#pragma once

#include "sections/SettingsApplication.h"

class ZQM_AnalElemList;

SettingsAnalysisElement AnalysisElementToSettings(const ZQM_AnalElemList& list, int i);
// Kind and index stay the element's own; the index only for zones and
// sequences.
void AnalysisElementFromSettings(ZQM_AnalElemList& list, int i, const SettingsAnalysisElement& e);

// A SettingsApplication whose analysis elements are a list's (by default
// the program's).
class AnalysisSettingsApplication : public SettingsApplication {
 public:
  explicit AnalysisSettingsApplication(ZQM_AnalElemList* list = nullptr);
  int GetAnalysisElementCount() const override;
  SettingsAnalysisElement GetAnalysisElement(int i) const override;
  void SetAnalysisElement(int i, const SettingsAnalysisElement& e) override;
  bool HasZoneElement(int zone) const override;
  void AddZoneElement(int zone) override;
  bool HasSequenceElement(int sequence) const override;
  void AddSequenceElement(int sequence) override;

 private:
  ZQM_AnalElemList& list_;
};
