/*
 * Provides the test plot window and the operator's run control. Initialize lays out up to three
 * graph panes and a set of switches in one dialog and binds the switches to the TestBase flags.
 * The run-control calls process the waiting events of the watched dialog, which may change those
 * flags, and then read them; with no such dialog open, Abort takes keys from the list console. The
 * plot routines return without drawing when a pane they need is null, as the pane pointers are
 * after Hide, so Initialize has to come before plotting.
 */
#include "amplifier/q9calibration/Q9TestGraphics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "amplifier/q9calibration/ChirpReal.h"
#include "amplifier/q9calibration/TestBase.h"
#include "base/Decode.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditState.h"
#include "ui/windows/GraphPoly.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Mouse.h"

namespace Q9TestGraphics {

using namespace DialogTypes;

DialogRecord GraphDialog;
ItemVector GraphItemVector[11];
// The dialog that run control listens to. It can point to another dialog with its own item numbers
// below; Initialize and InitModule set both back to this window.
DialogRecord* AbortDialogPtr = &GraphDialog;
int32_t AbortItem = 1, StopItem = 2, ContinueItem = 3, RepeatItem = 4, GeneratorItem = 5;
GraphicsWindow* DataWindow = nullptr;
GraphicsWindow* TopWindow = nullptr;
GraphicsWindow* BottomWindow = nullptr;
// Written by ComputeGeometry; 0 means that the pane was not requested.
int32_t DataWindowHeight = 0, TopWindowHeight = 0, BottomWindowHeight = 0;
int32_t DataWindowControl = 7, TopWindowControl = 8, BottomWindowControl = 9;
bool InitDataWindow = false, InitTopWindow = false, InitBottomWindow = false, ControlIcons = false;
// Records that Activate itself turned the wait cursor into a watch, so that it takes back its own
// change and no other.
bool CursorChanged = false;

namespace {

// Items 1 to 6 are the switches, 7 to 9 the panes and 10 the update item.
constexpr int32_t kWriteStateItem = 6, kUpdateItem = 10, kItems = 10;
constexpr int32_t kWidth = 507, kHeight = 256;
constexpr int32_t kPolyStore = 0;  // the data pane's stored trace
bool gInitialized = false;

// Pane extents from the top: start (y of the top edge) and height.
struct Extent {
  // A height of 0 marks a pane that is not in use.
  int32_t top = 0, height = 0;
};
Extent gPane[3];  // data, top, bottom

// Shares of the pane area: each pane sits 2 pixels inside its share.
void ComputeGeometry() {
  // The control icons take 24 pixels from the pane area.
  const int32_t a = ControlIcons ? 232 : 256;
  // The 2 pixel margin at both ends costs 4 in height: a share of 128 from 0 gives top 2 and
  // height 124.
  auto share = [](int32_t from, int32_t size) { return Extent{from + 2, size - 4}; };
  for (Extent& e : gPane) e = Extent{};
  const bool d = InitDataWindow, t = InitTopWindow, b = InitBottomWindow;
  if (d && t && b) {
    // Data gets half, the others a quarter each. With 256 pixels the panes start at 2, 130 and
    // 194, with heights 124, 60 and 60.
    gPane[0] = share(0, a / 2);
    gPane[1] = share(a - a / 4 - a / 4, a / 4);
    gPane[2] = share(a - a / 4, a / 4);
  } else if (d && t) {
    // The lower pane is measured from the bottom edge, so the rounding of the thirds falls between
    // the panes: of 256, data takes 170 from 0 and the other 85 from 171.
    gPane[0] = share(0, 2 * a / 3);
    gPane[1] = share(a - a / 3, a / 3);
  } else if (d && b) {
    gPane[0] = share(0, 2 * a / 3);
    gPane[2] = share(a - a / 3, a / 3);
  } else if (d) {
    gPane[0] = share(0, a);
  } else if (t && b) {
    gPane[1] = share(0, a / 2);
    gPane[2] = share(a - a / 2, a / 2);
  } else if (t) {
    gPane[1] = share(0, a);
  } else if (b) {
    gPane[2] = share(0, a);
  }
  DataWindowHeight = gPane[0].height;
  TopWindowHeight = gPane[1].height;
  BottomWindowHeight = gPane[2].height;
}

struct SwitchItem {
  const char* name;
  const char* title;
  int32_t x, y;
  bool* flag;
  char key;
};
// The position in the table is the item number less one, so this order must agree with AbortItem
// to GeneratorItem and kWriteStateItem.
const SwitchItem kSwitches[6] = {
    {"Abort", "Abort", 10, 252, &TestBase::Aborted, 'Q'},
    {"Stop", "Stop", 100, 252, &TestBase::Stopped, 'S'},
    {"Continue", "Continue", 280, 252, &TestBase::Continue, 'C'},
    {"Repeat", "Repeat", 190, 252, &TestBase::Repeat, ' '},
    {"Generator", "Generator", 370, 252, &TestBase::GeneratorOn, 'G'},
    {"WriteState", "Write State", 370, 276, &TestBase::WriteState, '?'},
};

// Switches 1 to 6 bound to their flags, with their command keys.
void BindSwitches() {
  for (int32_t i = 0; i < 6; ++i) {
    ModDialogUt::FillProcField(GraphDialog, i + 1, kSwitches[i].flag, nullptr, nullptr);
    ModDialogUt::SetCommandKey(GraphDialog, i + 1, KeyCharacter, kSwitches[i].key, 0, true, false);
  }
}

// Serves as the fill callback when the dialog is first built and is called directly when an open
// dialog gets a new pane layout.
void FillDialog() {
  ComputeGeometry();
  for (int32_t i = 0; i < 6; ++i) {
    const SwitchItem& w = kSwitches[i];
    ModDialogUt::FillTextField(GraphDialog, i + 1, KindSwitch, Strings::CStr::Z(w.name), false,
                               Strings::CStr::Z(w.title), static_cast<int16_t>(w.x), static_cast<int16_t>(w.y), 80,
                               16);
  }
  const char* const names[3] = {"DataWindow", "TopWindow", "BottomWindow"};
  for (int32_t p = 0; p < 3; ++p) {
    const Extent& e = gPane[p];
    // The item is placed by its lower edge, so top 2 and height 124 give 126. An unused pane gets
    // a token height of 1 instead of 0.
    int32_t bottom = e.height > 0 ? e.top + e.height : 2;
    ModDialogUt::FillTextField(GraphDialog, 7 + p, KindGWindow, Strings::CStr::Z(names[p]), false, "", 2,
                               static_cast<int16_t>(bottom), 503, static_cast<int16_t>(std::max(e.height, 1)));
  }
  ModDialogUt::FillTextField(GraphDialog, kUpdateItem, KindUser, "UpdateWindow", false, "", 1, -1, 1, 1);
}

DialogItem* Item(DialogRecord& dialog, int32_t n) { return ItemOf(dialog, n); }

bool Shown(DialogRecord& dialog, int32_t n) {
  DialogItem* it = Item(dialog, n);
  return it != nullptr && it->visible;
}

// A missing or unbound item reads as false. A bound value is read as a bool, so the item must have
// been bound to one.
bool Flag(DialogRecord& dialog, int32_t n) {
  DialogItem* it = Item(dialog, n);
  return it != nullptr && it->value != nullptr && *static_cast<bool*>(it->value);
}

// The watched dialog is open and shown.
bool WatchedOpen() { return AbortDialogPtr != nullptr && AbortDialogPtr->open && AbortDialogPtr->visible; }

bool ToFront() { return WatchedOpen() && ModDialog::BringToFront(*AbortDialogPtr); }

bool NoBackground() { return false; }

// Hands one event to the watched dialog; unprocessed ones go to its
// procedure for them.
void Handle(uint8_t code, uint8_t character, uint8_t modifiers) {
  DialogRecord& d = *AbortDialogPtr;
  // Codes up to KeyHandled need no further work. The second test of open, after Process, is there
  // because handling the event may have closed the dialog.
  if (code <= KeyHandled || !d.open) return;
  if (!ModDialog::Process(d, code, character, modifiers, &NoBackground) && d.open)
    d.notProcessedFilter(code, character, modifiers);
}

// Takes every waiting event of the watched dialog's terminal.
void ProcessEvents() {
  if (!WatchedOpen() || AbortDialogPtr->terminal == nullptr) return;
  uint8_t code = 0, character = 0, modifiers = 0;
  // At most 1000 events are taken per call, so a steady stream cannot hold up the running test.
  // The dialog is checked again on each turn, since an event may close it.
  for (int32_t guard = 0; guard < 1000 && WatchedOpen() && ANSITerm::Poll(AbortDialogPtr->terminal); ++guard) {
    if (!ANSITerm::NextEvent(AbortDialogPtr->terminal, code, character, modifiers)) break;
    Handle(code, character, modifiers);
  }
}

// Without a display nothing more arrives once the input queue is empty.
bool NothingCanArrive() {
  // Lets WaitForInput end where no operator can answer. It uses the dialog pointer unchecked, so
  // the caller tests WatchedOpen first.
  return MacEnv::Terminated || (ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl &&
                                ToolkitEvents::QueuedInputs() == 0 && !ANSITerm::Poll(AbortDialogPtr->terminal));
}

void ShowSwitch(DialogRecord& d, int32_t n, bool shown, bool value) {
  DialogItem* it = Item(d, n);
  if (it == nullptr) return;
  bool* flag = it->value != nullptr ? static_cast<bool*>(it->value) : nullptr;
  // Compared before the new values go in, so an unchanged switch is not redrawn. Writing through
  // flag also sets the variable the switch is bound to.
  bool changed = it->visible != shown || (flag != nullptr && *flag != value);
  it->visible = shown;
  if (flag != nullptr) *flag = value;
  if (!changed) return;
  if (shown) ModDialog::UpdateItem(d, n);
  else ModDialog::HideItem(d, n);
}

void Label(GraphicsWindow* w, double x, double y, int32_t value, int32_t width) {
  char text[16] = {};
  Decode::Integer(value, text, width);
  Graphics::Text(w, x, y, text);
}

// Brings a phase into the 360 degrees starting at low. With low -180, a phase of 190 becomes -170
// and -200 becomes 160; a value that is not finite becomes low.
double Wrapped(double phase, double low) {
  if (!std::isfinite(phase)) return low;
  double p = std::fmod(phase - low, 360.0);
  if (p < 0) p += 360.0;
  return low + p;
}

// Copy of the last trace drawn by PlotData, for showing it again in yellow below the next one.
std::vector<int16_t> gStoredTrace;

}  // namespace

// ---- run control ----

bool DoAbort() {
  // Waiting events go first, so that a click or key made since the last call is already in the
  // flag. The three functions below work the same way.
  ProcessEvents();
  return TestBase::Aborted;
}

bool DoStop() {
  ProcessEvents();
  return TestBase::Stopped;
}

bool DoContinue() {
  ProcessEvents();
  return TestBase::Continue;
}

bool GeneratorOn() {
  ProcessEvents();
  return TestBase::GeneratorOn;
}

// TRUE when the test is to end. With a watched dialog it either waits for an answer or just takes
// the waiting events; without one it looks at a single console event and does not wait.
bool Abort(bool wait) {
  if (ToFront()) {
    if (wait) {
      Activate(false, false, true, false, TestBase::GeneratorOn);
      WaitForInput();
      // Clears the Repeat, Stop and Continue switches again, so an answer that was given here is
      // used up, and turns the generator switch off. The abort flag is left alone and is what
      // DoAbort then returns.
      Activate(false, false, false, false, false);
    } else {
      int32_t shape = Mouse::GetCursorShape();
      if (shape == Mouse::kWait || shape == Mouse::kWatch) Mouse::SetWaitOrWatchCursor();
      ProcessEvents();
    }
    return DoAbort();
  }
  if (TestBase::Aborted) return true;
  // A stop, continue or repeat answer lasts until the next call, whereas an abort stays set and is
  // returned above.
  TestBase::Stopped = TestBase::Continue = TestBase::Repeat = false;
  uint8_t code = 0, character = 0, modifiers = 0;
  if (EditState::ListConsole == nullptr ||
      !ANSITerm::NextEvent(EditState::ListConsole, code, character, modifiers) || code != KeyCharacter)
    return false;
  // Character code 2 and q abort, s stops, and other characters count as Continue.
  if (character == 2 || character == 'q' || character == 'Q') {
    TestBase::Aborted = true;
    return true;
  }
  if (character == 's' || character == 'S') TestBase::Stopped = true;
  else TestBase::Continue = true;
  return false;
}

void Activate(bool repeat, bool stop, bool cont, bool generator, bool generatorValue) {
  if (!WatchedOpen()) return;
  DialogRecord& d = *AbortDialogPtr;
  // Read before the ShowSwitch calls change it, because the cursor is switched just when Continue
  // appears or disappears.
  bool continueShown = Shown(d, ContinueItem);
  if (cont && !continueShown && Mouse::GetCursorShape() == Mouse::kWait) {
    CursorChanged = true;
    Mouse::SetCursorShape(Mouse::kWatch);
  } else if (!cont && continueShown && CursorChanged) {
    Mouse::SetCursorShape(Mouse::kWait);
    CursorChanged = false;
  }
  // The first three switches are shown or hidden with their flags set to false, so an old answer
  // cannot end the next wait; the generator gets the value passed in.
  ShowSwitch(d, RepeatItem, repeat, false);
  ShowSwitch(d, StopItem, stop, false);
  ShowSwitch(d, ContinueItem, cont, false);
  ShowSwitch(d, GeneratorItem, generator, generatorValue);
}

void WaitForInput() {
  if (!ToFront()) return;
  DialogRecord& d = *AbortDialogPtr;
  // Kept for comparison: toggling a visible generator switch ends the wait as well, so the caller
  // can act on the new setting.
  const bool generator = Flag(d, GeneratorItem);
  const int32_t shape = Mouse::GetCursorShape();
  for (;;) {
    Mouse::SetWaitOrWatchCursor();
    ProcessEvents();
    if (Shown(d, GeneratorItem) && Flag(d, GeneratorItem) != generator) break;
    bool answered = false;
    for (int32_t n : {AbortItem, RepeatItem, StopItem, ContinueItem})
      if (Shown(d, n) && Flag(d, n)) answered = true;
    // WatchedOpen comes before NothingCanArrive, which needs a valid dialog; the answer may have
    // closed it.
    if (answered || !WatchedOpen() || NothingCanArrive()) break;
  }
  // The loop changes the cursor on each turn, so the shape found on entry is put back.
  Mouse::SetCursorShape(shape);
}

void Wait() {
  if (!TestBase::Pausing) return;
  Activate(false, false, true, false, TestBase::GeneratorOn);
  WaitForInput();
  // Removes the Continue switch and its answer but passes the generator flag through, unlike the
  // waiting path of Abort, which turns it off.
  Activate(false, false, false, false, TestBase::GeneratorOn);
}

void EventNotProcessed(uint8_t& code, uint8_t&, uint8_t&) {
  // Codes from 2 to 47 that no dialog item took count as Continue, so the operator need not hit
  // the switch itself.
  if (code < 2 || code > 47) return;
  TestBase::Continue = true;
  if (GraphDialog.open) ModDialog::UpdateItem(GraphDialog, ContinueItem);
}

// ---- the window ----

bool IsOpen() { return GraphDialog.open && GraphDialog.visible; }

void Initialize(bool data, bool top, bool bottom, bool controlIcons) {
  // Done before the test for an empty request, so a call with four false arguments just clears
  // these run flags and leaves the window as it is.
  TestBase::Aborted = TestBase::Stopped = TestBase::Continue = false;
  if (!data && !top && !bottom && !controlIcons) return;
  InitDataWindow = data;
  InitTopWindow = top;
  InitBottomWindow = bottom;
  ControlIcons = controlIcons;
  ComputeGeometry();
  // The dialog is built once. Later calls find it open, also after Hide, and refill its items for
  // the new layout.
  if (!GraphDialog.open) {
    if (!ModDialogUt::InitializeRecord(GraphDialog, GraphItemVector, false, false, "Test Plot", "TestPlot",
                                       static_cast<int16_t>(Graphics::Helvetica), 12, kItems, 16, 336, kWidth,
                                       kHeight, 0))
      return;
    if (!ModDialog::Initialize(GraphDialog, 0, &FillDialog, nullptr, false, true, true, true, false, "TestPlot")) {
      ModDialog::Shutdown(GraphDialog);
      return;
    }
    // Hands the dialog its own procedures back and replaces two: the one for unprocessed events
    // and the one that gets ReturnFALSE.
    ModDialog::SetProcs(GraphDialog, GraphDialog.helpProc, GraphDialog.itemProc, GraphDialog.activateProc,
                        GraphDialog.deactivateProc, GraphDialog.beforeFilter, &EventNotProcessed,
                        GraphDialog.afterFilter, GraphDialog.updateProc, &ModDialogUt::ReturnFALSE,
                        GraphDialog.broadcastProc, GraphDialog.mayExecuteProc);
  } else {
    FillDialog();
  }
  // Needed on both paths above, since it ties the items to the TestBase flags that run control
  // reads.
  BindSwitches();
  for (int32_t n : {AbortItem, kWriteStateItem})
    if (DialogItem* it = Item(GraphDialog, n)) it->visible = controlIcons;
  // These four stay hidden until Activate shows them.
  for (int32_t n : {StopItem, ContinueItem, RepeatItem, GeneratorItem})
    if (DialogItem* it = Item(GraphDialog, n)) it->visible = false;
  // Cleared first, so a pane that is not requested or gets no window stays null and the plot
  // routines skip it.
  DataWindow = TopWindow = BottomWindow = nullptr;
  GraphicsWindow** panes[3] = {&DataWindow, &TopWindow, &BottomWindow};
  const bool requested[3] = {data, top, bottom};
  for (int32_t p = 0; p < 3; ++p) {
    DialogItem* it = Item(GraphDialog, 7 + p);
    if (it == nullptr) continue;
    it->visible = requested[p];
    if (!requested[p]) continue;
    // The computed extent goes into the item before its window is created. With icons and three
    // panes, the top pane runs from 118 to 172.
    it->rect.top = static_cast<int16_t>(gPane[p].top);
    it->rect.bottom = static_cast<int16_t>(gPane[p].top + gPane[p].height);
    ModDialogUt::CreateItemWindow(GraphDialog, 7 + p);
    *panes[p] = it->part.window.graphics;
    if (*panes[p] != nullptr) Graphics::SetFont(*panes[p], 16, 9, 0);
  }
  // Brings run control back to this window in case it was pointed at another dialog.
  AbortDialogPtr = &GraphDialog;
  AbortItem = 1;
  StopItem = 2;
  ContinueItem = 3;
  RepeatItem = 4;
  GeneratorItem = 5;
  ModDialog::Show(GraphDialog);
  (void)ModDialog::BringToFront(GraphDialog);  // only raises a window: it cannot fail
  ModDialog::Update(GraphDialog);
}

void MarkForUpdate() {
  if (!GraphDialog.open) return;
  for (GraphicsWindow* w : {DataWindow, TopWindow, BottomWindow})
    if (w != nullptr) Graphics::ForceUpdate(w);
  ModDialog::ForceUpdate(GraphDialog);
}

void Hide() {
  if (GraphDialog.open) ModDialog::Hide(GraphDialog);
  // The dialog stays open but hidden; with the pointers cleared, PlotData and its relatives do
  // nothing until the next Initialize.
  DataWindow = TopWindow = BottomWindow = nullptr;
  AbortDialogPtr = &GraphDialog;
}

void Shutdown() {
  // Clears the pane pointers before the dialog that holds the panes is closed.
  Hide();
  if (GraphDialog.open) ModDialog::Shutdown(GraphDialog);
}

void InitModule() {
  if (GraphDialog.open) ModDialog::Shutdown(GraphDialog);
  ModDialogUt::ClearRecord(GraphDialog);
  AbortDialogPtr = &GraphDialog;
  AbortItem = 1;
  StopItem = 2;
  ContinueItem = 3;
  RepeatItem = 4;
  GeneratorItem = 5;
  DataWindow = TopWindow = BottomWindow = nullptr;
  DataWindowHeight = TopWindowHeight = BottomWindowHeight = 0;
  DataWindowControl = 7;
  TopWindowControl = 8;
  BottomWindowControl = 9;
  CursorChanged = false;
  gStoredTrace.clear();
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  ModDialog::ModuleInit();
  ModDialogUt::ModuleInit();
  Graphics::ModuleInit();
  Mouse::ModuleInit();
  ChirpReal::ModuleInit();
  TestBase::ModuleInit();
  InitModule();
}

// ---- plots ----

void AxesForGainAndPhase(int32_t n, double interval, double gainTop, double gainBottom, double phaseBottom,
                         GraphicsWindow* top, GraphicsWindow* bottom) {
  if (top == nullptr || bottom == nullptr || n <= 0 || !(interval > 0)) return;
  // The x axis is the logarithm of frequency, from one cycle per record to half the sampling rate,
  // with half a decade added at both ends. For n 1000 and interval 1e-5 that is 100 to 50000, so x
  // runs from 1.5 to about 5.2.
  double x0 = std::log10(1 / (n * interval)) - 0.5;
  double x1 = std::log10(1 / (2 * interval)) + 0.5;
  struct Pane {
    GraphicsWindow* w;
    double y0, y1, step;
  };
  // Gain is drawn in decades with a line at each, phase over one full turn with a line every 90
  // degrees.
  for (const Pane& p : {Pane{top, gainBottom, gainTop, 1}, Pane{bottom, phaseBottom, phaseBottom + 360, 90}}) {
    Graphics::ClearWindow(p.w);
    Graphics::SetScaling(p.w, x0, p.y0, x1, p.y1);
    // The small allowance keeps the top line when the repeated addition ends slightly above y1.
    for (double y = p.y0; y <= p.y1 + 1e-9 && p.step > 0; y += p.step) {
      auto whole = static_cast<int32_t>(std::trunc(y));
      Graphics::SetLineType(p.w, whole == 0 ? 3 : 2);
      Graphics::Line(p.w, x0, y, x1, y);
      Label(p.w, x0, y, whole, 0);
    }
    Graphics::SetLineType(p.w, 2);
    // Starts at the first whole decade inside the axis: from 1.5, the sum 2.499 is cut to 2.
    for (double x = std::trunc(x0 + 0.999); x <= x1; x += 1) {
      Graphics::Line(p.w, x, p.y0, x, p.y1);
      char text[16] = {};
      Decode::Integer(static_cast<int32_t>(x), text, 0);
      double width = Graphics::TextWidth(p.w, text);
      // A label that would run over the right edge is moved left until it ends there.
      double at = x + width > x1 ? x1 - width : x;
      Graphics::Text(p.w, at, p.y0, text);
    }
    Graphics::SetLineType(p.w, 0);
  }
  MarkForUpdate();
}

void PlotGainAndPhase(int32_t n, const float* data, double interval, GraphicsWindow* top, GraphicsWindow* bottom) {
  if (top == nullptr || bottom == nullptr || data == nullptr || n < 4 || !(interval > 0)) return;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The phase axis set by AxesForGainAndPhase decides how phases are wrapped, so the axes have to
  // be drawn first.
  Graphics::GetScaling(bottom, x0, y0, x1, y1);
  const double df = 1 / (n * interval);
  double px = std::log10(df);
  double pg = data[1] > 0 ? std::log10(data[1]) : 0;
  // Gains are read from the start of data and phases from index n on, so the array must hold at
  // least n + n/2 values. With n 8, point 3 uses data[3] and data[11].
  double pp = Wrapped(data[n + 1], y0);
  for (int32_t i = 2; i <= n / 2 - 1; ++i) {
    // A gain that is zero, negative or NaN has no logarithm; the point is left out and the next
    // line starts from the last good one.
    if (!(data[i] > 0)) continue;
    double x = std::log10(i * df), g = std::log10(data[i]), p = Wrapped(data[n + i], y0);
    Graphics::Line(top, px, pg, x, g);
    // A jump of 180 degrees or more is taken as a wrap, not a slope: from 170 to -170 the
    // difference is 340 and no line is drawn.
    if (std::fabs(p - pp) < 180) Graphics::Line(bottom, px, pp, x, p);
    px = x;
    pg = g;
    pp = p;
  }
  MarkForUpdate();
}

void PlotReferenceGainAndPhase(double gain, double fc, double q, GraphicsWindow* top, GraphicsWindow* bottom) {
  if (top == nullptr || bottom == nullptr || !(fc > 0) || q == 0) return;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(bottom, x0, y0, x1, y1);
  // Removes the half decade that the axes add at both ends, so the curve covers the measured
  // frequencies.
  x0 += 0.5;
  x1 -= 0.5;
  auto point = [&](double x, double& g, double& p) {
    double f = std::pow(10.0, x);
    // Response of a second-order low-pass. At f equal to fc the real part vanishes and the
    // magnitude is gain times q, so q 0.707 gives 0.707 of the gain.
    std::complex<double> h = gain * fc * fc / std::complex<double>(fc * fc - f * f, f * fc / q);
    double magnitude = 0, phase = 0;
    ChirpReal::ConvertToPolar(h.real(), h.imag(), magnitude, phase);
    // The value -100 replaces the logarithm of zero and lies far below a normal gain axis.
    g = magnitude > 0 ? std::log10(magnitude) : -100;
    p = Wrapped(phase, y0);
  };
  Graphics::SetRGBForeColor(top, Graphics::Red);
  Graphics::SetRGBForeColor(bottom, Graphics::Red);
  double g = 0, p = 0;
  point(x0, g, p);
  // Ten steps per decade, cut to whole steps: from 2 to 4.699 there are 26, so the curve ends at
  // 4.6.
  auto steps = static_cast<int32_t>(std::trunc(10 * (x1 - x0)));
  for (int32_t s = 1; s <= steps; ++s) {
    double x = x0 + 0.1 * s, g1 = 0, p1 = 0;
    point(x, g1, p1);
    Graphics::Line(top, x - 0.1, g, x, g1);
    Graphics::Line(bottom, x - 0.1, p, x, p1);
    g = g1;
    p = p1;
  }
  // PlotGainAndPhase sets no colour of its own, so red must not stay selected.
  Graphics::SetRGBForeColor(top, Graphics::Black);
  Graphics::SetRGBForeColor(bottom, Graphics::Black);
  MarkForUpdate();
}

void PlotData(double yBottom, double yTop, int32_t n, const int16_t* samples, bool clear) {
  if (DataWindow == nullptr || samples == nullptr || n <= 0) return;
  Graphics::SetScaling(DataWindow, 0, yBottom, 1, yTop);
  Graphics::SetScalingInt(DataWindow, 0, yBottom, 1, yTop);
  if (clear) {
    Graphics::ClearWindow(DataWindow);
    Graphics::SetRGBForeColor(DataWindow, Graphics::Blue);
    Graphics::Line(DataWindow, 0, 0, 1, 0);
    Graphics::Line(DataWindow, 0, 1, 1, 1);
  } else if (!gStoredTrace.empty()) {
    // Without clearing, the previous trace is drawn over in yellow, so the new black one stands
    // out against it.
    Graphics::SetRGBForeColor(DataWindow, Graphics::Yellow);
    GraphPoly::PolylineInt16(DataWindow, kPolyStore + 1, 0, 1, gStoredTrace.data(),
                             static_cast<int32_t>(gStoredTrace.size()), true, false, true);
  }
  Graphics::SetRGBForeColor(DataWindow, Graphics::Black);
  GraphPoly::PolylineInt16(DataWindow, kPolyStore, 0, 1, samples, n, true, false, true);
  // Copied because the caller may reuse its buffer before the next call needs this trace.
  gStoredTrace.assign(samples, samples + n);
  MarkForUpdate();
}

void PlotRealData(double yBottom, double yTop, int32_t n, const float* values) {
  if (DataWindow == nullptr || values == nullptr || n <= 0) return;
  Graphics::SetScaling(DataWindow, 0, yBottom, 1, yTop);
  // This routine clears the pane in all cases and does not touch the stored trace, so a later
  // PlotData without clear still draws the trace of the last PlotData call.
  Graphics::ClearWindow(DataWindow);
  Graphics::SetRGBForeColor(DataWindow, Graphics::Blue);
  Graphics::Line(DataWindow, 0, 0, 1, 0);
  Graphics::Line(DataWindow, 0, 1, 1, 1);
  Graphics::SetRGBForeColor(DataWindow, Graphics::Black);
  GraphPoly::PolylineReal(DataWindow, kPolyStore, 0, 1, values, n, true, false, true);
  MarkForUpdate();
}

void PlotChirpData(double stimulusRange, double responseRange, int32_t offset, int32_t n, const float* data,
                   bool clear) {
  if (DataWindow == nullptr || data == nullptr || n <= 0 || offset < 0) return;
  if (clear) Graphics::ClearWindow(DataWindow);
  Graphics::SetRGBForeColor(DataWindow, Graphics::Yellow);
  // The limits are given in reverse, positive at the bottom, so the stimulus appears upside down
  // compared with the response.
  Graphics::SetScaling(DataWindow, 0, stimulusRange, 1, -stimulusRange);
  // The stimulus begins at twice the offset and has n values, so data must hold 2 * offset + n;
  // with offset 512 it starts at index 1024. The response is taken from the start of the array and
  // drawn last, on top.
  GraphPoly::PolylineReal(DataWindow, kPolyStore + 2, 0, 1, data + 2 * offset, n, true, false, true);
  Graphics::SetRGBForeColor(DataWindow, Graphics::Black);
  Graphics::SetScaling(DataWindow, 0, -responseRange, 1, responseRange);
  GraphPoly::PolylineReal(DataWindow, kPolyStore + 3, 0, 1, data, n, true, false, true);
  MarkForUpdate();
}

}  // namespace Q9TestGraphics
