// The Photometry window used as a user uses it on the simulated rig (the
// model-9/10 board with the model cell, the board looping DA-1 back to
// AD-1): a monochromator on DA-1 (pti DeltaRAM: volts = slope x (nm -
// wavelength at 0 V)) whose wavelength, resting wavelength and shutter are
// typed and clicked in the window; the excitation voltage read off the
// board's DA-1 and the emission field, the shutter line off the main
// digital port; "Set Defaults", "Undo" and closing the window with what each
// leaves in the parameters and on the outputs. A filter wheel's position and
// speed typed into the window reach the port the same way.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/Monitor.h"
#include "photometry/Photometry.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/photometry/PhotometryRigSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/DrawnTexts.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"

namespace photowindowrig {

using namespace rigtest;
using Photometry::Params;

constexpr double kUnitsPerVolt = 3200.0;  // the board's converters: 16 bits over +-10.24 V

class PhotometryWindowRig : public photorigsupport::PhotometryRigFixture {
 protected:
  void SetUp() override {
    PhotometryRigFixture::SetUp();
    if (HasFatalFailure()) return;
    auto& s = Setup::Settings;
    s.ImagingKind = 0;
    s.Pallix = false;
    s.PhotoLeft = s.PhotoTop = s.PhotoWidth = s.PhotoHeight = 0;
    s.PhotoShow = true;
    // The amplifier's stimulus on DA-0, the test trigger elsewhere: DA-1
    // is free for the excitation.
    s.HoldOut = 0;
    s.TestTrigMode = 0;
    Alert::ClearMessages();
  }
  void TearDown() override {
    Photometry::Shutdown();
    PhotometryRigFixture::TearDown();
  }

  DialogTypes::DialogRecord& D() { return Photometry::Dialog; }
  void Front() {
    EXPECT_TRUE(ModDialog::BringToFront(D()));
    ModDialogLoop::ActiveDialogPtr = &D();
    ModDialogLoop::ActiveTerminal = D().terminal;
    ModDialog::Update(D());
    ToolkitEvents::AdvanceTicks(60);
  }
  void Click(int32_t item) {
    Front();
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(D(), *DialogTypes::ItemOf(D(), item)));
    frametest::HeldFramework::Drain();
  }
  // The number typed over the one a field shows (a click, then a double
  // click on the number), then Return.
  void Type(int32_t item, const char* text) {
    Front();
    const auto at = frametest::HeldFramework::Middle(D(), *DialogTypes::ItemOf(D(), item));
    ToolkitEvents::PostClick(at);
    frametest::HeldFramework::Drain();
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostClick(at);
    ToolkitEvents::PostText(text);
    ToolkitEvents::PostKeyDown(13, 0x24);
    frametest::HeldFramework::Drain();
  }
  // A list entry (from 0) chosen as the popup leaves it: the old value kept
  // for a restore, the value, the item's procedure.
  void Choose(int32_t item, int32_t entry) {
    ModDialog::StoreItemValue(D(), item, D().lastValue, false);
    ASSERT_TRUE(DialogTypes::StoreReal(*DialogTypes::ItemOf(D(), item), entry));
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(D(), item);
  }
  double Shown(int32_t item) { return DialogTypes::ValueAsReal(*DialogTypes::ItemOf(D(), item)); }
  // The volts on a DA output and the word on the main digital port, as the
  // board holds them.
  double DacVolts(int32_t dac) { return sim.Output(VrlBase::kVrl18, dac) / kUnitsPerVolt; }
  uint16_t Port() { return static_cast<uint16_t>(sim.Output(VrlBase::kVrl18, 8)); }
};

// pti DeltaRAM defaults: 0 V at 450 nm, -0.021414 V/nm, resting at 300 nm.
double Volts(double nm) { return -0.021414 * (nm - 450.0); }

TEST_F(PhotometryWindowRig, TheMonochromatorsWavelengthShutterDefaultsAndUndoReachTheBoard) {
  Setup::Settings.PhotoKind = 4;
  IOControls::SetDigs(0x0300);  // lines the shutter does not own
  Photometry::Configure();
  ASSERT_TRUE(D().visible);
  ASSERT_EQ(Params.DacFilter, 1);
  ASSERT_EQ(Params.Adc1Signal, 1);
  const double tolerance = 1.5 / kUnitsPerVolt;
  // The window comes up with the device at rest.
  EXPECT_NEAR(DacVolts(1), Volts(300.0), tolerance);

  // The shutter on "Digital-out 7", opened and closed with its switch.
  Choose(52, 2);
  ASSERT_EQ(Params.Shutter, 2);
  ASSERT_TRUE(DialogTypes::ItemOf(D(), 53)->visible);
  Click(53);
  EXPECT_EQ(Port(), 0x0380) << "open: line 7 set, the others kept";
  Click(53);
  EXPECT_EQ(Port(), 0x0300) << "closed";

  // A wavelength typed: its voltage goes out on DA-1 and the emission field
  // shows what AD-1 reads of it.
  struct Step {
    const char* typed;
    double nm;
  };
  for (const Step& s : {Step{"340", 340.0}, Step{"505", 505.0}, Step{"380", 380.0}}) {
    SCOPED_TRACE(s.typed);
    Type(40, s.typed);
    EXPECT_DOUBLE_EQ(Params.WaveLength0, s.nm);
    EXPECT_NEAR(DacVolts(1), Volts(s.nm), tolerance);
    EXPECT_NEAR(Shown(39), Volts(s.nm), 1e-9) << "the excitation field";
    EXPECT_NEAR(Shown(31), Volts(s.nm), 0.005) << "the emission field reads the loop-back";
  }

  // "Set" sends the device to its resting wavelength (300 nm) and closes
  // the shutter.
  Click(53);
  ASSERT_EQ(Port(), 0x0380);
  Click(41);
  EXPECT_NEAR(DacVolts(1), Volts(300.0), tolerance);
  EXPECT_DOUBLE_EQ(Params.WaveLength0, 300.0);
  EXPECT_EQ(Port(), 0x0300);

  // Constants typed and a resting wavelength of 400 nm; the shutter open.
  Type(45, "2");    // Kd, shown as 1.0
  Type(47, "30");   // Background2, shown as 0
  Type(28, "400");  // Resting
  EXPECT_DOUBLE_EQ(Params.Resting, 400.0);
  EXPECT_NEAR(DacVolts(1), Volts(400.0), tolerance) << "the resting wavelength is set at once";
  Click(53);
  ASSERT_EQ(Port(), 0x0380);
  // Closing the window commits the parameters and sends the device to rest
  // with the shutter closed.
  Photometry::HideDialog();
  EXPECT_FALSE(D().visible);
  EXPECT_NEAR(DacVolts(1), Volts(400.0), tolerance);
  EXPECT_EQ(Port(), 0x0300);
  const double kd = Params.Kd, background2 = Params.Background2;
  ASSERT_DOUBLE_EQ(kd, 2.0);
  ASSERT_DOUBLE_EQ(background2, 30.0);

  // Opened again (same kind: the parameters stay), a wavelength typed,
  // then Set Defaults: every parameter as the kind's defaults.
  Photometry::Configure();
  ASSERT_TRUE(D().visible);
  EXPECT_DOUBLE_EQ(Params.Kd, kd);
  Type(40, "340");
  ASSERT_NEAR(DacVolts(1), Volts(340.0), tolerance);
  Click(27);
  EXPECT_DOUBLE_EQ(Params.Kd, 1.0);
  EXPECT_DOUBLE_EQ(Params.Background2, 0.0);
  EXPECT_DOUBLE_EQ(Params.Resting, 300.0);
  EXPECT_DOUBLE_EQ(Params.FSlope, -0.021414);
  EXPECT_DOUBLE_EQ(Params.FOffset, 450.0);
  EXPECT_EQ(Params.Shutter, 0);
  EXPECT_FALSE(DialogTypes::ItemOf(D(), 53)->visible) << "no shutter: no switch";
  EXPECT_DOUBLE_EQ(Shown(45), 1.0) << "the field shows the default";
  EXPECT_DOUBLE_EQ(Shown(28), 300.0);

  // Undo: the parameters as the window was closed with, the device at
  // their resting wavelength, the shutter of their type closed.
  IOControls::SetDigs(0x0380);
  Click(26);
  EXPECT_DOUBLE_EQ(Params.Kd, kd);
  EXPECT_DOUBLE_EQ(Params.Background2, background2);
  EXPECT_DOUBLE_EQ(Params.Resting, 400.0);
  EXPECT_EQ(Params.Shutter, 2);
  EXPECT_TRUE(DialogTypes::ItemOf(D(), 53)->visible) << "the shutter's switch again";
  EXPECT_DOUBLE_EQ(Shown(45), kd);
  EXPECT_DOUBLE_EQ(Shown(28), 400.0);
  EXPECT_NEAR(DacVolts(1), Volts(400.0), tolerance);
  EXPECT_DOUBLE_EQ(Params.WaveLength0, 400.0);
  EXPECT_EQ(Port(), 0x0300);

  // The excitation moved to DA-2 in its list: DA-1 goes to 0 V, DA-2 takes
  // the excitation's voltage; DA-0, the amplifier's stimulus, is refused
  // and DA-2 keeps it.
  Choose(37, 2);
  EXPECT_EQ(Params.DacFilter, 2);
  EXPECT_NEAR(DacVolts(1), 0.0, tolerance);
  EXPECT_NEAR(DacVolts(2), Volts(400.0), tolerance);
  Choose(37, 0);
  EXPECT_EQ(Params.DacFilter, 2);
  EXPECT_NEAR(DacVolts(2), Volts(400.0), tolerance) << "the refused choice leaves the excitation as it was";
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
}

// The emission field follows the input while the window is in front: the
// input changes (the excitation output set by hand, which the board loops
// back to the emission input, read by the program's monitor), and once the
// field's 0.3 s have passed, the window's next event pass draws the new
// reading in it.
TEST_F(PhotometryWindowRig, TheEmissionFieldDrawsTheInputAsItChanges) {
  Setup::Settings.PhotoKind = 4;
  Photometry::Configure();
  ASSERT_TRUE(D().visible);
  ASSERT_EQ(Params.Adc1Signal, 1);
  Front();
  frametest::HeldFramework::Drain();
  for (const char* shown : {"1.25", "-2.50", "0.40"}) {
    SCOPED_TRACE(shown);
    IOControls::SetDac(1, std::stod(shown));
    Monitor::AllAdc();
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    const std::vector<std::string> drawn = DrawnTexts::In(D().macWindow, [] { frametest::HeldFramework::Drain(); });
    bool found = false;
    for (const std::string& t : drawn) found = found || t.find(shown) != std::string::npos;
    EXPECT_TRUE(found) << testing::PrintToString(drawn);
    EXPECT_NEAR(Shown(31), std::stod(shown), 0.005);
  }
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
}

// The calibration scan of the grating monochromator keeps its voltage range
// within +-10 V: a lower end typed below it is raised for the scan, and the
// field shows the range the scan used.
TEST_F(PhotometryWindowRig, TheScanShowsTheVoltageRangeItUsed) {
  Setup::Settings.PhotoKind = 1;
  Photometry::Configure();
  ASSERT_TRUE(D().visible);
  Click(24);  // "Show Calibration"
  ASSERT_TRUE(DialogTypes::ItemOf(D(), 12)->visible);
  Type(12, "-10.2");
  Type(13, "5");
  ASSERT_NEAR(Params.MinVolt, -10.2, 1e-9);
  Front();
  frametest::HeldFramework::Drain();
  const std::vector<std::string> drawn = DrawnTexts::In(D().macWindow, [&] {
    ToolkitEvents::PostClick(frametest::HeldFramework::Middle(D(), *DialogTypes::ItemOf(D(), 5)));  // "Scan"
    frametest::HeldFramework::Drain();
  });
  EXPECT_DOUBLE_EQ(Params.MinVolt, -10.0);
  EXPECT_DOUBLE_EQ(Params.MaxVolt, 5.0);
  bool found = false;
  for (const std::string& t : drawn) found = found || t.substr(t.find_first_not_of(' ')) == "-10.00V";
  EXPECT_TRUE(found) << testing::PrintToString(drawn);
}

// A settings file whose excitation output or camera trigger names no
// channel of its kind (edited by hand, or written for another interface):
// the program starts and opens the window with it, and no output the user
// never chose takes the monochromator's voltage. The Notebook names the
// setting; the window offers the channels to choose from.
TEST_F(PhotometryWindowRig, ASettingThatNamesNoChannelDrivesNone) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{"Photo_DacFilter", "8"}, {"Photo_DacFilter", "-1"}, {"Photo_CameraTrigger", "27"}};
  const std::string path = frametest::TempFolder() + "photo-channels.set";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.value);
    Setup::Settings.PhotoKind = 4;
    Photometry::InitParams(Params, 4);  // a monochromator on DA-1
    IOBase::ByteFile out;
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(path), nullptr,
                              IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate | IOBase::OpenTruncate, out));
    ASSERT_TRUE(SetupFile::Save(out));
    ASSERT_TRUE(IOBytes::Close(out));
    configtest::Lines lines = configtest::ReadLines(path);
    configtest::SetLine(lines, c.key, c.value);
    configtest::FixCRC(lines);
    configtest::WriteLines(path, lines);
    Photometry::InitModule();
    NotebookCapture::ClearLines();
    IOBase::ByteFile in;
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(path), nullptr, IOBase::OpenRead, in));
    bool reset = false;
    ASSERT_TRUE(SetupFile::Read(Strings::CStr::Of(path), in, reset));
    ASSERT_TRUE(IOBytes::Close(in));
    ASSERT_EQ(Params.Device, 4);
    for (int32_t dac = 1; dac <= 3; ++dac) IOControls::SetDac(dac, 0.0);
    // The program's start: the window made, the device sent to rest.
    ASSERT_TRUE(Photometry::Initialize(false));
    if (std::string(c.key) == "Photo_DacFilter") {
      for (int32_t dac = 1; dac <= 3; ++dac) EXPECT_NEAR(DacVolts(dac), 0.0, 1.5 / kUnitsPerVolt) << "DA-" << dac;
      EXPECT_EQ(Params.DacFilter, std::stoi(c.value)) << "kept as read, no channel chosen in its place";
    } else {
      EXPECT_NEAR(DacVolts(1), Volts(300.0), 1.5 / kUnitsPerVolt) << "the excitation on its own DA-1, at rest";
      EXPECT_EQ(Params.CameraTrigger, std::stoi(c.value)) << "kept as read, no line chosen in its place";
    }
    bool said = false;
    for (const auto& l : NotebookCapture::Lines()) said = said || (l.alert && l.text.find(c.key) != std::string::npos);
    EXPECT_TRUE(said) << "a Notebook line names the setting";
    Photometry::Shutdown();
  }
  std::remove(path.c_str());
}

// A filter wheel (lines 0-3 the position, 4-6 the speed, the shutter on line
// 7): the position and speed typed into the window, Set Defaults and Undo.
TEST_F(PhotometryWindowRig, TheFilterWheelsPositionAndSpeedReachThePort) {
  Setup::Settings.PhotoKind = 3;
  IOControls::SetDigs(0x5A00);
  Photometry::Configure();
  ASSERT_TRUE(D().visible);
  // At rest: position 0, speed 1; line 7 (the shutter, closed) clear.
  EXPECT_EQ(Port(), 0x5A00 | (1 << 4));
  Type(55, "5");  // speed
  Type(54, "9");  // position
  EXPECT_EQ(Port(), 0x5A00 | (5 << 4) | 9);
  Type(54, "12");
  EXPECT_EQ(Port(), 0x5A00 | (5 << 4) | 12);
  Click(53);  // the shutter switch: open
  EXPECT_EQ(Port(), 0x5A80 | (5 << 4) | 12);
  Photometry::HideDialog();
  EXPECT_EQ(Port(), 0x5A00 | (5 << 4)) << "closed: at rest, position 0, shutter closed";
  Photometry::Configure();
  Type(54, "7");
  Click(27);  // Set Defaults: speed 1, position 0
  EXPECT_EQ(Params.Speed, 1);
  EXPECT_EQ(Params.FilterPos, 0);
  Click(26);  // Undo: speed 5 again, at rest
  EXPECT_EQ(Params.Speed, 5);
  EXPECT_EQ(Port(), 0x5A00 | (5 << 4));
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
}

}  // namespace photowindowrig
