// What the tests of the started program (StartedProgramSupport.h) need to
// record as a user records and to read back what was recorded: a start in
// a process of its own, the settings of a rig stored through the program's
// own writer with the ready-made pools, the user's "File > New", Control
// window and sequence button, and every sweep of the last series as the
// data file holds it, beside the level its stimulus sets at each sample.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "platform/HostLibrary.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "acquisition/sweeps/StimGen.h"
#include "records/StimFile.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "ui/windows/ModMenus.h"

namespace startedrecording {

using namespace startedprogram;

// `body` (a start of the program) in a process of its own: a program runs
// once per process. Its failures are reported there; here, whether it had any.
inline void InAProcessOfItsOwn(const std::function<void()>& body) {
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

// A control of the board simulator the program loaded (the loader hands
// out the one loaded), found once for the run.
template <typename Proc>
Proc BoardControl(const char* name) {
  static HostLibrary::Library* library = HostLibrary::Load(VRL_SIM_LIBRARY);
  return library == nullptr ? nullptr : reinterpret_cast<Proc>(HostLibrary::Find(library, name));
}

// The settings of a rig with amplifier `choice` (its version `letter`) on
// interface `board`, stored by the program's own writer into
// "<dir>/settings/Torvane.set", the ready-made pools beside it and an
// empty key file; `more` chooses further items. For the chart recorder
// (`chart`) the settings are the ones Scriva writes, into
// "<dir>/settings/Scriva.set" beside its own key file, and its template
// pool the one its pool writer saves with the sequence a user makes in its
// template editor (the ready-made pools are the full program's).
inline void StoreRig(const std::string& dir, uint8_t choice, char letter, uint8_t board,
                     const std::function<void(Setup::SettingsRecord&)>& more = nullptr, bool chart = false) {
  const std::string home = dir + "/settings/";
  const std::string edition = chart ? "Scriva" : "Torvane";
  std::filesystem::create_directories(home);
  std::ofstream(home + edition + ".key", std::ios::binary) << "MACRO-FILE 900\r";  // an empty key file
  const std::string readyMade = std::string(READY_MADE_HOME) + "/Setup_Protocols/";
  std::vector<std::pair<std::string, std::string>> files = {{"Setup_Qor10.pro", "DefProt.pro"},
                                                            {"DefAnal_Single.onl", "DefAnal.onl"}};
  if (!chart) files.emplace_back("DefPgf_Single.pgf", "DefPgf.pgf");
  for (const auto& [from, to] : files)
    ASSERT_TRUE(std::filesystem::copy_file(readyMade + from, home + to, std::filesystem::copy_options::overwrite_existing))
        << from;
  ASSERT_TRUE(StoreSettings(home + edition + ".set", edition.c_str(), false, [&](Setup::SettingsRecord& c) {
    if (chart) StimBase::ProgramKind = StimBase::KindChart;
    c.ActiveAmpl = c.OldAmpl = choice;
    c.AmplVersion = static_cast<uint8_t>(letter);
    c.ADBoard = board;
    SetupProcs::InitSettings(true);  // the channels and scales of that hardware
    c.Header.NeverStored = false;
    c.AskForData = false;
    c.VerifyExit = false;
    c.SolBaseOn = false;
    Strings::AssignStd(c.CommonPath, home);
    Strings::AssignStd(c.DataFile, dir + "/Data/NoName.dat");  // the experiments in the test's folder
    Strings::AssignStd(c.PgfFile, home + "DefPgf.pgf");
    Strings::AssignStd(c.ProtocolFile, home + "DefProt.pro");
    Strings::AssignStd(c.OnlineFile, home + "DefAnal.onl");
    if (more) more(c);
  }));
  if (chart) {
    // The chart recorder's new pool, its "Test" sequence made to drive the
    // amplifier: its output moved to the amplifier's stimulus input with
    // the amplifier's scaling (a new sequence of the chart recorder starts
    // on DA-0, unscaled), its first two segments at levels of their own,
    // the last at 0 V, the holding the output keeps between sweeps.
    Stim::InitModule();  // the records' sizes, in memory and in the file
    StimFile::InitModule();
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* test = static_cast<Stim::StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
    ASSERT_NE(test, nullptr);
    auto* channel = static_cast<Stim::ChannelRecord*>(Tree::Get(test, 1));
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(Tree::Entries(channel), 3);
    channel->DacChannel = Setup::Settings.HoldOut;
    channel->StimToDacFlags |= StimGen::ApplyStimScale;
    const double levels[3] = {-0.02, 0.03, 0.0};
    for (int32_t n = 1; n <= 3; ++n) {
      auto* segment = static_cast<Stim::StimSegmentRecord*>(Tree::Get(channel, n));
      segment->VoltageSource = 0;
      segment->Voltage = levels[n - 1];
    }
    const bool saved = PgfPool::Save();
    PgfPool::Shutdown();
    StimBase::ProgramKind = StimBase::KindAcquisition;
    ASSERT_TRUE(saved);
  }
}

// The script waits while a sequence the Control window started at
// `pressed` records (at most a minute).
inline void WaitWhileRecording(Script& run, const std::chrono::steady_clock::time_point& pressed) {
  run.busy = [&pressed] {
    return (StimBase::State.ProtocolRunning || StimBase::State.Acquiring) &&
           std::chrono::steady_clock::now() - pressed < std::chrono::seconds(60);
  };
}

// The Control window's sequence button `sequence` (from 0, "Test") pressed
// at `pressed`; `seen` looks at what it recorded.
inline void PressSequence(Script& run, std::chrono::steady_clock::time_point& pressed, int32_t sequence,
                          const std::function<void()>& seen) {
  run.actions.push_back({[&pressed, sequence] {
                           pressed = std::chrono::steady_clock::now();
                           PostItemClick(ControlDialog::Dialog, ControlDialog::kPgFirst + 2 * sequence);
                         },
                         seen});
}

// The user's recording into a new experiment: File > New..., the Control
// window from the main menu, then its sequence button `sequence`.
inline void RecordInANewExperiment(Script& run, std::chrono::steady_clock::time_point& pressed, int32_t sequence,
                                   const std::function<void()>& seen) {
  WaitWhileRecording(run, pressed);
  run.actions.push_back({[] { PostPick(ModMenus::FileMenu, ItemNamed(ModMenus::FileMenu, "New...")); }, nullptr});
  run.actions.push_back({[] { PostPick(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Control Window")); }, nullptr});
  PressSequence(run, pressed, sequence, seen);
}

// The series the last sweep of the open experiment belongs to (nil when none).
inline const Vivero::SeriesRecord* LastSeries() {
  void* root = StimBase::State.DataFile.ViveroRoot;
  if (root == nullptr || Tree::Entries(root) == 0) return nullptr;
  void* group = Tree::Get(root, Tree::Entries(root));
  if (Tree::Entries(group) == 0) return nullptr;
  return static_cast<const Vivero::SeriesRecord*>(Tree::Get(group, Tree::Entries(group)));
}

// Every sweep of a series (the last series: LastSeriesSamples): trace `traceIndex`'s samples as the data
// file holds them, and beside each the level its stimulus (the first DA
// channel) sets there (the channel's holding, or the segment's level plus
// its increment for each sweep before), NaN for the `edge` samples after
// each change of level (the interface's delay from output to input). A
// continuous segment plays no points of its own: the output holds the level
// it keeps after the sweep, the holding (the segment's level only on a
// channel that keeps its last level, "Set last Seg. Ampl.").
struct SweepSamples {
  std::vector<double> trace, level;
};
inline std::vector<SweepSamples> SeriesSamples(const Vivero::SeriesRecord* series, int32_t edge,
                                               int32_t traceIndex = 1) {
  std::vector<SweepSamples> sweeps;
  const auto& h = StimBase::State.DataFile;
  if (series == nullptr || h.StimRoot == nullptr) return sweeps;
  FileIO::FlushDataFile();
  std::ifstream in(h.DataFileName, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  void* node = const_cast<Vivero::SeriesRecord*>(series);
  for (int32_t k = 1; k <= Tree::Entries(node); ++k) {
    auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(node, k));
    if (Tree::Entries(sweep) < traceIndex) return {};
    const auto* trace = static_cast<const Vivero::TraceRecord*>(Tree::Get(sweep, traceIndex));
    void* stim = Tree::Get(h.StimRoot, sweep->StimIndex);
    if (stim == nullptr || Tree::Entries(stim) == 0) return {};
    auto* channel = static_cast<Stim::ChannelRecord*>(Tree::Get(stim, 1));
    SweepSamples samples;
    samples.trace = tracesamples::Decode(bytes, trace);
    samples.level.assign(samples.trace.size(), std::nan(""));
    double start = 0;
    for (int32_t j = 1; j <= Tree::Entries(channel); ++j) {
      const auto* segment = static_cast<const Stim::StimSegmentRecord*>(Tree::Get(channel, j));
      EXPECT_EQ(segment->DeltaVFactor, 1.0);
      EXPECT_EQ(segment->VoltageIncMode, Stim::Increase);
      const bool holds = segment->VoltageSource == 1 ||
                         (segment->SegmentClass == Stim::Continuous && !channel->SetLastSegVmemb);
      const double level = holds ? channel->Holding : segment->Voltage + (k - 1) * segment->DeltaVIncrement;
      const double end = start + segment->Duration;
      for (size_t i = 0; i < samples.trace.size(); ++i) {
        const double t = trace->XStart + static_cast<double>(i) * trace->XInterval;
        if (t >= start - 1e-9 && t < end - 1e-9) {
          const bool settled = t >= start + (edge - 0.5) * trace->XInterval;
          samples.level[i] = settled ? level : std::nan("");
        }
      }
      start = end;
    }
    sweeps.push_back(samples);
  }
  return sweeps;
}

inline std::vector<SweepSamples> LastSeriesSamples(int32_t edge, int32_t traceIndex = 1) {
  return SeriesSamples(LastSeries(), edge, traceIndex);
}

// Compares every settled sample of every sweep with `expected` (of the
// level there) and checks that the sweeps step to levels of their own; the
// count of sweeps compared.
inline size_t ExpectEverySettledSample(const std::vector<SweepSamples>& sweeps,
                                       const std::function<double(double)>& expected, double relative,
                                       double absolute) {
  std::vector<double> steps;
  for (size_t k = 0; k < sweeps.size(); ++k) {
    const SweepSamples& w = sweeps[k];
    EXPECT_GT(w.trace.size(), 100u) << "sweep " << k + 1;
    size_t checked = 0;
    for (size_t i = 0; i < w.trace.size(); ++i) {
      if (std::isnan(w.level[i])) continue;
      const double e = expected(w.level[i]);
      if (std::fabs(w.trace[i] - e) > relative * std::fabs(e) + absolute) {
        ADD_FAILURE() << "sweep " << k + 1 << ", sample " << i << ": " << w.trace[i] << " where " << e;
        return k;
      }
      ++checked;
    }
    EXPECT_GT(checked, w.trace.size() * 3 / 4) << "sweep " << k + 1;
    steps.push_back(w.level[w.level.size() / 2]);
  }
  std::vector<double> sorted = steps;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "the sweeps step to levels of their own";
  return sweeps.size();
}

}  // namespace startedrecording
