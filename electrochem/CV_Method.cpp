// CV_Method: see CV_Method.h.
#include "electrochem/CV_Method.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/MethodHooks.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/control/Amplifier.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFill.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "electrochem/MethodProcs.h"
#include "files/FileIO.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtProcs.h"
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
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace CV_Method {

bool OldAutoRanging = false, OldAutoRangingDefined = false;
bool OldStimRanging = false, OldStimRangingDefined = false;

namespace {

constexpr uint8_t kDacOff = 0, kDacAnalog = 1, kAdcAnalog = 1;
constexpr uint8_t kBreakAbsAbove = 3;
constexpr uint8_t kScanRate = 6, kMaximum = 8, kMinimum = 9, kMinAmplitude = 103, kMaxAmplitude = 104, kTrace = 39;
constexpr uint8_t kAutoAfterSweep = 2;
// The largest finite LReal less 9 units of the last place.
constexpr double kHuge = 1.797693134862314e+308;

bool Potentiostat() { return StimBase::ProgramKind == StimBase::KindPotentiostat; }

template <typename T>
T* ChildOrNew(Tree::TreeDescriptor* tree, void* node, int32_t n) {
  if (Tree::Entries(node) >= n) return static_cast<T*>(Tree::Get(node, n));
  return static_cast<T*>(Tree::Create(tree, node));
}

void DeleteFrom(Tree::TreeDescriptor* tree, void* node, int32_t first) {
  while (Tree::Entries(node) >= first) {
    void* last = Tree::Get(node, Tree::Entries(node));
    Tree::Delete(tree, last);
  }
}

// One ramp or constant segment of channel 1.
struct SegmentPlan {
  uint8_t segmentClass, store;
  double voltage;
  bool holding;  // the potential comes from the holding potential
  double increment, duration;
  int32_t sign;  // direction of the ramp (the rate is stored as its magnitude)
};

}  // namespace

int32_t SignOfSpan(double a, double b) { return a > b ? -1 : 1; }

void CheckPeakBounds(double& from, double& to, double sign) {
  if (sign >= 0 ? from > to : from < to) std::swap(from, to);
}

StimulationRecord* CreateSequence(ProtBase::CVParams& p, bool autoRange) {
  p.CVTotLength = 0;
  if (!(std::fabs(p.CVRevPot1 - p.CVRevPot2) >= 0.001)) {
    Alert::OK("Cyclic Voltammetry: Reversal difference must be >= 1mV.");
    return nullptr;
  }
  const int32_t segments = p.CVEndCycle ? 7 : 6;
  const double rate = p.CVScanRate;
  const double t = std::fabs(p.CVRevPot1 - p.CVRevPot2) / rate;
  double interval = Vrl::CheckSampleInterval(t / 10000.0);
  if (!(interval > 0.0)) interval = t / 10000.0;
  const double d = std::round(t / interval) * interval;

  Tree::TreeDescriptor* tree = PgfBase::PgfPoolTree;
  StimulationRecord* sequence = PgfProcs::FindSequence("CV");
  if (sequence == nullptr && tree != nullptr && PgfBase::PgfPoolRoot != nullptr) {
    sequence = static_cast<StimulationRecord*>(Tree::Create(tree, PgfBase::PgfPoolRoot));
    // A method's own sequence is not written to the pool file, unless the
    // amplifier's debug pane is on.
    if (sequence != nullptr && !Amplifier::DebugOn()) Tree::SetStore(sequence, false);
  }
  if (sequence == nullptr) {
    Alert::OK("Cyclic Voltammetry: creating stimulus failed.");
    return nullptr;
  }
  PgfPool::FillDefaultStimulation(sequence, "CV");
  Strings::Assign(sequence->AnalName, "CV");
  sequence->UseScanRates = true;
  sequence->SampleInterval = interval;
  sequence->NumberSweeps = p.CVCycles;
  sequence->NumberLeaks = 0;
  sequence->FilterFactor = 7.0;
  sequence->SlowSampling = p.CVCycles > 1;  // gap-free

  // The segment plan of channel 1.
  const double v1 = p.CVStartPot;
  const double rev1 = p.CVRevPot1, rev2 = p.CVRevPot2;
  const double v5 = rev1 + p.CVRevPotIncr1;
  SegmentPlan plan[7];
  int32_t n = 0;
  plan[n++] = {Stim::Constant, Stim::FirstSweep, p.CVUseEInit ? 0.0 : v1, p.CVUseEInit, 0, 0, 1};
  plan[n++] = {Stim::Ramp, Stim::FirstSweep, rev1, false, p.CVRevPotIncr1, std::fabs((rev1 - v1) / rate),
               SignOfSpan(rev1, v1)};
  plan[n++] = {Stim::Ramp, Stim::Stored, rev2, false, p.CVRevPotIncr2, d, SignOfSpan(rev2, rev1)};
  plan[n++] = {Stim::Ramp, Stim::Stored, rev1, false, p.CVRevPotIncr1, d, SignOfSpan(rev1, rev2)};
  plan[n++] = {Stim::Ramp, Stim::NotStored, v5, false, p.CVRevPotIncr1, std::fabs(p.CVRevPotIncr1) / rate,
               SignOfSpan(v5, rev1)};
  double previous = v5;
  if (p.CVEndCycle) {
    plan[n++] = {Stim::Ramp, Stim::LastSweep, rev2, false, p.CVRevPotIncr2, d, SignOfSpan(rev2, v5)};
    previous = rev2;
  }
  const double last = p.CVUseEInit ? 0.0 : v1;
  plan[n++] = {Stim::Ramp, Stim::LastSweep, last, p.CVUseEInit, 0, std::fabs((last - previous) / rate),
               SignOfSpan(last, previous)};

  for (int32_t c = 1; c <= 2; ++c) {
    auto* channel = ChildOrNew<ChannelRecord>(tree, sequence, c);
    if (channel == nullptr) {
      Alert::OK("Cyclic Voltammetry: creating channels failed.");
      return nullptr;
    }
    PgfPool::FillDefaultChannel(channel);
    if (c == 1) {
      channel->DacKind = kDacAnalog;
      channel->DacChannel = Setup::Settings.HoldOut;
      channel->StimToDacFlags = 1;
      channel->SetLastSegVmemb = p.CVKeep;
      channel->AdcChannel = Setup::Settings.CurrentIn;
      Strings::Assign(channel->AdcUnit, "A");
      // Automatic ranging breaks off a sweep whose current nears the range.
      channel->BreakMode = autoRange ? kBreakAbsAbove : 0;
      channel->BreakLevel = autoRange ? 0.95 * Amplifier::MaxImonCurrent() : 0.0;
    } else {
      channel->DacKind = kDacOff;
      channel->DacChannel = 0;
      channel->StimToDacFlags = 0;
      channel->SetLastSegVmemb = false;
      channel->AdcChannel = Setup::Settings.VoltageIn;
      Strings::Assign(channel->AdcUnit, "V");
      channel->BreakMode = 0;
      channel->BreakLevel = 0;
    }
    channel->AdcKind = kAdcAnalog;
    channel->DoWrite = true;
    // The traces carry the counts of the amplifier's current and voltage
    // traces, which the analysis measures.
    const int32_t count = DialogUt::AmplTrace_to_TraceID(c, c == 1);
    const std::string instruction = ";Tcount=" + std::to_string(count);
    Strings::Assign(channel->BuildInstruction, Strings::CStr::Z(instruction.c_str()));
    channel->RelevantXSegment = 3;
    channel->RelevantYSegment = 3;
    channel->LinkedChannel = 1;
    for (int32_t k = 0; k < segments; ++k) {
      auto* segment = ChildOrNew<StimSegmentRecord>(tree, channel, k + 1);
      if (segment == nullptr) {
        Alert::OK("Cyclic Voltammetry: creating segments failed.");
        return nullptr;
      }
      PgfPool::FillDefaultStimSegment(sequence, segment);
      const SegmentPlan& s = plan[k];
      segment->SegmentClass = s.segmentClass;
      segment->StoreKind = s.store;
      segment->Voltage = s.voltage;
      segment->VoltageSource = s.holding ? 1 : 0;
      segment->DeltaVFactor = 1.0;
      segment->DeltaVIncrement = s.increment;
      segment->Duration = s.duration;
      segment->DeltaTFactor = 1.0;
      // Durations follow from the scan rates: the generator ramps from the
      // previous level at the rate (its magnitude; the levels give the
      // direction) plus the rate increment per sweep.
      segment->ScanRate = s.segmentClass == Stim::Ramp ? rate : 0.0;
      segment->DeltaTIncrement = s.segmentClass == Stim::Ramp ? p.CVScanIncr : 0.0;
    }
    DeleteFrom(tree, channel, segments + 1);
  }
  DeleteFrom(tree, sequence, 3);

  if (!StimBase::State.Acquiring && !StimBase::State.ProtocolRunning &&
      PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex == Tree::GetEntry(sequence)) {
    PgfBase::UpdateEverything(true);
  }
  // The potentiostat edition lets the amplifier choose the interval where
  // it can; without that choice the method's own interval stays.
  if (Potentiostat() && Amplifier::AutoSampleAvailable()) {
    char message[256] = {};
    if (!Amplifier::SetAutoSample(sequence, message)) {
      Alert::OK(message);
      return nullptr;
    }
  }
  if (autoRange) {
    OldAutoRanging = Amplifier::SetAutoRanging(false);
    OldStimRanging = Amplifier::SetStimRanging(autoRange);
  }
  bool warnings = false;
  if (!CheckStim::Check(tree, sequence, warnings, false, true)) {
    // No series runs, so no hook would put the rangings back: the
    // amplifier gets them as they were before this start.
    if (autoRange) {
      // this amplifier control has no switchable ranging: it answers FALSE and changes nothing
      (void)Amplifier::SetAutoRanging(OldAutoRanging);
      (void)Amplifier::SetStimRanging(OldStimRanging);  // the same: no stimulus ranging to switch here
    }
    return nullptr;
  }
  p.CVTotLength = StimDecode::TotalSeriesDuration(sequence);
  if (autoRange) OldAutoRangingDefined = OldStimRangingDefined = true;
  return sequence;
}

StimulationRecord* CheckParameters(ProtBase::CVParams& p, bool build, bool autoRange) {
  if (p.CVCycles <= 0) p.CVCycles = 1;
  if (p.CVAutoRanging) p.CVKeep = false;
  p.CVScanRate = std::fabs(p.CVScanRate);
  if (!(p.CVScanRate >= 1e-6)) {
    Alert::OK("Cyclic Voltammetry: Scan rate must be >= 1us.");
    p.CVScanRate = 1e-6;
  }
  const double c = p.CVRevPot1 > p.CVRevPot2 ? 1.0 : -1.0;
  CheckPeakBounds(p.CVCursorLeft1, p.CVCursorRight1, -(c * p.CVScanRate));
  CheckPeakBounds(p.CVCursorLeft2, p.CVCursorRight2, c * p.CVScanRate);
  return build ? CreateSequence(p, autoRange) : nullptr;
}

bool CreateAnalysis(const ProtBase::CVParams& p) {
  OnlineRootRecord* root = OnlineBase::MasterRoot;
  if (root == nullptr) {
    Alert::OK("Cyclic Voltammetry: Analysis pool has not been created.");
    return false;
  }
  Tree::TreeDescriptor* pool = OnlineBase::MasterPool;
  OnlineMethodRecord* method = nullptr;
  int32_t index = 0;
  OnlineDialog::NameToMethod("CV", root, method, index);
  const bool created = method == nullptr;
  if (created) method = static_cast<OnlineMethodRecord*>(Tree::Create(pool, root));
  if (method == nullptr) {
    Alert::OK("Cyclic Voltammetry: Error creating analysis method. ");
    return false;
  }
  constexpr int32_t kFunctions = 9;
  OnlineFunctionRecord* f[kFunctions] = {};
  for (int32_t i = 0; i < kFunctions; ++i) {
    f[i] = ChildOrNew<OnlineFunctionRecord>(pool, method, i + 1);
    if (f[i] == nullptr) {
      Alert::OK("Cyclic Voltammetry: Error creating analysis functions. ");
      return false;
    }
  }
  OnlineProcs::FillDefaultMethod(root, method);
  Strings::Assign(method->Name, "CV");
  OnlineGraphRecord& g = method->Graph[0];
  Strings::Assign(g.Header, "Cyclic Voltammetry");
  g.On = true;
  OnlineEntryRecord& e = g.Entry[0];
  e.On = true;
  e.XFunction = 2;
  e.YFunction = 1;
  e.Color[0] = e.Color[1] = e.Color[2] = 0;
  e.MarkerType = 0;
  e.TraceColor = true;
  g.XScaling.Min = 0.0;
  g.XScaling.Max = 1.0;
  for (OnlineScalingRecord* s : {&g.XScaling, &g.YScaling}) {
    s->ScaleMode = kAutoAfterSweep;
    s->ZeroLine = true;
    s->NiceValues = true;
    s->Labels = true;
  }
  const auto current = static_cast<int16_t>(DialogUt::AmplTrace_to_TraceID(1, true));
  const auto voltage = static_cast<int16_t>(DialogUt::AmplTrace_to_TraceID(2, false));
  struct Plan {
    uint8_t kind;
    const char* name;
  };
  const Plan plans[kFunctions] = {{kTrace, "I-mon"},
                                  {kTrace, Potentiostat() ? "E-mon" : "V-mon"},
                                  {kScanRate, ""},
                                  {kMaximum, "I-Peak_a"},
                                  {kMaxAmplitude, "E-Peak_a"},
                                  {kMinimum, "I-Peak_c"},
                                  {kMinAmplitude, "E-Peak_c"},
                                  {kMaximum, "CV-max"},
                                  {kMinimum, "CV-min"}};
  for (int32_t i = 0; i < kFunctions; ++i) {
    (void)OnlineProcs::FillDefaultFunction(f[i], plans[i].kind);  // a function record in hand: only a nil one is refused
    Strings::Assign(f[i]->Name, Strings::CStr::Z(plans[i].name));
    f[i]->YTrace = current;
  }
  f[0]->DoFit = false;
  f[1]->YTrace = voltage;
  f[1]->DoFit = false;
  f[2]->ToNotebook = true;
  // The peak windows: the relative segment is 3, so offset 0 is segment 3
  // (the ramp from Rev1 to Rev2) and offset 1 segment 4 (back to Rev1).
  const double rev1 = p.CVRevPot1, rev2 = p.CVRevPot2;
  auto bound = [](double v) { return std::clamp(v, 0.0, 1.0); };
  auto window = [&](OnlineFunctionRecord* fn, double from, double to, bool onSegment3) {
    fn->CursorSource = 0;
    fn->Baseline = p.CVBaseline == 1 ? 1 : 0;
    fn->DoFit = false;
    fn->ToNotebook = true;
    fn->YOffs = onSegment3 ? 0 : 1;
    fn->XOffs = fn->YOffs;
    if (onSegment3) {
      fn->LBound = bound((from - rev1) / (rev2 - rev1));
      fn->RBound = bound((to - rev1) / (rev2 - rev1));
    } else {
      fn->LBound = bound((from - rev2) / (rev1 - rev2));
      fn->RBound = bound((to - rev2) / (rev1 - rev2));
    }
    // The check orders a window along the scan direction, so on a ramp
    // running the other way its fractions come reversed: the analysis
    // measures from the left to the right cursor, and a reversed pair
    // would leave the window empty (no peak).
    if (fn->LBound > fn->RBound) std::swap(fn->LBound, fn->RBound);
  };
  const bool rising = rev2 > rev1;
  window(f[3], p.CVCursorLeft1, p.CVCursorRight1, rising);
  window(f[5], p.CVCursorLeft2, p.CVCursorRight2, !rising);
  // The peak potentials: the potential trace where the peak current is,
  // with the peak current function's cursors.
  for (int32_t i : {4, 6}) {
    const OnlineFunctionRecord& peak = *f[i - 1];
    f[i]->YTrace = peak.YTrace;
    f[i]->RightOp = voltage;
    f[i]->CursorSource = peak.CursorSource;
    f[i]->CursorFunction = static_cast<uint8_t>(i);  // the function before it (1-based)
    f[i]->Baseline = peak.Baseline;
    f[i]->XOffs = peak.XOffs;
    f[i]->YOffs = peak.YOffs;
    f[i]->LBound = peak.LBound;
    f[i]->RBound = peak.RBound;
    f[i]->DoFit = false;
    f[i]->ToNotebook = true;
  }
  for (int32_t i : {7, 8}) {
    f[i]->CursorSource = 1;
    f[i]->LBound = 0.0;
    f[i]->RBound = 1.0;
    f[i]->DoFit = true;
    f[i]->ToNotebook = Amplifier::DebugOn();
  }
  for (OnlineFunctionRecord* fn : f) OnlineFill::FunctionName(*fn);
  for (OnlineRootRecord* r : {OnlineBase::OnlineRoot, OnlineBase::MasterRoot}) {
    if (r != nullptr && (r->GraphWindow[0] == 0 || r->GraphWindow[0] > 2)) r->GraphWindow[0] = 1;
  }
  OnlineProcs::KeepMethodFunctions(pool, method, kFunctions, created);
  return true;
}

bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code) {
  sequence = nullptr;
  code = 0;
  if (event == nullptr) return false;
  ProtBase::CVParams& p = event->Params.Cv;
  RunControl::ActivateStore();
  Amplifier::SetAutoFilter(true);
  StimulationRecord* built = CheckParameters(p, true, p.CVAutoRanging);
  if (built == nullptr) return false;
  if (!StimBase::State.ProtocolRunning) ModDialog::UpdateValues(ProtDialog::Dialog);
  // The enclosing REPEAT owned by "CV": its first run resets the extremes
  // and makes the loop indefinite while ranging, else a single run.
  if (ProtBase::Protocol != nullptr && Tree::GetParent(event) == ProtBase::Protocol) {
    int32_t index = Tree::GetEntry(event) - 1;
    bool seen = false;
    ProtBase::EventRecord* repeat =
        ProtProcs::FindPreviousEvent(index, event->Level, ProtBase::Repeat, false, false, false, seen);
    if (repeat != nullptr && Strings::Equal(repeat->Params.Repeat.RepeatOwner, "CV") &&
        repeat->Params.Repeat.RepeatIndex <= 1) {
      p.CVCurrentMax = -kHuge;
      p.CVCurrentMin = kHuge;
      repeat->Params.Repeat.RepeatMode = p.CVAutoRanging ? ProtBase::RepeatIndefinite : ProtBase::RepeatCounted;
      repeat->Params.Repeat.RepeatCount = 1;
    }
  }
  int32_t index = 0;
  if (!MethodProcs::StoreEventText(event, "Cyclic Voltammetry", index) || !CreateAnalysis(p)) {
    // The build switched the rangings for a series that will not run.
    ResetAfterAcquisition();
    return false;
  }
  sequence = built;
  code = index;
  return true;
}

bool GetPrecedingRepeatEvent(ProtBase::EventRecord*& repeat) {
  repeat = nullptr;
  ProtBase::EventRecord* event = ProtBase::Event;
  if (!StimBase::State.ProtocolRunning || event == nullptr || event->Kind != ProtBase::CV ||
      !event->Params.Cv.CVAutoRanging || ProtBase::Protocol == nullptr ||
      Tree::GetParent(event) != ProtBase::Protocol) {
    return false;
  }
  int32_t index = Tree::GetEntry(event) - 1;
  bool seen = false;
  ProtBase::EventRecord* r =
      ProtProcs::FindPreviousEvent(index, event->Level, ProtBase::Repeat, false, false, false, seen);
  if (r == nullptr || !Strings::Equal(r->Params.Repeat.RepeatOwner, "CV") ||
      r->Params.Repeat.RepeatMode != ProtBase::RepeatIndefinite) {
    return false;
  }
  repeat = r;
  return true;
}

void AfterSweepAcquisition() {
  ProtBase::EventRecord* repeat = nullptr;
  if (!GetPrecedingRepeatEvent(repeat)) return;
  ProtBase::CVParams& p = ProtBase::Event->Params.Cv;
  double high = OnlineRun::GetLastResult(8), low = OnlineRun::GetLastResult(9);
  // The current crossed the break level (a sweep broken off leaves no
  // extremes to measure): beyond the range.
  if (Continuous::DataBreak() || !std::isfinite(high) || !std::isfinite(low)) {
    high = 2 * Amplifier::MaxImonCurrent();
    low = -2 * Amplifier::MaxImonCurrent();
  }
  if (high > p.CVCurrentMax) p.CVCurrentMax = high;
  if (low < p.CVCurrentMin) p.CVCurrentMin = low;
}

namespace {

// The series just acquired: acquisition has let go of it when the
// after-series hooks run, and it is the data file's newest series.
Vivero::SeriesRecord* AcquiredSeries() {
  if (StimRun::AqDescr.Series != nullptr) return StimRun::AqDescr.Series;
  void* root = StimBase::State.DataFile.ViveroRoot;
  if (root == nullptr || Tree::Entries(root) < 1) return nullptr;
  void* group = Tree::Get(root, Tree::Entries(root));
  if (group == nullptr || Tree::Entries(group) < 1) return nullptr;
  return static_cast<Vivero::SeriesRecord*>(Tree::Get(group, Tree::Entries(group)));
}

}  // namespace

void AutoRangeAfterAcquisition(ProtBase::EventRecord* event, ProtBase::EventRecord* repeat) {
  ProtBase::CVParams& p = event->Params.Cv;
  ProtBase::RepeatParams& r = repeat->Params.Repeat;
  // The range follows the larger magnitude of the two extremes: the most
  // negative current counts as much as the most positive one.
  const double high = std::fabs(p.CVCurrentMax), low = std::fabs(p.CVCurrentMin);
  // A range asked to move at the end of the gain list stays (no change is
  // reported): the loop then ends with the series kept.
  const bool changed = Amplifier::AdaptRange(high, low, true, p.CVDebug, false, 3);
  if (changed) {
    if (Vivero::SeriesRecord* series = AcquiredSeries()) {
      Tree::SetStore(series, false);
      if (FileIO::Storing() && series->Label[0] != '#') {
        char label[sizeof series->Label] = "#";
        Strings::Concat(label, Strings::CStr::Of(series->Label));
        Strings::Assign(series->Label, Strings::CStr::Of(label));
      }
    }
    r.RepeatIndex = 0;
  } else {
    r.RepeatMode = ProtBase::RepeatCounted;
    r.RepeatCount = r.RepeatIndex;
  }
}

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

void AfterSeriesAcquisition() {
  ProtBase::EventRecord* repeat = nullptr;
  if (GetPrecedingRepeatEvent(repeat)) AutoRangeAfterAcquisition(ProtBase::Event, repeat);
  ResetAfterAcquisition();
}

void AfterBreak() { ResetAfterAcquisition(); }

void GetTotLength(const ProtBase::CVParams& p, Strings::Str text) {
  if (!(p.CVTotLength > 0)) {
    Strings::Assign(text, "--:--:--");
    return;
  }
  RealTime::ToTime(p.CVTotLength, text, p.CVTotLength < 60);
}

void EnableItems(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& p) {
  auto enable = [&dialog](int32_t item, bool on) {
    if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, item)) it->enabled = on;
  };
  enable(380, !p.CVUseEInit);
  enable(392, !p.CVAutoRanging);
  enable(393, !p.CVKeep);
  for (int32_t item = 384; item <= 386; ++item) enable(item, p.CVCycles > 1);
}

void CheckInput(DialogTypes::DialogRecord& dialog, ProtBase::CVParams& p) {
  const uint8_t mode = ModDialog::GetSelectionMode();
  if (mode == 1) return;
  CheckParameters(p, mode == 3, false);
  EnableItems(dialog, p);
}

void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& p) {
  DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, 397);
  if (it == nullptr) return;
  GetTotLength(p, Strings::Str(it->text));
}

void InitModule() {
  OldAutoRanging = OldAutoRangingDefined = false;
  OldStimRanging = OldStimRangingDefined = false;
  MethodHooks::Register(MethodHooks::SlotCV, &AfterSweepAcquisition, &AfterSeriesAcquisition, &AfterBreak);
}

void ModuleInit() { InitModule(); }

}  // namespace CV_Method
