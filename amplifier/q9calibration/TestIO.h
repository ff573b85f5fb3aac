// TestIO: the gate through which calibration and test steps write progress
// and result lines to the Notebook. Each writer passes its text on only while
// test output is on (ADMeasure::TestWriteMode not 0); most first turn the
// wait cursor, so that a long calibration shows activity even when nothing
// is printed. It also holds the first fault's text of a calibration run and
// the one clock every step of the subsystem reads (settable, so that tests
// tie it to a simulated clock).
#pragma once

#include <cstdint>

#include "base/RealTime.h"
#include "base/Strings.h"

namespace TestIO {

// The short message of the first fault of a calibration run.
extern char ErrorText[128];

void WriteString(Strings::CStr text);
void WriteLine(Strings::CStr text);  // ends the line and redraws the Notebook
void WriteLn();                      // no wait cursor
void Write(char ch);
void WriteInt(int32_t value, int32_t width);
void WriteReal(double value, int32_t width, int32_t digits);
void WriteRealFixed(double value, int32_t width, int32_t decimals);
void WriteEngineering(double value, int32_t width, int32_t digits);
void WriteSet16(uint16_t set);
void ClearScreen();  // no wait cursor

// The subsystem's clock (program time in seconds); nullptr: RealTime::GetTime.
using Clock = RealTime::ProgramTime (*)();
void SetClock(Clock clock);
RealTime::ProgramTime Now();

void ModuleInit();

}  // namespace TestIO
