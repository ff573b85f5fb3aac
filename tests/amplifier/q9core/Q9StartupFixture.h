// The start-up rig of the amplifier-core tests: a model 10 Plus on the
// simulated Vrl18 whose boards' settling waits pass on the interface's
// clock.
#pragma once

#include <vector>

#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Qor9Init.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

// Start-up of a model 10 Plus on the simulated Vrl18 with one board whose
// EEPROM holds its version and a calibration the test writes there.
class Q9StartupTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Qor9Init::ModuleInit();
    Q9Select::ModuleInit();
    Q9Init::InitAllModules();
    Q9Select::Shutdown();
    sim.SetVirtualClock(1, 1e-3);
    // The boards' settling waits pass on the simulated interface's clock, as
    // on the simulated rig.
    gWaits.clear();
    KdrlBoards::SetWaitHandler(&NoteAndAdvance);
    AmplSim::SetMuxInput(7);  // the Vrl18's mux ADC of a model 10 Plus
    Alert::ClearQuestions();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    Q9Init::Shutdown();
    Q9Select::Shutdown();
    KdrlBoards::SetWaitHandler(nullptr);
    Q9Fixture::TearDown();
  }
  // Each wait: its length and how many words the boards had taken by then.
  struct Wait {
    double seconds;
    size_t words;
  };
  inline static std::vector<Wait> gWaits;
  static void NoteAndAdvance(double seconds) {
    gWaits.push_back({seconds, AmplSim::Commands().size()});
    VrlSim& s = VrlSim::Get();
    if (s.Advance != nullptr && seconds > 0) s.Advance(seconds);
  }
  // The board's calibration records, built as the program writes them.
  void WriteCalibration() {
    Q9Scale::LoadDefaults();
    Q9Scale::Scale.CFastFactor = 160.5;
    Strings::Assign(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
    Q9Auto::CFastTable.Entries[2] = 4.25f;
    uint8_t* m = AmplSim::EepromMemory(0, 0);
    Q9EEPROM::BuildScaleRecord(m + 4 * 256);
    Q9EEPROM::BuildCFastRecord(m + 20 * 256);
    Q9Scale::LoadDefaults();
    Q9Auto::CFastTable = Q9Types::Q9CFastTable{};
  }
  bool skip = false, exitProgram = false;
};
