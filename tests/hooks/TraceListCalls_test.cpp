// TraceListCalls in a program holding the whole tree: DialogUt's lists
// follow the interface's channel counts and the lock-in's extended mode as
// they are at the moment of the call; an empty table answers nothing.
#include "hooks/TraceListCalls.h"

#include <gtest/gtest.h>

#include "acquisition/interface/VrlBase.h"
#include "display/oscilloscope/OsciDialog.h"
#include "lockin/LockInCalc.h"
#include "shell/TvnInitialize.h"

namespace {

class TraceListCallsHooks : public testing::Test {
 protected:
  void SetUp() override {
    savedAdc = VrlBase::NumberAdcChannels;
    savedExtended = LockInCalc::ExtendedFields;
    savedSettings = LockInCalc::LockInPtr;
  }
  void TearDown() override {
    VrlBase::NumberAdcChannels = savedAdc;
    LockInCalc::ExtendedFields = savedExtended;
    LockInCalc::LockInPtr = savedSettings;
    TvnInitialize::InstallTraceListCalls();
  }
  int32_t savedAdc = 0;
  bool savedExtended = false;
  LockInCalc::LockInSettings* savedSettings = nullptr;
};

TEST_F(TraceListCallsHooks, AnswersFollowTheSubsystemsAtTheCall) {
  EXPECT_EQ(TraceListCalls::OsciWindow(), &OsciDialog::Dialog);
  VrlBase::NumberAdcChannels = 5;
  EXPECT_EQ(TraceListCalls::NumberAdcChannels(), 5);

  // The lock-in's mode counts only while its extended fields are shown and
  // it has settings.
  LockInCalc::LockInSettings settings{};
  settings.LMode = 3;
  uint8_t mode = 0;
  LockInCalc::ExtendedFields = true;
  LockInCalc::LockInPtr = nullptr;
  EXPECT_FALSE(TraceListCalls::LockInExtendedMode(mode));
  LockInCalc::LockInPtr = &settings;
  ASSERT_TRUE(TraceListCalls::LockInExtendedMode(mode));
  EXPECT_EQ(mode, 3);
  LockInCalc::ExtendedFields = false;
  EXPECT_FALSE(TraceListCalls::LockInExtendedMode(mode));
}

TEST_F(TraceListCallsHooks, WithoutInstalledProceduresNothingIsAnswered) {
  TraceListCalls::SetProcs(TraceListCalls::Procs{});
  EXPECT_EQ(TraceListCalls::OsciWindow(), nullptr);
  EXPECT_EQ(TraceListCalls::NumberAdcChannels(), 0);
  uint8_t mode = 7;
  EXPECT_FALSE(TraceListCalls::LockInExtendedMode(mode));
  EXPECT_EQ(mode, 7);
  Vivero::TraceRecord* main = nullptr;
  EXPECT_FALSE(TraceListCalls::GetLeakToMainTrace(nullptr, main));
  char name[16] = "I-";
  TraceListCalls::SwvAppendName(0, Strings::Str(name, sizeof name));
  EXPECT_STREQ(name, "I-");
}

}  // namespace
