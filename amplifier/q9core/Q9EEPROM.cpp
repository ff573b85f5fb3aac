/*
 * Keeps the scale and C-fast records of a board in its EEPROM. Writing builds a record in
 * Q9Init::FileBuffer, seals it with identification and check sum, and sends it to the page GetPage
 * selects; reading fills the same buffer, checks and decodes it, and only then replaces the
 * working record. Since both directions and both records share that buffer, nothing in it survives
 * the next call. ReadVersion sets EEPROMKind, on which IsReadTarget and IsWriteTarget depend.
 */
#include "amplifier/q9core/Q9EEPROM.h"

#include <algorithm>
#include <cstring>

#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/KdrlEEPROM.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Bytes.h"
#include "base/Checksum.h"
#include "base/GLP.h"
#include "base/RealTime.h"
#include "base/SysLib.h"
#include "ui/windows/TermIO.h"

namespace Q9EEPROM {

namespace {

bool gInitialized = false;
// Compared with the byte-order byte at offset 20. Seal writes only 0 or 1 there, so a sealed
// record can never look empty.
constexpr uint8_t kEmptyScale = 255, kEmptyCFast = 173;

// Takes bytes 0 to 20 of a record; the bodies start at byte 32.
struct Header {
  char id[16];
  uint32_t sum;
  uint8_t littleEndian;
};

// One list of steps serves both directions: the mode given to the preceding InitProcs decides
// whether the fields are read or written. Changing an offset here changes the stored layout.
void HeaderSteps(Header& h) {
  Bytes::ProcessPoly8(0, h.id);
  Bytes::ProcessCard32(16, h.sum);
  Bytes::ProcessByte(20, h.littleEndian);
}

void Select(bool on) { Q9Set::EEPROMSelect(on); }

// The board latch comes first so that the data path is switched on the board in use. After opening
// the path the chip is deselected and given time to settle, so a transfer starts from a known
// select state.
void Connect(bool on) {
  Q9Panel::SetQ9BoardLatch(Q9Types::State.Board);
  Q9Set::EEPROMDataPath(on);
  if (on) {
    Q9Set::EEPROMSelect(false);
    KdrlBoards::Wait(0.05);
  }
}

bool ReadPages(int32_t page, uint8_t* buffer, int32_t length, Strings::Str errorText) {
  Connect(true);
  bool ok = KdrlEEPROM::ReadPagesFromEEPROM(page, buffer, length, &Select, 0, Q9Types::State.PortInChannel,
                                            Q9Types::State.CommandPort, errorText);
  // Runs after a failed transfer too, so the data path is not left open; the result is held in ok
  // meanwhile.
  Connect(false);
  return ok;
}

bool WritePages(int32_t page, const uint8_t* buffer, int32_t length, Strings::Str errorText) {
  Connect(true);
  bool ok = KdrlEEPROM::WritePagesToEEPROM(page, buffer, length, &Select, 0, Q9Types::State.PortInChannel,
                                           Q9Types::State.CommandPort, errorText);
  Connect(false);
  return ok;
}

void Prefix(Strings::Str text, const char* prefix) {
  char reason[256];
  // The text is both source and target, so the reason is set aside before the prefix overwrites
  // it.
  Strings::Assign(reason, text);
  Strings::Assign(text, Strings::CStr::Z(prefix));
  Strings::Concat(text, reason);
}

// Writes the header and the check sum over the whole record.
void Seal(uint8_t* buffer, int32_t size, const char* id) {
  Header h{};
  Strings::Assign(h.id, Strings::CStr::Z(id));
  h.littleEndian = SysLib::IsLittleEndian() ? 1 : 0;
  Bytes::InitProcs(buffer, size, Bytes::ModeWrite);
  HeaderSteps(h);
  // The sum is taken while its own field still holds 0, then the header is written again with the
  // result. The body must therefore be complete before Seal is called.
  h.sum = Checksum::Sum8(buffer, size);
  Bytes::InitProcs(buffer, size, Bytes::ModeWrite);
  HeaderSteps(h);
}

// Checks emptiness, identification and sum; gives the byte-order mode of the body.
bool Check(uint8_t* buffer, int32_t size, const char* id, uint8_t emptyMarker, const char* what,
           const char* kind, Strings::Str errorText, int32_t& mode) {
  // The first pass assumes native order, which is enough for the single order byte. If that byte
  // disagrees with this machine, for example 1 on a big-endian one, the header is read again
  // swapped so that the sum comes out right.
  Header h{};
  Bytes::InitProcs(buffer, size, Bytes::ModeReadNative);
  HeaderSteps(h);
  auto fail = [&](const char* reason) {
    Strings::Assign(errorText, Strings::CStr::Z(what));
    Strings::Concat(errorText, Strings::CStr::Z(reason));
    return false;
  };
  if (h.littleEndian == emptyMarker) return fail("is empty");
  bool native = (h.littleEndian != 0) == SysLib::IsLittleEndian();
  mode = native ? Bytes::ModeReadNative : Bytes::ModeReadSwapped;
  if (!native) {
    Bytes::InitProcs(buffer, size, Bytes::ModeReadSwapped);
    HeaderSteps(h);
  }
  // Damaged data may fill all sixteen bytes, so the text is ended before it is compared.
  h.id[sizeof h.id - 1] = 0;
  if (!Strings::Equal(h.id, Strings::CStr::Z(id))) return fail(kind);
  // Restores the zero field that Seal summed over. This alters the buffer, so the same bytes
  // cannot simply be checked a second time.
  std::memset(buffer + 16, 0, 4);
  if (Checksum::Sum8(buffer, size) != h.sum) return fail("CRC error");
  return true;
}

}  // namespace

// Board index 1 gives page 60 for the scale, 76 for C-fast and 244 for the scale with doubled
// reference. C-fast is tested first, so its page does not depend on the reference. The mask keeps
// the index within 0 to 3.
int32_t GetPage(bool cfast) {
  int32_t b = Q9Panel::GetBoardToSet(Q9Types::State.Board) & 3;
  if (cfast) return 56 * b + 20;
  if (Q9Types::State.VrefX2 || Q9Base::ForceVrefX2) return 16 * b + 228;
  return 56 * b + 4;
}

bool IsWriteTarget() { return Q9Types::State.EEPROMKind == 2 && Q9Types::State.Selector == 0; }
// ScaleFromDisk stops reading only; writing to the EEPROM stays possible.
bool IsReadTarget() { return IsWriteTarget() && !Q9Base::ScaleFromDisk; }

// EEPROMKind ends as 2 when page 0 carries the identification, as 1 when only the older version
// string answers, and as 0 when neither does.
bool ReadVersion(Strings::Str text) {
  Q9Types::State.EEPROMKind = 2;
  uint8_t page[256];
  char ignored[128];
  if (ReadPages(0, page, 256, ignored) && std::memcmp(page, "EEPROM_Qor", 10) == 0) {
    Strings::Clear(text);
    // Copies at most nine characters, fewer when the caller's text is smaller, leaving room for
    // the closing zero.
    int32_t n = std::min(text.cap - 1, 9);
    for (int32_t i = 0; i < n; ++i) text.p[i] = static_cast<char>(page[16 + i]);
    text.p[n] = 0;
    return true;
  }
  Q9Types::State.EEPROMKind = 1;
  Connect(true);
  bool ok = KdrlEEPROM::ReadVersionString(text, &Select, Q9Base::UseSelectProc, 0, Q9Types::State.PortInChannel,
                                          Q9Types::State.CommandPort);
  Connect(false);
  // A blank (all-zero) EEPROM answers an empty text: a successful read, the
  // caller then takes the default letter. Reads of all ones mean that no
  // EEPROM answers.
  if (ok && static_cast<uint8_t>(text.p[0]) != 0xFF) return true;
  Q9Types::State.EEPROMKind = 0;
  return false;
}

void BuildScaleRecord(uint8_t* buffer) {
  std::memset(buffer, 0, kScaleRecordBytes);
  // The stream starts at the body, so its positions count from byte 32. The C-fast record instead
  // runs over the whole buffer and passes 32 as its offset.
  Bytes::InitProcs(buffer + 32, kScaleRecordBytes - 32, Bytes::ModeWrite);
  Q9ScaleFiles::ProcessScaleRecord(Q9Scale::Scale, false, true);
  Seal(buffer, kScaleRecordBytes, "QorScaleID");
}

bool DecodeScaleRecord(uint8_t* buffer, Strings::Str errorText) {
  int32_t mode = 0;
  if (!Check(buffer, kScaleRecordBytes, "QorScaleID", kEmptyScale, "Reading Scale from EEPROM failed: ",
             "not a scale record.", errorText, mode))
    return false;
  // Decoded aside: a record summed right may still hold a value no
  // amplifier can take, and then the working record stays as it was.
  static Q9Scale::Q9ScaleRecord decoded;
  // The static record keeps its values between calls, so it is cleared to stop an earlier decode
  // from showing through.
  decoded = Q9Scale::Q9ScaleRecord{};
  Bytes::InitProcs(buffer + 32, kScaleRecordBytes - 32, mode);
  Q9ScaleFiles::ProcessScaleRecord(decoded, true, true);
  if (!Q9Scale::Usable(decoded)) {
    Strings::Assign(errorText, "Reading Scale from EEPROM failed: unusable value.");
    return false;
  }
  Q9Scale::Scale = decoded;
  return true;
}

// A false result does not always mean an unchanged Scale: an expired calibration is reported after
// the record has been taken over, and ScaleFileLoaded is then not set by this call.
bool ReadScale(Strings::Str errorText) {
  Strings::Clear(errorText);
  uint8_t* buffer = Q9Init::FileBuffer;
  if (!ReadPages(GetPage(false), buffer, kScaleRecordBytes, errorText)) {
    Prefix(errorText, "Scale: ");
    return false;
  }
  if (!DecodeScaleRecord(buffer, errorText)) return false;
  // The layer holds a board's calibration now, as after a scale file: at
  // shutdown its boards go back to voltage clamp.
  Q9Base::Initialized = true;
  char* date = Q9Scale::Scale.CalibrationDate;
  // Only a date with dashes at positions 2 and 6 is kept. Another form counts as no date, so it
  // skips the expiry check and is replaced by the current date below.
  if (date[0] != 0 && (date[2] != '-' || date[6] != '-')) date[0] = 0;
  if (GLP::Enforce && date[0] != 0) {
    char checked[17];  // a date may fill its sixteen-byte field whole
    Strings::Assign(checked, Q9Scale::Scale.CalibrationDate);
    double days = 0;
    if (!GLP::CheckExpiration(checked, days)) {
      Strings::Assign(errorText, "Calibration expired");
      return false;
    }
  }
  if (date[0] == 0) {
    RealTime::ToAltDate(RealTime::GetTime(), Q9Scale::Scale.CalibrationDate, false, false);
    // A failed write-back is noted; the read itself succeeded.
    char writeText[256];
    // WriteScale rebuilds FileBuffer from Scale, which is possible here because the record read
    // has already been decoded.
    if (!WriteScale(writeText)) TermIO::WriteLine(writeText);
  }
  Q9Init::ScaleFileLoaded = true;
  return true;
}

bool WriteScale(Strings::Str errorText) {
  uint8_t* buffer = Q9Init::FileBuffer;
  BuildScaleRecord(buffer);
  return WritePages(GetPage(false), buffer, kScaleRecordBytes, errorText);
}

void BuildCFastRecord(uint8_t* buffer) {
  std::memset(buffer, 0, kCFastRecordBytes);
  Bytes::InitProcs(buffer, kCFastRecordBytes, Bytes::ModeWrite);
  Q9ScaleFiles::ProcessCFastRecord(32, Q9Auto::CFastTable);
  Seal(buffer, kCFastRecordBytes, "QorCFastID");
}

bool DecodeCFastRecord(uint8_t* buffer, Strings::Str errorText) {
  int32_t mode = 0;
  if (!Check(buffer, kCFastRecordBytes, "QorCFastID", kEmptyCFast, "Reading CFast table from EEPROM failed: ",
             "not a CFast record.", errorText, mode))
    return false;
  static Q9Types::Q9CFastTable decoded;
  decoded = Q9Types::Q9CFastTable{};
  Bytes::InitProcs(buffer, kCFastRecordBytes, mode);
  Q9ScaleFiles::ProcessCFastRecord(32, decoded);
  // As with the scale, a table with a correct sum but unusable values leaves the working table as
  // it was.
  if (!Q9ScaleFiles::Usable(decoded)) {
    Strings::Assign(errorText, "Reading CFast table from EEPROM failed: unusable value.");
    return false;
  }
  Q9Auto::CFastTable = decoded;
  return true;
}

bool ReadCFast(Strings::Str errorText) {
  Strings::Clear(errorText);
  uint8_t* buffer = Q9Init::FileBuffer;
  if (!ReadPages(GetPage(true), buffer, kCFastRecordBytes, errorText)) {
    Prefix(errorText, "CFast table: ");
    return false;
  }
  if (!DecodeCFastRecord(buffer, errorText)) return false;
  Q9Init::CFastFileLoaded = true;
  return true;
}

bool WriteCFast(Strings::Str errorText) {
  uint8_t* buffer = Q9Init::FileBuffer;
  BuildCFastRecord(buffer);
  return WritePages(GetPage(true), buffer, kCFastRecordBytes, errorText);
}

void ModuleInit() {
  if (gInitialized) return;
  // Set before the calls below, so a module that leads back here returns at once instead of
  // recursing.
  gInitialized = true;
  KdrlEEPROM::ModuleInit();
  Q9ScaleFiles::ModuleInit();
  Q9Panel::ModuleInit();
  Q9Init::ModuleInit();
  Checksum::ModuleInit();
  GLP::ModuleInit();
}

}  // namespace Q9EEPROM
