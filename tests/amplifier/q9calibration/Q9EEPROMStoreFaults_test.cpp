// The calibration's store into the board's EEPROM when the read-back that
// verifies it fails: the EEPROM write-protected (it takes nothing), or its
// data line going silent in the middle of a record's read-back (it took the
// record, but the program cannot see it). The store says so for each record
// it could not verify, never "saved.", and the EEPROM holds the earlier
// record or the new one whole, which the next start reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/amplifier/q9calibration/Q9RigFixture.h"
#include "tests/amplifier/q9core/EepromFaults.h"

namespace {

enum class WriteFault { Protected, SilentMidVerify };

struct StoreCase {
  const char* name;
  WriteFault fault;
  eepromfaults::Image image;      // where the line goes silent
  std::vector<const char*> said;  // the store's Notebook lines, in order
  bool scaleNew,
      cfastNew;  // the EEPROM holds the new record, else the earlier one
};

class Q9EEPROMFaultStore : public Q9CalibRigTest, public testing::WithParamInterface<StoreCase> {};

TEST_P(Q9EEPROMFaultStore, AStoreWhoseReadBackFailsSaysSoAndLeavesAWholeRecord) {
  const StoreCase& c = GetParam();
  // The calibration's sequence with the measurements off: the nominal
  // record of the day, in place of the board's record of 05-Mar-2024.
  MarkTestsOff();
  Q9Protocol::Q9HFCalResults hf{};
  ASSERT_TRUE(Q9AutoCal::CalibAll_NoVrefX2(hf));
  ASSERT_NEAR(Q9Scale::Scale.CFastFactor, 170.667, 1e-4);
  const Q9Types::Q9CFastTable earlierTable = Q9Auto::CFastTable;
  // a new table with a value in every entry, so that a silent line (read as
  // zeros) cannot pass for it
  for (int32_t i = 0; i < Q9Types::kCFastEntries; ++i) Q9Auto::CFastTable.Entries[i] = 2.0f + 0.001f * i;
  const float newEntry = Q9Auto::CFastTable.Entries[2000];  // past the middle, where the line goes silent
  if (c.fault == WriteFault::Protected) {
    AmplSim::SetEepromWriteProtect(0, 0, true);
  } else {
    eepromfaults::Inject(0, 0, c.image, eepromfaults::Fault::SilentMidRead);
  }
  NotebookCapture::ClearLines();
  Q9CalibMenu::CalibratedFlags flags;
  flags.done[0][0] = true;
  EXPECT_FALSE(Q9CalibMenu::StoreScaleAndCFast(false, flags));
  std::vector<std::string> said;
  for (const auto& l : NotebookCapture::Lines())
    if (l.text.find("store") != std::string::npos || l.text.find("saved") != std::string::npos) said.push_back(l.text);
  EXPECT_EQ(said, std::vector<std::string>(c.said.begin(), c.said.end())) << Notebook();
  // The amplifier works on with the new calibration.
  EXPECT_NEAR(Q9Scale::Scale.CFastFactor, 170.667, 1e-4);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[2000], newEntry);
  // What the next start reads, the line mended and the protection off.
  AmplSim::SetEepromSilentFrom(0, 0, -1);
  AmplSim::SetEepromWriteProtect(0, 0, false);
  const Q9Scale::Q9ScaleRecord stored = Stored();
  EXPECT_NEAR(stored.CFastFactor, c.scaleNew ? 170.667 : 160.5, 1e-4);
  const Q9Types::Q9CFastTable working = Q9Auto::CFastTable;
  char error[256] = "";
  ASSERT_TRUE(Q9EEPROM::ReadCFast(error)) << error;
  EXPECT_EQ(Q9Auto::CFastTable.Entries[2000], c.cfastNew ? newEntry : earlierTable.Entries[2000]);
  Q9Auto::CFastTable = working;
}

std::string StoreCaseName(const testing::TestParamInfo<StoreCase>& info) { return info.param.name; }

const StoreCase kStoreCases[] = {
    {"WriteProtected",
     WriteFault::Protected,
     eepromfaults::Image::Scale,
     {"Scale file failed to store.", "CFast Table failed to store."},
     false,
     false},
    // the scale record's read-back meets the silent line, and so does the
    // C-fast table's after it
    {"SilentInTheScaleRecord",
     WriteFault::SilentMidVerify,
     eepromfaults::Image::Scale,
     {"Scale file failed to store.", "CFast Table failed to store."},
     true,
     true},
    {"SilentInTheCFastRecord",
     WriteFault::SilentMidVerify,
     eepromfaults::Image::CFast,
     {"Scale record saved.", "CFast Table failed to store."},
     true,
     true},
};

INSTANTIATE_TEST_SUITE_P(Stores, Q9EEPROMFaultStore, testing::ValuesIn(kStoreCases), StoreCaseName);

}  // namespace
