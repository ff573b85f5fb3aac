// Stand-in; see WindowSwitch.h.
#include "standins/WindowSwitch.h"

namespace WindowSwitch {

int32_t FirstSwitchItem = 0;
std::vector<std::string> Targets;

void AppendTarget(int32_t n, Strings::Str text) {
  if (n < 0 || static_cast<size_t>(n) >= Targets.size()) return;
  Strings::AssignStd(text, Strings::ToStd(text) + Targets[static_cast<size_t>(n)]);
}

int32_t StringToTarget(Strings::CStr name) {
  for (size_t i = 0; i < Targets.size() && i < 32; ++i) {
    if (Strings::EqualCap(name, Strings::CStr::Of(Targets[i]))) return static_cast<int32_t>(i);
  }
  return 0;
}

void ModuleInit() {}

}  // namespace WindowSwitch
