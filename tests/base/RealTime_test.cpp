/*
 * Checks program times, which are doubles counting seconds from the start of 1990, in their three
 * uses: as text, as calendar records and as a running clock. Text is written in three forms and
 * read back by FromDate, while calendar records go through a second scale that counts from 1904.
 * The clock is state of the module: ModuleInit sets it by the calendar and Resync shifts it, so a
 * test that shifts it has to shift it back.
 */
#include "base/RealTime.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "base/LongMath.h"

namespace {

using RealTime::ProgramTime;

// 10690 whole days of 86400 seconds plus 52200 seconds, which is 14:30.
constexpr ProgramTime kApr9 = 923668200.0;  // 2019-04-09 14:30:00
constexpr ProgramTime kDay = 86400.0;

enum Form { Time, Date, Alt };

// Writes t in the chosen form into a string of cap bytes and returns the text. The buffer behind
// cap is filled with '#' beforehand and checked afterwards, so a write past the capacity fails
// every test that uses this helper. cap must not exceed the 64 bytes of the buffer.
std::string Text(ProgramTime t, Form form, bool withTime, bool ms, int32_t cap = 40) {
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  Strings::Str s(buf, cap);
  if (form == Time) RealTime::ToTime(t, s, ms);
  else if (form == Date) RealTime::ToDate(t, s, withTime, ms);
  else RealTime::ToAltDate(t, s, withTime, ms);
  for (int32_t i = cap; i < static_cast<int32_t>(sizeof buf); ++i) EXPECT_EQ(buf[i], '#');
  // The search for the closing 0 stops at cap, so a string without one is not read into the '#'
  // bytes.
  return std::string(buf, strnlen(buf, static_cast<size_t>(cap)));
}

TEST(RealTime, TextForms) {
  struct Case {
    ProgramTime t;
    Form form;
    bool withTime, ms;
    const char* expected;
  } cases[] = {
      {0.0, Date, true, false, "1990/01/01 00:00:00"},
      {kApr9, Alt, false, false, "09-Apr-2019"},
      {kApr9, Alt, true, false, "09-Apr-2019 14:30:00"},
      {kApr9, Alt, true, true, "09-Apr-2019 14:30:00.000"},
      {kApr9 + 0.123, Date, true, true, "2019/04/09 14:30:00.123"},
      {kApr9 + 59.9996, Time, false, false, "14:31:00"},
      {kApr9 + 59.9996, Time, false, true, "14:31:00.000"},
      {kApr9 + 59.4, Time, false, false, "14:30:59"},
      {kDay - 0.0004, Date, true, true, "1990/01/02 00:00:00.000"},  // date and time round alike
      {kDay - 0.0006, Date, true, true, "1990/01/01 23:59:59.999"},
      {320630400.0, Alt, false, false, "29-Feb-2000"},
      {-kDay + 3600.0, Date, true, false, "1989/12/31 01:00:00"},  // before 1990
      {-930787200.0, Date, false, false, "1960/07/04"},            // before 1972
      {2214172800.0, Date, false, false, "2060/03/01"},            // after 2058
      {LongMath::NaN, Date, true, true, "n.a."},
      {LongMath::Inf, Time, false, false, "n.a."},
      {-LongMath::Inf, Alt, false, false, "n.a."},
  };
  // Rounding must carry through all fields: 59.9996 seconds past 14:30 become 14:31:00, and 0.0004
  // seconds before midnight already show the next day, while 0.0006 before still read
  // 23:59:59.999. Times before 1990 are negative and count back from there, so -82800 is 01:00 on
  // the last day of 1989. NaN and both infinities have no date and give "n.a.".
  for (const Case& c : cases) EXPECT_EQ(Text(c.t, c.form, c.withTime, c.ms), c.expected) << c.expected;
}

// Times from a damaged file or a typed axis limit can lie anywhere on the
// real line: each still gets a time of day of two-digit fields, the same in
// the date text, and never leaves the integer range on the way.
TEST(RealTime, TimesFarFromTheEpochKeepTheirFields) {
  // Accepts exactly HH:MM:SS.mmm, 12 characters. The casts are needed because isdigit is undefined
  // for negative char values.
  auto wellFormed = [](const std::string& t) {
    return t.size() == 12 && std::isdigit(static_cast<unsigned char>(t[0])) && t[0] <= '2' &&
           std::isdigit(static_cast<unsigned char>(t[1])) && t[2] == ':' && t[3] >= '0' && t[3] <= '5' &&
           std::isdigit(static_cast<unsigned char>(t[4])) && t[5] == ':' && t[6] >= '0' && t[6] <= '5' &&
           std::isdigit(static_cast<unsigned char>(t[7])) && t[8] == '.' &&
           std::isdigit(static_cast<unsigned char>(t[9])) && std::isdigit(static_cast<unsigned char>(t[10])) &&
           std::isdigit(static_cast<unsigned char>(t[11]));
  };
  // From 1.0e20 on the seconds no longer fit a 64-bit integer, so converting them directly would
  // be undefined.
  for (const ProgramTime t : {1.0e12, -1.0e12, 1.0e20, -1.0e20, 1.0e300, -1.0e300, 1.7976931348623157e308,
                              -1.7976931348623157e308}) {
    const std::string time = Text(t, Time, false, true);
    EXPECT_TRUE(wellFormed(time)) << t << ": " << time;
    for (const Form form : {Date, Alt}) {
      const std::string date = Text(t, form, true, true);
      // The date text must end in the very time that ToTime gives, however wide the year becomes.
      EXPECT_EQ(date.substr(date.size() - time.size()), time) << t;
    }
  }
  // A thousand years before and after 1990 the calendar still reads back.
  for (const ProgramTime t : {-3.0e10, 3.0e10}) {
    const std::string d = Text(t, Date, true, false);
    EXPECT_EQ(RealTime::FromDate(Strings::CStr::Of(d)), t) << d;
  }
  EXPECT_EQ(Text(-3.0e10, Date, true, false), "1039/05/04 18:40:00");
}

TEST(RealTime, TooSmallStringsAreFilledWithAsterisks) {
  struct Case {
    Form form;
    // The capacities include the closing 0. Time with milliseconds has 12 characters and needs 13,
    // Alt with time has 20 and needs 21. Date asks for one byte more than that: 12 for its 10
    // characters and 25 for 23.
    bool withTime, ms;
    int32_t enough;  // the smallest capacity that gets the text
  } cases[] = {{Time, false, true, 13}, {Date, false, false, 12}, {Alt, true, false, 21}, {Date, true, true, 25}};
  for (const Case& c : cases) {
    // One byte less than enough fills the string with asterisks instead of cutting the text, which
    // could pass for a different time. A capacity of 12 gives 11 asterisks and the closing 0.
    EXPECT_EQ(Text(kApr9, c.form, c.withTime, c.ms, c.enough - 1), std::string(c.enough - 2, '*')) << c.enough;
    EXPECT_EQ(Text(kApr9, c.form, c.withTime, c.ms, c.enough).find('*'), std::string::npos) << c.enough;
  }
  // ToTime asks for 13 bytes even without milliseconds, although "14:30:00" would fit into 9.
  EXPECT_EQ(Text(kApr9, Time, false, false, 12), "***********");
}

TEST(RealTime, FromDate) {
  // Month names are read in upper or lower case, and a missing time means midnight, 52200 seconds
  // before 14:30. "14:3" is read as 14:03, 27 minutes earlier. Text that cannot be read gives 0.0,
  // which is also the value of 1990/01/01, so the result alone does not show a failure.
  struct Case {
    const char* text;
    ProgramTime expected;
  } cases[] = {
      {"09-apr-2019 14:30:00.5", kApr9 + 0.5},
      {"2019/04/09 14:30:00.5", kApr9 + 0.5},
      {"2019-04-09T14:30:00", kApr9},
      {"09-APR-2019", kApr9 - 52200.0},
      {"2019/04/09", kApr9 - 52200.0},
      {"2019/04/09 14:3", kApr9 - 27.0 * 60.0},
      {"abc", 0.0},
      {"", 0.0},
      {"09-Apr-19", 0.0},  // the day-month form needs 11 characters
      {"1990/01/01", 0.0},
      {"2019/13/01", 946684800.0},  // carries into 2020/01/01
  };
  for (const Case& c : cases)
    EXPECT_NEAR(RealTime::FromDate(Strings::CStr::Z(c.text)), c.expected, 1e-5) << c.text;
}

TEST(RealTime, FromDateReadsEveryMonthName) {
  const char* names[] = {"jan", "FEB", "Mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int m = 1; m <= 12; ++m) {
    const std::string text = std::string("15-") + names[m - 1] + "-2021";
    const ProgramTime t = RealTime::FromDate(Strings::CStr::Of(text));
    RealTime::DateTimeRecord r;
    // The date is checked through the calendar record, so an error in the month names of the text
    // output cannot hide one made in reading.
    RealTime::SecondsToDateTime(RealTime::ToT1904(t), r);
    EXPECT_EQ(r.month, m) << text;
    EXPECT_EQ(r.day, 15) << text;
    EXPECT_EQ(r.year, 2021) << text;
  }
}

TEST(RealTime, FromDateStopsAtTheEndOfTheText) {
  // A time of day lies behind the 0 byte; it must not be read.
  const ProgramTime day = RealTime::FromDate(Strings::CStr::Z("2019/04/09"));
  char text[32] = "2019/04/09";
  // The date takes 10 bytes and its 0 the eleventh, so the time starts right behind the 0. A
  // reader that skips one separator without looking would pick it up.
  std::memcpy(text + 11, "12:34:56.7", 11);
  EXPECT_EQ(RealTime::FromDate(text), day);
  char alt[32] = "09-Apr-2019";
  std::memcpy(alt + 12, "12:34:56", 9);
  EXPECT_EQ(RealTime::FromDate(alt), day);
  // The same at the capacity, without a 0 byte.
  struct {
    // All ten bytes are used, so no 0 follows the date, and the next member begins directly behind
    // it. Only the size of the array tells FromDate where to stop.
    char date[10];
    char behind[12];
  } packed = {{'2', '0', '1', '9', '/', '0', '4', '/', '0', '9'}, "12:34:56.7"};
  EXPECT_EQ(RealTime::FromDate(packed.date), day);
}

TEST(RealTime, DateTextsReadBack) {
  // The step of 37 days and 4321.25 seconds moves the month, the time of day and the milliseconds
  // together, up to the year 2116. Texts are compared rather than times, because the form without
  // milliseconds loses the fraction.
  for (ProgramTime t = 0.0; t < 4.0e9; t += 37.0 * kDay + 4321.25) {
    const std::string d = Text(t, Date, true, true);
    EXPECT_EQ(Text(RealTime::FromDate(Strings::CStr::Of(d)), Date, true, true), d);
    const std::string a = Text(t, Alt, true, false);
    EXPECT_EQ(Text(RealTime::FromDate(Strings::CStr::Of(a)), Alt, true, false), a);
  }
}

TEST(RealTime, CalendarRecords) {
  RealTime::DateTimeRecord r{2019, 4, 9, 14, 30, 0, 0.25};
  const double t1904 = RealTime::DateTimeToSeconds(r);
  // Near 3.6e9 neighbouring doubles are about 5e-7 apart, so sums on the 1904 scale cannot be
  // expected to agree more closely than a few such steps.
  EXPECT_NEAR(RealTime::FromT1904(t1904), kApr9 + 0.25, 2e-6);
  EXPECT_NEAR(RealTime::ToT1904(RealTime::FromT1904(t1904)), t1904, 1e-6);
  RealTime::DateTimeRecord back;
  RealTime::SecondsToDateTime(t1904, back);
  EXPECT_EQ(back.year, 2019);
  EXPECT_EQ(back.month, 4);
  EXPECT_EQ(back.day, 9);
  EXPECT_EQ(back.hour, 14);
  EXPECT_EQ(back.minute, 30);
  EXPECT_EQ(back.second, 0);
  // The time had a fraction of 0.25; SecondsToDateTime drops it and returns whole seconds.
  EXPECT_EQ(back.fraction, 0.0);
  // 1990 lies 2713996800 seconds after 1904.
  EXPECT_NEAR(RealTime::DateTimeToSeconds({1990, 1, 1, 0, 0, 0, 0.0}), 2713996800.0, 0.0);
  // A month past 12 carries into the next year, just as it does in FromDate.
  EXPECT_EQ(RealTime::DateTimeToSeconds({2019, 13, 1, 0, 0, 0, 0.0}),
            RealTime::DateTimeToSeconds({2020, 1, 1, 0, 0, 0, 0.0}));
}

TEST(RealTime, SecSinceMidnight) {
  EXPECT_NEAR(RealTime::SecSinceMidnight(kApr9), 52200.0, 1e-4);
  // One second before 1990 is 23:59:59 of the previous day; a plain remainder would give -1.
  EXPECT_NEAR(RealTime::SecSinceMidnight(-1.0), 86399.0, 1e-6);
}

TEST(RealTime, ClockFollowsTheCalendar) {
  // This sets the clock by the calendar; the comparisons below depend on it.
  RealTime::ModuleInit();
  EXPECT_LT(std::fabs(RealTime::GetTimeDiff()), 1.0);
  const ProgramTime now = RealTime::GetTime();
  EXPECT_NEAR(now, RealTime::FromT1904(RealTime::DateTimeSecs()), 1.0);
  const ProgramTime midnight = RealTime::Midnight();
  EXPECT_EQ(Text(midnight, Time, false, true), "00:00:00.000");
  // Clock and calendar may differ by up to a second, so both bounds allow that much.
  EXPECT_GE(now - midnight, -1.0);
  EXPECT_LT(now - midnight, kDay + 1.0);
  // A time without a date is placed on the current day: 12:00:00.25 is 43200.25 seconds after
  // midnight.
  EXPECT_NEAR(RealTime::FromTime(Strings::CStr::Z("12:00:00.25")), midnight + 43200.25, 1e-3);

  RealTime::Resync(100.0);
  EXPECT_NEAR(RealTime::GetTimeDiff(), -100.0, 1.0);
  // The opposite shift cancels the first one, so the shared clock is right again for later tests.
  RealTime::Resync(-100.0);
  EXPECT_LT(std::fabs(RealTime::GetTimeDiff()), 1.0);
}

TEST(RealTime, RunningClockAndWaits) {
  const double e0 = RealTime::ElapsedSeconds();
  const double ticks = static_cast<double>(RealTime::Tick_Count());
  // Ticks run at 60.1667 per second and start over at 2^32, hence the remainder. The tolerance of
  // 60 ticks is about one second.
  EXPECT_NEAR(ticks, std::fmod(e0 * 60.1667, 4294967296.0), 60.0);
  RealTime::WaitSeconds(0.05);
  const double e1 = RealTime::ElapsedSeconds();
  EXPECT_GE(e1 - e0, 0.05);
  // Negative and NaN waits have to return. A loop that waits for a time that is never reached
  // would hang the test here.
  RealTime::WaitSeconds(-1.0);
  RealTime::WaitSeconds(LongMath::NaN);
  RealTime::Wait(0.01);
  EXPECT_GE(RealTime::ElapsedSeconds() - e1, 0.01);
}

}  // namespace
