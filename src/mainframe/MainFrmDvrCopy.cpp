// CMainFrame: the copy of a source's settings into its recording (the
// block stream the recorder stores with an MPEG-4 recording).
#include <mutex>

#include "engine/SourceEngine.h"
#include "mainframe/MainFrm.h"
#include "mainframe/MainFrmSyncSources.h"
#include "sections/SettingsPersistence.h"

void CMainFrame::CopySettingsToRecording(int slot) {
  SourceEngine* e = EngineOf(slot);
  if (!e || !e->GetRecordingSettingsStream() || e->GetCompression() != 1) return;
  // The sections read the sources as they are now: without the binding a
  // recording made before any settings load or save carries no arena,
  // zones or events.
  BindSettingsTarget();
  // The recording carries the sections of the setup it is made in.
  const RecordingStreamSetup setup = RecordingStreamSetup::ForRecording(
      m_sync->setup.control == RecordingControl::Standalone, m_sync->setup.ioCardMode);
  const std::vector<uint8_t> stream = GetSettings().blockSaver.WriteRecordingStream(slot, nullptr, setup);
  std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
  e->CreateSettingsMemFile();
  if (std::vector<uint8_t>* mem = e->GetSettingsMemFile()) *mem = stream;
  SettingsBlockSet& set = *e->GetRecordingSettingsStream();
  set.FreeAll();
  set.ReadAll(stream);
}


void CMainFrame::PrepareRecordingSettings() {
  SourceEngine* first = EngineOf(FirstActiveSource());
  if (!first || first->GetCompression() != 1) return;
  for (int i = 0; i < kSourceSlots; ++i) CopySettingsToRecording(i);
  for (int i = 0; i < kSourceSlots; ++i)
    if (SourceEngine* e = EngineOf(i)) {
      std::lock_guard<platform::CriticalSection> guard(e->EngineLock());
      e->BuildFrameDataHeader();
    }
}
