// Writes the seed corpus of every fuzz target through the program's own
// writers: `fuzz_seeds <folder>` makes <folder>/<target>/ with a few valid
// inputs of each target, and the inputs that once found faults (named
// "finding_..."), so that every replay runs them again.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/devices/mdk88/Mdk88DeviceInfo.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9Protocol.h"
#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/BlowFish.h"
#include "base/Bytes.h"
#include "base/IOBlowFish.h"
#include "base/IOBytes.h"
#include "base/SingleBlockFile.h"
#include "base/TextFile.h"
#include "amplifier/others/SvEEPROM.h"
#include "amplifier/others/SvProtocol.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/control/SvStateFile.h"
#include "amplifier/q9core/Q9StateFile.h"
#include "amplifier/q9core/Q9StateFileV8.h"
#include "config/SetupFile.h"
#include "electrochem/chirp/Chirp.h"
#include "config/SetupProcs.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineTree.h"
#include "fuzz/FuzzDialogs.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFunction.h"
#include "analysis/editor/OnlineProcs.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzSettings.h"
#include "fuzz/FuzzSupport.h"
#include "export/base/IgorBinary.h"
#include "fuzz/FuzzTrees.h"
#include "lab/solutions/SolFile.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInPgf.h"
#include "records/StimBase.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtEncode.h"
#include "protocols/ProtTree.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"

namespace {

using Bytes_ = std::vector<uint8_t>;

// Both Put functions build their paths on this variable, so main must fill it before it calls the
// first seed function. While it is empty, out / target is only the target's name, and the seeds
// would land under the current folder.
std::filesystem::path out;

// The bytes go to <out>/<target>/<name>. The folder is made on demand, and trunc makes a second
// run replace a seed instead of lengthening it, so within one target a name can stand for one
// input only. create_directories is called without an error code, so a folder that cannot be made
// throws and ends the program.
void Put(const char* target, const std::string& name, const Bytes_& bytes) {
  const std::filesystem::path dir = out / target;
  std::filesystem::create_directories(dir);
  std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// The characters are written one for one by size, not up to a 0 byte, and no terminator is added.
// Callers rely on this when a seed starts with a mode byte of 0 or carries a 0 inside its text.
void Put(const char* target, const std::string& name, const std::string& text) {
  Put(target, name, Bytes_(text.begin(), text.end()));
}

// Start made the same folder the file layer's directory, so a file that a program writer stored
// under a bare name is found here again. The writer must have closed it first. A file that cannot
// be opened gives an empty vector, not an error.
Bytes_ ReadFolderFile(const char* name) {
  std::ifstream in(FuzzSupport::Folder() + "/" + name, std::ios::binary);
  return Bytes_(std::istreambuf_iterator<char>(in), {});
}

// The front part is taken by value, so a braced byte such as {mode} can be passed directly and the
// function lengthens its own copy. The back part stays unchanged, which lets callers put one
// stored file behind many different mode bytes.
Bytes_ Cat(Bytes_ front, const Bytes_& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// The highest byte goes first, which is the order FuzzSupport::Input::Int32 reads: it shifts what
// it has up by 8 for each further byte. For example, 300 becomes 00 00 01 2C. The value is shifted
// as unsigned, so a negative one keeps its bit pattern, and -1 becomes FF FF FF FF.
void Put32(Bytes_& b, int32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// ---- trees ----

template <typename T>
T* Add(Tree::TreeDescriptor* tree, void* parent) {
  // The cast is not checked. T has to be the record type of the level below the parent, and a null
  // parent is used for the root. The seed builders depend on the caller choosing the right type,
  // because a wrong one would write fields at the wrong places of the record.
  return static_cast<T*>(Tree::Create(tree, parent));
}

// A stimulus tree of two channels, each with a constant, a ramp and a
// constant segment with increments, as the pool editor makes them.
Tree::TreeDescriptor* StimTree(int32_t sweeps, double interval, bool lastLevels) {
  // The false leaves the conversion from a read area unset, since this tree is only filled and
  // stored here and is not loaded from a file. The caller owns the result and has to pass it to
  // Tree::Shutdown.
  Tree::TreeDescriptor* tree = FuzzTrees::Define(FuzzTrees::Stim, "SeedStim.KD", false);
  auto* root = Add<StimRootRecord>(tree, nullptr);
  root->Version = 1000;
  auto* st = Add<StimulationRecord>(tree, root);
  Strings::Assign(st->EntryName, "IV");
  st->NumberSweeps = sweeps;
  // The interval and the sweep count are stored as given, without a check. StimQuerySeeds depends
  // on this when it asks for an interval of 0 or below and for INT32_MIN sweeps.
  st->SampleInterval = interval;
  st->DataStartSegment = 2;
  st->DataStartTime = 0.001;
  st->SweepInterval = 0.5;
  st->NumberLeaks = 2;
  // The two channels differ only in LinkedChannel (1 and 2) and in StimToDacFlags, which is 0 for
  // the first and 2 for the second, so one seed takes the readers through both flag values.
  for (int32_t c = 0; c < 2; ++c) {
    auto* ch = Add<ChannelRecord>(tree, st);
    ch->DacKind = 1;
    ch->Holding = -0.07;
    ch->LinkedChannel = c + 1;
    ch->CompressionFactor = 1;
    ch->SetLastSegVmemb = lastLevels;
    ch->StimToDacFlags = static_cast<uint16_t>(c == 1 ? 2 : 0);
    Strings::Assign(ch->DacUnit, "V");
    const uint8_t classes[3] = {Stim::Constant, Stim::Ramp, Stim::Constant};
    // The fields are derived from k so that the three segments differ: voltages -0.08, -0.06 and
    // -0.04, durations 0.01, 0.02 and 0.03, duration increments 0, 0.001 and 0.002, and increment
    // modes 0, 1 and 2. The first segment therefore keeps its duration over the sweeps while its
    // voltage still has an increment.
    for (int32_t k = 0; k < 3; ++k) {
      auto* g = Add<StimSegmentRecord>(tree, ch);
      g->SegmentClass = classes[k];
      g->StoreKind = Stim::Stored;
      g->Voltage = -0.08 + 0.02 * k;
      g->Duration = 0.01 * (k + 1);
      g->DeltaVFactor = 1.0;
      g->DeltaVIncrement = 0.005;
      g->DeltaTFactor = 1.0;
      g->DeltaTIncrement = 0.001 * k;
      g->VoltageIncMode = static_cast<uint8_t>(k);
      g->ScanRate = 1.0;
    }
  }
  return tree;
}

// Builds nine records in five levels: a root, a group, a series, two sweeps and two traces under
// each sweep. That gives a loader siblings at the two lowest levels and a single child above them.
// The caller shuts the tree down.
Tree::TreeDescriptor* ViveroTree() {
  Tree::TreeDescriptor* tree = FuzzTrees::Define(FuzzTrees::Vivero, "SeedData.KD", false);
  auto* root = Add<ViveroRootRecord>(tree, nullptr);
  root->Version = 1000;
  auto* group = Add<GroupRecord>(tree, root);
  Strings::Assign(group->Label, "Cell 1");
  auto* series = Add<SeriesRecord>(tree, group);
  series->NumberSweeps = 2;
  // A microscope scan block of mode 6, whose fields share offsets.
  std::memcpy(series->ScanParams.Code, "MIRL", 4);
  series->ScanParams.ScanMode = 6;
  series->ScanParams.S12 = 2.5;
  series->ScanParams.S14 = 7.5;
  series->ScanParams.S7 = 1.25;
  series->ScanParams.Word1 = 3;
  // The loop starts at 1 because s is stored as the sweep's count, so the two sweeps are numbered
  // 1 and 2 and match the NumberSweeps of 2 set in the series.
  for (int32_t s = 1; s <= 2; ++s) {
    auto* sweep = Add<SweepRecord>(tree, series);
    sweep->SweepCount = s;
    for (int32_t t = 0; t < 2; ++t) {
      auto* trace = Add<TraceRecord>(tree, sweep);
      trace->DAChannel = 1;
      trace->XInterval = 1e-4;
      trace->DataPoints = 100;
    }
  }
  return tree;
}

// In this form the segments hang directly under the stimulation, with no channel level between
// them. The two arguments are the values that later seeds push to extremes: the sample interval,
// and the duration of the first segment alone. The caller shuts the tree down.
Tree::TreeDescriptor* StimV8Tree(double interval, double firstDuration) {
  Tree::TreeDescriptor* tree = FuzzTrees::Define(FuzzTrees::StimV8, "SeedStimV8.KD", false);
  auto* root = Add<StimV8::StimV8Root>(tree, nullptr);
  root->Version = 8;
  auto* st = Add<StimV8::StimV8Stimulation>(tree, root);
  Strings::Assign(st->EntryName, "IV");
  st->SampleInterval = interval;
  st->NumberSweeps = 6;
  st->NumberTriggers = 1;
  st->Triggers[0].Segment = 2;
  st->Triggers[0].Time = 0.0005;
  st->IncrementMode = 4;
  st->HoldingMode = 1;
  st->SweepHoldMode = 3;
  st->HoldingIncrement = 0.25;
  // k also serves as the segment class, so classes 0, 1 and 2 each occur once. Only segment 0
  // takes the caller's duration; the others keep 0.02 and 0.03, so a seed with a duration of -1
  // still has ordinary segments behind the odd one.
  for (int32_t k = 0; k < 3; ++k) {
    auto* g = Add<StimV8::StimV8Segment>(tree, st);
    g->SegmentClass = static_cast<uint8_t>(k);
    g->Voltage = -0.08 + 0.01 * k;
    g->Duration = k == 0 ? firstDuration : 0.01 * (k + 1);
    g->DeltaVFactor = 1.0;
    g->DeltaVIncrement = 0.005;
    g->DeltaTFactor = 1.0;
    g->DeltaTIncrement = 0.001 * k;
  }
  return tree;
}

// Makes the smallest tree with a record at each of its four levels. V8ExperimentSeeds finds the
// one sweep by its level and fills in the point counts, flags and factors it needs, so most fields
// are left as Tree::Create gives them.
Tree::TreeDescriptor* ViveroV8Tree() {
  Tree::TreeDescriptor* tree = FuzzTrees::Define(FuzzTrees::ViveroV8, "SeedDataV8.KD", false);
  auto* root = Add<ViveroV8::ViveroV8Root>(tree, nullptr);
  root->Version = 8;
  auto* group = Add<ViveroV8::ViveroV8Group>(tree, root);
  auto* series = Add<ViveroV8::ViveroV8Series>(tree, group);
  series->VHold = 0.01;
  auto* sweep = Add<ViveroV8::ViveroV8Sweep>(tree, series);
  sweep->SweepCount = 1;
  return tree;
}

// The tree file as the program stores it.
Bytes_ Stored(Tree::TreeDescriptor* tree) {
  // One file name serves for each tree, so the bytes have to be read back before the next call
  // replaces them. Store reports success with 0; another code is printed together with
  // Tree::Error. The tree is left to the caller, who may change it and store it again.
  if (TreeFiles::Store(Strings::CStr::Z("seed.tree"), nullptr, tree, true) != 0) {
    std::fprintf(stderr, "storing a seed tree failed: %s\n", Tree::Error);
  }
  return ReadFolderFile("seed.tree");
}

// The tree file as a writer of the other byte order stores it.
Bytes_ StoredSwapped(Tree::TreeDescriptor* tree, bool (*swapImage)(void*, int32_t)) {
  // The file is assembled here by hand because Store writes the native order. The layout is the
  // magic number, the level count, one record size per level, and then the records, each followed
  // by its child count and its children.
  Bytes_ b;
  auto put32 = [&](int32_t v) {
    // The value is swapped first and its bytes are then copied as they lie in memory, so the
    // result is the opposite of this machine's order whichever that is. Put32 would not do here,
    // since its order is fixed.
    v = Bytes::SwappedInt32(v);
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    b.insert(b.end(), p, p + 4);
  };
  // The header takes 8 bytes plus 4 for each level. The seed functions find the root record by the
  // same sum: with three levels it starts at 8 + 12 = 20. A change of this layout has to be
  // carried over to each rootAt.
  put32(TreeFiles::Magic);
  put32(tree->Levels);
  for (int32_t l = 0; l < tree->Levels; ++l) put32(tree->FileSizes[l]);
  // The lambda calls itself for the children, which is why it is held in a std::function and
  // captures by reference. It writes a parent before its children, and the children in the order
  // of Tree::Get.
  std::function<void(void*)> node = [&](void* n) {
    const int32_t level = Tree::GetLevel(n);
    void* image = nullptr;
    if (!tree->RamToFile(n, level, image)) return;
    // swapImage works in place, so it gets a copy and the image that RamToFile handed out stays
    // untouched. The copy has the level's file size, not the size of the record in memory, and
    // this must agree with the size written in the header.
    Bytes_ copy(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + tree->FileSizes[level]);
    swapImage(copy.data(), level);
    b.insert(b.end(), copy.begin(), copy.end());
    // The child count follows the record's bytes directly and is swapped like the header.
    // Tree::Get counts children from 1, so the loop runs from 1 up to and including Entries(n).
    put32(Tree::Entries(n));
    for (int32_t i = 1; i <= Tree::Entries(n); ++i) node(Tree::Get(n, i));
  };
  node(tree->Root);
  return b;
}

void TreeSeeds() {
  // Each row ties a module number to the function that builds its tree and to the function that
  // reverses its record images. The builder is called anew for each GLP setting, because the tree
  // is shut down at the end of every round.
  struct Module {
    int32_t module;
    std::function<Tree::TreeDescriptor*()> make;
    bool (*swap)(void*, int32_t);
  } modules[] = {
      {FuzzTrees::Stim, [] { return StimTree(5, 1e-4, true); }, StimFile::SwapImage},
      {FuzzTrees::Vivero, ViveroTree, ViveroFile::SwapImage},
      {FuzzTrees::StimV8, [] { return StimV8Tree(1e-4, 0.01); }, StimFileV8::SwapImage},
      {FuzzTrees::ViveroV8, ViveroV8Tree, ViveroFileV8::SwapImage},
  };
  for (const Module& m : modules) {
    const std::string name = FuzzTrees::FormOf(m.module).name;
    for (bool glp : {false, true}) {
      // The GLP mode has to be set before the tree is built and stored, since the seeds with and
      // without it differ only through this state.
      FuzzTrees::ResetState(glp, false);
      Tree::TreeDescriptor* tree = m.make();
      // The low two bits of the mode byte hold the module (0 to 3), 4 asks for loading through the
      // read area and 8 stands for GLP mode. For ViveroV8, number 3, with GLP this gives 3 | 8 =
      // 11, and 11 | 4 = 15 for the image variant.
      const uint8_t mode = static_cast<uint8_t>(m.module | (glp ? 8 : 0));
      Put("tree_file", name + (glp ? "_glp" : ""), Cat({mode}, Stored(tree)));
      Put("tree_file", name + (glp ? "_glp_image" : "_image"), Cat({static_cast<uint8_t>(mode | 4)}, Stored(tree)));
      if (!glp) {
        Put("tree_file", name + "_swapped", Cat({mode}, StoredSwapped(tree, m.swap)));
        // The same records under the root versions of older files (read by
        // their older layouts where there are any, after the question).
        const bool v8 = m.module == FuzzTrees::StimV8 || m.module == FuzzTrees::ViveroV8;
        const Bytes_ file = Stored(tree);
        // The version lists differ because the two families count their root versions differently.
        // The version-8 trees get 5, 6 and 7, the versions below their own 8, while the others get
        // 9, 10 and 500 in place of 1000.
        for (int32_t version : v8 ? std::vector<int32_t>{5, 6, 7} : std::vector<int32_t>{9, 10, 500}) {
          Bytes_ older = file;
          const size_t rootAt = 8 + 4 * static_cast<size_t>(tree->Levels);
          // The width matters: the root of a version-8 tree starts with a 16-bit version, so just
          // two bytes are replaced, where the other roots start with a 32-bit one. Writing four
          // bytes into a version-8 root would also damage what follows its version.
          if (v8) {
            const auto v = static_cast<int16_t>(version);
            std::memcpy(older.data() + rootAt, &v, 2);
          } else {
            std::memcpy(older.data() + rootAt, &version, 4);
          }
          Put("tree_file", name + "_version" + std::to_string(version), Cat({mode}, older));
        }
      }
      Tree::Shutdown(tree);
    }
  }
  FuzzTrees::ResetState(false, false);
  // Records of no bytes in the file, many of them: each costs a node in
  // memory, so the load is refused.
  Tree::TreeDescriptor* alone = FuzzTrees::Define(FuzzTrees::Stim, "SeedRoot.KD", false);
  // A root without children is stored, so the file ends with the root's child count, which is 0.
  // The lines below turn this small file into one that claims many children.
  Add<StimRootRecord>(alone, nullptr)->Version = 1000;
  Bytes_ zero = Stored(alone);
  Tree::Shutdown(alone);
  const int32_t none = 0, children = 12000;
  // The record sizes start at offset 8, one of 4 bytes per level. Offsets 12, 16 and 20 are
  // therefore the sizes of levels 1, 2 and 3, while the root's size at offset 8 stays right so
  // that the root itself can still be read.
  for (size_t at : {12u, 16u, 20u}) std::memcpy(zero.data() + at, &none, 4);
  // The last four bytes are the root's child count, which becomes 12000. With a record size of 0 a
  // child consists only of its own child count, so 12000 * 4 = 48000 zero bytes are enough to
  // describe 12000 children without children of their own.
  std::memcpy(zero.data() + zero.size() - 4, &children, 4);
  zero.resize(zero.size() + 4 * children, 0);
  Put("tree_file", "zero_sized_records", Cat({0}, zero));
}

// Solution files: a base of two solutions, one with more ingredients than
// the editor offers, stored natively, with GLP sums and by a writer of the
// other byte order, and under older and unknown root versions (answered Yes
// and No).
bool SwapSolutionImage(void* image, int32_t level) {
  // For each of the three levels the table lists the offsets of the 32-bit words to be reversed,
  // and other bytes stay as they are. At each offset the outer and the inner pair change places,
  // so 01 02 03 04 becomes 04 03 02 01. An offset must leave four bytes inside the record.
  static const std::vector<int32_t> words[3] = {{0, 84}, {0, 84, 118, 152, 156}, {0, 36}};
  if (level < 0 || level > 2) return false;
  auto* b = static_cast<uint8_t*>(image);
  for (int32_t at : words[level]) {
    std::swap(b[at], b[at + 3]);
    std::swap(b[at + 1], b[at + 2]);
  }
  return true;
}

void SolutionSeeds() {
  for (bool glp : {false, true}) {
    // The mode is set before the tree is made and stored, so that the second round writes the file
    // with its GLP sums.
    StimBase::State.GlpMode = glp;
    Tree::TreeDescriptor* tree = nullptr;
    if (!SolFile::DefineSolTree(tree)) return;
    auto* root = Add<Solution::SolutionRootRecord>(tree, nullptr);
    Strings::Assign(root->BaseName, "base.sol");
    // The index also decides how many ingredients follow: solution 1 gets 2 and solution 7 gets
    // 14, with concentrations from 0.001 up to 0.014. The gap between 1 and 7 gives the reader
    // indexes that do not match the position in the tree.
    for (int32_t index : {1, 7}) {
      auto* s = Add<Solution::SolutionRecord>(tree, root);
      s->Index = index;
      Strings::Assign(s->Name, "Ringer");
      s->NumericValue = 0.0018;
      s->pH = 7.2;
      s->Osmol = 0.285;
      for (int32_t n = 0; n < (index == 7 ? 14 : 2); ++n) {
        auto* c = Add<Solution::ChemicalRecord>(tree, s);
        c->Conc = 0.001 * (n + 1);
        Strings::Assign(c->Name, "NaCl");
      }
    }
    // Bit 0 of the mode byte stands for GLP mode. Bit 1, the 2 used for the swapped file and the
    // _yes seeds, is the answer Yes to the question about the file, so each changed version goes
    // out once with either answer.
    const uint8_t mode = glp ? 1 : 0;
    const Bytes_ file = Stored(tree);
    Put("solution_file", glp ? "base_glp" : "base", Cat({mode}, file));
    if (!glp) {
      Put("solution_file", "base_swapped", Cat({2}, StoredSwapped(tree, SwapSolutionImage)));
      // A solution tree has three levels, so its root, and with it the 32-bit version, starts at 8
      // + 4 * 3 = 20.
      const size_t rootAt = 8 + 4 * 3;
      for (int32_t version : {1, 500, 0, 2000}) {
        Bytes_ older = file;
        std::memcpy(older.data() + rootAt, &version, 4);
        Put("solution_file", "version" + std::to_string(version), Cat({0}, older));
        Put("solution_file", "version" + std::to_string(version) + "_yes", Cat({2}, older));
      }
    }
    Tree::Shutdown(tree);
  }
  // The state is shared by the whole program, and the last round left GLP mode on. Without this
  // line the seed functions called afterwards would start in it.
  StimBase::State.GlpMode = false;
}

// Serial texts: escapes of every kind, a number cut short, device lines.
void SerialTextSeeds() {
  // The doubled backslashes put a real backslash into the seed, so the target gets escapes as a
  // user types them: \r is two characters there. The last two entries hold true control bytes
  // instead, as a device would send them.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"plain", "*IDN?"},
      {"escapes", "GO\\r\\l\\\\\\033\\R\\L"},
      {"octal_cut", "x\\1"},
      {"not_octal", "\\9ab\\08"},
      {"lines", std::string("ok\r\n7\r")},
      {"control", std::string("\x01\x1b[2J\xff\r")},
  };
  for (const auto& [name, text] : texts) Put("serial_text", name, text);
}

// Analysis files: a method with graphs and functions of the kinds whose
// records are converted on reading, in both byte orders, under the older
// versions and as written by a program of 16 data traces.
void AnalysisSeeds() {
  // These two modules are not among those that FuzzTrees::ModuleInit sets up, so it is done here
  // before the first tree of this kind is defined.
  OnlineFile::ModuleInit();
  OnlineTree::ModuleInit();
  for (bool glp : {false, true}) {
    FuzzTrees::ResetState(glp, false);
    // FuzzTrees::FormOf has no entry for analysis trees, so the tree is defined directly from the
    // module's own sizes and procedures. The same definition is repeated in the two blocks further
    // down and has to be changed together with this one.
    Tree::TreeDescriptor* tree = Tree::Define("SeedOnline.KD", 3, OnlineTree::RamSizes, OnlineFile::FileSizes,
                                              OnlineFile::FileToRam, OnlineFile::RamToFile, OnlineFile::RecordInit);
    auto* root = static_cast<OnlineRootRecord*>(Tree::Create(tree, nullptr));
    OnlineProcs::FillDefaultRoot(root);
    root->GraphWindow[0] = 1;
    auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(tree, root));
    OnlineProcs::FillDefaultMethod(root, method);
    method->Graph[0].On = true;
    method->Graph[0].Entry[0].On = true;
    method->Graph[0].Entry[0].YFunction = 2;
    for (int32_t kind : {0, 8, 13, 51, 66, 69, 77, 39, 29, 27}) {
      auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(tree, method));
      // A kind that FillDefaultFunction refuses stops the program. Otherwise the corpus would be
      // written with a function that is not properly filled, and nobody would notice that a kind
      // had lost its coverage.
      if (!OnlineProcs::FillDefaultFunction(f, kind)) std::abort();
      f->Constant = 2.4;
      // The function of kind 13 reads trace 18, which lies above 16. That makes a difference for
      // the variant below that passes as a file of a program with 16 traces.
      f->YTrace = static_cast<int16_t>(kind == 13 ? 18 : 1);
      if (kind == 27) Strings::Assign(f->ParseText, "F[2]*2");
    }
    const uint8_t mode = glp ? 1 : 0;
    const Bytes_ file = Stored(tree);
    Put("analysis_file", glp ? "method_glp" : "method", Cat({mode}, file));
    if (!glp) {
      Put("analysis_file", "method_swapped", Cat({mode}, StoredSwapped(tree, OnlineFile::SwapImage)));
      const size_t rootAt = 8 + 4 * 3;
      for (int32_t version : {10, 8}) {
        Bytes_ older = file;
        std::memcpy(older.data() + rootAt, &version, 4);
        Put("analysis_file", "method_version" + std::to_string(version), Cat({mode}, older));
      }
      Bytes_ sixteen = file;
      // Byte 41 of the root record, offset 20 + 41 = 61 in the file, is what turns the copy into a
      // file of the 16-trace program. Only this byte is changed, so the records behind it stay
      // those of the current layout.
      sixteen[rootAt + 41] = 0;
      Put("analysis_file", "method_16_traces", Cat({mode}, sixteen));
      // Settings of a later program: a kind above the last, modes and
      // markers this program has no name for.
      auto* later = static_cast<OnlineFunctionRecord*>(Tree::Create(tree, method));
      // The record is filled with the defaults of a kind the program knows, and the unknown values
      // are put over them afterwards. In the opposite order the defaults would wipe them out. The
      // tree is changed only now, after file was taken from it, so the seeds above are free of
      // these settings.
      if (!OnlineProcs::FillDefaultFunction(later, 8)) std::abort();
      later->Kind = 120;
      later->Baseline = 7;
      later->SearchDir = 3;
      later->CursorSource = 9;
      OnlineGraphRecord& g = method->Graph[1];
      g.Wrap = 5;
      g.Normalize = 6;
      g.XScaling.ScaleMode = 4;
      g.YScaling.AxisType = 9;
      g.Entry[0].MarkerType = 8;
      Put("analysis_file", "method_later_settings", Cat({mode}, Stored(tree)));
    }
    Tree::Shutdown(tree);
  }
  // For the editor's work on a loaded analysis: operators that name each
  // other and themselves, and a trace equation with several references of
  // each kind, expanded for three amplifiers.
  {
    FuzzTrees::ResetState(false, false);
    Tree::TreeDescriptor* tree = Tree::Define("SeedOnline.KD", 3, OnlineTree::RamSizes, OnlineFile::FileSizes,
                                              OnlineFile::FileToRam, OnlineFile::RamToFile, OnlineFile::RecordInit);
    auto* root = static_cast<OnlineRootRecord*>(Tree::Create(tree, nullptr));
    OnlineProcs::FillDefaultRoot(root);
    auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(tree, root));
    OnlineProcs::FillDefaultMethod(root, method);
    method->Graph[0].On = method->Graph[1].On = true;
    // left goes to AvgPoints and right to RightOp, the fields that hold an operator's two
    // operands. Counted from 1, the third row has its own place as right operand and the fourth as
    // both, so work that follows operands has to stop by itself.
    const struct {
      int32_t kind;
      int16_t left, right;
    } functions[] = {{10, 1, 1}, {29, 1, 3}, {33, 0, 3}, {31, 4, 4}, {100, 5, 0}, {78, 1, 1}, {89, 1, 1}};
    for (const auto& k : functions) {
      auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(tree, method));
      if (!OnlineProcs::FillDefaultFunction(f, k.kind)) std::abort();
      f->AvgPoints = k.left;
      f->RightOp = k.right;
      if (k.kind == 78) Strings::Assign(f->ParseText, "TR[1]*F[2]+F[3]-V[1]+F[1]");
    }
    // The mode byte carries the number of amplifiers less one from bit 2 upwards: three amplifiers
    // give 2 << 2 = 8. The next block passes 1 << 2 = 4 for two.
    Put("analysis_file", "method_three_amplifiers", Cat({uint8_t{2 << 2}}, Stored(tree)));
    Tree::Shutdown(tree);
  }
  // Texts that fill their whole fields (no 0 byte): names, unit, title,
  // version and a 64-character equation, for the editor's work with two
  // amplifiers.
  {
    FuzzTrees::ResetState(false, false);
    Tree::TreeDescriptor* tree = Tree::Define("SeedOnline.KD", 3, OnlineTree::RamSizes, OnlineFile::FileSizes,
                                              OnlineFile::FileToRam, OnlineFile::RamToFile, OnlineFile::RecordInit);
    auto* root = static_cast<OnlineRootRecord*>(Tree::Create(tree, nullptr));
    OnlineProcs::FillDefaultRoot(root);
    // memset runs over the full sizeof, including the last byte, so no terminator is left. Code
    // that treats such a field as an ordinary C string would run on into the next field, and this
    // seed is there to show that.
    std::memset(root->VersionText, 'v', sizeof root->VersionText);
    auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(tree, root));
    OnlineProcs::FillDefaultMethod(root, method);
    std::memset(method->Name, 'M', sizeof method->Name);
    method->Graph[0].On = true;
    method->Graph[0].Entry[0].On = true;
    method->Graph[0].Entry[0].YFunction = 2;
    std::memset(method->Graph[0].Header, 'H', sizeof method->Graph[0].Header);
    for (int32_t kind : {10, 27}) {
      auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(tree, method));
      if (!OnlineProcs::FillDefaultFunction(f, kind)) std::abort();
      std::memset(f->Name, 'N', sizeof f->Name);
      std::memset(f->ResultUnit, 'u', sizeof f->ResultUnit);
      if (kind == 27) {
        // Eight terms of 7 characters, F[1]*2+ to F[1]*9+, make 56, and F[1]*100 adds 8, which is
        // 64. The static_assert ties this to the field: if ParseText changes its size, the
        // equation has to be lengthened or cut to match. The copy leaves out the literal's
        // terminator.
        const char equation[] = "F[1]*2+F[1]*3+F[1]*4+F[1]*5+F[1]*6+F[1]*7+F[1]*8+F[1]*9+F[1]*100";
        static_assert(sizeof equation - 1 == sizeof f->ParseText);
        std::memcpy(f->ParseText, equation, sizeof f->ParseText);
      }
    }
    Put("analysis_file", "method_full_texts", Cat({uint8_t{1 << 2}}, Stored(tree)));
    Tree::Shutdown(tree);
  }
  FuzzTrees::ResetState(false, false);
}

// Pool files as the pool stores them: the default pool and one with a
// second sequence of two channels, in both byte orders, under the current
// and the older root versions, for each edition and check mode.
void PgfSeeds() {
  PgfPool::ModuleInit();
  // The default pool is not returned but kept in PgfBase::PgfPoolTree and PgfPoolRoot, and the
  // rest of the function changes and stores that shared pool. Without it there is nothing to
  // store, so no pool seed is written.
  if (!PgfPool::GenDefPool()) return;
  auto* s = PgfPool::GenDefStimulus(PgfBase::PgfPoolTree, PgfBase::PgfPoolRoot, "IV");
  s->NumberSweeps = 5;
  auto* c = static_cast<ChannelRecord*>(Tree::Create(PgfBase::PgfPoolTree, s));
  PgfPool::FillDefaultChannel(c);
  c->DacChannel = 1;
  c->AdcChannel = 1;
  // The two segments differ in VoltageSource, 0 for the first and 3 for the second. The defaults
  // are filled in first, because they would overwrite the increment and the source.
  for (int32_t i = 0; i < 2; ++i) {
    auto* g = static_cast<StimSegmentRecord*>(Tree::Create(PgfBase::PgfPoolTree, c));
    PgfPool::FillDefaultStimSegment(s, g);
    g->DeltaVIncrement = 0.01;
    g->VoltageSource = i == 0 ? 0 : 3;
  }
  // One parameter of the pool's root is given a value, so that the stored table is not made of
  // defaults alone. It has to be set before file is taken in the next line.
  PgfBase::PgfPoolRoot->ParamValues[0][1] = -0.05;
  // Both byte orders are taken once and then reused for each mode byte. The seeds of a group
  // therefore differ only in the way the target is told to treat them, not in the pool.
  const Bytes_ file = Stored(PgfBase::PgfPoolTree);
  const Bytes_ swapped = StoredSwapped(PgfBase::PgfPoolTree, StimFile::SwapImage);
  for (uint8_t mode : {0, 2, 3, 6}) {
    const std::string m = "_mode" + std::to_string(mode);
    Put("pgf_file", "pool" + m, Cat({mode}, file));
    Put("pgf_file", "pool_swapped" + m, Cat({mode}, swapped));
  }
  for (uint8_t mode : {0, 1, 3}) {
    Put("pool_merge", "pool_mode" + std::to_string(mode), Cat({mode}, file));
    Put("pool_merge", "pool_swapped_mode" + std::to_string(mode), Cat({mode}, swapped));
  }
  const size_t rootAt = 8 + 4 * Stim::Levels;
  for (int32_t version : {9, 8, 500}) {
    Bytes_ older = file;
    std::memcpy(older.data() + rootAt, &version, 4);
    Put("pgf_file", "pool_version" + std::to_string(version), Cat({2}, older));
  }
  // Ends the shared pool. The older-version seeds above are made from the copied bytes, not from
  // the tree, so the shutdown only has to come after the two store calls.
  PgfPool::Shutdown();
}

// The parameters in front of a stimulus query input.
Bytes_ QueryParams(uint8_t mode, int32_t sweep, int32_t index) {
  // The front is 11 bytes long: the mode, the sweep and the index as 32-bit numbers with the high
  // byte first, and two bytes of 1. The tree file follows directly behind it, so a change of this
  // order shifts where the target finds the tree.
  Bytes_ b{mode};
  Put32(b, sweep);
  Put32(b, index);
  b.push_back(1);
  b.push_back(1);
  return b;
}

void StimQuerySeeds() {
  FuzzTrees::ResetState(false, false);
  // Builds, stores and shuts down a tree in one go, so the seed lines below need no clean-up of
  // their own. The version-8 trees come from another builder and are shut down by hand.
  auto stim = [](int32_t sweeps, double interval, bool lastLevels) {
    Tree::TreeDescriptor* tree = StimTree(sweeps, interval, lastLevels);
    Bytes_ b = Stored(tree);
    Tree::Shutdown(tree);
    return b;
  };
  Put("stim_queries", "sequence", Cat(QueryParams(0, 3, 40), stim(5, 1e-4, false)));
  Put("stim_queries", "last_levels", Cat(QueryParams(2, 4, 120), stim(8, 1e-4, true)));
  Tree::TreeDescriptor* v8 = StimV8Tree(1e-4, 0.01);
  Put("stim_queries", "version8", Cat(QueryParams(1, 3, 40), Stored(v8)));
  Tree::Shutdown(v8);
  // Sweep counts and sample intervals that once made the queries run for
  // minutes or overflow.
  Put("stim_queries", "finding_most_sweeps", Cat(QueryParams(2, 500000000, 10), stim(0x7FFFFFFF, 1e-4, true)));
  // The sweep asked for is the last one, 20000 of 20000. Work that walks through the sweeps up to
  // the one asked for has the longest way to go here.
  Put("stim_queries", "finding_20000_sweeps", Cat(QueryParams(2, 20000, 10), stim(20000, 1e-4, true)));
  Put("stim_queries", "finding_negative_sweeps", Cat(QueryParams(0, INT32_MIN, 10), stim(INT32_MIN, 1e-4, false)));
  // The interval is negative but extremely close to 0. A segment of 0.01 divided by it gives about
  // -1e298 points, which a double can still hold but no integer type can.
  Put("stim_queries", "finding_negative_interval", Cat(QueryParams(0, 1, 10), stim(3, -1e-300, false)));
  Put("stim_queries", "finding_zero_interval", Cat(QueryParams(0, 1, 10), stim(3, 0.0, false)));
  // 1e-310 is below the smallest normal double. The second segment lasts 0.02, and 0.02 / 1e-310 =
  // 2e308 exceeds the largest double, so the division gives infinity. The first segment adds a
  // negative duration of -1.
  v8 = StimV8Tree(1e-310, -1.0);
  Put("stim_queries", "finding_v8_tiny_interval", Cat(QueryParams(1, INT32_MAX, 10), Stored(v8)));
  Tree::Shutdown(v8);
}

// The version-8 stimulus conversions: the query seed's stimulation, and one
// with two inputs and trigger entries of every kind.
void StimConvertSeeds() {
  FuzzTrees::ResetState(false, false);
  Tree::TreeDescriptor* v8 = StimV8Tree(1e-4, 0.01);
  Put("stim_convert_v8", "version8", Stored(v8));
  // Tree::Get counts from 1, so this is the first stimulation under the root. The same tree is
  // changed step by step and stored after each step: the flag-byte seed therefore also has the two
  // inputs and the three triggers. These inputs have no mode byte in front.
  auto* st = static_cast<StimV8::StimV8Stimulation*>(Tree::Get(Tree::GetRoot(v8), 1));
  st->NumberChannels = 2;
  st->StimInt230 = 1;
  st->NumberTriggers = 3;
  const uint8_t kinds[3] = {14, 2, 7};
  // The three triggers sit in segments 1, 2 and 3 at times 0, 0.001 and 0.002, and each has its
  // own kind. NumberTriggers above has to equal the number of entries filled here, or some would
  // be left out.
  for (int32_t i = 0; i < 3; ++i) {
    st->Triggers[i].Segment = static_cast<int16_t>(i + 1);
    st->Triggers[i].Time = 0.001 * i;
    st->Triggers[i].TriggerReal2 = 0.002;
    st->Triggers[i].TriggerReal3 = 5.0;
    st->Triggers[i].TriggerByte1 = kinds[i];
  }
  Put("stim_convert_v8", "triggers", Stored(v8));
  // Yes/no bytes that are neither 0 nor 1, as older files hold them.
  st->StimBool110 = 217;
  st->LogIncrement = 62;
  st->StimBool224 = st->StimBool241 = st->StimBool260 = 255;
  static_cast<StimV8::StimV8Segment*>(Tree::Get(st, 1))->UseHolding = 217;
  Put("stim_convert_v8", "finding_flag_bytes", Stored(v8));
  Tree::Shutdown(v8);
}

// A version-8 experiment: the stimulus tree's length, the stimulus tree and
// the data tree (one sweep of the first stimulation, with leak, second and
// photometry traces).
void V8ExperimentSeeds() {
  FuzzTrees::ResetState(false, false);
  Tree::TreeDescriptor* stim = StimV8Tree(1e-4, 0.01);
  Tree::TreeDescriptor* data = ViveroV8Tree();
  const Bytes_ pgf = Stored(stim);
  // The length in front tells the target where the stimulus tree ends and the data tree begins. It
  // is written with the high byte first by Put32, although the trees behind it are in this
  // machine's own order.
  Bytes_ front;
  Put32(front, static_cast<int32_t>(pgf.size()));
  Put("v8_experiment", "plain", Cat(Cat(front, pgf), Stored(data)));
  // The root is level 0, so level 3 is the sweep, and this tree has exactly one. The pointer is
  // used for the rest of the function and stays valid because data is shut down only at the end.
  auto* sweep = static_cast<ViveroV8::ViveroV8Sweep*>(Tree::SearchFirst(Tree::GetRoot(data), 3));
  sweep->StimIndex = 1;
  sweep->DataPoints = 100;
  sweep->LeakStored = true;
  sweep->SecondTrace = true;
  sweep->PhotoPoints = 20;
  sweep->SweepFlags = 8 | 16;
  Put("v8_experiment", "all_traces", Cat(Cat(front, pgf), Stored(data)));
  // Point counts whose offsets overflow 32 bits, and a leak average count
  // that is the product of two large counts.
  sweep->DataPoints = 0x7FFFFFF0;
  // Together with the offset set next, these counts leave the signed 32-bit range at the first
  // addition: 0x7FFFFF00 + 0x7FFFFFF0 = 0xFFFFFEF0, which is more than 0x7FFFFFFF.
  sweep->PhotoPoints = 0x7FFFFFF0;
  sweep->DataOffset = 0x7FFFFF00;
  Put("v8_experiment", "finding_huge_points", Cat(Cat(front, pgf), Stored(data)));
  // The counts and the offset are put back to ordinary values first. Otherwise the next seed could
  // be turned down for its point counts before the leak average is worked out.
  sweep->DataPoints = 100;
  sweep->PhotoPoints = 0;
  sweep->DataOffset = 0;
  // Both counts are 0x7FFFFFF, which is 134217727. Their product is about 1.8e16 and far outside
  // 32 bits, while either count alone still fits.
  sweep->SweepInt16 = 0x7FFFFFF;
  static_cast<StimV8::StimV8Stimulation*>(Tree::Get(Tree::GetRoot(stim), 1))->NumberLeaks = 0x7FFFFFF;
  const Bytes_ manyLeaks = Stored(stim);
  // The stimulus tree was stored again after its change, so its length is taken anew. The length
  // in front has to belong to the very tree that follows it.
  Bytes_ leakFront;
  Put32(leakFront, static_cast<int32_t>(manyLeaks.size()));
  Put("v8_experiment", "finding_leak_average", Cat(Cat(leakFront, manyLeaks), Stored(data)));
  // A sample interval, factor, zero offset or average count no trace can
  // hold: refused.
  static_cast<StimV8::StimV8Stimulation*>(Tree::Get(Tree::GetRoot(stim), 1))->NumberLeaks = 1;
  // Each row spoils one of the four values and gives ordinary ones for the other three, so a
  // refusal can be traced to that value alone.
  const struct {
    const char* name;
    double interval, factor, zero;
    int32_t averaged;
  } refused[] = {{"interval_zero", 0.0, 1e-12, 0.0, 1},
                 {"interval_negative", -1e-4, 1e-12, 0.0, 1},
                 {"interval_nan", std::numeric_limits<double>::quiet_NaN(), 1e-12, 0.0, 1},
                 {"factor_zero", 1e-4, 0.0, 0.0, 1},
                 {"zero_offset_infinite", 1e-4, 1e-12, std::numeric_limits<double>::infinity(), 1},
                 {"average_negative", 1e-4, 1e-12, 0.0, -2}};
  for (const auto& r : refused) {
    // All four values are set in every pass, which also takes back what the row before had
    // spoiled. Two of the trees' records are involved: the interval belongs to the stimulation,
    // the other three to the sweep, so both trees are stored again.
    static_cast<StimV8::StimV8Stimulation*>(Tree::Get(Tree::GetRoot(stim), 1))->SampleInterval = r.interval;
    sweep->DataFactor1 = r.factor;
    sweep->TraceParams[4] = r.zero;
    sweep->SweepInt16 = r.averaged;
    const Bytes_ refusedPgf = Stored(stim);
    Bytes_ refusedFront;
    Put32(refusedFront, static_cast<int32_t>(refusedPgf.size()));
    Put("v8_experiment", r.name, Cat(Cat(refusedFront, refusedPgf), Stored(data)));
  }
  Tree::Shutdown(stim);
  Tree::Shutdown(data);
}

// ---- settings ----

std::string SettingsText(const FuzzSettings::Settings& values) {
  // Process takes the settings by a reference it may write through, since the same code serves for
  // reading and writing. It therefore works on a copy, and the caller's values stay as they are.
  FuzzSettings::Settings s = values;
  IOBase::ByteFile file;
  if (!IOBytes::Open("seed.set", nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, file)) return {};
  // The order matters: the text layer is tied to the open file, then the values go through
  // Process, and the check sum is handled last, when the lines it follows have been produced. A
  // file that cannot be opened gives an empty text.
  TextFile::InitVariables(file, true);
  FuzzSettings::Process(s);
  uint32_t stored = 0, computed = 0;
  TextFile::ProcessCRC(stored, computed);
  if (!IOBytes::Close(file)) std::abort();  // a seed not on disk would be read back short
  const Bytes_ b = ReadFolderFile("seed.set");
  return std::string(b.begin(), b.end());
}

void SettingsSeeds() {
  FuzzSettings::Settings s;
  s.flag = true;
  // The values are picked for the edges of their types. 4000000000 is above the largest signed
  // 32-bit number, 2147483647, and 65535 is the largest 16-bit one, so a reader that goes through
  // a signed type gives itself away.
  s.card = 4000000000u;
  s.card16 = 65535;
  s.integer = -123456;
  s.int16 = -300;
  s.set = 0x8421;
  s.ord = 'A';
  s.byte = -5;
  s.letter = ' ';
  s.real = -1.25e-12;
  s.reals[0] = 1e300;
  s.reals[1] = std::nan("");
  // The hex escape ends at the V because V is no hex digit. A unit beginning with a letter from A
  // to F would be drawn into the escape and would have to be written as a separate literal.
  std::strcpy(s.name, "Amvero \xB5V");
  s.color[0] = 65535;
  s.color[2] = 1234;
  // The pattern wraps at 256, so the bytes look mixed but are the same in each run: byte 7 is 7 *
  // 37 + 5 = 264, stored as 8. With 70 bytes here and 40 in the array below, runs of different
  // lengths go through the codec.
  for (int i = 0; i < 70; ++i) s.block[i] = static_cast<uint8_t>(i * 37 + 5);
  for (int i = 0; i < 40; ++i) s.bytes[i] = static_cast<uint8_t>(255 - i * 3);
  s.gains[1] = 7;
  s.flags[1] = true;
  Put("settings_text", "all_kinds", SettingsText(s));
  // The same values go to two targets: as the text that the program's writer makes of them, and as
  // raw bytes from which the other target builds the settings itself.
  Put("settings_values", "all_kinds", FuzzSettings::ToBytes(s));
  Put("settings_values", "defaults", FuzzSettings::ToBytes(FuzzSettings::Settings{}));
  // The extremes of every kind: the largest reals once came back unreadable
  // and the smallest signed values did not read at all.
  FuzzSettings::Settings extremes = s;
  extremes.card = UINT32_MAX;
  extremes.integer = INT32_MIN;
  extremes.int16 = INT16_MIN;
  extremes.set = 0x8000;
  extremes.byte = INT8_MIN;
  extremes.ord = static_cast<char>(255);
  extremes.letter = 0;
  extremes.real = DBL_MAX;
  // nextafter gives the double directly below the largest one. The two differ only in the last
  // bit, so a text with too few digits would merge them or run over the limit.
  extremes.reals[0] = std::nextafter(DBL_MAX, 0.0);
  extremes.reals[1] = -DBL_MAX;
  extremes.gains[0] = INT16_MIN;
  Put("settings_values", "finding_extremes", FuzzSettings::ToBytes(extremes));
  // The other end of the range: 4.9e-324 is read as the smallest double above 0, DBL_MIN is the
  // smallest normal one, and -0.0 differs from 0 only in its sign. Fields not named here keep the
  // extremes set above.
  extremes.real = 4.9e-324;
  extremes.reals[0] = DBL_MIN;
  extremes.reals[1] = -0.0;
  extremes.integer = INT32_MAX;
  Put("settings_values", "tiny_reals", FuzzSettings::ToBytes(extremes));
  Put("settings_text", "defaults", SettingsText(FuzzSettings::Settings{}));
  // The largest reals, readable at 17 digits, were once written back with 16
  // (beyond the largest real) and did not read again.
  Put("settings_text", "finding_largest_real", "Real 1.7976931348623157E+308\nR0 -1.7976931348623155E+308\n");
  // A block line as long as a line is read, its opening quote last.
  Put("settings_text", "finding_block_line_end",
      "Block1" + std::string(TextFile::MaxLineRead - 7, ' ') + "\"\n");
  // Values the reader refuses, one kind to a file (a pass stops at the first).
  const char* refused[][2] = {{"word", "Integer abc\n"},        {"digits_and_word", "Card 12abc\n"},
                              {"comma_decimal", "Real 1,5\n"},      {"beyond_int16", "Int16 40000\n"},
                              {"beyond_ordinal", "Ord 300\n"},      {"beyond_byte", "Byte -129\n"},
                              {"beyond_colour", "Color 70000, 0, 0\n"}, {"beyond_byte_array", "Bytes1 1,2,300\n"},
                              {"indexed_word", "Gain1 x\n"}};
  for (const auto& r : refused) Put("settings_text", std::string("refused_") + r[0], r[1]);
  // The last digit stands behind more blanks than one read of a line takes. A reader that silently
  // cut the line would see a good value of 1, so the seed checks that the cut is noticed.
  Put("settings_text", "refused_cut_line", "Integer 1" + std::string(TextFile::MaxLineRead + 10, ' ') + "5\n");
}

// ---- the lock-in computation ----

// Flags, cycle (us), interval (ns), skip, average, segments (class, stored,
// duration in us), result room, chunk size, then sample bytes.
Bytes_ LockInInput(uint8_t flags, int32_t cycleUs, int32_t intervalNs, int32_t skip, int32_t average,
                   const std::vector<std::array<int32_t, 3>>& segments, int32_t room, int32_t chunk) {
  // The front is 18 bytes long, followed by 6 bytes per segment and 8 for the room and the chunk
  // size. With three segments that is 18 + 18 + 8 = 44 bytes, and the samples begin behind them.
  // The number of segments goes into one byte, so it must not exceed 255.
  Bytes_ b{flags};
  Put32(b, cycleUs);
  Put32(b, intervalNs);
  Put32(b, skip);
  Put32(b, average);
  b.push_back(static_cast<uint8_t>(segments.size()));
  for (const auto& g : segments) {
    b.push_back(static_cast<uint8_t>(g[0]));
    b.push_back(static_cast<uint8_t>(g[1]));
    Put32(b, g[2]);
  }
  Put32(b, room);
  Put32(b, chunk);
  // One hundred sample bytes follow. They repeat the same pattern in each run and wrap at 256, for
  // example 37 * 7 = 259, which is stored as 3.
  for (int32_t i = 0; i < 100; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  return b;
}

void LockInSeeds() {
  // The three segments last 10, 20 and 10 ms. At an interval of 10000 ns, or 10 us, they hold
  // 1000, 2000 and 1000 points, 4000 together. With a cycle of 1000 us, or 100 points, that is 40
  // cycles, which is also the result room most of the seeds ask for.
  const std::vector<std::array<int32_t, 3>> sweep = {{0, 1, 10000}, {3, 1, 20000}, {0, 1, 10000}};
  Put("lockin_compute", "sine", LockInInput(0x10, 1000, 10000, 0, 1, sweep, 40, 350));
  // A chunk of 97 points does not go evenly into a cycle of 100, so cycles are split between two
  // chunks and the sums must be carried over. Skipping 5 and averaging 2 makes the blocks differ
  // from the cycles as well.
  Put("lockin_compute", "square_skip_average", LockInInput(0x11, 1000, 10000, 5, 2, {{0, 1, 10000}, {4, 1, 20000}}, 40, 97));
  Put("lockin_compute", "second_input", LockInInput(0x3C, 1000, 10000, 1, 1, sweep, 40, 1000));
  // At 2000 us and 10 us per point a cycle has 200 points, so the 4000 points hold 20 cycles.
  // Averaged by 3 they give at most 6 results, one more than the room of 5.
  Put("lockin_compute", "current_clamp", LockInInput(0x42, 2000, 10000, 0, 3, sweep, 5, 4096));
  Put("lockin_compute", "not_stored", LockInInput(0x10, 1000, 10000, 0, 1, {{3, 0, 10000}, {3, 1, 10000}}, 40, 333));
  Put("lockin_compute", "zero_cycle", LockInInput(0x10, 0, 10000, 0, 1, sweep, 40, 350));
  // The cycle is 1000000 us at 1 us per point, which makes a million points, whereas the segment
  // has only 200000. Not one cycle is ever completed.
  Put("lockin_compute", "beyond_the_tables", LockInInput(0x10, 1000000, 1000, 0, 1, {{3, 1, 200000}}, 40, 4096));
  // A block of 100 cycles would need 100 * 100 = 10000 points, but the sweep has 4000, so no block
  // can be filled.
  Put("lockin_compute", "block_longer_than_the_sweep", LockInInput(0x10, 1000, 10000, 0, 100, sweep, 40, 350));
}

// ---- the program's settings file ----

void SettingsFileSeeds() {
  // The edition and the program's name are set before InitSettings, so that the defaults and the
  // file's header are those of this edition. They stay in force after the function returns, and
  // DialogSeeds saves and restores the kind for that reason.
  StimBase::ProgramKind = 0;
  StimBase::AmplOnly = true;
  Strings::Assign(StimBase::ProgramName, "Amvero");
  SetupProcs::InitSettings(false);
  IOBase::ByteFile file;
  if (!IOBytes::Open("seed.set", nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, file)) return;
  SetupFile::Save(file);
  if (!IOBytes::Close(file)) std::abort();  // a seed not on disk would be read back short
  // The text is read once, and the version and refusal seeds below are edits of it. A new default
  // line written by Save thus reaches those seeds by itself.
  const Bytes_ b = ReadFolderFile("seed.set");
  const std::string text(b.begin(), b.end());
  Put("settings_file", "defaults", text);
  // An older file: version 931 reads its tables from index 1.
  std::string older = text;
  const size_t at = older.find("FileVersion 949");
  // The count 15 is the length of the search text, and the replacement is just as long, so nothing
  // behind it moves. The search text contains the version that Save writes; if it is not found,
  // the file goes out unaltered, so the two numbers have to be kept together.
  if (at != std::string::npos) older.replace(at, 15, "FileVersion 931");
  Put("settings_file", "version_931", older);
  // Values the reader refuses, one to a file (the read stops at the first):
  // each line replaced whole; the check sum 0 is accepted.
  const char* refusedLines[][3] = {
      {"refused_real_comma", "ZapAmpl ", "ZapAmpl 1,5"},
      {"refused_real_word", "ZapAmpl ", "ZapAmpl abc"},
      {"refused_int_beyond", "ExpTrace1 ", "ExpTrace1 40000"},
      {"refused_int_word", "NextExpNumber ", "NextExpNumber 12abc"},
      {"refused_ordinal_beyond", "LineEndMode ", "LineEndMode 258"},
      {"refused_window_place", "NotebookWDescr ", "NotebookWDescr 10, 400, 600, 80, 4, 12, 5"},
      {"refused_dac_kind", "DacTheo1 ", "DacTheo1 \"Out\", \"mV\", 2.0, 0.5, 7, \"table.txt\""},
      {"refused_page_value", "PrinterParams ", "PrinterParams 0.05, 0.05, 0.05, 0.05, 70000, 2, 1, 0"},
  };
  for (const auto& r : refusedLines) {
    std::string edited = text;
    // The line break in front ties the key to the start of a line, and the blank at the end of the
    // key keeps longer names with the same beginning from matching.
    const size_t line = edited.find(std::string("\n") + r[1]);
    const size_t crc = edited.find("\nCRC ");
    // An edited seed needs both its line and the check sum line. If the writer no longer makes one
    // of them, that seed is left out instead of being written without the change it is named for.
    if (line == std::string::npos || crc == std::string::npos) continue;
    const size_t lineEnd = edited.find('\n', line + 1);
    // The range starts behind the line break in front and stops before the one at the end, so both
    // breaks survive and the neighbouring lines stay as they were.
    edited.replace(line + 1, lineEnd - line - 1, r[2]);
    // The check sum line is looked up again because the replaced line may have another length,
    // which moves everything behind it. The position in crc served only to show that the line
    // exists.
    const size_t crcAt = edited.find("\nCRC ");
    edited.replace(crcAt + 1, edited.find('\n', crcAt + 1) - crcAt - 1, "CRC 0");
    Put("settings_file", r[0], edited);
  }
  Put("settings_file", "header_only", "CONFIGURATION \"Amvero\"\nFileVersion 949\nNextMBBufferSize 16\n"
                                      "IsLittleEndian  TRUE\nNeverStored  TRUE\nCRC 0\n");
  // A header and many empty lines: every key is missing.
  Put("settings_file", "finding_empty_lines", "CONFIGURATION \"Amvero\"\nFileVersion 949\n" + std::string(1500, '\n'));
  // The spectroscopy section away from its defaults: a correction trace
  // buffer, all traces as parents, the average as input, every Create flag,
  // a compression factor below 1 and a reference resistor of 0.
  Chirp::InitModules();
  Chirp::ChirpSettingsRecord& chirp = Chirp::ChirpSettings;
  // The shared record is changed directly, because Save takes its values from the program's state.
  // InitModules is called before and after, so the section starts from defaults and the changes do
  // not reach the lock-in file that is saved next.
  chirp.CorrectionMode = 34;
  chirp.ParentTrace = -1;
  chirp.InputSource = 1;
  chirp.CreateAvg = chirp.CreateAdmitY = chirp.CreatePhase = chirp.CreateRealY = chirp.CreateImagY = true;
  chirp.CreateRealZ = chirp.CreateImagZ = chirp.CreateImpZ = true;
  chirp.RefElementCorrection = chirp.RefElementUseRes = chirp.LogCompression = true;
  chirp.LogCompFactor = 0.5;
  chirp.RefElementResistor = 0;
  chirp.YRange[Chirp::YPhase] = 360;
  if (IOBytes::Open("chirp.set", nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, file)) {
    // Save writes the entire settings file again, not the one section. The seed is therefore a
    // full file like the defaults, with the spectroscopy lines differing.
    SetupFile::Save(file);
    if (!IOBytes::Close(file)) std::abort();  // a seed not on disk would be read back short
    const Bytes_ c = ReadFolderFile("chirp.set");
    Put("settings_file", "chirp_section", std::string(c.begin(), c.end()));
  }
  Chirp::InitModules();
  // The lock-in section away from its defaults: Basic Spectroscopy with the
  // manual calibration, a parent trace, every amplifier, the largest counts,
  // a full calibration-sequence name and a NaN correction.
  LockIn::InitModules();
  // The settings are reached through a pointer, so it is read after InitModules. The changes go to
  // the program's own state, and the second InitModules at the end of the function puts it back
  // for DialogSeeds, which builds the lock-in windows.
  LockInCalc::LockInSettings& lockIn = *LockInCalc::LockInPtr;
  lockIn.LMode = LockInCalc::ModeSpectroscopy;
  lockIn.Calibration = LockInCalc::CalManual;
  lockIn.ParentTrace = 3;
  lockIn.AmplifierSet = 0xFFFF;
  lockIn.PointsToAverage = 9998;
  lockIn.Skip = 9998;
  lockIn.SetSkip = lockIn.SetVrev = lockIn.PhaseRange180 = true;
  lockIn.CreateCV = lockIn.CreateGP = lockIn.CreateAvg = true;
  lockIn.ManualPhaseShift = std::nan("");
  Strings::Assign(lockIn.CalibSequence, Strings::CStr::Of(std::string(31, 'C')));
  if (IOBytes::Open("lockin.set", nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, file)) {
    SetupFile::Save(file);
    if (!IOBytes::Close(file)) std::abort();  // a seed not on disk would be read back short
    const Bytes_ c = ReadFolderFile("lockin.set");
    Put("settings_file", "lockin_section", std::string(c.begin(), c.end()));
  }
  LockIn::InitModules();
}

// ---- texts of the number codecs, the parser and the equations file ----

void TextSeeds() {
  // Options, capacity, width and decimals in front of the number text.
  const std::string numbers[] = {"42",      "-3.5e-7", "1,5",  "2.2\xB5", "10k",  "FFFF", "101 1,0110",
                                 "NAN",     "-INF",    "1e400", "1.7976931348623157E+308", "  7 8 -9 0.5m"};
  int n = 0;
  for (const std::string& t : numbers) {
    // The four bytes in front are options 3, capacity 32, width 22 and decimals 5. The names are
    // numbered by position, so a number text put into the middle of the list renames the seeds
    // behind it; new ones are best added at the end.
    Put("number_codecs", "number" + std::to_string(n), std::string("\x03\x20\x16\x05", 4) + t);
    ++n;
  }
  const std::string expressions[] = {"2*5+3",      "-SIN(1)^2",       "@gain*X",      "TWICE(ARGS(abc))",
                                     "@self",      "@a",              "(1+[2*{3}])",  "2^3^2",
                                     "1 OR 0 XOR 1", "3 k / 2m; rest", "ROUND(PI*100)/100 > E", "@long"};
  // The count starts again for each list, since the lists go to different targets and their
  // numbers are independent.
  n = 0;
  for (const std::string& e : expressions) Put("expression", "expression" + std::to_string(n++), e);
  const std::string traceMath[] = {"T1-T2",         "2*(T1-T2)+S(1,5)", "S(1,-40)",     "I1*2",
                                    "A2+C3-D1",      "M(1,0.002,0.003)*T2", "(T1+(B1-Z2))/V3", "2(T1)T2",
                                    "\"y*2+SIN(x)\"", "T1; NAME=\"x\", YRANGE=2", "T4/T3-1E-3", "((T1"};
  n = 0;
  for (const std::string& e : traceMath) Put("trace_math", "trace_math" + std::to_string(n++), e);
  Put("equations_file", "equations", "@gain 2*5\n#gain range 1\n@offset\t 3\n@FIT2 @gain+1\n");
  Put("equations_file", "line_ends", "@a 1\r@b 2\r\n@c @a+@b\n\n#c none\r");
  // The short definition behind the long line shows whether the reader finds the next line again
  // after one of more than 1500 characters.
  Put("equations_file", "long_line", "@long " + std::string(1500, '7') + "\n@after 1\n");
  Put("text_load", "lines", std::string("\x01\x10", 2) + "first line\rsecond\r\nthird\n\nlast");
  Put("text_load", "wrapped", std::string("\x03\x02", 2) + "a line with blanks and a back\\slash to wrap at " +
                                  std::string(40, 'x') + "\r" + std::string(300, 'y'));
}

// ---- single blocks and enciphered files ----

void BlockSeeds() {
  const char* names[] = {"ScaleTable", "FastCapTable", "Firmware"};
  // The three blocks hold 16, 32 and 48 bytes of data. The image has room for 64 behind the
  // header, so a fourth, 64 bytes long, would still fit and a fifth would not.
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t data = 16 * (i + 1);
    uint8_t image[SingleBlockFile::HeaderSize + 64] = {};
    for (int32_t k = 0; k < data; ++k) image[SingleBlockFile::HeaderSize + k] = static_cast<uint8_t>(k * 7);
    const int32_t length = SingleBlockFile::HeaderSize + data;
    SingleBlockFile::MakeHeader(Strings::CStr::Z(names[i]), image, data, length, 0);
    // The low bits of the mode byte select the block by its number, and bit 2 is set for the
    // second one only, which gives 0, 5 and 2. Only the header and the data are written, not the
    // unused rest of the image.
    Put("single_block", names[i], Cat({static_cast<uint8_t>(i | (i == 1 ? 4 : 0))}, Bytes_(image, image + length)));
  }

  const uint8_t keyText[] = "enciphered";
  BlowFish::KeyRecord* key = nullptr;
  // The key text has 10 characters, and its terminator is not part of the key. If no key can be
  // made, the enciphered seed is left out; the single blocks above have been written by then.
  if (!IOBlowFish::CreateKey(keyText, 10, 2, key)) return;
  std::string plain = "line one\rline two\r\nline three\n";
  for (int i = 0; i < 40; ++i) plain += "more text in blocks of eight, " + std::to_string(i) + "\r";
  // The text is enciphered in place, so plain holds the cipher bytes from here on. It has 30 + 10
  // * 32 + 30 * 33 = 1340 bytes, which is 167 blocks of eight and 4 bytes more, so the seed also
  // has an incomplete last block.
  BlowFish::Encipher(key, plain.data(), static_cast<int32_t>(plain.size()));
  IOBlowFish::DeleteKey(key);
  // With two numbers in braces this is a vector of the two bytes 2 and 10, not one of two equal
  // elements. The 10 announces the length of the key that follows. The front comes to 17 bytes:
  // these two, the key, a byte of 3 and a 32-bit 13.
  Bytes_ front{2, 10};
  front.insert(front.end(), keyText, keyText + 10);
  front.push_back(3);
  Put32(front, 13);
  Put("enciphered_file", "text", Cat(front, Bytes_(plain.begin(), plain.end())));
}

// Layout files written by the layout writer for the fuzz dialog; shortcut
// and help files in the forms the program writes and reads.
void DialogSeeds() {
  // Start has to come first, as it sets up the dialog that is stored below and on which the macro
  // and help texts with the window name Fuzz depend.
  FuzzDialogs::Start();
  char name[256] = {};
  Strings::AssignStd(name, FuzzSupport::Folder() + "/seed.dia");
  if (IODialog::Store(FuzzDialogs::Dialog, name)) {
    std::ifstream in(name, std::ios::binary);
    const Bytes_ written(std::istreambuf_iterator<char>(in), {});
    Put("dialog_layout", "written", written);
    // A window and an item as large as 16-bit places allow.
    if (written.size() >= 512 + 2 * 312) {
      Bytes_ huge = written;
      const int16_t far = 32767;
      // The first two places lie in the first 512 bytes, which describe the window. The other two
      // lie in the second record of 312 bytes behind them, at 1044 and 1046. The size test above
      // requires two full records, so the writes stay inside the file.
      for (size_t at : {size_t{108}, size_t{110}, size_t{512 + 312 + 220}, size_t{512 + 312 + 222}}) {
        std::memcpy(huge.data() + at, &far, 2);
      }
      Put("dialog_layout", "finding_huge_geometry", huge);
    }
  }
  // The layouts of the lock-in windows as the program writes them: the
  // full "LockIn Configuration" window with eight amplifier rows, the
  // reduced one, and the sine/square panel.
  auto storeLayout = [&](DialogTypes::DialogRecord& dialog, const char* file) {
    char path[256] = {};
    Strings::AssignStd(path, FuzzSupport::Folder() + "/" + file);
    // A window that was not opened, or a layout that could not be stored, gives no seed, and the
    // other layouts are still written.
    if (!dialog.open || !IODialog::Store(dialog, path)) return;
    std::ifstream in(path, std::ios::binary);
    Put("dialog_layout", file, Bytes_(std::istreambuf_iterator<char>(in), {}));
  };
  // The loop below changes the edition and the number of boards to get its two windows. The values
  // are kept here and put back after it, with a last InitModules so that the lock-in module
  // matches them again.
  const uint8_t kind = StimBase::ProgramKind;
  const int16_t boards = Setup::Settings.AmplBoards;
  for (uint8_t layout : {StimBase::KindAcquisition, StimBase::KindPotentiostat}) {
    StimBase::ProgramKind = layout;
    // The settings are changed before InitModules and Initialize, since the window is built for
    // the edition and the boards in force at that moment. Eight boards give the rows of the full
    // layout.
    Setup::Settings.AmplBoards = 8;
    LockIn::InitModules();
    if (LockIn::Initialize(false)) {
      storeLayout(LockIn::Dialog, layout == StimBase::KindAcquisition ? "LockIn.dia" : "LockIn_reduced.dia");
      // The sine/square panel is stored in the first round only. A second round would write the
      // same seed name again.
      if (layout == StimBase::KindAcquisition) storeLayout(LockInPgf::Dialog, "Sinewave.dia");
    }
    // Shutdown is called whether or not the window could be built, so the next round starts from a
    // closed module.
    LockIn::Shutdown();
  }
  StimBase::ProgramKind = kind;
  Setup::Settings.AmplBoards = boards;
  LockIn::InitModules();
  // The layouts of the Analysis window (single- and multi-channel) and of
  // the Function Type dialog, as the layout writer stores them.
  Setup::Settings.DialogFontSize = 12;
  for (int16_t channels : {1, 2}) {
    Setup::Settings.MultiChannels = channels;
    OnlineDialog::InitModules();
    if (OnlineDialog::BuildWindow()) {
      // Both rounds use the same file in the folder and read it back before it is written again;
      // only the seed names tell the single-channel and the multi-channel window apart.
      Strings::AssignStd(name, FuzzSupport::Folder() + "/Analysis.dia");
      if (IODialog::Store(OnlineDialog::Dialog, name)) {
        std::ifstream in(name, std::ios::binary);
        Put("dialog_layout", channels == 1 ? "Analysis" : "Analysis_multi", Bytes_(std::istreambuf_iterator<char>(in), {}));
      }
      ModDialog::Shutdown(OnlineDialog::Dialog);
    }
  }
  Setup::Settings.MultiChannels = 1;
  if (OnlineFunction::InitDialog()) {
    Strings::AssignStd(name, FuzzSupport::Folder() + "/OnlineFunction.dia");
    if (IODialog::Store(OnlineFunction::Dialog, name)) {
      std::ifstream in(name, std::ios::binary);
      Put("dialog_layout", "OnlineFunction", Bytes_(std::istreambuf_iterator<char>(in), {}));
    }
    OnlineFunction::Shutdown();
  }
  Put("macro_keys", "keys",
      "MACRO-FILE 900\r\r; MACRO-FILE -> Menu Keys\r\r; Fuzz\r  Fuzz  OK                Key RETURN\r"
      "  Fuzz  List              Key Char + command\r  Fuzz  List              Key2 Char - command\r");
  Put("macro_keys", "lines",
      "MACRO-FILE 900\r  Fuzz  Switch             TRUE\r  Fuzz  Multi              0101, 2\r"
      "  Fuzz  Drag               12.5ms\r  Fuzz  Edit               'it\"s'\r  Fuzz  List   2; two\r"
      "  @  File  \"Quit\" KEY \"Q\"\r  Fuzz  Number  70000\r");
  // The key fields are near misses around valid function keys: a number with a comma, one of 16,
  // one with letters behind it, and a plain F7 at the end that shows whether reading goes on.
  Put("macro_keys", "function_keys",
      "MACRO-FILE 900\r  @  Windows  1 KEY F1,5\r  @  Windows  2 KEY F16\r  @  Windows  3 KEY F5abc\r"
      "  @  Windows  4 KEY F7\r");
  // A partner's "Set " value: the first byte picks the item (0 Drag,
  // 1 List, 2 Multi, 3 Number, 4 Edit, 5 Switch).
  Put("remote_set", "drag", std::string("\x00") + "12.5ms");
  Put("remote_set", "drag_comma", std::string("\x00") + "0,5");
  Put("remote_set", "drag_beyond", std::string("\x00") + "250");
  // The selecting byte is a literal of its own because a hex escape takes in all hex digits that
  // follow. Written as one literal, the 1 and the 2 of the value would merge into the single byte
  // 0x12.
  Put("remote_set", "list", std::string("\x01") + "2; two");
  Put("remote_set", "list_beyond", std::string("\x01") + "7");
  Put("remote_set", "multi", std::string("\x02") + "0101, 2");
  Put("remote_set", "number_long", std::string("\x03") + std::string(100, '1'));
  Put("remote_set", "edit", std::string("\x04") + "'remote'");
  Put("remote_set", "switch", std::string("\x05") + "TRUE");
  // Macro files appended as protocols: headers, comments, beeps and
  // command lines; names that collide; a stop on an empty name.
  Put("macro_protocols", "macros",
      "MACRO-FILE 900\r; before the first\r  1: Fuzz ; same name\r  Fuzz  Switch             TRUE\r"
      "; rings the Bell\rBell\r  Fuzz  Number  70000\r  2 Other\r  3:: Fuzz\r  Nowhere  X  1\r");
  // Eleven macros differ only in the number in front and ask for the same name, Fuzz. The merge
  // has to find a free name ten times over.
  std::string collide = "MACRO-FILE 900\r";
  for (int i = 0; i < 11; ++i) collide += "  " + std::to_string(i) + ": Fuzz\r  Fuzz  OK\r";
  Put("macro_protocols", "collisions", collide);
  Put("macro_protocols", "stops", "MACRO-FILE 900\r  1: A\rx\r  2: ; nameless\r  3: B\r");
  Put("macro_protocols", "other_version", "MACRO-FILE 800\r  1: Old\r  Fuzz  Switch  FALSE\r");
  Put("macro_file", "header", Cat({0}, Bytes_{'M', 'A', 'C', 'R', 'O', '-', 'F', 'I', 'L', 'E', ' ', '9', '2', '0', '\r'}));
  // The length is given with the literal so that the 0 byte gets into the string; without it the
  // text would end before its first character. The byte in front selects how the file is treated:
  // 0 here, 1 for the conversion and 3 for the conversion with indented lines.
  Put("macro_file", "older_lines",
      std::string("\0", 1) + "MACRO-FILE 900\r  Fuzz  Switch             TRUE\r  Fuzz  Drag  12.5ms\r; note\r");
  Put("macro_file", "convert",
      "\1MACRO-FILE 800\r  Fuzz  Switch  TRUE\r  AMPLIFIER  Gain  5\r  OSCI  Replay  1\r  \xC2\xB5V  x\r");
  Put("macro_file", "convert_indent", "\3MACRO-FILE 800\r    Fuzz  Number  70000\r;\r\r  Nowhere X 1\r");
  // An entry has a window and item, a title and a text, separated by semicolons. The seed mixes a
  // known item, an unknown one, a text that needs wrapping, an item given by number and comment
  // lines.
  Put("help_file", "entries",
      "; help\rHELP-FILE 900\rFONT: Geneva\rFuzz Switch;Switch;turns it on\rNowhere X;lost;line\r"
      "Fuzz Drag;Drag;a long text that needs to be wrapped over several lines because it is far wider than the "
      "box\rFuzz 3;Multi;boxes\r; end\r");
  // The version in this header is a word, and in the next seed a number with a decimal comma,
  // while the entry below it is good. The two differ from a valid file in their first line alone.
  Put("help_file", "version_word", "HELP-FILE nine\rFuzz Switch;Switch;turns it on\r");
  Put("help_file", "version_comma", "HELP-FILE 900,5\rFuzz Switch;Switch;turns it on\r");
}

// Mdk 8+8 calibration files as the program saves them, read with and
// without the identity keys (the first byte), and one without its check sum.
void CalibrationSeeds() {
  Mdk88Tools::ModuleInit();
  Mdk88DeviceInfo::InitDeviceInformation(Mdk88Tools::DeviceInformation, 0, 1, "123456");
  Mdk88DeviceInfo::InitCalibInformation(Mdk88Tools::DeviceInformation);
  // The two values are set after InitCalibInformation, which would replace them with its defaults.
  // The first has more digits than a short format prints, so it shows what the text form keeps.
  Mdk88Tools::DeviceInformation.input_calibration_scale[3] = 0.000312345678901234;
  Mdk88Tools::DeviceInformation.output_calibration_offset[4] = -0.0125;
  const std::string path = FuzzSupport::Folder() + "/seed_calibration.txt";
  if (!Mdk88Tools::SaveCalibInfoAsASCII(Strings::CStr::Of(path), true)) return;
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // The count form of the string constructor is used for the first byte, since a literal holding
  // only a 0 byte would give an empty string.
  Put("mdk88_calibration", "calibration", std::string(1, '\0') + text);
  Put("mdk88_calibration", "with_identity", std::string(1, '\1') + text);
  // The text is cut where the letters CRC first occur, so that line and anything behind it are
  // missing. If the writer makes no such line, the seed is left out, as it would only repeat the
  // first one.
  const size_t crc = text.find("CRC");
  if (crc != std::string::npos) Put("mdk88_calibration", "no_sum", std::string(1, '\0') + text.substr(0, crc));
}

// A board's scale and C-fast files as the program writes them; the scale
// file also with the shorter bodies of older writers.
void AmplifierFileSeeds() {
  Q9Base::ModuleInit();
  Q9ScaleFiles::ModuleInit();
  Strings::Assign(Q9Base::SerialNumber, "123456");
  // The record is a copy of the module's scale, taken after the modules are set up. The changes
  // below therefore stay out of the shared scale.
  Q9Scale::Q9ScaleRecord record = Q9Scale::Scale;
  record.CalibrationBoardVersion = 'T';
  record.CFastFactor = 170.5;
  // LastSegment is the index of the last entry, not a count: 3 goes with the four entries filled
  // below, with switches -1, 0, 1 and 2 and offsets 0, 2048, 4096 and 6144. The G-series table
  // follows the same rule with 2 and three gains.
  record.CSlowTable.LastSegment = 3;
  for (int32_t i = 0; i < 4; ++i) {
    record.CSlowTable.Switches[i] = static_cast<int16_t>(i - 1);
    record.CSlowTable.Offsets[i] = 2048.0 * i;
  }
  record.GSeriesTable.LastSegment = 2;
  for (int32_t i = 0; i < 3; ++i) record.GSeriesTable.Gains[i] = 1.0 + i;
  const uint8_t* image = nullptr;
  int32_t length = 0;
  if (Q9ScaleFiles::ScaleToFile(record, image, length)) {
    // The image is copied at once, because the pointer refers to a buffer this function does not
    // own and is used again for the C-fast file further down.
    const Bytes_ file(image, image + length);
    for (uint8_t which = 0; which < 4; ++which) Put("scale_file", "written_" + std::to_string(which), Cat({which}, file));
    for (int32_t body : {Q9ScaleFiles::kScaleBody1370, Q9ScaleFiles::kScaleBody1322}) {
      // The older file keeps the header and loses the end of the body. The header still names the
      // full length, so the length field is rewritten below to match what is left.
      Bytes_ old(file.begin(), file.begin() + SingleBlockFile::HeaderSize + body);
      // the body length of the header, in the order the writer used
      const bool little = old[22] != 0;
      // The four bytes from offset 26 are filled in the order that byte 22 reports. A length of
      // 1000, which is 0x3E8, becomes E8 03 00 00 in a little-endian file and 00 00 03 E8
      // otherwise.
      for (int i = 0; i < 4; ++i)
        old[26 + i] = static_cast<uint8_t>(static_cast<uint32_t>(body) >> (8 * (little ? i : 3 - i)));
      Put("scale_file", "body_" + std::to_string(body), Cat({1}, old));
    }
  }
  // The table is made on the heap so that its size does not burden the stack. Its entries are
  // multiples of 0.25, which a float holds exactly, so a converted value can be compared without
  // rounding.
  auto table = std::make_unique<Q9Types::Q9CFastTable>();
  for (int32_t i = 0; i < Q9Types::kCFastEntries; ++i) table->Entries[i] = static_cast<float>(i) * 0.25f;
  if (Q9ScaleFiles::CFastToFile(*table, image, length)) Put("cfast_file", "written", Bytes_(image, image + length));
}

// Stimulus template files: float samples and digital words, requesting
// fewer, as many and more points than the file holds.
void TemplateFileSeeds() {
  // The hundred samples rise by 0.001 from -0.08 to about 0.019. They are written as they lie in
  // memory, in this machine's byte order.
  std::vector<float> ramp(100);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = -0.08f + 0.001f * static_cast<float>(i);
  const auto* r = reinterpret_cast<const uint8_t*>(ramp.data());
  const Bytes_ floats(r, r + ramp.size() * sizeof(float));
  // The first byte, 0, stands for float samples and the third is the number of points asked for.
  // Against the 100 in the file, 50 leaves a rest, 100 fits exactly and 150 asks for more than
  // there is.
  for (uint8_t requested : {50, 100, 150}) Put("template_file", "floats_" + std::to_string(requested), Cat({0, 0, requested}, floats));
  std::vector<uint16_t> pattern(64);
  // Every third word has its highest and its lowest bit set and the others are 0. Reading in the
  // wrong byte order or dropping the sign bit would change the pattern.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint16_t>(i % 3 == 0 ? 0x8001 : 0);
  const auto* w = reinterpret_cast<const uint8_t*>(pattern.data());
  Put("template_file", "words", Cat({1, 0, 64}, Bytes_(w, w + pattern.size() * sizeof(uint16_t))));
  // Seven bytes hold one float and three bytes of the next, so the file's length is no multiple of
  // a sample.
  Put("template_file", "odd_length", Cat({0, 0, 10}, Bytes_(floats.begin(), floats.begin() + 7)));
}

// The acquisition unit's firmware file (a single-block file) and its
// device-information record as the program writes them.
void FirmwareSeeds() {
  for (int32_t length : {64, 3000}) {
    Bytes_ file(static_cast<size_t>(SingleBlockFile::HeaderSize + length));
    // The data is in place before MakeHeader gets the image, and the index starts behind the
    // header so that the two do not overlap. The pattern i * 7 + 1 wraps at 256.
    for (int32_t i = 0; i < length; ++i) file[static_cast<size_t>(SingleBlockFile::HeaderSize + i)] = static_cast<uint8_t>(i * 7 + 1);
    if (SingleBlockFile::MakeHeader("Mdk88-Firmware", file.data(), length, static_cast<int32_t>(file.size()), 8)) {
      Put("mdk88_firmware", "firmware_" + std::to_string(length), Cat({0}, file));
    }
  }
  // A local record is used, so the device information that CalibrationSeeds left in Mdk88Tools
  // stays untouched.
  Mdk88DeviceInfo::DeviceInformation record{};
  Mdk88DeviceInfo::InitDeviceInformation(record, 0, 2, "123456");
  Mdk88DeviceInfo::InitCalibInformation(record);
  // The check sum is brought up to date after the last change of the record and before the image
  // is made from it. A field set later would no longer agree with the sum.
  Mdk88DeviceInfo::UpdateCRC(record);
  uint8_t image[Mdk88DeviceInfo::kRecordSize] = {};
  if (Mdk88DeviceInfo::ToImage(record, image)) {
    // The swap works on the image alone, and the record keeps its own order. The mode byte tells
    // the target what follows: 0 for a firmware file, 1 for this record.
    Mdk88DeviceInfo::SwapDeviceInformation(image);
    Put("mdk88_firmware", "device_information", Cat({1}, Bytes_(image, image + sizeof image)));
  }
}

// The amplifier boards' scale and C-fast records as the program builds
// them, as they are and with the identification and sum made right.
void EepromRecordSeeds() {
  Q9EEPROM::ModuleInit();
  // The builder gets a bare pointer and no length, so the buffer must have the full record size
  // before the call. The same holds for the C-fast record below.
  Bytes_ scale(static_cast<size_t>(Q9EEPROM::kScaleRecordBytes));
  Q9EEPROM::BuildScaleRecord(scale.data());
  Bytes_ cfast(static_cast<size_t>(Q9EEPROM::kCFastRecordBytes));
  Q9EEPROM::BuildCFastRecord(cfast.data());
  // Bit 0 of the mode byte tells the scale record (0) from the C-fast record (1), and bit 1 asks
  // the target to put the identification and the sum right. Without it the records are judged as
  // they were built.
  Put("eeprom_records", "scale", Cat({0}, scale));
  Put("eeprom_records", "scale_summed", Cat({2}, scale));
  Put("eeprom_records", "cfast", Cat({1}, cfast));
  Put("eeprom_records", "cfast_summed", Cat({3}, cfast));
}

// Notebook texts, trace-buffer imports and the small files read by name.
void TextFileSeeds() {
  Put("notebook_revert", "lines", std::string("\0", 1) + "first line\r\nsecond\n\nthird\rlast");
  Put("notebook_revert", "merged_long_line", "\1" + std::string(300, 'w') + "\r\nshort\n");
  // The mode byte is a literal of its own because an octal escape takes up to three digits: 4
  // followed by the 1 of the text would become the single character \41, an exclamation mark.
  Put("trace_import", "ascii", "\4" + std::string("1\n5m\n-2k\n2.5e-3\n"));
  Put("trace_import", "ascii_added", std::string("\0", 1) + "1\n2\n\n3\n");
  const float values[4] = {1.0f, -2.5f, 3e-9f, 1234.5f};
  const auto* v = reinterpret_cast<const uint8_t*>(values);
  // The low two bits of the mode byte choose the format, 0 for text, 1 for reals and 2 for an Igor
  // wave, and the samples are taken straight from memory in this machine's order.
  Put("trace_import", "binary", Cat({5}, Bytes_(v, v + sizeof values)));
  // Ten bytes are two whole samples and half of a third, which the import has to deal with at the
  // end of the file.
  Put("trace_import", "binary_odd", Cat({5}, Bytes_(v, v + 10)));
  // The Replay window's readers into a trace of 6 points (bits 4..7 = 1).
  Put("trace_import", "replay_ascii", "\x18" + std::string("1\n5m\n-2k\n2.5e-3\n1u\n7\n8\n"));
  Put("trace_import", "replay_ascii_bad", "\x18" + std::string("1\nvolt\n"));
  // 0x19 has the 1 for binary in its low bits, 8 for the Replay window's reader and a 1 in the
  // upper four bits for the length of the trace. The text seeds beside it use 0x18.
  Put("trace_import", "replay_binary", Cat({0x19}, Bytes_(v, v + sizeof values)));
  // Numbers no 32-bit sample holds: as text, and as the bytes of reals.
  Put("trace_import", "ascii_not_a_number", "\4" + std::string("1\nnan\n2\n"));
  Put("trace_import", "ascii_beyond_real", "\4" + std::string("1\n-1e40\n"));
  Put("trace_import", "replay_ascii_infinite", "\x18" + std::string("1\n2\ninf\n4\n5\n6\n"));
  // Ordinary samples stand before and behind the three that are no finite numbers, so the seed
  // shows whether an import fails as a whole or leaves part of the data behind.
  const float odd[6] = {1.0f, std::nanf(""), HUGE_VALF, -HUGE_VALF, 2.0f, 3.0f};
  const auto* o = reinterpret_cast<const uint8_t*>(odd);
  Put("trace_import", "binary_not_a_number", Cat({5}, Bytes_(o, o + sizeof odd)));
  Put("trace_import", "replay_binary_not_a_number", Cat({0x19}, Bytes_(o, o + sizeof odd)));
  std::vector<float> ramp(20, 0.25f);
  const std::string wave = FuzzSupport::Folder() + "/import.ibw";
  if (IgorBinary::WriteWave(ramp.data(), static_cast<int32_t>(ramp.size()), IgorBinary::FormatReal32,
                            IgorBinary::FormatReal32, false, true, 1e-4, "s", "A", "seed", Strings::CStr::Of(wave),
                            false)) {
    // The wave was written under an absolute path in the same folder, so the short name finds it.
    // If the export fails, this one seed is missing.
    Put("trace_import", "igor", Cat({6}, ReadFolderFile("import.ibw")));
  }
  Put("setup_paths", "marker_number", "\1" + std::string("3.5\r\n"));
  Put("setup_paths", "marker_long", "\1" + std::string(400, 'x') + "\n");
  Put("setup_paths", "marker_empty", "\1");
  Put("setup_paths", "batch_keys",
      std::string("\0", 1) + "CONFIGURATION \"Amvero\"\nFileVersion 949\nBatchCommKind 1\nBatchCommPath \"/remote/\"\n"
      "BatchCommFile \"E9Batch\"\nCRC 0\n");
}

// Igor binary waves as the trace-buffer export writes them, in both byte
// orders, with short and long units, and one cut inside its samples.
void IgorWaveSeeds() {
  std::vector<float> ramp(40);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.5f * static_cast<float>(i) - 3.0f;
  const std::string path = FuzzSupport::Folder() + "/seed.ibw";
  // The other byte order of a wave: the listed fields and every sample reversed.
  auto swapped = [](Bytes_ b, std::initializer_list<std::pair<size_t, size_t>> fields, size_t data, size_t width) {
    // Each pair is an offset and a length, and the bytes from at up to at + n are reversed. The
    // lambda takes the wave by value, so the caller's bytes keep their order and can be used for
    // the other seeds.
    for (const auto& [at, n] : fields) std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at),
                                                     b.begin() + static_cast<std::ptrdiff_t>(at + n));
    // From data to the end the bytes are reversed in groups of width. The condition at + width <=
    // size leaves an incomplete last group as it is, so the reversal cannot run past the end.
    for (size_t at = data; at + width <= b.size(); at += width) {
      std::reverse(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + width));
    }
    return b;
  };
  for (const char* unit : {"A", "Volt"}) {
    if (!IgorBinary::WriteWave(ramp.data(), static_cast<int32_t>(ramp.size()), IgorBinary::FormatReal32,
                               IgorBinary::FormatReal32, false, false, 1e-4, "s", Strings::CStr::Z(unit), "seed",
                               Strings::CStr::Of(path), false)) {
      continue;
    }
    // Both units use the same file in the folder, so it is read back before the next round
    // replaces it. The same file later takes the version-5 wave.
    const Bytes_ bytes = ReadFolderFile("seed.ibw");
    const std::string name = std::string("v2_") + unit;
    Put("igor_wave", name, bytes);
    // The list names the header fields of more than one byte, and the samples start at offset 126,
    // 4 bytes each. A field left out here would keep the old order and give a header in mixed
    // orders.
    Put("igor_wave", name + "_swapped", swapped(bytes, {{0, 2}, {2, 4}, {14, 2}, {16, 2}, {58, 4}, {64, 8}}, 126, 4));
    // The 40 samples take 160 bytes, so dropping the last 100 ends the file inside them while the
    // header still announces all 40.
    if (bytes.size() > 100) Put("igor_wave", name + "_cut", Bytes_(bytes.begin(), bytes.end() - 100));
  }
  // A version-5 wave of one column, and its other byte order.
  if (IgorBinary::Write2DimWaveHeader(1, static_cast<int32_t>(ramp.size()), IgorBinary::FormatReal32,
                                      IgorBinary::FormatReal32, false, "seed5", "s", "A", 1e-4, 1.0,
                                      Strings::CStr::Of(path)) &&
      IgorBinary::Append2DimWave(ramp.data(), 1, static_cast<int32_t>(ramp.size()), 4, Strings::CStr::Of(path))) {
    const Bytes_ bytes = ReadFolderFile("seed.ibw");
    Put("igor_wave", "v5", bytes);
    // The version-5 header has its fields at other places and is longer, with the samples starting
    // at 384. The helper is the same; only the list and the start change.
    Put("igor_wave", "v5_swapped", swapped(bytes, {{0, 2}, {2, 2}, {4, 4}, {76, 4}, {80, 2}, {90, 2}}, 384, 4));
  }
}

// Amplifier state blocks as the writers make them, in the first byte's four
// choices (block kind, byte order).
void AmplifierStateSeeds() {
  Q9StateFile::ModuleInit();
  Q9StateFileV8::ModuleInit();
  Q9Types::Q9StateRecord record{};
  Strings::Assign(record.StateId, "QOR_v9");
  record.CurrentGain = 5e8;
  record.CSlow = 20e-12;
  record.GSeries = 2e-7;
  record.Mode = 1;
  record.Range = 1;
  record.Gain = 3;
  record.BoardVersion = 'H';
  record.BoardCount = 2;
  record.CSlowCycles = 10;
  // The second round turns the second C-slow on and gives it a value and a resistance; the first
  // sets these to 0. The flag and its two values are changed together so that the record stays
  // consistent.
  for (bool cslow2 : {false, true}) {
    record.SubtractCSlow2 = cslow2;
    record.CSlow2 = cslow2 ? 5e-12 : 0;
    record.RSeries2 = cslow2 ? 30e6 : 0;
    uint8_t block[Q9StateFile::kBlockSize];
    Q9StateFile::StateToFile(record, block);
    // Bit 0 of the mode byte marks a version-8 block and bit 1 the byte order, which is why this
    // block goes with 0 and 2 and the older one with 1 and 3. The clamp's block further down has 4
    // added, giving 4 and 6.
    for (uint8_t which : {0, 2}) Put("amplifier_state", "block_" + std::to_string(which) + (cslow2 ? "_cslow2" : ""), Cat({which}, Bytes_(block, block + sizeof block)));
  }
  uint8_t old[Q9StateFileV8::kBlockSize] = {};
  // The record still has what the last round of the loop gave it, so the older block is made from
  // a state with the second C-slow turned on.
  Q9StateFileV8::StateV9ToFileV8(record, old);
  for (uint8_t which : {1, 3}) Put("amplifier_state", "v8_" + std::to_string(which), Cat({which}, Bytes_(old, old + sizeof old)));
  old[100] = 0;  // the plain variant
  Put("amplifier_state", "v8_plain", Cat({1}, Bytes_(old, old + sizeof old)));
  // Another writer's blocks: a range, gain, filters and C-slow range no
  // setting has, kept as stored and read by the window and the lock-in.
  record.SubtractCSlow2 = false;
  record.Range = 7;
  record.Gain = 9;
  record.Filter1 = 7;
  record.Filter2Response = 6;
  record.CSlowRange = 9;
  uint8_t unnamed[Q9StateFile::kBlockSize];
  // The settings above are written into the block without being corrected, and the same record
  // then goes through the version-8 writer, so both forms carry the odd values.
  Q9StateFile::StateToFile(record, unnamed);
  Put("amplifier_state", "block_unnamed_settings", Cat({0}, Bytes_(unnamed, unnamed + sizeof unnamed)));
  Q9StateFileV8::StateV9ToFileV8(record, old);
  Put("amplifier_state", "v8_unnamed_settings", Cat({1}, Bytes_(old, old + sizeof old)));
  // the two-electrode clamp's block
  SvStateFile::ModuleInit();
  SvTypes::SvStateRecord sv{};
  Strings::Assign(sv.ID, "Sv_v9");
  Strings::Assign(sv.AmplName, "Sivr");
  sv.Gain = 3;
  sv.IcelFilter = 15;
  sv.IcelBandwidth = 1000;
  sv.VHold = -0.06;
  uint8_t svBlock[SvStateFile::kBlockSize];
  SvStateFile::StateToFile(sv, svBlock);
  for (uint8_t which : {4, 6}) Put("amplifier_state", "sivr_" + std::to_string(which), Cat({which}, Bytes_(svBlock, svBlock + sizeof svBlock)));
  // Only the first 200 bytes of the block are given, so the reader has to check the length before
  // it reaches the fields behind them.
  Put("amplifier_state", "sivr_short", Cat({4}, Bytes_(svBlock, svBlock + 200)));
}

// The two-electrode clamp's EEPROM images: descriptor and calibration
// record as written, one of them with a wrong sum and an empty one.
void SivrEEPROMSeeds() {
  SvEEPROM::ModuleInit();
  SvTypes::SvAmplDescrRecord descr{};
  Strings::Assign(descr.SerialNumber, "880042");
  descr.Version = 'B';
  descr.StimDac = 3;
  descr.CelShuntResistor = 51000;
  Bytes_ d(SvEEPROM::kDescrSize);
  SvEEPROM::PackAmplDescr(descr, d.data());
  // Bit 0 of the mode byte chooses between the descriptor (0) and the calibration record (1), and
  // bit 1 marks the variants named summed.
  Put("sivr_eeprom", "descr", Cat({0}, d));
  Put("sivr_eeprom", "descr_summed", Cat({2}, d));
  SvTypes::SvScaleRecord scale{};
  SvScale::SetDefaults(scale);
  Strings::Assign(scale.CalibDate, "12-Dec-2026");
  Bytes_ c(SvEEPROM::kScaleSize);
  SvEEPROM::PackScale(scale, c.data());
  Put("sivr_eeprom", "scale", Cat({1}, c));
  // One bit inside the packed record is flipped, so the content no longer agrees with the sum that
  // PackScale produced. The intact record has been written just before, and the order of these
  // lines has to stay that way.
  c[700] ^= 0x40;
  Put("sivr_eeprom", "scale_summed", Cat({3}, c));
  // The byte that tells the record's order gets the value of an unwritten memory. This is done on
  // the damaged copy, so an empty record has to be recognised by this byte before the sum matters.
  c[SvEEPROM::kScaleOrderAt] = SvEEPROM::kEmpty;
  Put("sivr_eeprom", "scale_empty", Cat({1}, c));
}

// Lookup-table texts: a gain table with its factor line, a plain table with
// comments and two-character line ends, too many rows, a broken row.
void LookupTableSeeds() {
  const std::string gain = "FACTOR = 1e9\n6.3 500\n5.8 200\n5.3 100 ; mV/pA\n-10 0.05\n";
  const std::string plain = "; bandwidth\r\n9 50000\r\n7 10000\r\n\r\n-10 1000\r\n";
  std::string many;
  // The 62 rows run from "62 1" to "1 62", the first column falling and the second rising, as in
  // the good tables. The number of rows is then the only thing wrong with the text.
  for (int i = 0; i < 62; ++i) many += std::to_string(62 - i) + " " + std::to_string(i + 1) + "\n";
  // Both texts are given with each of the four mode bytes, so a table with a factor line is also
  // read where none is expected, and the other way round.
  for (uint8_t which = 0; which < 4; ++which) {
    const std::string tag = std::to_string(which);
    Put("lookup_table", "gain_" + tag, std::string(1, static_cast<char>(which)) + gain);
    Put("lookup_table", "plain_" + tag, std::string(1, static_cast<char>(which)) + plain);
  }
  Put("lookup_table", "many", std::string(1, '\2') + many);
  Put("lookup_table", "broken", std::string(1, '\0') + "factor 2\n5 1\n3 x\n");
  // Numbers no table may hold: an infinite gain, NAN, a factor of 0.
  Put("lookup_table", "zero_gain", std::string(1, '\1') + "FACTOR = 1e9\n6.3 0\n5.8 200\n");
  Put("lookup_table", "nan_value", std::string(1, '\3') + "6.3 NAN\n5.8 200\n");
  Put("lookup_table", "zero_factor", std::string(1, '\0') + "FACTOR = 0\n5 1\n3 2\n");
}


// ---- self-test range files and measurement replies ----

// Range files as the protocol writer makes them: sections, the limit line of
// every group (each value fails, so that its limits are written), and the
// interface calibration blocks.
void SelftestRangeSeeds() {
  Protocol::ModuleInit();
  Protocol::InitModule();
  Protocol::ShowLimits = true;
  // The measured value is made from the upper limit so that it falls outside. For 0.95 to 1.05 it
  // is 11.5, above the range, and for -5 to -4 it is -39, below it. An upper limit a little under
  // 0 could land inside its own range, so new limits need checking.
  auto fail = [](double min, double max) { return Protocol::TestValueRecord{max * 10 + 1, min, max}; };
  Protocol::OpenOutFile("Selftest_seed.QOR");
  // With buffering on, the lines are collected first. They have to be flushed, and the file
  // closed, before ReadFolderFile can see them, which is why the end of this block follows that
  // order.
  Protocol::Buffering = true;
  Protocol::PutString("[Current Monitor]");
  Protocol::WriteTransfer({fail(0.95, 1.05), fail(-1e-4, 1e-4), fail(0, 2e-4)});
  Protocol::PutString("[Span]");
  Protocol::WriteSpan({fail(4, 5), fail(-5, -4), fail(-1e-3, 1e-3), fail(0, 1e-3)});
  Protocol::PutString("[Filter]");
  Protocol::WriteFQ({fail(2000, 3000), fail(0.5, 0.9)});
  Protocol::PutString("[Rise]");
  Protocol::WriteRisetime({fail(0.9, 1.1), fail(0, 0.5), fail(0, 0.2), fail(0, 0.1)});
  Protocol::PutString("[Tau]");
  Protocol::WriteExponential({fail(1e-5, 2e-5), fail(0.9, 1.1), fail(-0.1, 0.1)});
  Protocol::PutString("[Gain]");
  Protocol::WriteLn();
  Protocol::WriteGain(fail(0.5, 2));
  Protocol::PutString("Vrl16-Calib DA-AD_Delay -1.1e-6 InFilterTau 0 OutFilterTau 4.5e-7 SampleCorr -1");
  Protocol::PutString("Vrl18-Calib");
  Protocol::WriteLine("  DA-AD_Delay  -1.5e-6");
  Protocol::WriteLine("  InFilterTau  ?");
  Protocol::WriteLine("  OutFilterTau 4.5e-7");
  Protocol::WriteLine("  SampleCorr   -1");
  Protocol::PutString("Mdk1600-Calib DA-AD_Delay 3.2e-6");
  Protocol::PutString("Mdk88-Calib DA-AD_Delay -4.65e-6 InFilterTau 1.5e-7");
  Protocol::Flush();
  Protocol::Buffering = false;
  Protocol::CloseOutFile();
  const Bytes_ file = ReadFolderFile("Selftest_seed.QOR");
  // The same file is written behind each of the bytes 0 to 7, so the reader is run with every
  // setting of the three low bits.
  for (uint8_t which = 0; which < 8; ++which)
    Put("selftest_ranges", "writer_" + std::to_string(which), Cat(Bytes_{which}, file));
  // This text uses the notations one by one: a value with a percentage, a value with a plus-minus
  // sign, one-sided limits, pairs with a slash, and question marks for a missing limit. The last
  // line holds malformed ones.
  const std::string hand = "[Probe]\n Gain 1 # 5%  Offset 0 \xB1 2  Noise <0.3\n Min >-5000 Max ?/5000 Offset 2 # ?%"
                           "  Noise ? / 0.4\n Fo\t2000/3000 Q 0.7/0.9\n Tau --3/4 Amp 1e/2 Base ????\n";
  Put("selftest_ranges", "hand", std::string(1, '\1') + hand);
  // Whole self-test range files, as the range-file text builds them.
  Q9Tester::ModuleInit();
  Q9Tester::InitAllModules();
  // The three results are left as their constructors make them. The text needs the limits and
  // headings and no measured values.
  Q9Protocol::Q9MuxTestResults mux;
  Q9Protocol::Q9TestResults results;
  Q9Protocol::Q9HFCalResults hf;
  const std::string ranges = Q9Protocol::RangeFileText(mux, results, hf);
  // The byte goes into the file as it is, but the names are made with to_string, so 0x21 and 0x39
  // give selftest_33 and selftest_57.
  for (uint8_t which : {0x21, 0x39})
    Put("selftest_ranges", "selftest_" + std::to_string(which), std::string(1, static_cast<char>(which)) + ranges);
  // The protocol module was switched to showing limits and used for writing. It is set up afresh
  // here so that the functions called later do not start from that state.
  Protocol::InitModule();
}

// Measurement replies: parameter bytes, then an exponential square-wave
// response and a chirp-like response.
void MeasurementSeeds() {
  for (uint8_t half : {16, 50, 63}) {
    // Twelve parameter bytes stand in front. The first is the half period in points, and the
    // fourth is its low four bits: 0 for 16, 2 for 50 and 15 for 63.
    Bytes_ b = {half, 10, 2, static_cast<uint8_t>(half & 15), 40, 6, 0, 0, 0x13, 0x88, 70, 45};
    // The two halves of the square wave have half points each. At the start of the first, v is
    // 1000 * (1 - 2) = -1000 and then climbs towards 1000 with a decay of 6 points; the second
    // half is its mirror image and starts at 1000.
    for (int32_t i = 0; i < 2 * half; ++i) {
      int32_t k = i % half;
      double v = 1000.0 * (1 - 2 * std::exp(-k / 6.0)) * (i < half ? 1 : -1);
      // Each point is stored twice with the high byte first: ten times the value in 32 bits and
      // the value itself in 16. Since v stays within -1000 and 1000, both conversions fit. A point
      // takes 6 bytes, so 16 points per half give 192.
      Put32(b, static_cast<int32_t>(v * 10));
      auto w = static_cast<int16_t>(v);
      b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(w) >> 8));
      b.push_back(static_cast<uint8_t>(w & 0xFF));
    }
    for (int32_t i = 0; i < 1200; ++i) b.push_back(static_cast<uint8_t>((i * 37) & 0xFF));
    Put("measurement_reductions", "square_" + std::to_string(half), b);
  }
  Put("measurement_reductions", "empty", Bytes_{});
}

// ---- protocol text files ----

// A pool built from event lines, saved by the protocol writer.
void ProtocolSeeds() {
  ProtASCII::ModuleInit();
  Tree::TreeDescriptor* tree = ProtTree::DefineTree();
  if (tree == nullptr) return;
  auto* root = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(tree, nullptr));
  // The version is the current one, and the header of the hand-written texts below uses the same
  // constant. They stay current when it changes, unlike the seeds with a fixed old version.
  root->Version = ProtTree::VersionNumber;
  const char* const pools[][12] = {
      {"Acquire  (0): Rmemb=ON, Write=OFF, Wipe=ON, MinWait=100ms, ", "REPEAT  (0): 3 x 1s, inc. 0.5s",
       "Series  (0): avg=4,adjust,\"IV\",BreakKeys=\"a,F1\",\"label\",\"comment\"", "Wait  (1s): rel 2s",
       "END_REPEAT", "; a comment", "SweepLabel  (0): selected \"mark\"", "Command  (0): \"E Pulse\"", nullptr},
      {"IF  (0)", "Wait  (0): Key = \"q\"", "ELSE  (0)", "Wait  (0): Alert= \"Go on\"", "END_IF",
       "GOTO_MARK  (0): \"here\"", "BREAK  (0): repeat", "GOTO  (0): \"here\"", "Chain  (0): \"Other\", return",
       "REPEAT  (0): Owner=EIS", "#Beep  (0.5s)", nullptr},
  };
  // The names belong to the rows of pools by their position. A row ends at its nullptr and has
  // twelve places; the second has eleven lines and the end mark and is full, so a further line
  // needs a larger array.
  const char* const names[] = {"Acquire", "Flow"};
  for (int32_t p = 0; p < 2; ++p) {
    auto* protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(tree, root));
    Strings::Assign(protocol->Name, Strings::CStr::Z(names[p]));
    protocol->Position = p;
    // The level starts at 0 for each protocol and is then passed along from line to line, so that
    // nested blocks of one protocol do not carry over into the next.
    int16_t level = 0;
    for (int32_t i = 0; pools[p][i] != nullptr; ++i) {
      auto* event = static_cast<ProtBase::EventRecord*>(Tree::Create(tree, protocol));
      // The text is copied into a zeroed line buffer of the size the encoder works with, since the
      // literals of the table cannot be changed.
      char line[ProtBase::LineSize] = {};
      Strings::Assign(line, Strings::CStr::Z(pools[p][i]));
      ProtEncode::EncodeEvent(tree, protocol, event, 0, i + 3, 2, false, level, line);
    }
  }
  if (ProtASCII::Save("seed.pro", root)) {
    Put("protocol_text", "pool", ReadFolderFile("seed.pro"));
    // The same saved pool serves two targets. The loader gets it as a pool of its own and the
    // merge as one to be added to another.
    Put("protocol_merge", "pool", ReadFolderFile("seed.pro"));
  }
  Tree::Shutdown(tree);
  const std::string header = "PROTOCOL-FILE " + std::to_string(ProtTree::VersionNumber) + "\n";
  Put("protocol_text", "open_blocks",
      header + "\nprotocol A\nREPEAT  (0): inf 1s\n   IF  (0)\n\nPROTOCOL  \"B\", Position=2\r\nEND_IF\rEmpty  (0)\n");
  Put("protocol_text", "all_kinds",
      header + "\nPROTOCOL  \"K\"\nAmplifier  (0): Tune, C-slow/leak, Vh=-70mV, WholeCell, Probe-2, AutoFilter=On\n"
               "LockIn  (0): CM-range=40p, WriteON\nTestDovur  (0)\nIF  (0): ABS( AD-1 ) > 1 \n"
               "ELSIF  (0): SeriesName contains not \"IV\"\nELSE  (0)\nEND_IF\n"
               "IF  (0): Break \"Stop\" \"B\" \"C\"\nEND_IF\nValue  (0): Value-3 MUL Analysis-2, copy to \"x\"\n"
               "SetDAC  (0): DA-1, scaled\nSetOneDig  (0): Dig-3 high\nSetAllDig  (0): 1001\nSerial  (0): \"*IDN?\"\n"
               "Solutions  (0): Int=2, Ext=3, Set=\"KCl\", Ampl=2\nSolChanger  (0): Solution=3, Marker=\"m\"\n"
               "SetOsci  (0): Wipe, Tr(Y)=0011\nDigFilter  (0): 1:1k,B2:500\n"
               "Analysis  (0): \"fit\", Wipe-3, Graph(Y)=0101,1\nReplay  (0): Replay Next Series, Marked\n"
               "TraceBuffer  (0): Trace-3 add to Buffer-2, scale(B)=2,1, equation=\"T1\"\nSwitch  (0): \"x\"\n"
               "File  (0): Update, NewGroup, \"g\"\nExport  (0): \"a\", \"b\", full\nWriteValue  (0): Text, LF, \"l\", \"i\"\n"
               "SetPgf  (0): 1 1.5, 2 2\nLaunch  (0): \"app\", \"p\"\nPhotometry  (0): Wavel=340, Open\n"
               "Pallix  (0): Action=1, Format=2, File=\"f\"\nMirelt  (0): rel, xx=1u, Fast3D-Scan\n"
               "SqrVoltamm  (0): Rate=1V/s, From=-0.1V, Peak1=0V to 1V, Peak2=1V to 0V\nOCP  (0): Duration=1s, SetOCP\n"
               "CV  (0): UseEinit, Rev1=1V, Cycles=2, RevInc1=1mV, Dur=1s\n"
               "EIS  (0): StartFreq=1kHz, FreqPerDec=7, Range\nThales_EIS  (0): Set, Steps=2, Dir=Down\n"
               "Thales  (0): Connect: \"cmd\"\n");
  // Two protocols share a name and a third has a different one, so the merge meets a clash inside
  // the file itself, whatever the pool it is merged into contains.
  Put("protocol_merge", "clashes",
      header + "\nPROTOCOL  \"IV\"\nBeep  (0)\n\nPROTOCOL  \"IV\"\n\nPROTOCOL  \"New\"\nREPEAT  (0): 2 x 0s\n");
  Put("protocol_merge", "wrong_version", "PROTOCOL-FILE 8\n\nPROTOCOL  \"Seal\"\n");
  Put("protocol_text", "old_version", "PROTOCOL-FILE 1000\n\nPROTOCOL  \"Old\"\nBeep: x\nWait: abs 1s\n");
  Put("protocol_text", "long_line",
      header + "\nPROTOCOL  \"L\"\nSweep  (0): \"" + std::string(300, 's') + "\"\n" + std::string(1200, ' ') + "\n");
}

// The batch link: in-files for the header, command blocks for the
// dispatcher (the generic commands and every keyword the program answers),
// and slave answers.
// Method texts: a ".mth" file of each byte order, a bundle item, and a file
// cut inside its second entry.
void MethodSeeds() {
  auto entry = [](const std::string& text, bool swapped) {
    // The size counts the text and one terminating 0, rounded up to a multiple of 16. A text of 15
    // characters needs 16 bytes and one of 16 needs 32, so at least one 0 byte follows the text.
    const int32_t size = ((static_cast<int32_t>(text.size()) + 1 + 15) / 16) * 16;
    Bytes_ b;
    for (int i = 0; i < 4; ++i) {
      // A size of 32 is written as 20 00 00 00 in the plain order and as 00 00 00 20 in the
      // swapped one. Only this number is affected, as the text itself has no byte order.
      const int shift = swapped ? 8 * (3 - i) : 8 * i;
      b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(size) >> shift));
    }
    b.insert(b.end(), text.begin(), text.end());
    // resize fills the rest of the entry with zeros, which gives the text its terminator. The 4 is
    // the size field in front, which the size does not count.
    b.resize(4 + static_cast<size_t>(size), 0);
    return b;
  };
  // The texts have 28 and 18 characters, and both round up to 32 bytes. With the size fields each
  // entry takes 36 bytes and the pair 72.
  const Bytes_ two = Cat(entry("CV Rate=0.1 From=-0.5 To=0.5", false), entry("OCP Time=10 SetOCP", false));
  Put("method_file", "native", Cat({0}, two));
  Put("method_file", "swapped",
      Cat({2}, Cat(entry("CV Rate=0.1 From=-0.5 To=0.5", true), entry("OCP Time=10 SetOCP", true))));
  Put("method_file", "no_order_flag", Cat({6}, two));
  Bytes_ bundle = {1};
  // The place and the length of the item inside the bundle follow the mode byte: 16 and 72. The 16
  // filler bytes added below put the entries at exactly that place, so the two numbers have to
  // change together.
  Put32(bundle, 16);
  Put32(bundle, static_cast<int32_t>(two.size()));
  bundle.resize(bundle.size() + 16, 0x44);
  Put("method_file", "bundle", Cat(bundle, two));
  // Five bytes are missing at the end, so the second entry announces 32 bytes and has 27. The
  // first entry is complete and can be read before the fault shows.
  Put("method_file", "cut", Cat({0}, Bytes_(two.begin(), two.end() - 5)));
}

// Calibration files: three ranges at four frequencies, a file with an
// engineering prefix, and one whose counter breaks the order.
// Cell files of the simulated rig: every key, and numbers the reader refuses.
void CellFileSeeds() {
  Put("cell_file", "every_key",
      "# the model cell\nRs = 5e6\nRm = 500e6\nCm = 20e-12\nSeal = 10e9\nCPipette = 5e-12\nTauPipette = 2e-6\n"
      "CSlow2 = 10e-12\nRSlow2 = 50e6\nOffset = 0.005\nNoise = 2e-12\nPatch = WholeCell\nResistor = 0\n"
      "Rsol = 1e3\nRct = 1e6\nCdl = 1e-6\nEoc = -0.1\nElectrodes = Cell\nRcel = 1e6\nRpel = 1e6\n"
      "Roocyte = 1e6\nProbe = 2\n");
  Put("cell_file", "comma", "Rs = 5e6\nCm = 1,5e-11\n");
  Put("cell_file", "word", "Rm = abc\n");
  // The text is a valid number but far too large for a probe's index, so it tests the range check
  // and not the reading of numbers.
  Put("cell_file", "probe_beyond", "Probe = 1e300\n");
  Put("cell_file", "second_rack",
      "Rs = 5e6\nRack2.Rs = 10e6\nRack2.Rm = 200e6\nRack2.Cm = 10e-12\nRack2.Seal = 5e9\nRack2.CPipette = 0\n"
      "Rack2.TauPipette = 2e-6\nRack2.CSlow2 = 0\nRack2.RSlow2 = 50e6\nRack2.Offset = 0\nRack2.Noise = 0\n"
      "Rack2.Patch = WholeCell\nRack2.Resistor = 0\n");
  // The key is known without the prefix, as the first seed shows, but does not belong to the
  // second rack. The seed holds nothing else, so a refusal can only be due to it.
  Put("cell_file", "second_rack_unknown", "Rack2.Rsol = 1e3\n");
}

void CalibrationFileSeeds() {
  std::string good;
  char line[160];
  const double f[4] = {25000, 1000, 100, 1};
  // The rows are numbered from 1, as the reader expects a counter without gaps. Behind the
  // frequency come three pairs, one per range, the first value falling by 1, 2 and 3 from row to
  // row. A row is 82 characters long and fits the buffer of 160.
  for (int r = 0; r < 4; ++r) {
    std::snprintf(line, sizeof line, "%3d %10.3E %10.3E %10.3E %10.3E %10.3E %10.3E %10.3E \n", r + 1, f[r],
                  -1.0 * r, 1.0, -2.0 * r, 0.99, -3.0 * r, 0.98);
    good += line;
  }
  // The byte in front is the number of ranges, 3 to match the three pairs of a row. The
  // hand-written files below have one pair and therefore a 1.
  Put("eis_calibration", "three_ranges", Cat({3}, Bytes_(good.begin(), good.end())));
  const std::string prefix = "  1 25k -1.5 0.99\r\n  2 1k -3m 1.01\r\n";
  Put("eis_calibration", "prefixes", Cat({1}, Bytes_(prefix.begin(), prefix.end())));
  // The counter jumps from 1 to 3, while both rows are otherwise well formed.
  const std::string broken = "  1 100 1 1\n  3 10 1 1\n";
  Put("eis_calibration", "counter", Cat({1}, Bytes_(broken.begin(), broken.end())));
  const std::string refused = "1,5 100 1 1\n  2 10 NAN 1\n";
  Put("eis_calibration", "refused_numbers", Cat({1}, Bytes_(refused.begin(), refused.end())));
}

void Qor800ReplySeeds() {
  const char* replies[] = {"get_gain 2.0", "set_gain 5", "get_mode lfvc10", "get_mode LFVC10", "get_extstim off",
                           "get_extstim 2e-6", "get_rscomp 50", "get_gain 1.0;note", "get_serialno 123456C89",
                           "get_revision 05-Sep-2013", "get_voltage 1", "get_gain x", "auto_offset -0.012",
                           "auto_cslow on", "unit_busy set_gain 2.0", "unit_busy get_gain", "hard_reset",
                           "soft_reset", "get_remote on", "get_clipping maybe", "hello", ""};
  int n = 0;
  for (const char* r : replies) Put("qor800_reply", "reply_" + std::to_string(n++), r);
  Put("qor800_reply", "unterminated", std::string(64, 'g'));
  // The length is given because the text contains a 0 byte. The 16 bytes are the 15 written here
  // and the literal's own terminator, so a longer count would read behind it.
  Put("qor800_reply", "binary", std::string("\x01\xff\x80get_gain 9\0\x7f", 16));
  Put("qor800_reply", "long_serial", "get_serialno " + std::string(50, 'S'));
}

void BatchSeeds() {
  for (const char* header : {"+00000042\nGetTime\n", "+\n", "-00000050\nGetTime\n", "+00000042x\nGetTime\n",
                             "\nGetTime\n", "+00000042 SHUTDOWN\n", "+99999999\n"})
    Put("batch_header", std::string("header_") + std::to_string(std::strlen(header)), header);
  const char* commands[] = {
      "Query", "Heartbeat", "GetTime", "Echo hello", "SetSleep 200m POLLING", "SetSleep abc",
      "ConnectionIdentify", "WriteHeartbeat TRUE", "WriteToTermIO FALSE", "WriteToNotebook \"a, b\"",
      "Get Fuzz 1", "GetItemStatus Fuzz 1", "Set WAIT Fuzz 1 TRUE", "SystemEvent Window Fuzz Show",
      "Terminate", "Shutdown", "GetLoginKey", "Login ABAB CDCD", "Logout", "CloseWindow All",
      "ShowWindow Notebook Amplifier", "SetWindow Notebook 40 10 300 500", "SetWindow x -1",
      "Export OVERWRITE out.asc", "Export MAYBE out.asc", "FileClosed", "FileOpened READ, \"x.dat\"",
      "FileUpdated", "GetQorParams-1 VHOLD", "GetParameters AD-0, Value-31 CurrentSweep",
      "GetParameters AD-16", "GetSettings", "OpenFile READ Fixture.txt", "OpenFile NEW ../../x.dat",
      "OpenOnlineFile m.onl", "OpenPgfFile Fixture.pgf", "OpenProtFile /etc/passwd",
      "SendOfflineAnalysis ALL", "SendOnlineAnalysis X", "SetValue 3 2m", "SetValue 32 1",
      "SweepInfoExt", "SweepInfo", "SweepInfo x", "ListSequences", "GetTarget", "GetChildren 1,1,1,1,0",
      "GetLabel 1,1,1,1,9", "SetComment 1,1,1,1,3,x", "SetTarget 1,1,1,1,2,TRUE", "GetMarker -1",
      "SetMarkerGeneral 12:30,0,x", "SetMarkerSolutionIndex 0,9,4,INTERNAL,x", "ListMarkers",
      "ExecuteSequence \"\"", "DeleteSequence Z", "DisableUserActions", "EnableUserActions", "GetVersion",
      "SetPGF TARGET=Z", "GetSeqBlock 1,1,1,0", "SetSeqBlock 1,1,1,3,1,160,", "NewSequence A,B,0,0,1,1",
      "CheckSequence "};
  int n = 0;
  for (const char* c : commands) {
    // The first byte is the GLP setting. Both seeds of a command carry the same number, since n
    // moves on only in the second line; swapping the two lines would break the pairs.
    Put("batch_block", "glp_off_" + std::to_string(n), std::string(1, '\0') + c + "\n");
    Put("batch_block", "glp_on_" + std::to_string(n++), std::string(1, '\1') + c + "\n");
  }
  // Two good commands stand in front of an unknown one, so the block shows how the dispatcher goes
  // on from one line to the next and what it answers for the last.
  Put("batch_block", "several", std::string(1, '\0') + "GetTime\nSetValue 1 2\nBogus\n");
  // One line each through the dispatcher on the fixture experiment and pool.
  const std::string remote[] = {
      "GetTarget", "GetChildren 1,1,1,1,0", "GetChildren 3,1,1,1,1", "GetChildren 1,x,1,1,1",
      "GetLabel 1,1,2,2,4", "SetLabel 1,1,1,1,4,\"a label longer than the thirty-two characters\"",
      "SetLabel 1,1,1,1,4", "GetComment 1,1,1,1,3", "SetComment 1,1,1,1,2,\"a comment\"", "SetComment 1,1,1,1,3,x",
      "SetTarget 1,1,2,2,4,TRUE,TRUE", "SetTarget 1,1,1,1,2,FALSE", "GetMarker 0", "GetMarker 2", "GetMarker -1",
      "SetMarkerGeneral 0,3,Wash in", "SetMarkerGeneral \"2026/03/04 10:00:00.000\",1,x", "SetMarkerGeneral 12:30,0,x",
      "SetMarkerSolutionIndex 0,0,4,INTERNAL,all", "SetMarkerSolutionIndex 0,9,4,internal,x",
      "SetMarkerSolutionValue 0,2,KCl,1.5,EXTERNAL,x", "SetMarkerSolutionValue 0,2,KCl,x,EXTERNAL,x", "ListEvents",
      "ListMarkers", "ExecuteProtocol P1", "ExecuteProtocol \"\"", "ExecuteSequence A", "SelectSequence C",
      "SelectSequence Z", "DeleteSequence B", "DeleteSequence \"\"", "HardwareAccess open", "HardwareAccess x",
      "ListProtocols", "ListSequences", "SetDovurMode noise", "SetDovurMode pulse", "SavePgfPool", "GetVersion",
      "DisableUserActions", "EnableUserActions",
      "SetPGF TARGET=A SOURCE=B CHANNEL=1 DAC=1 ADC=2 SOURCE=C CHANNEL=1 DAC=2 ADC=3",
      "SetPGF TARGET=A SOURCE=B CHANNEL=1 DAC=1 ADC=2 SOURCE=Z CHANNEL=1 DAC=0 ADC=0",
      "SetPGF TARGET=A SOURCE=B CHANNEL=0 DAC=1 ADC=2", "SetPGF TARGET=A", "GetSeqBlock 1,1,1,3", "GetSeqBlock 1,1,1,0",
      "SetSeqBlock 1,1,1,3,1,160,", "SetSeqBlock 1,1,1,3,1,4, ! !", "SetSeqBlock 1,1,1,3,0,160," + std::string(160, ' '),
      "NewSequence A,Copy1,0,0,5,3,0.01,0,0.02,-0.08,Tincr:0.005,0.01,0", "NewSequence A,Copy1,0,0,5,3,0.01,0",
      "NewSequence A,Big,0,0,1,2147483647,0.01,0", "NewSequence A,\" x\",0,0,1,1,0.01,0", "CheckSequence B",
      "CheckSequence ", "CheckSequence Z"};
  int r = 0;
  // The names are numbered by the position in the list, so a line added in the middle renames
  // those behind it. New lines are best added at the end of the list.
  for (const std::string& c : remote) Put("remote_commands", "line_" + std::to_string(r++), c + "\n");
  // Imaging lines through the dispatcher, imaging on, sequence A built.
  const std::string imaging[] = {
      "ImagingGetVersion", "ImagingSetRange 2k", "ImagingSetRange x", "ImagingSetOverlapReadout 0",
      "ImagingSetOverlapReadout 2", "ImagingUpdateBinningModes 2,1x1,2x2", "ImagingUpdateBinningModes 9",
      "ImagingGetParams A", "ImagingGetParams Z", "ImagingGetParams \"\"",
      "ImagingPrimeSeq A,WL1=350,ET1=0.03,ROI=3,AL=0,RP=2,CT=0.25", "ImagingPrimeSeq A,ET2=0,ET3=0.01",
      "ImagingPrimeSeq A,ET1=0,ET2=0,ET3=0", "ImagingPrimeSeq A,ROI=9,RP=2147483647", "ImagingPrimeSeq A,XX=1",
      "ImagingPrimeSeq A,WL1=", "ImagingPrimeSeq B,ET1=1e-9", "ImagingSetSeqROI A,2", "ImagingSetSeqROI A,-1",
      // ROI values (1.0 and 2.0 in either byte order) and histograms of
      // the first series, whole and damaged.
      "ImagingSetSeriesROI 1,1,1,2,0,2,1,16,     (/#      $  ", "ImagingSetSeriesROI 1,1,0,2,0,2,0,16,/#  (     $       ",
      "ImagingSetSeriesROI 1,1,1,2,4,2,1,16,     (/#      $  ", "ImagingSetSeriesROI 1,9,1,2,0,2,1,16,     (/#      $  ",
      "ImagingSetSeriesROI 0,0,0,0,0,0,1,0,", "ImagingSetSeriesROI 1,1,1,2,0,2,1,15,     (/#      $ ",
      "ImagingSetHisto 1,1,2,0,2,1,1,2,10,1,16,\"       #       ", "ImagingSetHisto 1,1,2,1,2,1,1,2,10,1,16,\"       #       "};
  int im = 0;
  // The imaging lines have a count of their own and go to a separate target, so their names may
  // repeat those of the remote commands.
  for (const std::string& c : imaging) Put("imaging_commands", "line_" + std::to_string(im++), c + "\n");
  Put("slave_answer", "info",
      std::string(1, '\0') + "SweepInfoExt Query_Idle, 1_1_1; 3, 40, 2.0E-05, 1.0, 0.0, 10.0, 0.0, 128, 0, 0, 2, 1, 0");
  // This answer differs from the one above only in the number behind the semicolon, 33 in place of
  // 3, so a different result comes from that number alone.
  Put("slave_answer", "info_33",
      std::string(1, '\0') + "SweepInfoExt Query_Idle, 1_1_1; 33, 40, 2.0E-05, 1.0, 0.0, 10.0, 0.0, 128, 0, 0, 2, 1, 0");
  Put("slave_answer", "nil", std::string(1, '\0') + "SweepInfoExt error_nil");
  Put("slave_answer", "file", std::string(1, '\1') + "GetParameters \"/data/slave.dat\"");
  Put("slave_answer", "file_long", std::string(1, '\1') + "GetParameters \"" + std::string(300, 'a') + "\"");
}

}  // namespace

// Experiment data files as the program writes them: a bundle, a file open
// for writing with its separate members, and the marker and amplifier-state
// members of such a file.
// The two-electrode clamp's range file: one the writer makes (values only)
// and a hand-made one in the limits notation, each with both answers to the
// version question.
void SivrRangeSeeds() {
  // The module is set up afresh before the writing and again at the end, so the file is made from
  // known limits and later users do not get what the writer left.
  SvProtocol::ModuleInit();
  SvProtocol::InitModule();
  SvProtocol::Write("Sivr_seed.QOR", false, false, 0);
  const Bytes_ file = ReadFolderFile("Sivr_seed.QOR");
  // The byte in front is the answer to the version question, so the same file is seen both when
  // the reader goes on and when it stops.
  for (uint8_t answer = 0; answer < 2; ++answer)
    Put("sivr_range", "writer_" + std::to_string(answer), Cat(Bytes_{answer}, file));
  const std::string hand =
      "Test Protocol - Version 1.0\n\nTest Results:\n\nMuxTransfer\n Gain 0.9/1.1  Offset -5/5  Noise <2\n"
      "\nStimFilter\n Gain 1 # 5%  Offset 0 \xB1 2  Noise ?/0.4\n Fo\t2000/3000 Q 0.7/0.9\n"
      "\nOffsets1\n -520/-500  -5/5  500/520\n\nRpel  9e5/1.1e6\n Low Frequency Range\n\nEND of SELFTEST\n";
  for (uint8_t answer = 0; answer < 2; ++answer)
    Put("sivr_range", "hand_" + std::to_string(answer), Cat(Bytes_{answer}, Bytes_(hand.begin(), hand.end())));
  SvProtocol::InitModule();
}

void ExperimentFileSeeds() {
  FuzzFiles::ModuleInit();
  if (FuzzFiles::RecordExperiment("seedb", 2, true)) {
    const Bytes_ bundle = ReadFolderFile("seedb.dat");
    // One bundle is reused for many seeds, and the byte in front alone decides how it is opened: 2
    // for a file that is opened, 0 for its header only, and 4 for the header when writing is
    // meant.
    Put("data_file", "bundle_opened", Cat({2}, bundle));
    Put("data_file", "bundle_header", Cat({0}, bundle));
    Put("data_file", "bundle_header_for_writing", Cat({4}, bundle));
    for (uint8_t mode : {0, 2, 8, 48}) Put("experiment_open", "bundle_mode" + std::to_string(mode), Cat({mode}, bundle));
    for (uint8_t mode : {0, 1}) Put("file_merge", "bundle_mode" + std::to_string(mode), Cat({mode}, bundle));
    // The Notebook stored in the bundle (its slot pointing behind the
    // members), and one whose length lies far outside the file.
    const std::string text = "notebook line one\nline two\n";
    // The text is put behind the whole bundle, so its start is the bundle's size. The members in
    // front keep their places and their entries stay valid.
    Bytes_ withText = Cat(bundle, Bytes_(text.begin(), text.end()));
    // The entries start at offset 64 and take 16 bytes each: the start, the length and four
    // characters of extension, stored without a terminator. The lambda fills the Notebook's entry
    // in the buffer it is given, in this machine's byte order.
    auto item = [&](Bytes_& b, int32_t start, int32_t length) {
      std::memcpy(b.data() + 64 + 16 * DataFile::SlotTxt, &start, 4);
      std::memcpy(b.data() + 64 + 16 * DataFile::SlotTxt + 4, &length, 4);
      std::memcpy(b.data() + 64 + 16 * DataFile::SlotTxt + 8, ".txt", 4);
    };
    item(withText, static_cast<int32_t>(bundle.size()), static_cast<int32_t>(text.size()));
    Put("experiment_open", "notebook", Cat({4}, withText));
    // The entry is overwritten a second time in the same buffer. Start and length no longer add up
    // within 32 bits, so a check that compares their sum with the file size has to use a wider
    // type.
    item(withText, static_cast<int32_t>(bundle.size()), 0x7FFFFFF0);
    Put("experiment_open", "finding_notebook_length", Cat({4}, withText));
    // Opened for writing: a raw-data item whose end lies beyond 32 bits.
    Bytes_ farData = bundle;
    const int32_t far = 0x7FFFFFF0;
    std::memcpy(farData.data() + 64 + 16 * DataFile::SlotDat, &far, 4);
    // Start and length are both 0x7FFFFFF0, and their sum is 4294967264, about twice the largest
    // signed 32-bit number.
    std::memcpy(farData.data() + 64 + 16 * DataFile::SlotDat + 4, &far, 4);
    Put("experiment_open", "finding_data_end", Cat({2}, farData));
  }
  // With false the members are written as files of their own, which is why the markers and the
  // amplifier states can be read here under their own extensions.
  if (FuzzFiles::RecordExperiment("seeds", 3, false)) {
    Put("data_file", "separate_header", Cat({0}, ReadFolderFile("seeds.dat")));
    Put("member_file", "markers", Cat({0}, ReadFolderFile("seeds.mrk")));
    Put("member_file", "amplifier_states", Cat({1}, ReadFolderFile("seeds.amp")));
  }
  // Trace records the loader refuses: a factor of 0, a factor or integer
  // offset that is no finite number, interleave blocks of part samples (3
  // bytes of 2-byte samples), blocks overlapping the next.
  const struct {
    const char* name;
    // A plain function pointer is enough, as none of the lambdas below captures anything.
    // RecordExperiment gets it as its last argument and applies it to a trace record while
    // recording, so the damaged value is stored by the program's own writer.
    void (*first)(TraceRecord*);
  } refused[] = {
      {"trace_factor_zero", [](TraceRecord* t) { t->DataFactor = 0.0; }},
      {"trace_factor_not_a_number", [](TraceRecord* t) { t->DataFactor = std::nan(""); }},
      {"trace_offset_infinite", [](TraceRecord* t) { t->IntDataOffset = HUGE_VAL; }},
      {"trace_part_samples",
       [](TraceRecord* t) {
         t->InterleaveSize = 3;
         t->InterleaveSkip = 3;
       }},
      {"trace_overlapping_blocks",
       [](TraceRecord* t) {
         // The next block starts 2 bytes after the one before, but a block is 4 bytes long, so
         // each shares its last 2 bytes with the next one.
         t->InterleaveSize = 4;
         t->InterleaveSkip = 2;
       }},
  };
  for (const auto& r : refused) {
    // The experiment is recorded anew for each row under the same name, so the damage of one row
    // does not show up in the next.
    if (FuzzFiles::RecordExperiment("seedr", 2, true, r.first)) {
      Put("experiment_open", r.name, Cat({0}, ReadFolderFile("seedr.dat")));
    }
  }
  Bytes_ old(300, 0);
  // Only the four letters at the start are set, and the other 296 bytes are 0. The reader has
  // nothing but this mark to tell what the file is.
  std::memcpy(old.data(), "DATA", 4);
  Put("data_file", "older_data", Cat({2}, old));
  // Recording has changed the state that the program shares between its modules. It is put back so
  // that the self-test and protocol seeds that follow do not depend on it.
  FuzzFiles::ResetState(false);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  // Absolute: the writers below change the current folder.
  std::error_code ec;
  // This has to come before Start and the first seed function, as a relative argument refers to
  // the folder the program was started in.
  out = std::filesystem::absolute(argv[1], ec);
  std::filesystem::create_directories(out);
  // Start makes the private folder and points the file layer to it. Every seed that goes through
  // ReadFolderFile needs this, and the module set-up and the seed functions follow after it.
  FuzzSupport::Start();
  FuzzTrees::ModuleInit();
  // These modules serve several of the functions below, the single-block one for example in
  // BlockSeeds and FirmwareSeeds, so they are set up once here. A module that one function alone
  // needs is set up in that function.
  TextFile::ModuleInit();
  IOBytes::ModuleInit();
  IOBlowFish::ModuleInit();
  SingleBlockFile::ModuleInit();
  // The functions share the program's global state, such as the GLP mode, the edition and the
  // settings. Several put it back at their end, but not each setting is restored, so a changed
  // order can alter the bytes of later seeds.
  TreeSeeds();
  AnalysisSeeds();
  PgfSeeds();
  StimQuerySeeds();
  StimConvertSeeds();
  V8ExperimentSeeds();
  SettingsSeeds();
  SettingsFileSeeds();
  LockInSeeds();
  TextSeeds();
  BlockSeeds();
  DialogSeeds();
  CalibrationSeeds();
  AmplifierFileSeeds();
  TemplateFileSeeds();
  IgorWaveSeeds();
  AmplifierStateSeeds();
  SivrEEPROMSeeds();
  LookupTableSeeds();
  ExperimentFileSeeds();
  SelftestRangeSeeds();
  SivrRangeSeeds();
  MeasurementSeeds();
  ProtocolSeeds();
  FirmwareSeeds();
  EepromRecordSeeds();
  TextFileSeeds();
  BatchSeeds();
  SolutionSeeds();
  SerialTextSeeds();
  Qor800ReplySeeds();
  MethodSeeds();
  CalibrationFileSeeds();
  CellFileSeeds();
  std::printf("seeds written to %s\n", out.string().c_str());
  return 0;
}
