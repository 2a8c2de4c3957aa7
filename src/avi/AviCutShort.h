// Recordings that their program never finished (killed, crashed, the power
// lost), finished afterwards as their writer would have finished them: the
// frame counts in the headers, the indexes, the sizes of the last segment,
// its torn tail cut off. The finished file is made as a copy and put over
// the old one only whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct AviFinishReport {
  enum Result {
    kFinished = 0,    // finished; frames and seconds as the headers now say
    kNotCutShort,     // nothing to do: finished already, or not a recording of the program
    kUnrecoverable,   // left open, but torn where no writer leaves a file: left as it is
    kWriteFailed,     // the copy could not be made or put in place: left as it is
  };
  Result result = kNotCutShort;
  uint64_t frames = 0;
  double seconds = 0.0;  // frames times the header's frame period
};

// `copied`, when given, hears of the bytes of the file copied so far.
AviFinishReport FinishCutShortAvi(const std::string& path, const std::function<void(uint64_t copied)>& copied = nullptr);
