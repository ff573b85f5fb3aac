// FontsDialog: see FontsDialog.h.
#include "ui/dialogs/FontsDialog.h"

#include "config/Setup.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/FontPicker.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"

namespace FontsDialog {

using namespace DialogTypes;

namespace {

// Lets the user pick a font and size for each of four configuration roles, shown by items 4 to 7.
// GetFonts copies the settings into Old and into the items; PickFont then changes just the item
// that was pressed, and SetFonts copies the items to the settings and broadcasts 3. Old is not
// touched by SetFonts, so ResetFonts can write back what the settings held at the last GetFonts,
// even after several tries.
constexpr int32_t kDone = 1, kUndo = 2, kTryIt = 3, kLast = 7;

DialogRecord Dialog{};
ItemVector Items[kLast + 1] = {};
// The row is the item number less 4; column 0 is the font and column 1 the size. Item 6, for
// example, is row 2.
int16_t Old[4][2] = {};

// The font and size fields of each role item 4..7.
void Role(int32_t item, int16_t*& font, int16_t*& size) {
  Setup::SettingsRecord& s = Setup::Settings;
  switch (item) {
    case 4: font = &s.DialogFont, size = &s.DialogFontSize; break;
    case 5: font = &s.TreeFont, size = &s.TreeFontSize; break;
    case 6: font = &s.OnlineFont, size = &s.OnlineFontSize; break;
    default: font = &s.ProtListFont, size = &s.ProtListFontSize; break;
  }
}

void GetFonts() {
  for (int32_t i = 4; i <= kLast; ++i) {
    int16_t *font, *size;
    Role(i, font, size);
    Old[i - 4][0] = *font;
    Old[i - 4][1] = *size;
    if (Items[i] != nullptr) {
      Items[i]->font = *font;
      Items[i]->size = *size;
    }
  }
}

void PickFont() {
  const int32_t item = ModDialog::GetActiveItem(Dialog);
  DialogItem* it = ItemOf(Dialog, item);
  if (it == nullptr || item < 4) return;
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(Dialog, top, left, height, width);
  // The picker changes the item's own fields in place and leaves them alone on Cancel; the
  // settings stay as they are until SetFonts runs.
  FontPicker::GetFont(it->font, it->size, false, left, top);
  // UpdateItemFont gets only an item number, so this dialog has to be the current one.
  ModDialog::DialogPtr = &Dialog;
  it->textBase = 0;
  ModDialogTools::UpdateItemFont(item);
  ModDialog::UpdateItem(Dialog, item);
}

void SetFonts() {
  for (int32_t i = 4; i <= kLast; ++i) {
    int16_t *font, *size;
    Role(i, font, size);
    *font = Items[i]->font;
    *size = Items[i]->size;
  }
  // the answer only says whether a window ended the broadcast
  (void)ModDialog::DoBroadcast(3);
}

// The close box also comes here by way of CloseProc, so the picked fonts are kept rather than
// dropped. The dialog is hidden, not shut down.
void DoDone() {
  SetFonts();
  Dialog.done = true;
  Dialog.cancelled = false;
  ModDialog::Hide(Dialog);
}

bool CloseProc(int32_t) {
  DoDone();
  return true;
}

void ResetFonts() {
  for (int32_t i = 4; i <= kLast; ++i) {
    int16_t *font, *size;
    Role(i, font, size);
    *font = Old[i - 4][0];
    *size = Old[i - 4][1];
  }
  // the answer only says whether a window ended the broadcast
  (void)ModDialog::DoBroadcast(3);
  ModDialog::ForceUpdate(Dialog);
  ModDialog::Update(Dialog);
}

void Activate() {
  // An activation of an already active dialog must not refresh Old, or Undo would return to fonts
  // just tried.
  if (!Dialog.active) GetFonts();
}

void Fill() {
  static const struct {
    int32_t item;
    const char* name;
    const char* caption;
    int16_t bottom;
  } kRoles[] = {{4, "General", "General Dialog Font", 40},
                {5, "Replay", "Replay Tree Font", 70},
                {6, "Analysis", "Analysis Font", 100},
                {7, "Protocol", "Protocol Editor List Font", 130}};
  for (const auto& r : kRoles) {
    ModDialogUt::FillTextField(Dialog, r.item, KindButton, Strings::CStr::Z(r.name), true, Strings::CStr::Z(r.caption),
                               30, r.bottom, 242, 18);
  }
  ModDialogUt::FillTextField(Dialog, kUndo, KindButton, "Undo", true, "Undo", 35, 165, 70, 18);
  ModDialogUt::FillTextField(Dialog, kTryIt, KindButton, "TryIt", true, "Try It", 115, 165, 70, 18);
  ModDialogUt::FillTextField(Dialog, kDone, KindButton, "Done", true, "Done", 195, 165, 70, 18);
  // Comes after the role items are filled, as GetFonts writes into them.
  GetFonts();
  DialogUt::SetColors(Dialog, nullptr);
}

}  // namespace

DialogRecord& Record() { return Dialog; }

bool InitDialog() {
  // An open dialog is left as it is, so a second call does not set up the live record again.
  if (Dialog.open) return true;
  const Setup::SettingsRecord& s = Setup::Settings;
  if (!ModDialogUt::InitializeRecord(Dialog, Items, true, false, "Font Selection", "FontSelection", s.DialogFont,
                                     s.DialogFontSize, kLast, 60, 237, 302, 177, 0)) {
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &Fill, nullptr, true, false, false, false, true, "")) return false;
  DialogUt::SetSelectionProcs(Dialog, &DoDone, &ResetFonts, &SetFonts, &Activate, &CloseProc);
  for (int32_t i = 4; i <= kLast; ++i) ModDialogUt::FillProcField(Dialog, i, nullptr, &PickFont, nullptr);
  ModDialog::StoreAndAlert(Dialog, "FontSelection");
  return true;
}

void Select() { DialogUt::SelectDialog(Dialog, &InitDialog, "Could not initialize Font Selection Dialog"); }

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
}

void InitModule() {
  ModuleInit();
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
}

void ModuleInit() {}

}  // namespace FontsDialog
