// ProbeCalls: see ProbeCalls.h.
#include "amplifier/control/ProbeCalls.h"

namespace ProbeCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Copies the whole table, so the caller's may go away afterwards. An entry that is null in the new
// table clears an earlier one: tables are replaced, not merged.
void SetProcs(const Procs& procs) { installed = procs; }

bool Initialize() { return installed.Initialize != nullptr && installed.Initialize(); }
void UpdateActiveAmplifier() {
  if (installed.UpdateActiveAmplifier != nullptr) installed.UpdateActiveAmplifier();
}
// The fallback 0 can't be told from an installed procedure's answer of 0.
int32_t StateToAmplIndex(int32_t board, int32_t position) {
  return installed.StateToAmplIndex != nullptr ? installed.StateToAmplIndex(board, position) : 0;
}
int32_t GetAmplIndex(bool templateFlag, int32_t board) {
  return installed.GetAmplIndex != nullptr ? installed.GetAmplIndex(templateFlag, board) : 0;
}
// With no procedure installed, board and position keep what the caller put in them, so they must
// be set beforehand; Qor9n::FillAmplState sets both to 0.
void GetAmplStateIndices(StimulationRecord* stimulation, int32_t index, int32_t& board, int32_t& position) {
  if (installed.GetAmplStateIndices != nullptr) installed.GetAmplStateIndices(stimulation, index, board, position);
}
// A 0 here makes Qor9n::AddAmplSeries create a series with no states in it.
int32_t GetMaxAmplifiers(StimulationRecord* stimulation, int32_t boards) {
  return installed.GetMaxAmplifiers != nullptr ? installed.GetMaxAmplifiers(stimulation, boards) : 0;
}
bool IsTemplate(const StimulationRecord* stimulation) {
  return installed.IsTemplate != nullptr && installed.IsTemplate(stimulation);
}
// FALSE makes Qor9n::CheckMode pass over a stimulus channel's clamp requirement, as for a probe
// that takes no part.
bool ProbeIsActive(StimulationRecord* stimulation, int32_t board, int32_t position) {
  return installed.ProbeIsActive != nullptr && installed.ProbeIsActive(stimulation, board, position);
}
void SetSelector(int32_t n) {
  if (installed.SetSelector != nullptr) installed.SetSelector(n);
}
void SetPosition(int32_t n) {
  if (installed.SetPosition != nullptr) installed.SetPosition(n);
}
void SetNextPosition() {
  if (installed.SetNextPosition != nullptr) installed.SetNextPosition();
}
// A plain function pointer carries no captured data, so the callback has to find its state in
// globals.
void ForAllDo(Procedure procedure) {
  if (installed.ForAllDo != nullptr) installed.ForAllDo(procedure);
}
void SetTraceLabel(StimulationRecord* stimulation, TraceRecord* trace, bool voltage, bool current) {
  if (installed.SetTraceLabel != nullptr) installed.SetTraceLabel(stimulation, trace, voltage, current);
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace ProbeCalls
