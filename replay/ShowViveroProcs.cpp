// ShowViveroProcs: see ShowViveroProcs.h.
#include "replay/ShowViveroProcs.h"

#include <algorithm>
#include <cstring>

#include "base/BufferText.h"
#include "base/Decode.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "files/DataFile.h"
#include "lockin/LockIn.h"
#include "records/Solution.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "replay/ShowViveroBase.h"
#include "hooks/ChirpCalls.h"
#include "hooks/ExportCalls.h"
#include "export/base/ExpBase.h"
#include "records/SECMBase.h"
#include "hooks/PhotometryCalls.h"
#include "ui/windows/TermIO.h"

namespace ShowViveroProcs {

namespace {

using ShowViveroBase::WriteToClip;
using ShowViveroBase::WriteToFile;

// A zero or negative setting counts as 9 digits. The result sets the text widths in
// DecodeUnformattedReal and IntegerText.
int32_t Digits() {
  const int32_t d = Setup::Settings.NotebookDigits;
  return d > 0 ? d : 9;
}

// An unset separator becomes a comma and a blank, so neighbouring values in a row never run
// together.
std::string Separator() {
  std::string sep = Strings::ToStd(Strings::CStr(Setup::Settings.ASCIISeparator));
  return sep.empty() ? std::string(", ") : sep;
}

}  // namespace

// Saves the output settings and then selects the plain listing: with both targets off,
// WriteToOutput goes to TermIO. OnlyMarked and MarkedIteration are saved but not changed here, so
// a caller may alter them freely until PopState. The values in the braces must stay in the field
// order of ParamOutputState.
void PushState(ParamOutputState& saved) {
  saved = ParamOutputState{ShowViveroBase::FlagsPtr,       ShowViveroBase::MinStringLength, WriteToFile,
                           WriteToClip,                    StimBase::State.OnlyMarked,
                           StimBase::State.MarkedIteration};
  WriteToFile = false;
  WriteToClip = false;
  ShowViveroBase::MinStringLength = 3;
  // Any "Info to Notebook" entry but "Gr.1" lists with flag group 2: the
  // group that a pane switch makes active, so the listings write the flags
  // the window shows.
  const int32_t group = ShowViveroBase::State(7) != 0 ? 1 : 0;
  ShowViveroBase::FlagsPtr = ShowViveroBase::WriteFlags + group * ShowViveroBase::kGroupBytes;
}

// Counterpart of PushState; it needs the same record that PushState filled. ExpBase::Work is not
// part of the saved state, so text still pending there is left as it is.
void PopState(const ParamOutputState& saved) {
  ShowViveroBase::FlagsPtr = saved.Flags;
  ShowViveroBase::MinStringLength = saved.MinWidth;
  WriteToFile = saved.ToFile;
  WriteToClip = saved.ToClip;
  StimBase::State.OnlyMarked = saved.MarkedOnly;
  StimBase::State.MarkedIteration = saved.LeafMarks;
}

// Ends a line on the current target; the file takes precedence over the clipboard, and TermIO is
// the fallback. In file mode the work text is cleared first, so that an empty line is added and
// pending text is dropped. The other two branches leave the work text alone.
void WriteLn() {
  if (WriteToFile) {
    ExpBase::ClearWork();
    ExportCalls::AddWork();
  } else if (WriteToClip) {
    if (ShowViveroBase::PasteBuffer != nullptr) BufferText::Append(ShowViveroBase::PasteBuffer, "");
  } else {
    TermIO::WriteLn();
  }
}

// Sends the pending work text to the current target. Only the file branch clears it afterwards, so
// callers clear it themselves. The result can be false only in file mode; empty work text counts
// as success and writes nothing, not even a blank line.
bool WriteToOutput() {
  if (ExpBase::WorkEmpty()) return true;
  if (WriteToFile) {
    ExportCalls::AddWork();
    ExpBase::ClearWork();
    return ExpBase::WritingOK;
  }
  if (WriteToClip) {
    if (ShowViveroBase::PasteBuffer != nullptr)
      BufferText::Append(ShowViveroBase::PasteBuffer, Strings::CStr(ExpBase::Work));
    return true;
  }
  TermIO::WriteLine(Strings::CStr(ExpBase::Work));
  return true;
}

// Puts one item out in one of two layouts. For the clipboard each item is a line of its own:
// title, colon, tab, value. Otherwise values collect in the work text as a row, which is written
// once an item's line-break flag is set or the caller flushes it.
void FillupAndConcat(int32_t position, const std::string& text, bool quoted) {
  if (!ShowViveroBase::Flag(position)) return;
  if (WriteToClip) {
    ExpBase::AppendWork(Strings::View(Strings::CStr::Z(ShowViveroBase::Title(position))));
    ExpBase::AppendWork(":\t");
    ExpBase::AppendWork(quoted ? "\"" + text + "\"" : text);
    // a failed file write clears ExpBase::WritingOK, which every later output returns and the close checks
    (void)WriteToOutput();
    ExpBase::ClearWork();
    return;
  }
  if (!ExpBase::WorkEmpty()) ExpBase::AppendWork(Separator());
  // Pads on the left, outside the quotes, whose two characters count towards the width. With a
  // minimum of 12, "3.5" gets 9 blanks, or 7 when quoted. Longer text gives a negative count and
  // goes out uncut.
  int32_t blanks = ShowViveroBase::MinStringLength - static_cast<int32_t>(text.size()) - (quoted ? 2 : 0);
  if (blanks > 0) ExpBase::AppendWork(std::string(static_cast<size_t>(blanks), ' '));
  ExpBase::AppendWork(quoted ? "\"" + text + "\"" : text);
  // The flag after an item's own flag means "end the line here". The clear is needed because
  // TermIO output leaves the work text in place, and the next row would repeat it.
  if (ShowViveroBase::Flag(position + 1)) {
    // a failed file write clears ExpBase::WritingOK, which every later output returns and the close checks
    (void)WriteToOutput();
    ExpBase::ClearWork();
  }
}

// Writes the heading row through FillupAndConcat, so titles obey the same flags, padding and line
// breaks as the values below them. Clipboard lines already carry their titles and get no heading.
// Pending work text is discarded even when no titles are wanted.
void WriteTitles(int32_t first, int32_t last, bool wanted) {
  ExpBase::ClearWork();
  if (!wanted || WriteToClip) return;
  // The list order, not the item number, decides the column order; a 0 ends the list early.
  for (int32_t i = 0; i < ShowViveroBase::kItems && ShowViveroBase::TitleItemsList[i] != 0; ++i) {
    const int32_t p = ShowViveroBase::TitleItemsList[i];
    if (p < first || p > last) continue;
    FillupAndConcat(p, Strings::ToStd(Strings::CStr::Z(ShowViveroBase::Title(p))), ShowViveroBase::QuoteString);
  }
  // a failed file write clears ExpBase::WritingOK, which every later output returns and the close checks
  (void)WriteToOutput();
  ExpBase::ClearWork();
}

std::string DecodeUnformattedReal(double value) {
  char text[64] = {};
  if (Setup::Settings.ScientUnits) {
    Decode::Scientific(value, text, Digits() + 6);
  } else {
    Decode::Engineering(value, text, Digits() + 3);
  }
  std::string t = text;
  // For text of blanks only, the search finds nothing and the minimum limits the erase to the
  // whole text.
  t.erase(0, std::min(t.size(), t.find_first_not_of(' ')));
  return t;
}

void DecodeReal(int32_t position, double value) {
  if (ShowViveroBase::Flag(position)) FillupAndConcat(position, DecodeUnformattedReal(value), false);
}

// Picks a width in steps so that columns of integers line up. With 9 digits set, 42 needs 2 and
// gets 5, 123456 needs 6 and gets 9, 123456789 keeps 9, and 1234567890 passes every limit and gets
// 12.
std::string IntegerText(int32_t value) {
  int32_t width = 12;
  // 64 bits are needed: the last step of the loop raises the limit to 10000000000, beyond the
  // int32_t range.
  int64_t limit = 10;
  for (int32_t d = 1; d <= 9; ++d, limit *= 10) {
    if (value < limit) {
      width = d;
      break;
    }
  }
  const int32_t digits = Digits();
  if (width < digits - 4) {
    width = digits - 4;
  } else if (width <= digits - 1) {
    width = digits;
  }
  char text[32] = {};
  Decode::Integer(value, text, width);
  return text;
}

void DecodeInt(int32_t position, int32_t value) {
  if (ShowViveroBase::Flag(position)) FillupAndConcat(position, IntegerText(value), false);
}

void DecodeEntries(int32_t position, const void* node) {
  if (ShowViveroBase::Flag(position)) FillupAndConcat(position, IntegerText(Tree::Entries(node)), false);
}

// No flag test is needed here, as FillupAndConcat makes it; the other decoders test first only to
// save the formatting.
void DecodeFileOffset(int32_t position, int32_t offset, bool inTemp) {
  std::string text = IntegerText(offset);
  if (inTemp) text += "-temp";
  FillupAndConcat(position, text, false);
}

std::string TimeToDate(double time) {
  char text[64] = {};
  RealTime::ToAltDate(time, text, true, false);
  std::string t = text;
  return t.substr(0, 11);
}

void DecodeDate(int32_t position, double time) {
  if (ShowViveroBase::Flag(position)) FillupAndConcat(position, TimeToDate(time), false);
}

// Gives either clock text or the seconds since midnight with three decimals. Leading blanks are
// removed because FillupAndConcat does the padding.
std::string TimeText(double time, bool timeOfDay) {
  char text[64] = {};
  if (timeOfDay) {
    RealTime::ToTime(time, text, true);
  } else {
    Decode::Fixed(RealTime::SecSinceMidnight(time), text, 12, 3);
  }
  std::string t = text;
  t.erase(0, std::min(t.size(), t.find_first_not_of(' ')));
  return t;
}

void DecodeTime(int32_t position, double time, bool timeOfDay) {
  if (ShowViveroBase::Flag(position)) FillupAndConcat(position, TimeText(time, timeOfDay), false);
}

namespace {

// The solution with that index in the open data file's solution tree.
const Solution::SolutionRecord* DataSolution(int32_t index) {
  const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  if (h.SolTree == nullptr || h.SolRoot == nullptr) return nullptr;
  // Tree entries count from 1. The match is on the stored Index, not the place in the tree, and
  // the first match wins.
  for (int32_t i = 1; i <= Tree::Entries(h.SolRoot); ++i) {
    const auto* s = static_cast<const Solution::SolutionRecord*>(Tree::Get(h.SolRoot, i));
    if (s != nullptr && s->Index == index) return s;
  }
  return nullptr;
}

}  // namespace

// The solution tree of the open data file takes precedence; the name stored in the trace serves
// only when the index is not found there. A solution found with an empty name gives empty text,
// which DecodeSolution then replaces by the index.
std::string SolutionToText(const TraceRecord* trace, bool internal) {
  if (trace == nullptr) return {};
  if (const Solution::SolutionRecord* s = DataSolution(internal ? trace->IntSolution : trace->ExtSolution))
    return Strings::ToStd(Strings::CStr(s->Name));
  return Strings::ToStd(internal ? Strings::CStr(trace->IntSolName) : Strings::CStr(trace->ExtSolName));
}

// Same lookup order as SolutionToText, so name and value come from the same source. A missing
// trace gives 0.
double SolutionValue(const TraceRecord* trace, bool internal) {
  if (trace == nullptr) return 0;
  if (const Solution::SolutionRecord* s = DataSolution(internal ? trace->IntSolution : trace->ExtSolution))
    return s->NumericValue;
  return internal ? trace->IntSolValue : trace->ExtSolValue;
}

void DecodeSolution(int32_t position, const TraceRecord* trace, bool internal) {
  if (trace == nullptr || !ShowViveroBase::Flag(position) || !ShowViveroBase::ItemVector[position].Enabled) return;
  const std::string name = SolutionToText(trace, internal);
  if (!name.empty()) {
    FillupAndConcat(position, name, ShowViveroBase::QuoteString);
  } else {
    FillupAndConcat(position, IntegerText(internal ? trace->IntSolution : trace->ExtSolution), false);
  }
}

void DecodeSolValue(int32_t position, const TraceRecord* trace, bool internal) {
  if (trace == nullptr) return;
  DecodeReal(position, SolutionValue(trace, internal));
}

// Builds the source name of a trace, which must not be null. Bit 4 (derived) is tested before bit
// 2 (leak), and only a trace with neither is named by its SourceKind.
std::string DecodeDataKind(const TraceRecord* trace) {
  std::string t;
  const uint16_t flags = trace->DataKind;
  const int32_t number = trace->SourceNumber;
  if ((flags & 4) != 0) {
    // A derived trace is named by what derived it.
    char name[32] = {};
    if (LockIn::IsLockInTrace(trace)) {
      LockIn::GetName(number, name, static_cast<int32_t>(sizeof name));
      t = name;
    } else if (ChirpCalls::IsChirpTrace(trace)) {
      ChirpCalls::GetName(number, name, static_cast<int32_t>(sizeof name));
      t = name;
    } else if (PhotometryCalls::IsImagingTrace(trace)) {
      // Imaging names are numbered from an offset of 20: source number 21 asks for name 1.
      PhotometryCalls::GetName(number - 20, name);
      t = name;
    } else if (SECMBase::IsSecmTrace(trace)) {
      t = "SECM";
    } else if (Display::IsParametricXTrace(trace)) {
      t = "Parametric-X";
    } else if (Display::IsParametricYTrace(trace)) {
      t = "Parametric-Y";
    } else {
      t = "Virtual";
    }
  } else if ((flags & 2) != 0) {
    t = "Leak";
  } else {
    const int32_t n = trace->SourceNumber;
    switch (trace->SourceKind) {
      case 1: t = "Adc" + std::to_string(n); break;
      case 2: t = "DigWord"; break;
      case 3: t = "Dig" + std::to_string(n); break;
      case 4: t = n != 0 ? "Virtual" + std::to_string(n) : "Virtual"; break;
      default: t = "???"; break;
    }
    // The monitor suffixes add up: source kind 1, number 2 with bit 8 gives "Adc2-Imon", and with
    // bit 16 as well "Adc2-Imon-Vmon", or "-Emon" at the end for program kind 2.
    if ((flags & 8) != 0) t += "-Imon";
    if ((flags & 16) != 0) t += StimBase::ProgramKind == 2 ? "-Emon" : "-Vmon";
    if (Display::IsParametricXTrace(trace)) {
      t += "_Param-X";
    } else if (Display::IsParametricYTrace(trace)) {
      t += "_Param-Y";
    }
  }
  // Applies to derived and leak traces too, so it stands after all the branches.
  if (DataFile::SwapTrace(trace)) t += "_Swap";
  return t;
}

const char* DecodeYesNo(bool value) { return value ? "Yes" : "No"; }

void ModuleInit() {}

}  // namespace ShowViveroProcs
