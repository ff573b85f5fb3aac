// Mdk88Tools: the service toolbox of the Mdk 8+8 units, through the
// Mdk88Interface layer and the driver's service calls.
//
//  - Device information: reads and writes the 512-byte record at EEPROM
//    address 0x3E00 (in 64-byte blocks, writes verified and retried up to 6
//    attempts), keeps one copy in memory (the unit read last), hands its
//    calibration to the interface layer and lists it in the Notebook.
//  - Firmware: writes a boot image to EEPROM address 0 of one or all units,
//    from the built-in image (Mdk88Firmware) or a single-block firmware
//    file, and the automatic check and update at start-up. An image must
//    end below the device-information record.
//  - Joining two units into a master and slave device, splitting them again.
//  - The calibration text file (settings text codec) and the calibration
//    measurements through the acquisition front.
//  - The logic upload steps, which this platform does not offer.
//
// Operations report failure by FALSE and leave the text in ErrorMessage;
// only the interactive join and split show alerts.
#pragma once

#include <cstdint>

#include "acquisition/devices/mdk88/Mdk88DeviceInfo.h"
#include "base/IOBase.h"
#include "base/Strings.h"

namespace Mdk88Tools {

inline constexpr int32_t kCompareError = -8;
inline constexpr int32_t kBlock = 64;
inline constexpr int32_t kWriteAttempts = 6;

extern Mdk88DeviceInfo::DeviceInformation DeviceInformation;
extern char ErrorMessage[128];
extern char CompareError[80];
extern bool DebugWrite;
extern int32_t DebugIndex;
extern double DacValues[5];

// ---- device information ----
bool ReadDeviceInformation(int32_t unit);
bool DoReadDeviceInformation(Strings::CStr operation, int32_t unit);
bool WriteDeviceInformation(int32_t unit);
bool DoWriteDeviceInformation(Strings::CStr operation, int32_t unit);
int32_t ReadFromEEPROM(int32_t unit, uint8_t* buffer, int32_t address, int32_t length);
int32_t WriteToEEPROM(int32_t unit, const uint8_t* buffer, int32_t address, int32_t length, bool& written);
int32_t DoWriteToEEPROM(int32_t unit, const uint8_t* buffer, int32_t address, int32_t length, bool& written);
void SyncDacScaling(int32_t unit);
void SyncAdcScaling(int32_t unit);
// The default record (Mdk88DeviceInfo) in memory, handed to both units.
void InitDeviceInformation(int32_t unitIndex, int32_t unitCount, Strings::CStr serial);
void SetUnitSerialNumber(Strings::CStr text);

bool OpenIfNotOpen();
bool GetDeviceCount(int32_t& count);
int32_t GetUnitCount();
bool DriverRefresh();
bool UnitConnected(int32_t unit);

void GetErrorText(int32_t code, bool isFileError);
void SerialNumbersToNotebook();
void DeviceInformationToNotebook();

// ---- firmware ----
bool FirmwareNeedsUpdating();
bool UpdateFirmware(Strings::Str message, bool& changed);
bool WriteFirmware(Strings::CStr fileName, int32_t unit);
bool LoadFile(Strings::CStr fileName, int32_t expectedLength, uint8_t* buffer);
bool GetWorkSpace(int32_t length, uint8_t*& buffer, int32_t& rounded);
bool UploadFirmware(const uint8_t* image, int32_t length, int32_t version, int32_t unit);
bool DoUploadFirmware(const uint8_t* image, int32_t length, int32_t version, int32_t unit);
bool FixOldFifoSize(Mdk88DeviceInfo::DeviceInformation& record);

// ---- joining and splitting ----
bool DoJoinUnits(bool& cancelled, bool quiet);
bool JoinUnits(bool& cancelled);
bool DoSplitUnits(bool quiet);
bool SplitUnits();

// ---- calibration text file and measurement ----
// One pass of the settings codec over `record` on an open file.
bool ProcessDeviceInfoAsASCII(IOBase::ByteFile& file, Mdk88DeviceInfo::DeviceInformation& record, bool toDisk,
                              bool withIdentity);
[[nodiscard]] bool SaveCalibInfoAsASCII(Strings::CStr fileName, bool overwrite);
// Reads into DeviceInformation; on any failure the record stays as it was.
bool LoadCalibInfoAsASCII(Strings::CStr fileName, bool withIdentity, int32_t& notFound);
// The same from an open file (the file is not closed).
bool LoadCalibInfo(IOBase::ByteFile& file, bool withIdentity, int32_t& notFound);

void SetDac(int32_t unit, int32_t output, double volts);
// The mean of an input in volts; NaN when the read failed (the interface
// reported it).
double Sample(int32_t unit, int32_t input);
// The calibration steps answer FALSE when a read failed: their figures are
// then NaN and the record (its factors and offsets) stays as it was.
[[nodiscard]] bool ReadADLow(int32_t unit, int32_t input, double& reading);
[[nodiscard]] bool ReadADHigh(int32_t unit, int32_t input, double lowVoltage, double highVoltage, double lowReading,
                              double& highReading, double& factor, double& offset);
[[nodiscard]] bool CalibDA(int32_t unit, int32_t output, int32_t input, double& factor, double& offset);
[[nodiscard]] bool CalibAD(int32_t unit, int32_t output, int32_t input, double& factor, double& offset);
void CheckDacScaling(int32_t unit, int32_t channel);
void CheckAdcScaling(int32_t unit, int32_t channel);
void CorrectDacScaling(int32_t unit, int32_t channel, double factor, double offsetChange);
void CorrectAdcScaling(int32_t unit, int32_t channel, double factor, double offsetChange);
int32_t DacChannelToIndex(int32_t output);
int32_t AdcChannelToIndex(int32_t input);

// ---- logic upload ----
bool FPGA_Upload_Prepare(Strings::CStr fileName);
void FPGA_Upload_Start();
bool FPGA_Upload_Running();
bool FPGA_Upload_Done();
void FPGA_Upload_Cleanup();
void FPGA_Upload_Abort();
bool FPGA_Upload_Shutdown();
bool InitializeEEPROM();

void InitModule();
// Hands the unit's back end (Mdk88Interface's procedures, DoJoinUnits and
// DoSplitUnits) to the acquisition front (Vrl::SetMdk88BackEnd); ModuleInit
// does it.
void InstallBackEnd();
void ModuleInit();

}  // namespace Mdk88Tools
