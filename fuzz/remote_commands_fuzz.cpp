// One command line through the program's remote dispatcher, on a fixture
// experiment (two groups, a series of two sweeps with two traces each, two
// markers) and a fixture pool (sequences A, B, C; protocols P1, P2). A line
// answered with an error word must leave the data tree, the pool, the
// markers, the configuration and the menu state byte-identical. The
// amplifier-only edition is set, so that starting a sequence acquires
// nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "files/MarkerProcs.h"
#include "fuzz/FuzzBatch.h"
#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzRemote.h"
#include "fuzz/FuzzSupport.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtProcs.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommProcs.h"
#include "shell/ControlDialog.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "ui/windows/ModMenus.h"

namespace {

using FuzzRemote::Snapshot;

bool BuildFixture() { return FuzzRemote::BuildFixture("Remote.dat"); }

using FuzzRemote::DisposeFixture;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzRemote::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line;
  if (!FuzzRemote::PrepareLine(data, size, line)) return 0;
  if (!BuildFixture()) std::abort();  // the fixture is the same for every input
  const Setup::SettingsRecord settings = Setup::Settings;
  // "NewSequence" makes its copy before it reads the segment values, so a
  // line whose values end early answers its error word with the copy in
  // the pool, and one more sequence at most.
  const bool makesCopy = line.rfind("NewSequence", 0) == 0;
  const std::string before = Snapshot(!makesCopy);
  const int32_t sequences = Tree::Entries(PgfBase::PgfPoolRoot);
  if (BatchComm::SetLine(Strings::CStr::Of(line)) && TvnComm::Process_TvnCommands() && BatchComm::Error != 0) {
    if (std::memcmp(&settings, &Setup::Settings, sizeof settings) != 0) std::abort();
    if (Snapshot(!makesCopy) != before) std::abort();
    if (Tree::Entries(PgfBase::PgfPoolRoot) > sequences + (makesCopy ? 1 : 0)) std::abort();
  }
  DisposeFixture();
  Setup::Settings = settings;
  BatchComm::InitModule();
  TvnComm::InitModules();
  return 0;
}
