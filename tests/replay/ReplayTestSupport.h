// Shared fixture of the replay tests: a headless screen, an open experiment
// file with the Replay window on it, and helpers that record series of
// stored sweeps (two int16 traces each) into the data file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/sweeps/TempBuffer.h"
#include "base/IOBase.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "records/Stim.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/TreeDialog.h"
#include "replay/TreeProcs.h"
#include "analysis/OnlineRun.h"
#include "tests/analysis/AnalysedSweeps.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace replaytest {

inline constexpr int32_t kPoints = 50;

// Which stored sweeps the oscilloscope read from the data file, in order
// (group_series_sweep), recorded by the fixture's stored-sample loader.
inline std::vector<std::string>& FileReads() {
  static std::vector<std::string> reads;
  return reads;
}

inline std::string PathOf(const void* sweep) {
  const void* series = Tree::GetParent(sweep);
  const void* group = Tree::GetParent(series);
  return std::to_string(Tree::GetEntry(group)) + "_" + std::to_string(Tree::GetEntry(series)) + "_" +
         std::to_string(Tree::GetEntry(sweep));
}

// Reads as the program's own display load does (the whole window, in
// pieces the file gives, corrected once), recording the read.
inline bool RecordingLoader(const SweepRecord* sweep, TraceRecord* trace, int32_t count, int32_t offset) {
  if (trace->TraceCount == 1) FileReads().push_back(PathOf(sweep));
  int32_t written = 0;
  return DataFile::LoadTraceWindow(const_cast<SweepRecord*>(sweep), trace, count, offset, true, true, written);
}

class ReplayTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    FileIO::ModuleInit();
    TempBuffer::InitModule();  // its heap went with the last test's buffers
    TreeProcs::ModuleInit();
    TreeProcs::InitModules();
    IOBase::Initialize();
    dir_ = frametest::TempFolder() + "/replay";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Setup::SettingsRecord& s = Setup::Settings;
    s = Setup::SettingsRecord{};
    s.DialogFontSize = 12;
    s.TreeFontSize = 9;
    s.TreeShow = true;
    s.TreeLeft = 20;
    s.TreeTop = 60;
    s.TreeWidth = 420;
    s.TreeHeight = 400;
    s.LowShow = 0;
    s.HighShow = 4;
    s.Tracing = 3;
    s.ShowLevel = 4;
    s.ScrollRate = 0.05;
    s.FixedXWidth = true;  // the page: the whole sweep
    s.FixedXmin = 0.0;
    s.FixedXmax = 1.0;
    for (int32_t c = 1; c <= 2; ++c) {
      s.DrawKind[c] = 1;
      s.AutoGain[c] = 1.0;
    }
    StimBase::StateRecord& st = StimBase::State;
    st.MaxSamplePoints = 1000;
    st.ShowAlerts = true;
    st.StoreData = true;
    scratch_.assign(1 << 16, 0);
    st.ScratchVector = scratch_.data();
    st.ScratchSize = static_cast<int32_t>(scratch_.size());
    st.Acquiring = st.ActionRunning = st.ProtocolRunning = st.OnlyMarked = st.MarkedIteration = false;
    st.GlpMode = false;
    st.TestDovurState = 0;
    st.ProgramStatus = StimBase::StatusRunning;
    st.PageNumber = 1.0;
    Display::LoadStored = &RecordingLoader;
    Display::DisplayWiped = false;
    Display::Last = {};
    FileReads().clear();
    ASSERT_TRUE(TreeProcs::Initialize());
    Strings::AssignStd(s.DataFile, dir_ + "/replay.dat");
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
    TreeProcs::FileOpenedOrMerged();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    analysed_.reset();
    Display::LoadStored = nullptr;
    Display::Last = {};
    FileIO::CloseFiles(false);
    TreeProcs::Shutdown();
    TreeProcs::InitModules();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::State.OnlyMarked = false;
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    TempBuffer::Shutdown();
    std::filesystem::remove_all(dir_);
    FrameworkFixture::TearDown();
  }

  static TreeHandle& H() { return StimBase::State.DataFile; }
  static GroupRecord* Group(int32_t g) { return static_cast<GroupRecord*>(Tree::Get(H().ViveroRoot, g)); }
  static SeriesRecord* Series(int32_t g, int32_t s) { return static_cast<SeriesRecord*>(Tree::Get(Group(g), s)); }
  static SweepRecord* Sweep(int32_t g, int32_t s, int32_t w) {
    return static_cast<SweepRecord*>(Tree::Get(Series(g, s), w));
  }

  // The value stored at point i of trace t (1, 2) of a sweep numbered no.
  static int16_t Value(int32_t no, int32_t t, int32_t i) { return static_cast<int16_t>(100 * no + 10 * t + i % 7); }

  // A new series in group g (a new group when g is beyond the last) with
  // the given number of sweeps; their samples stay attached (memory) when
  // keep is set, as for a sweep just acquired. yRange: the traces' known Y
  // range per sweep (0 = unknown).
  SeriesRecord* AddSeries(int32_t g, int32_t sweeps, bool keep = false, const std::vector<double>& yRange = {}) {
    GroupRecord* group = Group(g);
    if (group == nullptr) {
      EXPECT_TRUE(TreeTools::AddGroup(H().ViveroTree, H().ViveroRoot, group, g, 0));
    }
    SeriesRecord* series = nullptr;
    EXPECT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, Tree::Entries(group) + 1));
    series->PageWidth = 1.0;
    // Its stimulation: a record of the stimulus tree, named after the series.
    auto* stimulation = static_cast<StimulationRecord*>(Tree::Create(H().StimTree, H().StimRoot));
    EXPECT_NE(stimulation, nullptr);
    Strings::AssignStd(stimulation->EntryName, "stim" + std::to_string(Tree::Entries(H().StimRoot)));
    stimulation->NumberSweeps = sweeps;
    for (int32_t c = 1; c <= 2; ++c) {
      auto* channel = static_cast<ChannelRecord*>(Tree::Create(H().StimTree, stimulation));
      EXPECT_NE(channel, nullptr);
      channel->CompressionFactor = 1;
      channel->ZeroSegment = 1;
      auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(H().StimTree, channel));
      segment->Duration = points_ * 1e-3;
    }
    for (int32_t w = 1; w <= sweeps; ++w) AddSweep(series, keep, yRange.empty() ? 0.0 : yRange[static_cast<size_t>(w - 1)]);
    return series;
  }

  // One more sweep of the series (see AddSeries).
  SweepRecord* AddSweep(SeriesRecord* series, bool keep, double yRange = 0.0) {
    SweepRecord* sweep = nullptr;
    const int32_t w = Tree::Entries(series) + 1;
    EXPECT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, sweep, w));
    series->NumberSweeps = w;
    sweep->StimIndex = Tree::Entries(H().StimRoot);
    const int32_t no = ++recorded_;
    for (int32_t t = 1; t <= 2; ++t) {
      TraceRecord* trace = nullptr;
      EXPECT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, trace, t));
      trace->TraceCount = t;
      trace->DataFormat = format_;
      trace->DataFactor = trace->LoadedFactor = 1.0;
      trace->DataPoints = points_;
      trace->SourceChannel = t;
      trace->DAChannel = t;
      trace->XInterval = 1e-3;
      Strings::Assign(trace->YUnit, "V");
      if (yRange > 0.0) {
        trace->YRangeKnown = true;
        trace->YMin = -yRange;
        trace->YMax = yRange;
      }
      samples_.emplace_back(points_);
      std::vector<float>& v = samples_.back();
      for (int32_t i = 0; i < points_; ++i) {
        v[static_cast<size_t>(i)] = values_.empty() ? Value(no, t, i) : values_[static_cast<size_t>(i)];
      }
      trace->DataPtr = v.data();
      trace->DataCount = points_;
      EXPECT_TRUE(DataFile::StoreTrace(trace, false, false, true));
      if (!keep) {
        trace->DataPtr = nullptr;
        trace->DataCount = 0;
      }
    }
    return sweep;
  }

  // From here on the analysis of every sweep shown is followed as a remote
  // partner receives it (see analysistest::AnalysedSweeps).
  void WatchAnalysis() {
    analysed_.reset();  // one link and one method at a time
    analysed_ = std::make_unique<analysistest::AnalysedSweeps>();
  }
  // The sweeps analysed since WatchAnalysis() or the last ForgetAnalysed():
  // "on"/"off", the sweep's group_series_sweep, "first" at a new series,
  // "#n" its running analysis index.
  std::vector<std::string> Analysed() const { return analysed_ ? analysed_->Sweeps() : std::vector<std::string>{}; }
  void ForgetAnalysed() {
    if (analysed_) analysed_->Forget();
  }
  static bool NotebookHas(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  static int32_t NotebookCount(const std::string& text) {
    int32_t n = 0;
    for (const auto& l : NotebookCapture::Lines()) n += l.text == text ? 1 : 0;
    return n;
  }

  std::string dir_;
  std::vector<uint8_t> scratch_;
  std::vector<std::vector<float>> samples_;
  // The layout of the traces AddSweep records next, and their samples when
  // given (else Value).
  int32_t points_ = kPoints;
  DataFile::TraceDataFormat format_ = DataFile::FormatInt16;
  std::vector<float> values_;
  int32_t recorded_ = 0;
  std::unique_ptr<analysistest::AnalysedSweeps> analysed_;
};

}  // namespace replaytest
