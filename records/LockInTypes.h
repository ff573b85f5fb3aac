// LockInTypes: the series' lock-in parameter block and its file codec, which
// the series records and the amplifier-state tree store; `LockIn` (lockin/)
// fills and reads it.
#pragma once

#include <cstdint>

namespace LockIn {

// The series' lock-in parameter block (96 bytes on file: the seven reals at
// 0..55, 8 reserved bytes, the flags and modes at 64..67, 28 reserved bytes).
struct LockInSeriesParams {
  double IntPhase;
  double IntAttenuation;
  double PLPhase;
  double PLFactorD;
  double PLFactorF;
  double TotPhaseShift;
  double TotAttenuation;
  bool MeasuredValid;
  bool PLPhaseValid;
  uint8_t LMode;
  uint8_t Calibration;
};

// Runs the block's codec steps at file offset base + field offset, in the
// codec's current mode; the reserved bytes are written as zero.
void ProcessParams(LockInSeriesParams& block, int32_t base);

}  // namespace LockIn
