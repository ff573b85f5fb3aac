// An Mdk 8+8 unit whose transfer fails where a sweep's recording starts,
// met as a user meets it: the program's own start on the simulated rig
// (StartedProgramSupport.h), a series started from the Control window, the
// unit's start refused while the series records (SimMdk88::FailNextStart),
// then what the program says, the sweeps before read back from the data
// file, and the next series.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "shell/MainMenus.h"
#include "sim/mdk88/SimMdk88.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/ModMenus.h"

namespace startedtransferfaults {

using namespace startedprogram;
using namespace startedrecording;

class StartedTransferFaults : public StartedProgram {};

constexpr double kResistor = 1e9;  // the headstage's resistor in place of the cell
constexpr int32_t kSettle = 25;    // the samples the filters take to settle after a step

std::string Listed(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n----\n";
  return all;
}

// The unit's start of the third sweep fails: the unit's error text once
// (a highlighted Notebook line, no alert),
// the series ends there with the two sweeps before it, each the resistor's
// current; the interface stays open and the next series records whole,
// the first one still as it was.
TEST_F(StartedTransferFaults, AnMdk88UnitsFailedStartEndsTheSeriesKeepsTheSweepsBeforeAndRecordsOn) {
  const std::string ioError =
      "Mdk 8+8 error: An error occured communicating with the device. Make sure the device is plugged into the "
      "computer and turned on";
  constexpr int32_t kBefore = 2;  // sweeps recorded before the failed start
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 1, 'T', VrlBase::kMdk88));
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  InAProcessOfItsOwn([&] {
    SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
    Script run;
    std::vector<std::string> dialogs;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      dialogs.push_back(AllText(d));
      if (const int16_t item = ItemWithText(d, "OK")) return dialogtest::Click(item);
      return {};
    };
    auto pressed = std::chrono::steady_clock::now();
    size_t failAt = 0;
    bool stopped = false, open = false;
    run.busy = [&] {
      if (!StimBase::State.ProtocolRunning && !StimBase::State.Acquiring) return false;
      if (std::chrono::steady_clock::now() - pressed > std::chrono::seconds(60)) return false;
      // the fault waits until the sweeps before it are stored
      if (run.next != failAt) return true;
      const Vivero::SeriesRecord* series = LastSeries();
      return series == nullptr || Tree::Entries(const_cast<Vivero::SeriesRecord*>(series)) < kBefore;
    };
    std::vector<SweepSamples> first, second, firstAgain;
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
    run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    PressSequence(run, pressed, 1, nullptr);  // "IV"
    failAt = run.actions.size();
    run.actions.push_back({[] { SimMdk88::FailNextStart(0); },
                           [&] {
                             first = LastSeriesSamples(kSettle);
                             stopped = !StimBase::State.ProtocolRunning && !StimBase::State.Acquiring;
                             open = Vrl::Status() != 0;
                           }});
    PressSequence(run, pressed, 1, [&] {
      second = LastSeriesSamples(kSettle);
      void* group = Tree::Get(StimBase::State.DataFile.ViveroRoot, 1);
      firstAgain = SeriesSamples(group != nullptr ? static_cast<const Vivero::SeriesRecord*>(Tree::Get(group, 1))
                                                  : nullptr,
                                 kSettle);
    });
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run);
    ASSERT_TRUE(run.loopReached) << Listed(dialogs);
    EXPECT_TRUE(stopped) << "the series ended";
    // said once, a highlighted Notebook line while the series records;
    // nothing else
    EXPECT_TRUE(dialogs.empty()) << Listed(dialogs);
    std::vector<std::string> highlighted;
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert) highlighted.push_back(l.text);
    EXPECT_EQ(highlighted, std::vector<std::string>{ioError});
    EXPECT_TRUE(open) << "the interface stays open";
    const auto current = [](double level) { return level / kResistor; };
    ASSERT_EQ(first.size(), static_cast<size_t>(kBefore)) << "the sweeps before the failed start";
    ExpectEverySettledSample(first, current, 0.005, 1e-13);
    ASSERT_EQ(second.size(), 11u) << "the next series";
    ExpectEverySettledSample(second, current, 0.005, 1e-13);
    ASSERT_EQ(firstAgain.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k)
      EXPECT_TRUE(firstAgain[k].trace == first[k].trace) << "the first series as it was, sweep " << k + 1;
  });
}

}  // namespace startedtransferfaults
