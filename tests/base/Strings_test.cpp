/*
 * These tests pin down how the Strings routines behave at the edges of fixed character arrays,
 * where the capacity comes from the array type. A text may fill its array completely and then has
 * no 0 byte, so such results are compared with an explicit length. Depending on the routine, a
 * request that does not fit is cut, ignored or answered with an empty text, and the cases show
 * which.
 */
#include "base/Strings.h"

#include <gtest/gtest.h>

using namespace Strings;

namespace {
// Builds a writable array of capacity N holding `text`.
template <size_t N>
void Fill(char (&a)[N], const char* text) {
  // The 'Z' filler exposes a missing 0 byte. A text shorter than N is copied with its 0 byte; a
  // longer one fills the array without any.
  std::memset(a, 'Z', N);
  size_t n = std::strlen(text);
  std::memcpy(a, text, n < N ? n + 1 : N);
}
}  // namespace

// Capacity 8 keeps seven characters and a 0 byte, capacity 4 keeps all four without one, and
// capacity 1 holds just the 0 byte.
TEST(Strings, AssignFollowsRuleTWithFourCharException) {
  char c8[8], c4[4], c1[1];
  Assign(c8, "abcdefghij");
  EXPECT_EQ(std::string(c8), "abcdefg");
  Assign(c4, "abcdefghij");
  EXPECT_EQ(std::string(c4, 4), "abcd");
  Assign(c1, "abcdefghij");
  EXPECT_EQ(c1[0], 0);
}

TEST(Strings, ConcatNeverExceedsCapacityMinusOne) {
  char d[8];
  Fill(d, "abcdefg");
  Concat(d, "xyz");
  EXPECT_EQ(std::string(d), "abcdefg");
  Fill(d, "ab");
  Concat(d, "cdefghij");
  EXPECT_EQ(std::string(d), "abcdefg");
}

// Eight characters plus two make ten, cut to nine and a 0 byte. Position 8 is the end of the text,
// so this appends and only the X fits; position 9 lies past the end and changes nothing.
TEST(Strings, InsertCutsTheResultToCapacity) {
  char d[10];
  Fill(d, "abcdefgh");
  Insert(d, "XY", 2);
  EXPECT_EQ(std::string(d), "abXYcdefg");
  Fill(d, "abcdefgh");
  Insert(d, "XY", 8);
  EXPECT_EQ(std::string(d), "abcdefghX");
  Fill(d, "abcdefgh");
  Insert(d, "XY", 9);
  EXPECT_EQ(std::string(d), "abcdefgh");
}

// 4 + 3 reaches past the six characters, so nothing is deleted, not even the part that exists; 4 +
// 2 ends exactly at the end.
TEST(Strings, DeleteOnlyWithinTheText) {
  char d[10];
  Fill(d, "abcdef");
  DelString(d, 4, 3);
  EXPECT_EQ(std::string(d), "abcdef");
  DelString(d, 4, 2);
  EXPECT_EQ(std::string(d), "abcd");
}

TEST(Strings, SubstringAndExtract) {
  char d32[32];
  // Ten characters are not there to take, so the result is empty rather than "abc". A range inside
  // the source but too long for the destination is cut instead, here from 40 to 32.
  Substring(d32, "abc", 0, 10);
  EXPECT_EQ(d32[0], 0);
  std::string fifty(50, 'q');
  fifty[0] = 'A';
  Substring(d32, CStr::Of(fifty), 0, 40);
  EXPECT_EQ(std::string(d32, 32), fifty.substr(0, 32));

  char src[16], dst[4];
  Fill(src, "hello world");
  Extract(dst, src, 6, 5);  // more than the destination holds: empty, source kept
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(std::string(src), "hello world");
  // Extract moves the text: the four characters fill dst without a 0 byte and leave src.
  Extract(dst, src, 0, 4);
  EXPECT_EQ(std::string(dst, 4), "hell");
  EXPECT_EQ(std::string(src), "o world");
}

TEST(Strings, SearchCompareCount) {
  EXPECT_EQ(Search("abc", "", 0), -1);
  EXPECT_EQ(SearchCap("xxABCx", "abc", 0), 2);
  EXPECT_EQ(Search("xxABCx", "abc", 0), -1);
  EXPECT_EQ(Compare("abc", "abd"), -1);
  EXPECT_EQ(Compare("ab", "abc"), -1);
  EXPECT_EQ(Compare("abc", "abc"), 0);
  const char accented[] = {static_cast<char>(142), 0};
  // As a signed char 142 would be -114 and sort before "e"; the result 1 rules that out.
  EXPECT_EQ(Compare(accented, "e"), 1);
  const char aSmall[] = {static_cast<char>(138), 0};
  const char aCap[] = {static_cast<char>(128), 0};
  EXPECT_FALSE(EqualCap(aSmall, aCap));
  EXPECT_TRUE(EqualCap("Gain", "GAIN"));
  // Overlapping matches count: they start at 0, 1 and 2.
  EXPECT_EQ(Count("aaaa", "aa"), 3);
  EXPECT_EQ(Comp("abcdef", "abcxyz", 0, 0, 3, 3, false), 0);
}

TEST(Strings, Trimming) {
  char d[8];
  Fill(d, "   ");
  TrimTrailing(d, ' ');
  EXPECT_EQ(d[0], 0);
  Fill(d, "  ab ");
  TrimLeading(d, ' ');
  EXPECT_EQ(std::string(d), "ab ");
  // Trim also takes the blanks inside the text, unlike the two routines above.
  Fill(d, "a b c");
  Trim(d, ' ');
  EXPECT_EQ(std::string(d), "abc");
}

TEST(Strings, LengthPrefixed) {
  LengthPrefixed lp;
  // Places 201 to 255 hold 'x' as well, so a length of 200 can only come from the count in place
  // 0. That count is one byte, which is why 300 characters are cut to 255 below.
  lp[0] = 200;
  for (int i = 1; i < 256; ++i) lp[i] = 'x';
  char big[256], small[100];
  FromLengthPrefixed(lp, big);
  EXPECT_EQ(Length(big), 200);
  FromLengthPrefixed(lp, small);
  EXPECT_EQ(Length(small), 100);  // fills the whole capacity, no 0 byte

  std::string t(300, 'k');
  ToLengthPrefixed(CStr::Of(t), lp);
  EXPECT_EQ(lp[0], 255);
  EXPECT_EQ(lp[255], 'k');
}

TEST(Strings, CapitalizeOnlyAsciiLetters) {
  char d[8];
  const char src[] = {'a', 'z', static_cast<char>(138), '1', 0};
  Capitalize(src, d);
  EXPECT_EQ(d[0], 'A');
  EXPECT_EQ(d[1], 'Z');
  EXPECT_EQ(static_cast<unsigned char>(d[2]), 138);
}
