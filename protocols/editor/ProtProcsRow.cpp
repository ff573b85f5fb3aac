// ProtProcs: the protocol row, the event list's movement, listing, and the
// key store that protocol execution reads (see ProtProcs.h).
#include <string>

#include "protocols/ProtASCII.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtDecode.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "protocols/ProtocolPool.h"
#include "amplifier/control/Amplifier.h"
#include <cmath>
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "protocols/editor/ProtDialog.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "protocols/editor/ProtDialog.h"
#include "base/RealTime.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "hooks/RunControl.h"
#include "hooks/MenuBar.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/ScrapUtil.h"
#include "base/BufferText.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtProcs {

using ProtBase::ProtocolRecord;

namespace {

// Looks an item of the protocol dialog up by number. Without an item list the result is null, so
// callers test it before they touch text or value.
DialogTypes::DialogItem* Item(int32_t n) {
  if (ProtDialog::Dialog.items == nullptr) return nullptr;
  return DialogTypes::ItemOf(ProtDialog::Dialog, n);
}

// Does nothing while the window is closed or the item is absent, so the functions below can change
// protocol state without a window on screen.
void RedrawItem(int32_t n) {
  if (ProtDialog::Dialog.open && Item(n) != nullptr) ModDialog::UpdateItem(ProtDialog::Dialog, n);
}

// The paging rule of the row (page 6, step 5).
void Page(int32_t& index, int32_t& offset, int32_t mode) {
  PgfProcs::DoScroll(index, offset, ProtocolCount(), PageSize, 5, false, mode);
}

}  // namespace

// Derives the event limits from the current protocol and pulls CurrentEvent back when it lies past
// the end. LastEvent is 0 both for an empty protocol and for one with a single event, so it cannot
// tell them apart. MaxEvents is at least 20: 3 events give LastEvent 2 and MaxEvents 20, while 25
// events give 24 and 25.
void GetMaxEvents() {
  const int32_t events = ProtBase::Protocol != nullptr ? Tree::Entries(ProtBase::Protocol) : 0;
  ProtBase::LastEvent = events > 0 ? events - 1 : 0;
  ProtBase::MaxEvents = ProtBase::LastEvent + 1 >= 20 ? ProtBase::LastEvent + 1 : 20;
  if (ProtBase::CurrentEvent > ProtBase::LastEvent) ProtBase::CurrentEvent = ProtBase::LastEvent;
}

// The Event pointer is cleared because it belongs to the protocol being left. Protocol must be set
// before GetMaxEvents runs, since that counts the events of the current protocol. A null protocol
// is allowed and shows an empty name.
void SwitchProtocol(ProtocolRecord* protocol) {
  ProtBase::Protocol = protocol;
  ProtBase::Event = nullptr;
  if (DialogTypes::DialogItem* it = Item(ProtFill::kName)) {
    Strings::Assign(it->text, protocol != nullptr ? Strings::CStr(protocol->Name) : Strings::CStr(""));
    RedrawItem(ProtFill::kName);
  }
  GetMaxEvents();
}

// Moves to another protocol and makes one when the target does not exist. Modes 0 to 3 page left,
// right, to the begin and to the end, 4 asks for a new protocol, 5 goes to the given index and
// offset, and 6 keeps the position and only refreshes. Index and offset matter in mode 5 alone.
// The work is done on local copies, so leaving early keeps the old selection.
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
    // An empty current protocol is renamed and used again instead of adding a second empty one. In
    // read-only state it is just selected again.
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
      // One past the last position finds no protocol, which sends the loop below into its creation
      // branch.
      o = 0;
      i = ProtocolCount() + 1;
    }
  }
  // A pass either finds a protocol at the position and finishes, or changes the position and tries
  // again. A newly made protocol is therefore selected by the same steps as an existing one, on
  // the second pass.
  for (;;) {
    ProtocolRecord* p = ProtocolAt(i + o);
    if (p != nullptr) {
      // Folds a position given without a matching offset into a page. With a page of 6, index 8
      // and offset 0 become index (8 - 1) % 6 + 1 = 2 and offset 6, and the sum is still 8.
      if (i > PageSize || i < 1) {
        const int32_t position = i + o;
        i = (position - 1) % PageSize + 1;
        o = position - i;
      }
      Page(i, o, -1);
      ProtBase::ActiveProtIndex = i;
      ProtBase::ProtScrollOffset = o;
      // The index and offset are stored first because UpdateGUI draws the row from them.
      SwitchProtocol(ProtocolAt(i + o));
      UpdateGUI(true);
      // The event list returns to its first event only when the position changed or an empty
      // protocol was reused. Selecting the same protocol again keeps the current event.
      if (i != oldIndex || o != oldOffset || reused) DoScroll(0);
      return;
    }
    // Nothing may be created in read-only state, so the position pages left until a protocol is
    // found. An empty pool has none to find and must leave here, or the loop would not end.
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
        // AllocateProtocol has made the new protocol current, so the confirmed name goes to
        // ProtBase::Protocol.
        Strings::Assign(ProtBase::Protocol->Name, name);
        ProtBase::ProtocolRoot->Modified = true;
        made = true;
      } else {
        Alert::OK("New Protocol could not be allocated");
      }
    }
    // A refused name and a failed allocation end alike: the former position is put back and the
    // index item is drawn again.
    if (!made) {
      ProtBase::ActiveProtIndex = oldIndex;
      ProtBase::ProtScrollOffset = oldOffset;
      RedrawItem(ProtFill::kProtIndex);
      return;
    }
    i = ProtBase::ActiveProtIndex;
    o = ProtBase::ProtScrollOffset;
    // Goes to the end of the pool, where the next pass picks up the new protocol.
    Page(i, o, 3);
  }
}

// Fills the row from the pool. Slot i uses item 2 + 2i for the button and 3 + 2i for its number,
// so slot 3 is items 8 and 9. Texts and button states are set even without redraw; only the
// drawing and the update of other windows depend on it.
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
        // Slots past the last protocol are blank, but an empty pool shows in its first slot the
        // name that the first protocol will be offered.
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
    // The Control window's protocol row and fixed buttons, and the
    // Protocols menu's items, show the same names (a rename, a protocol
    // made by the first event).
    RunControl::UpdateProtocolPool(true);
    MenuBar::InsertProtocolNames();
  }
}

// Brings all views of the pool up to date. SetProtocolPool passes the names on to the Control
// window and the menu only when it redraws, so they are also updated here for a call without
// redraw.
void UpdateGUI(bool redraw) {
  SetProtocolPool(redraw);
  ProtDialog::UpdateEvents(redraw);
  RunControl::UpdateProtocolPool(redraw);
  MenuBar::InsertProtocolNames();
  ProtFill::UpdateProtocolList();
}

void SetProtocolByIndex(int32_t index, int32_t offset) {
  // A recording goes into the current protocol: it ends before another one
  // becomes current.
  ProtDialog::StopMacroRecordMode();
  ScrollProtocol(5, index, offset);
}

// Takes a position counted from 1 over the whole pool, not within the row. Offset 0 is enough
// because ScrollProtocol folds the position into a page. An unknown number gives an alert and goes
// to the end of the pool.
void SetProtIndex(int32_t n) {
  if (ProtocolAt(n) != nullptr) {
    ScrollProtocol(5, n, 0);
    return;
  }
  TermIO::WriteAlertLine(Strings::CStr::Of("Protocol[" + std::to_string(n) + "] not found."));
  ScrollProtocol(3, 0, 0);
}

// Stores the number without limiting it. The arrow and page procedures pass plain sums, which can
// lie outside 0 to LastEvent when UpdateEvents is called.
void DoScroll(int32_t event) {
  ProtBase::CurrentEvent = event;
  ProtDialog::UpdateEvents(true);
}

void DoBeginProtScroll() { ScrollProtocol(2, 0, 0); }
void DoLeftProtScroll() { ScrollProtocol(0, 0, 0); }
void DoRightProtScroll() { ScrollProtocol(1, 0, 0); }
void DoEndProtScroll() { ScrollProtocol(3, 0, 0); }

void DoToEnd() { ProtRun::StartProtocol(ProtBase::CurrentEvent, ProtBase::LastEvent, false, true); }
// First and last event are the same, so exactly one event is requested, where DoToEnd requests the
// rest of the protocol.
void DoStep() { ProtRun::StartProtocol(ProtBase::CurrentEvent, ProtBase::CurrentEvent, true, true); }

// The time source of RepeatScroll, in seconds. As a pointer it can be set to another clock.
double (*Clock)() = &RealTime::ElapsedSeconds;

// Steps once at once, then again after each interval while the mouse button is held. The arrow
// item is inverted for that time and drawn normally at the end.
void RepeatScroll(int32_t item, int32_t step) {
  DoScroll(ProtBase::CurrentEvent + step);
  const bool open = ProtDialog::Dialog.open && Item(item) != nullptr;
  if (open) ModDialog::InvertItem(ProtDialog::Dialog, item);
  // The configured repeat interval of held arrows.
  const double rate = Setup::Settings.ScrollRate;
  // The setting is used directly as seconds between steps; zero or a negative value falls back to
  // 0.1 s.
  const double interval = rate > 0.0 ? rate : 0.1;
  double last = Clock();
  while (ToolkitEvents::StillDown()) {
    // the answer only says whether an event was handled
    (void)ModDialogLoop::Poll();
    const double now = Clock();
    if (now - last >= interval) {
      // The next interval counts from this step, not from when it was due. With 0.1 s, a poll that
      // takes 0.35 s gives one step and no burst to catch up.
      last = now;
      DoScroll(ProtBase::CurrentEvent + step);
    }
  }
  if (open) ModDialog::UpdateItem(ProtDialog::Dialog, item);
}

// Up means a higher event number here, and down a lower one; DoUpPage and DoDownPage follow the
// same direction.
void DoUp() { RepeatScroll(447, 1); }
void DoDown() { RepeatScroll(448, -1); }

void DoSetProtocolPool() {
  const int32_t item = ModDialog::GetActiveItem(ProtDialog::Dialog);
  if (item < 4 || item > 14) return;
  // Turns the clicked item into a slot of the visible row: item 8 gives (8 - 4) / 2 + 1 = 3. The
  // present offset is passed on, so the choice stays within the page shown.
  SetProtocolByIndex((item - 4) / 2 + 1, ProtBase::ProtScrollOffset);
}

// Puts the position over the whole pool into the index item, so index 2 with offset 6 shows 8.
// DoSetProtIndex reads the same number back. Only the value is set; drawing is left to the caller.
void UpdateProtIndex() {
  if (ModDialog::GetSelectionMode() == 1) return;
  DialogTypes::DialogItem* it = Item(ProtFill::kProtIndex);
  if (it != nullptr && it->value != nullptr) {
    *static_cast<int32_t*>(it->value) = ProtBase::ActiveProtIndex + ProtBase::ProtScrollOffset;
  }
}

void DoSetProtIndex() {
  if (ModDialog::GetSelectionMode() == 1) return;
  const DialogTypes::DialogItem* it = Item(ProtFill::kProtIndex);
  if (it != nullptr && it->value != nullptr) SetProtIndex(*static_cast<const int32_t*>(it->value));
}

void GetRectCoords(int32_t line, int32_t& top, int32_t& bottom) {
  const DialogTypes::DialogItem* list = Item(ProtFill::kList);
  if (list == nullptr) {
    top = bottom = 0;
    return;
  }
  const auto pitch = static_cast<int32_t>(std::lround(list->lineSpacing * MacEnv::FontFactor));
  bottom = list->rect.top + list->textBase + line * pitch + 3;
  top = bottom - pitch + 1;
}

// Finds the event under a vertical position in the dialog. Above the first row it chooses the
// first visible event, below the last filled row the last event of the protocol. A hit inside a
// row also sets the Event pointer and updates the list.
void SelectAtRow(int32_t y) {
  for (int32_t i = 0; i < ProtBase::EventsInList && ProtBase::FirstEvent + i <= ProtBase::LastEvent; ++i) {
    int32_t top = 0, bottom = 0;
    GetRectCoords(i, top, bottom);
    if (y < top) {
      ProtBase::CurrentEvent = ProtBase::FirstEvent;
      return;
    }
    if (y <= bottom) {
      ProtBase::CurrentEvent = ProtBase::FirstEvent + i;
      ProtBase::Event = EventAt(ProtBase::CurrentEvent);
      ProtDialog::UpdateEvents(true);
      return;
    }
  }
  ProtBase::CurrentEvent = ProtBase::LastEvent;
}

void MouseInEventList() {
  if (ProtBase::EventsInList <= 1 || ModDialog::AbortAction || !ProtDialog::Dialog.open) return;
  ToolkitTypes::Point global{};
  ToolkitEvents::GetMouse(global);
  ToolkitTypes::Point local{};
  // PointVisible also supplies the point in dialog coordinates, which the row rectangles use.
  if (!ModDialog::PointVisible(ProtDialog::Dialog, global, local)) return;
  SelectAtRow(local.v);
}

void Activate() { CopyToClipboard::SetCopyPasteProcs(true, &ToClipboard, true, &ProtASCII::FromClipboard); }

void ToClipboard() {
  // With the option key held the copy options are shown instead.
  if (CopyToClipboard::OptionCopyDialog()) return;
  BufferText::TextBuffer buffer = ScrapUtil::NewPasteBuffer();
  if (buffer == nullptr) {
    TermIO::WriteAlertLine("Could not create paste buffer.");
    return;
  }
  // Without a protocol the count is 0 and the loop adds no event lines.
  const int32_t count = ProtBase::Protocol != nullptr ? Tree::Entries(ProtBase::Protocol) : 0;
  for (int32_t n = 0; n < count; ++n) {
    // The line buffer of the protocol file: a Series event with its name,
    // label, comment and break keys is longer than 255 characters.
    char line[ProtBase::LineSize] = {};
    EventToString(n, true, line);
    BufferText::Append(buffer, line);
  }
  BufferText::Append(buffer, "");
  ScrapUtil::PutPasteBuffer();
}

// Changes the text only when it differs from the protocol's state, which avoids needless drawing.
void UpdateBlocking() {
  DialogTypes::DialogItem* it = Item(ProtFill::kBlockingProt);
  if (it == nullptr) return;
  const bool blocking = !RunControl::IsNonblockingProtocol(ProtBase::Protocol);
  // Both texts begin with a quotation mark, so the second character tells them apart: B for
  // blocking, N for non-blocking. An empty text also counts as not blocking, which is why the next
  // test checks for it separately and still fills it in.
  const bool shows = it->text[0] != 0 && Strings::Cap(it->text[1]) == 'B';
  if (blocking == shows && it->text[0] != 0) return;
  Strings::Assign(it->text, blocking ? Strings::CStr("\"Blocking\" Protocol") : Strings::CStr("\"Non-blocking\" Protocol"));
  RedrawItem(ProtFill::kBlockingProt);
}

// Points items 214 and 215 at one frequency and set pair inside the current event, chosen by the
// list in item 216. The items then work directly on the event record, so this must run again when
// Event changes to another record.
void SetDigFilter(bool redraw) {
  ProtBase::EventRecord* e = ProtBase::Event;
  if (!ProtFill::AlternateDigFilter() || e == nullptr || e->Kind != ProtBase::DigFilter) return;
  const DialogTypes::DialogItem* select = Item(216);
  if (select == nullptr || select->value == nullptr) return;
  const int32_t entry = *static_cast<const int16_t*>(select->value);
  // The trace list holds the traces the window was laid out for.
  const int32_t count = ProtFill::DigFilterTraces();
  int32_t pair = -1;
  if (entry >= 0 && entry < count) pair = entry;
  // Buffer b (after the separator) is the pair of trace buffer b, 32 + b - 1.
  if (entry > count) pair = ProtBase::TraceCounts - 4 + entry - count - 1;
  if (pair >= ProtBase::TraceCounts) pair = -1;
  if (pair < 0) return;
  if (DialogTypes::DialogItem* f = Item(214)) f->value = &e->Params.Filter.FilterFrequency[pair];
  if (DialogTypes::DialogItem* s = Item(215)) s->value = &e->Params.Filter.FilterSet[pair];
  if (redraw) {
    RedrawItem(215);
    RedrawItem(214);
  }
}

void DoHome() { DoScroll(0); }
void DoEnd() { DoScroll(ProtBase::LastEvent); }
// A page is one row less than the list shows, so one event stays visible: with 10 rows, event 5
// goes to 14.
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
    char line[ProtBase::LineSize] = {};
    // Events are printed with numbers from 1 although they are stored from 0. An event that
    // DecodeEvent cannot turn into text is left out.
    if (ProtASCII::DecodeEvent(e, n + 1, e->Level, line, true)) TermIO::WriteLine(line);
  }
  TermIO::WriteLn();
}

// ---- key store ----

ProtBase::ProtocolKey LastKey{0, 0};

// Codes 0 and 1 both mean no key: 0 is the cleared store, 1 is what RecordLast leaves behind in
// ANSIBase.
bool ValidateKey(ProtBase::ProtocolKey key) { return key.Code > 1; }
void InvalidateKey(ProtBase::ProtocolKey& key) { key = ProtBase::ProtocolKey{0, 0}; }
void InvalidateLast() { InvalidateKey(LastKey); }

// Moves the last key press from ANSIBase into the store and clears it there, so one press is not
// recorded twice. If there is no valid key, the earlier stored key remains.
void RecordLast() {
  if (!ProtDecode::ValidKey(ANSIBase::LastKeyCode)) return;
  LastKey = ProtBase::ProtocolKey{ANSIBase::LastKeyCode, ANSIBase::LastCharacter};
  ANSIBase::LastKeyCode = 1;
  ANSIBase::LastCharacter = 0;
}

// Compares the stored key with the given one, or accepts any valid stored key when anyKey is set.
// The stored key is not used up; InvalidateLast does that. An invalid key without anyKey returns
// before the result text is touched.
bool IsLast(ProtBase::ProtocolKey key, bool anyKey, bool show) {
  if (!anyKey && !ValidateKey(key)) return false;
  const bool valid = ValidateKey(LastKey);
  if (show) {
    char name[80] = {};
    // a code outside the keys gives an empty text, which is what is shown
    if (valid) (void)ModDialogUt::KeyToString(LastKey.Code, static_cast<char>(LastKey.Char), 0, name);
    Strings::AssignStd(Amplifier::IfResultText, "Key = " + (valid ? Strings::ToStd(name) : std::string("none")));
  }
  return valid && (anyKey || (LastKey.Code == key.Code && LastKey.Char == key.Char));
}

// Hands protocol execution its entry points into this module and the dialog as a table of
// functions. The initializers must stay in the order in which Procs declares its members, or the
// code does not compile.
void InstallProtocolPool() {
  ProtocolPool::SetProcs(ProtocolPool::Procs{
      .ActivateProtocol = ActivateProtocol,
      .BreakKeyNameToKeys = BreakKeyNameToKeys,
      .DoScroll = DoScroll,
      .GetMaxEvents = GetMaxEvents,
      .InvalidateKey = InvalidateKey,
      .InvalidateLast = InvalidateLast,
      .IsLast = IsLast,
      .ProtocolExists = ProtocolExists,
      .RecordLast = RecordLast,
      .TestProtocol = TestProtocol,
      .ValidateKey = ValidateKey,
      .FollowRun = ProtDialog::FollowRun,
      .ShowIfResult = ProtDialog::ShowIfResult,
      .ShowRepeatStatus = ProtDialog::ShowRepeatStatus,
      .ShowWriteEvents = ProtDialog::ShowWriteEvents,
      .ShowRunBack = ProtDialog::ShowRunBack,
      .StopMacroRecordMode = ProtDialog::StopMacroRecordMode,
      .UpdateEvents = ProtDialog::UpdateEvents,
      .UpdateRelative = ProtDialog::UpdateRelative,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are started, so a call that comes back here returns at once.
  done = true;
  InstallProtocolPool();
  ProtBase::ModuleInit();
  ProtASCII::ModuleInit();
  ProtFill::ModuleInit();
}

}  // namespace ProtProcs
