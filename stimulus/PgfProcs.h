// PgfProcs: the commands on the sequences of the stimulus template pool.
#pragma once

#include "base/Strings.h"
#include "records/Stim.h"

namespace PgfProcs {

// The first pool sequence whose EntryName equals name (31 characters
// compared), or nil.
StimulationRecord* FindSequence(Strings::CStr name);
// The same, skipping the sequence `except`.
StimulationRecord* DoFindSequence(Strings::CStr name, const StimulationRecord* except);

// ---- editor commands (item procedures of the editor window) ----
// Sequence row switches: make the clicked sequence current.
void DoSetPoolSeq();
// "NEW": appends a default sequence under a new name and makes it current.
void DoNewSequence();
// "DELETE": deletes the current sequence (never the last one of the pool).
void DoDeleteSequence();
// "LIST": the listing of the current sequence into the Notebook.
void DoList();
// Segment class lists: a class, or Insert / Duplicate / Delete of the
// column's segment; on the first empty column a new segment is appended.
void DoSetSegmentClass();
// Channel row switches: make the row's channel active.
void DoSetPoolChn();
// DA and AD lists of the channel rows: the output or input of the row's
// channel; on the empty row after the last channel a channel is created;
// "off" on both deletes the channel (never the first).
void SetDac();
void SetAdc();
// Channel arrows 217..220: page up, up, down, page down.
void DoScrollChannels();

// Makes channel n of the sequence active, creating it first when n is past
// the last channel and create is TRUE (refused at 32 channels). Pages the
// channel rows so the channel is visible. Returns the active channel (nil
// for a sequence without channels); created tells whether it was made.
ChannelRecord* SetOrCreateChannel(int32_t n, StimulationRecord* sequence, bool& created, bool create, bool noAdc);
// count >= 32: alert "Cannot create more than 32 channels!" and TRUE.
bool TooManyChannels(int32_t count);
// Appends a channel (a copy of the last one with output off); nil on failure.
ChannelRecord* CreateChannel(StimulationRecord* sequence);
// Channel number of the row an item of the channel rows belongs to.
int32_t RowChannel(int32_t item);

void ModuleInit();

}  // namespace PgfProcs
