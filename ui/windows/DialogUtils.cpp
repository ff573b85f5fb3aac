// DialogUtils: see DialogUtils.h.
#include "ui/windows/DialogUtils.h"

#include <string>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/Bytes.h"
#include "base/KdrlTypes.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ScrapUtil.h"

namespace DialogUtils {

// Ready before InitModule, so that a dialog shown early already has them.
ModalFilterProc FilterUPP = &DialogFilter;
ModalFilterProc FilterNoCRUPP = &DialogFilterNoCR;
UserItemProc OutlineButtonUPP = &OutlineButton;
UserItemProc FrameItemUPP = &FrameItem;

namespace {

constexpr int32_t kItemTextLimit = 255;   // what an item text carries
constexpr int32_t kScrapLineLimit = 256;  // what the paste buffer bridge carries

constexpr char kEnter = 3;
constexpr char kReturn = 13;
constexpr char kEscape = 27;

// The dialogs' clipboard text as ToTextEditScrap left it, and whether a
// dialog cut or copied since. Together they tell FromTextEditScrap whether
// the dialog put anything new on the dialogs' clipboard.
std::string gOfferedScrap;
bool gScrapWritten = false;

bool DoFilter(DialogRef d, ToolkitTypes::EventRecord& event, int16_t& itemHit, bool acceptReturn) {
  if (event.what != ToolkitTypes::keyDown && event.what != ToolkitTypes::autoKey) return false;
  const char ch = static_cast<char>(event.message & ToolkitTypes::charCodeMask);
  if ((event.modifiers & ToolkitTypes::cmdKey) != 0) {
    itemHit = 0;
    const char key = Strings::Cap(ch);
    const bool focused = ToolkitDialogs::GetDialogKeyboardFocusItem(d) > 0;
    switch (key) {
      case '.':
        itemHit = 2;
        break;
      case 'C':
        if (focused) {
          ToolkitDialogs::DialogCopy(d);
          gScrapWritten = true;
        }
        break;
      case 'X':
        if (focused) {
          ToolkitDialogs::DialogCut(d);
          gScrapWritten = true;
        }
        break;
      case 'V':
        if (focused) ToolkitDialogs::DialogPaste(d);
        break;
      default:
        break;
    }
    return true;
  }
  if (ch == kEnter || (ch == kReturn && acceptReturn)) {
    itemHit = 1;
    return true;
  }
  if (ch == kEscape && ToolkitDialogs::GetDialogKeyboardFocusItem(d) >= 0) {
    itemHit = 2;
    event.message &= ~ToolkitTypes::charCodeMask;
    return true;
  }
  return false;
}

// Sets the dialog's port for a user-item procedure and restores the old one.
struct DialogPort {
  ToolkitDraw::PortRef saved;
  explicit DialogPort(DialogRef d) : saved(ToolkitDraw::GetPort()) {
    ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(ToolkitDialogs::GetDialogWindow(d)));
  }
  ~DialogPort() { ToolkitDraw::SetPort(saved); }
  DialogPort(const DialogPort&) = delete;
  DialogPort& operator=(const DialogPort&) = delete;
};

ToolkitTypes::Rect ItemRect(DialogRef d, int16_t item) {
  int16_t kind = 0;
  ToolkitControls::Control* control = nullptr;
  ToolkitTypes::Rect rect;
  ToolkitDialogs::GetDialogItem(d, item, kind, control, rect);
  return rect;
}

}  // namespace

bool DialogFilter(DialogRef d, ToolkitTypes::EventRecord& event, int16_t& itemHit) {
  return DoFilter(d, event, itemHit, true);
}

bool DialogFilterNoCR(DialogRef d, ToolkitTypes::EventRecord& event, int16_t& itemHit) {
  return DoFilter(d, event, itemHit, false);
}

void OutlineButton(DialogRef d, int16_t item) {
  if (d == nullptr) return;
  DialogPort port(d);
  ToolkitDraw::PenState pen;
  ToolkitDraw::GetPenState(pen);
  ToolkitDraw::PenSize(3, 3);
  ToolkitTypes::Rect r = ItemRect(d, item);
  ToolkitTypes::InsetRect(r, -4, -4);
  ToolkitDraw::FrameRoundRect(r, 16, 16);
  ToolkitDraw::SetPenState(pen);
}

void FrameItem(DialogRef d, int16_t item) {
  if (d == nullptr) return;
  DialogPort port(d);
  ToolkitDraw::FrameRect(ItemRect(d, item));
}

void GetItemText(DialogRef d, int16_t item, Strings::Str text) {
  if (text.cap <= 0) return;
  std::string s = d == nullptr ? std::string() : ToolkitDialogs::GetDialogItemString(d, item);
  if (static_cast<int32_t>(s.size()) > kItemTextLimit) s.resize(kItemTextLimit);
  if (static_cast<int32_t>(s.size()) > text.cap - 1) s.resize(static_cast<size_t>(text.cap - 1));
  s.copy(text.p, s.size());
  text.p[s.size()] = 0;
}

void SetItemText(DialogRef d, int16_t item, Strings::CStr text) {
  if (d == nullptr) return;
  std::string s = Strings::ToStd(text);
  if (static_cast<int32_t>(s.size()) > kItemTextLimit) s.resize(kItemTextLimit);
  ToolkitDialogs::SetDialogItemText(d, item, s.c_str());
}

void SetItemProc(DialogRef d, int16_t item, UserItemProc /*proc*/) {
  if (d == nullptr) return;
  ToolkitDialogs::SetDialogDefaultItem(d, item);
  // Item 2 is the cancel item (Escape, command-period), except when it is
  // the default itself: Escape must never press the default.
  if (item != 2) {
    ToolkitDialogs::SetDialogCancelItem(d, 2);
  } else if (ToolkitDialogs::GetDialogCancelItem(d) == 2) {
    ToolkitDialogs::SetDialogCancelItem(d, 0);
  }
}

void Highlight(DialogRef d, int16_t item, bool enabled) {
  if (d == nullptr) return;
  ToolkitDialogs::HiliteDialogItem(d, item, enabled ? 0 : 255);
}

void SetRadioButton(DialogRef d, int16_t item, int16_t value) {
  if (d == nullptr) return;
  ToolkitDialogs::SetDialogItemValue(d, item, value);
}

void ShowControl(DialogRef d, int16_t item, bool visible) {
  if (d == nullptr) return;
  if (visible) {
    ToolkitDialogs::ShowDialogItem(d, item);
  } else {
    ToolkitDialogs::HideDialogItem(d, item);
  }
}

void ToTextEditScrap() {
  gScrapWritten = false;
  BufferText::TextBuffer paste = ScrapUtil::GetPasteBuffer();
  if (paste != nullptr) {
    char line[kScrapLineLimit + 1];
    BufferText::Get(paste, 1, Strings::Str(line, kScrapLineLimit));
    line[kScrapLineLimit] = 0;
    if (line[0] != 0) ToolkitDialogs::SetTEScrap(line);
  }
  gOfferedScrap = ToolkitDialogs::GetTEScrap();
}

void FromTextEditScrap() {
  std::string scrap = ToolkitDialogs::GetTEScrap();
  const bool written = gScrapWritten || scrap != gOfferedScrap;
  gScrapWritten = false;
  gOfferedScrap = scrap;
  // A dialog that only showed or pasted leaves the paste buffer and the
  // clipboard alone: writing the offered first line back would cut a
  // clipboard of several lines down to that line.
  if (!written || scrap.empty()) return;
  if (static_cast<int32_t>(scrap.size()) > kScrapLineLimit) scrap.resize(kScrapLineLimit);
  BufferText::TextBuffer paste = Buffer::Create(ScrapUtil::kPasteBufferName, Buffer::OrgText);
  if (paste == nullptr) return;
  BufferText::AppendChars(paste, scrap.data(), static_cast<int32_t>(scrap.size()));
  ScrapUtil::PutPasteBuffer();
}

void InitModule() {
  FilterUPP = &DialogFilter;
  FilterNoCRUPP = &DialogFilterNoCR;
  OutlineButtonUPP = &OutlineButton;
  FrameItemUPP = &FrameItem;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  Bytes::ModuleInit();
  KdrlTypes::ModuleInit();
  ScrapUtil::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace DialogUtils
