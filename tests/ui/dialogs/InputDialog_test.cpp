// Input dialogs: values shown and read back by kind, fields that do not
// convert beep and stay open, Cancel restores every variable, the cached
// dialog per count, and nil addresses.
#include "ui/dialogs/InputDialog.h"

#include <string>
#include <vector>

#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using namespace frametest;
namespace TD = ToolkitDialogs;

// Each step of the script answers one pass of the modal loop: the texts to
// type into the fields (6, 8, 10, 12; empty: leave) and the item to press.
struct Step {
  std::vector<std::string> fields;
  int16_t item;
};
struct Script {
  std::vector<Step> steps;
  size_t next = 0;
  std::vector<std::string> shown;  // the field texts at the first pass
  std::string fourthPrompt;
  std::vector<TD::DialogRef> dialogs;
};
Script gScript;

bool Respond(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (gScript.next == 0) {
    gScript.dialogs.push_back(d);
    const int count = templateId - 2009;
    for (int i = 0; i < count; ++i) gScript.shown.push_back(TD::GetDialogItemString(d, static_cast<int16_t>(6 + 2 * i)));
    gScript.fourthPrompt = TD::GetDialogItemString(d, 11);
  }
  if (gScript.next >= gScript.steps.size()) {
    itemHit = 2;
    return true;
  }
  const Step& s = gScript.steps[gScript.next++];
  for (size_t i = 0; i < s.fields.size(); ++i) {
    if (!s.fields[i].empty()) TD::SetDialogItemText(d, static_cast<int16_t>(6 + 2 * i), s.fields[i].c_str());
  }
  itemHit = s.item;
  return true;
}

class InputTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    gScript = Script{};
    TD::SetResponder(&Respond, nullptr);
  }
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    InputDialog::Shutdown();
    FrameworkFixture::TearDown();
  }
  void Run(std::vector<Step> steps) {
    gScript.steps = std::move(steps);
    gScript.next = 0;
    gScript.shown.clear();
  }
};

TEST_F(InputTest, ASixteenBitValueRefusesWhatDoesNotFit) {
  int16_t v = 12;
  Run({{{"40000"}, 1}, {{"4000"}, 1}});
  EXPECT_TRUE(InputDialog::One("Time-out", "ms", &v, InputDialog::KindInt16));
  EXPECT_EQ(gScript.shown, std::vector<std::string>{"12"});
  EXPECT_EQ(gScript.next, 2u);  // the first OK stayed in the dialog
  EXPECT_EQ(v, 4000);
}

TEST_F(InputTest, ValuesAreReadByKind) {
  float f = 2.0f;
  double d = 0.5;
  int32_t i = -7;
  int16_t s = 3;
  Run({{{"1.5m", "2k", "123456", "-5"}, 1}});
  EXPECT_TRUE(InputDialog::Four("Values", "a", &f, InputDialog::KindReal32, "b", &d, InputDialog::KindReal64, "c",
                                &i, InputDialog::KindInt32, "fourth", &s, InputDialog::KindInt16));
  EXPECT_FLOAT_EQ(f, 0.0015f);
  EXPECT_DOUBLE_EQ(d, 2000.0);
  EXPECT_EQ(i, 123456);
  EXPECT_EQ(s, -5);
  EXPECT_EQ(gScript.fourthPrompt, "fourth");
  struct Bad {
    const char* text;
    uint8_t kind;
  };
  for (const Bad& b : {Bad{"abc", InputDialog::KindReal64}, Bad{"1e39", InputDialog::KindReal32},
                       Bad{"12abc", InputDialog::KindInt32}, Bad{" ", InputDialog::KindInt32},
                       Bad{"nan", InputDialog::KindReal64}, Bad{"-inf", InputDialog::KindReal64},
                       Bad{"1e308k", InputDialog::KindReal64}}) {
    double target = 1;
    Run({{{b.text}, 1}});  // then Cancel
    EXPECT_FALSE(InputDialog::One("x", "y", &target, b.kind)) << b.text;
    EXPECT_EQ(gScript.next, 1u) << b.text;
    EXPECT_EQ(target, 1) << b.text;
  }
}

// An integer field takes the whole number the entry writes: "1e9" is a
// thousand million (too large for a 16-bit variable, so the dialog stays
// open), not the 1 before the exponent; a fraction keeps the dialog open.
TEST_F(InputTest, IntegerFieldsReadTheWholeNumber) {
  struct Case {
    const char* typed;
    uint8_t kind;
    bool taken;
    int32_t value;
  };
  const Case cases[] = {
      {"1e9", InputDialog::KindInt32, true, 1000000000}, {"1e9", InputDialog::KindInt16, false, 9},
      {"2e1", InputDialog::KindInt16, true, 20},          {"3e9", InputDialog::KindInt32, false, 9},
      {"1.5k", InputDialog::KindInt32, true, 1500},       {"-2e1", InputDialog::KindInt16, true, -20},
      {"2.5", InputDialog::KindInt16, false, 9},          {"5m", InputDialog::KindInt32, false, 9},
      {"1e9x", InputDialog::KindInt32, false, 9},
  };
  for (const Case& c : cases) {
    int32_t i32 = 9;
    int16_t i16 = 9;
    void* target = c.kind == InputDialog::KindInt32 ? static_cast<void*>(&i32) : static_cast<void*>(&i16);
    Run({{{c.typed}, 1}});  // OK, then Cancel when it stayed open
    EXPECT_EQ(InputDialog::One("x", "y", target, c.kind), c.taken) << c.typed;
    EXPECT_EQ(c.kind == InputDialog::KindInt32 ? i32 : i16, c.value) << c.typed;
  }
}

TEST_F(InputTest, CancelRestoresFieldsStoredBeforeAFailure) {
  int32_t a = 1, b = 2;
  Run({{{"10", "oops"}, 1}, {{}, 2}});
  EXPECT_FALSE(InputDialog::Two("Range", "from", &a, InputDialog::KindInt32, "to", &b, InputDialog::KindInt32));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST_F(InputTest, DialogsAreCachedPerCount) {
  int32_t a = 0, b = 0, c = 0;
  Run({{{}, 1}});
  InputDialog::One("x", "a", &a, InputDialog::KindInt32);
  Run({{{}, 1}});
  InputDialog::One("x", "a", &a, InputDialog::KindInt32);
  Run({{{}, 1}});
  InputDialog::Three("x", "a", &a, InputDialog::KindInt32, "b", &b, InputDialog::KindInt32, "c", &c,
                     InputDialog::KindInt32);
  ASSERT_EQ(gScript.dialogs.size(), 3u);
  EXPECT_EQ(gScript.dialogs[0], gScript.dialogs[1]);
  EXPECT_NE(gScript.dialogs[0], gScript.dialogs[2]);
  Run({});
  EXPECT_FALSE(InputDialog::Two("x", "a", &a, InputDialog::KindInt32, "b", nullptr, InputDialog::KindInt32));
  EXPECT_EQ(gScript.dialogs.size(), 3u);  // nothing shown
}

}  // namespace
