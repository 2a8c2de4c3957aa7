// A zone sequence: an ordered list of zones of a source's arena, tested by
// tracking events of target 1.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// A colour as it is kept in memory: blue, green, red, alpha.
struct ZoneSeqColor {
  uint8_t blue = 0;
  uint8_t green = 255;
  uint8_t red = 0;
  uint8_t alpha = 255;
};

class ZQM_ZoneSeq {
 public:
  ZQM_ZoneSeq() = default;
  virtual ~ZQM_ZoneSeq() = default;

  // Sets the number and rebuilds the short name "SQ%d.%d" and the label
  // "Sequence %d" from it; the user's name stays.
  void SetNumber(int32_t sourceIndex, int32_t newNumber);

  int32_t number = 0;
  QString name;
  QString shortName;
  QString label;
  bool outline = true;
  bool fill = false;
  ZoneSeqColor outlineColor;
  ZoneSeqColor fillColor;
  // Zone number of each step in order; -1 for a step without a zone yet.
  std::vector<int32_t> steps;
};
