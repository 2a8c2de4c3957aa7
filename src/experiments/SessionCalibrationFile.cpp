/*
 * Converts between the source engine's calibration and the bytes of a session's calibration file.
 * The file is a 13-byte header followed by three bars of 24 bytes each, 13 + 3 * 24 = 85. Both
 * encoders write the header through PutHeader, so the short form equals the start of the full one.
 * Both apply functions parse into a CalibrationRecord first and touch their target only when that
 * succeeded.
 */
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
  // A filler byte that ParseCalibration skips; it brings the header to 1 + 4 + 4 + 3 + 1 = 13
  // bytes.
  w.PutU8(0);
}

void PutBar(platform::ByteWriter& w, const CalibBarEnds& b, double units) {
  w.PutI32(b.x1);
  w.PutI32(b.y1);
  w.PutI32(b.x2);
  w.PutI32(b.y2);
  w.PutF64(units);
}

// Mirrors PutBar field by field: four 32-bit ends, then the length as a double.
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

namespace {

// The file's fields, read whole before anything is applied.
struct CalibrationRecord {
  uint8_t use = 0;
  int32_t units = 0, type = 0;
  uint8_t colour[3] = {};
  double one = 0, horiz = 0, vert = 0;
  CalibBarEnds oneBar, horizBar, vertBar;
};

bool ParseCalibration(const std::vector<uint8_t>& bytes, CalibrationRecord& c) {
  // A longer file passes, and its extra bytes are ignored.
  if (bytes.size() < kCalibrationFileSize) return false;
  platform::ByteReader r(bytes);
  c.use = r.U8();
  c.units = r.I32();
  c.type = r.I32();
  r.ReadBytes(c.colour, 3);
  r.Skip(1);
  c.oneBar = ReadBar(r, c.one);
  c.horizBar = ReadBar(r, c.horiz);
  c.vertBar = ReadBar(r, c.vert);
  return r.ok();
}

}  // namespace

bool ApplySessionCalibration(const std::vector<uint8_t>& bytes, SourceEngine& engine) {
  CalibrationRecord c;
  if (!ParseCalibration(bytes, c)) return false;
  // The done flag is down while old and new values are mixed and goes up again only after the last
  // bar is set.
  engine.SetCalibrationDone(false);
  engine.SetUseCalib(c.use != 0);
  engine.SetCalibUnits(c.units != 0 ? 1 : 0);
  if (c.type >= 0 && c.type <= 2) engine.SetCalibType(c.type);
  // The file holds blue, green, red and the setter takes the reverse: bytes 10, 20, 30 become the
  // call (30, 20, 10).
  engine.SetCalibrationBarColor(c.colour[2], c.colour[1], c.colour[0]);
  engine.SetOneBarEnds(c.oneBar);
  engine.SetOneBarNumUnits(c.one);
  engine.SetTwoBarHorizEnds(c.horizBar);
  engine.SetTwoBarNumHorizUnits(c.horiz);
  engine.SetTwoBarVertEnds(c.vertBar);
  engine.SetTwoBarNumVertUnits(c.vert);
  engine.SetCalibrationDone(true);
  return true;
}

// Leaves the bar colour in the file unused.
bool ApplySessionCalibrationToView(const std::vector<uint8_t>& bytes, ZQM_CalibrDirectView& view) {
  CalibrationRecord c;
  if (!ParseCalibration(bytes, c)) return false;
  view.useCalibration = c.use != 0;
  view.units = c.units != 0 ? 1 : 0;
  if (c.type >= 0 && c.type <= 2) view.type = c.type;
  view.oneBar = c.oneBar;
  view.oneBarLength = c.one;
  view.horizBar = c.horizBar;
  view.horizBarLength = c.horiz;
  view.vertBar = c.vertBar;
  view.vertBarLength = c.vert;
  view.barSetDefined = true;
  // Has to follow the bars, lengths and type, from which the scales are worked out.
  view.Recompute();
  return true;
}
