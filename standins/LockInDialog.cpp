// LockInDialog (stand-in): see LockInDialog.h.
#include "standins/LockInDialog.h"

#include "standins/StandinCalls.h"

namespace LockInDialog {

// Tracks whether a window counts as shown and records requests in StandinCalls: Configure and
// BringToFront set Open, while HideDialog, InitModule and Shutdown clear it.
bool InitializeAnswer = true;
bool Open = false;

void InitModule() { Open = false; }
bool Initialize() {
  StandinCalls::Record("LockInDialog::Initialize");
  return InitializeAnswer;
}
void Configure() {
  StandinCalls::Record("LockInDialog::Configure");
  Open = true;
}
// Clears Open even when keepShown is true.
void HideDialog(bool /*keepShown*/) {
  StandinCalls::Record("LockInDialog::HideDialog");
  Open = false;
}
void BringToFront() {
  StandinCalls::Record("LockInDialog::BringToFront");
  Open = true;
}
void Shutdown() { Open = false; }

}  // namespace LockInDialog
