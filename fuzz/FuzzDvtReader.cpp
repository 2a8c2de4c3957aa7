// Feeds arbitrary text as a source's DVT file to the 3-D reconstruction's
// reader: the frame number, the time and the point columns of each line, for
// a wide and a square frame.
#include <QByteArray>
#include <QTextStream>
#include <cstddef>
#include <cstdint>

#include "FuzzCalibHost.h"
#include "calib3d/CMetr3D.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzCalibHost host;
  SetCalib3DHost(&host);  // 1000 frames to read
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  CMetr3D m;
  m.SetTargetCount(3);
  m.SetTargetEnabled(0, 0, true);
  m.SetTargetEnabled(1, 2, true);
  m.UpdateFrameCount();
  for (int source = 0; source < 2; ++source) {
    QTextStream in(bytes);
    m.Load2DFromDvt(in, source, source == 0 ? 640 : 480, 480);
    for (const Frame2D& f : m.Frames2D(source))
      if (f.points.size() != 3) __builtin_trap();
  }
  return 0;
}
