// FileMerge: see FileMerge.h.
#include "files/FileMerge.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/SysLib.h"
#include "files/AmplTree.h"
#include "files/AmplTreeFile.h"
#include "files/Convert8to9.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "files/MarkerBase.h"
#include "files/MarkerFile.h"
#include "files/MarkerProcs.h"
#include "hooks/ExperimentCalls.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/TreeFiles.h"
#include "records/ViveroFile.h"
#include "records/Solution.h"
#include "records/SolutionFile.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace FileMerge {

namespace {

using Path = IOBase::PathText;

TreeHandle& Handle() { return StimBase::State.DataFile; }

// One tree of the merged file.
struct MergeTree {
  Tree::TreeDescriptor* tree = nullptr;
  void* root = nullptr;
};

// The merged file and its trees, alive during one merge.
struct Merged {
  Path path;  // of its ".dat"
  IOBase::ByteFile file;
  DataFileHeader header{};
  bool bundle = false;
  MergeTree pul, pgf, onl, amp, sol, mrk;
  int32_t groups = 0;  // open groups before the merge
  bool versionEight = false;  // converted from a version-8 file set
};

void Alert(const std::string& text) {
  char message[400] = {};
  Strings::AssignStd(message, text);
  FileIO::AlertOK(message, true);
}

bool SlotPresent(const Merged& m, int32_t slot, int32_t minItems) {
  return m.header.Items >= minItems && m.header.BundleItems[slot].Length > 0;
}

bool SiblingExists(const Merged& m, const char* extension) {
  Path file;
  FileIO::WithExtension(m.path, Strings::CStr::Z(extension), file);
  int32_t length = 0;
  return IOFiles::Lookup(file, length);
}

bool CheckAmplFile(const Merged& m) {
  const bool has = m.bundle && m.header.Items > 3 ? m.header.BundleItems[DataFile::SlotAmp].Length > 0
                                                  : SiblingExists(m, FileExtension::Amp);
  if (has == ExperimentCalls::AmplifierUseStateTree()) return true;
  Alert(std::string("Cannot merge: ") + Alert::LF + "   it does NOT contain the required amplifier records !");
  return false;
}

// Loads one member into its merge tree: from the bundle slot when the file
// is a bundle with the slot, else from the separate file.
bool Load(Merged& m, MergeTree& t, const char* bufferName, int32_t levels, std::span<const int32_t> ramSizes,
          std::span<const int32_t> fileSizes, Tree::FileToRamProc fileToRam, Tree::RamToFileProc ramToFile,
          Tree::RecordInitProc recordInit, const char* extension, int32_t slot, const char* defineMessage,
          const char* readMessage) {
  t.tree = Tree::Define(Strings::CStr::Z(bufferName), levels, ramSizes, fileSizes, fileToRam, ramToFile, recordInit);
  if (t.tree == nullptr) {
    Alert(defineMessage);
    return false;
  }
  int32_t loadedLevels = 0;
  int32_t sizes[Tree::MaxLevels] = {};
  const std::span<int32_t> span(sizes, static_cast<size_t>(levels));
  int32_t code;
  if (m.bundle && m.header.Items > slot) {
    code = TreeFiles::LoadFromBundle(m.file, m.header.BundleItems[slot].Start, t.tree, loadedLevels, span, t.root);
  } else {
    Path file;
    FileIO::WithExtension(m.path, Strings::CStr::Z(extension), file);
    code = TreeFiles::Load(file, nullptr, t.tree, loadedLevels, span, t.root);
  }
  if (code != 0 || t.root == nullptr) {
    Alert(std::string(readMessage) + Strings::ToStd(Tree::Error));
    return false;
  }
  return true;
}

bool LoadTrees(Merged& m, bool isOld) {
  if (isOld) {
    Path pgf, pul;
    FileIO::WithExtension(m.path, FileExtension::Pgf, pgf);
    FileIO::WithExtension(m.path, FileExtension::Pul, pul);
    Stim::StimRootRecord* stimRoot = nullptr;
    ViveroRootRecord* pulRoot = nullptr;
    const bool ok = Convert8to9::PulAndPgf(pgf, pul, false, m.pgf.tree, stimRoot, m.pul.tree, pulRoot);
    m.pgf.root = stimRoot;
    m.pul.root = pulRoot;
    if (!ok) return false;
  } else {
    if (!Load(m, m.pul, "PulMergeBuf.KD", Vivero::Levels, Vivero::RamSizes, ViveroFile::FileSizes,
              ViveroFile::FileToRam, ViveroFile::RamToFile, ViveroFile::RecordInit, FileExtension::Pul,
              DataFile::SlotPul, "Error defining Vivero Tree. ", "Error reading Vivero Tree: ") ||
        !Load(m, m.pgf, "StimMergeBuf.KD", Stim::Levels, Stim::RamSizes, StimFile::FileSizes, StimFile::FileToRam,
              StimFile::RamToFile, StimFile::RecordInit, FileExtension::Pgf, DataFile::SlotPgf,
              "Error defining Stim Tree. ", "Error reading Stim Tree: ")) {
      return false;
    }
    FileIO::ReportLoadResult(ViveroFile::LoadResult, FileExtension::Pul);
    FileIO::ReportLoadResult(StimFile::LoadResult, FileExtension::Pgf);
  }
  const bool onl = m.bundle && m.header.Items >= 10 ? SlotPresent(m, DataFile::SlotOnl, 10)
                                                    : SiblingExists(m, FileExtension::Onl);
  if (onl && !Load(m, m.onl, "OnlineMergeBuf.KD", 3, ExperimentCalls::OnlineRamSizes(),
                   ExperimentCalls::OnlineFileSizes(), ExperimentCalls::OnlineFileToRam,
                   ExperimentCalls::OnlineRamToFile, ExperimentCalls::OnlineRecordInit, FileExtension::Onl,
                   DataFile::SlotOnl, "Error defining Analysis-Plot Tree. ", "Error reading Analysis-Plot Tree: ")) {
    return false;
  }
  const bool amp = m.bundle && m.header.Items >= 4 ? SlotPresent(m, DataFile::SlotAmp, 4)
                                                   : SiblingExists(m, FileExtension::Amp);
  if (amp && !Load(m, m.amp, "AmplMergeBuf.KD", AmplTree::Levels, AmplTree::RamSizes, AmplTreeFile::FileSizes,
                   AmplTreeFile::FileToRam, AmplTreeFile::RamToFile, AmplTreeFile::RecordInit, FileExtension::Amp,
                   DataFile::SlotAmp, "Error defining Ampl Tree. ", "Error reading Amplifier Tree: ")) {
    return false;
  }
  const bool sol = m.bundle && m.header.Items >= 5 ? SlotPresent(m, DataFile::SlotSol, 5)
                                                   : SiblingExists(m, FileExtension::Sol);
  SolutionFile::ModuleInit();
  if (sol && !Load(m, m.sol, "SolMergeBuf.KD", 3, Solution::RamSizes, SolutionFile::FileSizes,
                   SolutionFile::FileToRam, SolutionFile::RamToFile, SolutionFile::RecordInit, FileExtension::Sol,
                   DataFile::SlotSol, "Error defining Sol Tree. ", "Error reading Solution Tree: ")) {
    return false;
  }
  const bool mrk = (m.bundle && m.header.Items > 7) || SiblingExists(m, FileExtension::Mrk);
  if (mrk && !Load(m, m.mrk, "MarkerMergeBuf.KD", 2, MarkerBase::RamSizes, MarkerFile::FileSizes,
                   MarkerFile::FileToRam, MarkerFile::RamToFile, MarkerFile::RecordInit, FileExtension::Mrk,
                   DataFile::SlotMrk, "Error defining Marker Tree. ", "Error reading Marker Tree: ")) {
    return false;
  }
  if (mrk) FileIO::ReportLoadResult(MarkerFile::LoadResult, FileExtension::Mrk);
  return true;
}

void Dispose(Merged& m) {
  for (MergeTree* t : {&m.pul, &m.pgf, &m.onl, &m.amp, &m.sol, &m.mrk}) {
    Tree::Shutdown(t->tree);
    t->root = nullptr;
  }
  if (m.file.isOpen) (void)IOBytes::Close(m.file);  // only read: a failed close loses nothing
}

int32_t GetMaxAmplSeries() {
  int32_t most = 0;
  void* root = Handle().ViveroRoot;
  for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      most = std::max(most, static_cast<SeriesRecord*>(Tree::Get(group, s))->AmplStateSeries);
    }
  }
  return most;
}

bool CopyChildren(const Merged& m, const MergeTree& from, Tree::TreeDescriptor* tree, void* root) {
  const int32_t n = Tree::Entries(root);
  for (int32_t i = 1; i <= Tree::Entries(from.root); ++i) {
    if (!Tree::Copy(tree, Tree::Get(from.root, i), root, n + i)) {
      Alert(std::string("Error Merging File \"") + Strings::ToStd(m.path) + "\": " + Strings::ToStd(Tree::Error));
      return false;
    }
  }
  return true;
}

// Each merged marker goes behind the last open marker that is not later.
bool CopyMarkers(const Merged& m) {
  TreeHandle& h = Handle();
  for (int32_t i = 1; i <= Tree::Entries(m.mrk.root); ++i) {
    const auto* marker = static_cast<const MarkerBase::MarkerRecord*>(Tree::Get(m.mrk.root, i));
    int32_t position = Tree::Entries(h.MarkerRoot);
    while (position > 0 &&
           static_cast<const MarkerBase::MarkerRecord*>(Tree::Get(h.MarkerRoot, position))->Time > marker->Time) {
      --position;
    }
    if (!Tree::Copy(h.MarkerTree, marker, h.MarkerRoot, position + 1)) {
      Alert(std::string("Error Merging File \"") + Strings::ToStd(m.path) + "\": " + Strings::ToStd(Tree::Error));
      return false;
    }
  }
  return true;
}

// Series converted from a version-8 file hold their amplifier state in the
// series record, and the data tree's writer never stores it there: each
// such merged series gets a node of its own in the open amplifier tree,
// numbered after every number in use, or its state would be lost (or be
// another series' state) once the experiment is stored.
bool MoveMergedStates(const Merged& m) {
  TreeHandle& h = Handle();
  if (!m.versionEight || h.AmplTree == nullptr || h.AmplRoot == nullptr) return true;
  int32_t next = GetMaxAmplSeries();
  for (int32_t i = 1; i <= Tree::Entries(h.AmplRoot); ++i) {
    next = std::max(next, static_cast<AmplTree::AmplSeriesRecord*>(Tree::Get(h.AmplRoot, i))->SeriesNumber);
  }
  for (int32_t g = m.groups + 1; g <= Tree::Entries(h.ViveroRoot); ++g) {
    void* group = Tree::Get(h.ViveroRoot, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      auto* series = static_cast<SeriesRecord*>(Tree::Get(group, s));
      if (series->AmplStateFlag > 0 && !FileIO::MoveAmpState(series, ++next)) return false;
    }
  }
  return true;
}

// Runs inside the rewrite of the open data file: the merged samples go
// behind the compacted ones in the copy, the merged trees into the open
// trees.
bool MergeInto(IOBase::ByteFile& copy, void* context) {
  Merged& m = *static_cast<Merged*>(context);
  TreeHandle& h = Handle();
  const int32_t stimulations = Tree::Entries(h.StimRoot);
  const int32_t amplOffset = m.amp.root != nullptr ? GetMaxAmplSeries() : 0;
  // The merged texts follow the open store's: merged method numbers move up
  // by its count.
  const int32_t methods = ExperimentCalls::MethodGetEntries(h.Methods);
  int32_t p = h.WritePos;
  void* root = m.pul.root;
  for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      auto* series = static_cast<SeriesRecord*>(Tree::Get(group, s));
      series->AmplStateSeries += amplOffset;
      if (series->MethodTag > 0) series->MethodTag += methods;
      for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
        auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
        sweep->StimIndex += stimulations;
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
          auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
          if (trace->DataPoints < 1) continue;
          const int32_t at = p;
          if (!DataFile::CopyTrace(trace, !SysLib::IsLittleEndian(), p, m.file, copy)) {
            FileIO::AlertOK("Compacting Data File failed.", false);
            return false;
          }
          trace->DataOffset = at;
          trace->InTempFile = false;
        }
      }
    }
  }
  h.WritePos = p;
  // The merged groups continue the open groups' numbering: each one more
  // than the group before it, as a group made here would be. Kept as
  // stored, two groups would carry one number, in the tree and in the
  // names an export gives by number (the one's files writing over the
  // other's).
  const auto* lastOpen = static_cast<const GroupRecord*>(Tree::SearchLast(h.ViveroRoot, 1));
  int32_t count = lastOpen != nullptr && static_cast<const void*>(lastOpen) != static_cast<const void*>(h.ViveroRoot)
                      ? lastOpen->GroupCount
                      : 0;
  for (int32_t g = 1; g <= Tree::Entries(root); ++g) static_cast<GroupRecord*>(Tree::Get(root, g))->GroupCount = ++count;
  for (int32_t i = 1; m.amp.root != nullptr && i <= Tree::Entries(m.amp.root); ++i) {
    static_cast<AmplTree::AmplSeriesRecord*>(Tree::Get(m.amp.root, i))->SeriesNumber += amplOffset;
  }
  if (!CopyChildren(m, m.pul, h.ViveroTree, h.ViveroRoot) || !CopyChildren(m, m.pgf, h.StimTree, h.StimRoot)) {
    return false;
  }
  if (m.onl.root != nullptr && h.OnlinePlotTree != nullptr &&
      !CopyChildren(m, m.onl, h.OnlinePlotTree, h.OnlinePlotRoot)) {
    return false;
  }
  if (m.amp.root != nullptr && h.AmplTree != nullptr && !CopyChildren(m, m.amp, h.AmplTree, h.AmplRoot)) {
    return false;
  }
  if (!MoveMergedStates(m)) return false;
  if (m.sol.root != nullptr) {
    // An experiment without solutions gets its solution tree now.
    if (h.SolTree == nullptr) {
      if (!ExperimentCalls::DefineSolTree(h.SolTree)) return false;
      h.SolRoot = Tree::Create(h.SolTree, nullptr);
      ExperimentCalls::DefaultSolRoot(h.SolRoot);
    }
    if (!CopyChildren(m, m.sol, h.SolTree, h.SolRoot)) return false;
  }
  if (m.mrk.root != nullptr && !CopyMarkers(m)) return false;
  char message[256] = {};
  if (!ExperimentCalls::MethodLoadFromFile(h.Methods, m.path, m.file, &m.header, m.bundle, message)) {
    Alert::OK(Strings::CStr::Z(message));
    return false;
  }
  return true;
}

// What the open experiment held before a merge: its trees' entries, which
// the merged ones follow (the markers go between them), and its methods.
struct Before {
  int32_t groups = 0, stimulations = 0, plots = 0, states = 0, solutions = 0, methods = 0;
  bool hadSolutions = false;
  std::vector<const void*> markers;
};

Before Remember() {
  TreeHandle& h = Handle();
  Before b;
  b.groups = Tree::Entries(h.ViveroRoot);
  b.stimulations = Tree::Entries(h.StimRoot);
  b.plots = h.OnlinePlotTree != nullptr ? Tree::Entries(h.OnlinePlotRoot) : 0;
  b.states = h.AmplTree != nullptr ? Tree::Entries(h.AmplRoot) : 0;
  b.hadSolutions = h.SolTree != nullptr;
  b.solutions = b.hadSolutions ? Tree::Entries(h.SolRoot) : 0;
  b.methods = ExperimentCalls::MethodGetEntries(h.Methods);
  if (h.MarkerTree != nullptr) {
    for (int32_t i = 1; i <= Tree::Entries(h.MarkerRoot); ++i) b.markers.push_back(Tree::Get(h.MarkerRoot, i));
  }
  return b;
}

// Takes out of the open trees what a merge that did not complete put into
// them, so the experiment is again what it was before.
void TakeBack(const Before& b) {
  TreeHandle& h = Handle();
  auto cut = [](Tree::TreeDescriptor* tree, void* root, int32_t keep) {
    if (tree == nullptr || root == nullptr) return;
    while (Tree::Entries(root) > keep) {
      void* node = Tree::Get(root, Tree::Entries(root));
      Tree::Delete(tree, node);
    }
  };
  cut(h.ViveroTree, h.ViveroRoot, b.groups);
  cut(h.StimTree, h.StimRoot, b.stimulations);
  cut(h.OnlinePlotTree, h.OnlinePlotRoot, b.plots);
  cut(h.AmplTree, h.AmplRoot, b.states);
  if (b.hadSolutions) {
    cut(h.SolTree, h.SolRoot, b.solutions);
  } else if (h.SolTree != nullptr) {
    Tree::Shutdown(h.SolTree);
    h.SolRoot = nullptr;
  }
  if (h.MarkerTree != nullptr) {
    for (int32_t i = Tree::Entries(h.MarkerRoot); i >= 1; --i) {
      void* marker = Tree::Get(h.MarkerRoot, i);
      if (std::find(b.markers.begin(), b.markers.end(), marker) == b.markers.end()) Tree::Delete(h.MarkerTree, marker);
    }
  }
  for (int32_t n = ExperimentCalls::MethodGetEntries(h.Methods); n > b.methods; --n) {
    ExperimentCalls::MethodDelete(h.Methods, n);
  }
}

bool SameFile(Strings::CStr a, Strings::CStr b) {
  Path x, y;
  Strings::Assign(x, a);
  Strings::Assign(y, b);
  FileIO::GetFullPath(x);
  FileIO::GetFullPath(y);
  return Strings::View(x) == Strings::View(y);
}

}  // namespace

bool Merge(Strings::CStr path) {
  TreeHandle& h = Handle();
  if (!h.DataFileRec.isOpen || !h.Writable) return false;
  Merged m;
  FileIO::WithExtension(path, FileExtension::Dat, m.path);
  if (SameFile(m.path, h.DataFileName)) {
    Alert("Cannot merge: the file is the open data file !");
    return false;
  }
  const int32_t cursor = Mouse::GetCursorShape();
  Mouse::SetWaitOrWatchCursor();
  auto refuse = [&]() {
    Dispose(m);
    Mouse::SetCursorShape(cursor);
    return false;
  };
  if (!IOBytes::Open(m.path, nullptr, IOBase::OpenRead | IOBase::OpenShared, m.file)) {
    Alert::IOError("File not opened");
    return refuse();
  }
  if (!DataFile::ReadHeader(m.header, m.file, false, true)) return refuse();
  m.bundle = DataFile::GetFileKind(Strings::CStr::Of(std::string(m.header.Signature,
                                                                 strnlen(m.header.Signature, 8)))) == 3;
  if (!CheckAmplFile(m)) return refuse();
  bool isOld = false;
  if (!m.bundle) {
    Path probe;
    Strings::Assign(probe, m.path);
    if (!FileIO::CheckTreeVersions(probe, isOld, false)) return refuse();
  }
  m.versionEight = isOld;
  if (!LoadTrees(m, isOld)) return refuse();

  // From here on the open data file is rewritten into a copy that replaces
  // it. A copy given up leaves the data file as it was, and the trees are
  // taken back to what they were: the experiment goes on open, also with
  // the sweeps that are in memory only. Only when the data file itself
  // could not be opened again is the experiment opened from its files.
  Path open;
  Strings::Assign(open, h.DataFileName);
  m.groups = Tree::Entries(h.ViveroRoot);
  const Before before = Remember();
  if (!DataFile::ReplaceCompacted(&MergeInto, &m)) {
    Dispose(m);
    if (h.DataFileRec.isOpen) {
      TakeBack(before);
      FileIO::AlertOK("Nothing was merged: the experiment is as it was before.", false);
    } else {
      (void)FileIO::DoOpenFiles(open, false, true, false);  // one that cannot be opened is reported by the open
    }
    Mouse::SetCursorShape(cursor);
    return false;
  }
  // The merged groups are brought up to date as their own file would be when
  // opened: by the upgrade bits of their own data root.
  FileIO::UpgradeMergedGroups(m.groups + 1, static_cast<const ViveroRootRecord*>(m.pul.root)->UpgradeFlags);
  // The experiment stays open for writing: separate member files again.
  (void)FileIO::DoStoreTreeFiles(false);  // a tree not written is reported by the store (StoreTree)
  Dispose(m);
  FileIO::FixTraceSolutions();
  FileIO::ComputeYrange();
  TermIO::WriteString("File merged: \"");
  FileIO::WriteFileName(m.path);
  TermIO::WriteLine("\". ");
  Mouse::SetCursorShape(cursor);
  Path name, openName;
  if (IOBase::ExtractNameFromPath(m.path, name) < 0) Strings::Assign(name, m.path);
  if (IOBase::ExtractNameFromPath(h.DataFileName, openName) < 0) Strings::Assign(openName, h.DataFileName);
  // The open experiment may have the same name in another folder: the
  // question then names the merged file with its folder, or it would seem
  // to offer deleting the open experiment's file.
  if (Strings::View(name) == Strings::View(openName)) Strings::Assign(name, m.path);
  const std::string question = "Delete merged data file \"" + Strings::ToStd(name) + "\" ?";
  if (Alert::Choice(Strings::CStr::Of(question), "", "No", "Yes", 0) == 3 && !IOFiles::Delete(m.path)) {
    Alert::IOError("Merged data file not deleted");
    (void)DataFile::SetZeroLength(m.path);  // emptied where it can be; the file left is said above
  }
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  FileIO::ModuleInit();
  DataFile::ModuleInit();
  Convert8to9::ModuleInit();
  TreeFiles::ModuleInit();
}

}  // namespace FileMerge
