#include "amplifier/others/QorInit.h"

#include <gtest/gtest.h>

#include <string>

#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "records/StimBase.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Qor9Init.h"
#include "base/IOFiles.h"
#include "records/StimBase.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "amplifier/control/AmplInit.h"
#include "ui/windows/Alert.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "config/Setup.h"
#include "replay/ShowAmplifier.h"
#include "tests/base/FileTestFolder.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/ModMenus.h"

namespace {

class QorInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QorInit::ModuleInit();
    Q9Panel::ModuleInit();
    Q9Base::InitModule();
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    StimBase::State.AmplifierKind = 0;
  }
  std::string Name(int choice, char letter, bool suffix) {
    char text[32];
    QorInit::ToAmplifierName(choice, letter, suffix, text);
    return text;
  }
  std::string Display(int choice, char letter) {
    Setup::Settings.ActiveAmpl = static_cast<uint8_t>(choice);
    Setup::Settings.AmplVersion = letter;
    char text[64];
    QorInit::SetAmplifierName(text);
    return text;
  }
};

TEST_F(QorInitTest, NamesOfTheConfiguredAmplifiers) {
  EXPECT_EQ(Name(5, 'C', true), "QOR800_Remote");
  EXPECT_EQ(Name(5, 'C', false), "QOR800");
  EXPECT_EQ(Display(5, 'C'), "QOR800 Remote");
  EXPECT_EQ(Name(6, 'D', false), "Tol8");
  EXPECT_EQ(Display(6, 'D'), "Tol8 Local");
  EXPECT_EQ(Display(8, 0), "Axon-200B Amplifier");
  EXPECT_STREQ(StimBase::State.AmplifierName, "Axon200B");
  EXPECT_STREQ(Q9Base::Title, "Axon200B");
  EXPECT_EQ(Name(12, 0, true), "Undefined");
  EXPECT_EQ(Display(12, 0), "Undefined");
  EXPECT_EQ(Display(1, 0), "QOR10_USB Amplifier");
}

TEST_F(QorInitTest, GainListFollowsModeAndRanges) {
  bool low, middle, high;
  Q9Types::State.Mode = Q9Types::kCurrentClamp;
  Q9Types::State.CCGain = 3;
  ASSERT_TRUE(QorInit::GainListEnables(low, middle, high));
  EXPECT_TRUE(low);
  EXPECT_FALSE(middle);
  EXPECT_FALSE(high);
  Q9Types::State.Mode = Q9Types::kVoltageClamp;
  Q9Types::State.CFastHigh = true;
  ASSERT_TRUE(QorInit::GainListEnables(low, middle, high));
  EXPECT_TRUE(low && middle);
  EXPECT_FALSE(high);
  StimBase::State.AmplifierKind = 3;
  Q9Types::State.Mode = Q9Types::kCurrentClamp;
  EXPECT_FALSE(QorInit::GainListEnables(low, middle, high));
}

TEST_F(QorInitTest, SafeCopyOfTheState) {
  Q9Types::State.VHold = 0.05;
  Q9Types::State.Mode = Q9Types::kCurrentClamp;
  Q9Types::State.RsOn = true;
  Q9Types::State.MuxChannel = 13;
  Q9Types::State.Gain = 4;
  Q9Types::Q9StateRecord copy{};
  Q9Init::CopySafeState(copy);
  EXPECT_EQ(copy.VHold, 0);
  EXPECT_EQ(copy.Mode, Q9Types::kVoltageClamp);
  EXPECT_FALSE(copy.RsOn);
  EXPECT_EQ(copy.MuxChannel, 5);
  EXPECT_EQ(copy.Gain, 4);
  EXPECT_EQ(Q9Types::State.Mode, Q9Types::kCurrentClamp);  // the working record is left alone
}

}  // namespace

namespace {

// The program's module start-up (the amplifier facade's initialisation)
// brings the amplifier layers to their start state, whatever an earlier use
// of the modules left: the window record in place, no calibration file
// taken for loaded, the interface kind at its default (the Mdk 8+8) and the
// timing corrections of that kind (4.65 us ahead, 0.15 us and 0.4 us filters).
TEST_F(QorInitTest, TheProgramsModuleStartBringsTheAmplifierLayersUp) {
  Q9Base::ADBoard = 1;  // a Vrl18 in use, with its corrections
  ADMeasure::DacToAdcDelay = -1.5e-6;
  ADMeasure::InputFilterTau = 1.1e-6;
  ADMeasure::OutputFilterTau = 0.45e-6;
  Q9Init::ScaleFileLoaded = true;
  Amplifier::InitModules();
  EXPECT_FALSE(Q9Init::ScaleFileLoaded);
  EXPECT_EQ(Q9Base::ADBoard, 3);
  EXPECT_DOUBLE_EQ(ADMeasure::DacToAdcDelay, -4.65e-6);
  EXPECT_DOUBLE_EQ(ADMeasure::InputFilterTau, 0.15e-6);
  EXPECT_DOUBLE_EQ(ADMeasure::OutputFilterTau, 0.4e-6);
  EXPECT_EQ(Amplifier::DialogPtr, &Qor9Base::Dialog);
}

TEST_F(QorInitTest, CalibrationMenuOnlyForTheModel9And10Line) {
  ModMenus::ModuleInit();
  StimBase::State.AmplifierKind = 3;  // the two-electrode clamp
  QorInit::AddCalibrationMenu();
  EXPECT_EQ(Q9CalibMenu::Menu, 0);
  StimBase::State.AmplifierKind = 0;
  QorInit::AddCalibrationMenu();
  ASSERT_NE(Q9CalibMenu::Menu, 0);
  EXPECT_EQ(Q9CalibMenu::Sync_GUI_ToAmplProc, &AmplInit::Sync_GUI_ToAmplifier);
  // The submenu form: items 1 to 10, no maintenance commands.
  EXPECT_EQ(ModMenus::CountItems(Q9CalibMenu::Menu), 10);
  EXPECT_EQ(Q9CalibMenu::iJoinUnits, 0);
  // With the hardware debug pane on, the listing includes the register image.
  Qor9Debug::DebugOn = true;
  const size_t before = NotebookCapture::Lines().size();
  QorInit::ListState();
  Qor9Debug::DebugOn = false;
  // An empty line and 24 lines of DACs beside switches, then the amplifier
  // state's fields the Parameters window's output flags ask for.
  EXPECT_GE(NotebookCapture::Lines().size() - before, 25u);
}

class QorScreenPathTest : public FileTestFolder {};

TEST_F(QorScreenPathTest, TheScreenFolderLiesBesideTheDefaultFolder) {
  std::filesystem::create_directories(P("a/b"));
  std::filesystem::create_directories(P("a/QorScreen"));
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(P("a/b/"))));
  Qor9Init::SetQorScreenPath();
  char path[256] = {};
  IOFiles::GetDirectory(path);
  std::string got(path);
  EXPECT_EQ(got.substr(got.size() - std::string("a/QorScreen/").size()), "a/QorScreen/") << got;
}

}  // namespace

#include "amplifier/q9core/Qor9Base.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

// The amplifier window's gain list (item 138): 17 entries, 7 and 14 the
// separators between the low, middle and high gains.
constexpr int kGainItem = 138;
DialogTypes::ItemVector gWindowItems[kGainItem + 1] = {};

void FillGainList() {
  ModDialogUt::FillTextField(Qor9Base::Dialog, kGainItem, DialogTypes::KindList, "Gain", true, "", 10, 10, 100, 18);
}
void GainEntries() {
  ModDialogUt::CreateMenuList(Qor9Base::Dialog, kGainItem, "");
  for (int e = 1; e <= 17; ++e) ModDialogUt::AddListItem(Qor9Base::Dialog, kGainItem, e == 7 || e == 14 ? "-" : "g");
}

class GainListTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    QorInit::ModuleInit();
    Q9Panel::ModuleInit();
    Q9Base::InitModule();
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    StimBase::State.AmplifierKind = 0;
  }
  void TearDown() override {
    ModDialog::Shutdown(Qor9Base::Dialog);
    FrameworkFixture::TearDown();
  }
  std::string Enabled() {
    std::string s;
    for (int e = 1; e <= 17; ++e) s += ModDialogUt::ItemEnabled(Qor9Base::Dialog, kGainItem, e) ? '1' : '0';
    return s;
  }
};

TEST_F(GainListTest, TheWindowsGainListFollowsTheRule) {
  QorInit::ActivateGainMenu();  // no window yet: nothing happens
  ASSERT_TRUE(ModDialogUt::InitializeRecord(Qor9Base::Dialog, gWindowItems, false, false, "Amplifier", "Amplifier",
                                            0, 12, kGainItem, 100, 400, 300, 200, 0));
  ASSERT_TRUE(ModDialog::Initialize(Qor9Base::Dialog, 0, &FillGainList, &GainEntries, false, true, true, true, false,
                                    "Amplifier"));
  Q9Types::State.Mode = Q9Types::kCurrentClamp;
  Q9Types::State.CCGain = 3;
  QorInit::ActivateGainMenu();
  EXPECT_EQ(Enabled(), "11111100000000000");  // the separators 7 and 14 stay as they are
  Q9Types::State.Mode = Q9Types::kVoltageClamp;
  Q9Types::State.CFastHigh = true;
  QorInit::ActivateGainMenu();
  EXPECT_EQ(Enabled(), "11111101111110000");
  Q9Types::State.CFastHigh = false;
  QorInit::ActivateGainMenu();
  EXPECT_EQ(Enabled(), "11111101111110111");
}

}  // namespace
