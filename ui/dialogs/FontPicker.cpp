// FontPicker: see FontPicker.h.
#include "ui/dialogs/FontPicker.h"

#include <set>
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitFonts.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/MacEnv.h"

namespace FontPicker {

using namespace DialogTypes;

namespace {

// Runs a modal window in which a font and a size are picked while a sample line follows the
// choice. GetFont builds the window, ties the list to FontIndex and the size field to the sample
// item's own size, then stays in ModalPoll until the dialog is done. In between, UpdateSample
// carries each change to the sample. The caller's values are written only after the poll ends
// uncancelled. The record, the items and Running are shared, so one picker can be live at a time.
constexpr int32_t kDone = 1, kCancel = 2, kFont = 3, kSize = 4, kTitle = 5, kFixed = 6, kSample = 7, kLast = 7;
// FontIndex is a uint8_t, so 256 entries (0 to 255) are the most it can address.
constexpr int32_t kMaxFonts = 256;

DialogRecord Dialog{};
ItemVector Items[kLast + 1] = {};
uint8_t FontIndex = 0;
bool Fixed = false;
bool Running = false;

void DoDone() {
  Dialog.done = true;
  Dialog.cancelled = false;
}

void DoCancel() {
  Dialog.done = true;
  Dialog.cancelled = true;
}

// Turns the name shown in the list item into a font number, so the item text must already match
// FontIndex.
int16_t ListFont() { return static_cast<int16_t>(Graphics::GetFont(Strings::CStr(Items[kFont]->text, 80))); }

void UpdateSample() {
  DialogItem& sample = *Items[kSample];
  sample.font = ListFont();
  ModDialog::DialogPtr = &Dialog;
  ModDialogTools::UpdateItemFont(kSample);
  ModDialog::UpdateItem(Dialog, kSample);
  // A font counts as fixed when its comma is as wide as its M at the sample size; widths of 3 and
  // 10, for instance, give FALSE.
  Fixed = ToolkitFonts::CharWidth(sample.font, sample.size, 0, ',') ==
          ToolkitFonts::CharWidth(sample.font, sample.size, 0, 'M');
  ModDialog::UpdateItem(Dialog, kFixed);
  if (ModDialog::GetSelectionMode() != 1) {
    Items[kFont]->font = sample.font;
    ModDialogTools::UpdateItemFont(kFont);
  }
}

void Fill() {
  ModDialogUt::FillTextField(Dialog, kDone, KindButton, "Done", false, "Done", 410, 55, 80, 16);
  ModDialogUt::FillTextField(Dialog, kCancel, KindButton, "Cancel", false, "Cancel", 280, 55, 80, 16);
  ModDialogUt::FillTextField(Dialog, kFont, KindList, "Font", false, "", 280, 25, 100, 16);
  ModDialogUt::FillTextField(Dialog, kSize, KindDrag, "Size", false, "", 429, 25, 29, 16);
  ModDialogUt::FillTextField(Dialog, kTitle, KindText, "Title", false, "Size:", 390, 25, 38, 16);
  ModDialogUt::FillTextField(Dialog, kFixed, KindFramedBool, "Fixed", false, "fixed", 463, 25, 30, 16);
  ModDialogUt::FillTextField(Dialog, kSample, KindText, "Micro", false, "Micro: \xB5 - Omega: \xBD", 10, 54, 260, 48);
}

void AfterFill() {
  ModDialogUt::CreateMenuList(Dialog, kFont, "");
  // One entry per family name, at most as many as a list holds.
  std::set<std::string> seen;
  // The size test comes before the insert, so the 256th new name is still added and the next pass
  // ends the loop; a repeated name uses up no entry.
  for (const std::string& name : ToolkitFonts::FontNames()) {
    if (static_cast<int32_t>(seen.size()) >= kMaxFonts) break;
    if (!seen.insert(name).second) continue;
    ModDialogUt::AddListItem(Dialog, kFont, Strings::CStr::Of(name));
  }
  ModDialogUt::FillDragField(Dialog, kSize, "", 0, ValueInt16, 3, 0, 1, 1, 48, 1, false, 0);
}

}  // namespace

bool IsOpen() { return Running; }

void GetFont(int16_t& font, int16_t& size, bool mode, int32_t h, int32_t v) {
  // One picker at a time: a second call would clear the live record.
  if (Running) return;
  DialogRecord* previous = ModDialog::DialogPtr;
  ModDialogUt::ClearRecord(Dialog);
  // h and v are a place on the screen; the record takes it before the
  // screen factor, which opening the window applies.
  ToolkitTypes::Rect at{static_cast<int16_t>(v), static_cast<int16_t>(h), static_cast<int16_t>(v),
                        static_cast<int16_t>(h)};
  ModDialogTools::ScaleCoords(at, MacEnv::ScreenFactor != 0 ? 1.0 / MacEnv::ScreenFactor : 1.0);
  // A place below 1 becomes 80 and is not scaled; with a screen factor of 2 an h of 300 gives 150.
  h = h < 1 ? 80 : at.left;
  v = v < 1 ? 80 : at.top;
  // The record takes the window's bottom edge, so the height of 63 is added to the top.
  if (!ModDialogUt::InitializeRecord(Dialog, Items, true, false, "Font Picker", "FontPicker", Graphics::Helvetica, 12,
                                     kLast, static_cast<int16_t>(h), static_cast<int16_t>(v + 63), 500, 63, 0)) {
    return;
  }
  if (!ModDialog::Initialize(Dialog, mode ? 1 : 3, &Fill, &AfterFill, false, false, true, true, true, "")) {
    ModDialog::Shutdown(Dialog);
    ModDialog::DialogPtr = previous;
    return;
  }
  Running = true;
  DialogItem& sample = *Items[kSample];
  ModDialogUt::FillProcField(Dialog, kDone, nullptr, &DoDone, nullptr);
  ModDialogUt::FillProcField(Dialog, kCancel, nullptr, &DoCancel, nullptr);
  ModDialogUt::FillProcField(Dialog, kFont, &FontIndex, &UpdateSample, nullptr);
  ModDialogUt::FillProcField(Dialog, kSize, &sample.size, &UpdateSample, nullptr);
  ModDialogUt::FillProcField(Dialog, kFixed, &Fixed, nullptr, nullptr);
  ModDialogUt::SetCommandKey(Dialog, kDone, KeyCharacter, 13, 0, true, true);
  ModDialogUt::SetCommandKey(Dialog, kCancel, KeyCharacter, 27, 0, true, true);
  // Select the given font's entry (the first when it is not listed).
  char wanted[80] = {};
  Graphics::GetFontName(font, wanted);
  const int32_t count = Items[kFont]->part.list.entryCount;
  ModDialog::DialogPtr = &Dialog;
  // Searches from the last entry down, GetPopupText refreshing the item text each time: 3 entries
  // are tried as 2, 1, 0. The test for 0 comes first, so the unsigned index never wraps.
  FontIndex = static_cast<uint8_t>(count > 0 ? count - 1 : 0);
  for (;;) {
    ModDialogIcons::GetPopupText(kFont);
    if (FontIndex == 0 || Strings::Equal(Strings::CStr(Items[kFont]->text, 80), wanted)) break;
    --FontIndex;
  }
  sample.font = ListFont();
  sample.size = size;
  sample.textBase = 36;
  ModDialogTools::UpdateItemFont(kSample);
  ModDialog::Update(Dialog);
  ModDialogLoop::ModalPoll(Dialog, nullptr, true);
  if (!Dialog.cancelled) {
    font = sample.font;
    size = sample.size;
  }
  ModDialog::Shutdown(Dialog);
  Running = false;
  ModDialog::DialogPtr = previous;
}

void InitModule() {
  ModuleInit();
  // An open picker still uses the record, so it is cleared only when none is running.
  if (!Running) ModDialogUt::ClearRecord(Dialog);
}

void ModuleInit() {}

}  // namespace FontPicker
