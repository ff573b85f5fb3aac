// SettingsCalls: the subsystems above the settings as the settings
// procedures (`SetupProcs`, `SetupFile`) reach them: their defaults, their
// sections of the settings file, the amplifier and interface names written
// into it, the windows whose places the record keeps, the sound devices, the
// interface's state, the lists that follow the hardware choice, the batch
// link's Notebook echo and its restart, the equations store and the login
// and memory alerts. The Configuration window (config/window) switches the
// batch link through it as well.
//
// The program's start-up (`TvnInitialize::InstallSettingsCalls`) hands the
// subsystems' procedures to `SetProcs`. Every procedure here calls the
// installed one; until one is installed a call does nothing, a question
// answers FALSE (a number 0, a window nil), a settings section that nobody
// processes succeeds (TRUE), a name text is left as it was, and the
// equations store is a store of its own that nothing else sees.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/Strings.h"

// The dialog framework's record (ui/dialogs/DialogTypes.h).
namespace DialogTypes {
struct DialogRecord;
}  // namespace DialogTypes

namespace SettingsCalls {

struct Procs {
  // Defaults.
  void (*InitAdcAndDac)();             // AmplInit::InitAdcAndDac
  void (*AmplifierSetInitSettings)();  // Amplifier::SetInitSettings
  void (*SerialDefaultState)();        // SerialDialog::DefaultState
  void (*SecmSetInitSettings)();       // SECMProcs::SetInitSettings
  void (*UlmaroInitWindowsPos)();      // Ulmaro::InitWindowsPos
  // Around a store of the defaults, which puts the amplifier's and the
  // serial port's defaults in place of their settings: kept before, given
  // back when the store fails.
  void (*KeepSubsystemSettings)();
  void (*RestoreSubsystemSettings)();

  // Loading, activating and storing.
  void (*AmplifierActiveAmplToAmplKind)();  // Amplifier::ActiveAmplToAmplKind
  void (*AmplifierGetSettings)();           // Amplifier::GetSettings
  void (*AmplifierSetSettings)();           // Amplifier::SetSettings
  // The start's stimulus pool: the configured file, else the default pool;
  // FALSE when not even the default pool can be made.
  bool (*PgfPoolLoadDefPool)(bool fixWithoutAsking);  // PgfPool::LoadDefPool

  // The sections of the settings file.
  bool (*SerialProcessSettings)();                      // SerialDialog::ProcessSettings
  bool (*ShowViveroProcessSettings)(bool toDisk);       // ShowVivero::ProcessSettings
  bool (*SolChangerProcessSettings)(bool toDisk);       // SolChanger::ProcessSettings
  bool (*UlmaroProcessSettings)(bool toDisk);           // Ulmaro::ProcessSettings
  bool (*AmplifierProcessSettings)(uint8_t direction);  // Amplifier::ProcessSettings
  bool (*SecmProcessSettings)(bool toDisk);             // SECMProcs::ProcessSettings

  // The names the settings file writes for the hardware choice.
  void (*ToAmplifierName)(int32_t choice, char letter, Strings::Str text);  // Amplifier::ToAmplifierName
  void (*ToInterfaceName)(uint8_t boardType, Strings::Str text);           // Amplifier::ToInterfaceName

  // The windows whose places the record keeps (nil: not built). The
  // Amplifier window is the one the facade shows at the moment.
  DialogTypes::DialogRecord* (*AmplifierWindow)();  // Amplifier::DialogPtr
  DialogTypes::DialogRecord* OsciWindow;            // OsciDialog::Dialog
  DialogTypes::DialogRecord* ControlWindow;         // ControlDialog::Dialog
  DialogTypes::DialogRecord* ProtocolWindow;        // ProtDialog::Dialog
  DialogTypes::DialogRecord* SetupWindow;           // SetupDialogBase::Dialog
  DialogTypes::DialogRecord* PgfWindow;             // PgfDialog::Dialog
  DialogTypes::DialogRecord* OnlineWindow;          // OnlineDialog::Dialog
  DialogTypes::DialogRecord* IOControlsWindow;      // IOControls::Dialog
  DialogTypes::DialogRecord* ParametersWindow;      // ShowVivero::Dialog
  DialogTypes::DialogRecord* LockInWindow;          // LockIn::Dialog
  DialogTypes::DialogRecord* MarkerWindow;          // MarkerDialog::Dialog
  DialogTypes::DialogRecord* CalculatorWindow;      // Calculator::Dialog
  DialogTypes::DialogRecord* ParserWindow;          // ParserDialog::Dialog
  DialogTypes::DialogRecord* Graph1Window;          // OnlineGraphs::GraphDialog1
  DialogTypes::DialogRecord* Graph2Window;          // OnlineGraphs::GraphDialog2
  DialogTypes::DialogRecord* PhotometryWindow;      // Photometry::Dialog
  DialogTypes::DialogRecord* SolutionWindow;        // SolutionDialog::Dialog
  DialogTypes::DialogRecord* SolChangerWindow;      // SolChanger::Dialog
  DialogTypes::DialogRecord* ChirpWindow;           // ChirpDialog::Dialog
  // The analysis window's method selection: the slot of the active method
  // in the list and the list's scroll offset.
  void (*AnalysisSelection)(int16_t& index, int16_t& offset);  // OnlineBase
  void (*UlmaroScaleAllDialogPos)(bool capture);    // Ulmaro::ScaleAllDialogPos
  bool (*SecmScaleAllDialogPos)(bool capture);      // SECMProcs::ScaleAllDialogPos

  // Devices and the hardware choice.
  bool (*SoundAvailable)(int32_t kind);  // SoundDevices::Available
  bool (*SoundInstall)(int32_t kind);    // SoundDevices::Install
  uint8_t (*InterfaceStatus)();          // Vrl::Status
  void (*SetupHardwareUpdateQ9Lists)(bool redraw);  // SetupHardware::UpdateQ9Lists
  void (*PgfFillUpdateQ9Lists)(bool redraw);        // PgfFill::UpdateQ9Lists
  void (*SetBatchWriteToTermIO)(bool on);           // BatchComm::WriteToTermIO :=
  void (*ActivateRemote)();                         // TvnComm::Activate
  void (*RemoteFoldersChanged)();                   // TvnComm::FoldersChanged

  // The equations store (Parser::EquationsHandle).
  Buffer::NamedBuffer* EquationsHandle;
  // The open Calculator lists the store's equations anew.
  void (*CalculatorUpdate)();  // Calculator::Update

  // Program services.
  bool (*LoginIsReadOnly)();                          // Login::IsReadOnly
  void (*MemoryErrorAlert)(Strings::CStr message);    // MemoryUsage::ErrorAlert
  void (*MemoryCheckAtStart)();                       // MemoryUsage::CheckAtStart

  // The modules the settings procedures bring up (the equation parser).
  void (*ModuleInit)();
};
// Installs the subsystems' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

void InitAdcAndDac();
void AmplifierSetInitSettings();
void SerialDefaultState();
void SecmSetInitSettings();
void UlmaroInitWindowsPos();
void KeepSubsystemSettings();
void RestoreSubsystemSettings();

void AmplifierActiveAmplToAmplKind();
void AmplifierGetSettings();
void AmplifierSetSettings();
// FALSE while no pool loader is installed.
bool PgfPoolLoadDefPool(bool fixWithoutAsking);

[[nodiscard]] bool SerialProcessSettings();
bool ShowViveroProcessSettings(bool toDisk);
bool SolChangerProcessSettings(bool toDisk);
bool UlmaroProcessSettings(bool toDisk);
bool AmplifierProcessSettings(uint8_t direction);
bool SecmProcessSettings(bool toDisk);

void ToAmplifierName(int32_t choice, char letter, Strings::Str text);
void ToInterfaceName(uint8_t boardType, Strings::Str text);

DialogTypes::DialogRecord* AmplifierWindow();
DialogTypes::DialogRecord* OsciWindow();
DialogTypes::DialogRecord* ControlWindow();
DialogTypes::DialogRecord* ProtocolWindow();
DialogTypes::DialogRecord* SetupWindow();
DialogTypes::DialogRecord* PgfWindow();
DialogTypes::DialogRecord* OnlineWindow();
DialogTypes::DialogRecord* IOControlsWindow();
DialogTypes::DialogRecord* ParametersWindow();
DialogTypes::DialogRecord* LockInWindow();
DialogTypes::DialogRecord* MarkerWindow();
DialogTypes::DialogRecord* CalculatorWindow();
DialogTypes::DialogRecord* ParserWindow();
DialogTypes::DialogRecord* Graph1Window();
DialogTypes::DialogRecord* Graph2Window();
DialogTypes::DialogRecord* PhotometryWindow();
DialogTypes::DialogRecord* SolutionWindow();
DialogTypes::DialogRecord* SolChangerWindow();
DialogTypes::DialogRecord* ChirpWindow();
// FALSE (the values left as they are) while no analysis window reports one.
bool AnalysisSelection(int16_t& index, int16_t& offset);
void UlmaroScaleAllDialogPos(bool capture);
bool SecmScaleAllDialogPos(bool capture);

bool SoundAvailable(int32_t kind);
bool SoundInstall(int32_t kind);
uint8_t InterfaceStatus();
void SetupHardwareUpdateQ9Lists(bool redraw);
void PgfFillUpdateQ9Lists(bool redraw);
void SetBatchWriteToTermIO(bool on);
// Starts remote control anew after its link kind changed.
void ActivateRemote();
// The configured folders that remote commands may reach have changed.
void RemoteFoldersChanged();

// The equations store: the installed handle, or one of this module's own.
Buffer::NamedBuffer& EquationsHandle();
void CalculatorUpdate();

bool LoginIsReadOnly();
void MemoryErrorAlert(Strings::CStr message);
void MemoryCheckAtStart();

// Brings up the modules the installed procedures name.
void ModuleInit();

}  // namespace SettingsCalls
