// The Protocol Editor's popup lists: the insert catalogue with its enabling,
// the IF lists, the lists that follow the edition and configuration, the
// operation codes, and the refreshes from the template and protocol pools.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocols/ProtTree.h"
#include "records/Tree.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/protocols/editor/EditorFillSupport.h"

namespace {

using namespace editortest;
using Strs = std::vector<std::string>;

// Entry() and Enabled() count list positions from 1, title included, while the vector from
// Entries() counts from 0. Lists() builds the items first because the lists are stored in them, so
// a test makes the settings that shape a list before calling it.
class ListsTest : public EditorFillTest {
 protected:
  void Lists() {
    Build();
    ProtFill::CreateMenuLists();
  }
};

// entries leaves the title out, hence the + 1 below. Without the link edition 0 loses two entries,
// while edition 3 has 48 either way. The checked positions up to Pallix are the same in each case,
// so whatever is left out must lie behind position 49; in edition 3 Pallix is the last entry.
TEST_F(ListsTest, CatalogueLengthFollowsEditionAndWorkstationLink) {
  struct {
    uint8_t edition;
    bool thales;
    int entries;  // after the title
  } cases[] = {{0, true, 55}, {0, false, 53}, {2, true, 55}, {3, true, 48}, {3, false, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.edition) + (c.thales ? " with link" : " without link"));
    Reference();
    StimBase::ProgramKind = c.edition;
    Setup::Settings.UseThales = c.thales;
    Lists();
    for (int list : {ProtFill::kInsertAfter, ProtFill::kInsertBefore}) {
      EXPECT_EQ(It(list).part.list.entryCount, c.entries + 1);
    }
    EXPECT_EQ(Entry(ProtFill::kInsertAfter, 1), "Insert After");
    EXPECT_EQ(Entry(ProtFill::kInsertBefore, 1), "Insert Before");
    // Positions count the title: value + 1.
    EXPECT_EQ(ProtFill::TestpulseListItem, 21);
    EXPECT_EQ(ProtFill::AmplifierListItem, 23);
    EXPECT_EQ(ProtFill::LockInListItem, 46);
    EXPECT_EQ(ProtFill::SECM_ListItem, 47);
    EXPECT_EQ(ProtFill::PhotometryListItem, 48);
    EXPECT_EQ(ProtFill::PallixListItem, 49);
    EXPECT_EQ(Entry(ProtFill::kInsertAfter, ProtFill::PallixListItem), "   Pallix");
  }
  EXPECT_EQ(Entry(ProtFill::kInsertAfter, 2), "Protocol Sequence");
  EXPECT_EQ(Entry(ProtFill::kInsertAfter, 42), "   Annotation");
}

// The index is the value of an entry, one less than its position. 50 is the answer for the title
// (0), for entries like "Protocol Sequence" (position 2, value 1) and "Extensions" (position 45,
// value 44), and for values past the end.
TEST_F(ListsTest, SelectionToEventCoversEveryValue) {
  const int kinds[56] = {50, 50, 7,  38, 8,  12, 13, 14, 15, 16, 41, 18, 23, 31, 33, 50, 3,  1,  2,
                         29, 32, 50, 4,  24, 25, 26, 27, 49, 50, 19, 9,  10, 42, 11, 39, 37, 50, 20,
                         28, 30, 50, 5,  6,  34, 50, 17, 40, 21, 22, 50, 45, 46, 44, 43, 47, 48};
  for (int value = 0; value <= 55; ++value) {
    EXPECT_EQ(ProtFill::SelectionToEvent(value), kinds[value]) << value;
  }
  EXPECT_EQ(ProtFill::SelectionToEvent(56), 50);
  EXPECT_EQ(ProtFill::SelectionToEvent(255), 50);
  EXPECT_EQ(ProtFill::SelectionToEvent(256 + 41), 5);  // only the low byte counts
}

// Imaging goes before photometry: the first case sets both and shows "   Imaging". With both at 0
// the entry has the combined text and is disabled. Testpulse is off in editions 2 and 3, the
// amplifier only in edition 3.
TEST_F(ListsTest, CatalogueEnablingAndPhotometryText) {
  struct {
    uint8_t edition;
    int8_t imaging;
    uint8_t photo;
    bool lockIn, secm, pallix;
    const char* photoText;
    bool photoOn, amplifierOn, testOn;
  } cases[] = {
      {0, 1, 1, true, false, true, "   Imaging", true, true, true},
      {1, 0, 2, false, true, false, "   Photometry", true, true, true},
      {2, 0, 0, true, true, true, "   Photometry/Imaging", false, true, false},
      {3, 0, 0, false, false, false, "   Photometry/Imaging", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.photoText);
    Reference();
    StimBase::ProgramKind = c.edition;
    Lists();
    // Set after the lists exist, so the texts and states that hang on these settings are the work
    // of UpdateEventLists() and not of the first build.
    Setup::Settings.ImagingKind = c.imaging;
    Setup::Settings.PhotoKind = c.photo;
    Setup::Settings.LockInOn = c.lockIn;
    Setup::Settings.SECM = c.secm;
    Setup::Settings.Pallix = c.pallix;
    ProtFill::UpdateEventLists();
    for (int list : {ProtFill::kInsertAfter, ProtFill::kInsertBefore}) {
      EXPECT_EQ(Entry(list, ProtFill::PhotometryListItem), c.photoText);
      EXPECT_EQ(Enabled(list, ProtFill::PhotometryListItem), c.photoOn);
      EXPECT_EQ(Enabled(list, ProtFill::LockInListItem), c.lockIn);
      EXPECT_EQ(Enabled(list, ProtFill::SECM_ListItem), c.secm);
      EXPECT_EQ(Enabled(list, ProtFill::PallixListItem), c.pallix);
      EXPECT_EQ(Enabled(list, ProtFill::AmplifierListItem), c.amplifierOn);
      EXPECT_EQ(Enabled(list, ProtFill::TestpulseListItem), c.testOn);
      EXPECT_TRUE(Enabled(list, 45));  // "Extensions" stays enabled
    }
    EXPECT_EQ(ProtFill::SelectionToEvent(47), 21);  // whatever its text, it inserts Photometry
  }
}

// The length is the larger of two counts, the parameters (26, or 30 with SECM) and the listed
// values: 32 listed beat 26, 10 do not. Both channel lists get the same length.
TEST_F(ListsTest, IfListsSizeByParametersAndListedValues) {
  struct {
    bool secm;
    int16_t values;
    int channels;
  } cases[] = {{false, 32, 32}, {false, 10, 26}, {true, 10, 30}};
  for (const auto& c : cases) {
    Reference();
    AmplSettings::Config.SECM = c.secm;
    Setup::Settings.ShownListValues = c.values;
    Lists();
    EXPECT_EQ(ProtFill::MaxIfChanM1(), c.channels - 1);
    for (int list : {ProtFill::kIfLChannel, ProtFill::kIfRChannel}) {
      ASSERT_EQ(It(list).part.list.entryCount, c.channels);
      EXPECT_EQ(Entry(list, 1), "Channel 1    ");
      EXPECT_EQ(Entry(list, c.channels), "Channel " + std::to_string(c.channels) + "    ");
    }
  }
  // The right side offers 8 sources and the left 19, so an entry number on the right is not the
  // source number: entries 6 and 7, TRUE and FALSE, stand for sources 17 and 18. The two
  // conversions below are checked as inverses of each other.
  EXPECT_EQ(Entries(ProtFill::kIfRSource), (Strs{"ADC", "Digital In", "Parameter", "Analysis", "Value", "Number",
                                                "TRUE", "FALSE"}));
  EXPECT_EQ(It(ProtFill::kIfLSource).part.list.entryCount, 19);
  EXPECT_EQ(Entry(ProtFill::kIfLSource, 17), "Overflow");
  EXPECT_EQ(Entries(ProtFill::kIfCOp), (Strs{"contains", "contains not"}));
  int32_t kept = 0;
  std::memcpy(&kept, It(ProtFill::kIfLSource).ownValue, sizeof kept);
  EXPECT_EQ(kept, -1);
  struct {
    uint8_t entry, source;
  } right[] = {{5, 5}, {6, 17}, {7, 18}, {0, 0}};
  for (const auto& r : right) {
    EXPECT_EQ(ProtFill::RightSourceOfEntry(r.entry), r.source);
    EXPECT_EQ(ProtFill::EntryOfRightSource(r.source), r.entry);
  }
}

TEST_F(ListsTest, AmplifierListsByEditionAndConfiguration) {
  // An empty probePositions means that the item must not exist at all, not that its list is empty.
  // An empty doAmpl goes with edition 2, where that list is not compared. boards sets the number
  // of board names and of solution targets alike: 3 boards give "Amplifier 3" and "Target
  // Amplifier 3".
  struct Case {
    const char* what;
    uint8_t edition;
    uint8_t activeAmpl;
    int16_t probes, boards;
    Strs mode, doAmpl, board, probePositions;
    int solutionTargets;
  };
  const Case cases[] = {
      {"potentiostat", 2, 3, 2, 2, {"Standby", "OCP", "Potentiostatic", "Galvanostatic"}, {},
       {"Amplifier-1", "Amplifier-2"}, {}, 2},
      {"two-electrode clamp", 0, 0, 0, 1, {"C-Clamp", "V-Clamp"}, {"Keep Amplifier", "Set Amplifier"},
       {"Amplifier 1"}, {}, 1},
      {"patch clamp, Probes 1, three boards", 1, 3, 1, 3,
       {"In Out", "On Cell", "Out Out", "Whole Cell", "C-Clamp"},
       {"Keep Amplifier", "Set Amplifier", "For all Active"}, {"Amplifier 1", "Amplifier 2", "Amplifier 3"}, {},
       3},
      {"Probes 2", 0, 3, 2, 2, {"In Out", "On Cell", "Out Out", "Whole Cell", "C-Clamp"},
       {"Keep Amplifier", "Set Amplifier", "For all Active"}, {"Amplifier 1", "Amplifier 2"}, {"1", "2"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reference();
    StimBase::ProgramKind = c.edition;
    Setup::Settings.ActiveAmpl = c.activeAmpl;
    Setup::Settings.Probes = c.probes;
    Setup::Settings.AmplBoards = c.boards;
    Lists();
    EXPECT_EQ(Entries(ProtFill::kAmplMode), c.mode);
    if (c.edition != 2) { EXPECT_EQ(Entries(ProtFill::kAmplDoAmpl), c.doAmpl); }
    EXPECT_EQ(Entries(ProtFill::kAmplBoard), c.board);
    if (c.probePositions.empty()) {
      EXPECT_FALSE(Defined(ProtFill::kAmplPPos));
    } else {
      EXPECT_EQ(Entries(ProtFill::kAmplPPos), c.probePositions);
      EXPECT_EQ(Entries(ProtFill::kAmplPPosSet),
                (Strs{"Keep Position", "Set Probe", "Set Position", "Set Next Position"}));
    }
    ASSERT_EQ(It(ProtFill::kSolAmpl).part.list.entryCount, c.solutionTargets);
    EXPECT_EQ(Entry(ProtFill::kSolAmpl, c.solutionTargets), "Target Amplifier " + std::to_string(c.solutionTargets));
  }
  // The chart recorder has no amplifier pane and builds none of its lists.
  Reference();
  StimBase::ProgramKind = 3;
  Lists();
  EXPECT_FALSE(Defined(ProtFill::kAmplMode));
  EXPECT_FALSE(Defined(ProtFill::kAmplBoard));
}

// The extra entry slips in before "No Analysis" and pushes it from 4 to 5, so the same stored
// number 4 means different analyses with and without the assigned pool.
TEST_F(ListsTest, AssignedPoolEntryShiftsNoAnalysis) {
  for (bool assigned : {false, true}) {
    Reference();
    OnlineBase::UseAssignedPool = assigned;
    Lists();
    const Strs entries = Entries(ProtFill::kAnalysisMode);
    ASSERT_EQ(entries.size(), assigned ? 6u : 5u);
    EXPECT_EQ(entries.back(), "Analysis: No Analysis");  // stored as 4, or 5 after the assigned entry
    if (assigned) { EXPECT_EQ(entries[4], "Analysis: Auto Stim Control - Assigned"); }
  }
}

// Codes are positions counted from 0. The two lists number the same operation differently, the
// second two higher: "= equation" is 25 and 27, "= analysis" 20 and 22, "= param" 10 and 12. An
// entry added in front of these would shift their codes.
TEST_F(ListsTest, OperationListsInCodeOrder) {
  Lists();
  const Strs dac = Entries(ProtFill::kSetDacOperation);
  const Strs val = Entries(ProtFill::kValOperation);
  ASSERT_EQ(dac.size(), 28u);
  ASSERT_EQ(val.size(), 30u);
  struct {
    const Strs& list;
    size_t code;
    const char* text;
  } codes[] = {{dac, 25, "= equation"}, {dac, 26, "= input"}, {dac, 5, "= item"},     {dac, 27, "= batch comm. value"},
               {val, 27, "= equation"}, {val, 28, "= input"}, {val, 7, "= item"},     {val, 4, "devide by"},
               {val, 12, "= param"},    {dac, 10, "= param"}, {val, 22, "= analysis"}, {dac, 20, "= analysis"}};
  for (const auto& c : codes) EXPECT_EQ(c.list[c.code], c.text) << c.code;
  EXPECT_EQ(Entries(ProtFill::kValTargetOp), (Strs{"don't copy", "copy to item", "add to item ", "multiply to item"}));
}

// The shown traces come first, then "-" at index shown, then four source buffers, which makes
// shown + 5: 21 for 16 traces, 22 for 17.
TEST_F(ListsTest, TraceListsFollowShownTraces) {
  for (int16_t shown : {16, 17}) {
    Reference();
    Setup::Settings.ShownTraces = shown;
    Lists();
    const Strs source = Entries(ProtFill::kTBufSource);
    ASSERT_EQ(source.size(), static_cast<size_t>(shown + 5));
    EXPECT_EQ(source[shown], "-");
    EXPECT_EQ(source.back(), "Source Buffer-4");
    EXPECT_EQ(Entries(ProtFill::kTBufReplace).back(), "Replace Trace-" + std::to_string(shown));
    // 16 and 17 lie on either side of the limit: at 16 the item is either missing or of another
    // kind. Defined() is asked first so that It() is not used on a missing item.
    EXPECT_EQ(Defined(ProtFill::kFilterSelect) && It(ProtFill::kFilterSelect).kind == KindList, shown > 16);
    if (shown > 16) { EXPECT_EQ(It(ProtFill::kFilterSelect).part.list.entryCount, shown + 5); }
  }
}

// Ten parameter names, the separator at index 10 and three value names make 14. The names must be
// in the settings before Lists() runs.
TEST_F(ListsTest, ValueListsFollowNamesAndTheConfigurationWindow) {
  Setup::Settings.ShownListValues = 3;
  Strings::Assign(Setup::Settings.ValueName[0], "Vm");
  Strings::Assign(Setup::Settings.UserParam[0].Name, "Temp");
  Lists();
  const Strs index = Entries(ProtFill::kValIndex);
  ASSERT_EQ(index.size(), 14u);
  EXPECT_EQ(index[0], "Temp");
  EXPECT_EQ(index[10], "-");
  EXPECT_EQ(index[11], "Vm");
  EXPECT_EQ(Entries(ProtFill::kDacValue).size(), 3u);
  EXPECT_EQ(Entries(ProtFill::kDacParam).size(), 26u);
  // The name given in the Configuration window reaches the first entry.
  Strings::Assign(Setup::Settings.UserParam[0].Name, "Bath");
  // No new Lists() call: this refresh alone has to bring the changed name into the list, whose
  // position 1 is index[0] above.
  ProtFill::UpdateValueList();
  EXPECT_EQ(Entry(ProtFill::kValIndex, 1), "Bath");
}

class PoolListsTest : public ListsTest {
 protected:
  void SetUp() override {
    ListsTest::SetUp();
    PgfPool::ModuleInit();
    ASSERT_TRUE(PgfPool::GenDefPool());
  }
  // The pools, their root pointers and the run flags are globals, so they are reset here for the
  // next test. TearDown() also runs when an ASSERT ended the test early, perhaps with a flag still
  // true.
  void TearDown() override {
    PgfPool::Shutdown();
    // Only the chain list test makes this tree, so it may be null. The root belongs to the tree
    // and would dangle after the shutdown.
    if (ProtBase::ProtocolTree != nullptr) Tree::Shutdown(ProtBase::ProtocolTree);
    ProtBase::ProtocolTree = nullptr;
    ProtBase::ProtocolRoot = nullptr;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.Acquiring = false;
    ListsTest::TearDown();
  }
};

TEST_F(PoolListsTest, PgfListShowsPoolSequencesAndHidesUnderscoreNames) {
  for (const char* name : {"Steps", "_hidden"}) {
    ASSERT_NE(PgfPool::GenDefStimulus(PgfBase::PgfPoolTree, PgfBase::PgfPoolRoot, Strings::CStr::Z(name)), nullptr);
  }
  ASSERT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 3);
  auto* third = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 3));
  Strings::Assign(third->EntryName, "_hidden");
  Lists();
  // Nothing changes during a run or an acquisition.
  StimBase::State.ProtocolRunning = true;
  // Either flag alone has to hold the refresh back: the placeholder "pgf-1" from Lists() stays
  // until both are false.
  ProtFill::UpdatePgfList();
  EXPECT_EQ(Entry(ProtFill::kPGFList, 2), "pgf-1");
  StimBase::State.ProtocolRunning = false;
  StimBase::State.Acquiring = true;
  ProtFill::UpdatePgfList();
  EXPECT_EQ(Entry(ProtFill::kPGFList, 2), "pgf-1");
  StimBase::State.Acquiring = false;
  ProtFill::UpdatePgfList();
  const auto* first = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1));
  EXPECT_EQ(Entry(ProtFill::kPGFList, 2), first->EntryName);
  EXPECT_EQ(Entry(ProtFill::kPGFList, 3), "Steps");
  EXPECT_TRUE(Enabled(ProtFill::kPGFList, 2));
  // The third record is hidden but keeps its place as a disabled placeholder, so that sequence n
  // is at position n + 1 whatever the names are. Position 33 would be sequence 32, which the pool
  // does not have, and looks the same.
  EXPECT_EQ(Entry(ProtFill::kPGFList, 4), "pgf-3");
  EXPECT_FALSE(Enabled(ProtFill::kPGFList, 4));
  EXPECT_EQ(Entry(ProtFill::kPGFList, 33), "pgf-32");
  EXPECT_FALSE(Enabled(ProtFill::kPGFList, 33));
  EXPECT_EQ(Entry(ProtFill::kPGFList, 35), "Select by index");
  // The pool's parameter names reach PgfIndex1.
  Strings::Assign(PgfBase::PgfPoolRoot->ParamNames[0], "Vstep");
  ProtFill::UpdatePgfParamList();
  EXPECT_EQ(Entry(ProtFill::kPgfIndex1, 1), "Vstep");
}

TEST_F(PoolListsTest, ChainListShowsProtocolsOfThePool) {
  Lists();
  // The tree must be defined before its root can be created in it, and the root before its
  // protocols. TearDown() releases it.
  ProtBase::ProtocolTree = ProtTree::DefineTree();
  ProtBase::ProtocolRoot = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(ProtBase::ProtocolTree, nullptr));
  for (const char* name : {"Seal", "IV"}) {
    auto* p = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(ProtBase::ProtocolTree, ProtBase::ProtocolRoot));
    Strings::Assign(p->Name, Strings::CStr::Z(name));
  }
  StimBase::State.ProtocolRunning = true;
  ProtFill::UpdateProtocolList();
  EXPECT_EQ(Entry(ProtFill::kChainList, 2), "Protocol-1");
  StimBase::State.ProtocolRunning = false;
  ProtFill::UpdateProtocolList();
  EXPECT_EQ(Entries(ProtFill::kChainList)[1], "Seal");
  EXPECT_EQ(Entries(ProtFill::kChainList)[2], "IV");
  EXPECT_TRUE(Enabled(ProtFill::kChainList, 3));
  // No third protocol exists, so the placeholder stays and cannot be chosen.
  EXPECT_EQ(Entry(ProtFill::kChainList, 4), "Protocol-3");
  EXPECT_FALSE(Enabled(ProtFill::kChainList, 4));
}

TEST_F(ListsTest, MethodListsInBothEditions) {
  Qor9Debug::DebugOn = true;  // the stimulus list exists in debug mode
  for (uint8_t edition : {0, 2}) {
    Reference();
    // Set after Reference(), so that the reset cannot undo it, and before Lists(), which would
    // otherwise find no item 417 to fill.
    Qor9Debug::DebugOn = true;
    StimBase::ProgramKind = edition;
    Lists();
    EXPECT_EQ(Entries(417), (Strs{edition == 2 ? "Use E-mon Trace" : "Use V-mon Trace", "Use Theoretical Stimulus"}));
  }
  EXPECT_EQ(Entries(413), (Strs{"Max. 1", "Max. 2", "Max. 5", "Max. 10", "Max. 20", "Max. 50", "Max. 100"}));
  EXPECT_EQ(Entries(343).size(), 4u);
  EXPECT_EQ(Entries(445)[1], "Scan Direction: FStart -> Fmin -> Fmax");
  // The methods dialog's lists sit at the numbers minus 327.
  frametest::TestDialog<118> methods;
  ASSERT_TRUE(methods.Prepare("Acquisition Method"));
  ProtFill::FillMethodTextFields(methods.record, true, 10, 4, 140);
  ProtFill::CreateMethodLists(methods.record, 10);
  // 430 - 327 is item 103, the list checked as 430 in the editor. entries[] counts from 0, so
  // entries[3] is the fourth text, "Max. 10", just as in the editor's list 413.
  EXPECT_EQ(methods[430 - 327].part.list.entryCount, 2);
  EXPECT_STREQ(methods[413 - 327].part.list.entries[3].text, "Max. 10");
}

}  // namespace
