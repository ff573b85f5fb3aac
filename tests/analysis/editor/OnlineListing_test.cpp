// The function listing: one line per function of the active method with
// its number, name and what it is computed from, operands expanded; to the
// Notebook and to the clipboard.
#include <string>

#include "base/BufferText.h"
#include "tests/analysis/editor/EditorSupport.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "ui/windows/ScrapUtil.h"

namespace {

using editortest::EditorTest;

class ListingTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    NewAnalysis();
    m_ = Method(1);
    EXPECT_TRUE(OnlineProcs::FillDefaultFunction(Function(m_, 1), 10));  // 1: Mean on trace 1
    Add(m_, 8)->YTrace = 2;                                  // 2: Max on trace 2
    Operands(Add(m_, 29), 1, 2);                             // 3: a1+b2
    OnlineProcs::SwitchMethod(m_);
  }
  static OnlineFunctionRecord* Operands(OnlineFunctionRecord* f, int16_t left, int16_t right) {
    f->AvgPoints = left;
    f->RightOp = right;
    OnlineFill::FunctionName(*f);
    return f;
  }
  std::vector<std::string> List() {
    NotebookCapture::ClearLines();
    OnlineFill::ListFunction();
    std::vector<std::string> lines = Lines();
    if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    return lines;
  }
  OnlineMethodRecord* m_ = nullptr;
};

TEST_F(ListingTest, OperandsAreDescribedRecursively) {
  Operands(Add(m_, 33), 0, 3);  // 4: abs(a3)
  EXPECT_EQ(List(), (std::vector<std::string>{
                        "  1: Mean_1",
                        "  2: Max_2",
                        "  3: a1+b2 = Mean_1 + Max_2",
                        "  4: abs(a3) = abs(  [ a1+b2 = Mean_1 + Max_2 ] )",
                    }));
}

TEST_F(ListingTest, EachKindListsWhatItIsComputedFrom) {
  Operands(Add(m_, 31), 5, 2);                    // 4: left operand beyond itself
  OnlineFunctionRecord* c5 = Add(m_, 28);         // 5: a user value
  c5->SourceVal = 5;
  OnlineFunctionRecord* c6 = Add(m_, 28);         // 6: its constant
  c6->Constant = 0.25;
  Add(m_, 7)->YTrace = 34;                        // 7: trace buffer 2
  OnlineFunctionRecord* rise = Add(m_, 89);       // 8: rise time 20 % -> 80 %
  rise->Constant = 0.2;
  OnlineFunctionRecord* eq = Add(m_, 27);         // 9: equation, named by the user
  Strings::Assign(eq->ParseText, "F[1]*2");
  Strings::Assign(eq->Name, "Twice");
  Operands(Add(m_, 36), 0, 9);                    // 10: 1 / the equation
  OnlineFunctionRecord* yx = Add(m_, 98);         // 11: y at a value
  yx->SourceVal = 2;
  Operands(Add(m_, 100), 12, 0);                  // 12: names itself
  Operands(Add(m_, 30), 13, 1);                   // 13: names itself
  Add(m_, 0);                                     // 14: sweep count, no trace
  const std::vector<std::string> lines = List();
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[3], "  4: a5*b2 =  ERROR: left argument > function index!  * Max_2");
  EXPECT_EQ(lines[4], "  5: Constant = Value-5");
  EXPECT_EQ(lines[5], "  6: Constant = 250.00000m");
  EXPECT_EQ(lines[6], "  7: Extr_B2");
  EXPECT_EQ(lines[7], "  8: rise_time :  20.0 % ->  80.0 %");
  EXPECT_EQ(lines[8], "  9: Twice \"F[1]*2\"");
  EXPECT_EQ(lines[9], " 10: 1/a9 = 1 /  [ Twice ] \"F[1]*2\"");
  EXPECT_EQ(lines[10], " 11: Y(Value-2)");
  EXPECT_EQ(lines[11], " 12: 3D_X(  ERROR: left argument refers to its own function!  )");
  EXPECT_EQ(lines[12], " 13: a13-b1 =  ERROR: left argument refers to its own function!  - Mean_1");
  EXPECT_EQ(lines[13], " 14: SweepC");
}

TEST_F(ListingTest, LongLinesAreCutAndTheClipboardGetsTheSameLines) {
  // A chain of sums whose description doubles at every step.
  for (int16_t n = 4; n <= 10; ++n) Operands(Add(m_, 29), static_cast<int16_t>(n - 1), static_cast<int16_t>(n - 1));
  const std::vector<std::string> lines = List();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[9].rfind(" 10: a9+b9 =  [ a8+b8 = ", 0), 0u);
  OnlineFill::ToClipboard();
  std::string text;
  ASSERT_TRUE(ToolkitClipboard::GetText(text));
  EXPECT_EQ(text.rfind("  1: Mean_1\r  2: Max_2\r  3: a1+b2 = Mean_1 + Max_2\r", 0), 0u) << text.substr(0, 80);
  std::vector<std::string> clip;
  for (size_t from = 0, cr; (cr = text.find('\r', from)) != std::string::npos; from = cr + 1) {
    clip.push_back(text.substr(from, cr - from));
  }
  ASSERT_GE(clip.size(), 10u);
  EXPECT_EQ(clip[9].size(), 257u) << "the line is cut at 257 characters";
  EXPECT_EQ(clip[9].substr(0, 200), lines[9].substr(0, 200));
  // A chain of 60 such sums, each on the two before it, is listed at once:
  // what does not fit the line is never expanded (its full expansion would
  // take about 1.6^60 steps).
  for (int16_t n = 11; n <= 60; ++n) Operands(Add(m_, 29), static_cast<int16_t>(n - 1), static_cast<int16_t>(n - 2));
  const std::vector<std::string> chain = List();
  ASSERT_EQ(chain.size(), 60u);
  EXPECT_EQ(chain[59].rfind(" 60: a59+b58 =  [ a58+b57 = ", 0), 0u) << chain[59];
  // Without functions the Notebook gets only the line end.
  OnlineBase::OnlineMethod = nullptr;
  EXPECT_TRUE(List().empty());
}

}  // namespace
