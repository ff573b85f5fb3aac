// PgfBase: the state of the stimulus template pool and of its editor.
//
// The pool tree and its root live here (PgfPool creates, replaces and
// disposes them); the stimulus queries read the pool parameters of the root.
// The visible part of the pool is SeqScrollOffset + ActiveSeqIndex (the
// current pool sequence) and ChnScrollOffset + ActiveChnIndex (the current
// channel). Main thread only.
#pragma once

#include <cstdint>

namespace Stim {
struct StimRootRecord;
struct ChannelRecord;
}
namespace Tree {
struct TreeDescriptor;
}

namespace PgfBase {

// The pool tree and its root record; nil when no pool exists.
extern Tree::TreeDescriptor* PgfPoolTree;
extern Stim::StimRootRecord* PgfPoolRoot;

// The visible part of the pool.
extern int32_t SeqScrollOffset;
extern int32_t ActiveSeqIndex;
extern int32_t ChnScrollOffset;
extern int32_t ActiveChnIndex;
extern int32_t SegScrollOffset;

// TRUE until the first pool load at start-up (see PgfPool::DoLoad).
extern bool LoadStartupPgf;
// Sequences are validated while the editor refreshes.
extern bool CheckingEnabled;
// The once-only amplitude warnings of a series of checks are still due.
extern bool FirstCheck;
extern bool NeedsRedraw;

// Parameter substitution: for a source 2..11, the value of pool parameter
// source-2 of row 0 is written into value (when the pool root exists);
// returns value.
double SubstituteParameter(double& value, int32_t source);

// Refreshes the editor window from the pool (after a load or a new pool).
// The editor installs its refresh with SetRefresh; without one nothing is
// drawn and only NeedsRedraw is set.
using RefreshProc = void (*)(bool full);
void SetRefresh(RefreshProc refresh);
void UpdateEverything(bool full);

// ---- amplitude labels of the editor ----
// The name of the holding level of the active channel ("V-memb", "I-memb",
// "E-init", "I-init", "Resting", "Holding").
extern char VmembrText[16];
// What SetAmplModeText last showed (the refresh compares with them).
extern uint16_t OldStimToDac;
extern uint8_t OldAmplMode;
extern bool OldShowReplaySeq;
// Titles and units that name the amplitude of the channel's output: the
// holding frame, the segment table's voltage rows, the leak-holding field.
void SetAmplModeText(Stim::ChannelRecord* channel);
// The number format, step and limits of an amplitude (or, with increment,
// an amplitude-increment) field for the channel's output.
void SetAmplDragFactors(int32_t item, const Stim::ChannelRecord* channel, bool increment);

void ModuleInit();

}  // namespace PgfBase
