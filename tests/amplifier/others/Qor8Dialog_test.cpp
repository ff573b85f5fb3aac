#include "amplifier/others/Qor8Dialog.h"

#include <cstring>
#include <functional>

#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/StimBase.h"
#include "tests/amplifier/others/Qor8AlertUser.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/windows/Mouse.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;

// What the end procedure does on each pass; the count of its calls.
std::function<bool(int)> gEnd;
int gPasses = 0;
bool End() {
  ++gPasses;
  gNow += 0.1;
  if (gPasses > 300) return true;  // a runaway test ends
  return gEnd ? gEnd(gPasses) : false;
}

class Qor8DialogTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    // A window another test left open goes before the framework starts afresh.
    Qor8Dialog::Shutdown();
    FrameworkFixture::SetUp();
    savedState_ = StimBase::State;
    std::strcpy(StimBase::State.AmplifierName, "QOR800");
    std::strcpy(savedName_, StimBase::ProgramName);
    std::strcpy(StimBase::ProgramName, "Amvero");
    StimBase::State.ProgramStatus = 0;
    Qor8Dialog::ModuleInit();
    Qor8Dialog::InitModule();
    gEnd = nullptr;
    gPasses = 0;
  }
  void TearDown() override {
    Qor8Dialog::Shutdown();
    Qor8Dialog::InitModule();
    StimBase::State = savedState_;
    std::strcpy(StimBase::ProgramName, savedName_);
    FrameworkFixture::TearDown();
  }
  static int32_t Show(const char* middle, int32_t defaultButton) {
    return Qor8Dialog::ModeAlert("\"CC\"", "voltage clamp", "You must set either the QOR800 or Amvero:", "Break",
                                 middle, defaultButton, false, false, &End);
  }
  static DialogItem& It(int32_t item) { return *ItemOf(Qor8Dialog::Dialog, item); }
  StimBase::StateRecord savedState_{};
  char savedName_[40] = {};
};

TEST_F(Qor8DialogTest, WindowItemsAndTitle) {
  ASSERT_TRUE(Qor8Dialog::InitDialog());
  DialogRecord& d = Qor8Dialog::Dialog;
  EXPECT_STREQ(d.idName, "Qor8Alert");
  EXPECT_STREQ(It(Qor8Dialog::kAmplifierLabel).text, "QOR800 is set to:");
  EXPECT_STREQ(It(Qor8Dialog::kProgramLabel).text, "Amvero is set to:");
  EXPECT_STREQ(It(Qor8Dialog::kMiddle).text, "Set Amvero");
  EXPECT_STREQ(It(Qor8Dialog::kLeft).name, "Left");
  EXPECT_EQ(It(Qor8Dialog::kInstruction).rect.left, 25);
  // A second call keeps the window and its title.
  std::strcpy(StimBase::State.AmplifierName, "Other");
  ASSERT_TRUE(Qor8Dialog::InitDialog());
  EXPECT_STREQ(It(Qor8Dialog::kAmplifierLabel).text, "QOR800 is set to:");
}

TEST_F(Qor8DialogTest, EndsByItselfOrByAButton) {
  // The end procedure agrees at once: one pass, result 3.
  gEnd = [](int) { return true; };
  EXPECT_EQ(Show("set Amvero", 2), 3);
  EXPECT_EQ(gPasses, 1);
  EXPECT_STREQ(It(Qor8Dialog::kAmplifierMode).text, "\"CC\"");
  EXPECT_STREQ(It(Qor8Dialog::kInstruction).text, "You must set either the QOR800 or Amvero:");
  // Return presses the default button.
  gPasses = 0;
  gEnd = [](int pass) {
    if (pass == 1) {
      TE::PostKeyDown(13, 0x24);
      TE::PostKeyUp(13, 0x24);
    }
    return false;
  };
  EXPECT_EQ(Show("set Amvero", 2), 2);
  gPasses = 0;
  EXPECT_EQ(Show("", 1), 1);
  // No default: Return presses nothing, and an empty title hides the button.
  gPasses = 0;
  gEnd = [](int pass) {
    if (pass == 1) {
      TE::PostKeyDown(13, 0x24);
      TE::PostKeyUp(13, 0x24);
    }
    return pass >= 10;
  };
  EXPECT_EQ(Show("", 0), 3);
  EXPECT_FALSE(It(Qor8Dialog::kMiddle).visible);
  EXPECT_TRUE(It(Qor8Dialog::kLeft).visible);
}

TEST_F(Qor8DialogTest, ClickingTheLeftButton) {
  gEnd = [](int pass) {
    if (pass == 1) {
      const TT::Point p = Middle(Qor8Dialog::Dialog, It(Qor8Dialog::kLeft));
      TE::PostMouseDown(p, 0);
      TE::PostMouseUp(p, 0);
    }
    return false;
  };
  EXPECT_EQ(Show("set Amvero", 2), 1);
}

TEST_F(Qor8DialogTest, TheGlobalFilterIsOffMeanwhileAndQuittingEndsTheAlert) {
  int probeCallsInside = -1;
  gEnd = [&](int pass) {
    if (pass == 1) probeCallsInside = gProbe.calls;
    if (pass == 5) {
      EXPECT_EQ(gProbe.calls, probeCallsInside);
      StimBase::State.ProgramStatus = 5;
    }
    return false;
  };
  EXPECT_EQ(Show("set Amvero", 2), 3);
  EXPECT_EQ(gPasses, 5);
  EXPECT_EQ(ModDialogTools::UserEventFilter, &ProbeFilter);
  // Quitting before it opens: at once.
  gPasses = 0;
  EXPECT_EQ(Show("set Amvero", 2), 3);
  EXPECT_EQ(gPasses, 0);
}

// What the user sees: a blinking instruction and the watch cursor while the
// amplifier is busy; a steady one with the arrow otherwise. The cursor of
// before comes back.
TEST_F(Qor8DialogTest, BlinkAndBusyAreWhatTheUserSees) {
  qor8test::AlertUser user;
  user.Start();
  Mouse::SetArrowCursor();
  const int32_t before = Mouse::GetCursorShape();
  gEnd = [](int pass) { return pass >= 12; };  // 1.2 s of the program's clock
  for (const bool busy : {true, false}) {
    gPasses = 0;
    EXPECT_EQ(Qor8Dialog::ModeAlert("\"CC\"", "voltage clamp", "Waiting for QOR800 to switch mode...", "Break", "",
                                    0, busy, busy, &End),
              3);
    EXPECT_EQ(Mouse::GetCursorShape(), before);
  }
  ASSERT_EQ(user.Alerts().size(), 2u);
  EXPECT_TRUE(user.Alerts()[0].blink);
  EXPECT_TRUE(user.Alerts()[0].busy);
  EXPECT_EQ(user.Alerts()[0].instruction, "Waiting for QOR800 to switch mode...");
  EXPECT_EQ(user.Alerts()[0].middle, "") << "no middle button";
  EXPECT_FALSE(user.Alerts()[1].blink);
  EXPECT_FALSE(user.Alerts()[1].busy);
}

// The user lets the alert be: its loop takes the program's events, so a
// quit request from the system ends it (the program's quit procedure sets
// the quit status) although the amplifier never agrees; the window active
// before is active again.
TEST_F(Qor8DialogTest, AnAlertNobodyAnswersEndsOnAQuitRequest) {
  static int quits = 0;
  quits = 0;
  HostSystem::InstallQuitHandler([] {
    ++quits;
    StimBase::State.ProgramStatus = StimBase::StatusQuit;
    return HostSystem::kNoError;
  });
  // the program's window that was active when the amplifier asked; it
  // lives in this test only, so it is no longer the active window after it
  DialogRecord* const wasActive = ModDialogLoop::ActiveDialogPtr;
  ANSITerm::Terminal* const wasTerminal = ModDialogLoop::ActiveTerminal;
  struct Restore {
    DialogRecord* dialog;
    ANSITerm::Terminal* terminal;
    ~Restore() {
      ModDialogLoop::ActiveDialogPtr = dialog;
      ModDialogLoop::ActiveTerminal = terminal;
    }
  } restore{wasActive, wasTerminal};
  TestDialog<1> main;
  ASSERT_TRUE(main.Prepare("Main"));
  ASSERT_TRUE(Open(main, nullptr));
  ASSERT_TRUE(ModDialogLoop::ForceActive(main.record));
  qor8test::AlertUser user;
  user.Start();
  gEnd = [](int pass) {
    if (pass == 3) ToolkitEvents::PostQuit();
    return false;
  };
  EXPECT_EQ(Show("set Amvero", 2), 3);
  EXPECT_EQ(quits, 1);
  EXPECT_LT(gPasses, 50) << "ended by the quit request, not by the runaway guard";
  ASSERT_EQ(user.Alerts().size(), 1u);
  EXPECT_EQ(user.Alerts()[0].middle, "set Amvero");
  EXPECT_EQ(user.Alerts()[0].defaultButton, 2);
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(Qor8Dialog::Dialog.macWindow));
  EXPECT_EQ(ModDialogLoop::ActiveDialogPtr, &main.record);
  EXPECT_EQ(ModDialogTools::UserEventFilter, &ProbeFilter);
  HostSystem::InstallQuitHandler(nullptr);
}

}  // namespace
