// OCP_Method: see OCP_Method.h.
#include "electrochem/OCP_Method.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/MethodHooks.h"
#include "amplifier/control/Amplifier.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFill.h"
#include "analysis/editor/OnlineProcs.h"
#include "config/Setup.h"
#include "electrochem/MethodProcs.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtDialog.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "hooks/RunControl.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace OCP_Method {

// Runs an open-circuit potential recording from the protocol event to the measured value.
// StartSequence drives the start: it corrects the duration, builds the one-channel sequence,
// switches the amplifier, stores the event's text and builds the analysis that measures the trace.
// InitModule registers the hooks that take over once data arrive: after a sweep the result of
// analysis function 1 can go to the amplifier, and after a series or a break the stimulus ranging
// is put back. The two variables here carry the ranging state from the start to those hooks.
bool OldStimRanging = false;
// True from a successful StartSequence until the next ResetAfterAcquisition. OldStimRanging holds
// a saved state just while this is set.
bool OldStimRangingDefined = false;

namespace {

constexpr uint8_t kDacOff = 0, kAdcAnalog = 1;
constexpr uint8_t kMean = 10, kTrace = 39, kTraceXAxis = 47;

bool Potentiostat() { return StimBase::ProgramKind == StimBase::KindPotentiostat; }

// The child n of node, created when missing; nil when it cannot be.
template <typename T>
T* ChildOrNew(Tree::TreeDescriptor* tree, void* node, int32_t n) {
  // Children count from 1. Callers ask for 1, 2, 3 in turn, so no more than one child is missing
  // when a new one is created.
  if (Tree::Entries(node) >= n) return static_cast<T*>(Tree::Get(node, n));
  return static_cast<T*>(Tree::Create(tree, node));
}

void DeleteFrom(Tree::TreeDescriptor* tree, void* node, int32_t first) {
  // Deleting from the last child backwards keeps the numbers of the others unchanged. With first =
  // 2 and four children, 4, 3 and 2 go and child 1 stays.
  while (Tree::Entries(node) >= first) {
    void* last = Tree::Get(node, Tree::Entries(node));
    Tree::Delete(tree, last);
  }
}

}  // namespace

// Reuses the pool's "OCP" sequence when there is one and refills it from the parameters, so
// repeated runs share one record. The result is nil when a record cannot be made or a check
// refuses.
StimulationRecord* CreateSequence(const ProtBase::OCPParams& p) {
  // About 1000 points; an interface that gives no interval keeps the request.
  const double request = p.OCPDuration / 1000.0;
  // A duration of 10 s asks for 0.01 s. The answer may differ from the request, so the values
  // below are worked out from the answer.
  double interval = Vrl::CheckSampleInterval(request);
  if (!(interval > 0.0)) interval = request;
  // The length becomes a whole number of samples: 10 s at 0.003 s gives 3333 points and a total of
  // 9.999 s. An interval that is not positive gives 0 points instead of a division by zero.
  const double points = interval > 0 ? std::round(p.OCPDuration / interval) : 0.0;
  const double total = points * interval;
  Tree::TreeDescriptor* tree = PgfBase::PgfPoolTree;
  StimulationRecord* sequence = PgfProcs::FindSequence("OCP");
  if (sequence == nullptr && tree != nullptr && PgfBase::PgfPoolRoot != nullptr) {
    sequence = static_cast<StimulationRecord*>(Tree::Create(tree, PgfBase::PgfPoolRoot));
    // A method's own sequence is not written to the pool file, unless the
    // amplifier window's debug pane is on.
    if (sequence != nullptr && !Amplifier::DebugOn()) Tree::SetStore(sequence, false);
  }
  if (sequence == nullptr) {
    Alert::OK("Open Circuit Potential: creating stimulus failed.");
    return nullptr;
  }
  // The defaults go in before the method's own values, which must override them.
  PgfPool::FillDefaultStimulation(sequence, "OCP");
  Strings::Assign(sequence->AnalName, "OCP");
  sequence->SampleInterval = interval;
  sequence->NumberSweeps = 1;
  sequence->NumberLeaks = 0;
  sequence->FilterFactor = 7.0;
  sequence->BreakOnNext = true;
  auto* channel = ChildOrNew<ChannelRecord>(tree, sequence, 1);
  if (channel == nullptr) {
    Alert::OK("Open Circuit Potential: creating channel failed.");
    return nullptr;
  }
  // A reused sequence may hold more channels from earlier editing; one is kept.
  DeleteFrom(tree, sequence, 2);
  PgfPool::FillDefaultChannel(channel);
  channel->DacKind = kDacOff;
  channel->DacChannel = 0;
  channel->StimToDacFlags = 0;
  channel->CompressionFactor = 1;
  channel->CompressionSkip = 0;
  channel->CompressionOffset = 0;
  channel->CompressionMode = 0;
  channel->RelevantXSegment = 1;
  channel->RelevantYSegment = 1;
  channel->LinkedChannel = 1;
  channel->LeakStoreMode = 0;
  channel->AdcKind = kAdcAnalog;
  channel->AdcChannel = Setup::Settings.VoltageIn;
  Strings::Assign(channel->AdcUnit, "V");
  channel->DoWrite = true;
  // The recorded trace carries the count of the amplifier's voltage trace,
  // the trace the analysis measures (the only recorded channel would else
  // take count 1, and the analysis would find no trace to measure).
  const std::string count = ";Tcount=" + std::to_string(DialogUt::AmplTrace_to_TraceID(1, false));
  Strings::Assign(channel->BuildInstruction, Strings::CStr::Z(count.c_str()));
  // Up to 10 s fits in one constant segment. A longer recording gets a continuous second one for
  // the rest: 25 s becomes 10 s and 15 s.
  const int32_t segments = total > 10.0 ? 2 : 1;
  for (int32_t s = 1; s <= segments; ++s) {
    auto* segment = ChildOrNew<StimSegmentRecord>(tree, channel, s);
    if (segment == nullptr) {
      Alert::OK("Open Circuit Potential: creating segment failed.");
      return nullptr;
    }
    PgfPool::FillDefaultStimSegment(sequence, segment);
    segment->SegmentClass = s == 1 ? Stim::Constant : Stim::Continuous;
    segment->Voltage = 0.0;
    segment->ScanRate = 0.0;
    segment->Duration = s == 1 ? std::min(total, 10.0) : total - 10.0;
  }
  // Removes the second segment left by an earlier, longer recording when one is enough now.
  DeleteFrom(tree, channel, segments + 1);
  // Redraws the stimulus editor just when this sequence is the selected one, and not during
  // acquisition or a running protocol.
  if (!StimBase::State.Acquiring && !StimBase::State.ProtocolRunning &&
      PgfProcs::FindSequence("OCP") == sequence &&
      PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex == Tree::GetEntry(sequence)) {
    PgfBase::UpdateEverything(true);
  }
  // The potentiostat edition lets the amplifier choose the interval where
  // it can; without that choice the method's own interval stays (an
  // edition whose methods always failed here could run none).
  if (Potentiostat() && Amplifier::AutoSampleAvailable()) {
    char message[256] = {};
    // This works on the sequence itself, so it comes before the final check, which then sees the
    // result.
    if (!Amplifier::SetAutoSample(sequence, message)) {
      Alert::OK(message);
      return nullptr;
    }
  }
  bool warnings = false;
  if (!CheckStim::Check(tree, sequence, warnings, false, true)) return nullptr;
  return sequence;
}

StimulationRecord* CheckParameters(ProtBase::OCPParams& p, bool build) {
  // Written as a negated test so that a duration that is not a number is corrected too. A value of
  // 0.0005 becomes 0.001.
  if (!(p.OCPDuration >= 0.001)) p.OCPDuration = 0.001;
  // Nil means a refusal just when build is set; without it nil is the normal answer and the
  // corrected p is the result.
  return build ? CreateSequence(p) : nullptr;
}

bool CreateAnalysis(const ProtBase::OCPParams& p) {
  OnlineRootRecord* root = OnlineBase::MasterRoot;
  if (root == nullptr) {
    Alert::OK("Open Circuit Potential: Analysis pool has not been created.");
    return false;
  }
  Tree::TreeDescriptor* pool = OnlineBase::MasterPool;
  OnlineMethodRecord* method = nullptr;
  int32_t index = 0;
  OnlineDialog::NameToMethod("OCP", root, method, index);
  // Remembered before the method is made, because KeepMethodFunctions at the end needs to know
  // whether it is new.
  const bool created = method == nullptr;
  if (created) method = static_cast<OnlineMethodRecord*>(Tree::Create(pool, root));
  if (method == nullptr) {
    Alert::OK("Open Circuit Potential: Error creating analysis method. ");
    return false;
  }
  static const char* const failures[3] = {"Open Circuit Potential: Error creating analysis function 1. ",
                                          "Open Circuit Potential: Error creating analysis function 2. ",
                                          "Open Circuit Potential: Error creating analysis function 3. "};
  OnlineFunctionRecord* f[3] = {};
  // All three records are obtained before the method is refilled, so a failure here returns before
  // an existing method's settings are overwritten.
  for (int32_t i = 0; i < 3; ++i) {
    f[i] = ChildOrNew<OnlineFunctionRecord>(pool, method, i + 1);
    if (f[i] == nullptr) {
      Alert::OK(Strings::CStr::Z(failures[i]));
      return false;
    }
  }
  OnlineProcs::FillDefaultMethod(root, method);
  Strings::Assign(method->Name, "OCP");
  OnlineGraphRecord& g = method->Graph[0];
  Strings::Assign(g.Header, "Open Circuit Potential");
  g.On = true;
  OnlineEntryRecord& e = g.Entry[0];
  e.On = true;
  // Function numbers count from 1: 3 is f[2], the time, and 2 is f[1], the potential trace, so the
  // graph shows potential against time.
  e.XFunction = 3;
  e.YFunction = 2;
  e.Color[0] = e.Color[1] = e.Color[2] = 0;
  e.MarkerType = 0;
  e.TraceColor = true;
  g.XScaling.Min = 0.0;
  // The axis spans the requested duration, not the rounded length of the sequence.
  g.XScaling.Max = p.OCPDuration;
  g.XScaling.ScaleMode = 0;
  g.XScaling.ZeroLine = false;
  g.XScaling.NiceValues = false;
  g.XScaling.Labels = false;
  g.YScaling.ScaleMode = 2;
  g.YScaling.ZeroLine = false;
  g.YScaling.NiceValues = true;
  g.YScaling.Labels = true;
  // The same call gives the Tcount number in CreateSequence. The two must agree, or the functions
  // would measure another trace.
  const int16_t voltage = static_cast<int16_t>(DialogUt::AmplTrace_to_TraceID(1, false));
  const uint8_t kinds[3] = {kMean, kTrace, kTraceXAxis};
  const char* names[3] = {"OCP-value", Potentiostat() ? "E-mon" : "V-mon", "time"};
  for (int32_t i = 0; i < 3; ++i) {
    (void)OnlineProcs::FillDefaultFunction(f[i], kinds[i]);  // a function record in hand: only a nil one is refused
    Strings::Assign(f[i]->Name, Strings::CStr::Z(names[i]));
    f[i]->YTrace = voltage;
    f[i]->DoFit = false;
  }
  f[0]->CursorSource = 1;
  // The bounds are fractions of the sweep: in a 20 s recording the mean covers 19 s to 20 s, when
  // the potential has had the longest time to settle.
  f[0]->LBound = 0.95;
  f[0]->RBound = 1.0;
  f[0]->ToNotebook = true;
  for (OnlineFunctionRecord* fn : f) OnlineFill::FunctionName(*fn);
  // Graph 1 goes into Analysis Window 1 when it is in neither window.
  for (OnlineRootRecord* r : {OnlineBase::OnlineRoot, OnlineBase::MasterRoot}) {
    // A setting of 1 or 2 is kept, in the online root as well as in the master root.
    if (r != nullptr && (r->GraphWindow[0] == 0 || r->GraphWindow[0] > 2)) r->GraphWindow[0] = 1;
  }
  OnlineProcs::KeepMethodFunctions(pool, method, 3, created);
  return true;
}

bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code) {
  // Both outputs are cleared first and filled after the last step that can fail, so a caller never
  // gets a sequence from a failed start.
  sequence = nullptr;
  code = 0;
  if (event == nullptr) return false;
  ProtBase::OCPParams& p = event->Params.Ocp;
  RunControl::ActivateStore();
  Amplifier::SetAutoFilter(true);
  // Comes before the amplifier is switched, so refused parameters leave its mode alone.
  StimulationRecord* built = CheckParameters(p, true);
  if (built == nullptr) return false;
  // Shows the corrected duration in the editor; a running protocol skips the redraw.
  if (!StimBase::State.ProtocolRunning) ModDialog::UpdateValues(ProtDialog::Dialog);
  if (!Amplifier::SetOCPMode()) return false;
  int32_t index = 0;
  if (!MethodProcs::StoreEventText(event, "Open Circuit Potential", index)) return false;
  if (!CreateAnalysis(p)) return false;
  // Switched off last, after every step that can return early. A failed start therefore leaves no
  // ranging state for the hooks to restore.
  OldStimRanging = Amplifier::SetStimRanging(false);
  OldStimRangingDefined = true;
  sequence = built;
  code = index;
  return true;
}

void AfterSweepAcquisition() {
  const ProtBase::EventRecord* event = ProtBase::Event;
  // The hook acts just for an OCP event of a running protocol, since the event's parameters are
  // read as Ocp below.
  if (!StimBase::State.ProtocolRunning || event == nullptr || event->Kind != ProtBase::OCP) return;
  // Result 1 belongs to f[0] of CreateAnalysis, the mean "OCP-value". Moving that function to
  // another place would hand a different number to the amplifier.
  const double potential = OnlineRun::GetLastResult(1);
  if (!event->Params.Ocp.OCPSet) return;
  // A sweep without a valid mean (no trace measured) leaves the amplifier
  // in open-circuit mode rather than holding at a meaningless potential.
  if (!std::isfinite(potential)) {
    TermIO::WriteAlertLine("Open Circuit Potential: no potential measured, the holding stays.");
    return;
  }
  Amplifier::SetOCPValue(potential);
}

void ResetAfterAcquisition() {
  // Both the series hook and the break hook come here. The cleared flag makes a second call do
  // nothing, so a later change of the ranging is not undone.
  if (!OldStimRangingDefined) return;
  // this amplifier control has no switchable ranging: it answers FALSE and changes nothing
  (void)Amplifier::SetStimRanging(OldStimRanging);
  OldStimRangingDefined = false;
}

void AfterSeriesAcquisition() { ResetAfterAcquisition(); }
void AfterBreak() { ResetAfterAcquisition(); }

void CheckInput(ProtBase::OCPParams& p) {
  const uint8_t mode = ModDialog::GetSelectionMode();
  if (mode == 1) return;
  // The returned sequence is not needed here: the correction of p and the rebuilt pool entry are
  // the effect.
  CheckParameters(p, mode == 3);
}

void InitModule() {
  // The saved state is cleared before the hooks are registered, so a hook that runs before the
  // first start restores nothing.
  OldStimRanging = false;
  OldStimRangingDefined = false;
  MethodHooks::Register(MethodHooks::SlotOCP, &AfterSweepAcquisition, &AfterSeriesAcquisition, &AfterBreak);
}

void ModuleInit() { InitModule(); }

}  // namespace OCP_Method
