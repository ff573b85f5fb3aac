// Shared helpers of the protocol tests: a fresh protocol tree, events built
// from lines, and a folder of this test process's own for files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/Strings.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtDecode.h"
#include "protocols/ProtEncode.h"
#include "protocols/ProtTree.h"
#include "records/Tree.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace prottest {

// The folder is made on the first call and removed when the static is destroyed at process exit,
// so files outlive single tests. The process id keeps test processes running side by side apart,
// and the path ends in a slash, so a file name can be appended directly.
inline const std::string& TempFolder() {
  struct Folder {
    std::string path;
    Folder() : path(testing::TempDir() + "torvane_protocols_" + std::to_string(::getpid()) + "/") {
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      // With an error code, a failed removal is ignored instead of throwing out of a destructor,
      // which would end the process.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Folder folder;
  return folder.path;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// A file that can't be opened gives an empty string, just as an empty file does.
inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A protocol tree with a root and one protocol "P", disposed of at the end.
class ProtocolTest : public testing::Test {
 protected:
  void SetUp() override {
    ProtASCII::ModuleInit();
    tree = ProtTree::DefineTree();
    ASSERT_NE(tree, nullptr);
    root = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(tree, nullptr));
    protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(tree, root));
    Strings::Assign(protocol->Name, "P");
    // The captured lines and messages outlast a single test, so they are emptied here; otherwise
    // NotebookHas could match an earlier test's output.
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
  }
  void TearDown() override { Tree::Shutdown(tree); }

  ProtBase::EventRecord* NewEvent() { return static_cast<ProtBase::EventRecord*>(Tree::Create(tree, protocol)); }

  // Reads a line as the file reader does (from its first non-blank).
  ProtBase::EventRecord* Read(const std::string& text, bool* taken = nullptr, bool convert = false) {
    ProtBase::EventRecord* event = NewEvent();
    char line[ProtBase::LineSize] = {};
    Strings::AssignStd(line, text);
    int32_t start = 0;
    ProtEncode::SkipSpaces(start, line);
    // The event is returned even when the line is refused, so only `taken` tells the two apart.
    // Successive reads in a test share the fixture's `level`.
    const bool ok = ProtEncode::EncodeEvent(tree, protocol, event, start, 5, 1, convert, level, line);
    if (taken != nullptr) *taken = ok;
    return event;
  }

  static std::string Write(ProtBase::EventRecord* event, bool fileForm = true, int32_t number = 0) {
    char line[ProtBase::LineSize] = {};
    if (!ProtDecode::DecodeEvent(event, number, event->Level, line, fileForm)) return "(no event)";
    return Strings::ToStd(line);
  }

  // Matches within one captured line; text that spans two lines is not found.
  static bool NotebookHas(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  Tree::TreeDescriptor* tree = nullptr;
  ProtBase::ProtRootRecord* root = nullptr;
  ProtBase::ProtocolRecord* protocol = nullptr;
  int16_t level = 0;
};

}  // namespace prottest
