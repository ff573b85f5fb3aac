// DialogUt: see DialogUt.h.
#include "ui/dialogs/DialogUt.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <string>

#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "ui/windows/MacEnv.h"
#include "records/StimBase.h"
#include "records/SECMBase.h"
#include "records/Stim.h"
#include "records/Tree.h"
#include "records/StimDecode.h"
#include "hooks/MenuBar.h"
#include "hooks/TraceListCalls.h"
#include "config/Setup.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"

namespace DialogUt {

using namespace DialogTypes;

namespace {

// The listing goes to the key file while it is open, else to the Notebook.
IOBase::ByteFile IOHandle;
// IOOpen picks the sink for the two writers below. IOWrite matters only while a file is open: it
// turns false at the first failed write, after which the writers skip their output, so SaveKeys
// can run the whole listing and test the result once at the end.
bool IOOpen = false;
bool IOWrite = false;

void WriteString(const std::string& text) {
  if (!IOOpen) {
    TermIO::WriteString(Strings::CStr::Of(text));
    return;
  }
  if (!IOWrite || text.empty()) return;
  int32_t count = static_cast<int32_t>(text.size());
  // The result goes straight into IOWrite, so one failure stops the rest of the listing. Empty
  // text has already returned above and cannot change the flag.
  IOWrite = IOBytes::Write(IOHandle, count, text.data());
}

void WriteLn() {
  if (!IOOpen) {
    TermIO::WriteLn();
    return;
  }
  if (!IOWrite) return;
  int32_t count = 0;
  IOWrite = IOBytes::WriteLine(IOHandle, count, "");
}

// AlignText works in place on a char array, so the text makes a round trip through a local buffer.
// The returned string ends at the first zero byte.
std::string Pad(std::string s, size_t column) {
  char text[256] = {};
  Strings::AssignStd(text, s);
  MacrosTools::AlignText(text, static_cast<int32_t>(column));
  return text;
}

// AppendKey adds to what the buffer holds, so the buffer must start out empty.
std::string KeyText(uint8_t code, uint8_t ch, uint8_t mods, bool any, bool front, bool quoted) {
  char text[80] = {};
  MacrosTools::AppendKey(code, ch, mods, any, front, quoted, text);
  return text;
}

// The function key of a window-switch item of the Windows menu: the state's
// function-key table holds one entry per switch target, target n being item
// FirstSwitchItem + n (the key-file loader fills it the same way); 0 for
// any other item.
int32_t SwitchFunctionKey(int32_t menu, int32_t item) {
  // Menu 0 is refused before the comparison, so an unset MainMenu of 0 does not match. A
  // FirstSwitchItem below 1 means that there are no switch items.
  if (menu == 0 || menu != MenuBar::MainMenu || WindowTargets::FirstSwitchItem < 1) return 0;
  if (item < WindowTargets::FirstSwitchItem) return 0;
  // With FirstSwitchItem 5, item 7 reads entry 2 of the table. An item past the table's end gives
  // 0, and so does a negative entry.
  const int32_t entry = item - WindowTargets::FirstSwitchItem;
  const int32_t entries = static_cast<int32_t>(std::size(StimBase::State.FunctionKeys));
  if (entry >= entries) return 0;
  return std::max<int32_t>(0, StimBase::State.FunctionKeys[entry]);
}

// Goes through the menus up to number 40 and the items 1 to 31 of each, and writes one line for
// each item that has a command key or a function key. Menus without a name and the Help menu are
// left out.
void ListMenuKeys() {
  const int32_t first = ModMenus::FileMenu >= 2 ? ModMenus::FileMenu : 2;
  const bool combined = MacEnv::CombinedNames;
  for (int32_t h = first; h <= 40; ++h) {
    if (h == ModMenus::HelpMenu) continue;
    char menuName[80] = {};
    ModMenus::GetMenuName(h, menuName);
    if (menuName[0] == 0) continue;
    const bool edit = h == ModMenus::EditMenu;
    bool opened = false;
    for (int32_t i = 1; i <= 31; ++i) {
      char key = 0;
      ModMenus::GetCommandKey(h, i, key);
      // A command key takes precedence: the function key is looked up only when there is none, so
      // an item gets one line at most.
      const int32_t functionKey = key == 0 ? SwitchFunctionKey(h, i) : 0;
      if (key == 0 && functionKey == 0) continue;
      // The blank line, and the warning for the Edit menu, wait for the first item with a key. A
      // menu without keys therefore leaves no trace in the listing.
      if (!opened) {
        WriteLn();
        if (edit) {
          WriteString(";     the standard keys should not be changed:");
          WriteLn();
        }
        opened = true;
      }
      // A switch item is written with the name of the window it switches
      // to, unless the loader would not find the item by it: with combined
      // names (the item's name carries the menu's), or after the window
      // renamed its target (the item keeps the name it was made with).
      char itemName[80] = {};
      ModMenus::GetItemName(h, i, itemName);
      if (functionKey > 0 && itemName[0] == 0) {
        WindowTargets::AppendTarget(i - WindowTargets::FirstSwitchItem, itemName);
      }
      // Undo, cut, copy and paste are recognised by position and letter together. While they hold
      // their standard keys their lines start with ';' like the remarks of the listing; an item
      // given another key is written as an ordinary line.
      const bool standard = edit && ((i == 1 && key == 'Z') || (i == 3 && key == 'X') || (i == 4 && key == 'C') ||
                                     (i == 5 && key == 'V'));
      std::string line = standard ? "; " : "  ";
      if (!combined) line = Pad(line + "@  " + menuName, static_cast<size_t>(MacrosTools::DefMinChars));
      if (itemName[0] != 0) {
        if (combined) {
          line += itemName;
        } else {
          line += '"';
          line += itemName;
          line += '"';
        }
      } else {
        // An item without a name is identified by its number instead, written without quotes.
        char number[8] = {};
        Decode::Integer(i, number, 3);
        line += number;
      }
      line = Pad(line, static_cast<size_t>(MacrosTools::DefMinChars + 25));
      if (functionKey > 0) {
        line += "Key F" + std::to_string(functionKey);
      } else {
        line += "Key " + KeyText(KeyCharacter, static_cast<uint8_t>(key), 0, false, true, true);
      }
      WriteString(line);
      WriteLn();
    }
  }
}

// The dialog whose items are being listed. ListItemKey takes only an item number and dereferences
// this pointer without a test, so ListDialogKeys must set it before its loop.
DialogRecord* gListed = nullptr;

void ListItemKey(int32_t item, bool) {
  DialogRecord& d = *gListed;
  DialogItem* it = ItemOf(d, item);
  // A key code below 2 counts as no key, here and for the second key of a list item below.
  if (it == nullptr || it->value == nullptr || it->kind == KindNotKnown || it->keyCode < 2) return;
  // Builds and writes one line. It is shared by the main key and the second key of a list, which
  // differ only in the word and the key passed in. The strnlen bounds keep the reads within 80
  // characters even if a name fills its field.
  auto line = [&](const char* word, uint8_t code, uint8_t ch) {
    std::string text = "  ";
    if (!MacEnv::CombinedNames) text += std::string(d.idName, strnlen(d.idName, 80)) + "  ";
    // The name takes 24 characters; a longer one is still set apart from
    // "Key", or the line would name an item "<name>Key" when it is loaded.
    std::string name(it->name, strnlen(it->name, 80));
    // A name of 10 characters gets 14 blanks and one of 30 gets a single blank.
    name.append(name.size() < 24 ? 24 - name.size() : 1, ' ');
    text += name + word + KeyText(code, ch, it->keyModifiers, it->anyModifier, it->frontOnly, false);
    if (text.size() > 80) text.resize(80);
    WriteString(text);
    WriteLn();
  };
  line("Key ", it->keyCode, static_cast<uint8_t>(it->keyChar));
  if (it->kind == KindList && it->part.list.decKeyCode >= 2) {
    line("Key2 ", it->part.list.decKeyCode, static_cast<uint8_t>(it->part.list.decKeyChar));
  }
}

void ListDialogKeys(DialogRecord& d) {
  // A dialog without an id name is left out altogether. One that has an id but is not open still
  // gets its heading, without any item lines.
  if (d.idName[0] == 0) return;
  WriteLn();
  std::string head = "; ";
  if (!MacEnv::CombinedNames) head += std::string(d.idName, strnlen(d.idName, 80)) + " -> ";
  WriteString(head + std::string(d.name, strnlen(d.name, 80)));
  WriteLn();
  if (!d.open) return;
  gListed = &d;
  for (int32_t i = d.lastItem; i >= 1; --i) ListItemKey(i, true);
}

void DoListKeys() {
  WriteString("MACRO-FILE " + std::to_string(MacrosTools::MacrosVersion));
  WriteLn();
  WriteLn();
  // No WriteLn follows here, because both ListMenuKeys and ListDialogKeys begin a block with one.
  // The first of these ends this heading; the later ones give the blank line between blocks.
  WriteString("; MACRO-FILE -> Menu Keys");
  ListMenuKeys();
  ModDialogLoop::ForAllDo(&ListDialogKeys);
  WriteLn();
}

void ShowDialogKeys(DialogRecord& d) {
  if (!d.open) return;
  // DialogPtr is shared state, so it is pointed at this dialog only for the length of the loop and
  // then put back. Without that, the caller would go on with the last dialog visited.
  DialogRecord* saved = ModDialog::DialogPtr;
  ModDialog::DialogPtr = &d;
  ModDialog::ForAllDo(d, &ModDialogIcons::ShowCommandKey, true);
  ModDialog::DialogPtr = saved;
}

RGBColor Colour(const Setup::SettingsRecord::RGB& c) { return RGBColor{c.red, c.green, c.blue}; }

}  // namespace

void UpdateAll() { ModDialogLoop::UpdateAll(); }

// The previous state goes to the caller, who must hand it to RestoreAsyncUpdates. Nested pairs
// work because of this: an inner pair saves false and restores false, and only the outer one
// allows updates again.
void BlockAsyncUpdates(bool& saved) {
  saved = ModDialogLoop::AllowAsyncUpdates;
  ModDialogLoop::AllowAsyncUpdates = false;
}

void RestoreAsyncUpdates(bool saved) { ModDialogLoop::AllowAsyncUpdates = saved; }

// While a recording is active the request is dropped without a message.
void CloseFront() {
  if (!ModDialog::RecordingActive) ModDialogLoop::CloseFrontWindow();
}

void StoreFront() {
  DialogRecord* d = nullptr;
  if (!ModDialog::FrontDialog(d) || d == nullptr) {
    Alert::OK("Cannot store:  Front Window is not a Dialog!");
    return;
  }
  char name[256] = {};
  // Store reports a layout it could not write
  (void)IODialog::Store(*d, name);
}

void ResetFront() {
  DialogRecord* d = nullptr;
  // A front window that is not a dialog is left to TermWindow, so the command still has an effect
  // there.
  if (!ModDialog::FrontDialog(d) || d == nullptr) {
    TermWindow::ResetFrontWindowPosition();
    return;
  }
  // Only the corner moves: a height and width of 0 keep the window's own
  // size on the screen (its screen pixels given back to the framework would
  // be scaled a second time under window scaling).
  ModDialog::SetWindowPos(*d, 64, 64, 0, 0);
}

void IconizeDialog(DialogRecord& dialog) {
  dialog.done = true;
  // The oscilloscope window is raised before the dialog is iconized, but only if it is open,
  // visible and not the dialog itself.
  DialogRecord* const osci = TraceListCalls::OsciWindow();
  if (osci != nullptr && osci != &dialog && osci->open && osci->visible) (void)ModDialog::BringToFront(*osci);  // only raises a window: it cannot fail
  ModDialog::Iconize(dialog);
}

// An item is hidden by mirroring its rectangle about x = 0, so that it lies left of the window; a
// negative left edge is the only mark of the hidden state. Left 10 and right 50 become -50 and
// -10, and a second mirroring gives 10 and 50 back. The width is kept.
void MoveHideIcon(DialogItem& item, bool show) {
  const bool hidden = item.rect.left < 0;
  if (show == !hidden) return;
  // An item whose left edge is exactly 0 passes neither test and stays where it is, even when it
  // should be hidden.
  if ((!show && item.rect.left > 0) || (show && item.rect.left < 0)) {
    const int16_t left = item.rect.left;
    item.rect.left = static_cast<int16_t>(-item.rect.right);
    item.rect.right = static_cast<int16_t>(-left);
  }
}

bool UseOffscreen(DialogRecord& dialog, int32_t item) {
  DialogItem* it = ItemOf(dialog, item);
  // The order of the tests matters: the kind is checked before the window part of the item is
  // read, and both pointers before the offscreen one is passed on.
  return dialog.open && it != nullptr && it->kind == KindOffscreen && it->part.window.graphics != nullptr &&
         it->part.window.offscreen != nullptr && Graphics::GetOutputDevice(it->part.window.offscreen) == 0;
}

namespace {
// The four arrow routines differ only in the procedure passed here. It runs last, so the arrow is
// drawn after the frame.
void Arrow(int32_t item, void (*draw)(int32_t)) {
  ModDialog::DrawNewText(item, 0);
  ModDialogIcons::SimpleFrame(item);
  draw(item);
}
}  // namespace

void LeftArrow(int32_t item) { Arrow(item, &ModDialogIcons::ArrowLeft); }
void RightArrow(int32_t item) { Arrow(item, &ModDialogIcons::ArrowRight); }
void UpArrow(int32_t item) { Arrow(item, &ModDialogIcons::ArrowUp); }
void DownArrow(int32_t item) { Arrow(item, &ModDialogIcons::ArrowDown); }

// Gives the items the configured colour for their kind. Kinds not named in the switch, such as
// KindUser, keep the colours they have. Inverted flags are not touched here, so SetInvertFlags has
// to follow, as it does in SetColors.
void SetDialogColors(DialogRecord& dialog) {
  const Setup::SettingsRecord& s = Setup::Settings;
  for (int32_t i = 1; i <= dialog.lastItem; ++i) {
    DialogItem* it = ItemOf(dialog, i);
    if (it == nullptr) continue;
    switch (it->kind) {
      case KindButton: it->backColor = Colour(s.ButtonRGB); break;
      case KindSwitch:
      case KindFramedBool:
        it->backColor = Colour(s.SwitchOffRGB);
        HighColor(*it) = Colour(s.SwitchOnRGB);
        break;
      case KindRadioButton:
      case KindCheckBox:
      case KindMultiCheck:
      case KindText:
      case KindNotKnown:
      case KindPane: it->backColor = Colour(s.HardRGB); break;
      case KindFramedText:
      case KindFramedNumber:
      case KindDrag:
      case KindDrag2:
      case KindEditText:
      case KindList:
      case KindFramedList: it->backColor = Colour(s.TextRGB); break;
      case KindOffscreen:
      case KindGWindow:
        it->backColor = Colour(s.OsciBackRGB);
        // The new colour is also passed to the on-screen and offscreen graphics, where they exist,
        // so that both agree with the item record.
        if (it->part.window.graphics != nullptr) Graphics::SetRGBBackColor(it->part.window.graphics, it->backColor);
        if (it->part.window.offscreen != nullptr) Graphics::SetRGBBackColor(it->part.window.offscreen, it->backColor);
        break;
      default: break;
    }
  }
  // Item 0 stands for the window itself. The loop starts at 1, so its background is set
  // separately.
  if (DialogItem* window = ItemOf(dialog, 0)) window->backColor = Colour(s.WBackRGB);
}

void SetInvertFlag(DialogItem& item) {
  // User items keep the flag they have. For other kinds it is derived from the back colour and
  // becomes stale when that colour changes.
  if (item.kind == KindUser) return;
  item.inverted = Graphics::ColorLessThanThreshold(item.backColor);
}

void SetInvertFlags(DialogRecord& dialog) {
  for (int32_t i = 0; i <= dialog.lastItem; ++i) {
    if (DialogItem* it = ItemOf(dialog, i)) SetInvertFlag(*it);
  }
}

// The order is fixed: configured colours first, then the dialog's own procedure, which may
// override them, and the inverted flags last, because they are computed from the final back
// colours.
void SetColors(DialogRecord& dialog, NoArgProc colourProc) {
  SetDialogColors(dialog);
  if (colourProc != nullptr) colourProc();
  SetInvertFlags(dialog);
}

// Answers TRUE in every case, also for a closed dialog or an unknown message, so the broadcast
// goes on to the next window. Message 1 redraws, 2 renews the colours, 3 the fonts, 5 shows the
// window-switch icon and 6 hides it.
bool AnswerBroadcast(DialogRecord& dialog, int32_t message, int32_t windowSwitchItem, NoArgProc colourProc) {
  if (!dialog.open) return true;
  DialogItem* windowSwitch = windowSwitchItem > 0 ? ItemOf(dialog, windowSwitchItem) : nullptr;
  // A switch item of unknown kind is treated as absent, so messages 5 and 6 do not move it.
  if (windowSwitch != nullptr && windowSwitch->kind == DialogTypes::KindNotKnown) windowSwitch = nullptr;
  switch (message) {
    case 1: ModDialog::Update(dialog); break;
    case 2:
      SetColors(dialog, colourProc);
      ModDialog::Update(dialog);
      break;
    case 3:
      SetFont(dialog, nullptr);
      ModDialog::Update(dialog);
      break;
    case 5:
      if (windowSwitch != nullptr) {
        MoveHideIcon(*windowSwitch, true);
        ModDialog::UpdateItem(dialog, windowSwitchItem);
      }
      break;
    case 6:
      if (windowSwitch != nullptr) MoveHideIcon(*windowSwitch, false);
      // The whole dialog is redrawn here, not just the item as for message 5: the hidden item's
      // rectangle no longer covers the place it has left.
      ModDialog::Update(dialog);
      break;
    default: break;
  }
  return true;
}

void SetFont(DialogRecord& dialog, NoArgProc fontProc) {
  DialogItem* window = ItemOf(dialog, 0);
  if (!dialog.open || window == nullptr) return;
  const int16_t target = Setup::Settings.DialogFontSize;
  // A size of 0 (nothing configured or a damaged record) scales nothing.
  if (window->size > 0 && target > 0) {
    // The ratio must be taken before the loop, because the loop includes item 0 and so overwrites
    // the window's size. With a target of 12 and a window size of 9, an item of size 9 becomes 12
    // and one of size 12 becomes 16.
    const double r = static_cast<double>(target) / window->size;
    for (int32_t i = 0; i <= dialog.lastItem; ++i) {
      DialogItem* it = ItemOf(dialog, i);
      if (it == nullptr) continue;
      const int16_t old = it->size;
      const auto size = static_cast<int16_t>(std::lround(r * old));
      it->font = Setup::Settings.DialogFont;
      it->size = size;
      it->lineSpacing = static_cast<int16_t>(ModDialogUt::DefaultLineSpacing(size));
      // The base line moves by half the change in size, in whole numbers: from 9 to 12 it moves by
      // 1, and back from 12 to 9 by -1.
      it->textBase = static_cast<int16_t>(it->textBase + (size - old) / 2);
    }
  }
  // Runs after the scaling, so it can override the results, and also when nothing was scaled.
  if (fontProc != nullptr) fontProc();
  // Records the size that the items now have, so the next call scales from here; with an unchanged
  // setting the ratio is then 1.
  if (target > 0) window->size = target;
}

void SetSelectionProcs(DialogRecord& d, NoArgProc done, NoArgProc undo, NoArgProc tryIt, NoArgProc activate,
                       ItemBoolProc close) {
  // The broadcast passes on (TRUE): an answer FALSE would end it here, and
  // the windows opened before this one would never see the new colours or
  // fonts. The dialog itself keeps its choices until it is activated again.
  ModDialog::SetProcs(d, &ModDialogUt::ReturnFALSE, &ModDialogUt::NoItem, activate, &ModDialogUt::NoProc,
                      &ModDialogUt::NoKey, &ModDialogUt::NoKey, &ModDialogUt::NoKey, &ModDialogUt::NoProc, close,
                      &ModDialogUt::ReturnTRUE, &ModDialogUt::ReturnTRUE);
  // A selection dialog must have its done, undo and try buttons as items 1, 2 and 3. SetProcs
  // comes first, and the item procedures are filled in after it.
  ModDialogUt::FillProcField(d, 1, nullptr, done, nullptr);
  ModDialogUt::FillProcField(d, 2, nullptr, undo, nullptr);
  ModDialogUt::FillProcField(d, 3, nullptr, tryIt, nullptr);
  // 13 is the carriage return and 27 the escape character, so Return works as item 1 and Escape as
  // item 2. The try item gets no key.
  ModDialogUt::SetCommandKey(d, 1, KeyCharacter, 13, 0, true, true);
  ModDialogUt::SetCommandKey(d, 2, KeyCharacter, 27, 0, true, true);
}

void SelectDialog(DialogRecord& d, bool (*init)(), const char* failure) {
  // The init procedure must succeed before the dialog is raised; if it fails, the caller's text is
  // shown and the windows stay as they are.
  if (!init()) {
    Alert::OK(Strings::CStr::Z(failure));
    return;
  }
  if (!ModDialog::BringToFront(d)) {
    Alert::OK("BringToFront failed");
    return;
  }
  ModDialog::Update(d);
}

void ShowKeys() { ModDialogLoop::ForAllDo(&ShowDialogKeys); }

void HideKeys() {
  // The labels drawn by ShowKeys are removed by redrawing the dialogs, not one by one.
  ModDialogLoop::UpdateAll();
  TermIO::Flush();
}

void ListKeys() {
  TermIO::WriteLn();
  // With IOOpen false the writers send the same listing to the Notebook that SaveKeys sends to the
  // file.
  IOOpen = false;
  DoListKeys();
}

std::string KeyFileName() {
  return Strings::ToStd(Setup::Settings.CommonPath) + Strings::ToStd(StimBase::ProgramName) + ".key";
}

// Moves an existing key file aside, writes the listing to a new one and returns true only if
// opening, writing and closing all succeeded. If the old file cannot be renamed, nothing is
// written and it stays under its own name.
bool SaveKeys() {
  const std::string name = KeyFileName();
  int32_t length = 0;
  if (IOFiles::Lookup(Strings::CStr::Of(name), length)) {
    bool moved = false;
    for (int32_t n = 100; n <= 199 && !moved; ++n) {
      std::string backup = name;
      // Removes the three letters "key" but keeps the dot, so this depends on the ending that
      // KeyFileName adds. Counting from 100 and dropping the first digit gives two digits
      // throughout: n = 107 turns "X.key" into "X.k07". The backups run from k00 to k99, and the
      // first free name is taken.
      backup.resize(backup.size() - 3);
      backup += 'k';
      backup += std::to_string(n).substr(1);
      // The file layer's rename never replaces an existing file: -48 then.
      if (IOFiles::Rename(Strings::CStr::Of(name), Strings::CStr::Of(backup))) {
        // Error -48 only means that this backup name is taken, so the loop tries the next one. Any
        // other error would come back for each name and ends the save.
        moved = true;
      } else if (IOFiles::GetError() != -48) {
        Alert::IOError("renaming Keys file");
        return false;
      }
    }
    if (!moved) {
      Alert::OK("Keys not saved. Could not rename old key file.");
      return false;
    }
  }
  IOOpen = false;
  // Must be true before DoListKeys runs, or the writers would skip the whole listing.
  IOWrite = true;
  if (IOBytes::Open(Strings::CStr::Of(name), nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate,
                    IOHandle)) {
    IOOpen = true;
    DoListKeys();
    // The close counts towards success, so its result replaces IOWrite. IOOpen is cleared even if
    // the close fails, which prevents a second close below. After a failed write the file is still
    // open here and is closed after the alert.
    if (IOWrite) {
      IOWrite = IOBytes::Close(IOHandle);
      IOOpen = false;
    }
  } else {
    IOWrite = false;
  }
  if (!IOWrite) {
    Alert::IOError("Error saving key file");
    if (IOOpen) (void)IOBytes::Close(IOHandle);  // the failure is reported above; the close only frees the handle
  }
  IOOpen = false;
  return IOWrite;
}

void InitModule() {
  ModuleInit();
  IOOpen = false;
  IOWrite = false;
}

void ModuleInit() {}

}  // namespace DialogUt

// ==== trace names and channel lists ================================================

#include "records/Digitizer.h"
#include "hooks/ChirpCalls.h"
#include "hooks/LockInCalls.h"
#include "hooks/PhotometryCalls.h"

namespace DialogUt {

namespace {

void AppendNumber(Strings::Str text, int32_t n) { Decode::Integer(n, text, 0); }
void Append(Strings::Str text, const char* s) { Strings::Concat(text, Strings::CStr::Z(s)); }

bool FullProgram() { return StimBase::ProgramKind <= 1; }

void LockInName(int32_t kind, Strings::Str text) { LockInCalls::GetName(kind, text.p, text.cap); }
void ChirpName(int32_t kind, Strings::Str text) { ChirpCalls::GetName(kind, text.p, text.cap); }

void AddEntry(DialogRecord& d, int32_t item, const std::string& text) {
  ModDialogUt::AddListItem(d, item, Strings::CStr::Of(text));
}

}  // namespace

// Appends to the text and does not clear it. Even enumerators are current monitors and odd ones
// voltage monitors; outside the range of the fixed tables the name is "-".
void AppendAmplifierName(int32_t e, Strings::Str text) {
  const Setup::SettingsRecord& s = Setup::Settings;
  if (StimBase::ProgramKind == StimBase::KindPotentiostat) {
    static const char* const kOne[] = {"I-mon", "E-mon"};
    static const char* const kTwo[] = {"Imon-1", "Emon-1", "Imon-2", "Emon-2"};
    if (s.AmplBoards < 2) {
      Append(text, e >= 0 && e < 2 ? kOne[e] : "-");
    } else {
      Append(text, e >= 0 && e < 4 ? kTwo[e] : "-");
    }
  } else if (s.ActiveAmpl == 0) {
    static const char* const kNames[] = {"I-mon", "V-mon", "I-comp", "V-cel"};
    Append(text, e >= 0 && e < 4 ? kNames[e] : "-");
  } else if (StimBase::State.MultiAmplifier) {
    // Each amplifier takes two enumerators: 5 gives "Vmon-" with number 5 / 2 + 1 = 3.
    Append(text, e % 2 != 0 ? "Vmon-" : "Imon-");
    Decode::Integer(e / 2 + 1, text, s.Probes > 1 ? 2 : 0);
  } else {
    Append(text, e == 0 ? "I-mon" : e == 1 ? "V-mon" : "-");
  }
}

// The first leak enumerator that does not belong to an amplifier monitor: two monitors per board,
// times the number of probes if there are several. With 2 boards and 3 probes it is 12, so 0 to 11
// are monitors and 12 is named "Leak_Single-1".
int32_t GetNonAmpliferLeakIndex() {
  const Setup::SettingsRecord& s = Setup::Settings;
  int32_t a = 2 * s.AmplBoards;
  if (s.Probes > 1) a *= s.Probes;
  return a;
}

// Replaces the text with the name for a kind and enumerator. The offsets here are the counterpart
// of those in Classify: a lock-in trace is stored as source number - 1 and named with e + 1, a
// chirp trace uses 21 both ways. Change them together.
void TcKind_to_String(uint8_t kind, int32_t e, Strings::Str text) {
  Strings::Clear(text);
  switch (kind) {
    case 0:
      Append(text, "Trace ");
      AppendNumber(text, e + 1);
      break;
    case 1: AppendAmplifierName(e, text); break;
    case 2:
      if (e >= 0 && e <= 15) {
        Strings::Assign(text, Strings::CStr(Digitizer::IO.Adc[e].Name, 32));
      } else if (e == 18) {
        Append(text, "MuxAdc");
      } else if (e == 21) {
        Append(text, "MuxAdc2");
      } else {
        Append(text, "Adc-");
        AppendNumber(text, e);
      }
      break;
    case 3: {
      const int32_t a = GetNonAmpliferLeakIndex();
      if (e < a) {
        Append(text, "Leak_");
        AppendAmplifierName(e, text);
      } else {
        Append(text, "Leak_Single-");
        AppendNumber(text, e - a + 1);
      }
      break;
    }
    case 4:
      // Enumerator 0 is the whole digital word, so the single bits are shifted by one: 1 is
      // "Dig-in 0".
      if (e == 0) {
        Append(text, "Dig-in (word)");
      } else {
        Append(text, "Dig-in ");
        AppendNumber(text, e - 1);
      }
      break;
    case 5:
      Append(text, "Virtual-");
      AppendNumber(text, e + 1);
      break;
    case 6: LockInName(e + 1, text); break;
    case 7: ChirpName(e + 21, text); break;
    case 8: PhotometryCalls::GetName(e + 1, text); break;
    case 9: {
      // Five names repeat for each further group: e = 7 takes name 13 and the suffix "_2". The
      // double remainder keeps the name index within 11 to 15 for a negative e too.
      PhotometryCalls::GetName(((e % 5) + 5) % 5 + 11, text);
      Append(text, "_");
      AppendNumber(text, e / 5 + 1);
      break;
    }
    case 10: {
      static const char* const kNames[] = {"SF-ampl", "SF-phase", "z_pos", "z_slope"};
      Append(text, e >= 0 && e < 4 ? kNames[e] : "-");
      break;
    }
    case 11: TraceListCalls::SwvAppendName(e, text); break;
    default: Append(text, "-"); break;
  }
}

// Appends the counts joined by underscores and stops at the first null level: group 1, series 2
// and sweep 3 without a trace give "1_2_3". Without a group nothing is appended.
void AppendTargetID(Strings::Str text, const GroupRecord* group, const SeriesRecord* series,
                    const SweepRecord* sweep, const TraceRecord* trace) {
  if (group == nullptr) return;
  AppendNumber(text, group->GroupCount);
  if (series == nullptr) return;
  Append(text, "_");
  AppendNumber(text, series->SeriesCount);
  if (sweep == nullptr) return;
  Append(text, "_");
  AppendNumber(text, sweep->SweepCount);
  if (trace == nullptr) return;
  Append(text, "_");
  AppendNumber(text, trace->TraceCount);
}

namespace {

constexpr uint16_t kLeakFlag = 1u << 1, kCurrentMonitorFlag = 1u << 3, kVoltageMonitorFlag = 1u << 4;

TraceRecord* TraceAt(SweepRecord* sweep, int32_t n) { return static_cast<TraceRecord*>(Tree::Get(sweep, n)); }

bool IsLeak(const TraceRecord& t) { return (t.DataKind & kLeakFlag) != 0; }

// The clamp guards the table: callers read TcTable[n - 1] for n up to this value, so a bad TcCount
// must not lead outside it.
int32_t ShownTraceCounts() {
  return std::clamp<int32_t>(Setup::Settings.TcCount, 0, Setup::TcTableCapacity);
}

// The leak index: a leak trace of a monitor takes its main trace's
// enumerator; other leak traces count on from the amplifier traces.
int32_t GetLeakEnumerator(SweepRecord* sweep, TraceRecord* trace) {
  if (trace->LeakCount == 0) {
    TraceRecord* main = nullptr;
    if (!TraceListCalls::GetLeakToMainTrace(trace, main)) return 0;
    // Takes over the enumerator stored in the main trace, so that trace must have been classified
    // already.
    if ((main->DataKind & (kCurrentMonitorFlag | kVoltageMonitorFlag)) != 0) return main->TcEnumerator;
  }
  const int32_t a = GetNonAmpliferLeakIndex();
  // Only leak traces before this one, with enumerators at or above a, are counted. With a = 4 and
  // one such trace the result is 5, named "Leak_Single-2". The traces of a sweep must therefore be
  // classified in order.
  int32_t index = a;
  for (int32_t i = 1; i < Tree::GetEntry(trace); ++i) {
    const TraceRecord* t = TraceAt(sweep, i);
    if (t != nullptr && IsLeak(*t) && t->TcEnumerator >= a) ++index;
  }
  return index;
}

// Counts by the stored TcKind, so earlier traces must be classified first. Two earlier virtual
// traces give enumerator 2, which is named "Virtual-3".
int32_t PrecedingVirtualTraces(SweepRecord* sweep, TraceRecord* trace) {
  int32_t count = 0;
  for (int32_t i = 1; i < Tree::GetEntry(trace); ++i) {
    const TraceRecord* t = TraceAt(sweep, i);
    if (t != nullptr && t->TcKind == 5) ++count;
  }
  return count;
}

// No trace of the sweep but the given one uses trace count n.
bool TraceCountIsFree(SweepRecord* sweep, const TraceRecord* trace, int32_t n) {
  for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
    const TraceRecord* t = TraceAt(sweep, i);
    if (t != nullptr && t != trace && t->TraceCount == n) return false;
  }
  return true;
}

void Classify(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, StimulationRecord* stimulation) {
  // The defaults hold whenever no case below finds a source: kind 0 with the trace's own ID.
  // Clearing TraceCount makes the caller search for a new one.
  trace->TcKind = 0;
  trace->TcEnumerator = trace->TraceID;
  trace->TraceCount = 0;
  auto set = [&](uint8_t kind, int32_t enumerator) {
    trace->TcKind = kind;
    trace->TcEnumerator = enumerator;
  };
  switch (trace->SourceKind) {
    case 1:
      if (IsLeak(*trace)) {
        set(3, GetLeakEnumerator(sweep, trace));
      } else if (!TraceListCalls::AmplifierTraceToTcAmplKind(series, trace)) {
        const Stim::ChannelRecord* source = StimDecode::GetTraceADSource(trace, stimulation);
        if (PhotometryCalls::IsPhotoChannel(source)) {
          set(8, source->PhotoChannel - 1);
        } else {
          set(2, trace->SourceNumber);
        }
      }
      break;
    case 2: set(4, 0); break;
    case 3: {
      const Stim::ChannelRecord* source = StimDecode::GetTraceADSource(trace, stimulation);
      if (source != nullptr) set(4, source->AdcChannel + 1);
      break;
    }
    case 4: {
      // The tests run in this order and the first match decides. Each offset makes the enumerator
      // count from the first source number of its group: chirp source 23 gives 2. What matches no
      // group is a photometry channel or else a virtual trace.
      if (LockInCalls::IsLockInTrace(trace)) {
        set(6, trace->SourceNumber - 1);
      } else if (ChirpCalls::IsChirpTrace(trace)) {
        set(7, trace->SourceNumber - 21);
      } else if (PhotometryCalls::IsImagingTrace(trace)) {
        set(9, trace->SourceNumber - 31);
      } else if (SECMBase::IsSecmTrace(trace)) {
        set(10, trace->SourceNumber - 81);
      } else {
        const Stim::ChannelRecord* source = StimDecode::GetTraceADSource(trace, stimulation);
        if (PhotometryCalls::IsPhotoChannel(source)) {
          set(8, source->PhotoChannel - 1);
        } else {
          set(5, PrecedingVirtualTraces(sweep, trace));
        }
      }
      break;
    }
    default: break;
  }
}

void ReportUnassigned(const GroupRecord* group, const SeriesRecord* series, const SweepRecord* sweep,
                      const TraceRecord* trace) {
  char id[80] = {};
  AppendTargetID(id, group, series, sweep, nullptr);
  const std::string line = "  ### Unassigned trace \"" + std::string(trace->Label, strnlen(trace->Label, 32)) +
                           "\" in sweep_" + std::string(id) + " ##  ";
  TermIO::WriteLine(Strings::CStr::Of(line));
}

}  // namespace

void Trace_to_TcKind(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, StimulationRecord* stimulation,
                     bool force, bool report) {
  if (sweep == nullptr || trace == nullptr) return;
  // A nonzero kind or enumerator marks a trace as classified. Its count is then kept unless force
  // is set, and even force repeats only the search for a count, not the classification.
  if (trace->TcKind != 0 || trace->TcEnumerator != 0) {
    if (trace->TraceCount > 0 && !force) return;
  } else {
    Classify(series, sweep, trace, stimulation);
  }
  const int32_t shown = ShownTraceCounts();
  // Returns the lowest trace count whose table entry matches and which no other trace of the sweep
  // uses, or 0. The trace's own present count does not block it, so a forced search can find the
  // same one again.
  auto search = [&](auto matches) {
    for (int32_t n = 1; n <= shown; ++n) {
      if (matches(Setup::Settings.TcTable[n - 1]) && TraceCountIsFree(sweep, trace, n)) return n;
    }
    return 0;
  };
  int32_t n = search([&](const auto& e) {
    return e.Kind != 0 && e.Kind == trace->TcKind && e.Enumerator == trace->TcEnumerator;
  });
  // Second choice is a general entry, of kind 0, made for this trace ID. Its enumerator counts
  // from 0, so TraceID 3 matches enumerator 2.
  if (n == 0) n = search([&](const auto& e) { return e.Kind == 0 && e.Enumerator + 1 == trace->TraceID; });
  if (n == 0) {
    // From here on the count is only a fallback, so the report comes first: then any free general
    // entry is taken, and after that any free entry at all. If none is free, TraceCount ends up 0.
    if (report) {
      const GroupRecord* group = series != nullptr ? static_cast<GroupRecord*>(Tree::GetParent(series)) : nullptr;
      ReportUnassigned(group, series, sweep, trace);
    }
    n = search([&](const auto& e) { return e.Kind == 0; });
  }
  if (n == 0) n = search([&](const auto&) { return true; });
  trace->TraceCount = n;
}

void Fill_TcKind(TraceRecord* trace) {
  if (trace == nullptr) return;
  auto* sweep = static_cast<SweepRecord*>(Tree::GetParent(trace));
  auto* series = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
  auto* stimulation = static_cast<StimulationRecord*>(
      sweep != nullptr ? Tree::Get(StimBase::State.DataFile.StimRoot, sweep->StimIndex) : nullptr);
  // Called with force and without report: the count is searched again even if the trace has one,
  // and a fallback is taken without a message.
  Trace_to_TcKind(series, sweep, trace, stimulation, true, false);
}

void AssignDefaultTraceCounts(SweepRecord* sweep) {
  if (sweep == nullptr) return;
  const int32_t shown = ShownTraceCounts();
  for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
    TraceRecord* trace = TraceAt(sweep, i);
    if (trace == nullptr || trace->TraceCount != 0) continue;
    for (int32_t n = 1; n <= shown && trace->TraceCount == 0; ++n) {
      // Only general entries are handed out here. A count just given is seen as taken by the next
      // trace, so two traces of the sweep do not get the same one.
      if (Setup::Settings.TcTable[n - 1].Kind == 0 && TraceCountIsFree(sweep, trace, n)) trace->TraceCount = n;
    }
    if (trace->TraceCount != 0) continue;
    std::string line = "TraceCount of trace ";
    if (trace->Label[0] != 0) {
      line += '"';
      line.append(trace->Label, strnlen(trace->Label, 32));
      line += '"';
    } else {
      line += '[';
      line += std::to_string(i);
      line += ']';
    }
    line += " is not defined in TraceProperties, and faild to be assigned.";
    TermIO::WriteAlertLine(Strings::CStr::Of(line));
  }
}

void TraceMenuIndex_to_Name(int32_t index, Strings::CStr prefix, Strings::Str text) {
  const int32_t shown = Setup::Settings.TcCount;
  Strings::Clear(text);
  if (index < 0) {
    Strings::Assign(text, prefix);
    Append(text, "undefined");
  } else if (index < shown && index < Setup::TcTableCapacity) {
    char name[80] = {};
    TcKind_to_String(Setup::Settings.TcTable[index].Kind, Setup::Settings.TcTable[index].Enumerator, name);
    Strings::Assign(text, prefix);
    Strings::Concat(text, name);
  } else if (index == shown) {
    // The menu has the table entries from index 0, then a separator, then the buffers. With a
    // TcCount of 16, index 16 is the separator and 18 is "Buffer 2".
    Append(text, "-");
  } else {
    Strings::Assign(text, prefix);
    Append(text, "Buffer ");
    AppendNumber(text, index - shown);
  }
}

int32_t GetTraceIndex(uint8_t kind, int32_t enumerator, int32_t alternative) {
  // These four do not depend on the table: enumerator 32 gives 33 and 35 gives 36.
  if (kind == 0 && enumerator >= 32 && enumerator <= 35) return enumerator + 1;
  const int32_t shown = std::min<int32_t>(Setup::Settings.TcCount, Setup::TcTableCapacity);
  for (int32_t n = 1; n <= shown; ++n) {
    const Setup::TraceCountEntry& t = Setup::Settings.TcTable[n - 1];
    if (t.Kind == kind && t.Enumerator == enumerator) return n;
  }
  // Only after the whole table has failed to give an exact match is a general entry with the
  // alternative enumerator accepted. The result counts from 1, and -1 means not found.
  for (int32_t n = 1; n <= shown; ++n) {
    const Setup::TraceCountEntry& t = Setup::Settings.TcTable[n - 1];
    if (t.Kind == 0 && t.Enumerator == alternative) return n;
  }
  return -1;
}

int32_t AmplTrace_to_TraceID(int32_t alternative, bool current) {
  // The same numbering as in AppendAmplifierName: for ActiveAmplifier 1 the current is 2 and the
  // voltage 3. If nothing is found, trace 1 is used.
  const int32_t e = 2 * StimBase::State.ActiveAmplifier + (current ? 0 : 1);
  const int32_t n = GetTraceIndex(1, e, alternative);
  return n > 0 ? n : 1;
}

uint8_t MenuSelectionToAdcList(uint8_t selection) {
  // AdcList leaves out six lock-in entries for these program kinds. Counted from 0, the entry
  // after the lock-in block is then 57 instead of 63, so selections from there on are moved up by
  // 6 to match the full list.
  if (StimBase::ProgramKind > 1 && selection >= 57) return static_cast<uint8_t>(selection + 6);
  return selection;
}

void AdcList(DialogRecord& d, int32_t item, bool offAllowed, bool full) {
  ModDialogUt::CreateMenuList(d, item, "");
  for (int32_t i = 0; i < 16; ++i) AddEntry(d, item, "AD-" + std::to_string(i));
  if (!offAllowed && !full) return;
  AddEntry(d, item, "-");
  AddEntry(d, item, "off");
  // With a full list, "off" stays in place and is only disabled. The enable routines address
  // entries by fixed position, so leaving it out would shift what follows.
  ModDialogUt::EnableItemInList(d, item, 18, offAllowed);
  if (!full) return;
  for (const char* e : {"-", "Virtual", "-", "Dig-in (word)", "-"}) AddEntry(d, item, e);
  for (int32_t i = 0; i < 16; ++i) AddEntry(d, item, "Dig-" + std::to_string(i));
  AddEntry(d, item, "-");
  char name[80];
  for (int32_t k = 21; k <= 28; ++k) {
    ChirpName(k, name);
    AddEntry(d, item, name);
  }
  AddEntry(d, item, "-");
  // These eight lock-in entries take positions 50 to 57 for every program kind. The six extra ones
  // come after them, at 58 to 63, so that the common ones do not move.
  for (int32_t k : {7, 11, 4, 5, 10, 12, 13, 14}) {
    LockInName(k, name);
    AddEntry(d, item, name);
  }
  if (FullProgram()) {
    for (int32_t k : {1, 2, 3, 6, 8, 9}) {
      LockInName(k, name);
      AddEntry(d, item, name);
    }
  }
  AddEntry(d, item, "-");
  for (const char* e : {"Image_W1", "Image_W2", "Image_W3", "Image_R", "Image_Ca"}) AddEntry(d, item, e);
  // The enable calls come last because they address entries by number, which must exist by then.
  EnableLockInList(d, item);
  EnableChirpList(d, item);
  EnablePhotoList(d, item);
}

void DacList(DialogRecord& d, int32_t item, bool offAllowed, bool full, bool clearEntry, bool digitalWord,
             bool testEntry) {
  ModDialogUt::CreateMenuList(d, item, "");
  for (int32_t i = 0; i < 8; ++i) AddEntry(d, item, "DA-" + std::to_string(i));
  if (!offAllowed && !full) return;
  AddEntry(d, item, "-");
  AddEntry(d, item, "off");
  ModDialogUt::EnableItemInList(d, item, 10, offAllowed);
  if (!full) return;
  AddEntry(d, item, "-");
  if (digitalWord) {
    AddEntry(d, item, "Dig-out (word)");
    AddEntry(d, item, "-");
  }
  for (int32_t i = 0; i < 16; ++i) AddEntry(d, item, "Dig-" + std::to_string(i));
  // The test entry is offered only together with the digital word: the 16 digital entries then
  // fill 14 to 29, and "Test-DA" lands on 31, the number that UpdateDacMenu uses.
  if (clearEntry) {
    AddEntry(d, item, "Clear all");
  } else if (digitalWord && testEntry &&
             (StimBase::State.TestDacAvailable || StimBase::State.AmplifierKind == 3)) {
    AddEntry(d, item, "-");
    AddEntry(d, item, "Test-DA");
  }
}

void EnableChirpList(DialogRecord& d, int32_t item) {
  for (int16_t e = 41; e <= 48; ++e) ModDialogUt::EnableItemInList(d, item, e, Setup::Settings.SpectroscopyOn);
}

void EnableLockInList(DialogRecord& d, int32_t item) {
  const uint8_t kind = StimBase::ProgramKind;
  if (kind > 3) return;
  const int16_t last = kind <= 1 ? 63 : 57;
  const bool on = Setup::Settings.LockInOn;
  for (int16_t e = 50; e <= last; ++e) ModDialogUt::EnableItemInList(d, item, e, on);
  uint8_t mode = 0;
  // The extended mode narrows what the loop above enabled: 58 to 61 need a mode from 1 to 3, and
  // 62 and 63 need mode 3. If the call returns false, they stay as the loop set them.
  if (on && kind <= 1 && TraceListCalls::LockInExtendedMode(mode)) {
    for (int16_t e = 58; e <= 61; ++e) ModDialogUt::EnableItemInList(d, item, e, mode >= 1 && mode <= 3);
    for (int16_t e = 62; e <= 63; ++e) ModDialogUt::EnableItemInList(d, item, e, mode == 3);
  }
}

void EnablePhotoList(DialogRecord& d, int32_t item) {
  // Position of the separator before the five image entries, which depends on whether the six
  // extra lock-in entries are present. The entries follow at c + 1 to c + 5.
  const int16_t c = StimBase::ProgramKind > 1 ? 58 : 64;
  const bool photo = Setup::Settings.PhotoKind != 0;
  static const char* const kTails[] = {"W1", "W2", "W3", "R", "Ca"};
  for (int16_t i = 0; i < 5; ++i) {
    const std::string name = std::string(photo ? "Photo_" : "Image_") + kTails[i];
    ModDialogUt::ChangeListText(d, item, static_cast<int16_t>(c + 1 + i), Strings::CStr::Of(name));
    ModDialogUt::EnableItemInList(d, item, static_cast<int16_t>(c + 1 + i), photo);
  }
}

void CleanAdcMenu(DialogRecord& d, int32_t item) {
  // Removes from the top down, so the numbers of the entries still to be removed do not shift:
  // with 8 channels, 16 to 9 go. Entries behind them move up, so routines that use fixed positions
  // have to run before this.
  for (int32_t e = 16; e > TraceListCalls::NumberAdcChannels() && e >= 1; --e) {
    ModDialogUt::RemoveItemFromList(d, item, static_cast<int16_t>(e));
  }
}

void CleanDacMenu(DialogRecord& d, int32_t item, bool stimulusDacs) {
  for (int32_t e = 8; e > TraceListCalls::NumberDacChannels() && e >= 1; --e) {
    ModDialogUt::RemoveItemFromList(d, item, static_cast<int16_t>(e));
  }
  if (stimulusDacs) TraceListCalls::AmplifierDisableStimDACsInList(d, item);
}

void UpdateAdcMenu(DialogRecord& d, int32_t item, bool redraw, bool keepNames, bool amplifier) {
  // All names and enable states are first set back to plain ones, which clears monitor names left
  // by an earlier call. Only then are the monitor names written over them; channels count from 0,
  // so CurrentIn 3 is entry 4.
  for (int16_t e = 1; e <= 16; ++e) {
    ModDialogUt::ChangeListText(d, item, e, Strings::CStr::Of("AD-" + std::to_string(e - 1)));
    ModDialogUt::EnableItemInList(d, item, e, true);
  }
  const uint8_t kind = StimBase::ProgramKind;
  if (!keepNames && kind <= 2) {
    const Setup::SettingsRecord& s = Setup::Settings;
    ModDialogUt::ChangeListText(d, item, static_cast<int16_t>(s.CurrentIn + 1), "I-mon");
    ModDialogUt::ChangeListText(d, item, static_cast<int16_t>(s.VoltageIn + 1), kind == 2 ? "E-mon" : "V-mon");
  }
  TraceListCalls::AmplifierUpdateAdcMenu(d, item, amplifier);
  if (redraw) ModDialog::UpdateItem(d, item);
}

void UpdateDacMenu(DialogRecord& d, int32_t item, bool redraw, bool keepNames, bool trigger, bool digitalEntries,
                   bool digitalWord, bool amplifier) {
  for (int16_t e = 1; e <= 8; ++e) {
    ModDialogUt::ChangeListText(d, item, e, Strings::CStr::Of("DA-" + std::to_string(e - 1)));
    ModDialogUt::EnableItemInList(d, item, e, true);
  }
  // Must agree with DacList, where "Dig-out (word)" and its separator push the digital entries
  // from 12 to 14.
  const int16_t firstDigital = digitalWord ? 14 : 12;
  if (digitalEntries) {
    for (int16_t b = 0; b < 16; ++b) {
      ModDialogUt::ChangeListText(d, item, static_cast<int16_t>(firstDigital + b),
                                  Strings::CStr::Of("Dig-" + std::to_string(b)));
      ModDialogUt::EnableItemInList(d, item, static_cast<int16_t>(firstDigital + b),
                                    b <= StimBase::State.MaxDigitalOut);
    }
  }
  ModDialogUt::EnableItemInList(d, item, 31, StimBase::State.TestDacAvailable);
  const Setup::SettingsRecord& s = Setup::Settings;
  if (!keepNames && StimBase::ProgramKind <= 2) {
    ModDialogUt::ChangeListText(d, item, static_cast<int16_t>(s.HoldOut + 1), "Stim-out");
    // Mode 3 triggers on a digital bit, other nonzero modes on a DAC: bit 4 in a list with the
    // digital word is entry 18. This comes after "Stim-out", so if both use the same DAC the entry
    // reads "Trig-out".
    if (trigger && s.TestTrigMode != 0) {
      const int16_t entry = s.TestTrigMode == 3 ? static_cast<int16_t>(firstDigital + s.TestTrigBit)
                                                : static_cast<int16_t>(s.TestTrigChannel + 1);
      ModDialogUt::ChangeListText(d, item, entry, "Trig-out");
    }
  }
  TraceListCalls::AmplifierUpdateDacMenu(d, item, amplifier);
  if (redraw) ModDialog::UpdateItem(d, item);
}

}  // namespace DialogUt
