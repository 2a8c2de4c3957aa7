// Pieces the arena pane's files share: the sources and their locks, the
// refusal box, the application's tracking state, the size texts and the
// radius scale. Internal to src/arena/ui/.
#pragma once

#include <QString>
#include <cmath>
#include <mutex>
#include <vector>

#include "arena/ZQM_Arena.h"
#include "display/ui/CVideoView.h"
#include "display/ui/ShapeEdits.h"
#include "display/ui/VideoViewHost.h"
#include "engine/SourceEngine.h"
#include "platform/MessageBox.h"
#include "tracking/TrackingModeState.h"

namespace arenapane {

// Rows set from code: their notifications are not the user's edits.
struct Quiet {
  explicit Quiet(int& depth) : d(depth) { ++d; }
  ~Quiet() { --d; }
  int& d;
};

inline ZQM_Arena* ArenaOf(int source) {
  SourceEngine* e = EngineOf(source);
  return e ? e->GetArena() : nullptr;
}
// The view of a source whose window exists; null otherwise.
inline CVideoView* ViewOf(int source) { return IsVideoViewCreated(source) ? g_pVideoViews[source] : nullptr; }

// The configured sources that have an engine, in slot order.
inline std::vector<int> Sources() {
  std::vector<int> out;
  for (int s = 0; s < ConfiguredSourceCount(); ++s)
    if (EngineOf(s)) out.push_back(s);
  return out;
}

// Runs fn on the source's engine under its lock (nothing without an engine).
template <class F>
void UnderLock(int source, F&& fn) {
  SourceEngine* e = EngineOf(source);
  if (!e) return;
  std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
  fn(*e);
}

// The pane's refusals: a warning box titled "Morvexa". Never called while
// an engine lock is held.
inline void Warn(const QString& text) {
  platform::ShowMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING, QStringLiteral("Morvexa"));
}

// The zone counts of every source with an arena agree.
bool ZoneCountsAgree();
// The application's tracking state (null while the frame has none).
TrackingModeState* Tracking();
int ApplicationMode();
bool AreAllSourcesRecording();
bool IsAnySourceRecording();

// The mean scale usable as a divisor for the radius: positive and finite.
inline bool RadiusCalibrated(const SourceEngine& e) {
  const double m = e.GetMeanScale();
  return e.GetUseCalib() && std::isfinite(m) && m > 0;
}

// The size text of a shape row. circleScale: the scale a calibrated circle
// takes (horizontal or mean); drawnBox: a polygon is measured by the box
// of its drawn points; calibrated: whether units replace pixels.
QString ShapeSizeText(const ZQM_Shape& shape, const SourceEngine& e, bool meanForCircle, bool drawnBox,
                      bool calibrated);

}  // namespace arenapane

class QColor;
// The colour chooser: the installed hook, else the standard colour dialog.
bool ChooseZoneColour(QColor& colour);
