// The program's source table as the tracking state's queries and all-source
// operations see it: the slots of the global source table with their
// engines and recorders. Every source's arming result is kept, so that a
// start can tell which sources' files did not open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "tracking/TrackingSourceTable.h"

class ProgramTrackingSources : public TrackingSourceTable {
 public:
  // The open result of the last arming of each slot (0 opened; -100 not armed).
  static constexpr int32_t kNotArmed = -100;
  virtual int32_t GetArmResult(int32_t slot) const = 0;
  virtual void ClearArmResults() = 0;
};

std::unique_ptr<ProgramTrackingSources> MakeProgramTrackingSources();
