/*
 * Fills one set of function pointers from either of two sources, a shared library or the
 * simulation, so that callers use the same members with both. Each switch of source goes through
 * Unload first, which nulls the pointers before it closes what stood behind them. A load counts
 * only as a whole: one entry point not found and all are withdrawn.
 */
#include "devices/nidaqmx/NiDaqmxLibrary.h"

#include "devices/nidaqmx/SimNiDaqmx.h"

namespace nidaqmx {

namespace {
template <class Fn>
bool ResolveInto(platform::DynamicLibrary& lib, const char* name, Fn& out, QString& error) {
  out = lib.ResolveAs<Fn>(name);
  // Keeps the first missing name only, so error must be empty before the first lookup; the Unload
  // at the start of Load sees to that.
  if (out == nullptr && error.isEmpty())
    error = QString("missing entry point %1").arg(name);
  return out != nullptr;
}
}  // namespace

bool NiDaqmxLibrary::Load(const QString& path) {
  Unload();
  if (!lib_.Load(path)) {
    error_ = lib_.ErrorText();
    return false;
  }
  bool ok = true;
  ok &= ResolveInto(lib_, "DAQmxGetSystemInfoAttribute", GetSystemInfoAttribute, error_);
  ok &= ResolveInto(lib_, "DAQmxGetDeviceAttribute", GetDeviceAttribute, error_);
  ok &= ResolveInto(lib_, "DAQmxCreateTask", CreateTask, error_);
  ok &= ResolveInto(lib_, "DAQmxStopTask", StopTask, error_);
  ok &= ResolveInto(lib_, "DAQmxClearTask", ClearTask, error_);
  ok &= ResolveInto(lib_, "DAQmxCreateDOChan", CreateDOChan, error_);
  ok &= ResolveInto(lib_, "DAQmxWriteDigitalLines", WriteDigitalLines, error_);
  ok &= ResolveInto(lib_, "DAQmxCreateDIChan", CreateDIChan, error_);
  ok &= ResolveInto(lib_, "DAQmxReadDigitalLines", ReadDigitalLines, error_);
  ok &= ResolveInto(lib_, "DAQmxSetDOOutputDriveType", SetDOOutputDriveType, error_);
  // Unload() would also clear error_, which ErrorText has yet to report, so its steps are done
  // singly here.
  if (!ok) {
    ClearEntryPoints();
    lib_.Unload();
    return false;
  }
  return true;
}

void NiDaqmxLibrary::UseSimulated() {
  Unload();
  sim::Bind(*this);
  simulated_ = true;
}

void NiDaqmxLibrary::ClearEntryPoints() {
  GetSystemInfoAttribute = nullptr;
  GetDeviceAttribute = nullptr;
  CreateTask = nullptr;
  StopTask = nullptr;
  ClearTask = nullptr;
  CreateDOChan = nullptr;
  WriteDigitalLines = nullptr;
  CreateDIChan = nullptr;
  ReadDigitalLines = nullptr;
  SetDOOutputDriveType = nullptr;
}

void NiDaqmxLibrary::Unload() {
  ClearEntryPoints();
  if (simulated_)
    sim::Stop();
  simulated_ = false;
  lib_.Unload();
  error_.clear();
}

}  // namespace nidaqmx
