// OnlineFill: see OnlineFill.h.
#include "analysis/editor/OnlineFill.h"

#include <algorithm>
#include <string>

#include "acquisition/sweeps/TraceBuffer.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/BufferText.h"
#include "base/Decode.h"
#include "config/Setup.h"
#include "records/Tree.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/TermIO.h"

namespace OnlineFill {

namespace {

// Set by the first ModuleInit call; later calls return at once. It is set before the three modules
// are initialized, so a call that comes back here during that work also returns.
bool initialized = false;

// A listing line: 257 characters.
using Line = char[258];

// Appends to what the line already holds, so a caller must hand in a buffer that is empty or
// deliberately part filled.
void Add(Strings::Str line, const char* text) { Strings::Concat(line, Strings::CStr::Z(text)); }

// A name in the record wins; an empty one falls back to the generated name. DoListFunction calls
// FunctionName on the functions in ascending order and operands have lower numbers, so an operand
// has been through that call before its name is written inside a later line.
void WriteFunctionName(const OnlineFunctionRecord& f, Strings::Str line) {
  if (f.Name[0] != 0) {
    Strings::Concat(line, Strings::CStr(f.Name));
  } else {
    Strings::Concat(line, Strings::CStr(f.GeneratedName));
  }
}

// The value number n counts from 1 while the array counts from 0. There is no range check here:
// WriteFunction calls it under hasValue, which limits n to 1 .. UserValues.
void ValueName(int32_t n, Strings::Str line) { Strings::Concat(line, Strings::CStr(Setup::Settings.ValueName[n - 1])); }

// One blank and the constant in engineering notation with 8 digits: the
// number itself, without the blanks that right-align it in its field.
void ValueFormat(double value, Strings::Str line) {
  // Starts zeroed, so the scan for leading blanks below stops at the terminator even if nothing is
  // written.
  char number[32] = {};
  Decode::Engineering(value, number, 11);
  const char* text = number;
  while (*text == ' ') ++text;
  // The separating blank is added here, so callers end their text without one: kind 28 writes " ="
  // before a constant but " = " before a value name.
  Add(line, " ");
  Add(line, text);
}

// Takes a value that is already in percent; the callers multiply the stored fraction by 100 first.
void Percent(double value, Strings::Str line) { Decode::Fixed(value, line, 6, 1); }

// An operand: its description, or the ERROR text of its side when it is
// not below the function's own number (which ends every chain).
void WriteOperand(int32_t operand, int32_t n, const char* side, bool nested, Strings::Str line) {
  // A full line takes nothing more: operands that share earlier functions
  // would otherwise be expanded again and again for nothing (a chain of
  // sums doubles its work at every step).
  if (operand <= 0 || Strings::Length(line) >= line.cap - 1) return;
  // For function 5, operand 7 gives the "argument > function index" text, operand 5 the
  // own-function text, and operand 3 is expanded. Because the number falls at each level, the
  // recursion must end, even on a method whose operands were set wrongly.
  if (operand > n) {
    Add(line, " ERROR: ");
    Add(line, side);
    Add(line, " argument > function index! ");
  } else if (operand == n) {
    Add(line, " ERROR: ");
    Add(line, side);
    Add(line, " argument refers to its own function! ");
  } else {
    WriteFunction(operand, nested, line);
  }
}

// Writes "name = left operator right closing". For the kinds listed through here AvgPoints holds
// the number of the left operand, not a count of points. With operands 2 and 3 and the operator "
// + ", the line reads "name = [ function 2 ] + [ function 3 ]".
void WriteOperands(const OnlineFunctionRecord& f, int32_t n, bool withLeft, const char* operatorText,
                   const char* closingText, bool nested, Strings::Str line) {
  if (nested) Add(line, " [ ");
  WriteFunctionName(f, line);
  Add(line, " = ");
  // The one-argument forms pass withLeft false, so a leftover AvgPoints is not listed for them. An
  // operand of 0 or less writes nothing and leaves its place empty.
  if (withLeft) WriteOperand(f.AvgPoints, n, "left", true, line);
  Add(line, operatorText);
  // Operands are written with nested true, which puts arithmetic operands in brackets, so the
  // order of evaluation stays readable without precedence rules.
  WriteOperand(f.RightOp, n, "right", true, line);
  Add(line, closingText);
  if (nested) Add(line, " ]");
}

}  // namespace

// The index counts from 1 within the active method. The pointer is cleared first, so a refused
// call leaves null and not the function of an earlier call. DoListFunction relies on the false
// result to end its loop.
bool GetFunction(int32_t index, OnlineFunctionRecord*& function) {
  function = nullptr;
  const OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  // The range is checked before the tree is asked, so callers may pass any index, including one
  // past the last function.
  if (method == nullptr || index < 1 || index > Tree::Entries(method)) return false;
  function = static_cast<OnlineFunctionRecord*>(Tree::Get(method, index));
  return function != nullptr;
}

void FunctionName(OnlineFunctionRecord& function) { OnlineBase::FunctionName(function); }

namespace {

// The function items of the Analysis window.
enum FunctionItem : int32_t {
  // These numbers must agree with the rows of kItems and with the Item enumeration in
  // OnlineDialog.h. Nothing derives one from the other, so a renumbering has to be made in each
  // place.
  kCursorButton = 63, kLBound = 64, kRBound = 65, kTypeItem = 66, kYTrace = 68, kYTraceH = 69, kXOffs = 70,
  kYOffs = 71, kConstant = 73, kLeftOp = 74, kRightOp = 75, kOperationH = 76, kSourceVal = 77, kTargetVal = 78,
  kDoFit = 79, kNotebook = 80, kResultUnit = 81, kResultUnitH = 82, kCursorSourceList = 83, kCursorAnker = 84,
  kCursorAnkerH = 85, kBaseline = 86, kSearchDir = 87, kAvgPoints = 88, kAvgPointsH = 89, kXTraceAmpl = 90,
  kXTraceScale = 91, kXTraceH = 92, kParseEdit = 93, kParseText = 94, kParseTextH = 95,
};

// Gives null for an item the window does not have. FillDialog skips the Single rows in the
// multi-channel layout (the Y-trace list 68, for example), so callers test the result before they
// use the item.
DialogTypes::DialogItem* WindowItem(int32_t item) {
  DialogTypes::DialogItem* it = DialogTypes::ItemOf(OnlineDialog::Dialog, item);
  return it != nullptr && it->kind != DialogTypes::KindNotKnown ? it : nullptr;
}

void SetItemText(int32_t item, const char* text) {
  if (DialogTypes::DialogItem* it = WindowItem(item)) Strings::Assign(Strings::Str(it->text), Strings::CStr::Z(text));
}

// Sets only the enabled flag; the item stays visible.
void EnableItem(int32_t item, bool enable) {
  // Unlike HideShow, which changes both flags, this keeps a field in view while it cannot be
  // edited.
  if (DialogTypes::DialogItem* it = WindowItem(item)) it->enabled = enable;
}

// Entry 1 is the choice ValueList puts ahead of the user values. Replacing its text leaves the
// value entries and their positions as they are.
void SetSourceValueText(const char* text) {
  if (WindowItem(kSourceVal) != nullptr) ModDialogUt::ChangeListText(OnlineDialog::Dialog, kSourceVal, 1, Strings::CStr::Z(text));
}

// The "Type" item shows the kind's type text, "OperationH" the same text
// or, for the rise and decay kinds of the action potential, "Threshold".
void UpdateTypeItem(const OnlineFunctionRecord& f) {
  const int32_t k = f.Kind;
  DialogTypes::DialogItem* type = WindowItem(kTypeItem);
  if (type == nullptr) return;
  // Kind 69 and kinds above MaxKind leave the text that is already shown.
  if (k != 69 && k <= OnlineBase::MaxKind) {
    char text[80] = {};
    OnlineBase::KindLongName(k, text);
    Strings::Assign(Strings::Str(type->text), Strings::CStr(text));
  }
  // Runs after the type text was set, because it copies that text. For kinds 89 to 95 the constant
  // is a threshold fraction, hence the other label.
  SetItemText(kOperationH, k >= 89 && k <= 95 ? "Threshold" : type->text);
}

}  // namespace

// Fits the function items to the active function in three steps: KindItems gives the states for
// the kind, the function's own settings then change some of them, and the result is written into
// the items. The record may change too (histogram bins, average points). Without redraw the items
// are updated but not drawn here.
void ActivateFunctionKind(bool redraw) {
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  // With the window closed nothing below runs, so the corrections to AvgPoints do not happen
  // either. Code that needs a valid count must not depend on this call.
  if (!OnlineDialog::Dialog.open || f == nullptr || ModDialog::GetSelectionMode() == 1) return;
  // Keeps the index in step with the OnlineFunction pointer, which is what the rest of this method
  // works from.
  OnlineBase::ActiveFunctionIndex = Tree::GetEntry(f);
  UpdateTypeItem(*f);
  FunctionName(*f);
  const int32_t k = f->Kind;
  // The histogram's bin count is brought into 2 .. 1024 before the items
  // show it: a count below 2 gives 128 bins.
  if (k == 51) {
    // The record itself is corrected, not just the display: 0 becomes 128 here, and 5000 becomes
    // 1024 on the next line.
    if (f->AvgPoints < 2) f->AvgPoints = 128;
    if (f->AvgPoints > 1024) f->AvgPoints = 1024;
  }
  // A local copy of the states for this kind. The lines below may change it freely without
  // touching what the next function of the same kind gets.
  OnlineBase::KindItemStates s = OnlineBase::KindItems(k);
  s.cursorSource = CursorSourceVisible(*f);
  const bool relativeToTrace = f->CursorSource == 1;
  // The trace kinds: with cursors relative to the segment the Y offset and
  // the "Ramps only" box.
  if (s.rampsBox) {
    // Both lines belong to kinds that offer the box: relative to the trace, the box goes away and
    // the Y offset keeps the state the kind gave it; otherwise both are offered.
    s.rampsBox = !relativeToTrace;
    s.yOffset = s.yOffset || !relativeToTrace;
  }
  // Must come before the box gets its text below, since it decides whether the shared check box
  // appears as "Fit" at all.
  if (s.fitBox && f->Baseline == 2) s.fitBox = false;
  // A chosen user value replaces the constant, so the constant's field would have no effect and is
  // hidden. WriteFunction makes the same choice when it lists the function.
  if (s.constant && s.sourceValue && f->SourceVal > 0) s.constant = false;
  // Adjustments.
  const bool cursorButton = s.cursors || s.cursorButton;
  // Has the last word on the Y offset, so it must stay after the trace kinds above, which can
  // switch the offset on.
  if (cursorButton && relativeToTrace) s.yOffset = false;
  // One check box serves two purposes, so its text and its off value are set again at each
  // activation. "Fit" wins if both states are on; if neither is, the old text stays but the item
  // is hidden below.
  if (DialogTypes::DialogItem* fit = WindowItem(kDoFit)) {
    if (s.fitBox) {
      Strings::Assign(Strings::Str(fit->text), "Fit");
      fit->part.box.offValue = true;  // crossed while DoFit is FALSE
    } else if (s.rampsBox) {
      Strings::Assign(Strings::Str(fit->text), "Ramps only");
      fit->part.box.offValue = false;  // crossed while DoFit is TRUE
    }
  }
  // The constant's field is shared by kinds with different units, so its format is set anew at
  // each activation instead of staying as FillDragFields made it.
  if (s.constant && WindowItem(kConstant) != nullptr) {
    constexpr double kLimit = 9.999999999999995e31;
    if (s.percentConstant) {
      // The record holds a fraction and the scale of 100 applies to the display: 0.25 shows as 25
      // %, and the limits 0.01 and 0.99 are 1 % and 99 %.
      ModDialogUt::FillDragField(OnlineDialog::Dialog, kConstant, " %", 1, 0, 7, 1, 0.001, 0.01, 0.99, 100, false, 0);
    } else {
      ModDialogUt::FillDragField(OnlineDialog::Dialog, kConstant, "", 3, 0, 9, 6, 0, -kLimit, kLimit, 1, true, 0);
    }
  }
  bool cursors = s.cursors;
  // A nonzero CursorFunction disables both bound fields and hides the anchor list. The cursor
  // button keeps its state, because cursorButton was worked out from s.cursors before this point.
  if (f->CursorFunction != 0) {
    cursors = false;
    s.anchor = false;
  }
  if (s.sourceValue) SetSourceValueText(k == 28 ? "Use Constant Value" : "Use Given Value");
  if (s.avgPoints) {
    SetItemText(kAvgPointsH, k == 51 ? "Histogram Bins" : "Average Points");
    // Skipped for the histogram, whose bins were limited above and may be an even number such as
    // 128.
    if (k != 51) MakeAvgPointsOdd();
  }
  // The items.
  if (WindowItem(kBaseline) != nullptr) ModDialogUt::EnableItemInList(OnlineDialog::Dialog, kBaseline, 3, s.autoBounds);
  for (int32_t item : {kYTraceH, kYTrace}) {
    if (WindowItem(item) != nullptr) HideShow(item, s.yTrace);
  }
  // The result unit appears exactly when the kind takes no Y trace. No test for a missing item is
  // needed: both items exist in either layout, and HideShow ignores an item it cannot find.
  for (int32_t item : {kResultUnit, kResultUnitH}) HideShow(item, !s.yTrace);
  // Several of these items share a place in the window: LeftOp with SourceVal, RightOp with
  // Constant, XTraceAmpl with XTraceScale, Baseline with SearchDir. The states must therefore not
  // ask for both items of a pair, or they would lie on top of each other.
  const struct {
    int32_t item;
    bool show;
  } shown[] = {
      {kXTraceH, s.xTraceAmpl || s.xTraceScale},
      {kXTraceAmpl, s.xTraceAmpl},
      {kXTraceScale, s.xTraceScale},
      {kLeftOp, s.leftOperand},
      {kSourceVal, s.sourceValue},
      {kOperationH, s.operation},
      {kRightOp, s.rightOperand},
      {kConstant, s.constant},
      {kNotebook, s.output},
      {kTargetVal, s.output},
      {kDoFit, s.fitBox || s.rampsBox},
      {kBaseline, s.baseline},
      {kSearchDir, s.searchDir},
      {kParseTextH, s.equation},
      {kParseText, s.equation},
      {kParseEdit, s.equation},
      {kAvgPointsH, s.avgPoints},
      {kAvgPoints, s.avgPoints},
      {kCursorSourceList, s.cursorSource},
      {kCursorAnker, s.anchor},
      {kCursorAnkerH, s.anchor},
  };
  // Items of the single-channel layout may be missing here, such as the X-trace lists.
  for (const auto& e : shown) {
    if (WindowItem(e.item) != nullptr) HideShow(e.item, e.show);
  }
  // Offsets, bounds and the cursor button stay visible for every kind and are only disabled, so
  // the "Cursors" panel keeps its shape.
  EnableItem(kXOffs, s.xOffset);
  EnableItem(kYOffs, s.yOffset);
  EnableItem(kLBound, cursors);
  EnableItem(kRBound, cursors);
  EnableItem(kCursorButton, cursorButton);
  if (redraw) {
    OnlineProcs::UpdateFunctionPool();
    // Counts down so that the panels 98 to 101 are drawn before the fields that lie inside them.
    // Counting up would draw the frames after their contents.
    for (int32_t item = 101; item >= 63; --item) {
      if (WindowItem(item) != nullptr) ModDialog::UpdateItem(OnlineDialog::Dialog, item);
    }
  }
}

void UpdateFunctionKind() { ActivateFunctionKind(true); }

// Appends the description of function n and recurses through WriteOperand for its operands. An n
// without a function adds nothing. The number is passed on because an operand is judged against
// the function that uses it.
void WriteFunction(int32_t n, bool nested, Strings::Str line) {
  OnlineFunctionRecord* fp = nullptr;
  if (!GetFunction(n, fp)) return;
  const OnlineFunctionRecord& f = *fp;
  const int32_t k = f.Kind;
  // SourceVal counts user values from 1. With 0 or a number beyond UserValues the constant is
  // listed instead, which also keeps ValueName inside its array.
  const bool hasValue = f.SourceVal >= 1 && f.SourceVal <= Setup::UserValues;
  // Brackets mark a function written as an operand of another. DoListFunction passes nested false,
  // so a line's own function has none.
  auto open = [&]() {
    if (nested) Add(line, " [ ");
  };
  auto close = [&]() {
    if (nested) Add(line, " ]");
  };
  switch (k) {
    // These kinds are listed by name alone, without the trace suffix that the default case adds.
    case 0: case 1: case 2: case 3: case 24: case 51: case 52: case 60: case 61: case 62: case 63: case 64:
      WriteFunctionName(f, line);
      return;
    case 27:
      open();
      WriteFunctionName(f, line);
      // Closed before the equation is added, so for an operand the quoted text stands after the
      // bracket.
      close();
      Add(line, " \"");
      Strings::Concat(line, Strings::CStr(f.ParseText));
      Add(line, "\"");
      return;
    case 28:
      open();
      WriteFunctionName(f, line);
      if (hasValue) {
        Add(line, " = ");
        ValueName(f.SourceVal, line);
      } else {
        Add(line, " =");
        ValueFormat(f.Constant, line);
      }
      close();
      return;
    case 98:
      open();
      // This kind is listed as "Y(...)" and its own name does not appear, even where another
      // function refers to it.
      Add(line, "Y(");
      if (hasValue) {
        ValueName(f.SourceVal, line);
      } else {
        ValueFormat(f.Constant, line);
      }
      Add(line, ")");
      close();
      return;
    case 29: WriteOperands(f, n, true, " + ", "", nested, line); return;
    case 30: WriteOperands(f, n, true, " - ", "", nested, line); return;
    case 31: WriteOperands(f, n, true, " * ", "", nested, line); return;
    case 32: WriteOperands(f, n, true, " / ", "", nested, line); return;
    case 65: WriteOperands(f, n, true, " in ", "", nested, line); return;
    case 33: WriteOperands(f, n, false, "abs( ", " )", nested, line); return;
    case 34: WriteOperands(f, n, false, "log( ", " )", nested, line); return;
    case 35: WriteOperands(f, n, false, "sqr( ", " )", nested, line); return;
    case 73: WriteOperands(f, n, false, "atan( ", " )", nested, line); return;
    case 36: WriteOperands(f, n, false, "1 / ", "", nested, line); return;
    case 37: WriteOperands(f, n, false, "1 / log( ", " )", nested, line); return;
    case 38: WriteOperands(f, n, false, "1 / sqr( ", " )", nested, line); return;
    case 74: WriteOperands(f, n, false, "1 / atan( ", " )", nested, line); return;
    // The single argument sits in AvgPoints. It is written with nested false because the
    // parentheses here already enclose it, and this kind takes no brackets of its own when it is
    // an operand.
    case 100: case 101:
      WriteFunctionName(f, line);
      Add(line, "( ");
      WriteOperand(f.AvgPoints, n, "left", false, line);
      Add(line, " )");
      return;
    default:
      break;
  }
  // The constant is the starting fraction and the end is its complement: 0.2 is listed as 20.0 %
  // -> 80.0 %.
  if (k >= 89 && k <= 95) {
    WriteFunctionName(f, line);
    Add(line, " :");
    Percent(f.Constant * 100.0, line);
    Add(line, " % ->");
    Percent(100.0 * (1.0 - f.Constant), line);
    Add(line, " %");
    return;
  }
  WriteFunctionName(f, line);
  // Traces up to 32 are listed by number and higher ones count again from 1 after a "B": trace 5
  // gives "_5", trace 35 gives "_B3".
  if (f.YTrace <= 32) {
    Add(line, "_");
    Decode::Integer(f.YTrace, line, 0);
  } else {
    Add(line, "_B");
    Decode::Integer(f.YTrace - 32, line, 0);
  }
}

// Writes one numbered line per function of the active method, either to the Notebook or into a
// paste buffer that is handed over once at the end.
void DoListFunction(bool toClipboard) {
  OnlineProcs::Expand();
  BufferText::TextBuffer buffer = nullptr;
  if (toClipboard) {
    // Without a buffer the command ends before any function is visited.
    buffer = ScrapUtil::NewPasteBuffer();
    if (buffer == nullptr) return;
  } else {
    TermIO::WriteLn();
  }
  OnlineFunctionRecord* f = nullptr;
  // Stops at the first index GetFunction refuses, so a missing or empty method gives a listing
  // without function lines.
  for (int32_t n = 1; GetFunction(n, f); ++n) {
    // Must precede WriteFunction, which may use the generated name of this function and of those
    // listed before it.
    FunctionName(*f);
    // A fresh, empty line for each function, since the text is built by appending. A long chain of
    // operands is cut at the line's capacity.
    Line line = {};
    Decode::Integer(n, line, 3);
    Add(line, ": ");
    WriteFunction(n, false, line);
    if (toClipboard) {
      BufferText::Append(buffer, line);
    } else {
      TermIO::WriteLine(line);
    }
  }
  if (toClipboard) {
    BufferText::Append(buffer, "");
    ScrapUtil::PutPasteBuffer();
  }
}

void ListFunction() { DoListFunction(false); }

void ToClipboard() {
  // A true result ends the command here, so the function list does not go to the clipboard as
  // well.
  if (CopyToClipboard::OptionCopyDialog()) return;
  DoListFunction(true);
}

// =========================================================================
// The Analysis window's layout

namespace {

using namespace DialogTypes;

DialogRecord& D() { return OnlineDialog::Dialog; }

// Layout of an item: both layouts, or the single-channel layout only.
enum Where : uint8_t { Both, Single };

// The vertical place is the item's bottom edge, whereas PanelDef gives the top. The number is the
// item's index in the window's item vector, so two items shown together must not share one.
struct ItemDef {
  int16_t no;
  uint8_t kind;
  const char* name;
  const char* text;
  int16_t left, bottom, width, height;
  Where where;
};

// Panels: bold titles at a fixed text position inside the frame.
struct PanelDef {
  // The top edge is stored here; FillDialog adds the height to get the bottom edge the item
  // functions expect.
  int16_t no;
  const char* name;
  const char* title;
  int16_t left, top, width, height, textLeft, textBase;
  Where where;
};

constexpr PanelDef kPanels[] = {
    {145, "OABack", "Analysis Methods", 1, 23, 425, 66, 3, 10, Both},
    {143, "FuncBack", "Analysis Functions", 1, 92, 425, 68, 3, 10, Both},
    {98, "FInputH", "Input", 1, 163, 211, 72, 3, 10, Both},
    {100, "FOutputH", "Output", 215, 163, 211, 72, 3, 10, Both},
    {101, "FCursorH", "Cursors", 1, 238, 211, 85, 3, 10, Both},
    {99, "FOptionsH", "Operation Options", 215, 238, 211, 85, 3, 10, Both},
    {144, "GraphsBack", "Analysis Graphs", 1, 326, 425, 130, 3, 10, Both},
    {141, "AxisBack", "Scale Axis", 1, 373, 184, 81, 3, 13, Both},
    {142, "EntriesBack", "Graph Entries", 194, 375, 232, 77, 16, 12, Both},
    {140, "GraphWinBack", "Graph Positions", 1, 459, 425, 41, 3, 10, Single},
};

// Every other item with a fixed place (the slot rows are made in loops).
constexpr ItemDef kItems[] = {
    {29, KindList, "OnlineControl", "", 102, 18, 220, 14, Both},
    {30, KindList, "WindowSwitch", "", -378, 105, 120, 12, Both},
    // method panel
    {14, KindButton, "OABegin", "", 2, 51, 13, 12, Both},
    {15, KindButton, "OAPageLeft", "", 15, 51, 13, 12, Both},
    {16, KindButton, "OAPageRight", "", 399, 51, 13, 12, Both},
    {17, KindButton, "OAEnd", "", 412, 51, 13, 12, Both},
    {19, KindButton, "Duplicate", "Duplicate", 2, 69, 51, 14, Both},
    {18, KindButton, "Assign", "Assign", 57, 69, 51, 14, Both},
    {20, KindButton, "CopyToPool", "To Pool", 112, 69, 51, 14, Both},
    {21, KindButton, "Load", "Load", 2, 69, 51, 14, Both},
    {23, KindButton, "Merge", "Merge", 57, 69, 51, 14, Both},
    {22, KindButton, "Save", "Save", 112, 69, 51, 14, Both},
    {28, KindEditText, "Name", "", 167, 69, 122, 14, Both},
    {25, KindButton, "New", "New", 294, 69, 64, 14, Both},
    {26, KindButton, "Copy", "Copy", 362, 69, 64, 14, Both},
    {27, KindButton, "Move", "Move", 294, 85, 64, 14, Both},
    {24, KindButton, "Delete", "Delete", 362, 85, 64, 14, Both},
    // function panel
    {53, KindButton, "FuncBegin", "", 2, 121, 13, 12, Both},
    {54, KindButton, "FuncPageLeft", "", 15, 121, 13, 12, Both},
    {55, KindButton, "FuncPageRight", "", 399, 121, 13, 12, Both},
    {56, KindButton, "FuncEnd", "", 412, 121, 13, 12, Both},
    {67, KindText, "TypeH", "Function Type", 4, 139, 74, 14, Both},
    {66, KindFramedText, "Type", "", 80, 139, 94, 14, Both},
    {62, KindButton, "ChangeFuncKind", "Change", 178, 139, 48, 14, Both},
    {57, KindButton, "NewFunction", "New", 252, 139, 64, 14, Both},
    {58, KindButton, "CopyFunction", "Copy", 320, 139, 51, 14, Both},
    {60, KindButton, "MoveFunction", "Move", 375, 139, 51, 14, Both},
    {96, KindEditText, "FName", "", 80, 156, 94, 14, Both},
    {59, KindButton, "DelFunction", "Delete", 252, 156, 64, 14, Both},
    {61, KindButton, "ListFunction", "List", 375, 156, 51, 14, Both},
    // "Input"
    {74, KindDrag, "LeftOp", "", 2, 192, 55, 14, Both},
    {77, KindList, "SourceVal", "", 2, 192, 116, 14, Both},
    {76, KindFramedText, "OperationH", "operation", 57, 192, 64, 14, Both},
    {75, KindDrag, "RightOp", "", 121, 192, 55, 14, Both},
    {73, KindDrag, "Constant", "", 121, 192, 55, 14, Both},
    {69, KindText, "YTraceH", "Y-Trace", 4, 211, 46, 14, Single},
    {68, KindList, "YTrace", "", 52, 211, 154, 14, Single},
    {92, KindText, "XTraceH", "X-Trace", 4, 227, 46, 14, Single},
    {90, KindList, "XTraceAmpl", "", 52, 227, 154, 14, Single},
    {91, KindList, "XTraceScale", "", 52, 227, 154, 14, Single},
    // "Output"
    {80, KindCheckBox, "Notebook", "Notebook", 219, 194, 80, 14, Both},
    {78, KindList, "TargetVal", "", 220, 212, 201, 14, Both},
    {82, KindText, "ResultUnitH", "Result Unit", 219, 230, 60, 14, Both},
    {81, KindEditText, "ResultUnit", "", 281, 230, 60, 14, Both},
    // "Cursors"
    {72, KindText, "SegOffsH", "X-, Y-seg. Offset", 4, 265, 178, 14, Both},
    {70, KindDrag, "XOffs", "", 107, 265, 47, 14, Both},
    {71, KindDrag, "YOffs", "", 157, 265, 47, 14, Both},
    {63, KindButton, "Cursor", "Cursor Bounds (%)", 2, 283, 103, 14, Both},
    {64, KindDrag, "LBound", "", 107, 283, 47, 14, Both},
    {65, KindDrag, "RBound", "", 157, 283, 47, 14, Both},
    {83, KindList, "CursorSource", "", 6, 301, 201, 14, Both},
    {85, KindText, "CursorAnkerH", "Adjust to Position of Function", 4, 319, 154, 14, Both},
    {84, KindList, "CursorAnker", "", 157, 319, 47, 14, Both},
    // "Operation Options"
    {79, KindCheckBox, "DoFit", "Fit", 219, 266, 80, 14, Both},
    {86, KindList, "Baseline", "", 220, 283, 201, 14, Both},
    {87, KindList, "SearchDir", "", 220, 283, 201, 14, Both},
    {95, KindText, "ParseTextH", "Equation", 217, 285, 67, 18, Both},
    {93, KindButton, "ParseEdit", "Edit", 284, 283, 56, 14, Both},
    {94, KindEditText, "ParseText", "", 220, 299, 201, 14, Both},
    {89, KindText, "AvgPointsH", "Average Points", 219, 299, 80, 14, Both},
    {88, KindDrag, "AvgPoints", "", 297, 299, 47, 14, Both},
    // "Analysis Graphs"
    {31, KindButton, "GraphBegin", "", 2, 354, 13, 12, Single},
    {32, KindButton, "GraphPageLeft", "", 15, 354, 13, 12, Single},
    {33, KindButton, "GraphPageRight", "", 399, 354, 13, 12, Single},
    {34, KindButton, "GraphEnd", "", 412, 354, 13, 12, Single},
    {42, KindButton, "GrSave", "Save to Tree", 4, 372, 86, 14, Both},
    {41, KindButton, "GrCopy", "Copy", 94, 372, 51, 14, Both},
    {44, KindButton, "Print", "Print", 149, 372, 51, 14, Both},
    // "Scale Axis"
    {114, KindCheckBox, "Overlay", "Overlay", 58, 390, 55, 14, Both},
    {115, KindCheckBox, "OvrlSwp", "OvrlSwp", 114, 390, 70, 14, Both},
    {117, KindList, "Wrap", "", 114, 390, 70, 14, Both},
    {102, KindText, "MinH", "Min", 20, 406, 48, 14, Both},
    {103, KindText, "MaxH", "Max", 70, 406, 48, 14, Both},
    {104, KindText, "ScaleH", "Scale", 120, 406, 59, 14, Both},
    {105, KindText, "XH", "X", 4, 421, 15, 14, Both},
    {106, KindDrag, "XMin", "", 20, 421, 48, 14, Both},
    {107, KindDrag, "XMax", "", 70, 421, 48, 14, Both},
    {108, KindList, "XScale", "", 120, 421, 59, 14, Both},
    {109, KindText, "YH", "Y", 4, 437, 15, 14, Both},
    {110, KindDrag, "YMin", "", 20, 437, 48, 14, Both},
    {111, KindDrag, "YMax", "", 70, 437, 48, 14, Both},
    {112, KindList, "YScale", "", 120, 437, 59, 14, Both},
    {113, KindButton, "ScMore", "Modify Axis", 20, 452, 99, 14, Both},
    {116, KindCheckBox, "SharedX", "Share X-axis", 120, 452, 78, 14, Single},
    // "Graph Entries"
    {123, KindText, "XEntryH", "X", 196, 421, 15, 14, Both},
    {129, KindText, "YEntryH", "Y", 196, 437, 15, 14, Both},
    // "Graph Positions"
    {3, KindMultiCheck, "GraphsLabel", "", 100, 475, 178, 14, Single},
    {4, KindText, "GraphWin1H", "Graph in Window 1", 2, 486, 96, 14, Single},
    {1, KindMultiCheck, "GraphWin1", "", 100, 486, 178, 14, Single},
    {5, KindText, "GraphWin2H", "Graph in Window 2", 2, 499, 96, 14, Single},
    {2, KindMultiCheck, "GraphWin2", "", 100, 499, 178, 14, Single},
};

// Items left out of macros besides the panels and labels.
bool MacroFlag(uint8_t kind, const char* name) {
  // Made a std::string so that the comparisons below go by content and not by address. Labels are
  // left out except "ResultUnitH"; other kinds take part except for the names in the last line.
  const std::string n = name;
  if (kind == KindText) return n == "ResultUnitH";
  return n != "GraphsLabel" && n != "Type" && n != "OperationH" && n != "CursorSource" && n != "YMin" && n != "YMax";
}

void Define(int32_t no, uint8_t kind, const std::string& name, const std::string& text, int left, int bottom, int width,
            int height) {
  ModDialogUt::FillTextField(D(), no, kind, Strings::CStr::Of(name), MacroFlag(kind, name.c_str()),
                             Strings::CStr::Of(text), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                             static_cast<int16_t>(width), static_cast<int16_t>(height));
  // These four kinds show a value or a choice in a frame and share one alignment. Align changes
  // single items afterwards, so it has to be called after Define.
  if (kind == KindFramedText || kind == KindDrag || kind == KindEditText || kind == KindList) {
    if (DialogItem* it = ItemOf(D(), no)) it->alignment = 1;
  }
}

// For items whose text needs its own position inside the frame. The macro flag comes from the kind
// alone here, not from MacroFlag, so labels and panels stay out of macros.
void DefineBold(int32_t no, uint8_t kind, const std::string& name, const std::string& text, int left, int bottom,
                int width, int height, int textLeft, int textBase) {
  const int16_t size = Setup::Settings.DialogFontSize;
  ModDialogUt::FillItemField(D(), no, kind, Strings::CStr::Of(name), kind != KindText, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height), static_cast<int16_t>(textLeft),
                             static_cast<int16_t>(textBase), size, 1, 0, false, 0, 0, 0);
}

void Align(int32_t no, uint8_t alignment) {
  if (DialogItem* it = ItemOf(D(), no)) it->alignment = alignment;
}

// Step and limits are in the unit of the stored value; the scale applies to the display. The field
// gets no unit text.
void SetDrag(int32_t item, uint8_t format, uint8_t type, int length, int digits, double step, double min, double max,
             double scale, bool relative) {
  ModDialogUt::FillDragField(D(), item, "", format, type, static_cast<int16_t>(length), static_cast<int16_t>(digits),
                             step, min, max, scale, relative, 0);
}

// The order of entries matters: other code addresses them by position, such as entry 1 of
// SourceVal and entry 3 of Baseline. New entries in the middle would shift those meanings.
void List(int32_t item, std::initializer_list<const char*> entries) {
  ModDialogUt::CreateMenuList(D(), item, "");
  for (const char* e : entries) ModDialogUt::AddListItem(D(), item, Strings::CStr::Z(e));
}

void Entry(int32_t item, const std::string& text) { ModDialogUt::AddListItem(D(), item, Strings::CStr::Of(text)); }

// "Get " or "Store in " and the name of each user value shown in lists.
void ValueList(int32_t item, const char* first, const char* prefix) {
  List(item, {first});
  // The configured number is limited to the names that exist, so a setting out of range cannot
  // lead past the end of ValueName.
  const int32_t shown = std::clamp<int32_t>(Setup::Settings.ShownListValues, 0, Setup::UserValues);
  for (int32_t v = 0; v < shown; ++v) {
    std::string text = std::string(prefix) + Strings::ToStd(Strings::CStr(Setup::Settings.ValueName[v]));
    // The limit of 32 characters includes the prefix: "Store in " leaves 23 for the name, "Get "
    // leaves 28.
    if (text.size() > 32) text.resize(32);
    Entry(item, text);
  }
}

}  // namespace

bool MultiChannelLayout() { return Setup::Settings.MultiChannels > 1; }

// The multi-channel layout has no "Graph Positions" panel. Its last panel ends at 326 + 130 = 456,
// within 460; the single-channel layout goes on to 459 + 41 = 500, within 504.
int32_t DialogHeight() { return MultiChannelLayout() ? 460 : 504; }

// Places the items for the current layout: panels first, then the fixed items, then the rows that
// repeat per slot, and last the exceptions in alignment and style. CreateMenuLists and
// FillDragFields supply the contents of the lists and drag fields defined here.
void FillDialog() {
  const bool single = !MultiChannelLayout();
  for (const PanelDef& p : kPanels) {
    if (p.where == Single && !single) continue;
    // The item takes a bottom edge: "Analysis Functions" with top 92 and height 68 ends at 160.
    DefineBold(p.no, KindText, p.name, p.title, p.left, p.top + p.height, p.width, p.height, p.textLeft, p.textBase);
  }
  for (const ItemDef& d : kItems) {
    if (d.where == Single && !single) continue;
    Define(d.no, d.kind, d.name, d.text, d.left, d.bottom, d.width, d.height);
  }
  // Switches and their number labels alternate: the methods use items 6 to 13 and the functions 45
  // to 52. For i = 2 these are 8 and 9, and 47 and 48.
  for (int32_t i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    const int left = 44 + 92 * (i - 1);
    Define(4 + 2 * i, KindSwitch, "OA" + n, "", left, 52, 76, 14);
    DefineBold(5 + 2 * i, KindText, "OA" + n + "H", n, 30 + 92 * (i - 1), 53, 90, 16, 1, 12);
    Define(43 + 2 * i, KindSwitch, "Ana" + n, "", left, 122, 76, 14);
    DefineBold(44 + 2 * i, KindText, "Ana" + n + "H", n, 30 + 92 * (i - 1), 123, 16, 16, 1, 12);
    Align(44 + 2 * i, 1);
    // graph entry columns
    const int col = 211 + 54 * (i - 1);
    // The check boxes are named from 1 but the lists and buttons below them from 0: column 1 holds
    // "ENr1" (118), "EnX0" (124), "EnY0" (130) and "EMore0" (135).
    Define(117 + i, KindCheckBox, "ENr" + n, n, col, 406, 51, 14);
    Define(123 + i, KindList, "EnX" + std::to_string(i - 1), "", col, 421, 51, 14);
    Define(129 + i, KindList, "EnY" + std::to_string(i - 1), "", col, 437, 51, 14);
    Define(134 + i, KindButton, "EMore" + std::to_string(i - 1), "...", col, 453, 51, 14);
  }
  // The single-channel layout shows three graph slots, the multi-channel layout two. Item 37 and
  // its list 40 therefore exist only in the first.
  for (int32_t i = 1; i <= (single ? 3 : 2); ++i) {
    const std::string n = std::to_string(i);
    Define(34 + i, KindSwitch, "Gr" + n, "Graph" + n, 33 + 122 * (i - 1), 355, 81, 14);
    Define(37 + i, KindList, "Gr" + n + "Active", "", 114 + 122 * (i - 1), 354, 33, 12);
  }
  // DefineBold is used here for its text position; the style is then set back, so the label is not
  // bold like the panel titles.
  DefineBold(97, KindText, "FNameH", "Name", 4, 156, 74, 14, 42, 11);
  if (DialogItem* it = ItemOf(D(), 97)) it->style = 0;
  for (int32_t item : {102, 103, 104}) Align(item, 1);
  for (int32_t item : {4, 5}) Align(item, 2);
  if (DialogItem* it = ItemOf(D(), 3)) it->size = 9;
  // Item 116 is missing in the multi-channel layout, which is why the pointer is tested.
  for (int32_t item : {114, 115, 116}) {
    if (DialogItem* it = ItemOf(D(), item)) it->textLeft = 1;
  }
  // The colour function is handed over instead of being called here, and it works on the items
  // defined above.
  DialogUt::SetColors(D(), &CustomColors);
}

void CustomColors() {
  // Read from the settings at each call, so a changed background colour takes effect the next time
  // the function runs.
  const Setup::RGB& c = Setup::Settings.BackRGB;
  for (int32_t item : {76, 141, 142, 143, 144, 145}) {
    if (DialogItem* it = ItemOf(D(), item)) {
      it->backColor = RGBColor{c.red, c.green, c.blue};
    }
  }
}

void CreateMenuList(int32_t item, Strings::CStr title) { ModDialogUt::CreateMenuList(D(), item, title); }
void AddListItem(int32_t item, Strings::CStr text) { ModDialogUt::AddListItem(D(), item, text); }

void FillGrWinNrList(int32_t item) { List(item, {"Off", "On"}); }

// With "Off" in front, item k is entry k + 1; without it, item k is entry k, followed by the
// separator as entry 17 and "Select by index..." as entry 18. The anchor list uses the first form,
// the graph entries the second.
void FillAxisAnalysisList(int32_t item, bool withOff) {
  ModDialogUt::CreateMenuList(D(), item, "");
  if (withOff) Entry(item, "Off");
  for (int32_t k = 1; k <= 16; ++k) Entry(item, "Item " + std::to_string(k));
  if (!withOff) {
    Entry(item, "-");
    Entry(item, "Select by index...");
  }
}

void FillScaleList(int32_t item) {
  // The separator takes a position of its own, so "Fixed with last Min/Max" is entry 5, not 4.
  List(item, {"Fixed", "Auto after a Series", "Auto after each Sweep", "-", "Fixed with last Min/Max"});
}

void CreateMenuLists() {
  // The entry for "No Analysis" is 4 with the assigned pool and 3 without it, while its mode is 3
  // in both cases. An entry number must therefore be converted and not stored as the mode.
  if (OnlineBase::UseAssignedPool) {
    List(29, {"Use Selected Method", "Auto Stim Control: Pool", "Auto Stim Control: Assigned", "No Analysis"});
  } else {
    List(29, {"Use Selected Method", "Auto Stim Control: Pool", "No Analysis"});
  }
  for (int32_t item = 38; item <= 40; ++item) FillGrWinNrList(item);
  for (int32_t j = 0; j < 4; ++j) {
    FillAxisAnalysisList(124 + j, false);
    FillAxisAnalysisList(130 + j, false);
  }
  FillScaleList(108);
  FillScaleList(112);
  // The list has to be created before the traces are appended to it; the same holds for lists 90
  // and 91, where the fixed first entry and a separator come first.
  ModDialogUt::CreateMenuList(D(), 68, "");
  TraceBuffer::AppendTraceMenuList(D(), 68, true, "");
  ValueList(77, "Use Given Value", "Get ");
  ValueList(78, "Not Stored in Values", "Store in ");
  List(117, {"No Wrap", "Wrap + wipe", "Wrap, no wipe"});
  List(83, {"Cursors Relative to Segment", "Cursors Relative to Trace", "-"});
  // Three entries precede these, so function k is entry k + 3: Function-1 is entry 4 and
  // Function-16 is entry 19.
  for (int32_t k = 1; k <= 16; ++k) Entry(83, "Cursors: Copy from Function-" + std::to_string(k));
  List(86, {"Baseline: Zero", "Baseline: Cursor Intersections", "Auto Bounds"});
  List(87, {"Positive and Negative Crossing", "Positive Crossing", "Negative Crossing"});
  List(90, {"Compute Theoretical Amplitude", "-"});
  TraceBuffer::AppendTraceMenuList(D(), 90, true, "Amplitude from ");
  List(91, {"X-Scaling = Time", "-"});
  TraceBuffer::AppendTraceMenuList(D(), 91, true, "X-Scaling = ");
  FillAxisAnalysisList(84, true);
  WindowTargets::CreateMenuList(D(), 30);
}

// Sets formats, steps and limits of the drag fields. ActivateFunctionKind later replaces those of
// the constant (73) to suit the kind.
void FillDragFields() {
  constexpr double kLimit = 9.999999999999995e31;
  for (int32_t item : {106, 107, 110, 111}) SetDrag(item, 3, 0, 9, 6, 0.1, -kLimit, kLimit, 1, true);
  SetDrag(73, 3, 0, 9, 6, 0, -kLimit, kLimit, 1, true);
  for (int32_t item : {70, 71}) SetDrag(item, 0, 2, 5, 0, 1, -32767, 32767, 1, false);
  // The cursor bounds are stored as fractions and shown in percent: 0.5 appears as 50, and a step
  // of 0.001 moves the display by 0.1.
  for (int32_t item : {64, 65}) SetDrag(item, 1, 0, 9, 1, 0.001, -1000, 1000, 100, false);
  // The upper limit equals the one in MakeAvgPointsOdd; changing one calls for changing the other.
  SetDrag(88, 0, 3, 5, 0, 1, 1, 251, 1, false);
  SetMatrixLimits();
}

void SetMatrixLimits() {
  // At least 1, so the upper limit of the operand fields cannot fall below their lower limit of 1.
  // Separate from FillDragFields, so it can be run alone when the number of results changes.
  const double results = std::max<int32_t>(1, Setup::Settings.OnlineResults);
  for (int32_t item : {74, 75}) SetDrag(item, 0, 3, 5, 0, 1, 1, results, 1, false);
}

// Sets both flags together, so a hidden item cannot be operated. It overwrites an earlier
// EnableItem on the same item and draws nothing; ActivateFunctionKind does the drawing.
void HideShow(int32_t item, bool show) {
  if (DialogItem* it = ItemOf(D(), item)) {
    it->visible = show;
    it->enabled = show;
  }
}

// Works on the active function and changes its record. Other kinds are left alone because they use
// AvgPoints differently, for instance as the left operand or the histogram's bin count.
void MakeAvgPointsOdd() {
  OnlineFunctionRecord* f = OnlineBase::OnlineFunction;
  if (f == nullptr) return;
  const int32_t k = f->Kind;
  if (k != 66 && k != 77 && k != 79 && k != 99) return;
  int32_t n = f->AvgPoints;
  if (n < 1) {
    n = 3;
  } else if (n > 251) {
    n = 251;
  } else {
    // Odd numbers stay and even ones go up by one: 4 gives 5, 7 gives 7, 250 gives 251. The limit
    // of 251 is itself odd, so rounding cannot pass it. Counts below 1 became 3 above.
    n = (n / 2) * 2 + 1;
  }
  f->AvgPoints = static_cast<int16_t>(n);
}

// Decides by the kind alone whether the cursor source list is offered. ActivateFunctionKind puts
// this answer in place of the one from KindItems, so a new kind with cursors has to be added here
// too.
bool CursorSourceVisible(const OnlineFunctionRecord& function) {
  const int32_t k = function.Kind;
  return (k >= 7 && k <= 16) || k == 25 || (k >= 39 && k <= 47) || k == 50 || k == 53 || k == 66 || k == 70 ||
         (k >= 75 && k <= 79) || (k >= 85 && k <= 95) || k == 99 || (k >= 102 && k <= 105);
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  TermIO::ModuleInit();
  ScrapUtil::ModuleInit();
}

}  // namespace OnlineFill
