/*
 * Edits the configuration's line colours on a working copy, the backColor of each button.
 * ReadColors fills the buttons from Setup::Settings, CallColorPicker changes only the buttons, and
 * HandleDone copies them back and tells the other windows. Until then the settings are untouched,
 * so HandleUndo only has to read them again. ColourOf maps item numbers to settings for both
 * directions. InitDialog must create the window, and with it the buttons, before FillProcs can
 * bind them.
 */
#include "config/window/LineColors.h"

#include "base/Decode.h"
#include "config/Setup.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModColorPicker.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace LineColors {

using namespace DialogTypes;

namespace {

constexpr int32_t kDone = 1, kUndo = 2, kGrid = 3, kFits = 4;

DialogRecord dialog{};
// Indexed by item number, so entry 0 stays unused. Numbers without a button stay null, and the
// loops below skip them.
ItemVector items[LastItem + 1] = {};

RGBColor ToColour(const Setup::RGB& c) { return RGBColor{c.red, c.green, c.blue}; }
Setup::RGB ToRGB(const RGBColor& c) { return Setup::RGB{c.red, c.green, c.blue}; }

// The configuration colour shown by an item (3..77), or nil.
Setup::RGB* ColourOf(int32_t item) {
  Setup::SettingsRecord& s = Setup::Settings;
  if (item == kGrid) return &s.GridRGB;
  if (item == kFits) return &s.FitRGB;
  if (item < 6 || item > LastItem) return nullptr;
  // Items go in pairs, colour and dimmed colour: 6 and 7 both give n = 1, 76 and 77 give 36. Item
  // 5 has no colour in the settings, and index 0 of the arrays is not reached.
  const int32_t n = (item - 4) / 2;
  return item % 2 == 0 ? &s.TraceRGB[n] : &s.DimmedTraceRGB[n];
}

void GetLineColors() {
  for (int32_t i = kGrid; i <= LastItem; ++i) {
    Setup::RGB* c = ColourOf(i);
    if (items[i] != nullptr && c != nullptr) items[i]->backColor = ToColour(*c);
  }
}

void ReadColors() { DialogUt::SetColors(dialog, &GetLineColors); }

void HandleDone() {
  for (int32_t i = kGrid; i <= LastItem; ++i) {
    Setup::RGB* c = ColourOf(i);
    if (items[i] != nullptr && c != nullptr) *c = ToRGB(items[i]->backColor);
  }
  // the answer only says whether a window ended the broadcast
  (void)ModDialog::DoBroadcast(1);
  dialog.done = true;
  dialog.cancelled = false;
  ModDialog::Hide(dialog);
}

bool HideDialog(int32_t) {
  HandleDone();
  return true;
}

void HandleUndo() {
  ReadColors();
  ModDialog::ForceUpdate(dialog);
  ModDialog::Update(dialog);
}

void CallColorPicker() {
  const int32_t item = ModDialog::GetActiveItem(dialog);
  DialogItem* it = ItemOf(dialog, item);
  if (it == nullptr || item < kGrid) return;
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(dialog, top, left, height, width);
  // A window position that is not positive is replaced by 80. With top 60 and left 0 the picker
  // opens at vertical 63, horizontal 180.
  if (left <= 0) left = 80;
  if (top <= 0) top = 80;
  const ToolkitTypes::Point where{static_cast<int16_t>(top + 3), static_cast<int16_t>(left + 100)};
  RGBColor chosen{};
  // A cancelled pick changes nothing, not even the dimmed colour.
  if (!ToolkitDialogs::GetColor(where, "Color Picker", it->backColor, chosen)) return;
  it->backColor = chosen;
  DialogUt::SetInvertFlag(*it);
  ModDialog::UpdateItem(dialog, item);
  // Holds for the undimmed colours from Fits on: item 6 also sets item 7. For the grid, item 3,
  // the remainder is -1 in C++, so it has no dimmed partner; a dimmed button gives 1 and changes
  // only itself.
  if ((item - 4) % 2 == 0 && item + 1 <= LastItem) {
    DialogItem* dimmed = ItemOf(dialog, item + 1);
    if (dimmed != nullptr) {
      ModColorPicker::MakeDimmedRGB(chosen, dimmed->backColor);
      DialogUt::SetInvertFlag(*dimmed);
      ModDialog::UpdateItem(dialog, item + 1);
    }
  }
}

void Activate() {
  // While the window is active the buttons keep their picks; reading again would discard colours
  // not yet confirmed with Done.
  if (!dialog.active) ReadColors();
}

// A colour button named stem + n ("Trace3") with the text stem + "_" + n
// ("Trace_3"), both followed by the given endings.
void ColourButton(int32_t item, const char* stem, int32_t n, const char* nameEnd, const char* textEnd, int32_t x,
                  int32_t y) {
  // The longest text built here, "Trace_32 dimmed", has 15 characters.
  char name[32], text[32];
  Strings::Str nm(name, sizeof name), t(text, sizeof text);
  Strings::Assign(nm, Strings::CStr::Z(stem));
  Decode::Integer(n, nm, 0);
  Strings::Concat(nm, Strings::CStr::Z(nameEnd));
  Strings::Assign(t, Strings::CStr::Z(stem));
  Strings::Concat(t, "_");
  Decode::Integer(n, t, 0);
  Strings::Concat(t, Strings::CStr::Z(textEnd));
  ModDialogUt::FillTextField(dialog, item, KindButton, nm, true, t, static_cast<int16_t>(x), static_cast<int16_t>(y),
                             120, 16);
}

void FillLineColorDialog() {
  for (int32_t i = 1; i <= 32; ++i) {
    const int32_t x = i <= 16 ? 20 : 280;
    // Sixteen rows per column: trace 16 ends the left one at y = 23 + 19 * 15 = 308, trace 17
    // starts the right one at 23.
    const int32_t y = 23 + 19 * ((i - 1) % 16);
    ColourButton(2 * i + 4, "Trace", i, "", "", x, y);
    ColourButton(2 * i + 5, "Trace", i, "Dimmed", " dimmed", x + 130, y);
  }
  // Buffers take items 70, 72, 74 and 76. The dimmed numbers between them get no button here.
  for (int32_t k = 1; k <= 4; ++k) ColourButton(2 * k + 68, "Buffer", k, "", "", 540, 23 + 19 * (k - 1));
  ModDialogUt::FillTextField(dialog, kGrid, KindButton, "GridLabels", true, "Grid and Labels", 540, 118, 120, 16);
  ModDialogUt::FillTextField(dialog, kFits, KindButton, "Fits", true, "Fits", 540, 137, 120, 16);
  ModDialogUt::FillTextField(dialog, kUndo, KindButton, "Undo", true, "Undo", 540, 308, 53, 16);
  ModDialogUt::FillTextField(dialog, kDone, KindButton, "Done", true, "Done", 603, 308, 53, 16);
  // Needs the buttons created above, since GetLineColors paints only items that exist.
  ReadColors();
}

void FillProcs() {
  DialogUt::SetSelectionProcs(dialog, &HandleDone, &HandleUndo, nullptr, &Activate, &HideDialog);
  for (int32_t i = kGrid; i <= LastItem; ++i)
    if (items[i] != nullptr) ModDialogUt::FillProcField(dialog, i, nullptr, &CallColorPicker, nullptr);
}

}  // namespace

DialogRecord& Dialog() { return dialog; }

// The reverse of ColourOf: trace 1 is item 6, buffer 1 (n = 33) item 70; the dimmed colour is one
// higher.
int32_t TraceItem(int32_t n) { return 2 * n + 4; }

bool InitDialog() {
  if (dialog.open) return true;
  const Setup::SettingsRecord& s = Setup::Settings;
  if (!ModDialogUt::InitializeRecord(dialog, items, true, false, "Line Colors", "LineColors", s.DialogFont,
                                     s.DialogFontSize, LastItem, 60, 376, 680, 316, 0))
    return false;
  // Front-only, as the Color Selection and Font windows beside whose buttons
  // it is opened: it is opened from the front-only Configuration window,
  // and a window that is not front-only would open behind that one, out of
  // the user's reach.
  if (!ModDialog::Initialize(dialog, 2, &FillLineColorDialog, nullptr, true, false, false, false, true, ""))
    return false;
  // Only after Initialize, which lays out the buttons; before that the item entries are null and
  // nothing would be bound.
  FillProcs();
  ModDialog::StoreAndAlert(dialog, "LineColors");
  return true;
}

void Select() { DialogUt::SelectDialog(dialog, &InitDialog, "Could not initialize Line Colors Dialog"); }

void InitModule() {
  ModuleInit();
  // An open window keeps its record; clearing it would lose the items still in use.
  if (!dialog.open) ModDialogUt::ClearRecord(dialog);
}

void Shutdown() {
  if (dialog.open) ModDialog::Shutdown(dialog);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Setup::ModuleInit();
  ModColorPicker::ModuleInit();
}

}  // namespace LineColors
