/*
 * Copies analysis elements between the list and the plain structure the settings sections use. The
 * two free functions do the field mapping, and AnalysisSettingsApplication forwards its overrides
 * to them or straight to the list it refers to, so edits take effect in that list at once.
 */
#include "analysis/AnalysisSettingsBridge.h"

#include "analysis/ZQM_AnalElem.h"

SettingsAnalysisElement AnalysisElementToSettings(const ZQM_AnalElemList& list, int i) {
  SettingsAnalysisElement s;
  const ZQM_AnalElemBasic* e = list.At(i);
  // An index without an element gives a default structure.
  if (!e) return s;
  s.kind = e->kind;
  s.useAveragedCentGrav = e->useAveragedCG != 0;
  s.activeLed = e->ledIndex;
  s.activeMarker = e->markerIndex;
  s.zoneOrSequence = e->kind == kAnalElemGlobal ? 0 : e->TargetIndex();
  // Slots 0 to 4 must keep this order in AnalysisElementFromSettings too, or a round trip would
  // swap measures.
  s.totalTime = e->IsSlotSelected(0);
  s.totalLength = e->IsSlotSelected(1);
  s.averageSpeed = e->IsSlotSelected(2);
  s.frequency = e->IsSlotSelected(3);
  s.latency = e->IsSlotSelected(4);
  return s;
}

void AnalysisElementFromSettings(ZQM_AnalElemList& list, int i, const SettingsAnalysisElement& s) {
  ZQM_AnalElemBasic* e = list.At(i);
  if (!e) return;
  e->useAveragedCG = s.useAveragedCentGrav ? 1 : 0;
  e->ledIndex = s.activeLed;
  e->markerIndex = s.activeMarker;
  // The element's type decides which index is set; a global element matches neither cast, so
  // zoneOrSequence is ignored.
  if (auto* z = dynamic_cast<ZQM_AnalElemZone*>(e)) z->zoneIndex = s.zoneOrSequence;
  if (auto* q = dynamic_cast<ZQM_AnalElemSeq*>(e)) q->sequenceIndex = s.zoneOrSequence;
  e->SetSlotSelected(0, s.totalTime);
  e->SetSlotSelected(1, s.totalLength);
  e->SetSlotSelected(2, s.averageSpeed);
  e->SetSlotSelected(3, s.frequency);
  e->SetSlotSelected(4, s.latency);
}

// The list is held by reference and must outlive this object.
AnalysisSettingsApplication::AnalysisSettingsApplication(ZQM_AnalElemList* list)
    : list_(list ? *list : AnalysisElements()) {}

int AnalysisSettingsApplication::GetAnalysisElementCount() const { return list_.Count(); }
SettingsAnalysisElement AnalysisSettingsApplication::GetAnalysisElement(int i) const {
  return AnalysisElementToSettings(list_, i);
}
void AnalysisSettingsApplication::SetAnalysisElement(int i, const SettingsAnalysisElement& e) {
  AnalysisElementFromSettings(list_, i, e);
}
bool AnalysisSettingsApplication::HasZoneElement(int zone) const { return list_.HasZoneElement(zone); }
void AnalysisSettingsApplication::AddZoneElement(int zone) { list_.AddZoneElement(zone); }
bool AnalysisSettingsApplication::HasSequenceElement(int s) const { return list_.HasSequenceElement(s); }
void AnalysisSettingsApplication::AddSequenceElement(int s) { list_.AddSequenceElement(s); }
