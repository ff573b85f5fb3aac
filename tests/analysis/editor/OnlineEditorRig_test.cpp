// End to end on the simulated rig (ProtRunRigFixture.h): the acquisition
// edition with the loaded analysis, online control "Auto Stim Control:
// Pool" and a sequence that names the method "IV". After the protocol's
// series the named method is active and its mean over the step is the model
// cell's steady current.
#include <cmath>
#include <string>

#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "tests/protocols/ProtRunRigFixture.h"

namespace {

using namespace rigtest;

constexpr double kRSeal = 10e9, kRAccess = 100e6, kRMembrane = 1e9;
constexpr double kStep = -0.04;

class EditorRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    Cell(kRSeal, kRAccess, 10e-12, kRMembrane);
    step->NumberSweeps = 1;
    Strings::Assign(step->AnalName, "IV");
    auto* ch = static_cast<ChannelRecord*>(Tree::Get(step, 1));
    ch->RelevantXSegment = 2;
    ch->RelevantYSegment = 2;
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(ch, 2));
    seg->VoltageSource = 0;
    seg->Voltage = kStep;
    seg->DeltaVIncrement = 0;

    auto& s = Setup::Settings;
    s.OnlineResults = 16;
    s.OnlineSweeps = 100;
    s.OnlineControl = 1;
    s.MultiChannels = 1;
    OnlineBase::UseAssignedPool = false;
    OnlineProcs::ModuleInit();
    OnlineRun::InitModule();
    OnlineRun::ReallocateMatrix(s.OnlineSweeps, s.OnlineResults);
    OnlineGraphs::ModuleInit();
    OnlineGraphs::InitModule();
    ASSERT_TRUE(OnlineGraphs::Initialize());
    // The loaded analysis: "Def-1" (active) and "IV", whose mean covers the
    // last fifth of the step.
    OnlineProcs::InitAnalyses();
    auto* iv = static_cast<OnlineMethodRecord*>(Tree::Create(OnlineBase::OnlinePool, OnlineBase::OnlineRoot));
    OnlineProcs::FillDefaultMethod(OnlineBase::OnlineRoot, iv);
    Strings::Assign(iv->Name, "IV");
    auto* mean = static_cast<OnlineFunctionRecord*>(Tree::Create(OnlineBase::OnlinePool, iv));
    OnlineProcs::FillDefaultFunction(mean, 10);
    mean->LBound = 0.8;
    mean->RBound = 1.0;
    OnlineDialog::InitializeOnlineControl();
    OnlineProcs::SwitchMethod(static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 1)));
  }
  void TearDown() override {
    OnlineGraphs::Shutdown();
    Tree::Shutdown(OnlineBase::MasterPool);
    OnlineBase::Reset();
    OnlineRun::InitModule();
    ProtRunRigFixture::TearDown();
  }
};

TEST_F(EditorRig, TheSequencesMethodRunsAndMeasuresTheSteadyCurrent) {
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "Def-1");
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  const double end = RigClock() + 30.0;
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  ASSERT_EQ(OnlineRun::SweepNumber, 1) << Lines();
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "IV");
  // The steady state: the seal in parallel with access and membrane.
  const double conductance = 1.0 / kRSeal + 1.0 / (kRAccess + kRMembrane);
  const double expected = kStep * conductance;
  EXPECT_NEAR(OnlineRun::GetLastResult(1), expected, 0.01 * std::fabs(expected)) << Lines();
}

}  // namespace
