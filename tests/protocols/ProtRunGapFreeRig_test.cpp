// A gap-free series run from a protocol on the simulated rig
// (ProtRunRigFixture.h): the interface is started once and streams the whole
// series; every sweep shown holds the samples of its own stretch of the
// stream, read back from the stream file; an interface stopped by FIFO
// overflows ends the series with the sweeps completed.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/sweeps/GapFree.h"
#include "hooks/ReplayRoute.h"
#include "replay/ShowVivero.h"
#include "replay/TreeProcs.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/protocols/GapFreeRigClock.h"
#include "tests/protocols/ProtRunRigFixture.h"

namespace {

using namespace rigtest;

constexpr int32_t kSweepSamples = 700;  // 10 + 50 + 10 ms at 0.1 ms
constexpr int32_t kPeriod = 1000;       // the sweep interval of 0.1 s
constexpr int32_t kSweeps = 3;

// One shown sweep: its number, its first trace's words as the data file
// holds them at the moment it is shown, and the interface starts so far.
struct Shown {
  int32_t sweepNumber;
  std::vector<int16_t> words;
  int32_t starts;
};
std::vector<Shown>* gShown = nullptr;
void (*gAfterShown)(int32_t shown) = nullptr;

std::vector<int16_t> FileWords(const TraceRecord* trace) {
  const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> out;
  for (int32_t i = 0; i < trace->DataPoints; ++i) {
    const size_t at = static_cast<size_t>(trace->DataOffset) + 2 * static_cast<size_t>(i);
    if (at + 2 > bytes.size()) break;
    int16_t v = 0;
    std::memcpy(&v, bytes.data() + at, 2);
    out.push_back(v);
  }
  return out;
}

// The display route, recording what each shown sweep holds before drawing it.
bool ShowAndRecord(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool last) {
  if (gShown != nullptr && sweep != nullptr) {
    const auto* trace = static_cast<const TraceRecord*>(Tree::Get(sweep, 1));
    gShown->push_back(Shown{StimRun::AqDescr.SweepNumber,
                            trace != nullptr ? FileWords(trace) : std::vector<int16_t>{},
                            gRig->CallCount("Vrl18_Start")});
    if (gAfterShown != nullptr) gAfterShown(static_cast<int32_t>(gShown->size()));
  }
  return TreeProcs::DisplayOnlineSweep(group, series, sweep, last);
}

class ProtRunGapFreeRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    gapFreeClock.Up(P(""));
    // "Step" as a gap-free sequence of three sweeps 0.1 s apart, stepping to
    // -50, -30 and -10 mV: each sweep's response differs from the others.
    step->SlowSampling = true;
    step->NumberSweeps = kSweeps;
    step->SweepInterval = 0.1;
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
    seg->VoltageSource = 0;
    seg->Voltage = -0.05;
    seg->DeltaVIncrement = 0.02;
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    shown.clear();
    gShown = &shown;
    gAfterShown = nullptr;
    ReplayRoute::SetProcs(ReplayRoute::Procs{
        .DisplayOnlineSweep = ShowAndRecord,
        .DisplaySweep = TreeProcs::DisplaySweep,
        .DisplaySeries = TreeProcs::DisplaySeries,
        .ShowTarget = TreeProcs::ShowTarget,
        .ShowSelection = TreeProcs::ShowSelection,
        .UpdateParameters = TreeProcs::UpdateParameters,
        .Target = ShowVivero::Target,
        .FileOpenedOrMerged = TreeProcs::FileOpenedOrMerged,
        .FileOpened = TreeProcs::FileOpened,
        .FileClosed = TreeProcs::FileClosed,
        .ScaleDialogPos = TreeProcs::ScaleDialogPos,
        .NewSelection = TreeProcs::NewSelection,
        .MoveTreeLevel = TreeProcs::MoveTreeLevel,
        .MoveLeft = TreeProcs::MoveLeft,
        .MoveSelection = TreeProcs::MoveSelection,
        .ResetSelection = TreeProcs::ResetSelection,
        .UpdateTreeWindow = TreeProcs::UpdateTreeWindow,
        .TargetHasMarks = TreeProcs::TargetHasMarks,
        .ModuleInit = TreeProcs::ModuleInit,
    });
  }
  void TearDown() override {
    TreeProcs::InstallReplayRoute();
    gShown = nullptr;
    gAfterShown = nullptr;
    ProtRunRigFixture::TearDown();
    gapFreeClock.Down();
  }
  // Input sample s of the stream's first channel, as the stream file holds
  // it after the series (each input sample written over its output word).
  int16_t StreamWord(const std::vector<uint8_t>& bytes, int64_t s) const {
    const int64_t b = GapFree::ChannelBlockSize();
    const int64_t at = 2 * (b * ((s / b) * GapFree::ActiveChannels()) + s % b);
    int16_t v = 0;
    if (at + 2 <= static_cast<int64_t>(bytes.size())) std::memcpy(&v, bytes.data() + at, 2);
    return v;
  }
  std::vector<uint8_t> StreamBytes() const {
    std::ifstream in(P("TempTemplate.tmp"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Sweep k (1-based) holds the stream from (k - 1) x the sweep period on.
  void ExpectShownFromTheStream(size_t k, int32_t period = kPeriod) {
    const std::vector<uint8_t> stream = StreamBytes();
    ASSERT_FALSE(stream.empty());
    const Shown& s = shown[k - 1];
    ASSERT_EQ(s.words.size(), static_cast<size_t>(kSweepSamples)) << "sweep " << k;
    const int64_t from = static_cast<int64_t>(k - 1) * period;
    int32_t differing = 0;
    for (int32_t i = 0; i < kSweepSamples; ++i) {
      if (s.words[static_cast<size_t>(i)] != StreamWord(stream, from + i)) ++differing;
    }
    EXPECT_EQ(differing, 0) << "sweep " << k << " against the stream from " << from;
  }

  std::vector<Shown> shown;
  GapFreeRigClock gapFreeClock;
};

TEST_F(ProtRunGapFreeRig, ASeriesNotStoredStreamsEverySweepFromItsOwnPlace) {
  StimBase::State.StoreData = false;
  EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  ASSERT_EQ(shown.size(), static_cast<size_t>(kSweeps)) << Lines();
  for (size_t k = 1; k <= shown.size(); ++k) {
    EXPECT_EQ(shown[k - 1].sweepNumber, static_cast<int32_t>(k));
    // The interface, started for the first sweep, streams the later ones.
    EXPECT_EQ(shown[k - 1].starts, shown[0].starts) << "interface started again for sweep " << k;
    ExpectShownFromTheStream(k);
  }
  // The three steps differ: no sweep shows another's samples.
  EXPECT_NE(shown[0].words[400], shown[1].words[400]);
  EXPECT_NE(shown[1].words[400], shown[2].words[400]);
}

TEST_F(ProtRunGapFreeRig, AnInterfaceStoppedByOverflowsEndsTheSeriesWithTheSweepsCompleted) {
  // Once sweep 1 is shown, the next two overflow queries report an overflow:
  // the first marks the data as lost, the second stops the acquisition.
  gAfterShown = [](int32_t n) {
    if (n == 1) gRig->InjectOverflow(2);
  };
  RunProtocol(30.0);
  EXPECT_NE(Lines().find("GapFree - Acquisition stopped before the series was complete"), std::string::npos)
      << Lines();
  ASSERT_GE(shown.size(), 1u) << Lines();
  EXPECT_EQ(shown.size(), 1u) << "no sweep is shown from after the stop";
  ExpectShownFromTheStream(1);
  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(root, 2));
  ASSERT_NE(series, nullptr);
  // Sweep 1 is in the tree; a sweep after the stop is not stored with
  // samples from after it.
  ASSERT_GE(Tree::Entries(series), 1);
  EXPECT_EQ(static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1))->DataPoints, kSweepSamples);
  for (int32_t n = 2; n <= Tree::Entries(series); ++n) {
    const auto* trace = static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, n), 1));
    EXPECT_FALSE(Tree::GetStore(trace) && trace->DataPoints > 0) << "sweep " << n;
  }
}

TEST_F(ProtRunGapFreeRig, SweepsFollowOneAnotherAtTheSweepInterval) {
  // 0.3 s over 0.1 ms is 2999.9999999999995 in floating point: the period
  // is still 3000 samples, and every sweep starts 0.3 s after the one before.
  step->SweepInterval = 0.3;
  EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  ASSERT_EQ(shown.size(), static_cast<size_t>(kSweeps)) << Lines();
  for (size_t k = 1; k <= shown.size(); ++k) ExpectShownFromTheStream(k, 3000);
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), kSweeps);
  for (int32_t k = 2; k <= kSweeps; ++k) {
    const double before = static_cast<SweepRecord*>(Tree::Get(series, k - 1))->Time;
    EXPECT_NEAR(static_cast<SweepRecord*>(Tree::Get(series, k))->Time - before, 0.3, 1e-9) << "sweep " << k;
  }
}

}  // namespace

namespace {

using namespace rigtest;

// "Step" with a second channel, a digital word that asks the amplifier to
// switch to voltage clamp at segment 2: the gap-free series is refused
// before anything is streamed or shown.
TEST_F(ProtRunGapFreeRig, AModeSwitchIsRefusedBeforeAnythingIsStreamed) {
  auto* first = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  auto* word = static_cast<ChannelRecord*>(Tree::Create(stimTree, step));
  *word = *first;
  word->DacKind = 2;
  word->DacChannel = 0;
  word->AdcKind = 0;
  word->StimToDacFlags = 0;
  word->Holding = 0;
  for (int32_t i = 1; i <= Tree::Entries(first); ++i) {
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, word));
    *seg = *static_cast<StimSegmentRecord*>(Tree::Get(first, i));
    seg->Voltage = 0;
    seg->VoltageSource = 0;
    seg->DeltaVIncrement = 0;
  }
  Strings::Assign(word->BuildInstruction, "VC-SWITCH=2");
  RunProtocol(30.0);
  EXPECT_NE(Lines().find("Mode switching not allowed for gap-free acquisition."), std::string::npos) << Lines();
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(GapFree::IsAcquiring());
  EXPECT_TRUE(StreamBytes().empty()) << "no stream was built";
}

}  // namespace

namespace {

using namespace rigtest;

// The online analysis of a gap-free series recorded as the ready-made
// templates record it (the stimulated channel and the voltage monitor
// beside it): the step's amplitude, segment 2, goes to the Notebook under
// the name of that segment with the step of each sweep; no column names a
// segment the sequence does not have, and no sweep's value is NAN.
TEST_F(ProtRunGapFreeRig, TheNotebookNamesTheSegmentItMeasuresInEachSweep) {
  auto* ch = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  ch->RelevantXSegment = 2;
  ch->RelevantYSegment = 2;
  auto* monitor = static_cast<ChannelRecord*>(Tree::Create(stimTree, step));
  *monitor = *ch;
  monitor->DacKind = 0;
  monitor->DacChannel = 0;
  monitor->StimToDacFlags = 0;
  monitor->AmplMode = 0;
  monitor->AdcChannel = static_cast<int16_t>(ch->AdcChannel + 1);
  monitor->LinkedChannel = 1;
  for (int32_t i = 1; i <= Tree::Entries(ch); ++i) {
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, monitor));
    *seg = *static_cast<StimSegmentRecord*>(Tree::Get(ch, i));
  }
  step->ActualAdcChannels = 2;
  OnlineSettings(8);
  OnlineWindowSettings();
  analysistest::Analysis analysis;
  analysis.Create(8);
  OnlineFunctionRecord* f = analysis.Add(4);
  f->ToNotebook = true;
  const std::string title = std::string(f->GeneratedName);
  NotebookCapture::ClearLines();
  EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  std::vector<std::string> headers, values;
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text.rfind("Sweep #", 0) == 0) headers.push_back(l.text);
    if (l.text.size() > 8 && l.text.rfind("      ", 0) == 0 && l.text[6] >= '1' && l.text[6] <= '9' &&
        l.text[7] == ',') {
      values.push_back(l.text);
    }
  }
  ASSERT_EQ(headers.size(), 1u) << Lines();
  EXPECT_NE(headers[0].find(title + "2"), std::string::npos) << headers[0];
  EXPECT_EQ(headers[0].find(title + "0"), std::string::npos) << headers[0];
  const char* steps[] = {"-50.000m", "-30.000m", "-10.000m"};
  ASSERT_EQ(values.size(), static_cast<size_t>(kSweeps)) << Lines();
  for (size_t k = 0; k < values.size(); ++k) {
    EXPECT_EQ(values[k].find("NAN"), std::string::npos) << values[k];
    EXPECT_NE(values[k].find(steps[k]), std::string::npos) << values[k];
  }
}

}  // namespace
