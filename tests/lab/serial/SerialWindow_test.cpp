// The "Serial Port Configuration" window on the simulated port: the port
// list, the line settings, opening and closing, the previous port still
// open, Undo, Cancel, Done and the start-up string's editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <chrono>
#include <thread>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "config/Setup.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "lab/serial/SerialDialog.h"
#include "lab/serial/SerialPort.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "sim/serial/SimSerial.h"
#include "tests/lab/serial/SerialSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace {

using namespace frametest;
using namespace DialogTypes;
namespace TD = ToolkitDialogs;

// The long-text editor gets `typed` and OK.
std::string gTyped;
bool Respond(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId == 3901) return false;
  TD::SetDialogItemText(d, 6, gTyped.c_str());
  itemHit = 1;
  return true;
}

class SerialWindowTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    SerialDialog::ModuleInit();
    serialtest::Unplug();
    if (!serialtest::Plug()) GTEST_SKIP() << "no pseudo-terminals on this system";
    Alert::ClearQuestions();
    TD::SetResponder(&Respond, nullptr);
  }
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    Alert::QueueAnswers({});
    serialtest::Unplug();
    FrameworkFixture::TearDown();
  }
  static DialogItem* It(int32_t item) { return ItemOf(SerialDialog::Dialog, item); }
  static void Choose(int32_t item, int value) {
    *static_cast<uint8_t*>(It(item)->value) = static_cast<uint8_t>(value);
    ModDialog::Execute(SerialDialog::Dialog, item);
  }
  static std::string Entry(int32_t item, int16_t n) {
    char text[80] = {};
    ModDialogUt::GetListText(SerialDialog::Dialog, item, n, text);
    return text;
  }
};

TEST_F(SerialWindowTest, ChoosingAndOpeningAPort) {
  SerialDialog::Configure();
  ASSERT_TRUE(SerialDialog::Dialog.open);
  EXPECT_EQ(Entry(8, 1), "Off");
  EXPECT_EQ(Entry(8, 2), "SimSerial0");
  EXPECT_TRUE(ModDialogUt::ItemEnabled(SerialDialog::Dialog, 8, 2));
  for (int32_t item : {5, 9, 14}) EXPECT_FALSE(It(item)->enabled) << "no port named: " << item;

  Choose(8, 1);  // SimSerial0
  EXPECT_STREQ(SerialDialog::SerialParams.PortName, "SimSerial0");
  EXPECT_EQ(SerialDialog::SerialParams.Port, 1);
  for (int32_t item : {5, 9, 14}) EXPECT_TRUE(It(item)->enabled) << item;
  Choose(9, 10);  // "57600"
  EXPECT_EQ(SerialDialog::SerialParams.PortSettings[0], 10);
  Choose(5, 1);  // Open
  ASSERT_TRUE(SerialPort::IsOpen(1));
  EXPECT_STREQ(It(5)->text, "Close");
  termios t{};
  ASSERT_TRUE(SimSerial::LineSettings(t));
  EXPECT_EQ(cfgetospeed(&t), B57600);

  // "Off" while the port is open: "Cancel" keeps it, "Close It" closes it.
  Alert::QueueAnswers({2});
  Choose(8, 0);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "The previous serial port is still open:");
  EXPECT_EQ(*static_cast<uint8_t*>(It(8)->value), 1) << "the list shows the open port again";
  EXPECT_TRUE(SerialPort::IsOpen(1));
  Alert::QueueAnswers({1});
  Choose(8, 0);
  EXPECT_FALSE(SerialPort::IsOpen(1));
  EXPECT_EQ(SerialDialog::SerialParams.Port, 0);
  EXPECT_EQ(SerialDialog::SerialParams.PortName[0], 0);
  EXPECT_FALSE(It(5)->enabled);
}

TEST_F(SerialWindowTest, UndoCancelAndDone) {
  SerialDialog::DefaultState();
  SerialDialog::Configure();
  Choose(8, 1);
  Choose(12, 1);  // "Data_6"
  ModDialog::Execute(SerialDialog::Dialog, 3);  // Undo
  EXPECT_EQ(SerialDialog::SerialParams.Port, 0);
  EXPECT_EQ(SerialDialog::SerialParams.PortSettings[3], 3);
  Choose(8, 1);
  ModDialog::Execute(SerialDialog::Dialog, 2);  // Cancel
  EXPECT_EQ(SerialDialog::SerialParams.Port, 0);
  EXPECT_EQ(Setup::Settings.SerialOn, 0);
  EXPECT_FALSE(SerialDialog::Dialog.visible);
  SerialDialog::Configure();
  Choose(8, 1);
  ModDialog::Execute(SerialDialog::Dialog, 1);  // Done
  EXPECT_EQ(Setup::Settings.SerialOn, 1);
  EXPECT_FALSE(SerialDialog::Dialog.visible);
  // Get Defaults keeps nothing of the choice.
  SerialDialog::Configure();
  ModDialog::Execute(SerialDialog::Dialog, 7);
  EXPECT_EQ(SerialDialog::SerialParams.Port, 0);
  EXPECT_STREQ(SerialDialog::SerialParams.Version, "2.12");
}

TEST_F(SerialWindowTest, TheStartUpStringIsNormalisedAndShown) {
  SerialDialog::Configure();
  NotebookCapture::ClearLines();
  gTyped = "a\\q\\R";
  ModDialog::Execute(SerialDialog::Dialog, 6);
  EXPECT_STREQ(SerialDialog::SerialParams.StartupString, "a\\\\q\\r");
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"Serial Initialization String:", "\"a\\\\q\\r\""}));
}

// The serial device as a user reaches it: the I/O Control window's serial
// section (the port configured), its "Configure" button opening the serial
// window, the port chosen in its list and opened, the text typed into the
// I/O Control window and sent with its "Send" button, all with the mouse
// and keys; the scripted line device's answer comes back into the Notebook.
TEST_F(SerialWindowTest, TheIOControlWindowsTextReachesALineDeviceAndItsAnswerTheNotebook) {
  Setup::Settings.SerialOn = 1;
  Setup::Settings.SerialWrite = true;
  Setup::Settings.SerialString[0] = 0;
  IOControls::ModuleInit();
  IOControls::InitModule();
  ASSERT_TRUE(IOControls::Initialize());
  DialogRecord& io = IOControls::Dialog;
  // A click on an item of a window in front, as the display delivers it.
  auto click = [](DialogRecord& d, int32_t item) {
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialog::Update(d);
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Middle(d, *ItemOf(d, item)));
    Drain();
  };
  ASSERT_TRUE(io.open);
  ModDialog::Show(io);  // as the Windows menu brings it up
  Drain();
  EXPECT_FALSE(ItemOf(io, 3)->enabled) << "Send waits for an open port";
  click(io, 2);  // Configure
  ASSERT_TRUE(SerialDialog::Dialog.open);
  ASSERT_TRUE(SerialDialog::Dialog.visible);
  // The port list: pressed on it, released on its second entry.
  {
    DialogRecord& d = SerialDialog::Dialog;
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    const ToolkitTypes::Point down = Middle(d, *It(8));
    const ToolkitTypes::Point over{static_cast<int16_t>(down.v + ToolkitMenus::MenuItemHeight()), down.h};
    ToolkitEvents::AdvanceTicks(60);
    const uint32_t t = ToolkitEvents::TickCount();
    ToolkitEvents::PostMouseDown(down, 0, t);
    ToolkitEvents::PostMouseMove(over, t + 10);
    ToolkitEvents::PostMouseUp(over, 0, t + 30);
    Drain();
  }
  ASSERT_STREQ(SerialDialog::SerialParams.PortName, "SimSerial0");
  click(SerialDialog::Dialog, 5);  // Open
  ASSERT_TRUE(SerialPort::IsOpen(1));
  click(SerialDialog::Dialog, 1);  // Done
  EXPECT_FALSE(SerialDialog::Dialog.visible);
  Drain();
  EXPECT_TRUE(ItemOf(io, 3)->enabled) << "Send follows the open port";

  SimSerial::StartDevice({{"V1", "OK V1\r"}, {"T?", "T=21.5\r"}}, 0.05);
  NotebookCapture::ClearLines();
  // The text as typed, with a blank escape the field's check writes out.
  click(io, 1);
  ToolkitEvents::PostClick(Middle(io, *ItemOf(io, 1)));
  ToolkitEvents::PostText("T?\\R");
  ToolkitEvents::PostKeyDown(13, 0x24);
  Drain();
  EXPECT_STREQ(Setup::Settings.SerialString, "T?\\r");
  click(io, 3);  // Send
  for (int i = 0; i < 100 && std::string(SerialDialog::LastInput).find("\\r") == std::string::npos; ++i) {
    SerialDialog::PeriodicTask();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(SimSerial::DeviceLog(), "T?\n");
  EXPECT_STREQ(SerialDialog::LastInput, "T=21.5\\r");
  const std::vector<std::string> lines = Notebook();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Serial-Read: \"T=21.5\\r\""), lines.end())
      << ::testing::PrintToString(lines);
  IOControls::Shutdown();
}

}  // namespace
