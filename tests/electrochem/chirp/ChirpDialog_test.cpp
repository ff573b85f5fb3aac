// The Spectroscopy window on an open experiment file: its settings items,
// Escape, its refusals, and the computation over the marked targets, which
// stores new result traces once and updates them afterwards, in the
// temporary file when the data file is read-only.
#include "electrochem/chirp/ChirpDialog.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/IOFiles.h"
#include "electrochem/chirp/Chirp.h"
#include "electrochem/chirp/ChirpPgf.h"
#include "tests/electrochem/chirp/ChirpTestSupport.h"
#include "tests/replay/ReplayTestSupport.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"

namespace {

using namespace replaytest;
using Chirp::ChirpSettings;

constexpr double kDt = 1e-5;
constexpr int32_t kN = 1024;
constexpr double kOhm = 1e6;

class ChirpDialogTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    Chirp::InitModules();
    Setup::Settings.SpectroscopyOn = true;
    Setup::Settings.ShownTraces = 4;
    StimBase::State.MaxSamplePoints = 4 * kN;  // the replay loads the whole sweep
    Alert::ClearMessages();
    ASSERT_TRUE(Chirp::Initialize());
  }
  void TearDown() override {
    Chirp::Shutdown();
    Chirp::InitModules();
    ReplayTest::TearDown();
  }

  static DialogTypes::DialogItem& Item(int32_t n) { return *DialogTypes::ItemOf(ChirpDialog::Dialog, n); }
  // A list entry (from 0) or a value, as the framework stores it.
  static void Set(int32_t item, double value) {
    ASSERT_TRUE(DialogTypes::StoreReal(Item(item), value)) << item;
    ModDialog::Execute(ChirpDialog::Dialog, item);
  }

  // A series of one sweep: three spectroscopy chirps played on channel 1,
  // whose recorded trace is a resistor's current, stored in the data file.
  SweepRecord* AddChirpSeries() {
    GroupRecord* group = Group(1);
    if (group == nullptr) {
      EXPECT_TRUE(TreeTools::AddGroup(H().ViveroTree, H().ViveroRoot, group, 1, 0));
    }
    SeriesRecord* series = nullptr;
    EXPECT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, Tree::Entries(group) + 1));
    auto* stim = static_cast<StimulationRecord*>(Tree::Create(H().StimTree, H().StimRoot));
    stim->SampleInterval = kDt;
    stim->NumberSweeps = 1;
    stim->ChirpWaves = true;
    auto* da = static_cast<ChannelRecord*>(Tree::Create(H().StimTree, stim));
    da->DacKind = 1;
    da->StimToDacFlags = Chirp::kUseForSpectroscopy;
    da->ChirpWave = true;
    da->ChirpKind = Chirp::ModeSpectroscopy;
    da->ChirpMinPoints = 4;
    da->ChirpAmplitude = 0.01;
    da->ChirpSkip = 1;
    da->LinkedChannel = 1;
    da->AdcKind = 1;
    da->CompressionFactor = 1;
    for (int32_t k = 0; k < 3; ++k) {
      auto* s = static_cast<StimSegmentRecord*>(Tree::Create(H().StimTree, da));
      s->SegmentClass = Stim::Chirp;
      s->StoreKind = Stim::Stored;
      s->Duration = kN * kDt;
    }
    EXPECT_TRUE(Chirp::CheckChannel(stim, da, false));
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, sweep, 1));
    series->NumberSweeps = 1;
    sweep->StimIndex = Tree::Entries(H().StimRoot);
    std::vector<float> t(kN);
    int32_t pre = 0;
    Chirp::MakeChirpTemplate(stim, da, static_cast<StimSegmentRecord*>(Tree::Get(da, 1)), 1, kN * kDt, kN, t.data(),
                             pre, 0);
    std::vector<double> v(t.begin(), t.end());
    for (double& x : v) x *= 0.01;
    const std::vector<double> cycle = PeriodicResponse(v, kDt, [](double) { return std::complex<double>(1.0 / kOhm); });
    TraceRecord* trace = nullptr;
    EXPECT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, trace, 1));
    trace->TraceCount = 1;
    trace->DataFormat = DataFile::FormatReal32;
    trace->DataFactor = trace->LoadedFactor = 1.0;
    trace->DataPoints = 3 * kN;
    trace->SourceKind = 1;
    trace->SourceChannel = 1;
    trace->DAChannel = 1;
    trace->XInterval = kDt;
    trace->AverageCount = 1;
    samples_.emplace_back(3 * kN);
    for (int32_t i = 0; i < 3 * kN; ++i) samples_.back()[static_cast<size_t>(i)] = static_cast<float>(cycle[i % kN]);
    trace->DataPtr = samples_.back().data();
    trace->DataCount = 3 * kN;
    EXPECT_TRUE(DataFile::StoreTrace(trace, false, false, true));
    trace->DataPtr = nullptr;
    trace->DataCount = 0;
    return sweep;
  }

  // The samples of a trace as stored, read from the file's bytes.
  static std::vector<float> Stored(const TraceRecord* trace) { return tracesamples::StoredFloats(trace); }
  static TraceRecord* Trace(void* sweep, int32_t n) { return static_cast<TraceRecord*>(Tree::Get(sweep, n)); }
  void Compute(SweepRecord* sweep) {
    TreeTools::MarkAllChildren(H(), sweep, false);
    Tree::SetMark(sweep, true);
    TreeProcs::NewSelection(sweep, true);
    ChirpDialog::ComputeMarked();
  }
};

TEST_F(ChirpDialogTest, SettingsItems) {
  // Parent list: four traces, "-", "All"; "-" means all traces and shows "All".
  Set(ChirpDialog::kParent, 2);
  EXPECT_EQ(ChirpSettings.ParentTrace, 2);
  Set(ChirpDialog::kParent, 4);
  EXPECT_EQ(ChirpSettings.ParentTrace, -1);
  EXPECT_EQ(ChirpDialog::ParentEntry, 5);
  // Correction list: "None", "-", four traces, "-", four buffers.
  struct Case {
    int32_t entry, mode;
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{5, 4}, Case{7, 33}, Case{10, 36}}) {
    ChirpSettings.CorrectionMode = 99;
    Set(ChirpDialog::kCorrection, c.entry);
    EXPECT_EQ(ChirpSettings.CorrectionMode, c.mode) << c.entry;
    ChirpDialog::UpdateCorrectionTrace();
    if (c.mode != 0) {
      EXPECT_EQ(ChirpDialog::CorrectionEntry, c.entry);
    }
  }
  // The reference correction with a resistor of 0 takes 10 kOhm; its items
  // follow the switches.
  ChirpSettings.RefElementResistor = 0;
  Set(ChirpDialog::kRefCorrection, 1);
  EXPECT_TRUE(ChirpSettings.RefElementCorrection);
  EXPECT_EQ(ChirpSettings.RefElementResistor, 10000.0);
  EXPECT_TRUE(Item(ChirpDialog::kRefUseMeasured).enabled);
  EXPECT_FALSE(Item(ChirpDialog::kRefResistor).enabled);
  Set(ChirpDialog::kRefUseResistor, 1);
  EXPECT_TRUE(ChirpSettings.RefElementUseRes);
  EXPECT_TRUE(Item(ChirpDialog::kRefResistor).enabled);
  // Log compression with a factor read as 0.5 takes 2.
  ChirpSettings.LogCompFactor = 0.5;
  Set(ChirpDialog::kLogCompression, 1);
  EXPECT_TRUE(ChirpSettings.LogCompression);
  EXPECT_EQ(ChirpSettings.LogCompFactor, 2.0);
  EXPECT_TRUE(Item(ChirpDialog::kLogCompFactor).enabled);
  // The Y ranges and Create boxes are the settings themselves.
  Set(ChirpDialog::kYRangeFirst + static_cast<int32_t>(Chirp::YPhase), 90);
  EXPECT_EQ(ChirpSettings.YRange[Chirp::YPhase], 90.0);
  Set(ChirpDialog::kCreateFirst + 7, 1);
  EXPECT_TRUE(ChirpSettings.CreateAvg);
}

TEST_F(ChirpDialogTest, OpeningEscapeAndRefusals) {
  Chirp::Configure();
  EXPECT_TRUE(ChirpDialog::Dialog.visible);
  uint8_t code = 0, character = 27, modifiers = 0;
  ChirpDialog::Dialog.notProcessedFilter(code, character, modifiers);
  EXPECT_FALSE(ChirpDialog::Dialog.visible) << "Escape hides the window";
  Setup::Settings.SpectroscopyOn = false;
  ChirpDialog::Configure();
  EXPECT_EQ(Alert::Messages().back(), "The Spectroscopy Option in the Configuration Window has not been activated yet!");
  Setup::Settings.SpectroscopyOn = true;
  StimBase::State.Acquiring = true;
  ChirpDialog::ComputeMarked();
  EXPECT_TRUE(NotebookHas("Cannot compute while performing another task such as acquiring! "));
  ChirpDialog::Configure();
  EXPECT_TRUE(NotebookHas("Cannot configure Spectroscopy while acquiring!"));
  StimBase::State.Acquiring = false;
  EXPECT_FALSE(ChirpDialog::Dialog.visible);
  AddChirpSeries();
  ChirpDialog::ComputeMarked();
  EXPECT_EQ(Alert::Messages().back(), "There are no marked targets in the tree!");
}

// At start-up the window is shown only when the spectroscopy option is on
// and the settings say it was shown when the program last ended.
TEST_F(ChirpDialogTest, StartsShownAsTheSettingsKeepIt) {
  struct Case {
    bool option, shown, visible;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    ChirpDialog::Shutdown();
    Setup::Settings.SpectroscopyOn = c.option;
    Setup::Settings.ChirpShow = c.shown;
    ASSERT_TRUE(ChirpDialog::Initialize());
    EXPECT_EQ(ChirpDialog::Dialog.visible, c.visible) << c.option << " " << c.shown;
  }
  Setup::Settings.SpectroscopyOn = true;
  Setup::Settings.ChirpShow = false;
}

// Offline: only the traces asked for are created, once; a second run
// updates them; an existing kind is updated even when not asked for.
TEST_F(ChirpDialogTest, MarkedSweepCreatesThenUpdatesItsResultTraces) {
  SweepRecord* sweep = AddChirpSeries();
  ChirpSettings.CreateAdmitY = false;
  Compute(sweep);
  EXPECT_EQ(Tree::Entries(sweep), 1) << "nothing asked, nothing made";
  ChirpSettings.CreateAdmitY = true;
  ChirpSettings.CreatePhase = true;
  Compute(sweep);
  ASSERT_EQ(Tree::Entries(sweep), 3);
  TraceRecord* admit = Trace(sweep, 2);
  EXPECT_EQ(admit->SourceNumber, Chirp::KindAdmitY);
  EXPECT_EQ(Trace(sweep, 3)->SourceNumber, Chirp::KindPhase);
  EXPECT_TRUE(Chirp::IsChirpTrace(admit));
  EXPECT_EQ(admit->DAChannel, 1);
  EXPECT_EQ(admit->DataPoints, 255);
  EXPECT_FALSE(admit->InTempFile);
  const std::vector<float> values = Stored(admit);
  ASSERT_EQ(values.size(), 255u);
  for (int32_t j = 0; j < 255; j += 17) EXPECT_NEAR(values[static_cast<size_t>(j)] * kOhm, 1.0, 0.04) << j;
  const int32_t offset = admit->DataOffset;
  ChirpSettings.CreateAdmitY = ChirpSettings.CreatePhase = false;
  Compute(sweep);
  EXPECT_EQ(Tree::Entries(sweep), 3) << "updated, not added";
  EXPECT_EQ(Trace(sweep, 2)->DataOffset, offset) << "in place";
}

// The recorded sweep shown whole, then its trace marked, made the target and
// "Compute Spectroscopy of Marked Targets" pressed: the trace is then shown
// alone, so the Oscilloscope no longer counts the sweep as shown whole and
// its redraws draw that trace, not the sweep with its new result traces.
TEST_F(ChirpDialogTest, AComputedTraceTargetIsShownAloneAfterwards) {
  SweepRecord* sweep = AddChirpSeries();
  TreeProcs::NewSelection(sweep, false);
  ASSERT_TRUE(TreeProcs::ShowTarget());
  ASSERT_TRUE(Display::Last.SweepComplete) << "the sweep is shown whole";
  TraceRecord* trace = Trace(sweep, 1);
  TreeTools::SetMark(trace, true, 4);
  TreeProcs::NewSelection(trace, false);
  ASSERT_EQ(H().TargetLevel, 4);
  ChirpSettings.CreateAdmitY = true;
  ModDialog::Execute(ChirpDialog::Dialog, ChirpDialog::kCompute);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  ASSERT_EQ(Tree::Entries(sweep), 2) << "the result trace is made";
  EXPECT_TRUE(Display::Last.Valid);
  EXPECT_EQ(Display::Last.Trace, trace);
  EXPECT_FALSE(Display::Last.SweepComplete) << "only the trace is shown";
}

// A sweep of three chirps longer than the display buffer: the replay shows
// a page of it, but the two chirps after the skipped one are averaged from
// the stored samples, so the admittance of the 1/R response is there
// whatever one load holds.
TEST_F(ChirpDialogTest, ASweepLongerThanTheDisplayBufferIsAveragedWhole) {
  for (const int32_t piece : {4 * kN, kN, kN + kN / 2 + 1}) {
    SCOPED_TRACE(piece);
    StimBase::State.MaxSamplePoints = piece;
    SweepRecord* sweep = AddChirpSeries();
    ChirpSettings.CreateAdmitY = true;
    Compute(sweep);
    for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
    Alert::ClearMessages();
    ASSERT_EQ(Tree::Entries(sweep), 2);
    const std::vector<float> values = Stored(Trace(sweep, 2));
    ASSERT_EQ(values.size(), 255u);
    for (int32_t j = 0; j < 255; j += 17) EXPECT_NEAR(values[static_cast<size_t>(j)] * kOhm, 1.0, 0.04) << j;
  }
}

TEST_F(ChirpDialogTest, ReadOnlyDataFileTakesTheResultsInTheTemporaryFile) {
  SweepRecord* sweep = AddChirpSeries();
  H().Writable = false;
  ChirpSettings.CreateImpZ = true;
  Compute(sweep);
  ASSERT_EQ(Tree::Entries(sweep), 2);
  TraceRecord* impedance = Trace(sweep, 2);
  EXPECT_EQ(impedance->SourceNumber, Chirp::KindImpZ);
  EXPECT_TRUE(impedance->InTempFile);
  const std::vector<float> values = Stored(impedance);
  ASSERT_EQ(values.size(), 255u);
  EXPECT_NEAR(values[100] / kOhm, 1.0, 0.04);
  // Computed again: replaced in place in the temporary file.
  const int32_t offset = impedance->DataOffset;
  Compute(sweep);
  EXPECT_EQ(Tree::Entries(sweep), 2);
  EXPECT_TRUE(Trace(sweep, 2)->InTempFile);
  EXPECT_EQ(Trace(sweep, 2)->DataOffset, offset);
}


// A text the window drew: where its baseline starts, in the window.
struct Placed {
  std::string text;
  int32_t v = 0, h = 0;
};
// The texts of a drawing of the whole window, read from a picture taken
// while it is drawn (long-text opcode 0x0028: baseline v and h, length,
// characters).
std::vector<Placed> DrawnWindow(DialogTypes::DialogRecord& d) {
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(d.macWindow);
  ToolkitDraw::SetPort(port);
  ToolkitDraw::PicHandle pic = ToolkitDraw::OpenPicture(ToolkitWindows::GetWindowPortBounds(d.macWindow));
  ToolkitDraw::SetPort(saved);
  ModDialog::Update(d);
  ToolkitDraw::SetPort(port);
  ToolkitDraw::ClosePicture();
  ToolkitDraw::SetPort(saved);
  std::vector<Placed> texts;
  const std::vector<uint8_t> b = pic != nullptr ? pic->data : std::vector<uint8_t>{};
  auto s16 = [&](size_t i) { return static_cast<int16_t>((b[i] << 8) | b[i + 1]); };
  for (size_t i = 10; i + 7 <= b.size(); i += 2) {
    if (b[i] != 0x00 || b[i + 1] != 0x28) continue;
    const size_t n = b[i + 6];
    if (n == 0 || i + 7 + n > b.size()) continue;
    texts.push_back({std::string(b.begin() + static_cast<std::ptrdiff_t>(i + 7),
                                 b.begin() + static_cast<std::ptrdiff_t>(i + 7 + n)),
                     s16(i + 2), s16(i + 4)});
  }
  ToolkitDraw::KillPicture(pic);
  return texts;
}

// The group frames' titles stand on the frames' first line, inside the
// frame and above every row the frame holds, not in the middle of the rows.
TEST_F(ChirpDialogTest, FrameTitlesStandAboveTheirRows) {
  Chirp::Configure();
  ASSERT_TRUE(ChirpDialog::Dialog.visible);
  const std::vector<Placed> texts = DrawnWindow(ChirpDialog::Dialog);
  struct Case {
    int32_t frame;
    const char* title;
    std::vector<int32_t> rows;  // items inside the frame
  };
  std::vector<int32_t> offline, ranges;
  for (int32_t n = 0; n < 8; ++n) offline.push_back(ChirpDialog::kCreateFirst + n);
  for (int32_t n = 0; n < 7; ++n) ranges.push_back(ChirpDialog::kYRangeFirst + n), ranges.push_back(ChirpDialog::kYRangeHFirst + n);
  for (const Case& c : {Case{ChirpDialog::kOfflineH, "Offline Computation - Traces to create:", offline},
                        Case{ChirpDialog::kYRangeBack, "Default Y-ranges:", ranges}}) {
    SCOPED_TRACE(c.title);
    const ToolkitTypes::Rect& frame = Item(c.frame).rect;
    const Placed* title = nullptr;
    for (const Placed& p : texts)
      if (p.text == c.title) title = &p;
    ASSERT_NE(title, nullptr) << "the title is drawn";
    // A text of the window's size reaches about 3/4 of a line above its
    // baseline and a quarter below it.
    const int32_t size = std::max<int32_t>(Item(c.frame).size, 9);
    EXPECT_GE(title->v - size * 3 / 4, frame.top) << "inside the frame";
    EXPECT_GE(title->h, frame.left);
    for (int32_t row : c.rows) {
      const ToolkitTypes::Rect& r = Item(row).rect;
      EXPECT_GE(r.top, frame.top) << row << " lies in the frame";
      EXPECT_LE(r.bottom, frame.bottom) << row << " lies in the frame";
      EXPECT_GE(r.top, title->v + size / 4) << row << " starts below the title";
    }
  }
}
// Every number field of the window shows its value: the Default Y-ranges
// and the Given Resistance, in engineering notation with their units, none
// as the "***" of a value that does not fit its field.
TEST_F(ChirpDialogTest, TheYRangesAndTheGivenResistanceShowTheirValues) {
  ChirpSettings.RefElementCorrection = true;
  ChirpSettings.RefElementUseRes = true;
  ChirpSettings.RefElementResistor = 12500;
  const double ranges[7] = {2e-7, 90, 2e-7, 4e-8, 1.5e6, 1.5e6, 2.5e6};
  for (int32_t n = 0; n < 7; ++n) ChirpSettings.YRange[n] = ranges[n];
  Chirp::Configure();
  ASSERT_TRUE(ChirpDialog::Dialog.visible);
  const std::vector<Placed> texts = DrawnWindow(ChirpDialog::Dialog);
  struct Case {
    int32_t item;
    std::string digits;  // the value's leading digits and its magnitude letter
  };
  const std::vector<Case> cases = {
      {ChirpDialog::kRefResistor, "12.5"},          {ChirpDialog::kYRangeFirst + 0, "200"},
      {ChirpDialog::kYRangeFirst + 1, "90"},        {ChirpDialog::kYRangeFirst + 2, "200"},
      {ChirpDialog::kYRangeFirst + 3, "40"},        {ChirpDialog::kYRangeFirst + 4, "1.5"},
      {ChirpDialog::kYRangeFirst + 5, "1.5"},       {ChirpDialog::kYRangeFirst + 6, "2.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const ToolkitTypes::Rect& r = Item(c.item).rect;
    std::string shown;
    for (const Placed& p : texts)
      if (p.v >= r.top && p.v <= r.bottom && p.h >= r.left && p.h < r.right) shown += p.text;
    EXPECT_EQ(shown.find('*'), std::string::npos) << shown;
    const size_t start = shown.find_first_not_of(' ');
    ASSERT_NE(start, std::string::npos) << "a value is drawn";
    EXPECT_EQ(shown.compare(start, c.digits.size(), c.digits), 0) << shown;
  }
}
}  // namespace

namespace {

// With the stored average as input, the average traces are the parents:
// the spectra come from them, and no further average is written.
TEST_F(ChirpDialogTest, StoredAverageAsInput) {
  SweepRecord* sweep = AddChirpSeries();
  ChirpSettings.CreateAvg = true;
  Compute(sweep);
  ASSERT_EQ(Tree::Entries(sweep), 2);
  TraceRecord* average = Trace(sweep, 2);
  ASSERT_TRUE(Chirp::IsChirpAverage(average));
  EXPECT_EQ(average->DataPoints, kN);
  EXPECT_EQ(average->AverageCount, 2);
  ChirpSettings.CreateAvg = false;
  ChirpSettings.CreateImpZ = true;
  ChirpSettings.InputSource = 1;
  ChirpSettings.ParentTrace = -1;
  Compute(sweep);
  ASSERT_EQ(Tree::Entries(sweep), 3) << "one impedance trace, no second average";
  TraceRecord* impedance = Trace(sweep, 3);
  EXPECT_EQ(impedance->SourceNumber, Chirp::KindImpZ);
  const std::vector<float> values = Stored(impedance);
  ASSERT_EQ(values.size(), 255u);
  for (int32_t j = 0; j < 255; j += 23) EXPECT_NEAR(values[static_cast<size_t>(j)] / kOhm, 1.0, 0.04) << j;
}

}  // namespace
