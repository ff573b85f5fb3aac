// The whole opening path of an experiment: the input's first byte chooses
// GLP mode (bit 0), opening for modification (bit 1, else read-only), the
// stored Notebook (bit 2: "NotebookAutoStore" on, so the Notebook is loaded
// from the bundle or the ".txt" file), the analysis edition, which opens its
// analysis file beside the data file (bit 3), and leak and zero subtraction
// (bits 4 and 5). The rest is the ".dat" file. Once open, every trace (up
// to a few hundred) is loaded with its corrections.
#include <cstddef>
#include <cstdint>

#include "base/Buffer.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzNotebook.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int32_t kMostTraces = 256;
constexpr int32_t kMostPoints = 100000;
Buffer::NamedBuffer heap = nullptr;

void LoadTraces() {
  TreeHandle& h = StimBase::State.DataFile;
  if (h.ViveroRoot == nullptr) return;
  int32_t n = 0;
  for (void* s = Tree::SearchFirst(h.ViveroRoot, 3); s != nullptr && n < kMostTraces; s = Tree::NextSister(s)) {
    auto* sweep = static_cast<SweepRecord*>(s);
    for (int32_t t = 1; t <= Tree::Entries(sweep) && n < kMostTraces; ++t, ++n) {
      auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
      DataFile::LoadTrace(sweep, trace, heap, kMostPoints, 0, true, false);
    }
  }
  DataFile::DeallocateRoot(h.ViveroRoot);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzNotebook::Start();
  FuzzFiles::ModuleInit();
  heap = Buffer::Create("FuzzTraces.Heap", Buffer::OrgHeap);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  FuzzSupport::Forget();
  FuzzFiles::ResetState((mode & 1) != 0);
  FuzzNotebook::Clear();
  Setup::Settings.NotebookAutoStore = (mode & 4) != 0;
  Setup::Settings.SubtractLeak = (mode & 16) != 0;
  Setup::Settings.SubtractZero = (mode & 32) != 0;
  const bool analysis = (mode & 8) != 0;
  StimBase::State.AnalysisEdition = analysis;
  FuzzSupport::RemoveStem("in");
  if (!FuzzSupport::WriteFile("in.dat", in.data, in.size)) return 0;
  Strings::Assign(Setup::Settings.DataFile, "in.dat");
  Alert::QueueAnswers({2, 2, 2, 2});
  if (FileIO::OpenFiles(false, false, (mode & 2) != 0 ? 4 : 5, analysis)) LoadTraces();
  Alert::QueueAnswers({});
  FileIO::CloseFiles(false);
  StimBase::State.AnalysisEdition = false;
  return 0;
}
