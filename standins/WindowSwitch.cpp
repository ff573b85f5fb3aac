// Stand-in; see WindowSwitch.h.
#include "standins/WindowSwitch.h"

#include "ui/dialogs/ModDialogUt.h"

namespace WindowSwitch {

int32_t FirstSwitchItem = 0;
std::vector<std::string> Targets;

void AppendTarget(int32_t n, Strings::Str text) {
  if (n < 0 || static_cast<size_t>(n) >= Targets.size()) return;
  Strings::AssignStd(text, Strings::ToStd(text) + Targets[static_cast<size_t>(n)]);
}

void CreateMenuList(DialogTypes::DialogRecord& dialog, int32_t item) {
  ModDialogUt::CreateMenuList(dialog, item, "");
  for (const std::string& target : Targets) ModDialogUt::AddListItem(dialog, item, Strings::CStr::Of(target));
}

void ModuleInit() {}

}  // namespace WindowSwitch
