// Dialog items through the batch link: a partner's "Get " reads each kind of
// item as the window shows it, and its "Set " line changes the item as the
// user would. The window has one item of every kind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitEvents.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/remote/TvnLinkSupport.h"
#include "tests/ui/dialogs/AllKindsDialog.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;

class RemoteItemsTest : public AllKindsFixture {
 protected:
  std::unique_ptr<RemoteTest::LinkPartner> partner;

  void SetUp() override {
    AllKindsFixture::SetUp();
    if (HasFatalFailure()) return;
    partner = std::make_unique<RemoteTest::LinkPartner>();
    ASSERT_TRUE(partner->started);
  }
  void TearDown() override {
    partner.reset();
    AllKindsFixture::TearDown();
  }
  // The partner's one line and the program's answer, "(none)" without one.
  std::string Ask(const std::string& line) { return partner->Ask(line); }
  // What the user does in the window.
  void Key(uint8_t character, uint8_t virtualKey) {
    TE::PostKeyDown(character, virtualKey);
    TE::PostKeyUp(character, virtualKey);
  }
  void Click(int item) {
    TE::AdvanceTicks(60);
    TE::PostClick(Middle(all.d.record, all.d[item]));
    Drain();
  }
  void ClickBox(int item, int box) {
    TE::AdvanceTicks(60);
    TE::PostClick(BoxPoint(all.d.record, all.d[item], box));
    Drain();
  }
  // Tab to the edit item `tabs` on, the text typed, Return.
  void Type(int tabs, const char* text) {
    for (int i = 0; i < tabs; ++i) Key(9, 0x30);
    TE::PostText(text);
    Key(13, 0x24);
    Drain();
  }
  void Redraw(int item) { ModDialog::UpdateItem(all.d.record, item); }
};

// For each kind: the value the user gives the item in the window, read by
// "Get "; then a "Set " line with another value, which reaches the item's
// variable and is what "Get " reads next. Display fields, which the user
// cannot change, refuse the line and keep their value.
TEST_F(RemoteItemsTest, EveryItemKindIsReadAndSetThroughTheLink) {
  const char* const kRefused = "";  // a display field: the line is refused
  struct Case {
    const char* name;
    std::function<void()> user;
    const char* shown;
    const char* set;  // nullptr: not sent
    std::function<bool()> setReached;
    const char* shownAfterSet;
  } cases[] = {
      // A click on a button negates its value.
      {"OK", [&] { Click(kOk); }, "TRUE", "FALSE", [&] { return all.calls.back() == kOk; }, "FALSE"},
      {"Switch", [&] { Click(kSwitch); }, "TRUE", "FALSE", [&] { return !all.switchOn; }, "FALSE"},
      {"Radio", [&] { Click(kRadio); }, "TRUE", "FALSE", [&] { return !all.radioOn; }, "FALSE"},
      {"Check", [&] { Click(kCheck); }, "TRUE", "FALSE", [&] { return !all.checkOn; }, "FALSE"},
      // Four boxes: four digits, the highest bit first; a longer word is
      // cut to the item's boxes.
      {"Multi", [&] { ClickBox(kMulti, 2); }, "0100", "1111111111110011", [&] { return all.multi == 0x3; }, "0011"},
      {"Text", [] {}, "Static", kRefused, nullptr, nullptr},
      {"Framed", [] {}, "Framed", kRefused, nullptr, nullptr},
      {"Number", [&] { all.number = 3.5; Redraw(kFramedNumber); }, "N:     3.50", kRefused, nullptr, nullptr},
      {"Bool", [&] { all.framedBool = true; Redraw(kFramedBool); }, "TRUE", kRefused, nullptr, nullptr},
      {"Drag", [&] { Type(1, "-7.25"); }, "   -7.25", "33.5", [&] { return all.drag == 33.5; }, "   33.50"},
      {"Edit", [&] { Type(1, "typed"); }, "typed", "'remote'", [&] { return std::string(all.edit) == "remote"; },
       "remote"},
      {"List", [&] { Key('+', 0x18); Drain(); }, "one", "3", [&] { return all.list == 3; }, "three"},
      {"FList", [&] { all.framedList = 2; Redraw(kFramedList); }, "two", "0", [&] { return all.framedList == 0; },
       "zero"},
      {"Pane", [&] { Click(kPane); }, "TRUE", "FALSE", [&] { return !all.paneOn; }, "FALSE"},
      {"Both", [] {}, "<>", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string get = std::string("Get All ") + c.name;
    c.user();
    EXPECT_EQ(Ask(get), std::string("Get ") + c.name + " " + c.shown);
    if (c.set == kRefused) {
      EXPECT_EQ(Ask(std::string("Set All ") + c.name + " 1"), std::string("error_syntax: \"All ") + c.name + " 1\"");
      EXPECT_EQ(Ask(get), std::string("Get ") + c.name + " " + c.shown);
    } else if (c.set != nullptr) {
      EXPECT_EQ(Ask(std::string("Set All ") + c.name + " " + c.set), "(none)");
      EXPECT_TRUE(c.setReached());
      EXPECT_EQ(Ask(get), std::string("Get ") + c.name + " " + c.shownAfterSet);
    }
  }
}

// A text field's value is an array whose highest index is the item's
// length; a full one has no end mark, and its answer ends with the array.
char fullName[6] = {'a', 'b', 'c', 'd', 'e', 'f'};

TEST_F(RemoteItemsTest, AFullTextArrayIsReadToItsEndAndNoFurther) {
  ModDialogUt::FillEdittextField(all.d.record, kEdit, fullName, 5);
  EXPECT_EQ(Ask("Get All Edit"), "Get Edit abcdef");
}

}  // namespace

// A partner's "Set " line whose value a number item cannot take is refused
// whole: the answer is the error word with the macro line, and the item
// keeps its value. A comma is no decimal point here, a number with letters
// behind it is no number, and a value beyond what the item's type or list
// holds is not moved to its nearest end. Where the window itself limits a
// value (a drag field's Min and Max, a multicheck's boxes), the limit stays.
TEST_F(RemoteItemsTest, ANumberItemRefusesAValueItCannotTakeAndKeepsItsOwn) {
  int16_t counter = 7;
  const std::string overlong(100, '1');
  struct Case {
    const char* what;
    const char* item;
    std::string value;
    bool integer;  // the drag field holds a 16-bit integer
  } refused[] = {
      {"word", "Drag", "abc", false},
      {"comma decimal", "Drag", "0,5", false},
      {"letters behind", "Drag", "12abc", false},
      {"overlong", "Drag", overlong, false},
      {"word", "Drag", "x12", true},
      {"comma decimal", "Drag", "3,5", true},
      {"decimal point", "Drag", "3.5", true},
      {"letters behind", "Drag", "12abc", true},
      {"beyond 16 bits", "Drag", "40000", true},
      {"beyond 32 bits", "Drag", "99999999999", true},
      {"overlong", "Drag", overlong, true},
      {"word", "List", "abc", false},
      {"comma decimal", "List", "1,5", false},
      {"beyond the list", "List", "7", false},
      {"negative", "List", "-1", false},
      {"overlong", "List", overlong, false},
      {"word", "Multi", "abc", false},
      {"overlong", "Multi", overlong, false},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.item) + (c.integer ? " (integer) " : " ") + c.what);
    if (c.integer) {
      // A field without limits of its own: its type is its range.
      ModDialogUt::FillDragField(all.d.record, kDrag, "", 0, ValueInt16, 8, 6, 1, 0, 0, 1, true, 0);
      ModDialogUt::FillProcField(all.d.record, kDrag, &counter, &Note<kDrag>, nullptr);
    }
    all.drag = 20.0;
    counter = 7;
    all.list = 1;
    all.multi = 0x5;
    all.calls.clear();
    const std::string line = std::string("All ") + c.item + " " + c.value;
    EXPECT_EQ(Ask("Set " + line), "error_syntax: \"" + line + "\"");
    EXPECT_EQ(all.drag, 20.0);
    EXPECT_EQ(counter, 7);
    EXPECT_EQ(all.list, 1);
    EXPECT_EQ(all.multi, 0x5);
    EXPECT_TRUE(all.calls.empty());
  }
}

// The limits the window puts on a value stay: a drag field's value beyond
// its Max is its Max, as when the user types it.
TEST_F(RemoteItemsTest, ADragFieldKeepsItsOwnLimitsForARemoteValue) {
  int16_t counter = 7;
  EXPECT_EQ(Ask("Set All Drag 250"), "(none)");
  EXPECT_EQ(all.drag, 100.0);
  EXPECT_EQ(Ask("Set All Drag -1k"), "(none)");
  EXPECT_EQ(all.drag, -100.0);
  ModDialogUt::FillDragField(all.d.record, kDrag, "", 0, ValueInt16, 8, 6, 1, -100, 100, 1, true, 0);
  ModDialogUt::FillProcField(all.d.record, kDrag, &counter, &Note<kDrag>, nullptr);
  EXPECT_EQ(Ask("Set All Drag 150"), "(none)");
  EXPECT_EQ(counter, 100);
  EXPECT_EQ(Ask("Set All Drag -42"), "(none)");
  EXPECT_EQ(counter, -42);
  // Beyond the 16 bits too: the limit, not the type's end.
  EXPECT_EQ(Ask("Set All Drag 40000"), "(none)");
  EXPECT_EQ(counter, 100);
}
