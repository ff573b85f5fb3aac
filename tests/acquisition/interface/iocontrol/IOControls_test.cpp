// The I/O Control window on the headless toolkit and the Vrl16 board
// simulator, whose analog and digital outputs loop back to its inputs. The
// window's items are played back as macro steps.
#include "acquisition/interface/iocontrol/IOControls.h"

#include <cmath>
#include <string>

#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "standins/Amplifier.h"
#include "standins/Setup.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using namespace frametest;

class IOControlsTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    ASSERT_NE(sim.Reset, nullptr);
    sim.Reset();
    VrlFramework::ModuleInit();
    VrlFramework::Unload();
    VrlFramework::SetLibraryPath(VRL_SIM_LIBRARY);
    Vrl::InitModule();
    sim.SetVirtualClock(1, 1e-3);
    ASSERT_TRUE(Vrl::InitInterface(VrlBase::kVrl16)) << VrlBase::ErrorText;
    Amplifier::SetEnableVrl(true);
    StimBase::State.Acquiring = false;
    StimBase::State.MaxDigitalIn = 15;
    StimBase::State.MaxDigitalOut = 7;
    for (auto& dac : Digitizer::IO.Dac) {
      dac.Factor = 1;
      dac.HoldValue = 0;
    }
    auto& s = Setup::Settings;
    s.ShowDigIn = s.ShowDigOut = s.ShowDacs = true;
    s.ShowAdcs = 0x000F;
    s.ShownValues = 0;
    s.OneDigBit = false;
    s.IOParamShow = true;
    IOControls::ModuleInit();
    IOControls::InitModule();
    ASSERT_TRUE(IOControls::Initialize());
    TermIO::ClearLines();
  }
  void TearDown() override {
    IOControls::Shutdown();
    sim.SetVirtualClock(1, 1e-3);
    Vrl::Shutdown();
    FrameworkFixture::TearDown();
  }
  MacroItem Step(int item) {
    MacroItem step{};
    ClearMacroItem(step);
    Strings::Assign(step.name, "IOControl");
    step.item = static_cast<int16_t>(item);
    return step;
  }
  void PlayReal(int item, double value) {
    MacroItem step = Step(item);
    step.value.real = value;
    ModDialog::PlaybackItem(IOControls::Dialog, step, true);
  }
  void PlayWord(int item, int16_t word) {
    MacroItem step = Step(item);
    step.value.pair.word = word;
    ModDialog::PlaybackItem(IOControls::Dialog, step, true);
  }
  void PlayInt(int item, int32_t value) {
    MacroItem step = Step(item);
    step.value.int32 = value;
    ModDialog::PlaybackItem(IOControls::Dialog, step, true);
  }
  double Shown(int item) { return ValueAsReal(*ItemOf(IOControls::Dialog, item)); }
  bool HasLine(const std::string& text) {
    for (const auto& l : TermIO::Lines()) {
      if (l.text == text) return true;
    }
    return false;
  }
  VrlSim& sim = VrlSim::Get();
};

TEST_F(IOControlsTest, ADacVoltageReadsBackOnItsAdcAfterARefresh) {
  PlayReal(13, 1.0);  // DAC-0 := 1 V
  EXPECT_TRUE(HasLine("DA-0 =   1.000 V. "));
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[0].HoldValue, 1.0);
  IOControls::UpdateAll(0, true, false, false, true);  // the monitor reads the inputs and refreshes
  EXPECT_NEAR(StimBase::State.AdcValues[0], 1.0, 1e-3);
  EXPECT_NEAR(Shown(22), 1.0, 1e-3);  // ADC-0's read-out
  EXPECT_EQ(ItemOf(IOControls::Dialog, 22)->kind, KindFramedNumber);

  Digitizer::IO.Dac[1].Factor = 0.5;
  IOControls::SetDacWithScaleOption(1, 2.0, true);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[1].HoldValue, 2.0);
  EXPECT_DOUBLE_EQ(Shown(14), 1.0);
  EXPECT_NEAR(Vrl::ReadAdcReal(1), 1.0, 1e-3);
  IOControls::SetDacWithScaleOption(1, 2.0, false);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[1].HoldValue, 4.0);
  EXPECT_NEAR(Vrl::ReadAdcReal(1), 2.0, 1e-3);
  IOControls::ResetDacs();
  for (int item = 13; item < 13 + VrlBase::NumberDacChannels; ++item) EXPECT_EQ(Shown(item), 0);

  IOControls::SetDac(7, 1.0);  // beyond the interface's channels
  EXPECT_TRUE(HasLine(" ## SetDac: illegal DA-channel: 7 ## "));
}

TEST_F(IOControlsTest, DigitalOutputBitsReadBackOnTheDigitalInput) {
  VrlBase::DigitalOutState = 0;
  PlayWord(6, 0x05);
  EXPECT_EQ(Vrl::GetDigitalOutState(), 0x05);
  IOControls::UpdateAll(0, true, false, false, true);
  EXPECT_EQ(StimBase::State.DigitalIn, 0x05);  // the input item's value
  EXPECT_EQ(Shown(7), 5);

  VrlBase::DigitalOutState = 0x1200;  // bits above the 8 the window controls stay
  IOControls::SetDigs(0xFFFF);
  EXPECT_EQ(Vrl::GetDigitalOutState(), 0x12FF);
  IOControls::SetDig(9, true);  // above the highest output bit: nothing written
  EXPECT_EQ(Vrl::GetDigitalOutState(), 0x12FF);
  IOControls::SetDig(0, false);
  EXPECT_EQ(Vrl::GetDigitalOutState(), 0x12FE);
  PlayInt(5, 0);  // Clear
  EXPECT_EQ(Vrl::GetDigitalOutState(), 0x1200);
}

TEST_F(IOControlsTest, SingleBitMode) {
  Setup::Settings.OneDigBit = true;
  IOControls::SetDigs(0x04);
  PlayWord(6, 0x24);  // bit 5 switched on next to bit 2
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0xFF, 0x20);
  PlayWord(6, 0x00);  // and off again
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0xFF, 0x00);
  PlayInt(7, 11);  // typed into the word field
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0xFF, 0x08);
  EXPECT_EQ(IOControls::GetHighestBit(0x0B), 0x08);
  EXPECT_EQ(IOControls::GetHighestBit(0), 0);
  IOControls::SetDigMode(false);
  EXPECT_FALSE(Setup::Settings.OneDigBit);
  EXPECT_FALSE(ItemOf(IOControls::Dialog, 9)->enabled);
}

TEST_F(IOControlsTest, LayoutFollowsTheSettingsAndRefusesOutputWhileAcquiring) {
  EXPECT_EQ(ItemOf(IOControls::Dialog, 23)->kind, KindFramedNumber);
  Setup::Settings.ShowAdcs = 0x0001;
  IOControls::Recreate();
  EXPECT_EQ(ItemOf(IOControls::Dialog, 22)->kind, KindFramedNumber);
  EXPECT_EQ(ItemOf(IOControls::Dialog, 23)->kind, KindFramedText);  // "--"
  EXPECT_EQ(ItemOf(IOControls::Dialog, 13 + VrlBase::NumberDacChannels)->kind, KindNotKnown);

  auto& s = Setup::Settings;
  s.ShowDigIn = s.ShowDigOut = s.ShowDacs = false;
  s.ShowAdcs = 0;
  EXPECT_EQ(IOControls::ComputeHeight(), 6);

  StimBase::State.Acquiring = true;
  EXPECT_TRUE(IOControls::CheckItems(13));
  EXPECT_FALSE(IOControls::CheckItems(22));
  IOControls::SetDigs(0x01);
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0xFF, 0);
  StimBase::State.Acquiring = false;
}

}  // namespace
