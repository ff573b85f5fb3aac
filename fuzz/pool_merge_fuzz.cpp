// Merging a stimulus pool file into the pool: the first input byte chooses
// how name conflicts are answered (bit 0: mark the copy invalid, else skip
// it) and the edition (bit 1: chart recorder); the rest is the ".pgf" file
// merged into the default pool.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/Setup.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTrees.h"
#include "records/StimBase.h"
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
  FuzzTrees::SetPoolLimits((mode & 2) != 0);
  if (!PgfPool::GenDefPool()) return 0;
  if (!FuzzSupport::WriteFile("merge.pgf", in.data, in.size)) return 0;
  // Every question gets the same answer: skip (1) or mark invalid (2).
  Alert::QueueAnswers(std::vector<int32_t>(64, (mode & 1) != 0 ? 2 : 1));
  if (PgfPool::MergeFrom(Strings::CStr::Of(FuzzSupport::Folder() + "/merge.pgf"))) {
    for (int32_t i = 1; i <= Tree::Entries(PgfBase::PgfPoolRoot) && i <= 16; ++i) {
      PgfPool::ShowStimulation(static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i)), false);
    }
  }
  Alert::QueueAnswers({});
  PgfPool::Shutdown();
  StimBase::ProgramKind = StimBase::KindAcquisition;
  return 0;
}
