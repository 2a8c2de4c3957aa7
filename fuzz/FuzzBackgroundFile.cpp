// Feeds arbitrary bytes as a background image file to a real engine's two
// readers (the size-checked one and the experiment's), then takes the image
// back out.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzAviFile.h"
#include "engine/SourceEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SourceEngine* engine = [] {
    auto* e = new SourceEngine;
    e->Init(0, 1, 64, 48);
    return e;
  }();
  static std::vector<uint8_t> bitmap(size_t(64) * 48 * 4);
  const std::string& path = FuzzFilePath("background");
  if (!WriteFuzzFile(path, data, size)) return 0;
  bool ok = false;
  engine->ReadBackgroundFile(QString::fromStdString(path), ok);
  engine->ReadBackgroundImage(QString::fromStdString(path), ok);
  (void)engine->GetBackgroundBitmap(bitmap.data());
  return 0;
}
