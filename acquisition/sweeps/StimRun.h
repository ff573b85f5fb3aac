// StimRun: the acquisition descriptor of the running series.
//
// `StimRun::AqDescr` is the one record that says which stimulation of the
// template pool is acquired, where its group, series and sweep sit in the data
// tree, which dovur of the sweep (a leak dovur or the main dovur) runs, the
// channel lists and buffer addresses handed to the acquisition interface, the
// timing of the current dovur and of the next sweep, and the flags read by the
// sweep cycle, protocol execution and the outside modules. Everything runs on
// the main thread; other modules read and write the record directly between
// the sweep-cycle calls.
//
// Record pointers point to records owned by the data tree or the stimulus
// trees and are never freed through the descriptor. `Stim`, `Group`, `Series`
// and `Sweep` are valid only while `SourceStim` is not nil.
//
// Per-channel tables: a stimulation holds up to `MaxChannels` (32) channels,
// so `ChannelTraces` is indexed by the channel's position 1..32 (entry 0 is
// unused) and `SlowValues` holds one value per ADC-list entry (0..21); the
// DAC and ADC lists hold up to `ListEntries` (22) entries.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Vivero.h"

namespace StimRun {

inline constexpr int32_t ListEntries = 22;  // DAC and ADC list entries 0..21
inline constexpr int32_t MaxChannels = 32;  // channels of a stimulation

// Which dovur of a sweep runs (`AqDescrRecord::DovurKind`).
enum DovurKinds : uint8_t { NoDovur = 0, LeakBeforeMain = 1, MainDovur = 2, LeakAfterMain = 3 };

// Start flags handed to the interface at each start.
inline constexpr uint16_t StartStimulus = 1;  // the stimulation has DAC channels
inline constexpr uint16_t StartExternalTrigger = 8;

struct AqDescrRecord {
  // Timing (ProgramTime seconds).
  double NextSweepTime;     // start of the current sweep + sweep interval
  double RepeatTime;        // > 0: a running-average repetition waits to start
  double DovurStart;
  double StimulusEnd;       // DovurStart + StimulusDuration; moved while waiting for a trigger
  double StimulusDuration;  // (DovurPoints + 1) x sample interval
  double SimulatedStart;    // dovur start in no-board mode
  double NextSlowSample;
  double HardLeakZero;
  float SlowValues[ListEntries];  // latest value of each ADC-list entry in slow acquisition

  // Per-channel lists.
  TraceRecord* ChannelTraces[MaxChannels + 1];  // by channel position 1..32
  int16_t* DacBuffers[ListEntries];             // stimulus words of each DAC-list entry
  int16_t* AdcBuffers[ListEntries];             // samples of each ADC-list entry
  int16_t DacList[ListEntries];                 // DAC numbers; 8 digital, 9 digital with a mode switch
  int16_t AdcList[ListEntries];                 // ADC numbers; 16 digital input
  int16_t DacHolding[ListEntries];              // DAC units after the stimulus

  // Records of the running series.
  StimulationRecord* SourceStim;  // the pool's stimulation; nil: no series
  StimulationRecord* Stim;        // its copy in the experiment's stimulus tree
  GroupRecord* Group;
  SeriesRecord* Series;
  SweepRecord* Sweep;

  // Counters.
  int32_t SweepNumber;     // 1-based
  int32_t LeakIndex;       // 0 main dovur, k the k-th leak dovur
  int32_t RunningAverage;  // repetitions averaged per sweep
  int32_t MainPoints, LeakPoints, DovurPoints;
  int32_t SamplesRead;
  int32_t SlowIndex;
  int32_t SwitchChannel, SwitchSegment;  // amplifier mode switch: > 0 to VC, < 0 to CC

  // Flags.
  uint16_t StartFlags;
  uint8_t DovurKind;
  bool SweepComplete;
  bool TimedNextSweep;
  uint8_t ProtocolState;
  bool WaitingForNextSweep;
  bool WaitForTrigger;
  bool StoreSeries;
  bool HasLockIn, HasChirp;
  bool RegularSeries;
  bool Simulated;
  bool SlowMode;
  bool ImmediateMode;
  bool ReadTimeout;

  // Probe-selector template state.
  bool ProbeTemplate;
  int32_t ProbeStart;
  int32_t ProbeSweepRepeat;
  int32_t ProbeSweepRepeats;
  int32_t ProbeSeriesPosition;
  int32_t ProbeSeriesRepeats;

  // Starter's data.
  char MethodName[32];
  int32_t MethodNumber;
};

extern AqDescrRecord AqDescr;
// TRUE from a successful acquisition start until the dovur is read out or halted.
extern bool AqRunning;

// A series is a template series when it repeats sweeps or series per probe.
bool IsTemplateSeries();

// Sets up sweep `sweepNumber` (1-based) of the series of the pool's
// stimulation: for a new series first the series (checks, a series record,
// the stimulation's frozen copy in the experiment's stimulus tree, buffers,
// storing), then the sweep record, its stimulus, its traces (stored main
// traces, stored leak traces with the single leaks, traces not stored, leak
// traces not stored) with their trace counts, and the running average.
// name: a series name (empty: the stimulation's name), cleared once used.
// FALSE after a refusal (shown as a Notebook alert line and an alert unless
// the callee reported it); a partly added sweep of a stored series is removed
// again with a series or group it leaves empty, and SourceStim is nil.
bool SetupSweep(Strings::Str name, StimulationRecord* stimulation, bool newSeries, int32_t sweepNumber,
                bool regularSeries, bool correctInterval, bool simulated);
// A series refused or dropped before its end gives back what its set-up
// changed outside its own records: the probe selector's per-probe channels
// and the hardware leak compensation's channel, routing and modes leave the
// pool sequence and the amplifier as the user had them, and its gap-free
// stream ends; the Control window gets back the comment that a series
// refused in its first sweep took. `source` is the series' pool sequence.
void GiveBackSetUp(StimulationRecord* source);
// A sweep refused before it recorded anything goes from the data tree of a
// stored series, with the series it leaves empty (the group stays), and
// SourceStim is nil; the selection is brought to the last sweep when
// anything was removed (`removed` TRUE: the set-up removed something before).
void DropRefusedSweep(bool removed);
// The comment the series' set-up took from the Control window ("ClearComment"
// on): with giveBack, back into the window unless the user typed another;
// either way forgotten.
void SettleTakenComment(bool giveBack);
// The page width of a stimulation: its longest channel, or the default page
// width when the sample interval is longer than that.
double GetPageWidth(StimulationRecord* stimulation);

// Brings the Replay selection to the last sweep of the data tree (or its
// last group).
void ResetTreeSelection();

// ---- the sweep cycle ----
//
// Protocol execution drives a series: SetupSweep, StartSweep, then
// StillAcquiring on every pass until it answers FALSE, then ResumeMainOrLeak
// (which starts the next dovur of the P/n scheme, or completes and stores
// the sweep); DisplaySweep once per complete sweep; EndOfSeries after the
// last sweep or a break.

// The program clock of the sweep cycle and its precise wait; tests put a
// simulated clock here. Default RealTime::GetTime and RealTime::WaitSeconds.
using ClockProc = double (*)();
using WaitProc = void (*)(double seconds);
extern ClockProc Clock;
extern WaitProc Wait;
// The interface's read of `samples` samples of each of the first `adcCount`
// ADC-list entries (halting it when `halt`); `delivered` (when given)
// receives the samples per channel that arrived. ReadStimAndSample calls it.
// Default Vrl::ReadStimAndSample (which reads nothing while the interface is
// closed: in no-board mode the buffers already hold the echoed stimulus);
// tests put a simulated interface here.
using InterfaceReadProc = bool (*)(int32_t adcCount, int32_t samples, bool halt, int16_t* const* buffers,
                                   int32_t* delivered);
extern InterfaceReadProc InterfaceRead;

// Starts the first dovur of the prepared sweep: leak pulse 1 when the
// stimulation plays its leak pulses before the main dovur (leak count > 0
// and a negative leak delay), else the main dovur. startTime receives the
// start; requestedStart 0 starts at once, a later time waits for it (not
// with a trigger). FALSE without a series or sweep, or when the start failed
// (then SourceStim is nil when the sweep fields could not be filled).
bool StartSweep(bool newSeries, double& startTime, double requestedStart);
// Starts dovur `kind` (leak index `leakIndex`) of the current sweep.
bool DoStartSweep(int32_t leakIndex, uint8_t kind, bool newSeries, double& startTime, double requestedStart);
// TRUE while the dovur runs. latestEnd: the caller's running maximum of
// StimulusEnd (moved while a trigger is awaited); now: the time of the poll;
// ok FALSE when the acquisition failed (the program is then in break).
bool StillAcquiring(double& latestEnd, double& now, bool& ok);
// The DAC and ADC lists, buffers and after-stimulus holding of a dovur.
bool PrepareStimulus(bool newSeries, uint8_t kind, bool adoptInterval);
bool FillAmplFields(int32_t sweepNumber);
bool FillSweepFields(bool newSeries);
// Reads `points` samples of each ADC-list entry into the buffers;
// `delivered` (when given) receives how many arrived (fewer only when the
// interface had no more).
bool ReadStimAndSample(int32_t points, bool halt, int16_t* const* buffers, int32_t count,
                       int32_t* delivered = nullptr);
// Samples of the running dovur available now; FALSE (and ok FALSE) when the
// interface failed or stopped the acquisition itself (FIFO overflows).
[[nodiscard]] bool GetAvailableData(int32_t& available, double now, bool& ok, bool& timeout);
// TRUE when the channel's leak pulse `LeakIndex` plays the inverted stimulus.
bool InvertedLeak(const ChannelRecord* channel);
// Halts the interface and ResetState; ResetState removes the start guard
// and clears AqRunning.
void Halt();
void ResetState();
// The interface still runs (slow mode: AqRunning).
bool VrlIsBusy();

// After StillAcquiring said the dovur finished: reads it out and starts the
// next dovur, or completes the sweep (after-sweep chain, storing), or
// repeats it for the running average. waiting: TRUE when the sweep goes on
// (keep polling); stop: the caller is stopping (no new dovur). FALSE when a
// read-out, store or start failed.
bool ResumeMainOrLeak(double now, bool& waiting, bool stop, bool lastSweep);
// Appends the sweep to the tree files when "FileFlush" is 2 (not the last
// sweep of the stimulation, not a template series); FALSE when the tree
// files did not take it.
bool FlushSweep();
// Amplifier and output housekeeping after a dovur.
void UpdateAmplifierSettings();
// Hands the complete sweep to the display route once.
void DisplaySweep(bool lastSweep);
// Ends the series: drops an incomplete last sweep, corrects the sweep count,
// appends the series to the tree files, restores the outputs and runs the
// end-of-series hooks; SourceStim, Stim, Series and Sweep become nil.
bool EndOfSeries(bool& nextTemplateSeries, bool abort);

// Clears the descriptor: times 0, record pointers nil, counters 0 with
// RunningAverage and ProbeSweepRepeat 1, the per-series flags FALSE and all
// buffer pointers nil. The lists, the slow-acquisition values, RepeatTime,
// the switch, the start flags, HasLockIn, HasChirp, ProbeStart, the probe
// series position and repeats and MethodName keep their values; each series
// and dovur start sets them before use.
void InitAqDescr();
// AqRunning := FALSE; clears the buffer layout without freeing.
void InitModule();
// Releases the ADC, trace and stimulus buffers.
void Shutdown();
void ModuleInit();

}  // namespace StimRun
