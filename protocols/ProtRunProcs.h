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
// Solutions: a marker text that cannot be added fails the event with the
// marker module's message in `error`.
bool SolutionsEvent(const ProtBase::SolutionParams& params, Strings::Str error);
void SerialEvent(const ProtBase::TextParams& params);
void WindowSwitchEvent(const ProtBase::SwitchParams& params);
// The workstation events: FALSE while the link is off; a command sent
// marks the workstation as running (the run then waits).
bool ThalesEisEvent(const ProtBase::ThalesEISParams& params);
bool ThalesEvent(const ProtBase::ThalesParams& params);
// File event; `seriesOpen`: the acquisition descriptor holds a series.
bool FileOpEvent(const ProtBase::FileParams& params, bool seriesOpen);
// SweepLabel (`Text1` the label, `Flag1` the selected sweep's label rather
// than the next sweep's).
void SweepLabelEvent(const ProtBase::TextParams& params);
void ExecuteTestDovur();
// Replay: steps the Replay selection; ProtBase::ReplayNewSelection tells
// whether a new record was selected.
void ReplayEvent(const ProtBase::ReplayParams& params);
// Launch (`Text1` the application): FALSE when it cannot be started.
bool LaunchEvent(const ProtBase::TextParams& params);
// Export (`Text1` file name, `Text2` data-tree target, `Flag1` full,
// `Flag2` overwrite): FALSE when the target names no record, no file name
// can be made or the export fails.
bool ExportEvent(const ProtBase::TextParams& params);
// TraceBuffer: FALSE when the trace-buffer operation failed.
bool TraceBufferEvent(const ProtBase::TraceBufferParams& params);
void PgfParamEvent(const ProtBase::PgfParams& params);
bool WriteValueEvent(const ProtBase::WriteValueParams& params);
// The IF text tests: operator 0 contains, 1 contains not.
bool IfSeriesNameEvent(Strings::CStr text, uint8_t op);
bool IfBatchEvent(Strings::CStr text, uint8_t op);
bool IfSerialEvent(Strings::CStr text, uint8_t op);

void ModuleInit();

}  // namespace ProtRunProcs
