// Stand-in; see ProtDialog.h.
#include "standins/ProtDialog.h"

#include "base/IOFiles.h"
#include "config/Setup.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtTree.h"
#include "records/Tree.h"
#include "ui/windows/TermIO.h"

namespace ProtDialog {

DialogTypes::DialogRecord Dialog = {};

bool Load(bool, bool useDefault) {
  if (ProtBase::ProtocolTree == nullptr) ProtBase::ProtocolTree = ProtTree::DefineTree();
  if (ProtBase::ProtocolTree == nullptr) return false;
  if (ProtBase::ProtocolRoot != nullptr) Tree::Delete(ProtBase::ProtocolTree, ProtBase::ProtocolRoot);
  ProtBase::Protocol = nullptr;
  if (Setup::Settings.ProtocolFile[0] == 0) return false;
  // At start-up (useDefault) a protocol file that does not exist yet leaves
  // the pool empty without a message.
  int32_t length = 0;
  if (useDefault && !IOFiles::Lookup(Setup::Settings.ProtocolFile, length)) return false;
  ProtBase::ProtRootRecord* root = nullptr;
  if (!ProtASCII::Read(Setup::Settings.ProtocolFile, ProtBase::ProtocolTree, root)) {
    char line[300] = "Protocol file not loaded: ";
    Strings::Concat(line, Setup::Settings.ProtocolFile);
    TermIO::WriteAlertLine(line);
    if (root != nullptr) Tree::Delete(ProtBase::ProtocolTree, root);
    return false;
  }
  ProtBase::ProtocolRoot = root;
  if (Tree::Entries(root) > 0) {
    ProtBase::Protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Get(root, 1));
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  }
  return true;
}

void InitModules() { ProtRun::InitModule(); }

void ModuleInit() {}

}  // namespace ProtDialog
