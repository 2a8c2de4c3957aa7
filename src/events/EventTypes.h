// Enumerations shared by the behaviour-event classes, the engines that
// evaluate them and the panes that edit them.
#pragma once

#include <cstdint>

enum EventKind : int32_t {
  kEventKindTrack = 0,        // tracking or analysis event
  kEventKindCombination = 1,  // combination event
  kEventKindInput = 2,        // input event
};

enum TrackEventTarget : int32_t {
  kTargetZone = 0,
  kTargetZoneSequence = 1,
  kTargetSpeed = 2,
  kTargetHeadDirection = 3,
  kTargetAngle = 4,
  kTargetHeadDirectionToZone = 5,
};

enum EventCondition : int32_t {
  kConditionInZone = 0,
  kConditionOutOfZone = 1,
  kConditionLessThan = 2,
  kConditionHigherThan = 3,
};

enum EventSignalType : int32_t {
  kSignalPulse = 0,
  kSignalLevelRestingActive = 1,    // "high to low" with the usual polarity
  kSignalLevelRestingInactive = 2,  // "low to high"
};

enum CombinationOperation : int32_t {
  kCombAnd = 0,
  kCombOr = 1,
  kCombNot = 2,  // of the first operand only
  kCombXor = 3,
};

// The measured value of head-direction and angle events when nothing could
// be measured.
constexpr double kUnmeasuredAngle = 900.0;
// Default display colour of events, sequences and input events: green, red
// in the low byte.
constexpr uint32_t kDefaultEventColor = 0x00FF00;
