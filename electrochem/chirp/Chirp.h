// Chirp: impedance spectroscopy from frequency-swept stimuli.
//
// The stimulus side: a DA channel carries a block of chirp parameters and
// every segment of class Chirp is filled with a chirp of unit amplitude when
// the sweep is synthesised (linear, exponential, or the FFT-made
// spectroscopy chirp with its optional pre-chirp). The result side: AD
// channels in the computed mode (4) whose AD channel number is a result kind
// 21..28 each ask for one result trace. After a sweep (online) or from the
// Spectroscopy window over stored data (offline) the chirp segments of a
// parent trace are averaged, transformed into a transfer function relative
// to the chirp, optionally divided by a reference trace's and rescaled by a
// reference element, and written as admittance, impedance and phase over
// frequency.
//
// The settings live in `ChirpSettings` and go to the settings file under
// the "Chirp_" keys. Main thread only.
#pragma once

#include <cstdint>

namespace Stim {
struct ChannelRecord;
struct StimulationRecord;
struct StimSegmentRecord;
}  // namespace Stim
namespace Vivero {
struct TraceRecord;
struct SweepRecord;
struct SeriesRecord;
}  // namespace Vivero

namespace Chirp {

// Result kinds: the AD channel number of a chirp AD channel and of its
// result trace.
enum ChirpTraceKind : int32_t {
  KindAvg = 21,
  KindPhase = 22,
  KindAdmitY = 23,
  KindRealY = 24,
  KindImagY = 25,
  KindRealZ = 26,
  KindImagZ = 27,
  KindImpZ = 28,
};

enum ChirpMode : uint8_t { ModeLinear = 0, ModeExponential = 1, ModeSpectroscopy = 2 };

// Output option bits of a DA channel that chirps use.
inline constexpr uint16_t kUseForLockIn = 1u << 3;
inline constexpr uint16_t kUseForWavelength = 1u << 4;
inline constexpr uint16_t kUseForSpectroscopy = 1u << 6;
inline constexpr uint16_t kUseForImaging = 1u << 7;

struct ChirpSettingsRecord {
  char ID[16];
  double RefElementResistor;
  double YRange[7];  // Admit(Y), Phase, Real(Y), Imag(Y), Real(Z), -Imag(Z), Imp|Z|
  double LogCompFactor;
  int32_t CorrectionMode;  // 0 none, 1..32 a data trace, 33..36 a trace buffer
  int32_t ParentTrace;     // 0-based trace index; -1 all traces
  int8_t InputSource;      // 0 the raw trace, 1 the stored chirp average
  bool CreateAvg, CreateAdmitY, CreatePhase, CreateRealY, CreateImagY, CreateRealZ, CreateImagZ, CreateImpZ;
  bool RefElementCorrection;
  bool RefElementUseRes;  // TRUE: the given resistor; FALSE: the reference's own gain
  bool LogCompression;
};
// Indices into YRange.
enum YRangeSlot : int32_t { YAdmitY = 0, YPhase, YRealY, YImagY, YRealZ, YImagZ, YImpZ };

extern ChirpSettingsRecord ChirpSettings;

// ---- recognition ----

// AD mode 4 and AD channel number 21..28.
bool IsChirpChannel(const Stim::ChannelRecord* channel);
// Virtual bit (2) of the data kind and AD channel number 21..28.
bool IsChirpTrace(const Vivero::TraceRecord* trace);
// A chirp trace of kind 21.
bool IsChirpAverage(const Vivero::TraceRecord* trace);
// TRUE unless the mode is exponential (so also for the spectroscopy mode).
bool IsLinear(const Stim::ChannelRecord* channel);
// The spectroscopy (quadratic) mode.
bool IsQuadratic(const Stim::ChannelRecord* channel);
// A mode above 2 becomes linear.
void CheckChirpMode(Stim::ChannelRecord* channel);
// The amplitude after parameter substitution through its source.
double GetAmplitude(Stim::ChannelRecord* channel);
int32_t GetSkip(const Stim::ChannelRecord* channel);
bool HasPreChirp(const Stim::ChannelRecord* channel);

// ---- names, labels, defaults ----

// "Chirp_Avg" .. "Chirp_Imp|Z|" for 21..28, else "-".
void GetName(int32_t kind, char* text, int32_t capacity);
// Label, X unit and Y unit of a chirp result trace by its kind; other kinds
// leave the trace as it is.
void GetLabel(Vivero::TraceRecord* trace);
// Labels a result trace made by sweep set-up and marks it delayed; a
// spectral kind with a DA source gets its frequency axis.
void FillTraceFields(void* series, Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence);
// Compression and unit defaults of a chirp AD channel.
void GetStimDefaults(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel);

// ---- checks ----

// b doubled until it is at least a; b itself when already. A non-finite a
// or a b <= 0 gives b (nothing can be reached by doubling).
double GetMultipleOf2(double a, double b);
// Validates (adapt FALSE) or repairs (adapt TRUE) the chirp parameters of a
// DA channel; a refusal beeps and shows its message. TRUE when valid.
[[nodiscard]] bool CheckChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool adapt);
// The chirp segments of a spectroscopy channel; points := samples per chirp.
bool CheckSegments(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool adapt, int32_t& points);
// The LINK chain of a chirp AD channel; FALSE with the message in text.
bool ValidChirpChannel(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel, bool unused, char* text,
                       int32_t capacity);
// The next segment of class Chirp after position `index` (1-based; 0
// starts at the first); index := its position. Nil when there is none.
Stim::StimSegmentRecord* GetNextChirpSegment(Stim::ChannelRecord* channel, int32_t& index);

// ---- templates ----

// Fills n samples of unit amplitude at out and, for a spectroscopy chirp
// with pre-chirp, up to n samples in front of out (pre := their count),
// never more than `room`, the samples the caller holds before out. A
// template that cannot be made is flat (0) with a Notebook alert.
void MakeChirpTemplate(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel,
                       Stim::StimSegmentRecord* segment, int32_t sweep, double duration, int32_t n, float* out,
                       int32_t& pre, int32_t room);
// The FFT chirp of n samples (a power of two) kept in the work area; nil
// when it cannot be made.
const float* CreateFFTTemplate(int32_t n);
void DeleteChirpTemplate();
// Samples of the template now held (0 for none).
extern int32_t ChirpTemplateSamples;

// ---- computation ----

bool ComputeSweep(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Stim::StimulationRecord* sequence,
                  bool offline);
bool ComputeTrace(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                  Stim::StimulationRecord* sequence, bool offline);
bool IsParentTrace(const Vivero::TraceRecord* trace, const Stim::ChannelRecord* da);
bool ComputeResultTraces(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* parent,
                         Stim::StimulationRecord* sequence, Stim::ChannelRecord* da, Stim::ChannelRecord* ad,
                         bool offline);
// The largest point count of the channel's chirp segments in this sweep.
int32_t GetMaxChirpSegmentPoints(Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                                 Stim::StimulationRecord* sequence, Stim::ChannelRecord* da);
// Averages the chirp segments (after the channel's first segments, as many
// as the chirps to skip, of any class) that lie inside the trace's held
// samples into out (d points); the number averaged.
int32_t BuildChirpAverage(Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace, Stim::StimulationRecord* sequence,
                          Stim::ChannelRecord* da, float* out, int32_t d, bool offline);
int32_t GetAverageFromAverageTrace(const Vivero::TraceRecord* average, float* out, int32_t d);
void CopyAndCorrectLatency(const float* source, float* destination, int32_t d, double interval);
// Derived quantities of bins 1..bins, held as real and imaginary parts of
// the transfer function in ArrRealY and ArrImagY, into index 0..bins-1 of
// arrays 1..7, scaled by h; the number of result points (fewer with
// logarithmic compression).
int32_t MakeDerivedData(const Stim::ChannelRecord* da, int32_t bins, double h);
// Logarithmic compression of arrays 1..7 over `bins` points; the points kept.
int32_t LogCompress(int32_t bins);

// The analysis work area: twelve arrays of d samples; nil before the first
// computation. Array numbers as below.
enum AnalysisArray : int32_t {
  ArrAverage = 0,
  ArrRealY,
  ArrImagY,
  ArrGain,  // Admit(Y) after the derivation
  ArrPhase,
  ArrRealZ,
  ArrImagZ,
  ArrImpZ,
  ArrRealY2,
  ArrImagY2,
  ArrGain2,
  ArrPhase2,
};
float* AnalysisArrayPtr(int32_t array);
extern int32_t ChirpAnalysisSamples;
bool CreateChirpAnalysis(int32_t d);
void DeleteChirpAnalysis();

// ---- settings and life cycle ----

// Reads or writes the "Chirp_" keys; TRUE when the pass has no error.
bool ProcessSettings(bool toDisk);
// Defaults of the settings record, buffers cleared, window and pane reset.
void InitModules();
// The Spectroscopy window exists or is made now.
bool Initialize();
void Configure();
void Hide();
void Shutdown();
// Hands the procedures the modules below call to ChirpCalls (ModuleInit does it).
void InstallChirpCalls();

void ModuleInit();

}  // namespace Chirp
