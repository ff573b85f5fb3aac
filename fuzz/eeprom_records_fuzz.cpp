// The amplifier boards' calibration records as read from their EEPROMs:
// bit 0 of the first input byte chooses the C-fast record (else the scale
// record); with bit 1 the record's identification and byte sum are made
// right, so that the body is decoded. The rest of the input is the record
// (filled with zeros to the record's size).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "amplifier/q9core/Q9EEPROM.h"
#include "base/Checksum.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  Q9EEPROM::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  const bool cfast = (mode & 1) != 0;
  std::vector<uint8_t> record(static_cast<size_t>(cfast ? Q9EEPROM::kCFastRecordBytes : Q9EEPROM::kScaleRecordBytes));
  std::memcpy(record.data(), in.data, in.size < record.size() ? in.size : record.size());
  if ((mode & 2) != 0) {
    std::memset(record.data(), 0, 16);
    std::memcpy(record.data(), cfast ? "QorCFastID" : "QorScaleID", 10);
    std::memset(record.data() + 16, 0, 4);
    const uint32_t sum = Checksum::Sum8(record.data(), static_cast<int32_t>(record.size()));
    const bool little = record[20] != 0;
    for (int i = 0; i < 4; ++i) record[16 + static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (8 * (little ? i : 3 - i)));
  }
  char error[256] = {};
  if (cfast) {
    Q9EEPROM::DecodeCFastRecord(record.data(), error);
  } else {
    Q9EEPROM::DecodeScaleRecord(record.data(), error);
  }
  return 0;
}
