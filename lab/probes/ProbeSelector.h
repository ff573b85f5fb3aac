// ProbeSelector: the probes of a multi-probe amplifier unit.
//
// A unit holds up to 8 amplifier boards, each switched by a probe selector
// between up to 16 headstage positions; a probe is one (board, position)
// pair, numbered board + (position - 1) x boards + 1 (1-based, boards
// 0-based). This module keeps how many boards and positions take part, which
// probes, boards and positions are switched active (the check boxes of the
// "Probe Selectors" window, which exist while the window does), the
// per-probe solutions remote partners set, the per-probe holdings remembered
// during a template series, and runs an action once for every active probe.
//
// A template sequence ("HT-template": one channel, template byte 1 or 2) is
// run on every probe at once: the channel is duplicated once per board, the
// positions are walked one after the other, and the data tree is reshaped so
// that one sweep (byte 1) or one series (byte 2) holds the traces of every
// probe. The sweep layer calls the template procedures at fixed points of a
// series and keeps the run's counters.
//
// Boards and positions are switched only through the amplifier layer
// (Qor9n::SetQ9Board, BravikQor9::SetBoard); the state records of the boards
// are read from the model-9/10 core (Q9Select::GetStateAdr).
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Vivero.h"
#include "ui/dialogs/DialogTypes.h"

namespace ProbeSelector {

inline constexpr int32_t kMaxAmplifiers = 8;
inline constexpr int32_t kMaxPositions = 16;
inline constexpr int32_t kProbes = 128;
inline constexpr int32_t kStoreEntries = 32;
// Bit of a channel's StimToDacFlags: the channel of an inactive probe, whose
// every segment outputs the channel's holding.
inline constexpr uint16_t kInactiveProbeFlag = 1u << 14;

// ---- module state ----------------------------------------------------------------
extern int32_t ActiveAmplifiers;  // A, copied when the window is made; 0 before
extern int32_t ActiveSelectors;   // S, copied when the window is made; 0 before
extern int32_t ActiveColumn;      // position all boards were last switched to (1-based); 0 before
extern int32_t TargetParam;       // pool parameter edited per board, 1..10

extern int32_t ProbeIntSolIndex[kProbes], ProbeExtSolIndex[kProbes];
extern double ProbeIntSolValue[kProbes], ProbeExtSolValue[kProbes];
extern char ProbeIntSolName[kProbes][32], ProbeExtSolName[kProbes][32];

// The holding, DA and AD channel of a probe recorded during a template
// series; probe 0 marks a free entry.
struct ProbeStoreEntry {
  double Holding;
  int32_t DaChannel;
  int32_t AdChannel;
  uint8_t Probe;
};
extern ProbeStoreEntry TempStore[kStoreEntries];

// The window and the values of its check boxes: the probe flag of
// (amplifier a, position p) at [a - 1][p - 1], the amplifier and position
// flags. They count only while the window exists.
extern DialogTypes::DialogRecord Dialog;
inline constexpr int32_t kItems = 571;
extern bool ProbeBox[kMaxAmplifiers][kMaxPositions];
extern bool AmplifierBox[kMaxAmplifiers];
extern bool PositionBox[kMaxPositions];

// ---- probe numbering ----------------------------------------------------------------
// amplifier (0-based), position (1-based) -> probe index.
int32_t StateToAmplIndex(int32_t board, int32_t position);
// The probe index of a board's traces.
int32_t GetAmplIndex(bool templateFlag, int32_t board);
// The board (0-based) and position (1-based, 0 without selector) of a probe.
void GetAmplStateIndices(StimulationRecord* stimulation, int32_t index, int32_t& board, int32_t& position);
int32_t GetTraceID(StimulationRecord* stimulation, ChannelRecord* channel, int32_t fallback);
int32_t GetTraceIDLeak(StimulationRecord* stimulation, ChannelRecord* channel, int32_t fallback);
// Number of probe channels a stimulation records.
int32_t GetMaxAmplifiers(StimulationRecord* stimulation, int32_t boards);
bool IsTemplate(const StimulationRecord* stimulation);

// ---- active flags and positions -----------------------------------------------------
bool WindowExists();
// Probe flag of (amplifier 1..A, position 1..S), amplifier flag, position flag.
bool ProbeFlag(int32_t amplifier, int32_t position);
bool AmplifierFlag(int32_t amplifier);
bool PositionFlag(int32_t position);
bool ProbeIsActive(StimulationRecord* stimulation, int32_t board, int32_t position);
void SetSelector(int32_t n);
void SetPosition(int32_t n);
void SetNextPosition();
using Procedure = void (*)();
void ForAllDo(Procedure procedure);
int32_t FirstActivePos();
int32_t NextActivePos(int32_t n);
int32_t LastActivePos();
// Switching one board (0-based) or all boards to position index n (0-based).
void SetOnePosition(int32_t amplifier, int32_t n, bool full);
void DoSetColumn(int32_t n, bool full);

// ---- holdings -----------------------------------------------------------------------
double GetHoldingFromState(const void* state);
double PresentHolding(StimulationRecord* stimulation, ChannelRecord* channel);
bool SetDASourceHolding(StimulationRecord* stimulation, ChannelRecord* channel);
bool ValidHolding(StimulationRecord* stimulation);
void FixupHolding(TraceRecord* trace, StimulationRecord* stimulation, ChannelRecord* channel);
int32_t NextFreeStoreIndex();  // -1 when all are used
int32_t StoreIndexFromTrace(const TraceRecord* trace);  // -1 when none

// ---- per-probe parameters and solutions ------------------------------------------------
double SegmentAmplitude(int32_t sweep, StimulationRecord* stimulation, ChannelRecord* channel,
                        StimSegmentRecord* segment, double holding, bool gapFree);
void UpdateParams();
bool ProcessSolutionIndex(int32_t probe, int32_t index, bool internal, Strings::Str message);
bool ProcessSolutionValue(int32_t probe, double value, bool internal, Strings::CStr name, Strings::Str message);
void SetTraceSolution(TraceRecord* trace);

// ---- labels ---------------------------------------------------------------------------
void SetTraceLabel(StimulationRecord* stimulation, TraceRecord* trace, bool voltage, bool current);
void SetSweepLabel(StimulationRecord* stimulation, SweepRecord* sweep, bool storeFlag, int32_t start);

// ---- template series ---------------------------------------------------------------------
// The counters are the sweep layer's: start position, position counter, sweep
// repeats, series index, series repeats and the saved store flag of the
// template's channel 1.
bool SetFirstActiveProbe(StimulationRecord* stimulation, int32_t& start, int32_t& positionCounter,
                         int32_t& sweepRepeats, int32_t& seriesIndex, int32_t& seriesRepeats, bool& savedStore);
bool ExpandStim(StimulationRecord* stimulation, bool savedStore);
void CollapseStimSeq(StimulationRecord* stimulation, bool savedStore, bool refresh);
bool DisableChannels(StimulationRecord* stimulation, StimulationRecord* stored, bool savedStore);
bool Resume(StimulationRecord* stimulation, StimulationRecord* stored, SeriesRecord* series, SweepRecord*& sweep,
            bool savedStore, int32_t start, int32_t& positionCounter, int32_t& sweepRepeats, bool& morePositions);
bool EndOfSeries(StimulationRecord* stimulation, StimulationRecord* stored, GroupRecord* group,
                 SeriesRecord*& series, SweepRecord* sweep, bool savedStore, int32_t start, int32_t positionCounter,
                 int32_t sweepRepeats, int32_t seriesIndex, int32_t& seriesRepeats, bool& repeatSeries,
                 bool& resetSelection, bool stop);
// Merging a sweep's traces into another one of the data tree: its main
// traces after the target's, then its leak traces after all of those.
bool CopyTracesToSweep(SweepRecord* sweep, SweepRecord* target);

// ---- the window -------------------------------------------------------------------------
bool Initialize();
void Shutdown();
void AddWindowSelection(int32_t& count);
void UpdateActiveAmplifier();
void UpdateColumns();
void UpdateParamLabels();
void SetTargetParams();
void EnableParams();
void ResetColors();
// TRUE: the item is not executed (undefined, hidden or disabled, or a
// switching item while a series is acquired).
bool CheckModification(int32_t item);
// Shows amplifier (0-based) at its position (1-based; -1: every position
// switch on, as without a selector).
void ShowProbeSwitches(int32_t amplifier, int32_t position);
// Whether a "SetProbe" switch (amplifier and position 1-based) or a
// "SetColumn" switch shows on.
bool ProbeSwitchOn(int32_t amplifier, int32_t position);
bool ColumnSwitchOn(int32_t position);
void ClearWindowState();
bool BroadcastCall(int32_t message);
// The window's size for A boards and S positions.
void WindowSize(int32_t amplifiers, int32_t positions, int32_t& width, int32_t& height);
// The stored window place scaled for the present screen (the amplifier
// settings call it after reading them).
void GetDialogPos();
// Lets the amplifier settings capture the window's place before they are
// written.
void RegisterPlace();

void InitModule();
// Hands the procedures the amplifier facade calls to its table ProbeCalls;
// ModuleInit does it too.
void InstallProbeCalls();
// Hands UpdateParams and CollapseStimSeq to the stimulus pool
// (PgfPool::SetProbeProcs); ModuleInit does it.
void InstallPoolProcs();
void ModuleInit();

}  // namespace ProbeSelector
