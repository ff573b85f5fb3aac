/*
 * Checks which 16-bit words the SvSet setters send to a simulated unit and what they leave in
 * SvSet::SwitchState, the image of chips and switch banks. Received() returns the words collected
 * since the last ClearReceived(), so a test clears, calls setters and compares the whole list.
 * Because the image is static and a switch setter sends its full bank, a word depends on earlier
 * calls as well as on its own argument. InitModule therefore comes first to empty the image, then
 * SendToHardware is turned on, then the received words are cleared. The conversion and start-up
 * tests cover the unit arithmetic and the fixed order of InitHardware.
 */
#include "amplifier/others/SvSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "amplifier/control/SvTypes.h"
#include "tests/amplifier/others/SvPortFixture.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

// The setters on the simulated unit.
class SvSetTest : public SvPortFixture {
 protected:
  void SetUp() override {
    SvPortFixture::SetUp();
    SvSet::ModuleInit();
    SvSet::InitModule();
    OpenWithUnit();
    SvSet::SendToHardware = true;
    // Cleared last, so that words arriving while the unit is opened are not counted in a test's
    // first comparison.
    ClearReceived();
  }
  // The image outlives the fixture object. InitModule empties it before the port goes away, so a
  // nibble planted by one test cannot show up in the words of the next.
  void TearDown() override {
    SvSet::InitModule();
    SvPortFixture::TearDown();
  }
};

// A 12-bit code leaves as four words under the even address of a chip pair. The high nibble of the
// data byte numbers the step and the low nibble carries four bits, lowest first. Chip 11 shares
// address 10 (0x0A) and uses steps 4 to 7: 0xABC gives 0x4C, 0x5B, 0x6A, and then 0x70 as the
// latch.
TEST_F(SvSetTest, Dac12GoesAsThreeNibblesAndALatch) {
  SvSet::SendDAC12(11, 0x0ABC);
  EXPECT_EQ(Received(), (std::vector<uint16_t>{0x0A4C, 0x0A5B, 0x0A6A, 0x0A70}));
  // The image is indexed by the chip's own number, 11, although the words carry address 10, and it
  // holds the undivided code.
  EXPECT_EQ(SvSet::SwitchState[11], 0x0ABC);
  ClearReceived();
  // An even chip uses steps 0 to 3 under its own address: 44 is 0x2C, and 2048 is 0x800, so only
  // the third word carries a nonzero nibble, 8.
  SvSet::SendDAC12(44, 2048);
  EXPECT_EQ(Received(), (std::vector<uint16_t>{0x2C00, 0x2C10, 0x2C28, 0x2C30}));
  ClearReceived();
  SvSet::SendDAC8(33, 0x1FF);  // only the data byte reaches the word
  EXPECT_EQ(Received(), (std::vector<uint16_t>{0x21FF}));
  // The address is cut to six bits and the data to eight: 0x7F becomes 0x3F and 0x1234 becomes
  // 0x34.
  EXPECT_EQ(SvSet::Word(0x7F, 0x1234), 0x3F34);
}

TEST_F(SvSetTest, SettersChangeTheirBitsAndSendTheBank) {
  struct Case {
    const char* name;
    std::function<void()> set;
    // The complete list in sending order. An empty list means that the setter must send nothing,
    // as for an argument out of range that is dropped.
    std::vector<uint16_t> words;
  };
  // In a switch word the high byte is the bank and the low nibble its four switches: 0x1E0E is
  // bank 30 with bits 1, 2 and 3 set. An inverted switch clears its bit for true, so
  // TestStimExternal(true) gives 0x0200 and false gives 0x0201. Out-of-range arguments differ:
  // VCSrc(5) resends the bank unchanged, while ClampMode(2) stays silent.
  const std::vector<Case> cases = {
      {"TestStimExternal on (inverted)", [] { SvSet::TestStimExternal(true); }, {0x0200}},
      {"TestStimExternal off", [] { SvSet::TestStimExternal(false); }, {0x0201}},
      {"EnableRpel", [] { SvSet::EnableRpel(true); }, {0x0202}},
      {"GroundTestStim off", [] { SvSet::GroundTestStim(false); }, {0x0204}},
      {"EnableCmdCel", [] { SvSet::EnableCmdCel(true); }, {0x0208}},
      {"VCSrc 1", [] { SvSet::VCSrc(1); }, {0x0601}},
      {"VCSrc 5 leaves the bit, still sends", [] { SvSet::VCSrc(5); }, {0x0600}},
      {"EnableCmdComp", [] { SvSet::EnableCmdComp(true); }, {0x0602}},
      {"SetActive off: standby", [] { SvSet::SetActive(false); }, {0x0604}},
      {"EEPROM deselected", [] { SvSet::EEPROMSelect(false); }, {0x0608}},
      {"EnableVcel", [] { SvSet::EnableVcel(); }, {0x0800}},
      {"IcelFilt1TestIn off (inverted)", [] { SvSet::IcelFilt1TestIn(false); }, {0x0E01}},
      {"IcelFilt2TestIn", [] { SvSet::IcelFilt2TestIn(true); }, {0x0E02}},
      {"IcelGainTestIn", [] { SvSet::IcelGainTestIn(true); }, {0x0E04}},
      {"IcelGainRange high", [] { SvSet::IcelGainRange(true); }, {0x0E08}},
      {"IcelFiltFreqRange low", [] { SvSet::IcelFiltFreqRange(0); }, {0x1005}},
      {"IcelFiltFreqRange high", [] { SvSet::IcelFiltFreqRange(1); }, {0x100A}},
      {"IcelFiltFreqRange 2 leaves the nibble", [] { SvSet::IcelFiltFreqRange(2); }, {0x1000}},
      {"BypassStimFilter", [] { SvSet::BypassStimFilter(true); }, {0x1C01}},
      {"ClampCtrlActSrc", [] { SvSet::ClampCtrlActSrc(1); }, {0x1C02}},
      {"ClampMode 1", [] { SvSet::ClampMode(1); }, {0x1C02}},
      {"ClampMode 2 does nothing", [] { SvSet::ClampMode(2); }, {}},
      {"ClampCtrlTestIn", [] { SvSet::ClampCtrlTestIn(true); }, {0x1E01}},
      {"GroundActual off", [] { SvSet::GroundActual(false); }, {0x1E02}},
      {"ClampCtrlMode P", [] { SvSet::ClampCtrlMode(0); }, {0x1E0E}},
      {"ClampCtrlMode PI", [] { SvSet::ClampCtrlMode(1); }, {0x1E02}},
      {"ClampCtrlMode P test", [] { SvSet::ClampCtrlMode(2); }, {0x1E0D}},
      {"ClampCtrlMode PI test", [] { SvSet::ClampCtrlMode(3); }, {0x1E01}},
      {"ClampCtrlMode 7 leaves the nibble", [] { SvSet::ClampCtrlMode(7); }, {0x1E00}},
      {"MuxChannel 15", [] { SvSet::MuxChannel(15); }, {0x220F}},
      {"MuxChannel 16 does nothing", [] { SvSet::MuxChannel(16); }, {}},
      {"MuxOutExternal (inverted)", [] { SvSet::MuxOutExternal(true); }, {0x2400}},
      {"CompInputTest", [] { SvSet::CompInputTest(true); }, {0x2402}},
      {"CompScaleRange off (inverted)", [] { SvSet::CompScaleRange(false); }, {0x2404}},
      {"TestDacToIcelFilter", [] { SvSet::TestDacToIcelFilter(true); }, {0x2408}},
      {"CompCtrlTestIn", [] { SvSet::CompCtrlTestIn(true); }, {0x2A01}},
      {"GroundActualComp off", [] { SvSet::GroundActualComp(false); }, {0x2A02}},
      {"CompCtrlMode off", [] { SvSet::CompCtrlMode(0); }, {0x2A0E}},
      {"CompCtrlMode P", [] { SvSet::CompCtrlMode(1); }, {0x2A0E}},
      {"CompCtrlMode PI", [] { SvSet::CompCtrlMode(2); }, {0x2A02}},
      {"CompCtrlMode P test", [] { SvSet::CompCtrlMode(3); }, {0x2A0D}},
      {"CompCtrlMode PI test", [] { SvSet::CompCtrlMode(4); }, {0x2A01}},
      {"EnableVcomp", [] { SvSet::EnableVcomp(); }, {0x2E00}},
      {"CompScaleOffset", [] { SvSet::CompScaleOffset(7); }, {0x0407}},
      {"StimFilterTau", [] { SvSet::StimFilterTau(62); }, {0x053E}},
      {"IcelGain", [] { SvSet::IcelGain(51); }, {0x1233}},
      {"IcelFilt1Freq: both chips", [] { SvSet::IcelFilt1Freq(9); }, {0x1409, 0x1509}},
      {"IcelFilt2Freq: both chips", [] { SvSet::IcelFilt2Freq(10); }, {0x160A, 0x170A}},
      {"IcelFilt1Gain", [] { SvSet::IcelFilt1Gain(43); }, {0x182B}},
      {"IcelFilt1QFact", [] { SvSet::IcelFilt1QFact(159); }, {0x199F}},
      {"IcelFilt2Gain", [] { SvSet::IcelFilt2Gain(67); }, {0x1A43}},
      {"IcelFilt2QFact", [] { SvSet::IcelFilt2QFact(102); }, {0x1B66}},
      {"ClampCtrlTau", [] { SvSet::ClampCtrlTau(1); }, {0x2001}},
      {"ClampCtrlGain", [] { SvSet::ClampCtrlGain(128); }, {0x2180}},
      {"CompCtrlTau", [] { SvSet::CompCtrlTau(2); }, {0x2602}},
      {"CompCtrlGain", [] { SvSet::CompCtrlGain(3); }, {0x2703}},
      {"VcelOffset", [] { SvSet::VcelOffset(0x123); }, {0x0A03, 0x0A12, 0x0A21, 0x0A30}},
      {"IcelOffset", [] { SvSet::IcelOffset(0x123); }, {0x0C03, 0x0C12, 0x0C21, 0x0C30}},
      {"ClampCtrlOffset", [] { SvSet::ClampCtrlOffset(0x123); }, {0x0C43, 0x0C52, 0x0C61, 0x0C70}},
      {"CompScale", [] { SvSet::CompScale(0x123); }, {0x2803, 0x2812, 0x2821, 0x2830}},
      {"CompCtrlOffset", [] { SvSet::CompCtrlOffset(0x123); }, {0x2843, 0x2852, 0x2861, 0x2870}},
      {"IcompOffset", [] { SvSet::IcompOffset(0x123); }, {0x2C43, 0x2C52, 0x2C61, 0x2C70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty image. Without this, EnableRpel would still carry the bit that the
    // case before it set and send 0x0203 in place of 0x0202.
    SvSet::InitModule();
    SvSet::SendToHardware = true;
    ClearReceived();
    c.set();
    EXPECT_EQ(Received(), c.words);
  }
}

// Two neighbouring banks share one word, the even bank in the low nibble and the odd one in the
// high nibble. Setting a switch in bank 2 must therefore send bank 3 along unchanged: 5 in bank 3
// and bit 0 in bank 2 make the data byte 0x51.
TEST_F(SvSetTest, BankPairsCarryTheOddNibbleAndModesOverwriteTheBank) {
  SvSet::SwitchState[3] = 0x5;  // the debug pane's high nibble
  SvSet::TestStimExternal(false);
  EXPECT_EQ(Received().back(), 0x0251);
  SvSet::ClampCtrlTestIn(true);
  SvSet::GroundActual(false);
  // Single-switch setters add to what the bank holds: bit 0 from the first call and bit 1 from the
  // second give 3.
  EXPECT_EQ(SvSet::SwitchState[30], 0x3);
  SvSet::ClampCtrlMode(0);  // the whole nibble
  // A controller mode replaces all four bits. Mode 0 writes 14, so bit 0, set above by
  // ClampCtrlTestIn, is gone.
  EXPECT_EQ(SvSet::SwitchState[30], 14);
}

// SendToHardware gates the port only. The image and the debug listing must follow each call even
// when no word leaves.
TEST_F(SvSetTest, WithoutHardwareTheImageAndListingStillFollow) {
  SvSet::SendToHardware = false;
  SvSet::DebugWrite = true;
  NotebookCapture::ClearLines();
  SvSet::SendDAC12(11, 0x0ABC);
  SvSet::EnableRpel(true);
  SvSet::EnableCmdCel(true);
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(SvSet::SwitchState[11], 0x0ABC);
  // Bits 1 and 3 from the two setters, 2 + 8 = 10, collected in bank 2 although nothing was sent.
  EXPECT_EQ(SvSet::SwitchState[2], 0x0A);
  const auto& lines = NotebookCapture::Lines();
  // One line per call: the four words of a 12-bit code count as a single entry, with the code in
  // decimal (0xABC is 2748). A bank is listed as letters A to D for bits 0 to 3, with a dash for a
  // cleared bit.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "IC21B [11] 2748");
  EXPECT_EQ(lines[2].text, "IC56  [ 2] -B-D");
  SvSet::DebugWrite = false;
  SvSet::MuxChannel(16);
  // Channel 16 is refused before the image is touched, so bank 34 (0x22) keeps its 0.
  EXPECT_EQ(SvSet::SwitchState[34], 0);
}

// NaN has no place in the range and becomes mid-scale, 128 or 2048, which stands for 0 V. Other
// values are limited by the caller's lower bound and the DAC's top code, so 10 with a lower bound
// of 12 gives 12, and the infinities end at the limits.
TEST_F(SvSetTest, ConversionsClipAndRoundHalfAway) {
  struct Case {
    double x, lower;
    int32_t dac8, dac12;
  } cases[] = {{NAN, 0, 128, 2048}, {-3, 0, 0, 0},       {300, 0, 255, 300}, {10, 12, 12, 12},
               {127.5, 0, 128, 128}, {5000, 0, 255, 4095}, {INFINITY, 0, 255, 4095}, {-INFINITY, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(SvSet::ClipToDac8(c.x, c.lower), c.dac8);
    EXPECT_EQ(SvSet::ClipToDac12(c.x, c.lower), c.dac12);
  }
  EXPECT_EQ(SvSet::VoltsToDac8Units(0), 128);
  EXPECT_EQ(SvSet::VoltsToDac12Units(0), 2048);
  // 1 V lies beyond the reach of the 12-bit DAC, so the code stops at the top.
  EXPECT_EQ(SvSet::VoltsToDac12Units(1), 4095);
  // Codes count from mid-scale: (255 - 128) x 4 mV is 0.508 V, and on the next line (4095 - 2048)
  // x 0.25 mV is 0.51175 V.
  EXPECT_DOUBLE_EQ(SvSet::Dac8UnitsToVolts(255), 0.508);
  EXPECT_DOUBLE_EQ(SvSet::Dac12UnitsToVolts(4095), 0.51175);
  EXPECT_EQ(SvSet::IcelFilterSection1ToSection2Units(177), 198);
  // The section 2 code is larger than the section 1 code, so high inputs are held at the eight-bit
  // limit.
  EXPECT_EQ(SvSet::IcelFilterSection1ToSection2Units(250), 255);
  EXPECT_EQ(SvSet::IC_Kind(0), SvSet::kSwitch);
  EXPECT_EQ(SvSet::IC_Kind(5), SvSet::kDac8);
  EXPECT_EQ(SvSet::IC_Kind(45), SvSet::kDac12);
  EXPECT_EQ(SvSet::IC_Kind(47), SvSet::kNoChip);
  char text[32];
  // A number without a chip still gives a printable line, with question marks for the name and
  // dashes for the switches.
  SvSet::SwitchToString(47, text, sizeof text);
  EXPECT_STREQ(text, "????  [47] ----");
}

TEST_F(SvSetTest, InitialStateSequence) {
  SvSet::InitHardware(true);
  // The list is cumulative, because each switch word shows what earlier steps left in its bank.
  // Deselecting the EEPROM sets bit 3 of bank 6, so later words for that bank read 0x0608. In bank
  // 14 the second filter call sets bit 1, which is still there when the gain range is sent. Moving
  // a step in InitHardware changes these words even if the final state is the same.
  const std::vector<uint16_t> expected = {
      0x04FF, 0x13FF,                  // DAC8 4 and 19
      0x0600,                          // active
      0x0608,                          // EEPROM deselected
      0x0200,                          // test stimulus grounded
      0x1E00, 0x2A00,                  // actual and compensation actual grounded
      0x1C00,                          // stimulus filter in
      0x0200, 0x0608, 0x0200,          // commands to the electrodes off, R-pel off
      0x0608,                          // VC source 0
      0x05FF,                          // stimulus filter code
      0x0A00, 0x0A10, 0x0A28, 0x0A30,  // V-cel offset 2048
      0x0A40, 0x0A50, 0x0A68, 0x0A70,  // V-pel offset
      0x0C00, 0x0C10, 0x0C28, 0x0C30,  // I-cel offset
      0x2C00, 0x2C10, 0x2C28, 0x2C30,  // V-comp offset
      0x2C40, 0x2C50, 0x2C68, 0x2C70,  // I-comp offset
      0x1E0D,                          // clamp controller mode 2
      0x0C40, 0x0C50, 0x0C68, 0x0C70,  // clamp controller offset
      0x20FF, 0x21FF,                  // clamp tau and gain
      0x280F, 0x281F, 0x282F, 0x2830,  // compensation scale 4095
      0x2A0E,                          // compensation controller mode 0
      0x2840, 0x2850, 0x2868, 0x2870,  // compensation controller offset
      0x26FF, 0x27FF,                  // compensation tau and gain
      0x0E00, 0x0E02, 0x0E02,          // I-cel filter test inputs, gain test input off
      0x100A,                          // filter range high
      0x140B, 0x150B, 0x160B, 0x170B,  // section frequencies 11
      0x182C, 0x19A4, 0x1A45, 0x1B69,  // section gains and Q
      0x0E02,                          // gain range low
      0x12FF,                          // I-cel gain
      0x2200,                          // multiplexer channel 0
      0x2401,                          // multiplexer output internal
      0x0201,                          // test stimulus internal
      0x1C00,                          // clamp mode 0
      0x0800, 0x2E00,                  // V-cel and V-comp enabled
  };
  EXPECT_EQ(Received(), expected);
  ClearReceived();
  // Emptied again so that the standby run starts from the same image as the first one.
  SvSet::InitModule();
  SvSet::InitHardware(false);
  const std::vector<uint16_t> standby = Received();
  ASSERT_GE(standby.size(), 3u);
  // The two DAC8 words come first, so index 2 is the active/standby word; bit 2 set means standby.
  EXPECT_EQ(standby[2], 0x0604);  // standby
  // The test did not turn the flag on after the last InitModule, so it must be on once
  // InitHardware has returned.
  EXPECT_TRUE(SvSet::SendToHardware);
}

}  // namespace
