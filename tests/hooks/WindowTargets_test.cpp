// WindowTargets hands a window's target definition to the table with the
// table's own marker procedure in place of its own, so that the target
// gets the generic switching procedure of its index.
#include "hooks/WindowTargets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/WindowSwitch.h"

namespace {

struct Seen {
  int32_t n = -1;
  std::string name;
  DialogTypes::NoArgProc proc = nullptr;
};
// Kept at namespace scope because the recording lambda in SetUp captures nothing.
Seen seen;

// Neither procedure is called here; the test only compares their addresses.
void TableMarker() {}
void WindowsOwnProc() {}

class WindowTargetsHooks : public testing::Test {
 protected:
  void SetUp() override {
    seen = {};
    WindowTargets::Procs procs{};
    procs.SetSwitchProc = [](int32_t n, Strings::CStr name, DialogTypes::DialogRecord*, DialogTypes::NoArgProc p) {
      // strnlen stops at cap, so a name that fills its buffer without a terminator is not read
      // past its end.
      seen = Seen{n, std::string(name.p, strnlen(name.p, static_cast<size_t>(name.cap))), p};
    };
    procs.ToTarget = &TableMarker;
    WindowTargets::SetProcs(procs);
  }
  // Puts the shell's table back, or later calls in this process would still land in the recorder.
  void TearDown() override { WindowSwitch::InstallWindowTargets(); }
};

TEST_F(WindowTargetsHooks, MarkerProcedureBecomesTheTablesMarker) {
  struct Case {
    DialogTypes::NoArgProc given, expected;
  };
  // The marker is swapped for the table's own, while a window's own procedure passes through
  // unchanged.
  for (const Case& c : {Case{&WindowTargets::ToTarget, &TableMarker}, Case{&WindowsOwnProc, &WindowsOwnProc}}) {
    WindowTargets::SetSwitchProc(5, "Probe Selector", nullptr, c.given);
    EXPECT_EQ(seen.n, 5);
    EXPECT_EQ(seen.name, "Probe Selector");
    EXPECT_EQ(seen.proc, c.expected);
  }
}

TEST_F(WindowTargetsHooks, InstalledTableIsTheShellsWindowSwitch) {
  // Replaces the recorder from SetUp; otherwise the call below would fill seen and not
  // SwitchList[3].
  WindowSwitch::InstallWindowTargets();
  WindowSwitch::ModuleInit();
  WindowSwitch::InitModule();
  WindowTargets::SetSwitchProc(3, "Probe Selector", nullptr, &WindowTargets::ToTarget);
  EXPECT_STREQ(WindowSwitch::SwitchList[3].name, "Probe Selector");
  // The lower-case spelling still finds index 3, so the lookup ignores case.
  EXPECT_EQ(WindowTargets::StringToTarget("probe selector"), 3);
  EXPECT_EQ(&WindowSwitch::FirstSwitchItem, &WindowTargets::FirstSwitchItem);
  WindowSwitch::InitModule();
}

}  // namespace
