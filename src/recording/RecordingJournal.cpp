/*
 * Keeps a text list on disk of the files being recorded, so that the next start can find and
 * repair those a crash left open. SetFile comes first and loads the earlier run's paths into
 * previous_; Started and Ended then maintain current_ and rewrite the whole list. TakeCutShort
 * inspects the old paths and drops them from the list, and Finish repairs an entry it returned.
 */
#include "recording/RecordingJournal.h"

#include <QFile>
#include <QFileInfo>

#include "app/ZorvLog.h"
#include "avi/AviCutShort.h"
#include "avi/FfmpegAviReader.h"
#include "platform/AtomicFile.h"
#include "platform/ByteCodec.h"
#include "recording/TrackFileHeader.h"

namespace {
// One line per file: the source's number, a tab, the path (UTF-8).
constexpr int64_t kMaxJournalBytes = 1 << 20;
}  // namespace

// The path is stored before the read, so when the read fails the journal starts empty but later
// writes still go to this file.
void RecordingJournal::SetFile(const QString& path) {
  file_ = path;
  previous_.clear();
  current_.clear();
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(QFile::encodeName(path).toStdString(), kMaxJournalBytes, bytes) !=
      platform::FileReadResult::Ok)
    return;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    // Skips a line with no tab or nothing before it. The number itself is not parsed: "3", tab,
    // "a.avi" and "-1", tab, "a.avi" both give "a.avi".
    if (tab <= 0) continue;
    const QString path = line.mid(tab + 1);
    if (!path.isEmpty() && !previous_.contains(path)) previous_ << path;
  }
}

void RecordingJournal::Write() const {
  if (file_.isEmpty()) return;
  QString text;
  // Old paths not yet taken are written back under -1, so a second crash before TakeCutShort does
  // not lose them.
  for (const QString& path : previous_) text += QStringLiteral("-1\t") + path + QLatin1Char('\n');
  for (const auto& [slot, files] : current_)
    for (const QString& path : files) text += QString::number(slot) + QLatin1Char('\t') + path + QLatin1Char('\n');
  const QByteArray bytes = text.toUtf8();
  // A journal that cannot be written loses only the report of a later crash.
  if (platform::ReplaceFileAtomically(QFile::encodeName(file_).toStdString(), bytes.constData(), size_t(bytes.size())) !=
      platform::FileReplaceResult::Ok)
    ZORV_LOG("", "The list of recordings in progress \"%s\" cannot be written", file_.toUtf8().constData());
}

void RecordingJournal::Started(int slot, const QStringList& files) {
  QStringList named;
  for (const QString& f : files)
    if (!f.isEmpty()) named << f;
  current_[slot] = named;
  Write();
}

void RecordingJournal::Ended(int slot) {
  // A slot that was not started costs no disk write.
  if (current_.erase(slot) == 0) return;
  Write();
}

std::vector<RecordingJournal::CutShort> RecordingJournal::TakeCutShort() {
  std::vector<CutShort> found;
  for (const QString& path : previous_) {
    CutShort c;
    if (InspectFile(path, c)) found.push_back(c);
  }
  // Must come before Write, which would otherwise list the old paths again.
  previous_.clear();
  Write();
  return found;
}

bool RecordingJournal::InspectFile(const QString& path, CutShort& out) {
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  out.path = path;
  const QString suffix = info.suffix().toUpper();
  if (suffix == QLatin1String("AVI")) {
    FfmpegAviReader reader(QFile::encodeName(path).toStdString());
    out.video = true;
    out.count = reader.GetTotalFrames();
    return reader.IsCutShort();
  }
  // A binary track file: 4, 0 in its first two bytes; its count, written
  // when the recording ends, still 0.
  platform::FileByteReader f;
  if (!f.Open(QFile::encodeName(path).toStdString())) return false;
  uint8_t head[TrackFileHeader::kSize];
  TrackFileHeader h;
  if (!f.ReadBytes(head, sizeof head) || !h.Parse(head, sizeof head)) return false;
  // A nonzero count means the writer finished the file; a zero record size would leave no way to
  // count records from the file's length.
  if (h.formatMajor != 4 || h.formatMinor != 0 || h.recordCount != 0 || h.RecordSize() == 0) return false;
  out.video = false;
  out.count = h.RecordsIn(f.Size());
  // A track file holding only its header has nothing to recover, so it is not reported.
  return out.count > 0;
}

void RecordingJournal::Finish(CutShort& c, const std::function<void(uint64_t copied)>& copied) {
  const std::string path = QFile::encodeName(c.path).toStdString();
  if (c.video) {
    const AviFinishReport r = FinishCutShortAvi(path, copied);
    switch (r.result) {
      case AviFinishReport::kFinished:
        c.finished = true;
        c.count = r.frames;
        c.seconds = r.seconds;
        return;
      case AviFinishReport::kNotCutShort: c.problem = QStringLiteral("it is not a recording left open"); return;
      case AviFinishReport::kUnrecoverable: c.problem = QStringLiteral("its headers are torn"); return;
      case AviFinishReport::kWriteFailed:
        c.problem = QStringLiteral("its finished copy could not be written beside it");
        return;
    }
    return;
  }
  uint64_t records = 0;
  switch (FinishCutShortTrackFile(path, records)) {
    case TrackFileFinish::kFinished:
      c.finished = true;
      c.count = records;
      return;
    case TrackFileFinish::kNotCutShort: c.problem = QStringLiteral("it is not a track file left open"); return;
    case TrackFileFinish::kWriteFailed:
      c.problem = QStringLiteral("its finished copy could not be written beside it");
      return;
  }
}
