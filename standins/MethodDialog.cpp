// MethodDialog (stand-in): see MethodDialog.h.
#include "standins/MethodDialog.h"

#include "standins/StandinCalls.h"

namespace MethodDialog {

void Show() { StandinCalls::Record("MethodDialog::Show"); }
void Update() { StandinCalls::Record("MethodDialog::Update"); }

}  // namespace MethodDialog
