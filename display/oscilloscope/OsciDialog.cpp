// OsciDialog: see OsciDialog.h.
#include "display/oscilloscope/OsciDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "acquisition/sweeps/TraceBuffer.h"
#include "amplifier/control/Amplifier.h"
#include "base/Decode.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "display/oscilloscope/CursorUt.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciProcs.h"
#include "records/StimBase.h"
#include "acquisition/sweeps/Continuous.h"
#include "hooks/OnlineCalls.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/Graphics.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/TermIO.h"

namespace OsciDialog {

// Builds and runs the oscilloscope window: its items, the values behind them and the scaling they
// edit. Controls are bound to file-level working values; update procedures fill these from
// Setup::Settings, and action procedures write them back, derive the stacked-channel entries and
// have OsciProcs redraw or reload. Initialize lays out the items before the window is open and
// binds them once it is, because binding skips items of a closed window. The drawing area's two
// windows are handed to Display, and must be handed over again whenever they are recreated. Cursor
// modes and freezing interact: showing the cursor buttons also releases a frozen picture.
DialogTypes::DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[ItemCount + 1] = {};
// Counts as trace counts do: 1..32 select data traces, 33..36 the trace buffers. Code that indexes
// the colour and scaling tables with it clamps it to 0..36 first.
int32_t SelectedTrace = 1;

namespace {

using namespace DialogTypes;

// Item numbers are shared by FillDialog, FillProcs and the literal numbers used elsewhere, so
// renumbering one means following it through all of them. ResizeItems also relies on the order:
// items from 12 on move with the right edge, while 1..11 keep their left position.
constexpr int32_t kArea = 6, kUser = 7, kStatistics = 11, kFreeze = 12, kOverlSer = 15, kOverlSwp = 16, kColour = 17,
                  kTraceList = 18, kFilter = 19, kResetY = 20, kYScale = 21, kYCenter = 22, kYOffset = 23,
                  kXmin = 27, kXmax = 28, kPage = 31, kXmaxT = 37, kXminT = 38, kYScaleT = 40, kYOffsetT = 41,
                  kWindowSwitch = 43;
// The largest single-precision value, passed as a drag limit where a field should have practically
// no bound.
constexpr double MaxReal = 3.402823466385288e38;

// Entry n of the trace list is kept at index n - 1. An empty name makes CreateMenuLists fall back
// to a generated one.
char names[MaxEntries][80] = {};
bool freezeOn = false;
// Position in the trace list counted from 0, not a trace count; UpdateSelectedTrace and
// SetSelectedTrace convert between the two.
int32_t traceEntry = 0;
// Working copies the drag fields are bound to. They stay the same variables while the settings
// entry behind them changes with the selected trace and the scaling mode, so they must be
// refreshed after either changes.
double yScaleValue = 1.0, yOffsetValue = 0.0, digFilter = 0.0, xMinValue = 0.0, xMaxValue = 1.0;
// The byte of the configured window-switch choices that this window's list
// keeps.
constexpr int32_t kWindowSwitchByte = 79;
// These three are references into the shared state, so a click on a bound switch changes State
// directly, before the item's procedure runs.
bool& cursorsOn = StimBase::State.DragCursors;
bool& measureOn = StimBase::State.MeasureCursors;
bool& scanOn = StimBase::State.ScanCursors;

Setup::SettingsRecord& S() { return Setup::Settings; }
// Whether the layout made the item (the trace list only exists without
// stacked channels); true already while the window is being built.
bool Made(int32_t item) {
  const DialogItem* it = ItemOf(Dialog, item);
  return it != nullptr && it->kind != KindNotKnown;
}
// Requires an open window, unlike Made. Anything that goes through Redraw or Proc is therefore
// silently skipped while the layout is still being built or after the window has closed.
bool Defined(int32_t item) { return Dialog.open && Made(item); }
void Redraw(int32_t item) {
  if (Defined(item)) ModDialog::UpdateItem(Dialog, item);
}
bool HasTraceList() { return S().MultiChannels <= 1; }

void Fill(int32_t item, uint8_t kind, const char* name, const char* text, int left, int bottom, int width,
          int height, bool centred = false) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), true, Strings::CStr::Z(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
  if (centred) {
    if (DialogItem* it = ItemOf(Dialog, item)) it->alignment = 1;
  }
}

// The items at their design positions in a 400 x 289 window.
void FillDialog() {
  // With GlpMode the area starts 18 lower (38 instead of 20) and is 18 less high (248 instead of
  // 266), which makes room for the user name above it; its lower edge stays at 286 either way.
  const bool glp = StimBase::State.GlpMode;
  const int b = glp ? 38 : 20, a = glp ? 248 : 266;
  // Base lines derived from b: s for the top row of switches, t for the cursor buttons inside the
  // drawing area, e for the right column from the filter down. Without GlpMode s = 17 and t = 38;
  // e is 72 with the trace list and 49 without it, so the column closes up by 23 when channels are
  // stacked.
  const int s = b - 3, t = b + 18, e = HasTraceList() ? b + 52 : b + 29;
  Fill(1, KindButton, "MoveLLeft", "<-", 64, t, 24, 14, true);
  Fill(2, KindButton, "MoveLRight", "->", 92, t, 24, 14, true);
  Fill(3, KindButton, "ToNotebook", "To Notebook", 196, t, 80, 14, true);
  Fill(4, KindButton, "MoveRLeft", "<<-", 130, t, 24, 14, true);
  Fill(5, KindButton, "MoveRRight", "->>", 158, t, 24, 14, true);
  Fill(kArea, KindOffscreen, "OsciWindow", "", 4, a + b, 338, a);
  if (glp) Fill(kUser, KindText, "Username", "", 4, 17, 322, 14);
  Fill(8, KindSwitch, "Measure", "Measure", 154, s, 53, 14);
  Fill(9, KindSwitch, "Scan", "Scan", 210, s, 40, 14);
  Fill(10, KindSwitch, "Cursors", "Cursors", 98, s, 53, 14);
  Fill(kStatistics, KindFramedText, "Statistics", "", 4, s, 91, 14);
  Fill(kFreeze, KindSwitch, "Freeze", "Freeze", 255, s, 44, 14);
  Fill(13, KindButton, "Repaint", "Repaint", 345, s, 53, 14);
  Fill(14, KindButton, "Wipe", "Wipe", 302, s, 40, 14);
  Fill(kOverlSer, KindSwitch, "OverlSer", "Overl.Ser", 345, b + 29, 53, 14);
  Fill(kOverlSwp, KindSwitch, "OverlSwp", "Overl.Swp", 345, b + 13, 53, 14);
  if (HasTraceList()) {
    Fill(kColour, KindText, "DispTraceCol", "", 345, b + 35, 52, 4);
    Fill(kTraceList, KindList, "DispTrace", "", 346, b + 52, 50, 14);
  }
  Fill(kFilter, KindDrag, "DFilter", "", 346, e + 31, 50, 14, true);
  Fill(kResetY, KindButton, "ResetY", "R", 382, e + 46, 16, 12, true);
  Fill(kYScale, KindDrag, "YScale", "", 346, e + 62, 50, 14, true);
  Fill(kYCenter, KindButton, "YCenter", "><", 382, e + 76, 16, 12, true);
  Fill(kYOffset, KindDrag, "YOffset", "", 346, e + 92, 50, 14, true);
  Fill(24, KindButton, "ResetX", "R", 382, e + 171, 16, 12, true);
  Fill(25, KindButton, "AutoSweep", "Auto Swp", 345, e + 109, 53, 14, true);
  Fill(26, KindButton, "AutoYScaleSeries", "Auto Ser", 345, e + 124, 53, 14, true);
  Fill(kXmin, KindDrag, "Xmin", "", 346, e + 156, 50, 14, true);
  Fill(kXmax, KindDrag, "Xmax", "", 346, e + 187, 50, 14, true);
  Fill(29, KindButton, "ResetP", "R", 382, e + 202, 16, 12, true);
  Fill(30, KindButton, "PageLeft", "", 346, e + 218, 10, 14);
  Fill(kPage, KindDrag, "Page", "", 357, e + 218, 28, 14, true);
  Fill(32, KindButton, "PageRight", "", 387, e + 218, 10, 14);
  if (!StimBase::AmplOnly) {
    // The step commands: no text, names to which keys can be bound.
    const int scaleTop = e + 62 - 14, offsetTop = e + 92 - 14;
    Fill(33, KindUser, "YScaleInc", "", 346, scaleTop + 24, 20, 13);
    Fill(34, KindUser, "YScaleDec", "", 346, scaleTop + 12, 20, 13);
    Fill(35, KindUser, "YOffsetInc", "", 346, offsetTop + 24, 20, 13);
    Fill(36, KindUser, "YOffsetDec", "", 346, offsetTop + 12, 20, 13);
  }
  Fill(kXmaxT, KindText, "XmaxT", "X-max", 345, e + 172, 53, 14);
  Fill(kXminT, KindText, "XminT", "X-min", 345, e + 140, 53, 14);
  Fill(39, KindText, "DFilterT", "Dig. Filter", 345, e + 16, 53, 14, true);
  Fill(kYScaleT, KindText, "YScaleT", "Y-scale", 345, e + 47, 53, 14);
  Fill(kYOffsetT, KindText, "YOffsetT", "Y-offs.", 345, e + 77, 53, 14);
  Fill(42, KindText, "PageH", "Page", 345, e + 203, 53, 14);
  Fill(kWindowSwitch, KindList, "WindowSwitch", "", 396, e + 235, 120, 12);
  // With AmplOnly the remaining controls are hidden rather than left out, so their item numbers
  // stay valid. The area takes over their space: its top rises by 17 and its right edge moves from
  // 342 to 397.
  if (StimBase::AmplOnly) {
    for (int32_t item = 7; item <= 42; ++item) {
      if (DialogItem* it = ItemOf(Dialog, item)) it->visible = false;
    }
    if (DialogItem* area = ItemOf(Dialog, kArea)) {
      area->rect.top = static_cast<int16_t>(area->rect.top - 17);
      area->rect.right = static_cast<int16_t>(area->rect.right + 55);
    }
  }
  // Everything above is in design coordinates; this shifts it to the stored window size. It has to
  // run before the window-switch list is hidden, while that item still has its design position.
  ResizeItems(S().OsciWidth > 0 ? S().OsciWidth : 400, S().OsciHeight > 0 ? S().OsciHeight : 289, 400, 289);
  if (DialogItem* ws = ItemOf(Dialog, kWindowSwitch)) DialogUt::MoveHideIcon(*ws, false);
  DialogUt::SetColors(Dialog, nullptr);
}

void CreateMenuLists() {
  WindowTargets::CreateMenuList(Dialog, kWindowSwitch);
  // The lists are built before the window opens.
  if (Made(kTraceList)) {
    ModDialogUt::CreateMenuList(Dialog, kTraceList, "");
    // List order fixes the conversion in SetSelectedTrace: the shown traces, one separator, then
    // four buffers. With 8 shown traces positions 0..7 are traces 1..8, position 8 is the
    // separator and 9..12 are counts 33..36.
    for (int32_t n = 1; n <= S().ShownTraces && n <= 32; ++n) {
      char name[80] = {};
      GetTraceListEntry(n, name);
      if (name[0] == 0) DialogUt::TraceMenuIndex_to_Name(n - 1, "", name);
      ModDialogUt::AddListItem(Dialog, kTraceList, name);
    }
    ModDialogUt::AddListItem(Dialog, kTraceList, "-");
    for (int32_t k = 1; k <= 4; ++k) {
      char name[16] = "Buffer ";
      // The digit replaces the terminator after the seven characters of "Buffer "; the rest of the
      // array is zero, so the text stays terminated.
      name[7] = static_cast<char>('0' + k);
      ModDialogUt::AddListItem(Dialog, kTraceList, name);
    }
  }
}

void Proc(int32_t item, void* value, NoArgProc execute, NoArgProc update) {
  if (Defined(item)) ModDialogUt::FillProcField(Dialog, item, value, execute, update);
}

bool AnyMode() { return cursorsOn || measureOn || scanOn; }

void SetItemText(int32_t item, const char* text) {
  if (DialogItem* it = ItemOf(Dialog, item)) Strings::Assign(it->text, Strings::CStr::Z(text));
}
void SetVisible(int32_t item, bool visible) {
  if (DialogItem* it = ItemOf(Dialog, item)) it->visible = visible;
}

// The cursor buttons for the mode that is on.
void ShowCursorItems() {
  // A frozen picture is released first, since Display gives out no drawing surface while frozen
  // and cursors could not be drawn. The side effect is that each caller of this function also
  // unfreezes.
  Unfreeze(true);
  // The modes work on the active analysis function, so without one all three flags are dropped and
  // the code below then hides the buttons.
  if (OnlineCalls::ActiveFunction() == nullptr && AnyMode()) {
    TermIO::WriteAlertLine("An analysis function must be selected beforehand!");
    cursorsOn = measureOn = scanOn = false;
  }
  // In Cursors mode the move buttons disappear when the bounds are fixed; Measure and Scan show
  // them regardless of that flag.
  const bool buttons = AnyMode() && !(cursorsOn && CursorUt::CursorBoundsFixed);
  const char* texts[4] = {"<-", "->", "<-", "->"};
  if (measureOn) {
    texts[2] = "v";
    texts[3] = "^";
  } else if (scanOn) {
    texts[2] = "<<-";
    texts[3] = "->>";
  }
  // Item 3 is missing here on purpose of numbering: it is the To Notebook button, which keeps its
  // text and is shown only for Measure and Scan.
  const int32_t items[4] = {1, 2, 4, 5};
  for (int32_t k = 0; k < 4; ++k) {
    SetItemText(items[k], texts[k]);
    SetVisible(items[k], buttons);
  }
  SetVisible(3, measureOn || scanOn);
  // The Cursors switch shows only in Cursors mode (switched on from the
  // Analysis window).
  SetVisible(10, cursorsOn);
  if (Dialog.open) ModDialog::Update(Dialog);
}

void SetCursorsOffAll() {
  CursorUt::ResetCursorPropertiesProc();
  OnlineCalls::CopyCursors();
  // The flags must be cleared before ShowCursorItems, which derives the visibility of the buttons
  // from them and would raise its alert if a mode were still on without an analysis function.
  cursorsOn = measureOn = scanOn = false;
  CursorUt::CursorBoundsFixed = false;
  ShowCursorItems();
  UpdateWindow();
}

// A mode switch: the other mode goes off; the new one shows its cursors.
void DoCursors(int32_t item, bool fromOnline) {
  // The flag of the pressed switch has already changed when this runs; only a different mode that
  // is still on is cleared, which keeps the three exclusive.
  if (item != 10 && cursorsOn) {
    cursorsOn = false;
    Redraw(10);
  } else if (item != 8 && measureOn) {
    measureOn = false;
    Redraw(8);
  } else if (item != 9 && scanOn) {
    scanOn = false;
    Redraw(9);
  }
  // Reached both when a switch goes on and when it goes off. Going off, or finding no trace to put
  // cursors on, ends every mode.
  const bool on = item == 10 ? cursorsOn : (item == 8 ? measureOn : scanOn);
  if (!on || !CursorUt::GetTrace()) {
    SetCursorsOffAll();
    return;
  }
  if (Continuous::Running() && (item == 10 || item == 9)) {
    TermIO::WriteAlertLine(Strings::CStr::Z(item == 10 ? "Cannot drag cursors during continuous acquisition!"
                                                       : "Cannot scan during continuous acquisition!"));
    return;
  }
  CursorUt::ResetMeasure();
  ShowCursorItems();
  UpdateWindow();
  CursorUt::ShowCursors(fromOnline);
}

void SetMeasure() {
  CursorUt::CursorBoundsFixed = false;
  DoCursors(8, false);
}
void SetScan() {
  if (Continuous::Running()) {
    TermIO::WriteAlertLine("Cannot scan during continuous acquisition!");
    return;
  }
  CursorUt::CursorBoundsFixed = false;
  DoCursors(9, false);
}
void OsciCursors() { DoCursors(10, false); }
void UpdateCursorModes() {
  // Runs as the update procedure of the three switches, so they fall back to off once the analysis
  // function they depend on is gone.
  if (OnlineCalls::ActiveFunction() == nullptr) cursorsOn = measureOn = scanOn = false;
}
void UpdateYScale();
void UpdateYOffset();
void UpdateTraceColour() {
  if (DialogItem* it = ItemOf(Dialog, kColour)) {
    const int32_t c = std::clamp(SelectedTrace, 0, 36);
    // Text and background get the same colour, so the item appears as a plain strip in the colour
    // of the selected trace.
    HighColor(*it) = RGBColor{S().TraceRGB[c].red, S().TraceRGB[c].green, S().TraceRGB[c].blue};
    it->backColor = HighColor(*it);
  }
}
void UpdateSelectedTrace() {
  // The inverse of the conversion in SetSelectedTrace. With 8 shown traces, trace 3 gives position
  // 2 and buffer count 33 gives 8 + 1 = 9, one past the separator.
  traceEntry = SelectedTrace <= 32 ? SelectedTrace - 1 : S().ShownTraces + (SelectedTrace - 32);
}
void DoUpdateWindow() {
  UpdateWindow();
  if (AnyMode()) CursorUt::UpdateCursors();
}

void FillProcs() {
  Proc(kUser, S().Username, nullptr, nullptr);
  if (Defined(kUser)) ItemOf(Dialog, kUser)->length = 79;
  Proc(kArea, nullptr, &CursorUt::HandleMouseClick, nullptr);
  // The drawing area is not a button, so it has to be marked executable for mouse clicks to be
  // handled by its procedure.
  if (DialogItem* area = ItemOf(Dialog, kArea)) area->executable = true;
  Proc(1, nullptr, &CursorUt::MoveLeftBoundLeft, nullptr);
  Proc(2, nullptr, &CursorUt::MoveLeftBoundRight, nullptr);
  Proc(3, nullptr, &CursorUt::ToNotebook, nullptr);
  Proc(4, nullptr, &CursorUt::MoveRightBoundLeft, nullptr);
  Proc(5, nullptr, &CursorUt::MoveRightBoundRight, nullptr);
  Proc(8, &measureOn, &SetMeasure, &UpdateCursorModes);
  Proc(9, &scanOn, &SetScan, &UpdateCursorModes);
  Proc(10, &cursorsOn, &OsciCursors, &UpdateCursorModes);
  Proc(kFreeze, &freezeOn, &ToggleFreeze, nullptr);
  Proc(13, nullptr, &OsciProcs::Repaint, nullptr);
  Proc(14, nullptr, &HandleWipe, nullptr);
  Proc(kOverlSer, &S().OverlayAll, &UpdateOverlays, nullptr);
  Proc(kOverlSwp, &S().OverlaySweeps, &SetOverlaySweeps, nullptr);
  Proc(kColour, nullptr, nullptr, &UpdateTraceColour);
  Proc(kTraceList, &traceEntry, &SetSelectedTrace, &UpdateSelectedTrace);
  Proc(kFilter, &digFilter, &SetDigFilter, &UpdateDigFilter);
  if (Defined(kFilter)) {
    ModDialogUt::FillDragField(Dialog, kFilter, " Hz", 3, ValueReal, 6, 6, 1, 0, 200000, 1, true, 1);
  }
  Proc(kResetY, nullptr, &OsciProcs::ResetY, nullptr);
  Proc(kYScale, &yScaleValue, &DoYScale, &UpdateYScale);
  Proc(kYCenter, nullptr, &OsciProcs::AutoCenter, nullptr);
  Proc(kYOffset, &yOffsetValue, &DoYOffset, &UpdateYOffset);
  Proc(24, nullptr, &OsciProcs::ResetX, nullptr);
  Proc(25, nullptr, &OsciProcs::AutoYScaleSweep, nullptr);
  Proc(26, nullptr, &OsciProcs::AutoYScaleSeries, nullptr);
  Proc(kXmin, &xMinValue, &SetStartEndTime, &GetStartEndTime);
  Proc(kXmax, &xMaxValue, &SetStartEndTime, &GetStartEndTime);
  Proc(29, nullptr, &ResetPage, nullptr);
  Proc(30, nullptr, &OsciProcs::MoveLeft, nullptr);
  Proc(kPage, &StimBase::State.PageNumber, &OsciProcs::SetPage, nullptr);
  // The page field moves in steps of 0.1 between 1 and 10000, so pages may be fractional but do
  // not start before the first.
  if (Defined(kPage)) ModDialogUt::FillDragField(Dialog, kPage, "", 1, ValueReal, 7, 1, 0.1, 1, 10000, 1, false, 0);
  Proc(32, nullptr, &OsciProcs::MoveRight, nullptr);
  // The page arrows draw as arrows and act as soon as they are pressed: the
  // move itself repeats while the button stays down.
  if (DialogItem* left = ItemOf(Dialog, 30)) {
    left->drawProc = &DialogUt::LeftArrow;
    left->actOnPress = true;
  }
  if (DialogItem* right = ItemOf(Dialog, 32)) {
    right->drawProc = &DialogUt::RightArrow;
    right->actOnPress = true;
  }
  Proc(33, nullptr, &YScaleInc, nullptr);
  Proc(34, nullptr, &YScaleDec, nullptr);
  Proc(35, nullptr, &YOffsetInc, nullptr);
  Proc(36, nullptr, &YOffsetDec, nullptr);
  Proc(kWindowSwitch, &S().WindowSwitch[kWindowSwitchByte], &OsciProcs::SwitchToWindow, nullptr);
  // The bound values are passed as untyped pointers. The value kind must match the variable's real
  // type (a byte, an int32_t, a bool), or the dialog would read and write the wrong number of
  // bytes.
  if (DialogItem* ws = ItemOf(Dialog, kWindowSwitch)) ws->valueKind = ValueByte;
  if (DialogItem* tl = ItemOf(Dialog, kTraceList)) tl->valueKind = ValueInt32;
  for (int32_t item : {8, 9, 10, kFreeze, kOverlSer, kOverlSwp}) {
    if (DialogItem* it = ItemOf(Dialog, item)) it->valueKind = ValueBool;
  }
  ShowCursorItems();
  // Comes after the bindings because it fills in the drag formats and labels for the current
  // scaling mode, which differ from the design texts.
  DoConfigureTrace();
  DoConfigureXWidth();
}

// The drawing area's windows go to the display.
void AttachDrawingArea() {
  // Passing nil for a closed window keeps Display from drawing into windows that no longer exist.
  // Both windows get the same background, so a copied offscreen picture matches an area cleared on
  // the screen.
  DialogItem* area = ItemOf(Dialog, kArea);
  if (!Dialog.open || area == nullptr) {
    Display::SetDrawingArea(nullptr, nullptr);
    return;
  }
  Graphics::GraphicsWindow* on = area->part.window.graphics;
  Graphics::GraphicsWindow* off = area->part.window.offscreen;
  const Setup::RGB back = S().OsciBackRGB;
  for (Graphics::GraphicsWindow* w : {on, off}) {
    if (w != nullptr) Graphics::SetRGBBackColor(w, RGBColor{back.red, back.green, back.blue});
  }
  Display::SetDrawingArea(on, off);
}

// Help on an item: the cursor buttons, the drawing area and the mode
// switches keep the cursors; any other item switches a cursor mode off, and
// the trace list first shows the selected trace's colour.
bool HelpProc(int32_t item) {
  // Items 1..6 and 8..10 are the ones that work with cursors; using them must not end the mode
  // they serve.
  if ((item >= 1 && item <= kArea) || (item >= 8 && item <= 10)) return false;
  if (item == kTraceList) PaintTraceColor();
  if (AnyMode()) CursorsOff();
  return false;
}

bool HideDialog(int32_t) {
  ModDialog::Hide(Dialog);
  return true;
}

// Redraws, colours and fonts; item configuration shows the window-switch
// list so that it can be placed, and hides it again.
bool Broadcast(int32_t message) { return DialogUt::AnswerBroadcast(Dialog, message, kWindowSwitch, nullptr); }

// A new window size: the items follow, the drawing area is made again.
void BeforeFilter(uint8_t& code, uint8_t&, uint8_t&) {
  if (code == KeyResized) ResizeProc(false);
}

void Activate() {
  OsciProcs::SetCopyToClipboard();
  if (OnlineCalls::ActiveFunction() == nullptr) cursorsOn = measureOn = scanOn = false;
}
void Deactivate() { CursorsOff(); }

// The scaling table entries the Y items show.
double* YScaleTarget() {
  // Returns the entry itself, not a copy, chosen by fixed limits first, then automatic scaling,
  // then the display gain. The pointer is right only for the present mode and selection, so
  // callers fetch it anew for each access.
  const int32_t i = SelectedIndex();
  if (S().FixedYScale) return &S().FixedYmax[i];
  return S().AutoYScaling ? &S().AutoGain[i] : &S().DispGain[i];
}
double* YOffsetTarget() {
  const int32_t i = SelectedIndex();
  if (S().FixedYScale) return &S().FixedYmin[i];
  return S().AutoYScaling ? &S().AutoOffset[i] : &S().DispOffset[i];
}
void UpdateYScale() { yScaleValue = *YScaleTarget(); }
void UpdateYOffset() { yOffsetValue = *YOffsetTarget(); }

bool YItemsEnabled() {
  // The Y fields are inactive for a trace buffer whose TBufScale entry is not 0. Counts 33..36 map
  // to entries 0..3.
  return !(SelectedTrace > 32 && SelectedTrace <= 36 && S().TBufScale[SelectedTrace - 33] != 0);
}

void SetLabel(int32_t item, const char* text) {
  if (DialogItem* it = ItemOf(Dialog, item)) Strings::Assign(it->text, Strings::CStr::Z(text));
}

// A step command's end: both values written, items redrawn, last sweep
// redrawn.
void FinishStep(int32_t current, double scale, double offset) {
  *YScaleTarget() = scale;
  *YOffsetTarget() = offset;
  // Reading back through the targets brings the bound values in line with what was stored.
  // HandleMultiChannels has to follow the store and precede the redraw, so that stacked traces are
  // drawn with entries derived from the new values.
  UpdateYScale();
  UpdateYOffset();
  HandleMultiChannels();
  Dialog.editItem = static_cast<int16_t>(current);
  Redraw(kYScale);
  Redraw(kYOffset);
  OsciProcs::DrawLast();
}

// A gain of 0 counts as 1, which also keeps the divisions by a gain elsewhere defined.
double Gain(double g) { return g == 0.0 ? 1.0 : g; }

}  // namespace

void GetTraceListEntry(int32_t n, Strings::Str name) {
  if (n >= 1 && n <= MaxEntries) {
    Strings::Assign(name, names[n - 1]);
  } else {
    Strings::Clear(name);
  }
}

void SetTraceListEntry(int32_t n, Strings::CStr name) {
  if (n >= 1 && n <= MaxEntries) Strings::Assign(names[n - 1], name);
}

void ClearTraceList() {
  for (auto& n : names) n[0] = 0;
}

bool Initialize() {
  // Calling this again with an open window is harmless and reports success.
  if (Dialog.open) return true;
  const Setup::SettingsRecord& s = S();
  const int16_t width = s.OsciWidth > 0 ? s.OsciWidth : 400;
  const int16_t height = s.OsciHeight > 0 ? s.OsciHeight : 289;
  const int16_t size = s.DialogFontSize > 0 ? s.DialogFontSize : 12;
  // The vertical position passed is OsciTop plus the height, the window's lower edge, not its top.
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, false, "Oscilloscope", "Oscilloscope", s.DialogFont,
                                     size, ItemCount, s.OsciLeft, static_cast<int16_t>(s.OsciTop + height), width,
                                     height, 900)) {
    Alert::OK("Cannot setup OsciDialog");
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 0, &FillDialog, &CreateMenuLists, false, true, true, true, false,
                             "Oscilloscope")) {
    Alert::OK("Cannot initialize OsciDialog");
    return false;
  }
  // The procedures this window does not replace are passed back as they stand in the record.
  ModDialog::SetProcs(Dialog, &HelpProc, Dialog.itemProc, &Activate, &Deactivate,
                      &BeforeFilter, Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc,
                      &HideDialog, &Broadcast, Dialog.mayExecuteProc);
  // Has to follow the successful Initialize: Proc ignores items while Dialog.open is false.
  FillProcs();
  AttachDrawingArea();
  // FillProcs registers the area without an update procedure; from here on its repaint goes
  // through DoUpdateWindow, which also brings the cursors up to date.
  if (DialogItem* area = ItemOf(Dialog, kArea)) area->updateProc = &DoUpdateWindow;
  ModDialog::Update(Dialog);
  Display::Erase(true, true);
  // The size the window came up with is the one later resizes start from.
  const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(Dialog.macWindow);
  // An empty content rectangle leaves the stored size alone, as a size of 0 would make the next
  // resize compute wrong differences.
  if (content.right > content.left && content.bottom > content.top) {
    S().OsciWidth = static_cast<int16_t>(content.right - content.left);
    S().OsciHeight = static_cast<int16_t>(content.bottom - content.top);
  }
  ModDialog::StoreAndAlert(Dialog, "Oscilloscope");
  return true;
}

void ResizeItems(int32_t newWidth, int32_t newHeight, int32_t oldWidth, int32_t oldHeight) {
  // Works by differences, so the old size must be the one the items are currently laid out for.
  // Going from 400 to 500 wide moves the area's right edge from 342 to 442 and the left edge of
  // Freeze from 255 to 355; a change in height affects only the area.
  const int32_t dw = newWidth - oldWidth, dh = newHeight - oldHeight;
  if (DialogItem* area = ItemOf(Dialog, kArea)) {
    area->rect.right = static_cast<int16_t>(area->rect.right + dw);
    area->rect.bottom = static_cast<int16_t>(area->rect.bottom + dh);
  }
  DialogItem* ws = ItemOf(Dialog, kWindowSwitch);
  // A negative left edge marks the list as hidden. It is brought back before the shift and hidden
  // again afterwards, so that the shift applies to its real position instead of the hidden one.
  const bool hidden = ws != nullptr && ws->rect.left < 0;
  if (hidden) DialogUt::MoveHideIcon(*ws, true);
  for (int32_t item = 12; item <= ItemCount; ++item) {
    DialogItem* it = ItemOf(Dialog, item);
    if (it == nullptr || it->kind == KindNotKnown) continue;
    it->rect.left = static_cast<int16_t>(it->rect.left + dw);
    it->rect.right = static_cast<int16_t>(it->rect.right + dw);
  }
  if (hidden) DialogUt::MoveHideIcon(*ws, false);
}

void ResizeProc(bool flag) {
  if (flag || !Dialog.open) return;
  const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(Dialog.macWindow);
  const int32_t width = content.right - content.left, height = content.bottom - content.top;
  // The settings still hold the size before this change and serve as the old size here; they may
  // be overwritten only after this call.
  ResizeItems(width, height, S().OsciWidth > 0 ? S().OsciWidth : 400, S().OsciHeight > 0 ? S().OsciHeight : 289);
  // The area's windows are made anew for the changed rectangle, so the pointers Display holds must
  // be replaced at once, before Erase uses them.
  ModDialogUt::CreateItemWindow(Dialog, kArea);
  AttachDrawingArea();
  Display::Erase(true, true);
  S().OsciWidth = static_cast<int16_t>(width);
  S().OsciHeight = static_cast<int16_t>(height);
  ModDialog::Update(Dialog);
  // The new drawing area starts empty: the last sweep is drawn into it.
  OsciProcs::DrawLast();
}

void Shutdown() {
  // Display must let go of the area's windows before the dialog that owns them is shut down.
  Display::SetDrawingArea(nullptr, nullptr);
  ModDialog::Shutdown(Dialog);
  freezeOn = false;
}

void InitModule() {
  SelectedTrace = 1;
  freezeOn = false;
  CursorUt::InitModule();
}

// A closed window never counts as frozen, whatever the flag says.
bool Frozen() { return Dialog.open && freezeOn; }

void Freeze() {
  freezeOn = true;
  Redraw(kFreeze);
}

void Unfreeze(bool redraw) {
  if (!freezeOn) return;
  // Cleared before erasing and drawing, because Display returns no surface as long as the display
  // is frozen. Callers that wipe the picture anyway pass false to avoid a useless redraw.
  freezeOn = false;
  Redraw(kFreeze);
  Display::Erase(true, true);
  if (redraw) OsciProcs::DrawLast();
}

void ToggleFreeze() {
  if (!Dialog.open) return;
  // The switch is bound to freezeOn, so the flag already holds the new state. Freezing leaves the
  // picture as it is; only the release needs a fresh one.
  if (freezeOn) {
    Redraw(kFreeze);
    return;
  }
  // The switch is off now: erase everything and draw the last sweep again.
  Redraw(kFreeze);
  Display::Erase(true, true);
  OsciProcs::DrawLast();
}

void HandleWipe() {
  // With Shift the wipe also returns to page 1. The small margin above 1 keeps a page number that
  // differs from 1 only by rounding from triggering this.
  if (OsciProcs::ShiftKey() && StimBase::State.PageNumber > 1.0000001) {
    Display::AbsolutePageNumber();
    StimBase::State.PageNumber = 1.0;
    Display::UpdatePageNumber();
  }
  // The freeze has to end before the wipe, which otherwise would get no surface to clear.
  Unfreeze(false);
  Display::Wipe();
}

void ResetPage() {
  // The X window is moved back to start at 0 with its width kept, then the page is set to 1. The
  // last data is reloaded because a display buffer may hold just the window of the former page.
  Display::AbsolutePageNumber();
  StimBase::State.PageNumber = 1.0;
  Display::UpdatePageNumber();
  OsciProcs::ReloadLast();
}

void SetOverlaySweeps() {
  // Overlaying series includes overlaying sweeps, so switching the latter off takes the former
  // with it.
  if (!S().OverlaySweeps) S().OverlayAll = false;
  UpdateOverlays();
}

void UpdateOverlays() { OsciProcs::UpdateOverlays(); }

void UpdateStatistics(const GroupRecord* group, const SeriesRecord* series, const SweepRecord* sweep,
                      const TraceRecord* trace, int32_t sweepCount) {
  DialogItem* it = ItemOf(Dialog, kStatistics);
  if (!Dialog.open || it == nullptr) return;
  char text[80] = {};
  // The identifier comes first; for trace count 2 and 10 sweeps the line continues with " (2) of
  // 10". Without a sweep, or with a sweep count of 0, the identifier stands alone.
  DialogUt::AppendTargetID(text, group, series, sweep, nullptr);
  if (sweep != nullptr && sweepCount > 0) {
    char number[16] = {};
    if (trace != nullptr) {
      Strings::Concat(text, " (");
      Decode::Integer(trace->TraceCount, number, 0);
      Strings::Concat(text, number);
      Strings::Concat(text, ")");
    }
    Strings::Concat(text, " of ");
    number[0] = 0;  // the codecs append
    Decode::Integer(sweepCount, number, 0);
    Strings::Concat(text, number);
  }
  Strings::Assign(it->text, text);
  Redraw(kStatistics);
}

void ConcatTime(Strings::Str text, double time) {
  char clock[40] = {};
  RealTime::ToTime(time, clock, true);
  Strings::Concat(text, Strings::CStr::Z(clock));
}

void ClearStatistics() {
  DialogItem* it = ItemOf(Dialog, kStatistics);
  // An already empty line returns early, which saves a redraw.
  if (!Dialog.open || it == nullptr || it->text[0] == 0) return;
  it->text[0] = 0;
  Redraw(kStatistics);
}

void SetTitle(const SeriesRecord* series, bool withAmplifier) {
  if (StimBase::AmplOnly || !Dialog.open) return;
  char title[128] = {};
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  const char* file = h.DataFileName;
  if (h.DataFileRec.isOpen && file[0] != 0) {
    // the experiment's name: the file's name without its folder and extension
    const char* slash = std::strrchr(file, '/');
    std::string name = slash != nullptr ? slash + 1 : file;
    const size_t dot = name.find_last_of('.');
    // Only the last extension is cut: "/data/cell.1.dat" gives "cell.1". A dot at the very start
    // is kept, so a name such as ".dat" does not become empty.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    Strings::AssignStd(title, name);
  } else {
    Strings::Assign(title, "no file");
  }
  // A series takes precedence: its label is appended after " / ", and the amplifier's text is
  // added only when there is none.
  if (series != nullptr) {
    char label[32] = {};
    Strings::Assign(label, series->Label);
    Strings::Concat(title, " / ");
    Strings::Concat(title, label);
  } else if (withAmplifier) {
    Amplifier::AddToOsciTitle(title);
  }
  ModDialog::SetTitle(Dialog, title);
  if (DialogItem* window = ItemOf(Dialog, 0)) Strings::Assign(window->text, title);
}

void UpdateUser() { Redraw(kUser); }

void PaintTraceColor() {
  DialogItem* area = ItemOf(Dialog, kArea);
  if (!Dialog.open || area == nullptr) return;
  Graphics::GraphicsWindow* w = area->part.window.graphics;
  if (w == nullptr) return;
  const int32_t c = std::clamp(SelectedTrace, 0, 36);
  const Setup::RGB colour = S().TraceRGB[c];
  double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  // The square is placed in the window's own coordinates, from 90 % to 95 % of both spans. On an X
  // axis from 0 to 10 it reaches from 9.0 to 9.5, whatever scaling the last trace left. It goes to
  // the on-screen window only, so the next copy of the offscreen picture removes it.
  Graphics::GetScaling(w, x0, y0, x1, y1);
  const double dx = x1 - x0, dy = y1 - y0;
  Graphics::SetRGBForeColor(w, RGBColor{colour.red, colour.green, colour.blue});
  Graphics::FilledRectangle(w, x1 - 0.10 * dx, y1 - 0.10 * dy, x1 - 0.05 * dx, y1 - 0.05 * dy);
}

void UpdateWindow() {
  DialogItem* area = ItemOf(Dialog, kArea);
  if (!Dialog.open || area == nullptr) return;
  Graphics::GraphicsWindow* off = area->part.window.offscreen;
  // When the output device is not the screen, the update becomes a drawing request for that device
  // and the screen is left alone.
  if (Graphics::GetOutputDevice(area->part.window.graphics) != Graphics::DeviceScreen) {
    OsciProcs::DrawToClipboard();
    return;
  }
  // The off-screen picture is shown when it holds something: a drawn sweep,
  // or the amplifier's test dovur, which draws there without a sweep.
  const bool shown = Display::Last.Valid || StimBase::State.TestViverOrawn;
  if (!shown || off == nullptr) {
    Graphics::ClearWindow(area->part.window.graphics);
  } else {
    FastGraph::Update(off);
  }
  // The cursor buttons lie inside the drawing area (from 24 to 38 in an area that begins at 20),
  // so showing the picture paints over them and they must be drawn again.
  if (ModDialog::IsVisible(Dialog, 1)) {
    for (int32_t item = 1; item <= 5; ++item) Redraw(item);
  }
}

void MarkDrawingAreaForUpdate() {
  if (!Dialog.open || !ModDialog::IsVisible(Dialog, kArea)) return;
  Dialog.updatePending = true;
  UpdateWindow();
}

void UpdatePageItems() {
  Redraw(kPage);
  // Refreshes the bound X values before they are redrawn, except while one of the two fields is
  // being edited.
  GetStartEndTime();
  Redraw(kXmin);
  Redraw(kXmax);
}

void SetSelectedTrace() {
  const int32_t entry = traceEntry;
  const int32_t shown = S().ShownTraces;
  // With 8 shown traces, position 2 is trace 3 and position 9 is count 33. Position 8 is the
  // separator and leaves the selection unchanged.
  SelectedTrace = entry < shown ? entry + 1 : (entry > shown ? 32 + (entry - shown) : SelectedTrace);
  if (ModDialog::GetSelectionMode() == 1) {
    PaintTraceColor();
    return;
  }
  ConfigureTrace();
  UpdateTraceColour();
  Redraw(kArea);
  Redraw(kColour);
}

void CursorsOff() {
  // The early return matters: SetCursorsOffAll goes through ShowCursorItems, which unfreezes, so
  // without it merely deactivating the window would release a frozen display.
  if (!AnyMode()) return;
  SetCursorsOffAll();
  Redraw(8);
  Redraw(9);
  Redraw(10);
}

bool CursorModeOn() { return AnyMode(); }

void SetCursors() {
  // No switch was pressed on this route, so the flag is set here before DoCursors checks it.
  cursorsOn = true;
  DoCursors(10, true);
}

// Stacked channels are all edited through entry 0; HandleMultiChannels derives the others from it.
// Otherwise each trace has its own entry.
int32_t SelectedIndex() { return S().MultiChannels < 2 ? std::clamp(SelectedTrace, 0, 36) : 0; }

void HandleMultiChannels() {
  Setup::SettingsRecord& s = S();
  const int32_t n = s.MultiChannels;
  if (n < 2) return;
  // Entry 0 is the master and is never written here, so repeated calls give the same result. Call
  // this after each change to a master value, or the stacked traces keep their old scaling.
  const double r = s.FixedYmax[0] - s.FixedYmin[0];
  for (int32_t i = 1; i <= n && i < StimBase::TraceDisplaySlots; ++i) {
    // Centre of band i relative to the middle of the window, as a fraction of its height. For n =
    // 2 it is 0.25 for trace 1 (upper half) and -0.25 for trace 2.
    const double d = (2.0 * (n - i) + 1.0) / (2.0 * n) - 0.5;
    s.DispGain[i] = Gain(s.DispGain[0]) / n;
    // Without a frozen zero line the offset is multiplied by the gain, so the band shift is
    // divided by it first: with a master gain of 1 and n = 2 the gain is 0.5 and the shift of 0.25
    // is stored as 0.5.
    s.DispOffset[i] = s.FreezeZeroLine ? s.DispOffset[0] + d : s.DispOffset[0] + d / s.DispGain[i];
    s.AutoGain[i] = Gain(s.AutoGain[0]) / n;
    s.AutoOffset[i] = s.AutoOffset[0] + d;
    // The limits are widened to n times the master span so that the master range fills just band
    // i. With -1..1 and n = 2, trace 1 gets -3..1 and trace 2 gets -1..3.
    s.FixedYmin[i] = s.FixedYmin[0] - r * (n - i);
    s.FixedYmax[i] = s.FixedYmin[i] + r * n;
    s.DigBandwidth[i] = s.DigBandwidth[0];
  }
}

void ConfigureTrace() {
  DoConfigureTrace();
  if (Dialog.open) ModDialog::Update(Dialog);
}

namespace {
// The fixed Y range's fields drag the other way: moving up lowers the limit.
void ReverseDrag(int32_t item) {
  if (DialogItem* it = ItemOf(Dialog, item); it != nullptr && it->kind == KindDrag) it->part.drag.reverse = true;
}
}  // namespace

void DoConfigureTrace() {
  const bool enabled = YItemsEnabled();
  // The values are fetched first, as SetYOffsetDrag below computes its step from yScaleValue.
  UpdateYScale();
  UpdateYOffset();
  if (Defined(kYScale)) {
    if (S().FixedYScale) {
      ModDialogUt::FillDragField(Dialog, kYScale, "", 3, ValueReal, 7, 6, 0, -MaxReal, MaxReal, 1, true, 0);
      ReverseDrag(kYScale);
      SetLabel(kYScaleT, "Y-max");
      SetLabel(kYOffsetT, "Y-min");
    } else {
      // The lower limit of 1e-32 keeps a gain entered here above 0.
      ModDialogUt::FillDragField(Dialog, kYScale, "", 3, ValueReal, 7, 6, 0.01, 1e-32, MaxReal, 1, false, 0);
      SetLabel(kYScaleT, "Y-scale");
      SetLabel(kYOffsetT, "Y-offs.");
    }
  }
  SetYOffsetDrag();
  for (int32_t item : {kYScale, kYOffset, kResetY, kYCenter}) {
    if (DialogItem* it = ItemOf(Dialog, item)) it->enabled = enabled;
  }
}

void SetYOffsetDrag() {
  if (!Defined(kYOffset)) return;
  if (S().FixedYScale) {
    ModDialogUt::FillDragField(Dialog, kYOffset, "", 3, ValueReal, 7, 6, 0, -MaxReal, MaxReal, 1, true, 0);
    ReverseDrag(kYOffset);
  } else {
    // Where the offset is multiplied by the gain, the step is divided by it, so that a drag moves
    // the trace equally far at each gain: at gain 10 the step is 0.001, which again shows as 0.01.
    const double step = S().FreezeZeroLine || S().AutoYScaling ? 0.01 : 0.01 / Gain(yScaleValue);
    ModDialogUt::FillDragField(Dialog, kYOffset, "", 3, ValueReal, 7, 6, step, -MaxReal, MaxReal, 2, false, 0);
  }
}

void ConfigureXWidth() {
  DoConfigureXWidth();
  Redraw(kXmaxT);
  Redraw(kXminT);
  Redraw(24);
  Display::UpdatePageNumber();
}

void DoConfigureXWidth() {
  GetStartEndTime();
  for (int32_t item : {kXmin, kXmax}) {
    if (!Defined(item)) continue;
    if (S().FixedXWidth) {
      ModDialogUt::FillDragField(Dialog, item, "", 3, ValueReal, 7, 6, 1e-6, -MaxReal, MaxReal, 1, true, 0);
    } else {
      // The window is stored as fractions of the page and shown in percent, hence the factor 100;
      // 0.25 reads as 25 %. Fixed limits are shown as they are stored.
      ModDialogUt::FillDragField(Dialog, item, " %", 1, ValueReal, 10, 1, 0.001, -MaxReal, MaxReal, 100, false, 0);
    }
  }
  SetLabel(kXminT, S().FixedXWidth ? "X-min" : "Start Time");
  SetLabel(kXmaxT, S().FixedXWidth ? "X-max" : "End");
}

void ConfigureFreezeZero() {
  Setup::SettingsRecord& s = S();
  for (int32_t i = 0; i < StimBase::TraceDisplaySlots; ++i) {
    const double g = Gain(s.DispGain[i]);
    // Converts the stored offsets to the meaning they have in the mode just set, so the traces
    // stay where they are. At gain 5 an offset of 0.2 becomes 1.0 when the zero line is frozen and
    // 0.2 again afterwards. It must run once per change of the flag; a second run would apply the
    // gain twice.
    s.DispOffset[i] = s.FreezeZeroLine ? s.DispOffset[i] * g : s.DispOffset[i] / g;
  }
  HandleMultiChannels();
  SetYOffsetDrag();
  UpdateYOffset();
  Redraw(kYOffset);
}

void ConfigureFixedYScale() {
  Setup::SettingsRecord& s = S();
  const Display::LastDrawn& last = Display::Last;
  // Carries the range now on display over into the mode just chosen, so that switching does not
  // make the picture jump. Without a last sweep the stored values of that mode are used as they
  // are.
  if (last.Valid && last.Series != nullptr && last.Sweep != nullptr) {
    const int32_t n = s.MultiChannels;
    int32_t count = 0;
    TraceRecord* trace = nullptr;
    while (Display::NextTraceByTraceCount(last.Sweep, count, trace)) {
      const int32_t b = Display::GetScaleIndex(trace);
      if (b < 0 || b >= StimBase::TraceDisplaySlots) continue;
      const double lo = StimBase::State.TraceDisplay[b].YBottom;
      const double hi = StimBase::State.TraceDisplay[b].YTop;
      double g = 1.0;
      if (s.FixedYScale) {
        s.FixedYmin[b] = lo;
        s.FixedYmax[b] = hi;
      } else if (hi != lo) {
        g = 2.0 * trace->YRange / (hi - lo);
        s.DispGain[b] = g;
        const double o = -((hi + lo) / 2.0) / (hi - lo);
        s.DispOffset[b] = s.FreezeZeroLine ? o : o / Gain(g);
      }
      // Stacked traces need just the first trace found, from which entry 0 is worked back by
      // inverting the i = 1 case of HandleMultiChannels. For n = 2, a shown range of -3..1 gives
      // master limits of -1..1. The call after the loop then fills the other entries again.
      if (n >= 2) {
        if (s.FixedYScale) {
          s.FixedYmin[0] = hi - (hi - lo) / n;
          s.FixedYmax[0] = hi;
        } else {
          s.DispGain[0] = g * n;
          const double f = (2.0 * n - 1.0) / (2.0 * n) - 0.5;
          s.DispOffset[0] = s.FreezeZeroLine ? s.DispOffset[b] - f : s.DispOffset[b] - f / Gain(g);
        }
        break;
      }
    }
  }
  HandleMultiChannels();
  ConfigureTrace();
}

void DoYScale() {
  *YScaleTarget() = yScaleValue;
  HandleMultiChannels();
  // The offset's drag step depends on the gain, so it is renewed with each new scale.
  SetYOffsetDrag();
  OsciProcs::DrawLast();
}

void DoYOffset() {
  *YOffsetTarget() = yOffsetValue;
  HandleMultiChannels();
  OsciProcs::DrawLast();
}

void YScaleInc() {
  if (!YItemsEnabled()) return;
  UpdateYScale();
  UpdateYOffset();
  double sc = yScaleValue, of = yOffsetValue;
  // In fixed mode the two values are Y-max and Y-min, and magnifying halves their span about its
  // centre: 0..10 becomes 2.5..7.5. Otherwise the gain doubles.
  if (S().FixedYScale) {
    const double m = (sc + of) / 2.0, h = (sc - of) / 4.0;
    sc = m + h;
    of = m - h;
  } else {
    sc *= 2.0;
  }
  FinishStep(kYScale, sc, of);
}

void YScaleDec() {
  if (!YItemsEnabled()) return;
  UpdateYScale();
  UpdateYOffset();
  double sc = yScaleValue, of = yOffsetValue;
  // The reverse of YScaleInc: 0..10 becomes -5..15 about the same centre, or the gain is halved.
  if (S().FixedYScale) {
    const double m = (sc + of) / 2.0, w = sc - of;
    sc = m + w;
    of = m - w;
  } else {
    sc *= 0.5;
  }
  FinishStep(kYScale, sc, of);
}

namespace {
void OffsetStep(double sign) {
  if (!YItemsEnabled()) return;
  UpdateYScale();
  UpdateYOffset();
  double sc = yScaleValue, of = yOffsetValue;
  // A step up lowers both fixed limits by a tenth of the span, so 0..10 becomes -1..9 and the
  // trace rises. In the other modes the offset grows by 0.1, divided by the gain where the gain is
  // applied to the offset.
  if (S().FixedYScale) {
    const double step = 0.1 * (sc - of);
    sc -= sign * step;
    of -= sign * step;
  } else if (S().FreezeZeroLine || S().AutoYScaling) {
    of += sign * 0.1;
  } else {
    of += sign * 0.1 / Gain(sc);
  }
  FinishStep(kYOffset, sc, of);
}
}  // namespace

void YOffsetInc() { OffsetStep(1.0); }
void YOffsetDec() { OffsetStep(-1.0); }

void SetStartEndTime() {
  Setup::SettingsRecord& s = S();
  if (s.FixedXWidth) {
    s.FixedXmax = xMaxValue;
    s.FixedXmin = xMinValue;
    OsciProcs::DrawLast();
    return;
  }
  const double oldStart = s.StartTime, oldEnd = s.EndTime;
  s.EndTime = xMaxValue;
  s.StartTime = xMinValue;
  // Start must lie before end, as the window would otherwise have no width. In selection mode 1
  // the field being changed yields to the other one: with a start of 0.5 an end of 0.4 becomes
  // 0.51.
  if (s.StartTime >= s.EndTime) {
    const int32_t active = Dialog.open ? ModDialog::GetActiveItem(Dialog) : 0;
    if (ModDialog::GetSelectionMode() == 1) {
      if (active == kXmax) {
        s.EndTime = s.StartTime + 0.01;
      } else {
        s.StartTime = s.EndTime - 0.01;
      }
    } else {
      TermIO::WriteAlertLine("StartTime cannot be after EndTime!");
      if (Dialog.open) ModDialog::RestoreLastValue(Dialog);
      (void)oldStart;
      (void)oldEnd;
    }
    // The correction above can push the start below 0. An end of 0 gives a start of -0.01, which
    // is raised to 0, and the end then has to move to 0.01 to keep a width.
    s.StartTime = std::max(s.StartTime, 0.0);
    if (s.StartTime >= s.EndTime) s.EndTime = s.StartTime + 0.01;
  }
  // The page computation works from the state's own pair, so both places have to be set together
  // before the redraw.
  StimBase::State.DisplayStart = s.StartTime;
  StimBase::State.DisplayEnd = s.EndTime;
  // The fields show the window as it stands, also the one being edited.
  xMaxValue = s.EndTime;
  xMinValue = s.StartTime;
  OsciProcs::DrawLast();
}

void GetStartEndTime() {
  const int32_t active = Dialog.open ? ModDialog::GetActiveItem(Dialog) : 0;
  // Leaves the values alone while either X field is active, since a refresh would overwrite what
  // is being entered.
  if (active == kXmin || active == kXmax) return;
  xMaxValue = S().FixedXWidth ? S().FixedXmax : S().EndTime;
  xMinValue = S().FixedXWidth ? S().FixedXmin : S().StartTime;
}

void SetDigFilter() {
  // With stacked channels this sets entry 0, and HandleMultiChannels copies the bandwidth to the
  // other traces before the data is loaded again.
  S().DigBandwidth[SelectedIndex()] = digFilter;
  HandleMultiChannels();
  OsciProcs::ReloadLast();
}

void UpdateDigFilter() { digFilter = S().DigBandwidth[SelectedIndex()]; }

void ModuleInit() {
  // Guarded so that repeated calls initialise the three modules once; InitModule, in contrast,
  // resets the selection and the freeze flag each time it is called.
  static bool done = false;
  if (done) return;
  done = true;
  Display::ModuleInit();
  OsciProcs::ModuleInit();
  CursorUt::ModuleInit();
}

}  // namespace OsciDialog
