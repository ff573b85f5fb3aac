/*
 * Writes test results as text lines with failure marks, and reads the limits they are judged by
 * from a text file. The value writers go through WriteString and WriteLn, which fill OutputBuffer
 * while Buffering is on and go straight to TestIO otherwise; the report file is fed from the
 * buffer, so unbuffered text does not reach it. For input, ReadLine loads InputBuffer and the
 * searches and parsers move InPosition along it, -1 meaning not found. The limits land in the
 * records that PutAndCompare checks. Both sides share FileError.
 */
#include "amplifier/q9calibration/Protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/TestIO.h"
#include "base/Decode.h"
#include "base/Encode.h"
#include "base/IOBytes.h"
#include "base/RealTime.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/TermIO.h"

namespace Protocol {

char OutputBuffer[kLines][kLineChars];
int32_t OutputIndex = 0;
bool Failed[kLines];
bool Buffering = false, WriteToFile = false, WriteToPrinter = false, DoCompare = true, ShowLimits = true;
int32_t TestErrors = 0;
bool FileError = false;
void (*WriteStateProc)() = nullptr;

IOBase::ByteFile InHandle;
char InputBuffer[kLineChars];
int32_t InPosition = 0;

namespace {

bool gInitialized = false;
// The output file, written beside an earlier file of its name and put in
// its place only once whole (CloseOutFile); the file layer's code of the
// first failure, given back to the caller at the close.
IOBytes::Replacement gOut;
// Kept apart from IOBase::Result, which later file calls may overwrite before the report is
// closed.
int16_t gFailure = IOBase::NoError;
void NoState() {}

// Stops at the terminator or at the capacity, so a text that fills its array without a terminator
// is still measured within bounds.
int32_t TextLength(Strings::CStr text) {
  int32_t n = 0;
  while (n < text.cap && text.p[n] != 0) ++n;
  return n;
}

void ResetBuffer() {
  OutputIndex = 0;
  OutputBuffer[0][0] = 0;
  Failed[0] = false;
}

// The next buffered line; a full buffer is written out first, so no line is
// lost however long a section runs between flushes.
void BufferLn() {
  if (OutputIndex >= kLines - 1) {
    bool was = Buffering;
    // Flush does nothing while Buffering is off, yet Save fills the buffer in that state too; the
    // flag is therefore raised for the call and put back afterwards.
    Buffering = true;
    Flush();
    Buffering = was;
  }
  ++OutputIndex;
  OutputBuffer[OutputIndex][0] = 0;
  Failed[OutputIndex] = false;
}

// Text beyond the line's room is cut without notice, keeping one character for the terminator.
void Append(Strings::CStr text) {
  char* line = OutputBuffer[OutputIndex];
  int32_t at = static_cast<int32_t>(std::strlen(line));
  int32_t n = TextLength(text);
  int32_t room = kLineChars - 1 - at;
  if (n > room) n = std::max(room, 0);
  std::memcpy(line + at, text.p, static_cast<size_t>(n));
  line[at + n] = 0;
}

// Writes buffered lines 1..OutputIndex to the Notebook and, while a file is
// open and writable, to the file.
void WriteBuffered() {
  for (int32_t i = 1; i <= OutputIndex; ++i) {
    TestIO::WriteLine(Strings::CStr(OutputBuffer[i], kLineChars));
    if (WriteToFile) {
      if (!IOBytes::WriteTextLine(gOut.file, OutputBuffer[i])) {
        // Only the first failure's code is kept. Clearing WriteToFile below stops further file
        // writes, while the remaining lines still go to TestIO.
        if (!FileError) gFailure = IOBase::Result;
        FileError = true;
        WriteToFile = false;
      }
    }
  }
  ResetBuffer();
}

// Negative decimals select scientific notation: -3 asks Decode for a width of 10, and the result
// is then padded on the left to the wanted width. Otherwise the value is written in fixed notation
// with that many decimals.
void WriteNumber(double value, int32_t width, int32_t decimals, bool trim, char* out, int32_t capacity) {
  out[0] = 0;
  Strings::Str s(out, capacity);
  if (decimals >= 0) {
    Decode::Fixed(value, s, width, decimals);
  } else {
    int32_t n = -decimals;
    char sci[64] = {};
    Decode::Scientific(value, sci, std::min(n + 7, 60));
    int32_t len = static_cast<int32_t>(std::strlen(sci));
    int32_t pad = std::max(0, std::min(width, capacity - 1) - len);
    for (int32_t i = 0; i < pad; ++i) out[i] = ' ';
    out[pad] = 0;
    std::strncat(out, sci, static_cast<size_t>(capacity - 1 - pad));
  }
  if (trim) {
    int32_t lead = 0;
    while (out[lead] == ' ') ++lead;
    // The regions overlap, hence memmove; the extra 1 carries the terminator along.
    std::memmove(out, out + lead, std::strlen(out + lead) + 1);
  }
}

// The limits themselves pass. The finite test is needed because a NaN compares false against both
// limits and would otherwise count as good.
bool Bad(double v, const TestValueRecord& r) { return !std::isfinite(v) || v < r.min || v > r.max; }

// One value of a group line; `failed` collects the line's verdict.
void Field(bool& failed, Strings::CStr label, Strings::CStr name, const TestValueRecord& r, double factor, int32_t width,
           int32_t decimals) {
  // The flag is set but not cleared here, so a good value later on the line cannot hide an earlier
  // bad one.
  if (PutAndCompare(label, name, r, factor, width, decimals)) failed = true;
}

struct LimitField {
  const char* label;
  const TestValueRecord* record;
  double factor;
  int32_t width, decimals;
};

// The failure mark and, when asked, the line of limits (flagged failed).
void Verdict(bool failed, std::initializer_list<LimitField> limits) {
  if (!failed) return;
  WriteFailed();
  if (!ShowLimits) return;
  WriteLn();
  for (const LimitField& l : limits) WriteLimits(Strings::CStr::Z(l.label), *l.record, l.factor, l.width, l.decimals, "");
  // WriteLn cleared the mark for the new line, so the limits line has to be flagged again by
  // itself.
  if (Buffering) Failed[OutputIndex] = true;
}

// The same on the current line: " (min/max) " and the failure mark.
void InlineVerdict(bool failed, const TestValueRecord& r, double factor, int32_t width, int32_t decimals) {
  if (!failed) return;
  if (ShowLimits) WriteLimits(" (", r, factor, width, decimals, ") ");
  WriteFailed();
}

}  // namespace

// ---- line primitives ----

void WriteString(Strings::CStr text) {
  if (Buffering) Append(text);
  else TestIO::WriteString(text);
}

void WriteLn() {
  if (Buffering) {
    BufferLn();
  } else {
    TestIO::WriteLn();
  }
  Failed[OutputIndex] = false;
}

void WriteLine(Strings::CStr text) {
  WriteLn();
  WriteString(text);
}

// Goes into the buffer whatever Buffering says. With Buffering off the lines wait there until the
// buffer fills or CloseOutFile writes them, since Flush passes them by.
void Save(int32_t lineEnds, Strings::CStr text) {
  Append(text);
  for (int32_t i = 0; i < lineEnds; ++i) BufferLn();
}

void Flush() {
  if (!Buffering) return;
  WriteBuffered();
}

// Empties the buffer, then leaves a blank line before the text; PutText below does the same
// without the blank line. With Buffering on, the text itself waits for the next flush.
void PutString(Strings::CStr text) {
  Flush();
  WriteLn();
  WriteLine(text);
}

void PutText(Strings::CStr text) {
  Flush();
  WriteLine(text);
}

// ---- files ----

void OpenOutFile(Strings::CStr name) {
  // An open report is finished under its own name before the buffer is reset, so its last lines
  // are not lost.
  if (gOut.active) CloseOutFile();
  ResetBuffer();
  // A new file beside an earlier one of the name: a disk that fills or a
  // folder that refuses the file leaves the earlier report whole, and never
  // a cut one in its place.
  const bool ok = IOBytes::BeginReplace(name, nullptr, gOut);
  if (!ok) gFailure = IOBase::Result;
  WriteToFile = ok;
  FileError = !ok;
}

void CloseOutFile() {
  if (gOut.active) {
    WriteLn();
    // Called directly rather than through Flush, so that lines left by Save are written with
    // Buffering off as well.
    WriteBuffered();
    // Tested after the last lines are written, since that write can fail too. Only a report
    // without an error replaces the earlier one.
    if (FileError) {
      IOBytes::AbandonReplace(gOut);
    } else if (!IOBytes::CommitReplace(gOut)) {
      gFailure = IOBase::Result;
      FileError = true;
    }
  }
  // The caller tells the user why the file was not written.
  if (FileError) IOBase::Result = gFailure;
  WriteToFile = false;
  ResetBuffer();
}

// ---- header ----

void WriteHeader(bool protocol, Strings::CStr title1, Strings::CStr title2, Strings::CStr name) {
  // Nothing is written when neither a file nor a printer is chosen. The legend of units goes out
  // when protocol is false, the version line when it is true.
  if (!WriteToFile && !WriteToPrinter) return;
  WriteLn();
  WriteLn();
  if (TextLength(title1) > 0) WriteLine(title1);
  if (TextLength(title2) > 0) WriteLine(title2);
  char text[kLineChars] = "Test Protocol - ";
  Strings::Concat(text, name);
  WriteLine(text);
  // The day the protocol was written, from the wall clock: the test's own
  // timings may run on the board's clock, which knows no date.
  char date[64] = {};
  RealTime::ToDate(RealTime::GetTime(), date, true, false);
  char dateLine[kLineChars] = "Date - ";
  Strings::Concat(dateLine, date);
  WriteLine(dateLine);
  if (protocol) {
    char created[kLineChars] = "Created by ";
    Strings::Concat(created, MacEnv::Version);
    WriteLine(created);
  } else {
    WriteLn();
    static const char* const kLegend[] = {
        "Units:    Gain    : dimensionless ratio",
        "          Offset  : mV",
        "          Noise   : mV rms",
        "          Max     : maximum range in mV",
        "          Min     : minimum range in mV",
        "          Offset  : offset from zero in mV at mid-range",
        "          Noise   : mV rms",
        "          Fo      : Hz",
        "          Q       : dimensionless",
        "          Tau     : micro-seconds",
        "          Amp     : ",
        "          Base    : ",
    };
    for (const char* line : kLegend) WriteLine(Strings::CStr::Z(line));
  }
  Flush();
}

// ---- value writers ----

void WriteReal(double value, int32_t width, int32_t decimals, bool trim) {
  char text[kLineChars];
  WriteNumber(value, width, decimals, trim, text, kLineChars);
  WriteString(text);
}

// The comparison uses the stored value and limits; factor serves the display alone, so 0.0025 with
// a factor of 1000 is judged as 0.0025 and shown as 2.50. A failing value adds one to TestErrors
// and has its name capitalized, which still shows in a plain text file where highlighting is lost.
// With DoCompare off nothing fails.
bool PutAndCompare(Strings::CStr label, Strings::CStr name, const TestValueRecord& record, double factor,
                   int32_t width, int32_t decimals) {
  WriteString(label);
  bool failed = DoCompare && Bad(record.value, record);
  if (failed) {
    if (Buffering) Failed[OutputIndex] = true;
    char caps[kLineChars] = {};
    Strings::Capitalize(name, caps);
    TermIO::SetHighlight(true);
    ++TestErrors;
    WriteString(caps);
  } else {
    WriteString(name);
  }
  WriteReal(record.value * factor, width, decimals, false);
  // Switched off after the number, so the highlight covers both the name and the value of a
  // failing entry.
  TermIO::SetHighlight(false);
  return failed;
}

// Writes the limits with the same factor as the value and without padding: -0.005 and 0.005 with a
// factor of 1000 and two decimals give -5.00/5.00.
void WriteLimits(Strings::CStr label, const TestValueRecord& record, double factor, int32_t width, int32_t decimals,
                 Strings::CStr trailer) {
  WriteString(label);
  WriteReal(record.min * factor, width, decimals, true);
  WriteString("/");
  WriteReal(record.max * factor, width, decimals, true);
  WriteString(trailer);
}

void WriteRealScaled(Strings::CStr label, const TestValueRecord& record, double factor, int32_t width,
                     int32_t decimals) {
  bool failed = PutAndCompare(label, "", record, factor, width, decimals);
  InlineVerdict(failed, record, factor, width, decimals);
}

void WriteRealValue(const TestValueRecord& record) { WriteRealScaled("", record, 1, 12, -3); }

void WriteGain(const TestValueRecord& record) {
  bool failed = PutAndCompare(" ", "Gain", record, 1, 9, 3);
  InlineVerdict(failed, record, 1, 9, 3);
}

// The display factors of the group writers are the inverse of those in the matching readers: 1000
// here against 0.001 in ReadTransfer. Change both together, or a printed limit no longer agrees
// with the number in the input file.
void WriteTransfer(const TransferRecord& g) {
  WriteLn();
  bool failed = false;
  Field(failed, " ", "Gain", g.gain, 1, 9, 3);
  Field(failed, "    ", "Offset", g.offset, 1000, 9, 2);
  Field(failed, "    ", "Noise", g.noise, 1000, 7, 2);
  Verdict(failed, {{" Gain ", &g.gain, 1, 9, 3}, {"  Offset ", &g.offset, 1000, 9, 2}, {"  Noise ", &g.noise, 1000, 9, 2}});
}

void WriteOffsetDac(const OffsetDacRecord& g) {
  WriteLn();
  bool failed = false;
  Field(failed, " ", "Dac", g.dac, 1, 9, 2);
  Field(failed, "    ", "Offset", g.offset, 1000, 9, 2);
  Field(failed, "    ", "Noise", g.noise, 1000, 7, 2);
  Verdict(failed, {{" Dac ", &g.dac, 1, 9, 3}, {"  Offset ", &g.offset, 1000, 9, 2}, {"  Noise ", &g.noise, 1000, 7, 2}});
}

void WriteSpan(const SpanRecord& g) {
  WriteLn();
  bool failed = false;
  Field(failed, " ", "Min ", g.min, 1000, 8, 1);
  Field(failed, "   ", "Max ", g.max, 1000, 8, 1);
  Field(failed, "   ", "Offset ", g.offset, 1000, 9, 2);
  Field(failed, "   ", "Noise", g.noise, 1000, 7, 2);
  Verdict(failed, {{" Min ", &g.min, 1000, 8, 1},
                   {"  Max ", &g.max, 1000, 8, 1},
                   {"  Offset ", &g.offset, 1000, 9, 2},
                   {"  Noise ", &g.noise, 1000, 8, 2}});
}

void WriteFQ(const FQRecord& g) {
  WriteLn();
  bool failed = false;
  Field(failed, " ", "Fo", g.fo, 1, 11, -3);
  Field(failed, "    ", " Q", g.q, 1, 7, 2);
  Verdict(failed, {{" Fo ", &g.fo, 1, 11, -3}, {"    Q ", &g.q, 1, 7, 2}});
}

void WriteRisetime(const RisetimeRecord& g) {
  WriteLn();
  bool failed = false;
  Field(failed, " ", "Amp", g.amplitude, 1, 7, 3);
  Field(failed, "    ", " y1", g.y1, 1, 7, 3);
  Field(failed, "    ", " y2", g.y2, 1, 7, 3);
  Field(failed, "    ", " y3", g.y3, 1, 7, 3);
  Verdict(failed, {{" Amp ", &g.amplitude, 1, 11, -3},
                   {"    y1 ", &g.y1, 1, 11, -3},
                   {"    y2 ", &g.y2, 1, 11, -3},
                   {"    y3 ", &g.y3, 1, 11, -3}});
}

// Tau is held in seconds and shown in microseconds, the reverse of the 1e-6 in ReadExponential.
void WriteExponential(const ExponentialRecord& g) {
  WriteLn();
  bool failed = false;
  Field(failed, " ", "Tau", g.tau, 1e6, 9, 2);
  Field(failed, "   ", "Amp", g.amplitude, 1, 9, 2);
  Field(failed, "   ", "Base", g.base, 1, 9, 2);
  Verdict(failed, {{" Tau ", &g.tau, 1e6, 9, 2}, {"  Amp ", &g.amplitude, 1, 9, 2}, {"  Base ", &g.base, 1, 9, 2}});
}

// A test that was not performed leaves no line and no error. A failed one is counted here, even
// with DoCompare off, because the flag does not pass through PutAndCompare.
void WriteBool(Strings::CStr label, const BoolRecord& flags, bool newLineFirst) {
  if (!flags.performed) return;
  Flush();
  if (newLineFirst) WriteLn();
  WriteLine(label);
  if (flags.passed) {
    WriteString(" is OK");
  } else {
    ++TestErrors;
    WriteFailed();
  }
}

// Writes the mark without counting; TestErrors is raised by PutAndCompare and WriteBool.
void WriteFailed() {
  WriteString("  ");
  TermIO::SetHighlight(true);
  WriteString("FAILED");
  TermIO::SetHighlight(false);
}

// The number counts failing values, not lines: a transfer line with both gain and noise out of
// range adds two.
void WriteErrorNumber() {
  if (!DoCompare) return;
  if (TestErrors < 1) {
    PutString("No error conditions found.");
    return;
  }
  char text[kLineChars] = "Failed parameters: ";
  Decode::Integer(TestErrors, text, 0);
  PutString(text);
}

// ---- input side ----

void OpenInFile(Strings::CStr name) {
  // The line buffer is emptied because FindString looks at the current line before reading on, and
  // would otherwise find a key in the previous file's text.
  InputBuffer[0] = 0;
  InPosition = 0;
  if (InHandle.isOpen) (void)IOBytes::Close(InHandle);  // only read: a failed close loses nothing
  InHandle = IOBase::ByteFile{};
  FileError = !IOBytes::Open(name, nullptr, IOBase::OpenRead, InHandle);
  UnreadLimits = 0;
  FirstUnreadLine[0] = 0;
}

void CloseInFile() {
  if (InHandle.isOpen) (void)IOBytes::Close(InHandle);  // only read: a failed close loses nothing
}

// A failed read, the end of the file included, sets FileError, and from then on each call returns
// false until the flag is cleared, as OpenInFile does on success.
bool ReadLine() {
  InPosition = 0;
  if (!InHandle.isOpen) return false;
  // Passed in as the room for text and used afterwards as the length at which the line is
  // terminated.
  int32_t count = kLineChars - 1;
  if (!FileError) {
    if (IOBytes::ReadLine(InHandle, count, InputBuffer)) {
      InputBuffer[std::clamp(count, 0, kLineChars - 1)] = 0;
    } else {
      FileError = true;
      InputBuffer[0] = 0;
    }
  }
  return !FileError;
}

namespace {
// Returns the offset from the start of InputBuffer, not from the given position. An empty key is
// refused, since strstr would report a match at once.
int32_t Search(const char* key, int32_t from) {
  if (from < 0 || key[0] == 0) return -1;
  int32_t len = static_cast<int32_t>(std::strlen(InputBuffer));
  if (from > len) return -1;
  const char* hit = std::strstr(InputBuffer + from, key);
  return hit == nullptr ? -1 : static_cast<int32_t>(hit - InputBuffer);
}

std::string Key(Strings::CStr key) { return std::string(key.p, static_cast<size_t>(TextLength(key))); }
}  // namespace

// Starts with the line already loaded, from its first column whatever InPosition is, then reads
// on. On a hit InPosition stands just behind the key: 4 for "Gain" at the start of a line. The
// match is case-sensitive.
void FindString(Strings::CStr key) {
  std::string k = Key(key);
  for (;;) {
    int32_t at = Search(k.c_str(), 0);
    if (at >= 0) {
      InPosition = at + static_cast<int32_t>(k.size());
      return;
    }
    if (!ReadLine()) break;
  }
  InPosition = -1;
}

bool FindBeginning(Strings::CStr key, Strings::CStr message) {
  FindString(key);
  if (InPosition >= 0) return true;
  FileError = true;
  Alert::Beep();
  Alert::OK(message);
  TermIO::WriteLine(message);
  CloseInFile();
  return false;
}

// Looks on the current line only, from InPosition onwards, so several keys must be asked for in
// the order they stand there. A missing key sets InPosition to -1, which makes further requests
// fail until another line is read or a key is found by FindString.
bool GetMinMax(Strings::CStr key, TestValueRecord& record, double factor) {
  std::string k = Key(key);
  int32_t at = Search(k.c_str(), InPosition);
  if (at < 0) {
    InPosition = -1;
    return false;
  }
  InPosition = at + static_cast<int32_t>(k.size());
  return NextMinMax(record, factor);
}

namespace {
char At() { return InPosition >= 0 && InPosition < kLineChars ? InputBuffer[InPosition] : 0; }
void SkipBlanks() {
  while (InPosition >= 0 && InPosition < kLineChars - 1 && InputBuffer[InPosition] == ' ') ++InPosition;
}
bool PlusMinus(char c) {
  // Where char is signed, bytes above 0x7F are negative and would not equal these constants
  // without the cast.
  auto b = static_cast<unsigned char>(c);
  return c == '#' || b == 0xB1 || b == 0xF1;
}
}  // namespace

// Reads one number at InPosition and stops at the first character that cannot belong to it, such
// as '/' or '%'. "-1.5E-3" with a factor of 0.001 gives -1.5e-6. When it returns false the value
// is untouched, though InPosition may have moved.
bool ExtractValue(double& value, double factor) {
  if (InPosition < 0) return false;
  SkipBlanks();
  if (At() == 0) return false;
  // A run of question marks stands for a value not given: the call succeeds and the caller's
  // number stays as it was.
  if (At() == '?') {
    while (InPosition < kLineChars && InputBuffer[InPosition] == '?') ++InPosition;
    if (InPosition >= kLineChars) {
      InPosition = kLineChars - 1;
      return false;
    }
    return true;
  }
  char text[kLineChars] = {};
  int32_t n = 0;
  bool negative = false;
  // The text cannot overrun its array: it takes at most one character per input position, and the
  // loop ends one position early, which leaves a place for the terminator.
  for (; InPosition < kLineChars - 1; ++InPosition) {
    char c = InputBuffer[InPosition];
    if ((c >= '0' && c <= '9') || c == '+' || c == '.') {
      text[n++] = c;
    } else if (c == 'E' || c == 'e') {
      text[n++] = 'E';
    } else if (c == '-') {
      // A minus right after the E belongs to the exponent; one met elsewhere gives the sign of the
      // whole number and is applied after the conversion.
      if (n > 0 && text[n - 1] == 'E') text[n++] = '-';
      else negative = true;
    } else {
      break;
    }
  }
  if (n == 0) return false;
  text[n] = 0;
  double number = 0;
  if (Encode::Real(Strings::CStr(text, n + 1), number) != -1) return false;
  value = factor * number;
  if (negative) value = -value;
  return true;
}

namespace {
bool ReadMinMax(TestValueRecord& record, double factor);
}  // namespace

int32_t UnreadLimits = 0;
char FirstUnreadLine[kLineChars] = {};

bool NextMinMax(TestValueRecord& record, double factor) {
  const bool atKey = InPosition >= 0;
  const bool ok = ReadMinMax(record, factor);
  // Counts entries whose key was found but whose limits could not be read, and keeps the line of
  // the first. A key that is absent is not counted, as GetMinMax returns before coming here.
  if (!ok && atKey && UnreadLimits++ == 0) std::memcpy(FirstUnreadLine, InputBuffer, kLineChars);
  return ok;
}

namespace {

// Accepts "<x" for -|x| to |x|, ">x" for a lower limit alone, "a/b" for a pair, and "a#t" or
// "a#t%" for a nominal value with a tolerance. With a factor of 0.001, "<5" gives -0.005 to 0.005.
// A false return can leave min already changed.
bool ReadMinMax(TestValueRecord& record, double factor) {
  if (InPosition < 0) return false;
  SkipBlanks();
  char c = At();
  if (c == '\t') {
    TermIO::WriteLine("WARNING: TABs are not allowed here! Please uses SPACEs instead.");
    return false;
  }
  if (c == '<') {
    ++InPosition;
    double x = record.max;
    if (!ExtractValue(x, 1)) return false;
    record.max = std::fabs(factor * x);
    record.min = -record.max;
    return true;
  }
  if (c == '>') {
    ++InPosition;
    return ExtractValue(record.min, factor);
  }
  bool numeric = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '?' || c == 'E' || c == 'e';
  if (!numeric) return false;
  if (!ExtractValue(record.min, factor)) return false;
  double nominal = record.min;
  SkipBlanks();
  c = At();
  if (c == 0) return false;
  if (c == '/') {
    ++InPosition;
    if (!ExtractValue(record.max, factor)) return false;
  } else if (PlusMinus(c)) {
    ++InPosition;
    SkipBlanks();
    bool unknown = At() == '?';
    double t = record.max;
    // Read unscaled, because whether t is a percentage shows only at the character after it.
    // "2#5%" gives 1.9 to 2.1 with a factor of 1; "10#2" with 0.001 gives 0.008 to 0.012, the
    // factor being applied to t below.
    if (!ExtractValue(t, 1)) return false;
    if (At() == '%') {
      ++InPosition;
      if (!unknown) {
        record.max = nominal * (1 + t / 100);
        record.min = nominal * (1 - t / 100);
      }
    } else {
      record.max = nominal + factor * t;
      record.min = nominal - factor * t;
    }
  } else {
    return false;
  }
  // Needed for pairs written the other way round and for negative nominals: "-2#10%" first gives
  // max = -2.2 and min = -1.8.
  if (record.min > record.max) std::swap(record.min, record.max);
  return true;
}

}  // namespace

void ReadRealValue(TestValueRecord& record, double factor) {
  record.min = -1e20;
  record.max = 1e20;
  (void)NextMinMax(record, factor);  // a value missing from the file keeps the open range set before reading
}

namespace {
void Defaults(std::initializer_list<TestValueRecord*> records) {
  for (TestValueRecord* r : records) {
    r->min = -1e20;
    r->max = 1e20;
  }
}
struct KeyField {
  const char* key;
  TestValueRecord* record;
  double factor;
};
// Opens the ranges of the whole group before reading, so an entry the line does not reach accepts
// any ordinary value instead of keeping old limits. The keys are then taken from left to right,
// and the first failure ends the group.
bool ReadGroup(std::initializer_list<KeyField> keys) {
  for (const KeyField& k : keys) Defaults({k.record});
  if (!ReadLine()) return false;
  for (const KeyField& k : keys)
    if (!GetMinMax(Strings::CStr::Z(k.key), *k.record, k.factor)) return false;
  return true;
}
}  // namespace

bool ReadTransfer(TransferRecord& g) {
  return ReadGroup({{"Gain", &g.gain, 1}, {"Offset", &g.offset, 0.001}, {"Noise", &g.noise, 0.001}});
}

bool ReadOffsetDac(OffsetDacRecord& g) {
  return ReadGroup({{"Dac", &g.dac, 1}, {"Offset", &g.offset, 0.001}, {"Noise", &g.noise, 0.001}});
}

bool ReadSpan(SpanRecord& g) {
  return ReadGroup(
      {{"Min", &g.min, 0.001}, {"Max", &g.max, 0.001}, {"Offset", &g.offset, 0.001}, {"Noise", &g.noise, 0.001}});
}

// The blank in "Q " is part of the key, so a Q followed directly by a sign or digit is not found;
// the y keys of ReadRisetime work likewise.
bool ReadFQ(FQRecord& g) { return ReadGroup({{"Fo", &g.fo, 1}, {"Q ", &g.q, 1}}); }

bool ReadRisetime(RisetimeRecord& g) {
  return ReadGroup({{"Amp", &g.amplitude, 1}, {"y1 ", &g.y1, 1}, {"y2 ", &g.y2, 1}, {"y3 ", &g.y3, 1}});
}

bool ReadExponential(ExponentialRecord& g) {
  return ReadGroup({{"Tau", &g.tau, 1e-6}, {"Amp", &g.amplitude, 1}, {"Base", &g.base, 1}});
}

// With readLine false the search goes on from InPosition in the line already loaded, so a gain can
// follow other entries there.
bool ReadGain(TestValueRecord& record, bool readLine) {
  Defaults({&record});
  if (readLine && !ReadLine()) return false;
  return GetMinMax("Gain", record, 1);
}

// Looks ahead in the open file for the section of the present board type and copies its factors
// into ADMeasure, then puts file position, line, InPosition and FileError back so the caller's
// reading continues undisturbed. An unlisted board type returns before anything has moved.
void ReadCalibFactors() {
  int32_t position = 0;
  if (!InHandle.isOpen || !IOBytes::GetPosition(InHandle, position)) return;
  bool savedError = FileError;
  char savedLine[kLineChars];
  std::memcpy(savedLine, InputBuffer, kLineChars);
  int32_t savedPosition = InPosition;
  const char* key = nullptr;
  switch (Vrl::GetBoardType()) {
    case 0: key = "Vrl16-Calib"; break;
    case 1: key = "Vrl18-Calib"; break;
    case 2: key = "Mdk1600-Calib"; break;
    case 3: key = "Mdk88-Calib"; break;
    default: return;
  }
  FindString(Strings::CStr::Z(key));
  if (InPosition >= 0) {
    struct Entry {
      const char* key;
      double* value;
    };
    const Entry entries[] = {{"DA-AD_Delay", &ADMeasure::DacToAdcDelay},
                             {"InFilterTau", &ADMeasure::InputFilterTau},
                             {"OutFilterTau", &ADMeasure::OutputFilterTau},
                             {"SampleCorr", &ADMeasure::SampleCorrection}};
    for (const Entry& e : entries) {
      // Each search starts at the current line and goes forward, so factors on separate lines must
      // stand in the order of the table. The first one missing ends the loop; those already read
      // stay in force.
      FindString(Strings::CStr::Z(e.key));
      if (InPosition < 0 || !ExtractValue(*e.value, 1)) break;
    }
  }
  bool back = IOBytes::SetPosition(InHandle, IOBytes::FromStart, position);
  // A search that ran to the end of the file has set FileError, which would block later reads, so
  // the saved state returns. If the position could not be restored the error stays set, and no
  // line is read from the wrong place.
  FileError = back ? savedError : true;
  std::memcpy(InputBuffer, savedLine, kLineChars);
  InPosition = savedPosition;
}

void InitModule() {
  // An unfinished report is dropped, not committed, so an earlier file of that name stays as it
  // was.
  if (gOut.active) IOBytes::AbandonReplace(gOut);
  if (InHandle.isOpen) (void)IOBytes::Close(InHandle);  // only read: a failed close loses nothing
  InHandle = IOBase::ByteFile{};
  ResetBuffer();
  Buffering = WriteToFile = WriteToPrinter = false;
  DoCompare = ShowLimits = true;
  TestErrors = 0;
  FileError = false;
  // An empty procedure instead of null, so the pointer can be called before a real one is
  // installed.
  WriteStateProc = &NoState;
  InputBuffer[0] = 0;
  InPosition = 0;
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  TestIO::ModuleInit();
  IOBytes::ModuleInit();
  Decode::ModuleInit();
  Encode::ModuleInit();
  // Comes last, after the modules it relies on are set up; the flag above keeps a second call from
  // resetting a session in progress.
  InitModule();
}

}  // namespace Protocol
