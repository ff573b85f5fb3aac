// DialogUt: services the program's windows and menus share.
//
// Trace names: the readable name of a trace kind (`TcKind`) and index, the
// configured trace count of a kind, and the ADC and DAC channel lists with
// fixed entry positions, named and enabled for the configured amplifier,
// interface, lock-in, spectroscopy and photometry.
//
// Redraw control (blocking asynchronous redrawing around long operations,
// nestable), the Windows menu's front-window commands, item helpers (hiding
// by mirroring to negative coordinates, arrow-button draw procedures), the
// configured dialog colours and font applied to a dialog, and the shortcut
// keys: shown over the items, listed in the Notebook, or saved as the
// shortcut-key file (a macro file of KEY lines that `MacrosTools::LoadKeys`
// reads at start-up). An existing key file is first moved aside to the
// first free backup name (.k00 to .k99); an existing backup is never
// replaced. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Vivero.h"
#include "ui/dialogs/DialogTypes.h"

namespace DialogUt {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;

// ---- redraw control ----
void UpdateAll();
void BlockAsyncUpdates(bool& saved);
void RestoreAsyncUpdates(bool saved);

// ---- front window ----
void CloseFront();
void StoreFront();
// Moves the front dialog to left 64, top 64 (size kept); with no dialog in
// front, the Notebook window's position is reset.
void ResetFront();
// Ends a modal loop on the dialog and packs it; a shown Oscilloscope window
// comes to the front first.
void IconizeDialog(DialogRecord& dialog);

// ---- items ----
void MoveHideIcon(DialogItem& item, bool show);
bool UseOffscreen(DialogRecord& dialog, int32_t item);
void LeftArrow(int32_t item);
void RightArrow(int32_t item);
void UpArrow(int32_t item);
void DownArrow(int32_t item);

// ---- colours and fonts ----
void SetColors(DialogRecord& dialog, DialogTypes::NoArgProc colourProc);
void SetDialogColors(DialogRecord& dialog);
void SetInvertFlag(DialogItem& item);
void SetInvertFlags(DialogRecord& dialog);
void SetFont(DialogRecord& dialog, DialogTypes::NoArgProc fontProc);
// The common answer of a window to the framework's broadcasts: 1 redraw,
// 2 colours again (with the window's own colour procedure, nil for none),
// 3 the dialog font again, 5 show and 6 hide the window-switch item (0
// when the window has none); other codes nothing. Always TRUE.
bool AnswerBroadcast(DialogRecord& dialog, int32_t message, int32_t windowSwitchItem,
                     DialogTypes::NoArgProc colourProc);

// The buttons and procedures the selection dialogs (colours, fonts) share:
// Done (item 1, Return), Undo (2, Escape) and Try It (3).
void SetSelectionProcs(DialogRecord& dialog, DialogTypes::NoArgProc done, DialogTypes::NoArgProc undo,
                       DialogTypes::NoArgProc tryIt, DialogTypes::NoArgProc activate, DialogTypes::ItemBoolProc close);
// Builds a selection dialog when needed and brings it to the front; the
// alert `failure` when it cannot be built.
void SelectDialog(DialogRecord& dialog, bool (*init)(), const char* failure);

// ---- shortcut keys ----
void ShowKeys();
void HideKeys();
void ListKeys();
// Writes the shortcut-key file; TRUE when written.
[[nodiscard]] bool SaveKeys();
// The shortcut-key file's name: common folder, program name, ".key".
std::string KeyFileName();

// ---- trace names ----
// The name of a trace of a kind and enumerator (replaces the text).
void TcKind_to_String(uint8_t kind, int32_t enumerator, Strings::Str text);
// The amplifier monitor name of an enumerator, appended.
void AppendAmplifierName(int32_t enumerator, Strings::Str text);
// The number of amplifier traces: 2 x boards (x probes above 1).
int32_t GetNonAmpliferLeakIndex();
// Appends "group_series_sweep_trace" (number fields; the trace's trace
// count), stopping at the first record not given.
void AppendTargetID(Strings::Str text, const GroupRecord* group, const SeriesRecord* series,
                    const SweepRecord* sweep, const TraceRecord* trace);
// Classifies a trace of a sweep (kind and enumerator, unless it has them
// and a trace count and force is off) and assigns its trace count; with
// report, a trace that fits no configured trace count is named in the
// Notebook.
void Trace_to_TcKind(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                     Stim::StimulationRecord* stimulation, bool force, bool report);
// Trace_to_TcKind for a trace of the open data file (its sweep, series and
// stimulation found in the trees), forced, without report.
void Fill_TcKind(TraceRecord* trace);
// Gives every trace of the sweep without a trace count the first free
// configured plain-trace count; a Notebook alert for one that gets none.
void AssignDefaultTraceCounts(SweepRecord* sweep);
// An entry of a trace-selection menu (index from 0).
void TraceMenuIndex_to_Name(int32_t index, Strings::CStr prefix, Strings::Str text);
// The configured trace count of a kind (-1 none).
int32_t GetTraceIndex(uint8_t kind, int32_t enumerator, int32_t alternative);
int32_t AmplTrace_to_TraceID(int32_t alternative, bool current);

// ---- channel lists ----
void AdcList(DialogRecord& dialog, int32_t item, bool offAllowed, bool full);
void DacList(DialogRecord& dialog, int32_t item, bool offAllowed, bool full, bool clearEntry, bool digitalWord,
             bool testEntry);
uint8_t MenuSelectionToAdcList(uint8_t selection);
void EnableChirpList(DialogRecord& dialog, int32_t item);
void EnableLockInList(DialogRecord& dialog, int32_t item);
void EnablePhotoList(DialogRecord& dialog, int32_t item);
void CleanAdcMenu(DialogRecord& dialog, int32_t item);
void CleanDacMenu(DialogRecord& dialog, int32_t item, bool stimulusDacs);
void UpdateAdcMenu(DialogRecord& dialog, int32_t item, bool redraw, bool keepNames, bool amplifier);
void UpdateDacMenu(DialogRecord& dialog, int32_t item, bool redraw, bool keepNames, bool trigger, bool digitalEntries,
                   bool digitalWord, bool amplifier);

void InitModule();
void ModuleInit();

}  // namespace DialogUt
