// MethodCalls: see MethodCalls.h.
#include "hooks/MethodCalls.h"

namespace MethodCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Replaces the whole table by a copy, so the caller's Procs may go out of scope afterwards.
// Nothing is merged: an entry left nil in a second call switches off the procedure installed by
// the first.
void SetProcs(const Procs& procs) { installed = procs; }

namespace CV_Method {
// The && tests the pointer before the call, so a nil entry is never called. With nothing
// installed, sequence and code still hold what the caller put there; set them beforehand if they
// are read after a FALSE.
bool StartSequence(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code) {
  return installed.CV_Method_StartSequence != nullptr && installed.CV_Method_StartSequence(event, sequence, code);
}
void EnableItems(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& params) {
  if (installed.CV_Method_EnableItems != nullptr) installed.CV_Method_EnableItems(dialog, params);
}
// params is writable here but const in EnableItems and UpdateTotLength, so its values may differ
// after the call; read them again rather than keeping copies from before.
void CheckInput(DialogTypes::DialogRecord& dialog, ProtBase::CVParams& params) {
  if (installed.CV_Method_CheckInput != nullptr) installed.CV_Method_CheckInput(dialog, params);
}
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& params) {
  if (installed.CV_Method_UpdateTotLength != nullptr) installed.CV_Method_UpdateTotLength(dialog, params);
}
}  // namespace CV_Method

namespace EIS_Method {
// The fallback 0 does not depend on position: 3 gives 0, not 3, while nothing is installed. A
// caller that divides by the result must rule out 0 first.
int32_t FreqPerDecade_to_Integer(int32_t position) {
  return installed.EIS_Method_FreqPerDecade_to_Integer != nullptr
             ? installed.EIS_Method_FreqPerDecade_to_Integer(position)
             : 0;
}
// Each method has its own entry, so this one can be installed while CV_Method's is nil; a FALSE
// from one says nothing about the other.
bool StartSequence(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code) {
  return installed.EIS_Method_StartSequence != nullptr && installed.EIS_Method_StartSequence(event, sequence, code);
}
// The nil test covers the installed procedure, not repeat, which is handed on as it comes, nil
// included.
void EndRepeat(ProtBase::EventRecord* repeat) {
  if (installed.EIS_Method_EndRepeat != nullptr) installed.EIS_Method_EndRepeat(repeat);
}
// FALSE has two sources, a nil entry or the installed procedure's own answer, and the caller
// cannot tell them apart.
bool LoadCalibration(Vivero::SeriesRecord* series) {
  return installed.EIS_Method_LoadCalibration != nullptr && installed.EIS_Method_LoadCalibration(series);
}
// Nothing comes back through this signature: params is const, both numbers go by value and there
// is no result.
void GetCalibrationCorrection(const ProtBase::EISParams& params, double frequency, int32_t rangeIndex) {
  if (installed.EIS_Method_GetCalibrationCorrection != nullptr)
    installed.EIS_Method_GetCalibrationCorrection(params, frequency, rangeIndex);
}
void CheckInput(ProtBase::EISParams& params) {
  if (installed.EIS_Method_CheckInput != nullptr) installed.EIS_Method_CheckInput(params);
}
// Forms a pair with UpdateFreqPerDecade: here params is writable, so a change can reach the
// parameters, while the other takes them const and is given only the dialog to change.
void SetFreqPerDecade(DialogTypes::DialogRecord& dialog, ProtBase::EISParams& params) {
  if (installed.EIS_Method_SetFreqPerDecade != nullptr) installed.EIS_Method_SetFreqPerDecade(dialog, params);
}
void UpdateFreqPerDecade(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& params) {
  if (installed.EIS_Method_UpdateFreqPerDecade != nullptr) installed.EIS_Method_UpdateFreqPerDecade(dialog, params);
}
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& params) {
  if (installed.EIS_Method_UpdateTotLength != nullptr) installed.EIS_Method_UpdateTotLength(dialog, params);
}
}  // namespace EIS_Method

namespace OCP_Method {
bool StartSequence(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code) {
  return installed.OCP_Method_StartSequence != nullptr && installed.OCP_Method_StartSequence(event, sequence, code);
}
// Takes the parameters alone, where CV_Method::CheckInput also takes the dialog; the entry types
// differ, so one procedure cannot serve both.
void CheckInput(ProtBase::OCPParams& params) {
  if (installed.OCP_Method_CheckInput != nullptr) installed.OCP_Method_CheckInput(params);
}
}  // namespace OCP_Method

namespace SqVoltammetry {
bool StartSequence(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code) {
  return installed.SqVoltammetry_StartSequence != nullptr &&
         installed.SqVoltammetry_StartSequence(event, sequence, code);
}
// With nothing installed the trace keeps the fields it had, so a reused record would still carry
// those of its previous use.
void FillTraceFields(Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence) {
  if (installed.SqVoltammetry_FillTraceFields != nullptr) installed.SqVoltammetry_FillTraceFields(trace, sequence);
}
void CheckInput(ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_CheckInput != nullptr) installed.SqVoltammetry_CheckInput(params);
}
void CheckWaveFrequence(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_CheckWaveFrequence != nullptr) installed.SqVoltammetry_CheckWaveFrequence(dialog, params);
}
void UpdateWaveFrequence(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_UpdateWaveFrequence != nullptr)
    installed.SqVoltammetry_UpdateWaveFrequence(dialog, params);
}
void CheckPotIncrement(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_CheckPotIncrement != nullptr) installed.SqVoltammetry_CheckPotIncrement(dialog, params);
}
void UpdatePotIncrement(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_UpdatePotIncrement != nullptr) installed.SqVoltammetry_UpdatePotIncrement(dialog, params);
}
// Left and right checks, for samples as for cursors, are separate entries; calling one never calls
// the other from here, so a change that touches both sides needs both calls.
void CheckSampleLeft(ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_CheckSampleLeft != nullptr) installed.SqVoltammetry_CheckSampleLeft(params);
}
void CheckSampleRight(ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_CheckSampleRight != nullptr) installed.SqVoltammetry_CheckSampleRight(params);
}
// Any new value comes back in params and nothing is returned; to notice a change, compare params
// before and after.
void SetCycles(ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_SetCycles != nullptr) installed.SqVoltammetry_SetCycles(params);
}
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_UpdateTotLength != nullptr) installed.SqVoltammetry_UpdateTotLength(dialog, params);
}
void CheckCursorLeft(ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_CheckCursorLeft != nullptr) installed.SqVoltammetry_CheckCursorLeft(params);
}
void CheckCursorRight(ProtBase::SqrVoltammParams& params) {
  if (installed.SqVoltammetry_CheckCursorRight != nullptr) installed.SqVoltammetry_CheckCursorRight(params);
}
}  // namespace SqVoltammetry

namespace Thales_Method {
// Answers FALSE until the table is installed, so code that branches on it during start-up takes
// the path without Thales.
bool IsUsingThales() {
  return installed.Thales_Method_IsUsingThales != nullptr && installed.Thales_Method_IsUsingThales();
}
void StartThEis(const ProtBase::ThalesEISParams& params) {
  if (installed.Thales_Method_StartThEis != nullptr) installed.Thales_Method_StartThEis(params);
}
// No running state is kept here: a second start, or a stop without a start, is passed on
// unchanged.
void StartThalesEvent() {
  if (installed.Thales_Method_StartThalesEvent != nullptr) installed.Thales_Method_StartThalesEvent();
}
void StopThalesEvent() {
  if (installed.Thales_Method_StopThalesEvent != nullptr) installed.Thales_Method_StopThalesEvent();
}
void ThalesConnect() {
  if (installed.Thales_Method_ThalesConnect != nullptr) installed.Thales_Method_ThalesConnect();
}
void ThalesDisconnect() {
  if (installed.Thales_Method_ThalesDisconnect != nullptr) installed.Thales_Method_ThalesDisconnect();
}
// A 0 may mean that nothing was installed. capacity goes on unchecked, so it has to fit the buffer
// behind text.
int32_t ThalesSend(Strings::CStr text, int32_t capacity) {
  return installed.Thales_Method_ThalesSend != nullptr ? installed.Thales_Method_ThalesSend(text, capacity) : 0;
}
// With nothing installed text is not even emptied; clear it before the call if it is shown
// afterwards.
void ParameterText(const ProtBase::ThalesEISParams& params, Strings::Str text) {
  if (installed.Thales_Method_ParameterText != nullptr) installed.Thales_Method_ParameterText(params, text);
}
}  // namespace Thales_Method

namespace MethodProcs {
bool MethodeTagToEvent(const Vivero::SeriesRecord* series, ProtBase::EventRecord* event) {
  return installed.MethodProcs_MethodeTagToEvent != nullptr && installed.MethodProcs_MethodeTagToEvent(series, event);
}
}  // namespace MethodProcs

namespace MethodDialog {
void Update() {
  if (installed.MethodDialog_Update != nullptr) installed.MethodDialog_Update();
}
// While nothing is installed this answers FALSE and the analysis in use stays as it was.
bool AnalysisForSeries(const Vivero::SeriesRecord* series) {
  return installed.MethodDialog_AnalysisForSeries != nullptr && installed.MethodDialog_AnalysisForSeries(series);
}
}  // namespace MethodDialog

// Does nothing before SetProcs, and the missed call is not made up later, so the table must be
// installed first. No flag here remembers an earlier run; every call is passed on.
void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace MethodCalls
