// Stimulus pool files: the input's first byte chooses the edition (bit 0:
// chart recorder), whether sequences are checked after the load (bit 1) and
// whether repairs are made without asking (bit 2); the rest is the ".pgf"
// file. A load that fails must leave the pool as it was; a pool that loads
// is listed, stored and loaded again.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTrees.h"
#include "records/StimBase.h"
#include "config/Setup.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzTrees::ModuleInit();
  PgfPool::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  FuzzSupport::Forget();
  FuzzTrees::ResetState(false, false);
  FuzzTrees::SetPoolLimits((mode & 1) != 0);
  StimBase::State.PoolModified = false;
  Strings::Assign(Setup::Settings.PgfFile, "in.pgf");
  if (!PgfPool::GenDefPool()) return 0;
  if (!FuzzSupport::WriteFile("in.pgf", in.data, in.size)) return 0;
  StimRootRecord* const before = PgfBase::PgfPoolRoot;
  if (!PgfPool::DoLoad((mode & 4) != 0, (mode & 2) != 0)) {
    // The pool stays as it was.
    if (PgfBase::PgfPoolRoot != before || Tree::Entries(before) != 1) __builtin_trap();
  } else {
    for (int32_t i = 1; i <= Tree::Entries(PgfBase::PgfPoolRoot); ++i) {
      PgfPool::ShowStimulation(static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i)), false);
    }
    Strings::Assign(Setup::Settings.PgfFile, "out.pgf");
    if (PgfPool::Save()) PgfPool::Load();
  }
  PgfPool::Shutdown();
  StimBase::ProgramKind = StimBase::KindAcquisition;
  return 0;
}
