// SetupTraces: the Configuration window's "Trace Assign" pane and the
// amplifier's I/O choices: which source feeds each displayed trace, the
// duplicate and restart checks on leaving, undo and reset, the gate that
// protects the assignments while a data file or a modified analysis file is
// open, the current input, voltage input and holding output with the
// scaling that follows from them, and the check that no AD input feeds two
// recorded parameters.
#pragma once

#include <cstdint>

namespace SetupTraces {

inline constexpr int32_t Traces = 32;

// What the gates of the Configuration window need of the experiment files,
// the analysis and the quit check. The defaults ask the open experiment
// (FileIO) and the analysis methods' modified flag, close the experiment with
// FileIO::DoClose and reload the analysis file without its changes. The quit
// check belongs to the program shell, which plugs its own in
// (`SetQuitCheck`); until then a restart is never agreed to, so nothing is
// lost. Tests put recorders in their place.
struct GateCalls {
  bool (*DataFileOpen)();
  void (*CloseDataFile)();
  bool (*AnalysisModified)();
  void (*ReloadAnalysis)();   // drops the analysis file's changes
  bool (*VerifyShutdown)();   // the quit check; TRUE when the program is quitting
  bool (*DataFileWritable)(); // an experiment is open for modifying
};
extern GateCalls Gate;
GateCalls DefaultGate();
// The program shell's quit check (TRUE when the program is quitting); also
// kept for later DefaultGate() calls.
void SetQuitCheck(bool (*verifyShutdown)());

// Number of sources of trace kind `kind` in this edition and configuration
// (never above 32; 0 for unknown kinds).
int32_t SourceCount(uint8_t kind);
// Kind and enumerator of trace i (0..36).
uint8_t KindOf(int32_t trace);
int16_t EnumeratorOf(int32_t trace);
void SetAssignment(int32_t trace, uint8_t kind, int16_t enumerator);

// Keeps the assignments of traces 0..36 for undo (on activation).
void SaveAssignments();
// Clamps each enumerator to its kind's sources and rebuilds the enumerator
// lists of the window (when it is built).
void UpdateTraceKindLists();
// Duplicate pairs among traces 1..ShownTraces.
int32_t DuplicatePairs();
// TRUE when the window may be left or the settings stored.
bool CheckTraceKinds();
// The gate before a trace item works: TRUE when the item may execute.
bool CheckModification();
// The gate as the trace item `item` (280 .. 378) is used, asked once per
// choice: TRUE when the item may execute. A list being browsed, or left
// without a choice, executes nothing and asks nothing; a choice the gate
// refuses is taken back.
bool MayUse(int32_t item);
void UndoTraceAssignments();
void ResetTraceAssignments();

// New current input, voltage input (AD 0..15) or holding output (DA 0..7):
// the channel given up becomes a plain channel again, the new one gets the
// amplifier's scaling. Out-of-range channels are refused (FALSE).
[[nodiscard]] bool ChangeCurrentIn(int32_t adc);
[[nodiscard]] bool ChangeVoltageIn(int32_t adc);
[[nodiscard]] bool ChangeHoldOut(int32_t dac);

// TRUE when no AD input feeds two recorded parameters; otherwise the alert
// "AD-n is already used!".
bool SourceAdcIsFree();

// The I/O Control pane: all or none of the AD inputs shown; the value
// name of entry n (an empty name becomes "Value-" n+1); values shown.
void SetShowAdc(bool all);
void SetValueName(int32_t entry);
void SetShownValues(int32_t entry);

// The AD boxes of the I/O Control pane ("ADChans" and its labels) offer as
// many inputs as the acquisition interface has, at most 16.
void LimitAdcBoxes();

// Binds the items of the "Trace Assign" pane and the I/O items.
void FillProcs();

void ModuleInit();

}  // namespace SetupTraces
