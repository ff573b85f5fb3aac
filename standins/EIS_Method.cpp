// EIS_Method (stand-in): see EIS_Method.h.
#include "standins/EIS_Method.h"

#include "lockin/LockInDialog.h"
#include "protocols/ProtBase.h"
#include "standins/MethodStandin.h"
#include "standins/StandinCalls.h"
#include "ui/dialogs/DialogTypes.h"

namespace EIS_Method {

// Replaces the impedance method with settable globals: StartSequence passes them to
// MethodStandin::Start, and the calibration answers come from CalibrationLoaded and Correction.
// The pane procedures translate between list positions and frequency counts through one table.
StimulationRecord* Sequence = nullptr;
int32_t Code = 0;
char Refusal[128] = "Electrochemical methods are not available.";
int32_t Calls = 0;
bool CalibrationLoaded = true;
CorrectionProc Correction = nullptr;

bool LoadCalibration(Vivero::SeriesRecord* /*series*/) {
  StandinCalls::Record("EIS_Method::LoadCalibration");
  return CalibrationLoaded;
}

void GetCalibrationCorrection(const ProtBase::EISParams& eis, double frequency, int32_t rangeIndex) {
  double phase = 0.0, attenuation = 1.0;
  // The null test must precede the call through Correction. On an early return the lock-in keeps
  // the manual correction it already had.
  if (!CalibrationLoaded || !eis.EIS_CalibTable || Correction == nullptr ||
      !Correction(frequency, rangeIndex, phase, attenuation)) {
    return;
  }
  LockInDialog::UpdateManualCorrection(phase, attenuation);
}

bool StartSequence(ProtBase::EventRecord* /*event*/, StimulationRecord*& sequence, int32_t& code) {
  return MethodStandin::Start(Sequence, Code, Refusal, Calls, sequence, code);
}

namespace {
// The index is the list position, so both conversions depend on this order: position 4 gives 20,
// and 20 gives 4 again. A count of 30 is not in the table and gives position 3, which reads back
// as 10.
constexpr int32_t kCounts[] = {1, 2, 5, 10, 20, 50, 100};
}

int32_t FreqPerDecade_to_Integer(int32_t position) {
  return position >= 0 && position <= 6 ? kCounts[position] : 10;
}

int32_t FreqPerDecade_to_Enumeration(int32_t count) {
  for (int32_t i = 0; i <= 6; ++i) {
    if (kCounts[i] == count) return i;
  }
  return 3;
}

void CheckInput(ProtBase::EISParams& /*eis*/) { StandinCalls::Record("EIS_Method::CheckInput"); }

void SetFreqPerDecade(DialogTypes::DialogRecord& dialog, ProtBase::EISParams& eis) {
  const DialogTypes::DialogItem* list = DialogTypes::ItemOf(dialog, 413);
  if (list == nullptr || list->value == nullptr) return;
  // The cast drops any fraction, so 4.0 selects 20. The count is stored before CheckInput sees the
  // parameters.
  eis.EIS_FreqPerDec = FreqPerDecade_to_Integer(static_cast<int32_t>(DialogTypes::ValueAsReal(*list)));
  CheckInput(eis);
}

void UpdateFreqPerDecade(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& eis) {
  DialogTypes::DialogItem* list = DialogTypes::ItemOf(dialog, 413);
  if (list == nullptr || list->value == nullptr) return;
  // A count outside the table is shown as position 3, while eis keeps its own value.
  DialogTypes::StoreReal(*list, FreqPerDecade_to_Enumeration(eis.EIS_FreqPerDec));
}

void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::EISParams& /*eis*/) {
  if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(dialog, 422)) Strings::Assign(it->text, "--:--:--");
}

}  // namespace EIS_Method
