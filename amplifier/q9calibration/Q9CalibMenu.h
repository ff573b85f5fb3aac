// Q9CalibMenu: the "Calibrate" menu of the model-9/10 amplifier (the
// submenu of the amplifier menu's "Test and Calibrate", or a menu of its own
// in the menu bar with the interface maintenance commands) and the commands
// behind it: the factory calibration of every board and probe-selector
// position with its pipette-offset, storing and reference gain-trim passes,
// the external gain and zero corrections, the full test with its verdicts,
// and the writing and printing of the self-test protocol files.
//
// Every command clears the run-control flags (TestBase::Aborted, Stopped,
// Continue) at its start, so an abort ends only the run it was typed in.
// Temporary scale files of the extended stimulus range are deleted on every
// exit of the calibration command. With the self-test marker "QorTest.Off"
// (and GLP checking off) the calibration measures nothing and so stores
// nothing: it names the marker and reports the failure. A pass fails unless
// every position of the run succeeds. Main thread only; each command blocks
// until done and talks to the operator through alerts.
#pragma once

#include <cstdint>

#include "amplifier/q9calibration/Q9Protocol.h"
#include "amplifier/q9core/Q9Scale.h"
#include "base/Strings.h"

namespace Q9CalibMenu {

using Proc = void (*)();

extern int32_t Menu;
extern int32_t iJoinUnits, iSplitUnits, iWriteFPGA, iWriteFirmware, iIdentify, iWriteInfo;
extern Proc Sync_GUI_ToAmplProc;
extern char ProtocolPath[256], TempFileName[256], RangesName[256];
extern Q9Protocol::Q9MuxTestResults* MuxTest;
extern Q9Protocol::Q9TestResults* Results;
extern Q9Protocol::Q9HFCalResults* HFResults;
extern bool AmplifierOK, ProbeOK, ExternalOK;

// Item numbers of the menu.
inline constexpr int32_t kCalibrate = 1, kFullTest = 2, kExtGain = 3, kExtZero = 4, kFromEEPROM = 6, kFromDisk = 7,
                         kSaveProtocol = 9, kPrintProtocol = 10;

// ---- the menu ----
void Install(bool submenu, Proc resync, Proc firmware);
// Deletes the menu when one exists and forgets its handle and item numbers;
// the rest of the module's state stays.
void RemoveMenu();
void UpdateVersionMenu();
bool EnableMdk88Functions();
void ScaleFromEEPROM();
void ScaleFromDisk();
void JoinUnits();
void SplitUnits();
void WriteFPGA();
void Mdk88_WriteFirmware();
void IdentifyBoard();
void VersionInformation();
bool CheckDeviceAndUnitCount();
void Save_Mdk88_Calibration();

// ---- shared by the commands ----
void AppendAmplName(Strings::Str text, bool withBoard, bool withProbe);
// The "all or active" question; FALSE when the command should not proceed.
bool AllSelector(Strings::CStr action, Strings::CStr duration, bool& all);
void SetQorBoard(int32_t board);
void UpdateAll();
bool ActivateNext();
bool PrepareQor9();
void ResetQor9(bool withAlert);
bool SetResultsAndReadProtocol();
void ReadProtocol();

// ---- calibration ----
inline constexpr int32_t kFlagBoards = 8, kFlagPositions = 17;
struct CalibratedFlags {
  bool done[kFlagBoards][kFlagPositions] = {};
};
void Qor10Calibration();
void ExternalGainCalibration();
void ExternalZeroCalibration();
void SaveScaleFile();
bool ScaleIsWritable();
void DoAutoCalibration(bool all);
bool CalibrateVpOffset(bool all, CalibratedFlags& flags, bool& aborted);
bool StoreScaleAndCFast(bool all, const CalibratedFlags& flags);
bool CalibrateRefGainTrimDac(bool all, bool& aborted);
bool DoCFastTable();
[[nodiscard]] bool MakeTempScaleFileName();
bool SaveTempScaleFile();
[[nodiscard]] bool LoadTempScaleFile();
bool SaveTempVrefX2ScaleFile();
bool LoadTempVrefX2ScaleFile();
[[nodiscard]] bool DeleteTempScaleFiles();
void GetDefaultTargetDirectory();
// 0.8 <= factor <= 1.2; otherwise the operator chooses "New Value" or
// "Cancel" (cancel TRUE). Not a number is refused.
bool CheckFactor(double factor, bool& cancel);
bool CheckOffset(double offset, bool& cancel);
// Moves the range's gain-trim DAC by old factor / new factor and stores the
// factor; FALSE (nothing changed) when the DAC would leave 1..4093.99.
bool FixGain(int32_t range, double factor);
void IOErrorAlert(Strings::CStr message);
// TRUE when every real of the record is a finite number: a record that is
// not is never stored, saved to a temporary file or frozen.
bool ScaleRecordIsFinite(const Q9Scale::Q9ScaleRecord& record);

// ---- full test and protocol files ----
void TestAll();
bool DoTestAll(bool all);
bool TestOneBoard(bool all, int32_t& connectionErrors);
void WriteStatus(Strings::Str text, Strings::CStr label, bool ok);
void WriteAllProtocolFiles();
void WriteSomeProtocolFiles(bool all);
[[nodiscard]] bool WriteOneProtocolFile(Strings::CStr fileName, bool all);
void PrintProtocolFile();
void DoPrintProtocolFile();
void GetProtocolName(Strings::Str name);
void ExtractProtocolPath(Strings::CStr fileName);

void InitModule();
void Shutdown();
void InitTesterModules();
void ShutdownTesterModules();
void ModuleInit();

}  // namespace Q9CalibMenu
