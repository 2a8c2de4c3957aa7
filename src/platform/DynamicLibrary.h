// A shared library loaded at run time by name or path, with its symbols
// looked up by name; unloaded when the object goes.
#pragma once

#include <QLibrary>
#include <QString>

namespace platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary() { Unload(); }
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads a library by file name ("libnidaqmx.so", searched the usual way)
  // or path. False with ErrorText() when it cannot be loaded.
  bool Load(const QString& nameOrPath);
  void Unload();
  bool IsLoaded() const { return lib_.isLoaded(); }
  // The address of a symbol, or null.
  void* Resolve(const char* symbol);
  template <class Fn>
  Fn ResolveAs(const char* symbol) {
    return reinterpret_cast<Fn>(Resolve(symbol));
  }
  QString ErrorText() const { return lib_.errorString(); }

 private:
  QLibrary lib_;
};

}  // namespace platform
