// MainInitUt: see MainInitUt.h.
#include "shell/MainInitUt.h"

#include <iterator>
#include <string>

#include "acquisition/devices/SoundDevices.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Amplifier.h"
#include "base/LogUtil.h"
#include "base/MacEnv.h"
#include "config/SetupDialog.h"
#include "config/SetupProcs.h"
#include "files/AmplTree.h"
#include "files/AmplTreeFile.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "files/MarkerFile.h"
#include "numerics/Random.h"
#include "numerics/equations/Calculator.h"
#include "numerics/equations/Parser.h"
#include "numerics/equations/ParserDialog.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/IconWindow.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/ModWindow.h"
#include "display/oscilloscope/TraceProperty.h"
#include "shell/MainMenus.h"
#include "shell/ControlDialog.h"
#include "shell/Login.h"
#include "shell/Ulmaro.h"
#include "shell/WindowSwitch.h"
#include "protocols/editor/ProtDialog.h"

namespace MainInitUt {

namespace {

void RandomInit() { Random::InitModule(); }
void LogShutdown() { LogUtil::Shutdown(); }

// Modules not part of this build yet are listed without a procedure.
constexpr ModuleProc kSecond[] = {
    {"IconWindow", &IconWindow::InitModule},   {"OnlineDialog", nullptr},
    {"OsciDialog", nullptr},                   {"TreeProcs", nullptr},
    {"IOControls", &IOControls::InitModule},   {"ControlDialog", &ControlDialog::InitModule},
    {"ProtDialog", &ProtDialog::InitModules},  {"PgfDialog", nullptr},
    {"LockIn", nullptr},                       {"Chirp", nullptr},
    {"SetupDialog", &SetupDialog::InitModule}, {"ShowVivero", nullptr},
    {"SolFile", nullptr},                      {"SolChanger", nullptr},
    {"Amplifier", &Amplifier::InitModules},    {"SECMProcs", nullptr},
    {"ProbeSelector", nullptr},                {"Photometry", nullptr},
    {"PhotometryPgf", nullptr},                {"Filter", nullptr},
    {"SerialDialog", nullptr},                 {"MainMenus", &MainMenus::InitModule},
    {"Vivero", &Vivero::InitModule},           {"ViveroFile", &ViveroFile::InitModule},
    {"Stim", &Stim::InitModule},               {"StimFile", &StimFile::InitModule},
    {"MarkerBase", nullptr},                   {"MarkerFile", &MarkerFile::InitModule},
    {"AmplTree", &AmplTree::InitModule},       {"AmplTreeFile", &AmplTreeFile::InitModule},
    {"DialogUt", &DialogUt::InitModule},       {"WindowSwitch", &WindowSwitch::InitModule},
    {"TempBuffer", nullptr},                   {"Ulmaro", &Ulmaro::InitModule},
    {"SetupProcs", &SetupProcs::InitModule},   {"TraceProperty", nullptr},
    {"Monitor", nullptr},                      {"StimRun", nullptr},
    {"TraceMath", nullptr},                    {"FileDialog", nullptr},
    {"CursorUt", nullptr},                     {"StimGen", nullptr},
    {"Export", nullptr},                       {"Convert8to9", nullptr},
    {"Login", &Login::InitModules},            {"DataFile", &DataFile::InitModule},
    {"TraceBuffer", nullptr},                  {"SoundDevices", &SoundDevices::InitModule},
    {"CopyToClipboard", nullptr},              {"MarkerDialog", nullptr},
    {"Parser", &Parser::InitModule},           {"ParserDialog", &ParserDialog::InitModule},
    {"Calculator", &Calculator::InitModule},   {"MethodDialog", nullptr},
    {"GapFree", nullptr},                      {"CV_Method", nullptr},
    {"EIS_Method", nullptr},                   {"OCP_Method", nullptr},
    {"SqVoltammetry", nullptr},                {"Thales_Method", nullptr},
};

constexpr ModuleProc kShutdown[] = {
    {"FileIO", &FileIO::Shutdown},           {"GapFree", nullptr},
    {"MethodDialog", nullptr},               {"Calculator", &Calculator::Shutdown},
    {"ParserDialog", &ParserDialog::Shutdown}, {"Parser", &Parser::Shutdown},
    {"MarkerDialog", nullptr},               {"SolChanger", nullptr},
    {"SolFile", nullptr},                    {"PhotometryPgf", nullptr},
    {"Photometry", nullptr},                 {"ProbeSelector", nullptr},
    {"SECMProcs", nullptr},                  {"Amplifier", &Amplifier::Shutdown},
    {"OnlineDialog", nullptr},               {"ShowVivero", nullptr},
    {"SetupDialog", &SetupDialog::Shutdown}, {"Chirp", nullptr},
    {"LockIn", nullptr},                     {"PgfDialog", &PgfDialog::Shutdown},
    {"ProtDialog", nullptr},                 {"ControlDialog", &ControlDialog::Shutdown},
    {"IOControls", &IOControls::Shutdown},   {"TreeProcs", nullptr},
    {"OsciDialog", nullptr},                 {"IconWindow", &IconWindow::Shutdown},
    {"Export", nullptr},                     {"FileDialog", nullptr},
    {"Ulmaro", &Ulmaro::Shutdown},           {"SerialDialog", nullptr},
    {"StimRun", nullptr},                    {"TraceProperty", &TraceProperty::Shutdown},
    {"Login", &Login::Shutdown},             {"PgfPool", &PgfPool::Shutdown},
    {"LogUtil", &LogShutdown},               {"SetupProcs", &SetupProcs::Shutdown},
    {"TempBuffer", nullptr},                 {"SoundDevices", &SoundDevices::Shutdown},
};

void RunList(const ModuleProc* list, int32_t count, const char* suffix) {
  for (int32_t i = 0; i < count; ++i) {
    if (list[i].proc == nullptr) continue;
    MacEnv::Trace((std::string(list[i].name) + suffix).c_str());
    list[i].proc();
  }
}

}  // namespace

const ModuleProc* SecondModules(int32_t& count) {
  count = static_cast<int32_t>(std::size(kSecond));
  return kSecond;
}

const ModuleProc* ShutdownModules(int32_t& count) {
  count = static_cast<int32_t>(std::size(kShutdown));
  return kShutdown;
}

void InitFirstModules() {
  if (ModWindow::MainRootWindow() != nullptr) ModWindow::Hide(ModWindow::MainRootWindow());
  const ModuleProc first[] = {{"VrlBase", &VrlBase::InitModule},
                              {"SerialDialog", nullptr},
                              {"Random", &RandomInit},
                              {"ModDialogLoop", &ModDialogLoop::InitAllModules},
                              {"StimBase", &StimBase::InitModule}};
  RunList(first, static_cast<int32_t>(std::size(first)), "::InitModule");
}

void InitSecondModules() { RunList(kSecond, static_cast<int32_t>(std::size(kSecond)), "::InitModule"); }

void Shutdown() {
  ControlDialog::SetStatus(StimBase::StatusQuit);
  RunList(kShutdown, static_cast<int32_t>(std::size(kShutdown)), "::Shutdown");
  MacEnv::Trace("ModDialogLoop::ShutAllModules");
  ModDialogLoop::ShutAllModules();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  MacEnv::ModuleInit();
  StimBase::ModuleInit();
  Amplifier::ModuleInit();
  IOControls::ModuleInit();
  SetupProcs::ModuleInit();
  SetupDialog::ModuleInit();
  PgfDialog::ModuleInit();
  PgfPool::ModuleInit();
  Calculator::ModuleInit();
  ParserDialog::ModuleInit();
  FileIO::ModuleInit();
  SoundDevices::ModuleInit();
  IconWindow::ModuleInit();
  MainMenus::ModuleInit();
  WindowSwitch::ModuleInit();
  Ulmaro::ModuleInit();
  Login::ModuleInit();
}

}  // namespace MainInitUt
