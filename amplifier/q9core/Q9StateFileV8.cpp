/*
 * Converts between the 104-byte block and the working record, with one field list that the codec
 * runs in either direction, so both directions share the offsets of bytes 0 to 95. A read takes
 * the tag first, because it selects the layout, then the fields, and last the values deduced from
 * them. A write runs the same list over a copy of the record. The codec holds the block and the
 * direction between calls, so it must be set up before a field is processed.
 */
#include "amplifier/q9core/Q9StateFileV8.h"

#include <cstring>

#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9StateFile.h"
#include "base/Bytes.h"
#include "base/Strings.h"

namespace Q9StateFileV8 {

namespace {

// The format tag at byte 100 under the codec, ended within its 4 bytes.
void ReadTag(char (&tag)[5]) {
  std::memset(tag, 0, sizeof tag);
  Bytes::ProcessPoly8(100, tag, 4);
}

bool IsTag(const char (&tag)[5], const char* text) { return std::strcmp(tag, text) == 0; }

// The fields of bytes 0..95 (without the C-slow cycles and the holding
// current, which go last), in layout A or B.
void ProcessFields(Q9Types::Q9StateRecord& r, bool layoutB) {
  using namespace Bytes;
  ProcessByte(0, r.Mode);
  ProcessByte(1, r.Range);
  ProcessByte(2, r.Gain);
  ProcessByte(3, r.Filter1);
  ProcessByte(4, r.Filter2Source);
  ProcessByte(5, r.Filter2Response);
  ProcessSToLReal(6, r.ImonBandwidth);
  ProcessBool(10, r.RsOn);
  ProcessBool(11, r.RsSlow);
  ProcessSToLReal(12, r.RsValue);
  ProcessSToLReal(16, r.RsFraction);
  ProcessSToLReal(20, r.GLeak);
  ProcessSToLReal(24, r.CFast1);
  ProcessSToLReal(28, r.CFast2);
  ProcessSToLReal(32, r.CFastTau);
  ProcessByte(36, r.CSlowRange);
  ProcessByte(37, r.Board);
  ProcessSToLReal(38, r.CSlow);
  ProcessSToLReal(42, r.GSeries);
  uint8_t isQor9N = r.IsQor9N ? 1 : 0;
  // Layout B lacks the 4-byte scale at 46, so its next four bytes stand three lower, at 47 to 50
  // rather than 50 to 53. From byte 54 on both layouts agree.
  if (layoutB) {
    ProcessBool(47, r.StimFilter);
    ProcessByte(48, r.TestRange);
    ProcessByte(49, r.TestDacPath);
    ProcessByte(50, isQor9N);
  } else {
    ProcessSToLReal(46, r.StimScale);
    ProcessBool(50, r.StimFilter);
    ProcessByte(51, r.TestRange);
    ProcessByte(52, r.TestDacPath);
    ProcessByte(53, isQor9N);
  }
  r.IsQor9N = isQor9N != 0;
  ProcessSToLReal(54, r.VHold);
  ProcessSToLReal(58, r.VpOffset);
  ProcessSToLReal(62, r.VLiquidJunction);
  ProcessByte(66, r.CCRange);
  ProcessSToLReal(68, r.CCStimScale);
  ProcessBool(77, r.CCCFast);
  ProcessByte(78, r.MuxChannel);
  ProcessSToLReal(80, r.Filter2Frequency);
  ProcessBool(84, r.RepetitiveCSlow);
  // The record keeps a byte, the block only a flag: a speed of 2 comes back as 1.
  bool ccSpeed = r.CCSpeed != 0;
  ProcessBool(86, ccSpeed);
  r.CCSpeed = ccSpeed ? 1 : 0;
  ProcessBool(87, r.Clipping);
  ProcessSToLReal(90, r.CSlowStimVolts);
  ProcessSToLReal(94, r.SearchDelay);
}

// Letters not listed give 0, and so do lower-case ones, since the match is exact.
uint8_t BoardFromLetter(char letter) {
  switch (letter) {
    case 'E': case 'F': case 'I': case 'J': return 2;
    case 'G': case 'K': case 'L': return 1;
    case 'H': return 3;
    default: return 0;
  }
}

}  // namespace

// The codec must be set to read: in write mode the same call would store the cleared tag into the
// block.
bool ExtendedFormat() {
  char tag[5];
  ReadTag(tag);
  return IsTag(tag, "862") || IsTag(tag, "877");
}

void FillDeducedV9Fields(Q9Types::Q9StateRecord& r) {
  static const double kRangeFactors[3] = {5e6, 5e8, 5e10};
  static const double kGainFactors[6] = {1, 2, 4, 10, 20, 40};
  // The bounds keep unknown setting bytes out of the tables. Range 1 with gain 3 gives 5e8 * 10 =
  // 5e9; range 7 falls back to 5e7 and gain 9 to 1.
  double range = r.Range <= 2 ? kRangeFactors[r.Range] : 5e7;
  double gain = r.Gain <= 5 ? kGainFactors[r.Gain] : 1;
  r.CurrentGain = range * gain;
  r.Filter1Bandwidth = r.Filter1 == 1 || r.Filter1 == 3 ? 30000 : r.Filter1 == 2 ? 10000 : 100000;
  r.StimFilterFrequency = r.StimFilter ? 10000 : 100000;
  // The slow setting wins over the filter: with Rs on and slow, Filter1 == 2 still gives 1e-4, not
  // 1e-5.
  r.RsTau = !r.RsOn ? 0 : r.RsSlow ? 1e-4 : r.Filter1 == 2 ? 1e-5 : 2e-6;
  r.CCGain = r.CCRange == 1 ? 1 : 0;
}

void FileV8ToStateV9(const uint8_t* block, Q9Types::Q9StateRecord& r, bool swap) {
  // a whole block (or nil, leaving the record cleared): the size cannot be short
  (void)FileV8ToStateV9(block, block != nullptr ? kBlockSize : 0, r, swap);
}

bool FileV8ToStateV9(const uint8_t* data, int32_t size, Q9Types::Q9StateRecord& r, bool swap) {
  // From here size is what the codec may read, at most 104, and the result rests on it: 60 bytes
  // give FALSE, 200 bytes TRUE.
  size = Q9StateFile::StartReading(data, size, kBlockSize, r, swap);
  char letter = 0;
  uint8_t count = 0;
  Bytes::ProcessChar(98, letter);
  Bytes::ProcessByte(99, count);
  char tag[5];
  ReadTag(tag);
  bool layoutB = IsTag(tag, "862");
  if (IsTag(tag, "862") || IsTag(tag, "877")) {
    r.BoardVersion = letter;
    r.ADBoard = BoardFromLetter(letter);
    r.BoardCount = count;
  } else {
    r.ADBoard = 0;
    r.BoardVersion = 'D';
    r.BoardCount = 1;
  }
  Strings::Assign(r.StateId, layoutB ? "QOR_v86" : IsTag(tag, "877") ? "QOR_v87" : "QOR_v80");
  ProcessFields(r, layoutB);
  Bytes::ProcessInt16(88, r.CSlowCycles);
  double hold = 0;
  Bytes::ProcessSToLReal(72, hold);
  // The block holds this current scaled by 1e9, so a stored 0.5 becomes 5e-10 here; the write
  // multiplies it back.
  r.CCIHold = hold * 1e-9;
  FillDeducedV9Fields(r);
  Q9Panel::FillAdcAndDac(r);
  if (r.Mode >= 3 && r.AmplKind >= 2) r.AmplKind = 0;
  Q9StateFile::MakeSafe(r);
  return size == kBlockSize;
}

void StateV9ToFileV8(const Q9Types::Q9StateRecord& record, uint8_t* block) {
  if (block == nullptr) return;
  // The codec takes its values by reference and ProcessFields assigns IsQor9N and CCSpeed even on
  // a write, so it works on a copy and the caller's record stays unchanged. Bytes 67, 76, 79 and
  // 85 belong to no field and keep what the caller's block held.
  Q9Types::Q9StateRecord r = record;
  Bytes::InitProcs(block, kBlockSize, Bytes::ModeWrite);
  Bytes::ProcessChar(98, r.BoardVersion);
  // Only the low byte fits, so a count of 257 is stored as 1.
  uint8_t count = static_cast<uint8_t>(r.BoardCount & 0xFF);
  Bytes::ProcessByte(99, count);
  char tag[4] = {'8', '7', '7', 0};
  Bytes::ProcessPoly8(100, tag);
  ProcessFields(r, false);
  Bytes::ProcessInt16(88, r.CSlowCycles);
  double hold = r.CCIHold * 1e9;
  Bytes::ProcessSToLReal(72, hold);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Q9Types::ModuleInit();
  Bytes::ModuleInit();
  Q9Panel::ModuleInit();
  Strings::ModuleInit();
  Q9StateFile::ModuleInit();
}

}  // namespace Q9StateFileV8
