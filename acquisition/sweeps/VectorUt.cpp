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

// FilterData and Compress both write here, so a pointer into it stays good only until the next
// call of either, or until Shutdown.
std::vector<float> work;

// The work area with room for `values` floats; nil when memory is short.
float* Work(int64_t values) {
  if (values <= 0) return nullptr;
  try {
    // Grows but never shrinks: after a call for 5000 floats, one for 2000 reuses the same storage.
    // A resize may move the storage, which ends every pointer taken from it earlier.
    if (static_cast<int64_t>(work.size()) < values) work.resize(static_cast<size_t>(values));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return work.data();
}

double RoundHalfAway(double x) { return std::round(x); }

// Decides in One whether an integer target is rounded (real source) or truncated (integer source).
constexpr bool IsReal(uint8_t format) { return format == Real32 || format == Real64; }

// The sample type of each format.
template <uint8_t F>
struct Sample;
template <>
struct Sample<Int16> {
  using Type = int16_t;
};
template <>
struct Sample<Int32> {
  using Type = int32_t;
};
template <>
struct Sample<Real32> {
  using Type = float;
};
template <>
struct Sample<Real64> {
  using Type = double;
};

// One converted value: the source value read as a double, then in the
// target's format as the header describes.
template <uint8_t From, uint8_t To>
inline typename Sample<To>::Type One(typename Sample<From>::Type s, double factor, double offset) {
  // A double holds every int16, int32 and float32 value exactly, so this step loses nothing for
  // any source format.
  const double x = static_cast<double>(s);
  if constexpr (To == Int16) {
    const double v = factor * x + offset;
    // With factor 0.5, a source value of 7 gives 3.5: stored as 3 when it came from an integer
    // format, as 4 when it came from a real one. Saturation comes last, on the whole number.
    return LongMath::ToInt16Sat(IsReal(From) ? RoundHalfAway(v) : std::trunc(v));
  } else if constexpr (To == Int32) {
    const double v = factor * x + offset;
    return LongMath::ToInt32Sat(IsReal(From) ? RoundHalfAway(v) : std::trunc(v));
  } else if constexpr (To == Real32) {
    // Every int16 value is a float: its narrowing changes nothing.
    const double narrowed = From == Int16 ? x : static_cast<double>(static_cast<float>(x));
    // Narrowing before scaling also touches large int32 values: 16777217 becomes 16777216 before
    // the factor is applied. The product itself is formed in double and narrowed once more at the
    // end.
    return static_cast<float>(factor * narrowed + offset);
  } else {
    return factor * x + offset;
  }
}

// Stored 16-bit samples to 32-bit reals, the conversion of every load of a
// recorded trace: One<Int16, Real32> in the widest vector unit the
// processor offers (no contraction into fused multiply-adds: the file is
// built with -ffp-contract=off), so every value is the same as in the
// plain loop.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void Int16ToReal32(
    const int16_t* __restrict in, float* __restrict out, int32_t count, double factor, double offset) {
  // Must stay the same arithmetic as One<Int16, Real32>, because Block uses that one when the
  // arrays overlap. The __restrict pointers make it the caller's duty to pass arrays that share no
  // bytes.
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<float>(factor * static_cast<double>(in[i]) + offset);
}

// The conversion of one format pair in one loop. Apart arrays go first to
// last in a loop the compiler may widen; arrays that share bytes keep the
// element order that lets a conversion work in place (from the last element
// down when the target is wider).
template <uint8_t From, uint8_t To>
void Block(const void* source, void* target, int32_t count, double factor, double offset) {
  using S = typename Sample<From>::Type;
  using T = typename Sample<To>::Type;
  const auto* s = static_cast<const S*>(source);
  auto* t = static_cast<T*>(target);
  // The addresses are compared as integers because C++ leaves the order of pointers into unrelated
  // arrays unspecified.
  const auto sBegin = reinterpret_cast<uintptr_t>(s);
  const auto tBegin = reinterpret_cast<uintptr_t>(t);
  // Arrays that merely touch count as apart: 100 int16 values at address 1000 end before 1200, so
  // a target at 1200 is apart and one at 1196 is not.
  const bool apart = tBegin >= sBegin + sizeof(S) * static_cast<size_t>(count) ||
                     sBegin >= tBegin + sizeof(T) * static_cast<size_t>(count);
  if constexpr (From == Int16 && To == Real32) {
    if (apart) {
      Int16ToReal32(s, t, count, factor, offset);
      return;
    }
  }
  if (apart) {
    const S* __restrict in = s;
    T* __restrict out = t;
    for (int32_t i = 0; i < count; ++i) out[i] = One<From, To>(in[i], factor, offset);
  } else if (sizeof(T) > sizeof(S)) {
    // With a common start, int16 to float32 writes element 3 to bytes 12 to 15, while the elements
    // still to be read lie in bytes 0 to 5. Running upwards, the first write would destroy element
    // 1 before it was read.
    for (int32_t i = count - 1; i >= 0; --i) t[i] = One<From, To>(s[i], factor, offset);
  } else {
    // With a common start and a target no wider than the source, element i is written at or below
    // the place it was read from, so the later source elements are still intact.
    for (int32_t i = 0; i < count; ++i) t[i] = One<From, To>(s[i], factor, offset);
  }
}

// Second half of the dispatch: ConvertFormat fixes the source type and this the target type, so
// the loops in Block run without a format test per element. The default case means Real64 only
// because ConvertFormat has already refused larger values.
template <uint8_t From>
void BlockFrom(uint8_t targetFormat, const void* source, void* target, int32_t count, double factor,
               double offset) {
  switch (targetFormat) {
    case Int16: Block<From, Int16>(source, target, count, factor, offset); break;
    case Int32: Block<From, Int32>(source, target, count, factor, offset); break;
    case Real32: Block<From, Real32>(source, target, count, factor, offset); break;
    default: Block<From, Real64>(source, target, count, factor, offset); break;
  }
}

}  // namespace

bool ConvertFormat(uint8_t sourceFormat, uint8_t targetFormat, const void* source, void* target, int32_t count,
                   double factor, double offset, bool memoryTarget) {
  // Nil arrays fail without an alert line, unlike the format errors below.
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
  // Tested after the formats, so an empty conversion succeeds only when its formats are
  // acceptable.
  if (count <= 0) return true;
  switch (sourceFormat) {
    case Int16: BlockFrom<Int16>(targetFormat, source, target, count, factor, offset); break;
    case Int32: BlockFrom<Int32>(targetFormat, source, target, count, factor, offset); break;
    case Real32: BlockFrom<Real32>(targetFormat, source, target, count, factor, offset); break;
    default: BlockFrom<Real64>(targetFormat, source, target, count, factor, offset); break;
  }
  return true;
}

void ExtractBit(uint16_t* words, int32_t count, int32_t bit) {
  if (words == nullptr || count <= 0) return;
  // A bit number outside 0 to 15 becomes 16, which clears every word instead of shifting by an
  // invalid amount.
  const int32_t b = bit < 0 || bit > 15 ? 16 : bit;
  for (int32_t i = 0; i < count; ++i) words[i] = b > 15 ? 0 : static_cast<uint16_t>((words[i] >> b) & 1u);
}

void SetBits(uint16_t* words, int32_t count, uint16_t keep, uint16_t set) {
  if (words == nullptr || count <= 0) return;
  // Bits in set win over keep: word 0x00F3 with keep 0x000F and set 0x0100 gives 0x0103.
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
  // The cutoff is a fraction of the sample rate: factor 4 gives 0.25. Filter::Real is not passed a
  // cutoff, so the filter has to be set up before it runs.
  double cutoff = 1.0 / factor;
  Filter::SetGaussFilter(cutoff, 0.0, false);
  // The converted copy, then the filtered copy behind it.
  float* area = Work(2 * static_cast<int64_t>(count));
  if (area == nullptr) return nullptr;
  if (sourceFormat == Int16) {
    const auto* s = static_cast<const int16_t*>(source);
    for (int32_t i = 0; i < count; ++i) area[i] = static_cast<float>(s[i]);
  } else {
    // Every format other than Int16 is copied as float32. Compress checks the format before it
    // calls; a direct caller has to do the same.
    std::memcpy(area, source, static_cast<size_t>(count) * sizeof(float));
  }
  // The filter reads the first half of the area and writes the second, so the result starts at
  // area + count and belongs to the module, not to the caller.
  if (!Filter::Real(area, area + count, count)) return nullptr;
  return area + count;
}

void Compress(const void* source, float* target, int32_t count, int32_t factor, int32_t skip, double scale,
              double offset, uint16_t mask, uint8_t sourceFormat, bool accumulate, bool singleSample, bool filter) {
  // Requiring skip < factor leaves at least one point per group, so the division by used further
  // down cannot be by zero.
  if (source == nullptr || target == nullptr || count <= 0 || factor <= 0 || skip < 0 || skip >= factor) return;
  if (sourceFormat != Int16 && sourceFormat != Real32) {
    Alert::OK("Compress: illegal data format");
    return;
  }
  // Points after the last full group are ignored: 10 points with factor 4 give 2 outputs, and
  // points 8 and 9 are not averaged.
  const int32_t outputs = count / factor;

  // Digital words take no part in scaling, so scale, offset, skip, singleSample and filter have no
  // effect on this path.
  if (mask != 0) {
    for (int32_t g = 0; g < outputs; ++g) {
      const int64_t at = static_cast<int64_t>(g) * factor;
      uint32_t v = 0;
      if (sourceFormat == Int16) {
        // Going through uint16_t keeps the bit pattern without sign extension: -1 becomes 0xFFFF,
        // not 0xFFFFFFFF.
        v = static_cast<uint16_t>(static_cast<const int16_t*>(source)[at]);
      } else {
        const float x = static_cast<const float*>(source)[at];
        // A full mask passes the float through untouched, fraction included; the integer path
        // below would cut it to a whole 16-bit number.
        if (mask == 0xFFFF && !accumulate) {
          target[g] = x;
          continue;
        }
        v = static_cast<uint32_t>(LongMath::ToInt32Sat(std::trunc(static_cast<double>(x))));
      }
      if (accumulate) {
        // The target must already hold a word when accumulating: a previous 5 with new bits 0x0A
        // gives 15.
        const auto previous = static_cast<uint32_t>(LongMath::ToInt32Sat(std::trunc(static_cast<double>(target[g]))));
        target[g] = static_cast<float>((previous | (v & mask)) & 0xFFFFu);
      } else {
        target[g] = static_cast<float>(mask == 0xFFFF ? (v & 0xFFFFu) : (v & mask));
      }
    }
    return;
  }

  const float* x = nullptr;
  // With factor 1 there is no reduction and the filter is skipped.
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
  // Folds the mean into the scale: factor 5, skip 1 and scale 2 give 2 / 4 = 0.5, so a group 1, 2,
  // 3, 4, 9 sums to 10 without its last point and yields 5 plus the offset.
  const double groupScale = singleSample ? scale : scale / used;
  for (int32_t g = 0; g < outputs; ++g) {
    const float* group = x + static_cast<int64_t>(g) * factor;
    double sum = group[0];
    if (!singleSample) {
      for (int32_t j = 1; j < used; ++j) sum += group[j];
    }
    const double value = groupScale * sum + offset;
    // The offset is part of value, so each accumulating call adds it again.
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
  // With first 100, length 200 and a window from 0.25 to 0.75, start is 150 and count 100.
  const int32_t start = LongMath::ToInt32Sat(std::trunc(length * from)) + first;
  int32_t count = LongMath::ToInt32Sat(std::trunc(length * (to - from)));
  if (start < 0) return;
  // The sum is formed in 64 bits because both terms may be near the int32 limit. A start beyond
  // the data makes count zero or negative, and the next test then leaves the old zero offset in
  // place.
  if (static_cast<int64_t>(start) + count > trace->DataPoints) count = trace->DataPoints - start;
  if (count <= 0) return;
  // The window from the samples in memory when they hold it; a long trace
  // holds only a page, and the window is then read like the display reads it.
  int32_t heldFirst = 0, held = 0;
  const float* data = Display::GetTraceData(nullptr, sweep, trace, false, heldFirst, held);
  const int64_t heldEnd = static_cast<int64_t>(heldFirst) + held;
  // The page must hold the whole window; a partial overlap goes to ReadSamples. Positions in data
  // count from heldFirst: start 1200 in a page from 1000 is data + 200.
  if (data != nullptr && start >= heldFirst && static_cast<int64_t>(start) + count <= heldEnd) {
    trace->ZeroOffset = VectorReal::Mean(data + (start - heldFirst), count, true);
    return;
  }
  std::vector<float> window(static_cast<size_t>(count));
  if (!Display::ReadSamples(sweep, trace, start, count, window.data())) return;
  trace->ZeroOffset = VectorReal::Mean(window.data(), count, true);
}

void Shutdown() {
  // The swap with an empty vector gives the memory back, which clear() would not promise. A later
  // Work call simply allocates again.
  std::vector<float>().swap(work);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module whose own start-up leads back here returns at
  // once.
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
