/*
 * Holds the shared display options, built on the first call.
 */
#include "experiments/ZQM_ExperVisualiz.h"

ZQM_ExperVisualiz& GlobalExperVisualiz() {
  static ZQM_ExperVisualiz visualiz;
  return visualiz;
}
