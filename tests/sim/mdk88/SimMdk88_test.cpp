#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <vector>

#include "acquisition/devices/UnivUSB.h"
#include "acquisition/devices/mdk88/Mdk88.h"
#include "acquisition/devices/mdk88/Mdk88DeviceInfo.h"
#include "acquisition/devices/mdk88/Mdk88File.h"
#include "platform/HostMounts.h"
#include "sim/hid/SimHid.h"
#include "sim/mdk88/SimClock.h"
#include "sim/mdk88/SimMdk88.h"
#include "sim/mdk88/SimRig.h"

namespace {

TEST(SimMdk88, EepromHoldsTheBootImageAndAValidDeviceInformation) {
  SimMdk88::Reset();
  SimMdk88::UnitConfig c;
  c.unitSerial = "123456000000000";
  c.counterDelay = 7;
  const int32_t id = SimMdk88::AddUnit(c);
  const std::vector<uint8_t> eeprom = SimMdk88::Eeprom(id);
  ASSERT_EQ(eeprom.size(), 16384u);
  uint32_t sum = 0;
  for (int32_t i = 0; i < SimMdk88::kBootImageLength; ++i) sum += eeprom[i];
  EXPECT_EQ(sum, SimMdk88::kBootImageSum);
  EXPECT_EQ(eeprom[8] | (eeprom[9] << 8), SimMdk88::kBootImageVersion);
  Mdk88DeviceInfo::DeviceInformation r;
  ASSERT_TRUE(Mdk88DeviceInfo::FromImage(eeprom.data() + 0x3E00, r));
  char error[80] = {};
  EXPECT_TRUE(Mdk88DeviceInfo::ValidateDeviceInformation(r, error)) << error;
  EXPECT_TRUE(Mdk88DeviceInfo::ValidateCRC(r, error));
  EXPECT_EQ(r.sequence_counter_delay, 7);
  SimMdk88::Reset();
}

class SimRigTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (device_ != nullptr) Mdk88_DeviceClose(device_);
    if (driver_ != nullptr) Mdk88_DriverClose(driver_);
    SimRig::Remove();
  }
  void Open() {
    ASSERT_EQ(Mdk88_DriverOpen(&driver_, 1), 0);
    ASSERT_EQ(Mdk88_DriverRefreshConfiguration(driver_), 0);
    ASSERT_EQ(Mdk88_DeviceOpen(driver_, 0, 0, &device_), 0);
  }
  Mdk88DriverHandle driver_ = nullptr;
  Mdk88DeviceHandle device_ = nullptr;
};

TEST_F(SimRigTest, OneCallInstallsTheRigAndRemoveRestoresTheHost) {
  SimRig::Install({});
  EXPECT_TRUE(SimRig::IsInstalled());
  EXPECT_FALSE(SimClock::IsVirtual());
  Open();
  int32_t units = 0;
  Mdk88_DeviceGetUnitCount(device_, &units);
  EXPECT_EQ(units, 1);
  UnivUSB_Handle tone = UnivUSB_Initialize(UnivUSB_VENDOR, SimHid::kToneGeneratorProduct, 1);
  EXPECT_NE(tone, nullptr);
  UnivUSB_Shutdown(tone);
  Mdk88_DeviceClose(device_);
  device_ = nullptr;
  Mdk88_DriverClose(driver_);
  driver_ = nullptr;
  SimRig::Remove();
  EXPECT_FALSE(SimRig::IsInstalled());
  std::vector<HostMounts::MountPoint> points(512);
  int32_t error = 0;
  const int32_t count = HostMounts::Scan(points.data(), 512, &error);
  for (int32_t i = 0; i < count; ++i) EXPECT_NE(std::string(points[i]), "/Volumes/KDRL Mdk88");
}

TEST_F(SimRigTest, TwoUnitsFormOneDevice) {
  SimRig::Install({.units = 2, .virtualClock = true, .hid = false});
  Open();
  int32_t units = 0;
  Mdk88_DeviceGetUnitCount(device_, &units);
  EXPECT_EQ(units, 2);
}

TEST_F(SimRigTest, FramePeriodFollowsTheSequenceAndItsInterval) {
  SimRig::Install({.units = 1, .virtualClock = true, .hid = false});
  Open();
  // Three entries at an interval of 7 ticks of 5 us: one frame per 35 us.
  const int32_t in1[3] = {1, 3, 5}, none[3] = {0, 0, 0};
  ASSERT_EQ(Mdk88_ContinuousInitialize(device_, 0, 3, in1, none, none, none, 7, 0, 0), 0);
  ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
  ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
  SimClock::Advance(0.035);
  EXPECT_EQ(SimMdk88::SequenceCount(0), 1000u);
  ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);
}

TEST_F(SimRigTest, DigitalWordsAreRecordedAndLoopedBack) {
  SimRig::Install({.units = 1, .virtualClock = true, .hid = false});
  Open();
  // One entry: user digital output and amplifier digital output out, both digital inputs in.
  const int32_t in1[1] = {10}, in2[1] = {11}, out1[1] = {6}, out2[1] = {7};
  std::vector<int16_t> user = {1, 1, 2, 3}, amplifier = {0x10, 0x20, 0x20, 0x40}, userIn(4), ampIn(4);
  const int16_t* outSlots[2] = {user.data(), amplifier.data()};
  int16_t* inSlots[2] = {userIn.data(), ampIn.data()};
  ASSERT_EQ(Mdk88_Dovur(device_, 0, 1, in1, in2, out1, out2, 1, 4, outSlots, 4, inSlots), 0);
  EXPECT_EQ(userIn, user);
  EXPECT_EQ(ampIn, amplifier);
  const auto words = SimMdk88::DigitalWrites(0);
  ASSERT_EQ(words.size(), 6u);  // changes only
  EXPECT_EQ(words[0].port, 0);
  EXPECT_EQ(words[0].value, 1);
  EXPECT_EQ(words[1].port, 1);
  EXPECT_EQ(words[1].value, 0x10);
  EXPECT_EQ(words.back().port, 1);
  EXPECT_EQ(words.back().value, 0x40);
  EXPECT_EQ(words.back().frame, 3u);
}

struct AnalogSeen {
  int32_t id, dac;
  int16_t value;
  double time;
};
std::vector<AnalogSeen> gAnalog;
void RecordAnalog(void*, int32_t id, int32_t dac, int16_t value, double time) { gAnalog.push_back({id, dac, value, time}); }

TEST_F(SimRigTest, DeviceSeesEachNewDacValueAtItsFrameTime) {
  SimRig::Install({.units = 1, .virtualClock = true, .hid = false});
  gAnalog.clear();
  SimMdk88::SetDeviceAnalog(&RecordAnalog, nullptr);
  Open();
  // DAC 3 and DAC 0 out, both digital inputs in.
  const int32_t in1[1] = {10}, in2[1] = {11}, out1[1] = {4}, out2[1] = {1};
  std::vector<int16_t> stim = {100, 100, -2000, -2000}, other = {0, 7, 7, 7}, userIn(4), ampIn(4);
  const int16_t* outSlots[2] = {stim.data(), other.data()};
  int16_t* inSlots[2] = {userIn.data(), ampIn.data()};
  ASSERT_EQ(Mdk88_Dovur(device_, 0, 1, in1, in2, out1, out2, 1, 4, outSlots, 4, inSlots), 0);
  // changes only, in frame order, each at a later time than the one before;
  // the device sees the volts on the line: the code through its
  // converter's offset of the unit's device information, rounded to a code
  const std::vector<uint8_t> eeprom = SimMdk88::Eeprom(0);
  Mdk88DeviceInfo::DeviceInformation info{};
  ASSERT_TRUE(Mdk88DeviceInfo::FromImage(eeprom.data() + Mdk88DeviceInfo::kEepromAddress, info));
  auto line = [&](int32_t dac, int16_t code) {
    return static_cast<int16_t>(std::lround(code + info.output_calibration_offset[dac] / 0.0003125));
  };
  EXPECT_NE(line(3, 100), 100) << "the unit's converters have offsets";
  ASSERT_EQ(gAnalog.size(), 3u);
  EXPECT_EQ(gAnalog[0].dac, 3);
  EXPECT_EQ(gAnalog[0].value, line(3, 100));
  EXPECT_EQ(gAnalog[1].dac, 0);
  EXPECT_EQ(gAnalog[1].value, line(0, 7));
  EXPECT_EQ(gAnalog[2].dac, 3);
  EXPECT_EQ(gAnalog[2].value, line(3, -2000));
  EXPECT_LT(gAnalog[0].time, gAnalog[1].time);
  EXPECT_LT(gAnalog[1].time, gAnalog[2].time);
  for (const AnalogSeen& a : gAnalog) EXPECT_EQ(a.id, 0);
  EXPECT_EQ(SimMdk88::DacValue(0, 3), -2000);
  // A dovur plays when it is written, after the one before it and the
  // time the host waited since: its frames come later on the unit's time
  // line, however far the clock moved (a stimulus word and a read follow
  // the cell's time, not the last recording's start).
  const double firstEnd = gAnalog[2].time + 2 * (gAnalog[2].time - gAnalog[1].time);
  SimClock::Advance(0.5);
  stim = {500, 500, 500, 500};
  other = {7, 7, 7, 7};
  ASSERT_EQ(Mdk88_Dovur(device_, 0, 1, in1, in2, out1, out2, 1, 4, outSlots, 4, inSlots), 0);
  ASSERT_EQ(gAnalog.size(), 4u);
  EXPECT_EQ(gAnalog[3].value, line(3, 500));
  EXPECT_GE(gAnalog[3].time, firstEnd + 0.5 - 1e-9);
  EXPECT_LT(gAnalog[3].time, firstEnd + 0.5 + 1e-3);
}

}  // namespace

namespace {

TEST_F(SimRigTest, ASecondOpenOfAUnitIsRefused) {
  SimRig::Install({.units = 1, .virtualClock = true, .hid = false});
  Mdk88File first, second;
  ASSERT_EQ(first.Open("/Volumes/KDRL Mdk88/DAQM/KDRL/DATA"), 0);
  EXPECT_EQ(second.Open("/Volumes/KDRL Mdk88/DAQM/KDRL/DATA"), 6);
  first.Close();
  EXPECT_EQ(second.Open("/Volumes/KDRL Mdk88/DAQM/KDRL/DATA"), 0);
  EXPECT_EQ(SimMdk88::OpenHandles(0), 1);
}

}  // namespace

namespace {

// What a device on the unit's lines saw of the starts and of the samples:
// each start's unit and time, and how many samples the unit had asked for
// before it. The polling thread of a continuous recording asks too.
struct Heard {
  struct Start {
    int32_t id;
    double time;
    size_t samplesBefore;
  };
  std::mutex lock;
  std::vector<Start> starts;
  std::vector<double> samples;  // the time of each sample asked for
};
Heard gHeard;

void HeardStart(void*, int32_t id, double time) {
  std::lock_guard<std::mutex> guard(gHeard.lock);
  gHeard.starts.push_back({id, time, gHeard.samples.size()});
}

int16_t HeardSample(void*, int32_t, int32_t, int16_t value, double time) {
  std::lock_guard<std::mutex> guard(gHeard.lock);
  gHeard.samples.push_back(time);
  return value;
}

// Each start of the unit's sampling is told once to the device's start
// listener, before the unit asks for its first sample and with that
// sample's time: a dovur when it is written, a recording on the internal
// trigger when it starts, one on the external trigger only when the
// trigger comes (the unit samples nothing while it waits). The stop tells
// nothing; the next start tells again. The unit samples its ADC 0 every
// 50 us (one entry, an interval of 10 ticks of 5 us).
TEST_F(SimRigTest, EachStartOfSamplingIsToldOnceBeforeItsFirstSample) {
  SimRig::Install({.units = 1, .virtualClock = true, .hid = false});
  {
    std::lock_guard<std::mutex> guard(gHeard.lock);
    gHeard.starts.clear();
    gHeard.samples.clear();
  }
  SimMdk88::SetDeviceStart(&HeardStart, nullptr);
  SimMdk88::SetDeviceInput(&HeardSample, nullptr);
  Open();
  const int32_t adc0[1] = {1}, none[1] = {0};
  enum class Way { Dovur, Internal, External };
  const struct {
    const char* name;
    Way way;
  } cases[] = {{"a dovur", Way::Dovur},
               {"a recording on the internal trigger", Way::Internal},
               {"a recording on the external trigger", Way::External},
               {"a second dovur", Way::Dovur}};
  size_t told = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimClock::Advance(0.01);  // a pause between two acquisitions
    size_t samplesBefore = 0;
    {
      std::lock_guard<std::mutex> guard(gHeard.lock);
      samplesBefore = gHeard.samples.size();
    }
    double startedAt = SimClock::Now();
    if (c.way == Way::Dovur) {
      std::vector<int16_t> in(4);
      int16_t* inSlots[1] = {in.data()};
      ASSERT_EQ(Mdk88_Dovur(device_, 0, 1, adc0, none, none, none, 10, 0, nullptr, 4, inSlots), 0);
    } else {
      ASSERT_EQ(Mdk88_ContinuousInitialize(device_, 0, 1, adc0, none, none, none, 10,
                                           c.way == Way::External ? 1 : 0, 0),
                0);
      ASSERT_EQ(Mdk88_ContinuousArm(device_), 0);
      ASSERT_EQ(Mdk88_ContinuousStart(device_), 0);
      if (c.way == Way::External) {
        SimClock::Advance(0.002);
        (void)SimMdk88::StateBits(0);  // the unit looked at: it waits
        {
          std::lock_guard<std::mutex> guard(gHeard.lock);
          EXPECT_EQ(gHeard.starts.size(), told) << "nothing told while the unit waits for its trigger";
          EXPECT_EQ(gHeard.samples.size(), samplesBefore);
        }
        startedAt = SimClock::Now();
        SimMdk88::Trigger(0);
      }
      SimClock::Advance(0.001);
      (void)SimMdk88::StateBits(0);  // the unit runs its frames up to now
      ASSERT_EQ(Mdk88_ContinuousStop(device_), 0);
    }
    std::lock_guard<std::mutex> guard(gHeard.lock);
    ASSERT_EQ(gHeard.starts.size(), told + 1);
    const Heard::Start& start = gHeard.starts[told++];
    EXPECT_EQ(start.id, 0);
    EXPECT_EQ(start.samplesBefore, samplesBefore) << "told before the first sample";
    ASSERT_GT(gHeard.samples.size(), samplesBefore);
    EXPECT_EQ(start.time, gHeard.samples[samplesBefore]) << "at the first sample's time";
    // on the unit's own time line, which the dovurs before took ahead of
    // the clock
    EXPECT_GE(start.time, startedAt);
  }
}

}  // namespace
