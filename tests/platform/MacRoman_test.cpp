#include "platform/MacRoman.h"

#include <gtest/gtest.h>

TEST(MacRoman, RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(MacRoman::FromUtf8(MacRoman::ToUtf8(all)), all);
}

TEST(MacRoman, UnitsSymbols) {
  EXPECT_EQ(MacRoman::ToUtf8("\xB5V \xBD"), "µV Ω");
  EXPECT_EQ(MacRoman::FromUtf8("µA Ω °"), "\xB5" "A \xBD \xA1");
  // Greek mu and the ohm sign read as the program's micro and omega.
  EXPECT_EQ(MacRoman::FromUtf8("\xCE\xBC\xE2\x84\xA6"), "\xB5\xBD");
}

TEST(MacRoman, MalformedInputBecomesQuestionMarks) {
  EXPECT_EQ(MacRoman::FromUtf8("a\xC3"), "a?");
  EXPECT_EQ(MacRoman::FromUtf8("\xFF" "b"), "?b");
  EXPECT_EQ(MacRoman::FromUtf8("\xE2\x82"), "?");
  EXPECT_EQ(MacRoman::FromUtf8("\xE6\x97\xA5"), "?");  // no Mac Roman form
}
