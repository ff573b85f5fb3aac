// EditState: the shared state of the keypad text editor.
//
// One set of variables describes the current edit buffer and its window:
// the cursor, the selection, the scroll position, the window size, the
// search text, the deleted-text stores, the message area and the keyboard
// macro. Every editor module (Editor, EditUtility, EditDisplay, EditKeys,
// EditUndo) works on these; the state of a buffer that is not current is
// kept in the buffer itself (EditUtility).
//
// Positions are (line, column), both 1-based. A line holds at most 256
// characters. Besides every character position (line 1 .. line count,
// column 1 .. length + 1) there is one more: (line count + 1, 1), the end of
// the text. Main thread only.
#pragma once

#include <cstdint>

#include "base/BufferText.h"

namespace ANSITerm {
struct Terminal;
}
namespace Graphics {
struct GraphicsWindow;
}

namespace EditState {

// The longest line the editor keeps.
inline constexpr int32_t kMaxLine = 256;
// Steps of the keyboard macro.
inline constexpr int32_t kMaxTrace = 512;

// One recorded key event of the keyboard macro.
struct TraceStep {
  uint8_t modifiers = 0;
  uint8_t keyCode = 0;
  uint8_t character = 0;
};

// Macro states (TraceState).
inline constexpr uint8_t kTraceIdle = 0;
inline constexpr uint8_t kTracePlaying = 1;
inline constexpr uint8_t kTraceLearning = 2;

extern ANSITerm::Terminal* Console;      // terminal of the current edit window
extern ANSITerm::Terminal* ListConsole;  // terminal of the Notebook text window, or nil
extern Graphics::GraphicsWindow* Window; // window of the current edit buffer
extern BufferText::TextBuffer EditBuffer;

extern int32_t CursorLine, CursorColumn;
extern int32_t DesiredColumn;  // column that vertical moves try to keep
extern int32_t FirstLine;      // text line in the window's first row
extern int32_t FirstColumn;    // columns scrolled off to the left
extern int32_t WindowHeight, WindowWidth;
extern int32_t WindowBandSize;  // lines kept between cursor and window edge
extern bool Scrolled;           // the window was scrolled away from the cursor

extern bool SelectActive;
extern int32_t SelectLine, SelectColumn;  // the selection's anchor

extern bool Forward;  // direction of the directional commands
extern char SearchString[257];
extern bool DoSearchLine;  // the search text is a line number

extern char DeletedChar[2];
extern bool DeletedCharCR;
extern char DeletedWord[257];
extern bool DeletedWordCR;
extern char DeletedLine[257];
extern bool DeletedLineCR;

extern bool MessageActive;
extern char MessageText[257];
extern bool ShowLineNumbers;

extern int32_t TabInterval;
extern bool FixHorizontalTab;  // TRUE: fixed tab stops; FALSE: align with the line above

extern TraceStep TraceData[kMaxTrace];
extern int32_t TraceEntry;
extern int32_t TraceLimit;
extern uint8_t TraceState;

// Sets the defaults of every variable (the window references excepted).
void SetDefaults();

void ModuleInit();

}  // namespace EditState
