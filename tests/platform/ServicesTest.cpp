/*
 * Exercises the platform services: messages and calls handed between threads, scripted message
 * boxes, stored settings, folders, the instance lock, system facts and loaded libraries. The
 * threading tests post from a worker and check where, in what order and with what data the
 * receiver handles each item. Tests that depend on the user's folders skip themselves without the
 * scratch setup. The system tests feed the parsers hand-made registers, text and a small kernel
 * tree with known answers, then ask the real machine only for what holds on any supported one.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/DynamicLibrary.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/PostMessage.h"
#include "platform/Profile.h"
#include "platform/SingleInstance.h"
#include "platform/SystemInfo.h"

using namespace platform;

// The units of a test program are compiled together; this file's helpers
// and tests keep to their own namespace.
namespace services_test {

namespace {

// Qt allows one application object per process, so one that already exists is reused and otherwise
// the first call makes it. It is never deleted. The arguments are static because QCoreApplication
// keeps referring to argc and argv for as long as it lives.
QCoreApplication* App() {
  static int argc = 1;
  static char arg0[] = "test_platform";
  static char* argv[] = {arg0, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                              : new QCoreApplication(argc, argv);
  return app;
}

struct Received {
  int msg;
  intptr_t w, l;
  QThread* thread;
};

// Keeps each posted message together with the thread that handled it. The list has no lock: it is
// filled only while events are delivered, which Qt does on the thread the receiver lives in.
class Receiver : public QObject {
 public:
  std::vector<Received> got;

 protected:
  void customEvent(QEvent* e) override {
    // The check has to come before the cast, because customEvent can be given other user events
    // and static_cast verifies nothing.
    if (!IsPostedMessage(e)) return;
    auto* m = static_cast<PostedMessageEvent*>(e);
    got.push_back({m->Message(), m->WParam(), m->LParam(), QThread::currentThread()});
  }
};

// The tests below touch the profile and the user's folders; they run only
// with the scratch folders the test runner sets up, never the real ones.
bool HaveScratch() { return !qEnvironmentVariableIsEmpty("MORVEXA_TEST_SCRATCH"); }

}  // namespace

TEST(PostMessage, ArrivesOnTheTargetsThreadInOrder) {
  App();
  Receiver r;
  EXPECT_FALSE(PostMessage(nullptr, WM_USER + 1, 0, 0));
  std::thread worker([&] {
    EXPECT_TRUE(PostMessage(&r, WM_USER + 1, 2, -3));
    // A value of 1 << 40 does not fit in 32 bits; if it were narrowed to an int on the way it
    // would arrive as 0.
    EXPECT_TRUE(PostMessage(&r, WM_USER + 19, 999, intptr_t(1) << 40));
  });
  worker.join();
  // The receiver lives on the test's thread, which runs no event loop here, so both messages stay
  // queued until sendPostedEvents is called.
  EXPECT_TRUE(r.got.empty());  // nothing is handled on the posting thread
  QCoreApplication::sendPostedEvents(&r);
  ASSERT_EQ(r.got.size(), 2u);
  EXPECT_EQ(r.got[0].msg, 0x401);
  EXPECT_EQ(r.got[0].w, 2);
  EXPECT_EQ(r.got[0].l, -3);
  EXPECT_EQ(r.got[1].msg, 0x400 + 19);
  EXPECT_EQ(r.got[1].l, intptr_t(1) << 40);
  EXPECT_EQ(r.got[0].thread, QThread::currentThread());
}

// Messages posted from a thread while the receiver's thread handles the
// earlier ones: each arrives whole and in order, and what the poster wrote
// before posting is what the receiver reads (under ThreadSanitizer the
// hand-over is seen, not only done by the toolkit's own lock).
TEST(PostMessage, WhatThePosterWroteBeforeIsWhatTheReceiverReads) {
  App();
  constexpr int kCount = 300;
  std::vector<int> written(kCount, 0);
  std::vector<int> read;
  class Reader : public QObject {
   public:
    explicit Reader(std::vector<int>& from, std::vector<int>& to) : from_(from), to_(to) {}

   protected:
    void customEvent(QEvent* e) override {
      if (!IsPostedMessage(e)) return;
      auto* m = static_cast<PostedMessageEvent*>(e);
      // For i = 2 the poster stored 19 and sent 5, so 14 is recorded, which is 7 * i. A message
      // that overtook its data would find 0 in the slot and record -5.
      to_.push_back(from_[size_t(m->WParam())] - int(m->LParam()));
    }

   private:
    std::vector<int>& from_;
    std::vector<int>& to_;
  } reader(written, read);
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) {
      // A plain write with no lock or atomic of its own: posting alone must make it visible to the
      // receiver. The vector has its full size from the start, so the slots never move while the
      // other thread reads.
      written[size_t(i)] = 7 * i + 5;
      EXPECT_TRUE(PostMessage(&reader, WM_USER + 2, i, 5));
    }
  });
  // Messages are taken while the worker is still posting. The limit of 20 seconds turns a lost
  // message into a failed size check and not an endless loop.
  QElapsedTimer t;
  t.start();
  while (read.size() < size_t(kCount) && t.elapsed() < 20000) QCoreApplication::sendPostedEvents(&reader);
  worker.join();
  // If the time ran out while the worker was still posting, this pass takes what is left. After
  // the join nothing more can be added.
  QCoreApplication::sendPostedEvents(&reader);
  ASSERT_EQ(read.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(read[size_t(i)], 7 * i) << i;
}

// Calls posted from a thread to a receiver on a thread of its own, while
// that thread runs the first one: each runs there, in order, and reads what
// the poster wrote before posting it and what the call itself holds. The
// first call holds the receiver's thread until every call is posted (it
// looks at the count without ordering anything), so that the rest are
// taken while the poster is still at work.
TEST(PostCall, RunsOnTheReceiversThreadInOrderWithWhatThePosterWrote) {
  App();
  EXPECT_FALSE(PostCall(nullptr, [] {}));
  QThread thread;
  auto* receiver = new CallReceiver;
  // The receiver has no parent, since Qt does not move an object that has one to another thread.
  // It is moved before the thread starts, so its calls run in that thread's event loop.
  receiver->moveToThread(&thread);
  thread.start();
  static constexpr int kCount = 300;
  std::vector<int> written(kCount, 0);
  std::mutex m;
  std::vector<int> read;
  std::vector<QThread*> ranOn;
  std::atomic<int> posted{0};
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) {
      written[size_t(i)] = 7 * i + 5;
      const int* at = &written[size_t(i)];
      // The address and index are captured by value because both change or end with each turn of
      // the loop. The objects captured by reference outlive the receiver's thread, which is waited
      // for below.
      EXPECT_TRUE(PostCall(receiver, [at, i, &m, &read, &ranOn, &posted] {
        while (i == 0 && posted.load(std::memory_order_relaxed) < kCount) std::this_thread::yield();
        std::lock_guard<std::mutex> hold(m);
        // The result is 0 when the written value is seen: for i = 2, 19 - 5 - 14. A stale 0 in the
        // slot would give -19.
        read.push_back(*at - 5 - 7 * i);
        ranOn.push_back(QThread::currentThread());
      }));
      // The count reaches 300 only after the last post has returned, and that frees call 0. Being
      // relaxed, it orders nothing, so it cannot hide a missing hand-over in PostCall.
      posted.store(i + 1, std::memory_order_relaxed);
    }
  });
  worker.join();
  QElapsedTimer t;
  t.start();
  for (;;) {
    {
      // The receiver's thread may be appending at this moment, so even the size is read under the
      // lock.
      std::lock_guard<std::mutex> hold(m);
      if (read.size() == size_t(kCount) || t.elapsed() > 20000) break;
    }
    QThread::msleep(5);
  }
  // The receiver belongs to the other thread and must be deleted there. The deletion is requested
  // before quit; Qt carries out pending ones as the thread finishes.
  receiver->deleteLater();
  thread.quit();
  // The thread must have ended before its QThread object goes out of scope. It also makes the
  // reads below valid without the mutex.
  ASSERT_TRUE(thread.wait(20000));
  ASSERT_EQ(read.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(read[size_t(i)], 0) << i;
    EXPECT_EQ(ranOn[size_t(i)], &thread) << i;
  }
}

TEST(MessageBoxScript, RecordsAndAnswersThenRestores) {
  // Installed first, so that the inner script covers it for a while and must hand back to it at
  // the end.
  MessageBoxScript outer;
  {
    MessageBoxScript s;
    s.Answer(IDNO);
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Save?"), MB_YESNO | MB_ICONQUESTION), IDNO);
    // Only one answer was queued and the first box used it. From here the script falls back on
    // defaults: IDYES for a box with yes, no and cancel, IDOK for a plain one.
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Again?"), MB_YESNOCANCEL, QStringLiteral("Other")), IDYES);
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Done")), IDOK);
    EXPECT_EQ(s.Count(), 3);
    EXPECT_EQ(s.Texts(), (QStringList{QStringLiteral("Save?"), QStringLiteral("Again?"), QStringLiteral("Done")}));
    EXPECT_EQ(s.Captions().value(0), QStringLiteral("Morvexa"));
    EXPECT_EQ(s.Captions().value(1), QStringLiteral("Other"));
    EXPECT_EQ(s.Types().value(0), unsigned(MB_YESNO | MB_ICONQUESTION));
  }
  // The inner script is gone: the outer one answers again.
  ShowMessageBox(QStringLiteral("after"));
  // The outer list holds this one text, so none of the three boxes shown during the inner script
  // reached it.
  EXPECT_EQ(outer.Texts(), QStringList{QStringLiteral("after")});
}

TEST(Profile, RoundTripInTheUsersConfigFolder) {
  if (!HaveScratch()) GTEST_SKIP() << "needs the scratch folders of the test runner";
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  EXPECT_TRUE(ProfileFilePath().startsWith(config + QStringLiteral("/Zorvan Inc/"))) << ProfileFilePath().toStdString();

  EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Missing"), 42), 42);
  EXPECT_EQ(GetProfileString(QStringLiteral("Settings"), QStringLiteral("Missing"), QStringLiteral("d")),
            QStringLiteral("d"));
  // Starts with content so that the check below shows a failed read empties the array.
  QByteArray data("x");
  EXPECT_FALSE(GetProfileBinary(QStringLiteral("Settings"), QStringLiteral("Missing"), data));
  EXPECT_TRUE(data.isEmpty());

  ASSERT_TRUE(WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("OutputMode"), -7));
  ASSERT_TRUE(WriteProfileString(QStringLiteral("Recent File List"), QStringLiteral("File1"),
                                 QStringLiteral("/home/anna/Ex 1/a.tvst")));
  // The length is given because the first byte is zero and would end a C string at once. The four
  // raw bytes and the ten characters after them make 14, covering values that are not valid text.
  const QByteArray blob("\x00\x01\xff\x7f placement", 14);
  ASSERT_TRUE(WriteProfileBinary(QStringLiteral("Settings"), QStringLiteral("Placement"), blob));
  ASSERT_TRUE(WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Word"), QStringLiteral("abc")));

  EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("OutputMode"), 0), -7);
  EXPECT_EQ(GetProfileString(QStringLiteral("Recent File List"), QStringLiteral("File1")),
            QStringLiteral("/home/anna/Ex 1/a.tvst"));
  ASSERT_TRUE(GetProfileBinary(QStringLiteral("Settings"), QStringLiteral("Placement"), data));
  EXPECT_EQ(data, blob);
  EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Word"), 5), 5);  // not a number
  EXPECT_TRUE(QFile::exists(ProfileFilePath()));
  EXPECT_TRUE(RemoveProfileValue(QStringLiteral("Settings"), QStringLiteral("OutputMode")));
  // The default of 3 comes back and not the stored -7, so the value is really gone.
  EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("OutputMode"), 3), 3);
}

TEST(Folders, FollowTheXdgFolders) {
  if (!HaveScratch()) GTEST_SKIP() << "needs the scratch folders of the test runner";
  EXPECT_EQ(RoamingAppDataFolder(), qEnvironmentVariable("XDG_DATA_HOME"));
  EXPECT_EQ(RuntimeFolder(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
  QTemporaryDir dir;
  // None of the three levels exists yet, so the parents have to be created as well.
  const QString deep = dir.filePath(QStringLiteral("a/b/c"));
  EXPECT_TRUE(EnsureFolder(deep));
  EXPECT_TRUE(QDir(deep).exists());
  EXPECT_FALSE(EnsureFolder(QString()));
}

TEST(SingleInstance, SecondAcquireIsRefusedUntilReleased) {
  if (!HaveScratch()) GTEST_SKIP() << "needs the scratch folders of the test runner";
  // Both objects are in one process, so the lock must tell holders apart within a process and not
  // just between processes.
  SingleInstance first, second;
  ASSERT_TRUE(first.Acquire());
  EXPECT_TRUE(first.IsHeld());
  EXPECT_EQ(first.LockFilePath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/KestrovaSarnel"));
  EXPECT_FALSE(second.Acquire());
  EXPECT_FALSE(second.IsHeld());
  first.Release();
  EXPECT_TRUE(second.Acquire());
  // The roles are now swapped: having held the lock before gives the first object no claim to it.
  EXPECT_FALSE(first.Acquire());
}

TEST(SystemInfo, ProcessorIdentification) {
  // The vendor text is read from ebx, edx, ecx in that order, lowest byte first: 0x756e6547 holds
  // the bytes 47 65 6e 75, which spell "Genu".
  CpuIdRegisters leaf0;
  leaf0.ebx = 0x756e6547;  // "Genu"
  leaf0.edx = 0x49656e69;  // "ineI"
  leaf0.ecx = 0x6c65746e;  // "ntel"
  EXPECT_EQ(ProcessorVendorFrom(leaf0), "GenuineIntel");

  struct Case {
    uint32_t ecx, edx;
    bool mmx, sse, sse2, sse3, ssse3;
  };
  // Bits 23, 25 and 26 of edx stand for mmx, sse and sse2, bits 0 and 9 of ecx for sse3 and ssse3;
  // 0x201 sets both of the latter. The last row has sse2 and ssse3 without the others, so no
  // feature may be inferred from another.
  const Case cases[] = {
      {0, 0, false, false, false, false, false},
      {0x201, (1u << 23) | (1u << 25) | (1u << 26), true, true, true, true, true},
      {0x001, (1u << 23) | (1u << 25) | (1u << 26), true, true, true, true, false},
      {0x200, 1u << 26, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    CpuIdRegisters r;
    r.ecx = c.ecx;
    r.edx = c.edx;
    const ProcessorFeatures f = ProcessorFeaturesFrom(r);
    EXPECT_EQ(f.mmx, c.mmx);
    EXPECT_EQ(f.sse, c.sse);
    EXPECT_EQ(f.sse2, c.sse2);
    EXPECT_EQ(f.sse3, c.sse3);
    EXPECT_EQ(f.ssse3, c.ssse3);
  }
#if defined(__x86_64__)
  EXPECT_EQ(ProcessorVendor().size(), 12u);
  EXPECT_TRUE(GetProcessorFeatures().sse2);  // every x86-64 processor has it
#endif
}

TEST(SystemInfo, TopologyFromTheKernelTree) {
  QTemporaryDir sys;
  // Builds one file of the tree with its parent folders, ending in a newline as the kernel's own
  // files do. A failed ASSERT leaves only this lambda, not the test, but the test is still marked
  // as failed.
  auto write = [&](const QString& rel, const QByteArray& text) {
    const QString path = sys.filePath(rel);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text + "\n");
  };
  // One package, two cores with two threads each; a private L1 data and
  // instruction cache per core, an L2 per core, one L3; cpu4 is offline.
  write(QStringLiteral("cpu/online"), "0-3");
  const char* core[] = {"0", "0", "1", "1"};
  const char* pair[] = {"0-1", "0-1", "2-3", "2-3"};
  // The offline cpu4 gets a complete set of entries, so only the online list can rule it out.
  // Counted by mistake, it would give 5 logical processors and 3 cores.
  for (int c = 0; c < 5; ++c) {
    const QString base = QStringLiteral("cpu/cpu%1/").arg(c);
    write(base + QStringLiteral("topology/physical_package_id"), "0");
    write(base + QStringLiteral("topology/core_id"), c < 4 ? core[c] : "2");
    const QByteArray shared = c < 4 ? pair[c] : "4";
    write(base + QStringLiteral("cache/index0/level"), "1");
    write(base + QStringLiteral("cache/index0/type"), "Data");
    write(base + QStringLiteral("cache/index0/shared_cpu_list"), shared);
    write(base + QStringLiteral("cache/index1/level"), "1");
    write(base + QStringLiteral("cache/index1/type"), "Instruction");
    write(base + QStringLiteral("cache/index1/shared_cpu_list"), shared);
    write(base + QStringLiteral("cache/index2/level"), "2");
    write(base + QStringLiteral("cache/index2/type"), "Unified");
    write(base + QStringLiteral("cache/index2/shared_cpu_list"), shared);
    write(base + QStringLiteral("cache/index3/level"), "3");
    write(base + QStringLiteral("cache/index3/type"), "Unified");
    write(base + QStringLiteral("cache/index3/shared_cpu_list"), "0-4");
  }
  write(QStringLiteral("node/node0/cpulist"), "0-4");
  ProcessorInformation info;
  ASSERT_EQ(GetProcessorInformation(info, sys.path()), 0);
  EXPECT_EQ(info.logicalProcessors, 4);
  EXPECT_EQ(info.cores, 2);
  EXPECT_EQ(info.packages, 1);
  // A cache is listed under each processor that shares it but counts once: data and instruction
  // caches for two cores make 4, not the 8 entries of the four online processors.
  EXPECT_EQ(info.l1Caches, 4);
  EXPECT_EQ(info.l2Caches, 2);
  EXPECT_EQ(info.l3Caches, 1);
  EXPECT_EQ(info.numaNodes, 1);

  QTemporaryDir empty;
  EXPECT_EQ(GetProcessorInformation(info, empty.path()), 3);
  // The structure still held the earlier result, so the zero shows that a failed call clears it.
  EXPECT_EQ(info.cores, 0);

  // The real machine's numbers are unknown, so only their relation is checked.
  int cores = 0, logical = 0;
  ASSERT_TRUE(GetProcessorInformation(cores, logical));
  EXPECT_GE(cores, 1);
  EXPECT_GE(logical, cores);
}

TEST(SystemInfo, MemoryVolumesAndKernel) {
  MemoryStatus m;
  ASSERT_TRUE(ParseMemInfo(QStringLiteral("MemTotal:        8000000 kB\nMemFree:  1000 kB\n"
                                          "MemAvailable:    2000000 kB\nSwapTotal: 4 kB\nSwapFree: 1 kB\n"),
                           m));
  EXPECT_EQ(m.totalPhys, 8000000ull * 1024);
  EXPECT_EQ(m.availPhys, 2000000ull * 1024);
  EXPECT_EQ(m.totalSwap, 4096u);
  EXPECT_EQ(m.availSwap, 1024u);
  // 6000000 of 8000000 kB are not available, which is 75 percent. Worked out from MemFree, the
  // load would be above 99.
  EXPECT_EQ(m.memoryLoad, 75);
  ASSERT_TRUE(ParseMemInfo(QStringLiteral("MemTotal: 100 kB\nMemFree: 10 kB\n"), m));
  EXPECT_EQ(m.availPhys, 10u * 1024);  // older kernels: the free memory
  EXPECT_FALSE(ParseMemInfo(QStringLiteral("Garbage\n"), m));
  ASSERT_TRUE(GetMemoryStatus(m));
  EXPECT_GT(m.totalPhys, 0u);
  // Compared in whole units of 1 << 20 bytes, so the two sources need not match to the byte.
  EXPECT_EQ(TotalPhysicalMemoryBytes() / (1 << 20), m.totalPhys / (1 << 20));

  QTemporaryDir dir;
  const VolumeInfo v = GetVolumeInfo(dir.path());
  ASSERT_TRUE(v.valid);
  EXPECT_FALSE(v.fileSystemName.isEmpty());
  EXPECT_GT(v.bytesTotal, 0);
  // File systems can reserve blocks for the superuser, so the free space may exceed what an
  // ordinary user can have.
  EXPECT_GE(v.bytesFree, v.bytesAvailable);
  EXPECT_FALSE(GetVolumeInfo(dir.filePath(QStringLiteral("no/such/folder"))).valid);

  EXPECT_TRUE(KernelText().startsWith(QStringLiteral("Linux "))) << KernelText().toStdString();
}

TEST(DynamicLibrary, LoadsResolvesAndReportsFailure) {
  DynamicLibrary lib;
  ASSERT_TRUE(lib.Load(QStringLiteral("libm.so.6"))) << lib.ErrorText().toStdString();
  // The symbol is a bare address and nothing checks the signature given here, so it must match the
  // C declaration of cos.
  auto cosine = lib.ResolveAs<double (*)(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(lib.Resolve("no_such_symbol_here"), nullptr);
  // The pointer in cosine must not be called after this, as the library's code may no longer be
  // mapped.
  lib.Unload();
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.Resolve("cos"), nullptr);

  // A new object, so that the error text can only come from this load and not from the failed
  // lookup above.
  DynamicLibrary missing;
  EXPECT_FALSE(missing.Load(QStringLiteral("libno_such_library_here.so")));
  EXPECT_FALSE(missing.ErrorText().isEmpty());
}

}  // namespace services_test
