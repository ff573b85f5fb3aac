// ProtDialog (stand-in): see ProtDialog.h.
#include "standins/ProtDialog.h"

#include "standins/StandinCalls.h"

namespace ProtDialog {

bool SaveAnswer = true;

bool Save() {
  StandinCalls::Record("ProtDialog::Save");
  return SaveAnswer;
}

}  // namespace ProtDialog
