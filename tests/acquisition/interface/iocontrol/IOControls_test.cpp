// The I/O Control window on the headless toolkit and the Vrl16 board
// simulator, whose analog and digital outputs loop back to its inputs. The
// window's items are played back as macro steps.
#include "acquisition/interface/iocontrol/IOControls.h"
#include "tests/ui/windows/NotebookCapture.h"

#include <cmath>
#include <string>
#include <vector>

#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/control/Amplifier.h"
#include "standins/GapFree.h"
#include "config/Setup.h"
#include "standins/SolFile.h"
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
    // No amplifier on the port: a model-9/10 or model-8 amplifier on the
    // Vrl16 takes the output word with its strobe bits.
    Amplifier::AmplifierKind = Amplifier::kNone;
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
    NotebookCapture::ClearLines();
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
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text == text) return true;
    }
    return false;
  }
  int AlertLinesOf(const std::string& text) {
    int n = 0;
    for (const auto& l : NotebookCapture::Lines()) n += l.alert && l.text == text;
    return n;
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

TEST_F(IOControlsTest, OutputsAreRefusedDuringAGapFreeRecording) {
  GapFree::SetAcquiring(true);
  PlayReal(13, 1.0);
  PlayWord(6, 0x03);
  GapFree::SetAcquiring(false);
  EXPECT_EQ(AlertLinesOf("DA- and AD-functions are NOT allowed during gap-free acquisition!"), 2);
  EXPECT_EQ(Digitizer::IO.Dac[0].HoldValue, 0);
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0xFF, 0);
  EXPECT_FALSE(IOControls::CheckItems(22));  // the inputs stay readable
  PlayWord(6, 0x03);
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0xFF, 0x03);
}

TEST_F(IOControlsTest, CommandKeysSurviveARebuild) {
  ModDialogUt::SetCommandKey(IOControls::Dialog, 5, KeyCharacter, 'c', 0, true, false);
  ModDialogUt::SetCommandKey(IOControls::Dialog, 13, KeyCharacter, 'd', 0, false, true);
  Setup::Settings.ShowAdcs = 0x0001;  // a different layout
  IOControls::Recreate();
  ASSERT_TRUE(IOControls::Dialog.open);
  const DialogItem* clear = ItemOf(IOControls::Dialog, 5);
  EXPECT_EQ(clear->keyCode, KeyCharacter);
  EXPECT_EQ(clear->keyChar, 'C');
  EXPECT_TRUE(clear->anyModifier);
  const DialogItem* dac = ItemOf(IOControls::Dialog, 13);
  EXPECT_EQ(dac->keyChar, 'd');
  EXPECT_TRUE(dac->frontOnly);
  EXPECT_EQ(ItemOf(IOControls::Dialog, 6)->keyCode, 0);
}

// Solutions numbered 100 + position, so positions and numbers differ.
class IOControlsSolutions : public IOControlsTest {
 protected:
  void SetUp() override {
    StimBase::AmplOnly = false;
    Setup::Settings.ShowSol = 1;
    Setup::Settings.SolBaseOn = true;
    Setup::Settings.IntSols[0] = 0;
    Setup::Settings.ExtSols[0] = 0;
    Base(40);
    IOControlsTest::SetUp();
  }
  void TearDown() override {
    IOControlsTest::TearDown();
    SolFile::SetBase(nullptr, 0);
    Setup::Settings.ShowSol = 0;
    Setup::Settings.SolBaseOn = false;
  }
  static void Base(int count) {
    std::vector<SolFile::Solution> base(static_cast<size_t>(count));
    for (int p = 1; p <= count; ++p) {
      base[p - 1].Number = 100 + p;
      Strings::AssignStd(base[p - 1].Name, "Sol" + std::to_string(p));
    }
    SolFile::SetBase(base.data(), count);
  }
  std::string Entry(int list, int16_t n) {
    char text[80] = {};
    ModDialogUt::GetListText(IOControls::Dialog, list, n, text);
    return text;
  }
  int Marked(int list) { return static_cast<int>(Shown(list)) + 1; }
};

TEST_F(IOControlsSolutions, ListsShowTheBaseAndEntry31TheCurrentSolution) {
  Setup::Settings.IntSols[0] = 135;  // position 35
  IOControls::UpdateSolutionMenus();
  EXPECT_EQ(Entry(106, 1), "101: Sol1");
  EXPECT_EQ(Entry(106, 30), "130: Sol30");
  EXPECT_EQ(Entry(106, 31), "135: Sol35");
  EXPECT_EQ(Marked(106), 31);
  EXPECT_EQ(Marked(107), 31);  // external 0 is not in the base
  EXPECT_EQ(Entry(107, 31), "undefined");

  PlayInt(108, 105);  // typed: position 5
  EXPECT_EQ(Marked(106), 5);
  PlayInt(108, 7);  // not in the base: refused
  EXPECT_EQ(Setup::Settings.IntSols[0], 105);
  EXPECT_EQ(AlertLinesOf("Solution not found in Solution Base."), 1);
}

// Entry 31 selects the solution it shows, whatever path filled it.
TEST_F(IOControlsSolutions, ChoosingEntry31SelectsTheSolutionItShows) {
  Setup::Settings.IntSols[0] = 135;
  IOControls::UpdateSolutionMenus();
  PlayWord(106, 0);  // entry 1
  EXPECT_EQ(Setup::Settings.IntSols[0], 101);
  EXPECT_EQ(Entry(106, 31), "135: Sol35");  // entry 31 keeps showing the later solution
  PlayWord(106, 30);  // entry 31
  EXPECT_EQ(Setup::Settings.IntSols[0], 135);
  EXPECT_EQ(Marked(106), 31);

  Setup::Settings.IntSols[0] = 110;  // within the first 31: entry 31 shows position 31
  IOControls::UpdateSolutionMenus();
  EXPECT_EQ(Entry(106, 31), "131: Sol31");
  PlayWord(106, 30);
  EXPECT_EQ(Setup::Settings.IntSols[0], 131);

  Setup::Settings.IntSols[0] = 999;  // "undefined" selects nothing
  IOControls::UpdateSolutionMenus();
  PlayWord(106, 30);
  EXPECT_EQ(Setup::Settings.IntSols[0], 999);
  EXPECT_EQ(AlertLinesOf("Solution not found in Solution Base."), 1);
}

TEST_F(IOControlsSolutions, EntriesBeyondASmallBaseAreRefused) {
  Base(12);
  Setup::Settings.IntSols[0] = 103;
  IOControls::UpdateSolutionMenus();
  EXPECT_EQ(Entry(106, 13), "...");
  EXPECT_EQ(Entry(106, 31), "...");
  PlayWord(106, 14);  // entry 15
  EXPECT_EQ(Setup::Settings.IntSols[0], 103);
  EXPECT_EQ(Marked(106), 3);
  EXPECT_EQ(AlertLinesOf("Solution not found in Solution Base."), 1);
}

}  // namespace
