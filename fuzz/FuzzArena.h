// An arena of a polygon and a circle with a static and a dynamic zone, for
// the session arena target and its seed.
#pragma once

#include <memory>
#include <utility>

#include "arena/ZQM_Arena.h"

inline ZQM_Arena* MakeFuzzArena() {
  auto* a = new ZQM_Arena(0, QStringLiteral("Arena"));
  auto p = std::make_unique<ZQM_FreehandShape>(0, 0.0f, kShapeUnion, 0, 1);
  for (auto [x, y] : {std::pair{5.0f, 5.0f}, {50.0f, 8.0f}, {40.0f, 40.0f}})
    p->AddPoint(x, y);
  p->NormalizePoints();
  p->RecomputeGeometry();
  a->AddShape(std::move(p));
  a->AddShape(std::make_unique<ZQM_CircleShape>(0, 30.0f, 24.0f, 9.0f, 9.0f, 0.0f, kShapeUnion, 0, 1));
  a->RebuildArea();
  auto z = std::make_unique<ZQM_BasicZOI>(0);
  z->AddShape(std::make_unique<ZQM_RectangleShape>(0, 20.0f, 20.0f, 4.0f, 3.0f, 0.0f, kShapeUnion, 0, 1));
  a->AddZone(std::move(z));
  auto d = std::make_unique<ZQM_DynamicZOI>(0);
  d->kind = kArenaObjectDynamicZone;
  d->AddShape(std::make_unique<ZQM_CircleShape>(0, 10.0f, 10.0f, 5.0f, 5.0f, 0.0f, kShapeUnion, 0, 1));
  a->AddZone(std::move(d));
  for (auto& s : a->shapes) s->RecomputeGeometry();
  for (auto& zone : a->zones)
    for (auto& s : zone->shapes) s->RecomputeGeometry();
  return a;
}
