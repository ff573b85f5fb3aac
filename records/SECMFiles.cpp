// SECMFiles: see SECMFiles.h.
#include "records/SECMFiles.h"

#include <cstring>

#include "base/Bytes.h"

namespace SECMFiles {

namespace {

bool In(uint8_t mode, std::initializer_list<int> modes) {
  for (const int m : modes) {
    if (m == mode) return true;
  }
  return false;
}

}  // namespace

// Serves reading and writing alike. The fixed fields come first, then those that depend on the
// mode; the order matters wherever two fields share an offset.
void ProcessScanRecord(ScanRecord& r) {
  Bytes::ProcessPoly8(0, r.Code, 4);
  Bytes::ProcessByte(4, r.Byte6);
  Bytes::ProcessByte(5, r.ScanMode);
  Bytes::ProcessByte(6, r.Byte5);
  Bytes::ProcessByte(7, r.Byte7);
  Bytes::ProcessCard16(72, r.Word1);
  Bytes::ProcessCard16(74, r.Word2);
  Bytes::ProcessSToLReal(8, r.S1);
  Bytes::ProcessSToLReal(12, r.S2);
  Bytes::ProcessSToLReal(16, r.S3);
  Bytes::ProcessSToLReal(60, r.S4);
  Bytes::ProcessSToLReal(64, r.S5);
  Bytes::ProcessSToLReal(68, r.S6);
  Bytes::ProcessSToLReal(28, r.S9);
  Bytes::ProcessSToLReal(32, r.S14);
  Bytes::ProcessSToLReal(36, r.S15);
  // Taken after the step for offset 5, so when reading it is the mode stored in the file.
  const uint8_t m = r.ScanMode;
  if (In(m, {2, 3, 4, 5, 6, 13, 14, 17})) Bytes::ProcessSToLReal(20, r.S7);
  if (In(m, {3, 4, 5, 6, 13, 14, 17})) Bytes::ProcessSToLReal(24, r.S8);
  if (m == 1) Bytes::ProcessSToLReal(40, r.S10);
  if (In(m, {3, 4, 13})) Bytes::ProcessSToLReal(40, r.S11);
  // Offsets 32 and 36 were already converted as S14 and S15, so in mode 6 a written block holds
  // S12 and S13.
  if (m == 6) {
    Bytes::ProcessSToLReal(32, r.S12);
    Bytes::ProcessSToLReal(36, r.S13);
  }
  const bool line = In(m, {7, 8, 15, 16});
  if (line) Bytes::ProcessSToLReal(40, r.S16);
  if (In(m, {3, 4, 5, 7, 8, 13, 14, 15, 16, 17})) Bytes::ProcessSToLReal(44, r.S17);
  if (In(m, {2, 3, 4, 5, 7, 8, 13, 14, 15, 16, 17})) Bytes::ProcessSToLReal(76, r.S18);
  if (line) {
    Bytes::ProcessSToLReal(48, r.S19);
    Bytes::ProcessSToLReal(52, r.S20);
    Bytes::ProcessSToLReal(56, r.S21);
    Bytes::ProcessSToLReal(20, r.S22);
    Bytes::ProcessSToLReal(24, r.S23);
    // Shares offset 6 with Byte5: in these modes writing keeps Byte196, and reading sets both.
    Bytes::ProcessByte(6, r.Byte196);
  }
  if (m == 7 || m == 8) Bytes::ProcessByte(80, r.Byte197);
  if (m == 17) {
    Bytes::ProcessSToLReal(40, r.S24);
    Bytes::ProcessSToLReal(48, r.S25);
    Bytes::ProcessSToLReal(52, r.S26);
  }
}

bool FileToScan(const void* fileBlock, ScanRecord& scan, bool swapped) {
  // Cleared before the nil test, so a failed call does not leave old values. Fields outside the
  // block's mode stay zero.
  scan = ScanRecord{};
  if (fileBlock == nullptr) return false;
  // The codec reads from a writable image; the block is only read.
  uint8_t image[BlockSize];
  std::memcpy(image, fileBlock, BlockSize);
  Bytes::InitProcs(image, BlockSize, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  // The mode byte selects the steps, so it is known before they run.
  scan.ScanMode = image[5];
  ProcessScanRecord(scan);
  return !Bytes::CodecFailed();
}

bool ScanToFile(const ScanRecord& scan, void* fileBlock) {
  if (fileBlock == nullptr) return false;
  // Zeroing first gives every offset that the mode does not write its zero, including 81 to 95.
  Bytes::SetArray(fileBlock, BlockSize, 0);
  Bytes::InitProcs(fileBlock, BlockSize, Bytes::ModeWrite);
  // The steps take a changeable record, so they run on a copy and the caller's stays as it is.
  ScanRecord copy = scan;
  ProcessScanRecord(copy);
  return !Bytes::CodecFailed();
}

void ModuleInit() {}

}  // namespace SECMFiles
