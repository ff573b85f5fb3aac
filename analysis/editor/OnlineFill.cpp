// OnlineFill: see OnlineFill.h.
#include "analysis/editor/OnlineFill.h"

#include "analysis/editor/OnlineProcs.h"
#include "base/BufferText.h"
#include "base/Decode.h"
#include "config/Setup.h"
#include "records/Tree.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/TermIO.h"

namespace OnlineFill {

namespace {

bool initialized = false;

// A listing line: 257 characters.
using Line = char[258];

void Add(Strings::Str line, const char* text) { Strings::Concat(line, Strings::CStr::Z(text)); }

void WriteFunctionName(const OnlineFunctionRecord& f, Strings::Str line) {
  if (f.Name[0] != 0) {
    Strings::Concat(line, Strings::CStr(f.Name));
  } else {
    Strings::Concat(line, Strings::CStr(f.GeneratedName));
  }
}

void ValueName(int32_t n, Strings::Str line) { Strings::Concat(line, Strings::CStr(Setup::Settings.ValueName[n - 1])); }

// One blank and the constant in engineering notation with 8 digits.
void ValueFormat(double value, Strings::Str line) {
  Add(line, " ");
  Decode::Engineering(value, line, 11);
}

void Percent(double value, Strings::Str line) { Decode::Fixed(value, line, 6, 1); }

// An operand: its description, or the ERROR text of its side when it is
// not below the function's own number (which ends every chain).
void WriteOperand(int32_t operand, int32_t n, const char* side, bool nested, Strings::Str line) {
  if (operand <= 0) return;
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

void WriteOperands(const OnlineFunctionRecord& f, int32_t n, bool withLeft, const char* operatorText,
                   const char* closingText, bool nested, Strings::Str line) {
  if (nested) Add(line, " [ ");
  WriteFunctionName(f, line);
  Add(line, " = ");
  if (withLeft) WriteOperand(f.AvgPoints, n, "left", true, line);
  Add(line, operatorText);
  WriteOperand(f.RightOp, n, "right", true, line);
  Add(line, closingText);
  if (nested) Add(line, " ]");
}

}  // namespace

bool GetFunction(int32_t index, OnlineFunctionRecord*& function) {
  function = nullptr;
  const OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  if (method == nullptr || index < 1 || index > Tree::Entries(method)) return false;
  function = static_cast<OnlineFunctionRecord*>(Tree::Get(method, index));
  return function != nullptr;
}

void FunctionName(OnlineFunctionRecord& function) { OnlineBase::FunctionName(function); }

void HideShow(int32_t /*item*/, bool /*show*/) {}

void ActivateFunctionKind(bool /*redraw*/) {
  // Only the Analysis window's items depend on the kind's layout; without
  // the window the active function keeps its fields as they are.
}

void UpdateFunctionKind() { ActivateFunctionKind(true); }

void WriteFunction(int32_t n, bool nested, Strings::Str line) {
  OnlineFunctionRecord* fp = nullptr;
  if (!GetFunction(n, fp)) return;
  const OnlineFunctionRecord& f = *fp;
  const int32_t k = f.Kind;
  const bool hasValue = f.SourceVal >= 1 && f.SourceVal <= Setup::UserValues;
  auto open = [&]() {
    if (nested) Add(line, " [ ");
  };
  auto close = [&]() {
    if (nested) Add(line, " ]");
  };
  switch (k) {
    case 0: case 1: case 2: case 3: case 24: case 51: case 52: case 60: case 61: case 62: case 63: case 64:
      WriteFunctionName(f, line);
      return;
    case 27:
      open();
      WriteFunctionName(f, line);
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
    case 100: case 101:
      WriteFunctionName(f, line);
      Add(line, "( ");
      WriteOperand(f.AvgPoints, n, "left", false, line);
      Add(line, " )");
      return;
    default:
      break;
  }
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
  if (f.YTrace <= 32) {
    Add(line, "_");
    Decode::Integer(f.YTrace, line, 0);
  } else {
    Add(line, "_B");
    Decode::Integer(f.YTrace - 32, line, 0);
  }
}

void DoListFunction(bool toClipboard) {
  OnlineProcs::Expand();
  BufferText::TextBuffer buffer = nullptr;
  if (toClipboard) {
    buffer = ScrapUtil::NewPasteBuffer();
    if (buffer == nullptr) return;
  } else {
    TermIO::WriteLn();
  }
  OnlineFunctionRecord* f = nullptr;
  for (int32_t n = 1; GetFunction(n, f); ++n) {
    FunctionName(*f);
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
  if (CopyToClipboard::OptionCopyDialog()) return;
  DoListFunction(true);
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  TermIO::ModuleInit();
  ScrapUtil::ModuleInit();
}

}  // namespace OnlineFill
