// SECMFiles (stand-in): see SECMFiles.h.
#include "standins/SECMFiles.h"

#include <cstring>

namespace SECMFiles {

// Copies the 96-byte parameter block between file and memory without interpreting it; a null file
// block gives FALSE and changes nothing.
bool FileToScan(const void* fileBlock, ScanParams& scan, bool /*swapped*/) {
  if (fileBlock == nullptr) return false;
  std::memcpy(scan.Bytes, fileBlock, sizeof(scan.Bytes));
  return true;
}

// The file block must have room for all 96 bytes.
bool ScanToFile(const ScanParams& scan, void* fileBlock) {
  if (fileBlock == nullptr) return false;
  std::memcpy(fileBlock, scan.Bytes, sizeof(scan.Bytes));
  return true;
}

void ModuleInit() {}

}  // namespace SECMFiles
