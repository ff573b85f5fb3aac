// ViveroV8: the records of the older version-8 data tree (root, group,
// series, sweep; the traces are described inside the sweep).
//
// The fields keep their file order in memory (except where noted); fields
// named only by position belong to the older program and are carried as they
// are. Version-8 records have no tree flags word and no checksum, so the
// tree's mark and show-children operations are not used on these trees. The
// file forms are produced and read only by ViveroFileV8.
#pragma once

#include <cstdint>

#include "records/AmplifierTypes.h"

namespace ViveroV8 {

inline constexpr int32_t Levels = 4;

struct ViveroV8Root {
  int16_t Version;
  char VersionName[14];
  char ExtraText[14];
  char RootText[400];
  double StartTime;
};

struct ViveroV8Group {
  char Label[14];
  char GroupText[80];
  int32_t ExpNumber;
  double GroupReal;
};

struct ViveroV8Series {
  double Time;
  double SeriesReal8;
  double VHold;
  double SeriesHold2;
  double SeriesReal32;
  double SeriesReal40;
  double BackgroundNoise;
  double SeriesReal56;
  double PipettePressure;
  double UserValue1;
  char UserName1[14];
  char UserUnit1[2];
  double UserValue2;
  char UserName2[14];
  char UserUnit2[2];
  uint8_t RecordingMode;
  uint8_t SeriesByte121;
  char Comment[80];
  int32_t SeriesInt306;
  int32_t SeriesInt310;
  char Unit1[2];
  char Unit2[2];
  uint8_t SeriesBytes318[4];
  uint8_t SeriesBytes322[4];
  double SeriesReals326[5];
  double SeriesReals366[4];
  double LockInReals[5];
  uint8_t LockInByte1;
  uint8_t LockInByte2;
  Amplifier::AmplifierState AmplState;  // in the amplifier state's current form
};

struct ViveroV8Sweep {
  double Time;
  int32_t StimIndex;
  int32_t SweepCount;
  int32_t SweepInt16;
  bool LeakStored;
  bool SecondTrace;
  char Label[14];
  int32_t SweepInt36;
  int32_t DataOffset;
  double DataFactor1;
  double DataFactor2;
  double TraceParams[5];
  double SweepReal104;
  double SweepReal112;
  int32_t DataPoints;
  int32_t SweepInt124;
  uint16_t SweepFlags;
  int32_t PhotoPoints;
  int32_t SweepInt134;
  double SweepReals142[4];
  uint8_t SweepByte174;
  uint8_t SweepByte175;
  double SweepReal176;
  int32_t SweepInt184;
  uint8_t SweepBytes196[4];
  double SweepReal188;
  double SweepReal200;
  double SweepReal208;
};

// In-memory record sizes of levels 0..3; set by InitModule.
extern int32_t RamSizes[Levels];

void InitModule();
void ModuleInit();

}  // namespace ViveroV8
