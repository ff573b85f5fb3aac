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
