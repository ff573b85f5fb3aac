// The fixture of the remote-command fuzz targets: a fixture experiment (two
// groups, a series of two sweeps with two traces each, two markers), a pool
// of three sequences "A", "B", "C" and two protocols, and a snapshot of all
// that a command answered with an error word must leave unchanged.
#pragma once

#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "acquisition/interface/VrlBase.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "files/MarkerProcs.h"
#include "fuzz/FuzzBatch.h"
#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "protocols/ProtBase.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "shell/ControlDialog.h"
#include "protocols/editor/ProtProcs.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "ui/windows/ModMenus.h"

namespace FuzzRemote {

// Builds a known experiment, stimulus pool and protocol list, and turns their state into one
// string that can be compared before and after a command. Initialize runs first, then
// BuildFixture, and DisposeFixture releases what was built. PrepareLine sets the link options for
// an input and cuts out its command line. Snapshot walks the record trees with Walk, then adds the
// markers, the number of protocols and the program's state flags. All of it works on the program's
// global state, so one fixture exists at a time.
inline std::string RecordBytes(const void* node, int32_t size) {
  return std::string(static_cast<const char*>(node), static_cast<size_t>(size));
}

// Every record below a root, level by level, with its child count.
inline void Walk(const void* node, int32_t level, const int32_t* sizes, int32_t levels, std::string& out) {
  // Each node starts with its level and child count, so a root with two groups begins "|0:2:". The
  // count makes an added or removed child visible even below the levels whose bytes are copied.
  out += "|" + std::to_string(level) + ":" + std::to_string(Tree::Entries(node)) + ":";
  // sizes has entries for levels below levels only; a deeper node adds just its header.
  if (level < levels) out += RecordBytes(node, sizes[level]);
  // Children are numbered from 1, and each child's whole subtree is written before the next child.
  for (int32_t n = 1; n <= Tree::Entries(node); ++n) Walk(Tree::Get(node, n), level + 1, sizes, levels, out);
}

// pool: with the stimulus pool and the editor's current sequence.
inline std::string Snapshot(bool pool = true) {
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  std::string s;
  if (h.ViveroRoot != nullptr) Walk(h.ViveroRoot, 0, Vivero::RamSizes, Vivero::Levels, s);
  if (pool && PgfBase::PgfPoolRoot != nullptr) Walk(PgfBase::PgfPoolRoot, 0, Stim::RamSizes, Stim::Levels, s);
  // Markers enter as their listing text, so a changed time, value or wording shows up.
  for (int32_t i = 0; i < MarkerProcs::GetEntries(); ++i) {
    char text[80] = {};
    if (!MarkerProcs::GetMarkerText(i, text)) std::abort();  // i counts the markers there
    s += "|m:" + std::string(text);
  }
  // Protocols are compared by number only, not by content.
  if (ProtBase::ProtocolRoot != nullptr) s += "|p:" + std::to_string(Tree::Entries(ProtBase::ProtocolRoot));
  s += "|" + std::to_string(ModMenus::EnableState) + std::to_string(StimBase::State.UserActionsDisabled) +
       std::to_string(StimBase::State.HardwareAccess);
  if (pool) s += std::to_string(PgfBase::SeqScrollOffset) + "," + std::to_string(PgfBase::ActiveSeqIndex);
  return s;
}

inline void DisposeProtocols() {
  if (ProtBase::ProtocolTree != nullptr) Tree::Shutdown(ProtBase::ProtocolTree);
  // Cleared so that Snapshot skips the protocols and a second disposal does not shut the tree down
  // again.
  ProtBase::ProtocolTree = nullptr;
  ProtBase::ProtocolRoot = nullptr;
  ProtProcs::InitEvents();
}

inline bool BuildFixture(const std::string& dataName) {
  auto& state = StimBase::State;
  state.MaxSamplePoints = 500000;
  state.MaxStimPoints = 2000000;
  state.DacsAllocated = 5;
  state.MaxOutVolts = 10.24;
  state.MaxDigitalOut = 15;
  state.ShowAlerts = false;
  state.Acquiring = state.ProtocolRunning = state.ActionRunning = false;
  StimBase::AmplOnly = true;
  VrlBase::NumberDacChannels = 4;
  VrlBase::NumberAdcChannels = 8;
  VrlBase::MinSamplingTime = 5e-6;
  VrlBase::SecPerTick = 1e-6;
  for (auto& dac : Digitizer::IO.Dac) dac.Factor = 1.0;
  Strings::AssignStd(Setup::Settings.DataFile, FuzzSupport::Folder() + "/data/" + dataName);
  std::error_code ec;
  // A file left by an earlier input would bring its old records along. The error code keeps a
  // missing file from throwing.
  std::filesystem::remove(FuzzSupport::Folder() + "/data/" + dataName, ec);
  if (!FileIO::OpenFiles(true, false, 2, false)) return false;
  TreeDefs::TreeHandle& h = state.DataFile;
  // The opened file is expected to hold a first group already; the series goes into it, and the
  // second group is added further down.
  auto* group = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, 1));
  SeriesRecord* series = nullptr;
  if (group == nullptr || !TreeTools::AddSeries(h.ViveroTree, group, series, 0)) return false;
  for (int32_t w = 1; w <= 2; ++w) {
    SweepRecord* sweep = nullptr;
    if (!TreeTools::AddSweep(h.ViveroTree, series, sweep, w)) return false;
    for (int32_t t = 1; t <= 2; ++t) {
      TraceRecord* trace = nullptr;
      if (!TreeTools::AddTrace(h.ViveroTree, sweep, trace, t)) return false;
    }
  }
  GroupRecord* second = nullptr;
  if (!TreeTools::AddGroup(h.ViveroTree, h.ViveroRoot, second, 1, 2)) return false;
  // AddMarker needs both out parameters, but their contents are not used. It also needs the file
  // opened above to be writable.
  int32_t index = 0;
  char error[256] = {};
  (void)MarkerProcs::AddMarker(0, 1, 100.0, "first", index, error);
  (void)MarkerProcs::AddMarker(1, 0, 200.0, "second", index, error);
  PgfPool::ModuleInit();
  if (!PgfPool::GenDefPool()) return false;
  // Tops the default pool up to three sequences, however many it started with; the name "x" is
  // replaced just below.
  while (Tree::Entries(PgfBase::PgfPoolRoot) < 3)
    if (PgfPool::GenDefStimulus(PgfBase::PgfPoolTree, PgfBase::PgfPoolRoot, "x") == nullptr) return false;
  const char* names[] = {"A", "B", "C"};
  for (int32_t q = 1; q <= 3; ++q)
    Strings::Assign(static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, q))->EntryName,
                    Strings::CStr::Z(names[q - 1]));
  PgfBase::SeqScrollOffset = 0;
  PgfBase::ActiveSeqIndex = 2;
  // Removes protocols of an earlier build, so that exactly the two below are present.
  DisposeProtocols();
  for (const char* name : {"P1", "P2"}) {
    if (!ProtProcs::AllocateProtocol()) return false;
    // Relies on AllocateProtocol having made the new protocol the current one.
    Strings::Assign(ProtBase::Protocol->Name, Strings::CStr::Z(name));
  }
  ProtBase::Protocol = ProtProcs::ProtocolAt(1);
  ModMenus::EnableState = 0;
  return true;
}

inline void DisposeFixture() {
  // The file is closed while its trees still exist; only then are they deleted.
  FileIO::CloseFiles(false);
  TreeTools::DeleteTrees(StimBase::State.DataFile);
  PgfPool::Shutdown();
  DisposeProtocols();
  // Undoes the setting made by BuildFixture, which would otherwise outlast the fixture.
  StimBase::AmplOnly = false;
}

// The modules the dispatcher needs, once per program.
inline void Initialize() {
  FuzzSupport::Start();
  FuzzDialogs::Start();
  ControlDialog::ModuleInit();
  TvnComm::ModuleInit();
  FileIO::ModuleInit();
}

// The link configured for one input; the input's first line, FALSE when it
// is longer than a command line holds.
inline bool PrepareLine(const uint8_t* data, size_t size, std::string& line) {
  FuzzDialogs::Start();
  FuzzSupport::Forget();
  FuzzBatch::Configure();
  // Must follow Configure, which turns this option on.
  Setup::Settings.BatchCommSync = false;
  StimBase::State.LoginRequired = false;
  TvnComm::InitModules();
  line.assign(reinterpret_cast<const char*>(data), size);
  // Cuts at the first line end or zero byte: "ab\r\ncd" gives "ab", and a line without one stays
  // whole. The length 3 is needed because a plain literal would end at its zero and lose it from
  // the set.
  line = line.substr(0, line.find_first_of(std::string("\r\n\0", 3)));
  // A line of exactly TextCapacity characters is refused too, as no place would be left for a
  // terminating zero.
  return line.size() < static_cast<size_t>(BatchComm::TextCapacity);
}

}  // namespace FuzzRemote
