#include <cstdio>
#include <cmath>

#include "amplifier/control/AutoZero.h"
#include "tests/acquisition/interface/VrlReads.h"
#include "records/StimBase.h"
#include "tests/amplifier/control/AmplCellSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

// Auto-zero of an amplifier without its own offset DAC, on the simulated
// board and model cell: an open pipette of 5 MOhm in the bath with a 5 mV
// offset; the holding DAC drives the pipette through the stimulus scale.
class AutoZeroTest : public AmplCellFixture {
 protected:
  void SetUp() override {
    SetUpCell(7, 1);  // an amplifier the program does not control; medium range
    StimBase::State.AutoZeroValue = 0;
    StimBase::State.AutoZeroDac = 0;
  }
  void Pipette(double offset, double resistance) { Cell(resistance, 1e6, 1e-15, 1e15, 0, offset, 1e-13); }
};

TEST_F(AutoZeroTest, FindsTheOffsetWithinTheSmallestStep) {
  for (double offset : {0.005, -0.012}) {
    SCOPED_TRACE(offset);
    Pipette(offset, 5e6);
    StimBase::State.AutoZeroValue = 0;
    ASSERT_TRUE(AutoZero::DoCompute());
    std::printf("pipette offset %.4f V: V0 %.6f V\n", offset, StimBase::State.AutoZeroValue);
    EXPECT_NEAR(StimBase::State.AutoZeroValue, -offset, 0.0003125);
    EXPECT_EQ(Digitizer::IO.Dac[0].Offset, StimBase::State.AutoZeroDac);
    // The holding output now carries the correction: zero holding, zero current.
    StimBase::State.Holding = 0;
    Amplifier::SetVHold();
    for (int i = 0; i < 50; ++i) VrlReads::AdcUnits(0);
    EXPECT_NEAR(VrlReads::AdcUnits(0), 0, 40);  // within the smallest step's current (0.3 mV / 5 MOhm)
  }
}

TEST_F(AutoZeroTest, ACurrentWithoutSignChangeKeepsV0) {
  Pipette(0.5, 5e6);  // far beyond the +-0.2 V range of the search
  Digitizer::IO.Dac[0].Factor = 1;
  StimBase::State.AutoZeroValue = 0.001;
  StimBase::State.AutoZeroDac = 3;
  EXPECT_FALSE(AutoZero::DoCompute());
  EXPECT_EQ(StimBase::State.AutoZeroValue, 0.001);
  EXPECT_EQ(StimBase::State.AutoZeroDac, 3);
}

// The window's AutoZero button: a search that finds no zero keeps V0 and
// says so; one that finds it writes nothing of the kind.
TEST_F(AutoZeroTest, TheButtonSaysWhenItFindsNoZero) {
  struct Case {
    double offset;
    bool found;
  };
  const double factor = Digitizer::IO.Dac[0].Factor;
  for (const Case c : {Case{0.5, false}, Case{0.005, true}}) {
    SCOPED_TRACE(c.offset);
    Pipette(c.offset, 5e6);
    // 0.5 V lies beyond the search's +-0.2 V range with a holding factor of 1
    Digitizer::IO.Dac[0].Factor = c.found ? factor : 1;
    StimBase::State.AutoZeroValue = 0.001;
    NotebookCapture::ClearLines();
    AutoZero::Compute();
    bool said = false;
    for (const auto& line : NotebookCapture::Lines()) {
      said = said || (line.alert && line.text.find("AutoZero: no zero found") != std::string::npos);
    }
    EXPECT_EQ(said, !c.found);
    if (c.found) {
      EXPECT_NEAR(StimBase::State.AutoZeroValue, -c.offset, 0.0003125);
    } else {
      EXPECT_EQ(StimBase::State.AutoZeroValue, 0.001);
    }
  }
}

TEST_F(AutoZeroTest, TheTwoElectrodeClampHasNoAutoZero) {
  AmplSettings::ActiveAmpl = 0;
  Amplifier::ActiveAmplToAmplKind();
  StimBase::State.AutoZeroValue = 0.002;
  StimBase::State.Holding = 0.03;
  AutoZero::Compute();
  AutoZero::Search();
  AutoZero::Set();
  EXPECT_EQ(StimBase::State.AutoZeroValue, 0.002);
  EXPECT_EQ(StimBase::State.Holding, 0.03);
}

}  // namespace
