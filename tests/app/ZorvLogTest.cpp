/*
 * Checks a log that keeps its last 1000 messages in a ring and passes messages on to subscribers.
 * A caller first sets a location (file name, line, level) and then logs; Log does both in one
 * call. Level and threshold decide whether a message enters the ring, while subscribers also hear
 * of those left out. Recorder copies what it is told, so a test can compare it with the log's own
 * entries. The last three tests deal with threads and with subscribers removed while messages go
 * out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QRegularExpression>

#include "app/ZorvLog.h"

namespace {

struct Call {
  int level;
  std::string fileName;
  unsigned line;
  std::string message;
  int slot;
  int lastIndex;
};

class Recorder : public ZorvLogSubscriber {
 public:
  std::vector<Call> calls;
  void OnLogMessage(int level, const char* fileName, unsigned line, const platform::SystemTime&, const char* message,
                    int slot, int lastIndex) override {
    calls.push_back({level, fileName, line, message, slot, lastIndex});
  }
};

platform::SystemTime At(int h, int m, int s, int ms) {
  platform::SystemTime t;
  t.hour = h;
  t.minute = m;
  t.second = s;
  t.milliseconds = ms;
  return t;
}

}  // namespace

TEST(ZorvLog, RingKeepsTheLastThousand) {
  ZorvLog log;
  Recorder rec;
  log.AddSubscriber(&rec);
  EXPECT_EQ(log.GetLastIndex(), -1);
  EXPECT_EQ(log.GetCapacity(), 1000);
  // 1001 messages are one more than the ring holds: index 1000 goes to slot 1000 mod 1000 = 0 and
  // forces one overwrite.
  for (int i = 0; i < 1001; ++i) {
    log.SetLocation("Source.cpp", i, 0);
    log.LogMessage("C100", "message %d", i);
  }
  ASSERT_EQ(rec.calls.size(), 1001u);
  EXPECT_EQ(rec.calls[0].slot, 0);
  EXPECT_EQ(rec.calls[0].lastIndex, 0);
  EXPECT_EQ(rec.calls[999].slot, 999);
  EXPECT_EQ(rec.calls[1000].slot, 0);  // the 1001st replaces the first
  EXPECT_EQ(rec.calls[1000].lastIndex, 1000);
  EXPECT_EQ(log.GetLastIndex(), 1000);
  EXPECT_EQ(log.GetMessage(1000), QStringLiteral("message 1000"));
  // Indexes 0 and 1000 share slot 0, so the old index now reads the newer text.
  EXPECT_EQ(log.GetMessage(0), QStringLiteral("message 1000"));
  EXPECT_EQ(log.GetMessage(999), QStringLiteral("message 999"));
  EXPECT_EQ(log.GetCode(1), QStringLiteral("C100"));
  log.RemoveSubscriber(&rec);
}

TEST(ZorvLog, ThresholdDecidesWhatIsStoredNotWhatIsSeen) {
  ZorvLog log;
  Recorder rec;
  log.AddSubscriber(&rec);
  log.SetLocation("Debug.cpp", 7, 1);
  // Level 1 lies above the starting threshold, so the message is not stored, yet the subscriber
  // hears it.
  log.LogMessage("C101", "debug before anything");
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].level, 1);
  EXPECT_EQ(rec.calls[0].slot, -1);  // empty ring
  EXPECT_EQ(rec.calls[0].lastIndex, -1);
  EXPECT_EQ(log.GetLastIndex(), -1);

  log.SetLocation("Normal.cpp", 8, 0);
  log.LogMessage("C102", "normal");
  log.SetLocation("Debug.cpp", 9, 1);
  log.LogMessage("C103", "debug again");
  // calls[2] is the unstored "debug again"; having no slot of its own, it reports the slot and
  // index of "normal".
  EXPECT_EQ(rec.calls[2].slot, 0);  // the newest stored entry
  EXPECT_EQ(rec.calls[2].lastIndex, 0);

  log.SetThreshold(1);
  EXPECT_EQ(log.GetThreshold(), 1);
  // Level 1 now passes the threshold, so this message is stored and takes index 1.
  log.LogMessage("C104", "debug kept");  // the location (level 1) is still in force
  EXPECT_EQ(log.GetLastIndex(), 1);
  EXPECT_EQ(log.GetLevel(1), 1);
  EXPECT_EQ(log.GetMessage(1), QStringLiteral("debug kept"));
  EXPECT_EQ(rec.calls[3].fileName, "Debug.cpp");
  EXPECT_EQ(rec.calls[3].line, 9u);
}

TEST(ZorvLog, EmptyTextsDisabledLogAndLimits) {
  ZorvLog log;
  Recorder rec;
  log.AddSubscriber(&rec);
  // The format is not empty but the finished text is, and that decides: the message is neither
  // stored nor passed on.
  log.LogMessage("C100", "%s", "");
  log.LogText("%s", "");
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(log.GetLastIndex(), -1);

  // Unlike the threshold, this switch silences subscribers too.
  log.SetEnabled(false);
  log.SetLocation("Off.cpp", 1, 0);
  log.LogMessage("C100", "not logged");
  EXPECT_TRUE(rec.calls.empty());
  log.SetEnabled(true);
  EXPECT_TRUE(log.IsEnabled());

  // Long input is cut, not refused: 600 characters of file name to 511, the ten of the code to 7
  // and 2000 of text to 1023.
  const std::string longName(600, 'f');
  log.SetLocation(longName.c_str(), 3, 0);
  log.LogMessage("C123456789", "%s", std::string(2000, 'm').c_str());
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].fileName, std::string(511, 'f'));
  EXPECT_EQ(log.GetCode(0), QStringLiteral("C123456"));
  EXPECT_EQ(log.GetMessage(0).size(), 1023);
}

TEST(ZorvLog, UncodedTextClearAndSubscriptions) {
  ZorvLog log;
  Recorder rec;
  log.AddSubscriber(&rec);
  // Duplicates are accepted, so two additions need two removals, as the steps below show.
  log.AddSubscriber(&rec);
  log.SetLocation("A.cpp", 1, 0);
  log.LogMessage("C968", "coded");
  EXPECT_EQ(rec.calls.size(), 2u);  // added twice, called twice

  log.Clear();
  EXPECT_EQ(log.GetLastIndex(), -1);
  // After Clear, index 0 is given out again and reuses the slot that held C968, so a text without
  // a code has to overwrite the old code.
  log.LogText("****** Log is Paused, press space bar to resume");
  EXPECT_EQ(log.GetLastIndex(), 0);
  EXPECT_EQ(log.GetCode(0), QString());  // the slot's old code is gone
  EXPECT_EQ(log.GetMessage(0), QStringLiteral("****** Log is Paused, press space bar to resume"));
  EXPECT_EQ(rec.calls.back().slot, 0);

  log.RemoveSubscriber(&rec);
  rec.calls.clear();
  log.LogText("once");
  EXPECT_EQ(rec.calls.size(), 1u);
  Recorder other;
  log.RemoveSubscriber(&other);  // not subscribed: nothing changes
  log.RemoveSubscriber(&rec);
  log.LogText("none");
  EXPECT_EQ(rec.calls.size(), 1u);
  // The stored time texts have the two forms.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d$")).match(log.GetTimeText(1)).hasMatch())
      << log.GetTimeText(1).toStdString();
}

TEST(ZorvLog, TimeTexts) {
  struct Case {
    int h, m, s, ms;
    const char* coded;
    const char* uncoded;
  };
  // Coded seconds are rounded to hundredths and have no leading zero; uncoded ones are truncated
  // and have two digits. 59.996 s rounds to 60.00, and nothing is carried into the minutes.
  const Case cases[] = {
      {13, 5, 5, 4, "13:05:5.00", "13:05:05.00"},
      {13, 5, 7, 250, "13:05:7.25", "13:05:07.25"},
      {9, 5, 17, 259, "09:05:17.26", "09:05:17.25"},  // rounded / truncated
      {23, 59, 59, 996, "23:59:60.00", "23:59:59.99"},
      {0, 0, 0, 0, "00:00:0.00", "00:00:00.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZorvLog::CodedTimeText(At(c.h, c.m, c.s, c.ms)), QLatin1String(c.coded));
    EXPECT_EQ(ZorvLog::UncodedTimeText(At(c.h, c.m, c.s, c.ms)), QLatin1String(c.uncoded));
  }
}

// SetLocation and LogMessage are two calls, and other threads may run between them. The test
// passes only if a message never picks up a location set by another thread.
TEST(ZorvLog, ConcurrentLoggersKeepLocationAndMessagePaired) {
  ZorvLog log;
  class Checker : public ZorvLogSubscriber {
   public:
    std::atomic<int> calls{0}, mismatches{0};
    void OnLogMessage(int, const char* fileName, unsigned line, const platform::SystemTime&, const char* message,
                      int, int) override {
      ++calls;
      // The message names the thread and the line its location set.
      const std::string expected = std::string(fileName) + " " + std::to_string(line);
      if (expected != message) ++mismatches;
    }
  } checker;
  log.AddSubscriber(&checker);
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      const std::string file = "Thread" + std::to_string(t) + ".cpp";
      for (int i = 0; i < kEach; ++i) {
        log.SetLocation(file.c_str(), i, 0);
        log.LogMessage("C100", "%s %d", file.c_str(), i);
        // A reader on another thread gets whole entries.
        (void)log.GetEntry(log.GetLastIndex());
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(checker.calls.load(), kThreads * kEach);
  EXPECT_EQ(checker.mismatches.load(), 0);
  EXPECT_EQ(log.GetLastIndex(), kThreads * kEach - 1);
  // 8 x 500 = 4000 messages end at index 3999, so the ring holds 3000 to 3999, the range read
  // here.
  for (int i = log.GetLastIndex() - 999; i <= log.GetLastIndex(); ++i) {
    const ZorvLogEntry e = log.GetEntry(i);
    EXPECT_TRUE(e.message.startsWith(QStringLiteral("Thread"))) << i;
    EXPECT_EQ(e.code, QStringLiteral("C100"));
  }
  log.RemoveSubscriber(&checker);
}

TEST(ZorvLog, RemovedSubscriberIsNeverCalledAgainWhileOthersLog) {
  ZorvLog log;
  class Watch : public ZorvLogSubscriber {
   public:
    std::atomic<bool> removed{false};
    std::atomic<int> lateCalls{0}, calls{0};
    void OnLogMessage(int, const char*, unsigned, const platform::SystemTime&, const char*, int, int) override {
      ++calls;
      if (removed) ++lateCalls;
    }
  } watch;
  // A subscriber that takes itself off the list from its own call.
  class Once : public ZorvLogSubscriber {
   public:
    ZorvLog* log = nullptr;
    // A plain int is enough: the first message comes from the logger thread, that call ends the
    // subscription, and the count is read after the join.
    int calls = 0;
    void OnLogMessage(int, const char*, unsigned, const platform::SystemTime&, const char*, int, int) override {
      ++calls;
      log->RemoveSubscriber(this);
    }
  } once;
  once.log = &log;
  log.AddSubscriber(&once);
  log.AddSubscriber(&watch);
  std::atomic<bool> stop{false};
  std::thread logger([&] {
    while (!stop) log.Log("f.cpp", 1, 0, "C100", "busy");
  });
  while (watch.calls < 100) std::this_thread::yield();
  // The logger is well into its loop by now, so the removal can meet a notification under way.
  // RemoveSubscriber has to wait for that call to end; otherwise the call could still read removed
  // after the next line and count as late.
  log.RemoveSubscriber(&watch);
  watch.removed = true;  // from here on a call would reach a destroyed subscriber
  for (int i = 0; i < 200; ++i) log.Log("g.cpp", 2, 0, "C100", "more");
  // The logger holds log and stop by reference, so it has to end before they go out of scope.
  stop = true;
  logger.join();
  EXPECT_EQ(watch.lateCalls.load(), 0);
  EXPECT_EQ(once.calls, 1);
}

TEST(ZorvLog, SubscriberRemovedByAnotherDuringANotificationIsNotCalled) {
  ZorvLog log;
  Recorder later, after;
  // Takes the next subscriber off the list from its own call, as a pane
  // closing on a message would.
  class Remover : public ZorvLogSubscriber {
   public:
    ZorvLog* log = nullptr;
    ZorvLogSubscriber* victim = nullptr;
    int calls = 0;
    void OnLogMessage(int, const char*, unsigned, const platform::SystemTime&, const char*, int, int) override {
      ++calls;
      log->RemoveSubscriber(victim);
    }
  } remover;
  remover.log = &log;
  remover.victim = &later;
  // remover is called before later, so the removal has to take effect within the notification that
  // is already running.
  log.AddSubscriber(&remover);
  log.AddSubscriber(&later);
  log.AddSubscriber(&after);
  log.Log("f.cpp", 1, 0, "C100", "first");
  EXPECT_EQ(remover.calls, 1);
  EXPECT_TRUE(later.calls.empty());
  EXPECT_EQ(after.calls.size(), 1u);  // the ones behind it still hear it
  // remover now asks for a victim that is no longer on the list, which changes nothing.
  log.Log("f.cpp", 2, 0, "C100", "second");
  EXPECT_TRUE(later.calls.empty());
  EXPECT_EQ(after.calls.size(), 2u);
}
