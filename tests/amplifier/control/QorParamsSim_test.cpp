#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "amplifier/q9core/Q9Scale.h"
#include "remote/BatchComm.h"
#include "tests/amplifier/control/AmplCellSupport.h"

namespace {

// The remote answer for a board set through the front panel on the
// simulated amplifier: each value agrees with what the board's registers
// set.
class QorParamsSimTest : public AmplCellFixture {
 protected:
  void SetUp() override {
    SetUpCell(4, 1);
    BatchComm::InitModule();  // no link open: plain answers, without "Reply_"
    Q9Scale::LoadDefaults();
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    Q9Panel::SetRange(2);
    Q9Panel::SetGain(1);  // x2
    Q9Panel::SetFilter1(2);
    Q9Panel::SetCSlowRange(2);
    Q9Panel::SetCSlow(20e-12);
    Q9Panel::SetGSeries(1 / 5e6);
    Q9Panel::SetCFast1(2e-12);
    Q9Panel::SetStimFilter(true);
    Q9Panel::SetVpOffset(0.003);
    Play();
  }
  std::vector<std::string> Values(const std::string& keys) {
    BatchComm::SetLine(Strings::CStr::Of("GetQorParams-1 " + keys));
    BatchComm::IsIndexedCommand(13, "GetQorParams-");
    Amplifier::GetQorParams();
    std::string reply = BatchComm::OutputString;
    EXPECT_EQ(reply.rfind("GetQorParams-1 ", 0), 0u) << reply;
    std::vector<std::string> out;
    std::stringstream s(reply.substr(15));
    for (std::string v; std::getline(s, v, ',');) out.push_back(v);
    return out;
  }
};

TEST_F(QorParamsSimTest, AnswersAgreeWithTheBoard) {
  const std::vector<std::string> v =
      Values("GAIN FILTER1 CSLOW CSLOWRANGE RSERIES STIMFILTER VZERO CFASTTOT REALGAIN MODE");
  ASSERT_EQ(v.size(), 10u);
  EXPECT_EQ(BatchComm::Error, 0);
  const AmplSim::Panel panel = AmplSim::PanelOf(0, 0);
  const uint16_t* r = AmplSim::Registers(0, 0);
  const double boardGain = AmplCell::CurrentGain(r);  // V/A
  // The gain label is the list entry nearest to the board's gain in mV/pA.
  EXPECT_NEAR(std::atof(v[0].c_str()), boardGain * 1e-9, boardGain * 1e-9 * 0.01) << v[0];
  EXPECT_EQ(v[0].substr(v[0].size() - 5), "mV/pA");
  ASSERT_EQ(panel.filter1, 2);
  EXPECT_EQ(v[1], "Bessel-10kHz");
  // C-slow as the panel represents it after the DAC's resolution.
  EXPECT_NEAR(std::atof(v[2].c_str()), Q9Types::State.CSlow * 1e12, 0.005) << v[2];
  EXPECT_NEAR(std::atof(v[2].c_str()), 20, 0.2) << v[2];
  EXPECT_EQ(v[3], "100pF");
  EXPECT_NEAR(std::atof(v[4].c_str()), 5.0, 0.2) << v[4];
  EXPECT_EQ(v[4].substr(v[4].size() - 4), "MOhm");
  ASSERT_TRUE(panel.stimFilter);
  EXPECT_EQ(v[5], "20\xB5s");
  EXPECT_NEAR(std::atof(v[6].c_str()), (panel.vpOffset - 2048) / 10240.0 * 1000, 0.15) << v[6];
  const double boardCFast = (200.0 * (r[43] & 7) + (r[9] & 0xFF)) / 170.667;  // pF
  EXPECT_NEAR(std::atof(v[7].c_str()), boardCFast, 0.05) << v[7];
  EXPECT_NEAR(std::atof(v[8].c_str()), boardGain, boardGain * 1e-6) << v[8];
  EXPECT_EQ(v[9], panel.currentClamp ? "CC" : "VC");
}

}  // namespace
