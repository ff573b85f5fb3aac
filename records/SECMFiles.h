// SECMFiles: the scan record of a series and its 96-byte file block.
//
// Every series carries the scan description of a scanning electrochemical
// microscope (all zeros in series this program records). It is read and
// written with every series so that data files carrying microscope scans
// keep them. The block lies at offset 1312 of a series record's file form.
//
// File block (reals are 4-byte floats in the file, doubles in memory):
//   0 Code (4 characters, never swapped)  4 Byte6  5 ScanMode  6 Byte5
//   7 Byte7  8/12/16 S1 S2 S3  20 S7 (S22 in modes 7, 8, 15, 16)
//   24 S8 (S23 in modes 7, 8, 15, 16)  28 S9  32/36 S14 S15 (also S12 S13 in
//   mode 6)  40 S10 (mode 1), S11 (3, 4, 13), S16 (7, 8, 15, 16), S24 (17)
//   44 S17  48/52 S19 S20 (7, 8, 15, 16) or S25 S26 (17)  56 S21
//   60/64/68 S4 S5 S6  72/74 Word1 Word2 (16-bit)  76 S18  80 Byte197
//   81..95 zero
// A field that the mode does not list is zero in the file. Where two memory
// fields share an offset, the mode's own field is converted second: writing
// leaves its value in the file, reading gives both fields the file value.
#pragma once

#include <cstdint>

namespace SECMFiles {

inline constexpr int32_t BlockSize = 96;

struct ScanRecord {
  char Code[4];
  uint8_t ScanMode;
  uint8_t Byte5, Byte6, Byte7;
  double S1, S2, S3, S4, S5, S6, S7, S8, S9, S10, S11, S12, S13, S14, S15, S16, S17, S18, S19, S20, S21, S22,
      S23;
  uint16_t Word1, Word2;
  uint8_t Byte196, Byte197;
  uint8_t Spare[2];  // not in the file; keeps the record free of padding
  double S24, S25, S26;
};

// The field steps of the format for the codec's current image and mode.
void ProcessScanRecord(ScanRecord& scan);
// Reads a 96-byte block (swapped: written in the other byte order) into a
// cleared record. FALSE for a nil block.
bool FileToScan(const void* fileBlock, ScanRecord& scan, bool swapped);
// Writes the record into a zeroed 96-byte block. FALSE for a nil block.
bool ScanToFile(const ScanRecord& scan, void* fileBlock);

void ModuleInit();

}  // namespace SECMFiles
