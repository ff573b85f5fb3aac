/*
 * Holds the keypad editor's state as plain globals: cursor, selection, search, deleted text,
 * message and key macro. The Edit menu code reads and writes them directly, so related values must
 * be changed together, such as SelectActive with its line and column. SetDefaults restores the
 * starting values, and ModuleInit sets up the modules used here once.
 */
#include "ui/windows/EditState.h"

#include "base/Buffer.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/ModWindow.h"

namespace EditState {

ANSITerm::Terminal* Console = nullptr;
ANSITerm::Terminal* ListConsole = nullptr;
Graphics::GraphicsWindow* Window = nullptr;
BufferText::TextBuffer EditBuffer = nullptr;

int32_t CursorLine = 1, CursorColumn = 1;
int32_t DesiredColumn = 1;
int32_t FirstLine = 1;
int32_t FirstColumn = 0;
int32_t WindowHeight = 0, WindowWidth = 0;
int32_t WindowBandSize = 1;
bool Scrolled = false;

bool SelectActive = false;
// One end of the selection; the cursor is the other and may lie before it. Valid only while
// SelectActive is true.
int32_t SelectLine = 1, SelectColumn = 1;

bool Forward = true;
char SearchString[257] = {};
bool DoSearchLine = false;

char DeletedChar[2] = {};
bool DeletedCharCR = false;
char DeletedWord[257] = {};
bool DeletedWordCR = false;
char DeletedLine[257] = {};
bool DeletedLineCR = false;

bool MessageActive = false;
char MessageText[257] = {};
bool ShowLineNumbers = false;

int32_t TabInterval = 3;
bool FixHorizontalTab = false;

TraceStep TraceData[kMaxTrace] = {};
int32_t TraceEntry = 0;
int32_t TraceLimit = 0;
uint8_t TraceState = kTraceIdle;

// Leaves the consoles, the window and its height and width alone. TraceData is not wiped either; a
// TraceEntry of 0 makes new entries overwrite it.
void SetDefaults() {
  EditBuffer = nullptr;
  CursorLine = 1;
  CursorColumn = 1;
  DesiredColumn = 1;
  FirstLine = 1;
  FirstColumn = 0;
  WindowBandSize = 1;
  Scrolled = false;
  SelectActive = false;
  SelectLine = 1;
  SelectColumn = 1;
  Forward = true;
  SearchString[0] = 0;
  DoSearchLine = false;
  DeletedChar[0] = 0;
  DeletedCharCR = false;
  DeletedWord[0] = 0;
  DeletedWordCR = false;
  DeletedLine[0] = 0;
  DeletedLineCR = false;
  MessageActive = false;
  MessageText[0] = 0;
  ShowLineNumbers = false;
  TabInterval = 3;
  FixHorizontalTab = false;
  TraceEntry = 0;
  TraceLimit = 0;
  TraceState = kTraceIdle;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ANSIBase::ModuleInit();
  Buffer::ModuleInit();
  BufferText::ModuleInit();
  ModWindow::ModuleInit();
}

}  // namespace EditState
