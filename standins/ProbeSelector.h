// ProbeSelector (stand-in): the probe-selector services the stimulus
// generator calls. Stand-in until solutions and lab devices exist: no
// stimulation is a probe-selector template, so every answer is the plain
// one of a sequence without probes. Header-only because it calls the
// stimulus query layer of the records library.
// Also the probe-selector window's iteration over the active selector
// positions and its selection commands, as amplifier events use them (the
// positions 1..Probes of the configuration are all active; calls are
// recorded in StandinCalls).
// And the probe selector's refresh after the pool parameters changed (it
// counts the calls).
#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"

#include "records/Stim.h"
#include "records/StimDecode.h"
#include "records/Vivero.h"

namespace ProbeSelector {

// The segment's voltage for the sweep relative to `holding`; the channel's
// hold-last-level option counts only with gapFree.
inline double SegmentAmplitude(int32_t sweep, StimulationRecord* stimulation, ChannelRecord* channel,
                               StimSegmentRecord* segment, double holding, bool gapFree) {
  return StimDecode::SegmentTemplateVoltage(sweep, stimulation, channel, segment, holding, gapFree);
}
// The present holding of the channel's DA output: the channel's own holding
// in this stand-in.
inline double PresentHolding(StimulationRecord* /*stimulation*/, ChannelRecord* channel) {
  return channel == nullptr ? 0.0 : channel->Holding;
}
// FALSE: the channel is not part of a template sequence.
inline bool SetDASourceHolding(StimulationRecord* /*stimulation*/, ChannelRecord* /*channel*/) { return false; }
// TRUE: a plain sequence has valid holdings.
inline bool ValidHolding(StimulationRecord* /*stimulation*/) { return true; }

// The first probe of a template series: one sweep and one series repetition
// (not a template) unless a test sets TemplateSweepRepeats; TRUE.
inline int32_t TemplateSweepRepeats = 1;
inline bool SetFirstActiveProbe(StimulationRecord* /*stimulation*/, int32_t& start, int32_t& sweepRepeat,
                                int32_t& sweepRepeats, int32_t& seriesPosition, int32_t& seriesRepeats,
                                bool& templateFlag) {
  start = 0;
  sweepRepeat = 1;
  sweepRepeats = TemplateSweepRepeats;
  seriesPosition = 1;
  seriesRepeats = 1;
  templateFlag = TemplateSweepRepeats > 1;
  return true;
}
// Expanding and collapsing per-probe channels: nothing to do; TRUE.
inline bool ExpandStim(StimulationRecord* /*stimulation*/, bool /*templateFlag*/) { return true; }
inline void CollapseStimSeq(StimulationRecord* /*stimulation*/, bool /*templateFlag*/, bool /*flag*/) {}
// FALSE: the channel set never changes between sweeps.
inline bool DisableChannels(StimulationRecord* /*source*/, StimulationRecord* /*stimulation*/, bool /*templateFlag*/) {
  return false;
}
inline void SetSweepLabel(StimulationRecord* /*stimulation*/, SweepRecord* /*sweep*/, bool /*templateFlag*/,
                          int32_t /*start*/) {}
// Trace counts of a channel: the default given.
inline int32_t GetTraceID(StimulationRecord* /*stimulation*/, ChannelRecord* /*channel*/, int32_t fallback) {
  return fallback;
}
inline int32_t GetTraceIDLeak(StimulationRecord* /*stimulation*/, ChannelRecord* /*channel*/, int32_t start) {
  return start;
}

// The sweep cycle's probe-selector steps: after each complete sweep, at the
// end of a series, and the solution of a new trace. A plain sequence keeps
// its sweep and series and no template series follows; TRUE. For tests, the
// settable MergeSweep and MergeSeries make the next step merge (clear the
// sweep or series) as the probe selector does with a template.
inline bool MergeSweep = false;
inline bool MergeSeries = false;
inline bool Resume(StimulationRecord* /*source*/, StimulationRecord* /*stimulation*/, SeriesRecord* /*series*/,
                   SweepRecord*& sweep, bool /*templateFlag*/, int32_t /*start*/, int32_t& /*sweepRepeat*/,
                   int32_t& /*sweepRepeats*/, bool& flag) {
  if (MergeSweep) sweep = nullptr;
  flag = false;
  return true;
}
inline bool EndOfSeries(StimulationRecord* /*source*/, StimulationRecord* /*stimulation*/, GroupRecord* /*group*/,
                        SeriesRecord*& series, SweepRecord* /*sweep*/, bool /*templateFlag*/, int32_t /*start*/,
                        int32_t /*sweepRepeat*/, int32_t /*sweepRepeats*/, int32_t /*seriesPosition*/,
                        int32_t& /*seriesRepeats*/, bool& nextTemplateSeries, bool& resetSelection, bool /*abort*/) {
  if (MergeSeries) series = nullptr;
  nextTemplateSeries = false;
  resetSelection = false;
  return true;
}
inline void SetTraceSolution(TraceRecord* /*trace*/) {}

inline void ModuleInit() { StimDecode::ModuleInit(); }


using Procedure = void (*)();
// Makes each active position current in turn (Q9Select::ActivateSelector)
// and calls the procedure there.
void ForAllDo(Procedure procedure);
void SetSelector(int32_t n);
void SetPosition(int32_t n);
void SetNextPosition();
// board + (position - 1) x boards + 1 with more than one position, else board + 1.
int32_t StateToAmplIndex(int32_t board, int32_t position);
// The probe of a board and selector position takes part in the sequence:
// always, as no sequence is a probe-selector template here.
inline bool ProbeIsActive(StimulationRecord* /*sequence*/, int32_t /*board*/, int32_t /*position*/) { return true; }
// Number of probe channels of a sequence: every board at every configured
// selector position.
int32_t GetMaxAmplifiers(StimulationRecord* sequence, int32_t boards);
// The board and selector position of a 1-based probe index (the inverse of
// StateToAmplIndex; position 0 without a selector).
void GetAmplStateIndices(StimulationRecord* sequence, int32_t index, int32_t& board, int32_t& position);

// The probe index of a board's traces: board + 1 (no template sequences).
inline int32_t GetAmplIndex(bool /*templateFlag*/, int32_t board) { return board + 1; }
// Labels a monitor trace with its probe: nothing without probe templates.
inline void SetTraceLabel(StimulationRecord* /*sequence*/, TraceRecord* /*trace*/, bool /*voltage*/,
                          bool /*current*/) {}

void UpdateParams();
extern int32_t UpdateCalls;

// The remote solution commands: the solution index or value (with its name)
// of one probe (trace 1..) or of all (trace 0). The stand-in records each
// call in StandinCalls ("ProbeSelector::ProcessSolutionIndex 3 4 INT",
// "ProbeSelector::ProcessSolutionValue 0 1.5 EXT KCl") and answers
// SolutionAnswer (TRUE by default); FALSE puts SolutionMessage into message.
extern bool SolutionAnswer;
extern std::string SolutionMessage;
bool ProcessSolutionIndex(int32_t trace, int32_t index, bool internal, Strings::Str message);
bool ProcessSolutionValue(int32_t trace, double value, bool internal, Strings::CStr name, Strings::Str message);


}  // namespace ProbeSelector
