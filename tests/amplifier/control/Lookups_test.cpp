#include <string>
#include <vector>

#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Lookups.h"
#include "records/StimBase.h"
#include "config/Setup.h"
#include "tests/base/FileFaults.h"
#include "tests/base/FileTestFolder.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

using Digitizer::LookupTable;

class LookupsTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    Lookups::ModuleInit();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    Digitizer::ResetTable(table);
    saved = Setup::Settings;
  }
  void TearDown() override {
    Setup::Settings = saved;
    FileTestFolder::TearDown();
  }
  bool FromText(const std::string& text, bool inverse = false) {
    return Lookups::LoadFromText(text.data(), static_cast<int32_t>(text.size()), table, inverse);
  }
  std::string Messages() const {
    std::string all;
    for (const std::string& m : Alert::Messages()) all += m + "|";
    return all;
  }
  static std::string Rows(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(100 - i) + " " + std::to_string(i + 1) + "\n";
    return s;
  }
  LookupTable table{};
  Setup::SettingsRecord saved{};
};

TEST_F(LookupsTest, FilesLoadOrAreRefusedWithTheirMessages) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    int32_t last;
    const char* message;  // a part of the alerts shown ("" none)
  } cases[] = {
      {"two rows", "5 1\n3 2\n", true, 0, ""},
      {"one row", "5 1\n", false, -1, "At least 2 ranges needed!"},
      {"sixty rows", Rows(60), true, 58,
       "Loading stopped: there are too many entries for the lookup table (max. is 59) !"},
      {"sixty-one rows", Rows(61), true, 58, "too many entries"},
      {"comments", "; telegraph table\n5 1 ; low\n  ;\n3 2\n", true, 0, ""},
      {"an empty line ends the table", "5 1\n3 2\n\n1 3\n", true, 0, ""},
      {"conversion error", "5 1\n3 x\n1 3\n", false, -1, "Loading table: conversion error in line 2"},
      {"conversion error after two rows", "5 1\n3 2\n1 x\n", false, 0, "conversion error in line 3"},
      {"factor without =", "FACTOR 2\n5 1\n3 2\n", false, 0, "Loading table: error while converting \"FACTOR\"!"},
      {"CR LF line ends", "5 1\r\n3 2\r\n1 4\r\n", true, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Alert::ClearMessages();
    Digitizer::ResetTable(table);
    EXPECT_EQ(FromText(c.text), c.ok);
    EXPECT_EQ(table.Valid, c.ok);
    EXPECT_EQ(table.Last, c.last);
    if (c.message[0] == 0) {
      EXPECT_EQ(Messages(), "");
    } else {
      EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
    }
  }
}

TEST_F(LookupsTest, FactorAndInverseTables) {
  ASSERT_TRUE(FromText("factor=2\n5 1\n3 4\n"));
  EXPECT_EQ(table.Factor, 2);
  EXPECT_EQ(table.Entries[0][0], 5);  // the input values are not scaled
  EXPECT_EQ(table.Entries[1][1], 8);
  ASSERT_TRUE(FromText("6.3 1\n5.8 2\n", true));
  EXPECT_DOUBLE_EQ(table.Entries[0][1], 1e-9);  // 1 / (1e9 x 1)
  EXPECT_DOUBLE_EQ(table.Entries[1][1], 0.5e-9);
}

TEST_F(LookupsTest, FilesAreFoundInTheDefaultTableFolder) {
  std::filesystem::create_directories(P("LookupTables"));
  Put("LookupTables/gain.txt", "FACTOR = 1e9\n6.3 500\n5.8 200\n");
  Strings::Assign(Setup::Settings.CommonPath, Strings::CStr::Of(dir_ + "/"));
  char name[256] = "elsewhere/gain.txt";
  ASSERT_TRUE(Lookups::LoadTable(name, table, true));
  EXPECT_STREQ(name, "gain.txt");
  EXPECT_DOUBLE_EQ(table.Entries[1][1], 1 / (1e9 * 200));
  char missing[256] = "nothing.txt";
  EXPECT_FALSE(Lookups::LoadTable(missing, table, false));
  EXPECT_FALSE(table.Valid);
  EXPECT_NE(Messages().find("Error loading Lookup Table"), std::string::npos) << Messages();
}

// A gain table file gone, emptied, cut to half or damaged in its middle:
// each is refused with its alert and leaves the table invalid (no gain is
// taken from it), except the file cut short between its rows, which holds
// a shorter table; the file is left as it was.
TEST_F(LookupsTest, AFaultyTableFileIsRefusedAndLeftAsItIs) {
  using filefaults::Fault;
  std::string good = "FACTOR = 1e9\n";
  const char* rows[] = {"6.3 500", "5.8 200", "5.3 100", "4.8 50", "4.3 20", "3.8 10",
                        "3.3 5",   "2.8 2",   "2.3 1",   "1.8 0.5", "1.3 0.2", "0.8 0.1"};
  for (const char* r : rows) good += std::string(r) + "\n";
  struct Case {
    Fault fault;
    bool valid;
    const char* message;  // a part of the alerts shown ("" none)
  } cases[] = {
      {Fault::Missing, false, "Error loading Lookup Table"},
      {Fault::Empty, false, "At least 2 ranges needed!"},
      {Fault::CutShort, true, ""},
      {Fault::Damaged, false, "Loading table: conversion error in line "},
      {Fault::Unreadable, false, "Error loading Lookup Table"},  // a folder in its place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(filefaults::NameOf(c.fault));
    filefaults::Restore(P("gain.txt"), good);
    const std::string onDisk = filefaults::Inject(P("gain.txt"), c.fault);
    Alert::ClearMessages();
    Digitizer::ResetTable(table);
    char name[256] = {};
    Strings::Assign(name, Strings::CStr::Of(P("gain.txt")));
    EXPECT_EQ(Lookups::LoadTable(name, table, true), c.valid);
    EXPECT_EQ(table.Valid, c.valid);
    if (c.message[0] == 0) {
      EXPECT_EQ(Messages(), "");
    } else {
      EXPECT_NE(Messages().find(c.message), std::string::npos) << Messages();
    }
    if (c.valid) {
      // The rows before the cut, each whole: 1 / (1e9 x the gain in mV/pA).
      ASSERT_GE(table.Last, 1);
      EXPECT_DOUBLE_EQ(table.Entries[0][1], 1 / (1e9 * 500));
      EXPECT_DOUBLE_EQ(table.Entries[1][1], 1 / (1e9 * 200));
    }
    EXPECT_EQ(filefaults::Exists(P("gain.txt")), c.fault != Fault::Missing);
    EXPECT_EQ(filefaults::Content(P("gain.txt")), onDisk);
  }
}

TEST_F(LookupsTest, BuiltInTablesStepsAndBounds) {
  Lookups::FillAxon200GainTable(table);
  EXPECT_TRUE(table.Valid);
  EXPECT_EQ(table.Last, 11);
  EXPECT_DOUBLE_EQ(table.Entries[0][0], 6.3);  // telegraph volts, as in a table file
  EXPECT_DOUBLE_EQ(table.Entries[0][1], 1 / (1e9 * 500));
  // Stepping along the gains in A/V.
  EXPECT_DOUBLE_EQ(Lookups::NextEntry(1 / (1e9 * 100), table, true), 1 / (1e9 * 50));
  EXPECT_DOUBLE_EQ(Lookups::NextEntry(1.0, table, true), 1 / (1e9 * 0.05));  // above all: the largest
  EXPECT_DOUBLE_EQ(Lookups::CheckBounds(1.0, table), 1 / (1e9 * 0.05));
  EXPECT_DOUBLE_EQ(Lookups::CheckBounds(0, table), 1 / (1e9 * 500));
  Lookups::FillQ7GainTable(table);
  EXPECT_FALSE(table.Valid);
  Lookups::FillZu285GainTable(table);
  EXPECT_DOUBLE_EQ(table.Entries[12][0], -12);
  EXPECT_DOUBLE_EQ(table.Entries[12][1], 1 / (1e6 * 1e-6));
  Lookups::FillAxon200BandwTable(table);
  EXPECT_EQ(table.Entries[4][1], 1000);

  LookupTable empty{};
  Digitizer::ResetTable(empty);
  EXPECT_EQ(Lookups::NextEntry(5, empty, true), 0);
  EXPECT_EQ(Lookups::NextEntry(5, empty, false), 1.797693134862314e308);
}

// The tables are those the configuration names, as read from its file:
// a named parameter's table goes to the AD channel of its telegraph, a DA
// channel's only when it uses its table, and the current monitor has none.
TEST_F(LookupsTest, TheConfigurationsTableNamesAreLoaded) {
  std::filesystem::create_directories(P("LookupTables"));
  Put("LookupTables/filter.txt", "4 1000\n2 5000\n");
  Put("LookupTables/dac.txt", "1 1\n0 2\n");
  Put("LookupTables/gain.txt", "6 1\n5 2\n");
  Strings::Assign(Setup::Settings.CommonPath, Strings::CStr::Of(dir_ + "/"));
  Setup::SettingsRecord& c = Setup::Settings;
  Lookups::ResetParams();
  c.CurrentIn = 0;
  Strings::Assign(c.Bandwidth.Text, "filter.txt");
  c.Bandwidth.Source = 4;
  Strings::Assign(c.AdcTheo[0].Text, "filter.txt");  // the current monitor's: dropped
  Strings::Assign(c.DacTheo[1].Text, "dac.txt");
  c.DacTheo[1].Kind = 1;
  Strings::Assign(c.DacTheo[2].Text, "dac.txt");
  c.DacTheo[2].Kind = 2;  // an equation, not a table
  Strings::Assign(c.IGain.Text, "gain.txt");
  Digitizer::IO.DacTables[2].Valid = true;
  Lookups::LoadAllTables(false);
  const Digitizer::DigitizerRecord& io = Digitizer::IO;
  EXPECT_STREQ(c.AdcTheo[4].Text, "filter.txt");
  EXPECT_TRUE(io.AdcTables[4].Valid);
  EXPECT_EQ(io.AdcTables[4].Entries[1][1], 5000);
  EXPECT_EQ(c.AdcTheo[0].Text[0], 0);
  EXPECT_FALSE(io.AdcTables[0].Valid);
  EXPECT_TRUE(io.DacTables[1].Valid);
  EXPECT_FALSE(io.DacTables[2].Valid);
  EXPECT_TRUE(io.IGainTable.Valid);
  EXPECT_DOUBLE_EQ(io.IGainTable.Entries[1][1], 1 / (1e9 * 2));
  Digitizer::DigitizerRecord& touched = Digitizer::IO;
  for (Digitizer::LookupTable* t : {&touched.AdcTables[4], &touched.DacTables[1], &touched.IGainTable})
    Digitizer::ResetTable(*t);
}

// The Axon200B's built-in tables are filled when the amplifier is set up,
// and then replaced by the files its parameters name: a missing file leaves
// the table invalid, and the user is told so. A reload without the fill
// flag fills nothing.
TEST_F(LookupsTest, AxonTablesAreReplacedByTheirFilesOrMadeInvalid) {
  const uint8_t kind = StimBase::ProgramKind;
  const bool amplOnly = StimBase::AmplOnly;
  StimBase::ProgramKind = StimBase::KindAcquisition;
  StimBase::AmplOnly = false;
  AmplSettings::ActiveAmpl = 8;
  Setup::Settings.CurrentIn = 0;
  Strings::Assign(Setup::Settings.CommonPath, Strings::CStr::Of(dir_ + "/"));
  Lookups::LoadAllTables(true);
  const Digitizer::LookupTable& gain = Digitizer::IO.IGainTable;
  EXPECT_STREQ(Lookups::IGain().Text, "IGainTable_Axon200B");
  EXPECT_EQ(Lookups::IGain().Source, 3);
  EXPECT_FALSE(gain.Valid);  // no file in the table folder
  EXPECT_FALSE(Digitizer::IO.AdcTables[4].Valid);
  EXPECT_NE(Messages().find("Error loading Lookup Table"), std::string::npos) << Messages();
  bool noted = false;
  for (const auto& l : NotebookCapture::Lines())
    if (l.text.find("table NOT loaded: \"IGainTable_Axon200B\"") != std::string::npos) noted = true;
  EXPECT_TRUE(noted);
  // The Configuration window's reload does not fill the built-in tables.
  Digitizer::ResetTable(Digitizer::IO.IGainTable);
  Lookups::LoadAllTables(false);
  EXPECT_FALSE(gain.Valid);
  EXPECT_EQ(gain.Last, -1);
  // The file of its name is read.
  std::filesystem::create_directories(P("LookupTables"));
  Put("LookupTables/IGainTable_Axon200B", "6 1\n5 2\n");
  Lookups::LoadAllTables(false);
  EXPECT_TRUE(gain.Valid);
  EXPECT_EQ(gain.Last, 0);
  EXPECT_DOUBLE_EQ(gain.Entries[1][1], 1 / (1e9 * 2));
  // A file that opens but does not load leaves the table invalid.
  Put("LookupTables/IGainTable_Axon200B", "6 1\n");
  Lookups::LoadAllTables(false);
  EXPECT_FALSE(gain.Valid);
  Digitizer::ResetTable(Digitizer::IO.IGainTable);
  Digitizer::ResetTable(Digitizer::IO.AdcTables[4]);
  StimBase::ProgramKind = kind;
  StimBase::AmplOnly = amplOnly;
}

// The potentiostat edition's current gain at the amplifier's start (a new
// configuration, as at a first start): every amplifier of the model-9/10
// and model-8 lines, the simulated rig's model 10 Plus among them, gives its
// gain itself, and no table file is looked for, so a first start without a
// "LookupTables" folder raises nothing; the two-electrode clamp and an
// amplifier without control read the gain telegraph through "IGainTable".
TEST_F(LookupsTest, ThePotentiostatsGainComesFromTheAmplifiersOfTheLine) {
  const uint8_t kind = StimBase::ProgramKind;
  const bool amplOnly = StimBase::AmplOnly;
  const uint8_t active = AmplSettings::ActiveAmpl;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  StimBase::AmplOnly = false;
  Setup::Settings.CurrentIn = 0;
  Strings::Assign(Setup::Settings.CommonPath, Strings::CStr::Of(dir_ + "/"));  // no "LookupTables" in it
  struct Case {
    uint8_t amplifier;
    const char* table;
    uint8_t source;
  };
  for (const Case& c : {Case{1, "", 17}, Case{2, "", 17}, Case{3, "", 17}, Case{4, "", 17}, Case{5, "", 17},
                        Case{6, "", 17}, Case{0, "IGainTable", 3}, Case{9, "IGainTable", 3}}) {
    SCOPED_TRACE(testing::Message() << "amplifier " << int(c.amplifier));
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    AmplSettings::ActiveAmpl = c.amplifier;
    Lookups::LoadAllTables(true);
    EXPECT_STREQ(Lookups::IGain().Text, c.table);
    EXPECT_EQ(Lookups::IGain().Source, c.source);
    const bool named = c.table[0] != 0;
    EXPECT_EQ(Messages().find("Error loading Lookup Table") != std::string::npos, named) << Messages();
    bool noted = false;
    for (const auto& l : NotebookCapture::Lines()) noted = noted || l.text.find("table NOT loaded") != std::string::npos;
    EXPECT_EQ(noted, named);
  }
  Digitizer::ResetTable(Digitizer::IO.IGainTable);
  AmplSettings::ActiveAmpl = active;
  StimBase::ProgramKind = kind;
  StimBase::AmplOnly = amplOnly;
}

}  // namespace
