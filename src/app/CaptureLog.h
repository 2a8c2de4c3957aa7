// The rotating capture log: every coded message, one flushed line each, in
// the newest of "ZQMCaptureLog1.txt" .. "ZQMCaptureLog3.txt" so that the last
// three runs stay on disk.
#pragma once

#include <QString>
#include <cstdarg>
#include <cstdio>
#include <mutex>

class CaptureLog {
 public:
  static constexpr int kMaxCode = 7;
  static constexpr int kMaxMessage = 1023;

  CaptureLog() = default;
  ~CaptureLog();
  CaptureLog(const CaptureLog&) = delete;
  CaptureLog& operator=(const CaptureLog&) = delete;

  // Chooses and opens this run's file in folder (which ends with a separator).
  // False when it cannot be opened; Print then writes nothing.
  bool Open(const QString& folder);
  void Close();
  bool IsOpen() const;
  // The file this run writes, empty when none is open.
  QString FilePath() const;

  void Print(const char* code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void PrintV(const char* code, const char* format, va_list args);

  // The line's time text: "%02d:%02d:%02.2f" (seconds not zero-padded).
  static QString TimeText(int hour, int minute, int second, int milliseconds);

 private:
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  QString path_;
};

extern CaptureLog g_CaptureLog;

// Reports a coded message the way the whole program does: to the message log
// with the caller's location, then the same line to the capture log.
#define ZQM_REPORT(code, ...) \
  do { \
    ZORV_LOG(code, __VA_ARGS__); \
    g_CaptureLog.Print(code, __VA_ARGS__); \
  } while (0)
