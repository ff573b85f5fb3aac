#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "numerics/FFTLongReal.h"
#include "numerics/FFTReal.h"

namespace {

constexpr double Pi = 3.141592653589793;

// Both modules through one interface, so every check runs in both precisions.
template <typename T>
struct FFT;
template <>
struct FFT<float> {
  static void Forward(int32_t n, float* r, float* i) { FFTReal::Forward(n, r, i); }
  static void Reverse(int32_t n, float* r, float* i) { FFTReal::Reverse(n, r, i); }
  static void ForwardReference(int32_t n, float* r, float* i) { FFTReal::ForwardReference(n, r, i); }
  static void ReverseReference(int32_t n, float* r, float* i) { FFTReal::ReverseReference(n, r, i); }
  static constexpr double Eps = 2e-6;
};
template <>
struct FFT<double> {
  static void Forward(int32_t n, double* r, double* i) { FFTLongReal::Forward(n, r, i); }
  static void Reverse(int32_t n, double* r, double* i) { FFTLongReal::Reverse(n, r, i); }
  static void ForwardReference(int32_t n, double* r, double* i) { FFTLongReal::ForwardReference(n, r, i); }
  static void ReverseReference(int32_t n, double* r, double* i) { FFTLongReal::ReverseReference(n, r, i); }
  static constexpr double Eps = 1e-12;
};

template <typename T>
class FFTTest : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FFTTest, Precisions);

TYPED_TEST(FFTTest, ConstantSignalGoesToBinZeroAndBack) {
  using T = TypeParam;
  std::vector<T> re(8, 1), im(8, 0);
  FFT<T>::Forward(8, re.data(), im.data());
  EXPECT_NEAR(re[0], 8, 1e-6);
  for (int k = 1; k < 8; ++k) {
    EXPECT_NEAR(re[k], 0, 1e-6);
    EXPECT_NEAR(im[k], 0, 1e-6);
  }
  FFT<T>::Reverse(8, re.data(), im.data());
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(re[k], 8, 1e-5);  // not divided by n
    EXPECT_NEAR(im[k], 0, 1e-5);
  }
}

// Known transforms: a shifted impulse gives the rotation e^(-2 pi i k s / n);
// a cosine at bin b gives n/2 at b and n - b; a sine gives -i n/2 at b.
TYPED_TEST(FFTTest, AnalyticTransforms) {
  using T = TypeParam;
  for (int32_t n : {4, 16, 256, 4096, 65536}) {
    const int32_t s = n / 4 + 1, b = n / 8 + 1;
    std::vector<T> re(n, 0), im(n, 0);
    re[s] = 1;
    FFT<T>::Forward(n, re.data(), im.data());
    for (int32_t k = 0; k < n; k += 1 + n / 64) {
      const double a = -2 * Pi * static_cast<double>(k) * s / n;
      ASSERT_NEAR(re[k], std::cos(a), 20 * FFT<T>::Eps * std::log2(n)) << n << " " << k;
      ASSERT_NEAR(im[k], std::sin(a), 20 * FFT<T>::Eps * std::log2(n)) << n << " " << k;
    }
    for (int32_t m = 0; m < n; ++m) {
      re[m] = static_cast<T>(std::cos(2 * Pi * b * m / n));
      im[m] = static_cast<T>(std::sin(2 * Pi * b * m / n));
    }
    // cos + i sin = e^(+i ...): all energy in bin b.
    FFT<T>::Forward(n, re.data(), im.data());
    const double tol = FFT<T>::Eps * n * 4;
    for (int32_t k = 0; k < n; ++k) {
      ASSERT_NEAR(re[k], k == b ? n : 0, tol) << n << " " << k;
      ASSERT_NEAR(im[k], 0, tol) << n << " " << k;
    }
  }
}

// The fast transform against the textbook radix-2 one on random data, both
// directions, at every size from 2 to 2^17 (the block boundaries of the fast
// transform lie in this range).
TYPED_TEST(FFTTest, FastAgreesWithReference) {
  using T = TypeParam;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> d(-1, 1);
  for (int32_t n = 2; n <= (1 << 17); n *= 2) {
    std::vector<T> re(n), im(n);
    for (int32_t i = 0; i < n; ++i) {
      re[i] = static_cast<T>(d(gen));
      im[i] = static_cast<T>(d(gen));
    }
    for (bool forward : {true, false}) {
      std::vector<T> r1 = re, i1 = im, r2 = re, i2 = im;
      if (forward) {
        FFT<T>::Forward(n, r1.data(), i1.data());
        FFT<T>::ForwardReference(n, r2.data(), i2.data());
      } else {
        FFT<T>::Reverse(n, r1.data(), i1.data());
        FFT<T>::ReverseReference(n, r2.data(), i2.data());
      }
      double err = 0, norm = 0;
      for (int32_t k = 0; k < n; ++k) {
        err = std::max(err, std::hypot(static_cast<double>(r1[k] - r2[k]), static_cast<double>(i1[k] - i2[k])));
        norm = std::max(norm, std::hypot(static_cast<double>(r2[k]), static_cast<double>(i2[k])));
      }
      ASSERT_LT(err / norm, FFT<T>::Eps * std::log2(n) * 10) << "n " << n << (forward ? " forward" : " reverse");
    }
    // Forward then reverse multiplies by n.
    std::vector<T> r = re, i = im;
    FFT<T>::Forward(n, r.data(), i.data());
    FFT<T>::Reverse(n, r.data(), i.data());
    for (int32_t k = 0; k < n; k += 1 + n / 128) {
      ASSERT_NEAR(r[k] / n, re[k], FFT<T>::Eps * 50 * std::log2(n)) << n;
      ASSERT_NEAR(i[k] / n, im[k], FFT<T>::Eps * 50 * std::log2(n)) << n;
    }
  }
}

TYPED_TEST(FFTTest, CountsThatAreNotPowersOfTwoLeaveTheDataAlone) {
  using T = TypeParam;
  for (int32_t n : {0, 1, 3, 12, -8}) {
    std::vector<T> re(16, 1), im(16, 2);
    FFT<T>::Forward(n, re.data(), im.data());
    FFT<T>::Reverse(n, re.data(), im.data());
    for (int k = 0; k < 16; ++k) {
      EXPECT_EQ(re[k], 1) << n;
      EXPECT_EQ(im[k], 2) << n;
    }
  }
  FFT<T>::Forward(8, nullptr, nullptr);
}

}  // namespace
