// The sweep hooks of the Sivr90's hardware leak compensation on sequences
// of the stimulus pool: the leak channel the expansion prepares and takes
// back, and the I-mon entry the leak pulses record through the multiplexer.
#include <unistd.h>

#include <string>

#include "acquisition/sweeps/StimRun.h"
#include "amplifier/others/SivrDialog.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "tests/stimulus/StimTestSupport.h"

namespace {

class SivrHardLeakTest : public StimTest {
 protected:
  void SetUp() override {
    // the records fixture leaves the process in its removed folder: the
    // other fixtures of this program start from the folder they found
    char cwd[4096] = "";
    if (::getcwd(cwd, sizeof cwd) != nullptr) savedCwd = cwd;
    StimTest::SetUp();
    SivrDialog::ModuleInit();
    SvScale::SetDefaults();
    SvPanel::InitModule();
    SvScale::Scale.TestDacOffset = 0.004;
    seq = AddSequence("HardLeak");
    ASSERT_NE(seq, nullptr);
    seq->LeakCompMode = 1;
    seq->NumberLeaks = 4;
    stim = Chan(seq, 1) != nullptr ? Chan(seq, 1) : AddChannel(seq, 2);
    stim->DacKind = 1;
    stim->DacChannel = static_cast<int16_t>(SvTypes::State.StimDac);
    stim->LeakSize = 0.25;
  }
  void TearDown() override {
    StimTest::TearDown();
    if (!savedCwd.empty()) (void)::chdir(savedCwd.c_str());
  }
  std::string savedCwd;
  StimulationRecord* seq = nullptr;
  ChannelRecord* stim = nullptr;
  bool Alerted(const std::string& text) const {
    for (const auto& l : NotebookCapture::Lines())
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(SivrHardLeakTest, WithoutTheFlagTheSequenceStaysAsItIs) {
  seq->LeakCompMode = 0;
  const int32_t channels = Tree::Entries(seq);
  EXPECT_TRUE(SivrDialog::HardLeakComp_ExpandStim(seq));
  EXPECT_EQ(Tree::Entries(seq), channels);
}

TEST_F(SivrHardLeakTest, RefusalsNameTheirReason) {
  stim->LeakSize = 0;
  EXPECT_FALSE(SivrDialog::HardLeakComp_ExpandStim(seq));
  EXPECT_TRUE(Alerted("Hardware leak compensation: leak size cannot be zero."));
  stim->DacChannel = static_cast<int16_t>(SvTypes::State.LeakDac);
  EXPECT_FALSE(SivrDialog::HardLeakComp_ExpandStim(seq));
  EXPECT_TRUE(Alerted("Hardware leak compensation: no stimulation on stimulus DAC."));
}

// The leak channel made for the series is switched off at its end whether
// the leak DA is the test DA (10) or an output of the interface that the
// clamp's EEPROM names; a channel left on would play its level in every
// later series of the sequence.
TEST_F(SivrHardLeakTest, AChannelMadeForTheSeriesGoesWithIt) {
  for (const int32_t leakDac : {10, 2}) {
    SCOPED_TRACE(leakDac);
    SvTypes::State.LeakDac = static_cast<int16_t>(leakDac);
    StimulationRecord* s = AddSequence("HardLeak" + std::to_string(leakDac));
    ASSERT_NE(s, nullptr);
    s->LeakCompMode = 1;
    s->NumberLeaks = 4;
    ChannelRecord* main = Chan(s, 1) != nullptr ? Chan(s, 1) : AddChannel(s, 2);
    main->DacKind = 1;
    main->DacChannel = static_cast<int16_t>(SvTypes::State.StimDac);
    main->LeakSize = 0.25;
    const int32_t channels = Tree::Entries(s);
    ASSERT_TRUE(SivrDialog::HardLeakComp_ExpandStim(s));
    ASSERT_EQ(Tree::Entries(s), channels + 1);
    ChannelRecord* leak = Chan(s, channels + 1);
    EXPECT_EQ(leak->DacKind, 1);
    EXPECT_EQ(leak->DacChannel, leakDac);
    EXPECT_STREQ(leak->DacUnit, "V");
    for (int32_t k = 1; k <= Tree::Entries(leak); ++k) {
      EXPECT_DOUBLE_EQ(Seg(leak, k)->Voltage, -0.004) << "a level that cancels the test DA's offset";
      EXPECT_EQ(Seg(leak, k)->DeltaVIncrement, 0);
    }
    static StimRun::AqDescrRecord d{};
    d.SourceStim = s;
    SivrDialog::HardLeakComp_EndOfSeries(&d);
    EXPECT_EQ(leak->DacKind, 0);
  }
}

TEST_F(SivrHardLeakTest, AnExistingLeakChannelStaysActive) {
  ChannelRecord* leak = AddChannel(seq, 1);
  leak->DacKind = 1;
  leak->DacChannel = static_cast<int16_t>(SvTypes::State.LeakDac);
  const int32_t channels = Tree::Entries(seq);
  ASSERT_TRUE(SivrDialog::HardLeakComp_ExpandStim(seq));
  EXPECT_EQ(Tree::Entries(seq), channels);
  static StimRun::AqDescrRecord d{};
  d.SourceStim = seq;
  SivrDialog::HardLeakComp_EndOfSeries(&d);
  EXPECT_EQ(leak->DacKind, 1);
}

TEST_F(SivrHardLeakTest, LeakPulsesRecordTheCurrentThroughTheMultiplexer) {
  static StimRun::AqDescrRecord d{};
  d = StimRun::AqDescrRecord{};
  d.Stim = seq;
  seq->ActualAdcChannels = 2;
  d.AdcList[0] = static_cast<int16_t>(SvTypes::State.VmonAdc);
  d.AdcList[1] = static_cast<int16_t>(SvTypes::State.ImonAdc);
  d.DovurKind = StimRun::LeakBeforeMain;
  SvTypes::State.MuxChannel = 10;
  int32_t index = 99;
  // four leak pulses before the main dovur, each started as the acquisition does
  for (int32_t pulse = 1; pulse <= 4; ++pulse) {
    d.LeakIndex = pulse;
    SivrDialog::HardLeakComp_BeforeStim(&d, &index);
    EXPECT_EQ(index, 1) << "pulse " << pulse;
    EXPECT_EQ(d.AdcList[1], SvTypes::State.MuxAdc) << "pulse " << pulse;
    EXPECT_EQ(SvTypes::State.MuxChannel, 2) << "pulse " << pulse;
    SivrDialog::HardLeakComp_RestoreAdc(&d, index);
    EXPECT_EQ(d.AdcList[1], SvTypes::State.ImonAdc);
    EXPECT_EQ(d.AdcList[0], SvTypes::State.VmonAdc);
  }
  // the main dovur puts the multiplexer back to the user's channel
  d.DovurKind = StimRun::MainDovur;
  d.LeakIndex = 0;
  SivrDialog::HardLeakComp_BeforeStim(&d, &index);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(SvTypes::State.MuxChannel, 10);
}

}  // namespace
