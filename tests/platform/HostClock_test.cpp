/*
 * Checks the host clock against itself and the C library: its counter, its sleeps and its local
 * time offsets. Upper time bounds are a loose half second, since a busy scheduler may wake a
 * thread late. The offset test runs under a fixed TZ, which is process-wide state and is put back
 * afterwards.
 */
#include "platform/HostClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace {

TEST(HostClockTest, CounterIsMonotonicAndInSeconds) {
  const int64_t n0 = HostClock::CounterNanos();
  const double s0 = HostClock::ElapsedSeconds();
  const double s1 = HostClock::ElapsedSeconds();
  EXPECT_LE(s0, s1);
  // Close values show that both readings count from the same origin.
  EXPECT_NEAR(s0, static_cast<double>(n0) * 1e-9, 0.5);
}

TEST(HostClockTest, SleepUntilReachesTheDeadline) {
  const double deadline = HostClock::ElapsedSeconds() + 0.03;
  HostClock::SleepUntil(deadline);
  const double now = HostClock::ElapsedSeconds();
  EXPECT_GE(now, deadline);
  EXPECT_LT(now, deadline + 0.5);
}

TEST(HostClockTest, PastOrInvalidDeadlinesReturnAtOnce) {
  const double start = HostClock::ElapsedSeconds();
  HostClock::SleepUntil(start - 10.0);
  // NaN compares false with every number, so it needs its own case beside the past deadline.
  HostClock::SleepUntil(std::numeric_limits<double>::quiet_NaN());
  HostClock::SleepFor(-1.0);
  HostClock::SleepFor(0.0);
  HostClock::SleepFor(std::numeric_limits<double>::infinity());
  EXPECT_LT(HostClock::ElapsedSeconds() - start, 0.5);
}

// Local offsets follow the time zone rules, daylight saving included.
class TimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    // Copied because setenv may invalidate the pointer from getenv.
    if (hadTz_) saved_ = old;
    // Central European rules written out, so no zone database is needed.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library rereads TZ here, after either branch.
    tzset();
  }
  bool hadTz_ = false;
  std::string saved_;
};

TEST_F(TimeZone, OffsetIncludesDaylightSaving) {
  // POSIX counts offsets west of Greenwich, so CET-1 is one hour east, +3600.
  EXPECT_EQ(HostClock::LocalOffsetAt(1546300800), 3600);  // 2019-01-01 00:00 UTC
  EXPECT_EQ(HostClock::LocalOffsetAt(1561939200), 7200);  // 2019-07-01 00:00 UTC
  const HostClock::CalendarTime now = HostClock::Now();
  EXPECT_EQ(now.localOffset, HostClock::LocalOffsetAt(now.utcSeconds));
  // Holds in either season, as the zone has only two offsets.
  EXPECT_EQ(now.daylightSaving, now.localOffset == 7200);
  EXPECT_GE(now.microseconds, 0);
  EXPECT_LT(now.microseconds, 1000000);
  EXPECT_NEAR(static_cast<double>(now.utcSeconds), static_cast<double>(std::time(nullptr)), 2.0);
}

}  // namespace
