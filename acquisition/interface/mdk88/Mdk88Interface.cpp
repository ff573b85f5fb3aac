// Mdk88Interface: driver, device, slots and acquisition of the Mdk 8+8 back end.
#include "acquisition/interface/mdk88/Mdk88Interface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/interface/VrlDebug.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "base/Buffer.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "base/TellTaleFile.h"
#include "numerics/VectorInt.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/Alert.h"

namespace Mdk88Interface {

// Runs the Mdk 8+8 hardware from opening the driver to moving samples. Open goes through
// OpenDriver, FindDevice and OpenDevice, which leaves each unit's calibration in UnitDescr.
// StartStimAndSample turns the channel lists into slot tables and either runs the sweep in one
// Mdk88_Dovur call per unit or starts the continuous rings, which GetReadAvailable, ReadFromFifo
// and AppendToFifo then serve until Stop. ReadFromFifo does not check how many samples are
// waiting, so a caller polls with GetReadAvailable first. Active lists, descriptors and the cache
// are module-wide, so there is one acquisition at a time.
Mdk88DriverHandle Driver = nullptr;
Mdk88DeviceHandle Device = nullptr;
int32_t DeviceIndex = 0;
bool ScaleAdcData = true;
bool ScaleDacData = true;
int32_t DriverVersion = 0, ServiceVersion = 0;
// OpenFailed, MasterMissing and SlaveMissing outlive Close, so that GetErrorText can still name
// the cause after a failed open has closed everything; OpenDriver clears them. FileIOFailed is
// cleared by CloseDevice instead, and while it is set the next StartStimAndSample reopens the
// device first.
bool OpenFailed = false, FileIOFailed = false, MasterMissing = false, SlaveMissing = false;
char RequestedDeviceSerialNo[80] = {};
char LastFoundDeviceNumber[80] = {};
int32_t RequestFifoLength = kMinFifoLength;
int32_t ActiveUnits = 1;
int32_t MaxViverOacSamples = 0, MaxDovurAdcSamples = 0;
UnitRecord UnitDescr[kMaxUnits];
SlotRecord UnitSlots[kMaxUnits];
// States: 0 no log, 1 log switched off, 2 asked for but not open, 3 open, 4 disabled on the way to
// closing, 5 open and enabled. SetLoggingMode does nothing in state 0, so OpenDriver or
// ActivateLogging has to raise the state first.
uint8_t DebugStatus = 0;
// States: 0 no continuous acquisition, 1 set up, 2 polled, 3 stopped. An immediate sweep stays at
// 0, so GetReadAvailable then answers zero samples without asking the device.
uint8_t AqStatus = 0;
bool InternalScaling = true;
// An ADC number from 0 to 15 set here is sampled from its unit's channel 9 instead of its own
// input; -1 matches no ADC and so maps nothing.
int32_t MappedMuxAdc_Rack1 = -1, MappedMuxAdc_Rack2 = -1;
bool AllowViveroSlave = true;
int32_t FixAdcDelayOfSlave = 0;
// Capacity of the cache in 16-bit samples for all channels together, not per channel; 0 whenever
// gCache is null.
int32_t CacheSamples = 0;

namespace {

bool gInitialized = false;
bool gSoundActive = false;
// The file the driver's log was last opened in.
char gLogPath[256] = {};

// Active channel lists and descriptor lists of the acquisition.
struct Descr {
  // -1 marks an unused entry. It equals no unit number, so UserToMdk88Vector passes over the
  // unfilled end of the list.
  int32_t unit;
  // Position in the active channel list, not a channel number; it picks the matching pointer from
  // gOutData or gInData.
  int32_t index;
};
int16_t gActiveDac[kActiveListSize];
int32_t gActiveDacNumber = 0;
int16_t gActiveAdc[kActiveListSize];
// Position of the ADC in the caller's list, and so of its buffer. It is -1 for a clock input that
// AddMasterClock added, whose samples go into the cache.
int16_t gActiveAdcIndex[kActiveListSize];
int32_t gActiveAdcNumber = 0;
Descr gDacDescr[kActiveListSize];
Descr gAdcDescr[kActiveListSize];
int16_t* gInData[kActiveListSize];   // destination of every active ADC
int16_t* gOutData[kActiveListSize];  // output pointer of every active DAC

Buffer::NamedBuffer gCacheBuffer = nullptr;
int16_t* gCache = nullptr;

int32_t gActiveAvailable = 0;
// Mode 0 corrects nothing. Mode 2 means the slave's leading samples are still to be dropped, which
// the first ReadFromFifo does. Mode 1 follows: the slave has given them up, so the master's ring
// holds that many more than the slave's.
uint8_t gFixAdcDelayMode = 0;
// Samples by which the slave's inputs are shifted against the master's: FixAdcDelayOfSlave, plus
// one for a triggered start.
int32_t gFixAdcDelaySamples = 0;
int32_t gSlotCount = 0;
int32_t gDacSamples = 0;  // per channel of the running acquisition

// Trace in the Notebook.
bool gWriteFifoCounter = false;
int32_t gAqCounter = 0;
int64_t gAqTotalSamples = 0;
double gAqStartTime = 0.0;
double gAqInterval = 0.0;
double gAqLastDiff = 0.0;

constexpr int32_t kMinDriverVersion = 7;
constexpr int32_t kMinServiceVersion = 8;
constexpr const char* kDll = "Mdk88Driver.dll";

void Put(Strings::Str dst, const std::string& text) { Strings::AssignStd(dst, text); }

// The trace's numbers: integers, or reals in the program's fixed-point
// field (a point whatever the host's locale).
std::string Number(double value, int width = 0, int decimals = -1) {
  char text[64] = "";
  if (decimals < 0) std::snprintf(text, sizeof text, "%*lld", width, static_cast<long long>(value));
  else Decode::Fixed(value, text, width, decimals);
  return text;
}

// Besides testing for failure, this records a file failure in FileIOFailed, which makes the next
// start reopen the device. Statuses that come from the running device should pass through here,
// even where the caller already knows that the call failed.
bool CallFailedOrFileIOError(int32_t status) {
  if (status == Mdk88_ERROR_FileIO()) FileIOFailed = true;
  return status != 0;
}

bool IsErrorNoDevice(int32_t status) { return status == kNotAvailable || status == kNoDeviceFound; }

// Accepts half to twice the default scale. Zero and negative factors fall outside that range, so a
// blank entry cannot mute a channel or flip its sign.
bool PlausibleScale(double scale) {
  return LongMath::IsValidNumber(scale) && scale >= kDefaultScale / 2.0 && scale <= kDefaultScale * 2.0;
}
bool PlausibleOffset(double offset) { return LongMath::IsValidNumber(offset) && std::fabs(offset) <= 0.1; }

// A calibration pair read from a unit: an implausible one (a blank or
// damaged EEPROM) is replaced by the defaults, so that no sample is scaled
// by garbage or with its sign flipped.
void TakeCalibration(int32_t unit, const char* kind, int32_t channel, double scale, double offset, double& toScale,
                     double& toOffset) {
  if (PlausibleScale(scale) && PlausibleOffset(offset)) {
    toScale = scale;
    toOffset = offset;
    return;
  }
  toScale = kDefaultScale;
  toOffset = 0.0;
  std::string line = "Mdk8+8 unit " + std::to_string(unit + 1) + ": implausible " + kind + " calibration of channel " +
                     std::to_string(channel) + ", default values used.";
  TermIO::WriteAlertLine(Strings::CStr::Of(line));
}

// Puts calibration, slots and status back to their defaults. Close passes false, so the serial
// numbers of the last device can still be read after it is closed; OpenDriver passes true, so they
// do not carry over to the next one.
void InitUnitRecords(bool clearSerial) {
  for (int32_t u = 0; u < kMaxUnits; ++u) {
    UnitRecord& r = UnitDescr[u];
    if (clearSerial) std::memset(r.serial, 0, sizeof r.serial);
    r.inputAvailable = r.outputAvailable = r.unitStatus = 0;
    r.clipping = 0;
    r.overflow = false;
    for (int i = 0; i < 5; ++i) {
      r.dacScale[i] = kDefaultScale;
      r.dacOffset[i] = 0.0;
    }
    for (int i = 0; i < 9; ++i) {
      r.adcScale[i] = kDefaultScale;
      r.adcOffset[i] = 0.0;
    }
    SlotRecord& s = UnitSlots[u];
    for (int i = 0; i < kRows; ++i) {
      s.inSlot1[i] = s.inSlot2[i] = s.outSlot1[i] = s.outSlot2[i] = 0;
      s.outIndex1[i] = s.outIndex2[i] = s.inIndex1[i] = s.inIndex2[i] = -1;
    }
    s.outCount = s.inCount = s.inNot9 = 0;
    s.read = false;
  }
}

// Disables and closes the driver's open log; the first failing status.
int32_t CloseDriverLog() {
  int32_t status = 0;
  if (DebugStatus == 5 && Driver != nullptr) status = Mdk88_ServiceLogDisable(Driver), DebugStatus = 4;
  if (DebugStatus >= 3 && Driver != nullptr) {
    int32_t closed = Mdk88_ServiceLogClose(Driver);
    if (status == 0) status = closed;
  }
  return status;
}

void ReportLogStatus(int32_t status) {
  if (status == 0) return;
  char text[128];
  GetErrorText(status, text);
  TermIO::WriteAlertLine(text);
}

// With `on`, state 1 or 2 becomes 5 if the driver is open and both log calls succeed, or 2 if
// there is no driver yet. If opening the log fails the state stays at 3, and a later call goes
// straight to enabling. With neither flag nothing changes, which is how OpenDriver calls it when
// no log is asked for.
void SetLoggingMode(bool on, bool off) {
  if (DebugStatus == 0) return;
  int32_t status = 0;
  if (on) {
    if (DebugStatus == 1 || DebugStatus == 2) {
      if (Driver != nullptr) {
        // The driver starts a log file afresh: a log opened again after its
        // driver was closed goes into a new file, so that the transactions
        // of the earlier session stay.
        if (VrlDebug::DebugFile[0] == 0 || Strings::Equal(VrlDebug::DebugFile, gLogPath)) {
          VrlDebug::Shutdown();
          VrlDebug::MakeDebugFile();
        }
        // Remembering the name lets the next open recognise that this file was already used and
        // ask VrlDebug for a new one.
        Strings::Assign(gLogPath, VrlDebug::DebugFile);
        status = Mdk88_ServiceLogOpen(Driver, VrlDebug::DebugFile);
        DebugStatus = 3;
      } else {
        DebugStatus = 2;
      }
    }
    if (status == 0 && DebugStatus < 5 && DebugStatus != 2) {
      status = Mdk88_ServiceLogEnable(Driver, -1);
      DebugStatus = 5;
    }
  } else if (off) {
    status = CloseDriverLog();
    // The state may drop only after CloseDriverLog, which reads it to find out what is still open.
    if (DebugStatus >= 2) {
      DebugStatus = 1;
      VrlDebug::Shutdown();
    }
  }
  ReportLogStatus(status);
}

// Closing the driver closes its log; a log that was asked for stays asked
// for, under the interface log's name, and the driver's next open starts it
// again.
void CloseLog() {
  if (DebugStatus == 0) return;
  const int32_t status = CloseDriverLog();
  if (DebugStatus >= 2) DebugStatus = 2;
  ReportLogStatus(status);
}

int32_t DeactivateSound() {
  if (Device == nullptr) return kNoDevice;
  (void)Mdk88_ControlOutputWrite(Device, 0, 0, 0.0);
  // Control output 1 works inversely: 5.0 is the silent end, as SoundOn's formula shows for volume
  // 0. Its status is the one that counts, and gSoundActive stays set if the write fails, so that
  // SoundOff tries again.
  int32_t status = Mdk88_ControlOutputWrite(Device, 0, 1, 5.0);
  if (status == 0) gSoundActive = false;
  return status;
}

void CloseDevice() {
  // The sound is turned off while the handle still exists, since DeactivateSound can do nothing
  // without a device. Clearing FileIOFailed here ends the request for a reopen, as a new open
  // starts afresh.
  if (Device != nullptr) {
    if (gSoundActive) (void)DeactivateSound();
    Mdk88_DeviceClose(Device);
  }
  Device = nullptr;
  gSoundActive = false;
  FileIOFailed = false;
}

int32_t DeviceCount(int32_t& count) {
  count = 0;
  if (Driver == nullptr) return kNoDevice;
  return Mdk88_DriverGetDeviceCount(Driver, &count);
}

// Mode 0 any device, 2 exact serial number, else equal but for the
// firmware and type digits; mode 1 also searches past devices without unit.
int32_t FindDevice(char* serial, int32_t start, int32_t mode) {
  // An empty number cannot be compared, so it accepts the first device that is available, whatever
  // mode was asked for.
  if (serial[0] == 0) mode = 0;
  // The search runs on the global index, so on success DeviceIndex already points at the device
  // that OpenDevice will open, and a caller can go on searching from DeviceIndex + 1.
  DeviceIndex = start;
  int32_t count = 0;
  int32_t status = DeviceCount(count);
  if (status != 0) return status;
  for (; DeviceIndex < count; ++DeviceIndex) {
    int32_t deviceStatus = 0;
    status = Mdk88_DeviceGetConfiguration(Driver, DeviceIndex, &deviceStatus, LastFoundDeviceNumber,
                                          sizeof LastFoundDeviceNumber);
    if (status != 0) return status;
    bool match = mode == 0 ? true
                 : mode == 2 ? std::strcmp(serial, LastFoundDeviceNumber) == 0
                             : EqualDeviceNumbers(Strings::CStr::Z(serial), LastFoundDeviceNumber);
    if (!match) continue;
    // Status 2 marks a device that cannot be used. Mode 1 goes on to the next match; the other
    // modes stop with kNotAvailable, so that the caller hears about the unit it asked for instead
    // of getting another one.
    if (deviceStatus != 2) {
      // The caller's text is overwritten with the number actually found, so `serial` must have
      // room for 80 characters.
      std::snprintf(serial, 80, "%s", LastFoundDeviceNumber);
      return 0;
    }
    if (mode != 1) return kNotAvailable;
  }
  return count == 0 ? kNoDeviceFound : kNotFound;
}

int32_t OpenDevice() {
  MaxViverOacSamples = MaxDovurAdcSamples = 0;
  int32_t status = Mdk88_DeviceOpen(Driver, DeviceIndex, RequestFifoLength + 8, &Device);
  if (status != 0) {
    Device = nullptr;
    // The two flags let GetErrorText say which half of a pair is absent. They are set before
    // Close, which leaves them alone.
    if (status == Mdk88_ERROR_DeviceNotAvailable()) {
      MasterMissing = !Mdk88Tools::UnitConnected(0);
      SlaveMissing = !Mdk88Tools::UnitConnected(1);
    }
    Close();
    return status;
  }
  int32_t units = 0;
  Mdk88_DeviceGetUnitCount(Device, &units);
  // The count is forced into 1..kMaxUnits because it bounds the loops over UnitDescr and UnitSlots
  // and the vectors in StartStimAndSample.
  ActiveUnits = std::clamp(units, 1, kMaxUnits);
  int32_t inputDepth = 0, outputDepth = 0;
  for (int32_t u = 0; u < ActiveUnits && status == 0; ++u) {
    UnitRecord& r = UnitDescr[u];
    int32_t in = 0, out = 0;
    status = Mdk88_UnitGetConfiguration(Device, u, r.serial, sizeof r.serial, &in, &out);
    if (status != 0) break;
    inputDepth = std::max(inputDepth, in);
    outputDepth = std::max(outputDepth, out);
    // The input depth bounds the samples read, the output depth those written.
    MaxViverOacSamples = outputDepth / 8;
    MaxDovurAdcSamples = inputDepth / 8;
    for (int32_t c = 1; c <= 5 && status == 0; ++c) {
      double scale = 0.0, offset = 0.0;
      status = Mdk88_UnitGetOutputScaling(Device, u, c, &scale, &offset);
      if (status == 0) TakeCalibration(u, "output", c, scale, offset, r.dacScale[c - 1], r.dacOffset[c - 1]);
    }
    for (int32_t c = 1; c <= 9 && status == 0; ++c) {
      double scale = 0.0, offset = 0.0;
      status = Mdk88_UnitGetInputScaling(Device, u, c, &scale, &offset);
      if (status == 0) TakeCalibration(u, "input", c, scale, offset, r.adcScale[c - 1], r.adcOffset[c - 1]);
    }
  }
  // A unit whose configuration or calibration could not be read makes the whole open fail. Close
  // then also resets the calibration already taken from the units before it.
  if (status != 0) {
    Close();
    return status;
  }
  // A freshly opened device starts silent. The status of that write becomes the result of the
  // open.
  return DeactivateSound();
}

// ---------------------------------------------------------------- cache

int32_t CreateCacheBuffer(int32_t dacCount, int32_t samples) {
  // The product is formed in 64 bits, since channels times samples could overflow 32. Three DACs
  // of 20000 samples need 60000 entries, or 120000 bytes; the limit of INT32_MAX / 2 keeps that
  // byte count within int32_t.
  int64_t needed = static_cast<int64_t>(samples) * std::max(dacCount, 1);
  needed = std::max<int64_t>(needed, kMinFifoLength);
  if (needed > INT32_MAX / 2) return kAllocation;
  // A cache that is large enough is kept, so gCache moves only when it has to grow. Pointers into
  // it, such as those in gInData, are stale after a call that enlarged it and must be built again.
  if (gCache != nullptr && CacheSamples >= needed) return 0;
  if (gCacheBuffer != nullptr) Buffer::Delete(gCacheBuffer);
  gCacheBuffer = nullptr;
  gCache = nullptr;
  // Capacity goes to zero together with the pointer, so that a failure further down leaves an
  // empty cache and not a size without memory.
  CacheSamples = 0;
  gCacheBuffer = Buffer::Lookup("Mdk88Cache");
  if (gCacheBuffer == nullptr) gCacheBuffer = Buffer::Create("Mdk88Cache", Buffer::OrgBlock);
  if (gCacheBuffer == nullptr) return kAllocation;
  void* address = nullptr;
  Buffer::AllocateBlock(gCacheBuffer, static_cast<int32_t>(needed * 2), address);
  if (address == nullptr) return kAllocation;
  gCache = static_cast<int16_t*>(address);
  CacheSamples = static_cast<int32_t>(needed);
  return 0;
}

void DeleteCacheBuffer() {
  if (gCacheBuffer != nullptr) Buffer::Delete(gCacheBuffer);
  gCacheBuffer = nullptr;
  gCache = nullptr;
  CacheSamples = 0;
}

// ---------------------------------------------------------------- scaling

double GetDacScaleFactor(int32_t dac, double& offset) {
  int32_t unit = 0, channel = 0;
  bool calibrated = false;
  offset = 0.0;
  // `calibrated` has to be tested before the tables are indexed: digital outputs have channels 6
  // and 7, but dacScale and dacOffset hold five entries. Unknown DACs and digital ones get the
  // default scale and offset 0.
  if (!GetDacProperties(dac, unit, channel, calibrated) || !calibrated) return kDefaultScale;
  offset = UnitDescr[unit].dacOffset[channel - 1];
  return UnitDescr[unit].dacScale[channel - 1];
}

double GetAdcScaleFactor(int32_t adc, double& offset) {
  int32_t unit = 0, channel = 0;
  bool calibrated = false;
  offset = 0.0;
  // The same guard as for outputs: digital inputs are channels 10 and 11, beyond the nine entries
  // of adcScale and adcOffset.
  if (!GetAdcProperties(adc, unit, channel, calibrated) || !calibrated) return kDefaultScale;
  offset = UnitDescr[unit].adcOffset[channel - 1];
  return UnitDescr[unit].adcScale[channel - 1];
}

int16_t TruncatedOffset(double value) {
  return static_cast<int16_t>(LongMath::ToInt16Sat(value));
}

void ScaleOutput(int32_t dac, const int16_t* src, int16_t* dst, int32_t samples) {
  double offset = 0.0;
  double scale = GetDacScaleFactor(dac, offset);
  // Outputs are corrected before they are played, so the offset is subtracted: 0.01 becomes -32
  // counts at 3200 counts per unit. Without internal scaling only the offset is applied here, and
  // the gain is the caller's, from the factors SetScaling gave it.
  if (InternalScaling) VectorInt::Scale(src, dst, samples, 3200.0 * scale, -3200.0 * offset, true);
  else VectorInt::Offset(src, dst, samples, TruncatedOffset(-3200.0 * offset), true);
}

bool IsDigitalDac(int32_t dac) { return dac == 8 || dac == 9 || dac == 11 || dac == 12; }
bool IsDigitalAdc(int32_t adc) { return adc == 16 || adc == 17 || adc == 19 || adc == 20; }

// The output pointer of every active DAC: the caller's buffer, or a
// calibrated copy in the cache (which must hold dacCount x samples).
void ScaleOutputData(int32_t samples, int16_t* const* dacBuffers, int16_t** out) {
  // Counts only the channels that get a calibrated copy, so the pieces lie one after another in
  // the cache. With DACs 0, 8 and 1 of 1000 samples each, DAC 0 uses entries 0..999 and DAC 1
  // entries 1000..1999, while digital DAC 8 keeps the caller's buffer.
  int32_t next = 0;
  for (int32_t i = 0; i < gActiveDacNumber; ++i) {
    out[i] = dacBuffers[i];
    if (!ScaleDacData || IsDigitalDac(gActiveDac[i]) || dacBuffers[i] == nullptr || samples <= 0) continue;
    int16_t* piece = gCache + static_cast<int64_t>(next) * samples;
    ++next;
    ScaleOutput(gActiveDac[i], dacBuffers[i], piece, samples);
    out[i] = piece;
  }
}

bool IsSlaveAdc(int32_t adc) {
  int32_t unit = 0, channel = 0;
  bool calibrated = false;
  return GetAdcProperties(adc, unit, channel, calibrated) && unit == 1;
}

void ScaleInputData(int32_t samples) {
  if (!ScaleAdcData || samples <= 0) return;
  for (int32_t i = 0; i < gActiveAdcNumber; ++i) {
    int16_t* buffer = gInData[i];
    // An input directed to the cache has no reader, so its samples are left unscaled.
    if (buffer == nullptr || buffer == gCache) continue;
    int32_t adc = gActiveAdc[i];
    const int16_t* source = buffer;
    // In mode 2 the wanted samples of a slave input start after its lead. Reading from there while
    // writing to the buffer's start moves and scales them in one pass.
    if (gFixAdcDelayMode == 2 && IsSlaveAdc(adc)) source = buffer + gFixAdcDelaySamples;
    if (IsDigitalAdc(adc)) {
      // Digital words are bit patterns: they may be moved, but scaling or an offset would change
      // their bits. The regions overlap, hence memmove.
      if (source != buffer) std::memmove(buffer, source, static_cast<size_t>(samples) * 2);
      continue;
    }
    double offset = 0.0;
    double scale = GetAdcScaleFactor(adc, offset);
    if (InternalScaling) {
      VectorInt::Scale(source, buffer, samples, 3200.0 * scale, 3200.0 * offset, true);
    } else {
      if (source != buffer) std::memmove(buffer, source, static_cast<size_t>(samples) * 2);
      // The offset is divided by the scale because the caller multiplies later: (raw + offset /
      // scale) * scale gives raw * scale + offset, the same as internal scaling. Both 3200 factors
      // cancel.
      VectorInt::Offset(buffer, buffer, samples, TruncatedOffset((3200.0 * offset) / (3200.0 * scale)), true);
    }
  }
}

// ---------------------------------------------------------------- slots

void ClearDescr(Descr* list) {
  for (int32_t i = 0; i < kActiveListSize; ++i) list[i] = {-1, -1};
}

// Gives every channel a place in its unit's sequence, which has rows of two output and two input
// slots. False means an unknown channel, a channel of a unit that is not there, or more rows than
// kRows. The descriptor lists come out in slot order, unit by unit, which is the order in which
// UserToMdk88Vector hands over the data pointers.
bool ComputeSlots(int32_t dacCount, const int16_t* dacList, int32_t adcCount, const int16_t* adcList,
                  int32_t& slotCount, SlotRecord* slots, Descr* dacDescr, Descr* adcDescr) {
  ClearDescr(dacDescr);
  ClearDescr(adcDescr);
  for (int32_t u = 0; u < kMaxUnits; ++u) {
    SlotRecord& s = slots[u];
    for (int32_t r = 0; r < kRows; ++r) {
      s.inSlot1[r] = s.inSlot2[r] = s.outSlot1[r] = s.outSlot2[r] = 0;
      s.outIndex1[r] = s.outIndex2[r] = s.inIndex1[r] = s.inIndex2[r] = -1;
    }
  }
  slotCount = 0;
  int32_t row[kMaxUnits] = {0, 0};
  for (int32_t i = 0; i < dacCount; ++i) {
    int32_t unit = 0, channel = 0;
    bool calibrated = false;
    if (!GetDacProperties(dacList[i], unit, channel, calibrated) || unit >= ActiveUnits) return false;
    SlotRecord& s = slots[unit];
    int32_t& r = row[unit];
    // Outputs fill slot 1, then slot 2, then open a new row. DACs 0, 1 and 2 give row 0 channels 1
    // and 2 and row 1 channel 3, so two rows are needed.
    if (s.outIndex1[r] == -1) {
      s.outIndex1[r] = i;
      s.outSlot1[r] = channel;
    } else if (s.outIndex2[r] == -1) {
      s.outIndex2[r] = i;
      s.outSlot2[r] = channel;
    } else {
      if (++r >= kRows) return false;
      s.outIndex1[r] = i;
      s.outSlot1[r] = channel;
    }
  }
  int32_t n = 0, largest = 0;
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    for (int32_t r = 0; r <= row[u]; ++r) {
      // Walking the rows, and not the caller's list, puts the descriptors in slot order. Index -1
      // marks an empty slot; a unit without channels still visits row 0 and adds nothing.
      if (slots[u].outIndex1[r] != -1) dacDescr[n++] = {u, slots[u].outIndex1[r]};
      if (slots[u].outIndex2[r] != -1) dacDescr[n++] = {u, slots[u].outIndex2[r]};
    }
    largest = std::max(largest, row[u]);
  }
  // All units run the same number of rows, so the fullest unit decides. The count is at least 1,
  // even without outputs.
  slotCount = largest + 1;
  // Inputs begin again at row 0, as they share the rows with the outputs.
  row[0] = row[1] = 0;
  for (int32_t i = 0; i < adcCount; ++i) {
    int32_t unit = 0, channel = 0;
    bool calibrated = false;
    int32_t adc = adcList[i];
    if (!GetAdcProperties(adc, unit, channel, calibrated) || unit >= ActiveUnits) return false;
    SlotRecord& s = slots[unit];
    int32_t& r = row[unit];
    auto put = [&](int32_t position) {
      if (position == 1) {
        s.inIndex1[r] = i;
        s.inSlot1[r] = channel;
      } else {
        s.inIndex2[r] = i;
        s.inSlot2[r] = channel;
      }
    };
    if (adc == 16 || adc == 17) {
      if (s.inIndex1[r] == -1) put(1);
      else if (s.inIndex2[r] == -1) put(2);
      else {
        if (++r >= kRows) return false;
        put(1);
      }
      continue;
    }
    // An analog input is tied to a side: even ADC numbers to slot 1, odd ones and channel 9 to
    // slot 2. The digital inputs 16 and 17, handled above, take whichever side is free.
    int32_t position = channel == 9 ? 2 : (adc % 2 == 0 ? 1 : 2);
    bool taken = position == 1 ? s.inIndex1[r] != -1 : s.inIndex2[r] != -1;
    // If the side is taken, a new row is opened and earlier gaps are not filled. ADCs 0, 2, 1 give
    // row 0 channel 1 alone, then row 1 channels 3 and 2. The order 0, 1, 2 also needs two rows,
    // but fills row 0 completely.
    if (taken && ++r >= kRows) return false;
    put(position);
  }
  n = 0;
  largest = 0;
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    for (int32_t r = 0; r <= row[u]; ++r) {
      if (slots[u].inIndex1[r] != -1) adcDescr[n++] = {u, slots[u].inIndex1[r]};
      if (slots[u].inIndex2[r] != -1) adcDescr[n++] = {u, slots[u].inIndex2[r]};
    }
    largest = std::max(largest, row[u]);
  }
  // The inputs can only raise the row count found for the outputs, never lower it.
  if (largest >= slotCount) slotCount = largest + 1;
  return true;
}

void CountChannels() {
  for (int32_t u = 0; u < kMaxUnits; ++u) {
    SlotRecord& s = UnitSlots[u];
    s.outCount = s.inCount = s.inNot9 = 0;
    s.read = false;
  }
  int32_t unit = 0, channel = 0;
  bool calibrated = false;
  for (int32_t i = 0; i < gActiveDacNumber; ++i)
    if (GetDacProperties(gActiveDac[i], unit, channel, calibrated)) ++UnitSlots[unit].outCount;
  for (int32_t i = 0; i < gActiveAdcNumber; ++i)
    if (GetAdcProperties(gActiveAdc[i], unit, channel, calibrated)) {
      ++UnitSlots[unit].inCount;
      if (channel != 9) ++UnitSlots[unit].inNot9;
    }
}

void AppendClockAdc(int32_t adc) {
  if (gActiveAdcNumber >= kActiveListSize) return;  // not reached: the list has room for a clock per unit
  gActiveAdc[gActiveAdcNumber] = static_cast<int16_t>(adc);
  gActiveAdcIndex[gActiveAdcNumber] = -1;
  ++gActiveAdcNumber;
}

// Completes the active input list and settles how the sweep runs. It may withdraw `immediate` but
// never grants it: the sweep must last at most 0.2 s, fit the limits OpenDevice found, need no
// delay correction and, with AllowViveroSlave off, not use the slave. It needs the mode from
// CheckFixAdcDelay, and everything built from the input list must follow it.
void AddMasterClock(int32_t adcCount, const int16_t* adcList, int16_t* const* adcBuffers, int32_t dacSamples,
                    int32_t adcSamples, double duration, bool& immediate) {
  gActiveAdcNumber = adcCount;  // at most kMaxChannels: the start refuses longer lists
  for (int32_t i = 0; i < gActiveAdcNumber; ++i) {
    gActiveAdc[i] = adcList[i];
    gActiveAdcIndex[i] = static_cast<int16_t>(i);
  }
  // A single input without a buffer is sampled only to pace the sweep, so it is treated like an
  // added clock input.
  if (adcCount == 1 && (adcBuffers == nullptr || adcBuffers[0] == nullptr)) gActiveAdcIndex[0] = -1;
  // The counts are needed now, because the clock decisions below depend on which units have
  // inputs; inputs added later are counted by hand.
  CountChannels();
  bool slaveUsed = ActiveUnits > 1 && (UnitSlots[1].outCount > 0 || UnitSlots[1].inCount > 0);
  // A delay correction needs more samples than the caller's buffers hold,
  // which only the continuous reads can discard.
  immediate = immediate && duration <= 0.2 && dacSamples <= MaxViverOacSamples && adcSamples <= MaxDovurAdcSamples &&
              (AllowViveroSlave || !slaveUsed) && gFixAdcDelayMode == 0;
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    SlotRecord& s = UnitSlots[u];
    if (s.outCount == 0 && s.inCount == 0) continue;
    // In a continuous run, progress is seen only through samples arriving in the input ring. A
    // unit that merely plays therefore gets its first input as a clock: ADC 0 on the master, ADC 8
    // on the slave.
    if (s.inCount == 0 && !immediate) {
      AppendClockAdc(8 * u);
      ++s.inCount;
      ++s.inNot9;
    }
    // The read units are the ones whose fill GetReadAvailable takes the minimum of. With
    // AllowViveroSlave off, a slave still counts if it has outputs and an input other than channel
    // 9; a clock input added just above qualifies.
    s.read = immediate || u == 0 || AllowViveroSlave || (s.outCount > 0 && s.inNot9 > 0);
  }
  bool any = false;
  for (int32_t u = 0; u < ActiveUnits; ++u) any = any || UnitSlots[u].read;
  // A continuous run is always paced by the master. With DAC 4 alone, which is on the slave, the
  // loop above adds ADC 8 and this step adds ADC 0, so two inputs run although the caller asked
  // for none.
  if (!any || (!UnitSlots[0].read && !immediate)) {
    UnitSlots[0].read = true;
    if (UnitSlots[0].inCount == 0) {
      AppendClockAdc(0);
      ++UnitSlots[0].inCount;
      ++UnitSlots[0].inNot9;
    }
  }
}

void MakeInDataVector(int16_t* const* adcBuffers) {
  for (int32_t i = 0; i < gActiveAdcNumber; ++i) {
    int32_t index = gActiveAdcIndex[i];
    int16_t* buffer = index != -1 && adcBuffers != nullptr ? adcBuffers[index] : nullptr;
    // Inputs without a buffer all share the cache's start and overwrite each other there, which is
    // harmless since their samples are not used. The cache must therefore hold one read of one
    // channel.
    gInData[i] = buffer != nullptr ? buffer : gCache;
  }
}

int32_t UserToMdk88Vector(int32_t unit, int32_t count, const Descr* descr, int16_t* const* source,
                          int16_t** destination, int32_t& outCount) {
  std::fill(destination, destination + kListSize, nullptr);
  outCount = 0;
  for (int32_t i = 0; i < count && i < kActiveListSize; ++i) {
    // The descriptors are in slot order, so skipping the other unit's entries leaves this unit's
    // pointers in the order of its slots. Unused places of the vector stay null.
    if (descr[i].unit != unit) continue;
    if (outCount >= kListSize) return kInternal;  // more than a unit's slots hold
    int16_t* pointer = descr[i].index == -1 ? nullptr : source[descr[i].index];
    // A channel with a slot but without data would shift or break the unit's vector, so it counts
    // as an internal error instead of being skipped.
    if (descr[i].index != -1 && pointer == nullptr) return kInternal;
    destination[outCount++] = pointer;
  }
  return 0;
}

void CheckFixAdcDelay(int32_t adcCount, const int16_t* adcList, bool trigger) {
  // Mode 2 is chosen only if two units are present, the delay is above zero and a listed ADC lies
  // on the slave. With FixAdcDelayOfSlave at 2, a triggered start drops 3 samples.
  gFixAdcDelayMode = 0;
  gFixAdcDelaySamples = FixAdcDelayOfSlave + (trigger ? 1 : 0);
  if (gFixAdcDelaySamples <= 0 || ActiveUnits < 2) return;
  for (int32_t i = 0; i < adcCount; ++i)
    if (IsSlaveAdc(adcList[i])) gFixAdcDelayMode = 2;
}

// The writable frames of a unit's output ring now.
int32_t OutputRoom(int32_t unit, int32_t& room) {
  room = 0;
  return Mdk88_ContinuousOutputGetWriteAvailable(Device, unit, &room);
}

// Writes `samples` frames of every active DAC into the units' output rings;
// a block larger than a ring's free room is refused as a whole.
int32_t WriteToFifo(int32_t samples, int16_t* const* out) {
  if (Device == nullptr) return kNoDevice;
  int16_t* vector[kListSize];
  // The first pass only checks the room in every ring, the second writes. Otherwise a full slave
  // ring would be noticed after the master had already taken the block, and the two units' outputs
  // would be out of step from there on.
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    int32_t count = 0;
    int32_t status = UserToMdk88Vector(u, gActiveDacNumber, gDacDescr, out, vector, count);
    if (status != 0) return status;
    if (count == 0 || samples <= 0) continue;
    int32_t room = 0;
    status = OutputRoom(u, room);
    if (status != 0) return status;
    if (samples > room) return kFifoOverflow;
  }
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    int32_t count = 0;
    (void)UserToMdk88Vector(u, gActiveDacNumber, gDacDescr, out, vector, count);
    if (count > 0 && samples > 0) (void)Mdk88_ContinuousOutputWrite(Device, u, samples, vector);
  }
  return 0;
}

char ChannelLetter(int32_t channel, bool output) {
  if (output) {
    if (channel == 5) return 'T';
    if (channel == 7) return 'E';
    if (channel == 6) return 'D';
  } else {
    if (channel == 9) return 'M';
    if (channel == 11) return 'E';
    if (channel == 10) return 'D';
  }
  // Numbers are shown from 0, as the user counts them: channel 1 prints as 0 and channel 4 as 3.
  return static_cast<char>('0' + channel - 1);
}

void TraceChannels() {
  TermIO::WriteLine("");
  std::string line = "DA:";
  int32_t unit = 0, channel = 0;
  bool calibrated = false;
  if (gActiveDacNumber == 0) line += " none";
  for (int32_t i = 0; i < gActiveDacNumber; ++i)
    if (GetDacProperties(gActiveDac[i], unit, channel, calibrated))
      line += std::string(unit == 0 ? " m" : " s") + ChannelLetter(channel, true);
  TermIO::WriteLine(Strings::CStr::Of(line));
  line = "AD:";
  if (gActiveAdcNumber == 0) line += " none";
  for (int32_t i = 0; i < gActiveAdcNumber; ++i)
    if (GetAdcProperties(gActiveAdc[i], unit, channel, calibrated))
      line += std::string(unit == 0 ? " m" : " s") + ChannelLetter(channel, false);
  TermIO::WriteLine(Strings::CStr::Of(line));
  line = "FIFO:  ";
  for (int32_t u = 0; u < ActiveUnits; ++u) line += std::string(UnitSlots[u].read ? "read" : "skip") + std::string(16, ' ');
  TermIO::WriteLine(Strings::CStr::Of(line));
}

std::string TimeText(double seconds) {
  char text[64];
  RealTime::ToTime(seconds, text, true);
  return text;
}

void TracePoll(const int32_t* polled) {
  std::string line = Number(gAqCounter, 6) + " ";
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    const SlotRecord& s = UnitSlots[u];
    const char* kind = s.outCount > 0 && s.inCount > 0 ? "       DA_AD:"
                       : s.inCount > 0                 ? "       ___AD:"
                       : s.outCount > 0                ? "       DA___:"
                                                       : "       _____:";
    line += kind + Number(polled[u], 7);
  }
  // Samples already read plus those waiting give the acquired total; multiplied by the interval it
  // is the time the sweep should have taken. 10000 samples at 20 microseconds make 0.2 s.
  double total = static_cast<double>(gAqTotalSamples + gActiveAvailable);
  double since = RealTime::GetTime() - gAqStartTime;
  double expected = total * gAqInterval;
  double diff = since - expected;
  line += " =>" + Number(total, 12) + ", " + TimeText(since) + ", " + TimeText(expected) + "," + Number(diff, 7, 3);
  // A steady lag is normal, so it is the change of the lag that is flagged. From 0.005 s to 0.030
  // s is 0.025 s, above the 0.01 s limit, and prints JUMP. Before the first read nothing is
  // flagged.
  if (std::fabs(diff - gAqLastDiff) > 0.01 && gAqTotalSamples > 0) line += "  JUMP";
  gAqLastDiff = diff;
  for (int32_t u = 0; u < ActiveUnits; ++u)
    if (UnitDescr[u].overflow) line += "  OVERFLOW-" + std::to_string(u + 1);
  TermIO::WriteLine(Strings::CStr::Of(line));
}

}  // namespace

// ================================================================ driver and device

bool Active() { return true; }
bool DriverIsOpen() { return Driver != nullptr; }
bool DeviceIsOpen() { return Device != nullptr; }

int32_t SetFIFOLength(int32_t request) {
  // Call this before Open: the device gets its ring length when it is opened. StartStimAndSample
  // refuses sweeps longer than this value.
  RequestFifoLength = std::max(request, kMinFifoLength);
  return RequestFifoLength;
}

void SetDeviceSerialNumber(Strings::CStr text) {
  std::snprintf(RequestedDeviceSerialNo, sizeof RequestedDeviceSerialNo, "%s", text.p);
}

int32_t OpenDriver() {
  // Every open starts from the closed state, so a call with the driver already open is a restart.
  // Close also puts an active log back to state 2, which the SetLoggingMode call below turns into
  // a new open.
  Close();
  InitUnitRecords(true);
  if (VrlDebug::DebugOn && DebugStatus == 0) DebugStatus = 1;
  DriverVersion = ServiceVersion = 0;
  OpenFailed = FileIOFailed = MasterMissing = SlaveMissing = false;
  int32_t status = Mdk88_DriverOpen(&Driver, 1);
  if (status != 0) Driver = nullptr;
  SetLoggingMode(DebugStatus == 2, false);
  // The versions are asked for even when the open failed: the driver answers
  // without a handle (its own version, no service), and the error texts of a
  // failed open carry them.
  char message[80] = {};
  Mdk88_DriverGetVersion(Driver, &DriverVersion, &ServiceVersion, message, sizeof message);
  if (status != 0) {
    OpenFailed = true;
    return status;
  }
  if (DriverVersion < kMinDriverVersion || ServiceVersion < kMinServiceVersion) return kTooOld;
  // The device list is renewed before it is counted, so units connected since the last open are
  // found.
  status = Mdk88_DriverRefreshConfiguration(Driver);
  if (status != 0) return status;
  int32_t count = 0;
  status = DeviceCount(count);
  if (status != 0) return status;
  return count == 0 ? kNoDeviceFound : 0;
}

int32_t Open(int32_t startIndex, int32_t matchMode) {
  int32_t status = OpenDriver();
  // RequestedDeviceSerialNo itself is handed over and overwritten with the number found. After an
  // open with an empty request, later opens therefore ask for that same unit.
  if (status == 0) status = FindDevice(RequestedDeviceSerialNo, startIndex, matchMode);
  if (status == 0) return OpenDevice();
  Close();
  return status;
}

int32_t Close() {
  // The order is device, log, driver: the log calls need the driver's handle. Each step tolerates
  // being already closed, so Close can be called at any time, also after an open that failed
  // halfway.
  CloseDevice();
  if (Driver != nullptr) {
    CloseLog();
    Mdk88_DriverClose(Driver);
    Driver = nullptr;
  }
  DeviceIndex = 0;
  InitUnitRecords(false);
  return 0;
}

void Shutdown() {
  Close();
  DeleteCacheBuffer();
}

bool EqualDeviceNumbers(Strings::CStr a, Strings::CStr b) {
  // Working copies padded with blanks past the text, so that short numbers
  // compare by their characters and their lengths alone.
  char x[81], y[81];
  std::memset(x, ' ', sizeof x);
  std::memset(y, ' ', sizeof y);
  std::memcpy(x, a.p, std::min<size_t>(std::strlen(a.p), 80));
  std::memcpy(y, b.p, std::min<size_t>(std::strlen(b.p), 80));
  // The characters at positions 8, 9 and 14, counted from 0, are made equal on both sides and so
  // drop out of the comparison. All others must match, including the blanks behind a shorter
  // number.
  for (int i : {8, 9, 14}) x[i] = y[i] = '0';
  return std::memcmp(x, y, 80) == 0;
}

int32_t DriverRefresh() {
  // DeviceIndex and the driver stay as they are, so OpenDevice reopens the device at the same
  // place in the renewed list.
  CloseDevice();
  if (Driver == nullptr) return kNoDevice;
  int32_t status = Mdk88_DriverRefreshConfiguration(Driver);
  if (status != 0) return status;
  return OpenDevice();
}

int32_t CheckDeviceNumber(Strings::Str serial, Strings::Str errorText) {
  Strings::Clear(errorText);
  int32_t status = OpenDriver();
  if (status != 0) {
    GetErrorText(status, errorText);
    Close();
    return status;
  }
  char wanted[80];
  std::snprintf(wanted, sizeof wanted, "%s", serial.p);
  if (wanted[0] != 0) {
    // Mode 3 falls into the tolerant comparison and stops at a match that is not available. Only
    // kNotFound gets the text with both numbers, which shows the user what is connected instead.
    status = FindDevice(wanted, 0, 3);
    if (status == kNotFound) {
      Put(errorText, std::string("Device \"") + wanted + "\" not found, last was \"" + LastFoundDeviceNumber + "\".");
    } else if (status != 0) {
      GetErrorText(status, errorText);
    }
    Close();
    if (status == 0) {
      // The unit found may differ in its firmware and type digits: the
      // caller and the next open get its present number.
      Strings::Assign(serial, wanted);
      SetDeviceSerialNumber(wanted);
    }
    return status;
  }
  for (;;) {
    char found[80] = {};
    int32_t devices = 0;
    int32_t start = 0;
    for (;;) {
      char any[80] = {};
      status = FindDevice(any, start, 0);
      if (status != 0) break;
      // Two devices are enough to know that the choice is ambiguous. With exactly one, the first
      // pass stores its number, the second starts behind it and fails, and the count stays at 1.
      if (++devices == 2) break;
      std::snprintf(found, sizeof found, "%s", any);
      start = DeviceIndex + 1;
    }
    if (devices < 2) {
      if (devices == 1) {
        DeviceIndex = std::max(DeviceIndex - 1, 0);
        Strings::Assign(serial, found);
        Close();
        // Stored only after Close, so that the next Open asks for this unit by its number.
        SetDeviceSerialNumber(found);
        return 0;
      }
      GetErrorText(status, errorText);
      Close();
      return status;
    }
    std::string message = std::string("Multiple Mdk 8+8 Devices found.") + Alert::LF + Alert::LF +
                          "To identify the correct Mdk 8+8 device, " +
                          "power off or disconnect all other Mdk 8+8 devices.";
    // Nobody to answer (an unattended start): "Repeat" would find the same
    // two devices for ever, so the check is given up as by "Abort".
    if (Alert::Choice(Strings::CStr::Of(message.substr(0, 127)), "Abort", "", "Repeat", 3) != 3 ||
        Alert::ChoiceDefaulted) {
      Strings::Assign(errorText, "Multiple Devices found.");
      Close();
      return kAborted;
    }
    DeviceIndex = 0;
    // The user may just have switched a unit off; after the pause the driver's list is renewed, or
    // the next count would use the old one.
    RealTime::Wait(1.0);
    status = Mdk88_DriverRefreshConfiguration(Driver);
    if (status != 0) {
      GetErrorText(status, errorText);
      Close();
      return status;
    }
  }
}

int32_t ResetUSB() {
  if (Driver == nullptr || Device == nullptr) return 0;
  // Open closes everything first, so this is a full restart. Mode 3 accepts the requested unit
  // even if its firmware or type digits have changed.
  return Open(0, 3);
}

int32_t GetInfo(int32_t& fifoLength, int32_t& dacCount, int32_t& adcCount, int32_t& units) {
  fifoLength = RequestFifoLength;
  units = ActiveUnits;
  // Analog channels only, four outputs and eight inputs per unit; digital and special channels are
  // not counted.
  dacCount = 4 * units;
  adcCount = 8 * units;
  return 0;
}

int32_t GetVersions(int32_t unit, int32_t& driver, int32_t& firmware, int32_t& logic) {
  driver = DriverVersion;
  firmware = logic = 0;
  if (Device == nullptr || Driver == nullptr) return 0;
  uint32_t f = 0, l = 0;
  int32_t status = Mdk88_ServiceGetUnitHardware(Driver, DeviceIndex, unit, &f, &l);
  if (status != 0) return status;
  firmware = static_cast<int32_t>(f);
  // 255 is treated as no logic version and becomes 0, which ValidateFpgaVersion accepts.
  logic = l == 255 ? 0 : static_cast<int32_t>(l);
  return 0;
}

bool ValidateFpgaVersion(Strings::Str message) {
  Strings::Clear(message);
  int32_t driver = 0, firmware = 0, logic = 0;
  int32_t status = GetVersions(0, driver, firmware, logic);
  if (status != 0) {
    GetErrorText(status, Mdk88Tools::ErrorMessage);
    Strings::Assign(message, Mdk88Tools::ErrorMessage);
    return false;
  }
  // 0 also comes back when no device is open, so the check passes in that case. Logic 16 needs
  // firmware 8 or higher; other versions are refused with a message.
  if (logic == 0) return true;
  if (logic == 16) {
    if (firmware > 7) return true;
    Put(message, "Firmware (" + std::to_string(firmware) + ") incompatible with FPGA");
    return false;
  }
  Put(message, "Mdk8+8: incorrect FPGA version (" + std::to_string(logic) + ")");
  return false;
}

void GetUnitSerialNumber(int32_t n, Strings::Str text) {
  Strings::Clear(text);
  // 0 and 1 both give the first unit, 2 the second. A number beyond the active units leaves the
  // text empty.
  if (n == 0) Strings::Assign(text, UnitDescr[0].serial);
  else if (n >= 1 && n <= ActiveUnits) Strings::Assign(text, UnitDescr[n - 1].serial);
}

void GetErrorText(int32_t status, Strings::Str text) {
  std::string s;
  switch (status) {
    case -1: s = std::string(kDll) + " not found."; break;
    case -2: s = std::string("Function not found in ") + kDll + "."; break;
    case -3: s = std::string(kDll) + " not loaded."; break;
    case -4: s = std::string(kDll) + " too old."; break;
    case kAborted: s = "Function not supported."; break;
    case kNoDevice: s = "Driver not opened."; break;
    case kNoDeviceFound: s = "No Device."; break;
    case kNotAvailable: s = "Device is not available."; break;
    case kNotFound: s = "Device not found."; break;
    case kTooOld:
      s = "Mdk8+8 driver (v" + std::to_string(DriverVersion) + "/" + std::to_string(ServiceVersion) +
          ") must be at least v" + std::to_string(kMinDriverVersion) + "/" + std::to_string(kMinServiceVersion) + ".";
      break;
    case kSlotError: s = "Slot configuration error."; break;
    case kFifoOverflow: s = "FIFO overflow."; break;
    case kAllocation: s = "Allocation error."; break;
    case kInternal: s = "Internal error."; break;
    default:
      if (status == Mdk88_ERROR_DeviceNotAvailable() && MasterMissing) {
        s = "Slave unit found, Master unit not available";
      } else if (status == Mdk88_ERROR_DeviceNotAvailable() && SlaveMissing) {
        s = "Master unit found, Slave unit not available";
      } else {
        char description[256] = {};
        Mdk88_GetStatusDescription(status, description, sizeof description);
        s = description;
      }
  }
  // After a failed driver open, the versions are added to whatever text was chosen, since an
  // unsuitable driver is a likely cause.
  if (OpenFailed) s += " (v" + std::to_string(DriverVersion) + "/" + std::to_string(ServiceVersion) + ")";
  if (IsErrorNoDevice(status)) s += " Please, check power and connections.";
  Put(text, s);
}

// State 2 counts as logging although no file is open yet: the request stands, and the next
// OpenDriver opens the log.
bool IsLogging() { return DebugStatus == 2 || DebugStatus == 3 || DebugStatus == 5; }

// The interface debug log is switched on: the driver's transaction log is
// requested, and opened now when the driver is open, else at its next open.
void ActivateLogging() {
  // Raising the state first matters, because SetLoggingMode returns at once in state 0. With the
  // driver closed, state 2 is all that is needed.
  if (DebugStatus <= 1) DebugStatus = 2;
  if (Driver != nullptr) SetLoggingMode(true, false);
}

bool SetLogging(bool on) {
  SetLoggingMode(on, !on);
  return IsLogging();
}

int32_t SoundOn(double frequency, double volume) {
  if (Device == nullptr) return kNoDevice;
  // Maps 200..4000 Hz onto 0..5 on control output 0: 2100 Hz gives 2.5. Values outside the range
  // end at its limits.
  double pitch = std::clamp((frequency - 200.0) / 3800.0 * 5.0, 0.0, 5.0);
  // Inverse scale: full volume gives 0, half volume 2.5 and silence 5.
  double loudness = std::clamp(5.0 - 5.0 * volume, 0.0, 5.0);
  // Clamping lets a not-a-number through, because all its comparisons are false. It is replaced
  // here, for loudness by the silent end.
  if (!LongMath::IsValidNumber(pitch)) pitch = 0.0;
  if (!LongMath::IsValidNumber(loudness)) loudness = 5.0;
  int32_t status = Mdk88_ControlOutputWrite(Device, 0, 0, pitch);
  if (status != 0) return status;
  // The pitch is written first, so that the sound does not become audible at the previous
  // frequency.
  status = Mdk88_ControlOutputWrite(Device, 0, 1, loudness);
  if (status == 0) gSoundActive = true;
  return status;
}

int32_t SoundOff() { return gSoundActive ? DeactivateSound() : 0; }
bool SoundIsOn() { return Device != nullptr && gSoundActive; }

namespace {
bool ValidScaleIndex(int32_t unit, int32_t index, int32_t count) {
  return unit >= 0 && unit < kMaxUnits && index >= 0 && index < count;
}
}  // namespace

void GetDacScale(int32_t unit, int32_t index, double& scale, double& offset) {
  scale = kDefaultScale;
  offset = 0.0;
  if (!ValidScaleIndex(unit, index, 5)) return;
  scale = UnitDescr[unit].dacScale[index];
  offset = UnitDescr[unit].dacOffset[index];
}
void GetAdcScale(int32_t unit, int32_t index, double& scale, double& offset) {
  scale = kDefaultScale;
  offset = 0.0;
  if (!ValidScaleIndex(unit, index, 9)) return;
  scale = UnitDescr[unit].adcScale[index];
  offset = UnitDescr[unit].adcOffset[index];
}
void SetDacScale(int32_t unit, int32_t index, double scale, double offset) {
  if (!ValidScaleIndex(unit, index, 5)) return;
  UnitDescr[unit].dacScale[index] = scale;
  UnitDescr[unit].dacOffset[index] = offset;
}
void SetAdcScale(int32_t unit, int32_t index, double scale, double offset) {
  if (!ValidScaleIndex(unit, index, 9)) return;
  UnitDescr[unit].adcScale[index] = scale;
  UnitDescr[unit].adcOffset[index] = offset;
}

// ================================================================ slots and acquisition

bool GetDacProperties(int32_t dac, int32_t& unit, int32_t& channel, bool& calibrated) {
  // DACs 0..7 are the analog outputs, four per unit; 8..10 belong to the master and 11..13 to the
  // slave. Channels count from 1: DAC 5 is unit 1, channel 2, and DAC 13 is unit 1, channel 5,
  // whose calibration stands at index 4.
  static constexpr int8_t kUnit[14] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1};
  static constexpr int8_t kChannel[14] = {1, 2, 3, 4, 1, 2, 3, 4, 6, 7, 5, 6, 7, 5};
  if (dac < 0 || dac > 13) return false;
  unit = kUnit[dac];
  channel = kChannel[dac];
  calibrated = !IsDigitalDac(dac);
  return true;
}

bool GetAdcProperties(int32_t adc, int32_t& unit, int32_t& channel, bool& calibrated) {
  if (adc < 0 || adc > 21) return false;
  calibrated = !IsDigitalAdc(adc);
  if (adc < 16) {
    unit = adc / 8;
    channel = adc % 8 + 1;
    // Only the channel is replaced and the unit stays. ADC 11 is normally unit 1, channel 4; when
    // mapped it becomes unit 1, channel 9, with that channel's calibration.
    if (adc == MappedMuxAdc_Rack1 || adc == MappedMuxAdc_Rack2) channel = 9;
    return true;
  }
  static constexpr int8_t kChannel[6] = {10, 11, 9, 10, 11, 9};
  unit = adc < 19 ? 0 : 1;
  channel = kChannel[adc - 16];
  return true;
}

void MapMuxAdc(int32_t rack1, int32_t rack2) {
  MappedMuxAdc_Rack1 = rack1;
  MappedMuxAdc_Rack2 = rack2;
}

bool UnitHasActiveDac(int32_t unit, int32_t dacCount, const int16_t* dacList) {
  int32_t u = 0, channel = 0;
  bool calibrated = false;
  for (int32_t i = 0; i < dacCount && dacList != nullptr; ++i)
    if (GetDacProperties(dacList[i], u, channel, calibrated) && u == unit) return true;
  return false;
}

// Tells in which row each listed channel would be sampled or played, counted from 1, without
// touching UnitSlots. ADCs 0, 2, 1 give 1, 2, 2. The two slot arrays need an entry per listed
// channel.
bool GetSlots(int32_t dacCount, int32_t adcCount, const int16_t* dacList, const int16_t* adcList, int16_t* dacSlots,
              int16_t* adcSlots, int32_t& slotCount) {
  // A list longer than the front's channels does not fit: no channel of it
  // is left out unseen.
  if (dacCount > kMaxChannels || adcCount > kMaxChannels) return false;
  SlotRecord scratch[kMaxUnits];
  std::memcpy(scratch, UnitSlots, sizeof scratch);
  dacCount = std::max(dacCount, 0);
  adcCount = std::max(adcCount, 0);
  if (!ComputeSlots(dacCount, dacList, adcCount, adcList, slotCount, scratch, gDacDescr, gAdcDescr)) return false;
  int32_t unit = 0, channel = 0;
  bool calibrated = false;
  for (int32_t i = 0; i < dacCount; ++i) {
    dacSlots[i] = 0;
    if (!GetDacProperties(dacList[i], unit, channel, calibrated)) continue;
    for (int32_t r = 0; r < kRows; ++r)
      if (scratch[unit].outSlot1[r] == channel || scratch[unit].outSlot2[r] == channel) {
        dacSlots[i] = static_cast<int16_t>(r + 1);
        break;
      }
  }
  for (int32_t i = 0; i < adcCount; ++i) {
    adcSlots[i] = 0;
    if (!GetAdcProperties(adcList[i], unit, channel, calibrated)) continue;
    for (int32_t r = 0; r < kRows; ++r)
      if (scratch[unit].inSlot1[r] == channel || scratch[unit].inSlot2[r] == channel) {
        adcSlots[i] = static_cast<int16_t>(r + 1);
        break;
      }
  }
  return true;
}

int32_t StartStimAndSample(int32_t dacCount, int32_t adcCount, int32_t dacSamples, int32_t adcSamples,
                           const int16_t* dacList, const int16_t* adcList, double interval,
                           int16_t* const* dacBuffers, int16_t* const* adcBuffers, bool& immediate, bool trigger,
                           bool stimulate) {
  if (Device == nullptr) return kNoDevice;
  if (FileIOFailed) {
    // The device had a file failure, so it is opened again before anything is set up. Device and
    // calibration are new after this.
    int32_t status = Open(0, 3);
    if (status != 0) return status;
  }
  // An overflow belongs to the acquisition it ended: a new one starts
  // without, or its first poll would report it again.
  for (UnitRecord& r : UnitDescr) r.overflow = false;
  // Every listed channel is sampled or played, or the start is refused.
  if (dacCount > kMaxChannels || adcCount > kMaxChannels) return kSlotError;
  dacCount = std::max(dacCount, 0);
  adcCount = std::max(adcCount, 0);
  CheckFixAdcDelay(adcCount, adcList, trigger);
  // The samples that will be dropped have to be acquired as well, so they count towards the ring
  // length and the sweep's duration.
  if (gFixAdcDelayMode != 0) adcSamples += gFixAdcDelaySamples;
  int32_t largest = 0;
  if (stimulate && dacCount > 0) {
    gActiveDacNumber = dacCount;
    for (int32_t i = 0; i < dacCount; ++i) gActiveDac[i] = dacList[i];
    largest = std::max(dacSamples, adcSamples);
  } else {
    // Without outputs the flag is cleared too, so that the later steps neither scale nor write
    // output data, whatever the caller passed.
    stimulate = false;
    gActiveDacNumber = dacCount = dacSamples = 0;
    largest = adcSamples;
  }
  gActiveAvailable = 0;
  gDacSamples = dacSamples;
  // Both directions are measured by the longer one, before any buffer or device state is changed.
  if (largest > RequestFifoLength) return kFifoOverflow;
  // The cache must be ready before MakeInDataVector and ScaleOutputData, which both store pointers
  // into it.
  if (CreateCacheBuffer(dacCount, largest) != 0) return kAllocation;
  // The trigger is passed on only by Mdk88_ContinuousInitialize, so a triggered sweep cannot run
  // as an immediate one.
  if (trigger) immediate = false;
  // From here on the order is fixed: this call completes the input list, MakeInDataVector finds a
  // buffer for each entry, and ComputeSlots places each one.
  AddMasterClock(adcCount, adcList, adcBuffers, dacSamples, adcSamples, largest * interval, immediate);
  MakeInDataVector(adcBuffers);
  if (stimulate) ScaleOutputData(dacSamples, dacBuffers, gOutData);
  if (!ComputeSlots(gActiveDacNumber, gActiveDac, gActiveAdcNumber, gActiveAdc, gSlotCount, UnitSlots, gDacDescr,
                    gAdcDescr))
    return kSlotError;
  AqStatus = 0;
  // The device counts in steps of 5 microseconds: an interval of 20 microseconds gives 4 ticks.
  // Rounding keeps a quotient such as 3.9999 from being cut to 3.
  int32_t ticks = LongMath::ToInt32Sat(std::round(interval / 5e-6));
  int16_t* outVector[kMaxUnits][kListSize];
  int16_t* inVector[kMaxUnits][kListSize];
  // The pointer vectors of all units are built before the first device call, so a list that does
  // not fit fails without leaving one unit set up and the other not.
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    int32_t count = 0;
    int32_t status = UserToMdk88Vector(u, gActiveDacNumber, gDacDescr, gOutData, outVector[u], count);
    if (status == 0) status = UserToMdk88Vector(u, gActiveAdcNumber, gAdcDescr, gInData, inVector[u], count);
    if (status != 0) return status;
  }
  if (gWriteFifoCounter && !immediate) TraceChannels();
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    SlotRecord& s = UnitSlots[u];
    // A continuous acquisition arms and starts every unit of the device, so
    // every unit gets this sweep's set-up: a unit without channels here gets
    // empty rings instead of running the sequence and the output left over
    // from an earlier sweep.
    if (immediate && s.outCount == 0 && s.inCount == 0) continue;
    int32_t status = 0;
    if (immediate) {
      status = Mdk88_Dovur(Device, u, gSlotCount, s.inSlot1, s.inSlot2, s.outSlot1, s.outSlot2, ticks,
                           s.outCount > 0 ? dacSamples : 0, outVector[u], s.inCount > 0 ? adcSamples : 0, inVector[u]);
    } else {
      status = Mdk88_ContinuousInitialize(Device, u, gSlotCount, s.inSlot1, s.inSlot2, s.outSlot1, s.outSlot2, ticks,
                                          trigger && u == 0 ? 1 : 0, 0);
      if (status == 0) AqStatus = 1;
    }
    if (CallFailedOrFileIOError(status)) return status;
  }
  int32_t status = 0;
  if (immediate) {
    if (gFixAdcDelayMode != 0) adcSamples -= gFixAdcDelaySamples;
    ScaleInputData(adcSamples);
    gFixAdcDelayMode = 0;
  } else {
    // The rings are filled between arming and starting, so that the outputs have data from the
    // first tick. If the block does not fit, the device is already armed and has to be stopped
    // again.
    status = Mdk88_ContinuousArm(Device);
    if (status == 0 && stimulate) status = WriteToFifo(dacSamples, gOutData);
    if (status == 0) status = Mdk88_ContinuousStart(Device);
    if (status != 0) {
      (void)CallFailedOrFileIOError(status);  // it marks a file failure; status != 0 is the failure, known here
      if (status == kFifoOverflow) (void)Mdk88_ContinuousStop(Device);
    }
  }
  gAqStartTime = RealTime::GetTime();
  gAqLastDiff = 0.0;
  gAqInterval = interval;
  // Start time, interval and counters serve the trace in TracePoll; each acquisition counts from
  // zero.
  gAqTotalSamples = 0;
  gAqCounter = 0;
  return status;
}

int32_t GetReadAvailable(int32_t& count, bool& overflow) {
  count = 0;
  overflow = false;
  if (Device == nullptr) return kNoDevice;
  // Only state 0 answers without the device. After Stop the state is 3 and the rings are still
  // polled, so samples left in them can be counted.
  if (AqStatus == 0) return 0;
  AqStatus = 2;
  ++gAqCounter;
  int32_t polled[kMaxUnits] = {0, 0};
  int32_t status = 0;
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    UnitRecord& r = UnitDescr[u];
    const SlotRecord& s = UnitSlots[u];
    if (s.outCount == 0 && s.inCount == 0) continue;
    int32_t clipping = 0;
    status = Mdk88_ContinuousGetUnitStatus(Device, u, -1, &r.unitStatus, &clipping, &r.inputAvailable,
                                           &r.outputAvailable);
    if (CallFailedOrFileIOError(status)) return status;
    // Collected over the polls, so a short clipping is not lost before ReadClippingAndClear
    // fetches and clears it.
    r.clipping = static_cast<uint16_t>(r.clipping | clipping);
    if (r.unitStatus == Mdk88_ERROR_FifoOverflow()) r.overflow = true;
    else if (r.unitStatus != 0) {
      (void)CallFailedOrFileIOError(r.unitStatus);  // it marks a file failure; the status is the answer, known here
      return r.unitStatus;
    }
    // An overflow is remembered until the next start, but reported only for units that are read;
    // the ring of a unit that is not read may fill up.
    if (r.overflow && s.read) overflow = true;
    // The trace shows the device's own figure, taken before the delay is held back below.
    polled[u] = r.inputAvailable;
  }
  if (gFixAdcDelayMode != 0) {
    for (int32_t u = 0; u < ActiveUnits; ++u) {
      UnitRecord& r = UnitDescr[u];
      // With a delay of 3 and 100 samples in both rings, mode 2 offers 97; the read then takes 100
      // from the slave and 97 from the master. After 50 more the master holds 53 and the slave 50,
      // so in mode 1 only the master gives up 3 and both offer 50.
      if (r.inputAvailable > 0 && (gFixAdcDelayMode == 2 || u == 0))
        r.inputAvailable = std::max(r.inputAvailable - gFixAdcDelaySamples, 0);
    }
  }
  bool first = true;
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    if (!UnitSlots[u].read) continue;
    // The smallest fill counts, because one read takes the same number from every unit: 120 and
    // 100 waiting give 100.
    count = first ? UnitDescr[u].inputAvailable : std::min(count, UnitDescr[u].inputAvailable);
    first = false;
  }
  gActiveAvailable = count;
  if (gWriteFifoCounter) TracePoll(polled);
  return status;
}

int32_t ReadFromFifo(int32_t samples, int16_t* const* adcBuffers) {
  if (samples <= 0) return 0;
  if (Device == nullptr) return kNoDevice;
  // The destinations are looked up at every read: the caller may pass other buffers, and
  // AppendToFifo may have replaced the cache since.
  MakeInDataVector(adcBuffers);
  bool toCache = std::find(gInData, gInData + gActiveAdcNumber, gCache) != gInData + gActiveAdcNumber;
  if (toCache && samples > CacheSamples) {
    // Inputs nobody reads go into the cache: it must hold one read.
    if (CreateCacheBuffer(1, samples) != 0) return kAllocation;
    MakeInDataVector(adcBuffers);
  }
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    int16_t* vector[kListSize];
    int32_t count = 0;
    int32_t status = UserToMdk88Vector(u, gActiveAdcNumber, gAdcDescr, gInData, vector, count);
    if (status != 0) return status;
    if (count == 0) continue;
    if (gFixAdcDelayMode == 2 && u == 1 && gFixAdcDelaySamples > 0) {
      // The slave's leading samples are read into the caller's buffers and
      // overwritten by the read that follows. The buffers hold `samples`
      // per input, so a delay longer than this read goes in several pieces:
      // all of it is dropped, or the slave stays that much out of line with
      // the master. The poll kept the delay back from what the slave holds,
      // so the samples are there.
      for (int32_t left = gFixAdcDelaySamples; left > 0;) {
        const int32_t piece = std::min(left, samples);
        (void)Mdk88_ContinuousInputRead(Device, u, piece, vector);  // as the read below: its status is not examined
        left -= piece;
      }
    }
    (void)Mdk88_ContinuousInputRead(Device, u, samples, vector);
    UnitDescr[u].inputAvailable -= samples;
  }
  bool wasShifting = gFixAdcDelayMode == 2;
  if (wasShifting) gFixAdcDelayMode = 0;  // the slave's lead is already gone: nothing to shift
  ScaleInputData(samples);
  if (wasShifting) gFixAdcDelayMode = 1;
  if (gWriteFifoCounter) {
    std::string line = Number(gAqCounter, 6) + " ReadFromFifo: " + Number(samples, 6) + ", " +
                       Number(gActiveAvailable, 6);
    if (samples > gActiveAvailable) line += "   READ OVERFLOW";
    TermIO::WriteLine(Strings::CStr::Of(line));
  }
  gAqTotalSamples += samples;
  // Keeps the figure right between polls; the next GetReadAvailable replaces it with a fresh one.
  gActiveAvailable -= samples;
  return 0;
}

int32_t AppendToFifo(int32_t samples, int16_t* const* dacBuffers) {
  if (Device == nullptr) return kNoDevice;
  // Without active outputs there is nothing to append, which also covers a sweep started without
  // stimulation.
  if (samples <= 0 || gActiveDacNumber == 0) return 0;
  // The calibrated copies need dacCount x samples of cache.
  if (ScaleDacData && CreateCacheBuffer(gActiveDacNumber, samples) != 0) return kAllocation;
  int16_t* out[kActiveListSize] = {};
  ScaleOutputData(samples, dacBuffers, out);
  // The block is taken whole or refused with kFifoOverflow, so after a refusal the caller can
  // offer the same block again later.
  return WriteToFifo(samples, out);
}

int32_t Stop() {
  int32_t status = 0;
  if (Device != nullptr) status = Mdk88_ContinuousStop(Device);
  // An acquisition that ran becomes 3; after an immediate sweep, or none, the state stays 0.
  if (AqStatus != 0) AqStatus = 3;
  return status;
}

int32_t ReadClippingAndClear(uint16_t& mask) {
  mask = 0;
  if (Device == nullptr) return kNoDevice;
  int32_t status = 0;
  for (int32_t u = 0; u < ActiveUnits; ++u) {
    int32_t clipping = 0;
    status = Mdk88_UnitGetClipping(Device, u, &clipping);
    if (status != 0) return status;
    UnitRecord& r = UnitDescr[u];
    r.clipping = static_cast<uint16_t>(r.clipping | clipping);
    // Each unit has four bits, the master 0..3 and the slave 4..7: a slave value of 0x3 appears as
    // 0x30. Reading clears the collected bits, so the next call reports only new clipping.
    mask = static_cast<uint16_t>(mask | ((r.clipping & 0xF) << (4 * u)));
    r.clipping = 0;
  }
  return status;
}

void SetScaling(bool& internalScaling, double* dacUnitsPerVolt, double* adcUnitsPerVolt) {
  // The caller's flag is changed as well: with either calibration switched off it is told that no
  // external scaling is needed, and both tables stay untouched.
  if (!ScaleAdcData || !ScaleDacData) internalScaling = true;
  InternalScaling = internalScaling;
  if (InternalScaling) return;
  for (int32_t dac = 0; dac < 14; ++dac) {
    // Entries of channels that do not exist are left as the caller had them. The tables need 14
    // and 22 entries, since the last index of each is filled even with one unit.
    if (!(dac < 4 * ActiveUnits || dac == 10 || dac == 13)) continue;
    double offset = 0.0;
    // The default calibration gives exactly 3200 counts per volt; a measured one changes this in
    // proportion.
    dacUnitsPerVolt[dac] = GetDacScaleFactor(dac, offset) / kDefaultScale * 3200.0;
  }
  for (int32_t adc = 0; adc < 22; ++adc) {
    if (!(adc < 8 * ActiveUnits || adc == 18 || adc == 21)) continue;
    double offset = 0.0;
    // The input factor is the inverse, because the stored scale turns counts into the value, while
    // the table holds counts per volt.
    adcUnitsPerVolt[adc] = 1.0 / GetAdcScaleFactor(adc, offset);
  }
}

// ================================================================ module

void InitModule() {
  ModuleInit();
  // Handles from an earlier run are closed before the state is reset, the device first because it
  // was opened through the driver.
  CloseDevice();
  if (Driver != nullptr) Mdk88_DriverClose(Driver);
  Driver = nullptr;
  DriverVersion = ServiceVersion = 0;
  DeviceIndex = 0;
  std::memset(RequestedDeviceSerialNo, 0, sizeof RequestedDeviceSerialNo);
  std::memset(LastFoundDeviceNumber, 0, sizeof LastFoundDeviceNumber);
  MaxViverOacSamples = MaxDovurAdcSamples = 0;
  RequestFifoLength = kMinFifoLength;
  ActiveUnits = 1;
  gActiveDacNumber = gActiveAdcNumber = 0;
  DeleteCacheBuffer();
  AqStatus = 0;
  OpenFailed = FileIOFailed = MasterMissing = SlaveMissing = gSoundActive = false;
  InternalScaling = true;
  gFixAdcDelayMode = 0;
  gFixAdcDelaySamples = 0;
  ScaleAdcData = ScaleDacData = true;
  MappedMuxAdc_Rack1 = MappedMuxAdc_Rack2 = -1;
  DebugStatus = 0;
  Strings::Clear(gLogPath);
  AllowViveroSlave = true;
  FixAdcDelayOfSlave = 0;
  InitUnitRecords(true);
  gAqCounter = 0;
  gAqTotalSamples = 0;
  gAqStartTime = gAqInterval = gAqLastDiff = 0.0;
  // The tell-tale files override the defaults, so they are read after all of them are set. A
  // negative delay is raised to 0, which CheckFixAdcDelay takes as no correction.
  if (TellTaleFile::Exists("Mdk88_Scale.Off")) ScaleAdcData = ScaleDacData = false;
  gWriteFifoCounter = TellTaleFile::Exists("Mdk88WriteFifoCounter.On");
  if (TellTaleFile::Exists("Mdk88ViveroSlave.Off")) AllowViveroSlave = false;
  if (TellTaleFile::Exists("Mdk88AdcDelaySlave.On"))
    FixAdcDelayOfSlave = std::max(LongMath::ToInt32Sat(std::round(TellTaleFile::Number("Mdk88AdcDelaySlave.On"))), 0);
}

void ModuleInit() {
  if (gInitialized) return;
  // Set before the calls below, so that a chain of initialisations that comes back here ends
  // instead of running in a circle.
  gInitialized = true;
  Strings::ModuleInit();
  Buffer::ModuleInit();
  RealTime::ModuleInit();
  TellTaleFile::ModuleInit();
  TermIO::ModuleInit();
  VrlDebug::ModuleInit();
}

}  // namespace Mdk88Interface
