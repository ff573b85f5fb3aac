/*
 * Pins the numeric values of four-character codes, and checks that Platform reports itself as
 * initialised after its ModuleInit.
 */
#include "base/KdrlTypes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/Platform.h"

namespace {

TEST(KdrlTypes, CodesHaveTheFirstCharacterInTheHighByte) {
  EXPECT_EQ(KdrlTypes::type_TEXT, 0x54455854u);
  // The name has three characters; a blank, 0x20, fills the low byte.
  EXPECT_EQ(KdrlTypes::type_fss, 0x66737320u);
  EXPECT_EQ(KdrlTypes::type_empty, 0u);
  KdrlTypes::FourCharCode c = 0;
  KdrlTypes::MakeFourCharCode(c, 'Q', 'o', 'r', '9');
  EXPECT_EQ(c, KdrlTypes::type_Qor9);
  EXPECT_EQ(c >> 24, static_cast<uint32_t>('Q'));
  EXPECT_EQ(c & 0xFF, static_cast<uint32_t>('9'));
}

TEST(Platform, ModuleInitOnlyMarksTheModule) {
  Platform::ModuleInit();
  EXPECT_TRUE(Platform::Initialized());
}

}  // namespace
