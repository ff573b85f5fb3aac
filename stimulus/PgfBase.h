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
struct StimulationRecord;
struct ChannelRecord;
struct StimSegmentRecord;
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
// The pool view kept while the editor shows a replayed series' template.
extern int32_t OldSeqScrollOffset, OldActiveSeqIndex, OldChnScrollOffset, OldActiveChnIndex;
// The sequence of the last InitAll.
extern Stim::StimulationRecord* CurrentReplaySeq;

// TRUE until the first pool load at start-up (see PgfPool::DoLoad).
extern bool LoadStartupPgf;
// Sequences are validated while the editor refreshes.
extern bool CheckingEnabled;
// The once-only amplitude warnings of a series of checks are still due.
extern bool FirstCheck;
extern bool NeedsRedraw;

// A record of the pool (a sequence, a channel, a segment) with its children
// is about to be freed: a value drag writing into one of them ends without
// writing. DeleteRecord tells so and frees the record.
void RecordsGoing(const void* node);
void DeleteRecord(void* node);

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
// UpdateEverything with checks (callers that changed templates).
void UpdateAll();
// Draws the stimulus picture of the current sequence (settings'
// "PgfPictMode") into the editor's picture item.
void UpdateCartoon();

// ---- amplitude labels of the editor ----
// The name of the holding level of the active channel ("V-memb", "I-memb",
// "E-init", "I-init", "Resting", "Holding").
extern char VmembrText[16];
// What SetAmplModeText last showed (the refresh compares with them).
extern uint16_t OldStimToDac;
extern uint8_t OldAmplMode;
extern bool OldShowReplaySeq;
// The output kind (analog, digital word, digital bit) the labels were set
// for: a digital output is titled and limited apart from an analog one with
// the same flags.
extern uint8_t OldDacKind;
// Makes the next refresh title the amplitudes whatever the channel: for a
// new editor window, whose items show their first titles.
void ForgetAmplModeText();
// Titles and units that name the amplitude of the channel's output: the
// holding frame, the segment table's voltage rows, the leak-holding field.
void SetAmplModeText(Stim::ChannelRecord* channel);
// The number format, step and limits of an amplitude (or, with increment,
// an amplitude-increment) field for the channel's output.
void SetAmplDragFactors(int32_t item, const Stim::ChannelRecord* channel, bool increment);

// ---- the editor's refresh ----
// Binds one item: to value (or, without one, to the item's own storage,
// where drags, numbers and check boxes show "---"); active gives the
// active-parameter colour. Nothing is redrawn.
void SetItem(int32_t item, void* value, bool active);
// Shows or hides one item (redraws a shown item).
void ShowItem(int32_t item, bool visible);
// Pages the sequence row to the sequence and fills the six switches.
void InitSeqMenu(Stim::StimulationRecord* sequence, bool redraw);
// Draw procedure of an amplitude item whose segment holds the holding
// level: VmembrText in a drop-shadow frame.
void TextIsVmemb(int32_t item);
// Shows or hides the leak-pulse group (items 174 to 186).
void ShowLeakItems(bool visible);
// Binds the sequence, channel-row and segment-column items.
void InitPGFMenu(Stim::StimulationRecord* sequence);
// InitSeqMenu, InitPGFMenu, the checks (with check) and the figures.
void InitAll(Stim::StimulationRecord* sequence, bool redrawRow, bool check);
// The window title from the pool file name.
void SetTitle();

// The segment whose timing column `index` (from 1) of a channel shows:
// its own with own timing, else the one of the sequence's time source,
// channel 1. Nil when there is none.
Stim::StimSegmentRecord* TimingSegment(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel,
                                       int32_t index);
// The stimulus-to-DA set of a channel without DA output: empty, or
// {ApplyStimScale} for channel 1 in program kinds 0 to 2.
uint16_t NoDacStimToDac(int32_t channelNumber);
// Bytes one sweep of the sequence stores (traces and leaks); points[n - 1]
// receives the points of channel n (up to 32 channels).
int64_t StoredSweepBytes(Stim::StimulationRecord* sequence, double storedSweepLength, int32_t points[32]);
// The figures InitAll shows (items 291 to 302): lengths in seconds,
// points and the bytes one sweep stores.
struct Figures {
  double storedLength = 0, templateLength = 0, stimulusLength = 0;
  int32_t templatePoints = 0, stimulusPoints = 0, traces = 0;
  int64_t storedBytes = 0;
};
Figures ComputeFigures(Stim::StimulationRecord* sequence, Stim::ChannelRecord* active, int32_t points[32]);
// The stored-size figure: bytes, kb from 102400 on, MB from 104857600 on.
int64_t StoredSizeFigure(int64_t bytes, const char*& unit);

// Sets the editor state to its start values (the pool is left alone).
void InitModule();
void ModuleInit();

}  // namespace PgfBase
