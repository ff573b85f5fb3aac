#include "config/window/SetupDialog.h"
#include "base/IOFiles.h"
#include "config/window/SetupDialogBase.h"
#include "config/window/SetupDialogFill.h"
#include "config/window/SetupPanes.h"
#include "records/Digitizer.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Qor9n.h"
#include "lab/serial/SerialDialog.h"
#include "tests/lab/serial/SerialSupport.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/dialogs/ModDialogUt.h"
#include "config/window/SetupTraces.h"
#include "analysis/editor/OnlineDialog.h"
#include "base/Buffer.h"
#include "analysis/OnlineRun.h"
#include "shell/WindowSwitch.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "platform/toolkit/ToolkitControls.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "config/SetupProcs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "protocols/ProtBase.h"
#include "shell/MainMenus.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "ui/windows/MacEnv.h"

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>

namespace {

using namespace configtest;
using namespace DialogTypes;

class SetupDialogTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    serialtest::Unplug();
    Setup::Settings.ActiveAmpl = 3;  // a model-9/10 amplifier
    Amplifier::ActiveAmplToAmplKind();
  }
  void TearDown() override {
    SetupDialog::Shutdown();
    serialtest::Unplug();
    ConfigFixture::TearDown();
  }
  static DialogRecord& D() { return SetupDialog::Dialog; }
  static DialogItem* It(int item) { return ItemOf(D(), item); }
  static bool Placed(int item) { return It(item) != nullptr && It(item)->kind != KindNotKnown; }
  static int Bottom(int item) { return Placed(item) ? It(item)->rect.bottom : -1; }
  static int Left(int item) { return Placed(item) ? It(item)->rect.left : -1; }
  static std::string Entry(int item, int entry) {
    char text[80] = {};
    ModDialogUt::GetListText(D(), item, static_cast<int16_t>(entry), Strings::Str(text, sizeof text));
    return text;
  }
  static int Entries(int item) { return It(item)->part.list.entryCount; }
};

struct Place {
  int item, bottom;
};

void ExpectBottoms(const std::vector<Place>& places, int (*bottom)(int)) {
  for (const Place& p : places) EXPECT_EQ(bottom(p.item), p.bottom) << "item " << p.item;
}

TEST_F(SetupDialogTest, AcquisitionLayoutWithOneBoard) {
  ASSERT_TRUE(SetupDialog::Initialize());
  ExpectBottoms({{10, 116}, {18, 172}, {19, 172}, {23, 192}, {47, 80}, {59, 143}, {61, 159}, {132, 243}, {129, 258},
                 {145, 495}, {26, 79}, {29, 127}, {30, 258}, {117, 366}, {255, 184}, {377, 352}, {378, 352}},
                &Bottom);
  EXPECT_EQ(It(23)->kind, KindEditText);
  EXPECT_FALSE(Placed(128));  // one board: no amplifier state
  EXPECT_FALSE(Placed(130));  // no "ShowCSlow2.On"
  EXPECT_EQ(Left(93), 542);   // clear button of the equations file
  // "Comp. Controller" and "3-Electrode Headstage" share one place.
  for (int item : {49, 50}) {
    const ToolkitTypes::Rect& r = It(item)->rect;
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{400, 111, 546, 126})) << item;
  }
  for (int item : {37, 38, 39, 40, 233, 234, 235, 241, 242, 243, 276, 277, 278}) EXPECT_FALSE(Placed(item)) << item;
  // Opens on the General pane, its tab alone bold.
  EXPECT_EQ(D().activePane, 1);
  for (int p = 1; p <= 7; ++p) EXPECT_EQ(It(SetupPanes::TabItem(p))->style, p == 1 ? 1 : 0);
}

TEST_F(SetupDialogTest, LayoutFollowsBoardsMarkerFilesAndGlp) {
  Setup::Settings.AmplBoards = 3;
  WriteLines(folder + "AllowWindowScaling.On", {"x"});
  WriteLines(folder + "ShowCSlow2.On", {"x"});
  StimBase::State.GlpMode = true;
  ASSERT_TRUE(SetupDialog::Initialize());
  StimBase::State.GlpMode = false;
  std::remove((folder + "AllowWindowScaling.On").c_str());
  std::remove((folder + "ShowCSlow2.On").c_str());
  ExpectBottoms({{51, 80}, {52, 95}, {53, 110}, {47, 133}, {48, 148}, {49, 179}, {50, 179}, {59, 196}, {128, 239},
                 {132, 276}, {130, 306}, {5, 116}, {10, 136}, {23, 212}},
                &Bottom);
  EXPECT_FALSE(Placed(54));
  EXPECT_EQ(It(23)->kind, KindFramedText);
  EXPECT_EQ(std::string(It(52)->text), "Amplifier-2 visible");
}

TEST_F(SetupDialogTest, OtherEditionsPlaceTheirOwnItems) {
  struct Case {
    uint8_t kind;
    std::vector<Place> bottoms;
    std::vector<int> absent;
  };
  const std::vector<Case> cases = {
      {3, {{30, 226}, {61, 244}, {153 - 1, 95}, {195 - 3, 127}, {181 - 1, 287}, {145, 304}}, {26, 59, 124, 71}},
      {1, {{253, 80}, {254, 101}, {255, 101}, {106, 267}}, {33, 35, 31, 30, 146, 105, 126}},
      {2, {{124, 243}, {131, 265}, {132, 310}, {63, 96}, {67, 112}, {69, 128}}, {73, 75, 65, 47}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    StimBase::ProgramKind = c.kind;
    StimBase::AmplOnly = false;
    SetupProcs::InitSettings(false);
    Setup::Settings.ActiveAmpl = 1;
    Amplifier::ActiveAmplToAmplKind();
    ASSERT_TRUE(SetupDialog::Initialize());
    ExpectBottoms(c.bottoms, &Bottom);
    for (int item : c.absent) EXPECT_FALSE(Placed(item)) << item;
    if (c.kind == 1) {
      EXPECT_EQ(Left(253), 31);
      EXPECT_EQ(Left(255), 121);
      EXPECT_EQ(It(106)->rect.right - It(106)->rect.left, 125);
    }
    if (c.kind == 3) {
      EXPECT_EQ(Left(61), 10 + 88);
      EXPECT_EQ(Entry(149, 18), "");
      EXPECT_EQ(Entries(280), 10);
      EXPECT_EQ(Entry(280, 2), "-");
    }
    if (c.kind == 2) {
      EXPECT_EQ(std::string(It(132)->text), "Hide ZU618 Compensation Controls");
    }
    SetupDialog::Shutdown();
  }
}

TEST_F(SetupDialogTest, TabsSwitchPanesAndTheTraceRowsFollowShownTraces) {
  Setup::Settings.ShownTraces = 20;
  ASSERT_TRUE(SetupDialog::Initialize());
  for (int pane : {5, 2, 6}) {
    ModDialog::Execute(D(), SetupPanes::TabItem(pane));
    EXPECT_EQ(D().activePane, pane);
    for (int p = 1; p <= 7; ++p) EXPECT_EQ(It(SetupPanes::TabItem(p))->style, p == pane ? 1 : 0);
  }
  for (int n = 1; n <= 32; ++n) {
    const int k = 3 * n + 277;
    for (int item = k; item <= k + 2; ++item) EXPECT_EQ(It(item)->visible, n <= 20) << n;
  }
  EXPECT_EQ(Left(3 * 17 + 279), 290);  // trace 17 starts the right column
  EXPECT_EQ(Bottom(3 * 17 + 277), 80);
}

TEST_F(SetupDialogTest, ListsOfTheWindow) {
  Setup::Settings.AmplBoards = 3;
  Setup::Settings.ActiveAmpl = 4;
  Amplifier::ActiveAmplToAmplKind();
  const bool plugged = serialtest::Plug();
  SerialDialog::ReservePort(1);
  ASSERT_TRUE(SetupDialog::Initialize());
  const std::vector<std::string> scale = {"Default", "-", "QOR8/TOL8 Gain", "QOR9-1 Gain", "QOR9-2 Gain", "QOR9-3 Gain"};
  ASSERT_EQ(Entries(153), 16 + 6);
  EXPECT_EQ(Entry(153, 1), "AD-0");
  for (size_t i = 0; i < scale.size(); ++i) EXPECT_EQ(Entry(153, static_cast<int>(17 + i)), scale[i]);
  EXPECT_EQ(Entry(149, 18), "QOR9");
  EXPECT_EQ(Entries(181), 17);
  if (plugged) {
    EXPECT_EQ(Entry(31, 2), "SimSerial0");
    EXPECT_FALSE(ModDialogUt::ItemEnabled(D(), 31, 2));  // reserved by another device
  }
  EXPECT_EQ(Entries(253), 9);
  EXPECT_EQ(Entry(253, 9), "Show 32 Values");
  EXPECT_EQ(Entry(125, 6), "Show 39 Fixed Control Protocols");
  EXPECT_EQ(Entry(124, 7), "Show 24 Amplifier Protocols");
  EXPECT_EQ(Entry(254, 32), "Name of Value-32");
  EXPECT_EQ(Entry(28, 4), "1. USB-16 Card");  // board number 1 on the USB bus of the VRL-16
  EXPECT_EQ(Entry(28, 3), "3. PCI-16 board");
  // An amplifier change renames the amplifier entry of the six fed lists.
  Setup::Settings.ActiveAmpl = 0;
  SetupDialogFill::UpdateQorLists();
  for (int item : {149, 157, 161, 169, 165, 173}) EXPECT_EQ(Entry(item, 18), "Sivr90") << item;
}

TEST_F(SetupDialogTest, WithoutSerialPortsTheListSaysSo) {
  ASSERT_TRUE(SetupDialog::Initialize());
  EXPECT_EQ(Entries(31), 2);
  EXPECT_EQ(Entry(31, 2), "no device available");
  EXPECT_FALSE(ModDialogUt::ItemEnabled(D(), 31, 2));
}

TEST_F(SetupDialogTest, EditedDaFactorsApplyOnlyToChannelsThatAreNoStimulusOutputs) {
  auto& s = Setup::Settings;
  SetupDialogFill::ActivateDacFactors();
  EXPECT_EQ(s.DacTheo[2].Factor, 1.0);
  for (double& f : SetupDialogBase::DacFactors) f = 2.5;
  Strings::Assign(s.DacTheo[1].Text, "table.txt");
  s.HoldOut = 0;  // channel 0 is the stimulus output
  s.DacTheo[0].Factor = 7.0;
  SetupDialogBase::DacTheoChanged = true;
  SetupDialogFill::ActivateDacFactors();
  EXPECT_FALSE(SetupDialogBase::DacTheoChanged);
  EXPECT_EQ(s.DacTheo[0].Factor, 7.0);
  EXPECT_EQ(s.DacTheo[1].Factor, 1.0);
  EXPECT_EQ(s.DacTheo[2].Factor, 2.5);
  EXPECT_EQ(Digitizer::IO.Dac[2].Factor, 2.5);
}

}  // namespace

namespace {

using namespace configtest;
using namespace DialogTypes;

class SetupDialogHandlersTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
  }
  void TearDown() override {
    SetupDialog::Shutdown();
    StimBase::State.ProgramStatus = 0;
    ConfigFixture::TearDown();
  }
  static DialogRecord& D() { return SetupDialog::Dialog; }
  static void SetValue(int item, double v) {
    DialogItem* it = ItemOf(D(), item);
    switch (it->valueKind) {
      case ValueInt16: *static_cast<int16_t*>(it->value) = static_cast<int16_t>(v); break;
      case ValueInt32: *static_cast<int32_t*>(it->value) = static_cast<int32_t>(v); break;
      case ValueByte: *static_cast<uint8_t*>(it->value) = static_cast<uint8_t>(v); break;
      default: *static_cast<double*>(it->value) = v; break;
    }
  }
  static void Choose(int item, int entryFromZero) {
    *static_cast<uint8_t*>(ItemOf(D(), item)->value) = static_cast<uint8_t>(entryFromZero);
    ModDialog::Execute(D(), item);
  }
};

TEST_F(SetupDialogHandlersTest, TheTitleShowsTheSettingsPathShortenedTo48Characters) {
  struct Case {
    std::string path, title;
  } cases[] = {
      {"/a/" + std::string(41, 'x') + ".set", "/a/" + std::string(41, 'x') + ".set"},            // 48: whole
      {"/a/" + std::string(42, 'x') + ".set", "/a/" + std::string(42, 'x')},                     // 49: no extension
      {std::string("/").append(60, 'f').append("/").append(20, 'n').append(".set"),
       std::string("/").append(27, 'f').append(".../").append(20, 'n')},                              // folder cut
      {"/dir/" + std::string(50, 'n') + ".set", std::string(50, 'n')},                           // long name alone
  };
  for (const Case& c : cases) {
    Strings::AssignStd(StimBase::SettingsFile, c.path);
    SetupDialog::SetTitle();
    EXPECT_EQ(std::string(D().items[0]->text), "Configuration:  " + c.title) << c.path;
  }
}

TEST_F(SetupDialogHandlersTest, TheFileAboutToBeWrittenIsKeptUnderAFreeBackupName) {
  const std::string other = folder + "Other.set";
  Strings::AssignStd(StimBase::SettingsFile, other);
  EXPECT_TRUE(SetupDialog::PrepareToStoreSettings(false));  // nothing to keep
  WriteLines(other, {"old"});
  for (int n = 0; n <= 5; ++n) WriteLines(folder + "Other.s0" + std::to_string(n), {"x"});
  EXPECT_TRUE(SetupDialog::PrepareToStoreSettings(false));
  EXPECT_EQ(ReadLines(folder + "Other.s06"), Lines{"old"});
  EXPECT_EQ(ReadLines(other), Lines{"old"}) << "kept as a copy until the store replaces it";
}

TEST_F(SetupDialogHandlersTest, SaveWritesTheFileAndTheRestartQuestionStoresAndEnds) {
  ModDialog::Execute(D(), 1);  // SAVE
  EXPECT_FALSE(ReadLines(settingsPath).empty());
  EXPECT_FALSE(Setup::Settings.Header.NeverStored);
  // "Default Settings": No changes nothing, Yes keeps the old file, stores
  // the defaults and ends the program.
  Alert::QueueAnswers({0});
  ModDialog::Execute(D(), 4);
  EXPECT_FALSE(MacEnv::Terminated);
  Alert::QueueAnswers({1});
  ModDialog::Execute(D(), 4);
  EXPECT_TRUE(MacEnv::Terminated);
  EXPECT_FALSE(ReadLines(folder + "Amvero.s00").empty());
  const Lines stored = ReadLines(settingsPath);
  EXPECT_EQ(stored[FindKey(stored, "NeverStored")], "NeverStored  TRUE");
}

// "Default Settings" stores the defaults under the program's own file name in
// the common folder; that file, not the settings file in use, is the one
// kept under a backup name.
TEST_F(SetupDialogHandlersTest, DefaultSettingsKeepTheFileTheDefaultsReplace) {
  const std::string rig = folder + "Rig.set", own = folder + "Amvero.set";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {  // backups of earlier tests
    const std::string ext = entry.path().extension().string();
    if (ext.size() == 4 && ext[1] == 's' && std::isdigit(static_cast<unsigned char>(ext[2])) != 0)
      std::filesystem::remove(entry.path());
  }
  WriteLines(rig, {"rig settings"});
  WriteLines(own, {"old default settings"});
  Strings::AssignStd(StimBase::SettingsFile, rig);
  Strings::AssignStd(Setup::Settings.CommonPath, folder);
  Alert::QueueAnswers({1});  // Yes: store the defaults and end
  ModDialog::Execute(D(), 4);  // "Default Settings"
  EXPECT_TRUE(MacEnv::Terminated);
  EXPECT_EQ(ReadLines(folder + "Amvero.s00"), Lines{"old default settings"});
  const Lines stored = ReadLines(own);
  ASSERT_GE(FindKey(stored, "NeverStored"), 0);
  EXPECT_EQ(stored[FindKey(stored, "NeverStored")], "NeverStored  TRUE");
  EXPECT_EQ(ReadLines(rig), Lines{"rig settings"});
  EXPECT_FALSE(std::filesystem::exists(folder + "Rig.s00"));
}

// "Default Settings" in a common folder so deep that the program's file name
// does not fit behind it in a path: the defaults are not stored under the
// name cut to fit (another file, here "Amver", which may be a file of the
// user's), the user is told, and the program goes on.
TEST_F(SetupDialogHandlersTest, DefaultSettingsAreNeverStoredUnderACutFileName) {
  const std::string deep = folder + std::string(250 - std::min<size_t>(folder.size(), 200) - 1, 'g') + "/";
  ASSERT_EQ(deep.size(), 250u);
  ASSERT_TRUE(std::filesystem::create_directories(deep) || std::filesystem::is_directory(deep));
  const std::string cutName = deep + "Amver";  // the 255 characters a path holds
  WriteLines(cutName, {"a file of the user's"});
  Strings::AssignStd(Setup::Settings.CommonPath, deep);
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(deep)));
  Alert::ClearMessages();
  MacEnv::Terminated = false;
  Alert::QueueAnswers({1});  // Yes: store the defaults and end
  ModDialog::Execute(D(), 4);  // "Default Settings"
  EXPECT_EQ(ReadLines(cutName), Lines{"a file of the user's"});
  for (const auto& entry : std::filesystem::directory_iterator(deep))
    EXPECT_EQ(entry.path().string(), cutName) << "nothing else written in the common folder";
  EXPECT_FALSE(MacEnv::Terminated) << "the defaults were not stored: the program goes on";
  EXPECT_FALSE(Alert::Messages().empty()) << "the user is told";
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(folder)));
}

// The file chooser, answered as a user leaves its folder and name fields.
struct ChooserAnswer {
  std::string folder, name;
  int opened = 0;
};

bool AnswerChooser(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
  if (templateId != 3901) return false;
  auto* answer = static_cast<ChooserAnswer*>(user);
  ++answer->opened;
  ToolkitDialogs::SetDialogItemText(d, 5, answer->folder.c_str());
  ToolkitDialogs::SetDialogItemText(d, 6, answer->name.c_str());
  itemHit = 1;
  return true;
}

// "SAVE AS ..." asks for a name only once the trace assignments may be
// stored: a refused store leaves the settings file name as it was, so the
// next save (and the one at quit) still writes the file that was loaded.
TEST_F(SetupDialogHandlersTest, SaveAsAsksForTheNameOnlyWhenTheTraceAssignmentsMayBeStored) {
  const std::string chosen = folder + "New.set";
  std::remove(chosen.c_str());
  ChooserAnswer answer{folder, "New.set"};
  ToolkitDialogs::SetResponder(&AnswerChooser, &answer);
  SetupDialog::TcModeModified = true;
  Alert::QueueAnswers({1});  // the restart question on new assignments: "Undo"
  ModDialog::Execute(D(), 2);  // "SAVE AS ..."
  EXPECT_EQ(answer.opened, 0);
  EXPECT_EQ(std::string(StimBase::SettingsFile), settingsPath);
  EXPECT_FALSE(std::filesystem::exists(chosen));

  ModDialog::Execute(D(), 2);  // nothing left to activate: the name is asked for
  EXPECT_EQ(answer.opened, 1);
  EXPECT_EQ(std::string(StimBase::SettingsFile), chosen);
  const Lines stored = ReadLines(chosen);
  EXPECT_GE(FindKey(stored, "NeverStored"), 0);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  SetupDialog::TcModeModified = false;
}

// A "SAVE AS ..." whose file cannot be written (here: the file system takes
// no file above 1 KB) keeps the settings with the file they came from: its
// name, in the title too, is the one before.
TEST_F(SetupDialogHandlersTest, AFailedSaveAsKeepsTheSettingsFileName) {
  const std::string chosen = folder + "Failed.set";
  std::remove(chosen.c_str());
  ChooserAnswer answer{folder, "Failed.set"};
  ToolkitDialogs::SetResponder(&AnswerChooser, &answer);
  SetupDialog::SetTitle();
  const std::string title = D().items[0]->text;
  Alert::ClearMessages();
  {
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = limit;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ModDialog::Execute(D(), 2);  // "SAVE AS ..."
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedSignal);
  }
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  ASSERT_EQ(answer.opened, 1);
  EXPECT_FALSE(std::filesystem::exists(chosen));
  EXPECT_EQ(std::string(StimBase::SettingsFile), settingsPath);
  EXPECT_EQ(std::string(D().items[0]->text), title);
  // The next "SAVE" writes the file the settings came from.
  std::remove(settingsPath.c_str());
  ModDialog::Execute(D(), 1);
  EXPECT_TRUE(std::filesystem::exists(settingsPath));
  EXPECT_FALSE(std::filesystem::exists(chosen));
}

// "SAVE" writes the DA factor just edited in the window, not the one the
// channel had when the window was opened.
TEST_F(SetupDialogHandlersTest, SaveWritesTheDaFactorsBeingEdited) {
  Setup::Settings.HoldOut = 0;  // channel 0 is the stimulus output
  Setup::Settings.DacTheo[2].Factor = 1.0;
  Choose(244, 2);                // "DacScale": DA-2
  SetValue(245, 2.5);            // "DacFactor"
  ModDialog::Execute(D(), 245);
  ModDialog::Execute(D(), 1);    // SAVE
  const Lines stored = ReadLines(settingsPath);
  const int line = FindKey(stored, "DacTheo3");
  ASSERT_GE(line, 0);
  EXPECT_EQ(stored[line], "DacTheo3 \"Dac-2\", \"V\",  2.500000000000000E+00,  0.000000000000000E+00, 0, \"\"");
}

TEST_F(SetupDialogHandlersTest, ValueHandlersOfTheGeneralDisplayAndMiscPanes) {
  auto& s = Setup::Settings;
  for (const auto& [entry, stored] : {std::pair{0, -1}, std::pair{2, 15}}) {
    Choose(125, entry);
    EXPECT_EQ(s.FixedProtocols, stored);
  }
  EXPECT_TRUE(SetupDialog::RecreateCtrlDialog);
  Choose(124, 3);
  EXPECT_EQ(s.AmplProtocols, 12);
  for (const auto& [given, result] : {std::pair{0.4, 0.0}, {0.5, 1.0}, {0.99, 1.0}, {1.0, 1.0}, {7.5, 7.5}}) {
    s.TestFilterFactor = given;
    ModDialog::Execute(D(), 393);
    EXPECT_EQ(s.TestFilterFactor, result) << given;
  }
  s.ScientUnits = true;
  SetValue(136, 5);
  ModDialog::Execute(D(), 136);
  EXPECT_EQ(s.NotebookDigits, 11);
  // A sample-point limit back at its value in effect asks for no restart.
  StimBase::State.MaxSamplePoints = s.NextMaxSamplePoints;
  ModDialog::Execute(D(), 10);
  EXPECT_FALSE(SetupDialog::RestartMessage);
  s.NextMaxSamplePoints = 20000;
  ModDialog::Execute(D(), 10);
  EXPECT_TRUE(SetupDialog::RestartMessage);
  // Leaving asks about the restart (No) and the window is hidden; Escape
  // leaves it like the close box, and the question comes again.
  Alert::QueueAnswers({0});
  EXPECT_TRUE(SetupDialog::ExitDialog());
  EXPECT_FALSE(D().visible);
  EXPECT_FALSE(MacEnv::Terminated);
  ModDialog::Show(D());
  Alert::ClearQuestions();
  Alert::QueueAnswers({0});
  // As the event loop hands on a key the window did not process.
  uint8_t code = 2, character = 27, modifiers = 0;
  if (!ModDialog::Process(D(), code, character, modifiers, nullptr)) D().notProcessedFilter(code, character, modifiers);
  EXPECT_FALSE(D().visible);
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "To activate the new setting(s), you have to re-start Amvero now:");
}

}  // namespace

namespace {

// What a change in the window needs is carried out when the window is left:
// lookup tables named by the configuration are reloaded once.
TEST_F(SetupDialogHandlersTest, LeavingReloadsTheLookupTablesOnce) {
  auto& s = Setup::Settings;
  WriteLines(folder + "press.tab", {"0 0", "5 100"});
  s.PipettePressure.Source = 2;  // AD 6 is the current input, whose table is never used
  Strings::AssignStd(s.PipettePressure.Text, folder + "press.tab");
  Digitizer::IO.AdcTables[2].Valid = false;
  ModDialog::Show(D());
  SetupDialog::ReloadLookupTables = true;
  SetupDialog::NewExpNumber = true;
  ASSERT_TRUE(SetupDialog::DoBeforeDone());
  EXPECT_TRUE(Digitizer::IO.AdcTables[2].Valid);
  EXPECT_TRUE(NotebookHas("table loaded: "));
  EXPECT_FALSE(SetupDialog::ReloadLookupTables);
  EXPECT_FALSE(SetupDialog::NewExpNumber);
  // Nothing asked for: nothing reloaded.
  Digitizer::IO.AdcTables[2].Valid = false;
  ModDialog::Show(D());
  ASSERT_TRUE(SetupDialog::DoBeforeDone());
  EXPECT_FALSE(Digitizer::IO.AdcTables[2].Valid);
  s.PipettePressure.Source = 16;
  s.PipettePressure.Text[0] = 0;
}

// The gates' own answers: the analysis methods' modified flag, reloading
// the analysis file, and the quit check that the program shell plugs in.
TEST_F(SetupDialogHandlersTest, TheGatesAskTheAnalysisAndThePluggedInQuitCheck) {
  SetupTraces::Gate = SetupTraces::DefaultGate();
  StimBase::State.MethodsModified = true;
  const int32_t loads = OnlineDialog::LoadCalls;
  Alert::QueueAnswers({1});  // "Delete Changes"
  EXPECT_TRUE(SetupTraces::CheckModification());
  EXPECT_EQ(OnlineDialog::LoadCalls, loads + 1);
  EXPECT_FALSE(StimBase::State.MethodsModified);
  // Before the shell plugs its quit check in, "Restart" never quits.
  SetupDialog::TcModeModified = true;
  Alert::QueueAnswers({2});
  EXPECT_FALSE(SetupTraces::CheckTraceKinds());
  SetupTraces::SetQuitCheck([] {
    StimBase::State.ProgramStatus = StimBase::StatusQuit;
    return true;
  });
  SetupTraces::Gate = SetupTraces::DefaultGate();
  Alert::QueueAnswers({2});
  EXPECT_TRUE(SetupTraces::CheckTraceKinds());
  SetupTraces::SetQuitCheck(nullptr);
  SetupTraces::Gate = SetupTraces::DefaultGate();
  SetupDialog::TcModeModified = false;
}

}  // namespace

namespace {

// The window-switch list leaves the window before the chosen window comes
// forward; icon configuration shows and hides the list.
int32_t gSwitchedTo = -1;
template <int32_t N>
void RecordSwitch() { gSwitchedTo = N; }

TEST_F(SetupDialogHandlersTest, TheWindowSwitchListLeavesTheWindowFirst) {
  WindowSwitch::InitModule();
  const DialogTypes::NoArgProc procs[6] = {&RecordSwitch<0>, &RecordSwitch<1>, &RecordSwitch<2>,
                                           &RecordSwitch<3>, &RecordSwitch<4>, &RecordSwitch<5>};
  for (int32_t n = 0; n < 6; ++n) {
    WindowSwitch::SetSwitchProc(n, Strings::CStr::Of("Window " + std::to_string(n)), nullptr, procs[n]);
  }
  ModDialog::Show(D());
  D().frontOnly = true;
  gSwitchedTo = -1;
  Choose(395, 4);
  EXPECT_EQ(gSwitchedTo, 4);
  EXPECT_FALSE(D().visible);
  EXPECT_TRUE(D().frontOnly) << "the flag is back";
  // A window that may not be left (unresolved duplicate assignments) stays.
  ModDialog::Show(D());
  SetupTraces::SetAssignment(1, 2, 3);
  SetupTraces::SetAssignment(2, 2, 3);
  SetupDialog::TcModeModified = true;
  gSwitchedTo = -1;
  Alert::QueueAnswers({3});  // "Resolve"
  Choose(395, 5);
  EXPECT_EQ(gSwitchedTo, -1);
  EXPECT_TRUE(D().visible);
  SetupDialog::TcModeModified = false;
  D().frontOnly = false;
  WindowSwitch::InitModule();
}

}  // namespace

namespace {

// The analysis matrix sizes change only through the analysis, and not below
// the sweeps redrawn.
TEST_F(SetupDialogHandlersTest, AnalysisMatrixSizesChangeOnlyWhenReallocated) {
  auto& s = Setup::Settings;
  s.OnlineSweeps = 1024;
  s.OnlineResults = 16;
  s.OnlineMaxSwp = 600;
  ModDialog::UpdateValues(D());
  auto edit = [](int item, int32_t value) {
    *static_cast<int32_t*>(ItemOf(D(), item)->value) = value;
    ModDialog::Execute(D(), item);
  };
  struct Case {
    int item;
    int32_t value;
    bool allocates;
    int32_t sweeps, results;
    const char* alert;
  } cases[] = {
      {384, 512, true, 1024, 16, "\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\""},
      {385, 0, false, 1024, 16, "Analysis buffer could not be re-allocated!"},  // no matrix of 0 results
      {384, 2048, true, 2048, 16, ""},
      {385, 32, true, 2048, 32, ""},
  };
  for (const Case& c : cases) {
    Alert::ClearMessages();
    const int32_t updates = OnlineDialog::MatrixLimitUpdates;
    edit(c.item, c.value);
    EXPECT_EQ(s.OnlineSweeps, c.sweeps) << c.item << " " << c.value;
    EXPECT_EQ(s.OnlineResults, c.results) << c.item << " " << c.value;
    EXPECT_EQ(*static_cast<int32_t*>(ItemOf(D(), c.item)->value), c.item == 384 ? c.sweeps : c.results);
    if (*c.alert != 0) {
      EXPECT_TRUE(AlertHas(c.alert)) << c.alert;
      EXPECT_EQ(OnlineDialog::MatrixLimitUpdates, updates);
    } else {
      EXPECT_EQ(OnlineDialog::MatrixLimitUpdates, updates + 1);
    }
  }
}

}  // namespace

namespace {

class SetupDialogBuildTest : public ConfigFixture {
 protected:
  void TearDown() override {
    SetupDialog::Shutdown();
    ConfigFixture::TearDown();
  }
};

// The scaling rows of a model 9 start on AD-1 (and DA-3 with several
// boards); a window record that cannot be set up is reported as such.
TEST_F(SetupDialogBuildTest, FirstScalingChannelsAndTheSetupFailure) {
  struct Case {
    uint8_t amplifier;
    bool multiBoard;
    int adc, dac;
  } cases[] = {{4, false, 1, 0}, {4, true, 1, 3}, {1, true, 0, 0}};
  for (const Case& c : cases) {
    Setup::Settings.ActiveAmpl = c.amplifier;
    StimBase::State.MultiBoard = c.multiBoard;
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    EXPECT_EQ(SetupDialogBase::SelectedAdcTheo, c.adc) << int(c.amplifier) << c.multiBoard;
    EXPECT_EQ(SetupDialogBase::SelectedDacTheo, c.dac) << int(c.amplifier) << c.multiBoard;
    SetupDialog::Shutdown();
  }
  StimBase::State.MultiBoard = false;
  SetupDialog::InitModule();
  Buffer::NamedBuffer taken = Buffer::Create("ConfigurationDialBuffer", Buffer::OrgHeap);
  ASSERT_NE(taken, nullptr);
  EXPECT_FALSE(SetupDialog::Initialize());
  EXPECT_TRUE(AlertHas("Cannot setup Configuration Dialog"));
  Buffer::Delete(taken);
}

}  // namespace

namespace {

using namespace configtest;
using namespace DialogTypes;

std::vector<std::string> leavingLog;
size_t questionsAtReset = 0;

// Leaving carries out, in a fixed order, what the changes made in the window
// need: the amplifier window's settings first, then the windows whose
// layout changed.
class SetupDialogLeavingTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    SetupDialog::TcModeModified = false;
    leavingLog.clear();
    SetupDialog::Leaving = SetupDialog::LeavingCalls{
        [] {
          leavingLog.push_back("reset amplifier");
          questionsAtReset = Alert::Questions().size();
        },
        [] { leavingLog.push_back("I/O Control"); }, [] {
          leavingLog.push_back("Amplifier window");
          return true;
        },
        [] { leavingLog.push_back("Control window"); }};
    Alert::ClearQuestions();
  }
  void TearDown() override {
    SetupDialog::Leaving = SetupDialog::DefaultLeaving();
    SetupDialog::RestartMessage = false;
    SetupDialog::Shutdown();
    StimBase::State.ProgramStatus = 0;
    ConfigFixture::TearDown();
  }
  static DialogRecord& D() { return SetupDialog::Dialog; }
};

TEST_F(SetupDialogLeavingTest, TheAmplifierIsResetThenTheFlaggedWindowsAreRebuiltInOrder) {
  using V = std::vector<std::string>;
  SetupDialog::RestartMessage = true;
  SetupDialog::RecreateCtrlDialog = SetupDialog::RecreateAmplDial = SetupDialog::RecreateIODialog = true;
  Alert::QueueAnswers({0});  // no restart now
  ModDialog::Show(D());
  ASSERT_TRUE(SetupDialog::DoBeforeDone());
  EXPECT_EQ(leavingLog, (V{"reset amplifier", "I/O Control", "Amplifier window", "Control window"}));
  EXPECT_EQ(questionsAtReset, 1u) << "the restart question comes before the amplifier is reset";
  EXPECT_FALSE(SetupDialog::RecreateIODialog || SetupDialog::RecreateAmplDial || SetupDialog::RecreateCtrlDialog);
  // Each flag alone rebuilds only its window; none rebuilds nothing.
  struct Case {
    bool* flag;
    V log;
  };
  for (const Case& c : {Case{&SetupDialog::RecreateAmplDial, V{"reset amplifier", "Amplifier window"}},
                        Case{&SetupDialog::RecreateCtrlDialog, V{"reset amplifier", "Control window"}},
                        Case{nullptr, V{"reset amplifier"}}}) {
    leavingLog.clear();
    if (c.flag != nullptr) *c.flag = true;
    Alert::QueueAnswers({0});
    ModDialog::Show(D());
    ASSERT_TRUE(SetupDialog::DoBeforeDone());
    EXPECT_EQ(leavingLog, c.log);
  }
  // While the program quits, leaving only hides the window.
  leavingLog.clear();
  SetupDialog::RecreateAmplDial = true;
  StimBase::State.ProgramStatus = StimBase::StatusQuit;
  ModDialog::Show(D());
  ASSERT_TRUE(SetupDialog::DoBeforeDone());
  EXPECT_TRUE(leavingLog.empty());
  EXPECT_FALSE(D().visible);
}

struct ScaleAnswer {
  std::string typed;  // empty: Cancel
  std::string explanation, shown;
};
ScaleAnswer scaleAnswer;

bool AnswerScale(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
  scaleAnswer.explanation = ToolkitDialogs::GetDialogItemString(d, 3);
  scaleAnswer.shown = ToolkitDialogs::GetDialogItemString(d, 6);
  if (scaleAnswer.typed.empty()) {
    itemHit = 2;
    return true;
  }
  ToolkitDialogs::SetDialogItemText(d, 6, scaleAnswer.typed.c_str());
  itemHit = 1;
  return true;
}

// The window scaling factor is typed into a small dialog; only a changed
// factor asks for a restart.
TEST_F(SetupDialogLeavingTest, TheWindowScalingFactorIsAskedForInADialog) {
  auto& s = Setup::Settings;
  SetupDialog::Shutdown();
  WriteLines(folder + "AllowWindowScaling.On", {"x"});
  SetupDialog::InitModule();
  ASSERT_TRUE(SetupDialog::Initialize());
  std::remove((folder + "AllowWindowScaling.On").c_str());
  ASSERT_NE(ItemOf(D(), 5), nullptr);
  ToolkitDialogs::SetResponder(&AnswerScale, nullptr);
  struct Case {
    std::string typed;
    double result;
    bool restart;
  };
  s.WindowScaling = 0.0;
  for (const Case& c : {Case{"", 0.0, false}, Case{"0", 0.0, false}, Case{"1.5", 1.5, true}, Case{"25", 10.0, true}}) {
    SetupDialog::RestartMessage = false;
    s.WindowScaling = c.restart ? 0.0 : s.WindowScaling;
    scaleAnswer = ScaleAnswer{c.typed, "", ""};
    ModDialog::Execute(D(), 5);
    EXPECT_EQ(s.WindowScaling, c.result) << c.typed;
    EXPECT_EQ(SetupDialog::RestartMessage, c.restart) << c.typed;
    EXPECT_NE(scaleAnswer.explanation.find("Window Scaling Factor (default= 1.000):"), std::string::npos)
        << scaleAnswer.explanation;
  }
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  InputDialog::Shutdown();
}

// Every factor the window takes is kept by a store and a load; a positive
// one scales the windows of the next start.
TEST_F(SetupDialogLeavingTest, AWindowScaleTheWindowTakesSurvivesAStoreAndALoad) {
  auto& s = Setup::Settings;
  SetupDialog::Shutdown();
  WriteLines(folder + "AllowWindowScaling.On", {"x"});
  SetupDialog::InitModule();
  ASSERT_TRUE(SetupDialog::Initialize());
  std::remove((folder + "AllowWindowScaling.On").c_str());
  ToolkitDialogs::SetResponder(&AnswerScale, nullptr);
  const double screenFactor = MacEnv::ScreenFactor, fontFactor = MacEnv::FontFactor;
  struct Case {
    std::string typed;
    double scale, screen;  // kept; the screen factor after the load
  };
  for (const Case& c : {Case{"9", 9.0, 9.0}, Case{"10", 10.0, 10.0}, Case{"-1", -1.0, 1.0}}) {
    SCOPED_TRACE(c.typed);
    MacEnv::ScreenFactor = 1.0;
    s.WindowScaling = 0.0;
    scaleAnswer = ScaleAnswer{c.typed, "", ""};
    ModDialog::Execute(D(), 5);
    ASSERT_EQ(s.WindowScaling, c.scale);
    ModDialog::Execute(D(), 1);  // "Save"
    SetupProcs::InitSettings(false);
    bool startup = false;
    ASSERT_TRUE(SetupProcs::LoadSettings(startup));
    EXPECT_EQ(s.WindowScaling, c.scale);
    EXPECT_EQ(MacEnv::ScreenFactor, c.screen);
  }
  MacEnv::ScreenFactor = screenFactor;
  MacEnv::FontFactor = fontFactor;
  MacEnv::DisposeLogo();
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  InputDialog::Shutdown();
}

}  // namespace

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RestartTest : public SetupDialogHandlersTest {
 protected:
  void SetUp() override {
    SetupDialogHandlersTest::SetUp();
    MainMenus::ModuleInit();  // the quit check's questions and saves
    MainMenus::ResetQuitSaves();
    RemoveBackups();
  }
  void TearDown() override {
    RemoveBackups();
    pooltest::DisposePool();
    SetupProcs::SettingsUnread = false;
    SetupDialog::RestartMessage = false;
    MacEnv::Terminated = false;
    SetupDialogHandlersTest::TearDown();
  }
  void RemoveBackups() {
    for (int n = 0; n < 5; ++n) std::remove((folder + "Amvero.s0" + std::to_string(n)).c_str());
  }
  void OldSettingsFile() {
    std::ofstream out(settingsPath, std::ios::binary | std::ios::trunc);
    out << kOld;
  }
  static constexpr const char* kOld = "old settings\n";
};

struct RestartQuestion {
  const char* what;
  const char* text;
  void (*ask)();
};

const RestartQuestion kRestarts[] = {
    {"leaving with a restart pending", "To activate the new setting(s), you have to re-start Amvero now:",
     [] {
       SetupDialog::RestartMessage = true;
       SetupDialog::ExitDialog();
     }},
    {"Default Windows", "To reset the positions of all windows, you have to re-start Amvero now:",
     [] { ModDialog::Execute(SetupDialog::Dialog, 3); }},
    {"Default Settings", "To set all settings back to their default value, you have to re-start Amvero now:",
     [] { ModDialog::Execute(SetupDialog::Dialog, 4); }},
};

// A restart ends the program and shutdown saves nothing: the quit check's
// question about the modified protocols comes first. Save writes the pool
// (the protocol file chooser offers the configured file, which the user
// takes), then the settings are stored and the program ends; Cancel keeps it
// running with the settings file untouched.
TEST_F(RestartTest, ARestartAsksAboutTheModifiedProtocolsFirst) {
  const std::string protocols = folder + "restart.pro";
  namespace TD = ToolkitDialogs;
  struct Chooser {
    std::string folder;
    int offered = 0;
  };
  static Chooser chooser;
  chooser = Chooser{folder, 0};
  TD::SetResponder(
      [](TD::DialogRef d, int16_t, int16_t&, void*) {
        ++chooser.offered;
        TD::SetDialogItemText(d, 5, chooser.folder.c_str());
        TD::SetDialogItemText(d, 6, "restart.pro");
        int16_t kind = 0;
        ToolkitControls::Control* control = nullptr;
        ToolkitTypes::Rect r;
        TD::GetDialogItem(d, 1, kind, control, r);
        const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(TD::GetDialogWindow(d));
        ToolkitEvents::PostClick(ToolkitTypes::Point{static_cast<int16_t>(content.top + (r.top + r.bottom) / 2),
                                                     static_cast<int16_t>(content.left + (r.left + r.right) / 2)});
        return false;
      },
      nullptr);
  struct ResponderOff {
    ~ResponderOff() { ToolkitDialogs::SetResponder(nullptr, nullptr); }
  } off;
  for (const RestartQuestion& q : kRestarts) {
    for (bool cancel : {true, false}) {
      SCOPED_TRACE(std::string(q.what) + (cancel ? ", Cancel" : ", Save"));
      RemoveBackups();
      std::remove(protocols.c_str());
      OldSettingsFile();
      MacEnv::Terminated = false;
      StimBase::State.ProgramStatus = StimBase::StatusRunning;
      pooltest::BuildPool({"IV"});
      ProtBase::ProtocolRoot->Modified = true;
      Strings::AssignStd(Setup::Settings.ProtocolFile, protocols);
      ModDialog::Show(D());
      Alert::ClearQuestions();
      Alert::QueueAnswers({1, cancel ? 3 : 1});
      q.ask();
      ASSERT_EQ(Alert::Questions().size(), 2u);
      EXPECT_EQ(Alert::Questions()[0].text, q.text);
      EXPECT_EQ(Alert::Questions()[1].text, "The Protocol was modified:");
      EXPECT_EQ(MacEnv::Terminated, !cancel);
      if (cancel) {
        EXPECT_EQ(Bytes(settingsPath), kOld);
        EXPECT_FALSE(std::filesystem::exists(folder + "Amvero.s00"));
        EXPECT_FALSE(std::filesystem::exists(protocols));
      } else {
        EXPECT_EQ(chooser.offered, 1);
        chooser.offered = 0;
        EXPECT_NE(Bytes(protocols).find("PROTOCOL  \"IV\""), std::string::npos);
        EXPECT_EQ(Bytes(folder + "Amvero.s00"), kOld);
        EXPECT_GT(Bytes(settingsPath).size(), 1000u);
      }
    }
  }
}

// The previous settings file is kept as a backup before the store; when the
// store then fails, the program runs on and the next start must still find
// its settings file: it holds its old bytes.
TEST_F(RestartTest, AFailedStoreAfterYesLeavesTheSettingsFileAsItWas) {
  // A write error: the file system refuses files beyond 1 KB (the backup of
  // the small old file fits, the new settings file does not).
  OldSettingsFile();
  Alert::ClearMessages();
  Alert::QueueAnswers({1});
  {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ModDialog::Execute(D(), 4);  // "Default Settings"
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
  }
  EXPECT_FALSE(MacEnv::Terminated);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Bytes(settingsPath), kOld);

  // A file that could not be read at start, whose new name is declined.
  RemoveBackups();
  OldSettingsFile();
  bool startup = false;
  SetupProcs::LoadSettings(startup);
  ASSERT_TRUE(SetupProcs::SettingsUnread);
  Strings::AssignStd(StimBase::SettingsFile, settingsPath);
  ModDialog::Show(D());
  Alert::QueueAnswers({1});
  ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape);  // the name question: Cancel
  ModDialog::Execute(D(), 3);  // "Default Windows"
  EXPECT_FALSE(MacEnv::Terminated);
  EXPECT_EQ(Bytes(settingsPath), kOld);
}

}  // namespace

namespace {

// The factor of the third field of a "DacTheo<n>" line of the settings file.
double StoredDacFactor(const Lines& lines, int channel) {
  const int i = FindKey(lines, "DacTheo" + std::to_string(channel + 1));
  if (i < 0) return -1;
  std::string rest = lines[i];
  for (int comma = 0; comma < 2; ++comma) rest = rest.substr(rest.find(',') + 1);
  return std::stod(rest.substr(0, rest.find(',')));
}

// A DA output given up as the stimulus output is a plain channel with the
// factor 1.0, also when another channel's factor was edited in the window
// and the edits are applied on leaving or saving.
TEST_F(SetupDialogHandlersTest, AReleasedStimulusOutputKeepsFactorOneWhenEditedFactorsAreApplied) {
  auto& s = Setup::Settings;
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "Save" : "leaving");
    s.ActiveAmpl = 7;  // no model-9/10: only the holding output is a stimulus output
    Amplifier::ActiveAmplToAmplKind();
    s.HoldOut = 0;
    s.VCStimScale = 0.1;
    for (auto& d : s.DacTheo) {
      d.Factor = 1.0;
      d.Kind = 0;
      d.Text[0] = 0;
    }
    s.DacTheo[0].Factor = 10.0;  // 1 / VCStimScale
    Digitizer::IO.Dac[0].Factor = 10.0;
    ModDialog::Hide(D());
    SetupDialog::Select();
    ASSERT_TRUE(ModDialogLoop::ForceActive(D()));
    ASSERT_TRUE(D().active);
    ASSERT_EQ(SetupDialogBase::DacFactors[0], 10.0);
    Choose(63, 2);  // "V-membrane Out": DA-2; DA-0 is given up
    ASSERT_EQ(s.HoldOut, 2);
    ASSERT_EQ(s.DacTheo[0].Factor, 1.0);
    Choose(244, 3);  // the DA channel 3 in the scaling list
    SetValue(245, 2.5);
    ModDialog::Execute(D(), 245);
    ASSERT_TRUE(SetupDialogBase::DacTheoChanged);
    if (save) {
      ModDialog::Execute(D(), 1);  // "Save"
      const Lines lines = ReadLines(settingsPath);
      EXPECT_EQ(StoredDacFactor(lines, 0), 1.0);
      EXPECT_EQ(StoredDacFactor(lines, 3), 2.5);
    } else {
      ASSERT_TRUE(SetupDialog::DoBeforeDone());
    }
    EXPECT_EQ(s.DacTheo[0].Factor, 1.0);
    EXPECT_EQ(Digitizer::IO.Dac[0].Factor, 1.0);
    EXPECT_EQ(s.DacTheo[3].Factor, 2.5);
    EXPECT_EQ(Digitizer::IO.Dac[3].Factor, 2.5);
    EXPECT_DOUBLE_EQ(s.DacTheo[2].Factor, 10.0) << "the new stimulus output";
  }
  SetupDialogBase::SelectedDacTheo = 0;
  SetupDialogBase::DacTheoChanged = false;
}

}  // namespace

namespace {

// Yes to a restart question stores the settings as the window shows them:
// the DA factor edited there is in the file, as Save would have put it.
TEST_F(RestartTest, YesToARestartQuestionStoresTheEditedDaFactors) {
  auto& s = Setup::Settings;
  struct Case {
    const char* what;
    void (*ask)();
  } cases[] = {{"leaving after a change that needs a restart",
                [] {
                  SetValue(12, 20);  // "ShownTraces"
                  ModDialog::Execute(D(), 12);
                  ASSERT_TRUE(SetupDialog::RestartMessage);
                  SetupDialog::ExitDialog();
                }},
               {"Default Windows", [] { ModDialog::Execute(D(), 3); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MacEnv::Terminated = false;
    StimBase::State.ProgramStatus = 0;
    RemoveBackups();
    s.ActiveAmpl = 7;  // no model-9/10: DA-3 is no stimulus output
    Amplifier::ActiveAmplToAmplKind();
    s.HoldOut = 0;
    s.DacTheo[3].Factor = 1.0;
    s.DacTheo[3].Kind = 0;
    s.DacTheo[3].Text[0] = 0;
    ModDialog::Hide(D());
    SetupDialog::Select();
    ASSERT_TRUE(ModDialogLoop::ForceActive(D()));
    ASSERT_EQ(SetupDialogBase::DacFactors[3], 1.0);
    Choose(244, 3);  // the DA channel 3 in the scaling list
    SetValue(245, 2.5);
    ModDialog::Execute(D(), 245);
    Alert::QueueAnswers({1});  // Yes
    c.ask();
    ASSERT_TRUE(MacEnv::Terminated);
    EXPECT_EQ(StoredDacFactor(ReadLines(settingsPath), 3), 2.5);
  }
  SetupDialogBase::SelectedDacTheo = 0;
  SetupDialogBase::DacTheoChanged = false;
}

// A store of the defaults that fails (here: the file system takes no file
// above 1 KB) leaves the program as it was: the settings file it uses, the
// channel table and its lookup tables, the amplifier's and the serial
// port's settings and the current folder.
TEST_F(RestartTest, AFailedStoreOfTheDefaultsLeavesTheProgramAsItWas) {
  auto& s = Setup::Settings;
  const std::string home = folder + "home/";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(folder + "Data/");  // the default data folder beside it
  char saved[IOBase::PathCapacity] = {};
  IOFiles::GetDirectory(Strings::Str(saved, sizeof saved));
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(home)));
  const std::string used = folder + "Rig2.set";  // the settings file chosen at start
  Strings::AssignStd(StimBase::SettingsFile, used);
  Strings::AssignStd(s.CommonPath, home);  // no settings file there to keep
  const int16_t current = s.CurrentIn;
  ASSERT_GE(current, 0);
  Digitizer::IO.Adc[current].Factor = 2e-9;  // the gain in use
  Digitizer::LookupTable& table = Digitizer::IO.AdcTables[5];
  table.Valid = true;  // a loaded table
  table.Last = 0;
  table.Entries[0][0] = 1;
  table.Entries[0][1] = 10;
  table.Entries[1][1] = 20;
  const AmplSettings::SectionRecord amplifier = AmplSettings::Section;
  AmplSettings::Section.RmembDelay = 0.75;
  AmplSettings::DefaultConfig = false;
  const SerialDialog::SerialRecord serial = SerialDialog::SerialParams;
  Strings::Assign(SerialDialog::SerialParams.StartupString, "*IDN?");
  const Digitizer::DigitizerRecord io = Digitizer::IO;

  Alert::ClearMessages();
  Alert::QueueAnswers({1});  // Yes
  {
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = limit;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ModDialog::Execute(D(), 4);  // "Default Settings"
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedSignal);
  }
  EXPECT_FALSE(MacEnv::Terminated);
  EXPECT_FALSE(Alert::Messages().empty()) << "the failure is told";
  EXPECT_FALSE(std::filesystem::exists(home + "Amvero.set"));
  EXPECT_EQ(std::string(StimBase::SettingsFile), used);
  EXPECT_EQ(Digitizer::IO.Adc[current].Factor, 2e-9);
  for (int n = 0; n < 16; ++n) {
    const Digitizer::DigitizerChannel &a = Digitizer::IO.Adc[n], &b = io.Adc[n];
    EXPECT_EQ(a.Factor, b.Factor) << "AD-" << n;
    EXPECT_EQ(a.Offset, b.Offset) << "AD-" << n;
    EXPECT_EQ(std::string(a.Name), std::string(b.Name)) << "AD-" << n;
    EXPECT_EQ(Digitizer::IO.AdcTables[n].Valid, io.AdcTables[n].Valid) << "AD-" << n;
  }
  for (int n = 0; n < 8; ++n) EXPECT_EQ(Digitizer::IO.Dac[n].Factor, io.Dac[n].Factor) << "DA-" << n;
  EXPECT_TRUE(table.Valid);
  EXPECT_EQ(AmplSettings::Section.RmembDelay, 0.75);
  EXPECT_FALSE(AmplSettings::DefaultConfig);
  EXPECT_EQ(std::string(SerialDialog::SerialParams.StartupString), "*IDN?");
  char now[IOBase::PathCapacity] = {};
  IOFiles::GetDirectory(Strings::Str(now, sizeof now));
  EXPECT_EQ(std::string(now), home);

  EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr(saved, sizeof saved)));
  AmplSettings::Section = amplifier;
  AmplSettings::DefaultConfig = true;
  SerialDialog::SerialParams = serial;
  table.Valid = false;
}

}  // namespace
