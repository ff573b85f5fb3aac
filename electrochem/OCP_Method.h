// OCP_Method: the open-circuit potential method (protocol event kind 44,
// "OCP"). The event records the cell potential for its duration while no
// current flows: the one-channel sequence "OCP" (no stimulus output, the
// voltage input recorded), the analysis method "OCP" (the mean potential of
// the last 5 % of the sweep as "OCP-value", potential against time), and,
// with the event's SetOCP option, the measured potential handed to the
// amplifier after each sweep as its holding potential.
//
// The start follows the shared method life cycle: store opened, automatic
// filter on, parameters corrected and the sequence built, the editor
// redrawn, the amplifier switched to open-circuit mode, the event's text
// added to the data file's method store (its index is the series' method
// index), the analysis built, the stimulus ranging switched off with its
// old state saved. The after-series and after-break hooks put the ranging
// back once.
#pragma once

#include <cstdint>

#include "records/Stim.h"

namespace ProtBase {
struct EventRecord;
struct OCPParams;
}  // namespace ProtBase

namespace OCP_Method {

extern bool OldStimRanging;
extern bool OldStimRangingDefined;

// The event's sequence and method index; FALSE (after an alert) when the
// method cannot start.
bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code);
// Duration below 1 ms becomes 1 ms; with build, the sequence (nil when
// refused).
StimulationRecord* CheckParameters(ProtBase::OCPParams& params, bool build);
StimulationRecord* CreateSequence(const ProtBase::OCPParams& params);
bool CreateAnalysis(const ProtBase::OCPParams& params);

void AfterSweepAcquisition();
void AfterSeriesAcquisition();
void AfterBreak();
void ResetAfterAcquisition();

// The protocol editor's OCP fields: nothing while a list entry is being
// chosen; else the check, building the sequence when an entry was
// committed.
void CheckInput(ProtBase::OCPParams& params);

// Clears the saved state and registers the hooks.
void InitModule();
void ModuleInit();

}  // namespace OCP_Method
