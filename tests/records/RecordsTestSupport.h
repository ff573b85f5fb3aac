// Shared fixtures and helpers of the records tests: a fresh temporary default
// folder, the modules initialised, the stand-ins' logs cleared, and a writer
// that stores a tree in the other byte order (what a machine of the other
// byte order would have written); for the tree-file modules, a fixture with
// a writer and a reader tree, and distinct field values.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/IOBase.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/StimFile.h"
#include "records/StimFileV8.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "records/TreeTools.h"
#include "records/ViveroFile.h"
#include "records/ViveroFileV8.h"
#include "ui/windows/Alert.h"
#include "files/MarkerBase.h"
#include "files/MarkerFile.h"
#include "files/MarkerProcs.h"
#include "stimulus/PgfBase.h"
#include "config/Setup.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"

// The open experiment's marker tree, which loaders of older data trees fill
// with the markers kept in sweeps and traces: a fresh empty tree, in an
// experiment marked open for writing when writable.
inline void ClearMarkers() {
  TreeHandle& h = StimBase::State.DataFile;
  Tree::Shutdown(h.MarkerTree);
  h.MarkerTree = Tree::Define("MarkerBuf.KD", 2, MarkerBase::RamSizes, MarkerFile::FileSizes,
                              MarkerFile::FileToRam, MarkerFile::RamToFile, MarkerFile::RecordInit);
  h.MarkerRoot = Tree::Create(h.MarkerTree, nullptr);
}
inline void ResetMarkers(bool writable) {
  ClearMarkers();
  StimBase::State.DataFile.DataFileRec.isOpen = writable;
  StimBase::State.DataFile.Writable = writable;
}
struct MarkerEntry {
  std::string text;
  int32_t value;
  double time;
};
inline std::vector<MarkerEntry> Markers() {
  std::vector<MarkerEntry> list;
  for (int32_t i = 0; i < MarkerProcs::GetEntries(); ++i) {
    double time = 0.0;
    int32_t value = 0;
    uint8_t kind = 0;
    char text[80] = {};
    MarkerProcs::GetMarkerInfo(i, time, value, kind, text);
    list.push_back(MarkerEntry{text, value, time});
  }
  return list;
}

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TreeTools::ModuleInit();
    ViveroFile::ModuleInit();
    StimFile::ModuleInit();
    StimDecode::ModuleInit();
    IOBase::Initialize();
    // The folder one level down in a temporary folder of the test's own:
    // the program's settings put its default data folder, "Data", beside
    // the current folder, and make it there.
    char templ[] = "/tmp/tvnrecordsXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    dir_ = root_ + "/run";
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(dir_ + "/")), 0);
    StimBase::State.GlpMode = false;
    StimBase::State.DataFile.Writable = false;
    Setup::Settings = Setup::SettingsRecord{};
    PgfBase::PgfPoolRoot = nullptr;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
    ResetMarkers(false);
  }
  // The marker tree lives in the buffer heap: it goes with the test, so
  // that a later fixture that starts the heap afresh (the dialog framework's)
  // finds no tree left pointing into the old heap.
  void TearDown() override {
    TreeHandle& h = StimBase::State.DataFile;
    Tree::Shutdown(h.MarkerTree);
    h.MarkerRoot = nullptr;
    IOBase::SetDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(root_.empty() ? dir_ : root_, ec);
  }

  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<uint8_t> ReadBytes(const std::string& name) const {
    std::ifstream in(P(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(P(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static Strings::CStr S(const std::string& s) { return Strings::CStr::Of(s); }

  // Writes the tree as a writer of the other byte order would: container
  // numbers reversed and every record image converted by swapImage.
  using SwapImageProc = bool (*)(void* image, int32_t level);
  void StoreSwapped(const std::string& name, Tree::TreeDescriptor* tree, SwapImageProc swapImage) const {
    std::vector<uint8_t> out;
    auto put32 = [&](int32_t v) {
      v = Bytes::SwappedInt32(v);
      const auto* b = reinterpret_cast<const uint8_t*>(&v);
      out.insert(out.end(), b, b + 4);
    };
    put32(TreeFiles::Magic);
    put32(tree->Levels);
    for (int32_t l = 0; l < tree->Levels; ++l) put32(tree->FileSizes[l]);
    std::function<void(void*)> node = [&](void* n) {
      const int32_t level = Tree::GetLevel(n);
      void* image = nullptr;
      ASSERT_TRUE(tree->RamToFile(n, level, image));
      std::vector<uint8_t> copy(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + tree->FileSizes[level]);
      ASSERT_TRUE(swapImage(copy.data(), level));
      out.insert(out.end(), copy.begin(), copy.end());
      put32(Tree::Entries(n));
      for (int32_t i = 1; i <= Tree::Entries(n); ++i) node(Tree::Get(n, i));
    };
    node(tree->Root);
    WriteBytes(name, out);
  }

  std::string root_;  // the temporary folder the test's folder lies in
  std::string dir_;
};

// The record sizes and procedures of one tree-file module, as Tree::Define
// takes them, with the conversion from the read area and the module's result.
struct TreeFileForm {
  int32_t levels;
  const int32_t* ramSizes;
  const int32_t* fileSizes;
  Tree::FileToRamProc fileToRam;
  Tree::RamToFileProc ramToFile;
  Tree::RecordInitProc recordInit;
  Tree::ImageToRamProc imageToRam;
  const uint8_t* loadResult;
  int32_t* counters;  // the record counters named in checksum messages; nil: none
};

inline const TreeFileForm kStimForm{Stim::Levels,         Stim::RamSizes,      StimFile::FileSizes,
                                    StimFile::FileToRam,  StimFile::RamToFile, StimFile::RecordInit,
                                    StimFile::ImageToRam, &StimFile::LoadResult, StimFile::Levels};
inline const TreeFileForm kViveroForm{Vivero::Levels,         Vivero::RamSizes,      ViveroFile::FileSizes,
                                      ViveroFile::FileToRam,  ViveroFile::RamToFile, ViveroFile::RecordInit,
                                      ViveroFile::ImageToRam, &ViveroFile::LoadResult, ViveroFile::Levels};
inline const TreeFileForm kStimV8Form{StimV8::Levels,         StimV8::RamSizes,      StimFileV8::FileSizes,
                                      StimFileV8::FileToRam,  StimFileV8::RamToFile, StimFileV8::RecordInit,
                                      StimFileV8::ImageToRam, &StimFileV8::LoadResult, nullptr};
inline const TreeFileForm kViveroV8Form{ViveroV8::Levels,         ViveroV8::RamSizes,      ViveroFileV8::FileSizes,
                                        ViveroFileV8::FileToRam,  ViveroFileV8::RamToFile, ViveroFileV8::RecordInit,
                                        ViveroFileV8::ImageToRam, &ViveroFileV8::LoadResult, nullptr};

// A tree of the form; fileSizes replaces the form's file record sizes (a
// writer of an older file); fromImage: loads convert from the read area.
inline Tree::TreeDescriptor* DefineTree(const TreeFileForm& form, const char* name,
                                        const int32_t* fileSizes = nullptr, bool fromImage = false) {
  Tree::TreeDescriptor* tree =
      Tree::Define(Strings::CStr::Z(name), form.levels, std::span<const int32_t>(form.ramSizes, form.levels),
                   std::span<const int32_t>(fileSizes != nullptr ? fileSizes : form.fileSizes, form.levels),
                   form.fileToRam, form.ramToFile, form.recordInit);
  if (fromImage) Tree::SetImageToRam(tree, form.imageToRam);
  return tree;
}

// Everything a load leaves behind: its code and error text, each record (in
// pre-order: level, children, the bytes of its memory form), the module's result, and
// the lines, questions and markers it produced (which are cleared).
struct LoadOutcome {
  int32_t code = 0;
  std::string error;
  std::vector<uint8_t> records;
  int32_t loadResult = 0;
  std::vector<std::string> notes;

  bool operator==(const LoadOutcome&) const = default;
};

// Loads the file into a fresh tree of the form, converting in place or from
// the read area. The root counter (which goes on counting from load to load)
// starts at 0, so that the checksum messages of two loads compare.
inline LoadOutcome LoadWith(const TreeFileForm& form, const std::string& name, bool fromImage) {
  Tree::TreeDescriptor* t = DefineTree(form, fromImage ? "FromImage.KD" : "InPlace.KD", nullptr, fromImage);
  if (form.counters != nullptr) form.counters[0] = 0;
  EXPECT_NE(t, nullptr);
  LoadOutcome o;
  int32_t levels = 0, sizes[Tree::MaxLevels] = {};
  void* root = nullptr;
  Strings::Assign(Tree::Error, "stale");
  o.code = TreeFiles::Load(Strings::CStr::Of(name), nullptr, t, levels, std::span<int32_t>(sizes, form.levels), root);
  o.error = Tree::Error;
  o.loadResult = *form.loadResult;
  std::function<void(const void*)> walk = [&](const void* n) {
    const int32_t level = Tree::GetLevel(n);
    const int32_t entries = Tree::Entries(n);
    const auto* b = static_cast<const uint8_t*>(n);
    o.records.push_back(static_cast<uint8_t>(level));
    o.records.insert(o.records.end(), reinterpret_cast<const uint8_t*>(&entries),
                     reinterpret_cast<const uint8_t*>(&entries) + 4);
    o.records.insert(o.records.end(), b, b + form.ramSizes[level]);
    for (int32_t i = 1; i <= entries; ++i) walk(Tree::Get(n, i));
  };
  if (root != nullptr) walk(root);
  for (const auto& l : NotebookCapture::Lines()) o.notes.push_back("line " + l.text);
  for (const auto& q : Alert::Questions()) o.notes.push_back("question " + q.text);
  for (const auto& m : Alert::Messages()) o.notes.push_back("message " + m);
  for (const auto& m : Markers()) {
    o.notes.push_back("marker " + m.text + " " + std::to_string(m.value) + " " + std::to_string(m.time));
  }
  NotebookCapture::ClearLines();
  Alert::ClearQuestions();
  Alert::ClearMessages();
  ClearMarkers();
  Tree::Shutdown(t);
  return o;
}

// A fixture for one tree-file module: `tree` is the writer a test builds,
// `reader` the tree that each Load fills afresh from a file.
class TreeFileTest : public RecordsTest {
 protected:
  explicit TreeFileTest(const TreeFileForm& form) : form_(form) {}
  void TearDown() override {
    Tree::Shutdown(tree);
    Tree::Shutdown(reader);
    RecordsTest::TearDown();
  }

  Tree::TreeDescriptor* Define(const char* name, const int32_t* fileSizes = nullptr) const {
    return DefineTree(form_, name, fileSizes);
  }
  int32_t Load(const std::string& name) { return LoadAs(form_, name); }
  // Loads the file into a fresh reader of the given form, which converts the
  // records from the loader's read area as the program's trees do.
  int32_t LoadAs(const TreeFileForm& form, const std::string& name) {
    Tree::Shutdown(reader);
    reader = DefineTree(form, "Reader.KD", nullptr, true);
    int32_t levels = 0, sizes[Tree::MaxLevels] = {};
    void* root = nullptr;
    return TreeFiles::Load(S(name), nullptr, reader, levels, std::span<int32_t>(sizes, form.levels), root);
  }
  // The first node of the level in the reader (following first children).
  void* Loaded(int32_t level) const {
    void* n = Tree::GetRoot(reader);
    for (int32_t l = 0; l < level && n != nullptr; ++l) n = Tree::Get(n, 1);
    return n;
  }
  // The file image RamToFile builds for a record.
  std::vector<uint8_t> Image(void* record, int32_t level) const {
    void* image = nullptr;
    EXPECT_TRUE(form_.ramToFile(record, level, image));
    const auto* b = static_cast<const uint8_t*>(image);
    return std::vector<uint8_t>(b, b + form_.fileSizes[level]);
  }
  // The value stored at offset of an image, in this machine's byte order.
  template <typename T>
  static T At(const std::vector<uint8_t>& image, size_t offset) {
    T v{};
    std::memcpy(&v, image.data() + offset, sizeof v);
    return v;
  }

  const TreeFileForm& form_;
  Tree::TreeDescriptor* tree = nullptr;
  Tree::TreeDescriptor* reader = nullptr;
};

// Gives every field it fills a distinct value: each call takes the next
// number, so a field converted at a wrong offset cannot match.
struct DistinctValues {
  int32_t n = 1;
  int32_t Next() { return n++; }
  double Real() { return Next() + 0.25; }
  template <size_t N>
  void Text(char (&t)[N]) {
    const std::string s = std::string("t").append(std::to_string(Next()));
    std::memset(t, 0, N);
    std::memcpy(t, s.data(), std::min(s.size(), N - 1));
  }
};
