/*
 * Drives the driver's C interface against simulated units and checks the status codes it returns,
 * the values it hands out and the transfers that reach a unit. A test first adds units, then opens
 * the driver and scans, and opens a device only if the call under test takes a device handle;
 * service calls take the driver handle with a device and a unit index. The simulator's units are
 * shared static state, so tests that loop over cases reset it and close the driver each time
 * round. Faults are set for a number of coming transfers and therefore stand directly before the
 * call they should hit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Mdk88DriverFixture.h"
#include "ShortMemory.h"
#include "Mdk88TestSupport.h"
#include "acquisition/devices/mdk88/Mdk88DeviceSession.h"
#include "acquisition/devices/mdk88/Mdk88DeviceSessionClient.h"
#include "acquisition/devices/mdk88/Mdk88Service.h"
#include "acquisition/devices/mdk88/Mdk88UnitCommand.h"

namespace {

namespace Reg = Mdk88Register;

TEST_F(Mdk88DriverTest, VersionsWithAndWithoutTheService) {
  int32_t driverVersion = 0, serviceVersion = -1;
  char message[64] = "x";
  // The version query takes a null handle: the driver's own version is still filled in, while the
  // service version becomes 0 and the message says why.
  Mdk88_DriverGetVersion(nullptr, &driverVersion, &serviceVersion, message, sizeof message);
  EXPECT_EQ(driverVersion, 7);
  EXPECT_EQ(serviceVersion, 0);
  EXPECT_STREQ(message, "Service not open");
  // A size of 8 leaves room for seven characters and the terminator, so the message is cut to
  // "Service" and the buffer isn't overrun.
  Mdk88_DriverGetVersion(nullptr, &driverVersion, &serviceVersion, message, 8);
  EXPECT_STREQ(message, "Service");
  OpenDriver();
  Mdk88_DriverGetVersion(driver_, &driverVersion, &serviceVersion, message, sizeof message);
  EXPECT_EQ(serviceVersion, 8);
  EXPECT_STREQ(message, "");
}

TEST_F(Mdk88DriverTest, AMissingServiceIsReportedNotAssumed) {
  // Memory short for the driver handle (0 granted) or for the service (1):
  // the open fails with "out of memory", hands out no handle and leaves no
  // service behind.
  for (const int granted : {0, 1}) {
    SCOPED_TRACE(granted);
    // Starts as a non-null value, so the null check below proves that the failing open cleared the
    // handle itself.
    Mdk88DriverHandle failed = reinterpret_cast<Mdk88DriverHandle>(1);
    ShortMemory::Grant(granted);
    EXPECT_EQ(Mdk88_DriverOpen(&failed, 1), 34);
    // Memory is granted again before the checks, which may need some themselves.
    ShortMemory::GrantAll();
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(Mdk88Service::GetService(), nullptr);
  }
  // Two handles share one service; closing one ends it for both.
  SimMdk88::AddUnit({});
  OpenDriver();
  Mdk88DriverHandle second = nullptr;
  ASSERT_EQ(Mdk88_DriverOpen(&second, 1), 0);
  Mdk88_DriverClose(second);
  int32_t count = -1, status = -1;
  char serial[32];
  // driver_ was not closed itself, so TearDown still has to close it; until then the calls below
  // find no service and return 3.
  EXPECT_EQ(Mdk88_DriverRefreshConfiguration(driver_), 3);
  EXPECT_EQ(Mdk88_DriverGetDeviceCount(driver_, &count), 3);
  EXPECT_EQ(Mdk88_DeviceGetConfiguration(driver_, 0, &status, serial, sizeof serial), 3);
  EXPECT_EQ(Mdk88_ServiceGetUnitStatus(driver_, 0, 0, &status), 3);
  EXPECT_EQ(Mdk88_ServiceLogOpen(driver_, "/tmp/x.html"), 3);
  EXPECT_EQ(Mdk88_DeviceOpen(driver_, 0, 0, &device_), 3);
  EXPECT_EQ(device_, nullptr);
}

TEST_F(Mdk88DriverTest, NoUnitVolume) {
  OpenDriver();
  EXPECT_EQ(DeviceCount(), 0);
  int32_t status = 0;
  char serial[32];
  // With no unit the list is empty, so index 0 is already out of range (25), while opening the
  // driver and scanning succeed.
  EXPECT_EQ(Mdk88_DeviceGetConfiguration(driver_, 0, &status, serial, sizeof serial), 25);
  EXPECT_EQ(Mdk88_DeviceOpen(driver_, 0, 0, &device_), 25);
}

TEST_F(Mdk88DriverTest, UnitsAreGroupedIntoDevices) {
  struct Case {
    const char* name;
    void (*add)();
    std::vector<int32_t> statuses;  // per device, in scan order
  };
  // Expected device statuses: 0 is ready, 3 holds a unit that could not be identified, 4 lacks a
  // unit, 5 has units that contradict each other.
  const Case cases[] = {
      {"single unit", [] { SimMdk88::AddUnit(Unit("100001000000000")); }, {0}},
      {"master and slave", [] {
         SimMdk88::AddUnit(Unit("100001000000001", 2, 0));
         // The last argument is the master's serial number; it is what puts the slave into the
         // master's device.
         SimMdk88::AddUnit(Unit("100002000000002", 2, 1, "100001000000001"));
       }, {0}},
      {"slave only", [] { SimMdk88::AddUnit(Unit("100002000000002", 2, 1, "100001000000001")); }, {4}},
      {"two masters", [] {
         // Both units claim index 0 of device 100001000000001, so they form one device in
         // conflict, not two devices.
         SimMdk88::AddUnit(Unit("100001000000001", 2, 0));
         SimMdk88::AddUnit(Unit("100003000000001", 2, 0, "100001000000001"));
       }, {5}},
      {"index outside the device's unit count", [] {
         // The slave claims index 1 of a device whose own unit says it consists of one unit.
         SimMdk88::AddUnit(Unit("100002000000002", 2, 1, "100001000000000"));
         SimMdk88::AddUnit(Unit("100001000000000", 1, 0));
       }, {5}},
      {"two devices", [] {
         SimMdk88::AddUnit(Unit("100001000000000"));
         SimMdk88::AddUnit(Unit("100005000000000"));
       }, {0, 0}},
      {"counter delay out of range", [] {
         auto c = Unit("100001000000000");
         c.counterDelay = 101;
         SimMdk88::AddUnit(c);
       }, {3}},
      {"erased EEPROM beside a good unit", [] {
         // The unit added last is scanned first, so the erased one is device 0 and the good one
         // device 1.
         SimMdk88::AddUnit(Unit("100001000000000"));
         SimMdk88::EraseEeprom(SimMdk88::AddUnit(Unit("100005000000000")));
       }, {3, 0}},
      {"wrong magic", [] { SimMdk88::SetMagic(SimMdk88::AddUnit(Unit("100001000000000")), "KDRX"); }, {3}},
      {"locked by another program", [] { SimMdk88::SetLockedElsewhere(SimMdk88::AddUnit({}), true); }, {}},
      {"failing signature read", [] {
         // A unit whose signature can't be read is left out of the list, as a locked one is; one
         // with a wrong magic is listed with status 3.
         SimMdk88::FailNextTransfers(SimMdk88::AddUnit({}), 1, SimMdk88::Fault::IOError);
       }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMdk88::Reset();
    c.add();
    OpenDriver();
    ASSERT_EQ(DeviceCount(), static_cast<int32_t>(c.statuses.size()));
    for (size_t i = 0; i < c.statuses.size(); ++i) EXPECT_EQ(DeviceStatus(static_cast<int32_t>(i)), c.statuses[i]);
    // A device that is not ready can't be opened: the call returns 7 and hands out no handle.
    if (!c.statuses.empty() && c.statuses[0] != 0) {
      EXPECT_EQ(Mdk88_DeviceOpen(driver_, 0, 0, &device_), 7);
      EXPECT_EQ(device_, nullptr);
    }
    Mdk88_DriverClose(driver_);
    // Cleared so that TearDown doesn't close the same handle a second time if a later case stops
    // early.
    driver_ = nullptr;
  }
}

TEST_F(Mdk88DriverTest, UnitStatusOfMissingAndUndecodedUnits) {
  SimMdk88::AddUnit(Unit("100002000000002", 2, 1, "100001000000001"));
  SimMdk88::SetMagic(SimMdk88::AddUnit(Unit("100003000000000")), "XDRL");
  // Switched on before the scan, because the check on EEPROM transfers below is about what the
  // scan itself does to the unit with the wrong magic.
  SimMdk88::RecordTransactions(1, true);
  OpenDriver();
  ASSERT_EQ(DeviceCount(), 2);
  std::string serial;
  int32_t status = -1;
  // Scan order: the last mount point first.
  EXPECT_EQ(DeviceStatus(0, &serial), 3);
  EXPECT_EQ(serial, "Unidentified unit");
  EXPECT_EQ(Mdk88_ServiceGetUnitStatus(driver_, 0, 0, &status), 0);
  EXPECT_EQ(status, 2);  // the wrong magic stays the unit's status
  for (const auto& t : SimMdk88::Transactions(1)) EXPECT_NE(t.address, Reg::kEeprom);
  EXPECT_EQ(DeviceStatus(1, &serial), 4);
  EXPECT_EQ(serial, "100001000000001");
  // The call succeeds for a unit that is not there: the missing master has its place at index 0
  // and its absence is told by the status handed back, 19. The slave at index 1 is fine.
  EXPECT_EQ(Mdk88_ServiceGetUnitStatus(driver_, 1, 0, &status), 0);
  EXPECT_EQ(status, 19);
  EXPECT_EQ(Mdk88_ServiceGetUnitStatus(driver_, 1, 1, &status), 0);
  EXPECT_EQ(status, 0);
  // Two separate range checks: 32 for a unit index beyond the device's two units, 25 for a device
  // index beyond the two devices.
  EXPECT_EQ(Mdk88_ServiceGetUnitStatus(driver_, 1, 2, &status), 32);
  EXPECT_EQ(Mdk88_ServiceGetUnitStatus(driver_, 2, 0, &status), 25);
  uint32_t firmware = 0, logic = 0;
  // Unlike the status, the hardware versions need a unit that is present, so the missing master
  // gives an error here.
  EXPECT_EQ(Mdk88_ServiceGetUnitHardware(driver_, 1, 0, &firmware, &logic), 49);
  EXPECT_EQ(Mdk88_ServiceGetUnitHardware(driver_, 1, 1, &firmware, &logic), 0);
  EXPECT_EQ(firmware, 3u);
  EXPECT_EQ(logic, 2u);
}

TEST_F(Mdk88DriverTest, TheSignatureSaysWhereTheDeviceInformationIs) {
  struct Case {
    uint16_t location, length;
    int32_t firstAddress, blocks, unitStatus;
  };
  const Case cases[] = {
      {0x3E00, 1000, 0x3E00, 8, 0},  // at most 512 bytes are read
      {0x3E00, 0, 0, 0, 3},          // nothing to read: the identity is unknown
      {70, 512, 64, 8, 4},           // rounded down to a block: bytes of the boot image
  };
  for (const Case& c : cases) {
    SimMdk88::Reset();
    SimMdk88::UnitConfig u;
    u.infoLocation = c.location;
    u.infoLength = c.length;
    SimMdk88::AddUnit(u);
    OpenDriver();
    int32_t status = -1;
    ASSERT_EQ(Mdk88_ServiceGetUnitStatus(driver_, 0, 0, &status), 0);
    EXPECT_EQ(status, c.unitStatus) << c.length;
    std::vector<int32_t> addresses;
    // Each block read begins with a write to this register that carries the EEPROM address, so
    // these writes give both the number of blocks and where they start. For the first case, 1000
    // bytes are limited to 512, which is 8 blocks of 64.
    for (const auto& t : SimMdk88::Transactions(0)) {
      if (t.write && t.address == Reg::kTransferSize) addresses.push_back(t.eepromAddress);
    }
    EXPECT_EQ(static_cast<int32_t>(addresses.size()), c.blocks) << c.length;
    if (!addresses.empty()) {
      EXPECT_EQ(addresses[0], c.firstAddress);
    }
    Mdk88_DriverClose(driver_);
    driver_ = nullptr;
  }
}

TEST_F(Mdk88DriverTest, UnitVolumesAreFoundByTheirName) {
  struct Case {
    std::string mountPoint;
    bool found;
  };
  // The last part of the path must begin with "KDRL Mdk88"; a suffix such as " 2" is accepted. In
  // the two long cases the mount point has 19 + 221 = 240 or 19 + 222 = 241 characters, and the
  // unit file's name must still fit behind it.
  const Case cases[] = {
      {"/Volumes/KDRL Mdk88", true},
      {"/Volumes/KDRL Mdk88 2", true},
      {"/Volumes/KDRL Mdk8", false},
      {"/media/lab/KDRL Mdk88", true},
      {"/media/lab/Mdk88", false},
      {"/Volumes/KDRL Mdk88" + std::string(221, 'x'), true},  // path of 255 characters
      {"/Volumes/KDRL Mdk88" + std::string(222, 'x'), false},  // would not fit the unit file's name
  };
  for (const Case& c : cases) {
    SimMdk88::Reset();
    SimMdk88::UnitConfig u;
    u.mountPoint = c.mountPoint;
    SimMdk88::AddUnit(u);
    OpenDriver();
    EXPECT_EQ(DeviceCount(), c.found ? 1 : 0) << c.mountPoint;
    Mdk88_DriverClose(driver_);
    driver_ = nullptr;
  }
}

TEST_F(Mdk88DriverTest, DeviceOpenAndTheHostBuffer) {
  AddPair();
  OpenDriver();
  OpenDevice();
  int32_t units = 0;
  Mdk88_DeviceGetUnitCount(device_, &units);
  EXPECT_EQ(units, 2);
  EXPECT_EQ(DeviceStatus(0), 1);
  Mdk88DeviceHandle again = nullptr;
  // An open device has status 1 and can't be opened twice; the second attempt returns 6 and the
  // first handle stays in use.
  EXPECT_EQ(Mdk88_DeviceOpen(driver_, 0, 0, &again), 6);
  EXPECT_EQ(Mdk88_DeviceOpen(driver_, 1, 0, &again), 25);
  // Looked up again after the reopening below, since this pointer belongs to the session that the
  // close ends.
  const Mdk88DeviceSession* session = Mdk88Service::GetService()->GetDeviceManager()->GetSession(0);
  // One descriptor and one ring area per unit. 1057280 is 4 * 262144 + 8704, the same formula as
  // for the requested 300000 samples further down, which gives 1208704.
  EXPECT_EQ(session->GetBufferSize(), 2u * Mdk88DeviceSession::DescriptorSize() + 2u * 1057280u);
  Mdk88_DeviceClose(device_);
  device_ = nullptr;
  EXPECT_EQ(DeviceStatus(0), 0);
  OpenDevice(0, 300000);  // larger than the FIFOs: the rings follow the request
  EXPECT_EQ(Mdk88Service::GetService()->GetDeviceManager()->GetSession(0)->GetBufferSize(),
            2u * Mdk88DeviceSession::DescriptorSize() + 2u * (4u * 300000u + 8704u));
}

TEST_F(Mdk88DriverTest, AnOversizedHostBufferIsRefused) {
  SimMdk88::AddUnit({});
  OpenDriver();
  // By that formula the request needs more than 8.5 billion bytes, beyond what 32 bits can count.
  // It must be refused with 14, and the normal open at the end shows that the device is still
  // usable.
  EXPECT_EQ(Mdk88_DeviceOpen(driver_, 0, 0x7FFFFFFF, &device_), 14);
  EXPECT_EQ(device_, nullptr);
  EXPECT_EQ(DeviceStatus(0), 0);  // the failed session left no trace
  OpenDevice();
}

TEST_F(Mdk88DriverTest, UnitConfigurationAndScaling) {
  // This serial number has 14 characters, some of them letters, and would fail the record's digit
  // check. The driver still opens the unit and returns the text unchanged.
  auto c = Unit("10000100000ABC");
  c.inputFifoSamples = 131072;
  SimMdk88::AddUnit(c);
  OpenDriver();
  OpenDevice();
  char serial[16];
  int32_t input = 0, output = 0;
  ASSERT_EQ(Mdk88_UnitGetConfiguration(device_, 0, serial, sizeof serial, &input, &output), 0);
  EXPECT_STREQ(serial, "10000100000ABC");
  EXPECT_EQ(input, 131072);
  EXPECT_EQ(output, 262144);
  char shortSerial[4];
  // A short buffer is no error: three characters and the terminator are stored.
  ASSERT_EQ(Mdk88_UnitGetConfiguration(device_, 0, shortSerial, sizeof shortSerial, &input, &output), 0);
  EXPECT_STREQ(shortSerial, "100");
  double scale = 0, offset = 0;
  // Channels count from 1, so 9 is the last input and 5 the last output. The offsets differ by
  // channel, which would expose a lookup that is off by one.
  EXPECT_EQ(Mdk88_UnitGetInputScaling(device_, 0, 9, &scale, &offset), 0);
  EXPECT_DOUBLE_EQ(scale, 0.0003125);
  EXPECT_DOUBLE_EQ(offset, 0.009);
  EXPECT_EQ(Mdk88_UnitGetOutputScaling(device_, 0, 5, &scale, &offset), 0);
  EXPECT_DOUBLE_EQ(offset, -0.005);
  for (int32_t channel : {0, 10}) EXPECT_EQ(Mdk88_UnitGetInputScaling(device_, 0, channel, &scale, &offset), 22);
  for (int32_t channel : {0, 6}) EXPECT_EQ(Mdk88_UnitGetOutputScaling(device_, 0, channel, &scale, &offset), 22);
}

TEST_F(Mdk88DriverTest, ControlOutputsAreTwelveBitCodes) {
  SimMdk88::AddUnit({});
  OpenDriver();
  OpenDevice();
  const struct {
    int32_t channel;
    double volts;
    int32_t code;
  } cases[] = {{0, 2.5, 2048}, {0, 5.0, 4095}, {1, 7.0, 4095}, {1, -1.0, 0}, {0, 1.0, 819}, {1, 4.9999, 4095}};
  for (const auto& c : cases) EXPECT_EQ(Mdk88_ControlOutputWrite(device_, 0, c.channel, c.volts), 0);
  EXPECT_EQ(Mdk88_ControlOutputWrite(device_, 0, 2, 1.0), 22);
  const auto words = SimMdk88::ControlWrites(0);
  // The count also proves that the refused write to channel 2 sent nothing. It is an ASSERT
  // because the loop indexes both lists.
  ASSERT_EQ(words.size(), std::size(cases));
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].output, cases[i].channel) << i;
    EXPECT_EQ(words[i].code, cases[i].code) << i;
  }
}

TEST_F(Mdk88DriverTest, ClippingAndAFailedStatusRead) {
  SimMdk88::AddUnit({});
  OpenDriver();
  OpenDevice();
  SimMdk88::SetClipping(0, 0x05);
  int32_t clipping = -1;
  EXPECT_EQ(Mdk88_UnitGetClipping(device_, 0, &clipping), 0);
  EXPECT_EQ(clipping, 0x05);
  // clipping still holds 0x05 from the call before, so the 0 below shows that a failed read clears
  // it.
  SimMdk88::FailNextTransfers(0, 1, SimMdk88::Fault::IOError);
  EXPECT_EQ(Mdk88_UnitGetClipping(device_, 0, &clipping), 18);
  EXPECT_EQ(clipping, 0);  // never the error code as clipping bits
  SimMdk88::FailNextTransfers(0, 1, SimMdk88::Fault::ShortRead);
  EXPECT_EQ(Mdk88_UnitGetClipping(device_, 0, &clipping), 19);
}

TEST_F(Mdk88DriverTest, TransferFaultsAreStatusCodes) {
  SimMdk88::AddUnit({});
  OpenDriver();
  OpenDevice();
  SimMdk88::FailNextTransfers(0, 1, SimMdk88::Fault::ShortWrite);
  EXPECT_EQ(Mdk88_ControlOutputWrite(device_, 0, 0, 1.0), 20);
  SimMdk88::FailNextTransfers(0, 1, SimMdk88::Fault::IOError);
  EXPECT_EQ(Mdk88_ControlOutputWrite(device_, 0, 0, 1.0), 18);
  // The fault was used up by one transfer; the device works on without being reopened.
  EXPECT_EQ(Mdk88_ControlOutputWrite(device_, 0, 0, 1.0), 0);
  SimMdk88::Unplug(0);
  EXPECT_EQ(Mdk88_ControlOutputWrite(device_, 0, 0, 1.0), 18);
  Mdk88_DeviceClose(device_);
  device_ = nullptr;
  // A scan drops the unplugged unit and still returns 0; having no device is a valid result. Once
  // the volume is mounted again, another scan finds it.
  EXPECT_EQ(Mdk88_DriverRefreshConfiguration(driver_), 0);
  EXPECT_EQ(DeviceCount(), 0);
  SimMdk88::SetMounted(0, true);  // plugged in again
  EXPECT_EQ(Mdk88_DriverRefreshConfiguration(driver_), 0);
  EXPECT_EQ(DeviceCount(), 1);
}

TEST_F(Mdk88DriverTest, ShortDelaysRunOnTheUnitLongOnesOnTheHost) {
  SimMdk88::AddUnit({});  // timer tick 5 us
  OpenDriver();
  OpenDevice();
  // Drops the transfers of the scan and the open, so that an empty list means the delay itself
  // sent nothing.
  SimMdk88::ClearTransactions(0);
  double before = SimClock::Now();
  // 0.02 s would be 4000 ticks, so the host waits instead; the virtual clock moves on by that
  // time.
  EXPECT_EQ(Mdk88_UnitDelay(device_, 0, 0.02), 0);
  EXPECT_NEAR(SimClock::Now() - before, 0.02, 1e-9);
  EXPECT_TRUE(SimMdk88::Transactions(0).empty());
  EXPECT_EQ(Mdk88_UnitDelay(device_, 0, 0.0012), 0);
  EXPECT_EQ(Mdk88_UnitDelay(device_, 0, 0.0000001), 0);
  // 0.0012 s / 5 us = 240 ticks. 0.1 us is a fraction of a tick and is raised to 1, so a short
  // delay is never dropped.
  EXPECT_EQ(SimMdk88::Delays(0), (std::vector<int32_t>{240, 1}));
  before = SimClock::Now();
  EXPECT_EQ(Mdk88_UnitDelay(device_, 0, 0.0013), 0);  // 260 ticks: on the host
  EXPECT_EQ(SimMdk88::Delays(0).size(), 2u);
  EXPECT_NEAR(SimClock::Now() - before, 0.0013, 1e-9);
}

TEST_F(Mdk88DriverTest, EepromServiceInBlocksOf64Bytes) {
  SimMdk88::AddUnit({});
  OpenDriver();
  uint8_t data[256] = {};
  // Address and length must both be multiples of 64: address 32 gives 12, length 100 gives 13. The
  // next two calls fail on the device index and on the unit index.
  EXPECT_EQ(Mdk88_ServiceReadEEPROM(driver_, 0, 0, 32, 64, data), 12);
  EXPECT_EQ(Mdk88_ServiceReadEEPROM(driver_, 0, 0, 64, 100, data), 13);
  EXPECT_EQ(Mdk88_ServiceReadEEPROM(driver_, 1, 0, 64, 64, data), 25);
  EXPECT_EQ(Mdk88_ServiceReadEEPROM(driver_, 0, 1, 64, 64, data), 32);
  SimMdk88::ClearTransactions(0);
  ASSERT_EQ(Mdk88_ServiceReadEEPROM(driver_, 0, 0, 64, 128, data), 0);
  const std::vector<uint8_t> image = SimMdk88::Eeprom(0);
  EXPECT_EQ(std::memcmp(data, image.data() + 64, 128), 0);
  const auto t = SimMdk88::Transactions(0);
  // 128 bytes are two blocks of two transfers each: a write that sets the address, then the read.
  // The second block's write therefore is t[2], with address 128.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].address, Reg::kTransferSize);
  EXPECT_EQ(t[0].eepromAddress, 64);
  EXPECT_EQ(t[1].address, Reg::kEeprom);
  EXPECT_FALSE(t[1].write);
  EXPECT_EQ(t[2].eepromAddress, 128);
  // Writes reach the EEPROM only while unlocked.
  uint8_t pattern[64];
  // Each byte has its own value, 0xA0 to 0xDF, so shifted or repeated data would not compare
  // equal.
  for (int i = 0; i < 64; ++i) pattern[i] = static_cast<uint8_t>(0xA0 + i);
  // While locked, the write still returns 0 although the EEPROM keeps its old content; a caller
  // can't tell from the status that nothing was stored.
  ASSERT_EQ(Mdk88_ServiceWriteEEPROM(driver_, 0, 0, 0x3000, 64, pattern), 0);
  EXPECT_NE(SimMdk88::Eeprom(0)[0x3000], 0xA0);
  ASSERT_EQ(Mdk88_ServiceUnlock(driver_, 0, 0, 1), 0);
  ASSERT_EQ(Mdk88_ServiceWriteEEPROM(driver_, 0, 0, 0x3000, 64, pattern), 0);
  EXPECT_EQ(std::memcmp(SimMdk88::Eeprom(0).data() + 0x3000, pattern, 64), 0);
  uint8_t back[64] = {};
  ASSERT_EQ(Mdk88_ServiceReadEEPROM(driver_, 0, 0, 0x3000, 64, back), 0);
  EXPECT_EQ(std::memcmp(back, pattern, 64), 0);
  // A failing block ends the transfer with its status.
  SimMdk88::FailNextTransfers(0, 1, SimMdk88::Fault::ShortRead);
  EXPECT_EQ(Mdk88_ServiceReadEEPROM(driver_, 0, 0, 0, 128, data), 19);
}

TEST_F(Mdk88DriverTest, PortEService) {
  SimMdk88::AddUnit({});
  OpenDriver();
  SimMdk88::ClearTransactions(0);
  EXPECT_EQ(Mdk88_ServiceEnablePortE(driver_, 0, 0, 1), 0);
  const auto t = SimMdk88::Transactions(0);
  // Enabling the port costs a single transfer, to the same register that sets the address for
  // EEPROM blocks.
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].address, Reg::kTransferSize);
  const uint8_t out[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(Mdk88_ServiceWritePortE(driver_, 0, 0, 5, out), 0);
  uint8_t in[5] = {};
  EXPECT_EQ(Mdk88_ServiceReadPortE(driver_, 0, 0, 5, in), 0);
  EXPECT_EQ(std::memcmp(in, out, 5), 0);
  // Port data is not bound to blocks of 64: the five bytes arrive as a transfer of exactly five.
  EXPECT_EQ(SimMdk88::Transactions(0).back().size, 5);
  // The enable does not pass on its transfer's failure.
  SimMdk88::FailNextTransfers(0, 1, SimMdk88::Fault::IOError);
  EXPECT_EQ(Mdk88_ServiceEnablePortE(driver_, 0, 0, 0), 0);
}

TEST_F(Mdk88DriverTest, LogOpenRules) {
  SimMdk88::AddUnit({});
  OpenDriver();
  // 5 + 251 = 256 characters are too long for a log path (30); a path of fitting length in a
  // missing folder gives 33.
  EXPECT_EQ(Mdk88_ServiceLogOpen(driver_, ("/tmp/" + std::string(251, 'l')).c_str()), 30);
  EXPECT_EQ(Mdk88_ServiceLogOpen(driver_, "/nonexistent-folder/log.html"), 33);
  // Both opens failed, so there is no log file, and enabling must leave logging off.
  Mdk88_ServiceLogEnable(driver_, -1);
  EXPECT_FALSE(Mdk88Service::GetService()->GetDeviceManager()->GetGlobalContext()->IsLogging());
}

}  // namespace

namespace {

// The transaction log of a scan whose signature block holds zero bytes: the
// signature is text up to the first zero byte, and the HTML file stays text.
TEST_F(Mdk88DriverTest, LoggedSignatureEndsAtItsFirstZeroByte) {
  struct Case {
    const char* name;
    void (*add)();
    const char* line;
  };
  const Case cases[] = {
      {"failing signature read",
       [] { SimMdk88::FailNextTransfers(SimMdk88::AddUnit({}), 1, SimMdk88::Fault::IOError); },
       "<li>Signature </li>\n"},
      {"magic with a zero byte",
       [] {
         // An array and not a string literal, since the zero is one of the four magic bytes. The
         // log shows "KD" and drops the "L" behind it.
         const char magic[4] = {'K', 'D', 0, 'L'};
         SimMdk88::SetMagic(SimMdk88::AddUnit({}), magic);
       },
       "<li>Signature KD</li>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMdk88::Reset();
    c.add();
    // The case's index goes into the file name, so each case reads its own log.
    const std::string path = Mdk88Test::TempPath("signature" + std::to_string(&c - cases) + ".html");
    // Opened step by step and not through OpenDriver(), which would scan before the log is open
    // and leave the signature read out of it.
    ASSERT_EQ(Mdk88_DriverOpen(&driver_, 1), 0);
    ASSERT_EQ(Mdk88_ServiceLogOpen(driver_, path.c_str()), 0);
    ASSERT_EQ(Mdk88_ServiceLogEnable(driver_, -1), 0);
    Mdk88_DriverRefreshConfiguration(driver_);
    Mdk88_DriverClose(driver_);  // closes the log
    driver_ = nullptr;
    // Read only after the driver is closed, when the log has been ended and the HTML can be
    // checked as a whole.
    const std::string html = Mdk88Test::ReadFile(path);
    // The command is logged even when its transfer fails; only the signature text behind it is
    // then empty.
    EXPECT_NE(html.find("Command signature read"), std::string::npos);
    EXPECT_EQ(html.find('\0'), std::string::npos);
    EXPECT_NE(html.find(c.line), std::string::npos) << html;
    EXPECT_EQ(Mdk88Test::CheckHtml(html), "");
  }
}

}  // namespace
