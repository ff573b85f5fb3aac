// ProtProcs: the protocol editor's procedures on the protocol pool.
//
// The pool is the three-level protocol tree of ProtBase (root, protocols,
// events). This module owns its contents: it defines the tree, creates
// protocols and events (an event with the closing events its kind needs),
// fills new events with the defaults of their kind, keeps protocol names
// unique, finds protocols by name, keeps the nesting of IF and REPEAT
// blocks intact while events are inserted, duplicated, moved, skipped and
// deleted, switches the current protocol through the editor's row of six
// protocols, moves the current event through the list, and keeps the key
// store that protocol execution reads.
//
// Positions: protocols are counted from 1 in pool order; events from 0 in
// the editor's state (ProtBase::CurrentEvent, FirstEvent, LastEvent) and
// from 1 as tree children, so "event n" is child n + 1. The body of an IF
// or REPEAT lies one level deeper than its opener; ELSIF, ELSE and the END
// event carry the body's level; comments are ignored by every level test.
//
// Main thread only; nothing is locked.
#pragma once

#include <string>

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"

namespace ProtProcs {

// ---- pool and event records ----

// Declared parameter size of a kind (-1 for kind 50 and higher).
int32_t DeclaredSize(uint8_t kind);

// Resets the editor state (the tree itself is kept).
void InitEvents();
// Called before records of the pool are freed: `node` with all its
// children (an event, a protocol with its events). The equation editor
// open on a text of one of them closes without writing, a key capture
// into one of them keeps its key to itself, and a value dragged in one of
// them ends without writing: none may write where a later event of the pool
// may live.
void RecordsGoing(const void* node);
// The same for every record of the pool, before the whole pool is freed.
void PoolGoing();
// Defines the pool tree and creates its root when there is none.
bool EnsurePool();
// Defines the pool tree and its root when there is none, appends a new
// empty protocol and makes it current.
bool AllocateProtocol();
// Header and the kind's defaults over a zeroed record; FALSE for kind 50
// and higher.
bool FillDefaultEvent(ProtBase::EventRecord& event, uint8_t kind, int16_t level);
// One event of the kind as event n of the current protocol, with its level
// from the event before it; count += 1.
bool AllocateSingleEvent(uint8_t kind, int32_t n, int32_t& count);
// The event with its companions (REPEAT/END_REPEAT around a Sweep, the END
// of a REPEAT or IF); count := events inserted (0 on failure). Without a
// current protocol one is created and named at a prompt.
bool AllocateEvent(uint8_t kind, int32_t n, int32_t& count);
// Removes event n with its block; count := events removed.
void DeallocateEvent(int32_t n, int32_t& count);

// ---- names ----
bool NameIsUnique(Strings::CStr name, const ProtBase::ProtocolRecord* excluded);
bool UniqueName(Strings::Str name, const ProtBase::ProtocolRecord* excluded, bool ask);
void TrimName(Strings::Str name);
bool ValidName(Strings::Str name);
bool ProtocolExists(Strings::CStr name);
bool NewProtocolName(Strings::CStr prompt, Strings::Str name);
// A protocol of that name current at the end of the pool (the empty
// protocol at the row position is reused).
bool CreateNew(Strings::CStr name);

// ---- pool operations (item procedures) ----
void DoName();
void DoNew();
void DoCopy();
void DoMove();
void DoDelete();
void DeleteProt();

// ---- look-ups ----
// Pool position (from 1) of the first protocol with exactly this name; 0
// when none. Report 1 writes the failure as a Notebook alert line, 2 shows
// it in an alert, others stay silent.
bool FindProtocolByName(Strings::CStr name, int32_t& position, int32_t report);
// The protocol at pool position n (nil outside the pool).
ProtBase::ProtocolRecord* ProtocolAt(int32_t n);
int32_t ProtocolCount();
void FindProtocol();
// Finds the protocol and, with start, makes it current and runs it.
[[nodiscard]] bool TestProtocol(Strings::CStr name, bool start);
// Makes the protocol current on behalf of execution (chains, calls,
// returns, pastes); the executing flag is as it was before.
void ActivateProtocol(ProtBase::ProtocolRecord* protocol);
// The line of event n ("Undefined" when it does not exist).
void EventToString(int32_t n, bool fileForm, Strings::Str text);
// The event record n of the current protocol (nil when none).
ProtBase::EventRecord* EventAt(int32_t n);

// ---- structure rules ----
bool IsLowerLevel(const ProtBase::EventRecord* event, int32_t level);
bool IsLowerOrEqualLevel(const ProtBase::EventRecord* event, int32_t level);
bool IsEqualLevel(const ProtBase::EventRecord* event, int32_t level);
bool IsNotEqualLevel(const ProtBase::EventRecord* event, int32_t level);
ProtBase::EventRecord* FindPreviousEvent(int32_t& index, int32_t level, uint8_t kind, bool inactive, bool anyLevel,
                                         bool cross, bool& sweepSeen);
ProtBase::EventRecord* FindNextEvent(int32_t& index, int32_t level, uint8_t kind, bool inactive, bool anyLevel);
bool InsertionAllowed(uint8_t kind, bool after);
bool InsertItem(uint8_t kind, bool after, int32_t& position, bool& wasEmpty);
bool InsertRepeatLoop(int32_t n, Strings::CStr owner);
bool PrecedingProtSweep(int32_t position, int32_t level);
bool FollowingProtSweep(int32_t index, int32_t level);
void DoAppend();
void DoInsertBefore();
void DoDuplEvent();
void DoDeleteEvent();
void DoMoveEvent();
void DoSkip();

// ---- event fields ----
// Parses the break-key text of a Series or Sweep event into its eight keys
// and rewrites the text from the keys found (also used by the line reader).
void BreakKeyNameToKeys(ProtBase::SequenceParams& params);
// Of a File event's actions new group (0), new experiment (1), update (2)
// and status (3) at most one is on: one switched on clears the others.
void FileActionChanged(ProtBase::FileParams& file, int32_t action);
// The comparison operator that a newly chosen left IF source keeps: the
// text sources only "contains" (0) and "contains not" (1), sources without
// a comparison 0; the numeric sources keep theirs.
void CheckIfOperator(uint8_t source, uint8_t& op);
// The highest channel a condition's source offers in its channel list (the
// list holds ProtFill::MaxIfChanM1() + 1 entries; -1 when none).
int32_t MaxChannelSelection(uint8_t source);
// Names the analog-input entries of a list for the current amplifier.
void UpdateAdcMenu(int32_t item);
// The channel lists of the current IF or ELSIF event's left and right side
// named for their sources (the entries beyond the source's channels read
// blank); the left side also corrects the operator.
void CheckIfLSource();
void CheckIfRSource();
// Renames the lists whose source changed since they were last named (all
// with force); the pane update calls it for a condition.
void CheckIfLists(bool force);
void DoIfLChannel();
void DoIfRChannel();

// Item procedures of the event fields: the Set DAC and Value sources (the
// input title is set once and kept while the input stays chosen), the copy
// target, the File actions, the digital word and bits, the bit number, the
// "any key" switch, the IF left source, the break-key text, the macro
// text, the chained protocol's and the sequence's "edit" buttons.
void SetDacOp();
void SetValOp1();
void SetValText1();
void SetValOp2();
void SetValText2();
void DoNewGroup();
void DoNewExperiment();
void DoFileUpdate();
void DoFileStatus();
void DoCloseFile();
void SetDigWord();
void SetDigBits();
void CheckDigNumber();
void SetAnyKey();
void DoIfLSource();
void DoPGFBreakKey();
// The sequence and chain pickers: the chosen entry names the event's
// sequence or chained protocol.
void DoPgfList();
// The window-switch list: switches to the chosen window.
void SwitchToWindow();
// The Analysis event's method: its edit button and the mode that enables it.
void DoEditOnline();
void SetOnline();
// The SetPgf event's operation.
void SetPgfOp();
// The digital-line list and the bit items follow the interface's highest
// digital output line.
void CheckMaxDigBits();
// The right source of an IF or ELSIF event and its list (entries 6 and 7
// stand for the sources 17 and 18).
void UpdateIfRSource();
void DoIfRSource();
void DoProtList();
// The "edit" buttons of the SetDAC and Value sources and of the TraceBuffer
// equation: the equation editor on the event's equation, or the input
// title asked for; the window is refreshed when the editor closes.
void SetDacDoEdit();
void DoEdit();
void DoEditEquation();
void ParserDoneProc();
// The Thales impedance event's mode and scan direction lists store their
// entry into the current event.
void DoSetEventMode();
void DoSetThScanDir();
void SetMacroText();
void DoEditProt();
void DoEditPgf();

// ---- protocol row and event list ----
inline constexpr int32_t PageSize = 6;
void GetMaxEvents();
void SwitchProtocol(ProtBase::ProtocolRecord* protocol);
// mode 0 back, 1 forward, 2 begin, 3 end, 4 new protocol, 5 index and
// offset given, 6 re-apply.
void ScrollProtocol(int32_t mode, int32_t index, int32_t offset);
void SetProtocolPool(bool redraw);
void UpdateGUI(bool redraw);
void SetProtocolByIndex(int32_t index, int32_t offset);
void SetProtIndex(int32_t n);
void DoScroll(int32_t event);
void DoBeginProtScroll();
void DoLeftProtScroll();
void DoRightProtScroll();
void DoEndProtScroll();
void DoToEnd();
void DoStep();
void DoHome();
void DoEnd();
void DoUpPage();
void DoDownPage();
void DoListEvents();
// The arrows: one step at once, then one per "ScrollRate" seconds while the
// mouse button stays down (Clock gives the time; tests set a virtual one).
extern double (*Clock)();
void DoUp();
void DoDown();
void DoSetProtocolPool();
void DoSetProtIndex();
void UpdateProtIndex();
// The pixel rows of line i of the event list.
void GetRectCoords(int32_t line, int32_t& top, int32_t& bottom);
// A click at row y of the window (the list's procedure reads the mouse).
void SelectAtRow(int32_t y);
void MouseInEventList();
void Activate();
// Copies the current protocol's events (file notation) to the clipboard.
void ToClipboard();
// The protocol's blocking label (item 32).
void UpdateBlocking();
// Binds the digital filter fields to the trace chosen in item 216 (the
// layout for more than 16 traces).
void SetDigFilter(bool redraw);

// ---- pool files ----
// The file last merged.
extern char MergeName[256];
// Set by the start-up when the configuration was created with its
// defaults: a first start may take the ready-made pool of the amplifier.
extern bool DefaultSettings;
// The word of the configured amplifier model in the ready-made file's name
// ("Sivr", "Qor10", "Qor9", "Qor8"/"Qor800", "Qor7").
Strings::CStr AmplifierWord(uint8_t model);
// The ready-made pool "Setup_" + the word + ".pro" in "Setup_Protocols":
// the home folder's (CommonPath) own, else the one the build delivers
// beside the program (SetupProcs::ReadyMadePath).
void ReadyMadePath(Strings::Str path);
// Loads the configured file (with ask: a file the user chooses; with
// useDefault at a first start: the ready-made file, stored as the default
// protocol file unless that exists). The pool is replaced only when the
// file was read. TRUE when read, and when there was nothing to load.
[[nodiscard]] bool Load(bool ask, bool useDefault);
void DoLoad();
// Writes the pool to a file the user confirms.
[[nodiscard]] bool Save();
// Appends the protocols of a file, asking for a new name on a clash.
void DoMerge();
// The merge of a chosen file: its protocols appended in file order, a
// clashing name renamed or the protocol skipped; the number merged.
int32_t MergeFile(Strings::CStr path);

// ---- key store ----
extern ProtBase::ProtocolKey LastKey;
bool ValidateKey(ProtBase::ProtocolKey key);
void InvalidateKey(ProtBase::ProtocolKey& key);
void InvalidateLast();
// Takes the last keyboard event (ANSIBase::LastKeyCode, LastCharacter)
// into LastKey when it is a protocol key, and consumes it.
void RecordLast();
bool IsLast(ProtBase::ProtocolKey key, bool anyKey, bool show);

// Hands the procedures the modules below call to ProtocolPool (ModuleInit does it).
void InstallProtocolPool();

void ModuleInit();

}  // namespace ProtProcs
