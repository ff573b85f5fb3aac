// EditUtility: edit buffers and their windows, and the text operations the
// editor's commands are built on.
//
// Every text buffer remembers its editing state (cursor, selection, scroll
// position, window) in its tag field; the state of the current buffer is
// live in EditState and is written back whenever another buffer becomes
// current, a window is created, closed, redrawn or zoomed.
//
// The text operations work on the current edit buffer and cursor. Lines are
// kept to 256 characters: text that is joined is cut there, and insertions
// that would not fit are refused whole (copies) rather than pushing the text
// after the cursor out of the line.
//
// All operations ignore a nil buffer; window events for windows that are
// not edit windows do nothing. Main thread only.
#pragma once

#include <cstdint>

#include "base/BufferText.h"
#include "base/Strings.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ModWindow.h"

namespace ANSITerm {
struct Terminal;
}
namespace Graphics {
struct GraphicsWindow;
}

namespace EditUtility {

using WindowParameters = ModWindow::WindowParameters;
using TextBuffer = BufferText::TextBuffer;

// The editing state of one text buffer, kept in its tag field.
struct BufferWindowState {
  ToolkitWindows::WindowRef platformWindow;  // the toolkit window when created
  Graphics::GraphicsWindow* window;          // root graphics window, or nil
  char marker[8];                            // "EDIT" and four zero bytes
  ANSITerm::Terminal* terminal;              // or nil
  WindowParameters parameters;
  int32_t cursorLine, cursorColumn, desiredColumn;
  int32_t selectLine, selectColumn;
  int32_t firstLine, firstColumn;
  int32_t windowHeight, windowWidth, windowBandSize;
  bool selectActive;
};

// The default buffer window: top 46, left 20, bottom 472, right 536,
// Courier 10.
extern WindowParameters DefaultWindowDescr;
// Buffer windows opened besides the Notebook's (1 after Initialize).
extern int32_t OpenWindows;

void Initialize();

// ---- windows and the current buffer ---------------------------------------

// Creates a window and a terminal (with scroll bars) for a buffer and hands
// both back; the buffer's stored state is not changed. FALSE (and nothing
// left behind) when either cannot be made.
bool CreateEditTerminal(TextBuffer buffer, int32_t resourceId, const WindowParameters& parameters,
                        int32_t windowKind, bool inFront, bool closeBox, bool visible,
                        Graphics::GraphicsWindow*& window, ANSITerm::Terminal*& terminal);
// Opens the buffer's window; TRUE only when a new window was created (an
// open window is made current and gives FALSE).
bool CreateBufferWindow(TextBuffer buffer, const WindowParameters& parameters, int32_t windowKind, bool staggered,
                        bool toFront, bool visible);
// A staggered, visible window of kind 8.
bool OpenBufferWindow(TextBuffer buffer, bool toFront);
// Closes the buffer's window; FALSE when it had none.
bool CloseBufferWindow(TextBuffer buffer);
// Closes the front window when it is a buffer window; answers its buffer.
TextBuffer CloseFrontWindow();
bool BufferWindowIsOpen(TextBuffer buffer);
// Makes a buffer the current edit buffer.
void SetupBuffer(TextBuffer buffer, bool redraw, bool toEnd, bool toFront);
// Redraws a buffer's window without changing the current buffer.
void UpdateBuffer(TextBuffer buffer, bool toEnd);
// Stores the EditState variables into the current buffer's state.
void SaveEditState();
// Stores a buffer's state with its window parameters refreshed from the
// live window; TRUE when the buffer has an open window.
bool SaveBufferState(TextBuffer buffer);
void SaveWindowSize(TextBuffer buffer, const WindowParameters& parameters);
// Records an existing window and terminal (made by CreateEditTerminal) as
// the buffer's window, so that its events reach the buffer.
void AttachWindow(TextBuffer buffer, Graphics::GraphicsWindow* window, ANSITerm::Terminal* terminal);
// Reads a buffer's stored state (zero for a fresh buffer).
void GetBufferState(TextBuffer buffer, BufferWindowState& state);

// Window events of edit windows; nothing (FALSE) for other windows.
void ActivateWindow(ToolkitWindows::WindowRef window, bool active);
bool BringToFront(ToolkitWindows::WindowRef window);
bool UpdateMacWindow(ToolkitWindows::WindowRef window);
// The buffer shown in a toolkit window; nil when it is not an edit window.
TextBuffer BufferOfWindow(ToolkitWindows::WindowRef window);

void ZoomBufferWindow(TextBuffer buffer, bool out);
// 1 for "Command", 2 for "List", else 0.
int32_t BufferKind(Strings::CStr name);

// ---- text operations on the current buffer --------------------------------

// The selection in text order.
void GetSelectRange(int32_t& line1, int32_t& column1, int32_t& line2, int32_t& column2);
// Appends the text from (line1, column1) up to (line2, column2) to a text
// buffer, one line per text line; an empty range appends one empty line.
void BufferWrite(TextBuffer target, int32_t line1, int32_t column1, int32_t line2, int32_t column2);
// Before `lines` new lines are inserted into a buffer that would pass its
// maximum line count, drops that many lines from its start and moves the
// cursor and the selection anchor up with the text (to (1, 1) when they lay
// in the dropped lines). Answers the number of lines dropped.
int32_t MakeRoom(int32_t lines);
// Inserts the whole text of a buffer at the cursor; the cursor goes behind
// it. FALSE when the text buffer refused the new lines (nothing changed).
[[nodiscard]] bool BufferRead(TextBuffer source);
// Inserts as many whole copies of the text as fit into the cursor line
// (256 characters); results: the position behind the inserted text.
void InsertString(int32_t count, Strings::CStr text, int32_t& line, int32_t& column);
// Inserts, count times, the text followed by a line end at the cursor;
// results: the line holding the text that stood at the cursor, column 1.
void InsertLine(int32_t count, Strings::CStr text, int32_t& line, int32_t& column);
// Searches in the direction EditState::Forward and moves the cursor to the
// match; FALSE when none.
bool FindString(Strings::CStr text);
// TRUE when the text is not empty and stands at the cursor.
bool AtString(Strings::CStr text);

void CharsForward(int32_t count, int32_t& line, int32_t& column);
void CharsBackward(int32_t count, int32_t& line, int32_t& column);
void WordsForward(int32_t count, int32_t& line, int32_t& column, int32_t& start);
void WordsBackward(int32_t count, int32_t& line, int32_t& column, int32_t& end);

// ---- small helpers shared by the editor modules ---------------------------

// Line count of the current buffer.
int32_t LineCount();
// Length of a line of the current buffer, at most 256.
int32_t LineLength(int32_t line);
// Copies a line of the current buffer (at most 256 characters, 0-ended)
// into a 257-byte array; answers its length.
int32_t ReadLine(int32_t line, char (&text)[257]);
// Replaces a line (or appends one at line count + 1).
[[nodiscard]] bool WriteLine(int32_t line, const char* text, int32_t length);
// The character at (line, column) or 0 past the line's end.
char CharAt(int32_t line, int32_t column);

void ModuleInit();

}  // namespace EditUtility
