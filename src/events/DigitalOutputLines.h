// What behaviour events need of the digital output device: the global
// DaqmxDigitalDevice implements it; the evaluation and the list operations
// take it as a parameter so that they can run against any device.
#pragma once

class DigitalOutputLines {
 public:
  virtual ~DigitalOutputLines() = default;
  // The device was found and its lines created.
  virtual bool IsDeviceFound() const = 0;
  virtual void SetLineActive(int line) = 0;
  virtual void SetLineInactive(int line) = 0;
  virtual bool IsLineActive(int line) const = 0;
  // Every output line to its inactive level.
  virtual void ResetAllLines() = 0;
  // Writes the line's active (or inactive) level unless its recorded level
  // already is that one, and returns whether it wrote. The test and the write
  // are one step of the device, so two sources driving the same line cannot
  // both decide on a stale level.
  virtual bool DriveLineActive(int line, bool active) = 0;
  // The same by physical level (high true), whatever the line's polarity.
  virtual bool DriveLineLevel(int line, bool high) = 0;
  // Forgets that the line belongs to an event: assigned flag and recorded
  // level cleared.
  virtual void ClearLineEntry(int line) = 0;
};
