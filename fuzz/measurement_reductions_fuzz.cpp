// The reductions of the measuring toolkit and the chirp finders fed with
// arbitrary device replies: averaged square-wave cycles (sums and averages),
// acquisitions to average, and chirp responses to transform and search.
// The first bytes choose the half period, cycles, start sample and modes;
// the rest fills the arrays (each exactly as large as its stated bound, so
// that a read past it is caught).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/ChirpReal.h"
#include "amplifier/q9calibration/NoiseDensityReal.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  ADMeasure::ModuleInit();
  ChirpReal::ModuleInit();
  NoiseDensityReal::ModuleInit();
  return 0;
}

namespace {
int16_t Word(FuzzSupport::Input& in) {
  return static_cast<int16_t>(static_cast<uint16_t>(in.Byte() << 8 | in.Byte()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  const int32_t half = in.Byte() % 64 + 1;
  const int32_t cycles = in.Byte() % 24;
  const int32_t start = in.Byte() % (half + 2);
  const uint8_t modes = in.Byte();
  const int32_t window = in.Byte() % (half + 2);
  const int32_t logN = in.Byte() % 7 + 2;  // chirp of 4 .. 256 points
  const double startHz = static_cast<double>(in.Int32());
  const double level = (in.Byte() % 200) / 100.0;
  const double phase = -static_cast<double>(in.Byte()) * 2;
  ADMeasure::InitModule();
  ADMeasure::TestWriteMode = (modes & 8) != 0 ? 3 : 0;

  // Averaged cycles of one period: sums and averages.
  const int32_t period = 2 * half;
  std::unique_ptr<int32_t[]> sums(new int32_t[static_cast<size_t>(period)]);
  std::unique_ptr<int16_t[]> avg(new int16_t[static_cast<size_t>(period)]);
  for (int32_t i = 0; i < period; ++i) {
    sums[static_cast<size_t>(i)] = in.Int32();
    avg[static_cast<size_t>(i)] = Word(in);
  }
  double tau = 0, amplitude = 0, base = 0;
  ADMeasure::GetTauFromSquareWave(start, half, cycles, 1e-5, (modes & 1) != 0, sums.get(), period - 1, tau, amplitude,
                                  base);
  ADMeasure::DelayTime(sums.get(), period - 1, start, half, 0, 0, 1e-5);
  ADMeasure::PeakAmplitude(avg.get(), period - 1, half, window);

  // An acquisition of some periods averaged into a period.
  const int32_t points = period * (cycles % 4 + 1);
  std::unique_ptr<int16_t[]> samples(new int16_t[static_cast<size_t>(points)]);
  for (int32_t i = 0; i < points; ++i) samples[static_cast<size_t>(i)] = Word(in);
  ADMeasure::AverageCycles(half, cycles, samples.get(), points - 1, sums.get(), period - 1, avg.get(), period - 1);
  ADMeasure::MakeSquareWave(Word(in), half, cycles, samples.get(), points - 1);

  // A chirp response, transformed and searched.
  const int32_t n = 1 << logN;
  std::unique_ptr<float[]> array(new float[static_cast<size_t>(4 * n)]);
  ChirpReal::MakeChirp(n, array.get(), 4 * n - 1);
  for (int32_t i = 0; i < n; ++i) array[static_cast<size_t>(i)] = Word(in);
  ChirpReal::TransformResponse(n, (modes & 2) != 0 ? 0.0 : 1000.0, (modes & 4) != 0 ? -180.0 : -270.0, 0, 0, 1e-5,
                               array.get(), 4 * n - 1);
  double hz = 0, q = 0, gain = 0;
  ChirpReal::FindCornerFrequencyAndQ(1e-5, n, array.get(), 2 * n - 1, phase, startHz, hz, q);
  ChirpReal::FindFrequency(level, 1e-5, n, array.get(), 2 * n - 1, startHz, hz);
  ChirpReal::FindMinus3db(1e-5, n, array.get(), 2 * n - 1, startHz, hz);
  ChirpReal::FindGainFromFreq(1e-5, n, array.get(), 2 * n - 1, startHz, gain);
  ChirpReal::FindFrequencyAtMaximum(1e-5, n, array.get(), 2 * n - 1, startHz, window, hz);
  ChirpReal::TransferFunctionRatio(n, array.get(), 2 * n - 1, array.get() + 2 * n, 2 * n - 1, -180);

  // The same response as noise: spectrum, compression.
  std::unique_ptr<float[]> acc(new float[static_cast<size_t>(n / 2)]());
  std::unique_ptr<float[]> win(new float[static_cast<size_t>(n)]);
  std::unique_ptr<float[]> work(new float[static_cast<size_t>(n)]);
  std::unique_ptr<float[]> im(new float[static_cast<size_t>(n)]);
  std::unique_ptr<int16_t[]> record(new int16_t[static_cast<size_t>(n)]);
  for (int32_t i = 0; i < n; ++i) record[static_cast<size_t>(i)] = Word(in);
  double power = 0, meanSum = 0;
  NoiseDensityReal::MakeWindow(n, window, win.get(), n - 1, power);
  NoiseDensityReal::AccumWithMeanAndWindow(record.get(), work.get(), im.get(), 1e-3, 1e-5, n, win.get(), power, meanSum,
                                       acc.get());
  NoiseDensityReal::BinConstant = static_cast<int8_t>(in.Byte());
  NoiseDensityReal::CompressedSpectrum spectrum;
  NoiseDensityReal::Compress(acc.get(), meanSum, 1e-5, n, cycles, spectrum);
  double frequencies[64];
  NoiseDensityReal::GetFrequencies(spectrum.resolution, n, spectrum.binConstant, spectrum.count, frequencies);
  NoiseDensityReal::InitModule();
  ADMeasure::InitModule();
  return 0;
}
