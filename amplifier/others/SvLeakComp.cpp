// SvLeakComp: see SvLeakComp.h.
#include "amplifier/others/SvLeakComp.h"

#include <algorithm>
#include <cmath>

#include "amplifier/others/SvScale.h"

namespace SvLeakComp {

namespace {

// Turns a buffer of summed leak currents into DA units without touching the hardware.
// MakeConversion folds the leak size correction, the probe's current gain and the test DA's gain
// and offset into one linear conversion; ShiftSamples and SegmentPoints turn times into sample
// counts; Build then walks the segments with these and fills the output. Values are clipped before
// rounding, and a NaN becomes 0 units.
int16_t ToUnits(double volts, double unitsPerVolt) {
  const double u = volts * unitsPerVolt;
  if (!(u == u)) return 0;
  return static_cast<int16_t>(std::lround(std::clamp(u, -32768.0, 32767.0)));
}

}  // namespace

double CurrentGain() { return SvScale::CelShuntResistor * SvScale::Scale.IcelProbeGain; }

double LeakSizeCorrection(int32_t leakPulses, double leakSize) {
  // A zero product gives no finite number here and is turned into 0 on the next line; 4 pulses of
  // size -0.25 give -1.
  const double c = 1.0 / (static_cast<double>(leakPulses) * leakSize);
  return leakPulses != 0 && leakSize != 0 && std::isfinite(c) ? c : 0;
}

Conversion MakeConversion(double correction, double zeroOffset, double testDacGain, double testDacOffset,
                          double leakFactor, double unitsPerVolt) {
  const double f = -(correction * CurrentGain());
  Conversion c{};
  c.offset = -zeroOffset * f - testDacOffset;
  // With a test DA gain of 0 the factor is 0, so source samples turn into the constant offset.
  c.factor = testDacGain != 0 ? f / testDacGain * leakFactor : 0;
  c.unitsPerVolt = unitsPerVolt;
  c.rest = -testDacOffset;
  return c;
}

int32_t ShiftSamples(double shiftFactor, double stimTimeOffset, double leakTimeOffset, double sampleInterval) {
  if (!(sampleInterval > 0)) return 0;
  const double s = (shiftFactor + stimTimeOffset - leakTimeOffset) / sampleInterval;
  if (!std::isfinite(s)) return 0;
  // Clipping first keeps the rounded value within int32_t; a sum of -0.0003 s at 0.0001 s per
  // sample gives -3.
  return static_cast<int32_t>(std::lround(std::clamp(s, -1e9, 1e9)));
}

int32_t SegmentPoints(double duration, double sampleInterval) {
  if (!(sampleInterval > 0)) return 0;
  const double n = duration / sampleInterval;
  if (!std::isfinite(n)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(n, 0.0, 2e9)));
}

int32_t Build(const Segment* segments, int32_t segmentCount, const float* source, int32_t sourcePoints,
              int16_t* dest, int32_t destPoints, int32_t shift, const Conversion& conversion) {
  if (dest == nullptr || destPoints <= 0) return 0;
  if (source == nullptr) sourcePoints = 0;
  const double scale = conversion.factor * conversion.unitsPerVolt;
  const double base = conversion.offset * conversion.unitsPerVolt;
  auto convert = [&](float v) {
    const double u = v * scale + base;
    if (!(u == u)) return int16_t{0};
    return static_cast<int16_t>(std::lround(std::clamp(u, -32768.0, 32767.0)));
  };
  int64_t read = 0;  // next source sample
  int32_t written = 0, fromSource = 0;
  int64_t pending = 0;
  for (int32_t k = 0; k < segmentCount && written < destPoints; ++k) {
    int64_t n = std::max(segments[k].points, 0);
    const bool stored = segments[k].stored;
    if (shift != 0 && n > 0) {
      // A segment shorter than the remaining shift is dropped and uses up its length of it; a
      // longer one that was not stored keeps its length and leaves the shift to the next segment.
      // With 10 points not stored, 20 stored and a shift of -3, the output is ten copies of
      // source[3], then source[3] to source[19], then 3 points of rest level.
      if (shift < 0) {
        if (n < -static_cast<int64_t>(shift)) {
          shift += static_cast<int32_t>(n);
          n = 0;
        } else if (stored) {
          read -= shift;
          n += shift;
          shift = 0;
        }
      } else {
        pending += shift;
        shift = 0;
      }
    }
    if (n <= 0) continue;
    if (!stored) {
      pending += n;
      continue;
    }
    if (pending > 0) {
      // Reads the held value without advancing, so the same sample is written again as the first
      // of the segment proper.
      const int16_t first = read < sourcePoints ? convert(source[read]) : ToUnits(conversion.rest, conversion.unitsPerVolt);
      const int64_t m = std::min<int64_t>(pending, destPoints - written);
      std::fill(dest + written, dest + written + m, first);
      written += static_cast<int32_t>(m);
      pending = 0;
    }
    const int64_t m = std::min<int64_t>(n, destPoints - written);
    // The lower bound of 0 covers a read position already past the source, and a null source,
    // whose sourcePoints was set to 0.
    const int64_t available = std::clamp<int64_t>(sourcePoints - read, 0, m);
    for (int64_t i = 0; i < available; ++i) dest[written + i] = convert(source[read + i]);
    written += static_cast<int32_t>(available);
    fromSource += static_cast<int32_t>(available);
    read += n;
    if (available < m) break;  // the source ran out: the rest level follows
  }
  // Points still pending after the last stored segment also end up here, since no later sample
  // gives them a value.
  if (written < destPoints)
    std::fill(dest + written, dest + destPoints, ToUnits(conversion.rest, conversion.unitsPerVolt));
  return fromSource;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  SvScale::ModuleInit();
}

}  // namespace SvLeakComp
