// The application-wide message log: time-stamped, coded messages kept in a
// ring of 1000 entries and handed at once to every subscriber (the messages
// pane). Any thread may log; see Log() for the one-call form.
#pragma once

#include <QString>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/SystemTime.h"

class ZorvLogSubscriber {
 public:
  virtual ~ZorvLogSubscriber() = default;
  // Called on the logging thread, in subscription order. slot is the ring
  // slot written (for a message not stored: the newest stored slot, -1 when
  // the ring is empty); lastIndex the running index after the write. The
  // subscriber must only hand the notification over to its own thread.
  virtual void OnLogMessage(int level, const char* fileName, unsigned line, const platform::SystemTime& localTime,
                            const char* message, int slot, int lastIndex) = 0;
};

struct ZorvLogEntry {
  int32_t level = 0;
  QString timeText;
  QString code;
  QString message;
};

class ZorvLog {
 public:
  static constexpr int kCapacity = 1000;
  static constexpr int kMaxCode = 7;
  static constexpr int kMaxMessage = 1023;
  static constexpr int kMaxFileName = 511;

  ZorvLog();
  ~ZorvLog();
  ZorvLog(const ZorvLog&) = delete;
  ZorvLog& operator=(const ZorvLog&) = delete;

  // The location of the next message logged by the calling thread. It is kept
  // per thread, so a location and the message after it stay paired when
  // several threads log at once.
  void SetLocation(const char* fileName, int line, int level);
  int LogMessage(const char* code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int LogText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int LogMessageV(const char* code, const char* format, va_list args);
  // Location and message in one call.
  int Log(const char* fileName, int line, int level, const char* code, const char* format, ...)
      __attribute__((format(printf, 6, 7)));

  void AddSubscriber(ZorvLogSubscriber* s);
  void RemoveSubscriber(ZorvLogSubscriber* s);
  void Clear();
  int GetLastIndex() const;
  int GetCapacity() const { return kCapacity; }
  int GetThreshold() const;
  void SetThreshold(int t);
  bool IsEnabled() const;
  void SetEnabled(bool e);

  // Fields of the entry that holds running index `index` (slot index mod 1000).
  // Copies, so they stay valid while other threads log.
  int GetLevel(int index) const;
  QString GetTimeText(int index) const;
  QString GetCode(int index) const;
  QString GetMessage(int index) const;
  ZorvLogEntry GetEntry(int index) const;

  // Time texts of coded and uncoded entries.
  static QString CodedTimeText(const platform::SystemTime& t);
  static QString UncodedTimeText(const platform::SystemTime& t);

 private:
  int Write(bool coded, const char* code, const char* format, va_list args);
  int SlotOf(int index) const;

  mutable std::mutex mutex_;
  bool enabled_ = true;
  int threshold_ = 0;
  // Held while subscribers are called, and by Add/RemoveSubscriber: once
  // RemoveSubscriber returns, no thread is still inside that subscriber.
  // Re-entrant so a subscriber may log.
  mutable std::recursive_mutex subscriberMutex_;
  std::vector<ZorvLogSubscriber*> subscribers_;
  std::vector<ZorvLogEntry> entries_;
  int lastIndex_ = -1;
};

// The first log constructed; every caller logs through it.
extern ZorvLog* g_pZorvLog;

// Logs through the global log with the caller's location, when there is one.
#define ZORV_LOG(code, ...) \
  do { \
    if (g_pZorvLog) g_pZorvLog->Log(__FILE__, __LINE__, 0, code, __VA_ARGS__); \
  } while (0)
