// Series and sweep set-up: the records added to the data tree, the trace
// counts, labels and leak links of the traces, and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "acquisition/sweeps/ContAlloc.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/others/SivrDialog.h"
#include "amplifier/others/SvScale.h"
#include "records/TreeTools.h"
#include "shell/ControlDialog.h"
#include "files/FileIO.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"

namespace {

class SetupSweepTest : public SweepsTest {
 protected:
  void SetUp() override {
    SweepsTest::SetUp();
    TraceBuffer::InitModule();
    handle = &StimBase::State.DataFile;
    TreeTools::ClearTreeHandle(*handle);
    ASSERT_TRUE(TreeTools::CreateTrees(*handle));
    stim->Checking = true;  // passed the validator
    stim->NumberSweeps = 3;
    // The experiment's data file counts as open for writing; whether sweeps
    // are stored follows the program state's StoreData.
    handle->DataFileRec.isOpen = true;
    handle->Writable = true;
    StimBase::State.StoreData = true;
    ControlDialog::RunningAverage = 1;
  }
  void TearDown() override {
    handle->DataFileRec.isOpen = false;
    handle->Writable = false;
    StimBase::State.StoreData = false;
    TraceBuffer::Shutdown();
    StimRun::InitAqDescr();
    TreeTools::DeleteTrees(*handle);
    SweepsTest::TearDown();
  }
  ChannelRecord* Recorded(int16_t adc, bool stored, uint8_t leakMode) {
    ChannelRecord* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.01, Points(20)}}, 1, adc);
    ch->DoWrite = stored;
    ch->LeakStoreMode = leakMode;
    Strings::Assign(ch->AdcUnit, "A");
    Strings::AssignStd(Digitizer::IO.Adc[adc].Name, "Imon" + std::to_string(adc));
    Digitizer::IO.Adc[adc].Factor = 1.0;
    return ch;
  }
  bool SetupSweep(int32_t sweep, const char* name = "") {
    Strings::Assign(seriesName, Strings::CStr::Z(name));
    return StimRun::SetupSweep(seriesName, stim, sweep == 1, sweep, true, false, false);
  }
  struct Expected {
    std::string label;
    int32_t count;
    int32_t leakLink;
    int32_t leakNumber;
    bool leak;
  };
  static void ExpectTraces(SweepRecord* sweep, const std::vector<Expected>& expected) {
    ASSERT_EQ(Tree::Entries(sweep), static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, static_cast<int32_t>(i) + 1));
      EXPECT_EQ(std::string(t->Label), expected[i].label) << i;
      EXPECT_EQ(t->TraceID, expected[i].count) << i;
      EXPECT_EQ(t->LeakCount, expected[i].leakLink) << i;
      EXPECT_EQ(t->LeakTraces, expected[i].leakNumber) << i;
      EXPECT_EQ((t->DataKind & 2) != 0, expected[i].leak) << i;
    }
  }

  TreeDefs::TreeHandle* handle = nullptr;
  char seriesName[32] = {};
};

TEST_F(SetupSweepTest, TracesOfAStoredSeriesWithLeakPulses) {
  stim->NumberLeaks = 4;
  Recorded(0, true, 2);   // leak trace and every single leak stored
  Recorded(1, false, 0);  // recorded, not stored
  Recorded(2, true, 3);   // its leak trace is not stored
  ASSERT_TRUE(SetupSweep(1));
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  ASSERT_NE(d.Series, nullptr);
  EXPECT_TRUE(d.StoreSeries);
  EXPECT_EQ(std::string(d.Series->Label), "Step");
  EXPECT_EQ(d.MainPoints, 28);
  ExpectTraces(d.Sweep, {
                            {"Imon0", 1, 4, 4, false},
                            {"Imon2", 3, 9, 1, false},
                            {"Leak_1", 4, 1, 0, true},
                            {"Leak1_1", 5, 1, 1, true},
                            {"Leak2_1", 6, 1, 2, true},
                            {"Leak3_1", 7, 1, 3, true},
                            {"Leak4_1", 8, 1, 4, true},
                            {"#Imon1", 2, 0, 0, false},
                            {"#Leak_3", 9, 3, 0, true},  // a leak trace not stored: the next free count
                        });
  // The first trace's scaling and time axis.
  auto* first = static_cast<TraceRecord*>(Tree::Get(d.Sweep, 1));
  EXPECT_EQ(first->XInterval, stim->SampleInterval);
  EXPECT_EQ(first->DataFactor, 1.0 / 3200.0);
  EXPECT_EQ(d.ChannelTraces[1], first);
  // The series' stimulation is the copy in the experiment's stimulus tree.
  EXPECT_NE(d.Stim, stim);
  EXPECT_EQ(Tree::Entries(handle->StimRoot), 1);
  EXPECT_EQ(d.Sweep->StimIndex, 1);

  // The next sweep of a stored series gets a record of its own.
  ASSERT_TRUE(SetupSweep(2));
  EXPECT_EQ(Tree::Entries(d.Series), 2);
  EXPECT_EQ(d.SweepNumber, 2);
}

TEST_F(SetupSweepTest, ASeriesNotStoredReusesOneSweepAndTakesTheGivenName) {
  Recorded(0, true, 0);
  StimBase::State.StoreData = false;
  ASSERT_TRUE(SetupSweep(1, "Pulses"));
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  EXPECT_FALSE(d.StoreSeries);
  EXPECT_EQ(std::string(d.Series->Label), "#Pulses");
  EXPECT_EQ(seriesName[0], 0);  // the name is used once
  EXPECT_EQ(d.Sweep->Label[0], '#');
  SweepRecord* first = d.Sweep;
  ASSERT_TRUE(SetupSweep(2));
  EXPECT_EQ(d.Sweep, first);
  EXPECT_EQ(Tree::Entries(d.Series), 1);
  ASSERT_TRUE(SetupSweep(1));
  EXPECT_EQ(std::string(d.Series->Label), "#Step");
}

TEST_F(SetupSweepTest, TraceCountsFromBuildInstructions) {
  auto* a = Recorded(0, true, 0);
  auto* b = Recorded(1, true, 0);
  Strings::Assign(b->BuildInstruction, " TCOUNT=5");
  ASSERT_TRUE(SetupSweep(1));
  ExpectTraces(StimRun::AqDescr.Sweep, {{"Imon0", 1, 0, 0, false}, {"Imon1", 5, 0, 0, false}});

  Strings::Assign(a->BuildInstruction, " TCOUNT=5");
  Alert::ClearMessages();
  EXPECT_FALSE(SetupSweep(1));
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages()[0], "Duplicated TraceCount definition in build instruction!");
  EXPECT_EQ(StimRun::AqDescr.SourceStim, nullptr);
}

TEST_F(SetupSweepTest, RefusalsRemoveThePartlyAddedSweep) {
  // 17 channels with a stored leak trace each: 34 traces.
  stim->NumberLeaks = 1;
  for (int16_t i = 0; i < 16; ++i) Recorded(i, true, 1);
  Recorded(0, true, 1);
  const int32_t seriesBefore = Tree::Entries(Tree::SearchLast(handle->ViveroRoot, 1));
  EXPECT_FALSE(SetupSweep(1));
  EXPECT_EQ(StimRun::AqDescr.SourceStim, nullptr);
  // The stored series, left empty, went with its sweep.
  GroupRecord* group = static_cast<GroupRecord*>(Tree::SearchLast(handle->ViveroRoot, 1));
  EXPECT_EQ(group == nullptr ? 0 : Tree::Entries(group), seriesBefore);

  ClearChannels();
  Recorded(0, true, 0);
  StimBase::State.StoreData = false;
  stim->Checking = false;
  Alert::ClearMessages();
  EXPECT_FALSE(SetupSweep(1));
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages()[0], "This stimulus template is not valid !");
}

// A series refused at its set-up removes only what it added: the recorded
// sweeps of the series before stay in the tree, whichever step refuses.
TEST_F(SetupSweepTest, ARefusedSeriesLeavesTheSweepsOfTheSeriesBefore) {
  Recorded(0, true, 0);
  Recorded(1, true, 0);
  ASSERT_TRUE(SetupSweep(1));
  ASSERT_TRUE(SetupSweep(2));
  SeriesRecord* recorded = StimRun::AqDescr.Series;
  SweepRecord* last = StimRun::AqDescr.Sweep;
  GroupRecord* group = StimRun::AqDescr.Group;
  const int32_t seriesBefore = Tree::Entries(group);
  struct Case {
    const char* what;
    bool valid;
    uint8_t trigger;
    const char* alert;
  } cases[] = {
      {"a template the validator refused", false, 0, "This stimulus template is not valid !"},
      // A gap-free series with a trigger per sweep: refused at the last step,
      // after the new series was added to the tree.
      {"gap-free with a trigger per sweep", true, 2, "Illegal trigger mode for gap-free acquisition."},
  };
  for (const Case& c : cases) {
    stim->Checking = c.valid;
    stim->SlowSampling = c.trigger != 0;  // gap-free
    stim->ExtTrigger = c.trigger;
    Alert::ClearMessages();
    EXPECT_FALSE(SetupSweep(1)) << c.what;
    ASSERT_FALSE(Alert::Messages().empty()) << c.what;
    EXPECT_EQ(Alert::Messages()[0], c.alert);
    ASSERT_EQ(Tree::Entries(handle->ViveroRoot), 1) << c.what;
    EXPECT_EQ(Tree::Entries(group), seriesBefore) << c.what;
    ASSERT_EQ(Tree::Get(group, seriesBefore), recorded) << c.what;
    ASSERT_EQ(Tree::Entries(recorded), 2) << c.what;
    EXPECT_EQ(Tree::Get(recorded, 2), last) << c.what;
    EXPECT_EQ(Tree::Entries(last), 2) << c.what;
  }
  stim->SlowSampling = false;
  stim->ExtTrigger = 0;
}

// A group just begun for a new cell stays when its first series is refused:
// the next series goes into it, not into the group of the cell before.
TEST_F(SetupSweepTest, ARefusedFirstSeriesKeepsTheNewGroup) {
  ChannelRecord* only = Recorded(0, true, 0);
  ASSERT_TRUE(SetupSweep(1));
  GroupRecord* newGroup = nullptr;
  ASSERT_TRUE(TreeTools::AddGroup(handle->ViveroTree, handle->ViveroRoot, newGroup, 1, 2));
  ASSERT_EQ(Tree::Entries(handle->ViveroRoot), 2);
  Strings::Assign(only->BuildInstruction, " TCOUNT=40");  // refused when the traces are counted
  EXPECT_FALSE(SetupSweep(1));
  ASSERT_EQ(Tree::Entries(handle->ViveroRoot), 2);
  EXPECT_EQ(Tree::Get(handle->ViveroRoot, 2), newGroup);
  EXPECT_EQ(Tree::Entries(newGroup), 0);
  Strings::Clear(only->BuildInstruction);
  ASSERT_TRUE(SetupSweep(1));
  EXPECT_EQ(StimRun::AqDescr.Group, newGroup);
  EXPECT_EQ(Tree::Entries(newGroup), 1);
}

TEST_F(SetupSweepTest, TheCopyNeverRefersToPoolParameters) {
  PgfBase::PgfPoolRoot = root;
  root->ParamValues[0][1] = 0.042;
  root->ParamValues[0][2] = 0.003;
  ChannelRecord* ch = Recorded(0, true, 0);
  auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(ch, 1));
  seg->VoltageSource = 3;   // p2
  seg->DurationSource = 4;  // p3
  ch->SineAmplSource = 3;
  ASSERT_TRUE(SetupSweep(1));
  auto* copy = static_cast<ChannelRecord*>(Tree::Get(StimRun::AqDescr.Stim, 1));
  auto* copied = static_cast<StimSegmentRecord*>(Tree::Get(copy, 1));
  EXPECT_EQ(copied->VoltageSource, 0);
  EXPECT_EQ(copied->Voltage, 0.042);
  EXPECT_EQ(copied->DurationSource, 0);
  EXPECT_EQ(copied->Duration, 0.003);
  EXPECT_EQ(copy->SineAmplSource, 0);
  EXPECT_EQ(copy->SineAmplitude, 0.042);
  root->ParamValues[0][1] = 0.5;  // a later change of the pool leaves the copy alone
  EXPECT_EQ(StimDecode::SegmentVoltage(1, StimRun::AqDescr.Stim, copy, copied, 0.0), 0.042);
  PgfBase::PgfPoolRoot = nullptr;
}

TEST_F(SetupSweepTest, SlowAcquisitionNeedsThePermission) {
  Recorded(0, true, 0);
  struct Case {
    double interval;
    bool allowed, slow;
  } cases[] = {{1.0, true, true}, {1.0, false, false}, {0.999999, true, false}};
  for (const Case& c : cases) {
    StimRun::AqDescr.SlowMode = false;
    stim->SampleInterval = c.interval;
    StimBase::State.SlowAcquisition = c.allowed;
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(stim, 1), 1));
    seg->Duration = 3 * c.interval;
    ASSERT_TRUE(SetupSweep(1));
    EXPECT_EQ(StimRun::AqDescr.SlowMode, c.slow) << c.interval;
  }
}

// A slow series that cannot run as one continuous sweep (a running average,
// leak pulses, continuous redraw off) would wait for ever for the points of
// a sweep read out whole: it is refused, and nothing of it stays.
TEST_F(SetupSweepTest, ASlowSeriesThatCannotRunContinuouslyIsRefused) {
  ChannelRecord* ch = Recorded(0, true, 0);
  stim->SampleInterval = 1.5;
  stim->NumberSweeps = 1;
  static_cast<StimSegmentRecord*>(Tree::Get(ch, 1))->Duration = 7 * 1.5;
  StimBase::State.SlowAcquisition = true;
  struct Case {
    const char* what;
    std::function<void()> set, undo;
  } cases[] = {
      {"running average", [] { ControlDialog::RunningAverage = 2; }, [] { ControlDialog::RunningAverage = 1; }},
      {"leak pulses",
       [&] {
         stim->NumberLeaks = 2;
         stim->LeakDelay = -1.5;
         ch->LeakDovurOn = true;
       },
       [&] {
         stim->NumberLeaks = 0;
         ch->LeakDovurOn = false;
       }},
      {"continuous redraw off", [&] { stim->NoContinuousRedraw = true; }, [&] { stim->NoContinuousRedraw = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Alert::ClearMessages();
    c.set();
    EXPECT_FALSE(SetupSweep(1));
    c.undo();
    ASSERT_FALSE(Alert::Messages().empty());
    EXPECT_EQ(Alert::Messages().back(), "Slow acquisition needs a continuous sweep: no running average, no leak pulses.");
    EXPECT_EQ(StimRun::AqDescr.SourceStim, nullptr);
    EXPECT_EQ(Tree::SearchFirst(handle->ViveroRoot, 2), nullptr) << "no series";
  }
  // Run continuously, the slow series is set up.
  ASSERT_TRUE(SetupSweep(1));
  EXPECT_TRUE(StimRun::AqDescr.SlowMode);
}

// The two-electrode clamp's hardware leak compensation prepares the pool
// sequence and the panel at the series' set-up: a series refused after that
// leaves both as the user had them, and the next series ends with the
// user's settings.
class LeakSeriesTest : public SetupSweepTest {
 protected:
  void SetUp() override {
    SetupSweepTest::SetUp();
    SivrDialog::ModuleInit();
    SivrDialog::InitAllModules();
    savedKind = Amplifier::AmplifierKind;
    Amplifier::AmplifierKind = Amplifier::kSivr;
    savedPool = PgfBase::PgfPoolTree;
    PgfBase::PgfPoolTree = tree;  // the fixture's stimulus tree is the pool
    savedState = SvTypes::State;
    SvTypes::SvStateRecord& s = SvTypes::State;
    s.SaveMode = false;
    s.StimDac = 0;
    s.ImonAdc = 0;
    s.LeakDac = 10;  // the test DA
    // the user's panel
    s.TestDacToIcelFilter = false;
    s.RpelEnabled = true;
    s.ClampCtrlMode = 3;
    s.CompCtrlMode = 4;
    s.IcelFiltMode = 1;
    s.CompControllerOn = true;
    s.TestStimMode = 1;
    s.MuxChannel = 10;
    stim->LeakCompMode = 1;
    stim->NumberLeaks = 2;
    stim->LeakDelay = -Points(5);
    main = Recorded(0, true, 1);
    main->Holding = 0.02;
    main->AmplMode = 1;
  }
  void TearDown() override {
    SivrDialog::InitAllModules();
    SvTypes::State = savedState;
    PgfBase::PgfPoolTree = savedPool;
    Amplifier::AmplifierKind = savedKind;
    SetupSweepTest::TearDown();
  }
  void ExpectTheUsersPanel(const std::string& when) const {
    const SvTypes::SvStateRecord& s = SvTypes::State;
    EXPECT_FALSE(s.TestDacToIcelFilter) << when;
    EXPECT_TRUE(s.RpelEnabled) << when;
    EXPECT_EQ(s.ClampCtrlMode, 3) << when;
    EXPECT_EQ(s.CompCtrlMode, 4) << when;
    EXPECT_EQ(s.IcelFiltMode, 1) << when;
    EXPECT_EQ(s.TestStimMode, 1) << when;
    EXPECT_EQ(s.MuxChannel, 10) << when;
  }
  ChannelRecord* main = nullptr;
  uint8_t savedKind = 0;
  Tree::TreeDescriptor* savedPool = nullptr;
  SvTypes::SvStateRecord savedState{};
};

TEST_F(LeakSeriesTest, ARefusedSeriesGivesBackThePoolAndThePanel) {
  struct Case {
    const char* refusal;
    std::function<void()> breakIt, mendIt;
    const char* alert;  // the text the user is shown first
  };
  ChannelRecord* extra = nullptr;
  Buffer::NamedBuffer heap = nullptr;
  const std::vector<Case> cases = {
      {"a channel linked to none",
       [&] {
         extra = AddChannel(1, 2, 0.0, {{Stim::Constant, 1, 0.0, Points(20)}}, 0, 0);
         extra->LinkedChannel = 9;
       },
       [&] { Tree::Delete(tree, extra); }, "SetupSeries - linked channel not found."},
      {"too many traces",
       [&] {
         main->LeakStoreMode = 2;
         stim->NumberLeaks = 31;
         extra = Recorded(1, false, 0);
       },
       [&] {
         Tree::Delete(tree, extra);
         main->LeakStoreMode = 1;
         stim->NumberLeaks = 2;
       },
       nullptr},
      // the lock-in's calculated calibration on a current-clamp stimulus
      {"the lock-in's parameters",
       [&] {
         LockIn::InitModules();
         LockInCalc::LockInPtr->Calibration = LockInCalc::CalCalculated;
         main->StimToDacFlags |= 8;  // "Use for LockIn"
         main->AmplMode = 2;
       },
       [&] {
         main->StimToDacFlags = static_cast<uint16_t>(main->StimToDacFlags & ~8);
         main->AmplMode = 1;
       },
       "LockIn: \"Calculated Calibration\" not allowed in current clamp mode."},
      {"gap-free with a trigger per sweep",
       [&] {
         stim->SlowSampling = true;
         stim->ExtTrigger = 2;
       },
       [&] {
         stim->SlowSampling = false;
         stim->ExtTrigger = 0;
       },
       "Illegal trigger mode for gap-free acquisition."},
      {"no memory for the AD buffers",
       [&] {
         ContAlloc::DeallocateTraceAndAdcBuffers();
         heap = StimBase::State.ScratchHeap;
         StimBase::State.ScratchHeap = nullptr;
       },
       [&] { StimBase::State.ScratchHeap = heap; }, "Adc Buffers could not be allocated."},
  };
  auto firstAlert = [] {
    if (!Alert::Messages().empty()) return Alert::Messages()[0];
    return Alert::Questions().empty() ? std::string() : Alert::Questions()[0].text;
  };
  for (const Case& c : cases) {
    c.breakIt();
    const int32_t channels = Tree::Entries(stim);
    // the user's own leak output: a channel switched off, with its level
    ChannelRecord* off = AddChannel(0, 3, 0.0, {{Stim::Constant, 1, 0.05, Points(20)}}, 0, 0);
    off->Holding = 0.01;
    Alert::ClearMessages();
    Alert::ClearQuestions();
    EXPECT_FALSE(SetupSweep(1)) << c.refusal;
    if (c.alert != nullptr) {
      EXPECT_EQ(firstAlert().rfind(c.alert, 0), 0u) << c.refusal << ": " << firstAlert();
    }
    EXPECT_EQ(Tree::Entries(stim), channels + 1) << c.refusal;
    EXPECT_EQ(off->DacKind, 0) << c.refusal;
    EXPECT_EQ(off->DacChannel, 3) << c.refusal;
    EXPECT_EQ(off->Holding, 0.01) << c.refusal;
    EXPECT_EQ(static_cast<StimSegmentRecord*>(Tree::Get(off, 1))->Voltage, 0.05) << c.refusal;
    EXPECT_EQ(off->StimToDacFlags, 0) << c.refusal;
    ExpectTheUsersPanel(c.refusal);
    Tree::Delete(tree, off);
    // and without a channel to take over, the one added goes again
    EXPECT_FALSE(SetupSweep(1)) << c.refusal;
    EXPECT_EQ(Tree::Entries(stim), channels) << c.refusal;
    ExpectTheUsersPanel(std::string(c.refusal) + ", a channel added");
    c.mendIt();
  }

  // The next series is set up through to its first sweep's stimulus: the
  // leak channel on the test DA gets its dovur, the level that cancels the
  // test DA's offset. Its end puts back the user's panel (the test stimulus
  // mode it found, not the compensation's) and switches the channel off.
  const int32_t channels = Tree::Entries(stim);
  const double offset = SvScale::Scale.TestDacOffset;
  SvScale::Scale.TestDacOffset = 0.0125;
  ASSERT_TRUE(SetupSweep(1)) << (Alert::Messages().empty() ? "" : Alert::Messages()[0]);
  ASSERT_NE(StimGen::MainDovur[10], nullptr);
  // -0.0125 V at 3200 units per volt over the template's 20 points
  EXPECT_EQ(StimGen::MainDovur[10][0], -40);
  EXPECT_EQ(StimGen::MainDovur[10][19], -40);
  SvScale::Scale.TestDacOffset = offset;
  EXPECT_EQ(SvTypes::State.TestStimMode, 2);
  EXPECT_TRUE(SvTypes::State.TestDacToIcelFilter);
  ASSERT_EQ(Tree::Entries(stim), channels + 1);
  bool next = false;
  StimRun::EndOfSeries(next, false);
  EXPECT_EQ(SvTypes::State.TestStimMode, 1);
  EXPECT_FALSE(SvTypes::State.TestDacToIcelFilter);
  EXPECT_EQ(static_cast<ChannelRecord*>(Tree::Get(stim, channels + 1))->DacKind, 0);
}

}  // namespace
