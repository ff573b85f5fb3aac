// The C-fast table made on the simulated board with the probe shielded, and
// the amplifier core's table-based C-fast compensation using it; the matrix
// inversion on small fixtures.
#include "amplifier/q9calibration/Q9MakeAuto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/TestIO.h"
#include "tests/amplifier/q9core/Q9CellFixture.h"

namespace {

VrlSim* gMakeAutoSim = nullptr;
void MakeAutoAdvance(double seconds) { gMakeAutoSim->Advance(seconds); }
double MakeAutoNow() { return gMakeAutoSim->Now(); }

class MakeAutoTest : public Q9CellFixture {
 protected:
  void SetUp() override {
    Q9CellFixture::SetUp();
    // Coarser clock steps while the front polls: the generation makes
    // hundreds of acquisitions.
    sim.SetVirtualClock(1, 2e-3);
    gMakeAutoSim = &sim;
    KdrlBoards::SetWaitHandler(&MakeAutoAdvance);
    TestIO::SetClock(&MakeAutoNow);
    Q9MakeAuto::ModuleInit();
    Q9MakeAuto::InitModule();
    Q9Auto::CheckTimeout = false;
  }
  void TearDown() override {
    KdrlBoards::SetWaitHandler(nullptr);
    TestIO::SetClock(nullptr);
    ADMeasure::InitModule();
    Q9CellFixture::TearDown();
  }
  // Nothing on the headstage: the probe input shielded, with current noise.
  void Shielded(double noise) {
    AmplCell::Params p = QuietCell();
    p.rAccess = 1e12;
    p.rSeal = 1e12;
    p.cPipette = 0;
    p.noise = noise;
    UseCell(p);
  }
  static const float* Weights(int32_t entry, int32_t function, int32_t step) {
    return &Q9Auto::CFastTable.Entries[entry * 769 + 1 + function * 256 + step * 16];
  }
};

TEST_F(MakeAutoTest, TableOfTheBoardCompensatesAPipette) {
  Shielded(2e-12);
  Q9Panel::SetMux(2);
  Q9Panel::SetFilter1(1);
  Q9Panel::SetCFast1(1e-12);
  // The whole state loaded, as the generation leaves it; the rig's wiring kept.
  Q9Types::Q9StateRecord wired = Q9Types::State;
  Q9Panel::LoadTheState();
  Q9Types::State = wired;
  Play();
  const Q9Types::Q9StateRecord before = Q9Types::State;
  std::vector<uint16_t> registers(AmplSim::Registers(0, 0), AmplSim::Registers(0, 0) + AmplSim::kRegisters);

  ASSERT_EQ(Q9MakeAuto::MakeCFastTable(false), 0);
  for (int32_t q = 0; q < 3; ++q) {
    EXPECT_GE(Q9MakeAuto::Nominal[q].value, Q9MakeAuto::Nominal[q].min) << q;
    EXPECT_LE(Q9MakeAuto::Nominal[q].value, Q9MakeAuto::Nominal[q].max) << q;
    for (int32_t f = 0; f < 3; ++f)
      for (int32_t step : {0, 1})
        EXPECT_EQ(std::memcmp(Weights(q, f, step), Weights(q, f, 2), 16 * sizeof(float)), 0) << q << f << step;
  }
  EXPECT_FLOAT_EQ(Q9Auto::CFastTable.Entries[0], 1.5e-5f);
  EXPECT_FLOAT_EQ(Q9Auto::CFastTable.Entries[769], 5e-6f);
  // The working state comes back exactly, on the board too.
  EXPECT_EQ(std::memcmp(&before, &Q9Types::State, sizeof before), 0);
  Play();
  // Every register but the current-clamp track DAC (14), which a
  // voltage-clamp state does not load.
  for (int32_t r = 0; r < AmplSim::kRegisters; ++r)
    if (r != 14) {
      EXPECT_EQ(AmplSim::Registers(0, 0)[r], registers[static_cast<size_t>(r)]) << r;
    }

  // The core's table-based compensation with that table.
  Q9Init::CFastFileLoaded = true;
  Q9Base::ComputedCFast = false;
  for (double c : {3e-12, 5e-12}) {
    AmplCell::Params p = QuietCell();
    p.rAccess = 1e12;
    p.cPipette = c;
    p.tauPipette = 2e-6;
    UseCell(p);
    Q9Panel::SetCFast1(0);
    Q9Panel::SetCFast2(1e-12);
    Q9Panel::SetCFastTau(3e-6);
    Q9Base::BoardState.CFastLookupDone = false;
    EXPECT_TRUE(Q9Auto::CFast()) << c;
    EXPECT_NEAR(Q9Types::State.CFast1 + Q9Types::State.CFast2, c, 0.05 * c);
  }
}

TEST_F(MakeAutoTest, NoiseBelowItsLimit) {
  Shielded(0);
  EXPECT_EQ(Q9MakeAuto::MakeCFastTable(false), 1) << "no noise at all is suspiciously low";
}

TEST_F(MakeAutoTest, NoiseAboveItsLimit) {
  Shielded(2e-12);
  Q9MakeAuto::Nominal[1].max = 1e-12;
  EXPECT_EQ(Q9MakeAuto::MakeCFastTable(false), 2);
}

TEST_F(MakeAutoTest, NothingAnsweringGivesASingularMatrix) {
  Shielded(2e-12);
  AmplCell::AttachMux(-1);  // the multiplexer reads the loop-back: C-fast changes nothing
  Q9Auto::CFastTable.Entries[5] = 123.0f;
  ADMeasure::TestWriteMode = 1;
  NotebookCapture::ClearLines();
  EXPECT_EQ(Q9MakeAuto::MakeCFastTable(false), Q9MakeAuto::kSingular);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[5], 123.0f) << "the loaded table stays";
  bool said = false;
  for (const auto& l : NotebookCapture::Lines()) said = said || l.text == " Inversion impossible ";
  EXPECT_TRUE(said);
}

TEST(MakeAutoMath, InversionIntegralAndDualFunctions) {
  Q9MakeAuto::ModuleInit();
  // A matrix whose largest element is off the diagonal (row and column
  // exchanges both happen).
  const float a[9] = {1, 2, 9, 4, 1, 1, 2, 7, 3};
  float m[9];
  std::memcpy(m, a, sizeof m);
  double det = 0;
  ASSERT_TRUE(Q9MakeAuto::InvertMat(m, 3, det));
  EXPECT_NEAR(det, 1 * (3 - 7) - 2 * (12 - 2) + 9 * (28 - 2), 1e-3);
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) {
      double sum = 0;
      for (int32_t k = 0; k < 3; ++k) sum += static_cast<double>(a[i * 3 + k]) * m[k * 3 + j];
      EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-5) << i << j;
    }
  float singular[4] = {1, 2, 2, 4};
  EXPECT_FALSE(Q9MakeAuto::InvertMat(singular, 2, det));
  EXPECT_EQ(det, 0);

  // The trapezoidal running integral.
  float src[16], dst[16];
  for (int32_t i = 0; i < 16; ++i) src[i] = static_cast<float>(i);
  Q9MakeAuto::Integrate(src, dst, 2.0);
  for (int32_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(dst[i], static_cast<float>(i * i)) << i;  // 2 x i^2 / 2

  // Dual functions: the scalar product of each with a combination of the
  // model functions gives that combination's coefficient.
  float g[3][16];
  for (int32_t i = 0; i < 16; ++i) {
    g[0][i] = 1;
    g[1][i] = std::exp(-i / 3.0f);
    g[2][i] = static_cast<float>(i) / 16;
  }
  float inverse[9];
  ASSERT_NE(Q9MakeAuto::MakeCFastMatrix(g, 3, inverse), 0);
  float w[16], signal[16];
  for (int32_t i = 0; i < 16; ++i) signal[i] = 0.5f * g[0][i] - 2.0f * g[1][i] + 3.0f * g[2][i];
  for (int32_t row = 0; row < 3; ++row) {
    Q9MakeAuto::ComputeEigenfunction(g, inverse, 3, row, 10.0, w);
    EXPECT_NEAR(Q9MakeAuto::DotProduct(w, signal, 16), 10.0 * (row == 0 ? 0.5 : row == 1 ? -2.0 : 3.0), 1e-3);
  }
}

}  // namespace
