#include "experiments/SessionCalibrationFile.h"

#include "engine/SourceEngine.h"
#include "platform/ByteCodec.h"

namespace {

void PutHeader(platform::ByteWriter& w, const SourceEngine& e) {
  w.PutU8(e.GetUseCalib() ? 1 : 0);
  w.PutI32(e.GetCalibUnits() != 0 ? 1 : 0);
  w.PutI32(e.GetCalibType());
  uint8_t colour[3];
  e.GetCalibrationBarColor(colour);  // blue, green, red
  w.PutBytes(colour, 3);
  w.PutU8(0);
}

void PutBar(platform::ByteWriter& w, const CalibBarEnds& b, double units) {
  w.PutI32(b.x1);
  w.PutI32(b.y1);
  w.PutI32(b.x2);
  w.PutI32(b.y2);
  w.PutF64(units);
}

CalibBarEnds ReadBar(platform::ByteReader& r, double& units) {
  CalibBarEnds b;
  b.x1 = r.I32();
  b.y1 = r.I32();
  b.x2 = r.I32();
  b.y2 = r.I32();
  units = r.F64();
  return b;
}

}  // namespace

std::vector<uint8_t> EncodeSessionCalibrationHeader(const SourceEngine& engine) {
  platform::ByteWriter w(kCalibrationHeaderSize);
  PutHeader(w, engine);
  return w.Take();
}

std::vector<uint8_t> EncodeSessionCalibration(const SourceEngine& engine) {
  platform::ByteWriter w(kCalibrationFileSize);
  PutHeader(w, engine);
  PutBar(w, engine.GetOneBarEnds(), engine.GetOneBarNumUnits());
  PutBar(w, engine.GetTwoBarHorizEnds(), engine.GetTwoBarNumHorizUnits());
  PutBar(w, engine.GetTwoBarVertEnds(), engine.GetTwoBarNumVertUnits());
  return w.Take();
}

bool ApplySessionCalibration(const std::vector<uint8_t>& bytes, SourceEngine& engine) {
  if (bytes.size() < kCalibrationFileSize) return false;
  platform::ByteReader r(bytes);
  const uint8_t use = r.U8();
  const int32_t units = r.I32();
  const int32_t type = r.I32();
  uint8_t colour[3];
  r.ReadBytes(colour, 3);
  r.Skip(1);
  double one = 0, horiz = 0, vert = 0;
  const CalibBarEnds oneBar = ReadBar(r, one);
  const CalibBarEnds horizBar = ReadBar(r, horiz);
  const CalibBarEnds vertBar = ReadBar(r, vert);
  if (!r.ok()) return false;
  engine.SetCalibrationDone(false);
  engine.SetUseCalib(use != 0);
  engine.SetCalibUnits(units != 0 ? 1 : 0);
  if (type >= 0 && type <= 2) engine.SetCalibType(type);
  engine.SetCalibrationBarColor(colour[2], colour[1], colour[0]);
  engine.SetOneBarEnds(oneBar);
  engine.SetOneBarNumUnits(one);
  engine.SetTwoBarHorizEnds(horizBar);
  engine.SetTwoBarNumHorizUnits(horiz);
  engine.SetTwoBarVertEnds(vertBar);
  engine.SetTwoBarNumVertUnits(vert);
  engine.SetCalibrationDone(true);
  return true;
}
