// ButtonColors: see ButtonColors.h.
#include "ui/dialogs/ButtonColors.h"

#include "config/Setup.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModColorPicker.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace ButtonColors {

using namespace DialogTypes;
using RGB = Setup::SettingsRecord::RGB;

namespace {

// Items 1 to 3 are the command buttons and items 4 to kLast are colours. Colour item i has its
// saved value in Old[i - 4], so items 4 to 16 fill the 13 entries 0 to 12.
constexpr int32_t kDone = 1, kUndo = 2, kTryIt = 3, kLast = 16;

DialogRecord Dialog{};
ItemVector Items[kLast + 1] = {};
RGB Old[13] = {};

// The role of each item 4..16 in the configuration.
RGB* Role(int32_t item) {
  // The pointer leads into the live settings, so writing through it changes the configuration at
  // once. The loops over 4..kLast dereference it unchecked, so each number in that range needs a
  // case here.
  Setup::SettingsRecord& s = Setup::Settings;
  switch (item) {
    case 4: return &s.HardRGB;
    case 5: return &s.BackRGB;
    case 6: return &s.TextRGB;
    case 7: return &s.TextLowRGB;
    case 8: return &s.ButtonRGB;
    case 9: return &s.SwitchOnRGB;
    case 10: return &s.SwitchOffRGB;
    case 11: return &s.TreeIconRGB;
    case 12: return &s.TreeSelectRGB;
    case 13: return &s.TreeLineRGB;
    case 14: return &s.OsciBackRGB;
    case 15: return &s.TermWBackRGB;
    case 16: return &s.WBackRGB;
    default: return nullptr;
  }
}

RGBColor ToColour(const RGB& c) { return RGBColor{c.red, c.green, c.blue}; }
RGB ToRGB(const RGBColor& c) { return RGB{c.red, c.green, c.blue}; }

// Takes the snapshot that ResetColors restores and loads the buttons from the same settings. An
// item without a record still gets its Old entry, so its setting can be restored too.
void GetColors() {
  for (int32_t i = 4; i <= kLast; ++i) {
    Old[i - 4] = *Role(i);
    if (Items[i] != nullptr) Items[i]->backColor = ToColour(*Role(i));
  }
}

void ReadColors() { DialogUt::SetColors(Dialog, &GetColors); }

void PickColor() {
  const int32_t item = ModDialog::GetActiveItem(Dialog);
  DialogItem* it = ItemOf(Dialog, item);
  // The command buttons lie below 4 and have no colour to pick.
  if (it == nullptr || item < 4) return;
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(Dialog, top, left, height, width);
  // The picker works on the button's own backColor; the configuration keeps its old colour until
  // SetColors copies the buttons into it.
  ModColorPicker::GetColor(it->backColor, left, top);
  DialogUt::SetInvertFlag(*it);
  ModDialog::UpdateItem(Dialog, item);
}

void SetColors() {
  for (int32_t i = 4; i <= kLast; ++i) {
    // A role without an item record keeps the setting it has.
    if (Items[i] != nullptr) *Role(i) = ToRGB(Items[i]->backColor);
  }
  // the answer only says whether a window ended the broadcast
  (void)ModDialog::DoBroadcast(2);
}

void DoDone() {
  SetColors();
  Dialog.done = true;
  Dialog.cancelled = false;
  ModDialog::Hide(Dialog);
}

bool CloseProc(int32_t) {
  DoDone();
  return true;
}

// Puts the snapshot back into the configuration, announces it, then reloads the buttons from
// there.
void ResetColors() {
  for (int32_t i = 4; i <= kLast; ++i) *Role(i) = Old[i - 4];
  // the answer only says whether a window ended the broadcast
  (void)ModDialog::DoBroadcast(2);
  // Must follow the restore: GetColors also refills Old, so reading earlier would replace the
  // snapshot with the tried colours. In this order Old receives the values it already held, and a
  // second undo gives the same result.
  ReadColors();
  ModDialog::ForceUpdate(Dialog);
  ModDialog::Update(Dialog);
}

void Activate() {
  // While the dialog is already active the snapshot stays, so a repeated call does not replace it
  // with colours tried since.
  if (!Dialog.active) ReadColors();
}

void Fill() {
  // The table order is the order of the rows, not of the item numbers: 7 comes before 6, and 10
  // before 9. Item 15 has no row.
  static const struct {
    int32_t item;
    const char* name;
    const char* caption;
  } kRoles[] = {
      {4, "Static", "Static Text"},         {5, "Background", "Background Color"},
      {7, "Inactive", "Inactive Parameter"}, {6, "Active", "Active Parameter"},
      {10, "SwitchOff", "Switch OFF"},       {9, "SwitchOn", "Switch ON"},
      {8, "Button", "Button"},               {11, "TreeField", "Tree Field Color"},
      {12, "TreeSelection", "Tree Selection"}, {13, "TreeLine", "Tree Line"},
      {14, "Oscilloscope", "Oscilloscope Background"}, {16, "Dialog", "Dialog Background"},
  };
  // The twelve rows get 21, 42 and so on up to 21 + 11 * 21 = 252, which stays short of the
  // command buttons at 305.
  int16_t bottom = 21;
  for (const auto& r : kRoles) {
    ModDialogUt::FillTextField(Dialog, r.item, KindButton, Strings::CStr::Z(r.name), true, Strings::CStr::Z(r.caption),
                               30, bottom, 240, 16);
    bottom = static_cast<int16_t>(bottom + 21);
  }
  ModDialogUt::FillTextField(Dialog, kUndo, KindButton, "Undo", true, "Undo", 35, 305, 70, 16);
  ModDialogUt::FillTextField(Dialog, kTryIt, KindButton, "TryIt", true, "Try It", 115, 305, 70, 16);
  ModDialogUt::FillTextField(Dialog, kDone, KindButton, "Done", true, "Done", 195, 305, 70, 16);
  ReadColors();
}

}  // namespace

DialogRecord& Record() { return Dialog; }

bool InitDialog() {
  if (Dialog.open) return true;
  const Setup::SettingsRecord& s = Setup::Settings;
  if (!ModDialogUt::InitializeRecord(Dialog, Items, true, false, "Color Selection", "ButtonColors", s.DialogFont,
                                     s.DialogFontSize, kLast, 60, 377, 302, 317, 0)) {
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &Fill, nullptr, true, false, false, false, true, "")) return false;
  // The first three procedures follow the numbering of kDone, kUndo and kTryIt.
  DialogUt::SetSelectionProcs(Dialog, &DoDone, &ResetColors, &SetColors, &Activate, &CloseProc);
  for (int32_t i = 4; i <= kLast; ++i) {
    // Item 15 is left out because Fill makes no button for it.
    if (i != 15) ModDialogUt::FillProcField(Dialog, i, nullptr, &PickColor, nullptr);
  }
  ModDialog::StoreAndAlert(Dialog, "ButtonColors");
  return true;
}

void Select() { DialogUt::SelectDialog(Dialog, &InitDialog, "Could not initialize Color Selection Dialog"); }

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
}

void InitModule() {
  ModuleInit();
  // An open dialog keeps its record; clearing it would drop the window and item pointers in use.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
}

void ModuleInit() {}

}  // namespace ButtonColors
