/*
 * Carries out what the user does in the Amplifier window and keeps its items in step with the
 * amplifier state. FillQ9Procs ties dialog items to fields of the shared state record and to small
 * procedures. Such a procedure typically takes the item's value, passes it to Q9Panel or Q9Auto,
 * calls Flush to send the cached commands, and then redraws the items that depend on it. The
 * state, the active board's record and the dialog are shared, so the board must be selected before
 * its values are written. InstallQ9Window hands the public functions to Q9Window as a procedure
 * table, and ModuleInit does this before it initialises the other modules.
 */
#include "amplifier/q9window/BravikQor9.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <initializer_list>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AutoZero.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Q9Window.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Error.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/control/QorInitCalls.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQ9Init.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "base/Decode.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "stimulus/PgfBase.h"
#include "hooks/RunControl.h"
#include "hooks/SettingsCalls.h"
#include "amplifier/control/Qor8Calls.h"
#include "amplifier/control/SivrCalls.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModSound.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace BravikQor9 {

// These are references to the flags in Q9Window, not copies: setting them here changes what users
// of Q9Window see. Many entry points below return at once while WindowExists is false.
bool& WindowExists = Q9Window::WindowExists;
bool& WindowInFront = Q9Window::WindowInFront;

namespace {

double HostClock() { return RealTime::GetTime(); }

}  // namespace

// Tracking deadlines are both set and tested through this pointer, in StartDelay and
// CheckCapTrack. A replacement must therefore count in the same unit as the delay in item 151 and
// must not run backwards.
ClockProc Clock = &HostClock;

namespace {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;

// The factor with which current-clamp holding values become amperes.
constexpr double kNano = 1.000000000000001e-9;

DialogRecord& D() { return Qor9Base::Dialog; }
Q9Types::Q9StateRecord& S() { return Q9Types::State; }
Q9Types::Q9BoardState& B() { return Q9Base::BoardState; }
StimBase::StateRecord& St() { return StimBase::State; }
uint8_t Kind() { return StimBase::State.AmplifierKind; }
bool Multi() { return StimBase::State.MultiBoard; }
bool CurrentClamp() { return S().Mode == Q9Types::kCurrentClamp; }

// Gives null while the dialog is closed, so the helpers built on it do nothing then and callers
// need no check of their own.
DialogItem* It(int32_t item) { return D().open ? DialogTypes::ItemOf(D(), item) : nullptr; }
// A missing item or a closed dialog reads as 0, which callers take as "off" for a switch and as
// "no delay" for item 151.
double Value(int32_t item) {
  const DialogItem* it = It(item);
  return it != nullptr ? DialogTypes::ValueAsReal(*it) : 0;
}
void SetValue(int32_t item, double value) {
  if (DialogItem* it = It(item)) (void)DialogTypes::StoreReal(*it, value);  // only shows the value: a refused one leaves the item as it was
}
bool Enabled(int32_t item) {
  const DialogItem* it = It(item);
  return it != nullptr && it->enabled;
}
void Redraw(int32_t item) {
  if (D().open) ModDialog::UpdateItem(D(), item);
}
void Redraw(std::initializer_list<int32_t> items) {
  for (int32_t item : items) Redraw(item);
}
// A list entry is being chosen: most procedures wait for the final value.
bool Choosing() { return ModDialog::GetSelectionMode() == 1; }
void Flush() { KdrlBoards::FlushCache(); }
void Refuse(const char* text) { TermIO::WriteAlertLine(Strings::CStr::Z(text)); }
void RestoreLast() {
  if (D().open) ModDialog::RestoreLastValue(D());
}

// Monitor volts per volt of pipette potential.
double VmonScale() { return S().VmonFactor != 0 ? 1 / S().VmonFactor : 10; }

// "Differs": more than 5 % away from the reference.
bool Differs(double x, double reference) { return std::fabs(x - reference) / reference > 0.05; }

// A null value leaves the item without a bound field, in which case the procedures move the value
// themselves through Value and SetValue. An item bound to a state field has already changed that
// field when its execute procedure runs.
void Bind(int32_t item, void* value, DialogTypes::NoArgProc execute, DialogTypes::NoArgProc update = nullptr) {
  ModDialogUt::FillProcField(D(), item, value, execute, update);
}

// ---- gain ----

void SetQ9Range(int32_t range, int32_t gain);

// With fromList the list's entry is the request, and `up` tells on which side to look first when
// that entry cannot be used. Without it the gain was changed elsewhere, and only the display and
// the values derived from the gain are brought up to date.
void DoSetGain(bool up, bool fromList) {
  if (!WindowExists) return;
  // The entry under the mouse when the button is released is the gain
  // chosen: the entries passed on the way are not sent to the amplifier (a
  // high gain passed over would clip the current).
  if (fromList && Choosing()) return;
  if (fromList) {
    const int32_t c = FindGainEntry(D(), static_cast<int32_t>(Value(kGainItem)), up);
    if (c < 0) {
      UpdateListGain();  // nothing usable: the present gain stays and is shown
    } else if (Kind() == Amplifier::kSivr) {
      SetValue(kGainItem, c);
      SivrCalls::SetGain();
    } else {
      // The list holds seven gains per range, so entry 16 means range 2, gain 2. UpdateListGain
      // does the reverse with range * 7 + gain.
      SetQ9Range(c / 7, c % 7);
    }
  } else {
    UpdateListGain();
  }
  if (!(fromList && Choosing())) {
    UpdateListGain();
    Redraw(kGainItem);
    if (Kind() != Amplifier::kSivr) BravikQ9Init::EnableCSlowRanges(D(), BravikQ9Init::CurrentEnableInputs());
  }
  Amplifier::UpdateAdcAndDacValues();
  IOControls::UpdateAll(0, true, false, false, true);
  // Clipping depends on the gain, so the indicator is read again once the new gain is in force.
  SetClippingFlag();
}

void EnableCCGainAndTracking() {
  if (!D().open) return;
  BravikQ9Init::EnableCCGainAndCCTracking(D(), BravikQ9Init::CurrentEnableInputs());
  Redraw({212, 205, 124});
}

// A lower gain is set before the range switch, a higher one after it.
void SetQ9Range(int32_t range, int32_t gain) {
  Q9Types::Q9StateRecord& s = S();
  // The range is locked in current clamp. SetRecordingMode therefore calls this before it switches
  // the mode, as the call would be refused afterwards.
  if (range != s.Range && CurrentClamp()) {
    Refuse("Gain Range cannot be changed while in Current Clamp Mode!");
    return;
  }
  // `s` refers to the live state, so the comparison after the range switch sees the gain as it
  // stands by then, not the one found on entry.
  if (gain < s.Gain) Q9Panel::SetGain(gain);
  if (range != s.Range) Q9Panel::SetRange(range);
  if (s.Gain < gain) Q9Panel::SetGain(gain);
  Flush();
  if (Choosing()) return;
  // C-slow range 3 is not kept together with gain range 2. SetCSlowRange sends whatever the state
  // holds, so the field is lowered to 2 before the call.
  if (s.CSlowRange == 3 && s.Range == 2) {
    s.CSlowRange = 2;
    SetCSlowRange();
    Redraw(177);
  }
  AutoZero::Select();
  Redraw({166, 189, 130});
  EnableCCGainAndTracking();
}

void DoSetCCGain() {
  if (Choosing()) return;
  // The list is bound to the state field, which already holds the new index here. SetCCGain
  // compares its argument with that field to detect a change, so the choice is saved and the old
  // index put back first. Without this the comparison would find no difference.
  const int32_t index = S().CCGain;
  RestoreLast();  // the state holds the old index again
  SetCCGain(index);
}

void SetCCSpeed() {
  // With another active amplifier nothing is sent, and the item returns to its previous value so
  // that the window does not show a speed that was not set.
  if (AmplSettings::ActiveAmpl == 4) {
    Q9Panel::SetCCSpeed(S().CCSpeed);
    Flush();
  } else {
    RestoreLast();
  }
}

void SetBathSense() {
  Q9Panel::SetBathSense(S().BathSense);
  // The reference gain trim is passed together with the bath sense setting, so it is sent again
  // whenever that setting changes.
  Q9Panel::SetRefGainTrim(S().BathSense, S().RefGainTrimDac);
  Flush();
  Qor9Debug::UpdateItems();
}

// ---- recording mode ----

void SwitchMode(int32_t mode) {
  Q9Types::Q9StateRecord& s = S();
  if (mode == Q9Types::kCurrentClamp) {
    // The mode switch may change the Rs compensation flag. It is noted beforehand and set back
    // after entering current clamp if it differs.
    const bool rsOn = s.RsOn;
    if (Qor9Base::GentleCCSwitch) {
      (void)Q9Auto::SetModeGently(mode);  // always TRUE: a failed read keeps the holding values
    } else {
      // The direct switch starts current clamp with no holding current. SetRecordingMode later
      // copies this field into the holding value shown, which then becomes 0 as well.
      s.CCIHold = 0;
      Q9Panel::SetMode(mode);
    }
    if (s.RsOn != rsOn) Q9Panel::SetRsOn(rsOn);
  } else if (Qor9Base::GentleCCSwitch) {
    (void)Q9Auto::SetModeGently(mode);  // always TRUE: a failed read keeps the holding values
  } else {
    Q9Panel::SetMode(mode);
  }
  Flush();
}

void UpdateAmplState(int32_t board, bool force) {
  // `force` lets the label be rewritten after the option was switched off, which brings back the
  // plain text. Board 0 in recording mode 4 reads "1. Ampl: CClamp" with the option on and "1.
  // Amplifier" with it off.
  if (!Setup::Settings.ShowAmplState && !force) return;
  if (Kind() != Amplifier::kQor9 || !Multi()) return;
  DialogItem* it = It(5 + board);
  if (it == nullptr) return;
  static const char* const kModes[5] = {". Ampl: InOut", ". Ampl: OnCell", ". Ampl: OutOut", ". Ampl: WholeCell",
                                        ". Ampl: CClamp"};
  const uint8_t mode = St().RecordingMode;
  const char* suffix = Setup::Settings.ShowAmplState && mode < 5 ? kModes[mode] : ". Amplifier";
  std::snprintf(it->text, sizeof it->text, "%d%s", static_cast<int>(board + 1), suffix);
  Redraw(5 + board);
}

// ---- filters ----

bool ChangeCurrentBandwidth(double x) {
  // A reference of 0 or less counts as changed, which also keeps Differs from dividing by it.
  const double reference = Lookups::Named(Lookups::kBandwidth).Value;
  return reference <= 0 || Differs(x, reference);
}

void SetFilter1() {
  Q9Types::Q9StateRecord& s = S();
  // Filter 1 is locked while Rs compensation is on, except in current clamp when the active
  // amplifier is not 4. While entries are still being passed over only the alert is written; the
  // final choice is undone.
  if (s.RsOn && !(CurrentClamp() && AmplSettings::ActiveAmpl != 4)) {
    if (Choosing())
      Refuse("Cannot change Filter1 while RS-Comp is on!");
    else
      RestoreLast();
    return;
  }
  Q9Panel::SetFilter1(s.Filter1);
  if (!Choosing()) {
    const auto& c = AmplSettings::Config;
    const bool vmon = s.Filter2Response == 3 || s.Filter2Response == 4;
    double b = vmon ? s.VmonBandwidth : s.ImonBandwidth;
    // With the automatic filter the bandwidth follows the test interval: a factor of 10 and an
    // interval of 1e-5 s give 1 / 1e-4 = 10000 Hz. A zero factor or interval would divide by zero,
    // so the stored bandwidth is used then.
    if (c.AutoFilter && c.TestFilterFactor > 0 && St().TestDovurInterval > 0)
      b = 1 / (c.TestFilterFactor * St().TestDovurInterval);
    if (vmon)
      Q9Panel::SetVmonFilter(b);
    else
      Q9Panel::SetF2Bandwidth(b);
    Redraw({192, 191});
  }
  Flush();
}

void SetFilter2() {
  const double v = Value(192);
  // One item serves two bandwidths: responses 3 and 4 set the voltage monitor's, 0 and 1 the
  // current monitor's. Response 2 has no bandwidth to set, so the entry is ignored.
  switch (S().Filter2Response) {
    case 3:
    case 4: Q9Panel::SetVmonFilter(v); break;
    case 0:
    case 1: Q9Panel::SetF2Bandwidth(v); break;
    default: break;
  }
  Flush();
}

void UpdateFilter2() {
  if (Kind() == Amplifier::kQor9) {
    const Q9Types::Q9StateRecord& s = S();
    const double v = s.Filter2Response >= 3 ? s.VmonBandwidth : s.ImonBandwidth;
    SetValue(192, v);
    // Smaller bandwidths get more decimals: 50 uses three digits, 500 two and 5000 one.
    if (DialogItem* it = It(192)) it->digits = v < 100 ? 3 : v < 1000 ? 2 : 1;
  }
  IOControls::UpdateBandwidth();
}

void SetF2Response() {
  Q9Types::Q9StateRecord& s = S();
  Q9Panel::SetF2Response(s.Filter2Response);
  if (!Choosing()) {
    // The two monitors keep separate bandwidths in the state. After a change of response the one
    // belonging to the new choice is sent, so the filter does not go on with the other monitor's
    // value.
    if (s.Filter2Response == 3 || s.Filter2Response == 4)
      Q9Panel::SetVmonFilter(s.VmonBandwidth);
    else if (s.Filter2Response <= 1)
      Q9Panel::SetF2Bandwidth(s.ImonBandwidth);
    if (D().open) BravikQ9Init::EnableFilter2(D(), true);
  }
  Flush();
}

// ---- stimulus path and external scale ----

void SetExtStimPath(uint8_t path) {
  // Path 0 keeps a scale of 0. Path 1 has a scale of its own, shared by both clamp modes, while
  // any other path takes the scale kept for the present mode. The sign option turns the result
  // round at the end, so the stored scales stay as entered.
  double scale = 0;
  if (path == 1)
    scale = B().ExtStimScalePath1;
  else if (path != 0)
    scale = CurrentClamp() ? B().ExtStimScaleCC : B().ExtStimScaleVC;
  if (St().CurrentSign) scale = -scale;
  Q9Panel::SetExtStimPath(scale, path);
  Flush();
}

void DoSetQ9Board() {
  // Items 5 and up are the board rows, so the active item minus 5 is the board. Choosing the board
  // already selected does nothing.
  const int32_t board = ModDialog::GetActiveItem(D()) - 5;
  if (board >= 0 && board != S().Board) Qor9n::SetQ9Board(board, Qor9n::kOwnPosition);
}

void DoSetStimPath() {
  if (!BravikQ9Base::Qor9Enabled || Choosing()) return;
  const int32_t item = ModDialog::GetActiveItem(D());
  const int32_t board = item - 21;
  DialogItem* it = It(item);
  if (it == nullptr || board < 0 || board >= BravikQ9Base::kMaxBoards) return;
  const auto path = static_cast<uint8_t>(DialogTypes::ValueAsByte(*it));
  // The lines below write through S() and B(), which stand for the active board, so the list's own
  // board has to be selected before them.
  if (board != S().Board) Qor9n::SetQ9Board(board, Qor9n::kOwnPosition);
  // Bit 0 of the toggle set is an independent switch within the same list. It is taken over even
  // when the path stays the same.
  S().StimPathBit = (*it->part.list.toggleSet & 1) != 0;
  if (path <= 2 && path != S().ExtStimPath) {
    // Path 2 with a scale of 0 would pass no stimulus, so a zero scale gets a default: 1 in
    // current clamp, the monitor factor in voltage clamp. With a VmonFactor of 0.1, VmonScale
    // gives 10 and the default becomes 0.1.
    if (path == 2) {
      if (CurrentClamp() && B().ExtStimScaleCC == 0) B().ExtStimScaleCC = 1.0;
      if (!CurrentClamp() && B().ExtStimScaleVC == 0) B().ExtStimScaleVC = 1 / VmonScale();
    }
    // SetStimPath reads the path back from this item, so the item must hold the choice before the
    // call.
    DialogTypes::StoreByte(*it, path);
    SetStimPath();
  }
  Redraw(136);
  // The stimulus editor's DA lists name the outputs the paths use.
  SettingsCalls::PgfFillUpdateQ9Lists(true);
}

void UpdateStimPath(int32_t board) {
  // The list may belong to a board that is not selected, so its own state record is looked up
  // instead of using S(). A board without a record leaves its list untouched.
  const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(board);
  DialogItem* it = It(21 + board);
  if (s == nullptr || it == nullptr) return;
  DialogTypes::StoreByte(*it, s->ExtStimPath);
  it->part.list.firstToggle = 5;
  *it->part.list.toggleSet = s->StimPathBit ? 1 : 0;
}
// Update procedures take no argument, so the board number is built into one instance per board.
// The table below must have kMaxBoards entries in board order, because FillAmplField indexes it by
// board.
template <int32_t N>
void UpdateStimPathOf() {
  UpdateStimPath(N);
}
constexpr DialogTypes::NoArgProc kUpdateStimPath[BravikQ9Base::kMaxBoards] = {
    &UpdateStimPathOf<0>, &UpdateStimPathOf<1>, &UpdateStimPathOf<2>, &UpdateStimPathOf<3>,
    &UpdateStimPathOf<4>, &UpdateStimPathOf<5>, &UpdateStimPathOf<6>, &UpdateStimPathOf<7>};

void FillAmplField(int32_t board) {
  if (board < 0 || board >= BravikQ9Base::kMaxBoards) {
    Alert::OK("Undefined \"UpdateStimPath\" called for.");
    return;
  }
  Bind(5 + board, nullptr, &DoSetQ9Board);
  Bind(21 + board, nullptr, &DoSetStimPath, kUpdateStimPath[board]);
  if (DialogItem* it = It(21 + board)) it->part.list.firstToggle = 5;
  // A board that is switched off loses its whole column: board 2 hides items 7, 15, 23, 31, 39 and
  // 47.
  if (!Setup::Settings.Ampl_Visible[board]) {
    for (int32_t first : {5, 13, 21, 29, 37, 45})
      if (DialogItem* it = It(first + board)) it->visible = false;
  }
}

// External scales of magnitude 1e-4 .. 1; smaller ones are off.
double ClampExtScale(double value) {
  // The magnitude is limited first and the sign put back last: 0.00005 gives 0, 0.005 gives 0.01,
  // -0.005 gives -0.01 and -3 gives -1.
  double v = std::fabs(value);
  if (v < 1e-4)
    v = 0;
  else if (v < 0.01)
    v = 0.01;
  else if (v > 1)
    v = 1;
  return value < -1e-6 ? -v : v;
}

void DoSetExtScale() {
  if (Kind() != Amplifier::kQor9 || !BravikQ9Base::Qor9Enabled || Choosing()) return;
  const double v = ClampExtScale(Value(136));
  // On a multi-board amplifier the entry belongs to the path in use: path 1 has its own field, and
  // path 0 stores into the voltage-clamp scale even in current clamp. Path 2 and single-board
  // amplifiers go by the clamp mode below.
  if (Multi() && S().ExtStimPath != 2) {
    if (S().ExtStimPath == 1)
      B().ExtStimScalePath1 = v;
    else
      B().ExtStimScaleVC = v;
  } else if (CurrentClamp()) {
    // With the high current-clamp ranges the scale is just on or off: 0 stays 0, and an entry such
    // as 0.3 becomes 1.
    B().ExtStimScaleCC = S().HasHighCCRanges ? (std::fabs(v) < 1e-4 ? 0 : 1.0) : v;
  } else {
    B().ExtStimScaleVC = v;
  }
  SetExtScale();
  Redraw(21 + S().Board);
}

// ---- compensation ----

void SetCSlowError(bool on) {
  // Returns when the flag already has the wanted state, which avoids needless redrawing because
  // this is called after every manual C-slow change.
  if (It(174) == nullptr || (Value(174) != 0) == on) return;
  SetValue(174, on ? 1 : 0);
  Redraw(174);
}
void SetCFastError(bool on) {
  if (It(168) == nullptr || (Value(168) != 0) == on) return;
  SetValue(168, on ? 1 : 0);
  Redraw(168);
}

void UpdateRSeries() {
  // The state keeps a conductance, the item shows megohms: 1e-7 S appears as 1e-6 / 1e-7 = 10. A
  // conductance of 0 has no reciprocal, so the item's lower limit is shown. SetRSeries converts
  // the other way.
  const double g = S().GSeries;
  const DialogItem* it = It(179);
  SetValue(179, g != 0 ? 1e-6 / g : (it != nullptr ? it->min : 0));
  IOControls::UpdateRSeries();
}

void UpdateCSlowRange() {
  UpdateRSeries();
  Redraw({177, 181, 179, 130});
}

void SetMinimumCSlow() {
  // Acts only on range 1, and moves to range 2 when the capacitance found is above the limit
  // MinimumCSlow gives for that range. DoAutoCSlow calls it after a successful run that began with
  // the compensation off.
  if (S().CSlowRange != 1) return;
  double cslow = 0, gseries = 0;
  Q9Panel::MinimumCSlow(2, cslow, gseries);
  if (S().CSlow > cslow) Q9Panel::SetCSlowRange(2);
}

// Runs a compensation with the wait cursor, then restores the cursor.
struct CursorScope {
  explicit CursorScope(bool watch) : shape(Mouse::GetCursorShape()) {
    if (watch)
      Mouse::SetWatchCursor();
    else
      Mouse::SetWaitOrWatchCursor();
  }
  // Restoring in the destructor covers every way out of a compensation, early returns included.
  ~CursorScope() { Mouse::SetCursorShape(shape); }
  int32_t shape;
};

void DoAutoCFast() {
  if (!BravikQ9Base::Qor9Enabled) return;
  CursorScope cursor(false);
  Q9Error::Error = 0;
  const bool ok = Q9Auto::CFast();
  Flush();
  Redraw({171, 170});
  SetCFastError(!ok);
}

void DoAutoCSlow() {
  if (!BravikQ9Base::Qor9Enabled) return;
  CursorScope cursor(false);
  // Has to be read before the run, since the compensation may itself choose a range.
  const bool fromOff = S().CSlowRange == 0;
  bool ok = false;
  Q9Error::Error = 0;
  // Repetitive mode keeps the search's temporary state for the next run; a single run drops it at
  // once. SetCapTrack drops it when tracking is switched off in repetitive mode.
  if (S().RepetitiveCSlow) {
    ok = Q9Auto::CSlow(false);
  } else {
    ok = Q9Auto::CSlow(true);
    Q9Auto::ResetTempState();
  }
  if (fromOff && ok) SetMinimumCSlow();
  Flush();
  UpdateCSlowRange();
  Redraw({185, 186, 124, 189, 126, 130});
  SetCSlowError(!ok);
}

void DoGetCSlow2() {
  DoAutoCSlow();
  Redraw({184, 183});
}

void DoAutoRsComp() {
  if (St().RecordingMode != Amplifier::kWholeCell) {
    Refuse("AutoRsComp in Whole cell mode only.");
    return;
  }
  // a failure sets the amplifier's error, which Flush reports; the settings stay
  (void)Q9Auto::RsComp(AmplSettings::Section.RsCompOvershoot, AmplSettings::Section.RsCompBackoff);
  Flush();
  Redraw({124, 189, 126});
}

[[nodiscard]] bool DoAutoGLeak() {
  if (D().open) {
    ModDialog::InvertItem(D(), 128);
    ModDialog::ForceUpdate(D());
  }
  const bool ok = Q9Auto::GLeak();
  Flush();
  Redraw({130, 128});
  // The leak is published as a named parameter too, so the lookup value and the controls follow
  // the result of the search.
  Lookups::Named(Lookups::kGLeak).Value = S().GLeak;
  IOControls::UpdateGLeak();
  return ok;
}
// menu item: the search shows its result in the window; no failure is lost
void ExecAutoGLeak() { (void)DoAutoGLeak(); }

bool StartDelay() {
  const double d = Value(151);
  // Written as a negated comparison so that a NaN is refused along with zero and negative delays.
  // Callers clear their tracking switch when this returns false.
  if (!(d > 0)) {
    Alert::Beep();
    Alert::OK("You must set a DELAY time beforehand!");
    return false;
  }
  St().CapTrackDelayEnd = Clock() + d;
  return true;
}

void SetCapTrack() {
  if (!BravikQ9Base::Qor9Enabled) {
    SetValue(176, 0);
  } else if (Value(176) != 0) {
    // Switching tracking on sets the first deadline and compensates at once, so later periods
    // start from a fresh value.
    if (StartDelay())
      DoAutoCSlow();
    else
      SetValue(176, 0);
  } else if (S().RepetitiveCSlow) {
    Q9Auto::ResetTempState();
  }
  if (D().open) ModDialog::UpdateValues(D());
}

void SetGLeakTrack() {
  if (Value(129) == 0) return;
  // Both trackers share one deadline. If capacitance tracking already runs, the deadline is left
  // alone, so switching on leak tracking does not postpone the next period.
  if (Value(176) != 0 || StartDelay())
    ExecAutoGLeak();
  else
    SetValue(129, 0);
}

void SetGLeak() {
  if (Kind() != Amplifier::kQor9) return;
  Q9Panel::SetGLeak(S().GLeak);
  Flush();
  Lookups::Named(Lookups::kGLeak).Value = S().GLeak;
  IOControls::UpdateGLeak();
}

void SetCSlowRangeProc() { SetCSlowRange(); }

void SetCSlow() {
  Q9Panel::SetCSlow(S().CSlow);
  Flush();
  SetCSlowError(false);
  IOControls::UpdateCSlow();
}

void SetRsComp() {
  Q9Panel::SetRsCorrection(S().RsFraction, S().RsPrediction, S().RsPredictionOn);
  Flush();
  Redraw({189, 126});
  IOControls::UpdateRsValue();
}

void SetRSeries() {
  double value = Value(179);
  // A zero resistance is replaced by the item's lower limit before the reciprocal is formed; an
  // entry of 5 becomes 2e-7 S.
  if (value == 0) {
    const DialogItem* it = It(179);
    value = it != nullptr ? it->min : 0;
  }
  const double g = value != 0 ? 1e-6 / value : 0;
  // With C-slow compensation off the conductance is just stored. SetRsComp then sends the Rs
  // correction again in both cases.
  if (S().CSlowRange != 0)
    Q9Panel::SetGSeries(g);
  else
    S().GSeries = g;
  SetRsComp();
}

void SetCFastTau() {
  Q9Panel::SetCFastTauReal(Value(170));
  // The value is sent during a selection too, so the effect can be seen at once. The error flag
  // and the partner item wait for the final value.
  Flush();
  if (Choosing()) return;
  SetCFastError(false);
  Redraw(171);
}
void UpdateCFastTau() { SetValue(170, Q9Panel::GetCFastTauReal(S().CFast1, S().CFast2, S().CFastTau)); }

void SetTotCFast() {
  Q9Panel::SetCFastTot(Value(171));
  Flush();
  if (Choosing()) return;
  SetCFastError(false);
  Redraw(170);
}
void UpdateTotCFast() { SetValue(171, S().CFast1 + S().CFast2); }

void SetQor10LJunc() {
  Q9Panel::SetVLiquidJunction(Value(162));
  Flush();
  // The pipette offset is taken from the state after the junction potential was set, then passed
  // on through AutoZero so that both agree.
  St().AutoZeroValue = S().VpOffset;
  AutoZero::Set();
  Redraw(166);
}
void UpdateQor10LJunc() { SetValue(162, S().VLiquidJunction); }

// With prediction on in voltage clamp, a fraction in use keeps the other at
// no less than 1 %.
bool PredictionInVC() { return S().RsPredictionOn && S().Mode == Q9Types::kVoltageClamp; }
// With a prediction of 0.8 in use, a fraction entered as 0 becomes 0.01. The threshold 0.0095 lies
// just below 1 %, so a value stored as 1 % still counts as in use despite rounding. DoSetRsPred is
// the mirror image.
void DoSetRsComp() {
  if (PredictionInVC() && S().RsPrediction >= 0.0095 && S().RsFraction < 0.0095) S().RsFraction = 0.01;
  SetRsComp();
}
void DoSetRsPred() {
  if (PredictionInVC() && S().RsFraction >= 0.0095 && S().RsPrediction < 0.0095) S().RsPrediction = 0.01;
  SetRsComp();
}

void SetRsPredict() {
  // The pointers come first: SetRsComp redraws items 189 and 126, which must already show the
  // fields that belong to the new prediction setting.
  SetRsPointers();
  SetRsComp();
  if (D().open) BravikQ9Init::EnableItems(D(), BravikQ9Init::CurrentEnableInputs());
}

void SetRsOff() {
  // Only the fraction is sent as 0; the prediction values are passed unchanged.
  Q9Panel::SetRsCorrection(0, S().RsPrediction, S().RsPredictionOn);
  Flush();
  Redraw({189, 126});
  IOControls::UpdateRsValue();
}

// List entries 0..4 select the speed modes 0, 1, 2, 4, 3.
constexpr int32_t kRsModeOfEntry[5] = {0, 1, 2, 4, 3};
// The last two entries are crossed: entry 3 selects mode 4 and entry 4 selects mode 3. An entry
// outside the table selects mode 0. UpdateRsMode searches the same table backwards and shows entry
// 0 for a mode it does not find.
void SetRsMode() {
  if (Choosing()) return;
  const auto entry = static_cast<int32_t>(Value(124));
  Q9Panel::SetRsMode(entry >= 0 && entry < 5 ? kRsModeOfEntry[entry] : 0);
  Flush();
  Redraw({189, 126, 133, 192});
}
void UpdateRsMode() {
  const int32_t m = Q9Panel::GetRsMode(S().RsTau);
  int32_t entry = 0;
  for (int32_t e = 1; e < 5; ++e)
    if (kRsModeOfEntry[e] == m) entry = e;
  SetValue(124, entry);
}

void SetCCTrackTau() {
  if (Kind() != Amplifier::kQor9 || Choosing()) return;
  const auto e = static_cast<int32_t>(Value(205));
  // The list runs against the numbering of the time constants: entry 2 gives 5 and entry 6 gives
  // 1, while entries 0 and 1 give 0. UpdateCCTrackTau reverses this, with 0 shown as entry 0.
  Q9Panel::SetCCTrackTau(e >= 2 ? 7 - e : 0);
  Flush();
}
void UpdateCCTrackTau() {
  if (Kind() != Amplifier::kQor9) return;
  SetValue(205, S().CCTrackTau != 0 ? 7 - S().CCTrackTau : 0);
}

void SetCCVHold() {
  Q9Panel::SetCCTrackHold(S().CCTrackHold);
  Flush();
}
void SetCCVHoldToVmemb() {
  S().CCTrackHold = Amplifier::InvertCurrent() ? -S().VHold : S().VHold;
  SetCCVHold();
  Redraw(203);
}
void SetCCVmonToVmemb() {
  S().CCTrackHold = Value(37 + S().Board);
  SetCCVHold();
  Redraw(203);
}

// ---- tracking ----

void WriteTime(char* text, size_t capacity, double& t) {
  // Changes the caller's time to one relative to the timer start, so it must be called once per
  // time value. WriteCapAndLeak ensures this by testing whether its line is still empty before the
  // leak part writes a time.
  t -= St().TimerStart;
  const Strings::Str line(text, static_cast<int32_t>(capacity));
  if (Setup::Settings.ScientUnits) {
    Decode::Fixed(t, line, 14, 3);
    Strings::Concat(line, "  ");
  } else {
    char clock[16] = {};
    RealTime::ToTime(t, clock, true);
    Strings::Concat(line, clock);
  }
}

void WriteCapAndLeak(double t, bool cslow, bool leak) {
  char text[128] = "";
  const Strings::Str line(text, static_cast<int32_t>(sizeof text));
  const Q9Types::Q9StateRecord& s = S();
  if (cslow) {
    WriteTime(text, sizeof text, t);
    if (Setup::Settings.ScientUnits) {
      Decode::Scientific(s.CSlow, line, 12);
      Strings::Concat(line, "  ");
      Decode::Scientific(s.GSeries, line, 12);
    } else {
      // Farads are scaled to picofarads for reading: 2.5e-11 is written as 25.000pF.
      Decode::Fixed(1e12 * s.CSlow, line, 10, 3);
      Strings::Concat(line, "pF  ");
      Decode::Engineering(s.GSeries, line, 7);
      Strings::Concat(line, "S   ");
    }
  }
  if (leak) {
    if (text[0] == 0) WriteTime(text, sizeof text, t);
    if (Setup::Settings.ScientUnits) {
      Decode::Scientific(s.GLeak, line, 12);
    } else {
      Strings::Concat(line, "leak: ");
      Decode::Engineering(s.GLeak, line, 7);
      Strings::Concat(line, "S ");
    }
  }
  if (text[0] != 0) TermIO::WriteLine(Strings::CStr::Z(text));
}

void TrackCSlow(bool keep) {
  Q9Types::Q9StateRecord& s = S();
  // `s` is a reference, so the ranges and the gain are copied before the compensation can alter
  // them. The comparisons at the end need the old values.
  const uint8_t range = s.CSlowRange, gainRange = s.Range, gain = s.Gain;
  CursorScope cursor(true);
  const bool highlight = Qor9Base::WriteCapTrack && D().open;
  if (highlight) ModDialog::InvertItem(D(), 175);
  const bool ok = Q9Auto::CSlow(keep);
  Flush();
  if (highlight) Redraw(175);
  SetCSlowError(!ok);
  if (range != 0)
    Redraw({181, 179});
  else
    UpdateCSlowRange();
  // The compensation may have changed the gain by itself. The call then does not choose a gain; it
  // refreshes the list and the values that depend on it.
  if (s.Range != gainRange || s.Gain != gain) DoSetGain(true, false);
}

// ---- bindings ----

void DoAutoCSlowButton() { AutoCSlow(); }
void DoAutoCFastButton() { AutoCFast(); }
void ListState() { QorInitCalls::ListState(); }

// The per-board read-outs show the monitor's last values.
void BindReadouts() {
  const int32_t boards = BravikQ9Base::ClampBoards(Setup::Settings.AmplBoards);
  for (int32_t b = 0; b < boards; ++b) {
    // The items point straight into the arrays of last readings, so a redraw shows new values
    // without a copy. The arrays must outlive the binding.
    Bind(29 + b, &Qor9n::Shown.Current[b], nullptr);
    Bind(37 + b, &Qor9n::Shown.Voltage[b], nullptr);
    Bind(45 + b, &Qor9n::Shown.Resistance[b], nullptr);
  }
}

// A two-way drag item has no value of its own: dragging it moves two other items, named here by
// number. Items that are missing or of another kind are skipped.
void LinkDrag2(int32_t item, int16_t a, int16_t b) {
  if (DialogItem* it = It(item); it != nullptr && it->kind == DialogTypes::KindDrag2) {
    it->part.drag2.targetA = a;
    it->part.drag2.targetB = b;
  }
}

}  // namespace

// ---- gain list ----

namespace {

int32_t EntryCount(DialogRecord& dialog) {
  if (dialog.items == nullptr || kGainItem > dialog.lastItem) return 0;
  const DialogItem* it = dialog.items[kGainItem];
  if (it == nullptr || (it->kind != DialogTypes::KindList && it->kind != DialogTypes::KindFramedList)) return 0;
  return it->part.list.entryCount;
}

// An entry (0-based) that can be applied: inside the list, enabled and not
// a separator.
bool Usable(DialogRecord& dialog, int32_t entry, int32_t count) {
  if (entry < 0 || entry >= count) return false;
  // Entries count from 0 here but from 1 in the dialog calls. Mixing the two would test the
  // neighbouring entry.
  const auto number = static_cast<int16_t>(entry + 1);
  if (!ModDialogUt::ItemEnabled(dialog, kGainItem, number)) return false;
  Strings::Text<80> text;
  ModDialogUt::GetListText(dialog, kGainItem, number, text);
  return text.c[0] != '-';
}

}  // namespace

int32_t FindGainEntry(DialogRecord& dialog, int32_t chosen, bool up) {
  const int32_t count = EntryCount(dialog);
  if (count <= 0) return -1;
  int32_t c = chosen;
  if (c < 0 || c >= count) return -1;
  // Example with 10 entries, entry 4 chosen and unusable, `up` true: entry 5 is tried first. If
  // that is unusable too, the search goes down through 4 to 3 and so on. The result is -1 when it
  // runs off the list.
  if (!Usable(dialog, c, count)) c += up ? 1 : -1;
  // A first step past either end comes back to the end entry; the search
  // then turns back towards the starting side and stops at the list's ends.
  if (c < 0) c = 0;
  if (c >= count) c = count - 1;
  while (c >= 0 && c < count && !Usable(dialog, c, count)) c += up ? -1 : 1;
  return Usable(dialog, c, count) ? c : -1;
}

int32_t StepGainValue(DialogRecord& dialog, int32_t value, bool up) {
  const int32_t count = EntryCount(dialog);
  if (up) return value < count - 1 ? value + 1 : value;
  return value > 0 ? value - 1 : value;
}

void SetGain() {
  DoSetGain(true, true);
  Qor9Debug::UpdateItems();
}

void StepGain(bool up) {
  if (!WindowExists || !D().open) return;
  // DoSetGain reads the wanted entry from the item, so the step is stored there first. The
  // direction is passed on, so a separator is stepped over the same way.
  SetValue(kGainItem, StepGainValue(D(), static_cast<int32_t>(Value(kGainItem)), up));
  DoSetGain(up, true);
}

void UpdateListGain() {
  // The kSivr list holds the gain directly as its entry, so the seven-per-range formula must not
  // be applied to it.
  if (!WindowExists || Kind() == Amplifier::kSivr) return;
  SetValue(kGainItem, S().Range * 7 + S().Gain);
}

void ActivateGainMenu() {
  if (Kind() != Amplifier::kSivr) QorInitCalls::ActivateGainMenu();
}

void SetCCGain(int32_t index) {
  // A change of gain first sets the current-clamp stimulus scale to 0, so that a scale made for
  // the old gain does not act on the new one. The same index leaves it alone.
  if (index != S().CCGain) Q9Panel::SetCCStimScale(0);
  Q9Panel::SetCCGain(index);
  Flush();
  // The holding current and the test dovur's amplitude take the new gain's
  // limits and decimals before the values are checked against them.
  if (D().open) {
    AmplProcs::ActivateCCGain();
    ModDialogUt::CheckAllValues(D());
  }
  Amplifier::UpdateAdcAndDacValues();
  Qor9Debug::UpdateItems();
  if (CurrentClamp()) {
    Redraw({140, 158});
    PgfBase::UpdateCartoon();  // the stimulus picture's current scale
  }
}

// Moves the amplifier between voltage and current clamp and converts the holding value, whose unit
// changes with the mode. LastModeCC holds the previous mode until the last line, so choosing the
// same clamp type again does not convert twice.
void SetRecordingMode(uint8_t mode) {
  if (!WindowExists || Choosing()) return;
  StimBase::StateRecord& st = St();
  if (st.AutoZeroTracking) {
    st.AutoZeroTracking = false;
    Redraw(165);
  }
  Q9Types::Q9StateRecord& s = S();
  const bool cc = mode == Amplifier::kCClamp;
  const uint8_t kind = Kind();
  if (kind == Amplifier::kQor9) {
    CheckVinConnection();
    if (BravikQ9Base::Qor9Enabled) {
      if (Multi())
        SetStimPath();
      else
        Q9Panel::SetTestDacPath(0);
    }
    if (!cc) {
      SwitchMode(Q9Types::kVoltageClamp);
      // After current clamp the holding value is still a current. It is replaced by the board's
      // holding potential before SetVHold below can apply it as a voltage.
      if (B().LastModeCC) st.Holding = st.HoldingSent = s.VHold;
    } else if (!B().LastModeCC) {
      // For one SetVHold call the mode is set to Whole Cell, so the holding potential is set as
      // for that mode before the clamp changes. The wait gives it time to settle.
      if (st.RecordingMode != Amplifier::kWholeCell) {
        st.RecordingMode = Amplifier::kWholeCell;
        Amplifier::SetVHold();
        st.RecordingMode = Amplifier::kCClamp;
      }
      KdrlBoards::Wait(0.15);
      // Current-clamp gains 0 and 1 need range 1, the others range 0. Coming from a lower range
      // the gain becomes 0, from a higher one 5, and within the same range it stays. Range 2 with
      // current-clamp gain 0 thus ends in range 1, gain 5.
      const int32_t range = s.CCGain <= 1 ? 1 : 0;
      const int32_t gain = s.Range < range ? 0 : s.Range > range ? 5 : s.Gain;
      SetQ9Range(range, gain);
      SwitchMode(Q9Types::kCurrentClamp);
      // The state keeps amperes and the window nanoamperes: 5e-11 A is shown as 0.05.
      st.Holding = st.HoldingSent = s.CCIHold / kNano;
    }
    SetRsPointers();
  } else if (kind == Amplifier::kQor8 || kind == Amplifier::kQor800) {
    if (cc) {
      if (!B().LastModeCC) st.Holding = st.HoldingSent = 0;
      s.Mode = Q9Types::kCurrentClamp;
    } else {
      if (B().LastModeCC) {
        st.Holding = s.VHoldRequested;
        st.HoldingSent = 0;
      }
      s.Mode = Q9Types::kVoltageClamp;
    }
  }
  EnableCCGainAndTracking();
  Amplifier::UpdateAdcAndDacValues();
  Amplifier::SetVHold();
  SoundOff();
  UpdateListGain();
  Redraw({144, kGainItem});
  UpdateAmplState(s.Board, false);
  B().LastModeCC = cc;
}

void CheckVinConnection() {
  StimBase::StateRecord& st = St();
  const Q9Types::Q9StateRecord& s = S();
  // The check applies to amplifiers that rely on an external cable for the voltage monitor, in
  // voltage clamp, and is made until VinChecked is set.
  if (AmplSettings::ActiveAmpl != 4 || Vrl::Status() == 0 || st.VinChecked || s.Mode == Q9Types::kCurrentClamp ||
      s.HasInternalVmon || !Amplifier::EnableVrl())
    return;
  Amplifier::Flush();
  const int32_t adc = Setup::Settings.VoltageIn;
  for (;;) {
    // Dividing by the monitor scale gives the pipette potential: 0.7 V read at a scale of 10 means
    // 0.07 V. It must lie within 0.15 V of the holding potential.
    const double v = Vrl::ReadAdcReal(adc) / VmonScale();
    // A refused read (reported by the front) checks nothing: the check is
    // made again at the next mode change.
    if (std::isnan(v)) return;
    if (std::fabs(v - s.VHold) < 0.15) break;
    TermIO::WriteString("Checking V-monitor - measured:");
    TermIO::WriteEngineering(v, 8, 7);
    TermIO::WriteLine("V");
    TermIO::WriteString("                    should be:");
    TermIO::WriteEngineering(s.VHold, 8, 7);
    TermIO::WriteLine("V");
    char message[192];
    std::snprintf(message, sizeof message,
                  "The ADC[%d] seems not connected to the QOR9 \"VOLTAGE MONITOR\".  Please, connect ADC[%d] to "
                  "\"VOLTAGE MONITOR\"  with a BNC-cable.",
                  static_cast<int>(adc), static_cast<int>(adc));
    Alert::Beep();
    const int32_t answer = Alert::Choice(Strings::CStr::Z(message), "Don't check", "Check later", "Check again", 3);
    // Nobody could answer (an unattended run): asked again at the next mode
    // change instead of measuring and asking for ever.
    if (answer == 2 || (answer == 3 && Alert::ChoiceDefaulted)) return;
    // Answer 1 leaves the loop and marks the check as done; answer 3 measures again. Answer 2 has
    // returned already with the mark unset.
    if (answer != 3) break;
  }
  st.VinChecked = true;
}

void SyncToState() {
  SoundOff();
  if (!WindowExists) return;
  if (Multi()) {
    // The path item is cleared as well as the path itself, because SetStimPath takes the path from
    // the item and would otherwise bring the old one back at the next mode change.
    SetValue(21 + S().Board, 0);
    SetValue(136, 0.0);
    ActivateStimPath(0);
  }
  StimBase::StateRecord& st = St();
  // Coming from current clamp the holding value is a current (in nA); the
  // window goes to voltage clamp, so it takes the board's holding potential,
  // lest the next mode change apply the current's number as volts.
  if (st.RecordingMode == Amplifier::kCClamp) st.Holding = st.HoldingSent = S().VHold;
  st.RecordingMode = Amplifier::kOnCell;
  st.AutoZeroTracking = false;
  SetValue(176, 0);
  st.Sound = false;
  // The mode last configured is set apart from On Cell, so that the next
  // mode choice is configured in full; the window follows the board's
  // voltage clamp now.
  AmplProcs::LastConfiguredMode = Amplifier::kOutOut;
  AmplProcs::ConfigureMode();
  Qor9Debug::UpdateItems();
  if (D().open) ModDialog::Update(D());
}

void ResetQor9() {
  Q9Panel::Reset();
  Flush();
  SyncToState();
}

void UpdateAmplStates() {
  for (int32_t b = 0; b < Q9Base::Q9Boards && b < BravikQ9Base::kMaxBoards; ++b) UpdateAmplState(b, true);
}

void SoundOff() { ModSound::Off(); }

// ---- filters ----

bool ChangeImonBandwidth(const void* record, double x) {
  const auto* r = static_cast<const Q9Types::Q9StateRecord*>(record);
  if (r == nullptr) r = &S();
  if (r->Filter1Bandwidth > 0 && Differs(x, r->Filter1Bandwidth)) return true;
  if (ChangeCurrentBandwidth(x)) return true;
  // Response 2 is chosen by SetCurrFilter above 15100. At or below that limit filter 2 is needed
  // again, so this counts as a change even if the bandwidth itself is close enough.
  return r->Filter2Response == 2 && x <= 15100;
}

void SetVMonFilter(double x, int32_t board, bool redraw) {
  const Q9Types::Q9StateRecord* r = board == S().Board ? &S() : Q9Select::GetStateAdr(board);
  if (r == nullptr || !Differs(x, r->VmonBandwidth)) return;
  // Setting the filter of another board selects that board, keeping the present selector position;
  // the former board is not selected again here.
  if (board != S().Board) SetBoard(board, S().Selector);
  Q9Panel::SetVmonFilter(x);
  Flush();
  if (redraw) Redraw(192);
}

void SetCurrFilter(double x, bool setOsci, bool force, bool redraw) {
  Q9Types::Q9StateRecord& s = S();
  switch (Kind()) {
    case Amplifier::kQor9: {
      if (!force && !ChangeImonBandwidth(&s, x)) return;
      // Filter 1 and the response stay as they are while Rs compensation is on or in current
      // clamp; the filter 2 bandwidth below is still sent.
      if (!s.RsOn && !CurrentClamp()) {
        const uint8_t last = B().Filter2ResponseKept == 2 ? 0 : B().Filter2ResponseKept;
        // `f` is the filter 1 setting, `r` the filter 2 response and `c` the channel the test
        // reads. For example 5000 gives f 2 and 10000 gives f 1, both with the kept response;
        // 20000 gives f 1 and 50000 f 0, both with response 2 and channel -3.
        int32_t f = 2, r = last, c = s.ImonAdc;
        if (x <= 50 && Q9Panel::HasRefGainTrim()) {
          f = 3;
          r = s.Filter2Response;
        } else if (x > 30100) {
          f = 0, r = 2, c = -3;
        } else if (x > 15100) {
          f = 1, r = 2, c = -3;
        } else if (x > 8100) {
          f = 1;
        }
        if (s.HasFilter2Routing) {
          if (r != s.Filter2Response) {
            Q9Panel::SetF2Response(r);
            if (D().open) BravikQ9Init::EnableFilter2(D(), redraw);
            if (redraw) Redraw(191);
          }
        } else if (setOsci) {
          // Without the bypass the wide band is only seen ahead of filter 2,
          // through the multiplexer: the test dovur reads the monitor that
          // carries the bandwidth asked for.
          if (c != B().OsciChannel) AmplProcs::DoSetOsciChannel(c, true);
        } else if (f == 0) {
          f = 1;  // the 100 kHz setting is not used
        }
        if (f != s.Filter1) {
          Q9Panel::SetFilter1(f);
          if (redraw) Redraw(133);
        }
      }
      Q9Panel::SetF2Bandwidth(x);
      Flush();
      if (redraw) Redraw(192);
      break;
    }
    case Amplifier::kQor8:
    case Amplifier::kQor800:
      if (AmplSettings::ActiveAmpl == 5 && (force || (Kind() == Amplifier::kQor8 && ChangeCurrentBandwidth(x)))) {
        Lookups::Named(Lookups::kBandwidth).Value = x;
        Qor8Calls::SetFilter();  // the amplifier's filter follows the parameter
      }
      break;
    case Amplifier::kSivr:
      if (force || ChangeCurrentBandwidth(x)) SivrCalls::SetCurrFilter(x);
      break;
    default: break;
  }
}

void SetBoard(int32_t board, int32_t position) {
  Q9Panel::SetQ9Board(board);
  Q9Panel::SetSelector(position);
  Flush();
}

void UpdateF2Response() { Redraw(191); }

void SetStimFilterOn() {
  Q9Panel::SetStimFilter(S().StimFilter);
  Flush();
}

void SetVmonX100() {
  auto& c = AmplSettings::Config;
  // The input scale is overwritten below, so both old scales are saved first. With a test scale of
  // 0.2, an old input scale of 0.1 and a new one of 0.01, the test scale becomes 0.02.
  const double testScale = c.TestVScale, inScale = c.VmonInScale;
  Q9Panel::SetVmonX100(S().VmonX100);
  Flush();
  c.VmonInScale = S().VmonFactor;
  Setup::Settings.VmonInScale = c.VmonInScale;
  Amplifier::UpdateAdcAndDacValues();
  // The test dovur's voltage scale keeps its ratio to the input scale; an
  // old input scale that is no usable divisor leaves it as it was.
  if (std::isfinite(inScale) && inScale > 0) c.TestVScale = testScale / inScale * c.VmonInScale;
  Redraw(223);
}

void SetStimPath() {
  if (Kind() != Amplifier::kQor9 || !Multi()) return;
  ActivateStimPath(static_cast<uint8_t>(Value(21 + S().Board)));
}

void ActivateStimPath(uint8_t path) {
  const int32_t d = S().StimDac;
  // The DA channel's name and scaling follow the path, as other parts read them from the digitizer
  // record. The common path takes the reciprocal of the stimulus scale, so 0.1 gives a factor of
  // 10, and a scale of 0 gives 1. Other paths go back to the configured factor and offset. A DA
  // number outside 0..7 skips this, but the path is still sent.
  if (d >= 0 && d <= 7) {
    Digitizer::DigitizerChannel& ch = Digitizer::IO.Dac[d];
    char name[32] = {};
    if (path == 1) {
      Strings::Assign(name, "CommonStim");
      ch.Factor = AmplSettings::Config.VCStimScale != 0 ? 1.0 / AmplSettings::Config.VCStimScale : 1.0;
      ch.Offset = 0;
    } else {
      std::snprintf(name, sizeof name, "Dac%d", static_cast<int>(d));
      ch.Factor = Setup::Settings.DacTheo[d].Factor;
      ch.Offset = Setup::Settings.DacTheo[d].Offset;
    }
    Strings::Assign(ch.Name, name);
    Strings::Assign(ch.Unit, "V");
  }
  SetExtStimPath(path);
}

void SetExtScale() {
  if (Kind() != Amplifier::kQor9 || !BravikQ9Base::Qor9Enabled) return;
  if (Multi()) {
    SetStimPath();
  } else if (CurrentClamp()) {
    // The entered scale is relative, so in current clamp it is multiplied by the scale Q9Panel
    // reports for that mode.
    Q9Panel::SetCCStimScale(B().ExtStimScaleCC * Q9Panel::GetCCStimScale());
  } else {
    Q9Panel::SetStimScale(St().CurrentSign ? -B().ExtStimScaleVC : B().ExtStimScaleVC);
  }
  Flush();
}

void UpdateExtScale() {
  if (Kind() != Amplifier::kQor9 || Choosing()) return;
  SetValue(136, CurrentClamp() ? B().ExtStimScaleCC : B().ExtStimScaleVC);
  if (!Multi()) return;
  DialogItem* it = It(136);
  if (it == nullptr) return;
  // The scale item is shown as 0 and locked on the common path. Otherwise it can be edited on path
  // 2 alone, and not with multiplexer channel 11 or in current clamp on an amplifier other than 4.
  if (S().ExtStimPath == 1) {
    SetValue(136, 0);
    it->enabled = false;
  } else {
    it->enabled = S().ExtStimPath == 2 && S().MuxChannel != 11 &&
                  (AmplSettings::ActiveAmpl == 4 || !CurrentClamp());
  }
}

void EraseClipping() {
  if (Multi() && Enabled(14)) {
    for (int32_t i = 0; i < BravikQ9Base::ClampBoards(Setup::Settings.AmplBoards); ++i) {
      SetValue(13 + i, 0);
      if (DialogItem* it = It(13 + i)) it->visible = false;
      // The indicator is hidden now, so the board's row item is drawn in its place.
      // SetClippingFlag does the same when clipping ends.
      Redraw(5 + i);
    }
  } else {
    SetValue(13, 0);
    Redraw(13);
  }
}

void SetClippingFlag() {
  if (!WindowExists || !Enabled(13) || Choosing()) return;
  StimBase::StateRecord& st = St();
  if (BravikQ9Base::Qor9Enabled) {
    if (Vrl::Status() > 0) st.ClippingFlags = static_cast<int16_t>(Q9Panel::ReadClipping());
  } else if (Kind() == Amplifier::kQor800) {
    st.ClippingFlags = Qor8Calls::GetClipping() ? 1 : 0;  // reported in the amplifier's state
  } else {
    return;
  }
  // Bit i stands for board i, so a value of 5 marks boards 0 and 2. With a single indicator, a
  // nonzero value of whatever bit lights it.
  const auto bits = static_cast<uint16_t>(st.ClippingFlags);
  if (Multi() && Enabled(14)) {
    for (int32_t i = 0; i < Q9Base::Q9Boards && i < BravikQ9Base::kMaxBoards; ++i) {
      const bool clip = ((bits >> i) & 1) != 0;
      DialogItem* it = It(13 + i);
      if (it == nullptr) continue;
      const bool was = Value(13 + i) != 0;
      SetValue(13 + i, clip ? 1 : 0);
      it->visible = clip;
      if (clip != was) Redraw(clip ? 13 + i : 5 + i);
    }
  } else {
    const bool clip = bits != 0;
    if ((Value(13) != 0) != clip) {
      SetValue(13, clip ? 1 : 0);
      Redraw(13);
    }
  }
}

// ---- compensation ----

namespace {
// An automatic compensation with its button highlighted while it runs.
void WithButton(int32_t button, void (*run)()) {
  if (D().open) {
    ModDialog::InvertItem(D(), button);
    // The run blocks the window, so the highlight has to reach the screen before it starts.
    ModDialog::ForceUpdate(D());
  }
  run();
  Redraw(button);
  Flush();
}
}  // namespace

void AutoCFast() { WithButton(169, &DoAutoCFast); }
void AutoCSlow() { WithButton(175, &DoAutoCSlow); }

void AutoGLeak() {
  (void)Q9Auto::GLeak();  // a search that does not converge keeps the leak it had; Flush sends the state
  Flush();
}

void SetCSlowRange() {
  Q9Panel::SetCSlowRange(S().CSlowRange);
  Flush();
  if (Choosing()) return;
  UpdateCSlowRange();
  SetCSlowError(false);
}

void SetRsPointers() {
  if (Q9Panel::HasRefGainTrim()) return;
  Q9Types::Q9StateRecord& s = S();
  // With prediction on in voltage clamp, items 189 and 126 exchange the fields they edit. The
  // choice depends on mode and prediction, so this must be called again after either changes, as
  // SetRecordingMode and SetRsPredict do.
  const bool swap = PredictionInVC();
  if (DialogItem* it = It(189)) it->value = swap ? &s.RsPrediction : &s.RsFraction;
  if (DialogItem* it = It(126)) it->value = swap ? &s.RsFraction : &s.RsPrediction;
}

void CheckCapTrack() {
  if (ModDialog::RecordingActive && !MacrosTools::ExecuteWhileRecord) return;
  if (!RunControl::AllowHardwareAccess() || !WindowExists || !BravikQ9Base::Qor9Enabled) return;
  const bool cap = Value(176) != 0, leak = Value(129) != 0;
  const double delay = Value(151);
  if ((!cap && !leak) || !(delay > 0)) return;
  StimBase::StateRecord& st = St();
  const double t = Clock();
  if (st.CapTrackDelayEnd > t) return;
  // The deadline moves on by one period from the old deadline, not from now, so small delays do
  // not add up: due at 10 with a period of 2 and called at 10.3, the next run is due at 12.
  st.CapTrackDelayEnd += delay;
  if (cap) TrackCSlow(true);
  if (leak) (void)DoAutoGLeak();  // tracking: the next period tries again; the window shows the leak kept
  // After a longer pause, say a call at 15 with the deadline now at 12, the missed periods are
  // dropped and a full delay is counted from the present time.
  if (t > st.CapTrackDelayEnd) st.CapTrackDelayEnd = Clock() + delay;
  if (Qor9Base::WriteCapTrack) WriteCapAndLeak(t, cap, leak);
}

// ---- binding ----

void FillQ9Procs() {
  // Binding needs the created dialog, and is done again when the window is rebuilt, since the
  // pointers and procedures live in its items.
  if (!D().open) return;
  Q9Types::Q9StateRecord& s = S();
  const bool trim = Q9Panel::HasRefGainTrim();
  Bind(175, nullptr, &DoAutoCSlow);
  Bind(169, nullptr, &DoAutoCFast);
  Bind(210, nullptr, &ResetQor9);
  Bind(211, nullptr, &ListState);
  for (int32_t item : {174, 168})
    if (DialogItem* it = It(item)) it->executable = true;
  if (DialogItem* it = It(174)) it->executeProc = &DoAutoCSlowButton;
  if (DialogItem* it = It(168)) it->executeProc = &DoAutoCFastButton;
  Bind(176, nullptr, &SetCapTrack);
  Bind(212, &s.CCGain, &DoSetCCGain);
  Bind(137, &s.CCSpeed, &SetCCSpeed);
  // The value kind tells the dialog to access the bound field as a single byte. A wider access
  // would touch the neighbouring fields of the state record.
  if (DialogItem* it = It(137)) it->valueKind = DialogTypes::ValueByte;
  Bind(207, &Qor9Base::GentleCCSwitch, nullptr);
  if (Q9Base::IsQor9N)
    for (int32_t b = 0; b < BravikQ9Base::ClampBoards(Setup::Settings.AmplBoards); ++b) FillAmplField(b);
  Bind(208, &s.BathSense, &SetBathSense);
  if (DialogItem* it = It(208)) it->valueKind = DialogTypes::ValueByte;
  Bind(177, &s.CSlowRange, &SetCSlowRangeProc);
  Bind(kGainItem, nullptr, &SetGain, &UpdateListGain);
  Bind(133, &s.Filter1, &SetFilter1);
  Bind(136, nullptr, &DoSetExtScale, &UpdateExtScale);
  // Boards with the reference gain trim get no bindings for the Rs compensation items;
  // SetRsPointers leaves those items alone for the same boards.
  if (!trim) {
    Bind(188, nullptr, &DoAutoRsComp);
    Bind(125, nullptr, &SetRsOff);
    Bind(124, nullptr, &SetRsMode, &UpdateRsMode);
    Bind(189, &s.RsFraction, &DoSetRsComp);
    Bind(126, &s.RsPrediction, &DoSetRsPred);
    Bind(127, &s.RsPredictionOn, &SetRsPredict);
  }
  Bind(179, nullptr, &SetRSeries, &UpdateRSeries);
  Bind(181, &s.CSlow, &SetCSlow);
  Bind(186, &s.SubtractCSlow2, nullptr);
  Bind(185, &s.GetCSlow2, &DoGetCSlow2);
  Bind(184, &s.CSlow2, nullptr);
  Bind(183, &s.RSeries2, nullptr);
  Bind(170, nullptr, &SetCFastTau, &UpdateCFastTau);
  Bind(171, nullptr, &SetTotCFast, &UpdateTotCFast);
  Bind(162, nullptr, &SetQor10LJunc, &UpdateQor10LJunc);
  Bind(128, nullptr, &ExecAutoGLeak);
  Bind(129, nullptr, &SetGLeakTrack);
  Bind(130, &s.GLeak, &SetGLeak);
  Bind(205, nullptr, &SetCCTrackTau, &UpdateCCTrackTau);
  Bind(203, &s.CCTrackHold, &SetCCVHold);
  Bind(201, nullptr, &SetCCVHoldToVmemb);
  Bind(202, nullptr, &SetCCVmonToVmemb);
  Bind(192, nullptr, &SetFilter2, &UpdateFilter2);
  Bind(191, &s.Filter2Response, &SetF2Response);
  // This can switch the tracking items off but not on, so an earlier decision to disable them is
  // kept.
  for (int32_t item : {203, 201, 202})
    if (DialogItem* it = It(item)) it->enabled = it->enabled && s.HasTrueCC;
  LinkDrag2(172, 170, 171);
  LinkDrag2(182, 179, 181);
  // Boards with the extended stimulus range name five responses, of the
  // current and of the voltage monitor.
  if (DialogItem* it = It(191)) it->length = static_cast<int16_t>(S().HasVrefX2 ? 10 : 8);
  Bind(132, &s.VmonX100, &SetVmonX100);
  if (DialogItem* it = It(132)) it->valueKind = DialogTypes::ValueByte;
  Bind(135, &s.StimFilter, &SetStimFilterOn);
  BindReadouts();
  Qor9Debug::FillProcFields();
  ActivateGainMenu();
}

void CloseWindow() {
  // The dialog is hidden and both flags are cleared, which turns later calls such as StepGain,
  // DrawItem and CheckCapTrack into no-ops.
  if (D().open) ModDialog::Hide(D());
  WindowExists = false;
  WindowInFront = false;
}

void DrawItem(int32_t item) {
  if (WindowExists) Redraw(item);
}

void InstallQ9Window() {
  // Code that knows only Q9Window reaches this window through the table. A function added to Procs
  // has to be entered here as well, by name.
  Q9Window::SetProcs(Q9Window::Procs{
      .DrawItem = DrawItem,
      .SetCurrFilter = SetCurrFilter,
      .SetVMonFilter = SetVMonFilter,
      .SetClippingFlag = SetClippingFlag,
      .SetGain = SetGain,
      .StepGain = StepGain,
      .UpdateListGain = UpdateListGain,
      .ActivateGainMenu = ActivateGainMenu,
      .SetCCGain = SetCCGain,
      .SetRecordingMode = SetRecordingMode,
      .SetBoard = SetBoard,
      .SetStimFilterOn = SetStimFilterOn,
      .SetVmonX100 = SetVmonX100,
      .SetExtScale = SetExtScale,
      .SyncToState = SyncToState,
      .UpdateAmplStates = UpdateAmplStates,
      .AutoCFast = AutoCFast,
      .AutoCSlow = AutoCSlow,
      .AutoGLeak = AutoGLeak,
      .CheckCapTrack = CheckCapTrack,
      .CloseWindow = CloseWindow,
      .Initialize = BravikQ9Init::Initialize,
      .EnableItems = [] { BravikQ9Init::EnableItems(); },
      .EnableItemsNow =
          [](DialogTypes::DialogRecord& dialog) {
            // The short form for outside callers gathers the present inputs itself at each call,
            // so nothing outdated is carried over.
            BravikQ9Init::EnableItems(dialog, BravikQ9Init::CurrentEnableInputs());
          },
      .UpdateQ9MenusNow =
          [](DialogTypes::DialogRecord& dialog) {
            BravikQ9Init::UpdateQ9Menus(dialog, BravikQ9Init::CurrentListInputs());
          },
      .EnableFilter2 = BravikQ9Init::EnableFilter2,
      .SetWindow = BravikQ9Init::SetWindow,
      .SetMonitorView = BravikQ9Init::SetMonitorView,
      .SetTuningView = BravikQ9Init::SetTuningView,
      .SetShowAllView = BravikQ9Init::SetShowAllView,
      .FillDialogColors = BravikQ9Init::FillDialogColors,
      .MaxHolding = BravikQ9Init::MaxHolding,
      .FillVHoldingDragFields = BravikQ9Init::FillVHoldingDragFields,
      .UpdateDebugItems = Qor9Debug::UpdateItems,
      .SetMuxChannelScaling = Qor9Debug::SetMuxChannelScaling,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module which calls back into this function returns at
  // once instead of recursing. The procedure table is installed first, so the other modules find
  // it filled while they initialise.
  done = true;
  InstallQ9Window();
  Q9Panel::ModuleInit();
  Q9Auto::ModuleInit();
  Qor9Base::ModuleInit();
  Amplifier::ModuleInit();
  BravikQ9Base::ModuleInit();
  ModDialog::ModuleInit();
}

}  // namespace BravikQor9
