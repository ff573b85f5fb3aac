// SvLeakComp: the arithmetic of the two-electrode clamp's hardware leak
// compensation. During the leak pulses of a sweep the membrane current is
// recorded through the multiplexer; during the main dovur the summed leak
// response, scaled by the leak size and inverted, is played on the leak DA
// into the clamp's test input. This module turns the leak buffer into that
// DA waveform; the sweep hooks that find the buffers live with the window.
//
// Roundings are to whole numbers with halves away from zero.
#pragma once

#include <cstdint>

namespace SvLeakComp {

// One segment of the stimulus channel for the present sweep: its length in
// samples and whether the acquisition stored its response.
struct Segment {
  int32_t points;
  bool stored;
};

// The conversion of one leak-buffer value (amperes) to DA units:
// round((source x factor + offset) x unitsPerVolt), clipped to the DA's
// range; `rest` (volts) is the level of the samples no source covers.
struct Conversion {
  double factor;        // volts per ampere of summed leak current
  double offset;        // volts
  double unitsPerVolt;  // of the leak DA
  double rest;          // volts
};

// Volts on the multiplexer's I-cel channel per ampere (before the
// multiplexer gain): the shunt resistor times the probe gain.
double CurrentGain();
// 1 / (leak pulses x leak size); 0 when either is 0 or the result is no
// finite number.
double LeakSizeCorrection(int32_t leakPulses, double leakSize);
// The conversion of a sweep: leak correction c, the leak trace's zero offset
// (A), the test DA's gain and offset, the extra leak factor and the leak
// DA's units per volt.
Conversion MakeConversion(double correction, double zeroOffset, double testDacGain, double testDacOffset,
                          double leakFactor, double unitsPerVolt);
// The shift of the compensation in whole samples (negative: it starts
// earlier); 0 when the sample interval is not positive.
int32_t ShiftSamples(double shiftFactor, double stimTimeOffset, double leakTimeOffset, double sampleInterval);
// A segment's samples for its duration.
int32_t SegmentPoints(double duration, double sampleInterval);

// Writes the waveform of the stimulus channel's segments into `dest`:
// stored segments take the next source samples, segments not stored hold
// the value written next, a negative shift skips source samples, a positive
// one repeats the first. Writes never pass `destPoints` (the sweep's
// stimulus points) and reads never pass `sourcePoints`; what the segments
// leave unwritten gets the rest level. Returns the samples written from
// the source.
int32_t Build(const Segment* segments, int32_t segmentCount, const float* source, int32_t sourcePoints,
              int16_t* dest, int32_t destPoints, int32_t shift, const Conversion& conversion);

void ModuleInit();

}  // namespace SvLeakComp
