// The front's single-value reads for tests that expect them to work: a
// refused read fails the test (and answers 0).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "acquisition/interface/Vrl.h"

namespace VrlReads {

inline int32_t AdcUnits(int32_t code) {
  int32_t value = 0;
  EXPECT_TRUE(Vrl::ReadAdc(code, value)) << "the read of input " << code << " was refused";
  return value;
}

inline uint16_t Digital(int32_t code) {
  uint16_t word = 0;
  EXPECT_TRUE(Vrl::ReadDigital(code, word)) << "the read of input " << code << " was refused";
  return word;
}

inline uint16_t DigitalIO() {
  uint16_t word = 0;
  EXPECT_TRUE(Vrl::ReadDigitalIO(word)) << "the read of the digital input was refused";
  return word;
}

}  // namespace VrlReads
