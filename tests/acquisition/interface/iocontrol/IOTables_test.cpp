// The tables through which the I/O Control window reaches the amplifier,
// the serial device and the solution base above it: in a program holding
// the whole tree the calls reach their owners; an empty table does nothing
// and answers FALSE, an empty name or (the gain bounds) the value itself.
#include <gtest/gtest.h>

#include "acquisition/interface/iocontrol/IOAmplCalls.h"
#include "acquisition/interface/iocontrol/SerialCalls.h"
#include "acquisition/interface/iocontrol/SolutionCalls.h"
#include "amplifier/control/Amplifier.h"
#include "lab/serial/SerialDialog.h"
#include "lab/solutions/SolFile.h"
#include "records/Digitizer.h"

namespace {

class IOTables : public testing::Test {
 protected:
  void TearDown() override {
    Amplifier::InstallIOAmplCalls();
    SerialDialog::InstallSerialCalls();
    SolFile::InstallSolutionCalls();
  }
};

// Mapped gains 0.5 .. 20.
Digitizer::LookupTable GainTable() {
  Digitizer::LookupTable table{};
  table.Factor = 1;
  table.Last = 1;
  table.Valid = true;
  table.Entries[0][0] = 1;
  table.Entries[0][1] = 0.5;
  table.Entries[1][0] = 2;
  table.Entries[1][1] = 2;
  table.Entries[2][0] = 3;
  table.Entries[2][1] = 20;
  return table;
}

TEST_F(IOTables, CallsReachTheirOwners) {
  const Digitizer::LookupTable table = GainTable();
  EXPECT_EQ(IOAmplCalls::CheckBounds(50.0, table), 20.0);  // Lookups::CheckBounds clips to the mapped range
  EXPECT_EQ(IOAmplCalls::CheckBounds(0.1, table), 0.5);
  EXPECT_EQ(SerialCalls::PortIsOpen(), SerialDialog::PortIsOpen());
}

TEST_F(IOTables, EmptyTablesDoNothing) {
  IOAmplCalls::SetProcs(IOAmplCalls::Procs{});
  SerialCalls::SetProcs(SerialCalls::Procs{});
  SolutionCalls::SetProcs(SolutionCalls::Procs{});

  EXPECT_FALSE(IOAmplCalls::EnableVrl());
  EXPECT_FALSE(IOAmplCalls::IsStimDac(0));
  EXPECT_EQ(IOAmplCalls::CheckBounds(50.0, GainTable()), 50.0);
  IOAmplCalls::OutputDigital(0xFFFF);
  IOAmplCalls::AllParameters(0, true, true, true);
  IOAmplCalls::ModuleInit();

  char name[32] = "stale";
  SerialCalls::GetPortName(1, name);
  EXPECT_STREQ(name, "");
  EXPECT_FALSE(SerialCalls::PortIsOpen());
  SerialCalls::SendString("text");

  Solution::SolutionRecord* record = nullptr;
  EXPECT_FALSE(SolutionCalls::GetBaseEntry(1, record));
  EXPECT_FALSE(SolutionCalls::GetEntry(1, record));
  EXPECT_EQ(record, nullptr);
}

}  // namespace
