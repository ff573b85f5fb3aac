// The test sequence as the amplifier's test dovur, on the simulated rig
// (ProtRunRigFixture.h): chosen in the Amplifier window's test-dovur list,
// the board's "TestSeries" sequence runs as a series from the amplifier's
// periodic task, and each of its sweeps gives the resistance the amplifier
// window shows.
#include <cstdio>

#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "ui/dialogs/ModDialog.h"

namespace {

using namespace rigtest;

constexpr int kHoldingItem = 142;

class TestSequenceRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    // The monitor's refresh interval and the amplifier's other run flags as
    // the program starts with them, whatever configuration an earlier test applied.
    Qor9Base::InitModule();
    Q9Types::State.Board = 0;
    Q9Types::State.MuxAdc = 7;  // not the recorded channel
    Lookups::Named(Lookups::kGLeak).Value = 0;
    AmplSettings::Section.TestDovurInt = 0.05;
    // The test sequence: 10 ms at -70 mV, a 10 mV step for 50 ms, back.
    step->NumberSweeps = 1;
    auto* pulse = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
    pulse->VoltageSource = 0;
    pulse->Voltage = kHolding + 0.01;
    // The Amplifier window, opened and in front, at the rig's gain; the
    // holding typed into it.
    ASSERT_TRUE(amplwin::OpenOnTheRig());
    amplwin::PlayReal(kHoldingItem, kHolding);
    ASSERT_EQ(StimBase::State.Holding, kHolding);
    ToolkitDialogs::SetResponder(&TypeName, nullptr);
    RigWait(1.0);  // the rig has been idle a while
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    if (Qor9Base::Dialog.open) ModDialog::Shutdown(Qor9Base::Dialog);
    AmplSettings::Config.TestDovurKind = 2;
    ProtRunRigFixture::TearDown();
  }
  // The one-line name dialog answered with the pool's sequence "Step".
  static bool TypeName(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
    if (templateId != 150) return false;
    ToolkitDialogs::SetDialogItemText(d, 4, "Step");
    itemHit = 1;
    return true;
  }
  // The window's test-dovur list: "Enter Name", the sequence's name typed,
  // which makes the test sequence the test dovur and switches it on.
  static void ChooseTheTestSequence() { amplwin::PlayEntry(AmplProcs::kDovurMode, 5); }
  // The main loop's passes (the amplifier's periodic task, protocol
  // execution) until `starts` series have started and the last has ended,
  // at most `limit` seconds of the rig's clock.
  bool RunPasses(int starts, double limit) {
    const double end = RigClock() + limit;
    int started = 0;
    bool acquiring = false;
    while (RigClock() < end) {
      Amplifier::PeriodicTask();
      ProtRun::NextProtocol();
      if (StimBase::State.Acquiring && !acquiring) ++started;
      acquiring = StimBase::State.Acquiring;
      if (started == starts && !acquiring) return true;
      RigWait(1e-3);
    }
    return false;
  }
  static double SealValue() { return Lookups::Named(Lookups::kSealResistance).Value; }
  // The read-out the window shows.
  static double ShownResistance() { return amplwin::Shown(AmplProcs::kFirstReadout); }
};

TEST_F(TestSequenceRig, EachSweepShowsTheInputResistance) {
  const double seal = 10e9, access = 5e6, membrane = 500e6;
  Cell(seal, access, 20e-12, membrane);
  // The pipette sees the seal to ground beside access and membrane in series.
  const double input = 1 / (1 / seal + 1 / (access + membrane));
  ChooseTheTestSequence();
  ASSERT_STREQ(Setup::Settings.TestSeries[0], "Step");
  ASSERT_EQ(AmplSettings::Config.TestDovurKind, 4);
  // The read-out shows the resistance of a sweep when the next reading is
  // due, at the latest when the next test sequence starts.
  ASSERT_TRUE(RunPasses(2, 5.0)) << Lines();
  StimSeal::Stop();
  std::printf("test sequence: expected %.6g ohm, shown %.6g ohm, seal-resistance value %.6g ohm\n", input,
              ShownResistance(), SealValue());
  EXPECT_NEAR(ShownResistance(), input, 0.02 * input);
  EXPECT_NEAR(SealValue(), input, 0.02 * input);

  // A regular series of the same sequence on another cell leaves both
  // alone: the test dovur is the double one again.
  amplwin::PlayEntry(AmplProcs::kDovurMode, 0);
  ASSERT_EQ(AmplSettings::Config.TestDovurKind, 2);
  const double shown = ShownResistance(), value = SealValue();
  Cell(1e9, access, 20e-12, membrane);
  ASSERT_TRUE(ProtRun::StartSeq(step, false, true)) << Lines();
  ProtRun::NextProtocol();
  const double end = RigClock() + 5.0;
  while (StimBase::State.Acquiring && RigClock() < end) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  ASSERT_FALSE(StimBase::State.Acquiring);
  EXPECT_EQ(ShownResistance(), shown);
  EXPECT_EQ(SealValue(), value);
}

// Switching the test dovur off while its test sequence acquires ends that
// series; the next passes start nothing.
TEST_F(TestSequenceRig, StoppingTheTestDovurEndsItsSeries) {
  Cell(10e9, 5e6, 20e-12, 500e6);
  ChooseTheTestSequence();
  const double end = RigClock() + 5.0;
  while (!StimBase::State.Acquiring && RigClock() < end) {
    Amplifier::PeriodicTask();
    ProtRun::NextProtocol();
    RigWait(1e-3);
  }
  ASSERT_TRUE(StimBase::State.Acquiring) << Lines();
  ASSERT_EQ(StimBase::State.TestDovurState, 3);
  amplwin::Click(AmplProcs::kDovurOff);
  EXPECT_EQ(AmplSettings::Config.TestDovurKind, 0);
  EXPECT_EQ(StimBase::State.TestDovurState, 0);
  ProtRun::NextProtocol();
  EXPECT_FALSE(StimBase::State.Acquiring) << "the test sequence runs on";
}

}  // namespace
