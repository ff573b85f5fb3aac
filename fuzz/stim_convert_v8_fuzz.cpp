// The version-8 stimulus conversions on a loaded version-8 stimulus tree:
// every stimulation is imported into a present stimulus tree, and the
// imported stimulation is exported again for a trace of its first channel.
// The input is the tree file.
#include <cstddef>
#include <cstdint>

#include "files/Convert8to9.h"
#include "files/Convert9to8.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTrees.h"
#include "records/StimDecode.h"

namespace {

// Segments and sweeps beyond these are valid but make the export's sweep
// queries too slow for a fuzzing run.
constexpr int32_t kMostSegments = 64;
constexpr int32_t kMostSweeps = 1000;

void Quiet(Strings::CStr) {}

void Convert(const StimV8::StimV8Stimulation* old, Tree::TreeDescriptor* present, Tree::TreeDescriptor* v8) {
  if (Tree::Entries(old) > kMostSegments) return;
  auto* root = static_cast<Stim::StimRootRecord*>(Tree::GetRoot(present));
  if (!Convert8to9::ConvertStimulus(present, root, old)) return;
  auto* ps = static_cast<Stim::StimulationRecord*>(Tree::Get(root, Tree::Entries(root)));
  if (ps->NumberSweeps > kMostSweeps) return;
  Vivero::TraceRecord trace{};
  trace.DAChannel = 1;
  trace.SourceChannel = 1;
  trace.XInterval = ps->SampleInterval;
  StimV8::StimV8Stimulation* made = nullptr;
  Convert9to8::ConvertStimStimulation(v8, static_cast<StimV8::StimV8Root*>(Tree::GetRoot(v8)), &trace, nullptr, ps,
                                      made);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzTrees::ModuleInit();
  Convert8to9::ModuleInit();
  Convert9to8::ModuleInit();
  Convert9to8::Report = &Quiet;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  FuzzTrees::ResetState(false, false);
  if (!FuzzSupport::WriteFile("stim.tree", data, size)) return 0;
  Tree::TreeDescriptor* loaded = FuzzTrees::Define(FuzzTrees::StimV8, "FuzzStimV8.KD", false);
  Tree::TreeDescriptor* present = FuzzTrees::Define(FuzzTrees::Stim, "FuzzStim.KD", false);
  Tree::TreeDescriptor* v8 = FuzzTrees::Define(FuzzTrees::StimV8, "FuzzExportV8.KD", false);
  void* root = nullptr;
  if (loaded != nullptr && present != nullptr && v8 != nullptr && Tree::Create(present, nullptr) != nullptr &&
      Tree::Create(v8, nullptr) != nullptr && FuzzTrees::Load(FuzzTrees::StimV8, "stim.tree", loaded, root) == 0 &&
      root != nullptr) {
    for (int32_t i = 1; i <= Tree::Entries(root); ++i) {
      Convert(static_cast<const StimV8::StimV8Stimulation*>(Tree::Get(root, i)), present, v8);
    }
  }
  Tree::Shutdown(loaded);
  Tree::Shutdown(present);
  Tree::Shutdown(v8);
  return 0;
}
