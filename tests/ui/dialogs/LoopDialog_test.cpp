// The loop dialog: starting at once or with Return, stopping, aborting
// (refused and accepted), the done procedure's normal end, a start refused
// at opening, a second Show refused while open, and new messages.
#include "ui/dialogs/LoopDialog.h"

#include <functional>

#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;

struct Calls {
  int starts = 0, stops = 0, aborts = 0, loops = 0;
  bool startAnswer = true;
  std::vector<bool> abortAnswers;
  int doneAt = -1;  // the loop pass after which the work is done
  std::function<void(int)> atPass;
};
Calls gCalls;

bool Start(void*) {
  ++gCalls.starts;
  return gCalls.startAnswer;
}
void Stop() { ++gCalls.stops; }
bool Abort(int32_t) {
  const size_t i = static_cast<size_t>(gCalls.aborts++);
  return i < gCalls.abortAnswers.size() ? gCalls.abortAnswers[i] : true;
}
bool Done(void*) { return gCalls.doneAt >= 0 && gCalls.loops >= gCalls.doneAt; }
void Loop() {
  ++gCalls.loops;
  gNow += 0.1;  // the program clock moves a tenth of a second per pass
  if (gCalls.atPass) gCalls.atPass(gCalls.loops);
  if (gCalls.loops > 500) ModDialog::AbortAction = true;  // a runaway test ends
}

DialogRecord* LoopRecord() {
  DialogRecord* d = nullptr;
  for (DialogRecord* r = ModDialogTools::RootDialog.next; r != nullptr; r = r->next) {
    if (std::string(r->idName) == "LoopDialog") d = r;
  }
  return d;
}

class LoopDialogTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    gCalls = Calls{};
  }
  bool Show(const char* startText, bool& aborted) {
    return LoopDialog::Show("Working", &Start, &Stop, &Abort, &Done, &Loop, "Running...", "Press Start", Strings::CStr::Z(startText),
                            "Abort", "Ready", "Busy", aborted, false);
  }
};

TEST_F(LoopDialogTest, WithoutAStartSwitchTheWorkStartsAtOnceAndEndsWhenDone) {
  gCalls.doneAt = 5;
  bool aborted = true;
  EXPECT_TRUE(Show("", aborted));
  EXPECT_FALSE(aborted);
  EXPECT_EQ(gCalls.starts, 1);
  EXPECT_EQ(gCalls.stops, 0);
  EXPECT_EQ(gCalls.loops, 6);  // the pass that finds the work done still calls the loop procedure
  EXPECT_EQ(LoopRecord(), nullptr);
}

TEST_F(LoopDialogTest, ReturnStartsAndStopsEscapeAborts) {
  gCalls.abortAnswers = {false, true};
  gCalls.atPass = [](int pass) {
    if (pass == 2 || pass == 10) TE::PostKeyDown(13, 0x24);  // start, stop
    if (pass == 20 || pass == 30) TE::PostKeyDown(27, 0x35);  // abort refused, then accepted
    if (pass == 5) {
      DialogRecord* d = LoopRecord();
      ASSERT_NE(d, nullptr);
      EXPECT_STREQ(d->items[3]->text, "Running...");
      EXPECT_STREQ(d->items[1]->text, "Stop");
    }
  };
  bool aborted = false;
  EXPECT_TRUE(Show("Start", aborted));
  EXPECT_TRUE(aborted);
  EXPECT_EQ(gCalls.starts, 1);
  EXPECT_EQ(gCalls.stops, 1);
  EXPECT_EQ(gCalls.aborts, 2);
  EXPECT_GE(gCalls.loops, 30);
  EXPECT_LT(gCalls.loops, 100);
}

TEST_F(LoopDialogTest, AStartRefusedAtOpeningEndsAsAborted) {
  gCalls.startAnswer = false;
  bool aborted = false;
  EXPECT_TRUE(Show("", aborted));
  EXPECT_TRUE(aborted);
  EXPECT_EQ(gCalls.loops, 0);
}

TEST_F(LoopDialogTest, ASecondShowIsRefusedWhileOpen) {
  gCalls.doneAt = 3;
  static bool second = true;
  gCalls.atPass = [](int pass) {
    if (pass != 1) return;
    bool inner = false;
    second = LoopDialog::Show("Again", &Start, &Stop, &Abort, &Done, &Loop, "", "", "", "Abort", "", "", inner, false);
    LoopDialog::NewMessages("", "Halfway");
  };
  bool aborted = true;
  EXPECT_TRUE(Show("", aborted));
  EXPECT_FALSE(second);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(gCalls.starts, 1);
}

TEST_F(LoopDialogTest, NewMessagesChangeOnlyTheGivenLines) {
  gCalls.doneAt = 4;
  static std::string status, message;
  gCalls.atPass = [](int pass) {
    if (pass == 1) LoopDialog::NewMessages("", "Halfway");
    if (pass == 2) {
      DialogRecord* d = LoopRecord();
      status = d->items[3]->text;
      message = static_cast<const char*>(d->items[4]->value);
    }
  };
  bool aborted = true;
  EXPECT_TRUE(Show("", aborted));
  EXPECT_EQ(status, "Halfway");
  EXPECT_EQ(message, "Busy");
}

}  // namespace
