// ProbeSelector: see ProbeSelector.h. The probe model: numbering, active
// flags, switching positions, holdings, per-probe parameters, solutions and
// labels. The window is in ProbeSelectorWindow.cpp, the template series in
// ProbeTemplates.cpp.
#include "lab/probes/ProbeSelector.h"
#include "stimulus/PgfPool.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "amplifier/control/AmplGain.h"
#include "amplifier/control/ProbeCalls.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9window/BravikQor9.h"
#include "base/LongMath.h"
#include "config/Setup.h"
#include "lab/solutions/SolFile.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "stimulus/PgfBase.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace ProbeSelector {

// Keeps the probe model: how boards and selector positions map to probe numbers, which probes take
// part, and what holding, solution and label each one's data gets. Switching funnels through
// SetOnePosition, which moves one board, refreshes the window's switches and raises ActiveColumn
// once the boards agree; DoSetColumn, the stepping procedures and ForAllDo build on it. The
// activity flags count only while the window exists, and the board and position counts stay 0
// until it is made. ModuleInit must run first: it installs the procedure tables, brings up the
// modules used here and resets the shared state.
int32_t ActiveAmplifiers = 0;
int32_t ActiveSelectors = 0;
int32_t ActiveColumn = 0;
int32_t TargetParam = 1;
int32_t ProbeIntSolIndex[kProbes] = {};
int32_t ProbeExtSolIndex[kProbes] = {};
double ProbeIntSolValue[kProbes] = {};
double ProbeExtSolValue[kProbes] = {};
char ProbeIntSolName[kProbes][32] = {};
char ProbeExtSolName[kProbes][32] = {};
// An entry is free while its Probe is 0, which works because probe numbers start at 1.
ProbeStoreEntry TempStore[kStoreEntries] = {};
DialogTypes::DialogRecord Dialog{};

namespace {

bool initialized = false;

// The live setting, whereas ActiveSelectors is a copy taken when the window is made. Below 1 there
// are no probes, 1 means a fixed position without a selector, and from 2 on positions are really
// switched.
int32_t Configured() { return Setup::Settings.Probes; }

// Answers nil for a board outside the core's range, so callers can pass a computed index such as
// -1 and need only test the result.
const Q9Types::Q9StateRecord* StateOf(int32_t board) {
  if (board < 0 || board >= Q9Select::kBoards) return nullptr;
  return Q9Select::GetStateAdr(board);
}

// Position index of a channel among the stimulation's channels (1-based; 0
// when it is not one of them).
int32_t ChannelPosition(StimulationRecord* stimulation, const ChannelRecord* channel) {
  for (int32_t n = 1; n <= Tree::Entries(stimulation); ++n)
    if (Tree::Get(stimulation, n) == channel) return n;
  return 0;
}

// Cuts the name to 31 characters so that the terminating zero still fits into the 32 bytes.
void SetName(char (&target)[32], Strings::CStr name) {
  std::string text = Strings::ToStd(name);
  if (text.size() > 31) text.resize(31);
  Strings::AssignStd(Strings::Str(target), text);
}

}  // namespace

// ---- probe numbering ----------------------------------------------------------------

bool IsTemplate(const StimulationRecord* stimulation) {
  return stimulation != nullptr && (stimulation->HtTemplate == 1 || stimulation->HtTemplate == 2);
}

// Boards run fastest: with 4 boards, board 2 at position 3 gives 2 + 2 * 4 + 1 = 11. Without a
// selector, or with position 0, the result is just the 1-based board number.
int32_t StateToAmplIndex(int32_t board, int32_t position) {
  if (Configured() < 2 || position <= 0) return board + 1;
  return board + (position - 1) * ActiveAmplifiers + 1;
}

// A template's traces are numbered by where the board's selector stands now, so the result changes
// with each switch. Other stimulations, and boards without a state record, use the plain board
// number.
int32_t GetAmplIndex(bool templateFlag, int32_t board) {
  if (templateFlag) {
    if (const Q9Types::Q9StateRecord* s = StateOf(board)) return StateToAmplIndex(s->Board, s->Selector);
  }
  return board + 1;
}

// Reverses StateToAmplIndex for templates: with 4 boards, index 6 gives board 5 % 4 = 1 and
// position 5 / 4 + 1 = 2. The test of ActiveAmplifiers also guards the division, since the count
// is 0 until the window has been made.
void GetAmplStateIndices(StimulationRecord* stimulation, int32_t index, int32_t& board, int32_t& position) {
  if (IsTemplate(stimulation) && ActiveAmplifiers > 0) {
    board = (index - 1) % ActiveAmplifiers;
    position = Configured() > 1 ? (index - 1) / ActiveAmplifiers + 1 : 0;
  } else {
    board = index - 1;
    position = 0;
  }
}

// Finds the board by the DA channel it stimulates through; the first board whose StimDac matches
// wins. A selector of 0 counts as position 1, so a board without a selector still gets a valid
// number. The fallback is returned when no board matches.
int32_t GetTraceID(StimulationRecord* stimulation, ChannelRecord* channel, int32_t fallback) {
  if (!IsTemplate(stimulation) || channel == nullptr) return fallback;
  for (int32_t i = 0; i < ActiveAmplifiers; ++i) {
    const Q9Types::Q9StateRecord* s = StateOf(i);
    if (s == nullptr || s->StimDac != channel->DacChannel) continue;
    const int32_t position = s->Selector == 0 ? 1 : s->Selector;
    return i + (position - 1) * ActiveAmplifiers + 1;
  }
  return fallback;
}

// Leak traces are numbered after the block of main traces: with 4 boards and 3 positions, main
// trace 6 has leak trace 12 + 6 = 18. The offset is added to the fallback as well.
int32_t GetTraceIDLeak(StimulationRecord* stimulation, ChannelRecord* channel, int32_t fallback) {
  if (!IsTemplate(stimulation)) return fallback;
  return ActiveSelectors * ActiveAmplifiers + GetTraceID(stimulation, channel, fallback);
}

// A configuration without boards still records one amplifier state.
int32_t GetMaxAmplifiers(StimulationRecord* stimulation, int32_t boards) {
  return IsTemplate(stimulation) ? ActiveSelectors * ActiveAmplifiers : std::max(boards, 1);
}

// ---- active flags and positions -----------------------------------------------------

bool WindowExists() { return Dialog.open; }

// Both numbers are 1-based and checked before they index the box array. Without the window the
// answer is FALSE, unlike ProbeIsActive, which then lets every probe take part.
bool ProbeFlag(int32_t amplifier, int32_t position) {
  if (!WindowExists() || amplifier < 1 || amplifier > kMaxAmplifiers || position < 1 || position > kMaxPositions)
    return false;
  return ProbeBox[amplifier - 1][position - 1];
}

// A single board counts as active whatever its box says, because that box is hidden and could not
// be switched back on.
bool AmplifierFlag(int32_t amplifier) {
  if (!WindowExists() || amplifier < 1 || amplifier > kMaxAmplifiers) return false;
  return ActiveAmplifiers == 1 || AmplifierBox[amplifier - 1];
}

bool PositionFlag(int32_t position) {
  if (!WindowExists() || position < 1 || position > kMaxPositions) return false;
  return PositionBox[position - 1];
}

// Only a template run with probes configured and the window present can leave a probe out. The
// board is 0-based here, and a position below 1 is read as the first.
bool ProbeIsActive(StimulationRecord* stimulation, int32_t board, int32_t position) {
  if (Configured() <= 0 || !IsTemplate(stimulation) || !WindowExists()) return true;
  return ProbeFlag(board + 1, position < 1 ? 1 : position);
}

// With full set, the switch goes through Qor9n::SetQ9Board; otherwise BravikQor9::SetBoard is used
// and the AD and DA values are updated explicitly.
void SetOnePosition(int32_t amplifier, int32_t n, bool full) {
  // Selector value 0 stands for no selector; real positions are 1-based, hence n + 1.
  const int32_t target = Configured() < 2 ? 0 : n + 1;
  const Q9Types::Q9StateRecord& working = Q9Types::State;
  // Nothing is sent to the amplifier when the working state already shows this board at this
  // position.
  if (amplifier != working.Board || target != working.Selector) {
    if (full) {
      Qor9n::SetQ9Board(amplifier, target);
    } else {
      BravikQor9::SetBoard(amplifier, target);
      AmplGain::UpdateAdcAndDacValues();
    }
  }
  ShowProbeSwitches(amplifier, Configured() == 1 ? -1 : Q9Types::State.Selector);
  if (target == ActiveColumn) return;
  // ActiveColumn follows only when all boards stand at the new position. With boards at 2, 2 and 1
  // it changes to 2 when the third one is moved there. Boards without a state record are passed
  // over.
  bool all = true;
  for (int32_t i = 0; i < std::min(ActiveAmplifiers, Q9Select::kBoards); ++i) {
    const Q9Types::Q9StateRecord* s = StateOf(i);
    if (s != nullptr && s->Selector != target) all = false;
  }
  if (all) {
    ActiveColumn = Configured() < 2 ? 1 : target;
    UpdateColumns();
  }
}

// The active board is switched last, and with the full procedure whatever the caller asked for the
// others, so that it ends as the selected board again.
void DoSetColumn(int32_t n, bool full) {
  // Read once before the loop: switching the other boards may change the working board, and
  // reading it later would lose the one to return to.
  const int32_t active = Q9Types::State.Board;
  for (int32_t i = 0; i < ActiveAmplifiers; ++i)
    if (i != active) SetOnePosition(i, n, full);
  SetOnePosition(active, n, true);
  ActiveColumn = n + 1;
  UpdateColumns();
}

void SetSelector(int32_t n) {
  if (n >= 0 && n < ActiveSelectors) SetOnePosition(Q9Types::State.Board, n, true);
}

// An index outside 0 to ActiveSelectors - 1 is ignored.
void SetPosition(int32_t n) {
  if (n >= 0 && n < ActiveSelectors) DoSetColumn(n, true);
}

void SetNextPosition() {
  if (Configured() <= 0 || !WindowExists() || ActiveSelectors <= 0) return;
  // ActiveColumn is 1-based, so taken modulo the count it is already the 0-based index of the
  // following position: with 4 positions, 2 gives index 2 (position 3) and 4 wraps to index 0. The
  // loop makes one full turn at most and tries the present position last; if no position is
  // active, nothing is switched.
  const int32_t start = ActiveColumn % ActiveSelectors;
  int32_t i = start;
  do {
    if (PositionFlag(i + 1)) {
      DoSetColumn(i, true);
      return;
    }
    i = (i + 1) % ActiveSelectors;
  } while (i != start);
}

// Searches from index n itself upwards, without wrapping. When none is left it returns
// ActiveSelectors, one past the last valid index, which callers must test before switching.
int32_t NextActivePos(int32_t n) {
  for (int32_t i = std::max(n, 0); i < ActiveSelectors; ++i)
    if (PositionFlag(i + 1)) return i;
  return ActiveSelectors;
}

int32_t FirstActivePos() { return NextActivePos(0); }

// Returns -1 when no position is active, so a loop from FirstActivePos to LastActivePos then runs
// zero times.
int32_t LastActivePos() {
  for (int32_t i = ActiveSelectors - 1; i >= 0; --i)
    if (PositionFlag(i + 1)) return i;
  return -1;
}

namespace {

// Takes 0-based numbers, while ProbeFlag wants 1-based ones. An inactive probe is neither switched
// to nor run; a nil procedure still switches.
void ExecuteOnce(Procedure procedure, int32_t a, int32_t b) {
  if (!ProbeFlag(a + 1, b + 1)) return;
  SetOnePosition(a, b, true);
  if (procedure != nullptr) procedure();
}

}  // namespace

void ForAllDo(Procedure procedure) {
  const int32_t amplifiers = std::min(ActiveAmplifiers, kMaxAmplifiers);
  int32_t remembered[kMaxAmplifiers] = {};
  for (int32_t i = 0; i < amplifiers; ++i) {
    // Positions are noted before anything is switched, because the run itself changes the
    // selectors. They are kept 0-based, with 0 for a board without a selector.
    const Q9Types::Q9StateRecord* s = StateOf(i);
    remembered[i] = s != nullptr && Configured() > 1 && s->Selector > 0 ? s->Selector - 1 : 0;
  }
  const int32_t active = Q9Types::State.Board;
  for (int32_t i = 0; i < amplifiers; ++i) {
    for (int32_t b = 0; b < ActiveSelectors; ++b) {
      // The probe selected at the start is held back until the end, so that the run finishes on it
      // if it is active.
      if (i == active && b == remembered[i]) continue;
      ExecuteOnce(procedure, i, b);
    }
    if (i != active) ExecuteOnce(procedure, i, remembered[i]);
  }
  if (active >= 0 && active < amplifiers) ExecuteOnce(procedure, active, remembered[active]);
}

// ---- holdings -----------------------------------------------------------------------

double GetHoldingFromState(const void* state) {
  const auto* s = static_cast<const Q9Types::Q9StateRecord*>(state);
  if (s == nullptr) return 0.0;
  if (s->Mode == Q9Types::kCurrentClamp) return s->CCIHold;
  return s->InvertCurrent ? -s->VHold : s->VHold;
}

// The DA channel's present hold value counts when the channel lies in 0..15, otherwise the holding
// stored in the channel. For a template the board's own state overrides both.
double PresentHolding(StimulationRecord* stimulation, ChannelRecord* channel) {
  if (channel == nullptr) return 0.0;
  double holding = channel->DacChannel >= 0 && channel->DacChannel < 16
                       ? Digitizer::IO.Dac[channel->DacChannel].HoldValue
                       : channel->Holding;
  if (IsTemplate(stimulation)) {
    // Channel n of an expanded template belongs to board n - 1. A channel not in the stimulation
    // gives -1, for which StateOf answers nil and the value found above stays.
    const int32_t board = ChannelPosition(stimulation, channel) - 1;
    if (const Q9Types::Q9StateRecord* s = StateOf(board)) holding = GetHoldingFromState(s);
  }
  return holding;
}

// FALSE tells the caller that the channel was left untouched.
bool SetDASourceHolding(StimulationRecord* stimulation, ChannelRecord* channel) {
  if (!IsTemplate(stimulation) || channel == nullptr) return false;
  channel->Holding = PresentHolding(stimulation, channel);
  return true;
}

bool ValidHolding(StimulationRecord* stimulation) { return !IsTemplate(stimulation); }

int32_t NextFreeStoreIndex() {
  for (int32_t i = 0; i < kStoreEntries; ++i)
    if (TempStore[i].Probe == 0) return i;
  return -1;
}

// The amplifier index is narrowed to a byte to compare with the stored Probe. Free entries are
// skipped, so a trace with index 0 never matches one.
int32_t StoreIndexFromTrace(const TraceRecord* trace) {
  if (trace == nullptr) return -1;
  const auto probe = static_cast<uint8_t>(trace->AmplIndex);
  for (int32_t i = 0; i < kStoreEntries; ++i)
    if (TempStore[i].Probe != 0 && TempStore[i].Probe == probe) return i;
  return -1;
}

// Applies to template byte 1 only. The channel keeps its holding when no entry was stored for the
// trace's probe.
void FixupHolding(TraceRecord* trace, StimulationRecord* stimulation, ChannelRecord* channel) {
  if (stimulation == nullptr || stimulation->HtTemplate != 1 || channel == nullptr) return;
  const int32_t i = StoreIndexFromTrace(trace);
  if (i >= 0) channel->Holding = TempStore[i].Holding;
}

// ---- per-probe parameters and solutions ----------------------------------------------

double SegmentAmplitude(int32_t sweep, StimulationRecord* stimulation, ChannelRecord* channel,
                        StimSegmentRecord* segment, double holding, bool gapFree) {
  Stim::StimRootRecord* root = PgfBase::PgfPoolRoot;
  // Sources 2 to 11 select one of the ten pool parameters, so source 4 for probe 6 reads row 5,
  // column 2. Everything else falls through to the template's own voltage.
  if (Configured() > 0 && IsTemplate(stimulation) && root != nullptr && segment != nullptr &&
      segment->VoltageSource >= 2 && segment->VoltageSource <= 11) {
    // The table has rows for probes 1..8; other probes keep the template's
    // own voltage.
    const int32_t probe = GetTraceID(stimulation, channel, 0);
    if (probe >= 1 && probe <= Stim::ParamRows) return root->ParamValues[probe - 1][segment->VoltageSource - 2];
  }
  return StimDecode::SegmentTemplateVoltage(sweep, stimulation, channel, segment, holding, gapFree);
}

void UpdateParams() {
  UpdateParamLabels();
  SetTargetParams();
}

// The range is checked before anything is written, and message is set only on failure. Index 0
// withdraws a setting, as SetTraceSolution takes 0 for none.
bool ProcessSolutionIndex(int32_t probe, int32_t index, bool internal, Strings::Str message) {
  if (probe < 0 || probe > kProbes) {
    Strings::Assign(message, "Target-Trace of Solution-Index out-of-bounds");
    return false;
  }
  const int32_t first = probe == 0 ? 1 : probe;
  const int32_t last = probe == 0 ? std::min(ActiveSelectors, kProbes) : probe;
  for (int32_t p = first; p <= last; ++p) (internal ? ProbeIntSolIndex : ProbeExtSolIndex)[p - 1] = index;
  return true;
}

// Values and names may be given only while no solution base is open. A NaN value or an empty name
// counts as not set when SetTraceSolution reads it.
bool ProcessSolutionValue(int32_t probe, double value, bool internal, Strings::CStr name, Strings::Str message) {
  if (StimBase::State.DataFile.SolRoot != nullptr) {
    Strings::Assign(message, "Solution-Value not allowed when Solution-Base is open");
    return false;
  }
  if (probe < 0 || probe > kProbes) {
    Strings::Assign(message, "Target-Trace of Solution-Value out-of-bounds");
    return false;
  }
  const int32_t first = probe == 0 ? 1 : probe;
  const int32_t last = probe == 0 ? std::min(ActiveSelectors, kProbes) : probe;
  for (int32_t p = first; p <= last; ++p) {
    (internal ? ProbeIntSolValue : ProbeExtSolValue)[p - 1] = value;
    SetName((internal ? ProbeIntSolName : ProbeExtSolName)[p - 1], name);
  }
  return true;
}

// Looks the probe up by the trace's TraceID. Each of the six settings is applied on its own, and
// one that is not set leaves the trace's field as it was.
void SetTraceSolution(TraceRecord* trace) {
  if (trace == nullptr || Configured() < 1) return;
  const int32_t probe = trace->TraceID;
  if (probe < 1 || probe > kProbes) return;
  const int32_t i = probe - 1;
  if (ProbeIntSolIndex[i] != 0) {
    trace->IntSolution = ProbeIntSolIndex[i];
    // a solution not in the base is said in the Notebook; the trace keeps its index
    (void)SolFile::AddOneSolution(ProbeIntSolIndex[i], true);
  }
  if (ProbeExtSolIndex[i] != 0) {
    trace->ExtSolution = ProbeExtSolIndex[i];
    // a solution not in the base is said in the Notebook; the trace keeps its index
    (void)SolFile::AddOneSolution(ProbeExtSolIndex[i], true);
  }
  // NaN marks a value as not set, so that 0.0 remains a value which can be given.
  if (!LongMath::IsNaN(ProbeIntSolValue[i])) trace->IntSolValue = ProbeIntSolValue[i];
  if (!LongMath::IsNaN(ProbeExtSolValue[i])) trace->ExtSolValue = ProbeExtSolValue[i];
  if (ProbeIntSolName[i][0] != 0) Strings::Assign(trace->IntSolName, ProbeIntSolName[i]);
  if (ProbeExtSolName[i][0] != 0) Strings::Assign(trace->ExtSolName, ProbeExtSolName[i]);
}

// ---- labels ---------------------------------------------------------------------------

void SetTraceLabel(StimulationRecord* stimulation, TraceRecord* trace, bool voltage, bool current) {
  // The label is always rewritten for a template: "#" marks a channel that is not stored, then
  // come the kind and two digits, as in "#Imon-07". Bit 1 of DataKind makes it a leak trace, which
  // goes before voltage, and voltage before current.
  if (!IsTemplate(stimulation) || trace == nullptr) return;
  const ChannelRecord* channel = StimDecode::GetTraceADSource(trace, stimulation);
  if (channel != nullptr) trace->Hidden = (channel->StimToDacFlags & kInactiveProbeFlag) != 0;
  std::string label = channel != nullptr && !channel->DoWrite ? "#" : "";
  const char* kind = (trace->DataKind & (1u << 1)) != 0 ? "Leak-" : voltage ? "Vmon-" : current ? "Imon-" : nullptr;
  if (kind != nullptr) {
    const int32_t index = static_cast<uint8_t>(trace->AmplIndex);
    label += kind;
    // Only the last two digits are written, so index 107 shows as 07.
    label += static_cast<char>('0' + (index / 10) % 10);
    label += static_cast<char>('0' + index % 10);
  }
  Strings::AssignStd(Strings::Str(trace->Label), label);
}

// Names the range of probes in the sweep: with 4 boards, start position 2 and ActiveColumn 3, the
// label is "5-12". A label already present is kept.
void SetSweepLabel(StimulationRecord* stimulation, SweepRecord* sweep, bool storeFlag, int32_t start) {
  if (!IsTemplate(stimulation) || sweep == nullptr || sweep->Label[0] != 0 || ActiveSelectors < 1) return;
  std::string label = storeFlag ? "" : "#";
  label += std::to_string(ActiveAmplifiers * (start - 1) + 1) + "-" + std::to_string(ActiveAmplifiers * ActiveColumn);
  Strings::AssignStd(Strings::Str(sweep->Label), label);
}

// ---- module life ----------------------------------------------------------------------

void InitModule() {
  ActiveColumn = 0;
  ActiveAmplifiers = 0;
  ActiveSelectors = 0;
  TargetParam = 1;
  for (int32_t i = 0; i < kProbes; ++i) {
    // Index 0, NaN and an empty name are the values SetTraceSolution reads as not set.
    ProbeIntSolIndex[i] = ProbeExtSolIndex[i] = 0;
    ProbeIntSolValue[i] = ProbeExtSolValue[i] = LongMath::NaN;
    ProbeIntSolName[i][0] = ProbeExtSolName[i][0] = 0;
  }
  for (ProbeStoreEntry& e : TempStore) e = ProbeStoreEntry{};
  ClearWindowState();
  ModDialogUt::ClearRecord(Dialog);
}

void InstallProbeCalls() {
  // The designated initialisers must stay in the order in which Procs declares its members.
  ProbeCalls::SetProcs(ProbeCalls::Procs{
      .Initialize = Initialize,
      .UpdateActiveAmplifier = UpdateActiveAmplifier,
      .StateToAmplIndex = StateToAmplIndex,
      .GetAmplIndex = GetAmplIndex,
      .GetAmplStateIndices = GetAmplStateIndices,
      .GetMaxAmplifiers = GetMaxAmplifiers,
      .IsTemplate = IsTemplate,
      .ProbeIsActive = ProbeIsActive,
      .SetSelector = SetSelector,
      .SetPosition = SetPosition,
      .SetNextPosition = SetNextPosition,
      .ForAllDo = ForAllDo,
      .SetTraceLabel = SetTraceLabel,
      .ModuleInit = ModuleInit,
  });
}

void InstallPoolProcs() {
  PgfPool::SetProbeProcs(PgfPool::ProbeProcs{
      .UpdateParams = UpdateParams,
      .CollapseStimSeq = CollapseStimSeq,
  });
}

void ModuleInit() {
  if (initialized) return;
  // Set before the other modules are initialised, so that a chain leading back here returns at
  // once instead of recursing.
  initialized = true;
  InstallProbeCalls();
  InstallPoolProcs();
  StimDecode::ModuleInit();
  Q9Select::ModuleInit();
  SolFile::ModuleInit();
  ModDialogUt::ModuleInit();
  RegisterPlace();
  InitModule();
}

}  // namespace ProbeSelector
