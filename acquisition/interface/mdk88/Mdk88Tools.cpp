// Mdk88Tools: device information, firmware, joining, calibration file and
// measurement, logic upload of the Mdk 8+8 units.
#include "acquisition/interface/mdk88/Mdk88Tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Firmware.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "base/Decode.h"
#include "base/GLP.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/LongMath.h"
#include "base/SingleBlockFile.h"
#include "base/TellTaleFile.h"
#include "base/TextFile.h"
#include "numerics/VectorInt.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/Alert.h"

namespace Mdk88Tools {

using Mdk88DeviceInfo::kRecordSize;
using Record = Mdk88DeviceInfo::DeviceInformation;

// One record serves both units: reading unit 1 overwrites what was read from unit 0, and a write
// sends whatever the record holds to the unit named in the call. Code that handles two units
// therefore has to read, change and write one unit before it turns to the next.
Record DeviceInformation;
// The text of the last failure. Functions here return false and leave the reason in this buffer,
// so a caller has to show or copy it before the next call that can fail.
char ErrorMessage[128] = {};
// Names the field or step that did not match. It has to be filled before GetErrorText is called
// with kCompareError, which puts it into the message in parentheses.
char CompareError[80] = {};
// Set in InitModule from the presence of a tell-tale file. While it is on, record reads that reach
// validation and record writes leave a text copy on disk.
bool DebugWrite = false;
// Running number in the names of the debug copies, from 000 to 999.
int32_t DebugIndex = 0;
double DacValues[5] = {};

namespace {

// Guards ModuleInit against a second run and ends the mutual call between ModuleInit and
// InitModule.
bool gInitialized = false;
uint8_t gUploadState = 0;
constexpr int32_t kSampleCount = 10000;
// Static rather than on the stack because of its size (10000 samples of 2 bytes, 20000 bytes).
// Sample overwrites it with every measurement, so a reading has to be reduced to its mean before
// the next one starts.
int16_t gSamples[kSampleCount];

constexpr char kRequiresWindows[] = "Function requires \"Windows\".";
constexpr char kFirmwareName[] = "Mdk88-Firmware";

void SetMessage(const std::string& text) { Strings::AssignStd(ErrorMessage, text); }
void AppendMessage(Strings::CStr text) { Strings::Concat(ErrorMessage, text); }

void WriteLine(const std::string& line) { TermIO::WriteLine(Strings::CStr::Of(line)); }

// The first six characters of the unit's serial number, used in file names. A shorter serial is
// returned whole, since substr stops at the end of the string.
std::string SerialPrefix(const Record& record) {
  char serial[32] = {};
  Mdk88DeviceInfo::GetUnitSerialNumber(record, serial);
  return std::string(serial).substr(0, 6);
}

// Writes a text copy of a record under a numbered name, with a last line that tells the operation
// and, if there was one, the error. It takes the record as a parameter because a record that
// failed validation is logged too, and that one does not reach DeviceInformation.
void WriteDebugDeviceInformation(Strings::CStr operation, const Record& record, const char* errorText) {
  if (!DebugWrite) return;
  char name[64];
  std::snprintf(name, sizeof name, "Mdk88Calib_%s_%03d.txt", SerialPrefix(record).c_str(), DebugIndex);
  // The copy replaces a file of that name (the index starts again at 0 with
  // every start of the program) only once it is written whole: a full disk
  // or a folder that cannot be written leaves the earlier copy as it was and
  // no cut one that passes for a whole copy. The operation logged goes on
  // either way.
  (void)IOBytes::ReplaceFile(Strings::CStr::Z(name), nullptr, [&](IOBase::ByteFile& file) {
    // ProcessDeviceInfoAsASCII works in both directions and so takes a record it may change; the
    // copy keeps the caller's record const.
    Record copy = record;
    if (!ProcessDeviceInfoAsASCII(file, copy, true, true)) return false;
    std::string line = std::string("Function \"") + operation.p + "\"";
    // With an error text the line reads Function "name: text", without one Function "name".
    if (errorText != nullptr && errorText[0] != 0) line = std::string("Function \"") + operation.p + ": " + errorText + "\"";
    int32_t count = static_cast<int32_t>(line.size());
    return IOBytes::WriteLine(file, count, line.c_str());
  });
  // Advances even if the copy could not be written, and wraps from 999 to 0 so that the number
  // keeps its three digits.
  DebugIndex = (DebugIndex + 1) % 1000;
}

}  // namespace

// ================================================================ device information

void GetErrorText(int32_t code, bool isFileError) {
  // File errors and driver codes are separate number ranges that can overlap, so the caller has to
  // say which kind the code is. kCompareError belongs to this module and is sorted out before the
  // rest goes to the interface.
  if (isFileError) {
    IOFiles::Message(static_cast<int16_t>(code), ErrorMessage);
  } else if (code == kCompareError) {
    SetMessage(std::string("Compare failed (") + CompareError + ").");
  } else {
    Mdk88Interface::GetErrorText(code, ErrorMessage);
  }
}

// Transfers go in full blocks of kBlock bytes, so length has to be a multiple of kBlock: a
// remainder would still read a full block and run past the end of the buffer. The device is the
// one DeviceIndex names at the time of the call.
int32_t ReadFromEEPROM(int32_t unit, uint8_t* buffer, int32_t address, int32_t length) {
  // Cleared first, so that after a failure the part not read holds zeros and no old bytes. The max
  // keeps a negative length from turning into a huge size_t.
  std::memset(buffer, 0, static_cast<size_t>(std::max(length, 0)));
  if (Mdk88Interface::Driver == nullptr) return Mdk88Interface::kNoDevice;
  for (int32_t done = 0; done < length; done += kBlock) {
    int32_t status = Mdk88_ServiceReadEEPROM(Mdk88Interface::Driver, Mdk88Interface::DeviceIndex, unit,
                                             address + done, kBlock, buffer + done);
    if (status != 0) return status;
  }
  return 0;
}

// One attempt: unlock, write the blocks, read them back and compare, lock again. As in
// ReadFromEEPROM, length has to be a multiple of kBlock. written becomes true with the first block
// the driver accepted, which tells the caller that the old contents are no longer intact.
int32_t DoWriteToEEPROM(int32_t unit, const uint8_t* buffer, int32_t address, int32_t length, bool& written) {
  written = false;
  Mdk88DriverHandle driver = Mdk88Interface::Driver;
  const int32_t device = Mdk88Interface::DeviceIndex;
  if (driver == nullptr) return Mdk88Interface::kNoDevice;
  // Nothing has been changed when the unlock fails, so this path may return directly. After it the
  // function has no early return: both loops stop through their status condition, so that the lock
  // at the end is reached on failure too.
  int32_t status = Mdk88_ServiceUnlock(driver, device, unit, 1);
  if (status != 0) return status;
  for (int32_t done = 0; done < length && status == 0; done += kBlock) {
    status = Mdk88_ServiceWriteEEPROM(driver, device, unit, address + done, kBlock, buffer + done);
    if (status == 0) written = true;
  }
  // The comparison starts after the last block is written, so it also finds a block that a later
  // write disturbed. It is skipped if writing failed, because status is then no longer 0.
  for (int32_t done = 0; done < length && status == 0; done += kBlock) {
    uint8_t back[kBlock] = {};
    status = Mdk88_ServiceReadEEPROM(driver, device, unit, address + done, kBlock, back);
    if (status == 0 && std::memcmp(back, buffer + done, kBlock) != 0) {
      Strings::Assign(CompareError, "EEPROM_compare");
      status = kCompareError;
    }
  }
  (void)Mdk88_ServiceUnlock(driver, device, unit, 0);
  return status;
}

// Repeats the whole transfer from the first block, up to kWriteAttempts times, as long as an
// attempt fails after it has changed something. A failure before the first block, such as a
// missing driver or a refused unlock, ends the loop at once.
int32_t WriteToEEPROM(int32_t unit, const uint8_t* buffer, int32_t address, int32_t length, bool& written) {
  int32_t status = 0;
  for (int32_t attempt = 0; attempt < kWriteAttempts; ++attempt) {
    status = DoWriteToEEPROM(unit, buffer, address, length, written);
    if (status == 0 || !written) break;
  }
  return status;
}

// Copies the record's output calibration into the interface, which applies it to the data. The
// unit is a parameter because the record does not say where it was read: a future slave that is
// opened alone is unit 0, whatever its unit_index says.
void SyncDacScaling(int32_t unit) {
  for (int32_t i = 0; i < 5; ++i)
    Mdk88Interface::SetDacScale(unit, i, DeviceInformation.output_calibration_scale[i],
                                DeviceInformation.output_calibration_offset[i]);
}

// The same for the nine inputs. Code that changes a scale or offset in DeviceInformation has to
// call the matching function, or acquisitions go on with the former values.
void SyncAdcScaling(int32_t unit) {
  for (int32_t i = 0; i < 9; ++i)
    Mdk88Interface::SetAdcScale(unit, i, DeviceInformation.input_calibration_scale[i],
                                DeviceInformation.input_calibration_offset[i]);
}

// Replaces the record with defaults and hands these to both units, so that no calibration of an
// earlier device stays behind in the interface.
void InitDeviceInformation(int32_t unitIndex, int32_t unitCount, Strings::CStr serial) {
  Mdk88DeviceInfo::InitDeviceInformation(DeviceInformation, unitIndex, unitCount, serial);
  for (int32_t unit = 0; unit < 2; ++unit) {
    SyncDacScaling(unit);
    SyncAdcScaling(unit);
  }
}

void SetUnitSerialNumber(Strings::CStr text) { Mdk88DeviceInfo::SetUnitSerialNumber(DeviceInformation, text); }

// Reads one unit's record into local storage, checks it and takes it over only if it passes. After
// a failure DeviceInformation and the interface's scales are still those from before the call.
bool DoReadDeviceInformation(Strings::CStr operation, int32_t unit) {
  uint8_t image[kRecordSize];
  int32_t status = ReadFromEEPROM(unit, image, Mdk88DeviceInfo::kEepromAddress, kRecordSize);
  if (status != 0) {
    GetErrorText(status, false);
    return false;
  }
  Record record{};
  // The stored image has another byte order than the record, so it is swapped before FromImage
  // takes it apart; DoWriteDeviceInformation does the same two steps in reverse.
  Mdk88DeviceInfo::SwapDeviceInformation(image);
  bool valid = Mdk88DeviceInfo::FromImage(image, record);
  // FromImage gives no text of its own, so the generic name is set here; the two validations below
  // name the field themselves. The chain stops at the first failed check, which keeps its text in
  // CompareError.
  if (!valid) Strings::Assign(CompareError, "record");
  valid = valid && Mdk88DeviceInfo::ValidateDeviceInformation(record, CompareError) &&
          Mdk88DeviceInfo::ValidateCRC(record, CompareError);
  if (!valid) {
    // Has to come before the debug copy, which takes its error text from ErrorMessage.
    GetErrorText(kCompareError, false);
    WriteDebugDeviceInformation(operation, record, ErrorMessage);
    return false;
  }
  WriteDebugDeviceInformation(operation, record, nullptr);
  DeviceInformation = record;
  SyncDacScaling(unit);
  SyncAdcScaling(unit);
  return true;
}

bool ReadDeviceInformation(int32_t unit) { return DoReadDeviceInformation("ReadDeviceInformation", unit); }

// Stamps the current record and writes it to the unit. The stamps stay in DeviceInformation even
// if the write fails.
bool DoWriteDeviceInformation(Strings::CStr operation, int32_t unit) {
  std::memcpy(DeviceInformation.EEPROM_version, "v03", 4);
  Mdk88DeviceInfo::UpdateDeviceSerialNumbers(DeviceInformation);
  Mdk88DeviceInfo::UpdateDeviceDate(DeviceInformation);
  // The CRC has to be computed last: a field changed after this point would make ValidateCRC
  // reject the record at the next read.
  Mdk88DeviceInfo::UpdateCRC(DeviceInformation);
  WriteDebugDeviceInformation(operation, DeviceInformation, nullptr);
  uint8_t image[kRecordSize] = {};
  if (!Mdk88DeviceInfo::ToImage(DeviceInformation, image)) {
    GetErrorText(Mdk88Interface::kInternal, false);
    return false;
  }
  Mdk88DeviceInfo::SwapDeviceInformation(image);
  bool written = false;
  int32_t status = WriteToEEPROM(unit, image, Mdk88DeviceInfo::kEepromAddress, kRecordSize, written);
  if (status != 0) {
    GetErrorText(status, false);
    return false;
  }
  return true;
}

bool WriteDeviceInformation(int32_t unit) { return DoWriteDeviceInformation("WriteDeviceInformation", unit); }

// Brings up whatever is missing, first the driver and then a device session, and leaves an open
// session as it is. The second step is skipped if the first failed.
bool OpenIfNotOpen() {
  int32_t status = 0;
  if (!Mdk88Interface::DriverIsOpen()) status = Mdk88Interface::OpenDriver();
  if (status == 0 && !Mdk88Interface::DeviceIsOpen()) {
    Mdk88Interface::SetDeviceSerialNumber("");
    status = Mdk88Interface::Open(0, 0);
  }
  if (status != 0) GetErrorText(status, false);
  return status == 0;
}

// Counts devices, not units: a joined pair is one device with two units. count is 0 after a
// failure, so callers need not test it separately.
bool GetDeviceCount(int32_t& count) {
  count = 0;
  if (Mdk88Interface::Driver == nullptr) {
    GetErrorText(Mdk88Interface::kNoDevice, false);
    return false;
  }
  int32_t status = Mdk88_DriverGetDeviceCount(Mdk88Interface::Driver, &count);
  if (status != 0) {
    count = 0;
    GetErrorText(status, false);
    return false;
  }
  return true;
}

// Units of the open device, 0 if no device is open.
int32_t GetUnitCount() {
  int32_t count = 0;
  if (Mdk88Interface::Device != nullptr) Mdk88_DeviceGetUnitCount(Mdk88Interface::Device, &count);
  return count;
}

bool DriverRefresh() {
  int32_t status = Mdk88Interface::DriverRefresh();
  if (status != 0) GetErrorText(status, false);
  return status == 0;
}

// Asks the driver's service functions, which work on the driver handle and DeviceIndex, so no open
// device session is needed. SplitUnits relies on this, as it opens the driver alone.
bool UnitConnected(int32_t unit) {
  int32_t count = 0;
  int32_t status = Mdk88Interface::Driver == nullptr
                       ? Mdk88Interface::kNoDevice
                       : Mdk88_ServiceGetUnitCount(Mdk88Interface::Driver, Mdk88Interface::DeviceIndex, &count);
  if (status != 0) {
    GetErrorText(status, false);
    return false;
  }
  // A unit index beyond the count falls through to the "not ready" message, and so does status 19.
  // Other nonzero statuses are reported with their number. Units count from 0 in the code and from
  // 1 in the messages.
  if (unit < count) {
    int32_t unitStatus = 0;
    status = Mdk88_ServiceGetUnitStatus(Mdk88Interface::Driver, Mdk88Interface::DeviceIndex, unit, &unitStatus);
    if (status != 0) {
      GetErrorText(status, false);
      return false;
    }
    if (unitStatus == 0) return true;
    if (unitStatus != 19) {
      SetMessage("Unit status error " + std::to_string(unitStatus) + " on unit " + std::to_string(unit + 1) + ".");
      return false;
    }
  }
  SetMessage("Unit " + std::to_string(unit + 1) + " is not ready.");
  return false;
}

void SerialNumbersToNotebook() {
  char serial[32] = {};
  Mdk88DeviceInfo::GetUnitSerialNumber(DeviceInformation, serial);
  TermIO::WriteLn();  // ends a pending line: the header starts a line of its own
  // Ruler above the serial numbers. The 22 blanks equal the width of both labels below, so that
  // each letter stands over the character of the serial it marks.
  WriteLine(std::string(22, ' ') + "nnnnnnrrffddddt");
  WriteLine(std::string("unit serial number:   ") + serial);
  // The record's text fields may fill their array without an ending zero; strnlen keeps the copy
  // within the field.
  WriteLine(std::string("device serial number: ") +
            std::string(DeviceInformation.device_serial_number,
                        strnlen(DeviceInformation.device_serial_number, sizeof DeviceInformation.device_serial_number)));
}

void DeviceInformationToNotebook() {
  const Record& r = DeviceInformation;
  SerialNumbersToNotebook();
  WriteLine("index: " + std::to_string(r.unit_index) + ", count: " + std::to_string(r.unit_count) +
            ", model: " + std::to_string(r.model) + ", counter_delay: " + std::to_string(r.sequence_counter_delay) +
            ", pipeline_length: " + std::to_string(r.pipeline_length));
  std::string date(r.write_date, strnlen(r.write_date, sizeof r.write_date));
  WriteLine("write_date: " + (date.empty() ? std::string("n.a.") : date));
  WriteLine("input_fifo_size:  " + std::to_string(r.input_fifo_size));
  WriteLine("output_fifo_size: " + std::to_string(r.output_fifo_size));
  WriteLine("EEPROM_version: \"" + std::string(r.EEPROM_version, strnlen(r.EEPROM_version, 4)) +
            "\", revision: " + std::to_string(r.revision) + ", firmware: " + std::to_string(r.firmware) +
            ", production: " + std::to_string(r.production));
  // Scale in 9 places, offset in 8, each as 7 characters of engineering
  // notation; three pairs to a line.
  auto pairs = [](const char* title, const double* scale, const double* offset, int32_t count) {
    TermIO::WriteString(Strings::CStr::Z(title));
    for (int32_t i = 0; i < count; ++i) {
      // Breaks before pairs 3 and 6, so nine inputs take three lines and five outputs two (3 + 2).
      // The 15 blanks are the width of both titles and keep the columns aligned.
      if (i > 0 && i % 3 == 0) {
        TermIO::WriteLn();
        TermIO::WriteString(Strings::CStr::Z("               "));
      }
      TermIO::WriteEngineering(scale[i], 9, 7);
      TermIO::WriteEngineering(offset[i], 8, 7);
    }
    TermIO::WriteLn();
  };
  pairs("input scaling: ", r.input_calibration_scale, r.input_calibration_offset, 9);
  pairs("output scaling:", r.output_calibration_scale, r.output_calibration_offset, 5);
}

// ================================================================ firmware

bool FixOldFifoSize(Record& record) {
  // Four characters include the ending zero, so a longer text that starts with v01 does not match.
  if (std::strncmp(record.EEPROM_version, "v01", 4) != 0) return false;
  std::memcpy(record.EEPROM_version, "v03", 4);
  record.input_fifo_size = record.output_fifo_size = Mdk88DeviceInfo::kDefaultFifoSize;
  return true;
}

// Hands out the shared SingleBlockFile::TempBuffer, cleared and rounded up to whole blocks. The
// caller does not own it, and the contents last only until other code uses that buffer.
bool GetWorkSpace(int32_t length, uint8_t*& buffer, int32_t& rounded) {
  buffer = nullptr;
  rounded = 0;
  if (length < 0) return false;
  // Rounds up to a multiple of kBlock: if a block were 64 bytes, 65 would give (65 + 63) / 64 * 64
  // = 128, and 64 would stay 64. The sum is formed in 64 bits because a length near the int32
  // limit would overflow before the size test.
  int64_t size = (static_cast<int64_t>(length) + kBlock - 1) / kBlock * kBlock;
  if (size > SingleBlockFile::TempBufferSize) {
    SetMessage("Temp. Buffer too small.");
    return false;
  }
  rounded = static_cast<int32_t>(size);
  buffer = SingleBlockFile::TempBuffer;
  std::memset(buffer, 0, static_cast<size_t>(rounded));
  return true;
}

// Writes the image from address 0 and then the record with the new version. In this order the
// record does not announce firmware that failed to arrive; if the record's own write fails, the
// unit still shows its old version and counts as due again.
bool DoUploadFirmware(const uint8_t* image, int32_t length, int32_t version, int32_t unit) {
  if (!Mdk88Interface::DriverIsOpen()) {
    int32_t status = Mdk88Interface::OpenDriver();
    if (status != 0) {
      GetErrorText(status, false);
      return false;
    }
  }
  // The device information begins at 0x3E00: a longer image would
  // overwrite it.
  if (length <= 0 || length > Mdk88DeviceInfo::kEepromAddress) {
    SetMessage("Firmware image too long (" + std::to_string(length) + " bytes).");
    return false;
  }
  // Read before anything is written: a unit whose record cannot be read or validated is left
  // untouched. The record is also needed below, where its version is changed and it is written
  // back.
  if (!ReadDeviceInformation(unit)) return false;
  // Whole blocks, the last one padded with zeros.
  int32_t rounded = (length + kBlock - 1) / kBlock * kBlock;
  // The image is copied because the caller's buffer need not reach to the end of the last block,
  // while the transfer reads full blocks.
  std::string padded(static_cast<size_t>(rounded), '\0');
  std::memcpy(padded.data(), image, static_cast<size_t>(length));
  bool written = false;
  int32_t status = WriteToEEPROM(unit, reinterpret_cast<const uint8_t*>(padded.data()), 0, rounded, written);
  // The old firmware is already damaged here. Clearing the first block keeps a mixture of old and
  // new blocks from starting with an intact beginning. The result is ignored because the error to
  // report is the one from the upload.
  if (status != 0 && written) {
    const uint8_t zero[kBlock] = {};
    bool ignored = false;
    (void)DoWriteToEEPROM(unit, zero, 0, kBlock, ignored);
  }
  if (status != 0) {
    GetErrorText(status, false);
    return false;
  }
  DeviceInformation.firmware = version;
  Mdk88DeviceInfo::UpdateKdrlFields(DeviceInformation);
  (void)FixOldFifoSize(DeviceInformation);  // FALSE only for a record not of version v01, which has no old size to fix
  return DoWriteDeviceInformation("UploadFirmware", unit);
}

// A negative unit means the whole device: unit 0 first, then unit 1 if the record says there are
// two. The count comes from the record that the first upload has just read and written; if that
// upload fails, the second unit is not touched.
bool UploadFirmware(const uint8_t* image, int32_t length, int32_t version, int32_t unit) {
  if (unit >= 0) return DoUploadFirmware(image, length, version, unit);
  if (!DoUploadFirmware(image, length, version, 0)) return false;
  if (DeviceInformation.unit_count >= 2) return DoUploadFirmware(image, length, version, 1);
  return true;
}

// Reads a complete file into the caller's buffer, which has to hold expectedLength bytes. The
// length is compared again after opening, so a file that changed since the caller sized its buffer
// is refused before a byte is read.
bool LoadFile(Strings::CStr fileName, int32_t expectedLength, uint8_t* buffer) {
  IOBase::ByteFile file;
  if (!IOBytes::Open(fileName, nullptr, IOBase::OpenRead, file)) {
    GetErrorText(IOBase::Result, true);
    return false;
  }
  bool ok = false;
  int32_t length = 0;
  if (!IOBytes::GetLength(file, length)) {
    SetMessage("Error getting file length.");
  } else if (length != expectedLength) {
    SetMessage("Error: BytesToRead <> FileSize.");
  } else {
    int32_t count = length;
    // A read that delivered nothing and one that stopped early get different messages; ok becomes
    // true only if the full count arrived.
    if (!IOBytes::Read(file, count, buffer) && count == 0) SetMessage("Error reading file.");
    else if (count != length) SetMessage("Error reading all bytes.");
    else ok = true;
  }
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return ok;
}

// Loads a firmware file with its header into the shared buffer, checks the header and uploads the
// data behind it. A negative unit means the whole device, as in UploadFirmware.
bool WriteFirmware(Strings::CStr fileName, int32_t unit) {
  int32_t length = 0;
  if (!IOFiles::Lookup(fileName, length)) {
    GetErrorText(IOBase::Result, true);
    return false;
  }
  uint8_t* buffer = nullptr;
  int32_t rounded = 0;
  if (!GetWorkSpace(length, buffer, rounded)) return false;
  if (!LoadFile(fileName, length, buffer)) return false;
  // CheckHeader takes its rules from these GLP globals, so they are set for this one call and put
  // back right after it. No return may be placed between the two, or the program would go on with
  // the changed settings.
  bool check = GLP::Check, enforce = GLP::Enforce;
  double expiry = GLP::CalibExpiry;
  GLP::Check = true;
  GLP::Enforce = false;
  GLP::CalibExpiry = 0.0;
  char date[16] = {};
  uint32_t headerSize = 0, dataLength = 0;
  uint16_t version = 0;
  bool swapped = false;
  int32_t result = SingleBlockFile::CheckHeader(buffer, length, kFirmwareName, date, headerSize, dataLength, version,
                                                swapped);
  GLP::Check = check;
  GLP::Enforce = enforce;
  GLP::CalibExpiry = expiry;
  // The result is tested after the globals are restored, so a refused header leaves them unchanged
  // as well.
  if (result != SingleBlockFile::HeaderOK) {
    SetMessage(result == SingleBlockFile::WrongName     ? "Not a firmware file."
               : result == SingleBlockFile::BadChecksum ? "CRC error in firmware header."
                                                        : "Error in firmware header.");
    return false;
  }
  return UploadFirmware(buffer + headerSize, static_cast<int32_t>(dataLength), version, unit);
}

namespace {

// What CheckFirmware finds out and the update functions need: the built-in image with its checksum
// and version, the lowest firmware version met, and the two reasons to write to a unit. The image
// is a pointer to the firmware module's data and is not freed here.
struct FirmwareCheck {
  const uint8_t* image = nullptr;
  int32_t length = 0;
  uint32_t sum = 0;
  int32_t version = 0;
  int32_t lowest = 0;
  bool firmwareDue = false;
  bool repairDue = false;
};

// Looks through the units of the device and notes what is due, without writing. With another
// board, a zero Vrl status or the tell-tale file present, both flags stay false and nothing is
// read.
void CheckFirmware(Strings::Str message, FirmwareCheck& check) {
  Strings::Clear(message);
  check.firmwareDue = check.repairDue = false;
  if (Vrl::GetBoardType() != VrlBase::kMdk88 || Vrl::Status() == 0 || TellTaleFile::Exists("Mdk88AutoFirmware.Off"))
    return;
  Mdk88Firmware::Get(check.image, check.length, check.sum, check.version);
  check.lowest = 0;
  // The end is tested at the bottom because the number of units is known only from a record that
  // has been read. A failed read ends the search with its message, but flags set by an earlier
  // unit remain.
  for (int32_t unit = 0;; ++unit) {
    if (!ReadDeviceInformation(unit)) {
      Strings::Assign(message, ErrorMessage);
      return;
    }
    const Record& r = DeviceInformation;
    // 0 stands for "no unit seen yet", so the first unit sets the value. With units at versions 5
    // and 3 the result is 3.
    if (check.lowest == 0 || r.firmware < check.lowest) check.lowest = r.firmware;
    // The two flags are independent: a v01 record needs repair even if its firmware is current.
    if (r.firmware < check.version) check.firmwareDue = true;
    if (std::strncmp(r.EEPROM_version, "v01", 4) == 0) check.repairDue = true;
    if (unit + 1 >= r.unit_count) return;
  }
}

// Success text once, unless a unit failed; the first failure's text stays.
void Report(Strings::Str message, bool ok, bool& failed, bool& reported, const char* success) {
  if (!ok && !failed) {
    failed = true;
    Strings::Assign(message, ErrorMessage);
  } else if (ok && !failed && !reported) {
    reported = true;
    Strings::Assign(message, Strings::CStr::Z(success));
  }
}

bool DoUpdateFirmware(Strings::Str message, bool& changed, const FirmwareCheck& check) {
  uint8_t* buffer = nullptr;
  int32_t rounded = 0;
  if (!GetWorkSpace(check.length, buffer, rounded)) {
    Strings::Assign(message, "Mdk8+8 update: allocation error.");
    return false;
  }
  // The upload works on this copy, and the checksum is taken from the copy too, so damage to the
  // stored image or in copying is found before a unit is written.
  std::memcpy(buffer, check.image, static_cast<size_t>(check.length));
  if (VectorInt::Checksum8(buffer, check.length) != check.sum) {
    Strings::AssignStd(message, "Mdk8+8 firmware version v" + std::to_string(check.lowest) + " < current version v" +
                                    std::to_string(check.version) + ": CRC of stored firmware incorrect!");
    return false;
  }
  changed = true;
  bool failed = false, reported = false;
  // The limit is evaluated anew with each pass, and the read inside the loop replaces the record
  // it comes from. The first pass uses the record CheckFirmware left; the max makes sure unit 0 is
  // tried even if that record gives a count of 0.
  for (int32_t unit = 0; unit < std::max(DeviceInformation.unit_count, 1); ++unit) {
    // A unit that already has this version or a newer one is skipped, so a pair with one old unit
    // has just that one written.
    if (!ReadDeviceInformation(unit) || DeviceInformation.firmware >= check.version) continue;
    Report(message, UploadFirmware(buffer, check.length, check.version, unit), failed, reported,
           "Mdk8+8 Firmware has been updated.");
  }
  return !failed;
}

// Repairs v01 records without touching the firmware. FixOldFifoSize changes the record just read,
// and DoWriteDeviceInformation writes it back to the same unit.
[[nodiscard]] bool DoUpdateFifoSize(Strings::Str message, bool& changed) {
  bool failed = false, reported = false;
  for (int32_t unit = 0; unit < std::max(DeviceInformation.unit_count, 1); ++unit) {
    if (!ReadDeviceInformation(unit) || !FixOldFifoSize(DeviceInformation)) continue;
    changed = true;
    Report(message, DoWriteDeviceInformation("UpdateFifoSize", unit), failed, reported,
           "Mdk8+8 EEPROM has been updated.");
  }
  return !failed;
}

}  // namespace

// Asks only, and drops the text. It reads the units' records, so DeviceInformation and the
// interface's scales are replaced by those of the unit read last.
bool FirmwareNeedsUpdating() {
  char message[128];
  FirmwareCheck check;
  CheckFirmware(message, check);
  return check.firmwareDue || check.repairDue;
}

// True means that nothing was due. After an update the result is false even if it succeeded,
// because the front and the device have been shut down and have to be opened again; changed and
// message tell how it went.
bool UpdateFirmware(Strings::Str message, bool& changed) {
  changed = false;
  FirmwareCheck check;
  CheckFirmware(message, check);
  if (!check.firmwareDue && !check.repairDue) return true;
  bool updated = false;
  if (check.firmwareDue) updated = DoUpdateFirmware(message, changed, check);
  // a repair that failed is said in message, shown by the caller
  if (check.repairDue && !updated) (void)DoUpdateFifoSize(message, changed);
  Vrl::Shutdown();
  Mdk88Interface::Close();
  return false;
}

// ================================================================ joining and splitting

namespace {

// Returns false so that a caller can set the text and leave in one statement.
bool Fail(const char* text) {
  SetMessage(text);
  return false;
}

// Marks the current record as half of a pair: index 0 is the master, 1 the slave. Both halves get
// the same device serial, which makes them one device.
void SetPairFields(int32_t index, const char* deviceSerial) {
  DeviceInformation.unit_index = index;
  DeviceInformation.unit_count = 2;
  Mdk88DeviceInfo::UpdateDeviceType(DeviceInformation);
  std::snprintf(DeviceInformation.device_serial_number, sizeof DeviceInformation.device_serial_number, "%s",
                deviceSerial);
}

}  // namespace

// Makes one device of two by rewriting both records. The master is identified while it is alone,
// then the slave is found as the device with a different serial. True with cancelled set means
// that the user gave up before anything was written, so callers have to test both.
bool JoinUnits(bool& cancelled) {
  cancelled = false;
  if (!OpenIfNotOpen()) return false;
  int32_t devices = 0;
  if (!GetDeviceCount(devices)) return false;
  if (devices == 0) return Fail("Error: no devices to join!");
  // With several devices on-line the program could not tell which one is meant as master.
  if (devices >= 2) return Fail("Error: Remove all devices but the Master device!");
  int32_t units = GetUnitCount();
  if (units == 0) return Fail("Error: no unit found in this device!");
  if (units >= 2) return Fail("Error: this device has more than one unit. Split it first!");
  if (!DoReadDeviceInformation("JoinUnits-Read-1", 0)) return false;
  char master[80] = {};
  Mdk88Interface::GetUnitSerialNumber(0, master);
  // A trial change to get the serial number as it reads for the master of a pair. It is not
  // written: the second read below brings back the record as it is stored.
  DeviceInformation.unit_index = 0;
  DeviceInformation.unit_count = 2;
  Mdk88DeviceInfo::UpdateDeviceType(DeviceInformation);
  char pair[32] = {};
  Mdk88DeviceInfo::GetUnitSerialNumber(DeviceInformation, pair);
  if (!DoReadDeviceInformation("JoinUnits-Read-2", 0)) return false;
  for (;;) {
    std::string question = std::string("Master unit identified and on-line.") + Alert::LF + Alert::LF +
                           "Now, power ON the slave unit" + Alert::LF + "and leave the master unit powered on:";
    // Nobody to answer (an unattended run): "Continue" would look for a
    // slave nobody powers on for ever, so the join is given up as by "Cancel".
    if (Alert::Choice(Strings::CStr::Of(question), "Cancel", "", "Continue", 3) != 3 || Alert::ChoiceDefaulted) {
      cancelled = true;
      return true;
    }
    devices = 0;
    // Gives the slave up to five refreshes with a wait of 1.0 before each. If there is still one
    // device after that, the outer loop asks the user again instead of failing.
    for (int32_t attempt = 0; attempt < 5 && devices != 2; ++attempt) {
      KdrlBoards::Wait(1.0);
      if (!DriverRefresh() || !GetDeviceCount(devices)) return false;
      if (devices == 0) return Fail("Error: no devices to join!");
      if (devices > 2) return Fail("Error: More than 2 devices found!");
    }
    if (devices == 2) break;
  }
  // Opens the devices by index until one has a serial other than the master's. If the master is at
  // index 0, the first pass finds it equal and the second opens the slave. If the indices run out,
  // Open fails and ends the loop.
  for (int32_t index = 0;; ++index) {
    Mdk88Interface::SetDeviceSerialNumber("");
    int32_t status = Mdk88Interface::Open(index, 0);
    if (status != 0) {
      GetErrorText(status, false);
      return false;
    }
    char serial[80] = {};
    Mdk88Interface::GetUnitSerialNumber(0, serial);
    if (!Mdk88Interface::EqualDeviceNumbers(serial, master)) break;
  }
  units = GetUnitCount();
  if (units == 0) return Fail("Error: no unit found in the slave device!");
  if (units >= 2) return Fail("Error: slave device has more than one unit. Split it first!");
  // Opened alone, the slave is unit 0 of its own device, although its record is about to say index
  // 1.
  if (!DoReadDeviceInformation("JoinUnits-Read-3", 0)) return false;
  SetPairFields(1, pair);
  // The slave is written first; if that fails, the master's record is still that of a single unit.
  if (!DoWriteDeviceInformation("JoinUnits-Write-1", 0)) return false;
  Mdk88Interface::SetDeviceSerialNumber(master);
  int32_t status = Mdk88Interface::Open(0, 2);
  if (status != 0) {
    GetErrorText(status, false);
    return false;
  }
  // The record in memory is the slave's at this point. Without this read the slave's serial number
  // and calibration would be written to the master.
  if (!DoReadDeviceInformation("JoinUnits-Read-4", 0)) return false;
  SetPairFields(0, pair);
  if (!DoWriteDeviceInformation("JoinUnits-Write-2", 0)) return false;
  // The session was opened before the records changed, so it is not kept; the pair is recognised
  // after both units are powered off and on.
  Mdk88Interface::Close();
  return true;
}

// JoinUnits with its instructions and result messages. Cancelling the first question returns false
// with cancelled set, cancelling inside JoinUnits returns true with cancelled set, so cancelled
// has to be looked at before the result.
bool DoJoinUnits(bool& cancelled, bool quiet) {
  if (!quiet) {
    std::string text = std::string("Connect both units to the USB input of the computer.") + Alert::LF +
                       "Power ON the unit which will be the master unit." + Alert::LF +
                       "Power OFF the unit which will be the slave unit.";
    if (Alert::Choice(Strings::CStr::Of(text), "Abort", "", "OK", 3) != 3) {
      cancelled = true;
      return false;
    }
  }
  bool ok = JoinUnits(cancelled);
  if (!quiet) {
    if (!ok) {
      Alert::OK(ErrorMessage);
    } else if (!cancelled) {
      std::string text = std::string("Now, power both units off, then both on again.") + Alert::LF + Alert::LF +
                         "Make sure the \"Master Sync\" of the master unit " +
                         "is connected to the \"Slave Sync\" of the slave " + "unit with an Ethernet cable.";
      Alert::OK(Strings::CStr::Of(text));
    }
  }
  return ok;
}

// Makes each connected unit a device of its own again. A unit that is not connected is skipped and
// does not count as a failure. One that fails does not keep the other from being split.
bool SplitUnits() {
  if (!Mdk88Interface::DriverIsOpen()) {
    int32_t status = Mdk88Interface::OpenDriver();
    if (status != 0) {
      GetErrorText(status, false);
      return false;
    }
  }
  bool ok = true;
  for (int32_t unit = 0; unit < 2; ++unit) {
    if (!UnitConnected(unit)) continue;
    bool done = DoReadDeviceInformation("SplitUnits-Read", unit);
    if (done) {
      DeviceInformation.unit_index = 0;
      DeviceInformation.unit_count = 1;
      Mdk88DeviceInfo::UpdateDeviceType(DeviceInformation);
      done = DoWriteDeviceInformation("SplitUnits-Write", unit);
    }
    if (!done) {
      // Shown at once because work on the next unit can overwrite ErrorMessage.
      TermIO::WriteAlertLine(ErrorMessage);
      ok = false;
    }
  }
  // DriverRefresh stands first so that it also runs after a failed unit: the other one may have
  // been changed, and the driver has to see it.
  return DriverRefresh() && ok;
}

// Abort returns false like a failure but shows no further message.
bool DoSplitUnits(bool quiet) {
  if (!quiet) {
    std::string text = std::string("Connect any unit to be split to the USB input of ") +
                       "the computer, and power all ON." + Alert::LF;
    if (Alert::Choice(Strings::CStr::Of(text), "Abort", "", "OK", 3) != 3) return false;
  }
  bool ok = SplitUnits();
  if (!quiet) {
    if (ok) {
      std::string text = std::string("Now, power all units off.") + Alert::LF + Alert::LF +
                         "Make sure that any cable in the \"Master Sync\" " +
                         "as well as the \"Slave Sync\" connectors are removed.";
      Alert::OK(Strings::CStr::Of(text));
    } else {
      Alert::OK(ErrorMessage);
    }
  }
  return ok;
}

// ================================================================ calibration file

namespace {

// A text field of the record (31 characters and its end). Read through room
// beyond the field, so that a longer text in a hand-edited file is seen and
// refused rather than cut: two devices whose serials differ only behind the
// cut would become one device once the record is written to its unit.
void ProcessRecordText(const char* key, char (&field)[32]) {
  // The text module's direction flag, set by InitVariables, decides here; the field can be written
  // directly, as it is not changed.
  if (TextFile::ToDisk) {
    TextFile::ProcessString(Strings::CStr::Z(key), field);
    return;
  }
  char text[64] = {};
  // The present value goes in first, at most 31 characters, so that it is still there if the key
  // is not found.
  std::memcpy(text, field, strnlen(field, sizeof field - 1));
  TextFile::ProcessString(Strings::CStr::Z(key), text);
  if (TextFile::ErrorNumber != 0) return;
  const int32_t n = Strings::Length(text);
  if (n > static_cast<int32_t>(sizeof field) - 1) {
    TextFile::ErrorNumber = -1;
    Strings::Assign(TextFile::ErrorDescr, Strings::CStr::Of(std::string(key) + " longer than " +
                                                            std::to_string(sizeof field - 1) + " characters."));
    return;
  }
  // Cleared to its full length, so that no rest of a longer former text stays behind the new one
  // in the record.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text, static_cast<size_t>(n));
}

// A scale or offset of the calibration: NAN and INF are no such value. Taken
// into the record, they would scale every sample of the channel once the
// record reaches the unit; the load is refused instead.
void ProcessCalibrationReal(const char* key, int32_t index, double& value) {
  // Works on a local value, so that a number that fails to read or is refused leaves the record's
  // field as it was.
  double v = value;
  TextFile::ProcessIndexedLongReal(Strings::CStr::Z(key), index, v);
  if (TextFile::ToDisk || TextFile::ErrorNumber != 0) return;
  if (!std::isfinite(v)) {
    TextFile::ErrorNumber = -1;
    Strings::Assign(TextFile::ErrorDescr,
                    Strings::CStr::Of(std::string(key) + std::to_string(index + TextFile::IndexBase) +
                                      " is no finite number."));
    return;
  }
  value = v;
}

}  // namespace

// Writes or reads a record as text, with one list of keys for both directions, so a key added here
// is saved and loaded alike. Writing includes the identity fields in either case; reading takes
// them only if withIdentity is set, which allows loading a calibration without changing the unit's
// serial or type. The caller opens and closes the file.
bool ProcessDeviceInfoAsASCII(IOBase::ByteFile& file, Record& record, bool toDisk, bool withIdentity) {
  // Sets the direction and the module's error state. The helpers above read both, so this has to
  // come before the first key.
  TextFile::InitVariables(file, toDisk);
  if (toDisk || withIdentity) {
    // Room beyond the record's 15 characters, so that a longer serial in a
    // hand-edited file is seen and refused below rather than cut: two units
    // whose serials differ only behind the cut would become one.
    char serial[64] = {};
    if (toDisk) Mdk88DeviceInfo::GetUnitSerialNumber(record, serial);
    TextFile::ProcessString("unit_serial_number", serial);
    ProcessRecordText("device_serial_number", record.device_serial_number);
    ProcessRecordText("description", record.description);
    TextFile::ProcessInt32("model", record.model);
    TextFile::ProcessInt32("unit_count", record.unit_count);
    TextFile::ProcessInt32("unit_index", record.unit_index);
    TextFile::ProcessInt32("input_fifo_size", record.input_fifo_size);
    TextFile::ProcessInt32("output_fifo_size", record.output_fifo_size);
    TextFile::ProcessInt32("sequence_counter_delay", record.sequence_counter_delay);
    TextFile::ProcessInt32("pipeline_length", record.pipeline_length);
    TextFile::ProcessInt32("revision", record.revision);
    TextFile::ProcessInt32("firmware", record.firmware);
    TextFile::ProcessInt32("production", record.production);
    // The version likewise: "v031" cut to its 3 characters would pass as "v03".
    char version[16] = {};
    if (toDisk) std::memcpy(version, record.EEPROM_version, strnlen(record.EEPROM_version, 3));
    TextFile::ProcessString("EEPROM_version", version);
    if (!toDisk) {
      if (Strings::Length(version) > 3) {
        // An error already noted is kept, so the message names the first thing that went wrong.
        if (TextFile::ErrorNumber == 0) {
          TextFile::ErrorNumber = -1;
          Strings::Assign(TextFile::ErrorDescr, "EEPROM_version longer than 3 characters.");
        }
      } else {
        std::memset(record.EEPROM_version, 0, sizeof record.EEPROM_version);
        std::memcpy(record.EEPROM_version, version, static_cast<size_t>(Strings::Length(version)));
      }
    }
    if (toDisk) {
      // The date is written for the reader and not taken back on loading, since
      // DoWriteDeviceInformation sets a new one when the record goes to a unit.
      TextFile::ProcessString("write_date", record.write_date);
    } else if (Strings::Length(serial) > Mdk88DeviceInfo::kSerialCharacters) {
      if (TextFile::ErrorNumber == 0) {
        TextFile::ErrorNumber = -1;
        Strings::Assign(TextFile::ErrorDescr, "unit_serial_number longer than 15 characters.");
      }
    } else {
      Mdk88DeviceInfo::SetUnitSerialNumber(record, serial);
    }
  }
  for (int32_t i = 0; i < 9; ++i) {
    ProcessCalibrationReal("input_calibration_scale", i, record.input_calibration_scale[i]);
    ProcessCalibrationReal("input_calibration_offset", i, record.input_calibration_offset[i]);
  }
  for (int32_t i = 0; i < 5; ++i) {
    ProcessCalibrationReal("output_calibration_scale", i, record.output_calibration_scale[i]);
    ProcessCalibrationReal("output_calibration_offset", i, record.output_calibration_offset[i]);
  }
  // Errors of the keys are collected in ErrorNumber and tested once, before the CRC, so that a bad
  // value is not reported as a CRC error.
  if (TextFile::ErrorNumber != 0) return false;
  uint32_t stored = 0, computed = 0;
  if (!TextFile::ProcessCRC(stored, computed)) {
    if (TextFile::ErrorNumber == 0) {
      TextFile::ErrorNumber = -1;
      Strings::Assign(TextFile::ErrorDescr, "\"CRC\" not found.");
    }
    return false;
  }
  // Compared on loading only. A stored value of 0 is accepted without comparison.
  if (!toDisk && stored != 0 && stored != computed) {
    TextFile::ErrorNumber = -1;
    Strings::Assign(TextFile::ErrorDescr, "CRC error.");
    return false;
  }
  return true;
}

// Writes the current record as text. If the name ends in a folder, a file name is made with the
// first six characters of a serial number.
bool SaveCalibInfoAsASCII(Strings::CStr fileName, bool overwrite) {
  char folder[256] = {}, name[256] = {};
  IOBase::ExtractPathAndName(fileName, folder, name);
  std::string path;
  if (name[0] == 0) {
    char serial[80] = {};
    Mdk88Interface::GetUnitSerialNumber(1, serial);
    path = std::string(folder) + "Mdk88Calib_" + std::string(serial).substr(0, 6) + ".txt";
  } else {
    path = Strings::ToStd(fileName);
  }
  int32_t length = 0;
  // An existing file counts as success and stays as it is, unless overwrite is set.
  if (!overwrite && IOFiles::Lookup(Strings::CStr::Of(path), length)) return true;
  // The unit's calibration as text replaces an earlier file of that name
  // (the user's copy of it) only once it is written whole.
  IOBytes::Replacement replacement;
  if (!IOBytes::BeginReplace(Strings::CStr::Of(path), nullptr, replacement)) {
    GetErrorText(IOBase::Result, true);
    return false;
  }
  // Tells the two kinds of failure apart: false if the record could not be written as text, with
  // the reason in TextFile::ErrorDescr, while a failure to create or replace the file shows in
  // IOBase::Result.
  bool written = true;
  const bool ok = IOBytes::FinishReplace(replacement, [&](IOBase::ByteFile& file) {
    Record copy = DeviceInformation;
    written = ProcessDeviceInfoAsASCII(file, copy, true, true);
    return written;
  });
  if (!written) AppendMessage(TextFile::ErrorDescr);
  else if (!ok) GetErrorText(IOBase::Result, true);
  return ok;
}

// Takes over a calibration from an open file. It changes DeviceInformation alone: the unit's
// EEPROM and the scales in the interface stay as they are until the record is written or
// synchronised.
bool LoadCalibInfo(IOBase::ByteFile& file, bool withIdentity, int32_t& notFound) {
  // Read into a copy: a file that fails to load leaves the record alone.
  Record record = DeviceInformation;
  Strings::Clear(ErrorMessage);
  bool ok = ProcessDeviceInfoAsASCII(file, record, false, withIdentity);
  // A file that reads without error can still lack keys. The number missing goes to the caller in
  // notFound, and one missing key is enough to refuse the file.
  if (ok) {
    notFound = TextFile::ID_NotFound;
    ok = notFound == 0;
    if (!ok) SetMessage(std::to_string(notFound) + " calibration keys not found.");
  } else {
    AppendMessage(TextFile::ErrorDescr);
  }
  // The same check a record from the EEPROM has to pass, so a file cannot bring in values the next
  // read from the unit would reject.
  if (ok && !Mdk88DeviceInfo::ValidateDeviceInformation(record, CompareError)) {
    GetErrorText(kCompareError, false);
    ok = false;
  }
  if (ok) DeviceInformation = record;
  return ok;
}

bool LoadCalibInfoAsASCII(Strings::CStr fileName, bool withIdentity, int32_t& notFound) {
  IOBase::ByteFile file;
  if (!IOBytes::Open(fileName, nullptr, IOBase::OpenRead, file)) {
    GetErrorText(IOBase::Result, true);
    return false;
  }
  bool ok = LoadCalibInfo(file, withIdentity, notFound);
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return ok;
}

// ================================================================ calibration measurement

int32_t DacChannelToIndex(int32_t output) { return output == 10 ? 4 : output; }
// The record keeps the nine inputs in a row, so the front's channel 18 takes the last place, 8.
// Other numbers pass unchanged, and ValidIndex has to sort out those beyond the table.
int32_t AdcChannelToIndex(int32_t input) { return input == 18 ? 8 : input; }

namespace {
bool ValidIndex(int32_t unit, int32_t index, int32_t count) {
  return unit >= 0 && unit < 2 && index >= 0 && index < count;
}
}  // namespace

// Takes the output as numbered within its unit and turns it into the front's DAC number: output 2
// of unit 1 gives 2 + 4 = 6. Output 10 lies outside this scheme and becomes 10 on unit 0 and 13 on
// unit 1.
void SetDac(int32_t unit, int32_t output, double volts) {
  int32_t code = output == 10 ? (unit == 1 ? 13 : 10) : output + 4 * unit;
  Vrl::SetDacReal(code, volts);
  if (output >= 0 && output <= 4) DacValues[output] = volts;
}

// Measures a steady voltage as the mean of a long reading. Input 3 of unit 1 is the front's ADC 3
// + 8 = 11; input 18 becomes 18 or 21. NaN means that the read failed, so callers have to test for
// it before they calculate.
double Sample(int32_t unit, int32_t input) {
  int32_t code = input == 18 ? (unit == 1 ? 21 : 18) : input + 8 * unit;
  // Lets the voltage settle, as the callers have usually just changed an output.
  KdrlBoards::Wait(0.5);
  double interval = 0.0001;
  std::memset(gSamples, 0, sizeof gSamples);
  // a failed read (reported by the interface) measured nothing
  if (!Vrl::Sample(code, interval, gSamples, kSampleCount, kSampleCount))
    return std::numeric_limits<double>::quiet_NaN();
  // Leaves out two samples at each end, so 9996 of the 10000 are averaged.
  double mean = VectorInt::Mean(gSamples + 2, kSampleCount - 4);
  return Vrl::AdcRealUnitsToVolts(code, mean);
}

namespace {

// A scale above twice the default or an offset beyond 0.1 V is reset.
void MakePlausible(double& scale, double& offset) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is reset as
  // well. The offset test below works the same way: 0.1 stays, 0.11 and NaN become 0.
  if (!(scale <= 2 * Mdk88DeviceInfo::kDefaultScale)) scale = Mdk88DeviceInfo::kDefaultScale;
  if (!(std::fabs(offset) <= 0.1)) offset = 0.0;
}

// A correction from readings that did not differ (or did not exist) would
// put an infinite or NaN factor into the record: it is left out.
bool Correct(double& scale, double& offset, double factor, double offsetChange) {
  // Both numbers are tested before either is used, so the record gets the full correction or none.
  if (!LongMath::IsValidNumber(factor) || !LongMath::IsValidNumber(offsetChange)) return false;
  scale *= factor;
  offset += offsetChange;
  return true;
}

}  // namespace

// To be called before measuring: with an absurd scale in the record the readings would be useless,
// and a correction is a factor on the present scale. The plausible values go to the interface at
// once, since the measurement uses those.
void CheckDacScaling(int32_t unit, int32_t channel) {
  int32_t i = DacChannelToIndex(channel);
  if (!ValidIndex(unit, i, 5)) return;
  MakePlausible(DeviceInformation.output_calibration_scale[i], DeviceInformation.output_calibration_offset[i]);
  SyncDacScaling(unit);
}

void CheckAdcScaling(int32_t unit, int32_t channel) {
  int32_t i = AdcChannelToIndex(channel);
  if (!ValidIndex(unit, i, 9)) return;
  MakePlausible(DeviceInformation.input_calibration_scale[i], DeviceInformation.input_calibration_offset[i]);
  SyncAdcScaling(unit);
}

void CorrectDacScaling(int32_t unit, int32_t channel, double factor, double offsetChange) {
  int32_t i = DacChannelToIndex(channel);
  // The index test has to stand first: the arguments of Correct refer to array elements, which
  // must not be formed for an invalid index. The interface is updated only if something was
  // corrected.
  if (ValidIndex(unit, i, 5) && Correct(DeviceInformation.output_calibration_scale[i],
                                        DeviceInformation.output_calibration_offset[i], factor, offsetChange))
    SyncDacScaling(unit);
}

void CorrectAdcScaling(int32_t unit, int32_t channel, double factor, double offsetChange) {
  int32_t i = AdcChannelToIndex(channel);
  if (ValidIndex(unit, i, 9) && Correct(DeviceInformation.input_calibration_scale[i],
                                        DeviceInformation.input_calibration_offset[i], factor, offsetChange))
    SyncAdcScaling(unit);
}

namespace {

// The upper test voltage. At the default scale of 0.0003125 V it is about 21926 steps, well within
// 16 bits even if the channel is some way off.
constexpr double kCalibVolts = 6.852;

// FALSE when a read failed: factor and zero are NaN and the record is not
// corrected.
bool DoCalibDA(int32_t unit, int32_t output, int32_t input, double& factor, double& zero) {
  // Sets the output to 0 V and to the test voltage and reads both back through an input, which
  // serves as the reference and therefore has to be calibrated already. Example: readings of 0.010
  // and 6.930 V give 6.852 / 6.920, a factor of about 0.990.
  CheckDacScaling(unit, output);
  SetDac(unit, output, 0.0);
  zero = Sample(unit, input);
  SetDac(unit, output, kCalibVolts);
  // A failed first reading is passed on as NaN instead of measuring again, so that one test of
  // high covers both.
  const double high = std::isnan(zero) ? zero : Sample(unit, input);
  factor = kCalibVolts / (high - zero);
  if (std::isnan(high)) {
    factor = zero = std::numeric_limits<double>::quiet_NaN();
    return false;
  }
  CorrectDacScaling(unit, output, factor, zero);
  return true;
}

}  // namespace

// Calibrates twice: the second pass measures with the first correction in force and removes what
// is left. The results are totals, so the factors are multiplied and the offsets added: 0.990 and
// 1.001 give 0.99099. If the second pass fails, both totals are NaN, while the correction of the
// first is already in the record.
bool CalibDA(int32_t unit, int32_t output, int32_t input, double& factor, double& offset) {
  if (!DoCalibDA(unit, output, input, factor, offset)) return false;
  double f = 1.0, z = 0.0;
  const bool ok = DoCalibDA(unit, output, input, f, z);
  factor *= f;
  offset += z;
  return ok;
}

// Calibrates an input against an output of the same unit. The output's voltage is taken as exact,
// so the output has to be calibrated before.
bool CalibAD(int32_t unit, int32_t output, int32_t input, double& factor, double& offset) {
  CheckAdcScaling(unit, input);
  SetDac(unit, output, 0.0);
  const double low = Sample(unit, input);
  SetDac(unit, output, kCalibVolts);
  const double high = std::isnan(low) ? low : Sample(unit, input);
  factor = kCalibVolts / high;
  offset = -low;
  // Covers a failure of either reading, as a failed low reading was carried over into high. The
  // record is then not corrected.
  if (std::isnan(high)) {
    factor = offset = std::numeric_limits<double>::quiet_NaN();
    return false;
  }
  CorrectAdcScaling(unit, input, factor, offset);
  return true;
}

// First half of an input calibration with an external voltage. The caller applies the low voltage,
// calls this, applies the high voltage and passes the reading on to ReadADHigh.
bool ReadADLow(int32_t unit, int32_t input, double& reading) {
  reading = Sample(unit, input);
  return !std::isnan(reading);
}

// Second half: it compares the step between the two applied voltages with the step between the
// readings. For 0 and 5 V read as 0.01 and 5.06 V the factor is 5 / 5.05, about 0.990. Two equal
// readings give no finite factor, and Correct then leaves the record alone.
bool ReadADHigh(int32_t unit, int32_t input, double lowVoltage, double highVoltage, double lowReading,
                double& highReading, double& factor, double& offset) {
  CheckAdcScaling(unit, input);
  highReading = Sample(unit, input);
  factor = (highVoltage - lowVoltage) / (highReading - lowReading);
  offset = lowVoltage * factor - lowReading;
  if (std::isnan(highReading)) return false;  // factor and offset NaN, nothing corrected
  CorrectAdcScaling(unit, input, factor, offset);
  return true;
}

// ================================================================ logic upload

bool FPGA_Upload_Prepare(Strings::CStr) {
  Strings::Assign(ErrorMessage, kRequiresWindows);
  return false;
}
void FPGA_Upload_Start() {}
bool FPGA_Upload_Running() { return gUploadState > 1; }
bool FPGA_Upload_Done() { return gUploadState > 2; }
void FPGA_Upload_Cleanup() { gUploadState = 0; }
void FPGA_Upload_Abort() { FPGA_Upload_Cleanup(); }
bool FPGA_Upload_Shutdown() {
  if (gUploadState > 0) FPGA_Upload_Cleanup();
  return false;
}
bool InitializeEEPROM() {
  Strings::Assign(ErrorMessage, kRequiresWindows);
  return false;
}

// ================================================================ module

void InitModule() {
  ModuleInit();
  Strings::Clear(ErrorMessage);
  Strings::Clear(CompareError);
  gUploadState = 0;
  DebugWrite = TellTaleFile::Exists("Mdk88EEPROMDebug.On");
  DebugIndex = 0;
  InitDeviceInformation(0, 1, "");
  std::fill(DacValues, DacValues + 5, 0.0);
  Mdk88Firmware::InitModule();
}

// The front compares with its own constant for a missing device; should the two differ, its test
// would no longer recognise the code from this layer.
static_assert(Vrl::kMdk88Missing == Mdk88Interface::kNoDevice);

// Hands the front a table of functions, so that it reaches this board without depending on these
// modules directly. Joining and splitting come from this module, the rest of the work from
// Mdk88Interface.
void InstallBackEnd() {
  Vrl::SetMdk88BackEnd(Vrl::Mdk88BackEnd{
      .GetSlots = Mdk88Interface::GetSlots,
      .ValidateFpgaVersion = Mdk88Interface::ValidateFpgaVersion,
      .GetInfo = Mdk88Interface::GetInfo,
      .SetFIFOLength = Mdk88Interface::SetFIFOLength,
      .Open = Mdk88Interface::Open,
      .Close = Mdk88Interface::Close,
      .ResetUSB = Mdk88Interface::ResetUSB,
      .GetErrorText = Mdk88Interface::GetErrorText,
      .UnitHasActiveDac = Mdk88Interface::UnitHasActiveDac,
      .StartStimAndSample = Mdk88Interface::StartStimAndSample,
      .GetReadAvailable = Mdk88Interface::GetReadAvailable,
      .ReadFromFifo = Mdk88Interface::ReadFromFifo,
      .AppendToFifo = Mdk88Interface::AppendToFifo,
      .Stop = Mdk88Interface::Stop,
      .ReadClippingAndClear = Mdk88Interface::ReadClippingAndClear,
      .SetScaling = Mdk88Interface::SetScaling,
      .ActivateLogging = Mdk88Interface::ActivateLogging,
      .DoJoinUnits = DoJoinUnits,
      .DoSplitUnits = DoSplitUnits,
      .InitModule = Mdk88Interface::InitModule,
      .Shutdown = Mdk88Interface::Shutdown,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  if (gInitialized) return;
  // Set before the calls below, not after them: InitModule at the end calls ModuleInit again,
  // which would otherwise go round without end.
  gInitialized = true;
  InstallBackEnd();
  Strings::ModuleInit();
  Decode::ModuleInit();
  GLP::ModuleInit();
  KdrlBoards::ModuleInit();
  VrlBase::ModuleInit();
  Mdk88Firmware::ModuleInit();
  Mdk88Interface::ModuleInit();
  SingleBlockFile::ModuleInit();
  IOFiles::ModuleInit();
  IOBytes::ModuleInit();
  TellTaleFile::ModuleInit();
  TermIO::ModuleInit();
  TextFile::ModuleInit();
  // Last, because it needs the modules started above.
  InitModule();
}

}  // namespace Mdk88Tools
