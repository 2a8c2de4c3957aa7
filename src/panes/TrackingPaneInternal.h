// Shared by the tracking pane's section files: engine access, the item
// look, and the description of the two connection lists (LEDs, markers),
// which one set of operations serves.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

#include "calib3d/CMrkConnect.h"
#include "engine/SourceEngine.h"
#include "events/ZQM_TrackEvent.h"
#include "panes/PropPanes.h"
#include "panes/TrackingPaneHost.h"
#include "platform/Lock.h"

class CZQMPropertyGridItem;
class CZQMPropertyGridCategory;
class CZQMPropertyGrid;
class CZQMCustomColorCheckBoxItem;
class CZQMCustomSliderItem;

namespace trackingpane {

// The frame's links of the tracking pane.
inline TrackingPaneHost& Host() { return GetTrackingPaneHost(); }
// Sources 0..SourceCount()-1 are the ones the settings name.
int SourceCount();
// Black text on the pane's blue rows.
void ApplyLook(CZQMPropertyGridItem* item);
// A category of the pane's grid with its id (kind, 0, kind) and help text.
CZQMPropertyGridCategory* AddCategory(CZQMPropertyGrid* grid, int kind, const QString& caption, const QString& help);
// A linear slider over lo..hi, positions lo..hi.
CZQMCustomSliderItem* MakeSlider(const QString& caption, int lo, int hi, int page, const QString& help);
// The slider's value cut to a whole number (0 for another item kind).
int WholeValue(CZQMPropertyGridItem* item);
void SetSwatch(CZQMCustomColorCheckBoxItem* item, uint8_t r, uint8_t g, uint8_t b);
// The source's tracking window, when its pane is open.
CPropWndTracker* OpenPane(int source);
// Whether the source's video view exists.
bool HasVideoView(int source);
// The re-save of a section of one source (keys source, b, -1).
void ResaveSection(int tag, int source, int b = -1);
bool IsTestMode();
// The default target colours (LEDs 1-3, markers 1-5); false for others.
bool DefaultColor(bool led, int i, uint8_t& r, uint8_t& g, uint8_t& b);

}  // namespace trackingpane

// One of the two connection lists with its item ids, texts and tags.
struct TrackingConnectionKind {
  bool led;
  int kind;             // 5 or 9
  int addValue;         // 863 or 922
  int rowValue;         // 864 or 923
  int colorValue;       // 865 or 924
  int firstValue;       // 866 or 925
  int secondValue;      // 867 or 926
  int endCount;         // 3 LEDs or 12 markers
  const char* endText;  // "LED %1" or "Mrk %1"
  const char* endCaption;  // "LED" or "Marker"
  const char* objects;     // "LEDs" or "markers"
  int connectionTag;       // 10063 or 10062
  CMrkConnect& List(SourceEngine& e) const { return led ? e.GetLedConnections() : e.GetMarkerConnections(); }
  int32_t* EventConnections(ZQM_TrackEventMain& ev) const { return led ? ev.ledConnections : ev.markerConnections; }
};
extern const TrackingConnectionKind kLedConnections;
extern const TrackingConnectionKind kMarkerConnections;
