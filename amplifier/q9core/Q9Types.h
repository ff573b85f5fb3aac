// Q9Types: the working records of the model-9/10 amplifier layer.
//
// Q9StateRecord is the working state of the active board and probe-selector
// position (every front-panel setting, the values derived from them, the
// board's channel assignment and options); Q9BoardState the settings kept per
// board beside it. The front panel writes the state record; callers read it to
// learn what the amplifier really does (values after DAC clipping).
#pragma once

#include <cstdint>

namespace Q9Types {

// Amplifier kind of the model-9/10 layer.
using Q9AmplKind = uint8_t;
inline constexpr Q9AmplKind kModel7 = 0, kModel8 = 1, kModel9 = 2, kModel10 = 3, kModel10Plus = 4,
                            kModel10Usb = 5, kTwoElectrode = 6;

// Recording modes.
inline constexpr uint8_t kTestMode = 0, kVoltageClamp = 1, kCurrentClamp = 2;

struct Q9StateRecord {
  char StateId[8];
  char CalibrationDate[16];
  double CurrentGain, ImonBandwidth, Filter2Frequency, VmonBandwidth, VmonFilterFrequency;
  double RsValue, RsFraction, RsPrediction, GLeak, CFast1, CFast2, CFastTau, CSlow, GSeries;
  double CSlow2, RSeries2, StimDacScale, CCStimDacScale, CCStimScale, VmonFactor, VmonOffset;
  double VHold, VHoldRequested, VpOffset, VLiquidJunction, CCIHold, CSlowStimVolts, CCTrackHold;
  double TimeoutCSlow, SearchDelay, GMembrane, Reserved, RsTau, StimFilterFrequency, Filter1Bandwidth;
  double StimScale, DacToAdcDelay, InputFilterTau, OutputFilterTau;
  char SerialNumber[8];
  int16_t BoardCount, CSlowCycles, ImonAdc, VmonAdc, MuxAdc, TestDac, StimDac, StimDacOffset, MaxDigBitOut;
  uint8_t EEPROMKind;
  bool HasCFastHigh, CFastHigh, HasBathSense, BathSense;
  uint8_t Filter2Kind;
  Q9AmplKind AmplKind;
  bool IsQor9N;
  uint8_t ADBoard;
  char BoardVersion;
  uint8_t Board, Mode, Range, Filter2Response;
  bool RsOn;
  uint8_t CSlowRange, CCRange, CCGain;
  bool StimPathBit;
  uint8_t ExtStimPath, CCTrackTau;
  bool Clipping, RepetitiveCSlow;
  uint8_t VCCSlowRange;
  bool VrefX2, HasCCFast, HasCCRange01, HasCCRange1, HasTrueCC, HasInternalVmon, HasHighCCRanges;
  uint8_t Selector;
  bool InvertCurrent;
  uint8_t CFastStatus, CSlowStatus;
  bool HasVmonX100, TestDacActive;
  uint8_t MuxAdcSource, Gain, Filter1;
  bool StimFilter, RsSlow, CCCFast;
  uint8_t CCSpeed, Filter2Source, TestRange, TestDacPath, MuxChannel, MuxGain;
  bool VmonX100, SubtractCSlow2, MuxRouting;
  uint8_t BoardGroup;
  bool HasFilter2Routing, HasVrefX2;
  int16_t RefGainTrimDac, PortInChannel, CommandPort, SelectorPort;
  bool RefGainTrimOn, RsPredictionOn, GetCSlow2, BaseFieldsCopied;
};

struct Q9BoardState {
  double CSlowVHold, SearchStep, SearchTime, SavedRsFraction, SavedStimScale, SavedGSeries, SavedCSlow;
  double SavedFilter2Frequency, ExtStimScalePath1, ExtStimScaleVC, ExtStimScaleCC, RsFractionVC, RsFractionCC;
  int32_t OsciChannel, OsciChannelShown, OsciChannelVC, OsciChannelCC, CSlowPoints;
  bool CSlowDone, CFastLookupDone;
  uint8_t Filter1VC, SavedMux, SavedFilter1, SavedGain, SavedCSlowRange;
  bool SavedRsOn, SavedStimFilter, TempStateSaved, LastModeCC, BoardSetUp;
  uint8_t Filter2ResponseKept;
};

// Image of the 48 command registers of the active board.
inline constexpr int32_t kRegisters = 48;
using Q9RegisterImage = uint16_t[kRegisters];

// The C-fast lookup table of the active board: three sub-tables of 769 values.
inline constexpr int32_t kCFastEntries = 2307;
struct Q9CFastTable {
  float Entries[kCFastEntries];
};

// The working state record of the active board and selector position.
extern Q9StateRecord State;

void ModuleInit();

}  // namespace Q9Types
