// SECMFiles (stand-in): the scanning-probe parameter block of a series.
// Stand-in until electrochemistry exists: the block is kept as opaque bytes
// and the conversions copy them unchanged.
#pragma once

#include <cstdint>

namespace SECMFiles {

struct ScanParams {
  uint8_t Bytes[96];
};

bool FileToScan(const void* fileBlock, ScanParams& scan, bool swapped);
bool ScanToFile(const ScanParams& scan, void* fileBlock);

void ModuleInit();

}  // namespace SECMFiles
