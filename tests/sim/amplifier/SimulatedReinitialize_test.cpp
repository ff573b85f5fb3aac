// "Initialize" of the amplifier menu on the "-SIMULATE" rig after the rig's
// amplifier was exchanged while the program ran: the start-up finds the
// other amplifier, and the Amplifier window's title, the menu's title and
// its "Initialize" and information entries name the one now in service,
// not the one the program started with.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/SimQor8.h"
#include "sim/start/SimStart.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/sim/amplifier/SimulatedRigSession.h"
#include "tests/sim/amplifier/SimulatedWindowSupport.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModMenus.h"

// A namespace of its own: the folder's sources are compiled together.
namespace simreinit {

using namespace simrig;

// The names the program shows for its amplifier.
struct Names {
  std::string title, menu, initialize, info;  // window title; the menu's title and two entries
};

struct Exchange {
  const char* what;
  uint8_t choice;  // the configured amplifier
  char letter;     // the configured board-version letter
  void (*swap)();  // what the rig's operator does while the program runs
};

struct Seen {
  bool found = false, window = false, menu = false;
  Names before, after;
  size_t questions = 0;
  std::string notebook;
};
Seen gSeen;
const Exchange* gExchange = nullptr;

Names Shown() {
  Names n;
  n.title = amplwin::Item(0).text;
  char text[ModMenus::kNameLength] = {};
  // the title the menu bar shows
  if (const ToolkitMenus::MenuRef m = ToolkitMenus::GetMenuHandle(static_cast<int16_t>(Qor9Menus::Qor9Menu)))
    n.menu = m->title;
  if (Qor9Menus::iInitQor9 != 0) {
    ModMenus::GetItemText(Qor9Menus::Qor9Menu, Qor9Menus::iInitQor9, text);
    n.initialize = text;
  }
  if (Qor9Menus::iSerialNo != 0) {
    ModMenus::GetItemText(Qor9Menus::Qor9Menu, Qor9Menus::iSerialNo, text);
    n.info = text;
  }
  return n;
}

bool ExchangeAndInitialize() {
  const Setup::SettingsRecord saved = Setup::Settings;
  const StimBase::StateRecord savedState = StimBase::State;
  Setup::SettingsRecord& c = Setup::Settings;
  const Model800Clocks clocks;
  // a configuration naming the model-8 line: the rig is made for it
  if (gExchange->choice == 5) StartTheModel8Line(gExchange->choice, gExchange->letter);
  gSeen.found = Vrl::Status() != 0;
  if (gSeen.found) {
    amplwin::ConfigureOneBoardWindow(c.CurrentIn, c.VoltageIn, c.HoldOut, false);
    Amplifier::ActiveAmplToAmplKind();
    Amplifier::HoldingOutput = true;
    Amplifier::SetEnableVrl(true);
    gSeen.window = AmplInit::InitializeDialog();
  }
  if (gSeen.window) {
    Amplifier::InstallMenu();  // the program's menus come after its windows
    gSeen.menu = Qor9Menus::Qor9Menu != 0 && Qor9Menus::iInitQor9 != 0;
  }
  if (gSeen.menu) {
    gSeen.before = Shown();
    gExchange->swap();
    Alert::ClearQuestions();
    Alert::QueueAnswers({1});  // "Reset the ... ?": yes
    menutest::Pick(Qor9Menus::Qor9Menu, gSeen.before.initialize);
    gSeen.questions = Alert::Questions().size();
    gSeen.after = Shown();
    Qor9Menus::Shutdown();
  }
  gSeen.notebook = NotebookText();
  amplwin::CloseWindow();
  StopTheModel8Line();
  Setup::Settings = saved;
  StimBase::State = savedState;
  return true;
}

class SimulatedReinitializeTest : public SimulatedRunTest {
 protected:
  SimulatedReinitializeTest() : SimulatedRunTest("simreinit") {}
};

TEST_F(SimulatedReinitializeTest, InitializeAfterTheAmplifierWasExchangedNamesTheNewOne) {
  struct Case {
    Exchange exchange;
    Names before, after;
  } cases[] = {
      // another model 10 Plus board (serial number 100417) in place of the
      // rig's (100001): the information entry follows the board
      {{"another model 10 Plus board", 2, 'Q', [] { AmplSim::StoreVersion(0, 0, "100417Q"); }},
       {"QOR10_Plus Amplifier", "QOR10_Plus", "Initialize QOR10_Plus", "QOR10_Plus, Serial No 100001-Q"},
       {"QOR10_Plus Amplifier", "QOR10_Plus", "Initialize QOR10_Plus", "QOR10_Plus, Serial No 100417-Q"}},
      // the model 8 (board version B) replaced by the model 8 of version D,
      // whose name is Tol8: the window is titled after it
      {{"a Tol8 in place of the model 8", 5, 'B', [] { SimQor8::SetVariant('D'); }},
       {"QOR8 Remote", "QOR8", "Initialize Vrl-18", ""},
       {"Tol8 Remote", "Tol8", "Initialize Vrl-18", ""}},
      // the model 800 on the USB (serial number 123456) started again as
      // it is: the "Initialize" entry names the interface, as for every
      // amplifier of the model-8 line
      {{"the model 800 as it is", 5, 'C', [] {}},
       {"QOR800 Remote", "QOR800", "Initialize QOR800 and Vrl-18", "QOR800, Serial No 123456-C, Vrl-18"},
       {"QOR800 Remote", "QOR800", "Initialize Vrl-18", "QOR800, Serial No 123456-C, Vrl-18"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.exchange.what);
    gExchange = &k.exchange;
    gSeen = {};
    std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE");
    ASSERT_TRUE(SimStart::Wrap(&ExchangeAndInitialize)());
    ASSERT_TRUE(gSeen.found) << gSeen.notebook;
    ASSERT_TRUE(gSeen.window) << gSeen.notebook;
    ASSERT_TRUE(gSeen.menu) << gSeen.notebook;
    EXPECT_EQ(gSeen.before.title, k.before.title);
    EXPECT_EQ(gSeen.before.menu, k.before.menu);
    EXPECT_EQ(gSeen.before.initialize, k.before.initialize);
    EXPECT_EQ(gSeen.before.info, k.before.info);
    EXPECT_EQ(gSeen.questions, 1u) << gSeen.notebook;
    EXPECT_EQ(gSeen.after.title, k.after.title) << gSeen.notebook;
    EXPECT_EQ(gSeen.after.menu, k.after.menu);
    EXPECT_EQ(gSeen.after.initialize, k.after.initialize);
    EXPECT_EQ(gSeen.after.info, k.after.info);
  }
}

}  // namespace simreinit
