/*
 * Drives the Mdk88 acquisition calls against simulated units, both the single dovur and the
 * continuous acquisition, along with the service log. A continuous run initializes each unit, arms
 * the device, may fill the output ring, starts, asks for the status to learn how many input frames
 * can be read, and stops. Time moves through SimClock::Advance, with one frame every 5 us at
 * interval 1. The tests look at two sides: the result codes and samples the caller gets, and the
 * transactions the simulated unit recorded, which show what was sent, how large it was and in
 * which order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "Mdk88DriverFixture.h"
#include "Mdk88TestSupport.h"
#include "acquisition/devices/mdk88/Mdk88UnitCommand.h"

namespace {

namespace Reg = Mdk88Register;

// Channel codes of a sequence of one entry: ADC 0 in, DAC 0 out.
const int32_t kAdc0[1] = {1}, kDac0[1] = {1}, kNone[1] = {0};

// Collects copies of the writes to one register in the order they were recorded, so the result
// stays usable after ClearTransactions.
std::vector<SimMdk88::Transaction> Writes(int32_t unit, int64_t address) {
  std::vector<SimMdk88::Transaction> out;
  for (const auto& t : SimMdk88::Transactions(unit)) {
    if (t.write && t.address == address) out.push_back(t);
  }
  return out;
}

int32_t Reads(int32_t unit, int64_t address) {
  int32_t n = 0;
  for (const auto& t : SimMdk88::Transactions(unit)) n += !t.write && t.address == address;
  return n;
}

// Adds short forms of the long driver calls to the driver fixture, which holds driver_ and
// device_.
class Mdk88AcquisitionTest : public Mdk88DriverTest {
 protected:
  void OpenOne() {
    SimMdk88::AddUnit({});
    OpenDriver();
    OpenDevice();
    // Opening talks to the unit as well; dropping those transactions lets the tests count from
    // zero.
    SimMdk88::ClearTransactions(0);
  }
  // Sets up a sequence of one entry at interval 1, using only the first input and the first output
  // slot.
  int32_t Initialize(int32_t unit, const int32_t* in1, const int32_t* out1, int32_t trigger = 0) {
    return Mdk88_ContinuousInitialize(device_, unit, 1, in1, kNone, out1, kNone, 1, trigger, 0);
  }
  int32_t Status(int32_t unit, int32_t mask, int32_t* status = nullptr, int32_t* clipping = nullptr,
                 int32_t* input = nullptr, int32_t* output = nullptr) {
    // Stand in for values the caller did not ask for, so the driver gets a valid pointer for each
    // of them.
    int32_t s, c, i, o;
    const int32_t result = Mdk88_ContinuousGetUnitStatus(device_, unit, mask, status ? status : &s,
                                                         clipping ? clipping : &c, input ? input : &i,
                                                         output ? output : &o);
    return result;
  }
};

TEST_F(Mdk88AcquisitionTest, DovurLoopsTheOutputBackToTheInput) {
  OpenOne();
  std::vector<int16_t> out(100), in(100, -1);
  // The ramp runs from -15000 to 14700 in steps of 300. Its values all differ and none is -1, so a
  // shifted or unwritten input sample makes the comparison fail.
  for (int i = 0; i < 100; ++i) out[i] = static_cast<int16_t>(i * 300 - 15000);
  const int16_t* outSlots[1] = {out.data()};
  int16_t* inSlots[1] = {in.data()};
  ASSERT_EQ(Mdk88_Dovur(device_, 0, 1, kAdc0, kNone, kDac0, kNone, 10, 100, outSlots, 100, inSlots), 0);
  EXPECT_EQ(in, out);
  const auto dovur = Writes(0, Reg::kDovur);
  ASSERT_EQ(dovur.size(), 1u);
  // 512 bytes of settings and 200 bytes of samples make 712, which is rounded up to one block of
  // 4096.
  EXPECT_EQ(dovur[0].size, 4096);
  EXPECT_EQ(Reads(0, Reg::kFifo), 1);
  // The output holds its last sample, 14700, after the dovur has ended.
  EXPECT_EQ(SimMdk88::DacValue(0, 0), out.back());
}

TEST_F(Mdk88AcquisitionTest, DovurWriteSizes) {
  OpenOne();
  std::vector<int16_t> out(2000, 5), in(10);
  const int16_t* outSlots[1] = {out.data()};
  int16_t* inSlots[1] = {in.data()};
  // 512 + 3584 = 4096 bytes; 512 + 3586 needs a second block; no output: 512.
  ASSERT_EQ(Mdk88_Dovur(device_, 0, 1, kNone, kNone, kDac0, kNone, 1, 1792, outSlots, 0, inSlots), 0);
  ASSERT_EQ(Mdk88_Dovur(device_, 0, 1, kNone, kNone, kDac0, kNone, 1, 1793, outSlots, 0, inSlots), 0);
  ASSERT_EQ(Mdk88_Dovur(device_, 0, 1, kAdc0, kNone, kNone, kNone, 1, 0, outSlots, 10, inSlots), 0);
  const auto dovur = Writes(0, Reg::kDovur);
  ASSERT_EQ(dovur.size(), 3u);
  EXPECT_EQ(dovur[0].size, 4096);
  EXPECT_EQ(dovur[1].size, 8192);
  EXPECT_EQ(dovur[2].size, 512);
  EXPECT_EQ(Reads(0, Reg::kFifo), 1);  // output-only dovurs read nothing
}

TEST_F(Mdk88AcquisitionTest, DovurCountsAreCheckedBeforeAnythingIsSent) {
  OpenOne();
  // Longer than the 262145 samples claimed below, so the buffer itself never limits the test.
  std::vector<int16_t> data(300000, 1);
  const int16_t* outSlots[1] = {data.data()};
  int16_t* inSlots[1] = {data.data()};
  // A direction with a channel needs a count above zero: a missing input count gives 40, a missing
  // output count 41. One sample above 262144 gives 44 for output and 43 for input, and a sequence
  // without entries gives 28.
  EXPECT_EQ(Mdk88_Dovur(device_, 0, 1, kAdc0, kNone, kDac0, kNone, 1, 10, outSlots, 0, inSlots), 40);
  EXPECT_EQ(Mdk88_Dovur(device_, 0, 1, kAdc0, kNone, kDac0, kNone, 1, 0, outSlots, 10, inSlots), 41);
  EXPECT_EQ(Mdk88_Dovur(device_, 0, 1, kAdc0, kNone, kDac0, kNone, 1, 262145, outSlots, 10, inSlots), 44);
  EXPECT_EQ(Mdk88_Dovur(device_, 0, 1, kAdc0, kNone, kDac0, kNone, 1, 10, outSlots, 262145, inSlots), 43);
  EXPECT_EQ(Mdk88_Dovur(device_, 0, 0, kAdc0, kNone, kDac0, kNone, 1, 10, outSlots, 10, inSlots), 28);
  EXPECT_TRUE(Writes(0, Reg::kDovur).empty());
}

TEST_F(Mdk88AcquisitionTest, ActiveHandlesRefuseOtherWork) {
  OpenOne();
  // The arrays hold one entry, so a count of 9 has to be refused before the channel codes are
  // read.
  EXPECT_EQ(Mdk88_ContinuousInitialize(device_, 0, 9, kAdc0, kNone, kDac0, kNone, 9, 0, 0), 28);
  EXPECT_EQ(Initialize(0, kAdc0, kDac0, 2), 31);
  ASSERT_EQ(Initialize(0, kAdc0, kDac0), 0);
  // From here on the handle is active, even before any start, and the calls below are refused with
  // 4 until the stop.
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  EXPECT_EQ(Mdk88_ContinuousArm(device_), 4);
  EXPECT_EQ(Mdk88_ControlOutputWrite(device_, 0, 0, 1.0), 4);
  EXPECT_EQ(Initialize(0, kAdc0, kDac0), 4);
  int32_t clipping = 0;
  EXPECT_EQ(Mdk88_UnitGetClipping(device_, 0, &clipping), 4);
  int16_t sample = 0;
  const int16_t* outSlots[1] = {&sample};
  int16_t* inSlots[1] = {&sample};
  EXPECT_EQ(Mdk88_Dovur(device_, 0, 1, kAdc0, kNone, kDac0, kNone, 1, 1, outSlots, 1, inSlots), 4);
  EXPECT_EQ(Mdk88_ContinuousStop(device_), 0);
  EXPECT_EQ(Mdk88_ControlOutputWrite(device_, 0, 0, 1.0), 0);
  // Stop on an idle handle stops the units again.
  const size_t stops = Writes(0, Reg::kRecording).size();
  // The stop is sent without regard to the idle state: exactly one more write to the recording
  // register, carrying the stop code.
  EXPECT_EQ(Mdk88_ContinuousStop(device_), 0);
  const auto recording = Writes(0, Reg::kRecording);
  ASSERT_EQ(recording.size(), stops + 1);
  EXPECT_EQ(recording.back().firstByte, Reg::kStop);
}

TEST_F(Mdk88AcquisitionTest, ClippingBitsAndTheKeepMask) {
  OpenOne();
  ASSERT_EQ(Initialize(0, kAdc0, kNone), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  int32_t clipping = -1;
  SimMdk88::SetClipping(0, 0x03);
  // The mask names the clipping bits to keep after they are reported. With 0 nothing is kept, so
  // 0x03 is seen once and the next call gives 0.
  ASSERT_EQ(Status(0, 0, nullptr, &clipping), 0);
  EXPECT_EQ(clipping, 0x03);
  ASSERT_EQ(Status(0, 0, nullptr, &clipping), 0);
  EXPECT_EQ(clipping, 0);  // reported once, then cleared
  SimMdk88::SetClipping(0, 0x04);
  ASSERT_EQ(Status(0, -1, nullptr, &clipping), 0);
  // The first call used -1, which keeps all bits, so the second still finds 0x04 although the unit
  // has reported no new clipping.
  ASSERT_EQ(Status(0, -1, nullptr, &clipping), 0);
  EXPECT_EQ(clipping, 0x04);  // kept until the next arm
  ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  ASSERT_EQ(Status(0, -1, nullptr, &clipping), 0);
  EXPECT_EQ(clipping, 0);
}

TEST_F(Mdk88AcquisitionTest, OutputUnderflowIsReportedWhenOutputIsPending) {
  OpenOne();
  ASSERT_EQ(Initialize(0, kNone, kDac0), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);  // the output ring was left empty
  int32_t status = -1, output = 0;
  ASSERT_EQ(Status(0, -1, &status, nullptr, nullptr, &output), 0);
  // Running dry is no error as long as no output is waiting to be sent.
  EXPECT_EQ(status, 0);
  std::vector<int16_t> samples(100, 1);
  const int16_t* slots[1] = {samples.data()};
  // These 100 frames come too late for an output that has already run dry. Now that output is
  // pending, the status call itself returns 16, and returns it again when repeated.
  Mdk88_ContinuousOutputWrite(device_, 0, 100, slots);
  EXPECT_EQ(Status(0, -1), 16);
  ASSERT_EQ(Status(0, -1, &status), 16);
  SimClock::Advance(0.2);  // the polling thread records it as well
  Mdk88_ContinuousStop(device_);
}

TEST_F(Mdk88AcquisitionTest, InputOverflowIsReportedInTheUnitStatus) {
  OpenOne();
  ASSERT_EQ(Initialize(0, kAdc0, kNone), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  SimClock::Advance(2.0);  // 400000 frames into a FIFO of 262144
  int32_t status = -1;
  ASSERT_EQ(Status(0, -1, &status), 0);
  // An overflow is delivered as the unit's status while the call succeeds with 0; the underflow in
  // the test before makes the call itself fail.
  EXPECT_EQ(status, 15);
  EXPECT_NE(SimMdk88::StateBits(0) & Reg::kInputOverflow, 0);
  Mdk88_ContinuousStop(device_);
}

TEST_F(Mdk88AcquisitionTest, ExternalTriggerHoldsTheStart) {
  OpenOne();
  // The trigger argument 1 makes the start only ready the unit; frames are counted from the
  // trigger on.
  ASSERT_EQ(Initialize(0, kAdc0, kNone, 1), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  SimClock::Advance(0.01);
  EXPECT_EQ(SimMdk88::SequenceCount(0), 0u);
  SimMdk88::Trigger(0);
  SimClock::Advance(0.01);
  // Counted from the start instead, the 20 ms that have passed would give 4000 frames.
  EXPECT_EQ(SimMdk88::SequenceCount(0), 2000u);  // 10 ms of 5 us frames
  Mdk88_ContinuousStop(device_);
}

TEST_F(Mdk88AcquisitionTest, UnitsStartLastFirstAndAFailedStartStopsTheOthers) {
  AddPair();
  OpenDriver();
  OpenDevice();
  for (int32_t unit : {0, 1}) ASSERT_EQ(Initialize(unit, kAdc0, kNone), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  const auto master = Writes(0, Reg::kRecording), slave = Writes(1, Reg::kRecording);
  ASSERT_FALSE(master.empty());
  ASSERT_FALSE(slave.empty());
  EXPECT_EQ(master.back().firstByte, Reg::kStart);
  // Unit 1 receives its start before unit 0 does, so the last start written is the one of unit 0.
  EXPECT_LT(slave.back().order, master.back().order);
  ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);

  SimMdk88::ClearTransactions(1);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  // Set after the arm, so the fault hits the start of unit 0. Unit 1 is already running by then
  // and has to be stopped again, which gives the start and stop pair checked below.
  SimMdk88::FailNextTransfers(0, 1, SimMdk88::Fault::IOError);
  EXPECT_EQ(Mdk88_ContinuousStart(device_), 18);
  const auto stopped = Writes(1, Reg::kRecording);
  ASSERT_EQ(stopped.size(), 2u);
  EXPECT_EQ(stopped[0].firstByte, Reg::kStart);
  EXPECT_EQ(stopped[1].firstByte, Reg::kStop);
  ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);

  // An arm failure on unit 0 leaves unit 1 unarmed.
  SimMdk88::ClearTransactions(1);
  SimMdk88::FailNextTransfers(0, 1, SimMdk88::Fault::IOError);
  // Arming goes the other way round from starting, unit 0 first, so its failure comes before any
  // settings reach unit 1.
  EXPECT_EQ(Mdk88_ContinuousArm(device_), 18);
  EXPECT_TRUE(Writes(1, Reg::kSettings).empty());
  EXPECT_EQ(Mdk88_ControlOutputWrite(device_, 1, 0, 1.0), 0);  // still idle
}

TEST_F(Mdk88AcquisitionTest, ClosingARunningHandleEndsItsThreadButNotTheRecording) {
  OpenOne();
  ASSERT_EQ(Initialize(0, kAdc0, kNone), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  // Lets simulated time pass while the handle is running, so that it is closed in the middle of an
  // acquisition.
  SimClock::Advance(0.5);
  Mdk88_DeviceClose(device_);
  device_ = nullptr;
  // Closing ends the session without sending a stop, so the unit itself goes on recording.
  EXPECT_TRUE(SimMdk88::IsRunning(0));
  OpenDevice();  // the session was closed: the device opens again
}

TEST_F(Mdk88AcquisitionTest, StopRightAfterArmEndsTheThreadWithoutAPoll) {
  OpenOne();
  ASSERT_EQ(Initialize(0, kAdc0, kNone), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  // The clock is not advanced between arm and stop, so no polling interval passes and the stop
  // must end the thread by itself.
  ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);
  EXPECT_EQ(Reads(0, Reg::kRecording), 0);  // no status read: no poll ran
}

TEST_F(Mdk88AcquisitionTest, TheTransactionLogOfASessionIsWellFormed) {
  SimMdk88::AddUnit({});
  const std::string path = Mdk88Test::TempPath("session.html");
  ASSERT_EQ(Mdk88_DriverOpen(&driver_, 1), 0);
  // Opened and enabled before the refresh, because the refresh scans the units and those reads are
  // to appear in the log.
  ASSERT_EQ(Mdk88_ServiceLogOpen(driver_, path.c_str()), 0);
  ASSERT_EQ(Mdk88_ServiceLogEnable(driver_, -1), 0);
  ASSERT_EQ(Mdk88_DriverRefreshConfiguration(driver_), 0);
  OpenDevice();
  ASSERT_EQ(Mdk88_ControlOutputWrite(device_, 0, 1, 2.5), 0);
  std::vector<int16_t> out(50, 3), in(50);
  const int16_t* outSlots[1] = {out.data()};
  int16_t* inSlots[1] = {in.data()};
  ASSERT_EQ(Mdk88_Dovur(device_, 0, 1, kAdc0, kNone, kDac0, kNone, 4, 50, outSlots, 50, inSlots), 0);
  ASSERT_EQ(Initialize(0, kAdc0, kDac0), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  Mdk88_ContinuousOutputWrite(device_, 0, 50, outSlots);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  // 0.1 ms is 20 frames, fewer than the 50 written, so the output has not run dry when the status
  // is read.
  SimClock::Advance(0.0001);
  ASSERT_EQ(Status(0, -1), 0);
  ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);
  uint8_t block[64];
  // The unlock comes before the EEPROM write below.
  ASSERT_EQ(Mdk88_ServiceUnlock(driver_, 0, 0, 1), 0);
  ASSERT_EQ(Mdk88_ServiceWriteEEPROM(driver_, 0, 0, 0x3000, 64, block), 0);
  ASSERT_EQ(Mdk88_ServiceWritePortE(driver_, 0, 0, 20, block), 0);
  ASSERT_EQ(Mdk88_ServiceReadPortE(driver_, 0, 0, 20, block), 0);
  Mdk88_DeviceClose(device_);
  device_ = nullptr;
  Mdk88_DriverClose(driver_);  // closes the log
  driver_ = nullptr;
  const std::string html = Mdk88Test::ReadFile(path);
  int pairs = 0;
  EXPECT_EQ(Mdk88Test::CheckHtml(html, &pairs), "");
  EXPECT_GT(pairs, 100);
  // The sizes follow from the 50 frame dovur: 3584 is the 4096 byte block less 512 bytes of
  // settings, and 50 output samples take 100 bytes. The input's 102 bytes are 51 samples, one more
  // than was asked for.
  for (const char* title :
       {"Command signature read</p>", "Signature read <em>decoded values from device EEPROM</em></p>",
        "EEPROM read</p>", "Recording control</p>", "Control write: value 6144</p>", "Recording settings</p>",
        "Data output transfer size 3584 bytes output 100 bytes", "Data input transfer size 4096 bytes input 102 bytes",
        "Recording status</p>", "Data transfer size</p>", "EEPROM write</p>", "Port E write transfer size 20 bytes",
        "Port E read transfer size 20 bytes", "<li>Operation code 1 <em>start</em></li>"}) {
    EXPECT_NE(html.find(title), std::string::npos) << title;
  }
  // The closing tags are 14 characters long and are written when the driver closes the log.
  EXPECT_EQ(html.substr(html.size() - 14), "</body></html>");
}

}  // namespace

namespace {

TEST_F(Mdk88AcquisitionTest, AsynchronousSlotsThroughTheFunctionInterface) {
  SimMdk88::AddUnit({});
  OpenDriver();
  ASSERT_EQ(Mdk88_DeviceConnect(driver_, 0, &device_), 0);
  int32_t units = 0;
  ASSERT_EQ(Mdk88_ServiceGetUnitCount(driver_, 0, &units), 0);
  EXPECT_EQ(units, 1);
  // Only device 0 exists, so index 1 is refused with 25.
  EXPECT_EQ(Mdk88_ServiceGetUnitCount(driver_, 1, &units), 25);
  // ADC 0 and ADC 1 in, DAC 0 and DAC 1 out; the second slot of each direction on its own.
  const int32_t in1[1] = {1}, in2[1] = {2}, out1[1] = {1}, out2[1] = {2};
  ASSERT_EQ(Mdk88_ContinuousInitialize(device_, 0, 1, in1, in2, out1, out2, 1, 0, 0), 0);
  // Takes slot 1 out of the common transfers. It is then written and read through the asynchronous
  // calls, and its place in the slot arrays below is null.
  Mdk88_AsynchronousOutputSet(device_, 0, 1, 1, 0);
  Mdk88_AsynchronousInputSet(device_, 0, 1, 1);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  std::vector<int16_t> dac0(400), dac1(400);
  // One ramp rises and the other falls, so the sign of a sample tells which slot it came from.
  for (int i = 0; i < 400; ++i) {
    dac0[i] = static_cast<int16_t>(i);
    dac1[i] = static_cast<int16_t>(-i);
  }
  const int16_t* outSlots[2] = {dac0.data(), nullptr};
  Mdk88_ContinuousOutputWrite(device_, 0, 400, outSlots);
  int32_t frames = 0;
  EXPECT_EQ(Mdk88_AsynchronousOutputGetAvailable(device_, 0, 1, &frames), 131071);  // two slots share the ring
  Mdk88_AsynchronousOutputWrite(device_, 0, 1, 400, dac1.data());
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  // Half of the 400 frames written to each slot, so neither output runs dry.
  SimClock::Advance(0.001);  // 200 frames
  int32_t status = -1, clipping = 0, input = 0, output = 0;
  ASSERT_EQ(Mdk88_ContinuousGetUnitStatus(device_, 0, -1, &status, &clipping, &input, &output), 0);
  ASSERT_EQ(status, 0);
  ASSERT_GE(input, 100);
  std::vector<int16_t> adc0(input), adc1(input);
  int16_t* inSlots[2] = {adc0.data(), nullptr};
  Mdk88_ContinuousInputRead(device_, 0, input, inSlots);
  // The common read took slot 0 only, so slot 1 still has the full number of frames waiting.
  EXPECT_EQ(Mdk88_AsynchronousInputGetAvailable(device_, 0, 1, &frames), input);
  Mdk88_AsynchronousInputRead(device_, 0, 1, input, adc1.data());
  for (int i = 0; i < input; ++i) {
    ASSERT_EQ(adc0[i], i) << i;
    ASSERT_EQ(adc1[i], -i) << i;
  }
  ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);
}

TEST_F(Mdk88AcquisitionTest, LoggingCanBeSwitchedOffAndTheLogClosed) {
  SimMdk88::AddUnit({});
  const std::string path = Mdk88Test::TempPath("switched.html");
  ASSERT_EQ(Mdk88_DriverOpen(&driver_, 1), 0);
  ASSERT_EQ(Mdk88_ServiceLogOpen(driver_, path.c_str()), 0);
  ASSERT_EQ(Mdk88_ServiceLogEnable(driver_, -1), 0);
  ASSERT_EQ(Mdk88_DriverRefreshConfiguration(driver_), 0);
  // Read while the log is still open. The comparisons below rely on the entries written so far
  // having reached the file already.
  const size_t scanned = Mdk88Test::ReadFile(path).size();
  ASSERT_EQ(Mdk88_ServiceLogDisable(driver_), 0);
  OpenDevice();
  ASSERT_EQ(Mdk88_ControlOutputWrite(device_, 0, 0, 1.0), 0);
  EXPECT_EQ(Mdk88Test::ReadFile(path).size(), scanned);
  ASSERT_EQ(Mdk88_ServiceLogClose(driver_), 0);
  ASSERT_EQ(Mdk88_ServiceLogEnable(driver_, -1), 0);  // no file: stays off
  ASSERT_EQ(Mdk88_ControlOutputWrite(device_, 0, 0, 1.0), 0);
  const std::string html = Mdk88Test::ReadFile(path);
  // Only the 14 characters of the closing tags were added; neither control write left an entry.
  EXPECT_EQ(html.size(), scanned + 14);
  EXPECT_EQ(Mdk88Test::CheckHtml(html), "");
}

}  // namespace

namespace {

TEST_F(Mdk88AcquisitionTest, InputIsFetchedInBlocksOfWholeGroupsOfFourFrames) {
  OpenOne();
  // Three input samples per frame (entry 1: ADC 0 and ADC 1, entry 2: ADC 2)
  // at an interval of 2 ticks: one frame every 10 us.
  const int32_t in1[2] = {1, 3}, in2[2] = {2, 0}, none[2] = {0, 0};
  ASSERT_EQ(Mdk88_ContinuousInitialize(device_, 0, 2, in1, in2, none, none, 2, 0, 0), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  // The status call below has to fetch 3000 frames of 6 bytes, 18000 bytes in all.
  SimClock::Advance(0.03001);  // 3001 frames, 3000 of them ready (counter delay 1)
  SimMdk88::ClearTransactions(0);
  int32_t status = -1, clipping = 0, input = 0, output = 0;
  ASSERT_EQ(Mdk88_ContinuousGetUnitStatus(device_, 0, -1, &status, &clipping, &input, &output), 0);
  EXPECT_EQ(input, 3000);
  std::vector<std::pair<int64_t, int64_t>> fifo;  // (transfer-size data size, FIFO read size)
  uint32_t announced = 0;
  // Pairs each FIFO read with the data size most recently written to the transfer size register.
  for (const auto& t : SimMdk88::Transactions(0)) {
    if (t.write && t.address == Reg::kTransferSize) announced = t.dataSize;
    if (!t.write && t.address == Reg::kFifo) fifo.emplace_back(announced, t.size);
  }
  // A group of four frames takes 24 bytes. 682 groups fit into 16384 bytes and make 16368, which
  // is 2728 frames; the remaining 272 frames make 1632. The reads themselves are rounded up to
  // whole blocks of 4096.
  EXPECT_EQ(fifo, (std::vector<std::pair<int64_t, int64_t>>{{16368, 16384}, {1632, 4096}}));
  ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);
}

TEST_F(Mdk88AcquisitionTest, AFailedDovurWriteEndsTheDovur) {
  OpenOne();
  std::vector<int16_t> data(10, 1);
  const int16_t* outSlots[1] = {data.data()};
  int16_t* inSlots[1] = {data.data()};
  // The fault hits the write that carries settings and samples. The dovur then returns 20 without
  // trying to read the FIFO.
  SimMdk88::FailNextTransfers(0, 1, SimMdk88::Fault::ShortWrite);
  EXPECT_EQ(Mdk88_Dovur(device_, 0, 1, kAdc0, kNone, kDac0, kNone, 1, 10, outSlots, 10, inSlots), 20);
  EXPECT_EQ(Reads(0, Reg::kFifo), 0);
}

}  // namespace

namespace {

TEST_F(Mdk88AcquisitionTest, AnOverflowFoundByCountingOnlyDrainsWhatWasReady) {
  // The unit's FIFO holds more than its device information says, so the
  // unit reports no overflow: the driver finds it by counting frames.
  SimMdk88::UnitConfig c;
  // The driver calculates with 4096 samples, while the unit really holds 65536 and so loses
  // nothing itself.
  c.inputFifoSamples = 4096;
  c.actualInputFifoSamples = 65536;
  SimMdk88::AddUnit(c);
  OpenDriver();
  OpenDevice();
  ASSERT_EQ(Initialize(0, kAdc0, kNone), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  SimClock::Advance(0.025005);  // 5001 frames: 5000 ahead of what was fetched
  int32_t status = -1, clipping = 0, input = 0, output = 0;
  ASSERT_EQ(Mdk88_ContinuousGetUnitStatus(device_, 0, -1, &status, &clipping, &input, &output), 0);
  // The count is already past 4096, yet the frames captured before that point are still handed
  // over with status 0.
  EXPECT_EQ(status, 0);
  // 4096 - 1 = 4095 frames hold 1023 whole groups, and 1023 * 4 = 4092.
  EXPECT_EQ(input, 4092);  // the FIFO's 4096 frames less the counter delay, in groups of four
  SimClock::Advance(0.01);
  ASSERT_EQ(Mdk88_ContinuousGetUnitStatus(device_, 0, -1, &status, &clipping, &input, &output), 0);
  EXPECT_EQ(input, 4092);  // nothing more is fetched after the overflow
  ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);
}

}  // namespace

namespace {

// Every unit of a device is set up for a continuous acquisition, also one
// that carries no channel in this sweep: it is armed, started, polled and
// stopped with the others and moves no samples, while the unit beside it
// loops its output back as usual. A dovur without any channel only writes
// its settings.
TEST_F(Mdk88AcquisitionTest, AUnitWithoutChannelsRunsBesideTheOthers) {
  AddPair();
  OpenDriver();
  OpenDevice();
  ASSERT_EQ(Initialize(0, kAdc0, kDac0), 0);
  ASSERT_EQ(Mdk88_ContinuousInitialize(device_, 1, 1, kNone, kNone, kNone, kNone, 1, 0, 0), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  // Twice the 2000 frames that will run, so unit 0 still has output left when its status is read,
  // and the comparison below stays inside this buffer.
  std::vector<int16_t> out(4000);
  std::iota(out.begin(), out.end(), int16_t{-2000});
  const int16_t* outSlots[1] = {out.data()};
  Mdk88_ContinuousOutputWrite(device_, 0, 4000, outSlots);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  SimClock::Advance(0.01);  // 2000 frames
  int32_t status = -1, input = 0, output = -1;
  ASSERT_EQ(Status(1, -1, &status, nullptr, &input, &output), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(input, 0);
  EXPECT_EQ(output, 0);
  ASSERT_EQ(Status(0, -1, &status, nullptr, &input), 0);
  EXPECT_EQ(status, 0);
  ASSERT_GE(input, 1000);
  std::vector<int16_t> in(input);
  int16_t* inSlots[1] = {in.data()};
  Mdk88_ContinuousInputRead(device_, 0, input, inSlots);
  // Loopback on unit 0 starts at the first sample, with no frame lost or moved by the idle unit
  // beside it.
  EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
  EXPECT_EQ(Mdk88_ContinuousStop(device_), 0);

  SimMdk88::ClearTransactions(1);
  // Both counts are 0, so null slot arrays are accepted.
  EXPECT_EQ(Mdk88_Dovur(device_, 1, 1, kNone, kNone, kNone, kNone, 1, 0, nullptr, 0, nullptr), 0);
  const auto dovur = Writes(1, Reg::kDovur);
  ASSERT_EQ(dovur.size(), 1u);
  // Only the 512 bytes of settings; without samples there is no rounding up to 4096, and nothing
  // is read back.
  EXPECT_EQ(dovur[0].size, 512);
  EXPECT_EQ(Reads(1, Reg::kFifo), 0);
}

}  // namespace
