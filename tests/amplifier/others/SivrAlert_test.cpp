/*
 * Drives the feedback-loop alert through the toolkit test framework and checks its layout, its
 * showing and hiding, and its check box. The alert lives in static state, so the fixture sets it
 * up afresh around each test. The tests then call the SivrAlert functions and read the outcome
 * from the shared Dialog record and the ShowAlert flag.
 */
#include "amplifier/others/SivrAlert.h"

#include "amplifier/others/SivrDialog.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;

class SivrAlertTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    // A window another test left open goes before the framework starts afresh.
    SivrAlert::Shutdown();
    FrameworkFixture::SetUp();
    SivrAlert::ModuleInit();
    SivrAlert::InitModule();
  }
  void TearDown() override {
    // The window goes while the framework it was opened in is still up, so the base class comes
    // last.
    SivrAlert::Shutdown();
    SivrAlert::InitModule();
    FrameworkFixture::TearDown();
  }
  static DialogItem& It(int32_t item) { return *ItemOf(SivrAlert::Dialog, item); }
};

TEST_F(SivrAlertTest, WindowAndItems) {
  ASSERT_TRUE(SivrAlert::SetupDialog());
  DialogRecord& d = SivrAlert::Dialog;
  EXPECT_STREQ(d.idName, "SivrAlert");
  struct Case {
    int32_t item;
    const char* name;
    const char* text;
    int16_t left, bottom, width;
  };
  // Rows within a block lie 26 apart (48, 74, 100), and the mode buttons start every 95: Tune
  // spans 55 to 135, leaving a gap of 15 before Clamp at 150.
  const Case cases[] = {{SivrAlert::kText1, "Text1", "Open feedback loop detected.", 5, 48, 370},
                        {SivrAlert::kText2, "Text2", "To continue, insert pipettes into bath and", 5, 74, 370},
                        {SivrAlert::kText3, "Text3", "choose clamp mode:", 5, 100, 370},
                        {SivrAlert::kShowAlert, "ShowAlert", "Show Alert", 55, 148, 80},
                        {SivrAlert::kTune, "TuneMode", "Tune", 55, 174, 80},
                        {SivrAlert::kClamp, "ClampMode", "Clamp", 150, 174, 80},
                        {SivrAlert::kOff, "OffMode", "Off", 245, 174, 80}};
  for (const Case& c : cases) {
    const DialogItem& it = It(c.item);
    EXPECT_STREQ(it.name, c.name);
    EXPECT_STREQ(it.text, c.text);
    EXPECT_EQ(it.rect.left, c.left) << c.name;
    EXPECT_EQ(it.rect.bottom, c.bottom) << c.name;
    // With left already checked, the width pins the right edge.
    EXPECT_EQ(it.rect.right - it.rect.left, c.width) << c.name;
  }
  EXPECT_EQ(It(SivrAlert::kText1).alignment, 1);
  EXPECT_EQ(It(SivrAlert::kText1).size, 18);
}

TEST_F(SivrAlertTest, ShowHideAndTheCheckBox) {
  // Box cleared: no window, no detection.
  SivrAlert::ShowAlert = false;
  SivrAlert::Show();
  EXPECT_FALSE(SivrAlert::Dialog.open);
  EXPECT_FALSE(SivrAlert::DoCheck());
  SivrAlert::ShowAlert = true;
  // Hiding an alert that is not shown does nothing.
  SivrAlert::Hide();
  EXPECT_FALSE(SivrAlert::Dialog.open);
  SivrAlert::Show();
  EXPECT_FALSE(SivrAlert::Dialog.done);
  ASSERT_TRUE(SivrAlert::Dialog.open);
  EXPECT_TRUE(SivrAlert::Dialog.visible);
  EXPECT_TRUE(SivrAlert::InFront());
  // The clamp is neither tuning nor clamping: "Off" answers Return.
  EXPECT_EQ(It(SivrAlert::kOff).keyChar, 13);
  EXPECT_EQ(It(SivrAlert::kClamp).keyChar, 0);
  // Hiding also sets done, which Show had left false.
  SivrAlert::Hide();
  EXPECT_FALSE(SivrAlert::Dialog.visible);
  EXPECT_TRUE(SivrAlert::Dialog.done);
  EXPECT_FALSE(SivrAlert::InFront());
}

TEST_F(SivrAlertTest, ClearingTheBoxByClick) {
  SivrAlert::Show();
  ASSERT_TRUE(SivrAlert::Dialog.visible);
  ASSERT_TRUE(ModDialogLoop::ForceActive(SivrAlert::Dialog));
  TE::PostClick(Middle(SivrAlert::Dialog, It(SivrAlert::kShowAlert)), 0);
  // The posted click takes effect as the queue is drained, so the flag is read after this.
  Drain();
  EXPECT_FALSE(SivrAlert::ShowAlert);
  // Clearing the box by mouse must stop detection just as setting the flag directly does.
  EXPECT_FALSE(SivrAlert::DoCheck());
}

}  // namespace
