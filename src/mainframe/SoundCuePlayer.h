// The calibration run's cues as the user hears them: a sound file played
// without waiting, or beeps of the cue's tone where the file is missing.
// The steps ask on worker and frame threads; the sounds are made on the
// player's own thread, so that a slow sound system never holds up the
// interface or a step.
#pragma once
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <mutex>

#include "calib3d/Calib3DHost.h"
#include "platform/PostMessage.h"

class QAudioSink;
class QBuffer;
class QSoundEffect;

class SoundCuePlayer : public QObject, public CalibCuePlayer {
 public:
  explicit SoundCuePlayer(QObject* parent);
  ~SoundCuePlayer() override;
  void PlayFile(const QString& path) override;
  void Beep(int32_t frequency, int32_t ms, int32_t count) override;
  // The cues asked for, oldest first: the file's path, or "beep F/MS xN".
  QStringList Played() const;

 private:
  void PlayNow(const QString& path);
  void BeepNow(int32_t frequency, int32_t ms, int32_t count);
  void Note(const QString& cue);

  QThread thread_;
  // Lives on thread_ and owns what plays; the cues are handed to it as
  // posted calls.
  platform::CallReceiver* context_ = nullptr;
  QHash<QString, QSoundEffect*> effects_;
  QAudioSink* sink_ = nullptr;
  QBuffer* tone_ = nullptr;
  mutable std::mutex mutex_;
  QStringList played_;
};
