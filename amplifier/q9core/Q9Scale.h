// Q9Scale: the calibration ("scale") record of the active board and probe-
// selector position, its nominal defaults and the two segmented
// linearisation searches that turn a front-panel value into a DAC value and
// a switch setting.
#pragma once

#include <cstdint>

namespace Q9Scale {

// Offset kind: a segment adds its offset to the DAC value.
struct Q9OffsetTable {
  uint16_t LastSegment;
  uint16_t Segment;
  int16_t Switches[32];
  double DacMax, DacMin;
  double Offsets[32];
  uint16_t Dac;
  int16_t Switch;
};

// Gain kind: a segment multiplies the DAC value by its gain.
struct Q9GainTable {
  uint16_t LastSegment;
  uint16_t Segment;
  int16_t Switches[16];
  double DacMax, DacMin;
  double Gains[16];
  uint16_t Dac;
  int16_t Switch;
};

struct Q9RangeCalibration {
  uint16_t TRangeSwitches, ProbeResistor, ProbeOffsetDac, TFastDac2, TFastDac1, TSlowDac2, TSlowDac1;
  uint16_t HFCompSwitches, HFCompDac, GainTrimDac;
  double RangeGain;
};

struct Q9Filter2Calibration {
  bool HighQ;
  double Part1Factor, Part2Factor;
};

struct Q9ScaleRecord {
  char ScaleId[16];
  char CalibrationDate[16];
  Q9RangeCalibration Ranges[3];
  double InjectionCaps[4];
  double CSlowRanges[4];
  double CCStimScales[2];
  Q9Filter2Calibration Filter2[2];
  double CFastTaus[16];
  double CFastFactor, CSlowFactor, GSeriesFactor, RsFactor, RsFractionFactor, GLeakFactor;
  double StimScaleFactor, StimScaleOffset, VpOffsetScale, VpOffsetZero, StimDacScale;
  uint16_t Filter2OffsetDac, Filter2OffsetDac2;
  double CCStimOffsetCal, TestAdcGain;
  Q9OffsetTable CSlowTable;
  Q9GainTable GSeriesTable;
  Q9OffsetTable CFast1Table, CFast2Table;
  Q9GainTable RsTable, GLeakTable, SpareTable;
  int16_t StimDacOffsetVC;
  int16_t StimDacOffsetsCC[4];
  int16_t MuxAdcOffset;
  char CalibrationBoardVersion;
  uint8_t CalibrationADBoard;
  char CalibrationSerial[8];
  double ExtGainCorrections[3];
  uint16_t CCOffsetDacs[4];
  double VpOffsets[3];
  double Filter1Bandwidths[4];
  uint8_t Filter2Kind;
  bool VrefX2Calibrated;
  double VmonX100Factor, VmonX100Offset;
  int16_t RefGainTrimDac;
};

// The working record.
extern Q9ScaleRecord Scale;
// Nominal defaults (Q9Init::ScaleFileLoaded := FALSE); the spare table keeps its contents.
void LoadDefaults();
// Converts value x factor through an offset-kind table; leaves Dac, Switch
// and Segment in the table and writes back the value represented.
void AddLinearize(double& value, double factor, Q9OffsetTable& table);
// The same for a gain-kind table.
void MulLinearize(double& value, double factor, Q9GainTable& table);
// Brings the segment fields of a record's tables into their arrays' bounds
// (a record from a file or an EEPROM may hold anything there).
void ClampTables(Q9ScaleRecord& record);

// Whether an amplifier can work with every value of the record: no value it
// uses is NaN or infinite, no range gain (it scales every current recorded)
// is zero, and no conversion factor or gain-table gain in use that a setting
// is divided by is zero. The spare table and the segments beyond a table's
// last are not looked at. Readers refuse a record that is not usable.
[[nodiscard]] bool Usable(const Q9ScaleRecord& record);

void ModuleInit();

}  // namespace Q9Scale
