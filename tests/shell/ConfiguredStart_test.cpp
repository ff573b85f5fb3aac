// One short series recorded in each configuration of the table below, the
// whole program started as a user starts it: the settings file the program
// stores for the configuration's choices (the amplifier, and so the
// interface the simulated rig cables it to; when the tree files are
// written, bundling, P/n leak subtraction), the template pool the user saved
// from the template editor (the way the series is acquired: gap-free, P/n
// leaks and their delay and holding, the trigger, a continuous segment), the
// cell file, "-SIMULATE"; the program's own start finds the amplifier and
// computes every factor, scale and mask. Then the user's actions, as the
// display delivers them: File ▸ New..., the holding typed into the
// Amplifier window, the Control window from the main menu (its Average
// typed), the sequence's button; for some rows the File menu's "Close",
// "Convert To PPC Format", "Open Modify..." and "Open Read Only...". The
// stored samples of every sweep are compared with the model cell's circuit
// computed here: seal || (access + membrane) when settled.
//
// The program starts once per process: each row's start runs in a process
// of its own, forked from the test's.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "sim/amplifier/SivrSim.h"
#include "sim/vrl/VrlSimControl.h"
#include "acquisition/sweeps/StimGen.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/shell/ConfiguredStartSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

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
// The version text an older version wrote into the data file's header.
constexpr const char* kOlderVersion = "v1.9 older";

double Steady(double v) { return v / kSeal + v / (kRs + kRm); }
double Level(int32_t sweep) { return kLevel + (sweep - 1) * kIncrement; }
// The current `t` s after the command stepped from kHolding to `level`.
double Charging(double level, double t) {
  const double tau = kCm * (kRs * kRm / (kRs + kRm));
  const double settled = Steady(level);
  const double jump = (level - kHolding) / kRs;
  return settled + (jump - (settled - Steady(kHolding))) * std::exp(-t / tau);
}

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

// Where the series is read back.
enum class Experiment : uint8_t {
  Open,     // the open experiment's growing data file
  Bundled,  // closed with "Make Bundle Files" on, opened again read-only
  Apart,    // closed with it off (the members beside the data file), opened again read-only
  // A series recorded first, the experiment converted to the other byte
  // order ("Convert To PPC Format"), recorded into, then as Bundled.
  OtherByteOrder,
  // The same, the converted experiment closed and opened again for
  // modifying ("Open Modify...") before it is recorded into.
  OtherByteOrderReopened,
  // A series recorded first, the experiment closed and stored as the older
  // version stores it (the data root without its upgrade flags, the
  // solutions in the sweeps, the holding tables unfilled, a data file
  // header whose format word is 0 and an older version text; kept apart,
  // the amplifier's state in the series record and no amplifier tree),
  // opened again with "Open Modify...", recorded into, closed and opened
  // read-only.
  Older,
  // The same, the older experiment a bundle with its amplifier tree.
  OlderBundle,
};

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
  int32_t average = 1;       // the Control window's Average: repetitions averaged into each sweep
  bool continuous = false;   // the last segment continuous: the chart recording, read page by page
  int32_t sweeps = kSweeps;
  int32_t tailPoints = kFirst;  // points of segment 3, back at the holding
  Experiment experiment = Experiment::Open;
  bool chart = false;  // the chart recorder (Scriva) started instead
};

constexpr Configuration Leaks(const char* name, Interface interface, bool gapFree = false, int32_t leaks = 2,
                              double delay = 0.002) {
  return {.name = name, .interface = interface, .gapFree = gapFree, .leaks = leaks, .leakDelay = delay};
}

const Configuration kConfigurations[] = {
    {.name = "Vrl18", .interface = kVrl18},
    {.name = "Vrl16", .interface = kVrl16},
    {.name = "Vrl1600", .interface = kVrl1600},
    {.name = "Vrl18_TreesAfterUpdateFile", .interface = kVrl18, .fileFlush = 0},
    {.name = "Vrl18_TreesAfterSweeps", .interface = kVrl18, .fileFlush = 2},
    Leaks("Vrl18_LeaksAfter", kVrl18),
    Leaks("Vrl18_LeaksBefore", kVrl18, false, 2, -0.002),
    Leaks("Vrl16_Leaks", kVrl16),
    Leaks("Vrl1600_Leaks", kVrl1600),
    {.name = "Vrl18_GapFree", .interface = kVrl18, .gapFree = true},
    {.name = "Vrl16_GapFree", .interface = kVrl16, .gapFree = true},
    {.name = "Vrl1600_GapFree", .interface = kVrl1600, .gapFree = true},
    Leaks("Vrl18_GapFreeLeaks", kVrl18, true),
    Leaks("Vrl18_GapFreeLeaksBefore", kVrl18, true, 2, -0.002),
    Leaks("Vrl16_GapFreeLeaks", kVrl16, true),
    Leaks("Vrl1600_GapFreeLeaks", kVrl1600, true),
    {.name = "Vrl18_LongSweeps", .interface = kVrl18, .stepPoints = 10000},
    {.name = "Vrl16_LongSweeps", .interface = kVrl16, .stepPoints = 10000},
    {.name = "Vrl1600_LongSweeps", .interface = kVrl1600, .stepPoints = 10000},
    // A step of 3 s, read chunk by chunk.
    {.name = "Vrl18_LongStep", .interface = kVrl18, .stepPoints = 30000},
    {.name = "Vrl18_TriggeredSeries", .interface = kVrl18, .leaks = 2, .leakDelay = 0.002, .trigger = 1},
    {.name = "Vrl18_TriggeredPulses", .interface = kVrl18, .leaks = 2, .leakDelay = 0.002, .trigger = 2},
    {.name = "Vrl18_TriggeredMainPulses", .interface = kVrl18, .leaks = 2, .leakDelay = 0.002, .trigger = 3},
    {.name = "Vrl16_TriggeredPulses", .interface = kVrl16, .leaks = 2, .leakDelay = 0.002, .trigger = 2},
    {.name = "Vrl1600_TriggeredPulses", .interface = kVrl1600, .leaks = 2, .leakDelay = 0.002, .trigger = 2},
    {.name = "Vrl18_LeaksRelativeHold", .interface = kVrl18, .leaks = 2, .leakDelay = 0.002, .leakHoldMode = 1},
    {.name = "Vrl18_LeaksWaitAtLeakHold", .interface = kVrl18, .leaks = 2, .leakDelay = 0.002, .leakHoldMode = 2},
    {.name = "Vrl18_AlternateLeaks", .interface = kVrl18, .leaks = 2, .leakDelay = 0.002, .alternate = true},
    {.name = "Vrl18_GapFreeAlternateLeaks", .interface = kVrl18, .gapFree = true, .leaks = 4, .leakDelay = 0.002,
     .alternate = true},
    {.name = "Vrl18_AveragedAlternateLeaks", .interface = kVrl18, .leaks = 2, .leakDelay = 0.002, .alternate = true,
     .average = 2},
    {.name = "Vrl18_GapFreeAveragedAlternateLeaks", .interface = kVrl18, .gapFree = true, .leaks = 2,
     .leakDelay = 0.002, .alternate = true, .average = 2},
    {.name = "Vrl18_ThreeAveragedAlternateLeaks", .interface = kVrl18, .leaks = 2, .leakDelay = 0.002,
     .alternate = true, .average = 3},
    {.name = "Vrl18_GapFreeThreeAveragedAlternateLeaks", .interface = kVrl18, .gapFree = true, .leaks = 2,
     .leakDelay = 0.002, .alternate = true, .average = 3},
    {.name = "Vrl18_GapFreeAlternateLeaksBefore", .interface = kVrl18, .gapFree = true, .leaks = 3,
     .leakDelay = -0.002, .alternate = true},
    {.name = "Vrl16_GapFreeAlternateLeaks", .interface = kVrl16, .gapFree = true, .leaks = 2, .leakDelay = 0.002,
     .alternate = true},
    {.name = "Vrl1600_GapFreeAlternateLeaks", .interface = kVrl1600, .gapFree = true, .leaks = 2, .leakDelay = 0.002,
     .alternate = true},
    {.name = "Vrl18_GapFreeLeaksRelativeHold", .interface = kVrl18, .gapFree = true, .leaks = 2, .leakDelay = 0.002,
     .leakHoldMode = 1},
    {.name = "Vrl18_GapFreeLeaksWaitAtLeakHold", .interface = kVrl18, .gapFree = true, .leaks = 2,
     .leakDelay = -0.002, .leakHoldMode = 2},
    {.name = "Vrl18_GapFreeAveraged", .interface = kVrl18, .gapFree = true, .average = 2},
    {.name = "Vrl18_GapFreeTriggeredSeries", .interface = kVrl18, .gapFree = true, .trigger = 1},
    {.name = "Vrl18_GapFreeTriggeredSeriesLeaks", .interface = kVrl18, .gapFree = true, .leaks = 2,
     .leakDelay = 0.002, .trigger = 1},
    {.name = "Vrl18_TreesAfterSweepsGapFreeLeaks", .interface = kVrl18, .gapFree = true, .leaks = 2,
     .leakDelay = 0.002, .fileFlush = 2},
    {.name = "Vrl18_ContinuousSegment", .interface = kVrl18, .continuous = true, .sweeps = 1},
    {.name = "Vrl16_ContinuousSegment", .interface = kVrl16, .continuous = true, .sweeps = 1},
    {.name = "Vrl1600_ContinuousSegment", .interface = kVrl1600, .continuous = true, .sweeps = 1},
    // The chart recorder's gap-free and long sweeps on each interface.
    {.name = "ChartRecorder_Vrl18_ContinuousSegment", .interface = kVrl18, .continuous = true, .sweeps = 1,
     .chart = true},
    {.name = "ChartRecorder_Vrl18", .interface = kVrl18, .gapFree = true, .chart = true},
    {.name = "ChartRecorder_Vrl16", .interface = kVrl16, .gapFree = true, .chart = true},
    {.name = "ChartRecorder_Vrl1600", .interface = kVrl1600, .gapFree = true, .chart = true},
    {.name = "ChartRecorder_Vrl16_WholeSweeps", .interface = kVrl16, .chart = true},
    {.name = "ChartRecorder_Vrl1600_LongSweeps", .interface = kVrl1600, .stepPoints = 10000, .chart = true},
    // Closed and opened again from the File menu, bundled or kept apart.
    {.name = "Vrl18_Bundled", .interface = kVrl18, .experiment = Experiment::Bundled},
    {.name = "Vrl18_NotBundled", .interface = kVrl18, .experiment = Experiment::Apart},
    {.name = "Vrl18_GapFreeLeaksBundled", .interface = kVrl18, .gapFree = true, .leaks = 2, .leakDelay = 0.002,
     .experiment = Experiment::Bundled},
    // Recorded into an older experiment, or into one converted to the other
    // byte order.
    {.name = "Vrl18_OlderExperiment", .interface = kVrl18, .experiment = Experiment::Older},
    {.name = "Vrl18_OlderBundledExperiment", .interface = kVrl18, .experiment = Experiment::OlderBundle},
    {.name = "Vrl18_OtherByteOrder", .interface = kVrl18, .experiment = Experiment::OtherByteOrder},
    {.name = "Vrl18_OtherByteOrderReopened", .interface = kVrl18, .experiment = Experiment::OtherByteOrderReopened},
    {.name = "Vrl18_GapFreeLeaksOtherByteOrder", .interface = kVrl18, .gapFree = true, .leaks = 2,
     .leakDelay = 0.002, .experiment = Experiment::OtherByteOrder},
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
// its trigger input fires it: the starts it released (a pulse that waited
// for it takes one; a trigger while none waits is lost, as on the board).
int32_t FireTrigger() {
  static HostLibrary::Library* library = HostLibrary::Load(VRL_SIM_LIBRARY);
  static const auto trigger =
      library == nullptr ? nullptr : reinterpret_cast<VrlSim_Trigger_t>(HostLibrary::Find(library, "VrlSim_Trigger"));
  if (trigger == nullptr) {
    ADD_FAILURE() << "the board simulator's trigger";
    return 0;
  }
  return trigger();
}

// A click on the first point of the window `w` (its title bar first,
// then its content) that no window in front of it covers.
void ClickWhereSeen(ToolkitWindows::WindowRef w) {
  const ToolkitTypes::Rect r = ToolkitWindows::GetWindowStructureRect(w);
  for (int16_t v = static_cast<int16_t>(r.top + 2); v < r.bottom; v += 4) {
    for (int16_t h = static_cast<int16_t>(r.left + 8); h < r.right; h += 8) {
      ToolkitWindows::WindowRef which = nullptr;
      const ToolkitTypes::Point at{v, h};
      const int16_t part = ToolkitWindows::FindWindow(at, which);
      if (which != w || (part != ToolkitTypes::inDrag && part != ToolkitTypes::inContent)) continue;
      ToolkitEvents::PostClick(at);
      return;
    }
  }
  ADD_FAILURE() << "the window is covered everywhere";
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
    std::ofstream(P("settings/Scriva.key"), std::ios::binary) << "MACRO-FILE 900\r";
    ASSERT_TRUE(StoreSettings(P("settings/Torvane.set"), c.chart ? "Scriva" : "Torvane", false,
                              [&](Setup::SettingsRecord& s) {
      if (c.chart) StimBase::ProgramKind = StimBase::KindChart;
      s.ActiveAmpl = s.OldAmpl = c.interface.choice;
      s.ADBoard = c.interface.board;
      SetupProcs::InitSettings(true);  // the channels and scales of that hardware
      s.Header.NeverStored = false;
      s.AskForData = false;
      s.VerifyExit = false;
      s.SolBaseOn = false;
      s.AutoName = true;
      s.FileFlush = c.fileFlush;
      s.UseBundle = c.experiment != Experiment::Apart && c.experiment != Experiment::Older;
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
    step->NumberSweeps = c.sweeps;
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
    // The amplifier's stimulus output, scaled as the amplifier's (the
    // chart recorder's new sequence starts on DA-0, unscaled).
    ch->DacChannel = Setup::Settings.HoldOut;
    ch->StimToDacFlags |= StimGen::ApplyStimScale;
    ch->LeakSize = kLeakSize;
    ch->LeakHoldMode = c.leakHoldMode;
    ch->LeakHolding = c.leakHoldMode == 1 ? kLeakHolding - kHolding : kLeakHolding;
    ch->LeakAlternate = c.alternate;
    ch->AltLeakAveraging = c.alternate;
    ch->LeakDovurOn = true;
    ch->LeakStoreMode = c.leaks > 0 ? 1 : 0;
    // the leak pulses' baseline (their holding's current) from segment 1
    ch->ZeroSegment = 1;
    const double durations[3] = {kFirst * kInterval, c.stepPoints * kInterval, c.tailPoints * kInterval};
    for (int32_t n = 1; n <= 3; ++n) {
      auto* seg = static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, n));
      seg->Duration = durations[n - 1];
      seg->VoltageSource = 0;
      seg->Voltage = n == 2 ? kLevel : kHolding;
      seg->VoltageIncMode = Stim::Increase;
      seg->DeltaVIncrement = n == 2 ? kIncrement : 0.0;
    }
    if (c.continuous) static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, 3))->SegmentClass = Stim::Continuous;
    ASSERT_TRUE(PgfPool::Save());
    PgfPool::Shutdown();
  }
};

TEST_P(ConfiguredStart, AShortSeriesStoresTheCellsCurrent) {
  const Configuration& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StoreTheRig());
  std::ofstream(P("patch.cell")) << "Patch = WholeCell\nNoise = 0\nOffset = 0\nCPipette = 0\nSeal = " << kSeal
                                 << "\nRs = " << kRs << "\nRm = " << kRm << "\nCm = " << kCm << "\n";
  InAProcessOfItsOwn([&] {
    Script run;
    std::string said;
    std::string data, signature;  // the experiment closed, its first four bytes
    std::vector<bool> members;    // its members beside it
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      said += AllText(d) + "\n";
      if (AllText(d).find("Select 'read-only' ") != std::string::npos ||
          AllText(d).find("Select existing ") != std::string::npos) {
        const std::filesystem::path file(data);
        return dialogtest::Choose(file.parent_path().string() + "/", file.filename().string());
      }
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
    const auto lastSeries = [] { return const_cast<Vivero::SeriesRecord*>(startedrecording::LastSeries()); };
    run.busy = [&] {
      if (sweepsAtFirstGrowth < 0 && treeSize() != treeBefore) {
        Vivero::SeriesRecord* series = lastSeries();
        sweepsAtFirstGrowth = series != nullptr ? Tree::Entries(series) : 0;
      }
      // A chunk-wise series leaves its context behind: a short one may
      // start and end between two passes.
      const Continuous::RunRecord& chunks = Continuous::Context();
      chunked = chunked || Continuous::Running() ||
                (chunks.Series != nullptr && chunks.Series == lastSeries() && chunks.ChunkCount > 0);
      const bool recording = (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) &&
                             std::chrono::steady_clock::now() - pressed < std::chrono::seconds(120);
      if (!recording) return false;
      gapFreeRan = gapFreeRan || GapFree::IsAcquiring();
      // Fired every fifth pass while the rig is set to wait, counting the
      // pulses it released: a pulse may start and end between two passes,
      // so the flag need not be seen falling between two waiting pulses.
      if (!StimRun::AqDescr.WaitForTrigger) {
        waited = 0;
      } else if (++waited % 5 == 0) {
        triggers += FireTrigger();
      }
      return true;
    };
    int32_t board = -1, kind = -1;
    bool chipSelect = false;
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, [&] {
                             board = Vrl::GetBoardType();
                             kind = Q9Types::State.AmplKind;
                             chipSelect = Q9Base::MaskChipSelectBit;
                             const std::string opened = Strings::ToStd(StimBase::State.DataFile.DataFileName);
                             treeFile = opened.substr(0, opened.size() - 4) + ".pul";
                           }});
    // The Amplifier window brought to the front: from the main menu, or
    // (the chart recorder has no item for it and starts with other windows
    // over it) by a click on a part of it that no window covers.
    run.actions.push_back({[&] {
                             if (const int32_t item = ItemNamed(MainMenus::MainMenu, "Amplifier"); item > 0) {
                               PostPick(MainMenus::MainMenu, item);
                               return;
                             }
                             ToolkitEvents::AdvanceTicks(60);
                             ClickWhereSeen(Amplifier::DialogPtr->macWindow);
                           },
                           nullptr});
    double holding = 0;
    run.actions.push_back({[] { PostTypingOver(*Amplifier::DialogPtr, kVMembrane, "-70"); },
                           [&] { holding = StimBase::State.Holding; }});
    run.actions.push_back(
        {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    // The Control window's Average typed.
    int32_t average = 0;
    run.actions.push_back({[&] {
                             if (c.average > 1)
                               PostTypingOver(ControlDialog::Dialog, ControlDialog::kAverage, std::to_string(c.average));
                           },
                           [&] { average = ControlDialog::RunningAverage; }});
    Vivero::SeriesRecord* series = nullptr;
    run.actions.push_back({[&] {
                             treeBefore = treeSize();
                             pressed = std::chrono::steady_clock::now();
                             PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Step"
                           },
                           [&] { series = lastSeries(); }});
    // What the row checks of the stored series, while the experiment is open.
    std::function<void(Vivero::SeriesRecord*)> check;
    run.actions.push_back({[] {}, [&] {
                             SCOPED_TRACE("the open experiment");
                             check(series);
                           }});
    // Closed from the File menu: bundled, the members taken into the data
    // file, or kept apart beside it.
    const auto close = [&] {
      run.actions.push_back({[&] {
                               data = Strings::ToStd(StimBase::State.DataFile.DataFileName);
                               PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "Close"));
                             },
                             [&] {
                               std::ifstream in(data, std::ios::binary);
                               char word[4] = {};
                               in.read(word, 4);
                               signature.assign(word, 4);
                               members.clear();
                               for (const char* member : {".pul", ".pgf", ".amp"})
                                 members.push_back(std::filesystem::exists(data.substr(0, data.size() - 4) + member));
                             }});
    };
    // Converted to the other byte order, (closed and opened again for
    // modifying,) and a second series recorded into it: the first series'
    // samples as they were stored kept to compare.
    const bool converted =
        c.experiment == Experiment::OtherByteOrder || c.experiment == Experiment::OtherByteOrderReopened;
    std::vector<std::vector<double>> earlier;
    int32_t littleAfterConversion = -1;  // the first series' traces still stored little-endian
    bool modifiable = false;
    const auto traces = [](Vivero::SeriesRecord* s) {
      std::vector<const Vivero::TraceRecord*> all;
      for (int32_t n = 1; s != nullptr && n <= Tree::Entries(s); ++n) {
        void* sweep = Tree::Get(s, n);
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t)
          all.push_back(static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, t)));
      }
      return all;
    };
    if (converted) {
      run.actions.push_back({[] {}, [&] {
                               for (const Vivero::TraceRecord* t : traces(series)) earlier.push_back(StoredSamples(t));
                             }});
      run.actions.push_back(
          {[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "Convert To PPC Format")); }, [&] {
             littleAfterConversion = 0;
             for (const Vivero::TraceRecord* t : traces(lastSeries())) littleAfterConversion += (t->DataKind & 1) != 0;
           }});
      if (c.experiment == Experiment::OtherByteOrderReopened) {
        close();
        run.actions.push_back(
            {[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "Open Modify...")); }, [&] {
               const TreeHandle& h = StimBase::State.DataFile;
               modifiable = h.DataFileRec.isOpen && h.Writable && Strings::ToStd(h.DataFileName) == data;
             }});
      }
      run.actions.push_back({[&] {
                               pressed = std::chrono::steady_clock::now();
                               PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Step" again
                             },
                             nullptr});
    }
    // The older experiment: the first series' records as the older version
    // stored them, written by the File menu's "Close", the files then
    // rewritten as that version left them; opened again with "Open
    // Modify...", where the program upgrades it, and a second series
    // recorded into it.
    const bool older = c.experiment == Experiment::Older || c.experiment == Experiment::OlderBundle;
    const bool olderBundle = c.experiment == Experiment::OlderBundle;
    Amplifier::AmplifierState earlierState{};
    std::vector<char> olderFile;
    bool converting = false, backedUp = false;
    const auto contents = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    const auto rewrite = [](const std::string& path, const std::vector<char>& bytes) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    if (older) {
      run.actions.push_back({[] {}, [&] {
                               ASSERT_NE(series, nullptr);
                               for (const Vivero::TraceRecord* t : traces(series)) earlier.push_back(StoredSamples(t));
                               StimBase::State.DataFile.ViveroRoot->UpgradeFlags = 0;
                               for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
                                 auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, w));
                                 sweep->OldIntSolution = 3;
                                 sweep->OldExtSolution = 4;
                                 for (double& h : sweep->Holdings) h = 99.0;
                                 for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
                                   auto* trace = static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, t));
                                   trace->IntSolution = 0;
                                   trace->ExtSolution = 0;
                                 }
                               }
                               const auto* state = static_cast<const AmplTree::AmplStateRecord*>(
                                   Tree::Get(AmplTree::GetSeries(series->AmplStateSeries), 1));
                               ASSERT_NE(state, nullptr);
                               earlierState = state->State;
                               if (!olderBundle) series->AmplStateFlag = 1;
                               Strings::Assign(series->Comment, "OLDER-SERIES");
                             }});
      close();
      run.actions.push_back({[] {}, [&] {
                               const std::string stem = data.substr(0, data.size() - 4);
                               if (!olderBundle) {
                                 // the amplifier's state in the series record (its flag at
                                 // byte 124, its block at 472), no amplifier tree file
                                 std::vector<char> pul = contents(stem + ".pul");
                                 const std::string mark = "OLDER-SERIES";
                                 const auto found = std::search(pul.begin(), pul.end(), mark.begin(), mark.end());
                                 ASSERT_NE(found, pul.end());
                                 const size_t seriesAt = static_cast<size_t>(found - pul.begin()) - 36;
                                 Amplifier::StateToFile(earlierState, pul.data() + seriesAt + 472);
                                 rewrite(stem + ".pul", pul);
                                 ASSERT_TRUE(std::filesystem::remove(stem + ".amp"));
                               }
                               std::vector<char> dat = contents(data);
                               ASSERT_GT(dat.size(), 60u);
                               ASSERT_EQ(dat[52], 1) << "written little-endian";
                               std::fill(dat.begin() + 8, dat.begin() + 40, 0);
                               std::memcpy(dat.data() + 8, kOlderVersion, std::strlen(kOlderVersion));
                               std::fill(dat.begin() + 56, dat.begin() + 60, 0);
                               rewrite(data, dat);
                               olderFile = dat;
                               NotebookCapture::ClearLines();
                             }});
      run.actions.push_back(
          {[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "Open Modify...")); }, [&] {
             const TreeHandle& h = StimBase::State.DataFile;
             modifiable = h.DataFileRec.isOpen && h.Writable && Strings::ToStd(h.DataFileName) == data;
             for (const auto& l : NotebookCapture::Lines())
               converting = converting || l.text.rfind("Existing file converted and opened read-write: ", 0) == 0;
             backedUp = contents(data.substr(0, data.size() - 4) + ".bak") == olderFile;
           }});
      run.actions.push_back({[&] {
                               pressed = std::chrono::steady_clock::now();
                               PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Step" again
                             },
                             nullptr});
    }
    // Closed, then opened again read-only, the file chosen as the user
    // chooses it.
    Vivero::SeriesRecord* reread = nullptr;  // the first series read back
    if (c.experiment != Experiment::Open) {
      close();
      run.actions.push_back(
          {[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "Open Read Only...")); }, [&] {
             SCOPED_TRACE("opened again read-only");
             const TreeHandle& h = StimBase::State.DataFile;
             ASSERT_TRUE(h.DataFileRec.isOpen) << said;
             EXPECT_EQ(Strings::ToStd(h.DataFileName), data);
             EXPECT_FALSE(h.Writable);
             ASSERT_EQ(Tree::Entries(h.ViveroRoot), 1) << "one group";
             void* group = Tree::Get(h.ViveroRoot, 1);
             ASSERT_EQ(Tree::Entries(group), converted || older ? 2 : 1) << "series";
             check(lastSeries());
             if (!converted && !older) return;
             SCOPED_TRACE("the series recorded before");
             reread = static_cast<Vivero::SeriesRecord*>(Tree::Get(group, 1));
             check(reread);
             std::vector<std::vector<double>> samples;
             int32_t little = 0;
             for (const Vivero::TraceRecord* t : traces(reread)) {
               samples.push_back(StoredSamples(t));
               little += (t->DataKind & 1) != 0;
             }
             EXPECT_TRUE(samples == earlier) << "the samples as they were stored";
             if (converted) EXPECT_EQ(little, 0) << "traces of the first series read back little-endian";
             if (!older) return;
             // Upgraded as it was opened: the solutions on the traces, the
             // stimulus channel's holding in the holding table (the other
             // outputs as the older version left them), the amplifier's
             // state in the amplifier tree, each series its own.
             const int32_t output = Setup::Settings.HoldOut;  // the configuration's stimulus output
             ASSERT_GT(output, 0);
             for (int32_t n = 1; n <= Tree::Entries(reread); ++n) {
               const auto* sweep = static_cast<const Vivero::SweepRecord*>(Tree::Get(reread, n));
               EXPECT_NEAR(sweep->Holdings[output], kHolding, 1e-6) << "sweep " << n;
               EXPECT_EQ(sweep->Holdings[0], 99.0) << "sweep " << n;
             }
             for (const Vivero::TraceRecord* t : traces(reread)) {
               EXPECT_EQ(t->IntSolution, 3);
               EXPECT_EQ(t->ExtSolution, 4);
             }
             const AmplTree::AmplSeriesRecord* amplSeries = AmplTree::GetSeries(reread->AmplStateSeries);
             ASSERT_NE(amplSeries, nullptr);
             const auto* state = static_cast<const AmplTree::AmplStateRecord*>(Tree::Get(amplSeries, 1));
             ASSERT_NE(state, nullptr);
             EXPECT_EQ(std::memcmp(&state->State, &earlierState, sizeof earlierState), 0);
             EXPECT_NE(lastSeries()->AmplStateSeries, reread->AmplStateSeries) << "each series its own amplifier state";
             // The data file's header: joined into a bundle at the close, in
             // the present format and version; kept apart, as the older
             // version wrote it (only the bundle's join rewrites it).
             const std::vector<char> dat = contents(data);
             ASSERT_GT(dat.size(), 60u);
             int32_t format = 0;
             std::memcpy(&format, dat.data() + 56, 4);
             EXPECT_EQ(format, olderBundle ? 1000 : 0) << "the data file's format";
             EXPECT_EQ(std::string(dat.data() + 8, strnlen(dat.data() + 8, 32)),
                       olderBundle ? Strings::ToStd(StimBase::TextVersion) : std::string(kOlderVersion))
                 << "the version in the data file's header";
           }});
    }
    int32_t checked = 0;  // the series looked at
    check = [&](Vivero::SeriesRecord* series) {
      ++checked;
      ASSERT_NE(series, nullptr) << said;
      ASSERT_EQ(Tree::Entries(series), c.sweeps) << said;
      // The board's state stored with the series: voltage clamp at the gain
      // the start left (the medium range, 1 mV/pA).
      const AmplTree::AmplSeriesRecord* amplSeries = AmplTree::GetSeries(series->AmplStateSeries);
      ASSERT_NE(amplSeries, nullptr);
      const auto* stored = static_cast<const AmplTree::AmplStateRecord*>(Tree::Get(amplSeries, 1));
      ASSERT_NE(stored, nullptr);
      Q9Types::Q9StateRecord state{};
      Q9StateFile::FileToState(stored->State.Bytes, state, false);
      EXPECT_EQ(state.Mode, Q9Types::kVoltageClamp);
      EXPECT_EQ(state.AmplKind, c.interface.kind);
      EXPECT_DOUBLE_EQ(state.CurrentGain, 1e9);
      const int32_t points = kFirst + c.stepPoints + c.tailPoints;
      // The cell's settled current at point i of a sweep, NaN while it
      // charges: 1.5 ms after each change of the command (fifteen time
      // constants and the converters' delay). With P/n leaks the command
      // moves between the holding and the leak holding where a pulse
      // begins: the first points of each pulse charge the membrane too.
      constexpr int32_t kSettle = 15;
      const int32_t settledFrom = c.leaks > 0 ? kSettle : 0;
      // Every settled sample of `y` against `expected(i)` within the
      // tolerance: the samples that differ counted, the first one shown.
      const auto expectSettled = [&](const std::vector<double>& y, const auto& expected, double unit,
                                     const char* what) {
        int32_t differ = 0, compared = 0;
        std::string first;
        for (int32_t i = 0; i < static_cast<int32_t>(y.size()); ++i) {
          const double e = expected(i);
          if (std::isnan(e)) continue;
          ++compared;
          if (std::fabs(y[static_cast<size_t>(i)] - e) <= unit + 0.01 * std::fabs(e)) continue;
          if (differ++ == 0) {
            std::ostringstream o;
            o << "point " << i << ": " << y[static_cast<size_t>(i)] << " A for " << e << " A";
            first = o.str();
          }
        }
        EXPECT_EQ(differ, 0) << what << ": " << differ << " of " << compared << " settled samples differ, first "
                             << first;
      };
      for (int32_t n = 1; n <= c.sweeps; ++n) {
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
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
          // Every trace of the sweep records the current input: with P/n
          // leaks (a linear cell) the leak pulses, scaled back by the leak
          // size, take the step's whole response off the main trace, which
          // keeps the holding's current at every settled sample; the leak
          // trace holds that response (this sweep's step's).
          SCOPED_TRACE("trace " + std::to_string(t));
          const auto* trace = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, t));
          const std::vector<double> y = StoredSamples(trace);
          ASSERT_EQ(y.size(), static_cast<size_t>(points)) << said;
          const double unit = 2 * trace->DataFactor;
          if (c.leaks > 0 && t == 1) {
            expectSettled(
                y, [&](int32_t i) { return std::isnan(cell(i)) ? cell(i) : Steady(kHolding); }, unit,
                "the leak-subtracted trace");
          } else if (c.leaks > 0) {
            expectSettled(
                y, [&](int32_t i) { return cell(i) - Steady(kHolding); }, 2 * unit / kLeakSize, "the leak trace");
          } else {
            expectSettled(y, cell, unit, "the trace");
          }
          if (c.leaks > 0) continue;
          // The step: the membrane charging through the access resistance
          // (read through the amplifier's filter: its peak lower and later
          // than the cell's), in the step's direction beyond the settled
          // level, then settled.
          double peak = 0;
          for (int32_t k = 0; k < kSettle; ++k) peak = std::max(peak, y[static_cast<size_t>(kFirst + k)] - Steady(level));
          EXPECT_GT(peak, 0.1 * (Charging(level, kInterval) - Steady(level))) << "the membrane charged";
        }
      }
    };
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")}, run,
          c.chart ? &DefineScriva : &DefineTorvane);
    ASSERT_TRUE(run.loopReached) << said;
    EXPECT_EQ(board, c.interface.board) << "the interface the start opened";
    EXPECT_NEAR(holding, kHolding, 1e-4) << "the holding typed";
    EXPECT_EQ(kind, c.interface.kind) << "the amplifier the start found";
    EXPECT_EQ(chipSelect, c.interface.board == VrlBase::kVrl16) << "the chip-select bit masked on the Vrl16 only";
    EXPECT_EQ(gapFreeRan, c.gapFree) << "a gap-free stream ran";
    EXPECT_EQ(chunked, c.continuous || c.stepPoints * kInterval >= 1.0) << "the sweeps were read chunk by chunk";
    EXPECT_EQ(average, c.average) << "the Control window's Average";
    const int32_t pulses[4] = {0, 1, c.sweeps * (1 + c.leaks), c.sweeps};
    EXPECT_EQ(triggers, pulses[c.trigger]) << "pulses that waited for the trigger";
    EXPECT_EQ(checked, c.experiment == Experiment::Open ? 1 : converted || older ? 3 : 2) << "the series looked at";
    if (older) {
      EXPECT_FALSE(earlier.empty());
      EXPECT_TRUE(modifiable) << "opened again for modifying";
      EXPECT_TRUE(converting) << "the Notebook says the older file was converted";
      EXPECT_TRUE(backedUp) << "the backup holds the older file";
      EXPECT_NE(reread, nullptr);
    }
    if (converted) {
      EXPECT_FALSE(earlier.empty());
      EXPECT_EQ(littleAfterConversion, 0) << "traces left little-endian by the conversion";
      EXPECT_NE(reread, nullptr);
    }
    if (c.experiment == Experiment::OtherByteOrderReopened) EXPECT_TRUE(modifiable) << "opened again for modifying";
    if (c.experiment != Experiment::Open) {
      const bool bundled = c.experiment != Experiment::Apart && c.experiment != Experiment::Older;
      EXPECT_EQ(signature, bundled ? "DAT2" : "DAT1");
      EXPECT_EQ(members, std::vector<bool>(3, !bundled)) << "the members beside the data file";
    }
    if (c.fileFlush == 0) {
      EXPECT_EQ(sweepsAtFirstGrowth, -1) << "the tree file grew";
    } else if (c.fileFlush == 1) {
      EXPECT_EQ(sweepsAtFirstGrowth, c.sweeps) << "sweeps when the tree file first grew";
    } else {
      EXPECT_GE(sweepsAtFirstGrowth, 1);
      EXPECT_LT(sweepsAtFirstGrowth, c.sweeps) << "sweeps when the tree file first grew";
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Configurations, ConfiguredStart, ::testing::ValuesIn(kConfigurations),
                         [](const ::testing::TestParamInfo<Configuration>& info) { return info.param.name; });

}  // namespace configuredstart

namespace configuredstart {

// The two-electrode clamp (Sivr90) as a user sets it up and starts it: the
// settings the program stores for the clamp on the Mdk 8+8 (the ready-made
// pool, protocols and analysis beside them), a cell file that puts both
// electrodes into a model oocyte of 500 kOhm, "-SIMULATE"; the program's own
// start finds the clamp on the unit's amplifier port and computes its
// channels' scaling. The user clicks the Amplifier window's "Clamp", opens a
// new experiment and records the pool's "CC" family from the Control
// window: five sweeps of 100 ms at 0 nA, 500 ms at -40 to +40 nA (one level
// a sweep), 100 ms back. Every settled sample of every sweep: I-mon the
// sweep's current, V-mon moved from its holding level by that current times
// the membrane's resistance.
class TwoElectrodeClampStart : public StartedProgram {};

TEST_F(TwoElectrodeClampStart, TheCurrentFamilyMovesTheOocytesPotentialByItsResistance) {
  constexpr double kOocyte = 500e3;  // ohm
  constexpr int32_t kSivr = 0;       // the configuration's choice of the clamp
  constexpr int32_t kClamp = 62;     // the Amplifier window's "Clamp"
  const std::string home = P("settings/");
  std::filesystem::create_directories(home);
  std::ofstream(home + "Torvane.key", std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
  const std::string readyMade = std::string(READY_MADE_HOME) + "/Setup_Protocols/";
  const std::pair<std::string, std::string> files[] = {
      {"DefPgf_Sivr.pgf", "DefPgf.pgf"}, {"Setup_Sivr.pro", "DefProt.pro"}, {"DefAnal_Sivr.onl", "DefAnal.onl"}};
  for (const auto& [from, to] : files) ASSERT_TRUE(std::filesystem::copy_file(readyMade + from, home + to)) << from;
  ASSERT_TRUE(StoreSettings(home + "Torvane.set", "Torvane", false, [&](Setup::SettingsRecord& s) {
    s.ActiveAmpl = s.OldAmpl = kSivr;
    s.ADBoard = VrlBase::kMdk88;
    SetupProcs::InitSettings(true);  // the channels and scales of that hardware
    s.Header.NeverStored = false;
    s.AskForData = false;
    s.VerifyExit = false;
    s.SolBaseOn = false;
    s.AutoName = true;
    Strings::AssignStd(s.CommonPath, home);
    Strings::AssignStd(s.DataFile, P("oocyte.dat"));
    Strings::AssignStd(s.PgfFile, home + "DefPgf.pgf");
    Strings::AssignStd(s.ProtocolFile, home + "DefProt.pro");
    Strings::AssignStd(s.OnlineFile, home + "DefAnal.onl");
  }));
  std::ofstream(P("oocyte.cell")) << "Electrodes = Cell\nRoocyte = " << kOocyte << "\n";
  InAProcessOfItsOwn([&] {
    Script run;
    std::string said;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      said += AllText(d) + "\n";
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    auto pressed = std::chrono::steady_clock::now();
    run.busy = [&] {
      return (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) &&
             std::chrono::steady_clock::now() - pressed < std::chrono::seconds(120);
    };
    int32_t board = -1, kind = -1;
    run.actions.push_back({[] { PostItemClick(*Amplifier::DialogPtr, kClamp); }, [&] {
                             board = Setup::Settings.ADBoard;
                             kind = Amplifier::AmplifierKind;
                           }});
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
    run.actions.push_back(
        {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    std::vector<std::vector<std::vector<double>>> sweeps;  // each sweep's V-mon and I-mon
    run.actions.push_back({[&] {
                             pressed = std::chrono::steady_clock::now();
                             PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst + 2 * 2);  // "CC"
                           },
                           [&] {
                             void* root = StimBase::State.DataFile.ViveroRoot;
                             if (root == nullptr || Tree::Entries(root) == 0) return;
                             void* group = Tree::Get(root, Tree::Entries(root));
                             if (Tree::Entries(group) == 0) return;
                             void* series = Tree::Get(group, Tree::Entries(group));
                             for (int32_t n = 1; n <= Tree::Entries(series); ++n) {
                               void* sweep = Tree::Get(series, n);
                               std::vector<std::vector<double>> traces;
                               for (int32_t t = 1; t <= Tree::Entries(sweep); ++t)
                                 traces.push_back(
                                     StoredSamples(static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, t))));
                               sweeps.push_back(traces);
                             }
                           }});
    Start(dir_, {"-NOLOGO", "-SIMULATE", home + "Torvane.set", P("oocyte.cell")}, run);
    ASSERT_TRUE(run.loopReached) << said;
    EXPECT_EQ(board, VrlBase::kMdk88);
    EXPECT_EQ(kind, Amplifier::kSivr);
    ASSERT_EQ(sweeps.size(), 5u) << said;
    // 100 us a sample: 1000 points at 0 nA, 5000 on the step, 1000 back.
    // Settled: the second half of each segment (the oocyte's membrane
    // charges for some ten milliseconds).
    constexpr size_t kBefore = 1000, kStep = 5000;
    const SivrSim::Circuit unit;
    const double kDaStep = 1 / 3200.0 / (unit.rin / unit.compFactor);
    for (size_t k = 0; k < sweeps.size(); ++k) {
      SCOPED_TRACE("sweep " + std::to_string(k + 1));
      ASSERT_EQ(sweeps[k].size(), 2u) << "V-mon and I-mon";
      const std::vector<double>& vmon = sweeps[k][0];
      const std::vector<double>& imon = sweeps[k][1];
      ASSERT_EQ(vmon.size(), 2 * kBefore + kStep);
      ASSERT_EQ(imon.size(), 2 * kBefore + kStep);
      const double current = (-40.0 + 20.0 * static_cast<double>(k)) * 1e-9;
      double held = 0;
      for (size_t i = kBefore / 2; i < kBefore; ++i) held += vmon[i] / (kBefore / 2);
      int32_t vDiffer = 0, iDiffer = 0;
      std::string first;
      for (size_t i = kBefore + kStep / 2; i < kBefore + kStep; ++i) {
        // I-mon: the level within half a step of the stimulus DA (3200
        // units a volt) at the probe's current signal (rin / compFactor a
        // volt per ampere), as the clamp plays it, and the monitor's
        // resolution; V-mon: that current over the membrane.
        if (std::fabs(vmon[i] - held - imon[i] * kOocyte) > 5e-4) {
          if (vDiffer++ == 0) {
            std::ostringstream o;
            o << "V-mon point " << i << ": " << vmon[i] - held << " V for " << imon[i] * kOocyte << " V";
            first += o.str();
          }
        }
        if (std::fabs(imon[i] - current) > kDaStep / 2 + 1e-9) {
          if (iDiffer++ == 0) {
            std::ostringstream o;
            o << " I-mon point " << i << ": " << imon[i] << " A for " << current << " A";
            first += o.str();
          }
        }
      }
      EXPECT_EQ(vDiffer, 0) << first;
      EXPECT_EQ(iDiffer, 0) << first;
    }
  });
}

// Two long traces of one sweep, of two different inputs (the current
// monitor and the voltage monitor), each longer than a data file's traces
// are stored whole: they are stored interleaved, block by block, each trace
// over several blocks. The program started as a user starts it, on the
// simulated rig with "Clock = Fast" in the cell file (the board's samples
// as fast as the program reads them: the 100 s recording does not take
// 100 s); the traces read back through the blocks their trace records give,
// every settled sample of the current against the cell and of the voltage
// monitor against the command. A block of one trace read in the other's
// place shows as volts among amperes.
class ConfiguredLongTraces : public StartedProgram {};

TEST_F(ConfiguredLongTraces, TwoInputsOverSeveralBlocksAreReadBackAgainstTheCell) {
  // 5 ms at the holding, 10 ms at the step, then the continuous segment at
  // the holding: 1000150 points a trace, the shortest that the store cuts
  // into two blocks (two traces of more than 1000000 points of 2 bytes).
  constexpr int32_t kStepPoints = 100, kTailPoints = 1000000;
  constexpr int32_t kPoints = kFirst + kStepPoints + kTailPoints;
  constexpr int32_t kSettle = 15;  // 1.5 ms after each change of the command
  std::filesystem::create_directories(P("settings"));
  std::ofstream(P("settings/Torvane.key"), std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
  ASSERT_TRUE(StoreSettings(P("settings/Torvane.set"), "Torvane", false, [&](Setup::SettingsRecord& s) {
    s.ActiveAmpl = s.OldAmpl = kVrl18.choice;
    s.ADBoard = kVrl18.board;
    SetupProcs::InitSettings(true);  // the channels and scales of that hardware
    s.Header.NeverStored = false;
    s.AskForData = false;
    s.VerifyExit = false;
    s.SolBaseOn = false;
    s.AutoName = true;
    Strings::AssignStd(s.CommonPath, P("settings/"));
    Strings::AssignStd(s.DataFile, P("rig.dat"));  // its folder takes the automatic names
    Strings::AssignStd(s.PgfFile, P("settings/Rig.pgf"));
  }));
  // The template pool as the template editor saves it: "Long", one sweep;
  // its first channel plays the step on the amplifier's stimulus output and
  // records the current monitor, the second records the voltage monitor
  // (its own output, DA-2, at 0 V).
  const int16_t vmon = Setup::Settings.VoltageIn;
  {
    Stim::InitModule();
    StimFile::InitModule();
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* seq = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    ASSERT_NE(seq, nullptr);
    Strings::Assign(seq->EntryName, "Long");
    seq->NumberSweeps = 1;
    seq->SampleInterval = kInterval;
    seq->SweepInterval = 0;
    auto* ch = static_cast<Stim::ChannelRecord*>(Tree::Get(seq, 1));
    ASSERT_NE(ch, nullptr);
    ASSERT_EQ(Tree::Entries(ch), 3);
    ASSERT_NE(ch->AdcChannel, vmon);
    ch->Holding = kHolding;
    ch->DacChannel = Setup::Settings.HoldOut;
    ch->StimToDacFlags |= StimGen::ApplyStimScale;
    const double durations[3] = {kFirst * kInterval, kStepPoints * kInterval, kTailPoints * kInterval};
    for (int32_t n = 1; n <= 3; ++n) {
      auto* seg = static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, n));
      seg->Duration = durations[n - 1];
      seg->VoltageSource = 0;
      seg->Voltage = n == 2 ? kLevel : kHolding;
      seg->VoltageIncMode = Stim::Increase;
      seg->DeltaVIncrement = 0.0;
    }
    static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, 3))->SegmentClass = Stim::Continuous;
    auto* second = static_cast<Stim::ChannelRecord*>(Tree::Create(PgfBase::PgfPoolTree, seq));
    ASSERT_NE(second, nullptr);
    second->DacKind = 1;
    second->DacChannel = 2;
    ASSERT_NE(second->DacChannel, Setup::Settings.HoldOut);
    second->Holding = 0.0;
    second->AdcKind = 1;
    second->AdcChannel = vmon;
    second->DoWrite = true;
    second->CompressionFactor = 1;
    second->OwnSegTime = true;
    second->LeakSize = 1.0;
    second->LinkedChannel = 1;
    second->StimToDacFlags = 0;
    Strings::Assign(second->AdcUnit, "V");
    for (int32_t n = 1; n <= 3; ++n) {
      auto* seg = static_cast<Stim::StimSegmentRecord*>(Tree::Create(PgfBase::PgfPoolTree, second));
      *seg = *static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, n));
      seg->Voltage = 0.0;
    }
    ASSERT_TRUE(PgfPool::Save());
    PgfPool::Shutdown();
  }
  std::ofstream(P("patch.cell")) << "Patch = WholeCell\nNoise = 0\nOffset = 0\nCPipette = 0\nSeal = " << kSeal
                                 << "\nRs = " << kRs << "\nRm = " << kRm << "\nCm = " << kCm << "\nClock = Fast\n";
  InAProcessOfItsOwn([&] {
    Script run;
    std::string said;
    run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
      said += AllText(d) + "\n";
      if (const int16_t ok = ItemWithText(d, "OK")) return dialogtest::Click(ok);
      return {};
    };
    auto pressed = std::chrono::steady_clock::now();
    double took = -1;
    run.busy = [&] {
      const bool recording = (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) &&
                             std::chrono::steady_clock::now() - pressed < std::chrono::seconds(600);
      if (!recording && took < 0)
        took = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
      return recording;
    };
    run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
    run.actions.push_back(
        {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Amplifier")); }, nullptr});
    run.actions.push_back({[] { PostTypingOver(*Amplifier::DialogPtr, kVMembrane, "-70"); }, nullptr});
    run.actions.push_back(
        {[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
    std::vector<Vivero::TraceRecord> traces;  // copies: the records go with the program
    std::vector<std::vector<double>> stored;
    run.actions.push_back({[&] {
                             took = -1;
                             pressed = std::chrono::steady_clock::now();
                             PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst);  // "Long"
                           },
                           [&] {
                             void* root = StimBase::State.DataFile.ViveroRoot;
                             void* group = root != nullptr && Tree::Entries(root) > 0 ? Tree::Get(root, 1) : nullptr;
                             void* series = group != nullptr && Tree::Entries(group) > 0 ? Tree::Get(group, 1) : nullptr;
                             void* sweep = series != nullptr && Tree::Entries(series) > 0 ? Tree::Get(series, 1) : nullptr;
                             for (int32_t t = 1; sweep != nullptr && t <= Tree::Entries(sweep); ++t) {
                               const auto* trace = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, t));
                               traces.push_back(*trace);
                               stored.push_back(StoredSamples(trace));
                             }
                           }});
    Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("patch.cell")}, run);
    ASSERT_TRUE(run.loopReached) << said;
    std::printf("the 100 s recording took %.1f s\n", took);
    ASSERT_EQ(traces.size(), 2u) << said;
    // The command at point i, NaN while the cell charges.
    const auto command = [&](int32_t i) {
      if (i < kFirst) return kHolding;
      if (i < kFirst + kStepPoints) return i >= kFirst + kSettle ? kLevel : std::nan("");
      return i >= kFirst + kStepPoints + kSettle ? kHolding : std::nan("");
    };
    for (size_t n = 0; n < traces.size(); ++n) {
      SCOPED_TRACE(n == 0 ? "the current" : "the voltage monitor");
      const Vivero::TraceRecord* t = &traces[n];
      ASSERT_EQ(t->DataPoints, kPoints);
      ASSERT_GT(t->InterleaveSize, 0) << "stored interleaved";
      // the blocks the trace is stored in
      const int64_t bytes = static_cast<int64_t>(t->DataPoints) * 2;
      EXPECT_GE((bytes + t->InterleaveSize - 1) / t->InterleaveSize, 2);
      ASSERT_EQ(stored[n].size(), static_cast<size_t>(kPoints));
      const double unit = 2 * t->DataFactor;
      int32_t differ = 0, compared = 0;
      std::string first;
      for (int32_t i = 0; i < kPoints; ++i) {
        const double v = command(i);
        if (std::isnan(v)) continue;
        const double e = n == 0 ? Steady(v) : v;
        ++compared;
        const double tolerance = n == 0 ? unit + 0.01 * std::fabs(e) : unit + 1e-3;
        if (std::fabs(stored[n][static_cast<size_t>(i)] - e) <= tolerance) continue;
        if (differ++ == 0) {
          std::ostringstream o;
          o << "point " << i << ": " << stored[n][static_cast<size_t>(i)] << " for " << e;
          first = o.str();
        }
      }
      EXPECT_EQ(differ, 0) << differ << " of " << compared << " settled samples differ, first " << first;
    }
  });
}

}  // namespace configuredstart
