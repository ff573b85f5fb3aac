// One inbound imaging line through the program's remote dispatcher into
// the photometry and imaging modules: imaging on (a grating monochromator),
// a fixture experiment (two groups, a series of two sweeps with two traces
// each) and a fixture pool whose sequence A holds built imaging channels
// (camera, wavelength, two ROIs). A line answered with an error word must
// leave the data tree, the pool, the configuration and the photometry
// parameters byte-identical.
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
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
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

bool BuildFixture() {
  if (!FuzzRemote::BuildFixture("Imaging.dat")) return false;
  // Imaging on: sequence A gets its camera, wavelength and ROI channels.
  Setup::Settings.ImagingKind = 1;
  Photometry::InitModule();
  Photometry::InitParams(Photometry::Params, 1);
  PhotometryPgf::InitImaging();
  auto* a = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
  a->SampleInterval = 1e-4;
  char message[256] = {};
  if (!PhotometryPgf::SetImagingParameters(a, 340, 380, 0, 0.01, 0.02, 0.02, 0, 0.05, 0.2, false, 2, 2, 1, 0, true,
                                           false) ||
      !PhotometryPgf::ExpandImaging(a, message))
    return false;
  return true;
}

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
  const Photometry::PhotometryParams photo = Photometry::Params;
  const std::string before = Snapshot();
  if (BatchComm::SetLine(Strings::CStr::Of(line)) && TvnComm::Process_TvnCommands() && BatchComm::Error != 0) {
    if (std::memcmp(&settings, &Setup::Settings, sizeof settings) != 0) std::abort();
    if (Snapshot() != before) std::abort();
    if (std::memcmp(&photo, &Photometry::Params, sizeof photo) != 0) std::abort();
  }
  DisposeFixture();
  Setup::Settings = settings;
  Setup::Settings.ImagingKind = 0;
  Photometry::InitModule();
  BatchComm::InitModule();
  TvnComm::InitModules();
  return 0;
}
