// OsciDialog: the Oscilloscope window, one dialog named and titled
// "Oscilloscope": the drawing area (item 6) on the left, into which Display
// draws the traces, the status line and mode switches above it and the
// scaling controls in the right column. Items (numbers fixed):
//   1, 2, 4, 5 the cursor arrow buttons, 3 "To Notebook", 6 the drawing
//   area, 7 the user name (GLP only), 8 "Measure", 9 "Scan", 10 "Cursors",
//   11 the statistics line, 12 "Freeze", 13 "Repaint", 14 "Wipe",
//   15 "Overl.Ser", 16 "Overl.Swp", 17 the trace colour bar and 18 the trace
//   list (both only without stacked channels), 19 the digital filter,
//   20 "R" (reset Y), 21 Y-scale, 22 "><" (centre), 23 Y-offset, 24 "R"
//   (reset X), 25 "Auto Swp", 26 "Auto Ser", 27 X-min, 28 X-max, 29 "R"
//   (first page), 30 page left, 31 the page number, 32 page right, 33..36
//   the Y step commands (not in the amplifier-only edition), 37, 38, 39, 40,
//   41, 42 labels, 43 the window-switch list.
// The scaling controls edit the selected trace count's entries of the
// settings (index 0 with stacked channels), which HandleMultiChannels then
// distributes over the channels.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Vivero.h"
#include "ui/dialogs/DialogTypes.h"

namespace OsciDialog {

inline constexpr int32_t ItemCount = 43;
inline constexpr int32_t MaxEntries = 36;

// The Oscilloscope window's record; closed at start.
extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[ItemCount + 1];
// The trace count chosen in the trace list (1 after start-up).
extern int32_t SelectedTrace;

// Entry n (from 1) of the trace list; empty when unset.
void GetTraceListEntry(int32_t n, Strings::Str name);
void SetTraceListEntry(int32_t n, Strings::CStr name);
void ClearTraceList();

// Creates the window; false after the alert "Cannot setup OsciDialog" or
// "Cannot initialize OsciDialog".
bool Initialize();
void Shutdown();
void InitModule();
// The items for a new window size: the drawing area grows with it, items
// 12 and on move right with the width; ResizeProc does it for the window's
// current size and makes the drawing area again.
void ResizeItems(int32_t newWidth, int32_t newHeight, int32_t oldWidth, int32_t oldHeight);
void ResizeProc(bool flag);

// ---- freeze, wipe, overlays, title, statistics ----
// True while the window is open and Freeze is on: the display draws nothing.
bool Frozen();
void Freeze();
void Unfreeze(bool redraw);
void ToggleFreeze();
// Wipe: with Shift beyond page 1 the pages are re-based first.
void HandleWipe();
void ResetPage();
void SetOverlaySweeps();
void UpdateOverlays();
// The status line: group_series_sweep, " (" trace ")", " of " sweeps.
void UpdateStatistics(const GroupRecord* group, const SeriesRecord* series, const SweepRecord* sweep,
                      const TraceRecord* trace, int32_t sweepCount);
void ClearStatistics();
// Appends the time of day as "hh:mm:ss.mmm" (hours, minutes, seconds and
// milliseconds) to text, within its capacity.
void ConcatTime(Strings::Str text, double time);
// The title: the experiment name or "no file", then " / " and the series'
// label, or without a series and with the amplifier flag the amplifier's
// addition.
void SetTitle(const SeriesRecord* series, bool withAmplifier);
// Redraws the user name (item 7, shown in GLP mode only).
void UpdateUser();
// Paints a small mark in the selected trace's colour near the drawing
// area's top right corner (10 % to 5 % of its extent from the edges).
void PaintTraceColor();
// Copies the drawing area's offscreen picture to the screen.
void UpdateWindow();
// Marks the drawing area and the window for the next update pass.
void MarkDrawingAreaForUpdate();
// Redraws the page number and, unless they are being edited, X-min/X-max.
void UpdatePageItems();
void SetSelectedTrace();
// Cursor modes: all off (window deactivated, help, menu bar), or Cursors
// on from the Analysis window.
void CursorsOff();
void SetCursors();
// TRUE while a cursor mode (Cursors, Measure or Scan) is on.
bool CursorModeOn();

// ---- scaling controls ----
// The index the Y items edit: SelectedTrace, or 0 with stacked channels.
int32_t SelectedIndex();
// Per-channel scaling from entry 0 when MultiChannels >= 2.
void HandleMultiChannels();
void ConfigureTrace();
void DoConfigureTrace();
void SetYOffsetDrag();
void ConfigureXWidth();
void DoConfigureXWidth();
// After FreezeZeroLine changed: every offset converted to the new form.
void ConfigureFreezeZero();
// After FixedYScale changed: the shown Y ranges become the new settings.
void ConfigureFixedYScale();
void DoYScale();
void DoYOffset();
void YScaleInc();
void YScaleDec();
void YOffsetInc();
void YOffsetDec();
// The X window from items 27 and 28, and back.
void SetStartEndTime();
void GetStartEndTime();
void SetDigFilter();
void UpdateDigFilter();

void ModuleInit();

}  // namespace OsciDialog
