// SqVoltammetry: the square-wave voltammetry method (protocol event kind
// 43, "SqrVoltamm"). The event scans the cell potential as a staircase with
// a square wave on top and measures, per square-wave period, the mean
// current in a sampling window of the forward and of the reverse half,
// their difference and the mean potential.
//
// The sequence "SWV" has six channels, one per role: the stimulus with the
// current monitor, the potential monitor, and four channels compressed to
// one point per period (forward and reverse current averaged over the
// sampling window, the difference as trace math, the mean potential). A
// period is always 100 sample intervals, so the compression skip and
// offset select the window. The analysis method "SWV" plots the difference
// current against the mean potential ("Square Wave Voltammogram") with up
// to two peaks.
//
// The start follows the shared method life cycle (store opened, automatic
// filter on, parameters corrected and the sequence built, editor redrawn,
// the event's text added to the method store, the analysis built); the
// method keeps no amplifier state, so its hooks do nothing.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"

namespace ProtBase {
struct EventRecord;
struct SqrVoltammParams;
}  // namespace ProtBase
namespace DialogTypes {
struct DialogRecord;
}
namespace Vivero {
struct TraceRecord;
}

namespace SqVoltammetry {

// Sequence channel roles and the trace numbers the last build gave them
// (role 6 is never filled).
enum Role : int32_t { RoleCurrent = 0, RolePotential, RoleForward, RoleReverse, RoleDiff, RoleMean, Roles = 7 };
extern int32_t channel_ID[Roles];

// The virtual type of the difference trace; 92 is recognised as well.
inline constexpr int16_t kDiffVirtualType = 91;

bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code);
// Corrects the parameters (difference and mean always kept, a non-zero
// scan rate asked for, the period snapped to 100 sample intervals and a
// whole number of periods per scan, the sampling window, the peak windows)
// and, with build, builds the sequence. Nil when not built, or when the
// operator cancels the scan-rate question.
StimulationRecord* CheckParameters(ProtBase::SqrVoltammParams& params, bool build);
StimulationRecord* CreateSequence(ProtBase::SqrVoltammParams& params, double scanTime, double interval, double period);
bool CreateAnalysis(const ProtBase::SqrVoltammParams& params);
[[nodiscard]] bool CreatePeakFunction(void* method, int32_t index, bool current);

// Clamps the two peak windows into [start, end] with a width of at least
// 1 mV, the left bounds first or the right bounds first.
void DoCheckCursors(ProtBase::SqrVoltammParams& params, bool leftFirst);

// Trace numbering: the configured trace count of a role, else a free one
// that no earlier role holds.
int32_t TraceKind_to_TraceID(int32_t role);
bool ExistsInChannelList(int32_t id, int32_t beforeRole);
bool IsFreeTraceID(int32_t id);
// channel_ID of every role afresh, in role order.
void AssignTraceIDs();
// Appends ";Name="name",Tcount=id,TcKind(11,kind)".
void AppendTraceIdAndKind(Strings::Str text, Strings::CStr name, int32_t id, int32_t kind);

// A virtual trace of type 91 or 92.
bool IsSWVTrace(const Vivero::TraceRecord* trace);
// An SWV trace holds one point per square-wave period of its stimulus
// channel: its X interval is that period.
void FillTraceFields(Vivero::TraceRecord* trace, StimulationRecord* sequence);
// "I-forward", "I-reverse", "I-diff", "E-mean" ("V-mean" outside the
// potentiostat edition), "I-sub"; "-" for any other kind.
void AppendName(int32_t kind, Strings::Str text);

double GetTotLength(const ProtBase::SqrVoltammParams& params);
double GetWaveFrequence(const ProtBase::SqrVoltammParams& params);
double GetPotIncrement(const ProtBase::SqrVoltammParams& params);

// The protocol editor's SWV pane (items 350 frequency, 351 increment,
// 365 total time). The checks run in every selection mode except the
// cursor checks, which do nothing while a list entry is being chosen;
// they build the sequence once an entry is committed.
void CheckInput(ProtBase::SqrVoltammParams& params);
void CheckWaveFrequence(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& params);
void UpdateWaveFrequence(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& params);
void CheckPotIncrement(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& params);
void UpdatePotIncrement(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& params);
void CheckSampleLeft(ProtBase::SqrVoltammParams& params);
void CheckSampleRight(ProtBase::SqrVoltammParams& params);
void SetCycles(ProtBase::SqrVoltammParams& params);
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& params);
void CheckCursorLeft(ProtBase::SqrVoltammParams& params);
void CheckCursorRight(ProtBase::SqrVoltammParams& params);

void InitModule();
void ModuleInit();

}  // namespace SqVoltammetry
