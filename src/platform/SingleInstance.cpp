#include "platform/SingleInstance.h"

#include <QLockFile>

#include "platform/Folders.h"

namespace platform {

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() { Release(); }

bool SingleInstance::Acquire(const QString& name) {
  Release();
  const QString folder = RuntimeFolder();
  if (folder.isEmpty()) return false;
  path_ = folder + QLatin1Char('/') + name;
  lock_ = std::make_unique<QLockFile>(path_);
  // Never stale by age: a running instance keeps it however long it runs;
  // a lock whose process is gone is still recognised and taken over.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return true;
  lock_.reset();
  return false;
}

void SingleInstance::Release() {
  if (lock_) lock_->unlock();
  lock_.reset();
}

bool SingleInstance::IsHeld() const { return lock_ && lock_->isLocked(); }

}  // namespace platform
