// VectorUt: see VectorUt.h.
#include "acquisition/sweeps/VectorUt.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "base/LongMath.h"
#include "numerics/Filter.h"
#include "numerics/VectorReal.h"
#include "records/StimDecode.h"
#include "display/oscilloscope/Display.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace VectorUt {

namespace {

std::vector<float> work;

// The work area with room for `values` floats; nil when memory is short.
float* Work(int64_t values) {
  if (values <= 0) return nullptr;
  try {
    if (static_cast<int64_t>(work.size()) < values) work.resize(static_cast<size_t>(values));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return work.data();
}

double Read(uint8_t format, const void* array, int32_t i) {
  switch (format) {
    case Int16: return static_cast<const int16_t*>(array)[i];
    case Int32: return static_cast<const int32_t*>(array)[i];
    case Real32: return static_cast<const float*>(array)[i];
    default: return static_cast<const double*>(array)[i];
  }
}

int32_t Width(uint8_t format) {
  switch (format) {
    case Int16: return 2;
    case Real32:
    case Int32: return 4;
    default: return 8;
  }
}

double RoundHalfAway(double x) { return std::round(x); }

// One converted value in the target's format.
void Write(uint8_t sourceFormat, uint8_t targetFormat, double x, void* target, int32_t i, double factor,
           double offset) {
  const bool fromReal = sourceFormat == Real32 || sourceFormat == Real64;
  switch (targetFormat) {
    case Int16: {
      const double v = factor * x + offset;
      static_cast<int16_t*>(target)[i] = LongMath::ToInt16Sat(fromReal ? RoundHalfAway(v) : std::trunc(v));
      break;
    }
    case Int32: {
      const double v = factor * x + offset;
      static_cast<int32_t*>(target)[i] = LongMath::ToInt32Sat(fromReal ? RoundHalfAway(v) : std::trunc(v));
      break;
    }
    case Real32: {
      const double narrowed = static_cast<float>(x);
      static_cast<float*>(target)[i] = static_cast<float>(factor * narrowed + offset);
      break;
    }
    default: static_cast<double*>(target)[i] = factor * x + offset; break;
  }
}

}  // namespace

bool ConvertFormat(uint8_t sourceFormat, uint8_t targetFormat, const void* source, void* target, int32_t count,
                   double factor, double offset, bool memoryTarget) {
  if (source == nullptr || target == nullptr) return false;
  if (targetFormat > Real64) {
    TermIO::WriteAlertLine("Error: unknown data-format of target");
    return false;
  }
  if (targetFormat == Int16 && memoryTarget) {
    TermIO::WriteAlertLine("Error: \"int16\" RAM-format not supported.");
    return false;
  }
  if (targetFormat == Int32 && memoryTarget) {
    TermIO::WriteAlertLine("Error: \"int32\" RAM-format not supported.");
    return false;
  }
  if (sourceFormat > Real64) {
    TermIO::WriteAlertLine("Error: unknown data-format of source.");
    return false;
  }
  if (count <= 0) return true;
  if (Width(targetFormat) > Width(sourceFormat)) {
    for (int32_t i = count - 1; i >= 0; --i) {
      Write(sourceFormat, targetFormat, Read(sourceFormat, source, i), target, i, factor, offset);
    }
  } else {
    for (int32_t i = 0; i < count; ++i) {
      Write(sourceFormat, targetFormat, Read(sourceFormat, source, i), target, i, factor, offset);
    }
  }
  return true;
}

void ExtractBit(uint16_t* words, int32_t count, int32_t bit) {
  if (words == nullptr || count <= 0) return;
  const int32_t b = bit < 0 || bit > 15 ? 16 : bit;
  for (int32_t i = 0; i < count; ++i) words[i] = b > 15 ? 0 : static_cast<uint16_t>((words[i] >> b) & 1u);
}

void SetBits(uint16_t* words, int32_t count, uint16_t keep, uint16_t set) {
  if (words == nullptr || count <= 0) return;
  for (int32_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>((words[i] & keep) | set);
}

void SetBit(uint16_t* words, int32_t count, uint16_t keep, uint16_t set) {
  if (keep == 0 && set == 0) return;
  SetBits(words, count, keep, set);
}

void ReverseInt16ToReal(const int16_t* source, float* target, int32_t count) {
  if (source == nullptr || target == nullptr || count <= 0) return;
  for (int32_t i = count - 1; i >= 0; --i) target[i] = static_cast<float>(source[i]);
}

const float* FilterData(const void* source, int32_t count, int32_t factor, uint8_t sourceFormat) {
  if (source == nullptr || count <= 0 || factor <= 0) return nullptr;
  double cutoff = 1.0 / factor;
  Filter::SetGaussFilter(cutoff, 0.0, false);
  // The converted copy, then the filtered copy behind it.
  float* area = Work(2 * static_cast<int64_t>(count));
  if (area == nullptr) return nullptr;
  if (sourceFormat == Int16) {
    const auto* s = static_cast<const int16_t*>(source);
    for (int32_t i = 0; i < count; ++i) area[i] = static_cast<float>(s[i]);
  } else {
    std::memcpy(area, source, static_cast<size_t>(count) * sizeof(float));
  }
  if (!Filter::Real(area, area + count, count)) return nullptr;
  return area + count;
}

void Compress(const void* source, float* target, int32_t count, int32_t factor, int32_t skip, double scale,
              double offset, uint16_t mask, uint8_t sourceFormat, bool accumulate, bool singleSample, bool filter) {
  if (source == nullptr || target == nullptr || count <= 0 || factor <= 0 || skip < 0 || skip >= factor) return;
  if (sourceFormat != Int16 && sourceFormat != Real32) {
    Alert::OK("Compress: illegal data format");
    return;
  }
  const int32_t outputs = count / factor;

  if (mask != 0) {
    for (int32_t g = 0; g < outputs; ++g) {
      const int64_t at = static_cast<int64_t>(g) * factor;
      uint32_t v = 0;
      if (sourceFormat == Int16) {
        v = static_cast<uint16_t>(static_cast<const int16_t*>(source)[at]);
      } else {
        const float x = static_cast<const float*>(source)[at];
        if (mask == 0xFFFF && !accumulate) {
          target[g] = x;
          continue;
        }
        v = static_cast<uint32_t>(LongMath::ToInt32Sat(std::trunc(static_cast<double>(x))));
      }
      if (accumulate) {
        const auto previous = static_cast<uint32_t>(LongMath::ToInt32Sat(std::trunc(static_cast<double>(target[g]))));
        target[g] = static_cast<float>((previous | (v & mask)) & 0xFFFFu);
      } else {
        target[g] = static_cast<float>(mask == 0xFFFF ? (v & 0xFFFFu) : (v & mask));
      }
    }
    return;
  }

  const float* x = nullptr;
  if (filter && factor > 1) {
    x = FilterData(source, count, factor, sourceFormat);
    if (x == nullptr) return;
  } else if (sourceFormat == Int16) {
    float* area = Work(count);
    if (area == nullptr) return;
    const auto* s = static_cast<const int16_t*>(source);
    for (int32_t i = 0; i < count; ++i) area[i] = static_cast<float>(s[i]);
    x = area;
  } else {
    x = static_cast<const float*>(source);
  }

  const int32_t used = factor - skip;
  const double groupScale = singleSample ? scale : scale / used;
  for (int32_t g = 0; g < outputs; ++g) {
    const float* group = x + static_cast<int64_t>(g) * factor;
    double sum = group[0];
    if (!singleSample) {
      for (int32_t j = 1; j < used; ++j) sum += group[j];
    }
    const double value = groupScale * sum + offset;
    target[g] = accumulate ? static_cast<float>(target[g] + value) : static_cast<float>(value);
  }
}

void ComputeZeroData(SweepRecord* sweep, TraceRecord* trace, StimulationRecord* stimulation, int32_t segment,
                     double from, double to) {
  if (segment <= 0 || sweep == nullptr || trace == nullptr || stimulation == nullptr) return;
  ChannelRecord* channel = StimDecode::GetTraceDASource(trace, stimulation);
  if (channel == nullptr) return;
  int32_t first = 0;
  int32_t length = 0;
  StimDecode::SegmentPoints(sweep->SweepCount, stimulation, channel, trace->XInterval, segment, first, length);
  const int32_t start = LongMath::ToInt32Sat(std::trunc(length * from)) + first;
  int32_t count = LongMath::ToInt32Sat(std::trunc(length * (to - from)));
  if (start < 0) return;
  if (static_cast<int64_t>(start) + count > trace->DataPoints) count = trace->DataPoints - start;
  if (count <= 0) return;
  // The window from the samples in memory when they hold it; a long trace
  // holds only a page, and the window is then read like the display reads it.
  int32_t heldFirst = 0, held = 0;
  const float* data = Display::GetTraceData(nullptr, sweep, trace, false, heldFirst, held);
  const int64_t heldEnd = static_cast<int64_t>(heldFirst) + held;
  if (data != nullptr && start >= heldFirst && static_cast<int64_t>(start) + count <= heldEnd) {
    trace->ZeroOffset = VectorReal::Mean(data + (start - heldFirst), count, true);
    return;
  }
  std::vector<float> window(static_cast<size_t>(count));
  if (!Display::ReadSamples(sweep, trace, start, count, window.data())) return;
  trace->ZeroOffset = VectorReal::Mean(window.data(), count, true);
}

void Shutdown() {
  std::vector<float>().swap(work);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Vivero::ModuleInit();
  Stim::ModuleInit();
  Alert::ModuleInit();
  Filter::ModuleInit();
  StimDecode::ModuleInit();
  TermIO::ModuleInit();
  VectorReal::ModuleInit();
  LongMath::ModuleInit();
  Display::ModuleInit();
}

}  // namespace VectorUt
