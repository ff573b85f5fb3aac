// MethodCalls: the electrochemistry methods as the modules below
// `electrochem/` reach them: the sequence each method event starts, the
// checks and refreshes of the method panes in the Protocol Editor, the
// impedance method's repeat end and calibration, the square-wave trace
// fields, the dormant Thales link, the method text of a series, the
// analysis of a series' method and the "Acquisition Method" window's
// refresh.
//
// The method modules own all of it and describe each procedure;
// `MethodDialog::InstallMethodCalls` hands their procedures to `SetProcs` at
// start-up. Every procedure here calls the installed one of the same module
// and name; until one is installed a call does nothing and a question
// answers FALSE (a number 0).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Stim {
struct StimulationRecord;
}
namespace DialogTypes {
struct DialogRecord;
}
namespace ProtBase {
struct EventRecord;
struct CVParams;
struct EISParams;
struct OCPParams;
struct SqrVoltammParams;
struct ThalesEISParams;
}  // namespace ProtBase
namespace Vivero {
struct SeriesRecord;
struct TraceRecord;
}  // namespace Vivero

namespace MethodCalls {

struct Procs {
  // CV_Method
  bool (*CV_Method_StartSequence)(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code);
  void (*CV_Method_EnableItems)(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& params);
  void (*CV_Method_CheckInput)(DialogTypes::DialogRecord& dialog, ProtBase::CVParams& params);
  void (*CV_Method_UpdateTotLength)(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& params);
  // EIS_Method
  int32_t (*EIS_Method_FreqPerDecade_to_Integer)(int32_t position);
  bool (*EIS_Method_StartSequence)(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code);
  void (*EIS_Method_EndRepeat)(ProtBase::EventRecord* repeat);
  bool (*EIS_Method_LoadCalibration)(Vivero::SeriesRecord* series);
  void (*EIS_Method_GetCalibrationCorrection)(const ProtBase::EISParams& params, double frequency, int32_t rangeIndex);
  void (*EIS_Method_CheckInput)(ProtBase::EISParams& params);
  void (*EIS_Method_SetFreqPerDecade)(DialogTypes::DialogRecord& dialog, ProtBase::EISParams& params);
  void (*EIS_Method_UpdateFreqPerDecade)(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& params);
  void (*EIS_Method_UpdateTotLength)(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& params);
  // OCP_Method
  bool (*OCP_Method_StartSequence)(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code);
  void (*OCP_Method_CheckInput)(ProtBase::OCPParams& params);
  // SqVoltammetry
  bool (*SqVoltammetry_StartSequence)(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code);
  void (*SqVoltammetry_FillTraceFields)(Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence);
  void (*SqVoltammetry_CheckInput)(ProtBase::SqrVoltammParams& params);
  void (*SqVoltammetry_CheckWaveFrequence)(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& params);
  void (*SqVoltammetry_UpdateWaveFrequence)(DialogTypes::DialogRecord& dialog,
                                            const ProtBase::SqrVoltammParams& params);
  void (*SqVoltammetry_CheckPotIncrement)(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& params);
  void (*SqVoltammetry_UpdatePotIncrement)(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& params);
  void (*SqVoltammetry_CheckSampleLeft)(ProtBase::SqrVoltammParams& params);
  void (*SqVoltammetry_CheckSampleRight)(ProtBase::SqrVoltammParams& params);
  void (*SqVoltammetry_SetCycles)(ProtBase::SqrVoltammParams& params);
  void (*SqVoltammetry_UpdateTotLength)(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& params);
  void (*SqVoltammetry_CheckCursorLeft)(ProtBase::SqrVoltammParams& params);
  void (*SqVoltammetry_CheckCursorRight)(ProtBase::SqrVoltammParams& params);
  // Thales_Method
  bool (*Thales_Method_IsUsingThales)();
  void (*Thales_Method_StartThEis)(const ProtBase::ThalesEISParams& params);
  void (*Thales_Method_StartThalesEvent)();
  void (*Thales_Method_StopThalesEvent)();
  void (*Thales_Method_ThalesConnect)();
  void (*Thales_Method_ThalesDisconnect)();
  int32_t (*Thales_Method_ThalesSend)(Strings::CStr text, int32_t capacity);
  void (*Thales_Method_ParameterText)(const ProtBase::ThalesEISParams& params, Strings::Str text);
  // MethodProcs
  bool (*MethodProcs_MethodeTagToEvent)(const Vivero::SeriesRecord* series, ProtBase::EventRecord* event);
  // MethodDialog
  void (*MethodDialog_Update)();
  bool (*MethodDialog_AnalysisForSeries)(const Vivero::SeriesRecord* series);
  void (*ModuleInit)();  // MethodDialog::ModuleInit
};
// Installs the procedures of the method modules (any entry may be nil).
void SetProcs(const Procs& procs);

namespace CV_Method {
bool StartSequence(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code);
void EnableItems(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& params);
void CheckInput(DialogTypes::DialogRecord& dialog, ProtBase::CVParams& params);
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& params);
}  // namespace CV_Method

namespace EIS_Method {
int32_t FreqPerDecade_to_Integer(int32_t position);
bool StartSequence(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code);
void EndRepeat(ProtBase::EventRecord* repeat);
bool LoadCalibration(Vivero::SeriesRecord* series);
void GetCalibrationCorrection(const ProtBase::EISParams& params, double frequency, int32_t rangeIndex);
void CheckInput(ProtBase::EISParams& params);
void SetFreqPerDecade(DialogTypes::DialogRecord& dialog, ProtBase::EISParams& params);
void UpdateFreqPerDecade(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& params);
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& params);
}  // namespace EIS_Method

namespace OCP_Method {
bool StartSequence(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code);
void CheckInput(ProtBase::OCPParams& params);
}  // namespace OCP_Method

namespace SqVoltammetry {
bool StartSequence(ProtBase::EventRecord* event, Stim::StimulationRecord*& sequence, int32_t& code);
void FillTraceFields(Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence);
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
}  // namespace SqVoltammetry

namespace Thales_Method {
bool IsUsingThales();
void StartThEis(const ProtBase::ThalesEISParams& params);
void StartThalesEvent();
// Ends the wait for the workstation's answer (both running flags cleared).
void StopThalesEvent();
void ThalesConnect();
void ThalesDisconnect();
int32_t ThalesSend(Strings::CStr text, int32_t capacity);
void ParameterText(const ProtBase::ThalesEISParams& params, Strings::Str text);
}  // namespace Thales_Method

namespace MethodProcs {
bool MethodeTagToEvent(const Vivero::SeriesRecord* series, ProtBase::EventRecord* event);
}  // namespace MethodProcs

namespace MethodDialog {
void Update();
// The analysis of the method the series was recorded by, built again from
// its stored text and made active (replay, when the analysis in use lacks it).
bool AnalysisForSeries(const Vivero::SeriesRecord* series);
}  // namespace MethodDialog

// Brings the owner up: the installed MethodDialog::ModuleInit, so that an
// initialisation chain that reaches this module initialises the methods.
void ModuleInit();

}  // namespace MethodCalls
