// Analysis files (".onl"): the input's first byte chooses GLP mode (bit 0),
// a writable data file (bit 1) and the number of amplifiers less one (bits
// 2 to 4); the rest is the file, in either byte order as its magic word
// tells. Every record that loads holds a trace count within the traces and
// texts read within their fields (a full field has no 0 byte); a tree that
// loads is stored again and the copy loaded, its setting bytes (function
// kinds of later programs among them) as the file held them. Then the
// editor works on it as on a loaded analysis: the repair after reading, the
// expansion for the amplifiers, the labels and the listing of every method
// must end without a fault, whatever the references in the records.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "analysis/OnlineBase.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineTree.h"
#include "analysis/editor/OnlineFill.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTrees.h"
#include "records/TreeFiles.h"

namespace {

Tree::TreeDescriptor* Define(const char* name) {
  return Tree::Define(Strings::CStr::Z(name), 3, OnlineTree::RamSizes, OnlineFile::FileSizes, OnlineFile::FileToRam,
                      OnlineFile::RamToFile, OnlineFile::RecordInit);
}

// A text may fill its whole field (no 0 byte): it is read within its
// field, never beyond.
template <size_t N>
void WithinField(const char (&text)[N]) {
  if (Strings::Length(Strings::CStr(text)) > static_cast<int32_t>(N)) __builtin_trap();
}

void Check(void* root) {
  const auto* r = static_cast<OnlineRootRecord*>(root);
  WithinField(r->VersionText);
  for (int32_t m = 1; m <= Tree::Entries(root); ++m) {
    const auto* method = static_cast<OnlineMethodRecord*>(Tree::Get(root, m));
    WithinField(method->Name);
    for (const OnlineGraphRecord& g : method->Graph) WithinField(g.Header);
    for (int32_t f = 1; f <= Tree::Entries(method); ++f) {
      const auto* function = static_cast<OnlineFunctionRecord*>(Tree::Get(method, f));
      if (function->YTrace < 1 || function->YTrace > 36) __builtin_trap();
      WithinField(function->Name);
      WithinField(function->ResultUnit);
      WithinField(function->ParseText);
      // The generated name may fill its field: a long equation keeps its
      // opening quote and loses the closing one.
      if (std::memchr(function->GeneratedName, 0, sizeof function->GeneratedName) == nullptr &&
          function->GeneratedName[0] != '"') {
        __builtin_trap();
      }
    }
  }
}

// The setting bytes of a stored and reloaded tree are those of the tree
// stored.
void SameSettings(void* root, void* copy) {
  if (Tree::Entries(root) != Tree::Entries(copy)) __builtin_trap();
  for (int32_t m = 1; m <= Tree::Entries(root); ++m) {
    const auto* a = static_cast<OnlineMethodRecord*>(Tree::Get(root, m));
    const auto* b = static_cast<OnlineMethodRecord*>(Tree::Get(copy, m));
    for (int32_t g = 0; g < OnlineStoredGraphs; ++g) {
      const OnlineGraphRecord &x = a->Graph[g], &y = b->Graph[g];
      if (x.Wrap != y.Wrap || x.Normalize != y.Normalize || x.XScaling.ScaleMode != y.XScaling.ScaleMode ||
          x.YScaling.AxisType != y.YScaling.AxisType || x.Entry[0].MarkerType != y.Entry[0].MarkerType) {
        __builtin_trap();
      }
    }
    if (Tree::Entries(a) != Tree::Entries(b)) __builtin_trap();
    for (int32_t f = 1; f <= Tree::Entries(a); ++f) {
      const auto* x = static_cast<OnlineFunctionRecord*>(Tree::Get(a, f));
      const auto* y = static_cast<OnlineFunctionRecord*>(Tree::Get(b, f));
      if (x->Kind != y->Kind || x->Baseline != y->Baseline || x->SearchDir != y->SearchDir ||
          x->CursorSource != y->CursorSource) {
        __builtin_trap();
      }
    }
  }
}

int32_t Load(const char* file, Tree::TreeDescriptor* tree, void*& root) {
  int32_t levels = 0;
  int32_t sizes[3] = {};
  root = nullptr;
  return TreeFiles::Load(Strings::CStr::Z(file), nullptr, tree, levels, sizes, root);
}

// The editor on the loaded tree, as the analysis in use.
void Edit(Tree::TreeDescriptor* tree, void* root, int32_t amplifiers) {
  Setup::Settings.MultiChannels = static_cast<int16_t>(amplifiers);
  OnlineBase::OnlinePool = tree;
  OnlineBase::OnlineRoot = static_cast<OnlineRootRecord*>(root);
  OnlineProcs::FixOnlineTree(OnlineBase::OnlineRoot);
  OnlineProcs::GiveEveryMethodAFunction(tree, OnlineBase::OnlineRoot);
  OnlineProcs::Expand();
  Check(root);
  for (int32_t m = 1; m <= Tree::Entries(root); ++m) {
    OnlineBase::OnlineMethod = static_cast<OnlineMethodRecord*>(Tree::Get(root, m));
    OnlineFill::DoListFunction(false);
    for (int32_t f = 1; f <= Tree::Entries(OnlineBase::OnlineMethod); ++f) {
      char label[64] = {};
      OnlineProcs::GenerateFunctionLabel(label, f, true);
    }
  }
  OnlineProcs::Collapse();
  OnlineBase::Reset();
  Setup::Settings.MultiChannels = 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzTrees::ModuleInit();
  OnlineFile::ModuleInit();
  OnlineTree::ModuleInit();
  OnlineProcs::ModuleInit();
  OnlineFill::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  FuzzSupport::Forget();
  FuzzTrees::ResetState((mode & 1) != 0, (mode & 2) != 0);
  OnlineFile::InitModule();
  if (!FuzzSupport::WriteFile("in.onl", in.data, in.size)) return 0;
  Tree::TreeDescriptor* tree = Define("FuzzOnline.KD");
  if (tree == nullptr) return 0;
  void* root = nullptr;
  if (Load("in.onl", tree, root) == 0 && root != nullptr) {
    Check(root);
    if (TreeFiles::Store(Strings::CStr::Z("out.onl"), nullptr, tree, true) == 0) {
      Tree::TreeDescriptor* again = Define("AgainOnline.KD");
      void* copy = nullptr;
      if (again != nullptr && Load("out.onl", again, copy) == 0 && copy != nullptr) {
        Check(copy);
        SameSettings(root, copy);
      }
      Tree::Shutdown(again);
    }
    Edit(tree, root, 1 + ((mode >> 2) & 7));
  }
  Tree::Shutdown(tree);
  return 0;
}
