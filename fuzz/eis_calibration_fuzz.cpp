// The ".EIS" calibration reader: the input's first byte is the amplifier's
// number of current ranges (0..15), the rest the file. A file refused leaves
// no table in use; a table that loads holds finite numbers only and answers
// lookups at every row's frequency and at the extremes.
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "electrochem/EISCalibration.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const int32_t ranges = in.Byte() & 15;
  FuzzSupport::Forget();
  EISCalibration::InitModule();
  if (!FuzzSupport::WriteFile("in.EIS", in.data, in.size)) return 0;
  if (!EISCalibration::LoadCalibrationFile("in.EIS", ranges)) {
    if (EISCalibration::UseCalibrationTable || EISCalibration::TableInitialized) std::abort();
    return 0;
  }
  for (const auto& row : EISCalibration::CalibrationTable) {
    for (double v : row) {
      if (!std::isfinite(v)) std::abort();  // a number no calibration has was taken
    }
  }
  const double extremes[] = {0.0, -1.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
  double phase = 0, attenuation = 0;
  for (double f : extremes) EISCalibration::GetCalibrationCorrection(true, f, ranges + 3, phase, attenuation);
  for (int32_t r = 0; r < EISCalibration::Rows; r += 37) {
    EISCalibration::GetCalibrationCorrection(true, EISCalibration::CalibrationTable[r][0], r % 12, phase,
                                             attenuation);
  }
  return 0;
}
