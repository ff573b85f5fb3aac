// Stand-in; see VectorUt.h.
#include "standins/VectorUt.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "ui/windows/TermIO.h"

namespace VectorUt {

namespace {

// Saturating conversions to the integer targets, without a library call per
// sample so that the loops vectorise: NaN gives 0, values outside the range
// the range's end; rounding is half away from zero.
template <typename T, bool Round>
inline T ToInteger(double x) {
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  // Branch-free, so that the loops vectorise: NaN fails both comparisons
  // and ends at lo, then the mask makes it 0.
  double c = x > lo ? x : lo;
  c = c < hi ? c : hi;
  c = x == x ? c : 0.0;
  // Within the range, truncation fits 32 bits, and rounding away from zero
  // never leaves it (c >= t + 0.5 only below the upper end).
  int32_t r = static_cast<int32_t>(c);
  if constexpr (Round) {
    const double f = c - static_cast<double>(r);
    r += static_cast<int32_t>(f >= 0.5) - static_cast<int32_t>(f <= -0.5);
  }
  return static_cast<T>(r);
}

template <typename S, typename T, bool Round>
void Loop(const void* source, void* target, int32_t count, double factor, double offset) {
  const auto* in = static_cast<const S*>(source);
  auto* out = static_cast<T*>(target);
  for (int32_t i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<T, float>) {
      out[i] = static_cast<float>(static_cast<double>(static_cast<float>(in[i])) * factor + offset);
    } else if constexpr (std::is_same_v<T, double>) {
      out[i] = static_cast<double>(in[i]) * factor + offset;
    } else {
      out[i] = ToInteger<T, Round>(static_cast<double>(in[i]) * factor + offset);
    }
  }
}

template <typename S>
void ToTarget(uint8_t targetFormat, const void* source, void* target, int32_t count, double factor, double offset) {
  // Integer sources truncate, real sources round (int16 from int16 rounds
  // like the scaling kernel).
  constexpr bool round = !std::is_same_v<S, int32_t>;
  switch (targetFormat) {
    case 0: Loop<S, int16_t, round>(source, target, count, factor, offset); break;
    case 1: Loop<S, int32_t, round>(source, target, count, factor, offset); break;
    case 2: Loop<S, float, round>(source, target, count, factor, offset); break;
    default: Loop<S, double, round>(source, target, count, factor, offset); break;
  }
}

int32_t Width(uint8_t format) { return format == 0 ? 2 : (format == 3 ? 8 : 4); }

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
  // A target that is the source array itself with wider items would
  // overwrite unread values: convert from a copy then.
  std::vector<uint8_t> copy;
  if (source == target && Width(targetFormat) > Width(sourceFormat)) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    copy.assign(bytes, bytes + static_cast<size_t>(count) * static_cast<size_t>(Width(sourceFormat)));
    source = copy.data();
  }
  switch (sourceFormat) {
    case 0: ToTarget<int16_t>(targetFormat, source, target, count, factor, offset); break;
    case 1: ToTarget<int32_t>(targetFormat, source, target, count, factor, offset); break;
    case 2: ToTarget<float>(targetFormat, source, target, count, factor, offset); break;
    default: ToTarget<double>(targetFormat, source, target, count, factor, offset); break;
  }
  return true;
}

void ModuleInit() { TermIO::ModuleInit(); }

}  // namespace VectorUt
