// SvEEPROM: see SvEEPROM.h.
#include "amplifier/others/SvEEPROM.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/q9core/KdrlEEPROM.h"
#include "base/Bytes.h"
#include "base/GLP.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/SysLib.h"

namespace SvEEPROM {

namespace {

// One buffer serves every transfer and every decode: the page reads fill it, the writers pack into
// it and `Decode` clears it before use. Calls into this module therefore must not overlap, and its
// content lasts only until the next call. It is sized for the calibration record, the longer of
// the two images.
uint8_t Work[kScaleSize];

// The two possible values, 1 and 0, both differ from `kEmpty`, so an image written here is never
// taken for an empty EEPROM.
uint8_t MachineOrder() { return SysLib::IsLittleEndian() ? 1 : 0; }

void Fail(Strings::Str errorText, const char* text) { Strings::Assign(errorText, Strings::CStr::Z(text)); }

// The page layer's text behind a prefix.
void Prefixed(Strings::Str errorText, const char* prefix, const char* pageText) {
  char text[256];
  Strings::Assign(text, Strings::CStr::Z(prefix));
  Strings::Concat(text, Strings::CStr::Z(pageText));
  Strings::Assign(errorText, text);
}

// The sum is known only once the whole image is packed, so it goes in by a second, short codec
// pass that ends right behind its four bytes. Going through the codec keeps it in the same byte
// order as the other fields.
void StoreChecksum(uint8_t* image, int32_t at, uint32_t& checksum) {
  Bytes::InitProcs(image, at + 4, Bytes::ModeWrite);
  Bytes::ProcessCard32(at, checksum);
}

// Reading steps 2..5: the order byte, the record, the checksum.
template <typename Record, typename Process>
bool Decode(const uint8_t* image, int32_t size, int32_t length, int32_t orderAt, int32_t checksumAt,
            const char* name, Record& out, Process process, Strings::Str errorText) {
  char text[80];
  std::memset(Work, 0, sizeof Work);
  // A longer image is cut to the record's length, and a short one is filled up with zeros. A null
  // image thus decodes as all zeros and is refused further down with the checksum text.
  if (image != nullptr && size > 0) std::memcpy(Work, image, static_cast<size_t>(size < length ? size : length));
  // The order byte is looked at before any decoding, because it decides how the multi-byte fields
  // are read. `orderAt` must therefore match the offset that the field list gives to
  // `IsLittleEndian`.
  if (Work[orderAt] == kEmpty) {
    std::snprintf(text, sizeof text, "Reading %s from EEPROM failed: is empty", name);
    Fail(errorText, text);
    return false;
  }
  // Any value other than this machine's own selects swapped reading. A record from a machine of
  // the other byte order is accepted that way and reaches the caller in native form.
  const bool native = Work[orderAt] == MachineOrder();
  out = Record{};
  Bytes::InitProcs(Work, length, native ? Bytes::ModeReadNative : Bytes::ModeReadSwapped);
  process(out);
  // Adding single bytes gives the same result whatever the byte order of the fields, so the sum is
  // taken over the raw image. Only the stored checksum needs swapping, which `process` has already
  // done.
  const uint32_t sum = ByteSum(Work, length, checksumAt);
  // The length is tested by itself because the zero filling could hide a cut: if the lost tail
  // held only zeros, the sum would still match. An image of zeros passes here, its sum 0 being
  // equal to its stored 0, so the callers have to recognise that case.
  if (image == nullptr || size < length || Bytes::CodecFailed() || sum != out.Checksum) {
    std::snprintf(text, sizeof text, "Reading %s from EEPROM failed: CRC error", name);
    Fail(errorText, text);
    return false;
  }
  return true;
}

// Whether the clamp can work with every value of a record read whole (its
// sum right): no real is NaN or infinite, and no gain or shunt that divides
// every reading or setting is zero (the current electrode's shunt; the
// compensation electrode's may be 0 on a unit without one). A record that is
// not usable is refused.
bool Finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Overload for the record's array fields; the length comes from the type, so every element is
// tested.
template <size_t N>
bool Finite(const double (&values)[N]) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

bool Usable(const SvTypes::SvAmplDescrRecord& d) {
  return Finite({d.CelShuntResistor, d.IcelInputResistance, d.ClampCtrlMinGain, d.CompCtrlMinGain,
                 d.CompShuntResistor, d.InputResCompFactor}) &&
         d.CelShuntResistor != 0;
}

// Finite values are required of all the reals listed here, but non-zero ones only of the gains
// tested below. A real added to the record has to be added to this list too, or a NaN in it would
// get through.
bool Usable(const SvTypes::SvScaleRecord& r) {
  const bool finite =
      Finite({r.kVcelOffset, r.bVcelOffset, r.IcelZeroCorrection, r.kVpelOffset, r.bVpelOffset, r.kIcelOffset,
              r.bIcelOffset, r.kVcompOffset, r.bVcompOffset, r.kIcompOffset, r.bIcompOffset, r.kReserved,
              r.bReserved, r.kClampCtrlGain, r.bClampCtrlGain, r.kClampCtrlError, r.bClampCtrlError, r.MuxGain,
              r.MuxOffset, r.TestDacGain, r.TestDacOffset, r.kIcelFilterFreq[0], r.bIcelFilterFreq[0],
              r.kIcelFilterFreq[1], r.bIcelFilterFreq[1], r.IcelProbeGain, r.IholdShunt, r.VpelFilterGain,
              r.VpelFilterOffset, r.PClampCtrlZeroCorrection, r.VpelZeroCorrection, r.VcelZeroCorrection,
              r.kReserved2, r.bReserved2, r.kCompCtrlGain, r.bCompCtrlGain, r.VcompZeroCorrection,
              r.IcompZeroCorrection, r.PCompCtrlZeroCorrection, r.kClampCtrlTauOffset, r.bClampCtrlTauOffset,
              r.kCompCtrlTauOffset, r.bCompCtrlTauOffset}) &&
      Finite(r.StimFilterTau) && Finite(r.StimFilterGain) && Finite(r.StimFilterOffset) && Finite(r.IcelGain) &&
      Finite(r.IcelFilterOffset) && Finite(r.IcelFilterGain) && Finite(r.IcelGainAmpOffset);
  if (!finite) return false;
  // One zero entry is enough to refuse the whole record, even if that filter setting is never
  // selected.
  for (double g : r.IcelFilterGain)
    if (g == 0) return false;
  return r.IcelProbeGain != 0 && r.VpelFilterGain != 0 && r.MuxGain != 0 && r.TestDacGain != 0;
}

}  // namespace

// The four checksum bytes are skipped, so the result is the same before and after the checksum is
// stored. The 32 bits cannot overflow at these sizes: 1532 bytes of 255 give 390660.
uint32_t ByteSum(const uint8_t* image, int32_t size, int32_t checksumAt) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < size; ++i)
    if (i < checksumAt || i >= checksumAt + 4) sum += image[i];
  return sum;
}

// The same list serves reading and writing; the mode set by `InitProcs` decides the direction. The
// numbers are byte offsets in the image, not in the C++ struct. `Checksum` at 36 and
// `IsLittleEndian` at 48 must agree with `kDescrChecksumAt` and `kDescrOrderAt`, which are used
// without this list.
void ProcessAmplDescr(SvTypes::SvAmplDescrRecord& r) {
  using namespace Bytes;
  ProcessPoly8(0, r.ID);
  ProcessPoly8(16, r.SerialNumber);
  ProcessInt32(32, r.DescrVersion);
  ProcessCard32(36, r.Checksum);
  ProcessInt32(40, r.Reserved1);
  ProcessInt32(44, r.Reserved2);
  ProcessBool(48, r.IsLittleEndian);
  ProcessChar(49, r.Version);
  ProcessInt16(50, r.StimDac);
  ProcessInt16(52, r.VcelAdc);
  ProcessInt16(54, r.VmonAdc);
  ProcessInt16(56, r.ImonAdc);
  ProcessInt16(58, r.LeakDac);
  ProcessLReal(60, r.CelShuntResistor);
  ProcessLReal(68, r.IcelInputResistance);
  ProcessLReal(76, r.ClampCtrlMinGain);
  ProcessLReal(84, r.CompCtrlMinGain);
  ProcessLReal(92, r.CompShuntResistor);
  ProcessLReal(100, r.InputResCompFactor);
}

// These offsets are the stored format: moving one makes records already written unreadable. They
// leave gaps and ignore alignment, as with the reals from 1094 on, so the struct cannot simply be
// copied to the image. The last real ends at 1294; the bytes from there to 1536 stay zero when
// packed, but count in the sum.
void ProcessScaleRecord(SvTypes::SvScaleRecord& r) {
  using namespace Bytes;
  ProcessPoly8(0, r.ID);
  ProcessPoly8(8, r.CalibDate);
  ProcessPoly8(24, r.SerialNumber);
  ProcessCard32(32, r.Checksum);
  ProcessBool(36, r.IsLittleEndian);
  ProcessByte(37, r.InterfaceKind);
  ProcessBool(38, r.HasCompController);
  ProcessLReal(40, r.kVcelOffset);
  ProcessLReal(48, r.bVcelOffset);
  ProcessLReal(56, r.kVpelOffset);
  ProcessLReal(64, r.bVpelOffset);
  ProcessLReal(72, r.kIcelOffset);
  ProcessLReal(80, r.bIcelOffset);
  ProcessLReal(88, r.kVcompOffset);
  ProcessLReal(96, r.bVcompOffset);
  ProcessLReal(104, r.kIcompOffset);
  ProcessLReal(112, r.bIcompOffset);
  ProcessLReal(120, r.kReserved);
  ProcessLReal(128, r.bReserved);
  ProcessLReal(136, r.IcelProbeGain);
  ProcessLReal(144, r.IholdShunt);
  ProcessLReal(152, r.kClampCtrlGain);
  ProcessLReal(160, r.bClampCtrlGain);
  ProcessLReal(168, r.MuxGain);
  ProcessLReal(176, r.MuxOffset);
  ProcessPoly64(184, r.IcelGain);
  ProcessPoly16(264, r.IcelGainUnits);
  ProcessByte(287, r.IcelFilterRangeSplit);
  ProcessLReal(288, r.kIcelFilterFreq[0]);
  ProcessLReal(296, r.bIcelFilterFreq[0]);
  ProcessLReal(304, r.kIcelFilterFreq[1]);
  ProcessLReal(312, r.bIcelFilterFreq[1]);
  ProcessPoly16(320, r.IcelFilterUnits[0]);
  ProcessPoly16(364, r.IcelFilterUnits[1]);
  ProcessPoly64(408, r.IcelFilterOffset);
  ProcessPoly64(584, r.IcelFilterGain);
  ProcessLReal(760, r.VpelFilterGain);
  ProcessLReal(768, r.VpelFilterOffset);
  ProcessLReal(776, r.IcelZeroCorrection);
  ProcessLReal(784, r.PClampCtrlZeroCorrection);
  ProcessLReal(792, r.kClampCtrlError);
  ProcessLReal(800, r.bClampCtrlError);
  ProcessPoly64(808, r.StimFilterGain);
  ProcessPoly64(896, r.StimFilterOffset);
  ProcessPoly64(984, r.StimFilterTau);
  ProcessPoly16(1072, r.StimFilterUnits);
  ProcessLReal(1094, r.VpelZeroCorrection);
  ProcessLReal(1102, r.VcelZeroCorrection);
  ProcessLReal(1110, r.kReserved2);
  ProcessLReal(1118, r.bReserved2);
  ProcessLReal(1126, r.kCompCtrlGain);
  ProcessLReal(1134, r.bCompCtrlGain);
  ProcessLReal(1142, r.VcompZeroCorrection);
  ProcessLReal(1150, r.IcompZeroCorrection);
  ProcessLReal(1158, r.PCompCtrlZeroCorrection);
  ProcessPoly64(1166, r.IcelGainAmpOffset);
  ProcessLReal(1246, r.TestDacGain);
  ProcessLReal(1254, r.TestDacOffset);
  ProcessLReal(1262, r.kClampCtrlTauOffset);
  ProcessLReal(1270, r.bClampCtrlTauOffset);
  ProcessLReal(1278, r.kCompCtrlTauOffset);
  ProcessLReal(1286, r.bCompCtrlTauOffset);
}

void PackAmplDescr(SvTypes::SvAmplDescrRecord& r, uint8_t* image) {
  std::memset(r.ID, 0, sizeof r.ID);
  // The 11 characters are copied without a terminator; the clearing just before supplies it.
  std::memcpy(r.ID, "EEPROM_Sivr", 11);
  r.DescrVersion = 1;
  r.IsLittleEndian = MachineOrder();
  r.Checksum = 0;
  std::memset(image, 0, kDescrSize);
  Bytes::InitProcs(image, kDescrSize, Bytes::ModeWrite);
  ProcessAmplDescr(r);
  r.Checksum = ByteSum(image, kDescrSize, kDescrChecksumAt);
  StoreChecksum(image, kDescrChecksumAt, r.Checksum);
}

// Unlike the descriptor's, this record's `ID` is not filled in here. The caller must have set it
// to "Sv_v9", or `UnpackScale` will refuse the image later.
void PackScale(SvTypes::SvScaleRecord& r, uint8_t* image) {
  r.IsLittleEndian = MachineOrder();
  r.Checksum = 0;
  std::memset(image, 0, kScaleSize);
  Bytes::InitProcs(image, kScaleSize, Bytes::ModeWrite);
  ProcessScaleRecord(r);
  r.Checksum = ByteSum(image, kScaleSize, kScaleChecksumAt);
  StoreChecksum(image, kScaleChecksumAt, r.Checksum);
}

// TRUE does not yet mean a usable descriptor. An image of zeros passes the checksum, has
// `DescrVersion` 0, skips the value test and is handed over as it is, so the caller must check the
// version. Decoding goes into a local record, which keeps the caller's untouched on failure.
bool UnpackAmplDescr(const uint8_t* image, int32_t size, SvTypes::SvAmplDescrRecord& record, Strings::Str errorText) {
  SvTypes::SvAmplDescrRecord read{};
  if (!Decode(image, size, kDescrSize, kDescrOrderAt, kDescrChecksumAt, "AmplDescr", read, &ProcessAmplDescr,
              errorText))
    return false;
  // Stored text may fill its field to the last byte, so an end is forced before anyone uses it as
  // a C string.
  read.ID[sizeof read.ID - 1] = 0;
  read.SerialNumber[sizeof read.SerialNumber - 1] = 0;
  // A descriptor of another layout (an unplugged unit reads as zeros) is
  // the start-up's to refuse with its own text; its values mean nothing here.
  if (read.DescrVersion == 1 && !Usable(read)) {
    Fail(errorText, "Reading AmplDescr from EEPROM failed: unusable value.");
    return false;
  }
  record = read;
  return true;
}

bool UnpackScale(const uint8_t* image, int32_t size, SvTypes::SvScaleRecord& record, Strings::Str errorText) {
  SvTypes::SvScaleRecord read{};
  if (!Decode(image, size, kScaleSize, kScaleOrderAt, kScaleChecksumAt, "Scale", read, &ProcessScaleRecord,
              errorText))
    return false;
  // Six bytes are compared, the terminator included, so a longer identifier such as "Sv_v95" does
  // not match. This test also stops an image of zeros, which the checksum lets through.
  if (std::memcmp(read.ID, "Sv_v9", 6) != 0) {
    Fail(errorText, "Reading Scale from EEPROM failed: not a scale record.");
    return false;
  }
  if (!Usable(read)) {
    Fail(errorText, "Reading Scale from EEPROM failed: unusable value.");
    return false;
  }
  // The age is tested last, so "Calibration expired" is reported only for a record that is sound
  // otherwise. The date is copied into a buffer one byte longer because the field may lack a
  // terminator.
  if (GLP::Enforce) {
    char date[sizeof read.CalibDate + 1] = {};
    std::memcpy(date, read.CalibDate, sizeof read.CalibDate);
    double days = 0;
    if (!GLP::CheckExpiration(date, days)) {
      Fail(errorText, "Calibration expired");
      return false;
    }
  }
  record = read;
  return true;
}

namespace {

// On success the raw pages are in `Work`, still undecoded. The channel numbers are taken from the
// shared `SvTypes::State` at each call, so they must be set before the first access.
bool ReadPages(int32_t page, int32_t length, const char* prefix, Strings::Str errorText) {
  char text[200] = "";
  const SvTypes::SvStateRecord& s = SvTypes::State;
  if (KdrlEEPROM::ReadPagesFromEEPROM(page, Work, length, &SvSet::EEPROMSelect, kLineSet, s.DigInChannel,
                                      s.DigOutChannel, text))
    return true;
  Prefixed(errorText, prefix, text);
  return false;
}

bool WritePages(int32_t page, const uint8_t* image, int32_t length, Strings::Str errorText) {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  return KdrlEEPROM::WritePagesToEEPROM(page, image, length, &SvSet::EEPROMSelect, kLineSet, s.DigInChannel,
                                        s.DigOutChannel, errorText);
}

}  // namespace

bool ReadAmplDescr(SvTypes::SvAmplDescrRecord& record, Strings::Str errorText) {
  if (!ReadPages(kDescrPage, kDescrSize, "AmplDescr: ", errorText)) return false;
  static uint8_t image[kDescrSize];
  // The pages must leave `Work` before unpacking: `Decode` clears that buffer first and would wipe
  // its own source.
  std::memcpy(image, Work, sizeof image);
  return UnpackAmplDescr(image, kDescrSize, record, errorText);
}

// The caller's record is changed too: it comes back with the identifier, version, byte order and
// checksum that were packed, even if the write then fails.
bool WriteAmplDescr(SvTypes::SvAmplDescrRecord& record, Strings::Str errorText) {
  PackAmplDescr(record, Work);
  return WritePages(kDescrPage, Work, kDescrSize, errorText);
}

bool ReadScale(SvTypes::SvScaleRecord& record, Strings::Str errorText) {
  if (!ReadPages(kScalePage, kScaleSize, "Scale: ", errorText)) return false;
  static uint8_t image[kScaleSize];
  std::memcpy(image, Work, sizeof image);
  return UnpackScale(image, kScaleSize, record, errorText);
}

bool WriteScale(SvTypes::SvScaleRecord& record, Strings::Str errorText) {
  // Packing straight into `Work` is fine here, since nothing on the write path runs `Decode`.
  PackScale(record, Work);
  return WritePages(kScalePage, Work, kScaleSize, errorText);
}

// The bytes are saved as read, without decoding or checksum test, so the image of an empty or
// damaged EEPROM can be saved as well.
bool DumpScale(Strings::CStr fileName, Strings::Str errorText) {
  if (!ReadPages(kScalePage, kScaleSize, "Scale: ", errorText)) return false;
  int32_t count = kScaleSize;
  if (IOBytes::SaveFile(fileName, nullptr, count, Work)) return true;
  char text[200] = "";
  IOFiles::Message(IOFiles::GetError(), text);
  Prefixed(errorText, "Scale: ", text);
  return false;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a call leading back here returns at once instead of
  // recursing.
  done = true;
  SvScale::ModuleInit();
  Bytes::ModuleInit();
  GLP::ModuleInit();
  KdrlEEPROM::ModuleInit();
  IOFiles::ModuleInit();
}

}  // namespace SvEEPROM
