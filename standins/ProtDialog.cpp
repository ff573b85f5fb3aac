// ProtDialog (stand-in): see ProtDialog.h.
#include "standins/ProtDialog.h"

#include "protocols/ProtASCII.h"
#include "records/Tree.h"
#include "standins/StandinCalls.h"

namespace ProtDialog {

int32_t UpdateCalls = 0;

ProtBase::EventRecord* AppendEvent(uint8_t kind, Strings::CStr text) {
  if (ProtBase::ProtocolTree == nullptr || ProtBase::Protocol == nullptr) return nullptr;
  auto* e = static_cast<ProtBase::EventRecord*>(Tree::Create(ProtBase::ProtocolTree, ProtBase::Protocol));
  if (e == nullptr) return nullptr;
  e->Kind = kind;
  Strings::Assign(e->Params.Text.Text1, text);
  ProtASCII::EventToString(*e);
  ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  return e;
}

void UpdateEvents(bool) { ++UpdateCalls; }

bool MacroRecordLit = false;
int32_t MacroBlinks = 0;
void InvertMacroRecord() { ++MacroBlinks; }

bool SaveAnswer = true;
bool Save() {
  StandinCalls::Record("ProtDialog::Save");
  return SaveAnswer;
}

}  // namespace ProtDialog
