// StimDecode: see StimDecode.h.
#include "records/StimDecode.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "base/EncodeNext.h"
#include "base/LongMath.h"
#include "hooks/ExperimentCalls.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "hooks/ChirpCalls.h"
#include "hooks/LockInCalls.h"

namespace StimDecode {

namespace {

using Stim::SegmentClass;

// Computes from the stimulus records what each sweep plays and stores: levels, durations, voltage
// and scan-rate ranges, and sample counts per segment, channel, sweep and series. IncrementedValue
// gives the change from sweep to sweep, ChannelHolding the level carried over between sweeps, and
// SegmentDuration the times, which are summed over the segments of the channel's time source.
// Sweeps, channels and segments count from 1. Queries over several sweeps open a QueryScope so
// that they share holding walks. Evaluating a value fed by a pool parameter also writes that
// parameter into the record.
constexpr double kLargest = DBL_MAX;
// One unit in the last place below 2 pi (401921FB54442D17).
constexpr double kTwoPi = 6.283185307179585;

// std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
int32_t Nearest(double y) { return LongMath::ToInt32Sat(std::round(y)); }
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// The remainder of a negative odd number is -1, hence the test against 0 and not against 1.
bool Odd(int32_t s) { return (s % 2) != 0; }
// If either argument is NaN the comparison fails and b is returned, here and in MaxR. In a running
// minimum kept in a, a NaN in b therefore replaces the value so far, and the next number replaces
// the NaN.
double MinR(double a, double b) { return a < b ? a : b; }
double MaxR(double a, double b) { return a >= b ? a : b; }

// The sweeps the queries over all sweeps evaluate: NumberSweeps, read from
// a file, bounded to what a sequence can hold (none when it is negative).
int32_t Sweeps(const StimulationRecord* stimulation) {
  return stimulation == nullptr ? 0 : std::clamp(stimulation->NumberSweeps, 0, MostSweeps);
}

// The cast relies on the tree's level order: the children of a stimulation are channel records, as
// those of a channel are segment records. n counts from 1.
ChannelRecord* ChannelAt(const StimulationRecord* stimulation, int32_t n) {
  return static_cast<ChannelRecord*>(Tree::Get(stimulation, n));
}
StimSegmentRecord* SegmentAt(const ChannelRecord* channel, int32_t n) {
  return static_cast<StimSegmentRecord*>(Tree::Get(channel, n));
}
StimulationRecord* StimulationOf(const ChannelRecord* channel) {
  return static_cast<StimulationRecord*>(Tree::GetParent(channel));
}

// x^n computed as exp(n ln x); the zeroth power is 1 for every x (exp(0 ln 0)
// would be NaN for a factor of 0).
double Power(double x, double n) {
  if (n == 0.0) return 1.0;
  // A factor of 0 with a positive n gives exp(-infinity), which is 0 as wanted. A negative x would
  // give NaN, which is why IncrementedValue takes the sign off the factor before it calls this.
  return std::exp(n * std::log(x));
}

// ---- holding levels within one query ----
//
// With SetLastSegVmemb each sweep starts at the level the sweep before ended
// at, so the holding of sweep s is a walk over the s - 1 sweeps before it.
// A query over all sweeps asks for it sweep after sweep; while such a query
// runs (a QueryScope is open), each walk is remembered and the next one goes
// on from where it ended, so the query costs one walk per channel instead
// of one per sweep. The records do not change during a query (parameter
// substitution writes the same pool values each time); the walks are
// forgotten when the outermost query ends.

struct HoldingWalk {
  // The first four fields together are the key that FindWalk compares; the last two are the result
  // stored under it.
  const StimulationRecord* stimulation;
  const ChannelRecord* channel;
  const StimSegmentRecord* last;  // the segment whose level each sweep ends at
  uint64_t start;                 // the bits of the level before sweep 1
  int32_t sweeps;                 // sweeps walked
  double level;                   // the level after them
};

// A query should never remember more walks than this (a walk per channel and
// holding value); beyond it the oldest is replaced.
constexpr size_t kMostWalks = 64;

// Number of queries open inside one another, for example MaxSweepTemplateLength around
// MaxChannelTemplateLength. It and the two variables below are shared by all queries without a
// lock, so queries must not run on two threads at once.
int32_t queryDepth = 0;
std::vector<HoldingWalk> walks;
size_t nextWalk = 0;

class QueryScope {
 public:
  QueryScope() { ++queryDepth; }
  // Only the outermost scope clears the walks; an inner query leaves them for the one around it.
  // Being a destructor, it also runs on early returns. The records may be edited once the query is
  // over, so a walk kept longer could give an outdated level.
  ~QueryScope() {
    if (--queryDepth == 0) {
      walks.clear();
      nextWalk = 0;
    }
  }
  // A copy would lower the depth a second time and drop the walks while a query still runs.
  QueryScope(const QueryScope&) = delete;
  QueryScope& operator=(const QueryScope&) = delete;
};

HoldingWalk* FindWalk(const StimulationRecord* stimulation, const ChannelRecord* channel,
                      const StimSegmentRecord* last, uint64_t start) {
  // Outside a query nothing is remembered, so ChannelHolding then walks from sweep 1 on each call.
  if (queryDepth == 0) return nullptr;
  for (HoldingWalk& w : walks) {
    if (w.stimulation == stimulation && w.channel == channel && w.last == last && w.start == start) return &w;
  }
  return nullptr;
}

// known is the entry FindWalk returned for the same key, or null for a new one. No other walk may
// be added between the two calls, because push_back can move the entries. ChannelHolding keeps to
// this: its walk uses the relative form of GetSegmentVoltage, which does not call ChannelHolding
// again.
void RememberWalk(HoldingWalk* known, const HoldingWalk& walk) {
  if (queryDepth == 0) return;
  if (known != nullptr) {
    *known = walk;
    return;
  }
  if (walks.size() < kMostWalks) {
    try {
      walks.push_back(walk);
    } catch (const std::bad_alloc&) {
      // Without room the query only walks again.
    }
    return;
  }
  // Once all 64 places are taken they are reused in turn, 0 to 63 and then 0 again, which replaces
  // the entry that was added first.
  walks[nextWalk] = walk;
  nextWalk = (nextWalk + 1) % kMostWalks;
}

// The channel's STIMSWP(...) list admits sweep s.
bool ActiveSweep(int32_t s, const ChannelRecord* channel) {
  // The list holds numbers and ranges parted by blanks or commas: STIMSWP(1,3-5) admits sweeps 1,
  // 3, 4 and 5. A channel without a list plays in every sweep. The scan stops at the first match
  // or at the first faulty entry, so STIMSWP(2,x) admits sweep 2 and no other.
  const Strings::CStr text(channel->BuildInstruction);
  const int32_t at = Strings::SearchCap(text, "STIMSWP(", 0);
  if (at < 0) return true;
  const int32_t length = Strings::Length(text);
  const char* p = channel->BuildInstruction;
  int32_t i = at + 8;
  // A list that is never closed admits no sweep, not even those it names before its end.
  if (Strings::Search(text, ")", i) < 0) return false;
  auto readNumber = [&](int32_t& value) {
    if (i >= length || p[i] < '0' || p[i] > '9') return false;
    int64_t v = 0;
    while (i < length && p[i] >= '0' && p[i] <= '9') {
      if (v < 1000000000) v = v * 10 + (p[i] - '0');
      ++i;
    }
    value = static_cast<int32_t>(v);
    return true;
  };
  // A number must be followed by one of these characters, so "3x" does not admit sweep 3. A range
  // allows no blanks around its hyphen: "1 -3" is read as the entry 1, followed by a faulty one.
  auto separator = [&]() { return i < length && (p[i] == ' ' || p[i] == ',' || p[i] == ')'); };
  while (i < length) {
    while (i < length && (p[i] == ' ' || p[i] == ',')) ++i;
    if (i >= length || p[i] == ')') return false;
    int32_t low = 0;
    if (!readNumber(low)) return false;
    int32_t high = low;
    if (i < length && p[i] == '-') {
      ++i;
      if (!readNumber(high)) return false;
    }
    if (!separator()) return false;
    // A reversed range such as 5-3 matches nothing, but the entries after it are still tried.
    if (s >= low && s <= high) return true;
  }
  return false;
}

// x is a holding level, and relative tells which one. With false it is the level before sweep 1,
// and ChannelHolding first carries it forward to sweep s. With true it is already the level sweep
// s starts from and is used as it stands; ChannelHolding's own walk needs this form, since the
// other would call back into it.
double GetSegmentVoltage(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel,
                         StimSegmentRecord* segment, double x, bool relative) {
  if (channel == nullptr || segment == nullptr) return 0.0;
  if (!ActiveSweep(s, channel)) {
    // A sweep outside the channel's list plays the level of the first segment instead, with that
    // segment's source and increment evaluated for sweep s.
    segment = SegmentAt(channel, 1);
    if (segment == nullptr) return 0.0;
  }
  double v = VoltageParameter(segment->Voltage, segment->VoltageSource, 0);
  // A segment that follows the holding takes neither increment nor factor.
  if (segment->VoltageSource == 1) return relative ? x : ChannelHolding(s, stimulation, channel, x);
  // With this bit set the amplitude is an offset from the holding. The sum becomes the base of the
  // increment, so a factor scales the holding too: with holding -0.07 and amplitude 0.01 the base
  // is -0.06, and a factor of 2 makes it -0.12 in sweep 2 (mode Increase, no increment).
  if ((channel->StimToDacFlags & 2) != 0) v = relative ? x + v : v + ChannelHolding(s, stimulation, channel, x);
  return IncrementedValue(s, stimulation, v, segment->DeltaVIncrement, segment->DeltaVFactor,
                          segment->VoltageIncMode);
}

// Amplitude of a segment with its increment, without the relative option and
// the STIMSWP restriction (the ramp levels of scan-rate durations).
double PlainLevel(int32_t s, StimulationRecord* stimulation, StimSegmentRecord* segment) {
  const double v = VoltageParameter(segment->Voltage, segment->VoltageSource, 0);
  return IncrementedValue(s, stimulation, v, segment->DeltaVIncrement, segment->DeltaVFactor,
                          segment->VoltageIncMode);
}

// Whether a segment's voltage must be evaluated in every sweep.
bool AllSweeps(const ChannelRecord* channel, const StimSegmentRecord* segment) {
  return channel->SetLastSegVmemb ||
         (segment->VoltageSource != 1 && (segment->DeltaVFactor != 1.0 || segment->DeltaVIncrement != 0.0));
}

double VoltageToAmplitude(const ChannelRecord* channel, double v) {
  // All three conditions must hold for the value to be scaled; 100 then becomes 1e-7.
  if (channel->AmplMode == 2 && channel->DacKind == 1 && (channel->StimToDacFlags & 1) != 0) return v * 1e-9;
  return v;
}

// The sweeps a query over all sweeps evaluates: 1..N with variable duration,
// else sweep 1 only.
int32_t LastSweep(const StimulationRecord* stimulation, bool variable) {
  // At least 1 is returned, even when the stimulation has no sweeps, so the loops that use this
  // bound evaluate sweep 1 in any case.
  const int32_t n = Sweeps(stimulation);
  return variable && n > 1 ? n : 1;
}

}  // namespace

// ---- values ----

int32_t IncrementSteps(int32_t mode, int32_t s, int32_t sweeps) {
  // In 64 bits: sweep numbers and counts come from files and may lie
  // anywhere in their range; the result saturates.
  const int64_t N = sweeps;
  const int64_t S = s;
  // The number of steps sweep s lies from the base. For five sweeps the modes give: 0 (Increase) 0
  // 1 2 3 4; 1 (Decrease) 4 3 2 1 0; 2 (InterleavePlus) 0 2 1 4 3; 3 (InterleaveMinus) 4 2 3 0 1;
  // 4 (Alternate) 0 4 1 3 2. Each mode thus reaches every step once, in a different order; an
  // unknown mode counts as Increase.
  switch (mode) {
    case 1:
      return Clamp32(N - S);
    case 2:
    case 3: {
      int64_t k = 0;
      // From sweep 2 on, neighbours change places: 2 with 3, 4 with 5. The last sweep of an even
      // count has no partner and keeps its place, so four sweeps give the steps 0 2 1 3.
      if (S <= 1) k = 1;
      else if (Odd(s)) k = S - 1;
      else k = S < N ? S + 1 : N;
      return Clamp32(mode == 2 ? k - 1 : N - k);
    }
    case 4:
      return Clamp32(Odd(s) ? S / 2 : N - S / 2);
    default:
      return Clamp32(S - 1);
  }
}

// b is the base, c the increment and x the factor. The mode gives the step number d, and the value
// is b * x^d + c * d, or b + c * x^(d-1) in the logarithmic modes. In sweep 3 of mode Increase (d
// = 2), b = 10 gives 20 with c = 5 and x = 1, and 40 with c = 0 and x = 2; mode LogIncrease with c
// = 5 and x = 2 gives 10 + 5 * 2 = 20.
double IncrementedValue(int32_t s, const StimulationRecord* stimulation, double b, double c, double x,
                        uint8_t mode) {
  if (stimulation == nullptr) return 0.0;
  const int32_t N = stimulation->NumberSweeps;
  bool subtract = false;
  // A negative factor alternates between two values instead of progressing. Without an increment
  // these are b and -b. Otherwise odd sweeps count as sweep 1 and even ones as sweep 2, with the
  // change subtracted: b = 10, c = 5, x = -1 in mode Increase gives 10, 5, 10, 5.
  if (x < 0.0) {
    if (c == 0.0) return Odd(s) ? b : -b;
    subtract = true;
    x = -x;
    s = Odd(s) ? 1 : 2;
  }
  int32_t m = mode;
  bool logarithmic = false;
  // Modes 5 to 9 are the logarithmic forms of 0 to 4, and 11 that of 10. Reduced to the plain mode
  // they share the step order, and only the formula below differs.
  if ((m >= 5 && m <= 9) || m == 11) {
    logarithmic = true;
    m = m == 11 ? 10 : m - 5;
  }
  int32_t d = 0;
  if (m == 10) {  // toggle: every other sweep below the base
    // Sweeps step out on both sides of the base in turn: with b = 0, c = 1 and x = 1, sweeps 1 to
    // 5 give 0, 1, -1, 2, -2.
    d = s / 2;
    if (Odd(s)) subtract = true;
  } else {
    d = IncrementSteps(m, s, N);
  }
  double f = 0.0;
  // At step 0 the base stays untouched. The logarithmic formula would add c * x^-1 there.
  if (d != 0) {
    // A factor of 1 gives equal steps in the logarithmic modes as well, where the power formula
    // would add the same c at every step. It also avoids the rounding of exp and log in the common
    // linear case.
    if (x == 1.0) f = c * d;
    else if (logarithmic) f = c * Power(x, static_cast<double>(d) - 1.0);
    else f = c * d + b * (Power(x, d) - 1.0);
  }
  return subtract ? b - f : b + f;
}

// Sources 2 to 11 select columns 0 to 9 of the pool's parameter table. The parameter is written
// through value, so the caller's record field changes too, and keeps the last parameter should the
// pool go away. For other sources, or without a pool, the field is returned as it is; a row
// outside the table means row 0.
double VoltageParameter(double& value, int32_t source, int32_t row) {
  if (source >= 2 && source <= 11 && ExperimentCalls::PgfPoolRoot() != nullptr) {
    if (row < 0 || row >= Stim::ParamRows) row = 0;
    value = ExperimentCalls::PgfPoolRoot()->ParamValues[row][source - 2];
  }
  return value;
}

double DurationParameter(double& value, int32_t source) {
  if (source >= 2 && source <= 11 && ExperimentCalls::PgfPoolRoot() != nullptr) {
    value = ExperimentCalls::PgfPoolRoot()->ParamValues[0][source - 2];
    // A negative parameter is no duration; 0 is both returned and stored in the record.
    if (value < 0.0) value = 0.0;
  }
  return value;
}

bool SegmentStored(const StimSegmentRecord* segment) {
  // Only the plain Stored kind counts. Segments of the kinds FirstSweep and LastSweep are played
  // in their sweep, but here they rank as not stored.
  return segment != nullptr && segment->StoreKind == Stim::Stored;
}

bool SegmentInTemplate(int32_t s, const StimulationRecord* stimulation, const StimSegmentRecord* segment) {
  if (segment == nullptr) return false;
  // Without a stimulation the sweep number is compared with 0, so no sweep from 1 on is taken as
  // the last. A segment of kind NotStored belongs to the template of every sweep: it is played,
  // though its samples are not kept.
  if (segment->StoreKind == Stim::LastSweep) return s == (stimulation == nullptr ? 0 : stimulation->NumberSweeps);
  if (segment->StoreKind == Stim::FirstSweep) return s == 1;
  return true;
}

double SegmentVoltage(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel,
                      StimSegmentRecord* segment, double x) {
  return GetSegmentVoltage(s, stimulation, channel, segment, x, false);
}

double SegmentTemplateVoltage(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel,
                              StimSegmentRecord* segment, double x, bool withLastLevel) {
  if (channel == nullptr) return 0.0;
  const bool kept = channel->SetLastSegVmemb;
  // With the flag off ChannelHolding returns x itself, so the level comes out without what earlier
  // sweeps left behind. The flag lies in the shared record, so it must be put back before the
  // function returns.
  if (!withLastLevel) channel->SetLastSegVmemb = false;
  const double v = SegmentVoltage(s, stimulation, channel, segment, x);
  channel->SetLastSegVmemb = kept;
  return v;
}

double SegmentBaseSign(int32_t s, const StimulationRecord* stimulation, const StimSegmentRecord* segment) {
  if (segment == nullptr || stimulation == nullptr) return 0.0;
  // Runs the segment's factor and mode on base 0 with increment 1, so that only the direction
  // remains. With factor -1 and mode Increase, sweep 1 gives 0 and so sign 1, and sweep 2 gives
  // -1. Zero counts as positive.
  return IncrementedValue(s, stimulation, 0.0, 1.0, segment->DeltaVFactor, segment->VoltageIncMode) >= 0.0 ? 1.0
                                                                                                        : -1.0;
}

// x is the holding before sweep 1, and the result is the level sweep s starts from. Without
// SetLastSegVmemb, or in sweep 1, that is x. Otherwise the last segment is evaluated for each
// earlier sweep in turn, each level feeding the next: with a relative amplitude of 0.01 and x =
// -0.07, sweep 2 starts at -0.06 and sweep 3 at -0.05.
double ChannelHolding(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, double x) {
  if (channel == nullptr) channel = ChannelAt(stimulation, 1);
  if (channel == nullptr || !channel->SetLastSegVmemb || s <= 1) return x;
  // Each sweep before s ends at the level of the last segment of sweep s's
  // template; a holding segment there leaves the level unchanged.
  StimSegmentRecord* last = nullptr;
  for (int32_t k = Tree::Entries(channel); k >= 1 && last == nullptr; --k) {
    StimSegmentRecord* segment = SegmentAt(channel, k);
    if (SegmentInTemplate(s, stimulation, segment)) last = segment;
  }
  if (last == nullptr || last->VoltageSource == 1) return x;
  // A sweep number from a file may lie far beyond what a sequence holds: the
  // walk ends after the sweeps of the longest sequence and its holding sweep.
  const int32_t through = std::min(s, MostSweeps + 1) - 1;
  // Comparing bits lets a NaN find its own walk again, which a comparison of doubles would not.
  const uint64_t start = std::bit_cast<uint64_t>(x);
  HoldingWalk* known = FindWalk(stimulation, channel, last, start);
  int32_t from = 1;
  // A walk can only be carried on, not taken back: if the known one went past the sweep wanted
  // now, the level is built up again from x and sweep 1, and the shorter walk replaces it. Queries
  // that go through the sweeps in rising order gain most.
  if (known != nullptr && known->sweeps <= through) {
    from = known->sweeps + 1;
    x = known->level;
  }
  for (int32_t i = from; i <= through; ++i) x = GetSegmentVoltage(i, stimulation, channel, last, x, true);
  RememberWalk(known, {stimulation, channel, last, start, through, x});
  return x;
}

// Three rules apply. Without scan rates the stored duration takes increment and factor. With them,
// segments other than ramps take the increment alone, and a ramp lasts as long as its voltage
// change needs at its rate. A ramp's time thus depends on its own level, on the one before it and,
// through ChannelHolding, on earlier sweeps.
double SegmentDuration(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel,
                       StimSegmentRecord* segment) {
  if (stimulation == nullptr || segment == nullptr) return 0.0;
  if (!stimulation->UseScanRates) {
    const double d = DurationParameter(segment->Duration, segment->DurationSource);
    return IncrementedValue(s, stimulation, d, segment->DeltaTIncrement, segment->DeltaTFactor,
                            segment->DurationIncMode);
  }
  if (segment->SegmentClass != SegmentClass::Ramp) {
    const double d = DurationParameter(segment->Duration, segment->DurationSource);
    return IncrementedValue(s, stimulation, d, segment->DeltaTIncrement, 1.0, segment->DurationIncMode);
  }
  double r = segment->ScanRate;
  if (segment->DurationSource >= 2 && segment->DurationSource <= 11 && ExperimentCalls::PgfPoolRoot() != nullptr) {
    // For a ramp the pool parameter is a rate, so it goes to ScanRate and leaves Duration alone.
    // It is not cut off at 0 as a duration would be, because a falling ramp has a negative rate.
    r = segment->ScanRate = ExperimentCalls::PgfPoolRoot()->ParamValues[0][segment->DurationSource - 2];
  }
  const double rate = IncrementedValue(s, stimulation, r, segment->DeltaTIncrement, segment->DeltaTFactor,
                                       segment->DurationIncMode);
  // A rate of zero would never reach the end level; duration 0 avoids the division.
  if (rate == 0.0) return 0.0;
  if (channel == nullptr) channel = static_cast<ChannelRecord*>(Tree::GetParent(segment));
  if (channel == nullptr) return 0.0;
  const double holding = ChannelHolding(s, stimulation, channel, channel->Holding);
  const int32_t position = Tree::GetEntry(segment);
  // The ramp runs from the end of the segment before it, or from the holding if it comes first.
  // From -0.07 to 0.03 at a rate of 0.5 it takes 0.1 / 0.5 = 0.2.
  double start = 0.0;
  if (position <= 1) {
    start = holding;
  } else {
    StimSegmentRecord* previous = SegmentAt(channel, position - 1);
    if (previous == nullptr) return 0.0;
    start = previous->VoltageSource == 1 ? holding : PlainLevel(s, stimulation, previous);
  }
  const double end = segment->VoltageSource == 1 ? holding : PlainLevel(s, stimulation, segment);
  // The levels give the direction; the editor keeps a falling ramp's rate
  // negative, and its duration is as long as that of a rising one.
  return std::fabs(end - start) / std::fabs(rate);
}

// The range starts at the holding of sweep 1 and is widened by the level of each segment in each
// sweep where it can differ, then by the swing of square, sine and chirp waves, and last by the
// holding the final sweep starts from. x is the holding before sweep 1.
void GetVoltRange(StimulationRecord* stimulation, ChannelRecord* channel, double x, double& low, double& high) {
  QueryScope scope;
  low = high = ChannelHolding(1, stimulation, channel, x);
  if (channel == nullptr) return;
  const int32_t N = Sweeps(stimulation);
  double p = 0.0, n = 0.0;
  bool sine = false, chirp = false;
  for (int32_t k = 1; k <= Tree::Entries(channel); ++k) {
    StimSegmentRecord* segment = SegmentAt(channel, k);
    // A level that is the same in every sweep needs evaluating only once.
    const int32_t last = AllSweeps(channel, segment) && N > 1 ? N : 1;
    for (int32_t i = 1; i <= last; ++i) {
      const double v = SegmentVoltage(i, stimulation, channel, segment, x);
      low = MinR(low, v);
      high = MaxR(high, v);
      if (segment->SegmentClass == SegmentClass::Chirp) {
        chirp = true;
      } else if (segment->SegmentClass == SegmentClass::Sine) {
        sine = true;
      } else if (segment->SegmentClass == SegmentClass::Square) {
        const double g = LockInCalls::GetSquareCycleDuration(channel, segment->Duration);
        if (g > 0.0) {
          // The number of cycles in the segment. The square wave shifts by SquareStep per cycle,
          // so l below is the shift after all of them: a duration of 1 with cycles of 0.1 and a
          // step of 0.01 gives h = 10 and l = 0.1. It widens the positive side when l is positive
          // and the negative side otherwise.
          const double h = Nearest(segment->Duration / g);
          // A negative factor turns the wave over in every other sweep; sweeps 1 and 2 together
          // show both signs.
          const int32_t repeats = segment->DeltaVFactor < 0.0 && N > 1 ? 2 : 1;
          for (int32_t j = 1; j <= repeats; ++j) {
            const double l = h * channel->SquareStep * SegmentBaseSign(j, stimulation, segment);
            double q = 0.0;
            if (l >= 0.0) {
              p = MaxR(p, LockInCalls::GetSquarePosAmplitude(channel) + l);
              q = LockInCalls::GetSquareNegAmplitude(channel);
            } else {
              p = MaxR(p, LockInCalls::GetSquarePosAmplitude(channel));
              q = LockInCalls::GetSquareNegAmplitude(channel) + l;
            }
            n = MinR(n, q);
            low = MinR(low, v - std::fabs(n));
            high = MaxR(high, v + std::fabs(p));
          }
        }
      }
    }
  }
  if (sine || chirp) {
    if (sine) {
      p = LockInCalls::GetSineAmplitude(channel);
      n = -p;
    }
    if (chirp) {
      const double a = std::fabs(ChirpCalls::GetAmplitude(channel));
      p = MaxR(p, a);
      n = MinR(n, -a);
    }
    // The swing is added to the whole range and not to the level of the segment that carries the
    // wave, so the result is a bound that may be wider than what is played. Levels from 0 to 0.1
    // with a sine amplitude of 0.02 on the segment at 0 give -0.02 to 0.12.
    high = MaxR(high, high + p);
    low = MinR(low, low + n);
  }
  const double last = ChannelHolding(N, stimulation, channel, x);
  low = MinR(low, last);
  high = MaxR(high, last);
}

void GetScanrateRange(StimulationRecord* stimulation, ChannelRecord* channel, double x, double& low,
                      double& high) {
  QueryScope scope;
  // The limits start crossed over, so that the first slope found sets both of them.
  low = kLargest;
  high = -kLargest;
  bool ramps = false;
  if (channel != nullptr) {
    const int32_t N = Sweeps(stimulation);
    for (int32_t k = 1; k <= Tree::Entries(channel); ++k) {
      StimSegmentRecord* segment = SegmentAt(channel, k);
      if (segment->SegmentClass != SegmentClass::Ramp) continue;
      ramps = true;
      const int32_t last = AllSweeps(channel, segment) && N > 1 ? N : 1;
      for (int32_t i = 1; i <= last; ++i) {
        const double d = SegmentDuration(i, stimulation, channel, segment);
        const double e = SegmentVoltage(i, stimulation, channel, segment, x);
        double b = 0.0;
        // A ramp's slope is taken from the level where it begins: the holding for the first
        // segment, else the level of the segment before. From 0 to 0.1 in 0.2 the slope is 0.5.
        // Ramps of no duration are passed over, as they have no slope.
        if (k == 1) {
          b = ChannelHolding(i, stimulation, channel, x);
        } else {
          StimSegmentRecord* previous = SegmentAt(channel, k - 1);
          if (previous == nullptr) continue;
          b = SegmentVoltage(i, stimulation, channel, previous, x);
        }
        if (d > 0.0) {
          const double slope = (e - b) / d;
          low = MinR(low, slope);
          high = MaxR(high, slope);
        }
      }
    }
  }
  if (!ramps) low = high = 0.0;
}

// Leak pulses are the stimulus scaled down: the highest and lowest levels are taken as distances
// from Holding, multiplied by LeakSize and placed on the leak holding. With Holding -0.07, levels
// from -0.07 to 0.03, size 0.25 and an absolute leak holding of -0.08, the range is -0.08 to
// -0.055.
void GetLeakRange(StimulationRecord* stimulation, ChannelRecord* channel, double& low, double& high) {
  QueryScope scope;
  low = high = 0.0;
  if (channel == nullptr) return;
  double lo = kLargest, hi = -kLargest;
  const int32_t N = Sweeps(stimulation);
  for (int32_t k = 1; k <= Tree::Entries(channel); ++k) {
    StimSegmentRecord* segment = SegmentAt(channel, k);
    if (segment->VoltageSource == 1) continue;
    const bool all = segment->DeltaVFactor != 1.0 || segment->DeltaVIncrement != 0.0;
    const int32_t last = all && N > 1 ? N : 1;
    for (int32_t i = 1; i <= last; ++i) {
      const double v = SegmentVoltage(i, stimulation, channel, segment, channel->Holding);
      lo = MinR(lo, v);
      hi = MaxR(hi, v);
    }
  }
  // In mode 1 LeakHolding is an offset from the channel's holding, otherwise a level of its own.
  const double c = channel->LeakHoldMode == 1 ? channel->Holding + channel->LeakHolding : channel->LeakHolding;
  double up = (hi - channel->Holding) * channel->LeakSize;
  double down = (lo - channel->Holding) * channel->LeakSize;
  // Alternating pulses are turned over every other time, which takes at least two of them. Each
  // side then reaches as far as the larger one: 0.025 and 0 become 0.025 and -0.025.
  if (channel->LeakAlternate && stimulation != nullptr && stimulation->NumberLeaks > 1) {
    up = MaxR(up, -down);
    down = MinR(down, -up);
  }
  high = up + c;
  low = down + c;
}

// ---- sources ----

ChannelRecord* GetTraceADSource(const TraceRecord* trace, StimulationRecord* stimulation) {
  if (trace == nullptr) return nullptr;
  return ChannelAt(stimulation, trace->SourceChannel);
}

ChannelRecord* GetTraceDASource(const TraceRecord* trace, StimulationRecord* stimulation) {
  if (trace == nullptr) return nullptr;
  ChannelRecord* c = ChannelAt(stimulation, trace->DAChannel);
  // For lock-in and chirp traces the channel named in the trace is not yet the output; its
  // LinkedChannel leads there, one step further. GetChannelDASource takes the same extra step when
  // it starts from a channel.
  if (c != nullptr && (LockInCalls::IsLockInTrace(trace) || ChirpCalls::IsChirpTrace(trace))) {
    return ChannelAt(stimulation, c->LinkedChannel);
  }
  return c;
}

ChannelRecord* GetChannelDASource(const ChannelRecord* channel, StimulationRecord* stimulation) {
  if (channel == nullptr) return nullptr;
  ChannelRecord* c = ChannelAt(stimulation, channel->LinkedChannel);
  if (c != nullptr && (LockInCalls::IsLockInChannel(channel) || ChirpCalls::IsChirpChannel(channel))) {
    return ChannelAt(stimulation, c->LinkedChannel);
  }
  return c;
}

ChannelRecord* GetChannelTimeSource(ChannelRecord* channel) {
  // Without OwnSegTime a channel is timed by the first channel, and the first by itself. The
  // timing code takes segment count, durations and storage kinds from the result, while amplitudes
  // still come from the channel's own segments.
  if (channel == nullptr || channel->OwnSegTime || Tree::GetEntry(channel) == 1) return channel;
  ChannelRecord* first = ChannelAt(StimulationOf(channel), 1);
  return first != nullptr ? first : channel;
}

// ---- timing helpers ----

namespace {

// start becomes the summed duration of the segments ahead of segment k, and dur the duration of k,
// or 0 if k is not stored. before and after share out the unstored time ahead of k by whether it
// lies before or after time x: an unstored first segment of 0.1 with x = 0.04 gives 0.04 and 0.06.
void GetSegmentTimes(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, int32_t k, double x,
                     double& start, double& dur, double& before, double& after) {
  start = dur = before = after = 0.0;
  ChannelRecord* source = GetChannelTimeSource(channel);
  for (int32_t i = 1; i <= k; ++i) {
    StimSegmentRecord* segment = SegmentAt(source, i);
    if (segment == nullptr) {
      start = dur = 0.0;
      return;
    }
    dur = SegmentDuration(s, stimulation, source, segment);
    if (i < k) {
      if (!SegmentStored(segment)) {
        if (x <= start) {
          after += dur;
        } else if (x < start + dur) {
          // Plain assignment is enough: the segments passed so far all began before x, so nothing
          // has been added to after yet.
          after = start + dur - x;
          before += dur - after;
        } else {
          before += dur;
        }
      }
      start += dur;
    } else if (!SegmentStored(segment)) {
      dur = 0.0;
    }
  }
}

// Walks the time source's segments up to k, the walk stopping at the stored
// segment whose end reaches `limit` points; position := where it stopped
// (0 when it ran past k).
void GetSegmentPoints(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, double interval,
                      int32_t k, int32_t limit, double& firstPoint, double& points, int32_t& position) {
  firstPoint = points = 0.0;
  position = 0;
  // Segments ahead of the one where the data start have no points.
  if (stimulation == nullptr || k < stimulation->DataStartSegment) return;
  double skipped = 0.0;
  const double d = DataDelay(s, stimulation, skipped);
  ChannelRecord* source = GetChannelTimeSource(channel);
  double e = 0.0, r = 0.0, part = 0.0;
  for (int32_t i = 1;; ++i) {
    if (i > k) break;
    StimSegmentRecord* segment = SegmentAt(source, i);
    if (segment == nullptr) {
      firstPoint = points = 0.0;
      return;
    }
    // e is the segment's end on the full time axis and d the start of recording, so only the part
    // behind d counts. With segments of 0.1 and 0.2 and d = 0.15, the first gives 0 and the second
    // 0.3 - 0.15 = 0.15.
    part = SegmentDuration(s, stimulation, source, segment);
    e += part;
    if (e < d) part = 0.0;
    else if (e < d + part) part = e - d;
    if (SegmentStored(segment)) {
      // Segment i holds the samples in [r, r + part): sample "limit" lies
      // in the first segment that ends behind it.
      if (Nearest((r + part) / interval) > limit) {
        position = i;
        break;
      }
      // r stops ahead of segment k, so that it ends as the start of k and not as its end. Unstored
      // segments do not move it, because the stored data join up across them.
      if (i < k) r += part;
    } else {
      part = 0.0;
    }
  }
  firstPoint = r / interval;
  points = part / interval;
}

void GetSegmentLength(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, int32_t k,
                      double& first, double& dur) {
  first = dur = 0.0;
  if (stimulation == nullptr || k < stimulation->DataStartSegment) return;
  double skipped = 0.0;
  const double x = DataDelay(s, stimulation, skipped);
  double before = 0.0, after = 0.0;
  GetSegmentTimes(s, stimulation, channel, k, x, first, dur, before, after);
  if (dur > 0.0) {
    // Turns the position on the full time axis into one in the stored data, by taking off the
    // recording delay x and the unstored time between x and the segment.
    first = first - x - after;
    // Recording began inside the segment, or after it: the missing piece is cut from the front. A
    // first of -0.05 with a duration of 0.2 becomes 0 with 0.15; if nothing remains, both are 0.
    if (first < 0.0) {
      dur += first;
      first = 0.0;
    }
    if (dur < 0.0) first = dur = 0.0;
  }
}

double ChannelLength(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, bool withContinuous) {
  ChannelRecord* source = GetChannelTimeSource(channel);
  double sum = 0.0;
  for (int32_t k = 1; k <= Tree::Entries(source); ++k) {
    if (!withContinuous && SegmentAt(source, k)->SegmentClass == SegmentClass::Continuous) continue;
    double first = 0.0, dur = 0.0;
    GetSegmentLength(s, stimulation, channel, k, first, dur);
    sum += dur;
  }
  return sum;
}

double ChannelTemplateLength(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, bool templateOnly,
                             bool withContinuous) {
  ChannelRecord* source = GetChannelTimeSource(channel);
  double sum = 0.0;
  for (int32_t k = 1; k <= Tree::Entries(source); ++k) {
    StimSegmentRecord* segment = SegmentAt(source, k);
    if (!withContinuous && segment->SegmentClass == SegmentClass::Continuous) continue;
    // With templateOnly the segments played in sweep s count, unstored ones included. Without it
    // each segment whose kind is not NotStored counts, also those meant for the first or last
    // sweep only, whichever sweep s is. Durations are taken whole; the recording delay plays no
    // part here.
    const bool counted = templateOnly ? SegmentInTemplate(s, stimulation, segment) : segment->StoreKind != 0;
    if (counted) sum += SegmentDuration(s, stimulation, source, segment);
  }
  return sum;
}

int32_t SweepPoints(int32_t s, StimulationRecord* stimulation) {
  int32_t most = 0;
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    ChannelRecord* channel = ChannelAt(stimulation, c);
    ChannelRecord* linked = ChannelAt(stimulation, channel->LinkedChannel);
    // The timing comes from the linked channel, the compression from the channel itself. The loop
    // ends at the first channel whose link leads nowhere, and channels behind it are not counted.
    if (linked == nullptr) break;
    const int32_t n = ChannelPoints(s, stimulation, linked, channel);
    if (n > most) most = n;
  }
  return most;
}

int32_t CondPoints(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel) {
  ChannelRecord* source = GetChannelTimeSource(channel);
  double sum = 0.0;
  for (int32_t k = 1; k <= Tree::Entries(source); ++k) {
    StimSegmentRecord* segment = SegmentAt(source, k);
    // Segments of the kinds FirstSweep and LastSweep are included here, since SegmentStored is
    // true for the plain Stored kind alone.
    if (!SegmentStored(segment)) sum += SegmentDuration(s, stimulation, source, segment);
  }
  return Nearest(sum / stimulation->SampleInterval);
}

}  // namespace

// ---- recorded data ----

bool IndexToAmplitude(const TraceRecord* trace, StimulationRecord* stimulation, int32_t s, int32_t index,
                      double& value, Strings::Str unit) {
  // Set ahead of the tests, so that every return with false leaves NaN in value. The unit,
  // however, may already be filled in by then.
  value = LongMath::NaN;
  Strings::Clear(unit);
  ChannelRecord* ch = GetTraceDASource(trace, stimulation);
  if (ch == nullptr || ch->DacKind == 0) return false;
  Strings::Assign(unit, ch->DacUnit);
  const double xi = trace->XInterval;
  double p = 0.0, n = 0.0;
  int32_t position = 0;
  // Passing the index as the limit makes the walk stop at the segment that holds this sample; p
  // and n are then that segment's start and length in points.
  GetSegmentPoints(s, stimulation, ch, xi, Tree::Entries(GetChannelTimeSource(ch)), index, p, n, position);
  // Timing comes from the time source; the amplitude from the channel's own
  // segment at that position.
  StimSegmentRecord* segment = SegmentAt(ch, position);
  if (segment == nullptr) return false;
  double v = SegmentVoltage(s, stimulation, ch, segment, ch->Holding);
  const uint8_t cls = segment->SegmentClass;
  if (cls == SegmentClass::Ramp || cls == SegmentClass::Sine || cls == SegmentClass::Square) {
    const double D = SegmentDuration(s, stimulation, ch, segment);
    // The time is measured back from the segment's end, which stays right when recording began
    // inside the segment. With D = 0.2, an interval of 0.01 and recording from 0.05 on, p = 0 and
    // n = 15, so sample 0 lies at t = 0.2 - 0.15 = 0.05.
    const double t = D - xi * (p + n - index);
    if (cls == SegmentClass::Square) {
      // The cycle length in whole points. If it rounds to 0 there is no wave to follow, and the
      // segment's plain level stands.
      const int32_t k = Nearest(LockInCalls::GetSquareCycleDuration(ch, D) / xi);
      if (k > 0) {
        // Cycles completed before this sample; each of them shifts the wave by one SquareStep.
        const int32_t cycle = LongMath::ToInt32Sat(std::trunc(t / xi)) / k;
        const int32_t phase = Nearest(t / xi) % k;
        const double sign = SegmentBaseSign(s, stimulation, segment);
        const double step = cycle * sign * ch->SquareStep;
        // The positive half comes first and lasts the duration factor's share of the cycle: with k
        // = 100 and a factor of 0.5, points 0 to 49 are positive. From a SquareDurFactor of 1 on,
        // the whole cycle is positive.
        const bool positive = ch->SquareDurFactor >= 1.0 || phase < Nearest(k * LockInCalls::GetDurationFactor(ch));
        v += step + sign * (positive ? LockInCalls::GetSquarePosAmplitude(ch) : LockInCalls::GetSquareNegAmplitude(ch));
      }
    } else if (cls == SegmentClass::Sine) {
      const int32_t k = Nearest(LockInCalls::GetSineCycleDuration(ch, D) / xi);
      if (k > 0) {
        const int32_t phase = Nearest(t / xi) % k;
        // The phase is a point number within the cycle: with k = 100, point 25 is a quarter turn
        // and adds the full amplitude.
        v += LockInCalls::GetSineAmplitude(ch) * std::sin(phase * kTwoPi / k);
      }
    } else {
      StimSegmentRecord* previous = SegmentAt(ch, position - 1);
      const double start = previous != nullptr ? SegmentVoltage(s, stimulation, ch, previous, ch->Holding) : 0.0;
      // Straight line from the level before to the segment's own: from 0 to 0.1, a quarter of the
      // way gives 0.025. A segment without duration keeps its end level.
      if (D > 0.0) v = start + (t / D) * (v - start);
    }
  }
  value = VoltageToAmplitude(ch, v);
  return true;
}

double SegmentAmplitude(const SweepRecord* sweep, const TraceRecord* trace, StimulationRecord* stimulation,
                        StimSegmentRecord* segment) {
  ChannelRecord* ch = GetTraceDASource(trace, stimulation);
  if (ch == nullptr || sweep == nullptr) return 0.0;
  double holding = ch->Holding;
  // The holding recorded with the sweep takes precedence over the one in the stimulus record, but
  // exists only for this kind of output and channels 0 to 15; the range test also protects the
  // array index.
  if (ch->DacKind == 1 && ch->DacChannel >= 0 && ch->DacChannel <= 15) holding = sweep->Holdings[ch->DacChannel];
  return VoltageToAmplitude(ch, SegmentVoltage(sweep->SweepCount, stimulation, ch, segment, holding));
}

double OldTraceHolding(const TraceRecord* trace, int32_t s, StimulationRecord* stimulation) {
  ChannelRecord* ch = GetTraceDASource(trace, stimulation);
  if (ch == nullptr) return 0.0;
  return VoltageToAmplitude(ch, ChannelHolding(s, stimulation, ch, ch->Holding));
}

// This and the next function undo each other when given the same factor: with factor 5, an
// interval of 2e-5 gives 10000, and 10000 gives 2e-5 again. Neither argument may be 0.
double SampleIntervalToBandwidth(double interval, double factor) { return 1.0 / (interval * factor); }
double BandwidthToSampleInterval(double bandwidth, double factor) { return 1.0 / (bandwidth * factor); }

// ---- timing, lengths and points ----

bool VariableChannelDuration(const StimulationRecord* stimulation, ChannelRecord* channel) {
  ChannelRecord* source = GetChannelTimeSource(channel);
  for (int32_t k = 1; k <= Tree::Entries(source); ++k) {
    const StimSegmentRecord* segment = SegmentAt(source, k);
    if (segment->DeltaTFactor != 1.0 || segment->DeltaTIncrement != 0.0) return true;
    // With scan rates a ramp's duration follows from its levels, so a voltage that changes between
    // sweeps changes the timing as well, even with no increment on the time side.
    if (stimulation != nullptr && stimulation->UseScanRates && segment->SegmentClass == SegmentClass::Ramp &&
        (segment->DeltaVFactor != 1.0 || segment->DeltaVIncrement != 0.0)) {
      return true;
    }
  }
  return false;
}

bool VariableSweepDuration(const StimulationRecord* stimulation) {
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    if (VariableChannelDuration(stimulation, ChannelAt(stimulation, c))) return true;
  }
  return false;
}

// Time from the start of the sweep to the first recorded sample. It is measured on the first
// channel for all channels, which is why one channel's timing can move the data of the others.
double DataDelay(int32_t s, StimulationRecord* stimulation, double& skipped) {
  skipped = 0.0;
  if (stimulation == nullptr || stimulation->DataStartSegment <= 0) return 0.0;
  ChannelRecord* first = ChannelAt(stimulation, 1);
  if (first == nullptr) return 0.0;
  double start = 0.0, dur = 0.0, before = 0.0, after = 0.0;
  // With x = 0 all unstored time ahead of the data segment ends up in after, and so in skipped.
  GetSegmentTimes(s, stimulation, first, stimulation->DataStartSegment, 0.0, start, dur, before, after);
  double result = start + stimulation->DataStartTime;
  skipped = after;
  // A delay of less than one sample, or a negative one, counts as none.
  if (result < stimulation->SampleInterval) result = 0.0;
  return result;
}

int32_t DelaySamples(int32_t s, StimulationRecord* stimulation) {
  if (stimulation == nullptr) return 0;
  double skipped = 0.0;
  return Nearest(DataDelay(s, stimulation, skipped) / stimulation->SampleInterval);
}

int32_t MaxDelaySamples(StimulationRecord* stimulation) {
  QueryScope scope;
  int32_t most = 0;
  for (int32_t s = 1; s <= Sweeps(stimulation); ++s) {
    const int32_t n = DelaySamples(s, stimulation);
    if (n > most) most = n;
  }
  return most;
}

void SegmentSamples(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, int32_t k, int32_t& first,
                    int32_t& count) {
  first = count = 0;
  if (stimulation == nullptr || channel == nullptr) return;
  double skipped = 0.0;
  const double d = DataDelay(s, stimulation, skipped);
  ChannelRecord* source = GetChannelTimeSource(channel);
  double sum = 0.0, dur = 0.0;
  for (int32_t i = 1; i <= k; ++i) {
    StimSegmentRecord* segment = SegmentAt(source, i);
    if (segment == nullptr) return;
    // Unlike GetSegmentPoints, this counts every segment played in sweep s, stored or not, so the
    // result is a place in the sweep's running samples and not in the stored data.
    if (SegmentInTemplate(s, stimulation, segment)) {
      dur = SegmentDuration(s, stimulation, source, segment);
      if (i < k) sum += dur;
    } else {
      dur = 0.0;
    }
  }
  const double si = stimulation->SampleInterval;
  // Written as a negation so that a NaN interval is turned away too.
  if (!(si > 0.0)) return;  // no samples without a positive sample interval
  first = Nearest((sum - d) / si);
  count = Nearest(dur / si);
  // The segment began before recording did: first = -30 with 100 samples becomes 0 with 70, and a
  // segment that ended before it is left with none. The sum is formed in 64 bits, since both
  // numbers may lie at the limits of their range.
  if (first < 0) {
    count = Clamp32(std::max<int64_t>(static_cast<int64_t>(count) + first, 0));
    first = 0;
  }
}

int32_t SegmentPoints(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, double interval,
                      int32_t k, int32_t& first, int32_t& count) {
  double firstPoint = 0.0, points = 0.0;
  int32_t position = 0;
  // No point number can exceed INT32_MAX, so the walk does not stop early and goes on to segment
  // k.
  GetSegmentPoints(s, stimulation, channel, interval, k, INT32_MAX, firstPoint, points, position);
  first = Nearest(firstPoint);
  count = Nearest(points);
  return count;
}

int32_t SegmentLength(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel, double interval,
                      int32_t k, int32_t& first, double& duration) {
  double start = 0.0;
  GetSegmentLength(s, stimulation, channel, k, start, duration);
  first = Nearest(start / interval);
  return first;
}

int32_t ChannelPoints(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel,
                      ChannelRecord* recordingChannel) {
  if (stimulation == nullptr || channel == nullptr) return 0;
  // Compression widens the interval between stored points: 1 s at 0.1 ms is 10000 points, and with
  // a factor of 10 it is 1000. Factors below 2 leave the interval alone.
  const int32_t factor = recordingChannel != nullptr && recordingChannel->CompressionFactor > 1
                             ? recordingChannel->CompressionFactor
                             : 1;
  const double interval = stimulation->SampleInterval * factor;
  double firstPoint = 0.0, points = 0.0;
  int32_t position = 0;
  GetSegmentPoints(s, stimulation, channel, interval, Tree::Entries(GetChannelTimeSource(channel)), INT32_MAX,
                   firstPoint, points, position);
  // The walk ran to the last segment, so its start plus its length is the whole stored length.
  // Start and length are added before rounding, which keeps the error to a single rounding.
  return Nearest(firstPoint + points);
}

int32_t MaxChannelPoints(StimulationRecord* stimulation, ChannelRecord* channel, ChannelRecord* recordingChannel) {
  QueryScope scope;
  if (stimulation == nullptr) return 0;
  int32_t most = 0;
  // Another channel's timing moves the recording start (the data delay):
  // the points vary when any channel of the stimulation varies.
  for (int32_t s = 1; s <= LastSweep(stimulation, VariableSweepDuration(stimulation)); ++s) {
    const int32_t n = ChannelPoints(s, stimulation, channel, recordingChannel);
    if (n > most) most = n;
  }
  return most;
}

int32_t MaxSweepPoints(StimulationRecord* stimulation) {
  QueryScope scope;
  if (stimulation == nullptr) return 0;
  int32_t most = 0;
  for (int32_t s = 1; s <= LastSweep(stimulation, VariableSweepDuration(stimulation)); ++s) {
    const int32_t n = SweepPoints(s, stimulation);
    if (n > most) most = n;
  }
  return most;
}

double SweepLength(int32_t s, StimulationRecord* stimulation) {
  double most = 0.0;
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    // Continuous segments are included here, whereas ChannelWidth and PageWidth leave them out;
    // MaxSweepLength can therefore exceed PageWidth.
    most = MaxR(most, ChannelLength(s, stimulation, ChannelAt(stimulation, c), true));
  }
  return most;
}

double MaxSweepLength(StimulationRecord* stimulation) {
  QueryScope scope;
  double most = 0.0;
  for (int32_t s = 1; s <= LastSweep(stimulation, VariableSweepDuration(stimulation)); ++s) {
    most = MaxR(most, SweepLength(s, stimulation));
  }
  return most;
}

double ChannelWidth(int32_t s, StimulationRecord* stimulation, ChannelRecord* channel) {
  if (stimulation == nullptr || channel == nullptr) return 0.0;
  return ChannelLength(s, stimulation, channel, false);
}

double PageWidth(StimulationRecord* stimulation) {
  QueryScope scope;
  double most = 0.0;
  // The recording start follows the first channel: a channel's recorded
  // length varies when any channel varies.
  const int32_t last = LastSweep(stimulation, VariableSweepDuration(stimulation));
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    ChannelRecord* channel = ChannelAt(stimulation, c);
    for (int32_t s = 1; s <= last; ++s) most = MaxR(most, ChannelLength(s, stimulation, channel, false));
  }
  return most;
}

double DefPageWidth(StimulationRecord* stimulation) {
  if (stimulation == nullptr) return 1.0;
  int32_t a = 1;
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    const int32_t f = ChannelAt(stimulation, c)->CompressionFactor;
    if (f > a) a = f;
  }
  // The widest spacing between stored points, in milliseconds. The result is the smallest power of
  // ten, from 1 up, that is not below it: 2 ms with a compression of 10 needs 20 and gives 100.
  // Beyond 10000 the width stays at 10000.
  const double needed = a * stimulation->SampleInterval * 1000.0;
  for (double width : {1.0, 10.0, 100.0, 1000.0, 10000.0}) {
    if (width >= needed) return width;
  }
  return 10000.0;
}

namespace {

// The channel's template differs between sweeps: its timing varies, or a
// segment is played only in the first or only in the last sweep.
bool VariableTemplate(const StimulationRecord* stimulation, ChannelRecord* channel) {
  if (VariableChannelDuration(stimulation, channel)) return true;
  ChannelRecord* source = GetChannelTimeSource(channel);
  for (int32_t k = 1; k <= Tree::Entries(source); ++k) {
    // Such segments leave the durations constant and still change the template's length from sweep
    // to sweep, so the test for variable durations alone would miss them.
    const uint8_t kind = SegmentAt(source, k)->StoreKind;
    if (kind == Stim::FirstSweep || kind == Stim::LastSweep) return true;
  }
  return false;
}

}  // namespace

double MaxChannelTemplateLength(StimulationRecord* stimulation, ChannelRecord* channel) {
  QueryScope scope;
  if (stimulation == nullptr || channel == nullptr) return 0.0;
  double most = 0.0;
  for (int32_t s = 1; s <= LastSweep(stimulation, VariableTemplate(stimulation, channel)); ++s) {
    most = MaxR(most, ChannelTemplateLength(s, stimulation, channel, true, false));
  }
  return most;
}

double MinChannelTemplateLength(StimulationRecord* stimulation, ChannelRecord* channel) {
  QueryScope scope;
  if (stimulation == nullptr || channel == nullptr) return 0.0;
  // The start value does not survive the loop, because LastSweep returns at least 1 and so one
  // sweep is always measured.
  double least = kLargest;
  for (int32_t s = 1; s <= LastSweep(stimulation, VariableTemplate(stimulation, channel)); ++s) {
    least = MinR(least, ChannelTemplateLength(s, stimulation, channel, true, false));
  }
  return least;
}

int32_t MaxChannelTemplatePoints(StimulationRecord* stimulation, ChannelRecord* channel) {
  if (stimulation == nullptr) return 0;
  return Nearest(MaxChannelTemplateLength(stimulation, channel) / stimulation->SampleInterval);
}

int32_t MinChannelTemplatePoints(StimulationRecord* stimulation, ChannelRecord* channel) {
  if (stimulation == nullptr) return 0;
  return Nearest(MinChannelTemplateLength(stimulation, channel) / stimulation->SampleInterval);
}

double SweepTemplateLength(int32_t s, StimulationRecord* stimulation) {
  double most = 0.0;
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    most = MaxR(most, ChannelTemplateLength(s, stimulation, ChannelAt(stimulation, c), true, false));
  }
  return most;
}

int32_t SweepTemplatePoints(int32_t s, StimulationRecord* stimulation) {
  if (stimulation == nullptr) return 0;
  return Nearest(SweepTemplateLength(s, stimulation) / stimulation->SampleInterval);
}

double MaxSweepTemplateLength(StimulationRecord* stimulation) {
  QueryScope scope;
  double most = 0.0;
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    most = MaxR(most, MaxChannelTemplateLength(stimulation, ChannelAt(stimulation, c)));
  }
  return most;
}

int32_t MaxSweepTemplatePoints(StimulationRecord* stimulation) {
  if (stimulation == nullptr) return 0;
  return Nearest(MaxSweepTemplateLength(stimulation) / stimulation->SampleInterval);
}

double MinSweepTemplateLength(StimulationRecord* stimulation) {
  QueryScope scope;
  // A stimulation without channels leaves this start value as the result.
  double least = kLargest;
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    least = MinR(least, MinChannelTemplateLength(stimulation, ChannelAt(stimulation, c)));
  }
  return least;
}

int32_t MinSweepTemplatePoints(StimulationRecord* stimulation) {
  if (stimulation == nullptr) return 0;
  return Nearest(MinSweepTemplateLength(stimulation) / stimulation->SampleInterval);
}

double PGF_CartoonLength(StimulationRecord* stimulation) {
  QueryScope scope;
  double most = 0.0;
  const int32_t last = LastSweep(stimulation, VariableSweepDuration(stimulation));
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    for (int32_t s = 1; s <= last; ++s) {
      // Counts by storage kind and not by sweep: segments for the first or last sweep are included
      // in every sweep, and NotStored ones are left out.
      most = MaxR(most, ChannelTemplateLength(s, stimulation, ChannelAt(stimulation, c), false, false));
    }
  }
  return most;
}

int32_t TotalSweepSamples(int32_t s, StimulationRecord* stimulation) {
  if (stimulation == nullptr) return 0;
  double most = 0.0;
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    // Takes in the continuous segments, which SweepTemplateLength leaves out, so this can exceed
    // SweepTemplatePoints for the same sweep.
    most = MaxR(most, ChannelTemplateLength(s, stimulation, ChannelAt(stimulation, c), true, true));
  }
  return Nearest(most / stimulation->SampleInterval);
}

int32_t TotalSeriesSamples(StimulationRecord* stimulation) {
  QueryScope scope;
  int32_t most = 0;
  for (int32_t s = 1; s <= Sweeps(stimulation); ++s) {
    const int32_t n = TotalSweepSamples(s, stimulation);
    if (n > most) most = n;
  }
  return most;
}

double TotalSeriesDuration(StimulationRecord* stimulation) {
  QueryScope scope;
  if (stimulation == nullptr) return 0.0;
  const int32_t N = Sweeps(stimulation);
  double sum = 0.0;
  for (int32_t s = 1; s <= N; ++s) sum += SweepTemplateLength(s, stimulation);
  // N sweeps have N - 1 gaps between them: three sweeps of 0.5 with an interval of 2 give 1.5 + 4
  // = 5.5.
  return sum + stimulation->SweepInterval * (N - 1);
}

double MinSweepInterval(StimulationRecord* stimulation) {
  QueryScope scope;
  if (stimulation == nullptr) return 0.0;
  const int32_t N = Sweeps(stimulation);
  int32_t most = 0;
  // The last sweep has no successor that would have to wait for it, so its length does not count.
  // A single sweep is measured all the same.
  const int32_t last = N > 1 ? N - 1 : 1;
  for (int32_t s = 1; s <= last; ++s) {
    const int32_t n = TotalSweepSamples(s, stimulation);
    if (n > most) most = n;
  }
  return stimulation->SampleInterval * most;
}

int32_t MaxCondPoints(int32_t s, StimulationRecord* stimulation) {
  int32_t most = 0;
  for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
    const int32_t n = CondPoints(s, stimulation, ChannelAt(stimulation, c));
    if (n > most) most = n;
  }
  return most;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module which leads back here returns at once instead of
  // starting over.
  done = true;
  Vivero::ModuleInit();
  Stim::ModuleInit();
  LongMath::ModuleInit();
  ChirpCalls::ModuleInit();
  EncodeNext::ModuleInit();
  LockInCalls::ModuleInit();
  ExperimentCalls::PgfBaseModuleInit();
  Strings::ModuleInit();
  Tree::ModuleInit();
}

}  // namespace StimDecode
