// One command line through the program's remote dispatcher, on a fixture
// experiment (two groups, a series of two sweeps with two traces each, two
// markers) and a fixture pool (sequences A, B, C; protocols P1, P2). A line
// answered with an error word must leave the data tree, the pool, the
// markers, the configuration and the menu state byte-identical, with one
// exception: "SetPGF" applies its clauses as it reads them, and when it
// fails after some took effect its answer says "clauses applied: N"; then
// only the first N channels of one sequence (and that sequence's own
// record, which the validator may correct) may differ. The amplifier-only
// edition is set, so that starting a sequence acquires nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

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

// Each sequence of the pool with its channels and segments, and each of its
// channels on its own.
struct Sequence {
  std::string record;
  std::vector<std::string> channels;
};
std::vector<Sequence> Sequences() {
  std::vector<Sequence> all;
  for (int32_t i = 1; i <= Tree::Entries(PgfBase::PgfPoolRoot); ++i) {
    const void* stimulation = Tree::Get(PgfBase::PgfPoolRoot, i);
    Sequence s;
    s.record = FuzzRemote::RecordBytes(stimulation, Stim::RamSizes[1]);
    for (int32_t c = 1; c <= Tree::Entries(stimulation); ++c) {
      std::string channel;
      FuzzRemote::Walk(Tree::Get(stimulation, c), 2, Stim::RamSizes, Stim::Levels, channel);
      s.channels.push_back(channel);
    }
    all.push_back(s);
  }
  return all;
}

// The number of clauses a failed "SetPGF" says took effect; 0 when the
// answer says none.
int32_t ClausesApplied() {
  const char* at = std::strstr(BatchComm::OutputString, "SetPGF  ");
  if (at == nullptr) return 0;
  at = std::strstr(at, "clauses applied: ");
  return at == nullptr ? 0 : std::atoi(at + std::strlen("clauses applied: "));
}

// After a failed "SetPGF" that says `applied` clauses took effect: at most
// one sequence differs, in its own record and its first `applied` channels
// only, each of those linked at its position.
bool OnlyTheAppliedClausesDiffer(const std::vector<Sequence>& before, int32_t applied) {
  const std::vector<Sequence> after = Sequences();
  if (after.size() != before.size()) return false;
  int32_t changed = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    const Sequence& b = before[i];
    const Sequence& a = after[i];
    if (a.record == b.record && a.channels == b.channels) continue;
    if (++changed > 1) return false;
    const size_t n = static_cast<size_t>(applied);
    if (a.channels.size() != std::max(b.channels.size(), n)) return false;
    for (size_t c = n; c < a.channels.size(); ++c)
      if (a.channels[c] != b.channels[c]) return false;
    const void* target = Tree::Get(PgfBase::PgfPoolRoot, static_cast<int32_t>(i + 1));
    for (int32_t c = 1; c <= applied; ++c) {
      const auto* channel = static_cast<const ChannelRecord*>(Tree::Get(target, c));
      if (channel == nullptr || channel->LinkedChannel != c) return false;
    }
  }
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
  // "NewSequence" makes its copy before it reads the segment values, so a
  // line whose values end early answers its error word with the copy in
  // the pool, and one more sequence at most.
  const bool makesCopy = line.rfind("NewSequence", 0) == 0;
  const std::string before = Snapshot(!makesCopy);
  const std::string outsidePool = Snapshot(false);
  const std::vector<Sequence> pool = Sequences();
  const int32_t sequences = Tree::Entries(PgfBase::PgfPoolRoot);
  if (BatchComm::SetLine(Strings::CStr::Of(line)) && TvnComm::Process_TvnCommands() && BatchComm::Error != 0) {
    if (std::memcmp(&settings, &Setup::Settings, sizeof settings) != 0) std::abort();
    const int32_t applied = line.rfind("SetPGF", 0) == 0 ? ClausesApplied() : 0;
    if (applied > 0) {
      if (Snapshot(false) != outsidePool) std::abort();
      if (!OnlyTheAppliedClausesDiffer(pool, applied)) std::abort();
    } else if (Snapshot(!makesCopy) != before) {
      std::abort();
    }
    if (Tree::Entries(PgfBase::PgfPoolRoot) > sequences + (makesCopy ? 1 : 0)) std::abort();
  }
  DisposeFixture();
  Setup::Settings = settings;
  BatchComm::InitModule();
  TvnComm::InitModules();
  return 0;
}
