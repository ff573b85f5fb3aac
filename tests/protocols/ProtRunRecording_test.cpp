// What a recorded sweep holds, on the simulated rig (ProtRunRigFixture.h):
// a series interrupted by a break key of its event, running averages of
// sweeps whose traces have any trace counts, the timing of timed series with
// averages or leak pulses, and the member files an interrupted experiment
// leaves behind.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "lab/solutions/SolFile.h"
#include "records/Solution.h"
#include "records/SolutionFile.h"
#include "protocols/editor/ProtProcs.h"
#include "records/TreeFiles.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "ui/windows/ANSIBase.h"

namespace {

using namespace rigtest;

// Every read of the sweep cycle from the interface, as the buffers received
// it: one vector of samples per ADC-list entry.
std::vector<std::vector<std::vector<int16_t>>> gReads;

bool RecordingRead(int32_t adcCount, int32_t samples, bool halt, int16_t* const* buffers, int32_t* delivered) {
  int32_t got = samples;
  const bool ok = Vrl::ReadStimAndSample(adcCount, samples, halt, buffers, &got);
  if (delivered != nullptr) *delivered = got;
  std::vector<std::vector<int16_t>> read;
  for (int32_t c = 0; c < adcCount; ++c) read.emplace_back(buffers[c], buffers[c] + std::max(got, 0));
  gReads.push_back(read);
  return ok;
}

class ProtRunRecording : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    // A solution base of an earlier start lives in the heap the rig starts
    // afresh: it goes first.
    SolutionDialog::ShutdownSolBase();
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    ProtProcs::ModuleInit();  // the protocol pool's key procedures
    ProtProcs::InvalidateLast();
    ANSIBase::LastKeyCode = 0;
    ANSIBase::LastCharacter = 0;
    gReads.clear();
    StimRun::InterfaceRead = &RecordingRead;
  }
  void TearDown() override {
    StimRun::InterfaceRead = Vrl::ReadStimAndSample;
    ControlDialog::RunningAverage = 1;
    ControlDialog::OldRunningAverage = 0;
    SolutionDialog::ShutdownSolBase();
    ProtRunRigFixture::TearDown();
  }

  ProtBase::EventRecord* AddSeries(uint8_t kind, const char* name) {
    ProtBase::EventRecord* e = Add(kind);
    Strings::Assign(e->Params.Sequence.SequenceName, Strings::CStr::Z(name));
    return e;
  }
  void Start() {
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  }
  // The sweeps of the experiment's series in the order recorded.
  std::vector<SweepRecord*> Sweeps() {
    std::vector<SweepRecord*> out;
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      void* series = Tree::Get(group, s);
      for (int32_t w = 1; w <= Tree::Entries(series); ++w) out.push_back(static_cast<SweepRecord*>(Tree::Get(series, w)));
    }
    return out;
  }
  // The path of the data file's sibling member with this extension.
  std::string Member(const std::string& extension) const {
    std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
    return path.substr(0, path.find_last_of('.')) + extension;
  }
  // The level-1 entries a tree file holds: the child count behind its root
  // record (magic, level count, the level's record sizes, root record).
  int32_t StoredEntries(const std::string& extension) const {
    const std::string path = Member(extension);
    const std::string bytes = Get(path.substr(path.find_last_of('/') + 1));
    auto word = [&bytes](size_t at) {
      int32_t v = 0;
      if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
      return v;
    };
    if (word(0) != TreeFiles::Magic) return -1;
    const int32_t levels = word(4);
    if (levels < 1 || levels > 8) return -1;
    return word(8 + 4 * static_cast<size_t>(levels) + static_cast<size_t>(word(8)));
  }
};

// A break key of the Series event, with "BreakStore", keeps the sweep as
// far as it was acquired, as Break does, and the protocol goes on.
TEST_F(ProtRunRecording, ABreakKeyKeepsOnlyTheSamplesThatArrived) {
  Sequence("Long", 1, {{kHolding, 0.01}, {-0.05, 0.08}, {kHolding, 0.01}});  // 1000 points
  AddSeries(ProtBase::Series, "Long")->Params.Sequence.BreakKeys[0] = {2, 'b'};
  AddSeries(ProtBase::Series, "Step");
  Setup::Settings.BreakStore = true;
  Start();
  ASSERT_TRUE(StimBase::State.ProtocolRunning);
  // Each availability query of the simulated interface moves its clock by
  // one sample: the key is pressed when 400 of the 1000 samples are in.
  int32_t arrived = 0;
  for (int pass = 0; pass < 5000 && arrived < 400; ++pass) {
    ProtRun::NextProtocol();
    bool running = false, timeout = false;
    if (StimRun::AqDescr.Sweep != nullptr) Vrl::AvailableStimAndSample(arrived, running, timeout);
  }
  ASSERT_GE(arrived, 400);
  // The key as the terminal leaves it for the protocol engine.
  ANSIBase::LastKeyCode = 2;
  ANSIBase::LastCharacter = 'b';
  ProtRun::NextProtocol();
  EXPECT_NE(StimBase::State.ProgramStatus, StimBase::StatusBreak);
  const double end = RigClock() + 10.0;
  while (StimBase::State.ProtocolRunning && RigClock() < end) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  const std::vector<SweepRecord*> sweeps = Sweeps();
  ASSERT_EQ(sweeps.size(), 3u) << "the broken sweep, then \"Step\"'s two" << Lines();
  auto* broken = static_cast<TraceRecord*>(Tree::Get(sweeps[0], 1));
  ASSERT_NE(broken, nullptr);
  // What arrived until the key was seen (two more queries at most).
  EXPECT_GE(broken->DataPoints, arrived);
  EXPECT_LE(broken->DataPoints, arrived + 3);
  // Every stored point is the cell's answer: the step current (-50 mV
  // against -70 mV over the cell's input resistance), not a buffer's rest.
  const std::vector<double> samples = StoredSamples(broken);
  ASSERT_EQ(static_cast<int32_t>(samples.size()), broken->DataPoints);
  const double rInput = kCellInput;
  const double stepCurrent = -0.05 / rInput;
  for (size_t i = 200; i < samples.size(); ++i) {
    ASSERT_NEAR(samples[i], stepCurrent, 0.05 * std::abs(stepCurrent)) << i;
  }
  // The series after it ran in full.
  EXPECT_EQ(StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweeps[2], 1))).size(), 700u);
}

// A running average of 3 on the noisy cell: the sweep is acquired three
// times, and each stored trace is the mean of its three acquisitions,
// whatever trace counts the traces have (a build instruction "TCOUNT=").
TEST_F(ProtRunRecording, ARunningAverageStoresTheMeanOfItsRepetitions) {
  Cell(10e9, 5e6, 20e-12, 500e6, 20e-12);
  const std::vector<std::vector<int32_t>> cases = {{1}, {1, 3}, {2}};
  int32_t n = 0;
  for (const std::vector<int32_t>& counts : cases) {
    SCOPED_TRACE(testing::PrintToString(counts));
    const std::string name = "Avg" + std::to_string(++n);
    StimulationRecord* s = Sequence(name.c_str(), 1, {{kHolding, 0.005}, {-0.03, 0.01}, {kHolding, 0.005}});
    auto* first = static_cast<ChannelRecord*>(Tree::Get(s, 1));
    for (size_t t = 1; t < counts.size(); ++t) {
      // A further trace of the same input, without an output of its own.
      auto* more = static_cast<ChannelRecord*>(Tree::Create(stimTree, s));
      *more = *first;
      more->DacKind = 0;
      Strings::AssignStd(more->BuildInstruction, " TCOUNT=" + std::to_string(counts[t]));
    }
    if (counts[0] != 1) Strings::AssignStd(first->BuildInstruction, " TCOUNT=" + std::to_string(counts[0]));
    while (Tree::Entries(ProtBase::Protocol) > 0) {
      void* e = Tree::Get(ProtBase::Protocol, 1);
      Tree::Delete(protTree, e);
    }
    AddSeries(ProtBase::Series, name.c_str());
    ControlDialog::RunningAverage = 3;
    gReads.clear();
    EXPECT_TRUE(RunProtocol(10.0)) << Lines();
    ASSERT_EQ(gReads.size(), 3u) << "one read per repetition";
    const std::vector<SweepRecord*> sweeps = Sweeps();
    ASSERT_FALSE(sweeps.empty());
    SweepRecord* sweep = sweeps.back();
    ASSERT_EQ(Tree::Entries(sweep), static_cast<int32_t>(counts.size()));
    // Samples to amperes: the input's factor over its converter units.
    const double perUnit = Digitizer::IO.Adc[0].Factor / VrlBase::AdcUnitsPerVolt[0];
    for (int32_t p = 1; p <= Tree::Entries(sweep); ++p) {
      auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, p));
      EXPECT_EQ(trace->TraceCount, counts[p - 1]);
      EXPECT_EQ(trace->AverageCount, 3) << p;
      const std::vector<double> stored = StoredSamples(trace);
      ASSERT_EQ(stored.size(), 200u) << p;
      double spread = 0.0;  // how far the repetitions lie apart: the noise shows
      for (size_t i = 0; i < stored.size(); ++i) {
        double sum = 0.0;
        for (const auto& read : gReads) sum += read[0][i];
        const double mean = sum / 3.0 * perUnit;
        spread = std::max(spread, std::abs(gReads[2][0][i] * perUnit - mean));
        ASSERT_NEAR(stored[i], mean, 1.01 * std::abs(trace->DataFactor)) << "trace " << p << " point " << i;
      }
      EXPECT_GT(spread, 5 * std::abs(trace->DataFactor)) << "the last repetition differs from the mean";
    }
  }
}

// A segment played only in the last sweep, not stored, makes that sweep's
// dovur longer than the others: the interface samples every input of the
// AD list for the whole of it, so every buffer must hold it. The cell's
// current on input 0 and an input with nothing on it (input 1) store in
// the last sweep what they stored in the first.
TEST_F(ProtRunRecording, ALastSweepOnlySegmentLeavesTheStoredTracesAlone) {
  StimulationRecord* s = Sequence("Last", 3, {{kHolding, 0.01}, {-0.03, 0.02}, {0.05, 0.05}});
  auto* first = static_cast<ChannelRecord*>(Tree::Get(s, 1));
  static_cast<StimSegmentRecord*>(Tree::Get(first, 3))->StoreKind = Stim::LastSweep;
  auto* idle = static_cast<ChannelRecord*>(Tree::Create(stimTree, s));
  *idle = *first;
  idle->DacKind = 0;
  idle->AdcChannel = 1;
  Strings::AssignStd(idle->BuildInstruction, " TCOUNT=2");
  while (Tree::Entries(ProtBase::Protocol) > 0) {
    void* e = Tree::Get(ProtBase::Protocol, 1);
    Tree::Delete(protTree, e);
  }
  AddSeries(ProtBase::Series, "Last");
  EXPECT_TRUE(RunProtocol(10.0)) << Lines();
  const std::vector<SweepRecord*> sweeps = Sweeps();
  ASSERT_EQ(sweeps.size(), 3u);
  ASSERT_EQ(Tree::Entries(sweeps[0]), 2);
  ASSERT_EQ(Tree::Entries(sweeps[2]), 2);
  auto samples = [this](SweepRecord* sweep, int32_t t) {
    return StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, t)));
  };
  // The current of the step's second half, the same in every sweep.
  auto stepMean = [](const std::vector<double>& stored) {
    double sum = 0.0;
    for (size_t i = 200; i < stored.size(); ++i) sum += stored[i];
    return stored.size() > 200 ? sum / static_cast<double>(stored.size() - 200) : 0.0;
  };
  const std::vector<double> current1 = samples(sweeps[0], 1), current3 = samples(sweeps[2], 1);
  ASSERT_EQ(current1.size(), 300u) << "holding and step: 30 ms at 100 us";
  ASSERT_EQ(current3.size(), 300u);
  EXPECT_GT(std::abs(stepMean(current1)), 10e-12) << "the cell passes current at the step";
  EXPECT_NEAR(stepMean(current3), stepMean(current1), 5e-12);
  EXPECT_EQ(samples(sweeps[2], 2), samples(sweeps[0], 2)) << "the input with nothing on it";
}

// A timed series (1 s sweep interval): the second sweep begins a sweep
// interval per repetition after the first began, whatever the dovurs of the
// first sweep took.
TEST_F(ProtRunRecording, TimedSweepsFollowTheSweepsStartNotItsLastDovur) {
  struct Case {
    const char* what;
    int32_t average;
    int32_t leaks;
    double expected;  // seconds from sweep 1 to sweep 2
  };
  const Case cases[] = {
      {"running average 3", 3, 0, 3.0},
      {"two leak pulses 0.2 s behind a 0.1 s main dovur", 1, 2, 1.0},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Timed" + std::to_string(++n);
    StimulationRecord* s = Sequence(name.c_str(), 2, {{kHolding, 0.02}, {-0.05, 0.06}, {kHolding, 0.02}});
    s->SweepInterval = 1.0;
    s->NumberLeaks = c.leaks;
    s->LeakDelay = 0.2;
    auto* ch = static_cast<ChannelRecord*>(Tree::Get(s, 1));
    ch->LeakSize = 0.25;
    ch->LeakHolding = -0.1;
    ch->LeakDovurOn = true;
    ch->LeakStoreMode = c.leaks > 0 ? 1 : 0;
    while (Tree::Entries(ProtBase::Protocol) > 0) {
      void* e = Tree::Get(ProtBase::Protocol, 1);
      Tree::Delete(protTree, e);
    }
    AddSeries(ProtBase::Series, name.c_str());
    ControlDialog::RunningAverage = c.average;
    EXPECT_TRUE(RunProtocol(20.0)) << Lines();
    const std::vector<SweepRecord*> sweeps = Sweeps();
    ASSERT_GE(sweeps.size(), 2u);
    const SweepRecord* first = sweeps[sweeps.size() - 2];
    const SweepRecord* second = sweeps.back();
    EXPECT_NEAR(second->Time - first->Time, c.expected, 0.5 * Setup::Settings.MinWaitTime);
  }
}

// The member files of an experiment that is never closed (a crash, a power
// cut) hold every solution and marker its sweeps were recorded with.
TEST_F(ProtRunRecording, TheGrowingMembersHoldEverySolutionAndMarker) {
  ASSERT_NE(StimBase::State.DataFile.SolTree, nullptr) << "the experiment records solutions";
  solbase::Make({{3, "Ringer"}, {5, "Low Ca"}, {7, "Pipette"}});
  Setup::Settings.SolBaseOn = true;
  Setup::Settings.ShowSol = 0;
  struct Solutions {
    bool internal, external;
    int32_t in, ex;
  };
  struct Case {
    const char* what;
    Solutions before;  // in force for the first series
    Solutions between;
    std::vector<const char*> markers;  // texts set between the two
    uint8_t kind;                      // of the two events
    std::vector<int32_t> solutions;    // in the ".sol" file
  };
  const Case cases[] = {
      {"a first series without solutions, then external solution 7", {false, false, 0, 0}, {false, true, 0, 7}, {},
       ProtBase::Series, {7}},
      {"one sweep bringing two new solutions", {true, false, 3, 0}, {true, true, 5, 7}, {}, ProtBase::Series,
       {3, 5, 7}},
      {"two markers between two sweeps", {false, false, 0, 0}, {false, false, 0, 0}, {"first", "second"},
       ProtBase::Sweep, {}},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    Strings::AssignStd(Setup::Settings.DataFile, P("members" + std::to_string(++n)));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
    Setup::Settings.IntSols[0] = c.before.internal ? c.before.in : 0;
    Setup::Settings.ExtSols[0] = c.before.external ? c.before.ex : 0;
    while (Tree::Entries(ProtBase::Protocol) > 0) {
      void* e = Tree::Get(ProtBase::Protocol, 1);
      Tree::Delete(protTree, e);
    }
    AddSeries(c.kind, "Step");
    if (c.between.internal || c.between.external) {
      ProtBase::SolutionParams& p = Add(ProtBase::Solutions)->Params.Solution;
      p.SolSetInternal = c.between.internal;
      p.SolInternal = c.between.in;
      p.SolSetExternal = c.between.external;
      p.SolExternal = c.between.ex;
    }
    for (const char* text : c.markers) {
      ProtBase::SolutionParams& p = Add(ProtBase::Solutions)->Params.Solution;
      p.SolSetText = true;
      Strings::Assign(p.SolText, Strings::CStr::Z(text));
    }
    AddSeries(c.kind, "Step");
    EXPECT_TRUE(RunProtocol(30.0)) << Lines();
    ASSERT_EQ(Sweeps().size(), c.kind == ProtBase::Series ? 4u : 2u) << Lines();
    // Read while the experiment is still open.
    EXPECT_EQ(StoredEntries(".sol"), static_cast<int32_t>(c.solutions.size()));
    EXPECT_EQ(StoredEntries(".mrk"), static_cast<int32_t>(c.markers.size()));
    // Read back into a tree of its own (not the experiment's buffer).
    Tree::TreeDescriptor* sol = Tree::Define("SolReadBack.KD", 3, ::Solution::RamSizes, SolutionFile::FileSizes,
                                             SolutionFile::FileToRam, SolutionFile::RamToFile,
                                             SolutionFile::RecordInit);
    ASSERT_NE(sol, nullptr);
    int32_t levels = 0;
    int32_t sizes[8] = {};
    void* root = nullptr;
    ASSERT_EQ(TreeFiles::Load(Strings::CStr::Of(Member(".sol")), nullptr, sol, levels, sizes, root), 0) << Tree::Error;
    EXPECT_EQ(solbase::Indices(root), c.solutions);
    Tree::Shutdown(sol);
  }
  Setup::Settings.IntSols[0] = Setup::Settings.ExtSols[0] = 0;
}

}  // namespace
