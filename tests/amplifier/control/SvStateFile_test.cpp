/*
 * Checks that an amplifier state record survives the trip into its fixed-size byte block and back,
 * in both byte orders, and that unsuitable blocks are refused. Filled builds a record with known
 * values. StateToFile turns it into a block, whose bytes are checked at fixed offsets before
 * FileToState reads it again. SameStored then compares the records by writing both out once more,
 * and Swap turns a block into its opposite-endian form. The last two tests cover the
 * identification text, setting bytes of 0xFF, and refused reads that must leave the caller's
 * record untouched.
 */
#include "amplifier/control/SvStateFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/Bytes.h"

namespace {

// A state with every stored field set to a value of its own.
SvTypes::SvStateRecord Filled() {
  // Zeroing first pads the short ID and leaves the four fields that SameStored clears at zero.
  SvTypes::SvStateRecord r{};
  std::memcpy(r.ID, "Sv_v9", 5);
  // every text field full: a text that fills its field has no 0 byte
  std::memcpy(r.CalibDate, "12-Dec-2026 9:41", 16);
  std::memcpy(r.SerialNumber, "SV900001", 8);
  std::memcpy(r.AmplName, "Sivr90Mk", 8);
  r.SaveMode = true;
  r.Version = 'B';
  r.InterfaceKind = 3;
  r.ExtraLetter = 'x';
  r.Active = r.HighVoltage = r.CompControllerOn = r.Mdk88Mux = true;
  r.StimDac = 3;
  r.TestDac = 10;
  r.VmonAdc = 4;
  r.VcelAdc = 6;
  r.ImonAdc = 5;
  r.MuxAdc = 7;
  r.LeakDac = 2;
  r.StimDacScale = 10.5;
  r.ClampMode = 1;
  r.ClampCtrlMode = 3;
  r.VpelOffsetReady = r.VcelOffsetReady = r.IcelOffsetReady = r.VcelEnabled = true;
  r.StimFilter = 7;
  double v = 0.001;
  // Multiplying by -1.7 gives neighbours different signs and sizes: StimFilterTau gets -0.0017,
  // VpelOffset 0.00289. Doubles read into each other's place therefore show up.
  for (double* f : {&r.StimFilterTau, &r.VpelOffset, &r.VcelOffset, &r.IcelOffset, &r.VcompOffset, &r.IcompOffset,
                    &r.PClampCtrlOffset, &r.PIClampCtrlOffset, &r.ClampCtrlGain, &r.ClampCtrlTau, &r.PCompCtrlOffset,
                    &r.PICompCtrlOffset, &r.CompCtrlGain, &r.CompCtrlTau, &r.CompScale, &r.CompScaleOffset,
                    &r.IcelBandwidth, &r.IcelFilterOffset, &r.IcelGain, &r.RpelValue, &r.RcelValue, &r.RcompValue,
                    &r.VmonScale, &r.VmonOffset, &r.StimFilterOffset, &r.VHold, &r.IHold, &r.StimDacOffset})
    *f = (v *= -1.7);
  r.CompSource = 1;
  r.IcelFilter = 21;
  r.IcelFilterRange = 1;
  r.IcompOffsetReady = true;
  r.VCSource = 1;
  r.RpelEnabled = r.TestDacToIcelFilter = true;
  r.CompCtrlMode = 4;
  r.IcelFiltMode = 6;
  r.TestStimMode = 5;
  r.MuxChannel = 15;
  r.RpelReady = r.RcelReady = r.RcompReady = true;
  r.Gain = 9;
  return r;
}

// Works on copies, so the caller's records keep their values. Matching blocks alone would miss a
// field that StateToFile dropped from both, so a few fields are also compared directly in the
// records.
bool SameStored(const SvTypes::SvStateRecord& a, const SvTypes::SvStateRecord& b) {
  SvTypes::SvStateRecord x = a, y = b;
  for (SvTypes::SvStateRecord* r : {&x, &y}) {  // the fields the block leaves out
    r->DigInChannel = r->DigOutChannel = 0;
    r->HwClampCtrlGain = 0;
    r->VcompOffsetReady = false;
  }
  uint8_t bx[SvStateFile::kBlockSize], by[SvStateFile::kBlockSize];
  SvStateFile::StateToFile(x, bx);
  SvStateFile::StateToFile(y, by);
  return std::memcmp(bx, by, sizeof bx) == 0 && x.StimDacScale == y.StimDacScale && x.VHold == y.VHold &&
         x.Gain == y.Gain && std::strcmp(x.CalibDate, y.CalibDate) == 0;
}

// Reverses the multi-byte fields of a block: the block another byte order writes.
void Swap(uint8_t* block) {
  // These offsets must follow the block layout. Single-byte settings, such as those at 72 to 79
  // and 272 to 279, are left out because byte order does not affect them.
  const int two[] = {48, 50, 52, 54, 56, 58, 60};
  for (int o : two) std::swap(block[o], block[o + 1]);
  const int eight[] = {64,  88,  96,  104, 112, 120, 128, 136, 144, 152, 160, 168, 176, 184,
                       192, 200, 208, 224, 232, 240, 248, 256, 264, 280, 288, 296, 304, 312, 320};
  for (int o : eight) std::reverse(block + o, block + o + 8);
}

TEST(SvStateFileTest, LayoutAndRoundTripInBothByteOrders) {
  SvStateFile::ModuleInit();
  const SvTypes::SvStateRecord r = Filled();
  uint8_t block[SvStateFile::kBlockSize];
  // With 0xEE underneath, a gap that StateToFile failed to clear would not pass the zero checks
  // below.
  std::memset(block, 0xEE, sizeof block);
  SvStateFile::StateToFile(r, block);
  EXPECT_EQ(std::memcmp(block, "Sv_v9\0\0\0", 8), 0);
  EXPECT_EQ(block[41], 'B');
  EXPECT_EQ(block[47], 1);
  EXPECT_EQ(block[79], 7);
  EXPECT_EQ(block[279], 9);
  int16_t stimDac = 0;
  // Copying the bytes out avoids an unaligned access and reads them in the machine's own order,
  // the order StateToFile writes.
  std::memcpy(&stimDac, block + 48, 2);
  EXPECT_EQ(stimDac, 3);
  double vHold = 0;
  std::memcpy(&vHold, block + 304, 8);
  EXPECT_EQ(vHold, r.VHold);
  for (int o : {62, 63, 78, 223})
    EXPECT_EQ(block[o], 0) << o;
  for (int o = 80; o < 88; ++o) EXPECT_EQ(block[o], 0) << o;
  for (int o = 328; o < 400; ++o) EXPECT_EQ(block[o], 0) << o;
  // Every step lies inside the block and no two overlap.
  Bytes::InitProcs(block, SvStateFile::kBlockSize, Bytes::ModeWrite);
  SvTypes::SvStateRecord copy = r;
  SvStateFile::ProcessStateRecord(copy);
  EXPECT_FALSE(Bytes::CodecFailed());

  // The four fields that are not stored start nonzero, so finding them cleared afterwards proves
  // that FileToState resets them.
  SvTypes::SvStateRecord back{};
  back.DigInChannel = 17;
  back.DigOutChannel = 9;
  back.HwClampCtrlGain = 3;
  back.VcompOffsetReady = true;
  ASSERT_TRUE(SvStateFile::FileToState(block, back, false));
  EXPECT_TRUE(SameStored(back, r));
  EXPECT_EQ(back.DigInChannel, 0);
  EXPECT_EQ(back.DigOutChannel, 0);
  EXPECT_EQ(back.HwClampCtrlGain, 0);
  EXPECT_FALSE(back.VcompOffsetReady);

  // Swaps in place, so from here the block suits only a read with the last argument true.
  // Unswapped, a MuxAdc of 7 would come back as 1792 (0x0700).
  Swap(block);
  SvTypes::SvStateRecord swapped{};
  ASSERT_TRUE(SvStateFile::FileToState(block, swapped, true));
  EXPECT_TRUE(SameStored(swapped, r));
  EXPECT_EQ(swapped.VHold, r.VHold);
  EXPECT_EQ(swapped.MuxAdc, 7);
}

TEST(SvStateFileTest, WhatCountsAsAClampBlock) {
  const struct {
    const char* id;
    bool sv;
  } ids[] = {{"Sv_v9", true}, {"Sv_v10", true}, {"Sv_", true}, {"QOR_v9", false}, {"sv_v9", false}, {"Sv", false}};
  // The three characters "Sv_" decide, case included; what follows them is free. "Sv" fails
  // because the zeroed block has a 0 byte in third place.
  for (const auto& c : ids) {
    uint8_t block[SvStateFile::kBlockSize] = {};
    std::memcpy(block, c.id, std::strlen(c.id));
    EXPECT_EQ(SvStateFile::Is_Sv_State(block), c.sv) << c.id;
  }
  EXPECT_FALSE(SvStateFile::Is_Sv_State(nullptr));
}

TEST(SvStateFileTest, ReadingKeepsTheStoredSettingBytesAndRefusesWithoutChange) {
  uint8_t block[SvStateFile::kBlockSize];
  std::memset(block, 0xFF, sizeof block);
  std::memcpy(block, "Sv_v9", 5);
  SvTypes::SvStateRecord r{};
  ASSERT_TRUE(SvStateFile::FileToState(block, r, false));
  // Bytes that name no setting come back as the block holds them.
  for (const uint8_t v : {r.StimFilter, r.IcelFilter, r.IcelFilterRange, r.Gain, r.ClampMode, r.ClampCtrlMode,
                          r.CompCtrlMode, r.TestStimMode, r.IcelFiltMode, r.MuxChannel, r.VCSource, r.CompSource})
    EXPECT_EQ(v, 0xFF);
  uint8_t again[SvStateFile::kBlockSize];
  SvStateFile::StateToFile(r, again);
  // Still 0xFF after reading and writing: neither direction clamps an unknown setting or replaces
  // it with a default.
  for (const int32_t o : {72, 73, 79, 272, 279}) EXPECT_EQ(again[o], 0xFF) << "offset " << o;

  const SvTypes::SvStateRecord before = Filled();
  SvTypes::SvStateRecord kept = before;
  // The identification is still valid here, so the length, one byte under 400, is what causes the
  // refusal. The first letter must be spoiled after this call, not before.
  EXPECT_FALSE(SvStateFile::FileToState(block, 399, kept, false));  // short
  block[0] = 'Q';
  EXPECT_FALSE(SvStateFile::FileToState(block, kept, false));  // another amplifier's
  EXPECT_FALSE(SvStateFile::FileToState(nullptr, kept, false));
  EXPECT_TRUE(SameStored(kept, before));
  // The block holds 0xFF for Gain, so a read that stored fields before refusing would leave 255
  // here.
  EXPECT_EQ(kept.Gain, 9);
}

}  // namespace
