// One inbound imaging line through the program's remote dispatcher into
// the photometry and imaging modules: imaging on (a grating monochromator),
// a fixture experiment (two groups, a series of two sweeps with two traces
// each) and a fixture pool whose sequence A holds built imaging channels
// (camera, wavelength, two ROIs); the sweeps of the first series were
// recorded with a copy of A, so ROI values and histograms have a target. A
// line answered with an error word, or refused by the imaging link
// ("failed (" and its result word), must leave the data tree, the pool,
// the configuration, the photometry parameters and the transfer in
// progress byte-identical.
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
  // The first series (group 1, series 1) was recorded with sequence A.
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  if (!Tree::Copy(h.StimTree, a, h.StimRoot, Tree::Entries(h.StimRoot) + 1)) return false;
  auto* group = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, 1));
  auto* series = static_cast<SeriesRecord*>(Tree::Get(group, Tree::Entries(group)));
  group->GroupCount = 1;
  series->SeriesCount = 1;
  for (int32_t w = 1; w <= Tree::Entries(series); ++w)
    static_cast<SweepRecord*>(Tree::Get(series, w))->StimIndex = Tree::Entries(h.StimRoot);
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
  const Photometry::RoiTransfer roi = Photometry::Roi;
  const std::string before = Snapshot();
  BatchComm::OutputString[0] = 0;
  if (BatchComm::SetLine(Strings::CStr::Of(line)) && TvnComm::Process_TvnCommands() &&
      (BatchComm::Error != 0 || std::strstr(BatchComm::OutputString, "failed (") != nullptr)) {
    if (std::memcmp(&settings, &Setup::Settings, sizeof settings) != 0) std::abort();
    if (Snapshot() != before) std::abort();
    if (std::memcmp(&photo, &Photometry::Params, sizeof photo) != 0) std::abort();
    // The transfer (the temporary buffer may have grown).
    const Photometry::RoiTransfer& now = Photometry::Roi;
    if (std::memcmp(roi.Values, now.Values, sizeof roi.Values) != 0 || roi.Group != now.Group ||
        roi.Series != now.Series || roi.RoiCount != now.RoiCount || roi.Pending != now.Pending ||
        roi.Processed != now.Processed || roi.Received != now.Received || roi.Offline != now.Offline)
      std::abort();
  }
  DisposeFixture();
  Setup::Settings = settings;
  Setup::Settings.ImagingKind = 0;
  Photometry::InitModule();
  BatchComm::InitModule();
  TvnComm::InitModules();
  return 0;
}
