// LockInCalc: the lock-in computation.
//
// The settings section (LockInSettings, 59 keys "LockIn_..."), the
// calibration in force (CriticalParams), the demodulation of one recorded
// trace block by block (Compute), its result vectors and their copy into the
// result traces, the chunk-wise computation of gap-free recording, the
// series validation, the calibration commands and report, and the closed
// forms of the amplifier filters that the calculated calibration uses.
//
// Demodulation: a block is CyclesPerBlock whole cycles of the stimulus; its
// samples x are multiplied by one cycle of sine and cosine reference (scaled
// by 1 / (calibrated attenuation x stimulus amplitude), shifted by the
// calibrated phase), summed in double precision and scaled by 2 / points:
// Re and Im of the admittance (an impedance in current clamp). DC is the
// mean sample divided by the segment's distance from the reversal
// potential. Results are single-precision vectors, one value per block; a
// segment that is not cyclic fills its blocks with NaN.
//
// One computation at a time: a nested call is refused.
#pragma once

#include <cstdint>

#include "lockin/LockIn.h"

namespace Stim {
struct StimSegmentRecord;
}
namespace Q9Types {
struct Q9StateRecord;
}
namespace AmplTree {
struct AmplStateRecord;
}

namespace LockInCalc {

enum LockInMode : uint8_t { ModeOff = 0, ModeSineDC = 1, ModePWLinear = 2, ModeOnCell = 3, ModeSpectroscopy = 4 };
enum LockInCalibration : uint8_t { CalMeasured = 0, CalCalculated = 1, CalManual = 2 };

struct LockInQorParams {
  double F2Bandw;
  double F2Freq;
  bool StimFiltOn;
  char Ampl;
  char F2Resp;
  char F1;
  char Mux;
  char Gain;
};

struct LockInSettings {
  char ID[16];  // room for "LOCK9.15" and its end
  char CalibSequence[32];
  double IntAttenuation, IntPhase, ManualPhaseShift, Cycle, Interval, SamplingOffset;
  int32_t ReadChannel;
  bool WriteFlag;
  uint8_t Calibration, LMode, AmplType;
  LockInQorParams Qor;
  double YRange_CM, YRange_GM, YRange_GS, YRange_RealY, YRange_ImagY, YRange_DC, YRange_RealZ, YRange_ImagZ,
      YRange_ImpZ, YRange_Phase;
  bool CreateCM, CreateGM, CreateGS, CreateRealY, CreateImagY, CreateDC, CreateAvg, CreateCV, CreateGP,
      CreateRealZ, CreateImagZ, CreateImpZ, CreatePhase;
  uint16_t AmplifierSet;
  double Vrev;
  int16_t Skip;
  bool SetVrev, SetSkip, CreateAdmitY, PhaseRange180;
  char AmplBoard;
  char ParentTrace;
  double ManualAttenuation, TotPhaseShift, TotAttenuation;
  double YRange_CV, YRange_GP, YRange_AdmitY;
  char AmplName[32];
  int16_t PointsToAverage;
};

struct LockInCriticalParams {
  double CalAttenuation, CalPhase, CalCycle, CalInterval, PLFactorD, PLFactorF;
  int32_t CalReadChannel;
  bool MeasuredValid, CalculatedValid, PLPhaseValid;
  LockInQorParams Qor;
};

// Size of the reference tables: the most points per cycle.
inline constexpr int32_t kMaxPointsPerCycle = 100000;
inline constexpr int32_t kResultSlots = 13;

// The computation context of one parent trace.
struct LockInContextRecord {
  LockInContextRecord* Next;
  Stim::StimulationRecord* Stimulation;
  Stim::ChannelRecord* StimChannel;
  Stim::ChannelRecord* RecChannel;
  Vivero::SeriesRecord* Series;
  Vivero::SweepRecord* Sweep;
  Vivero::TraceRecord* ParentTrace;
  Vivero::TraceRecord* VmonTrace;
  int32_t RecEntry;
  int32_t LastChunkStart;
  bool CreateTraces, AddLeak, Continuous, ResultsPending;
  int32_t AmplIndex;
  double CSlow, GSeries, GMembrane, RsFraction, CompRe, CompIm;
  bool Q9Recorded, CSlowOn, RsCompOn, CurrentClamp;
  AmplTree::AmplStateRecord* AmplState;
  LockIn::LockInSeriesParams* SeriesParams;
  double PLPhase, CalAttenuation, CalPhase, PLD, PLF, VDiff, DCFactor, Phase, OmegaCSlow, Omega;
  // The phase and attenuation of the current monitor's own path
  // (LockInQ9::CurrentPath) at the cycle's frequency, taken off a measured
  // reference's result: 0 and 1 without a model-9/10 state.
  double PathPhase, PathAttenuation;
  double Re, Im, DC, SumRe, SumIm, SumDC, SumCm, SumGm, SumGs;
  int32_t PointsPerCycle, CyclesPerBlock, BlockPoints, ResultCount, CyclesDone, SkipBlocks, CarryPoints;
  Stim::StimSegmentRecord* Segment;
  int32_t SegIndex, SegPoints, SegStart;
  uint8_t SegClass;
  bool SegCyclic;
  // Continuous mode: the first sample of the current chunk in the parent
  // trace; samples before it were carried from an earlier chunk.
  int32_t ChunkStart;
  // The reference: for point i of the cycle, its sine at 2 i and its
  // cosine at 2 i + 1 (divided by the attenuation and amplitude).
  double RefTable[2 * kMaxPointsPerCycle];
  float AvgWave[kMaxPointsPerCycle];
  const float* LeakData;
  int32_t VectorLength;
  float* Vectors[kResultSlots];
  Vivero::TraceRecord* LinkedTraces[kResultSlots];
};

// ---- module state ----

extern LockInSettings* LockInPtr;
extern LockInCriticalParams CriticalParams;
extern bool ExtendedFields;
extern bool CalibrationFlag;
extern int32_t ExecutionMode;  // 0 normal, 1 external calibration, 2 PL-phase run
extern int32_t PLPhaseComp;    // 0 nothing, 1 PL phase only, 2 recompute with the next run
extern LockInContextRecord& DefaultContext;

// ---- settings ----

bool LoadAndStoreParams(bool toDisk);
// "Set Defaults" of the window: everything but amplifier, calibration and mode.
LockInSettings* InitSettings();
void InitModule();
void Initialize(bool activated);
bool IsParentTrace(Stim::StimulationRecord* sequence, const Vivero::TraceRecord* trace);
void SetYrange(Vivero::TraceRecord* trace);
void ComputeYrange(Vivero::TraceRecord* trace);
// The slot (0..12) of a result kind's vector; -1 for Avg and other values.
int32_t KindSlot(int32_t kind);

// ---- demodulation ----

bool Compute(Stim::StimulationRecord* stimulation, Stim::ChannelRecord* stimChannel,
             Stim::ChannelRecord* recChannel, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
             Vivero::TraceRecord* parentTrace, bool createTraces);
void InitContext(LockInContextRecord& c, bool full);
bool SetupParams(LockInContextRecord& c);
bool IsValidSeries(LockInContextRecord& c);
bool ValidCalibration(LockInContextRecord& c);
bool SetupPWLinear(LockInContextRecord& c);
[[nodiscard]] bool NextSegment(LockInContextRecord& c, Stim::StimSegmentRecord* segment,
                               const Vivero::TraceRecord* parent, bool& cyclic);
void CalculateCoeffs(LockInContextRecord& c);
void DoSkipAverages(LockInContextRecord& c);
void SkipNonCyclic(LockInContextRecord& c, int32_t blocks);
void AdjustCounter(LockInContextRecord& c, int32_t blocks);
// Missing values (NaN) for n result points from ResultCount on, where they
// fit in the vectors.
void FeedDefault(LockInContextRecord& c, int32_t n);
// Demodulates the block at offset (index into samples; the second input is
// read at the same positions) and advances offset by one block.
void NextAverage(LockInContextRecord& c, const float* samples, const float* second, int32_t& offset);
void FeedVectors(LockInContextRecord& c, int32_t index);
// Demodulates count blocks from offset on (NextAverage) into the result
// points first .. first + count - 1 (FeedVectors), several blocks at once
// where the samples allow, with the results of one block after the other.
void DemodulateBlocks(LockInContextRecord& c, const float* samples, const float* second, int32_t& offset,
                      int32_t first, int32_t count);
void ComputeResultsOnce(LockInContextRecord& c);
// Phase alignment with the real and imaginary parts (0..360, or atan's
// range with PhaseRange180).
double AlignPhase(double phase, double re, double im);
// The Notebook text of the last refusal of a computation ("" when none).
const char* LastRefusal();

// ---- result traces ----

bool CreateResultTraces(LockInContextRecord& c);
bool CopyResultToTraces(LockInContextRecord& c);
void CopyTraceFields(LockInContextRecord& c, Vivero::TraceRecord* trace, int32_t kind);
void CopyToTargetTrace(LockInContextRecord& c, Vivero::TraceRecord* trace);
void FixupCompressionFactor(LockInContextRecord& c);
void ComputeZero(LockInContextRecord& c, Vivero::TraceRecord* trace);

// ---- continuous recording ----

bool SetupContinuous(Stim::StimulationRecord* stimulation, int32_t* nonStored, int32_t counts);
bool InitContinuousSweep(Stim::StimulationRecord* stimulation, Vivero::SweepRecord* sweep,
                         Vivero::SeriesRecord* series);
// A piece of a chunk of the parent trace (or of its second input): chunkStart
// is the index of its first point in the trace's buffer, chunkPoints its
// points. The recorder feeds every piece, on every page; a new page reuses
// the buffer from its start, so a block begun on the page before (its
// samples no longer in front of the piece) is given up as a missing result,
// and the result index stays in step with the samples.
void ComputeChunk(Stim::StimulationRecord* stimulation, Stim::StimSegmentRecord* segment, int32_t chunkStart,
                  int32_t chunkPoints, Vivero::TraceRecord* trace);
// The result points of the sweep so far in a linked result trace, written at
// their index in the sweep (which the recorder moves to the page it shows);
// -1 for a trace no context fills point by point.
int32_t ContinuousResultCount(const Vivero::TraceRecord* trace);
void ComputeResults();
void ContinuousSweepDone();
void ClearChunks();
void FinishContinuous();
// The first context of the continuous list (nil when none).
LockInContextRecord* ContinuousContexts();

// ---- series validation ----

bool ValidSeries(Stim::StimulationRecord* sequence, Stim::ChannelRecord* stimChannel,
                 Stim::ChannelRecord* inputChannel, const Q9Types::Q9StateRecord* amplState, bool checkAmpl,
                 bool strict, int32_t amplIndex);
bool GetNextSegment(Stim::StimulationRecord* sequence, Stim::ChannelRecord* channel,
                    Stim::ChannelRecord* scaleChannel, Stim::StimSegmentRecord*& segment, int32_t sweep,
                    int32_t& index, int32_t& points, int32_t& first, uint8_t& segClass);
void UpdateVrevAndSkip(Stim::ChannelRecord* stimChannel);

// ---- calibration ----

void InternalCalibration();
bool ValidCalibrationSequence(Stim::StimulationRecord* sequence, bool showMessage);
void ExternalCalibration(Stim::StimulationRecord* sequence);
void SetPLPhase(Stim::StimulationRecord* sequence);
void CheckCalibration();
void TerminalReport(LockInContextRecord& c);
// A calibration run stored its means as the new calibration.
void NoteCalibrationStored();
// Starts a calibration or PL-phase series; set by the protocols (nil: the
// series does not start). TRUE when the series started.
using StartSeqProc = bool (*)(Stim::StimulationRecord* sequence);
void SetStartSeqProc(StartSeqProc proc);

// ---- filter models: phase lag (degrees) and amplitude ratio ----

double BesselPhase4P(double x);
double BesselAtt4P(double x);
double ButterworthPhase(double x);
double ButterworthAtt(double x);
// The same with each of the two sections at its own frequency: x1 and x2
// are the frequency over the first and the second section's frequency (a
// filter set through section DACs has each section where its DAC's code
// puts it).
double BesselPhase4P(double x1, double x2);
double BesselAtt4P(double x1, double x2);
double ButterworthPhase(double x1, double x2);
double ButterworthAtt(double x1, double x2);
double GeneralPhase(double r, double c1, double c2, double tau, double f);
double GeneralAtt(double r, double c1, double c2, double tau, double f);
void BesselPhaseAndAtt5P(double f, int32_t set, double& phase, double& attenuation);

void ModuleInit();

}  // namespace LockInCalc
