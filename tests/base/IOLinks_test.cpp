// Names below a confined or guarded folder are reached folder by folder
// without following a link: a folder on the way that is a link to
// elsewhere (put there after a path was checked) makes every operation
// fail, and nothing outside is read, written, made, renamed or removed.
#include "base/IOLinks.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "tests/base/FileTestFolder.h"

namespace {

namespace fs = std::filesystem;
using IOBase::Result;

class IOLinksTest : public FileTestFolder {
 protected:
  std::string root;  // the confined folder, resolved

  void SetUp() override {
    FileTestFolder::SetUp();
    if (HasFatalFailure()) return;
    IOLinks::ModuleInit();
    char* real = ::realpath(dir_.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    root = std::string(real) + "/root";
    std::free(real);
    for (const char* folder : {"root/real/inner", "outside/inner"}) fs::create_directories(P(folder));
    Put("outside/victim", "canary");
    Put("root/real/victim", "inside");
    fs::create_directory_symlink(P("outside"), P("root/via"));
    IOLinks::SetConfinedFolders({root + "/"});
  }
  void TearDown() override {
    IOLinks::RefuseLinks = false;
    IOLinks::ReleaseGuards();
    IOLinks::SetConfinedFolders({});
    FileTestFolder::TearDown();
  }

  // Every entry below "outside" with its bytes.
  std::vector<std::string> Outside() const {
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(P("outside")))
      entries.push_back(e.path().string() + ":" + (e.is_regular_file() ? Get(fs::relative(e.path(), dir_)) : ""));
    std::sort(entries.begin(), entries.end());
    return entries;
  }
};

struct Operation {
  const char* what;
  std::function<bool(const std::string& folder)> run;  // folder: the full path of "via/" or "real/"
};

std::vector<Operation> Operations() {
  auto s = [](const std::string& t) { return Strings::CStr::Of(t); };
  return {
      {"create a new file",
       [=](const std::string& f) {
         IOBase::ByteFile file;
         const bool ok = IOBytes::Open(s(f + "new.dat"), nullptr, IOBase::OpenWrite | IOBase::OpenCreate, file);
         if (ok) EXPECT_TRUE(IOBytes::Close(file));
         return ok;
       }},
      {"write an existing file",
       [=](const std::string& f) {
         IOBase::ByteFile file;
         if (!IOBytes::Open(s(f + "victim"), nullptr, IOBase::OpenRead | IOBase::OpenWrite, file)) return false;
         int32_t count = 1;
         IOBytes::Write(file, count, "X");
         return IOBytes::Close(file);
       }},
      {"read an existing file",
       [=](const std::string& f) {
         IOBase::ByteFile file;
         const bool ok = IOBytes::Open(s(f + "victim"), nullptr, IOBase::OpenRead, file);
         if (ok) EXPECT_TRUE(IOBytes::Close(file));
         return ok;
       }},
      {"replace an existing file",
       [=](const std::string& f) {
         int32_t count = 3;
         return IOBytes::SaveFile(s(f + "victim"), nullptr, count, "new");
       }},
      {"save a new file",
       [=](const std::string& f) {
         int32_t count = 3;
         return IOBytes::SaveFile(s(f + "saved"), nullptr, count, "new");
       }},
      {"make a folder", [=](const std::string& f) { return IOFiles::CreateDirectory(s(f + "made")); }},
      {"rename a file", [=](const std::string& f) { return IOFiles::Rename(s(f + "victim"), "renamed"); }},
      {"delete a file", [=](const std::string& f) { return IOFiles::Delete(s(f + "victim")); }},
      {"enter a folder",
       [=](const std::string& f) {
         const std::string back = IOBase::DefaultDir;
         const bool ok = IOFiles::SetDirectory(s(f + "inner/"));
         const int16_t code = Result;
         EXPECT_TRUE(IOFiles::SetDirectory(s(back)));
         Result = code;
         return ok;
       }},
  };
}

// While links are refused, each operation through the linked folder fails
// with the permission code and leaves the outside folder as it was; the
// same operation in the real folder beside it works.
TEST_F(IOLinksTest, AFolderOnTheWayThatIsALinkLeadsNowhere) {
  IOLinks::RefuseLinks = true;
  for (const Operation& op : Operations()) {
    const auto before = Outside();
    EXPECT_FALSE(op.run(root + "/via/")) << op.what;
    EXPECT_EQ(Result, IOBase::PermissionError) << op.what;
    EXPECT_EQ(Outside(), before) << op.what;
    Put("root/real/victim", "inside");
    EXPECT_TRUE(op.run(root + "/real/")) << op.what;
  }
  // A ".." on the way out of the confined folder is refused as well.
  IOBase::ByteFile file;
  EXPECT_FALSE(IOBytes::Open(Strings::CStr::Of(root + "/real/../via/victim"), nullptr, IOBase::OpenRead, file));
}

// A guarded folder keeps the rules when links are otherwise followed (the
// experiment a partner opened, closed later); released, the user's own
// work through a link is as before.
TEST_F(IOLinksTest, AGuardedFolderRefusesLinksWhoeverAsks) {
  IOLinks::GuardFolder(root + "/");
  for (const Operation& op : Operations()) {
    const auto before = Outside();
    EXPECT_FALSE(op.run(root + "/via/")) << op.what;
    EXPECT_EQ(Outside(), before) << op.what;
  }
  IOLinks::ReleaseGuards();
  int32_t count = 4;
  EXPECT_TRUE(IOBytes::SaveFile(Strings::CStr::Of(root + "/via/victim"), nullptr, count, "user"));
  EXPECT_EQ(Get("outside/victim"), "user");
}

}  // namespace
