// Qor9n: see Qor9n.h.
#include "amplifier/control/Qor9n.h"

#include <algorithm>
#include <cmath>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplMenus.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "ui/dialogs/ModDialog.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/control/Q9Window.h"
#include "amplifier/control/Qor8Calls.h"
#include "config/Setup.h"
#include "hooks/LockInCalls.h"
#include "amplifier/control/ProbeCalls.h"
#include "amplifier/control/SivrCalls.h"
#include "amplifier/control/AmplState.h"
#include "files/AmplTree.h"
#include "records/Tree.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "base/RealTime.h"
#include "lab/solutions/SolFile.h"
#include "ui/windows/Alert.h"

namespace Qor9n {

// One entry per board and selector position, found through StateIndexBySelector. The active
// board's live values are elsewhere, in StimBase::State, Amplifier and Lookups; its own entry is
// out of date until SetQ9Board saves them.
BoardValues Q9States[kStates] = {};
// This and the next name are references into the Lookups parameters, so an assignment here changes
// the parameter itself.
double& SealResistance = Lookups::Named(Lookups::kSealResistance).Value;
double& PipetteResistance = Lookups::Named(Lookups::kPipetteResistance).Value;

void InitState() {
  // The values are given by position, so a change to the order of BoardValues' fields must be
  // matched here.
  for (BoardValues& v : Q9States) v = BoardValues{0, 0, 0, 0, 0, 3, false};
}

// With two or more probes, board 2 at position 5 is entry 2 * 16 + 4 = 36; with fewer, the
// position is ignored and the board has entry 32. An invalid board becomes 0 and an invalid
// position 1, so the result always stays within the boards' entries.
int32_t StateIndexBySelector(int32_t board, int32_t position) {
  if (board < 0 || board >= Q9Select::kBoards) board = 0;
  if (position < 1 || position > 16) position = 1;
  return Setup::Settings.Probes >= 2 ? board * 16 + (position - 1) : board * 16;
}

// Uses the position the board's selector stands at now, or 1 if the board has no state.
int32_t StateIndex(int32_t board) {
  const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(board);
  return StateIndexBySelector(board, s != nullptr ? s->Selector : 1);
}

// Switches the active board in a fixed order: find the target, save the old board's live values,
// let the window switch, load the new board's values. Saving after the switch would write the old
// values into the new board's entry.
void SetQ9Board(int32_t board, int32_t position) {
  if (Amplifier::AmplifierKind != Amplifier::kQor9 || !Q9Window::WindowExists) return;
  const int32_t boards = Setup::Settings.AmplBoards > 0 ? Setup::Settings.AmplBoards : 1;
  if (board < 0 || board >= boards || board >= Q9Select::kBoards) return;
  // A position outside 1 to 16 asks for the one the board is already at.
  if (position < 1 || position > 16) {
    const Q9Types::Q9StateRecord* own = Q9Select::GetStateAdr(board);
    position = Setup::Settings.Probes > 0 && own != nullptr ? own->Selector : Q9Types::State.Selector;
  }
  const int32_t target = StateIndexBySelector(board, position);
  // The costly full update is left out only when the board stays the same and the target entry has
  // the present recording mode. This has to be decided before the save below, which may overwrite
  // that very entry.
  bool full = true;
  if (board == Q9Types::State.Board) full = StimBase::State.RecordingMode != Q9States[target].Mode;
  // Q9Types::State still describes the board being left, so this is its entry.
  BoardValues& active = Q9States[StateIndex(Q9Types::State.Board)];
  active.Valid = true;
  active.Holding = StimBase::State.Holding;
  active.DacHolding = StimBase::State.HoldingSent;
  active.CellPotential = Amplifier::ParamCellPotential;
  active.SealResistance = SealResistance;
  active.PipetteResistance = PipetteResistance;
  active.Mode = StimBase::State.RecordingMode;
  // Resync takes the board and position from Q9Types::State, so the switch must be done by then.
  Q9Window::SetBoard(board, position);
  Resync(full);
}

// Loads the active board's entry into the program's live values and points the input and output
// channels at that board. Live values not saved beforehand are lost, which is why SetQ9Board saves
// first.
void Resync(bool full) {
  if (Amplifier::AmplifierKind != Amplifier::kQor9) return;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  const BoardValues& v = Q9States[StateIndexBySelector(s.Board, s.Selector)];
  StimBase::State.RecordingMode = v.Mode;
  StimBase::State.Holding = v.Holding;
  StimBase::State.HoldingSent = v.DacHolding;
  Amplifier::ParamCellPotential = v.CellPotential;
  SealResistance = v.SealResistance;
  PipetteResistance = v.PipetteResistance;
  StimBase::State.ActiveAmplifier = s.Board;
  // From here on the rest of the program measures and holds through this board's channels:
  // Reading, IsStimDac and SetLastSegAmpl all go by these settings.
  Setup::Settings.CurrentIn = s.ImonAdc;
  Setup::Settings.VoltageIn = s.VmonAdc;
  Setup::Settings.HoldOut = s.StimDac;
  StimBase::State.AutoZeroDac = s.StimDacOffset;
  StimBase::State.AutoZeroValue = s.VpOffset;
  // The test dovur measures the new board: its current monitor, or the
  // multiplexer when that is the channel shown and the mux is not routed.
  if (s.MuxRouting || StimBase::State.ReadChannel != s.MuxAdc) {
    StimBase::State.ReadChannel = s.ImonAdc;
  } else {
    Q9Base::BoardState.OsciChannel = -3;
  }
  ProbeCalls::UpdateActiveAmplifier();
  IOControls::ClearOld();
  // Left out when neither board nor recording mode changed; the scaling and the dialog below are
  // refreshed either way.
  if (full) {
    // The window takes the board's test channel, readings, clamp and gain.
    AmplProcs::UpdateTestSeries();
    AmplProcs::DoSetOsciChannel(Q9Base::BoardState.OsciChannel, true);
    IOControls::UpdateAll(0, true, false, false, true);
    AmplProcs::UpdateRecModeItem();
    AmplProcs::ConfigureMode();
    AmplGain::Update();
    Q9Window::SetClippingFlag();
    AmplMenus::Update();
  }
  // The channels follow the active board: its stimulus output and monitors
  // get its scaling (a template series drives every board's output with
  // its own).
  AmplGain::UpdateAdcAndDacValues();
  if (Q9Window::WindowExists) ModDialog::Update(Qor9Base::Dialog);
}

Readouts Shown = {};

// Amperes per volt, negative when the board inverts its current: a gain of 1e9 V/A gives -1e-9.
// Without a state or with gain 0 the answer is 1.0, which avoids the division.
double GetRealGain(int32_t board) {
  if (Amplifier::AmplifierKind != Amplifier::kQor9) return 1.0;
  const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(board);
  if (s == nullptr || s->CurrentGain == 0) return 1.0;
  return s->InvertCurrent ? -1 / s->CurrentGain : 1 / s->CurrentGain;
}

namespace {

// The offset is in the input's units and is added before scaling. The bounds test keeps an
// unassigned channel from indexing outside the 16 inputs; it reads 0.
double Reading(int32_t adc) {
  if (adc < 0 || adc >= 16) return 0;
  return (StimBase::State.AdcValues[adc] + Digitizer::IO.Adc[adc].Offset) * Digitizer::IO.Adc[adc].Factor;
}

// Redraws only on a change. The value is recorded even without a window, so the next comparison is
// made with the latest reading.
void ShowValue(double& shown, double value, int32_t item) {
  if (shown == value) return;
  shown = value;
  if (Q9Window::WindowExists) Q9Window::DrawItem(item);
}

}  // namespace

// Takes one board's current and voltage, derives the resistance and averages it between displays.
// r receives a new resistance only if that is positive; otherwise it keeps its last good value.
// The limit of 8 boards bounds the items and the arrays used here.
void UpdateOne(double& r, double gleak, int32_t currentAdc, int32_t voltageAdc, int32_t board, bool show, bool keep) {
  if (board < 0 || board >= 8) return;
  StimBase::StateRecord& st = StimBase::State;
  const double i = Reading(currentAdc);
  const double v = Reading(voltageAdc);
  if (show) {
    ShowValue(Shown.Current[board], i, 29 + board);
    ShowValue(Shown.Voltage[board], v, 37 + board);
  }
  // Here the amplifier supplies its own reading, so r and the running average are left untouched.
  if (Amplifier::AmplifierKind == Amplifier::kSivr && !AmplSettings::Config.TestNoise) {
    if (show) ShowValue(Shown.Resistance[board], SivrCalls::GetVcelValue(), 45 + board);
    return;
  }
  // With keep set, the caller's value in r stands in for V / I. Otherwise there is no result at
  // zero current, nor outside current clamp when the holding sent is below 0.001, where the
  // quotient would mean little.
  double rr = 0;
  if (keep) {
    rr = r;
  } else if (i == 0 || (st.RecordingMode != Amplifier::kCClamp && std::fabs(st.HoldingSent) < 0.001)) {
    rr = 0;
  } else {
    rr = v / i;
  }
  // Adds the compensated leak back as a parallel conductance, since the measured current lacks it:
  // 1 GOhm measured with 1 nS compensated gives 2 nS, so 500 MOhm. Without a usable reading the
  // leak alone determines the result.
  if (Amplifier::AmplifierKind == Amplifier::kQor9 && gleak != 0) {
    const double g = rr != 0 && st.HoldingSent != 0 ? 1 / rr + gleak : gleak;
    if (g > 0) rr = 1 / g;
  }
  if (rr <= 0) {
    rr = 0;
  } else {
    r = rr;
  }
  // The noise test restarts the average at every call, so it shows single readings. A restart with
  // no valid reading begins at count 0.
  if (AmplSettings::Config.TestNoise || st.ResistanceRestart[board]) {
    st.ResistanceRestart[board] = false;
    st.ResistanceSum[board] = rr > 0 ? rr : 0;
    st.ResistanceCount[board] = rr > 0 ? 1 : 0;
  } else if (rr > 0) {
    st.ResistanceSum[board] += rr;
    ++st.ResistanceCount[board];
  }
  // Shows the mean since the last display, then asks for a restart: readings of 2 and 4 MOhm
  // between two displays show 3. A count of 0 shows 0 rather than dividing.
  if (show) {
    const int32_t n = st.ResistanceCount[board];
    ShowValue(Shown.Resistance[board], n > 0 ? st.ResistanceSum[board] / n : 0, 45 + board);
    st.ResistanceRestart[board] = true;
  }
}

// Reads the other boards first, then the active one into r. The other boards are left out during
// the noise test, and on amplifiers without several boards the active one is shown as board 0.
void UpdateIpipVmonAndRmemb(double& r, bool show, bool noDovur) {
  int32_t board = 0;
  const bool multi = Amplifier::AmplifierKind == Amplifier::kQor9 && Q9Base::IsQor9N;
  if (multi) {
    board = Q9Types::State.Board;
    if (!AmplSettings::Config.TestNoise) {
      const int32_t boards = Setup::Settings.AmplBoards > 0 ? Setup::Settings.AmplBoards : 1;
      for (int32_t b = 0; b < boards && b < Q9Select::kBoards; ++b) {
        // The active board is measured below with the live channels; reading it here as well would
        // count it twice in the average.
        if (b == board) continue;
        const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
        if (s == nullptr) continue;
        // The board's stored resistance is its running read-out: a new
        // reading goes back into its entry, which the switch to the board
        // and its traces read.
        UpdateOne(Q9States[StateIndex(b)].SealResistance, s->GLeak, s->ImonAdc, s->VmonAdc, b, show, false);
      }
    }
  }
  // A leak of 0 and keep set pass r through unchanged, so the noise test refreshes current and
  // voltage without altering the resistance.
  if (AmplSettings::Config.TestNoise && Q9Window::WindowInFront) {
    UpdateOne(r, 0, Setup::Settings.CurrentIn, Setup::Settings.VoltageIn, board, show, true);
    return;
  }
  // Unless noDovur is set, r is taken as already measured by the caller and just corrected for
  // leak; with it, the resistance comes from V / I.
  UpdateOne(r, Q9Types::State.GLeak, Setup::Settings.CurrentIn, Setup::Settings.VoltageIn, board, show, !noDovur);
}

double GetCCGain(uint8_t ccGain) {
  switch (ccGain) {
    case 1: return 0.1;
    case 2: return 0.01;
    case 3: return 0.001;
    default: return 1.0;
  }
}

// The factor for the active stimulus output; GetCCMultiplier does the same for any output.
double GetMultiplier() {
  switch (Amplifier::AmplifierKind) {
    case Amplifier::kQor9: return GetCCGain(Q9Types::State.CCGain);
    case Amplifier::kQor8:
    case Amplifier::kQor800: return Qor8Calls::IsLowGainRange() ? 0.01 : 1.0;
    case Amplifier::kSivr: return SivrCalls::GetMultiplier();
    default: return 1.0;
  }
}

// The active board is asked first, so it wins if another board uses the same output; after that
// the lowest board number does. An output that drives no board gets 1.0.
double GetCCMultiplier(int32_t dac) {
  if (Amplifier::AmplifierKind == Amplifier::kQor9) {
    if (Q9Types::State.StimDac == dac) return GetCCGain(Q9Types::State.CCGain);
    for (int32_t b = 0; b < Q9Select::kBoards; ++b) {
      const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
      if (s != nullptr && s->StimDac == dac) return GetCCGain(s->CCGain);
    }
    return 1.0;
  }
  return dac == Setup::Settings.HoldOut ? GetMultiplier() : 1.0;
}

// The holding output counts for every amplifier kind; the boards' outputs count only for kQor9.
bool IsStimDac(int32_t dac) {
  if (dac == Setup::Settings.HoldOut) return true;
  if (Amplifier::AmplifierKind != Amplifier::kQor9) return false;
  if (Q9Types::State.StimDac == dac) return true;
  for (int32_t b = 0; b < Q9Select::kBoards; ++b) {
    const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
    if (s != nullptr && s->StimDac == dac) return true;
  }
  return false;
}

// The largest level an output can play, in the stimulus's own units: the converter's full scale
// for a plain output, otherwise that scale converted by the clamp's stimulus factor.
double MaxDacVolt(int32_t dac, bool currentClamp) {
  const double dacMax = VrlBase::MaxOutVolts;
  const AmplSettings::ConfigRecord& c = AmplSettings::Config;
  if (!IsStimDac(dac)) return dacMax;
  const uint8_t kind = Amplifier::AmplifierKind;
  if (currentClamp) {
    if (kind == Amplifier::kSivr) {
      // The clamp's output takes a level (nA) times StimDacScale x
      // CCStimScale volts, CCStimScale being 1e-9 x its I-hold shunt: the
      // full scale divided by that factor is the most it can play.
      const double perLevel = c.CCStimScale * GetCCMultiplier(dac);
      return perLevel != 0 ? dacMax * c.VCStimScale / perLevel : dacMax;
    }
    // A smaller current-clamp gain widens the range. With 10 V full scale, VCStimScale 0.1 and
    // CCStimScale 1e-9, a multiplier of 1 allows 1 and a multiplier of 0.1 allows 10.
    if (kind == Amplifier::kQor9) {
      const double m = GetCCMultiplier(dac);
      return dacMax * c.VCStimScale / 1e-9 * c.CCStimScale / (m != 0 ? m : 1.0);
    }
    return dacMax / 1e-9 * c.CCStimScale;
  }
  // This setting has a fixed limit that depends on neither the converter nor VCStimScale.
  if (kind == Amplifier::kQor9 && Q9Types::State.VrefX2) return 2.0;
  return dacMax * c.VCStimScale;
}

// Gives the factor and offset that turn stored samples into physical values. A channel outside 0
// to 15 uses the values of channel 0, which keeps the lookups in range.
void FixupAdcFactor(const TraceRecord* trace, int32_t adc, bool slow, double& factor, double& offset) {
  const int32_t a = adc >= 0 && adc < 16 ? adc : 0;
  const double u = VrlBase::AdcUnitsPerVolt[a];
  if (Vrl::Status() == 0 && adc == Setup::Settings.CurrentIn) {
    offset = 0;
    factor = 1e-8 * AmplSettings::Config.VmonInScale / u;
    return;
  }
  // A trace's sample reads (input volts + the channel's offset) x its
  // factor, the offset counted once: a converter sample holds volts x u,
  // a slow-acquisition sample the input's volts themselves.
  const Digitizer::DigitizerChannel& channel = Digitizer::IO.Adc[a];
  // With a trace, the offset is in final units and is added after scaling; without one it is in
  // sample units and is added before. For u = 3200, offset 0.5 and factor 2, a sample of 3200
  // gives 2 + 1 = 3 the first way and (3200 + 1600) * 2 / 3200 = 3 the second.
  offset = trace != nullptr || slow ? channel.Offset * channel.Factor : channel.Offset * u;
  factor = slow ? channel.Factor : channel.Factor / u;
}

// ---- Sweep acquisition -----------------------------------------------------

namespace {

bool Qor9() { return Amplifier::AmplifierKind == Amplifier::kQor9; }

// The boards with a stored state, in order (at most the store's count).
template <typename Visit>
void ForEachBoard(Visit visit) {
  // Bounded by both the boards present and the size of the store. A board without a state is
  // skipped, so visit gets a valid reference; it can't end the walk early.
  for (int32_t b = 0; b < Q9Base::Q9Boards && b < Q9Select::kBoards; ++b) {
    if (const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b)) visit(b, *s);
  }
}

// A requirement of the channel (1 voltage clamp only, 2 current clamp only)
// that the clamp does not meet: the beep and the message; FALSE.
bool ModeSuits(uint8_t requirement, bool currentClamp) {
  const char* refusal = nullptr;
  if (requirement == 1 && currentClamp) refusal = "Channel is for VC-Mode only !";
  if (requirement == 2 && !currentClamp) refusal = "Channel is for CC-Mode only !";
  if (refusal == nullptr) return true;
  Alert::Beep();
  Alert::OK(Strings::CStr::Z(refusal));
  return false;
}

// Answers whether the channel records a current or voltage monitor, and stores the answer in the
// channel's mark. The mark is cleared first, so a channel that was reassigned keeps no old one.
// The channel must not be null.
bool MonitorOf(ChannelRecord* channel, bool current) {
  uint8_t& mark = current ? ImonMark(channel) : VmonMark(channel);
  mark = 0;
  if (channel->AdcKind != 1) return false;
  const int32_t adc = channel->AdcChannel;
  bool found = adc == (current ? Setup::Settings.CurrentIn : Setup::Settings.VoltageIn);
  if (!found && Qor9()) {
    const Q9Types::Q9StateRecord& a = Q9Types::State;
    // The active board's multiplexer input counts as a current monitor; the other boards'
    // multiplexer inputs are not considered.
    found = current ? adc == a.ImonAdc || adc == a.MuxAdc : adc == a.VmonAdc;
    ForEachBoard([&](int32_t, const Q9Types::Q9StateRecord& s) {
      if (adc == (current ? s.ImonAdc : s.VmonAdc)) found = true;
    });
  }
  if (found) mark = 1;
  return found;
}

}  // namespace

// Not a pure question: it rewrites the channel's mark, as does IsVmonAdc.
bool IsImonAdc(ChannelRecord* channel) { return channel != nullptr && MonitorOf(channel, true); }
bool IsVmonAdc(ChannelRecord* channel) { return channel != nullptr && MonitorOf(channel, false); }

// Checks each stimulus channel against the clamp of the board it drives, and marks each input
// channel with its mode and monitor kind. It stops at the first refusal, so the channels after it
// keep their earlier marks. A null sequence passes.
bool CheckMode(StimulationRecord* sequence) {
  if (sequence == nullptr) return true;
  const uint8_t mode = StimBase::State.RecordingMode;
  const Setup::SettingsRecord& c = Setup::Settings;
  for (int32_t i = 1; i <= Tree::Entries(sequence); ++i) {
    auto* channel = static_cast<ChannelRecord*>(Tree::Get(sequence, i));
    if (channel == nullptr) continue;
    if (channel->DacKind == 1) {
      // The holding output belongs to the active board, whose mode is the program's recording
      // mode; other outputs are judged by the mode in their own board's state.
      if (channel->DacChannel == c.HoldOut) {
        const Q9Types::Q9StateRecord& a = Q9Types::State;
        if (ProbeCalls::ProbeIsActive(sequence, a.Board, a.Selector) &&
            !ModeSuits(channel->AmplMode, mode == Amplifier::kCClamp))
          return false;
      } else if (Qor9()) {
        bool suits = true;
        ForEachBoard([&](int32_t b, const Q9Types::Q9StateRecord& s) {
          // ForEachBoard can't be stopped, so suits is tested first; otherwise several boards on
          // one output could each raise a message.
          if (suits && s.StimDac == channel->DacChannel && ProbeCalls::ProbeIsActive(sequence, b, s.Selector))
            suits = ModeSuits(channel->AmplMode, s.Mode == Q9Types::kCurrentClamp);
        });
        if (!suits) return false;
      }
    }
    // Cleared before the tests, so an input that belongs to no board ends with kNoMode and no
    // monitor mark.
    ModeMark(channel) = kNoMode;
    ImonMark(channel) = 0;
    VmonMark(channel) = 0;
    if (channel->AdcKind != 1) continue;
    const int32_t adc = channel->AdcChannel;
    // The active board's inputs come first because their mode is the live one; the table entry
    // consulted below may be older.
    if (adc == c.CurrentIn || adc == c.VoltageIn) {
      ModeMark(channel) = mode;
      (adc == c.CurrentIn ? ImonMark(channel) : VmonMark(channel)) = 1;
    } else if (Qor9() && adc == Q9Types::State.MuxAdc) {
      ModeMark(channel) = mode;
      ImonMark(channel) = 1;
    } else if (Qor9()) {
      ForEachBoard([&](int32_t b, const Q9Types::Q9StateRecord& s) {
        if (adc != s.ImonAdc && adc != s.VmonAdc) return;
        // The mode comes from the board's table entry, at its present selector position. If two
        // boards share an input, the later one's marks stand.
        ModeMark(channel) = Q9States[StateIndexBySelector(b, s.Selector)].Mode;
        ImonMark(channel) = adc == s.ImonAdc ? 1 : 0;
        VmonMark(channel) = adc == s.VmonAdc ? 1 : 0;
      });
    }
  }
  return true;
}

// Gives the factor from a stimulus value to converter units for outputs that reach the amplifier.
// FALSE leaves factor and offset unset and means the output needs no such scaling.
bool AmplStimFactor(int32_t dac, double& factor, double& offset) {
  if (dac < 0 || dac >= VrlBase::kDacCodes) return false;
  if (IsStimDac(dac) && dac < 8) {
    factor = Digitizer::IO.Dac[dac].Factor;
    offset = Digitizer::IO.Dac[dac].Offset;
  } else {
    const Q9Types::Q9StateRecord& a = Q9Types::State;
    // The exception is the active board's test output feeding the external stimulus path in
    // voltage clamp, which takes the board's own scale and no offset.
    if (!(Qor9() && StimBase::State.MultiAmplifier && dac == a.TestDac && a.ExtStimPath == 1 &&
          a.Mode == Q9Types::kVoltageClamp))
      return false;
    factor = a.StimDacScale;
    offset = 0;
  }
  // Only the factor is carried over into converter units; the offset stays in the units of the
  // Digitizer entry.
  factor *= VrlBase::DacUnitsPerVolt[dac];
  return true;
}

// Creates a series with one state record per probe, numbered from 1, and returns its number for
// FillAmplState. 0 means failure or no amplifier tree.
int32_t AddAmplSeries(StimulationRecord* sequence, bool store) {
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  if (h.AmplTree == nullptr || h.AmplRoot == nullptr) return 0;
  auto* series = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(h.AmplTree, h.AmplRoot));
  if (series == nullptr) return 0;
  // Counted after the creation, so the new series is included and the first one gets number 1,
  // leaving 0 free as the failure value.
  series->SeriesNumber = Tree::Entries(h.AmplRoot);
  Tree::SetStore(series, store);
  const int32_t probes = ProbeCalls::GetMaxAmplifiers(sequence, Setup::Settings.AmplBoards);
  for (int32_t n = 1; n <= probes; ++n) {
    auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(h.AmplTree, series));
    if (state == nullptr) return 0;
    state->StateNumber = n;
    state->Kind = 1;
  }
  return series->SeriesNumber;
}

// Stores the amplifier's settings in the series' state records. A count above 1 succeeds without
// doing anything, so the records keep the settings of the first.
bool FillAmplState(StimulationRecord* sequence, int32_t seriesNumber, int32_t count) {
  if (count > 1) return true;
  switch (Amplifier::AmplifierKind) {
    case Amplifier::kQor9: {
      AmplTree::AmplSeriesRecord* series = AmplTree::GetSeries(seriesNumber);
      if (series == nullptr) return false;
      LockInCalls::StoreValues(seriesNumber);
      for (int32_t i = 1; i <= Tree::Entries(series); ++i) {
        auto* node = static_cast<AmplTree::AmplStateRecord*>(Tree::Get(series, i));
        int32_t board = 0, position = 0;
        // The record's number leads to its board and selector position. Both start at 0 because
        // the call leaves them alone if nothing is installed.
        ProbeCalls::GetAmplStateIndices(sequence, node->StateNumber, board, position);
        const Q9Types::Q9StateRecord* state = Q9Select::GetSelectorStateAdr(board, position);
        if (state == nullptr) continue;
        node->Kind = 1;
        AmplState::PutQorRecord(*state, node->State);
      }
      return true;
    }
    case Amplifier::kSivr: return SivrCalls::FillState(seriesNumber);
    default: return AmplState::FillDefaultState(seriesNumber);
  }
}

// Sets the filters of the recorded monitors from the sampling rate. Bandwidth is 1 / (factor *
// interval): a factor of 5 at 20 us gives 1 / 1e-4 = 10 kHz. The guard excludes values that would
// make it infinite or negative.
void SetFilterFactor(StimulationRecord* sequence) {
  if (sequence == nullptr || !AmplSettings::Config.AutoFilter || sequence->FilterFactor <= 0 ||
      sequence->SampleInterval <= 0)
    return;
  const double bandwidth = 1 / (sequence->FilterFactor * sequence->SampleInterval);
  const int32_t channels = Tree::Entries(sequence);
  auto channel = [&](int32_t i) { return static_cast<ChannelRecord*>(Tree::Get(sequence, i)); };
  switch (Amplifier::AmplifierKind) {
    case Amplifier::kQor9: {
      const int32_t active = Q9Types::State.Board;
      for (int32_t b = 0; b < Q9Base::Q9Boards && b < Q9Select::kBoards; ++b) {
        const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
        if (s == nullptr) continue;
        // Copied before the loop, since the filter and board calls inside it may alter the state
        // that s points to.
        const int16_t imon = s->ImonAdc, vmon = s->VmonAdc;
        const uint8_t response = s->Filter2Response;
        const int32_t selector = s->Selector;
        for (int32_t i = 1; i <= channels; ++i) {
          const ChannelRecord* c = channel(i);
          if (c == nullptr || c->AdcKind != 1) continue;
          // The response value decides which monitor the filter serves: up to 2 the current, 2 to
          // 4 the voltage, so at 2 both are set.
          if (c->AdcChannel == imon && response <= 2) {
            // SetCurrFilter acts on the active board, so the board is switched first, and just
            // once however many of its channels match.
            if (Q9Types::State.Board != b) Q9Window::SetBoard(b, selector);
            Q9Window::SetCurrFilter(bandwidth, true, true, true);
          } else if (c->AdcChannel == vmon && response >= 2 && response <= 4) {
            Q9Window::SetVMonFilter(bandwidth, b, b == Q9Types::State.Board);
          }
        }
      }
      // Puts back the board that was active at the start, as the loop may have left another one
      // selected.
      if (Q9Types::State.Board != active) {
        const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(active);
        Q9Window::SetBoard(active, s != nullptr ? s->Selector : Q9Types::State.Selector);
      }
      break;
    }
    case Amplifier::kQor8:
    case Amplifier::kSivr:
      // On kQor8 this applies only when ActiveAmpl is 5; kSivr always goes on. One matching
      // channel is enough, because there is a single current filter to set.
      if (Amplifier::AmplifierKind == Amplifier::kQor8 && AmplSettings::ActiveAmpl != 5) break;
      for (int32_t i = 1; i <= channels; ++i) {
        const ChannelRecord* c = channel(i);
        if (c != nullptr && c->AdcChannel == Setup::Settings.CurrentIn) {
          Q9Window::SetCurrFilter(bandwidth, true, true, true);
          break;
        }
      }
      break;
    default: break;
  }
}

// Adds the clipping bit 32 to the sweep's amplifier traces. It sets the bit but never clears it,
// so a trace marked before stays marked.
void FixupClipping(SweepRecord* sweep) {
  if (!Qor9() || sweep == nullptr) return;
  Q9Window::SetClippingFlag();
  const Q9Types::Q9StateRecord& a = Q9Types::State;
  const bool perBoard = AmplSettings::ActiveAmpl == 3 || AmplSettings::ActiveAmpl == 1;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (trace == nullptr || (trace->DataKind & 8u) == 0) continue;
    // AmplIndex counts from 1, with 0 for a trace of no particular board, which is then judged by
    // the active one.
    const int32_t board = trace->AmplIndex > 0 ? trace->AmplIndex - 1 : a.Board;
    bool clipped = false;
    if (perBoard) {
      // One bit per board, so board 2 is tested with 1 << 2 = 4. The range test comes first
      // because board is the shift count.
      clipped = board >= 0 && board < 16 && (StimBase::State.ClippingFlags & (1 << board)) != 0;
    } else {
      clipped = board == a.Board && a.Clipping;
    }
    if (clipped) trace->DataKind = static_cast<uint16_t>(trace->DataKind | 32u);
  }
}

// Any mode other than current clamp is recorded as whole cell. FillQor9TraceParams replaces this
// recording mode with a finer one afterwards, but keeps the holding set here.
void FillQor9TraceMode(const Q9Types::Q9StateRecord& state, TraceRecord* trace) {
  if (state.Mode == Q9Types::kCurrentClamp) {
    trace->RecordingMode = Amplifier::kCClamp;
    trace->Holding = state.CCIHold;
  } else {
    trace->RecordingMode = Amplifier::kWholeCell;
    trace->Holding = state.VHold;
  }
}

// Called for every board with the same input; a board that doesn't own the input returns without
// touching the trace, so the defaults from FillTraceParams stand.
void FillQor9TraceParams(StimulationRecord* sequence, TraceRecord* trace, int32_t adc, int32_t board) {
  const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(board);
  if (s == nullptr) return;
  const Q9Types::Q9StateRecord& a = Q9Types::State;
  const auto index = static_cast<char>(ProbeCalls::GetAmplIndex(ProbeCalls::IsTemplate(sequence), board));
  if (adc == s->VmonAdc) {
    trace->AmplIndex = index;
    trace->Bandwidth = s->VmonBandwidth;
    FillQor9TraceMode(*s, trace);
    ProbeCalls::SetTraceLabel(sequence, trace, true, false);
  } else if (adc == s->ImonAdc) {
    trace->AmplIndex = index;
    trace->Bandwidth = s->ImonBandwidth;
    FillQor9TraceMode(*s, trace);
    ProbeCalls::SetTraceLabel(sequence, trace, false, true);
  } else if (adc == s->MuxAdc && board == a.Board) {
    trace->AmplIndex = index;
    // The multiplexer passes on different signals, so the bandwidth follows the one selected; for
    // other selections the trace keeps the bandwidth it came with.
    if (s->MuxChannel == 10) trace->Bandwidth = s->VmonBandwidth;
    if (s->MuxChannel == 11) trace->Bandwidth = s->ImonBandwidth;
    if (s->MuxChannel == 14) trace->Bandwidth = a.Filter1Bandwidth;
    FillQor9TraceMode(*s, trace);
  } else {
    return;
  }
  // Compensations that are switched off are stored as 0, even though the state still holds their
  // last value. Slow capacitance counts only in voltage clamp with a range selected.
  trace->CSlow = s->Mode == Q9Types::kVoltageClamp && s->CSlowRange != 0 ? s->CSlow : 0;
  trace->RsValue = s->RsOn ? s->RsValue : 0;
  trace->GSeries = s->GSeries;
  trace->LeakComp = s->GLeak;
  trace->MConductance = s->GMembrane;
  if (board == a.Board) {
    // The active board's values are the program's own (the pipette and
    // seal resistance and the cell potential the caller filled in): its
    // table entry holds them as they were when the board was last left.
    trace->RecordingMode = StimBase::State.RecordingMode;
  } else {
    // Another board's values are its table entry's, which the board takes
    // back when it becomes active: saved when it was left, or the defaults
    // of a board never visited (not the active board's values).
    const BoardValues& v = Q9States[StateIndex(board)];
    trace->RecordingMode = v.Mode;
    trace->PipetteResistance = v.PipetteResistance;
    trace->SealResistance = v.SealResistance;
    trace->CellPotential = v.CellPotential;
  }
  // Solutions are kept per board, for the first 8 boards; without this setting the trace keeps
  // those of board 0.
  if (Setup::Settings.ShowSol == 2 && trace->AmplIndex != 0 && board < 8) {
    trace->IntSolution = Setup::Settings.IntSols[board];
    trace->ExtSolution = Setup::Settings.ExtSols[board];
  }
}

// Fills the trace in three layers whose order matters: the program's general values, then those of
// the board that owns the input, then the bandwidth correction for compression.
void FillTraceParams(StimulationRecord* sequence, TraceRecord* trace, ChannelRecord* channel, int32_t adc) {
  if (trace == nullptr) return;
  const Setup::SettingsRecord& c = Setup::Settings;
  const auto p = [](int32_t n) -> const Lookups::SettingsParam& { return Lookups::Named(n); };
  trace->AmplIndex = 1;
  if (adc == c.CurrentIn) trace->Bandwidth = p(Lookups::kBandwidth).Value;
  trace->PipetteResistance = p(Lookups::kPipetteResistance).Value;
  trace->SealResistance = p(Lookups::kSealResistance).Value;
  trace->CellPotential = p(Lookups::kCellPotential).Value;
  trace->CSlow = p(Lookups::kCSlow).Value;
  trace->LeakComp = p(Lookups::kGLeak).Value;
  trace->RsValue = p(Lookups::kRsValue).Value;
  trace->MConductance = 0;
  trace->IntSolution = c.IntSols[0];
  trace->ExtSolution = c.ExtSols[0];
  if (channel != nullptr) trace->Holding = channel->Holding;
  const double rSeries = p(Lookups::kRSeries).Value;
  // Stored as a conductance: 5 MOhm becomes 2e-7 S. A resistance of 0 gives 0 instead of infinity.
  trace->GSeries = rSeries > 0 ? 1 / rSeries : 0;
  if (Qor9()) {
    for (int32_t b = 0; b < Q9Base::Q9Boards && b < Q9Select::kBoards; ++b)
      FillQor9TraceParams(sequence, trace, adc, b);
  } else if (adc == c.CurrentIn || adc == c.VoltageIn) {
    trace->RecordingMode = StimBase::State.RecordingMode;
  }
  // Averaging several samples into one lowers the effective bandwidth, so 10 kHz at a factor of 4
  // becomes 2.5 kHz. It must come last, or the board's own bandwidth would overwrite it.
  if (channel != nullptr && (channel->CompressionMode & 4u) != 0 && channel->CompressionFactor > 1)
    trace->Bandwidth /= channel->CompressionFactor;
}

// After a failure the walk continues, but ok keeps further solutions from being added, and the
// failure is returned.
bool AddSolutions() {
  bool ok = true;
  ForEachBoard([&](int32_t b, const Q9Types::Q9StateRecord&) {
    if (ok && b < 8) ok = SolFile::AddSolution(Setup::Settings.IntSols[b], Setup::Settings.ExtSols[b], true);
  });
  return ok;
}

// A replaceable pointer, so the time limit in AutoCurrentRange can run on another clock.
ClockProc Clock = &RealTime::ElapsedSeconds;

// Takes at most one gain step and tells whether the gain changed. direction remembers the way
// chosen, 1 for too much current and 2 for too little; once set, the opposite step is refused, so
// the search can't swing back and forth between two gains.
bool SingleAutoCurrentRange(double current, int32_t& direction, bool& started) {
  const double gain = Q9Types::State.CurrentGain;
  const double full = gain != 0 ? VrlBase::MaxInVolts / gain : 0;
  int32_t step = 0;
  // For a 10 V input and 1e9 V/A the full scale is 10 nA: above 8 nA counts as too much, below 1
  // nA as too little, and between them the gain stays.
  if (std::fabs(current) > 0.8 * full) {
    if (direction == 0 || direction == 1) step = 1;
  } else if (std::fabs(current) < 0.1 * full) {
    if (direction != 1) step = 2;
  }
  started = true;
  if (step == 0) return false;
  direction = step;
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  // Range and gain combined into one number, so a step across a range boundary is noticed too. No
  // change means the end of the list, and ends the caller's loop.
  const int32_t before = s.Range * 7 + s.Gain;
  AmplGain::Step(step == 1);
  const bool changed = s.Range * 7 + s.Gain != before;
  // Gives the amplifier time to settle before the next reading; nothing needs to settle if the
  // gain stayed.
  if (changed) KdrlBoards::Wait(0.2);
  return changed;
}

// Repeats reading and stepping until the gain fits, can't go further or 0.6 s have passed. The
// limit is tested after a step, so at least one attempt is made and the last wait may overrun it.
bool AutoCurrentRange() {
  const double start = Clock();
  int32_t direction = 0;
  bool started = false;
  do {
    // The decision needs a fresh current; an old reading would belong to the previous gain.
    IOControls::UpdateAll(0, true, false, false, false);
    if (!Qor9()) break;
    const int32_t cur = Setup::Settings.CurrentIn;
    if (!SingleAutoCurrentRange(Reading(cur), direction, started)) break;
    IOControls::UpdateAll(0, true, false, false, false);
  } while (Clock() - start <= 0.6);
  return true;
}

// Leaves an output at the last segment's level by making it the holding value of whatever the
// output drives: the active board, another board, or nothing, where the voltage is put out
// directly.
void SetLastSegAmpl(ChannelRecord* channel, double value, int32_t dac) {
  (void)channel;
  StimBase::StateRecord& st = StimBase::State;
  if (dac == Setup::Settings.HoldOut) {
    st.Holding = value;
    Amplifier::SetVHold();
    return;
  }
  if (Qor9() && StimBase::State.MultiAmplifier) {
    const int32_t boards = std::min<int32_t>(Setup::Settings.AmplBoards, Q9Select::kBoards);
    for (int32_t b = 0; b < boards; ++b) {
      Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(b);
      if (s == nullptr) break;
      if (s->StimDac != dac) continue;
      BoardValues& v = Q9States[StateIndex(b)];
      // A board whose values were never saved has no mode or cell potential to convert with, so
      // its output is left alone. The return below still applies, which keeps the raw value from
      // being sent to a board's stimulus input.
      if (v.Valid) {
        v.Holding = value;
        Amplifier::DoSetVHold(static_cast<int16_t>(dac), v.Mode, v.Holding, v.CellPotential, v.DacHolding, s->VHold,
                              s->CCIHold);
      }
      return;
    }
  }
  Amplifier::OutputVoltage(dac, value);
}

// due and show are references and are passed straight through, so AmplProcs sets the caller's own
// flags.
bool ProcessData(ChannelRecord* channel, TraceRecord* trace, float* samples, int32_t count, bool allowUpdate,
                 bool noZero, bool& due, bool& show) {
  return AmplProcs::ProcessData(channel, trace, samples, count, allowUpdate, noZero, due, show);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a chain that leads back here stops. The single run also keeps
  // InitState from wiping board values saved later.
  done = true;
  AmplSettings::ModuleInit();
  Q9Select::ModuleInit();
  Digitizer::ModuleInit();
  AmplGain::ModuleInit();
  InitState();
}

}  // namespace Qor9n
