// The NI-DAQmx C API entry points the digital lines use: loaded at run time
// from NI's library file, so that the program starts and runs on machines
// without NI-DAQmx, or those of the simulated system the devices file
// describes. The declarations follow the C API's calling conventions (32-bit
// status results, negative for errors).
#pragma once

#include <QString>
#include <cstdint>

#include "platform/DynamicLibrary.h"

namespace nidaqmx {

using TaskHandle = void*;
using Bool32 = uint32_t;

constexpr int32_t kSysDevNames = 6459;       // system attribute: comma-separated device names
constexpr int32_t kDevProductType = 1585;    // device attribute: product type text
constexpr int32_t kValChanForAllLines = 1;   // one channel for all the lines named
constexpr int32_t kValActiveDrive = 12573;   // output drive types
constexpr int32_t kValOpenCollector = 12574;
constexpr int32_t kValGroupByChannel = 0;

using GetSystemInfoAttributeFn = int32_t (*)(int32_t attribute, void* value, ...);
using GetDeviceAttributeFn = int32_t (*)(const char* device, int32_t attribute, void* value, ...);
using CreateTaskFn = int32_t (*)(const char* taskName, TaskHandle* task);
using StopTaskFn = int32_t (*)(TaskHandle task);
using ClearTaskFn = int32_t (*)(TaskHandle task);
using CreateDOChanFn = int32_t (*)(TaskHandle task, const char* lines, const char* nameToAssign, int32_t lineGrouping);
using WriteDigitalLinesFn = int32_t (*)(TaskHandle task, int32_t samplesPerChannel, Bool32 autoStart, double timeout,
                                        Bool32 dataLayout, const uint8_t* data, int32_t* samplesWritten,
                                        Bool32* reserved);
using CreateDIChanFn = int32_t (*)(TaskHandle task, const char* lines, const char* nameToAssign, int32_t lineGrouping);
using ReadDigitalLinesFn = int32_t (*)(TaskHandle task, int32_t samplesPerChannel, double timeout, Bool32 fillMode,
                                       uint8_t* data, uint32_t arraySizeInBytes, int32_t* samplesRead,
                                       int32_t* bytesPerSample, Bool32* reserved);
using SetDOOutputDriveTypeFn = int32_t (*)(TaskHandle task, const char* channel, int32_t driveType);

// Where NI installs the library on Linux.
constexpr const char* kLibraryPath = "/usr/lib/x86_64-linux-gnu/libnidaqmx.so";

class NiDaqmxLibrary {
 public:
  NiDaqmxLibrary() = default;
  ~NiDaqmxLibrary() { Unload(); }
  NiDaqmxLibrary(const NiDaqmxLibrary&) = delete;
  NiDaqmxLibrary& operator=(const NiDaqmxLibrary&) = delete;

  // Loads the library and resolves every entry point; false (nothing kept)
  // when it cannot be loaded or an entry point is missing.
  bool Load(const QString& path);
  // The simulated system's entry points instead (devices/nidaqmx/SimNiDaqmx.h).
  void UseSimulated();
  void Unload();
  bool IsLoaded() const { return simulated_ || lib_.IsLoaded(); }
  QString ErrorText() const { return error_; }

  GetSystemInfoAttributeFn GetSystemInfoAttribute = nullptr;
  GetDeviceAttributeFn GetDeviceAttribute = nullptr;
  CreateTaskFn CreateTask = nullptr;
  StopTaskFn StopTask = nullptr;
  ClearTaskFn ClearTask = nullptr;
  CreateDOChanFn CreateDOChan = nullptr;
  WriteDigitalLinesFn WriteDigitalLines = nullptr;
  CreateDIChanFn CreateDIChan = nullptr;
  ReadDigitalLinesFn ReadDigitalLines = nullptr;
  SetDOOutputDriveTypeFn SetDOOutputDriveType = nullptr;

 private:
  void ClearEntryPoints();
  platform::DynamicLibrary lib_;
  bool simulated_ = false;
  QString error_;
};

}  // namespace nidaqmx
