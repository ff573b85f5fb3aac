// The Parameters window: its item layout for each program kind, the
// collapsed view, the four flag groups, the "WriteFlags" settings with the
// conversion of older files, the target shown in the items, and the
// parameter listings to the Notebook, to a file and to the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "replay/ShowAmplifier.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/AmplState.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/ShowAmplifierCalls.h"
#include "amplifier/control/SvStateFile.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupHardware.h"
#include "files/AmplTree.h"
#include "files/FileIO.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/TextFile.h"
#include "records/Solution.h"
#include "config/SetupProcs.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "replay/ShowVivero.h"
#include "replay/TreeDialog.h"
#include "replay/ShowViveroBase.h"
#include "replay/ShowViveroFill.h"
#include "replay/ShowViveroProcs.h"
#include "shell/WindowSwitch.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "lab/solutions/SolFile.h"
#include "lab/solutions/SolutionDialog.h"
#include "tests/replay/ReplayTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"

namespace {

using namespace replaytest;

using ShowViveroBase::ItemVector;
using ShowViveroBase::WriteFlags;
using ShowViveroFill::Window;

int32_t TopOf(int32_t i) { return ItemVector[i].Bottom - ItemVector[i].Height; }

class ParametersTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    kind_ = StimBase::ProgramKind;
    ShowVivero::InitModule();
    ShowViveroFill::TitleItemsIndex = 0;
    ExpBase::ClearWork();
    ExpBase::WritingOK = true;
  }
  void TearDown() override {
    ShowVivero::Shutdown();
    ShowVivero::InitModule();
    StimBase::ProgramKind = kind_;
    Setup::Settings.SECM = false;
    ExpBase::IsProtExport = ExpBase::AutoOverwrite = false;
    ReplayTest::TearDown();
  }
  // Builds the window for a program kind (the scanning-probe switch on or off).
  void Build(uint8_t kind, bool scan) {
    StimBase::ProgramKind = kind;
    Setup::Settings.SECM = scan;
    ShowVivero::Shutdown();
    ASSERT_TRUE(ShowVivero::Initialize());
    Window.Shown = true;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string unified = text;
    std::replace(unified.begin(), unified.end(), '\r', '\n');  // the clipboard text ends lines with CR
    std::istringstream in(unified);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  uint8_t kind_ = 0;
};

// ---- layout ----

TEST_F(ParametersTest, LayoutOfEachProgramKind) {
  struct Case {
    uint8_t kind;
    bool scan;
    std::vector<int32_t> tabs;       // tab items from left to right
    std::vector<int32_t> missing;    // field positions the kind leaves out
    int32_t lastFirstColumn;         // last row of the Trace pane's first column
    int32_t firstSecondColumn;       // first row of its second column
    const char* solutionTitle;       // caption of position 495
  } cases[] = {
      {0, false, {2, 948, 949, 950, 951, 952, 953}, {78, 510, 606}, 456, 432, "External Solution"},
      {1, false, {2, 948, 949, 950, 951, 952, 953}, {78}, 456, 432, "External Solution"},
      {2, false, {2, 948, 949, 950, 951, 952, 953}, {174, 189, 279, 276, 408, 411, 462, 471, 483, 489}, 450, 447,
       "Solution"},
      {3, true, {2, 948, 949, 950, 951, 952, 954}, {408, 417, 420, 459, 462, 465, 468}, 450, 447, "External Solution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Build(c.kind, c.scan);
    EXPECT_EQ(ShowViveroFill::DialogWidth, 752);
    const int32_t rows = std::max(c.kind <= 1 ? 22 : 20, c.kind <= 2 ? ShowAmplifier::GetItems() : 0);
    EXPECT_EQ(ShowViveroFill::DialogHeight, 14 * rows + 50);
    for (size_t k = 0; k < c.tabs.size(); ++k) {
      EXPECT_EQ(ItemVector[c.tabs[k]].Left, 5 + 92 * static_cast<int32_t>(k)) << c.tabs[k];
      EXPECT_EQ(ItemVector[c.tabs[k]].Bottom, 24);
    }
    EXPECT_EQ(ItemVector[953].Defined, c.kind <= 2);
    EXPECT_EQ(ItemVector[954].Defined, c.scan);
    for (int32_t p : c.missing) EXPECT_FALSE(ItemVector[p].Defined) << p;
    // Column 1 starts below its header at 44; column 2 one row below the
    // control block (114 + 14).
    EXPECT_EQ(ItemVector[c.lastFirstColumn].Bottom, c.kind <= 1 ? 352 : 44 + 14 * (c.kind == 2 ? 17 : 15));
    EXPECT_EQ(ItemVector[c.lastFirstColumn + 1].Left, 12);
    EXPECT_EQ(ItemVector[c.firstSecondColumn].Bottom, 128);
    EXPECT_EQ(ItemVector[c.firstSecondColumn + 1].Left, 262);
    EXPECT_STREQ(ShowViveroBase::Title(495), c.solutionTitle);
  }
  // The potentiostat's own titles and units.
  Build(2, false);
  EXPECT_STREQ(ShowViveroBase::Title(417), "Amplifier Mode");
  EXPECT_STREQ(ShowViveroBase::Title(465), "OCP");
  EXPECT_STREQ(ShowViveroBase::Title(468), "Electrode Area");
  EXPECT_STREQ(ItemVector[468].Unit, " cm2");
  EXPECT_STREQ(ShowViveroBase::Title(498), "Solution Value");
}

// The window draws its texts in the program's one character set (Mac
// Roman): no title or unit carries a UTF-8 sequence, which would be drawn
// as two characters ("MŒ©" for "MΩ"); the resistances' unit is " Ω" in it.
TEST_F(ParametersTest, TitlesAndUnitsAreInTheProgramsCharacterSet) {
  const auto utf8 = [](const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p[0] != 0; ++p) {
      if (p[0] >= 0xC2 && p[0] <= 0xF4 && p[1] >= 0x80 && p[1] <= 0xBF) return true;
    }
    return false;
  };
  for (uint8_t kind : {0, 1, 2, 3}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Build(kind, kind == 3);
    for (int32_t p = 0; p <= ShowViveroBase::kItems; ++p) {
      if (!ItemVector[p].Defined) continue;
      EXPECT_FALSE(utf8(ItemVector[p].Unit)) << p << " \"" << ItemVector[p].Unit << "\"";
      EXPECT_FALSE(utf8(ShowViveroBase::Title(p))) << p << " \"" << ShowViveroBase::Title(p) << "\"";
    }
  }
  Build(0, false);
  for (int32_t p : {462, 468, 474, 477}) EXPECT_STREQ(ItemVector[p].Unit, " \xBD") << p;
}

TEST_F(ParametersTest, ScanPaneAndMacroNames) {
  Build(0, true);
  EXPECT_EQ(ItemVector[954].Left, 557 + 92) << "after the amplifier tab";
  EXPECT_EQ(ItemVector[930].Bottom, 44);
  EXPECT_EQ(ItemVector[754].Bottom, 58);
  EXPECT_EQ(ItemVector[606].Bottom, 72);
  EXPECT_EQ(ItemVector[510].Bottom, 128);
  EXPECT_EQ(ItemVector[511].Left, 512) << "the third Trace column";
  EXPECT_TRUE(ItemVector[78].Defined);
  struct Name {
    int32_t item;
    const char* name;
  } names[] = {{75, "GrpExpNumber"},  {483, "TraMconductance"}, {624, "SecmCDSlopeDist"}, {648, "SecmX_slope"},
               {22, "RootDateH"},     {23, "RootDateLF"},       {945, "ROOT"},            {946, "ROOTTitle"},
               {947, "ROOTH"},        {754, "SecmWithSeries"},  {930, "Mirelt"},          {1, "EditIntSol"}};
  for (const Name& n : names) EXPECT_STREQ(ItemVector[n.item].Name, n.name) << n.item;
  EXPECT_FALSE(ItemVector[947].Macro);
  EXPECT_FALSE(ItemVector[946].Macro);
  EXPECT_TRUE(ItemVector[22].Macro);
  // The title list follows the order of definition: the Series pane's
  // "Aux6" before "Method" and "Comment".
  std::vector<int32_t> order;
  for (int32_t i = 0; ShowViveroBase::TitleItemsList[i] != 0; ++i) order.push_back(ShowViveroBase::TitleItemsList[i]);
  auto at = [&order](int32_t p) { return std::find(order.begin(), order.end(), p) - order.begin(); };
  EXPECT_LT(at(189), at(186));
  EXPECT_LT(at(186), at(183));
  EXPECT_EQ(order.front(), 21);
}

// ---- collapsed view and panes ----

TEST_F(ParametersTest, CollapsedViewStacksTheFlaggedRows) {
  Build(0, false);
  ASSERT_EQ(Window.ActivePane, 3) << "a fresh window shows the Series pane";
  const int32_t width = Window.Width, height = Window.Height;
  const int16_t valueLeft = ItemVector[21].Left, valueBottom = ItemVector[21].Bottom;
  std::memset(WriteFlags + 21, 0, 1024 - 21);
  for (int32_t f : {945, 21, 27}) WriteFlags[f] = 1;
  ShowVivero::ShowCollapsedPane();
  EXPECT_EQ(Window.ActivePane, 0);
  EXPECT_EQ(ShowVivero::LastActivePane, 3);
  EXPECT_EQ(WriteFlags[2], 1);
  EXPECT_EQ(TopOf(945), 31);
  EXPECT_EQ(ItemVector[22].Left, 5);
  EXPECT_EQ(TopOf(22), 47);
  EXPECT_EQ(TopOf(28), 61);
  EXPECT_EQ(ItemVector[21].Left, 111);
  EXPECT_TRUE(ItemVector[22].TextOnly);
  EXPECT_FALSE(ItemVector[23].Visible) << "no line-break boxes";
  EXPECT_FALSE(ItemVector[25].Visible) << "an unflagged row";
  EXPECT_FALSE(ItemVector[15].Visible) << "the control block";
  EXPECT_EQ(Window.Width, 230);
  EXPECT_EQ(Window.Height, 80);
  // Back to the Series pane: every item at its place, the old size.
  ShowVivero::ShowCollapsedPane();
  EXPECT_EQ(Window.ActivePane, 3);
  EXPECT_EQ(ItemVector[21].Left, valueLeft);
  EXPECT_EQ(ItemVector[21].Bottom, valueBottom);
  EXPECT_FALSE(ItemVector[22].TextOnly);
  EXPECT_EQ(Window.Width, width);
  EXPECT_EQ(Window.Height, height);
  // Between level panes nothing moves or resizes.
  ShowVivero::SetPane(952);
  EXPECT_EQ(Window.ActivePane, 5);
  EXPECT_EQ(ItemVector[21].Left, valueLeft);
  EXPECT_EQ(Window.Height, height);
}

TEST_F(ParametersTest, CollapsedViewReturnsToTheRememberedPane) {
  Build(0, false);
  const struct {
    int32_t tab, back;
  } cases[] = {{948, 948}, {949, 949}, {950, 950}, {951, 948}, {952, 952}, {953, 953}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    ShowVivero::SetPane(c.tab);
    ShowVivero::ShowCollapsedPane();
    ASSERT_EQ(Window.ActivePane, 0);
    ShowVivero::ShowCollapsedPane();
    EXPECT_EQ(Window.ActiveTab, c.back) << "the Sweep pane returns to the Root pane";
  }
}

TEST_F(ParametersTest, ATopAboveTheBorderMovesDownWhenTheViewChanges) {
  Setup::Settings.ShowParamTop = -50;
  Setup::Settings.ShowParamLeft = -9;
  Build(0, false);
  ShowVivero::SetPane(2);
  EXPECT_GE(Window.Top, SetupProcs::TopBorder());
  EXPECT_EQ(Window.Left, 4);
}

// ---- flag groups ----

TEST_F(ParametersTest, CopyingAGroupKeepsTheWindowState) {
  Build(0, false);
  ASSERT_EQ(ShowVivero::ActiveGroup(), 1);
  uint8_t* g1 = WriteFlags;
  uint8_t* g2 = WriteFlags + 1024;
  std::memset(g2, 0, 1024);
  g2[3] = g2[4] = g2[7] = 1;  // another group's state bytes
  g2[66] = g2[1023] = 1;
  g1[63] = 1;
  const std::vector<uint8_t> state(g1, g1 + 21);
  ShowVivero::DoCopyFlags(1);
  EXPECT_EQ(std::vector<uint8_t>(g1, g1 + 21), state) << "bytes 0..20 stay";
  EXPECT_EQ(g1[66], 1);
  EXPECT_EQ(g1[1023], 1);
  EXPECT_EQ(g1[63], 0);
  EXPECT_EQ(ShowVivero::ActiveGroup(), 1);
  // Onto itself: nothing.
  g1[99] = 1;
  ShowVivero::DoCopyFlags(0);
  EXPECT_EQ(g1[99], 1);
}

TEST_F(ParametersTest, DefaultFlagsGoToTheGroupInUse) {
  Build(0, false);
  ShowVivero::SetFlagBlock(5);
  uint8_t* g3 = WriteFlags + 2048;
  ASSERT_EQ(ShowViveroBase::FlagsPtr, g3);
  EXPECT_EQ(ItemVector[64].FlagPtr, g3 + 63) << "the check boxes show group 3";
  std::memset(g3 + 21, 1, 954 - 21 + 1);
  std::vector<uint8_t> g1(WriteFlags, WriteFlags + 1024);
  ShowVivero::DoDefaultFlags();
  for (int32_t f : {942, 939, 936, 933, 63, 75, 141, 393, 396, 414}) EXPECT_EQ(g3[f], 1) << f;
  for (int32_t f : {945, 21, 66, 402}) EXPECT_EQ(g3[f], 0) << f;
  EXPECT_EQ(std::vector<uint8_t>(WriteFlags, WriteFlags + 1024), g1) << "group 1 is left alone";
  ShowVivero::DoClearAllFlags();
  EXPECT_EQ(g3[942], 0);
  EXPECT_EQ(WriteFlags[5], 1) << "the state bytes stay";
}

TEST_F(ParametersTest, TheInfoGroupBecomesActiveOnAPaneSwitch) {
  Build(0, false);
  WriteFlags[7] = 2;  // "Gr.3"
  ShowVivero::SetPane(951);
  EXPECT_EQ(ShowVivero::ActiveGroup(), 2) << "any info group but Gr.1 makes group 2 active";
  EXPECT_EQ(ShowViveroBase::FlagsPtr, WriteFlags + 1024);
  ShowViveroProcs::ParamOutputState saved{};
  ShowVivero::SetFlagBlock(3);
  ShowViveroProcs::PushState(saved);
  EXPECT_EQ(ShowViveroBase::FlagsPtr, WriteFlags + 1024) << "the info listings use group 2 as well";
  EXPECT_EQ(ShowViveroBase::MinStringLength, 3);
  ShowViveroProcs::PopState(saved);
  EXPECT_EQ(ShowViveroBase::FlagsPtr, WriteFlags);
  EXPECT_EQ(ShowViveroBase::MinStringLength, 16);
}

// ---- settings ----

class ParametersSettingsTest : public ParametersTest {
 protected:
  bool Pass(bool write, int32_t version) {
    Setup::Settings.Header.FileVersion = version;
    IOBase::ByteFile file;
    IOBase::OpenMode mode = IOBase::OpenRead | IOBase::OpenWrite;
    if (write) mode |= IOBase::OpenCreate;
    const std::string name = dir_ + "/flags.set";
    EXPECT_TRUE(IOBytes::Open(Strings::CStr::Of(name), nullptr, mode, file));
    TextFile::InitVariables(file, write);
    const bool ok = ShowVivero::ProcessSettings(write);
    EXPECT_TRUE(IOBytes::Close(file));
    return ok;
  }
};

TEST_F(ParametersSettingsTest, OlderFilesAreConverted) {
  // An old array: byte b of old group g holds 1 + (b + g) % 200.
  std::vector<uint8_t> old(4096);
  for (int32_t g = 0; g < 4; ++g)
    for (int32_t b = 0; b < 512; ++b) old[static_cast<size_t>(g * 512 + b)] = static_cast<uint8_t>(1 + (b + g) % 200);
  struct Case {
    int32_t version;
    bool seriesBlock;
  } cases[] = {{932, false}, {933, true}, {-933, true}};  // a negative version: its magnitude
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::memcpy(WriteFlags, old.data(), 4096);
    ASSERT_TRUE(Pass(true, 2000));
    ShowVivero::InitModule();
    WriteFlags[1024 + 1000] = 77;  // covered by no run: stays
    ASSERT_TRUE(Pass(false, c.version));
    auto oldAt = [&old](int32_t g, int32_t b) { return old[static_cast<size_t>(g * 512 + b)]; };
    for (int32_t g = 0; g < 4; ++g) {
      const uint8_t* n = WriteFlags + g * 1024;
      EXPECT_EQ(n[20], oldAt(g, 20));
      EXPECT_EQ(n[35], oldAt(g, 35));
      EXPECT_EQ(n[63], oldAt(g, 36));
      EXPECT_EQ(n[141], oldAt(g, 60));
      EXPECT_EQ(n[252], oldAt(g, 105));
      EXPECT_EQ(n[393], oldAt(g, 162));
      EXPECT_EQ(n[503], oldAt(g, 272));
      EXPECT_EQ(n[756], oldAt(g, 273));
      EXPECT_EQ(n[924], oldAt(g, 378));
      EXPECT_EQ(n[950], oldAt(g, 404));
      EXPECT_EQ(n[189], c.seriesBlock ? oldAt(g, 406) : 0);
      EXPECT_EQ(n[218], c.seriesBlock ? oldAt(g, 435) : 0);
      EXPECT_EQ(n[36], 0) << "beyond the root run";
    }
    EXPECT_EQ(WriteFlags[1024 + 1000], 77);
  }
  // Newer files are taken as stored, those marked for relative paths too.
  for (int32_t version : {934, -949}) {
    SCOPED_TRACE(version);
    ShowVivero::InitModule();
    ASSERT_TRUE(Pass(false, version));
    EXPECT_EQ(std::vector<uint8_t>(WriteFlags, WriteFlags + 4096), old);
  }
}

// ---- target ----

class ParametersTargetTest : public ParametersTest {
 protected:
  void SetUp() override {
    ParametersTest::SetUp();
    series_ = AddSeries(1, 2);
    group_ = Group(1);
    group_->GroupCount = 3;
    series_->SeriesCount = 2;
    Strings::Assign(series_->Label, "IV");
    sweep_ = Sweep(1, 1, 2);
    sweep_->SweepCount = 5;
    trace_ = static_cast<TraceRecord*>(Tree::Get(sweep_, 1));
    trace_->TraceCount = 1;
  }
  void Show(int32_t level) { ShowVivero::Target(H().ViveroRoot, group_, series_, sweep_, trace_, level); }
  // The window built by a program whose folder (the default folder while
  // the window starts) holds the marker file that lets the user add
  // solutions to a stored experiment.
  void BuildWithAddingSolutions() {
    char saved[IOBase::PathCapacity] = {};
    IOFiles::GetDirectory(saved);
    const std::string program = dir_ + "/program/";
    std::filesystem::create_directories(program);
    std::ofstream(program + "AllowAddingSolutions.On").close();
    ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(program)));
    Build(0, false);
    EXPECT_TRUE(IOFiles::SetDirectory(saved));
  }
  GroupRecord* group_ = nullptr;
  SeriesRecord* series_ = nullptr;
  SweepRecord* sweep_ = nullptr;
  TraceRecord* trace_ = nullptr;
};

TEST_F(ParametersTargetTest, HeadersUserTitlesAndDisabling) {
  Build(0, false);
  Strings::Assign(series_->UserParams[0].Name, "Osmolarity");
  Strings::Assign(series_->UserParams[0].Unit, "mOsm");
  series_->AuxValues[5] = 2.5;
  Show(4);
  EXPECT_STREQ(ItemVector[63].Text, "GROUP_3");
  EXPECT_STREQ(ItemVector[141].Text, "SERIES_3_2");
  EXPECT_STREQ(ItemVector[252].Text, "SWEEP_3_2_5");
  EXPECT_STREQ(ItemVector[393].Text, "TRACE_3_2_5_1");
  EXPECT_STREQ(ShowViveroBase::Title(282), "Osmolarity");
  EXPECT_STREQ(ItemVector[282].Unit, "mOsm");
  EXPECT_STREQ(ShowViveroBase::Title(285), "User2");
  EXPECT_DOUBLE_EQ(ItemVector[189].Value, 2.5);
  EXPECT_EQ(ItemVector[945].Colour[0], Setup::Settings.HardRGB.red);
  EXPECT_EQ(ItemVector[933].Colour[2], Setup::Settings.SwitchOnRGB.blue);
  // No trace: every value item disabled and zeroed, the texts stay.
  ShowVivero::Target(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_FALSE(ItemVector[189].Enabled);
  EXPECT_DOUBLE_EQ(ItemVector[189].Value, 0);
  EXPECT_STREQ(ItemVector[63].Text, "GROUP_3");
  // Hidden: level 0..4 does nothing, -1 fills the items.
  Window.Shown = false;
  group_->GroupCount = 4;
  Show(4);
  EXPECT_FALSE(ItemVector[63].Enabled);
  Show(-1);
  EXPECT_TRUE(ItemVector[63].Enabled);
  EXPECT_STREQ(ItemVector[63].Text, "GROUP_4");
}

TEST_F(ParametersTargetTest, ReadOnlyFilesRefuseEdits) {
  Build(0, false);
  Show(4);
  H().Writable = false;
  Alert::ClearMessages();
  EXPECT_TRUE(ShowVivero::CheckModification(75));
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Cannot modify: data file opened read-only."});
  EXPECT_FALSE(ShowVivero::CheckModification(60)) << "the text editors show read-only texts themselves";
  StimBase::State.Acquiring = true;
  EXPECT_TRUE(ShowVivero::CheckModification(75));
  EXPECT_TRUE(NotebookHas("Cannot modify: still executing or acquiring... "));
  H().Writable = true;
  EXPECT_TRUE(ShowVivero::CheckModification(18));
  EXPECT_TRUE(NotebookHas("Cannot output: still acquiring... "));
  StimBase::State.Acquiring = false;
  EXPECT_FALSE(ShowVivero::CheckModification(18));
}

// The number dialog answered by a scripted step.
std::vector<dialogtest::Step> gSteps;
bool Respond(ToolkitDialogs::DialogRef d, int16_t /*templateId*/, int16_t& itemHit, void*) {
  if (gSteps.empty()) return false;
  dialogtest::Step step = std::move(gSteps.front());
  gSteps.erase(gSteps.begin());
  int16_t answer = 0;
  step(d, answer);
  if (answer > 0) itemHit = answer;
  return answer > 0;
}

TEST_F(ParametersTargetTest, ANewSolutionIndexGoesToTheFollowingSweeps) {
  Build(0, false);
  for (int32_t w = 1; w <= 2; ++w)
    for (int32_t t = 1; t <= 2; ++t) static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, w), t))->TraceCount = t;
  sweep_ = Sweep(1, 1, 1);
  trace_ = static_cast<TraceRecord*>(Tree::Get(sweep_, 2));
  Show(4);
  auto index = [](int32_t w, int32_t t) {
    return static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, w), t))->IntSolution;
  };
  // The experiment's solutions 3 and 7.
  Tree::TreeDescriptor* tree = nullptr;
  ASSERT_TRUE(SolFile::DefineSolTree(tree));
  H().SolTree = tree;
  H().SolRoot = Tree::Create(tree, nullptr);
  Solution::SolutionRecord* solutions[2] = {};
  for (int32_t i = 0; i < 2; ++i) {
    solutions[i] = static_cast<Solution::SolutionRecord*>(Tree::Create(tree, H().SolRoot));
    solutions[i]->Index = i == 0 ? 3 : 7;
  }
  // Adding not allowed: nothing is asked or changed; the stored solution of
  // the trace's index is shown read-only (none here).
  NotebookCapture::ClearLines();
  ShowVivero::EditTraceIntSol();
  EXPECT_EQ(index(1, 2), 0);
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "Solution not found.");
  H().Writable = true;
  ShowVivero::EditTraceIntSol();
  EXPECT_EQ(index(1, 2), 0) << "a writable file alone does not let solutions be added";
  for (const auto& l : NotebookCapture::Lines())
    EXPECT_EQ(l.text.find("TellTaleFile"), std::string::npos) << "no marker, no marker line: " << l.text;
  // The marker file in the program's folder: the window's start reads it and
  // says so on the Notebook, highlighted, as every marker in force.
  NotebookCapture::ClearLines();
  BuildWithAddingSolutions();
  bool announced = false;
  for (const auto& l : NotebookCapture::Lines())
    announced |= l.text == "TellTaleFile: \"AllowAddingSolutions.On\"" && l.alert;
  EXPECT_TRUE(announced);
  Show(4);
  ToolkitDialogs::SetResponder(&Respond, nullptr);
  gSteps = {dialogtest::TypeAndClick("7", 1)};
  ShowVivero::EditTraceIntSol();
  EXPECT_TRUE(gSteps.empty());
  EXPECT_EQ(index(1, 2), 7);
  EXPECT_EQ(index(2, 2), 7) << "the following sweep's trace of the same count";
  EXPECT_EQ(index(1, 1), 0) << "other traces keep theirs";
  EXPECT_EQ(ItemVector[489].IntValue, 7);
  // The editor is on that solution of the experiment, in tree mode.
  EXPECT_EQ(SolutionDialog::SSol, solutions[1]);
  EXPECT_EQ(SolutionDialog::STree, tree);
  EXPECT_FALSE(SolutionDialog::EditSingle);
  EXPECT_FALSE(SolutionDialog::ReadOnly);
  // An index the experiment lacks: said so, and the editor on its first solution.
  Alert::ClearMessages();
  gSteps = {dialogtest::TypeAndClick("9", 1)};
  ShowVivero::EditTraceIntSol();
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  EXPECT_EQ(index(1, 2), 9);
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Internal Solution with index 9 not found."});
  EXPECT_EQ(SolutionDialog::SSol, solutions[0]);
  SolutionDialog::SSol = nullptr;
  SolutionDialog::STree = nullptr;
  SolutionDialog::SRoot = nullptr;
  H().SolTree = nullptr;
  H().SolRoot = nullptr;
  Tree::Shutdown(tree);
}

// File ▸ Close with the solution editor on one of the experiment's own
// solutions and a sweep of it drawn: the editor is finished and hidden
// before the trees go, and the oscilloscope lets go of the drawn records,
// so that a later redraw (a resize, Repaint) reaches nothing freed.
TEST_F(ParametersTargetTest, ClosingTheExperimentLetsTheSolutionEditorAndTheDisplayGo) {
  BuildWithAddingSolutions();
  Tree::TreeDescriptor* tree = nullptr;
  ASSERT_TRUE(SolFile::DefineSolTree(tree));
  H().SolTree = tree;
  H().SolRoot = Tree::Create(tree, nullptr);
  auto* solution = static_cast<Solution::SolutionRecord*>(Tree::Create(tree, H().SolRoot));
  solution->Index = 7;
  sweep_ = Sweep(1, 1, 1);
  trace_ = static_cast<TraceRecord*>(Tree::Get(sweep_, 1));
  Show(4);
  ASSERT_TRUE(SolutionDialog::Initialize());  // the program makes the window at its start
  H().Writable = true;
  ToolkitDialogs::SetResponder(&Respond, nullptr);
  gSteps = {dialogtest::TypeAndClick("7", 1)};
  ShowVivero::EditTraceIntSol();
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  ASSERT_EQ(SolutionDialog::SSol, solution);
  ASSERT_TRUE(SolutionDialog::Dialog.open && SolutionDialog::Dialog.visible);
  TreeProcs::NewSelection(Sweep(1, 1, 1), true);
  ASSERT_TRUE(TreeProcs::ShowTarget());
  ASSERT_TRUE(Display::Last.Valid);
  Display::DisplayWiped = false;

  FileIO::DoClose();
  EXPECT_FALSE(SolutionDialog::Dialog.visible) << "the editor is finished";
  EXPECT_FALSE(Display::Last.Valid);
  EXPECT_EQ(Display::Last.Sweep, nullptr);
  EXPECT_TRUE(Display::DisplayWiped) << "the closed experiment's picture is erased";
  Display::LastSweep();  // a redraw after the close draws nothing
  SolutionDialog::Shutdown();
}

// Closing the experiment leaves the window without its records (every value
// item disabled, no record kept to edit); an experiment opened afterwards
// brings up the Replay window, and the solution buttons follow whether it
// keeps solutions.
TEST_F(ParametersTargetTest, ClosingAndOpeningAnExperimentRefreshTheWindows) {
  Build(0, false);
  Show(4);
  ASSERT_TRUE(ItemVector[189].Enabled);
  ASSERT_EQ(ShowVivero::LastSeriesPtr, series_);
  FileIO::DoClose();
  ASSERT_FALSE(H().DataFileRec.isOpen);
  EXPECT_EQ(ShowVivero::LastGroupPtr, nullptr);
  EXPECT_EQ(ShowVivero::LastSeriesPtr, nullptr);
  EXPECT_EQ(ShowVivero::LastSweepPtr, nullptr);
  EXPECT_EQ(ShowVivero::LastTracePtr, nullptr);
  EXPECT_FALSE(ItemVector[189].Enabled);

  const bool use = Setup::Settings.UseSolutions != 0;
  int32_t n = 0;
  for (const bool solutions : {true, false, true}) {
    SCOPED_TRACE(solutions);
    ModDialog::Hide(TreeDialog::Dialog);
    Setup::Settings.UseSolutions = solutions;
    Strings::AssignStd(Setup::Settings.DataFile, dir_ + "/sol" + std::to_string(++n) + ".dat");
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
    ASSERT_EQ(H().SolTree != nullptr, solutions);
    EXPECT_EQ(ItemVector[1].Enabled, solutions);
    EXPECT_EQ(ItemVector[9].Enabled, solutions);
    EXPECT_TRUE(TreeDialog::Dialog.visible) << "the Replay window shows the opened experiment";
    FileIO::CloseFiles(false);
  }
  Setup::Settings.UseSolutions = use;
}

// ---- listings ----

class ListingTest : public ParametersTargetTest {
 protected:
  void SetUp() override {
    ParametersTargetTest::SetUp();
    Build(0, false);
    Show(4);
    std::memset(WriteFlags + 21, 0, 1024 - 21);
    // Group with titles; series, sweep and trace values.
    for (int32_t f : {942, 943, 63, 69, 939, 141, 144, 936, 252, 933, 393, 402}) WriteFlags[f] = 1;
    for (int32_t w = 1; w <= 2; ++w) Sweep(1, 1, w)->SweepCount = w;
    for (int32_t w = 1; w <= 2; ++w)
      for (int32_t t = 1; t <= 2; ++t) {
        auto* trace = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, w), t));
        trace->TraceCount = t;
        trace->DataPoints = 12345;
      }
    group_->GroupCount = 1;
    series_->SeriesCount = 1;
    H().Root = H().ViveroRoot;
    H().Group = group_;
    H().Series = series_;
    H().Sweep = sweep_;
    H().Trace = trace_;
    H().TargetLevel = 1;
    NotebookCapture::ClearLines();
  }
  std::vector<std::string> Notebook() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  }
  // The group listing: title line, group, series, both sweeps and their traces.
  const std::vector<std::string> golden_ = {
      "        \"Header\",          \"Count\"",
      "         GROUP_1,                1",
      "      SERIES_1_1,             \"IV\"",
      "     SWEEP_1_1_1",
      "   TRACE_1_1_1_1,            12345",
      "   TRACE_1_1_1_2,            12345",
      "     SWEEP_1_1_2",
      "   TRACE_1_1_2_1,            12345",
      "   TRACE_1_1_2_2,            12345",
  };
};

TEST_F(ListingTest, TargetToNotebookWritesTheFlaggedFields) {
  ShowVivero::DoTargetToNotebook();
  EXPECT_EQ(Notebook(), golden_);
  EXPECT_FALSE(StimBase::State.OnlyMarked);
}

// A series without an amplifier state (a photometry histogram series, a
// file whose amplifier file is missing) is normal: the listing writes no
// state for it and goes on with the next series, for either amplifier and
// with the states listed per series or per trace.
TEST_F(ListingTest, ASeriesWithoutAmplifierStateDoesNotEndTheListing) {
  SeriesRecord* second = AddSeries(1, 1);
  second->SeriesCount = 2;
  static_cast<TraceRecord*>(Tree::Get(Sweep(1, 2, 1), 1))->DataPoints = 777;
  ASSERT_EQ(series_->AmplStateSeries, 0);
  // The second series' state, as the recording stored it.
  if (H().AmplRoot == nullptr) {
    H().AmplRoot = static_cast<AmplTree::AmplRootRecord*>(Tree::Create(H().AmplTree, nullptr));
    AmplTree::FillDefaultRoot(H().AmplRoot);
  }
  auto* node = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(H().AmplTree, H().AmplRoot));
  ASSERT_NE(node, nullptr);
  node->SeriesNumber = 7;
  second->AmplStateSeries = 7;
  auto* st = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(H().AmplTree, node));
  ASSERT_NE(st, nullptr);
  st->StateNumber = 1;
  st->Kind = 1;
  const uint8_t savedChoice = AmplSettings::ActiveAmpl;
  const char savedLetter = AmplSettings::AmplVersion;
  struct Case {
    uint8_t choice;  // the amplifier in use
    char letter;
    int32_t listFlag;  // 927: with the series; 924: with each trace
  };
  for (const Case c : {Case{3, 'U', 927}, Case{3, 'U', 924}, Case{0, 'A', 927}, Case{0, 'A', 924}}) {
    SCOPED_TRACE(::testing::Message() << "amplifier " << int(c.choice) << ", flag " << c.listFlag);
    AmplSettings::ActiveAmpl = c.choice;
    AmplSettings::AmplVersion = c.letter;
    Amplifier::ActiveAmplToAmplKind();
    Amplifier::AmplifierState state{};
    if (c.choice == 0) {
      SvTypes::SvStateRecord sv{};
      std::memcpy(sv.ID, "Sv_v9", 5);
      std::memcpy(sv.AmplName, "TEC-10", 6);
      SvStateFile::StateToFile(sv, state.Bytes);
    } else {
      Q9Types::Q9StateRecord qor{};
      std::memcpy(qor.StateId, "QOR_v9", 6);
      qor.AmplKind = Q9Types::kModel10;
      qor.Mode = Q9Types::kVoltageClamp;
      AmplState::PutQorRecord(qor, state);
    }
    st->State = state;
    WriteFlags[927] = WriteFlags[924] = 0;
    WriteFlags[c.listFlag] = 1;
    WriteFlags[756] = 1;  // the "Amplifier" row
    NotebookCapture::ClearLines();
    ShowVivero::DoTargetToNotebook();
    const std::vector<std::string> lines = Notebook();
    auto has = [&lines](const std::string& text) {
      return std::any_of(lines.begin(), lines.end(),
                         [&text](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_FALSE(has("Problems generating Parameter Table.")) << ::testing::PrintToString(lines);
    for (const char* line : {"TRACE_1_1_2_2", "SERIES_1_2", "TRACE_1_2_1_1", "TRACE_1_2_1_2"}) {
      EXPECT_TRUE(has(line)) << line << " in " << ::testing::PrintToString(lines);
    }
    EXPECT_TRUE(has(c.choice == 0 ? "TEC-10" : "QOR10")) << "the second series' state";
  }
  AmplSettings::ActiveAmpl = savedChoice;
  AmplSettings::AmplVersion = savedLetter;
  Amplifier::ActiveAmplToAmplKind();
}

// Sweep titles before the first sweep of a series, trace titles before the
// first trace of each sweep; a line break after a line's last field adds no
// empty line.
TEST_F(ListingTest, TitlesOfSweepsAndTraces) {
  WriteFlags[937] = WriteFlags[934] = WriteFlags[403] = 1;
  ShowVivero::DoTargetToNotebook();
  const std::string sweepTitles = "        \"Header\"";
  const std::string traceTitles = "        \"Header\",    \"Data Points\"";
  EXPECT_EQ(Notebook(), (std::vector<std::string>{golden_[0], golden_[1], golden_[2], sweepTitles, golden_[3],
                                                  traceTitles, golden_[4], golden_[5], golden_[6], traceTitles,
                                                  golden_[7], golden_[8]}));
}

TEST_F(ListingTest, MarkedToNotebookWritesOnlyMarkedRecords) {
  ShowVivero::DoMarkedToNotebook();
  EXPECT_TRUE(Notebook().empty()) << "no marks: nothing, and no problem";
  Tree::SetMark(Sweep(1, 1, 2), true);
  Tree::SetMark(Tree::Get(Sweep(1, 1, 2), 2), true);
  ShowVivero::DoMarkedToNotebook();
  EXPECT_EQ(Notebook(), (std::vector<std::string>{golden_[6], golden_[8]}));
}

TEST_F(ListingTest, TargetToFileReplacesTheWholeFile) {
  const std::string path = dir_ + "/params.asc";
  std::ofstream(path) << std::string(5000, 'x') << "\n";
  // Named by the caller and replaced without a dialog.
  StimBase::State.ShowAlerts = false;
  auto name = [&](const std::string& file, bool overwrite) {
    Strings::AssignStd(ExpBase::FileName, file);
    ExpBase::IsProtExport = true;
    ExpBase::AutoOverwrite = overwrite;
  };
  name(path, true);
  ShowVivero::DoTargetToFile();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(Lines(text.str()), golden_);
  EXPECT_TRUE(ShowViveroBase::WriteToFile) << "the switch stays until the next button";
  // A failing write (a full disk) ends the listing with its Notebook line.
  if (std::filesystem::exists("/dev/full")) {
    std::filesystem::create_symlink("/dev/full", dir_ + "/full.asc");
    name(dir_ + "/full.asc", true);
    ShowVivero::DoTargetToFile();
    EXPECT_TRUE(NotebookHas("Problems generating Parameter Table."));
  }
  // A file that exists is kept when it may not be replaced.
  name(path, false);
  NotebookCapture::ClearLines();
  ShowVivero::DoTargetToFile();
  EXPECT_EQ(Notebook(), std::vector<std::string>{"Output file exists: " + path});
  std::ifstream again(path);
  std::stringstream kept;
  kept << again.rdbuf();
  EXPECT_EQ(Lines(kept.str()), golden_);
}

TEST_F(ListingTest, NoTraceNoListing) {
  H().Trace = nullptr;
  ShowVivero::DoTargetToNotebook();
  EXPECT_EQ(Notebook(), std::vector<std::string>{"Cannot write: no valid selection in Tree!"});
}

TEST_F(ListingTest, ClipboardHoldsOneFieldPerLine) {
  ShowVivero::SetPane(952);  // the Trace pane: its record alone, level forced on
  WriteFlags[933] = 0;
  WriteFlags[396] = 1;
  Strings::Assign(trace_->Label, "Imon");
  ShowVivero::ToClipboard();
  std::string clip;
  ASSERT_TRUE(ToolkitClipboard::GetText(clip));
  EXPECT_EQ(Lines(clip), (std::vector<std::string>{"Header:\tTRACE_1_1_2_1", "Label:\t\"Imon\"",
                                                   "Data Points:\t    12345"}));
  EXPECT_EQ(clip.back(), '\r') << "the record ends with an empty line";
  EXPECT_EQ(WriteFlags[933], 0) << "the level flag is put back";
  EXPECT_FALSE(ShowViveroBase::WriteToClip);
}

// The collapsed view copies the target's whole chain, each record ending
// with an empty line; a trace without stored amplifier state copies none
// and is no problem (no Notebook line).
TEST_F(ListingTest, ClipboardOfTheCollapsedView) {
  ShowVivero::SetPane(2);
  ShowVivero::ToClipboard();
  std::string clip;
  ASSERT_TRUE(ToolkitClipboard::GetText(clip));
  EXPECT_EQ(Lines(clip), (std::vector<std::string>{"", "Header:\tGROUP_1", "Count:\t    1", "",
                                                   "Header:\tSERIES_1_1", "Label:\t\"IV\"", "",
                                                   "Header:\tSWEEP_1_1_2", "", "Header:\tTRACE_1_1_2_1",
                                                   "Data Points:\t    12345"}));
  EXPECT_TRUE(Notebook().empty()) << ::testing::PrintToString(Notebook());
}

// The scan pane shows and lists the series' scan block when the
// scanning-probe switch is on and the block carries its tag: texts by the
// decoders, reals and the matrix indices as stored; a depth scan names its
// increment Z, spectra scan in Hz/s. Without the tag only the scan mode.
TEST_F(ListingTest, ScanFieldsOfTheSeriesScanBlock) {
  Build(0, true);
  SECMFiles::ScanRecord& scan = series_->ScanParams;
  scan = SECMFiles::ScanRecord{};
  std::memcpy(scan.Code, "SCM", 4);
  scan.ScanMode = 3;
  scan.Byte5 = 3;    // scan axis
  scan.Byte6 = 1;    // alternate
  scan.Byte7 = 2;    // operation mode
  scan.Byte196 = 4;  // regulation input
  scan.Byte197 = 0;  // collision prevention
  scan.S1 = 1e-6;
  scan.S9 = 2.5e-6;
  scan.S17 = 5e-7;
  scan.S22 = 3e-6;
  scan.S26 = 0.75;
  scan.Word1 = 12;
  scan.Word2 = 40000;
  Show(4);
  const struct {
    int32_t position;
    const char* text;
  } texts[] = {{606, "Depth-Scan"}, {609, "Yes"},          {612, "Z"},
               {615, "DC Hopping"}, {618, "SF Amplitude"}, {627, "No"}};
  for (const auto& t : texts) EXPECT_STREQ(ItemVector[t.position].Text, t.text) << t.position;
  const struct {
    int32_t position;
    double value;
  } reals[] = {{639, 1e-6}, {654, 2.5e-6}, {678, 5e-7}, {621, 3e-6}, {636, 0.75}, {642, 0}};
  for (const auto& r : reals) EXPECT_EQ(ItemVector[r.position].Value, r.value) << r.position;
  EXPECT_EQ(ItemVector[702].IntValue, 12);
  EXPECT_EQ(ItemVector[705].IntValue, 40000);
  EXPECT_STREQ(ShowViveroBase::Title(678), "Z Increment");
  EXPECT_STREQ(ItemVector[654].Unit, " m/s");
  scan.ScanMode = 10;
  Show(4);
  EXPECT_STREQ(ShowViveroBase::Title(678), "Y Increment");
  EXPECT_STREQ(ItemVector[654].Unit, " Hz/s");
  scan.ScanMode = 3;

  // The series listing with the scan part: its title line in the order of
  // the pane's rows, its values in the listing's order.
  std::memset(WriteFlags + 21, 0, 1024 - 21);
  for (int32_t f : {939, 141, 753, 931, 606, 612, 627, 705}) WriteFlags[f] = 1;
  H().TargetLevel = 2;
  ShowVivero::DoTargetToNotebook();
  const std::vector<std::string> scanLines = {
      "     \"Scan Mode\",      \"Scan Axis\", \"Collision Prev.\", \"Matrix Y-index\"",
      "      Depth-Scan,               No,                Z,            40000"};
  std::vector<std::string> lines = Notebook();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "      SERIES_1_1");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 3), scanLines);

  // The scan pane to the clipboard: one field per line, no titles line.
  ShowVivero::SetPane(954);
  ShowVivero::ToClipboard();
  std::string clip;
  ASSERT_TRUE(ToolkitClipboard::GetText(clip));
  const std::vector<std::string> fields = {"Scan Mode:\tDepth-Scan", "Collision Prev.:\tNo", "Scan Axis:\tZ",
                                           "Matrix Y-index:\t    40000"};
  EXPECT_EQ(Lines(clip), fields);

  // Without the tag, or without the switch: the scan mode only, and no scan
  // lines in the listing.
  for (const bool tagged : {false, true}) {
    std::memcpy(scan.Code, tagged ? "SCM" : "\0\0\0", 4);
    Setup::Settings.SECM = tagged ? false : true;
    ItemVector[639].Value = -1;
    ItemVector[606].Text[0] = 0;
    Show(4);
    EXPECT_STREQ(ItemVector[606].Text, "Depth-Scan") << tagged;
    EXPECT_EQ(ItemVector[639].Value, -1) << tagged;
    NotebookCapture::ClearLines();
    ShowVivero::DoTargetToNotebook();
    EXPECT_EQ(Notebook(), std::vector<std::string>{"      SERIES_1_1"}) << tagged;
  }
}

TEST_F(ListingTest, NumberAndFieldForms) {
  ShowViveroBase::MinStringLength = 16;
  WriteFlags[69] = WriteFlags[72] = 1;
  ExpBase::ClearWork();
  ShowViveroProcs::FillupAndConcat(69, "12", false);
  ShowViveroProcs::FillupAndConcat(72, "3", false);
  EXPECT_EQ(std::string(ExpBase::Work), std::string(14, ' ') + "12, " + std::string(15, ' ') + "3");
  ExpBase::ClearWork();
  ShowViveroProcs::FillupAndConcat(69, "abc", true);
  EXPECT_EQ(std::string(ExpBase::Work), std::string(11, ' ') + "\"abc\"");
  ExpBase::ClearWork();
  ShowViveroProcs::FillupAndConcat(69, std::string(20, 'y'), false);
  EXPECT_EQ(std::string(ExpBase::Work), std::string(20, 'y')) << "never cut";
  ExpBase::ClearWork();
  struct Int {
    int32_t value;
    const char* text;
  } ints[] = {{7, "    7"}, {-3, "   -3"}, {1234, " 1234"}, {123456, "   123456"}, {1234567890, "  1234567890"}};
  for (const Int& i : ints) EXPECT_EQ(ShowViveroProcs::IntegerText(i.value), i.text) << i.value;
  // Recording modes of each program kind.
  struct Mode {
    uint8_t kind;
    int32_t mode;
    const char* text;
  } modes[] = {{0, 3, "Whole-Cell"}, {1, 4, "C-Clamp"}, {0, 7, "-------"}, {2, 3, "Potentiostatic"},
               {2, 4, "Galvanostatic"}, {2, 0, "-------"}, {3, 3, "-------"}, {3, 0, "-------"}};
  for (const Mode& m : modes) {
    StimBase::ProgramKind = m.kind;
    EXPECT_STREQ(ShowVivero::DecodeMode(m.mode), m.text) << static_cast<int>(m.kind) << " " << m.mode;
  }
  StimBase::ProgramKind = 0;
  EXPECT_EQ(ShowViveroProcs::TimeText(0, true), "00:00:00.000") << "a series without sweeps";
}

// Solutions: the entry of the data file's solution tree, else the name the
// trace stored, else the index; left out while the value item is disabled.
TEST_F(ListingTest, SolutionNamesAndValues) {
  std::memset(WriteFlags + 21, 0, 1024 - 21);
  WriteFlags[933] = WriteFlags[489] = WriteFlags[492] = 1;
  Tree::TreeDescriptor* tree = nullptr;
  ASSERT_TRUE(SolFile::DefineSolTree(tree));
  H().SolTree = tree;
  H().SolRoot = Tree::Create(tree, nullptr);
  auto* kcl = static_cast<Solution::SolutionRecord*>(Tree::Create(tree, H().SolRoot));
  kcl->Index = 3;
  Strings::Assign(kcl->Name, "KCl");
  kcl->NumericValue = 0.14;
  Strings::Assign(trace_->IntSolName, "stored");
  trace_->IntSolValue = 2;
  struct Case {
    int32_t index;
    const char* name;
    const char* line;
  } cases[] = {
      {3, "stored", "           \"KCl\",      140.000000m"},
      {4, "stored", "        \"stored\",      2.00000000 "},
      {4, "", "               4,      2.00000000 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    trace_->IntSolution = c.index;
    Strings::Assign(trace_->IntSolName, Strings::CStr::Z(c.name));
    NotebookCapture::ClearLines();
    ASSERT_TRUE(ShowVivero::OutputTrace(group_, series_, sweep_, trace_));
    EXPECT_EQ(Notebook(), std::vector<std::string>{c.line});
  }
  // After a target without trace the solution field is left out.
  ShowVivero::Target(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  NotebookCapture::ClearLines();
  ASSERT_TRUE(ShowVivero::OutputTrace(group_, series_, sweep_, trace_));
  EXPECT_EQ(Notebook(), std::vector<std::string>{"     2.00000000 "});
  H().SolTree = nullptr;
  H().SolRoot = nullptr;
  Tree::Shutdown(tree);
}

TEST_F(ListingTest, DataKindTexts) {
  const bool little = std::endian::native == std::endian::little;
  const uint16_t native = little ? 1 : 0;  // the byte-order bit of a trace stored in this machine's order
  struct Case {
    uint16_t flags;
    char source;
    int16_t number;
    uint8_t kind;
    const char* text;
  } cases[] = {
      {native, 1, 2, 0, "Adc2"},           {static_cast<uint16_t>(native | 8), 1, 0, 0, "Adc0-Imon"},
      {static_cast<uint16_t>(native | 16), 1, 1, 0, "Adc1-Vmon"},
      {static_cast<uint16_t>(native | 16), 1, 1, 2, "Adc1-Emon"},
      {native, 2, 0, 0, "DigWord"},        {native, 3, 4, 0, "Dig4"},
      {native, 4, 0, 0, "Virtual"},        {native, 4, 3, 0, "Virtual3"},
      {native, 9, 0, 0, "???"},            {static_cast<uint16_t>(native | 2), 1, 0, 0, "Leak"},
      {static_cast<uint16_t>(native | 4), 1, 0, 0, "Virtual"},
      {static_cast<uint16_t>(native ^ 1), 1, 5, 0, "Adc5_Swap"},
      // Derived traces by what derived them.
      {static_cast<uint16_t>(native | 4), 4, 1, 0, "LockIn_CM"},
      {static_cast<uint16_t>(native | 4), 4, 21, 0, "Chirp_Avg"},
      {static_cast<uint16_t>(native | 4), 4, 31, 0, "Image_W1"},
      {static_cast<uint16_t>(native | 4), 4, 85, 0, "SECM"},
  };
  for (const Case& c : cases) {
    TraceRecord t{};
    t.DataKind = c.flags;
    t.SourceKind = c.source;
    t.SourceNumber = c.number;
    t.TimeCourse = true;
    StimBase::ProgramKind = c.kind;
    EXPECT_EQ(ShowViveroProcs::DecodeDataKind(&t), c.text) << c.text;
  }
  StimBase::ProgramKind = 0;
  // Traces of a parametric plot (no time course): the X trace has no link
  // to an X trace, a Y trace has one.
  const struct {
    uint16_t flags;
    int16_t number;
    int32_t link;
    const char* text;
  } parametric[] = {
      {static_cast<uint16_t>(native | 4), 0, 0, "Parametric-X"},
      {static_cast<uint16_t>(native | 4), 0, 2, "Parametric-Y"},
      {native, 2, 0, "Adc2_Param-X"},
      {native, 2, 1, "Adc2_Param-Y"},
  };
  for (const auto& c : parametric) {
    TraceRecord t{};
    t.DataKind = c.flags;
    t.SourceKind = 1;
    t.SourceNumber = c.number;
    t.ParamLink = c.link;
    EXPECT_EQ(ShowViveroProcs::DecodeDataKind(&t), c.text) << c.text;
  }
}

TEST_F(ListingTest, InfoListingUsesTheInfoGroup) {
  // Level flag set in the active group, not in the info group: an empty line.
  WriteFlags[7] = 1;
  std::memset(WriteFlags + 1024 + 21, 0, 1024 - 21);
  ShowVivero::GroupInfo(H().Root, group_, series_, sweep_, trace_);
  EXPECT_EQ(Notebook(), std::vector<std::string>{""});
  WriteFlags[1024 + 942] = WriteFlags[1024 + 63] = 1;
  NotebookCapture::ClearLines();
  ShowVivero::GroupInfo(H().Root, group_, series_, sweep_, trace_);
  EXPECT_EQ(Notebook(), (std::vector<std::string>{"", "GROUP_1"}));
  EXPECT_EQ(ShowViveroBase::FlagsPtr, WriteFlags) << "the active group comes back";
  EXPECT_EQ(ShowViveroBase::MinStringLength, 16);
}

// ---- the window on the screen ----

class ParametersWindowTest : public ParametersTest {
 protected:
  void SetUp() override {
    ParametersTest::SetUp();
    Setup::Settings.ShowParamShow = false;
    Setup::Settings.ShowParamLeft = 30;
    Setup::Settings.ShowParamTop = 60;
    WindowSwitch::InitModule();
    WindowSwitch::DefineTargets();
    // The Replay window is the active one, as after opening a file.
    ModDialogLoop::ActiveTerminal = TreeDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &TreeDialog::Dialog;
  }
  void TearDown() override {
    ModDialogLoop::ActiveDialogPtr = &ModDialogTools::RootDialog;
    ModDialogLoop::ActiveTerminal = nullptr;
    WindowSwitch::InitModule();
    ParametersTest::TearDown();
  }
  static DialogTypes::DialogItem& Item(int32_t i) { return *ShowVivero::DialogItems[i]; }
  static bool Shows(int32_t i) { return ModDialog::IsVisible(ShowVivero::Dialog, i); }
  // A click as the display delivers it: button down, held for a moment, up.
  static void Click(int32_t i, uint16_t modifiers = 0) {
    ToolkitEvents::PostClick(Middle(ShowVivero::Dialog, Item(i)), modifiers, 4);
    Drain();
  }
  // An entry of "Info to Notebook" (0 = "Gr.1"): the list popped up by a
  // press, the pointer moved onto the entry and released there.
  static void ChooseInfoGroup(int32_t entry) {
    const DialogTypes::DialogItem& list = Item(7);
    int32_t h = 0, v = 0;
    ModDialogTools::LocalToGlobal(ShowVivero::Dialog, list.rect.left, list.rect.top + list.textBase - 12, h, v);
    // The menu opens with the chosen entry over the item.
    const int32_t rows = entry - WriteFlags[7];
    const ToolkitTypes::Point at{static_cast<int16_t>(v + 4 + rows * ToolkitMenus::MenuItemHeight()),
                                 static_cast<int16_t>(h + 10)};
    const uint32_t t0 = ToolkitEvents::TickCount() + 1;
    ToolkitEvents::PostMouseDown(Middle(ShowVivero::Dialog, list), 0, t0);
    ToolkitEvents::PostMouseMove(at, t0 + 2);
    ToolkitEvents::PostMouseUp(at, 0, t0 + 4);
    Drain();
  }
  // The Windows menu's entry of the window.
  static void SwitchToParameters() {
    for (int32_t n = 0; n < WindowSwitch::kTargets; ++n) {
      if (std::string(WindowSwitch::SwitchList[n].name) == "Parameters") {
        ASSERT_EQ(WindowSwitch::SwitchList[n].data, &ShowVivero::Dialog);
        WindowSwitch::SwitchList[n].proc();
        Drain();
        return;
      }
    }
    FAIL() << "no Parameters entry";
  }
  // The bounds of what is drawn inside an item's rectangle: the pixels that
  // differ from its most common one (the erased background).
  static DialogTypes::Rect InkOf(int32_t i) {
    const DialogTypes::Rect& r = Item(i).rect;
    std::map<uint32_t, int32_t> seen;
    for (int v = r.top; v < r.bottom; ++v)
      for (int h = r.left; h < r.right; ++h) ++seen[Pixel(ShowVivero::Dialog, h, v)];
    uint32_t paper = 0;
    int32_t most = -1;
    for (const auto& [pixel, n] : seen) {
      if (n > most) {
        most = n;
        paper = pixel;
      }
    }
    DialogTypes::Rect ink{r.bottom, r.right, r.top, r.left};  // empty
    for (int v = r.top; v < r.bottom; ++v) {
      for (int h = r.left; h < r.right; ++h) {
        if (Pixel(ShowVivero::Dialog, h, v) == paper) continue;
        ink.top = static_cast<int16_t>(std::min<int>(ink.top, v));
        ink.bottom = static_cast<int16_t>(std::max<int>(ink.bottom, v + 1));
        ink.left = static_cast<int16_t>(std::min<int>(ink.left, h));
        ink.right = static_cast<int16_t>(std::max<int>(ink.right, h + 1));
      }
    }
    return ink;
  }
  // A sum over the pixels of an item's rectangle: what is drawn there.
  static uint64_t Drawn(int32_t i) {
    const DialogTypes::Rect& r = Item(i).rect;
    uint64_t sum = 0;
    for (int v = r.top; v < r.bottom; ++v)
      for (int h = r.left; h < r.right; ++h) sum = sum * 31 + Pixel(ShowVivero::Dialog, h, v);
    return sum;
  }
};

TEST_F(ParametersWindowTest, OpensHiddenWithEveryItemAndComesUpFromTheWindowsMenu) {
  Build(0, false);
  Window.Shown = false;
  ShowVivero::Redraw();
  ASSERT_TRUE(ShowVivero::Dialog.open);
  EXPECT_FALSE(ShowVivero::Dialog.visible);
  EXPECT_STREQ(ShowVivero::Dialog.name, "Parameters");
  // Every item of the model has its window item, each under its own name.
  struct Case {
    int32_t item;
    uint8_t kind;
  };
  for (const Case& c : std::vector<Case>{{2, DialogTypes::KindPane},
                                         {948, DialogTypes::KindPane},
                                         {15, DialogTypes::KindButton},
                                         {3, DialogTypes::KindSwitch},
                                         {7, DialogTypes::KindList},
                                         {22, DialogTypes::KindCheckBox},
                                         {21, DialogTypes::KindFramedText},
                                         {24, DialogTypes::KindFramedNumber},
                                         {945, DialogTypes::KindCheckBox},
                                         {955, DialogTypes::KindList}}) {
    EXPECT_EQ(Item(c.item).kind, c.kind) << c.item;
  }
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();

  SwitchToParameters();
  EXPECT_TRUE(ShowVivero::Dialog.visible);
  EXPECT_TRUE(Window.Shown);
  // The series pane is the one shown; the control block shows with every pane.
  EXPECT_TRUE(Shows(141));
  EXPECT_TRUE(Shows(142));
  EXPECT_FALSE(Shows(21));
  EXPECT_FALSE(Shows(393));
  EXPECT_TRUE(Shows(3));
  EXPECT_TRUE(Shows(15));
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(ShowVivero::Dialog, top, left, height, width);
  EXPECT_EQ(width, Window.Width);
  EXPECT_EQ(height, Window.Height);
  // Saving the configuration keeps its place and that it is shown.
  Setup::Settings.ShowParamLeft = 0;
  SetupProcs::ScaleAllDialogPos(true);
  EXPECT_TRUE(Setup::Settings.ShowParamShow);
  EXPECT_EQ(Setup::Settings.ShowParamLeft, left);
  // Closing hides it; the model follows.
  ShowVivero::Dialog.closeProc(0);
  EXPECT_FALSE(ShowVivero::Dialog.visible);
  EXPECT_FALSE(Window.Shown);
  SetupProcs::ScaleAllDialogPos(true);
  EXPECT_FALSE(Setup::Settings.ShowParamShow);
}

TEST_F(ParametersWindowTest, StartsShownWhenTheSettingsSaySo) {
  Setup::Settings.ShowParamShow = true;
  Build(0, false);
  EXPECT_TRUE(ShowVivero::Dialog.visible);
  EXPECT_TRUE(Window.Shown);
  // A double click on a flag box is two clicks: the flag comes back.
  Drain();
  const bool before = ShowViveroBase::Flag(141);
  const ToolkitTypes::Point p = Middle(ShowVivero::Dialog, Item(142));
  ToolkitEvents::AdvanceTicks(60);
  frametest::gProbe = frametest::Probe{};
  ToolkitEvents::PostClick(p, 0, 2);
  ToolkitEvents::PostClick(p, 0, 2);
  Drain();
  const auto& codes = frametest::gProbe.codes;
  EXPECT_EQ(std::count(codes.begin(), codes.end(), DialogTypes::KeyMouse), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), DialogTypes::KeyDoubleMouse), 1);
  EXPECT_EQ(ShowViveroBase::Flag(141), before);
}

TEST_F(ParametersWindowTest, ClicksOnTabsCheckBoxesAndGroupSwitchesAct) {
  Build(0, false);
  ShowVivero::BringToFront();
  Drain();
  // A tab: the root pane replaces the series pane.
  Click(948);
  EXPECT_EQ(Window.ActivePane, 1);
  EXPECT_TRUE(Shows(21));
  EXPECT_FALSE(Shows(141));
  EXPECT_EQ(Item(948).style, 1) << "the active tab is bold";
  EXPECT_EQ(Item(950).style, 0);
  // Drawn as tabs: the open one owns the window's pane and stands open on
  // the line that runs under the others.
  EXPECT_EQ(ShowVivero::Dialog.activePane, 1);
  EXPECT_EQ(DialogTypes::ValueAsByte(Item(948)), 1);
  EXPECT_EQ(DialogTypes::ValueAsByte(Item(950)), 0);
  auto underTab = [&](int32_t tab) {
    const DialogTypes::Rect& r = Item(tab).rect;
    return Pixel(ShowVivero::Dialog, (r.left + r.right) / 2, r.bottom);
  };
  const uint32_t paper = Pixel(ShowVivero::Dialog, Item(948).rect.left + 10, Item(948).rect.bottom + 6);
  EXPECT_EQ(underTab(948), paper) << "the open tab";
  EXPECT_NE(underTab(950), paper) << "a closed tab";
  Click(950);
  EXPECT_EQ(ShowVivero::Dialog.activePane, 3);
  EXPECT_NE(underTab(948), paper);
  EXPECT_EQ(underTab(950), paper);
  Click(948);
  // The series rows below the root pane's last row leave nothing behind.
  for (int32_t i : {159, 160, 183}) {
    const DialogTypes::Rect& r = Item(i).rect;
    ASSERT_GT(r.top, Item(61).rect.bottom) << i;
    const uint32_t paper = Pixel(ShowVivero::Dialog, r.left - 1, r.top - 1);
    for (int v = r.top; v < r.bottom; ++v)
      for (int h = r.left; h < r.right; ++h) ASSERT_EQ(Pixel(ShowVivero::Dialog, h, v), paper) << i << " " << h << "," << v;
  }

  // A title check box toggles its field's flag in the group in use, and its
  // drawing with it; a click held still toggles once.
  ASSERT_EQ(ShowVivero::ActiveGroup(), 1);
  const bool before = ShowViveroBase::Flag(21);
  const uint64_t drawnBefore = Drawn(22);
  Click(22);
  EXPECT_NE(ShowViveroBase::Flag(21), before);
  EXPECT_NE(Drawn(22), drawnBefore);
  const ToolkitTypes::Point p = Middle(ShowVivero::Dialog, Item(22));
  ToolkitEvents::PostMouseDown(p);
  for (int k = 0; k < 5; ++k) {
    ToolkitEvents::AdvanceTicks(10);
    Drain(3);
  }
  ToolkitEvents::PostMouseUp(p);
  Drain();
  EXPECT_EQ(ShowViveroBase::Flag(21), before);
  EXPECT_EQ(Drawn(22), drawnBefore);

  // "Flag Group 2": the boxes show and set group 2's flags.
  WriteFlags[1024 + 24] = 1;
  Click(4);
  EXPECT_EQ(ShowVivero::ActiveGroup(), 2);
  EXPECT_EQ(WriteFlags[3], 0);
  EXPECT_EQ(WriteFlags[4], 1);
  EXPECT_EQ(Item(25).value, &WriteFlags[1024 + 24]);
  EXPECT_EQ(DialogTypes::ValueAsByte(Item(25)), 1);
  Click(25);
  EXPECT_EQ(WriteFlags[1024 + 24], 0);
  EXPECT_EQ(WriteFlags[24], 0) << "group 1 stays";

  // "Clear all Flags" and "Default Flags" act on group 2.
  WriteFlags[1024 + 141] = 1;
  Click(20);
  EXPECT_EQ(WriteFlags[1024 + 141], 0);
  Click(19);
  EXPECT_EQ(WriteFlags[1024 + 141], 1);

  // "Marked Items" collapses the window to the flagged rows; a second click
  // comes back to the root pane.
  Click(2);
  EXPECT_EQ(Window.ActivePane, 0);
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(ShowVivero::Dialog, top, left, height, width);
  EXPECT_EQ(width, Window.Width);
  EXPECT_EQ(height, Window.Height);
  EXPECT_TRUE(Shows(141)) << "a flagged row";
  Click(2);
  EXPECT_EQ(Window.ActivePane, 1);
}

// On a screen factor other than 1 the window opens at its stored place
// times the factor and at its size times the factor, and keeps both when
// the collapsed view changes its size.
TEST_F(ParametersWindowTest, PlaceAndSizeFollowTheScreenFactorOnce) {
  MacEnv::ScreenFactor = 0.8;
  Setup::Settings.ShowParamTop = 200;
  Setup::Settings.ShowParamLeft = 100;
  Build(0, false);
  ShowVivero::BringToFront();
  Drain();
  auto expectAt = [&](const char* what) {
    SCOPED_TRACE(what);
    int32_t top = 0, left = 0, height = 0, width = 0;
    ModDialog::GetWindowPos(ShowVivero::Dialog, top, left, height, width);
    // Scaled from the top of the screen's window area, below the menu bar.
    const int32_t origin = ModDialogTools::TopOrigin();
    EXPECT_EQ(top, origin + std::lround((200 - origin) * 0.8));
    EXPECT_EQ(left, 80);  // 100 x 0.8
    EXPECT_NEAR(width, 0.8 * Window.Width, 1.0);
    EXPECT_NEAR(height, 0.8 * Window.Height, 1.0);
    const DialogTypes::Rect& r = Item(15).rect;  // "Target to Notebook"
    EXPECT_NEAR(r.left, 0.8 * ItemVector[15].Left, 1.0);
    EXPECT_NEAR(r.right - r.left, 0.8 * ItemVector[15].Width, 1.0);
  };
  expectAt("opened");
  Click(2);
  ASSERT_EQ(Window.ActivePane, 0);
  expectAt("collapsed");
  Click(2);
  expectAt("back from the collapsed view");
  // Saving the configuration keeps the place as it was given.
  Setup::Settings.ShowParamTop = Setup::Settings.ShowParamLeft = 0;
  SetupProcs::ScaleAllDialogPos(true);
  EXPECT_EQ(Setup::Settings.ShowParamTop, 200);
  EXPECT_EQ(Setup::Settings.ShowParamLeft, 100);
}

// A click on the root text, the group text or the series comment opens its
// editor with the record's text; what the user enters goes into the record
// and into the window.
TEST_F(ParametersWindowTest, ClicksOnTheFreeTextsOpenTheirEditors) {
  Build(0, false);
  AddSeries(1, 1);
  TreeProcs::NewSelection(Tree::Get(Sweep(1, 1, 1), 1), true);
  ShowVivero::BringToFront();
  Drain();
  struct Asked {
    std::string prompt;
    std::string entry;
  } asked;
  ToolkitDialogs::SetResponder(
      [](ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
        auto* a = static_cast<Asked*>(user);
        // The long-text editor (prompt 5, text 6) or the one-line one (3, 4).
        const int16_t prompt = templateId == 2000 ? 5 : 3;
        a->prompt = ToolkitDialogs::GetDialogItemString(d, prompt);
        ToolkitDialogs::SetDialogItemText(d, static_cast<int16_t>(prompt + 1), a->entry.c_str());
        itemHit = 1;
        return true;
      },
      &asked);
  const struct {
    int32_t tab, item;
    const char* prompt;
    const char* entry;
    const char* (*record)();
  } cases[] = {
      {948, 60, "Enter the Root Text:", "root notes", [] { return static_cast<const char*>(H().Root->RootText); }},
      {949, 138, "Enter Group Text:", "group notes", [] { return static_cast<const char*>(Group(1)->GroupText); }},
      {950, 183, "Enter Series Comment:", "series notes", [] { return static_cast<const char*>(Series(1, 1)->Comment); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    Click(c.tab);
    ASSERT_TRUE(Shows(c.item));
    asked = Asked{"", c.entry};
    ToolkitEvents::AdvanceTicks(60);  // a click of its own
    Click(c.item);
    EXPECT_EQ(asked.prompt, c.prompt);
    EXPECT_STREQ(c.record(), c.entry);
    EXPECT_STREQ(ItemVector[c.item].Text, c.entry);
  }
  ToolkitDialogs::SetResponder(nullptr, nullptr);
}

// "Marked Items": the level header and the titles of the flagged rows are
// drawn as their captions, without boxes; a level pane brings the boxes back.
TEST_F(ParametersWindowTest, TheCollapsedViewDrawsItsTitlesWithoutBoxes) {
  Build(0, false);
  std::memset(WriteFlags + 21, 0, 1024 - 21);
  for (int32_t f : {945, 21, 27}) WriteFlags[f] = 1;
  ShowVivero::BringToFront();
  Drain();
  Click(2);
  ASSERT_EQ(Window.ActivePane, 0);
  for (int32_t i : {945, 22, 28}) {
    ASSERT_TRUE(Shows(i)) << i;
    EXPECT_EQ(Item(i).drawProc, &ModDialogIcons::TextOnly) << i;
  }
  ToolkitEvents::AdvanceTicks(60);
  Click(2);
  ASSERT_EQ(Window.ActivePane, 3);
  Click(948);
  for (int32_t i : {945, 22, 28}) EXPECT_EQ(Item(i).drawProc, &ModDialogIcons::CheckBox) << i;
}

// The "LF" heading of a level stands right-justified, over the line-break
// boxes of its rows; a text value stands centred in its frame.
TEST_F(ParametersWindowTest, LineBreakHeadingsAndTextValuesKeepTheirAlignment) {
  Build(0, false);
  AddSeries(1, 1);
  Strings::Assign(Group(1)->Label, "E-1");
  TreeProcs::NewSelection(Tree::Get(Sweep(1, 1, 1), 1), true);
  ShowVivero::BringToFront();
  Drain();
  Click(949);
  ASSERT_TRUE(Shows(944));
  const DialogTypes::Rect lf = InkOf(944);
  const DialogTypes::Rect& box = Item(65).rect;  // the line-break box of the group's first row
  ASSERT_LT(lf.left, lf.right) << "\"LF\" is drawn";
  EXPECT_GE(lf.right, box.right - 4);
  EXPECT_LE(lf.right, box.right);
  for (int32_t i : {63, 66}) {
    SCOPED_TRACE(i);
    const DialogTypes::Rect& r = Item(i).rect;
    const DialogTypes::Rect ink = InkOf(i);
    ASSERT_LT(ink.left, ink.right) << "a text is shown";
    EXPECT_LE(std::abs((ink.left - r.left) - (r.right - ink.right)), 3)
        << "margins " << ink.left - r.left << " and " << r.right - ink.right;
  }
}

// "Info to Notebook": a list popped up by a press, the pointer moved down
// to "Gr.3" and released there. The next pane switch makes flag group 2 the
// active group, and the info listings of a replay and the copy to the
// clipboard use that group too: a field ticked in the window is in both.
TEST_F(ParametersWindowTest, ChoosingAnInfoGroupListsTheFlagsTheWindowShows) {
  AddSeries(1, 2);
  Build(0, false);
  ShowVivero::BringToFront();
  Drain();
  ASSERT_EQ(WriteFlags[7], 0);  // "Gr.1"
  ChooseInfoGroup(2);
  EXPECT_EQ(WriteFlags[7], 2);
  EXPECT_STREQ(Item(7).text, "Gr.3");
  // Group 3 lists the trace's data points, which the window will not show.
  WriteFlags[2048 + 933] = WriteFlags[2048 + 402] = 1;
  Click(952);  // the Trace pane
  EXPECT_EQ(ShowVivero::ActiveGroup(), 2);
  // Ticked in the window: the trace level and its label.
  Click(933);
  Click(397);
  ASSERT_EQ(WriteFlags[1024 + 933], 1);
  ASSERT_EQ(WriteFlags[1024 + 396], 1);
  auto* trace = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 2), 1));
  Strings::Assign(trace->Label, "Imon");
  auto has = [](const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  // The replay of the trace lists it in the Notebook.
  Setup::Settings.ShowTreeInfo = true;
  TreeProcs::NewSelection(trace, true);
  NotebookCapture::ClearLines();
  ASSERT_TRUE(TreeProcs::ShowTarget());
  std::vector<std::string> notebook;
  for (const auto& l : NotebookCapture::Lines()) notebook.push_back(l.text);
  EXPECT_TRUE(has(notebook, "\"Imon\"")) << ::testing::PrintToString(notebook);
  // The window's copy procedure, which the Edit menu's Copy runs while the
  // window is in front.
  ShowVivero::BringToFront();
  Drain();
  ShowVivero::ToClipboard();
  std::string clip;
  ASSERT_TRUE(ToolkitClipboard::GetText(clip));
  EXPECT_TRUE(has(Lines(clip), "Label:\t\"Imon\"")) << clip;
  EXPECT_FALSE(has(Lines(clip), "Data Points")) << clip;
  EXPECT_EQ(ShowViveroBase::FlagsPtr, WriteFlags + 1024) << "the active group comes back";
}

// Three reactions of the window, through its items and the framework's
// broadcasts: with an info group other than "Gr.1" a pane switch makes flag
// group 2 active; the collapsed view returns from the Sweep pane to the Root
// pane; the window-switch list, out of view from the start, stays out of view
// when macro recording begins (5) and ends (6).
TEST_F(ParametersWindowTest, PaneSwitchesCollapsedViewAndMacroRecording) {
  Build(0, false);
  ShowVivero::BringToFront();
  Drain();
  struct Case {
    const char* what;
    uint8_t info;         // "Info to Notebook" entry (0 = "Gr.1")
    int32_t group;        // the flag group switched on first
    std::vector<int32_t> clicks;
    int32_t pane;         // the active pane afterwards
    int32_t active;       // the active flag group afterwards
  };
  const Case cases[] = {
      {"Gr.3 for the info listings", 2, 3, {951}, 4, 2},
      {"Gr.4 for the info listings", 3, 1, {949}, 2, 2},
      {"Gr.1 for the info listings", 0, 3, {951}, 4, 3},
      {"collapsed from the Sweep pane", 0, 1, {951, 2, 2}, 1, 1},
      {"collapsed from the Trace pane", 0, 1, {952, 2, 2}, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFlags[7] = c.info;
    Click(2 + c.group);
    ASSERT_EQ(ShowVivero::ActiveGroup(), c.group);
    for (int32_t item : c.clicks) Click(item);
    EXPECT_EQ(Window.ActivePane, c.pane);
    EXPECT_EQ(ShowVivero::ActiveGroup(), c.active);
  }
  WriteFlags[7] = 0;
  ASSERT_FALSE(Shows(955));
  ModDialog::DoBroadcast(5);
  Drain();
  EXPECT_FALSE(Shows(955));
  const auto hiddenLeft = Item(955).rect.left;
  for (int round = 0; round < 2; ++round) {
    ModDialog::DoBroadcast(6);
    Drain();
    EXPECT_FALSE(Shows(955)) << "the window looks as it did before the recording";
    EXPECT_EQ(Item(955).rect.left, hiddenLeft) << round;
    ModDialog::DoBroadcast(5);
    Drain();
    EXPECT_FALSE(Shows(955)) << round;
    EXPECT_EQ(Item(955).rect.left, hiddenLeft) << round;
  }
}

TEST_F(ParametersWindowTest, FieldsShowTheTargetAndFollowColourAndFontBroadcasts) {
  AddSeries(1, 2);
  Build(0, false);
  ShowVivero::BringToFront();
  Drain();
  const TreeHandle& h = H();
  ShowVivero::Target(h.Root, Group(1), Series(1, 1), Sweep(1, 1, 1),
                     static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 1), 1)), 4);
  // The series count field shows the record's number through the window item.
  EXPECT_EQ(Item(147).value, &ItemVector[147].IntValue);
  EXPECT_EQ(DialogTypes::ValueAsReal(Item(147)), ItemVector[147].IntValue);
  EXPECT_EQ(Item(141).value, static_cast<void*>(ItemVector[141].Text));

  // A new target redraws the fields that changed, as a whole redraw would.
  AddSeries(1, 3);
  Drain();
  const uint64_t first = Drawn(147);
  ShowVivero::Target(h.Root, Group(1), Series(1, 2), Sweep(1, 2, 1),
                     static_cast<TraceRecord*>(Tree::Get(Sweep(1, 2, 1), 1)), 4);
  Drain();
  EXPECT_EQ(ItemVector[147].IntValue, 2);
  const uint64_t second = Drawn(147);
  EXPECT_NE(second, first);
  ModDialog::Update(ShowVivero::Dialog);
  EXPECT_EQ(Drawn(147), second);

  // Code 2: the configured text colour reaches the free texts.
  Setup::Settings.TextRGB = Setup::RGB{1000, 2000, 3000};
  ModDialog::DoBroadcast(2);
  EXPECT_EQ(Item(183).backColor.red, 1000);
  EXPECT_EQ(Item(183).backColor.blue, 3000);
  // Code 3: the dialog font size.
  const int16_t old = Item(141).size;
  Setup::Settings.DialogFontSize = static_cast<int16_t>(old * 2);
  ModDialog::DoBroadcast(3);
  EXPECT_EQ(Item(141).size, old * 2);
}

// Units as a stored experiment holds them: eight bytes, without an end mark
// when all eight are used. Two units that differ only in their last
// character are two different quantities; every field that takes its unit
// from the records (the user and Aux parameters of the series, the trace's
// Y and X units) draws each whole behind its value, so the two stay apart
// on the screen whatever their length.
TEST_F(ParametersWindowTest, UnitsDifferingOnlyInTheirLastCharacterAreDrawnApart) {
  AddSeries(1, 2);
  Build(0, false);
  ShowVivero::BringToFront();
  Drain();
  SeriesRecord* series = Series(1, 1);
  SweepRecord* sweep = Sweep(1, 1, 1);
  auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
  for (int32_t i = 0; i < 10; ++i) sweep->UserValues[i] = 2.5 + i;
  for (int32_t i = 0; i < 6; ++i) series->AuxValues[i] = 1.25 + i;
  trace->TimeOffset = 0.5;
  trace->XInterval = 2e-5;
  trace->XStart = 0.125;
  trace->ZeroOffset = 3e-3;
  trace->YRange = 10;
  trace->YOffset = 0.25;
  trace->YMin = -2;
  trace->YMax = 2;
  // Where a unit lands: the field, the tab of its pane, the record's unit.
  struct Place {
    int32_t position;
    int32_t tab;
    char* unit;
  };
  std::vector<Place> places;
  for (int32_t i = 0; i < 10; ++i) places.push_back({282 + 3 * i, 951, series->UserParams[i].Unit});
  const int32_t aux[6] = {168, 171, 174, 177, 180, 189};
  for (int32_t i = 0; i < 6; ++i) places.push_back({aux[i], 950, series->AuxParams[i].Unit});
  for (int32_t p : {432, 447, 450, 453, 456}) places.push_back({p, 952, trace->YUnit});
  for (int32_t p : {429, 441, 444}) places.push_back({p, 952, trace->XUnit});

  std::mt19937 random(45);
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/%*^";
  auto letter = [&] { return letters[random() % letters.size()]; };
  // The text the field draws with this unit in the record.
  auto drawn = [&](const Place& p, const std::string& unit) {
    std::memset(p.unit, 0, 8);
    std::memcpy(p.unit, unit.data(), unit.size());
    Item(p.position).text[0] = 0;
    ShowVivero::Target(H().Root, Group(1), series, sweep, trace, 4);
    Drain();
    return std::string(Item(p.position).text);
  };
  int32_t tab = 0;
  for (const Place& p : places) {
    if (p.tab != tab) {
      ToolkitEvents::AdvanceTicks(60);
      Click(p.tab);
      tab = p.tab;
    }
    ASSERT_TRUE(Shows(p.position)) << p.position;
    for (size_t length = 6; length <= 8; ++length) {
      for (int32_t trial = 0; trial < 3; ++trial) {
        // Half of them begin with a blank, as the program's own units do.
        std::string a = random() % 2 == 0 ? " " : "";
        while (a.size() < length) a += letter();
        std::string b = a;
        while (b.back() == a.back()) b.back() = letter();
        SCOPED_TRACE(std::to_string(p.position) + " \"" + a + "\" / \"" + b + "\"");
        const std::string first = drawn(p, a), second = drawn(p, b);
        EXPECT_NE(first, second);
        const std::string whole = a.substr(a.front() == ' ' ? 1 : 0);
        EXPECT_TRUE(first.ends_with(whole)) << first;
      }
    }
  }
}

// A Marked listing that ends before it writes (no trace in the target, the
// file chooser cancelled, an existing file not to be replaced, a file that
// cannot be opened) clears the marked-only and leaf-marks switches as a
// completed one does: the next replay draws an unmarked sweep.
TEST_F(ParametersWindowTest, MarkedListingsThatEndEarlyLeaveNoMarkedOnlySwitch) {
  namespace TD = ToolkitDialogs;
  AddSeries(1, 2);
  Build(0, false);
  auto* trace = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 2), 1));
  auto notebook = [] {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  };
  const std::string existing = dir_ + "/params.asc";
  std::ofstream(existing) << "kept\n";
  struct Case {
    const char* what;
    int32_t button;          // 16 "Marked to Notebook", 18 "Marked to File"
    bool trace;              // the target has a trace
    bool dialogs;            // the file chooser is shown (and cancelled)
    std::string file;        // else the file named by the caller
    bool overwrite;
    const char* line;        // the Notebook line of the exit ("" none)
  };
  const Case cases[] = {
      {"Notebook, no trace", 16, false, false, "", false, "Cannot write: no valid selection in Tree!"},
      {"file, no trace", 18, false, false, "", false, "Cannot write: no valid selection in Tree!"},
      {"file chooser cancelled", 18, true, true, "", false, ""},
      {"existing file not replaced", 18, true, false, existing, false, "Output file exists: "},
      {"file cannot be opened", 18, true, false, dir_ + "/missing/params.asc", true, "Problems opening ASCII file."},
  };
  ShowVivero::BringToFront();
  Drain();
  int32_t chooser = 0;
  TD::SetResponder(
      [](TD::DialogRef, int16_t templateId, int16_t& itemHit, void* user) {
        if (templateId == 3901) ++*static_cast<int32_t*>(user);
        itemHit = 2;  // Cancel
        return true;
      },
      &chooser);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeProcs::NewSelection(trace, true);
    if (!c.trace) H().Trace = nullptr;
    StimBase::State.ShowAlerts = c.dialogs;
    Strings::AssignStd(ExpBase::FileName, c.file);
    ExpBase::IsProtExport = !c.file.empty();
    ExpBase::AutoOverwrite = c.overwrite;
    chooser = 0;
    ShowVivero::BringToFront();
    Drain();
    ToolkitEvents::AdvanceTicks(60);  // a click of its own, not the second of a double click
    NotebookCapture::ClearLines();
    Click(c.button);
    EXPECT_EQ(chooser, c.dialogs ? 1 : 0);
    if (c.line[0] != 0) {
      ASSERT_FALSE(notebook().empty());
      EXPECT_EQ(notebook()[0].rfind(c.line, 0), 0u) << notebook()[0];
    } else {
      EXPECT_TRUE(notebook().empty()) << notebook()[0];
    }
    EXPECT_FALSE(StimBase::State.OnlyMarked);
    EXPECT_FALSE(StimBase::State.MarkedIteration);
    // The next replay: the unmarked first sweep is drawn completely and
    // analysed.
    TreeProcs::NewSelection(Sweep(1, 1, 1), true);
    Display::Last = {};
    WatchAnalysis();
    EXPECT_TRUE(TreeProcs::ShowTarget());
    EXPECT_TRUE(Display::Last.SweepComplete);
    EXPECT_EQ(Analysed(), std::vector<std::string>{"off 1_1_1 first #1"});
  }
  TD::SetResponder(nullptr, nullptr);
  std::ifstream kept(existing);
  std::stringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(text.str(), "kept\n");
}

// ---- the amplifier section after a change of amplifier ----

// A replayed experiment (opened for reading) whose first series was
// recorded with the two-electrode clamp and its second with a model 10; the
// program runs the model 10, its Parameters window is up, the Configuration
// window at hand.
class AmplifierChangeTest : public ParametersWindowTest {
 protected:
  void SetUp() override {
    ParametersWindowTest::SetUp();
    if (HasFatalFailure()) return;
    savedChoice_ = AmplSettings::ActiveAmpl;
    savedLetter_ = AmplSettings::AmplVersion;
    SetAmplifier(3, 'U');  // model 10
    ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kQor9);
    std::memcpy(sv_.ID, "Sv_v9", 5);
    std::memcpy(sv_.AmplName, "TEC-10", 6);
    sv_.ClampMode = SvTypes::kVoltageClamp;
    sv_.VHold = -0.08;
    sv_.VpelOffset = 0.0012;
    sv_.VpelOffsetReady = true;
    sv_.RpelValue = 2.5e6;
    sv_.VcompOffset = -0.004;
    std::memcpy(qor_.StateId, "QOR_v9", 6);
    qor_.AmplKind = Q9Types::kModel10;
    qor_.Mode = Q9Types::kVoltageClamp;
    qor_.VHold = -0.06;
    qor_.CurrentGain = 5e10;
    qor_.CFast1 = 3e-12;
    qor_.CFast2 = 1e-12;
    qor_.CFastTau = 1e-6;
    qor_.GSeries = 2e-7;
    qor_.CSlow = 1.5e-11;
    Amplifier::AmplifierState clamp{}, model10{};
    SvStateFile::StateToFile(sv_, clamp.Bytes);
    AmplState::PutQorRecord(qor_, model10);
    StoreState(AddSeries(1, 1), clamp);
    StoreState(AddSeries(1, 1), model10);
    // The experiment as it is replayed later: opened for reading.
    FileIO::CloseFiles(true);
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true));
    ASSERT_FALSE(H().Writable);
    ASSERT_NE(Series(1, 2), nullptr);
    Build(0, false);
    SwitchToParameters();
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    SetupHardware::Hardware = SetupHardware::AmplifierHardware();
    ModDialog::UpdateValues(SetupDialog::Dialog);
  }
  void TearDown() override {
    SetupDialog::Shutdown();
    SetAmplifier(savedChoice_, savedLetter_);
    ParametersWindowTest::TearDown();
  }
  static void SetAmplifier(uint8_t choice, char letter) {
    AmplSettings::ActiveAmpl = choice;
    AmplSettings::AmplVersion = letter;
    Amplifier::ActiveAmplToAmplKind();
  }
  // The series' amplifier state, as the recording stored it.
  static void StoreState(SeriesRecord* series, const Amplifier::AmplifierState& state) {
    if (H().AmplRoot == nullptr) {
      H().AmplRoot = static_cast<AmplTree::AmplRootRecord*>(Tree::Create(H().AmplTree, nullptr));
      AmplTree::FillDefaultRoot(H().AmplRoot);
    }
    auto* node = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(H().AmplTree, H().AmplRoot));
    node->SeriesNumber = Tree::Entries(H().AmplRoot);
    series->AmplStateSeries = node->SeriesNumber;
    auto* st = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(H().AmplTree, node));
    st->StateNumber = 1;
    st->Kind = 1;
    st->State = state;
  }
  // The amplifier picked in the Configuration window's list ("Amplifier").
  static void ChooseAmplifier(uint8_t code) {
    *static_cast<uint8_t*>(DialogTypes::ItemOf(SetupDialog::Dialog, 26)->value) = code;
    ModDialog::Execute(SetupDialog::Dialog, 26);
  }
  // A series selected in the Replay window: its first sweep and trace.
  static void Select(int32_t s) {
    TreeDefs::TreeHandle& h = H();
    h.Root = h.ViveroRoot;
    h.Group = Group(1);
    h.Series = Series(1, s);
    h.Sweep = Sweep(1, s, 1);
    h.Trace = static_cast<TraceRecord*>(Tree::Get(h.Sweep, 1));
    h.TargetLevel = 2;
    ShowVivero::Target(h.Root, h.Group, h.Series, h.Sweep, h.Trace, 2);
  }
  static std::string Title(int32_t p) { return ShowViveroBase::Title(p); }
  static std::vector<std::string> Notebook() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  }
  static bool NotebookHas(const std::string& text) {
    for (const std::string& l : Notebook())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  uint8_t savedChoice_ = 0;
  char savedLetter_ = 0;
  SvTypes::SvStateRecord sv_{};
  Q9Types::Q9StateRecord qor_{};
};

// "List State" of the amplifier menu lists with the info flag group: with
// "Gr.4" chosen and the amplifier pane shown, the row and the titles ticked
// in the window.
TEST_F(AmplifierChangeTest, ListStateWritesTheRowsTickedInTheWindowForAnyInfoGroup) {
  Select(2);
  ChooseInfoGroup(3);  // "Gr.4"
  ASSERT_EQ(WriteFlags[7], 3);
  Click(953);  // the amplifier pane
  ASSERT_EQ(ShowVivero::ActiveGroup(), 2);
  ASSERT_EQ(Title(786), "C-fast");
  Click(787);
  Click(928);  // "Titles"
  ASSERT_EQ(WriteFlags[1024 + 786], 1);
  ASSERT_EQ(WriteFlags[1024 + 928], 1);
  // The running model 10 in the state of the recording.
  const Q9Types::Q9StateRecord running = Q9Types::State;
  Q9Types::State = qor_;
  NotebookCapture::ClearLines();
  ShowAmplifierCalls::ListState();
  Q9Types::State = running;
  EXPECT_TRUE(NotebookHas("C-fast")) << ::testing::PrintToString(Notebook());
}

// Made again for the new amplifier on a screen factor other than 1, the
// window stands where it stood, at the same size.
TEST_F(AmplifierChangeTest, TheWindowMadeAgainKeepsPlaceAndSizeOnAScaledScreen) {
  MacEnv::ScreenFactor = 0.8;
  Setup::Settings.ShowParamTop = 200;
  Setup::Settings.ShowParamLeft = 100;
  Build(0, false);
  SwitchToParameters();
  Select(2);
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(ShowVivero::Dialog, top, left, height, width);
  const int32_t origin = ModDialogTools::TopOrigin();
  EXPECT_EQ(top, origin + std::lround((200 - origin) * 0.8));
  EXPECT_EQ(left, 80);  // 100 x 0.8
  ChooseAmplifier(0);  // "Sivr90"
  ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kSivr);
  EXPECT_TRUE(ShowVivero::Dialog.visible);
  int32_t nowTop = 0, nowLeft = 0, nowHeight = 0, nowWidth = 0;
  ModDialog::GetWindowPos(ShowVivero::Dialog, nowTop, nowLeft, nowHeight, nowWidth);
  EXPECT_EQ(nowTop, top);
  EXPECT_EQ(nowLeft, left);
  EXPECT_NEAR(nowWidth, 0.8 * Window.Width, 1.0);
  EXPECT_NEAR(nowHeight, 0.8 * Window.Height, 1.0);
}

// Both sections fill the same item positions, each with its own rows,
// titles and kinds: the section follows the amplifier chosen in the
// Configuration window, in the window, in the Notebook listing and back.
TEST_F(AmplifierChangeTest, TheSectionTakesTheRowsOfTheAmplifierChosenInTheConfiguration) {
  Select(2);
  Click(953);  // the amplifier pane
  ASSERT_EQ(Title(789), "C-fast Tau");
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(ShowVivero::Dialog, top, left, height, width);
  ChooseAmplifier(0);  // "Sivr90"
  ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kSivr);
  // The window as it was: open, shown, at its place, on its pane.
  EXPECT_TRUE(ShowVivero::Dialog.visible);
  EXPECT_EQ(Window.ActivePane, 6);
  int32_t nowTop = 0, nowLeft = 0, nowHeight = 0, nowWidth = 0;
  ModDialog::GetWindowPos(ShowVivero::Dialog, nowTop, nowLeft, nowHeight, nowWidth);
  EXPECT_EQ(nowTop, top);
  EXPECT_EQ(nowLeft, left);
  Select(1);
  struct Row {
    int32_t position;
    const char* title;
    uint8_t kind;
  };
  const Row clampRows[] = {
      {762, "V-membrane", DialogTypes::KindFramedNumber},   {786, "V-pel Offset", DialogTypes::KindFramedNumber},
      {789, "V-pel Status", DialogTypes::KindFramedText},   {792, "R-pel", DialogTypes::KindFramedNumber},
      {825, "V-comp Offset", DialogTypes::KindFramedNumber}, {828, "V-comp Status", DialogTypes::KindFramedText},
  };
  for (const Row& r : clampRows) {
    EXPECT_EQ(Title(r.position), r.title) << r.position;
    EXPECT_EQ(Item(r.position).kind, r.kind) << r.position;
    EXPECT_EQ(std::string(Item(r.position + 1).text), r.title) << "the window's title of " << r.position;
  }
  EXPECT_DOUBLE_EQ(ItemVector[762].Value, -0.08);
  EXPECT_DOUBLE_EQ(ItemVector[786].Value, 0.0012);
  EXPECT_EQ(std::string(ItemVector[789].Text), "ready");
  EXPECT_DOUBLE_EQ(ItemVector[792].Value, 2.5e6);
  EXPECT_DOUBLE_EQ(ItemVector[825].Value, -0.004);
  // The amplifier pane shows the clamp's rows, its third column among them.
  EXPECT_TRUE(Shows(828));
  EXPECT_TRUE(Shows(858));
  // Listed with titles: the clamp's titles over the clamp's values.
  // (the clamp's window came up in front: the Parameters window is brought
  // forward from the Windows menu)
  SwitchToParameters();
  Click(928);
  NotebookCapture::ClearLines();
  Click(15);
  EXPECT_TRUE(NotebookHas("V-pel Offset")) << ::testing::PrintToString(Notebook());
  EXPECT_FALSE(NotebookHas("C-fast")) << ::testing::PrintToString(Notebook());
  // The amplifier menu's "List State": the clamp's titles too.
  NotebookCapture::ClearLines();
  ShowAmplifierCalls::ListState();
  EXPECT_TRUE(NotebookHas("V-pel Offset")) << ::testing::PrintToString(Notebook());
  EXPECT_FALSE(NotebookHas("C-fast")) << ::testing::PrintToString(Notebook());

  // And back to the model 10: its rows again.
  ChooseAmplifier(3);  // "Qor 10"
  ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kQor9);
  Select(2);
  const Row modelRows[] = {
      {762, "V-pipette", DialogTypes::KindFramedNumber}, {786, "C-fast", DialogTypes::KindFramedNumber},
      {789, "C-fast Tau", DialogTypes::KindFramedNumber}, {792, "C-slow", DialogTypes::KindFramedNumber},
      {825, "CC-fast", DialogTypes::KindFramedText},
  };
  for (const Row& r : modelRows) {
    EXPECT_EQ(Title(r.position), r.title) << r.position;
    EXPECT_EQ(Item(r.position).kind, r.kind) << r.position;
  }
  EXPECT_DOUBLE_EQ(ItemVector[786].Value, 4e-12) << "C-fast 1 + C-fast 2";
  EXPECT_DOUBLE_EQ(ItemVector[792].Value, 1.5e-11);
  EXPECT_FALSE(ShowViveroBase::ItemVector[828].Defined) << "no row of the clamp is left";
  EXPECT_FALSE(Shows(828));
}

}  // namespace
