// ModDialogConfig: see ModDialogConfig.h.
#include "ui/dialogs/ModDialogConfig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/Encode.h"
#include "base/IOBase.h"
#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitBackend.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "ui/dialogs/FontPicker.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModColorPicker.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TermIO.h"

namespace ModDialogConfig {

using namespace DialogTypes;

// The editor's own dialog. It is set up on the first `ConfigureDialog` and then reused while it
// stays open: Done and Cancel merely hide it.
DialogRecord ConfigDialog{};
// The dialog being edited. It points at `ConfigDialog` until a caller names another, so
// `Configured()` has a record to refer to from the start; `HideDialog` tests for that case.
DialogRecord* ConfiguredDialogPtr = &ConfigDialog;
// 0 stands for the window of the configured dialog, 1 to `lastItem` for one of its items. Several
// methods branch on this, since the window keeps its place in `position` and an item in `rect`.
int32_t SelectedItem = 0;
char PictFile[256] = {};

namespace {

// Item numbers of the editor's own fields. They index `Items` and must agree with the first column
// of `kSpecs` in `FillDialog`; `kLast` sizes the vector and is the count given to
// `InitializeRecord`.
constexpr int32_t kDone = 1, kCancel = 2, kUpdate = 3, kHighCol = 4, kBackCol = 5, kGoto = 6;
constexpr int32_t kLeft = 8, kBottom = 10, kWidth = 12, kHeight = 14, kTextLeft = 16, kTextBase = 18;
constexpr int32_t kText = 22, kUnit = 24, kLength = 25, kDigits = 27, kFont = 29, kSize = 30, kStyle = 32;
constexpr int32_t kDecKey = 33, kKey = 34, kExecutable = 36, kVisible = 37, kEnabled = 38, kFormat0 = 39;
constexpr int32_t kFrontOnly = 43, kAnyModifier = 44, kAlignment = 45, kInverted = 46, kPict = 47, kLast = 47;

ItemVector Items[kLast + 1] = {};
RedrawProc UpdateBackgroundProc = nullptr;
// The item as it was when it was last shown, put back by `HandleGotoItem` when the user moves to a
// different item.
DialogItem OriginalRecord{};
// The copy being edited. Check boxes and lists change it directly, the typed and dragged fields
// through `GetValues`; `ResetItem` then copies it over the live item.
DialogItem WorkRecord{};

// The fields' variables.
char GotoText[80], TextField[80], UnitField[9];
// The number fields edit 32-bit values; `GetValues` brings them into the 16-bit range of the
// record.
int32_t RectLeft, RectBottom, RectWidth, RectHeight, TextLeftField, TextBaseField, SizeField, LengthField,
    DigitsField;
// One flag for each number format, in the order of the radio buttons from `kFormat0`;
// `SetNumberMode` keeps a single one set.
bool Formats[4];
uint8_t StyleIndex = 0;

DialogRecord& Configured() { return *ConfiguredDialogPtr; }
DialogItem* Target() { return ItemOf(Configured(), SelectedItem); }
bool IsNumberItem(uint8_t kind) { return kind == KindMultiCheck || kind == KindFramedNumber || kind == KindDrag; }
bool IsTextKind(uint8_t kind) { return kind == KindText || kind == KindFramedText || kind == KindEditText; }

void Redraw(DialogRecord& d) {
  ModDialog::ForceUpdate(d);
  ModDialog::Update(d);
}

// Writes the key's text into the field. `code` and `ch` are references into the work record: a key
// that has no text is cleared there too, so the record does not keep a key the user cannot see.
void ShowKey(int32_t field, uint8_t& code, char& ch, uint8_t modifiers) {
  char text[80] = {};
  if (!ModDialogUt::KeyToString(code, ch, modifiers, text)) {
    code = 0;
    ch = 0;
  }
  Strings::Assign(Items[field]->text, text);
}

// Fills the field variables from `WorkRecord`; `GetValues` goes the other way. `InitValues` has to
// load the record and set the enabled state of `kDigits` beforehand, because the last step here
// depends on it.
void SetValues() {
  DialogItem& w = WorkRecord;
  ShowKey(kKey, w.keyCode, w.keyChar, w.keyModifiers);
  if (IsTextKind(w.kind)) {
    // The text shown is the present content of the item's own variable, not the text in the
    // record. A length below 1 is read as 1.
    if (char* v = TextVariable(*Target())) Strings::Assign(w.text, Strings::CStr(v, std::max<int32_t>(w.length, 1)));
  } else if (w.kind == KindFramedNumber) {
    // A framed number has its caption in `part.label`; Done writes the edited text back to the
    // same place.
    Strings::Assign(w.text, w.part.label);
  } else if (w.kind == KindDrag || w.kind == KindUser) {
    // A placeholder for kinds without an editable text. `ResetItem` empties the text of these same
    // kinds, so the dashes do not end up in the item.
    Strings::Assign(w.text, "-----");
  } else if (w.kind == KindList || w.kind == KindFramedList) {
    Strings::Assign(w.text, "-----");
    ShowKey(kDecKey, w.part.list.decKeyCode, w.part.list.decKeyChar, w.keyModifiers);
  }
  // A format outside 0 to 3 leaves all four flags off, and `GetValues` would then read it as 3.
  for (int32_t i = 0; i < 4; ++i) Formats[i] = w.numberFormat == i;
  if (SelectedItem == 0) {
    RectLeft = Configured().position.left;
    RectBottom = Configured().position.bottom;
  } else {
    RectLeft = w.rect.left;
    RectBottom = w.rect.bottom;
  }
  // Size is derived from the edges: left 10 and right 94 show a width of 84. The user edits left,
  // bottom, width and height, and `GetValues` works out top and right again.
  RectWidth = w.rect.right - w.rect.left;
  RectHeight = w.rect.bottom - w.rect.top;
  Strings::Assign(TextField, w.text);
  // Clears what a longer unit shown earlier may have left behind the bytes copied next.
  std::memset(UnitField, 0, sizeof UnitField);
  std::memcpy(UnitField, w.unit, sizeof w.unit);
  char fontName[80] = {};
  Graphics::GetFontName(w.font, fontName);
  Strings::AssignStd(Items[kFont]->text, "Font:  " + std::string(fontName));
  Strings::AssignStd(GotoText, std::to_string(SelectedItem));
  TextLeftField = w.textLeft;
  TextBaseField = w.textBase;
  SizeField = w.size;
  if (Items[kStyle]->part.list.toggleSet != nullptr) *Items[kStyle]->part.list.toggleSet = w.style;
  // Length and digits apply to number kinds alone. For the others `InitValues` has zeroed both
  // fields, and `GetValues` skips them by the same test, so the record keeps its own values.
  if (Items[kDigits]->enabled) {
    DigitsField = w.digits;
    LengthField = w.length;
  }
}

void GetValues() {
  DialogItem& w = WorkRecord;
  w.numberFormat = Formats[0] ? 0 : Formats[1] ? 1 : Formats[2] ? 2 : 3;
  // Sums are formed in 32 bits and clamped afterwards: left 32000 plus width 4000 gives 32767
  // instead of wrapping to a negative edge.
  auto s16 = [](int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); };
  if (SelectedItem == 0) {
    // The new place goes straight into the dialog's `position`; `DoHandleUpdate` reads it from
    // there for `PlaceWindow`. With bottom 160 and height 18 the top becomes 142, as coordinates
    // grow downwards.
    WindowParameters& p = Configured().position;
    p.top = s16(RectBottom - RectHeight);
    p.left = s16(RectLeft);
    p.bottom = s16(RectBottom);
    p.right = s16(RectLeft + RectWidth);
    w.rect.bottom = s16(RectHeight);
    w.rect.right = s16(RectWidth);
  } else {
    if (w.kind == KindCheckBox || w.kind == KindMultiCheck) {
      // The box travels with its item. The shift is measured against the old `rect`, so this must
      // run before `rect` is replaced: an item moved from left 372 to 380 shifts its box by 8.
      ToolkitTypes::OffsetRect(w.part.box.boxRect, s16(RectLeft - w.rect.left), s16(RectBottom - w.rect.bottom));
    }
    w.rect = Rect{s16(RectBottom - RectHeight), s16(RectLeft), s16(RectBottom), s16(RectLeft + RectWidth)};
  }
  Strings::Assign(w.text, TextField);
  std::memset(w.unit, 0, sizeof w.unit);
  // At most 7 characters are taken, the limit given to the unit field in `SetupDialog`; the rest
  // of the unit stays zero from the line before.
  for (int32_t i = 0; i < 7 && UnitField[i] != 0; ++i) w.unit[i] = UnitField[i];
  w.textLeft = s16(TextLeftField);
  w.textBase = s16(TextBaseField);
  w.size = s16(SizeField);
  if (Items[kStyle]->part.list.toggleSet != nullptr) w.style = static_cast<uint8_t>(*Items[kStyle]->part.list.toggleSet);
  if (Items[kDigits]->enabled) {
    w.digits = s16(DigitsField);
    w.length = s16(LengthField);
  }
  // An item that accepts any modifier is stored without modifiers and with a capital character,
  // the same form `SelectKey` gives such a key.
  if (w.anyModifier) {
    w.keyModifiers = 0;
    w.keyChar = Strings::Cap(w.keyChar);
    if (w.kind == KindList) w.part.list.decKeyChar = Strings::Cap(w.part.list.decKeyChar);
  }
}

// Overwrites the live item with the given record, lets the dialog's item procedure react and then
// redraws the item. Serves both to apply `WorkRecord` and to put `OriginalRecord` back; the item
// itself stays at its address.
void ResetItem(const DialogItem& record) {
  DialogItem* it = Target();
  if (it == nullptr) return;
  std::memcpy(static_cast<void*>(it), &record, sizeof record);
  if (it->kind == KindDrag || it->kind == KindList || it->kind == KindFramedList || it->kind == KindUser) {
    it->text[0] = 0;
  }
  Configured().itemProc(SelectedItem);
  ModDialog::UpdateItem(Configured(), SelectedItem);
}

// Brings the fields into the configured dialog. `update` applies them and goes on editing, with
// both dialogs redrawn; `done` also writes the text to where the item really keeps it.
void DoHandleUpdate(bool update, bool done) {
  GetValues();
  DialogRecord& d = Configured();
  bool newWindow = false;
  if (SelectedItem > 0) {
    // Runs while the live record still holds the old rectangle; the copy made by `ResetItem`
    // replaces it.
    ModDialog::HideItem(d, SelectedItem);
    // A hidden item is stored as disabled too, whatever the enabled box says.
    WorkRecord.enabled = WorkRecord.enabled && WorkRecord.visible;
    ResetItem(WorkRecord);
    DialogItem* it = Target();
    // An Update changes the text in the record alone; the item's variable or label is written when
    // the user is done.
    if (done && it != nullptr) {
      if (IsTextKind(it->kind)) {
        if (char* v = TextVariable(*it)) {
          // Length counts the characters; the variable holds one more for the end.
          Strings::Assign(Strings::Str(v, std::max<int32_t>(it->length, 0) + 1), WorkRecord.text);
        }
      } else if (it->kind == KindFramedNumber) {
        Strings::Assign(it->part.label, WorkRecord.text);
      }
    }
  } else {
    // The fields show the window in screen pixels: applied as they are.
    const WindowParameters& p = d.position;
    ModDialog::PlaceWindow(d, p.top, p.left, p.bottom - p.top, p.right - p.left);
  }
  if (update || done) {
    DialogItem* it = Target();
    if (SelectedItem > 0 && it != nullptr && (it->kind == KindOffscreen || it->kind == KindGWindow)) {
      // These kinds have a window of their own, which is made anew after the record, and with it
      // the rectangle, has changed. The item procedure called below therefore meets the new
      // window.
      ModDialogUt::CreateItemWindow(d, SelectedItem);
      newWindow = true;
    }
    d.itemProc(SelectedItem);
  }
  if (update) {
    if (newWindow) ModDialog::Clear(d);
    Redraw(d);
    // Read after the configured dialog has been redrawn and before the editor is, so the field
    // shows the left offset the item holds by then.
    if (DialogItem* it = Target(); it != nullptr && it->alignment == 1) TextLeftField = it->textLeft;
    Redraw(ConfigDialog);
  }
}

// The editor keeps its record and fields for the next call. The configured dialog comes forward
// again if it is still open, unless the pointer is at the editor itself.
void HideDialog() {
  ModDialog::Hide(ConfigDialog);
  if (ConfiguredDialogPtr != &ConfigDialog && Configured().open && ModDialog::BringToFront(Configured())) {
    Redraw(Configured());
  }
}

void HandleDone() {
  DoHandleUpdate(false, true);
  ConfigDialog.done = true;
  ConfigDialog.cancelled = false;
  HideDialog();
}

void HandleCancel() {
  DoHandleUpdate(false, false);
  ConfigDialog.done = true;
  ConfigDialog.cancelled = true;
  HideDialog();
}

// The close box counts as Done, so closing the window applies the edits.
bool CloseDialog(int32_t) {
  HandleDone();
  return true;
}

// The names stand in the order of the kind numbers, so a new kind needs its name at the same
// index. A number above `kLastKind` gives "illegal"; `SetTitleText` passes 255 for an item that
// does not exist.
const char* KindName(uint8_t kind) {
  static const char* const kNames[] = {"notknown",   "button",  "switch",    "radiobutton", "checkbox",
                                       "multicheck", "text",    "framedtext", "framednumber", "framedbool",
                                       "drag",       "drag2",   "edittext",  "list",        "framedlist",
                                       "offscreen",  "gwindow", "user",      "pane"};
  return kind <= kLastKind ? kNames[kind] : "illegal";
}

// Builds the window title. A button named Scale that records macros gives: Configure: "Scale"
// (button,macro). The dialog's `idName` is put before the name when names are not combined, but
// not before "unnamed". `strnlen` bounds names that fill all 80 bytes.
void SetTitleText() {
  DialogRecord& d = Configured();
  const bool id = !MacEnv::CombinedNames && d.idName[0] != 0;
  const std::string idName(d.idName, strnlen(d.idName, 80));
  std::string title;
  if (SelectedItem == 0) {
    title = "Dialog: " + (id ? "\"" + idName + "\", " : std::string()) + std::string(d.name, strnlen(d.name, 80));
  } else {
    const DialogItem* it = Target();
    const std::string name = it != nullptr ? std::string(it->name, strnlen(it->name, 80)) : std::string();
    title = "Configure: \"" + (name.empty() ? std::string("unnamed") : (id ? idName + " " : std::string()) + name) +
            "\" (" + KindName(it != nullptr ? it->kind : 255) + (it != nullptr && it->macro ? ",macro" : "") + ")";
  }
  if (title.size() > 79) title.resize(79);
  Strings::AssignStd(Items[0]->text, title);
}

// Loads the selected item into both records, then shows or hides the fields that fit its kind. A
// missing item leaves everything as it was.
void InitValues() {
  DialogItem* it = Target();
  if (it == nullptr) return;
  std::memcpy(static_cast<void*>(&OriginalRecord), it, sizeof OriginalRecord);
  WorkRecord = OriginalRecord;
  const uint8_t k = WorkRecord.kind;
  Items[kDecKey]->visible = k == KindList;
  Items[kBackCol]->visible = Configured().open;
  Items[kHighCol]->visible = Configured().open && (k == KindUser || k == KindOffscreen || k == KindGWindow ||
                                                    k == KindFramedBool || k == KindSwitch || k == KindPane);
  // These fields are bound to the members of `WorkRecord` itself, so a click changes the record at
  // once and `GetValues` has nothing to collect for them.
  ModDialogUt::FillProcField(ConfigDialog, kExecutable, &WorkRecord.executable, nullptr, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kVisible, &WorkRecord.visible, nullptr, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kEnabled, &WorkRecord.enabled, nullptr, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kFrontOnly, &WorkRecord.frontOnly, nullptr, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kAnyModifier, &WorkRecord.anyModifier, nullptr, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kAlignment, &WorkRecord.alignment, nullptr, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kInverted, &WorkRecord.inverted, nullptr, nullptr);
  const bool number = IsNumberItem(k);
  for (int32_t i = kFormat0; i < kFormat0 + 4; ++i) Items[i]->visible = number;
  if (!number) {
    LengthField = 0;
    DigitsField = 0;
  }
  // Covers items 25 to 28: the length and digits fields with their captions, which relies on their
  // numbers being adjacent. It must come before `SetValues`, which tests whether `kDigits` is
  // enabled.
  for (int32_t i = kLength; i <= kDigits + 1; ++i) Items[i]->enabled = number;
  SetValues();
}

void ShowItem() {
  InitValues();
  SetTitleText();
  ModDialog::SetTitle(ConfigDialog, Items[0]->text);
  Redraw(ConfigDialog);
}

// Text that begins with a digit is taken as an item number, other text as an item name. Blanks
// around it are ignored. An error is reported and leaves the selection as it is.
void HandleGotoItem() {
  std::string text = GotoText;
  const size_t a = text.find_first_not_of(' ');
  text = a == std::string::npos ? std::string() : text.substr(a, text.find_last_not_of(' ') - a + 1);
  DialogRecord& d = Configured();
  int32_t number = -1;
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    // The lowest-numbered item with the name wins. The search starts at 1, so the window, item 0,
    // is reached by its number.
    for (int32_t i = 1; i <= d.lastItem && number < 0; ++i) {
      DialogItem* it = ItemOf(d, i);
      if (it != nullptr && Strings::EqualCap(Strings::CStr(it->name, 80), Strings::CStr::Of(text))) number = i;
    }
    if (number < 0) {
      TermIO::WriteAlertLine(Strings::CStr::Of("#  Error: Item with name \"" + text + "\" not found. ## "));
      return;
    }
  } else {
    int32_t v = 0;
    // -1 is the answer of a successful conversion. With 47 items "47" passes and "48" is refused;
    // the digit test also refuses "4x".
    if (Encode::Integer(Strings::CStr::Of(text), v) != -1 || v > d.lastItem || v < 0 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
      TermIO::WriteAlertLine(Strings::CStr::Of("## Error converting \"" + text + "\" to index of target item. ## "));
      return;
    }
    number = v;
  }
  // The field is normalised, "007" to "7" and a name to its number, because `HandleUpdate`
  // compares this text with the selected number.
  Strings::AssignStd(GotoText, std::to_string(number));
  if (number == SelectedItem) return;
  // Must precede the change of `SelectedItem`, as `ResetItem` writes to whichever item is
  // selected.
  if (SelectedItem > 0) ResetItem(OriginalRecord);
  SelectedItem = number;
  ShowItem();
}

// The Goto field decides what the button does. If it still shows the selected number the edits are
// applied; if the user typed something else there, the button jumps to that item instead.
void HandleUpdate() {
  if (std::string(GotoText) == std::to_string(SelectedItem)) {
    DoHandleUpdate(true, false);
  } else {
    HandleGotoItem();
  }
}

// Serves both colour buttons; the active item tells which was pressed. The work record is copied
// to the live item for the time of the picker and copied back afterwards, so that a later update
// does not overwrite the chosen colour.
void CallColorPicker() {
  const int32_t button = ModDialog::GetActiveItem(ConfigDialog);
  DialogItem* it = Target();
  if (it == nullptr) return;
  ModDialogUt::UpdateWindowPosition(ConfigDialog);
  std::memcpy(static_cast<void*>(it), &WorkRecord, sizeof WorkRecord);
  const bool shows = it->kind == KindSwitch || it->kind == KindPane || it->kind == KindFramedBool;
  const uint8_t saved = shows ? ValueAsByte(*it) : 0;
  // Switches the item on for the highlight colour and off for the background, so that the colour
  // being chosen is the one in view. The item's real value is put back after the picker.
  if (shows) StoreByte(*it, button == kHighCol ? 1 : 0);
  ModColorPicker::GetColor(button == kHighCol ? HighColor(*it) : it->backColor, ConfigDialog.position.left + 141,
                           ConfigDialog.position.top - 18);
  if (shows) StoreByte(*it, saved);
  std::memcpy(static_cast<void*>(&WorkRecord), it, sizeof WorkRecord);
  Redraw(Configured());
}

void CallFontPicker() {
  ModDialogUt::UpdateWindowPosition(ConfigDialog);
  // A factor of zero or less is replaced by 1, which keeps the division below defined.
  const double factor = MacEnv::FontFactor > 0 ? MacEnv::FontFactor : 1.0;
  // The picker gets the size divided by the font factor in a copy; only a
  // size chosen there is multiplied back, since the round trip of an
  // untouched one can move it (13 / 1.5 gives 9, 9 x 1.5 gives 14).
  const auto offered = static_cast<int16_t>(std::lround(WorkRecord.size / factor));
  int16_t size = offered;
  FontPicker::GetFont(WorkRecord.font, size, false, ConfigDialog.position.left, ConfigDialog.position.top + 100);
  // With a factor of 1.5 a chosen size of 10 is stored as 15.
  if (size != offered) WorkRecord.size = static_cast<int16_t>(std::lround(size * factor));
  // Calls without a dialog argument work on the current dialog, so the editor is made current
  // again after the picker.
  ModDialog::DialogPtr = &ConfigDialog;
  SetValues();
  Redraw(Configured());
  Redraw(ConfigDialog);
}

// Shows the chosen styles as the text of the closed list. Bit 0 is bold: a set of 5 (bits 0 and 2)
// reads "bold, underline", an empty set "normal".
void DrawTextStyle(int32_t item) {
  DialogItem* it = ItemOf(ConfigDialog, item);
  if (it == nullptr) return;
  static const char* const kNames[] = {"bold", "italic", "underline", "outline", "shadow", "condense", "extend"};
  const uint16_t set = it->part.list.toggleSet != nullptr ? *it->part.list.toggleSet : 0;
  std::string text;
  for (int32_t b = 0; b < 7; ++b) {
    if ((set >> b) & 1) text += (text.empty() ? "" : ", ") + std::string(kNames[b]);
  }
  Strings::AssignStd(it->text, text.empty() ? "normal" : text);
  ModDialogIcons::DropShadow(item);
}

// Makes the four format buttons exclusive. If item 41 was clicked, `Formats[2]` is set and the
// other three are cleared and redrawn.
void SetNumberMode() {
  const int32_t active = ModDialog::GetActiveItem(ConfigDialog);
  for (int32_t i = 0; i < 4; ++i) {
    Formats[i] = kFormat0 + i == active;
    if (!Formats[i]) ModDialog::UpdateItem(ConfigDialog, kFormat0 + i);
  }
}

// `code` and `ch` refer to the work record and change only when a key was accepted. Both keys of a
// list share `keyModifiers`, so choosing one of them also sets the modifiers of the other.
void DoHandleKey(int32_t field, uint8_t& code, char& ch) {
  uint8_t c = static_cast<uint8_t>(ch);
  if (!SelectKey(ConfigDialog, field, code, c, WorkRecord.keyModifiers, WorkRecord.anyModifier)) return;
  ch = static_cast<char>(c);
  char text[40] = {};
  MacrosTools::AppendKey(code, c, WorkRecord.keyModifiers, WorkRecord.anyModifier, WorkRecord.frontOnly, false, text);
  TermIO::WriteLine(Strings::CStr::Of("New key: " + std::string(text)));
}

void HandleCommandKey() { DoHandleKey(kKey, WorkRecord.keyCode, WorkRecord.keyChar); }
void HandleDecKey() { DoHandleKey(kDecKey, WorkRecord.part.list.decKeyCode, WorkRecord.part.list.decKeyChar); }

void SaveAsPict() {
  if (PictFile[0] == 0) Strings::Assign(PictFile, "Dialog.Pict");
  // The file selector answers in the program's own text of a path (the
  // picture file is opened from that text) and refuses a path too long to keep.
  if (!FileSelect::Select(PictFile, "*.Pict", FileSelect::kSave, "Name of picture file:")) return;
  // Stripping first means the name ends in a single ".Pict" whether or not the user typed an
  // extension.
  IOBase::StripExtension(PictFile);
  Strings::Concat(PictFile, ".Pict");
  DialogRecord& d = Configured();
  if (!d.open || d.window == nullptr) return;
  Redraw(d);
  if (!Graphics::SetOutputDevice(d.window, 2, PictFile)) return;
  // This drawing goes to the picture, since it lies between the two device calls. The redraw after
  // the device is switched back restores the screen.
  Redraw(d);
  Graphics::FrameWindow(d.window, d.window, 0, 0);
  // a picture that could not be written is said by Graphics (Error and a Notebook line)
  (void)Graphics::SetOutputDevice(d.window, 0, nullptr);
  Redraw(d);
}

// Gives the configured dialog its highest-numbered item with a command key as `lastKeyItem`.
// Without such an item the old value stays.
void Deactivate() {
  DialogRecord& d = Configured();
  for (int32_t i = d.lastItem; i >= 1; --i) {
    DialogItem* it = ItemOf(d, i);
    if (it != nullptr && it->keyCode != 0) {
      d.lastKeyItem = static_cast<int16_t>(i);
      return;
    }
  }
}

// Names each field after its number, such as Icon7 for item 7. `FillTextField` has to come first,
// because the next line uses the item through `Items`.
void Field(int32_t item, uint8_t kind, const char* text, int16_t left, int16_t bottom, int16_t width,
           int16_t height) {
  ModDialogUt::FillTextField(ConfigDialog, item, kind, Strings::CStr::Of("Icon" + std::to_string(item)), false,
                             Strings::CStr::Z(text), left, bottom, width, height);
  Items[item]->editOnClick = true;
}

void NumberField(int32_t item, int32_t* value, double min, double max) {
  ModDialogUt::FillDragField(ConfigDialog, item, "", 0, ValueInt32, 7, 7, 1, min, max, 1, false, 0);
  Items[item]->alignment = 1;
  ModDialogUt::FillProcField(ConfigDialog, item, value, nullptr, nullptr);
}

void FillDialog() {
  struct Spec {
    int32_t item;
    uint8_t kind;
    const char* text;
    int16_t left, bottom, width, height;
  };
  // Columns: item, kind, text, left, bottom, width, height. Numbers 1 to 47 each appear once;
  // `InitValues` counts on the captions "Length" and "Digits" following their fields directly.
  static const Spec kSpecs[] = {
      {1, KindButton, "Done", 403, 160, 68, 18},       {2, KindButton, "Cancel", 324, 160, 68, 18},
      {3, KindButton, "Update", 249, 160, 68, 18},     {4, KindButton, "High Col", 276, 132, 70, 18},
      {5, KindButton, "Back Col", 276, 111, 70, 18},   {6, KindEditText, "", 156, 158, 84, 16},
      {7, KindText, "Goto Item", 83, 158, 70, 16},     {8, KindDrag, "", 104, 24, 40, 16},
      {9, KindText, "l:", 81, 24, 19, 16},             {10, KindDrag, "", 175, 24, 40, 16},
      {11, KindText, "b:", 151, 24, 19, 16},           {12, KindDrag, "", 246, 24, 40, 16},
      {13, KindText, "w:", 223, 24, 19, 16},           {14, KindDrag, "", 317, 24, 40, 16},
      {15, KindText, "h:", 294, 24, 19, 16},           {16, KindDrag, "", 104, 45, 40, 16},
      {17, KindText, "l:", 81, 45, 19, 16},            {18, KindDrag, "", 175, 45, 40, 16},
      {19, KindText, "b:", 151, 45, 19, 16},           {20, KindText, "Rect", 10, 24, 66, 16},
      {21, KindText, "Position", 10, 45, 66, 16},      {22, KindEditText, "", 84, 66, 110, 16},
      {23, KindText, "Text", 10, 66, 76, 16},          {24, KindEditText, "", 204, 66, 50, 16},
      {25, KindDrag, "", 84, 87, 50, 16},              {26, KindText, "Length", 10, 87, 76, 16},
      {27, KindDrag, "", 204, 87, 50, 16},             {28, KindText, "Digits", 144, 87, 52, 16},
      {29, KindButton, "", 10, 108, 124, 16},          {30, KindDrag, "", 204, 108, 50, 16},
      {31, KindText, "Size", 144, 108, 52, 16},        {32, KindList, "", 11, 129, 123, 16},
      {33, KindUser, "", 255, 129, 66, 16},            {34, KindUser, "", 188, 129, 66, 16},
      {35, KindText, "Key", 144, 129, 52, 16},         {36, KindCheckBox, "executable", 372, 23, 110, 16},
      {37, KindCheckBox, "visible", 372, 38, 110, 16}, {38, KindCheckBox, "enabled", 372, 53, 110, 16},
      {39, KindRadioButton, "integer", 372, 72, 110, 16}, {40, KindRadioButton, "fixed", 372, 87, 110, 16},
      {41, KindRadioButton, "scientific", 372, 102, 110, 16},
      {42, KindRadioButton, "engineering", 372, 117, 110, 16},
      {43, KindCheckBox, "front only", 261, 76, 110, 16}, {44, KindCheckBox, "any modifier", 261, 91, 110, 16},
      {45, KindList, "", 281, 43, 76, 14},             {46, KindCheckBox, "inverted", 261, 61, 110, 16},
      {47, KindButton, "PICT", 8, 160, 68, 18},
  };
  for (const Spec& s : kSpecs) Field(s.item, s.kind, s.text, s.left, s.bottom, s.width, s.height);
}

// Runs after the items are filled, as it adds to two of them. The style entries keep the order of
// the bits: entry 2, bold, is bit 0 and entry 8, extend, is bit 6, as in `DrawTextStyle`.
void CreateMenuLists() {
  ModDialogUt::CreateMenuList(ConfigDialog, kStyle, "");
  for (const char* e : {"Text Style:", "   bold", "   italic", "   underline", "   outline", "   shadow",
                        "   condense", "   extend"}) {
    ModDialogUt::AddListItem(ConfigDialog, kStyle, Strings::CStr::Z(e));
  }
  ModDialogUt::CreateMenuList(ConfigDialog, kAlignment, "");
  for (const char* e : {"left", "center", "right", "last"}) {
    ModDialogUt::AddListItem(ConfigDialog, kAlignment, Strings::CStr::Z(e));
  }
}

// Prepares the record, opens the window and then binds the fields to their variables and
// procedures. FALSE when the record or the window could not be made, in which case
// `ConfigureDialog` returns without showing an item.
bool SetupDialog() {
  ModDialogUt::ClearRecord(ConfigDialog);
  if (!ModDialogUt::InitializeRecord(ConfigDialog, Items, false, false, "Item Configuration", "ItemConfig",
                                     Graphics::Helvetica, 12, kLast, 80, 249, 485, 169, 0)) {
    return false;
  }
  if (!ModDialog::Initialize(ConfigDialog, 2, &FillDialog, &CreateMenuLists, false, true, true, true, true, "")) {
    return false;
  }
  // Broadcasts pass on (TRUE) to the windows opened before this one.
  ModDialog::SetProcs(ConfigDialog, &ModDialogUt::ReturnFALSE, &ModDialogUt::NoItem, &ModDialogUt::NoProc,
                      &Deactivate, &ModDialogUt::NoKey, &ModDialogUt::NoKey, &ModDialogUt::NoKey,
                      &ModDialogUt::NoProc, &CloseDialog, &ModDialogUt::ReturnTRUE, &ModDialogUt::ReturnTRUE);
  ModDialogUt::FillProcField(ConfigDialog, kDone, nullptr, &HandleDone, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kCancel, nullptr, &HandleCancel, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kUpdate, nullptr, &HandleUpdate, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kHighCol, nullptr, &CallColorPicker, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kBackCol, nullptr, &CallColorPicker, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kGoto, GotoText, &HandleGotoItem, nullptr);
  // 79 characters and the end fill the 80 bytes of `GotoText`; a higher limit needs a larger
  // buffer.
  ModDialogUt::FillEdittextField(ConfigDialog, kGoto, GotoText, 79);
  Items[kGoto]->alignment = 1;
  ModDialogUt::FillProcField(ConfigDialog, kText, TextField, nullptr, nullptr);
  ModDialogUt::FillEdittextField(ConfigDialog, kText, TextField, 79);
  ModDialogUt::FillProcField(ConfigDialog, kUnit, UnitField, nullptr, nullptr);
  ModDialogUt::FillEdittextField(ConfigDialog, kUnit, UnitField, 7);
  NumberField(kLeft, &RectLeft, -4000, 4000);
  NumberField(kBottom, &RectBottom, -4000, 4000);
  NumberField(kWidth, &RectWidth, -4000, 4000);
  NumberField(kHeight, &RectHeight, -4000, 4000);
  NumberField(kTextLeft, &TextLeftField, 0, 1000);
  NumberField(kTextBase, &TextBaseField, 0, 1000);
  NumberField(kSize, &SizeField, 5, 48);
  NumberField(kLength, &LengthField, 0, 79);
  NumberField(kDigits, &DigitsField, 0, 20);
  ModDialogUt::FillProcField(ConfigDialog, kFont, nullptr, &CallFontPicker, nullptr);
  ModDialogUt::FillProcField(ConfigDialog, kStyle, &StyleIndex, nullptr, nullptr);
  Items[kStyle]->drawProc = &DrawTextStyle;
  // Entries 2 to 8 switch the style bits; the title entry carries no mark.
  // Opening the dialog gives every list its defaults, so these come after.
  ListPart& style = Items[kStyle]->part.list;
  // The list uses its own set of marks. `SetValues` loads it from the item's style and `GetValues`
  // reads it back.
  style.toggleSet = &style.ownToggleSet;
  style.firstToggle = 2;
  style.firstMarkable = 1;
  for (int32_t i = 0; i < 4; ++i) {
    ModDialogUt::FillProcField(ConfigDialog, kFormat0 + i, &Formats[i], &SetNumberMode, nullptr);
  }
  ModDialogUt::FillProcField(ConfigDialog, kPict, nullptr, &SaveAsPict, nullptr);
  // The two key fields show the text kept in their own item. A click starts `SelectKey`, which
  // replaces that text.
  for (int32_t field : {kDecKey, kKey}) {
    DialogItem& it = *Items[field];
    ModDialogUt::FillProcField(ConfigDialog, field, it.text, field == kKey ? &HandleCommandKey : &HandleDecKey,
                               nullptr);
    it.drawProc = &ModDialogIcons::DropShadow;
    it.valueKind = ValueText;
    it.length = 79;
    it.alignment = 1;
  }
  // Return (13) is Done, Escape (27) is Cancel and U is Update.
  ModDialogUt::SetCommandKey(ConfigDialog, kDone, KeyCharacter, 13, 0, true, true);
  ModDialogUt::SetCommandKey(ConfigDialog, kCancel, KeyCharacter, 27, 0, true, true);
  ModDialogUt::SetCommandKey(ConfigDialog, kUpdate, KeyCharacter, 'U', 0, true, true);
  return true;
}

}  // namespace

// Shows the editor for one item of `dialog`, or for its window when `item` is 0. The window
// position is read first, so the fields start from where the window is now. `redraw` is kept for
// update events that arrive while `SelectKey` waits.
void ConfigureDialog(DialogRecord& dialog, int32_t& item, RedrawProc redraw) {
  ModDialogUt::UpdateWindowPosition(dialog);
  ConfiguredDialogPtr = &dialog;
  UpdateBackgroundProc = redraw;
  SelectedItem = item;
  if (!ConfigDialog.open && !SetupDialog()) return;
  (void)ModDialog::BringToFront(ConfigDialog);  // only raises a window: it cannot fail
  ShowItem();
}

// Waits in an event loop of its own for the user to press the new key. TRUE changes the three
// references, possibly to zero for no key; FALSE leaves them untouched and shows the old text
// again.
bool SelectKey(DialogRecord& dialog, int32_t item, uint8_t& keyCode, uint8_t& character, uint8_t& modifiers,
               bool anyModifier) {
  DialogItem* it = ItemOf(dialog, item);
  if (it == nullptr || !dialog.open) return false;
  const NoArgProc savedUpdate = it->updateProc;
  const ItemProc savedDraw = it->drawProc;
  // The item's own procedures are set aside during the loop, because its text is rewritten and
  // redrawn there; both are put back after it.
  it->updateProc = &ModDialogUt::NoProc;
  it->drawProc = &ModDialogIcons::DropShadow;
  char old[80] = {};
  // a code outside the keys gives an empty text, which is what is shown
  (void)ModDialogUt::KeyToString(keyCode, static_cast<char>(character), modifiers, old);
  bool accepted = false;
  uint8_t code = 0, ch = 0, mods = 0;
  double blink = ModDialogLoop::Clock() + 0.33;
  // Differs from 0, so the first idle pass writes the text even when no modifier is held.
  uint8_t shownModifiers = 0xFF;
  for (;;) {
    if (MacEnv::Terminated || ModDialog::AbortAction) break;
    if (ModDialogLoop::Clock() >= blink) {
      ModDialog::InvertItem(dialog, item);
      blink = ModDialogLoop::Clock() + 0.33;
    }
    code = 0;
    ch = 0;
    mods = 0;
    bool leave = false;
    if (ANSITerm::NextEvent(dialog.terminal, code, ch, mods)) {
      if (code == KeyDeleteRight) {
        // Delete right removes the key: it is accepted as code 0 instead of being taken as the new
        // key.
        code = ch = mods = 0;
        accepted = true;
        leave = true;
      } else if (code == KeyDoubleMouse || code == KeyTripleMouse || code == KeyMouseStillDown) {
      } else if (code == KeyUpdate) {
        if (UpdateBackgroundProc != nullptr) UpdateBackgroundProc();
      } else if (code == KeyMouse || (code >= KeyDeactivate && code != KeyUpdate)) {
        // A click or a window event ends the wait without a new key. The event still passes
        // through the global filter below before the loop is left.
        leave = true;
      } else if (code == KeyCharacter && ch == 9) {
        Alert::Beep();
      } else if (code == KeyEnter) {
        Alert::Beep();
        leave = true;
      } else if (code >= 1 && code <= 46) {
        accepted = true;
        leave = true;
      }
    } else {
      const uint8_t held = ModDialog::KeyDown();
      if (held != shownModifiers) {
        shownModifiers = held;
        std::string text = old;
        if (held != 0) {
          char heldText[80] = {};
          // Character 0 names no key: only the modifiers' prefixes remain.
          // a code outside the keys gives an empty text, which is what is shown
          (void)ModDialogUt::KeyToString(KeyCharacter, 0, held, heldText);
          std::string h = heldText;
          while (!h.empty() && (h.back() == ' ' || h.back() == '-')) h.pop_back();
          // While modifiers are held the field reads old key, ">", modifiers; trailing blanks and
          // hyphens are trimmed because no character follows yet.
          text += (text.empty() ? "" : ">") + h;
        }
        Strings::AssignStd(it->text, text);
        ModDialog::UpdateItem(dialog, item);
        // Restarts the blink interval, so the fresh text stands for a third of a second before it
        // is inverted.
        blink = ModDialogLoop::Clock() + 0.33;
      }
    }
    // The filter takes its arguments by reference and may change them. It gets copies, so the key
    // stored after the loop is the one that was read.
    uint8_t c = code, k = ch, m = mods;
    ModDialog::GlobalEventFilter(dialog.terminal, &dialog, c, k, m, true);
    if (leave) break;
    // A scripted (virtual-clock) run with nothing left to read gives up.
    if (code == 0 && ToolkitBackend::Active().virtualClock && ToolkitEvents::QueuedInputs() == 0) break;
  }
  // Has to happen before the updates below, which should draw the item with its own procedure
  // again.
  it->updateProc = savedUpdate;
  it->drawProc = savedDraw;
  if (!accepted) {
    Strings::Assign(it->text, old);
    ModDialog::UpdateItem(dialog, item);
    return false;
  }
  keyCode = code;
  character = ch;
  modifiers = mods & ModAll;
  if (anyModifier) {
    character = static_cast<uint8_t>(Strings::Cap(static_cast<char>(character)));
    modifiers = 0;
  }
  char text[80] = {};
  // A key that has no text is stored as no key, and the answer is still TRUE.
  if (!ModDialogUt::KeyToString(keyCode, static_cast<char>(character), modifiers, text)) {
    keyCode = character = modifiers = 0;
  }
  Strings::Assign(it->text, text);
  ModDialog::UpdateItem(dialog, item);
  return true;
}

void InitModule() {
  ModuleInit();
  // An open editor keeps its record, since clearing it would lose the window it holds.
  if (!ConfigDialog.open) ModDialogUt::ClearRecord(ConfigDialog);
  ConfiguredDialogPtr = &ConfigDialog;
  SelectedItem = 0;
  UpdateBackgroundProc = nullptr;
  PictFile[0] = 0;
}

// The editor may still be open though hidden, because Done and Cancel do not close it; here it is
// finally given up.
void Shutdown() {
  if (ConfigDialog.open) ModDialog::Shutdown(ConfigDialog);
}

void ModuleInit() {}

}  // namespace ModDialogConfig
