// Test support of the analysis editor: a fixture with a headless screen (for
// the scripted questions and file choosers), a folder of its own, fresh
// settings and program state, and the analysis globals emptied before and
// after each test; helpers to build methods and read them back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/OnlineBase.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineTree.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFill.h"
#include "analysis/editor/OnlineFunction.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/Bytes.h"
#include "base/IOBase.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace editortest {

class EditorTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    OnlineDialog::ModuleInit();
    OnlineFile::InitModule();
    IOBase::Initialize();
    // The folder one level down in a temporary folder of the test's own:
    // the program's settings put its default data folder, "Data", beside
    // the current folder, and make it there.
    char templ[] = "/tmp/tvneditorXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    dir_ = root_ + "/run";
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
    ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(dir_ + "/")), 0);
    Setup::Settings = Setup::SettingsRecord{};
    Setup::Settings.OnlineControl = 1;
    Setup::Settings.MultiChannels = 1;
    for (int32_t v = 0; v < Setup::UserValues; ++v) {
      Strings::AssignStd(Setup::Settings.ValueName[v], "Value-" + std::to_string(v + 1));
    }
    auto& s = StimBase::State;
    s.SetupReadOnly = s.MethodsReadOnly = s.MethodsModified = false;
    s.GlpMode = false;
    s.ShowAlerts = true;
    s.AmplifierKind = 0;
    s.MultiAmplifier = false;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    OnlineBase::Reset();
    OnlineProcs::InitVariables();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    // "New" and "Change" open the Function Type dialog: it goes with the test.
    OnlineFunction::Shutdown();
    DisposeAnalysis();
    StimBase::ProgramKind = StimBase::KindAcquisition;
    IOBase::SetDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(root_.empty() ? dir_ : root_, ec);
    DialogTest::TearDown();
  }

  // The loaded analysis and any other analysis in use that the test made.
  void DisposeAnalysis() {
    Tree::TreeDescriptor* master = OnlineBase::MasterPool;
    Tree::TreeDescriptor* inUse = OnlineBase::OnlinePool;
    if (inUse != nullptr && inUse != master && inUse != StimBase::State.DataFile.OnlinePlotTree) {
      Tree::Shutdown(inUse);
    }
    Tree::Shutdown(master);
    OnlineBase::Reset();
    OnlineProcs::InitVariables();
  }

  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  std::string Dir() const { return dir_ + "/"; }

  // A fresh default analysis (one method "Def-1" with an extremum).
  void NewAnalysis() {
    OnlineProcs::InitAnalyses();
    OnlineProcs::SwitchMethod(Method(1));
  }
  static OnlineMethodRecord* Method(int32_t n) {
    if (OnlineBase::OnlineRoot == nullptr || n < 1 || n > Tree::Entries(OnlineBase::OnlineRoot)) return nullptr;
    return static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, n));
  }
  static OnlineFunctionRecord* Function(const OnlineMethodRecord* method, int32_t n) {
    if (method == nullptr || n < 1 || n > Tree::Entries(method)) return nullptr;
    return static_cast<OnlineFunctionRecord*>(Tree::Get(method, n));
  }
  // Appends a function of the kind to the method.
  static OnlineFunctionRecord* Add(OnlineMethodRecord* method, int32_t kind) {
    auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(OnlineBase::OnlinePool, method));
    EXPECT_TRUE(OnlineProcs::FillDefaultFunction(f, kind));
    return f;
  }
  // A method of the analysis in use with functions of these kinds only.
  static OnlineMethodRecord* MethodWith(const std::string& name, const std::vector<int32_t>& kinds) {
    auto* m = static_cast<OnlineMethodRecord*>(Tree::Create(OnlineBase::OnlinePool, OnlineBase::OnlineRoot));
    OnlineProcs::FillDefaultMethod(OnlineBase::OnlineRoot, m);
    Strings::AssignStd(m->Name, name);
    for (int32_t k : kinds) Add(m, k);
    return m;
  }
  static std::vector<std::string> MethodNames() {
    std::vector<std::string> names;
    for (int32_t m = 1; Method(m) != nullptr; ++m) names.push_back(Method(m)->Name);
    return names;
  }
  static std::vector<int32_t> Kinds(const OnlineMethodRecord* method) {
    std::vector<int32_t> kinds;
    for (int32_t i = 1; Function(method, i) != nullptr; ++i) kinds.push_back(Function(method, i)->Kind);
    return kinds;
  }
  static std::vector<std::string> AlertLines() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.alert) out.push_back(l.text);
    }
    return out;
  }
  static std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  }
  static std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The analysis in use as a tree file, in this machine's byte order or as
  // a writer of the other byte order would store it: the tree file's magic,
  // levels and record sizes, then each record's image followed by its child
  // count, depth first.
  static void StoreAnalysis(const std::string& path, bool swapped = false) {
    Tree::TreeDescriptor* tree = OnlineBase::OnlinePool;
    std::vector<uint8_t> out;
    auto put32 = [&](int32_t v) {
      if (swapped) v = Bytes::SwappedInt32(v);
      const auto* b = reinterpret_cast<const uint8_t*>(&v);
      out.insert(out.end(), b, b + 4);
    };
    put32(TreeFiles::Magic);
    put32(tree->Levels);
    for (int32_t l = 0; l < tree->Levels; ++l) put32(tree->FileSizes[l]);
    std::function<void(void*)> node = [&](void* n) {
      const int32_t level = Tree::GetLevel(n);
      if (!Tree::GetStore(n)) return;
      void* image = nullptr;
      ASSERT_TRUE(tree->RamToFile(n, level, image));
      std::vector<uint8_t> copy(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + tree->FileSizes[level]);
      if (swapped) {
        ASSERT_TRUE(OnlineFile::SwapImage(copy.data(), level));
      }
      out.insert(out.end(), copy.begin(), copy.end());
      int32_t stored = 0;
      for (int32_t i = 1; i <= Tree::Entries(n); ++i) stored += Tree::GetStore(Tree::Get(n, i)) ? 1 : 0;
      put32(stored);
      for (int32_t i = 1; i <= Tree::Entries(n); ++i) node(Tree::Get(n, i));
    };
    node(tree->Root);
    WriteBytes(path, out);
  }
  // Offsets in a native analysis file of one method: the Root record, its
  // child count, the method record, its child count, the function records.
  static constexpr size_t kRootAt = 20;
  static constexpr size_t kMethodAt = kRootAt + 64 + 4;
  static constexpr size_t kFunctionsAt = kMethodAt + 2640 + 4;

  std::string root_;  // the temporary folder the test's folder lies in
  std::string dir_;
};

}  // namespace editortest
