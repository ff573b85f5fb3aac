/*
 * Checks that the line colour dialog works on its own copy of the configured colours. Opening it
 * fills the items from Setup::Settings, picks change only the items, and executing item 1 writes
 * them back, while item 2 reloads them. A responder stands in for the user in the colour picker,
 * steered and counted through two variables that SetUp resets for each test.
 */
#include "config/window/LineColors.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/dialogs/ModColorPicker.h"

namespace {

using namespace configtest;
using namespace DialogTypes;
namespace TD = ToolkitDialogs;

// The colour picker's scripted answer: 1 takes dark blue, 2 cancels.
int16_t gPickAnswer = 1;
int gPicks = 0;
bool PickDarkBlue(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  // Any other dialog is left unanswered, so it is not counted as a pick.
  if (templateId != 3900) return false;
  ++gPicks;
  TD::SetDialogItemText(d, 6, "0");
  TD::SetDialogItemText(d, 8, "0");
  TD::SetDialogItemText(d, 10, "8000");
  // The blue is entered even when cancelling, so a cancelled pick that still took the fields would
  // show up.
  itemHit = gPickAnswer;
  return true;
}

class LineColorsTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    TD::SetResponder(&PickDarkBlue, nullptr);
    gPickAnswer = 1;
    gPicks = 0;
    LineColors::InitModule();
    ASSERT_TRUE(LineColors::InitDialog());
  }
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    LineColors::Shutdown();
    ConfigFixture::TearDown();
  }
  static DialogRecord& D() { return LineColors::Dialog(); }
  // Refers to the live item: copy the colour before an action if it is to be compared afterwards.
  static const RGBColor& Colour(int item) { return D().items[item]->backColor; }
};

TEST_F(LineColorsTest, ItemsShowTheConfiguredColours) {
  const auto& s = Setup::Settings;
  EXPECT_EQ(std::string(D().items[LineColors::TraceItem(17)]->text), "Trace_17");
  EXPECT_EQ(std::string(D().items[LineColors::TraceItem(17) + 1]->text), "Trace_17 dimmed");
  EXPECT_EQ(std::string(D().items[72]->text), "Buffer_2");
  EXPECT_EQ(Colour(3).green, s.GridRGB.green);
  EXPECT_EQ(Colour(LineColors::TraceItem(2)).red, s.TraceRGB[2].red);
  EXPECT_EQ(Colour(LineColors::TraceItem(34)).blue, s.TraceRGB[34].blue);
}

TEST_F(LineColorsTest, PickingATraceResetsItsDimmedColourAndOnlyDoneStoresIt) {
  auto& s = Setup::Settings;
  const int trace = LineColors::TraceItem(3);
  const Setup::RGB before = s.TraceRGB[3];
  ModDialog::Execute(D(), trace);
  // One pick is enough: the dimmed colour is derived without opening the picker again.
  EXPECT_EQ(gPicks, 1);
  EXPECT_EQ(Colour(trace).blue, 8000);
  RGBColor dimmed{};
  ModColorPicker::MakeDimmedRGB(RGBColor{0, 0, 8000}, dimmed);
  EXPECT_EQ(Colour(trace + 1).blue, dimmed.blue);
  EXPECT_EQ(s.TraceRGB[3].blue, before.blue);  // not stored before Done

  // Grid and Labels changes no other item.
  const RGBColor fits = Colour(4);
  ModDialog::Execute(D(), 3);
  // Item 4 would change if item 3 were handled like a trace, whose dimmed colour sits in the next
  // item.
  EXPECT_EQ(Colour(4).red, fits.red);

  // Undo brings the configuration's colours back.
  ModDialog::Execute(D(), 2);
  EXPECT_EQ(Colour(trace).blue, before.blue);
  // Undo dropped the first pick, so the colour is picked again to give Done something to store.
  ModDialog::Execute(D(), trace);
  ModDialog::Execute(D(), 1);  // Done
  EXPECT_EQ(s.TraceRGB[3].blue, 8000);
  EXPECT_EQ(s.DimmedTraceRGB[3].blue, dimmed.blue);
  EXPECT_TRUE(D().done);
}

// A trace buffer has no dimmed button, but its dimmed colour still follows
// a new colour picked for the buffer, stored with Done.
TEST_F(LineColorsTest, PickingABufferGivesItsDimmedColourAtDone) {
  auto& s = Setup::Settings;
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    // Buffer 1 is item 70 with colour index 33, buffer 4 is item 76 with index 36.
    const int buffer = 2 * k + 68;
    // A marker colour, so a dimmed colour left untouched by Done fails the checks below.
    s.DimmedTraceRGB[32 + k] = Setup::RGB{1, 2, 3};
    ModDialog::Execute(D(), buffer);
    ModDialog::Execute(D(), 1);  // Done
    RGBColor dimmed{};
    ModColorPicker::MakeDimmedRGB(RGBColor{0, 0, 8000}, dimmed);
    EXPECT_EQ(s.TraceRGB[32 + k].blue, 8000);
    EXPECT_EQ(s.DimmedTraceRGB[32 + k].red, dimmed.red);
    EXPECT_EQ(s.DimmedTraceRGB[32 + k].green, dimmed.green);
    EXPECT_EQ(s.DimmedTraceRGB[32 + k].blue, dimmed.blue);
  }
}

TEST_F(LineColorsTest, ACancelledPickChangesNothing) {
  const int trace = LineColors::TraceItem(5);
  // A dimmed colour chosen on its own is kept by a cancelled pick of its trace.
  ModDialog::Execute(D(), trace + 1);
  const RGBColor dimmedChosen = Colour(trace + 1);
  const RGBColor traceColour = Colour(trace);
  // Set only now, because the dimmed colour above had to be accepted.
  gPickAnswer = 2;
  ModDialog::Execute(D(), trace);
  EXPECT_EQ(Colour(trace).red, traceColour.red);
  // Deriving the dimmed colour again from the unchanged trace would overwrite the one chosen
  // separately.
  EXPECT_EQ(Colour(trace + 1).blue, dimmedChosen.blue);
  EXPECT_EQ(Colour(trace + 1).red, dimmedChosen.red);
}

TEST_F(LineColorsTest, TheConfigurationWindowButtonOpensIt) {
  // SetUp has already opened the dialog; it is closed here so that finding it open proves Select
  // did it.
  LineColors::Shutdown();
  LineColors::Select();
  EXPECT_TRUE(D().open);
  EXPECT_TRUE(Alert::Messages().empty());
}

}  // namespace
