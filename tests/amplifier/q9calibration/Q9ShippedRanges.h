// The limits of the range file the program ships ("Selftest_9x8.QOR"): the
// mux test's, the stimulus path's and the reference gain-trim DAC's, chosen from the board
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

inline Protocol::FQRecord FQ(double foMin, double foMax, double qMin, double qMax) {
  Protocol::FQRecord f;
  f.fo = TestValueRecord{0, foMin, foMax};
  f.q = TestValueRecord{0, qMin, qMax};
  return f;
}

inline Protocol::ExponentialRecord Exponential(double tauMin, double tauMax, double ampMin, double ampMax,
                                               double baseMin, double baseMax) {
  Protocol::ExponentialRecord e;
  e.tau = TestValueRecord{0, tauMin, tauMax};
  e.amplitude = TestValueRecord{0, ampMin, ampMax};
  e.base = TestValueRecord{0, baseMin, baseMax};
  return e;
}

inline void Limits(Q9Protocol::Q9MuxTestResults& m, Q9Protocol::Q9TestResults& r, Q9Protocol::Q9HFCalResults& hf) {
  m.transfer[0] = Transfer(0.97, 1.03, 0.010, 0.001);  // channel 5, x1
  m.transfer[1] = Transfer(0.97, 1.03, 0.010, 0.001);  // channel 5, x64 switched: not in its branch
  m.transfer[2] = Transfer(0.97, 1.03, 0.010, 0.001);  // channel 13, x1
  m.transfer[3] = Transfer(62.0, 66.0, 0.010, 0.001);  // channel 13, x64 at 0.1 V
  // reference gain-trim boards: the step (V at the current monitor) at trim
  // codes 3995 and 100, the trim code of the normal and extended range
  r.refGainTrim[0] = TestValueRecord{0, -0.40, -0.15};
  r.refGainTrim[1] = TestValueRecord{0, 0.35, 0.60};
  r.refGainTrim[2] = TestValueRecord{0, 2250, 2850};
  r.refGainTrim[3] = TestValueRecord{0, 1800, 2400};
  // stimulus path (units as the record holds them: V, Hz, s)
  r.stimBuffer = Transfer(0.97, 1.03, 0.010, 0.001);
  r.stimScaling[0] = Transfer(-1.03, -0.97, 0.010, 0.001);  // scaling DAC 0: x-1
  r.stimScaling[1] = Transfer(-2.06, -1.94, 0.010, 0.001);  // scaling DAC 255: x-2
  r.stimDacAndFilter[0] = Transfer(-1.03, -0.97, 0.010, 0.001);
  r.stimDacAndFilter[1] = Transfer(-1.03, -0.97, 0.010, 0.001);
  // the -3 dB frequencies of the two-pole filter, off (40 kHz corner) and on (10 kHz)
  r.stimFilter[0] = FQ(27000, 37000, 0.5, 0.7);
  r.stimFilter[1] = FQ(6800, 9000, 0.5, 0.7);
  r.gLeak[0] = Transfer(0.96, 1.04, 0.010, 0.001);
  r.gLeak[1] = Transfer(9.6, 10.4, 0.010, 0.001);
  r.gLeakFeedThru = TestValueRecord{0, -0.01, 0.01};
  r.vRef = Transfer(0.97, 1.03, 0.010, 0.001);
  r.vRefX2 = Transfer(1.94, 2.06, 0.010, 0.001);
  r.vpOffsetDac.max = TestValueRecord{0, 0.44, 0.56};
  r.vpOffsetDac.min = TestValueRecord{0, -0.56, -0.44};
  r.vpOffsetDac.offset = TestValueRecord{0, -0.010, 0.010};
  r.vpOffsetDac.noise = TestValueRecord{0, 0, 0.001};
  r.stimTo10pF = TestValueRecord{0, 0.48, 0.52};
  r.rSeries[0] = Transfer(0.97, 1.03, 0.010, 0.001);  // Rs DAC 0
  r.rSeries[1] = Transfer(0.97, 1.03, 0.010, 0.001);  // compensation off
  r.rSeries[2] = Transfer(1.94, 2.06, 0.010, 0.001);  // full fraction
  r.rSeries[3] = Transfer(10.5, 11.5, 0.010, 0.001);  // range switch: x10
  r.rsCompTau[0] = Exponential(12e-6, 18e-6, -9, -6, 10.5, 11.5);
  r.rsCompTau[1] = Exponential(33e-6, 50e-6, -9.5, -6.5, 10.5, 11.5);
  r.ccTrackCount = 5;
  hf.range[1].MaxDev = 0.02;
  hf.range[2].MaxDev = 0.025;
}

// The stimulus-path block as a board at the middle of every limit measures
// it: for protocols whose test runs only other steps.
inline void CentreStimulusPath(Q9Protocol::Q9TestResults& r) {
  auto centre = [](TestValueRecord& v) { v.value = 0.5 * (v.min + v.max); };
  auto transfer = [&](TransferRecord& t) {
    centre(t.gain);
    centre(t.offset);
    centre(t.noise);
  };
  transfer(r.stimBuffer);
  for (int32_t i = 0; i < 2; ++i) {
    transfer(r.stimScaling[i]);
    transfer(r.stimDacAndFilter[i]);
    centre(r.stimFilter[i].fo);
    centre(r.stimFilter[i].q);
    transfer(r.gLeak[i]);
    centre(r.rsCompTau[i].tau);
    centre(r.rsCompTau[i].amplitude);
    centre(r.rsCompTau[i].base);
  }
  centre(r.gLeakFeedThru);
  transfer(r.vRef);
  transfer(r.vRefX2);
  centre(r.vpOffsetDac.max);
  centre(r.vpOffsetDac.min);
  centre(r.vpOffsetDac.offset);
  centre(r.vpOffsetDac.noise);
  centre(r.stimTo10pF);
  for (TransferRecord& t : r.rSeries) transfer(t);
}

}  // namespace Q9ShippedRanges
