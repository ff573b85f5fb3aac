// Amplifier: the one face of every amplifier kind towards the rest of the
// program.
//
// Every operation reads the amplifier kind of the program state once at its
// start and does the work itself, forwards to the model-9/10 core and its
// window, to the model-8 line and model 800 (`Qor8`), to the two-electrode
// clamp (`SivrDialog`), or does nothing when no controllable amplifier is
// configured:
//   0 model-9/10 line, 1 model-8 line, 2 model 800, 3 two-electrode clamp,
//   4 no controllable amplifier (gain from lookup tables).
// Recording modes: 0 "In Out", 1 "On Cell", 2 "Out Out", 3 "Whole Cell"
// (voltage clamp; 0 and 1 invert the current sign, 1 holds relative to the
// cell potential) and 4 "C-Clamp" (current clamp).
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/AmplifierTypes.h"

namespace DialogTypes {
struct DialogRecord;
}
namespace Vivero {
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}

namespace Amplifier {

inline constexpr uint8_t kQor9 = 0, kQor8 = 1, kQor800 = 2, kSivr = 3, kNone = 4;
// The message every window receives (ModDialog::DoBroadcast) once another
// amplifier is in service: windows laid out for the amplifier follow it.
inline constexpr int32_t kAmplifierChanged = 8;
inline constexpr uint8_t kInOut = 0, kOnCell = 1, kOutOut = 2, kWholeCell = 3, kCClamp = 4;

// The amplifier kind (the program state's AmplifierKind byte).
extern uint8_t& AmplifierKind;

// The amplifier state stored with a series: records/AmplifierTypes.h.

// The amplifier window's record (set by InitModules) and the amplifier event
// being executed.
struct AmplEventParams;
extern DialogTypes::DialogRecord* DialogPtr;
extern const AmplEventParams* TheAmplPtr;

// Program-state values of the holding path that the state record lacks:
// the holding goes to the stimulus DAC (cleared only by the two-electrode
// clamp's tune mode), the amplifier parameter "Cell Potential", the test
// dovur's current scale and offset.
extern bool HoldingOutput;
extern double& ParamCellPotential;  // the "CellPotential" parameter's value
extern double TestIScale, TestIOffset;

// ---- Kind, choice and list code ------------------------------------------

// AmplifierKind from the configured choice and board-version letter.
void ActiveAmplToAmplKind();
// The code of the amplifier list of the Configuration window, and back.
uint8_t AmplifierToChar();
void CharToAmplifier(uint8_t code, uint8_t& choice, char& letter);
void ToAmplifierName(int32_t choice, char letter, Strings::Str text);
void ToInterfaceName(uint8_t boardType, Strings::Str text);
// Appends the amplifier's version description (the amplifier menu's
// version text, 80 characters) in double quotes, cut to the capacity.
void AppendAmplDescr(Strings::Str text);
// FALSE only for the Tol8 variant of the model-8 line (no current clamp).
bool AllowCCMode();

// ---- Dispatch by kind ------------------------------------------------------

void Flush();
double CCStimScaler();
bool SetElect3();
bool HardLeakComp_ExpandStim(void* sequence);
// The sweep's hooks of the two-electrode clamp's hardware leak compensation;
// BeforeStim answers the AD-list entry it took over (-1: none) for RestoreAdc.
void HardLeakComp_BeforeStim(void* descriptor, int32_t* adcIndex);
void HardLeakComp_RestoreAdc(void* descriptor, int32_t adcIndex);
void HardLeakComp_GetDataScaler(void* trace, void* series, int32_t channel);
// The form the sweep set-up calls: the descriptor, the trace and whether it is a leak trace.
void HardLeakComp_GetDataScaler(void* descriptor, Vivero::TraceRecord* trace, bool isLeak);
void HardLeakComp_GetScaleFactor(void* descriptor, void* trace, int32_t adc, double& factor, double& offset);
void HardLeakComp_EndOfSeries(void* descriptor);
// A series refused or dropped before its end: gives back what the
// expansion and the sweep hooks changed (the pool sequence, the routing and
// the modes); nothing when no expansion is outstanding.
void HardLeakComp_UndoExpand();
void SetAutoFilter(bool on);
// The automatic current filter setting (configuration "AutoFilter").
bool AutoFilter();
void SetFilter(double bandwidth);

// ---- Ranges, ranging and the potentiostat's windows ----------------------

// The amplifiers this program drives have no current ranges for impedance
// spectroscopy: EIS_SetCurrentRange sets nothing and answers FALSE (so an
// impedance calibration stops with its alert), EIS_GetCurrentRanges answers
// 0 (no calibration table is read or offered) and ModelCellResistance 1.0
// (the calibration's attenuation is the admittance itself). Nor do they
// switch voltage ranges or range by themselves: SetVoltageRange and
// StimRanging change nothing, SetAutoRanging and SetStimRanging answer
// FALSE; they add nothing to the oscilloscope's title, no windows, and keep
// no electrode area.
bool EIS_SetCurrentRange(int32_t range, int32_t amplifier);
int32_t EIS_GetCurrentRanges();
double ModelCellResistance();
void SetVoltageRange(int32_t range);
[[nodiscard]] bool SetAutoRanging(bool on);
[[nodiscard]] bool SetStimRanging(bool on);
void StimRanging(void* sequence);
void AddToOsciTitle(Strings::Str title);
void AddPotWindows(void* list);
void UpdateElectrodeArea();
// Amplifier states live in their own amplifier tree.
bool UseStateTree();
bool SetAutoSample(void* sequence, Strings::Str message);
// FALSE: no amplifier of this program chooses a sequence's sample interval
// (SetAutoSample always refuses), so a caller keeps the interval it chose.
bool AutoSampleAvailable();

// ---- Life cycle ------------------------------------------------------------

void InitModules();
// The interface's channels for the amplifier (AmplInit::InitAdcAndDac).
void InitAdcAndDac();
// Builds the amplifier window (AmplInit::InitializeDialog).
bool InitializeDialog();
// Rebuilds the amplifier window after the configuration changed
// (AmplInit::Recreate).
bool Recreate();
// Brings the configured amplifier and interface into service (first: with
// the hardware; fromConfiguration: called by the Configuration window).
bool InitializeHardware(bool first = true, bool fromConfiguration = false);
// Changes the configured amplifier at run time; returns the choice.
uint8_t ChangeAmplifier(uint8_t choice);
void ShutdownHardware();
void Shutdown();
// The amplifier's default channels and scales (per board on multi-board units).
void SetDefaultChannels();

// ---- Holding, recording mode and output -----------------------------------

void SetMode(uint8_t mode);
bool InvertCurrent();
void SetVHold();
void DoSetVHold(int16_t dac, uint8_t mode, double& holding, double cellPotential, double& dacValue,
                double& vcHolding, double& ccHolding);
void UpdateVHold();
double GetStimDacHolding();
// DAC units of volts on the channel; volts is clipped to what is output.
int32_t VoltToDacUnits(double& volts, int32_t dac);
void OutputVoltage(int32_t dac, double& volts);
void OutputDigital(uint16_t word);
// While TRUE the amplifier layer writes to the interface.
bool EnableVrl();
void SetEnableVrl(bool enabled);
bool SetOCPMode();
void SetOCPValue(double potential);
double MaxImonCurrent();
// The trace's display factor := its data factor, display offset 0.
void GetDataFactor(Vivero::TraceRecord* trace);
// The model-9/10 amplifier's command words for a switch to voltage or to
// current clamp inside a sweep, written into the digital-output words so
// that the switch lands on switchIndex; FALSE with the reason in message
// ("Mode switch refused." for an index outside the sweep or the words).
bool MakeVCModeSwitchTemplate(int16_t* words, int32_t capacity, int32_t switchIndex, int32_t points, char* message,
                              int32_t messageCapacity);
bool MakeCCModeSwitchTemplate(int16_t* words, int32_t capacity, int32_t switchIndex, int32_t points, char* message,
                              int32_t messageCapacity);
// Rebuilds the scaling of the amplifier's channels (AmplGain): after gain,
// mode, range, filter, board and channel changes and after an auto-zero.
void UpdateAdcAndDacValues();
// Shows the present current gain in the amplifier window's gain item and
// the I/O Control window's gain field (AmplGain::Update).
void UpdateGain();
// One entry up the gain list, to the next higher gain (the amplifier
// window's gain step); TRUE.
bool DecreaseGain();
// Volts read on AD channel `channel`, scaled by the channel's factor and
// offset.
double ScaledAdcInput(int32_t channel, double volts);
// The amplifier window's hardware debug pane is on.
bool DebugOn();
// Re-applies the parts of the configuration that live in the amplifier
// window: the current monitor as the test channel, the auto-zero target,
// the 3-electrode mode and the window's configured items.
void ResetSettings();
double GetYRange(int32_t adc);
[[nodiscard]] bool AdaptRange(double value1, double value2, bool step, bool log, bool inVolts, int32_t downSteps);

// ---- Amplifier parameters (0..29) -----------------------------------------

int32_t MaxParamsM1();
void ParamMenuName(int32_t index, Strings::Str name);
void AppendParamName(int32_t index, Strings::Str text);
bool IsParamName(Strings::CStr text, int32_t& index, int32_t& position);
[[nodiscard]] bool GetParam(int32_t index, double& value);

// GetParam, and on success the value text appended to IfResultText.
bool GetParamValue(int32_t n, double& value);
extern char IfResultText[80];
// Fixed answers for parameters (tests, and values set by other windows);
// NaN or ClearParams returns a parameter to its own source.
void SetParamValue(int32_t n, double value);
void ClearParams();

// ---- Protocol amplifier events ----------------------------------------------

struct AmplEventParams {
  double Holding;
  bool AutoCFast;
  bool AutoCSlow;
  bool SetHolding;
  bool SetMode;
  uint8_t Target;        // 1 the board in Board, 2 every selector position, else active
  uint8_t Mode;
  uint8_t Board;
  uint8_t Unused1;
  uint8_t SelectorAction;  // 0 none, 1 selector, 2 position, 3 next position
  uint8_t SelectorValue;
  uint8_t AutoFilter;      // 0 leave, 1 on, else off
  bool GLeakFirst;
  uint8_t Unused2;
  bool StopTuning;
};
void ExecuteAmplEvent(const AmplEventParams* params);

// ---- Remote control -----------------------------------------------------------

// Reads "n key key ..." from the remote command line and writes the reply
// "GetQorParams-n value,value,..." (model-9/10 line only).
void GetQorParams();
// The entry of the amplifier window's gain list for a gain in A/V (entries 6
// and 13 are separators; see AmplGain::GainToEnum).
int32_t GainToEnum(double amperesPerVolt);
void UpdateBatchComm();

// ---- Settings ------------------------------------------------------------------

bool ProcessSettings(uint8_t direction);
void SetInitSettings();
// Apply: the section into the live variables (nothing while the configuration
// was never stored); capture: the live variables into the section.
void SetSettings();
void GetSettings();
bool CheckTestTrigMode();
// The amplifier window's items that follow the configuration: the test
// sequence's name, the test current scale and offset (reset and disabled
// without test scaling) and "Zap" (only "On Cell" with zap restricted to
// it); nothing before the window exists.
void UpdateSettings(bool redraw);
void SetInterface();
// Opens the interface of the configured kind and device number for the
// configured amplifier (a change of interface in the Configuration window);
// FALSE when the kind is unknown ("unknown AD-board." in the Notebook) or
// the interface does not answer.
bool CheckADBoard();
void PeriodicTask();

// ---- Channels in lists and traces ------------------------------------------------

void UpdateAdcMenu(DialogTypes::DialogRecord& dialog, int32_t item, bool disable);
void UpdateDacMenu(DialogTypes::DialogRecord& dialog, int32_t item, bool disable);
void DisableStimDACsInList(DialogTypes::DialogRecord& dialog, int32_t item);
bool IsAmplifierChannel(int32_t adc);
// Gives a trace from an amplifier monitor its kind (1) and kind index.
bool Trace_to_TcAmplKind(Vivero::SeriesRecord* series, Vivero::TraceRecord* trace);
// A trace without an amplifier number belongs to amplifier 1.
void MapTrace(Vivero::TraceRecord* trace);
// "name_serial": with a series, the model name and serial number of the
// model-9/10 state stored for its amplifier 1 ("NoName - 000000" when none is
// stored); without, the configured amplifier's name and the serial number
// found at start-up. An empty serial number reads "000000".
void NameAndSerialNumber(Vivero::SeriesRecord* series, Strings::Str text);
// -(6 x Range + Gain) of the model-9/10 state stored for amplifier 1 of the
// series, or of the active state without a series; -1 for other kinds or a
// series without a stored model-9/10 state.
int32_t EIS_GetCurrentRangeIndex(Vivero::SeriesRecord* series);
// Moves the amplifier state and lock-in block that older data files keep in
// the series record into a new state node (number 1) below the series' node
// of the amplifier tree, clearing them in the series record; FALSE when the
// node cannot be created.
bool MoveStates(Vivero::SeriesRecord* series, void* amplSeriesNode);

// ---- Stored amplifier state ----------------------------------------------------------

bool FileToState(const void* fileBlock, AmplifierState& state, bool swapped);
void StateToFile(const AmplifierState& state, void* fileBlock);
bool FileV8ToStateV9(const void* image, AmplifierState& state, bool swapped);
void StateV9ToFileV8(const AmplifierState& state, void* image);

// ---- Amplifier menu ---------------------------------------------------------------

// The amplifier menu of the configured amplifier, and the names shown in
// menu and window.
void InstallMenu();
void SetTestDovurTitle();

// ---- Test dovur ---------------------------------------------------------------------

void TestDovur();
void StopTestDovur();
// The test-dovur kind (0 off, 1 single, 2 double, 3 ramp, 4 test sequence)
// and noise measurement.
void SetDovurType(bool noise, uint8_t kind);
// The membrane resistance from a stored sweep of the test sequence.
void RmembFromTestSeq(Vivero::SweepRecord* sweep);

// Hands the procedures the I/O Control window calls (this module's, the
// gain table's bounds, the stimulus DACs and the monitor's) to its table
// IOAmplCalls; ModuleInit does it too.
void InstallIOAmplCalls();
void ModuleInit();

}  // namespace Amplifier
