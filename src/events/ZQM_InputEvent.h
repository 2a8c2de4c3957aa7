// An input event: a named digital input line of the digital I/O device.
#pragma once

#include <QString>
#include <cstdint>

#include "events/EventTypes.h"

class ZQM_InputEvent {
 public:
  virtual ~ZQM_InputEvent() = default;

  int32_t number = 0;
  int32_t kind = kEventKindInput;
  QString name;
  QString shortName;
  int32_t bitNumber = -1;  // input line 12..23, -1 none
  uint32_t color = kDefaultEventColor;
  bool animation = false;
};
