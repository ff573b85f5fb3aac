// ProtRun: protocol execution and series acquisition under protocol control.
//
// A run has no thread of its own: the main event filter calls NextProtocol
// on every pass, and each call does what is due and returns. A run executes
// the events of the current protocol (ProtBase::Protocol) from a first to a
// last index; all events between two blocking points run in the same pass.
// `Run.NextTime` is the schedule: each executed delay adds to it, and a
// schedule that has fallen behind the clock catches up instead of running
// events in a burst. Series and Sweep events (and StartSeq, outside any
// protocol) start a series of the sweep acquisition, which the following
// passes drive sweep by sweep until it ends.
//
// Flow events move `Run.EventIndex`: REPEAT/END_REPEAT, BREAK, GOTO, IF/
// ELSIF/ELSE/END_IF and Chain. Protocol calls keep a stack of pool
// positions (not references), 49 calls deep.
//
// Indices count the events of a protocol from 0; the tree counts children
// from 1, so event i is child i + 1.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"
#include "records/Stim.h"

namespace ProtRun {

// The execution clock; tests put a virtual clock here. Default RealTime::GetTime.
using ClockProc = double (*)();
extern ClockProc Clock;

// The sweep set-up of the sweep acquisition (default StimRun::SetupSweep);
// tests put a stand-in here.
using SetupSweepProc = bool (*)(Strings::Str name, StimulationRecord* stimulation, bool newSeries,
                                int32_t sweepNumber, bool regularSeries, bool correctInterval, bool simulated);
extern SetupSweepProc SetupSweep;
// The sweep cycle the series driver runs: start, poll, complete, show and end
// the sweeps of a series. The defaults are the sweep acquisition's
// procedures (StimRun); tests put a cycle of their own here.
struct SweepCycleCalls {
  bool (*StartSweep)(bool newSeries, double& startTime, double requestedStart);
  bool (*StillAcquiring)(double& latestEnd, double& now, bool& ok);
  bool (*ResumeMainOrLeak)(double now, bool& waiting, bool stop, bool lastSweep);
  void (*DisplaySweep)(bool lastSweep);
  bool (*EndOfSeries)(bool& nextTemplateSeries, bool abort);
};
extern SweepCycleCalls Cycle;
SweepCycleCalls StimRunCycle();

struct RunRecord {
  int32_t ShownRepeatIndex;
  int32_t ShownRepeatCount;
  int32_t ShownRepeatLine;  // 1-based event number of the REPEAT shown
  uint8_t ShownRepeatMode;
  double NextTime;          // the schedule of the next event
  char NextSeriesLabel[32];
  StimulationRecord* Sequence;  // the series' sequence; nil when none
  int32_t SweepNumber;          // 1-based; 0 before the first
  int32_t LastIndex;            // last event of the range; -1: no run
  int32_t EventIndex;           // the event executed last
  int32_t SweepEventEntry;      // 1-based position of the Sweep event acquiring; 0 none
  bool SingleSweep;
  bool FromProtocol;
  bool ShowProgress;
  bool StepMode;
  bool StartedByPartner;  // a partner of the batch link started the run
  ProtBase::ProtocolKey PendingKey;
  bool PendingAnyKey;
};
extern RunRecord Run;

extern bool ExecutingEvent;  // re-entry guard of ExecuteNextEvent
extern bool AcquiringAD;     // a series was started and has not ended
extern bool DoUpdateRmemb;   // refresh the I/O control readings while waiting
extern bool ShowDenoAlert;   // ask before acquiring simulated data
extern bool InAcquireSeq;    // re-entry guard of AcquireSeq
// A method of the external electrochemistry workstation runs; the run waits.
extern bool ThalesRunning;
// The text of the editor's "Repeat Status" item.
extern char RepeatStatus[80];

// ---- the call stack ----
using CompletionProc = void (*)(int32_t entry);
struct CallStackEntry {
  CompletionProc Completion;
  int32_t CallerPosition;  // 1-based pool positions
  int32_t CalledPosition;
  int32_t ChainIndex;      // the Chain event in the caller
  int32_t SavedRepeatIndex;
  int32_t SavedRepeatCount;
  int32_t SavedRepeatLine;
  int16_t SavedRepeatMode;
};
inline constexpr int32_t StackSize = 50;  // entry 49: completion of a chain started outside a run
extern CallStackEntry Stack[StackSize];
extern int32_t StackIndex;
void NoCompletion(int32_t entry);

// ---- engine ----
// Set by the batch link while it starts a protocol: the run it starts is a
// partner's, which may not start programs (its Launch events are refused).
extern bool PartnerStarting;
// The first active Launch event of the protocol or of a protocol it chains
// to (by name, in the pool in use); nil when it starts no program.
const ProtBase::EventRecord* FindLaunch(const ProtBase::ProtocolRecord* protocol);
// The Notebook line of a Launch refused to a partner's protocol.
void RefuseLaunch(const ProtBase::TextParams& params);
void NextProtocol();
void StartProtocol(int32_t first, int32_t last, bool stepMode, bool showProgress);
void StopProtocol();
bool ExecuteNextEvent(double& now);
bool ProcessEvent(ProtBase::EventRecord* event, double& now, bool& advance);
bool IsBlockingEvent(const ProtBase::EventRecord* event);
bool IsBlockingEventIgnoringDelay(const ProtBase::EventRecord* event);
// Executes a non-blocking event; FALSE for a blocking kind. A failure's
// message goes into `error` (the caller writes it).
bool Process_NonBlocking_Event(ProtBase::ProtocolRecord* protocol, ProtBase::EventRecord* event,
                               Strings::CStr prefix, bool write, Strings::Str error);
bool Process_Blocking_Event(ProtBase::EventRecord* event, bool write, double now, double& delay, bool& advance);
// The "execute" line of an event, when "WriteEvents" is on.
void WriteEvent(const ProtBase::EventRecord* event);
int32_t GetCurrentSweep();
bool IsWaiting();
bool IsNext();
// The editor's "Event" item: "none" or "<current> of <last>".
void UpdateEvent(Strings::Str text);

// ---- loops, breaks, jumps ----
void UpdateRepeatCounter(int32_t line, const ProtBase::RepeatParams& repeat);
void UpdateRepeatIcon();
void ClearRepeatCounter();
void UpdateRepeatSweepsCounter(const ProtBase::EventRecord* sweepEvent);
void HandleRepeatEndEvent(ProtBase::EventRecord* endRepeat, double now);
bool HandleBreakRepeat(int16_t level);
bool HandleBreakIf(int16_t level);
bool SkipToLabel(ProtBase::EventRecord* gotoEvent, Strings::CStr mark);
[[nodiscard]] bool SkipToLowerLevel(int32_t level);
void SkipEndEvents();
bool BreakKeyEncountered(const ProtBase::EventRecord* event, bool show);

// ---- conditions and calls ----
bool ExecuteIf(ProtBase::EventRecord* event, int32_t bodyLevel);
bool PrecedingIfBranchTaken(const ProtBase::EventRecord* event);
bool SkipToEndOfBranch(const ProtBase::EventRecord* event, int32_t bodyLevel);
bool ExecuteChain(Strings::CStr name, bool withReturn, CompletionProc completion);
[[nodiscard]] bool ReturnFromSubroutine();
void ReturnToStartProtocol();
bool NotWhileGapFree();

// ---- series ----
bool StartSeq(StimulationRecord* sequence, bool imagingReply, bool showProgress);
bool DoStartSeq(StimulationRecord* sequence, Strings::CStr label, int32_t code, double& now, bool fromProtocol,
                bool singleSweep, bool imagingReply, bool adjust, bool showProgress);
bool StartAcquiring(StimulationRecord* sequence, int32_t sweepNumber, double& now);
bool HWDemoAlert();
bool Process_Pgf_Event(ProtBase::EventRecord* event, double& now);
// The electrochemistry events (SqrVoltamm, OCP, CV, EIS): the method builds
// the event's sequence and its series starts; FALSE without a sequence.
bool Process_Method_Event(ProtBase::EventRecord* event, double now);
bool AcquireSeq(double& now);
bool DoAcquireSeq(double& now);
[[nodiscard]] bool DoAcquire(double& now, bool& busy, bool stopping);
void StopSeq();
// The imaging application is gone (its link ended, or the program closed
// it): a series waiting for its start answer waits no more, and a protocol
// waiting at that series' event stops; nothing was recorded. No answer of
// the old link is owed any more.
void EndImagingWait();
// A new link: no start answer of the last one is owed any more.
void ForgetImagingStart();
void StopAcquiring(bool finish);
void PauseAcquisition();
void EnableAverage();
void DisableAverage();
void ResetRunningAverage();
void InitAqVariables();
bool LastSweepOfSeries(const StimulationRecord* sequence, int32_t sweepNumber);
bool AllowedWhileGapFree(const ProtBase::EventRecord* event);

// The event with 0-based index `index` of a protocol; nil when none.
ProtBase::EventRecord* EventAt(const ProtBase::ProtocolRecord* protocol, int32_t index);

void InitModule();
void ModuleInit();

}  // namespace ProtRun
