/*
 * Evaluates typed expressions in a dialog window and keeps named equations in the store behind
 * Parser::EquationsHandle. The dialog items are bound by Initialize to the namespace variables, so
 * a handler works on those variables and then asks the dialog to redraw. Typing, pasting and
 * loading an equation all end in DoParseString, which leaves either a number in Result or a
 * message in ParserError with its position in ErrorIndex. ErrorIndex outlives the display of the
 * error, which is hidden and shown separately. ModuleInit has to run before Initialize, because it
 * clears the dialog record.
 */
#include "numerics/equations/Calculator.h"

#include "base/BufferText.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "hooks/WindowTargets.h"
#include "numerics/equations/EquationList.h"
#include "numerics/equations/Parser.h"
#include "numerics/equations/ParserProcs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "ui/windows/ScrapUtil.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "ui/windows/TermIO.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace Calculator {

using namespace DialogTypes;

DialogRecord Dialog{};
// One more than the item count, because index 0 is the window itself, whose rectangle Resize
// reads.
DialogTypes::ItemVector ItemVector[ItemCount + 1] = {};
char ParserString[1024] = "";
char ParserError[1024] = "";
char EquationName[81] = "";
// -1 after a successful evaluation, otherwise the parser's error position in the trimmed
// ParserString. ToClipboard and Activate test this, not whether the error field is visible.
int32_t ErrorIndex = -1;
double Result = 0;
uint8_t SelectedEntry = 0;
uint8_t SwitchEntry = 0;
// The width the items are currently laid out for; Resize measures each change against it.
int32_t WindowWidth = 512, WindowHeight = 108;

namespace {

enum Item : int32_t {
  kExpression = 1, kSelect, kName, kNameLabel, kSaveEquation, kError, kResult, kLoad, kSave, kHelp, kSwitch
};
bool errorShown = false;

// A setting of zero or less gives 6 digits. The result field and the clipboard text both use this
// value, so they agree.
int32_t Digits() { return Setup::Settings.NotebookDigits > 0 ? Setup::Settings.NotebookDigits : 6; }

// Does not check the pointer, so functions that can run without a dialog test Dialog.open first.
DialogItem& It(int32_t n) { return *Dialog.items[n]; }

void ShowItem(int32_t n, bool show) {
  if (!Dialog.open) return;
  It(n).visible = show;
  if (show) {
    ModDialog::UpdateItem(Dialog, n);
  } else {
    ModDialog::HideItem(Dialog, n);
  }
}

// The faulty part of the expression, from the error position to its end,
// is drawn in the marking colour while the error is flagged.
void MarkError(bool on) {
  DialogItem& expression = It(kExpression);
  const int32_t length = Strings::Length(ParserString);
  if (on && ErrorIndex >= 0) {
    // The position is limited to the text length: with 5 characters, error position 2 marks from 2
    // to 5, while position 9 gives 5 for both ends.
    expression.markFirst = static_cast<int16_t>(ErrorIndex < length ? ErrorIndex : length);
    expression.markLast = static_cast<int16_t>(length);
  } else {
    expression.markFirst = expression.markLast = -1;
  }
}

void SetErrorColor() {
  constexpr RGBColor red{0xFFFF, 0, 0};
  It(kError).backColor = red;
  HighColor(It(kExpression)) = red;
}

// Changes only what is displayed and leaves ErrorIndex alone, so a hidden error can be flagged
// again later. ErrorIndex must already be set when this is called with true, since MarkError reads
// it.
void FlagError(bool on) {
  if (Dialog.open) MarkError(on);
  if (!Dialog.open) {
    errorShown = on;
    return;
  }
  if (on) {
    ShowItem(kError, true);
  } else {
    // Read before ShowItem clears it. The whole dialog is redrawn only if an error was really
    // showing, which spares the redraw when one good evaluation follows another.
    const bool wasShown = It(kError).visible;
    ShowItem(kError, false);
    if (wasShown) ModDialog::Update(Dialog);
  }
  errorShown = on;
}

void Fill() {
  const int16_t w = static_cast<int16_t>(WindowWidth);
  // The expression and the result share the width: at 512 the expression runs from 5 to 406 and
  // the result from 411 to 507, leaving gaps of 5. Resize must keep this relation.
  ModDialogUt::FillTextField(Dialog, kExpression, KindEditText, "ParserString", true, "", 5, 27, w - 111, 18);
  ModDialogUt::FillTextField(Dialog, kSelect, KindList, "Select", true, "", 193, 75, 88, 18);
  ModDialogUt::FillTextField(Dialog, kName, KindEditText, "EquationName", true, "", 69, 75, 116, 18);
  ModDialogUt::FillTextField(Dialog, kNameLabel, KindText, "EquationNameH", false, "Equation", 5, 75, 64, 18);
  ModDialogUt::FillTextField(Dialog, kSaveEquation, KindButton, "SaveEquation", true, "Save Equation", 291, 75, 80,
                             18);
  ModDialogUt::FillTextField(Dialog, kError, KindFramedText, "Error", false, "", 5, 51, w - 111, 18);
  It(kError).alignment = 1;
  ModDialogUt::FillTextField(Dialog, kResult, KindFramedNumber, "Result", false, "", w - 101, 27, 96, 18);
  It(kResult).alignment = 1;
  ModDialogUt::FillTextField(Dialog, kLoad, KindButton, "Load", true, "LOAD", 55, 101, 64, 18);
  ModDialogUt::FillTextField(Dialog, kSave, KindButton, "Save", true, "SAVE", 127, 101, 64, 18);
  ModDialogUt::FillTextField(Dialog, kHelp, KindButton, "Help", true, "?", 5, 101, 32, 18);
  ModDialogUt::FillTextField(Dialog, kSwitch, KindList, "WindowSwitch", true, "", 104 - w, 51, 160, 14);
  DialogUt::SetColors(Dialog, &SetErrorColor);
}

void FillLists() {
  EquationList::CreateList(Dialog, kSelect);
  WindowTargets::CreateMenuList(Dialog, kSwitch);
}

// Loads the equation of EquationName (re-reading the file) and evaluates it.
void HandleLoadEquation() {
  if (EquationName[0] == 0 || Parser::EquationsHandle == nullptr || !SetupProcs::LoadEquations()) return;
  // Equations are looked up under their name with a leading @. The longest name has 80 characters,
  // so label and terminator need 82 of the 84 bytes.
  char label[84] = "@";
  Strings::Concat(label, EquationName);
  char expression[1024] = {};
  // If the name is not found, the expression stays as it is, so a new name can be typed and then
  // saved with the current expression.
  if (Parser::FindEquation(label, expression) > 0) {
    Strings::Assign(ParserString, expression);
    DoParseString();
  }
  Update();
}

// In modes other than 3 and 0 the calling handlers return before they look up or load anything.
bool CompletedChoice() {
  const uint8_t mode = ModDialog::GetSelectionMode();
  return mode == 3 || mode == 0;
}

}  // namespace

void FillEquationsList() { EquationList::FillNames(Dialog, kSelect); }

void EnableItems() {
  if (!Dialog.open) return;
  const bool store = Parser::EquationsHandle != nullptr;
  It(kSelect).enabled = store;
  It(kName).enabled = store;
  // Saving needs a name as well as the store; HandleSaveEquation tests the name again itself.
  It(kSaveEquation).enabled = store && EquationName[0] != 0;
}

void Update() {
  if (!Dialog.open || !Dialog.visible) return;
  FillEquationsList();
  EnableItems();
  ModDialog::Update(Dialog);
}

void SetFormatting() {
  if (!Dialog.open) return;
  // The limits lie just inside the range of a double. Settings are passed by their present values,
  // so a change of digits or notation needs another call.
  ModDialogUt::FillDragField(Dialog, kResult, "", Setup::Settings.ScientUnits ? 2 : 3, ValueReal, 12,
                             static_cast<int16_t>(Digits()), 1, -1.797693134862314e308, 1.797693134862314e308, 1,
                             false, 0);
}

void DoParseString() {
  // Trimming happens in place and before parsing, so that the reported error position fits the
  // text that MarkError later marks.
  ParserProcs::Trim(ParserString);
  ParserExtensionArgs args;
  ParserProcs::InitExtensionArgs(args);
  int32_t position = 0;
  if (Parser::StringToReal(ParserString, Result, ParserError, position, ParserProcs::ParserExtension, &args)) {
    ErrorIndex = -1;
    FlagError(false);
  } else {
    // Stored before FlagError, which uses it to place the mark.
    ErrorIndex = position;
    FlagError(true);
  }
  if (Dialog.open) {
    // The expression is redrawn even on success, because trimming may have changed its text and an
    // earlier mark may have gone.
    ModDialog::UpdateItem(Dialog, kExpression);
    ModDialog::UpdateItem(Dialog, kResult);
  }
}

void HandleSelect() {
  if (!CompletedChoice()) return;
  // The entry counts from 0 but ChosenName is given a number from 1: the first entry, 0, becomes
  // 1. The entry is then reset even if no name results.
  const int16_t entry = static_cast<int16_t>(SelectedEntry + 1);
  SelectedEntry = 0;
  char name[81] = {};
  if (!EquationList::ChosenName(Dialog, kSelect, entry, name)) return;
  Strings::Assign(EquationName, name);
  HandleLoadEquation();
  // HandleLoadEquation can return without redrawing, so the reset list entry is drawn here in any
  // case.
  if (Dialog.open) ModDialog::UpdateItem(Dialog, kSelect);
}

void HandleEquationName() {
  if (!CompletedChoice()) return;
  ParserProcs::Trim(EquationName);
  HandleLoadEquation();
}

void HandleSaveEquation() {
  if (EquationName[0] == 0) return;
  // Leading blanks are removed from a copy, leaving the text in the expression field untouched.
  // The text is stored without being evaluated.
  char expression[1024] = {};
  Strings::Assign(expression, ParserString);
  Strings::TrimLeading(expression, ' ');
  Strings::TrimLeading(expression, '\t');
  (void)EquationList::Store(EquationName, expression, "");  // a file not written is reported by the save
  FlagError(false);
  Update();
}

void HandleLoad() {
  FlagError(false);
  // Loading refreshes the name list and the enabled items but does not evaluate the current
  // expression again.
  if (EquationList::ChooseAndLoad()) {
    FlagError(false);
    Update();
  }
}

void HandleSave() {
  FlagError(false);
  // Cancelled, or a failure reported with its alert.
  (void)EquationList::ChooseAndSave("Load Equations: buffer allocation error.");
  Update();
}

void WriteHelp() { ParserProcs::WriteHelp("Calculator", false, false); }

void SwitchToWindow() { WindowTargets::ListSwitch(SwitchEntry); }

void ToClipboard() {
  // With the option key the window itself is copied as a picture.
  if (CopyToClipboard::OptionCopyDialog()) return;
  const uint16_t modifiers = ToolkitEvents::GetModifiers();
  // Room for the longest texts: the error prefix of 19 characters plus 1023 of ParserError make
  // 1042, and a full ParserString with its equals sign makes 1026, which leaves space for the
  // number.
  char text[1200] = {};
  // After a failed evaluation the message is copied in place of a number, and the shift key makes
  // no difference.
  if (ErrorIndex >= 0) {
    Strings::Assign(text, "Error in equation: ");
    Strings::Concat(text, ParserError);
  } else {
    if ((modifiers & ToolkitTypes::shiftKey) != 0) {
      Strings::Assign(text, ParserString);
      Strings::Concat(text, " = ");
    }
    if (Setup::Settings.ScientUnits) {
      Decode::Scientific(Result, text, Digits());
    } else {
      Decode::Engineering(Result, text, Digits());
    }
  }
  EquationList::PutOnClipboard(text);
}

void FromClipboard() {
  if (!EquationList::FirstClipboardLine(ParserString)) return;
  if (Dialog.open) ModDialog::Update(Dialog);
  DoParseString();
}

// The Edit menu's Copy and Paste act on the calculator while it is in front.
void Activate() {
  CopyToClipboard::SetCopyPasteProcs(true, &ToClipboard, true, &FromClipboard);
  // Deactivate hid the error but kept ErrorIndex, so the error of the last evaluation reappears
  // here.
  if (ErrorIndex >= 0) FlagError(true);
  Update();
}

void Deactivate() { FlagError(false); }

bool CloseProc(int32_t) {
  // Closing only hides the window; the expression and result stay in their variables, and Shutdown
  // is what ends the dialog.
  Dialog.done = true;
  ModDialog::Hide(Dialog);
  return true;
}

// The window was resized (code 0): the expression field takes the change of
// width and the result moves with the right edge.
void Resize(int32_t code) {
  // While the window is packed, WindowWidth keeps its old value, so the next real resize is still
  // measured from the existing layout.
  if (code != 0 || Dialog.packed || !Dialog.open) return;
  const Rect window = It(0).rect;
  const int32_t width = window.right - window.left;
  // Going from 512 to 600 gives 88, which is added to the expression's right edge and to the
  // result's position, so the gap between them stays. WindowWidth is updated only after this, or
  // the difference would be lost.
  const auto delta = static_cast<int16_t>(width - WindowWidth);
  WindowWidth = width;
  It(kExpression).rect.right = static_cast<int16_t>(It(kExpression).rect.right + delta);
  ModDialogUt::RepositionItem(Dialog, kResult, delta, 0);
  FlagError(false);
  ModDialog::Update(Dialog);
}

bool BroadcastCall(int32_t message) {
  // Item configuration or macro recording (5): the window-switch list can be reached.
  return DialogUt::AnswerBroadcast(Dialog, message, kSwitch, &SetErrorColor);
}

// Not to be called while the dialog is open, as the record would be cleared underneath it.
void InitModule() {
  ErrorIndex = -1;
  ParserString[0] = 0;
  ParserError[0] = 0;
  EquationName[0] = 0;
  errorShown = false;
  ModDialogUt::ClearRecord(Dialog);
}

bool Initialize() {
  if (Dialog.open) return true;
  const Setup::SettingsRecord& s = Setup::Settings;
  // Stored positions and widths below 1 count as not set and are replaced by defaults.
  const int16_t left = s.CalculatorLeft >= 1 ? s.CalculatorLeft : 100;
  const int16_t top = s.CalculatorTop >= 1 ? s.CalculatorTop : 80;
  // Set before ModDialog::Initialize is given Fill, which computes the item positions from this
  // width.
  WindowWidth = s.CalculatorWidth >= 1 ? s.CalculatorWidth : 512;
  WindowHeight = 108;
  const int16_t size = Setup::Settings.DialogFontSize > 0 ? Setup::Settings.DialogFontSize : 12;
  // The vertical position passed is the lower edge: a top of 80 and a height of 108 give 188. If
  // this call fails, the dialog itself is not initialized.
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, false, "Calculator", "Calculator",
                                     Setup::Settings.DialogFont, size, ItemCount, left,
                                     static_cast<int16_t>(top + WindowHeight), static_cast<int16_t>(WindowWidth),
                                     static_cast<int16_t>(WindowHeight), 0) ||
      !ModDialog::Initialize(Dialog, 0, &Fill, &FillLists, false, true, false, false, false, "Calculator")) {
    Alert::OK("Calculator Dialog failed to initalize.");
    return false;
  }
  ModDialogUt::FillProcField(Dialog, kExpression, ParserString, &DoParseString, nullptr);
  // One less than the buffer size, so that the terminating zero still fits.
  ModDialogUt::FillEdittextField(Dialog, kExpression, ParserString, sizeof(ParserString) - 1);
  ModDialogUt::FillProcField(Dialog, kSelect, &SelectedEntry, &HandleSelect, nullptr);
  ModDialogUt::FillProcField(Dialog, kName, EquationName, &HandleEquationName, nullptr);
  ModDialogUt::FillEdittextField(Dialog, kName, EquationName, sizeof(EquationName) - 1);
  ModDialogUt::FillProcField(Dialog, kSaveEquation, nullptr, &HandleSaveEquation, nullptr);
  ModDialogUt::FillProcField(Dialog, kError, ParserError, nullptr, nullptr);
  ModDialogUt::FillEdittextField(Dialog, kError, ParserError, sizeof(ParserError) - 1);
  ModDialogUt::FillProcField(Dialog, kResult, &Result, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kLoad, nullptr, &HandleLoad, nullptr);
  ModDialogUt::FillProcField(Dialog, kSave, nullptr, &HandleSave, nullptr);
  ModDialogUt::FillProcField(Dialog, kHelp, nullptr, &WriteHelp, nullptr);
  ModDialogUt::FillProcField(Dialog, kSwitch, &SwitchEntry, &SwitchToWindow, nullptr);
  ModDialog::SetProcs(Dialog, nullptr, &Resize, &Activate, &Deactivate, nullptr, nullptr, nullptr, nullptr, &CloseProc,
                      &BroadcastCall, nullptr);
  SetFormatting();
  // Cleared directly, before the window is first shown, so that it does not open with an empty
  // error field.
  It(kError).visible = false;
  errorShown = false;
  if (s.CalculatorShow) {
    ModDialog::Show(Dialog);
    Update();
  }
  ModDialog::StoreAndAlert(Dialog, "Calculator");  // the layout file, when dialogs are written
  return true;
}

void Shutdown() { ModDialog::Shutdown(Dialog); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a module leading back here returns at once. A second pass would
  // also let InitModule clear a dialog in use.
  done = true;
  Parser::ModuleInit();
  ParserProcs::ModuleInit();
  ModDialog::ModuleInit();
  ModDialogUt::ModuleInit();
  Alert::ModuleInit();
  SetupProcs::ModuleInit();
  ScrapUtil::ModuleInit();
  InitModule();
}

}  // namespace Calculator
