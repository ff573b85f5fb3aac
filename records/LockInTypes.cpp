// LockInTypes: see LockInTypes.h.
#include "records/LockInTypes.h"

#include "base/Bytes.h"

namespace LockIn {

// One list of steps serves both directions, so reading and writing cannot disagree about an
// offset. The caller must have set up the codec's image and mode first.
void ProcessParams(LockInSeriesParams& block, int32_t base) {
  Bytes::ProcessLReal(base + 0, block.IntPhase);
  Bytes::ProcessLReal(base + 8, block.IntAttenuation);
  Bytes::ProcessLReal(base + 16, block.PLPhase);
  Bytes::ProcessLReal(base + 24, block.PLFactorD);
  Bytes::ProcessLReal(base + 32, block.PLFactorF);
  Bytes::ProcessLReal(base + 40, block.TotPhaseShift);
  Bytes::ProcessLReal(base + 48, block.TotAttenuation);
  Bytes::ProcessBool(base + 64, block.MeasuredValid);
  Bytes::ProcessBool(base + 65, block.PLPhaseValid);
  Bytes::ProcessByte(base + 66, block.LMode);
  Bytes::ProcessByte(base + 67, block.Calibration);
  // The reserved bytes: written as zero, ignored when read.
  uint8_t reserved[28] = {};
  // These two runs, 56 to 63 and 68 to 95, complete the 96 bytes.
  Bytes::ProcessPoly8(base + 56, reserved, 8);
  Bytes::ProcessPoly8(base + 68, reserved, 28);
}

}  // namespace LockIn
