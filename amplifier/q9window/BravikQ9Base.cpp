#include "amplifier/q9window/BravikQ9Base.h"

#include "config/Setup.h"
#include "ui/dialogs/ModDialog.h"

namespace BravikQ9Base {

DialogTypes::ItemVector ItemVector[kLastItem + 1] = {};
int32_t ZoomWidth = 0, ZoomHeight = 0;
int32_t WidthTuning = 0, YposMonitor = 0, YposTuning = 0;
bool Qor9Enabled = false;
LayoutKeys Layout{};

int32_t ClampBoards(int32_t boards) {
  if (boards < 1) return 1;
  if (boards > kMaxBoards) return kMaxBoards;
  return boards;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ModDialog::ModuleInit();
  Setup::ModuleInit();
}

}  // namespace BravikQ9Base
