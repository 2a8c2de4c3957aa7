// The rotating capture log: every coded message, one flushed line each, in
// the newest of "ZQMCaptureLog1.txt" .. "ZQMCaptureLog3.txt" so that the last
// three runs stay on disk.
#pragma once

#include <QString>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

// Reports of one kind that come faster than one a second (a peer sending the
// same bad message again and again): the first of each second is written,
// the others are counted, and their count follows once that second is over
// as "<the first one's text> ... and N more in the last second". The logs
// then keep a flood as a few lines instead of pushing out everything before
// it. Used on one thread (the caller's timer looks for the counts).
class RepeatedReports {
 public:
  // True when the report of `kind` at `nowMs` (a steady clock) is to be
  // written with `text`; false when it is counted.
  bool Admit(const std::string& kind, const std::string& text, int64_t nowMs);
  struct Summary {
    std::string kind;
    std::string text;  // the text of the second's first report
    int32_t more = 0;  // the reports counted after it
  };
  // The kinds whose second is over and that counted reports in it, taken.
  std::vector<Summary> TakeDue(int64_t nowMs);
  // The counts not yet taken, over when their second is.
  bool HasCounts() const;
  // "<text> ... and N more in the last second".
  static std::string SummaryText(const Summary& s);

 private:
  struct Window {
    int64_t startMs = 0;
    std::string text;
    int32_t more = 0;
  };
  std::map<std::string, Window> windows_;
  std::vector<Summary> over_;
};

// Reports a coded message the way the whole program does: to the message log
// with the caller's location, then the same line to the capture log.
#define ZQM_REPORT(code, ...) \
  do { \
    ZORV_LOG(code, __VA_ARGS__); \
    g_CaptureLog.Print(code, __VA_ARGS__); \
  } while (0)
