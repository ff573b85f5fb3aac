// MainInitUt: see MainInitUt.h.
#include "shell/MainInitUt.h"

#include <iterator>
#include <string>

#include "acquisition/devices/SoundDevices.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/sweeps/GapFree.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "amplifier/control/Monitor.h"
#include "display/oscilloscope/CursorUt.h"
#include "display/oscilloscope/OsciDialog.h"
#include "files/Convert8to9.h"
#include "files/FileDialog.h"
#include "files/MarkerDialog.h"
#include "numerics/Filter.h"
#include "analysis/editor/OnlineDialog.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "amplifier/control/Amplifier.h"
#include "base/LogUtil.h"
#include "ui/windows/MacEnv.h"
#include "config/window/SetupDialog.h"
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
#include "numerics/equations/TraceMath.h"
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
#include "program/Login.h"
#include "lab/probes/ProbeSelector.h"
#include "lab/solutions/SolChanger.h"
#include "lab/solutions/SolFile.h"
#include "lab/serial/SerialDialog.h"
#include "program/Ulmaro.h"
#include "shell/WindowSwitch.h"
#include "electrochem/chirp/Chirp.h"
#include "export/Export.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "lockin/LockIn.h"
#include "protocols/editor/ProtDialog.h"
#include "replay/ShowVivero.h"
#include "replay/TreeProcs.h"
#include "electrochem/scan/SECMProcs.h"
#include "electrochem/Thales_Method.h"
#include "electrochem/CV_Method.h"
#include "electrochem/OCP_Method.h"
#include "electrochem/EIS_Method.h"
#include "electrochem/MethodDialog.h"
#include "electrochem/SqVoltammetry.h"

namespace MainInitUt {

namespace {

// Takes the program's modules through their set-up and their end by walking tables of named
// procedures. RunList traces a name and then calls the procedure beside it, so the position in a
// table is the order of execution. InitFirstModules belongs before InitSecondModules, because it
// brings up the dialog framework and the shared records; Shutdown later ends the listed modules
// and closes that framework last. ModuleInit is a separate pass that runs once, calls the modules'
// own ModuleInit procedures and traces nothing.
void RandomInit() { Random::InitModule(); }
// At the end of the program the log's close has no one left to tell.
void LogShutdown() { (void)LogUtil::Shutdown(); }

// A module with nothing to set up at run time is listed without a procedure:
// MarkerBase, whose record sizes are constants.
constexpr ModuleProc kSecond[] = {
    {"IconWindow", &IconWindow::InitModule},   {"OnlineDialog", &OnlineDialog::InitModules},
    {"OsciDialog", &OsciDialog::InitModule},   {"TreeProcs", &TreeProcs::InitModules},
    {"IOControls", &IOControls::InitModule},   {"ControlDialog", &ControlDialog::InitModule},
    {"ProtDialog", &ProtDialog::InitModules},  {"PgfDialog", &PgfDialog::InitModules},
    {"LockIn", &LockIn::InitModules},           {"Chirp", &Chirp::InitModules},
    {"SetupDialog", &SetupDialog::InitModule}, {"ShowVivero", &ShowVivero::InitModule},
    {"SolFile", &SolFile::InitAllModules},     {"SolChanger", &SolChanger::InitModule},
    {"Amplifier", &Amplifier::InitModules},    {"SECMProcs", &SECMProcs::InitAllModules},
    {"ProbeSelector", &ProbeSelector::InitModule}, {"Photometry", &Photometry::InitModule},
    {"PhotometryPgf", &PhotometryPgf::InitImaging}, {"Filter", &Filter::InitModule},
    {"SerialDialog", &SerialDialog::InitModule}, {"MainMenus", &MainMenus::InitModule},
    {"Vivero", &Vivero::InitModule},           {"ViveroFile", &ViveroFile::InitModule},
    {"Stim", &Stim::InitModule},               {"StimFile", &StimFile::InitModule},
    {"MarkerBase", nullptr},                   {"MarkerFile", &MarkerFile::InitModule},
    {"AmplTree", &AmplTree::InitModule},       {"AmplTreeFile", &AmplTreeFile::InitModule},
    {"DialogUt", &DialogUt::InitModule},       {"WindowSwitch", &WindowSwitch::InitModule},
    {"TempBuffer", &TempBuffer::InitModule},   {"Ulmaro", &Ulmaro::InitModule},
    {"SetupProcs", &SetupProcs::InitModule},   {"TraceProperty", &TraceProperty::InitModule},
    {"Monitor", &Monitor::InitModule},         {"StimRun", &StimRun::InitModule},
    {"TraceMath", &TraceMath::InitModule},    {"FileDialog", &FileDialog::InitModule},
    {"CursorUt", &CursorUt::InitModule},       {"StimGen", &StimGen::InitModule},
    {"Export", &Export::InitAllModules},      {"Convert8to9", &Convert8to9::InitOldModules},
    {"Login", &Login::InitModules},            {"DataFile", &DataFile::InitModule},
    {"TraceBuffer", &TraceBuffer::InitModule}, {"SoundDevices", &SoundDevices::InitModule},
    {"CopyToClipboard", &CopyToClipboard::InitModule}, {"MarkerDialog", &MarkerDialog::InitModule},
    {"Parser", &Parser::InitModule},           {"ParserDialog", &ParserDialog::InitModule},
    {"Calculator", &Calculator::InitModule},   {"MethodDialog", &MethodDialog::InitModule},
    {"GapFree", &GapFree::InitModule},         {"CV_Method", &CV_Method::InitModule},
    {"EIS_Method", &EIS_Method::InitModule},  {"OCP_Method", &OCP_Method::InitModule},
    {"SqVoltammetry", &SqVoltammetry::InitModule}, {"Thales_Method", &Thales_Method::InitModule},
};

// The order here is not simply the set-up order turned round. From ShowVivero to IconWindow the
// dialogs do end in the reverse of their places in kSecond, but OnlineDialog, second there, ends
// ahead of them, and FileIO, which kSecond does not list, ends first of all. SetupProcs,
// TempBuffer and SoundDevices come after LogUtil, so they end when the log has already been shut
// down. Moving an entry changes what is still alive when its procedure runs.
constexpr ModuleProc kShutdown[] = {
    {"FileIO", &FileIO::Shutdown},           {"GapFree", &GapFree::Shutdown},
    {"MethodDialog", &MethodDialog::Shutdown}, {"Calculator", &Calculator::Shutdown},
    {"ParserDialog", &ParserDialog::Shutdown}, {"Parser", &Parser::Shutdown},
    {"MarkerDialog", &MarkerDialog::Shutdown}, {"SolChanger", &SolChanger::Shutdown},
    {"SolFile", &SolFile::Shutdown},          {"PhotometryPgf", &PhotometryPgf::Shutdown},
    {"Photometry", &Photometry::Shutdown},                 {"ProbeSelector", &ProbeSelector::Shutdown},
    {"SECMProcs", &SECMProcs::Shutdown},     {"Amplifier", &Amplifier::Shutdown},
    {"OnlineDialog", &OnlineDialog::Shutdown}, {"ShowVivero", &ShowVivero::Shutdown},
    {"SetupDialog", &SetupDialog::Shutdown}, {"Chirp", &Chirp::Shutdown},
    {"LockIn", &LockIn::Shutdown},           {"PgfDialog", &PgfDialog::Shutdown},
    {"ProtDialog", &ProtDialog::Shutdown},   {"ControlDialog", &ControlDialog::Shutdown},
    {"IOControls", &IOControls::Shutdown},   {"TreeProcs", &TreeProcs::Shutdown},
    {"OsciDialog", &OsciDialog::Shutdown},   {"IconWindow", &IconWindow::Shutdown},
    {"Export", &Export::Shutdown},          {"FileDialog", &FileDialog::Shutdown},
    {"Ulmaro", &Ulmaro::Shutdown},           {"SerialDialog", &SerialDialog::Shutdown},
    {"StimRun", &StimRun::Shutdown},         {"TraceProperty", &TraceProperty::Shutdown},
    {"Login", &Login::Shutdown},             {"PgfPool", &PgfPool::Shutdown},
    {"LogUtil", &LogShutdown},               {"SetupProcs", &SetupProcs::Shutdown},
    {"TempBuffer", &TempBuffer::Shutdown},   {"SoundDevices", &SoundDevices::Shutdown},
};

// Runs one table from first to last. The suffix is the same for the whole table, so the traced
// text shows the kind of step and not the exact procedure: Amplifier in the second list is traced
// as "Amplifier::InitModule" although the procedure called is InitModules.
void RunList(const ModuleProc* list, int32_t count, const char* suffix) {
  for (int32_t i = 0; i < count; ++i) {
    // An entry without a procedure is neither called nor traced, so the 60 entries of kSecond,
    // with MarkerBase empty, give 59 trace lines.
    if (list[i].proc == nullptr) continue;
    // The trace comes before the call, so if a procedure hangs or crashes, the last name traced is
    // the one to look at. The joined string is a temporary that lives until the end of this
    // statement, long enough for Trace to read it.
    MacEnv::Trace((std::string(list[i].name) + suffix).c_str());
    list[i].proc();
  }
}

}  // namespace

// The pointer refers to the constant table itself, so it stays valid for the whole run and the
// caller must not free it. The count includes entries without a procedure, so a caller must test
// proc before calling it.
const ModuleProc* SecondModules(int32_t& count) {
  count = static_cast<int32_t>(std::size(kSecond));
  return kSecond;
}

// Same contract as SecondModules. The table leaves out the status change and the dialog
// framework's shutdown, which Shutdown performs itself around the list.
const ModuleProc* ShutdownModules(int32_t& count) {
  count = static_cast<int32_t>(std::size(kShutdown));
  return kShutdown;
}

void InitFirstModules() {
  // Without a root window there is nothing to hide, and the list below still runs.
  if (ModWindow::MainRootWindow() != nullptr) ModWindow::Hide(ModWindow::MainRootWindow());
  // SerialDialog is set up in two steps: its port is opened to the program here, and its
  // InitModule follows in the second list. ModDialogLoop comes up here because the second list is
  // full of dialogs.
  const ModuleProc first[] = {{"VrlBase", &VrlBase::InitModule},
                              {"SerialDialog", &SerialDialog::InitSerialPort},
                              {"Random", &RandomInit},
                              {"ModDialogLoop", &ModDialogLoop::InitAllModules},
                              {"StimBase", &StimBase::InitModule}};
  // With the shared suffix the serial port step is traced as "SerialDialog::InitModule", the same
  // text that the second list produces later, so that name appears twice in a full start-up trace.
  RunList(first, static_cast<int32_t>(std::size(first)), "::InitModule");
}

// The second list includes MainMenus::InitModule, which sets every recorded menu and item number
// back to 0. The menus must therefore be installed after this call; running it again later would
// make the installed menus unknown to the update procedures.
void InitSecondModules() { RunList(kSecond, static_cast<int32_t>(std::size(kSecond)), "::InitModule"); }

void Shutdown() {
  // The quit status is set while ControlDialog is still up, since its own Shutdown is in the list
  // that follows. The modules ended below can thus already see that the program is quitting.
  ControlDialog::SetStatus(StimBase::StatusQuit);
  RunList(kShutdown, static_cast<int32_t>(std::size(kShutdown)), "::Shutdown");
  // The framework is not in the table, so its step is traced by hand to keep the trace complete.
  // It goes last because the dialogs in the list are built on it.
  MacEnv::Trace("ModDialogLoop::ShutAllModules");
  ModDialogLoop::ShutAllModules();
}

// Unlike InitModule, which may run again to restore defaults, this pass takes effect once in the
// life of the process. Later calls return without doing anything.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Marked as done before the first call and not after the last, so that modules which initialise
  // each other in a circle end here instead of recursing.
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
  OsciDialog::ModuleInit();
  Filter::ModuleInit();
  TempBuffer::ModuleInit();
  TraceProperty::ModuleInit();
  Monitor::ModuleInit();
  StimRun::ModuleInit();
  FileDialog::ModuleInit();
  CursorUt::ModuleInit();
  StimGen::ModuleInit();
  TraceBuffer::ModuleInit();
  CopyToClipboard::ModuleInit();
  MarkerDialog::ModuleInit();
  GapFree::ModuleInit();
  MainMenus::ModuleInit();
  WindowSwitch::ModuleInit();
  Ulmaro::ModuleInit();
  Login::ModuleInit();
}

}  // namespace MainInitUt
