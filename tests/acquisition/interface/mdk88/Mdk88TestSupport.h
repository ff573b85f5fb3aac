// Shared fixture of the Mdk 8+8 layer and tools tests: a fresh default
// folder, the front and the layer started afresh, and the simulated rig on
// its virtual clock with the units each test adds.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "acquisition/interface/Vrl.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "sim/mdk88/SimClock.h"
#include "sim/mdk88/SimMdk88.h"
#include "sim/mdk88/SimRig.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "acquisition/devices/mdk88/Mdk88DeviceInfo.h"
#include "ui/windows/TermIO.h"
#include "tests/base/FileTestFolder.h"
#include "ui/windows/Alert.h"

// The front opened on the simulated unit(s) of a virtual-clock rig. Its
// counter test waits on the host's clock for the unit to count, so a helper
// moves the virtual clock along with the host's while the front opens.
inline void OpenMdk88Front() {
  std::atomic<bool> opened{false};
  std::thread ticker([&] {
    while (!opened) {
      SimClock::Advance(0.001);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const bool open = Vrl::InitInterface(VrlBase::kMdk88);
  opened = true;
  ticker.join();
  ASSERT_TRUE(open) << VrlBase::ErrorText;
  ASSERT_EQ(Vrl::Status(), 1);
}

class Mdk88Fixture : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Vrl::ModuleInit();
    Vrl::InitModule();
    Mdk88Tools::InitModule();
    SimRig::Install({.units = 0, .virtualClock = true, .hid = false});
    KdrlBoards::SetWaitHandler([](double) {});
  }
  void TearDown() override {
    KdrlBoards::SetWaitHandler(nullptr);
    Vrl::Shutdown();
    Mdk88Interface::Shutdown();
    SimRig::Remove();
    FileTestFolder::TearDown();
  }
  static SimMdk88::UnitConfig Unit(const char* serial, int32_t count = 1, int32_t index = 0,
                                   const char* device = "") {
    SimMdk88::UnitConfig c;
    c.unitSerial = serial;
    c.deviceSerial = device;
    c.unitCount = count;
    c.unitIndex = index;
    c.logicVersion = 255;  // no logic version: accepted by the front
    return c;
  }
  // One single unit (sim id 0).
  static int32_t AddSingle(const char* serial = "100001000000000") { return SimMdk88::AddUnit(Unit(serial)); }
  // A master (sim id 0) and its slave (sim id 1).
  static void AddPair() {
    SimMdk88::AddUnit(Unit("100001000000001", 2, 0));
    SimMdk88::AddUnit(Unit("100002000000002", 2, 1, "100001000000001"));
  }
  void OpenFront() { OpenMdk88Front(); }
  // The device information in a simulated unit's EEPROM, changed by `edit`
  // and stored back with a fresh check sum.
  template <typename F>
  static void EditRecord(int32_t id, F edit, bool fixCrc = true) {
    auto eeprom = SimMdk88::Eeprom(id);
    Mdk88DeviceInfo::DeviceInformation r{};
    ASSERT_TRUE(Mdk88DeviceInfo::FromImage(eeprom.data() + Mdk88DeviceInfo::kEepromAddress, r));
    edit(r);
    if (fixCrc) Mdk88DeviceInfo::UpdateCRC(r);
    uint8_t image[Mdk88DeviceInfo::kRecordSize];
    ASSERT_TRUE(Mdk88DeviceInfo::ToImage(r, image));
    SimMdk88::WriteEeprom(id, Mdk88DeviceInfo::kEepromAddress, image, Mdk88DeviceInfo::kRecordSize);
  }
  static Mdk88DeviceInfo::DeviceInformation StoredRecord(int32_t id) {
    auto eeprom = SimMdk88::Eeprom(id);
    Mdk88DeviceInfo::DeviceInformation r{};
    EXPECT_TRUE(Mdk88DeviceInfo::FromImage(eeprom.data() + Mdk88DeviceInfo::kEepromAddress, r));
    return r;
  }
  static std::string SerialOf(const Mdk88DeviceInfo::DeviceInformation& r) {
    char text[32] = {};
    Mdk88DeviceInfo::GetUnitSerialNumber(r, text);
    return text;
  }
  static std::string LastAlertLine() {
    for (auto it = NotebookCapture::Lines().rbegin(); it != NotebookCapture::Lines().rend(); ++it)
      if (it->alert) return it->text;
    return "";
  }
  static std::string Error() { return Mdk88Tools::ErrorMessage; }
};
