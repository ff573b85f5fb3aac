// The program environment's window-system calls (MacScreen): the toolkit's
// start with its backend choice, the menu bar, the logo window, cursors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/MacScreen.h"
#include "ui/windows/ModMenus.h"
#include "tests/ui/windows/DrawnTexts.h"

namespace {

namespace TT = ToolkitTypes;

// Sets an environment variable for the length of a scope.
class EnvVar {
 public:
  // The old value is saved before the change; a null value removes the variable instead of setting
  // it.
  EnvVar(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied into a string because a later setenv or unsetenv may invalidate the pointer that
    // getenv returned.
    if (had_) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Tells a variable that was unset from one that was set to an empty text, so that the destructor
  // can restore either state.
  bool had_ = false;
  std::string old_;
};

// Stops the toolkit before and after each test, so that one test's backend, windows and menu bar
// do not carry over into the next. Tests set their EnvVar objects before the first MacScreen call,
// because the backend is chosen when the toolkit starts.
class MacScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolkitScreen::Stop();
  }
  void TearDown() override {
    ToolkitScreen::Stop();
    // AddQuitMenu leaves a test's own lambda in this pointer, and a later test must not find it
    // there.
    MacEnv::QuitProc = nullptr;
    MacEnv::Terminated = false;
    ModMenus::InitModule();
  }
};

TEST_F(MacScreenTest, ToolkitStartsHeadlessWithoutADisplayAndSaysSo) {
  // The three variables are removed together, since a display or a backend choice in the tester's
  // own environment could change the outcome.
  EnvVar display("DISPLAY", nullptr);
  EnvVar wayland("WAYLAND_DISPLAY", nullptr);
  EnvVar backend("TORVANE_BACKEND", nullptr);
  MacScreen::StartToolkit();
  ASSERT_TRUE(ToolkitScreen::Started());
  EXPECT_EQ(ToolkitScreen::ActiveBackend(), ToolkitScreen::Backend::Headless);
  EXPECT_NE(std::string(ToolkitScreen::FallbackMessage()).find("headless"), std::string::npos);
}

TEST_F(MacScreenTest, HeadlessCanBeAskedForEvenWithADisplay) {
  EnvVar display("DISPLAY", ":12345");
  EnvVar backend("TORVANE_BACKEND", "headless");
  MacScreen::StartToolkit();
  ASSERT_TRUE(ToolkitScreen::Started());
  EXPECT_EQ(ToolkitScreen::ActiveBackend(), ToolkitScreen::Backend::Headless);
  EXPECT_STREQ(ToolkitScreen::FallbackMessage(), "");  // chosen, not fallen back to
}

TEST_F(MacScreenTest, MenuBarHasTheAboutMenu) {
  EnvVar backend("TORVANE_BACKEND", "headless");
  void* bar = MacScreen::LoadMenuBar(MacEnv::kMenuBarId);
  ASSERT_NE(bar, nullptr);
  MacScreen::InstallMenuBar(bar);
  EXPECT_GT(ToolkitMenus::MenuTitleRect(MacScreen::kAppleMenu).right, 0);
  EXPECT_EQ(MacScreen::ToolkitVersion(), 0x160);
  // After the toolkit stopped (and freed its menus) the bar is made again.
  ToolkitScreen::Stop();
  MacScreen::InstallMenuBar(MacScreen::LoadMenuBar(MacEnv::kMenuBarId));
  EXPECT_GT(ToolkitMenus::MenuTitleRect(MacScreen::kAppleMenu).right, 0);
}

TEST_F(MacScreenTest, TheApplicationMenuKeepsQuit) {
  EnvVar backend("TORVANE_BACKEND", "headless");
  MacScreen::InstallMenuBar(MacScreen::LoadMenuBar(MacEnv::kMenuBarId));
  ModMenus::InitModule();
  static int requests = 0;
  requests = 0;
  ModMenus::CreateMenu(ModMenus::FileMenu, "File");
  ModMenus::AppendItem(ModMenus::FileMenu, "Close");
  ModMenus::AddQuitMenu(nullptr, [] { ++requests; });
  // The File menu gets no Quit item of its own.
  EXPECT_EQ(ModMenus::QuitItem, -1);
  EXPECT_EQ(ModMenus::CountItems(ModMenus::FileMenu), 1);
  // The key's result packs the menu ID into the high 16 bits and the item number into the low
  // ones: here item 3 of the application menu.
  EXPECT_EQ(ToolkitMenus::MenuKey('q'), (MacScreen::kAppleMenu << 16) | 3);
  ModMenus::ProcessMenuKey('Q');
  EXPECT_EQ(requests, 1);
}

TEST_F(MacScreenTest, LogoWindowShowsItsMessageAndTheAboutBoxItsButton) {
  EnvVar backend("TORVANE_BACKEND", "headless");
  void* logo = MacScreen::CreateLogoWindow();
  ASSERT_NE(logo, nullptr);
  auto* w = static_cast<ToolkitWindows::WindowRef>(logo);
  EXPECT_EQ(ToolkitWindows::FrontWindow(), w);
  const std::vector<std::string> texts = DrawnTexts::In(w, [logo] { MacScreen::DrawLogo(logo, "Initializing Test..."); });
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "Initializing Test...");
  TT::EventRecord event;
  EXPECT_FALSE(ToolkitEvents::EventAvail(1u << TT::updateEvt, event));  // drawn, so no update waits
  // The mark arrives as two texts, first two blanks and then the character, and the comparison
  // checks that order too.
  EXPECT_EQ(DrawnTexts::In(w, [logo] { MacScreen::DrawMark(logo, '3'); }), (std::vector<std::string>{"  ", "3"}));
  const std::vector<std::string> about = DrawnTexts::In(w, [logo] { MacScreen::DrawAbout(logo); });
  ASSERT_FALSE(about.empty());
  EXPECT_EQ(about.back(), "OK");
  // The same window showed the progress message before, so this proves that the about box does not
  // draw it again.
  EXPECT_EQ(std::count(about.begin(), about.end(), "Initializing Test..."), 0);
  MacScreen::HideWindow(logo);
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(w));
  MacScreen::DisposeWindow(logo);
  EXPECT_FALSE(ToolkitWindows::IsValidWindow(w));
}

}  // namespace
