/*
 * Builds one small modal alert window, fills in its texts for each call and runs a private event
 * loop until a button is pressed, the caller's end procedure reports true or the program quits.
 * The button handlers only set flags in the shared dialog record; the loop reads them after each
 * poll and turns them into the result. The window is created on first use and reused while it
 * stays open, so everything that varies between calls is set again before the loop starts. Event
 * filter, cursor and active dialog are borrowed for the duration and handed back at the end.
 */
#include "amplifier/others/Qor8Dialog.h"

#include <cstring>
#include <string>

#include "config/Setup.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "records/StimBase.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Mouse.h"

namespace Qor8Dialog {

using namespace DialogTypes;

DialogRecord Dialog{};
// kMiddle is 7, so the array has 8 elements and item number 7 is still a valid index.
DialogTypes::ItemVector ItemVector[kMiddle + 1] = {};

namespace {

bool Initialized = false;

void HandleLeftButton() {
  Dialog.done = true;
  Dialog.cancelled = true;
}

void HandleMiddleButton() {
  Dialog.done = true;
  Dialog.cancelled = false;
}

// Label column and mode column must not overlap: the labels run from 5 to 125, the modes from 129
// to 283, inside the window width of 290. Mode texts, instruction and button titles are
// placeholders that ModeAlert overwrites on every call.
void Fill() {
  const std::string ampl = std::string(StimBase::State.AmplifierName) + " is set to:";
  const std::string prog = std::string(StimBase::ProgramName) + " is set to:";
  const std::string set = std::string("Set ") + StimBase::ProgramName;
  ModDialogUt::FillTextField(Dialog, kAmplifierLabel, KindText, "Text4", false, Strings::CStr::Z(ampl.c_str()), 5, 33,
                             120, 18);
  ModDialogUt::FillTextField(Dialog, kAmplifierMode, KindText, "Text1", false, "", 129, 33, 154, 18);
  ModDialogUt::FillTextField(Dialog, kProgramLabel, KindText, "Text5", false, Strings::CStr::Z(prog.c_str()), 5, 57,
                             120, 18);
  ModDialogUt::FillTextField(Dialog, kProgramMode, KindText, "Text2", false, "", 129, 57, 154, 18);
  ModDialogUt::FillTextField(Dialog, kInstruction, KindText, "Text3", false, "", 25, 81, 258, 18);
  ModDialogUt::FillTextField(Dialog, kLeft, KindButton, "Left", true, "", 30, 115, 80, 18);
  ModDialogUt::FillTextField(Dialog, kMiddle, KindButton, "Middle", true, Strings::CStr::Z(set.c_str()), 125, 115, 120,
                             18);
}

void SetText(int32_t item, const char* text) {
  DialogItem* it = ItemOf(Dialog, item);
  if (it == nullptr) return;
  // Clearing first removes the rest of a longer earlier text and supplies the terminator that
  // strncpy omits when it copies all 79 characters.
  std::memset(it->text, 0, sizeof it->text);
  if (text != nullptr) std::strncpy(it->text, text, 79);
}

void Button(int32_t item, const char* title, bool isDefault) {
  SetText(item, title);
  DialogItem* it = ItemOf(Dialog, item);
  if (it == nullptr) return;
  // The same item may have been the default button in the previous alert, so its key is cleared
  // before Return (13) is given to the present default.
  it->keyChar = 0;
  it->keyCode = 0;
  if (isDefault) ModDialogUt::SetCommandKey(Dialog, item, KeyCharacter, 13, 0, true, true);
  it->highlighted = isDefault;
  it->visible = title != nullptr && title[0] != '\0';
}

// The program quits, or its event loops have been told to end.
bool Quitting() { return StimBase::State.ProgramStatus >= 5 || MacEnv::Terminated; }

}  // namespace

bool InitDialog() {
  // Without a screen nobody sees the window nor presses its buttons.
  if (!ToolkitScreen::Started()) return false;
  if (Dialog.open) return true;
  const std::string title = std::string(StimBase::State.AmplifierName) + " Alert";
  const Setup::SettingsRecord& s = Setup::Settings;
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, false, Strings::CStr::Z(title.c_str()), "Qor8Alert",
                                     s.DialogFont, s.DialogFontSize, kMiddle, 80, 80 + 133, 290, 133, 0)) {
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 3, &Fill, nullptr, false, false, true, false, true, "Qor8Alert")) return false;
  ModDialogUt::FillProcField(Dialog, kLeft, nullptr, &HandleLeftButton, nullptr);
  ModDialogUt::FillProcField(Dialog, kMiddle, nullptr, &HandleMiddleButton, nullptr);
  if (ModDialog::WriteAllDialogs) ModDialog::StoreAndAlert(Dialog, "Qor8Alert");
  return true;
}

int32_t ModeAlert(const char* amplifierMode, const char* programMode, const char* instruction, const char* left,
                  const char* middle, int32_t defaultButton, bool blink, bool busy, EndProc end) {
  if (!InitDialog()) return 3;
  const DialogTypes::EventFilterProc savedFilter = ModDialogTools::UserEventFilter;
  ModDialogTools::UserEventFilter = &ModDialogUt::NoFilterProc;
  const int32_t cursor = Mouse::GetCursorShape();
  ANSITerm::Terminal* const savedTerminal = ModDialogLoop::ActiveTerminal;
  DialogRecord* const savedDialog = ModDialogLoop::ActiveDialogPtr;
  SetText(kAmplifierMode, amplifierMode);
  SetText(kProgramMode, programMode);
  SetText(kInstruction, instruction);
  Button(kLeft, left, defaultButton == 1);
  Button(kMiddle, middle, defaultButton == 2);
  // Flags left from the previous alert would otherwise end the loop on its first pass.
  Dialog.done = false;
  Dialog.cancelled = false;
  // The alert becomes the active window, so the loop's passes take its
  // events; the window active before is active again afterwards.
  // only activates the window; a closed window is not polled
  (void)ModDialogLoop::ForceActive(Dialog);
  ModDialog::ForceUpdate(Dialog);
  Alert::Beep();
  if (busy) {
    Mouse::SetWatchCursor();
  } else {
    Mouse::SetArrowCursor();
  }
  bool pressed = false;
  double nextBlink = ModDialogLoop::Clock() + 0.5;
  for (;;) {
    // the answer only says whether an event was handled
    (void)ModDialogLoop::DoPoll(false);
    if (blink && ModDialogLoop::Clock() >= nextBlink) {
      ModDialog::InvertItem(Dialog, kInstruction);
      // Counted from the present time, not from the missed deadline, so a slow pass delays the
      // blink but causes no burst of inversions.
      nextBlink = ModDialogLoop::Clock() + 0.5;
    }
    // The press is tested before the quit state and the end procedure, so a click in the same pass
    // still counts as the answer.
    pressed = Dialog.done;
    if (pressed || Quitting()) break;
    if (end != nullptr && end()) break;
  }
  ModDialog::Hide(Dialog);
  // If another dialog became active during the loop, it stays active. A saved dialog that was
  // closed meanwhile is replaced by null, so no closed window becomes active again.
  if (ModDialogLoop::ActiveDialogPtr == &Dialog) {
    ModDialogLoop::ActiveTerminal = savedDialog != nullptr && savedDialog->open ? savedTerminal : nullptr;
    ModDialogLoop::ActiveDialogPtr = savedDialog != nullptr && savedDialog->open ? savedDialog : nullptr;
  }
  Mouse::SetCursorShape(cursor);
  ModDialogTools::UserEventFilter = savedFilter;
  if (!pressed) return 3;
  return Dialog.cancelled ? 1 : 2;
}

void Shutdown() { ModDialog::Shutdown(Dialog); }

void InitModule() {
  // An open window keeps its record; clearing it would lose the live window's state.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
}

void ModuleInit() {
  if (Initialized) return;
  Initialized = true;
  ModDialog::ModuleInit();
  ModDialogLoop::ModuleInit();
  ModDialogUt::ModuleInit();
  Mouse::ModuleInit();
  StimBase::ModuleInit();
}

}  // namespace Qor8Dialog
