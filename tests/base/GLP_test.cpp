/*
 * Builds dates a known number of days back and checks that CheckExpiration reports their age and
 * compares it with the CalibExpiry limit. The limit is shared by the module, so the fixture
 * initializes the module around each test.
 */
#include "base/GLP.h"

#include <gtest/gtest.h>

#include "base/RealTime.h"

namespace {

class GLPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GLP::ModuleInit();
    GLP::InitModule();
  }
  void TearDown() override { GLP::InitModule(); }
};

TEST_F(GLPTest, Defaults) {
  EXPECT_FALSE(GLP::Check);
  EXPECT_FALSE(GLP::Enforce);
  EXPECT_EQ(GLP::CalibExpiry, 366.0);
}

// A limit of 0 or less switches expiry off. An age equal to the limit is already expired, as 10
// against 10 shows. The tolerance of 0.01 days is about 14 minutes.
TEST_F(GLPTest, ExpiresAfterTheLimit) {
  struct Case {
    double daysAgo, limit;
    bool valid;
  } cases[] = {{400.0, 366.0, false}, {400.0, 0.0, true}, {400.0, -1.0, true}, {30.0, 366.0, true}, {10.0, 10.0, false}};
  for (const Case& c : cases) {
    GLP::CalibExpiry = c.limit;
    char date[32] = "";
    RealTime::ToAltDate(RealTime::GetTime() - c.daysAgo * 86400.0, date, true, false);
    double days = 0;
    EXPECT_EQ(GLP::CheckExpiration(date, days), c.valid) << c.daysAgo << " " << c.limit;
    EXPECT_NEAR(days, c.daysAgo, 0.01);
  }
}

TEST_F(GLPTest, OtherDateFormsAreEmptiedAndCountFrom1990) {
  for (const char* text : {"2019/04/09", "9-Apr-2019", "09-Apr"}) {
    char date[32];
    Strings::AssignStd(date, text);
    double days = 0;
    EXPECT_FALSE(GLP::CheckExpiration(date, days)) << text;
    EXPECT_EQ(date[0], 0) << text;
    EXPECT_NEAR(days, RealTime::GetTime() / 86400.0, 0.01);
  }
}

}  // namespace
