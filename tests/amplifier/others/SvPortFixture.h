// Shared fixture of the clamp's command-word tests: the simulated Sivr90 on
// the Vrl18 simulator's amplifier port (digital output 9, status on input
// 16). The words go out through the board link as the program sends them,
// one at a time (its cache off unless a test turns it on), and are read back
// as the unit latched them.
#pragma once

#include <cstdint>
#include <vector>

#include "amplifier/control/SvTypes.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "sim/amplifier/SivrSim.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

class SvPortFixture : public VrlFixture {
 protected:
  void SetUp() override {
    VrlFixture::SetUp();
    KdrlBoards::ModuleInit();
    KdrlBoards::InitModule();
    SivrSim::Reset();
    sim.SetDigitalListener(&SivrSim::VrlListener, nullptr);
    sim.SetInputSource(&SivrSim::VrlInput, nullptr);
  }
  void TearDown() override {
    KdrlBoards::SetProperties(false, false);
    KdrlBoards::ClearCache();
    VrlFixture::TearDown();
    SivrSim::Reset();
  }
  // Opens the interface with the unit cabled to its amplifier port; call it
  // after the modules' initialisation, which sets the working channels.
  void OpenWithUnit() {
    SvTypes::State.DigOutChannel = 9;
    SvTypes::State.DigInChannel = 16;
    OpenVirtual(VrlBase::kVrl18);
  }
  // The command words the unit has latched since the last ClearReceived,
  // rebuilt as the host composes them: chip address in bits 8..13, data
  // byte in bits 0..7.
  static std::vector<uint16_t> Received() {
    std::vector<uint16_t> words;
    for (const SivrSim::Word& w : SivrSim::Commands()) words.push_back(static_cast<uint16_t>((w.address << 8) | w.data));
    return words;
  }
  static void ClearReceived() { SivrSim::ClearCommands(); }
};
