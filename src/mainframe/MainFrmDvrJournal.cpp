// CMainFrame: the journal of recordings in progress. A recorder's start puts
// its files in, its end takes them out; the first activation finds every
// recording the last run left unfinished (C260), finishes it as its writer
// would have (C261; C262 when it cannot, and the readers then still open it
// by walking the file) before anything opens it, and once the experiments
// are read names each in a box, by experiment and camera.
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>

#include "engine/SourceEngine.h"
#include "app/CaptureLog.h"
#include "app/ZorvLog.h"
#include "experiments/ZQM_ExperimentList.h"
#include "mainframe/MainFrm.h"
#include "platform/MessageBox.h"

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

namespace {
QString WhatItHolds(const RecordingJournal::CutShort& c) {
  if (!c.video) return QStringLiteral("%1 records").arg(c.count);
  if (!c.finished) return QStringLiteral("%1 frames").arg(c.count);
  return QStringLiteral("%1 frames, %2 s").arg(c.count).arg(c.seconds, 0, 'f', 1);
}
}  // namespace

void CMainFrame::ReportRecordingsCutShort() {
  m_cutShortRecordings = m_recordingJournal.TakeCutShort();
  if (m_cutShortRecordings.empty()) return;
  // Each finished file is a copy of the old one: long recordings take a
  // while, shown once it lasts (Qt's standard long-work box, modal, painted
  // as the bytes go).
  qint64 total = 0, before = 0;
  for (const RecordingJournal::CutShort& c : m_cutShortRecordings) total += QFileInfo(c.path).size();
  QProgressDialog progress(QStringLiteral("Finishing the recordings the program could not close when it ended ..."),
                           QString(), 0, 1000, this);
  progress.setWindowTitle(QStringLiteral("Morvexa"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(1000);
  progress.setValue(0);
  const auto copied = [&](uint64_t n) {
    const int v = total > 0 ? int(std::min<qint64>(1000, (before + qint64(n)) * 1000 / total)) : 0;
    if (v != progress.value()) progress.setValue(v);
  };
  for (RecordingJournal::CutShort& c : m_cutShortRecordings) {
    const QByteArray path = c.path.toUtf8();
    if (c.video)
      ZQM_REPORT("C260", "Recording \"%s\" was cut short: the program ended before it was closed; %llu frames can be read",
                 path.constData(), static_cast<unsigned long long>(c.count));
    else
      ZQM_REPORT("C260",
                 "Track file \"%s\" was cut short: the program ended before it was closed; %llu records can be read",
                 path.constData(), static_cast<unsigned long long>(c.count));
    // Before anything opens it: the program's other readers, and the lab's,
    // then see a finished file.
    RecordingJournal::Finish(c, copied);
    before += QFileInfo(c.path).size();
    if (c.finished)
      ZQM_REPORT("C261", "\"%s\" finished as its writer would have: %s", path.constData(),
                 WhatItHolds(c).toUtf8().constData());
    else
      ZQM_REPORT("C262", "\"%s\" could not be finished: %s; it is left as it was", path.constData(),
                 c.problem.toUtf8().constData());
  }
  progress.setValue(1000);
}

void CMainFrame::TellRecordingsCutShort() {
  if (m_cutShortRecordings.empty()) return;
  // The session each file belongs to, by the experiment folder it lies in.
  const ZQM_ExperimentList& list = MainExperimentList();
  auto owner = [&list](const QString& path) -> QString {
    const QFileInfo info(path);
    const QString folder = QDir::cleanPath(info.absolutePath());
    const std::string file = QFile::encodeName(info.fileName()).toStdString();
    for (const auto& e : list.experiments) {
      const QString own = QFile::decodeName(QByteArray::fromStdString(list.ExperimentFolder(*e)));
      if (QDir::cleanPath(QFileInfo(own).absoluteFilePath()) != folder) continue;
      for (const auto& s : e->sessions)
        if (s->videoFileName == file || s->trackFileName == file)
          return QStringLiteral("Experiment \"%1\", camera %2: ")
              .arg(QString::fromStdString(e->name))
              .arg(s->sourceIndex + 1);
    }
    return QString();
  };
  QStringList lines;
  for (const RecordingJournal::CutShort& c : m_cutShortRecordings) {
    const QString name = QFileInfo(c.path).fileName();
    QString at = owner(c.path);
    if (at.isEmpty()) at = QFileInfo(c.path).absolutePath() + QLatin1Char('/');
    if (c.finished)
      lines << at + QStringLiteral("%1 finished: %2").arg(name, WhatItHolds(c));
    else
      lines << at + QStringLiteral("%1 could not be finished (%2); it is left as it was, and its %3 can be read")
                        .arg(name, c.problem, WhatItHolds(c));
  }
  m_cutShortRecordings.clear();
  PostWarning(QStringLiteral("C260 The program ended while these recordings were being made, before it could close "
                             "them:\n") +
              lines.join(QLatin1Char('\n')));
}

void CMainFrame::PostWarning(const QString& text) {
  QTimer::singleShot(0, this, [text] { platform::Warn(text); });
}
