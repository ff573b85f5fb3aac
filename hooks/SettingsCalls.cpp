// SettingsCalls: see SettingsCalls.h.
#include "hooks/SettingsCalls.h"

namespace SettingsCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};
// The equations store while no handle is installed.
Buffer::NamedBuffer ownEquations = nullptr;

// Runs an entry that takes and returns nothing, and skips it when null. Entries with arguments, a
// result or a fallback value don't fit this signature, so their wrappers below test the pointer
// themselves.
void Call(void (*proc)()) {
  if (proc != nullptr) proc();
}

}  // namespace

// Copies the whole table, so the caller's Procs may go away afterwards. A second call replaces
// every entry: one left null in the new table counts as not installed again, even if an earlier
// table had filled it. Partial tables therefore don't add up.
void SetProcs(const Procs& procs) { installed = procs; }

void InitAdcAndDac() { Call(installed.InitAdcAndDac); }
void AmplifierSetInitSettings() { Call(installed.AmplifierSetInitSettings); }
void SerialDefaultState() { Call(installed.SerialDefaultState); }
void SecmSetInitSettings() { Call(installed.SecmSetInitSettings); }
void UlmaroInitWindowsPos() { Call(installed.UlmaroInitWindowsPos); }
void KeepSubsystemSettings() { Call(installed.KeepSubsystemSettings); }
void RestoreSubsystemSettings() { Call(installed.RestoreSubsystemSettings); }

void AmplifierActiveAmplToAmplKind() { Call(installed.AmplifierActiveAmplToAmplKind); }
void AmplifierGetSettings() { Call(installed.AmplifierGetSettings); }
void AmplifierSetSettings() { Call(installed.AmplifierSetSettings); }
// The && makes a missing loader count as a failed load, the reverse of the settings sections
// below, where a missing entry counts as success. An installed loader's own answer passes through
// unchanged.
bool PgfPoolLoadDefPool(bool fixWithoutAsking) {
  return installed.PgfPoolLoadDefPool != nullptr && installed.PgfPoolLoadDefPool(fixWithoutAsking);
}

// The || with the null test lets an absent subsystem pass: a null entry gives true without a call,
// while an installed procedure that returns false gives false. Writing this with && like the
// questions elsewhere would make a settings file fail for each subsystem that is not there. The
// five sections below follow the same pattern.
bool SerialProcessSettings() { return installed.SerialProcessSettings == nullptr || installed.SerialProcessSettings(); }
bool ShowViveroProcessSettings(bool toDisk) {
  return installed.ShowViveroProcessSettings == nullptr || installed.ShowViveroProcessSettings(toDisk);
}
bool SolChangerProcessSettings(bool toDisk) {
  return installed.SolChangerProcessSettings == nullptr || installed.SolChangerProcessSettings(toDisk);
}
bool UlmaroProcessSettings(bool toDisk) {
  return installed.UlmaroProcessSettings == nullptr || installed.UlmaroProcessSettings(toDisk);
}
// Unlike its neighbours this section takes a number, not a bool toDisk. The value is handed on
// unchanged, so its meaning is the installed procedure's.
bool AmplifierProcessSettings(uint8_t direction) {
  return installed.AmplifierProcessSettings == nullptr || installed.AmplifierProcessSettings(direction);
}
bool SecmProcessSettings(bool toDisk) {
  return installed.SecmProcessSettings == nullptr || installed.SecmProcessSettings(toDisk);
}

// With no entry installed nothing is written to text, so the caller must give it valid contents
// before the call if it reads it afterwards.
void ToAmplifierName(int32_t choice, char letter, Strings::Str text) {
  if (installed.ToAmplifierName != nullptr) installed.ToAmplifierName(choice, letter, text);
}
void ToInterfaceName(uint8_t boardType, Strings::Str text) {
  if (installed.ToInterfaceName != nullptr) installed.ToInterfaceName(boardType, text);
}

// Asks the installed procedure on every call, so the answer can change from one call to the next.
// The windows below are plain pointers read from the table instead.
DialogTypes::DialogRecord* AmplifierWindow() {
  return installed.AmplifierWindow != nullptr ? installed.AmplifierWindow() : nullptr;
}
// Returns the pointer as it stood in the table at the last SetProcs. A window built or replaced
// later shows up only after the table is installed again, and the same holds for the getters that
// follow. Callers must expect null.
DialogTypes::DialogRecord* OsciWindow() { return installed.OsciWindow; }
DialogTypes::DialogRecord* ControlWindow() { return installed.ControlWindow; }
DialogTypes::DialogRecord* ProtocolWindow() { return installed.ProtocolWindow; }
DialogTypes::DialogRecord* SetupWindow() { return installed.SetupWindow; }
DialogTypes::DialogRecord* PgfWindow() { return installed.PgfWindow; }
DialogTypes::DialogRecord* OnlineWindow() { return installed.OnlineWindow; }
DialogTypes::DialogRecord* IOControlsWindow() { return installed.IOControlsWindow; }
DialogTypes::DialogRecord* ParametersWindow() { return installed.ParametersWindow; }
DialogTypes::DialogRecord* LockInWindow() { return installed.LockInWindow; }
DialogTypes::DialogRecord* MarkerWindow() { return installed.MarkerWindow; }
DialogTypes::DialogRecord* CalculatorWindow() { return installed.CalculatorWindow; }
DialogTypes::DialogRecord* ParserWindow() { return installed.ParserWindow; }
DialogTypes::DialogRecord* Graph1Window() { return installed.Graph1Window; }
DialogTypes::DialogRecord* Graph2Window() { return installed.Graph2Window; }
DialogTypes::DialogRecord* PhotometryWindow() { return installed.PhotometryWindow; }
DialogTypes::DialogRecord* SolutionWindow() { return installed.SolutionWindow; }
DialogTypes::DialogRecord* SolChangerWindow() { return installed.SolChangerWindow; }
DialogTypes::DialogRecord* ChirpWindow() { return installed.ChirpWindow; }
// The installed procedure returns nothing, so true says only that there was one to ask. On false
// neither index nor offset has been touched.
bool AnalysisSelection(int16_t& index, int16_t& offset) {
  if (installed.AnalysisSelection == nullptr) return false;
  installed.AnalysisSelection(index, offset);
  return true;
}
void UlmaroScaleAllDialogPos(bool capture) {
  if (installed.UlmaroScaleAllDialogPos != nullptr) installed.UlmaroScaleAllDialogPos(capture);
}
// False has two sources that the caller can't tell apart: no entry installed, or an installed
// procedure that answered false.
bool SecmScaleAllDialogPos(bool capture) {
  return installed.SecmScaleAllDialogPos != nullptr && installed.SecmScaleAllDialogPos(capture);
}

bool SoundAvailable(int32_t kind) { return installed.SoundAvailable != nullptr && installed.SoundAvailable(kind); }
bool SoundInstall(int32_t kind) { return installed.SoundInstall != nullptr && installed.SoundInstall(kind); }
// The fallback 0 looks the same as an installed procedure's own 0.
uint8_t InterfaceStatus() { return installed.InterfaceStatus != nullptr ? installed.InterfaceStatus() : 0; }
void SetupHardwareUpdateQ9Lists(bool redraw) {
  if (installed.SetupHardwareUpdateQ9Lists != nullptr) installed.SetupHardwareUpdateQ9Lists(redraw);
}
void PgfFillUpdateQ9Lists(bool redraw) {
  if (installed.PgfFillUpdateQ9Lists != nullptr) installed.PgfFillUpdateQ9Lists(redraw);
}
// The switch is not remembered here: a value passed while no entry is installed is lost, and a
// later SetProcs does not replay it.
void SetBatchWriteToTermIO(bool on) {
  if (installed.SetBatchWriteToTermIO != nullptr) installed.SetBatchWriteToTermIO(on);
}
void ActivateRemote() { Call(installed.ActivateRemote); }
void RemoteFoldersChanged() { Call(installed.RemoteFoldersChanged); }

// Returns a reference to the handle itself, so a caller can replace the store through it.
// Installing a handle changes which store is meant but moves nothing: equations put into
// ownEquations before stay there. Fetch the reference anew after SetProcs rather than keeping it
// across the call.
Buffer::NamedBuffer& EquationsHandle() {
  return installed.EquationsHandle != nullptr ? *installed.EquationsHandle : ownEquations;
}
void CalculatorUpdate() { Call(installed.CalculatorUpdate); }

// Without an installed login the answer is false, so callers that ask before writing are not held
// back.
bool LoginIsReadOnly() { return installed.LoginIsReadOnly != nullptr && installed.LoginIsReadOnly(); }
void MemoryCheckAtStart() { Call(installed.MemoryCheckAtStart); }
// The message is dropped silently when no alert is installed.
void MemoryErrorAlert(Strings::CStr message) {
  if (installed.MemoryErrorAlert != nullptr) installed.MemoryErrorAlert(message);
}

void ModuleInit() { Call(installed.ModuleInit); }

}  // namespace SettingsCalls
