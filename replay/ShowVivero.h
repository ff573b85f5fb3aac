// ShowVivero: the Parameters window. It shows the fields of the Replay
// window's target (root, group, series, sweep, trace, the amplifier state
// and the scan parameters of the series), keeps the four flag groups that
// decide which fields the parameter listings write, and writes those
// listings to the Notebook, to an ASCII parameter file or to the clipboard.
//
// The items, flags and output switches live in ShowViveroBase, the item
// layout in ShowViveroFill, the line building in ShowViveroProcs.
#pragma once

#include <cstdint>

#include "records/Vivero.h"
#include "replay/ShowViveroBase.h"
#include "ui/dialogs/DialogTypes.h"

namespace ShowVivero {

extern uint8_t TempFlagBlock[4096];
extern ViveroRootRecord* LastRootPtr;
extern GroupRecord* LastGroupPtr;
extern SeriesRecord* LastSeriesPtr;
extern SweepRecord* LastSweepPtr;
extern TraceRecord* LastTracePtr;
extern int32_t LastActivePane;
extern bool AllowAddingSolutions;
// Target calls since start (the windows that follow the target count them).
extern int32_t TargetCalls;

// The window: one dialog item per item of the model (ShowViveroBase), kept
// in step with it by Redraw.
extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector DialogItems[ShowViveroBase::kItems + 1];

void InitModule();
// Builds the item model and opens the window; "ShowVivero: could not
// initialize" and FALSE when the window cannot be had.
bool Initialize();
void Shutdown();
// After a change of amplifier: when the amplifier section's items hold the
// rows of the other section (two-electrode clamp or patch clamp), the
// window is made again at its place, shown or hidden as it was, on the
// view it had and with the target it showed; without the window only the
// section's items go, to be made for the amplifier in use when next used.
// The broadcast Amplifier::kAmplifierChanged brings it here.
void FollowAmplifier();
// "WriteFlags" in the settings file; files of version 933 or below hold
// groups of 512 bytes, which are converted.
bool ProcessSettings(bool toDisk);

// Shows a target; level 0 root .. 4 trace, or -1 to fill the items while the
// window is hidden.
void Target(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
            TraceRecord* trace, int32_t level);
void TargetReset();
void Update();
void NewFileOpened();
void Activate();
bool HideDialog();
bool BroadcastCall(int32_t code);
// TRUE refuses the item's action.
bool CheckModification(int32_t item);

// Copies the model onto the window's items (places, the visible pane,
// enabling, captions, bound values and flags, the window's size and shown
// state) and redraws the window when it is shown.
void Redraw();
// Drawing procedure of the window's lists: the chosen entry's text in a
// simple frame.
void DrawFramedList(int32_t item);
// Brings the window to the front (the Windows menu and the window lists).
void BringToFront();

// The window list (item 955): switches to the window of that row.
void SwitchToWindow(int32_t row);

// Flag groups.
void SetActiveBlock(int32_t item);
void AssignFlagPtr(int32_t item);
void SetFlagBlock(int32_t item);
// The group (1..4) in use by the window.
int32_t ActiveGroup();
void DoCopyFlags(int32_t source);
void DoClearAllFlags();
void DoDefaultFlags();
void SetDefaultFlags();

// Panes: item 2 (collapsed view) or 948..954.
void SetPane(int32_t item);
void ShowCollapsedPane();

// Edits: the three free texts (items 60, 138, 183; 66 does nothing) and
// the solution indices of the shown trace (items 1 and 9).
void DoRootText();
void DoGroupText();
void DoComment();
void DoGroupLabel();
void EditTraceIntSol();
void EditTraceExtSol();
// With adding allowed, a writable file with a solution tree and a trace
// shown: asks for a new index and gives it to the trace of the shown trace's
// count in the shown sweep and the series' following sweeps.
void EditSolution(const char* title, int32_t& index, bool internal);

// Listings.
void DoTargetToNotebook();
void DoMarkedToNotebook();
void DoTargetToFile();
void DoMarkedToFile();
void ToClipboard();
void DoWrite();
bool OutputRoot(ViveroRootRecord* root);
bool OutputGroup(GroupRecord* group);
bool OutputSeries(GroupRecord* group, SeriesRecord* series);
bool OutputSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep);
bool OutputTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace);
[[nodiscard]] bool OutputSecm(SeriesRecord* series, bool titles);
void RootInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
              TraceRecord* trace);
void GroupInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
               TraceRecord* trace);
void SeriesInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
                TraceRecord* trace);
void SweepInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
               TraceRecord* trace);
void TraceInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
               TraceRecord* trace);

// Decoders.
const char* DecodeMode(int32_t mode);
const char* DecodeDataFormat(int32_t format);
const char* DecodeScanMode(int32_t mode);
const char* DecodeScanAxis(int32_t axis);
const char* DecodeOperationMode(int32_t mode);
const char* DecodeRegulationInput(int32_t input);
double GSeriesToValue(double gseries);
double GetSeriesTimer(SeriesRecord* series);
void SpinMouse();

void ModuleInit();

}  // namespace ShowVivero
