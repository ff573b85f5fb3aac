/*
 * Checks the choice of a sound device and the procedures that choice puts behind ModSound: 0 is
 * silence, 1 the system sound, 2 the USB tone generator and 3 the control outputs of an Mdk88
 * unit. SoundDevices::Install selects the kind, ModSound::Start and Off then act on it, and
 * PeriodicTask sends tone generator commands that had to wait and notices an unplugged device.
 * Simulated devices take the place of the hardware. Failures are read from the recorded alerts,
 * questions and notebook lines, which are global and therefore cleared before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/devices/Lun12Device.h"
#include "acquisition/devices/SoundDevices.h"
#include "acquisition/devices/UnivUSB.h"
#include "platform/HostClock.h"
#include "sim/hid/SimHid.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "sim/mdk88/SimMdk88.h"
#include "sim/mdk88/SimRig.h"
#include "ui/windows/ModSound.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/Alert.h"

namespace {

class SoundDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundDevices::ModuleInit();
    SoundDevices::InitModule();
    SimHid::Reset();
    SimHid::Install();
    Mdk88Interface::InitModule();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    NotebookCapture::ClearLines();
    // Bounds the wait for a generator that never answers, so the test with hanging sends ends
    // quickly.
    Lun12Device::SetPortTestSeconds(0.05);
  }
  void TearDown() override {
    // The device and the sound procedures are let go while the simulated HID layer is still
    // installed, since closing goes through it.
    Lun12Device::Shutdown();
    SoundDevices::Install(0);
    ModSound::Reset();
    SimHid::Remove();
    SimHid::Reset();
    Mdk88Interface::Close();
    if (SimRig::IsInstalled()) SimRig::Remove();
  }
  // Runs the periodic task until the spacing of commands has passed.
  static void Pass() {
    // Just over the 0.01 s that must lie between two commands, so a waiting command may leave in
    // this pass.
    HostClock::SleepFor(0.011);
    SoundDevices::PeriodicTask();
  }
};

TEST_F(SoundDevicesTest, RefusedChoicesFallBackToSilence) {
  EXPECT_FALSE(SoundDevices::Install(1));
  EXPECT_FALSE(SoundDevices::Install(7));
  EXPECT_EQ(SoundDevices::GetType(), 0);
  EXPECT_EQ(Alert::Messages(),
            (std::vector<std::string>{"No system sound for CARBON !", "Unknown Sound Device specified!"}));
  EXPECT_TRUE(ModSound::Start(440, 0.5));  // the silent procedures accept and stay off
  EXPECT_FALSE(ModSound::IsOn());
  // No tone generator is attached here, yet kind 2 is available: the answer tells which kinds are
  // supported, not whether the hardware is present.
  for (int32_t kind : {0, 2, 3}) EXPECT_TRUE(SoundDevices::Available(kind)) << kind;
  for (int32_t kind : {1, 4}) EXPECT_FALSE(SoundDevices::Available(kind)) << kind;
}

TEST_F(SoundDevicesTest, AMissingOrSilentToneGenerator) {
  EXPECT_FALSE(SoundDevices::Install(2));
  EXPECT_EQ(Alert::Messages().back(), "Lun12 failed to initialize!");
  const int32_t id = SimHid::AddToneGenerator();
  // The generator can now be opened, but its sends never complete; the failed port test must close
  // it again and leave type 0.
  SimHid::SetHangingSends(id, true);
  EXPECT_FALSE(SoundDevices::Install(2));
  EXPECT_EQ(Alert::Messages().back(), "Lun12: USB port does not respond.");
  EXPECT_FALSE(SimHid::IsOpen(id));
  EXPECT_EQ(SoundDevices::GetType(), 0);
}

TEST_F(SoundDevicesTest, ToneGeneratorCommandsAreSpacedAndNotRepeated) {
  const int32_t id = SimHid::AddToneGenerator();
  ASSERT_TRUE(SoundDevices::Install(2));
  EXPECT_EQ(SoundDevices::GetType(), 2);
  EXPECT_FALSE(ModSound::IsOn());
  ASSERT_TRUE(ModSound::Start(5000, 1.2));
  SoundDevices::PeriodicTask();  // within 0.01 s of the volume: nothing more
  Pass();
  Pass();
  // The first entry was sent by Install, before any tone was asked for. The loudness 1.2 is
  // limited to 100 and the pitch 5000 to 4000, with the frequency held back until the spacing had
  // passed.
  EXPECT_EQ(SimHid::Commands(id),
            (std::vector<std::string>{"SetToneVolume 0", "SetToneVolume 100", "SetToneFrequency 4000"}));
  EXPECT_TRUE(ModSound::IsOn());
  // A loudness of 1.0 is again 100 and the pitch again 4000, so there is nothing new to send.
  ASSERT_TRUE(ModSound::Start(5000, 1.0));  // the same tone again
  Pass();
  EXPECT_EQ(SimHid::Commands(id).size(), 3u);
  ModSound::Off();
  Pass();
  Pass();
  EXPECT_EQ(SimHid::Commands(id).back(), "SetToneFrequency 100");
  EXPECT_FALSE(ModSound::IsOn());  // stopped means off
}

// What the tone generator offers to other modules: its version, its last
// answer, and a flush that drops the commands still waiting.
TEST_F(SoundDevicesTest, ToneGeneratorVersionReplyAndFlush) {
  const int32_t id = SimHid::AddToneGenerator();
  SimHid::ScriptReply(id, "SetToneVolume 50", "Volume 50 set");
  ASSERT_TRUE(SoundDevices::Install(2));
  EXPECT_EQ(Lun12Device::GetVersion(), 0x0102);
  ASSERT_TRUE(ModSound::Start(440, 0.5));  // the volume goes out, the frequency waits
  Pass();
  // The starting text shows whether GetReply wrote anything at all.
  char reply[80] = "none";
  Lun12Device::GetReply(reply);
  EXPECT_STREQ(reply, "Volume 50 set");
  ASSERT_TRUE(ModSound::Start(880, 0.7));
  // Counted after Start, so what Start sent at once is included and only commands still waiting
  // could raise the number.
  const size_t sent = SimHid::Commands(id).size();
  Lun12Device::Flush();
  Pass();
  Pass();
  EXPECT_EQ(SimHid::Commands(id).size(), sent) << "a flushed command was still sent";
  EXPECT_TRUE(Lun12Device::IsOpen());
}

TEST_F(SoundDevicesTest, UnpluggingTheToneGeneratorIsReportedAndItReopens) {
  const int32_t id = SimHid::AddToneGenerator();
  ASSERT_TRUE(SoundDevices::Install(2));
  ASSERT_TRUE(ModSound::Start(440, 0.5));
  SimHid::Unplug(id);
  // The removal is noticed in this call, which closes the device and writes the notebook line.
  SoundDevices::PeriodicTask();
  EXPECT_FALSE(Lun12Device::IsOpen());
  EXPECT_FALSE(Lun12Device::IsOn());
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Lun 12 was removed from USB !");
  const int32_t again = SimHid::AddToneGenerator();
  // Start opens the newly attached generator by itself; no second Install is needed.
  ASSERT_TRUE(ModSound::Start(440, 0.5));
  EXPECT_TRUE(SimHid::IsOpen(again));
}

// The tone on the simulated unit's two control outputs: the pitch on
// output 0, the loudness (5 V silent) on output 1.
TEST_F(SoundDevicesTest, ControlOutputsOfTheMdk88Unit) {
  SimRig::Install({.units = 1, .virtualClock = true, .hid = false});
  ASSERT_TRUE(SoundDevices::Install(3));
  EXPECT_TRUE(Alert::Questions().empty());
  SimMdk88::ClearTransactions(0);
  // Taken after Install, so that only the two writes of Start are counted: the pitch first, then
  // the loudness.
  const size_t before = SimMdk88::ControlWrites(0).size();
  EXPECT_TRUE(ModSound::Start(4000, 1.0));
  EXPECT_TRUE(ModSound::IsOn());
  auto writes = SimMdk88::ControlWrites(0);
  ASSERT_EQ(writes.size(), before + 2);
  EXPECT_EQ(writes[before].output, 0);
  EXPECT_EQ(writes[before + 1].output, 1);
  ModSound::Off();
  EXPECT_FALSE(ModSound::IsOn());
  SimMdk88::Unplug(0);
  EXPECT_FALSE(ModSound::Start(440, 0.5));
  EXPECT_EQ(NotebookCapture::Lines().back().text.rfind("Mdk 8+8 error: ", 0), 0u);
  SoundDevices::Shutdown();
  EXPECT_FALSE(Mdk88Interface::DeviceIsOpen());
}

TEST_F(SoundDevicesTest, AbortingTheMdk88OpenLeavesTheSystemSound) {
  SimRig::Install({.units = 0, .virtualClock = true, .hid = false});
  Alert::QueueAnswers({2});
  EXPECT_FALSE(SoundDevices::Install(3));
  // Abort ends on type 1, whereas a refused kind in the tests above ends on 0.
  EXPECT_EQ(SoundDevices::GetType(), 1);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text,
            "Initializing Sound - Mdk 8+8 error: No Device. Please, check power and connections.");
}

// An unattended run (nobody to answer): the question's default, Retry,
// would open the missing unit again and again; the choice ends as Abort.
TEST_F(SoundDevicesTest, WithNobodyToAnswerAMissingMdk88UnitIsNotRetriedForever) {
  SimRig::Install({.units = 0, .virtualClock = true, .hid = false});
  // The flag is global, so it is put back before the part below, which needs its queued answers to
  // be used.
  const bool unattended = Alert::Unattended;
  Alert::Unattended = true;
  EXPECT_FALSE(SoundDevices::Install(3));
  Alert::Unattended = unattended;
  EXPECT_EQ(SoundDevices::GetType(), 1);
  EXPECT_EQ(Alert::Questions().size(), 1u);
  // With somebody there, Retry asks again.
  Alert::ClearQuestions();
  // Answer 3 is Retry, which opens again and asks a second time; answer 2 is Abort and ends the
  // loop, hence two questions.
  Alert::QueueAnswers({3, 2});
  EXPECT_FALSE(SoundDevices::Install(3));
  EXPECT_EQ(Alert::Questions().size(), 2u);
}

TEST_F(SoundDevicesTest, SetToneNeedsAnOpenDevice) {
  char message[64] = {};
  EXPECT_FALSE(Lun12Device::SetTone(440, 0.5, message));
  EXPECT_STREQ(message, "Lun12 sound: channel not open");
}

}  // namespace
