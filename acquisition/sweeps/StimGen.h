// StimGen: the stimulus generator. One sweep of a stimulus sequence (a
// stimulation with its channels and segments) becomes the 16-bit DAC words
// the acquisition interface plays: for every used output slot the main dovur,
// the leak dovur of the P/n scheme and the alternate-polarity leak dovur,
// with the words each output holds between pulses. The module also builds
// the channel lists of a stimulation with their time offsets and realisable
// sampling intervals, synthesises every segment class (constant, ramp, sine,
// square, chirp, digital patterns, ".tpl" template files) and applies the DA
// scaling of the outputs.
//
// Output slots: every per-output table has 14 entries; an analog channel uses
// its DAC number (0..7), the digital output word slot 8.
//
// Memory: three buffer sets (main, leak, alternate leak) of N buffers each,
// N the stimulus-buffer count of the program state (`DacsAllocated`), each
// (MaxSamplePoints + 16) x 4 bytes from the state's scratch heap, allocated
// once per size and kept until Shutdown. The analog work array holds
// MaxSamplePoints + 16 floats. The slot tables point into the buffer sets and
// stay valid until the next Stimulus, Reset or Shutdown.
//
// Runtime fields of a channel record written here (memory only): the DAC
// factor and offset, the generated point count and sweep, the
// depends-on-holding and sweep-independent-template flags; the validator sets
// same-in-every-sweep and uses-pool-parameters (accessors below).
//
// round() is to nearest with halves away from zero; words are clipped to
// -32768..32767. Main thread only.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "records/Stim.h"

namespace StimGen {

inline constexpr int32_t Slots = 14;
inline constexpr int32_t DigitalSlot = 8;
inline constexpr int32_t MaxListEntries = 22;
inline constexpr int32_t MaxAfterStimPoints = 16;

// Stimulus option bits of a channel (`StimToDacFlags`).
enum StimOption : uint16_t {
  ApplyStimScale = 1u << 0,
  RelativeToHolding = 1u << 1,
  FileTemplate = 1u << 2,
  UseForLockIn = 1u << 3,
  UseForWavelength = 1u << 4,
  UseDaScaling = 1u << 5,
  ChannelDisabled = 1u << 14,
};

// ---- exported tables ----
extern int16_t* MainDovur[Slots];
extern int16_t* LeakDovur[Slots];
extern int16_t* AltLDovur[Slots];
extern int16_t HoldDacUnits[Slots];      // word held after the main dovur
extern int16_t LeakHoldDacUnits[Slots];  // word held around a leak dovur
extern double LastAmplitudes[Slots];     // level after the sweep (digital: the last word)
extern double StimHolding[Slots];        // present holding used for this sweep
extern int32_t AfterStimPoints;          // points after the template (default 8, 0..16)
extern double ImmediateLimit;            // sweeps up to this length (s) run in immediate mode

// ---- series state ----
extern const StimulationRecord* LastGeneratedSeq;  // the stimulation the tables hold
extern double ActualParams[10];                    // pool parameters frozen at sweep 1
extern bool FileAlert;                             // the next template-file error is a modal alert
extern uint8_t AllowGlobal;                        // template-file naming scheme of the series (0..3)

// ---- runtime fields of a channel record ----
inline double& DacFactor(ChannelRecord* c) { return c->WorkReals[1]; }
inline double& DacOffset(ChannelRecord* c) { return c->WorkReals[0]; }
inline int32_t& GeneratedPoints(ChannelRecord* c) { return c->WorkInts[0]; }
inline int32_t& GeneratedSweep(ChannelRecord* c) { return c->WorkInts[1]; }
inline uint8_t& DependsOnHolding(ChannelRecord* c) { return c->WorkBytes[0]; }
inline uint8_t& SweepIndependentTemplate(ChannelRecord* c) { return c->WorkBytes[1]; }
inline uint8_t& UsesPoolParameters(ChannelRecord* c) { return c->WorkBytes[2]; }
inline uint8_t& SameInEverySweep(ChannelRecord* c) { return c->WorkBytes[3]; }

// ---- stimulus generation ----

// Generates all tables for sweep (1-based). totalPoints := template points +
// AfterStimPoints; leakPoints := totalPoints - the largest number of
// conditioning (not Stored) points of any channel. switchChannel (1-based)
// and switchSegment (> 0 to voltage clamp, < 0 to current clamp at that
// segment, 0 none) place the amplifier's mode switch; gapFree keeps the
// first sweep's amplifier scaling and honours hold-last-level. FALSE, with a
// message, for illegal arguments, a template above MaxSamplePoints, too many
// DA outputs, memory, segment or template-file errors; the tables then hold
// no generated stimulation.
bool Stimulus(StimulationRecord* stimulation, int32_t sweep, int32_t& totalPoints, int32_t& leakPoints,
              int32_t switchChannel, int32_t switchSegment, bool gapFree);
// TRUE when the tables of the last generation can be played for this sweep.
bool ValidSeq(StimulationRecord* stimulation, int32_t sweep);
// TRUE when a is not within 0.01 % of b (for a negative b always).
bool NotSimilar(double a, double b);
void InvalidateSeq();
// All slot pointers nil; forgets the generated stimulation.
void Reset();
// The holding level the channel's output has before the sweep (an analog
// channel that applies the amplifier's stimulus scale first refreshes its
// DAC factor and offset).
double PresentHolding(StimulationRecord* stimulation, ChannelRecord* channel, int32_t sweep);
double DoPresentHolding(StimulationRecord* stimulation, ChannelRecord* channel, int32_t sweep, bool amplifierScaled);
// Whether a sweep of that duration runs in immediate (waiting) mode.
bool ImmediateMode(double duration, bool allowSelection);
// The hard-leak buffer: room for at least `points` floats (and at least
// MaxSamplePoints + 16 of them), kept and grown as needed; nil when it
// cannot be had.
float* GetHardLeakBuffer(int32_t points);
// Removes the segments that are not Stored from count samples (words when
// digital, else floats); source and destination may be the same array.
void RemoveConditioningSegments(StimulationRecord* stimulation, int32_t sweep, ChannelRecord* channel,
                                const void* source, void* destination, int32_t count, bool digital);

// ---- channel lists, time offsets and sampling interval ----

// The DAC list (DAC numbers; 8 the digital word) and the ADC list (ADC
// numbers; 16 the digital input) in order of first use; each list holds up
// to 22 entries; physical := the interface's slot count for them.
void FillChannelInfo(StimulationRecord* stimulation, int32_t& nDac, int32_t& nAdc, int16_t* dacList,
                     int16_t* adcList, int32_t& physical);
// Sample intervals above this (s) run as slow acquisition where it is allowed.
inline constexpr double SlowIntervalLimit = 0.999999;
// TRUE when the stimulation runs as slow acquisition: one point per sample
// interval, timed by the program (only on a board, not `simulated`; allowed
// by the start-up's "AllowSlowAq.On", in the potentiostat edition only for a
// template series).
bool SlowAcquisition(const StimulationRecord* stimulation, bool simulated);
// Builds the lists, stores the counts in the stimulation and every channel's
// DAC and ADC time offsets; adoptInterval keeps the interval the interface
// makes of the sample interval (a slow stimulation keeps its own, and its
// offsets are those of the one-point reading). minInterval := the shortest
// sample interval.
// Returns the physical slot count.
int32_t GetChannelInfo(StimulationRecord* stimulation, bool adoptInterval, double& minInterval);
// The realisable interval nearest to the stimulation's sample interval.
double NearestSampleInterval(StimulationRecord* stimulation);

// ---- segments, DA scaling, template files ----

// Where a channel's segments are written: sampleSize 4 (floats in stimulus
// units) or 2 (16-bit words); cursor and capacity in points.
struct WorkArray {
  void* start;
  int32_t cursor;
  int32_t capacity;
  int32_t sampleSize;
};

// Writes segment number `segment` (1-based) of the channel at the cursor and
// advances it; level is the running level (a ramp starts from it).
bool Segment(StimulationRecord* stimulation, ChannelRecord* channel, int32_t segment, int32_t sweep, WorkArray& work,
             double holding, double& level, bool& continuousSeen, bool gapFree);
// The DA-scaled value of x for DAC 0..7 (lookup table, equation or factor);
// x itself when not enabled or for other DACs.
double ScaledDacValue(double x, int32_t dac, bool enabled);
double DoScaledDacValue(double x, const ChannelRecord* channel);
// Lookup table of a DAC: the value of the first pair whose threshold is below
// x, else the fallback pair; 0 for a table not loaded.
double GetTableValue(double x, int32_t dac);
// Loads the channel's ".tpl" file (see the .cpp for the candidate names) into
// destination: up to points samples of sampleSize bytes; loaded := samples
// read. FALSE (reported) when no file opens or it cannot be read.
bool LoadFile(const StimulationRecord* stimulation, int32_t sweep, int32_t channelIndex, int32_t points,
              int32_t sampleSize, void* destination, int32_t& loaded, bool& sweepIndependent);
// The first template-file error of a series is a modal alert, later ones
// Notebook alert lines; with close the file is closed afterwards.
void ReportError(IOBase::ByteFile& file, Strings::CStr path, bool close);

// Waveform helpers: each writes n points at p (floats for analog channels,
// words for digital ones), values through the channel's output conversion.
double Convert(const ChannelRecord* channel, double v);
void MakeConstantDovur(const ChannelRecord* channel, double v, int32_t n, float* p);
void MakeRamp(const ChannelRecord* channel, double end, double start, int32_t n, float* p);
void MakeSineWave(StimulationRecord* stimulation, ChannelRecord* channel, double v, double duration, int32_t n,
                  float* p);
void MakeSquareWave(StimulationRecord* stimulation, ChannelRecord* channel, StimSegmentRecord* segment, int32_t sweep,
                    double v, double duration, int32_t n, float* p);
// Writes n points and, with a pre-chirp, up to `before` points in front of p.
void MakeChirpWave(StimulationRecord* stimulation, ChannelRecord* channel, StimSegmentRecord* segment, int32_t sweep,
                   double v, double duration, int32_t n, float* p, int32_t before);
void CopyLockInWave(double increment, int32_t step, int32_t n, float* p);
void MakeDigitalDovur(const ChannelRecord* channel, double v, int32_t n, uint16_t* words);
void MakeDigitalEnd(const ChannelRecord* channel, double holding, int32_t n, uint16_t* words);
uint16_t DigitalMask();

// ---- lifecycle ----
void InitModule();
void Shutdown();
// Hands the sweep acquisition's checks that the stimulus validator and the
// template editor consult (GapFree::CheckStimulus, GetChannelInfo,
// NearestSampleInterval, Continuous::WillBeContinuous) to
// CheckStim::SetSweepProcs; ModuleInit does it.
void InstallSweepChecks();
void ModuleInit();

}  // namespace StimGen
