/*
 * Checks the conversion between the amplifier state record in memory and its two file layouts, the
 * 400-byte block and the older 104-byte one. For the 400-byte block, a table of offsets kept apart
 * from the code under test builds the expected bytes from a sample record; these are compared with
 * what the writer produces and, in reversed order, fed to the reader. Old blocks are put together
 * byte by byte, since their layout depends on a tag at the end. Further tests feed cut, flipped
 * and out-of-range blocks to the readers. The fixture initialises both modules before each test,
 * ahead of the first conversion.
 */
#include "amplifier/q9core/Q9StateFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "amplifier/q9core/Q9StateFileV8.h"
#include "base/Bytes.h"

namespace {

using Record = Q9Types::Q9StateRecord;

// One field of a block as the file format lists it: offset, width, kind
// (0 bytes copied as they are, 1 a number swapped as a unit, 2 a 64-bit real
// held as a 32-bit float in the block) and the field's bytes in memory.
struct Field {
  int32_t offset, width, kind;
  // Yields the bytes in host order; Expected does the reversing, so an entry never has to know the
  // byte order of the block.
  std::function<std::vector<uint8_t>(const Record&)> bytes;
};

template <typename T>
std::vector<uint8_t> Raw(const T& v) {
  // The result is as long as the type of the argument, so a record member of another type than the
  // table assumes shows up as a wrong width in Expected.
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
// Narrows before copying, giving the 4 bytes of a float and not the 8 of the record's double.
std::vector<uint8_t> Single(double v) { return Raw(static_cast<float>(v)); }
// Gives exactly 0 or 1, the two values a flag byte may have in a written block.
std::vector<uint8_t> Flag(bool v) { return {static_cast<uint8_t>(v ? 1 : 0)}; }

// Each macro makes one table entry whose lambda reads the named member. F8 and F2 are numbers and
// get reversed for the other byte order; B1, FL and TX stay as they are. TX takes the whole
// capacity of a text, including what follows its 0 byte.
#define F8(off, name) {off, 8, 1, [](const Record& r) { return Raw(r.name); }}
#define F2(off, name) {off, 2, 1, [](const Record& r) { return Raw(r.name); }}
#define B1(off, name) {off, 1, 0, [](const Record& r) { return Raw(static_cast<uint8_t>(r.name)); }}
#define FL(off, name) {off, 1, 0, [](const Record& r) { return Flag(r.name); }}
#define TX(off, n, name) {off, n, 0, [](const Record& r) { return std::vector<uint8_t>(r.name, r.name + n); }}

// The 400-byte block, field by field (without bytes 80..95, which follow the C-slow-2 rule).
const std::vector<Field>& BlockFields() {
  // Built on the first call and shared afterwards. The 8-byte numbers all start at multiples of 8,
  // and the last one, at 392, ends the block at 400. A field added here must not overlap another,
  // because Expected would silently let the later entry win.
  static const std::vector<Field> fields = {
      TX(0, 8, StateId),        F8(8, CurrentGain),      F8(16, ImonBandwidth),    F8(24, Filter2Frequency),
      F8(32, RsValue),          F8(40, RsFraction),      F8(48, GLeak),            F8(56, CFast1),
      F8(64, CFast2),           F8(72, CFastTau),        F8(96, StimDacScale),     F8(104, CCStimScale),
      F8(112, VHold),           F8(120, VHoldRequested), F8(128, VpOffset),        F8(136, VLiquidJunction),
      F8(144, CCIHold),         F8(152, CSlowStimVolts), F8(160, CCTrackHold),     F8(168, TimeoutCSlow),
      F8(176, SearchDelay),     F8(184, GMembrane),      F8(192, Reserved),        TX(200, 8, SerialNumber),
      F2(208, BoardCount),      F2(210, CSlowCycles),    F2(212, ImonAdc),         F2(214, VmonAdc),
      F2(216, MuxAdc),          F2(218, TestDac),        F2(220, StimDac),         F2(222, StimDacOffset),
      F2(224, MaxDigBitOut),    FL(226, HasCFastHigh),   FL(227, CFastHigh),       FL(228, HasBathSense),
      FL(229, BathSense),       FL(230, HasFilter2Routing), B1(231, Filter2Kind),  B1(232, AmplKind),
      FL(233, IsQor9N),         B1(234, ADBoard),        B1(235, BoardVersion),    B1(236, Board),
      B1(237, Mode),            B1(238, Range),          B1(239, Filter2Response), FL(240, RsOn),
      B1(241, CSlowRange),      B1(242, CCRange),        B1(243, CCGain),          FL(244, StimPathBit),
      B1(245, ExtStimPath),     B1(246, CCTrackTau),     FL(247, Clipping),        FL(248, RepetitiveCSlow),
      B1(249, VCCSlowRange),    FL(251, HasCCFast),      FL(252, HasCCRange01),    FL(253, HasCCRange1),
      FL(254, HasTrueCC),       FL(255, HasInternalVmon), FL(256, HasHighCCRanges), B1(257, Selector),
      FL(258, InvertCurrent),   B1(259, CFastStatus),    B1(260, CSlowStatus),     FL(261, HasVmonX100),
      FL(262, TestDacActive),   B1(263, MuxAdcSource),   F8(264, Filter1Bandwidth), F8(272, StimScale),
      B1(280, Gain),            B1(281, Filter1),        FL(282, StimFilter),      FL(283, RsSlow),
      FL(285, CCCFast),         B1(286, CCSpeed),        B1(287, Filter2Source),   B1(288, TestRange),
      B1(289, TestDacPath),     B1(290, MuxChannel),     B1(291, MuxGain),         FL(292, VmonX100),
      FL(293, MuxRouting),      B1(294, BoardGroup),     F8(296, StimFilterFrequency), F8(304, RsTau),
      F8(312, DacToAdcDelay),   F8(320, InputFilterTau), F8(328, OutputFilterTau), F8(336, VmonFactor),
      TX(344, 16, CalibrationDate), F8(360, VmonOffset), B1(368, EEPROMKind),      FL(369, VrefX2),
      FL(370, HasVrefX2),       FL(371, SubtractCSlow2), F8(376, CCStimDacScale),  F8(384, VmonBandwidth),
      F8(392, VmonFilterFrequency)};
  return fields;
}

// Bytes 80..95 hold either two doubles or four floats. The choice also sets the unit of swapping,
// 8 bytes or 4, so a reader must look at the flag in byte 371 before it swaps this range. That
// flag is a single byte and reads the same in both byte orders.
std::vector<Field> CSlowFields(bool cslow2) {
  if (cslow2)
    return {{80, 4, 1, [](const Record& r) { return Single(r.CSlow); }},
            {84, 4, 1, [](const Record& r) { return Single(r.CSlow2); }},
            {88, 4, 1, [](const Record& r) { return Single(r.GSeries); }},
            {92, 4, 1, [](const Record& r) { return Single(r.RSeries2); }}};
  return {F8(80, CSlow), F8(88, GSeries)};
}
#undef F8
#undef F2
#undef B1
#undef FL
#undef TX

// A record whose every field holds a value of its own, in their ranges.
Record Sample(bool cslow2) {
  // Starts from zero, so flags not listed below are false and the text fields are padded with 0
  // bytes, which TX compares too.
  Record r{};
  std::strcpy(r.StateId, "QOR_v9");
  std::strcpy(r.SerialNumber, "5432198");
  std::strcpy(r.CalibrationDate, "12-Dec-2026");
  // Counts up in thirds: CurrentGain gets about 1.583, ImonBandwidth 1.917 and so on. No two of
  // these fields are equal, so two exchanged offsets change the block.
  double v = 1.25;
  for (double* d : {&r.CurrentGain, &r.ImonBandwidth, &r.Filter2Frequency, &r.RsValue, &r.RsFraction, &r.GLeak,
                    &r.CFast1, &r.CFast2, &r.CFastTau, &r.StimDacScale, &r.CCStimScale, &r.VHold, &r.VHoldRequested,
                    &r.VpOffset, &r.VLiquidJunction, &r.CCIHold, &r.CSlowStimVolts, &r.CCTrackHold,
                    &r.TimeoutCSlow, &r.SearchDelay, &r.GMembrane, &r.Reserved, &r.Filter1Bandwidth, &r.StimScale,
                    &r.StimFilterFrequency, &r.RsTau, &r.DacToAdcDelay, &r.InputFilterTau, &r.OutputFilterTau,
                    &r.VmonFactor, &r.VmonOffset, &r.CCStimDacScale, &r.VmonBandwidth, &r.VmonFilterFrequency})
    *d = (v += 1.0 / 3);
  // The loop left about 6.58 here, which the reader would take for nA and scale down, and the
  // round trip would not compare equal.
  r.CCIHold = 2e-6;  // below the nA repair limit
  r.CSlow = 21.3e-12;
  r.GSeries = 1.7e-7;
  // Without the flag the block has no room for these two and the reader returns 0, so the sample
  // must hold 0 as well.
  r.CSlow2 = cslow2 ? 4.4e-12 : 0;
  r.RSeries2 = cslow2 ? 33e6 : 0;
  // Runs 223, 146, 69, -8 down to -393. Both signs occur, and the two bytes of each value differ
  // (223 is 0x00DF), so a forgotten swap cannot go unnoticed.
  int16_t i = 300;
  for (int16_t* n : {&r.BoardCount, &r.CSlowCycles, &r.ImonAdc, &r.VmonAdc, &r.MuxAdc, &r.TestDac, &r.StimDac,
                     &r.StimDacOffset, &r.MaxDigBitOut})
    *n = static_cast<int16_t>(i -= 77);
  r.Filter2Kind = 3;
  r.AmplKind = 4;
  r.ADBoard = 2;
  r.BoardVersion = 'Q';
  r.Board = 3;
  r.Mode = 2;
  r.Range = 2;
  r.Filter2Response = 4;
  r.CSlowRange = 3;
  r.CCRange = 5;
  r.CCGain = 2;
  r.ExtStimPath = 2;
  r.CCTrackTau = 7;
  r.VCCSlowRange = 1;
  r.Selector = 6;
  r.CFastStatus = 1;
  r.CSlowStatus = 2;
  r.MuxAdcSource = 1;
  r.Gain = 5;
  r.Filter1 = 3;
  r.CCSpeed = 2;
  r.Filter2Source = 2;
  r.TestRange = 3;
  r.TestDacPath = 4;
  r.MuxChannel = 14;
  r.MuxGain = 1;
  r.BoardGroup = 9;
  r.EEPROMKind = 2;
  // The flags set are mixed with ones left false; bytes 251 to 256, for instance, become 0, 1, 0,
  // 1, 0, 1, so a shift by one byte there is seen.
  for (bool* b : {&r.HasCFastHigh, &r.BathSense, &r.IsQor9N, &r.RsOn, &r.StimPathBit, &r.RepetitiveCSlow,
                  &r.HasCCRange01, &r.HasTrueCC, &r.HasHighCCRanges, &r.HasVmonX100, &r.StimFilter, &r.CCCFast,
                  &r.VmonX100, &r.VrefX2})
    *b = true;
  // This flag selects the layout of bytes 80..95, both in the writer and in Expected.
  r.SubtractCSlow2 = cslow2;
  return r;
}

// The block as the format describes it, in native or reversed byte order.
std::vector<uint8_t> Expected(const Record& r, bool reversed) {
  // Bytes that no table entry covers are expected to be 0.
  std::vector<uint8_t> block(400, 0);
  std::vector<Field> fields = BlockFields();
  // The layout comes from the record's own flag, not from a parameter, so the block and its byte
  // 371 always agree.
  for (const Field& f : CSlowFields(r.SubtractCSlow2)) fields.push_back(f);
  for (const Field& f : fields) {
    std::vector<uint8_t> b = f.bytes(r);
    // Guards the table itself: an entry whose member has another size than its stated width is
    // reported with its offset.
    EXPECT_EQ(static_cast<int32_t>(b.size()), f.width) << f.offset;
    // Only numbers turn round. On a little-endian host BoardCount 223 is DF 00 and becomes 00 DF,
    // while texts and single bytes keep their order.
    if (reversed && f.kind == 1) std::reverse(b.begin(), b.end());
    std::copy(b.begin(), b.end(), block.begin() + f.offset);
  }
  return block;
}

// Compares two records through the blocks they produce, since the structs may differ in padding
// and in fields that are not stored. CSlow2 and RSeries2 are compared directly as well, because
// the layout with two doubles leaves them out.
void ExpectSameRecord(const Record& a, const Record& b) {
  std::vector<uint8_t> x(400), y(400);
  Q9StateFile::StateToFile(a, x.data());
  Q9StateFile::StateToFile(b, y.data());
  EXPECT_EQ(x, y);
  EXPECT_EQ(a.CSlow2, b.CSlow2);
  EXPECT_EQ(a.RSeries2, b.RSeries2);
}

class Q9StateFileTest : public ::testing::Test {
 protected:
  // Runs before each test, so both init functions have to tolerate repeated calls within one
  // process.
  void SetUp() override {
    Q9StateFile::ModuleInit();
    Q9StateFileV8::ModuleInit();
  }
};

TEST_F(Q9StateFileTest, BlockBytesAndRoundTripInBothByteOrders) {
  for (bool cslow2 : {false, true}) {
    Record r = Sample(cslow2);
    // The filler shows that the writer sets each of the 400 bytes itself: a gap it skipped would
    // still hold 0xEE instead of 0.
    std::vector<uint8_t> block(400, 0xEE);
    Q9StateFile::StateToFile(r, block.data());
    EXPECT_EQ(block, Expected(r, false)) << cslow2;  // uncovered bytes (250, 284, 295, 372..375) are 0
    EXPECT_TRUE(Q9StateFile::IsQorState(block.data()));

    Record native{};
    Q9StateFile::FileToState(block.data(), native, false);
    // 32-bit floats under the C-slow-2 rule: single precision
    Record want = r;
    // ExpectSameRecord demands exact equality, so the wanted values take the same rounding to
    // float that the block imposes.
    if (cslow2) {
      want.CSlow = static_cast<float>(r.CSlow);
      want.GSeries = static_cast<float>(r.GSeries);
      want.CSlow2 = static_cast<float>(r.CSlow2);
      want.RSeries2 = static_cast<float>(r.RSeries2);
    }
    ExpectSameRecord(native, want);
    // Rounding 4.4e-12 to a float moves it by about 2e-19 at most, well inside this limit.
    EXPECT_NEAR(native.CSlow2, r.CSlow2, 1e-18);

    // written by a machine of the other byte order: read with swap
    std::vector<uint8_t> other = Expected(r, true);
    Record swapped{};
    // The same wanted record applies as for the native read: byte order must leave no trace in
    // memory.
    Q9StateFile::FileToState(other.data(), swapped, true);
    ExpectSameRecord(swapped, want);
    // Texts must not be reversed along with the numbers.
    EXPECT_STREQ(swapped.SerialNumber, "5432198");
    EXPECT_STREQ(swapped.CalibrationDate, "12-Dec-2026");
  }
  EXPECT_EQ(Q9StateFile::GetStateBlockFileSize(), 400);
  // The size in memory is that of the whole record, which also has members with no place in the
  // block, such as RefGainTrimDac.
  EXPECT_EQ(Q9StateFile::GetStateBlockRAMSize(), static_cast<int32_t>(sizeof(Record)));
}

TEST_F(Q9StateFileTest, ReadingClearsAndRepairs) {
  Record r = Sample(false);
  r.CSlow2 = 3e-12;  // not stored without the C-slow-2 flag
  r.RSeries2 = 9e6;
  // This field and GetCSlow2 have no offset in the block, so the reader has to reset them.
  r.RefGainTrimDac = 1234;
  r.GetCSlow2 = true;
  // A stored factor of 0 counts as not set. The reader fills in 0.01 when VmonX100 is true and 0.1
  // when it is false, as the second half shows.
  r.VmonFactor = 0;
  r.VmonX100 = true;
  // Zero again means not set; the reader takes over StimDacScale.
  r.CCStimDacScale = 0;
  r.CCIHold = 0.05;  // nA in older blocks
  uint8_t block[400];
  Q9StateFile::StateToFile(r, block);
  Record back{};
  // A leftover value in the target, to tell a reader that clears the field from one that merely
  // leaves it alone.
  back.RefGainTrimDac = 77;
  Q9StateFile::FileToState(block, back, false);
  EXPECT_EQ(back.CSlow2, 0);
  EXPECT_EQ(back.RSeries2, 0);
  EXPECT_EQ(back.RefGainTrimDac, 0);
  EXPECT_FALSE(back.GetCSlow2);
  EXPECT_DOUBLE_EQ(back.VmonFactor, 0.01);
  EXPECT_DOUBLE_EQ(back.CCStimDacScale, r.StimDacScale);
  // 0.05 is too large for a current in amperes, so it is read as nA and multiplied by 1e-9; the
  // 2e-6 used below passes unchanged.
  EXPECT_DOUBLE_EQ(back.CCIHold, 0.05e-9);

  r.VmonX100 = false;
  r.CCIHold = 2e-6;
  // With Mode 4 the stored AmplKind 3 comes back as 0. The sample's pair, Mode 2 with AmplKind 4,
  // survives the round trip test unchanged.
  r.Mode = 4;
  r.AmplKind = 3;
  Q9StateFile::StateToFile(r, block);
  // Reads into the record filled by the first pass, so the values checked next must be replaced
  // and not kept.
  Q9StateFile::FileToState(block, back, false);
  EXPECT_DOUBLE_EQ(back.VmonFactor, 0.1);
  EXPECT_DOUBLE_EQ(back.CCIHold, 2e-6);
  EXPECT_EQ(back.AmplKind, 0);
}

// Another writer's block, or a damaged one: the setting bytes come back as
// stored, also values that name no setting (the readers that name or apply
// a setting bound it themselves), in both byte orders.
TEST_F(Q9StateFileTest, SettingBytesFromAFileComeBackAsStoredAndTextsEnded) {
  struct Setting {
    const char* name;
    int32_t offset;
    uint8_t stored;
    // A pointer to member lets one loop compare each block offset with the record field it belongs
    // to.
    uint8_t Record::*field;
  } settings[] = {
      {"Range", 238, 7, &Record::Range},
      {"Filter2Response", 239, 6, &Record::Filter2Response},
      {"CSlowRange", 241, 9, &Record::CSlowRange},
      {"ExtStimPath", 245, 3, &Record::ExtStimPath},
      {"CCTrackTau", 246, 16, &Record::CCTrackTau},
      {"VCCSlowRange", 249, 4, &Record::VCCSlowRange},
      {"Gain", 280, 9, &Record::Gain},
      {"Filter1", 281, 7, &Record::Filter1},
      {"Filter2Source", 287, 3, &Record::Filter2Source},
      {"TestDacPath", 289, 5, &Record::TestDacPath},
      {"MuxChannel", 290, 200, &Record::MuxChannel},
  };
  // Everything outside the listed settings is 0xFF, which also leaves the texts without a 0 byte.
  std::vector<uint8_t> block(400, 0xFF);
  for (const Setting& s : settings) block[static_cast<size_t>(s.offset)] = s.stored;
  for (bool swap : {false, true}) {
    Record r{};
    Q9StateFile::FileToState(block.data(), r, swap);
    for (const Setting& s : settings) EXPECT_EQ(r.*s.field, s.stored) << s.name << (swap ? " swapped" : "");
    // Eight bytes of 0xFF contain no terminator, so the reader must have put one in. Unlike the
    // two texts below, the state id is used as a 0-terminated string.
    EXPECT_LT(strnlen(r.StateId, sizeof r.StateId), sizeof r.StateId);
    // The serial number and the calibration date may fill their fields
    // without a 0 byte (eight and sixteen characters): they stay whole and
    // are read within their capacity, never as 0-terminated texts.
    EXPECT_EQ(strnlen(r.SerialNumber, sizeof r.SerialNumber), sizeof r.SerialNumber);
    EXPECT_EQ(strnlen(r.CalibrationDate, sizeof r.CalibrationDate), sizeof r.CalibrationDate);
    // written again, the setting bytes are the stored ones
    uint8_t again[400];
    Q9StateFile::StateToFile(r, again);
    // The writer must not clamp either, or loading and saving would change another writer's
    // settings.
    for (const Setting& s : settings) EXPECT_EQ(again[s.offset], s.stored) << s.name;
  }
  EXPECT_FALSE(Q9StateFile::IsQorState(block.data()));
}

TEST_F(Q9StateFileTest, TruncatedAndFlippedBlocksLoad) {
  for (bool cslow2 : {false, true}) {
    Record r = Sample(cslow2);
    uint8_t block[400];
    Q9StateFile::StateToFile(r, block);
    // At size 0 the vector's data pointer may be null, so the reader has to check the size before
    // touching the bytes.
    for (int32_t size = 0; size <= 400; ++size) {
      // an exact-size copy, so that a read past its end is caught
      std::vector<uint8_t> part(block, block + size);
      Record back{};
      // Only the full 400 bytes count as success. The swap argument alternates with the size, so
      // both byte orders meet cut blocks.
      EXPECT_EQ(Q9StateFile::FileToState(part.data(), size, back, size % 2 == 0), size == 400);
      // A failed read still delivers what was there: once the first 8 bytes exist, the state id is
      // filled in.
      if (size >= 8) {
        EXPECT_STREQ(back.StateId, "QOR_v9");
      }
    }
    for (int32_t i = 0; i < 400; ++i) {
      std::vector<uint8_t> flipped(block, block + 400);
      // Turns all eight bits of one byte. At offset 238 the sample's Range 2 becomes 253 and must
      // come back as 253; being single bytes, Range and Filter1 do not depend on the swap
      // argument.
      flipped[static_cast<size_t>(i)] ^= 0xFF;
      Record back{};
      Q9StateFile::FileToState(flipped.data(), back, i % 2 == 1);
      EXPECT_EQ(back.Range, flipped[238]) << i;
      EXPECT_EQ(back.Filter1, flipped[281]) << i;
      EXPECT_LT(strnlen(back.StateId, sizeof back.StateId), sizeof back.StateId) << i;
    }
  }
}

// ---- the old 104-byte block ----

void Put32(std::vector<uint8_t>& b, int32_t offset, double v, bool reversed) {
  // Places the float byte by byte, because many offsets in the old block, such as 6, 38 and 54,
  // are not multiples of 4.
  std::vector<uint8_t> x = Single(v);
  if (reversed) std::reverse(x.begin(), x.end());
  std::copy(x.begin(), x.end(), b.begin() + offset);
}

// An old block with the given tag, built byte by byte.
std::vector<uint8_t> OldBlock(const char* tag, bool reversed) {
  std::vector<uint8_t> b(104, 0);
  b[0] = 1;      // mode
  b[1] = 1;      // range
  b[2] = 3;      // gain
  b[3] = 2;      // filter 1
  b[10] = 1;     // Rs on
  b[11] = 0;
  Put32(b, 6, 3000, reversed);
  Put32(b, 12, 4e6, reversed);
  Put32(b, 16, 0.5, reversed);
  Put32(b, 38, 22e-12, reversed);
  Put32(b, 42, 2.5e-7, reversed);
  Put32(b, 46, 0.25, reversed);  // layout A: stimulus scale; layout B: 47 stimulus filter ...
  // Under layout A these four bytes are stimulus filter, test range, test path and multi-board
  // flag. Layout B has the same four at 47..50, where the first three fall on bytes of the float
  // just written.
  b[50] = 1;
  b[51] = 2;
  b[52] = 3;
  b[53] = 1;
  Put32(b, 54, -0.07, reversed);
  Put32(b, 72, 0.2, reversed);  // nA
  b[66] = 1;
  b[78] = 9;
  int16_t cycles = 12;
  std::vector<uint8_t> c = Raw(cycles);
  if (reversed) std::reverse(c.begin(), c.end());
  std::copy(c.begin(), c.end(), b.begin() + 88);
  Put32(b, 90, 0.005, reversed);
  Put32(b, 94, 2.0, reversed);
  b[98] = 'H';
  // Above 127 on purpose: the board count must be read as an unsigned byte to come out as 200.
  b[99] = 200;
  // A three-character tag gets its closing 0 from the fourth byte, and an empty one becomes four 0
  // bytes.
  std::strncpy(reinterpret_cast<char*>(&b[100]), tag, 4);
  return b;
}

TEST_F(Q9StateFileTest, OldBlockVariants) {
  for (bool reversed : {false, true}) {
    Record r{};
    std::vector<uint8_t> b = OldBlock("877", reversed);
    // The tag decides the layout and the state id: 877 gives QOR_v87, 862 gives QOR_v86 and an
    // empty tag gives QOR_v80.
    ASSERT_TRUE(Q9StateFileV8::FileV8ToStateV9(b.data(), 104, r, reversed));
    EXPECT_STREQ(r.StateId, "QOR_v87");
    EXPECT_EQ(r.ADBoard, 3);  // letter H
    EXPECT_EQ(r.BoardCount, 200);
    EXPECT_EQ(r.BoardVersion, 'H');
    EXPECT_NEAR(r.StimScale, 0.25, 1e-7);
    EXPECT_TRUE(r.StimFilter);
    EXPECT_EQ(r.TestRange, 2);
    EXPECT_EQ(r.TestDacPath, 3);
    EXPECT_TRUE(r.IsQor9N);
    EXPECT_NEAR(r.CSlow, 22e-12, 1e-18);
    EXPECT_NEAR(r.VHold, -0.07, 1e-8);
    // The block holds 0.2 in nA, the record amperes.
    EXPECT_NEAR(r.CCIHold, 0.2e-9, 1e-16);
    EXPECT_EQ(r.CSlowCycles, 12);
    EXPECT_EQ(r.MuxChannel, 9);
    EXPECT_DOUBLE_EQ(r.CurrentGain, 5e9);  // range 1, gain x10
    EXPECT_DOUBLE_EQ(r.Filter1Bandwidth, 10000);
    EXPECT_DOUBLE_EQ(r.RsTau, 1e-5);       // Rs on, not slow, filter 1 at 10 kHz
    EXPECT_EQ(r.CCGain, 1);
    EXPECT_EQ(r.VmonFactor, 0);  // not repaired here

    b = OldBlock("862", reversed);
    // Reads into the same record again, so the 0 expected for StimScale shows that the 0.25 from
    // layout A was cleared.
    ASSERT_TRUE(Q9StateFileV8::FileV8ToStateV9(b.data(), 104, r, reversed));
    EXPECT_STREQ(r.StateId, "QOR_v86");
    EXPECT_EQ(r.StimScale, 0);
    // bytes 47..50 hold stimulus filter, test range, test path, multi-board flag
    EXPECT_EQ(r.StimFilter, b[47] != 0);
    EXPECT_EQ(r.TestRange, b[48]);
    EXPECT_EQ(r.TestDacPath, b[49]);
    EXPECT_EQ(r.IsQor9N, b[50] != 0);

    b = OldBlock("", reversed);
    ASSERT_TRUE(Q9StateFileV8::FileV8ToStateV9(b.data(), 104, r, reversed));
    EXPECT_STREQ(r.StateId, "QOR_v80");
    // Without a tag the bytes at 98 and 99 are ignored: the block still says H and 200, yet the
    // defaults D, one board and ADBoard 0 come back.
    EXPECT_EQ(r.BoardVersion, 'D');
    EXPECT_EQ(r.BoardCount, 1);
    EXPECT_EQ(r.ADBoard, 0);
  }
  struct Letter {
    char letter;
    uint8_t board;
  } letters[] = {{'E', 2}, {'J', 2}, {'G', 1}, {'L', 1}, {'H', 3}, {'M', 0}};
  for (const Letter& l : letters) {
    // The tag must not be empty here, or the board letter would have no effect.
    std::vector<uint8_t> b = OldBlock("862", false);
    b[98] = static_cast<uint8_t>(l.letter);
    Record r{};
    EXPECT_TRUE(Q9StateFileV8::FileV8ToStateV9(b.data(), 104, r, false));
    EXPECT_EQ(r.ADBoard, l.board) << l.letter;
  }
}

TEST_F(Q9StateFileTest, OldBlockDeducedFields) {
  Record r{};
  r.Range = 7;
  r.Gain = 9;
  r.RsOn = true;
  r.RsSlow = true;
  r.Filter1 = 2;
  Q9StateFileV8::FillDeducedV9Fields(r);
  EXPECT_DOUBLE_EQ(r.CurrentGain, 5e7);
  // With RsSlow set the time constant is 1e-4. Without it the value follows filter 1: 1e-5 at 10
  // kHz in the test above, 2e-6 at 30 kHz below.
  EXPECT_DOUBLE_EQ(r.RsTau, 1e-4);
  r.RsSlow = false;
  r.Filter1 = 1;
  r.StimFilter = true;
  // Called again on the same record: deduced fields are computed afresh from the settings, so a
  // caller that changes a setting has to call this again.
  Q9StateFileV8::FillDeducedV9Fields(r);
  EXPECT_DOUBLE_EQ(r.RsTau, 2e-6);
  EXPECT_DOUBLE_EQ(r.Filter1Bandwidth, 30000);
  EXPECT_DOUBLE_EQ(r.StimFilterFrequency, 10000);
  r.RsOn = false;
  Q9StateFileV8::FillDeducedV9Fields(r);
  EXPECT_EQ(r.RsTau, 0);
}

TEST_F(Q9StateFileTest, OldBlockWriterAndTruncation) {
  Record r = Sample(false);
  r.Range = 1;
  r.Gain = 3;
  r.CCIHold = 2e-10;
  // Needs two bytes where the old block has one; only the low byte 0x03 is stored, and the 0x12 is
  // lost.
  r.BoardCount = 0x1203;
  std::vector<uint8_t> b(104, 0);
  Q9StateFileV8::StateV9ToFileV8(r, b.data());
  // The writer uses layout A and its tag 877 although the record came in as QOR_v9, so reading the
  // block back gives QOR_v87.
  EXPECT_EQ(b[100], '8');
  EXPECT_EQ(b[101], '7');
  EXPECT_EQ(b[102], '7');
  EXPECT_EQ(b[103], 0);
  EXPECT_EQ(b[99], 0x03);
  EXPECT_EQ(b[98], 'Q');
  float hold = 0;
  std::memcpy(&hold, &b[72], 4);
  EXPECT_FLOAT_EQ(hold, 0.2f);
  float cslow = 0;
  // Copied out with memcpy, as a float at offset 38 may not be aligned for a direct read.
  std::memcpy(&cslow, &b[38], 4);
  EXPECT_FLOAT_EQ(cslow, static_cast<float>(r.CSlow));
  for (int32_t i : {67, 76, 79, 85}) EXPECT_EQ(b[static_cast<size_t>(i)], 0) << i;
  Record back{};
  ASSERT_TRUE(Q9StateFileV8::FileV8ToStateV9(b.data(), 104, back, false));
  EXPECT_NEAR(back.CCIHold, 2e-10, 1e-16);
  EXPECT_STREQ(back.StateId, "QOR_v87");

  for (int32_t size = 0; size <= 104; ++size) {
    // As with the newer block, a copy of the exact size, and success only at the full 104 bytes.
    std::vector<uint8_t> part(b.begin(), b.begin() + size);
    EXPECT_EQ(Q9StateFileV8::FileV8ToStateV9(part.data(), size, back, size % 2 == 1), size == 104);
  }
  for (int32_t i = 0; i < 104; ++i) {
    std::vector<uint8_t> flipped = b;
    flipped[static_cast<size_t>(i)] ^= 0xFF;
    // Flips in the tag at 100..103 are included, so an unknown tag must still load. The four
    // settings checked sit at the same offsets whichever layout is chosen.
    EXPECT_TRUE(Q9StateFileV8::FileV8ToStateV9(flipped.data(), 104, back, false));
    // A flipped Range of 1 becomes 254. The same read also deduces CurrentGain from the range, so
    // it has to cope with codes that name none.
    EXPECT_EQ(back.Range, flipped[1]) << i;
    EXPECT_EQ(back.Gain, flipped[2]) << i;
    EXPECT_EQ(back.Filter1, flipped[3]) << i;
    EXPECT_EQ(back.CSlowRange, flipped[36]) << i;
  }
}


// A serial number of eight characters and a calibration date of sixteen fill
// their fields without a closing zero; another writer's block may hold them.
TEST_F(Q9StateFileTest, FullWidthSerialNumberAndCalibrationDateAreKeptWhole) {
  for (bool swap : {false, true}) {
    std::vector<uint8_t> block(400, 0);
    std::memcpy(block.data(), "QOR_v9", 6);
    // The eight characters end right where BoardCount starts at 208, and the sixteen of the date
    // where VmonOffset starts at 360. A terminator added by the reader would cut off the last
    // character or spill into the next field.
    std::memcpy(block.data() + 200, "AB123456", 8);
    std::memcpy(block.data() + 344, "17-Dec-2026 0530", 16);
    Record r{};
    Q9StateFile::FileToState(block.data(), r, swap);
    // The length is bounded by the field size because no 0 byte ends the text.
    EXPECT_EQ(std::string(r.SerialNumber, strnlen(r.SerialNumber, sizeof r.SerialNumber)), "AB123456") << swap;
    EXPECT_EQ(std::string(r.CalibrationDate, strnlen(r.CalibrationDate, sizeof r.CalibrationDate)),
              "17-Dec-2026 0530")
        << swap;
    // Filled with 0xEE so that the texts found afterwards can only come from the writer.
    std::vector<uint8_t> back(400, 0xEE);
    Q9StateFile::StateToFile(r, back.data());
    EXPECT_EQ(0, std::memcmp(back.data() + 200, "AB123456", 8)) << swap;
    EXPECT_EQ(0, std::memcmp(back.data() + 344, "17-Dec-2026 0530", 16)) << swap;
  }
}

}  // namespace
