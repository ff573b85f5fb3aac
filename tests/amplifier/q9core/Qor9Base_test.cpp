/*
 * Changes settings in Qor9Base away from their defaults and checks that InitModule puts them back,
 * without any amplifier or interface fixture.
 */
#include "amplifier/q9core/Qor9Base.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ui/dialogs/ModDialogLoop.h"

namespace {

TEST(Qor9BaseTest, InitialisationRestoresTheMenuDefaultsAndClearsTheWindowRecord) {
  Qor9Base::ModuleInit();
  // Each value set from here on differs from the one expected below, so a default InitModule skips
  // makes the test fail.
  Qor9Base::GentleCCSwitch = false;
  Qor9Base::BackgroundEnabled = false;
  Qor9Base::RmembDelay = 2;
  Qor9Base::ResetProc = nullptr;
  Qor9Base::Dialog.layoutVersion = 7;
  Qor9Base::InitModule();
  EXPECT_STREQ(Qor9Base::SoftwareVersion, "9.8");
  EXPECT_EQ(Qor9Base::ResetProc, &ModDialogLoop::UpdateAll);
  EXPECT_TRUE(Qor9Base::GentleCCSwitch);
  EXPECT_FALSE(Qor9Base::BatchControlEnabled);
  EXPECT_TRUE(Qor9Base::BackgroundEnabled);
  EXPECT_FALSE(Qor9Base::WriteCapTrack);
  EXPECT_DOUBLE_EQ(Qor9Base::RmembDelay, 0.3);
  EXPECT_EQ(Qor9Base::Dialog.layoutVersion, 0);
}

}  // namespace
