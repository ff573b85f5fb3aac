// ProtMacros: see ProtMacros.h.
#include "protocols/ProtMacros.h"

#include <cmath>
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Amplifier.h"
#include "base/Decode.h"
#include "base/Encode.h"
#include "base/LongMath.h"
#include "config/Setup.h"
#include "numerics/equations/Parser.h"
#include "numerics/equations/ParserProcs.h"
#include "protocols/ProtRunProcs.h"
#include "protocols/ProtocolPool.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "analysis/OnlineFit.h"
#include "analysis/OnlineRun.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "hooks/ParserValues.h"
#include "hooks/RemoteLink.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/TermIO.h"

namespace ProtMacros {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;
using DialogTypes::MacroItem;

namespace {

// While null, the dialogs answer. A set procedure replaces only the three-argument GetItemValue;
// the Value and SetDAC item sources and the copy target still go to the dialogs.
ItemValueProc itemValueProc = nullptr;

// The value in engineering notation with `digits` significant digits,
// without the leading blanks of its field.
std::string Eng(double value, int32_t digits) {
  char text[40] = {};
  Decode::Engineering(value, text, digits + 3);
  std::string s = Strings::ToStd(text);
  // A text of blanks only becomes empty: the search then gives npos, and erase removes everything.
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// The editor's result line shows the text at once.
void ShowResult(const std::string& text) {
  Strings::AssignStd(Amplifier::IfResultText, text);
  ProtocolPool::ShowIfResult();
}

// Decides by item kind alone. A plain text item can be read as a source but not be a copy target;
// any kind not listed is refused for both.
bool Readable(uint8_t kind, bool forWriting) {
  switch (kind) {
    case DialogTypes::KindSwitch: case DialogTypes::KindRadioButton: case DialogTypes::KindCheckBox:
    case DialogTypes::KindMultiCheck: case DialogTypes::KindFramedText: case DialogTypes::KindFramedNumber:
    case DialogTypes::KindFramedBool: case DialogTypes::KindDrag: case DialogTypes::KindEditText:
    case DialogTypes::KindList: case DialogTypes::KindFramedList: case DialogTypes::KindPane:
      return true;
    case DialogTypes::KindText:
      return !forWriting;
    default:
      return false;
  }
}

// The item's number by its value type; FALSE for types without a number.
[[nodiscard]] bool NumberOf(const DialogItem& item, double& number) {
  // An item bound to a variable is read from there, otherwise from its own storage. The pointer is
  // untyped, so valueKind must match what it points to: the casts below rely on it.
  const void* v = item.value != nullptr ? item.value : item.ownValue;
  switch (item.valueKind) {
    case DialogTypes::ValueReal: number = *static_cast<const double*>(v); return true;
    case DialogTypes::ValueReal32: number = *static_cast<const float*>(v); return true;
    case DialogTypes::ValueInt32: number = *static_cast<const int32_t*>(v); return true;
    case DialogTypes::ValueInt16: number = *static_cast<const int16_t*>(v); return true;
    case DialogTypes::ValueSet16: number = *static_cast<const uint16_t*>(v); return true;
    case DialogTypes::ValueBool:
    case DialogTypes::ValueByte: number = *static_cast<const uint8_t*>(v); return true;
    default: return false;
  }
}

// Switches and panes give their own text whatever value they are bound to. The password test has
// to stay ahead of the value read, as the result can end up in a series comment or an event line.
std::string TextOf(const DialogItem& item) {
  if (item.kind == DialogTypes::KindSwitch || item.kind == DialogTypes::KindPane) return Strings::ToStd(item.text);
  if (item.kind == DialogTypes::KindEditText && item.password) return "hidden";
  if (item.valueKind == DialogTypes::ValueText && item.value != nullptr) {
    // The bound is one more than the item's length, so 20 gives 21; an item without a length is
    // read up to 80.
    return Strings::ToStd(Strings::CStr(static_cast<const char*>(item.value), item.length > 0 ? item.length + 1 : 80));
  }
  return Strings::ToStd(item.text);
}

// What a reference resolved to. A null dialog marks a menu item, whose menu and item number are in
// step; item() dereferences the dialog, so ask menu() first.
struct Resolved {
  DialogRecord* dialog = nullptr;
  MacroItem step{};
  bool menu() const { return dialog == nullptr; }
  DialogItem* item() const { return DialogTypes::ItemOf(*dialog, step.item); }
};

bool Resolve(Strings::CStr reference, Resolved& r) {
  // A step without a dialog is accepted only with item -2, the menu mark. This lets menu() go by
  // the null dialog alone.
  return MacrosTools::GetDialogItem(reference, 0, r.dialog, r.step) && (r.dialog != nullptr || r.step.item == -2);
}

int32_t Digit(char c) { return c - '0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool MacroRunning() { return MacrosTools::PlaybackActive; }

bool ExecuteMacroText(Strings::CStr text) {
  StimBase::State.MacroRunning = true;
  // Taken before the command is executed, because the command may start a playback itself. Only a
  // playback started from here is waited for; with one already running, an accepted command counts
  // as done at once.
  const bool wasPlaying = MacrosTools::PlaybackActive;
  char line[256] = {};
  Strings::Assign(line, text);
  bool ok;
  if (MacrosTools::ExecuteString(line) == MacrosTools::ExecResult::Done) {
    ok = wasPlaying || MacrosTools::WaitForMacroCompletion();
  } else {
    TermIO::WriteAlertLine(Strings::CStr::Of(" ## Error in Command text: " + Strings::ToStd(text) + " ## "));
    ok = false;
  }
  // Reached on both paths, so a refused command does not leave the flag set.
  StimBase::State.MacroRunning = false;
  return ok;
}

bool CheckMacroText(Strings::CStr text) {
  if (MacrosTools::PlaybackActive) return true;
  Resolved r;
  return Resolve(text, r);
}

bool TimeToValue(Strings::CStr text, int32_t p, double& seconds) {
  const std::string t = Strings::ToStd(text);
  // Positions outside the text read as a zero character, which is neither colon nor digit, so a
  // text that is too short fails the tests below without a separate length check.
  const auto at = [&](int32_t i) { return i >= 0 && i < static_cast<int32_t>(t.size()) ? t[i] : '\0'; };
  // "hh:mm:ss": the colons, and digits in all six digit places.
  if (p < 0 || at(p) == ' ' || at(p + 2) != ':' || at(p + 5) != ':') return false;
  for (int32_t i : {0, 1, 3, 4, 6, 7}) {
    if (!IsDigit(at(p + i))) return false;
  }
  // "01:02:03" gives 3600 + 120 + 3 = 3723. The fields have no upper limit: "00:99:00" is taken as
  // 5940 seconds.
  seconds = 36000.0 * Digit(at(p)) + 3600.0 * Digit(at(p + 1)) + 600.0 * Digit(at(p + 3)) +
            60.0 * Digit(at(p + 4)) + 10.0 * Digit(at(p + 6)) + Digit(at(p + 7));
  if (at(p + 8) == '.') {
    double scale = 0.1;
    // At most three decimals count: ".250" adds 0.2 + 0.05 + 0, and a fourth digit is ignored. A
    // point with no digit behind it adds nothing.
    for (int32_t i = p + 9; i <= p + 11 && IsDigit(at(i)); ++i, scale /= 10.0) seconds += scale * Digit(at(i));
  }
  return true;
}

bool GetItemValue(Strings::CStr reference, bool textMode, bool timeMode, double& number, bool& isNumber,
                  Strings::Str text, Strings::Str error) {
  isNumber = true;
  // The outputs get their defaults before the first exit, so a reference that is refused leaves
  // NaN and an empty text instead of the caller's old contents.
  number = LongMath::NaN;
  text.p[0] = '\0';
  error.p[0] = '\0';
  Resolved r;
  if (!Resolve(reference, r)) {
    Strings::Assign(error, " ## Error: source item not found ## ");
    return false;
  }
  if (r.menu()) {
    const int32_t item = r.step.value.int32;
    if (textMode) {
      ModMenus::GetItemText(r.step.menu, item, text);
      isNumber = false;
    } else {
      // A menu item counts as 1 only when it is both enabled and checked; a checked but disabled
      // one gives 0.
      number = ModMenus::GetItemEnabled(r.step.menu, item) && ModMenus::GetItemChecked(r.step.menu, item) ? 1.0 : 0.0;
    }
    return true;
  }
  DialogItem* item = r.item();
  if (item == nullptr || !Readable(item->kind, false)) {
    Strings::Assign(error, " ## Error: illegal Item Kind ## ");
    return false;
  }
  // Has to come before the text and the number are taken from the item, since both are read from
  // its fields right after.
  ModDialog::UpdateItem(*r.dialog, r.step.item);
  // Filled in number mode too, because the time and number parsing below works on this text.
  Strings::AssignStd(text, TextOf(*item));
  if (textMode) return true;
  if (NumberOf(*item, number)) return true;
  isNumber = false;
  if (timeMode) {
    double seconds = 0.0;
    // The time form is tried first and needs both colons: "00:01:30" becomes 90, while a text such
    // as "5m" fails here and goes on to the engineering reader.
    if (TimeToValue(text, 0, seconds)) {
      number = seconds;
      isNumber = true;
    } else {
      double value = 0.0;
      if (Encode::Engineering(text, value) != 0) {
        number = value;
        isNumber = true;
      }
    }
  }
  // A text that holds no number is still a successful read: the result is TRUE with isNumber FALSE
  // and the number left at NaN.
  return true;
}

bool GetItemValue(Strings::CStr reference, double& value, Strings::Str error) {
  if (itemValueProc != nullptr) {
    // Preset so that a procedure that fails without writing a value leaves NaN behind.
    value = LongMath::NaN;
    return itemValueProc(reference, value, error);
  }
  char text[80] = {};
  bool isNumber = false;
  // isNumber is not handed on; an item without a number shows to the caller as NaN in value.
  return GetItemValue(reference, false, true, value, isNumber, text, error);
}

void SetItemValueProc(ItemValueProc proc) { itemValueProc = proc; }

// Builds the command and shows it on the result line but does not run it; ExecuteValueEvent passes
// it to ExecuteMacroText. The text receives either the command or the error message, so it may be
// executed only after TRUE.
bool PrepareCopyValue(const ProtBase::ValueParams& params, double v, Strings::Str text) {
  Resolved r;
  const std::string target = Strings::ToStd(params.CopyItemText);
  const auto fail = [&](const char* message) {
    Strings::AssignStd(text, message);
    return false;
  };
  if (!Resolve(params.CopyItemText, r)) return fail(" ## Error: target item not found ## ");
  std::string line;
  if (r.menu()) {
    // A menu item has no number to add to or multiply, so only the plain copy is possible.
    if (params.CopyMode != 1) return fail(" ## Error: illegal operation ## ");
    // The threshold keeps rounding residue from checking the item: 0.5 checks it, 0.0005 unchecks
    // it, and the sign does not matter.
    line = target + (std::fabs(v) > 0.001 ? " checked" : " unchecked");
  } else {
    DialogItem* item = r.item();
    if (item == nullptr || !Readable(item->kind, true)) return fail(" ## Error: illegal Item Kind ## ");
    ModDialog::UpdateItem(*r.dialog, r.step.item);
    double h = 0.0;
    const uint8_t type = item->valueKind;
    if (type == DialogTypes::ValueText) {
      // A string item gives no present number for h, so adding and multiplying are refused and
      // only replacement is left.
      if (params.CopyMode != 1) return fail(" ## Error: only \"copy to\" this item allowed (string type) ## ");
    } else if (type == DialogTypes::ValueSet16 || type == DialogTypes::ValueBool || type > DialogTypes::ValueText) {
      return fail(" ## Error: illegal Pointer Kind ## ");
    } else if (!NumberOf(*item, h)) {
      // An item that holds no number is not read as 0.
      return fail(" ## Error: illegal Pointer Kind ## ");
    }
    double value;
    // With v = 2.5 and an item holding 4, mode 1 gives 2.5, mode 2 gives 6.5 and mode 3 gives 10.
    // The sum or product is formed in the item's stored units, before any scaling.
    switch (params.CopyMode) {
      case 1: value = v; break;
      case 2: value = v + h; break;
      case 3: value = v * h; break;
      default: return fail(" ## Error: illegal operation ## ");
    }
    if (type == DialogTypes::ValueInt32 || type == DialogTypes::ValueInt16 || type == DialogTypes::ValueByte) {
      // Whole-number items get a rounded number without a prefix letter, halves away from zero:
      // 2.5 is written as 3 and -2.5 as -3.
      line = target + " " + std::to_string(static_cast<long long>(std::round(value)));
    } else {
      // Real items with number format 0 or 1 get the stored number times their scale: 0.005 with a
      // scale of 1000 is written as 5. A scale of 0 means none, as multiplying by it would wipe
      // out the number.
      if (type != DialogTypes::ValueText && item->numberFormat <= 1 && item->scale != 0.0) value *= item->scale;
      line = target + " " + Eng(value, 12);
    }
  }
  ShowResult(line);
  Strings::AssignStd(text, line);
  return true;
}

bool CheckCopyValue(const ProtBase::ValueParams& params, Strings::Str error) {
  if (params.CopyMode == 0 || params.CopyItemText[0] == '\0') return true;
  // A trial run with 0: it tests the reference, the item kind and the copy mode without changing
  // the item. On success the error text holds the trial command, so go by the result and not by an
  // empty text.
  return PrepareCopyValue(params, 0.0, error);
}

void InterpretAndAssignComment(Strings::CStr comment, Strings::Str target) {
  const std::string c = Strings::ToStd(comment);
  // An empty comment leaves the target as it was instead of clearing it.
  if (c.empty()) return;
  std::string upper = c;
  for (char& ch : upper) {
    // Only a to z are changed, one character for one, so a position found in the upper-case copy
    // is also valid in the original.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  const size_t at = upper.find("[ICON");
  if (at == std::string::npos) {
    Strings::AssignStd(target, c);
    return;
  }
  const size_t close = c.find(']', at);
  // The 5 skips "[ICON". In "Run [icon Osci 4] a" the mark is at 4 and the bracket at 16, so 7
  // characters from 9 are taken: " Osci 4", whose blank is removed below. Without a closing
  // bracket the reference runs to the end of the comment.
  const std::string reference = c.substr(at + 5, close == std::string::npos ? std::string::npos : close - at - 5);
  double number = 0.0;
  bool isNumber = false;
  char text[80] = {};
  char error[80] = {};
  std::string ref = reference;
  ref.erase(0, ref.find_first_not_of(' '));
  if (!GetItemValue(Strings::CStr::Of(ref), true, false, number, isNumber, text, error)) {
    TermIO::WriteAlertLine(error);
    // When the item cannot be read, the comment is still stored, with its placeholder unreplaced.
    Strings::AssignStd(target, c);
    return;
  }
  Strings::AssignStd(target, c.substr(0, at) + Strings::ToStd(text) +
                                 (close == std::string::npos ? std::string() : c.substr(close + 1)));
}

// ---- Value and SetDAC ----

bool IntegerRemainder(double x, double n, double& roundedN, double& remainder) {
  // Written as a negated range test so that a NaN, which fails every comparison, is refused as
  // well. The outputs are not touched then.
  if (!(x >= -2147483647.0 && x <= 2147483647.0 && n <= 2147483647.0 && n > 0.999)) return false;
  // The lower limit on n makes the rounded divisor at least 1, so fmod never divides by 0. For x =
  // -7.5 and n = 3 the result is fmod(-8, 3) = -2.
  roundedN = std::round(n);
  remainder = std::fmod(std::round(x), roundedN);
  return true;
}

namespace {

// The integer remainder, 0 outside its range.
double IntegerModulo(double x, double n) {
  double roundedN = 0.0, remainder = 0.0;
  return IntegerRemainder(x, n, roundedN, remainder) ? remainder : 0.0;
}

// The form is the operation's offset in its group of five. With x = 6 and operand 2, forms 0 to 4
// give 2, 8, 4, 12 and 3. Division by 0 is not caught here and yields an infinity or NaN.
double Combine(int32_t form, double x, double operand) {
  switch (form) {
    case 0: return operand;
    case 1: return x + operand;
    case 2: return x - operand;
    case 3: return x * operand;
    default: return x / operand;
  }
}

bool Equation(Strings::CStr text, double& value, Strings::Str error) {
  ParserExtensionArgs args{};
  ParserProcs::InitExtensionArgs(args);
  int32_t position = 0;
  double result = 0.0;
  if (!Parser::StringToReal(text, result, error, position, ParserProcs::ParserExtension, &args)) return false;
  // Assigned only after the parser accepted the text, so a failed equation leaves the caller's
  // number alone.
  value = result;
  ShowResult(Eng(result, 9));
  return true;
}

// Reads an item source and combines it by its place in the group of five;
// the text gets "<reference> = <new number>".
bool RetrieveItemValue(Strings::CStr reference, int32_t form, Strings::Str text, double& x) {
  double number = 0.0;
  bool isNumber = false;
  char itemText[80] = {};
  // The caller's text doubles as the error buffer: it holds the message on failure and the result
  // line on success. x is changed only after the read succeeded.
  if (!GetItemValue(reference, false, true, number, isNumber, itemText, text)) return false;
  x = Combine(form, x, number);
  // Reports the combined number, not the item's own: x = 10 and an item of 4 with form 1 end in "
  // = 14".
  const std::string line = Strings::ToStd(reference) + " = " + Eng(x, 12);
  ShowResult(line);
  Strings::AssignStd(text, line);
  return true;
}

// Runs an item read for an event: a failure is an alert line, a success a
// "GET Value" event line when events are written.
bool ExecuteGetValue(Strings::CStr reference, int32_t form, double& x) {
  char text[256] = {};
  if (!RetrieveItemValue(reference, form, text, x)) {
    TermIO::WriteAlertLine(text);
    return false;
  }
  if (Setup::Settings.WriteEvents) {
    ProtRunProcs::WriteEvent(Strings::CStr::Of("       GET Value: " + Strings::ToStd(text)));
  }
  return true;
}

// The input operation: a number dialog, or a choice dialog for "d|message|b1|b2|b3".
double AskInput(Strings::CStr inputText, const std::string& name, double present) {
  const std::string t = Strings::ToStd(inputText);
  std::string upper = t;
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  // The leading digit 0 to 3 goes to the choice dialog as a number, and the dialog's answer
  // becomes the working number. Any other text is a prompt for the number dialog.
  if (t.size() >= 2 && t[0] >= '0' && t[0] <= '3' && t[1] == '|') {
    std::string parts[4];
    size_t pos = 2;
    for (std::string& part : parts) {
      // A position past the end marks that no bar was left, and the remaining parts stay empty.
      // "2|Go on?|Yes|No" gives "Go on?", "Yes", "No" and "". Text behind a further bar is
      // dropped.
      if (pos > t.size()) break;
      const size_t bar = t.find('|', pos);
      part = t.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
      pos = bar == std::string::npos ? t.size() + 1 : bar + 1;
    }
    return Alert::Choice(Strings::CStr::Of(parts[0]), Strings::CStr::Of(parts[1]), Strings::CStr::Of(parts[2]),
                         Strings::CStr::Of(parts[3]), t[0] - '0');
  }
  // An empty text or the placeholder title, in any letter case, is replaced by a prompt with the
  // target's name.
  const std::string prompt = t.empty() || upper == "-- TITLE --" ? "Enter " + name + ":" : t;
  return Alert::Real(Strings::CStr::Of(prompt), present);
}

// The operand of the source groups (amplifier parameter, Value, analysis);
// FALSE when it cannot be read (the working number stays).
bool SourceOperand(int32_t group, int32_t source, double& operand) {
  switch (group) {
    case 0: return Amplifier::GetParam(source, operand);
    case 1:
      // Tested before the array is indexed; the caller then keeps its working number.
      if (source > 31) return false;
      operand = Setup::Settings.Value[source];
      return true;
    default:
      // The event stores the analysis source counted from 0, while the results are asked for
      // counted from 1: source 0 reads result 1.
      operand = OnlineRun::GetLastResult(source + 1);
      return true;
  }
}

// Applies a source operation of Value or SetDAC to x. FALSE only when an
// item source could not be read; other unreadable sources leave x.
bool ApplyOperation(const ProtBase::OperationTable& ops, uint8_t op, Strings::CStr text, int32_t source,
                    const std::string& inputName, double& x) {
  // The table gives the first code of each group, and the five codes from there follow the forms
  // of Combine. This lets Value and SetDAC share the function although their codes differ.
  if (op >= ops.item && op < ops.item + 5) {
    // An item operation without a reference does nothing and counts as success.
    if (Strings::Length(text) == 0) return true;
    return ExecuteGetValue(text, op - ops.item, x);
  }
  for (int32_t group = 0; group < 3; ++group) {
    const uint8_t first = group == 0 ? ops.amplParam : group == 1 ? ops.value : ops.analysis;
    if (op >= first && op < first + 5) {
      double operand = 0.0;
      // The operation belongs to this group even if its operand could not be read, so the search
      // ends here with x unchanged.
      if (SourceOperand(group, source, operand)) x = Combine(op - first, x, operand);
      return true;
    }
  }
  if (op == ops.equation) {
    char error[128] = {};
    double value = 0.0;
    if (Equation(text, value, error)) x = value;
    return true;
  }
  if (op == ops.input) {
    x = AskInput(text, inputName, x);
    return true;
  }
  if (op == ops.batch) {
    // The partner's last answer held a number that could not be read.
    if (!std::isfinite(RemoteLink::LastValue)) {
      TermIO::WriteAlertLine("Failed - no value read from the batch partner.");
      return false;
    }
    x = RemoteLink::LastValue;
    return true;
  }
  // A code outside all groups leaves x as it is and is not an error.
  return true;
}

}  // namespace

bool ExecuteValueEvent(ProtBase::ValueParams& params) {
  const uint8_t target = params.ValueTarget;
  // Targets 0 to 9 are the user parameters, named from 1: target 2 is "User Parameter 3". The
  // tenth lives in its own field, not in the array. The Values start at FirstValueTarget.
  const bool user = target <= 9;
  const bool value = target >= ProtBase::FirstValueTarget && target < ProtBase::FirstValueTarget + ProtBase::MaxValues;
  if (!user && !value) {
    TermIO::WriteAlertLine("Failed - SET Value: illegal target index.");
    return false;
  }
  Setup::ParamDescriptor* userParam =
      user ? (target == 9 ? &Setup::Settings.UserParam10 : &Setup::Settings.UserParam[target]) : nullptr;
  const int32_t valueIndex = target - ProtBase::FirstValueTarget;
  // A reference into the settings, so every operation below changes the stored number directly.
  // The index into Value is valid only when the target is not a user parameter, which the test
  // above ensures.
  double& x = user ? userParam->Value : Setup::Settings.Value[valueIndex];
  const std::string name =
      user ? "User Parameter " + std::to_string(target + 1) : Strings::ToStd(Setup::Settings.ValueName[valueIndex]);
  const uint8_t op = params.ValueOperation;
  const double n = params.ValueNumber;
  bool ok = true;
  // Codes 0 to 5 work with the event's own number; all higher ones take their operand from another
  // source through ApplyOperation.
  switch (op) {
    case 0: x = n; break;
    case 1: x += n; break;
    case 2: x -= n; break;
    case 3: x *= n; break;
    case 4: x /= n; break;
    case 5: x = IntegerModulo(x, n); break;
    default:
      ok = ApplyOperation(ProtBase::ValueOperations, op, params.ValueText, params.ValueSource, name, x);
      break;
  }
  if (user) {
    // Kept as the parameter's fixed value, so that the next monitor pass
    // does not give it its former value back.
    Setup::EnterValue(*userParam, userParam->Value);
    IOControls::UpdateUsers();
  } else {
    // Done even when the source failed, so the display always matches the stored number.
    IOControls::UpdateValue(valueIndex);
  }
  // A source that could not be read ends the event here, so the old number is not copied into the
  // target item.
  if (!ok || params.CopyMode == 0 || params.CopyItemText[0] == '\0') return ok;
  char line[256] = {};
  if (!PrepareCopyValue(params, x, line)) {
    TermIO::WriteAlertLine(line);
    if (Setup::Settings.WriteEvents) ProtRunProcs::WriteEvent(line);
    return false;
  }
  ok = ExecuteMacroText(line);
  // The result of the playback decides the wording, so the event line can be written only after
  // the command has run.
  const std::string written = (ok ? "       SET Value: " : "Failed - SET Value: ") + Strings::ToStd(line);
  if (Setup::Settings.WriteEvents) ProtRunProcs::WriteEvent(Strings::CStr::Of(written));
  return ok;
}

bool ExecuteSetDacEvent(ProtBase::DacParams& params) {
  const int32_t channel = params.DacChannel;
  // Guards each access to the channel arrays below. An unknown channel starts from 0 with factor
  // 1.
  const bool known = channel >= 0 && channel < 8;
  // The working number starts from the channel's present output, in the
  // units the event outputs in.
  const double held = known ? Digitizer::IO.Dac[channel].HoldValue : 0.0;
  const double factor = known ? Digitizer::IO.Dac[channel].Factor : 1.0;
  // With 0.5 held and a factor of 10, a scaled event starts from 0.5 and an unscaled one from 5.
  double v = params.DacScaled ? held : held * factor;
  const uint8_t op = params.DacOperation;
  const double n = params.DacValue;
  // The codes differ from those of the Value event: 2 multiplies here but subtracts there, and 3
  // is the integer remainder.
  switch (op) {
    case 0: v = n; break;
    case 1: v += n; break;
    case 2: v *= n; break;
    case 3: v = IntegerModulo(v, n); break;
    default:
      if (!ApplyOperation(ProtBase::DacOperations, op, params.DacText, params.DacSource,
                          "DA-" + std::to_string(channel), v)) {
        // Unlike the Value event, which still refreshes its target, a failed source leaves the
        // output untouched.
        return false;
      }
      break;
  }
  // Last barrier before the hardware: a NaN from any operation, such as an item whose text holds
  // no number, ends here.
  if (!LongMath::IsValidNumber(v)) {
    TermIO::WriteAlertLine(Strings::CStr::Of("Failed - SetDAC: DA-" + std::to_string(channel) +
                                             ": the value is not a number; nothing was output."));
    return false;
  }
  // A scaled number on an output the configuration scales by a lookup
  // table is put out as the table's value for it; without the table (its
  // file missing or refused) there is no such value, and nothing is output.
  if (params.DacScaled && known && Setup::Settings.DacTheo[channel].Kind == 1) {
    if (!Digitizer::IO.DacTables[channel].Valid) {
      TermIO::WriteAlertLine(Strings::CStr::Of("Failed - SetDAC: DA-" + std::to_string(channel) +
                                               ": the lookup table \"" +
                                               Strings::ToStd(Strings::CStr(Setup::Settings.DacTheo[channel].Text)) +
                                               "\" is not loaded; nothing was output."));
      return false;
    }
    // The table's value already is what the output needs, so scaling is switched off to keep the
    // factor from being applied on top.
    IOControls::SetDacWithScaleOption(channel, StimGen::GetTableValue(v, channel), false);
    // The output keeps the number in its own units: the next scaled event
    // starts from it (an output the interface lacks keeps nothing).
    if (channel < VrlBase::NumberDacChannels) Digitizer::IO.Dac[channel].HoldValue = v;
    return true;
  }
  IOControls::SetDacWithScaleOption(channel, v, params.DacScaled);
  return true;
}

bool CheckGetValue(ProtBase::ValueParams& params, Strings::Str text) {
  text.p[0] = '\0';
  const ProtBase::OperationTable& ops = ProtBase::ValueOperations;
  const uint8_t op = params.ValueOperation;
  if (op >= ops.amplParam && op < ops.amplParam + 5) {
    // An index beyond the present amplifier's parameters falls back to the first one. The
    // correction is written into the event itself, so checking can change it.
    if (params.ValueSource > Amplifier::MaxParamsM1()) params.ValueSource = 0;
  } else if (op >= ops.value && op < ops.value + 5) {
    if (params.ValueSource >= ProtBase::MaxValues) params.ValueSource = 0;
  } else if (op >= ops.analysis && op < ops.analysis + 5) {
    // Analysis sources are limited to the last one instead of reset: 20 becomes 15.
    if (params.ValueSource > 15) params.ValueSource = 15;
  } else if (op == ops.equation) {
    double value = 0.0;
    return Equation(params.ValueText, value, text);
  } else if (op >= ops.item && op < ops.item + 5 && params.ValueText[0] != '\0') {
    // The preview combines with 0, not with the target's number: adding shows the item's own
    // number, multiplying shows 0. Nothing is stored in the target.
    double x = 0.0;
    return RetrieveItemValue(params.ValueText, op - ops.item, text, x);
  }
  // Input and batch operations end here unchecked, so the check opens no input dialog and needs no
  // batch answer.
  return true;
}

namespace {

// Gives the table the three-argument overload, so the parser's item reads also go through a
// procedure set with SetItemValueProc.
bool GetItemValueOnly(Strings::CStr reference, double& value, Strings::Str error) {
  return GetItemValue(reference, value, error);
}

// Initialises the modules whose procedures are in the table. This module is among them; its done
// flag makes the repeated call return at once.
void InitParserValueOwners() {
  Amplifier::ModuleInit();
  Display::ModuleInit();
  OnlineRun::ModuleInit();
  OsciDialog::ModuleInit();
  ModuleInit();
  TempBuffer::ModuleInit();
  TraceBuffer::ModuleInit();
  OnlineFit::ModuleInit();
}

}  // namespace

// The table keeps its own copies of these two sizes; a change on one side alone stops the build.
static_assert(ParserValues::OsciDialog::MaxEntries == OsciDialog::MaxEntries);
static_assert(ParserValues::TraceBuffer::Count == TraceBuffer::Count);

void InstallParserValues() {
  // The lambdas adapt procedures whose signatures differ from the table's. The designated names
  // must stay in the order in which Procs declares them.
  ParserValues::SetProcs(ParserValues::Procs{
      .Display_TraceCountToTrace = Display::TraceCountToTrace,
      .Display_GetTraceData = [](const void* series, const void* sweep, const Vivero::TraceRecord* trace, bool load,
                                 int32_t& first, int32_t& count) {
        return Display::GetTraceData(series, sweep, trace, load, first, count);
      },
      .Display_ReadSamples = [](const void* sweep, Vivero::TraceRecord* trace, int32_t first, int32_t count,
                                float* target) {
        // The table passes the sweep as an untyped pointer, so whoever calls this entry must hand
        // over a SweepRecord.
        return Display::ReadSamples(static_cast<const SweepRecord*>(sweep), trace, first, count, target);
      },
      .TempBuffer_Get = TempBuffer::Get,
      .OsciDialog_GetTraceListEntry = OsciDialog::GetTraceListEntry,
      .TraceBuffer_Trace = [](int32_t b) -> Vivero::TraceRecord* { return TraceBuffer::Trace(b); },
      .TraceBuffer_Data = [](int32_t b) -> float* { return TraceBuffer::Data(b); },
      .OnlineRun_GetLastResult = OnlineRun::GetLastResult,
      .OnlineFit_ComputeTraceEquation = OnlineFit::ComputeTraceEquation,
      .Amplifier_GetParamValue = Amplifier::GetParamValue,
      .ProtMacros_GetItemValue = GetItemValueOnly,
      .ModuleInit = InitParserValueOwners,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module that leads back here during its own
  // initialisation does not start a second round.
  done = true;
  InstallParserValues();
  ProtBase::ModuleInit();
}

}  // namespace ProtMacros
