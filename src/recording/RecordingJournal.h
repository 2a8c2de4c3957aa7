// The recordings whose files are being written, kept in a small file of the
// configuration folder while they run. A recording still listed when the
// program starts again was cut short (the program killed or crashed, the
// power lost) unless its files turn out finished: the start-up names each
// one found unfinished, with what can still be read of it.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class RecordingJournal {
 public:
  // A file of a recording that the last run left unfinished.
  struct CutShort {
    QString path;
    bool video = false;   // an AVI file (else a binary track file)
    uint64_t count = 0;   // frames (AVI) or records (track file) that can be read
    // After Finish: the file now holds `count` whole frames or records with
    // the counts, indexes and sizes its writer writes at the end (an AVI of
    // `seconds`); else why not (the file is then left as it was).
    bool finished = false;
    double seconds = 0.0;
    QString problem;
  };

  // The journal's file; the entries a run had left there are kept for
  // TakeCutShort.
  void SetFile(const QString& path);
  // Source `slot` writes these files now (what is listed for the slot
  // before is replaced).
  void Started(int slot, const QStringList& files);
  // Source `slot`'s recording ended: its files are finished.
  void Ended(int slot);
  // The files the last run left listed that are unfinished (in the order
  // listed; files that are missing, finished or of another kind are left
  // out); the journal keeps only what this run has started since.
  std::vector<CutShort> TakeCutShort();

  // What the file says of one recording file: true (and what can be read)
  // when it was never finished.
  static bool InspectFile(const QString& path, CutShort& out);
  // Finishes a file InspectFile found unfinished as its writer would have:
  // the AVI's frame counts, indexes and sizes, the track file's record
  // count, each torn last chunk or record cut off; made as a copy and put
  // over the file only whole.
  // `copied`, when given, hears of the bytes of the file copied so far.
  static void Finish(CutShort& c, const std::function<void(uint64_t copied)>& copied = nullptr);

 private:
  void Write() const;
  QString file_;
  QStringList previous_;                // paths the last run left listed
  std::map<int, QStringList> current_;  // this run's recordings by source
};
