// The limits of the range file the program ships ("Selftest_9x8.QOR"): the
// mux test's and the reference gain-trim DAC's, chosen from the board
// model's healthy spread (a few times its noise and component tolerance,
// well inside what each broken part does); every other record is open
// until its step measures.
#pragma once

#include <string>

#include "amplifier/q9calibration/Q9Protocol.h"

namespace Q9ShippedRanges {

using Protocol::TestValueRecord;
using Protocol::TransferRecord;

inline TransferRecord Transfer(double gainMin, double gainMax, double offset, double noise) {
  TransferRecord t;
  t.gain = TestValueRecord{0, gainMin, gainMax};
  t.offset = TestValueRecord{0, -offset, offset};
  t.noise = TestValueRecord{0, 0, noise};
  return t;
}

inline void Limits(Q9Protocol::Q9MuxTestResults& m, Q9Protocol::Q9TestResults& r, Q9Protocol::Q9HFCalResults& hf) {
  m.transfer[0] = Transfer(0.97, 1.03, 0.010, 0.001);  // channel 5, x1
  m.transfer[1] = Transfer(1.10, 1.50, 0.010, 0.001);  // channel 5, x64 at 8 V: the converter's limit
  m.transfer[2] = Transfer(0.97, 1.03, 0.010, 0.001);  // channel 13, x1
  m.transfer[3] = Transfer(62.0, 66.0, 0.010, 0.001);  // channel 13, x64 at 0.1 V
  // reference gain-trim boards: the step (V at the current monitor) at trim
  // codes 3995 and 100, the trim code of the normal and extended range
  r.refGainTrim[0] = TestValueRecord{0, -0.40, -0.15};
  r.refGainTrim[1] = TestValueRecord{0, 0.35, 0.60};
  r.refGainTrim[2] = TestValueRecord{0, 2250, 2850};
  r.refGainTrim[3] = TestValueRecord{0, 1800, 2400};
  r.ccTrackCount = 5;
  hf.range[1].MaxDev = 0.02;
  hf.range[2].MaxDev = 0.025;
}

}  // namespace Q9ShippedRanges
