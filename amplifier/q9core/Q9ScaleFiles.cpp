/*
 * Converts scale and C-fast records to and from their file images. One field list per record
 * serves both directions: Bytes::InitProcs sets the buffer, length and mode, and the Process calls
 * then move each field, so InitProcs has to come first. The readers check the target area, the
 * header and the body length before decoding, and refuse values that Usable rejects. The writers
 * build their image in the shared SingleBlockFile::TempBuffer, so a result lasts only until that
 * buffer is used again.
 */
#include "amplifier/q9core/Q9ScaleFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Error.h"
#include "base/Bytes.h"
#include "base/SingleBlockFile.h"

namespace Q9ScaleFiles {

// Seven characters and the closing 0 fill the array, so a pattern written here later cannot be
// longer.
char ScaleSearch[8] = "SC*.QO?";
char CFastSearch[8] = "CF*.QO?";

namespace {

bool gInitialized = false;

// Ten 16-bit fields and a 4-byte real make 24 bytes, the stride used in ProcessScaleRecord. Reals
// take 4 bytes in the file but are doubles in memory, so writing a record and reading it back can
// lose digits.
void RangeBlock(int64_t at, Q9Scale::Q9RangeCalibration& r) {
  Bytes::ProcessSet16(at + 0, r.TRangeSwitches);
  Bytes::ProcessSet16(at + 2, r.ProbeResistor);
  Bytes::ProcessWord16(at + 4, r.ProbeOffsetDac);
  Bytes::ProcessWord16(at + 6, r.TFastDac2);
  Bytes::ProcessWord16(at + 8, r.TFastDac1);
  Bytes::ProcessWord16(at + 10, r.TSlowDac2);
  Bytes::ProcessWord16(at + 12, r.TSlowDac1);
  Bytes::ProcessSet16(at + 14, r.HFCompSwitches);
  Bytes::ProcessWord16(at + 16, r.HFCompDac);
  Bytes::ProcessWord16(at + 18, r.GainTrimDac);
  Bytes::ProcessSToLReal(at + 20, r.RangeGain);
}

// The block takes ten bytes, with the first real at 2, so the second block follows at 122 and the
// C-fast taus at 132.
void Filter2Block(int64_t at, Q9Scale::Q9Filter2Calibration& f) {
  Bytes::ProcessBool(at, f.HighQ);
  Bytes::ProcessSToLReal(at + 2, f.Part1Factor);
  Bytes::ProcessSToLReal(at + 6, f.Part2Factor);
}

// Takes 208 bytes: 32 switches end at 68, 32 offsets of 4 bytes end at 204, and two 16-bit fields
// follow. Changing an array size in the record would shift what lies behind it.
void OffsetTable(int64_t at, Q9Scale::Q9OffsetTable& t) {
  Bytes::ProcessCard16(at + 0, t.LastSegment);
  Bytes::ProcessCard16(at + 2, t.Segment);
  Bytes::ProcessPoly16(at + 4, t.Switches);
  Bytes::ProcessSToLReal(at + 68, t.DacMax);
  Bytes::ProcessSToLReal(at + 72, t.DacMin);
  Bytes::ProcessSToLReals(at + 76, t.Offsets);
  Bytes::ProcessCard16(at + 204, t.Dac);
  Bytes::ProcessInt16(at + 206, t.Switch);
}

// The same layout with 16 segments, which makes 112 bytes.
void GainTable(int64_t at, Q9Scale::Q9GainTable& t) {
  Bytes::ProcessCard16(at + 0, t.LastSegment);
  Bytes::ProcessCard16(at + 2, t.Segment);
  Bytes::ProcessPoly16(at + 4, t.Switches);
  Bytes::ProcessSToLReal(at + 36, t.DacMax);
  Bytes::ProcessSToLReal(at + 40, t.DacMin);
  Bytes::ProcessSToLReals(at + 44, t.Gains);
  Bytes::ProcessCard16(at + 108, t.Dac);
  Bytes::ProcessInt16(at + 110, t.Switch);
}

// The whole image as the codec's base, read in the header's byte order.
void ReadBody(const uint8_t* image, uint32_t offset, uint32_t length, bool swapped) {
  // Position 0 becomes the first byte behind the header, so the field lists count from the start
  // of the body. The cast only meets the codec's parameter type; both modes used here read.
  Bytes::InitProcs(const_cast<uint8_t*>(image) + offset, length,
                   swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
}

// The first checks of both readers: a record area that holds the record and
// an image that can hold a header.
bool Acceptable(bool areaLargeEnough, const uint8_t* image, int32_t imageLength) {
  if (!areaLargeEnough) {
    Q9Error::Error = Q9Error::kNoMemory;
    return false;
  }
  // Asked before the header is looked at, since CheckHeader needs a whole one.
  if (image == nullptr || imageLength < SingleBlockFile::HeaderSize) {
    Q9Error::Error = Q9Error::kFileSize;
    return false;
  }
  return true;
}

struct Header {
  // One byte more than the date, for the closing 0.
  char date[SingleBlockFile::DateLength + 1] = {};
  uint32_t offset = 0, length = 0;
  bool swapped = false;
  int32_t result = 0;
};

Header ReadHeader(const uint8_t* image, int32_t imageLength, const char* name) {
  Header h;
  uint16_t type = 0;
  // The sum is always checked: a damaged calibration would be taken as the
  // amplifier's and scale every recorded value wrongly.
  h.result = SingleBlockFile::CheckHeader(image, imageLength, Strings::CStr::Z(name), h.date, h.offset, h.length,
                                          type, h.swapped, true);
  // Set on failure only; a valid header leaves an earlier error code standing, so callers go by
  // the result.
  if (h.result != SingleBlockFile::HeaderOK) Q9Error::Error = MapError(h.result);
  return h;
}

}  // namespace

// The numbers are positions in the body and define the format; they don't follow the order of the
// struct. Later additions to an array sit apart from its first elements, as with CCOffsetDacs at
// 1350 to 1354 and again at 1392. A field may therefore not be moved to tidy the list.
void ProcessScaleRecord(Q9Scale::Q9ScaleRecord& r, bool reading, bool withDate) {
  for (int32_t i = 0; i < 3; ++i) RangeBlock(24 * i, r.Ranges[i]);
  Bytes::ProcessSToLReals(72, r.InjectionCaps);
  Bytes::ProcessSToLReals(88, r.CSlowRanges);
  Bytes::ProcessSToLReals(104, r.CCStimScales);
  Filter2Block(112, r.Filter2[0]);
  Filter2Block(122, r.Filter2[1]);
  Bytes::ProcessSToLReals(132, r.CFastTaus);
  // These eleven reals lie next to each other in the file, from 196 up to 240, which lets one loop
  // handle them.
  double* factors[11] = {&r.CFastFactor,     &r.CSlowFactor,      &r.GSeriesFactor, &r.RsFactor,
                         &r.RsFractionFactor, &r.GLeakFactor,     &r.StimScaleFactor, &r.StimScaleOffset,
                         &r.VpOffsetScale,    &r.VpOffsetZero,    &r.StimDacScale};
  for (int32_t i = 0; i < 11; ++i) Bytes::ProcessSToLReal(196 + 4 * i, *factors[i]);
  Bytes::ProcessCard16(240, r.Filter2OffsetDac);
  Bytes::ProcessSToLReal(242, r.CCStimOffsetCal);
  Bytes::ProcessSToLReal(246, r.TestAdcGain);
  OffsetTable(250, r.CSlowTable);
  GainTable(458, r.GSeriesTable);
  OffsetTable(570, r.CFast1Table);
  OffsetTable(778, r.CFast2Table);
  GainTable(986, r.RsTable);
  GainTable(1098, r.GLeakTable);
  GainTable(1210, r.SpareTable);
  // A 1322-byte body ends just before this field, behind the spare table.
  Bytes::ProcessInt16(1322, r.StimDacOffsetVC);
  Bytes::ProcessInt16(1324, r.StimDacOffsetsCC[0]);
  Bytes::ProcessInt16(1326, r.StimDacOffsetsCC[1]);
  Bytes::ProcessInt16(1328, r.MuxAdcOffset);
  Bytes::ProcessChar(1330, r.CalibrationBoardVersion);
  Bytes::ProcessByte(1331, r.CalibrationADBoard);
  Bytes::ProcessPoly8(1332, r.CalibrationSerial, 6);
  Bytes::ProcessSToLReals(1338, r.ExtGainCorrections);
  Bytes::ProcessWord16(1350, r.CCOffsetDacs[0]);
  Bytes::ProcessWord16(1352, r.CCOffsetDacs[1]);
  Bytes::ProcessWord16(1354, r.CCOffsetDacs[2]);
  Bytes::ProcessInt16(1356, r.StimDacOffsetsCC[2]);
  Bytes::ProcessSToLReals(1358, r.VpOffsets);
  // A 1370-byte body ends just before this field. In a record cleared beforehand the factor then
  // stays 0 and is set to 0.01 below.
  Bytes::ProcessSToLReal(1370, r.VmonX100Factor);
  Bytes::ProcessSToLReals(1374, r.Filter1Bandwidths);
  Bytes::ProcessByte(1390, r.Filter2Kind);
  Bytes::ProcessBool(1391, r.VrefX2Calibrated);
  Bytes::ProcessWord16(1392, r.CCOffsetDacs[3]);
  Bytes::ProcessSToLReal(1394, r.VmonX100Offset);
  // Left out for files, whose date comes from the header; reading it here would overwrite that
  // one.
  if (withDate) Bytes::ProcessPoly8(kDateOffset, r.CalibrationDate);
  Bytes::ProcessCard16(1414, r.Filter2OffsetDac2);
  Bytes::ProcessInt16(1416, r.StimDacOffsetsCC[3]);
  Bytes::ProcessPoly8(1418, r.ScaleId);
  Bytes::ProcessInt16(1434, r.RefGainTrimDac);
  if (!reading) return;
  // The identification and the calibration date may fill their sixteen
  // bytes whole (no 0 byte then): they are kept so, and every reader takes
  // them with their capacity. The serial number holds the six characters
  // read and ends behind them.
  r.CalibrationSerial[sizeof r.CalibrationSerial - 1] = 0;
  if (r.VmonX100Factor == 0 || r.VmonX100Factor == 1) r.VmonX100Factor = 0.01;
  // Replaced only when both are 0; a single 0 beside another value is kept as a real setting.
  if (r.CCOffsetDacs[1] == 0 && r.CCOffsetDacs[2] == 0) r.CCOffsetDacs[1] = r.CCOffsetDacs[2] = 2048;
  if (r.CCOffsetDacs[3] == 0) r.CCOffsetDacs[3] = 2048;
  // Segment fields are indices: a foreign record must not lead a search out of its table.
  Q9Scale::ClampTables(r);
}

void ProcessCFastRecord(int64_t bodyOffset, Q9Types::Q9CFastTable& table) {
  Bytes::ProcessPoly32(bodyOffset, table.Entries);
}

uint8_t MapError(int32_t headerResult) {
  // Results without a code of their own fall to kFileError, so a failure never maps to kNone.
  switch (headerResult) {
    case SingleBlockFile::HeaderOK: return Q9Error::kNone;
    case SingleBlockFile::BadSize: return Q9Error::kFileSize;
    case SingleBlockFile::WrongName: return Q9Error::kWrongFileKind;
    case SingleBlockFile::BadChecksum: return Q9Error::kChecksum;
    case SingleBlockFile::CalibrationExpired: return Q9Error::kExpired;
    default: return Q9Error::kFileError;
  }
}

bool FileToScale(const uint8_t* image, int32_t imageLength, Q9Scale::Q9ScaleRecord* record, int32_t recordSize,
                 Strings::CStr expectedSerial, char expectedVersion, Strings::Str fileSerial, char& fileVersion) {
  // Cleared before the first check, so that a caller building a message finds an empty serial
  // number and version 0 after an early failure.
  Strings::Clear(fileSerial);
  fileVersion = 0;
  bool areaOk = record != nullptr && recordSize >= static_cast<int32_t>(sizeof(Q9Scale::Q9ScaleRecord));
  if (!Acceptable(areaOk, image, imageLength)) return false;
  *record = Q9Scale::Q9ScaleRecord{};
  Header h = ReadHeader(image, imageLength, "QOR9-Scale");
  // Copied before the result is tested, so a date found in the header stays in the record even
  // when the file is refused.
  Strings::Assign(record->CalibrationDate, h.date);
  if (h.result != SingleBlockFile::HeaderOK) return false;
  uint32_t length = h.length;
  if (length != kScaleBody && length != kScaleBody1370 && length != kScaleBody1322) {
    Q9Error::Error = Q9Error::kFileSize;
    return false;
  }
  ReadBody(image, h.offset, length, h.swapped);
  // The identity of the file; a 1322-byte body ends before it and is not checked.
  char serial[7] = {};
  char version = 0;
  Bytes::ProcessChar(1330, version);
  Bytes::ProcessPoly8(1332, serial, 6);
  Strings::Assign(fileSerial, serial);
  fileVersion = version;
  // The checks run before the record is decoded, so a mismatch leaves it cleared except for the
  // date.
  if (expectedSerial.p[0] != 0 && length != kScaleBody1322) {
    if (serial[0] != 0 && !Strings::Equal(Strings::CStr(serial, sizeof serial), expectedSerial)) {
      Q9Error::Error = Q9Error::kSerialMismatch;
      return false;
    }
    // The board version counts only for a file without a serial number; with a matching serial
    // number it isn't compared.
    if (serial[0] == 0 && version != expectedVersion) {
      Q9Error::Error = Q9Error::kVersionMismatch;
      return false;
    }
  }
  // Fields beyond an older body are refused by the codec and stay cleared.
  ProcessScaleRecord(*record, true, false);
  // ProcessScaleRecord leaves these at 0 for a 1322-byte body, which ends before them; 1 is also
  // their default.
  for (double& e : record->ExtGainCorrections)
    if (e == 0) e = 1;
  if (!Q9Scale::Usable(*record)) {
    // Nothing of it is kept but the header's date, as after any failure
    // once the header was read.
    char date[sizeof record->CalibrationDate];
    // Copied with its full size, because the field need not end with a 0 byte.
    std::memcpy(date, record->CalibrationDate, sizeof date);
    *record = Q9Scale::Q9ScaleRecord{};
    std::memcpy(record->CalibrationDate, date, sizeof date);
    Q9Error::Error = Q9Error::kBadValue;
    return false;
  }
  return true;
}

bool ScaleToFile(Q9Scale::Q9ScaleRecord& record, const uint8_t*& image, int32_t& imageLength) {
  Strings::Assign(record.CalibrationSerial, Q9Base::SerialNumber);
  uint8_t* buffer = SingleBlockFile::TempBuffer;
  // The last field ends at 1436 of 2048 bytes, and the date at 1398 is not written, so without
  // clearing, old contents of the shared buffer would get into the file.
  Bytes::SetArray(buffer, kScaleFileLength, 0);
  Bytes::InitProcs(buffer + SingleBlockFile::HeaderSize, kScaleBody, Bytes::ModeWrite);
  ProcessScaleRecord(record, false, false);
  image = buffer;
  imageLength = kScaleFileLength;
  // The header is made last, when its body is complete. The image and its length are set even if
  // this fails, so the caller must go by the answer.
  return SingleBlockFile::MakeHeader("QOR9-Scale", buffer, kScaleBody, kScaleFileLength, 0);
}

bool FileToCFast(const uint8_t* image, int32_t imageLength, Q9Types::Q9CFastTable* table, int32_t tableSize) {
  if (!Acceptable(table != nullptr && tableSize >= kCFastBody, image, imageLength)) return false;
  *table = Q9Types::Q9CFastTable{};
  Header h = ReadHeader(image, imageLength, "QOR9-CFast");
  if (h.result != SingleBlockFile::HeaderOK) return false;
  uint32_t length = h.length;
  // Any shorter body is accepted, unlike the three fixed lengths of a scale file.
  if (length > static_cast<uint32_t>(kCFastBody)) {
    Q9Error::Error = Q9Error::kFileSize;
    return false;
  }
  // Only the entries inside the body; a shorter body leaves the rest cleared.
  ReadBody(image, h.offset, length, h.swapped);
  // Whole entries only: a length of 10 gives two, and the last two bytes are ignored.
  int64_t count = length / 4;
  if (count > 0) Bytes::ProcessPoly32(0, table->Entries, count);
  if (!Usable(*table)) {
    *table = Q9Types::Q9CFastTable{};
    Q9Error::Error = Q9Error::kBadValue;
    return false;
  }
  return true;
}

// Zero is allowed, so the entries left cleared by a short body pass.
bool Usable(const Q9Types::Q9CFastTable& table) {
  for (float e : table.Entries)
    if (!std::isfinite(e)) return false;
  return true;
}

bool CFastToFile(const Q9Types::Q9CFastTable& table, const uint8_t*& image, int32_t& imageLength) {
  uint8_t* buffer = SingleBlockFile::TempBuffer;
  Bytes::SetArray(buffer, kCFastFileLength, 0);
  Bytes::InitProcs(buffer, kCFastFileLength, Bytes::ModeWrite);
  // Here the codec's base is the whole file, so the body starts at HeaderSize. The cast is needed
  // because the same field list also reads; in write mode the table is only the source.
  ProcessCFastRecord(SingleBlockFile::HeaderSize, const_cast<Q9Types::Q9CFastTable&>(table));
  image = buffer;
  imageLength = kCFastFileLength;
  return SingleBlockFile::MakeHeader("QOR9-CFast", buffer, kCFastBody, kCFastFileLength, 0);
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Q9Scale::ModuleInit();
  SingleBlockFile::ModuleInit();
  Bytes::InitModule();
  Q9Base::ModuleInit();
  Q9Error::ModuleInit();
  Q9Types::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace Q9ScaleFiles
