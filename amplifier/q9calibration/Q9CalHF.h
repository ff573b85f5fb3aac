// Q9CalHF: the HF compensation calibration of the model-9/10 amplifier.
//
// Each current range shapes the current monitor's response to fast signals
// with six DAC values of its block in the scale record: the HF compensation
// DAC and the gain-trim DAC (the main component) and, for a fast and a slow
// first-order correction component, an amplitude and a time-constant DAC,
// with a range bit each (bit 0 of TRangeSwitches the long fast range, bit 1
// the long slow range). With the probe input shielded the module drives the
// test path with a square wave, averages the current response on mux
// channel 14 and compresses one half period into 22 (medium range) or 24
// points, 1 at every point for a response that follows the step.
//
// Two methods adjust the values: SetMainComponent fits only the main
// component (two measured reference responses, then a few corrections);
// CompleteCalibration scans a grid of fast and slow time constants with a
// linear model built from reference responses (first on filtered copies of
// the main response, then on measured ones), sends the best predicted
// values and refines all six with a simplex on the measured peak deviation,
// which must end within the range's limit (MaxDev).
//
// The parameter vector (`Params`, 32-bit reals) is, in this order: HF
// compensation DAC, gain-trim DAC, fast amplitude DAC, slow amplitude DAC,
// fast time-constant DAC, slow time-constant DAC, with the upper limits
// 4095, 4095, 255, 255, 255, 255. Model parameters: the amplitudes a0 (main),
// a1 (gain), a2 (fast), a3 (slow) and the two time constants (seconds).
//
// Reports go through TestIO (only while test output is on); failures set
// TestIO::ErrorText. Run control: the test window's Stop ends a scan or the
// simplex early and the calibration goes on; an abort ends it with
// "aborted". Main thread only; the module keeps its arrays in the named
// buffer "Q9CalHFHeap" from the first use until Shutdown.
#pragma once

#include <cstdint>

#include "amplifier/q9calibration/Q9Protocol.h"

namespace Q9CalHF {

inline constexpr int32_t kParams = 6;
inline constexpr int32_t kMaxPoints = 128;  // compressed points at most
inline constexpr int32_t kHalf = 513;       // half period of the square wave (samples)
inline constexpr int32_t kSamples = 10261;  // samples of one acquisition: kHalf x 2 x (8 + 2) + 1
inline constexpr int32_t kMatrix = 26;      // error-matrix side

// The measurement of one range (InitAndSelectRange).
struct SampleRecord {
  double interval = 20e-6;  // s
  int32_t firstPoint = 2;   // first sample after the step that is compressed
  int32_t half = kHalf;
  int32_t cycles = 8;
  double amplitude = 10;    // V at the test DAC, as the DAC produces it
  double scale = 1;         // V at the mux ADC of a response that follows the step
};

// ---- module state ----
extern float Params[kParams];
extern float MaxParams[kParams];
extern float Amplitudes[4];
extern double FastTau, SlowTau;  // s
extern SampleRecord Sample;
extern int16_t CStart[kMaxPoints], CLength[kMaxPoints];
extern int16_t CNumPoints;
extern int32_t DefNumCycles;
extern float Functions[6][kMaxPoints];  // reference responses F0..F5
extern float DefaultAmplitudes[2];
extern float CompressArray[kMaxPoints], FitArray[kMaxPoints], BestFit[kMaxPoints];
extern float FitFunction[3][kMaxPoints];  // model functions M0 (main), M1 (fast), M2 (slow)
// [fast][slow]: predicted rms error, 0 not evaluated (a prediction of 0 is
// kept as the smallest positive float)
extern float ErrorMatrix[kMatrix][kMatrix];
extern bool ShowResponse, DirectMeasurement;

// ---- heap ----
// TRUE when the heap and both arrays exist; else "Heap creation failed!"
// (error text and alert) and FALSE.
bool Initialize();
void Shutdown();

// ---- measurement ----
// Default panel state in test mode, the test integrator settled (at most
// 500 readings 0.1 s apart: "Test integrator did not settle."), the range's
// gain, amplitude, response scale, interval and first point, the stored
// values decoded into FastTau and SlowTau, the stimulus and the compression.
bool InitAndSelectRange(int32_t range);
// Segments from the first point in pairs of equal length, the length
// doubling after each pair while the next start is below 128, as long as a
// pair still fits in the half period.
void SetCompression();
// One acquisition of the square wave on the test DAC with mux channel 14,
// averaged and compressed into values[0 .. CNumPoints - 1].
void GetCompressedResponse(const SampleRecord& sample, float* values);
// Compresses a response into CompressArray; d = 0.5 (value - 1) at every
// point: peak = the largest |d|, the result the mean of d squared.
double SquaredDeviation(const SampleRecord& sample, double& peak);

// ---- conversions (the present range's block of the scale record) ----
// Amplitudes and time constants to the six DAC values (unclipped reals into
// params); the range bits go into the record at once.
void AssignParams(const float* amplitudes, double fastTau, double slowTau, float* params);
// Clips the first n values to 0 .. their limits (counting every clip; a
// value that is not a number counts as clipped and goes out as 0),
// truncates them, stores them (the two main values always, the amplitude
// DACs from n = 4, the fast time-constant DAC from 5, the slow from 6) and
// loads the range into the board.
void SendParams(int32_t n, const float* params, const float* limits, int32_t& clipped);
void LoadParamsFromScale();
// gain, main tau, amp1, tau1, amp2, tau2 of the stored values.
void DecodeTaus(double* values);
// The compressed response with the present amplitudes and time constants
// (first n values sent) into Functions[index]: the main component switched
// off (mainOff) or on with its DAC at 0.
void GetReference(int32_t index, bool mainOff, int32_t n);

// ---- quick method ----
// Fits only the main component of range 0..2; TRUE when the last values
// sent needed no clipping (FALSE also on an abort or a failed set-up).
bool SetMainComponent(int32_t range);

// ---- full method ----
// Clears the results' peak deviations and calibrates the medium and/or
// high range; the first failure ends it.
bool CompleteCalibration(Q9Protocol::Q9HFCalResults& results, bool medium, bool high);
bool CalibrateRange(Q9Protocol::Q9HFCalResults& results, int32_t range);
// One range by the simplex alone, from the stored values.
bool OptimizeResponse(Q9Protocol::Q9HFCalResults& results, int32_t range);
// The simplex on the measured peak deviation (at most limit + 1
// evaluations), its centroid sent and measured into the entry (after a
// stop before the starting simplex was complete, the best point measured
// instead of the centroid of an unfinished simplex); TRUE when
// the peak deviation is within the entry's MaxDev, else the error text
// "PeakDev (<value>) > MaxDev (<limit>)". An entry without a limit (0) gets
// the range's default, 0.02 medium and 0.025 high.
bool SimplexOptimization(int32_t n, int32_t limit, Q9Protocol::Q9HFCalRange& entry);

void SetDefaultAmplitudes();
// The grid cell (i, j): FastTau = 10 us x^i, SlowTau = 120 us x^j.
void SetTauValues(int32_t i, int32_t j, double x);
int32_t LimitIndex(int32_t k, int32_t limit);
void ClearTheMatrix();
// The model fit at amplitude factor x: coefficients c0..c3.
void TestAFactor(float x, float* c);
float RMSResiduals(const float* c);
// First-order low-pass of m over the compressed points (periodic: the
// state before the first point is the last point inverted).
void GetConvolution(const float* m, double tau, float* c);
void LimitSlowAmplitudes(double fastTau, double slowTau, float& a2, float& a3);
// Predicted rms error at FastTau and SlowTau (1.0 on an abort).
float Scan3Params();
void ScanTheRegion(int32_t i1, int32_t i2, int32_t j1, int32_t j2, int32_t iMax, int32_t jMax, double x);
// The cell with the smallest positive error over 0..iMax x 0..jMax into i
// and j (and FastTau, SlowTau); TRUE when every neighbour with FastTau <
// SlowTau has been evaluated. Without any positive cell, found is FALSE,
// i and j are 0 and the answer is TRUE (there is nothing to scan around).
bool BestIsInside(int32_t& i, int32_t& j, int32_t iMax, int32_t jMax, double x, bool& found);
// The convolution scan and the direct scans; FALSE when no cell gave a
// usable prediction (the range fails with "HF model scan found no valid
// cell").
bool LeastSquaresScan();
void AssignPredictedAmplitudes(Q9Protocol::Q9HFCalRange& entry);
void ClearResults(Q9Protocol::Q9HFCalResults& results);

// ---- reports ----
void WriteTaus(const double* values);
void WriteResult(const Q9Protocol::Q9HFCalRange& entry);
// Nothing when the medium range was not calibrated.
void WriteResults(const Q9Protocol::Q9HFCalResults& results);

void InitModule();
void ModuleInit();

}  // namespace Q9CalHF
