// Feeds arbitrary bytes to the per-frame record's header decoder, then loads
// and reads a frame block of the decoded size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/MessageBox.h"
#include "settings/AviFrameData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    platform::SetMessageBoxHook([](const QString&, const QString&, unsigned) { return 1; });
    return true;
  }();
  (void)quiet;
  AviFrameData d;
  if (!d.DecodeDynHeader(data, size)) return 0;
  d.MakeBuffers4DynValues();
  std::vector<uint8_t> block(size_t(d.GetBufferSize()), 0x5A);
  d.LoadBuffer(block.data(), block.size());
  float sum = float(d.GetTime()) + float(d.GetFrameNumber()) + d.GetWordValue();
  for (int i = 0; i < d.Get2DPointCount(); ++i) sum += d.GetPoint(i).x;
  for (int i = 0; i < d.Get3DPointCount(); ++i) sum += d.Get3DPoint(i).z;
  for (int i = 0; i < d.GetDynamicEntryCount(); ++i) {
    sum += d.GetDynamicEntry(i).value;
    d.SetGenEvent(d.GetDynamicEntry(i), i);
  }
  d.SetTime(sum);
  return 0;
}
