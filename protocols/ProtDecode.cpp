/*
 * Turns one protocol event record into one line of text, in a list form or a file form chosen by
 * fileForm. DecodeEvent clears the line, writes the prefix, indent and keyword, then
 * WriteParameters picks a writer by the event's kind, and each step appends to the same buffer.
 * Several writers also change the record: tiny times, voltages and increments are set to 0 in the
 * event itself, which is why it is passed as non-const. The file form writes numbered names such
 * as Value-3 where the list form prefers the configured ones, and it keeps some fields that the
 * list form leaves out.
 */
#include "protocols/ProtDecode.h"

#include <cmath>
#include <string>

#include "base/Decode.h"
#include "base/LongMath.h"
#include "records/StimBase.h"
#include "amplifier/control/Amplifier.h"
#include "analysis/OnlineBase.h"
#include "hooks/WindowTargets.h"
#include "config/Setup.h"
#include "ui/dialogs/MacrosTools.h"

namespace ProtDecode {

using namespace ProtBase;

namespace {

// Width of the keyword field in the file form, so that the delays in brackets line up. A leading #
// counts towards it.
constexpr int32_t KeywordColumn = 32;
// One millisecond, in seconds. AddTime and WriteWait use it as a lower limit, WriteRepeat as a
// band on both sides of zero.
constexpr double MinTime = 0.001;

void Add(Strings::Str line, Strings::CStr text) { Strings::Concat(line, text); }
void AddZ(Strings::Str line, const char* text) { Strings::Concat(line, Strings::CStr::Z(text)); }
void AddInt(Strings::Str line, int32_t value) { Decode::Integer(value, line, 0); }
void AddQuoted(Strings::Str line, Strings::CStr text) {
  Add(line, "\"");
  Add(line, text);
  Add(line, "\"");
}
// Times too short to be written are stored as 0 too.
void AddTime(Strings::Str line, double& time) {
  // The reference points into the event, so the stored value changes too. A negative time is also
  // below the limit: -2 and 0.0005 both become 0, while 0.001 stays.
  if (time < MinTime) time = 0;
  DecodeToEngineering(time, line, 7, "s");
}

// A setting is written only when its Set flag is on, so a setting that was not chosen can be told
// apart from one chosen as OFF.
void WriteAcquire(Strings::Str line, const AcquireParams& p) {
  Add(line, ": ");
  if (p.UpdateRmembSet) {
    // One stored flag has two names, and the program kind decides which of them is written.
    AddZ(line, StimBase::ProgramKind > 1 ? "IOUpdate=" : "Rmemb=");
    AddZ(line, p.UpdateRmemb ? "ON, " : "OFF, ");
  }
  if (p.WriteEventsSet) AddZ(line, p.WriteEvents ? "Write=ON, " : "Write=OFF, ");
  if (p.WipeAtStartSet) AddZ(line, p.WipeAtStart ? "Wipe=ON, " : "Wipe=OFF, ");
  if (p.MinWaitSet) {
    Add(line, "MinWait=");
    DecodeToEngineering(p.MinWaitTime, line, 7, "s");
    Add(line, ", ");
  }
}

// Averages, adjust and the quoted sequence name come first, then the optional break keys, then the
// series texts.
void WriteSequence(Strings::Str line, const SequenceParams& p, bool fileForm) {
  Add(line, ": ");
  if (p.SetAverages) {
    Add(line, "avg=");
    AddInt(line, p.AverageCount);
    Add(line, ",");
  }
  if (p.Adjust) Add(line, "adjust,");
  AddQuoted(line, p.SequenceName);
  if (p.BreakKeyText[0] != 0) {
    AddZ(line, fileForm ? ",BreakKeys=" : ",Break=");
    AddQuoted(line, p.BreakKeyText);
  }
  // The file form writes label and comment even when they are empty, so the quoted fields keep
  // their places. The list form shows a label if there is one and never the comment.
  if (fileForm) {
    Add(line, ",");
    AddQuoted(line, p.SeriesLabel);
    Add(line, ",");
    AddQuoted(line, p.SeriesComment);
  } else if (p.SeriesLabel[0] != 0) {
    Add(line, ",");
    AddQuoted(line, p.SeriesLabel);
  }
}

void WriteWait(Strings::Str line, WaitParams& p) {
  // Runs before the switch, so a too short time is zeroed in the record for icon, key and alert
  // waits as well, although their text shows no time.
  if (p.WaitTime < MinTime) p.WaitTime = 0;
  switch (p.WaitType) {
    case WaitRelative:
      Add(line, ": rel ");
      AddTime(line, p.WaitTime);
      break;
    case WaitIcon: Add(line, ": Icon"); break;
    case WaitKey:
      if (p.WaitAnyKey) {
        Add(line, ": AnyKey");
      } else {
        Add(line, ": Key = ");
        AppendKey(p.WaitKey, line);
      }
      break;
    case WaitAlert:
      Add(line, ": Alert= ");
      AddQuoted(line, p.WaitText);
      break;
    // An unknown wait type is written as an absolute time, so the line still shows the stored
    // value.
    default:
      Add(line, ": abs ");
      AddTime(line, p.WaitTime);
      break;
  }
}

// Several event kinds share TextParams and give Flag1 their own meaning. sweepLabel tells this
// writer that here it means "selected"; for the other kinds handled here the flag is not shown.
void WriteText(Strings::Str line, const TextParams& p, bool sweepLabel) {
  if (p.Text1[0] == 0) {
    Add(line, ": UNDEFINED");
    return;
  }
  Add(line, ":");
  if (sweepLabel && p.Flag1 != 0) Add(line, " selected");
  Add(line, " ");
  AddQuoted(line, p.Text1);
}

void WriteRepeat(Strings::Str line, RepeatParams& p) {
  // An owner replaces the whole description: mode, count, interval and increment are not written,
  // and the two times are not cleaned in the record either.
  if (p.RepeatOwner[0] != 0) {
    Add(line, ": Owner=");
    Add(line, p.RepeatOwner);
    return;
  }
  if (p.RepeatMode == RepeatPerSweep) {
    Add(line, ": sweeps");
  } else if (p.RepeatMode == RepeatIndefinite) {
    Add(line, ": inf");
  } else {
    Add(line, ": ");
    AddInt(line, p.RepeatCount);
    Add(line, " x");
  }
  AddTime(line, p.RepeatInterval);
  // An increment may be negative, so the band lies on both sides of zero: -0.0005 becomes 0 and is
  // left out, while -0.002 is kept and written.
  if (p.RepeatIncrement > -MinTime && p.RepeatIncrement < MinTime) p.RepeatIncrement = 0;
  if (p.RepeatIncrement != 0) {
    Add(line, ", inc.");
    DecodeToEngineering(p.RepeatIncrement, line, 7, "s");
  }
}

// A target code outside the three known ones still gives visible text, so a damaged record shows
// up in the line.
void WriteBreak(Strings::Str line, uint8_t target) {
  switch (target) {
    case BreakProtocol: Add(line, ": protocol"); break;
    case BreakRepeat: Add(line, ": repeat"); break;
    case BreakIf: Add(line, ": if"); break;
    default: Add(line, ": illegal"); break;
  }
}

// Flag1 means "return" here. With an empty name the flag is not written, because UNDEFINED ends
// the line.
void WriteChain(Strings::Str line, const TextParams& p) {
  if (p.Text1[0] == 0) {
    Add(line, ": UNDEFINED");
    return;
  }
  Add(line, ": ");
  AddQuoted(line, p.Text1);
  if (p.Flag1 != 0) Add(line, ", return");
}

// ---- IF and ELSIF conditions ----

void AddWithSingleQuotes(Strings::Str line, Strings::CStr text) {
  // Double quotes inside the text become single ones, then the whole is put in double quotes. The
  // Break source writes three such texts in a row, and an inner double quote would blur where one
  // ends and the next begins.
  char copy[TextSize + 1] = {};
  Strings::Replace(copy, text, '"', '\'');
  AddQuoted(line, copy);
}

// Writes one side of a condition. Both sides use it; left is true for the left one, the only side
// that can carry a negation.
void WriteSource(Strings::Str line, const IfParams& p, uint8_t source, uint8_t index, bool fileForm, bool left) {
  // Indexed by the source code, so the order must follow the source constants. The entry for
  // amplifier parameters is empty because Amplifier supplies that name.
  static constexpr const char* kWords[IfSourceCount] = {
      "AD-",       "Dig-",    "",          "Analysis-",  "Value-",     "Key = ",     "Icon ",
      "RepeatCount", "SweepCount", "LastSweep", "Aborted", "SelectionFailed", "Break ", "BatchComm",
      "SerialComm", "SeriesName", "Overflow", "TRUE",     "FALSE"};
  // Guards the table lookup. A code beyond the table writes nothing.
  if (source >= IfSourceCount) return;
  switch (source) {
    case SourceAD: case SourceDig:
      AddZ(line, kWords[source]);
      AddInt(line, index);
      break;
    case SourceAmplParam: Amplifier::AppendParamName(index, line); break;
    case SourceAnalysis:
      AddZ(line, kWords[source]);
      // Analysis results are stored from 0 and shown from 1, unlike the AD and digital channels
      // above: index 0 gives Analysis-1 but AD-0.
      AddInt(line, index + 1);
      break;
    case SourceValue: AppendValueName(index, line, fileForm); break;
    case SourceKey:
      AddZ(line, kWords[source]);
      AppendKey(p.IfKey, line);
      break;
    case SourceIcon:
      AddZ(line, kWords[source]);
      AddQuoted(line, p.IfText);
      break;
    case SourceBreak:
      AddZ(line, kWords[source]);
      AddWithSingleQuotes(line, p.IfText);
      Add(line, " ");
      AddWithSingleQuotes(line, p.BreakButtonText);
      Add(line, " ");
      AddWithSingleQuotes(line, p.ContinueButtonText);
      break;
    case SourceBatchComm: case SourceSerialComm: case SourceSeriesName:
      AddZ(line, kWords[source]);
      Add(line, " contains");
      // For the text sources the operator field is no comparison: the value 1 turns "contains"
      // into "contains not".
      if (left && p.IfOperator == 1) Add(line, " not");
      Add(line, " ");
      AddQuoted(line, p.IfText);
      break;
    default: AddZ(line, kWords[source]); break;
  }
}

// Tells which left sources are a yes or no by themselves and so need no operator or right side.
// The test relies on the order of the source constants, from SourceLastSweep upwards; the key lies
// below that and is named separately. A new source must be placed on the proper side of that
// border.
bool CompleteInItself(uint8_t source) {
  return source == SourceKey || source >= SourceLastSweep;
}

// Writes left side, operator, right side and tolerance in that order, and stops early when the
// left side or an invalid operator leaves nothing to compare.
void WriteCondition(Strings::Str line, const IfParams& p, bool fileForm) {
  static constexpr const char* kOperators[] = {" > ", " < ", " ) > ", " ) < ", " = ", " <> ", " MOD ", " invalid"};
  // The bracket opened by ABS( is closed by the operator word, since the two absolute operators
  // begin with " )". AD channel 2 compared this way starts as ": ABS( AD-2 ) > ".
  const bool abs = p.IfOperator == OpAbsGreater || p.IfOperator == OpAbsLess;
  Add(line, abs ? Strings::CStr(": ABS( ") : Strings::CStr(": "));
  WriteSource(line, p, p.LeftSource, p.LeftIndex, fileForm, true);
  if (CompleteInItself(p.LeftSource)) return;
  // Guards the operator table. A code above OpInvalid writes no operator word, yet the right side
  // still follows.
  if (p.IfOperator <= OpInvalid) AddZ(line, kOperators[p.IfOperator]);
  if (p.IfOperator == OpInvalid) return;
  // SourceNumber has no word in WriteSource; it stands for the constant stored in CompareValue.
  if (p.RightSource == SourceNumber) {
    DecodeToEngineering(p.CompareValue, line, 8, "");
  } else {
    WriteSource(line, p, p.RightSource, p.RightIndex, fileForm, false);
  }
  // A tolerance has a meaning only for equal and not equal. It is left out against a digital line
  // and when it is zero.
  if ((p.IfOperator == OpEqual || p.IfOperator == OpNotEqual) && p.RightSource != SourceDig && p.Tolerance != 0) {
    Add(line, " +/-");
    DecodeToEngineering(p.Tolerance, line, 8, "");
  }
}

// ---- Value and SetDAC ----

void AppendTarget(Strings::Str line, uint8_t target, bool fileForm) {
  // Targets 0 to 9 are the user values, 0 to 8 from the array and 9 from its own field
  // UserParam10. Target 9 without a name is written as User-10. Higher targets are values, counted
  // from FirstValueTarget.
  if (target < 10) {
    // The list form names the user value as the configuration does.
    const Setup::ParamDescriptor& user = target < 9 ? Setup::Settings.UserParam[target] : Setup::Settings.UserParam10;
    if (!fileForm && user.Name[0] != 0) {
      Add(line, user.Name);
      return;
    }
    Add(line, "User-");
    AddInt(line, target + 1);
  } else {
    AppendValueName(target - FirstValueTarget, line, fileForm);
  }
}

// The operation word and operand of a Value or SetDAC event; the words of
// the plain-number codes are given by the caller. FALSE for the keep code.
bool WriteOperation(Strings::Str line, const OperationTable& t, uint8_t code, uint8_t source, Strings::CStr text,
                    const char* const* numberWords, bool fileForm) {
  // One word for each operation within a group, repeated for the four operand groups, so a code is
  // read as group times five plus word.
  static constexpr const char* kGroupWords[] = {" = ", " INC ", " DEC ", " MUL ", " DIV "};
  // The number itself is left to the caller, because the two event types keep it in different
  // fields and SetDAC adds a unit.
  if (code < t.numberCodes) {
    AddZ(line, numberWords[code]);
    return true;
  }
  if (code == t.keep) return false;
  if (code == t.equation) {
    // The file form marks and quotes an equation, so it can be told from the other operands. The
    // list form shows just the formula.
    if (fileForm) {
      Add(line, " = equation: ");
      AddQuoted(line, text);
    } else {
      Add(line, " = ");
      Add(line, text);
    }
  } else if (code == t.input) {
    Add(line, " = Input");
    // The text "-- title --" is treated like an empty one, so it is not shown as a title.
    if (Strings::Length(text) > 0 && !Strings::EqualCap(text, "-- title --")) {
      Add(line, ", title=");
      AddQuoted(line, text);
    }
  } else if (code == t.batch) {
    Add(line, " = BatchCommValue");
  } else if (code >= t.item && code < t.item + 20) {
    // With an offset of 7 from t.item, 7 / 5 gives group 1 and 7 % 5 gives word 2, " DEC ".
    const int32_t group = (code - t.item) / 5;
    AddZ(line, kGroupWords[(code - t.item) % 5]);
    // First code of the group, compared below with the group starts in the table. These must lie
    // at multiples of five from t.item, or the group falls through to Analysis.
    const uint8_t base = static_cast<uint8_t>(t.item + 5 * group);
    if (base == t.item) {
      if (Strings::Length(text) == 0) {
        Add(line, "UNDEFINED");
      } else {
        AddQuoted(line, text);
      }
    } else if (base == t.amplParam) {
      Add(line, " ");
      Amplifier::AppendParamName(source, line);
    } else if (base == t.value) {
      Add(line, " ");
      AppendValueName(source, line, fileForm);
    } else {
      Add(line, " Analysis-");
      AddInt(line, source + 1);
    }
  }
  return true;
}

// Writes target, operation and number, then an optional copy of the result to a named item.
void WriteValueEvent(Strings::Str line, const ValueParams& p, bool fileForm) {
  static constexpr const char* kNumberWords[] = {" = ", " INC ", " DEC ", " MUL ", " DIV ", " MOD "};
  Add(line, ": ");
  AppendTarget(line, p.ValueTarget, fileForm);
  const uint8_t code = p.ValueOperation;
  // "keep" is written when the event neither changes nor copies the value. With a copy, the copy
  // words follow the target directly.
  if (!WriteOperation(line, ValueOperations, code, p.ValueSource, p.ValueText, kNumberWords, fileForm) &&
      p.CopyMode == 0) {
    Add(line, " keep");
  }
  if (code < ValueOperations.numberCodes) DecodeToEngineering(p.ValueNumber, line, 8, "");
  // Ends the line when there is no copy, and also keeps kCopyWords from being read past its last
  // entry.
  if (p.CopyMode == 0 || p.CopyMode > 3) return;
  // The comma parts the copy from the operation before it, so it is not needed after the keep
  // code.
  if (code != ValueOperations.keep) Add(line, ",");
  static constexpr const char* kCopyWords[] = {"", " copy", " add", " multiply"};
  AddZ(line, kCopyWords[p.CopyMode]);
  Add(line, " to ");
  if (Strings::Length(p.CopyItemText) == 0) {
    Add(line, "UNDEFINED");
  } else {
    AddQuoted(line, p.CopyItemText);
  }
}

void WriteSetDac(Strings::Str line, DacParams& p, bool fileForm) {
  // The order belongs to the number codes of DacOperations and differs from the one for Value
  // events: code 2 is MUL here but DEC there. The two tables must not be swapped.
  static constexpr const char* kNumberWords[] = {" = ", " INC ", " MUL ", " MOD "};
  Add(line, ": DA-");
  AddInt(line, p.DacChannel);
  // FALSE only for the keep code, which writes no operand and is told below.
  (void)WriteOperation(line, DacOperations, p.DacOperation, p.DacSource, p.DacText, kNumberWords, fileForm);
  if (p.DacOperation < DacOperations.numberCodes) {
    // Voltages within 0.1 mV of zero are set to 0 in the event as well: 0.00005 becomes 0, 0.0002
    // stays. This happens only for the plain-number codes, where DacValue is the operand.
    if (p.DacValue > -0.0001 && p.DacValue < 0.0001) p.DacValue = 0;
    DecodeToEngineering(p.DacValue, line, 8, "V");
  }
  if (p.DacScaled) Add(line, ", scaled");
}

// ---- digital outputs, solutions ----

void WriteAllDig(Strings::Str line, uint16_t word) {
  // MaxDigitalOut is used as the highest line index, so the count is one more. The limits of 1 and
  // 16 keep at least one digit and stay within the 16-bit word.
  int32_t digits = StimBase::State.MaxDigitalOut + 1;
  if (digits < 1) digits = 1;
  if (digits > 16) digits = 16;
  // Lines set beyond the configured ones are written too, never dropped.
  while (digits < 16 && (word >> digits) != 0) ++digits;
  Add(line, ": ");
  for (int32_t bit = digits - 1; bit >= 0; --bit) Add(line, ((word >> bit) & 1) != 0 ? "1" : "0");
}

void WriteSolutions(Strings::Str line, const SolutionParams& p) {
  Add(line, ":");
  bool part = false;
  // Puts a comma before each part but the first. The words bring their own leading blank, which
  // gives ": Int=1, Ext=2".
  auto next = [&](const char* word) {
    if (part) Add(line, ",");
    part = true;
    AddZ(line, word);
  };
  if (p.SolSetInternal) {
    next(" Int=");
    AddInt(line, p.SolInternal);
  }
  if (p.SolSetExternal) {
    next(" Ext=");
    AddInt(line, p.SolExternal);
  }
  if (p.SolSetText) {
    next(" Set=");
    AddQuoted(line, p.SolText);
  }
  // Depends on the setup and the hardware, not on a flag in the event, so the amplifier can appear
  // even when no solution is set.
  if (Setup::Settings.ShowSol == 2 && StimBase::State.MultiBoard) {
    next(" Ampl=");
    AddInt(line, p.SolAmplIndex + 1);
  }
}

void WriteSolChanger(Strings::Str line, const SolChangerParams& p) {
  Add(line, ": Solution=");
  // Solution 0 stands for off; other numbers are written as stored.
  if (p.SolChangerSolution == 0) {
    Add(line, "off");
  } else {
    AddInt(line, p.SolChangerSolution);
  }
  if (p.SolChangerSetMarker) {
    Add(line, ", Marker=");
    AddQuoted(line, p.SolChangerMarker);
  }
}

// ---- files, exports, written values, stimulus parameters, launches ----

void WriteFile(Strings::Str line, const FileParams& p) {
  // Counts the items written so far. AddCommaAndConcat raises it and uses it to put a colon before
  // the first item and commas before the rest.
  int32_t items = 0;
  auto item = [&](const char* text) { AddCommaAndConcat(line, Strings::CStr::Z(text), items, false); };
  // A value of 0 in either store field writes nothing. Here the "no" form needs exactly 2, while
  // for the break store any value above 1 will do.
  if (p.FileStore == 1) item("Store");
  if (p.FileStore == 2) item("No_Store");
  if (p.FileBreakStore == 1) item("BreakStore");
  if (p.FileBreakStore > 1) item("No_BreakStore");
  if (p.FileClose) item("Close");
  if (p.FileNewFile) item("NewFile");
  if (p.FileStatus) item("Status");
  if (p.FileUpdate) item("Update");
  // A new experiment takes precedence over a new group when both flags are set. The file name
  // belongs to these two alone, so without them the function returns before it.
  if (p.FileNewExperiment) {
    item("NewExperiment");
  } else if (p.FileNewGroup) {
    item("NewGroup");
  } else {
    return;
  }
  if (p.FileName[0] != 0) AddCommaAndConcat(line, p.FileName, items, true);
}

// Both texts are written even when empty, so that the second can still be told from the first.
void WriteTwoTexts(Strings::Str line, const TextParams& p) {
  Add(line, ": \"");
  Add(line, p.Text1);
  Add(line, "\", \"");
  Add(line, p.Text2);
  Add(line, "\"");
}

void WriteWriteValue(Strings::Str line, const WriteValueParams& p, bool fileForm) {
  Add(line, ": ");
  if (p.WriteAsText) Add(line, "Text, ");
  if (p.WriteToBatch) Add(line, "Batch, ");
  if (p.WriteAlert) Add(line, "Alert, ");
  // Writing to the notebook is the normal case and is not mentioned; the word appears when it is
  // turned off.
  if (!p.WriteToNotebook) Add(line, "NoNote, ");
  if (p.WriteToAudit) Add(line, "Audit, ");
  // Without the notebook the list form hides the line feed flag, but the file form keeps it, so
  // the setting is not lost from the text.
  if (p.WriteLineFeed && (p.WriteToNotebook || fileForm)) Add(line, "LF, ");
  Add(line, "\"");
  Add(line, p.WriteLabel);
  Add(line, "\", \"");
  Add(line, p.WriteItem);
  Add(line, "\"");
}

// Operations 0 to 4 take a plain number, 5 to 9 do the same with a value as operand. Operation 2
// is DEC with a number and 7 is DEC with a value name.
void WriteSetPgf(Strings::Str line, const PgfParams& p, bool fileForm) {
  static constexpr const char* kWords[] = {" = ", " INC ", " DEC ", " MUL ", " DIV "};
  Add(line, ": PgfParam-");
  AddInt(line, p.PgfParamIndex + 1);
  AddZ(line, p.PgfOperation <= 9 ? kWords[p.PgfOperation % 5] : " ??? ");
  if (p.PgfOperation > 4) {
    AppendValueName(p.PgfValueIndex, line, fileForm);
  } else {
    DecodeToEngineering(p.PgfValue, line, 8, "");
  }
}

// ---- display and analysis ----

void AddSet(Strings::Str line, uint32_t set, int32_t digits) {
  // Writes a bit set with the highest position first. The test for 32 comes before the shift,
  // because shifting a 32-bit number by 32 or more is undefined in C++; such positions are written
  // as 0.
  for (int32_t bit = digits - 1; bit >= 0; --bit) Add(line, bit < 32 && ((set >> bit) & 1) != 0 ? "1" : "0");
}

// The setting has three states: 1 is on, 2 is off, and other values write nothing.
void AddOnOff(Strings::Str line, uint8_t value, const char* on, const char* off) {
  if (value == 1) AddZ(line, on);
  if (value == 2) AddZ(line, off);
}

void WriteSetOsci(Strings::Str line, const OsciParams& p, bool fileForm) {
  Add(line, ": ");
  // When both are wiped the two flags share the single word Wipe; the longer words name one of
  // them alone.
  if (p.OsciWipe && p.OsciWipeAnalysis) {
    Add(line, "Wipe, ");
  } else if (p.OsciWipe) {
    Add(line, "WipeOsci, ");
  } else if (p.OsciWipeAnalysis) {
    Add(line, "WipeAnalysis, ");
  }
  if (p.OsciResetTimer) Add(line, "Timer, ");
  AddOnOff(line, p.OsciOverlaySeries, "SeriesON, ", "SeriesOFF, ");
  AddOnOff(line, p.OsciOverlaySweeps, "SweepsON, ", "SweepsOFF, ");
  AddOnOff(line, p.OsciSubtractZero, "ZeroON, ", "ZeroOFF, ");
  AddOnOff(line, p.OsciSubtractLeak, "LeakSub, ", "LeakNoSub, ");
  AddOnOff(line, p.OsciShowLeak, "LeakON, ", "LeakOFF, ");
  AddOnOff(line, p.OsciShowInfo, "InfoON, ", "InfoOFF, ");
  // The list form ends here when the event sets no traces. The file form still writes the stored
  // set, marked Tr(N).
  if (!fileForm && !p.OsciSetTraces) return;
  Add(line, p.OsciSetTraces ? Strings::CStr("Tr(Y)=") : Strings::CStr("Tr(N)="));
  int32_t digits = Setup::Settings.ShownTraces;
  if (digits < 1) digits = 1;
  if (digits > 32) digits = 32;
  // The traces are kept in two 16-bit words, the first holding traces 1 to 16. Each is widened
  // before the shift so that no bit is lost. With four shown traces, a first word of 5 gives 0101,
  // traces 1 and 3.
  AddSet(line, static_cast<uint32_t>(p.OsciTraces[0]) | (static_cast<uint32_t>(p.OsciTraces[1]) << 16), digits);
}

void WriteDigFilter(Strings::Str line, const FilterParams& p) {
  Add(line, ": ");
  bool first = true;
  for (int32_t i = 0; i < TraceCounts; ++i) {
    if (!p.FilterSet[i]) continue;
    if (!first) Add(line, ",");
    first = false;
    // Indices 0 to 31 are traces, written from 1; the following ones are written as buffers. Index
    // 31 gives 32 and index 32 gives B1.
    if (i <= 31) {
      AddInt(line, i + 1);
    } else {
      Add(line, "B");
      AddInt(line, i - 31);
    }
    Add(line, ":");
    DecodeToEngineering(p.FilterFrequency[i], line, 8, "");
  }
}

void WriteAnalysis(Strings::Str line, const AnalysisParams& p, bool fileForm) {
  Add(line, ": ");
  // The assigned pool shifts the meaning of two selections: 4 is Assigned with the pool and Off
  // without it, 5 is Off with it and Keep without it. The same record can therefore read
  // differently when this setting changes.
  const bool assigned = OnlineBase::UseAssignedPool;
  switch (p.AnalysisSelection) {
    case 1:
      if (p.AnalysisMethodName[0] == 0) {
        Add(line, "UNDEFINED");
      } else {
        AddQuoted(line, p.AnalysisMethodName);
      }
      break;
    case 2: Add(line, "Specified"); break;
    case 3: Add(line, "Auto"); break;
    case 4: Add(line, assigned ? Strings::CStr("Assigned") : Strings::CStr("Off")); break;
    case 5: Add(line, assigned ? Strings::CStr("Off") : Strings::CStr("Keep")); break;
    default: Add(line, "Keep"); break;
  }
  if (p.AnalysisWipe == 1) {
    Add(line, ", Wipe All");
  } else if (p.AnalysisWipe >= 2) {
    // Wipe code 1 means all, so single ones start at code 2: a stored 3 is written as Wipe-2.
    Add(line, ", Wipe-");
    AddInt(line, p.AnalysisWipe - 1);
  }
  // As with the oscilloscope traces, the list form drops graphs that are not set, while the file
  // form writes them with the N mark.
  if (!fileForm && !p.AnalysisSetGraphs) return;
  Add(line, p.AnalysisSetGraphs ? Strings::CStr(", Graph(Y)=") : Strings::CStr(", Graph(N)="));
  AddSet(line, p.AnalysisGraphsWin1, 16);
  Add(line, ",");
  AddSet(line, p.AnalysisGraphsWin2, 16);
}

void WriteReplay(Strings::Str line, const ReplayParams& p) {
  Add(line, ": ");
  // With level 0 the action is not looked at, but the three options at the end are still written.
  if (p.ReplayLevel == 0) {
    Add(line, "Nothing");
  } else {
    Add(line, p.ReplayAction < 3 ? Strings::CStr("Select ") : Strings::CStr("Replay "));
    // Actions come in two rows of three, select and then replay, each in the order last, present,
    // next. Action 5 reads "Replay Next " and action 1 "Select Present ".
    if (p.ReplayAction == 0 || p.ReplayAction == 3) {
      Add(line, "Last ");
    } else if (p.ReplayAction == 2 || p.ReplayAction == 5) {
      Add(line, "Next ");
    } else {
      Add(line, "Present ");
    }
    static constexpr const char* kLevels[] = {"Root", "Group", "Series", "Sweep", "Trace"};
    if (p.ReplayLevel >= 1 && p.ReplayLevel <= 5) AddZ(line, kLevels[p.ReplayLevel - 1]);
  }
  if (p.ReplayMarked) Add(line, ", Marked");
  if (p.ReplayWipeOsci) Add(line, ", WipeOsci");
  if (p.ReplayWipeAnalysis) Add(line, ", WipeAnalysis");
}

void WriteTraceBuffer(Strings::Str line, const TraceBufferParams& p) {
  Add(line, ": ");
  // With operation 0 there is no source, and the line names the target buffer alone.
  if (p.TBufOperation != 0) {
    // Sources 0 to 31 are traces and higher ones are buffers, both shown from 1: 31 gives Trace-32
    // and 32 gives SBuffer-1.
    if (p.TBufSource > 31) {
      Add(line, "SBuffer-");
      AddInt(line, p.TBufSource - 31);
    } else {
      Add(line, "Trace-");
      AddInt(line, p.TBufSource + 1);
    }
    static constexpr const char* kWords[] = {"", " add to ", " subtract from ", " accumulate in ", " deaccumulate from "};
    if (p.TBufOperation <= 4) AddZ(line, kWords[p.TBufOperation]);
  }
  Add(line, "Buffer-");
  AddInt(line, p.TBufTarget + 1);
  if (p.TBufClear) Add(line, ", clear");
  // Scaling 1 uses factor and offset, written here. Scaling 2 uses an equation, written at the
  // very end of the line.
  if (p.TBufScaling == 1) {
    Add(line, p.TBufScaleBuffer ? Strings::CStr(", scale(B)=") : Strings::CStr(", scale(T)="));
    DecodeToEngineering(p.TBufFactor, line, 8, "");
    Add(line, ",");
    DecodeToEngineering(p.TBufOffset, line, 8, "");
  }
  if (p.TBufReplace != 0) {
    Add(line, ", Replace-");
    AddInt(line, p.TBufReplace);
  }
  if (p.TBufShowOsci) Add(line, ", Osci");
  if (p.TBufAnalysis) Add(line, ", Analysis");
  if (p.TBufScaling == 2) {
    Add(line, ", equation=");
    if (p.TBufEquation[0] == 0) {
      Add(line, "UNDEFINED");
    } else {
      AddQuoted(line, p.TBufEquation);
    }
  }
}

void WriteSwitch(Strings::Str line, uint8_t index, bool fileForm) {
  char name[NameSize * 2] = {};
  // An index above 31 leaves the name empty. The file form then still writes a pair of quotes, so
  // the field keeps its place.
  if (index <= 31) WindowTargets::AppendTarget(index, name);
  if (fileForm) {
    Add(line, ": ");
    AddQuoted(line, name);
  } else {
    Add(line, " to ");
    Add(line, name);
  }
}

// ---- amplifier and lock-in ----

void AddHolding(Strings::Str line, AmplifierParams& p, bool current, const char* currentWord,
                const char* voltageWord) {
  // A current is written as stored. The rounding to zero below must stay with voltages: 50 pA is
  // 0.00000000005 A and would vanish in a band of 0.0001.
  if (current) {
    AddZ(line, currentWord);
    DecodeToEngineering(p.AmplHolding, line, 8, "A");
  } else {
    if (p.AmplHolding > -0.0001 && p.AmplHolding < 0.0001) p.AmplHolding = 0;
    AddZ(line, voltageWord);
    DecodeToEngineering(p.AmplHolding, line, 8, "V");
  }
  Add(line, ", ");
}

// The potentiostat and the programs up to KindAnalysis have their own sets of words; other
// programs write just the tune and filter items. Each item ends with a comma and a blank, and the
// last pair is cut at the end.
void WriteAmplifier(Strings::Str line, AmplifierParams& p) {
  Add(line, ": ");
  if (p.AmplTune) Add(line, "Tune, ");
  const bool multiBoard = StimBase::State.MultiBoard;
  if (StimBase::ProgramKind == StimBase::KindPotentiostat) {
    if (multiBoard && p.AmplTarget == 1) Add(line, p.AmplIndex == 0 ? Strings::CStr("Ampl-1, ") : Strings::CStr("Ampl-2, "));
    static constexpr const char* kModes[] = {"Standby, ", "OCP, ", "Potentiostatic, ", "Galvanostatic, "};
    if (p.AmplSetMode && p.AmplMode < 4) AddZ(line, kModes[p.AmplMode]);
    if (p.AmplSetOCP) Add(line, "SetOCP, ");
    if (p.AmplSetHolding) AddHolding(line, p, p.AmplMode == 1, "I-init= ", "E-init= ");
    // The same flag is written as C-fast in the other branch; its meaning depends on the program
    // kind.
    if (p.AmplAutoCFast) Add(line, "AutoRange, ");
  } else if (StimBase::ProgramKind <= StimBase::KindAnalysis) {
    const int32_t probes = Setup::Settings.Probes;
    const bool twoElectrode = Setup::Settings.ActiveAmpl == 0;
    // Target 2 is for all probes and counts only when probes are configured. Otherwise a single
    // amplifier is named, and only on systems with several boards.
    if (probes > 0 && p.AmplTarget == 2) {
      Add(line, "ForAll, ");
    } else if (multiBoard && p.AmplTarget == 1) {
      Add(line, "Ampl-");
      AddInt(line, p.AmplIndex + 1);
      Add(line, ", ");
    }
    if (p.AmplAutoCFast) Add(line, "C-fast, ");
    if (p.AmplAutoCSlow) Add(line, p.AmplWithGLeak ? Strings::CStr("C-slow/leak, ") : Strings::CStr("C-slow, "));
    if (p.AmplSetHolding) {
      // The clamp mode decides whether the holding is a current or a voltage, and the mode numbers
      // depend on the amplifier: with two electrodes 0 is current clamp, otherwise it is
      // ModeCClamp. The mode is used here even when the event does not set it.
      const bool current = twoElectrode ? p.AmplMode == 0 : p.AmplMode == ModeCClamp;
      AddHolding(line, p, current, "Ih= ", "Vh= ");
    }
    if (p.AmplSetMode) {
      if (twoElectrode) {
        Add(line, p.AmplMode == 0 ? Strings::CStr("C-Clamp, ") : Strings::CStr("V-Clamp, "));
      } else {
        static constexpr const char* kModes[] = {"InOut, ", "OnCell, ", "OutOut, ", "WholeCell, ", "CClamp, "};
        // A mode beyond the table is written as WholeCell, which also keeps the index in range.
        AddZ(line, p.AmplMode <= ModeCClamp ? kModes[p.AmplMode] : "WholeCell, ");
      }
    }
    if (probes > 0) {
      if (p.AmplProbeAction == 1 || p.AmplProbeAction == 2) {
        Add(line, p.AmplProbeAction == 1 ? Strings::CStr("Probe-") : Strings::CStr("Position-"));
        AddInt(line, p.AmplProbeIndex + 1);
        Add(line, ", ");
      } else if (p.AmplProbeAction == 3) {
        Add(line, "NextPosition, ");
      }
    }
  }
  if (p.AmplAutoFilter == 1) Add(line, "AutoFilter=On, ");
  if (p.AmplAutoFilter == 2) Add(line, "AutoFilter=Off, ");
  // A line without items still ends in a colon and a blank and is left as it is.
  if (Strings::Length(line) > 0 && !(Strings::View(line).ends_with(": "))) StripComma(line);
}

void WriteLockIn(Strings::Str line, const LockInParams& p) {
  Add(line, ": ");
  if (p.LockInSetCm) {
    Add(line, "CM-range=");
    DecodeToEngineering(p.LockInCmRange, line, 8, "");
    Add(line, ", ");
  }
  if (p.LockInSetGm) {
    Add(line, "GM-range=");
    DecodeToEngineering(p.LockInGmRange, line, 8, "");
    Add(line, ", ");
  }
  if (p.LockInSetGs) {
    Add(line, "GS-range=");
    DecodeToEngineering(p.LockInGsRange, line, 8, "");
    Add(line, ", ");
  }
  // The write state closes the line and has no comma after it. Only without it must the comma of
  // the last range be cut.
  if (p.LockInWrite == 2) {
    Add(line, "WriteOFF");
  } else if (p.LockInWrite == 1) {
    Add(line, "WriteON");
  } else if (!Strings::View(line).ends_with(": ")) {
    StripComma(line);
  }
}

// ---- photometry, imaging, scanning probe ----

void WritePhotometry(Strings::Str line, const PhotometryParams& p) {
  Add(line, ":");
  if (p.PhotoGoToRest) Add(line, " SetRest, ");
  if (p.PhotoSetRest) {
    Add(line, " Rest= ");
    DecodeToEngineering(p.PhotoRest, line, 8, "");
    Add(line, ", ");
  }
  if (p.PhotoSetWavelength) {
    Add(line, "Wavel= ");
    DecodeToEngineering(p.PhotoWavelength, line, 8, "");
    Add(line, ", ");
  }
  if (p.PhotoSetSpeed) {
    Add(line, "Speed= ");
    AddInt(line, p.PhotoSpeed);
    Add(line, ", ");
  }
  // Closing wins when both shutter flags are set. With neither, the comma left by the last item is
  // removed.
  if (p.PhotoCloseShutter) {
    Add(line, "Close");
  } else if (p.PhotoOpenShutter) {
    Add(line, "Open");
  } else {
    StripComma(line);
  }
}

void WritePallix(Strings::Str line, const PallixParams& p) {
  Add(line, ":");
  if (p.PallixSetExposure) {
    Add(line, " Exposure= ");
    DecodeToEngineering(p.PallixExposure, line, 8, "");
    Add(line, ", ");
  }
  if (p.PallixSetBinning) {
    Add(line, " Bin= ");
    AddInt(line, p.PallixBinning);
    Add(line, ", ");
  }
  // The settings above can be sent without an action; all that follows depends on one.
  if (p.PallixAction == 0) return;
  Add(line, " Action= ");
  AddInt(line, p.PallixAction);
  Add(line, ", ");
  const uint8_t a = p.PallixAction;
  // Format goes with actions 1 and 4, the frame rate with action 6, and the file name with all
  // three. For other actions these fields are not shown, even if set.
  if ((a == 1 || a == 4) && p.PallixSetFormat) {
    Add(line, " Format= ");
    AddInt(line, p.PallixFormat);
    Add(line, ", ");
  }
  if (a == 6 && p.PallixSetFrameRate) {
    Add(line, " FPS= ");
    DecodeToEngineering(p.PallixFrameRate, line, 8, "");
    Add(line, ", ");
  }
  if (a == 1 || a == 4 || a == 6) {
    Add(line, "File=");
    AddQuoted(line, p.PallixFileName);
  }
}

void WriteMirelt(Strings::Str line, MireltParams& p) {
  int32_t items = 0;
  // The word "rel" describes the lengths, so it is written only when at least one of them is set.
  const bool anyValue = p.ScanSetXX || p.ScanSetYY || p.ScanSetZZ || p.ScanSetFF || p.ScanSetZ;
  if (p.ScanRelative && anyValue) AddCommaAndConcat(line, "rel", items, false);
  const struct {
    const char* word;
    double value;
    bool set;
  } lengths[] = {{"xx=", p.ScanXX, p.ScanSetXX}, {"yy=", p.ScanYY, p.ScanSetYY}, {"zz=", p.ScanZZ, p.ScanSetZZ},
                 {"ff=", p.ScanFF, p.ScanSetFF}, {"z=", p.ScanZ, p.ScanSetZ}};
  // Each item is built in a small buffer first, because AddCommaAndConcat takes a finished text
  // and puts the separator before it.
  for (const auto& l : lengths) {
    if (!l.set) continue;
    char item[40] = {};
    Strings::Assign(item, Strings::CStr::Z(l.word));
    DecodeToEngineering(l.value, item, 8, "m");
    AddCommaAndConcat(line, item, items, false);
  }
  // Actions are numbered from 1 while the word table starts at 0; action 0 and codes above 15
  // write no word.
  if (p.ScanAction >= 1 && p.ScanAction <= 15) {
    AddCommaAndConcat(line, Strings::CStr::Z(ScanActionWords[p.ScanAction - 1]), items, false);
  }
  // The back flag is corrected in the event, not just in the text: some actions force it on, and
  // without an action it is turned off. The second line runs last, so action 0 always ends with
  // the flag off.
  if (ScanAlwaysBack(p.ScanAction)) p.ScanBack = true;
  if (p.ScanAction == 0) p.ScanBack = false;
  if (p.ScanBack) AddCommaAndConcat(line, "back", items, false);
}

// ---- voltammetry and open circuit ----

// Items of the method lines: ": " before the first, ", " before the others.
struct Items {
  // The target line, to which the methods append. One Items object is made for each event line,
  // because count must start at 0 for the colon to come first.
  Strings::Str line;
  int32_t count = 0;
  void Word(const char* word) { AddCommaAndConcat(line, Strings::CStr::Z(word), count, false); }
  void Number(const char* word, double value, int32_t width, const char* unit) {
    char item[48] = {};
    Strings::Assign(item, Strings::CStr::Z(word));
    DecodeToEngineering(value, item, width, Strings::CStr::Z(unit));
    AddCommaAndConcat(line, item, count, false);
  }
  void Integer(const char* word, int32_t value) {
    char item[48] = {};
    Strings::Assign(item, Strings::CStr::Z(word));
    AddInt(item, value);
    AddCommaAndConcat(line, item, count, false);
  }
  void Window(const char* word, double left, double right) {
    char item[64] = {};
    Strings::Assign(item, Strings::CStr::Z(word));
    DecodeToEngineering(left, item, 8, "V");
    Add(item, " to");
    DecodeToEngineering(right, item, 8, "V");
    AddCommaAndConcat(line, item, count, false);
  }
};

void WriteSqrVoltamm(Strings::Str line, const SqrVoltammParams& p) {
  Items items{line};
  items.Number("Rate=", p.SqScanRate, 8, "V/s");
  items.Number("From=", p.SqStartPot, 8, "V");
  items.Number("To=", p.SqEndPot, 8, "V");
  if (p.SqKeep) items.Word("Keep");
  items.Number("Ampl=", p.SqDovurAmpl, 8, "V");
  items.Number("Tau=", p.SqTau, 8, "s");
  char percent[24] = "Left=";
  // The stored share is a fraction and is rounded to a whole percent: 0.126 gives 13%. The
  // conversion saturates, so a value too large for the integer does not overflow.
  AddInt(percent, LongMath::ToInt32Sat(std::round(100 * p.SqSampleLeft)));
  Add(percent, "%");
  items.Word(percent);
  // Assign starts the buffer afresh; appending here would leave the left share in front of the
  // right one.
  Strings::Assign(percent, "Right=");
  AddInt(percent, LongMath::ToInt32Sat(std::round(100 * p.SqSampleRight)));
  Add(percent, "%");
  items.Word(percent);
  if (p.SqCreateImon) items.Word("I-mon");
  if (p.SqCreateEmon) items.Word("E-mon");
  if (p.SqCreateIsub) items.Word("I-sub");
  if (p.SqCreateIforw) items.Word("I-forw");
  if (p.SqCreateIreverse) items.Word("I-rev");
  if (p.SqCreateIdiff) items.Word("I-diff");
  if (p.SqCreateEmean) items.Word("E-mean");
  if (p.SqRelToEinit) items.Word("Rel");
  if (p.SqAlternate) items.Word("Alt");
  if (p.SqCycles > 1) items.Integer("Cycles=", p.SqCycles);
  // Kind 0 has no peak search and kind 1 needs no cursors. Kind 2 writes one cursor window, 3 and
  // above write two.
  if (p.SqAnalysisKind == 0) {
    items.Word("NoPeak");
  } else if (p.SqAnalysisKind == 1) {
    items.Word("AutoPeak");
  } else {
    items.Window("Peak1=", p.SqCursorLeft1, p.SqCursorRight1);
    if (p.SqAnalysisKind >= 3) items.Window("Peak2=", p.SqCursorLeft2, p.SqCursorRight2);
  }
}

void WriteCV(Strings::Str line, const CVParams& p, bool fileForm) {
  Items items{line};
  // The initial potential takes the place of the start potential, so neither Start nor its Keep
  // flag is written with it.
  if (p.CVUseEInit) {
    items.Word("UseEinit");
  } else {
    items.Number("Start=", p.CVStartPot, 7, "V");
    if (p.CVKeep) items.Word("Keep");
  }
  items.Number("Rev1=", p.CVRevPot1, 7, "V");
  items.Number("Rev2=", p.CVRevPot2, 7, "V");
  items.Number("Rate=", p.CVScanRate, 7, "V/s");
  // The increments apply from one cycle to the next, so with a single cycle they are left out
  // together with the count.
  if (p.CVCycles > 1) {
    items.Integer("Cycles=", p.CVCycles);
    items.Number("RevInc1=", p.CVRevPotIncr1, 7, "V");
    items.Number("RevInc2=", p.CVRevPotIncr2, 7, "V");
    items.Number("RateInc=", p.CVScanIncr, 7, "V/s");
  }
  items.Number("Amin=", p.CVCursorLeft1, 7, "V");
  items.Number("Amax=", p.CVCursorRight1, 7, "V");
  items.Number("Cmin=", p.CVCursorLeft2, 7, "V");
  items.Number("Cmax=", p.CVCursorRight2, 7, "V");
  if (p.CVAutoRanging) items.Word("Range");
  if (p.CVBaseline == 1) items.Word("BCursors");
  if (p.CVEndCycle) items.Word("EndCycle");
  // The total length appears in the file form alone; the list form does not show it.
  if (fileForm) items.Number("Dur=", p.CVTotLength, 7, "s");
}

// ---- impedance and workstation ----

void WriteEIS(Strings::Str line, const EISParams& p) {
  Items items{line};
  items.Number("StartFreq=", p.EIS_StartFreq, 8, "Hz");
  items.Number("EndFreq=", p.EIS_EndFreq, 8, "Hz");
  items.Number("Sine=", p.EIS_SineAmpl, 8, "V");
  items.Integer("FreqPerDec=", p.EIS_FreqPerDec);
  items.Integer("Cycles=", p.EIS_CycleCount);
  items.Integer("Skip=", p.EIS_SkipCycles);
  // The four options are named when they are on; an absent word means off.
  if (p.EIS_UseTheoStim) items.Word("TheoStim");
  if (p.EIS_AutoRanging) items.Word("Range");
  if (p.EIS_CalibTable) items.Word("Table");
  if (p.EIS_Calibration) items.Word("Calib");
}

void WriteThalesEIS(Strings::Str line, const ThalesEISParams& p) {
  Items items{line};
  // Mode 0 adds the word Set, but the values below are written in every mode.
  if (p.ThEis_EventMode == 0) items.Word("Set");
  items.Number("FMin=", p.ThEis_FMin, 8, "Hz");
  items.Number("FMax=", p.ThEis_FMax, 8, "Hz");
  items.Number("FStart=", p.ThEis_FStart, 8, "Hz");
  items.Number("Ampl=", p.ThEis_Ampl, 8, "V");
  items.Integer("Steps=", p.ThEis_Steps);
  items.Integer("Nwl=", p.ThEis_Nwl);
  items.Integer("Nws=", p.ThEis_Nws);
  if (p.ThEis_Dir == 1) items.Word("Dir=Down");
}

void WriteThales(Strings::Str line, const ThalesParams& p) {
  Items items{line};
  if (p.ThalesConnect) items.Word("Connect");
  if (p.ThalesDisconnect) items.Word("DisConn");
  // The command is not an item of the list and brings its own colon. Connecting without a command
  // reads ": Connect: NO_COMMAND".
  if (p.ThalesCommand[0] == 0) {
    Add(line, ": NO_COMMAND");
  } else {
    Add(line, ": ");
    AddQuoted(line, p.ThalesCommand);
  }
}

// The kind decides which member of Params is read, so each case must name the member that belongs
// to it. Kinds without a case, such as Else and EndIf, add nothing after the keyword. The event is
// not const because the wait, repeat, amplifier, Mirelt and SetDAC writers clean its values.
void WriteParameters(EventRecord& e, Strings::Str line, bool fileForm) {
  switch (e.Kind) {
    case Acquire: WriteAcquire(line, e.Params.Acquire); break;
    case Series: case Sweep: WriteSequence(line, e.Params.Sequence, fileForm); break;
    case Wait: WriteWait(line, e.Params.Wait); break;
    case SweepLabel: WriteText(line, e.Params.Text, true); break;
    case Command: case Goto: case GotoMark: case Serial: WriteText(line, e.Params.Text, false); break;
    case SetOneDig:
      Add(line, ": Dig-");
      AddInt(line, e.Params.Dig.DigBit);
      Add(line, e.Params.Dig.DigHigh ? Strings::CStr(" high") : Strings::CStr(" low"));
      break;
    case SetAllDig: WriteAllDig(line, e.Params.Dig.DigWord); break;
    case Solutions: WriteSolutions(line, e.Params.Solution); break;
    case SolChanger: WriteSolChanger(line, e.Params.SolChanger); break;
    case File: WriteFile(line, e.Params.File); break;
    case Export:
      WriteTwoTexts(line, e.Params.Text);
      // The two flags of the shared text record mean full and overwrite for an export.
      if (e.Params.Text.Flag1 != 0) Add(line, ", full");
      if (e.Params.Text.Flag2 != 0) Add(line, ", overwrite");
      break;
    case Launch:
      // A launch needs its first text, so without it the second is not written either. An export
      // writes both in any case.
      if (e.Params.Text.Text1[0] == 0) {
        Add(line, ": UNDEFINED");
      } else {
        WriteTwoTexts(line, e.Params.Text);
      }
      break;
    case WriteValue: WriteWriteValue(line, e.Params.WriteValue, fileForm); break;
    case SetPgf: WriteSetPgf(line, e.Params.Pgf, fileForm); break;
    case SetOsci: WriteSetOsci(line, e.Params.Osci, fileForm); break;
    case DigFilter: WriteDigFilter(line, e.Params.Filter); break;
    case Analysis: WriteAnalysis(line, e.Params.Analysis, fileForm); break;
    case Replay: WriteReplay(line, e.Params.Replay); break;
    case TraceBuffer: WriteTraceBuffer(line, e.Params.TraceBuffer); break;
    case Switch: WriteSwitch(line, e.Params.Switch.SwitchTargetIndex, fileForm); break;
    // The name is qualified because plain Amplifier refers to the unit whose AppendParamName is
    // called above, not to the event kind.
    case ProtBase::Amplifier: WriteAmplifier(line, e.Params.Amplifier); break;
    case ProtBase::LockIn: WriteLockIn(line, e.Params.LockIn); break;
    case ProtBase::Photometry: WritePhotometry(line, e.Params.Photometry); break;
    case Pallix: WritePallix(line, e.Params.Pallix); break;
    case Mirelt: WriteMirelt(line, e.Params.Mirelt); break;
    case SqrVoltamm: WriteSqrVoltamm(line, e.Params.Sqr); break;
    // The braces give items its own scope; without them the later case labels would jump past its
    // initialisation, which C++ does not allow.
    case OCP: {
      Items items{line};
      items.Number("Duration=", e.Params.Ocp.OCPDuration, 8, "s");
      if (e.Params.Ocp.OCPSet) Add(line, ", SetOCP");
      break;
    }
    case CV: WriteCV(line, e.Params.Cv, fileForm); break;
    case EIS: WriteEIS(line, e.Params.Eis); break;
    case ThalesEIS: WriteThalesEIS(line, e.Params.ThalesEis); break;
    case Thales: WriteThales(line, e.Params.Thales); break;
    case Repeat: WriteRepeat(line, e.Params.Repeat); break;
    case Break: WriteBreak(line, e.Params.Break.BreakTarget); break;
    case Chain: WriteChain(line, e.Params.Text); break;
    case If: case Elsif: WriteCondition(line, e.Params.If, fileForm); break;
    case Value: WriteValueEvent(line, e.Params.Value, fileForm); break;
    case SetDAC: WriteSetDac(line, e.Params.Dac, fileForm); break;
    default: break;
  }
}

}  // namespace

// The accepted range includes both ends. AppendKey writes "none" for the codes outside it.
bool ValidKey(uint8_t code) { return code >= 2 && code <= 47; }

// The index counts from 0 and the written number from 1, so index 4 gives Value-5. The file form
// uses the number even when a name is configured, which keeps its text free of the setup. An index
// outside the table is written as a number too and never used for a lookup.
void AppendValueName(int32_t index, Strings::Str line, bool fileForm) {
  if (!fileForm && index >= 0 && index < MaxValues && Setup::Settings.ValueNames[index][0] != 0) {
    Add(line, Setup::Settings.ValueNames[index]);
    return;
  }
  Add(line, "Value-");
  AddInt(line, index + 1);
}

// The number is formatted in a buffer of its own, so that trimming its trailing blanks cannot
// touch the line. The unit then follows the last character directly.
void DecodeToEngineering(double value, Strings::Str line, int32_t width, Strings::CStr unit) {
  char field[64] = {};
  Decode::Engineering(value, field, width);
  Strings::TrimTrailing(field, ' ');
  Add(line, field);
  Add(line, unit);
}

void AppendKey(const ProtocolKey& key, Strings::Str line) {
  if (!ValidKey(key.Code)) {
    Add(line, "none");
    return;
  }
  char text[40] = {};
  MacrosTools::AppendKey(key.Code, key.Char, 0, false, true, true, text);
  Add(line, text);
}

// Ends the text at the comma, but only when the line ends in a comma and a blank. Other endings
// are left alone, so a call on a line without items does no harm. The length test keeps both
// indices from going below zero.
void StripComma(Strings::Str line) {
  const int32_t n = Strings::Length(line);
  if (n >= 2 && line.p[n - 2] == ',' && line.p[n - 1] == ' ') line.p[n - 2] = 0;
}

// The caller owns count and must start it at 0 for each line. A quoted item also gets a blank
// after it.
void AddCommaAndConcat(Strings::Str line, Strings::CStr item, int32_t& count, bool quoted) {
  Add(line, count == 0 ? ": " : ", ");
  if (quoted) {
    AddQuoted(line, item);
    Add(line, " ");
  } else {
    Add(line, item);
  }
  ++count;
}

// Returns false for a null event alone. The line is cleared first, so the caller then gets an
// empty text and not the one from the call before.
bool DecodeEvent(EventRecord* event, int32_t lineNumber, int32_t level, Strings::Str line, bool fileForm) {
  Strings::Clear(line);
  if (event == nullptr) return false;
  EventRecord& e = *event;
  int32_t indent = level;
  // Closing and middle keywords stand one step to the left, level with the event that opened the
  // block. At level 0 this gives -1, and the indent loop then writes nothing.
  if (e.Kind == Elsif || e.Kind == Else || e.Kind == EndIf || e.Kind == EndRepeat) --indent;
  if (e.Kind == Comment || e.Kind == GotoMark) indent = 0;
  if (!fileForm) {
    if (e.Kind == Comment) {
      // Comments have no line number in the list; blanks take its place.
      Add(line, "    ");
    } else {
      if (e.Inactive) {
        // In the list form the # replaces the line number of an inactive event. In the file form
        // it stands directly before the keyword.
        Add(line, "  #");
      } else {
        // Numbers below 1000 get a field of three, so the colons line up. Larger ones use width 0,
        // as AddInt does.
        Decode::Integer(lineNumber, line, lineNumber >= 1000 ? 0 : 3);
      }
      Add(line, ":  ");
    }
  }
  for (int32_t i = 0; i < indent; ++i) Add(line, "   ");
  // A comment is complete with its text: it has no keyword, delay or parameters, so it leaves
  // before those steps.
  if (e.Kind == Comment) {
    Add(line, ";");
    Add(line, e.Params.Text.Text1);
    return true;
  }
  // Taken before the # is added, so the mark is part of the padded width and the delay column
  // stays in place for inactive events.
  const int32_t keywordStart = Strings::Length(line);
  if (fileForm && e.Inactive) Add(line, "#");
  Add(line, e.KindName);
  // EndIf and EndRepeat carry no delay in the file form. The list form writes none at all, and so
  // does not clean the stored delay.
  if (fileForm && e.Kind != EndIf && e.Kind != EndRepeat) {
    // The second test stops the padding when the line is full; the first alone might then never be
    // met, and the loop would not end.
    while (Strings::Length(line) - keywordStart < KeywordColumn && Strings::Length(line) < line.cap - 1) {
      Add(line, " ");
    }
    Add(line, " (");
    AddTime(line, e.Delay);
    Add(line, ")");
  }
  WriteParameters(e, line, fileForm);
  return true;
}

// Can be called repeatedly. The flag is set before the other units are started, so a call that
// comes back here during their start returns at once.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ProtBase::ModuleInit();
  Decode::ModuleInit();
  MacrosTools::ModuleInit();
}

}  // namespace ProtDecode
