// LockIn: see LockIn.h.
#include "lockin/LockIn.h"
#include "hooks/LockInCalls.h"
#include "hooks/WindowTargets.h"

#include <cmath>
#include <cstring>
#include <string>

#include "amplifier/control/AmplState.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "amplifier/control/Amplifier.h"
#include "display/oscilloscope/Display.h"
#include "files/AmplTree.h"
#include "lockin/LockInCV.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInQ9.h"
#include "numerics/equations/TraceMath.h"
#include "protocols/ProtBase.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "lockin/LockInDialog.h"
#include "lockin/LockInPgf.h"
#include "stimulus/PgfBase.h"
#include "ui/windows/Alert.h"

namespace LockIn {

namespace {

// The pointer is dereferenced unchecked, so LockInPtr must be set before anything here that reads
// the settings runs. The reference gives the shared settings themselves, and writes through it are
// seen by all their users.
LockInCalc::LockInSettings& S() { return *LockInCalc::LockInPtr; }

// Halves away from zero.
double Nearest(double x) { return std::round(x); }

// One row per result kind: the label, then the Y unit in voltage clamp (vc) and in current clamp
// (cc). Row 0 is a blank filler, so that a kind indexes the table directly.
struct KindText {
  const char* label;
  const char* vc;
  const char* cc;
};
// Ω and ° in the program's character set.
const KindText kKinds[15] = {{"", "", ""},
                             {"CM", "F", "F"},
                             {"GM", "S", "\xBD"},
                             {"GS", "S", "\xBD"},
                             {"Real(Y)", "S", "\xBD"},
                             {"Imag(Y)", "S", "\xBD"},
                             {"DC", "S", "\xBD"},
                             {"Avg", "A", "V"},
                             {"CV", "F", "F"},
                             {"GP", "S", "\xBD"},
                             {"Admit(Y)", "S", "\xBD"},
                             {"Phase", "\xA1", "\xA1"},
                             {"Real(Z)", "\xBD", "S"},
                             {"Imag(Z)", "\xBD", "S"},
                             {"Imp|Z|", "\xBD", "S"}};

// Guards every index into kKinds. Adding a row to the table means raising the upper bound here
// too.
bool ValidKind(int32_t kind) { return kind >= 1 && kind <= 14; }

// Channel numbers count from 1, so an unset link of 0 gives nil instead of reaching Tree::Get. The
// search loops below rely on nil to end after the last channel.
Stim::ChannelRecord* ChannelAt(Stim::StimulationRecord* s, int32_t n) {
  return s != nullptr && n >= 1 ? static_cast<Stim::ChannelRecord*>(Tree::Get(s, n)) : nullptr;
}

// Returns a reference so that PgfCheck can write an adjusted cycle back. The choice between sine
// and square must stay the same as in GetLockInCycle, or the check would measure one field and
// change the other.
double& LockInCycleField(Stim::ChannelRecord* c) { return c->SineKind == 2 ? c->SineCycle : c->SquareCycle; }

}  // namespace

// ---- the series block ----

void InitSeriesParams(Vivero::SeriesRecord* series) {
  if (series == nullptr) return;
  series->LockInParams = LockInSeriesParams{};
  // Must follow the reset, which replaces the whole block.
  series->LockInParams.TotAttenuation = 1.0;
}

// Copies the current global lock-in state into a block kept with the data. Values whose valid flag
// is off are stored as 0, so a reader must look at the flag before using them.
void StoreParams(LockInSeriesParams& block) {
  const LockInCalc::LockInCriticalParams& p = LockInCalc::CriticalParams;
  const LockInCalc::LockInSettings& s = S();
  block.MeasuredValid = p.MeasuredValid;
  block.IntPhase = p.MeasuredValid ? s.IntPhase : 0.0;
  block.IntAttenuation = p.MeasuredValid ? s.IntAttenuation : 0.0;
  // The stored flag is narrower than the one in CriticalParams: it also needs the piecewise-linear
  // mode. The three values below test the stored flag, so it has to be set first.
  block.PLPhaseValid = p.PLPhaseValid && s.LMode == LockInCalc::ModePWLinear;
  block.PLPhase = block.PLPhaseValid ? Setup::Settings.LockInExtPhase.Value : 0.0;
  block.PLFactorD = block.PLPhaseValid ? p.PLFactorD : 0.0;
  block.PLFactorF = block.PLPhaseValid ? p.PLFactorF : 0.0;
  block.TotPhaseShift = s.TotPhaseShift;
  block.TotAttenuation = s.TotAttenuation;
  block.LMode = s.LMode;
  block.Calibration = s.Calibration;
}

// Every amplifier state of the series receives the same current parameters. The walk counts from 1
// and ends at the first missing state; an unknown series is ignored.
void StoreValues(int32_t amplifierSeries) {
  AmplTree::AmplSeriesRecord* series = AmplTree::GetSeries(amplifierSeries);
  if (series == nullptr) return;
  for (int32_t n = 1;; ++n) {
    auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Get(series, n));
    if (state == nullptr) return;
    StoreParams(state->LockInParams);
  }
}

// ---- predicates ----

bool IsLockInChannel(const Stim::ChannelRecord* channel) {
  // For entries of AdcKind 4, AdcChannel holds the result kind (1 to 14) and not an input number.
  return channel != nullptr && channel->AdcKind == 4 && ValidKind(channel->AdcChannel);
}

// DataKind is a set of bits, so only the bit of value 4 is tested; SourceNumber then holds the
// result kind.
bool IsLockInTrace(const Vivero::TraceRecord* trace) {
  return trace != nullptr && (trace->DataKind & 4) != 0 && ValidKind(trace->SourceNumber);
}

bool IsLockInAverage(const Vivero::TraceRecord* trace) { return IsLockInTrace(trace) && trace->SourceNumber == KindAvg; }

bool IsLockInStimulus(const Stim::ChannelRecord* channel) {
  return channel != nullptr && (channel->StimToDacFlags & 8) != 0;
}

// When both kinds are 2, the square wave takes its amplitude and cycle from the sine fields. The
// channel is not checked for nil; callers do that first.
bool UseSineParameters(const Stim::ChannelRecord* c) { return c->SineKind == 2 && c->SquareKind == 2; }

// A factor below 0.001 counts as not set. GetDurationFactor then falls back to 0.5, and
// GetSquareNegAmplitude mirrors the positive amplitude. With SquareKind 2 the factor is ignored
// whatever its value.
bool UseDurationFactor(const Stim::ChannelRecord* c) { return c->SquareKind != 2 && c->SquareDurFactor >= 0.001; }

// ---- the waveform ----

double GetSineAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  return PgfBase::SubstituteParameter(channel->SineAmplitude, channel->SineAmplSource);
}

double GetSquarePosAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  if (UseSineParameters(channel)) return GetSineAmplitude(channel);
  return PgfBase::SubstituteParameter(channel->SquarePosAmplitude, channel->SquarePosSource);
}

// Three cases, tested in this order: the mirrored sine amplitude, the separate negative amplitude
// when a duration factor is in use, or else the mirrored positive amplitude.
double GetSquareNegAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  // A sine amplitude that resolves to 0.01 gives +0.01 for the positive half and -0.01 here.
  if (UseSineParameters(channel)) return -GetSineAmplitude(channel);
  if (UseDurationFactor(channel)) {
    // This field carries its own sign, so unlike the two mirrored cases it is not negated.
    return PgfBase::SubstituteParameter(channel->SquareNegAmplitude, channel->SquareNegSource);
  }
  // The positive amplitude taken through the negative source: substituted in
  // a copy, so that the positive field keeps its own source's value.
  double positive = channel->SquarePosAmplitude;
  return -PgfBase::SubstituteParameter(positive, channel->SquareNegSource);
}

// Chooses by the same test as GetLockInCycle, so that amplitude and cycle belong to the same wave.
double GetLockInTheoAmplitude(Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  return channel->SineKind == 2 ? GetSineAmplitude(channel) : GetSquarePosAmplitude(channel);
}

// For example, with SquareKind 0 a stored 0.25 is returned as it is, while 0.0005 gives 0.5.
double GetDurationFactor(const Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.5;
  return UseDurationFactor(channel) ? channel->SquareDurFactor : 0.5;
}

// Kinds 0 and 2 use the stored cycle; with any other kind one cycle fills the whole segment, so a
// segment of 0.1 s gives 0.1.
double GetSineCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration) {
  if (channel == nullptr) return segmentDuration;
  return (channel->SineKind != 0 && channel->SineKind != 2) ? segmentDuration : channel->SineCycle;
}

double GetSquareCycleDuration(const Stim::ChannelRecord* channel, double segmentDuration) {
  if (channel == nullptr) return segmentDuration;
  // Has to come before the SquareKind test below, which would accept kind 2 and return the square
  // wave's own cycle.
  if (UseSineParameters(channel)) return channel->SineCycle;
  if (channel->SquareKind != 0 && channel->SquareKind != 2) return segmentDuration;
  return channel->SquareCycle;
}

double GetLockInCycle(const Stim::ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  return channel->SineKind == 2 ? channel->SineCycle : channel->SquareCycle;
}

double GetPlayedLockInCycle(const Stim::ChannelRecord* channel, double interval) {
  return PlayedCycle(GetLockInCycle(channel), interval);
}

// Rounds the cycle to whole samples. At an interval of 0.1 ms a cycle of 1.04 ms is 10.4 samples,
// rounded to 10, and gives 1.0 ms. A cycle of 0.04 ms rounds to zero samples and comes back
// unchanged.
double PlayedCycle(double cycle, double interval) {
  // Written as a negated comparison so that a NaN interval is caught along with zero and negative
  // ones.
  if (!(interval > 0.0) || !std::isfinite(interval)) return cycle;
  const double points = Nearest(cycle / interval);
  return std::isfinite(points) && points >= 1.0 ? points * interval : cycle;
}

// ---- result kinds and entries ----

void GetName(int32_t kind, char* text, int32_t capacity) {
  const std::string name = ValidKind(kind) ? std::string("LockIn_") + kKinds[kind].label : "-";
  Strings::AssignStd(Strings::Str(text, capacity), name);
}

const char* KindLabel(int32_t kind) { return ValidKind(kind) ? kKinds[kind].label : ""; }

// An invalid kind leaves the caller's text untouched, so the buffer should hold something
// meaningful beforehand.
void GetYUnit(int32_t kind, bool currentClamp, char* unit, int32_t capacity) {
  if (!ValidKind(kind)) return;
  Strings::AssignStd(Strings::Str(unit, capacity), currentClamp ? kKinds[kind].cc : kKinds[kind].vc);
}

// Sets both the label and the Y unit of the trace. Kind 1 on amplifier 2 gives "CM_2" with unit
// "F"; without an amplifier index the suffix is dropped. Current clamp is RecordingMode 4 in a
// trace, but AmplMode 2 in a stimulus channel.
void GetLabel(Vivero::TraceRecord* trace, int32_t kind) {
  if (trace == nullptr || !ValidKind(kind)) return;
  std::string label = kKinds[kind].label;
  GetYUnit(kind, trace->RecordingMode == 4, trace->YUnit, static_cast<int32_t>(sizeof trace->YUnit));
  if (trace->AmplIndex != 0) label += "_" + std::to_string(static_cast<int32_t>(trace->AmplIndex));
  Strings::AssignStd(Strings::Str(trace->Label), label);
}

void FillTraceFields(Vivero::TraceRecord* trace) {
  if (trace == nullptr) return;
  GetLabel(trace, trace->SourceNumber);
}

// Works out how many samples go into one lock-in value: the samples per cycle times the number of
// averaged cycles. A 1 ms cycle sampled every 0.02 ms has 50 samples; with an average of 4 the
// factor is 200.
void SetCompressionFactor(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel) {
  if (channel == nullptr) return;
  if (channel->LockInAverage < 1) channel->LockInAverage = 1;
  if (channel->AdcChannel == KindAvg) {
    channel->CompressionFactor = 1;
    return;
  }
  Stim::ChannelRecord* da = StimDecode::GetChannelDASource(channel, sequence);
  double factor = 1.0;
  if (da != nullptr && sequence != nullptr) {
    // The average is that of the stimulus channel, not of the entry whose factor is being set.
    factor = Nearest(GetLockInCycle(da) / sequence->SampleInterval) * da->LockInAverage;
  }
  // The range test comes before the cast because converting NaN, infinity or a value too large for
  // int32_t is undefined. A zero sample interval or a missing stimulus channel therefore ends up
  // as factor 1.
  channel->CompressionFactor = std::isfinite(factor) && factor >= 1.0 && factor < 2.0e9 ? static_cast<int32_t>(factor) : 1;
}

void GetStimDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel) {
  if (channel == nullptr) return;
  channel->LeakStoreMode = 0;
  channel->CompressionMode = 1;
  channel->CompressionSkip = 0;
  channel->CompressionOffset = 0;
  if (channel->AdcChannel == KindAvg) {
    channel->CompressionFactor = 1;
  } else {
    SetCompressionFactor(sequence, channel);
  }
  GetYUnit(channel->AdcChannel, channel->AmplMode == 2, channel->AdcUnit, static_cast<int32_t>(sizeof channel->AdcUnit));
  // Only the options (from the first ";") are kept; a text that begins
  // with ";" holds no formula and is kept whole.
  char* text = channel->BuildInstruction;
  if (text[0] != 0 && text[0] != ';') {
    const char* semicolon = std::strchr(text + 1, ';');
    // Source and target overlap, hence memmove; the extra byte carries the terminating zero.
    // "a+b;X" becomes ";X".
    if (semicolon != nullptr) std::memmove(text, semicolon, std::strlen(semicolon) + 1);
  }
}

// Finds the sequence entry a trace was recorded from, or nil. A recorded entry number is used as
// it stands, without falling back to the search when that entry no longer exists.
Stim::ChannelRecord* GetSelfChannel(const Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence) {
  if (trace == nullptr || sequence == nullptr) return nullptr;
  // The entry that created the trace; traces of older files without it are
  // matched to the first entry of their kind and link.
  if (trace->RecordedChannel > 0) return ChannelAt(sequence, trace->RecordedChannel);
  for (int32_t n = 1;; ++n) {
    Stim::ChannelRecord* c = ChannelAt(sequence, n);
    if (c == nullptr) return nullptr;
    if (c->AdcChannel == trace->SourceNumber && c->AdcKind == static_cast<uint8_t>(trace->SourceKind) &&
        c->LinkedChannel == trace->DAChannel) {
      return c;
    }
  }
}

// ---- sequence checks ----

bool PgfCheck(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool silent) {
  if (!IsLockInStimulus(channel)) return true;
  if (sequence == nullptr) return false;
  // The segments checked and changed below belong to the record returned here, while cycle and
  // average come from the channel passed in.
  Stim::ChannelRecord* timing = StimDecode::GetChannelTimeSource(channel);
  if (timing == nullptr) return false;
  const double interval = sequence->SampleInterval;
  const double points = Nearest(GetLockInCycle(channel) / interval);
  // The negated comparison also refuses NaN, which a zero cycle over a zero interval would give.
  if (!(points > 0.0)) {
    if (!silent) {
      Alert::Beep();
      Alert::OK("LockIn: zero points per cycle!");
    }
    return false;
  }
  if (channel->LockInAverage < 1) channel->LockInAverage = 1;
  bool result = true, ask = true, answer = false;
  if (!silent && points > LockInCalc::kMaxPointsPerCycle) {
    const int32_t choice = Alert::Choice(
        "Too many sine points per cycle for Lock In! Max = 100000 points. Do you want to adjust it?", "Adjust it",
        "Cancel", "", 1);
    // This answer also settles the segment findings below: after "Cancel" they are neither asked
    // about nor adjusted.
    ask = false;
    if (choice == 1) {
      LockInCycleField(channel) = LockInCalc::kMaxPointsPerCycle * interval;
      answer = true;
    } else {
      answer = false;
      result = false;
    }
  }
  // One finding: asks the first time, then the same answer applies.
  auto decide = [&](const std::string& text) {
    // Silent callers get every adjustment and never turn the result to FALSE through a finding.
    if (silent) return true;
    if (ask) {
      Alert::Beep();
      ask = false;
      answer = Alert::Choice(Strings::CStr::Z(text.c_str()), "Adjust it", "Cancel", "", 1) == 1;
      if (!answer) result = false;
      return answer;
    }
    result = result && answer;
    return answer;
  };
  for (int32_t n = 1;; ++n) {
    auto* segment = static_cast<Stim::StimSegmentRecord*>(Tree::Get(timing, n));
    if (segment == nullptr) break;
    if (segment->SegmentClass == Stim::Continuous) continue;
    // Whole cycles as the wave plays them (a whole number of samples each):
    // a stored cycle of no whole samples would count cycles the wave does
    // not play.
    const double unit = GetPlayedLockInCycle(channel, interval) * channel->LockInAverage;
    if (!(unit > 0.0)) {
      Alert::Beep();
      Alert::OK("Duration must be > 0s for a Sine-Cycle.");
      return false;
    }
    // With a 1 ms cycle and an average of 4 the unit is 4 ms. A duration of 11 ms gives r = 2.75,
    // rounds to 3 and becomes 12 ms; 1 ms would round to 0 and is raised to one full unit, 4 ms.
    double r = segment->Duration / unit;
    if (std::fabs(r - Nearest(r)) >= 2e-5) {
      std::string text = "Segment Duration is not an integer multiple of the sine cycle";
      if (channel->LockInAverage > 1) text += " * average";
      text += ". Do you want to adjust it?";
      if (decide(text)) segment->Duration = std::max(Nearest(r) * unit, unit);
    }
    // An increment of zero gives r = 0 and passes untouched. With a 4 ms unit, an increment of 1
    // ms is raised to 4 ms.
    r = segment->DeltaTIncrement / unit;
    if (std::fabs(r - Nearest(r)) >= 1e-5) {
      if (!silent && ask) Alert::Beep();
      if (decide("Delta t-Increment is not an integer multiple of the sine cycle. Do you want to adjusted it?")) {
        segment->DeltaTIncrement = std::max(Nearest(r) * unit, unit);
      }
    }
    // Only a whole factor is sure to turn a whole number of units into a whole number again. A
    // factor of 1.5 becomes 2, and 0.3 is raised to 1.
    if (std::fabs(segment->DeltaTFactor - Nearest(segment->DeltaTFactor)) >= 1e-5) {
      if (!silent && ask) Alert::Beep();
      if (decide("Delta t-Factor is not an integer multiple of the sine cycle. Do you want to adjusted it?")) {
        segment->DeltaTFactor = std::max(Nearest(segment->DeltaTFactor), 1.0);
      }
    }
  }
  return result;
}

// Follows two links: from the lock-in entry to the recorded channel, and from there to the
// stimulus channel. With repair, some wrong settings are changed in the sequence itself; the
// messages appear either way.
bool ValidLockInChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* entry, bool repair) {
  if (sequence == nullptr || entry == nullptr) return false;
  Stim::ChannelRecord* rec = ChannelAt(sequence, entry->LinkedChannel);
  const LockInCalc::LockInSettings& s = S();
  // What the linked channel records matters only when calibration is not manual and no parent
  // trace is set; otherwise any link goes on to the stimulus test.
  if (LockInCalc::ExtendedFields && s.Calibration != LockInCalc::CalManual && s.ParentTrace == 0) {
    const bool cc = entry->AmplMode == 2;
    auto fits = [cc](Stim::ChannelRecord* c) { return c != nullptr && (cc ? Qor9n::IsVmonAdc(c) : Qor9n::IsImonAdc(c)); };
    if (!fits(rec)) {
      rec = nullptr;
      if (repair) {
        // Relinks the entry to the first channel of the sequence that records the needed signal,
        // current or, in current clamp, voltage.
        for (int32_t n = 1;; ++n) {
          Stim::ChannelRecord* c = ChannelAt(sequence, n);
          if (c == nullptr) break;
          if (fits(c)) {
            entry->LinkedChannel = n;
            rec = c;
            break;
          }
        }
      }
      if (rec == nullptr) {
        Alert::OK(Strings::CStr::Z(cc ? "The LINK channel of LockIn trace must point to a voltage channel!"
                                       : "The LINK channel of a LockIn trace must point to a current channel!"));
        return false;
      }
    }
  }
  // A missing recorded channel has no stimulus channel either.
  Stim::ChannelRecord* stim = rec != nullptr ? ChannelAt(sequence, rec->LinkedChannel) : nullptr;
  // Not repairable here: the user has to set the flag in the stimulus channel.
  if (stim == nullptr || !IsLockInStimulus(stim)) {
    Alert::OK("\"use for LockIn\" is not set in LINK channel of the ADC channel!");
    return false;
  }
  // A second input trace needs manual calibration and a skip above 0. With repair, a skip of 0
  // becomes 1, and under any other calibration the second trace is dropped.
  if (stim->LockInVChannel > 0) {
    if (s.Calibration == LockInCalc::CalManual) {
      if (stim->LockInSkip <= 0) {
        Alert::OK("\"LockIn_Skip\" must be > 0 when using second input trace.");
        if (!repair) return false;
        stim->LockInSkip = 1;
      }
    } else {
      Alert::OK("\"Stimulus trace\" allowed only with manual calibration.");
      if (!repair) return false;
      stim->LockInVChannel = 0;
    }
  }
  return true;
}

bool Verify(Stim::StimulationRecord* sequence, Stim::ChannelRecord* stimulus, Stim::ChannelRecord* recorded) {
  // Tested first, so that a refused sequence is left unchanged.
  if (stimulus != nullptr && stimulus->AmplMode == 2 && S().Calibration == LockInCalc::CalCalculated) {
    Alert::Beep();
    Alert::OK("LockIn: \"Calculated Calibration\" not allowed in current clamp mode.");
    return false;
  }
  // Brings the entry's factor up to date with the present cycle and average before the series is
  // checked.
  if (IsLockInChannel(recorded)) SetCompressionFactor(sequence, recorded);
  LockInCalc::UpdateVrevAndSkip(stimulus);
  return LockInQ9::CheckSeries(sequence, stimulus, recorded);
}

// ---- computation ----

bool ComputeSweep(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence,
                  bool createTraces, bool cvOnly) {
  // Nothing to compute counts as success; FALSE is kept for a trace whose computation failed.
  if (S().LMode == LockInCalc::ModeOff || series == nullptr || sweep == nullptr || sequence == nullptr ||
      !sequence->LockInWaves) {
    return true;
  }
  if (cvOnly) {
    LockInCV::ComputeCVSweep(series, sweep, sequence);
    return true;
  }
  int32_t count = 0;
  Vivero::TraceRecord* trace = nullptr;
  // NextTraceByTraceCount advances through count and trace, so neither may be changed inside the
  // loop. The first failing trace ends the sweep.
  while (Display::NextTraceByTraceCount(sweep, count, trace)) {
    if (!ComputeTrace(series, sweep, trace, sequence, createTraces)) return false;
  }
  return true;
}

// TRUE means computed or deliberately skipped. FALSE comes only from a missing amplifier state or
// from LockInCalc::Compute.
bool ComputeTrace(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                  Stim::StimulationRecord* sequence, bool createTraces) {
  const LockInCalc::LockInSettings& s = S();
  if (s.LMode == LockInCalc::ModeOff || series == nullptr || sweep == nullptr || trace == nullptr ||
      sequence == nullptr || !sequence->LockInWaves) {
    return true;
  }
  if ((StimBase::State.OnlyMarked && !Tree::GetMark(trace)) || !LockInCalc::IsParentTrace(sequence, trace)) {
    return true;
  }
  if (LockInCalc::ExtendedFields) {
    const int32_t ampl = static_cast<uint8_t>(trace->AmplIndex);
    // A trace without an amplifier index (0) looks up the first state. This affects the lookup
    // only; the selection below still compares the index itself.
    AmplTree::AmplStateRecord* state = AmplTree::GetState(series->AmplStateSeries, ampl > 0 ? ampl : 1);
    if (state == nullptr) return false;
    if (s.AmplifierSet != 0) {
      // Amplifier n is bit n - 1 of the set: a set of 5 takes amplifiers 1 and 3 and skips 2. The
      // range test comes first and keeps the shift between 0 and 15.
      if (ampl < 1 || ampl > 16 || (s.AmplifierSet & (1u << (ampl - 1))) == 0) return true;
    } else {
      Q9Types::Q9StateRecord q9{};
      const bool hasQ9 = AmplState::GetQorRecord(state->State, q9);
      // Without an explicit set only one amplifier is computed, found from the recorded state or,
      // if that holds no such record, from the current one.
      if (ampl != LockInQ9::GetAmplIndex(hasQ9 ? &q9 : &Q9Types::State)) return true;
    }
  }
  Stim::ChannelRecord* stim = StimDecode::GetTraceDASource(trace, sequence);
  Stim::ChannelRecord* rec = StimDecode::GetTraceADSource(trace, sequence);
  // The nil tests must stay in front, as the later conditions dereference both channels. A trace
  // without a usable stimulus wave or without data is skipped, not reported.
  if (rec == nullptr || stim == nullptr || stim->DacKind != 1 || !IsLockInStimulus(stim) ||
      (!stim->SineWave && !stim->SquareWave) || !TraceMath::AllowLockIn(trace, rec->BuildInstruction) ||
      trace->DataPtr == nullptr) {
    return true;
  }
  if (createTraces) LockInCalc::UpdateVrevAndSkip(stim);
  return LockInCalc::Compute(sequence, stim, rec, series, sweep, trace, createTraces);
}

// A range is taken over only if its flag is set and the value is positive; otherwise the present
// range stays.
void ExecuteLockIn(const ProtBase::LockInParams& params) {
  LockInCalc::LockInSettings& s = S();
  if (params.LockInSetCm && params.LockInCmRange > 0.0) s.YRange_CM = params.LockInCmRange;
  if (params.LockInSetGm && params.LockInGmRange > 0.0) s.YRange_GM = params.LockInGmRange;
  if (params.LockInSetGs && params.LockInGsRange > 0.0) s.YRange_GS = params.LockInGsRange;
  // 0 or less keeps the write flag, 1 switches it on, and any greater value switches it off.
  if (params.LockInWrite > 0) s.WriteFlag = params.LockInWrite == 1;
}

void CheckCalibration() { LockInCalc::CheckCalibration(); }

bool IsOff() { return S().LMode == LockInCalc::ModeOff; }

bool ProcessSettings(bool toDisk) { return LockInCalc::LoadAndStoreParams(toDisk); }

// Brings the amplifier's name, type and board into agreement. A stored name decides type and
// board; without one, the name is made from the type.
void ToRAM() {
  LockInCalc::LockInSettings& s = S();
  if (s.AmplName[0] != 0) {
    // Works on a copy, so that AmplType takes the result only when the name was recognised.
    uint8_t choice = s.AmplType;
    if (SetupFile::NameToAmplifier(s.AmplName, s.AmplBoard, choice)) {
      s.AmplType = choice;
    } else {
      s.AmplType = 10;
      s.AmplBoard = 0;
    }
    return;
  }
  s.AmplBoard = 0;
  // The type is corrected before the name is derived from it.
  SetupFile::FixAmplifierKind(s.AmplType);
  Amplifier::ToAmplifierName(s.AmplType, s.AmplBoard, s.AmplName);
}

// ---- lifecycle ----

void InitModules() {
  ModuleInit();
  LockInDialog::InitModule();
  LockInPgf::InitModule();
  LockInCalc::InitModule();
  LockInQ9::Initialize(true);
  LockInQ9::GetLockInParams();
}

// The computation part is initialised on each call, but the window only when it is not already
// open.
bool Initialize(bool activated) {
  LockInCalc::Initialize(activated);
  if (Dialog.open) return true;
  return LockInDialog::Initialize();
}

// The window comes up only where the window in front may be left (a
// front-only dialog, or an editor that refuses to be left, keeps it).
void Configure() {
  if (WindowTargets::AllowToSwitch()) {
    LockInDialog::Configure();
  } else {
    Alert::Beep();
  }
}

void Hide() { (void)LockInDialog::HideDialog(0); }  // hiding a window cannot fail

// Takes the parts down in the reverse of the order in which InitModules sets them up.
void Shutdown() {
  LockInPgf::Shutdown();
  LockInDialog::Shutdown();
}

void InstallLockInCalls() {
  // Designated initializers must follow the member order of Procs, and each function must match
  // its member's signature, so a changed parameter list has to be changed there too.
  LockInCalls::SetProcs(LockInCalls::Procs{
      .CheckCalibration = CheckCalibration,
      .ComputeSweep = ComputeSweep,
      .FillTraceFields = FillTraceFields,
      .GetDurationFactor = GetDurationFactor,
      .GetLockInCycle = GetLockInCycle,
      .GetLockInTheoAmplitude = GetLockInTheoAmplitude,
      .GetName = GetName,
      .GetSineAmplitude = GetSineAmplitude,
      .GetSineCycleDuration = GetSineCycleDuration,
      .GetSquareCycleDuration = GetSquareCycleDuration,
      .GetSquareNegAmplitude = GetSquareNegAmplitude,
      .GetSquarePosAmplitude = GetSquarePosAmplitude,
      .GetStimDefaults = GetStimDefaults,
      .InitSeriesParams = InitSeriesParams,
      .IsLockInAverage = IsLockInAverage,
      .IsLockInChannel = IsLockInChannel,
      .IsLockInStimulus = IsLockInStimulus,
      .IsLockInTrace = IsLockInTrace,
      .PgfCheck = PgfCheck,
      .ProcessSettings = ProcessSettings,
      .StoreValues = StoreValues,
      .ValidLockInChannel = ValidLockInChannel,
      .Verify = Verify,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are initialised, so that a call coming back here during their
  // setup returns at once instead of recursing.
  done = true;
  // The call table is filled first, so it is already in place when the modules below run their own
  // initialisation.
  InstallLockInCalls();
  Tree::ModuleInit();
  StimDecode::ModuleInit();
  LockInCalc::ModuleInit();
  LockInCV::ModuleInit();
  LockInQ9::ModuleInit();
}

}  // namespace LockIn
