// The acquisition unit's own files and records: an even first input byte
// makes the rest a firmware file to be written (no unit is open, so it is
// checked and refused at the upload); an odd one makes it the 512-byte
// device-information record as read from the unit's EEPROM, which is
// validated, its texts read, and taken through the codec and back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "acquisition/devices/mdk88/Mdk88DeviceInfo.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "fuzz/FuzzSupport.h"

namespace {

void Record(const uint8_t* data, size_t size) {
  uint8_t image[Mdk88DeviceInfo::kRecordSize] = {};
  std::memcpy(image, data, size < sizeof image ? size : sizeof image);
  Mdk88DeviceInfo::SwapDeviceInformation(image);
  Mdk88DeviceInfo::DeviceInformation record{};
  if (!Mdk88DeviceInfo::FromImage(image, record)) return;
  char error[80] = {};
  Mdk88DeviceInfo::ValidateDeviceInformation(record, error);
  Mdk88DeviceInfo::ValidateCRC(record, error);
  char text[64] = {};
  Mdk88DeviceInfo::GetUnitSerialNumber(record, text);
  Mdk88DeviceInfo::UnicodeToAscii(record.unit_serial_number, text);
  Mdk88DeviceInfo::ValidateAllDigits(text);
  uint8_t again[Mdk88DeviceInfo::kRecordSize] = {};
  Mdk88DeviceInfo::DeviceInformation back{};
  if (!Mdk88DeviceInfo::ToImage(record, again) || !Mdk88DeviceInfo::FromImage(again, back) ||
      Mdk88DeviceInfo::ComputeCRC(back) != Mdk88DeviceInfo::ComputeCRC(record)) {
    std::abort();
  }
  Mdk88DeviceInfo::UpdateDeviceType(record);
  Mdk88DeviceInfo::UpdateKdrlFields(record);
  Mdk88DeviceInfo::UpdateDeviceSerialNumbers(record);
  Mdk88DeviceInfo::UpdateCRC(record);
  if (!Mdk88DeviceInfo::ValidateCRC(record, error)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  Mdk88Tools::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  if ((in.Byte() & 1) != 0) {
    Record(in.data, in.size);
    return 0;
  }
  if (!FuzzSupport::WriteFile("firmware.fw", in.data, in.size)) return 0;
  Mdk88DeviceInfo::InitDeviceInformation(Mdk88Tools::DeviceInformation, 0, 1, "123456");
  Mdk88Tools::WriteFirmware("firmware.fw", -1);
  return 0;
}
