// TreeProcs: the front of the Replay window and the one route by which a
// sweep reaches the oscilloscope and the online analysis.
//
// Acquisition calls DisplayOnlineSweep for every stored sweep it shows (and
// DisplaySeries at the end of a series recorded through several probe
// positions); the Replay window, the menus, protocol events and remote
// commands replay the current target through ShowAndAnalyze (ShowSelection,
// ShowTarget) and pictures and prints replay single sweeps through
// DisplaySweep. Every sweep then passes one step that moves the Replay
// selection along, draws the sweep's traces (last to first) and hands it to
// the online analysis (acquired sweep) or the offline analysis (stored
// sweep). The file exports replay their sweeps through ReplaySweep: the same
// step without drawing the traces, which reach no file.
//
// The module also forwards the Replay window's life cycle and selection
// moves (each followed by UpdateParameters, which refreshes every display of
// the target), and carries the commands on the target as a record: delete,
// texts and labels, mark by name, the marks check and the outline copy.
//
// Refusals: "Cannot replay while replaying... " (a second replay, Notebook
// alert); the deletion and text commands' texts are listed with them below.
//
// Main thread only. Long walks poll the event loop (ControlDialog::Aborted,
// ForAll::InSeries), so acquisition and user events can run inside a replay.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Vivero.h"

namespace TreeProcs {

// FALSE only while an acquired sweep is shown: chooses offline or online
// analysis, the drawing engine's stored-sweep flag and whether the Replay
// selection steps along with the display.
extern bool OfflineMode;
// Whether the replay route runs the analysis (the caller's choice for the
// duration of ShowAndAnalyze; TRUE otherwise).
extern bool DoAnalyze;
// TRUE while a replay or the display of an acquired sweep runs.
extern bool Replaying;
// The mark-by-name pattern (edited in the Replay window), 32 characters.
extern char LabelToMark[32];

// ---- the display route (results: TRUE go on, FALSE stopped or failed) ----

// Shows a just-stored sweep and analyses it online; last: the series' last
// sweep. A nil sweep returns FALSE and changes nothing. The previous
// Replaying and OfflineMode come back at the end, so an acquired sweep shown
// inside a replay's polling leaves that replay's guard on.
bool DisplayOnlineSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool last);
// Replays one stored sweep with analysis.
bool DisplaySweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep);
// The same without drawing the sweep's traces: the selection follows, the
// traces of the page are loaded (with their grids) and the sweep goes to the
// analysis, for a writer that takes the samples from the loaded traces.
bool ReplaySweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep);
// Replays every sweep of a series (the flag has no effect).
bool DisplaySeries(GroupRecord* group, SeriesRecord* series, bool flag);
// Replays the Replay window's target at its level; advance (sweep targets
// only) FALSE when stepping back, so the sweep does not count as a further
// analysed sweep.
bool ShowAndAnalyze(bool analyse, bool advance);
bool ShowSelection(bool analyse);  // ShowAndAnalyze(analyse, FALSE)
bool ShowTarget();                 // ShowAndAnalyze(TRUE, TRUE)
// Refreshes the Parameters window, the oscilloscope's title, the template
// editor's replay view and the method window for the target.
void UpdateParameters();

// ---- the Replay window, forwarded ----

bool Initialize();  // creates the handle's trees, the window and its view
void InitModules();
void Shutdown();
void BringToFront();
void ShowWindow();
void FileOpenedOrMerged();
// After an experiment was opened: the Parameters window's solution items
// follow its solution tree, and the Replay window is shown.
void FileOpened();
// After the experiment was closed: its picture and cached samples go, and
// the Parameters window lets go of its records.
void FileClosed();
void ScaleDialogPos(bool capture);
// Makes the node the selection (its relatives become the target's).
void NewSelection(void* node, bool keepLevel);
// A walk's pairing: MoveTreeLevel before it (the selection goes down to the
// "Tracing" level), MoveSelection per group or series walked, and
// MoveLeft(the level before the walk) after it.
void MoveTreeLevel();
void MoveLeft(int32_t level);
void MoveSelection(void* parent, void* node, int32_t level);
void ResetSelection();
void UpdateTreeWindow();

// ---- commands on the target as a record ----

// Deletes the target (in marked-only mode: its marked records) after the
// checks and the question; "No open data file!" without a file.
void DeleteIt();
// Deletes without asking and finds the selection again by position.
void DeleteTarget();
// TRUE when the target or a record below it is marked; else the Notebook
// alert "There are no Marked Targets in the Replay Tree! ".
bool TargetHasMarks();
// Marks every record below the target whose label matches LabelToMark.
void MarkByName();
// Whether a label matches the pattern: a leading "*" tests the label's end,
// a trailing "*" its start, both any place (case-sensitive); without a star
// the whole label, ignoring case. A pattern of stars only matches nothing.
bool Match(const char* pattern, const char* label);
// The "Text" and "Label" buttons.
void TreeText();
void TreeLabel(int32_t unused);
bool SetRootText(ViveroRootRecord* root);
bool SetGroupText(GroupRecord* group);
bool SetSeriesComment(SeriesRecord* series);
// The outline of the data tree to the clipboard (the Edit menu's Copy).
void ToClipboard();

// The position of a record by numbers, which survives the deletion of other
// records.
struct Anchor {
  int32_t level;  // -1: no record
  int32_t group, series, sweep, trace, nextTrace;
};
[[nodiscard]] bool TargetToAnchor(void* node, Anchor& anchor);
bool TargetAtAnchor(void* node, const Anchor& anchor);
// The record at the anchor; when it is gone, the record just before it on
// its level (the last descendant of the preceding sister), else the first
// of that level in the same parent; nil when none.
void* AnchorToTarget(const Anchor& anchor);

// ---- processing commands of the Replay menu ----
// They process the marked records below the target (root, group or series;
// else the alert "The selection in the tree must be a series, group, or
// root!") and append their results as new records at the end of the data
// tree, with new samples behind the stored data (in the temporary data file
// for a read-only file). A command stopped in the Control window or failing
// removes the series it was building. Notebook lines of failures: "No Group
// found!", "No Sweep found!", "No Stimulation found!", "No Series added!",
// "Allocation of sequence in StimTree failed", "No Stimulation added",
// "Allocation of amplifier records failed", "No Trace added", "Storing trace
// failed.", "Storing traces failed.".

// The frame shared by the processing commands: checks the marks, wipes the
// oscilloscope, shows "computing" and sets the tree-walk switches (marked
// only, leaf marks); the finish clears them and rebuilds the tree view.
bool ProcessPrepare(bool& savedUpdates, int32_t& savedCursor, bool markedOnly);
void ProcessFinish(bool savedUpdates, int32_t savedCursor);
// Every marked trace below the target averaged into one new sweep of a new
// series labelled "*" + the first source series' label (weighted by the
// traces' average counts).
void AverageSweep();
// Sweep n of every marked series averaged into sweep n of one new series.
void AverageSeries();
// The marked traces copied with their sweeps, series and stimulations into
// new series (one new group per source group), samples byte for byte.
void Duplicate();

// Compress: asks "Compress marked traces:" for the factor and the target
// total compression (a factor below 1 or a negative maximum asks again),
// then CompressMarked: every marked trace's stored samples are averaged in
// blocks of the factor in place (point count div factor, X interval times
// the factor); with a maximum, the factor that brings the channel's
// compression to at least that maximum. Factors are computed once per
// series; the channel's compression is multiplied once per series and never
// drops below 1. A trace in a read-only data file stops the command with
// "Trace is read-only: TRACE_g_s_w_t - Series: <label>".
extern int16_t Compression;     // 2 at start
extern int16_t MaxCompression;  // 0 = off
void Compress();
void CompressMarked();
// Collapse: marked series of one sweep each are merged into the first one
// (labelled "*"...): the sweeps are moved behind its last sweep and counted
// on; stimulus increments are refused past sweep 1 ("Only Series without
// stimulus increments can be collapsed.") and cleared on sweep 1; a series
// of several sweeps stops the command ("Only Series with 1 sweep can be
// collapsed.").
void Collapse();
// The target series duplicated, and in each copied sweep the trace at the
// position replaced by its first-order deconvolution with the factor
// (clamped to 0.001..0.999): forward in odd sweeps, backward in even ones,
// y = (x - f prev) / (1 - f). FALSE on the refusals ("SeriesLevel must be
// selected in Data Tree", "Wrong Data Format" for a non-float trace) or a
// failure. DeconvoluteSeries asks for the factor and the position first.
[[nodiscard]] bool Deconvolute(float factor, int32_t position);
void DeconvoluteSeries();

// ---- trace files ----
// Import (format 1 ASCII ".asc", 2 binary ".bin", 3 Igor wave ".ibw")
// replaces the samples of the target trace in place, converted to its
// stored format; export (the same, 4 stimulus template ".tpl") writes the
// part of the target trace the oscilloscope shows. Refusals (alerts): "No
// open data file!", "File is read-only!" (import), "The selection in the
// Replay window is not a Trace!", "Number of data cannot be > Max. Sample
// Points!", "There are no data to export".
extern char ImportFileName[256];
extern char ExportFileName[256];
void ImportTrace(int32_t format);
void ExportTrace(int32_t format);
// An empty path becomes the data file's folder (unless hidden) + name.
void CheckFilename(char (&path)[256], const char* name);
// The readers: TRUE when the trace was replaced; on every failure the trace
// stays as it was. Messages (alerts, or Notebook alert lines without alert):
// "Error opening file", "Conversion error in line <n>", "File has fewer
// points than Trace", "Error reading file", and for waves "This IGOR-wave is
// not of type 4-byte real (float)", "Wave has fewer points than Trace".
[[nodiscard]] bool ImportTraceFromASCIIFile(Strings::CStr path, TraceRecord* trace, bool alert);
[[nodiscard]] bool ImportTraceFromBinaryFile(Strings::CStr path, TraceRecord* trace, bool alert);
[[nodiscard]] bool ImportTraceFromWave(Strings::CStr path, TraceRecord* trace, bool alert);
bool StoreImportedTrace(TraceRecord* trace, float* buffer, bool alert);
// The writers replace the whole file. ASCII: one value a line in scientific
// notation, width 14 (1.2345678E-03). Binary and template: little-endian
// 32-bit reals times the factor. Wave: a 32-bit real Igor wave named after
// the file.
[[nodiscard]] bool WriteASCIITraceFile(Strings::CStr path, const float* values, int32_t count);
[[nodiscard]] bool WriteBinaryTraceFile(Strings::CStr path, const float* values, int32_t count, double factor);
[[nodiscard]] bool WriteWaveTraceFile(Strings::CStr path, const TraceRecord* trace, const float* values, int32_t count);
// 1e9 for a current-monitor trace in the acquisition and analysis
// editions, else 1.
double TemplateFactor(const TraceRecord* trace);

// Recompute Zero Offset: asks "Recompute zero offset of visible traces:"
// for the trace count, the bounds in percent and the segment (entries out of
// range show their alert and ask again), then RecomputeZeroOffset: every
// sweep below the target is replayed and the zero offset of its visible
// trace of that count becomes the mean of the bounds' part of the segment
// (0: the channel's zero segment, which then is that segment; a segment of
// 0 or less sets the offset to 0). The display subtracts neither leak nor
// zero meanwhile. Records in memory only.
extern double ZeroLeftBound;   // 0.1
extern double ZeroRightBound;  // 0.9
extern int32_t ZeroSegment;    // 0
extern int32_t ZeroTrace;      // 1
void ZeroOffset();
void RecomputeZeroOffset();

// Hands the procedures the modules below call to ReplayRoute (ModuleInit does it).
void InstallReplayRoute();

void ModuleInit();

}  // namespace TreeProcs
