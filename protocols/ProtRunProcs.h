// ProtRunProcs: the handlers of the event kinds that are neither flow
// control nor series acquisition, and the writer of every execution line.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Strings.h"
#include "protocols/ProtBase.h"

namespace ProtRunProcs {

// Writes one execution line to the Notebook (the audit trail of this
// program takes none).
void WriteEvent(Strings::CStr text);

// DigFilter, SetOsci, Solutions, Serial and Switch events.
void ExecuteFilter(const ProtBase::FilterParams& params);
void SetOsciEvent(const ProtBase::OsciParams& params);
bool SolutionsEvent(const ProtBase::SolutionParams& params);
void SerialEvent(const ProtBase::TextParams& params);
void WindowSwitchEvent(const ProtBase::SwitchParams& params);
// The workstation events: FALSE while the link is off; a command sent
// marks the workstation as running (the run then waits).
bool ThalesEisEvent(const ProtBase::ThalesEISParams& params);
bool ThalesEvent(const ProtBase::ThalesParams& params);
// File event; `seriesOpen`: the acquisition descriptor holds a series.
bool FileOpEvent(const ProtBase::FileParams& params, bool seriesOpen);
void ExecuteTestDovur();
void ReplayEvent(const ProtBase::ReplayParams& params);
bool LaunchEvent(const ProtBase::TextParams& params);
void PgfParamEvent(const ProtBase::PgfParams& params);
bool WriteValueEvent(const ProtBase::WriteValueParams& params);
// The IF text tests: operator 0 contains, 1 contains not.
bool IfSeriesNameEvent(Strings::CStr text, uint8_t op);
bool IfBatchEvent(Strings::CStr text, uint8_t op);
bool IfSerialEvent(Strings::CStr text, uint8_t op);

// The events of subsystems that take them through their own handlers
// (exports, analysis, lock-in, photometry, serial, solutions, trace
// buffers, windows, scanning probe, electrochemistry). Until those exist,
// each event handed over is recorded here and succeeds.
bool OtherBlockingEvent(ProtBase::EventRecord* event, double now);
bool OtherNonBlockingEvent(ProtBase::EventRecord* event, Strings::Str error);
std::vector<uint8_t>& HandedKinds();

void ModuleInit();

}  // namespace ProtRunProcs
