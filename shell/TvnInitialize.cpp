// TvnInitialize: see TvnInitialize.h.
#include "shell/TvnInitialize.h"

#include "photometry/Photometry.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "platform/MacRoman.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/interface/Vrl.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9window/BravikQ9Init.h"
#include "display/oscilloscope/OsciDialog.h"
#include "protocols/editor/ProtDialog.h"
#include "acquisition/devices/SoundDevices.h"
#include "config/window/SetupDialogBase.h"
#include "config/window/SetupHardware.h"
#include "hooks/SettingsCalls.h"
#include "numerics/equations/Parser.h"
#include "program/MemoryUsage.h"
#include "remote/BatchComm.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineTree.h"
#include "analysis/editor/OnlineProcs.h"
#include "electrochem/MethodProcs.h"
#include "files/AmplTree.h"
#include "files/DataFile.h"
#include "files/MarkerBase.h"
#include "files/MarkerFile.h"
#include "files/MarkerProcs.h"
#include "hooks/ExperimentCalls.h"
#include "stimulus/CheckStim.h"
#include "acquisition/interface/VrlBase.h"
#include "electrochem/SqVoltammetry.h"
#include "hooks/TraceListCalls.h"
#include "lockin/LockInCalc.h"
#include "display/oscilloscope/Display.h"
#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "acquisition/sweeps/VectorUt.h"
#include "display/oscilloscope/OsciProcs.h"
#include "display/oscilloscope/TraceProperty.h"
#include "hooks/TraceDisplayCalls.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "base/LogUtil.h"
#include "ui/windows/MacEnv.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "config/window/SetupDialog.h"
#include "config/window/LineColors.h"
#include "config/SetupProcs.h"
#include "files/FileDialog.h"
#include "files/MarkerDialog.h"
#include "electrochem/MethodDialog.h"
#include "files/FileIO.h"
#include "numerics/equations/Calculator.h"
#include "numerics/equations/ParserDialog.h"
#include "records/StimBase.h"
#include "ui/windows/Printer.h"
#include "shell/ControlDialog.h"
#include "program/Login.h"
#include "shell/MainInitUt.h"
#include "shell/MainMenus.h"
#include "shell/MenuProcs.h"
#include "shell/WindowSwitch.h"
#include "lab/solutions/SolChanger.h"
#include "lab/solutions/SolFile.h"
#include "lab/serial/SerialDialog.h"
#include "electrochem/chirp/Chirp.h"
#include "electrochem/chirp/ChirpDialog.h"
#include "analysis/OnlineBase.h"
#include "analysis/OnlineGraphs.h"
#include "lab/solutions/SolutionDialog.h"
#include "lockin/LockIn.h"
#include "analysis/editor/OnlineDialog.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "program/Ulmaro.h"
#include "records/Tree.h"
#include "replay/ShowVivero.h"
#include "replay/TreeProcs.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfFill.h"
#include "stimulus/PgfPool.h"
#include "ui/dialogs/ButtonColors.h"
#include "ui/dialogs/FontsDialog.h"
#include "ui/dialogs/HelpDialog.h"
#include "ui/dialogs/IconWindow.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/Mouse.h"
#include "electrochem/scan/SECMProcs.h"

namespace TvnInitialize {

namespace {

enum : uint8_t { kAcquisition = 0, kAnalysis = 1, kPotentiostat = 2, kChartRecorder = 3 };

bool hardware = false;  // step 3: the amplifier and the interface are driven
// The configuration was never stored: its windows stand at the program's
// default places, not at places the user chose.
bool defaultPlaces = false;

void Splash(Strings::CStr text) {
  char line[160] = "splash ";
  Strings::Concat(line, text);
  MacEnv::Trace(line);
  MacEnv::ShowLogo(text);
}

// Runs step n: its splash text (when it has one), then its procedure.
[[nodiscard]] bool Run(int32_t n, const char* splash = nullptr) {
  char line[16] = {};
  std::snprintf(line, sizeof line, "step %d", static_cast<int>(n));
  MacEnv::Trace(line);
  if (splash != nullptr) Splash(Strings::CStr::Z(splash));
  return Steps[n] == nullptr || Steps[n]();
}

bool Setup1() { return SetupProcs::Initialize(); }
bool SwitchTargets() {
  WindowSwitch::DefineTargets();
  return true;
}
bool OpenLog() {
  if (!TellTaleFile::Exists("WriteLog.on")) return true;
  if (LogUtil::OpenLog()) LogUtil::WriteToLogString("Initialize", MacEnv::Version);
  return true;
}
bool Icons() { return IconWindow::Initialize(); }
bool Notebook() {
  MainMenus::InstallNotebookWindow();
  return true;
}
bool Menus() { return MainMenus::InstallMenus(); }
bool SetInterface() {
  Amplifier::SetInterface();
  return true;
}
// The amplifier and the interface into service; a model-9/10 amplifier that
// answers gives the program its monitor and stimulus channels and scales
// before templates are checked against them.
bool Hardware() {
  if (!Amplifier::InitializeHardware(hardware, false)) return false;
  if (StimBase::State.AmplifierKind == Amplifier::kQor9 && Vrl::Status() != 0) {
    Amplifier::SetDefaultChannels();
    AmplInit::UpdateAmplifierSettings(Setup::Settings.ActiveAmpl);
  }
  return true;
}
bool Oscilloscope() { return OsciDialog::Initialize(); }
bool Configuration() { return SetupDialog::Initialize(); }
bool ReplayWindow() { return TreeProcs::Initialize(); }
bool ParametersWindow() { return ShowVivero::Initialize(); }
bool IOControlsWindow() { return IOControls::Initialize(); }
// The template editor needs a pool to show. Before the first pool is loaded
// (step 20) its window is created with the pool instead.
bool PoolLoaded() { return PgfBase::PgfPoolRoot != nullptr && Tree::Entries(PgfBase::PgfPoolRoot) > 0; }
bool PgfEditor() { return !PoolLoaded() || PgfDialog::Initialize(); }
bool Templates() {
  if (!SetupProcs::LoadDefPool()) return false;
  return PgfDialog::Dialog.open || PgfDialog::Initialize();
}
// The Amplifier window, for the amplifier that step 8 brought into service;
// none in the analysis program without hardware.
// The Amplifier window with its items bound for the present amplifier.
bool AmplifierWindow() { return Amplifier::InitializeDialog(); }
bool Protocols() {
  // A pool that cannot be read is reported by the load; the start goes on
  // with an empty pool.
  (void)ProtDialog::Load(false, true);
  return true;
}
bool LockInWindow() { return LockIn::Initialize(false); }
bool SpectroscopyWindow() { return Chirp::Initialize(); }
bool LockInUpdate() {
  PgfFill::UpdateLockIn();
  return true;
}
bool ControlWindow() { return ControlDialog::Initialize(); }
// The protocol editor, the Markers window, the Acquisition Method window
// and the calculator.
bool ProtocolEditorAndTools() {
  return ProtDialog::Initialize() && MarkerDialog::Initialize() && MethodDialog::Initialize() &&
         Calculator::Initialize();
}
bool FileWindow() { return FileDialog::InitDialog(); }
// With "WriteAllDialogs.On" every dialog is created once so that its layout
// is written.
bool AllDialogs() {
  return ParserDialog::InitDialog() && SerialDialog::InitDialog() && ButtonColors::InitDialog() &&
         LineColors::InitDialog() && FontsDialog::InitDialog();
}
bool AddOn() { return Ulmaro::Initialize(); }
bool Help() {
  char name[48] = {};
  Strings::Assign(name, StimBase::ProgramName);
  Strings::Concat(name, ".hlp");
  // Help is optional: without a help file beside the settings the program
  // starts without help instead of stopping at a message.
  int32_t length = 0;
  // LoadFile reports a help file it cannot read; help then stays empty
  if (IOFiles::Lookup(name, length)) (void)HelpDialog::LoadFile(name);
  return true;
}
bool Settings() {
  Amplifier::InstallMenu();
  MainMenus::InitializeHelp();
  SetupProcs::ActivateSettings();
  return true;
}
bool Keys() {
  MenuProcs::LoadKeyFile();
  ControlDialog::ResetTimer();
  Login::SetFunctionAccess();
  return true;
}
bool UpdateWindows() {
  // The default places were made for other window sizes and screens: on a
  // configuration that was never stored, windows that would lie on each
  // other are moved apart, and the dialogs take their new places. A layout
  // the user stored stays as it was stored.
  if (defaultPlaces && ModWindow::SeparateWindows() > 0)
    ModDialogTools::ForAllDo(&ModDialogUt::UpdateWindowPosition);
  if (Amplifier::DialogPtr != nullptr && Amplifier::DialogPtr->open) ModDialog::Update(*Amplifier::DialogPtr);
  IOControls::UpdateSolutions(false, false);
  return true;
}
bool Communication() {
  TvnComm::Activate();
  return true;
}
// The Photometry/Imaging window (when configured), the imaging application
// and the documentation camera.
// With "WriteAllDialogs.On" the window is first made in its imaging form and
// closed again, then in its photometry form, so that both layouts are
// written; the start goes on with the photometry form.
bool PhotometryWindow() {
  if (ModDialog::WriteAllDialogs) {
    Setup::SettingsRecord& s = Setup::Settings;
    s.HideCompItems = s.HideChargeItems = s.HideDensityItems = false;
    s.PhotoKind = 0;
    s.ImagingKind = 1;
    if (!Photometry::Initialize(false)) return false;
    Photometry::Deactivate();
    s.PhotoKind = 1;
    s.ImagingKind = 0;
  }
  return Photometry::Initialize(false);
}
bool Imaging() { return Photometry::ImagingStart(true); }
bool Pallix() { return Photometry::PallixStart(true); }
bool StartupProtocol() { return ControlDialog::RunProtocolbyName(Setup::Settings.StartProtocol); }
// The analysis: its result matrix and the configured analysis file.
bool Analysis() { return OnlineDialog::Initialize(); }
bool Welcome() {
  SetupProcs::Welcome();
  return true;
}
bool InactivityTimer() {
  Login::StartInactivityTimer();
  return true;
}

// The configured serial port, opened with its start-up string (a port that
// cannot be opened is reported and start-up goes on).
bool SerialIO() {
  (void)SerialDialog::OpenPort();  // a port that cannot be opened is said in the Notebook and start-up goes on
  return true;
}

constexpr StepProc kDefaultSteps[kSteps + 1] = {
    nullptr,           &Setup1,   &OpenLog,  nullptr,  &SwitchTargets, &Icons,    &Notebook,         &SetInterface,
    &Hardware,         &Oscilloscope, &SECMProcs::InitDialog, &Configuration, &ReplayWindow, &SolFile::Initialize, &SolChanger::Initialize, &ParametersWindow,
    &SerialIO,         &IOControlsWindow, &Analysis, &PgfEditor, &Templates, &AmplifierWindow, &PhotometryWindow, &LockInWindow,
    &LockInUpdate,     &SpectroscopyWindow, &ControlWindow, &ProtocolEditorAndTools, &FileWindow, &Imaging, &Pallix, &AddOn,
    &AllDialogs,       &Protocols, &Help,    &Menus,   &Settings,     &Keys,     &Communication,    &UpdateWindows,
    &StartupProtocol,  &Welcome,  nullptr,   &InactivityTimer, nullptr,
};

bool NoAcquisition() { return StimBase::State.AnalysisEdition; }

// The message of a Replay window that could not be created. In the analysis
// program the reason is known: its experiments carry the analysis add-on's
// tree, and the add-on is not installed with this program, so it cannot
// start at all; the user is told so and where the data can be analysed.
std::string ReplayWindowFailure() {
  std::string text = "Replay window could not be created";
  if (StimBase::ProgramKind != kAnalysis) return text;
  const std::string program = Strings::ToStd(Strings::CStr(StimBase::ProgramName));
  text += Alert::LF;
  text += program + "'s analysis add-on is not installed, so " + program +
          " cannot start: open and analyse experiments with Torvane.";
  return text;
}

// Opens the file named by DataFile read-only, without a chooser and without
// the file-access check.
bool OpenDataFileReadOnly() { return FileIO::OpenFiles(true, false, 5, true); }

}  // namespace

StepProc Steps[kSteps + 1] = {};

void ResetSteps() {
  for (int32_t i = 0; i <= kSteps; ++i) Steps[i] = kDefaultSteps[i];
}

void DeviceSplash(Strings::Str text) {
  const Setup::SettingsRecord& s = Setup::Settings;
  const uint8_t kind = StimBase::ProgramKind;
  const uint8_t ampl = s.ActiveAmpl;
  const bool interfaceName = kind == kAnalysis || kind == kChartRecorder || (kind == kAcquisition && ampl > 6) ||
                             (kind == kPotentiostat && (ampl == 0 || ampl == 2 || ampl > 6));
  char name[80] = {};
  if (interfaceName) {
    Amplifier::ToInterfaceName(s.ADBoard, name);
  } else {
    Amplifier::ToAmplifierName(ampl, s.AmplVersion, name);
  }
  Strings::Assign(text, "Initializing ");
  Strings::Concat(text, name);
  Strings::Concat(text, " ... ");
}

void InitAllModules() {
  Mouse::SetWaitCursor();
  MainInitUt::InitFirstModules();
  StimBase::InitVersion();
  char splash[80] = "Initializing ";
  Strings::Concat(splash, StimBase::ProgramName);
  Strings::Concat(splash, " ...");
  Splash(splash);
  MainInitUt::InitSecondModules();
  MacEnv::Trace("TvnComm::InitModules");
  TvnComm::ModuleInit();
}

bool Initialize(bool afterStartDialog) {
  StimBase::StateRecord& state = StimBase::State;
  const uint8_t kind = StimBase::ProgramKind;
  const bool amplOnly = StimBase::AmplOnly;
  if (state.ProgramStatus >= StimBase::StatusQuit) return false;
  // Read before any step: taking the present settings into the
  // configuration restamps its header.
  defaultPlaces = Setup::Settings.Header.NeverStored;
  if (!Run(1)) return false;
  (void)Run(2);  // the start goes on without this step, which reports its own failure
  (void)Run(3);  // the start goes on without this step, which reports its own failure
  hardware = !state.HardwareOff && !NoAcquisition();
  (void)Run(4);  // the window-switch targets: a step that cannot fail
  if (!Run(5, "Initializing IconWindow ...")) return false;
  (void)Run(6, "Initializing Notebook ...");  // the start goes on without this step, which reports its own failure
  if (!NoAcquisition()) {
    (void)Run(7);  // the start goes on without this step, which reports its own failure
    char device[128] = {};
    DeviceSplash(device);
    Splash(device);
  }
  if (!Run(8)) return false;
  if (!Run(9, "Initializing Oscilloscope ...")) return false;
  if (!Run(10, "Initializing Mirelt ...")) return false;
  if (!Run(11, "Initializing Configuration ...")) return false;
  if (!Run(12, "Initializing Replay ...")) {
    const std::string message = ReplayWindowFailure();
    Alert::OK(Strings::CStr::Of(message));
    // A run without a window shows no alert and no Notebook: the terminal
    // says why the program ends.
    std::string line = message;
    std::replace(line.begin(), line.end(), Alert::LF[0], '\n');
    std::fprintf(stderr, "%s\n", MacRoman::ToUtf8(line).c_str());
    return false;
  }
  if (!Run(13, "Initializing Solution Base ...")) return false;
  if (!Run(14, "Initializing Solution Changer ...")) return false;
  if (!Run(15, "Initializing Data Parameters ...")) return false;
  if (!NoAcquisition()) SerialDialog::CheckDeviceName();
  if (!NoAcquisition() && Setup::Settings.SerialOn != 0) (void)Run(16, "Initializing Serial I/O ...");  // the start goes on without this step, which reports its own failure
  if (!Run(17)) {
    Splash("Initializing I/O Controls ...");
    return false;
  }
  if (!Run(18, "Initializing Analysis ...")) return false;
  if (!Run(19, "Initializing PGF Editor ...")) return false;
  if (!amplOnly && !Run(20, "Loading PGF Templates ...")) return false;
  const char* amplifierSplash = kind == kAcquisition    ? "Initializing Amplifier Window ..."
                                : kind == kPotentiostat ? "Initializing Potentiostat Window ..."
                                                        : nullptr;
  if (!Run(21, amplifierSplash)) return false;
  if (!NoAcquisition() && !Run(22, "Initializing Photometry Window ...")) return false;
  if (Setup::Settings.LockInOn && !Run(23, "Initializing LockIn ...")) return false;
  (void)Run(24);  // the start goes on without this step, which reports its own failure
  if (Setup::Settings.SpectroscopyOn && !Run(25, "Initializing Spectroscopy ...")) return false;
  if (!Run(26, "Initializing Control Window ...")) return false;
  if (!Run(27, "Initializing Protocol Editor ...")) return false;
  if (!amplOnly && !Run(28)) return false;
  if (!NoAcquisition() && !Run(29, "Initializing Imaging ...")) return false;
  if (!NoAcquisition() && !Run(30, "Initializing Pallix ...")) return false;
  if (kind == kAnalysis && !Run(31, "Initializing Fit Window ...")) return false;
  if (ModDialog::WriteAllDialogs && !Run(32)) return false;
  if (!amplOnly || (kind == kAcquisition && !state.NoBoard)) (void)Run(33, "Loading Protocols ...");  // the start goes on without this step, which reports its own failure
  (void)Run(34, "Loading help file ...");  // the start goes on without this step, which reports its own failure
  if (!Run(35, "Initializing Menus ...")) return false;
  (void)Run(36);  // the start goes on without this step, which reports its own failure
  (void)Run(37, "Loading Keys File ...");  // the start goes on without this step, which reports its own failure
  if (Setup::Settings.BatchCommKind != 0) (void)Run(38, "Activating Communication ...");  // the start goes on without this step, which reports its own failure
  (void)Run(39, "Updating Windows ...");  // the start goes on without this step, which reports its own failure
  if (!Run(40)) Alert::OK("Startup Protocol could not be executed.");
  if (!state.GlpMode) (void)Run(41);  // the start goes on without this step, which reports its own failure
  // Step 42: the start-up data file.
  (void)Run(42);  // the start goes on without this step, which reports its own failure
  bool showFileDialog = false;
  if (state.ProgramStatus < StimBase::StatusQuit && !amplOnly) {
    if (!AutoLoadDataFile() && !DataFromCommandLine(showFileDialog)) showFileDialog = Setup::Settings.AskForData;
  }
  // The File window: brought to the front at once after the start-up
  // dialog (the main loop runs already), else the window the loop starts
  // with.
  if (showFileDialog && FileDialog::Initialize()) {
    // Its own place lies on the windows the settings placed at the screen's
    // top left: it goes where it covers none, so that the first window
    // brought to the front moves none of them.
    if (ModWindow::PlaceClear(FileDialog::Dialog.macWindow)) ModDialogUt::UpdateWindowPosition(FileDialog::Dialog);
    if (afterStartDialog) {
      (void)FileDialog::Initialize();  // a window that cannot be made leaves the program without it, as the amplifier-only edition
    } else {
      StimBase::FirstDialogPtr = &FileDialog::Dialog;
    }
  }
  if (state.GlpMode) (void)Run(43);  // the start goes on without this step, which reports its own failure
  (void)Run(44);  // the start goes on without this step, which reports its own failure
  MacEnv::CommandLine[0] = 0;
  MacEnv::HideLogo();
  Mouse::SetArrowCursor();
  return true;
}

bool DataFromCommandLine(bool& showFileDialog) {
  char file[256] = {};
  if (!MacEnv::GetFileFromCommandLine(file, ".dat")) return false;
  Strings::Assign(Setup::Settings.DataFile, file);
  if (!OpenDataFileReadOnly()) showFileDialog = true;
  return true;
}

bool AutoLoadDataFile() {
  if (StimBase::State.GlpMode) return false;
  char line[256] = {};
  if (!TellTaleFile::FirstLine("ReadDataFile.On", line)) return false;
  if (line[0] != 0) {
    char folder[256] = {}, name[256] = {};
    IOBase::ExtractPathAndName(line, folder, name);
    if (folder[0] == 0) IOBase::ExtractPath(Setup::Settings.DataFile, folder);
    Strings::Assign(Setup::Settings.DataFile, folder);
    Strings::Concat(Setup::Settings.DataFile, name);
  }
  return OpenDataFileReadOnly();
}

void Shutdown() {
  Mouse::SetWaitCursor();
  // Every way out of the main loop (also one that did not pass the quit
  // check) ends a running series before the experiment is closed.
  MainMenus::EndAcquisition();
  MacEnv::Trace("TvnComm::Close");
  TvnComm::Close();
  MainInitUt::Shutdown();
  MacEnv::HideLogo();
}

namespace {
// The subsystems' settings while a store of the defaults is written.
struct KeptSettings {
  AmplSettings::SectionRecord amplifier{};
  bool amplifierDefaults = false;
  SerialDialog::SerialRecord serial{};
};
KeptSettings kept;
}  // namespace

void InstallSettingsCalls() {
  SettingsCalls::SetProcs(SettingsCalls::Procs{
      .InitAdcAndDac = Amplifier::InitAdcAndDac,
      .AmplifierSetInitSettings = Amplifier::SetInitSettings,
      .SerialDefaultState = SerialDialog::DefaultState,
      .SecmSetInitSettings = SECMProcs::SetInitSettings,
      .UlmaroInitWindowsPos = Ulmaro::InitWindowsPos,
      .KeepSubsystemSettings =
          [] { kept = KeptSettings{AmplSettings::Section, AmplSettings::DefaultConfig, SerialDialog::SerialParams}; },
      .RestoreSubsystemSettings =
          [] {
            AmplSettings::Section = kept.amplifier;
            AmplSettings::DefaultConfig = kept.amplifierDefaults;
            SerialDialog::SerialParams = kept.serial;
          },
      .AmplifierActiveAmplToAmplKind = Amplifier::ActiveAmplToAmplKind,
      .AmplifierGetSettings = Amplifier::GetSettings,
      .AmplifierSetSettings = Amplifier::SetSettings,
      .PgfPoolLoadDefPool = PgfPool::LoadDefPool,
      .SerialProcessSettings = SerialDialog::ProcessSettings,
      .ShowViveroProcessSettings = ShowVivero::ProcessSettings,
      .SolChangerProcessSettings = SolChanger::ProcessSettings,
      .UlmaroProcessSettings = Ulmaro::ProcessSettings,
      .AmplifierProcessSettings = Amplifier::ProcessSettings,
      .SecmProcessSettings = SECMProcs::ProcessSettings,
      .ToAmplifierName = Amplifier::ToAmplifierName,
      .ToInterfaceName = Amplifier::ToInterfaceName,
      .AmplifierWindow = [] { return Amplifier::DialogPtr; },
      .OsciWindow = &OsciDialog::Dialog,
      .ControlWindow = &ControlDialog::Dialog,
      .ProtocolWindow = &ProtDialog::Dialog,
      .SetupWindow = &SetupDialogBase::Dialog,
      .PgfWindow = &PgfDialog::Dialog,
      .OnlineWindow = &OnlineDialog::Dialog,
      .IOControlsWindow = &IOControls::Dialog,
      .ParametersWindow = &ShowVivero::Dialog,
      .LockInWindow = &LockIn::Dialog,
      .MarkerWindow = &MarkerDialog::Dialog,
      .CalculatorWindow = &Calculator::Dialog,
      .ParserWindow = &ParserDialog::Dialog,
      .Graph1Window = &OnlineGraphs::GraphDialog1,
      .Graph2Window = &OnlineGraphs::GraphDialog2,
      .PhotometryWindow = &Photometry::Dialog,
      .SolutionWindow = &SolutionDialog::Dialog,
      .SolChangerWindow = &SolChanger::Dialog,
      .ChirpWindow = &ChirpDialog::Dialog,
      .AnalysisSelection =
          [](int16_t& index, int16_t& offset) {
            // Only an analysis in use has a selection to keep.
            if (OnlineBase::OnlineRoot == nullptr || OnlineBase::ActiveMethodIndex < 1) return;
            index = static_cast<int16_t>(OnlineBase::ActiveMethodIndex);
            offset = static_cast<int16_t>(OnlineBase::MethodScrollOffset);
          },
      .UlmaroScaleAllDialogPos = Ulmaro::ScaleAllDialogPos,
      .SecmScaleAllDialogPos = SECMProcs::ScaleAllDialogPos,
      .SoundAvailable = SoundDevices::Available,
      .SoundInstall = SoundDevices::Install,
      .InterfaceStatus = Vrl::Status,
      .SetupHardwareUpdateQ9Lists = SetupHardware::UpdateQ9Lists,
      .PgfFillUpdateQ9Lists = PgfFill::UpdateQ9Lists,
      .SetBatchWriteToTermIO = [](bool on) { BatchComm::WriteToTermIO = on; },
      .ActivateRemote = TvnComm::Activate,
      .RemoteFoldersChanged = TvnComm::FoldersChanged,
      .EquationsHandle = &Parser::EquationsHandle,
      .CalculatorUpdate = Calculator::Update,
      .LoginIsReadOnly = Login::IsReadOnly,
      .MemoryErrorAlert = MemoryUsage::ErrorAlert,
      .MemoryCheckAtStart = MemoryUsage::CheckAtStart,
      .ModuleInit = Parser::ModuleInit,
  });
}

namespace {
// The editors that show records of a closing experiment finish first: the
// solution editor (bound to the data file's solutions or the base's), the
// stimulus editor showing a replayed series.
void ExperimentClosing() {
  if (SolutionDialog::Dialog.open && SolutionDialog::Dialog.visible) SolutionDialog::HandleDone();
  PgfDialog::CloseIfShowReplay();
}
}  // namespace

void InstallExperimentCalls() {
  ExperimentCalls::SetProcs(ExperimentCalls::Procs{
      .FillDefaultStimRoot = PgfPool::FillDefaultRoot,
      .FillDefaultStimulation = PgfPool::FillDefaultStimulation,
      .FillDefaultChannel = PgfPool::FillDefaultChannel,
      .FillDefaultStimSegment = PgfPool::FillDefaultStimSegment,
      .ComputeChannelIsFixed = CheckStim::ComputeChannelIsFixed,
      .ComputeFixed = CheckStim::ComputeFixed,
      .PgfPoolRoot = [] { return PgfBase::PgfPoolRoot; },
      .PgfBaseModuleInit = PgfBase::ModuleInit,
      .OnlineRamSizes = [] { return std::span<const int32_t>(OnlineTree::RamSizes); },
      .OnlineFileSizes = [] { return std::span<const int32_t>(OnlineFile::FileSizes); },
      .OnlineFileToRam = OnlineFile::FileToRam,
      .OnlineRamToFile = OnlineFile::RamToFile,
      .OnlineRecordInit = OnlineFile::RecordInit,
      .OnlineFillDefaultRoot = OnlineProcs::FillDefaultRoot,
      .OnlineLoadResult = [] { return OnlineFile::LoadResult; },
      .AmplifierUseStateTree = Amplifier::UseStateTree,
      .AmplifierMapTrace = Amplifier::MapTrace,
      .AmplifierMoveStates = Amplifier::MoveStates,
      .AmplifierFileToState = Amplifier::FileToState,
      .AmplifierStateToFile = Amplifier::StateToFile,
      .AmplifierFileV8ToStateV9 = Amplifier::FileV8ToStateV9,
      .AmplifierStateV9ToFileV8 = Amplifier::StateV9ToFileV8,
      .AmplifierModuleInit = Amplifier::ModuleInit,
      .DefineSolTree = SolFile::DefineSolTree,
      .DefaultSolRoot = SolFile::DefaultSolRoot,
      .SolTreeLoadResult = SolFile::TreeLoadResult,
      .ExperimentClosing = &ExperimentClosing,
      .MethodCreate = MethodProcs::Create,
      .MethodShutdown = MethodProcs::Shutdown,
      .MethodDelete = MethodProcs::Delete,
      .MethodGetEntries = MethodProcs::GetEntries,
      .MethodLoadFromFile = MethodProcs::LoadFromFile,
      .MethodAppendToFile = MethodProcs::AppendToFile,
      .MethodStoreToFile = MethodProcs::StoreToFile,
      .MethodStoreToBundle = MethodProcs::StoreToBundle,
      .MethodCloseFile = MethodProcs::CloseFile,
      .DefineAmplTree = AmplTree::DefineTree,
      .FillDefaultAmplRoot = AmplTree::FillDefaultRoot,
      .AmplTreeModuleInit = AmplTree::ModuleInit,
      .MarkerRamSizes = [] { return std::span<const int32_t>(MarkerBase::RamSizes); },
      .MarkerFileSizes = [] { return std::span<const int32_t>(MarkerFile::FileSizes); },
      .MarkerFileToRam = MarkerFile::FileToRam,
      .MarkerRamToFile = MarkerFile::RamToFile,
      .MarkerRecordInit = MarkerFile::RecordInit,
      .FillDefaultMarkerRoot = MarkerProcs::FillDefaultRoot,
      .AddMarker = MarkerDialog::AddMarker,
      .MarkerProcsModuleInit = MarkerProcs::ModuleInit,
      .DeallocateRoot = DataFile::DeallocateRoot,
      .LoginIsGLP = Login::IsGLP,
      .LoginIsReadOnly = Login::IsReadOnly,
      .LoginModuleInit = Login::ModuleInit,
  });
}

void InstallTraceListCalls() {
  TraceListCalls::SetProcs(TraceListCalls::Procs{
      .OsciWindow = &OsciDialog::Dialog,
      .GetLeakToMainTrace = Display::GetLeakToMainTrace,
      .AmplifierTraceToTcAmplKind = Amplifier::Trace_to_TcAmplKind,
      .AmplifierUpdateAdcMenu = Amplifier::UpdateAdcMenu,
      .AmplifierUpdateDacMenu = Amplifier::UpdateDacMenu,
      .AmplifierDisableStimDACsInList = Amplifier::DisableStimDACsInList,
      .SwvAppendName = SqVoltammetry::AppendName,
      .LockInExtendedMode =
          [](uint8_t& mode) {
            if (!LockInCalc::ExtendedFields || LockInCalc::LockInPtr == nullptr) return false;
            mode = LockInCalc::LockInPtr->LMode;
            return true;
          },
      .NumberAdcChannels = [] { return VrlBase::NumberAdcChannels; },
      .NumberDacChannels = [] { return VrlBase::NumberDacChannels; },
  });
}

void InstallTraceDisplayCalls() {
  TraceDisplayCalls::SetProcs(TraceDisplayCalls::Procs{
      .AllocateTempBuffer =
          [](int32_t traceCount, float*& buffer, int32_t& bytes) {
            return Display::AllocateTempBuffer(traceCount, buffer, bytes);
          },
      .GetLeakTrace = Display::GetLeakTrace,
      .GetScaleIndex = Display::GetScaleIndex,
      .DisplaySweep = Display::Sweep,
      .Wipe = Display::Wipe,
      .ForgetLastDrawn = [] { Display::Last = {}; },
      .RecordsRemoved =
          [] {
            Display::Last = {};
            Display::FlushTraces();
            TempBuffer::Clear();
          },
      .DrawLast = OsciProcs::DrawLast,
      .SetPage = OsciProcs::SetPage,
      .TraceBufferIndex = TraceProperty::TBufferCorrIndex,
      .TraceBufferCount = [] { return TraceBuffer::Count; },
      .TraceBufferTrace = [](int32_t b) { return TraceBuffer::Trace(b); },
      .TraceBufferData = [](int32_t b) { return TraceBuffer::Data(b); },
      .ConvertFormat = VectorUt::ConvertFormat,
      .VectorUtModuleInit = VectorUt::ModuleInit,
      .ControlWindow = &ControlDialog::Dialog,
  });
}

void InstallPrinterCalls() {
  Printer::DialogsAllowed = [] { return StimBase::State.ShowAlerts != 0; };
  // Prints without dialogs go next to the open experiment, named after it;
  // without one the printer's own default.
  Printer::QuietPath = [] {
    const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    if (!h.DataFileRec.isOpen || h.DataFileName[0] == 0) return std::string();
    char pdf[IOBase::PathCapacity] = {};
    FileIO::WithExtension(Strings::CStr(h.DataFileName), ".pdf", pdf);
    return IOBase::HostPath(pdf);
  };
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  InstallSettingsCalls();
  InstallExperimentCalls();
  InstallTraceListCalls();
  InstallTraceDisplayCalls();
  InstallPrinterCalls();
  // The module lists import (and initialise) the windows and services the
  // steps call; help and the dialogs whose layouts are written on request
  // are those the lists do not cover.
  MainInitUt::ModuleInit();
  HelpDialog::ModuleInit();
  ButtonColors::ModuleInit();
  LineColors::ModuleInit();
  FontsDialog::ModuleInit();
  MenuProcs::ModuleInit();
  ControlDialog::ModuleInit();
  ResetSteps();
}

}  // namespace TvnInitialize
