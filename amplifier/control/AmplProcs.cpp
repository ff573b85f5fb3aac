// AmplProcs: see AmplProcs.h.
#include "amplifier/control/AmplProcs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AutoZero.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/control/TestSequence.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "config/Setup.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/control/Q9Window.h"
#include "hooks/SweepCalls.h"
#include "protocols/ProtocolPool.h"
#include "amplifier/control/Qor8Calls.h"
#include "amplifier/control/SivrCalls.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModSound.h"
#include "ui/windows/TermIO.h"

namespace AmplProcs {

namespace {

AmplSettings::ConfigRecord& Amp() { return AmplSettings::Config; }
bool CurrentClamp() { return StimBase::State.RecordingMode == Amplifier::kCClamp; }
// In this state several routines below skip their redraws, mode activation or restoring of values;
// DragSound, in contrast, then starts the sound although it is switched off.
bool ListChoice() { return ModDialog::GetSelectionMode() == 1; }
bool Window() { return Q9Window::WindowExists; }

// The result can be null, so each use below tests the pointer first; new uses must do the same.
DialogTypes::DialogItem* Item(int32_t n) { return DialogTypes::ItemOf(Qor9Base::Dialog, n); }
void SetValue(int32_t n, double value) {
  if (DialogTypes::DialogItem* it = Item(n)) (void)DialogTypes::StoreReal(*it, value);  // only shows the value: a refused one leaves the item as it was
}
// A missing item reads as 0, which Entry then passes on as list entry 0, so a caller cannot tell
// the two cases apart.
double Value(int32_t n) {
  const DialogTypes::DialogItem* it = Item(n);
  return it != nullptr ? DialogTypes::ValueAsReal(*it) : 0;
}
// Enables the item; TRUE when that changed it.
bool Enable(int32_t n, bool on) {
  // A missing item counts as unchanged. Callers redraw on TRUE, so an item whose state stays the
  // same costs no drawing.
  DialogTypes::DialogItem* it = Item(n);
  if (it == nullptr || it->enabled == on) return false;
  it->enabled = on;
  return true;
}
void Draw(int32_t n) {
  if (Window()) Q9Window::DrawItem(n);
}

// The time the resistance read-outs were last refreshed during an acquisition.
double lastResistanceTime = -1e9;

}  // namespace

// The mode SetMode applied last. SetMode returns at once when it is asked for the same mode again,
// unless the amplifier kind is kNone. FillSetupProcs puts the 3 back when it binds the window.
uint8_t LastConfiguredMode = 3;

namespace {

uint8_t Kind() { return Amplifier::AmplifierKind; }
StimBase::StateRecord& St() { return StimBase::State; }
Q9Types::Q9BoardState& Board() { return Q9Base::BoardState; }
Lookups::SettingsParam& IGain() { return Lookups::IGain(); }
DialogTypes::DialogRecord& D() { return Qor9Base::Dialog; }
bool IsList(int32_t n) {
  const DialogTypes::DialogItem* it = Item(n);
  return it != nullptr && (it->kind == DialogTypes::KindList || it->kind == DialogTypes::KindFramedList);
}
// List values are stored as reals; rounding makes 2.9999 entry 3, where a plain cast would give 2.
int32_t Entry(int32_t n) { return static_cast<int32_t>(std::lround(Value(n))); }
// The model 800 under program control.
// The model 800 under program control without an acquisition board: its own
// sources take the holding and offset, and the mode list holds its modes.
// With a board the program produces holding and offset through the interface
// and keeps its own recording modes.
bool M800() { return Kind() == Amplifier::kQor800 && AmplSettings::ActiveAmpl == 5 && St().NoBoard; }
// A gain lookup table that maps telegraph voltages to gains is loaded.
bool InverseTable() { return Digitizer::IO.IGainTable.Valid; }
void Bind(int32_t item, void* value, DialogTypes::NoArgProc proc, DialogTypes::NoArgProc update = nullptr) {
  ModDialogUt::FillProcField(D(), item, value, proc, update);
}
void Redraw() {
  if (Window() && D().open) ModDialog::Update(D());
}
// Zapping is offered in the on-cell mode, and in the other modes only while ZapOnCellOnly is off.
// Both ActivateMode and ConfigureMode ask again, since the answer changes with the recording mode.
void EnableZap() {
  const bool on = St().RecordingMode == Amplifier::kOnCell || !Amp().ZapOnCellOnly;
  if (Enable(kZap, on)) Draw(kZap);
}

}  // namespace

// Brings amplifier, window and scaling to the mode already stored in the program state. The order
// is: end the noise test, limit gain and filter, tell the amplifier, switch the window, configure
// the items, then recompute the channel scaling. Callers such as DoSetMode must store
// RecordingMode first.
void ActivateMode() {
  if (!Window() || ListChoice()) return;
  if (Amp().TestNoise) SetDovurOff();
  const uint8_t mode = St().RecordingMode;
  const bool cc = mode == Amplifier::kCClamp;
  if (Kind() == Amplifier::kQor8 && AmplSettings::ActiveAmpl == 5 && cc) {
    if (IsList(AmplGain::kGainItem)) {
      const int32_t entry = Entry(AmplGain::kGainItem);
      // In current clamp the gain list is held to entries up to 12, and when Qor8Kind gives 0 also
      // to at least 7. Entry 15 thus becomes 12, and entry 3 becomes 7 for that kind but stays 3
      // for the others. The gain is sent again only when the entry really moved.
      int32_t limited = std::min(entry, 12);
      if (Q9Base::Qor8Kind(AmplSettings::AmplVersion) == 0) limited = std::max(limited, 7);
      if (limited != entry) {
        SetValue(AmplGain::kGainItem, limited);
        IGain().LastValue = AmplGain::EnumToGain(limited);
        AmplGain::Set();
        AmplGain::Update();
        Draw(AmplGain::kGainItem);
      }
    }
    // The filter has a current-clamp limit of its own, so it is checked here even when the gain
    // entry was left alone.
    SetQor8Filter();
    Draw(192);
  }
  // The sign flag is kept in the program state and in the panel state; both are written together
  // so that they agree before the mode is set.
  const bool invert = Amplifier::InvertCurrent();
  St().CurrentSign = invert;
  Q9Types::State.InvertCurrent = invert;
  if (AmplSettings::ActiveAmpl == 5) Qor8Calls::SetMode(mode);
  // The window's switch notes the new clamp; configuring the mode compares
  // with the clamp before it.
  const bool before = Board().LastModeCC;
  Q9Window::SetRecordingMode(mode);
  Board().LastModeCC = before;
  // Every choice configures the window for the mode: SetMode leaves that out
  // when the mode is the one it applied last, which may have been on
  // another board.
  const bool applied = mode == LastConfiguredMode && Kind() != Amplifier::kNone;
  // `applied` has to be taken before this call: SetMode stores the mode in LastConfiguredMode, so
  // the same test made afterwards would also hold for a new mode and ConfigureMode would run
  // twice.
  SetMode(mode);
  if (applied) ConfigureMode();
  if (St().Sound) {
    St().Sound = false;
    Draw(kSoundOn);
  }
  EnableZap();
  AmplGain::UpdateAdcAndDacValues();
  Q9Window::SetClippingFlag();
  UpdateAmplUnits();
}

// Only compares and records `mode`; ConfigureMode takes the clamp from the program state.
// RecordingMode must therefore be stored before the call, or the window is laid out for the
// earlier clamp.
void SetMode(uint8_t mode) {
  if (mode == LastConfiguredMode && Kind() != Amplifier::kNone) return;
  LastConfiguredMode = mode;
  AutoZero::Select();
  AmplGain::Update();
  for (int32_t n : {AmplGain::kGainItem, 166, 124, 189, 126}) Draw(n);
  IOControls::UpdateAll(0, true, false, false, true);
  ConfigureMode();
}

// Sets the window's items for the clamp in the program state: holding item, test channel, limits,
// test dovur and gain item. Board().LastModeCC must still tell the clamp before the change when
// this starts, because the restoring of the test channel depends on it.
void ConfigureMode() {
  const bool cc = CurrentClamp();
  const bool m800 = M800();
  const bool sivr = Kind() == Amplifier::kSivr;
  for (int32_t n : {168, 174, 176, 129}) SetValue(n, 0);
  EnableZap();
  if (!m800) {
    for (int32_t n : {142, 140}) {
      // Items 142 and 140 are the holding in voltage and current clamp, and just one of them is
      // shown. In current clamp 140 gives true == true, so it is visible, and 142 gives false ==
      // true, so it is hidden; in voltage clamp it is the reverse.
      const bool on = (n == 140) == cc;
      if (DialogTypes::DialogItem* it = Item(n)) it->visible = on;
      (void)Enable(n, on);  // TRUE only when the item changed: there is no failure to act on
    }
  }
  Q9Window::ActivateGainMenu();
  DialogTypes::DialogItem* title = Item(143);
  if (cc) {
    // The channel remembered for the new clamp comes back only when the clamp really changes, here
    // from voltage to current clamp. Configuring the same clamp again leaves the user's channel
    // alone, and so does test trace setting 2.
    if (!sivr && !Board().LastModeCC && Setup::Settings.TestTrace != 2)
      DoSetOsciChannel(Board().OsciChannelCC, false);
    if (!m800 && title != nullptr) Strings::Assign(title->text, "I-membrane");
    ActivateCCGain();
  } else {
    if (!sivr && Board().LastModeCC && Setup::Settings.TestTrace != 2) DoSetOsciChannel(Board().OsciChannelVC, false);
    if (!m800 && title != nullptr) Strings::Assign(title->text, "V-membrane");
    ModDialogUt::FillDragField(D(), kDovurAmp, Strings::CStr::Z(" mV"), 1, DialogTypes::ValueReal, 8, 1, 0.0001,
                               -0.1, 0.1, 1000, false, 0);
  }
  // Duration and kind of the test dovur are remembered for each clamp. They are loaded after the
  // clamp is known, and SetDovurType also ends the noise test, so a mode change never carries
  // noise over.
  Setup::Settings.TestDuration = cc ? Amp().CCDuration : Amp().VCDuration;
  SetDovurType(false, static_cast<uint8_t>(cc ? Amp().CCTestDovur : Amp().VCTestDovur));
  if (Kind() == Amplifier::kQor9) {
    SetMuxChannel();
    Q9Window::SetExtScale();
  }
  FillGainProcs();
  // Updated only now: the two tests above compare the new clamp with the one this field held on
  // entry. Setting it earlier would make them miss the change and keep the old clamp's channel.
  Board().LastModeCC = Q9Types::State.Mode == Q9Types::kCurrentClamp;
  UpdateTestDovurAmpl();
  UpdateTestViverOuration();
  UpdateDovurMode();
  Q9Window::EnableItems();
}

// Fits the limits of the two current items, test amplitude and holding 140, to the current-clamp
// range. StepVHold clamps to the item's limits, so a range changed here also bounds the stepped
// holding.
void ActivateCCGain() {
  if (Kind() == Amplifier::kSivr) {
    SivrCalls::ActivateCCGain();
    return;
  }
  if (Q9Types::State.Mode != Q9Types::kCurrentClamp) return;
  double range = 1;
  int16_t decimals = 1;
  switch (Kind()) {
    case Amplifier::kQor9:
      // CCGain 1, 2 and 3 give the limits -10..10, -100..100 and -1000..1000 without decimals.
      // Another value keeps the default of -1..1 with one decimal.
      switch (Q9Types::State.CCGain) {
        case 1: range = 10, decimals = 0; break;
        case 2: range = 100, decimals = 0; break;
        case 3: range = 1000, decimals = 0; break;
        default: break;
      }
      break;
    case Amplifier::kQor8:
    case Amplifier::kQor800:
      if (Amp().CCStimScale > 9e-9) range = 100, decimals = 0;
      break;
    default: range = 1000; break;
  }
  ModDialogUt::FillDragField(D(), kDovurAmp, Strings::CStr::Z(" pA"), 1, DialogTypes::ValueReal, 8, decimals, 0.0001,
                             -range, range, 1000, false, 0);
  ModDialogUt::FillDragField(D(), 140, Strings::CStr::Z(" pA"), 1, DialogTypes::ValueReal, 8, decimals, 0.001, -range,
                             range, 1000, false, 0);
}

// Item procedure of the mode list; it acts only in selection mode 3. The model 800 without a board
// has its own modes in the list, so its entry must not be taken as a program recording mode.
void DoSetMode() {
  if (ModDialog::GetSelectionMode() != 3) return;
  if (M800()) {
    Qor8Calls::SetAmplMode();
    return;
  }
  // The entry number is the mode number itself, and UpdateRecModeItem writes it back the same way.
  // The list's order therefore has to match the values of the recording modes.
  St().RecordingMode = static_cast<uint8_t>(Entry(144));
  ActivateMode();
  D().editItem = static_cast<int16_t>(CurrentClamp() ? 140 : 142);
}

void UpdateRecModeItem() {
  if (ListChoice()) return;
  if (M800()) {
    Qor8Calls::UpdateAmplMode();
  } else {
    SetValue(144, St().RecordingMode);
  }
}

// ---- Gain item -----------------------------------------------------------------

void FillGainProcs() {
  if (Kind() == Amplifier::kSivr || !Window()) return;
  DialogTypes::DialogItem* it = Item(AmplGain::kGainItem);
  if (it == nullptr) return;
  // The source decides who may change the gain. With 16 the user enters it; with 17 it is also
  // executable, but for the kQor9 kind through the window's own list procedures; with another
  // source the item is only shown and cannot be executed.
  const uint8_t source = IGain().Source;
  const bool inverse = InverseTable();
  const bool list = IsList(AmplGain::kGainItem);
  constexpr double kHuge = 3.402823466e38;
  auto colour = [it](const Setup::RGB& c) { it->backColor = DialogTypes::RGBColor{c.red, c.green, c.blue}; };
  if (source == 16) {
    it->executeProc = &SetAndCheckGain;
    it->updateProc = &ConvertGain;
    // A typed gain is a draggable number; a list stays a list.
    if (!list)
      ModDialogUt::FillDragField(D(), AmplGain::kGainItem, Strings::CStr::Z(""), 1, DialogTypes::ValueReal, 8, 6,
                                 1e-6, 0, kHuge, 1, false, 0);
    it->executable = true;
    colour(Setup::Settings.TextRGB);
    // A click edits the number, unless a gain table steps the gain.
    it->editOnClick = !inverse;
  } else if (source == 17) {
    if (Kind() == Amplifier::kQor9) {
      it->executeProc = &Q9Window::SetGain;
      it->updateProc = &Q9Window::UpdateListGain;
    } else {
      it->executeProc = &SetAndCheckGain;
      it->updateProc = &ConvertGain;
    }
    it->executable = true;
  } else {
    it->executeProc = nullptr;
    it->updateProc = &ConvertGain;
    it->executable = false;
    // A telegraphed gain is only shown.
    colour(Setup::Settings.HardRGB);
    it->editOnClick = false;
    if (!list) it->kind = DialogTypes::KindFramedNumber;
  }
  if (list) {
    Strings::Assign(it->unit, " mV/pA");
  } else {
    // The gain is held in V/A and the scale turns it into the unit shown. A gain of 1e9 V/A reads
    // 1 with 1e-9 (mV/pA) and 1000 with 1e-6 (mV/nA). Unit and scale must change together, or the
    // number is wrong by a factor of 1000.
    const bool perNano = inverse && Digitizer::IO.IGainTable.Factor < 9e8;
    Strings::Assign(it->unit, perNano ? " mV/nA" : " mV/pA");
    it->scale = perNano ? 1e-6 : 1e-9;
    it->digits = 1;
    it->min = 0;
    it->max = kHuge;
    if (it->kind == DialogTypes::KindDrag) it->part.drag.increment = 0;
  }
}

// Writes the gain in force into a numeric gain item; a list is left alone, because its value is an
// entry number and not a gain.
void ConvertGain() {
  if (IsList(AmplGain::kGainItem)) return;
  DialogTypes::DialogItem* it = Item(AmplGain::kGainItem);
  if (it == nullptr) return;
  // The lookup holds A/V and the item shows V/A, hence the inverse. A value of 0 is shown as 0
  // instead of dividing by it.
  const double g = IGain().Value != 0 ? 1 / IGain().Value : 0;
  (void)DialogTypes::StoreReal(*it, g);  // only shows the value: a refused one leaves the item as it was
  const double shown = g * (it->scale != 0 ? it->scale : 1);
  // Fewer decimals for larger gains: a shown 250 gets none, 20 one, 1 two and 0.5 three. The
  // limits lie just below 100, 10 and 1, so that those round values already count to the upper
  // class.
  it->digits = static_cast<int16_t>(shown > 99.9 ? 0 : shown > 9.9 ? 1 : shown > 0.99 ? 2 : 3);
}

// Item procedure of an entered gain. With active amplifier 6 the gain is not taken from the window
// and the last value returns; an entry that did not convert to a number is replaced by the gain in
// force.
void SetAndCheckGain() {
  if (AmplSettings::ActiveAmpl == 6) {
    ModDialog::RestoreLastValue(D());
    return;
  }
  if (!ModDialogTools::ConversionOK) {
    ConvertGain();
    Draw(AmplGain::kGainItem);
    return;
  }
  DialogTypes::DialogItem* it = Item(AmplGain::kGainItem);
  if (it != nullptr && it->kind == DialogTypes::KindDrag && InverseTable()) {
    // Along a gain table the gain moves from entry to entry. The dragged or
    // typed value is not taken. The drag record counts the mouse movement
    // in steps of its pixels per step and marks a step with the direction of
    // the run (2 up, 3 down); each marked step moves the gain one entry that
    // way, and the mark is cleared (1) for the next step.
    DialogTypes::DragPart& drag = it->part.drag;
    const uint8_t run = drag.dragState;
    // The gain in force replaces the dragged number before the step. When the table has no further
    // entry, the item then still holds a valid gain for the AmplGain::Set call that ends
    // StepQ7Gain.
    ConvertGain();
    if (run == 2 || run == 3) {
      drag.dragState = 1;
      StepGain(run == 2);
    } else {
      Draw(AmplGain::kGainItem);
    }
    return;
  }
  AmplGain::Set();
}

// Steps the gain by the way that fits the amplifier kind, then refreshes the lookup, the controls
// and the gain item. Buttons and drag steps both come through here, so they leave the same state
// behind.
void StepGain(bool up) {
  switch (Kind()) {
    case Amplifier::kQor9:
    case Amplifier::kSivr: Q9Window::StepGain(up); break;
    default: StepQ7Gain(up); break;
  }
  AmplGain::Update();
  IOControls::UpdateAll(0, true, false, false, true);
  Draw(AmplGain::kGainItem);
}

void IncGain() { StepGain(true); }
void DecGain() { StepGain(false); }

void StepQ7Gain(bool up) {
  // A source below 16 is not entered by the user, and active amplifier 6 does not take its gain
  // from the window, so there is nothing to step in either case.
  if (!Window() || IGain().Source < 16 || AmplSettings::ActiveAmpl == 6) return;
  DialogTypes::DialogItem* it = Item(AmplGain::kGainItem);
  if (it == nullptr) return;
  if (IsList(AmplGain::kGainItem)) {
    const int32_t count = it->part.list.entryCount;
    int32_t e = Entry(AmplGain::kGainItem);
    const int32_t step = up ? 1 : -1;
    if ((up && e < count - 1) || (!up && e > 0)) {
      e += step;
      // Entries 6 and 13 are no gains and are jumped over: up from 5 leads to 7, down from 14 to
      // 12. The jump can leave the list, so the range is tested again: with 14 entries, up from 12
      // gives 14 and the gain stays at 12.
      if (e == 6 || e == 13) e += step;
      // Entries count from 0 here but from 1 in ItemEnabled, hence e + 1. A disabled target is not
      // stepped over; the gain simply stays where it is.
      if (e >= 0 && e < count && ModDialogUt::ItemEnabled(D(), AmplGain::kGainItem, static_cast<int16_t>(e + 1)))
        SetValue(AmplGain::kGainItem, e);
    }
  } else {
    D().editItem = static_cast<int16_t>(AmplGain::kGainItem);
    // The item shows the gain in V/A, the table holds A/V (its inverse).
    // A table without rows has no entry to step to: its search bounds (0,
    // the largest number) are no gain.
    const double g = IGain().Value;
    if (g != 0 && Digitizer::IO.IGainTable.Last >= 0) {
      const double next = Lookups::NextEntry(g, Digitizer::IO.IGainTable, up);
      if (next != 0) SetValue(AmplGain::kGainItem, 1 / next);
    }
  }
  AmplGain::Set();
}

// ---- Model-8 line and model 800 ------------------------------------------------------

double Qor8Bandwidth(bool model800, int32_t entry) {
  // Bandwidths in Hz by filter entry. The two tables agree up to entry 8 (10000) and part at the
  // end: entry 9 is 30000 for the model 800 and 20000 for the model-8 line. An entry outside 0..10
  // gives 100000.
  static const double k800[11] = {100, 300, 500, 700, 1000, 3000, 5000, 7000, 10000, 30000, 100000};
  static const double k8[11] = {100, 300, 500, 700, 1000, 3000, 5000, 7000, 10000, 20000, 30000};
  if (entry < 0 || entry > 10) return 100000;
  return model800 ? k800[entry] : k8[entry];
}

// Takes the filter entry from item 192, writes its bandwidth to the lookup and passes it to the
// window. It runs as the item's procedure and from ActivateMode, since entering current clamp can
// make a present choice invalid.
void SetQor8Filter() {
  if (AmplSettings::ActiveAmpl == 5) {
    int32_t entry = Entry(192);
    // Entry 6 is 5000 Hz, the highest allowed in current clamp. Entry 9 chosen there is set back
    // to 6, and the alert explains why the list moved.
    if (Kind() == Amplifier::kQor8 && CurrentClamp() && entry > 6) {
      entry = 6;
      SetValue(192, entry);
      TermIO::WriteAlertLine("The QOR8 current bandwidth must be 5kHz or lower in CC-mode!");
    }
    const double bandwidth = Qor8Bandwidth(Kind() == Amplifier::kQor800, entry);
    Lookups::Named(Lookups::kBandwidth).Value = bandwidth;
    Q9Window::SetCurrFilter(bandwidth, true, true, true);
  } else if (AmplSettings::ActiveAmpl == 6 && !ListChoice()) {
    ModDialog::RestoreLastValue(D());
  }
}

void ToggleQor8SearchMode() {
  // Item 165 is bound to SearchMode itself, so the flag has already changed when this runs. In a
  // voltage-clamp mode it is sent on with the mode; in the modes above kWholeCell it is taken back
  // with an alert.
  if (St().RecordingMode <= Amplifier::kWholeCell) {
    Qor8Calls::SetMode(St().RecordingMode);
  } else {
    Qor8Calls::SearchMode = false;
    TermIO::WriteAlertLine("  ## Search mode only for voltage-clamp modes ## ");
  }
}

void SetQor8CCMode() {
  // Item 137 has already changed FastCCMode. Outside current clamp nothing needs sending now,
  // because ActivateMode sends the mode to active amplifier 5 again when the clamp is chosen.
  if (CurrentClamp()) Qor8Calls::SetMode(St().RecordingMode);
}

// ---- Holding ---------------------------------------------------------------------------

void StepVHold(double delta) {
  if (!Window()) return;
  const int32_t target = CurrentClamp() ? 140 : 142;
  // The callers pass steps of 0.01 and 0.001; for this kind in current clamp they become 1000 and
  // 100 in the unit of its holding.
  if (Amplifier::AmplifierKind == Amplifier::kSivr && CurrentClamp()) delta *= 1e5;
  double h = St().Holding + delta;
  if (const DialogTypes::DialogItem* it = Item(target)) {
    // An item without a real range, its maximum not above its minimum, does not limit the holding.
    // The test also keeps std::clamp from being called with reversed limits, which is undefined.
    if (it->max > it->min) h = std::clamp(h, it->min, it->max);
  }
  St().Holding = h;
  SetVmembrane();
}

// Applies the holding that is already in St().Holding, then refreshes the controls. The holding
// items write that field through their binding; code that changes the holding must store it before
// calling.
void SetVmembrane() {
  Amplifier::SetVHold();
  D().editItem = static_cast<int16_t>(CurrentClamp() ? 140 : 142);
  IOControls::UpdateAll(0, true, false, false, true);
}

void IncVHold1() { StepVHold(0.01); }
void DecVHold1() { StepVHold(-0.01); }
void IncVHold2() { StepVHold(0.001); }
void DecVHold2() { StepVHold(-0.001); }

void SetLastVHold() {
  // The requested holding is a potential, while Holding is a current in current clamp; taking it
  // over there would mix the units.
  if (CurrentClamp()) return;
  St().Holding = Q9Types::State.VHoldRequested;
  SetVmembrane();
}

void SetCCVHoldToVmemb() {
  // The tracking target becomes the set holding here, and the measured voltage from read-out item
  // 37 in SetCCVmonToVmemb below. The value is stored first, then SetLFVCHold is called and item
  // 203 shows it.
  Q9Types::State.CCTrackHold = St().Holding;
  Qor8Calls::SetLFVCHold();
  Draw(203);
}

void SetCCVmonToVmemb() {
  Q9Types::State.CCTrackHold = Value(37);
  Qor8Calls::SetLFVCHold();
  Draw(203);
}

// The clamp's open-loop alert in front counts as the amplifier window.
bool InFront() { return (Window() && Q9Window::WindowInFront) || SivrCalls::AlertInFront(); }

// ---- Test-dovur kind ------------------------------------------------------------

void SetDovurType(bool noise, uint8_t kind) {
  // Kind 4 plays a named sequence. Without a valid one the choice falls back to kind 2 and the
  // list to entry 0, the pair that SetDovurOn and UpdateDovurMode use for each other.
  if (kind == 4 && !TestSequence::ValidDovurSeq()) {
    SetValue(kDovurMode, 0);
    kind = 2;
  }
  // The running test is stopped before its kind changes, so that it never goes on under the other
  // kind's settings. The kind is also noted for the present clamp, from where ConfigureMode brings
  // it back. The items below are refreshed even without a change.
  if (noise != Amp().TestNoise || kind != Amp().TestDovurKind) {
    Amplifier::StopTestDovur();
    Amp().TestNoise = noise;
    Amp().TestDovurKind = kind;
    (CurrentClamp() ? Amp().CCTestDovur : Amp().VCTestDovur) = static_cast<int8_t>(kind);
  }
  EnableDovurModeItems(true);
  UpdateAmplUnits();
  if (ListChoice()) return;
  SetWindowDirty();
  const int32_t active = ModDialog::GetActiveItem(Qor9Base::Dialog);
  for (int32_t n : {kRmembH, kFirstReadout, kDovurOff, kDovurOn, kDovurMode, kNoiseOn})
    if (n != active) Draw(n);
}

void SetDovurOff() { SetDovurType(false, 0); }

void SetDovurOn() {
  // Maps list entries 0..3 to the kinds 2, 1, 3, 4. kEntries in UpdateDovurMode is the inverse,
  // for example entry 2 to kind 3 and kind 3 to entry 2, so the two tables must be changed
  // together.
  static const uint8_t kKinds[4] = {2, 1, 3, 4};
  const int32_t entry = static_cast<int32_t>(Value(kDovurMode));
  if (entry >= 0 && entry <= 3) SetDovurType(false, kKinds[entry]);
}

void SetNoiseMode() { SetDovurType(true, Amp().TestDovurKind); }

void UpdateDovurMode() {
  static const int8_t kEntries[5] = {-1, 1, 0, 2, 3};
  const uint8_t kind = Amp().TestDovurKind;
  // Kind 0, switched off, has no list entry. The list then keeps the last choice, and that is what
  // SetDovurOn reads when the test is switched on again.
  if (kind >= 1 && kind <= 4) SetValue(kDovurMode, kEntries[kind]);
}

// Off and On read as exclusive states derived from kind and noise flag. While noise is measured
// both show 0, whatever kind is kept for later.
void UpdateDovurOff() { SetValue(kDovurOff, Amp().TestDovurKind == 0 && !Amp().TestNoise ? 1 : 0); }
void UpdateDovurOn() { SetValue(kDovurOn, Amp().TestDovurKind != 0 && !Amp().TestNoise ? 1 : 0); }

void UpdateTestSeries() {
  (CurrentClamp() ? Amp().CCTestDovur : Amp().VCTestDovur) = static_cast<int8_t>(Amp().TestDovurKind);
  if (StimBase::AmplOnly || !Window()) return;
  // List texts are numbered from 1 while the item's value counts from 0: text 4 belongs to value
  // 3, which SetDovurOn turns into kind 4, the sequence.
  ModDialogUt::ChangeListText(Qor9Base::Dialog, kDovurMode, 4, TestSequence::PresentEntry());
}

void SetAmplitude() {
  (CurrentClamp() ? Amp().CCAmplitude : Amp().VCAmplitude) = Setup::Settings.TestAmplitude;
  SetWindowDirty();
}
// Settings hold the one amplitude that the item edits, the amplifier configuration one for each
// clamp. SetAmplitude copies from the item to the present clamp's store and this copies back, so
// after a mode change it must run before the item is edited. The duration works the same way.
void UpdateTestDovurAmpl() { Setup::Settings.TestAmplitude = CurrentClamp() ? Amp().CCAmplitude : Amp().VCAmplitude; }

void SetDuration() {
  (CurrentClamp() ? Amp().CCDuration : Amp().VCDuration) = Setup::Settings.TestDuration;
  SetWindowDirty();
}
void UpdateTestViverOuration() {
  Setup::Settings.TestDuration = CurrentClamp() ? Amp().CCDuration : Amp().VCDuration;
}

void EnableDovurModeItems(bool redraw) {
  if (ListChoice()) return;
  const bool on = Amp().TestDovurKind != 4;
  bool changed = false;
  // Enable stands before the "or" on purpose: with `changed` first, the short circuit would skip
  // the remaining items as soon as one had changed.
  for (int32_t n : {kDovurAmp, kViverOur, kDovurTrace}) changed = Enable(n, on) || changed;
  if (redraw && changed)
    for (int32_t n : {kDovurAmp, kViverOur, kDovurTrace}) Draw(n);
}

void SetAmplUnits() {
  // A board count of 0 or less is treated as one board, and the loop stops at 8 boards even when
  // more are configured.
  const int32_t boards = Setup::Settings.AmplBoards > 0 ? Setup::Settings.AmplBoards : 1;
  for (int32_t b = 0; b < boards && b < 8; ++b) {
    // The read-out changes between ohm and ampere, so the resistance of each board starts afresh
    // from 0 and old numbers do not appear under the new unit.
    StimBase::State.ResistanceRestart[b] = true;
    SetValue(kFirstReadout + b, 0);
    if (DialogTypes::DialogItem* it = Item(kFirstReadout + b)) Strings::Assign(it->unit, " \xBD");  // ohm sign
  }
  DialogTypes::DialogItem* title = Item(kRmembH);
  if (!Amp().TestNoise) {
    if (Amplifier::AmplifierKind == Amplifier::kSivr) {
      SivrCalls::UpdateRmembTitle();
    } else if (title != nullptr) {
      Strings::Assign(title->text, "R-memb");
    }
    return;
  }
  if (title != nullptr) Strings::Assign(title->text, "Noise");
  // Noise is shown in one read-out only. With several boards of the kQor9 kind (IsQor9N) it is
  // that of the active board, so with Board 2 it is kFirstReadout + 2; otherwise it is the first.
  const bool perBoard = Amplifier::AmplifierKind == Amplifier::kQor9 && Q9Base::IsQor9N;
  if (DialogTypes::DialogItem* it = Item(kFirstReadout + (perBoard ? Q9Types::State.Board : 0)))
    Strings::Assign(it->unit, " A");
}

void UpdateAmplUnits() {
  SetAmplUnits();
  Draw(kRmembH);
  const int32_t boards = Setup::Settings.AmplBoards > 0 ? Setup::Settings.AmplBoards : 1;
  for (int32_t b = 0; b < boards && b < 8; ++b) Draw(kFirstReadout + b);
}

// The common mark for a changed test set-up: the setters of amplitude, duration, kind and drawing
// scales clear this one flag, so a new setter of that sort has to clear it too.
void SetWindowDirty() { StimBase::State.TestViverOrawn = false; }

// ---- Drawing scales -------------------------------------------------------------

namespace {

// Common step of the scale and offset buttons: multiplies or adds, makes the item the edited one
// and draws it. The current's buttons pass TestScalingEnabled as `allowed` and do nothing to the
// value while it is off; the voltage's always act.
void Step(double& value, double factorOrDelta, bool multiply, int32_t item, bool allowed) {
  SetWindowDirty();
  if (!allowed) return;
  value = multiply ? value * factorOrDelta : value + factorOrDelta;
  Qor9Base::Dialog.editItem = static_cast<int16_t>(item);
  Draw(item);
}

bool Scaling() { return Setup::Settings.TestScalingEnabled; }
// Offset steps are a tenth of the inverse scale, so they look equally large at each scale: 0.1 at
// scale 1, 0.05 at scale 2. A scale of 0 gives a step of 0 instead of a division by zero.
double Inverse(double scale) { return scale != 0 ? 1 / scale : 0; }

}  // namespace

void IncIScale() { Step(Amplifier::TestIScale, 2.0, true, kIScale, Scaling()); }
void DecIScale() { Step(Amplifier::TestIScale, 0.5, true, kIScale, Scaling()); }
void IncIOffset() { Step(Amplifier::TestIOffset, 0.1 * Inverse(Amplifier::TestIScale), false, kIOffset, Scaling()); }
void DecIOffset() { Step(Amplifier::TestIOffset, -0.1 * Inverse(Amplifier::TestIScale), false, kIOffset, Scaling()); }
void IncVScale() { Step(Amp().TestVScale, 2.0, true, kVScale, true); }
void DecVScale() { Step(Amp().TestVScale, 0.5, true, kVScale, true); }
void IncVOffset() { Step(Amp().TestVOffset, 0.1 * Inverse(Amp().TestVScale), false, kVOffset, true); }
void DecVOffset() { Step(Amp().TestVOffset, -0.1 * Inverse(Amp().TestVScale), false, kVOffset, true); }

// ---- Sound and resistance ---------------------------------------------------------

void DoSound(bool on) {
  // The test dovur is stopped in both directions. Only a successful start returns early and leaves
  // the Sound flag as it was; switching off and a failed start both fall through to clear it, so
  // the button does not claim a sound that is not there.
  Amplifier::StopTestDovur();
  if (on) {
    if (ModSound::Start(10 * Amp().SoundHz, Amp().SoundVol)) return;
  } else {
    ModSound::Off();
  }
  StimBase::State.Sound = false;
}

void SetSound() { DoSound(StimBase::State.Sound); }

void SetRpip() {
  Qor9n::PipetteResistance = Qor9n::SealResistance;
  IOControls::UpdateRpip();
}

// ---- Test channel ------------------------------------------------------------

void UpdateReadChannel(int32_t channel) {
  St().ReadChannel = channel;
  const uint8_t kind = Kind();
  // These two kinds only need their channel scaling recomputed; the others set the gain again for
  // the channel now read.
  if (kind == Amplifier::kQor9 || kind == Amplifier::kSivr) {
    AmplGain::UpdateAdcAndDacValues();
  } else {
    AmplGain::Set();
  }
  if (!Window()) return;
  if (kind == Amplifier::kQor9 && D().open)
    Q9Window::UpdateQ9MenusNow(D());
  if (!ListChoice()) {
    Draw(149);
    Draw(kDovurTrace);
  }
  if (kind != Amplifier::kQor9 && kind != Amplifier::kSivr) {
    // Items 164 and 166, the automatic zero and its value, concern the current input. For these
    // kinds they are usable only while that channel is the one being read.
    const bool on = channel == Setup::Settings.CurrentIn;
    (void)Enable(166, on);  // TRUE only when the item changed: there is no failure to act on
    (void)Enable(164, on);  // TRUE only when the item changed: there is no failure to act on
    Draw(166);
    Draw(164);
  }
}

// Makes `selection` the test channel. For the kQor9 kind it is a channel number or a route, -2 for
// the voltage and -3 for the current monitor; a route is read through the multiplexer's channel.
// For the kSivr kind the selection is the channel as it stands.
void DoSetOsciChannel(int32_t selection, bool redraw) {
  if (!Window()) return;
  if (Kind() == Amplifier::kSivr) {
    UpdateReadChannel(selection);
    return;
  }
  // Stored before SetMuxChannel is called, because that reads the route from this field; the other
  // order would set the multiplexer for the previous selection.
  Board().OsciChannel = selection;
  int32_t channel = selection;
  if (Kind() == Amplifier::kQor9 && (selection == -3 || selection == -2)) {
    channel = Q9Types::State.MuxAdc;
    SetMuxChannel();
  }
  if (Kind() == Amplifier::kQor9 && D().open) Q9Window::EnableFilter2(D(), redraw);
  UpdateReadChannel(channel);
  if (redraw && !ListChoice()) Draw(149);
  (Q9Types::State.Mode == Q9Types::kCurrentClamp ? Board().OsciChannelCC : Board().OsciChannelVC) = selection;
  Board().OsciChannelShown = selection;
}

void SetMuxChannel() {
  if (Kind() != Amplifier::kQor9) return;
  // Only the voltage monitor's selection -2 gives 10. Other selections, ordinary channels
  // included, put the multiplexer at 14.
  Q9Panel::SetMux(Board().OsciChannel == -2 ? 10 : 14);
}

namespace {

// Behind the sixteen channel entries: list value v above 15 is selection
// 16 - v. The values 16 and 17 (selections 0 and -1) name no route and are
// separators; 18 is the voltage monitor (-2), 19 the current monitor (-3),
// both through the multiplexer.
constexpr int16_t kRouteEntries = 4;
// The order is fixed by the rule 16 - v: the voltage monitor has to be third (value 18, selection
// -2) and the current monitor fourth (19, -3).
const char* const kRouteTexts[kRouteEntries] = {"-", "-", kVmonRouteText, kImonRouteText};
constexpr int32_t kChannelEntries = 16;

const DialogTypes::ListPart* ListOf(DialogTypes::DialogRecord& d, int32_t item) {
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, item);
  return it != nullptr && it->part.list.entries != nullptr ? &it->part.list : nullptr;
}

// TRUE when the list ends with the separators and the routes.
bool HasRoutes(DialogTypes::DialogRecord& d, int32_t item) {
  const DialogTypes::ListPart* l = ListOf(d, item);
  if (l == nullptr || l->entryCount < kRouteEntries) return false;
  // Compares the last four texts with the route texts: in a list of 20 these are entries 16 to 19.
  // One text that differs means that the list holds channels only.
  for (int16_t k = 0; k < kRouteEntries; ++k)
    if (std::strcmp(l->entries[l->entryCount - kRouteEntries + k].text, kRouteTexts[k]) != 0) return false;
  return true;
}

bool IsRoute(int32_t selection) { return selection == -2 || selection == -3; }

// Without the four-board routing the multiplexer's own channel entry stands
// for the route of the current monitor (-3), when the interface has that
// channel.
bool MuxEntryIsImonRoute() {
  const int32_t mux = Q9Types::State.MuxAdc;
  return !Setup::Settings.Qor10Quadro && mux >= 0 && mux < kChannelEntries && mux < VrlBase::NumberAdcChannels;
}

}  // namespace

int16_t TestAdcChannelEntries(DialogTypes::DialogRecord& dialog, int32_t item) {
  const DialogTypes::ListPart* l = ListOf(dialog, item);
  if (l == nullptr) return 0;
  // Gives the number of real channels whether or not the routes have been added: a list of 20 with
  // routes counts 16, and so does one of 16 without them.
  return static_cast<int16_t>(l->entryCount - (HasRoutes(dialog, item) ? kRouteEntries : 0));
}

void SetTestAdcRoutes(DialogTypes::DialogRecord& dialog, int32_t item, int16_t channels) {
  const DialogTypes::ListPart* l = ListOf(dialog, item);
  if (l == nullptr) return;
  // The routes are appended only while the list holds just its channels, so repeated calls do not
  // lengthen it. The texts and enabling below are renewed each time, since the multiplexer's
  // channel or the four-board setting may have changed.
  if (l->entryCount == channels)
    for (const char* text : kRouteTexts) ModDialogUt::AddListItem(dialog, item, Strings::CStr::Z(text));
  for (int16_t k = 0; k < kRouteEntries; ++k) {
    // List functions count from 1: with 16 channels the added entries are 17 to 20, whose item
    // values are 16 to 19.
    const auto entry = static_cast<int16_t>(channels + 1 + k);
    ModDialogUt::ChangeListText(dialog, item, entry, Strings::CStr::Z(kRouteTexts[k]));
    // The separators are never chosen; the current monitor's route only
    // where no channel entry stands for it.
    ModDialogUt::EnableItemInList(dialog, item, entry, k == 2 || (k == 3 && !MuxEntryIsImonRoute()));
  }
}

void SetOsciChannel() {
  const int32_t v = Entry(149);
  if (Kind() != Amplifier::kQor9) {
    DoSetOsciChannel(v, true);
  } else {
    int32_t selection = v;
    if (v >= kChannelEntries) {
      // Value 18 gives -2 and 19 gives -3. Values 16 and 17 give 0 and -1, which IsRoute rejects;
      // without that test 16 would pass as channel 0.
      selection = kChannelEntries - v;
      if (!IsRoute(selection)) {
        // A separator (from a macro): the list shows the selection in force.
        UpdateTestAdc();
        Draw(149);
        return;
      }
    } else if (v == Q9Types::State.MuxAdc && !Setup::Settings.Qor10Quadro) {
      // Without the four-board routing, choosing the multiplexer's own channel means the current
      // monitor, so it is kept as that route. UpdateTestAdc turns -3 back into this entry when the
      // list is shown.
      selection = -3;
    }
    DoSetOsciChannel(selection, true);
  }
  if (St().Sound) {
    ModSound::Off();
    St().Sound = false;
    Draw(kSoundOn);
  }
  if (!ListChoice()) Q9Window::EnableItems();
}

void UpdateTestAdc() {
  if (Kind() != Amplifier::kQor9) {
    SetValue(149, St().ReadChannel);
    return;
  }
  // The reverse of SetOsciChannel: a channel shows as itself, while -2 becomes 16 + 2 = 18 and -3
  // becomes 19, unless the multiplexer's own entry stands for it.
  const int32_t selection = Board().OsciChannel;
  if (selection >= 0) {
    SetValue(149, selection);
  } else if (selection == -3 && MuxEntryIsImonRoute()) {
    SetValue(149, Q9Types::State.MuxAdc);  // the multiplexer's own entry
  } else {
    SetValue(149, kChannelEntries - selection);
  }
}

void SetDovurMode() {
  if (ListChoice()) return;
  Amplifier::StopTestDovur();
  if (!StimBase::AmplOnly && Entry(kDovurMode) == 5) {
    const int32_t board = Q9Types::State.Board < 8 ? Q9Types::State.Board : 0;
    // A reference into the settings, so the prompt edits the stored name directly. The old name is
    // copied first and put back when the user cancels or the new name is no valid sequence. Names
    // are kept for eight boards; a higher board number uses the first.
    char(&entry)[32] = Setup::Settings.TestSeries[board];
    char old[32];
    Strings::Assign(old, Strings::CStr(entry));
    if (!Alert::EditString(Strings::CStr::Z("Name of Test Dovur Sequence:"), entry) ||
        !TestSequence::ValidTestSeq(Strings::CStr(entry))) {
      Strings::Assign(entry, Strings::CStr(old));
      ModDialog::RestoreLastValue(D());
      return;
    }
    Amp().TestDovurKind = 4;
    SetWindowDirty();
    UpdateTestSeries();
    // The chosen entry 5 only opens the prompt. The list is moved to entry 3, the sequence itself,
    // because SetDovurOn below reads the list and would do nothing for 5.
    SetValue(kDovurMode, 3);
  }
  SetDovurOn();
}

void DragSound() {
  if (StimBase::State.Sound) {
    // While the sound is on, a changed pitch or volume takes effect by starting it again with the
    // new values.
    DoSound(true);
  } else {
    DoSound(ListChoice());
  }
}

// ---- Binding ------------------------------------------------------------------------

namespace {

void ShowMonitorItems() { Q9Window::SetMonitorView(); }
void ShowTuneItems() { Q9Window::SetTuningView(); }
void ShowAllItems() { Q9Window::SetShowAllView(); }
void AutoZeroButton() {
  // The model 800 without a board has its own offset control; in other cases the program computes
  // the zero itself.
  if (M800()) {
    Qor8Calls::AutoOffset();
  } else {
    AutoZero::Compute();
  }
}
void SetInputRange() {
  const int32_t n = std::clamp(Entry(228), 0, 7);
  AmplInit::SetInputRange(n);
}
void SelectInputRange() {
  const int32_t n = std::clamp(Entry(228), 0, 7);
  // Item 228 chooses a channel and 227 shows its range. Pointing 227 at another array element is
  // what makes it display and edit the chosen channel, so this must run whenever 228 changes. The
  // index is held to 0..7 before it is used.
  if (DialogTypes::DialogItem* it = Item(227)) it->value = &Setup::Settings.AdcInputRanges[n];
  Draw(227);
}
void SwitchToWindow() { WindowTargets::ListSwitch(Entry(322)); }
void HoldInc1() { IncVHold1(); }
void Zap() { StimSeal::Zap(); }
void OneDovur() { StimSeal::OneDovur(); }

}  // namespace

void FillCommonProcs() {
  if (!Window()) return;
  const uint8_t kind = Kind();
  if (kind != Amplifier::kQor9 && kind != Amplifier::kSivr) Bind(162, nullptr, &SetVLiquidJunction);
  if (kind != Amplifier::kSivr) Bind(135, &Q9Types::State.StimFilter, &Q9Window::SetStimFilterOn);
  Bind(2, nullptr, &ShowMonitorItems);
  Bind(3, nullptr, &ShowTuneItems);
  Bind(4, nullptr, &ShowAllItems);
  Bind(164, nullptr, &AutoZeroButton);
  Bind(149, nullptr, &SetOsciChannel, &UpdateTestAdc);
  Bind(166, &St().AutoZeroValue, &AutoZero::Set);
  Bind(165, &St().AutoZeroTracking, nullptr);
  Bind(132, &Q9Types::State.VmonX100, &Q9Window::SetVmonX100);
  Bind(221, &Amplifier::TestIScale, &SetWindowDirty);
  Bind(222, &Amplifier::TestIOffset, &SetWindowDirty);
  Bind(223, &Amp().TestVScale, &SetWindowDirty);
  Bind(224, &Amp().TestVOffset, &SetWindowDirty);
  if (Setup::Settings.ADBoard == 1) {
    Bind(227, &Setup::Settings.AdcInputRanges[std::clamp(Entry(228), 0, 7)], &SetInputRange);
    Bind(228, nullptr, &SelectInputRange);
  }
  Bind(kSaveRpip, nullptr, &SetRpip);
  // The position in this table is the button: items 230 to 237 get the steps in this order.
  // IsAmplifierItem exempts the same range, as these buttons change only the drawing.
  const DialogTypes::NoArgProc steps[8] = {&IncIScale, &DecIScale, &IncIOffset, &DecIOffset,
                                           &IncVScale, &DecVScale, &IncVOffset, &DecVOffset};
  for (int32_t i = 0; i < 8; ++i) Bind(230 + i, nullptr, steps[i]);
  Bind(238, nullptr, &IncGain);
  Bind(239, nullptr, &DecGain);
  Bind(240, nullptr, &HoldInc1);
  Bind(241, nullptr, &DecVHold1);
  Bind(242, nullptr, &IncVHold2);
  Bind(243, nullptr, &DecVHold2);
  Bind(246, nullptr, &AssignProtocol);
  // At most 24 protocol buttons, items 247 to 270. AssignProtocol counts them from 1 and so
  // reaches the same items as 246 + i.
  const int32_t buttons = std::clamp<int32_t>(Setup::Settings.AmplProtocols, 0, 24);
  for (int32_t i = 0; i < buttons; ++i) Bind(247 + i, nullptr, &ExecuteProtocol);
  // The window-switch choice is kept in the settings' byte of this window
  // (the code of its ID-name "E"); a choice of the entry shown switches too.
  Bind(322, &Setup::Settings.WindowSwitch[static_cast<uint8_t>('E')], &SwitchToWindow);
  if (DialogTypes::DialogItem* it = Item(322)) {
    it->valueKind = DialogTypes::ValueByte;
    it->executeAlways = true;
  }
  if (kind == Amplifier::kSivr) SivrCalls::FillIconProcs();
  for (int16_t g = 1; g <= 3; ++g) ModDialogUt::SetGroupOwner(D(), g, 1 + g);
  EnableDovurModeItems(false);
}

void FillSetupProcs() {
  // The three measured values are cleared before the window test, so that they start from 0 even
  // when there is no window to bind.
  Lookups::Named(Lookups::kSealResistance).Value = 0;
  Lookups::Named(Lookups::kRMSNoise).Value = 0;
  Lookups::Named(Lookups::kGLeak).Value = 0;
  if (!Window()) return;
  const uint8_t kind = Kind();
  Setup::SettingsRecord& c = Setup::Settings;
  if (kind != Amplifier::kSivr) {
    Bind(144, nullptr, &DoSetMode, &UpdateRecModeItem);
    for (int32_t n : {146, 147, 148}) Bind(n, nullptr, &ExecuteProtocol);
    Bind(kSoundOn, &St().Sound, &SetSound);
    Bind(215, &Amp().SoundHz, &DragSound);
    Bind(216, &Amp().SoundVol, &DragSound);
  }
  Bind(kDovurOff, nullptr, &SetDovurOff, &UpdateDovurOff);
  Bind(kDovurOn, nullptr, &SetDovurOn, &UpdateDovurOn);
  Bind(kDovurMode, nullptr, &SetDovurMode, &UpdateDovurMode);
  Bind(kDovurTrace, &c.TestTrace, nullptr);
  Bind(kNoiseOn, &Amp().TestNoise, &SetNoiseMode);
  Bind(kDovurAmp, &c.TestAmplitude, &SetAmplitude, &UpdateTestDovurAmpl);
  Bind(kViverOur, &c.TestDuration, &SetDuration, &UpdateTestViverOuration);
  Bind(kZap, nullptr, &Zap);
  Bind(196, &Amp().ZapDur, nullptr);
  Bind(197, &Amp().ZapAmpl, nullptr);
  Bind(142, &St().Holding, &SetVmembrane);
  Bind(140, &St().Holding, &SetVmembrane);
  Bind(213, nullptr, &SetLastVHold);
  Bind(214, &Amp().TestOverlay, nullptr);
  Bind(244, nullptr, &OneDovur);
  if (kind == Amplifier::kQor800) {
    Bind(192, nullptr, &SetQor8Filter);
    const struct {
      int32_t item;
      DialogTypes::NoArgProc proc;
    } panel[] = {{171, &Qor8Calls::SetCFast},  {169, &Qor8Calls::AutoCFast},   {170, &Qor8Calls::SetCFastTau},
                 {181, &Qor8Calls::SetCSlow},  {177, &Qor8Calls::SetCSlowRange}, {175, &Qor8Calls::AutoCSlow},
                 {179, &Qor8Calls::SetRSeries}, {189, &Qor8Calls::SetRsValue}, {124, &Qor8Calls::SetRsMode},
                 {135, &Qor8Calls::SetStimFilter}, {210, &Qor8Calls::Reset},   {205, &Qor8Calls::SetLFVCMode},
                 {203, &Qor8Calls::SetLFVCHold}};
    for (const auto& row : panel) Bind(row.item, nullptr, row.proc);
    Bind(201, nullptr, &SetCCVHoldToVmemb);
    Bind(202, nullptr, &SetCCVmonToVmemb);
    // The holding items were bound to SetVmembrane above. Without a board the model 800 makes the
    // holding itself, so its own calls are bound here instead; the block has to stay behind the
    // general bindings.
    if (M800()) {
      Bind(142, &St().Holding, &Qor8Calls::SetVHold);
      Bind(140, nullptr, &Qor8Calls::SetIHold);
      Bind(166, nullptr, &Qor8Calls::SetVzero);
      for (int32_t n : {37, 29, 53}) Bind(n, nullptr, nullptr);
    }
  }
  if (kind == Amplifier::kQor8) {
    Bind(165, &Qor8Calls::SearchMode, &ToggleQor8SearchMode);
    Bind(192, nullptr, &SetQor8Filter, &IOControls::UpdateBandwidth);
    Bind(137, &Qor8Calls::FastCCMode, &SetQor8CCMode);
    if (AmplSettings::ActiveAmpl == 6) {
      // With active amplifier 6 these two items lose their procedures again, so using them sends
      // no mode to the amplifier.
      for (int32_t n : {137, 165})
        if (DialogTypes::DialogItem* it = Item(n)) it->executeProc = nullptr;
    }
  }
  // The model 800's debug pane (it binds nothing when the pane is off).
  Qor8Calls::DebugFillProcFields(D());
  // A freshly bound window has not been configured yet, so the mode remembered from the window
  // before must not stand here.
  LastConfiguredMode = 3;
  St().Sound = false;
}

// Answers a message to the window: 1 redraws, 2 renews the colours, 3 the font, 5 and 6 move the
// hide icon of item 322. Unknown messages are ignored, and the result is TRUE in each case.
bool BroadcastCall(int32_t message) {
  switch (message) {
    case 1: Redraw(); break;
    case 2:
      if (Window()) {
        Q9Window::FillDialogColors(false);
        Redraw();
      }
      break;
    case 3:
      if (D().open) DialogUt::SetFont(D(), nullptr);
      Redraw();
      break;
    case 5:
    case 6:
      if (DialogTypes::DialogItem* it = Item(322)) DialogUt::MoveHideIcon(*it, message == 6);
      if (message == 5) {
        Draw(322);
      } else {
        Redraw();
      }
      break;
    default: break;
  }
  return true;
}

void ExecuteProtocol() {
  // One procedure serves all the protocol buttons: the active item tells which was pressed, and
  // its text is the protocol's name. A button with an empty text does nothing.
  const int32_t button = ModDialog::GetActiveItem(D());
  const DialogTypes::DialogItem* it = Item(button);
  if (it == nullptr || it->text[0] == 0) return;
  const Strings::CStr name = Strings::CStr::Z(it->text);
  if (!ProtocolPool::ProtocolExists(name)) {
    std::string message = std::string("Protocol not found: \"") + it->text + "\".";
    Alert::OK(Strings::CStr::Z(message.c_str()));
    return;
  }
  (void)ProtocolPool::TestProtocol(name, true);  // the protocol's presence was checked above
}

void AssignProtocol() {
  Setup::SettingsRecord& c = Setup::Settings;
  const int32_t n = std::clamp<int32_t>(c.AmplProtocols, 0, 24);
  std::string prompt = "Index of Amplifier Protocol [1.." + std::to_string(n) + "]:";
  const int32_t i = Alert::Number(Strings::CStr::Z(prompt.c_str()), 1);
  // With no buttons configured n is 0 and no answer passes, so the name arrays below are not
  // touched.
  if (i < 1 || i > n) return;
  // The name is edited in a copy, so that cancelling leaves the assignment as it was.
  char name[128];
  Strings::Assign(name, Strings::CStr(c.AmplProtName[i - 1]));
  prompt = "Name of Amplifier Protocol [" + std::to_string(i) + "]:";
  if (!Alert::EditString(Strings::CStr::Z(prompt.c_str()), name)) return;
  if (ProtocolPool::ProtocolExists(Strings::CStr::Z(name))) {
    for (int32_t k = 1; k <= n; ++k) {
      // A protocol belongs to one button only. When button 5 holds the name now given to button 2,
      // button 5 (item 251) is emptied in settings and window. A name that is no existing protocol
      // clears the chosen button instead.
      if (k == i || std::string(c.AmplProtName[k - 1]) != name) continue;
      c.AmplProtName[k - 1][0] = 0;
      if (DialogTypes::DialogItem* b = Item(246 + k)) b->text[0] = 0;
      Draw(246 + k);
    }
    Strings::Assign(c.AmplProtName[i - 1], Strings::CStr::Z(name));
  } else {
    c.AmplProtName[i - 1][0] = 0;
  }
  if (DialogTypes::DialogItem* b = Item(246 + i)) {
    char title[80];
    Strings::Assign(title, Strings::CStr(c.AmplProtName[i - 1]));
    Strings::Assign(b->text, Strings::CStr(title));
  }
  Draw(246 + i);
}

void SetVLiquidJunction() {
  AutoZero::Set();
  Draw(166);
}

// ---- Guards ---------------------------------------------------------------------

bool IsAmplifierItem(int32_t item) {
  // Tells whether using an item concerns the amplifier. Exempt are the view buttons 2 to 4, sound,
  // test amplitude and duration, the window switch and the drawing steps 230 to 237, so these do
  // not stop a running test. A new item counts as an amplifier item unless it is listed here.
  const DialogTypes::DialogItem* it = Item(item);
  if (it == nullptr) return false;
  switch (item) {
    case 2: case 3: case 4:
    case 151: case kDovurAmp: case kViverOur: case kSaveRpip: case 211: case 214: case 215: case 216: case kSoundOn:
    case 322:
      return false;
    default: return !(item >= 230 && item <= 237);
  }
}

// TRUE means that the item is refused. Gap-free acquisition always refuses an amplifier item; a
// running test dovur is stopped and the item goes ahead; a series refuses it unless a macro is
// running.
bool CheckItems(int32_t item) {
  if (!IsAmplifierItem(item)) return false;
  if (SweepCalls::IsAcquiring()) {
    TermIO::WriteAlertLine("Amplifier functions are NOT allowed during gap-free acquisition!");
    return true;
  }
  // Tested before Acquiring, so that a test dovur is stopped for the user's action instead of
  // being refused as if it were a series.
  if (StimBase::State.TestDovurState != 0) {
    Amplifier::StopTestDovur();
    return false;
  }
  if (StimBase::State.Acquiring && !StimBase::State.MacroRunning) {
    TermIO::WriteAlertLine("Function cannot run while acquiring a Series!");
    return true;
  }
  return false;
}

bool StopTestDovur(int32_t item) {
  if (IsAmplifierItem(item)) Amplifier::StopTestDovur();
  return true;
}

// ---- Data of an acquisition -------------------------------------------------------

double GetMeanAtEnd(const float* samples, int32_t count) {
  if (samples == nullptr || count <= 0) return 0;
  // The mean covers at most the last 16 samples: of 100 samples numbers 84 to 99, of 5 all of
  // them. Infinite and NaN samples are left out and not counted, and 0 results when none is left.
  const int32_t n = count < 16 ? count : 16;
  double sum = 0;
  int32_t used = 0;
  for (int32_t i = count - n; i < count; ++i) {
    if (!std::isfinite(samples[i])) continue;
    sum += samples[i];
    ++used;
  }
  return used > 0 ? sum / used : 0;
}

bool BreakAcquisition(const ChannelRecord* channel, const float* samples, int32_t count, double x) {
  if (channel == nullptr || samples == nullptr) return false;
  // The zero level counts only when the channel's zero segment is 1 and subtraction is switched
  // on; otherwise the samples are compared as they are.
  if (!(channel->ZeroSegment == 1 && Setup::Settings.SubtractZero)) x = 0;
  const double level = channel->BreakLevel;
  for (int32_t i = 0; i < count; ++i) {
    const double v = samples[i];
    switch (channel->BreakMode) {
      // Modes 1 and 2 break on the first sample above or below the level. With level 5 and zero 2,
      // a sample of 7.5 breaks in mode 1, since 5.5 > 5, and one of 6.5 does not. An unknown mode
      // never breaks.
      case 1: if (v - x > level) return true; break;
      case 2: if (v - x < level) return true; break;
      case 3: if (std::fabs(v) - x > level) return true; break;
      default: return false;
    }
  }
  return false;
}

namespace {

// The amplifier window's current and voltage read-outs of the trace's board.
void UpdateIpipAndVmon(const ChannelRecord* channel, const TraceRecord* trace, double m, bool show) {
  int32_t current = Setup::Settings.CurrentIn, voltage = Setup::Settings.VoltageIn;
  int32_t currentItem = 29, voltageItem = 37;
  const int32_t board = trace != nullptr ? static_cast<uint8_t>(trace->AmplIndex) : 0;
  if (board >= 1) {
    if (const Q9Types::Q9StateRecord* s = Q9Select::GetStateAdr(board - 1)) {
      // A trace with a board number uses that board's channels and read-outs: board 1 has items 29
      // and 37, board 3 has 31 and 39. Number 0, or a board without a state record, keeps the
      // configured inputs and the first pair.
      current = s->ImonAdc;
      voltage = s->VmonAdc;
      currentItem = 28 + board;
      voltageItem = 36 + board;
    }
  }
  for (int32_t which : {0, 1}) {
    if (channel->AdcChannel != (which == 0 ? current : voltage)) continue;
    const int32_t item = which == 0 ? currentItem : voltageItem;
    // The value is stored even when nothing is drawn now, so that the next drawing shows the
    // newest one.
    SetValue(item, m);
    if (show) Draw(item);
  }
}

}  // namespace

bool ProcessData(const ChannelRecord* channel, const TraceRecord* trace, const float* samples, int32_t count,
                 bool allowUpdate, bool noZero, bool& due, bool& show) {
  // TRUE lets the acquisition go on, so a call without data, without a channel or with channel
  // kind 0 never stops it.
  if (samples == nullptr || count <= 0 || channel == nullptr || channel->AdcKind == 0) return true;
  const double m = GetMeanAtEnd(samples, count);
  if (due) {
    // The caller's `due` is used up by the first channel that gets here, which sets `show` for
    // itself and the channels after it. They are thus shown together or not at all, at most once
    // in RmembDelay while the time is being noted.
    due = false;
    const double now = StimSeal::Clock();
    show = now >= lastResistanceTime + Qor9Base::RmembDelay;
    if (show && allowUpdate) lastResistanceTime = now;
  }
  const int32_t adc = channel->AdcChannel;
  if (channel->AdcKind == 1 && adc >= 0 && adc <= 15) {
    const Digitizer::DigitizerChannel& d = Digitizer::IO.Adc[adc];
    // Turns the mean back into the input's value: with factor 2 and offset 1 a mean of 10 gives 10
    // / 2 - 1 = 4. A factor of 0 leaves the mean undivided. The value is kept even when it is not
    // shown.
    StimBase::State.AdcValues[adc] = (d.Factor != 0 ? m / d.Factor : m) - d.Offset;
    if (show) IOControls::UpdateAdc(adc);
  } else if ((channel->AdcKind == 2 || channel->AdcKind == 3) && show) {
    IOControls::UpdateDigIn(static_cast<uint16_t>(std::lround(m)));
  }
  UpdateIpipAndVmon(channel, trace, m, show);
  double x = m;
  // The trace's own zero offset is preferred as zero level. Without one, or with `noZero`, the
  // mean of the last samples serves, and BreakAcquisition decides whether it is used.
  if (!noZero && trace != nullptr && trace->ZeroOffset != 0) x = trace->ZeroOffset;
  return !BreakAcquisition(channel, samples, count, x);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a module which leads back here returns at once instead of
  // running in a circle.
  done = true;
  AmplSettings::ModuleInit();
  StimBase::ModuleInit();
  StimSeal::ModuleInit();
  TestSequence::ModuleInit();
}

}  // namespace AmplProcs
