// A fresh temporary folder for file-layer tests, made the default folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "base/IOBase.h"

class FileTestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    IOBase::Initialize();
    char templ[] = "/tmp/tvnfilesXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(dir_)), 0);
    IOBase::LineEndMode = 2;
  }
  void TearDown() override {
    IOBase::LineEndMode = 2;
    (void)::chdir(oldCwd_.c_str());
    IOBase::SetDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Host path of a name in the folder.
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(P(name), std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(P(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(P(name)); }
  // Number of entries in the folder (hidden ones included).
  int Entries() const {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_)) {
      (void)e;
      ++n;
    }
    return n;
  }
  static Strings::CStr S(const std::string& s) { return Strings::CStr::Of(s); }
  // The default folder (where the program looks for its marker files and
  // writes its logs) moved to `folder`, with the marker files named in it;
  // Home() makes this test's folder the default folder again.
  void MoveDefaultFolder(const std::string& folder, std::initializer_list<const char*> markers) const {
    for (const char* marker : markers) std::ofstream(folder + "/" + marker).put('\n');
    ASSERT_EQ(IOBase::SetDirectory(S(folder)), 0);
  }
  void Home() const { ASSERT_EQ(IOBase::SetDirectory(S(dir_)), 0); }

  std::string dir_;
  std::string oldCwd_;
};
