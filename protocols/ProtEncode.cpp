#include "protocols/ProtEncode.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/EncodeNext.h"
#include "base/Strings.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtocolPool.h"
#include "records/StimBase.h"
#include "amplifier/control/Amplifier.h"
#include "analysis/OnlineBase.h"
#include "config/Setup.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/windows/TermIO.h"

namespace ProtEncode {

using namespace ProtBase;

namespace {

char At(Strings::CStr line, int32_t pos) { return pos >= 0 && pos < line.cap ? line.p[pos] : 0; }

bool IsSeparator(char ch) { return ch == ' ' || ch == '(' || ch == ')' || ch == ',' || ch == ':'; }

// Reading state of one line, shared by the kinds' readers.
struct Reader {
  ProtocolRecord* protocol;
  EventRecord* event;
  Strings::CStr line;
  Strings::CStr up;
  int32_t lineNumber;
  int32_t pos;
  bool convert;

  bool Match(Strings::CStr keyword) { return DoesMatch(pos, keyword, up); }
  // A text the line cannot give whole (longer than its field, or without its
  // end quote) is not read, and it is said: GetString names what is wrong
  // with a quoted text; an unquoted one fails only by its length.
  [[nodiscard]] bool String(Strings::Str dst, int32_t capacity, bool toEnd) {
    int32_t start = pos;
    if (GetString(protocol, event, pos, dst, capacity, line, lineNumber, toEnd)) return true;
    const char first = At(line, start);
    if (first == '(' || first == ')' || first == ',' || first == ':') ++start;
    while (At(line, start) == ' ') ++start;
    if (At(line, start) != '"') Error("string too long.");
    return false;
  }
  // The number reader takes "inf", "nan" and a value its prefix carries
  // past the largest real: no field can work with them, and the line that
  // holds one is refused as one holding no number.
  bool Number(double& value) {
    double v = 0;
    if (!EncodeNext::Engineering(line, pos, v)) return false;
    if (!std::isfinite(v)) {
      Refuse("invalid number.");
      return false;
    }
    value = v;
    return true;
  }
  bool Whole(int32_t& value) { return EncodeNext::Integer(line, pos, value); }
  void Error(Strings::CStr message) { WriteError(protocol, event, lineNumber, message); }

  // A number the line cannot give is never replaced by one that means
  // something else (0, "off", the first item, a default): the line is
  // refused whole. Only the first refusal of a line is reported.
  bool refused = false;
  void Refuse(Strings::CStr message) {
    if (!refused) Error(message);
    refused = true;
  }
  // A real number that must be there.
  [[nodiscard]] bool Real(double& value) {
    double v = 0;
    if (!Number(v)) {
      Refuse("invalid number.");
      return false;
    }
    value = v;
    return true;
  }
  // A whole number that must be there and lie in low..high.
  [[nodiscard]] bool WholeIn(int32_t low, int32_t high, int32_t& value) {
    int32_t n = 0;
    // A whole number with a decimal part ("1,5" or "1.5") is not cut to
    // its whole part.
    const auto decimals = [this] {
      const char next = At(line, pos);
      const char after = At(line, pos + 1);
      return (next == '.' || next == ',') && after >= '0' && after <= '9';
    };
    if (!Whole(n) || decimals()) {
      Refuse("invalid number.");
      return false;
    }
    if (n < low || n > high) {
      Refuse("index out of range.");
      return false;
    }
    value = n;
    return true;
  }
};

// ---- kinds of acquisition, timing and text ----

void ReadOnOff(Reader& r, Strings::CStr on, Strings::CStr off, bool& set, bool& value) {
  set = false;
  value = false;
  if (r.Match(off)) {
    set = true;
    Skip(r.pos, r.line);
  } else if (r.Match(on)) {
    set = true;
    value = true;
    Skip(r.pos, r.line);
  }
}

void ReadAcquire(Reader& r) {
  AcquireParams& p = r.event->Params.Acquire;
  if (StimBase::ProgramKind > 1) {
    ReadOnOff(r, "IOUPDATE=ON", "IOUPDATE=OFF", p.UpdateRmembSet, p.UpdateRmemb);
  } else {
    ReadOnOff(r, "RMEMB=ON", "RMEMB=OFF", p.UpdateRmembSet, p.UpdateRmemb);
  }
  ReadOnOff(r, "WRITE=ON", "WRITE=OFF", p.WriteEventsSet, p.WriteEvents);
  ReadOnOff(r, "WIPE=ON", "WIPE=OFF", p.WipeAtStartSet, p.WipeAtStart);
  if (r.Match("MINWAIT=")) p.MinWaitSet = r.Real(p.MinWaitTime);
}

void ReadSequence(Reader& r) {
  SequenceParams& p = r.event->Params.Sequence;
  if (r.Match("AVG=")) {
    p.SetAverages = r.WholeIn(0, std::numeric_limits<int32_t>::max(), p.AverageCount);
    Skip(r.pos, r.line);
  }
  if (r.Match("ADJUST")) p.Adjust = true;
  (void)r.String(p.SequenceName, NameSize - 1, false);  // a text the line cannot give is said and not read (String)
  if (r.Match("BREAKKEYS=") && r.String(p.BreakKeyText, TextSize - 1, false)) {
    ProtocolPool::BreakKeyNameToKeys(p);
  }
  if (r.String(p.SeriesLabel, NameSize - 1, false)) (void)r.String(p.SeriesComment, TextSize - 1, true);  // a text the line cannot give is said and not read (String)
}

void ReadWait(Reader& r) {
  WaitParams& p = r.event->Params.Wait;
  if (r.Match("ICON")) {
    p.WaitType = WaitIcon;
  } else if (r.Match("ANYKEY")) {
    p.WaitType = WaitKey;
    p.WaitAnyKey = true;
  } else if (r.Match("KEY")) {
    p.WaitType = WaitKey;
    SkipDeliminators(r.pos, r.line);
    if (r.pos > 0 && At(r.line, r.pos - 1) == '"') --r.pos;
    uint8_t modifiers = 0;
    bool any = false, front = false, recognised = false;
    MacrosTools::DecodeKey(r.line, r.pos, p.WaitKey.Code, p.WaitKey.Char, modifiers, any, front, recognised);
  } else if (r.Match("ALERT=")) {
    p.WaitType = WaitAlert;
    (void)r.String(p.WaitText, TextSize - 1, true);  // a text the line cannot give is said and not read (String)
  } else {
    p.WaitType = r.Match("REL") ? WaitRelative : WaitAbsolute;
    Skip(r.pos, r.line);
    // No time at all waits 0 s; a time that cannot be read refuses the line.
    if (At(r.line, r.pos) == 0) {
      p.WaitTime = 0;
    } else if (!r.Real(p.WaitTime)) {
      return;
    }
    // A time wait takes its delay into its wait time; the other waits keep
    // theirs, which runs after the wait has ended.
    if (r.event->Delay > 0) p.WaitTime += r.event->Delay;
    r.event->Delay = 0;
  }
}

void ReadText(Reader& r, bool sweepLabel) {
  TextParams& p = r.event->Params.Text;
  if (r.Match("UNDEFINED")) {
    p.Text1[0] = 0;
    return;
  }
  if (sweepLabel && r.Match("SELECTED")) p.Flag1 = 1;
  // An old macro line names dialogs and menus by their old names.
  if (r.String(p.Text1, TextSize - 1, true) && r.convert && r.event->Kind == Command) {
    MacrosTools::ReplaceNameByID(p.Text1);
  }
}

// ---- flow kinds ----

void ReadRepeat(Reader& r, int16_t& level) {
  RepeatParams& p = r.event->Params.Repeat;
  ++level;
  if (r.Match("OWNER=")) {
    (void)r.String(p.RepeatOwner, NameSize - 1, false);  // a text the line cannot give is said and not read (String)
    p.RepeatMode = RepeatCounted;
    p.RepeatCount = 1;
    p.RepeatInterval = 0;
    p.RepeatIncrement = 0;
    p.RepeatLastStart = 0;
    p.RepeatIndex = 0;
    return;
  }
  p.RepeatOwner[0] = 0;
  if (r.Match("INF")) {
    p.RepeatMode = RepeatIndefinite;
  } else if (r.Match("SWEEPS")) {
    p.RepeatMode = RepeatPerSweep;
  } else {
    p.RepeatMode = RepeatCounted;
    if (!r.WholeIn(0, std::numeric_limits<int32_t>::max(), p.RepeatCount)) return;
    Skip(r.pos, r.line);
    if (Strings::Cap(At(r.line, r.pos)) == 'X') ++r.pos;
  }
  Skip(r.pos, r.line);
  // The interval may be left out; text in its place refuses the line.
  if (SkipSpaces(r.pos, r.line) == 0) return;
  if (!r.Real(p.RepeatInterval)) return;
  Skip(r.pos, r.line);
  if (r.Match("INC.")) (void)r.Real(p.RepeatIncrement);  // a refused number refuses the line (refused)
}

void ReadBlockEnd(Reader& r, uint8_t opener, int16_t& level, Strings::CStr message) {
  if (BlockStartEvent(r.protocol, r.event, level) == opener) {
    --level;
  } else {
    r.Error(message);
  }
}

void ReadBreak(Reader& r) {
  uint8_t& target = r.event->Params.Break.BreakTarget;
  if (r.Match("PROTOCOL")) {
    target = BreakProtocol;
  } else if (r.Match("REPEAT")) {
    target = BreakRepeat;
  } else if (r.Match("IF")) {
    target = BreakIf;
  } else {
    target = BreakProtocol;
  }
}

void ReadChain(Reader& r) {
  TextParams& p = r.event->Params.Text;
  if (r.Match("UNDEFINED")) {
    p.Text1[0] = 0;
    p.Flag1 = 0;
    return;
  }
  if (r.String(p.Text1, TextSize - 1, false) && r.Match("RETURN")) p.Flag1 = 1;
}

// ---- IF and ELSIF conditions ----

// Reads an index into a byte field; an index that is not there or lies
// outside the field's range refuses the line.
[[nodiscard]] bool ReadIndex(Reader& r, uint8_t& index, int32_t offset, int32_t limit) {
  int32_t n = 0;
  if (!r.WholeIn(offset, limit - 1 + offset, n)) return false;
  index = static_cast<uint8_t>(n - offset);
  return true;
}

// Reads an analysis or value number of a condition: counted from 1, with 0
// naming the first as 1 does; a number beyond the field refuses the line.
[[nodiscard]] bool ReadNumberFromOne(Reader& r, uint8_t& index, int32_t limit) {
  int32_t n = 0;
  if (!r.WholeIn(0, limit, n)) return false;
  index = static_cast<uint8_t>(n > 0 ? n - 1 : 0);
  return true;
}

void ReadBreakTexts(Reader& r, IfParams& p) {
  char text[256] = {};
  (void)r.String(text, 255, true);  // a text the line cannot give is said and not read (String)
  Strings::Assign(p.BreakButtonText, "Break");
  Strings::Assign(p.ContinueButtonText, "Continue");
  const std::string all = Strings::ToStd(text);
  size_t quotes[5] = {};
  int32_t count = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '"' && count++ < 4) quotes[count - 1] = i;
  }
  if (count == 4) {
    Strings::AssignStd(p.IfText, all.substr(0, quotes[0]));
    Strings::AssignStd(p.BreakButtonText, all.substr(quotes[1] + 1, quotes[2] - quotes[1] - 1));
    Strings::AssignStd(p.ContinueButtonText, all.substr(quotes[3] + 1));
  } else {
    Strings::AssignStd(p.IfText, all);
    TermIO::WriteAlertLine("Protocol Event Warning: Title text must not contain double quotes.");
  }
}

struct Keyword {
  const char* word;
  uint8_t source;
};
constexpr Keyword kSources[] = {
    {"AD-", SourceAD},
    {"DIG-", SourceDig},
    {"ANALYSIS-", SourceAnalysis},
    {"ONLINE-", SourceAnalysis},
    {"VALUE-", SourceValue},
    {"KEY", SourceKey},
    {"ICON", SourceIcon},
    {"REPEATCOUNT", SourceRepeatCount},
    {"SWEEPCOUNT", SourceSweepCount},
    {"LASTSWEEP", SourceLastSweep},
    {"ABORTED", SourceAborted},
    {"SELECTIONFAILED", SourceSelectionFailed},
    {"BREAK", SourceBreak},
    {"BATCHCOMM", SourceBatchComm},
    {"SERIALCOMM", SourceSerialComm},
    {"SERIESNAME", SourceSeriesName},
    {"OVERFLOW", SourceOverflow},
    {"TRUE", SourceTrue},
    {"FALSE", SourceFalse},
};

// Reads one side of a condition into its source and index; TRUE when the
// condition is complete.
bool ReadSide(Reader& r, IfParams& p, uint8_t& source, uint8_t& index) {
  const bool abs = r.Match("ABS(");
  bool matched = false;
  for (const Keyword& k : kSources) {
    if (r.Match(Strings::CStr::Z(k.word))) {
      source = k.source;
      matched = true;
      break;
    }
  }
  if (!matched) {
    int32_t n = 0;
    if (Amplifier::IsParamName(r.up, n, r.pos)) {
      source = SourceAmplParam;
      index = static_cast<uint8_t>(n);
    } else {
      source = SourceAD;
      // A condition left empty names no input.
      if (SkipSpaces(r.pos, r.line) == 0) return true;
    }
  }
  switch (source) {
    case SourceKey: {
      SkipDeliminators(r.pos, r.line);
      if (r.pos > 0 && At(r.line, r.pos - 1) == '"') --r.pos;
      uint8_t modifiers = 0;
      bool any = false, front = false, recognised = false;
      MacrosTools::DecodeKey(r.line, r.pos, p.IfKey.Code, p.IfKey.Char, modifiers, any, front, recognised);
      return true;
    }
    case SourceIcon: (void)r.String(p.IfText, TextSize - 1, false); break;  // a text the line cannot give is said and not read (String)
    case SourceBreak: ReadBreakTexts(r, p); return true;
    case SourceBatchComm: case SourceSerialComm: case SourceSeriesName:
      p.IfOperator = 0;
      if (r.Match("CONTAINS")) {
        if (r.Match("NOT")) p.IfOperator = 1;
        (void)r.String(p.IfText, TextSize - 1, true);  // a text the line cannot give is said and not read (String)
      }
      return true;
    case SourceLastSweep: case SourceAborted: case SourceSelectionFailed: case SourceOverflow: case SourceTrue:
    case SourceFalse:
      return true;
    case SourceAD: case SourceDig:
      if (!ReadIndex(r, index, 0, 256)) return true;
      break;
    case SourceAnalysis:
      if (!ReadNumberFromOne(r, index, 256)) return true;
      break;
    case SourceValue:
      if (!ReadNumberFromOne(r, index, MaxValues)) return true;
      break;
    default: break;
  }
  if (SkipSpaces(r.pos, r.line) == ')' && abs) {
    ++r.pos;
    SkipSpaces(r.pos, r.line);
  }
  if (r.Match("=")) {
    p.IfOperator = OpEqual;
  } else if (r.Match("<>")) {
    p.IfOperator = OpNotEqual;
  } else if (r.Match(">")) {
    p.IfOperator = abs ? OpAbsGreater : OpGreater;
  } else if (r.Match("<")) {
    p.IfOperator = abs ? OpAbsLess : OpLess;
  } else if (r.Match("MOD")) {
    p.IfOperator = OpMod;
    if (At(r.line, r.pos) == ' ') ++r.pos;
  } else if (r.Match("INVALID")) {
    p.IfOperator = OpInvalid;
    return true;
  }
  if (source == SourceDig) {
    const bool low = r.Match("LOW");
    if (low || r.Match("HIGH")) {
      p.RightSource = SourceNumber;
      p.CompareValue = low ? 0 : 1;
      p.IfOperator = OpEqual;
      return true;
    }
  }
  bool complete = false;
  SkipSpaces(r.pos, r.line);
  const int32_t before = r.pos;
  if (r.Number(p.CompareValue)) {
    complete = true;
  } else {
    r.pos = before;
  }
  if ((p.IfOperator == OpEqual || p.IfOperator == OpNotEqual) && r.Match("+/-")) {
    (void)r.Real(p.Tolerance);  // a refused number refuses the line (refused)
  }
  return complete;
}

void ReadCondition(Reader& r) {
  IfParams& p = r.event->Params.If;
  p.RightSource = SourceNumber;
  // Whether the right side completes the condition is not needed here; a
  // side that cannot be read has refused the line (refused).
  if (!ReadSide(r, p, p.LeftSource, p.LeftIndex)) (void)ReadSide(r, p, p.RightSource, p.RightIndex);
}

// ---- Value and SetDAC ----

// Class positions of the operator words within a group of five.
enum OperatorClass { ClassNone = -2, ClassModulo = -1, ClassSet = 0, ClassInc = 1, ClassDec = 2, ClassMul = 3, ClassDiv = 4 };

// Reads "VALUE-n" / "ANALYSIS-n" numbers: 1..32, stored from 0; any other
// number refuses the line.
bool ReadSourceNumber(Reader& r, uint8_t& source) {
  int32_t n = 0;
  if (!r.WholeIn(1, MaxValues, n)) return false;
  source = static_cast<uint8_t>(n - 1);
  return true;
}

// Reads the operand of a source operation of class `cls` into code, source
// and text. FALSE when nothing more is to be read (keep); `numberFollows`
// tells that no source was named, so a plain number is due.
bool ReadOperand(Reader& r, const OperationTable& table, int cls, uint8_t& code, uint8_t& source,
                 Strings::Str text, bool& numberFollows) {
  numberFollows = false;
  auto group = [&](uint8_t base, bool ok) {
    if (!ok || cls < 0) {
      code = table.keep;
      return false;
    }
    code = static_cast<uint8_t>(base + cls);
    return true;
  };
  if (r.Match("VALUE-")) {
    const bool ok = group(table.value, ReadSourceNumber(r, source));
    Skip(r.pos, r.line);
    return ok;
  }
  if (r.Match("ANALYSIS-") || r.Match("ONLINE-")) {
    const bool ok = group(table.analysis, ReadSourceNumber(r, source));
    Skip(r.pos, r.line);
    return ok;
  }
  int32_t param = 0;
  if (Amplifier::IsParamName(r.up, param, r.pos)) {
    source = static_cast<uint8_t>(param);
    const bool ok = group(table.amplParam, true);
    Skip(r.pos, r.line);
    return ok;
  }
  if (r.Match("EQUATION:") || r.Match("FORMULA:")) {
    code = table.equation;
    Skip(r.pos, r.line);
    if (!r.String(text, ItemTextSize - 1, false)) Strings::Clear(text);
    return true;
  }
  if (r.Match("INPUT")) {
    code = table.input;
    Skip(r.pos, r.line);
    if (r.Match("TITLE=") && !r.String(text, ItemTextSize - 1, false)) Strings::Clear(text);
    return true;
  }
  if (r.Match("BATCHCOMMVALUE")) {
    code = table.batch;
    Skip(r.pos, r.line);
    return true;
  }
  if (r.Match("UNDEFINED")) {
    Strings::Clear(text);
    // The writer puts a comma behind an undefined item before what follows.
    if (At(r.line, r.pos) == ',') Skip(r.pos, r.line);
    return group(table.item, true);
  }
  if (SkipSpaces(r.pos, r.line) == '"') {
    if (!r.String(text, ItemTextSize - 1, false)) {
      Strings::Clear(text);
      code = table.keep;
      return false;
    }
    if (r.convert) MacrosTools::ReplaceNameByID(text);
    return group(table.item, true);
  }
  numberFollows = true;
  return true;
}

// Reads the operator word; FALSE when the operation is keep (nothing more
// to read of the operand).
int ReadOperator(Reader& r, bool& goingOn, bool& numberFollows) {
  int cls = ClassNone;
  if (r.Match("=")) {
    cls = ClassSet;
  } else if (r.Match("INC")) {
    cls = ClassInc;
  } else {
    const int32_t before = r.pos;
    if (r.Match("MULTIPLY")) {
      r.pos = before;
      numberFollows = false;
    } else if (r.Match("MUL")) {
      cls = ClassMul;
    } else if (r.Match("MOD")) {
      cls = ClassModulo;
    } else if (r.Match("KEEP")) {
      goingOn = false;
    } else if (r.Match("DEC")) {
      cls = ClassDec;
    } else if (r.Match("DIV")) {
      cls = ClassDiv;
    } else {
      numberFollows = false;
    }
  }
  SkipSpaces(r.pos, r.line);
  return cls;
}

void ReadValue(Reader& r) {
  ValueParams& p = r.event->Params.Value;
  bool goingOn = true;
  bool numberFollows = true;
  if (r.Match("USER-10")) {
    p.ValueTarget = 9;
  } else {
    bool found = false;
    for (int32_t n = 2; n <= 9 && !found; ++n) {
      const std::string word = "USER-" + std::to_string(n);
      if (r.Match(Strings::CStr::Of(word))) {
        p.ValueTarget = static_cast<uint8_t>(n - 1);
        found = true;
      }
    }
    if (found) {
      // target set
    } else if (r.Match("USER-1")) {
      p.ValueTarget = 0;
    } else {
      int32_t n = 0;
      if (r.Match("VALUE-")) {
        if (!r.WholeIn(1, MaxValues, n)) return;
        p.ValueTarget = static_cast<uint8_t>(n + 10);
      } else {
        // A line naming no value is refused: run, it would set User-1 to 0.
        r.Refuse("unknown target.");
        return;
      }
    }
  }
  static constexpr uint8_t kNumberCodes[] = {0, 1, 2, 3, 4};
  const int cls = ReadOperator(r, goingOn, numberFollows);
  p.ValueOperation = cls == ClassModulo ? 5 : cls >= 0 ? kNumberCodes[cls] : ValueOperations.keep;
  if (cls != ClassNone && goingOn) {
    bool plain = false;
    goingOn = ReadOperand(r, ValueOperations, cls, p.ValueOperation, p.ValueSource, p.ValueText, plain);
    numberFollows = plain;
    if (plain) p.ValueOperation = cls == ClassModulo ? 5 : kNumberCodes[cls];
  }
  if (goingOn && numberFollows) {
    // An operation whose number cannot be read would set the value to 0.
    if (cls != ClassNone && !r.Real(p.ValueNumber)) return;
    goingOn = cls != ClassNone;
    Skip(r.pos, r.line);
  }
  if (!goingOn) return;
  if (r.Match("COPY")) {
    p.CopyMode = 1;
  } else if (r.Match("ADD")) {
    p.CopyMode = 2;
  } else if (r.Match("MULTIPLY")) {
    p.CopyMode = 3;
  } else {
    p.CopyMode = 0;
    return;
  }
  Skip(r.pos, r.line);
  if (!r.Match("TO")) {
    p.CopyMode = 0;
    return;
  }
  if (r.Match("UNDEFINED")) {
    p.CopyItemText[0] = 0;
  } else if (!r.String(p.CopyItemText, ItemTextSize - 1, true)) {
    p.CopyItemText[0] = 0;
    p.CopyMode = 0;
  } else if (r.convert) {
    MacrosTools::ReplaceNameByID(p.CopyItemText);
  }
}

void ReadSetDac(Reader& r) {
  DacParams& p = r.event->Params.Dac;
  if (r.Match("DA-") && !ReadIndex(r, p.DacChannel, 0, 256)) return;
  bool goingOn = true;
  bool numberFollows = true;
  const int cls = ReadOperator(r, goingOn, numberFollows);
  static constexpr uint8_t kNumberCodes[] = {0, 1, 1, 2, 2};  // DEC and DIV become add and multiply
  if (cls == ClassNone || !goingOn) {
    p.DacOperation = DacOperations.keep;
  } else {
    bool plain = false;
    // What follows is told by `plain`; a source that cannot be read has set
    // the keep code.
    (void)ReadOperand(r, DacOperations, cls, p.DacOperation, p.DacSource, p.DacText, plain);
    if (plain) {
      p.DacOperation = cls == ClassModulo ? 3 : kNumberCodes[cls];
      if (r.Real(p.DacValue)) {
        if (cls == ClassDec) p.DacValue = -p.DacValue;
        if (cls == ClassDiv) {
          if (p.DacValue != 0) {
            p.DacValue = 1 / p.DacValue;
          } else {
            p.DacOperation = DacOperations.keep;
          }
        }
      }
      Skip(r.pos, r.line);
    }
  }
  if (SkipSpaces(r.pos, r.line) == ',') Skip(r.pos, r.line);
  p.DacScaled = r.Match("SCALED");
}

// ---- digital outputs, solutions ----

void ReadOneDig(Reader& r) {
  DigParams& p = r.event->Params.Dig;
  int32_t n = 0;
  if (!r.Match("DIG-")) return;
  // A line that is not there is refused rather than driving line 0.
  if (!r.WholeIn(0, 255, n)) return;
  p.DigBit = static_cast<uint8_t>(n);
  p.DigHigh = r.Match("HIGH");
}

// A run of "0" and "1" digits, highest line leftmost; only the first 16
// digits count.
void ReadAllDig(Reader& r) {
  SkipSpaces(r.pos, r.line);
  uint16_t word = 0;
  int32_t digits = 0;
  for (char ch = At(r.line, r.pos); ch == '0' || ch == '1'; ch = At(r.line, ++r.pos)) {
    if (digits++ < 16) word = static_cast<uint16_t>((word << 1) | (ch == '1' ? 1 : 0));
  }
  r.event->Params.Dig.DigWord = word;
}

void ReadSolutions(Reader& r) {
  SolutionParams& p = r.event->Params.Solution;
  // A keyword whose number cannot be read refuses the line.
  auto solution = [&](Strings::CStr word, int32_t& field, bool& set) {
    set = false;
    if (!r.Match(word)) return;
    int32_t n = 0;
    set = r.WholeIn(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), n);
    if (set) field = n;
    Skip(r.pos, r.line);
  };
  solution("INT=", p.SolInternal, p.SolSetInternal);
  solution("EXT=", p.SolExternal, p.SolSetExternal);
  p.SolSetText = r.Match("SET=");
  if (p.SolSetText) (void)r.String(p.SolText, TextSize - 1, false);  // a text the line cannot give is said and not read (String)
  int32_t n = 0;
  if (r.Match("AMPL=") && r.WholeIn(1, 8, n)) p.SolAmplIndex = static_cast<uint8_t>(n - 1);
}

void ReadSolChanger(Reader& r) {
  SolChangerParams& p = r.event->Params.SolChanger;
  if (r.Match("SOLUTION=OFF")) {
    p.SolChangerSolution = 0;
    Skip(r.pos, r.line);
  } else if (r.Match("SOLUTION=")) {
    // A solution that cannot be taken never becomes "off".
    int32_t n = 0;
    if (!r.WholeIn(0, 255, n)) return;
    p.SolChangerSolution = static_cast<uint8_t>(n);
    Skip(r.pos, r.line);
  }
  p.SolChangerSetMarker = r.Match("MARKER=");
  if (p.SolChangerSetMarker) (void)r.String(p.SolChangerMarker, TextSize - 1, false);  // a text the line cannot give is said and not read (String)
}

// ---- files, exports, written values, stimulus parameters, launches ----

void ReadFile(Reader& r) {
  FileParams& p = r.event->Params.File;
  if (r.Match("TRUE")) {
    p.FileStore = 1;
    return;
  }
  if (r.Match("FALSE")) {
    p.FileStore = 2;
    return;
  }
  auto flag = [&](Strings::CStr word) {
    if (!r.Match(word)) return false;
    Skip(r.pos, r.line);
    return true;
  };
  if (flag("STORE")) {
    p.FileStore = 1;
  } else if (flag("NO_STORE")) {
    p.FileStore = 2;
  }
  if (flag("BREAKSTORE")) {
    p.FileBreakStore = 1;
  } else if (flag("NO_BREAKSTORE")) {
    p.FileBreakStore = 2;
  }
  p.FileClose = flag("CLOSE");
  p.FileNewFile = flag("NEWFILE");
  p.FileStatus = flag("STATUS");
  // An update keeps the group or experiment part that follows it.
  p.FileUpdate = flag("UPDATE");
  if (r.Match("NEWEXPERIMENT")) {
    p.FileNewExperiment = true;
  } else if (r.Match("NEWGROUP")) {
    p.FileNewGroup = true;
  }
  if (p.FileNewExperiment || p.FileNewGroup) (void)r.String(p.FileName, TextSize - 1, true);  // a text the line cannot give is said and not read (String)
}

// Export and Launch: two strict strings.
void ReadTwoTexts(Reader& r) {
  TextParams& p = r.event->Params.Text;
  if (r.String(p.Text1, TextSize - 1, false)) (void)r.String(p.Text2, TextSize - 1, false);  // a text the line cannot give is said and not read (String)
}

void ReadWriteValue(Reader& r) {
  WriteValueParams& p = r.event->Params.WriteValue;
  p.WriteAsText = p.WriteToBatch = p.WriteToAudit = p.WriteAlert = p.WriteLineFeed = false;
  p.WriteToNotebook = true;
  auto flag = [&](Strings::CStr word) {
    if (!r.Match(word)) return false;
    Skip(r.pos, r.line);
    return true;
  };
  if (flag("TEXT")) p.WriteAsText = true;
  if (flag("TOBATCH")) {
    p.WriteToBatch = true;
    p.WriteToNotebook = false;
  } else if (flag("TOBOTH")) {
    p.WriteToBatch = true;
  } else {
    if (flag("BATCH")) p.WriteToBatch = true;
    if (flag("ALERT")) p.WriteAlert = true;
    if (flag("NONOTE")) p.WriteToNotebook = false;
    if (flag("AUDIT")) p.WriteToAudit = true;
  }
  if (flag("LF")) p.WriteLineFeed = true;
  if (r.String(p.WriteLabel, ItemTextSize - 1, false) && r.String(p.WriteItem, ItemTextSize - 1, true) &&
      r.convert) {
    MacrosTools::ReplaceNameByID(p.WriteItem);
  }
}

bool ReadPgfOperation(Reader& r, PgfParams& p) {
  static constexpr const char* kWords[] = {"=", "INC", "DEC", "MUL", "DIV"};
  for (uint8_t op = 0; op < 5; ++op) {
    if (r.Match(Strings::CStr::Z(kWords[op]))) {
      p.PgfOperation = op;
      return true;
    }
  }
  return false;
}

// The older form holds pairs of parameter number and value; each pair after
// the first becomes a SetPgf event of its own right behind this one. The
// whole line is read before any event is added: a pair that cannot be read
// refuses the line with all its pairs.
bool ReadPgfPairs(Reader& r, Tree::TreeDescriptor* tree) {
  std::vector<std::pair<int32_t, double>> pairs;
  while (SkipSpaces(r.pos, r.line) != 0) {
    int32_t n = 0;
    double value = 0;
    if (!r.WholeIn(1, PgfParamCount, n)) return false;
    Skip(r.pos, r.line);
    if (!r.Real(value)) return false;
    // The number reader passes one blank looking for a magnitude letter;
    // behind it the next pair begins.
    if (At(r.line, r.pos - 1) == ' ') {
      SkipSpaces(r.pos, r.line);
    } else {
      Skip(r.pos, r.line);
    }
    pairs.emplace_back(n, value);
  }
  if (pairs.empty()) {
    r.Refuse("invalid number.");
    return false;
  }
  EventRecord* target = r.event;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) {
      auto* next = static_cast<EventRecord*>(Tree::Insert(tree, r.protocol, Tree::GetEntry(target) + 1));
      if (next == nullptr) break;
      next->Kind = SetPgf;
      next->Level = target->Level;
      next->Inactive = target->Inactive;
      ProtASCII::EventToString(*next);
      target = next;
    }
    PgfParams& p = target->Params.Pgf;
    p.PgfParamIndex = static_cast<uint8_t>(pairs[i].first - 1);
    p.PgfValue = pairs[i].second;
    p.PgfOperation = 0;
    p.PgfValueIndex = 0;
  }
  return true;
}

bool ReadSetPgf(Reader& r, Tree::TreeDescriptor* tree) {
  PgfParams& p = r.event->Params.Pgf;
  if (!r.Match("PGFPARAM-")) return ReadPgfPairs(r, tree);
  int32_t n = 0;
  if (!r.WholeIn(1, PgfParamCount, n)) return false;
  p.PgfParamIndex = static_cast<uint8_t>(n - 1);
  if (!ReadPgfOperation(r, p)) return false;
  if (r.Match("VALUE-")) {
    p.PgfOperation = static_cast<uint8_t>(p.PgfOperation + 5);
    if (!r.WholeIn(1, MaxValues, n)) return false;
    p.PgfValueIndex = static_cast<uint8_t>(n - 1);
    return true;
  }
  return r.Real(p.PgfValue);
}

// ---- display and analysis ----

// A set of n elements: the run of "0"/"1" digits, element 0 rightmost of
// its first n digits; it must end the line or be followed by a blank or ",".
bool ReadSet(Reader& r, int32_t n, uint32_t& set) {
  SkipSpaces(r.pos, r.line);
  uint32_t value = 0;
  int32_t digits = 0;
  for (char ch = At(r.line, r.pos); ch == '0' || ch == '1'; ch = At(r.line, ++r.pos)) {
    if (digits++ < n) value = (value << 1) | (ch == '1' ? 1u : 0u);
  }
  const char next = At(r.line, r.pos);
  if (digits == 0 || !(next == 0 || next == ' ' || next == ',')) return false;
  set = value;
  return true;
}

bool Flag(Reader& r, Strings::CStr word) {
  if (!r.Match(word)) return false;
  Skip(r.pos, r.line);
  return true;
}

void OnOff(Reader& r, Strings::CStr on, Strings::CStr off, uint8_t& field) {
  if (Flag(r, on)) {
    field = 1;
  } else if (Flag(r, off)) {
    field = 2;
  }
}

void ReadSetOsci(Reader& r) {
  OsciParams& p = r.event->Params.Osci;
  if (Flag(r, "WIPEANALYSIS")) {
    p.OsciWipeAnalysis = true;
  } else if (Flag(r, "WIPEOSCI")) {
    p.OsciWipe = true;
  } else if (Flag(r, "WIPE")) {
    p.OsciWipe = p.OsciWipeAnalysis = true;
  }
  if (Flag(r, "TIMER")) p.OsciResetTimer = true;
  OnOff(r, "SERIESON", "SERIESOFF", p.OsciOverlaySeries);
  OnOff(r, "SWEEPSON", "SWEEPSOFF", p.OsciOverlaySweeps);
  OnOff(r, "ZEROON", "ZEROOFF", p.OsciSubtractZero);
  OnOff(r, "LEAKSUB", "LEAKNOSUB", p.OsciSubtractLeak);
  OnOff(r, "LEAKON", "LEAKOFF", p.OsciShowLeak);
  OnOff(r, "INFOON", "INFOOFF", p.OsciShowInfo);
  const bool yes = r.Match("TR(Y)=");
  if (yes || r.Match("TR(N)=")) {
    uint32_t set = 0;
    if (ReadSet(r, 32, set)) {
      p.OsciSetTraces = yes;
    } else {
      set = 0xFFFFFFFFu;
      p.OsciSetTraces = false;
    }
    p.OsciTraces[0] = static_cast<uint16_t>(set & 0xFFFF);
    p.OsciTraces[1] = static_cast<uint16_t>(set >> 16);
    Skip(r.pos, r.line);
  }
}

void ReadDigFilter(Reader& r) {
  FilterParams& p = r.event->Params.Filter;
  for (;;) {
    SkipSpaces(r.pos, r.line);
    const bool buffer = At(r.line, r.pos) == 'B';
    if (buffer) ++r.pos;
    // The list ends with the line; anything else must be a trace and its
    // frequency.
    if (!buffer && At(r.line, r.pos) == 0) return;
    int32_t n = 0;
    if (!r.WholeIn(1, buffer ? TraceCounts - 32 : TraceCounts, n)) return;
    if (buffer) n += 32;
    Skip(r.pos, r.line);
    double frequency = 0;
    if (!r.Real(frequency)) return;
    p.FilterSet[n - 1] = true;
    p.FilterFrequency[n - 1] = static_cast<float>(frequency);
    Skip(r.pos, r.line);
  }
}

void ReadAnalysis(Reader& r) {
  AnalysisParams& p = r.event->Params.Analysis;
  p.AnalysisMethodName[0] = 0;
  p.AnalysisSelection = 0;
  p.AnalysisWipe = 0;
  const bool assigned = OnlineBase::UseAssignedPool;
  if (Flag(r, "KEEP")) {
    p.AnalysisSelection = 0;
  } else if (Flag(r, "UNDEFINED")) {
    p.AnalysisSelection = 1;
  } else if (Flag(r, "SPECIFIED")) {
    p.AnalysisSelection = 2;
  } else if (Flag(r, "AUTO")) {
    p.AnalysisSelection = 3;
  } else if (Flag(r, "OFF")) {
    p.AnalysisSelection = assigned ? 5 : 4;
  } else if (assigned && Flag(r, "ASSIGNED")) {
    p.AnalysisSelection = 4;
  } else if (SkipSpaces(r.pos, r.line) == '"' && r.String(p.AnalysisMethodName, TextSize - 1, false) &&
             p.AnalysisMethodName[0] != 0) {
    p.AnalysisSelection = 1;
  }
  int32_t n = 0;
  if (r.Match("WIPE-")) {
    if (!r.WholeIn(0, 254, n)) return;
    p.AnalysisWipe = static_cast<uint8_t>(n + 1);
    Skip(r.pos, r.line);
  } else if (r.Match("WIPE") && Flag(r, "ALL")) {
    p.AnalysisWipe = 1;
  }
  const bool yes = r.Match("GRAPH(Y)=");
  if (yes || r.Match("GRAPH(N)=")) {
    uint32_t set = 0;
    p.AnalysisSetGraphs = yes;
    if (!ReadSet(r, 16, set)) {
      p.AnalysisSetGraphs = false;
      set = 0;
    }
    p.AnalysisGraphsWin1 = static_cast<uint16_t>(set);
    Skip(r.pos, r.line);
    set = 0;
    if (!ReadSet(r, 16, set)) {
      p.AnalysisSetGraphs = false;
      set = 0;
    }
    p.AnalysisGraphsWin2 = static_cast<uint16_t>(set);
    Skip(r.pos, r.line);
  }
}

void ReadReplay(Reader& r) {
  ReplayParams& p = r.event->Params.Replay;
  p.ReplayAction = (!r.Match("REPLAY") && r.Match("SELECT")) ? 0 : 3;
  if (r.Match("NEXT")) {
    p.ReplayAction = static_cast<uint8_t>(p.ReplayAction + 2);
  } else if (!r.Match("LAST")) {
    (void)r.Match("PRESENT");  // an optional word: its absence changes nothing
    p.ReplayAction = static_cast<uint8_t>(p.ReplayAction + 1);
  }
  static constexpr const char* kLevels[] = {"ROOT", "GROUP", "SERIES", "SWEEP", "TRACE"};
  for (uint8_t level = 0; level < 5; ++level) {
    if (r.Match(Strings::CStr::Z(kLevels[level]))) {
      p.ReplayLevel = static_cast<uint8_t>(level + 1);
      break;
    }
  }
  Skip(r.pos, r.line);
  p.ReplayMarked = Flag(r, "MARKED");
  p.ReplayWipeOsci = Flag(r, "WIPEOSCI");
  p.ReplayWipeAnalysis = Flag(r, "WIPEANALYSIS");
}

bool NumberIn(Reader& r, int32_t low, int32_t high, int32_t& n) { return r.WholeIn(low, high, n); }

void ReadTraceBuffer(Reader& r) {
  TraceBufferParams& p = r.event->Params.TraceBuffer;
  int32_t n = 0;
  if (r.Match("TRACE-")) {
    if (NumberIn(r, 1, 32, n)) p.TBufSource = static_cast<uint8_t>(n - 1);
    Skip(r.pos, r.line);
  } else if (r.Match("SBUFFER-")) {
    if (NumberIn(r, 1, 4, n)) p.TBufSource = static_cast<uint8_t>(n + 31);
    Skip(r.pos, r.line);
  }
  static constexpr const char* kOperations[] = {"ADD", "SUBTRACT", "ACCUMULATE", "DEACCUMULATE"};
  for (uint8_t op = 0; op < 4; ++op) {
    if (r.Match(Strings::CStr::Z(kOperations[op]))) {
      p.TBufOperation = static_cast<uint8_t>(op + 1);
      if (!r.Match("TO") && !r.Match("FROM")) (void)r.Match("IN");  // an optional word: its absence changes nothing
      Skip(r.pos, r.line);
      break;
    }
  }
  if (r.Match("BUFFER-")) {
    if (NumberIn(r, 1, 4, n)) p.TBufTarget = static_cast<uint8_t>(n - 1);
    Skip(r.pos, r.line);
  }
  if (Flag(r, "CLEAR")) p.TBufClear = true;
  p.TBufFactor = 1.0;
  bool scale = false;
  if (r.Match("SCALE(B)=")) {
    p.TBufScaleBuffer = true;
    scale = true;
  } else if (r.Match("SCALE(T)=") || r.Match("SCALE=")) {
    p.TBufScaleBuffer = false;
    scale = true;
  }
  if (scale) {
    p.TBufScaling = 1;
    if (!r.Real(p.TBufFactor)) return;
    Skip(r.pos, r.line);
    // The offset may be left out; text in its place refuses the line.
    const char next = SkipSpaces(r.pos, r.line);
    if ((next >= '0' && next <= '9') || next == '-' || next == '+' || next == '.') {
      if (!r.Real(p.TBufOffset)) return;
      Skip(r.pos, r.line);
    }
  }
  if (r.Match("REPLACE-")) {
    if (NumberIn(r, 1, 32, n)) p.TBufReplace = static_cast<uint8_t>(n);
    Skip(r.pos, r.line);
  }
  if (Flag(r, "OSCI")) p.TBufShowOsci = true;
  if (Flag(r, "ANALYSIS") || Flag(r, "ONLINE")) p.TBufAnalysis = true;
  if (r.Match("EQUATION=")) {
    p.TBufScaling = 2;
    if (r.Match("UNDEFINED")) {
      p.TBufEquation[0] = 0;
    } else if (!r.String(p.TBufEquation, 127, true)) {
      p.TBufEquation[0] = 0;
    }
    Skip(r.pos, r.line);
  }
}

void ReadSwitch(Reader& r) {
  char name[NameSize] = {};
  if (!GetString(r.protocol, r.event, r.pos, name, NameSize - 1, r.up, r.lineNumber, false)) return;
  // A name that no window has selects target 0, the Control window.
  r.event->Params.Switch.SwitchTargetIndex = static_cast<uint8_t>(WindowTargets::StringToTarget(name));
}

// ---- amplifier and lock-in ----

// A multi-board amplifier unit was found at start-up.
bool MultiBoard() { return StimBase::State.MultiBoard; }

void ReadHolding(Reader& r, AmplifierParams& p, Strings::CStr first, Strings::CStr second) {
  if (r.Match(first) || r.Match(second)) {
    p.AmplSetHolding = r.Real(p.AmplHolding);
    Skip(r.pos, r.line);
  }
}

void ReadAmplifier(Reader& r) {
  AmplifierParams& p = r.event->Params.Amplifier;
  if (Flag(r, "TUNE")) p.AmplTune = true;
  if (StimBase::ProgramKind == StimBase::KindPotentiostat) {
    int32_t board = -1;
    if (Flag(r, "AMPL-1") || Flag(r, "DISK")) {
      board = 0;
    } else if (Flag(r, "AMPL-2") || Flag(r, "RING")) {
      board = 1;
    }
    if (board >= 0 && MultiBoard()) {
      p.AmplTarget = 1;
      p.AmplIndex = static_cast<uint8_t>(board);
    }
    static constexpr const char* kModes[] = {"STANDBY", "OCP", "POTENTIOSTATIC", "GALVANOSTATIC"};
    for (uint8_t mode = 0; mode < 4; ++mode) {
      if (Flag(r, Strings::CStr::Z(kModes[mode]))) {
        p.AmplSetMode = true;
        p.AmplMode = mode;
        break;
      }
    }
    if (Flag(r, "SETOCP")) p.AmplSetOCP = true;
    ReadHolding(r, p, "I-INIT=", "E-INIT=");
    if (Flag(r, "AUTORANGE")) p.AmplAutoCFast = true;
  } else {
    const int32_t probes = Setup::Settings.Probes;
    int32_t n = 0;
    if (Flag(r, "FORALL")) {
      if (probes > 0) p.AmplTarget = 2;
    } else if (r.Match("AMPL-")) {
      // A rig of one board ignores the board number, but it must be one.
      if (!r.WholeIn(1, MultiBoard() ? Setup::Settings.AmplBoards : std::numeric_limits<int32_t>::max(), n)) return;
      if (MultiBoard()) {
        p.AmplTarget = 1;
        p.AmplIndex = static_cast<uint8_t>(n - 1);
      }
      Skip(r.pos, r.line);
    }
    if (Flag(r, "C-FAST")) p.AmplAutoCFast = true;
    if (Flag(r, "C-SLOW/LEAK")) {
      p.AmplAutoCSlow = p.AmplWithGLeak = true;
    } else if (Flag(r, "C-SLOW")) {
      p.AmplAutoCSlow = true;
      p.AmplWithGLeak = false;
    }
    ReadHolding(r, p, "VH=", "IH=");
    // Mode words are taken by their meaning under the configured amplifier:
    // a voltage-clamp word never gives a current-clamp mode, or the reverse.
    const bool twoElectrode = Setup::Settings.ActiveAmpl == 0;
    struct Mode {
      const char* word;
      uint8_t patch;         // mode of a patch amplifier
      uint8_t twoElectrode;  // 0 current clamp, 1 voltage clamp
    };
    static constexpr Mode kModes[] = {
        {"WHOLECELL", ModeWholeCell, 1}, {"INOUT", ModeInOut, 1}, {"ONCELL", ModeOnCell, 1},
        {"OUTOUT", ModeOutOut, 1},       {"CCLAMP", ModeCClamp, 0}, {"V-CLAMP", ModeOnCell, 1},
        {"C-CLAMP", ModeCClamp, 0},
    };
    p.AmplSetMode = false;
    for (const Mode& m : kModes) {
      if (Flag(r, Strings::CStr::Z(m.word))) {
        p.AmplSetMode = true;
        p.AmplMode = twoElectrode ? m.twoElectrode : m.patch;
        break;
      }
    }
    // Without a selector of two or more positions the probe part is
    // dropped below, but its number must still be one.
    const int32_t positions = probes > 1 ? probes : std::numeric_limits<int32_t>::max();
    if (r.Match("PROBE-")) {
      if (!r.WholeIn(1, positions, n)) return;
      p.AmplProbeAction = 1;
      p.AmplProbeIndex = static_cast<uint8_t>(n - 1);
      Skip(r.pos, r.line);
    } else if (r.Match("POSITION-")) {
      if (!r.WholeIn(1, positions, n)) return;
      p.AmplProbeAction = 2;
      p.AmplProbeIndex = static_cast<uint8_t>(n - 1);
      Skip(r.pos, r.line);
    } else if (Flag(r, "NEXTPOSITION")) {
      p.AmplProbeAction = 3;
      p.AmplProbeIndex = 0;
    }
    // A selector of one position has nothing to choose: the probe part is
    // dropped there as well as without a selector (the writer still writes
    // it, so such a line loses its probe action when read back).
    if (probes <= 1) {
      p.AmplProbeAction = 0;
      p.AmplProbeIndex = 0;
    }
  }
  if (Flag(r, "AUTOFILTER=ON")) {
    p.AmplAutoFilter = 1;
  } else if (Flag(r, "AUTOFILTER=OFF")) {
    p.AmplAutoFilter = 2;
  }
}

void ReadLockIn(Reader& r) {
  LockInParams& p = r.event->Params.LockIn;
  auto range = [&](Strings::CStr word, double& value, bool& set) {
    if (!r.Match(word)) return;
    set = r.Real(value);
    Skip(r.pos, r.line);
  };
  range("CM-RANGE=", p.LockInCmRange, p.LockInSetCm);
  range("GM-RANGE=", p.LockInGmRange, p.LockInSetGm);
  range("GS-RANGE=", p.LockInGsRange, p.LockInSetGs);
  if (r.Match("WRITEON")) {
    p.LockInWrite = 1;
  } else if (r.Match("WRITEOFF")) {
    p.LockInWrite = 2;
  } else {
    p.LockInWrite = 0;
  }
}

// ---- photometry, imaging, scanning probe ----

void ReadPhotometry(Reader& r) {
  PhotometryParams& p = r.event->Params.Photometry;
  if (Flag(r, "SETREST")) p.PhotoGoToRest = true;
  if (r.Match("REST=")) {
    p.PhotoSetRest = r.Real(p.PhotoRest);
    Skip(r.pos, r.line);
  }
  if (r.Match("WAVEL=")) {
    p.PhotoSetWavelength = r.Real(p.PhotoWavelength);
    Skip(r.pos, r.line);
  }
  if (r.Match("SPEED=")) {
    p.PhotoSetSpeed = r.WholeIn(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), p.PhotoSpeed);
    Skip(r.pos, r.line);
  }
  if (r.Match("CLOSE")) {
    p.PhotoCloseShutter = true;
  } else if (r.Match("OPEN")) {
    p.PhotoOpenShutter = true;
  }
}

void ReadPallix(Reader& r) {
  PallixParams& p = r.event->Params.Pallix;
  if (r.Match("EXPOSURE=")) {
    p.PallixSetExposure = r.Real(p.PallixExposure);
    Skip(r.pos, r.line);
  }
  if (r.Match("BIN=")) {
    p.PallixSetBinning = ReadIndex(r, p.PallixBinning, 0, 256);
    Skip(r.pos, r.line);
  }
  if (r.Match("ACTION=")) {
    (void)ReadIndex(r, p.PallixAction, 0, 256);  // a refused index refuses the line (refused)
    Skip(r.pos, r.line);
  }
  const uint8_t action = p.PallixAction;
  if (action == 6 && r.Match("FPS=")) {
    p.PallixSetFrameRate = r.Real(p.PallixFrameRate);
    Skip(r.pos, r.line);
  } else if ((action == 1 || action == 4) && r.Match("FORMAT=")) {
    p.PallixSetFormat = ReadIndex(r, p.PallixFormat, 0, 256);
    Skip(r.pos, r.line);
  }
  if ((action == 1 || action == 4 || action == 6) && r.Match("FILE=")) {
    (void)r.String(p.PallixFileName, TextSize - 1, true);  // a text the line cannot give is said and not read (String)
  }
}

// A length written with its unit "m". The number reader takes an "m"
// directly behind the digits for milli, so a length of a metre or more
// ("1.0000m") would come back a thousand times too small: an "m" that is
// not followed by the unit's own "m" was the unit.
bool ReadLength(Reader& r, double& value) {
  if (!r.Number(value)) return false;
  if (r.pos > 0 && At(r.line, r.pos - 1) == 'm' && At(r.line, r.pos) != 'm') value *= 1000.0;
  return true;
}

void ReadMirelt(Reader& r) {
  MireltParams& p = r.event->Params.Mirelt;
  if (Flag(r, "REL")) p.ScanRelative = true;
  struct Length {
    const char* word;
    double& value;
    bool& set;
  } lengths[] = {{"XX=", p.ScanXX, p.ScanSetXX}, {"YY=", p.ScanYY, p.ScanSetYY}, {"ZZ=", p.ScanZZ, p.ScanSetZZ},
                 {"FF=", p.ScanFF, p.ScanSetFF}, {"Z=", p.ScanZ, p.ScanSetZ}};
  for (Length& l : lengths) {
    const int32_t before = r.pos;
    double value = 0;
    if (!r.Match(Strings::CStr::Z(l.word))) {
      r.pos = before;
    } else if (!ReadLength(r, value)) {
      r.Refuse("invalid number.");
      return;
    } else {
      l.value = value;
      l.set = true;
      Skip(r.pos, r.line);
    }
  }
  for (uint8_t i = 0; i < 15; ++i) {
    char word[32] = {};
    Strings::Capitalize(Strings::CStr::Z(ScanActionWords[i]), word);
    if (r.Match(word)) {
      p.ScanAction = static_cast<uint8_t>(i + 1);
      Skip(r.pos, r.line);
      break;
    }
  }
  if (ScanAlwaysBack(p.ScanAction)) {
    p.ScanBack = true;
  } else if (r.Match("BACK")) {
    p.ScanBack = true;
  }
}

// ---- voltammetry and open circuit ----

// A keyword and its number; the field is set only when the number is read,
// and a keyword whose number cannot be read refuses the line.
[[nodiscard]] bool KeyNumber(Reader& r, Strings::CStr word, double& field) {
  if (!r.Match(word)) return false;
  double value = 0;
  if (!r.Real(value)) return false;
  field = value;
  Skip(r.pos, r.line);
  return true;
}

[[nodiscard]] bool KeyInteger(Reader& r, Strings::CStr word, int32_t& field) {
  if (!r.Match(word)) return false;
  int32_t value = 0;
  if (!r.WholeIn(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value)) return false;
  field = value;
  Skip(r.pos, r.line);
  return true;
}

// A keyword that may be left out: the line goes on either way, and a number
// that cannot be read has refused the line (Reader::refused), which its
// caller turns into an inactive comment.
void Key(Reader& r, Strings::CStr word, double& field) {
  (void)KeyNumber(r, word, field);  // absent or refused: see above
}

void Key(Reader& r, Strings::CStr word, int32_t& field) {
  (void)KeyInteger(r, word, field);  // absent or refused: see above
}

void KeySwitch(Reader& r, Strings::CStr word, bool& field) {
  if (Flag(r, word)) field = true;
}

// "word= a to b": both numbers or nothing.
bool ReadWindow(Reader& r, Strings::CStr word, double& left, double& right) {
  if (!r.Match(word)) return false;
  double a = 0, b = 0;
  if (!r.Real(a)) return false;
  Skip(r.pos, r.line);
  if (!r.Match("TO")) {
    r.Refuse("invalid number.");
    return false;
  }
  if (!r.Real(b)) return false;
  left = a;
  right = b;
  Skip(r.pos, r.line);
  return true;
}

void ReadSqrVoltamm(Reader& r) {
  SqrVoltammParams& p = r.event->Params.Sqr;
  Key(r, "RATE=", p.SqScanRate);
  Key(r, "FROM=", p.SqStartPot);
  Key(r, "TO=", p.SqEndPot);
  KeySwitch(r, "KEEP", p.SqKeep);
  Key(r, "AMPL=", p.SqDovurAmpl);
  Key(r, "TAU=", p.SqTau);
  double percent = 0;
  if (KeyNumber(r, "LEFT=", percent)) p.SqSampleLeft = percent / 100;
  if (KeyNumber(r, "RIGHT=", percent)) p.SqSampleRight = percent / 100;
  KeySwitch(r, "I-MON", p.SqCreateImon);
  KeySwitch(r, "E-MON", p.SqCreateEmon);
  KeySwitch(r, "I-SUB", p.SqCreateIsub);
  KeySwitch(r, "I-FORW", p.SqCreateIforw);
  KeySwitch(r, "I-REV", p.SqCreateIreverse);
  KeySwitch(r, "I-DIFF", p.SqCreateIdiff);
  KeySwitch(r, "E-MEAN", p.SqCreateEmean);
  KeySwitch(r, "REL", p.SqRelToEinit);
  KeySwitch(r, "ALT", p.SqAlternate);
  if (!KeyInteger(r, "CYCLES=", p.SqCycles)) p.SqCycles = 1;
  if (Flag(r, "NOPEAK")) {
    p.SqAnalysisKind = 0;
  } else if (Flag(r, "AUTOPEAK")) {
    p.SqAnalysisKind = 1;
  } else if (ReadWindow(r, "PEAK1=", p.SqCursorLeft1, p.SqCursorRight1)) {
    p.SqAnalysisKind = 2;
    if (ReadWindow(r, "PEAK2=", p.SqCursorLeft2, p.SqCursorRight2)) p.SqAnalysisKind = 3;
  }
}

void ReadOCP(Reader& r) {
  OCPParams& p = r.event->Params.Ocp;
  if (KeyNumber(r, "DURATION=", p.OCPDuration) && r.Match("SETOCP")) p.OCPSet = true;
}

void ReadCV(Reader& r) {
  CVParams& p = r.event->Params.Cv;
  if (Flag(r, "USEEINIT")) {
    p.CVUseEInit = true;
    p.CVKeep = false;
  } else {
    Key(r, "START=", p.CVStartPot);
    KeySwitch(r, "KEEP", p.CVKeep);
  }
  Key(r, "REV1=", p.CVRevPot1);
  Key(r, "REV2=", p.CVRevPot2);
  Key(r, "RATE=", p.CVScanRate);
  if (KeyInteger(r, "CYCLES=", p.CVCycles)) {
    Key(r, "REVINC1=", p.CVRevPotIncr1);
    Key(r, "REVINC2=", p.CVRevPotIncr2);
    Key(r, "RATEINC=", p.CVScanIncr);
  } else {
    p.CVCycles = 1;
    p.CVRevPotIncr1 = p.CVRevPotIncr2 = p.CVScanIncr = 0;
  }
  Key(r, "AMIN=", p.CVCursorLeft1);
  Key(r, "AMAX=", p.CVCursorRight1);
  Key(r, "CMIN=", p.CVCursorLeft2);
  Key(r, "CMAX=", p.CVCursorRight2);
  p.CVAutoRanging = Flag(r, "RANGE");
  p.CVBaseline = (Flag(r, "BCURSORS") || Flag(r, "BASELINE_CURSORS")) ? 1 : 0;
  p.CVEndCycle = Flag(r, "ENDCYCLE");
  Key(r, "DUR=", p.CVTotLength);
}

// ---- impedance and workstation ----

void ReadEIS(Reader& r) {
  EISParams& p = r.event->Params.Eis;
  Key(r, "STARTFREQ=", p.EIS_StartFreq);
  Key(r, "ENDFREQ=", p.EIS_EndFreq);
  Key(r, "SINE=", p.EIS_SineAmpl);
  Key(r, "FREQPERDEC=", p.EIS_FreqPerDec);
  Key(r, "CYCLES=", p.EIS_CycleCount);
  Key(r, "SKIP=", p.EIS_SkipCycles);
  p.EIS_UseTheoStim = Flag(r, "THEOSTIM");
  p.EIS_AutoRanging = Flag(r, "RANGE");
  p.EIS_CalibTable = Flag(r, "TABLE");
  p.EIS_Calibration = Flag(r, "CALIB");
}

void ReadThalesEIS(Reader& r) {
  ThalesEISParams& p = r.event->Params.ThalesEis;
  p.ThEis_EventMode = Flag(r, "SET") ? 0 : 1;
  Key(r, "FMIN=", p.ThEis_FMin);
  Key(r, "FMAX=", p.ThEis_FMax);
  Key(r, "FSTART=", p.ThEis_FStart);
  Key(r, "AMPL=", p.ThEis_Ampl);
  Key(r, "STEPS=", p.ThEis_Steps);
  Key(r, "NWL=", p.ThEis_Nwl);
  Key(r, "NWS=", p.ThEis_Nws);
  p.ThEis_Dir = Flag(r, "DIR=DOWN") ? 1 : 0;
}

void ReadThales(Reader& r) {
  ThalesParams& p = r.event->Params.Thales;
  p.ThalesConnect = Flag(r, "CONNECT");
  p.ThalesDisconnect = Flag(r, "DISCONN");
  if (r.Match("NO_COMMAND")) {
    p.ThalesCommand[0] = 0;
  } else {
    (void)r.String(p.ThalesCommand, 127, false);  // a text the line cannot give is said and not read (String)
  }
}

// A refused line stays in its protocol as an inactive comment holding the
// line as written: it is never run, and saving keeps the user's text instead
// of numbers the line did not give.
void RefuseLine(EventRecord& event, Strings::CStr original, int32_t start) {
  event.Params = EventParams{};
  event.Kind = Comment;
  event.Delay = 0;
  event.Inactive = true;
  event.Level = 0;
  const int32_t rest = Strings::Length(original) - start;
  Strings::Substring(event.Params.Text.Text1, original, start, rest < TextSize - 1 ? rest : TextSize - 1);
  ProtASCII::EventToString(event);
}

void ReadParameters(Reader& r, int16_t& level) {
  switch (r.event->Kind) {
    case Acquire: ReadAcquire(r); break;
    case Series: case Sweep: ReadSequence(r); break;
    case Wait: ReadWait(r); break;
    case SweepLabel: ReadText(r, true); break;
    case Command: case Goto: case GotoMark: case Serial: ReadText(r, false); break;
    case SetOneDig: ReadOneDig(r); break;
    case SetAllDig: ReadAllDig(r); break;
    case Solutions: ReadSolutions(r); break;
    case SolChanger: ReadSolChanger(r); break;
    case File: ReadFile(r); break;
    case Export:
      ReadTwoTexts(r);
      if (r.Match("FULL")) {
        r.event->Params.Text.Flag1 = 1;
        Skip(r.pos, r.line);
      }
      if (r.Match("OVERWRITE")) r.event->Params.Text.Flag2 = 1;
      break;
    case Launch:
      if (!r.Match("UNDEFINED")) ReadTwoTexts(r);
      break;
    case WriteValue: ReadWriteValue(r); break;
    case SetOsci: ReadSetOsci(r); break;
    case DigFilter: ReadDigFilter(r); break;
    case Analysis: ReadAnalysis(r); break;
    case Replay: ReadReplay(r); break;
    case TraceBuffer: ReadTraceBuffer(r); break;
    case Switch: ReadSwitch(r); break;
    case ProtBase::Amplifier: ReadAmplifier(r); break;
    case ProtBase::LockIn: ReadLockIn(r); break;
    case ProtBase::Photometry: ReadPhotometry(r); break;
    case Pallix: ReadPallix(r); break;
    case Mirelt: ReadMirelt(r); break;
    case SqrVoltamm: ReadSqrVoltamm(r); break;
    case OCP: ReadOCP(r); break;
    case CV: ReadCV(r); break;
    case EIS: ReadEIS(r); break;
    case ThalesEIS: ReadThalesEIS(r); break;
    case Thales: ReadThales(r); break;
    case Repeat: ReadRepeat(r, level); break;
    case EndRepeat: ReadBlockEnd(r, Repeat, level, "EndRepeat without Repeat."); break;
    case If:
      ++level;
      ReadCondition(r);
      break;
    case Elsif: ReadCondition(r); break;
    case Value: ReadValue(r); break;
    case SetDAC: ReadSetDac(r); break;
    case Else:
      if (BlockStartEvent(r.protocol, r.event, level) != If) r.Error("Else without If.");
      break;
    case EndIf: ReadBlockEnd(r, If, level, "EndIf without If."); break;
    case Break: ReadBreak(r); break;
    case Chain: ReadChain(r); break;
    default: break;
  }
}

}  // namespace

// ---- tokenizer ----

char SkipSpaces(int32_t& pos, Strings::CStr line) {
  while (At(line, pos) == ' ') ++pos;
  return At(line, pos);
}

bool DoesMatch(int32_t& pos, Strings::CStr keyword, Strings::CStr upLine) {
  SkipSpaces(pos, upLine);
  const int32_t n = Strings::Length(keyword);
  for (int32_t i = 0; i < n; ++i) {
    if (At(upLine, pos + i) != keyword.p[i]) return false;
  }
  pos += n;
  return true;
}

void Skip(int32_t& pos, Strings::CStr line) {
  for (;;) {
    const char ch = At(line, pos);
    if (ch == 0) break;
    ++pos;
    if (ch == ' ' || ch == '(' || ch == ',' || ch == ':') break;
    if (ch == ')') {
      const char next = At(line, pos);
      if (next == ':' || next == ',') ++pos;
      break;
    }
  }
  SkipSpaces(pos, line);
}

void SkipDeliminators(int32_t& pos, Strings::CStr line) {
  for (char ch = At(line, pos); ch == ' ' || ch == '=' || ch == '"' || ch == '\''; ch = At(line, ++pos)) {
  }
}

bool GetString(const ProtocolRecord* protocol, const EventRecord* event, int32_t& pos, Strings::Str dst,
               int32_t capacity, Strings::CStr line, int32_t lineNumber, bool toEnd) {
  if (capacity > dst.cap - 1) capacity = dst.cap - 1;
  std::string text;
  const char first = At(line, pos);
  if (first == '(' || first == ')' || first == ',' || first == ':') ++pos;
  SkipSpaces(pos, line);
  bool ok = true;
  const char* message = nullptr;
  if (At(line, pos) == '"') {
    ++pos;
    if (toEnd) {
      while (At(line, pos) != 0) text.push_back(At(line, pos++));
      if (text.size() >= 2 && text.ends_with("\" ")) {
        text.resize(text.size() - 2);
      } else if (!text.empty() && text.back() == '"') {
        text.pop_back();
      } else {
        ok = false;
        message = "missing end quotes.";
      }
    } else {
      int32_t quotes = 1;
      for (;;) {
        const char ch = At(line, pos);
        if (ch == 0) {
          ok = false;
          message = "missing end quotes.";
          break;
        }
        ++pos;
        if (ch == '"') {
          ++quotes;
          const char next = At(line, pos);
          if (quotes % 2 == 0 && (next == 0 || next == ' ' || next == ',' || next == ':')) break;
        }
        text.push_back(ch);
      }
    }
    if (ok && static_cast<int32_t>(text.size()) > capacity) {
      ok = false;
      message = "string too long.";
    }
  } else {
    for (;;) {
      const char ch = At(line, pos);
      if (ch == 0) break;
      ++pos;
      if (!toEnd && IsSeparator(ch)) break;
      text.push_back(ch);
    }
    if (static_cast<int32_t>(text.size()) > capacity) ok = false;
  }
  // A text that is too long or lacks its end quote is not read: a cut
  // copy would pass for the whole (two long file names sharing their start
  // would name one file).
  if (!ok) {
    if (message != nullptr) WriteError(protocol, event, lineNumber, Strings::CStr::Z(message));
    return false;
  }
  Strings::AssignStd(dst, text);
  Skip(pos, line);
  return true;
}

void WriteError(const ProtocolRecord* protocol, const EventRecord* event, int32_t lineNumber,
                Strings::CStr message) {
  std::string text = "Protocol ";
  if (protocol != nullptr) {
    text += '"';
    text += Strings::ToStd(protocol->Name);
  }
  if (event != nullptr) {
    text += "->";
    text += Strings::ToStd(event->KindName);
  }
  if (protocol != nullptr) text += "\"";
  text += ", line[" + std::to_string(lineNumber) + "]:  " + Strings::ToStd(message);
  TermIO::WriteLine(Strings::CStr::Of(text));
}

uint8_t BlockStartEvent(const ProtocolRecord* protocol, const EventRecord* event, int32_t level) {
  if (protocol == nullptr || event == nullptr) return Invalid;
  for (int32_t i = Tree::GetEntry(event) - 1; i >= 1; --i) {
    const auto* e = static_cast<const EventRecord*>(Tree::Get(protocol, i));
    if (e != nullptr && e->Level < level && (e->Kind == Repeat || e->Kind == If)) return e->Kind;
  }
  return Invalid;
}

void ConvertToTvnNext(Strings::Str line) {
  const std::string text = Strings::ToStd(line);
  const size_t colon = text.find(':');
  std::string first = colon == std::string::npos ? text : text.substr(0, colon);
  const std::string second = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  if (first.size() < 18) first.resize(18, ' ');
  Strings::AssignStd(line, first + "(0.000s):" + second);
}

bool EncodeEvent(Tree::TreeDescriptor* tree, ProtocolRecord* protocol, EventRecord* event, int32_t start,
                 int32_t lineNumber, int32_t headerLine, bool convert, int16_t& level, Strings::Str line) {
  if (event == nullptr) return false;
  if (At(line, start) == ';') {
    event->Kind = Comment;
    event->Delay = 0;
    event->Inactive = true;
    event->Level = 0;
    const int32_t rest = Strings::Length(line) - start - 1;
    Strings::Substring(event->Params.Text.Text1, line, start + 1, rest < TextSize ? rest : TextSize);
    ProtASCII::EventToString(*event);
    return true;
  }
  char original[LineSize] = {};
  Strings::Assign(original, line);
  if (convert) ConvertToTvnNext(line);
  char up[LineSize] = {};
  Strings::Capitalize(line, up);
  Reader r{protocol, event, line, up, lineNumber, start, convert};
  char token[NameSize] = {};
  if (!GetString(protocol, nullptr, r.pos, token, NameSize - 1, up, lineNumber, false) || token[0] == 0) {
    return false;
  }
  if (token[0] == '#') {
    event->Inactive = true;
    Strings::DelString(token, 0, 1);
  }
  Strings::Assign(event->KindName, token);
  ProtASCII::StringToEvent(*event);
  ProtASCII::EventToString(*event);
  const int32_t paren = Strings::Search(line, "(", r.pos);
  if (paren < 0) {
    if (event->Kind != EndIf && event->Kind != EndRepeat) return false;
    event->Delay = 0;
  } else {
    r.pos = paren + 1;
    // Empty parentheses give no delay; a delay that cannot be read refuses
    // the line.
    const char first = SkipSpaces(r.pos, line);
    if (first == ')' || first == 0) {
      event->Delay = 0;
    } else if (!r.Real(event->Delay)) {
      RefuseLine(*event, original, start);
      return false;
    }
    Skip(r.pos, line);
  }
  event->Level = level;
  if (event->Kind > SolChanger) {
    WriteError(protocol, event, lineNumber - headerLine, "invalid event.");
  } else if (event->Kind == Empty) {
    WriteError(protocol, event, lineNumber, "empty event.");
  }
  if (event->Kind == SetPgf) {
    if (ReadSetPgf(r, tree)) return true;
    RefuseLine(*event, original, start);
    return false;
  }
  const int16_t levelBefore = level;
  ReadParameters(r, level);
  if (r.refused) {
    // A refused block start opens no block.
    level = levelBefore;
    RefuseLine(*event, original, start);
    return false;
  }
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ProtBase::ModuleInit();
  ProtASCII::ModuleInit();
  TermIO::ModuleInit();
  MacrosTools::ModuleInit();
  EncodeNext::ModuleInit();
}

}  // namespace ProtEncode
