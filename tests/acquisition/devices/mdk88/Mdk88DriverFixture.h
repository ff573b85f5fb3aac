// The driver on the simulated rig with a virtual clock: units are added per
// test, the driver is opened and the devices scanned.
#pragma once

#include <gtest/gtest.h>

#include "acquisition/devices/mdk88/Mdk88.h"
#include "sim/mdk88/SimClock.h"
#include "sim/mdk88/SimMdk88.h"
#include "sim/mdk88/SimRig.h"

class Mdk88DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { SimRig::Install({.units = 0, .virtualClock = true, .hid = false}); }
  void TearDown() override {
    if (device_ != nullptr) Mdk88_DeviceClose(device_);
    if (driver_ != nullptr) Mdk88_DriverClose(driver_);
    SimRig::Remove();
  }
  static SimMdk88::UnitConfig Unit(const char* serial, int32_t count = 1, int32_t index = 0,
                                   const char* device = "") {
    SimMdk88::UnitConfig c;
    c.unitSerial = serial;
    c.deviceSerial = device;
    c.unitCount = count;
    c.unitIndex = index;
    return c;
  }
  // A master (sim id 0) and a slave (sim id 1) of one device.
  void AddPair() {
    SimMdk88::AddUnit(Unit("100001000000001", 2, 0));
    SimMdk88::AddUnit(Unit("100002000000002", 2, 1, "100001000000001"));
  }
  void OpenDriver() {
    ASSERT_EQ(Mdk88_DriverOpen(&driver_, 1), 0);
    ASSERT_EQ(Mdk88_DriverRefreshConfiguration(driver_), 0);
  }
  void OpenDevice(int32_t index = 0, int32_t samples = 0) {
    ASSERT_EQ(Mdk88_DeviceOpen(driver_, index, samples, &device_), 0);
  }
  int32_t DeviceCount() {
    int32_t count = -1;
    EXPECT_EQ(Mdk88_DriverGetDeviceCount(driver_, &count), 0);
    return count;
  }
  int32_t DeviceStatus(int32_t index, std::string* serial = nullptr) {
    int32_t status = -1;
    char text[32];
    EXPECT_EQ(Mdk88_DeviceGetConfiguration(driver_, index, &status, text, sizeof text), 0);
    if (serial != nullptr) *serial = text;
    return status;
  }

  Mdk88DriverHandle driver_ = nullptr;
  Mdk88DeviceHandle device_ = nullptr;
};
