// SivrDialog: the Sivr90 two-electrode clamp (amplifier kind 3) as the
// amplifier layer sees it: its module variables, its configuration keys,
// start-up with the life check, the current-clamp multiplier, the monitor's
// V-cel reading and the state stored with each series; its operating states
// and monitor loop; its items in the Amplifier window with their
// procedures; its amplifier menu "Sivr90"; and the sweep hooks of its
// hardware leak compensation.
#pragma once

#include <cstdint>

#include "amplifier/control/SvTypes.h"
#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace SivrDialog {

// Controller and filter settings kept per clamp mode.
struct SivrTuneRecord {
  uint8_t StimFilter;
  uint8_t IcelFilter;
  double ClampCtrlGain;
  double ClampCtrlTau;
  double PClampCtrlOffset;
  double PIClampCtrlOffset;
  uint8_t ClampCtrlMode;
};

// Open-input detection and the settings open-input mode saved.
struct SivrOpenInputRecord {
  double FirstDetected;  // program time; 0: no open input seen
  double SavedClampCtrlGain;
  uint8_t SavedClampCtrlMode;
  double SavedCompCtrlGain;
  uint8_t SavedCompCtrlMode;
  bool Active;
};

extern double EnableVcelInterval;  // s until a V-cel switched off by high voltage is switched on again
extern double SoundHz_Pro_mV;      // tone pitch per mV of the voltage sound sources
extern double TrackInterval;       // s between electrode-resistance measurements
extern double AutoOffMin, AutoOffMax;  // A: Clamp is refused outside this window
extern bool IsClampMode, IsTuneMode, IsVoltageClamp;
extern SivrTuneRecord VC_TuneState, CC_TuneState;
extern SivrOpenInputRecord OpenInputState;
extern double NextHighVoltageTick, NextEnableVcelTick, NextMeasureResTick;
extern uint8_t SoundMode;  // 0 off, 1 V-mon, 2 V-cel or V-comp, 3 R-pel, 4 R-cel, 5 R-comp
extern bool ShowSound;
extern bool ShowDebugItems;
extern int32_t ItemYOffset;
extern double ShiftFactor, LeakFactor;  // hardware leak compensation: s, factor
extern double TCAmp1Value, TCTau1Value, TCAmp2Value, TCTau2Value;
extern uint8_t HardLeakComp_OldMux, HardLeakComp_OldTestStim;

// The limits the amplifier menu gives the measurement cycle counts; a
// stored count outside them reads as the default.
inline constexpr int16_t kMinCycleCount = 1, kMaxCycleCount = 100, kDefaultCycleCount = 10;
// Step currents (A) and cycle lengths (s) of the electrode measurements.
inline constexpr double kMaxStepCurrent = 1e-5, kDefaultStepCurrent = 1e-6;
inline constexpr double kMinCycleLength = 0.001, kMaxCycleLength = 0.1, kDefaultCycleLength = 0.02;

// Reads (direction 0) or writes the clamp's configuration keys.
void ProcessSettings(uint8_t direction);

// Start-up. Without `initialise` the device is set up without hardware.
// Otherwise, unless `noConfirmation`, the caller's question is asked first
// (No: without hardware). The life check repeats the device start-up until
// it succeeds or the user continues without amplifier ("Continue", also
// "Use Last Found" when another unit was found) or exits ("Exit", only when
// `exitAllowed`; sets `quit` as well). Unattended, or once the program
// quits, it goes on without amplifier instead of repeating. Afterwards the configuration takes
// the interface kind, board letter and current monitor of the clamp.
void InitializeHardware(Strings::Str deviceNumber, bool initialise, bool noConfirmation, bool exitAllowed,
                        bool& noAmplifier, bool& quit, Strings::CStr question);
// TRUE when start-up may go on: the Mdk 8+8's unit is the configured one
// (an empty number takes the unit found, except under GLP enforcement).
bool CheckDeviceNumber(Strings::Str deviceNumber, Strings::Str message, bool& otherDeviceFound);
// Writes the calibration date (or why it is missing or too old) to the
// Notebook line under way; FALSE when the unit should be recalibrated.
bool WriteCalibrationDate();
// Without the interface, a second unit recorded by the last run with the
// clamp gives 8 DA and 16 AD channels; the program state's amplifier name.
void FinishInitialization();
// When the kind is the clamp: the panel shuts down; the open-loop alert always.
void Shutdown();

// The current-clamp multiplier: always 1.
double GetMultiplier();
// The V-cel potential (V) of the latest monitor reading; the V-cel AD
// channel gets its scale (15 while V-cel is disabled by high voltage).
double GetVcelValue();
double VcelScale();

// ---- channels ----
// The configuration's channels and basic scaling from the state; with
// `whenChanged` only when the configuration holds its defaults or its board
// letter is not the clamp's. Both tune records from the state.
void SetDefaultSettings();
void InitAdcAndDac();
// The scaling of the monitor and stimulus channels (Digitizer::IO and the
// configuration's channel descriptions). A current gain of 0 or no number
// (an uncalibrated gain) is replaced by the nominal gain of the gain index,
// with a Notebook line.
void UpdateAdcAndDacValues();
// Names, units and scales of the clamp's channels in the configuration.
void UpdateSettings();
// Names and enables the clamp's entries in an AD or DA channel list.
void UpdateAdcMenu(DialogTypes::DialogRecord* dialog, int32_t item, bool disable);
void UpdateDacMenu(DialogTypes::DialogRecord* dialog, int32_t item, bool disable);
// The state's gain index to the front panel.
void SetGain();
// The controller and filter settings of the state into a tune record.
void StoreToTuneRecord(SivrTuneRecord& record);
// The I-mon volts per ampere the channel scaling uses.
double CurrentGainInUse();

// ---- operating states, clamp modes and the monitor loop ----
// Off (clamp inactive), Tune (safe controller settings on the hardware) and
// Clamp (the user's settings); voltage or current clamp in each.
void SetTuneMode();
void SetClampMode();
void SetClampOff();
void SetDefaultMode();
// TRUE: current clamp, FALSE: voltage clamp.
void SetRecMode(bool currentClamp);
void SetVCMode();
void SetCCMode();
bool GetTuneMode();
bool GetClampMode();
// Save mode on the panel; a refused activation ("CLAMP OFF") ends in Off.
void SetSaveMode(bool on);
void ActivateMode(bool voltageClamp, bool gradualGain);
void ActivateTuneRecord(const SivrTuneRecord& record, bool gradualGain);
void StoreTuneState();
// Raises the clamp gain by doubling steps 1 ms apart, from the gain on the
// hardware (at least the minimum gain) to the target (no number: 0); at
// most 64 steps.
void SetClampCtrlGainGradually(double target);
inline constexpr int32_t kMaxGainSteps = 64;
// The program's recording mode and holding from the clamp's.
void SyncRecordingMode();
void SetCurrFilter(double hertz);
// Brackets a measurement in save mode; FALSE when nothing may be measured.
bool SwitchToSaveMode(bool& previous);
void RevertFromSaveMode(bool previous);
void SetTrackResOff();
void SoundOff();
// Open input: an electrode potential of 40 V or more for 3 s puts the
// controllers to their minimum gains and shows the open-loop alert. It
// lasts until Tune, Clamp or Off is entered; a change of clamp mode keeps
// it, with each mode's own gain kept in its tune record and the new mode's
// gain restored when it ends.
inline constexpr double kOpenInputVolts = 40, kOpenInputSeconds = 3;
void CheckForOpenInput();
void SetOpenInputMode();
void ResetOpenInputMode();
// The periodic work: high voltage, V-cel re-enabling, the unit's "CLAMP
// OFF" switch, the tracked electrode resistances and the sound.
void MonitorLoop();
// The sound's pitch (Hz) of the present sound source.
double SoundFrequency();

// The program time the monitor loop and the open-input detection read;
// tests and the simulated rig install their own.
using ClockProc = double (*)();
void SetClockProc(ClockProc clock);  // nullptr: the program's clock
double Now();

// ---- the Amplifier window's items ----
// The window's full width and height (574 with the compensation electrode,
// else 434).
inline constexpr int32_t kMaxWidth = 373, kHeightWithComp = 574, kHeightWithoutComp = 434;
int32_t MaxWidth();
int32_t MaxHeight();
// Lays out the clamp's items: `first` is the offset of the top block,
// `second` that of the mode and tuning block; `third` is not used.
void FillSivrIcons(int32_t first, int32_t second, int32_t third);
void SetTuningPos();
void CreateMenuLists();
void FillDragFields();
void DefineItemGroups();
void SetCustomColors();
// Binds the items to their procedures and values.
void FillIconProcs();
// Enables the items by the operating state (Off, Tune, Clamp).
void EnableIcons();
void UpdateReadyFlags();
// TRUE while a ready-flag item shows its value as not ready.
bool ShownNotReady(int32_t item);
// The gain in A/V of a gain-list entry (0-based).
double EnumToGain(int32_t entry);
void GainUpdate();
void ActivateCCGain();
void ShowHideCompController();
void DoShowHideCompController();
void UpdateRmembTitle();
void DoSetVCSource();
void DoSetSound();
// Item procedures.
void SetMuxChannel();
void SetTestStimMode();
void SetClampCtrlMode();
void SetClampCtrlGain();
void SetClampCtrlTau();
void SetClampCtrlOffset();
void UpdateClampCtrlOffset();
void SetCompCtrlMode();
void SetCompCtrlGain();
void SetCompCtrlTau();
void SetCompScale();
void SetCompSource();
void SetCompCtrlOffset();
void UpdateCompCtrlOffset();
void SetCompScaleOffset();
void SetStimFilter();
void DoSetIcelBandwidth();
void DoSetVpel();
void DoSetVcel();
void DoSetVcomp();
void EnableVcel();
void EnableVcomp();
void UpdateVcelEnabled();
void UpdateClampMode();
void UpdateTuneMode();
void UpdateVCMode();
void UpdateCCMode();
void SetRpelTrack();
void SetRcelTrack();
void SetRcompTrack();
void DoMeasureRpel();
void DoMeasureRcel();
void DoMeasureRcomp();
void DoZeroVpel();
void DoZeroVcel();
void DoZeroVcomp();
void DoZeroIcel();
void DoResetAllOffsets();
void SivrReset();
void SetSwitchAddress();
void SendSwitch();
void ListState();

// ---- the amplifier menu "Sivr90" ----
extern int32_t SivrMenu;
extern int32_t iBatchControl, iBackground, iRmembDelay, iTrackInterval, iDovurInterval, iReEnableDelay,
    iRpipRanges, iRcelParameters, iAutoClampOff, iTest, iCalibrate, iInitializeAmpl, iSerialNo;
void InstallMenu(bool enabled);
void UpdateMenu();
void UpdateSerialNo();
void ShutdownMenu();
void ClearMenu();
void GetAmplInfo(Strings::Str text);
void SetTrackInterval();
void SetReEnableDelay();
void SetRpipRanges();
void SetRcelParameters();
void SetAutoClampOffParameters();
void DoTest();
void DoCalibrate();
void InitializeAmpl();
void DoSerialNo();
// The automatic calibration that "Calibrate Sivr90" runs (TRUE: the
// calibration record is complete and is stored); SvAutoCalib::All unless
// replaced (nullptr puts it back).
using CalibrationProc = bool (*)();
void SetCalibrationProc(CalibrationProc proc);

// ---- hardware leak compensation (the sweep acquisition's hooks) ----
// TRUE when the sequence needs no preparation or was prepared.
bool HardLeakComp_ExpandStim(void* stimulation);
void HardLeakComp_BeforeStim(void* descriptor, int32_t* adcIndex);
void HardLeakComp_RestoreAdc(void* descriptor, int32_t adcIndex);
void HardLeakComp_GetDataScaler(void* trace, void* descriptor, int32_t apply);
void HardLeakComp_GetScaleFactor(void* descriptor, void* trace, int32_t adc, double& factor, double& offset);
void HardLeakComp_EndOfSeries(void* descriptor);
// Gives back everything the outstanding expansion changed: a channel it
// added is removed, a channel it took over gets its fields and segments
// back, the test-DA routing, R-pel, the controllers' and the I-cel filter's
// modes, the test stimulus mode and a multiplexer channel left switched by
// the leak pulses are the user's again. Nothing when no expansion is
// outstanding (none ran, or its series ended or was given back).
void HardLeakComp_UndoExpand();
double HardLeakComp_CurrentGain();

// Stores the working state, through the state block's codec, in the first
// state of the series' amplifier record; FALSE without one.
bool FillState(int32_t seriesNumber);
bool IsStateRec(const void* block);
bool FileToState(const uint8_t* block, SvTypes::SvStateRecord& record, bool swapped);
void StateToFile(const SvTypes::SvStateRecord& record, uint8_t* block);

// The module variables to their defaults, the panel, scale and word
// encoder to theirs.
void InitAllModules();
// Hands the clamp's procedures (this module's, the open-loop alert's and the
// panel's flush) to the table through which the facade and the Amplifier
// window reach them (SivrCalls); ModuleInit does it too.
void InstallSivrCalls();
void ModuleInit();

}  // namespace SivrDialog
