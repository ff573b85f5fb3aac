// The start-up stages and the shutdown order, checked through the step
// trace: which numbered steps of the second stage run for each edition and
// configuration, their splash texts, where a failing step stops the start,
// and the fixed module order of the shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/windows/MacEnv.h"
#include "files/FileDialog.h"
#include "files/MarkerDialog.h"
#include "numerics/equations/Calculator.h"
#include "shell/MainMenus.h"
#include "shell/WindowSwitch.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/IODialog.h"
#include "lab/serial/SerialDialog.h"
#include "photometry/Photometry.h"
#include "ui/windows/ModMenus.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "shell/MainInitUt.h"
#include "config/SetupProcs.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "protocols/editor/ProtDialog.h"
#include "shell/TvnInitialize.h"
#include "acquisition/interface/VrlBase.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

std::vector<std::string> trace;
int failingStep = 0;

void RecordStep(const char* step) { trace.emplace_back(step); }

template <int N>
bool Step() {
  return N != failingStep;
}

template <int... N>
void InstallSteps(std::integer_sequence<int, N...>) {
  ((TvnInitialize::Steps[N] = &Step<N>), ...);
}

std::vector<int> StepsRun() {
  std::vector<int> steps;
  for (const std::string& line : trace) {
    if (line.rfind("step ", 0) == 0) steps.push_back(std::stoi(line.substr(5)));
  }
  return steps;
}

std::vector<std::string> Splashes() {
  std::vector<std::string> texts;
  for (const std::string& line : trace) {
    if (line.rfind("splash ", 0) == 0) texts.push_back(line.substr(7));
  }
  return texts;
}

std::vector<int> Range(int from, int to, std::vector<int> without = {}) {
  std::vector<int> steps;
  for (int n = from; n <= to; ++n) {
    if (std::find(without.begin(), without.end(), n) == without.end()) steps.push_back(n);
  }
  return steps;
}

class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    TvnInitialize::ModuleInit();
    InstallSteps(std::make_integer_sequence<int, TvnInitialize::kSteps + 1>());
    trace.clear();
    failingStep = 0;
    MacEnv::SetTrace(&RecordStep);
    Alert::ClearMessages();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::State.AnalysisEdition = false;
    StimBase::State.GlpMode = false;
    StimBase::State.NoBoard = false;
    Setup::Settings.SerialOn = 0;
    Setup::Settings.LockInOn = false;
    Setup::Settings.SpectroscopyOn = false;
    Setup::Settings.BatchCommKind = 0;
    Setup::Settings.ActiveAmpl = 1;
    Setup::Settings.AskForData = false;
    Edition(0, true);
  }
  void TearDown() override {
    MacEnv::SetTrace(nullptr);
    TvnInitialize::ResetSteps();
    StimBase::State.AnalysisEdition = false;
    Edition(0, true);
  }
  static void Edition(uint8_t kind, bool amplOnly) {
    StimBase::ProgramKind = kind;
    StimBase::AmplOnly = amplOnly;
  }
};

TEST_F(StartupTest, AmplifierOnlyProgramRunsItsStepsInOrderWithTheirSplashTexts) {
  ASSERT_TRUE(TvnInitialize::Initialize(false));
  // No templates (20), no File dialog (28), no fit window (31), no layouts
  // to write (32), no serial port, lock-in, spectroscopy or remote link, no
  // GLP.
  EXPECT_EQ(StepsRun(), Range(1, 44, {16, 20, 23, 25, 28, 31, 32, 38, 43}));
  const std::vector<std::string> splashes = Splashes();
  const std::vector<std::string> expectedStart = {"Initializing IconWindow ...", "Initializing Notebook ..."};
  ASSERT_GE(splashes.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(splashes.begin(), splashes.begin() + 2), expectedStart);
  EXPECT_EQ(splashes[2].rfind("Initializing ", 0), 0u);  // the device line
  EXPECT_EQ(splashes[2].substr(splashes[2].size() - 5), " ... ");
  const std::vector<std::string> expectedEnd = {"Initializing Control Window ...", "Initializing Protocol Editor ...",
                                                "Initializing Imaging ...",        "Initializing Pallix ...",
                                                "Loading Protocols ...",           "Loading help file ...",
                                                "Initializing Menus ...",          "Loading Keys File ...",
                                                "Updating Windows ..."};
  EXPECT_EQ(std::vector<std::string>(splashes.end() - 9, splashes.end()), expectedEnd);
  EXPECT_NE(std::find(splashes.begin(), splashes.end(), "Initializing Amplifier Window ..."), splashes.end());
}

TEST_F(StartupTest, OptionalStepsRunOnlyWhenConfigured) {
  Edition(0, false);
  Setup::Settings.SerialOn = 1;
  Setup::Settings.LockInOn = true;
  Setup::Settings.SpectroscopyOn = true;
  Setup::Settings.BatchCommKind = 1;
  ModDialog::WriteAllDialogs = true;  // "WriteAllDialogs.On": every layout is written
  const bool started = TvnInitialize::Initialize(false);
  ModDialog::WriteAllDialogs = false;
  ASSERT_TRUE(started);
  EXPECT_EQ(StepsRun(), Range(1, 44, {31, 43}));
  const std::vector<std::string> splashes = Splashes();
  for (const char* text : {"Initializing Serial I/O ...", "Loading PGF Templates ...", "Initializing LockIn ...",
                           "Initializing Spectroscopy ...", "Activating Communication ..."}) {
    EXPECT_NE(std::find(splashes.begin(), splashes.end(), text), splashes.end()) << text;
  }
}

TEST_F(StartupTest, WithoutAcquisitionTheHardwareStepsAreSkipped) {
  Edition(2, false);
  StimBase::State.AnalysisEdition = true;
  Setup::Settings.SerialOn = 1;
  ASSERT_TRUE(TvnInitialize::Initialize(false));
  EXPECT_EQ(StepsRun(), Range(1, 44, {7, 16, 22, 23, 25, 29, 30, 31, 32, 38, 43}));
  const std::vector<std::string> splashes = Splashes();
  EXPECT_NE(std::find(splashes.begin(), splashes.end(), "Initializing Potentiostat Window ..."), splashes.end());
}

TEST_F(StartupTest, TheAnalysisProgramEndsItsStartAtTheFitWindow) {
  Edition(1, false);
  StimBase::State.AnalysisEdition = true;
  TvnInitialize::ResetSteps();  // the real add-on answers FALSE
  for (int n = 1; n <= TvnInitialize::kSteps; ++n) {
    if (n != 31) TvnInitialize::Steps[n] = &Step<1>;  // every other step succeeds
  }
  EXPECT_FALSE(TvnInitialize::Initialize(false));
  EXPECT_EQ(StepsRun().back(), 31);
  EXPECT_EQ(Splashes().back(), "Initializing Fit Window ...");
}

// The analysis program's experiments need the add-on's tree, which this
// build lacks, so its Replay window cannot be made: the alert says why the
// program ends and where experiments can be analysed.
TEST_F(StartupTest, TheAnalysisProgramsReplayFailureSaysTheAddOnIsMissing) {
  Edition(1, false);
  StimBase::State.AnalysisEdition = true;
  Strings::Assign(StimBase::ProgramName, "Ulmaro");
  failingStep = 12;
  EXPECT_FALSE(TvnInitialize::Initialize(false));
  ASSERT_EQ(Alert::Messages().size(), 1u);
  const std::string& alert = Alert::Messages()[0];
  for (const char* part : {"Replay window could not be created", "Ulmaro's analysis add-on is not installed",
                           "so Ulmaro cannot start: open and analyse experiments with Torvane."})
    EXPECT_NE(alert.find(part), std::string::npos) << part << "\n" << alert;
}

TEST_F(StartupTest, AFailingStepStopsTheStartAsSpecified) {
  struct Case {
    int failing;
    bool result;
    int lastStep;
    const char* alert;      // "" none
    const char* lastSplash;
  };
  const Case cases[] = {
      {1, false, 1, "", nullptr},
      {5, false, 5, "", "Initializing IconWindow ..."},
      {12, false, 12, "Replay window could not be created", "Initializing Replay ..."},
      {17, false, 17, "", "Initializing I/O Controls ..."},
      {35, false, 35, "", "Initializing Menus ..."},
      // Steps whose failure does not stop the start.
      {6, true, 44, "", nullptr},
      {24, true, 44, "", nullptr},
      {40, true, 44, "Startup Protocol could not be executed.", nullptr},
  };
  for (const Case& c : cases) {
    trace.clear();
    Alert::ClearMessages();
    failingStep = c.failing;
    EXPECT_EQ(TvnInitialize::Initialize(false), c.result) << c.failing;
    EXPECT_EQ(StepsRun().back(), c.lastStep) << c.failing;
    const std::vector<std::string>& alerts = Alert::Messages();
    if (c.alert[0] == 0) {
      EXPECT_TRUE(alerts.empty()) << c.failing;
    } else {
      ASSERT_EQ(alerts.size(), 1u) << c.failing;
      EXPECT_NE(alerts[0].find(c.alert), std::string::npos) << c.failing;
    }
    if (c.lastSplash != nullptr) {
      EXPECT_EQ(Splashes().back(), c.lastSplash) << c.failing;
    }
  }
}

TEST_F(StartupTest, AQuitStatusStopsTheSecondStageBeforeItsFirstStep) {
  StimBase::State.ProgramStatus = StimBase::StatusQuit;
  EXPECT_FALSE(TvnInitialize::Initialize(false));
  EXPECT_TRUE(StepsRun().empty());
}

TEST_F(StartupTest, ShutdownClosesRemoteControlFirstAndEndsWithTheFramework) {
  TvnInitialize::Shutdown();
  int32_t count = 0;
  const MainInitUt::ModuleProc* list = MainInitUt::ShutdownModules(count);
  std::vector<std::string> expected = {"TvnComm::Close"};
  for (int32_t i = 0; i < count; ++i) {
    if (list[i].proc != nullptr) expected.push_back(std::string(list[i].name) + "::Shutdown");
  }
  expected.push_back("ModDialogLoop::ShutAllModules");
  std::vector<std::string> shutdown;
  for (const std::string& line : trace) {
    if (line.rfind("splash ", 0) != 0) shutdown.push_back(line);
  }
  EXPECT_EQ(shutdown, expected);
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusQuit);
  // The fixed order: the data file first, the sound devices last.
  EXPECT_STREQ(list[0].name, "FileIO");
  EXPECT_STREQ(list[count - 1].name, "SoundDevices");
  EXPECT_EQ(count, 38);
}

bool Succeeds() { return true; }

// The windows the start-up creates, on the headless screen.
class StartupWindowsTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    TvnInitialize::ModuleInit();
    TvnInitialize::ResetSteps();
    savedSettings = Setup::Settings;
    // The defaults a first start has: the Protocol Editor, created at step
    // 27, is laid out from them.
    SetupProcs::InitSettings(false);
    Setup::Settings.DialogFontSize = 9;
    Setup::Settings.CtrlLeft = 20;
    Setup::Settings.CtrlTop = 60;
    Setup::Settings.MarkerLeft = Setup::Settings.MarkerTop = 0;
    Setup::Settings.AskForData = false;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::State.AnalysisEdition = false;
    StimBase::State.GlpMode = false;
    savedFirst = StimBase::FirstDialogPtr;
  }
  void TearDown() override {
    ProtDialog::Shutdown();
    MarkerDialog::Shutdown();
    FileDialog::Shutdown();
    Calculator::Shutdown();
    TvnInitialize::ResetSteps();
    WindowSwitch::InitModule();
    StimBase::FirstDialogPtr = savedFirst;
    StimBase::AmplOnly = true;
    Setup::Settings = savedSettings;
    FrameworkFixture::TearDown();
  }
  Setup::SettingsRecord savedSettings{};
  void* savedFirst = nullptr;
};

// Steps 27 and 28 create the Markers and File windows; the Windows menu's
// "Markers" item then brings the Markers window to the front.
TEST_F(StartupWindowsTest, TheMarkersWindowOpensFromTheWindowsMenu) {
  ASSERT_TRUE(TvnInitialize::Steps[27]());
  ASSERT_TRUE(TvnInitialize::Steps[28]());
  EXPECT_TRUE(MarkerDialog::Dialog.open);
  EXPECT_TRUE(FileDialog::Dialog.open);
  EXPECT_FALSE(FileDialog::Dialog.visible) << "created, shown only when asked for";

  int32_t menu = 0;
  ModMenus::InitModule();
  ModMenus::CreateMenu(menu, "Windows");
  ModMenus::AppendMenu(menu);
  const int32_t savedMenu = MainMenus::MainMenu;
  MainMenus::MainMenu = menu;
  WindowSwitch::InitModule();
  WindowSwitch::DefineTargets();
  WindowSwitch::AppendSwitchMenu();
  int32_t markers = 0;
  for (int32_t i = 1; i <= ModMenus::CountItems(menu); ++i) {
    char text[ModMenus::kNameLength] = {};
    ModMenus::GetItemText(menu, i, text);
    if (std::string(text).rfind("Markers", 0) == 0) markers = i;
  }
  ASSERT_GT(markers, 0);
  EXPECT_TRUE(ModDialog::BringToFront(FileDialog::Dialog));
  ModMenus::ExecuteMenuProc(menu, markers);
  MainMenus::MainMenu = savedMenu;
  ModMenus::InitModule();
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
  DialogTypes::DialogRecord* front = nullptr;
  ASSERT_TRUE(ModDialog::FrontDialog(front));
  EXPECT_EQ(front, &MarkerDialog::Dialog);
}

// With "AskForData" (and no data file to open) the File window is the
// first window of the main loop; after the start-up dialog, when the loop
// runs already, it comes to the front instead.
TEST_F(StartupWindowsTest, AskForDataShowsTheFileWindow) {
  for (int32_t n = 1; n <= TvnInitialize::kSteps; ++n) {
    if (n != 28) TvnInitialize::Steps[n] = &Succeeds;  // every other step does nothing
  }
  struct Case {
    bool askForData, afterStartDialog;
    bool first, shown;
  };
  const Case cases[] = {{true, false, true, true}, {true, true, false, true}, {false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.askForData) + std::to_string(c.afterStartDialog));
    FileDialog::Shutdown();
    StimBase::FirstDialogPtr = nullptr;
    Setup::Settings.AskForData = c.askForData;
    ASSERT_TRUE(TvnInitialize::Initialize(c.afterStartDialog));
    EXPECT_EQ(StimBase::FirstDialogPtr == &FileDialog::Dialog, c.first);
    EXPECT_EQ(FileDialog::Dialog.visible, c.shown);
    if (c.shown) {
      DialogTypes::DialogRecord* front = nullptr;
      char title[256] = {};
      if (ToolkitWindows::FrontWindow() != nullptr) ToolkitWindows::GetWTitle(ToolkitWindows::FrontWindow(), title, 256);
      ASSERT_TRUE(ModDialog::FrontDialog(front)) << "front window: " << title;
      EXPECT_EQ(front, &FileDialog::Dialog);
    }
  }
}

}  // namespace

namespace {

// With "WriteAllDialogs.On" the start writes the layout of every window:
// the Photometry window in both of its forms (imaging, then photometry,
// which the start then goes on with) and the small dialogs, the serial
// port's configuration among them.
TEST_F(StartupWindowsTest, WritingAllLayoutsCoversThePhotometryFormsAndTheSerialPort) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(frametest::TempFolder()) / "alldia";
  fs::remove_all(folder);
  fs::create_directories(folder);
  char savedPath[sizeof IODialog::DiaFilesPath];
  std::memcpy(savedPath, IODialog::DiaFilesPath, sizeof savedPath);
  Strings::Assign(IODialog::DiaFilesPath, Strings::CStr::Of(folder.string() + "/"));
  ModDialog::WriteAllDialogs = true;
  const bool photometry = TvnInitialize::Steps[22]();
  const bool dialogs = TvnInitialize::Steps[32]();
  ModDialog::WriteAllDialogs = false;
  std::memcpy(IODialog::DiaFilesPath, savedPath, sizeof savedPath);
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(folder)) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  std::string all;
  for (const auto& w : written) all += w + " ";
  EXPECT_TRUE(photometry);
  EXPECT_TRUE(dialogs);
  for (const char* name : {"Imaging.dia", "Photometry.dia", "SerialPortConfig.dia"}) {
    EXPECT_EQ(std::count(written.begin(), written.end(), name), 1) << name << ": " << all;
  }
  EXPECT_TRUE(Photometry::Dialog.open);
  EXPECT_EQ(Setup::Settings.PhotoKind, 1);
  EXPECT_EQ(Setup::Settings.ImagingKind, 0);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  Photometry::Deactivate();
  SerialDialog::Shutdown();
  fs::remove_all(folder);
}

// The templates step loads the pool file the settings name and checks its
// sequences. A settings file with absolute paths (a positive version) asks
// before durations that are no whole number of sample intervals are
// changed; one stored with relative paths (a negative version) changes
// them without asking. Either way the loaded sequence's segments then last
// whole intervals.
class TemplatesStepTest : public configtest::ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    TvnInitialize::ModuleInit();
    TvnInitialize::ResetSteps();
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    PgfPool::ModuleInit();
    // What the interface's start leaves for the checks of the templates.
    auto& state = StimBase::State;
    state.MaxSamplePoints = 500000;
    state.MaxStimPoints = 2000000;
    state.DacsAllocated = 5;
    state.MaxOutVolts = 10.24;
    state.ShowAlerts = true;
    VrlBase::NumberDacChannels = 4;
    VrlBase::NumberAdcChannels = 8;
    VrlBase::MinSamplingTime = 5e-6;
    // The settings file is edited as lines ending in LF (a program's
    // default until a settings file names another line end).
    lineEnd = IOBase::LineEndMode;
    IOBase::LineEndMode = 2;
  }
  void TearDown() override {
    PgfPool::Shutdown();
    TvnInitialize::ResetSteps();
    IOBase::LineEndMode = lineEnd;
    ConfigFixture::TearDown();
  }
  uint8_t lineEnd = 2;
};

TEST_F(TemplatesStepTest, DurationsOffTheSampleIntervalAreChangedAskingOnlyWithAbsolutePaths) {
  struct Case {
    const char* version;
    bool asked;
  } cases[] = {{"949", true}, {"-949", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SetupProcs::InitSettings(false);
    Setup::Settings.ActiveAmpl = 1;
    Strings::AssignStd(Setup::Settings.PgfFile, folder + "uneven.pgf");
    // Two segments of 100.4 intervals: 100 points each, 201 for both.
    ASSERT_TRUE(PgfPool::GenDefPool());
    StimulationRecord* made = PgfPool::GenDefStimulus(PgfBase::PgfPoolTree, PgfBase::PgfPoolRoot, "Uneven");
    ASSERT_NE(made, nullptr);
    made->SampleInterval = 1e-4;
    void* channel = Tree::Get(made, 1);
    while (Tree::Entries(channel) < 2) {
      PgfPool::FillDefaultStimSegment(made, static_cast<StimSegmentRecord*>(Tree::Create(PgfBase::PgfPoolTree, channel)));
    }
    for (int32_t i = 1; i <= Tree::Entries(channel); ++i) {
      auto* segment = static_cast<StimSegmentRecord*>(Tree::Get(channel, i));
      segment->Duration = 0.01004;
      segment->DurationIncMode = Stim::Increase;
      segment->DeltaTIncrement = 0.0;
      segment->DeltaTFactor = 1.0;
    }
    ASSERT_TRUE(PgfPool::Save());
    ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
    configtest::Lines lines = configtest::ReadLines(settingsPath);
    configtest::SetLine(lines, "FileVersion", c.version);
    configtest::FixCRC(lines);
    configtest::WriteLines(settingsPath, lines);

    ASSERT_TRUE(PgfPool::GenDefPool());
    SetupProcs::InitSettings(false);
    bool startupDialog = false;
    ASSERT_TRUE(SetupProcs::LoadSettings(startupDialog));
    Alert::ClearQuestions();
    ASSERT_TRUE(TvnInitialize::Steps[20]());
    int32_t asked = 0;
    for (const Alert::Question& q : Alert::Questions()) {
      asked += q.text.find("Durations must be multiple of Sample Interval. Change durations accordingly?") !=
               std::string::npos;
    }
    EXPECT_EQ(asked, c.asked ? 1 : 0);
    ASSERT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 2);
    auto* loaded = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 2));
    ASSERT_STREQ(loaded->EntryName, "Uneven");
    void* loadedChannel = Tree::Get(loaded, 1);
    for (int32_t i = 1; i <= Tree::Entries(loadedChannel); ++i) {
      EXPECT_NEAR(static_cast<StimSegmentRecord*>(Tree::Get(loadedChannel, i))->Duration, 0.01, 1e-12) << i;
    }
  }
}

}  // namespace
