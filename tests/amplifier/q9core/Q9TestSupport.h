// Shared fixture of the amplifier-core tests: the interface simulator with
// the simulated amplifier boards listening on its command port.
#pragma once

#include <cstdint>
#include <cstring>

#include "amplifier/q9core/KdrlBoards.h"
#include "tests/acquisition/interface/VrlReads.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Error.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "sim/amplifier/AmplSim.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

class Q9Fixture : public VrlFixture {
 protected:
  void SetUp() override {
    VrlFixture::SetUp();
    AmplSim::Reset();
    sim.SetDigitalListener(&AmplSim::Listener, nullptr);
    sim.SetInputSource(&AmplSim::InputSource, nullptr);
    sim.SetStartListener(&AmplSim::Started, nullptr);
    Q9Base::ModuleInit();
    Q9Base::InitModule();
    Q9Set::ModuleInit();
    Q9Set::InitModule();
    Q9Panel::ModuleInit();
    Q9Panel::InitModule();
    KdrlBoards::ModuleInit();
    KdrlBoards::InitModule();
    Q9Error::Error = 0;
  }
  void TearDown() override {
    KdrlBoards::SetProperties(false, false);
    KdrlBoards::ClearCache();
    VrlFixture::TearDown();
  }
  // Opens the interface of the kind with the command cache on and board 0 latched.
  void OpenAmplifier(VrlBase::BoardType kind) {
    OpenVirtual(kind);
    Q9Set::SendToHardware = true;
    KdrlBoards::SetProperties(true, false);
    Q9Set::Q9BoardLatch(0);
  }
  // Board `board`'s EEPROM as the factory leaves it: the identification and
  // the version text (its last letter the board version) at byte 16.
  void WriteVersion(const char* version, int32_t board = 0) {
    uint8_t* m = AmplSim::EepromMemory(0, board);
    std::memset(m, 0, 256);
    std::memcpy(m, "EEPROM_Qor", 10);
    std::memcpy(m + 16, version, std::strlen(version));
  }
  // Plays the collected words (an interface operation flushes first).
  void Play() { VrlReads::Digital(16); }
};
