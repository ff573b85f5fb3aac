// Linked into every program that links the whole tree (`torvane_all`: the
// editions and the test, fuzz and benchmark programs). Modules call
// procedures of higher folders through the tables of hooks/ (the amplifier
// layers theirs through the tables of amplifier/control/, the I/O Control
// window those of the amplifier, the serial device and the solution base
// through the tables of its folder), which the higher modules
// install in their ModuleInit at start-up. Here they are
// installed before main as well, so that in a program holding the whole
// tree every such call reaches its procedure whatever the program
// initialises first, as a direct call would.
#include "acquisition/sweeps/GapFree.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/others/SivrDialog.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "acquisition/sweeps/StimGen.h"
#include "amplifier/q9window/BravikQor9.h"
#include "analysis/editor/OnlineDialog.h"
#include "remote/TvnCommIO.h"
#include "replay/ShowAmplifier.h"
#include "replay/TreeProcs.h"
#include "lockin/LockIn.h"
#include "lockin/LockInPgf.h"
#include "electrochem/MethodDialog.h"
#include "export/Export.h"
#include "electrochem/chirp/Chirp.h"
#include "lab/probes/ProbeSelector.h"
#include "lab/serial/SerialDialog.h"
#include "lab/solutions/SolFile.h"
#include "electrochem/chirp/ChirpPgf.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "protocols/ProtMacros.h"
#include "protocols/editor/ProtProcs.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "shell/TvnInitialize.h"
#include "shell/WindowSwitch.h"

namespace {

[[maybe_unused]] const bool installed = [] {
  ControlDialog::InstallRunControl();
  WindowSwitch::InstallWindowTargets();
  MainMenus::InstallMenuBar();
  BravikQor9::InstallQ9Window();
  GapFree::InstallSweepCalls();
  Amplifier::InstallIOAmplCalls();
  Qor8::InstallQor8Calls();
  QorInit::InstallQorInitCalls();
  SivrDialog::InstallSivrCalls();
  ProbeSelector::InstallProbeCalls();
  SerialDialog::InstallSerialCalls();
  SolFile::InstallSolutionCalls();
  TvnCommIO::InstallRemoteLink();
  TreeProcs::InstallReplayRoute();
  ShowAmplifier::InstallShowAmplifierCalls();
  LockIn::InstallLockInCalls();
  Chirp::InstallChirpCalls();
  Photometry::InstallPhotometryCalls();
  ProtProcs::InstallProtocolPool();
  OnlineDialog::InstallOnlineCalls();
  TvnInitialize::InstallSettingsCalls();
  TvnInitialize::InstallExperimentCalls();
  TvnInitialize::InstallTraceListCalls();
  TvnInitialize::InstallTraceDisplayCalls();
  TvnInitialize::InstallPrinterCalls();
  MethodDialog::InstallMethodCalls();
  ProtMacros::InstallParserValues();
  ChirpPgf::InstallPanel();
  LockInPgf::InstallPanel();
  PhotometryPgf::InstallPanel();
  StimGen::InstallSweepChecks();
  Export::InstallExportCalls();
  ProbeSelector::InstallPoolProcs();
  Mdk88Tools::InstallBackEnd();
  return true;
}();

}  // namespace
