#include "numerics/FFTKernels.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>

namespace FFTKernels {

namespace {

constexpr double Pi = 3.141592653589793;

template <typename T>
void BitReverse(int32_t n, T* re, T* im) {
  int32_t j = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
    int32_t m = n / 2;
    while (m >= 2 && j >= m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
}

// Bit reversal by a byte table, for the fast transform.
struct ReverseBytes {
  uint8_t t[256];
  constexpr ReverseBytes() : t() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
      t[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr ReverseBytes reverseBytes;

inline uint32_t Reverse(uint32_t i, int bits) {
  const uint8_t* t = reverseBytes.t;
  const uint32_t r = (uint32_t{t[i & 0xFF]} << 24) | (uint32_t{t[(i >> 8) & 0xFF]} << 16) |
                     (uint32_t{t[(i >> 16) & 0xFF]} << 8) | uint32_t{t[i >> 24]};
  return r >> (32 - bits);
}

// The same permutation as BitReverse. Large arrays go block by block: with
// the index split as (high, middle, low) of B, L - 2B and B bits, its
// reversal is (rev low, rev middle, rev high), so the 2^B x 2^B elements of
// middle m and those of middle rev(m) map onto each other; both blocks are
// read and written in contiguous runs of 2^B elements, which keeps the
// permutation cache-friendly.
template <typename T>
void BitReverseFast(int32_t n, int levels, T* re, T* im) {
  constexpr int B = 4;
  constexpr uint32_t S = 1u << B;
  if (levels < 2 * B + 2) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
      const uint32_t j = Reverse(i, levels);
      if (i < j) {
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
      }
    }
    return;
  }
  const int midBits = levels - 2 * B;
  const uint32_t mids = 1u << midBits;
  const int hiShift = levels - B;
  uint8_t rb[S];
  for (uint32_t k = 0; k < S; ++k) rb[k] = static_cast<uint8_t>(Reverse(k, B));
  T xr[S][S], xi[S][S], yr[S][S], yi[S][S];
  for (uint32_t m = 0; m < mids; ++m) {
    const uint32_t mr = Reverse(m, midBits);
    if (mr < m) continue;
    const size_t baseX = static_cast<size_t>(m) << B;
    const size_t baseY = static_cast<size_t>(mr) << B;
    for (uint32_t hi = 0; hi < S; ++hi) {
      const size_t row = (static_cast<size_t>(hi) << hiShift);
      for (uint32_t lo = 0; lo < S; ++lo) {
        xr[hi][lo] = re[row + baseX + lo];
        xi[hi][lo] = im[row + baseX + lo];
      }
    }
    if (mr == m) {
      for (uint32_t hi = 0; hi < S; ++hi) {
        const size_t row = (static_cast<size_t>(hi) << hiShift);
        for (uint32_t lo = 0; lo < S; ++lo) {
          re[row + baseX + lo] = xr[rb[lo]][rb[hi]];
          im[row + baseX + lo] = xi[rb[lo]][rb[hi]];
        }
      }
      continue;
    }
    for (uint32_t hi = 0; hi < S; ++hi) {
      const size_t row = (static_cast<size_t>(hi) << hiShift);
      for (uint32_t lo = 0; lo < S; ++lo) {
        yr[hi][lo] = re[row + baseY + lo];
        yi[hi][lo] = im[row + baseY + lo];
      }
    }
    for (uint32_t hi = 0; hi < S; ++hi) {
      const size_t row = (static_cast<size_t>(hi) << hiShift);
      for (uint32_t lo = 0; lo < S; ++lo) {
        re[row + baseX + lo] = yr[rb[lo]][rb[hi]];
        im[row + baseX + lo] = yi[rb[lo]][rb[hi]];
        re[row + baseY + lo] = xr[rb[lo]][rb[hi]];
        im[row + baseY + lo] = xi[rb[lo]][rb[hi]];
      }
    }
  }
}

template <typename T>
void Reference(int32_t n, T* re, T* im, int sign) {
  BitReverse(n, re, im);
  for (int32_t h = 1; h < n; h *= 2) {
    const double theta = sign * Pi / h;
    const double s = std::sin(theta / 2);
    const double wpr = -2 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1, wi = 0;
    for (int32_t m = 0; m < h; ++m) {
      for (int32_t i = m; i < n; i += 2 * h) {
        const int32_t j = i + h;
        const double tr = wr * re[j] - wi * im[j];
        const double ti = wr * im[j] + wi * re[j];
        re[j] = static_cast<T>(re[i] - tr);
        im[j] = static_cast<T>(im[i] - ti);
        re[i] = static_cast<T>(re[i] + tr);
        im[i] = static_cast<T>(im[i] + ti);
      }
      const double old = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + old * wpi + wi;
    }
  }
}

// Rotation tables: for the stage of half-size h = 2^level, entry m holds
// e^(-i pi m / h), m = 0 .. h - 1, so every stage reads its factors
// contiguously. Each level is computed once, on first use, and kept
// for the life of the process (read-only afterwards, so threads may share it).
template <typename T>
struct Tables {
  std::atomic<T*> re[32] = {};
  std::atomic<T*> im[32] = {};
  std::mutex lock;

  // The factor tables of the stage of half-size 2^level.
  bool Get(int level, const T*& r, const T*& i) {
    T* pr = re[level].load(std::memory_order_acquire);
    if (pr == nullptr) {
      std::lock_guard<std::mutex> guard(lock);
      pr = re[level].load(std::memory_order_relaxed);
      if (pr == nullptr) {
        const size_t h = size_t{1} << level;
        T* nr = new (std::nothrow) T[h];
        T* ni = new (std::nothrow) T[h];
        if (nr == nullptr || ni == nullptr) {
          delete[] nr;
          delete[] ni;
          return false;
        }
        for (size_t m = 0; m < h; ++m) {
          const double a = Pi * static_cast<double>(m) / static_cast<double>(h);
          nr[m] = static_cast<T>(std::cos(a));
          ni[m] = static_cast<T>(-std::sin(a));
        }
        im[level].store(ni, std::memory_order_release);
        re[level].store(nr, std::memory_order_release);
        pr = nr;
      }
    }
    r = pr;
    i = im[level].load(std::memory_order_acquire);
    return true;
  }
};

Tables<float> floatTables;
Tables<double> doubleTables;

template <typename T>
Tables<T>& TablesFor();
template <>
Tables<float>& TablesFor<float>() {
  return floatTables;
}
template <>
Tables<double>& TablesFor<double>() {
  return doubleTables;
}

// The first two stages fused: radix-4 butterflies on groups of 4 (the
// factors are 1 and -i, no multiplication).
template <typename T>
__attribute__((always_inline)) inline void FirstStages(size_t n, T* __restrict re, T* __restrict im) {
  for (size_t b = 0; b < n; b += 4) {
    const T r0 = re[b] + re[b + 1], i0 = im[b] + im[b + 1];
    const T r1 = re[b] - re[b + 1], i1 = im[b] - im[b + 1];
    const T r2 = re[b + 2] + re[b + 3], i2 = im[b + 2] + im[b + 3];
    const T r3 = re[b + 2] - re[b + 3], i3 = im[b + 2] - im[b + 3];
    re[b] = r0 + r2;
    im[b] = i0 + i2;
    re[b + 2] = r0 - r2;
    im[b + 2] = i0 - i2;
    // (r3 + i i3) x (-i) = i3 - i r3
    re[b + 1] = r1 + i3;
    im[b + 1] = i1 - r3;
    re[b + 3] = r1 - i3;
    im[b + 3] = i1 + r3;
  }
}

// One radix-2 stage of half-size h on one block of 2h points.
template <typename T>
__attribute__((always_inline)) inline void Stage(size_t h, T* __restrict re, T* __restrict im,
                                                 const T* __restrict wr, const T* __restrict wi) {
  T* __restrict re2 = re + h;
  T* __restrict im2 = im + h;
  for (size_t m = 0; m < h; ++m) {
    const T tr = wr[m] * re2[m] - wi[m] * im2[m];
    const T ti = wr[m] * im2[m] + wi[m] * re2[m];
    re2[m] = re[m] - tr;
    im2[m] = im[m] - ti;
    re[m] = re[m] + tr;
    im[m] = im[m] + ti;
  }
}

// Two radix-2 stages (half-sizes h and 2h) fused on one block of 4h points:
// each datum is loaded and stored once for both stages.
template <typename T>
__attribute__((always_inline)) inline void Stage2(size_t h, T* __restrict re, T* __restrict im,
                                                  const T* __restrict wr1, const T* __restrict wi1,
                                                  const T* __restrict wr2, const T* __restrict wi2) {
  T* __restrict ra = re;
  T* __restrict ia = im;
  T* __restrict rb = re + h;
  T* __restrict ib = im + h;
  T* __restrict rc = re + 2 * h;
  T* __restrict ic = im + 2 * h;
  T* __restrict rd = re + 3 * h;
  T* __restrict id = im + 3 * h;
  const T* __restrict wr2b = wr2 + h;
  const T* __restrict wi2b = wi2 + h;
  for (size_t m = 0; m < h; ++m) {
    // stage h: (a, b) and (c, d) with factor w1[m]
    const T w1r = wr1[m], w1i = wi1[m];
    const T tbr = w1r * rb[m] - w1i * ib[m], tbi = w1r * ib[m] + w1i * rb[m];
    const T tdr = w1r * rd[m] - w1i * id[m], tdi = w1r * id[m] + w1i * rd[m];
    const T ar = ra[m] + tbr, ai = ia[m] + tbi;
    const T br = ra[m] - tbr, bi = ia[m] - tbi;
    const T cr = rc[m] + tdr, ci = ic[m] + tdi;
    const T dr = rc[m] - tdr, di = ic[m] - tdi;
    // stage 2h: (a, c) with factor w2[m], (b, d) with factor w2[m + h]
    const T w2r = wr2[m], w2i = wi2[m];
    const T w3r = wr2b[m], w3i = wi2b[m];
    const T tcr = w2r * cr - w2i * ci, tci = w2r * ci + w2i * cr;
    const T ter = w3r * dr - w3i * di, tei = w3r * di + w3i * dr;
    ra[m] = ar + tcr;
    ia[m] = ai + tci;
    rc[m] = ar - tcr;
    ic[m] = ai - tci;
    rb[m] = br + ter;
    ib[m] = bi + tei;
    rd[m] = br - ter;
    id[m] = bi - tei;
  }
}

template <typename T>
struct Fast {
  const T* wr[32];
  const T* wi[32];

  // All stages of a block of n points (n >= 4) that fits the cache.
  __attribute__((always_inline)) inline void Block(size_t n, T* re, T* im) const {
    FirstStages(n, re, im);
    int level = 2;
    size_t h = 4;
    for (; 4 * h <= n; h *= 4, level += 2) {
      for (size_t b = 0; b < n; b += 4 * h) {
        Stage2(h, re + b, im + b, wr[level], wi[level], wr[level + 1], wi[level + 1]);
      }
    }
    if (h < n) {
      for (size_t b = 0; b < n; b += 2 * h) Stage(h, re + b, im + b, wr[level], wi[level]);
    }
  }
};

// Depth first: the halves (or quarters) are finished before they are
// combined, so that only the outermost stages stream through memory.
template <typename T, size_t BlockPoints>
__attribute__((always_inline)) inline void Recurse(const Fast<T>& f, size_t n, int levels, T* re, T* im,
                                                   void (*self)(const Fast<T>&, size_t, int, T*, T*)) {
  if (n <= BlockPoints) {
    f.Block(n, re, im);
    return;
  }
  if (n >= 4 * BlockPoints) {
    const size_t q = n / 4;
    for (int k = 0; k < 4; ++k) self(f, q, levels - 2, re + k * q, im + k * q);
    Stage2(q, re, im, f.wr[levels - 2], f.wi[levels - 2], f.wr[levels - 1], f.wi[levels - 1]);
  } else {
    const size_t h = n / 2;
    self(f, h, levels - 1, re, im);
    self(f, h, levels - 1, re + h, im + h);
    Stage(h, re, im, f.wr[levels - 1], f.wi[levels - 1]);
  }
}

// About 256 KB of data per cache block.
constexpr size_t FloatBlock = 32768;
constexpr size_t DoubleBlock = 16384;

__attribute__((target_clones("avx2", "default"))) void RecurseFloat(const Fast<float>& f, size_t n, int levels,
                                                                    float* re, float* im) {
  Recurse<float, FloatBlock>(f, n, levels, re, im, RecurseFloat);
}

__attribute__((target_clones("avx2", "default"))) void RecurseDouble(const Fast<double>& f, size_t n, int levels,
                                                                     double* re, double* im) {
  Recurse<double, DoubleBlock>(f, n, levels, re, im, RecurseDouble);
}

template <typename T>
bool Prepare(int32_t n, Fast<T>& f, int& levels) {
  levels = 0;
  while ((int32_t{1} << levels) < n) ++levels;
  for (int l = 0; l < levels; ++l) {
    if (!TablesFor<T>().Get(l, f.wr[l], f.wi[l])) return false;
  }
  return true;
}

template <typename T>
void SmallOrReference(int32_t n, T* re, T* im) {
  if (n == 2) {
    const T r = re[0], i = im[0];
    re[0] = r + re[1];
    im[0] = i + im[1];
    re[1] = r - re[1];
    im[1] = i - im[1];
    return;
  }
  Reference(n, re, im, -1);
}

}  // namespace

bool IsPowerOfTwo(int32_t n) { return n >= 2 && (n & (n - 1)) == 0; }

void ReferenceFloat(int32_t n, float* re, float* im, int sign) {
  if (re == nullptr || im == nullptr || !IsPowerOfTwo(n)) return;
  Reference(n, re, im, sign);
}

void ReferenceDouble(int32_t n, double* re, double* im, int sign) {
  if (re == nullptr || im == nullptr || !IsPowerOfTwo(n)) return;
  Reference(n, re, im, sign);
}

void FastFloat(int32_t n, float* re, float* im) {
  if (re == nullptr || im == nullptr || !IsPowerOfTwo(n)) return;
  Fast<float> f;
  int levels;
  if (n < 4 || !Prepare(n, f, levels)) {
    SmallOrReference(n, re, im);  // tables unavailable (out of memory): the reference still works
    return;
  }
  BitReverseFast(n, levels, re, im);
  RecurseFloat(f, static_cast<size_t>(n), levels, re, im);
}

void FastDouble(int32_t n, double* re, double* im) {
  if (re == nullptr || im == nullptr || !IsPowerOfTwo(n)) return;
  Fast<double> f;
  int levels;
  if (n < 4 || !Prepare(n, f, levels)) {
    SmallOrReference(n, re, im);
    return;
  }
  BitReverseFast(n, levels, re, im);
  RecurseDouble(f, static_cast<size_t>(n), levels, re, im);
}

}  // namespace FFTKernels
