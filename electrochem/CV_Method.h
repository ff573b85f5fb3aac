// CV_Method: the cyclic voltammetry method (protocol event kind 45, "CV").
// The event ramps the cell potential from its start to the first reversal
// potential, then back and forth between the two reversal potentials, one
// sweep per cycle, and records current and potential: the two-channel
// sequence "CV" (ramps defined by scan rates), the analysis method "CV"
// (current against potential, the anodic and cathodic peak currents and
// potentials, the current extremes of each sweep).
//
// Automatic ranging: the editor places the event inside a REPEAT whose
// owner text is "CV". With the event's AutoRange, the first run of that
// REPEAT makes it indefinite and clears the current extremes; the current
// channel breaks off a sweep whose current crosses 95 % of the monitor's
// range; each sweep widens the extremes (a broken sweep counts as twice
// the range); at the series' end the amplifier adapts its current range to
// the extremes. A changed range discards the series (not stored, its label
// marked "#") and runs the REPEAT again; a range that stays ends the loop.
//
// The start follows the shared method life cycle (store opened, automatic
// filter on, parameters corrected and the sequence built, editor redrawn,
// the REPEAT prepared, the event's text added to the data file's method
// store, the analysis built). The ranging states the sequence builder
// switched are put back once after the series or a break.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"

namespace ProtBase {
struct EventRecord;
struct CVParams;
}  // namespace ProtBase
namespace DialogTypes {
struct DialogRecord;
}

namespace CV_Method {

extern bool OldAutoRanging, OldAutoRangingDefined;
extern bool OldStimRanging, OldStimRangingDefined;

// The event's sequence and method index; FALSE (after an alert) when the
// method cannot start.
bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code);
// At least one cycle; Keep off with AutoRange; the scan rate positive and at
// least 1e-6 V/s (with an alert); the peak windows ordered for the scan
// direction; with build, the sequence (nil when refused).
StimulationRecord* CheckParameters(ProtBase::CVParams& params, bool build, bool autoRange);
// The "CV" sequence; sets the event's total length (0 when refused).
StimulationRecord* CreateSequence(ProtBase::CVParams& params, bool autoRange);
bool CreateAnalysis(const ProtBase::CVParams& params);

// -1 when a is above b, else +1.
int32_t SignOfSpan(double a, double b);
// Orders [from, to] for a scan of the sign: ascending for a sign of 0 or
// more, descending for a negative one.
void CheckPeakBounds(double& from, double& to, double sign);

// The enclosing REPEAT of the running CV event while it ranges
// automatically: a protocol runs, the current event is a CV event with
// AutoRange, the REPEAT before it is owned by "CV" and indefinite.
bool GetPrecedingRepeatEvent(ProtBase::EventRecord*& repeat);
void AfterSweepAcquisition();
void AfterSeriesAcquisition();
void AfterBreak();
void AutoRangeAfterAcquisition(ProtBase::EventRecord* event, ProtBase::EventRecord* repeat);
void ResetAfterAcquisition();

// The total length as time text ("--:--:--" when not above 0).
void GetTotLength(const ProtBase::CVParams& params, Strings::Str text);

// The protocol editor's CV pane: the start potential only without
// "Use E-init", Keep only without auto ranging (item 392), auto ranging
// only without Keep (393), the increments only for more than one cycle.
void EnableItems(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& params);
// Nothing while a list entry is being chosen; else the check (building the
// sequence when an entry was committed), then the enabling.
void CheckInput(DialogTypes::DialogRecord& dialog, ProtBase::CVParams& params);
// Item 397: the total length.
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& params);

// Clears the saved states and registers the hooks.
void InitModule();
void ModuleInit();

}  // namespace CV_Method
