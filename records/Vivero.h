// Vivero: the records of the recorded-data tree "Vivero" in memory.
//
// Five levels: root (one per experiment file), group, series, sweep, trace.
// These are the one definition of the five record types; every subsystem uses
// them as they are. The file form (".pul") is produced and read only by the
// step lists of module ViveroFile; the field order here is the memory order
// and has nothing to do with file offsets.
//
// Every record starts with the tree flags word `NodeFlags` (bit 0 mark, bit 1
// children hidden; see Tree.h).
#pragma once

#include <cstdint>

#include "base/Buffer.h"

#include "records/AmplifierTypes.h"
#include "records/LockInTypes.h"
#include "records/SECMFiles.h"

namespace Vivero {

inline constexpr int32_t Levels = 5;

// Name and unit of one user or auxiliary value (40 bytes on file).
struct ParamDescr {
  char Name[32];
  char Unit[8];
};

struct ViveroRootRecord {
  uint32_t NodeFlags;
  int32_t Version;
  char VersionName[32];
  char ExtraText[80];
  char RootText[400];
  double StartTime;
  int32_t MaxSamplePoints;
  uint16_t UpgradeFlags;
  int16_t TcEnumerators[32];
  uint8_t TcKinds[32];
};

struct GroupRecord {
  uint32_t NodeFlags;
  char Label[32];
  char GroupText[80];
  int32_t ExpNumber;
  int32_t GroupCount;
  double MatrixWidth;
  double MatrixHeight;
};

struct SeriesRecord {
  uint32_t NodeFlags;
  char Label[32];
  char Comment[80];
  int32_t SeriesCount;
  int32_t NumberSweeps;
  int32_t AmplStateFlag;
  int32_t AmplStateSeries;
  double Time;
  double PageWidth;
  ParamDescr UserParams[10];
  uint8_t Unconverted[80];
  ParamDescr AuxParams[8];
  double AuxValues[8];
  LockIn::LockInSeriesParams LockInParams;
  Amplifier::AmplifierState AmplState;
  SECMFiles::ScanRecord ScanParams;
  char UserName[80];
  char Method[32];
  int32_t MethodTag;
};

struct SweepRecord {
  uint32_t NodeFlags;
  char Label[32];
  int32_t SweepInt36;
  int32_t StimIndex;
  int32_t SweepCount;
  double Time;
  double Timer;
  double UserValues[10];
  double PipettePressure;
  double RmsNoise;
  double Holdings[16];
  double Temperature;
  double SweepReal;  // unconverted
  int32_t OldIntSolution;
  int32_t OldExtSolution;
  uint16_t DigitalIn;
  uint16_t DigitalOut;
  uint16_t SweepFlags;
  bool SweepSetUp;  // memory only
};

struct TraceRecord {
  uint32_t NodeFlags;
  char Label[32];
  int32_t TraceID;
  int32_t DataOffset;
  int32_t DataPoints;
  uint32_t DataChecksum;
  int32_t InterleaveSize;
  int32_t InterleaveSkip;
  int32_t AverageCount;
  int32_t ParamLink;
  int32_t LeakCount;
  int32_t LeakTraces;
  uint16_t DataKind;
  bool TraceBool66;  // the use-X-start flag (TraceMath::UsesXStart)
  uint8_t RecordingMode;
  char AmplIndex;
  uint8_t DataFormat;
  bool TimeCourse;
  uint8_t TcKind;
  int32_t TcEnumerator;
  int32_t DAChannel;
  double DataFactor;
  double IntDataOffset;
  double TimeOffset;
  double ZeroOffset;
  char YUnit[8];
  double XInterval;
  double XStart;
  char XUnit[8];
  double YRange;
  double YOffset;
  double YMin;
  double YMax;
  double Holding;
  double Bandwidth;
  double PipetteResistance;
  double CellPotential;
  double SealResistance;
  double CSlow;
  double GSeries;
  double RsValue;
  double LeakComp;
  double MConductance;
  double LockInCM;
  double LockInGM;
  double LockInGS;
  double LockInPhase;
  double XPosition;
  double YPosition;
  double ZPosition;
  bool YRangeKnown;
  char SourceKind;
  int16_t SourceNumber;
  int32_t SourceChannel;
  int32_t RecordedChannel;
  int32_t IntSolution;
  int32_t ExtSolution;
  int32_t ImagingOffset;
  double IntSolValue;
  double ExtSolValue;
  char IntSolName[32];
  char ExtSolName[32];
  // Memory only: the samples held (32-bit floats at DataPtr, allocated from
  // the named buffer DataOwned, nil when the array is lent), their count, the
  // index of the first sample held and the bytes at DataPtr; the display
  // work fields (LoadedFactor is the display factor, WorkReals[0] the
  // display offset of the stored-to-value conversion).
  float* DataPtr;
  Buffer::NamedBuffer DataOwned;
  int32_t DataCount;
  int32_t DataFirst;
  int32_t DataCapacity;
  int32_t TraceCount;
  double LoadedFactor;
  double WorkReals[3];
  uint8_t WorkBytes[2];
  bool InTempFile;  // the samples are in the temporary data file
  // The trace of an inactive probe of a template series: the oscilloscope
  // never draws it.
  bool Hidden;
  // The Y range over the whole series, for automatic scaling per series.
  double SeriesYmin, SeriesYmax;
};

// In-memory record sizes, one entry per level; set by InitModule.
extern int32_t RamSizes[Levels];

void InitModule();
void ModuleInit();

}  // namespace Vivero

using ViveroRootRecord = Vivero::ViveroRootRecord;
using GroupRecord = Vivero::GroupRecord;
using SeriesRecord = Vivero::SeriesRecord;
using SweepRecord = Vivero::SweepRecord;
using TraceRecord = Vivero::TraceRecord;
