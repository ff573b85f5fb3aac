// The I/O Control window on the headless toolkit and the Vrl16 board
// simulator, whose analog and digital outputs loop back to its inputs. The
// window's items are played back as macro steps.
#include "acquisition/interface/iocontrol/IOControls.h"
#include "tests/acquisition/interface/VrlReads.h"
#include "tests/ui/windows/NotebookCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Monitor.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "config/Setup.h"
#include "shell/ControlDialog.h"
#include "acquisition/sweeps/GapFree.h"
#include "lab/serial/SerialDialog.h"
#include "tests/lab/serial/SerialSupport.h"
#include "lab/solutions/SolFile.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "shell/WindowSwitch.h"
#include "tests/acquisition/interface/VrlFrontSupport.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/remote/TvnLinkSupport.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/MacrosTools.h"
#include "protocols/ProtRunProcs.h"

// What the user types into a row of the window (defined below).
void TypeInto(int item, const char* text);

namespace {

using namespace frametest;

class IOControlsTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    ASSERT_NE(sim.Reset, nullptr);
    vrltest::RestartFront(sim);
    sim.SetVirtualClock(1, 1e-3);
    ASSERT_TRUE(Vrl::InitInterface(VrlBase::kVrl16)) << VrlBase::ErrorText;
    Amplifier::SetEnableVrl(true);
    // No amplifier on the port: a model-9/10 or model-8 amplifier on the
    // Vrl16 takes the output word with its strobe bits.
    Amplifier::AmplifierKind = Amplifier::kNone;
    StimBase::State.Acquiring = false;
    StimBase::State.HardwareAccess = true;  // nothing holds the interface closed
    StimBase::State.HardwareBlocked = false;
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
    s.HoldOut = -1;  // no stimulus DAC unless a test names one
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

// 8 output lines (highest output bit 7): the bits are echoed as 8 digits,
// leading zeros included.
TEST_F(IOControlsTest, TheNotebookEchoesTheOutputWordAndAllItsBits) {
  VrlBase::DigitalOutState = 0;
  PlayWord(6, 0x05);  // bits 0 and 2 clicked on
  PlayInt(7, 200);    // typed into the word field
  PlayInt(5, 0);      // Clear
  std::vector<std::string> echoed;
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text.rfind("digital out:", 0) == 0) echoed.push_back(l.text);
  }
  EXPECT_EQ(echoed, (std::vector<std::string>{"digital out:     5 - 00000101", "digital out:   200 - 11001000",
                                              "digital out:     0 - 00000000"}));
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

TEST_F(IOControlsTest, SectionTitlesLieClearOfTheFieldsInTheirFrames) {
  // Each frame's title text (Dig-In, Dig-Out, DA-Channels, AD-Channels) is
  // drawn where no field of the window lies, at the frames' own size also
  // when the configured dialog font is large.
  Setup::Settings.DialogFontSize = 14;
  IOControls::Recreate();
  DialogRecord& d = IOControls::Dialog;
  auto frame = [](const DialogItem& it) { return it.kind == KindText && it.rect.bottom - it.rect.top >= 28; };
  int titles = 0;
  for (int32_t i = 1; i <= d.lastItem; ++i) {
    DialogItem* t = ItemOf(d, i);
    if (t == nullptr || !frame(*t) || t->text[0] == 0) continue;
    ++titles;
    ModDialog::UpdateItem(d, i);  // the framework sets the text's place when it draws
    ToolkitDraw::TextFont(t->font);
    ToolkitDraw::TextSize(t->size);
    ToolkitDraw::TextFace(t->style);
    const int16_t width = ToolkitDraw::TextWidth(t->text, 0, static_cast<int32_t>(std::strlen(t->text)));
    const ToolkitTypes::Rect box{
        static_cast<int16_t>(t->rect.top + t->textBase - t->size + 2), static_cast<int16_t>(t->rect.left + t->textLeft),
        static_cast<int16_t>(t->rect.top + t->textBase), static_cast<int16_t>(t->rect.left + t->textLeft + width)};
    for (int32_t k = 1; k <= d.lastItem; ++k) {
      const DialogItem* other = ItemOf(d, k);
      if (k == i || other == nullptr || other->kind == KindNotKnown || frame(*other)) continue;
      ToolkitTypes::Rect common{};
      EXPECT_FALSE(ToolkitTypes::SectRect(box, other->rect, common))
          << t->text << " under item " << k << " " << other->rect.top << "," << other->rect.left << " box " << box.top
          << "," << box.left << "," << box.bottom << "," << box.right;
    }
  }
  EXPECT_EQ(titles, 4);
}

// The upper sections have their own fixed font sizes; only the solution and
// parameter rows follow the configured dialog font size. (The Dig-Out title
// may be drawn smaller to stay clear of the bits: see the test above.)
TEST_F(IOControlsTest, UpperSectionsKeepTheirFontSizesWhateverTheDialogSize) {
  auto& s = Setup::Settings;
  const auto saved = s;
  s.DialogFontSize = 14;
  s.ShownValues = 4;
  s.ShowSol = 1;
  s.SolBaseOn = false;
  StimBase::AmplOnly = false;
  IOControls::Recreate();
  struct Case {
    int32_t item;
    int16_t size;
  };
  const Case cases[] = {
      {12, 12},  {21, 12},  {38, 12},  {104, 12},           // section frames
      {8, 12},   {6, 12},                                   // bit rows
      {10, 9},                                              // bit numbers
      {5, 10},   {9, 10},                                   // "Clear", "Single Bit"
      {7, 9},    {13, 9},   {16, 9},   {22, 9},   {25, 9},  // word, DAC and ADC fields
      {71, 9},   {74, 9},   {39, 9},   {42, 9},             // value labels and values
      {108, 14}, {109, 14}, {110, 14}, {111, 14},           // solution rows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const DialogItem* it = ItemOf(IOControls::Dialog, c.item);
    ASSERT_TRUE(it != nullptr && it->kind != KindNotKnown);
    EXPECT_EQ(it->size, c.size);
  }
  s = saved;
}

// The row under the input bits names the bits 0, 1, 2, ...: it must not
// look like a further row of check boxes. Without the input section the row
// stands above the output bits instead.
// A partner reads the digital bits as the window shows them: one digit per
// box, 16 input lines and the 8 output lines of the Vrl16, the highest bit
// first; its "Set " line switches output lines, which the inputs read back.
TEST_F(IOControlsTest, APartnerReadsAndSetsTheDigitalBitsBoxByBox) {
  VrlBase::DigitalOutState = 0;
  RemoteTest::LinkPartner partner;
  ASSERT_TRUE(partner.started);
  DialogRecord& d = IOControls::Dialog;
  ModDialog::Show(d);
  EXPECT_TRUE(ModDialog::BringToFront(d));
  ModDialogLoop::ActiveTerminal = d.terminal;
  ModDialogLoop::ActiveDialogPtr = &d;
  ModDialog::DialogPtr = &d;
  Drain();
  const DialogItem& out = *ItemOf(d, 6);  // "DigBitsOUT"
  for (int box : {0, 2, 5}) {
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(BoxPoint(d, out, box));
    Drain();
  }
  EXPECT_EQ(Vrl::GetDigitalOutState(), 0x25);
  IOControls::UpdateAll(0, true, false, false, true);  // the monitor reads the inputs
  EXPECT_EQ(partner.Ask("Get IOControl DigBitsOUT"), "Get DigBitsOUT 00100101");
  EXPECT_EQ(partner.Ask("Get IOControl DigIN"), "Get DigIN 0000000000100101");

  EXPECT_EQ(partner.Ask("Set IOControl DigBitsOUT 10000011"), "(none)");
  EXPECT_EQ(Vrl::GetDigitalOutState(), 0x83);
  IOControls::UpdateAll(0, true, false, false, true);
  EXPECT_EQ(partner.Ask("Get IOControl DigBitsOUT"), "Get DigBitsOUT 10000011");
  EXPECT_EQ(partner.Ask("Get IOControl DigIN"), "Get DigIN 0000000010000011");
}

TEST_F(IOControlsTest, TheBitNumberRowShowsDigitsNotBoxes) {
  auto& s = Setup::Settings;
  s.HardRGB = {0xDDDD, 0xDDDD, 0xDDDD};  // light panels: boxes and digits are drawn dark
  s.TextRGB = {0xFFFF, 0xFFFF, 0xFFFF};
  VrlBase::DigitalOutState = 0;
  StimBase::State.DigitalIn = 0;
  struct Case {
    bool digIn;
    int boxes;  // the row of empty check boxes of the same place and width
  } cases[] = {{true, 8}, {false, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digIn ? "with Dig-In" : "Dig-Out only");
    s.ShowDigIn = c.digIn;
    IOControls::Recreate();
    DialogRecord& d = IOControls::Dialog;
    ModDialog::Update(d);
    const Rect labels = ItemOf(d, 10)->rect, boxes = ItemOf(d, c.boxes)->rect;
    ASSERT_EQ(labels.left, boxes.left);
    ASSERT_EQ(labels.right, boxes.right);
    auto dark = [&](int h, int v) {
      const uint32_t p = Pixel(d, h, v);
      return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x80;
    };
    int inked = 0, differing = 0;
    for (int v = 0; v < labels.bottom - labels.top; ++v) {
      for (int h = labels.left; h < labels.right; ++h) {
        inked += dark(h, labels.top + v);
        differing += dark(h, labels.top + v) != dark(h, boxes.top + v);
      }
    }
    EXPECT_GT(inked, 0) << "the numbers are drawn";
    EXPECT_GT(differing, 0) << "the numbers row is drawn like the row of boxes";
  }
}

// The label row between the two digital sections serves both: the output
// section moves up by 9 so that every section below lies inside the window.
// Vrl16: 4 DA and 8 AD channels.
TEST_F(IOControlsTest, TheDigitalSectionsShareTheLabelRowAndTheWindowHoldsEverySection) {
  DialogRecord& d = IOControls::Dialog;
  auto bottom = [&](int item) { return static_cast<int>(ItemOf(d, item)->rect.bottom); };
  // Y runs 1, 33 after Dig-In, 24 for Dig-Out, 62 after it, 79 and 93 for
  // the DA row, 99 for the AD frame, 116, 129 and 142 for the AD rows.
  EXPECT_EQ(bottom(12), 31);
  EXPECT_EQ(bottom(10), 29);
  EXPECT_EQ(bottom(11), 60);
  EXPECT_EQ(bottom(6), 41);
  EXPECT_EQ(bottom(5), 57);
  EXPECT_EQ(bottom(21), 96);
  EXPECT_EQ(bottom(13), 93);
  EXPECT_EQ(bottom(38), 145);
  EXPECT_EQ(bottom(29), 142);
  auto& s = Setup::Settings;
  for (const bool digIn : {true, false}) {
    for (const bool digOut : {true, false}) {
      SCOPED_TRACE(std::string(digIn ? "Dig-In " : "") + (digOut ? "Dig-Out" : ""));
      s.ShowDigIn = digIn;
      s.ShowDigOut = digOut;
      IOControls::Recreate();
      for (int32_t i = 1; i <= d.lastItem; ++i) {
        const DialogItem* it = ItemOf(d, i);
        if (it == nullptr || it->kind == KindNotKnown) continue;
        EXPECT_GE(it->rect.top, 0) << i;
        EXPECT_LE(it->rect.bottom, IOControls::DialogHeight) << i;
      }
    }
  }
}

TEST_F(IOControlsTest, TheWindowIsMadeHiddenUnlessTheConfigurationShowsIt) {
  IOControls::Shutdown();
  Setup::Settings.IOParamShow = false;
  ASSERT_TRUE(IOControls::Initialize());
  EXPECT_FALSE(IOControls::Dialog.visible);
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(IOControls::Dialog.macWindow));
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

TEST_F(IOControlsTest, TheTriggerBitIdlesInTheRememberedWordOnly) {
  Setup::Settings.TestTrigBit = 3;
  Setup::Settings.TestTrigAmplitude = 5;  // positive pulses: idle low
  IOControls::SetDigs(0x09);
  IOControls::CheckTriggerBit();
  EXPECT_EQ(VrlBase::DigitalOutState & 0xFF, 0x01);
  EXPECT_EQ(Shown(7), 1);
  EXPECT_EQ(VrlReads::DigitalIO() & 0xFF, 0x09);  // the port keeps the bit

  IOControls::SetDigs(0x01);  // the bit is not among the window's bits: nothing
  Setup::Settings.TestTrigAmplitude = -5;
  IOControls::CheckTriggerBit();
  EXPECT_EQ(VrlBase::DigitalOutState & 0xFF, 0x01);
  Setup::Settings.TestTrigAmplitude = 0;
}

TEST_F(IOControlsTest, TheStimulusDacAndHardwareAccessAreRespected) {
  Setup::Settings.HoldOut = 0;  // DAC 0 carries the holding value
  IOControls::Refresh();
  Setup::Settings.HoldOut = -1;
  EXPECT_FALSE(ItemOf(IOControls::Dialog, 13)->enabled);
  EXPECT_TRUE(ItemOf(IOControls::Dialog, 14)->enabled);

  IOControls::SetDac(0, 1.0);
  StimBase::State.AdcValues[0] = 7;
  StimBase::State.HardwareAccess = false;  // remote control closed the access
  IOControls::UpdateAll(0, true, false, false, true);
  StimBase::State.HardwareAccess = true;
  EXPECT_EQ(StimBase::State.AdcValues[0], 7);  // not read
  IOControls::UpdateAll(0, true, false, false, true);
  EXPECT_NEAR(StimBase::State.AdcValues[0], 1.0, 1e-3);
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
    IOControlsTest::SetUp();
    // The base lives in the heaps the fixture has just made: the window is
    // opened again to show it.
    Base(40);
    IOControls::Shutdown();
    IOControls::InitModule();
    ASSERT_TRUE(IOControls::Initialize());
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    solbase::Reset();
    IOControlsTest::TearDown();
    Setup::Settings.ShowSol = 0;
    Setup::Settings.SolBaseOn = false;
  }
  static void Base(int count) {
    std::vector<solbase::Entry> base;
    for (int p = 1; p <= count; ++p) base.push_back({100 + p, "Sol" + std::to_string(p)});
    solbase::Make(base);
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

  TypeInto(108, "105");  // typed: position 5
  EXPECT_EQ(Marked(106), 5);
  TypeInto(108, "7");  // not in the base: refused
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

// A typed number the base does not hold brings back the number in force,
// also when a protocol's solution event set that number after the window
// last accepted one.
TEST_F(IOControlsSolutions, ARefusedTypedNumberBringsBackTheNumberInForce) {
  struct Case {
    const char* name;
    int item;
    bool internal;
  };
  for (const Case& c : {Case{"internal", 108, true}, Case{"external", 110, false}}) {
    SCOPED_TRACE(c.name);
    int32_t& number = c.internal ? Setup::Settings.IntSols[0] : Setup::Settings.ExtSols[0];
    TypeInto(c.item, "105");
    ASSERT_EQ(number, 105);
    ProtBase::SolutionParams event{};
    event.SolSetInternal = c.internal;
    event.SolSetExternal = !c.internal;
    (c.internal ? event.SolInternal : event.SolExternal) = 110;
    char error[256] = {};
    ASSERT_TRUE(ProtRunProcs::SolutionsEvent(event, error));
    ASSERT_EQ(number, 110);
    NotebookCapture::ClearLines();
    TypeInto(c.item, "7");
    EXPECT_EQ(number, 110);
    EXPECT_EQ(Shown(c.item), 110);
    EXPECT_EQ(Marked(c.item - (c.internal ? 2 : 3)), 10);
    EXPECT_EQ(AlertLinesOf("Solution not found in Solution Base."), 1);
  }
}

}  // namespace

// The lower half of the window: monitored parameters, serial port and the
// window-switch list, in the full program (not amplifier-only), program kind 0.
// The window-switch target last switched to (-1: none).
int32_t lastSwitch = -1;
template <int32_t N>
void SwitchedTo() {
  lastSwitch = N;
}

class IOControlsParams : public IOControlsTest {
 protected:
  void SetUp() override {
    StimBase::AmplOnly = false;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::State.AmplifierKind = 0;
    StimBase::State.AnalysisEdition = false;
    Digitizer::ResetTable(Digitizer::IO.IGainTable);
    saved_ = Setup::Settings;
    ClearWindowSettings();
    auto& p = Setup::Settings;
    Param(p.IGain, "Current Gain", "", 1e-9);
    Param(p.CSlow, "C-slow", "", 2e-12);
    Param(p.CellPotential, "Cell Potential", "", 0);
    Param(p.UserParam[0], "Flow", "ml", 1);
    serialtest::Unplug();
    WindowSwitch::ModuleInit();
    WindowSwitch::InitModule();
    WindowSwitch::SetSwitchProc(0, "Oscilloscope", nullptr, &SwitchedTo<0>);
    WindowSwitch::SetSwitchProc(1, "Notebook", nullptr, &SwitchedTo<1>);
    lastSwitch = -1;
    IOControlsTest::SetUp();
  }
  void TearDown() override {
    IOControlsTest::TearDown();
    Setup::Settings = saved_;
    Setup::Settings.ShowSol = 0;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    WindowSwitch::InitModule();
    serialtest::Unplug();
  }
  // The configuration keys the lower half of the window reads, cleared.
  static void ClearWindowSettings() {
    auto& s = Setup::Settings;
    for (auto& p : s.AdcTheo) p = {};
    for (auto* p : {&s.IGain, &s.CSlow, &s.RSeries, &s.GLeak, &s.CellPotential, &s.Temperature, &s.RsValue,
                    &s.PipettePressure, &s.RMSNoise, &s.PipetteResistance, &s.SealResistance, &s.Bandwidth,
                    &s.LockInExtPhase, &s.UserParam10}) {
      *p = {};
    }
    for (auto& p : s.UserParam) p = {};
    s.SerialOn = 0;
    s.SerialString[0] = 0;
    for (auto& w : s.WindowSwitch) w = 0;
    s.TestTrigAmplitude = 0;
  }
  static constexpr uint8_t kSourceByHand = 16;  // the value is entered in the window
  static void Param(Setup::ParamDescriptor& param, const char* name, const char* unit, double value,
                    uint8_t source = kSourceByHand) {
    Strings::Assign(param.Name, Strings::CStr::Z(name));
    Strings::Assign(param.Unit, Strings::CStr::Z(unit));
    param.Value = param.DefaultValue = param.LastValue = value;  // as reading the configuration gives
    param.Source = source;
    param.Show = true;
  }
  Setup::SettingsRecord saved_{};
  static MacrosTools::ExecResult Run(const std::string& text) {
    char line[256] = {};
    Strings::AssignStd(line, text);
    return MacrosTools::ExecuteString(line);
  }
  // The text an item shows once drawn.
  static std::string Drawn(int item) {
    ModDialog::UpdateItem(IOControls::Dialog, item);
    std::string text = ItemOf(IOControls::Dialog, item)->text;
    text.erase(0, text.find_first_not_of(' '));
    return text;
  }
  static DialogItem* It(int item) { return ItemOf(IOControls::Dialog, item); }
  static bool Defined(int item) { return It(item) != nullptr && It(item)->kind != KindNotKnown; }
};

// Program kind 0, no gain table, not the two-electrode clamp: the gain is
// shown inverted in mV/pA.
TEST_F(IOControlsParams, TheCurrentGainIsShownAndTypedInMillivoltsPerPicoampere) {
  // The amplifier window of an amplifier the program does not control shows
  // the same gain (the two windows share the configuration's parameter).
  StimBase::State.AmplifierKind = Amplifier::kNone;
  Setup::Settings.ActiveAmpl = 10;
  // The current monitor's scaling carries the gain into the amplifier's channels.
  Setup::ParamDescriptor& imon = Setup::Settings.AdcTheo[std::clamp<int32_t>(Setup::Settings.CurrentIn, 0, 15)];
  imon.Value = imon.LastValue = 1e-9;
  imon.Source = 16;
  ASSERT_TRUE(AmplInit::InitializeDialog());
  struct CloseAmplifierWindow {
    ~CloseAmplifierWindow() {
      if (Qor9Base::Dialog.open) ModDialog::Shutdown(Qor9Base::Dialog);
      BravikQor9::WindowExists = false;
      BravikQor9::WindowInFront = false;
    }
  } closing;
  DialogItem* amplifierGain = ItemOf(Qor9Base::Dialog, AmplGain::kGainItem);
  ASSERT_NE(amplifierGain, nullptr);
  const bool list = amplifierGain->kind == KindList || amplifierGain->kind == KindFramedList;
  // What the amplifier window's gain item holds for a gain in V/A.
  const auto shown = [list](double voltsPerAmpere) {
    return list ? AmplGain::GainToEnum(1 / voltsPerAmpere) : voltsPerAmpere;
  };

  ASSERT_TRUE(Defined(112));
  EXPECT_STREQ(It(112)->name, "CurrentGain");
  EXPECT_STREQ(It(113)->text, "Current Gain");
  EXPECT_EQ(Drawn(112), "1.000 mV/pA");

  ASSERT_EQ(Run("IOControl  CurrentGain  2"), MacrosTools::ExecResult::Done);
  EXPECT_NEAR(Setup::Settings.IGain.Value, 5e-10, 1e-23);
  EXPECT_EQ(Setup::Settings.IGain.DefaultValue, Setup::Settings.IGain.Value);
  EXPECT_NEAR(ValueAsReal(*amplifierGain), shown(2e9), 1e-6 * shown(2e9));
  EXPECT_EQ(Drawn(112), "2.000 mV/pA");
  // A typed fixed gain stays when the monitor evaluates it.
  Monitor::VoltToValue(Setup::Settings.IGain, Digitizer::IO.IGainTable);
  EXPECT_NEAR(Setup::Settings.IGain.Value, 5e-10, 1e-23);

  for (const char* refused : {"0", "-3"}) {  // not above 0: the present gain comes back
    ASSERT_EQ(Run(std::string("IOControl  CurrentGain  ") + refused), MacrosTools::ExecResult::Done);
    EXPECT_NEAR(Setup::Settings.IGain.Value, 5e-10, 1e-23) << refused;
    EXPECT_EQ(Drawn(112), "2.000 mV/pA") << refused;
    EXPECT_NEAR(ValueAsReal(*amplifierGain), shown(2e9), 1e-6 * shown(2e9)) << refused;
  }

  // Set by the monitor: the refresh shows it in both windows and redraws.
  Setup::Settings.IGain.Value = 1e-8;
  StimBase::State.TestViverOrawn = true;
  IOControls::Refresh();
  EXPECT_NEAR(ValueAsReal(*amplifierGain), shown(1e8), 1e-6 * shown(1e8));
  EXPECT_FALSE(StimBase::State.TestViverOrawn);
  EXPECT_EQ(Drawn(112), "0.100 mV/pA");
}

struct GainCase {
  uint8_t programKind;
  bool table;  // a gain table in use whose first value is 1e6
  uint8_t amplifier;
  double gain;
  const char* shown;
};

TEST_F(IOControlsParams, TheGainUnitFollowsProgramKindTableAndAmplifier) {
  const GainCase cases[] = {
      {StimBase::KindPotentiostat, false, 0, 2e-9, "2.00 nA/V"},
      {StimBase::KindAcquisition, true, 0, 1e-6, "1.000 mV/nA"},
      {StimBase::KindAcquisition, false, 3, 1e-6, "1.000 V/\xB5" "A"},
      {StimBase::KindAcquisition, false, 0, 1e-9, "1.000 mV/pA"},
      {StimBase::KindAnalysis, true, 3, 2e-6, "0.500 mV/nA"},  // the table comes first
  };
  for (const GainCase& c : cases) {
    StimBase::ProgramKind = c.programKind;
    Digitizer::IO.IGainTable.Valid = c.table;
    Digitizer::IO.IGainTable.Last = c.table ? 0 : -1;
    Digitizer::IO.IGainTable.Entries[0][1] = 1e6;
    StimBase::State.AmplifierKind = c.amplifier;
    Setup::Settings.IGain.Value = c.gain;
    IOControls::Recreate();
    EXPECT_EQ(Drawn(112), c.shown) << int(c.programKind) << " " << c.table << " " << int(c.amplifier);
  }
}

TEST_F(IOControlsParams, AnAdcScaleEnteredByHandBecomesTheChannelsFactor) {
  auto& p = Setup::Settings;
  Param(p.AdcTheo[0], "I mon", "", 1);
  Param(p.AdcTheo[1], "V-mon", "", 10, 1);  // computed from ADC channel 1: display only
  IOControls::Recreate();
  ASSERT_TRUE(Defined(114));
  EXPECT_STREQ(It(114)->name, "ImonScale");
  EXPECT_STREQ(It(115)->name, "ImonScaleH");
  EXPECT_STREQ(It(115)->text, "I mon");
  EXPECT_EQ(It(114)->kind, KindDrag);
  EXPECT_EQ(It(116)->kind, KindFramedNumber);
  EXPECT_FALSE(It(116)->macro);
  EXPECT_EQ(Drawn(114), "1.000 V/V");

  Digitizer::IO.Adc[0].Factor = 1;
  ASSERT_EQ(Run("IOControl  ImonScale  0.1"), MacrosTools::ExecResult::Done);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[0].Factor, 0.1);
  EXPECT_DOUBLE_EQ(p.AdcTheo[0].DefaultValue, 0.1);
  EXPECT_EQ(Drawn(114), "100.0 mV/V");
}

// Typed parameters are kept as their stored value (saved with the
// settings); the holding value and the electrode area go on to the amplifier.
TEST_F(IOControlsParams, TypedParametersAreStoredAndPassedOn) {
  auto& p = Setup::Settings;
  ASSERT_EQ(Run("IOControl  CSlow  5p"), MacrosTools::ExecResult::Done);
  EXPECT_DOUBLE_EQ(p.CSlow.Value, 5e-12);
  EXPECT_DOUBLE_EQ(p.CSlow.DefaultValue, 5e-12);
  ASSERT_EQ(Run("IOControl  User_1  3"), MacrosTools::ExecResult::Done);
  EXPECT_DOUBLE_EQ(p.UserParam[0].DefaultValue, 3);
  EXPECT_EQ(Drawn(146), "3.000 ml");
  // The amplifier applies the holding value again: the holding DAC takes
  // the present holding value.
  Setup::Settings.HoldOut = 0;
  StimBase::State.Holding = 0.02;
  Digitizer::IO.Dac[0].HoldValue = 0;
  ASSERT_EQ(Run("IOControl  CellPotential  -60m"), MacrosTools::ExecResult::Done);
  EXPECT_DOUBLE_EQ(p.CellPotential.DefaultValue, -0.06);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[0].HoldValue, 0.02);
  Setup::Settings.HoldOut = -1;
  StimBase::State.Holding = 0;
}

// What the user types into a row of the window (a double click into the
// field, the keys and Return, through the main loop).
void TypeInto(int item, const char* text) {
  EXPECT_TRUE(ModDialog::BringToFront(IOControls::Dialog));
  ModDialogLoop::ActiveDialogPtr = &IOControls::Dialog;
  ModDialogLoop::ActiveTerminal = IOControls::Dialog.terminal;
  ToolkitEvents::AdvanceTicks(60);
  ToolkitEvents::PostClick(frametest::HeldFramework::Middle(IOControls::Dialog, *ItemOf(IOControls::Dialog, item)));
  ToolkitEvents::PostClick(frametest::HeldFramework::Middle(IOControls::Dialog, *ItemOf(IOControls::Dialog, item)));
  ToolkitEvents::PostText(text);
  ToolkitEvents::PostKeyDown(13, 0x24);
  frametest::HeldFramework::Drain();
}

// A value typed over a hand-entered parameter is the value in effect from
// then on: the monitor's passes keep it, and in On Cell the holding at the
// cell stays relative to the typed cell potential.
TEST_F(IOControlsParams, ATypedValueOutlastsTheMonitorsPasses) {
  auto& p = Setup::Settings;
  Param(p.Temperature, "Temperature", "", 20);
  Param(p.CellPotential, "Cell Potential", "", 0);
  IOControls::Recreate();
  ASSERT_TRUE(Defined(170));
  ASSERT_EQ(It(170)->kind, KindDrag);
  Setup::Settings.HoldOut = 0;
  const uint8_t mode = StimBase::State.RecordingMode;
  StimBase::State.RecordingMode = Amplifier::kOnCell;
  StimBase::State.Holding = 0.02;

  TypeInto(170, "25");
  TypeInto(180, "-60m");
  ASSERT_DOUBLE_EQ(p.Temperature.Value, 25);
  ASSERT_DOUBLE_EQ(p.CellPotential.Value, -0.06);
  // On Cell: the cell sees holding minus cell potential, 20 - (-60) mV.
  EXPECT_NEAR(StimBase::State.HoldingSent, 0.08, 1e-12);

  for (int pass = 0; pass < 2; ++pass) {
    IOControls::UpdateAll(0, true, false, false, true);
    EXPECT_DOUBLE_EQ(p.Temperature.Value, 25) << pass;
    EXPECT_DOUBLE_EQ(p.CellPotential.Value, -0.06) << pass;
    EXPECT_NEAR(StimBase::State.HoldingSent, 0.08, 1e-12) << pass;
    EXPECT_NEAR(Digitizer::IO.Dac[0].Volts, 0.08, 1e-12) << pass;
    EXPECT_NE(std::string(It(170)->text).find("25.00 C"), std::string::npos) << It(170)->text;
  }
  EXPECT_DOUBLE_EQ(p.Temperature.DefaultValue, 25) << "saved with the settings";
  StimBase::State.RecordingMode = mode;
  Setup::Settings.HoldOut = -1;
  StimBase::State.Holding = 0;
}

// A row fed from an AD input, and the current gain from its telegraph, are
// drawn anew when their input changes (the loop from DA-n to AD-n of the
// board simulator carries the telegraph voltage).
TEST_F(IOControlsParams, RowsFedFromAnInputAreRedrawnWhenItChanges) {
  auto& p = Setup::Settings;
  Param(p.Temperature, "Temperature", "", 0, 1);
  p.Temperature.Factor = 10;  // 10 C per volt on AD-1
  Param(p.IGain, "Current Gain", "", 1e-9, 2);
  p.IGain.Factor = 1e-9;  // 1 nA/V per volt on AD-2
  Setup::Settings.ActiveAmpl = 10;  // an amplifier the program does not control
  IOControls::Recreate();
  ASSERT_TRUE(Defined(170));
  EXPECT_EQ(It(170)->kind, KindFramedNumber);
  const struct {
    double volts1, volts2;
    const char* temperature;
    const char* gain;
  } steps[] = {{2.0, 1.0, "20.00 C", "1.000 mV/pA"}, {2.5, 2.0, "25.00 C", "0.500 mV/pA"},
               {1.5, 4.0, "15.00 C", "0.250 mV/pA"}};
  for (const auto& step : steps) {
    IOControls::SetDac(1, step.volts1);
    IOControls::SetDac(2, step.volts2);
    IOControls::UpdateAll(0, true, false, false, true);
    EXPECT_NEAR(p.Temperature.Value, 10 * step.volts1, 0.01);
    EXPECT_NE(std::string(It(170)->text).find(step.temperature), std::string::npos)
        << step.temperature << ": " << It(170)->text;
    EXPECT_NE(std::string(It(112)->text).find(step.gain), std::string::npos) << step.gain << ": " << It(112)->text;
  }
  IOControls::ResetDacs();
}

TEST_F(IOControlsParams, TheElectrodeAreaOfThePotentiostat) {
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  auto& area = Setup::Settings.SealResistance;
  Param(area, "Electrode Area", "", 0.5);
  IOControls::Recreate();
  ASSERT_TRUE(Defined(186));
  EXPECT_STREQ(It(186)->name, "ElectrodeArea");
  EXPECT_EQ(Drawn(186), "0.500 cm2");
  ASSERT_EQ(Run("IOControl  ElectrodeArea  0.002"), MacrosTools::ExecResult::Done);
  EXPECT_DOUBLE_EQ(area.DefaultValue, 0.002);
  EXPECT_EQ(Drawn(186), "2.00E-03 cm2");  // small areas in scientific notation

  area.Value = 0.25;  // set by the amplifier
  IOControls::UpdateElectrodeArea();
  EXPECT_DOUBLE_EQ(area.DefaultValue, 0.25);
  EXPECT_EQ(std::string(It(186)->text), "0.250 cm2");
}

// A field is redrawn only when its value changed since it was drawn (a NaN
// always counts as changed), and not while the window is closed.
TEST_F(IOControlsParams, ParameterFieldsAreRedrawnOnChange) {
  auto& cslow = Setup::Settings.CSlow;
  IOControls::Refresh();
  EXPECT_NE(std::string(It(172)->text).find("2.000 pF"), std::string::npos) << It(172)->text;
  Strings::Assign(It(172)->text, "marker");
  IOControls::UpdateCSlow();  // unchanged
  EXPECT_STREQ(It(172)->text, "marker");
  cslow.Value = 3e-12;
  IOControls::UpdateCSlow();
  EXPECT_NE(std::string(It(172)->text).find("3.000 pF"), std::string::npos) << It(172)->text;
  cslow.Value = NAN;
  IOControls::Refresh();
  Strings::Assign(It(172)->text, "marker");
  IOControls::Refresh();
  EXPECT_STRNE(It(172)->text, "marker");

  auto& user = Setup::Settings.UserParam[0];
  user.Value = 7;
  Strings::Assign(It(146)->text, "marker");
  IOControls::UpdateUsers();
  EXPECT_STRNE(It(146)->text, "marker");

  IOControls::UpdateValue(32);  // beyond the values: nothing
  IOControls::Shutdown();
  cslow.Value = 1e-12;
  IOControls::UpdateCSlow();  // closed: nothing drawn, nothing remembered
  EXPECT_TRUE(std::isnan(cslow.LastShown));
}

struct LayoutCase {
  uint8_t programKind;
  int height;                 // hardware part, solution rows, 16 per counted parameter row
  std::vector<int> rows;      // the value fields built, top down
  const char* cellPotential;  // name of item 180, "" when not built
};

// All hardware sections off. Shown: the solution numbers, the gain, a user
// parameter, temperature, bandwidth, C-slow, cell potential, seal resistance
// and RMS noise.
TEST_F(IOControlsParams, TheRowsFollowTheProgramKind) {
  auto& s = Setup::Settings;
  s.ShowDigIn = s.ShowDigOut = s.ShowDacs = false;
  s.ShowAdcs = 0;
  s.ShowSol = 1;
  auto& p = Setup::Settings;
  Param(p.Temperature, "Temperature", "", 20);
  Param(p.Bandwidth, "Bandwidth", "", 3000);
  Param(p.SealResistance, "Seal Resistance", "", 1e9);
  Param(p.RMSNoise, "RMS Noise", "", 1e-12);
  const LayoutCase cases[] = {
      {StimBase::KindAcquisition, 6 + 32 + 8 * 16, {112, 146, 170, 166, 172, 180, 186, 188}, "CellPotential"},
      // Kind 2: no internal solution row.
      {StimBase::KindPotentiostat, 6 + 16 + 6 * 16, {112, 146, 170, 166, 180, 186}, "OCP"},
      // Kind 3 counts the bandwidth row in the height but has none.
      {StimBase::KindChart, 6 + 32 + 4 * 16, {112, 146, 170}, ""},
  };
  for (const LayoutCase& c : cases) {
    StimBase::ProgramKind = c.programKind;
    IOControls::Recreate();
    EXPECT_EQ(IOControls::DialogHeight, c.height) << int(c.programKind);
    int built = 0;
    for (int item = 112; item <= 188; item += 2) built += Defined(item);
    EXPECT_EQ(built, static_cast<int>(c.rows.size())) << int(c.programKind);
    for (size_t k = 0; k < c.rows.size(); ++k) {
      const int item = c.rows[k];
      ASSERT_TRUE(Defined(item)) << item;
      if (k > 0) {
        EXPECT_EQ(It(item)->rect.bottom - It(c.rows[k - 1])->rect.bottom, 16) << item;
      }
      EXPECT_EQ(It(item + 1)->rect.bottom, It(item)->rect.bottom);  // the label beside it
    }
    EXPECT_STREQ(Defined(180) ? It(180)->name : "", c.cellPotential);
    EXPECT_EQ(Defined(108), c.programKind != StimBase::KindPotentiostat);
    EXPECT_EQ(It(112)->rect.bottom - It(110)->rect.bottom, 16);  // below the external solution row
  }
}

// Both digital sections and the current gain alone: 38 + 29 + 16 high, the
// gain's row 16 below the end of the output section (Y = 62).
TEST_F(IOControlsParams, TheGainRowBelowBothDigitalSectionsLiesInsideTheWindow) {
  auto& s = Setup::Settings;
  s.ShowDigIn = s.ShowDigOut = true;
  s.ShowDacs = false;
  s.ShowAdcs = 0;
  s.CSlow.Show = s.CellPotential.Show = s.UserParam[0].Show = false;
  IOControls::Recreate();
  EXPECT_EQ(IOControls::DialogHeight, 83);
  ASSERT_TRUE(Defined(112));
  EXPECT_EQ(It(112)->rect.bottom, 78);
  EXPECT_EQ(It(113)->rect.bottom, 78);
}

TEST_F(IOControlsParams, TheAmplifierOnlyEditionHasNoValuesSerialPortOrParameters) {
  Setup::Settings.ShownValues = 4;
  Setup::Settings.SerialOn = 1;
  StimBase::AmplOnly = true;
  IOControls::Recreate();
  StimBase::AmplOnly = false;
  EXPECT_EQ(Setup::Settings.ShownValues, 0);
  EXPECT_EQ(Setup::Settings.SerialOn, 0);
  EXPECT_FALSE(Defined(112));
  EXPECT_FALSE(Defined(39));
  EXPECT_FALSE(Defined(3));
}

TEST_F(IOControlsParams, TheSerialSectionFollowsThePort) {
  EXPECT_FALSE(Defined(3));
  if (!serialtest::Plug()) GTEST_SKIP() << "no pseudo-terminals on this system";
  const int32_t height = IOControls::DialogHeight;
  Setup::Settings.SerialOn = 1;
  IOControls::RecreateSerial();  // the section appears: the window is rebuilt
  ASSERT_TRUE(Defined(3));
  EXPECT_EQ(It(3)->kind, KindButton);
  EXPECT_EQ(IOControls::DialogHeight, height + 36);
  EXPECT_STREQ(It(4)->text, "SimSerial0");

  It(3)->helpIndex = 77;  // survives only when the window is not rebuilt
  IOControls::RecreateSerial();
  EXPECT_EQ(It(3)->helpIndex, 77);

  ASSERT_EQ(Run("IOControl  Serial  *IDN?"), MacrosTools::ExecResult::Done);
  EXPECT_STREQ(Setup::Settings.SerialString, "*IDN?");
  // The Send button is enabled while the port is open, redrawn on activation.
  ASSERT_EQ(Run("IOControl  SerialSend"), MacrosTools::ExecResult::Done);
  EXPECT_FALSE(It(3)->enabled);
  EXPECT_EQ(SimSerial::Received(0.05), "");
  ASSERT_TRUE(SerialDialog::SwitchPort());
  ASSERT_TRUE(SerialDialog::OpenPort());
  IOControls::Dialog.activateProc();
  EXPECT_TRUE(It(3)->enabled);
  ASSERT_EQ(Run("IOControl  SerialSend"), MacrosTools::ExecResult::Done);
  EXPECT_EQ(SimSerial::Received(1.0), "*IDN?");
  SerialPort::Close(1);
  IOControls::Dialog.activateProc();
  EXPECT_FALSE(It(3)->enabled);

  Setup::Settings.SerialOn = 0;
  IOControls::RecreateSerial();
  EXPECT_FALSE(Defined(3));
  EXPECT_EQ(IOControls::DialogHeight, height);
}

TEST_F(IOControlsParams, TheWindowSwitchListComesIntoViewForConfiguration) {
  ASSERT_TRUE(Defined(190));
  EXPECT_LT(It(190)->rect.left, 0);
  char entry[80] = {};
  ModDialogUt::GetListText(IOControls::Dialog, 190, 2, entry);
  EXPECT_STREQ(entry, "Switch to Notebook");
  PlayWord(190, 1);
  EXPECT_EQ(lastSwitch, 1) << "the list's row is the target's index";
  EXPECT_EQ(Setup::Settings.WindowSwitch[73], 1);

  const Rect hidden = It(190)->rect;
  EXPECT_TRUE(IOControls::BroadcastCall(5));
  EXPECT_EQ(It(190)->rect.left, -hidden.right);
  EXPECT_EQ(It(190)->rect.right, -hidden.left);
  EXPECT_TRUE(IOControls::BroadcastCall(5));  // twice: still in view
  EXPECT_EQ(It(190)->rect.left, -hidden.right);
  EXPECT_TRUE(IOControls::BroadcastCall(6));
  EXPECT_EQ(It(190)->rect.left, hidden.left);
  EXPECT_TRUE(IOControls::BroadcastCall(9));

  ModDialogTools::ConfigMode = 1;  // a window built during item configuration shows it at once
  IOControls::Recreate();
  ModDialogTools::ConfigMode = 2;
  EXPECT_GT(It(190)->rect.left, 0);
}

