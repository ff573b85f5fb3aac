// DialogUt: see DialogUt.h.
#include "ui/dialogs/DialogUt.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/MacEnv.h"
#include "records/StimBase.h"
#include "standins/Setup.h"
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

namespace DialogUt {

using namespace DialogTypes;

namespace {

// The listing goes to the key file while it is open, else to the Notebook.
IOBase::ByteFile IOHandle;
bool IOOpen = false;
bool IOWrite = false;

void WriteString(const std::string& text) {
  if (!IOOpen) {
    TermIO::WriteString(Strings::CStr::Of(text));
    return;
  }
  if (!IOWrite || text.empty()) return;
  int32_t count = static_cast<int32_t>(text.size());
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

std::string Pad(std::string s, size_t column) {
  char text[256] = {};
  Strings::AssignStd(text, s);
  MacrosTools::AlignText(text, static_cast<int32_t>(column));
  return text;
}

std::string KeyText(uint8_t code, uint8_t ch, uint8_t mods, bool any, bool front, bool quoted) {
  char text[80] = {};
  MacrosTools::AppendKey(code, ch, mods, any, front, quoted, text);
  return text;
}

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
      if (key == 0) continue;
      if (!opened) {
        WriteLn();
        if (edit) {
          WriteString(";     the standard keys should not be changed:");
          WriteLn();
        }
        opened = true;
      }
      char itemName[80] = {};
      ModMenus::GetItemName(h, i, itemName);
      const bool standard = edit && ((i == 1 && key == 'Z') || (i == 3 && key == 'X') || (i == 4 && key == 'C') ||
                                     (i == 5 && key == 'V'));
      std::string line = standard ? "; " : "  ";
      if (!combined) line = Pad(line + "@  " + menuName, static_cast<size_t>(MacrosTools::DefMinChars));
      if (itemName[0] != 0) {
        line += combined ? std::string(itemName) : "\"" + std::string(itemName) + "\"";
      } else {
        char number[8] = {};
        Decode::Integer(i, number, 3);
        line += number;
      }
      line = Pad(line, static_cast<size_t>(MacrosTools::DefMinChars + 25));
      line += "Key " + KeyText(KeyCharacter, static_cast<uint8_t>(key), 0, false, true, true);
      WriteString(line);
      WriteLn();
    }
  }
}

DialogRecord* gListed = nullptr;

void ListItemKey(int32_t item, bool) {
  DialogRecord& d = *gListed;
  DialogItem* it = ItemOf(d, item);
  if (it == nullptr || it->value == nullptr || it->kind == KindNotKnown || it->keyCode < 2) return;
  auto line = [&](const char* word, uint8_t code, uint8_t ch) {
    std::string text = "  ";
    if (!MacEnv::CombinedNames) text += std::string(d.idName, strnlen(d.idName, 80)) + "  ";
    text += std::string(it->name, strnlen(it->name, 80));
    if (text.size() < 24) text.append(24 - text.size(), ' ');
    text += word + KeyText(code, ch, it->keyModifiers, it->anyModifier, it->frontOnly, false);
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
  WriteString("; MACRO-FILE -> Menu Keys");
  ListMenuKeys();
  ModDialogLoop::ForAllDo(&ListDialogKeys);
  WriteLn();
}

void ShowDialogKeys(DialogRecord& d) {
  if (!d.open) return;
  DialogRecord* saved = ModDialog::DialogPtr;
  ModDialog::DialogPtr = &d;
  ModDialog::ForAllDo(d, &ModDialogIcons::ShowCommandKey, true);
  ModDialog::DialogPtr = saved;
}

RGBColor Colour(const Setup::SettingsRecord::RGB& c) { return RGBColor{c.red, c.green, c.blue}; }

}  // namespace

void UpdateAll() { ModDialogLoop::UpdateAll(); }

void BlockAsyncUpdates(bool& saved) {
  saved = ModDialogLoop::AllowAsyncUpdates;
  ModDialogLoop::AllowAsyncUpdates = false;
}

void RestoreAsyncUpdates(bool saved) { ModDialogLoop::AllowAsyncUpdates = saved; }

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
  IODialog::Store(*d, name);
}

void ResetFront() {
  DialogRecord* d = nullptr;
  if (!ModDialog::FrontDialog(d) || d == nullptr) return;
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(*d, top, left, height, width);
  ModDialog::SetWindowPos(*d, 64, 64, height, width);
}

void IconizeDialog(DialogRecord& dialog) {
  dialog.done = true;
  ModDialog::Iconize(dialog);
}

void MoveHideIcon(DialogItem& item, bool show) {
  const bool hidden = item.rect.left < 0;
  if (show == !hidden) return;
  if ((!show && item.rect.left > 0) || (show && item.rect.left < 0)) {
    const int16_t left = item.rect.left;
    item.rect.left = static_cast<int16_t>(-item.rect.right);
    item.rect.right = static_cast<int16_t>(-left);
  }
}

bool UseOffscreen(DialogRecord& dialog, int32_t item) {
  DialogItem* it = ItemOf(dialog, item);
  return dialog.open && it != nullptr && it->kind == KindOffscreen && it->part.window.graphics != nullptr &&
         it->part.window.offscreen != nullptr && Graphics::GetOutputDevice(it->part.window.offscreen) == 0;
}

namespace {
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
        if (it->part.window.graphics != nullptr) Graphics::SetRGBBackColor(it->part.window.graphics, it->backColor);
        if (it->part.window.offscreen != nullptr) Graphics::SetRGBBackColor(it->part.window.offscreen, it->backColor);
        break;
      default: break;
    }
  }
  if (DialogItem* window = ItemOf(dialog, 0)) window->backColor = Colour(s.WBackRGB);
}

void SetInvertFlag(DialogItem& item) {
  if (item.kind == KindUser) return;
  item.inverted = Graphics::ColorLessThanThreshold(item.backColor);
}

void SetInvertFlags(DialogRecord& dialog) {
  for (int32_t i = 0; i <= dialog.lastItem; ++i) {
    if (DialogItem* it = ItemOf(dialog, i)) SetInvertFlag(*it);
  }
}

void SetColors(DialogRecord& dialog, NoArgProc colourProc) {
  SetDialogColors(dialog);
  if (colourProc != nullptr) colourProc();
  SetInvertFlags(dialog);
}

void SetFont(DialogRecord& dialog, NoArgProc fontProc) {
  DialogItem* window = ItemOf(dialog, 0);
  if (!dialog.open || window == nullptr) return;
  const int16_t target = Setup::Settings.DialogFontSize;
  // A size of 0 (nothing configured or a damaged record) scales nothing.
  if (window->size > 0 && target > 0) {
    const double r = static_cast<double>(target) / window->size;
    for (int32_t i = 0; i <= dialog.lastItem; ++i) {
      DialogItem* it = ItemOf(dialog, i);
      if (it == nullptr) continue;
      const int16_t old = it->size;
      const auto size = static_cast<int16_t>(std::lround(r * old));
      it->font = Setup::Settings.DialogFont;
      it->size = size;
      it->lineSpacing = static_cast<int16_t>(ModDialogUt::DefaultLineSpacing(size));
      it->textBase = static_cast<int16_t>(it->textBase + (size - old) / 2);
    }
  }
  if (fontProc != nullptr) fontProc();
  if (target > 0) window->size = target;
}

void ShowKeys() { ModDialogLoop::ForAllDo(&ShowDialogKeys); }

void HideKeys() {
  ModDialogLoop::UpdateAll();
  TermIO::Flush();
}

void ListKeys() {
  TermIO::WriteLn();
  IOOpen = false;
  DoListKeys();
}

std::string KeyFileName() {
  return Strings::ToStd(Setup::Settings.CommonPath) + Strings::ToStd(StimBase::ProgramName) + ".key";
}

bool SaveKeys() {
  const std::string name = KeyFileName();
  int32_t length = 0;
  if (IOFiles::Lookup(Strings::CStr::Of(name), length)) {
    bool moved = false;
    for (int32_t n = 100; n <= 199 && !moved; ++n) {
      std::string backup = name;
      backup.replace(backup.size() - 3, 3, "k" + std::to_string(n).substr(1));
      // The file layer's rename never replaces an existing file: -48 then.
      if (IOFiles::Rename(Strings::CStr::Of(name), Strings::CStr::Of(backup))) {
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
  IOWrite = true;
  if (IOBytes::Open(Strings::CStr::Of(name), nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate,
                    IOHandle)) {
    IOOpen = true;
    DoListKeys();
    if (IOWrite) {
      IOWrite = IOBytes::Close(IOHandle);
      IOOpen = false;
    }
  } else {
    IOWrite = false;
  }
  if (!IOWrite) {
    Alert::IOError("Error saving key file");
    if (IOOpen) IOBytes::Close(IOHandle);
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
