// A tracking event on a digital output line of the first source, and the
// levels the simulated NI-DAQmx system's lines file shows.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include "arena/ZQM_Arena.h"
#include "arena/ui/CArenaZonesPropPane.h"
#include "engine/SourceEngine.h"

namespace mftest {

// An arena over the whole 640 x 480 picture and one zone as large: the
// animal is always inside, so the event on it (on `line`) turns active and
// stays so.
inline void ZoneEventOnLine(SourceEngine& e, int line) {
  {
    std::lock_guard<platform::CriticalSection> g(e.EngineLock());
    e.CreateArena();
    e.AddArenaRectangle(320, 240, 318, 238, 0.0f, kShapeUnion);
    e.GetArena()->RebuildArea();
  }
  ASSERT_TRUE(AddStaticZoneToSource(0, nullptr));
  std::lock_guard<platform::CriticalSection> g(e.EngineLock());
  e.AddZoneRectangle(0, 320, 240, 316, 236, 0.0f, kShapeUnion);
  e.GetArena()->Zone(0)->RebuildArea();
  e.AddTrackEvent();
  e.SetEventName(0, QStringLiteral("Anywhere"));
  e.SetEventTarget(0, 0);
  e.SetEventZoneNumber(0, 0);
  e.SetEventBitNumber(0, line);
}

// The lines file of the simulated NI-DAQmx system (nidaqmx-lines.txt in the
// rig's folder), as a user watches it.
class LineFile {
 public:
  explicit LineFile(const QString& folder) : path_(folder + QStringLiteral("/nidaqmx-lines.txt")) {}
  // The level the file last shows for `line`, -1 none.
  int Last(int line) const {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray channel = QStringLiteral("Dev1/port%1/line%2").arg(line / 8).arg(line % 8).toLatin1();
    int out = -1;
    // "2025-06-10 10:22:33.456789 Dev1/port0/line5 1"
    for (const QByteArray& l : f.readAll().split('\n')) {
      const QList<QByteArray> fields = l.split(' ');
      if (fields.size() == 4 && fields[2] == channel) out = fields[3].toInt();
    }
    return out;
  }

 private:
  QString path_;
};

}  // namespace mftest
