// Linked into every program that links the whole tree (`torvane_all`: the
// editions and the test, fuzz and benchmark programs). Modules call
// procedures of higher folders through the tables of hooks/ (and the
// amplifier facade the model-9/10 window through Q9Window), which the
// higher modules install in their ModuleInit at start-up. Here they are
// installed before main as well, so that in a program holding the whole
// tree every such call reaches its procedure whatever the program
// initialises first, as a direct call would.
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "acquisition/sweeps/StimGen.h"
#include "amplifier/q9window/BravikQor9.h"
#include "analysis/editor/OnlineDialog.h"
#include "remote/TvnCommIO.h"
#include "replay/TreeProcs.h"
#include "lab/probes/ProbeSelector.h"
#include "lockin/LockIn.h"
#include "lockin/LockInPgf.h"
#include "electrochem/MethodDialog.h"
#include "export/Export.h"
#include "electrochem/chirp/Chirp.h"
#include "electrochem/chirp/ChirpPgf.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "protocols/ProtMacros.h"
#include "protocols/editor/ProtProcs.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "shell/WindowSwitch.h"

namespace {

[[maybe_unused]] const bool installed = [] {
  ControlDialog::InstallRunControl();
  WindowSwitch::InstallWindowTargets();
  MainMenus::InstallMenuBar();
  BravikQor9::InstallQ9Window();
  TvnCommIO::InstallRemoteLink();
  TreeProcs::InstallReplayRoute();
  LockIn::InstallLockInCalls();
  Chirp::InstallChirpCalls();
  Photometry::InstallPhotometryCalls();
  ProtProcs::InstallProtocolPool();
  OnlineDialog::InstallOnlineCalls();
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
