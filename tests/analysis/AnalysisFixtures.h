// Fixtures of the analysis tests, made by code: source engines with arenas,
// zones, zone sequences and their analysis events; track files written with
// the recorder's header from tables of positions; experiments in memory.
#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arena/ZQM_Arena.h"
#include "engine/SourceEngine.h"
#include "experiments/ExperimentFixtures.h"
#include "experiments/ExperimentSources.h"
#include "recording/TrackFileHeader.h"
#include "platform/PostMessage.h"
#include "analysis/AnalysisRun.h"
#include "analysis/ZQM_AnalElem.h"
#include "experiments/ZQM_ExperimentList.h"
#include <filesystem>

namespace afx {

constexpr int32_t kW = 640, kH = 480, kRate = 30;
constexpr float kMissing = -1.0f;

inline QCoreApplication* App() { return fx::App(); }

class Sources final : public ExperimentSources {
 public:
  explicit Sources(int32_t count = 1) : count_(count) {
    for (int32_t i = 0; i < count; ++i) {
      engines.push_back(std::make_unique<SourceEngine>());
      engines.back()->Init(i, 1, kW, kH);
      engines.back()->SetTrackingFrameRate(kRate);
      engines.back()->SetArena(new ZQM_Arena(i, QStringLiteral("Arena")));
    }
  }
  int32_t GetSourceCount() const override { return count_; }
  SourceEngine* GetEngine(int32_t i) const override {
    return i >= 0 && size_t(i) < engines.size() ? engines[size_t(i)].get() : nullptr;
  }
  void SetCount(int32_t n) { count_ = n; }
  std::vector<std::unique_ptr<SourceEngine>> engines;

 private:
  int32_t count_;
};

inline std::unique_ptr<ZQM_Shape> Rect(int32_t source, float x, float y, float hw, float hh) {
  auto s = std::make_unique<ZQM_RectangleShape>(source, x, y, hw, hh, 0.0f, kShapeUnion, 0, 1);
  s->RecomputeGeometry();
  return s;
}

// Appends the zone and its analysis event (averaged centre of gravity).
inline int32_t AddZoneWithEvent(SourceEngine& e, std::unique_ptr<ZQM_BasicZOI> zone, bool outsideEvent) {
  const int32_t z = e.GetArena()->AddZone(std::move(zone));
  e.ResizeEventZoneTables();
  e.AddAnalysisEvent();
  ZQM_TrackEventAnal* ev = e.GetAnalEvent(e.GetAnalEventCount() - 1);
  ev->target = kTargetZone;
  ev->targetIndex = z;
  ev->useAveragedCentGrav = true;
  ev->condition = outsideEvent ? kConditionOutOfZone : kConditionInZone;
  for (auto& a : e.GetSourceEvents().analysisEvents) a->SetZoneCount(e.GetArena()->ZoneCount());
  return z;
}

// A static square zone (centre, half size) with its analysis event; the
// zone's position.
inline int32_t AddZone(SourceEngine& e, const QString& name, float x, float y, float half, int32_t threshold = 10,
                       bool outsideEvent = false) {
  auto zone = std::make_unique<ZQM_BasicZOI>(e.GetSourceIndex());
  zone->kind = kArenaObjectStaticZone;
  zone->name = name;
  zone->timeThreshold = threshold;
  zone->AddShape(Rect(e.GetSourceIndex(), x, y, half, half));
  zone->RebuildArea();
  return AddZoneWithEvent(e, std::move(zone), outsideEvent);
}

// A dynamic circle zone following LED `led`.
inline int32_t AddDynamicZone(SourceEngine& e, int32_t led, float radius, int32_t threshold = 0) {
  auto zone = std::make_unique<ZQM_DynamicZOI>(e.GetSourceIndex());
  zone->kind = kArenaObjectDynamicZone;
  zone->name = QStringLiteral("Dyn");
  zone->ledNumber = led;
  zone->timeThreshold = threshold;
  auto c = std::make_unique<ZQM_CircleShape>(e.GetSourceIndex(), 0.0f, 0.0f, radius, radius, 0.0f, kShapeUnion, 0, 1);
  c->RecomputeGeometry();
  zone->AddShape(std::move(c));
  return AddZoneWithEvent(e, std::move(zone), false);
}

inline int32_t AddSequence(SourceEngine& e, const QString& name, const std::vector<int32_t>& zones) {
  ZQM_SourceEvents& ev = e.GetSourceEvents();
  ZQM_ZoneSeq* s = ev.AddZoneSequence();
  s->name = name;
  const int32_t position = ev.GetZoneSeqCount() - 1;
  for (int32_t z : zones) {
    ev.AddZoneSequenceStep(position);
    ev.SetZoneSeqZone(position, int32_t(s->steps.size()) - 1, z);
  }
  e.AddAnalysisEvent();
  ZQM_TrackEventAnal* a = e.GetAnalEvent(e.GetAnalEventCount() - 1);
  a->target = kTargetZoneSequence;
  a->targetIndex = position;
  a->useAveragedCentGrav = true;
  for (auto& x : ev.analysisEvents) x->SetZoneCount(e.GetArena()->ZoneCount());
  return position;
}

// One record: a time and the points of the present objects (image x and
// row; kMissing for an object not found).
struct Pt {
  float x = kMissing, row = kMissing;
};
struct Rec {
  double t = 0;
  std::vector<Pt> pts;
};

// Writes a track file: header by the recorder's encoder, records with y
// counted from the bottom edge. `declared` < 0: N is the records' count.
inline void WriteTrack(const std::string& path, int32_t kind, const std::vector<int32_t>& presentObjects,
                       const std::vector<Rec>& recs, int64_t declared = -1) {
  TrackFileHeader h;
  h.recordCount = uint32_t(declared < 0 ? int64_t(recs.size()) : declared);
  h.objectKind = kind;
  h.objectCount = int32_t(presentObjects.size());
  for (int32_t j : presentObjects) h.present[j] = 1;
  uint8_t head[TrackFileHeader::kSize];
  h.Encode(head);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(head), sizeof head);
  uint32_t counter = 0;
  for (const Rec& r : recs) {
    f.write(reinterpret_cast<const char*>(&counter), 4);
    ++counter;
    f.write(reinterpret_cast<const char*>(&r.t), 8);
    for (size_t k = 0; k < presentObjects.size(); ++k) {
      Pt p = k < r.pts.size() ? r.pts[k] : Pt{};
      const float x = p.x;
      const float y = p.row == kMissing ? kMissing : float(kH) - p.row;
      f.write(reinterpret_cast<const char*>(&x), 4);
      f.write(reinterpret_cast<const char*>(&y), 4);
    }
  }
}

// Records at 30 fps from t = 1 s, one point each (the whole body).
inline std::vector<Rec> Walk(const std::vector<Pt>& points) {
  std::vector<Rec> recs;
  for (size_t i = 0; i < points.size(); ++i) recs.push_back({1.0 + double(i) / kRate, {points[i]}});
  return recs;
}

inline void Repeat(std::vector<Pt>& v, Pt p, int n) {
  for (int i = 0; i < n; ++i) v.push_back(p);
}

// An experiment "E" in a temporary recording folder, its sessions' track
// files lasting the given seconds (< 0: no file).
struct Store {
  QTemporaryDir dir;
  Sources sources{1};
  ZQM_ExperimentList list{&sources};
  ZQM_AnalElemList elements;
  ZQM_ExperimentAnalysis analysis{list, elements, &sources};
  ZQM_Experiment* e = nullptr;

  Store() {
    App();
    list.ReadFolder(dir.path().toStdString() + "/");
    auto x = std::make_unique<ZQM_Experiment>();
    x->name = "E";
    x->versionMajor = 4;
    x->versionMinor = 1;
    x->versionBuild = 1;
    e = x.get();
    list.experiments.push_back(std::move(x));
    list.SetCurrentExperimentIndex(0);
    std::filesystem::create_directories(Folder());
    elements.Rebuild(false, 0, 0);
  }
  std::string Folder() const { return dir.path().toStdString() + "/E/"; }
  // A session with its own records (whole-body track).
  ZQM_Trial& AddSession(const std::vector<Rec>& recs) {
    ZQM_Trial& s = AddSession(-1.0);
    WriteTrack(Folder() + s.trackFileName, 3, {0}, recs);
    return s;
  }
  ZQM_Trial& AddSession(double seconds) {
    auto s = std::make_unique<ZQM_Trial>();
    s->number = int32_t(e->sessions.size());
    s->trackFileName = "s" + std::to_string(s->number) + ".tvtk";
    if (seconds >= 0) {
      const int n = int(seconds * kRate) + 1;
      std::vector<Rec> recs;
      for (int i = 0; i < n; ++i) recs.push_back({double(i) / kRate, {{100, 100}}});
      WriteTrack(Folder() + s->trackFileName, 3, {0}, recs);
    }
    e->sessions.push_back(std::move(s));
    return *e->sessions.back();
  }
  template <class D, class V>
  void AddValue(ZQM_Trial& s, V v) {
    auto d = std::make_unique<D>();
    d->SetValue(v);
    s.values.push_back(std::move(d));
  }
  template <class D>
  void AddVariable(const std::string& name) {
    auto d = std::make_unique<D>();
    d->SetName(name);
    e->sessionVariables.push_back(std::move(d));
  }
  // The elements of source 0's zones and sequences.
  void UseEngineElements() {
    SourceEngine& s = *sources.engines[0];
    elements.Rebuild(true, s.GetArena()->ZoneCount(), s.GetZoneSeqCount());
  }
  // A whole run on this thread, without a progress window.
  void Analyse() {
    analysis.PrepareAnalysis();
    analysis.BeginAnalysisRun(nullptr);
    analysis.RunAnalysis();
  }
  std::vector<std::pair<std::string, std::vector<int32_t>>> Groups() const {
    std::vector<std::pair<std::string, std::vector<int32_t>>> v;
    for (const auto& g : analysis.groups) v.push_back({g->name.toStdString(), g->sessions});
    return v;
  }
};

// A progress window: every WM_USER+17 as (wParam, lParam).
class ProgressReceiver : public QObject {
 public:
  std::vector<std::pair<intptr_t, intptr_t>> got;
  int Count(intptr_t w) const {
    int n = 0;
    for (auto& m : got) n += m.first == w;
    return n;
  }

 protected:
  bool event(QEvent* e) override {
    if (!platform::IsPostedMessage(e)) return QObject::event(e);
    auto* m = static_cast<platform::PostedMessageEvent*>(e);
    if (m->Message() == kAnalysisProgressMessage) got.push_back({m->WParam(), m->LParam()});
    return true;
  }
};

}  // namespace afx
