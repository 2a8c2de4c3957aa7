/*
 * Builds a sequence's captions from zero-based indices: source 0, number 2 gives "SQ1.3".
 */
#include "events/ZQM_ZoneSeq.h"

void ZQM_ZoneSeq::SetNumber(int32_t sourceIndex, int32_t newNumber) {
  number = newNumber;
  shortName = QString::asprintf("SQ%d.%d", sourceIndex + 1, newNumber + 1);
  label = QString::asprintf("Sequence %d", newNumber + 1);
}
