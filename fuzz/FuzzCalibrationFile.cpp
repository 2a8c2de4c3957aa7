// Feeds arbitrary bytes as a calibration file to the manager's loader: the
// header check, the binary records with their counts and, for a text file,
// its import and the binary file written in its place (all in a scratch
// folder under TMPDIR).
#include <unistd.h>

#include <QDir>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "FuzzAviFile.h"
#include "FuzzCalibHost.h"
#include "calib3d/CZyrema.h"
#include "platform/MessageBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzCalibHost host;
  static const bool quiet = [] {
    platform::SetMessageBoxHook([](const QString&, const QString&, unsigned) { return 1; });
    SetCalib3DHost(&host);
    return true;
  }();
  (void)quiet;
  const std::string& path = FuzzFilePath("calibration");
  if (!WriteFuzzFile(path, data, size)) return 0;
  CZyrema z(64, 48, false);
  SetZyrema(&z);
  (void)z.LoadCalibrationFile(QString::fromStdString(path));
  SetZyrema(nullptr);
  return 0;
}
