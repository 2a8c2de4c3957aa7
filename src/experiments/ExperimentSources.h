// The video sources as the experiment store sees them: how many are
// configured and each one's engine. The program's answer reads the source
// table; tests hand in their own engines.
#pragma once

#include <cstdint>

class SourceEngine;

class ExperimentSources {
 public:
  virtual ~ExperimentSources() = default;
  // The number of configured video sources (1-8).
  virtual int32_t GetSourceCount() const = 0;
  // Source i's engine, or null when the slot has none.
  virtual SourceEngine* GetEngine(int32_t i) const = 0;
};

// The source table of the running program (g_NumSourceSlots, the slots'
// engines).
ExperimentSources& ProgramExperimentSources();
