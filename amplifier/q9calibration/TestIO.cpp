/*
 * Passes test output to the Notebook terminal while ADMeasure's write mode is on. The writers
 * share one gate, which is read again on each call, so a change of TestWriteMode takes effect with
 * the next piece of text. The clock is independent of that gate.
 */
#include "amplifier/q9calibration/TestIO.h"

#include "amplifier/q9core/ADMeasure.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace TestIO {

char ErrorText[128] = {};

namespace {
bool gInitialized = false;
Clock gClock = nullptr;

bool Open() { return ADMeasure::TestWriteMode != 0; }
void Cursor() { Mouse::SetWaitOrWatchCursor(); }
}  // namespace

void WriteString(Strings::CStr text) {
  Cursor();
  if (Open()) TermIO::WriteString(text);
}

// With output off the cursor still changes, but the line end and the redraw are skipped together
// with the text.
void WriteLine(Strings::CStr text) {
  Cursor();
  if (!Open()) return;
  TermIO::WriteString(text);
  TermIO::WriteLn();
  TermIO::ForceUpdate();
}

void WriteLn() {
  if (!Open()) return;
  TermIO::WriteLn();
  TermIO::ForceUpdate();
}

void Write(char ch) {
  Cursor();
  if (Open()) TermIO::Write(ch);
}

void WriteInt(int32_t value, int32_t width) {
  Cursor();
  if (Open()) TermIO::WriteInt(value, width);
}

void WriteReal(double value, int32_t width, int32_t digits) {
  Cursor();
  if (Open()) TermIO::WriteReal(value, width, digits);
}

void WriteRealFixed(double value, int32_t width, int32_t decimals) {
  Cursor();
  if (Open()) TermIO::WriteRealFixed(value, width, decimals);
}

void WriteEngineering(double value, int32_t width, int32_t digits) {
  Cursor();
  if (Open()) TermIO::WriteEngineering(value, width, digits);
}

void WriteSet16(uint16_t set) {
  Cursor();
  if (Open()) TermIO::WriteSet16(set, 16);
}

void ClearScreen() {
  if (Open()) TermIO::ClearScreen();
}

void SetClock(Clock clock) { gClock = clock; }

// Falls back to the real clock until SetClock installs another one, and again after
// SetClock(nullptr).
RealTime::ProgramTime Now() { return gClock != nullptr ? gClock() : RealTime::GetTime(); }

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  ADMeasure::ModuleInit();
  Mouse::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace TestIO
