/*
 * Holds one QLibrary at a time; a new Load drops the previous library, even if loading then fails.
 */
#include "platform/DynamicLibrary.h"

namespace platform {

bool DynamicLibrary::Load(const QString& nameOrPath) {
  Unload();
  lib_.setFileName(nameOrPath);
  return lib_.load();
}

void DynamicLibrary::Unload() {
  if (lib_.isLoaded()) lib_.unload();
}

void* DynamicLibrary::Resolve(const char* symbol) {
  // Without the loaded check, QLibrary::resolve would itself load the library again after Unload.
  if (!lib_.isLoaded() || !symbol) return nullptr;
  return reinterpret_cast<void*>(lib_.resolve(symbol));
}

}  // namespace platform
