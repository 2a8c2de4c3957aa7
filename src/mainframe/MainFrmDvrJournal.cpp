// CMainFrame: the journal of recordings in progress. A recorder's start puts
// its files in, its end takes them out; the first activation names every
// recording the last run left unfinished (C260) and what can still be read
// of it, which the program's readers open by walking the file.
#include "engine/SourceEngine.h"
#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "mainframe/MainFrm.h"

void CMainFrame::NoteRecorderStatusInJournal(int slot, int32_t code) {
  switch (code) {
    case 1:
      if (SourceEngine* e = EngineOf(slot))
        m_recordingJournal.Started(slot, {e->GetTemporaryAviPath(), e->GetTemporaryDvtPath()});
      return;
    case 0:   // stopped
    case -1:  // the FAT32 size limit
    case 2:   // low disk space
    case 11:  // a write failed: the file is closed as far as it could be written
      m_recordingJournal.Ended(slot);
      return;
    default: return;
  }
}

void CMainFrame::ReportRecordingsCutShort() {
  for (const RecordingJournal::CutShort& c : m_recordingJournal.TakeCutShort()) {
    const QByteArray path = c.path.toUtf8();
    if (c.video)
      ZQM_REPORT("C260", "Recording \"%s\" was cut short: the program ended before it was closed; %llu frames can be read",
                 path.constData(), static_cast<unsigned long long>(c.count));
    else
      ZQM_REPORT("C260",
                 "Track file \"%s\" was cut short: the program ended before it was closed; %llu records can be read",
                 path.constData(), static_cast<unsigned long long>(c.count));
  }
}
