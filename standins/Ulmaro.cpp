// Ulmaro (stand-in): see Ulmaro.h.
#include "standins/Ulmaro.h"

namespace Ulmaro {

bool ProcessSettings(bool) { return true; }
void InitWindowsPos() {}
void ScaleAllDialogPos(bool) {}

}  // namespace Ulmaro

namespace Ulmaro {

void PeriodicTask() {}
bool Initialize() { return false; }
bool OpenAnalFile(Strings::CStr) { return false; }

}  // namespace Ulmaro
