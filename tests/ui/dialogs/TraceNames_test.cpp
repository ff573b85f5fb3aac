// Trace names and channel lists: names by kind, amplifier monitor names in
// each configuration, configured trace counts, and the ADC and DAC lists'
// entry positions, enabling and renaming.
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "lockin/LockInCalc.h"
#include "config/Setup.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/dialogs/DialogUt.h"

namespace {

using namespace frametest;

// The buffer starts zeroed, so a kind that wrote no name would come back as an empty string and
// fail the comparison.
std::string Name(uint8_t kind, int32_t e) {
  char text[80] = {};
  DialogUt::TcKind_to_String(kind, e, text);
  return text;
}

// Settings and ProgramKind are globals that the name and list functions read, so the fixture keeps
// a copy of both and puts them back after each test.
class TraceNamesTest : public AllKindsFixture {
 protected:
  // The base class prepares the dialog before the settings are overwritten. Single-amplifier mode
  // and the acquisition program are the starting point; tests that need another configuration
  // change them afterwards.
  void SetUp() override {
    AllKindsFixture::SetUp();
    saved = Setup::Settings;
    savedKind = StimBase::ProgramKind;
    Setup::Settings.AmplBoards = 2;
    Setup::Settings.Probes = 1;
    Setup::Settings.ActiveAmpl = 1;
    StimBase::State.MultiAmplifier = false;
    StimBase::ProgramKind = StimBase::KindAcquisition;
  }
  void TearDown() override {
    Setup::Settings = saved;
    StimBase::ProgramKind = savedKind;
    StimBase::State.MultiAmplifier = false;
    AllKindsFixture::TearDown();
  }
  // Entries count from 1, so input n of the ADC list stands at entry n + 1: entry 16 reads AD-15.
  std::string Entry(int item, int entry) {
    char text[80] = {};
    ModDialogUt::GetListText(all.d.record, item, static_cast<int16_t>(entry), text);
    return text;
  }
  bool Enabled(int item, int entry) {
    return ModDialogUt::ItemEnabled(all.d.record, item, static_cast<int16_t>(entry));
  }
  Setup::SettingsRecord saved{};
  uint8_t savedKind = 0;
};

// Enumerators count from 0 and several kinds add 1 for display: plain trace 2 is "Trace 3" and
// computed trace 0 is "Virtual-1". For digital inputs 0 is the whole word, so enumerator 5 is bit
// 4. Enumerators past the end of a kind, and unknown kinds, give "-".
TEST_F(TraceNamesTest, NamesByKind) {
  // An input with a configured name shows that name instead of the generic one, which is why case
  // {2, 3} expects "Temperature" while {2, 17} gives "Adc-17".
  Strings::Assign(Digitizer::IO.Adc[3].Name, "Temperature");
  struct Case {
    uint8_t kind;
    int32_t e;
    const char* name;
  };
  const Case cases[] = {
      {0, 2, "Trace 3"},      {2, 18, "MuxAdc"},     {2, 21, "MuxAdc2"},           {2, 17, "Adc-17"},
      {2, 3, "Temperature"},  {4, 0, "Dig-in (word)"}, {4, 5, "Dig-in 4"},         {5, 0, "Virtual-1"},
      {9, 7, "Image_W3_2"},   {8, 3, "Photo_R"},     {10, 2, "z_pos"},             {10, 9, "-"},
      {3, 1, "Leak_V-mon"},   {3, 4, "Leak_Single-1"}, {6, 0, "LockIn_CM"},        {7, 0, "Chirp_Avg"},
      {11, 2, "I-diff"},      {11, 9, "-"},          {12, 0, "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(Name(c.kind, c.e), c.name) << int(c.kind) << " " << c.e;
}

TEST_F(TraceNamesTest, TargetIDsStopAtTheFirstMissingRecord) {
  GroupRecord group{};
  SeriesRecord series{};
  SweepRecord sweep{};
  TraceRecord trace{};
  group.GroupCount = 2;
  series.SeriesCount = 13;
  sweep.SweepCount = 4;
  trace.TraceCount = 7;
  struct Case {
    bool series, sweep, trace;
    const char* id;
  };
  // In the third case the trace is present but the sweep is not, so its count 7 must not appear: a
  // number after a gap would be read as the sweep.
  const Case cases[] = {
      {true, true, true, "at 2_13_4_7"},
      {true, true, false, "at 2_13_4"},
      {true, false, true, "at 2_13"},
      {false, true, true, "at 2"},
  };
  for (const Case& c : cases) {
    char text[80] = "at ";
    DialogUt::AppendTargetID(text, &group, c.series ? &series : nullptr, c.sweep ? &sweep : nullptr,
                             c.trace ? &trace : nullptr);
    EXPECT_STREQ(text, c.id);
  }
  // Without a group nothing is appended, not even a separator, although the other three records
  // are given.
  char none[16] = "x";
  DialogUt::AppendTargetID(none, nullptr, &series, &sweep, &trace);
  EXPECT_STREQ(none, "x");
}

// Odd enumerators are voltage and even ones current monitors, and the number shown is the
// enumerator halved plus 1: 3 gives 3 / 2 + 1 = 2, 4 gives 3. The number appears only where
// several amplifiers are in play, and four probes pad it with a space.
TEST_F(TraceNamesTest, AmplifierMonitorNames) {
  Setup::Settings.ActiveAmpl = 0;
  EXPECT_EQ(Name(1, 3), "V-cel");
  Setup::Settings.ActiveAmpl = 1;
  StimBase::State.MultiAmplifier = true;
  Setup::Settings.Probes = 4;
  EXPECT_EQ(Name(1, 3), "Vmon- 2");
  Setup::Settings.Probes = 1;
  EXPECT_EQ(Name(1, 3), "Vmon-2");
  EXPECT_EQ(Name(1, 4), "Imon-3");
  StimBase::State.MultiAmplifier = false;
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  Setup::Settings.AmplBoards = 1;
  EXPECT_EQ(Name(1, 1), "E-mon");
  Setup::Settings.AmplBoards = 2;
  EXPECT_EQ(Name(1, 2), "Imon-2");
}

TEST_F(TraceNamesTest, ConfiguredTraceCounts) {
  Setup::Settings.TcCount = 3;
  Setup::Settings.TcTable[0] = {0, 1};  // enumerator, kind: I-mon
  Setup::Settings.TcTable[1] = {1, 1};  // V-mon
  Setup::Settings.TcTable[2] = {5, 0};  // Trace 6
  // A plain trace (kind 0) needs no table entry: enumerator 34 gives 34 + 1 = 35. Other kinds
  // return the one-based position of their entry.
  EXPECT_EQ(DialogUt::GetTraceIndex(0, 34, 0), 35);
  EXPECT_EQ(DialogUt::GetTraceIndex(1, 1, 0), 2);
  // The table has no entry for kind 2, enumerator 7, so the third argument decides: 5 matches the
  // plain entry {5, 0} in third place, while 9 matches nothing and gives -1.
  EXPECT_EQ(DialogUt::GetTraceIndex(2, 7, 5), 3);
  EXPECT_EQ(DialogUt::GetTraceIndex(2, 7, 9), -1);
  StimBase::State.ActiveAmplifier = 0;
  EXPECT_EQ(DialogUt::AmplTrace_to_TraceID(0, false), 2);
  char text[80] = {};
  DialogUt::TraceMenuIndex_to_Name(1, "> ", text);
  EXPECT_STREQ(text, "> V-mon");
  // Menu indices count from 0 and continue past the table. With three entries, index 3 is the
  // separator, which takes no prefix, and index 5 is the second buffer.
  DialogUt::TraceMenuIndex_to_Name(3, "> ", text);
  EXPECT_STREQ(text, "-");
  DialogUt::TraceMenuIndex_to_Name(5, "> ", text);
  EXPECT_STREQ(text, "> Buffer 2");
  DialogUt::TraceMenuIndex_to_Name(-1, "> ", text);
  EXPECT_STREQ(text, "> undefined");
}

TEST_F(TraceNamesTest, TheAdcListAndItsPositions) {
  Setup::Settings.LockInOn = true;
  Setup::Settings.PhotoKind = 0;
  LockInCalc::ExtendedFields = true;
  LockInCalc::LockInPtr->LMode = 1;
  DialogUt::AdcList(all.d.record, kList, true, true);
  EXPECT_EQ(all.d[kList].part.list.entryCount, 69);
  EXPECT_EQ(Entry(kList, 16), "AD-15");
  EXPECT_EQ(Entry(kList, 22), "Dig-in (word)");
  EXPECT_EQ(Entry(kList, 24), "Dig-0");
  EXPECT_EQ(Entry(kList, 65), "Image_W1");
  EXPECT_FALSE(Enabled(kList, 65));
  EXPECT_FALSE(Enabled(kList, 41));  // no spectroscopy
  EXPECT_TRUE(Enabled(kList, 50));
  EXPECT_TRUE(Enabled(kList, 61));
  EXPECT_FALSE(Enabled(kList, 62));  // CV and GP need mode 3
  Setup::Settings.PhotoKind = 1;
  // The photo entries are renamed and enabled in the list that already exists; it is not built
  // again.
  DialogUt::EnablePhotoList(all.d.record, kList);
  EXPECT_EQ(Entry(kList, 65), "Photo_W1");
  EXPECT_TRUE(Enabled(kList, 65));
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  // The framed list built below is six entries shorter than the full one, 63 against 69.
  // Selections behind that gap are moved by the same six, 58 to 64, while 56 lies before it and
  // stays.
  EXPECT_EQ(DialogUt::MenuSelectionToAdcList(58), 64);
  EXPECT_EQ(DialogUt::MenuSelectionToAdcList(56), 56);
  DialogUt::AdcList(all.d.record, kFramedList, false, true);
  EXPECT_EQ(all.d[kFramedList].part.list.entryCount, 63);
  // Entries beyond the interface's inputs are removed.
  VrlBase::NumberAdcChannels = 8;
  DialogUt::AdcList(all.d.record, kList, false, false);
  DialogUt::CleanAdcMenu(all.d.record, kList);
  EXPECT_EQ(all.d[kList].part.list.entryCount, 8);
}

TEST_F(TraceNamesTest, TheDacListAndItsNames) {
  StimBase::State.TestDacAvailable = true;
  DialogUt::DacList(all.d.record, kList, true, true, false, true, true);
  EXPECT_EQ(all.d[kList].part.list.entryCount, 31);
  EXPECT_EQ(Entry(kList, 12), "Dig-out (word)");
  EXPECT_EQ(Entry(kList, 14), "Dig-0");
  EXPECT_EQ(Entry(kList, 31), "Test-DA");
  DialogUt::DacList(all.d.record, kFramedList, true, true, true, true, true);
  EXPECT_EQ(Entry(kFramedList, 30), "Clear all");
  EXPECT_EQ(all.d[kFramedList].part.list.entryCount, 30);  // never Test-DA with the clear entry
  // Each setting lands on a list position: output 1 is entry 1 + 1 = 2, and with Dig-0 at entry
  // 14, trigger bit 2 is entry 16 and the highest bit 7 is entry 21.
  Setup::Settings.HoldOut = 1;
  Setup::Settings.TestTrigMode = 3;
  Setup::Settings.TestTrigBit = 2;
  StimBase::State.MaxDigitalOut = 7;
  DialogUt::UpdateDacMenu(all.d.record, kList, false, false, true, true, true, true);
  EXPECT_EQ(Entry(kList, 2), "Stim-out");
  EXPECT_EQ(Entry(kList, 16), "Trig-out");
  EXPECT_TRUE(Enabled(kList, 21));   // bit 7
  EXPECT_FALSE(Enabled(kList, 22));  // bit 8

  // An interface with four outputs: DA-4 to DA-7 leave the list, the entries
  // after them move up.
  const int32_t dacs = VrlBase::NumberDacChannels;
  VrlBase::NumberDacChannels = 4;
  DialogUt::DacList(all.d.record, kList, true, true, false, true, true);
  DialogUt::CleanDacMenu(all.d.record, kList, false);
  VrlBase::NumberDacChannels = dacs;
  // Four removed outputs take 31 entries to 27. The digital word moves from entry 12 to 8 and
  // Test-DA from 31 to 27, while DA-3 stays at entry 4.
  EXPECT_EQ(all.d[kList].part.list.entryCount, 27);
  EXPECT_EQ(Entry(kList, 4), "DA-3");
  EXPECT_EQ(Entry(kList, 8), "Dig-out (word)");
  EXPECT_EQ(Entry(kList, 27), "Test-DA");
}

}  // namespace
