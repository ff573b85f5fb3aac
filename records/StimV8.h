// StimV8: the records of the older version-8 stimulus tree (root,
// stimulation with its channels and triggers, segment).
//
// The fields keep their file order in memory; fields named only by position
// belong to the older program and are carried as they are. Version-8 records
// have no tree flags word and no checksum. The file forms are produced and
// read only by StimFileV8. A record whose file form equals its memory form
// is loaded as its bytes, so the yes/no fields are bytes (any value but 0
// is yes), never C++ bool: a file may hold any byte there.
#pragma once

#include <cstdint>

namespace StimV8 {

inline constexpr int32_t Levels = 3;

struct StimV8Root {
  int16_t Version;
};

struct StimV8Trigger {
  int16_t Segment;
  double Time;
  double TriggerReal2;
  double TriggerReal3;
  uint8_t TriggerByte1;  // the low byte of the file's set16
  uint8_t TriggerByte2;  // the high byte
};

struct StimV8Stimulation {
  char FileName[14];
  char EntryName[14];
  double SampleInterval;
  double FilterFactor;
  double SweepInterval;
  int32_t NumberSweeps;
  int32_t StimInt56;
  double StimReal60;
  char StimText68[14];
  double StimReal82;
  int32_t NumberLeaks;
  double StimReal94;
  double StimReal102;
  uint8_t StimBool110;
  uint8_t StimByte111;
  double LeakDelay;
  StimV8Trigger Triggers[3];
  int16_t NumberTriggers;
  int16_t StimInt206;
  int16_t StimInt208;
  uint8_t StimByte210;
  uint8_t IncrementMode;
  int32_t StimInt212;
  int32_t StimInt216;
  int16_t NumberChannels;
  uint8_t StimByte222;
  uint8_t HoldingMode;  // 1: amplitudes relative to the holding; 2: absolute
  uint8_t StimBool224;
  uint8_t LogIncrement;
  int16_t DefaultAdc;
  int16_t StimInt228;
  int16_t StimInt230;
  char StimUnit1[2];
  char StimUnit2[2];
  double HoldingIncrement;  // a 32-bit real on file
  uint8_t ExtTrigger;
  uint8_t StimBool241;
  uint16_t StimFlags;  // bit 15: ramps are given by scan rates
  double StimReal244;
  double StimReal252;
  uint8_t StimBool260;
  uint8_t SweepHoldMode;  // 0: holding grows per sweep; 3: each sweep starts at the last level
  double StimReals262[7];
  int16_t StimInt318;
  int32_t StimInt320;
  double StimReal324;
  uint8_t StimByte332;
  uint8_t StimByte333;
  uint8_t StimByte366;
  uint8_t NoStartWait;
  int16_t ActualDacChannels;
  int16_t ActualAdcChannels;
  int16_t StimInt372;
  int16_t StimInt374;
  double StimReals376[3];
  int16_t StimInt400;
  int16_t StimInt402;
  int16_t StimInt404;
};

struct StimV8Segment {
  uint8_t SegmentClass;  // 0 constant, 1 ramp, 2 constant not stored, 3 continuous, 4 sine, 5 square
  uint8_t UseHolding;
  double Voltage;
  double Duration;
  double DeltaVFactor;
  double DeltaVIncrement;
  double DeltaTFactor;  // the scan rate of a ramp when StimFlags bit 15 is set
  double DeltaTIncrement;
};

// In-memory record sizes of levels 0..2; set by InitModule.
extern int32_t RamSizes[Levels];

void InitModule();
void ModuleInit();

}  // namespace StimV8
