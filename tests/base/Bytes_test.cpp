/*
 * Checks a byte codec that moves record fields between memory and a packed file image, either in
 * the host's byte order or with each item reversed. One list of steps serves reading and writing
 * alike: InitProcs sets the image, its size and the mode, and the steps then run against that
 * shared state until the next InitProcs, SetBase or InitModule. Expected images are built here by
 * hand, so a fault in the codec cannot hide in both sides of a comparison. The remaining tests
 * cover refused steps, the layout check and the plain helpers for swapping, copying, filling and
 * comparing.
 */
#include "base/Bytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A record with one field of every kind the codec handles.
struct Sample {
  char c;
  bool flag;
  uint8_t u8;
  int8_t i8;
  uint16_t set;
  int16_t i16;
  uint16_t c16;
  int32_t i32;
  uint32_t c32;
  int64_t i64;
  float f;
  double d;
  double narrow;  // 4-byte float on file
  char name[8];
  int16_t a16[3];
  int32_t a32[2];
  double a64[2];
  double narrows[3];  // 4-byte floats on file
};

// The file layout: deliberately packed, so most multi-byte items sit at odd
// offsets.
constexpr int kImageSize = 92;

// The mode set by InitProcs decides the direction, so r is the source when writing and the target
// when reading. Offsets, kFields and the push order in BigEndianImage describe one layout and have
// to change together.
void SampleSteps(Sample& r) {
  Bytes::ProcessChar(0, r.c);
  Bytes::ProcessBool(1, r.flag);
  Bytes::ProcessByte(2, r.u8);
  Bytes::ProcessSet16(3, r.set);
  Bytes::ProcessInt16(5, r.i16);
  Bytes::ProcessCard16(7, r.c16);
  Bytes::ProcessInt32(9, r.i32);
  Bytes::ProcessCard32(13, r.c32);
  Bytes::ProcessInt64(17, r.i64);
  Bytes::ProcessSReal(25, r.f);
  Bytes::ProcessLReal(29, r.d);
  Bytes::ProcessSToLReal(37, r.narrow);
  Bytes::ProcessPoly8(41, r.name);
  Bytes::ProcessPoly16(49, r.a16);
  Bytes::ProcessPoly32(55, r.a32);
  Bytes::ProcessPoly64(63, r.a64);
  Bytes::ProcessSToLReals(79, r.narrows);
  Bytes::ProcessByte(91, r.i8);
}

// Where each field lies in the image: offset, item width, item count. The
// test reverses fields itself from this table.
struct FieldSpan {
  // Item k of a field starts at offset + k * width. For {49, 2, 3} that is 49, 51 and 53, and the
  // field ends just before the next one at 55.
  int offset;
  int width;
  int count;
};
const FieldSpan kFields[] = {{0, 1, 1},  {1, 1, 1},  {2, 1, 1},  {3, 2, 1},  {5, 2, 1},  {7, 2, 1},
                             {9, 4, 1},  {13, 4, 1}, {17, 8, 1}, {25, 4, 1}, {29, 8, 1}, {37, 4, 1},
                             {41, 1, 8}, {49, 2, 3}, {55, 4, 2}, {63, 8, 2}, {79, 4, 3}, {91, 1, 1}};

Sample MakeSample() {
  Sample s{};
  s.c = 'Q';
  s.flag = true;
  s.u8 = 0xB5;
  s.i8 = -7;
  s.set = 0x8001;
  s.i16 = -12345;
  s.c16 = 0xBEEF;
  s.i32 = -123456789;
  s.c32 = 0xDEADBEEF;
  s.i64 = -1234567890123456789LL;
  s.f = 3.25f;
  s.d = -1.0e-300;
  // 0.1 has no exact float, so this field changes when it is narrowed; 1.0 and -0.5 below survive
  // unchanged.
  s.narrow = 0.1;
  // The literal fills all 8 bytes: four letters, a 0 byte, two letters and the closing 0. The
  // inner 0 shows that the codec copies the whole array and does not stop at the end of a string.
  std::memcpy(s.name, "Tree\0ab", 8);
  s.a16[0] = 1; s.a16[1] = -2; s.a16[2] = 0x1234;
  s.a32[0] = 0x01020304; s.a32[1] = -5;
  s.a64[0] = 1.5; s.a64[1] = -2.5e10;
  s.narrows[0] = 1.0; s.narrows[1] = -0.5; s.narrows[2] = 1.0e-3;
  return s;
}

// The same sample as the codec must read it back: the narrowed fields come
// back as the nearest float, widened.
Sample Narrowed(Sample s) {
  // Narrowing a second time changes nothing, so callers may pass a sample that is already
  // narrowed.
  s.narrow = static_cast<double>(static_cast<float>(s.narrow));
  for (double& v : s.narrows) v = static_cast<double>(static_cast<float>(v));
  return s;
}

void ExpectSame(const Sample& a, const Sample& b) {
  EXPECT_EQ(a.c, b.c);
  EXPECT_EQ(a.flag, b.flag);
  EXPECT_EQ(a.u8, b.u8);
  EXPECT_EQ(a.i8, b.i8);
  EXPECT_EQ(a.set, b.set);
  EXPECT_EQ(a.i16, b.i16);
  EXPECT_EQ(a.c16, b.c16);
  EXPECT_EQ(a.i32, b.i32);
  EXPECT_EQ(a.c32, b.c32);
  EXPECT_EQ(a.i64, b.i64);
  // Reals are compared by bit pattern, which tells 0.0 from -0.0 and lets a NaN equal itself.
  EXPECT_EQ(std::bit_cast<uint32_t>(a.f), std::bit_cast<uint32_t>(b.f));
  EXPECT_EQ(std::bit_cast<uint64_t>(a.d), std::bit_cast<uint64_t>(b.d));
  EXPECT_EQ(std::bit_cast<uint64_t>(a.narrow), std::bit_cast<uint64_t>(b.narrow));
  // memcmp also covers the bytes behind the inner 0, where a string comparison would stop.
  EXPECT_EQ(0, std::memcmp(a.name, b.name, sizeof a.name));
  EXPECT_EQ(0, std::memcmp(a.a16, b.a16, sizeof a.a16));
  EXPECT_EQ(0, std::memcmp(a.a32, b.a32, sizeof a.a32));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(std::bit_cast<uint64_t>(a.a64[i]), std::bit_cast<uint64_t>(b.a64[i]));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::bit_cast<uint64_t>(a.narrows[i]), std::bit_cast<uint64_t>(b.narrows[i]));
}

// Appends the bytes of v in big-endian order.
template <typename T>
void PutBig(std::vector<uint8_t>& img, T v) {
  uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  // A little-endian host holds 0x8001 as 01 80, so taking the bytes from the last to the first
  // yields 80 01. A big-endian host already has them in that order.
  if constexpr (std::endian::native == std::endian::little) {
    for (size_t i = 0; i < sizeof(T); ++i) img.push_back(b[sizeof(T) - 1 - i]);
  } else {
    for (size_t i = 0; i < sizeof(T); ++i) img.push_back(b[i]);
  }
}

// The sample's image as a big-endian machine writes it, built field by field
// without the codec.
std::vector<uint8_t> BigEndianImage(const Sample& s) {
  // Items are appended without padding, so the order of the pushes alone fixes the offsets.
  std::vector<uint8_t> img;
  img.push_back(static_cast<uint8_t>(s.c));
  img.push_back(s.flag ? 1 : 0);
  img.push_back(s.u8);
  PutBig(img, s.set);
  PutBig(img, s.i16);
  PutBig(img, s.c16);
  PutBig(img, s.i32);
  PutBig(img, s.c32);
  PutBig(img, s.i64);
  PutBig(img, s.f);
  PutBig(img, s.d);
  // PutBig writes sizeof(T) bytes, so the cast to float is what makes this item 4 bytes long
  // instead of 8.
  PutBig(img, static_cast<float>(s.narrow));
  for (char ch : s.name) img.push_back(static_cast<uint8_t>(ch));
  for (int16_t v : s.a16) PutBig(img, v);
  for (int32_t v : s.a32) PutBig(img, v);
  for (double v : s.a64) PutBig(img, v);
  for (double v : s.narrows) PutBig(img, static_cast<float>(v));
  img.push_back(static_cast<uint8_t>(s.i8));
  return img;
}

// Reverses every item of every field of an image, from the field table.
std::vector<uint8_t> ReverseFields(std::vector<uint8_t> img) {
  // Applying this twice restores the image, so it converts in either direction. The image must
  // hold at least kImageSize bytes, as the offsets are not checked here.
  for (const FieldSpan& f : kFields) {
    for (int k = 0; k < f.count; ++k) {
      uint8_t* item = img.data() + f.offset + k * f.width;
      // Half the width is enough, as each swap settles two bytes: width 4 swaps 0 with 3 and 1
      // with 2. Width 1 gives no swaps, which leaves flags and names as they are.
      for (int i = 0; i < f.width / 2; ++i) std::swap(item[i], item[f.width - 1 - i]);
    }
  }
  return img;
}

// Takes a copy because the steps need a modifiable record even when they only read from it.
std::vector<uint8_t> Write(Sample s) {
  std::vector<uint8_t> img(kImageSize, 0xEE);
  // The steps cover all 92 bytes, so neither the 0xEE fill nor these zeros should remain as
  // filler; a skipped field would show up as zeros in the comparison.
  Bytes::SetArray(img.data(), kImageSize, 0);
  Bytes::InitProcs(img.data(), kImageSize, Bytes::ModeWrite);
  SampleSteps(s);
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns one.
  EXPECT_FALSE(Bytes::CodecFailed()) << Bytes::CodecError();
  return img;
}

// The image is a local copy, so every step on it has to run before the return. Later steps need a
// new InitProcs first.
Sample Read(std::vector<uint8_t> img, int32_t mode) {
  // Zeroed fields make a step that stores nothing show up as a mismatch instead of reading an
  // indeterminate value.
  Sample s{};
  Bytes::InitProcs(img.data(), static_cast<int64_t>(img.size()), mode);
  SampleSteps(s);
  EXPECT_FALSE(Bytes::CodecFailed()) << Bytes::CodecError();
  return s;
}

class BytesTest : public ::testing::Test {
 protected:
  // The codec's base, size, mode and failure flag are shared by all tests, so each one starts from
  // a fresh module and leaves no pointer to its own image behind.
  void SetUp() override { Bytes::ModuleInit(); }
  void TearDown() override { Bytes::InitModule(); }
};

}  // namespace

TEST_F(BytesTest, LayoutOfTheSampleRecordIsSound) {
  char err[160];
  Sample s{};
  EXPECT_TRUE(Bytes::CheckLayout(kImageSize, [&] { SampleSteps(s); }, err)) << err;
}

// Both byte orders: images written by a big-endian and a little-endian
// machine, built without the codec, read with the mode each needs here.
TEST_F(BytesTest, ReadsImagesOfBothByteOrders) {
  const Sample want = Narrowed(MakeSample());
  const std::vector<uint8_t> big = BigEndianImage(want);
  ASSERT_EQ(big.size(), static_cast<size_t>(kImageSize));
  const std::vector<uint8_t> little = ReverseFields(big);
  // Exactly one of the two images matches the host, so both reading modes are exercised whichever
  // machine runs the test.
  const bool hostLittle = std::endian::native == std::endian::little;
  const std::vector<uint8_t>& native = hostLittle ? little : big;
  const std::vector<uint8_t>& foreign = hostLittle ? big : little;

  ExpectSame(Read(native, Bytes::ModeReadNative), want);
  ExpectSame(Read(foreign, Bytes::ModeReadSwapped), want);
}

TEST_F(BytesTest, WriteProducesTheNativeImage) {
  const Sample s = MakeSample();
  // Write gets the unnarrowed sample while the expected image comes from the narrowed one, so the
  // codec has to do the rounding to float itself.
  const std::vector<uint8_t> big = BigEndianImage(Narrowed(s));
  const std::vector<uint8_t> native = std::endian::native == std::endian::little ? ReverseFields(big) : big;
  EXPECT_EQ(Write(s), native);
}

TEST_F(BytesTest, RoundTripsInAllThreeModes) {
  const Sample s = MakeSample();
  const std::vector<uint8_t> image = Write(s);
  ExpectSame(Read(image, Bytes::ModeReadNative), Narrowed(s));

  // A swapped image made by reversing each field independently reads back
  // the writer's values in mode 1.
  const std::vector<uint8_t> swapped = ReverseFields(image);
  ExpectSame(Read(swapped, Bytes::ModeReadSwapped), Narrowed(s));

  // Mode 1 on the native image: every multi-byte item reversed, one-byte
  // fields and byte arrays unchanged.
  const Sample r = Read(image, Bytes::ModeReadSwapped);
  const Sample n = Narrowed(s);
  EXPECT_EQ(r.c, n.c);
  EXPECT_EQ(r.flag, n.flag);
  EXPECT_EQ(r.u8, n.u8);
  EXPECT_EQ(r.i8, n.i8);
  EXPECT_EQ(0, std::memcmp(r.name, n.name, sizeof r.name));
  EXPECT_EQ(r.set, Bytes::SwappedSet16(n.set));
  EXPECT_EQ(r.i16, Bytes::SwappedInt16(n.i16));
  EXPECT_EQ(r.c16, Bytes::SwappedCard16(n.c16));
  EXPECT_EQ(r.i32, Bytes::SwappedInt32(n.i32));
  EXPECT_EQ(r.c32, Bytes::SwappedCard32(n.c32));
  EXPECT_EQ(r.i64, Bytes::SwappedInt64(n.i64));
  // A reversed bit pattern may happen to be a NaN, which is unequal to itself as a number, so the
  // bits are compared.
  EXPECT_EQ(std::bit_cast<uint32_t>(r.f), std::bit_cast<uint32_t>(Bytes::SwappedSReal(n.f)));
  EXPECT_EQ(std::bit_cast<uint64_t>(r.d), std::bit_cast<uint64_t>(Bytes::SwappedLReal(n.d)));
  EXPECT_EQ(r.a16[2], Bytes::SwappedInt16(n.a16[2]));
  EXPECT_EQ(r.a32[0], 0x04030201);
  EXPECT_EQ(std::bit_cast<uint64_t>(r.a64[1]), std::bit_cast<uint64_t>(Bytes::SwappedLReal(n.a64[1])));
  // The 4 stored bytes are reversed first and the resulting float is widened afterwards; reversing
  // the 8 bytes of the double would give another value.
  EXPECT_EQ(r.narrow, static_cast<double>(Bytes::SwappedSReal(static_cast<float>(n.narrow))));
}

TEST_F(BytesTest, UnknownModesReadNatively) {
  const Sample s = MakeSample();
  const std::vector<uint8_t> image = Write(s);
  // The image is in native order, so a mode mistaken for the swapped one would return reversed
  // fields and fail the comparison.
  for (int32_t mode : {7, -1, 3}) {
    SCOPED_TRACE(mode);
    ExpectSame(Read(image, mode), Narrowed(s));
  }
}

TEST_F(BytesTest, NarrowingStoresTheNearestFloat) {
  // Only 4 bytes are available, so the step must take the size on file, not the 8 bytes of the
  // double.
  uint8_t img[4];
  double v = 0.1;
  Bytes::InitProcs(img, 4, Bytes::ModeWrite);
  Bytes::ProcessSToLReal(0, v);
  float stored;
  std::memcpy(&stored, img, 4);
  EXPECT_EQ(stored, 0.1f);
  double back = 0;
  Bytes::InitProcs(img, 4, Bytes::ModeReadNative);
  Bytes::ProcessSToLReal(0, back);
  EXPECT_EQ(back, static_cast<double>(0.1f));
  EXPECT_NE(back, 0.1);
}

TEST_F(BytesTest, BooleanBytesReadAsTruthAndWriteAsOne) {
  uint8_t img[3] = {2, 0, 0xFF};
  // Each variable starts with the opposite of the value expected, so a read that stores nothing is
  // noticed.
  bool a = false, b = true, c = false;
  Bytes::InitProcs(img, 3, Bytes::ModeReadSwapped);
  Bytes::ProcessBool(0, a);
  Bytes::ProcessBool(1, b);
  Bytes::ProcessBool(2, c);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_TRUE(c);
  Bytes::InitProcs(img, 3, Bytes::ModeWrite);
  // The byte held 2 before and a is true, so finding 1 afterwards shows that a bool is written in
  // normal form and not left as read.
  Bytes::ProcessBool(0, a);
  uint8_t raw = 7;
  Bytes::ProcessBool(1, raw);  // verbatim byte
  EXPECT_EQ(img[0], 1);
  EXPECT_EQ(img[1], 7);
}

// Steps that reach outside the image are refused: nothing outside the image
// is touched, the field keeps its value and the conversion reports it.
TEST_F(BytesTest, StepsOutsideTheImageAreRefused) {
  struct Case {
    const char* what;
    int32_t mode;
    void (*step)();
  };
  // These are static so that the lambdas can use them without a capture; only lambdas without
  // captures convert to the plain function pointer in Case.
  static int32_t field;
  static int16_t arr[4];
  // The image has bytes 0 to 15. An int32 at 13 needs 13 to 16, four int16 at 10 need 10 to 17,
  // and three floats at 8 need 8 to 19. Five int16 at 0 would fit the image but not the array of
  // four.
  const Case cases[] = {
      {"int32 across the end, write", Bytes::ModeWrite, [] { Bytes::ProcessInt32(13, field); }},
      {"int32 across the end, read", Bytes::ModeReadNative, [] { Bytes::ProcessInt32(13, field); }},
      {"negative offset", Bytes::ModeReadSwapped, [] { Bytes::ProcessInt32(-1, field); }},
      {"offset past the end", Bytes::ModeWrite, [] { Bytes::ProcessInt32(1000, field); }},
      {"array run across the end", Bytes::ModeWrite, [] { Bytes::ProcessPoly16(10, arr); }},
      {"count beyond the memory array", Bytes::ModeReadNative, [] { Bytes::ProcessPoly16(0, arr, 5); }},
      {"count beyond the memory array, write", Bytes::ModeWrite, [] { Bytes::ProcessPoly16(0, arr, 5); }},
      {"widening run across the end", Bytes::ModeReadNative,
       [] {
         static double d[3];
         Bytes::ProcessSToLReals(8, d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t space[32];
    std::memset(space, 0xA5, sizeof space);
    uint8_t* image = space + 8;  // 16 bytes with 8 guard bytes on each side
    field = 0x11223344;
    for (int16_t& a : arr) a = 0x5566;
    Bytes::InitProcs(image, 16, c.mode);
    c.step();
    EXPECT_TRUE(Bytes::CodecFailed());
    EXPECT_STRNE(Bytes::CodecError(), "");
    // The check spans the image as well as the guards: a refused write must not store even the
    // part that would have fitted.
    for (uint8_t b : space) EXPECT_EQ(b, 0xA5);
    EXPECT_EQ(field, 0x11223344);
    for (int16_t a : arr) EXPECT_EQ(a, 0x5566);
  }
  // The last byte of the image is reachable; InitProcs clears the failure.
  uint8_t img[4] = {};
  uint8_t last = 9;
  Bytes::InitProcs(img, 4, Bytes::ModeWrite);
  Bytes::ProcessByte(3, last);
  EXPECT_FALSE(Bytes::CodecFailed());
  EXPECT_EQ(img[3], 9);
  // No image at all.
  Bytes::InitModule();
  Bytes::ProcessByte(0, last);
  EXPECT_TRUE(Bytes::CodecFailed());
}

// The layout check catches the usual slip of a record procedure: an offset
// one off, so that two steps share a byte, or a field past the image end.
TEST_F(BytesTest, LayoutCheckFindsOverlapsAndOverruns) {
  struct R {
    int32_t a;
    int16_t b;
    char name[6];
  } r{};
  char err[160];
  EXPECT_TRUE(Bytes::CheckLayout(12, [&] {
    Bytes::Step(0, r.a);
    Bytes::Step(4, r.b);
    Bytes::Step(6, r.name);
  }, err)) << err;
  // Placed at 3, b takes bytes 3 and 4, and byte 3 is the last one of a, hence the byte named in
  // the message.
  EXPECT_FALSE(Bytes::CheckLayout(12, [&] {
    Bytes::Step(0, r.a);
    Bytes::Step(3, r.b);  // one off: overlaps a
    Bytes::Step(6, r.name);
  }, err));
  EXPECT_NE(std::string(err).find("byte 3"), std::string::npos) << err;
  EXPECT_FALSE(Bytes::CheckLayout(12, [&] {
    Bytes::Step(0, r.a);
    Bytes::Step(4, r.b);
    Bytes::Step(7, r.name);  // one off: last byte past the end
  }, err));
  // Six characters from 7 end at byte 12, while a 12-byte image ends at byte 11.
  EXPECT_NE(std::string(err).find("outside"), std::string::npos) << err;
  // The codec is left in its initial state.
  EXPECT_EQ(Bytes::BasePtr, nullptr);
  EXPECT_EQ(Bytes::CodecMode, Bytes::ModeReadNative);
}

TEST_F(BytesTest, SetBaseMovesWithinAnImageKeepingTheMode) {
  uint8_t img[8] = {};
  int16_t a = 0x0102, b = 0x0304;
  Bytes::InitProcs(img, 8, Bytes::ModeWrite);
  Bytes::ProcessInt16(0, a);
  // Offsets now count from img + 4 and are limited to 4 bytes. The next write works without
  // another InitProcs because the mode is kept.
  Bytes::SetBase(img + 4, 4);
  Bytes::ProcessInt16(0, b);
  Bytes::ProcessInt16(3, b);  // crosses the end of the part
  EXPECT_TRUE(Bytes::CodecFailed());
  int16_t x, y;
  std::memcpy(&x, img, 2);
  std::memcpy(&y, img + 4, 2);
  EXPECT_EQ(x, 0x0102);
  // The refused step at offset 3 leaves the value written before it intact.
  EXPECT_EQ(y, 0x0304);
}

TEST_F(BytesTest, ArraySwapsReverseEachItemAndWorkInPlace) {
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t orig[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Width 3 is not swapped at all and the data stay as they were; a reversal would have given 3 2
  // 1 6 5 4.
  Bytes::SwapArray(3, data, data, 2);
  EXPECT_EQ(0, std::memcmp(data, orig, 8));

  struct Case {
    int width;
    uint8_t want[8];
  };
  const Case cases[] = {{2, {2, 1, 4, 3, 6, 5, 8, 7}}, {4, {4, 3, 2, 1, 8, 7, 6, 5}}, {8, {8, 7, 6, 5, 4, 3, 2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    uint8_t inPlace[8];
    std::memcpy(inPlace, orig, 8);
    // Source and target are the same here, so both ends of an item must be read before either is
    // overwritten. The count is in items: 4, 2 and 1 for the three widths.
    Bytes::SwapArray(c.width, inPlace, inPlace, 8 / c.width);
    EXPECT_EQ(0, std::memcmp(inPlace, c.want, 8));
    uint8_t out[8] = {};
    Bytes::SwapArray(c.width, orig, out, 8 / c.width);
    EXPECT_EQ(0, std::memcmp(out, c.want, 8));
  }
  EXPECT_EQ(Bytes::SwappedInt32(0x01020304), 0x04030201);
  // Both bytes have their top bit set, so a sign extension slipping into the shifted parts would
  // spoil the result.
  EXPECT_EQ(Bytes::SwappedInt16(static_cast<int16_t>(0x80FF)), static_cast<int16_t>(0xFF80));
  EXPECT_EQ(Bytes::SwappedLReal(Bytes::SwappedLReal(-3.75)), -3.75);
}

TEST_F(BytesTest, CopyFillAndCompare) {
  uint8_t a[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The arguments are source, target, count. A simple loop from the front would reread bytes it
  // had just written and repeat 0 1 0 1 0 1 instead of moving 0 to 5.
  Bytes::CopyArray(a, a + 2, 6);  // overlapping forwards
  const uint8_t fwd[10] = {0, 1, 0, 1, 2, 3, 4, 5, 8, 9};
  EXPECT_EQ(0, std::memcmp(a, fwd, 10));
  Bytes::CopyArray(a + 2, a, 6);  // overlapping backwards
  const uint8_t back[10] = {0, 1, 2, 3, 4, 5, 4, 5, 8, 9};
  EXPECT_EQ(0, std::memcmp(a, back, 10));
  // A zero count or a null pointer on either side makes the copy do nothing.
  Bytes::CopyArray(a, a + 1, 0);
  Bytes::CopyArray(nullptr, a, 4);
  Bytes::CopyArray(a, nullptr, 4);
  EXPECT_EQ(0, std::memcmp(a, back, 10));

  uint8_t f[7];
  Bytes::SetArray(f, 7, 0xAB);
  for (uint8_t b : f) EXPECT_EQ(b, 0xAB);
  Bytes::SetArray(f, 0, 0);
  EXPECT_EQ(f[0], 0xAB);

  // Null is unequal even for a count of 0, whereas two real pointers with a count of 0 or less are
  // equal, whatever they point to.
  EXPECT_FALSE(Bytes::Equal(nullptr, f, 0));
  EXPECT_FALSE(Bytes::Equal(f, nullptr, 0));
  EXPECT_TRUE(Bytes::Equal(f, a, 0));
  EXPECT_TRUE(Bytes::Equal(f, a, -3));
  EXPECT_TRUE(Bytes::Equal(a, back, 10));
  EXPECT_FALSE(Bytes::Equal(a, fwd, 10));
}

TEST_F(BytesTest, StepPicksTheWidthFromTheFieldType) {
  struct R {
    uint8_t u;
    int16_t s;
    uint32_t w;
    double d;
    float fa[2];
    int16_t grid[2][2];
    bool flags[2];
  } r{7, -2, 0xA0B0C0D0u, 2.5, {1.5f, -1.5f}, {{1, 2}, {3, 4}}, {true, false}};
  // The lambda refers to r itself, so one list serves the layout check, the write and the read
  // back. The two-dimensional grid counts as a single run of four int16, bytes 23 to 30.
  auto steps = [&] {
    Bytes::Step(0, r.u);
    Bytes::Step(1, r.s);
    Bytes::Step(3, r.w);
    Bytes::Step(7, r.d);
    Bytes::Step(15, r.fa);
    Bytes::Step(23, r.grid);
    Bytes::Step(31, r.flags);
  };
  char err[160];
  // This runs before InitProcs because the check leaves the codec in its initial state, without an
  // image.
  ASSERT_TRUE(Bytes::CheckLayout(33, steps, err)) << err;
  uint8_t img[33] = {};
  Bytes::InitProcs(img, 33, Bytes::ModeWrite);
  steps();
  ASSERT_FALSE(Bytes::CodecFailed());
  const R orig = r;
  // Clearing r after saving it ensures that the values compared below come from the image.
  r = R{};
  Bytes::InitProcs(img, 33, Bytes::ModeReadNative);
  steps();
  EXPECT_EQ(r.u, orig.u);
  EXPECT_EQ(r.s, orig.s);
  EXPECT_EQ(r.w, orig.w);
  EXPECT_EQ(r.d, orig.d);
  EXPECT_EQ(r.fa[1], orig.fa[1]);
  EXPECT_EQ(r.grid[1][0], orig.grid[1][0]);
  EXPECT_EQ(r.flags[0], orig.flags[0]);
  EXPECT_EQ(r.flags[1], orig.flags[1]);
  int16_t s;
  // The item sits at an odd offset, so it is copied out instead of being read through an int16_t
  // pointer.
  std::memcpy(&s, img + 1, 2);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(img[31], 1);
  EXPECT_EQ(img[32], 0);
}
