// The processing commands of the Replay menu ("With Marked Target and
// Children": Delete Target, Average Sweep, Average Series, Duplicate Target,
// Compress Target, Collapse Target; the deconvolution with its dialog) on
// series recorded on the simulated rig (the model-9/10 board with the model
// cell, the real sweep cycle storing into an experiment file). Each new or
// changed trace is read back from the data file's bytes and compared with
// the test's own arithmetic over the samples the rig recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "hooks/RunControl.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "records/Digitizer.h"
#include "sim/amplifier/AmplCell.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/TreeDialog.h"
#include "replay/TreeProcs.h"
#include "stimulus/PgfBase.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"
#include "shell/MainMenus.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/Alert.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace {

using namespace rigtest;
using menutest::Pick;
using Samples = std::vector<double>;

// One answer to a modal dialog: texts put into its fields, then the item
// pressed (by a click for the file chooser, which reads its fields then).
struct Answer {
  int16_t templateId;
  std::vector<std::pair<int16_t, std::string>> fields;
  bool click = false;
};

class ReplayProcessingRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartReplayTree());
    menus_.Install();
    // The oscilloscope shows the whole of its first page, as start-up
    // leaves it (each sweep takes the range from the state).
    StimBase::State.PageNumber = 1.0;
    Setup::Settings.StartTime = StimBase::State.DisplayStart = 0.0;
    Setup::Settings.EndTime = StimBase::State.DisplayEnd = 1.0;
    answers_.clear();
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(answers_.empty()) << answers_.size() << " dialog answers were not used";
    InputDialog::Shutdown();
    menus_.Remove();
    StopReplayTree();
    ProtRunRigFixture::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }

  static bool Respond(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
    auto* self = static_cast<ReplayProcessingRig*>(user);
    if (self->answers_.empty() || self->answers_.front().templateId != templateId) return false;
    const Answer a = self->answers_.front();
    self->answers_.pop_front();
    for (const auto& [field, text] : a.fields) ToolkitDialogs::SetDialogItemText(d, field, text.c_str());
    if (a.click) {
      ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
      return false;
    }
    itemHit = 1;
    return true;
  }

  // Records `series` series of `sweeps` sweeps of the "Step" sequence; the
  // step grows by 10 mV from sweep to sweep unless `flat`, so that the
  // sweeps differ.
  void Record(int32_t series, int32_t sweeps, bool flat) {
    step->NumberSweeps = sweeps;
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
    seg->DeltaVIncrement = flat ? 0.0 : 0.01;
    ClearProtocol();
    for (int32_t s = 0; s < series; ++s) {
      Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    }
    ASSERT_TRUE(RunProtocol()) << Lines();
  }

  static TreeHandle& H() { return StimBase::State.DataFile; }
  static SeriesRecord* SeriesAt(int32_t group, int32_t series) {
    return static_cast<SeriesRecord*>(Tree::Get(Tree::Get(H().ViveroRoot, group), series));
  }
  static SeriesRecord* LastSeries() { return static_cast<SeriesRecord*>(Tree::SearchLast(H().ViveroRoot, 2)); }
  static SweepRecord* SweepOf(void* series, int32_t w) { return static_cast<SweepRecord*>(Tree::Get(series, w)); }
  static TraceRecord* TraceOf(void* series, int32_t w) {
    return static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, w), 1));
  }

  // The samples of a trace as stored: the data file's bytes at its
  // position, 16-bit x data factor or 32-bit floats.
  static Samples Stored(const TraceRecord* trace) {
    FileIO::FlushDataFile();
    std::ifstream in(H().DataFileName, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return tracesamples::Decode(bytes, trace);
  }

  static Samples Mean(const std::vector<Samples>& traces) {
    Samples out(traces.front().size(), 0.0);
    for (const Samples& t : traces) {
      for (size_t i = 0; i < out.size(); ++i) out[i] += t[i] / static_cast<double>(traces.size());
    }
    return out;
  }

  // Every value within `tolerance` (plus a float's rounding of the value).
  static void ExpectNear(const Samples& got, const Samples& want, double tolerance, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    int32_t wrong = 0;
    for (size_t i = 0; i < want.size() && wrong < 5; ++i) {
      if (std::fabs(got[i] - want[i]) > tolerance + 1e-6 * std::fabs(want[i])) {
        ADD_FAILURE() << what << " point " << i << ": " << got[i] << " expected " << want[i];
        ++wrong;
      }
    }
  }

  void Target(void* node) { TreeProcs::NewSelection(node, false); }
  // "Mark All" in the Replay window: the target with its children.
  void MarkAll(void* node) {
    Target(node);
    TreeTools::MarkAllChildren(H(), H().Target, false);
  }

  menutest::ProgramMenus menus_;
  std::deque<Answer> answers_;
};

// Two series of three sweeps. The first series' sweep 1, marked, goes with
// "Delete Target" (the series keeps sweeps counted 2 and 3); then, all
// marked, "Average Sweep" means the five traces, "Average Series" means
// sweep n with sweep n by their counts (the first series met starts at 2),
// "Duplicate Target" copies the second series, "Compress Target" by 3
// block-averages the copy in place, and the deconvolution (its dialog:
// factor 0.5, trace 1) undoes a low-pass on the averaged series, forward in
// its first sweep and backward in its second.
TEST_F(ReplayProcessingRig, ProcessingCommandsOnRecordedSeries) {
  Record(2, 3, false);
  ASSERT_EQ(Tree::Entries(H().ViveroRoot), 1);
  SeriesRecord* first = SeriesAt(1, 1);
  SeriesRecord* second = SeriesAt(1, 2);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Tree::Entries(first), 3);
  ASSERT_EQ(Tree::Entries(second), 3);
  std::vector<Samples> a, b;  // a[w-1], b[w-1]: sweep w of the first and second series
  for (int32_t w = 1; w <= 3; ++w) {
    a.push_back(Stored(TraceOf(first, w)));
    b.push_back(Stored(TraceOf(second, w)));
    ASSERT_EQ(a.back().size(), 700u);
    ASSERT_EQ(b.back().size(), 700u);
  }
  ASSERT_GT(std::fabs(b[2][300] - b[0][300]), 1e-11) << "the sweeps differ by their steps";
  const double quantum = TraceOf(first, 1)->DataFactor;

  {
    SCOPED_TRACE("Delete Target");
    MarkAll(SweepOf(first, 1));
    Target(first);
    Alert::QueueAnswers({1});  // "Yes" to the question
    Pick(MainMenus::ReplayMenu, "  Delete Target");
    ASSERT_EQ(Tree::Entries(first), 2) << Lines();
    EXPECT_EQ(SweepOf(first, 1)->SweepCount, 2);
    EXPECT_EQ(SweepOf(first, 2)->SweepCount, 3);
    ExpectNear(Stored(TraceOf(first, 1)), a[1], 0, "sweep 2 kept");
    ExpectNear(Stored(TraceOf(first, 2)), a[2], 0, "sweep 3 kept");
  }

  void* group = Tree::Get(H().ViveroRoot, 1);
  MarkAll(group);
  {
    SCOPED_TRACE("Average Sweep");
    Pick(MainMenus::ReplayMenu, "  Average Sweep");
    SeriesRecord* avg = LastSeries();
    ASSERT_NE(avg, first);
    ASSERT_NE(avg, second) << Lines();
    EXPECT_EQ(std::string(avg->Label), "*" + std::string(first->Label));
    ASSERT_EQ(Tree::Entries(avg), 1);
    EXPECT_EQ(TraceOf(avg, 1)->AverageCount, 5);
    ExpectNear(Stored(TraceOf(avg, 1)), Mean({a[1], a[2], b[0], b[1], b[2]}), 0, "the mean of five");
  }
  {
    SCOPED_TRACE("Average Series");
    Target(group);
    Pick(MainMenus::ReplayMenu, "  Average Series");
    SeriesRecord* avg = LastSeries();
    ASSERT_EQ(Tree::Entries(avg), 2) << "as many sweeps as the first series";
    for (int32_t w = 1; w <= 2; ++w) {
      const int32_t count = w + 1;
      SCOPED_TRACE("sweep count " + std::to_string(count));
      EXPECT_EQ(SweepOf(avg, w)->SweepCount, count);
      EXPECT_EQ(TraceOf(avg, w)->AverageCount, 2);
      ExpectNear(Stored(TraceOf(avg, w)), Mean({a[static_cast<size_t>(count - 1)], b[static_cast<size_t>(count - 1)]}),
                 0, "sweep n with sweep n");
    }
  }
  SeriesRecord* averaged = LastSeries();
  {
    SCOPED_TRACE("Duplicate Target");
    Target(second);
    Pick(MainMenus::ReplayMenu, "  Duplicate Target");
    SeriesRecord* copy = LastSeries();
    ASSERT_NE(copy, averaged);
    ASSERT_EQ(Tree::Entries(copy), 3);
    for (int32_t w = 1; w <= 3; ++w) {
      EXPECT_NE(TraceOf(copy, w)->DataOffset, TraceOf(second, w)->DataOffset) << "samples of its own";
      ExpectNear(Stored(TraceOf(copy, w)), b[static_cast<size_t>(w - 1)], 0, "copied");
    }
  }
  SeriesRecord* copy = LastSeries();
  {
    SCOPED_TRACE("Compress Target");
    const double interval = TraceOf(copy, 1)->XInterval;
    MarkAll(copy);
    Target(copy);
    answers_ = {Answer{2011, {{6, "3"}, {8, "0"}}}};
    Pick(MainMenus::ReplayMenu, "  Compress Target");
    for (int32_t w = 1; w <= 3; ++w) {
      const Samples& s = b[static_cast<size_t>(w - 1)];
      Samples want;
      for (size_t i = 0; i + 3 <= s.size(); i += 3) want.push_back((s[i] + s[i + 1] + s[i + 2]) / 3.0);
      EXPECT_EQ(TraceOf(copy, w)->DataPoints, 233);
      EXPECT_DOUBLE_EQ(TraceOf(copy, w)->XInterval, 3 * interval);
      ExpectNear(Stored(TraceOf(copy, w)), want, quantum, "blocks of 3, in 16 bits");
      ExpectNear(Stored(TraceOf(second, w)), s, 0, "the source untouched");
    }
  }
  {
    SCOPED_TRACE("Deconvolution");
    std::vector<Samples> in;
    for (int32_t w = 1; w <= 2; ++w) in.push_back(Stored(TraceOf(averaged, w)));
    Target(averaged);
    answers_ = {Answer{2011, {{6, "0.5"}, {8, "1"}}}};
    TreeProcs::DeconvoluteSeries();
    SeriesRecord* out = LastSeries();
    ASSERT_NE(out, copy);
    ASSERT_EQ(Tree::Entries(out), 2);
    const double f = 0.5;
    for (int32_t w = 1; w <= 2; ++w) {
      const Samples& x = in[static_cast<size_t>(w - 1)];
      Samples want(x.size());
      const bool forward = w % 2 == 1;
      const size_t n = x.size();
      double prev = forward ? x.front() : x.back();
      for (size_t k = 0; k < n; ++k) {
        const size_t i = forward ? k : n - 1 - k;
        want[i] = (x[i] - f * prev) / (1 - f);
        prev = x[i];
      }
      ExpectNear(Stored(TraceOf(out, w)), want, 0, forward ? "forward" : "backward");
      ExpectNear(Stored(TraceOf(averaged, w)), x, 0, "the source untouched");
    }
  }
}

// Three one-sweep series of an unchanging step: "Collapse Target" on the
// group merges them into the first, labelled "*", its sweeps counted 1, 2,
// 3 and holding the samples the rig recorded in that order.
TEST_F(ReplayProcessingRig, CollapseMergesRecordedOneSweepSeries) {
  Record(3, 1, true);
  void* group = Tree::Get(H().ViveroRoot, 1);
  ASSERT_EQ(Tree::Entries(group), 3);
  std::vector<Samples> s;
  for (int32_t k = 1; k <= 3; ++k) s.push_back(Stored(TraceOf(SeriesAt(1, k), 1)));
  const std::string label = SeriesAt(1, 1)->Label;
  MarkAll(group);
  Target(group);
  Pick(MainMenus::ReplayMenu, "  Collapse Target");
  ASSERT_EQ(Tree::Entries(group), 1) << Lines();
  SeriesRecord* merged = SeriesAt(1, 1);
  EXPECT_EQ(std::string(merged->Label), label[0] == '*' ? label : "*" + label);
  ASSERT_EQ(Tree::Entries(merged), 3);
  for (int32_t w = 1; w <= 3; ++w) {
    EXPECT_EQ(SweepOf(merged, w)->SweepCount, w);
    ExpectNear(Stored(TraceOf(merged, w)), s[static_cast<size_t>(w - 1)], 0, "sweep " + std::to_string(w));
  }
}

// One series of three sweeps. "Recompute Zero Offset" (its dialog: trace 1,
// 10 % to 90 % of segment 1, the 10 ms at the holding potential) sets each
// sweep's offset to the mean of the recorded samples 10 .. 89. Then sweep
// 2's trace, shown, goes out through "Export Trace" (ASCII, binary) as the
// oscilloscope shows it, less its zero offset, and comes back through
// "Import Trace" into sweep 3 (ASCII) and sweep 1 (binary), whose stored
// samples become those values.
TEST_F(ReplayProcessingRig, ZeroOffsetAndTraceFilesOnARecordedSeries) {
  Record(1, 3, false);
  SeriesRecord* series = SeriesAt(1, 1);
  ASSERT_EQ(Tree::Entries(series), 3);
  std::vector<Samples> s;
  for (int32_t w = 1; w <= 3; ++w) s.push_back(Stored(TraceOf(series, w)));
  const double quantum = TraceOf(series, 1)->DataFactor;
  {
    SCOPED_TRACE("Recompute Zero Offset");
    MarkAll(series);
    Target(series);
    answers_ = {Answer{2013, {{6, "1"}, {8, "10"}, {10, "90"}, {12, "1"}}}};
    Pick(MainMenus::ReplayMenu, "  Recompute Zero Offset");
    for (int32_t w = 1; w <= 3; ++w) {
      double sum = 0;
      for (size_t i = 10; i < 90; ++i) sum += s[static_cast<size_t>(w - 1)][i];
      EXPECT_NEAR(TraceOf(series, w)->ZeroOffset, sum / 80.0, 1e-6 * std::fabs(sum / 80.0)) << "sweep " << w;
    }
  }
  // The oscilloscope shows sweep 2 less its zero offset ("Subtract Zero
  // Offset" is on): that is what the export writes and the import stores.
  ASSERT_TRUE(Setup::Settings.SubtractZero);
  double zero = 0;
  for (size_t i = 10; i < 90; ++i) zero += s[1][i] / 80.0;
  Samples shown;
  for (double v : s[1]) shown.push_back(v - zero);
  const std::string folder = P("");
  const struct {
    const char* exportItem;
    const char* importItem;
    const char* name;
    bool binary;
    int32_t into;  // the sweep whose trace takes the file
  } cases[] = {{"as ASCII file", "from ASCII file", "sweep2.asc", false, 3},
               {"as Binary file", "from Binary file", "sweep2.bin", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Target(TraceOf(series, 2));
    Pick(MainMenus::ReplayMenu, "Show");
    answers_ = {Answer{3901, {{5, folder}, {6, c.name}}, true}};
    ModMenus::ExecuteMenuProc(MainMenus::ExportMenu, menutest::Item(MainMenus::ExportMenu, c.exportItem));
    ASSERT_TRUE(std::filesystem::exists(P(c.name))) << Lines() << ::testing::PrintToString(Alert::Messages());
    Samples written;
    std::ifstream in(P(c.name), std::ios::binary);
    if (c.binary) {
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        float f = 0;
        std::memcpy(&f, bytes.data() + at, 4);
        written.push_back(f);
      }
    } else {
      for (std::string line; std::getline(in, line);) written.push_back(std::stod(line));
    }
    ExpectNear(written, shown, 1e-16, "the file holds what the oscilloscope shows");
    Target(TraceOf(series, c.into));
    answers_ = {Answer{3901, {{5, folder}, {6, c.name}}, true}};
    ModMenus::ExecuteMenuProc(MainMenus::ImportMenu, menutest::Item(MainMenus::ImportMenu, c.importItem));
    // Stored in 16 bits through the trace's data factor: the transient's
    // peaks, shifted by the offset, lie beyond the range and are clipped.
    Samples clipped;
    for (double v : shown) clipped.push_back(std::clamp(v, -32768 * quantum, 32767 * quantum));
    ExpectNear(Stored(TraceOf(series, c.into)), clipped, quantum / 2, "the file's values stored in 16 bits");
    ExpectNear(Stored(TraceOf(series, 2)), s[1], 0, "sweep 2 untouched");
  }
}

// A sweep recorded with the lock-in on: the recording channel holds at
// -60 mV for 10 ms (segment 1), plays a 1 kHz sine for 200 ms (segment 2)
// and holds again; its CM entry stores one point per cycle. The recording
// channel's zero segment is 1, the CM entry's 2. "Recompute Zero Offset" on
// the CM trace takes the segment and its timing from the CM entry: the
// offset is the mean of the CM points 30 .. 189 (10 % to 90 % of the 200
// points from point 10), and a segment typed into the dialog goes to the CM
// entry, never to the recording channel.
TEST_F(ReplayProcessingRig, ZeroOffsetOfALockInTraceFollowsItsOwnEntry) {
  Q9Set::ProbeResistor(2);
  Q9Set::StimFilter(true);
  Q9Panel::SetMode(Q9Types::kVoltageClamp);
  Q9Types::State.ImonAdc = 0;
  Play();
  Digitizer::IO.Adc[0].Factor = 1 / AmplCell::CurrentGain(AmplSim::Registers(0, 0));
  StimBase::State.MaxSamplePoints = 40000;
  StimBase::State.MaxStimPoints = 40000;
  LockIn::InitModules();
  Setup::Settings.LockInOn = true;
  LockInCalc::LockInSettings& li = *LockInCalc::LockInPtr;
  li.LMode = LockInCalc::ModeSineDC;
  li.Calibration = LockInCalc::CalManual;
  li.ManualAttenuation = 1.0;
  li.ManualPhaseShift = 0.0;
  li.WriteFlag = true;
  auto* seq = rigtest::AddLockInSineSequence(stimTree, step);
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  ch->ZeroSegment = 1;
  auto* cmEntry = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
  cmEntry->AdcKind = 4;
  cmEntry->AdcChannel = LockIn::KindCM;
  cmEntry->LinkedChannel = 1;
  cmEntry->DoWrite = true;
  cmEntry->CompressionMode = 1;
  cmEntry->CompressionFactor = 100;
  cmEntry->ZeroSegment = 2;
  Strings::Assign(cmEntry->AdcUnit, "F");
  ClearProtocol();
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "LockIn");
  ASSERT_TRUE(RunProtocol(30.0)) << Lines();

  SeriesRecord* series = LastSeries();
  ASSERT_NE(series, nullptr);
  SweepRecord* sweep = SweepOf(series, 1);
  TraceRecord* cm = nullptr;
  for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    if (LockIn::IsLockInTrace(t) && t->SourceNumber == LockIn::KindCM) cm = t;
  }
  ASSERT_NE(cm, nullptr) << "the recording made the CM trace";
  ASSERT_NEAR(cm->XInterval, 1e-3, 1e-12);
  const Samples points = Stored(cm);
  ASSERT_GE(points.size(), 190u);
  double sum = 0;
  for (size_t i = 30; i < 190; ++i) sum += points[i];
  const double expected = sum / 160.0;
  // Segment 1, before the sine, holds no lock-in results.
  ASSERT_TRUE(std::isfinite(expected));
  ASSERT_TRUE(std::isnan(points[5])) << points[5];

  // The sweep's own stimulation record, as stored with the experiment.
  auto* stim = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, sweep->StimIndex));
  ASSERT_NE(stim, nullptr);
  auto* recorded = static_cast<ChannelRecord*>(Tree::Get(stim, 1));
  auto* entry = static_cast<ChannelRecord*>(Tree::Get(stim, cm->RecordedChannel));
  ASSERT_NE(entry, recorded);
  ASSERT_EQ(recorded->ZeroSegment, 1);
  ASSERT_EQ(entry->ZeroSegment, 2);
  const struct {
    const char* segment;  // typed into the dialog
    const char* what;
  } cases[] = {{"0", "the entry's zero segment"}, {"2", "segment 2 typed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cm->ZeroOffset = 0.0;
    MarkAll(sweep);
    Target(sweep);
    answers_ = {Answer{2013, {{6, std::to_string(cm->TraceCount)}, {8, "10"}, {10, "90"}, {12, c.segment}}}};
    Pick(MainMenus::ReplayMenu, "  Recompute Zero Offset");
    EXPECT_NEAR(cm->ZeroOffset, expected, 1e-5 * std::fabs(expected)) << Lines();
    EXPECT_EQ(recorded->ZeroSegment, 1) << "the recording channel keeps its zero segment";
    EXPECT_EQ(entry->ZeroSegment, 2);
  }
}

// SweepLabel "Set in Selected Sweep": after a recording the user selects a
// sweep in the Replay window; a protocol's label goes to that sweep alone
// and stays in the file.
TEST_F(ReplayProcessingRig, ASweepLabelForTheSelectedSweepLabelsTheSweepChosenInTheTree) {
  Record(1, 3, true);
  Target(SweepOf(LastSeries(), 2));
  ClearProtocol();
  ProtBase::EventRecord* e = Add(ProtBase::SweepLabel);
  Strings::AssignStd(e->Params.Text.Text1, "Washout");
  e->Params.Text.Flag1 = 1;
  ASSERT_TRUE(RunProtocol()) << Lines();
  EXPECT_STREQ(StimBase::State.NextSweepLabel, "") << "not for the next sweep";
  SeriesRecord* series = ReopenedLastSeries();
  ASSERT_NE(series, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(series), 3);
  const char* expected[] = {"", "Washout", ""};
  for (int32_t w = 1; w <= 3; ++w) EXPECT_STREQ(SweepOf(series, w)->Label, expected[w - 1]) << "sweep " << w;
}

// "Copy PGF to PGF-Pool": the sequence a recorded series was made with
// (not the pool's entry of that name, changed since) goes into the pool as
// a new last entry under the name the user confirms.
TEST_F(ReplayProcessingRig, CopyPgfToPoolCopiesTheRecordedSequenceUnderTheConfirmedName) {
  Record(1, 2, false);
  // The pool's "Step" changed after the recording.
  step->NumberSweeps = 5;
  static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2))->Duration = 0.02;
  Target(SweepOf(LastSeries(), 2));
  const int32_t before = Tree::Entries(PgfBase::PgfPoolRoot);
  answers_ = {Answer{150, {{4, "Recorded"}}}};
  Pick(MainMenus::ReplayMenu, "Copy PGF to PGF-Pool");
  ASSERT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), before + 1) << Lines();
  auto* copy = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, before + 1));
  EXPECT_STREQ(copy->EntryName, "Recorded");
  EXPECT_TRUE(StimBase::State.PoolModified);
  // As recorded: two sweeps at 0.1 ms, one channel, 10 ms at -70 mV, 50 ms
  // at 0 V growing 10 mV a sweep, 10 ms back.
  EXPECT_EQ(copy->NumberSweeps, 2);
  EXPECT_DOUBLE_EQ(copy->SampleInterval, 1e-4);
  ASSERT_EQ(Tree::Entries(copy), 1);
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(copy, 1));
  ASSERT_EQ(Tree::Entries(channel), 3);
  const struct {
    double voltage, duration, increment;
  } segments[] = {{kHolding, 0.01, 0}, {0.0, 0.05, 0.01}, {kHolding, 0.01, 0}};
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE("segment " + std::to_string(n));
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(channel, n));
    EXPECT_DOUBLE_EQ(seg->Voltage, segments[n - 1].voltage);
    EXPECT_DOUBLE_EQ(seg->Duration, segments[n - 1].duration);
    EXPECT_DOUBLE_EQ(seg->DeltaVIncrement, segments[n - 1].increment);
  }
}

// "Save Front Dialog" with the Replay window in front writes its layout
// file, named after the window, in the layout folder: a 512-byte header and
// 312 bytes for each item from 0; the layout loader reads it back over a
// window whose items and place have changed since.
TEST_F(ReplayProcessingRig, SaveFrontDialogWritesTheLayoutTheLoaderReadsBack) {
  const std::string savedPath = IODialog::DiaFilesPath;
  Strings::AssignStd(IODialog::DiaFilesPath, P(""));
  DialogTypes::DialogRecord& d = TreeDialog::Dialog;
  ASSERT_TRUE(d.open);
  ModDialog::BringToFront(d);
  Pick(MainMenus::MainMenu, "Save Front Dialog");
  const std::string file = P("Replay.dia");
  ASSERT_TRUE(std::filesystem::exists(file)) << Lines();
  EXPECT_EQ(std::filesystem::file_size(file), 512u + 312u * static_cast<uintmax_t>(d.lastItem + 1));
  DialogTypes::DialogItem* item = DialogTypes::ItemOf(d, 1);
  ASSERT_NE(item, nullptr);
  const ToolkitTypes::Rect rect = item->rect;
  const DialogTypes::WindowParameters position = d.position;
  item->rect.left = static_cast<int16_t>(item->rect.left + 40);
  item->rect.right = static_cast<int16_t>(item->rect.right + 40);
  d.position.left = static_cast<int16_t>(d.position.left + 50);
  char name[256] = {};
  Strings::AssignStd(name, file);
  ASSERT_TRUE(IODialog::Load(d, name, true)) << Lines();
  EXPECT_EQ(item->rect.left, rect.left);
  EXPECT_EQ(item->rect.right, rect.right);
  EXPECT_EQ(d.position.left, position.left);
  Strings::AssignStd(IODialog::DiaFilesPath, savedPath);
}

}  // namespace
