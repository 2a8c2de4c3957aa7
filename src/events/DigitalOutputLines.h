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
  // Forgets that the line belongs to an event: assigned flag and recorded
  // level cleared.
  virtual void ClearLineEntry(int line) = 0;
};
