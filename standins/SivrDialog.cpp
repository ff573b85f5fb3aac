// SivrDialog (stand-in): see SivrDialog.h.
#include "standins/SivrDialog.h"

#include "standins/StandinCalls.h"

namespace SivrDialog {

// Answers the hardware leak compensation calls by logging each one by name in StandinCalls and
// ignoring its arguments. Only HardLeakComp_ExpandStim returns a result, taken from this variable.
bool ExpandStimAnswer = true;

bool HardLeakComp_ExpandStim(void*) {
  StandinCalls::Record("SivrDialog::HardLeakComp_ExpandStim");
  return ExpandStimAnswer;
}
void HardLeakComp_BeforeStim(void*, void*) { StandinCalls::Record("SivrDialog::HardLeakComp_BeforeStim"); }
void HardLeakComp_RestoreAdc(void*, int32_t) { StandinCalls::Record("SivrDialog::HardLeakComp_RestoreAdc"); }
void HardLeakComp_GetDataScaler(void*, void*, int32_t) {
  StandinCalls::Record("SivrDialog::HardLeakComp_GetDataScaler");
}
// Leaves factor and offset untouched, so the caller must give them values beforehand.
void HardLeakComp_GetScaleFactor(void*, void*, int32_t, double&, double&) {
  StandinCalls::Record("SivrDialog::HardLeakComp_GetScaleFactor");
}
void HardLeakComp_EndOfSeries(void*) { StandinCalls::Record("SivrDialog::HardLeakComp_EndOfSeries"); }

}  // namespace SivrDialog
