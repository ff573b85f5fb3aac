// The electrochemical methods end to end on the simulated rig
// (ProtRunRigFixture.h) with an electrochemical cell on the headstage: the
// protocol's method event builds its sequence and analysis, the series runs
// on the rig's virtual clock, and the analysis measures the cell.
#include <cmath>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9window/BravikQor9.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "electrochem/MethodProcs.h"
#include "electrochem/OCP_Method.h"
#include "sim/amplifier/AmplCell.h"
#include "stimulus/PgfProcs.h"
#include "ui/windows/Alert.h"
#include "tests/protocols/ProtRunRigFixture.h"

namespace {

using namespace rigtest;

// A fast cell: the double layer settles within milliseconds.
constexpr double kRs = 1e3, kRct = 100e3, kCdl = 100e-9, kEoc = 0.2;

class ElectrochemRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    AmplCell::Reset(AmplCell::Electrochemical(kRs, kRct, kCdl, kEoc));
    AmplCell::Attach(0, VrlBase::AdcUnitsPerVolt[0], 0.1, 20e-6);
    // The voltage monitor on the configured voltage input, in volts.
    AmplCell::AttachVmon(Vrl::AdcMappings[Setup::Settings.VoltageIn], 1.0);

    auto& s = Setup::Settings;
    s.OnlineResults = 16;
    s.OnlineSweeps = 100;
    s.OnlineControl = 1;  // the sequence's analysis method runs
    s.MultiChannels = 1;
    OnlineBase::UseAssignedPool = false;
    OnlineProcs::ModuleInit();
    OnlineRun::InitModule();
    OnlineRun::ReallocateMatrix(s.OnlineSweeps, s.OnlineResults);
    OnlineGraphs::ModuleInit();
    OnlineGraphs::InitModule();
    ASSERT_TRUE(OnlineGraphs::Initialize());
    OnlineProcs::InitAnalyses();
    OnlineDialog::InitializeOnlineControl();
    OCP_Method::InitModule();
    // The amplifier window exists: mode changes reach the board.
    BravikQor9::WindowExists = true;
    // The methods build their sequences in the rig's pool.
    savedPoolTree = PgfBase::PgfPoolTree;
    PgfBase::PgfPoolTree = stimTree;
  }
  void TearDown() override {
    PgfBase::PgfPoolTree = savedPoolTree;
    OnlineGraphs::Shutdown();
    Tree::Shutdown(OnlineBase::MasterPool);
    OnlineBase::Reset();
    OnlineRun::InitModule();
    ProtRunRigFixture::TearDown();
  }
  bool Run() {
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
    if (!StimBase::State.ProtocolRunning) return false;
    const double end = RigClock() + 60.0;
    ProtRun::NextProtocol();
    while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    return !StimBase::State.ProtocolRunning;
  }
  ProtBase::EventRecord* AddAt(uint8_t kind, int16_t level) {
    ProtBase::EventRecord* e = Add(kind);
    e->Level = level;
    return e;
  }
  Tree::TreeDescriptor* savedPoolTree = nullptr;
};

// REPEAT 2 x OCP (0.5 s, SetOCP): each series records the cell's potential
// at zero current, "OCP-value" equals Eoc, and the amplifier takes it as
// its holding in voltage clamp, where the cell then carries no current.
TEST_F(ElectrochemRig, OcpMeasuresTheOpenCircuitPotentialAndHoldsAtIt) {
  ProtBase::RepeatParams& r = AddAt(ProtBase::Repeat, 0)->Params.Repeat;
  r.RepeatCount = 2;
  r.RepeatMode = ProtBase::RepeatCounted;
  AddAt(ProtBase::OCP, 1)->Params.Ocp = ProtBase::OCPParams{0.5, true};
  AddAt(ProtBase::EndRepeat, 1);
  StimBase::State.Holding = kHolding;
  Alert::ClearMessages();
  ASSERT_TRUE(Run()) << Lines();
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;

  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* group = static_cast<GroupRecord*>(Tree::Get(root, Tree::Entries(root)));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(Tree::Entries(group), 2) << Lines();
  for (int32_t n = 1; n <= 2; ++n) {
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, n));
    EXPECT_STREQ(series->Method, "OCP");
    EXPECT_EQ(series->MethodTag, n);  // each start stored its text
    auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, 1), 1));
    ASSERT_NE(trace, nullptr);
    const std::vector<double> samples = StoredSamples(trace);
    const StimulationRecord* sequence = PgfProcs::FindSequence("OCP");
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(static_cast<double>(samples.size()), std::round(0.5 / sequence->SampleInterval));
    // At zero current the monitor reads the cell's potential (3.1 mV steps).
    EXPECT_NEAR(samples.back(), kEoc, 2e-3) << n;
  }
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "OCP");
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kEoc, 2e-3) << Lines();
  // SetOCP: voltage clamp at the measured potential.
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kWholeCell);
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, OnlineRun::GetLastResult(1));
  RigWait(0.05);
  (void)Vrl::ReadAdcReal(0);
  EXPECT_NEAR(AmplCell::CellCurrent(), 0.0, 5e-3 / (kRs + kRct)) << "held at the open-circuit potential";
}

}  // namespace
