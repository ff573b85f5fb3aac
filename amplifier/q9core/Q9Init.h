// Q9Init: the words of the amplifier layer's errors and the names of the
// calibration files of each board and probe-selector position.
//
// File names: folder kept, stem "SCALE" or "CFAST", "-" and the serial
// number (short form: "SC"/"CF" and the serial number), "_Ext" on the scale
// file when the extended stimulus range is on, ".QOR" or ".QO" and the board
// number + 1, then "_" and the selector position above 1.
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Types.h"
#include "base/Strings.h"

namespace Q9Init {

// A calibration record and a C-fast table of the active board have been loaded.
extern bool ScaleFileLoaded, CFastFileLoaded;
// The buffer in which calibration records are assembled and read.
inline constexpr int32_t kFileBufferSize = 10240;
extern uint8_t FileBuffer[kFileBufferSize];

// Appends the text of Q9Error::Error (code 1: the interface's error text).
void ErrorText(Strings::Str text);
// The sentence for a calibration record (file kind "SCALE" or "CFAST") that
// does not fit the connected amplifier; replaces the text.
void ConflictError(Strings::CStr fileKind, Strings::CStr fileSerial, char fileVersion, Strings::Str text);

// The length of the folder part of a name (up to the last '/', ':' or '\').
int32_t BeginningOfName(Strings::CStr text);
void AppendFileExtension(Strings::Str text);
// The calibration file names of the active board and selector position. A
// name that does not fit the text whole is none: the text is emptied (no
// file has an empty name), since a name cut to fit would be another
// board's or position's (".QO2_2" and ".QO2_3" both cut to ".QO2_").
void SerializedName(Strings::Str text, Strings::CStr stem, bool rangeMarker, bool shortForm);
void DefaultScaleName(Strings::Str text, bool shortForm);
void DefaultCFastName(Strings::Str text, Strings::CStr scaleName, bool shortForm);

// ---- calibration at start-up ----

extern char ScaleFileName[256], CFastFileName[256];

// Reads a calibration file (name, in/out image, in/out length, ask); 0 when
// the image was read, else a code.
using LoadProc = int32_t (*)(Strings::Str name, const uint8_t*& data, int32_t& length, bool ask);

// Calibration of the active board and selector position, from its EEPROM or
// from the files; `last` gets the result, `first` and the message only while
// they are free.
void DoLoadScaleFiles(Strings::Str message, int32_t& first, int32_t& last, LoadProc scaleProc, LoadProc cfastProc);
int32_t LoadScaleFile(LoadProc proc, Strings::Str name, Strings::Str message, int32_t& first, bool& shortForm);
int32_t LoadCFastFile(LoadProc proc, Strings::CStr scaleName, Strings::Str message, int32_t& first, bool shortForm);
int32_t CheckAndLoadScaleRecord(const uint8_t* data, int32_t length, Strings::Str message);
int32_t CheckAndLoadCFastTable(const uint8_t* data, int32_t length, Strings::Str message);
bool CheckScaleFile(const uint8_t* data, int32_t length, Strings::Str fileSerial, char& fileVersion);
// Only the calibration record from a scale-file image (another stimulus
// range's record): the panel's settings are left as they are; the caller
// sends them again with the new scaling. A refused image leaves the
// calibration defaults.
bool ReloadScaleFile(const uint8_t* data, int32_t length, Strings::Str fileSerial, char& fileVersion);
bool CheckCFastFile(const uint8_t* data, int32_t length);
// Calibration defaults and the default panel state of the working record.
void GetDefaults();
// The calibration of every board of the first rack and every selector
// position in one pass, board 0 active afterwards; the result is `last`.
int32_t LoadScaleFiles(Strings::Str message, int32_t& first, int32_t& last, LoadProc scaleProc, LoadProc cfastProc);

// ---- board version ----

// Debug lines of the version detection into the Notebook.
extern bool DoDebug;

// The version override marker file of the interface kind: its first line.
bool ReadFileVersion(Strings::Str text);
bool HasChipSelectForEEPROM();
char ADBoardToVersion(int32_t interfaceKind);
bool KnownVersion(char letter);
// The hardware-version word of a letter (error 14 and FALSE for others).
[[nodiscard]] bool BoardVersionToHardwareVersion(char letter, uint16_t& word);
// A letter that does not fit the interface is replaced (after an alert).
bool ValidVersionForAdBoard(char& letter);
// The version string of the active board (marker file or EEPROM): the
// serial number into the text, the letter, whether the board answered.
bool ReadFromEEPROM(Strings::Str text, char& letter, bool& answered);
// The letter of the active board by whichever way applies (marker file or
// EEPROM, measured on an EEPROM-less Vrl16 board, else the interface's
// default) into `Q9Base::BoardVersion`, its hardware word into `word` (left
// as it was for a measured board no letter fits), the serial number into
// `text`, and whether the board answered.
void DoMeasuredBoardVersion(uint16_t& word, Strings::Str text, bool& answered);
// The same for a caller that only wants to know: the letter is the result and
// `Q9Base::BoardVersion` keeps its value.
char MeasuredBoardVersion(uint16_t& word);
// The board-version step of the check cycle (boards with an EEPROM or the
// marker file; the measured versions of EEPROM-less Vrl16 boards fall back
// to the interface's default letter).
bool GetVersion();
void SetAdcAndDacFields();
void ForceState(uint16_t word, char letter);

// ---- board check cycle ----

// The mux gain from the stimulus DAC (mux channel 10) and the answer tests.
double GetMuxGain();
bool MuxGainOK();
bool MuxGainResponding();
bool TestClipping();
// Caching and tracing of the board link and the debug flags from marker files.
void SetGlobalProperties();
// Opens the interface for the amplifier kind: the board's identity texts
// cleared, every board of the racks latched with test-DAC path 0, the latch
// of the working board set again. With `reinitialise` the Crn14 timing board
// is looked for again; without, the earlier finding stays. FALSE with error 1
// when the interface does not open.
bool DoInitInterface(int32_t kind, int32_t interfaceKind, bool reinitialise);
// The same with the timing board looked for again.
bool InitInterface(int32_t kind, int32_t interfaceKind);
[[nodiscard]] bool ActivateSelector(Strings::Str message, bool keepPosition);
void InitializeSelectors(Strings::Str message, int32_t& first, int32_t& last, bool loadCalibration,
                         LoadProc scaleProc, LoadProc cfastProc);
bool ActivateNextBoard(Strings::Str message, int32_t& first, int32_t& last, int32_t& board, bool allowSecondRack);
// The cycle: interface, selector, then every board (answer, clipping,
// version, calibration, state, mux gain); `last` is the result, the message
// that of the first failure.
int32_t DoInitializeAndCheckForLife(Strings::Str message, int32_t& first, int32_t& last, int32_t kind,
                                    bool currentBoardOnly, bool allowSecondRack, bool reinitialise,
                                    bool loadCalibration, LoadProc scaleProc, LoadProc cfastProc);
int32_t InitializeAndCheckForLife(Strings::Str message, int32_t& first, int32_t& last, int32_t kind,
                                  bool currentBoardOnly, bool allowSecondRack, bool loadCalibration,
                                  LoadProc scaleProc, LoadProc cfastProc);
// The model title in place of the first "QOR9" of the message (not for the model 9).
void ReplaceAmplType(Strings::Str message);
void FinishInitialization(bool forced, char letter, int32_t firstRackBoards, int32_t secondRackBoards);

// ---- interface without an amplifier ----

// Opens the interface for a configured amplifier that is not a model 9/10,
// looks whether a model-10 board answers after all, and identifies the
// extension boards of the racks.
bool InitializeInterface(int32_t kind, int32_t interfaceKind, bool allowSecondRack);
bool IsQor10();
bool IsMdkBoard(Strings::Str text, char& letter, bool secondRack, bool report);
// The extension board's version text ("90" ... 'A'); the Mdk 8+8 unit's
// serial-number form belongs to the Mdk 8+8 layer and is not read here.
bool ReadExtEEPROM(Strings::Str text, bool secondRack, bool report);

// ---- lifecycle ----

// Module initialisation of the whole amplifier core, in its fixed order, and
// the default state.
void InitAllModules();
// Sends the whole working state without the timed range switch.
void InitHardware();
// GetDefaults, then the state is sent.
void LoadDefaults();
// Every board, the last first, back to voltage clamp (after a calibration
// had been handed over); the interface is closed in every case.
void Shutdown();

// A copy of the working state record that is safe to load anywhere: no
// holding, voltage clamp, Rs compensation off, test DAC open, mux 5.
void CopySafeState(Q9Types::Q9StateRecord& record);

void ModuleInit();

}  // namespace Q9Init
