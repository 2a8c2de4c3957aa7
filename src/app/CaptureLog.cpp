#include "app/CaptureLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/ZorvLog.h"
#include "platform/SystemTime.h"

CaptureLog g_CaptureLog;

CaptureLog::~CaptureLog() { Close(); }

namespace {
bool PathExists(const QString& p) { return QFileInfo::exists(p); }  // a folder counts too
}  // namespace

bool CaptureLog::Open(const QString& folder) {
  const QString f1 = folder + QStringLiteral("ZQMCaptureLog1.txt");
  const QString f2 = folder + QStringLiteral("ZQMCaptureLog2.txt");
  const QString f3 = folder + QStringLiteral("ZQMCaptureLog3.txt");
  QString chosen;
  // A failed delete or rename leaves that file alone; this run still gets
  // its file (at worst the oldest run is overwritten), and nothing ends.
  if (PathExists(f3)) {
    if (PathExists(f1)) QFile::remove(f1);
    if (PathExists(f2)) QFile::rename(f2, f1);
    QFile::rename(f3, f2);
    chosen = f3;
  } else if (PathExists(f2)) {
    chosen = f3;
  } else if (PathExists(f1)) {
    chosen = f2;
  } else {
    chosen = f1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = std::fopen(QFile::encodeName(chosen).constData(), "wb");
  path_ = file_ ? chosen : QString();
  return file_ != nullptr;
}

void CaptureLog::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  path_.clear();
}

bool CaptureLog::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_ != nullptr;
}

QString CaptureLog::FilePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

QString CaptureLog::TimeText(int hour, int minute, int second, int milliseconds) {
  platform::SystemTime t;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.milliseconds = milliseconds;
  return ZorvLog::CodedTimeText(t);  // the same time text as coded log entries
}

void CaptureLog::Print(const char* code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PrintV(code, format, args);
  va_end(args);
}

void CaptureLog::PrintV(const char* code, const char* format, va_list args) {
  char codeBuf[kMaxCode + 1] = {};
  if (code) std::snprintf(codeBuf, sizeof codeBuf, "%s", code);
  char message[kMaxMessage + 1];
  int n = std::vsnprintf(message, sizeof message, format ? format : "", args);
  if (n <= 0 || message[0] == '\0') return;
  const platform::SystemTime t = platform::LocalTimeNow();
  const QByteArray time = TimeText(t.hour, t.minute, t.second, t.milliseconds).toLatin1();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_) return;
  // The line ends CR LF, as the log was always written; flushed at once so
  // the file is complete after a crash.
  std::fprintf(file_, "%s\t%s\t%s\r\n", time.constData(), codeBuf, message);
  std::fflush(file_);
}

bool RepeatedReports::Admit(const std::string& kind, const std::string& text, int64_t nowMs) {
  auto it = windows_.find(kind);
  if (it != windows_.end() && nowMs - it->second.startMs < 1000) {
    ++it->second.more;
    return false;
  }
  // A second over with reports counted is summed up before the one its
  // kind's report starts now.
  if (it != windows_.end() && it->second.more > 0) over_.push_back(Summary{kind, it->second.text, it->second.more});
  windows_[kind] = Window{nowMs, text, 0};
  return true;
}

std::vector<RepeatedReports::Summary> RepeatedReports::TakeDue(int64_t nowMs) {
  std::vector<Summary> due = std::move(over_);
  over_.clear();
  for (auto it = windows_.begin(); it != windows_.end();) {
    if (nowMs - it->second.startMs < 1000) {
      ++it;
      continue;
    }
    if (it->second.more > 0) due.push_back(Summary{it->first, it->second.text, it->second.more});
    it = windows_.erase(it);
  }
  return due;
}

bool RepeatedReports::HasCounts() const {
  if (!over_.empty()) return true;
  for (const auto& [kind, w] : windows_)
    if (w.more > 0) return true;
  return false;
}

std::string RepeatedReports::SummaryText(const Summary& s) {
  return s.text + " ... and " + std::to_string(s.more) + " more in the last second";
}
