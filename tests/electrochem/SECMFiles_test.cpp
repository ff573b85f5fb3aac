// The scan block of a series: the 96 bytes each scan mode writes, in both
// byte orders, the shared offsets, and the empty scanning-probe interface.
#include "electrochem/SECMFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Bytes.h"
#include "config/Setup.h"
#include "electrochem/scan/SECMBase.h"
#include "electrochem/scan/SECMProcs.h"
#include "records/Vivero.h"

namespace {

using Block = std::vector<uint8_t>;

void PutF(Block& b, size_t at, double v, bool swapped) {
  float f = static_cast<float>(v);
  uint8_t raw[4];
  std::memcpy(raw, &f, 4);
  for (size_t i = 0; i < 4; ++i) b[at + i] = swapped ? raw[3 - i] : raw[i];
}
void PutW(Block& b, size_t at, uint16_t v, bool swapped) {
  uint8_t raw[2];
  std::memcpy(raw, &v, 2);
  b[at] = swapped ? raw[1] : raw[0];
  b[at + 1] = swapped ? raw[0] : raw[1];
}

// A record with every field set to a distinct float-exact value.
SECMFiles::ScanRecord Filled(uint8_t mode) {
  SECMFiles::ScanRecord r{};
  std::memcpy(r.Code, "MIRL", 4);
  r.ScanMode = mode;
  r.Byte5 = 5;
  r.Byte6 = 6;
  r.Byte7 = 7;
  double* reals[] = {&r.S1,  &r.S2,  &r.S3,  &r.S4,  &r.S5,  &r.S6,  &r.S7,  &r.S8,  &r.S9,
                     &r.S10, &r.S11, &r.S12, &r.S13, &r.S14, &r.S15, &r.S16, &r.S17, &r.S18,
                     &r.S19, &r.S20, &r.S21, &r.S22, &r.S23, &r.S24, &r.S25, &r.S26};
  for (size_t i = 0; i < std::size(reals); ++i) *reals[i] = static_cast<double>(i + 1) + 0.5;
  r.Word1 = 0x1234;
  r.Word2 = 0xABCD;
  r.Byte196 = 196;
  r.Byte197 = 197;
  return r;
}

// The block the format gives for Filled(mode), written independently of the
// converter from the offset table.
Block Expected(uint8_t mode, bool swapped) {
  const SECMFiles::ScanRecord r = Filled(mode);
  Block b(96, 0);
  std::memcpy(b.data(), "MIRL", 4);
  b[4] = r.Byte6;
  b[5] = mode;
  b[6] = r.Byte5;
  b[7] = r.Byte7;
  auto in = [mode](std::initializer_list<int> modes) {
    for (int m : modes)
      if (m == mode) return true;
    return false;
  };
  const bool line = in({7, 8, 15, 16});
  PutF(b, 8, r.S1, swapped);
  PutF(b, 12, r.S2, swapped);
  PutF(b, 16, r.S3, swapped);
  PutF(b, 28, r.S9, swapped);
  PutF(b, 32, mode == 6 ? r.S12 : r.S14, swapped);
  PutF(b, 36, mode == 6 ? r.S13 : r.S15, swapped);
  PutF(b, 60, r.S4, swapped);
  PutF(b, 64, r.S5, swapped);
  PutF(b, 68, r.S6, swapped);
  PutW(b, 72, r.Word1, swapped);
  PutW(b, 74, r.Word2, swapped);
  if (line) {
    b[6] = r.Byte196;
    PutF(b, 20, r.S22, swapped);
    PutF(b, 24, r.S23, swapped);
    PutF(b, 40, r.S16, swapped);
    PutF(b, 48, r.S19, swapped);
    PutF(b, 52, r.S20, swapped);
    PutF(b, 56, r.S21, swapped);
  }
  if (in({2, 3, 4, 5, 6, 13, 14, 17})) PutF(b, 20, r.S7, swapped);
  if (in({3, 4, 5, 6, 13, 14, 17})) PutF(b, 24, r.S8, swapped);
  if (mode == 1) PutF(b, 40, r.S10, swapped);
  if (in({3, 4, 13})) PutF(b, 40, r.S11, swapped);
  if (mode == 17) {
    PutF(b, 40, r.S24, swapped);
    PutF(b, 48, r.S25, swapped);
    PutF(b, 52, r.S26, swapped);
  }
  if (in({3, 4, 5, 7, 8, 13, 14, 15, 16, 17})) PutF(b, 44, r.S17, swapped);
  if (in({2, 3, 4, 5, 7, 8, 13, 14, 15, 16, 17})) PutF(b, 76, r.S18, swapped);
  if (mode == 7 || mode == 8) b[80] = r.Byte197;
  return b;
}

Block Reversed(const Block& native) {
  // Written natively, then every 4-byte real and 2-byte word reversed: what
  // a writer of the other byte order produces.
  Block b = native;
  for (size_t at : {8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 64, 68, 76})
    std::reverse(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
  for (size_t at : {72, 74}) std::swap(b[at], b[at + 1]);
  return b;
}

// Every mode writes the fields its row of the table lists, and nothing else;
// a block of the other byte order reads back to the same record as the
// native block (the code characters unswapped).
TEST(ScanBlock, EachModeWritesItsFieldsInBothByteOrders) {
  for (uint8_t mode = 0; mode <= 19; ++mode) {
    const SECMFiles::ScanRecord r = Filled(mode);
    Block written(96, 0xEE);
    ASSERT_TRUE(SECMFiles::ScanToFile(r, written.data()));
    const Block native = Expected(mode, false);
    EXPECT_EQ(written, native) << "mode " << int(mode);
    EXPECT_EQ(Reversed(native), Expected(mode, true)) << "mode " << int(mode);
    SECMFiles::ScanRecord fromNative{}, fromSwapped{};
    ASSERT_TRUE(SECMFiles::FileToScan(native.data(), fromNative, false));
    const Block swapped = Expected(mode, true);
    ASSERT_TRUE(SECMFiles::FileToScan(swapped.data(), fromSwapped, true));
    EXPECT_EQ(std::memcmp(&fromNative, &fromSwapped, sizeof fromNative), 0) << "mode " << int(mode);
    EXPECT_EQ(std::memcmp(fromSwapped.Code, "MIRL", 4), 0);
    EXPECT_EQ(fromSwapped.Word2, 0xABCD);
    // What the mode stores comes back; the rest reads as the shared or zero
    // bytes.
    Block again(96, 0);
    ASSERT_TRUE(SECMFiles::ScanToFile(fromSwapped, again.data()));
    EXPECT_EQ(again, native) << "mode " << int(mode);
  }
}

// A series of this program stores 96 zero bytes; mode 6 writes S12 over S14
// at offset 32, and both read back with that value.
TEST(ScanBlock, ZeroRecordAndSharedOffsets) {
  Block b(96, 0x55);
  ASSERT_TRUE(SECMFiles::ScanToFile(SECMFiles::ScanRecord{}, b.data()));
  EXPECT_EQ(b, Block(96, 0));
  SECMFiles::ScanRecord r{};
  r.ScanMode = 6;
  r.S12 = 2.5;
  r.S14 = 7.25;
  ASSERT_TRUE(SECMFiles::ScanToFile(r, b.data()));
  SECMFiles::ScanRecord back{};
  ASSERT_TRUE(SECMFiles::FileToScan(b.data(), back, false));
  EXPECT_EQ(back.S12, 2.5);
  EXPECT_EQ(back.S14, 2.5);
  EXPECT_FALSE(SECMFiles::FileToScan(nullptr, back, false));
  EXPECT_FALSE(SECMFiles::ScanToFile(r, nullptr));
}

// The interface is empty: the switch cannot stay on, a Mirelt event is not
// executed, no position is reported; microscope traces are computed traces
// of kinds 81..90.
TEST(ScanningProbe, InterfaceAnswersAndTraceTest) {
  Setup::Settings.SECM = true;
  EXPECT_TRUE(SECMProcs::InitDialog());
  EXPECT_FALSE(Setup::Settings.SECM);
  double value = 3.0;
  EXPECT_FALSE(SECMProcs::GetParam(1, value));
  EXPECT_EQ(value, 3.0);
  EXPECT_TRUE(SECMProcs::ScaleAllDialogPos(true));
  EXPECT_FALSE(SECMProcs::ScaleAllDialogPos(false));
  EXPECT_FALSE(SECMProcs::HasFocusAxis());
  EXPECT_TRUE(SECMProcs::ProcessSettings(true));
  SECMProcs::ScanParams.S1 = 4;
  SECMProcs::InitAllModules();
  EXPECT_EQ(SECMProcs::ScanParams.S1, 0);

  struct Case {
    uint8_t dataKind;
    int32_t kind;
    bool secm;
  };
  const Case cases[] = {{4, 81, true}, {4, 90, true}, {4, 80, false}, {4, 91, false}, {0, 85, false}};
  for (const Case& c : cases) {
    Vivero::TraceRecord trace{};
    trace.DataKind = c.dataKind;
    trace.SourceNumber = c.kind;
    EXPECT_EQ(SECMBase::IsSecmTrace(&trace), c.secm) << int(c.dataKind) << " " << c.kind;
  }
  EXPECT_FALSE(SECMBase::IsSecmTrace(nullptr));
}

}  // namespace
