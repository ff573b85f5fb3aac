/*
 * Reads and writes the configuration as lines of a key and its value, with the same routines for
 * both directions; TextFile::ToDisk tells which one runs. Process drives a pass in file order:
 * header, main key table, module sections, GLPParams, check sum. ProcessKeys walks a table of rows
 * and hands each field to the routine for its form. The routines share TextFile::Line as their one
 * line buffer and TextFile::ErrorNumber as the error of the pass, which stops the table walk. The
 * header comes first because the layout version, the index base and the corrections for FileOS 1
 * are taken from it. Read accepts the header before it resets the settings and loads them.
 */
#include "config/SetupFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/EncodeUt.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/Strings.h"
#include "base/SysLib.h"
#include "base/TellTaleFile.h"
#include "base/TextFile.h"
#include "config/SetupProcs.h"
#include "records/StimBase.h"
#include "hooks/ChirpCalls.h"
#include "hooks/LockInCalls.h"
#include "hooks/PhotometryCalls.h"
#include "hooks/SettingsCalls.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace SetupFile {

namespace {

using SetupKeys::Form;
using SetupKeys::Key;
using SetupKeys::Loop;
using Strings::CStr;
using Strings::Str;

// Room for a row's name together with the loop number that ProcessOne appends to it.
constexpr int32_t KeyCapacity = 160;
// Names from the file and the known names they are compared with use buffers of this same size, at
// most 31 characters and the closing 0.
constexpr int32_t NameCapacity = 32;
// ReadHeader needs this many bytes to tell a text file from a binary one; a shorter file is
// refused as unreadable.
constexpr int32_t HeaderBytes = 28;

// Files of version 931 or below, in a read pass: index base 1, the short
// trace and value tables.
bool oldLayout = false;

// These views share one buffer: the writers build a line in it and the readers parse it in place.
// The next StartLine or FindLine replaces its content, so a line must be finished before another
// key is handled.
Str LineStr() { return Str(TextFile::Line, TextFile::LineCapacity); }
CStr LineCStr() { return CStr(TextFile::Line, TextFile::LineCapacity); }
int32_t LineLength() { return Strings::Length(LineCStr()); }
bool Failed() { return TextFile::ErrorNumber != 0; }

// Replaces whatever the line buffer held; the values are then appended behind the blank.
void StartLine(CStr key) {
  Strings::Assign(LineStr(), key);
  Strings::Concat(LineStr(), " ");
}

// The text follows the quoted key directly, so callers begin it with a colon: key ADBoard and ":
// ADBoard incorrect." give "ADBoard": ADBoard incorrect.
void SetError(CStr key, const char* text) {
  TextFile::ErrorNumber = -1;
  Str d(TextFile::ErrorDescr, sizeof TextFile::ErrorDescr);
  Strings::Assign(d, "\"");
  Strings::Concat(d, key);
  Strings::Concat(d, "\"");
  Strings::Concat(d, CStr::Z(text));
}

// Looks at the header in Setup::Settings, so the header must have been read into that record
// before a path or a window position is corrected.
bool OlderSystem() { return Setup::Settings.Header.FileOS == 1; }

// Only positions read from a file with FileOS 1 move: 100 becomes 114, while 0 stays 0. When
// writing, the value passes unchanged.
int16_t FixedWindowTop(int16_t top) {
  if (!TextFile::ToDisk && OlderSystem() && top != 0) return static_cast<int16_t>(top + 14);
  return top;
}

// Skips blanks, at most one comma, and blanks again.
void SkipSeparator(int32_t& pos) {
  const int32_t n = LineLength();
  while (pos < n && (TextFile::Line[pos] == ' ' || TextFile::Line[pos] == '\t')) ++pos;
  // Just one comma is passed: in "1,,2" the position stops on the second comma, so the empty value
  // is not silently skipped and later values do not shift.
  if (pos < n && TextFile::Line[pos] == ',') ++pos;
  while (pos < n && (TextFile::Line[pos] == ' ' || TextFile::Line[pos] == '\t')) ++pos;
}

// Whether a value of a line of several values ends at pos: only blanks
// stand before the comma that separates it from the next one or before the
// line's end. Digits run into a word or a second number ("12abc", "1,5"
// read as "1" and "5" would shift every later value) end no value.
bool EndsValue(int32_t pos) {
  const int32_t n = LineLength();
  while (pos < n && (TextFile::Line[pos] == ' ' || TextFile::Line[pos] == '\t')) ++pos;
  return pos >= n || TextFile::Line[pos] == ',';
}

// Whether only blanks stand from pos to the line's end: behind the last
// value of a line, a further value is no part of it.
bool AtLineEnd(int32_t pos) {
  const int32_t n = LineLength();
  while (pos < n && (TextFile::Line[pos] == ' ' || TextFile::Line[pos] == '\t')) ++pos;
  return pos >= n;
}

// The next integer of a line of several values; value changes only when
// the whole value reads.
bool NextInteger(int32_t& pos, int32_t& value) {
  // pos is not put back when the read fails; callers give up the whole line then.
  SkipSeparator(pos);
  int32_t v = 0;
  if (!EncodeNext::Integer(LineCStr(), pos, v) || !EndsValue(pos)) return false;
  value = v;
  return true;
}

// The next real, as the writer writes it: the decimal point is a point (a
// comma separates values here); value changes only when the whole value
// reads.
bool NextReal(int32_t& pos, double& value) {
  SkipSeparator(pos);
  // The comma setting is shared with other number reading, so it is put back right after the
  // conversion, before any of the returns below.
  const bool permitted = EncodeUt::AllowComma(false);
  double v = 0.0;
  const bool ok = EncodeNext::Real(LineCStr(), pos, v);
  (void)EncodeUt::AllowComma(permitted);  // gives back the setting just replaced
  if (!ok || !EndsValue(pos)) return false;
  value = v;
  return true;
}

// NextReal of a factor, an offset or a margin: NAN and INF are no such.
bool NextFiniteReal(int32_t& pos, double& value) {
  // NextReal alone lets NAN and INF through, as ProcessParam uses it for the default value; the
  // local copy keeps value unchanged until the finite test has passed.
  double v = value;
  if (!NextReal(pos, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// A real with `digits` significant digits; with 16, a value those do not
// give back (0.1 + 0.2) gets the 17 that do.
void AppendReal(double value, int32_t digits) {
  // Marks where this number begins in the line, so that it can be read back alone and, if need be,
  // cut off and written again.
  const int32_t at = LineLength();
  Decode::Scientific(value, LineStr(), digits + 6);
  // Other digit counts, such as the 9 of the printer margins, are written without the read-back.
  // NAN must leave here too, since it never compares equal to itself.
  if (digits != 16 || !std::isfinite(value)) return;
  int32_t pos = at;
  double back = 0.0;
  const bool permitted = EncodeUt::AllowComma(false);
  const bool read = EncodeNext::Real(LineCStr(), pos, back);
  (void)EncodeUt::AllowComma(permitted);  // gives back the setting just replaced
  if (read && back == value) return;
  // Cuts the line back to where the number began. For 0.1 + 0.2 the 16 digits read back as 0.3,
  // which differs, so the number is written once more with one digit more.
  TextFile::Line[at] = 0;
  Decode::Scientific(value, LineStr(), digits + 7);
}

// Works on a copy, so the text in the settings keeps its double quotes and only the file gets
// single ones.
void AppendQuoted(CStr text) {
  char copy[256];
  Str c(copy, sizeof copy);
  Strings::Assign(c, text);
  MakeQuotable(c);
  Strings::Concat(LineStr(), "\"");
  Strings::Concat(LineStr(), c);
  Strings::Concat(LineStr(), "\"");
}

// The next text between double quotes from pos; pos := behind its closing
// quote.
bool GetNextString(CStr key, Str text, int32_t& pos) {
  // Everything before the opening quote is passed over, commas included, so callers need no
  // SkipSeparator before a text.
  const int32_t n = LineLength();
  while (pos < n && TextFile::Line[pos] != '"') ++pos;
  if (pos >= n) {
    TextFile::QuoteNotFound(key);
    return false;
  }
  ++pos;
  int32_t count = 0;
  while (pos < n && TextFile::Line[pos] != '"') {
    // A text too long for its field fails instead of being cut; the capacity includes the closing
    // 0, so a field of 8 takes 7 characters. By then text holds characters without a closing 0,
    // which is why callers read into a copy of their record.
    if (count >= text.cap - 1) {
      TextFile::InputOverflow(key);
      return false;
    }
    text.p[count++] = TextFile::Line[pos++];
  }
  if (pos >= n) {
    TextFile::QuoteNotFound(key);
    return false;
  }
  text.p[count] = 0;
  ++pos;
  return true;
}

// The text behind the opening quote of the key's line, a final quote
// dropped, at most capacity-1 characters. FALSE when the key is missing or
// the line holds no opening quote (pass error).
bool ReadQuotedName(CStr key, Str name) {
  int32_t pos = 0;
  if (!TextFile::FindLine(key, pos)) return false;
  if (TextFile::Line[pos] != '"') {
    TextFile::QuoteNotFound(key);
    return false;
  }
  // Takes everything from behind the opening quote to the end of the line, so double quotes inside
  // the name survive. For "Abc" that is 4 characters, and the next line drops the final quote to
  // leave 3.
  int32_t n = LineLength() - (pos + 1);
  // Without the test for n > 0, a line that ends with its opening quote would have that same quote
  // counted as the closing one, giving -1.
  if (n > 0 && TextFile::Line[LineLength() - 1] == '"') --n;
  n = std::min(n, name.cap - 1);
  std::memcpy(name.p, TextFile::Line + pos + 1, static_cast<size_t>(n));
  name.p[n] = 0;
  return true;
}

// The name needs no MakeQuotable, because ReadQuotedName reads to the end of the line and not to
// the next quote.
void WriteQuotedName(CStr key, CStr name) {
  StartLine(key);
  Strings::Concat(LineStr(), "\"");
  Strings::Concat(LineStr(), name);
  Strings::Concat(LineStr(), "\"");
  TextFile::WriteLine();
}

// Shows the message and, below an empty line, the error text of the pass just ended; it must
// therefore run before another pass replaces that text.
void ErrorAlert(const char* message) {
  char text[300];
  Str t(text, sizeof text);
  Strings::Assign(t, CStr::Z(message));
  Strings::Concat(t, Alert::LF);
  Strings::Concat(t, Alert::LF);
  Strings::Concat(t, CStr(TextFile::ErrorDescr, sizeof TextFile::ErrorDescr));
  Alert::OK(t);
}

void FailedAlert(const char* message, bool ioError) {
  Alert::Beep();
  if (ioError) Alert::IOError(CStr::Z(message));
  else Alert::OK(CStr::Z(message));
}

// One row of a key table for the key text `key` and the field at `field`.
void ProcessRow(const Key& row, CStr key, void* field) {
  // The casts are unchecked: the form of a row must match the type of the field its `at` delivers.
  // For texts row.size is the capacity of the field, for Bytes the number of bytes.
  switch (row.form) {
    case Form::Int16: TextFile::ProcessInt16(key, *static_cast<int16_t*>(field)); break;
    case Form::Int32: TextFile::ProcessInt32(key, *static_cast<int32_t*>(field)); break;
    case Form::Int8: TextFile::ProcessByte(key, *static_cast<int8_t*>(field)); break;
    case Form::UInt8: TextFile::ProcessOrdOfChar(key, *static_cast<char*>(field)); break;
    case Form::Set16: TextFile::ProcessSet16(key, *static_cast<uint16_t*>(field)); break;
    case Form::Bool: TextFile::ProcessBool(key, *static_cast<bool*>(field)); break;
    case Form::Real: ProcessFiniteReal(key, *static_cast<double*>(field)); break;
    case Form::AnyReal: TextFile::ProcessLongReal(key, *static_cast<double*>(field)); break;
    case Form::Color: TextFile::ProcessColor(key, *static_cast<Setup::RGB*>(field)); break;
    case Form::Char: TextFile::ProcessChar(key, *static_cast<char*>(field)); break;
    case Form::Text: ProcessText(key, Str(static_cast<char*>(field), row.size)); break;
    case Form::Name: TextFile::ProcessString(key, Str(static_cast<char*>(field), row.size)); break;
    case Form::Path: ProcessPath(key, Str(static_cast<char*>(field), row.size)); break;
    case Form::Bytes: TextFile::ProcessByteArray(key, static_cast<uint8_t*>(field), row.size); break;
    case Form::WDescr: ProcessWDescr(key, *static_cast<Setup::WDescr*>(field), false); break;
    case Form::FrameWDescr: ProcessWDescr(key, *static_cast<Setup::WDescr*>(field), true); break;
    case Form::WindowTop: ProcessWindowTop(key, *static_cast<int16_t*>(field)); break;
    // The name is translated with the AmplVersion that the settings hold at this moment of the
    // pass.
    case Form::Amplifier:
      ProcessAmplifier(key, *static_cast<uint8_t*>(field), Setup::Settings.AmplVersion);
      break;
    case Form::ADBoard: ProcessADBoard(key, *static_cast<uint8_t*>(field)); break;
    case Form::Separator: ProcessASCIISeparator(key, Str(static_cast<char*>(field), row.size)); break;
    case Form::Dac: ProcessDac(key, *static_cast<Setup::DacDescriptor*>(field)); break;
    case Form::Param: ProcessParam(key, *static_cast<Setup::ParamDescriptor*>(field)); break;
    case Form::Printer: ProcessPrinterParams(key, *static_cast<Setup::PrinterParamsRecord*>(field)); break;
    // its keys run in this pass: an error stays in the pass's error number, checked when the pass ends
    case Form::Serial: (void)SettingsCalls::SerialProcessSettings(); break;
    case Form::LoopBegin:
    // ProcessKeys handles the loop markers itself; one that still arrives here has no field and no
    // line.
    case Form::LoopEnd: break;
  }
}

// A row has a line in the file only if its kinds hold the bit of the running program: kinds 5
// (binary 101) fits ProgramKind 0 and 2. For such a row the rule runs after reading and is left
// out when writing. For a row that does not fit, the rule runs in both directions.
void ProcessOne(const Key& row, void* base, int32_t entry, bool numbered, int32_t number) {
  const bool inFile = (row.kinds & (1u << StimBase::ProgramKind)) != 0;
  if (inFile) {
    char key[KeyCapacity];
    Str k(key, sizeof key);
    Strings::Assign(k, CStr::Z(row.name != nullptr ? row.name : ""));
    // The number is appended to the name, so a row "Name" with number 3 has the key "Name3".
    if (numbered) Decode::Integer(number, k, 0);
    // A row without `at` passes a null field, which suits just those forms that ignore it, such as
    // Serial; the others dereference it.
    ProcessRow(row, k, row.at != nullptr ? row.at(base, entry) : nullptr);
    if (TextFile::ToDisk) return;
  }
  if (row.rule != nullptr) row.rule(base, entry);
}

int32_t LoopCount(const Key& begin) {
  switch (begin.loop) {
    case Loop::Traces: return SetupKeys::TraceEntryCount(oldLayout);
    // Files of the old layout hold 16 entries whatever size the row gives; asking for more would
    // count keys that such a file cannot have as missing.
    case Loop::Values: return oldLayout ? 16 : begin.size;
    case Loop::Fixed:
    case Loop::FromOne: return begin.size;
  }
  return 0;
}

bool HeaderSection(Setup::SettingsHeader& header) {
  // The file may already have been read from, as ReadHeader does for its first bytes, so the pass
  // has to start from the beginning again.
  if (!IOBytes::SetPosition(*TextFile::FileHandlePtr, IOBytes::FromStart, 0)) {
    TextFile::ErrorNumber = IOBase::Result;
    IOFiles::Message(IOBase::Result, Str(TextFile::ErrorDescr, sizeof TextFile::ErrorDescr));
    return false;
  }
  // A written file carries the name of the running program, whatever the header held before,
  // because ReadHeader compares exactly this name.
  if (TextFile::ToDisk) {
    Str name(header.CONFIGURATION, sizeof header.CONFIGURATION);
    Strings::Assign(name, CStr(StimBase::ProgramName, sizeof StimBase::ProgramName));
  }
  // The first row of this table has to be the CONFIGURATION name: it is processed alone so that
  // "ProgramVersion" can be written between it and the remaining rows.
  const SetupKeys::Table keys = SetupKeys::HeaderKeys();
  // "ProgramVersion" stands after the name; it is only written.
  // A key that fails is told by Failed(), checked below.
  (void)ProcessKeys({keys.keys, 1}, &header);
  if (TextFile::ToDisk) TextFile::ProcessString("ProgramVersion", Str(StimBase::TextVersion, sizeof StimBase::TextVersion));
  (void)ProcessKeys({keys.keys + 1, keys.count - 1}, &header);  // told by Failed(), as above
  // Taken before the FileOS key is processed: a missing key of the rows above refuses the header,
  // while a missing FileOS line does not. An error in that line still does, through the second
  // Failed().
  const bool good = !Failed() && TextFile::ID_NotFound == 0;
  (void)ProcessKeys(SetupKeys::FileOSKey(), &header);  // told by Failed(), as above
  return good && !Failed();
}

// Needs the header already in Setup::Settings. Version 931 still counts as old, so its indexed
// keys begin at 1, while those of 932 begin at 0. Writing uses the current layout with base 0.
bool ProcessMain() {
  oldLayout = !TextFile::ToDisk && Setup::LayoutVersion(Setup::Settings.Header) <= 931;
  TextFile::IndexBase = oldLayout ? 1 : 0;
  return ProcessKeys(SetupKeys::MainKeys(), &Setup::Settings);
}

// The order is that of the sections in the file and is the same for reading and writing; the first
// section that fails keeps the later ones from running.
bool ModuleSections(bool toDisk) {
  return SettingsCalls::ShowViveroProcessSettings(toDisk) && PhotometryCalls::ProcessSettings(toDisk) &&
         LockInCalls::ProcessSettings(toDisk) && ChirpCalls::ProcessSettings(toDisk) &&
         SettingsCalls::SolChangerProcessSettings(toDisk) && SettingsCalls::UlmaroProcessSettings(toDisk) &&
         SettingsCalls::AmplifierProcessSettings(toDisk) && SettingsCalls::SecmProcessSettings(toDisk);
}

// The file name without its folders, at most 80 characters.
void FileNameOnly(CStr path, Str name) {
  // Slash, colon and backslash all count as separators, so "a/b:c.set" gives "c.set"; a path that
  // ends with a separator gives an empty name.
  int32_t start = 0;
  const int32_t n = Strings::Length(path);
  for (int32_t i = 0; i < n; ++i)
    if (path.p[i] == '/' || path.p[i] == ':' || path.p[i] == '\\') start = i + 1;
  Strings::Substring(name, path, start, std::min(n - start, 80));
}

}  // namespace

// ---------------------------------------------------------------------------

bool ProcessKeys(SetupKeys::Table table, void* base) {
  // The error of the pass is tested before each row: after a failure nothing more is processed,
  // and with an error already set on entry no row runs at all.
  for (int32_t i = 0; i < table.count && !Failed(); ++i) {
    const Key& row = table.keys[i];
    if (row.form != Form::LoopBegin) {
      ProcessOne(row, base, 0, false, 0);
      continue;
    }
    // The first LoopEnd closes the loop, so loops in a table cannot be nested; without a LoopEnd
    // the loop takes all rows to the end of the table.
    int32_t end = i + 1;
    while (end < table.count && table.keys[end].form != Form::LoopEnd) ++end;
    const int32_t count = LoopCount(row);
    for (int32_t p = 0; p < count && !Failed(); ++p) {
      // entry says where the value is stored, number what stands in the key. In a Values loop the
      // first pass has entry 0, with number 1 in an old file and 0 in a current one; a FromOne
      // loop begins at 1 in both. For traces TraceEntryAt picks the entry that belongs to the
      // position in the layout.
      int32_t entry = row.loop == Loop::Traces ? SetupKeys::TraceEntryAt(oldLayout, p) : p;
      const int32_t number = row.loop == Loop::FromOne ? p + 1 : p + TextFile::IndexBase;
      // All rows of one entry are processed before the next entry begins, so the lines of an entry
      // stand together in the file.
      for (int32_t r = i + 1; r < end && !Failed(); ++r) ProcessOne(table.keys[r], base, entry, true, number);
    }
    // Leaves i on the LoopEnd; the step of the outer loop then moves past it.
    i = end;
  }
  return !Failed();
}

// Changes the text in place and keeps its length: 5" tip becomes 5' tip. GetNextString ends a text
// at the next double quote, so one left inside would cut the text and shift the values behind it.
void MakeQuotable(Str text) {
  const int32_t n = Strings::Length(text);
  for (int32_t i = 0; i < n; ++i)
    if (text.p[i] == '"') text.p[i] = '\'';
}

// Reads into a copy that starts with the present value. NAN or INF is reported in the terminal
// window but is no error of the pass, so the remaining keys are still read; inside a line of
// several values NextFiniteReal makes its caller refuse the line.
void ProcessFiniteReal(CStr key, double& value) {
  double v = value;
  TextFile::ProcessLongReal(key, v);
  if (TextFile::ToDisk || Failed()) return;
  if (!std::isfinite(v)) {
    TermIO::WriteAlertLine(CStr::Of(" ## Configuration: \"" + Strings::ToStd(key) + "\" holds " +
                                    (std::isnan(v) ? "NAN" : "INF") + ", no value for it; it keeps its default. ## "));
    return;
  }
  value = v;
}

// Reading leaves the field as it was when the key is missing, the opening quote is missing or the
// text is too long. As in ReadQuotedName, quotes inside the text are kept and just a final one is
// dropped.
void ProcessText(CStr key, Str text) {
  if (Failed() || text.cap <= 0) return;
  if (TextFile::ToDisk) {
    TextFile::ProcessString(key, text);
    return;
  }
  int32_t pos = 0;
  if (!TextFile::FindLine(key, pos)) return;
  if (TextFile::Line[pos] != '"') {
    TextFile::QuoteNotFound(key);
    return;
  }
  int32_t n = LineLength() - (pos + 1);
  if (n > 0 && TextFile::Line[LineLength() - 1] == '"') --n;
  // A text longer than its field is a damaged line: cut to fit, two paths or
  // names that differ only behind the cut would become one.
  if (n > text.cap - 1) {
    TextFile::InputOverflow(key);
    return;
  }
  std::memcpy(text.p, TextFile::Line + pos + 1, static_cast<size_t>(n));
  text.p[n] = 0;
}

// Separators are converted after reading a file with FileOS 1 and never when writing; an empty
// path is left alone.
void ProcessPath(CStr key, Str path) {
  ProcessText(key, path);
  if (!TextFile::ToDisk && !Failed() && OlderSystem() && Strings::Length(path) > 0) IOFiles::ReplaceSeparator(path);
}

void ProcessWindowTop(CStr key, int16_t& top) {
  TextFile::ProcessInt16(key, top);
  if (!TextFile::ToDisk && !Failed()) top = FixedWindowTop(top);
}

// The six values stand in the order left, bottom, right, top, font, size. With `frame` the top is
// taken as stored, otherwise it goes through FixedWindowTop: with FileOS 1, "10, 200, 300, 40, 3,
// 12" gives top 54.
void ProcessWDescr(CStr key, Setup::WDescr& d, bool frame) {
  if (Failed()) return;
  if (TextFile::ToDisk) {
    StartLine(key);
    const int16_t v[6] = {d.left, d.bottom, d.right, d.top, d.font, d.size};
    for (int32_t i = 0; i < 6; ++i) {
      if (i > 0) Strings::Concat(LineStr(), ", ");
      Decode::Integer(v[i], LineStr(), 0);
    }
    TextFile::WriteLine();
    return;
  }
  int32_t pos = 0;
  if (!TextFile::FindLine(key, pos)) return;
  int16_t v[6] = {};
  for (int32_t i = 0; i < 6; ++i) {
    int32_t x = 0;
    if (i > 0) SkipSeparator(pos);
    // Values are read as 32 bits and tested before the cast, so 40000 is refused and does not wrap
    // to a negative position. d is changed only after all six have been read.
    if (!EncodeNext::Integer(LineCStr(), pos, x) || !EndsValue(pos) || x < -32768 || x > 32767) {
      TextFile::EncodingError(key);
      return;
    }
    v[i] = static_cast<int16_t>(x);
  }
  if (!AtLineEnd(pos)) {
    TextFile::EncodingError(key);
    return;
  }
  d.left = v[0];
  d.bottom = v[1];
  d.right = v[2];
  d.top = frame ? v[3] : FixedWindowTop(v[3]);
  d.font = v[4];
  d.size = v[5];
}

// The file holds the name of the amplifier, not its number; reading looks the number up again
// under the same version.
void ProcessAmplifier(CStr key, uint8_t& choice, char version) {
  if (Failed()) return;
  char name[NameCapacity];
  Str n(name, sizeof name);
  if (TextFile::ToDisk) {
    SettingsCalls::ToAmplifierName(choice, version, n);
    WriteQuotedName(key, n);
    return;
  }
  // A missing line leaves the choice as it was.
  if (!ReadQuotedName(key, n)) return;
  // For an unknown name choice is already NoAmplifier when the error is set.
  if (!NameToAmplifier(n, version, choice)) SetError(key, ": Amplifier incorrect.");
}

void ProcessADBoard(CStr key, uint8_t& board) {
  if (Failed()) return;
  char name[NameCapacity];
  Str n(name, sizeof name);
  if (TextFile::ToDisk) {
    SettingsCalls::ToInterfaceName(board, n);
    WriteQuotedName(key, n);
    return;
  }
  if (!ReadQuotedName(key, n)) return;
  // From here on the old board is given up: a name that matches no kind leaves NoBoard and sets
  // the error, whereas a missing line has returned above with the board unchanged.
  board = NoBoard;
  // NoBoard itself is included, so its own name is a valid entry. The counter has 8 bits, so
  // NoBoard must stay below 255 for the loop to end.
  for (uint8_t kind = 0; kind <= NoBoard; ++kind) {
    char known[NameCapacity];
    Str k(known, sizeof known);
    SettingsCalls::ToInterfaceName(kind, k);
    if (Strings::EqualCap(n, k)) {
      board = kind;
      return;
    }
  }
  SetError(key, ": ADBoard incorrect.");
}

// The separator is two characters and a closing 0, hence the capacity of at least 3. A tab
// followed by 0 is written as HT, "" and read back the same way.
void ProcessASCIISeparator(CStr key, Str separator) {
  if (Failed() || separator.cap < 3) return;
  if (TextFile::ToDisk) {
    StartLine(key);
    // Behind a 0 the second character is not part of the text.
    const char chars[2] = {separator.p[0], separator.p[0] != 0 ? separator.p[1] : '\0'};
    for (int32_t i = 0; i < 2; ++i) {
      if (i > 0) Strings::Concat(LineStr(), ", ");
      const char c = chars[i];
      if (c == '\t') {
        Strings::Concat(LineStr(), "HT");
      } else if (c == 0) {
        Strings::Concat(LineStr(), "\"\"");
      } else {
        const char q[4] = {'"', c, '"', 0};
        Strings::Concat(LineStr(), q);
      }
    }
    TextFile::WriteLine();
    return;
  }
  int32_t pos = 0;
  if (!TextFile::FindLine(key, pos)) return;
  // Two blanks set the length and the closing 0; the loop then replaces them one by one. If an
  // entry cannot be read, the blanks not yet replaced stay.
  Strings::Assign(separator, "  ");
  const int32_t n = LineLength();
  const char* l = TextFile::Line;
  for (int32_t i = 0; i < 2; ++i) {
    SkipSeparator(pos);
    if (pos + 1 < n && l[pos] == 'H' && l[pos + 1] == 'T') {
      separator.p[i] = '\t';
      pos += 2;
    } else if (pos + 1 < n && l[pos] == 'L' && l[pos + 1] == 'F') {
      separator.p[i] = 10;
      pos += 2;
    } else if (pos + 1 < n && l[pos] == 'C' && l[pos + 1] == 'R') {
      separator.p[i] = 13;
      // The form with a character between quotes is tested before the empty pair, so that three
      // double quotes in a row mean the quote character itself. In "", "" the third character is a
      // comma, and the next branch takes the pair as 0.
      pos += 2;
    } else if (pos + 2 < n && l[pos] == '"' && l[pos + 2] == '"') {
      separator.p[i] = l[pos + 1];
      pos += 3;
    } else if (pos + 1 < n && l[pos] == '"' && l[pos + 1] == '"') {
      separator.p[i] = 0;
      pos += 2;
    } else {
      TextFile::QuoteNotFound(key);
      return;
    }
  }
}

// One line holds name, unit, factor, offset, kind and text. Reading fills a copy, so a line
// refused for a bad number leaves dac as it was.
void ProcessDac(CStr key, Setup::DacDescriptor& dac) {
  if (Failed()) return;
  if (TextFile::ToDisk) {
    StartLine(key);
    AppendQuoted(CStr(dac.Name, sizeof dac.Name));
    Strings::Concat(LineStr(), ", ");
    AppendQuoted(CStr(dac.Unit, sizeof dac.Unit));
    Strings::Concat(LineStr(), ", ");
    AppendReal(dac.Factor, 16);
    Strings::Concat(LineStr(), ", ");
    AppendReal(dac.Offset, 16);
    Strings::Concat(LineStr(), ", ");
    Decode::Integer(dac.Kind, LineStr(), 0);
    Strings::Concat(LineStr(), ", ");
    AppendQuoted(CStr(dac.Text, sizeof dac.Text));
    TextFile::WriteLine();
    return;
  }
  int32_t pos = 0;
  if (!TextFile::FindLine(key, pos)) return;
  Setup::DacDescriptor d = dac;
  if (!GetNextString(key, Str(d.Name, sizeof d.Name), pos) || !GetNextString(key, Str(d.Unit, sizeof d.Unit), pos))
    return;
  if (!NextFiniteReal(pos, d.Factor) || !NextFiniteReal(pos, d.Offset)) {
    TextFile::EncodingError(key);
    return;
  }
  SkipSeparator(pos);
  if (pos >= LineLength()) {
    // The older form: factor and offset only.
    d.Kind = 0;
    d.Text[0] = 0;
    dac = d;
    return;
  }
  // A line may also have the text directly behind the offset, without a kind; such a scaling
  // counts as kind 1.
  d.Kind = 1;
  int32_t kind = 0;
  const int32_t before = pos;
  if (EncodeNext::Integer(LineCStr(), pos, kind)) {
    // A kind no scaling has is refused, not taken as scale and offset.
    if (!EndsValue(pos) || kind < 0 || kind > 2) {
      TextFile::EncodingError(key);
      return;
    }
    d.Kind = static_cast<uint8_t>(kind);
  } else {
    // No integer stands here, so the position goes back for GetNextString to find the text.
    pos = before;
  }
  if (!GetNextString(key, Str(d.Text, sizeof d.Text), pos)) {
    d.Text[0] = 0;
    d.Kind = 0;
    dac = d;
    return;
  }
  // A kind other than 0 needs its text: a line ending in 2, "" is loaded with kind 0.
  if (d.Text[0] == 0) d.Kind = 0;
  dac = d;
}

// One line holds text, name, unit, factor, offset, default value, show and source. The copy p
// takes the place of param only after the whole line has been read and tested, so a damaged line
// changes nothing.
void ProcessParam(CStr key, Setup::ParamDescriptor& param) {
  if (Failed()) return;
  if (TextFile::ToDisk) {
    StartLine(key);
    AppendQuoted(CStr(param.Text, sizeof param.Text));
    Strings::Concat(LineStr(), ", ");
    AppendQuoted(CStr(param.Name, sizeof param.Name));
    Strings::Concat(LineStr(), ", ");
    AppendQuoted(CStr(param.Unit, sizeof param.Unit));
    for (double v : {param.Factor, param.Offset, param.DefaultValue}) {
      Strings::Concat(LineStr(), ", ");
      AppendReal(v, 16);
    }
    Strings::Concat(LineStr(), ", ");
    Decode::Integer(param.Show ? 1 : 0, LineStr(), 0);
    Strings::Concat(LineStr(), ", ");
    Decode::Integer(param.Source, LineStr(), 0);
    TextFile::WriteLine();
    return;
  }
  int32_t pos = 0;
  if (!TextFile::FindLine(key, pos)) return;
  Setup::ParamDescriptor p = param;
  if (!GetNextString(key, Str(p.Text, sizeof p.Text), pos) || !GetNextString(key, Str(p.Name, sizeof p.Name), pos) ||
      !GetNextString(key, Str(p.Unit, sizeof p.Unit), pos))
    return;
  int32_t show = 0;
  int32_t source = 0;
  // Factor and offset must be finite, while the default value may be NAN or INF. The order of the
  // calls is the order of the values in the line, and the first that fails ends the chain.
  if (!NextFiniteReal(pos, p.Factor) || !NextFiniteReal(pos, p.Offset) || !NextReal(pos, p.DefaultValue) ||
      !NextInteger(pos, show) || !NextInteger(pos, source) || !AtLineEnd(pos)) {
    TextFile::EncodingError(key);
    return;
  }
  // Sources: 0..15 an AD input, 16 the default value, 17 and above the
  // amplifier's parameters; a negative or too large number is a damaged line.
  if (source < 0 || source > 255) {
    TextFile::EncodingError(key);
    return;
  }
  // The stored value is in effect, also for the monitor's fixed value.
  Setup::EnterValue(p, p.DefaultValue);
  // Just the value 1, which the writer uses, turns Show on; any other integer turns it off.
  p.Show = show == 1;
  p.Source = static_cast<uint8_t>(source);
  param = p;
}

// One line holds four margins, two page values and two flags. The margins have 9 significant
// digits, so 1.23456789012 comes back as 1.23456789.
void ProcessPrinterParams(CStr key, Setup::PrinterParamsRecord& pr) {
  if (Failed()) return;
  if (TextFile::ToDisk) {
    StartLine(key);
    for (int32_t i = 0; i < 4; ++i) {
      if (i > 0) Strings::Concat(LineStr(), ", ");
      AppendReal(pr.Margins[i], 9);
    }
    for (int16_t v : {pr.Values[0], pr.Values[1], static_cast<int16_t>(pr.PrintFrame ? 1 : 0),
                      static_cast<int16_t>(pr.PrintComment ? 1 : 0)}) {
      Strings::Concat(LineStr(), ", ");
      Decode::Integer(v, LineStr(), 0);
    }
    TextFile::WriteLine();
    return;
  }
  int32_t pos = 0;
  if (!TextFile::FindLine(key, pos)) return;
  Setup::PrinterParamsRecord p = pr;
  int32_t v[4] = {};
  for (double& m : p.Margins) {
    if (!NextFiniteReal(pos, m)) {
      TextFile::EncodingError(key);
      return;
    }
  }
  // All four are read as 32 bits first; the page values are range-tested below, while the flags
  // are merely compared with 1.
  for (int32_t& x : v) {
    if (!NextInteger(pos, x)) {
      TextFile::EncodingError(key);
      return;
    }
  }
  if (!AtLineEnd(pos)) {
    TextFile::EncodingError(key);
    return;
  }
  // A page value beyond 16 bits is refused, not taken as the nearest one.
  for (int32_t i = 0; i < 2; ++i) {
    if (v[i] < -32768 || v[i] > 32767) {
      TextFile::EncodingError(key);
      return;
    }
    p.Values[i] = static_cast<int16_t>(v[i]);
  }
  p.PrintFrame = v[2] == 1;
  p.PrintComment = v[3] == 1;
  pr = p;
}

// ---------------------------------------------------------------------------

bool NameToAmplifier(CStr name, char version, uint8_t& choice) {
  // The loop includes NoAmplifier, whose own name is therefore found and gives TRUE. Callers must
  // go by the result, since choice is NoAmplifier both for that name and for an unknown one.
  choice = NoAmplifier;
  for (uint8_t i = 0; i <= NoAmplifier; ++i) {
    char known[NameCapacity];
    Str k(known, sizeof known);
    SettingsCalls::ToAmplifierName(i, version, k);
    if (Strings::EqualCap(name, k)) {
      choice = i;
      return true;
    }
  }
  return false;
}

// Renumbers a choice: 0 stays, 1..9 move up by one, 10 becomes 1 and anything above becomes
// NoAmplifier. It must run once per value, since a second run would move it again: 1 becomes 2,
// then 3.
void FixAmplifierKind(uint8_t& choice) {
  static constexpr uint8_t present[11] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1};
  choice = choice <= 10 ? present[choice] : NoAmplifier;
}

// In GLP mode just an equal sum passes. Otherwise a stored 0 is accepted too, as Process may write
// it, and so is a file whose byte order differs from this machine's. A refusal leaves its text in
// ErrorDescr for the caller's alert.
bool VerifyCRC(uint32_t stored, uint32_t computed, bool fileIsLittleEndian) {
  if (stored == computed) return true;
  if (!StimBase::State.GlpMode && (stored == 0 || fileIsLittleEndian != SysLib::IsLittleEndian())) return true;
  TextFile::ErrorNumber = -1;
  Strings::Assign(Str(TextFile::ErrorDescr, sizeof TextFile::ErrorDescr), "CRC error in Configuration file.");
  return false;
}

bool Process(IOBase::ByteFile& file, bool toDisk) {
  TextFile::InitVariables(file, toDisk);
  // The header is processed before its version is known, so the layout left by an earlier pass
  // must not carry over; ProcessMain sets it from the version.
  oldLayout = false;
  Setup::SettingsRecord& s = Setup::Settings;
  if (!HeaderSection(s.Header)) return false;
  if (!ProcessMain()) return false;
  if (!ModuleSections(toDisk)) return false;
  TextFile::ProcessBinhex("GLPParams", s.GLPParams, Setup::GLPBytes);
  if (Failed()) return false;
  // With the file StoreDef.On present and GLP mode off, the line holds 0 instead of a computed
  // sum; VerifyCRC accepts that 0 as long as GLP mode is off.
  if (toDisk && !StimBase::State.GlpMode && TellTaleFile::Exists("StoreDef.On")) {
    Strings::Assign(LineStr(), "CRC 0");
    TextFile::WriteLine();
    s.CRC = 0;
    return !Failed();
  }
  uint32_t computed = 0;
  // FALSE has two causes: an error of the pass, whose text is kept, or a missing line, which gets
  // its own text here.
  if (!TextFile::ProcessCRC(s.CRC, computed)) {
    if (!Failed()) {
      TextFile::ErrorNumber = -1;
      // The check sum line is the file's last: without it the file ended
      // early.
      Strings::Assign(Str(TextFile::ErrorDescr, sizeof TextFile::ErrorDescr),
                      "\"CRC\" not found: the file ends before its check sum (cut short?).");
    }
    return false;
  }
  // When writing there is no earlier sum to compare with.
  if (toDisk) return true;
  return VerifyCRC(s.CRC, computed, s.Header.IsLittleEndian);
}

// Fills the caller's record and not Setup::Settings, so a file can be examined without touching
// the settings. The record is cleared first, so keys missing in the file leave defaults.
bool LoadHeader(IOBase::ByteFile& file, Setup::SettingsHeader& header) {
  TextFile::InitVariables(file, false);
  header = Setup::SettingsHeader{};
  return HeaderSection(header);
}

// Tells whether the file is a text configuration of this program. header is filled only for a text
// file; with alerts off a refusal is silent, as ReadBatchPath needs it.
bool ReadHeader(CStr fileName, IOBase::ByteFile& file, Setup::SettingsHeader& header, bool alerts) {
  char raw[HeaderBytes + 1] = {};
  // Goes in as the number of bytes wanted and comes back as the number read, which is then checked
  // against the full amount.
  int32_t count = HeaderBytes;
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, 0) || !IOBytes::Read(file, count, raw) ||
      count < HeaderBytes) {
    if (alerts) FailedAlert("Error reading Configuration Header", true);
    return false;
  }
  // A text file begins with the key CONFIGURATION, while a binary one begins with the program name
  // itself; the first bytes decide how the name is fetched below.
  const bool isText = Strings::Search(CStr(raw, 17), "CONFIGURATION", 0) >= 0 &&
                      Strings::Search(CStr(raw, 17), "CONFIGURATION", 0) < 16;
  // One byte more than the 16 copied, so the name ends with a 0 even when all 16 are used.
  char name[17] = {};
  if (isText) {
    if (!LoadHeader(file, header)) {
      if (alerts) ErrorAlert("Error loading Configuration:");
      return false;
    }
    std::memcpy(name, header.CONFIGURATION, 16);
  } else {
    std::memcpy(name, raw, 16);
  }
  char program[16];
  Str p(program, sizeof program);
  Strings::Assign(p, CStr(StimBase::ProgramName, sizeof StimBase::ProgramName));
  // The name fits for both kinds of file, but only the text kind can be loaded; a binary one gets
  // a message of its own.
  if (Strings::Equal(CStr(name, sizeof name), p)) {
    if (isText) return true;
    if (alerts) FailedAlert("This is an old binary Configuration file. It can be converted with an earlier version!", false);
    return false;
  }
  if (alerts) {
    char message[160];
    char shortName[81];
    Str m(message, sizeof message);
    FileNameOnly(fileName, Str(shortName, sizeof shortName));
    Strings::Assign(m, "File \"");
    Strings::Concat(m, CStr(shortName, sizeof shortName));
    Strings::Concat(m, "\" is not a correct Configuration file!");
    FailedAlert(message, false);
  }
  return false;
}

// Outside GLP mode Read returns TRUE even when the pass broke off, so this flag is what tells a
// partial load from a full one.
bool LastReadIncomplete = false;

// reset tells the caller that the settings were replaced, which also matters with a FALSE result:
// in GLP mode the load can fail after the defaults have been set.
bool Read(CStr fileName, IOBase::ByteFile& file, bool& reset) {
  reset = false;
  LastReadIncomplete = false;
  Setup::SettingsHeader header{};
  if (!ReadHeader(fileName, file, header, true)) return false;
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, 0)) {
    FailedAlert("Error reading Configuration File", true);
    return false;
  }
  // Comes after the header was accepted, so a wrong file leaves the present settings alone. The
  // defaults are what keys missing in the file keep.
  SetupProcs::InitSettings(false);
  reset = true;
  const bool passed = Process(file, false);
  if (!passed) {
    // The values read so far stay; the user is told why the rest did not.
    LastReadIncomplete = true;
    ErrorAlert("Error loading Configuration:");
    if (StimBase::State.GlpMode) return false;
  }
  // A file read only in part is not loaded successfully: the keys counted
  // as new are the ones behind the fault, and the alert above said why.
  if (passed && TextFile::ID_NotFound > 0) {
    // GLP mode does not accept defaults for missing keys: the load counts as failed, although the
    // settings have already been replaced.
    if (StimBase::State.GlpMode) {
      ErrorAlert("Error loading Configuration:");
      return false;
    }
    TermIO::WriteString("Configuration file successfully loaded, ");
    TermIO::WriteInt(TextFile::ID_NotFound, 0);
    TermIO::WriteString(" new parameter(s) added.");
    TermIO::WriteLn();
  }
  return true;
}

// Opening and closing the file is left to the caller, who must expect a partly written file when
// the result is FALSE.
bool Save(IOBase::ByteFile& file) {
  if (Process(file, true)) return true;
  ErrorAlert("Error saving Configuration:");
  return false;
}

// Fetches just the batch communication keys, without alerts and without resetting the other
// settings. The values go straight into Setup::Settings, so they may have changed even when the
// result is FALSE.
bool ReadBatchPath(CStr fileName) {
  IOBase::ByteFile file;
  if (!IOBytes::Open(fileName, StimBase::SettingsKey, IOBase::OpenRead, file)) return false;
  Setup::SettingsHeader header{};
  bool ok = ReadHeader(fileName, file, header, false);
  if (ok) {
    Setup::SettingsRecord& s = Setup::Settings;
    // Starts a new pass, since the one in ReadHeader has already used the shared line and
    // counters.
    TextFile::InitVariables(file, false);
    TextFile::IndexBase = 0;
    TextFile::ProcessByte("BatchCommKind", s.BatchCommKind);
    TextFile::ProcessBool("BatchCommNoWrite", s.BatchCommNoWrite);
    TextFile::ProcessBool("BatchCommSync", s.BatchCommSync);
    TextFile::ProcessBool("BatchCommPolling", s.BatchCommPolling);
    ProcessPath("BatchCommPath", Str(s.BatchCommPath, sizeof s.BatchCommPath));
    // All the keys above must be present; a default in place of one of them would not come from
    // this file.
    const bool allFound = !Failed() && TextFile::ID_NotFound == 0;
    uint32_t stored = 0;
    uint32_t computed = 0;
    // The sum is checked under the same rules as a full load, and BatchCommKind 0 gives FALSE even
    // for an intact file.
    ok = allFound && TextFile::ProcessCRC(stored, computed) && VerifyCRC(stored, computed, header.IsLittleEndian) &&
         s.BatchCommKind != 0;
  }
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return ok;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a module that leads back here returns at once instead of
  // recursing.
  done = true;
  Strings::ModuleInit();
  TextFile::ModuleInit();
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  TellTaleFile::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
  StimBase::ModuleInit();
  Setup::ModuleInit();
  SetupProcs::ModuleInit();
}

}  // namespace SetupFile
