// OsciProcs: the actions behind the Oscilloscope panel's buttons and the
// Display menu: redraw and reload the last shown sweep, reset the X window
// and the Y scaling, centre traces, automatic Y scaling over the page of a
// sweep or of a series, min/max scaling, paging with auto-repeat while the
// button is held, overlay changes and window switching. All of them work on
// the last drawn sweep (Display::Last) and the per-trace-count scaling of
// the settings; with stacked channels the scaling actions write entry 0,
// which the panel distributes over the channels.
#pragma once

#include <cstdint>

#include "records/Vivero.h"

namespace OsciProcs {

// Redraw the last sweep: erase first; ReloadLast also forgets the display
// buffers and reads the traces again.
void DrawLast();
void ReloadLast();
void DoDrawLast(bool erase, bool flush);
// Redraws the Replay window's selection.
void Repaint();
// Fixed X window: asks for it ("X-coords (Cancel = auto):"); relative: the
// whole page. Page 1.
void ResetX();
// The selected trace's (with Shift all 37 counts') scaling back to the full
// recording range.
void ResetY();
// Centres the selected trace (with Shift and no stacked channels every trace
// of the last sweep) on the mean of its page.
void AutoCenter();
// Centres the display of trace count c on x (c := 0 with stacked channels).
void SetTraceCenter(const TraceRecord* trace, double x, int32_t c);
// Scales trace count c so that min..max with 5 % margins fills the display
// in all three scaling modes.
void SetTraceMinMax(const TraceRecord* trace, double max, double min, int32_t c);
void AutoYScaleSweep();
void AutoYScaleSeries();
// Pages: the page number entered, or one step left or right (a tenth of a
// page, a whole page with OverlayPages), repeating every 0.2 s while the
// mouse button is held.
void SetPage();
void MoveLeft();
void MoveRight();
// True at the last page (sets PageNumber to it); true when nothing is drawn.
bool EndOfPage();
// OverlayAll implies OverlaySweeps implies OverlayTraces.
void UpdateOverlays();
void SwitchToWindow();
// The picture to the clipboard (or, with shift, a picture file): the last
// series, sweep or trace as the overlay switches show it, named after the
// Replay target. SetCopyToClipboard installs it as the window's Copy.
void SetCopyToClipboard();
void ToClipboard();
void DrawToClipboard();
// Shift held with the current dialog action.
bool ShiftKey();
void UpdateMenus();
// The clock of the auto-repeat (the program clock; tests set their own) and
// what it waits with between two polls.
using ClockProc = double (*)();
extern ClockProc Clock;
using WaitProc = void (*)();
extern WaitProc Wait;
// Whether the mouse button is still held: down, and no release waiting in
// the event queue (tests set their own).
using ButtonProc = bool (*)();
extern ButtonProc ButtonHeld;

void ModuleInit();

}  // namespace OsciProcs
