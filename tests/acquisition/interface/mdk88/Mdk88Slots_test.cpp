#include <gtest/gtest.h>

#include <vector>

#include "Mdk88TestSupport.h"

namespace {

struct SlotCase {
  std::vector<int16_t> dacs, adcs;
  bool fits;
  int32_t slots;
  std::vector<int16_t> adcRows;
};

// A unit's row counter never goes back, so the order of the list matters;
// each row holds one input of each converter chip (channel 9 in position 2).
TEST(Mdk88Slots, RowsPerListOrder) {
  Mdk88Interface::InitModule();
  const SlotCase cases[] = {
      {{}, {0, 2, 4}, true, 3, {1, 2, 3}},
      {{}, {0, 1, 2, 3}, true, 2, {1, 1, 2, 2}},
      {{}, {0, 1, 2, 3, 4, 5, 6, 7}, true, 4, {1, 1, 2, 2, 3, 3, 4, 4}},
      {{}, {1, 3, 5, 7, 0, 2, 4, 6}, true, 7, {1, 2, 3, 4, 4, 5, 6}},
      {{}, {18, 1, 3, 5, 7, 0, 2, 4, 6, 16, 17}, false, 0, {}},
      {{0, 1, 2, 3, 10}, {0}, true, 3, {1}},  // outputs pair in any order
  };
  for (const SlotCase& c : cases) {
    int16_t dacSlots[18] = {}, adcSlots[18] = {};
    int32_t slots = 0;
    const bool fits = Mdk88Interface::GetSlots(static_cast<int32_t>(c.dacs.size()), static_cast<int32_t>(c.adcs.size()),
                                               c.dacs.data(), c.adcs.data(), dacSlots, adcSlots, slots);
    ASSERT_EQ(fits, c.fits) << c.adcs.size() << " inputs";
    if (!fits) continue;
    EXPECT_EQ(slots, c.slots);
    for (size_t i = 0; i < c.adcRows.size(); ++i) EXPECT_EQ(adcSlots[i], c.adcRows[i]) << "input " << i;
  }
}

TEST_F(Mdk88Fixture, MappedMultiplexedInputTakesChannel9) {
  AddSingle();
  OpenFront();
  Mdk88Interface::MapMuxAdc(7, -1);
  std::vector<int16_t> in(100);
  int16_t adc[1] = {7};
  int16_t* inPtr[1] = {in.data()};
  double interval = 100e-6;
  bool immediate = true;
  ASSERT_TRUE(Vrl::StartStimAndSample(0, 1, 0, 100, 0, adc, 1, adc, 1, interval, nullptr, 0, inPtr, 1, immediate,
                                      true, false))
      << VrlBase::ErrorText;
  EXPECT_EQ(Mdk88Interface::UnitSlots[0].inSlot2[0], 9);
  EXPECT_EQ(Mdk88Interface::UnitSlots[0].inSlot1[0], 0);
  Mdk88Interface::MapMuxAdc(-1, -1);
}

// A continuous sweep with outputs only on the slave clocks both units by
// their ADC 0, and both are read.
TEST_F(Mdk88Fixture, SlaveOutputsAddTheClockInputsOfBothUnits) {
  AddPair();
  OpenFront();
  std::vector<int16_t> out(20000, 100);
  int16_t* outPtr[1] = {out.data()};
  int32_t fifo = 0, dacs = 0, adcs = 0, units = 0;
  Mdk88Interface::GetInfo(fifo, dacs, adcs, units);
  ASSERT_EQ(units, 2);
  const int16_t dac[1] = {4};
  bool immediate = false;
  ASSERT_EQ(Mdk88Interface::StartStimAndSample(1, 0, 20000, 0, dac, dac, 100e-6, outPtr, nullptr, immediate, false,
                                               true),
            0);
  EXPECT_TRUE(Mdk88Interface::UnitSlots[0].read);
  EXPECT_TRUE(Mdk88Interface::UnitSlots[1].read);
  EXPECT_EQ(Mdk88Interface::UnitSlots[0].inSlot1[0], 1);  // master ADC 0
  EXPECT_EQ(Mdk88Interface::UnitSlots[1].inSlot1[0], 1);  // slave ADC 0
  EXPECT_EQ(Mdk88Interface::UnitSlots[1].outSlot1[0], 1);
  Mdk88Interface::Stop();
}

}  // namespace
