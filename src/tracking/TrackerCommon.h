// Steps the LED and the colour-marker tracker share: following a found or
// lost object from frame to frame (with a sibling object for a single
// animal), moving dynamic zones, the averaged centre of gravity and the
// connection lines.
#pragma once
#include <cstdint>
#include <functional>

#include "tracking/TrackConnections.h"
#include "tracking/TrackingWorkspace.h"
#include "tracking/ZQM_OneRat.h"

struct ZQM_Frame;

// The objects of one kind (LEDs or markers) a tracker follows.
struct ObjectGroup {
    ZQM_TrackObject* objects[kMarkerCount] = {};
    const bool* active[kMarkerCount] = {};
    float* maxSibling[kMarkerCount] = {};
    int32_t count = 0;
    bool markers = false;  // marker rules (measured velocity, window 20 % rule)

    bool IsActive(int32_t i) const { return *active[i]; }
};

ObjectGroup LedGroup(ZQM_OneRat& rat);
ObjectGroup MarkerGroup(ZQM_OneRat& rat);

// Every dynamic zone of the arena that follows object `index` gets its
// circle's centre on the object; its outline goes into the overlay when
// overlays are drawn.
void MoveDynamicZones(TrackingWorkspace& ws, ZQM_Arena* arena, const ZQM_TrackObject& o,
                      int32_t index, bool marker);

// L takes the position of the found sibling S, converted between resolutions.
void CopySiblingPosition(ZQM_TrackObject& L, const ZQM_TrackObject& S);

// Whether a search window of `current` pixels should become `wanted`: only
// a change of more than a fifth counts, so the window does not flicker.
bool IsWindowSizeChangeLarge(int32_t current, int32_t wanted);
// Stores the search window size s of the working resolution and the size of
// the other resolution (twice or half of it).
void SetSearchWindowSize(ZQM_TrackObject& o, bool half, int32_t s);

// The frame-to-frame step of object i of the group after detection: speed,
// track, window size, velocity, prediction of a lost object, sibling
// following and the copy to the other resolution. `record` draws and records
// a found object (track point, dynamic zones, marks, sibling distances).
// (Give it a lambda that captures only a pointer, so nothing is allocated.)
void UpdateTrackedObject(TrackingWorkspace& ws, const ZQM_Frame& frame, ZQM_Arena* arena,
                         ObjectGroup& group, int32_t i, bool singleAnimal, const std::function<void(int32_t)>& record);

// Mean of the full centres of the objects that are active, selected and
// found, accepted when it lies inside the arena (or there is no arena).
void UpdateAverageCentre(TrackingWorkspace& ws, ZQM_OneRat& rat, ObjectGroup& group,
                         const bool* selected);

// A line for every connection whose two objects are active and found.
void DrawConnections(TrackingWorkspace& ws, const ITrackConnections* connections,
                     const ObjectGroup& group);

// Sets the row's ring capacity to `value`.
void SetRingCapacity(TrackingWorkspace& ws, int32_t value);
int32_t RingCapacity(const TrackingWorkspace& ws);
// After the last object: the capacity follows the points-to-show setting.
void SyncRingCapacity(TrackingWorkspace& ws);

// Replay of stored positions for every active object of the group.
void ReplayStoredObjects(TrackingWorkspace& ws, const ZQM_Frame& frame, ZQM_OneRat& rat,
                         ObjectGroup& group);

// Index of the largest top-level contour of the slot whose |area| lies
// strictly between the limits (ties keep the earlier); up to `keep` of them
// in rank order into best[]. Returns how many were kept.
int32_t RankContours(const ContourSlot& slot, int32_t minArea, int32_t maxArea, int32_t keep,
                     int32_t best[3]);
