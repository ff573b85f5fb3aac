// CursorUt: cursors on the trace shown in the Oscilloscope, and the lasso
// zoom. Three modes, at most one on (the state's DragCursors,
// MeasureCursors, ScanCursors):
//   Cursors: two vertical bound lines of the selected analysis function,
//     fractions of a reference span (the whole trace, or a stimulus
//     segment); the arrow buttons step a bound by one pixel, a drag moves the
//     nearer bound.
//   Measure: a cross-hair with its coordinates; a drag shows the start and
//     the current cross-hair and their differences ("To Notebook" writes
//     them).
//   Scan: a small cross on the sample under the mouse with its index and
//     values; the buttons step the index by 1 or 10.
// With no mode on, a press in the drawing area starts the lasso zoom: a
// rubber-band rectangle whose release zooms the X window and the Y scaling.
#pragma once

#include <cstdint>

#include "records/Vivero.h"

namespace Graphics {
struct GraphicsWindow;
}

namespace CursorUt {

// ---- module state ----
extern double LeftBound, RightBound;
extern int32_t SegOffset;
extern double* LeftBoundPtr;
extern double* RightBoundPtr;
extern int32_t* SegOffsetPtr;
extern int32_t LeftBoundIndex, RightBoundIndex;
extern double CursorOffset;
extern double MeasureXpos, MeasureYpos;
extern double MeasuredX, MeasuredY;
extern int32_t ScanIndex;
extern bool ResetMeasurePos;
extern char NotebookText[80];
// The label the scan marker drew last: index, X and Y value, and the
// stimulus amplitude or an imaging trace's excitation wavelength.
extern char ScanLabel[80];
extern TraceRecord* TracePtr;
extern TraceRecord* LastTrace;
extern int32_t ScaleIndex;
extern int32_t StartViewport;
extern bool CalledFromOnline;
// The bounds of the analysis function may not be changed.
extern bool CursorBoundsFixed;
// Saved scaling of the lasso zoom: FixedYmin, FixedYmax, DispGain,
// DispOffset per trace count.
extern double OldFixedYmin[4][37];

// ---- hooks filled by the properties procedure ----
using Hook = void (*)();
extern Hook UpdateBounds, UpdateMeasure, Notification, IntToNotebook;
using PropertiesProc = bool (*)(double*& left, double*& right, int32_t*& segOffset, Hook& updateBounds,
                                Hook& updateMeasure, Hook& notification, Hook& toNotebook, char* buttonText,
                                int32_t& traceCount, double& cursorOffset);
extern PropertiesProc SetCursorProperties;
bool SetOnlineCursorProperties(double*& left, double*& right, int32_t*& segOffset, Hook& updateBounds,
                               Hook& updateMeasure, Hook& notification, Hook& toNotebook, char* buttonText,
                               int32_t& traceCount, double& cursorOffset);
void SetCursorPropertiesProc(PropertiesProc proc);
void ResetCursorPropertiesProc();
void DefaultToNotebook();

// ---- operations ----
void ShowCursors(bool fromOnline);
void UpdateCursors();
bool DoShowCursors(bool updateOnly);
void ResetMeasure();
void MoveLeftBoundLeft();
void MoveLeftBoundRight();
void MoveRightBoundLeft();
void MoveRightBoundRight();
void ToNotebook();
// The drawing area's item procedure: a cursor drag or the lasso zoom.
void HandleMouseClick();
// Selects the cursor trace and binds the bounds; false when none.
bool GetTrace();
void HandleCursors(int32_t leftStep, int32_t rightStep, bool drawOnly, bool updateOnly);

// ---- conversions (of the cursor trace) ----
double BoundToScreenX(double bound, double segStart, double span);
double ScreenXToBound(double x, double segStart, double span);
int32_t ScreenXToIndex(double x);
double IndexToScreenX(int32_t index);
void ClipScanIndex(double xLow, double xHigh);
// Steps a bound by `step` pixels (non-parametric: 1.0001 pixel per step).
void StepBound(double& bound, int32_t& index, double px, int32_t step, double segStart, double span);

// ---- lasso zoom ----
void ChangeCoords();
// The Y zoom of one trace count to the band bottom..top (unit coordinates).
void ComputeDispGainAndOffset(int32_t traceCount, double top, double bottom);
void AutoYScalingAlert();
void Repaint(bool erase);

// ---- the mouse, the clock and the poll (tests set their own) ----
// press: the current event's press (false when it is no mouse-down), else
// the live mouse; coordinates in target's real system; state: 0 up, 1
// down, else the modifiers (2 shift, 4 caps lock, 8 option, 16 control,
// 32 command); the result for the live mouse: inside the target.
using ReadProc = bool (*)(bool press, Graphics::GraphicsWindow* target, double& x, double& y, uint16_t& state);
extern ReadProc ReadMouse;
using ClockProc = double (*)();
extern ClockProc Clock;
using PollProc = void (*)();
extern PollProc Poll;

void InitModule();
void ModuleInit();

}  // namespace CursorUt
