// One running instance per user: a lock file named "KestrovaSarnel" in the
// user's runtime folder, held for as long as the owner lives. A lock left by
// a process that died is taken over.
#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace platform {

constexpr const char* kSingleInstanceName = "KestrovaSarnel";

class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this object now holds the lock; false when another instance
  // (or another holder in this process) has it, or it cannot be created.
  bool Acquire(const QString& name = QString::fromLatin1(kSingleInstanceName));
  void Release();
  bool IsHeld() const;
  QString LockFilePath() const { return path_; }

 private:
  std::unique_ptr<QLockFile> lock_;
  QString path_;
};

}  // namespace platform
