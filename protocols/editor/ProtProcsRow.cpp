// ProtProcs: the protocol row, the event list's movement, listing, and the
// key store that protocol execution reads (see ProtProcs.h).
#include <string>

#include "protocols/ProtASCII.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtDecode.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "amplifier/control/Amplifier.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "standins/ProtDialog.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtProcs {

using ProtBase::ProtocolRecord;

namespace {

DialogTypes::DialogItem* Item(int32_t n) {
  if (ProtDialog::Dialog.items == nullptr) return nullptr;
  return DialogTypes::ItemOf(ProtDialog::Dialog, n);
}

void RedrawItem(int32_t n) {
  if (ProtDialog::Dialog.open && Item(n) != nullptr) ModDialog::UpdateItem(ProtDialog::Dialog, n);
}

// The paging rule of the row (page 6, step 5).
void Page(int32_t& index, int32_t& offset, int32_t mode) {
  PgfProcs::DoScroll(index, offset, ProtocolCount(), PageSize, 5, false, mode);
}

}  // namespace

void GetMaxEvents() {
  const int32_t events = ProtBase::Protocol != nullptr ? Tree::Entries(ProtBase::Protocol) : 0;
  ProtBase::LastEvent = events > 0 ? events - 1 : 0;
  ProtBase::MaxEvents = ProtBase::LastEvent + 1 >= 20 ? ProtBase::LastEvent + 1 : 20;
  if (ProtBase::CurrentEvent > ProtBase::LastEvent) ProtBase::CurrentEvent = ProtBase::LastEvent;
}

void SwitchProtocol(ProtocolRecord* protocol) {
  ProtBase::Protocol = protocol;
  ProtBase::Event = nullptr;
  if (DialogTypes::DialogItem* it = Item(ProtFill::kName)) {
    Strings::Assign(it->text, protocol != nullptr ? Strings::CStr(protocol->Name) : Strings::CStr(""));
    RedrawItem(ProtFill::kName);
  }
  GetMaxEvents();
}

void ScrollProtocol(int32_t mode, int32_t index, int32_t offset) {
  if (StimBase::State.ProtocolRunning) {
    TermIO::WriteAlertLine("Cannot switch to a new protocol while executing one!");
    return;
  }
  const int32_t oldIndex = ProtBase::ActiveProtIndex;
  const int32_t oldOffset = ProtBase::ProtScrollOffset;
  if (mode > 6 || mode < 0) return;
  int32_t i = ProtBase::ActiveProtIndex;
  int32_t o = ProtBase::ProtScrollOffset;
  bool reused = false;
  if (mode <= 3) {
    Page(i, o, mode);
  } else if (mode == 5) {
    i = index;
    o = offset;
  } else if (mode == 4) {
    ProtocolRecord* here = ProtocolAt(i + o);
    if (here != nullptr && Tree::Entries(here) == 0) {
      if (!StimBase::State.ProtReadOnly) {
        char name[ProtBase::NameSize] = {};
        Strings::Assign(name, Strings::CStr::Of("Prot-" + std::to_string(ProtocolCount() + 1)));
        if (!UniqueName(name, nullptr, true)) return;
        // The reused protocol takes the name the user confirmed.
        Strings::Assign(here->Name, name);
        if (ProtBase::ProtocolRoot != nullptr) ProtBase::ProtocolRoot->Modified = true;
        reused = true;
      }
    } else {
      o = 0;
      i = ProtocolCount() + 1;
    }
  }
  for (;;) {
    ProtocolRecord* p = ProtocolAt(i + o);
    if (p != nullptr) {
      if (i > PageSize || i < 1) {
        const int32_t position = i + o;
        i = (position - 1) % PageSize + 1;
        o = position - i;
      }
      Page(i, o, -1);
      ProtBase::ActiveProtIndex = i;
      ProtBase::ProtScrollOffset = o;
      SwitchProtocol(ProtocolAt(i + o));
      UpdateGUI(true);
      if (i != oldIndex || o != oldOffset || reused) DoScroll(0);
      return;
    }
    if (StimBase::State.ProtReadOnly) {
      if (ProtocolCount() == 0) return;
      Page(i, o, 0);
      continue;
    }
    char name[ProtBase::NameSize] = {};
    Strings::Assign(name, Strings::CStr::Of("Prot-" + std::to_string(ProtocolCount() + 1)));
    bool made = false;
    if (UniqueName(name, nullptr, true)) {
      if (AllocateProtocol()) {
        Strings::Assign(ProtBase::Protocol->Name, name);
        ProtBase::ProtocolRoot->Modified = true;
        made = true;
      } else {
        Alert::OK("New Protocol could not be allocated");
      }
    }
    if (!made) {
      ProtBase::ActiveProtIndex = oldIndex;
      ProtBase::ProtScrollOffset = oldOffset;
      RedrawItem(ProtFill::kProtIndex);
      return;
    }
    i = ProtBase::ActiveProtIndex;
    o = ProtBase::ProtScrollOffset;
    Page(i, o, 3);
  }
}

void SetProtocolPool(bool redraw) {
  for (int32_t i = 1; i <= PageSize; ++i) {
    const int32_t p = ProtBase::ProtScrollOffset + i;
    DialogTypes::DialogItem* button = Item(2 + 2 * i);
    DialogTypes::DialogItem* number = Item(3 + 2 * i);
    if (button != nullptr) {
      const ProtocolRecord* protocol = ProtocolAt(p);
      if (protocol != nullptr) {
        Strings::Assign(button->text, protocol->Name);
      } else {
        Strings::Assign(button->text, Strings::CStr::Z(ProtocolCount() == 0 && p == 1 ? "Prot-1" : ""));
      }
      if (button->value != nullptr) *static_cast<bool*>(button->value) = i == ProtBase::ActiveProtIndex;
    }
    if (number != nullptr) Strings::Assign(number->text, Strings::CStr::Of(std::to_string(p)));
    if (redraw) {
      RedrawItem(2 + 2 * i);
      RedrawItem(3 + 2 * i);
    }
  }
  if (redraw) {
    if (DialogTypes::DialogItem* it = Item(ProtFill::kName)) {
      Strings::Assign(it->text, ProtBase::Protocol != nullptr ? Strings::CStr(ProtBase::Protocol->Name) : "");
    }
    RedrawItem(ProtFill::kName);
    RedrawItem(ProtFill::kProtIndex);
  }
}

void UpdateGUI(bool redraw) {
  SetProtocolPool(redraw);
  ProtDialog::UpdateEvents(redraw);
  ProtFill::UpdateProtocolList();
}

void SetProtocolByIndex(int32_t index, int32_t offset) { ScrollProtocol(5, index, offset); }

void SetProtIndex(int32_t n) {
  if (ProtocolAt(n) != nullptr) {
    ScrollProtocol(5, n, 0);
    return;
  }
  TermIO::WriteAlertLine(Strings::CStr::Of("Protocol[" + std::to_string(n) + "] not found."));
  ScrollProtocol(3, 0, 0);
}

void DoScroll(int32_t event) {
  ProtBase::CurrentEvent = event;
  ProtDialog::UpdateEvents(true);
}

void DoBeginProtScroll() { ScrollProtocol(2, 0, 0); }
void DoLeftProtScroll() { ScrollProtocol(0, 0, 0); }
void DoRightProtScroll() { ScrollProtocol(1, 0, 0); }
void DoEndProtScroll() { ScrollProtocol(3, 0, 0); }

void DoToEnd() { ProtRun::StartProtocol(ProtBase::CurrentEvent, ProtBase::LastEvent, false, true); }
void DoStep() { ProtRun::StartProtocol(ProtBase::CurrentEvent, ProtBase::CurrentEvent, true, true); }

void DoHome() { DoScroll(0); }
void DoEnd() { DoScroll(ProtBase::LastEvent); }
void DoUpPage() { DoScroll(ProtBase::CurrentEvent + ProtBase::EventsInList - 1); }
void DoDownPage() { DoScroll(ProtBase::CurrentEvent - (ProtBase::EventsInList - 1)); }

void DoListEvents() {
  TermIO::WriteLn();
  const ProtocolRecord* p = ProtBase::Protocol;
  if (p == nullptr) {
    TermIO::WriteLine("There is no protocol to list.");
    return;
  }
  if (Tree::Entries(p) == 0) {
    TermIO::WriteLine("Protocol is empty.");
    return;
  }
  TermIO::WriteLine(Strings::CStr::Of("PROTOCOL  \"" + Strings::ToStd(p->Name) + "\""));
  for (int32_t n = 0; n < Tree::Entries(p); ++n) {
    ProtBase::EventRecord* e = EventAt(n);
    char line[256] = {};
    if (ProtASCII::DecodeEvent(e, n + 1, e->Level, line, true)) TermIO::WriteLine(line);
  }
  TermIO::WriteLn();
}

// ---- key store ----

ProtBase::ProtocolKey LastKey{0, 0};

bool ValidateKey(ProtBase::ProtocolKey key) { return key.Code > 1; }
void InvalidateKey(ProtBase::ProtocolKey& key) { key = ProtBase::ProtocolKey{0, 0}; }
void InvalidateLast() { InvalidateKey(LastKey); }

void RecordLast() {
  if (!ProtDecode::ValidKey(ANSIBase::LastKeyCode)) return;
  LastKey = ProtBase::ProtocolKey{ANSIBase::LastKeyCode, ANSIBase::LastCharacter};
  ANSIBase::LastKeyCode = 1;
  ANSIBase::LastCharacter = 0;
}

bool IsLast(ProtBase::ProtocolKey key, bool anyKey, bool show) {
  if (!anyKey && !ValidateKey(key)) return false;
  const bool valid = ValidateKey(LastKey);
  if (show) {
    char name[80] = {};
    if (valid) ModDialogUt::KeyToString(LastKey.Code, static_cast<char>(LastKey.Char), 0, name);
    Strings::AssignStd(Amplifier::IfResultText, "Key = " + (valid ? Strings::ToStd(name) : std::string("none")));
  }
  return valid && (anyKey || (LastKey.Code == key.Code && LastKey.Char == key.Char));
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ProtBase::ModuleInit();
  ProtASCII::ModuleInit();
  ProtFill::ModuleInit();
}

}  // namespace ProtProcs
