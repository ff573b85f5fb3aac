// TextFile: the key/value settings text codec.
//
// One setting per line: the key, one blank and the value. A file is handled
// in one pass that either writes or reads (fixed by InitVariables). The
// caller describes the file once as a fixed sequence of Process calls; the
// same sequence writes the lines when the pass writes and fills the
// variables when it reads. A pass ends with ProcessCRC, whose line holds a
// plain 32-bit sum of all other lines (Checksum::Sum32 of each line's
// characters, line ends excluded, so the sum is the same in every line-end
// mode).
//
// Reading: each Process call finds its key's line with FindLine, searching
// forward from the last line read to the end and then once more from the
// start. A key matches only the first word of a line as a whole word (blanks
// or tabs may stand in front of it). A key that is missing counts in
// ID_NotFound, keeps the variable's value (the caller's default) and writes
// "\"key\" not found." to the Notebook; it does not end the pass.
//
// Errors: the first error sets ErrorNumber (-1 for a codec error, else the
// file layer's result code) and ErrorDescr; every later Process call of the
// pass does nothing. The pass never opens, closes or empties the file; a
// writing pass needs read access as well, since the CRC line reads the
// written lines back. Main thread only; passes do not nest.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"

namespace TextFile {

constexpr int32_t LineCapacity = 10240;
constexpr int32_t MaxLineRead = LineCapacity - 1;  // characters per line read

extern IOBase::ByteFile* FileHandlePtr;  // the open file of the pass
extern bool ToDisk;                      // true: the pass writes
extern int32_t ErrorNumber;              // 0, -1 codec error, else a file result code
extern char ErrorDescr[128];
extern int32_t ID_NotFound;              // keys the reading pass did not find
extern int32_t IndexBase;                // added to the index of indexed keys
extern char Line[LineCapacity];          // line being written or last read

// Starts a pass on an open, positioned file.
void InitVariables(IOBase::ByteFile& file, bool toDisk);

// Value forms. Writing appends one line "key value"; reading fills the
// variable from the key's line.
void ProcessBool(Strings::CStr key, bool& value);         // "key  TRUE"; T/t, F/f
void ProcessCard(Strings::CStr key, uint32_t& value);
void ProcessCard32(Strings::CStr key, uint32_t& value);
void ProcessCard16(Strings::CStr key, uint16_t& value);
void ProcessInt(Strings::CStr key, int32_t& value);
void ProcessInt32(Strings::CStr key, int32_t& value);
void ProcessInt16(Strings::CStr key, int16_t& value);
void ProcessSet16(Strings::CStr key, uint16_t& set);      // bits as a signed 16-bit number
void ProcessOrdOfChar(Strings::CStr key, char& ch);       // ordinal 0..255
void ProcessByte(Strings::CStr key, int8_t& value);       // -128..127
// The character itself; 0 is written as two double quotes. A blank is
// written as a blank (two blanks behind the key) and reads back as a blank.
void ProcessChar(Strings::CStr key, char& ch);
// 16 significant digits; 17 for a value that 16 do not give back exactly.
void ProcessLongReal(Strings::CStr key, double& value);
// `key "text"`; reading takes the characters behind the opening quote up to
// the line's end (at most capacity-1), dropping a closing quote.
void ProcessString(Strings::CStr key, Strings::Str value);
// Three unsigned 16-bit components written "r, g, b".
void ProcessColor(Strings::CStr key, uint16_t& red, uint16_t& green, uint16_t& blue);
template <class Color>
void ProcessColor(Strings::CStr key, Color& c) {
  ProcessColor(key, c.red, c.green, c.blue);
}
// A byte area as lines of 32 bytes: each byte as two characters, low four
// bits + 32 then high four bits + 32, between double quotes. Areas above 32
// bytes number their lines key1, key2, ...; a missing line leaves its bytes.
void ProcessBinhex(Strings::CStr key, void* area, int32_t length);
// A byte array as lines of 32 unsigned decimals separated by ",".
void ProcessByteArray(Strings::CStr key, uint8_t* bytes, int32_t length);
template <size_t N>
void ProcessByteArray(Strings::CStr key, uint8_t (&bytes)[N]) {
  ProcessByteArray(key, bytes, static_cast<int32_t>(N));
}

// Indexed keys: the key (cut to 127 characters) followed directly by the
// decimal of index + IndexBase ("Gain" index 3 gives "Gain3").
void ProcessIndexedBool(Strings::CStr key, int32_t index, bool& value);
void ProcessIndexedInt(Strings::CStr key, int32_t index, int32_t& value);
void ProcessIndexedInt32(Strings::CStr key, int32_t index, int32_t& value);
void ProcessIndexedInt16(Strings::CStr key, int32_t index, int16_t& value);
void ProcessIndexedSet16(Strings::CStr key, int32_t index, uint16_t& set);
void ProcessIndexedByte(Strings::CStr key, int32_t index, int8_t& value);
void ProcessIndexedLongReal(Strings::CStr key, int32_t index, double& value);
void ProcessIndexedString(Strings::CStr key, int32_t index, Strings::Str value);
void ProcessIndexedColor(Strings::CStr key, int32_t index, uint16_t& red, uint16_t& green,
                         uint16_t& blue);
template <class Color>
void ProcessIndexedColor(Strings::CStr key, int32_t index, Color& c) {
  ProcessIndexedColor(key, index, c.red, c.green, c.blue);
}

// Reading: reads lines into Line until the key's line; position := the index
// of the value's first character. False when the key is missing (counted in
// ID_NotFound, ErrorNumber stays 0), when its line holds no value
// (NumberNotFound) or on a read failure (ErrorNumber := the result code).
bool FindLine(Strings::CStr key, int32_t& position);

// Writes Line as one line; on failure ErrorNumber := the file result code.
void WriteLine();

// The CRC line "CRC <sum>". computed := the sum over the file's lines;
// writing: stored := computed and the line is appended; reading: stored :=
// the sum of the CRC line. True when the CRC line was found (always when
// writing) and no error is pending. Comparing the two is the caller's.
bool ProcessCRC(uint32_t& stored, uint32_t& computed);

// The sum over the file's lines except empty ones and those that begin
// with "CRC"; the file position is restored.
uint32_t ComputeCRC(IOBase::ByteFile& file);

// Error setters: ErrorNumber := -1, ErrorDescr := "\"key\"" + the text.
void NumberNotFound(Strings::CStr key);  // ": number not found."
void QuoteNotFound(Strings::CStr key);   // ": starting quotes not found."
void OutputOverflow(Strings::CStr key);  // ": output buffer overflow."
void InputOverflow(Strings::CStr key);   // ": input buffer overflow."
void EncodingError(Strings::CStr key);   // ": encoding error."

// Writes the Notebook line of a key that FindLine did not find. The window
// layer's terminal (TermIO::ModuleInit) sets it at start-up; the base library
// calls nothing above it. Without one no line is written.
using NotebookLineWriter = void (*)(Strings::CStr text);
void SetNotebookLineWriter(NotebookLineWriter writer);

void ModuleInit();

}  // namespace TextFile
