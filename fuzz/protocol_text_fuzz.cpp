// The protocol text file: the input is the file, read into a fresh pool;
// each event is also written in the list form, and a pool that was read is
// saved and read once more. Every event the reader kept as an event (not a
// line it refused, which stays as a comment) must write a line the reader
// takes again: a number the reader stored is one it can give back, never a
// stand-in for one it could not read. And every line the reader reports a
// number of ("invalid number.", "index out of range.") is a line it
// refused, reported as such.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtDecode.h"
#include "protocols/ProtEncode.h"
#include "protocols/ProtTree.h"
#include "records/Tree.h"
#include "ui/windows/TermIO.h"

namespace {

bool ReadPool(const std::string& name, Tree::TreeDescriptor*& tree, ProtBase::ProtRootRecord*& root) {
  tree = ProtTree::DefineTree();
  root = nullptr;
  if (tree == nullptr) return false;
  return ProtASCII::Read(Strings::CStr::Of(FuzzSupport::Folder() + "/" + name), tree, root);
}

// The Notebook lines of one input.
std::vector<std::string>& Notes() {
  static std::vector<std::string> lines;
  return lines;
}
void Note(Strings::CStr line, bool /*highlighted*/) { Notes().push_back(Strings::ToStd(line)); }

// The number behind "line[" in a Notebook line; -1 when there is none.
int32_t LineNumber(const std::string& text) {
  const size_t at = text.find("line[");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 5);
}

// Every line with a number message was refused: the reader reported it with
// "   error in line[".
bool NumberMessagesAreRefusals() {
  std::set<int32_t> refused;
  for (const std::string& l : Notes())
    if (l.rfind("   error in line[", 0) == 0) refused.insert(LineNumber(l));
  for (const std::string& l : Notes()) {
    const bool number = l.ends_with("]:  invalid number.") || l.ends_with("]:  index out of range.");
    if (number && l.rfind("Protocol ", 0) == 0 && refused.count(LineNumber(l)) == 0) return false;
  }
  return true;
}

// The event's own file line, read into a protocol of its own.
bool ReadsBack(ProtBase::EventRecord* event) {
  char line[ProtBase::LineSize] = {};
  if (!ProtDecode::DecodeEvent(event, 0, event->Level, line, true)) return true;
  Tree::TreeDescriptor* tree = ProtTree::DefineTree();
  if (tree == nullptr) return true;
  void* root = Tree::Create(tree, nullptr);
  void* protocol = root == nullptr ? nullptr : Tree::Create(tree, root);
  auto* copy = protocol == nullptr ? nullptr : static_cast<ProtBase::EventRecord*>(Tree::Create(tree, protocol));
  bool taken = true;
  if (copy != nullptr) {
    int32_t start = 0;
    ProtEncode::SkipSpaces(start, line);
    int16_t level = event->Level;
    taken = ProtEncode::EncodeEvent(tree, static_cast<ProtBase::ProtocolRecord*>(protocol), copy, start, 2, 1,
                                    false, level, line);
  }
  Tree::Shutdown(tree);
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  ProtASCII::ModuleInit();
  TermIO::AddObserver(&Note);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  if (!FuzzSupport::WriteFile("in.pro", data, size)) return 0;
  Tree::TreeDescriptor* tree = nullptr;
  ProtBase::ProtRootRecord* root = nullptr;
  Notes().clear();
  const bool read = ReadPool("in.pro", tree, root);
  if (!NumberMessagesAreRefusals()) std::abort();
  if (read) {
    for (int32_t p = 1; p <= Tree::Entries(root); ++p) {
      void* protocol = Tree::Get(root, p);
      for (int32_t e = 1; e <= Tree::Entries(protocol); ++e) {
        auto* event = static_cast<ProtBase::EventRecord*>(Tree::Get(protocol, e));
        char line[ProtBase::LineSize] = {};
        if (!ProtDecode::DecodeEvent(event, e, event->Level, line, false)) std::abort();
        if (event->Kind != ProtBase::Comment && !ReadsBack(event)) std::abort();
      }
    }
    if (ProtASCII::Save(Strings::CStr::Of(FuzzSupport::Folder() + "/out.pro"), root)) {
      Tree::TreeDescriptor* again = nullptr;
      ProtBase::ProtRootRecord* againRoot = nullptr;
      ReadPool("out.pro", again, againRoot);
      Tree::Shutdown(again);
    }
  }
  Tree::Shutdown(tree);
  return 0;
}
