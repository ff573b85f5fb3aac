#include "ui/windows/MacEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/windows/RunTime.h"
#include "base/Strings.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/windows/ModMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TermIO.h"
#include "tests/ui/windows/DrawnTexts.h"

namespace {

// Checks inside a forked child (death test): a failed check ends the child
// with status 1 and names the check on stderr.
#define CHILD_CHECK(cond)                                      \
  do {                                                         \
    if (!(cond)) {                                             \
      std::fprintf(stderr, "child check failed: %s\n", #cond); \
      std::_Exit(1);                                           \
    }                                                          \
  } while (0)

void SetCommandLine(const char* text) { Strings::Assign(MacEnv::CommandLine, Strings::CStr::Z(text)); }

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Strings::ToStd(MacEnv::CommandLine); }
  void TearDown() override {
    SetCommandLine(saved_.c_str());
    RunTime::ArgC = 0;
    RunTime::ArgV = nullptr;
  }
  std::string saved_;
};

TEST_F(CommandLineTest, ArgumentsAreQuotedAndSeparatedByCommaBlank) {
  struct Case {
    std::vector<std::string> args;  // without the program path
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"x"}, "\"x\""},
      {{"x", "y"}, "\"x\", \"y\""},
      {{"a\"b", "c,d e"}, "\"a\"b\", \"c,d e\""},  // copied unchanged, no escaping
      {{"-NOLOGO", "/data/exp 1.dat"}, "\"-NOLOGO\", \"/data/exp 1.dat\""},
      {{"\xC2\xB5s.set"}, "\"\xB5s.set\""},  // UTF-8 from the host, Mac Roman inside
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"/bin/Amvero"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    RunTime::ArgC = static_cast<int32_t>(storage.size());
    RunTime::ArgV = argv.data();
    SetCommandLine("stale");
    RunTime::BuildCommandLine();
    EXPECT_EQ(Strings::ToStd(MacEnv::CommandLine), c.expected);
  }
}

TEST_F(CommandLineTest, LongCommandLineIsCutAt1023Characters) {
  std::string a(600, 'a'), b(600, 'b');
  char* argv[] = {const_cast<char*>("prog"), a.data(), b.data(), nullptr};
  RunTime::ArgC = 3;
  RunTime::ArgV = argv;
  RunTime::BuildCommandLine();
  const std::string full = "\"" + a + "\", \"" + b + "\"";
  EXPECT_EQ(Strings::ToStd(MacEnv::CommandLine), full.substr(0, 1023));
}

TEST_F(CommandLineTest, GetFromCommandLineFindsTheArgumentByItsEnding) {
  struct Case {
    const char* line;
    const char* ending;
    bool found;
    const char* result;  // "-" stands for "untouched"
  };
  const Case cases[] = {
      {"\"/a/one.set\", \"/b/TWO.SET\"", ".set", true, "/a/one.set"},
      {"\"-NOLOGO\", \"/b/TWO.SET\"", ".set", true, "/b/TWO.SET"},  // case ignored
      {"\"/my data/a, b.dat\"", ".dat", true, "/my data/a, b.dat"},  // blank and comma inside quotes
      {"x.datum y", ".dat", true, "x.datum"},                          // unquoted: whole argument
      {"y x.datum", ".dat", true, "x.datum"},                          // also when it is the last
      {"\"a.dat\",\"b.pul\"", ".pul", true, "b.pul"},                  // open-document separator
      {"\"a.set\", \"b\"", ".pgf", false, "-"},
      {"", ".set", false, "-"},
      // A quoted argument that contains the ending without ending with it
      // does not hide a later one that does.
      {"\"x.set.bak\", \"y.set\"", ".set", true, "y.set"},
      {"\"x.set.bak\"", ".set", false, "-"},
  };
  for (const Case& c : cases) {
    SetCommandLine(c.line);
    char result[256];
    Strings::Assign(result, "-");
    EXPECT_EQ(MacEnv::GetFromCommandLine(result, Strings::CStr::Z(c.ending)), c.found) << c.line;
    EXPECT_EQ(Strings::ToStd(result), c.result) << c.line;
  }
}

// File names on the command line: a relative one means the folder the shell
// started the program from, never the program's own folder.
TEST_F(CommandLineTest, RelativeFileNamesAreTakenFromTheStartFolder) {
  std::string cwd;
  ASSERT_TRUE(HostSystem::WorkingFolder(cwd));
  std::string home;
  ASSERT_TRUE(HostSystem::HomeFolder(home));
  struct Case {
    const char* line;
    std::string expected;
  };
  const Case cases[] = {
      {"\"-NOLOGO\", \"session/Torvane.set\"", cwd + "/session/Torvane.set"},
      {"\"./Torvane.set\"", cwd + "/Torvane.set"},
      {"\"/abs/Torvane.set\"", "/abs/Torvane.set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetCommandLine(c.line);
    char result[256] = {};
    ASSERT_TRUE(MacEnv::GetFileFromCommandLine(result, ".set"));
    EXPECT_EQ(Strings::ToStd(result), c.expected);
    if (cwd != home) {
      EXPECT_NE(Strings::ToStd(result).rfind(home + "/", 0), 0u);
    }
  }
  SetCommandLine("\"-QUIT\"");
  char none[256] = "untouched";
  EXPECT_FALSE(MacEnv::GetFileFromCommandLine(none, ".set"));
  EXPECT_STREQ(none, "untouched");
  // A completed path that does not fit is no name at all.
  SetCommandLine(("\"" + std::string(250, 'n') + ".set\"").c_str());
  EXPECT_FALSE(MacEnv::GetFileFromCommandLine(none, ".set"));
}

// The start makes the settings folder current before it opens the
// experiment named on the command line: a relative name still means the
// folder the program was started in.
TEST_F(CommandLineTest, ARelativeNameKeepsTheStartFolderAfterTheFolderChanged) {
  const std::filesystem::path start = std::filesystem::current_path();
  const std::filesystem::path settings = std::filesystem::temp_directory_path() / "macenv_settings_folder";
  std::filesystem::create_directories(settings);
  char arg0[] = "Torvane";
  char* argv[] = {arg0, nullptr};
  HostSystem::SetProcessArguments(1, argv, nullptr);
  std::filesystem::current_path(settings);
  SetCommandLine("\"set/Torvane.set\", \"Data/X.dat\"");
  char result[256] = {};
  const bool found = MacEnv::GetFileFromCommandLine(result, ".dat");
  std::filesystem::current_path(start);
  std::filesystem::remove_all(settings);
  HostSystem::SetProcessArguments(0, nullptr, nullptr);
  ASSERT_TRUE(found);
  EXPECT_EQ(Strings::ToStd(result), (start / "Data" / "X.dat").string());
}

// Options: the known ones pass in any case; an unknown one lists the known
// ones and the program goes on; "--help" lists them and ends.
TEST(OptionsTest, UnknownOptionsListTheKnownOnes) {
  struct Case {
    std::vector<const char*> args;
    bool goOn;
    const char* says;  // "" = nothing printed
  };
  const Case cases[] = {
      {{"Amvero", "-NOLOGO", "-simulate", "-Quit", "session/Torvane.set", "x.dat"}, true, ""},
      {{"Amvero", "-FOO"}, true, "Unknown option -FOO."},
      {{"bin/Torvane", "-h", "-SIMULATE"}, true, "Usage: Torvane [options]"},
      {{"Amvero", "--help"}, false, "-QUIT "},
      {{"Amvero", "-FOO", "--help"}, false, "Unknown option -FOO."},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    std::string usage;
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(RunTime::CheckOptions(static_cast<int>(c.args.size()), argv.data(), usage), c.goOn);
    if (c.says[0] == 0) {
      EXPECT_EQ(usage, "");
    } else {
      EXPECT_NE(usage.find(c.says), std::string::npos) << usage;
      for (const char* option : {"-NOLOGO", "-SIMULATE", "-QUIT", "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
  }
}

TEST_F(CommandLineTest, DocumentsAreAppendedWithTheirOwnSeparator) {
  SetCommandLine("");
  MacEnv::AppendDocument("/p/1.dat");
  MacEnv::AppendDocument("/p/2.dat");
  EXPECT_EQ(Strings::ToStd(MacEnv::CommandLine), "\"/p/1.dat\",\"/p/2.dat\"");
  SetCommandLine("\"x\"");
  MacEnv::AppendDocument("/p/1.dat");
  EXPECT_EQ(Strings::ToStd(MacEnv::CommandLine), "\"x\",\"/p/1.dat\"");
  // Never beyond the array.
  SetCommandLine(std::string(1020, 'z').c_str());
  MacEnv::AppendDocument("/p/1.dat");
  EXPECT_EQ(Strings::Length(MacEnv::CommandLine), 1023);
}

TEST(AlertAndExitTest, BeepsAndAlertsUnlessTheMessageIsEmpty) {
  Alert::ClearMessages();
  const int64_t beeps = HostSystem::BeepCount();
  MacEnv::Terminated = false;
  MacEnv::AlertAndExit("");
  EXPECT_TRUE(MacEnv::Terminated);
  EXPECT_EQ(HostSystem::BeepCount(), beeps);
  EXPECT_TRUE(Alert::Messages().empty());
  MacEnv::Terminated = false;
  MacEnv::AlertAndExit("Trouble!");
  EXPECT_TRUE(MacEnv::Terminated);
  EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Trouble!");
  MacEnv::Terminated = false;
}

// ---- MacEnv::Initialize, run in a child process (it resets the buffer heap
// and other process-wide state) --------------------------------------------

// The host system the program starts on: the headless toolkit reporting
// the version, with or without menus, giving new windows or not.
void StartHost(int32_t version, bool menus, bool windows = true) {
  ToolkitScreen::ScreenConfig config;
  config.version = version;
  config.menus = menus;
  config.windows = windows;
  ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless);
}

// The logo windows on the screen (the only windows of kind 0).
std::vector<ToolkitWindows::WindowRef> LogoWindows() {
  std::vector<ToolkitWindows::WindowRef> logos;
  for (ToolkitWindows::WindowRef w : ToolkitWindows::WindowList())
    if (ToolkitWindows::GetWindowKind(w) == 0) logos.push_back(w);
  return logos;
}

void QuietInitialize(const char* commandLine) {
  HostSystem::ClearRequests();
  SetCommandLine(commandLine);
  MacEnv::ModuleInit();
  MacEnv::Initialize();
}

TEST(MacEnvDeathTest, FailingStepsAlertAndTerminateButStartUpGoesOn) {
  struct Case {
    const char* name;
    void (*setup)();
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"all well", [] {}, {}},
      {"no menu bar", [] { StartHost(0x160, false); }, {"Menu resource could not be loaded!"}},
      {"old toolkit", [] { StartHost(0x150, true); }, {"CarbonLib version 1.6 or later required!"}},
      {"toolkit 1.6", [] { StartHost(0x160, true); }, {}},
      // The terminals are not set up without graphics, but the window is
      // still attempted (on a host that has no window to give).
      {"no graphics",
       [] {
         Graphics::FailInitialize = true;
         ANSITerm::FailInitialize = true;
         StartHost(0x160, true, false);
       },
       {"Graphics not initialized!", "Shell window could not be created!"}},
      {"no terminal", [] { ANSITerm::FailInitialize = true; }, {"ANSITerm not initialized!"}},
      {"no window", [] { StartHost(0x160, true, false); }, {"Shell window could not be created!"}},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          c.setup();
          QuietInitialize("");
          CHILD_CHECK(Alert::Messages() == c.messages);
          CHILD_CHECK(MacEnv::Terminated == !c.messages.empty());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST(MacEnvDeathTest, NoLogoOptionSuppressesEveryLogoWindow) {
  for (const char* line : {"\"-NOLOGO\"", "\"x.set\", \"-nologo\"", "\"-NoLoGo\""}) {
    EXPECT_EXIT(
        {
          QuietInitialize(line);
          CHILD_CHECK(MacEnv::LogoSuppressed);
          MacEnv::ShowLogo("again");
          MacEnv::MarkLogo('7');
          MacEnv::AboutLogo();
          CHILD_CHECK(LogoWindows().empty());
          CHILD_CHECK(MacEnv::LogoWindowPtr == nullptr && !MacEnv::LogoShown);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << line;
  }
}

TEST(MacEnvDeathTest, LogoShowsTheSplashTextAndVersion) {
  EXPECT_EXIT(
      {
        Strings::Assign(MacEnv::LongName, "Amvero");
        QuietInitialize("\"x.set\"");
        CHILD_CHECK(!MacEnv::LogoSuppressed);
        const std::vector<ToolkitWindows::WindowRef> logos = LogoWindows();
        CHILD_CHECK(logos.size() == 1 && logos[0] == MacEnv::LogoWindowPtr);
        CHILD_CHECK(MacEnv::LogoShown);
        // the logo shows the progress message, and shows it again when redrawn
        const std::vector<std::string> shown = DrawnTexts::In(logos[0], [] { MacEnv::UpdateLogo(); });
        CHILD_CHECK(!shown.empty() && shown.back() == "Initializing Amvero...");
        CHILD_CHECK(Strings::ToStd(MacEnv::Version) == "Amvero v1.0.0, 01-Dec-2026");
        MacEnv::HideLogo();
        CHILD_CHECK(!MacEnv::LogoShown);
        // hidden: nothing to redraw
        CHILD_CHECK(DrawnTexts::In(logos[0], [] { MacEnv::UpdateLogo(); }).empty());
        // the about box: the logo contents and its default button "OK",
        // no start-up progress
        const std::vector<std::string> about = DrawnTexts::In(logos[0], [] { MacEnv::AboutLogo(); });
        CHILD_CHECK(!about.empty() && about.back() == "OK");
        CHILD_CHECK(about.front() == "Amvero");
        CHILD_CHECK(std::find(about.begin(), about.end(), "Amvero v1.0.0, 01-Dec-2026") != about.end());
        CHILD_CHECK(std::find(about.begin(), about.end(), "Initializing Amvero...") == about.end());
        CHILD_CHECK(!MacEnv::LogoShown);
        MacEnv::ShowLogo("Loading Configuration ...");
        CHILD_CHECK(MacEnv::LogoShown && LogoWindows() == logos);  // the same window again
        MacEnv::DisposeLogo();
        CHILD_CHECK(MacEnv::LogoWindowPtr == nullptr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The logo window: "About", 328 by 242 at (140, 102), a modal dialog frame
// without close box, in front; the progress mark shows its character.
TEST(MacEnvDeathTest, LogoWindowAndProgressMark) {
  EXPECT_EXIT(
      {
        QuietInitialize("\"x.set\"");
        const std::vector<ToolkitWindows::WindowRef> logos = LogoWindows();
        CHILD_CHECK(logos.size() == 1);
        ToolkitWindows::WindowRef w = logos[0];
        CHILD_CHECK(w->title == "About");
        const ToolkitTypes::Rect r = ToolkitWindows::GetWindowContentRect(w);
        CHILD_CHECK(r.left == 140 && r.top == 102 && r.right == 468 && r.bottom == 344);
        CHILD_CHECK(w->procID == ToolkitTypes::dBoxProc && !w->goAwayFlag && w->visible);
        CHILD_CHECK(ToolkitWindows::FrontWindow() == w);
        const std::vector<std::string> marked = DrawnTexts::In(w, [] { MacEnv::MarkLogo('3'); });
        CHILD_CHECK(marked.size() == 2 && marked[0] == "  " && marked[1] == "3");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// While the about box waits, a menu used by its command key or from the
// menu bar runs its command and closes the box; a click into the box closes
// it too. (The child process's steps.)
void AboutBoxWithMenuCommands() {
  QuietInitialize("\"x.set\"");
  static int runs = 0;
  int32_t tools = 0;
  ModMenus::CreateMenu(tools, "Tools");
  ModMenus::AppendItem(tools, "Count");
  ModMenus::SetItemProc(tools, 1, [] { ++runs; });
  ModMenus::SetCommandKey(tools, 1, 'K');
  ModMenus::AppendMenu(tools);
  ModMenus::AdjustMenus(true);
  const ToolkitTypes::Rect title = ToolkitMenus::MenuTitleRect(static_cast<int16_t>(tools));
  CHILD_CHECK(title.left < title.right);
  const ToolkitTypes::Point onTitle{static_cast<int16_t>(title.top + 5), static_cast<int16_t>(title.left + 8)};
  const ToolkitTypes::Point onItem{static_cast<int16_t>(title.bottom + ToolkitMenus::MenuItemHeight() / 2),
                                   onTitle.h};
  struct Case {
    const char* what;
    void (*post)(ToolkitTypes::Point, ToolkitTypes::Point);
    int runs;
  };
  const Case cases[] = {
      {"command key", [](ToolkitTypes::Point, ToolkitTypes::Point) {
         ToolkitEvents::PostKeyDown('k', 0x28, ToolkitTypes::cmdKey);
       }, 1},
      {"menu bar", [](ToolkitTypes::Point down, ToolkitTypes::Point item) {
         ToolkitEvents::PostMouseDown(down);
         ToolkitEvents::PostMouseMove(item);
         ToolkitEvents::PostMouseUp(item);
       }, 1},
      {"click into the box", [](ToolkitTypes::Point, ToolkitTypes::Point) {
         ToolkitEvents::PostClick(ToolkitTypes::Point{200, 300});
       }, 0},
  };
  for (const Case& c : cases) {
    runs = 0;
    ToolkitEvents::AdvanceTicks(120);
    c.post(onTitle, onItem);
    const uint32_t start = ToolkitEvents::TickCount();
    MacEnv::AboutLogo();
    if (runs != c.runs) {
      std::fprintf(stderr, "%s: %d runs\n", c.what, runs);
      std::_Exit(1);
    }
    // closed by the event, not after waiting a minute for nothing
    CHILD_CHECK(ToolkitEvents::TickCount() - start < 600);
    CHILD_CHECK(!MacEnv::LogoShown);
  }
  std::_Exit(0);
}

TEST(MacEnvDeathTest, AboutBoxLetsAMenuCommandRunAndCloses) {
  EXPECT_EXIT(AboutBoxWithMenuCommands(), ::testing::ExitedWithCode(0), "");
}

class LaunchDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("macenv_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    for (const char* name : {"one.dat", "two \xC2\xB5.dat"}) std::ofstream(folder_ / name) << "x";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(LaunchDocuments, OpenRequestsAtLaunchAreAppendedToTheCommandLine) {
  const std::string one = (folder_ / "one.dat").string();
  const std::string two = (folder_ / "two \xC2\xB5.dat").string();
  const std::string twoMacRoman = (folder_ / "two \xB5.dat").string();
  EXPECT_EXIT(
      {
        HostSystem::ClearRequests();
        HostSystem::PostOpenDocuments({one, two});
        // A missing document ends its request; those before it stay.
        HostSystem::PostOpenDocuments({one, "/no/such/file.dat", two});
        SetCommandLine("");
        MacEnv::ModuleInit();
        MacEnv::Initialize();
        const std::string expected = "\"" + one + "\",\"" + twoMacRoman + "\",\"" + one + "\"";
        CHILD_CHECK(Strings::ToStd(MacEnv::CommandLine) == expected);
        CHILD_CHECK(!MacEnv::Terminated);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MacEnvDeathTest, QuitRequestCallsTheQuitProcedure) {
  EXPECT_EXIT(
      {
        HostSystem::ClearRequests();
        HostSystem::PostQuit();
        MacEnv::ModuleInit();
        MacEnv::Initialize();
        CHILD_CHECK(MacEnv::QuitProc == &MacEnv::Terminate);
        CHILD_CHECK(MacEnv::Terminated);
        CHILD_CHECK(Alert::Messages().empty());  // quitting is no failure
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Without a display as with one, a termination signal after the start does
// not end the process: it becomes a quit request, which the quit handler
// hands to the unattended quit procedure.
bool gUnattendedQuit = false;
void NoteUnattendedQuit() { gUnattendedQuit = true; }

TEST(MacEnvDeathTest, ATerminationSignalWithoutADisplayBecomesAnUnattendedQuit) {
  EXPECT_EXIT(
      {
        ::setenv("TORVANE_BACKEND", "headless", 1);
        ::unsetenv("DISPLAY");
        HostSystem::ClearRequests();
        SetCommandLine("");
        MacEnv::ModuleInit();
        MacEnv::Initialize();
        CHILD_CHECK(ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl);
        MacEnv::UnattendedQuitProc = &NoteUnattendedQuit;
        std::raise(SIGTERM);
        HostSystem::Request request;
        CHILD_CHECK(HostSystem::NextRequest(request, 1.0));
        CHILD_CHECK(request.kind == HostSystem::RequestKind::Quit);
        HostSystem::Dispatch(request);
        CHILD_CHECK(gUnattendedQuit);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MacEnvDeathTest, FloatingPointExceptionsStayMasked) {
  EXPECT_EXIT(
      {
        QuietInitialize("");
#if defined(__GLIBC__)
        CHILD_CHECK(fegetexcept() == 0);
#endif
        volatile double zero = 0.0;
        volatile double big = 1e308;
        CHILD_CHECK(std::isinf(1.0 / zero));
        CHILD_CHECK(std::isinf(big * 10.0));
        CHILD_CHECK(std::isnan(zero / zero));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

#undef CHILD_CHECK
