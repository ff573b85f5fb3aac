// The Amplifier window of the simpler amplifiers: item positions of the
// model-8 line, the model 800 (with and without its compensation frames, and
// its soft panel without acquisition board) and no controllable amplifier,
// built into a real dialog record on the headless screen; and the window
// itself created for each of those kinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Qor8Calls.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikFillQ7.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQ9Init.h"
#include "amplifier/q9window/BravikQor9.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/Qor800Debug.h"
#include "amplifier/others/Qor800_USB.h"
#include "sim/hid/SimHid.h"
#include "ui/windows/Alert.h"
#include "base/IOBase.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/dialogs/MacrosTools.h"
#include "platform/toolkit/ToolkitEvents.h"

namespace {

using Q7Inputs = BravikFillQ7::Inputs;
using frametest::TestDialog;
using namespace DialogTypes;

Q7Inputs Model8() {
  Q7Inputs in;
  in.amplifierKind = 1;
  in.activeAmpl = 5;
  in.gainSource = 17;
  in.sound = true;
  return in;
}

struct LayoutCase {
  const char* what;
  Q7Inputs in;
  int yposMonitor, yposTuning;
  std::vector<std::pair<int, int>> bottoms;  // item, final bottom
  std::vector<std::pair<int, int>> kinds;    // item, kind
  std::vector<int> missing;
  bool debugPane = false;  // the model 800's debug pane
  std::vector<std::pair<int, int>> lefts = {};  // item, left edge
};

std::vector<LayoutCase> Cases() {
  std::vector<LayoutCase> cases;
  {
    LayoutCase c{"model-8 line under remote control", Model8(), 85, 252, {}, {}, {}};
    c.bottoms = {{2, 16},   {138, 49},  {143, 49},  {29, 72},  {56, 85},  {146, 103}, {144, 132}, {245, 188},
                 {164, 208}, {137, 229}, {165, 229}, {193, 252}, {195, 271}, {217, 271}, {200, 306}, {196, 302},
                 {206, 35},  {214, 53},  {224, 90},  {215, 111}, {220, 133}, {322, 149}, {1, 36}};
    c.kinds = {{138, KindList}, {144, KindList}, {137, KindSwitch}, {165, KindSwitch}, {192, KindList},
               {140, KindDrag}, {1, KindUser}};
    c.missing = {13, 53, 57, 169, 171, 187, 189, 201, 203, 205, 210, 227, 228, 229};
    cases.push_back(c);
  }
  {
    // Local mode only shows the amplifier's values; variant 3 has no
    // current clamp and so no CC speed switch.
    LayoutCase c{"model-8 variant 3 in local mode", Model8(), 85, 252, {}, {}, {}};
    c.in.activeAmpl = 6;
    c.in.qor8Kind = 3;
    c.bottoms = {{165, 229}, {193, 252}};
    c.kinds = {{138, KindFramedList}, {144, KindFramedList}, {165, KindFramedBool}, {135, KindFramedList},
               {192, KindFramedList}};
    c.missing = {137, 210};
    cases.push_back(c);
  }
  {
    LayoutCase c{"model-8 line, gain read from an AD channel, Vrl 18 board", Model8(), 85, 252, {}, {}, {}};
    c.in.gainSource = 3;
    c.in.boardType = 1;
    c.bottoms = {{229, 155}, {228, 151}, {227, 151}, {322, 173}};
    c.kinds = {{138, KindFramedNumber}, {228, KindList}};
    cases.push_back(c);
  }
  {
    LayoutCase c{"model 800 under remote control", Model8(), 85, 381, {}, {}, {}};
    c.in.amplifierKind = 2;
    c.bottoms = {{13, 30},  {164, 208}, {165, 230}, {171, 251}, {187, 335}, {169, 261}, {189, 354},
                 {193, 381}, {195, 400}, {210, 400}, {200, 435}, {203, 49},  {201, 35},  {205, 68},
                 {206, 88},  {214, 106}, {220, 186}, {322, 202}};
    c.kinds = {{13, KindFramedBool}, {171, KindDrag}, {177, KindList}, {165, KindSwitch}, {203, KindDrag}};
    c.missing = {137, 227};
    cases.push_back(c);
  }
  {
    // Without the compensation frames the filter row moves up by 127 and
    // the zap frame sits at base 275 instead of 401.
    LayoutCase c{"model 800 in local mode without compensation frames", Model8(), 85, 254, {}, {}, {}};
    c.in.amplifierKind = 2;
    c.in.activeAmpl = 6;
    c.in.hideCompItems = true;
    c.bottoms = {{165, 230}, {193, 254}, {200, 309}, {203, 49}, {206, 88}};
    c.kinds = {{203, KindFramedNumber}, {205, KindFramedList}, {144, KindFramedList}};
    c.missing = {124, 169, 170, 171, 175, 177, 179, 181, 187, 189, 190, 201, 202, 210};
    cases.push_back(c);
  }
  {
    // No sound device: the ADC range group takes the sound group's place.
    LayoutCase c{"no controllable amplifier, no sound, Vrl 18 board", Model8(), 85, 254, {}, {}, {}};
    c.in.amplifierKind = 4;
    c.in.sound = false;
    c.in.boardType = 1;
    c.in.gainSource = 16;
    c.bottoms = {{165, 230}, {193, 254}, {135, 250}, {195, 272}, {200, 306}, {229, 113}, {322, 131}};
    c.kinds = {{138, KindDrag}, {135, KindList}, {165, KindSwitch}};
    c.missing = {13, 137, 192, 194, 210, 215, 216, 217, 218, 219, 220, 171};
    cases.push_back(c);
  }
  {
    LayoutCase c{"model 800 soft panel", Model8(), 312, 312, {}, {}, {}};
    c.in.amplifierKind = 2;
    c.in.noAdBoard = true;
    c.bottoms = {{55, 12},  {37, 31},  {53, 31},  {143, 68},  {138, 102}, {13, 83},  {144, 135}, {210, 130},
                 {167, 161}, {166, 157}, {164, 158}, {173, 203}, {171, 180}, {189, 283}, {193, 310}, {192, 306}};
    c.kinds = {{142, KindDrag}, {138, KindList}, {53, KindFramedNumber}};
    c.missing = {1, 2, 45, 56, 146, 149, 153, 165, 195, 200, 206, 214, 322};
    cases.push_back(c);
  }
  {
    LayoutCase c{"model 800 soft panel in local mode", Model8(), 312, 312, {}, {}, {}};
    c.in.amplifierKind = 2;
    c.in.noAdBoard = true;
    c.in.activeAmpl = 6;
    c.bottoms = {{193, 310}};
    c.kinds = {{142, KindFramedNumber}, {140, KindFramedNumber}, {138, KindFramedList}, {177, KindFramedList}};
    c.missing = {164, 169, 175, 210};
    cases.push_back(c);
  }
  {
    // The debug pane from x 395, its rows from y 36; the drag frame below it.
    LayoutCase c{"model 800, debug pane", Model8(), 85, 381, {}, {}, {}};
    c.in.amplifierKind = 2;
    c.debugPane = true;
    c.bottoms = {{273, 36}, {272, 36}, {274, 57}, {275, 78}, {278, 102}, {277, 99},
                 {280, 123}, {279, 120}, {276, 141}, {1, 189}};
    c.kinds = {{272, KindEditText}, {274, KindList}, {275, KindCheckBox}, {277, KindDrag}, {279, KindFramedText},
               {276, KindSwitch}, {1, KindUser}};
    c.lefts = {{273, 395}, {272, 485}, {277, 475}, {279, 475}, {276, 395}, {1, 440}};
    cases.push_back(c);
  }
  {
    LayoutCase c{"soft panel, debug pane", Model8(), 312, 312, {}, {}, {}};
    c.in.amplifierKind = 2;
    c.in.noAdBoard = true;
    c.debugPane = true;
    c.bottoms = {{273, 36}, {276, 141}, {193, 310}};
    c.lefts = {{273, 250}, {272, 340}, {277, 330}};
    c.missing = {1};
    cases.push_back(c);
  }
  return cases;
}

class Q7LayoutTest : public frametest::FrameworkFixture {};

TEST_F(Q7LayoutTest, ItemPositionsAndKindsFollowAmplifierAndOptions) {
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    TestDialog<BravikQ9Base::kLastItem> d;
    ASSERT_TRUE(d.Prepare(std::string("Amplifier ") + c.what));
    BravikQ9Base::YposMonitor = BravikQ9Base::YposTuning = BravikQ9Base::WidthTuning = -1;
    Qor800Debug::DebugOn = c.debugPane;
    BravikFillQ7::FillQ7Dialog(d.record, c.in);
    Qor800Debug::DebugOn = false;
    if (!c.debugPane) {
      for (int item = 272; item <= 280; ++item) EXPECT_EQ(d[item].kind, KindNotKnown) << "item " << item;
    }
    EXPECT_EQ(BravikQ9Base::YposMonitor, c.yposMonitor);
    EXPECT_EQ(BravikQ9Base::YposTuning, c.yposTuning);
    EXPECT_EQ(BravikQ9Base::WidthTuning, 212);
    for (auto [item, bottom] : c.bottoms) EXPECT_EQ(d[item].rect.bottom, bottom) << "item " << item;
    for (auto [item, kind] : c.kinds) EXPECT_EQ(d[item].kind, kind) << "item " << item;
    for (auto [item, left] : c.lefts) EXPECT_EQ(d[item].rect.left, left) << "item " << item;
    for (int item : c.missing) EXPECT_EQ(d[item].kind, KindNotKnown) << "item " << item;
    EXPECT_EQ(BravikFillQ7::ItemYOffset, 0);
  }
}

TEST_F(Q7LayoutTest, RowsCarryNameTitleRectangleTextAndMacroFlag) {
  Q7Inputs in = Model8();
  in.activeAmpl = 6;
  in.modeTitles[2] = "CELL";
  TestDialog<BravikQ9Base::kLastItem> d;
  ASSERT_TRUE(d.Prepare("Amplifier rows"));
  BravikFillQ7::FillQ7Dialog(d.record, in);
  // A local-mode indicator that still records into macros.
  const DialogItem& search = d[165];
  EXPECT_STREQ(search.name, "SearchMode");
  EXPECT_STREQ(search.text, "Search Mode");
  EXPECT_TRUE(search.macro);
  EXPECT_EQ(search.rect.left, 108);
  EXPECT_EQ(search.rect.right, 207);
  EXPECT_EQ(search.rect.top, 229 - 16);
  EXPECT_EQ(search.textLeft, 4);
  EXPECT_EQ(search.size, 10);
  EXPECT_EQ(search.style, 1);
  EXPECT_EQ(search.alignment, 1);
  EXPECT_TRUE(d[144].macro);    // a framed list shown in local mode
  EXPECT_FALSE(d[29].macro);    // a readout
  EXPECT_FALSE(d[1].macro);
  EXPECT_STREQ(d[148].text, "CELL");
  EXPECT_STREQ(d[146].text, "SETUP");
  EXPECT_STREQ(d[218].text, "Hz/M\xBD");
  EXPECT_STREQ(d[245].text, "Test Dovur");
  EXPECT_EQ(d[245].textLeft, 73);
  // "IHold" shares "VHold"'s rectangle and starts invisible.
  EXPECT_FALSE(d[140].visible);
  EXPECT_TRUE(d[142].visible);
  EXPECT_EQ(d[140].rect.top, d[142].rect.top);
  EXPECT_EQ(d[322].rect.left, -368);
}

TEST_F(Q7LayoutTest, SoftPanelFramesHaveTheirOwnInset) {
  Q7Inputs in = Model8();
  in.amplifierKind = 2;
  TestDialog<BravikQ9Base::kLastItem> full, panel;
  ASSERT_TRUE(full.Prepare("Amplifier full"));
  ASSERT_TRUE(panel.Prepare("Amplifier panel"));
  BravikFillQ7::FillQ7Dialog(full.record, in);
  in.noAdBoard = true;
  BravikFillQ7::FillQ7Dialog(panel.record, in);
  for (int item : {173, 187}) {
    EXPECT_EQ(full[item].textLeft, 3) << item;
    EXPECT_EQ(panel[item].textLeft, 1) << item;
  }
  EXPECT_EQ(panel[135].style, 0);
  EXPECT_EQ(full[135].style, 1);
}

TEST_F(Q7LayoutTest, ProtocolGroupFollowsTheWindowSwitch) {
  const Setup::SettingsRecord saved = Setup::Settings;
  Setup::Settings.AmplProtocols = 8;
  for (int i = 0; i < 8; ++i) std::snprintf(Setup::Settings.AmplProtName[i], 128, "P%d", i);
  TestDialog<BravikQ9Base::kLastItem> d;
  ASSERT_TRUE(d.Prepare("Amplifier protocols"));
  BravikFillQ7::FillQ7Dialog(d.record, Model8());
  Setup::Settings = saved;
  // The group starts at the offset in force after the window switch, plus 111.
  const int y = 41 + 111;
  EXPECT_EQ(d[271].rect.bottom, y + 92);
  EXPECT_EQ(d[246].rect.bottom, y + 18);
  EXPECT_EQ(d[254].rect.bottom, y + 90);
  EXPECT_EQ(d[254].rect.left, 291);
  EXPECT_STREQ(d[254].text, "P7");
}

// The window itself on the headless toolkit, for each simpler amplifier.
class Q7WindowTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    Amplifier::ModuleInit();
    AmplSettings::SetDefaults();
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    Setup::Settings.AmplShow = true;
    Setup::Settings.AmplTop = 60;
    Setup::Settings.AmplLeft = 20;
    Setup::Settings.HideCompItems = false;
    StimBase::State.MultiBoard = false;
  }
  void TearDown() override {
    if (Qor9Base::Dialog.open) ModDialog::Shutdown(Qor9Base::Dialog);
    BravikQor9::WindowExists = false;
    BravikQor9::WindowInFront = false;
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    FrameworkFixture::TearDown();
  }
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
};

TEST_F(Q7WindowTest, OpensForEachSimplerAmplifier) {
  struct Case {
    const char* what;
    uint8_t kind, activeAmpl;
    bool noBoard;
    int zoomHeight, gainH, filter2Entries;
  } cases[] = {
      {"model-8 line", Amplifier::kQor8, 5, false, 308, 49, 12},
      {"model 800", Amplifier::kQor800, 5, false, 438, 49, 11},
      {"model 800 soft panel", Amplifier::kQor800, 5, true, 438, 102, 11},
      {"no amplifier", Amplifier::kNone, 10, false, 308, 49, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimBase::State.AmplifierKind = c.kind;
    StimBase::State.NoBoard = c.noBoard;
    Setup::Settings.ActiveAmpl = c.activeAmpl;
    ASSERT_TRUE(BravikQ9Init::Initialize());
    DialogRecord& w = Qor9Base::Dialog;
    EXPECT_TRUE(BravikQor9::WindowExists);
    EXPECT_TRUE(w.open);
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(BravikQ9Base::ZoomWidth, 374);
    EXPECT_EQ(BravikQ9Base::ZoomHeight, c.zoomHeight);
    EXPECT_EQ(ItemOf(w, 139)->rect.bottom, c.gainH);
    EXPECT_EQ(ItemOf(w, 192)->part.list.entryCount, c.filter2Entries);
    // The command-key arrows sit by the gain label wherever the layout put it.
    const DialogItem& gainDec = *ItemOf(w, 239);
    EXPECT_EQ(gainDec.kind, KindUser);
    EXPECT_EQ(gainDec.rect.left, ItemOf(w, 139)->rect.left);
    EXPECT_EQ(gainDec.rect.bottom, ItemOf(w, 139)->rect.top + 14);
    EXPECT_EQ(ItemOf(w, 240)->rect.left, ItemOf(w, 143)->rect.left + 27);
  }
}

// The model 800 under remote control: without a board the mode list holds
// the amplifier's own modes and its sources take the holding; with a board
// the program keeps its recording modes and produces the holding itself.
TEST_F(Q7WindowTest, Model800ModeListAndHoldingFollowTheBoard) {
  Qor8::ModuleInit();
  StimBase::State.AmplifierKind = Amplifier::kQor800;
  const uint8_t kindBefore = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = Amplifier::kQor800;
  AmplSettings::ActiveAmpl = 5;
  const Qor800Ampl::Qor800StateRecord saved = Qor800Ampl::ActiveState;
  const bool wasActive = Qor800Ampl::Active;
  Qor800Ampl::Active = false;  // the amplifier away: the list choice is kept, nothing is sent
  for (bool noBoard : {true, false}) {
    SCOPED_TRACE(noBoard);
    StimBase::State.NoBoard = noBoard;
    StimBase::State.RecordingMode = 3;
    Qor800Ampl::ActiveState.Mode = Qor800Ampl::ModeVC;
    ASSERT_TRUE(BravikQ9Init::Initialize());
    AmplProcs::FillCommonProcs();  // as the amplifier's start-up binds the window
    AmplProcs::FillSetupProcs();
    amplwin::PlayEntry(144, 4);  // "LFVC 10" without a board, "C-Clamp" with one
    if (noBoard) {
      EXPECT_EQ(Qor800Ampl::ActiveState.Mode, 4);
      EXPECT_EQ(StimBase::State.RecordingMode, 3);
    } else {
      EXPECT_EQ(Qor800Ampl::ActiveState.Mode, Qor800Ampl::ModeVC);
      EXPECT_EQ(StimBase::State.RecordingMode, 4);
    }
    // the holding item's procedure: the amplifier's source, or the program's
    EXPECT_EQ(amplwin::Item(142).executeProc == &Qor8Calls::SetVHold, noBoard);
    if (Qor9Base::Dialog.open) ModDialog::Shutdown(Qor9Base::Dialog);
    BravikQor9::WindowExists = false;
  }
  Qor800Ampl::Active = wasActive;
  Qor800Ampl::ActiveState = saved;
  Amplifier::AmplifierKind = kindBefore;
}

// The model 800 under remote control offers its low-frequency clamp holding
// and the two buttons that copy a potential into it, whatever a model-9/10
// board (absent here) would offer.
TEST_F(Q7WindowTest, Model800LowFrequencyClampItemsAreEnabled) {
  Qor8::ModuleInit();
  StimBase::State.AmplifierKind = Amplifier::kQor800;
  StimBase::State.NoBoard = false;
  StimBase::State.RecordingMode = 3;
  Setup::Settings.ActiveAmpl = 5;
  const uint8_t kindBefore = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = Amplifier::kQor800;
  AmplSettings::ActiveAmpl = 5;
  ASSERT_TRUE(BravikQ9Init::Initialize());
  AmplProcs::FillCommonProcs();
  AmplProcs::FillSetupProcs();
  BravikQ9Init::EnableItems();
  DialogRecord& w = Qor9Base::Dialog;
  for (int item : {203, 201, 202}) {
    SCOPED_TRACE(item);
    ASSERT_NE(ItemOf(w, item), nullptr);
    ASSERT_NE(ItemOf(w, item)->kind, KindNotKnown);
    EXPECT_TRUE(ItemOf(w, item)->enabled);
  }
  Amplifier::AmplifierKind = kindBefore;
}

// The model 800 reports clipping in its state; the window's indicator shows
// it whenever the monitor asks for the clipping flag.
TEST_F(Q7WindowTest, Model800ClippingReachesTheIndicator) {
  Qor8::ModuleInit();
  StimBase::State.AmplifierKind = Amplifier::kQor800;
  StimBase::State.NoBoard = false;
  Setup::Settings.ActiveAmpl = 5;
  ASSERT_TRUE(BravikQ9Init::Initialize());
  DialogRecord& w = Qor9Base::Dialog;
  ASSERT_TRUE(ItemOf(w, 13)->enabled);
  const Qor800Ampl::Qor800StateRecord saved = Qor800Ampl::ActiveState;
  for (const bool clipping : {true, false}) {
    SCOPED_TRACE(clipping);
    Qor800Ampl::ActiveState.Clipping = clipping;
    BravikQor9::SetClippingFlag();
    EXPECT_EQ(DialogTypes::ValueAsReal(*ItemOf(w, 13)) != 0, clipping);
    EXPECT_EQ(StimBase::State.ClippingFlags, clipping ? 1 : 0);
  }
  Qor800Ampl::ActiveState = saved;
}

}  // namespace

namespace {

// ---- the model 800's debug pane ----

TEST_F(Q7LayoutTest, Model800DebugPaneExistsOnlyForTheModel800AndStaysAsItWasInGlpMode) {
  const StimBase::StateRecord saved = StimBase::State;
  const std::string folder = frametest::TempFolder() + "q800debug/";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(folder)), 0);
  struct Case {
    const char* what;
    uint8_t kind;
    bool marker, writeAll, glp, before, on;
  } cases[] = {
      {"model 800 with the marker file", Amplifier::kQor800, true, false, false, false, true},
      {"model 800 while every dialog is written", Amplifier::kQor800, false, true, false, false, true},
      {"model 800 without either", Amplifier::kQor800, false, false, false, true, false},
      {"model 10 with the marker file", Amplifier::kQor9, true, false, false, true, false},
      {"model 800 with the marker file in GLP mode", Amplifier::kQor800, true, false, true, false, false},
      {"GLP mode keeps a pane that is on", Amplifier::kQor9, false, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.marker) {
      std::ofstream(folder + "Q800Debug.On").put('\n');
    } else {
      std::filesystem::remove(folder + "Q800Debug.On");
    }
    StimBase::State.AmplifierKind = c.kind;
    StimBase::State.GlpMode = c.glp;
    ModDialog::WriteAllDialogs = c.writeAll;
    Qor800Debug::DebugOn = c.before;
    Qor800Debug::Initialize();
    ModDialog::WriteAllDialogs = false;
    EXPECT_EQ(Qor800Debug::DebugOn, c.on);
  }
  Qor800Debug::InitModule();
  EXPECT_FALSE(Qor800Debug::DebugOn);
  IOBase::SetDirectory("");
  StimBase::State = saved;
}

// The pane in the model 800's window, driven by played-back values, typed
// keys and clicks; the driver's stand-in records what reaches it.
class Q800DebugPaneTest : public Q7WindowTest {
 protected:
  void SetUp() override {
    Q7WindowTest::SetUp();
    Qor800Ampl::InitModule();
    Qor800_USB::Flush();
    Qor800_USB::DebugEcho = false;
    SimHid::Reset();
    SimHid::Install();
    StimBase::State.AmplifierKind = Amplifier::kQor800;
    StimBase::State.NoBoard = false;
    StimBase::State.GlpMode = false;
    Setup::Settings.ActiveAmpl = 5;
    ModDialog::WriteAllDialogs = true;
    ASSERT_TRUE(BravikQ9Init::Initialize());
    ModDialog::WriteAllDialogs = false;
    ASSERT_TRUE(Qor800Debug::DebugOn);
    // The window's setup items, the debug pane's among them, are bound after
    // the window is made, as the amplifier's start-up does.
    AmplProcs::FillCommonProcs();
    AmplProcs::FillSetupProcs();
    ModDialogLoop::ActiveDialogPtr = &amplwin::Window();
    ModDialogLoop::ActiveTerminal = amplwin::Window().terminal;
  }
  void TearDown() override {
    Qor800Debug::InitModule();
    Qor800Ampl::InitModule();
    Qor800Ampl::InitModule();
    Qor800_USB::Flush();
    SimHid::Remove();
    Q7WindowTest::TearDown();
  }
  static void Key(uint8_t character, uint8_t virtualKey) { ToolkitEvents::PostKeyDown(character, virtualKey); }
};

TEST_F(Q800DebugPaneTest, ListEchoSendDelayCommandsAndReconnection) {
  using amplwin::Item;
  // The full view reaches past the pane.
  EXPECT_EQ(BravikQ9Base::ZoomWidth, 609);
  EXPECT_EQ(Item(274).part.list.entryCount, 3);
  char text[80] = {};
  ModDialogUt::GetListText(amplwin::Window(), 274, 3, text);
  EXPECT_STREQ(text, "Debug Write: All");
  EXPECT_STREQ(Item(277).unit, " ms");

  // Only "Debug Write: All" echoes the link's traffic.
  amplwin::PlayEntry(274, 1);
  EXPECT_EQ(Qor800Ampl::WriteDebug, 1);
  EXPECT_FALSE(Qor800_USB::DebugEcho);
  amplwin::PlayEntry(274, 2);
  EXPECT_TRUE(Qor800_USB::DebugEcho);
  amplwin::PlayEntry(274, 0);
  EXPECT_FALSE(Qor800_USB::DebugEcho);
  amplwin::PlayBool(275, false);
  EXPECT_FALSE(Qor800Ampl::ShowAlerts);

  // 5 typed into the send-delay field reaches the driver as 5 ms.
  amplwin::Window().editItem = 277;
  Key(3, 0x4C);
  ToolkitEvents::PostText("5");
  Key(13, 0x24);
  amplwin::Screen::Drain();
  EXPECT_DOUBLE_EQ(Qor800Ampl::GetSendDelay(), 0.005);

  // A command typed into the field and Return, in the view that shows the
  // pane: queued as typed.
  BravikQ9Init::SetShowAllView();
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(amplwin::Screen::Middle(amplwin::Window(), Item(272)), 0);
  ToolkitEvents::PostText("get_revision");
  Key(13, 0x24);
  amplwin::Screen::Drain();
  ASSERT_GT(Qor800_USB::OutputCount, 0);
  EXPECT_STREQ(Qor800_USB::OutputFifo[Qor800_USB::OutputCount - 1], "get_revision");

  // Connect without an amplifier on the bus: the driver's alert offers only
  // "Cancel" besides "Retry"; the switch shows the result (a scripted second
  // answer goes on without the amplifier).
  for (int32_t answer : {1, 2}) {
    Alert::ClearQuestions();
    Alert::QueueAnswers({answer});
    amplwin::Click(276);
    ASSERT_EQ(Alert::Questions().size(), 1u);
    EXPECT_EQ(Alert::Questions()[0].buttons[0], "Cancel");
    EXPECT_EQ(Alert::Questions()[0].buttons[1], "");
    EXPECT_EQ(Alert::Questions()[0].buttons[2], "Retry");
    EXPECT_EQ(amplwin::Shown(276) != 0, answer == 2);
  }
  Alert::ClearQuestions();

  // The firmware revision the driver reads, cut to 79 characters.
  Qor800Debug::UpdateFirmwareVersion(std::string(100, 'r').c_str());
  EXPECT_EQ(std::strlen(Qor800Debug::FirmwareVersion), 79u);
  Qor800Debug::UpdateFirmwareVersion("2.11");
  EXPECT_STREQ(static_cast<const char*>(Item(279).value), "2.11");
}

}  // namespace


namespace {

// The steps a macro recording takes down, as text.
std::vector<std::string> gRecorded;
bool NoteStep(DialogTypes::MacroItem& step) {
  char text[256] = {};
  if (MacrosTools::MacroItemToText(step, text) && text[0] != 0) gRecorded.emplace_back(text);
  return false;
}

// A macro recorded in the simpler amplifiers' window: the three mode buttons
// (they run the amplifier's mode sequences) stay out of it, a button such as
// "R-memb -> R-pip" is taken down.
TEST_F(Q7WindowTest, AMacroLeavesTheModeButtonsOut) {
  StimBase::State.AmplifierKind = Amplifier::kQor8;
  StimBase::State.NoBoard = false;
  Setup::Settings.ActiveAmpl = 5;
  ASSERT_TRUE(BravikQ9Init::Initialize());
  BravikQ9Init::SetShowAllView();  // "R-memb -> R-pip" is in the right-hand column
  gRecorded.clear();
  MacrosTools::SetRecordMode(true, &NoteStep, nullptr, nullptr, Strings::CStr::Z(""), 0);
  for (int item : {146, 147, 148, 206}) {
    ToolkitEvents::AdvanceTicks(60);
    amplwin::Click(item);
  }
  MacrosTools::SetRecordMode(false, nullptr, nullptr, nullptr, Strings::CStr::Z(""), 0);
  bool saveRpip = false;
  for (const std::string& line : gRecorded) {
    saveRpip = saveRpip || line.find("SaveRpip") != std::string::npos;
    for (const char* name : {"Setup", "Oncell", "WholeCell"})
      EXPECT_EQ(line.find(name), std::string::npos) << line;
  }
  EXPECT_TRUE(saveRpip) << gRecorded.size() << " steps recorded";
}

}  // namespace
