/*
 * Checks how SvEEPROM turns the amplifier descriptor and the calibration record into EEPROM images
 * and back. The expected images are laid out here by hand at literal offsets, in either byte
 * order, so a shifted field in the packing shows as a difference. The tests pack a record and
 * compare it with the hand-made image, then unpack images of both orders and compare the values.
 * The last test spoils good images one way at a time and checks the message and that the record
 * keeps its values. The image builders write the checksum last, because it sums the bytes laid
 * down before it.
 */
#include "amplifier/others/SvEEPROM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "amplifier/others/SvScale.h"
#include "base/Bytes.h"
#include "base/GLP.h"

namespace {

using Image = std::vector<uint8_t>;

// The type T decides how many bytes are written, so callers name it where a literal would leave it
// unclear. With reversed set, Put<int32_t>(image, 32, 1, true) leaves 0, 0, 0, 1 at 32 to 35 on a
// little-endian machine. There is no bounds check: at + sizeof(T) must not pass the end of the
// image.
template <typename T>
void Put(Image& image, int32_t at, T value, bool reversed) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof bytes);
  if (reversed) std::reverse(bytes, bytes + sizeof bytes);
  // Copying bytes also works at offsets that are not aligned for T, such as the double at 1094.
  std::memcpy(image.data() + at, bytes, sizeof bytes);
}

// Takes in the whole image, so the result leaves out the checksum only while that field is still
// zero.
uint32_t Sum(const Image& image) {
  uint32_t s = 0;
  for (uint8_t b : image) s += b;
  return s;
}

// ID, DescrVersion and Checksum stay zero here; PackAmplDescr fills them in, as the descriptor
// test checks.
SvTypes::SvAmplDescrRecord Descriptor() {
  SvTypes::SvAmplDescrRecord d{};
  std::memcpy(d.SerialNumber, "880042", 6);
  d.Version = 'B';
  d.Reserved1 = -5;
  d.Reserved2 = 7;
  d.StimDac = 3;
  d.VcelAdc = 6;
  d.VmonAdc = 4;
  d.ImonAdc = 5;
  d.LeakDac = 2;
  d.CelShuntResistor = 51000;
  d.IcelInputResistance = 1.3e6;
  d.ClampCtrlMinGain = 1.5;
  d.CompCtrlMinGain = 2.5;
  d.CompShuntResistor = 10000;
  d.InputResCompFactor = 26.275;
  return d;
}

// The descriptor image as a writer of either byte order lays it out.
Image DescriptorImage(const SvTypes::SvAmplDescrRecord& d, bool reversed) {
  // The zero fill supplies the gaps between fields, the ends of short strings and the tail, and
  // all of these are compared too.
  Image image(SvEEPROM::kDescrSize, 0);
  std::memcpy(image.data(), "EEPROM_Sivr", 11);
  std::memcpy(image.data() + 16, d.SerialNumber, 16);
  Put<int32_t>(image, 32, 1, reversed);
  Put<int32_t>(image, 40, d.Reserved1, reversed);
  Put<int32_t>(image, 44, d.Reserved2, reversed);
  image[48] = reversed ? 0 : 1;  // this test machine is little-endian
  image[49] = static_cast<uint8_t>(d.Version);
  const int16_t channels[] = {d.StimDac, d.VcelAdc, d.VmonAdc, d.ImonAdc, d.LeakDac};
  // Five two-byte channels from 50 on end at 60, where the doubles begin.
  for (int i = 0; i < 5; ++i) Put(image, 50 + 2 * i, channels[i], reversed);
  const double reals[] = {d.CelShuntResistor, d.IcelInputResistance,
                          d.ClampCtrlMinGain, d.CompCtrlMinGain, d.CompShuntResistor, d.InputResCompFactor};
  for (int i = 0; i < 6; ++i) Put(image, 60 + 8 * i, reals[i], reversed);
  // The sum is worked out before Put writes it, while bytes 36 to 39 are still zero. A field
  // written after this line would make the checksum wrong.
  Put<uint32_t>(image, 36, Sum(image), reversed);
  return image;
}

// Every field of the calibration record with a value of its own.
SvTypes::SvScaleRecord Calibration() {
  SvScale::ModuleInit();
  SvTypes::SvScaleRecord s{};
  // ID, StimFilterTau and StimFilterUnits are not assigned below, so they keep what this call
  // gives them.
  SvScale::SetDefaults(s);
  std::memcpy(s.CalibDate, "12-Dec-2026", 11);
  std::memcpy(s.SerialNumber, "880042", 6);
  s.HasCompController = true;
  double v = 0.5;
  // Each step multiplies by -1.3, giving -0.65, 0.845, -1.0985 and so on. No two fields get the
  // same value, so two swapped offsets or a lost sign cannot go unnoticed.
  for (double* f : {&s.kVcelOffset, &s.bVcelOffset, &s.IcelZeroCorrection, &s.kVpelOffset, &s.bVpelOffset,
                    &s.kIcelOffset, &s.bIcelOffset, &s.kVcompOffset, &s.bVcompOffset, &s.kIcompOffset,
                    &s.bIcompOffset, &s.kReserved, &s.bReserved, &s.kClampCtrlGain, &s.bClampCtrlGain,
                    &s.kClampCtrlError, &s.bClampCtrlError, &s.MuxGain, &s.MuxOffset, &s.TestDacGain, &s.TestDacOffset,
                    &s.IcelProbeGain, &s.IholdShunt, &s.VpelFilterGain, &s.VpelFilterOffset,
                    &s.PClampCtrlZeroCorrection, &s.VpelZeroCorrection, &s.VcelZeroCorrection, &s.kReserved2,
                    &s.bReserved2, &s.kCompCtrlGain, &s.bCompCtrlGain, &s.VcompZeroCorrection,
                    &s.IcompZeroCorrection, &s.PCompCtrlZeroCorrection, &s.kClampCtrlTauOffset,
                    &s.bClampCtrlTauOffset, &s.kCompCtrlTauOffset, &s.bCompCtrlTauOffset})
    *f = (v *= -1.3);
  for (int i = 0; i < 2; ++i) {
    s.kIcelFilterFreq[i] = 1.5 + i;
    s.bIcelFilterFreq[i] = -0.25 - i;
    for (int j = 0; j < SvTypes::kIcelFilters; ++j) s.IcelFilterUnits[i][j] = static_cast<int16_t>(100 * i + j + 1);
  }
  for (int j = 0; j < SvTypes::kIcelFilters; ++j) {
    s.IcelFilterOffset[j] = j * 1e-4;
    s.IcelFilterGain[j] = 1 + j * 1e-3;
  }
  for (int g = 0; g < SvTypes::kIcelGains; ++g) {
    s.IcelGain[g] = (g + 1) * 1e5;
    s.IcelGainAmpOffset[g] = g * -1e-4;
    s.IcelGainUnits[g] = static_cast<int16_t>(200 - g);
  }
  for (int f = 0; f < SvTypes::kStimFilters; ++f) {
    s.StimFilterGain[f] = 1 + f * 0.01;
    s.StimFilterOffset[f] = f * 1e-5;
  }
  s.IcelFilterRangeSplit = 9;
  s.InterfaceKind = 5;
  return s;
}

// The offsets are deliberately plain numbers rather than SvEEPROM's own constants. A change of the
// layout must be made here as well, or the comparison fails.
Image CalibrationImage(const SvTypes::SvScaleRecord& s, bool reversed) {
  Image image(SvEEPROM::kScaleSize, 0);
  std::memcpy(image.data(), s.ID, 8);
  std::memcpy(image.data() + 8, s.CalibDate, 16);
  std::memcpy(image.data() + 24, s.SerialNumber, 8);
  image[36] = reversed ? 0 : 1;
  image[37] = s.InterfaceKind;
  image[38] = s.HasCompController ? 1 : 0;
  const struct {
    int32_t at;
    double v;
  } reals[] = {{40, s.kVcelOffset},          {48, s.bVcelOffset},           {56, s.kVpelOffset},
               {64, s.bVpelOffset},          {72, s.kIcelOffset},           {80, s.bIcelOffset},
               {88, s.kVcompOffset},         {96, s.bVcompOffset},          {104, s.kIcompOffset},
               {112, s.bIcompOffset},        {120, s.kReserved},            {128, s.bReserved},
               {136, s.IcelProbeGain},       {144, s.IholdShunt},           {152, s.kClampCtrlGain},
               {160, s.bClampCtrlGain},      {168, s.MuxGain},              {176, s.MuxOffset},
               {288, s.kIcelFilterFreq[0]},  {296, s.bIcelFilterFreq[0]},   {304, s.kIcelFilterFreq[1]},
               {312, s.bIcelFilterFreq[1]},  {760, s.VpelFilterGain},       {768, s.VpelFilterOffset},
               {776, s.IcelZeroCorrection},  {784, s.PClampCtrlZeroCorrection}, {792, s.kClampCtrlError},
               {800, s.bClampCtrlError},     {1094, s.VpelZeroCorrection},  {1102, s.VcelZeroCorrection},
               {1110, s.kReserved2},         {1118, s.bReserved2},          {1126, s.kCompCtrlGain},
               {1134, s.bCompCtrlGain},      {1142, s.VcompZeroCorrection}, {1150, s.IcompZeroCorrection},
               {1158, s.PCompCtrlZeroCorrection}, {1246, s.TestDacGain},    {1254, s.TestDacOffset},
               {1262, s.kClampCtrlTauOffset}, {1270, s.bClampCtrlTauOffset}, {1278, s.kCompCtrlTauOffset},
               {1286, s.bCompCtrlTauOffset}};
  for (const auto& r : reals) Put(image, r.at, r.v, reversed);
  // The spacing leaves room for ten gains: (264 - 184) / 8 = 10. One more would run into the units
  // at 264.
  for (int g = 0; g < SvTypes::kIcelGains; ++g) {
    Put(image, 184 + 8 * g, s.IcelGain[g], reversed);
    Put(image, 264 + 2 * g, s.IcelGainUnits[g], reversed);
    Put(image, 1166 + 8 * g, s.IcelGainAmpOffset[g], reversed);
  }
  image[287] = s.IcelFilterRangeSplit;
  // 22 filters fit: (364 - 320) / 2 and (584 - 408) / 8 both give 22, and the gains then end at
  // 760, where VpelFilterGain starts.
  for (int j = 0; j < SvTypes::kIcelFilters; ++j) {
    Put(image, 320 + 2 * j, s.IcelFilterUnits[0][j], reversed);
    Put(image, 364 + 2 * j, s.IcelFilterUnits[1][j], reversed);
    Put(image, 408 + 8 * j, s.IcelFilterOffset[j], reversed);
    Put(image, 584 + 8 * j, s.IcelFilterGain[j], reversed);
  }
  // Eleven filters fit between 808 and 896, and the units from 1072 end at 1094, where
  // VpelZeroCorrection starts.
  for (int f = 0; f < SvTypes::kStimFilters; ++f) {
    Put(image, 808 + 8 * f, s.StimFilterGain[f], reversed);
    Put(image, 896 + 8 * f, s.StimFilterOffset[f], reversed);
    Put(image, 984 + 8 * f, s.StimFilterTau[f], reversed);
    Put(image, 1072 + 2 * f, s.StimFilterUnits[f], reversed);
  }
  // Must stay the last write, since the sum relies on bytes 32 to 35 still being zero.
  Put<uint32_t>(image, 32, Sum(image), reversed);
  return image;
}

class SvEEPROMTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SvEEPROM::ModuleInit();
    GLP::InitModule();
  }
  // GLP::Enforce is global and the refusal test changes it, so the module is initialised again
  // after each test.
  void TearDown() override { GLP::InitModule(); }
  char text[120] = "";
};

TEST_F(SvEEPROMTest, DescriptorImageInBothByteOrders) {
  SvTypes::SvAmplDescrRecord d = Descriptor();
  // A byte that PackAmplDescr leaves unwritten would stay 0xEE and fail the comparison, even in a
  // gap that should be zero.
  Image packed(SvEEPROM::kDescrSize, 0xEE);
  SvEEPROM::PackAmplDescr(d, packed.data());
  // Compared with a fresh Descriptor(), because packing also writes into d.
  EXPECT_EQ(packed, DescriptorImage(Descriptor(), false));
  EXPECT_STREQ(d.ID, "EEPROM_Sivr");
  EXPECT_EQ(d.DescrVersion, 1);
  EXPECT_EQ(d.Checksum, SvEEPROM::ByteSum(packed.data(), SvEEPROM::kDescrSize, 36));

  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    const Image image = DescriptorImage(Descriptor(), reversed);
    SvTypes::SvAmplDescrRecord back{};
    ASSERT_TRUE(SvEEPROM::UnpackAmplDescr(image.data(), static_cast<int32_t>(image.size()), back, text)) << text;
    EXPECT_STREQ(back.SerialNumber, "880042");
    EXPECT_EQ(back.Version, 'B');
    EXPECT_EQ(back.DescrVersion, 1);
    EXPECT_EQ(back.Reserved1, -5);
    EXPECT_EQ(back.LeakDac, 2);
    EXPECT_EQ(back.VcelAdc, 6);
    EXPECT_EQ(back.IcelInputResistance, 1.3e6);
    EXPECT_EQ(back.InputResCompFactor, 26.275);
    // The image now holds its checksum, so those four bytes are taken off again to get the sum
    // that was stored.
    EXPECT_EQ(back.Checksum, Sum(image) - Sum(Image(image.begin() + 36, image.begin() + 40)));
  }
}

TEST_F(SvEEPROMTest, CalibrationImageInBothByteOrders) {
  SvTypes::SvScaleRecord s = Calibration();
  Image packed(SvEEPROM::kScaleSize, 0xEE);
  SvEEPROM::PackScale(s, packed.data());
  EXPECT_EQ(packed, CalibrationImage(Calibration(), false));
  // 284 to 286 lie between the gain units and IcelFilterRangeSplit; 1294 is the first byte after
  // the last double, at 1286 + 8.
  for (int at : {284, 285, 286, 1294, 1535}) EXPECT_EQ(packed[at], 0) << at;
  // Every step lies inside the image.
  Bytes::InitProcs(packed.data(), SvEEPROM::kScaleSize, Bytes::ModeWrite);
  // Works on the buffer, size and direction set by InitProcs just above, so that call has to come
  // first.
  SvEEPROM::ProcessScaleRecord(s);
  EXPECT_FALSE(Bytes::CodecFailed());

  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    const Image image = CalibrationImage(Calibration(), reversed);
    SvTypes::SvScaleRecord back{};
    ASSERT_TRUE(SvEEPROM::UnpackScale(image.data(), static_cast<int32_t>(image.size()), back, text)) << text;
    // Packing the unpacked record again lets one comparison cover all the packed fields. The
    // reversed image must also end up as the same little-endian bytes.
    Image again(SvEEPROM::kScaleSize);
    SvEEPROM::PackScale(back, again.data());
    EXPECT_EQ(again, CalibrationImage(Calibration(), false));  // every field came back
    // Calibration() gives 100 * 1 + 21 + 1 = 122 for the last filter of the second row.
    EXPECT_EQ(back.IcelFilterUnits[1][21], 122);
    EXPECT_EQ(back.VpelZeroCorrection, s.VpelZeroCorrection);
  }
}

TEST_F(SvEEPROMTest, RefusedImagesLeaveTheRecord) {
  const Image good = CalibrationImage(Calibration(), false);
  struct Case {
    const char* what;
    Image image;
    bool enforce;
    const char* text;
  };
  Image empty = good;
  // Byte 36 normally holds the byte order; 173 there marks an empty EEPROM. The stored sum no
  // longer fits either, so the expected message shows that the marker is tested before the
  // checksum.
  empty[36] = 173;
  Image crc = good;
  // Flipping one bit changes the byte by one, so the sum is bound to differ from the stored one.
  crc[1000] ^= 1;
  // The image is built from the changed record and so carries a matching sum, leaving the
  // identifier as the only reason to refuse it.
  SvTypes::SvScaleRecord other = Calibration();
  std::memcpy(other.ID, "Sv_v8", 5);
  Image expired = CalibrationImage([] {
    SvTypes::SvScaleRecord s = Calibration();
    std::memcpy(s.CalibDate, "01-Jan-2000", 11);
    return s;
  }(), false);
  const std::vector<Case> cases = {
      {"empty EEPROM with data", empty, false, "Reading Scale from EEPROM failed: is empty"},
      {"a changed byte", crc, false, "Reading Scale from EEPROM failed: CRC error"},
      {"another identifier", CalibrationImage(other, false), false,
       "Reading Scale from EEPROM failed: not a scale record."},
      {"short image", Image(good.begin(), good.begin() + 1000), false, "Reading Scale from EEPROM failed: CRC error"},
      {"expired while enforced", expired, true, "Calibration expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLP::Enforce = c.enforce;
    SvTypes::SvScaleRecord kept{};
    // A value that the images do not hold, to show whether a refused image wrote into the record.
    kept.MuxGain = 42;
    // Cleared so that a message left by the case before cannot pass for this one's.
    text[0] = 0;
    EXPECT_FALSE(SvEEPROM::UnpackScale(c.image.data(), static_cast<int32_t>(c.image.size()), kept, text));
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(kept.MuxGain, 42);
  }
  GLP::Enforce = false;  // any age is accepted
  SvTypes::SvScaleRecord old{};
  // The same image was refused above with Enforce set, so only the age check can have made the
  // difference.
  EXPECT_TRUE(SvEEPROM::UnpackScale(expired.data(), static_cast<int32_t>(expired.size()), old, text));

  Image descr = DescriptorImage(Descriptor(), false);
  // Byte 48 is the descriptor's byte-order position, the counterpart of 36 in the calibration
  // image.
  descr[48] = 173;
  SvTypes::SvAmplDescrRecord d{};
  EXPECT_FALSE(SvEEPROM::UnpackAmplDescr(descr.data(), static_cast<int32_t>(descr.size()), d, text));
  EXPECT_STREQ(text, "Reading AmplDescr from EEPROM failed: is empty");
  descr = DescriptorImage(Descriptor(), false);
  // The last descriptor field ends at 60 + 6 * 8 = 108, so this byte belongs to none.
  descr[200] = 1;  // the zero tail is covered by the sum
  EXPECT_FALSE(SvEEPROM::UnpackAmplDescr(descr.data(), static_cast<int32_t>(descr.size()), d, text));
  EXPECT_STREQ(text, "Reading AmplDescr from EEPROM failed: CRC error");
  // The images hold 'B', so a zero shows that neither refusal touched the record.
  EXPECT_EQ(d.Version, 0);
}

}  // namespace
