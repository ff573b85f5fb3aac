// PgfProcs: the commands of the stimulus template editor: pool files and
// whole sequences, the segment table, the channel rows and the sequence's
// timing and leak settings.
//
// Every procedure named after an item is that item's procedure (PgfDialog
// installs them); it runs after the item stored the user's value, and the
// dialog's after-event refresh follows. A procedure that refuses a change
// restores the item's previous value and clears ModDialog::LastSelectedItem
// where the refresh must not treat the item as chosen. List procedures act
// on the final choice only (never while an entry is still being chosen).
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Tree.h"

namespace PgfProcs {

// ---- names ----
// The first pool sequence whose EntryName equals name (31 characters
// compared, case-sensitive), or nil.
StimulationRecord* FindSequence(Strings::CStr name);
// The same, skipping the sequence `except`.
StimulationRecord* DoFindSequence(Strings::CStr name, const StimulationRecord* except);
// Removes leading and trailing blanks.
void TrimName(Strings::Str text);
// Trims the name; refuses an empty name ("Empty Name String !") and one the
// pool already holds ("Name already taken !").
bool ValidName(Strings::Str name);
// Asks for a name (starting from `name`) until it is valid; FALSE (and the
// last chosen item cleared) when cancelled or refused.
bool NewSequenceName(Strings::CStr prompt, Strings::Str name);
// Appends a default sequence with one channel of one segment; nil (and
// nothing left behind) when a node cannot be made.
StimulationRecord* CreateSequence(Strings::CStr name);

// ---- pool files ----
// Asks for the pool file (a new one with forStore) and makes it the
// configured pool file; TRUE when a name was accepted.
bool ChangeFiles(bool forStore);
void DoLoad();
void DoSave();
void DoMerge();
// DoLoad, then channel 1 active and the editor refreshed.
void DoLoadAndUpdate();
// The remote-control load of the configured pool file: reply stays empty on
// success, else "error_file_not_loaded" or "error_pgf_invalid".
bool LoadNew(Strings::Str reply);

// ---- checks ----
// The pool tree; nil while the editor shows a replayed series' template.
Tree::TreeDescriptor* GetCurrentTree();
// Validates the current sequence and sets PgfBase::CheckingEnabled.
void ActivateChecks(bool interactive, bool firstCheck);
// Before storing, switching, copying or moving: re-enables checking; always
// TRUE.
[[nodiscard]] bool SequenceWithoutErrors();
// TRUE: the user may leave the editor (after re-running the checks).
bool AllowToSwitch();
// "Checking" switch: its procedure and update procedure; the blink while
// checking is off.
void EnableChecks();
void UpdateChecks();
void DoBlink();

// ---- sequences ----
// The paging rule of every paged row: position is the place (from 1) of the
// current entry in the page, offset the entries scrolled out before it;
// direction 0 back, 1 forward, 2 to the beginning, 3 to the end, other
// values only clamp. roomForNew leaves an empty place after the last entry.
void DoScroll(int32_t& position, int32_t& offset, int32_t count, int32_t pageSize, int32_t step, bool roomForNew,
              int32_t direction);
void TryScrollSeq(int32_t direction);
void TryScrollSeg(int32_t direction);
// Pages the sequence row so that pool sequence n is current.
void CheckScrollOffset(int32_t n);
// Makes pool sequence n current; with create, the place after the last
// sequence makes a new one (asking its name).
[[nodiscard]] bool SetPoolSequence(int32_t n, bool checkOld, bool create);
// Copies a sequence (a replayed series' template) into the pool.
void CopyToPool(StimulationRecord* sequence);

void DoSetPoolSequence();
void DoLeftSeqScroll();
void DoRightSeqScroll();
void DoBeginSeqScroll();
void DoEndSeqScroll();
void DoLeftSegScroll();
void DoRightSegScroll();
void DoBeginSegScroll();
void DoEndSegScroll();
void DoNewSequence();
void DoCopySequence();
void DoMoveSequence();
void DoDeleteSequence();
void DoEntryName();
void DoAnalName();
void DoStartWait();
[[nodiscard]] bool ExecuteSequence();
void DoExecute();

// ---- segments ----
// Inserts at index in the channel, or (common timing) in every channel that
// follows channel 1's timing; class 7 keeps the default class.
[[nodiscard]] bool InsertSegmentInSequence(StimulationRecord* sequence, ChannelRecord* channel, int32_t index,
                                           bool copy, uint8_t segmentClass);
bool InsertSegmentInChannel(StimulationRecord* sequence, ChannelRecord* channel, int32_t index, bool copy,
                            uint8_t segmentClass);
[[nodiscard]] bool DeleteSegmentFromSequence(StimulationRecord* sequence, ChannelRecord* channel,
                                             StimSegmentRecord* segment);
void DeleteSegmentFromChannel(ChannelRecord* channel, int32_t index);
void InsertMultipleSegsInSequence(StimulationRecord* sequence, ChannelRecord* channel, int32_t index);
bool InsertSegmentByIndex(ChannelRecord* channel, int32_t at, int32_t from);
bool AllowContinuousSegment(ChannelRecord* channel, int32_t index);
bool AllowDuplicate(const StimSegmentRecord* segment);
// The list entry and marks that show an increment mode.
void IncModeToChar(int32_t mode, int32_t& entry, uint16_t& marks);
// The new increment mode after a choice in the mode list.
int32_t IncModeFromList(int32_t mode, int32_t entry, uint16_t marks);
// Titles the factor row and shows the scan-rate row for scan rates.
void AddaptScanRate(bool scanRates, bool redraw);

void DoCheckStore();
void DoInsertDelete();
void DoSetVIncMode();
void DoSetTIncMode();
void SetVoltage();
void SetDuration();
void SetScanRate();
void ToggleScanRate();
// Ramps of the active channel: durations from scan rates and back.
void ScanRateToDuration();
void DurationToScanRate();
void CheckStimulus(StimulationRecord* sequence);

// ---- channels ----
// Makes channel n active, creating it first when n is past the last
// channel and create is TRUE (refused at 32 channels; selection of existing
// channels stays possible). Pages the rows so the channel is visible.
// Returns the active channel (nil for a sequence without channels).
ChannelRecord* SetOrCreateChannel(int32_t n, StimulationRecord* sequence, bool& created, bool create, bool noAdc);
// count >= 32: alert "Cannot create more than 32 channels!" and TRUE.
bool TooManyChannels(int32_t count);
// Appends a channel (a copy of the last one with output off); nil on failure.
ChannelRecord* CreateChannel(StimulationRecord* sequence);
// Deletes the channel unless it is the sequence's last one.
bool DeletedChannel(ChannelRecord*& channel);
// Channel number of the row an item of the channel rows belongs to.
int32_t RowChannel(int32_t item);
bool DacNotUsed(StimulationRecord* sequence, ChannelRecord* channel, uint8_t mode, int32_t dacChannel,
                int32_t dacBit, bool verbose);
// The DA and AD list entries that show a channel's output and input.
int32_t DacEntry(const ChannelRecord* channel);
int32_t AdcEntry(const ChannelRecord* channel);
// Makes the channel an edited row item belongs to (or its linked channel)
// active when it is close to the active one.
void SetRelevantDac(int32_t item);
void CheckSampleInterval(StimulationRecord* sequence, bool redraw);
void CheckActiveChannel();
// Number of recording channels up to and including the channel.
int32_t GetTraceIndex(StimulationRecord* sequence, const ChannelRecord* channel);
// Edits the channel's trace-math build instruction (tested before stored).
void EditTraceMath(ChannelRecord* channel);
void TryScrollChn(int32_t direction);

void DoSetPoolChn();
void SetDac();
void SetAdc();
void UpdateDac1();
void UpdateDac2();
void UpdateDac3();
void UpdateDac4();
void UpdateAdc1();
void UpdateAdc2();
void UpdateAdc3();
void UpdateAdc4();
void DoSetChn();
void UpdateActiveChannel();
void DoPageUpChnScroll();
void DoUpChnScroll();
void DoDownChnScroll();
void DoPageDownChnScroll();
void DoSetStimID();
void DoSetCompMode();
void DoSetLeakOn();
// In replay-template mode: the stored traces recorded for the row's
// channel are linked to the channel entered, in every sweep of the
// replayed series.
void DoSetLink();
// The trace identifier of the stored traces of channel n of a replayed
// template: the build instruction's TCOUNT, else (for traces without
// channel numbers) the channel's place among the recording channels, else
// the trace of the target sweep recorded by channel n; 0 when none.
int32_t GetTraceID(StimulationRecord* sequence, int32_t n);
void UpdateAllStimID();

// ---- timing and leak settings ----
void CheckIfSampleMultiple();
void CheckSweepInterval();
void SetStartSeg();
void SetStartTime();
void CheckTimeSegments();
void SetNoLeaks();
void SetLeakComp();

void ModuleInit();

}  // namespace PgfProcs
