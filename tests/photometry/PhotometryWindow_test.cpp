// The Photometry/Imaging window on the headless screen: its items and size
// by mode and device kind, rebuilding for a new kind, Set Defaults and Undo
// pressed with real clicks, the camera trigger's conflicts, the calibration
// pane and the window-switch entry.
#include <algorithm>
#include <string>
#include <vector>

#include "config/Setup.h"
#include "hooks/TraceListCalls.h"
#include "records/StimBase.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "protocols/ProtBase.h"
#include "records/Digitizer.h"
#include "shell/WindowSwitch.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"

namespace {

using Photometry::Params;

// An interface of `ad` AD and `da` DA channels behind the window's channel
// lists, for the life of the object.
struct InterfaceChannels {
  static inline int32_t ad = 0, da = 0;
  InterfaceChannels(int32_t adChannels, int32_t daChannels) {
    ad = adChannels;
    da = daChannels;
    TraceListCalls::Procs interface{};
    interface.NumberAdcChannels = [] { return ad; };
    interface.NumberDacChannels = [] { return da; };
    TraceListCalls::SetProcs(interface);
  }
  ~InterfaceChannels() { TraceListCalls::SetProcs(TraceListCalls::Procs{}); }
};

class PhotometryWindowTest : public frametest::FrameworkFixture {
 protected:
  Setup::SettingsRecord saved = Setup::Settings;
  void SetUp() override {
    FrameworkFixture::SetUp();
    Photometry::ModuleInit();
    Photometry::InitModule();
    PhotometryPgf::InitImaging();
    auto& s = Setup::Settings;
    s.PhotoKind = s.ImagingKind = 0;
    s.Pallix = false;
    s.PhotoLeft = s.PhotoTop = s.PhotoWidth = s.PhotoHeight = 0;
    s.PhotoShow = true;
    Alert::ClearMessages();
  }
  void TearDown() override {
    Photometry::Shutdown();
    PhotometryPgf::Shutdown();
    Photometry::InitModule();
    Setup::Settings = saved;
    FrameworkFixture::TearDown();
  }
  static DialogTypes::DialogItem* Item(int32_t n) { return DialogTypes::ItemOf(Photometry::Dialog, n); }
  static bool Has(int32_t n) { return Item(n) != nullptr && Item(n)->kind != DialogTypes::KindNotKnown; }
  static bool Shown(int32_t n) { return Has(n) && Item(n)->visible; }
  // The text of a list item's entry `entry` (from 1), and of all its entries.
  static std::string ListText(int32_t item, int16_t entry) {
    char text[80] = {};
    ModDialogUt::GetListText(Photometry::Dialog, item, entry, text);
    return text;
  }
  static std::vector<std::string> ListTexts(int32_t item) {
    std::vector<std::string> out;
    for (int16_t e = 1; e <= Item(item)->part.list.entryCount; ++e) out.push_back(ListText(item, e));
    return out;
  }
  // The text of the entry a list item shows ("" for none), and the
  // position (from 0) of the entry named `name` (-1 for none).
  static std::string ShownEntry(int32_t item) {
    return ListText(item, static_cast<int16_t>(DialogTypes::ValueAsByte(*Item(item)) + 1));
  }
  static int32_t EntryOf(int32_t item, const std::string& name) {
    const std::vector<std::string> texts = ListTexts(item);
    const auto at = std::find(texts.begin(), texts.end(), name);
    return at == texts.end() ? -1 : static_cast<int32_t>(at - texts.begin());
  }
  // The pixels of an item as the window shows it.
  static std::vector<uint32_t> Pixels(int32_t item) {
    const auto& r = Item(item)->rect;
    std::vector<uint32_t> out;
    for (int v = r.top; v < r.bottom; ++v)
      for (int h = r.left; h < r.right; ++h) out.push_back(Pixel(Photometry::Dialog, h, v));
    return out;
  }
  // A click in the middle of an item of the front window, through the
  // main loop.
  static void Click(int32_t item) {
    DialogTypes::DialogRecord& d = Photometry::Dialog;
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(Photometry::Dialog, *Item(item)));
    Drain();
  }
  // A list entry (from 0) chosen as the popup leaves it: the old value kept
  // for a restore, the value, the item's procedure.
  static void Choose(int32_t item, int32_t entry) {
    DialogTypes::DialogRecord& d = Photometry::Dialog;
    ModDialog::StoreItemValue(d, item, d.lastValue, false);
    ASSERT_TRUE(DialogTypes::StoreReal(*Item(item), entry));
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(d, item);
  }
  static int32_t Height() {
    int32_t left = 0, top = 0, width = 0, height = 0;
    ModDialogUt::GetDialogPosition(Photometry::Dialog, left, top, width, height);
    return height;
  }
};

TEST_F(PhotometryWindowTest, ItemsAndSizeFollowModeAndDeviceKind) {
  struct Case {
    bool imaging;
    int8_t kind;
    int32_t height;
    const char* title;
    bool deadTime, imagingItems, emission, excitation, filter, speed, calibration;
  } cases[] = {
      {false, 4, 230, "Photometry:  pti DeltaRAM", true, false, true, true, false, false, false},
      {false, 2, 170, "Photometry:  DG-4 / DG-5", true, false, true, false, true, false, false},
      {false, 3, 170, "Photometry:  Lambda-10", true, false, true, false, true, true, false},
      {true, 1, 195, "Imaging:  TILL Photonics / Cairn OptoScan", true, true, false, true, false, false,
       true},
      {true, 5, 115, "Imaging", false, true, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Photometry::Deactivate();
    auto& s = Setup::Settings;
    s.ImagingKind = c.imaging ? c.kind : 0;
    s.PhotoKind = c.imaging ? 0 : c.kind;
    Photometry::Configure();
    ASSERT_TRUE(Photometry::Dialog.open);
    EXPECT_EQ(Params.Device, c.kind);
    EXPECT_EQ(Photometry::DialogHeight, c.height);
    EXPECT_EQ(Photometry::DialogWidth, 518);
    char title[256] = {};
    ToolkitWindows::GetWTitle(Photometry::Dialog.macWindow, title, sizeof title);
    EXPECT_STREQ(title, c.title);
    EXPECT_EQ(Has(42), c.deadTime);
    for (int32_t item : {56, 57, 50, 51, 29}) EXPECT_EQ(Has(item), c.imagingItems) << item;
    EXPECT_EQ(Has(32), c.emission);
    for (int32_t item : {37, 39, 40, 3, 4}) EXPECT_EQ(Has(item), c.excitation) << item;
    EXPECT_EQ(Has(54), c.filter);
    EXPECT_EQ(Has(55), c.speed);
    for (int32_t item : {1, 5, 6, 11, 21, 24, 25}) EXPECT_EQ(Has(item), c.calibration) << item;
    for (int32_t item : {43, 48, 26, 27, 28, 49, 52, 70}) EXPECT_TRUE(Has(item)) << item;
    EXPECT_STREQ(Item(49)->text, c.imaging ? "Ratio + Ca" : "Compute Traces of Marked Targets");
  }
  // Kind 5 configured again: no excitation, no emission input.
  Params.Adc1Signal = 3;
  Params.DacFilter = 2;
  Photometry::Configure();
  EXPECT_EQ(Params.Adc1Signal, Photometry::AdcOff);
  EXPECT_EQ(Params.DacFilter, Photometry::DacOff);
}

TEST_F(PhotometryWindowTest, ANewKindRebuildsWithItsDefaultsTheSameKindKeepsTheParameters) {
  Setup::Settings.PhotoKind = 4;
  Photometry::Configure();
  ASSERT_EQ(Params.Device, 4);
  Params.Background1 = 0.5;
  Photometry::Configure();
  EXPECT_DOUBLE_EQ(Params.Background1, 0.5) << "same kind: kept";
  EXPECT_DOUBLE_EQ(Photometry::OldParams.Background1, 0.5) << "and the undo copy refreshed";
  // Imaging with the grating monochromator after photometry with kind 4.
  Setup::Settings.PhotoKind = 0;
  Setup::Settings.ImagingKind = 1;
  Photometry::Configure();
  EXPECT_EQ(Params.Device, 1);
  EXPECT_DOUBLE_EQ(Params.Background1, 0.0);
  EXPECT_TRUE(Has(56) && Has(21));
  EXPECT_EQ(Setup::Settings.PhotoLeft, 60);
  EXPECT_EQ(Setup::Settings.PhotoTop, 98);
  // Without an option switched on: the message.
  Setup::Settings.ImagingKind = 0;
  Photometry::Configure();
  EXPECT_EQ(Alert::Messages().back(),
            "The Photometry Option in the Configuration Window has not been activated yet!");
}

TEST_F(PhotometryWindowTest, SetDefaultsThenUndoByClicksRestoresTheParameters) {
  Setup::Settings.PhotoKind = 4;
  Photometry::Configure();
  Params.Kd = 2.5e-7;
  Params.Background2 = 3.0;
  Photometry::HandleDone();  // closing commits them as the undo copy
  Click(27);  // "Set Defaults"
  EXPECT_DOUBLE_EQ(Params.Kd, 1.0);
  EXPECT_DOUBLE_EQ(Params.Background2, 0.0);
  Click(26);  // "Undo"
  EXPECT_DOUBLE_EQ(Params.Kd, 2.5e-7);
  EXPECT_DOUBLE_EQ(Params.Background2, 3.0);
}

TEST_F(PhotometryWindowTest, TheCameraTriggerRefusesOutputsInUse) {
  // A filter changer drives the digital port: digital line 3 is refused.
  Setup::Settings.ImagingKind = 2;
  Photometry::Configure();
  Params.CameraTrigger = 5;
  Photometry::UpdateDialog();
  Choose(29, 14);
  EXPECT_EQ(Alert::Messages().back(), " ## Imaging: Digital port used for Filter device ## ");
  EXPECT_EQ(Params.CameraTrigger, 5);
  // With the monochromator the line is accepted; its excitation output and
  // the stimulus output are not.
  Photometry::Deactivate();
  Setup::Settings.ImagingKind = 1;
  Setup::Settings.HoldOut = 0;
  Photometry::Configure();
  Params.DacFilter = 2;
  Photometry::UpdateDialog();
  Choose(29, 14);
  EXPECT_EQ(Params.CameraTrigger, 14);
  Choose(29, 2);
  EXPECT_EQ(Alert::Messages().back(), " ## Camera Trigger conflicts with DAC used for Monochromator ## ");
  EXPECT_EQ(Params.CameraTrigger, 14);
  Choose(29, 0);
  EXPECT_EQ(Alert::Messages().back(), " ## Camera Trigger already used for Stim-DAC ## ");
  // A free DA channel: taken, with a plain scale.
  Digitizer::IO.Dac[3].Factor = 2.0;
  Choose(29, 3);
  EXPECT_EQ(Params.CameraTrigger, 3);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[3].Factor, 1.0);
}

TEST_F(PhotometryWindowTest, TheCalibrationPaneZoomsTheWindow) {
  Setup::Settings.PhotoKind = 1;
  Photometry::Configure();
  ASSERT_TRUE(Has(24));
  EXPECT_EQ(Height(), 195);
  Photometry::ShowCalibration();
  EXPECT_EQ(Height(), 480);
  Photometry::HideCalibration();
  EXPECT_EQ(Height(), 195);
  // The angle only in the arcsine mode.
  Choose(21, 1);
  EXPECT_EQ(Params.CalibrationMode, 1);
  EXPECT_FALSE(Shown(2));
  Choose(21, 0);
  EXPECT_TRUE(Shown(2));
}

// The scan buttons draw the readings into the scan graph: without an
// interface the built-in maximum lies a quarter (Scan) or three quarters
// (the second Scan) into the graph, where the polyline rises to the top.
TEST_F(PhotometryWindowTest, TheScanGraphShowsTheReadingsAndTheirMaximum) {
  Setup::Settings.PhotoKind = 1;
  Photometry::Configure();
  Photometry::ShowCalibration();
  ASSERT_TRUE(Shown(1));
  // The graph lies within the zoomed window, below the calibration rows.
  Graphics::GraphicsWindow* g = Item(1)->part.window.graphics;
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->top, 302);
  EXPECT_LT(g->bottom, Height());
  EXPECT_GT(g->bottom - g->top, 100);
  const auto inked = [&](double x0, double y0, double x1, double y1) {
    // Inside the frame; real y grows upward.
    const int32_t w = g->right - g->left, h = g->bottom - g->top;
    int32_t n = 0;
    for (int32_t v = g->bottom - static_cast<int32_t>(y1 * h); v <= g->bottom - static_cast<int32_t>(y0 * h); ++v)
      for (int32_t c = g->left + static_cast<int32_t>(x0 * w); c <= g->left + static_cast<int32_t>(x1 * w); ++c)
        n += ToolkitDraw::GetPixel32(Graphics::PortOf(g), static_cast<int16_t>(c), static_cast<int16_t>(v)) !=
             0xFFFFFF;
    return n;
  };
  Photometry::UpdateWindow();
  EXPECT_EQ(inked(0.01, 0.02, 0.99, 0.98), 0) << "no scan yet: only the frame";
  struct Case {
    int32_t button;
    double peakAt, elsewhere;
  } cases[] = {{5, 100.0 / 399, 300.0 / 399}, {6, 300.0 / 399, 100.0 / 399}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Click(c.button);
    EXPECT_GT(inked(c.peakAt - 0.01, 0.5, c.peakAt + 0.01, 0.7), 0) << "the rise to the maximum";
    EXPECT_EQ(inked(c.elsewhere - 0.01, 0.3, c.elsewhere + 0.01, 0.7), 0);
    EXPECT_GT(inked(0.4, 0.0, 0.6, 0.03), 0) << "the other readings along the bottom";
    EXPECT_GT(inked(0.02, 0.88, 0.2, 0.99), 0) << "the result text";
    // The window's redraw draws the same graph again.
    Photometry::UpdateWindow();
    EXPECT_GT(inked(c.peakAt - 0.01, 0.5, c.peakAt + 0.01, 0.7), 0);
  }
  EXPECT_STREQ(Photometry::ScanText, "max at:   5.075 V");
}

// The lower Scan sets the first voltage; in imaging mode with the
// monochromator it also brings back the emission-1 items hidden there.
TEST_F(PhotometryWindowTest, TheLowerScanSetsItsVoltageAndShowsTheEmissionItems) {
  Setup::Settings.PhotoKind = 1;
  Setup::Settings.ImagingKind = 1;
  Photometry::Configure();
  ASSERT_EQ(Params.Device, 1);
  Photometry::ShowCalibration();
  for (int32_t item : {31, 32, 33}) EXPECT_TRUE(Has(item) && !Shown(item)) << item;
  Params.Volt1 = Params.Volt2 = -1.0;
  Click(6);
  EXPECT_DOUBLE_EQ(Params.Volt1, -1.0);
  EXPECT_NE(Params.Volt2, -1.0);
  for (int32_t item : {31, 32, 33}) EXPECT_FALSE(Shown(item)) << "the upper scan leaves them " << item;
  Click(5);
  const double step = (Params.MaxVolt - Params.MinVolt) / 398.0;
  EXPECT_NEAR(Params.Volt1, Params.MinVolt + 100 * step, 1e-9);
  for (int32_t item : {31, 32, 33}) EXPECT_TRUE(Shown(item)) << item;
}

// Between readings the emission fields show the inputs' latest values the
// program keeps, not the I/O Control window's "nothing shown yet" marker.
TEST_F(PhotometryWindowTest, EmissionFieldsShowTheLatestInputReadings) {
  Setup::Settings.PhotoKind = 1;
  Photometry::Configure();
  StimBase::StateRecord& st = StimBase::State;
  const bool access = st.HardwareAccess, blocked = st.HardwareBlocked;
  st.HardwareAccess = true;
  st.HardwareBlocked = false;
  const int32_t adc = Params.Adc1Signal;
  ASSERT_GE(adc, 0);
  ASSERT_LE(adc, 15);
  const double before = st.AdcValues[adc];
  st.AdcValues[adc] = 0.25;
  Photometry::ReadAndDisplayAD(false);
  EXPECT_DOUBLE_EQ(Photometry::Adc1Value, 0.25);
  st.AdcValues[adc] = before;
  st.HardwareAccess = access;
  st.HardwareBlocked = blocked;
}

// Pallix alone: the title "Photometry/Imaging", and a layout name that
// names no folder.
TEST_F(PhotometryWindowTest, PallixAloneGivesALayoutNameWithoutAFolder) {
  Setup::Settings.Pallix = true;
  ASSERT_TRUE(Photometry::Initialize(false));
  ASSERT_TRUE(Photometry::Dialog.open);
  EXPECT_STREQ(Photometry::Title, "Photometry/Imaging");
  EXPECT_STREQ(Photometry::Dialog.name, "Photometry_Imaging");
  // The window-switch procedure leaves the camera's parameters at kind 0.
  Photometry::Configure();
  EXPECT_EQ(Params.Device, 0);
}

TEST_F(PhotometryWindowTest, TheWindowSwitchEntryConfiguresTheWindow) {
  Setup::Settings.PhotoKind = 4;
  int32_t count = 3;
  Photometry::AddWindow(count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(Photometry::WindowMenuIndex, 3);
  WindowSwitch::ListSwitch(3);
  EXPECT_TRUE(Photometry::Dialog.open && Photometry::Dialog.visible);
  // Closing hides the window and commits the parameters.
  Params.Rmax = 4.0;
  EXPECT_TRUE(Photometry::HideDialog());
  EXPECT_FALSE(Photometry::Dialog.visible);
  EXPECT_DOUBLE_EQ(Photometry::OldParams.Rmax, 4.0);
}

// Photometry switched on in the Configuration window after start-up: the
// window list's entry, defined at start-up with nothing configured, first
// says the option is off, then shows the window and brings it back after
// it was closed.
TEST_F(PhotometryWindowTest, TheWindowListBringsBackAWindowSwitchedOnAfterStartUp) {
  // The acquisition program, whatever edition a test before left.
  struct Edition {
    bool amplOnly = StimBase::AmplOnly, analysis = StimBase::State.AnalysisEdition;
    Edition() { StimBase::AmplOnly = StimBase::State.AnalysisEdition = false; }
    ~Edition() {
      StimBase::AmplOnly = amplOnly;
      StimBase::State.AnalysisEdition = analysis;
      WindowSwitch::InitModule();
    }
  } const edition;
  WindowSwitch::InitModule();
  WindowSwitch::DefineTargets();
  int32_t entry = -1;
  for (int32_t n = 0; n < WindowSwitch::kTargets; ++n)
    if (std::string(WindowSwitch::SwitchList[n].name) == "Photometry/Imaging") entry = n;
  ASSERT_GE(entry, 0) << "the window list has an entry for the window";
  WindowSwitch::ListSwitch(entry);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "The Photometry Option in the Configuration Window has not been activated yet!");
  EXPECT_FALSE(Photometry::Dialog.open);
  // The Configuration window switches photometry on and shows the window.
  Setup::Settings.PhotoKind = 4;
  Photometry::Configure();
  ASSERT_TRUE(Photometry::Dialog.open && Photometry::Dialog.visible);
  EXPECT_TRUE(Photometry::HideDialog());
  ASSERT_FALSE(Photometry::Dialog.visible);
  WindowSwitch::ListSwitch(entry);
  EXPECT_TRUE(Photometry::Dialog.visible);
}

// An interface with 8 AD and 4 DA channels: the window's input and output
// lists offer those channels, however often the window is chosen from the
// window list.
TEST_F(PhotometryWindowTest, ChoosingTheWindowAgainKeepsItsChannelLists) {
  const InterfaceChannels interface(8, 4);
  Setup::Settings.PhotoKind = 4;
  int32_t count = 3;
  Photometry::AddWindow(count);
  std::vector<std::vector<std::string>> first;
  for (int32_t pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(pass);
    WindowSwitch::ListSwitch(3);
    ASSERT_TRUE(Photometry::Dialog.open);
    ASSERT_TRUE(Has(32) && Has(37));
    const std::vector<std::string> adc = ListTexts(32), dac = ListTexts(37), adc2 = ListTexts(35);
    // The 8 AD channels (some named for the amplifier's monitors) and the
    // 4 DA channels; the second emission input keeps all 16 and "off".
    EXPECT_EQ(adc.size(), 8u);
    EXPECT_EQ(dac.size(), 4u);
    ASSERT_EQ(adc2.size(), 18u);
    EXPECT_EQ(adc2[17], "off");
    if (pass == 1) {
      first = {adc, dac, adc2};
    } else {
      EXPECT_EQ((std::vector<std::vector<std::string>>{adc, dac, adc2}), first);
    }
  }
}

// The lists offer what their fields can hold: the emission inputs the AD
// channels (the second also "off", 17), the excitation output the DA
// channels, the camera trigger the DA channels and, unless a filter
// changer drives the digital port, "-", "off" (not choosable), "-" and the
// digital lines 0 to 15, whose entries are the trigger's values 11 to 26.
TEST_F(PhotometryWindowTest, TheChannelListsOfferOnlyWhatTheirFieldsHold) {
  const InterfaceChannels interface(16, 8);
  auto& s = Setup::Settings;
  s.HoldOut = 0;
  s.TestTrigMode = 0;
  std::vector<std::string> digital = {"-", "off", "-"};
  for (int32_t d = 0; d < 16; ++d) digital.push_back("Dig-" + std::to_string(d));
  struct Case {
    int8_t imagingKind;
    size_t cameraEntries;
  };
  for (const Case& c : {Case{1, 27}, Case{4, 27}, Case{2, 8}, Case{3, 8}}) {
    SCOPED_TRACE(int(c.imagingKind));
    Photometry::Deactivate();
    s.PhotoKind = 4;
    s.ImagingKind = c.imagingKind;
    Photometry::Configure();
    ASSERT_TRUE(Has(29) && Has(32) && Has(35));
    EXPECT_EQ(ListTexts(32).size(), 16u);
    const std::vector<std::string> adc2 = ListTexts(35);
    ASSERT_EQ(adc2.size(), 18u);
    EXPECT_EQ(std::vector<std::string>(adc2.begin() + 16, adc2.end()), (std::vector<std::string>{"-", "off"}));
    if (Has(37)) {
      EXPECT_EQ(ListTexts(37).size(), 8u);
    }
    const std::vector<std::string> camera = ListTexts(29);
    ASSERT_EQ(camera.size(), c.cameraEntries);
    for (size_t e = 1; e < 8; ++e) EXPECT_EQ(camera[e], "DA-" + std::to_string(e));
    if (c.cameraEntries == 8) continue;
    EXPECT_EQ(std::vector<std::string>(camera.begin() + 8, camera.end()), digital);
    EXPECT_FALSE(ModDialogUt::ItemEnabled(Photometry::Dialog, 29, 10)) << "\"off\" is not choosable";
    // Digital line 5 from the list: the trigger's value 16, shown again.
    Choose(29, EntryOf(29, "Dig-5"));
    EXPECT_EQ(Params.CameraTrigger, 16);
    Photometry::UpdateDialog();
    EXPECT_EQ(ShownEntry(29), "Dig-5");
  }
}

// On an interface with 8 AD and 4 DA channels the emission-1 and
// excitation lists lose the channels it lacks. A list's value still means
// the input or output stored: a stored channel shows that channel, a
// choice stores what its entry names, and a stored "off" (which these two
// lists do not offer) shows no entry and stays "off".
TEST_F(PhotometryWindowTest, OnAnInterfaceWithFewerChannelsTheListsShowWhatIsStored) {
  const InterfaceChannels interface(8, 4);
  Setup::Settings.PhotoKind = 4;
  Setup::Settings.CurrentIn = 0;
  Setup::Settings.VoltageIn = 1;
  Setup::Settings.HoldOut = 0;
  Photometry::Configure();
  ASSERT_TRUE(Has(32) && Has(35) && Has(37));
  struct Case {
    int16_t adc1, adc2, dac;
    const char *adc1Text, *adc2Text, *dacText;
  };
  for (const Case& c : {Case{Photometry::AdcOff, Photometry::AdcOff, Photometry::DacOff, "", "off", ""},
                        Case{5, 6, 3, "AD-5", "AD-6", "DA-3"}, Case{7, 12, 2, "AD-7", "AD-12", "DA-2"}}) {
    SCOPED_TRACE(c.adc1Text);
    Params.Adc1Signal = c.adc1;
    Params.Adc2Signal = c.adc2;
    Params.DacFilter = c.dac;
    Photometry::UpdateDialog();
    EXPECT_EQ(ShownEntry(32), c.adc1Text);
    EXPECT_EQ(ShownEntry(35), c.adc2Text);
    EXPECT_EQ(ShownEntry(37), c.dacText);
    // Chosen again from the lists: the same codes.
    if (c.adc1 != Photometry::AdcOff) Choose(32, EntryOf(32, c.adc1Text));
    Choose(35, EntryOf(35, c.adc2Text));
    EXPECT_EQ(Params.Adc1Signal, c.adc1);
    EXPECT_EQ(Params.Adc2Signal, c.adc2);
    // The window configured again keeps them.
    Photometry::Configure();
    EXPECT_EQ(ShownEntry(32), c.adc1Text);
    EXPECT_EQ(ShownEntry(37), c.dacText);
    EXPECT_EQ(Params.Adc1Signal, c.adc1);
    EXPECT_EQ(Params.DacFilter, c.dac);
  }
  // The excitation output chosen from the list.
  Choose(37, EntryOf(37, "DA-1"));
  EXPECT_EQ(Params.DacFilter, 1);
  EXPECT_EQ(ShownEntry(37), "DA-1");
  EXPECT_EQ(EntryOf(37, "off"), -1);
  EXPECT_EQ(EntryOf(32, "off"), -1);
}

// An excitation output that collides with the stimulus output is refused:
// the parameters and the list go back to the previous channel, and the
// list shows it as a full redraw of the window would.
TEST_F(PhotometryWindowTest, ARefusedExcitationOutputShowsThePreviousChannelAgain) {
  const InterfaceChannels interface(16, 8);
  auto& s = Setup::Settings;
  s.PhotoKind = 4;
  s.HoldOut = 0;
  s.TestTrigMode = 0;
  Photometry::Configure();
  ASSERT_TRUE(Photometry::Dialog.open && Photometry::Dialog.visible && Has(37));
  Choose(37, EntryOf(37, "DA-2"));
  ASSERT_EQ(Params.DacFilter, 2);
  ModDialog::Update(Photometry::Dialog);
  const std::vector<uint32_t> before = Pixels(37);
  NotebookCapture::ClearLines();
  Choose(37, EntryOf(37, "Stim-out"));
  std::vector<std::string> alerts;
  for (const auto& l : NotebookCapture::Lines())
    if (l.alert) alerts.push_back(l.text);
  EXPECT_EQ(alerts, std::vector<std::string>{" ## Photometry-DAC used for Stim-DAC ## "});
  EXPECT_EQ(Params.DacFilter, 2);
  EXPECT_EQ(ShownEntry(37), "DA-2");
  const std::vector<uint32_t> shown = Pixels(37);
  ModDialog::Update(Photometry::Dialog);
  EXPECT_EQ(shown, Pixels(37)) << "as a full redraw shows it";
  EXPECT_EQ(shown, before) << "the list is drawn with the previous channel";
  // A free channel is taken.
  Choose(37, EntryOf(37, "DA-3"));
  EXPECT_EQ(Params.DacFilter, 3);
  EXPECT_EQ(ShownEntry(37), "DA-3");
}

// A protocol's Photometry event changes the device's values: the window
// shows each at once, as a full redraw of the window would show it.
TEST_F(PhotometryWindowTest, APhotometryEventShowsTheValuesItSets) {
  struct Case {
    const char* what;
    int8_t kind;
    uint8_t shutter;     // the shutter type chosen in the window first
    bool setSpeed, setRest, goToRest, open, setWavelength;
    double rest, wavelength;
    double volts;                // the excitation volts afterwards (kind 4: -0.021414 V/nm from 450 nm)
    std::vector<int32_t> items;  // the items whose values the event changes
  } cases[] = {
      {"Lambda-10: speed, resting position, filter position", 3, 0, true, true, false, false, true, 7.0, 3.6, 0.0,
       {55, 28, 54}},
      {"monochromator: resting and excitation wavelength", 4, 0, false, true, false, false, true, 480.0, 420.0,
       0.64242, {28, 40, 39}},
      {"monochromator sent to a new rest", 4, 0, false, true, true, false, false, 480.0, 0.0, -0.64242,
       {28, 40, 39}},
      {"grating monochromator opens its shutter", 1, 2, false, false, false, true, false, 0.0, 0.0, 0.0, {53}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Photometry::Deactivate();
    Setup::Settings.PhotoKind = c.kind;
    Photometry::Configure();
    ASSERT_TRUE(Photometry::Dialog.open && Photometry::Dialog.visible);
    if (c.shutter != 0) Choose(52, c.shutter);
    ModDialog::Update(Photometry::Dialog);
    std::vector<std::vector<uint32_t>> before;
    for (int32_t item : c.items) before.push_back(Pixels(item));

    ProtBase::PhotometryParams event{};
    event.PhotoSpeed = 5;
    event.PhotoSetSpeed = c.setSpeed;
    event.PhotoRest = c.rest;
    event.PhotoSetRest = c.setRest;
    event.PhotoGoToRest = c.goToRest;
    event.PhotoOpenShutter = c.open;
    event.PhotoWavelength = c.wavelength;
    event.PhotoSetWavelength = c.setWavelength;
    Photometry::ExecuteEvent(event);
    if (c.kind == 3) {
      EXPECT_EQ(Params.Speed, 5);
      EXPECT_EQ(Params.FilterPos, 4) << "3.6 selects position 4";
    }
    if (c.kind == 4) {
      EXPECT_NEAR(Photometry::FilterVolts, c.volts, 1e-9);
    }
    if (c.setRest) {
      EXPECT_DOUBLE_EQ(Params.Resting, event.PhotoRest);
    }
    if (c.open) {
      EXPECT_TRUE(Photometry::ShutterOpen);
    }

    std::vector<std::vector<uint32_t>> shown;
    for (int32_t item : c.items) shown.push_back(Pixels(item));
    ModDialog::Update(Photometry::Dialog);
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_NE(before[i], shown[i]) << "item " << c.items[i] << " shows the new value";
      EXPECT_EQ(shown[i], Pixels(c.items[i])) << "item " << c.items[i] << " as a full redraw shows it";
    }
  }
}

}  // namespace
