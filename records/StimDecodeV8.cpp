// StimDecodeV8: see StimDecodeV8.h.
#include "records/StimDecodeV8.h"

#include <algorithm>
#include <cmath>

#include "base/LongMath.h"
#include "records/StimDecode.h"
#include "records/Tree.h"

namespace StimDecodeV8 {

namespace {

using StimV8::StimV8Segment;
using StimV8::StimV8Stimulation;

// Computes durations, amplitudes, holding levels and sample positions of one sweep from version-8
// stimulus records. Amplitudes and durations both pass through IncrementedValue, which turns the
// sweep number into an increment. SegmentPoints builds on GetSegmentIndex and DataDelay, and these
// build on SegmentDuration, so a change in duration moves every later sample position. Voltage and
// SweepHolding call each other, and the relative flag of Voltage is what ends that recursion.
// Sample arithmetic widens to 64 bits and is clamped back to 32.
int32_t Nearest(double y) { return LongMath::ToInt32Sat(std::round(y)); }
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// x must be positive because of the logarithm; IncrementedValue returns for factors of 0 or less
// before it gets here.
double Power(double x, double n) {
  if (n == 0.0) return 1.0;
  return std::exp(n * std::log(x));
}

const StimV8Segment* SegmentAt(const StimV8Stimulation* stimulation, int32_t n) {
  return static_cast<const StimV8Segment*>(Tree::Get(stimulation, n));
}

bool ScanRates(const StimV8Stimulation* stimulation) { return (stimulation->StimFlags & 0x8000) != 0; }

// Caps the count at 3, which also keeps the three-element array in GetAdcChannels within bounds. A
// negative count passes through, so callers test the sign.
int32_t Triggers(const StimV8Stimulation* stimulation) {
  return stimulation->NumberTriggers < 3 ? stimulation->NumberTriggers : 3;
}

// With relative set, x is the level the previous sweep ended on and is used in place of
// SweepHolding. SweepHolding needs this for its own walk, since a call back into it would recurse
// without end.
double Voltage(const ViveroV8::ViveroV8Series* series, int32_t s, const StimV8Stimulation* stimulation,
               const StimV8Segment* segment, bool relative, double x) {
  double v = segment->Voltage;
  if (stimulation->HoldingMode != 2 && !ScanRates(stimulation)) {
    // A segment at the holding level takes it as it is, without any voltage increment.
    if (segment->UseHolding) return SweepHolding(series, s, stimulation);
    if (stimulation->HoldingMode == 1) {
      v = relative ? x + segment->Voltage : segment->Voltage + SweepHolding(series, s, stimulation);
    }
  }
  return IncrementedValue(s, stimulation, v, segment->DeltaVIncrement, segment->DeltaVFactor);
}

}  // namespace

// With base 10, increment 5 and d = 3 steps, a factor of 1 gives 10 + 5 * 3 = 25. A factor of 2
// gives 10 + 5 * 4 = 30 with LogIncrement and 5 * 3 + 10 * 8 = 95 without it. Zero steps, or a
// factor of 0 or less, leave the base unchanged.
double IncrementedValue(int32_t s, const StimV8Stimulation* stimulation, double b, double c, double x) {
  if (stimulation == nullptr) return b;
  // Version-8 records have no toggle order (10): it counts up like mode 0.
  const int32_t d = StimDecode::IncrementSteps(stimulation->IncrementMode, s, stimulation->NumberSweeps);
  if (d == 0) return b;
  if (x != 1.0) {
    if (x <= 0.0) return b;
    if (stimulation->LogIncrement) return b + c * Power(x, static_cast<double>(d) - 1.0);
    return c * d + b * Power(x, d);
  }
  return b + c * d;
}

double SegmentDuration(int32_t s, const StimV8Stimulation* stimulation, const StimV8Segment* segment) {
  if (stimulation == nullptr || segment == nullptr) return 0.0;
  if (!ScanRates(stimulation)) {
    return IncrementedValue(s, stimulation, segment->Duration, segment->DeltaTIncrement, segment->DeltaTFactor);
  }
  // Under scan rates DeltaTFactor is the base rate of class 1 segments, so for the other classes
  // it is left out and the increment is purely linear.
  if (segment->SegmentClass != 1) {
    return IncrementedValue(s, stimulation, segment->Duration, segment->DeltaTIncrement, 1.0);
  }
  // The duration follows from the voltage distance to the previous segment: from -80 to 20 at a
  // rate of 50 it is 100 / 50 = 2. A first segment has no start level and gets 0.
  const double rate = IncrementedValue(s, stimulation, segment->DeltaTFactor, segment->DeltaTIncrement, 1.0);
  if (rate == 0.0) return 0.0;
  const StimV8Segment* previous = SegmentAt(stimulation, Tree::GetEntry(segment) - 1);
  if (previous == nullptr) return 0.0;
  const double start =
      IncrementedValue(s, stimulation, previous->Voltage, previous->DeltaVIncrement, previous->DeltaVFactor);
  const double end = IncrementedValue(s, stimulation, segment->Voltage, segment->DeltaVIncrement,
                                      segment->DeltaVFactor);
  return std::fabs(end - start) / rate;
}

double SegmentVoltage(const ViveroV8::ViveroV8Series* series, int32_t s, const StimV8Stimulation* stimulation,
                      const StimV8Segment* segment) {
  if (stimulation == nullptr || segment == nullptr) return 0.0;
  return Voltage(series, s, stimulation, segment, false, 0.0);
}

void GetSegmentIndex(int32_t s, const StimV8Stimulation* stimulation, int32_t k, int32_t& first, int32_t& count) {
  first = count = 0;
  if (stimulation == nullptr) return;
  const double si = stimulation->SampleInterval;
  // Written as a negated comparison so that a NaN interval is rejected too.
  if (!(si > 0.0)) return;  // no samples without a positive sample interval
  double sum = 0.0, last = 0.0;
  for (int32_t i = 1; i <= k; ++i) {
    const StimV8Segment* segment = SegmentAt(stimulation, i);
    if (segment == nullptr) return;
    last = segment->SegmentClass == 2 ? 0.0 : SegmentDuration(s, stimulation, segment);
    sum += last;
  }
  count = Nearest(last / si);
  // The end of the segment is rounded and the start is counted back from it. Two segments of 1.4
  // intervals each give the second one count 1 and first = 3 - 1 = 2, so rounding errors do not
  // add up along the sweep.
  first = Clamp32(static_cast<int64_t>(Nearest(sum / si)) - count);
}

int32_t DataDelay(int32_t s, const StimV8Stimulation* stimulation) {
  if (stimulation == nullptr || Triggers(stimulation) <= 0) return 0;
  const StimV8::StimV8Trigger& t = stimulation->Triggers[0];
  int32_t first = 0, count = 0;
  GetSegmentIndex(s, stimulation, t.Segment, first, count);
  if (!(stimulation->SampleInterval > 0.0)) return 0;
  // The trigger time counts from the start of its segment: first = 100 and a time of 20 intervals
  // give a delay of 120.
  return Clamp32(static_cast<int64_t>(first) + Nearest(t.Time / stimulation->SampleInterval));
}

void SegmentPoints(int32_t s, const StimV8Stimulation* stimulation, int32_t k, int32_t& first, int32_t& count) {
  first = count = 0;
  if (stimulation == nullptr) return;
  const bool triggers = Triggers(stimulation) > 0;
  // Segments before the trigger segment lie ahead of the recording and report no samples.
  if (triggers && k < stimulation->Triggers[0].Segment) return;
  GetSegmentIndex(s, stimulation, k, first, count);
  if (count > 0 && triggers) {
    const int32_t delay = DataDelay(s, stimulation);
    // Positions become relative to the recording start. A segment with first = 100 and count = 50
    // under a delay of 120 loses 20 samples and becomes first = 0, count = 30; under a delay of 60
    // it keeps its count and starts at 40.
    if (delay > first) {
      count = Clamp32(std::max<int64_t>(static_cast<int64_t>(count) - (static_cast<int64_t>(delay) - first), 0));
      first = 0;
    } else {
      first = Clamp32(static_cast<int64_t>(first) - delay);
    }
  }
}

double SeriesHolding(const ViveroV8::ViveroV8Series* series) {
  if (series == nullptr) return 0.0;
  switch (series->RecordingMode) {
    case 5:
      return series->SeriesHold2;
    case 1:
      return series->SeriesHold2 - series->VHold;
    case 0:
      return -series->VHold;
    default:
      return series->VHold;
  }
}

double SweepHolding(const ViveroV8::ViveroV8Series* series, int32_t s, const StimV8Stimulation* stimulation) {
  double x = SeriesHolding(series);
  if (stimulation == nullptr) return x;
  if (stimulation->SweepHoldMode == 0) return x + stimulation->HoldingIncrement * (static_cast<double>(s) - 1.0);
  // Each sweep starts from the level its predecessor's last segment ended on. With HoldingMode 1,
  // a series holding of -80 and a last segment of +10 without increments, sweep 3 starts at -80 +
  // 10 + 10 = -60. A last segment that uses the holding level changes nothing, so the walk is
  // skipped.
  if (stimulation->SweepHoldMode == 3 && s > 1) {
    const StimV8Segment* last = SegmentAt(stimulation, Tree::Entries(stimulation));
    if (last != nullptr && !last->UseHolding) {
      // A sweep number from a file may lie far beyond what a sequence holds.
      const int32_t through = std::min(s, StimDecode::MostSweeps + 1) - 1;
      for (int32_t i = 1; i <= through; ++i) x = Voltage(series, i, stimulation, last, true, x);
    }
  }
  return x;
}

int32_t GetAdcChannels(const StimV8Stimulation* stimulation) {
  if (stimulation == nullptr) return 1;
  int32_t inputs[3] = {};
  int32_t distinct = 0;
  for (int32_t c = 0; c < Triggers(stimulation); ++c) {
    const int32_t t = stimulation->Triggers[c].TriggerByte1;
    int32_t input = -1;
    // Values 5 to 12 share input 4, while 4 itself and values above 12 count as no input. Triggers
    // of 2, 7 and 9 thus give two distinct inputs and a result of 3.
    if (t >= 5 && t <= 12) input = 4;
    else if (t <= 3) input = t;
    if (input < 0) continue;
    bool seen = false;
    for (int32_t i = 0; i < distinct; ++i) seen = seen || inputs[i] == input;
    if (!seen) inputs[distinct++] = input;
  }
  return distinct + 1;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module which leads back here returns at once.
  done = true;
  StimV8::ModuleInit();
  ViveroV8::ModuleInit();
  LongMath::ModuleInit();
  StimDecode::ModuleInit();
  Tree::ModuleInit();
}

}  // namespace StimDecodeV8
