/*
 * Answers what the settings savers and loaders ask about the sources, from a table of eight slots
 * and a count of configured ones. Most questions go through Engine, which gives null for a source
 * outside the count or with a closed engine, and the caller then gets a neutral answer such as 0,
 * false or a circle. Camera questions prefer the slot's video source and fall back on the slot's
 * own pointers. The count starts at 0, so slots must be filled and the count set before these
 * lookups find anything. The 3-D answers come from the application, with public fields standing in
 * for some of them.
 */
#include "sections/SourceSettingsTarget.h"

#include "calib3d/CMrkConnect.h"
#include "calib3d/CZyrema.h"

#include <algorithm>
#include <mutex>

#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "engine/SourceEnginePlayback.h"
#include "events/ZQM_EventGlobal.h"
#include "events/ZQM_ZoneSeq.h"
#include "sections/SettingsApplication.h"
#include "video/AvtCamera.h"
#include "video/CameraList.h"
#include "video/PgrCamera.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

// A null shape and a type not listed both count as a circle, so callers can pass the pointer
// without a check.
SettingsShapeKind KindOf(const ZQM_Shape* shape) {
  if (!shape) return SettingsShapeKind::Circle;
  switch (shape->type) {
    case kArenaObjectEllipse: return SettingsShapeKind::Ellipse;
    case kArenaObjectRectangle: return SettingsShapeKind::Rectangle;
    case kArenaObjectPolygon: return SettingsShapeKind::Freehand;
    default: return SettingsShapeKind::Circle;
  }
}

}  // namespace

SourceSettingsTarget::SourceSettingsTarget(SettingsApplication& app, CameraList& cameras)
    : app_(app), cameras_(cameras) {}

// Engine, Avt, Pgr and the others test a source only against configured_ before indexing slots_,
// so this clamp is what keeps the index in range: 12 becomes 8 and -1 becomes 0.
void SourceSettingsTarget::SetConfiguredSourceCount(int n) { configured_ = std::clamp(n, 0, int(slots_.size())); }

// The slot is replaced as a whole, including its stored-settings pointers. If the new slot has
// these null, the next HandAvtSettings or HandPgrSettings points it again at the source's own
// record, which still holds its earlier contents.
void SourceSettingsTarget::SetSlot(int source, const Slot& slot) {
  if (source >= 0 && source < int(slots_.size())) slots_[size_t(source)] = slot;
}

// Tests only the table's range, not the configured count, so a slot can be read before it is
// counted. Outside the table the caller gets a reference to one static empty slot, which stays
// valid.
const SourceSettingsTarget::Slot& SourceSettingsTarget::GetSlot(int source) const {
  static const Slot none;
  return source >= 0 && source < int(slots_.size()) ? slots_[size_t(source)] : none;
}

// A closed engine is treated like a missing one. Callers must test the result for null.
SourceEngine* SourceSettingsTarget::Engine(int source) const {
  if (source < 0 || source >= configured_) return nullptr;
  SourceEngine* e = slots_[size_t(source)].engine;
  return e && !e->IsClosed() ? e : nullptr;
}

AvtCamera* SourceSettingsTarget::Avt(int source) const {
  if (source < 0 || source >= configured_) return nullptr;
  const Slot& s = slots_[size_t(source)];
  // With a video source present its answer is final: if it has no such camera the result is null
  // or whatever it returns, and the slot's own pointer is not tried.
  return s.video ? s.video->GetAvtCamera() : s.avt;
}

PgrCamera* SourceSettingsTarget::Pgr(int source) const {
  if (source < 0 || source >= configured_) return nullptr;
  const Slot& s = slots_[size_t(source)];
  return s.video ? s.video->GetPgrCamera() : s.pgr;
}

int SourceSettingsTarget::SourceType(int source) const {
  if (source < 0 || source >= configured_) return -1;
  const Slot& s = slots_[size_t(source)];
  return s.video ? s.video->GetSourceType() : s.sourceType;
}

AvtCameraSettings* SourceSettingsTarget::HandAvtSettings(int source) {
  if (source < 0 || source >= configured_) return nullptr;
  Slot& s = slots_[size_t(source)];
  // A record the slot already points to is kept; otherwise the slot gets the record with its own
  // index, so two sources do not share one by default. The record arrays have the same eight
  // entries as slots_.
  if (!s.avtStored) s.avtStored = &avtRecords_[size_t(source)];
  // The pointer is handed over on each call, so a video source that was put in the slot later gets
  // it too.
  if (s.video) s.video->SetAvtCameraSettings(s.avtStored);
  return s.avtStored;
}

PgrCameraSettings* SourceSettingsTarget::HandPgrSettings(int source) {
  if (source < 0 || source >= configured_) return nullptr;
  Slot& s = slots_[size_t(source)];
  if (!s.pgrStored) s.pgrStored = &pgrRecords_[size_t(source)];
  if (s.video) s.video->SetPgrCameraSettings(s.pgrStored);
  return s.pgrStored;
}

void SourceSettingsTarget::ApplySourceFrameRate(int source, int fps) {
  const Slot& s = GetSlot(source);
  // A video source handles the change itself, so the engine and the cameras are not set here a
  // second time.
  if (s.video) {
    s.video->SetFrameRate(fps);
    return;
  }
  if (SourceEngine* e = Engine(source)) e->SetCameraFrameRate(fps);
  // Without a video source the engine has its rate by now; only a live camera, type 1, also needs
  // the rate set on the device.
  if (SourceType(source) != 1) return;
  if (AvtCamera* avt = Avt(source)) avt->SetFrameRateValue(fps);
  if (PgrCamera* pgr = Pgr(source)) pgr->SetFrameRateValue(fps);
}

void SourceSettingsTarget::StopCameraCapture(int source) {
  // At most one camera is stopped, the AVT camera first if both are there.
  if (AvtCamera* avt = Avt(source)) avt->StopCapture();
  else if (PgrCamera* pgr = Pgr(source)) pgr->StopCapture();
}

int SourceSettingsTarget::GetCameraFrameRate(int source) const {
  SourceEngine* e = Engine(source);
  return e ? e->GetCameraFrameRate() : 0;
}

// The leading :: calls the free function of the same name; without it the method would call itself
// without end.
int SourceSettingsTarget::GetFilePlaySpeed() const { return ::GetFilePlaySpeed(); }

int SourceSettingsTarget::GetTrackingMode(int source) const {
  SourceEngine* e = Engine(source);
  return e ? e->GetTrackingMode() : 0;
}

// A camera's frame thread rebuilds its frames on a new frame size, so the
// size is read under the engine's lock (the file checks ask it unheld).
int SourceSettingsTarget::GetImageWidth(int source) const {
  SourceEngine* e = Engine(source);
  if (!e) return 0;
  // The engine is checked for null first because the lock belongs to it. The guard holds until the
  // value to return has been read.
  const std::lock_guard<platform::CriticalSection> held(e->Lock());
  return e->GetImageWidth();
}

int SourceSettingsTarget::GetImageHeight(int source) const {
  SourceEngine* e = Engine(source);
  if (!e) return 0;
  const std::lock_guard<platform::CriticalSection> held(e->Lock());
  return e->GetImageHeight();
}

// Gives the section number that belongs to the camera's model, or 0 when there is none. An AVT
// camera of another model ends the search at once, without a look at a PGR camera.
int SourceSettingsTarget::GetCameraSection(int source) const {
  if (const AvtCamera* avt = Avt(source)) {
    if (avt->IsStingrayF033C()) return 1007;
    if (avt->IsPikeF032C()) return 1040;
    if (avt->IsPikeF100C()) return 1048;
    return 0;
  }
  if (const PgrCamera* pgr = Pgr(source)) {
    if (pgr->IsFireflyColor()) return 1079;
    if (pgr->IsFireflyMono()) return 1081;
  }
  return 0;
}

// The arena and zone queries below call this first and then use the engine and its arena without
// testing them again.
bool SourceSettingsTarget::HasArena(int source) const {
  SourceEngine* e = Engine(source);
  return e && e->GetArena();
}

int SourceSettingsTarget::GetArenaShapeCount(int source) const {
  return HasArena(source) ? Engine(source)->GetArena()->ShapeCount() : 0;
}

SettingsShapeKind SourceSettingsTarget::GetArenaShapeKind(int source, int shape) const {
  if (!HasArena(source)) return SettingsShapeKind::Circle;
  const auto& shapes = Engine(source)->GetArena()->shapes;
  // An index outside the list gives a circle, the same answer KindOf gives for a null shape.
  return shape >= 0 && size_t(shape) < shapes.size() ? KindOf(shapes[size_t(shape)].get()) : SettingsShapeKind::Circle;
}

int SourceSettingsTarget::GetZoneCount(int source) const {
  return HasArena(source) ? Engine(source)->GetArena()->ZoneCount() : 0;
}

bool SourceSettingsTarget::IsDynamicZone(int source, int zone) const {
  if (!HasArena(source)) return false;
  const ZQM_BasicZOI* z = Engine(source)->GetArena()->Zone(zone);
  // The arena may have no zone at this index, so the pointer is tested before its kind is read.
  return z && z->kind == kArenaObjectDynamicZone;
}

int SourceSettingsTarget::GetZoneShapeCount(int source, int zone) const {
  if (!HasArena(source)) return 0;
  const ZQM_BasicZOI* z = Engine(source)->GetArena()->Zone(zone);
  return z ? z->ShapeCount() : 0;
}

SettingsShapeKind SourceSettingsTarget::GetZoneShapeKind(int source, int zone, int shape) const {
  if (!HasArena(source)) return SettingsShapeKind::Circle;
  const ZQM_BasicZOI* z = Engine(source)->GetArena()->Zone(zone);
  // The zone is tested before its shape list is used, and the index before the list is read.
  if (!z || shape < 0 || size_t(shape) >= z->shapes.size()) return SettingsShapeKind::Circle;
  return KindOf(z->shapes[size_t(shape)].get());
}

int SourceSettingsTarget::GetZoneSeqCount(int source) const {
  SourceEngine* e = Engine(source);
  return e ? e->GetZoneSeqCount() : 0;
}

int SourceSettingsTarget::GetZoneSeqStepCount(int source, int sequence) const {
  SourceEngine* e = Engine(source);
  const ZQM_ZoneSeq* q = e ? e->GetZoneSeq(sequence) : nullptr;
  // An unknown sequence gives 0 steps, so it looks the same to the caller as an empty one.
  return q ? int(q->steps.size()) : 0;
}

int SourceSettingsTarget::GetTrackEventCount(int source) const {
  SourceEngine* e = Engine(source);
  return e ? e->GetTrackEventCount() : 0;
}

int SourceSettingsTarget::GetSourceCombinationCount(int source) const {
  SourceEngine* e = Engine(source);
  return e ? e->GetSourceEvents().GetCombinationEventCount() : 0;
}

int SourceSettingsTarget::GetLedConnectionCount(int source) const {
  SourceEngine* e = Engine(source);
  return e ? e->GetLedConnections().GetCount() : 0;
}

int SourceSettingsTarget::GetMarkerConnectionCount(int source) const {
  SourceEngine* e = Engine(source);
  return e ? e->GetMarkerConnections().GetCount() : 0;
}

int SourceSettingsTarget::GetGlobalCombinationCount() const {
  // Combinations across sources live in the program's one event registry, so no source or engine
  // is needed.
  return GetEventRegistry().GetGlobalCombinationEventCount();
}

bool SourceSettingsTarget::HasExternalDataSender() const { return app_.GetExternalSender() != nullptr; }

int SourceSettingsTarget::Get3DConnectionCount() const {
  const CMrkConnect* list = app_.GetConnections3D();
  // An existing list decides, even when it is empty; the connections3D field counts only when
  // there is no list.
  return list ? list->GetCount() : connections3D;
}

int SourceSettingsTarget::GetInputEventCount() const { return GetEventRegistry().GetInputEventCount(); }

bool SourceSettingsTarget::IsSlotSwitchedOn(int source) const { return IsSourceActive(source); }

bool SourceSettingsTarget::GetMotionMeasure(int source) const {
  SourceEngine* e = Engine(source);
  return e && e->GetMotionMeasure();
}

bool SourceSettingsTarget::GetLedActive(int source, int led) const {
  SourceEngine* e = Engine(source);
  return e && e->GetLedActive(led);
}

bool SourceSettingsTarget::GetMarkerActive(int source, int marker) const {
  SourceEngine* e = Engine(source);
  return e && e->GetMarkerActive(marker);
}

bool SourceSettingsTarget::IsCalibrated3D() const {
  const CZyrema* z = app_.GetCalibrationManager();
  // The manager's answer wins over the field whenever a manager exists, even when that answer is
  // false.
  return z ? z->IsCalibrated() : calibrated3D;
}

bool SourceSettingsTarget::IsPairwiseCalibrated3D() const {
  const CZyrema* z = app_.GetCalibrationManager();
  return z ? z->IsPairwiseCalibrated() : pairwiseCalibrated3D;
}

bool SourceSettingsTarget::CameraPairHasData(int pair) const {
  const CZyrema* z = app_.GetCalibrationManager();
  // Unlike the two calibration questions above, this one has no field to fall back on: without a
  // manager no pair has data. The range test comes before the manager is asked.
  return z && pair >= 0 && pair < kCalibPairs && z->IsPairValid(pair);
}
