// MarkerDialog: the "Markers" window. It adds markers to the open
// experiment (text, trace choice, time: now, a time of day, a date or the
// selected sweep's start), steps through the markers to show and edit one,
// deletes it, finds the sweep of a marker and the marker of a sweep, and
// lists the markers in the Notebook. Every module that records a marker
// goes through AddMarker, so that the window's counters follow. The markers
// themselves are MarkerProcs'. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace MarkerDialog {

extern DialogTypes::DialogRecord Dialog;
extern char NewMarkerText[80];
extern char OldMarkerText[80];
// 0-based index of the marker shown; -1 none; the marker count when the
// user stepped past the last one.
extern int32_t OldMarkerIndex;

// Items of the window.
enum : int32_t {
  kNewMarker = 1, kNewTrace = 2, kNewTraceH = 3, kNewGetTime = 4, kNewTime = 5, kNewTimeH = 6, kNewText = 7,
  kNewTextH = 8, kNextMarker = 9, kPrevMarker = 10, kOldTrace = 11, kOldTraceH = 12, kOldTime = 13, kOldTimeH = 14,
  kOldText = 15, kOldMarkerIndex = 16, kOldTextH = 17, kDeleteMarker = 18, kSweepToMarker = 19,
  kMarkerToSweep = 20, kListMarkers = 21, kWindowSwitch = 22, kNewMarkerH = 23, kOldMarkerH = 24, kLast = 24
};

// Adds a marker (MarkerProcs::AddMarker) and brings the window's counters
// up to date; FALSE with the reason in error.
[[nodiscard]] bool AddMarker(uint8_t kind, int32_t value, double time, Strings::CStr text, int32_t& index, Strings::Str error);
// After an experiment was opened, merged or closed.
void Reset();
bool Initialize();
void InitModule();
void Shutdown();

// The window's actions.
void AddNewMarker();
void NewGetTime();
void PrevMarker();
void NextMarker();
void ModifyOldMarker();
void DeleteMarker();
void ListMarkers();
// Copy in the Edit menu: the same listing, and an empty line, on the
// clipboard (the window copied as a picture when the option key is held).
void ToClipboard();
void SweepToMarker();
void MarkerToSweep();
// The marker at that index in the edit section (limited to the markers).
void ShowMarker(int32_t index);

void ModuleInit();

}  // namespace MarkerDialog
