#include "experiments/ExperimentSources.h"

#include "engine/SourceEngine.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

class TableSources final : public ExperimentSources {
 public:
  int32_t GetSourceCount() const override { return g_NumSourceSlots; }
  SourceEngine* GetEngine(int32_t i) const override {
    if (i < 0 || i >= kMaxSourceSlots) return nullptr;
    VideoSource* s = g_pVideoSources[i].load();
    return s ? dynamic_cast<SourceEngine*>(s->GetEngine()) : nullptr;
  }
};

}  // namespace

ExperimentSources& ProgramExperimentSources() {
  static TableSources sources;
  return sources;
}
