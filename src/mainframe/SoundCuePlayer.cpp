/*
 * Turns cue requests from the calling threads into sounds made on one thread of the player's own.
 * PlayFile and Beep note the request under mutex_ and post a call to context_; PlayNow and BeepNow
 * then run on thread_, so effects_, sink_ and tone_ need no lock. The destructor posts one last
 * call the same way and waits for it before it ends the thread.
 */
#include "mainframe/SoundCuePlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <cmath>
#include <future>
#include <memory>

namespace {
constexpr int kRate = 22050;
constexpr int kGapMs = 200;
constexpr int kMaxCueMs = 5000;
}  // namespace

SoundCuePlayer::SoundCuePlayer(QObject* parent) : QObject(parent) {
  thread_.setObjectName(QStringLiteral("CalibCues"));
  context_ = new platform::CallReceiver;
  // context_ is made without a parent, because Qt refuses to move an object that has one to
  // another thread.
  context_->moveToThread(&thread_);
  thread_.start();
}

SoundCuePlayer::~SoundCuePlayer() {
  // Unregistered before anything is torn down, and only if no other player has taken its place.
  if (GetCalibCuePlayer() == this) SetCalibCuePlayer(nullptr);
  // What plays is made and ended on the player's thread; the thread is
  // told to end once it has. (The call holds the promise until it is done
  // with it.)
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  platform::PostCall(context_, [this, ended] {
    if (sink_) sink_->stop();
    // Takes its children with it, the effects, the sink and the buffer, on the thread they live
    // on; ended is set only after that.
    delete context_;
    ended->set_value();
  });
  done.wait();
  thread_.quit();
  thread_.wait();
}

void SoundCuePlayer::Note(const QString& cue) {
  std::lock_guard<std::mutex> hold(mutex_);
  played_ << cue;
}

QStringList SoundCuePlayer::Played() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return played_;
}

void SoundCuePlayer::PlayFile(const QString& path) {
  Note(path);
  platform::PostCall(context_, [this, path] { PlayNow(path); });
}

void SoundCuePlayer::Beep(int32_t frequency, int32_t ms, int32_t count) {
  Note(QStringLiteral("beep %1/%2 x%3").arg(frequency).arg(ms).arg(count));
  platform::PostCall(context_, [this, frequency, ms, count] { BeepNow(frequency, ms, count); });
}

void SoundCuePlayer::PlayNow(const QString& path) {
  // A path not seen before yields a null entry, which is filled once and then used again for each
  // later cue of that path.
  QSoundEffect*& effect = effects_[path];
  if (!effect) {
    effect = new QSoundEffect(context_);
    effect->setSource(QUrl::fromLocalFile(path));
  }
  // A cue replaces the same cue still sounding, as the system's own
  // asynchronous play does.
  effect->stop();
  effect->play();
}

void SoundCuePlayer::BeepNow(int32_t frequency, int32_t ms, int32_t count) {
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull() || frequency <= 0 || ms <= 0 || count <= 0) return;
  QAudioFormat format;
  format.setSampleRate(kRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) return;
  // count tones of ms, kGapMs of silence between them.
  const int toneSamples = std::min(ms, kMaxCueMs) * kRate / 1000;
  const int gapSamples = kGapMs * kRate / 1000;
  QByteArray pcm;
  pcm.reserve((toneSamples + gapSamples) * count * 2);
  for (int b = 0; b < count; ++b) {
    for (int i = 0; i < toneSamples; ++i) {
      const double v = 0.3 * std::sin(2.0 * M_PI * frequency * i / kRate);
      const int16_t s = int16_t(v * 32767.0);
      pcm.append(reinterpret_cast<const char*>(&s), 2);
    }
    if (b + 1 < count) pcm.append(QByteArray(gapSamples * 2, '\0'));
  }
  // The old sink reads from the old tone_, so it is stopped before that buffer is released.
  if (sink_) {
    sink_->stop();
    sink_->deleteLater();
  }
  if (tone_) tone_->deleteLater();
  tone_ = new QBuffer(context_);
  tone_->setData(pcm);
  tone_->open(QIODevice::ReadOnly);
  sink_ = new QAudioSink(device, format, context_);
  sink_->start(tone_);
}
