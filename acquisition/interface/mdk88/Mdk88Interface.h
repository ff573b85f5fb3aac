// Mdk88Interface: the Mdk 8+8 back end of the acquisition front (board kind
// 3), directly on the driver's Mdk88_ function interface.
//
// Driver and device: opening the driver and one device session, choosing
// the device by its serial number, the per-unit records (serial number and
// calibration of 5 outputs and 9 inputs), version checks, status texts, the
// driver's transaction log and the tone on the unit's two control outputs.
//
// Slots and acquisition: the front's DAC 0..13 and ADC 0..21 map onto the
// master (unit 0) and slave (unit 1) and their driver channel codes; each
// unit gets a sequence of up to 8 rows of two input and two output
// positions; acquisitions run as one vivero transfer per unit (short sweeps)
// or continuously (armed, pre-filled, started, polled, read, appended).
// Calibration is applied either here (gain and offset) or, with internal
// scaling off, the front takes the gain and this layer the offsets.
//
// Status codes: 0 success; negative: this layer (-5 device choice aborted,
// -6 no device open, -7 no device, -8 device not available, -9 device not
// found, -10 driver too old, -11 slot configuration, -12 FIFO overflow, -13
// allocation, -14 internal); positive: the driver's codes.
//
// Main thread only; the driver's polling thread runs inside the driver.
#pragma once

#include <cstdint>

#include "acquisition/devices/mdk88/Mdk88.h"
#include "base/Strings.h"

namespace Mdk88Interface {

inline constexpr int32_t kAborted = -5;
inline constexpr int32_t kNoDevice = -6;
inline constexpr int32_t kNoDeviceFound = -7;
inline constexpr int32_t kNotAvailable = -8;
inline constexpr int32_t kNotFound = -9;
inline constexpr int32_t kTooOld = -10;
inline constexpr int32_t kSlotError = -11;
inline constexpr int32_t kFifoOverflow = -12;
inline constexpr int32_t kAllocation = -13;
inline constexpr int32_t kInternal = -14;

inline constexpr int32_t kMaxUnits = 2;
inline constexpr int32_t kRows = 8;
inline constexpr int32_t kListSize = 18;  // channels of one unit in slot order (8 rows x 2 fit)
// The longest DAC or ADC list a start or a slot query takes: the front's 22
// inputs (11 per unit of a joined pair). A longer list is refused, never cut.
inline constexpr int32_t kMaxChannels = 22;
// The active lists: the caller's channels and an input added to clock each
// unit that has none.
inline constexpr int32_t kActiveListSize = kMaxChannels + kMaxUnits;
inline constexpr double kDefaultScale = 0.0003125;  // 10.24 V / 32768
inline constexpr int32_t kMinFifoLength = 65536;

struct UnitRecord {
  char serial[80];
  double dacScale[5];
  double dacOffset[5];
  double adcScale[9];
  double adcOffset[9];
  int32_t inputAvailable;
  int32_t outputAvailable;
  int32_t unitStatus;
  uint16_t clipping;
  bool overflow;
};

struct SlotRecord {
  int32_t inSlot1[kRows];
  int32_t inSlot2[kRows];
  int32_t outSlot1[kRows];
  int32_t outSlot2[kRows];
  int32_t outIndex1[kRows];
  int32_t outIndex2[kRows];
  int32_t inIndex1[kRows];
  int32_t inIndex2[kRows];
  int16_t* outData[kListSize];
  int16_t* inData[kListSize];
  int32_t outCount;
  int32_t inCount;
  int32_t inNot9;
  bool read;
};

// ---- exported state ----
extern Mdk88DriverHandle Driver;
extern Mdk88DeviceHandle Device;
extern int32_t DeviceIndex;
extern bool ScaleAdcData;
extern bool ScaleDacData;

// Readable state (tests and the tools look at it).
extern int32_t DriverVersion, ServiceVersion;
extern bool OpenFailed, FileIOFailed, MasterMissing, SlaveMissing;
extern char RequestedDeviceSerialNo[80];
extern char LastFoundDeviceNumber[80];
extern int32_t RequestFifoLength;
extern int32_t ActiveUnits;
extern int32_t MaxViverOacSamples, MaxDovurAdcSamples;
extern UnitRecord UnitDescr[kMaxUnits];
extern SlotRecord UnitSlots[kMaxUnits];
extern uint8_t DebugStatus;
extern uint8_t AqStatus;
extern bool InternalScaling;
extern int32_t MappedMuxAdc_Rack1, MappedMuxAdc_Rack2;
extern bool AllowViveroSlave;
extern int32_t FixAdcDelayOfSlave;
extern int32_t CacheSamples;

// ---- driver and device ----
bool Active();
bool DriverIsOpen();
bool DeviceIsOpen();
int32_t SetFIFOLength(int32_t request);
void SetDeviceSerialNumber(Strings::CStr text);
int32_t Open(int32_t startIndex, int32_t matchMode);
int32_t OpenDriver();
int32_t Close();
void Shutdown();
int32_t CheckDeviceNumber(Strings::Str serial, Strings::Str errorText);
bool EqualDeviceNumbers(Strings::CStr a, Strings::CStr b);
int32_t DriverRefresh();
int32_t ResetUSB();
int32_t GetInfo(int32_t& fifoLength, int32_t& dacCount, int32_t& adcCount, int32_t& units);
int32_t GetVersions(int32_t unit, int32_t& driver, int32_t& firmware, int32_t& logic);
bool ValidateFpgaVersion(Strings::Str message);
void GetUnitSerialNumber(int32_t n, Strings::Str text);
void GetErrorText(int32_t status, Strings::Str text);
bool IsLogging();
void ActivateLogging();
bool SetLogging(bool on);
int32_t SoundOn(double frequency, double volume);
int32_t SoundOff();
bool SoundIsOn();
void GetDacScale(int32_t unit, int32_t index, double& scale, double& offset);
void GetAdcScale(int32_t unit, int32_t index, double& scale, double& offset);
void SetDacScale(int32_t unit, int32_t index, double scale, double offset);
void SetAdcScale(int32_t unit, int32_t index, double scale, double offset);

// ---- slots and acquisition ----
void MapMuxAdc(int32_t rack1, int32_t rack2);
bool UnitHasActiveDac(int32_t unit, int32_t dacCount, const int16_t* dacList);
bool GetSlots(int32_t dacCount, int32_t adcCount, const int16_t* dacList, const int16_t* adcList, int16_t* dacSlots,
              int16_t* adcSlots, int32_t& slotCount);
int32_t StartStimAndSample(int32_t dacCount, int32_t adcCount, int32_t dacSamples, int32_t adcSamples,
                           const int16_t* dacList, const int16_t* adcList, double interval,
                           int16_t* const* dacBuffers, int16_t* const* adcBuffers, bool& immediate, bool trigger,
                           bool stimulate);
int32_t GetReadAvailable(int32_t& count, bool& overflow);
int32_t ReadFromFifo(int32_t samples, int16_t* const* adcBuffers);
int32_t AppendToFifo(int32_t samples, int16_t* const* dacBuffers);
int32_t Stop();
int32_t ReadClippingAndClear(uint16_t& mask);
void SetScaling(bool& internalScaling, double* dacUnitsPerVolt, double* adcUnitsPerVolt);

// Front channel to unit and driver channel code; FALSE for numbers outside
// the tables. `calibrated` tells whether the channel has a scale.
bool GetDacProperties(int32_t dac, int32_t& unit, int32_t& channel, bool& calibrated);
bool GetAdcProperties(int32_t adc, int32_t& unit, int32_t& channel, bool& calibrated);

void InitModule();
void ModuleInit();

}  // namespace Mdk88Interface
