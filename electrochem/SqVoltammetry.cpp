// SqVoltammetry: see SqVoltammetry.h.
#include "electrochem/SqVoltammetry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "amplifier/control/Amplifier.h"
#include "analysis/OnlineBase.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFill.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/LongMath.h"
#include "config/Setup.h"
#include "electrochem/MethodProcs.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtDialog.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "hooks/RunControl.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"

namespace SqVoltammetry {

// Turns the square-wave parameters into the sequence "SWV" and the analysis method that plots the
// difference current against the mean potential. CheckParameters fits period, scan rate and sample
// interval to each other and hands them to CreateSequence, which drives the wave on one channel
// and derives forward, reverse, difference and mean traces with one point per period.
// CreateAnalysis then adds the graph and, depending on the analysis kind, peak functions. This
// array is the link between the two: it holds each role's trace number, and AssignTraceIDs must
// fill it before a build instruction or a function uses it.
int32_t channel_ID[Roles] = {};

namespace {

constexpr uint8_t kDacOff = 0, kDacAnalog = 1, kAdcAnalog = 1, kAdcVirtual = 4;
constexpr uint8_t kTrace = 39, kExtremum = 7, kExtrAmplitude = 53;
constexpr uint8_t kAutoAfterSweep = 2;
constexpr uint8_t kBaselineZero = 0, kBaselineAuto = 2;
constexpr uint8_t kResultKind = 11;
// Samples in one square-wave period. CheckParameters makes the period exactly this many intervals
// long, and the compressed channels use it as their factor, so one block is one period.
constexpr int32_t kPeriodSamples = 100;
// The window is a fraction of a half period of 50 samples, so 0.02 is one sample, the least that
// can be averaged. The shortest period of 0.5 ms asks for a 5 µs interval.
constexpr double kMinTau = 0.0005, kMinWindow = 0.02, kMinPeak = 0.001;

bool Potentiostat() { return StimBase::ProgramKind == StimBase::KindPotentiostat; }

// Names both the recorded trace and the analysis function that reads it, so the two carry the same
// label.
const char* MeanName() { return Potentiostat() ? "E-mean" : "V-mean"; }

template <typename T>
T* ChildOrNew(Tree::TreeDescriptor* tree, void* node, int32_t n) {
  // Asked for in rising order by the callers, so no more than one child is missing at a time.
  if (Tree::Entries(node) >= n) return static_cast<T*>(Tree::Get(node, n));
  return static_cast<T*>(Tree::Create(tree, node));
}

// Works from the last child backwards, so the children before it keep their numbers.
void DeleteFrom(Tree::TreeDescriptor* tree, void* node, int32_t first) {
  while (Tree::Entries(node) >= first) {
    void* last = Tree::Get(node, Tree::Entries(node));
    Tree::Delete(tree, last);
  }
}

// Converting a double outside the range of int32_t directly would be undefined in C++, hence the
// helper.
int32_t Round(double x) { return LongMath::ToInt32Sat(std::round(x)); }

// Zero is refused as well, because the scan rate and the period are used as divisors.
bool Valid(double x) { return LongMath::IsValidNumber(x) && x != 0.0; }

// The left cursor leads: the right one gives way to keep 1 mV between them. In a scan from 0 to
// 0.5 V, 0.2 and 0.1 become 0.2 and 0.201. At the end of the scan the last line can close the gap
// again, which RightCheck then reopens.
void LeftCheck(double& from, double& to, const ProtBase::SqrVoltammParams& p) {
  from = std::max(from, p.SqStartPot);
  if (to < from + kMinPeak) to = from + kMinPeak;
  to = std::min(to, p.SqEndPot);
}

// The mirror of LeftCheck, with the right cursor leading: 0.2 and 0.1 become 0.099 and 0.1.
void RightCheck(double& from, double& to, const ProtBase::SqrVoltammParams& p) {
  to = std::min(to, p.SqEndPot);
  if (from > to - kMinPeak) from = to - kMinPeak;
  from = std::max(from, p.SqStartPot);
}

void Show(DialogTypes::DialogRecord& dialog, int32_t item, double value) {
  if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, item); it != nullptr && it->value != nullptr) {
    (void)DialogTypes::StoreReal(*it, value);  // only shows the value: a refused one leaves the item as it was
  }
}

// On FALSE the caller's value is untouched, so the callers test the result before they use it.
bool Read(DialogTypes::DialogRecord& dialog, int32_t item, double& value) {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, item);
  if (it == nullptr || it->value == nullptr) return false;
  value = DialogTypes::ValueAsReal(*it);
  return true;
}

// Tells whether a redraw is useful: the sequence is the selected one and neither an acquisition
// nor a protocol is running.
bool EditorShowsSequence(const StimulationRecord* sequence) {
  return !StimBase::State.Acquiring && !StimBase::State.ProtocolRunning &&
         PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex == Tree::GetEntry(sequence);
}

}  // namespace

// ---- trace numbering ----

bool ExistsInChannelList(int32_t id, int32_t beforeRole) {
  // Looks just at the roles before beforeRole, since the later ones have no number yet. For role 0
  // nothing is compared and the answer is FALSE.
  for (int32_t k = 0; k < std::min(beforeRole, static_cast<int32_t>(Roles)); ++k) {
    if (channel_ID[k] == id) return true;
  }
  return false;
}

bool IsFreeTraceID(int32_t id) {
  // The count is capped by the table's capacity, and the range test comes before the lookup, so id
  // - 1 stays inside the table.
  const int32_t shown = std::min<int32_t>(Setup::Settings.TcCount, Setup::TcTableCapacity);
  return id >= 1 && id <= shown && Setup::Settings.TcTable[id - 1].Kind == 0;
}

int32_t TraceKind_to_TraceID(int32_t role) {
  // Finds the fallback number: role 2 starts at 3, and if the earlier roles hold 3 and 4 it ends
  // at 5. The loop ends because there are no more taken numbers than earlier roles.
  int32_t first = role + 1;
  while (ExistsInChannelList(first, role)) ++first;
  const uint8_t kind = role <= RolePotential ? 1 : kResultKind;
  // The two amplifier traces are numbered in pairs: with ActiveAmplifier 1 the current is 2 and
  // the potential 3. The result roles use role - 2.
  const int32_t code =
      role <= RolePotential ? 2 * StimBase::State.ActiveAmplifier + (role == RoleCurrent ? 0 : 1) : role - 2;
  const int32_t found = DialogUt::GetTraceIndex(kind, code, first - 1);
  // A matching entry in the trace table is preferred to a free one, so the role keeps the number
  // it already has there.
  if (found > 0) return found;
  const int32_t shown = std::min<int32_t>(Setup::Settings.TcCount, Setup::TcTableCapacity);
  // The table is not changed when a number is given out, so an entry taken by an earlier role
  // still looks free. The second test keeps two roles from getting the same number.
  for (int32_t id = role + 1; id <= shown; ++id) {
    if (IsFreeTraceID(id) && !ExistsInChannelList(id, role)) return id;
  }
  // No free entry left: the first number no earlier role holds.
  return first;
}

// The trace numbers of all roles, in role order, as the sequence's build
// instructions give them to the traces.
void AssignTraceIDs() {
  std::fill(std::begin(channel_ID), std::end(channel_ID), 0);
  // The order matters: each role avoids the numbers of the roles before it, which must already be
  // in the array.
  for (int32_t k = RoleCurrent; k <= RoleMean; ++k) channel_ID[k] = TraceKind_to_TraceID(k);
}

// Appends to what is there, so a formula has to be written first. The difference trace can read
// T3-T4;Name="I-diff",Tcount=5,TcKind(11,2).
void AppendTraceIdAndKind(Strings::Str text, Strings::CStr name, int32_t id, int32_t kind) {
  const std::string add = ";Name=\"" + Strings::ToStd(name) + "\",Tcount=" + std::to_string(id) + ",TcKind(" +
                          std::to_string(kResultKind) + "," + std::to_string(kind) + ")";
  // The whole new text is put together before the assignment, because text is both source and
  // target.
  Strings::AssignStd(text, Strings::ToStd(Strings::CStr(text)) + add);
}

bool IsSWVTrace(const Vivero::TraceRecord* trace) {
  return trace != nullptr && trace->SourceKind == static_cast<char>(kAdcVirtual) &&
         (trace->SourceNumber == kDiffVirtualType || trace->SourceNumber == kDiffVirtualType + 1);
}

void FillTraceFields(Vivero::TraceRecord* trace, StimulationRecord* sequence) {
  // Other traces, and a nil one, are left as they are.
  if (!IsSWVTrace(trace)) return;
  const ChannelRecord* da = StimDecode::GetTraceDASource(trace, sequence);
  if (da == nullptr || !(da->SquareCycle > 0)) return;
  // One point per square-wave period.
  trace->XInterval = da->SquareCycle;
}

void AppendName(int32_t kind, Strings::Str text) {
  static const char* const kNames[] = {"I-forward", "I-reverse", "I-diff", nullptr, "I-sub"};
  const char* name = "-";
  if (kind == 3) {
    // The mean's name depends on the program edition, so its place in the table is empty and must
    // not be read. Kinds outside 0 to 4 give "-".
    name = MeanName();
  } else if (kind >= 0 && kind < 5) {
    name = kNames[kind];
  }
  Strings::AssignStd(text, Strings::ToStd(Strings::CStr(text)) + name);
}

// ---- the checks ----

void DoCheckCursors(ProtBase::SqrVoltammParams& p, bool leftFirst) {
  // Both orders run both checks; the first decides which cursor gives way. With a scan ending at
  // 0.5 V and both cursors there, LeftCheck leaves no gap and RightCheck then moves the left one
  // to 0.499.
  if (leftFirst) {
    LeftCheck(p.SqCursorLeft1, p.SqCursorRight1, p);
    LeftCheck(p.SqCursorLeft2, p.SqCursorRight2, p);
    RightCheck(p.SqCursorLeft1, p.SqCursorRight1, p);
    RightCheck(p.SqCursorLeft2, p.SqCursorRight2, p);
  } else {
    RightCheck(p.SqCursorLeft1, p.SqCursorRight1, p);
    RightCheck(p.SqCursorLeft2, p.SqCursorRight2, p);
    LeftCheck(p.SqCursorLeft1, p.SqCursorRight1, p);
    LeftCheck(p.SqCursorLeft2, p.SqCursorRight2, p);
  }
}

// Corrects p in place. Without build the answer is nil even when all is well, so nil means a
// refusal just when build is set.
StimulationRecord* CheckParameters(ProtBase::SqrVoltammParams& p, bool build) {
  // The graph plots these two traces against each other, so they cannot be switched off.
  p.SqCreateIdiff = true;
  p.SqCreateEmean = true;
  // The scan rate divides the potential span below. The question is repeated until the rate is not
  // zero; a cancelled dialog puts the zero back and gives up.
  while (p.SqScanRate == 0.0) {
    if (!InputDialog::One("Square Wave Voltammetry", "Scan Rate cannot be zero", &p.SqScanRate,
                          InputDialog::KindReal64)) {
      p.SqScanRate = 0.0;
      return nullptr;
    }
  }
  double interval = 0.0;
  int32_t n = 0;
  // Good input needs one pass. Equal potentials, say 0.2 and 0.2, give no scan: pass 0 and pass 1
  // fail, then 0 to 0.1 V is put in and pass 2 gets one period of 0.1 s.
  for (int32_t pass = 0; pass <= 3; ++pass) {
    const double t = std::fabs((p.SqEndPot - p.SqStartPot) / p.SqScanRate);
    if (!(p.SqTau >= kMinTau)) p.SqTau = kMinTau;
    n = LongMath::ToInt32Sat(std::round(t / p.SqTau));
    // The period is adjusted so that whole periods fill the scan: 0.5 V at 0.1 V/s takes 5 s, and
    // a period of 0.03 s gives n = 167 and about 0.02994 s.
    p.SqTau = t / n;
    interval = Vrl::CheckSampleInterval(p.SqTau / kPeriodSamples);
    // The interval may have been changed by the check, so the period follows from it, and then the
    // rate, so that n periods still end at SqEndPot. A falling scan gets a negative rate here.
    p.SqTau = kPeriodSamples * interval;
    p.SqScanRate = (p.SqEndPot - p.SqStartPot) / (p.SqTau * n);
    if (pass == 3 || (Valid(p.SqScanRate) && Valid(p.SqTau))) break;
    if (pass >= 1) {
      p.SqStartPot = 0.0;
      p.SqEndPot = 0.1;
    }
    // With 1 V/s and a period equal to the span, the next pass finds exactly one period.
    p.SqScanRate = 1.0;
    p.SqTau = std::fabs(p.SqStartPot - p.SqEndPot);
  }
  p.SqSampleLeft = std::clamp(p.SqSampleLeft, 0.0, 1.0 - kMinWindow);
  p.SqSampleRight = std::clamp(p.SqSampleRight, kMinWindow, 1.0);
  // The right edge gives way: 0.7 and 0.5 become 0.7 and 0.72. It stays within 1 because the left
  // edge was held to 0.98.
  if (p.SqSampleRight < p.SqSampleLeft + kMinWindow) p.SqSampleRight = p.SqSampleLeft + kMinWindow;
  DoCheckCursors(p, true);
  if (!build) return nullptr;
  // Potentials that are not numbers leave no scan to build.
  if (!Valid(p.SqScanRate) || !Valid(p.SqTau) || n < 1) {
    Alert::OK("Square Wave Voltammetry: creating stimulus failed.");
    return nullptr;
  }
  return CreateSequence(p, p.SqTau * n, interval, p.SqTau);
}

// ---- the sequence ----

StimulationRecord* CreateSequence(ProtBase::SqrVoltammParams& p, double scanTime, double interval, double period) {
  // Cleared before the first possible return, so a failed build leaves no old trace numbers
  // behind.
  std::fill(std::begin(channel_ID), std::end(channel_ID), 0);
  Tree::TreeDescriptor* tree = PgfBase::PgfPoolTree;
  StimulationRecord* sequence = PgfProcs::FindSequence("SWV");
  if (sequence == nullptr && tree != nullptr && PgfBase::PgfPoolRoot != nullptr) {
    sequence = static_cast<StimulationRecord*>(Tree::Create(tree, PgfBase::PgfPoolRoot));
    // A method's own sequence is not written to the pool file, unless the
    // amplifier's debug pane is on.
    if (sequence != nullptr && !Amplifier::DebugOn()) Tree::SetStore(sequence, false);
  }
  if (sequence == nullptr) {
    Alert::OK("Square Wave Voltammetry: creating stimulus failed.");
    return nullptr;
  }
  if (p.SqCycles < 1) p.SqCycles = 1;
  PgfPool::FillDefaultStimulation(sequence, "SWV");
  Strings::Assign(sequence->AnalName, "SWV");
  sequence->SampleInterval = interval;
  // One sweep runs per cycle, which is why the count was raised to at least 1 above.
  sequence->NumberSweeps = p.SqCycles;
  sequence->NumberLeaks = 0;
  sequence->FilterFactor = 3.0;
  sequence->SlowSampling = true;  // gap-free

  // Needed before the channel loop, because the instructions of one channel name the numbers of
  // others.
  AssignTraceIDs();
  const auto id = [](int32_t k) { return std::to_string(channel_ID[k]); };

  const double left = p.SqSampleLeft, right = p.SqSampleRight;
  // The samples of each period left out of the mean. A window from 0.8 to 1.0 of a half period is
  // 10 samples, so 90 are skipped.
  const int32_t skip = Round(kPeriodSamples * (1.0 - (right - left) / 2.0));
  for (int32_t k = RoleCurrent; k <= RoleMean; ++k) {
    // Role k is child k + 1 of the sequence, so the roles must be made in this order.
    auto* channel = ChildOrNew<ChannelRecord>(tree, sequence, k + 1);
    if (channel == nullptr) {
      Alert::OK("Square Wave Voltammetry: creating channel failed.");
      return nullptr;
    }
    PgfPool::FillDefaultChannel(channel);
    channel->CompressionFactor = 1;
    channel->CompressionSkip = 0;
    channel->CompressionOffset = 0;
    channel->CompressionMode = 0;
    channel->RelevantXSegment = 1;
    channel->RelevantYSegment = 1;
    channel->LinkedChannel = 1;
    channel->LeakDovurOn = false;
    channel->DacKind = kDacOff;
    channel->DacChannel = 0;
    channel->StimToDacFlags = 0;
    channel->AdcKind = kAdcAnalog;
    // Decides the input and the unit together: the currents read CurrentIn in A, the potentials
    // VoltageIn in V.
    const bool current = k == RoleCurrent || k == RoleForward || k == RoleReverse || k == RoleDiff;
    channel->AdcChannel = current ? Setup::Settings.CurrentIn : Setup::Settings.VoltageIn;
    Strings::Assign(channel->AdcUnit, current ? "A" : "V");
    if (k >= RoleForward) {
      channel->CompressionFactor = kPeriodSamples;
      channel->CompressionMode = 3;  // the mean of each block, as reals
    }
    char text[sizeof channel->BuildInstruction] = {};
    Strings::Str instruction(text);
    switch (k) {
      case RoleCurrent:
        // Just this channel drives the output; the others keep kDacOff from above and record.
        channel->DacKind = kDacAnalog;
        channel->DacChannel = Setup::Settings.HoldOut;
        channel->StimToDacFlags = p.SqRelToEinit ? 3 : 1;
        channel->SquareWave = true;
        channel->SetLastSegVmemb = p.SqKeep;
        channel->SquareKind = 0;
        channel->SquareCycle = period;
        channel->SquarePosAmplitude = p.SqDovurAmpl;
        // The two half periods lie the same distance above and below the ramp, so an amplitude of
        // 25 mV gives 50 mV between them.
        channel->SquareNegAmplitude = -p.SqDovurAmpl;
        channel->SquareDurFactor = 0.5;
        // The ramp advances by this much per period: 0.1 V/s with 10 ms gives 1 mV.
        channel->SquareStep = p.SqScanRate * period;
        channel->SquarePosSource = channel->SquareNegSource = 0;
        channel->DoWrite = p.SqCreateImon;
        Strings::AssignStd(instruction, ";Tcount=" + id(k) + ",Flush");
        break;
      case RolePotential:
        channel->DoWrite = p.SqCreateEmon;
        Strings::AssignStd(instruction, ";Tcount=" + id(k));
        break;
      case RoleForward:
      case RoleReverse:
        channel->DoWrite = k == RoleForward ? p.SqCreateIforw : p.SqCreateIreverse;
        channel->CompressionSkip = skip;
        // Counts back from the end of the period to the end of the window. With right = 0.9 the
        // forward offset is -55 and the reverse one -5, half a period or 50 samples apart.
        channel->CompressionOffset =
            -Round(kPeriodSamples * ((k == RoleForward ? 2.0 : 1.0) - right) / 2.0);
        AppendTraceIdAndKind(instruction, k == RoleForward ? "I-forward" : "I-reverse", channel_ID[k],
                             k - RoleForward);
        break;
      case RoleDiff:
        // Calculated from the two averaged currents, not sampled, so the formula comes first in
        // the instruction and the name and number follow it.
        channel->AdcKind = kAdcVirtual;
        channel->AdcChannel = kDiffVirtualType;
        channel->DoWrite = true;
        Strings::AssignStd(instruction, "T" + id(RoleForward) + "-T" + id(RoleReverse));
        AppendTraceIdAndKind(instruction, "I-diff", channel_ID[k], 2);
        // Refers to the recorded current trace, as the mean trace below refers to the recorded
        // potential.
        Strings::AssignStd(instruction, Strings::ToStd(Strings::CStr(text)) + ",Yrange(" + id(RoleCurrent) + ",1)");
        break;
      default:
        channel->DoWrite = true;
        AppendTraceIdAndKind(instruction, Strings::CStr::Z(MeanName()), channel_ID[k], 3);
        Strings::AssignStd(instruction,
                           Strings::ToStd(Strings::CStr(text)) + ",Yrange(" + id(RolePotential) + ",1)");
        break;
    }
    Strings::Assign(channel->BuildInstruction, Strings::CStr::Of(text));

    // One segment's values. The two rows below are given to each channel, so that the recording
    // channels have the same timing as the driving one.
    struct SegmentPlan {
      uint8_t segmentClass;
      double voltage, duration, rate, factor, increment;
    };
    const double from = p.SqStartPot, to = p.SqEndPot;
    // The square-wave scan is followed by a segment of no length at the end potential. With
    // SqAlternate both factors are -1 and the increments have opposite signs: -0.5 and 0.5 for a
    // scan from 0 to 0.5 V.
    const SegmentPlan plan[2] = {
        {Stim::Square, from, scanTime, p.SqScanRate, p.SqAlternate ? -1.0 : 1.0, p.SqAlternate ? from - to : 0.0},
        {Stim::Constant, to, 0.0, 0.0, p.SqAlternate ? -1.0 : 1.0, p.SqAlternate ? to - from : 0.0}};
    for (int32_t s = 0; s < 2; ++s) {
      auto* segment = ChildOrNew<StimSegmentRecord>(tree, channel, s + 1);
      if (segment == nullptr) {
        Alert::OK("Square Wave Voltammetry: creating segment failed.");
        return nullptr;
      }
      PgfPool::FillDefaultStimSegment(sequence, segment);
      segment->SegmentClass = plan[s].segmentClass;
      segment->Voltage = plan[s].voltage;
      segment->Duration = plan[s].duration;
      segment->ScanRate = plan[s].rate;
      segment->DeltaVFactor = plan[s].factor;
      segment->DeltaVIncrement = plan[s].increment;
    }
    // Two segments are in use; a reused channel may hold more.
    DeleteFrom(tree, channel, 3);
  }
  // The last role is child RoleMean + 1, so the children after it are left over from an earlier
  // sequence.
  DeleteFrom(tree, sequence, RoleMean + 2);

  if (EditorShowsSequence(sequence)) PgfBase::UpdateEverything(true);
  bool warnings = false;
  if (!CheckStim::Check(tree, sequence, warnings, false, true)) return nullptr;
  return sequence;
}

// ---- the analysis ----

bool CreatePeakFunction(void* methodNode, int32_t index, bool current) {
  // Fills a record that must already exist and does not make one. An index below 2 is refused
  // because the current function reads the one before it.
  auto* method = static_cast<OnlineMethodRecord*>(methodNode);
  if (method == nullptr || index < 2) return false;
  auto* fn = static_cast<OnlineFunctionRecord*>(Tree::Get(method, index));
  if (fn == nullptr) return false;
  const auto diff = static_cast<int16_t>(channel_ID[RoleDiff]);
  (void)OnlineProcs::FillDefaultFunction(fn, current ? kExtremum : kExtrAmplitude);  // a function record in hand: only a nil one is refused
  Strings::Assign(fn->Name, current ? "I-peak" : (Potentiostat() ? "E-peak" : "V-peak"));
  fn->YTrace = diff;
  // The potential function takes the mean trace as its second trace, beside the difference
  // current; the current function works on the difference alone.
  if (!current) fn->RightOp = static_cast<int16_t>(channel_ID[RoleMean]);
  fn->CursorSource = 1;  // relative to the trace
  fn->DoFit = false;
  fn->ToNotebook = true;
  fn->Baseline = kBaselineZero;
  if (current) {
    // The potential function just before it gives the window; the current
    // is measured from zero whatever baseline that function uses.
    const auto* potential = static_cast<const OnlineFunctionRecord*>(Tree::Get(method, index - 1));
    // The bounds are copied now, not linked, so the caller must set the potential function's
    // window before it makes the current function.
    if (potential != nullptr) {
      fn->LBound = potential->LBound;
      fn->RBound = potential->RBound;
    }
    fn->CursorFunction = static_cast<uint8_t>(index - 1);
  }
  return true;
}

bool CreateAnalysis(const ProtBase::SqrVoltammParams& p) {
  // The functions measure the traces the sequence's build instructions
  // number: worked out here as well, since the analysis is also made for a
  // series of an earlier session (Copy To Analysis) with no sequence built.
  AssignTraceIDs();
  OnlineRootRecord* root = OnlineBase::MasterRoot;
  if (root == nullptr) {
    Alert::OK("Square Wave Voltametry: Analysis pool has not been created.");
    return false;
  }
  Tree::TreeDescriptor* pool = OnlineBase::MasterPool;
  OnlineMethodRecord* method = nullptr;
  int32_t methodIndex = 0;
  OnlineDialog::NameToMethod("SWV", root, method, methodIndex);
  const bool isNew = method == nullptr;
  if (method == nullptr) method = static_cast<OnlineMethodRecord*>(Tree::Create(pool, root));
  if (method == nullptr) {
    Alert::OK("Square Wave Voltametry: Error creating analysis method. ");
    return false;
  }
  const uint8_t mode = std::min<uint8_t>(p.SqAnalysisKind, 3);
  // Kind 0 has the two traces, kinds 1 and 2 add one pair of peak functions, and kind 3 adds two
  // pairs.
  const int32_t count = mode == 0 ? 2 : (mode == 3 ? 6 : 4);
  OnlineFunctionRecord* f[6] = {};
  // The records are obtained before the method is refilled, so a failure returns before an
  // existing method's settings are overwritten.
  for (int32_t i = 0; i < count; ++i) {
    f[i] = ChildOrNew<OnlineFunctionRecord>(pool, method, i + 1);
    if (f[i] != nullptr) continue;
    if (i < 2) {
      Alert::OK(i == 0 ? "Square Wave Voltametry: Error creating analysis function 1. "
                       : "Square Wave Voltametry: Error creating analysis function 2. ");
    } else {
      // Counted from 0, the even places hold the potential and the odd ones the current. For kind
      // 3, i = 4 is the potential of peak 2, matching the names set further down.
      const bool current = i % 2 == 1;
      std::string name = current ? "I-peak" : (Potentiostat() ? "E-peak" : "V-peak");
      if (mode == 3) name += i < 4 ? "1" : "2";
      Alert::OK(Strings::CStr::Of(
          ("Square Wave Voltametry: Error creating analysis function \"" + name + "\". ").c_str()));
    }
    return false;
  }
  OnlineProcs::FillDefaultMethod(root, method);
  Strings::Assign(method->Name, "SWV");
  OnlineGraphRecord& g = method->Graph[0];
  Strings::Assign(g.Header, "Square Wave Voltammogram");
  g.On = true;
  OnlineEntryRecord& e = g.Entry[0];
  e.On = true;
  // Counted from 1: function 2, the mean potential, runs along X and function 1, the difference
  // current, along Y.
  e.XFunction = 2;
  e.YFunction = 1;
  e.Color[0] = e.Color[1] = e.Color[2] = 0;
  e.MarkerType = 0;  // point
  e.TraceColor = true;
  for (OnlineScalingRecord* s : {&g.XScaling, &g.YScaling}) {
    s->ScaleMode = kAutoAfterSweep;
    s->ZeroLine = true;
    s->NiceValues = true;
    s->Labels = true;
  }
  (void)OnlineProcs::FillDefaultFunction(f[0], kTrace);  // a function record in hand: only a nil one is refused
  Strings::Assign(f[0]->Name, "I-diff");
  f[0]->YTrace = static_cast<int16_t>(channel_ID[RoleDiff]);
  f[0]->DoFit = false;
  (void)OnlineProcs::FillDefaultFunction(f[1], kTrace);  // a function record in hand: only a nil one is refused
  Strings::Assign(f[1]->Name, Strings::CStr::Z(MeanName()));
  f[1]->YTrace = static_cast<int16_t>(channel_ID[RoleMean]);
  f[1]->DoFit = false;

  const double w = p.SqEndPot - p.SqStartPot;
  // The cursors are potentials, but the functions want fractions of the trace. In a scan from -0.2
  // to 0.6 V a cursor at 0.2 V becomes 0.5. A scan without width gives 0 instead of a division by
  // zero.
  const auto fraction = [&](double v) { return w != 0.0 ? (v - p.SqStartPot) / w : 0.0; };
  if (mode >= 1) {
    // the method and its six functions were made above: only a nil method or function is refused
    (void)CreatePeakFunction(method, 3, false);
    // Kind 1 searches the whole trace and sets its own baseline, while kinds 2 and 3 use the first
    // cursor pair. Both happen before function 4 is made, which copies this window.
    if (mode == 1) {
      f[2]->Baseline = kBaselineAuto;
      f[2]->LBound = 0.0;
      f[2]->RBound = 1.0;
    } else {
      f[2]->LBound = fraction(p.SqCursorLeft1);
      f[2]->RBound = fraction(p.SqCursorRight1);
    }
    (void)CreatePeakFunction(method, 4, true);  // made above, as the first
  }
  if (mode == 3) {
    (void)CreatePeakFunction(method, 5, false);  // made above, as the first
    // The second window is set before function 6 is made, for the same reason.
    f[4]->LBound = fraction(p.SqCursorLeft2);
    f[4]->RBound = fraction(p.SqCursorRight2);
    (void)CreatePeakFunction(method, 6, true);  // made above, as the first
    // Two pairs would otherwise share the same names: functions 3 and 4 get "1", 5 and 6 get "2".
    for (int32_t i = 2; i < 6; ++i) Strings::Concat(f[i]->Name, i < 4 ? "1" : "2");
  }
  for (int32_t i = 0; i < count; ++i) OnlineFill::FunctionName(*f[i]);
  for (OnlineRootRecord* r : {OnlineBase::OnlineRoot, OnlineBase::MasterRoot}) {
    // A graph already placed in window 1 or 2 stays there; otherwise it goes to window 1.
    if (r != nullptr && (r->GraphWindow[0] == 0 || r->GraphWindow[0] > 2)) r->GraphWindow[0] = 1;
  }
  OnlineProcs::KeepMethodFunctions(pool, method, count, isNew);
  return true;
}

// ---- the start ----

bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code) {
  // Cleared first and filled at the very end, so a start that fails part way gives out no sequence
  // and no index.
  sequence = nullptr;
  code = 0;
  if (event == nullptr) return false;
  ProtBase::SqrVoltammParams& p = event->Params.Sqr;
  RunControl::ActivateStore();
  Amplifier::SetAutoFilter(true);
  StimulationRecord* built = CheckParameters(p, true);
  if (built == nullptr) return false;
  // The check may have changed period, rate and cursors, so the editor shows the corrected values
  // unless a protocol is running.
  if (!StimBase::State.ProtocolRunning) ModDialog::UpdateValues(ProtDialog::Dialog);
  int32_t index = 0;
  if (!MethodProcs::StoreEventText(event, "Square Wave Voltametry", index)) return false;
  if (!CreateAnalysis(p)) return false;
  sequence = built;
  code = index;
  return true;
}

// ---- totals shown in the editor ----

double GetTotLength(const ProtBase::SqrVoltammParams& p) {
  if (p.SqScanRate == 0.0) return 0.0;
  // The time of all cycles together: three scans of 0.5 V at 0.1 V/s take 15 s.
  return p.SqCycles * std::fabs((p.SqStartPot - p.SqEndPot) / p.SqScanRate);
}

// A period of 10 ms gives 100 Hz.
double GetWaveFrequence(const ProtBase::SqrVoltammParams& p) { return p.SqTau != 0.0 ? 1.0 / p.SqTau : 0.0; }

// The same product as the ramp step in CreateSequence, and negative for a falling scan.
double GetPotIncrement(const ProtBase::SqrVoltammParams& p) { return p.SqScanRate * p.SqTau; }

// ---- the editor's pane ----

void CheckInput(ProtBase::SqrVoltammParams& p) { CheckParameters(p, ModDialog::GetSelectionMode() == 3); }

void CheckWaveFrequence(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& p) {
  double f = 0.0;
  // The frequency is not stored; it becomes the period, 50 Hz giving 0.02 s. Zero, negative or
  // endless input keeps the old period. CheckInput may then adjust it, so the value shown
  // afterwards can differ from the one typed.
  if (Read(dialog, 350, f) && f > 0.0 && std::isfinite(f)) p.SqTau = 1.0 / f;
  CheckInput(p);
}

void UpdateWaveFrequence(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& p) {
  Show(dialog, 350, GetWaveFrequence(p));
}

void CheckPotIncrement(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& p) {
  double e = 0.0;
  // A step of 2 mV at 0.1 V/s gives a period of 20 ms. A step whose sign is against the scan gives
  // a negative period, which CheckParameters raises to the minimum.
  if (Read(dialog, 351, e) && p.SqScanRate != 0.0 && std::isfinite(e)) p.SqTau = e / p.SqScanRate;
  CheckInput(p);
}

void UpdatePotIncrement(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& p) {
  Show(dialog, 351, GetPotIncrement(p));
}

void CheckSampleLeft(ProtBase::SqrVoltammParams& p) {
  // The edited left edge wins and pushes the right one: 0.9 and 0.5 become 0.9 and 0.92. This
  // comes before CheckInput, which then brings both into range.
  if (p.SqSampleRight < p.SqSampleLeft + kMinWindow) p.SqSampleRight = p.SqSampleLeft + kMinWindow;
  CheckInput(p);
}

void CheckSampleRight(ProtBase::SqrVoltammParams& p) {
  // Here the right edge wins: 0.5 and 0.3 become 0.28 and 0.3. A left edge pushed below 0 is
  // brought back by CheckInput.
  if (p.SqSampleLeft >= p.SqSampleRight - kMinWindow) p.SqSampleLeft = p.SqSampleRight - kMinWindow;
  CheckInput(p);
}

void SetCycles(ProtBase::SqrVoltammParams& /*p*/) {}

void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& p) {
  Show(dialog, 365, GetTotLength(p));
}

void CheckCursorLeft(ProtBase::SqrVoltammParams& p) {
  // The edited cursor leads and the other gives way. In selection mode 1 nothing is moved.
  if (ModDialog::GetSelectionMode() != 1) DoCheckCursors(p, true);
}

void CheckCursorRight(ProtBase::SqrVoltammParams& p) {
  if (ModDialog::GetSelectionMode() != 1) DoCheckCursors(p, false);
}

void InitModule() {}

// Zero marks a role without a number, since trace numbers start at 1.
void ModuleInit() { std::fill(std::begin(channel_ID), std::end(channel_ID), 0); }

}  // namespace SqVoltammetry
