// Stand-in; see WindowSwitch.h.
#include "standins/WindowSwitch.h"

#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace WindowSwitch {

int32_t FirstSwitchItem = 0;
std::vector<std::string> Targets;

// An index outside Targets leaves text as it was. The negative test comes before the cast to
// size_t, which would turn -1 into a huge index.
void AppendTarget(int32_t n, Strings::Str text) {
  if (n < 0 || static_cast<size_t>(n) >= Targets.size()) return;
  Strings::AssignStd(text, Strings::ToStd(text) + Targets[static_cast<size_t>(n)]);
}

int32_t LastSwitch = 0;
int32_t ToOsciCalls = 0;

void CreateMenuList(DialogTypes::DialogRecord& dialog, int32_t item) {
  // The list starts empty and is filled in the order of Targets, so entry 1 belongs to target 0.
  ModDialogUt::CreateMenuList(dialog, item, "");
  for (const std::string& target : Targets) {
    char entry[80] = {};
    Strings::AssignStd(entry, "Switch to " + target);
    ModDialogUt::AddListItem(dialog, item, entry);
  }
}

void ListSwitch(int32_t entry) {
  if (ModDialog::GetSelectionMode() == 1) return;
  LastSwitch = entry;
}

void ToOsci() { ++ToOsciCalls; }

// A result of 0 stands both for a match with target 0 and for no match.
int32_t StringToTarget(Strings::CStr name) {
  for (size_t i = 0; i < Targets.size() && i < 32; ++i) {
    if (Strings::EqualCap(name, Strings::CStr::Of(Targets[i]))) return static_cast<int32_t>(i);
  }
  return 0;
}

uint8_t ConsumedKey = 0;
uint8_t LastFunctionKey = 0;
int32_t DeactivateNotebookCalls = 0;

void ExecFunctionKey(uint8_t& code) {
  // Recorded before the key may be replaced by 1, so LastFunctionKey keeps the code as it came in.
  LastFunctionKey = code;
  if (code == ConsumedKey) code = 1;
}

void DeactivateNotebook() { ++DeactivateNotebookCalls; }

void ModuleInit() {}

}  // namespace WindowSwitch
