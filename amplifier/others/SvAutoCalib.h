// SvAutoCalib: the automatic calibration of the Sivr90 two-electrode clamp
// against the model cell. `All` resets the working calibration record
// (SvScale::Scale) to its defaults and runs a fixed chain of steps, each of
// which turns readings of the board's test points (through the self-test
// measurements of SvTest and the electrode measurements of SvMeasure) into
// constants of that record. Four modal alerts guide the operator through
// the model cell's connections and switches. Every step writes its title
// and results as test output (TestIO).
//
// The chain stops at the first failing step; the failure is reported as
// "Calibration failed in " and the step's title (`LastCalib`). A step whose
// result is no finite number fails and leaves the field at its default.
// A failed calibration is not stored; on success the caller writes the
// record to the unit's EEPROM.
#pragma once

#include "base/Strings.h"

namespace SvAutoCalib {

// The title of the step that started last.
extern char LastCalib[256];

// The whole calibration with its dialogue; TRUE when every step succeeded.
bool All();
// `All` after the start alert and the device start-up: the chain of steps
// with the operator's alerts in between and the closing alert.
bool Run();

// The steps, in the order of `All` (also run one by one by the tests). Each
// expects the multiplexer transfer of the record to be measured.
bool VpelOffset();
bool IcelOffset();
bool IcompOffset();
bool VcelOffset();
bool VcompOffset();
bool StimFilter();
bool ClampCtrlTauOffset();
bool ClampCtrlErrorAmp();
bool ClampPCtrlGain();
bool CompCtrlTauOffset();
bool CompPCtrlGain();
bool PClampCtrlZeroCorrection();
bool PCompCtrlZeroCorrection();
bool IcelProbeGain();
bool IcelGain();
bool IcelFilter();
bool StimFilterOffsets();
bool VpelZeroCorrection();
bool VcelZeroCorrection();
bool IcelZeroCorrection();
bool VcompZeroCorrection();
bool IcompZeroCorrection();
bool VpelFilterGainAndOffset();
bool FixupClampCtrlOffsets();

// Called after each of the operator's alerts was acknowledged, with its
// text (unattended runs move the model cell's switches from it).
using OperatorScript = void (*)(Strings::CStr request);
void SetOperatorScript(OperatorScript script);

// The start of `All` after the device start-up: defaults, the compensation
// controller's flag and the multiplexer transfer. FALSE, with the record as it
// was, when the multiplexer has no gain to divide by.
[[nodiscard]] bool Prepare();

void ModuleInit();

}  // namespace SvAutoCalib
