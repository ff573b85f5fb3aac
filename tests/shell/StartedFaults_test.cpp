// Faults of the rig met as a user meets them: the whole program started on
// the simulated rig (StartedProgramSupport.h), the fault made in the
// simulator before the program's own start-up reaches it, the start's
// question answered as a user answers it, then what the program kept, what
// stays on the board, and a series recorded afterwards, read back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "files/FileIO.h"
#include "platform/HostLibrary.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/vrl/VrlSimControl.h"
#include "tests/amplifier/q9core/EepromFaults.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/ModMenus.h"

namespace startedfaults {

using namespace startedprogram;
using namespace startedrecording;

class StartedFaults : public StartedProgram {};

// The resistor the rig's headstage carries in place of the cell: every
// settled sample of the recorded current is the stimulus level over it.
constexpr double kResistor = 1e9;
// The samples after each change of level that the amplifier's filters take
// to settle.
constexpr int32_t kSettle = 25;

// The dialogs of a run whose text holds `text`.
int32_t Shown(const std::vector<std::string>& dialogs, const std::string& text) {
  int32_t n = 0;
  for (const std::string& d : dialogs) n += d.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// The Notebook's lines that hold `text`.
int32_t Noted(const std::string& text) {
  int32_t n = 0;
  for (const auto& l : NotebookCapture::Lines()) n += l.text.find(text) != std::string::npos ? 1 : 0;
  return n;
}

std::string Dialogs(const std::vector<std::string>& dialogs) {
  std::string all;
  for (const std::string& d : dialogs) all += d + "----\n";
  return all;
}

// ---------------------------------------------------------------------------
// The interface's counter that does not count when the start opens it: the
// simulator's counter fault set once the configuration is read, before the
// program's start-up opens the interface.

int32_t gCounterFault = 0, gRacks = 1;
void StandTheCounterStill(bool& showStartDialog) {
  SimStart::AfterConfiguration(showStartDialog);
  const auto racks = BoardControl<VrlSim_SetRacks_t>("VrlSim_SetRacks");
  const auto fault = BoardControl<VrlSim_SetCounterFault_t>("VrlSim_SetCounterFault");
  ASSERT_NE(fault, nullptr);
  ASSERT_NE(racks, nullptr);
  if (gRacks > 1) racks(gRacks, 0xFFFFFFFFu, 0xFFFFFFFFu);
  fault(gCounterFault);
}
void DefineTorvaneWithACounterFault() {
  DefineTorvane();
  Torvane::AfterConfiguration = &StandTheCounterStill;
}

// The start asks once, with the interface's own text; "Repeat" once the
// user has checked power and connections (the counter counts again) opens
// the interface and the series records the resistor's current; "\"Demo\"
// Mode" leaves the interface closed and the program running; the next
// start, nothing wrong, records.
TEST_F(StartedFaults, AnInterfaceWhoseCounterDoesNotCountIsAskedForOnceAndRecordsWhenItCounts) {
  struct Case {
    const char* name;
    uint8_t choice;  // the amplifier, on its interface
    char letter;
    uint8_t board;
    int32_t racks, fault;
    const char* question;  // "": none
    const char* answer;
    bool records;
  };
  const Case cases[] = {
      {"Vrl18, Repeat", 2, 'Q', VrlBase::kVrl18, 1, 1,
       "QOR10_Plus initialization failed: Vrl-18[PCI-0] error: not incrementing. Please, check power and connections.",
       "Repeat", true},
      {"Vrl18, Demo Mode", 2, 'Q', VrlBase::kVrl18, 1, 1,
       "QOR10_Plus initialization failed: Vrl-18[PCI-0] error: not incrementing. Please, check power and connections.",
       "\"Demo\" Mode", false},
      {"Vrl16, Repeat", 4, 'B', VrlBase::kVrl16, 1, 2,
       "QOR9 initialization failed: Vrl-16[PCI-0] error: illegal FIFO counter. Please, check power and connections.",
       "Repeat", true},
      {"the next start", 2, 'Q', VrlBase::kVrl18, 1, 0, "", "", true},
  };
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(P("settings"));
    std::filesystem::remove_all(P("Data"));
    ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, c.choice, c.letter, c.board));
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      gCounterFault = c.fault;
      gRacks = c.racks;
      Script run;
      std::vector<std::string> dialogs;
      int32_t asked = 0;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        dialogs.push_back(AllText(d));
        if (ItemWithText(d, "Repeat") != 0 && ItemWithText(d, "\"Demo\" Mode") != 0) {
          ++asked;
          // the user checks power and connections before "Repeat"
          if (std::string(c.answer) == "Repeat") BoardControl<VrlSim_SetCounterFault_t>("VrlSim_SetCounterFault")(0);
          return dialogtest::Click(ItemWithText(d, c.answer));
        }
        if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
        return {};
      };
      bool open = false;
      run.actions.push_back({[] {}, [&] { open = Vrl::Status() != 0; }});
      std::vector<SweepSamples> sweeps;
      auto pressed = std::chrono::steady_clock::now();
      if (c.records) RecordInANewExperiment(run, pressed, 1, [&] { sweeps = LastSeriesSamples(kSettle); });  // "IV"
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run,
            &DefineTorvaneWithACounterFault);
      ASSERT_TRUE(run.loopReached) << Dialogs(dialogs);
      if (c.question[0] == 0) {
        EXPECT_EQ(asked, 0) << Dialogs(dialogs);
      } else {
        EXPECT_EQ(asked, 1) << Dialogs(dialogs);
        EXPECT_EQ(Shown(dialogs, c.question), 1) << Dialogs(dialogs);
        // the interface's text, once a highlighted Notebook line
        const std::string text = std::string(c.question).substr(std::string(c.question).find(": ") + 2);
        int32_t noted = 0;
        for (const auto& l : NotebookCapture::Lines()) noted += l.alert && l.text == text ? 1 : 0;
        EXPECT_EQ(noted, 1) << text;
      }
      EXPECT_EQ(Shown(dialogs, "error"), asked) << "no other message: " << Dialogs(dialogs);
      EXPECT_EQ(open, c.records) << "the interface after the answer";
      if (!c.records) return;
      ASSERT_EQ(sweeps.size(), 11u) << Dialogs(dialogs);
      ExpectEverySettledSample(sweeps, [](double level) { return level / kResistor; }, 0.005, 1e-13);
    });
  }
}

}  // namespace startedfaults
