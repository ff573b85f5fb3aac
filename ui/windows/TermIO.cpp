// The Notebook writers; see TermIO.h.
#include "ui/windows/TermIO.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "base/BufferText.h"
#include "base/Decode.h"
#include "ui/windows/Shell.h"
#include "base/TellTaleFile.h"
#include "base/TextFile.h"
#include "base/SysLib.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUndo.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/Graphics.h"

namespace TermIO {

// Collects the pieces of the current line until AppendLine stores it. An empty string means that
// no text is pending.
char BufferString[256] = {};
// TRUE when the next text begins a line; WriteString then places the cursor before it writes.
bool NewLine = true;
bool Written = false;
// Counts every stored line, including those the Notebook has dropped since, so it can exceed the
// record count. InitModule does not reset it.
uint32_t LinesAppended = 0;

namespace {

constexpr int32_t kWork = 80;  // the work string of the formatted writers
constexpr int32_t kMaxObservers = 4;

using Work = Strings::Text<kWork>;

LineObserver gObservers[kMaxObservers] = {};
bool gHighlighted = false;  // rendition of the line being written

// Runs a terminal step with the caller's drawing port kept.
template <typename F>
void OnNotebookTerminal(F step) {
  ANSITerm::Terminal* term = EditState::ListConsole;
  // Without a Notebook terminal the step is skipped, but callers still collect and store their
  // text.
  if (term == nullptr) return;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  step(term);
  ToolkitDraw::SetPort(saved);
}

void MoveToBottom() { OnNotebookTerminal([](ANSITerm::Terminal* term) { MoveToNextLine(term); }); }

// A full Notebook dropped its oldest lines for a new one: the text
// editor's positions in it (cursor, selection, first shown line, the undo
// record's start) move up with its text, so that what the user types or
// selects there stays on the text it was on.
void LinesDropped(int32_t count) {
  auto up = [count](int32_t& line, int32_t& column) {
    if (line <= count) {
      line = 1;
      column = 1;
    } else {
      line -= count;
    }
  };
  // The positions live in EditState while the Notebook is the edited buffer, and otherwise in the
  // state saved with the buffer. Just one of the two is moved.
  if (EditState::EditBuffer == Shell::List) {
    up(EditState::CursorLine, EditState::CursorColumn);
    up(EditState::SelectLine, EditState::SelectColumn);
    EditState::FirstLine = std::max(1, EditState::FirstLine - count);
    EditUndo::LinesDropped(count);
    return;
  }
  EditUtility::BufferWindowState state;
  EditUtility::GetBufferState(Shell::List, state);
  if (std::memcmp(state.marker, "EDIT", 4) != 0) return;  // never edited
  up(state.cursorLine, state.cursorColumn);
  up(state.selectLine, state.selectColumn);
  state.firstLine = std::max(1, state.firstLine - count);
  Buffer::SetTagField(Shell::List, state);
}

void AppendLine() {
  const int32_t before = BufferText::RecordCount(Shell::List);
  BufferText::Append(Shell::List, BufferString);
  // At the limit of 20000 lines the count is still 20000 after the append, so 20000 + 1 - 20000
  // gives 1 dropped line. Below the limit the result is 0.
  const int32_t dropped = before + 1 - BufferText::RecordCount(Shell::List);
  if (dropped > 0) LinesDropped(dropped);
  ++LinesAppended;
  for (LineObserver observer : gObservers) {
    // Observers see the line in BufferString itself, which is cleared only afterwards. An observer
    // that wrote a line through TermIO would enter AppendLine again with this text still pending.
    if (observer != nullptr) observer(Strings::CStr(BufferString, sizeof BufferString), gHighlighted);
  }
  BufferString[0] = 0;
}

// A text right-aligned in a field: blanks before it up to `width` places.
void RightAlign(Strings::Str text, int32_t width) {
  // "abc" in a width of 5 gets two blanks before it; a text as long as the field or longer stays
  // whole. The width stops at 79 to leave room for the closing zero.
  const int32_t length = Strings::Length(text);
  if (width > kWork - 1) width = kWork - 1;
  if (length >= width) return;
  Work aligned;
  for (int32_t i = 0; i < width - length; ++i) aligned.c[i] = ' ';
  aligned.c[width - length] = 0;
  Strings::Concat(aligned, text);
  Strings::Assign(text, aligned);
}

}  // namespace

// In a window of 24 rows, 5 lines give row 5 and 100 lines give row 24. An empty Notebook gives
// row 1.
int32_t LastLineRow(ANSITerm::Terminal* term) {
  int32_t rows = 0, columns = 0;
  ANSITerm::GetSize(term, rows, columns);
  const int32_t lines = BufferText::RecordCount(Shell::List);
  return std::max(1, std::min(lines, rows));
}

void MoveToNextLine(ANSITerm::Terminal* term) {
  if (term == nullptr) return;
  int32_t rows = 0, columns = 0;
  ANSITerm::GetSize(term, rows, columns);
  const int32_t lines = BufferText::RecordCount(Shell::List);
  if (lines < rows) {
    // The text does not fill the window yet: it is shown from its first
    // line on, and the next line goes right below its last one.
    ANSITerm::CUP(term, lines + 1, 1);
  } else {
    // NEL on the bottom row scrolls the text up and leaves the cursor at the start of a free row.
    ANSITerm::CUP(term, rows, 1);
    ANSITerm::NEL(term);
  }
}

// The cursor is placed before any text is written, and only at the start of a line; later pieces
// follow where the last one ended. The same text goes to BufferString for the Notebook and to the
// terminal for the screen.
void WriteString(Strings::CStr text) {
  if (NewLine) MoveToBottom();
  Strings::Concat(BufferString, text);
  OnNotebookTerminal([&](ANSITerm::Terminal* term) {
    ANSITerm::Write(term, text);
    ANSITerm::Update(term);
  });
  Written = true;
  NewLine = false;
}

void Write(char ch) {
  const char text[2] = {ch, 0};
  WriteString(text);
}

void WriteLn() {
  // An empty line gets its row before it enters the Notebook.
  if (NewLine) MoveToBottom();
  AppendLine();
  Written = true;
  NewLine = true;
}

void WriteLine(Strings::CStr text) {
  WriteString(text);
  WriteLn();
}

void WriteAlertLine(Strings::CStr text) {
  // Ends a pending line first, so the alert starts a line of its own and earlier text is not
  // stored as highlighted.
  Flush();
  // The alert belongs to the Notebook, whichever text window is edited.
  OnNotebookTerminal([](ANSITerm::Terminal* term) { ANSITerm::SGR(term, 1); });
  // AppendLine passes this flag to the observers, so it has to be set until WriteLine has
  // returned. The SGR calls affect the terminal only.
  gHighlighted = true;
  WriteLine(text);
  gHighlighted = false;
  OnNotebookTerminal([](ANSITerm::Terminal* term) { ANSITerm::SGR(term, 0); });
  SysLib::Sys_Beep(1);
}

void WriteBoolean(bool value) { WriteString(value ? " TRUE" : "FALSE"); }

void WriteInt(int32_t value, int32_t width) {
  Work text;
  Decode::Integer(value, text, width > kWork - 1 ? kWork - 1 : width);
  WriteString(text);
}

void WriteCard(uint32_t value, int32_t width) {
  Work text;
  Decode::Cardinal(value, text, width > kWork - 1 ? kWork - 1 : width);
  WriteString(text);
}

// Gives each address a small number in order of first appearance, from 1 on, with 0 for nil.
// Entries are never removed, so memory that is freed and used again for another object keeps its
// old number.
uint32_t AddressId(const void* address) {
  if (address == nullptr) return 0;
  static std::unordered_map<const void*, uint32_t> ids;
  auto found = ids.find(address);
  if (found != ids.end()) return found->second;
  const uint32_t id = static_cast<uint32_t>(ids.size()) + 1;
  ids.emplace(address, id);
  return id;
}

void WriteAddress(const void* address, int32_t width) { WriteCard(AddressId(address), width); }

void WriteHex(uint32_t value, int32_t width) {
  // Counts the digits needed: 0x1F leaves 1 after the first shift, so it takes 2. A narrower field
  // is widened to that, so no leading digits are lost.
  int32_t digits = 1;
  for (uint32_t rest = value >> 4; rest != 0; rest >>= 4) ++digits;
  if (width < digits) width = digits;
  if (width > kWork - 1) width = kWork - 1;
  Work text;
  Decode::Hexadecimal(value, text, width);
  WriteString(text);
}

void WriteReal(double value, int32_t width, int32_t decimals) {
  Work text;
  if (width > kWork - 1) width = kWork - 1;
  // The number takes decimals + 7 places, so 3 decimals need a width of at least 10. A narrower
  // field is filled with stars instead of a cut number, and a width of zero or less writes an
  // empty text.
  if (decimals < 0 || width < decimals + 7) {
    for (int32_t i = 0; i < width; ++i) text.c[i] = '*';
    text.c[width > 0 ? width : 0] = 0;
  } else {
    Decode::Scientific(value, text, decimals + 7);
    RightAlign(text, width);
  }
  WriteString(text);
}

void WriteRealFixed(double value, int32_t width, int32_t decimals) {
  Work text;
  Decode::Fixed(value, text, width, decimals);
  WriteString(text);
}

void WriteEngineering(double value, int32_t width, int32_t digits) {
  Work text;
  if (width > kWork - 1) width = kWork - 1;
  if (digits > kWork - 1) digits = kWork - 1;
  // Width 12 with 8 digits puts 4 blanks here, then the number right-aligned in 8 places. Without
  // this padding the result would be only 8 wide.
  for (int32_t i = 0; i < width - digits; ++i) text.c[i] = ' ';
  text.c[width > digits ? width - digits : 0] = 0;  // none when width <= digits
  Work number;
  Decode::Engineering(value, number, digits);
  RightAlign(number, digits);
  Strings::Concat(text, number);
  WriteString(text);
}

namespace {

void WriteSet(uint32_t set, int32_t width, int32_t bits) {
  Work text;
  if (width > kWork - 1) width = kWork - 1;
  if (width >= 1 && width <= bits) {
    // Width 4 gives the mask 0xF, so only the lowest four elements are shown. Width 32 has its own
    // case because shifting a 32-bit value by 32 is undefined in C++.
    const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    Decode::Set32(set & mask, text, width, width);
  } else {
    Decode::Set32(set, text, width, bits);
  }
  WriteString(text);
}

}  // namespace

void WriteSet16(uint16_t set, int32_t width) { WriteSet(set, width, 16); }
void WriteSet32(uint32_t set, int32_t width) { WriteSet(set, width, 32); }

void WriteTime(RealTime::ProgramTime time) {
  Work text;
  RealTime::ToTime(time, text, true);
  WriteString(text);
}

void WriteDate(RealTime::ProgramTime time) {
  Work text;
  RealTime::ToDate(time, text, true, true);
  WriteString(text);
}

// Stores a line only when text is pending, so repeated calls add no empty lines, unlike WriteLn.
void Flush() {
  if (BufferString[0] != 0) AppendLine();
  Written = false;
  NewLine = true;
}

void ClearScreen() {
  // Stores the pending text, or an empty line when there is none, so the separator gets a line of
  // its own. The separator goes straight to the Notebook, and EDc then clears the terminal; the
  // stored lines remain.
  AppendLine();
  Strings::Assign(BufferString, kSeparator);
  AppendLine();
  OnNotebookTerminal([](ANSITerm::Terminal* term) { ANSITerm::EDc(term); });
  Written = true;
  NewLine = true;
}

void SetHighlight(bool on) {
  // Set before the terminal is looked up, so observers learn of the highlighting even when there
  // is no terminal. It lasts until it is switched off or an alert line resets it.
  gHighlighted = on;
  ANSITerm::Terminal* term = EditState::Console != nullptr ? EditState::Console : EditState::ListConsole;
  if (term == nullptr) return;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ANSITerm::SGR(term, on ? 1 : 0);
  ToolkitDraw::SetPort(saved);
}

void ForceUpdate() {
  if (EditState::ListConsole == nullptr || EditState::Window == nullptr) return;
  Graphics::ForceUpdate(EditState::Window);
}

bool AddObserver(LineObserver observer) {
  // The whole table is searched for the observer before a free slot is taken, because removals
  // leave gaps. Adding one twice thus keeps a single entry, and FALSE means that all four slots
  // hold others.
  for (LineObserver& slot : gObservers) {
    if (slot == observer) return true;
  }
  for (LineObserver& slot : gObservers) {
    if (slot == nullptr) {
      slot = observer;
      return true;
    }
  }
  return false;
}

void RemoveObserver(LineObserver observer) {
  for (LineObserver& slot : gObservers) {
    if (slot == observer) slot = nullptr;
  }
}

// Drops pending text without storing it. Observers stay registered.
void InitModule() {
  Written = false;
  NewLine = true;
  BufferString[0] = 0;
  gHighlighted = false;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  Decode::ModuleInit();
  RealTime::ModuleInit();
  BufferText::ModuleInit();
  ANSIBase::ModuleInit();
  ANSITerm::ModuleInit();
  EditState::ModuleInit();
  Graphics::ModuleInit();
  Shell::ModuleInit();
  // The base library's Notebook lines come here.
  TellTaleFile::SetAlertLineWriter(&WriteAlertLine);
  TextFile::SetNotebookLineWriter(&WriteLine);
  // Comes last, so that writing starts on a fresh line whatever the initialisers above left
  // pending.
  InitModule();
}

}  // namespace TermIO
