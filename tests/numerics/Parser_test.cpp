/*
 * Evaluates formula texts with Parser and checks the value or, on failure, the message and the
 * character index where reading stopped. Eval does this for most tests: it initialises the parser,
 * calls StringToReal and copies the results into an Outcome. TestExtension is passed in as a
 * function pointer and supplies names the parser does not know. Equations stored under a label
 * live as lines in the buffer behind Parser::EquationsHandle; the NamedEquations fixture creates
 * that shared buffer after ModuleInit, and Parser::Shutdown releases it. A text such as "@fit"
 * given to Eval is looked up in the same buffer.
 */
#include "numerics/equations/Parser.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>

#include "base/BufferText.h"
#include "base/LongMath.h"
#include "numerics/Random.h"

namespace {

struct Outcome {
  bool ok;
  double value;
  std::string error;
  int32_t position;
};

// ModuleInit runs again on each call, also after a fixture has set EquationsHandle. The "@fit"
// evaluations work only because this repeat leaves an existing store in place.
Outcome Eval(const std::string& text, ParserExtensionProc ext = Parser::EmptyExtensionProc) {
  Parser::ModuleInit();
  // The value starts as 0, so a NaN found after a failure was written by the parser.
  Outcome o{};
  char error[80];
  o.ok = Parser::StringToReal(Strings::CStr::Of(text), o.value, error, o.position, ext, nullptr);
  // The array has no initial content, so the copy relies on StringToReal leaving a terminated text
  // there on success too.
  o.error = error;
  return o;
}

// A small extension: X is 10, TWICE(...) doubles, ITEM[...] reads its
// bracket itself, FAIL fails with its own text; other names are unknown.
std::string lastLookup;
// Returning false means failure, with the text in error. True with isValue set delivers a value at
// once; true with isValue false announces a function, which is called a second time with lookup
// false and the evaluated argument.
bool TestExtension(bool lookup, Strings::CStr name, Strings::CStr text, int32_t& position, double argument,
                   bool& isValue, double& result, Strings::Str error, ParserExtensionArgs* args) {
  const std::string n = Strings::ToStd(name);
  if (lookup) lastLookup = n;
  isValue = false;
  // The tests write "x" and "twice" in lower case, so these comparisons depend on the parser
  // handing over names in upper case.
  if (n == "X") {
    isValue = true;
    result = 10;
    return true;
  }
  if (n == "TWICE") {
    // The argument counts only in the second call. For "twice(x + 1)" it is 10 + 1 = 11, and the
    // result becomes 22.
    if (!lookup) result = 2 * argument;
    return true;
  }
  if (n == "ITEM") {
    char arg[80];
    // Moves position from the name's last character to the closing bracket, so the parser
    // continues behind text it has not read itself. On failure the error text is already set and
    // is passed on as it is.
    if (!Parser::ExtractArgumentsString(text, position, arg, error)) return false;
    isValue = true;
    result = static_cast<double>(Strings::Length(arg));
    return true;
  }
  if (n == "FAIL") {
    Strings::Assign(error, "custom failure");
    return false;
  }
  return Parser::EmptyExtensionProc(lookup, name, text, position, argument, isValue, result, error, args);
}

// The table fixes the grammar. Powers group from the left, so 2^3^2 is 8^2 = 64, and a leading
// sign binds tighter than a power, so -2^2 is 4, while 3-2^2 is -1 because that minus is an
// operator. Changing precedence in the parser shows up here first.
TEST(ParserEvaluation, ValuesOfWellFormedTexts) {
  struct Case {
    const char* text;
    double value;
  };
  // Some results follow from number conversion. 7 % 4 is -1 because 7/4 rounds to 2 and 7 - 8 =
  // -1; 5 % 2 is 1 because 2.5 rounds to the even 2. Bit operators work on rounded integers: 2.5
  // becomes 3, and -1 OR 0 is read as an unsigned 32-bit number. 6 NOR 3 clears the bits of 3 in
  // 6: 110 without 011 leaves 100, which is 4.
  const Case cases[] = {
      {"pi + 1.23*sqrt(4^2)", 8.061592653589793},
      {"2^3^2", 64},
      {"-2^2", 4},
      {"3-2^2", -1},
      {"3 - 2 * 2", -1},
      {"8/4/2", 1},
      {"2 * (-3)", -6},
      {"-SIN(1)", -std::sin(1.0)},
      {"-(2+3)*2", -10},
      {"+4", 4},
      {"7 % 4", -1},
      {"5 % 2", 1},
      {"-1 & 1", 1},
      {"-1 OR 0", 4294967295.0},
      {"6 NOR 3", 4},
      {"2.5 & 3", 3},
      {"5 xor 1", 4},
      {"3 > 2", 1},
      {"2 > 3", 0},
      {"2 = 2", 1},
      {"1 < 2 + 3", 1},  // comparisons bind weaker than sums
      {"NAN = NAN", 0},
      {"2m * 3k", 6},
      {"1,5", 1.5},
      {"sin(pi/2)", 1},
      {"SIN(PI/2)", 1},
      {"Sin[Pi/2]", 1},
      {"{1+1}*[2]", 4},
      {"2+3;anything )( after", 5},
      {"", 0},
      {"    ", 0},
      {"round(-2.5) + trunc(-2.7) + floor(-0.5) + ceil(0.2)", -3 - 2 - 1 + 1},
      {"abs(-3) + exp(0) + ln(e) + log(100)", 3 + 1 + 1 + 2},
      {"deg(pi)", 180},
      {"rad(180)", 3.141592653589793},
      {"atan(1)*4 + arcsin(0) + acos(1)", 3.141592653589793},
      {"2^0.5^2", 2},
      {"0^0", 1},
  };
  for (const Case& c : cases) {
    const Outcome o = Eval(c.text);
    EXPECT_TRUE(o.ok) << c.text << ": " << o.error;
    // The tolerance is relative for large values, and the added 1 keeps it at 1e-12 where 0 is
    // expected.
    EXPECT_NEAR(o.value, c.value, 1e-12 * (1 + std::fabs(c.value))) << c.text;
  }
  // Infinity and NaN are legal results. Since a failed parse also yields NaN, ok is what tells the
  // two apart.
  const Outcome inf = Eval("1/0");
  EXPECT_TRUE(inf.ok);
  EXPECT_TRUE(std::isinf(inf.value));
  const Outcome nan = Eval("sqrt(-1) + NAN");
  EXPECT_TRUE(nan.ok);
  EXPECT_TRUE(std::isnan(nan.value));
}

TEST(ParserEvaluation, ErrorsCarryTheirMessageAndPosition) {
  struct Case {
    const char* text;
    const char* error;
    int32_t position;
  };
  // Positions count from 0. A wrong character or bracket is reported at its own index, text that
  // ends too early at its length ("2+" gives 2), and an unknown name at its last character:
  // "unknownname" has 11 letters, hence 10. "2(3)" fails at the bracket because multiplication is
  // not implied.
  const Case cases[] = {
      {"2 * -3", "Error parsing", 4},
      {"(1+2]", "Error bracket mismatch", 4},
      {"2 + ()", "Error empty bracket", 5},
      {"(2+)", "Error parsing", 3},
      {"(2+3", "Error brackets", 4},
      {"2+3)", "Error brackets", 3},
      {".5", "Illegal character", 0},
      {"2 | 3", "Illegal character", 2},
      {"2 + @x", "Illegal character", 4},
      {"2 3", "Error parsing", 2},
      {"pi;", "Unknown token", 2},  // the semicolon belongs to the name
      {"2+", "Error parsing", 2},
      {"*5", "Error parsing", 0},
      {"2(3)", "Error parsing", 1},
      {"(2)(3)", "Error parsing", 3},
      {"sin 1", "Error parsing", 4},
      {"unknownname + 1", "Unknown token", 10},
  };
  for (const Case& c : cases) {
    const Outcome o = Eval(c.text);
    EXPECT_FALSE(o.ok) << c.text;
    EXPECT_EQ(o.error, c.error) << c.text;
    EXPECT_EQ(o.position, c.position) << c.text;
    EXPECT_TRUE(std::isnan(o.value)) << c.text;
  }
}

TEST(ParserEvaluation, TokenAndNameLimits) {
  std::string sum99 = "1", sum100 = "1";
  // The string already holds one term, so 98 rounds make 99 terms and 98 plus signs. One more term
  // is refused. The 120 brackets below fail too, although they are fewer characters than the 197
  // of sum99, so the limit is not a plain character count.
  for (int i = 1; i < 99; ++i) sum99 += "+1";
  for (int i = 1; i < 100; ++i) sum100 += "+1";
  EXPECT_EQ(Eval(sum99).value, 99);
  EXPECT_EQ(Eval(sum100).error, "Too many tokens");
  std::string deep(120, '(');
  EXPECT_EQ(Eval(deep).error, "Too many tokens");

  const std::string name24(24, 'Q'), name25(25, 'Q');
  // lastLookup is a global that keeps its text between evaluations; clearing it proves that the 24
  // characters arrive whole from the next call.
  lastLookup.clear();
  EXPECT_EQ(Eval(name24, TestExtension).error, "Unknown token");
  EXPECT_EQ(lastLookup, name24);
  EXPECT_EQ(Eval(name25, TestExtension).error, "String overflow");

  // A text without a terminator inside its capacity.
  const char unterminated[3] = {'1', '+', '2'};
  double v;
  char error[40];
  int32_t pos;
  // Called directly because Eval takes a std::string, which has a terminator. Here the capacity 3
  // is the one thing that stops the reading, and it is also the position reported.
  EXPECT_FALSE(Parser::StringToReal(Strings::CStr(unterminated, 3), v, error, pos, Parser::EmptyExtensionProc,
                                    nullptr));
  EXPECT_STREQ(error, "String overflow");
  EXPECT_EQ(pos, 3);
}

TEST(ParserEvaluation, ExtensionValuesFunctionsAndOwnBrackets) {
  struct Case {
    const char* text;
    double value;
  };
  // In "twice(item{a{b}c})" the extension takes "a{b}c" with its inner pair, returns its length 5,
  // and twice makes 10. The parser must not check brackets inside such an argument: "abc(d" has
  // one left open.
  const Case cases[] = {
      {"x * 2", 20},
      {"-x", -10},
      {"twice(x + 1)", 22},
      {"-twice[3]", -6},
      {"item[abc(d] + 1", 6},  // the extension read the 5 characters "abc(d" itself
      {"twice(item{a{b}c})", 10},
  };
  for (const Case& c : cases) {
    const Outcome o = Eval(c.text, TestExtension);
    EXPECT_TRUE(o.ok) << c.text << ": " << o.error;
    EXPECT_DOUBLE_EQ(o.value, c.value) << c.text;
  }
  const Outcome f = Eval("1 + fail", TestExtension);
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, "custom failure");
  // The message comes from ExtractArgumentsString inside the extension and reaches the caller
  // unchanged. In the next line x is a value, so a bracket behind it is a syntax error.
  EXPECT_EQ(Eval("item 5", TestExtension).error, "Error brackets");
  EXPECT_EQ(Eval("x(2)", TestExtension).error, "Error parsing");
}

TEST(ParserEvaluation, RandomIsDrawnAnew) {
  Parser::ModuleInit();
  Random::Init(-2, 0);  // the seed the parser sets at start
  // Eval calls ModuleInit before both draws. The values differ only if that repeated call does not
  // seed the generator again.
  const Outcome a = Eval("random"), b = Eval("random");
  EXPECT_TRUE(a.ok);
  EXPECT_GT(a.value, 0);
  EXPECT_LT(a.value, 1);
  EXPECT_NE(a.value, b.value);
}

// Number reading and the parser's results do not depend on the process
// locale, even one whose decimal separator is a comma.
TEST(ParserEvaluation, IndependentOfTheProcessLocale) {
  struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The locale object takes ownership of the facet, so nothing deletes it here. The C++ global
  // locale and the C locale set below are separate settings, and number reading could depend on
  // either.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  // setlocale returns null when the system lacks the locale. The test then still runs with the
  // comma facet of the C++ locale.
  const char* c = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (c == nullptr) c = std::setlocale(LC_ALL, "de_DE");
  EXPECT_DOUBLE_EQ(Eval("1.25 + 1,25").value, 2.5);
  EXPECT_DOUBLE_EQ(Eval("2.5m * 4").value, 0.01);
  // Both settings hold for the whole process, so they must be put back or later tests would run
  // with a comma separator.
  std::setlocale(LC_ALL, "C");
  std::locale::global(previous);
}

// Gives each test an empty equation store. Line numbers in it start at 1, which leaves 0 free to
// mean "not found" in the lookup results.
class NamedEquations : public ::testing::Test {
 protected:
  void SetUp() override {
    Parser::ModuleInit();
    Parser::EquationsHandle = Buffer::Create("ParserEquationsTest", Buffer::OrgText);
    // A fatal failure in SetUp keeps the test body from running with a null handle.
    ASSERT_NE(Parser::EquationsHandle, nullptr);
  }
  void TearDown() override { Parser::Shutdown(); }
  // Writes raw lines without going through AppendEquation, so tests can choose the blanks and tabs
  // between label and expression.
  void Lines(std::initializer_list<const char*> lines) {
    for (const char* l : lines) BufferText::Append(Parser::EquationsHandle, Strings::CStr::Z(l));
  }
  std::string Line(int32_t n) {
    char line[1024];
    BufferText::Get(Parser::EquationsHandle, n, line);
    return line;
  }
  int32_t Count() { return BufferText::RecordCount(Parser::EquationsHandle); }
};

TEST_F(NamedEquations, LabelsMatchWholeLabelsOnly) {
  Lines({"@fit2 3*x", "@fit \t2*4", "#fit range", "@other\t7"});
  char expr[1024];
  EXPECT_EQ(Parser::FindEquation("@fit", expr), 2);
  EXPECT_STREQ(expr, "2*4");
  EXPECT_EQ(Parser::FindEquation("@FIT2", expr), 1);  // case is ignored
  EXPECT_STREQ(expr, "3*x");
  EXPECT_EQ(Parser::FindEquation("@other", expr), 4);
  EXPECT_STREQ(expr, "7");
  EXPECT_EQ(Parser::FindEquation("@fi", expr), 0);
  EXPECT_EQ(Parser::FindEquation("@fit22", expr), 0);

  EXPECT_DOUBLE_EQ(Eval("@fit").value, 8);
  EXPECT_DOUBLE_EQ(Eval("@Other").value, 7);
  // A blank before the @ is not skipped, so this text does not find the stored label.
  EXPECT_EQ(Eval(" @fit").error, "Equation not found");
  EXPECT_EQ(Eval("@nothing").error, "Equation not found");
  const Outcome stored = Eval("@fit2");  // x unknown: the position is in the stored text
  EXPECT_EQ(stored.error, "Unknown token");
  EXPECT_EQ(stored.position, 2);
}

TEST_F(NamedEquations, ReplacingNeverTouchesAnotherEquation) {
  Lines({"@fit2 3*x", "@fit 2*x"});
  EXPECT_EQ(Parser::ReplaceEquation("@fit", "5"), 2);
  EXPECT_EQ(Line(1), "@fit2 3*x");
  EXPECT_EQ(Line(2), "@fit 5");
  // An unknown label returns 0 and adds no line; adding is left to AppendEquation.
  EXPECT_EQ(Parser::ReplaceEquation("@missing", "5"), 0);
  EXPECT_EQ(Count(), 2);
}

TEST_F(NamedEquations, ParameterLinesFollowTheirEquation) {
  Lines({"@a 1", "@b 2"});
  // No parameter line yet: one is inserted after the equation, also at the end.
  EXPECT_EQ(Parser::ReplaceEquationAndParams("@b", "22", "p=1"), 3);
  EXPECT_EQ(Parser::ReplaceEquationAndParams("@a", "11", "q=2"), 2);
  EXPECT_EQ(Line(1), "@a 11");
  EXPECT_EQ(Line(2), "#a q=2");
  EXPECT_EQ(Line(3), "@b 22");
  EXPECT_EQ(Line(4), "#b p=1");
  EXPECT_EQ(Parser::ReplaceEquationAndParams("@a", "12", "q=3"), 2);  // replaced in place
  EXPECT_EQ(Count(), 4);

  char expr[1024], params[256];
  EXPECT_EQ(Parser::FindEquationAndParams("@b", expr, params), 3);
  EXPECT_STREQ(expr, "22");
  EXPECT_STREQ(params, "p=1");
  Parser::AppendEquation("@c", "3");
  EXPECT_EQ(Parser::FindEquationAndParams("@c", expr, params), 5);
  // params still held "p=1" from the lookup before; an equation without a parameter line must
  // empty it.
  EXPECT_STREQ(params, "");

  Parser::AppendEquationAndParams("@a", "99", "dup");  // a second line; lookups keep the first
  EXPECT_EQ(Count(), 7);
  EXPECT_EQ(Parser::FindEquation("@a", expr), 1);
  EXPECT_STREQ(expr, "12");
}

TEST_F(NamedEquations, ShutdownReleasesTheStoreAndForgetsIt) {
  Lines({"@a 1"});
  Parser::Shutdown();
  EXPECT_EQ(Parser::EquationsHandle, nullptr);
  EXPECT_EQ(Buffer::Lookup("ParserEquationsTest"), nullptr);
  // Eval runs ModuleInit again, which must not bring back the released store.
  EXPECT_EQ(Eval("@a").error, "Equation not found");
  Parser::Shutdown();  // twice is harmless
  EXPECT_EQ(Parser::EquationsHandle, nullptr);
}

TEST(NamedEquationsWithoutStore, LookupsFindNothing) {
  Parser::ModuleInit();
  // Shutdown drops a store that an earlier test may have left, so the lookups really meet a null
  // handle.
  Parser::Shutdown();
  ASSERT_EQ(Parser::EquationsHandle, nullptr);
  char expr[64], params[64];
  EXPECT_EQ(Parser::FindEquation("@fit", expr), 0);
  EXPECT_EQ(Parser::FindEquationAndParams("@fit", expr, params), 0);
  EXPECT_EQ(Parser::ReplaceEquation("@fit", "1"), 0);
  Parser::AppendEquation("@fit", "1");  // nothing to append to
  EXPECT_EQ(Eval("@fit").error, "Equation not found");
}

TEST(ParserArguments, ExtractArgumentsString) {
  struct Case {
    const char* text;  // the name's last character is at index 0
    bool ok;
    const char* result;  // the argument, or the error
    int32_t position;
  };
  // Only brackets of the opening kind are counted: "a[1]" needs its inner pair closed, while the
  // "(" in "a(1" is plain text. Position ends on the closing bracket on success, and on failure at
  // the text's end or at the character that does not fit.
  const Case cases[] = {
      {"x[a[1]]", true, "a[1]", 6},
      {"x[a(1]", true, "a(1", 5},
      {"x  (b)", true, "b", 5},
      {"x[abc", false, "Error brackets", 5},
      {"x[]", false, "Error empty bracket", 2},
      {"x 5", false, "Error brackets", 2},
  };
  for (const Case& c : cases) {
    char arg[80], error[40] = "";
    int32_t pos = 0;
    EXPECT_EQ(Parser::ExtractArgumentsString(Strings::CStr::Z(c.text), pos, arg, error), c.ok) << c.text;
    EXPECT_STREQ(c.ok ? arg : error, c.result) << c.text;
    EXPECT_EQ(pos, c.position) << c.text;
  }
  // An argument text of capacity 8 holds at most 6 characters.
  char small[8], error[40];
  int32_t pos = 0;
  EXPECT_TRUE(Parser::ExtractArgumentsString(Strings::CStr::Z("x(123456)"), pos, small, error));
  // The successful call moved pos to the closing bracket, and the next one must start at the
  // name's last character again. Seven characters are refused although they would fit with a
  // terminator.
  pos = 0;
  EXPECT_FALSE(Parser::ExtractArgumentsString(Strings::CStr::Z("x(1234567)"), pos, small, error));
  EXPECT_STREQ(error, "String overflow");
}

}  // namespace
