// TermIO: the Notebook writers, the only way the program writes its log.
//
// The Notebook is the text buffer `Shell::List` shown in the Notebook window.
// Output is line oriented: every writer shows its text at once on the
// Notebook terminal (`EditState::ListConsole`; nothing is drawn while it is
// nil) and collects it in the pending line `BufferString`, which becomes a
// line of `Shell::List` only when the line is ended (WriteLn, WriteLine,
// WriteAlertLine) or flushed (Flush, ClearScreen). A pending line keeps at
// most 255 characters (the terminal still shows all of them); a full buffer
// drops its oldest line. The writers never fail.
//
// The screen's line feed after a line with text is deferred until the next
// text is written, so the last line stays where it was written. The lines
// sit as a drawing of the Notebook's end shows them: while the text is
// shorter than the window, from its first line at the top on, the next line
// right below the last one; after that, the last line on the bottom row,
// each new line scrolling the others up.
//
// Number formats (each text is built in an 80-character work string, so a
// field is at most 79 characters wide; no line end is written):
//  - WriteInt / WriteCard: decimal, "-" before negative values; width <= 0
//    adds no blanks; a field too narrow is filled with the overflow mark
//    (" **..." for widths of 3 or more, else width asterisks).
//  - WriteAddress: the address's stable id (see below) as WriteCard writes it.
//  - WriteHex: capital hex digits, no prefix, right-aligned; the field grows
//    to the digits needed, so it never overflows ("0" for zero at width 0).
//  - WriteReal: scientific "d.dddE+xx" with `decimals` decimals, right-aligned;
//    the notation takes decimals + 7 places (one for a sign); a narrower field
//    is filled with width asterisks. "NAN" / "INF" right-aligned.
//  - WriteRealFixed: Decode::Fixed (fixed point, scientific when it does not
//    fit, "***" for negative decimals or a field narrower than decimals + 2).
//  - WriteEngineering: width - digits blanks, then the engineering text
//    right-aligned in `digits` places (mantissa of digits - 3 significant
//    figures and a prefix letter, a blank for 10^0); "***" for digits <= 5.
//  - WriteSet16 / WriteSet32: bits as '1'/'0', highest first; a width of 1 to
//    the bit count shows exactly that many lowest bits; width <= 0 from the
//    highest member down ("0" when empty); a wider field shows all bits
//    right-aligned.
//  - WriteTime: "hh:mm:ss.mmm"; WriteDate: "yyyy/mm/dd hh:mm:ss.mmm";
//    "n.a." for a value that is not a valid time.
//
// Addresses: a 64-bit address does not fit the 32-bit number the Notebook
// shows, so WriteAddress prints a stable id instead: nil is 0, every other
// address gets the next number (from 1) the first time it is written and
// keeps it for the rest of the run.
#pragma once

#include <cstdint>

#include "base/RealTime.h"
#include "base/Strings.h"

namespace ANSITerm {
struct Terminal;
}

namespace TermIO {

extern char BufferString[256];  // the pending output line
extern bool NewLine;            // the next text starts a new screen line
extern bool Written;            // Notebook output since the last Flush
// Lines that entered the Notebook through these writers (counting on,
// wrapping): a writer that replaces the Notebook's last line sees by it
// whether that line is still its own.
extern uint32_t LinesAppended;

// Text writers.
void WriteString(Strings::CStr text);
void Write(char ch);
void WriteLn();
void WriteLine(Strings::CStr text);
// Flushes the pending line, writes the text as one highlighted line and
// sounds the system beep once.
void WriteAlertLine(Strings::CStr text);

// Formatted writers.
void WriteBoolean(bool value);
void WriteInt(int32_t value, int32_t width);
void WriteCard(uint32_t value, int32_t width);
void WriteAddress(const void* address, int32_t width);
void WriteHex(uint32_t value, int32_t width);
void WriteReal(double value, int32_t width, int32_t decimals);
void WriteRealFixed(double value, int32_t width, int32_t decimals);
void WriteEngineering(double value, int32_t width, int32_t digits);
void WriteSet16(uint16_t set, int32_t width);
void WriteSet32(uint32_t set, int32_t width);
void WriteTime(RealTime::ProgramTime time);
void WriteDate(RealTime::ProgramTime time);

// The stable id that WriteAddress prints for an address.
uint32_t AddressId(const void* address);

// The Notebook terminal's cursor to column 1 of the row of the Notebook's
// next line (see above), scrolling when the text fills the window; the row
// of its last line (1 for an empty text).
void MoveToNextLine(ANSITerm::Terminal* term);
int32_t LastLineRow(ANSITerm::Terminal* term);

// Control.
// A non-empty pending line becomes a Notebook line; clears Written.
void Flush();
// The pending line (also when empty) and the separator line become Notebook
// lines; the Notebook terminal is erased.
void ClearScreen();
// Highlight (terminal rendition 1) or normal rendition for the following
// output of the current edit terminal.
void SetHighlight(bool on);
// Draws the current edit window's pending output when the Notebook terminal
// exists.
void ForceUpdate();

// Observers of completed Notebook lines (a console echo, tests). The
// procedure receives each line as it enters the Notebook and whether it was
// written highlighted. Up to 4 observers; FALSE when none is free.
using LineObserver = void (*)(Strings::CStr line, bool highlighted);
bool AddObserver(LineObserver observer);
void RemoveObserver(LineObserver observer);

// The separator line that ClearScreen appends.
inline constexpr char kSeparator[] =
    " (* ------------------------------------------------------------ *) ";

void InitModule();
void ModuleInit();

}  // namespace TermIO
