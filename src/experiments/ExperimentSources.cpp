/*
 * Answers questions about the video sources from the program's live source table, loading the slot
 * count anew on every call.
 */
#include "experiments/ExperimentSources.h"

#include "engine/SourceEngine.h"
#include "video/VideoSource.h"
#include "video/VideoSourceTable.h"

namespace {

class TableSources final : public ExperimentSources {
 public:
  int32_t GetSourceCount() const override { return g_NumSourceSlots.load(); }
  SourceEngine* GetEngine(int32_t i) const override { return EngineOf(i); }
};

}  // namespace

ExperimentSources& ProgramExperimentSources() {
  static TableSources sources;
  return sources;
}
