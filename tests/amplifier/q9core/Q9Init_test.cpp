/*
 * Checks the texts and default file names that Q9Init builds from the global error code, serial
 * numbers and board state. Each test sets those globals, calls one of the text builders and
 * compares the whole string. The builders write into a caller's buffer whose old content can
 * matter: error texts are appended to it, and file names take their folder from it. SetUp
 * initializes the modules again because the globals outlive a test.
 */
#include "amplifier/q9core/Q9Init.h"

#include <gtest/gtest.h>

#include <string>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Error.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"

namespace {

class Q9InitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Q9Init::ModuleInit();
    Q9Base::InitModule();
    Q9Panel::InitModule();
    Q9Error::Error = 0;
  }
  // The buffer is input and output at once: the previous name goes in, and its folder part
  // survives in the new name.
  std::string Scale(const char* previous, bool shortForm = false) {
    char text[64];
    Strings::Assign(text, Strings::CStr::Z(previous));
    Q9Init::DefaultScaleName(text, shortForm);
    return text;
  }
  // The old text "Cal:old" supplies the folder when the scale name is empty, as in Cal:CFAST.QOR;
  // a scale name that is given decides the folder itself.
  std::string CFast(const std::string& scale, bool shortForm = false) {
    char text[64] = "Cal:old";
    Q9Init::DefaultCFastName(text, Strings::CStr::Of(scale), shortForm);
    return text;
  }
};

TEST_F(Q9InitTest, ErrorTextsAreAppended) {
  struct Case {
    uint8_t code;
    const char* text;
  };
  const Case cases[] = {{0, "no error"}, {2, "unknow error"}, {25, "range error"}, {33, "unknow error"},
                        {200, "unknow error"}, {16, "wrong file length"}};
  for (const Case& c : cases) {
    Q9Error::Error = c.code;
    // Each pass starts with a fresh prefix, so the comparison shows that the text is added behind
    // it. Codes without an entry of their own share one fallback text.
    char text[64] = "Board 1: ";
    Q9Init::ErrorText(text);
    EXPECT_EQ(std::string(text), std::string("Board 1: ") + c.text) << int(c.code);
  }
  Q9Error::Error = 1;
  Strings::Assign(VrlBase::ErrorText, "");
  char text[64] = "x";
  Q9Init::ErrorText(text);
  EXPECT_EQ(text[0], 'x');
}

TEST_F(Q9InitTest, ConflictSentences) {
  Strings::Assign(Q9Base::SerialNumber, "4711");
  char text[160];
  Q9Error::Error = 9;
  Q9Init::ConflictError("SCALE", "815", 'T', text);
  EXPECT_STREQ(text, "The Serial No (815) in this SCALE file does not match the connected QOR9 (4711)!");
  Q9Error::Error = 10;
  Q9Init::ConflictError("CFAST", "", 'Q', text);
  EXPECT_STREQ(text, "The board version (Q) in this CFAST file does not match the connected QOR9 (T)!");
  Q9Error::Error = 12;
  Q9Init::ConflictError("SCALE", "", 0, text);
  EXPECT_STREQ(text, "Unexpected error: 12 (SCALE).");
  Q9Error::Error = 0;
  Q9Init::ConflictError("SCALE", "", 0, text);
  EXPECT_STREQ(text, "Error not defined (\"no error\".");
  // Eleven characters and the closing 0 byte fill this buffer, so the longer sentence has to be
  // cut at its size.
  char small[12];
  Q9Error::Error = 16;
  Q9Init::ConflictError("SCALE", "", 0, small);
  EXPECT_STREQ(small, "This is not");
}

TEST_F(Q9InitTest, CalibrationFileNames) {
  EXPECT_EQ(Scale("Cal:SCALE.QO2"), "Cal:SCALE.QOR");
  EXPECT_EQ(CFast(""), "Cal:CFAST.QOR");
  Strings::Assign(Q9Base::SerialNumber, "4711");
  Q9Types::State.VrefX2 = true;
  std::string scale = Scale("/cal/old");
  EXPECT_EQ(scale, "/cal/SCALE-4711_Ext.QOR");
  // The _Ext part of the scale name is not carried over, so both stimulus ranges lead to the same
  // C-fast name.
  EXPECT_EQ(CFast(scale), "/cal/CFAST-4711.QOR");
  Q9Types::State.VrefX2 = false;
  EXPECT_EQ(Scale("", true), "SC4711.QOR");
  EXPECT_EQ(CFast("SC4711.QOR"), "CF4711.QOR");
  EXPECT_EQ(CFast("/cal/mine.QOR"), "/cal/CFAST-4711.QOR");  // not a scale name: the default in its folder

  // a four-board unit with a probe selector
  Q9Base::FirstRackBoards = Q9Base::Q9Boards = 4;
  for (int board : {0, 1, 3}) {
    Q9Types::State.Board = static_cast<uint8_t>(board);
    // The extension ends in the board index plus one, except for board 0, which keeps QOR. The
    // loop skips board 2, so its entry is a filler for the index.
    const char* expected[] = {"SCALE-4711.QOR", "SCALE-4711.QO2", "", "SCALE-4711.QO4"};
    EXPECT_EQ(Scale(""), expected[board]);
  }
  Q9Types::State.Board = 2;
  Q9Types::State.Selector = 1;
  EXPECT_EQ(Scale(""), "SCALE-4711.QO3");
  Q9Types::State.Selector = 3;
  // A selector position above 1 is added as a suffix, while position 1 leaves the name as it is.
  EXPECT_EQ(Scale(""), "SCALE-4711.QO3_3");

  // two racks: the board's index within its rack when the serial numbers differ
  Q9Types::State.Selector = 0;
  Q9Base::SecondRackBoards = 2;
  Q9Base::Q9Boards = 6;
  Q9Base::IsSecondRack = true;
  Q9Types::State.Board = 5;
  Strings::Assign(Q9Base::SerialNumber1, "4711");
  Strings::Assign(Q9Base::SerialNumber2, "4712");
  // Board 5 is index 5 - 4 = 1 within the second rack and gets QO2. With equal serial numbers both
  // racks would claim the same names, so the index over the whole unit counts and gives QO6.
  EXPECT_EQ(Scale(""), "SCALE-4711.QO2");
  Strings::Assign(Q9Base::SerialNumber2, "4711");
  EXPECT_EQ(Scale(""), "SCALE-4711.QO6");
}

}  // namespace
