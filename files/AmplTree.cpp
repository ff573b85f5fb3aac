// AmplTree: see AmplTree.h.
#include "files/AmplTree.h"

#include "files/AmplTreeFile.h"
#include "records/StimBase.h"
#include "config/Setup.h"
#include "ui/windows/TermIO.h"

namespace AmplTree {

namespace {
bool initialized = false;
// Looked up on each call, so the functions here work on whichever tree the current data file
// holds; nothing is cached in this module.
TreeHandle& Handle() { return StimBase::State.DataFile; }
}  // namespace

bool DefineTree(Tree::TreeDescriptor*& tree) {
  // The three callbacks do the conversion between the records and their file form. RecordInit is
  // empty, so a new root gets its contents from FillDefaultRoot.
  tree = Tree::Define("AmplBuf.KD", Levels, RamSizes, AmplTreeFile::FileSizes, AmplTreeFile::FileToRam,
                      AmplTreeFile::RamToFile, AmplTreeFile::RecordInit);
  return tree != nullptr;
}

// NodeFlags is left untouched, and a null root is ignored.
void FillDefaultRoot(void* root) {
  auto* r = static_cast<AmplRootRecord*>(root);
  if (r == nullptr) return;
  r->Version = 1000;
  Strings::Assign(r->VersionText, StimBase::TextVersion);
  Strings::Assign(r->AmplifierName, StimBase::State.AmplifierName);
  r->ActiveAmpl = Setup::Settings.ActiveAmpl;
  r->ADBoard = Setup::Settings.ADBoard;
  r->ProgramKind = static_cast<uint8_t>(StimBase::ProgramKind + 1);
}

AmplSeriesRecord* GetSeries(int32_t seriesNumber) {
  // Without a tree the root is taken as null, and the loop relies on Entries giving 0 for it.
  // GetState relies on the same when the series is not found.
  void* root = Handle().AmplTree != nullptr ? Handle().AmplRoot : nullptr;
  for (int32_t i = 1; i <= Tree::Entries(root); ++i) {
    auto* s = static_cast<AmplSeriesRecord*>(Tree::Get(root, i));
    if (s->SeriesNumber == seriesNumber) return s;
  }
  return nullptr;
}

AmplStateRecord* GetState(int32_t seriesNumber, int32_t stateNumber) {
  if (stateNumber == 0) return nullptr;
  AmplSeriesRecord* series = GetSeries(seriesNumber);
  for (int32_t i = 1; i <= Tree::Entries(series); ++i) {
    auto* s = static_cast<AmplStateRecord*>(Tree::Get(series, i));
    if (s->StateNumber == stateNumber) return s;
  }
  return nullptr;
}

void DeleteSeries(const SeriesRecord* dataSeries) {
  TreeHandle& h = Handle();
  if (h.AmplTree == nullptr || dataSeries == nullptr) return;
  // Searches from the end, opposite to GetSeries: with series numbered 4, 5, 5, GetSeries(5)
  // returns the second record while this deletes the third.
  for (int32_t i = Tree::Entries(h.AmplRoot); i >= 1; --i) {
    void* s = Tree::Get(h.AmplRoot, i);
    if (static_cast<AmplSeriesRecord*>(s)->SeriesNumber == dataSeries->AmplStateSeries) {
      Tree::Delete(h.AmplTree, s);
      return;
    }
  }
}

void TreeLoadResult() {
  if (AmplTreeFile::LoadResult == 2) TermIO::WriteLine(" \".amp\"-file swapped. ");
}

void InitModule() {}

void ModuleInit() {
  if (initialized) return;
  // Set before the other modules are started, because AmplTreeFile::ModuleInit calls back into
  // this function.
  initialized = true;
  Tree::ModuleInit();
  TermIO::ModuleInit();
  AmplTreeFile::ModuleInit();
  InitModule();
}

}  // namespace AmplTree
