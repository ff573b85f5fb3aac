// ProtDialog: the "Protocol Editor" window.
//
// The window's 458 items are laid out by ProtFill; this module creates and
// shuts the window down, installs the procedure of every item, refuses
// changes while a protocol runs or the protocol file is read-only (and
// marks the pool modified for an allowed one), shows the current protocol
// as the event list and the current event in its field pane, and records
// macros into the protocol as Command events.
//
// The pane is bound to the current event: each pane item that edits an
// event field points at that field of the event record, so editing the item
// edits the event. The bindings are one table per kind (item, field, value
// kind, capacity), checked against the parameter records when compiled.
// Every structural change ends with UpdateEvents, so no item points into an
// event that is gone.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"
#include "ui/dialogs/DialogTypes.h"

namespace ProtDialog {

extern DialogTypes::DialogRecord Dialog;
// The event list's text: one line per listed event.
inline constexpr int32_t SheetSize = 10242;
extern char ProtocolSheet[SheetSize];

// ---- life cycle ----
// Module preparation: clears the record and resets the editor state.
void InitModules();
// Creates the window (shown when "ProtShow" is on); FALSE with an alert
// when it cannot be made.
bool Initialize();
void Shutdown();
// The pool files (ProtProcs::Load and ProtProcs::Save).
[[nodiscard]] bool Load(bool ask, bool useDefault);
[[nodiscard]] bool Save();
void DoSave();
bool HideDialog(int32_t item);
// TRUE refuses the item: while a protocol runs only STEP, Write, Relative
// and the window switch act; a read-only pool refuses every change. An
// allowed change marks the pool modified.
bool CheckModification(int32_t item);
bool BroadcastCall(int32_t message);
void EnableQor9Items();

// ---- event list and pane ----
void UpdateEvents(bool redraw);
void UpdateEventList();
void ClipAndScroll(int32_t index);
void UpdateEventInList();
void UpdateEventAndList();
void HandleSkip();
// While a protocol runs: the list and the event counter follow the event
// being executed (only while the window is open).
void FollowRun();
// The draw procedure of the event list: its lines from ProtocolSheet in the
// list's font, and the bar over the current event's line.
void DrawEventList(int32_t item);
// The IF result item (456) shows Amplifier::IfResultText.
void ShowIfResult();
// The repeat status item (454) shows ProtRun::RepeatStatus.
void ShowRepeatStatus();
// The "Write" switch (22) redrawn after a protocol event changed
// "WriteEvents"; the event pane or "Running ..." follows it.
void ShowWriteEvents();
// A run started: "Running ..." covers the event pane while "Write" is off.
void ShowRunBack();
// The item bound to an event field (tests): number of the item of that
// name, 0 when there is none.
int32_t ItemNamed(Strings::CStr name);
// Binds the method panes' field items of another window (the items found
// by their names) to the parameters of an event, as the editor binds its
// own: the Acquisition Method window shows a stored method this way.
void BindMethodFields(DialogTypes::DialogRecord& dialog, ProtBase::EventRecord& event);

// ---- pane procedures ----
// Current-clamp state of the Amplifier event (holding value is a current).
bool UpdateAmplMode(ProtBase::AmplifierParams& params);
void SetAmplMode();
void SetTraceCount();
void UpdateTraceCount();
void SetDigFilter();
void DoHighLow();
// The method panes: the current event's method checks or converts its
// parameters and the window is refreshed (the checks not while a list entry
// is still being chosen); the update procedures show computed values.
void SqCheckInput();
void SqCheckWaveFrequence();
void SqCheckPotIncrement();
void SqCheckSampleLeft();
void SqCheckSampleRight();
void SqSetCycles();
void SqCheckCursorLeft();
void SqCheckCursorRight();
void SqUpdateWaveFrequence();
void SqUpdatePotIncrement();
void SqUpdateTotLength();
void OcpCheckInput();
void CvCheckInput();
void CvEnableItems();
void CvUpdateTotLength();
void EisCheckInput();
void EisSetFreqPerDecade();
void EisUpdateFreqPerDecade();
void EisUpdateTotLength();

// ---- macros and text events ----
// Appends a comment, Beep or Command event with the text after the current
// event (an empty current Command is filled instead unless newEvent). A
// text longer than 79 characters is refused with a Notebook line.
[[nodiscard]] bool AppendEvent(uint8_t kind, Strings::CStr text, bool newEvent);
void SetMacroRecordMode();
void UpdateMacroRecordMode();
void ResetMacroRecordMode();
void StopMacroRecordMode();
bool AddMacroText(DialogTypes::MacroItem& step);
void UpdateRelative();
bool IsRelativeMode();
void ToggleRelative();
void UpdateRelativeMode();
// TRUE while actions are recorded into the editor.
bool IsRecording();
// The Control window's blink of the record switch while recording; counts
// the blinks.
void InvertMacroRecord();
extern int32_t MacroBlinks;

void ModuleInit();

}  // namespace ProtDialog
