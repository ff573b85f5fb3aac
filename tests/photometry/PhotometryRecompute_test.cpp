// Recomputing the photometry traces of marked targets with new backgrounds
// and calcium constants: the stored wavelength traces get the series' old
// backgrounds back and lose the new ones, ratio and calcium follow, the
// series keeps the new constants; twice with the same backgrounds changes
// nothing; the refusals come with their messages.
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "base/IOFiles.h"
#include "config/Setup.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "photometry/Photometry.h"
#include "replay/TreeProcs.h"
#include "stimulus/CheckStim.h"
#include "tests/replay/ReplayTestSupport.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "ui/windows/Alert.h"

namespace {

using namespace replaytest;
using Photometry::Params;

constexpr int32_t kN = 8;

// Fixture on top of the replay tests' data file. Photometry's Params and Setup::Settings are
// globals shared by the tests, so SetUp fills them and TearDown puts PhotoKind back to 0 before
// the base class closes down.
class PhotometryRecomputeTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    Photometry::ModuleInit();
    Photometry::InitModule();
    Setup::Settings.PhotoKind = 4;
    Photometry::InitParams(Params, 4);
    Photometry::GetTitle();
    // The tests assert on an empty list or on exactly one message, so anything left from the setup
    // must go first.
    Alert::ClearMessages();
  }
  void TearDown() override {
    Photometry::InitModule();
    Setup::Settings.PhotoKind = 0;
    ReplayTest::TearDown();
  }

  // A series of one sweep recorded with background 1 = 0.5 and
  // background 2 = 0.25: W1, W2, ratio and calcium stored as floats.
  SweepRecord* AddPhotoSeries() {
    GroupRecord* group = Group(1);
    if (group == nullptr) {
      EXPECT_TRUE(TreeTools::AddGroup(H().ViveroTree, H().ViveroRoot, group, 1, 0));
    }
    SeriesRecord* series = nullptr;
    EXPECT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, Tree::Entries(group) + 1));
    auto* stim = static_cast<StimulationRecord*>(Tree::Create(H().StimTree, H().StimRoot));
    stim->SampleInterval = 1e-4;
    stim->NumberSweeps = 1;
    auto* wl = static_cast<ChannelRecord*>(Tree::Create(H().StimTree, stim));
    wl->DacKind = 1;
    wl->StimToDacFlags = CheckStim::kWavelength;
    wl->PhotoCycleSegments = 2;
    // One cycle of two 5 ms segments, 340 then 380, in agreement with PhotoCycleSegments above.
    for (int32_t k = 0; k < 2; ++k) {
      auto* s = static_cast<StimSegmentRecord*>(Tree::Create(H().StimTree, wl));
      s->StoreKind = Stim::Stored;
      s->Duration = 0.005;
      s->Voltage = k == 0 ? 340 : 380;
    }
    const int32_t kinds[4] = {1, 2, 4, 5};
    // Kinds 1 and 2 are the wavelength traces, 4 and 5 the computed ratio and calcium, which get a
    // different AdcKind. Each links to channel 1, the wavelength channel created first.
    for (int32_t kind : kinds) {
      auto* c = static_cast<ChannelRecord*>(Tree::Create(H().StimTree, stim));
      c->PhotoChannel = kind;
      c->LinkedChannel = 1;
      c->AdcKind = kind <= 2 ? 1 : 4;
    }
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, sweep, 1));
    series->NumberSweeps = 1;
    // The index counts from 1, so the number of entries in the stimulus root names the stimulation
    // just added.
    sweep->StimIndex = Tree::Entries(H().StimRoot);
    Params.Background1 = 0.5;
    Params.Background2 = 0.25;
    // Puts the backgrounds 0.5 and 0.25 into the series before a test changes Params. The
    // recompute adds these back, so they must be the same values subtracted from the samples
    // below.
    Photometry::StoreParams(series);
    for (int32_t n = 1; n <= 4; ++n) {
      TraceRecord* trace = nullptr;
      EXPECT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, trace, n));
      trace->TraceCount = n;
      trace->DataFormat = DataFile::FormatReal32;
      trace->DataFactor = trace->LoadedFactor = 1.0;
      trace->DataPoints = kN;
      trace->SourceKind = 1;
      // Stimulus channel 1 is the wavelength output, so traces 1 to 4 come from channels 2 to 5.
      trace->SourceChannel = n + 1;
      trace->DAChannel = 1;
      trace->XInterval = 0.01;
      trace->AverageCount = 1;
      samples_.emplace_back(kN);
      for (int32_t i = 0; i < kN; ++i) {
        // At i = 0, W1 is 1.5, W2 is 1.25 and the ratio 1.2. Calcium is stored as zeros, so
        // correct values later can only come from the recompute.
        const float w1 = 2.0f + 0.1f * static_cast<float>(i) - 0.5f, w2 = 1.5f - 0.25f;
        const float v[4] = {w1, w2, w1 / w2, 0.0f};
        samples_.back()[static_cast<size_t>(i)] = v[n - 1];
      }
      trace->DataPtr = samples_.back().data();
      trace->DataCount = kN;
      EXPECT_TRUE(DataFile::StoreTrace(trace, false, false, true));
      // The buffer belongs to the fixture and is lent to the trace only for the store.
      trace->DataPtr = nullptr;
      trace->DataCount = 0;
    }
    return sweep;
  }

  static std::vector<float> Stored(const TraceRecord* trace) { return tracesamples::StoredFloats(trace); }
  static TraceRecord* Trace(void* sweep, int32_t n) { return static_cast<TraceRecord*>(Tree::Get(sweep, n)); }
  // Clears the marks below the series, marks the series and its sweep, and selects the series,
  // since a selected sweep is refused. The new constants must be in Params before the call.
  void Recompute(SweepRecord* sweep) {
    void* series = Tree::GetParent(sweep);
    TreeTools::MarkAllChildren(H(), series, false);
    Tree::SetMark(series, true);
    Tree::SetMark(sweep, true);
    TreeProcs::NewSelection(series, true);
    Photometry::RecomputeMarked();
  }
  // One buffer per trace, filled in AddPhotoSeries and kept until the fixture is destroyed.
  std::list<std::vector<float>> samples_;
};

TEST_F(PhotometryRecomputeTest, NewBackgroundsAndConstantsReachTheStoredTraces) {
  SweepRecord* sweep = AddPhotoSeries();
  // For sample 0, W1 becomes 1.5 + 0.5 - 0.75 = 1.25 and W2 1.25 + 0.25 - 0.125 = 1.375. The ratio
  // is then about 0.909 and calcium about 1.32e-7.
  Params.Background1 = 0.75;
  Params.Background2 = 0.125;
  Params.Kd = 1e-6;
  Params.Rmin = 0.5;
  Params.Rmax = 4.0;
  Recompute(sweep);
  ASSERT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
  const std::vector<float> w1 = Stored(Trace(sweep, 1)), w2 = Stored(Trace(sweep, 2)), r = Stored(Trace(sweep, 3)),
                           ca = Stored(Trace(sweep, 4));
  ASSERT_EQ(w1.size(), static_cast<size_t>(kN));
  ASSERT_EQ(ca.size(), static_cast<size_t>(kN));
  for (int32_t i = 0; i < kN; ++i) {
    const float raw1 = 2.0f + 0.1f * static_cast<float>(i);
    // Adding one background and subtracting another rounds in float, hence a tolerance here, while
    // the ratio must equal the quotient of the stored values exactly.
    EXPECT_NEAR(w1[i], raw1 - 0.75f, 1e-6) << i;
    EXPECT_NEAR(w2[i], 1.5f - 0.125f, 1e-6) << i;
    EXPECT_EQ(r[i], w1[i] / w2[i]) << i;
    // Calcium is expected from the double quotient, rounded to float once at the end. Starting
    // from the stored float ratio would round twice and could miss the exact match.
    const double ratio = double(w1[i]) / double(w2[i]);
    EXPECT_EQ(ca[i], static_cast<float>(1e-6 * (ratio - 0.5) / (4.0 - ratio))) << i;
  }
  auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
  // The series must now hold the new backgrounds. If it kept 0.5, the second recompute would lower
  // W1 by another 0.25.
  EXPECT_EQ(series->AuxValues[0], 0.75);
  EXPECT_EQ(series->AuxValues[1], 0.125);
  EXPECT_EQ(series->AuxValues[3], 1e-6);

  // Again with the same backgrounds: nothing changes.
  Recompute(sweep);
  EXPECT_EQ(Stored(Trace(sweep, 1)), w1);
  EXPECT_EQ(Stored(Trace(sweep, 4)), ca);
}

// The series shown and the Oscilloscope paged on to page 2, then the series
// recomputed: the series is shown afresh afterwards, from its first page,
// as when it is shown first.
TEST_F(PhotometryRecomputeTest, TheRecomputedSeriesIsShownFromItsFirstPage) {
  SweepRecord* sweep = AddPhotoSeries();
  void* series = Tree::GetParent(sweep);
  TreeProcs::NewSelection(series, false);
  (void)TreeProcs::ShowTarget();
  ASSERT_TRUE(Display::Last.Valid && Display::Last.Sweep == sweep) << "the series is shown";
  StimBase::State.PageNumber = 2.0;  // the user's next page
  (void)TreeProcs::ShowTarget();
  ASSERT_EQ(StimBase::State.PageNumber, 2.0) << "showing the same series again keeps the page";
  Recompute(sweep);
  ASSERT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
  EXPECT_EQ(StimBase::State.PageNumber, 1.0);
  EXPECT_EQ(Display::Last.Sweep, sweep);
  EXPECT_TRUE(Display::Last.SweepComplete);
}

TEST_F(PhotometryRecomputeTest, RefusalsWithTheirMessages) {
  SweepRecord* sweep = AddPhotoSeries();
  const std::vector<float> before = Stored(Trace(sweep, 1));
  StimBase::State.Acquiring = true;
  NotebookCapture::ClearLines();
  Recompute(sweep);
  // Reset right after the call, so that the second refusal below is caused by the selection and
  // not by the acquiring state.
  StimBase::State.Acquiring = false;
  bool busy = false;
  for (const auto& l : NotebookCapture::Lines())
    busy |= l.alert && l.text == "Cannot compute while performing another task such as acquiring! ";
  EXPECT_TRUE(busy);
  EXPECT_EQ(Stored(Trace(sweep, 1)), before);

  // A sweep selected: not a level to recompute.
  TreeTools::MarkAllChildren(H(), Tree::GetParent(sweep), false);
  // Selects the sweep by hand, because Recompute would select the series.
  Tree::SetMark(sweep, true);
  TreeProcs::NewSelection(sweep, true);
  Alert::ClearMessages();
  Photometry::RecomputeMarked();
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Selection must be Root, Group, or Series.");
  EXPECT_EQ(Stored(Trace(sweep, 1)), before);
}

}  // namespace
