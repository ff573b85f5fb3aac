#include "base/RealTime.h"

#include <cmath>

#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/LongMath.h"
#include "platform/HostClock.h"

namespace RealTime {

namespace {

using Strings::CStr;
using Strings::Str;

// The stored constants of the T1904 <-> ProgramTime conversion. Inside the
// 32-bit window of T1904 (1972 to 2040) and of ProgramTime (1990 to 2058)
// they are applied exactly as stored; outside it the same shift is applied in
// the other order, so dates before 1972 and after 2058 convert too.
constexpr double kWrapLimit = 2147483648.000001;
constexpr double kWrap = 4294967296.000001;
constexpr double kShift = 1580970496.0;

constexpr int64_t kSecondsPerDay = 86400;
constexpr double kDayLength = 86400.00000000001;   // the day of SecSinceMidnight
constexpr double kDateRounding = 0.0004999000000000001;  // to the millisecond, for the date
constexpr int64_t kDays1904To1970 = 24107;
constexpr int64_t kSeconds1904To1970 = 2082844800;

double bootTime = 0.0;
bool tied = false;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

double DateClock() { return FromT1904(DateTimeSecs()); }

// Fills all places but the last with asterisks; the last gets the 0 byte.
void Stars(Str text) {
  for (int32_t i = 0; i < text.cap - 1; ++i) text.p[i] = '*';
  text.p[text.cap - 1] = 0;
}

void Two(int64_t v, Str out) {
  const char digits[3] = {static_cast<char>('0' + (v / 10) % 10), static_cast<char>('0' + v % 10), 0};
  Strings::Concat(out, digits);
}

// Appends "hh:mm:ss" or "hh:mm:ss.mmm".
void AppendTime(ProgramTime t, Str out, bool milliseconds) {
  const double tod = SecSinceMidnight(t);
  int64_t s = LongMath::ToInt64Sat(tod);
  int64_t ms = LongMath::ToInt64Sat(1000.0 * (0.0005 + tod - static_cast<double>(s)));
  if (ms >= 1000) {
    ms -= 1000;
    ++s;
  }
  const int64_t hours = (s / 3600) % 24;
  Two(hours, out);
  Strings::Concat(out, ":");
  Two((s / 60) % 60, out);
  Strings::Concat(out, ":");
  Two(s % 60, out);
  if (milliseconds) {
    Strings::Concat(out, ".");
    char digits[4] = {static_cast<char>('0' + ms / 100), static_cast<char>('0' + (ms / 10) % 10),
                      static_cast<char>('0' + ms % 10), 0};
    Strings::Concat(out, digits);
  }
}

void DateRecordOf(ProgramTime t, DateTimeRecord& r) { SecondsToDateTime(ToT1904(t + kDateRounding), r); }

void WriteDate(ProgramTime t, Str text, bool withTime, bool milliseconds, bool alt) {
  if (!LongMath::IsValidNumber(t)) {
    Strings::Assign(text, "n.a.");
    return;
  }
  const int32_t need = withTime ? (milliseconds ? 25 : 21) : 12;
  if (text.cap < need) {
    Stars(text);
    return;
  }
  static const char* const kMonths[12] = {"-Jan-", "-Feb-", "-Mar-", "-Apr-", "-May-", "-Jun-",
                                          "-Jul-", "-Aug-", "-Sep-", "-Oct-", "-Nov-", "-Dec-"};
  DateTimeRecord r;
  DateRecordOf(t, r);
  Strings::Text<40> out;
  if (alt) {
    Two(r.day, out);
    Strings::Concat(out, CStr::Z(r.month >= 1 && r.month <= 12 ? kMonths[r.month - 1] : "-xxx-"));
    Decode::Integer(r.year, out, 4);
  } else {
    Decode::Integer(r.year, out, 4);
    Strings::Concat(out, "/");
    Two(r.month, out);
    Strings::Concat(out, "/");
    Two(r.day, out);
  }
  if (withTime) {
    Strings::Concat(out, " ");
    AppendTime(t, out, milliseconds);
  }
  Strings::Assign(text, out);
}

// Reads the numbers of a date or time text. Each number is a run of digits
// (possibly empty: 0); the one character after it is skipped, except at the
// end of the text, where reading stops.
struct DateReader {
  CStr text;
  int32_t length;
  int32_t pos = 0;
  char ended = 0;  // the character that ended the last number (0 at the end)

  char At(int32_t i) const { return i < length ? text.p[i] : 0; }

  int32_t Number() {
    int32_t v = 0;
    while (pos < length && At(pos) >= '0' && At(pos) <= '9') {
      if (v < 100000000) v = v * 10 + (At(pos) - '0');
      ++pos;
    }
    ended = At(pos);
    if (pos < length) ++pos;
    return v;
  }

  // The fraction of a second after the seconds: read from their '.'.
  double Fraction() {
    if (ended != '.') return 0.0;
    int32_t p = pos - 1;
    double f = 0.0;
    if (!EncodeNext::Real(CStr(text.p, length), p, f) || !LongMath::IsValidNumber(f)) return 0.0;
    return f;
  }
};

int32_t MonthOfName(char c0, char c1, char c2) {
  c0 = Strings::Cap(c0);
  c1 = Strings::Cap(c1);
  c2 = Strings::Cap(c2);
  switch (c0) {
    case 'A': return c2 == 'R' ? 4 : 8;
    case 'D': return 12;
    case 'F': return 2;
    case 'J': return c1 == 'A' ? 1 : (c2 == 'N' ? 6 : 7);
    case 'M': return c2 == 'R' ? 3 : 5;
    case 'N': return 11;
    case 'O': return 10;
    case 'S': return 9;
    default: return 0;
  }
}

// Reads a typed or received time text field by field, as FromDate and
// FromTime take it, to tell whether the text says a time: a field is 1 to
// `digits` digits, ended by the end of the text or by one character that is
// no digit.
struct TimeFields {
  const char* text;
  int32_t length;
  int32_t pos = 0;
  char ended = 0;  // the character behind the last field (0 at the end)

  bool Field(int32_t digits, int32_t lowest, int32_t highest, int32_t& value) {
    value = 0;
    int32_t n = 0;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
      if (++n > digits) return false;
      value = value * 10 + (text[pos++] - '0');
    }
    ended = pos < length ? text[pos++] : 0;
    return n > 0 && value >= lowest && value <= highest;
  }
  // "hh[:mm[:ss[.fff]]]" up to the text's end; a fraction only behind the
  // seconds, of at least one digit.
  bool TimeOfDay() {
    int32_t h = 0, m = 0, s = 0;
    if (!Field(2, 0, 23, h)) return false;
    if (ended == 0) return true;
    if (!Field(2, 0, 59, m)) return false;
    if (ended == 0) return true;
    if (!Field(2, 0, 59, s)) return false;
    if (ended == 0) return true;
    if (ended != '.') return false;
    int32_t digits = 0;
    while (pos < length && text[pos] >= '0' && text[pos] <= '9') {
      ++pos;
      ++digits;
    }
    return digits > 0 && pos == length;
  }
};

bool LeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t DaysOf(int32_t month, int32_t year) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// The month of a whole three-letter name, any case; 0 for no month's name.
int32_t MonthNamed(const char* name, int32_t room) {
  static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (room < 3) return 0;
  for (int32_t m = 0; m < 12; ++m) {
    bool same = true;
    for (int32_t i = 0; i < 3 && same; ++i) same = Strings::Cap(name[i]) == kMonths[m][i];
    if (same) return m + 1;
  }
  return 0;
}

}  // namespace

bool IsTimeOfDay(CStr text) {
  TimeFields t{text.p, Strings::Length(text)};
  return t.TimeOfDay();
}

bool IsDate(CStr text) {
  TimeFields t{text.p, Strings::Length(text)};
  int32_t year = 0, month = 0, day = 0;
  if (t.length > 2 && t.text[2] == '-') {
    if (!t.Field(2, 1, 31, day) || t.ended != '-') return false;
    month = MonthNamed(t.text + t.pos, t.length - t.pos);
    if (month == 0 || t.pos + 3 >= t.length || t.text[t.pos + 3] != '-') return false;
    t.pos += 4;
    if (!t.Field(4, 1, 9999, year)) return false;
  } else if (!t.Field(4, 1, 9999, year) || t.ended == 0 || !t.Field(2, 1, 12, month) || t.ended == 0 ||
             !t.Field(2, 1, 31, day)) {
    return false;
  }
  if (day > DaysOf(month, year)) return false;
  return t.ended == 0 || t.TimeOfDay();
}

// ---- system-level routines ----

double ElapsedSeconds() { return HostClock::ElapsedSeconds(); }

uint32_t Tick_Count() {
  return static_cast<uint32_t>(static_cast<uint64_t>(LongMath::ToInt64Sat(ElapsedSeconds() * 60.1667)));
}

double DateTimeSecs() {
  const HostClock::CalendarTime now = HostClock::Now();
  return static_cast<double>(now.utcSeconds + now.localOffset + kSeconds1904To1970) + now.microseconds * 1e-6;
}

int32_t LocalTimeCorrection() { return HostClock::Now().localOffset; }
int32_t UTC_to_LocalTime() { return LocalTimeCorrection(); }

void SecondsToDateTime(double t1904, DateTimeRecord& r) {
  const int64_t whole = LongMath::ToInt64Sat(std::floor(t1904));
  const int64_t days = FloorDiv(whole, kSecondsPerDay);
  // The seconds of the day from the remainder: whole - days * 86400 would
  // leave the 64-bit range for the earliest times.
  const int64_t rest = whole % kSecondsPerDay;
  const int64_t secs = rest < 0 ? rest + kSecondsPerDay : rest;
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days - kDays1904To1970, y, m, d);
  r.year = static_cast<int32_t>(y);
  r.month = static_cast<int32_t>(m);
  r.day = static_cast<int32_t>(d);
  r.hour = static_cast<int32_t>(secs / 3600);
  r.minute = static_cast<int32_t>((secs / 60) % 60);
  r.second = static_cast<int32_t>(secs % 60);
  r.fraction = 0.0;
}

double DateTimeToSeconds(const DateTimeRecord& r) {
  // Months outside 1..12 and days outside the month carry over into the
  // neighbouring months and years, as the calendar arithmetic gives them.
  const int64_t m0 = static_cast<int64_t>(r.month) - 1;
  const int64_t y = r.year + FloorDiv(m0, 12);
  const int64_t m = m0 - FloorDiv(m0, 12) * 12 + 1;
  const int64_t days = DaysFromCivil(y, m, 1) + r.day - 1 + kDays1904To1970;
  const int64_t secs = days * kSecondsPerDay + static_cast<int64_t>(r.hour) * 3600 + r.minute * 60LL + r.second;
  return static_cast<double>(secs) + r.fraction;
}

double SecondsSinceMidnight() { return std::floor(DateTimeSecs() / 86400.0) * 86400.0; }

void SleepSeconds(double seconds) {
  if (!(seconds > 0.0)) return;
  HostClock::SleepUntil(ElapsedSeconds() + seconds);
}

void Mach_Sleep(double seconds) { SleepSeconds(seconds); }

void WaitSeconds(double seconds) {
  const double deadline = ElapsedSeconds() + seconds;
  if (!(seconds > 0.0)) return;
  if (seconds > 0.02) HostClock::SleepUntil(deadline - 0.02);
  while (ElapsedSeconds() < deadline) {
  }
}

ProgramTime FromT1904(double t) {
  if (t >= kWrapLimit) return (t - kWrap) + kShift;
  return (t + kShift) - kWrap;
}

double ToT1904(ProgramTime t) {
  if (t < kWrapLimit) return (t + kWrap) - kShift;
  return (t - kShift) + kWrap;
}

// ---- RealTime proper ----

void InitModule() {
  bootTime = DateClock() - ElapsedSeconds();
  tied = true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  LongMath::ModuleInit();
  Decode::ModuleInit();
  EncodeNext::ModuleInit();
  HostClock::ModuleInit();
  InitModule();
}

ProgramTime GetTime() {
  if (!tied) InitModule();  // a time taken before start-up is still on the calendar
  return bootTime + ElapsedSeconds();
}

double GetTimeDiff() { return DateClock() - GetTime(); }

void Resync(double seconds) {
  if (!tied) InitModule();
  bootTime += seconds;
}

double SecSinceMidnight(ProgramTime t) {
  // Whole days are taken towards minus infinity, so that times before 1990
  // also give their time of day (0 to 86400).
  const double rest = t - std::floor(t / kDayLength) * kDayLength;
  if (rest >= 0.0 && rest < kDayLength) return rest;
  // Far from 1990 the product of the days and their length is rounded past
  // the time (or beyond the largest real): the exact remainder instead.
  const double exact = std::fmod(t, kDayLength);
  return exact < 0.0 ? exact + kDayLength : exact;
}

void ToTime(ProgramTime t, Str text, bool milliseconds) {
  if (text.cap < 13) {
    Stars(text);
    return;
  }
  if (!LongMath::IsValidNumber(t)) {
    Strings::Assign(text, "n.a.");
    return;
  }
  Strings::Text<16> out;
  AppendTime(t, out, milliseconds);
  Strings::Assign(text, out);
}

void ToDate(ProgramTime t, Str text, bool withTime, bool milliseconds) {
  WriteDate(t, text, withTime, milliseconds, false);
}

void ToAltDate(ProgramTime t, Str text, bool withTime, bool milliseconds) {
  WriteDate(t, text, withTime, milliseconds, true);
}

ProgramTime FromDate(CStr text) {
  DateReader in{text, Strings::Length(text)};
  if (in.length <= 3) return 0.0;
  DateTimeRecord r;
  if (in.At(2) == '-') {
    if (in.length < 11) return 0.0;
    r.day = in.Number();
    r.month = MonthOfName(in.At(in.pos), in.At(in.pos + 1), in.At(in.pos + 2));
    in.pos = in.pos + 4 < in.length ? in.pos + 4 : in.length;
    r.year = in.Number();
  } else {
    r.year = in.Number();
    r.month = in.Number();
    r.day = in.Number();
  }
  r.hour = in.Number();
  r.minute = in.Number();
  r.second = in.Number();
  return FromT1904(DateTimeToSeconds(r)) + in.Fraction();
}

ProgramTime FromTime(CStr text) {
  DateReader in{text, Strings::Length(text)};
  const double h = in.Number();
  const double m = in.Number();
  const double s = in.Number();
  return Midnight() + h * 3600.0 + m * 60.0 + s + in.Fraction();
}

ProgramTime Midnight() { return FromT1904(SecondsSinceMidnight()); }

void Wait(double seconds) { WaitSeconds(seconds); }

}  // namespace RealTime
