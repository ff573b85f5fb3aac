// The Mdk 8+8 calibration text file: the input's first byte chooses whether
// the identity keys are read too; the rest is the file, read into the unit's
// device information. A load that fails must leave the record as it was; a
// record that loaded is saved and loaded twice, and the two loads must give
// the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acquisition/devices/mdk88/Mdk88DeviceInfo.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The record as its 512-byte image; false when it has none.
bool Image(uint8_t image[Mdk88DeviceInfo::kRecordSize]) {
  std::memset(image, 0, Mdk88DeviceInfo::kRecordSize);
  return Mdk88DeviceInfo::ToImage(Mdk88Tools::DeviceInformation, image);
}

bool SaveAndLoad(const std::string& path, bool identity, uint8_t image[Mdk88DeviceInfo::kRecordSize]) {
  int32_t notFound = 0;
  if (!Mdk88Tools::SaveCalibInfoAsASCII(Strings::CStr::Of(path), true)) return false;
  if (!Mdk88Tools::LoadCalibInfoAsASCII(Strings::CStr::Of(path), identity, notFound)) std::abort();
  return Image(image);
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
  const bool identity = (in.Byte() & 1) != 0;
  if (!FuzzSupport::WriteFile("calibration.txt", in.data, in.size)) return 0;
  const std::string path = FuzzSupport::Folder() + "/calibration.txt";
  Mdk88DeviceInfo::InitDeviceInformation(Mdk88Tools::DeviceInformation, 0, 1, "123456");
  Mdk88DeviceInfo::InitCalibInformation(Mdk88Tools::DeviceInformation);
  uint8_t before[Mdk88DeviceInfo::kRecordSize], after[Mdk88DeviceInfo::kRecordSize];
  if (!Image(before)) return 0;
  int32_t notFound = 0;
  if (!Mdk88Tools::LoadCalibInfoAsASCII(Strings::CStr::Of(path), identity, notFound)) {
    if (!Image(after) || std::memcmp(before, after, sizeof before) != 0) std::abort();
    return 0;
  }
  uint8_t first[Mdk88DeviceInfo::kRecordSize], second[Mdk88DeviceInfo::kRecordSize];
  if (!SaveAndLoad(path, identity, first) || !SaveAndLoad(path, identity, second)) return 0;
  if (std::memcmp(first, second, sizeof first) != 0) std::abort();
  return 0;
}
