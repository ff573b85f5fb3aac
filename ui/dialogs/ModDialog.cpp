/*
 * Runs dialogs made of numbered items: it opens and closes their windows, draws the items, turns
 * events into item actions and replays recorded steps. Open dialogs form a linked list behind
 * RootDialog, and DialogPtr names the current one, on which the helpers that take a bare item
 * number work; GetState and ResetState bracket work on another dialog. Process takes in events and
 * leads mouse presses through MouseSelection and TrackControl to ExecuteItem, and unclaimed keys
 * through ScanForCommandChar. The Active values in ModDialogTools describe the action in progress.
 * Initialize has to succeed first, as Process, ToFront and Playback turn away a record that is not
 * open.
 */
#include "ui/dialogs/ModDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/LongMath.h"
#include "ui/windows/MacEnv.h"
#include "base/TellTaleFile.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitBackend.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialogDrag.h"
#include "ui/dialogs/ModDialogConfig.h"
#include "ui/dialogs/ModDialogPopup.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogMouse.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModWindow.h"

namespace ModDialog {

using namespace DialogTypes;
using ModDialogTools::DialogState;
using ToolkitTypes::Point;
using ToolkitTypes::Rect;
namespace TD = ToolkitDraw;
namespace Tools = ModDialogTools;

// Rests on RootDialog when no dialog is open, see CurrentToFirst. The null tests in the item
// helpers cover the remaining case.
DialogRecord* DialogPtr = &ModDialogTools::RootDialog;
int32_t LastSelectedItem = 0;
// Keeps the selection mode of the last ExecuteItem, which clears Tools::ActiveSelectionMode before
// it returns. Process sets it back to 0 at each event.
uint8_t LastSelectionMode = 0;
// While this is set, a drag field goes straight to typing, a KindDrag2 item ignores the mouse, and
// a Control click runs a button without changing its value unless configuring is on.
bool RecordingActive = false;
bool WriteAllDialogs = false;
// Ends the tracking loop in TrackControl and makes MouseSelection refuse clicks. In this code only
// InitModule sets it back to false.
bool AbortAction = false;
// The tick count up to which a further press counts as a double click. Process moves it on at each
// press in its own window, and DoubleClick waits until it has passed.
uint32_t MouseDoubleTime = 0;

namespace {

// Saturates instead of wrapping, so a coordinate of 40000 becomes 32767 and not a negative number.
int16_t S16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }
// Halves go away from zero, as in std::round: 2.5 gives 3 and -2.5 gives -3.
int32_t Round32(double x) { return LongMath::ToInt32Sat(std::round(x)); }

// Gives null for a number that ValidItem refuses, so callers test the pointer and need no range
// check of their own.
DialogItem* Item(DialogRecord& d, int32_t n) { return ValidItem(d, n) ? d.items[n] : nullptr; }
DialogItem* CurrentItem(int32_t n) { return DialogPtr != nullptr ? Item(*DialogPtr, n) : nullptr; }

// Depends on the order of the Kind constants: a kind inserted between KindButton and
// KindMultiCheck becomes button-like, and with that gets highlighting and mouse tracking.
bool IsButtonLike(uint8_t kind) { return kind >= KindButton && kind <= KindMultiCheck; }

Rect ToRect(const WindowParameters& p) { return Rect{p.top, p.left, p.bottom, p.right}; }

void Note(const std::string& line) { TermIO::WriteLine(Strings::CStr::Of(line)); }

std::string Str(const char* s, int32_t cap) { return Strings::ToStd(Strings::CStr(s, cap)); }

// A false result keeps the callers from running the item's executeProc. The new value is already
// stored by then, and DoExecuteItem and EditText still report the action to RecordProc.
bool MacroGate(DialogRecord& d, int32_t item) {
  return MacrosTools::DoExecute(MacEnv::CombinedNames ? Strings::CStr(d.name) : Strings::CStr(d.idName), item);
}

// Releases what an opening made, whatever the state of Open: item windows,
// list menus, the window with its terminal, the item buffer, the region.
void Release(DialogRecord& d) {
  // Each part is tested by itself because a failed opening comes here with only some of them made.
  // The order matters: item windows go before the dialog's window, and the terminal before the
  // window it was created on.
  if (d.items != nullptr && d.itemBuffer != nullptr) {
    for (int32_t i = d.lastItem; i >= 1; --i) {
      DialogItem* it = d.items[i];
      if (it == nullptr) continue;
      // The item's kind decides which member of part is read, so the window and list members are
      // touched only for the kinds that use them.
      if (it->kind == KindOffscreen || it->kind == KindGWindow) {
        if (it->part.window.offscreen != nullptr) Graphics::RemoveWindow(it->part.window.offscreen);
        if (it->part.window.graphics != nullptr) Graphics::RemoveWindow(it->part.window.graphics);
      } else if (it->kind == KindList || it->kind == KindFramedList) {
        if (it->part.list.menu != nullptr) ToolkitMenus::DisposeMenu(it->part.list.menu);
        it->part.list.menu = nullptr;
        it->part.list.entryCount = 0;
      }
    }
  }
  // Initialize stored the record's address in the window. It is taken out while the window still
  // exists, so the window no longer leads back to a record that is being released.
  if (d.macWindow != nullptr && ToolkitWindows::IsValidWindow(d.macWindow)) ToolkitWindows::SetWRefCon(d.macWindow, 0);
  if (d.window != nullptr) {
    if (d.terminal != nullptr) ANSITerm::Close(d.terminal);
    ModWindow::Remove(d.window);
  }
  if (d.itemBuffer != nullptr) {
    if (d.items != nullptr) {
      // Starts at 0 because item 0, which stands for the dialog itself, has a pointer too. The
      // pointers are cleared before the buffer is deleted, while the array can still be written.
      for (int32_t i = 0; i <= d.lastItem; ++i) d.items[i] = nullptr;
    }
    Buffer::Delete(d.itemBuffer);
    d.items = nullptr;
  }
  if (d.workRegion != nullptr) ToolkitRegions::DisposeRgn(d.workRegion);
  d.workRegion = nullptr;
}

// A record whose two pointers are null passes through unchanged. The failure path of Initialize
// uses this, as it runs before the record has been linked.
void Unlink(DialogRecord& d) {
  if (d.prev != nullptr) d.prev->next = d.next;
  if (d.next != nullptr) d.next->prev = d.prev;
  d.prev = d.next = nullptr;
}

// RootDialog is a fixed list head and not a dialog, so walks over the list begin at its next
// pointer. The record must not be linked already, because both of its pointers are overwritten
// here.
void LinkAtHead(DialogRecord& d) {
  DialogRecord& root = ModDialogTools::RootDialog;
  d.next = root.next;
  d.prev = &root;
  if (root.next != nullptr) root.next->prev = &d;
  root.next = &d;
}

// Needs the closing record to be unlinked already, or DialogPtr could be set to it again.
void CurrentToFirst() {
  DialogRecord* first = ModDialogTools::RootDialog.next;
  DialogPtr = first != nullptr ? first : &ModDialogTools::RootDialog;
}

// The parameters arrive as a copy, so the caller's position or packedPosition is not written
// through this argument.
void ApplyParameters(DialogRecord& d, WindowParameters p) {
  ModWindow::SetWindowParameters(d.window, p);
}

}  // namespace

// ==== lifecycle ==============================================================

bool MakeDialogName(Strings::Str destination, Strings::CStr source, bool combined) {
  // Without combined names this is only a test: destination stays untouched, and a blank, a double
  // quote or an apostrophe gives false. An empty name passes.
  if (!combined) {
    const std::string s = Strings::ToStd(source);
    return s.find_first_of(" \"'") == std::string::npos;
  }
  // An empty source returns before anything is written to destination.
  if (Strings::Length(source) == 0) return false;
  int32_t j = 0;
  // The write index never overtakes the read index, so source and destination may be the same
  // array, as they are in Initialize. "My Dia:log_1" becomes "MyDialog1", and a longer name is cut
  // to leave room for the closing zero.
  for (int32_t i = 0; i < source.cap && source.p[i] != 0 && j < destination.cap - 1; ++i) {
    const char c = source.p[i];
    if (c == ' ' || c == ':' || c == ';' || c == '_') continue;
    destination.p[j++] = c;
  }
  destination.p[j] = 0;
  return true;
}

// Compares the name with those of the linked dialogs and writes a clash to the Notebook. The
// caller has to ask before it links its own record, which would otherwise be found as the clash.
bool DialogNameIsUnique(DialogRecord& dialog, Strings::CStr name) {
  // An empty name counts as unique, so several dialogs can be open without one.
  if (Strings::Length(name) == 0) return true;
  const bool combined = MacEnv::CombinedNames;
  DialogRecord* found = nullptr;
  for (DialogRecord* d = ModDialogTools::RootDialog.next; d != nullptr && found == nullptr; d = d->next) {
    if (Strings::EqualCap(combined ? Strings::CStr(d->name) : Strings::CStr(d->idName), name)) found = d;
  }
  bool unique = found == nullptr;
  if (!unique) {
    if (combined) {
      Note(Strings::ToStd(name));
    } else {
      Note("ID-name \"" + Strings::ToStd(name) + "\" (" + Str(dialog.name, 80) + ")");
    }
    Note(" is already taken: ");
    // Lists the names of all linked dialogs, not just the one that clashes, so that a free name
    // can be picked from the output.
    for (DialogRecord* d = ModDialogTools::RootDialog.next; d != nullptr; d = d->next) {
      std::string line = "   ";
      if (!combined && d->idName[0] != 0) line += Str(d->idName, 80) + " -> ";
      Note(line + Str(d->name, 80));
    }
  }
  // With combined names dialogs and menus share one set of names, so the menu slots 1 to 40 are
  // searched as well. The first clash ends the search.
  if (combined) {
    for (int16_t slot = 1; slot <= 40; ++slot) {
      char menu[80] = {};
      ModMenus::GetMenuName(slot, menu);
      if (menu[0] != 0 && Strings::EqualCap(menu, name)) {
        Note(Strings::ToStd(name) + " is already used as menu[" + std::to_string(slot) + "].");
        unique = false;
        break;
      }
    }
  }
  return unique;
}

// Opens the window for a record whose items are already allocated, and links it into the list as
// the last step. The stages depend on each other: names, fill, geometry, window, terminal,
// scaling, item setup. A call on an open dialog returns true and applies none of its arguments.
bool Initialize(DialogRecord& dialog, uint8_t windowKind, FillProc fill, FillProc afterFill, bool loadLayout,
                bool closeBox, bool inFront, bool visible, bool frontOnly, Strings::CStr idName) {
  ModuleInit();
  // An open dialog keeps its items, windows and list menus.
  if (dialog.open) return true;
  // Allocating the items is the caller's part; fill only gives them values. A failed opening
  // releases the items, so a new attempt ends here until they have been allocated again.
  if (dialog.items == nullptr || dialog.itemBuffer == nullptr) return false;
  // 1., 2. Names.
  if (MacEnv::CombinedNames) {
    // Only a name that was empty to begin with is reported; one of blanks
    // and underscores alone compacts to an empty name without a word.
    if (!MakeDialogName(dialog.name, dialog.name, true)) {
      Note("Empty dialog name!");
      Alert::OK("Empty dialog name!");
    }
    // only its Notebook lines are wanted: a taken name is reported there
    (void)DialogNameIsUnique(dialog, dialog.name);
  } else {
    // Four characters are enough because MakeDialogName does not write to its destination when
    // combined is false.
    char scratch[4];
    if (!MakeDialogName(scratch, idName, false)) {
      Note(Str(dialog.name, 80) + " -> ID-name \"" + Strings::ToStd(idName) + "\" should not contain quotes or spaces!");
      Alert::OK("Illegal dialog name!");
    }
    // only its Notebook lines are wanted: a taken name is reported there
    (void)DialogNameIsUnique(dialog, idName);
  }
  // A name that was reported above is kept all the same, as the reports do not stop the opening.
  Strings::Assign(dialog.idName, idName);
  // 3.
  const int16_t definition = windowKind == 1 || windowKind == 2 ? ModWindow::kNoGrowWindow
                             : windowKind == 3                  ? ModWindow::kDialogFrame
                                                                : ModWindow::kZoomWindow;
  // A window that is to go in front is also shown, even when the caller passed false for visible.
  visible = visible || inFront;
  // 4. Fill.
  if (fill != nullptr) fill();
  // The stored layout is loaded after fill and so replaces its values, while afterFill runs behind
  // both and has the last word.
  if (loadLayout) {
    char fileName[256] = {};
    // When loading fails, fill runs a second time and puts its own values back over anything the
    // attempt may have changed.
    if (!IODialog::Load(dialog, fileName, false) && fill != nullptr) fill();
  }
  if (afterFill != nullptr) afterFill();
  // 6.
  const int32_t savedCursor = Mouse::GetCursorShape();
  Mouse::SetCursorShape(Mouse::kWait);
  // These fields are set after the fill procedures have run, so a value that a fill procedure
  // gives them does not last.
  dialog.packed = false;
  dialog.windowKind = windowKind;
  dialog.editItem = 0;
  dialog.activePane = 0;
  dialog.frontOnly = frontOnly;
  dialog.resizable = definition == ModWindow::kZoomWindow;
  ClearMacroItem(dialog.lastValue);
  // Undoes a partial opening. Release needs the window and terminal pointers, so they are cleared
  // only after it. DialogPtr is moved only if it names this record, and the constant false lets
  // callers write return fail().
  auto fail = [&]() {
    Release(dialog);
    Unlink(dialog);
    dialog.open = false;
    dialog.tag[0] = 0;
    dialog.window = nullptr;
    dialog.macWindow = nullptr;
    dialog.terminal = nullptr;
    if (DialogPtr == &dialog) CurrentToFirst();
    Mouse::SetCursorShape(savedCursor);
    return false;
  };
  // 7. Geometry.
  DialogItem* zero = dialog.items[0];
  // A frame given upside down is turned round first, as the heights below are taken as bottom
  // minus top.
  if (dialog.position.top > dialog.position.bottom) std::swap(dialog.position.top, dialog.position.bottom);
  zero->rect = ToRect(dialog.position);
  // Item 0 supplies the dialog's font, title text and background colour. A size of 10 with a
  // FontFactor of 1.2 gives 12.
  dialog.position.fontNumber = zero->font;
  dialog.position.fontSize = S16(Round32(zero->size * MacEnv::FontFactor));
  ModDialogTools::ScaleCoords(dialog.position, MacEnv::ScreenFactor);
  // The packed frame starts from the position that has just been scaled, so it shares the open
  // window's top left corner. With a ScreenFactor of 1.5 it becomes 204 wide, and its height is 1
  // at any factor.
  dialog.packedPosition = dialog.position;
  dialog.packedPosition.right = S16(dialog.position.left + Round32(136 * MacEnv::ScreenFactor));
  dialog.packedPosition.bottom = S16(dialog.position.top + 1);
  // 8. The window.
  dialog.window = ModWindow::Create(0, dialog.position, definition, zero->text, inFront, closeBox, visible);
  dialog.macWindow = ModWindow::GetMacWindow(dialog.window);
  // Nothing has been set as port so far, so the window's failure can go to fail directly.
  if (dialog.window == nullptr || dialog.macWindow == nullptr) return fail();
  Graphics::PortSave save;
  if (!Graphics::SetPort(dialog.window, save)) return fail();
  // 9.
  zero->rect = Rect{0, 0, S16(dialog.position.bottom - dialog.position.top),
                    S16(dialog.position.right - dialog.position.left)};
  dialog.terminal = ANSITerm::Create(false, dialog.window);
  if (dialog.terminal == nullptr) {
    // The port has to be given back while the window exists, because fail removes the window.
    Graphics::EndPort(dialog.window, save);
    return fail();
  }
  // 10.
  ANSITerm::CursorOff(dialog.terminal);
  dialog.workRegion = ToolkitRegions::NewRgn();
  // Set only after the last step that can end in fail, so a record marked open has both its window
  // and its terminal.
  dialog.open = true;
  dialog.visible = visible;
  dialog.contentsShown = false;
  dialog.done = false;
  dialog.cancelled = false;
  dialog.active = false;
  dialog.updatePending = visible;
  std::memcpy(dialog.tag, "DIAL\0\0\0\0", 8);
  LastSelectedItem = 0;
  // The item setup further down passes bare item numbers, so DialogPtr must name this record
  // before that loop starts.
  DialogPtr = &dialog;
  dialog.inFront = ModWindow::IsInFront(dialog.window);
  dialog.window->programWindow->zoomable = dialog.resizable;
  const RGBColor white = Graphics::White;
  // Pure white on item 0 is taken as no choice of colour and is replaced by the window's own
  // background.
  if (zero->backColor.red == white.red && zero->backColor.green == white.green && zero->backColor.blue == white.blue) {
    zero->backColor = dialog.window->programWindow->backColor;
  }
  TD::RGBBackColor(zero->backColor);
  TD::EraseRect(ToolkitWindows::GetWindowPortBounds(dialog.macWindow));
  // 11. Scaling.
  const double factor = MacEnv::ScreenFactor;
  // A factor within 0.01 of 1 is treated as 1 and leaves the layout alone. The item's font size is
  // not changed here, because DrawNewText multiplies it by FontFactor each time it draws.
  if (std::fabs(factor - 1.0) > 0.01) {
    for (int32_t i = 0; i <= dialog.lastItem; ++i) {
      DialogItem* it = dialog.items[i];
      ModDialogTools::ScaleRect(it->rect, factor);
      it->lineSpacing = S16(ModDialogUt::DefaultLineSpacing(it->size));
      it->textBase = S16(Round32(it->textBase * factor));
      it->textLeft = S16(Round32(it->textLeft * factor));
      if (it->kind == KindCheckBox || it->kind == KindMultiCheck) {
        ModDialogTools::ScaleRect(it->part.box.boxRect, factor);
        // The pitch is cut down while the gap is rounded: at a factor of 1.3 a pitch of 15 becomes
        // 19 and a gap of 5 becomes 7.
        it->part.box.boxPitch = S16(static_cast<int32_t>(it->part.box.boxPitch * factor));
        it->part.box.labelGap = S16(Round32(it->part.box.labelGap * factor));
      }
      // A pane rectangle whose top equals its bottom means that there is none. DoEraseItem uses
      // the same test.
      if (it->kind == KindPane && it->part.caption.paneRect.top != it->part.caption.paneRect.bottom) {
        ModDialogTools::ScaleRect(it->part.caption.paneRect, factor);
      }
    }
  }
  // 12. Items, last first.
  for (int32_t i = dialog.lastItem; i >= 1; --i) {
    DialogItem* it = dialog.items[i];
    ModDialogTools::InitializeItemProcs(i);
    ModDialogTools::UpdateItemFont(i);
    if (it->kind == KindOffscreen || it->kind == KindGWindow) ModDialogUt::CreateItemWindow(dialog, i);
    // lastKeyItem is the highest item that has a key, and ScanForCommandChar starts from it. With
    // keys on items 3 and 8 it becomes 8, and item 3 leaves it there.
    if (it->keyCode != 0 && i > dialog.lastKeyItem) dialog.lastKeyItem = S16(i);
  }
  ToolkitWindows::SetWRefCon(dialog.macWindow, reinterpret_cast<intptr_t>(&dialog));
  Graphics::EndPort(dialog.window, save);
  Mouse::SetCursorShape(savedCursor);
  // Linked last, so that a walk over the list does not meet a half-built record.
  LinkAtHead(dialog);
  return true;
}

// Each null argument is replaced by a procedure that does nothing, so the callers can call through
// these fields without a test. The defaults let things pass: help answers FALSE, which means not
// taken, and close, broadcast and mayExecute answer TRUE.
void SetProcs(DialogRecord& dialog, ItemBoolProc help, ItemProc item, NoArgProc activate, NoArgProc deactivate,
              KeyFilterProc beforeFilter, KeyFilterProc notProcessed, KeyFilterProc afterFilter, NoArgProc update,
              ItemBoolProc close, ItemBoolProc broadcast, ItemBoolProc mayExecute) {
  dialog.helpProc = help != nullptr ? help : &ModDialogUt::ReturnFALSE;
  dialog.itemProc = item != nullptr ? item : &ModDialogUt::NoItem;
  dialog.activateProc = activate != nullptr ? activate : &ModDialogUt::NoProc;
  dialog.deactivateProc = deactivate != nullptr ? deactivate : &ModDialogUt::NoProc;
  dialog.beforeFilter = beforeFilter != nullptr ? beforeFilter : &ModDialogUt::NoKey;
  dialog.notProcessedFilter = notProcessed != nullptr ? notProcessed : &ModDialogUt::NoKey;
  dialog.afterFilter = afterFilter != nullptr ? afterFilter : &ModDialogUt::NoKey;
  dialog.updateProc = update != nullptr ? update : &ModDialogUt::NoProc;
  dialog.closeProc = close != nullptr ? close : &ModDialogUt::ReturnTRUE;
  dialog.broadcastProc = broadcast != nullptr ? broadcast : &ModDialogUt::ReturnTRUE;
  dialog.mayExecuteProc = mayExecute != nullptr ? mayExecute : &ModDialogUt::ReturnTRUE;
}

// The terminal pointer is fetched first, because clearing the record loses it and Forget needs it
// at the end. Forget is called for a record that is not open as well.
void Shutdown(DialogRecord& dialog) {
  ANSITerm::Terminal* const terminal = dialog.terminal;
  if (dialog.open) {
    Hide(dialog);
    // deactivateProc is still owed to an active dialog. It runs before unlinking and releasing,
    // while the window and the items exist.
    if (dialog.active) {
      dialog.deactivateProc();
      dialog.active = false;
    }
    Unlink(dialog);
    Release(dialog);
    ModDialogUt::ClearRecord(dialog);
    CurrentToFirst();
  }
  ModDialogLoop::Forget(dialog, terminal);
}

void Show(DialogRecord& dialog) {
  // For a closed record only the flags are brought in line; there is no window to show.
  if (!dialog.open) {
    dialog.visible = false;
    dialog.contentsShown = false;
    return;
  }
  dialog.visible = true;
  // A packed window can be visible while its contents are not, so the two flags are kept apart.
  dialog.contentsShown = !dialog.packed;
  ModWindow::Show(dialog.window);
}

void Hide(DialogRecord& dialog) {
  dialog.visible = false;
  dialog.contentsShown = false;
  dialog.updatePending = false;
  if (dialog.open) ModWindow::Hide(dialog.window);
}

// The reference is set even when the result is false, to null or to a record that is not open, so
// the caller must go by the result.
bool FrontDialog(DialogRecord*& dialog) {
  dialog = ModDialogTools::MacWindowToDialogPtr(ToolkitWindows::FrontWindow());
  return dialog != nullptr && dialog->open;
}

bool IsFrontOnly() {
  DialogRecord* front = nullptr;
  return FrontDialog(front) && front->frontOnly;
}

void SendBehind(DialogRecord& dialog, DialogRecord& other) {
  if (!dialog.open || !other.open) return;
  ToolkitWindows::SendBehind(dialog.macWindow, other.macWindow);
}

bool ToFront(DialogRecord& dialog, bool unpack) {
  if (!dialog.open) return true;
  if (unpack && dialog.packed) Unpack(dialog);
  DialogRecord* front = nullptr;
  // A visible front-only dialog keeps the top place: another dialog is shown and then put directly
  // behind it. Only a dialog that is front-only itself may pass it.
  if (FrontDialog(front) && front != &dialog && front->visible && front->frontOnly && !dialog.frontOnly) {
    ModWindow::Show(dialog.window);
    SendBehind(dialog, *front);
  } else {
    ModWindow::BringToFront(dialog.window);
  }
  if (!dialog.packed) ModDialogUt::UpdateWindowPosition(dialog);
  dialog.inFront = ModWindow::IsInFront(dialog.window);
  dialog.visible = true;
  dialog.contentsShown = !dialog.packed;
  dialog.done = false;
  LastSelectedItem = 0;
  return true;
}

bool BringToFront(DialogRecord& dialog) { return ToFront(dialog, true); }

void Clear(DialogRecord& dialog) {
  if (dialog.open) ModWindow::Clear(dialog.window);
}

// closeProc can refuse by returning false, and then nothing changes. Otherwise the dialog is
// deactivated and the close is recorded as item 0. The window is neither hidden nor freed here;
// Shutdown does that.
bool DoCloseWindow(DialogRecord& dialog) {
  if (!dialog.closeProc(0)) return false;
  dialog.deactivateProc();
  dialog.inFront = false;
  dialog.active = false;
  ModDialogTools::RecordProc(&dialog, 0);
  return true;
}

bool Close(DialogRecord& dialog) { return DoCloseWindow(dialog); }

// The four results are set to 0 first, so a closed dialog gives a defined answer. A packed dialog
// reports its packed frame, and height and width are differences of the edges.
void GetWindowPos(DialogRecord& dialog, int32_t& top, int32_t& left, int32_t& height, int32_t& width) {
  top = left = height = width = 0;
  if (!dialog.open) return;
  ModDialogUt::UpdateWindowPosition(dialog);
  const WindowParameters& p = dialog.packed ? dialog.packedPosition : dialog.position;
  top = p.top;
  left = p.left;
  height = p.bottom - p.top;
  width = p.right - p.left;
}

void SetWindowPos(DialogRecord& dialog, int32_t top, int32_t left, int32_t height, int32_t width) {
  const double f = MacEnv::ScreenFactor;
  PlaceWindow(dialog, Round32(top * f), Round32(left * f), Round32(height * f), Round32(width * f));
}

// Takes pixels, and a value of 0 or below leaves that part unchanged. Moving keeps the size: a
// window from 100 to 300 with top 50 runs from 50 to 250. A height of 120 is then measured from
// the new top and gives a bottom of 170.
void PlaceWindow(DialogRecord& dialog, int32_t top, int32_t left, int32_t height, int32_t width) {
  if (!dialog.open) return;
  ModDialogUt::UpdateWindowPosition(dialog);
  WindowParameters p = dialog.position;
  if (top > 0) {
    const int32_t h = p.bottom - p.top;
    p.top = S16(top);
    p.bottom = S16(top + h);
  }
  if (left > 0) {
    const int32_t w = p.right - p.left;
    p.left = S16(left);
    p.right = S16(left + w);
  }
  if (height > 0) p.bottom = S16(p.top + height);
  if (width > 0) p.right = S16(p.left + width);
  ApplyParameters(dialog, p);
  // Reads the position again, since the window may not have ended up exactly where it was asked to
  // go.
  ModDialogUt::UpdateWindowPosition(dialog);
}

void SetTitle(DialogRecord& dialog, Strings::CStr title) {
  if (!dialog.open) return;
  // Item 0's text is where the title is kept. It is changed first, because UpdateTitle puts it
  // back when a packed dialog is unpacked.
  Strings::Assign(dialog.items[0]->text, title);
  dialog.updatePending = true;
  ModWindow::SetTitle(dialog.window, dialog.items[0]->text);
}

void UpdateTitle(DialogRecord& dialog) {
  // When the title and the name are equal, packing would not change what the window shows, so
  // there is nothing to set.
  if (!dialog.open || Strings::Equal(dialog.items[0]->text, dialog.name)) return;
  ModWindow::SetTitle(dialog.window, dialog.packed ? Strings::CStr(dialog.name) : Strings::CStr(dialog.items[0]->text));
}

void Iconize(DialogRecord& dialog) {
  if (!dialog.open || dialog.packed) return;
  // The frame is read before the window shrinks, so that Unpack has the current one to go back to.
  ModDialogUt::UpdateWindowPosition(dialog);
  WindowParameters& p = dialog.packedPosition;
  // A packed frame without width has not been set yet, so it starts from the dialog's own place.
  // The limits then keep it reachable: left -20 and top 10 become left 0 and top 38, with right
  // 136 and bottom 39.
  if (p.left >= p.right) p = dialog.position;
  p.left = std::max<int16_t>(p.left, 0);
  p.top = std::max<int16_t>(p.top, 38);
  p.right = S16(p.left + 136);
  p.bottom = S16(p.top + 1);
  ApplyParameters(dialog, p);
  // UpdateTitle reads packed to choose between name and title, so the flag has to be set before
  // that call. Unpack keeps the same order.
  dialog.packed = true;
  dialog.contentsShown = false;
  UpdateTitle(dialog);
}

void Unpack(DialogRecord& dialog) {
  if (!dialog.open || !dialog.packed) return;
  ModDialogUt::UpdateWindowPosition(dialog);
  ApplyParameters(dialog, dialog.position);
  dialog.packed = false;
  // A dialog unpacked while hidden has no contents on the screen, so this follows visible and is
  // not simply true.
  dialog.contentsShown = dialog.visible;
  dialog.updatePending = true;
  UpdateTitle(dialog);
}

// Applies the frame that belongs to the packed flag without changing the flag, unlike Iconize and
// Unpack, which switch it.
void SetPackState(DialogRecord& dialog) {
  if (!dialog.open) return;
  ApplyParameters(dialog, dialog.packed ? dialog.packedPosition : dialog.position);
  UpdateTitle(dialog);
  ModDialogUt::UpdateWindowPosition(dialog);
}

// Offers the message to one dialog after another, with each made current for its own call. A
// broadcastProc that answers false stops the round, and the result is then true; false means that
// no dialog stopped it.
bool DoBroadcast(int32_t message) {
  DialogRecord* d = ModDialogTools::RootDialog.next;
  while (d != nullptr) {
    // Read before the call, because a broadcastProc may close its own dialog and Unlink clears
    // that record's next pointer.
    DialogRecord* next = d->next;
    DialogState state;
    if (!ModDialogTools::GetState(state, d)) break;
    const bool goOn = d->broadcastProc(message);
    ModDialogTools::ResetState(state);
    if (!goOn) return true;
    d = next;
  }
  return false;
}

namespace {
void DoUpdate(DialogRecord& dialog, bool clear);
void DoUpdateItemAlone(int32_t item);
}

void SetActivePane(DialogRecord& dialog, int32_t paneItem) {
  DialogItem* it = dialog.open ? Item(dialog, paneItem) : nullptr;
  if (it == nullptr) return;
  // Any item may be passed: what counts is the pane it owns. If tabs 3 and 4 own panes 1 and 2,
  // passing 4 makes pane 2 active, sets the value of tab 3 to 0 and that of tab 4 to 1.
  dialog.activePane = it->ownedPane;
  for (int32_t i = 1; i <= dialog.lastItem; ++i) {
    DialogItem* other = Item(dialog, i);
    if (other != nullptr && other->kind == KindPane && other->visible && ValueAsByte(*other) != 0) StoreByte(*other, 0);
  }
  // Comes after the loop, which also clears the chosen tab if it was on already.
  if (it->kind == KindPane) StoreByte(*it, 1);
  // The window is cleared as well, since items of the pane that was left would otherwise stay on
  // the screen.
  DoUpdate(dialog, true);
}

void GlobalEventFilter(ANSITerm::Terminal* terminal, DialogRecord* dialog, uint8_t& code, uint8_t& character,
                       uint8_t& modifiers, bool fromMainLoop) {
  DialogState state;
  // UserEventFilter is called in any case, also with a null or closed dialog. Only the switch of
  // the current dialog depends on an open one, and it is undone only if it was made.
  const bool made = dialog != nullptr && dialog->open && ModDialogTools::GetState(state, dialog);
  ModDialogTools::UserEventFilter(terminal, dialog, code, character, modifiers, fromMainLoop);
  if (made) ModDialogTools::ResetState(state);
}

void StoreAndAlert(DialogRecord& dialog, Strings::CStr fileName) {
  // Does nothing unless WriteAllDialogs is on, which InitModule decides from the presence of a
  // file.
  if (!WriteAllDialogs) return;
  char path[256];
  Strings::Assign(path, IODialog::DiaFilesPath);
  Strings::Concat(path, fileName);
  Strings::Concat(path, ".dia");
  const bool wasStorable = dialog.storable;
  // The dialog counts as storable for this one write only. Its own setting is put back whether or
  // not the write succeeds.
  dialog.storable = true;
  if (!IODialog::Store(dialog, path)) Alert::OK(Strings::CStr::Of("Error storing: " + std::string(path)));
  dialog.storable = wasStorable;
}

// ==== drawing ================================================================

bool IsVisible(DialogRecord& dialog, int32_t item) {
  DialogItem* it = Item(dialog, item);
  if (it == nullptr || !it->visible || it->hidden) return false;
  // Pane 0 on the item means that it shows with every pane, and activePane 0 means that no pane
  // has been chosen and none is left out.
  if (dialog.activePane != 0 && it->pane != 0 && it->pane != dialog.activePane) return false;
  // An item whose right edge is at 0 or further left lies outside the window and counts as
  // invisible.
  return it->rect.right > 0;
}

bool IsEnabled(DialogRecord& dialog, int32_t item) {
  DialogItem* it = Item(dialog, item);
  // The item's level must not exceed MinAccessLevel. InitModule sets that to 0, so an item of
  // level 2 stays disabled until it is raised to 2 or more.
  return it != nullptr && it->enabled && ModDialogTools::MinAccessLevel >= it->accessLevel;
}

namespace {

// These are the kinds that UpdateValues redraws, where the drawing is not forced. Buttons, plain
// text and panes are left out and need a forced drawing.
bool AlwaysRedrawn(uint8_t kind) {
  switch (kind) {
    case KindSwitch:
    case KindRadioButton:
    case KindCheckBox:
    case KindMultiCheck:
    case KindFramedText:
    case KindFramedNumber:
    case KindFramedBool:
    case KindDrag:
    case KindEditText:
    case KindList:
    case KindFramedList: return true;
    default: return false;
  }
}

// Redraws one item of the current dialog.
void DoUpdateItemValue(int32_t item, bool force) {
  DialogRecord* d = DialogPtr;
  DialogItem* it = CurrentItem(item);
  // An item without a value variable is not drawn by this route, not even when force is set.
  if (d == nullptr || it == nullptr || it->value == nullptr) return;
  if (!AlwaysRedrawn(it->kind) && !force) return;
  Graphics::PortSave save;
  if (!Graphics::SetPort(d->window, save)) return;
  // Runs before the visibility test, so an item that is not on the screen still has its updateProc
  // called.
  it->updateProc();
  if (IsVisible(*d, item)) {
    d->updatePending = true;
    it->drawProc(item);
  }
  Graphics::EndPort(d->window, save);
}

// An item drawn by itself. In a drawing of the whole dialog the items with
// lower numbers come later and lie over it where they meet (a list's
// shadow, a neighbour's frame or text); drawn alone it would cover them, so
// they are drawn again after it, and in turn those that meet them. Frames
// and shadows reach up to 2 pixels outside an item's rectangle. Panes,
// user items and offscreen items keep their own drawing.
void DoUpdateItemAlone(int32_t item) {
  DoUpdateItemValue(item, true);
  DialogRecord* d = DialogPtr;
  DialogItem* it = CurrentItem(item);
  if (d == nullptr || it == nullptr || !IsVisible(*d, item)) return;
  // A rectangle of {10, 10, 30, 50} in the order top, left, bottom, right becomes {8, 8, 32, 52}.
  // Both sides of the comparison are grown, so two frames that only touch also count.
  auto grown = [](const Rect& r) { return Rect{S16(r.top - 2), S16(r.left - 2), S16(r.bottom + 2), S16(r.right + 2)}; };
  std::vector<Rect> drawn{grown(it->rect)};
  // One pass downward is enough, because only lower numbers lie over an item. Each redrawn item
  // joins the list: if 4 meets 5 and 3 meets only 4, drawing 5 brings back both 4 and 3.
  for (int32_t j = item - 1; j >= 1; --j) {
    DialogItem* other = CurrentItem(j);
    if (other == nullptr || other->kind == KindPane || other->kind == KindUser || other->kind == KindOffscreen ||
        other->kind == KindNotKnown || other->kind > kLastKind || !IsVisible(*d, j)) {
      continue;
    }
    const Rect r = grown(other->rect);
    Rect common{};
    bool meets = false;
    for (const Rect& a : drawn) meets = meets || ToolkitTypes::SectRect(a, r, common);
    if (!meets) continue;
    // Calls the plain drawing and not this function again, as the loop already follows the chain
    // of overlaps.
    DoUpdateItemValue(j, true);
    drawn.push_back(r);
  }
}

// Redraws the whole dialog: background, the dialog's own updateProc, the items from the last down
// to 1, and at the end the active pane's tab. That order decides what lies on top, with lower
// numbers over higher ones.
void DoUpdate(DialogRecord& dialog, bool clear) {
  if (!dialog.visible) return;
  DialogState state;
  if (!ModDialogTools::GetState(state, &dialog)) return;
  // Without an open list, DrawNewText inverts no item during this drawing.
  ModDialogTools::MenuHookItem = 0;
  ModDialogUt::UpdateWindowPosition(dialog);
  // While the program is in the background the front flag keeps its last value, so it still tells
  // which dialog was in front.
  if (!MacEnv::gInBackground) dialog.inFront = ModWindow::IsInFront(dialog.window);
  dialog.contentsShown = dialog.visible && !dialog.packed;
  dialog.updatePending = true;
  DialogItem* zero = dialog.items[0];
  Graphics::SetRGBBackColor(dialog.window, zero->backColor);
  TD::RGBBackColor(zero->backColor);
  // Three full 16-bit channels add up to 196605. A background below 196600 is therefore erased
  // even without clear, while a white or nearly white one is erased only on request.
  const int32_t sum = zero->backColor.red + zero->backColor.green + zero->backColor.blue;
  if (clear || sum < 196600) TD::EraseRect(ToolkitWindows::GetWindowPortBounds(dialog.macWindow));
  dialog.updateProc();
  // This is an item number, unlike dialog.activePane, which is a pane number.
  int32_t activePane = 0;
  for (int32_t i = dialog.lastItem; i >= 1; --i) {
    DialogItem* it = dialog.items[i];
    if (it->kind != KindPane) {
      DoUpdateItemValue(i, true);
    } else if (IsVisible(dialog, i) && ValueAsByte(*it) != 0) {
      // Only the frame of the active pane is drawn at this point. Its tab waits for the second
      // loop, so that it lies over the items drawn in between.
      ModDialogIcons::DrawPaneRect(i);
      activePane = i;
    } else if (IsVisible(dialog, i)) {
      DoUpdateItemValue(i, true);
    }
  }
  if (activePane != 0) {
    for (int32_t i = dialog.lastItem; i >= 1; --i) {
      DialogItem* it = dialog.items[i];
      if (it->kind == KindPane && IsVisible(dialog, i) && ValueAsByte(*it) != 0) DoUpdateItemValue(i, true);
    }
  }
  if (dialog.inFront && !dialog.packed) ModDialogTools::ResizeIcon(dialog, 0, true);
  // The window has just been drawn in full, so its area is marked valid and no further update
  // event is raised for it.
  ToolkitWindows::ValidWindowRect(dialog.macWindow, ToolkitWindows::GetWindowPortBounds(dialog.macWindow));
  ForceUpdate(dialog);
  ModDialogTools::ResetState(state);
}

// The area an item's erasing covers.
Rect EraseArea(const DialogItem& it) {
  Rect r = it.rect;
  // The first number widens the top and left sides, the second the bottom and right. With 1 and 2
  // the rectangle {20, 20, 40, 100} becomes {19, 19, 42, 102}, which takes in a shadow on the
  // lower right.
  auto grow = [&](int16_t lt, int16_t rb) {
    r = Rect{S16(r.top - lt), S16(r.left - lt), S16(r.bottom + rb), S16(r.right + rb)};
  };
  switch (it.kind) {
    case KindButton:
    case KindSwitch:
    case KindDrag2: {
      // The frame of a default button lies further out than that of a plain one, and the item's
      // drawProc tells the two apart.
      const int16_t by = it.drawProc == &ModDialogIcons::FrameDefaultButton ? 4 : 1;
      grow(by, by);
      break;
    }
    case KindFramedText:
    case KindFramedNumber:
    case KindFramedBool: grow(1, 1); break;
    case KindDrag:
    case KindEditText:
    case KindList:
    case KindFramedList:
    case KindOffscreen:
    case KindGWindow: grow(1, 2); break;
    default: break;
  }
  return r;
}

// Erases with the background colour in force, so the callers set the colour they want before and
// put the old one back after. An item that is not visible is left alone.
void DoEraseItem(int32_t item) {
  DialogRecord* d = DialogPtr;
  DialogItem* it = CurrentItem(item);
  if (d == nullptr || it == nullptr || !IsVisible(*d, item)) return;
  d->updatePending = true;
  if (it->kind == KindPane) {
    const Rect& p = it->part.caption.paneRect;
    if (p.top != p.bottom) TD::EraseRect(p);
  }
  TD::EraseRect(EraseArea(*it));
}

// Inverting twice gives the first picture back, and nothing here remembers the state. SetInverted
// keeps that in highlighted and calls this only on a change.
void DoInvertItem(int32_t item) {
  DialogRecord* d = DialogPtr;
  DialogItem* it = CurrentItem(item);
  if (d == nullptr || it == nullptr || !IsVisible(*d, item)) return;
  switch (it->kind) {
    case KindNotKnown:
    case KindList:
    case KindOffscreen:
    case KindGWindow: return;
    case KindButton:
    case KindSwitch:
    case KindDrag2:
      d->updatePending = true;
      // The corners use the same 10 by 10 rounding with which DrawNewText erases these kinds, so
      // the inverted area matches the drawn one.
      TD::InvertRoundRect(it->rect, 10, 10);
      return;
    default:
      if (it->kind > kLastKind) return;
      d->updatePending = true;
      TD::InvertRect(it->rect);
      return;
  }
}

void SetTextColor(DialogRecord& d, int32_t item, const RGBColor& color, bool inverted) {
  if (inverted) {
    TD::RGBForeColor(Graphics::White);
    TD::RGBBackColor(color);
    return;
  }
  TD::RGBForeColor(Graphics::Black);
  // A dark field that is being edited gets a white background, because its text is black. Channels
  // of 10000 each add up to 30000 and switch to white; 15000 each add up to 45000 and keep their
  // colour.
  const int32_t sum = color.red + color.green + color.blue;
  TD::RGBBackColor(item == d.editItem && sum <= 39000 ? Graphics::White : color);
}

// Runs proc with the dialog current and its port set.
template <typename F>
void WithDialog(DialogRecord& dialog, F&& proc) {
  DialogState state;
  // If the state cannot be set, proc is skipped without any sign to the caller.
  if (!ModDialogTools::GetState(state, &dialog)) return;
  proc();
  ModDialogTools::ResetState(state);
}

}  // namespace

void Update(DialogRecord& dialog) { DoUpdate(dialog, false); }

// Redraws the item and also the lower-numbered ones it would cover. UpdateValues goes through all
// items in order and needs no such repair.
void UpdateItem(DialogRecord& dialog, int32_t item) {
  if (!ValidItem(dialog, item)) return;
  WithDialog(dialog, [&] { DoUpdateItemAlone(item); });
}

void UpdateValues(DialogRecord& dialog) {
  WithDialog(dialog, [&] {
    for (int32_t i = dialog.lastItem; i >= 1; --i) DoUpdateItemValue(i, false);
  });
}

void ForceUpdate(DialogRecord& dialog) {
  if (dialog.open && dialog.contentsShown && dialog.window != nullptr) Graphics::ForceUpdate(dialog.window);
  // Cleared even when nothing was sent to the screen, so a hidden or packed dialog does not carry
  // a pending mark along.
  dialog.updatePending = false;
}

// Draws the text of one item of the current dialog, with its background, marking, greying and
// inversion. Drawing procedures use leftOffset to keep room on the left: it shifts the text and
// shortens the width left for alignment. Colours and pen are put back at the end.
void DrawNewText(int32_t item, int32_t leftOffset) {
  DialogRecord* d = DialogPtr;
  DialogItem* it = CurrentItem(item);
  if (d == nullptr || it == nullptr) return;
  Graphics::PortSave save;
  if (!Graphics::SetPort(d->window, save)) return;
  // 1.
  TD::PenState pen;
  TD::GetPenState(pen);
  RGBColor savedFore, savedBack;
  TD::GetForeColor(savedFore);
  TD::GetBackColor(savedBack);
  TD::BackPat(TD::White());
  // 2. Colours.
  RGBColor color = it->backColor;
  bool inverted = it->inverted;
  bool highlighted = it->highlighted;
  // These kinds show that they are on by the high colour with inverted text, not by the pressed
  // look, so highlighted is dropped for them.
  if (it->kind == KindSwitch || it->kind == KindFramedBool) {
    highlighted = false;
    if (ValueAsByte(*it) != 0) {
      color = HighColor(*it);
      inverted = !inverted;
    }
  }
  SetTextColor(*d, item, color, inverted);
  // 3. The text and the erased area.
  std::string text;
  const Rect& r = it->rect;
  // Cuts at the given length, held between 0 and 255: 300 gives at most 255 characters and -1
  // gives an empty text. The string view still gets a capacity of at least 1, and the substr makes
  // the 0 take effect.
  auto cut = [&](const char* s, int32_t at) {
    const int32_t cap = std::clamp<int32_t>(at, 0, 255);
    return Strings::ToStd(Strings::CStr(s, std::max(cap, 1))).substr(0, static_cast<size_t>(cap));
  };
  switch (it->kind) {
    case KindButton:
    case KindSwitch:
    case KindDrag2:
      text = cut(it->part.caption.captionPtr != nullptr ? it->part.caption.captionPtr : it->text, it->length - 1);
      TD::EraseRoundRect(r, 10, 10);
      break;
    case KindText:
    case KindFramedText:
      text = TextVariable(*it) != nullptr ? cut(TextVariable(*it), it->length - 1) : std::string();
      TD::EraseRect(r);
      break;
    case KindEditText:
      text = TextVariable(*it) != nullptr ? cut(TextVariable(*it), it->length) : std::string();
      // One star is drawn for each character, up to 79, so the typed text itself does not go into
      // the drawing.
      if (it->password) text.assign(std::min<size_t>(text.size(), 79), '*');
      TD::EraseRect(r);
      break;
    case KindPane:
      text = cut(it->part.caption.captionPtr != nullptr ? it->part.caption.captionPtr : it->text, it->length - 1);
      // Leaves the outer pixel at the top and at both sides for the frame and reaches one pixel
      // below the item, where the tab meets its pane.
      TD::EraseRect(Rect{S16(r.top + 1), S16(r.left + 1), S16(r.bottom + 1), S16(r.right - 1)});
      break;
    default:
      // An item with a text variable shows that variable; the others show their own label.
      if (it->valueKind == ValueText && it->value != nullptr) {
        text = cut(static_cast<const char*>(it->value), it->length);
      } else {
        text = cut(it->text, 79);
      }
      TD::EraseRect(r);
      break;
  }
  // 4.-8. The text, segment by segment.
  if (!text.empty()) {
    // The old clip is parked in the dialog's only work region and fetched back after the loop.
    // Nothing called in between may use that region for something else.
    TD::GetClip(d->workRegion);
    TD::ClipRect(r);
    TD::TextFont(it->font);
    TD::TextSize(S16(Round32(it->size * MacEnv::FontFactor)));
    TD::TextFace(it->style);
    TD::TextMode(1);
    int32_t baseline = r.top + it->textBase;
    const int32_t n = static_cast<int32_t>(text.size());
    const int32_t spacing = Round32(it->lineSpacing * MacEnv::FontFactor);
    int32_t pos = 0;
    bool lineStart = true;
    // Each round draws one segment, which ends at a carriage return, at an edge of the marked
    // range or at the end of the text. With "abcdef" and marks 2 and 4 the segments are "ab", "cd"
    // in the high colour, and "ef".
    while (pos < n) {
      int32_t end = pos;
      while (end < n && text[end] != 13) {
        // The test end > pos keeps a segment that starts on a mark from ending there at once,
        // which would leave the loop standing still.
        if (it->markFirst >= 0 && end > pos && (end == it->markFirst || end == it->markLast)) break;
        ++end;
      }
      if (it->markFirst >= 0) {
        if (end > it->markFirst && end <= it->markLast) {
          TD::RGBForeColor(HighColor(*it));
        } else if (end > it->markLast) {
          // Past the marked range the normal colours have to be set again, as the high colour
          // stays in force until it is replaced.
          SetTextColor(*d, item, color, inverted);
        }
      }
      const int32_t length = end - pos;
      // The pen is placed only at the start of a line. Later segments of the line go on where
      // DrawText left it.
      if (length > 0 && lineStart) {
        int32_t start = it->textLeft;
        // For a width of 100, a text of 40, textLeft 4 and no offset, alignment 0 starts at 4, 1
        // at 30, 2 at 56 and 3 at 28.
        if (it->alignment != 0) {
          const int32_t free = (r.right - r.left) - leftOffset - TD::TextWidth(text.data(), pos, length);
          switch (it->alignment) {
            case 1:
              start = free / 2;
              // The centred start is written back to the item, so here textLeft is a result and
              // not a setting.
              it->textLeft = S16(start);
              break;
            case 2: start = free - it->textLeft; break;
            default: {
              start = (free - it->textLeft) / 2;
              // A text too wide to be centred is set against the right side, so that its end stays
              // in view. With a width of 100, a text of 120 and textLeft 4 it starts at -24 and
              // ends at 96.
              if (start < 1) start = free - it->textLeft;
              break;
            }
          }
        }
        // Alignment 3 may start left of the item for the reason above. The others keep the
        // beginning of the text inside.
        if (it->alignment != 3 && start < 1) start = 1;
        TD::MoveTo(S16(r.left + start + leftOffset), S16(baseline));
      }
      if (length > 0) {
        TD::DrawText(text.data(), pos, length);
        lineStart = false;
      }
      pos = end;
      if (pos >= n || pos > it->length) break;
      if (text[pos] == 13) {
        ++pos;
        // A line feed directly after the carriage return belongs to the same line break and is
        // skipped with it.
        if (pos < n && text[pos] == 10) ++pos;
        // Once the baseline lies below the item, further lines would be clipped away completely.
        if (baseline > r.bottom) break;
        baseline += spacing;
        lineStart = true;
      }
    }
    TD::SetClip(d->workRegion);
    TD::TextMode(0);
  }
  // 9. Greyed when disabled.
  if (!IsEnabled(*d, item)) {
    TD::PenPat(TD::Gray());
    TD::PenMode(11);
    TD::PaintRect(r);
    TD::PenNormal();
  }
  // 10. The list whose menu is open.
  if (item == ModDialogTools::MenuHookItem && d->inFront) TD::InvertRect(r);
  // 11.
  TD::RGBForeColor(savedFore);
  TD::RGBBackColor(savedBack);
  TD::SetPenState(pen);
  // Redrawing has wiped out the inversion of a pressed item, so it is applied again from the flag,
  // after the colours have been put back.
  if (highlighted) DoInvertItem(item);
  Graphics::EndPort(d->window, save);
}

// Changes the pixels but not the item's highlighted flag, so the caller has to call it a second
// time to undo it.
void InvertItem(DialogRecord& dialog, int32_t item) {
  if (!ValidItem(dialog, item)) return;
  WithDialog(dialog, [&] { DoInvertItem(item); });
}

void ClearItem(DialogRecord& dialog, int32_t item) {
  DialogItem* it = Item(dialog, item);
  if (it == nullptr || !IsVisible(dialog, item)) return;
  WithDialog(dialog, [&] {
    RGBColor back;
    TD::GetBackColor(back);
    TD::RGBBackColor(it->backColor);
    // The item's own rectangle: the margin around it holds its frame and
    // shadow, which its next drawing puts back, and between them what lies
    // behind the item (a panel), which that drawing does not repaint.
    if (it->kind == KindPane) {
      // A pane also covers the rectangle of its contents, which DoEraseItem clears along with the
      // tab.
      DoEraseItem(item);
    } else {
      dialog.updatePending = true;
      TD::EraseRect(it->rect);
    }
    TD::RGBBackColor(back);
  });
}

// Paints over the item with the dialog's background but does not change its visible or hidden
// field. It must be called while the item still counts as visible, because DoEraseItem skips it
// otherwise.
void HideItem(DialogRecord& dialog, int32_t item) {
  if (!ValidItem(dialog, item)) return;
  WithDialog(dialog, [&] {
    RGBColor back;
    TD::GetBackColor(back);
    TD::RGBBackColor(dialog.items[0]->backColor);
    DoEraseItem(item);
    TD::RGBBackColor(back);
  });
}

void PaintItem(DialogRecord& dialog, int32_t item, RGBColor color) {
  // Unlike HideItem this needs the contents to be on the screen; a hidden or packed dialog is left
  // alone.
  if (!dialog.contentsShown || !ValidItem(dialog, item)) return;
  WithDialog(dialog, [&] {
    RGBColor back;
    TD::GetBackColor(back);
    TD::RGBBackColor(color);
    DoEraseItem(item);
    TD::RGBBackColor(back);
  });
}

void SetInverted(int32_t item, bool on) {
  DialogRecord* d = DialogPtr;
  DialogItem* it = CurrentItem(item);
  if (d == nullptr || it == nullptr || !IsButtonLike(it->kind)) return;
  // The flag of an invisible item is dropped without drawing, so the item does not come back in
  // its pressed look.
  if (!IsVisible(*d, item)) {
    it->highlighted = false;
    return;
  }
  // Only a change inverts the item. Repeating the same state would undo it on the screen while the
  // flag stayed the same.
  if (it->highlighted != on) {
    Graphics::PortSave save;
    if (Graphics::SetPort(d->window, save)) {
      DoInvertItem(item);
      Graphics::EndPort(d->window, save);
    }
  }
  it->highlighted = on;
}

bool PointVisible(DialogRecord& dialog, Point& screenPoint, Point& windowPoint) {
  if (!dialog.visible || !dialog.open) return false;
  const Rect content = ToolkitWindows::GetWindowContentRect(dialog.macWindow);
  // For a content area with top 100 and left 50, the screen point v 130, h 80 becomes 30, 30.
  // windowPoint is set even if the result is false because the point is covered, but not when the
  // dialog is hidden or closed.
  windowPoint = Point{S16(screenPoint.v - content.top), S16(screenPoint.h - content.left)};
  ToolkitRegions::RgnHandle visible = ToolkitRegions::NewRgn();
  ToolkitWindows::GetVisibleRegion(dialog.macWindow, visible);
  const bool inside = ToolkitRegions::PtInRgn(windowPoint, visible);
  ToolkitRegions::DisposeRgn(visible);
  return inside;
}

bool ItemFullyVisible(DialogRecord& dialog, int32_t item) {
  if (!dialog.visible || !dialog.open) return false;
  Rect r;
  // Number 0 asks about the whole window, whose size is taken from a freshly read position.
  if (item > 0) {
    if (!IsVisible(dialog, item)) return false;
    r = dialog.items[item]->rect;
  } else if (item == 0) {
    ModDialogUt::UpdateWindowPosition(dialog);
    r = Rect{0, 0, S16(dialog.position.bottom - dialog.position.top), S16(dialog.position.right - dialog.position.left)};
  } else {
    return false;
  }
  const int32_t device = Graphics::GetOutputDevice(dialog.window);
  if (device != 0 && device != 1) return false;
  ToolkitRegions::RgnHandle visible = ToolkitRegions::NewRgn();
  ToolkitWindows::GetVisibleRegion(dialog.macWindow, visible);
  // Compares the rectangle with the part of the window that is not covered by others; the region
  // made for this is disposed of before returning.
  const bool meets = ToolkitRegions::RectInRgn(r, visible);
  ToolkitRegions::DisposeRgn(visible);
  return meets;
}

void ForOneDo(DialogRecord& dialog, int32_t item, ItemFlagProc proc, bool flag) {
  WithDialog(dialog, [&] {
    // Item 0 is left out, so proc is called only for numbered items.
    if (item >= 1 && item <= dialog.lastItem) proc(item, flag);
  });
}

void ForAllDo(DialogRecord& dialog, ItemFlagProc proc, bool flag) {
  WithDialog(dialog, [&] {
    // Goes from the last item to the first, the order in which the dialog is drawn, so a proc that
    // draws leaves lower numbers on top.
    for (int32_t i = dialog.lastItem; i >= 1; --i) proc(i, flag);
  });
}

// ==== events =================================================================

namespace {

// Holds the values that describe an action in progress, so that an action started from inside
// another one can give them back to it.
struct ActionState {
  int32_t item;
  uint8_t key, character, modifiers, mode;
};

ActionState SaveAction() {
  return ActionState{Tools::ActiveItem, Tools::ActiveKey, Tools::ActiveChar, Tools::ActiveModifiers,
                     Tools::ActiveSelectionMode};
}

void RestoreAction(const ActionState& s) {
  Tools::ActiveItem = s.item;
  Tools::ActiveKey = s.key;
  Tools::ActiveChar = s.character;
  Tools::ActiveModifiers = s.modifiers;
  Tools::ActiveSelectionMode = s.mode;
}

void ClearHighlight(DialogRecord& d, int32_t item) {
  DialogItem* it = Item(d, item);
  if (it == nullptr || !it->highlighted) return;
  // Cleared before the redraw, as DrawNewText would otherwise invert the item again.
  it->highlighted = false;
  if (IsVisible(d, item)) DoUpdateItemAlone(item);
}

void DragMenu(int32_t clicked, int32_t horizontal, int32_t vertical);

// Value change and execution of the current dialog's item.
void DoExecuteItem(bool toggle, Point mouse, int32_t item) {
  DialogRecord* d = DialogPtr;
  DialogItem* it = CurrentItem(item);
  if (d == nullptr || it == nullptr) return;
  // Mode 3 lets the execution below run. A click on a multiple check item that hits none of its
  // boxes sets 0 instead, and then nothing is executed or recorded.
  Tools::ActiveSelectionMode = 3;
  if (toggle && it->value != nullptr) {
    if (it->kind == KindRadioButton) {
      // A radio button is set and not toggled: it takes the value it stands for, 0 if offValue is
      // set and 1 otherwise, however often it is pressed.
      StoreByte(*it, it->part.box.offValue ? 0 : 1);
    } else if (it->kind == KindMultiCheck) {
      uint16_t set = ValueAsSet(*it);
      // An item with at most one box uses bit 0 and reacts to a click anywhere on it. No box has
      // to be searched for.
      if (it->digits <= 1) {
        set ^= 1u;
        it->part.box.lastBit = 0;
        StoreSet(*it, set);
      } else {
        it->part.box.lastBit = -1;
        Rect box = it->part.box.boxRect;
        box = Rect{S16(box.top - 1), S16(box.left - 1), S16(box.bottom + 1), S16(box.right + 1)};
        bool hit = false;
        // Moves one rectangle along the row and stops at the box under the mouse. With a box from
        // 10 to 22 and a pitch of 20, the third box with its margin covers 49 to 63 and toggles
        // bit 2, so a set of 5 becomes 1. The limit of 16 is the number of bits in the set.
        for (int16_t i = 0; i < std::min<int16_t>(it->digits, 16); ++i) {
          if (ToolkitTypes::PtInRect(mouse, box)) {
            set ^= static_cast<uint16_t>(1u << i);
            it->part.box.lastBit = i;
            StoreSet(*it, set);
            hit = true;
            break;
          }
          ToolkitTypes::OffsetRect(box, it->part.box.boxPitch, 0);
        }
        if (!hit) Tools::ActiveSelectionMode = 0;
      }
    } else {
      // Any value other than 0 counts as on, so it goes to 0 and only 0 goes to 1.
      StoreByte(*it, ValueAsByte(*it) != 0 ? 0 : 1);
    }
  }
  if (Tools::ActiveSelectionMode == 3) {
    if (MacroGate(*d, item)) Tools::SafeExecution(item, it->executeProc);
    Tools::RecordProc(d, item);
  }
  // The pressed look ends after the execution, so it is visible while executeProc runs. The redraw
  // then shows the value as executeProc left it.
  SetInverted(item, false);
  DoUpdateItemAlone(item);
}

// Waits for a second press until MouseDoubleTime has passed and then takes over the modifiers of
// that press. This holds up the caller, so it should be asked only when no other condition has
// already decided.
bool DoubleClick(uint8_t& modifiers) {
  DialogRecord* d = DialogPtr;
  if (d == nullptr) return false;
  while (ToolkitEvents::TickCount() <= MouseDoubleTime) {
    uint8_t code = 0, ch = 0, mods = 0;
    if (ANSITerm::NextEvent(d->terminal, code, ch, mods)) {
      if (code == KeyMouse || code == KeyDoubleMouse) {
        modifiers = mods;
        return true;
      }
      // Reports that the first press is still held are not an answer either way, so they are
      // dropped and the wait goes on.
      if (code == KeyMouseStillDown) continue;
      // An event that is not a press belongs to someone else, so it is handed back for the next
      // reader.
      ANSITerm::ReadAgain(d->terminal);
      return false;
    }
    // A scripted (virtual-clock) run with nothing left to read has no second
    // click coming; on a display the user may still click within the time.
    if (ToolkitBackend::Active().virtualClock && ToolkitEvents::QueuedInputs() == 0) return false;
  }
  return false;
}

// Carries out the action that belongs to the item's kind: executing, typing, dragging or opening a
// list. Callers that do their own auditing pass false for audit, as ScanForCommandChar does. False
// means that the item was refused or its kind has no action.
bool ExecuteItem(int32_t item, uint8_t code, uint8_t character, uint8_t modifiers, bool directEdit, bool audit,
                 Point mouse, const MacroValue* valueBefore = nullptr) {
  DialogRecord* d = DialogPtr;
  DialogItem* it = CurrentItem(item);
  if (d == nullptr || it == nullptr) return false;
  if (!IsExecutable(*d, item)) return false;
  if (audit && !Tools::AuditBeforeProc(d, item)) return false;
  Tools::ActiveItem = item;
  Tools::ActiveKey = code;
  Tools::ActiveChar = character;
  Tools::ActiveModifiers = modifiers;
  LastSelectedItem = item;
  // Keeps the value from before the action, which RestoreLastValue assigns when the action is to
  // be taken back.
  StoreItemValue(*d, item, d->lastValue, false);
  // A command key that stepped a list has changed its value already: the
  // value to go back to is the one before the step.
  if (valueBefore != nullptr) d->lastValue.value = *valueBefore;
  bool result = true;
  switch (it->kind) {
    case KindButton:
    case KindSwitch:
    case KindRadioButton:
    case KindCheckBox:
    case KindMultiCheck:
    case KindFramedBool:
    case KindPane: {
      SetInverted(item, true);
      const bool configuring = Tools::ConfigMode == 1 || Tools::ConfigMode == 3;
      // While recording outside configuration, a Control click runs the item but leaves its value
      // as it is.
      const bool toggle = !(RecordingActive && !configuring && (modifiers & ModControl) != 0);
      DoExecuteItem(toggle, mouse, item);
      break;
    }
    case KindText:
    case KindFramedText:
    case KindFramedNumber:
    case KindOffscreen:
    case KindGWindow:
    case KindUser: DoExecuteItem(false, mouse, item); break;
    case KindDrag:
      if (it->executeAlways) {
        Tools::SafeExecution(item, it->executeProc);
      } else {
        uint8_t mods = modifiers;
        // The order matters. DoubleClick waits and reads events, so it comes last and is reached
        // only if nothing before it already asks for typing.
        if (RecordingActive || it->editOnClick || directEdit || DoubleClick(mods)) {
          EditText(item);
        } else {
          // A plain drag field is its own vertical target and has no horizontal one. A KindDrag2
          // item instead passes two other items as targets.
          DragMenu(item, 0, item);
        }
      }
      break;
    case KindDrag2:
      if (!RecordingActive) DragMenu(item, it->part.drag2.targetA, it->part.drag2.targetB);
      break;
    case KindEditText: EditText(item); break;
    case KindList: ModDialogPopup::PopupMenu(item); break;
    default: result = false; break;
  }
  if (audit) Tools::AuditAfterProc(d, item);
  // Taken before the mode is reset in the next line, so that the outcome can still be asked for
  // later.
  LastSelectionMode = Tools::ActiveSelectionMode;
  Tools::ActiveSelectionMode = 0;
  Tools::ActiveItem = 0;
  Tools::ActiveKey = 0;
  return result;
}

// Calls the global filter with an empty event, current dialog kept.
void IdleFilter(DialogRecord& d) {
  uint8_t code = 0, ch = 0, mods = 0;
  // The codes are local, so whatever the filter writes into them is dropped.
  GlobalEventFilter(d.terminal, &d, code, ch, mods, false);
}

// Local (window) point of a global one.
Point LocalOf(DialogRecord& d, Point global) {
  const Rect content = ToolkitWindows::GetWindowContentRect(d.macWindow);
  return Point{S16(global.v - content.top), S16(global.h - content.left)};
}

// Follows the mouse while the button is down and tells whether the press counts. False ends the
// click without an action.
bool TrackControl(int32_t item) {
  DialogRecord* d = DialogPtr;
  DialogItem* it = CurrentItem(item);
  if (d == nullptr || it == nullptr || !IsVisible(*d, item)) return false;
  // An item that cannot be executed still returns true, so that the click can reach its help or
  // the configuration in MouseSelection.
  if (!it->executable || !IsEnabled(*d, item)) return true;
  if (it->kind == KindDrag || it->kind == KindDrag2) {
    // Drag fields need the button to be down still, unless they act on the press itself.
    return it->actOnPress || (ToolkitEvents::StillDown() && !AbortAction);
  }
  if (!IsButtonLike(it->kind)) return true;
  it->highlighted = false;
  const uint32_t start = ToolkitEvents::TickCount();
  // Tracking starts where the button went down (reading the mouse now would
  // take the movements that follow).
  Point global = ANSIEvents::TheEvent.where;
  for (;;) {
    // The item lights up only while the mouse is inside it, so the user can see whether letting go
    // would count.
    SetInverted(item, ToolkitTypes::PtInRect(LocalOf(*d, global), it->rect));
    ForceUpdate(*d);
    // The global filter gets its idle calls only after six ticks, so a short click goes through
    // without them.
    if (ToolkitEvents::TickCount() - start >= 6) IdleFilter(*d);
    if (it->actOnPress || AbortAction) break;
    if (!ToolkitEvents::TrackMouse(global)) {
      // The place where the button was released decides. Leaving the item before letting go ends
      // with highlighted false and so cancels the press.
      SetInverted(item, ToolkitTypes::PtInRect(LocalOf(*d, global), it->rect));
      break;
    }
  }
  return it->highlighted;
}

// Finds the item under the press and decides between moving it, configuring it, showing help and
// executing it. True means that the click was used, even if no action followed.
bool MouseSelection(uint8_t modifiers, bool configuration, bool doubleClick, UpdateBackgroundProc updateProc) {
  DialogRecord* d = DialogPtr;
  if (d == nullptr || AbortAction) return false;
  const bool option = configuration && (modifiers & ModOption) != 0;
  const bool command = configuration && (modifiers & ModCommand) != 0;
  const bool shift = (modifiers & ModShift) != 0;
  // Command with Shift also finds items that are not visible, so that hidden ones can be reached
  // for configuring.
  const bool showHidden = command && shift;
  if (!d->configurable && (option || command)) return false;
  const Point global = ANSIEvents::TheEvent.where;
  if (!ToolkitTypes::PtInRect(global, ToRect(d->position))) return false;
  const Point local = LocalOf(*d, global);
  int32_t hit = 0;
  // The normal search goes upward, since lower numbers lie on top. With Option and Command, or
  // Command and Shift, it goes downward and so reaches an item lying under another: with 10 items
  // the first tried is 10.
  const bool downward = (option && command) || showHidden;
  for (int32_t k = 1; k <= d->lastItem && hit == 0; ++k) {
    const int32_t i = downward ? d->lastItem + 1 - k : k;
    DialogItem* it = Item(*d, i);
    if (it == nullptr) continue;
    if (!(IsVisible(*d, i) || showHidden)) continue;
    // Disabled items take no normal click, but they can be found while Option or Command is used
    // for configuring.
    if (!(IsEnabled(*d, i) || option || command)) continue;
    if (ToolkitTypes::PtInRect(local, it->rect)) hit = i;
  }
  if (hit == 0) return false;
  DialogItem* it = d->items[hit];
  if (option) {
    Point at = local;
    ModDialogDrag::DragItem(hit, at, command);
    return true;
  }
  // A double click on a drag field types its value: it acts whether or not
  // the button is still held (a quick double click has released it by now).
  const bool typeValue = doubleClick && (it->kind == KindDrag || it->kind == KindDrag2);
  // An item without a value variable uses up the click and does nothing. The same holds for a
  // press that TrackControl did not confirm.
  if (it->value == nullptr || (!typeValue && !TrackControl(hit))) return true;
  if (command) {
    SetInverted(hit, false);
    int32_t configured = hit;
    ModDialogConfig::ConfigureDialog(*d, configured, updateProc);
  } else if (Tools::SafeHelpProc(d->helpProc, hit)) {
    ClearHighlight(*d, hit);
  } else if (IsExecutable(*d, hit)) {
    // Asks ExecuteItem to type into a drag field at once and so skips its wait for a second click.
    const bool direct = doubleClick || (modifiers & (ModControl | ModShift)) != 0;
    if (!ExecuteItem(hit, doubleClick ? KeyDoubleMouse : KeyMouse, 0, modifiers, direct, true, local)) {
      // ExecuteItem takes the pressed look away itself only when it gets to the action, so it is
      // removed here after a refusal.
      ClearHighlight(*d, hit);
    }
  }
  return true;
}

// With anyModifier a key other than a character matches by its code alone, and a character is
// capitalised before the comparison, so keyChar has to be stored as a capital. Without it the
// modifiers must be equal exactly and the character as typed.
bool CommandCharMatches(const DialogItem& it, uint8_t keyCode, char keyChar, uint8_t code, uint8_t character,
                        uint8_t modifiers) {
  if (code != keyCode) return false;
  if (it.anyModifier) {
    if (code != KeyCharacter) return true;
    if (Strings::Cap(static_cast<char>(character)) == keyChar) return true;
  }
  if ((modifiers & ModAll) != it.keyModifiers) return false;
  return code != KeyCharacter || static_cast<char>(character) == keyChar;
}

// The command-key search in the current dialog.
bool ScanForCommandChar(uint8_t code, uint8_t character, uint8_t modifiers) {
  DialogRecord* d = DialogPtr;
  if (d == nullptr) return false;
  // Goes down from the highest item that has a key, and the first match decides. If two items
  // share a key, the one with the higher number gets it.
  for (int32_t i = d->lastKeyItem; i >= 1; --i) {
    if (!CommandKeyMatches(*d, i, code, character, modifiers)) continue;
    DialogItem* it = d->items[i];
    // The key belongs to this item but may be used only while its dialog is in front. The search
    // in this dialog ends instead of trying lower items.
    if (it->frontOnly && !d->inFront) return false;
    if (Tools::SafeHelpProc(d->helpProc, i)) return false;
    // A refusal by the audit counts as taken, so that the key is not offered to other dialogs.
    if (!Tools::AuditBeforeProc(d, i)) return true;
    bool result = true;
    switch (it->kind) {
      case KindButton:
      case KindSwitch:
        SetInverted(i, true);
        result = ExecuteItem(i, code, character, modifiers, false, false, Point{});
        break;
      case KindMultiCheck: return true;
      case KindDrag:
      case KindEditText: EditText(i); break;
      case KindList:
        // A list with a second key is stepped by its keys. One without it opens its menu through
        // ExecuteItem.
        if (it->part.list.decKeyCode > 1) {
          const int32_t value = ValueAsByte(*it);
          const int32_t count = it->part.list.entryCount;
          int32_t next;
          bool givenUp = false;
          if (code == it->keyCode && static_cast<char>(character) == it->keyChar) {
            next = value + 1;
            // Values count from 0 and ItemEnabled from 1, hence the added 1. A single disabled
            // entry is stepped over: from value 2 of 5 entries, with value 3 disabled, the next
            // value is 4.
            if (!ModDialogUt::ItemEnabled(*d, i, S16(next + 1))) next = value + 2;
            // The list does not wrap round at its ends; a step past the last or the first entry is
            // dropped.
            givenUp = next >= count;
          } else {
            next = value - 1;
            if (!ModDialogUt::ItemEnabled(*d, i, S16(next + 1))) next = value - 2;
            givenUp = next < 0;
          }
          if (!givenUp && ModDialogUt::ItemEnabled(*d, i, S16(next + 1))) {
            MacroItem before;
            // ExecuteItem would save the value after the step, so the one from before is taken
            // here and handed over.
            StoreItemValue(*d, i, before, false);
            StoreByte(*it, static_cast<uint8_t>(next));
            result = ExecuteItem(i, code, character, modifiers, false, false, Point{}, &before.value);
          }
        } else {
          result = ExecuteItem(i, code, character, modifiers, false, false, Point{});
        }
        break;
      default: result = ExecuteItem(i, code, character, modifiers, false, false, Point{}); break;
    }
    Tools::AuditAfterProc(d, i);
    return result;
  }
  return false;
}

// Moves to the next typing field after the one edited last and wraps round at the end. With 5
// items and item 4 edited last it tries 5, 0, 1, 2 and 3. One field is entered at most.
void ScanForNextEditItem() {
  DialogRecord* d = DialogPtr;
  if (d == nullptr) return;
  const int32_t count = d->lastItem + 1;
  const int32_t start = std::clamp<int32_t>(d->editItem, 0, d->lastItem);
  for (int32_t k = 1; k < count; ++k) {
    const int32_t i = (start + k) % count;
    DialogItem* it = Item(*d, i);
    if (it == nullptr || (it->kind != KindDrag && it->kind != KindEditText) || !IsExecutable(*d, i)) continue;
    if (Tools::SafeHelpProc(d->helpProc, i)) return;
    // an item that is not executable or refused by its audit is only not entered: nothing to undo
    (void)ExecuteItem(i, 0, 0, 0, true, true, Point{});
    return;
  }
}

void GrowLines(DialogRecord& d, bool draw) {
  if (d.contentsShown) ModDialogTools::ResizeIcon(d, 0, draw);
}

// Value dragging.
void DragMenu(int32_t clicked, int32_t horizontal, int32_t vertical) {
  ModDialogDrag::DragMenu(clicked, horizontal, vertical);
}

}  // namespace

bool IsExecutable(DialogRecord& dialog, int32_t item) {
  DialogItem* it = Item(dialog, item);
  // The active pane is not looked at here, which sets this apart from IsVisible: an item on
  // another pane can still be executable by its key or in playback.
  return it != nullptr && it->executable && IsEnabled(dialog, item) && it->visible && !it->hidden;
}

bool CommandKeyMatches(DialogRecord& dialog, int32_t item, uint8_t code, uint8_t character, uint8_t modifiers) {
  DialogItem* it = dialog.open ? Item(dialog, item) : nullptr;
  // Codes 0 and 1 mean that no key is assigned.
  if (it == nullptr || it->keyCode <= 1) return false;
  bool match = CommandCharMatches(*it, it->keyCode, it->keyChar, code, character, modifiers);
  // The second key of a list shares the modifier settings of the first; only its code and
  // character are its own.
  if (!match && it->kind == KindList && it->part.list.decKeyCode > 1) {
    match = CommandCharMatches(*it, it->part.list.decKeyCode, it->part.list.decKeyChar, code, character, modifiers);
  }
  return match && IsExecutable(dialog, item);
}

// Handles one event for a dialog and returns whether it was used. It makes the dialog current,
// clears the action state and acts on the code. Keys that no case claims go to the command keys of
// this dialog, then to those of the others, and finally to RecordProc.
bool Process(DialogRecord& dialog, uint8_t code, uint8_t character, uint8_t modifiers,
             UpdateBackgroundProc updateProc) {
  if (!dialog.open) return false;
  Graphics::PortSave save;
  if (!Graphics::SetPort(dialog.window, save)) return false;
  DialogPtr = &dialog;
  Tools::ActiveItem = 0;
  Tools::ActiveKey = 0;
  Tools::ActiveSelectionMode = 0;
  Tools::ActiveModifiers = modifiers;
  LastSelectionMode = 0;
  Tools::ConversionOK = true;
  // Once the program is ending, the dialog is marked done and cancelled and the event is dropped,
  // so that a loop waiting on these flags can finish.
  if (MacEnv::Terminated) {
    dialog.done = true;
    dialog.cancelled = true;
    Graphics::EndPort(dialog.window, save);
    return false;
  }
  // From 2 upward the mode follows Caps Lock: 3 with it and 2 without. Modes 0 and 1 are fixed.
  // Clicks configure in modes 1 and 3.
  if (Tools::ConfigMode >= 2) Tools::ConfigMode = (modifiers & ModCapsLock) != 0 ? 3 : 2;
  const bool ownWindow = ANSITerm::ActiveWindow() == dialog.macWindow;
  bool handled = false;
  bool unprocessed = false;
  switch (code) {
    case KeyNone:
    case KeyHandled: break;
    case KeyCharacter:
      // A Tab without modifiers goes to the next typing field. With a modifier it is treated as a
      // command key like other characters.
      if (character == 9 && (modifiers & ModAll) == 0) {
        ScanForNextEditItem();
        handled = true;
      } else {
        unprocessed = true;
      }
      break;
    case KeyEnter: {
      // Enter opens the field edited last once more. Without such a field, or if its audit
      // refuses, the key stays unhandled.
      const int32_t edit = dialog.editItem;
      if (edit >= 1 && edit <= dialog.lastItem && IsExecutable(dialog, edit) && Tools::AuditBeforeProc(&dialog, edit)) {
        Tools::ActiveItem = edit;
        EditText(edit);
        Tools::AuditAfterProc(&dialog, edit);
        Tools::ActiveItem = 0;
        handled = true;
      }
      break;
    }
    case KeyHelp: handled = Tools::SafeHelpProc(dialog.helpProc, 0); break;
    case KeyMouse:
      if (ownWindow) {
        const uint32_t when = ANSIEvents::TheEvent.when;
        // With a double-click time of 30, a press at tick 1000 sets the limit to 1030. A press at
        // 1020 is then a double one and moves the limit to 1050.
        const bool isDouble = when <= MouseDoubleTime;
        MouseDoubleTime = when + ToolkitEvents::GetDblTime();
        handled = MouseSelection(modifiers, Tools::ConfigMode == 1 || Tools::ConfigMode == 3, isDouble, updateProc);
      }
      break;
    case KeyDoubleMouse: handled = MouseSelection(modifiers, false, true, updateProc); break;
    case KeyTripleMouse:
      // The third of three quick clicks presses a button once more, as
      // each click before it did (a step button clicked three times steps
      // three times); it does not open a field's typing again.
      if (ownWindow) handled = MouseSelection(modifiers, false, false, updateProc);
      break;
    case KeyMouseStillDown: break;
    case KeyDeactivate:
      if (ownWindow) {
        handled = true;
        GrowLines(dialog, false);
        // When the whole program goes to the background the dialog stays active, so deactivateProc
        // runs only for a change between windows. It also runs only for an active dialog, so that
        // it stays paired with activateProc.
        if (!MacEnv::gInBackground) {
          if (dialog.active) dialog.deactivateProc();
          dialog.active = false;
          dialog.inFront = false;
        }
      }
      break;
    case KeyActivate:
      if (ownWindow) {
        handled = true;
        if (dialog.packed) Unpack(dialog);
        GrowLines(dialog, true);
        if (!dialog.active) dialog.activateProc();
        dialog.active = true;
        dialog.inFront = true;
      }
      break;
    case KeyUpdate:
      handled = true;
      if (ownWindow) {
        Update(dialog);
      } else if (updateProc != nullptr) {
        updateProc();
      }
      break;
    case KeyWindow:
      if (ownWindow) {
        // always TRUE: only raises the window
        (void)ToFront(dialog, false);
        handled = true;
        if (dialog.packed) Unpack(dialog);
        GrowLines(dialog, true);
        dialog.activateProc();
        dialog.inFront = true;
        dialog.active = true;
      }
      break;
    case KeyMoved:
      if (ownWindow) {
        handled = true;
        ModDialogUt::UpdateWindowPosition(dialog);
      }
      break;
    case KeyResized:
      if (ownWindow) {
        handled = true;
        ModDialogUt::UpdateWindowPosition(dialog);
        // Item 0 tells the dialog's itemProc that the window itself has changed.
        dialog.itemProc(0);
      }
      break;
    case KeyShowWindow:
      Show(dialog);
      handled = true;
      break;
    case KeyWindowClose:
      if (ownWindow) handled = DoCloseWindow(dialog);
      break;
    // The number -2 stands for a menu choice; Perform reads steps with this number in the same
    // way.
    case KeyMenuBar: Tools::RecordProc(DialogPtr, -2); break;
    case KeyOSEvent:
      if (!dialog.packed) GrowLines(dialog, character != 0);
      handled = true;
      break;
    default: unprocessed = true; break;
  }
  // A handler may have closed the dialog. Its window can then no longer take part in giving back
  // the port, so the saved port is set directly.
  if (dialog.open && dialog.window != nullptr) {
    Graphics::EndPort(dialog.window, save);
  } else {
    ToolkitDraw::SetPort(save.port);
  }
  if (unprocessed && dialog.open && dialog.commandKeysOn) {
    bool taken = ScanForCommandChar(code, character, modifiers);
    // Command keys work across dialogs: each other open dialog is made current for its own search,
    // until one takes the key.
    for (DialogRecord* other = ModDialogTools::RootDialog.next; !taken && other != nullptr; other = other->next) {
      if (other == &dialog) continue;
      DialogState state;
      if (!ModDialogTools::GetState(state, other)) continue;
      taken = ScanForCommandChar(code, character, modifiers);
      ModDialogTools::ResetState(state);
    }
    if (taken) {
      handled = true;
    } else {
      // No item took the key, so it is reported as -1 with the key in the Active values. Playing
      // back such a step hands the key to notProcessedFilter.
      DialogPtr = &dialog;
      Tools::ActiveKey = code;
      Tools::ActiveChar = character;
      Tools::ActiveModifiers = modifiers;
      Tools::RecordProc(&dialog, -1);
      Tools::ActiveKey = 0;
    }
  }
  // Comes last, since the handlers above may have changed items in other dialogs too.
  ModDialogTools::ForAllDo(&ModDialogTools::ConditionalUpdate);
  return handled;
}

// The active item is a bare number that belongs to the current dialog, so another dialog gets 0.
int32_t GetActiveItem(DialogRecord& dialog) { return &dialog == DialogPtr ? Tools::ActiveItem : 0; }

void GetActiveKey(uint8_t& code, uint8_t& character, uint8_t& modifiers) {
  code = Tools::ActiveKey;
  character = Tools::ActiveChar;
  modifiers = Tools::ActiveModifiers;
}

uint8_t GetSelectionMode() { return Tools::ActiveSelectionMode; }

bool SelectingFromList() {
  DialogItem* it = CurrentItem(Tools::ActiveItem);
  return Tools::ActiveSelectionMode == 1 && it != nullptr && it->kind == KindList;
}

uint8_t KeyDown() { return ANSITerm::KeyDown(); }

// Runs only the item's executeProc: the value is not changed, and there is no macro gate, audit or
// recording. The action state is saved around it, so it can be called from inside another item's
// executeProc.
void Execute(DialogRecord& dialog, int32_t item) {
  DialogItem* it = Item(dialog, item);
  if (it == nullptr) return;
  const ActionState saved = SaveAction();
  DialogState state;
  if (ModDialogTools::GetState(state, &dialog)) {
    Tools::ActiveItem = item;
    Tools::ActiveKey = 0;
    Tools::ActiveChar = 0;
    Tools::ActiveSelectionMode = 3;
    Tools::SafeExecution(item, it->executeProc);
    ModDialogTools::ResetState(state);
  }
  RestoreAction(saved);
}

// Lets the user type into the item and runs its executeProc only if the input was accepted and
// changed something. The old value is kept in lastValue first, for RestoreLastValue.
void EditText(int32_t item) {
  DialogRecord* d = DialogPtr;
  DialogItem* it = CurrentItem(item);
  if (d == nullptr || it == nullptr) return;
  StoreItemValue(*d, item, d->lastValue, false);
  d->editItem = S16(item);
  LastSelectedItem = item;
  // The text is copied, because the editing writes into the variable itself and nothing would be
  // left to compare with.
  const std::string before = it->valueKind == ValueText && TextVariable(*it) != nullptr
                                 ? Strings::ToStd(Strings::CStr(TextVariable(*it), it->length + 1))
                                 : std::string();
  const double valueBefore = ValueAsReal(*it);
  const bool accepted = ModDialogTools::DoEditText(item, it->rect, it->kind == KindEditText, true);
  bool changed = false;
  if (accepted) {
    if (it->valueKind == ValueText && TextVariable(*it) != nullptr) {
      changed = Strings::ToStd(Strings::CStr(TextVariable(*it), it->length + 1)) != before;
    } else {
      // A number that could not be converted does not count as changed. Typing 5 over 5 runs
      // nothing, unless executeOnEntry asks for it on each accepted entry.
      changed = Tools::ConversionOK && (ValueAsReal(*it) != valueBefore || it->executeOnEntry);
    }
  }
  if (changed) {
    Tools::ActiveSelectionMode = 3;
    if (MacroGate(*d, item)) Tools::SafeExecution(item, it->executeProc);
    Tools::RecordProc(d, d->editItem);
  }
  // The item is redrawn even if the input was refused, so that the field shows the stored value
  // again and not what was typed.
  it->updateProc();
  if (IsVisible(*d, item)) {
    Graphics::PortSave save;
    if (Graphics::SetPort(d->window, save)) {
      it->drawProc(item);
      d->updatePending = true;
      Graphics::EndPort(d->window, save);
    }
  }
}

// ==== values =================================================================

void StoreItemValue(DialogRecord& dialog, int32_t item, MacroItem& step, bool relative) {
  ModDialogTools::StoreItemValue(dialog, item, step, relative);
}

namespace {

// Performs a step; `relative` adds the step's value instead of assigning it;
// a restore assigns every kind (no boolean toggle either).
void Perform(DialogRecord& dialog, MacroItem& step, bool execute, bool relative, bool restore);

}  // namespace

void PlaybackItem(DialogRecord& dialog, MacroItem& step, bool execute) {
  // The flag from the step before decides whether this one adds or assigns, because Perform moves
  // RelativeChange into WasRelativeChange at its end.
  Perform(dialog, step, execute, Tools::WasRelativeChange, false);
}

namespace {

// The step's item number selects the action: -2 is a menu choice, -1 a key that no item took, and
// a valid item number a value or a key assignment. With execute false the value is stored and
// drawn, but executeProc does not run.
void Perform(DialogRecord& dialog, MacroItem& step, bool execute, bool relative, bool restore) {
  if (!dialog.open) return;
  DialogState state;
  if (!ModDialogTools::GetState(state, &dialog)) return;
  const int32_t n = step.item;
  if (n == -2) {
    // Unused menu slots have an empty name, so a step without a name must not be compared with
    // them.
    if (step.text[0] != 0) {
      for (int16_t slot = 2; slot <= 40; ++slot) {
        char name[80] = {};
        ModMenus::GetMenuName(slot, name);
        if (!Strings::EqualCap(name, step.text)) continue;
        if (step.keyAssignment) {
          ModMenus::SetCommandKey(slot, step.value.int32, static_cast<char>(step.keyChar));
        } else if (execute) {
          ModMenus::ExecuteMenuProc(slot, static_cast<int16_t>(step.value.int32));
        }
        break;
      }
    }
  } else if (n == -1) {
    if (execute) {
      // Copies are handed over, so changes by the filter do not reach the recorded step.
      uint8_t code = step.keyCode, ch = step.keyChar, mods = step.modifiers;
      dialog.notProcessedFilter(code, ch, mods);
    }
  } else if (DialogItem* it = Item(dialog, n)) {
    if (step.keyAssignment) {
      if (step.secondKey) {
        if (it->kind == KindList) {
          it->part.list.decKeyCode = step.keyCode;
          char ch = static_cast<char>(step.keyChar);
          // CommandCharMatches capitalises the typed character when any modifier is allowed, so
          // the stored one has to be a capital to match.
          if (it->anyModifier && step.keyCode == KeyCharacter) ch = Strings::Cap(ch);
          it->part.list.decKeyChar = ch;
        }
      } else {
        ModDialogUt::SetCommandKey(dialog, n, step.keyCode, static_cast<char>(step.keyChar), step.modifiers,
                                   step.anyModifiers, step.frontOnly);
      }
    } else if (IsExecutable(dialog, n) && !Tools::SafeHelpProc(dialog.helpProc, n) &&
               Tools::AuditBeforeProc(&dialog, n)) {
      // Which field of the value is read depends on the item's valueKind and not on a mark in the
      // step, so a step fits only an item of the kind it was recorded from.
      const MacroValue& v = step.value;
      if (it->value != nullptr) {
        switch (it->valueKind) {
          case ValueReal:
          case ValueReal32:
          case ValueInt32:
          case ValueWord16:
          case ValueInt16: {
            // A 16-bit word travels in the 32-bit field: its values and
            // differences do not fit a signed 16-bit number.
            const double x = it->valueKind == ValueReal     ? v.real
                             : it->valueKind == ValueReal32 ? v.real32
                             : it->valueKind == ValueInt32 || it->valueKind == ValueWord16 ? v.int32
                                                                                          : v.pair.word;
            // A restore assigns; only a relative record adds.
            (void)StoreReal(*it, relative ? ValueAsReal(*it) + x : x);  // a number kind; the integer kinds get a whole number: it cannot be refused
            break;
          }
          case ValueSet16:
            // An absolute step carries the whole set in word. A relative one names a bit in
            // second, and the sign of word switches it: from set 5, bit 1 with word 0 gives 7, and
            // bit 0 with word -1 gives 4.
            if (!relative) {
              StoreSet(*it, static_cast<uint16_t>(v.pair.word));
            } else if (v.pair.second >= 0 && v.pair.second <= 15) {
              const uint16_t bit = static_cast<uint16_t>(1u << v.pair.second);
              const uint16_t set = ValueAsSet(*it);
              StoreSet(*it, v.pair.word >= 0 ? static_cast<uint16_t>(set | bit) : static_cast<uint16_t>(set & ~bit));
            }
            if (it->kind == KindMultiCheck) it->part.box.lastBit = v.pair.second;
            break;
          case ValueBool:
            // A relative boolean is a toggle.
            StoreByte(*it, !restore && Tools::RelativeChange ? (ValueAsByte(*it) != 0 ? 0 : 1) : (v.boolean ? 1 : 0));
            break;
          case ValueByte:
            if (it->kind == KindList || it->kind == KindFramedList) {
              const int32_t count = it->part.list.entryCount;
              if (!relative) {
                // Entries count from 1 and values from 0. If the entry is disabled, the list keeps
                // its value.
                if (ModDialogUt::ItemEnabled(dialog, n, S16(v.pair.word + 1))) {
                  StoreByte(*it, static_cast<uint8_t>(v.pair.word));
                  if (it->part.list.toggleSet != nullptr) *it->part.list.toggleSet = static_cast<uint16_t>(v.pair.second);
                }
              } else {
                const int32_t diff = v.pair.word;
                // The sum is held inside the list: value 3 plus 4 with 6 entries gives 5. An empty
                // list gives 0.
                int32_t next = std::clamp<int32_t>(ValueAsByte(*it) + diff, 0, std::max(count - 1, 0));
                // A disabled entry is passed in the direction of the step, but only by one place.
                // If that one is disabled as well, the value stays.
                if (!ModDialogUt::ItemEnabled(dialog, n, S16(next + 1))) {
                  if (diff >= 1 && next + 1 < count) ++next;
                  if (diff < 0 && next > 0) --next;
                }
                if (ModDialogUt::ItemEnabled(dialog, n, S16(next + 1))) {
                  StoreByte(*it, static_cast<uint8_t>(next));
                  if (it->part.list.toggleSet != nullptr) {
                    *it->part.list.toggleSet =
                        static_cast<uint16_t>(*it->part.list.toggleSet | static_cast<uint16_t>(v.pair.second));
                  }
                }
              }
            } else if (relative) {
              // A sum above the byte's range is clamped to 255.
              StoreByte(*it, static_cast<uint8_t>(std::clamp<int32_t>(ValueAsByte(*it) + v.pair.word, 0, 255)));
            } else {
              StoreByte(*it, static_cast<uint8_t>(std::clamp<int32_t>(v.pair.word, 0, 255)));
            }
            break;
          case ValueText: {
            char* text = TextVariable(*it);
            // Copies at most 79 characters and leaves room for the closing zero: a length of 21
            // takes 20. A length of 0 gives -1 here, and then nothing is written.
            const int32_t count = std::min<int32_t>(79, it->length - 1);
            if (text != nullptr && count >= 0) {
              int32_t i = 0;
              for (; i < count && step.text[i] != 0; ++i) text[i] = step.text[i];
              text[i] = 0;
            }
            break;
          }
          default: break;
        }
      }
      // Checked directly after storing, before executeProc or the drawing can read the value.
      ModDialogUt::CheckOneValue(dialog, n);
      if (!execute) {
        Tools::WasRelativeChange = Tools::RelativeChange;
        Tools::RelativeChange = false;
      }
      // executeProc can ask for the active item and key, so they are set as if the recorded action
      // were happening now.
      Tools::ActiveItem = n;
      Tools::ActiveKey = step.keyCode;
      Tools::ActiveChar = step.keyChar;
      Tools::ActiveModifiers = step.modifiers;
      Tools::ActiveSelectionMode = 3;
      if (execute && MacroGate(dialog, n)) {
        // A button or switch looks pressed while its executeProc runs, as with a click.
        // SetInverted below ends that.
        if ((it->kind == KindButton || it->kind == KindSwitch) && IsVisible(dialog, n)) SetInverted(n, true);
        Tools::SafeExecution(n, it->executeProc);
      }
      SetInverted(n, false);
      DoUpdateItemAlone(n);
      Tools::AuditAfterProc(&dialog, n);
      Tools::ActiveItem = 0;
      Tools::ActiveKey = 0;
      Tools::ActiveSelectionMode = 0;
    }
  }
  // Moves the flag on for the next step and clears it, so that one setting of RelativeChange makes
  // a single following step relative.
  Tools::WasRelativeChange = Tools::RelativeChange;
  Tools::RelativeChange = false;
  ModDialogTools::ResetState(state);
}

}  // namespace

// lastIndex is itself included. A step with item 0 ends the list earlier, and a null list plays
// nothing.
void Playback(DialogRecord& dialog, MacroItem* steps, int32_t lastIndex) {
  for (int32_t i = 0; steps != nullptr && i <= lastIndex; ++i) {
    if (steps[i].item == 0) break;
    PlaybackItem(dialog, steps[i], true);
  }
}

void RestoreLastValue(DialogRecord& dialog) {
  Tools::ConversionOK = true;
  // Works on a copy, because Perform takes the step by a reference it could write through.
  // executeProc is not run; the old value is only stored and drawn.
  MacroItem step = dialog.lastValue;
  // The last value is absolute: it is assigned, never added.
  Perform(dialog, step, false, false, true);
}

// ==== module =================================================================

void InitModule() {
  ModuleInit();
  DialogPtr = &ModDialogTools::RootDialog;
  LastSelectedItem = 0;
  LastSelectionMode = 0;
  RecordingActive = false;
  // Only a starting value; the file test at the end of this function decides.
  WriteAllDialogs = false;
  AbortAction = false;
  MouseDoubleTime = 0;
  Tools::ActiveItem = 0;
  Tools::ActiveKey = Tools::ActiveChar = Tools::ActiveModifiers = Tools::ActiveSelectionMode = 0;
  Tools::MenuHookItem = 0;
  Tools::InputString[0] = 0;
  Tools::ConversionOK = true;
  // Mode 2 is the one in which Process lets Caps Lock switch configuring on and off.
  Tools::ConfigMode = 2;
  Tools::RelativeChange = false;
  Tools::WasRelativeChange = false;
  // The global hooks get procedures that do nothing, because the code above calls them without
  // testing for null.
  Tools::UserEventFilter = &ModDialogUt::NoFilterProc;
  Tools::RecordProc = &ModDialogUt::NoRecordProc;
  Tools::AuditBeforeProc = &ModDialogUt::NoAuditBefore;
  Tools::AuditAfterProc = &ModDialogUt::NoAuditAfter;
  Tools::DefaultLoopProc = &ModDialogUt::NoItem;
  Tools::MinAccessLevel = 0;
  IODialog::DiaFilesPath[0] = 0;
  ModDialogUt::ClearRecord(ModDialogTools::RootDialog);
  ModDialogPopup::InitModule();
  // Both files are looked for only here, so adding or removing one has no effect until the next
  // call of InitModule.
  MacEnv::CombinedNames = TellTaleFile::Exists("CombinedNames.On");
  WriteAllDialogs = TellTaleFile::Exists("WriteAllDialogs.On");
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are started, so that a call coming back here from one of them
  // returns at once and does not start them again.
  done = true;
  ModDialogTools::ModuleInit();
  ANSITerm::ModuleInit();
  ModWindow::ModuleInit();
  TellTaleFile::ModuleInit();
}

}  // namespace ModDialog
