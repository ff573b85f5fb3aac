// MarkerBase: the records of the marker tree (two levels: root, marker).
//
// Markers are time-stamped notes of an experiment (time, text, value, kind),
// kept sorted by time under the root. In memory each record starts with the
// tree's flag word; the file form is module MarkerFile.
#pragma once

#include <cstdint>

namespace MarkerBase {

struct MarkerRootRecord {
  uint32_t NodeFlags;
  int32_t Version;  // 1
};

struct MarkerRecord {
  uint32_t NodeFlags;
  double Time;  // ProgramTime seconds
  char Text[80];
  int32_t Value;
  uint8_t Kind;  // 0-based; listed as kind + 1
};

// In-memory record sizes per level.
inline const int32_t RamSizes[2] = {static_cast<int32_t>(sizeof(MarkerRootRecord)),
                                    static_cast<int32_t>(sizeof(MarkerRecord))};

}  // namespace MarkerBase
