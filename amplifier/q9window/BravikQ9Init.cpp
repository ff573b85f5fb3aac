#include "amplifier/q9window/BravikQ9Init.h"

#include <cstdio>
#include <cstring>

#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "base/Strings.h"
#include "ui/dialogs/ModDialogUt.h"

namespace BravikQ9Init {

Size ZoomSize(const BravikFillQ9::Inputs& in) {
  Size s;
  switch (in.amplifierKind) {
    case 0: {
      s.width = 374 + (in.debugPane ? 210 : 0);
      int32_t h = 519;
      if (in.multiBoard) h = 519 + 37 * (BravikQ9Base::ClampBoards(in.boards) - 1) + 17;
      if (in.bathSense && in.elec3Mode) h += 18;
      if (in.showCSlow2) {
        if (in.showCapTrack) h += 19;
      } else {
        h -= 17;
      }
      if (in.hideCompItems)
        h -= 167;
      else if (in.refGainTrim)
        h -= 40;
      s.height = h;
      break;
    }
    case 2:
      s.width = 374;
      s.height = in.hideCompItems && !in.noAcqBoard ? 312 : 438;
      break;
    case 3:
      break;
    default:
      s.width = 374;
      s.height = 308;
      break;
  }
  return s;
}

Size CreationSize(const Size& zoom, bool atDefaults, bool sameAmplifier, int32_t storedWidth, int32_t storedHeight) {
  Size s = zoom;
  if (atDefaults || !sameAmplifier) return s;
  if (storedHeight > 0) s.height = storedHeight;
  if (storedWidth > 0) s.width = storedWidth;
  return s;
}

TestDacEntries TestDacToStimEntries(int32_t board) {
  TestDacEntries e{};
  const Q9Types::Q9StateRecord* state = board >= 0 && board < BravikQ9Base::kMaxBoards ? Q9Select::GetStateAdr(board)
                                                                                         : nullptr;
  char name[16];
  char stem[40];
  if (state != nullptr) {
    std::snprintf(name, sizeof name, "TestDA");
    if (state->StimDac == 10 && Q9Base::SecondRackBoards > 0) std::snprintf(name, sizeof name, "TestDA[1]");
    if (state->StimDac == 13) std::snprintf(name, sizeof name, "TestDA[2]");
    std::snprintf(stem, sizeof stem, "%s to Stim-%d: ", name, static_cast<int>(board + 1));
  } else {
    std::snprintf(name, sizeof name, "DA-?");
    std::snprintf(stem, sizeof stem, "DA-? to Stim-?: ");
  }
  std::snprintf(e.entries[0], sizeof e.entries[0], "%sOFF", stem);
  std::snprintf(e.entries[1], sizeof e.entries[1], "%sON", stem);
  std::snprintf(e.entries[2], sizeof e.entries[2], "Ext. Stim. Input: ON");
  std::snprintf(e.entries[3], sizeof e.entries[3], "-");
  std::snprintf(e.entries[4], sizeof e.entries[4], "AutoCSlow -> %s", name);
  return e;
}

void CreateTestDacToStimItem(DialogTypes::DialogRecord& dialog, int32_t board) {
  const TestDacEntries e = TestDacToStimEntries(board);
  const int32_t item = 21 + board;
  ModDialogUt::CreateMenuList(dialog, item, "");
  for (const auto& entry : e.entries) ModDialogUt::AddListItem(dialog, item, Strings::CStr::Z(entry));
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Q9Base::ModuleInit();
  Q9Select::ModuleInit();
  BravikFillQ9::ModuleInit();
}

}  // namespace BravikQ9Init
