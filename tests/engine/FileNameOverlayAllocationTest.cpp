// The file-name text of every frame is laid from the strip made when the
// name changed: drawing it frame after frame allocates nothing. Counted
// through the program's operator new on the drawing thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "EngineFakes.h"
#include "engine/SourceEngine.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define MORVEXA_COUNT_ALLOCATIONS 1
#endif

namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* Allocate(std::size_t size) {
  if (t_counting) ++t_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

// The allocations made on this thread while `body` runs.
template <class F>
long AllocationsDuring(F body) {
  t_allocations = 0;
  t_counting = true;
  body();
  t_counting = false;
  return t_allocations;
}
}  // namespace

#ifdef MORVEXA_COUNT_ALLOCATIONS
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

TEST(FileNameOverlay, DrawingTheFileNameEveryFrameAllocatesNothing) {
#ifndef MORVEXA_COUNT_ALLOCATIONS
  GTEST_SKIP() << "a sanitizer owns operator new";
#else
  ScopedFakeRecorders recorders;
  SourceEngine engine;
  ASSERT_TRUE(engine.Init(0, 1, 640, 480));
  engine.SetOutputMode(0);
  engine.SetSourceType(1);
  engine.SetCameraModelCode(2);
  engine.BuildCameraFrameBuffers(640, 480, 640, 480, true);
  engine.SetFilenameVisible(true);
  // A name of a recording as the program makes them, far longer than a
  // short string keeps in place.
  engine.SetFinalFileNames(nullptr, QStringLiteral("/data/recordings/Morvexa/20260117_session_00042_1.AVI"), nullptr,
                           QStringLiteral("/data/recordings/Morvexa/20260117_session_00042_1.DVT"));
  engine.DrawFileName(true);  // the name changed: its strip is made once
  EXPECT_EQ(AllocationsDuring([&] {
              for (int frame = 0; frame < 100; ++frame) engine.DrawFileName(true);
            }),
            0);
  // A new name is rendered once more, and again costs nothing afterwards.
  engine.SetFinalFileNames(nullptr, QStringLiteral("/data/recordings/Morvexa/20260117_session_00043_1.AVI"), nullptr,
                           QStringLiteral("/data/recordings/Morvexa/20260117_session_00043_1.DVT"));
  engine.DrawFileName(true);
  EXPECT_EQ(AllocationsDuring([&] {
              for (int frame = 0; frame < 100; ++frame) engine.DrawFileName(true);
            }),
            0);
#endif
}
