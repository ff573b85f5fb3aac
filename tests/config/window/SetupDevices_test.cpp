#include "base/Buffer.h"
#include "config/window/SetupDevices.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupHardware.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtFill.h"
#include "amplifier/control/Amplifier.h"
#include "base/IOBase.h"
#include "base/RealTime.h"
#include "records/StimBase.h"
#include "remote/BatchComm.h"
#include "electrochem/chirp/Chirp.h"
#include "electrochem/chirp/ChirpDialog.h"
#include "lockin/LockIn.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "protocols/editor/ProtDialog.h"
#include "lab/serial/SerialDialog.h"
#include "tests/lab/serial/SerialSupport.h"
#include "ui/windows/Alert.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "config/window/SetupPanes.h"
#include "hooks/SettingsCalls.h"
#include "shell/TvnInitialize.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"

namespace {

using namespace configtest;
using namespace DialogTypes;

std::vector<double> waits;

class SetupDevicesTest : public ConfigFixture {
 protected:
  // The default folder holds an imaging application that starts and ends
  // at once ("Quorlin.app").
  std::filesystem::path folder;
  char defaultDir[IOBase::PathCapacity] = {};
  void SetUp() override {
    ConfigFixture::SetUp();
    Strings::Assign(defaultDir, IOBase::DefaultDir);
    folder = std::filesystem::temp_directory_path() / ("devices" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "Quorlin.app") << "#!/bin/sh\nexit 0\n"; }
    ::chmod((folder / "Quorlin.app").c_str(), 0755);
    Strings::AssignStd(IOBase::DefaultDir, folder.string() + "/");
    // No amplifier: a switch must not reach a driver another test chose.
    Amplifier::AmplifierKind = 0;
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    ModDialog::Show(D());
    SetupDevices::Wait = [](double seconds) { waits.push_back(seconds); };
    waits.clear();
    Alert::ClearQuestions();
    // The Protocol Editor's item table and lists, whose insert catalogue
    // the switches enable.
    ASSERT_TRUE(ModDialogUt::InitializeRecord(ProtDialog::Dialog, ProtBase::ItemVector, false, true,
                                              "Protocol Editor", "Protocol Editor", 0, 10, ProtFill::kLastItem, 20,
                                              500, 620, 446, 0));
    ProtFill::FillDialog();
    ProtFill::CreateMenuLists();
  }
  // The catalogue entry at a remembered position of the "Insert After" list.
  static const DialogTypes::ListEntry& Catalogue(int32_t position) {
    return ItemOf(ProtDialog::Dialog, ProtFill::kInsertAfter)->part.list.entries[position - 1];
  }
  void TearDown() override {
    Photometry::Shutdown();
    PhotometryPgf::Shutdown();
    Strings::Assign(IOBase::DefaultDir, defaultDir);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    Photometry::InitImagingLink();
    LockIn::Shutdown();
    Chirp::Shutdown();
    serialtest::Unplug();
    SetupDevices::Wait = &RealTime::Wait;
    Setup::Settings.BatchCommKind = 0;
    StimBase::State.RemoteActive = false;
    BatchComm::WriteToTermIO = true;
    SetupDialog::Shutdown();
    if (ProtDialog::Dialog.itemBuffer != nullptr) Buffer::Delete(ProtDialog::Dialog.itemBuffer);
    ModDialogUt::ClearRecord(ProtDialog::Dialog);
    ProtDialog::Dialog.itemBuffer = nullptr;
    ConfigFixture::TearDown();
  }
  static DialogRecord& D() { return SetupDialog::Dialog; }
  static void Choose(int item, int value) {
    *static_cast<uint8_t*>(ItemOf(D(), item)->value) = static_cast<uint8_t>(value);
    ModDialog::Execute(D(), item);
  }
  static bool Left() { return !D().visible; }
};

// Lock-in and spectroscopy: buffers that cannot be had switch the facility
// off with a message; switching on leaves the window before the facility's
// own window opens. The Spectroscopy window cannot be made while its item
// buffer's name is taken.
TEST_F(SetupDevicesTest, LockInAndSpectroscopyOpenTheirWindowOrSwitchOff) {
  auto& s = Setup::Settings;
  struct Case {
    int item;
    bool* field;
    int value;
    bool allocates;
    bool on, left;
    std::string alert;
  };
  const Case cases[] = {
      {43, &s.LockInOn, 1, true, true, true, ""},
      {43, &s.LockInOn, 1, false, false, false, "LockIn could not be activated: allocation error!"},
      {43, &s.LockInOn, 0, true, false, false, ""},
      {45, &s.SpectroscopyOn, 1, true, true, true, ""},
      {45, &s.SpectroscopyOn, 1, false, false, false, "Spectroscopy could not be activated: allocation error!"},
      {45, &s.SpectroscopyOn, 0, true, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + " := " + std::to_string(c.value));
    ModDialog::Show(D());
    Alert::ClearMessages();
    LockIn::Shutdown();  // the lock-in window starts closed
    Chirp::Shutdown();   // and so does the Spectroscopy window
    Buffer::NamedBuffer taken = nullptr;
    if (!c.allocates) {
      taken = Buffer::Create(Strings::CStr::Z(c.item == 45 ? "SpectroscopyDialBuffer" : "LockInDialBuffer"), Buffer::OrgHeap);
    }
    Choose(c.item, c.value);
    if (taken != nullptr) Buffer::Delete(taken);
    const DialogRecord& window = c.item == 45 ? ChirpDialog::Dialog : LockIn::Dialog;
    EXPECT_EQ(window.open, c.on) << c.item << ": the window exists while the option is on";
    EXPECT_EQ(window.open && window.visible, c.on) << c.item << ": and comes to the front";
    EXPECT_EQ(*c.field, c.on);
    EXPECT_EQ(Left(), c.left);
    if (c.item == 43) { EXPECT_EQ(Catalogue(ProtFill::LockInListItem).enabled, c.on); }
    if (!c.alert.empty()) {
      EXPECT_TRUE(AlertHas(c.alert)) << c.alert;
    }
  }
}

TEST_F(SetupDevicesTest, PhotometryAndImagingReplaceEachOther) {
  auto& s = Setup::Settings;
  Strings::Assign(s.CommonPath, "/common/");
  s.PhotoKind = 0;
  s.ImagingKind = 0;
  ModDialog::UpdateValues(D());
  // A photometry device: the window is left and the Photometry window opens.
  Choose(41, 2);
  EXPECT_EQ(s.PhotoKind, 2);
  EXPECT_TRUE(Left());
  EXPECT_TRUE(Photometry::Dialog.open && Photometry::Dialog.visible);
  EXPECT_EQ(Photometry::Params.Device, 2) << "the filter changer's defaults";
  EXPECT_EQ(Photometry::DialogHeight, 170);
  EXPECT_STREQ(Catalogue(ProtFill::PhotometryListItem).text, "   Photometry");
  EXPECT_TRUE(Catalogue(ProtFill::PhotometryListItem).enabled);
  // Choosing it again does nothing.
  Photometry::Params.FilterPos = 9;
  Choose(41, 2);
  EXPECT_EQ(Photometry::Params.FilterPos, 9);

  // Imaging switches photometry off and becomes the batch sender, polling
  // in the common folder and not logging.
  ModDialog::Show(D());
  s.BatchCommNoWrite = false;
  Choose(37, 1);
  EXPECT_EQ(s.PhotoKind, 0);
  EXPECT_EQ(s.ImagingKind, 1);
  EXPECT_EQ(s.BatchCommKind, 2);
  EXPECT_TRUE(s.BatchCommPolling);
  EXPECT_EQ(std::string(s.BatchCommPath), "/common/");
  EXPECT_TRUE(s.BatchCommNoWrite);
  EXPECT_FALSE(BatchComm::WriteToTermIO);
  EXPECT_TRUE(StimBase::State.RemoteActive);
  EXPECT_EQ(Photometry::Params.Device, 1) << "rebuilt for the grating monochromator";
  EXPECT_TRUE(Photometry::Dialog.open);
  EXPECT_EQ(Photometry::ImagingCommMode, 1) << "the link's supervision started and runs on";
  EXPECT_FALSE(ItemOf(D(), 18)->enabled) << "the imaging application holds the batch link";
  EXPECT_STREQ(Catalogue(ProtFill::PhotometryListItem).text, "   Imaging");

  // Off again: the link closes, after the pause batch communication is
  // offered again.
  SetupHardware::EnableBatchCommMode(false);
  Choose(37, 0);
  EXPECT_EQ(s.ImagingKind, 0);
  EXPECT_EQ(s.BatchCommKind, 0);
  EXPECT_FALSE(StimBase::State.RemoteActive);
  EXPECT_EQ(waits, std::vector<double>{2.0});
  EXPECT_TRUE(ItemOf(D(), 18)->enabled);
  EXPECT_TRUE(NotebookHas("Batch processing stopped."));
  EXPECT_FALSE(Photometry::Dialog.open) << "imaging off closes the window";
  EXPECT_EQ(Photometry::ImagingCommMode, 0);
}

TEST_F(SetupDevicesTest, ImagingNeedsTheBatchLinkAsSender) {
  auto& s = Setup::Settings;
  s.BatchCommKind = 1;  // a receiver cannot become the sender directly
  s.ImagingKind = 0;
  ModDialog::UpdateValues(D());
  Choose(37, 1);
  EXPECT_EQ(s.ImagingKind, 0);
  EXPECT_EQ(s.BatchCommKind, 1);
  EXPECT_FALSE(Left());
  EXPECT_TRUE(AlertHas("Batch Communication must be turned off before switching mode!"));
  // The imaging application cannot be started: the alert offers "Stop
  // Imaging" alone, which switches imaging off again.
  s.BatchCommKind = 0;
  std::filesystem::remove(folder / "Quorlin.app");
  Alert::ClearQuestions();
  Alert::QueueAnswers({1});
  Choose(37, 2);
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text,
            "Application \"" + folder.string() + "/Quorlin.app\" failed to start.");
  EXPECT_EQ(Alert::Questions().back().buttons[0], "Stop Imaging");
  EXPECT_EQ(Alert::Questions().back().buttons[1], "");
  EXPECT_EQ(s.ImagingKind, 0);
  EXPECT_EQ(Photometry::ImagingCommMode, 0);
  // The Pallix link is closed the same way.
  s.Pallix = true;
  s.BatchCommKind = 2;
  s.BatchCommSync = true;
  waits.clear();
  SetupDevices::DeactivatePallix();
  EXPECT_FALSE(s.Pallix);
  EXPECT_EQ(s.BatchCommKind, 0);
  EXPECT_FALSE(s.BatchCommSync);
  EXPECT_EQ(waits, std::vector<double>{2.0});
}

TEST_F(SetupDevicesTest, SerialPortScanningProbeAndSound) {
  auto& s = Setup::Settings;
  // A port that is there leads on to its configuration, outside the window;
  // a port that is not switches serial I/O off.
  if (serialtest::Plug()) {
    Choose(31, 1);
    EXPECT_EQ(std::string(SerialDialog::SerialParams.PortName), "SimSerial0");
    EXPECT_EQ(SerialDialog::SerialParams.Port, 1);
    EXPECT_TRUE(Left());
    ModDialog::Show(D());
  }
  Choose(31, 2);
  EXPECT_EQ(s.SerialOn, 0);
  EXPECT_FALSE(Left());
  // The configuration button is active only while the port is on.
  for (const uint8_t on : {0, 2}) {
    s.SerialOn = on;
    SetupDevices::UpdateSerial();
    EXPECT_EQ(ItemOf(D(), 30)->enabled, on != 0);
  }
  // The program has no scanning probe: switching it on clears it with an
  // alert, and switching it off is quiet.
  Alert::ClearMessages();
  Choose(35, 1);
  EXPECT_FALSE(s.SECM);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Not implemented in this version.");
  Alert::ClearMessages();
  Choose(35, 0);
  EXPECT_FALSE(s.SECM);
  EXPECT_TRUE(Alert::Messages().empty());
  // An unknown sound mode falls back to the system sound or none.
  Choose(33, 7);
  EXPECT_EQ(s.SoundMode, 0);
}

// The scanning-probe switch of the Hardware pane, played with the mouse as
// a user does (the pane's tab clicked, the switch's list pressed and
// released on "On"): the alert says the facility is missing and the switch
// shows "Off" again.
TEST_F(SetupDevicesTest, TheScanningProbeSwitchTurnedOnWithTheMouseSaysItIsMissing) {
  auto& s = Setup::Settings;
  s.SECM = false;
  auto before = [] {
    EXPECT_TRUE(ModDialog::BringToFront(D()));
    ModDialog::DialogPtr = &D();
    ModDialogLoop::ActiveDialogPtr = &D();
    ModDialogLoop::ActiveTerminal = D().terminal;
    ToolkitEvents::AdvanceTicks(60);
  };
  before();
  ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), SetupPanes::TabItem(2))));  // "Hardware"
  Drain();
  DialogItem& item = *ItemOf(D(), 35);
  ASSERT_TRUE(item.visible) << "the Hardware pane shows the switch";
  ASSERT_EQ(DialogTypes::ValueAsByte(item), 0);
  Alert::ClearMessages();
  // Pressed on "Off", moved one entry down onto "On", released.
  before();
  const ToolkitTypes::Point down = Middle(D(), item);
  const ToolkitTypes::Point on{static_cast<int16_t>(down.v + ToolkitMenus::MenuItemHeight()), down.h};
  const uint32_t t = ToolkitEvents::TickCount();
  ToolkitEvents::PostMouseDown(down, 0, t);
  ToolkitEvents::PostMouseMove(on, t + 10);
  ToolkitEvents::PostMouseUp(on, 0, t + 15);
  Drain();
  const std::vector<std::string> said = {"Not implemented in this version."};
  EXPECT_EQ(Alert::Messages(), said);
  EXPECT_FALSE(s.SECM);
  EXPECT_EQ(DialogTypes::ValueAsByte(item), 0) << "the switch shows \"Off\" again";
}

// The serial list pressed and released outside its entries chooses nothing:
// with a port in use the window is not left and the port's configuration
// does not open again.
TEST_F(SetupDevicesTest, AWithdrawnSerialPortChoiceKeepsTheWindow) {
  if (!serialtest::Plug()) GTEST_SKIP() << "no simulated serial port";
  Choose(31, 1);
  ASSERT_TRUE(Left());
  ModDialog::Show(D());
  auto front = [] {
    EXPECT_TRUE(ModDialog::BringToFront(D()));
    ModDialog::DialogPtr = &D();
    ModDialogLoop::ActiveDialogPtr = &D();
    ModDialogLoop::ActiveTerminal = D().terminal;
    ToolkitEvents::AdvanceTicks(60);
  };
  front();
  ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), SetupPanes::TabItem(2))));  // "Hardware"
  Drain();
  DialogItem& item = *ItemOf(D(), 31);
  ASSERT_TRUE(item.visible && item.enabled);
  front();
  const ToolkitTypes::Point at = Middle(D(), item);
  const ToolkitTypes::Point away{static_cast<int16_t>(at.v + 400), static_cast<int16_t>(at.h + 500)};
  const uint32_t t = ToolkitEvents::TickCount() + 1;
  ToolkitEvents::PostMouseDown(at, 0, t);
  ToolkitEvents::PostMouseMove(away, t + 2);
  ToolkitEvents::PostMouseUp(away, 0, t + 3);
  Drain();
  EXPECT_EQ(ModDialog::LastSelectionMode, 2);  // the pop-up was withdrawn
  EXPECT_FALSE(Left());
  EXPECT_EQ(Setup::Settings.SerialOn, 1);
}

}  // namespace

namespace {

std::vector<int32_t> soundInstalls;

// The device lists of the Hardware pane pressed and released outside their
// entries choose nothing: the window stays, no facility's window opens, the
// sound device is not installed again, and the settings stay as they were.
TEST_F(SetupDevicesTest, AWithdrawnDeviceChoiceChangesNothing) {
  auto& s = Setup::Settings;
  SettingsCalls::Procs sound{};
  sound.SoundInstall = [](int32_t kind) {
    soundInstalls.push_back(kind);
    return true;
  };
  SettingsCalls::SetProcs(sound);
  struct ProgramCalls {
    ~ProgramCalls() { TvnInitialize::InstallSettingsCalls(); }  // the program's own again
  } programCalls;
  auto front = [] {
    EXPECT_TRUE(ModDialog::BringToFront(D()));
    ModDialog::DialogPtr = &D();
    ModDialogLoop::ActiveDialogPtr = &D();
    ModDialogLoop::ActiveTerminal = D().terminal;
    ToolkitEvents::AdvanceTicks(60);
  };
  struct Case {
    int item;
    const char* name;
  } const cases[] = {{33, "Sound"}, {43, "LockIn"}, {45, "Spectroscopy"}, {41, "Photometry"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every device on, its window closed.
    s.SoundMode = 1;
    s.LockInOn = true;
    s.SpectroscopyOn = true;
    s.PhotoKind = 2;
    LockIn::Shutdown();
    Chirp::Shutdown();
    Photometry::Shutdown();
    ModDialog::Show(D());
    ModDialog::UpdateValues(D());
    front();
    ToolkitEvents::PostClick(Middle(D(), *ItemOf(D(), SetupPanes::TabItem(2))));  // "Hardware"
    Drain();
    const DialogItem& it = *ItemOf(D(), c.item);
    ASSERT_EQ(it.kind, KindList);
    ASSERT_TRUE(it.visible && it.enabled);
    soundInstalls.clear();
    front();
    const ToolkitTypes::Point at = Middle(D(), it);
    const ToolkitTypes::Point away{static_cast<int16_t>(at.v + 400), static_cast<int16_t>(at.h + 500)};
    const uint32_t t = ToolkitEvents::TickCount() + 1;
    ToolkitEvents::PostMouseDown(at, 0, t);
    ToolkitEvents::PostMouseMove(away, t + 2);
    ToolkitEvents::PostMouseUp(away, 0, t + 3);
    Drain();
    EXPECT_EQ(ModDialog::LastSelectionMode, 2);  // the pop-up was withdrawn
    EXPECT_FALSE(Left());
    EXPECT_FALSE(LockIn::Dialog.open);
    EXPECT_FALSE(ChirpDialog::Dialog.open);
    EXPECT_FALSE(Photometry::Dialog.open);
    EXPECT_TRUE(soundInstalls.empty()) << "the sound device was installed again";
    EXPECT_EQ(s.SoundMode, 1);
    EXPECT_TRUE(s.LockInOn);
    EXPECT_TRUE(s.SpectroscopyOn);
    EXPECT_EQ(s.PhotoKind, 2);
  }
}

}  // namespace
