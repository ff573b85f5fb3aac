// EIS_Method (stand-in): the impedance spectroscopy method as a protocol event starts it.
// Stand-in until electrochemistry exists: the sequence the method would
// build is settable (none by default), and the events handed over are
// counted.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"

namespace ProtBase {
struct EventRecord;
struct EISParams;
}
namespace DialogTypes {
struct DialogRecord;
}
namespace Vivero {
struct SeriesRecord;
}

namespace EIS_Method {

// Builds the event's stimulus sequence; FALSE (after reporting) when none
// can be built. `code` tells the series which method it belongs to.
bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code);

// The frequencies-per-decade counts of the impedance pane's list: position
// 0..6 gives 1, 2, 5, 10, 20, 50, 100 (any other position 10); a count gives
// its position (any other count the position of 10, 3).
int32_t FreqPerDecade_to_Integer(int32_t position);
int32_t FreqPerDecade_to_Enumeration(int32_t count);

// The impedance pane's procedures (editor item numbers). Stand-in: the
// check is recorded and makes no correction; the total time is not known
// without the method's sequence, so item 422 reads "--:--:--".
void CheckInput(ProtBase::EISParams& eis);
// The count of the position chosen in list 413 into EIS_FreqPerDec, and
// back.
void SetFreqPerDecade(DialogTypes::DialogRecord& dialog, ProtBase::EISParams& eis);
void UpdateFreqPerDecade(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& eis);
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& eis);
// The impedance-spectroscopy calibration stored with a series' method. The
// stand-in loads nothing and answers the settable `CalibrationLoaded`.
bool LoadCalibration(Vivero::SeriesRecord* series);
// The correction of the calibration table for a frequency and current
// range: when the table is in use (`eis.EIS_CalibTable`) and a correction is
// known, it becomes the lock-in's manual phase shift and attenuation
// (LockInDialog::UpdateManualCorrection). The stand-in's table is the
// settable `Correction` (nil: none known).
void GetCalibrationCorrection(const ProtBase::EISParams& eis, double frequency, int32_t rangeIndex);
// ---- stand-in only ----
extern bool CalibrationLoaded;
using CorrectionProc = bool (*)(double frequency, int32_t rangeIndex, double& phase, double& attenuation);
extern CorrectionProc Correction;
extern StimulationRecord* Sequence;  // nil: the method reports `Refusal`
extern int32_t Code;
extern char Refusal[128];
extern int32_t Calls;

}  // namespace EIS_Method
