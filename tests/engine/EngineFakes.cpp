/*
 * Routes recorder creation to the fake while a ScopedFakeRecorders lives: its constructor empties
 * the one shared log before installing the factory, and its destructor sets a null factory.
 */
#include "EngineFakes.h"

namespace {
FakeRecorderLog g_log;
std::unique_ptr<ISourceRecorder> MakeFakeRecorder(int32_t index, int32_t w, int32_t h, RecordingSettings& s)
{
    g_log.createdIndex = index;
    g_log.createdWidth = w;
    g_log.createdHeight = h;
    return std::make_unique<FakeRecorder>(g_log, s);
}
}  // namespace

FakeRecorderLog& RecorderLog() { return g_log; }

ScopedFakeRecorders::ScopedFakeRecorders()
{
    g_log = FakeRecorderLog();
    SetSourceRecorderFactory(&MakeFakeRecorder);
}

ScopedFakeRecorders::~ScopedFakeRecorders() { SetSourceRecorderFactory(nullptr); }
