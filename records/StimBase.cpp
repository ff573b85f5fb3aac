// StimBase: see StimBase.h.
#include "records/StimBase.h"

#include <cstring>

#include "base/Bytes.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "hooks/ExperimentCalls.h"
#include "ui/windows/MacEnv.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "base/TellTaleFile.h"
#include "records/Stim.h"
#include "records/TreeDefs.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "config/Setup.h"

namespace StimBase {

// Holds the program-wide state and identity variables and gives them their start values.
// InitModule resets the whole state record and chooses some defaults by ProgramKind, which must
// therefore be set first. InitVersion has to run after it, because it fills in flags and a
// settings file name that InitModule would wipe out. ModuleInit only prepares the modules used
// here and calls neither of the two.
uint8_t ProgramKind = 0;
bool AmplOnly = false;
char ProgramName[40] = {};
char TextVersion[40] = {};
char SettingsFile[256] = {};
char ApplHomePath[256] = {};
void* FirstDialogPtr = nullptr;
const BlowFish::KeyRecord* EncryptionKey = nullptr;
const BlowFish::KeyRecord* SettingsKey = nullptr;
StateRecord State{};

void InitModule() {
  Strings::Clear(SettingsFile);
  Strings::Clear(ApplHomePath);
  EncryptionKey = nullptr;
  SettingsKey = nullptr;
  FirstDialogPtr = nullptr;

  // Sets every field to zero, false or null, so the lines below name mainly the defaults that
  // differ; anything put into State earlier is lost.
  State = StateRecord{};
  State.MaxSamplePoints = 500000;
  State.MaxStimPoints = 2000000;
  State.DacsAllocated = 5;
  // Keeps the count within 2 to 9 whatever default is written above.
  if (State.DacsAllocated < 2) State.DacsAllocated = 2;
  if (State.DacsAllocated > 9) State.DacsAllocated = 9;
  // Zero would mean that a slot holds samples from the first point on, so each empty slot needs
  // the explicit -1.
  for (auto& e : State.TraceDisplay) e.FirstPoint = -1;
  State.DisplayEnd = 1.0;
  State.FirstFlaggedTrace = 1;
  State.ClampActive = true;
  State.HardwareAccess = true;
  State.TimerStart = RealTime::Midnight();
  for (auto& r : State.ResistanceRestart) r = true;
  State.RecordingMode = 3;
  State.ModeItem = 2;
  State.CurrentSign = true;
  State.MaxInVolts = 10.24;
  State.MaxOutVolts = 10.24;
  State.TestDovurInterval = 2e-5;
  State.TestDovurScale = 1.0;
  State.PageNumber = 1.0;
  State.NewYRange = true;
  State.MaxDigitalIn = 15;
  State.MaxDigitalOut = 15;
  State.ShowAlerts = true;
  TreeTools::ClearTreeHandle(State.DataFile);

  State.GlpMode = ExperimentCalls::LoginIsGLP();
  State.LoginRequired = State.GlpMode;

  // The potentiostat is tested by itself first; the comparison after it then covers kinds 0 and 1,
  // and the chart kind falls to the last branch.
  if (ProgramKind == KindPotentiostat) {
    State.AmplifierKind = 0;
    State.SlowAcquisition = true;
  } else if (ProgramKind <= KindAnalysis) {
    State.AmplifierKind = 0;
  } else {
    State.AmplifierKind = 4;  // no controllable amplifier
  }

  // Marker files switch service options, but never in GLP mode.
  if (!State.GlpMode) {
    State.HardwareOff = TellTaleFile::Exists("ForceVrl.Off");
    State.AllowTestDac = TellTaleFile::Exists("AllowTestDac.On");
    State.SlowAcquisition = TellTaleFile::Exists("AllowSlowAq.On");
  }
}

void InitVersion() {
  Strings::Assign(ProgramName, MacEnv::LongName);

  // The text after the blank is kept, with its v: in "Prog v2" the match is at 4, so two
  // characters from 5 on give "v2". Without a match, or with one at 0, TextVersion stays as it
  // was.
  const int32_t at = Strings::Search(MacEnv::Version, " v", 0);
  if (at > 0) {
    char rest[sizeof(MacEnv::Version)] = {};
    Strings::Substring(rest, MacEnv::Version, at + 1, Strings::Length(MacEnv::Version) - at - 1);
    Strings::Assign(TextVersion, rest);
  }

  switch (ProgramKind) {
    case KindAcquisition:
    case KindPotentiostat:
    case KindChart:
      State.NoHardware = false;
      State.AnalysisEdition = false;
      break;
    case KindAnalysis:
      State.NoHardware = true;
      State.AnalysisEdition = true;
      break;
    default:
      State.NoHardware = true;
      State.AnalysisEdition = false;
      break;
  }

  // Must be read before the command line is handled, since that can change the current directory.
  IOFiles::GetDirectory(ApplHomePath);

  // A settings file name set beforehand wins: the command line is then not looked at, neither for
  // a settings file nor for a data file.
  if (Strings::Length(MacEnv::CommandLine) > 0 && Strings::Length(SettingsFile) == 0) {
    char arg[256] = {};
    if (MacEnv::GetFileFromCommandLine(arg, ".set")) {
      // A relative name means the folder the program was started from; its
      // folder then becomes the current one.
      Strings::Assign(SettingsFile, arg);
      char folder[256] = {};
      IOBase::ExtractPath(SettingsFile, folder);
      (void)IOFiles::SetDirectory(folder);  // the settings file is opened by its full path; a missing folder shows when a file in it is opened, which reports it
    }
    // Opening a data file from the command line switches the hardware off. If no settings file was
    // named, the one in the program's own folder is taken, provided that folder can be made
    // current.
    if (MacEnv::GetFromCommandLine(arg, ".dat")) {
      State.HardwareOff = true;
      char exe[256] = {};
      if (Strings::Length(SettingsFile) == 0 && MacEnv::GetFromCommandLine(exe, ".exe")) {
        char folder[256] = {};
        IOBase::ExtractPath(exe, folder);
        if (Strings::Length(folder) > 0 && IOFiles::SetDirectory(folder)) {
          Strings::Assign(SettingsFile, folder);
          Strings::Concat(SettingsFile, ProgramName);
          Strings::Concat(SettingsFile, ".set");
        }
      }
    }
  }
  // Last resort: a bare file name without a folder, which is looked up in the current directory.
  if (Strings::Length(SettingsFile) == 0) {
    Strings::Assign(SettingsFile, ProgramName);
    Strings::Concat(SettingsFile, ".set");
  }
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  IOFiles::ModuleInit();
  Vivero::ModuleInit();
  Setup::ModuleInit();
  Stim::ModuleInit();
  TreeDefs::ModuleInit();
  Bytes::ModuleInit();
  IOBase::ModuleInit();
  ExperimentCalls::LoginModuleInit();
  MacEnv::ModuleInit();
  RealTime::ModuleInit();
  Strings::ModuleInit();
  TellTaleFile::ModuleInit();
  TreeTools::ModuleInit();
}

}  // namespace StimBase
