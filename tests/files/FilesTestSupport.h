// Test support of the experiment files: a fixture with a folder of its own,
// the program state of a fresh program and a scratch area for sample
// transfers, and helpers to read and write whole files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "files/AmplTree.h"
#include "files/DataFile.h"
#include "files/DataTempFile.h"
#include "files/FileIO.h"
#include "files/MarkerProcs.h"
#include "records/StimBase.h"
#include "records/TreeTools.h"
#include "config/Setup.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

// SetUp and TearDown work on process-wide state, so one test's folder, settings and alert queues
// must not reach the next. Each test gets its own instance, and the trees and the scratch pointer
// are released again after it.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileIO::ModuleInit();
    IOBase::Initialize();
    // mkdtemp overwrites the six X in place, so this has to be a writable array and not a pointer
    // to a literal.
    char templ[] = "/tmp/tvnfilesXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    // dir_ is kept without a trailing slash: it is added here for IOBase, and P() puts in its own.
    ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(dir_ + "/")), 0);
    StimBase::State.GlpMode = false;
    StimBase::State.ShowAlerts = true;
    StimBase::State.Acquiring = false;
    StimBase::State.ActionRunning = false;
    StimBase::State.StoreData = true;
    StimBase::State.OnlyMarked = false;
    Setup::Settings = Setup::SettingsRecord{};
    scratch_.assign(1 << 16, 0);
    // The program state borrows the buffer of scratch_, 65536 zeroed bytes. Resizing scratch_
    // during a test could leave this pointer dangling.
    StimBase::State.ScratchVector = scratch_.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch_.size());
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
  }
  void TearDown() override {
    // Files are closed before their folder is removed.
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    // scratch_ dies with the fixture, so the global pointer to it is dropped first.
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    IOBase::SetDirectory("");
    std::error_code ec;
    // With the error code overload, a failed removal does not throw out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }

  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  bool Exists(const std::string& name) const { return std::filesystem::exists(P(name)); }
  // A file that cannot be opened gives an empty vector, just as an empty file does; Exists() tells
  // them apart.
  std::vector<uint8_t> ReadBytes(const std::string& name) const {
    std::ifstream in(P(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(P(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static bool NotebookHas(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  static bool MessagesHave(const std::string& text) {
    for (const auto& m : Alert::Messages()) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::string dir_;
  std::vector<uint8_t> scratch_;
};

// Little-endian byte writers for building expected file images by hand.
inline void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
// The buffer must already hold at + 8 bytes, as nothing here grows it; memcpy allows an unaligned
// offset.
inline void PutF64(std::vector<uint8_t>& b, size_t at, double v) { std::memcpy(b.data() + at, &v, 8); }
// Writes neither a length nor a closing zero; the bytes after the text keep their values.
inline void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s) {
  std::memcpy(b.data() + at, s.data(), s.size());
}
// The same value with its bytes reversed (a writer of the other byte order).
inline void PutI32Swapped(std::vector<uint8_t>& b, size_t at, int32_t v) {
  // For v = 1, u is 0x01000000, stored on a little-endian machine as 00 00 00 01.
  const uint32_t u = __builtin_bswap32(static_cast<uint32_t>(v));
  std::memcpy(b.data() + at, &u, 4);
}
inline void PutF64Swapped(std::vector<uint8_t>& b, size_t at, double v) {
  uint64_t u;
  // The swap is done on an integer, so the reversed bits are never handled as a double.
  std::memcpy(&u, &v, 8);
  u = __builtin_bswap64(u);
  std::memcpy(b.data() + at, &u, 8);
}
