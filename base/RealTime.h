// RealTime: the program's one time scale and the clock routines beneath it.
//
// ProgramTime: 64-bit real seconds counted on the local wall clock from
// 1 January 1990 00:00:00 (local wall clock = universal time plus the local
// offset, daylight saving included, in effect when the clock was read). A day
// has 86400 seconds; dates are plain Gregorian calendar arithmetic.
//
// The running clock (ElapsedSeconds) is monotonic; GetTime ties it to the
// calendar through BootTime, set once by InitModule and moved only by Resync
// (the shell resynchronises when GetTimeDiff exceeds 10 s).
//
// Text forms: dates "2019/04/09" (ToDate) or "09-Apr-2019" (ToAltDate),
// times "14:30:00" or "14:30:00.123". Invalid times give "n.a."; strings too
// small for the form are filled with asterisks.
//
// ElapsedSeconds, Tick_Count, SleepSeconds, Mach_Sleep and WaitSeconds may be
// called from any thread; the rest from the main thread.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace RealTime {

using ProgramTime = double;

// ---- system-level clock routines ----

// Seconds on the wall clock since 1 January 1904 00:00:00 ("T1904").
// A calendar record of the system-level routines.
struct DateTimeRecord {
  int32_t year = 0;    // e.g. 2019
  int32_t month = 0;   // 1..12
  int32_t day = 0;     // 1..31
  int32_t hour = 0;    // 0..23
  int32_t minute = 0;
  int32_t second = 0;
  double fraction = 0.0;  // of a second
};

double ElapsedSeconds();  // seconds since system start, monotonic
uint32_t Tick_Count();    // low 32 bits of trunc(ElapsedSeconds * 60.1667)
double DateTimeSecs();    // T1904 now (with microseconds)
int32_t LocalTimeCorrection();  // the local offset now, seconds east of UTC
int32_t UTC_to_LocalTime();     // same
void SecondsToDateTime(double t1904, DateTimeRecord& record);  // fraction 0
double DateTimeToSeconds(const DateTimeRecord& record);  // whole seconds + fraction;
                                                          // out-of-range fields carry over
double SecondsSinceMidnight();  // T1904 of 00:00 of the current local day
void SleepSeconds(double seconds);  // blocks until the running clock advanced that much
void Mach_Sleep(double seconds);    // same
// Waits `seconds` precisely: sleeps all but the last 20 ms, then polls the
// running clock. Zero or negative returns after one reading.
void WaitSeconds(double seconds);

// The conversions between T1904 and ProgramTime.
ProgramTime FromT1904(double t1904);
double ToT1904(ProgramTime t);

// ---- RealTime proper ----

// Ties the running clock to the calendar: BootTime := date clock - ElapsedSeconds.
void InitModule();
void ModuleInit();

ProgramTime GetTime();  // BootTime + ElapsedSeconds
double GetTimeDiff();   // date clock - GetTime (the drift), seconds
void Resync(double seconds);  // BootTime += seconds

// Writes the time of day "hh:mm:ss" or "hh:mm:ss.mmm" (rounded to the
// millisecond, carrying into seconds, minutes and hours; hours wrap at 24).
// Needs capacity 13.
void ToTime(ProgramTime t, Strings::Str text, bool milliseconds);
// "yyyy/mm/dd" [" hh:mm:ss[.mmm]"]. Needs capacity 12, 21 with the time,
// 25 with time and milliseconds.
void ToDate(ProgramTime t, Strings::Str text, bool withTime, bool milliseconds);
// "dd-Mon-yyyy" [" hh:mm:ss[.mmm]"], same capacities.
void ToAltDate(ProgramTime t, Strings::Str text, bool withTime, bool milliseconds);

// The ProgramTime of a date text: "yyyy/mm/dd hh:mm:ss.fff" (any single
// character separates the numbers) or, when the third character is '-',
// "dd-Mon-yyyy hh:mm:ss.fff" (month name in any case). Missing numbers count
// as 0; reading stops at the end of the text. 0.0 for texts of 3 characters
// or less, and for the second form below 11 characters.
ProgramTime FromDate(Strings::CStr text);
// Midnight() + "hh:mm:ss.fff".
ProgramTime FromTime(Strings::CStr text);

// Whether a typed or received text says a time, before FromTime or FromDate
// reads it (they take any text, and read one that is no time as some other
// time). A field is 1 or 2 digits (a year 1 to 4) ended by the text's end or
// by any one character that is no digit.
// A time of day: "hh[:mm[:ss[.fff]]]", hours 0..23, minutes and seconds
// 0..59, a fraction of at least one digit and only behind the seconds.
bool IsTimeOfDay(Strings::CStr text);
// A date: "yyyy/mm/dd" or "dd-Mon-yyyy" (a month's three-letter name in any
// case), a day its month has, then either the end or one separating
// character and a time of day as above.
bool IsDate(Strings::CStr text);

ProgramTime Midnight();  // 00:00 of the current local day (date clock)
double SecSinceMidnight(ProgramTime t);

void Wait(double seconds);  // WaitSeconds

}  // namespace RealTime
