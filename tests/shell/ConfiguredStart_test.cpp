// One short series recorded in each configuration of the table below, the
// whole program started as a user starts it: the settings file the program
// stores for the configuration's choices (the interface the amplifier is
// cabled to, when the tree files are written, bundling, P/n leak
// subtraction), the template pool the user saved from the template editor
// (the way the series is acquired: gap-free, P/n leaks and their delay and
// holding, the trigger), the cell file, "-SIMULATE"; the program's own
// start finds the amplifier and computes every factor, scale and mask.
// Then the user's actions, as the display delivers them: File ▸ New...,
// the Control window from the main menu, the sequence's button. The stored
// samples of every sweep are compared with the model cell's circuit
// computed here: seal || (access + membrane) when settled.
//
// The program starts once per process: each row's start runs in a process
// of its own, forked from the test's.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/GapFree.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9StateFile.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/IOFiles.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/AmplTree.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "platform/HostLibrary.h"
#include "records/Stim.h"
#include "records/StimFile.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "sim/vrl/VrlSimControl.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/shell/StartedProgramSupport.h"

namespace configuredstart {

using namespace startedprogram;

// The cell: seal 10 GOhm, access 5 MOhm, membrane 500 MOhm || 20 pF, no
// pipette capacitance, no noise.
constexpr double kSeal = 10e9, kRs = 5e6, kRm = 500e6, kCm = 20e-12;
constexpr double kHolding = -0.07;  // V
// V, the step of segment 2 in the first sweep; each sweep steps 10 mV
// further, so that a sweep stored twice, or one left from the sweep before,
// differs from the cell's.
constexpr double kLevel = -0.01;
constexpr double kIncrement = -0.01;
constexpr double kInterval = 1e-4;  // s
constexpr int32_t kFirst = 50;      // points of segment 1 (5 ms), then the step's, then 50 back
constexpr int32_t kSweeps = 3;
constexpr double kLeakSize = 0.25;
constexpr double kLeakHolding = -0.1;  // V
constexpr int32_t kVMembrane = 142;    // the Amplifier window's holding field

double Steady(double v) { return v / kSeal + v / (kRs + kRm); }
double Level(int32_t sweep) { return kLevel + (sweep - 1) * kIncrement; }

// The configuration's choice of amplifier, by the interface the simulated
// rig cables it to: the model 10 Plus on the Vrl18, the model 9 on the
// Vrl16, the model 10 on the Vrl1600.
struct Interface {
  uint8_t choice;
  VrlBase::BoardType board;
  Q9Types::Q9AmplKind kind;
};
constexpr Interface kVrl18{2, VrlBase::kVrl18, Q9Types::kModel10Plus};
constexpr Interface kVrl16{4, VrlBase::kVrl16, Q9Types::kModel9};
constexpr Interface kVrl1600{3, VrlBase::kVrl1600, Q9Types::kModel10};

struct Configuration {
  const char* name;
  Interface interface;
  bool gapFree = false;
  int32_t leaks = 0;
  double leakDelay = 0;  // s; negative: the leak pulses before the main pulse
  int8_t fileFlush = 1;  // Write Tree Files: 0 after Update File, 1 after series, 2 after sweeps
  int32_t stepPoints = 100;  // a step of 1 s or more makes the sweep long: read chunk by chunk
  uint8_t trigger = 0;       // 1 the series, 2 every pulse, 3 the main pulse of every sweep
  // The leak pulses' holding: 0 the leak holding absolute, the output
  // waiting at the holding between pulses; 1 relative to the holding; 2
  // absolute, the output waiting at it.
  uint8_t leakHoldMode = 0;
  bool alternate = false;    // alternating leak pulses, averaged
};

const Configuration kConfigurations[] = {
    {.name = "Vrl18", .interface = kVrl18},
    {.name = "Vrl16", .interface = kVrl16},
    {.name = "Vrl1600", .interface = kVrl1600},
    {.name = "Vrl18_TreesAfterUpdateFile", .interface = kVrl18, .fileFlush = 0},
    {.name = "Vrl18_TreesAfterSweeps", .interface = kVrl18, .fileFlush = 2},
    {.name = "Vrl18_LeaksAfter", .interface = kVrl18, .leaks = 2, .leakDelay = 0.002},
    {.name = "Vrl18_GapFree", .interface = kVrl18, .gapFree = true},
};

// The samples of `trace` as the experiment's files hold them (the data
// file, or the gap-free stream's temporary file), flushed first: 16-bit
// words in the trace's byte order times its factor (blocks of a long trace
// stored interleaved followed), or 4-byte floats.
std::vector<double> StoredSamples(const Vivero::TraceRecord* trace) {
  const TreeHandle& h = StimBase::State.DataFile;
  FileIO::FlushDataFile();
  if (trace->InTempFile) IOFiles::FlushFile(h.TempFileName);
  std::ifstream in(Strings::ToStd(trace->InTempFile ? h.TempFileName : h.DataFileName), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  const bool real = trace->DataFormat == DataFile::FormatReal32;
  const size_t width = real ? 4 : 2;
  const bool little = (trace->DataKind & 1) != 0;
  std::vector<double> out;
  for (int32_t i = 0; i < trace->DataPoints; ++i) {
    const size_t b = width * static_cast<size_t>(i);
    const size_t size = trace->InterleaveSize > 0 ? static_cast<size_t>(trace->InterleaveSize) : 0;
    const size_t at = static_cast<size_t>(trace->DataOffset) +
                      (size > 0 ? b / size * static_cast<size_t>(trace->InterleaveSkip) + b % size : b);
    if (at + width > bytes.size()) break;
    uint8_t raw[4] = {};
    for (size_t k = 0; k < width; ++k) raw[k] = static_cast<uint8_t>(bytes[at + (little ? k : width - 1 - k)]);
    if (real) {
      float f = 0;
      std::memcpy(&f, raw, 4);
      out.push_back(f);
    } else {
      int16_t v = 0;
      std::memcpy(&v, raw, 2);
      out.push_back(v * trace->DataFactor);
    }
  }
  return out;
}

// The simulated board's external trigger, fired as the device cabled to
// its trigger input fires it.
void FireTrigger() {
  static HostLibrary::Library* library = HostLibrary::Load(VRL_SIM_LIBRARY);
  static const auto trigger =
      library == nullptr ? nullptr : reinterpret_cast<VrlSim_Trigger_t>(HostLibrary::Find(library, "VrlSim_Trigger"));
  if (trigger == nullptr) {
    ADD_FAILURE() << "the board simulator's trigger";
    return;
  }
  trigger();
}

// `body` (a start of the program) in a process of its own. Its failures are
// reported there; here, whether it had any.
void InAProcessOfItsOwn(const std::function<void()>& body) {
  std::fflush(stdout);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    body();
    std::fflush(stdout);  // the failures reported there, before the process ends without flushing
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start in its own process (its failures above)";
}

class ConfiguredStart : public StartedProgram, public ::testing::WithParamInterface<Configuration> {
 protected:
  // The settings the program stores once the user chose the configuration's
  // items in the Configuration window: the amplifier (and so the interface
  // the rig cables it to), "Write Tree Files", "Make Bundle Files",
  // "Subtract Leak"; the files named beside them. Then the template pool
  // the user saved with the row's sequence "Step" as its first.
  void StoreTheRig() {
    const Configuration& c = GetParam();
    std::filesystem::create_directories(P("settings"));
    std::ofstream(P("settings/Torvane.key"), std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
    ASSERT_TRUE(StoreSettings(P("settings/Torvane.set"), "Torvane", false, [&](Setup::SettingsRecord& s) {
      s.ActiveAmpl = s.OldAmpl = c.interface.choice;
      s.ADBoard = c.interface.board;
      SetupProcs::InitSettings(true);  // the channels and scales of that hardware
      s.Header.NeverStored = false;
      s.AskForData = false;
      s.VerifyExit = false;
      s.SolBaseOn = false;
      s.AutoName = true;
      s.FileFlush = c.fileFlush;
      s.UseBundle = true;
      s.SubtractLeak = true;
      Strings::AssignStd(s.CommonPath, P("settings/"));
      Strings::AssignStd(s.DataFile, P("rig.dat"));  // its folder takes the automatic names
      Strings::AssignStd(s.PgfFile, P("settings/Rig.pgf"));
    }));
    ASSERT_NO_FATAL_FAILURE(StorePool());
  }

  // The template pool as the template editor saves it: its first sequence
  // "Step", three sweeps at 100 us, 5 ms at the holding, a step to -10,
  // -20 and -30 mV (one level a sweep), 5 ms back; the row's leak pulses,
  // gap-free and trigger.
  void StorePool() {
    const Configuration& c = GetParam();
    Stim::InitModule();  // the records' sizes, in memory and in the file
    StimFile::InitModule();
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* step = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    ASSERT_NE(step, nullptr);
    Strings::Assign(step->EntryName, "Step");
    step->NumberSweeps = kSweeps;
    step->SampleInterval = kInterval;
    step->SweepInterval = 0;
    step->SlowSampling = c.gapFree;
    step->NumberLeaks = c.leaks;
    step->LeakDelay = c.leakDelay;
    step->ExtTrigger = c.trigger;
    auto* ch = static_cast<Stim::ChannelRecord*>(Tree::Get(step, 1));
    ASSERT_NE(ch, nullptr);
    ASSERT_EQ(Tree::Entries(ch), 3);
    ch->Holding = kHolding;
    ch->LeakSize = kLeakSize;
    ch->LeakHoldMode = c.leakHoldMode;
    ch->LeakHolding = c.leakHoldMode == 1 ? kLeakHolding - kHolding : kLeakHolding;
    ch->LeakAlternate = c.alternate;
    ch->AltLeakAveraging = c.alternate;
    ch->LeakDovurOn = true;
    ch->LeakStoreMode = c.leaks > 0 ? 1 : 0;
    // the leak pulses' baseline (their holding's current) from segment 1
    ch->ZeroSegment = 1;
    const double durations[3] = {kFirst * kInterval, c.stepPoints * kInterval, kFirst * kInterval};
    for (int32_t n = 1; n <= 3; ++n) {
      auto* seg = static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, n));
      seg->Duration = durations[n - 1];
      seg->VoltageSource = 0;
      seg->Voltage = n == 2 ? kLevel : kHolding;
      seg->VoltageIncMode = Stim::Increase;
      seg->DeltaVIncrement = n == 2 ? kIncrement : 0.0;
    }
    ASSERT_TRUE(PgfPool::Save());
    PgfPool::Shutdown();
  }

  void TearDown() override {
    StartedProgram::TearDown();
  }
};

TEST_P(ConfiguredStart, AShortSeriesStoresTheCellsCurrent) {
  const Configuration& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StoreTheRig());
  std::ofstream(P("patch.cell")) << "Patch = WholeCell\nNoise = 0\nOffset = 0\nCPipette = 0\nSeal = " << kSeal
                                 << "\nRs = " << kRs << "\nRm = " << kRm << "\nCm = " << kCm << "\n";
  const auto started = std::chrono::steady_clock::now();
  InAProcessOfItsOwn([&] {
    Script run;
    std::string said;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      said += AllText(d) + "\n";
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    // While the series records: what ran (the gap-free stream, chunks),
    // the trigger fired a few passes after the rig began to wait for it,
    // the tree file on disk.
    auto pressed = std::chrono::steady_clock::now();
    bool gapFreeRan = false, chunked = false;
    int32_t triggers = 0, waited = 0;
    std::uintmax_t treeBefore = 0;
    int32_t sweepsAtFirstGrowth = -1;
    std::string treeFile;
    const auto treeSize = [&] {
      std::error_code e;
      const std::uintmax_t size = std::filesystem::file_size(treeFile, e);
      return e ? 0 : size;
    };
    const auto lastSeries = [] {
      void* root = StimBase::State.DataFile.ViveroRoot;
      if (root == nullptr || Tree::Entries(root) == 0) return static_cast<Vivero::SeriesRecord*>(nullptr);
      void* group = Tree::Get(root, Tree::Entries(root));
      if (Tree::Entries(group) == 0) return static_cast<Vivero::SeriesRecord*>(nullptr);
      return static_cast<Vivero::SeriesRecord*>(Tree::Get(group, Tree::Entries(group)));
    };
    run.busy = [&] {
      if (sweepsAtFirstGrowth < 0 && treeSize() != treeBefore) {
        Vivero::SeriesRecord* series = lastSeries();
        sweepsAtFirstGrowth = series != nullptr ? Tree::Entries(series) : 0;
      }
      const bool recording = (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) &&
                             std::chrono::steady_clock::now() - pressed < std::chrono::seconds(120);
      if (!recording) return false;
      gapFreeRan = gapFreeRan || GapFree::IsAcquiring();
      chunked = chunked || Continuous::Running();
      if (!StimRun::AqDescr.WaitForTrigger) {
        waited = 0;
      } else if (++waited == 5) {
        FireTrigger();
        ++triggers;
      }
      return true;
    };
    int32_t board = -1, kind = -1;
    bool chipSelect = false;
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, [&] {
                             board = Vrl::GetBoardType();
                             kind = Q9Types::State.AmplKind;
                             chipSelect = Q9Base::MaskChipSelectBit;
                             const std::string data = Strings::ToStd(StimBase::State.DataFile.DataFileName);
                             treeFile = data.substr(0, data.size() - 4) + ".pul";
                           }});
    // The holding typed into the Amplifier window's V-membrane.
    double holding = 0;
    run.actions.push_back({[] { PostTypingOver(*Amplifier::DialogPtr, kVMembrane, "-70"); },
                           [&] { holding = StimBase::State.Holding; }});
    run.actions.push_back(
        {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    Vivero::SeriesRecord* series = nullptr;
    run.actions.push_back({[&] {
                             treeBefore = treeSize();
                             pressed = std::chrono::steady_clock::now();
                             PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Step"
                           },
                           [&] { series = lastSeries(); }});
    // What the row checks of the stored series, while the experiment is open.
    std::function<void()> check;
    run.actions.push_back({[] {}, [&] { check(); }});
    check = [&] {
      ASSERT_NE(series, nullptr) << said;
      ASSERT_EQ(Tree::Entries(series), kSweeps) << said;
      // The board's state stored with the series: voltage clamp.
      const AmplTree::AmplSeriesRecord* amplSeries = AmplTree::GetSeries(series->AmplStateSeries);
      ASSERT_NE(amplSeries, nullptr);
      const auto* stored = static_cast<const AmplTree::AmplStateRecord*>(Tree::Get(amplSeries, 1));
      ASSERT_NE(stored, nullptr);
      Q9Types::Q9StateRecord state{};
      Q9StateFile::FileToState(stored->State.Bytes, state, false);
      EXPECT_EQ(state.Mode, Q9Types::kVoltageClamp);
      std::printf("range %d gain %d current gain %g\n", state.Range, state.Gain, state.CurrentGain);
      const int32_t points = kFirst + c.stepPoints + kFirst;
      constexpr int32_t kSettle = 15;
      const int32_t settledFrom = c.leaks > 0 ? kSettle : 0;
      for (int32_t n = 1; n <= kSweeps; ++n) {
        SCOPED_TRACE("sweep " + std::to_string(n));
        const double level = Level(n);
        const auto cell = [&](int32_t i) {
          if (i < settledFrom) return std::nan("");
          if (i < kFirst) return Steady(kHolding);
          if (i < kFirst + c.stepPoints) return i >= kFirst + kSettle ? Steady(level) : std::nan("");
          return i >= kFirst + c.stepPoints + kSettle ? Steady(kHolding) : std::nan("");
        };
        auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, n));
        ASSERT_EQ(Tree::Entries(sweep), c.leaks > 0 ? 2 : 1);
        const auto* main = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, 1));
        const std::vector<double> y = StoredSamples(main);
        ASSERT_EQ(y.size(), static_cast<size_t>(points)) << said;
        int32_t differ = 0, compared = 0;
        std::string first;
        for (int32_t i = 0; i < points; ++i) {
          const double e = c.leaks > 0 ? (std::isnan(cell(i)) ? cell(i) : Steady(kHolding)) : cell(i);
          if (std::isnan(e)) continue;
          ++compared;
          if (std::fabs(y[static_cast<size_t>(i)] - e) <= 2 * main->DataFactor + 0.01 * std::fabs(e)) continue;
          if (differ++ == 0) {
            std::ostringstream o;
            o << "point " << i << ": " << y[static_cast<size_t>(i)] << " A for " << e << " A";
            first = o.str();
          }
        }
        EXPECT_EQ(differ, 0) << differ << " of " << compared << " settled samples differ, first " << first;
      }
    };
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")}, run);
    ASSERT_TRUE(run.loopReached) << said;
    EXPECT_EQ(board, c.interface.board) << "the interface the start opened";
    EXPECT_NEAR(holding, kHolding, 1e-4) << "the holding typed";
    EXPECT_EQ(kind, c.interface.kind) << "the amplifier the start found";
    EXPECT_EQ(chipSelect, c.interface.board == VrlBase::kVrl16) << "the chip-select bit masked on the Vrl16 only";
    EXPECT_EQ(gapFreeRan, c.gapFree) << "a gap-free stream ran";
    EXPECT_EQ(chunked, c.stepPoints * kInterval >= 1.0) << "the sweeps were read chunk by chunk";
    const int32_t pulses[4] = {0, 1, kSweeps * (1 + c.leaks), kSweeps};
    EXPECT_EQ(triggers, pulses[c.trigger]) << "pulses that waited for the trigger";
    if (c.fileFlush == 0) {
      EXPECT_EQ(sweepsAtFirstGrowth, -1) << "the tree file grew";
    } else if (c.fileFlush == 1) {
      EXPECT_EQ(sweepsAtFirstGrowth, kSweeps) << "sweeps when the tree file first grew";
    } else {
      EXPECT_GE(sweepsAtFirstGrowth, 1);
      EXPECT_LT(sweepsAtFirstGrowth, kSweeps) << "sweeps when the tree file first grew";
    }
  });
  std::printf("%s: %.1f s\n", c.name,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

INSTANTIATE_TEST_SUITE_P(Configurations, ConfiguredStart, ::testing::ValuesIn(kConfigurations),
                         [](const ::testing::TestParamInfo<Configuration>& info) { return info.param.name; });

}  // namespace configuredstart
