// TvnCommProcs: the remote commands of the second command set.
//
// Data-tree targets: a partner addresses a record of the open experiment's
// data tree with five numbers, group, series, sweep and trace index (each
// 1..) and the level (0 root, 1 group, 2 series, 3 sweep, 4 trace); indices
// below the level are read but need not exist. The commands read and write
// labels and comments, count children, report and set the Replay window's
// target; "TargetSelected  " tells partners which target is shown.
//
// Markers: reading markers of the open experiment, adding general markers
// and solution changes (which also set the solution of one trace or of all),
// and listing markers or markers with series to the Notebook.
//
// Protocols and sequences: starting, selecting, deleting and listing them,
// the user-interface lock, hardware access; pool records as encoded blocks;
// new sequences and the sequence check; the imaging application's data and
// the imaging parameters of sequences.
//
// Every handler reads and checks its whole line before it changes anything:
// a line answered with "error_syntax" or "error_range" leaves the trees,
// markers, settings and selection as they were.
//
// The dispatcher (TvnComm) calls one handler per line.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Vivero.h"

namespace TvnCommProcs {

// ---- data-tree targets ----
// Reads the five numbers of a target. Without an open data file appends
// "invalid (no file)" and returns FALSE without reading or setting an error;
// a missing target record sets the range error.
bool ExtractPulTarget(GroupRecord*& group, SeriesRecord*& series, SweepRecord*& sweep, TraceRecord*& trace,
                      int32_t& level, void*& target);
// "g,s,w,t,level" of the current target (0 for a relative that is none).
void AppendCurrentTarget(Strings::Str text);
void GetTarget();
void GetChildren();
void GetLabel();
void SetLabel();
void GetComment();
void SetComment();
void SetTarget();
// Sends "TargetSelected  " and the current target to the partners when
// "BatchCommSync" is on and a data file is open.
void NotifyExternal();

// ---- markers ----
// The time argument by its length: 20 or more characters a date and time
// ("yyyy/mm/dd hh:mm:ss[.fff]" or "dd-Mon-yyyy hh:mm:ss[.fff]"), 8..19 a
// time of day today (hh:mm:ss[.fff]), "" or "0" now; anything else, and a
// text of those lengths that is no such date or time (a field out of its
// range included), sets the syntax error and returns FALSE.
bool MarkerCheckTime(const char* text, int32_t count, double& time);
// "INTERNAL" or "EXTERNAL" in any case; anything else sets the syntax error.
bool MarkerCheckInternal(const char* word, bool& internal);
void GetMarker();
void SetMarkerGeneral();
void SetMarkerSolutionIndex();
void SetMarkerSolutionValue();
void ListEventsToNotebook();
void ListMarkerToNotebook();

// ---- protocols, sequences and the program ----
// A menu enable state saved by DisableUserActions is held (restored and
// dropped by EnableUserActions; a second disable keeps the first state).
extern bool MenuStateIsValid;
extern int32_t OldMenuState;
// The busy check: TRUE when the command ends here (an error code is set,
// or "status_acquiring" / "status_executing" was appended).
bool StopProcessing();
// The check of the commands that change a pool sequence: TRUE, with
// "status_acquiring" appended, while a series is acquired. A running series
// builds each sweep's stimulus from its pool sequence but stores the
// sequence as it was at the series' start, so a change now would store
// sweeps with a stimulus other than the one played (the template editor
// refuses such changes too).
bool SequenceBusy();
void ExecuteProtocol();
// While a series waits for the imaging application's start (the imaging
// start state of the acquisition descriptor is not 0) the busy check is
// skipped, so that the partner can start the awaited sequence while the
// program counts as acquiring.
void ExecuteSequence();
void SelectSequence();
// Deletes a pool sequence (never the last one). The current sequence of
// the Control window and the editor moves to a remaining sequence first,
// and the generator forgets its last sequence.
void DeleteSequence();
void HardwareAccess();
void ListProtocols();
void ListSequences();
void SetDovurMode();
void SavePgfPool();
void GetVersion();
void DisableUserActions();
void EnableUserActions();

// ---- template blocks ----
// A pool record travels as its file form (the bytes of a pool file), two
// characters per byte, after a byte-order flag (1 least significant byte
// first) and the character count: "GetSeqBlock s,c,g,level" answers
// " 1, 160,<characters>" for a segment; "SetSeqBlock s,c,g,level,1,160,
// <characters>" writes it back in either byte order. A block must hold the
// whole record of its level; replacing a record clears its sequence's
// validated flag.
inline constexpr int32_t TempBufferSize = 10240;
alignas(16) extern char TempBuffer[TempBufferSize];
// The pool target s, c, g, level (1 sequence, 2 channel, 3 segment);
// missing records and level 0 set the range error.
bool ExtractPoolTarget(StimulationRecord*& sequence, ChannelRecord*& channel, StimSegmentRecord*& segment,
                       int32_t& level, void*& target);
// Appends " 1, " or " 0, " (this processor's byte order), 2n, "," and the
// characters; FALSE when the answer would not fit.
bool SendBlock(const void* bytes, int32_t n);
void GetSeqBlock();
void SetSeqBlock();

// ---- new sequences and the sequence check ----
// "NewSequence source,name,interval,trigger,sweeps,segments,d1,v1[,Tincr:x]
// [,Vincr:y],...": a copy of a pool sequence with new timing, every channel
// cut or extended (repeating its last segment) to the segment count, and
// the first channel's segments set from the pairs. The whole line, one
// pair per segment, is read before the copy is made.
void NewSequence();
// "CheckSequence name": "Passed", "Modified" or "error: "quoted message".
void CheckStimulus();

// ---- the imaging application ----
// Its data arrive as blocks like the template blocks (flag, count,
// characters) of 32-bit values; a block must hold every value its line
// announces. The values go to the photometry module.
void ImagingGetVersion();
void ImagingReplyToGetVersion();
void ImagingSetSeriesROI();
void ImagingSetHisto();
void ImagingSetRange();
void ImagingSetOverlapReadout();
void ImagingUpdateBinningModes();
// Imaging parameters of a pool sequence: "ImagingPrimeSeq name,WL1=340,
// ET1=50m,..." (keywords in any case; "RANGE=" sets the photometry module's
// ROI range, applied like the others only once the whole line was read),
// "ImagingGetParams name", "ImagingSetSeqROI name,count".
void ImagingPrimeSeq();
void ImagingGetParams();
void ImagingSetSeqROI();

void InitModule();
void ModuleInit();

}  // namespace TvnCommProcs
