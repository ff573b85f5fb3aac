// The empty scanning-probe interface.
#include "electrochem/scan/SECMProcs.h"

#include <gtest/gtest.h>

#include "config/Setup.h"

namespace {

// The interface is empty: the switch cannot stay on, a Mirelt event is not
// executed, no position is reported.
TEST(ScanningProbe, InterfaceAnswers) {
  Setup::Settings.SECM = true;
  EXPECT_TRUE(SECMProcs::InitDialog());
  EXPECT_FALSE(Setup::Settings.SECM);
  double value = 3.0;
  EXPECT_FALSE(SECMProcs::GetParam(1, value));
  EXPECT_EQ(value, 3.0);
  EXPECT_TRUE(SECMProcs::ScaleAllDialogPos(true));
  EXPECT_FALSE(SECMProcs::ScaleAllDialogPos(false));
  EXPECT_FALSE(SECMProcs::HasFocusAxis());
  EXPECT_TRUE(SECMProcs::ProcessSettings(true));
  SECMProcs::ScanParams.S1 = 4;
  SECMProcs::InitAllModules();
  EXPECT_EQ(SECMProcs::ScanParams.S1, 0);
}

}  // namespace
