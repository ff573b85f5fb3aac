// Stim: the records of the stimulus tree "Stim" in memory.
//
// Four levels: root (one per stimulus pool or data file), stimulation (one
// stimulus sequence), channel (one output with the input recorded with it),
// segment (one piece of a channel's waveform). These are the one definition
// of the four record types; the file form (".pgf") is produced and read only
// by the step lists of module StimFile.
//
// Source fields: 0 the record's own value, 1 the channel's holding value
// (voltages only), 2..11 pool parameter n-2 of row 0 of the pool root.
#pragma once

#include <cstdint>

namespace Stim {

inline constexpr int32_t Levels = 4;

// How a segment value changes from sweep to sweep.
enum IncrementMode : uint8_t {
  Increase = 0,
  Decrease = 1,
  InterleavePlus = 2,
  InterleaveMinus = 3,
  Alternate = 4,
  LogIncrease = 5,
  LogDecrease = 6,
  LogInterleavePlus = 7,
  LogInterleaveMinus = 8,
  LogAlternate = 9,
  Toggle = 10,
  LogToggle = 11,
};

// Segment classes.
enum SegmentClass : uint8_t { Constant = 0, Ramp = 1, Continuous = 2, Sine = 3, Square = 4, Chirp = 5 };

// Segment storage kinds.
enum StoreKind : uint8_t { NotStored = 0, Stored = 1, FirstSweep = 2, LastSweep = 3 };

inline constexpr int32_t ParamRows = 8;
inline constexpr int32_t ParamsPerRow = 10;

struct StimRootRecord {
  uint32_t NodeFlags;
  int32_t Version;
  char VersionName[32];
  int32_t MaxSamplePoints;
  int32_t ParamRowsStored;
  double ParamValues[ParamRows][ParamsPerRow];
  char ParamNames[ParamsPerRow][32];
  uint8_t RootBlock[128];
};

struct StimulationRecord {
  uint32_t NodeFlags;
  char EntryName[32];
  char FileName[32];
  char AnalName[32];
  int32_t DataStartSegment;
  double DataStartTime;
  double SampleInterval;
  double SweepInterval;
  double LeakDelay;
  double FilterFactor;
  int32_t NumberSweeps;
  int32_t NumberLeaks;
  int32_t Averages;
  int32_t ActualDacChannels;
  int32_t ActualAdcChannels;
  uint8_t ExtTrigger;
  bool NoStartWait;
  bool UseScanRates;
  bool LockInWaves;
  bool ChirpWaves;
  uint8_t LeakCompMode;
  bool NoContinuousRedraw;
  uint8_t HtTemplate;
  bool BreakOnNext;
  bool SlowSampling;
  bool HtExpanded;
  bool ReplayNotify;
  bool Checking;  // memory only
};

struct ChannelRecord {
  uint32_t NodeFlags;
  int16_t DacChannel;
  int16_t DacBit;
  uint8_t DacKind;
  uint8_t AmplMode;
  bool OwnSegTime;
  bool SetLastSegVmemb;
  uint16_t StimToDacFlags;
  char DacUnit[8];
  double DacTimeOffset;
  double Holding;
  double LeakHolding;
  double LeakSize;
  uint8_t LeakHoldMode;
  bool LeakAlternate;
  bool AltLeakAveraging;
  bool LeakDovurOn;
  bool SineWave;
  bool SquareWave;
  bool ChirpWave;
  uint8_t ImagingBinning;
  double LockInVReversal;
  double SineCycle;
  double SineAmplitude;
  double SquareCycle;
  double SquarePosAmplitude;
  double SquareNegAmplitude;
  double SquareDurFactor;
  double SquareStep;
  double ChirpAmplitude;
  double ChirpStartFreq;
  double ChirpEndFreq;
  double ChirpMinPoints;
  int32_t LockInSkip;
  int32_t LockInAverage;
  int32_t LockInVChannel;
  int32_t ChirpSkip;
  int32_t PhotoCycles;
  int32_t PhotoCycleSegments;
  int32_t RoiCount;
  uint8_t SineKind;
  uint8_t SineAmplSource;
  uint8_t SquareKind;
  uint8_t SquarePosSource;
  uint8_t SquareNegSource;
  uint8_t ChirpKind;
  uint8_t PreChirp;
  uint8_t ChirpAmplSource;
  uint8_t PhotoAdaptLength;
  int32_t LinkedChannel;
  int16_t AdcChannel;
  uint8_t AdcKind;
  bool DoWrite;
  char AdcUnit[8];
  double AdcTimeOffset;
  double BreakLevel;
  char BuildInstruction[128];
  int32_t ZeroSegment;
  int32_t RelevantXSegment;
  int32_t RelevantYSegment;
  int32_t CompressionFactor;
  int32_t CompressionSkip;
  int32_t CompressionOffset;
  uint16_t CompressionMode;
  uint8_t LeakStoreMode;
  uint8_t BreakMode;
  int32_t PhotoChannel;
  int32_t ImagingRows;
  // Memory only: working fields of the dovur generator's editor.
  double WorkReals[2];
  int32_t WorkInts[2];
  uint8_t WorkBytes[7];
};

struct StimSegmentRecord {
  uint32_t NodeFlags;
  uint8_t SegmentClass;
  uint8_t StoreKind;
  uint8_t VoltageIncMode;
  uint8_t DurationIncMode;
  double Voltage;
  int32_t VoltageSource;
  double DeltaVFactor;
  double DeltaVIncrement;
  double Duration;
  int32_t DurationSource;
  double DeltaTFactor;
  double DeltaTIncrement;
  double ScanRate;
};

// In-memory record sizes, one entry per level; set by InitModule.
extern int32_t RamSizes[Levels];

void InitModule();
void ModuleInit();

}  // namespace Stim

using StimRootRecord = Stim::StimRootRecord;
using StimulationRecord = Stim::StimulationRecord;
using ChannelRecord = Stim::ChannelRecord;
using StimSegmentRecord = Stim::StimSegmentRecord;
using IncrementMode = Stim::IncrementMode;
