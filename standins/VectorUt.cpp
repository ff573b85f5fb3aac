// Stand-in; see VectorUt.h.
#include "standins/VectorUt.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/LongMath.h"
#include "ui/windows/TermIO.h"

namespace VectorUt {

namespace {

double Read(uint8_t format, const void* source, int32_t i) {
  const auto* p = static_cast<const uint8_t*>(source);
  switch (format) {
    case 0: { int16_t v; std::memcpy(&v, p + 2 * static_cast<int64_t>(i), 2); return v; }
    case 1: { int32_t v; std::memcpy(&v, p + 4 * static_cast<int64_t>(i), 4); return v; }
    case 2: { float v; std::memcpy(&v, p + 4 * static_cast<int64_t>(i), 4); return v; }
    default: { double v; std::memcpy(&v, p + 8 * static_cast<int64_t>(i), 8); return v; }
  }
}

}  // namespace

bool ConvertFormat(uint8_t sourceFormat, uint8_t targetFormat, const void* source, void* target, int32_t count,
                   double factor, double offset, bool memoryTarget) {
  if (source == nullptr || target == nullptr) return false;
  if (targetFormat > 3) {
    TermIO::WriteAlertLine("Error: unknown data-format of target");
    return false;
  }
  if (sourceFormat > 3) {
    TermIO::WriteAlertLine("Error: unknown data-format of source.");
    return false;
  }
  if (memoryTarget && targetFormat == 0) {
    TermIO::WriteAlertLine("Error: \"int16\" RAM-format not supported.");
    return false;
  }
  if (memoryTarget && targetFormat == 1) {
    TermIO::WriteAlertLine("Error: \"int32\" RAM-format not supported.");
    return false;
  }
  if (count <= 0) return true;
  // Source and target may be the same array with different widths: read
  // everything first.
  std::vector<double> values(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) values[static_cast<size_t>(i)] = Read(sourceFormat, source, i);
  const bool fromInteger = sourceFormat == 1;
  auto* out = static_cast<uint8_t*>(target);
  for (int32_t i = 0; i < count; ++i) {
    const double x = values[static_cast<size_t>(i)] * factor + offset;
    const double whole = fromInteger ? std::trunc(x) : std::round(x);
    switch (targetFormat) {
      case 0: { const int16_t v = LongMath::ToInt16Sat(whole); std::memcpy(out + 2 * static_cast<int64_t>(i), &v, 2); break; }
      case 1: { const int32_t v = LongMath::ToInt32Sat(whole); std::memcpy(out + 4 * static_cast<int64_t>(i), &v, 4); break; }
      case 2: {
        const float v = static_cast<float>(static_cast<double>(static_cast<float>(values[static_cast<size_t>(i)])) * factor + offset);
        std::memcpy(out + 4 * static_cast<int64_t>(i), &v, 4);
        break;
      }
      default: std::memcpy(out + 8 * static_cast<int64_t>(i), &x, 8); break;
    }
  }
  return true;
}

void ModuleInit() { TermIO::ModuleInit(); }

}  // namespace VectorUt
