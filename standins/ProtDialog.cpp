// ProtDialog (stand-in): see ProtDialog.h.
#include "standins/ProtDialog.h"

#include "base/IOFiles.h"
#include "config/Setup.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtTree.h"
#include "records/Tree.h"
#include "standins/StandinCalls.h"
#include "ui/windows/TermIO.h"

namespace ProtDialog {

// Fills the protocol pool from the configured file and appends events to the current protocol.
// Load drops the old pool first, then publishes the new root and selects its first protocol only
// after a successful read. AppendEvent depends on that selection and returns nil without it. The
// refresh and blink procedures merely count their calls.
DialogTypes::DialogRecord Dialog = {};

bool Load(bool, bool useDefault) {
  if (ProtBase::ProtocolTree == nullptr) ProtBase::ProtocolTree = ProtTree::DefineTree();
  if (ProtBase::ProtocolTree == nullptr) return false;
  if (ProtBase::ProtocolRoot != nullptr) Tree::Delete(ProtBase::ProtocolTree, ProtBase::ProtocolRoot);
  // The current protocol belonged to the pool just deleted, so it is cleared before any of the
  // early returns below.
  ProtBase::Protocol = nullptr;
  if (Setup::Settings.ProtocolFile[0] == 0) return false;
  // At start-up (useDefault) a protocol file that does not exist yet leaves
  // the pool empty without a message.
  int32_t length = 0;
  if (useDefault && !IOFiles::Lookup(Setup::Settings.ProtocolFile, length)) return false;
  ProtBase::ProtRootRecord* root = nullptr;
  // Reading goes into a local root, so a partly read tree never becomes the pool; on failure it is
  // deleted after the alert line is written.
  if (!ProtASCII::Read(Setup::Settings.ProtocolFile, ProtBase::ProtocolTree, root)) {
    char line[300] = "Protocol file not loaded: ";
    Strings::Concat(line, Setup::Settings.ProtocolFile);
    TermIO::WriteAlertLine(line);
    if (root != nullptr) Tree::Delete(ProtBase::ProtocolTree, root);
    return false;
  }
  ProtBase::ProtocolRoot = root;
  // A file that reads well but holds no protocols still counts as loaded, with Protocol left nil.
  if (Tree::Entries(root) > 0) {
    ProtBase::Protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Get(root, 1));
    // LastEvent is a zero-based index: 5 events give 4, and a protocol without events gives -1.
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  }
  return true;
}

void InitModules() { ProtRun::InitModule(); }

int32_t UpdateCalls = 0;

ProtBase::EventRecord* AppendEvent(uint8_t kind, Strings::CStr text) {
  if (ProtBase::ProtocolTree == nullptr || ProtBase::Protocol == nullptr) return nullptr;
  auto* e = static_cast<ProtBase::EventRecord*>(Tree::Create(ProtBase::ProtocolTree, ProtBase::Protocol));
  if (e == nullptr) return nullptr;
  e->Kind = kind;
  Strings::Assign(e->Params.Text.Text1, text);
  // The event's string is built from the record, so this has to follow the assignment of its kind
  // and text.
  ProtASCII::EventToString(*e);
  ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  return e;
}

void UpdateEvents(bool) { ++UpdateCalls; }

int32_t UpdateEventListCalls = 0;
void UpdateEventList() { ++UpdateEventListCalls; }

bool MacroRecordLit = false;
int32_t MacroBlinks = 0;
void InvertMacroRecord() { ++MacroBlinks; }

bool SaveAnswer = true;
bool Save() {
  StandinCalls::Record("ProtDialog::Save");
  return SaveAnswer;
}

void ModuleInit() {}

}  // namespace ProtDialog
