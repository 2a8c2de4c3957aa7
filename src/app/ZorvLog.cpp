/*
 * Formats each message on the calling thread, stores it in a fixed ring and then delivers it to
 * the subscribers. The logging calls all end in Write, which picks up the location last set on the
 * same thread. One mutex guards the ring, the threshold and the enabled flag; a second, recursive
 * one guards the subscriber list and is held during delivery. Write releases the first before it
 * takes the second, so a subscriber can call back into the log.
 */
#include "app/ZorvLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

ZorvLog* g_pZorvLog = nullptr;

namespace {
struct Location {
  char fileName[ZorvLog::kMaxFileName + 1] = {};
  unsigned line = 0;
  int level = 0;
};
// Shared by every log object on the thread and not reset after a message: a LogMessage without a
// new SetLocation reuses the previous file, line and level.
thread_local Location t_location;

void StoreLocation(const char* fileName, int line, int level) {
  // The name is copied, so the caller's text need not outlive the call; names over 511 bytes are
  // cut.
  std::snprintf(t_location.fileName, sizeof t_location.fileName, "%s", fileName ? fileName : "");
  t_location.line = unsigned(line);
  t_location.level = level;
}
}  // namespace

// The ring gets its full size here, so storing a message never moves entries. A later log leaves
// the global pointer alone while an earlier one holds it.
ZorvLog::ZorvLog() : entries_(kCapacity) {
  if (!g_pZorvLog) g_pZorvLog = this;
}

ZorvLog::~ZorvLog() {
  if (g_pZorvLog == this) g_pZorvLog = nullptr;
}

void ZorvLog::SetLocation(const char* fileName, int line, int level) {
  if (!IsEnabled()) return;
  StoreLocation(fileName, line, level);
}

QString ZorvLog::CodedTimeText(const platform::SystemTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02.2f", t.hour, t.minute, t.second + t.milliseconds / 1000.0);
  return QString::fromLatin1(buf);
}

QString ZorvLog::UncodedTimeText(const platform::SystemTime& t) {
  char buf[64];
  // Hundredths are cut, not rounded: 987 ms gives ".98".
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", t.hour, t.minute, t.second, t.milliseconds / 10);
  return QString::fromLatin1(buf);
}

int ZorvLog::Write(bool coded, const char* code, const char* format, va_list args) {
  char codeBuf[kMaxCode + 1] = {};
  if (coded && code) std::snprintf(codeBuf, sizeof codeBuf, "%s", code);  // longer codes are cut
  char message[kMaxMessage + 1];
  int n = std::vsnprintf(message, sizeof message, format ? format : "", args);
  // The returned length is that of the uncut text, so an overlong message passes this test and is
  // kept in shortened form. Empty messages and format errors are dropped.
  if (n <= 0 || message[0] == '\0') return 0;

  const platform::SystemTime now = platform::LocalTimeNow();
  const QString timeText = coded ? CodedTimeText(now) : UncodedTimeText(now);
  // Copied before delivery because a subscriber that logs overwrites the thread's location, while
  // later subscribers still need this one.
  const Location loc = t_location;

  int slot, last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Asked again under the lock, since another thread may have disabled the log while the text
    // was being formatted.
    if (!enabled_) return 0;
    // The threshold limits storage only. With the default of 0, a level 1 message skips the ring
    // but still reaches the subscribers.
    if (loc.level <= threshold_) {
      ++lastIndex_;
      // The running index keeps growing while slots repeat: index 1000 lands in slot 0 and
      // replaces the entry of index 0.
      slot = lastIndex_ % kCapacity;
      ZorvLogEntry& e = entries_[size_t(slot)];
      e.level = loc.level;
      e.timeText = timeText;
      e.code = QString::fromLatin1(codeBuf);
      e.message = QString::fromUtf8(message);
    } else {
      slot = lastIndex_ < 0 ? -1 : lastIndex_ % kCapacity;
    }
    last = lastIndex_;
  }
  // Subscribers are called outside the ring lock so that one may read the ring.
  // A subscriber may add or remove subscribers from its call: walk a copy and
  // skip any that left meanwhile.
  std::lock_guard<std::recursive_mutex> subscriberLock(subscriberMutex_);
  const std::vector<ZorvLogSubscriber*> subscribers = subscribers_;
  for (ZorvLogSubscriber* s : subscribers)
    if (std::find(subscribers_.begin(), subscribers_.end(), s) != subscribers_.end())
      s->OnLogMessage(loc.level, loc.fileName, loc.line, now, message, slot, last);
  return 0;
}

int ZorvLog::LogMessageV(const char* code, const char* format, va_list args) {
  if (!IsEnabled()) return 0;
  return Write(true, code, format, args);
}

int ZorvLog::LogMessage(const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogMessageV(code, format, args);
  va_end(args);
  return 0;
}

int ZorvLog::LogText(const char* format, ...) {
  if (!IsEnabled()) return 0;
  va_list args;
  va_start(args, format);
  // Without a code the entry gets the other time format, but the thread's current level still
  // decides whether it is stored.
  Write(false, nullptr, format, args);
  va_end(args);
  return 0;
}

int ZorvLog::Log(const char* fileName, int line, int level, const char* code, const char* format, ...) {
  if (!IsEnabled()) return 0;
  StoreLocation(fileName, line, level);
  va_list args;
  va_start(args, format);
  Write(true, code, format, args);
  va_end(args);
  return 0;
}

void ZorvLog::AddSubscriber(ZorvLogSubscriber* s) {
  std::lock_guard<std::recursive_mutex> lock(subscriberMutex_);
  // Neither owned nor checked for duplicates: one added twice is called twice and needs two
  // removals. It must be removed before it is destroyed.
  subscribers_.push_back(s);
}

void ZorvLog::RemoveSubscriber(ZorvLogSubscriber* s) {
  // Waits for a delivery running on another thread, so the caller must not hold a lock that a
  // subscriber needs. From within a callback it passes at once, because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(subscriberMutex_);
  auto it = std::find(subscribers_.begin(), subscribers_.end(), s);
  if (it != subscribers_.end()) subscribers_.erase(it);
}

void ZorvLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the numbering restarts; old entries stay readable in their slots until they are
  // overwritten.
  lastIndex_ = -1;
}

int ZorvLog::GetLastIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastIndex_;
}

int ZorvLog::GetThreshold() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threshold_;
}

void ZorvLog::SetThreshold(int t) {
  std::lock_guard<std::mutex> lock(mutex_);
  threshold_ = t;
}

bool ZorvLog::IsEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}

void ZorvLog::SetEnabled(bool e) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = e;
}

int ZorvLog::SlotOf(int index) const {
  // The remainder keeps the sign of the index, so -1 has to be moved up to slot 999.
  int s = index % kCapacity;
  return s < 0 ? s + kCapacity : s;
}

ZorvLogEntry ZorvLog::GetEntry(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The index is not compared with the newest one: once index 1005 is stored, asking for 5 returns
  // that newer entry.
  return entries_[size_t(SlotOf(index))];
}

// Each getter locks and copies on its own, so fields fetched one by one may come from different
// messages if the slot is reused in between. GetEntry returns a matching set.
int ZorvLog::GetLevel(int index) const { return GetEntry(index).level; }
QString ZorvLog::GetTimeText(int index) const { return GetEntry(index).timeText; }
QString ZorvLog::GetCode(int index) const { return GetEntry(index).code; }
QString ZorvLog::GetMessage(int index) const { return GetEntry(index).message; }
