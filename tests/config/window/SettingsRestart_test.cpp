// What the user chose survives a store and the start that follows: the
// analysis method in use and the places of the analysis windows ("Save" in
// the Configuration window, then a start that loads the file and builds the
// windows again), the layout folder, the Notebook's size under a window
// scaling factor, and the start-up's steps for writing every layout.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/OnlineBase.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/Buffer.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "config/window/SetupDialog.h"
#include "electrochem/chirp/ChirpDialog.h"
#include "lab/solutions/SolChanger.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "shell/MainMenus.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Shell.h"
#include "ui/windows/TermWindow.h"

namespace {

using namespace configtest;

class SettingsRestartTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    StimBase::AmplOnly = false;
    // No analysis yet: what an earlier test left lay in its freed heap.
    OnlineDialog::ModuleInit();
    OnlineBase::Reset();
    OnlineProcs::InitVariables();
    savedFactor = MacEnv::ScreenFactor;
    savedFontFactor = MacEnv::FontFactor;
  }
  void TearDown() override {
    SetupDialog::Shutdown();
    OnlineDialog::Shutdown();
    OnlineGraphs::Shutdown();
    OnlineBase::Reset();
    OnlineProcs::InitVariables();
    CloseNotebook();
    SetupProcs::Shutdown();
    MacEnv::ScreenFactor = savedFactor;
    MacEnv::FontFactor = savedFontFactor;
    IODialog::DiaFilesPath[0] = 0;
    ModDialog::WriteAllDialogs = false;
    ConfigFixture::TearDown();
  }
  // A new start reads the settings file into a record that starts from the
  // defaults, as a new process does.
  void LoadAgain() {
    SetupProcs::InitSettings(false);
    bool startup = false;
    ASSERT_TRUE(SetupProcs::LoadSettings(startup));
  }
  // The Notebook window goes as a program end leaves it.
  static void CloseNotebook() {
    if (TermWindow::Window == nullptr) return;
    EditUtility::CloseBufferWindow(Shell::List);
    EditState::ListConsole = nullptr;
    EditState::EditBuffer = nullptr;
    EditState::Console = nullptr;
    EditState::Window = nullptr;
    TermWindow::InitModule();
    Shell::List = nullptr;
  }
  static void StoreWithSave() {
    if (!SetupDialog::Dialog.open) {
      ASSERT_TRUE(SetupDialog::Initialize());
    }
    ModDialog::Execute(SetupDialog::Dialog, 1);  // "Save"
  }
  double savedFactor = 1.0, savedFontFactor = 1.0;
};

// An analysis of five methods (M1 .. M5) in the configured analysis file.
void WriteAnalysis(const std::string& path) {
  Setup::Settings.Header.NeverStored = false;  // no ready-made analysis
  Strings::AssignStd(Setup::Settings.OnlineFile, path + ".missing");
  OnlineProcs::InitAnalyses();
  Strings::Assign(static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 1))->Name, "M1");
  for (int n = 2; n <= 5; ++n) {
    auto* m = static_cast<OnlineMethodRecord*>(Tree::Create(OnlineBase::OnlinePool, OnlineBase::OnlineRoot));
    OnlineProcs::FillDefaultMethod(OnlineBase::OnlineRoot, m);
    Strings::AssignStd(m->Name, "M" + std::to_string(n));
  }
  OnlineProcs::GiveEveryMethodAFunction(OnlineBase::OnlinePool, OnlineBase::OnlineRoot);
  OnlineProcs::Collapse();
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(path), nullptr, OnlineBase::OnlinePool, true), 0);
  OnlineProcs::Expand();
  Strings::AssignStd(Setup::Settings.OnlineFile, path);
}

// The method chosen in slot 3 of a list scrolled by 1 (the fourth method)
// and the place Analysis Window 1 was moved to come back after "Save" and a
// new start.
TEST_F(SettingsRestartTest, TheChosenMethodAndTheAnalysisWindowsPlaceSurviveARestart) {
  const std::string file = folder + "methods.onl";
  WriteAnalysis(file);
  OnlineDialog::Shutdown();
  OnlineGraphs::Shutdown();
  ASSERT_TRUE(OnlineDialog::Initialize());
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "M1");
  OnlineDialog::ActivateAnalysis(4, false);
  ASSERT_EQ(OnlineBase::ActiveMethodIndex, 3);
  ASSERT_EQ(OnlineBase::MethodScrollOffset, 1);
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "M4");
  DialogTypes::DialogRecord& graph1 = OnlineGraphs::GraphDialog1;
  ASSERT_TRUE(graph1.open);
  ModDialog::Show(graph1);
  ModDialog::SetWindowPos(graph1, 200, 300, 250, 350);
  int32_t left = 0, top = 0, width = 0, height = 0;
  ModDialogUt::GetDialogPosition(graph1, left, top, width, height);

  StoreWithSave();
  SetupDialog::Shutdown();
  OnlineDialog::Shutdown();
  OnlineGraphs::Shutdown();
  LoadAgain();
  EXPECT_EQ(Setup::Settings.ActiveMethodIndex, 3);
  EXPECT_EQ(Setup::Settings.MethodScrollOffset, 1);
  EXPECT_TRUE(Setup::Settings.Graph1Show);
  ASSERT_TRUE(OnlineDialog::Initialize());
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "M4");
  ASSERT_TRUE(graph1.open);
  EXPECT_TRUE(graph1.visible);
  int32_t l = 0, t = 0, w = 0, h = 0;
  ModDialogUt::GetDialogPosition(graph1, l, t, w, h);
  EXPECT_EQ(l, left);
  EXPECT_EQ(t, top);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
}

// The other windows whose places the settings keep: moved and shown, they
// are stored where they are and as shown.
TEST_F(SettingsRestartTest, TheAnalysisWindow2ChirpAndSolutionChangerPlacesAreStored) {
  auto& s = Setup::Settings;
  struct Case {
    const char* what;
    DialogTypes::DialogRecord* window;
    bool (*open)();
    int16_t *left, *top;
    bool* shown;
  };
  const Case cases[] = {
      {"Analysis Window 2", &OnlineGraphs::GraphDialog2, &OnlineGraphs::Initialize, &s.Graph2Left, &s.Graph2Top,
       &s.Graph2Show},
      {"Spectroscopy", &ChirpDialog::Dialog, &ChirpDialog::Initialize, &s.ChirpLeft, &s.ChirpTop, &s.ChirpShow},
      {"Solution Changer", &SolChanger::Dialog, &SolChanger::Initialize, &s.SolChangerLeft, &s.SolChangerTop,
       &s.SolChangerShow},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.open());
    ModDialog::Show(*c.window);
    int32_t left = 0, top = 0, width = 0, height = 0;
    ModDialogUt::GetDialogPosition(*c.window, left, top, width, height);
    ++n;
    ModDialog::SetWindowPos(*c.window, ModDialogTools::TopOrigin() + 30 * n, 200 + 40 * n, height, width);
    ModDialogUt::GetDialogPosition(*c.window, left, top, width, height);
    *c.shown = false;
    StoreWithSave();
    LoadAgain();
    EXPECT_EQ(*c.left, left);
    EXPECT_EQ(*c.top, top);
    EXPECT_TRUE(*c.shown);
  }
  ChirpDialog::Shutdown();
  SolChanger::Shutdown();
}

// The configured layout folder is the one windows read their layouts from
// after a start: a layout of other geometry there gives the window its size.
TEST_F(SettingsRestartTest, TheLayoutFolderIsUsedFromTheStart) {
  const std::string layouts = folder + "layouts/";
  std::filesystem::create_directories(layouts);
  ASSERT_TRUE(OnlineDialog::Initialize());
  DialogTypes::DialogRecord& analysis = OnlineDialog::Dialog;
  int32_t left = 0, top = 0, width = 0, height = 0;
  ModDialogUt::GetDialogPosition(analysis, left, top, width, height);
  ModDialog::SetWindowPos(analysis, top, left, height + 40, width + 30);
  int32_t l = 0, t = 0, storedWidth = 0, storedHeight = 0;
  ModDialogUt::GetDialogPosition(analysis, l, t, storedWidth, storedHeight);
  ASSERT_NE(storedWidth, width);
  char name[256] = {};
  Strings::AssignStd(name, layouts + "Analysis.dia");
  ASSERT_TRUE(IODialog::Store(analysis, name));
  OnlineDialog::Shutdown();
  OnlineGraphs::Shutdown();

  Strings::AssignStd(Setup::Settings.DiaFilesPath, layouts);
  ASSERT_TRUE(SaveTo(settingsPath));
  IODialog::DiaFilesPath[0] = 0;  // as the framework leaves it at start
  LoadAgain();
  // An open window hears that the configuration is loaded (broadcast 7).
  ASSERT_TRUE(SetupDialog::Initialize());
  static std::vector<int32_t> heard;
  heard.clear();
  const DialogTypes::ItemBoolProc savedProc = SetupDialog::Dialog.broadcastProc;
  SetupDialog::Dialog.broadcastProc = [](int32_t message) {
    heard.push_back(message);
    return true;
  };
  ASSERT_TRUE(SetupProcs::Initialize());
  SetupDialog::Dialog.broadcastProc = savedProc;
  EXPECT_EQ(heard, std::vector<int32_t>{7});
  EXPECT_EQ(std::string(IODialog::DiaFilesPath), layouts);
  ASSERT_TRUE(OnlineDialog::Initialize());
  ModDialogUt::GetDialogPosition(analysis, l, t, width, height);
  EXPECT_EQ(width, storedWidth);
  EXPECT_EQ(height, storedHeight);
}

// With a window scaling factor the Notebook is stored unscaled and scaled
// again at start: store-and-start cycles leave its size as it was.
TEST_F(SettingsRestartTest, TheNotebookKeepsItsSizeUnderWindowScaling) {
  Setup::Settings.WindowScaling = 1.5;
  Setup::Settings.Header.NeverStored = false;
  const int16_t top = static_cast<int16_t>(ModDialogTools::TopOrigin() + 40);
  Setup::Settings.NotebookWDescr.top = top;
  Setup::Settings.NotebookWDescr.left = 20;
  Setup::Settings.NotebookWDescr.bottom = static_cast<int16_t>(top + 200);
  Setup::Settings.NotebookWDescr.right = 420;
  ASSERT_TRUE(SaveTo(settingsPath));
  int32_t firstWidth = -1, firstHeight = -1;
  for (int cycle = 1; cycle <= 3; ++cycle) {
    SCOPED_TRACE(cycle);
    LoadAgain();
    ASSERT_DOUBLE_EQ(MacEnv::ScreenFactor, 1.5);
    ASSERT_TRUE(SetupProcs::Initialize());
    ASSERT_TRUE(Shell::InitializeVariables());
    TermWindow::ModuleInit();
    TermWindow::InitModule();
    MainMenus::InstallNotebookWindow();
    ASSERT_NE(TermWindow::Window, nullptr);
    ModWindow::WindowParameters p;
    TermWindow::GetWindowParameters(p);
    const int32_t width = p.right - p.left, height = p.bottom - p.top;
    if (cycle == 1) {
      firstWidth = width;
      firstHeight = height;
      EXPECT_EQ(width, 600) << "400 stored, shown 1.5 times as wide";
      EXPECT_EQ(height, 300);
    }
    EXPECT_EQ(width, firstWidth);
    EXPECT_EQ(height, firstHeight);
    ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
    CloseNotebook();
    SetupProcs::Shutdown();
  }
}

// Under "WriteAllDialogs.On" the start shows every item of every window:
// layouts go to the common path's "Dia_Files/" and the switches that show
// items are set per edition. At the end the scratch heap is gone.
TEST_F(SettingsRestartTest, WritingAllLayoutsShowsEveryItemPerEdition) {
  WriteLines(folder + "WriteAllDialogs.On", {"x"});
  struct Case {
    uint8_t kind;
    bool secm, elec3;
    int16_t probes, amplProtocols;
    uint8_t showSol;
    bool igainShown, rseriesShown;
  };
  const Case cases[] = {
      {0, true, true, 16, 24, 2, true, true},
      {1, false, false, 0, 0, 0, false, false},
      {2, true, false, 0, 24, 1, true, false},
      {3, false, false, 0, 0, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    StimBase::ProgramKind = c.kind;
    ModDialog::InitModule();  // reads the marker file
    ASSERT_TRUE(ModDialog::WriteAllDialogs);
    SetupProcs::InitSettings(false);
    auto& s = Setup::Settings;
    s.SECM = false;
    s.Elec3Mode = false;
    s.Probes = 0;
    s.AmplProtocols = 0;
    s.SoundMode = 0;
    s.ShowSol = 0;
    s.IGain.Show = false;
    s.RSeries.Show = false;
    s.UserParam10.Show = false;
    s.LockInOn = false;
    ASSERT_TRUE(SetupProcs::Initialize());
    EXPECT_EQ(std::string(IODialog::DiaFilesPath), std::string(s.CommonPath) + "Dia_Files/");
    EXPECT_TRUE(s.LockInOn);
    EXPECT_EQ(s.FixedProtocols, 39);
    EXPECT_EQ(s.ShownListValues, 32);
    EXPECT_TRUE(s.UserParam10.Show);
    EXPECT_TRUE(s.AdcTheo[15].Show);
    EXPECT_EQ(s.SECM, c.secm);
    EXPECT_EQ(s.Elec3Mode, c.elec3);
    EXPECT_EQ(s.Probes, c.probes);
    EXPECT_EQ(s.AmplProtocols, c.amplProtocols);
    EXPECT_EQ(s.ShowSol, c.showSol);
    EXPECT_EQ(s.IGain.Show, c.igainShown);
    EXPECT_EQ(s.RSeries.Show, c.rseriesShown);
    ASSERT_NE(StimBase::State.ScratchHeap, nullptr);
    SetupProcs::Shutdown();
    EXPECT_EQ(StimBase::State.ScratchHeap, nullptr);
    EXPECT_EQ(StimBase::State.ScratchVector, nullptr);
  }
  std::remove((folder + "WriteAllDialogs.On").c_str());
}

}  // namespace
