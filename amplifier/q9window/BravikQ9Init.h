// BravikQ9Init: the Amplifier window's size and the per-board lists of the
// test-DA-to-stimulus path.
//
// The full ("Show All") size depends on the amplifier kind and, for the
// model-9/10 line, on the board count and the optional groups of the layout.
// A window is created with that size unless a size stored for the same
// amplifier exists.
#pragma once

#include <cstdint>

#include "amplifier/q9window/BravikFillQ9.h"
#include "ui/dialogs/DialogTypes.h"

namespace BravikQ9Init {

struct Size {
  int32_t width = 0, height = 0;
};

// The full window size for the amplifier kind. The two-electrode clamp
// (kind 3) takes its size from its own layout: the answer is 0 x 0 then.
Size ZoomSize(const BravikFillQ9::Inputs& in);

// The size to create the window with. A stored size counts only when the
// configuration is not at its defaults and the stored size belongs to the
// same amplifier; a stored height or width of 0 or less then falls back to
// the computed one.
Size CreationSize(const Size& zoom, bool atDefaults, bool sameAmplifier, int32_t storedWidth, int32_t storedHeight);

// The entries of one board's test-DA-to-stimulus list (board 0..7): "DA-?"
// names the test DA when the board has no state.
struct TestDacEntries {
  char entries[5][48];
};
TestDacEntries TestDacToStimEntries(int32_t board);
// Builds that list into item 21 + board of the dialog.
void CreateTestDacToStimItem(DialogTypes::DialogRecord& dialog, int32_t board);

// What decides the window's lists beyond the layout's inputs.
struct ListInputs {
  BravikFillQ9::Inputs layout;
  bool extStimRange = false;   // the board's external stimulus range option
  bool filter2Bypass = false;  // filter 2 can be bypassed
  bool allowCCMode = true;     // current clamp is offered
  bool amplifierOnly = true;   // the amplifier-only edition
  const char* testSeries = "";  // the first configured test series
  bool vrl18 = false;          // the configured acquisition board is the Vrl 18
  int32_t currentIn = 0, voltageIn = 1;
  // The amplifier names its monitor channels in the input-channel list and
  // the entries beyond the interface's AD channels are removed.
  bool amplifierNames = false;
};
ListInputs CurrentListInputs();

// Fills the window's popup lists (once, while the window is built). Lists
// of items the layout did not define as lists are left alone.
void CreateMenuLists(DialogTypes::DialogRecord& dialog, const ListInputs& in);
// The input-channel list: "AD-0".."AD-15", the voltage and current monitor
// channels named.
void UpdateQ9Menus(DialogTypes::DialogRecord& dialog, const ListInputs& in);

// Item groups: 3 the whole window, 1 gain, holding and board rows, 2 mode,
// test dovur, offsets, compensation and filters, 4 the hardware debug pane.
void DefineItemGroups(DialogTypes::DialogRecord& dialog);

// What the enabling follows.
struct EnableInputs {
  uint8_t amplifierKind = 0;
  uint8_t recordingMode = 3;  // 1 On Cell, 4 C-Clamp
  bool refGainTrim = false, elec3Mode = false, rsPredictionOn = false;
  bool currentClamp = false;  // the board's own mode is current clamp
  bool gainRangeHigh = false;
  uint8_t ccGainIndex = 0;
  bool ccRange01 = true, ccRange1 = true, ccRange10 = true;
  bool cfastHigh = false, vrefX2 = false;
  bool model9 = false, ccFastOption = false;
  bool quadro = false;
  uint8_t adBoardKind = 0;
  bool zapOnCellOnly = false;
  bool multiBoard = false;
  int32_t boards = 1;
};
EnableInputs CurrentEnableInputs();

// Enables the window's items and list entries for the amplifier kind,
// recording mode and options.
void EnableItems(DialogTypes::DialogRecord& dialog, const EnableInputs& in);
void EnableCCGainAndCCTracking(DialogTypes::DialogRecord& dialog, const EnableInputs& in);
void EnableCSlowRanges(DialogTypes::DialogRecord& dialog, const EnableInputs& in);

// Selects a view (at most one of the first three TRUE) and sizes the window
// for it: Monitor and Tuning are `WidthTuning` wide and `YposMonitor` or
// `YposTuning` high, Show All the full size. All FALSE (the user resized the
// window) clears the selection without resizing. The chosen tab is bold and
// `Layout.AmplWindMode` remembers it (0 none, 1 Monitor, 2 Tuning, 3 Show All).
void SetWindow(DialogTypes::DialogRecord& dialog, bool monitor, bool tuning, bool showAll, bool update);
// Re-applies the remembered view without redrawing; at the configuration's
// defaults the Tuning view.
void UpdateWindowPane(DialogTypes::DialogRecord& dialog, bool atDefaults);

// The largest holding potential: 2.048 V with a probe selector of more than
// one probe, else the voltage-clamp stimulus scale times the DA full scale.
double MaxHolding(int32_t probes, double vcStimScale, double daFullScale);
// Number formats, steps, limits, factors and zero texts of the drag fields
// and readouts: the holding fields (142, 197), the fields every kind has and
// the per-board readouts; and the compensation fields of the model-9/10 line.
void FillVHoldingDragFields(DialogTypes::DialogRecord& dialog, double maxHolding);
void FillSetupDragFields(DialogTypes::DialogRecord& dialog, const BravikFillQ9::Inputs& in, double maxHolding);
void FillQ9DragFields(DialogTypes::DialogRecord& dialog, const BravikFillQ9::Inputs& in);

// ---- the window ----

// Creates the Amplifier window for the configured amplifier (the model-9/10
// line, the model-8 line, the model 800 or no controllable amplifier):
// size, layout, lists, drag formats, groups, colours, frames and item
// procedures, then enables the items and shows the window when the
// configuration asks for it. FALSE, after a beep and an alert, when the
// framework refuses the record or cannot open it; FALSE without one for an
// amplifier kind whose layout this window does not offer. A window that
// exists already is rebuilt.
bool Initialize();
// Enables the window's items for the present state (nothing while the
// window is not open).
void EnableItems();
// Item 192 "Filter2" (model-9/10 line): enabled by the filter-2 response and
// filter 1, never while the test dovur reads the monitor ahead of filter 2.
void EnableFilter2(DialogTypes::DialogRecord& dialog, bool redraw);
// The window's colours; the per-board clipping indicators.
void FillDialogColors(bool unused);
void FillClippingColors();
// The view tabs' procedures (Monitor, Tuning, Show All).
void SetMonitorView();
void SetTuningView();
void SetShowAllView();

void ModuleInit();

}  // namespace BravikQ9Init
