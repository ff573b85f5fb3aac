// ToolkitCursors: the cursor sets, the beep and the tone hook.
//
// Cursor numbers carried by the toolkit: 3000..3007 (wait, animated),
// 4000..4007 (watch, animated), 4998..5001 (drag), 5002 (text edit),
// 5003..5009 (cross hairs) and 5010 (help). On the SDL2 backend each shows
// the nearest system cursor of the desktop (wait and watch: the busy cursor;
// edit: the text cursor; cross hairs: the cross; help and drag: the arrow);
// the headless backend only records the number. Numbers outside these sets
// are not found. The cursor is never drawn into the virtual screen.
#pragma once

#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>

namespace ToolkitCursors {

constexpr int16_t arrowCursor = 0;     // the system arrow
constexpr int16_t iBeamCursor = 1;     // the system text cursor
constexpr int16_t crossCursor = 2;     // the system cross hair
constexpr int16_t watchCursor = 4;     // the system busy cursor

// TRUE when the toolkit carries the cursor number.
bool HasCursor(int16_t number);
// Shows a cursor of the toolkit's sets; FALSE (cursor unchanged) when the
// number is not carried.
bool SetCursorNumber(int16_t number);
// Shows one of the system cursors (arrowCursor, iBeamCursor, crossCursor,
// watchCursor); any other value shows the arrow.
void SetSystemCursor(int16_t which);
void InitCursor();   // the arrow, shown
// The cursor shown now: a number of the sets, or -1 - system cursor.
int16_t CurrentCursor();
void ShowCursor();
void HideCursor();
bool CursorVisible();

// The system beep: counted (`BeepCount`); the toolkit makes no sound.
void SysBeep(int16_t duration);
int32_t BeepCount();
// The tone hook: the toolkit makes no sound; start answers FALSE.
bool ToneStart(double frequency, double volume);
void ToneStop();
bool ToneIsOn();

void ModuleInit();

}  // namespace ToolkitCursors
