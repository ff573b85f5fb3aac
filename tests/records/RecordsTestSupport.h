// Shared fixture and helpers of the records tests: a fresh temporary default
// folder, the modules initialised, the stand-ins' logs cleared, and a writer
// that stores a tree in the other byte order (what a machine of the other
// byte order would have written).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/IOBase.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "records/TreeTools.h"
#include "records/ViveroFile.h"
#include "ui/windows/Alert.h"
#include "standins/MarkerProcs.h"
#include "standins/PgfBase.h"
#include "standins/Setup.h"
#include "standins/TermIO.h"

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TreeTools::ModuleInit();
    ViveroFile::ModuleInit();
    StimFile::ModuleInit();
    StimDecode::ModuleInit();
    IOBase::Initialize();
    char templ[] = "/tmp/tvnrecordsXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(dir_ + "/")), 0);
    StimBase::State.GlpMode = false;
    StimBase::State.DataFile.Writable = false;
    Setup::Settings = Setup::SettingsRecord{};
    PgfBase::PgfPoolRoot = nullptr;
    TermIO::SetEcho(false);
    TermIO::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
    MarkerProcs::ClearMarkers();
    MarkerProcs::SetFailing(false);
  }
  void TearDown() override {
    IOBase::SetDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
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

  std::string dir_;
};
