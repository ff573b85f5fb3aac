// The multi-amplifier expansion: cloned functions reading the further
// amplifiers' traces with their references moved, copied graph slots, the
// collapse before storing, and the reference fix-ups of trace equations.
#include <string>

#include "tests/analysis/editor/EditorSupport.h"

namespace {

using editortest::EditorTest;

class ExpandTest : public EditorTest {};

TEST_F(ExpandTest, ThreeAmplifiersCloneEveryFunctionAndTheFirstTwoGraphs) {
  NewAnalysis();
  OnlineMethodRecord* m = Method(1);
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(Function(m, 1), 10));  // A
  OnlineFunctionRecord* b = Add(m, 29);                  // B = a1 + b1
  b->AvgPoints = 1;
  b->RightOp = 1;
  m->Graph[0].On = true;
  m->Graph[0].Entry[0] = {1, 2, 3, {1, 2, 3}, 3, true, true, true};
  m->Graph[1].On = true;
  m->Graph[1].Entry[1].XFunction = 2;
  m->Graph[1].Entry[1].YFunction = 1;
  m->Graph[8].On = true;
  Setup::Settings.MultiChannels = 3;
  OnlineProcs::Expand();
  ASSERT_EQ(Kinds(m), (std::vector<int32_t>{10, 29, 10, 29, 10, 29}));
  const int16_t traces[6] = {1, 1, 2, 2, 3, 3};
  for (int32_t i = 1; i <= 6; ++i) {
    EXPECT_EQ(Function(m, i)->YTrace, traces[i - 1]) << i;
    EXPECT_EQ(Tree::GetStore(Function(m, i)), i <= 2) << i;
  }
  EXPECT_EQ(Function(m, 4)->AvgPoints, 3);
  EXPECT_EQ(Function(m, 4)->RightOp, 3);
  EXPECT_EQ(Function(m, 6)->AvgPoints, 5);
  EXPECT_EQ(Function(m, 6)->RightOp, 5);
  EXPECT_STREQ(Function(m, 6)->GeneratedName, "a5+b5");
  EXPECT_EQ(OnlineProcs::GetVisibleFunctions(m), 2);
  // Slots 3 and 5 copy slot 1, 4 and 6 copy slot 2, shifted per amplifier.
  EXPECT_TRUE(m->Graph[2].On && m->Graph[4].On && m->Graph[3].On && m->Graph[5].On);
  EXPECT_EQ(m->Graph[2].Entry[0].XFunction, 3);
  EXPECT_EQ(m->Graph[2].Entry[0].YFunction, 4);
  EXPECT_EQ(m->Graph[4].Entry[0].XFunction, 5);
  EXPECT_EQ(m->Graph[4].Entry[0].YFunction, 6);
  EXPECT_EQ(m->Graph[3].Entry[1].XFunction, 4);
  EXPECT_EQ(m->Graph[5].Entry[1].YFunction, 5);
  EXPECT_EQ(m->Graph[2].Entry[0].MarkerSize, 3);
  for (int32_t s = 6; s < OnlineGraphs16; ++s) EXPECT_FALSE(m->Graph[s].On) << s;
  for (int32_t s = 0; s < OnlineGraphs16; ++s) EXPECT_EQ(OnlineBase::OnlineRoot->GraphWindow[s], s < 6 ? 1 : 0) << s;
  EXPECT_TRUE(m->Expanded);

  // An expanded method is left alone; the collapse switches the copies off
  // and the next expansion rebuilds them.
  Function(m, 3)->YTrace = 9;
  OnlineProcs::Expand();
  EXPECT_EQ(Function(m, 3)->YTrace, 9);
  OnlineProcs::Collapse();
  EXPECT_FALSE(m->Expanded);
  EXPECT_TRUE(m->Graph[0].On && m->Graph[1].On);
  for (int32_t s = 2; s < OnlineGraphs16; ++s) EXPECT_FALSE(m->Graph[s].On) << s;
  OnlineProcs::Expand();
  EXPECT_EQ(Function(m, 3)->YTrace, 2);
  EXPECT_EQ(Tree::Entries(m), 6);
  // Fewer amplifiers: the surplus clones go.
  OnlineProcs::Collapse();
  Setup::Settings.MultiChannels = 2;
  OnlineProcs::Expand();
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{10, 29, 10, 29}));
  // The clones are left out of a truncated method.
  OnlineProcs::TruncateMethod(m);
  EXPECT_EQ(Kinds(m), (std::vector<int32_t>{10, 29}));
  EXPECT_FALSE(m->Expanded);
}

TEST_F(ExpandTest, NothingIsExpandedForOneAmplifier) {
  NewAnalysis();
  Add(Method(1), 10);
  for (int16_t channels : {int16_t{0}, int16_t{1}}) {
    Setup::Settings.MultiChannels = channels;
    OnlineProcs::Expand();
    EXPECT_EQ(Tree::Entries(Method(1)), 2);
    EXPECT_FALSE(Method(1)->Expanded);
    EXPECT_EQ(OnlineBase::OnlineRoot->GraphWindow[0], 0);
  }
}

// Every function and value reference of a clone's trace equation moves to
// its amplifier, not only the first of each tag: TR[1]*F[2]+F[3] must not
// read amplifier 1's function 3 in the clone. Of the trace references only
// those naming the source's own trace (its first one) move: a second
// amplifier's TR[1]-TR[5] reads TR[2]-TR[5], not TR[2]-TR[2].
TEST_F(ExpandTest, TraceEquationsOfClonesMoveEveryReference) {
  struct Case {
    const char* equation;
    int32_t j, n;
    const char* expected;
  } cases[] = {
      {"TR[1]*F[2]+V[1]", 1, 2, "TR[2]*F[4]+V[2]"},
      {"TR[1]*F[2]+V[1]", 2, 2, "TR[3]*F[6]+V[3]"},
      {"TR[1]*F[2]+F[3]", 1, 3, "TR[2]*F[5]+F[6]"},
      {"tr[1]*f[2]-TR[1]/F[1]", 1, 2, "tr[2]*f[4]-TR[2]/F[3]"},
      {"TR[1]-TR[5]", 1, 2, "TR[2]-TR[5]"},
      {"TR[5]*2-TR[1]+tr[5]", 2, 2, "TR[3]*2-TR[1]+tr[3]"},
      {"TR[x]*2", 1, 2, "TR[x]*2"},
      {"@Stored", 1, 2, "@Stored"},
      {"", 1, 2, ""},
  };
  for (const Case& c : cases) {
    OnlineFunctionRecord f{};
    f.Kind = 78;
    Strings::Assign(f.ParseText, Strings::CStr::Z(c.equation));
    EXPECT_TRUE(OnlineProcs::FixupTraceEquation(f, c.j, c.n)) << c.equation;
    EXPECT_STREQ(f.ParseText, c.expected) << c.equation;
  }
  // A text that would no longer fit its 64 characters stays as it was.
  OnlineFunctionRecord f{};
  f.Kind = 78;
  std::string full;
  while (full.size() + 5 <= 63) full += "F[9]+";
  full += "F[9]";
  full.resize(63);
  Strings::AssignStd(f.ParseText, full);
  NotebookCapture::ClearLines();
  EXPECT_FALSE(OnlineProcs::FixupTraceEquation(f, 1, 2));
  EXPECT_EQ(std::string(f.ParseText), full);
  ASSERT_EQ(AlertLines().size(), 1u);
  EXPECT_EQ(AlertLines()[0].rfind("  ## Error while expanding analysis", 0), 0u);
  // The source keeps its own first trace reference set to trace 1.
  DisposeAnalysis();
  NewAnalysis();
  Setup::Settings.MultiChannels = 2;
  OnlineFunctionRecord* source = Function(Method(1), 1);
  source->Kind = 78;
  Strings::Assign(source->ParseText, "TR[3]*F[1]");
  OnlineProcs::Expand();
  EXPECT_STREQ(Function(Method(1), 1)->ParseText, "TR[1]*F[1]");
  EXPECT_STREQ(Function(Method(1), 2)->ParseText, "TR[2]*F[2]");
  // A second trace named in the equation stays what it is for the clone.
  OnlineProcs::Collapse();
  Strings::Assign(source->ParseText, "TR[3]-TR[5]");
  OnlineProcs::Expand();
  EXPECT_STREQ(Function(Method(1), 1)->ParseText, "TR[1]-TR[5]");
  EXPECT_STREQ(Function(Method(1), 2)->ParseText, "TR[2]-TR[5]");
}

TEST_F(ExpandTest, FindAndFixupAddsOrSets) {
  struct Case {
    const char* text;
    const char* tag;
    int32_t value;
    bool add;
    const char* expected;
  } cases[] = {
      {"F[2]+F[10]", "F[", 3, true, "F[5]+F[13]"},
      {"F[2]+F[10]", "f[", 7, false, "F[7]+F[7]"},
      {"V[1]", "F[", 3, true, "V[1]"},
      {"F[", "F[", 3, true, "F["},
      {"F[a]+F[4]", "F[", 1, true, "F[a]+F[5]"},
  };
  for (const Case& c : cases) {
    char text[64] = {};
    Strings::Assign(text, Strings::CStr::Z(c.text));
    OnlineProcs::FindAndFixup(text, Strings::CStr::Z(c.tag), c.value, c.add);
    EXPECT_STREQ(text, c.expected) << c.text;
  }
}

}  // namespace
