// EIS_Method: see EIS_Method.h.
#include "electrochem/EIS_Method.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/MethodHooks.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFill.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "electrochem/EISCalibration.h"
#include "electrochem/MethodProcs.h"
#include "files/FileIO.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInDialog.h"
#include "numerics/VectorInt.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "hooks/RunControl.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace EIS_Method {

// Runs an impedance spectrum as a protocol loop: StartSequence picks the next frequency of a
// logarithmic grid, builds the "EIS" stimulus for it and, at the start of a run, the online
// analysis. CheckParameters bounds the settings before the grid is computed, and the same grid and
// cycle functions serve the sweep, the duration text and the editor. In a calibration an outer
// REPEAT steps through the current ranges, AfterSweepAcquisition collects the results in a text
// buffer and EndRepeat has it stored. Progress is kept in the event's parameters; the globals here
// hold ranging states, trace counts and the start time.
bool OldAutoRanging = false, OldAutoRangingDefined = false;
// As with the pair above, the saved state counts only while its Defined flag is true:
// StartSequence sets both, ResetAfterAcquisition uses the state once and clears the flag.
bool OldStimRanging = false, OldStimRangingDefined = false;
// Trace numbers for the analysis: [0] and [1] are the first two recorded traces, [2] to [8] the
// lock-in results in the order of CreateSequence's virtual inputs. An entry is 0 before it is
// assigned and -1 when no trace entry was found.
int32_t TraceCounts[9] = {};
// Clock time at which the run began, from which RemainingText computes the time left. A
// calibration sets it at its first range alone, so that the time covers all ranges.
double StartTime = 0;

namespace {

using ProtBase::EISParams;

// The order is that of the dialog's list: FreqPerDecade_to_Integer takes a position in it, so
// position 6 means 100.
constexpr int32_t kCounts[] = {1, 2, 5, 10, 20, 50, 100};
constexpr uint8_t kDacAnalog = 1, kAdcAnalog = 1, kAdcVirtual = 4;
constexpr uint8_t kBreakAbsAbove = 3;
constexpr uint16_t kStimScale = 1, kLockInFlag = 8;
constexpr uint8_t kLockInHz = 68, kLog = 34, kMean = 10, kMaximum = 8, kMinimum = 9;
constexpr uint8_t kAutoAfterSweep = 2;
constexpr int32_t kFunctions = 13;
// Size of the two sample buffers in DoAutoRangingBeforeSeries; a longer cycle is refused there.
constexpr int32_t kMaxCyclePoints = 1024;
constexpr double kTwoPi = 6.283185307179585;

// Reuses the n-th child or creates one. It adds a single child per call, so callers must ask for
// 1, 2, 3 and so on in turn.
template <typename T>
T* ChildOrNew(Tree::TreeDescriptor* tree, void* node, int32_t n) {
  if (Tree::Entries(node) >= n) return static_cast<T*>(Tree::Get(node, n));
  return static_cast<T*>(Tree::Create(tree, node));
}

// Removes children from the end, so the numbers of those that remain do not shift: with five
// children and first = 3 it deletes 5, 4 and 3.
void DeleteFrom(Tree::TreeDescriptor* tree, void* node, int32_t first) {
  while (Tree::Entries(node) >= first) {
    void* last = Tree::Get(node, Tree::Entries(node));
    Tree::Delete(tree, last);
  }
}

// Halves round away from zero (2.5 gives 3, -2.5 gives -3), and a value beyond 32 bits saturates
// instead of overflowing in the cast.
int32_t Nearest(double x) { return LongMath::ToInt32Sat(std::round(x)); }

std::string Number(int32_t n) { return std::to_string(n); }

void AppendTime(std::string& text, double seconds) {
  char time[32] = {};
  RealTime::ToTime(seconds, time, false);
  text += Strings::ToStd(Strings::CStr(time));
}

// The REPEAT before the event on its nesting level, when its owner text is
// the one given.
ProtBase::EventRecord* OwnedRepeat(ProtBase::EventRecord* event, const char* owner) {
  // The search below works with an entry number, which means something only for an event directly
  // under the current protocol.
  if (event == nullptr || ProtBase::Protocol == nullptr || Tree::GetParent(event) != ProtBase::Protocol) return nullptr;
  int32_t index = Tree::GetEntry(event) - 1;
  bool seen = false;
  ProtBase::EventRecord* repeat =
      ProtProcs::FindPreviousEvent(index, event->Level, ProtBase::Repeat, false, false, false, seen);
  if (repeat == nullptr || !Strings::Equal(repeat->Params.Repeat.RepeatOwner, Strings::CStr::Z(owner))) return nullptr;
  return repeat;
}

LockInCalc::LockInSettings* LockInSettingsOf() { return LockInCalc::LockInPtr; }

void RedrawEditorItem(const char* name) {
  if (!ProtDialog::Dialog.open) return;
  const int32_t item = ProtDialog::ItemNamed(Strings::CStr::Z(name));
  if (item > 0) ModDialog::UpdateItem(ProtDialog::Dialog, item);
}

// The analysis' trace count of a kind and number: the trace buffers by
// number, else the configured entry, else a free entry not yet taken.
int32_t GetMethodTraceIndex(uint8_t kind, int32_t number) {
  // These four numbers need no configured entry: 32 to 35 become trace counts 33 to 36.
  if (kind == 0 && number >= 32 && number <= 35) return number + 1;
  const int32_t shown = std::min<int32_t>(Setup::Settings.TcCount, Setup::TcTableCapacity);
  for (int32_t n = 1; n <= shown; ++n) {
    const Setup::TraceCountEntry& t = Setup::Settings.TcTable[n - 1];
    if (t.Kind == kind && t.Enumerator == number) return n;
  }
  // A free entry that TraceCounts already holds is passed over, so two unconfigured traces do not
  // get the same count. This is why UpdateTraceCounts zeroes the array and then fills it one by
  // one.
  for (int32_t n = 1; n <= shown; ++n) {
    if (Setup::Settings.TcTable[n - 1].Kind != 0) continue;
    if (std::find(std::begin(TraceCounts), std::end(TraceCounts), n) == std::end(TraceCounts)) return n;
  }
  return -1;
}

std::string GeneralText(int32_t count, double total) {
  std::string text = Number(count) + " -> ";
  if (total > 0) AppendTime(text, total);
  return text;
}

// Gives for example "2 of 4 - 13 of 400 - " with the time left and " ...". The range part appears
// in a calibration only, and the time is left out below one second. The total passed in must
// already include all ranges.
std::string RemainingText(const EISParams& p, int32_t count, double total, int32_t ranges) {
  std::string text;
  if (p.EIS_Calibration) text += Number(p.EIS_CalibIndex) + " of " + Number(ranges) + " - ";
  text += Number(p.EIS_RepeatIndex) + " of " + Number(count);
  const double left = total - (RealTime::GetTime() - StartTime);
  if (left >= 1.0) {
    text += " - ";
    AppendTime(text, left);
  }
  return text + " ...";
}

}  // namespace

// ---- frequencies ----

int32_t FreqPerDecade_to_Integer(int32_t position) { return position >= 0 && position <= 6 ? kCounts[position] : 10; }

// A count that is not in the list gives position 3, which stands for 10, the same default as in
// the opposite direction.
int32_t FreqPerDecade_to_Enumeration(int32_t count) {
  for (int32_t i = 0; i <= 6; ++i) {
    if (kCounts[i] == count) return i;
  }
  return 3;
}

// Lays the frequencies on a logarithmic grid and snaps both ends to whole steps. For 25000 Hz down
// to 1 Hz with 100 per decade the step is 1/99: log10 of 25000 is 4.398, or 435.4 steps, rounded
// to 435; the end is step 0, so the grid has 436 points and starts near 24771 Hz.
Grid GetFrequencyRangeProperties(const EISParams& p) {
  Grid g;
  // One point per decade would divide by zero: it steps by whole decades.
  const int32_t perDecade = std::max(p.EIS_FreqPerDec, 2);
  g.step = 1.0 / (perDecade - 1);
  // The logarithm needs positive frequencies; written as a negated comparison, the test catches
  // NaN too.
  if (!(p.EIS_StartFreq > 0) || !(p.EIS_EndFreq > 0)) return g;
  g.first = Nearest(std::log10(p.EIS_StartFreq) / g.step) * g.step;
  const double last = Nearest(std::log10(p.EIS_EndFreq) / g.step) * g.step;
  // Both ends are multiples of the same step, so their distance is a whole number of steps, and
  // one more point closes the grid.
  g.count = Nearest(std::fabs(g.first - last) / g.step) + 1;
  if (g.count <= 1) {
    g.count = 1;
    // With a step of zero, each index gives the first frequency.
    g.step = 0;
  } else if (p.EIS_StartFreq > p.EIS_EndFreq) {
    // A falling spectrum walks the same grid with a negative step, so callers can use first + n *
    // step in both directions.
    g.step = -g.step;
  }
  return g;
}

namespace {

// The sample interval the "EIS" sequence really runs at for a request: the
// interface samples the stimulus output and the current and voltage inputs
// in slots of its sampling frame, so with two inputs the interval is two
// slots (never below twice the shortest slot) and a multiple of two clock
// ticks. The points per cycle must be counted at this interval: counted at
// the bare clock's rounding, the sweep would run at another interval and
// its cycle would no longer hold a whole number of points.
double SweepInterval(double request) {
  const auto& s = Setup::Settings;
  const int16_t dac[1] = {static_cast<int16_t>(s.HoldOut)};
  const int16_t adc[2] = {static_cast<int16_t>(s.CurrentIn), static_cast<int16_t>(s.VoltageIn)};
  const int32_t inputs = s.CurrentIn == s.VoltageIn ? 1 : 2;
  double interval = request, slot = 0;
  int32_t compression = 1;
  if (!Vrl::GetIntervalAndCompression(0, 1, inputs, dac, adc, interval, slot, compression) || !(interval > 0))
    return Vrl::CheckSampleInterval(request);
  return interval;
}

}  // namespace

// Fits one sine cycle to whole samples; frequency must be above zero. For 0.3 Hz the cycle is
// 3.333 s and 1/200 of it is over the cap, so 0.01 s is requested. If the interface grants that,
// 333 points become 336, the cycle 3.36 s and the real frequency 0.2976 Hz.
Cycle GetSineProperties(double frequency) {
  Cycle c;
  const double t = 1.0 / frequency;
  c.interval = SweepInterval(t / 200);
  // Slow sines are still sampled at least about every 10 ms and so get more than 200 points per
  // cycle: 0.1 Hz at 0.01 s has 1000.
  if (c.interval > 0.01) c.interval = SweepInterval(0.01);
  c.points = Nearest(t / c.interval);
  // Integer division after adding 3 rounds up to a multiple of four, so that quarter cycles are
  // whole samples too: 333 becomes 336, while 336 stays.
  c.points = (c.points + 3) / 4 * 4;
  c.cycle = c.points * c.interval;
  // The frequency that the sampled cycle really has, not the one requested. Callers compare this
  // value to find grid points that fall on the same cycle.
  c.frequency = 1.0 / c.cycle;
  return c;
}

Cycle GetFrequencyCycleProperties(const EISParams& p, const Grid& g, int32_t n) {
  Cycle c = GetSineProperties(std::pow(10.0, g.first + n * g.step));
  c.sweep = c.cycle * (p.EIS_CycleCount + p.EIS_SkipCycles);
  // A short sweep is filled with the whole cycles that fit into half a second: a 1 ms cycle with 3
  // + 1 cycles grows from 4 ms to 500 cycles. CheckParameters holds both cycle counts at 1 or
  // more, so a cycle arriving here is below 0.25 s and at least two fit.
  if (c.sweep < 0.5) c.sweep = c.cycle * std::trunc(0.5 / c.cycle);
  return c;
}

// Clamps the frequency in place and returns false when it had to, which tells CheckParameters to
// redraw the item.
bool FrequencyIsOK(double& frequency) {
  const double high = Vrl::GetBoardType() == VrlBase::kVrl16 ? kMaxFrequencyVrl16 : kMaxFrequency;
  if (frequency > high) {
    frequency = high;
    return false;
  }
  // The negated test also turns NaN into the minimum.
  if (!(frequency >= kMinFrequency)) {
    frequency = kMinFrequency;
    return false;
  }
  return true;
}

// Corrects the parameters in place, redraws some of the changed editor items, and returns the
// number of grid points. It has to run before the grid and cycle functions, which divide by these
// values and take their logarithm.
int32_t CheckParameters(EISParams& p) {
  if (!FrequencyIsOK(p.EIS_StartFreq)) RedrawEditorItem("EIS_StartFreq");
  if (!FrequencyIsOK(p.EIS_EndFreq)) RedrawEditorItem("EIS_EndFreq");
  if (p.EIS_AutoRanging && StimBase::State.AmplifierKind != 0) {
    p.EIS_AutoRanging = false;
    RedrawEditorItem("EIS_AutoRanging");
  }
  if (p.EIS_CalibTable && Amplifier::EIS_GetCurrentRanges() < 1) {
    p.EIS_CalibTable = false;
    RedrawEditorItem("EIS_CalibTable");
  }
  if (p.EIS_CycleCount < 1) p.EIS_CycleCount = 1;
  if (p.EIS_SkipCycles < 1) p.EIS_SkipCycles = 1;
  if (!(p.EIS_SineAmpl >= 0.001)) p.EIS_SineAmpl = 0.001;
  // Passing through the list position replaces a count that the list does not have: 37 becomes
  // position 3 and then 10.
  p.EIS_FreqPerDec = FreqPerDecade_to_Integer(FreqPerDecade_to_Enumeration(p.EIS_FreqPerDec));
  const Grid g = GetFrequencyRangeProperties(p);
  // The lowest frequency has the longest cycle, so it is the one tested against the sample limit;
  // in a falling spectrum it is the last grid point.
  const int32_t lowest = p.EIS_EndFreq < p.EIS_StartFreq ? g.count - 1 : 0;
  const Cycle c = GetFrequencyCycleProperties(p, g, lowest);
  const double limit = StimBase::State.MaxSamplePoints;
  if (c.interval > 0 && c.sweep / c.interval > limit) {
    // Counts the cycles that fit into the sample limit, less the skipped ones. With an interval of
    // 0.005 s, a limit of 100000 samples and a cycle of 1 s, 500 fit and 499 remain with one
    // skipped. If none would remain, the count is left as it is.
    const int32_t cycles = LongMath::ToInt32Sat(std::trunc(c.interval * limit / c.cycle)) - p.EIS_SkipCycles;
    if (cycles >= 1) p.EIS_CycleCount = cycles;
  }
  return g.count;
}

// Counts the sweeps a run will make and adds up their time. StartSequence takes the count for its
// REPEAT, so both must skip the same grid points.
void DoGetTotLength(const EISParams& p, bool print, int32_t& count, double& total) {
  count = 0;
  total = 0;
  const Grid g = GetFrequencyRangeProperties(p);
  // Leaves count at 0, which GetTotLength shows as dashes and StartSequence takes as a refusal to
  // start.
  if (g.count > kMaxGrid || g.count < 1) return;
  if (print) TermIO::WriteLn();
  double previous = 0;
  for (int32_t n = 0; n < g.count; ++n) {
    const Cycle c = GetFrequencyCycleProperties(p, g, n);
    // Neighbouring grid points can round to the same whole-sample cycle, above all at high
    // frequencies; they are measured once. An exact comparison works because both values come from
    // the same calculation.
    if (c.frequency == previous) continue;
    previous = c.frequency;
    ++count;
    // Allows a quarter of a second per sweep on top of its own length, so 400 frequencies add 100
    // s.
    total += c.sweep + 0.25;
    if (!print) continue;
    TermIO::WriteString("frequency=");
    TermIO::WriteEngineering(c.frequency, 8, 8);
    TermIO::WriteString("Hz,  interval=");
    TermIO::WriteEngineering(c.interval, 7, 7);
    TermIO::WriteString("s,  ppc= ");
    TermIO::WriteInt(c.points, 0);
    TermIO::WriteString(",  count=");
    TermIO::WriteInt(count, 4);
    TermIO::WriteString(",  index=");
    TermIO::WriteInt(n + 1, 4);
    TermIO::WriteLn();
  }
}

void GetTotLength(const EISParams& p, Strings::Str text) {
  int32_t count = 0;
  double total = 0;
  DoGetTotLength(p, false, count, total);
  std::string out;
  const bool running = StimBase::State.ProtocolRunning;
  if (count > 0) {
    if (p.EIS_Calibration) {
      const int32_t ranges = Amplifier::EIS_GetCurrentRanges();
      // A calibration repeats the whole spectrum for each current range. The time is multiplied,
      // while count stays the number per range: "4 x 400 -> " is followed by the time of all four.
      total *= ranges;
      out = running ? RemainingText(p, count, total, ranges) : Number(ranges) + " x " + GeneralText(count, total);
    } else {
      out = running ? RemainingText(p, count, total, 0) : GeneralText(count, total);
    }
  }
  if (out.empty()) out = "--:--:--";
  Strings::AssignStd(text, out);
}

// ---- the sequence ----

StimulationRecord* CreateSequence(EISParams& p, int32_t index) {
  const Grid g = GetFrequencyRangeProperties(p);
  const Cycle c = GetFrequencyCycleProperties(p, g, index);
  Tree::TreeDescriptor* tree = PgfBase::PgfPoolTree;
  StimulationRecord* sequence = PgfProcs::FindSequence("EIS");
  if (sequence == nullptr && tree != nullptr && PgfBase::PgfPoolRoot != nullptr) {
    sequence = static_cast<StimulationRecord*>(Tree::Create(tree, PgfBase::PgfPoolRoot));
    // Unless debugging is on, the new sequence is marked as not to be stored.
    if (sequence != nullptr && !Amplifier::DebugOn()) Tree::SetStore(sequence, false);
  }
  if (sequence == nullptr) {
    Alert::OK("Impedance Spectroscopy: creating stimulus failed.");
    return nullptr;
  }
  // The record may come from an earlier frequency or have been edited, so defaults are filled in
  // before the fields that matter are set.
  PgfPool::FillDefaultStimulation(sequence, "EIS");
  Strings::Assign(sequence->AnalName, "EIS");
  sequence->SampleInterval = c.interval;
  sequence->NumberSweeps = 1;
  sequence->NumberLeaks = 0;
  sequence->FilterFactor = 3.0;

  struct Input {
    uint8_t kind;
    int16_t source;
    const char* unit;
  };
  // The current comes first because the first channel also drives the stimulus. The seven virtual
  // inputs must keep the order of the kinds in UpdateTraceCounts, through which the analysis finds
  // them.
  const Input inputs[9] = {{kAdcAnalog, Setup::Settings.CurrentIn, "A"},
                           {kAdcAnalog, Setup::Settings.VoltageIn, "V"},
                           {kAdcVirtual, LockIn::KindRealY, ""},
                           {kAdcVirtual, LockIn::KindImagY, ""},
                           {kAdcVirtual, LockIn::KindAdmitY, ""},
                           {kAdcVirtual, LockIn::KindPhase, "\xA1"},
                           {kAdcVirtual, LockIn::KindRealZ, ""},
                           {kAdcVirtual, LockIn::KindImagZ, ""},
                           {kAdcVirtual, LockIn::KindImpZ, ""}};
  for (int32_t k = 0; k < 9; ++k) {
    auto* channel = ChildOrNew<ChannelRecord>(tree, sequence, k + 1);
    if (channel == nullptr) {
      Alert::OK("Impedance Spectroscopy: creating channel failed.");
      return nullptr;
    }
    PgfPool::FillDefaultChannel(channel);
    // A calibration keeps only the averaged results in its text buffer, so its traces are not
    // written.
    channel->DoWrite = !p.EIS_Calibration;
    channel->CompressionFactor = 1;
    channel->CompressionSkip = 0;
    channel->CompressionOffset = 0;
    channel->CompressionMode = 0;
    // Segment 2 is the sine; segment 1 is the short constant stretch before it.
    channel->RelevantXSegment = 2;
    channel->RelevantYSegment = 2;
    channel->LinkedChannel = 1;
    channel->LeakDovurOn = false;
    channel->AdcKind = inputs[k].kind;
    channel->AdcChannel = inputs[k].source;
    Strings::Assign(channel->AdcUnit, Strings::CStr::Z(inputs[k].unit));
    if (k == 0) {
      channel->DacKind = kDacAnalog;
      channel->DacChannel = Setup::Settings.HoldOut;
      channel->StimToDacFlags = kStimScale | kLockInFlag;
      channel->LockInSkip = p.EIS_SkipCycles;
      channel->LockInAverage = 1;
      channel->SineCycle = c.cycle;
      channel->SineAmplitude = p.EIS_SineAmpl;
      channel->SineAmplSource = 0;
      channel->SineKind = 2;
      // The voltage monitor is the sequence's second trace: its count is the
      // amplifier's voltage trace where the trace properties name one, else
      // the plain count of the second trace (enumerator 1), as the recorded
      // trace takes it.
      channel->LockInVChannel = p.EIS_UseTheoStim ? 0 : DialogUt::AmplTrace_to_TraceID(1, false);
      channel->ZeroSegment = 1;
      // A current beyond the input's range breaks the sweep off: it is
      // measured again one range lower.
      channel->BreakMode = kBreakAbsAbove;
      // Breaks at 95 percent of the input's full range, before the reading saturates; a range of
      // 10 gives a level of 9.5. StartSequence sees the break through Continuous::Aborted.
      channel->BreakLevel = 0.95 * Amplifier::GetYRange(Setup::Settings.CurrentIn);
    } else {
      channel->DacKind = 0;
      channel->DacChannel = 0;
      channel->StimToDacFlags = 0;
      channel->ZeroSegment = k == 1 ? 1 : 0;
    }
    // Both segments hold whole samples, the sine whole cycles (at least a
    // second of them): the sweep's sample count is then the sum of its
    // segments', and the lock-in demodulates every cycle it holds.
    const double zeroDuration = std::max(1.0, std::round(0.05 / c.interval)) * c.interval;
    // Taking off 1e-9 before rounding up keeps a quotient such as 4.0000000001 from adding a whole
    // cycle. With a cycle of 0.15 s the minimum of one second needs 6.67 cycles, so 7 are played,
    // lasting 1.05 s.
    const double sineDuration = std::ceil(std::max(c.sweep, 1.0) / c.cycle - 1e-9) * c.cycle;
    for (int32_t s = 0; s < 2; ++s) {
      auto* segment = ChildOrNew<StimSegmentRecord>(tree, channel, s + 1);
      if (segment == nullptr) {
        Alert::OK(Strings::CStr::Z(s == 0 ? "Impedance Spectroscopy: creating ZeroSub segment failed."
                                          : "Impedance Spectroscopy: creating LockIn segment failed."));
        return nullptr;
      }
      PgfPool::FillDefaultStimSegment(sequence, segment);
      segment->SegmentClass = s == 0 ? Stim::Constant : Stim::Sine;
      segment->VoltageSource = 1;  // the holding potential
      segment->Voltage = 0;
      segment->Duration = s == 0 ? zeroDuration : sineDuration;
    }
    // A reused channel may have more than two segments, and these would lengthen the sweep.
    DeleteFrom(tree, channel, 3);
  }
  // Keeps the nine channels set up above and drops those left in a reused sequence.
  DeleteFrom(tree, sequence, 10);
  // Redraws the pool window only when nothing runs and this sequence is the one selected there.
  if (!StimBase::State.Acquiring && !StimBase::State.ProtocolRunning &&
      PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex == Tree::GetEntry(sequence)) {
    PgfBase::UpdateEverything(true);
  }
  bool warnings = false;
  if (!CheckStim::Check(tree, sequence, warnings, false, false)) return nullptr;
  return sequence;
}

// ---- the analysis ----

void UpdateTraceCounts() {
  // Old counts would make GetMethodTraceIndex treat their entries as taken.
  std::fill(std::begin(TraceCounts), std::end(TraceCounts), 0);
  TraceCounts[0] = GetMethodTraceIndex(1, 0);
  TraceCounts[1] = GetMethodTraceIndex(1, 1);
  const int32_t kinds[7] = {LockIn::KindRealY,  LockIn::KindImagY, LockIn::KindAdmitY, LockIn::KindPhase,
                            LockIn::KindRealZ, LockIn::KindImagZ, LockIn::KindImpZ};
  // The trace table numbers the lock-in results one below their kind value.
  for (int32_t i = 0; i < 7; ++i) TraceCounts[2 + i] = GetMethodTraceIndex(6, kinds[i] - 1);
}

// Rebuilds the "EIS" analysis method with five graphs and thirteen functions. TraceCounts is
// refreshed first because the functions take their traces from it. Returns false after an alert
// when the pool or a record is not available.
bool CreateAnalysis(const EISParams& p) {
  UpdateTraceCounts();
  OnlineRootRecord* root = OnlineBase::MasterRoot;
  if (root == nullptr) {
    Alert::OK("Impedance Spectroscopy: Analysis pool has not been created.");
    return false;
  }
  Tree::TreeDescriptor* pool = OnlineBase::MasterPool;
  OnlineMethodRecord* method = nullptr;
  int32_t methodIndex = 0;
  OnlineDialog::NameToMethod("EIS", root, method, methodIndex);
  const bool isNew = method == nullptr;
  if (method == nullptr) method = static_cast<OnlineMethodRecord*>(Tree::Create(pool, root));
  if (method == nullptr) {
    Alert::OK("Impedance Spectroscopy: Error creating analysis method. ");
    return false;
  }
  OnlineProcs::FillDefaultMethod(root, method);
  Strings::Assign(method->Name, "EIS");
  struct GraphPlan {
    const char* title;
    int16_t x, y;
  };
  // x and y are function numbers counted from 1 in the order of the plans table below: 8 and 9 are
  // RealZ and ImagZ, 2 is log(f) and 11 is log(ImpZ). Changing that table's order means changing
  // these numbers as well.
  const GraphPlan graphs[5] = {{"Nyquist Plot (Impedance)", 8, 9},
                               {"Bode Plot (Impedance)", 2, 11},
                               {"Bode Plot (Phase)", 2, 7},
                               {"Nyquist Plot (Admittance)", 5, 6},
                               {"Bode Plot (Admittance)", 2, 4}};
  for (int32_t k = 0; k < 5; ++k) {
    for (OnlineRootRecord* r : {OnlineBase::OnlineRoot, OnlineBase::MasterRoot}) {
      // Window states 1 and 2 are kept as they are; any other state becomes 1.
      if (r != nullptr && r->GraphWindow[k] != 1 && r->GraphWindow[k] != 2) r->GraphWindow[k] = 1;
    }
    OnlineGraphRecord& g = method->Graph[k];
    Strings::Assign(g.Header, Strings::CStr::Z(graphs[k].title));
    g.On = true;
    g.Overlay = true;
    g.OverlaySweeps = true;
    OnlineEntryRecord& e = g.Entry[0];
    e.On = true;
    e.XFunction = graphs[k].x;
    e.YFunction = graphs[k].y;
    e.Color[0] = e.Color[1] = e.Color[2] = 0;
    for (OnlineScalingRecord* s : {&g.XScaling, &g.YScaling}) {
      s->ScaleMode = kAutoAfterSweep;
      s->ZeroLine = false;
      s->NiceValues = true;
      s->Labels = true;
    }
    g.XScaling.Min = 0.0;
    g.XScaling.Max = 1.0;
  }
  OnlineFunctionRecord* f[kFunctions] = {};
  for (int32_t i = 0; i < kFunctions; ++i) {
    f[i] = ChildOrNew<OnlineFunctionRecord>(pool, method, i + 1);
    if (f[i] == nullptr) {
      Alert::OK("Impedance Spectroscopy: Error creating analysis functions. ");
      return false;
    }
  }
  struct FunctionPlan {
    const char* name;
    uint8_t kind;
    int32_t trace;    // TraceCounts index, -1: none
    int16_t operand;  // the function the log takes
  };
  // The position in this table is an interface: the graphs above, the log operands and the
  // GetLastResult calls all use it, counted from 1. StartSequence reads 12 and 13,
  // AfterSweepAcquisition reads 3 and 7. The third column is an index into TraceCounts (4 is
  // AdmitY, 8 is ImpZ); the fourth is a function number, so log(ImpZ) takes function 10.
  const FunctionPlan plans[kFunctions] = {
      {"f", kLockInHz, 0, 0},       {"log(f)", kLog, -1, 1},     {"AdmitY", kMean, 4, 0},
      {"log(AdmitY)", kLog, -1, 3}, {"RealY", kMean, 2, 0},      {"ImagY", kMean, 3, 0},
      {"Phase", kMean, 5, 0},       {"RealZ", kMean, 6, 0},      {"ImagZ", kMean, 7, 0},
      {"ImpZ", kMean, 8, 0},        {"log(ImpZ)", kLog, -1, 10}, {"Sine-max", kMaximum, 0, 0},
      {"Sine-min", kMinimum, 0, 0}};
  for (int32_t i = 0; i < kFunctions; ++i) {
    (void)OnlineProcs::FillDefaultFunction(f[i], plans[i].kind);  // a function record in hand: only a nil one is refused
    Strings::Assign(f[i]->Name, Strings::CStr::Z(plans[i].name));
    if (plans[i].trace >= 0) f[i]->YTrace = static_cast<int16_t>(TraceCounts[plans[i].trace]);
    if (plans[i].operand > 0) f[i]->RightOp = plans[i].operand;
  }
  // Indices 11 and 12 are functions 12 and 13, the extremes of the current trace, from which
  // StartSequence adapts the range for the next sweep. They are written to the Notebook only in
  // debug mode.
  for (int32_t i : {11, 12}) {
    f[i]->DoFit = true;
    f[i]->CursorSource = 1;
    f[i]->ToNotebook = p.EIS_Debug;
  }
  for (OnlineFunctionRecord* fn : f) OnlineFill::FunctionName(*fn);
  OnlineProcs::KeepMethodFunctions(pool, method, kFunctions, isNew);
  return true;
}

// ---- ranging ----

bool DoAutoRangingBeforeSeries(const EISParams& p) {
  Amplifier::SetFilter(2 * p.EIS_StartFreq);
  const int32_t dac = Setup::Settings.HoldOut;
  double factor = 1, offset = 0;
  // FALSE only for a DAC that drives no amplifier input: factor 1 and offset 0 are then right
  (void)Qor9n::AmplStimFactor(dac, factor, offset);
  Cycle c = GetSineProperties(p.EIS_StartFreq);
  // The cycle must fit the buffers: at a 0.01 s interval, 0.1 Hz needs 1000 points and fits, while
  // 0.09 Hz would need 1112 and is refused.
  if (c.points > kMaxCyclePoints) return false;
  std::vector<int16_t> out(kMaxCyclePoints), in(kMaxCyclePoints);
  const double holding = Amplifier::GetStimDacHolding();
  for (int32_t i = 0; i < c.points; ++i) {
    // One full sine around the holding value, converted to DAC units by factor and offset. Point
    // c.points would equal point 0, so the loop stops before it.
    const double v = (holding + p.EIS_SineAmpl * std::sin(i * kTwoPi / c.points)) * factor + offset;
    // Clamped before the cast, so a value beyond 16 bits stays at full scale instead of wrapping
    // to the opposite sign.
    out[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(Nearest(v), -32768, 32767));
  }
  const int32_t input = Setup::Settings.CurrentIn;
  // Each pass moves the range at most one step up (or a step down): the
  // gain list bounds the passes.
  for (int32_t pass = 0; pass <= kGainSteps; ++pass) {
    // A break requested by the user ends the passes, and with them the start.
    if (StimBase::State.ProgramStatus == StimBase::StatusBreak) return false;
    double interval = c.interval;
    // A failed acquisition (reported by the interface) gives no current to
    // range on: the start ends.
    if (!Vrl::StimAndSample(dac, input, interval, out.data(), kMaxCyclePoints, in.data(), kMaxCyclePoints, c.points))
      return false;
    int32_t low = 0, high = 0, lowAt = 0, highAt = 0;
    VectorInt::Limits(in.data(), c.points, low, high, lowAt, highAt, true);
    const double maximum = Vrl::AdcUnitsToVolts(input, high), minimum = Vrl::AdcUnitsToVolts(input, low);
    // False means that the range fits and was not changed.
    if (!Amplifier::AdaptRange(maximum, minimum, p.EIS_AutoRanging, p.EIS_Debug, true, 1)) return true;
    if (Amplifier::DialogPtr != nullptr && Amplifier::DialogPtr->open) ModDialog::Update(*Amplifier::DialogPtr);
  }
  // Reached when each pass still changed the range; the series then starts in the range reached
  // last.
  TermIO::WriteAlertLine("Impedance Spectroscopy: the current range did not settle before the series.");
  return true;
}

// ---- the start ----

namespace {

// The calibration REPEAT of a run's first frequency: the range of its run,
// at its first run the text buffer of one line per frequency.
bool PrepareCalibration(ProtBase::EventRecord* repeatEIS, EISParams& p, int32_t count, bool& firstRange) {
  ProtBase::EventRecord* outer = OwnedRepeat(repeatEIS, "EIS_Calibrate");
  if (outer == nullptr) {
    Alert::OK("Impedance Spectroscopy: preceding REPEAT EIS_Calibration event not found.");
    return false;
  }
  ProtBase::RepeatParams& r = outer->Params.Repeat;
  // Setting the range doubles as the test for support: an amplifier that refuses it cannot be
  // calibrated.
  if (!Amplifier::EIS_SetCurrentRange(r.RepeatIndex, 0)) {
    Alert::OK("Impedance Spectroscopy: this amplifier does not support EIS_Calibration.");
    return false;
  }
  firstRange = r.RepeatIndex <= 1;
  if (firstRange) {
    r.RepeatCount = Amplifier::EIS_GetCurrentRanges();
    r.RepeatMode = ProtBase::RepeatCounted;
    // The lock-in's phase setting is kept in the REPEAT because StartSequence switches it on for
    // the calibration; EndRepeat puts it back from here.
    if (LockInCalc::LockInSettings* s = LockInSettingsOf()) r.RepeatSpare = s->PhaseRange180 ? 1 : 0;
    // An existing buffer is emptied.
    Buffer::NamedBuffer buffer = Buffer::Create(EISCalibration::BufferName, Buffer::OrgText);
    if (buffer == nullptr) {
      Alert::OK("Impedance Spectroscopy: EIS_Calibration buffer failed to be created.");
      return false;
    }
    // One line per frequency must exist beforehand, as AfterSweepAcquisition fetches and replaces
    // line n. On later ranges the buffer is left alone, since it already holds the pairs measured
    // so far.
    if (!BufferText::Insert(buffer, 1, count)) {
      Alert::OK("Impedance Spectroscopy: EIS_Calibration buffer failed to be initialized.");
      return false;
    }
  }
  p.EIS_CalibIndex = r.RepeatIndex;
  if (r.RepeatIndex <= 1) StartTime = RealTime::GetTime();
  return true;
}

}  // namespace

// Prepares the next sweep. The REPEAT's run index decides the path: run 1 or below resets the
// frequency counters and prepares the run, later runs adapt the range from the last sweep and move
// on. On failure it returns false and sequence stays nullptr.
bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code) {
  sequence = nullptr;
  code = 0;
  if (event == nullptr) return false;
  EISParams& p = event->Params.Eis;
  Amplifier::SetAutoFilter(true);
  CheckParameters(p);
  if (!p.EIS_Calibration) RunControl::ActivateStore();
  ProtBase::EventRecord* repeat = OwnedRepeat(event, "EIS");
  if (repeat == nullptr) {
    Alert::OK("Impedance Spectroscopy: preceding owned REPEAT event not found.");
    return false;
  }
  ProtBase::RepeatParams& r = repeat->Params.Repeat;
  p.EIS_RepeatIndex = r.RepeatIndex;
  bool firstOfRun = false, firstRange = true;
  if (r.RepeatIndex > 1) {
    // FALSE: no range to adapt on this amplifier; the repeat goes on in the range it has
    (void)Amplifier::AdaptRange(OnlineRun::GetLastResult(12), OnlineRun::GetLastResult(13), p.EIS_AutoRanging,
                                p.EIS_Debug, false, 1);
  } else {
    firstOfRun = true;
    int32_t count = 0;
    double total = 0;
    DoGetTotLength(p, false, count, total);
    if (count < 1) return false;
    r.RepeatIndex = 1;
    r.RepeatCount = count;
    // Size of the whole grid, including points that share a cycle, because FreqIndex walks the
    // grid. RepeatCount above holds only the sweeps really made and can be smaller.
    p.EIS_FreqCount = GetFrequencyRangeProperties(p).count;
    // The loop below increments before it reads, so -1 leads to grid point 0; a last frequency of
    // 0 equals no real one, so that point is not skipped.
    p.EIS_FreqIndex = -1;
    p.EIS_LastFreq = 0;
    ProtRun::UpdateRepeatCounter(Tree::GetEntry(repeat), r);
    if (p.EIS_Calibration) {
      if (!PrepareCalibration(repeat, p, count, firstRange)) return false;
    } else {
      LockInCalc::LockInSettings* s = LockInSettingsOf();
      // a table it cannot load is said in its own alert; the sweep runs uncorrected
      if (s != nullptr && s->LMode == 4 && p.EIS_CalibTable) (void)LoadCalibration(nullptr);
      StartTime = RealTime::GetTime();
    }
    if (p.EIS_AutoRanging && !DoAutoRangingBeforeSeries(p)) return false;
  }
  const Grid g = GetFrequencyRangeProperties(p);
  Cycle c;
  // Moves on to the next grid point whose real frequency differs from the last one measured, the
  // same rule by which DoGetTotLength counted the runs.
  for (;;) {
    ++p.EIS_FreqIndex;
    if (p.EIS_FreqIndex >= p.EIS_FreqCount) {
      TermIO::WriteAlertLine("Impedance Spectroscopy: LocFreqIndex >= LocTotCount...");
      return false;
    }
    c = GetFrequencyCycleProperties(p, g, p.EIS_FreqIndex);
    if (c.frequency != p.EIS_LastFreq) break;
  }
  double f = c.frequency;
  // LastFreq is still 0 in the first sweep of a run, so a break left over from an earlier series
  // does not cause a repetition.
  if (Continuous::Aborted() && p.EIS_LastFreq > 0) {
    // The last sweep was broken off beyond the range: the same frequency
    // again, one gain lower, whatever the amplifier kind. The input's full
    // scale tells whether the gain moved: at the lowest gain (or without a
    // gain control) the overload cannot be avoided, and the spectrum goes
    // on with its next frequency rather than repeating this one forever.
    const double before = Amplifier::MaxImonCurrent();
    AmplProcs::StepGain(false);
    if (Amplifier::MaxImonCurrent() != before) {
      f = p.EIS_LastFreq;
      // The loop has already moved on, say from 12 to 13; going back to 12 makes CreateSequence
      // build the same cycle again. If points were skipped on the way, the one before the new
      // point has the same cycle as the last sweep, so one step back is enough.
      --p.EIS_FreqIndex;
      // The repetition is a run of the REPEAT of its own: the loop gets one
      // run more, or the band's last frequency would go unmeasured.
      ++r.RepeatCount;
      ProtRun::UpdateRepeatCounter(Tree::GetEntry(repeat), r);
    } else {
      TermIO::WriteAlertLine("Impedance Spectroscopy: current beyond the range at the lowest gain.");
    }
  }
  p.EIS_LastFreq = f;
  if (p.EIS_Calibration) {
    if (LockInCalc::LockInSettings* s = LockInSettingsOf()) s->PhaseRange180 = true;
    // Phase 0 and attenuation 1 change nothing, so the calibration measures the amplifier without
    // an earlier correction.
    LockInDialog::UpdateManualCorrection(0.0, 1.0);
  } else {
    // Looked up for each sweep, since both the frequency and the current range may have changed
    // since the last one.
    GetCalibrationCorrection(p, f, Amplifier::EIS_GetCurrentRangeIndex(nullptr));
  }
  StimulationRecord* built = CreateSequence(p, p.EIS_FreqIndex);
  if (built == nullptr) return false;
  int32_t index = 0;
  if (!MethodProcs::StoreEventText(event, "Impedance Spectroscopy", index)) return false;
  // Once per whole run: a calibration starts each range at its first frequency too, but only the
  // first range may create the analysis.
  if (firstOfRun && firstRange) {
    if (!CreateAnalysis(p)) return false;
    if (!p.EIS_Calibration && !FileIO::NewExperiment()) {
      Alert::OK("Impedance Spectroscopy: Creating group failed.");
      return false;
    }
  }
  ShowTotLength();
  // Follows the last failure exit, so a refused start leaves ranging untouched. With ranging off,
  // the gain cannot change during a sweep; the series and break hooks restore the saved states.
  OldAutoRanging = Amplifier::SetAutoRanging(false);
  OldStimRanging = Amplifier::SetStimRanging(false);
  OldAutoRangingDefined = OldStimRangingDefined = true;
  sequence = built;
  code = index;
  return true;
}

// ---- hooks ----

void AfterSweepAcquisition() {
  ProtBase::EventRecord* event = ProtBase::Event;
  if (!StimBase::State.ProtocolRunning || event == nullptr || event->Kind != ProtBase::EIS ||
      !event->Params.Eis.EIS_Calibration) {
    return;
  }
  ProtBase::EventRecord* repeat = OwnedRepeat(event, "EIS");
  Buffer::NamedBuffer buffer = Buffer::Lookup(EISCalibration::BufferName);
  if (repeat == nullptr || buffer == nullptr) return;
  // Run n of the inner REPEAT owns line n, so each range adds its pair to the same line as the
  // ranges before it. Ten ranges take 4 + 11 + 10 x 22 = 235 characters, well within the line.
  const int32_t n = repeat->Params.Repeat.RepeatIndex;
  char line[512] = {};
  BufferText::Get(buffer, n, line);
  const double phase = OnlineRun::GetLastResult(7);
  // Function 3 is the mean admittance. Multiplied by the model cell's resistance it gives 1 for a
  // true reading; an admittance of 0.98e-7 with a resistance of 1e7 gives 0.98.
  const double attenuation = OnlineRun::GetLastResult(3) * Amplifier::ModelCellResistance();
  // An empty line means that this is the first range: the counter and frequency are written once,
  // before the first pair.
  if (line[0] == 0) EISCalibration::StartLine(n, event->Params.Eis.EIS_LastFreq, line);
  EISCalibration::AppendPair(phase, attenuation, line);
  if (!BufferText::Replace(buffer, n, Strings::CStr::Of(line))) {
    TermIO::WriteAlertLine("Impedance Spectroscopy: error storing calibration values");
  }
}

// Serves both the series end and the break. Clearing each flag after use makes a second call
// harmless, so a state saved for an older sweep is not applied again.
void ResetAfterAcquisition() {
  if (OldAutoRangingDefined) {
    // this amplifier control has no switchable ranging: it answers FALSE and changes nothing
    (void)Amplifier::SetAutoRanging(OldAutoRanging);
    OldAutoRangingDefined = false;
  }
  if (OldStimRangingDefined) {
    (void)Amplifier::SetStimRanging(OldStimRanging);  // the same: no stimulus ranging to switch here
    OldStimRangingDefined = false;
  }
}

void AfterSeriesAcquisition() { ResetAfterAcquisition(); }

void AfterBreak() { ResetAfterAcquisition(); }

// Finishes a calibration when its outer REPEAT ends; other REPEATs, including the inner one owned
// by "EIS", are ignored.
void EndRepeat(ProtBase::EventRecord* repeat) {
  if (repeat == nullptr || repeat->Kind != ProtBase::Repeat ||
      !Strings::Equal(repeat->Params.Repeat.RepeatOwner, "EIS_Calibrate")) {
    return;
  }
  (void)EISCalibration::StoreCalibration();  // a file it could not store is said in its own alert and Notebook line
  if (LockInCalc::LockInSettings* s = LockInSettingsOf()) s->PhaseRange180 = repeat->Params.Repeat.RepeatSpare != 0;
  if (LockIn::Dialog.open) ModDialog::UpdateValues(LockIn::Dialog);
  // Comes last, because repeat is an event of the protocol and its saved phase setting must be
  // read before the protocol is deleted.
  if (!Amplifier::DebugOn()) ProtProcs::DeleteProt();
}

// Builds and starts a protocol named "EIS_Calibrate" that measures the spectrum once per current
// range. StartSequence later looks for a REPEAT owned by "EIS" before the EIS event and for one
// owned by "EIS_Calibrate" before that, so the outer REPEAT is inserted first.
void Calibrate() {
  if (StimBase::State.ProtocolRunning) {
    TermIO::WriteAlertLine("Cannot start a Calibration while executing a protocol!");
    return;
  }
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Cannot start a Calibration while acquiring a series!");
    return;
  }
  // Removes a protocol left from an earlier calibration. It is made current before DeleteProt is
  // called, and the loop ends there because the entry numbers have changed.
  for (int32_t n = 1; ProtBase::ProtocolRoot != nullptr && n <= Tree::Entries(ProtBase::ProtocolRoot); ++n) {
    auto* protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, n));
    if (protocol == nullptr || !Strings::Equal(protocol->Name, "EIS_Calibrate")) continue;
    ProtBase::Protocol = protocol;
    ProtProcs::DeleteProt();
    break;
  }
  if (!ProtProcs::CreateNew("EIS_Calibrate")) {
    Alert::OK("Protocol \"EIS_Calibrate\" could not be created.");
    return;
  }
  int32_t position = 0;
  bool wasEmpty = false;
  if (!ProtProcs::InsertItem(ProtBase::Repeat, true, position, wasEmpty)) {
    Alert::OK("Protocol event \"REPEAT\" could not be created.");
    return;
  }
  // The insertion makes the new event the current one.
  ProtBase::EventRecord* outer = ProtBase::Event;
  if (outer == nullptr || outer->Kind != ProtBase::Repeat) {
    Alert::OK("Protocol event \"REPEAT\" not found.");
    return;
  }
  // Remembered so that the REPEAT can be fetched again after the next insertion, instead of
  // relying on the older pointer.
  const int32_t outerIndex = ProtBase::CurrentEvent;
  if (!ProtProcs::InsertItem(ProtBase::EIS, true, position, wasEmpty)) {
    Alert::OK("Protocol event \"EIS\" could not be created.");
    return;
  }
  ProtBase::EventRecord* eis = ProtBase::Event;
  if (eis == nullptr || eis->Kind != ProtBase::EIS) {
    Alert::OK("Protocol event \"EIS\" not found.");
    return;
  }
  EISParams& p = eis->Params.Eis;
  // From 25000 Hz to 1 Hz at 100 per decade the grid has 436 points, which fits the 512 rows of
  // the calibration table. It runs downwards because the table lookup expects descending
  // frequencies.
  p.EIS_StartFreq = 25000;
  p.EIS_EndFreq = 1;
  p.EIS_SineAmpl = 0.01;
  p.EIS_FreqPerDec = 100;
  p.EIS_CycleCount = 3;
  p.EIS_SkipCycles = 1;
  p.EIS_UseTheoStim = StimBase::ProgramKind != StimBase::KindPotentiostat;
  p.EIS_AutoRanging = false;
  p.EIS_Calibration = true;
  p.EIS_CalibTable = true;
  outer = ProtProcs::EventAt(outerIndex);
  if (outer != nullptr && outer->Kind == ProtBase::Repeat) {
    ProtBase::RepeatParams& r = outer->Params.Repeat;
    r.RepeatCount = Amplifier::EIS_GetCurrentRanges();
    r.RepeatMode = ProtBase::RepeatCounted;
    r.RepeatIndex = 0;
    r.RepeatLastStart = 0.0;
    // PrepareCalibration and EndRepeat recognise the calibration's outer loop by this owner text.
    Strings::Assign(r.RepeatOwner, "EIS_Calibrate");
    const LockInCalc::LockInSettings* s = LockInSettingsOf();
    r.RepeatSpare = s != nullptr && s->PhaseRange180 ? 1 : 0;
  }
  Amplifier::SetVoltageRange(0);
  if (ProtDialog::Dialog.open) (void)ModDialog::BringToFront(ProtDialog::Dialog);  // only raises a window: it cannot fail
  if (!ProtRun::ExecuteChain("EIS_Calibrate", false, &ProtRun::NoCompletion)) {
    Alert::OK("Protocol \"EIS_Calibration\" failed to start.");
  }
}

// ---- calibration table ----

bool LoadCalibration(Vivero::SeriesRecord* series) { return EISCalibration::LoadCalibration(series); }

// When no table applies, the lock-in's manual correction keeps the values it has; the initial 0
// and 1 are not sent.
void GetCalibrationCorrection(const EISParams& p, double frequency, int32_t rangeIndex) {
  double phase = 0, attenuation = 1;
  if (EISCalibration::GetCalibrationCorrection(p.EIS_CalibTable, frequency, rangeIndex, phase, attenuation)) {
    LockInDialog::UpdateManualCorrection(phase, attenuation);
  }
}

// ---- the editor ----

void CheckInput(EISParams& p) {
  if (ModDialog::GetSelectionMode() == 1 || ProtBase::Event == nullptr) return;
  CheckParameters(p);
  // The sequence is built for the lowest frequency, whose cycle is the longest, so the stimulus
  // check sees the most demanding sweep of the spectrum.
  const Grid g = GetFrequencyRangeProperties(p);
  (void)CreateSequence(p, p.EIS_EndFreq < p.EIS_StartFreq ? g.count - 1 : 0);
  if (p.EIS_Debug) {
    int32_t count = 0;
    double total = 0;
    DoGetTotLength(p, true, count, total);
  }
}

// The list item holds a position, not a count: position 3 stands for 10 frequencies per decade.
// UpdateFreqPerDecade converts the other way.
void SetFreqPerDecade(DialogTypes::DialogRecord& dialog, EISParams& p) {
  const DialogTypes::DialogItem* list = DialogTypes::ItemOf(dialog, 413);
  if (list == nullptr || list->value == nullptr) return;
  p.EIS_FreqPerDec = FreqPerDecade_to_Integer(static_cast<int32_t>(DialogTypes::ValueAsReal(*list)));
  CheckInput(p);
}

void UpdateFreqPerDecade(DialogTypes::DialogRecord& dialog, const EISParams& p) {
  DialogTypes::DialogItem* list = DialogTypes::ItemOf(dialog, 413);
  if (list == nullptr || list->value == nullptr) return;
  (void)DialogTypes::StoreReal(*list, FreqPerDecade_to_Enumeration(p.EIS_FreqPerDec));  // a whole number into the item's own value: it cannot be refused
}

void UpdateTotLength(DialogTypes::DialogRecord& dialog, const EISParams& p) {
  if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, 422)) GetTotLength(p, Strings::Str(it->text));
}

// Writes the duration, or the time left during a run, into the open protocol editor. It does
// nothing when the current event is not an EIS event, as the parameters are read from that event.
void ShowTotLength() {
  const ProtBase::EventRecord* e = ProtBase::Event;
  if (e == nullptr || e->Kind != ProtBase::EIS || !ProtDialog::Dialog.open) return;
  DialogTypes::DialogItem* it = DialogTypes::ItemOf(ProtDialog::Dialog, 456);
  if (it == nullptr) return;
  GetTotLength(e->Params.Eis, Strings::Str(it->text));
  ModDialog::UpdateItem(ProtDialog::Dialog, 456);
}

// The time left changes with the clock alone, so the text is refreshed on each tick while a
// protocol runs.
void UpdateTimeTic() {
  if (StimBase::State.ProtocolRunning) ShowTotLength();
}

void InitModule() {
  OldAutoRanging = OldAutoRangingDefined = false;
  OldStimRanging = OldStimRangingDefined = false;
  std::fill(std::begin(TraceCounts), std::end(TraceCounts), 0);
  StartTime = 0;
  EISCalibration::InitModule();
  // Connects the sweep, series and break hooks. The calibration values are collected and the
  // ranging states restored through them, so StartSequence depends on this registration.
  MethodHooks::Register(MethodHooks::SlotEIS, &AfterSweepAcquisition, &AfterSeriesAcquisition, &AfterBreak);
}

void ModuleInit() { InitModule(); }

}  // namespace EIS_Method
