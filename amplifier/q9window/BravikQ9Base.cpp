/*
 * Holds the shared table and sizes of the Amplifier window and the common path by which items are
 * defined: DefineRow adds the running offset to a table row and hands it to DefineItem, which
 * passes it on to the dialog framework.
 */
#include "amplifier/q9window/BravikQ9Base.h"

#include "amplifier/control/Q9Window.h"
#include "config/Setup.h"
#include "base/Strings.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace BravikQ9Base {

DialogTypes::ItemVector ItemVector[kLastItem + 1] = {};
int32_t ZoomWidth = 0, ZoomHeight = 0;
int32_t WidthTuning = 0, YposMonitor = 0, YposTuning = 0;
// A reference, so writing it changes Q9Window's own flag.
bool& Qor9Enabled = Q9Window::Qor9Enabled;
LayoutKeys Layout{};

void DefineItem(DialogTypes::DialogRecord& d, int32_t item, uint8_t kind, const char* name, bool macro,
                const char* title, int32_t left, int32_t bottom, int32_t width, int32_t height, int32_t inset,
                int32_t baseline, int32_t size, uint8_t style, uint8_t align) {
  const auto white = static_cast<int16_t>(0xFFFF);
  // Coordinates become 16-bit values here, so edges including their offset have to stay within
  // that range.
  ModDialogUt::FillItemField(d, item, kind, Strings::CStr::Z(name), macro, Strings::CStr::Z(title),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height), static_cast<int16_t>(inset),
                             static_cast<int16_t>(baseline), static_cast<int16_t>(size), style, align, false, white,
                             white, white);
}

bool MacroKind(uint8_t kind) {
  using namespace DialogTypes;
  // Decided by exclusion: a kind added later counts as a control until it is listed here.
  return kind != KindText && kind != KindFramedNumber && kind != KindFramedBool && kind != KindUser;
}

int32_t DefineRow(DialogTypes::DialogRecord& d, const Row& r, int32_t offset, uint8_t kind, bool macro,
                  const char* title) {
  const int32_t bottom = r.bottom + offset;
  DefineItem(d, r.item, kind, r.name, macro, title, r.left, bottom, r.width, r.height, r.inset, r.baseline, r.size,
             r.style, r.align);
  return bottom;
}

int32_t ClampBoards(int32_t boards) {
  if (boards < 1) return 1;
  if (boards > kMaxBoards) return kMaxBoards;
  return boards;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a nested call returns at once.
  done = true;
  ModDialog::ModuleInit();
  Setup::ModuleInit();
}

}  // namespace BravikQ9Base
