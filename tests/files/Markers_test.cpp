// The marker tree and the amplifier-state tree: operations, record bytes,
// byte order and version checks.
#include "base/IOBytes.h"
#include "base/RealTime.h"
#include "files/AmplTreeFile.h"
#include "files/MarkerBase.h"
#include "files/MarkerFile.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "tests/files/FilesTestSupport.h"

namespace {

// Checks the marker list and the amplifier-state tree through the procedures that edit and search
// them, the notebook listing, and the bytes a store writes. Every test starts from freshly created
// trees on the global StimBase::State.DataFile, flagged open and writable, and the marker
// procedures work on what hangs there. The file tests either compare a stored file with offsets
// worked out by hand, or build a byte-swapped or altered image and load it into a tree defined for
// that test. Refusals and load outcomes are read from return codes, error texts, captured
// questions and notebook lines.
class MarkerTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    ASSERT_TRUE(FileIO::CreateTrees());
    TreeHandle& h = StimBase::State.DataFile;
    // Only the flags are set by hand; nothing is opened here. AddMarker refuses to work unless
    // both are true.
    h.DataFileRec.isOpen = true;  // an experiment open for writing
    h.Writable = true;
  }
  void TearDown() override {
    // Takes back the flag SetUp forced on the global state before the base fixture cleans up.
    StimBase::State.DataFile.DataFileRec.isOpen = false;
    FilesTest::TearDown();
  }
  // Returns the zero-based position AddMarker reports for the new marker. A refusal fails the test
  // with AddMarker's own error text, but the test carries on.
  int32_t Add(double time, const std::string& text = "m") {
    int32_t index = -1;
    char error[128] = {};
    EXPECT_TRUE(MarkerProcs::AddMarker(0, 0, time, Strings::CStr::Of(text), index, error)) << error;
    return index;
  }
};

TEST_F(MarkerTest, MarkersAreKeptInTimeOrder) {
  EXPECT_EQ(Add(5, "a"), 0);
  EXPECT_EQ(Add(3, "b"), 0);
  // An equal time goes behind the marker already there: the list is b(3), a(5), so c lands at 2.
  // Next, d(4) fits between b and a at 1, which gives b, d, a, c.
  EXPECT_EQ(Add(5, "c"), 2);
  EXPECT_EQ(Add(4, "d"), 1);
  const char* order[] = {"b", "d", "a", "c"};
  for (int32_t i = 0; i < 4; ++i) {
    double time = 0;
    int32_t value = 0;
    uint8_t kind = 0;
    char text[80] = {};
    ASSERT_TRUE(MarkerProcs::GetMarkerInfo(i, time, value, kind, text));
    EXPECT_STREQ(text, order[i]);
  }
  // An index past the last marker yields 0.0 and no failure, so a caller cannot tell it from a
  // marker at time 0.
  EXPECT_EQ(MarkerProcs::GetMarkerTime(9), 0.0);
  // Texts are cut to 79 characters.
  const int32_t i = Add(6, std::string(100, 'x'));
  // This array could hold all 100 characters, so a length of 79 shows a cut made by the marker
  // code and not by the array.
  char text[256] = {};
  double time = 0;
  int32_t value = 0;
  uint8_t kind = 0;
  MarkerProcs::GetMarkerInfo(i, time, value, kind, text);
  EXPECT_EQ(std::string(text), std::string(79, 'x'));
}

TEST_F(MarkerTest, AddingIsRefusedWithoutAWritableExperiment) {
  TreeHandle& h = StimBase::State.DataFile;
  struct Case {
    bool open, writable, tree;
    const char* text;
  };
  // Each case breaks exactly one of the three conditions, so the error text shows which check
  // answered.
  const Case cases[] = {{false, true, true, "Markers: adding failed, no file open"},
                        {true, false, true, "Markers: adding failed, file is read-only"},
                        {true, true, false, "Markers: tree is NIL"}};
  for (const Case& c : cases) {
    h.DataFileRec.isOpen = c.open;
    h.Writable = c.writable;
    Tree::TreeDescriptor* tree = h.MarkerTree;
    if (!c.tree) h.MarkerTree = nullptr;
    int32_t index = 0;
    char error[128] = {};
    EXPECT_FALSE(MarkerProcs::AddMarker(0, 0, 1.0, "x", index, error));
    EXPECT_STREQ(error, c.text);
    // The tree goes back before the count, so that the entries are counted on the real tree and
    // the next case starts with it.
    h.MarkerTree = tree;
    EXPECT_EQ(MarkerProcs::GetEntries(), 0);
  }
}

TEST_F(MarkerTest, FindingMarkersByTime) {
  for (double t : {1.0, 2.0, 3.0, 10.0, 11.0}) Add(t);
  struct Case {
    double from, to;
    bool next;
    // Passed in through the index argument, which the call also uses for its answer.
    int32_t hint;
    bool result;
    int32_t index;
  };
  // The markers have indices 0 to 4 for times 1, 2, 3, 10 and 11. With next false the hint is
  // ignored: hint 4 over 0 to 100 still gives 0. An empty window, 4 to 9, returns false but leaves
  // 2, the marker just before it. With next true the search goes on behind the hint, so 0 gives 1,
  // while -1 finds nothing and stays -1.
  const Case cases[] = {
      {2.5, 9, false, -1, true, 2},  {4, 9, false, -1, false, 2},  {0, 1.5, false, -1, true, 0},
      {0, 100, false, 4, true, 0},   {10.5, 20, false, 0, true, 4}, {0, 100, true, -1, false, -1},
      {0, 100, true, 0, true, 1},
  };
  for (const Case& c : cases) {
    int32_t index = c.hint;
    EXPECT_EQ(MarkerProcs::GetMarkerByTime(c.from, c.to, c.next, false, index), c.result) << c.from << " " << c.to;
    EXPECT_EQ(index, c.index) << c.from << " " << c.to;
  }
}

TEST_F(MarkerTest, MarkerFileBytesAndReload) {
  // Added in reverse, so the file must show the order of time and not the order of entry.
  Add(2.5, "second");
  Add(1.25, "first");
  TreeHandle& h = StimBase::State.DataFile;
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("m.mrk")), nullptr, h.MarkerTree, true), 0);
  // Layout: magic and level count (8), one record size per level (4 * 2), the root record (8) with
  // its child count (4), then for each marker 104 bytes and a child count. That makes 244 bytes,
  // with markers at 28 and 136. Bytes not filled in below must be zero in the stored file too.
  std::vector<uint8_t> expected(8 + 4 * 2 + 8 + 4 + 2 * (104 + 4), 0);
  PutI32(expected, 0, TreeFiles::Magic);
  PutI32(expected, 4, 2);
  PutI32(expected, 8, 8);
  PutI32(expected, 12, 104);
  PutI32(expected, 16, 1);   // root version
  PutI32(expected, 24, 2);   // root children
  PutF64(expected, 28, 1.25);
  PutText(expected, 36, "first");
  PutF64(expected, 28 + 108, 2.5);
  PutText(expected, 36 + 108, "second");
  EXPECT_EQ(ReadBytes("m.mrk"), expected);

  // Another byte order's file loads the same markers.
  std::vector<uint8_t> swapped(expected.size(), 0);
  // Every number is reversed, including the magic and the sizes in the header. The texts go in
  // unchanged, as single characters have no byte order.
  PutI32Swapped(swapped, 0, TreeFiles::Magic);
  PutI32Swapped(swapped, 4, 2);
  PutI32Swapped(swapped, 8, 8);
  PutI32Swapped(swapped, 12, 104);
  PutI32Swapped(swapped, 16, 1);
  PutI32Swapped(swapped, 24, 2);
  PutF64Swapped(swapped, 28, 1.25);
  PutText(swapped, 36, "first");
  PutF64Swapped(swapped, 28 + 108, 2.5);
  PutText(swapped, 36 + 108, "second");
  WriteBytes("s.mrk", swapped);
  // A separate tree takes the load, so the experiment's own marker tree is left alone.
  Tree::TreeDescriptor* reader = Tree::Define("MarkerRead.KD", 2, MarkerBase::RamSizes, MarkerFile::FileSizes,
                                              MarkerFile::FileToRam, MarkerFile::RamToFile, MarkerFile::RecordInit);
  int32_t levels = 0;
  int32_t sizes[2] = {};
  void* root = nullptr;
  ASSERT_EQ(TreeFiles::Load(Strings::CStr::Of(P("s.mrk")), nullptr, reader, levels, sizes, root), 0);
  // 2 is the outcome for a file whose byte order was swapped; the amplifier tree reports the same
  // value further down.
  EXPECT_EQ(MarkerFile::LoadResult, 2);
  ASSERT_EQ(Tree::Entries(root), 2);
  // Tree::Get counts children from 1, unlike the marker procedures, which count from 0.
  EXPECT_EQ(static_cast<MarkerBase::MarkerRecord*>(Tree::Get(root, 2))->Time, 2.5);
  EXPECT_STREQ(static_cast<MarkerBase::MarkerRecord*>(Tree::Get(root, 2))->Text, "second");
  Tree::Shutdown(reader);

  // An unknown version is asked about, default No.
  PutI32(expected, 16, 7);
  WriteBytes("v.mrk", expected);
  reader = Tree::Define("MarkerRead.KD", 2, MarkerBase::RamSizes, MarkerFile::FileSizes, MarkerFile::FileToRam,
                        MarkerFile::RamToFile, MarkerFile::RecordInit);
  EXPECT_NE(TreeFiles::Load(Strings::CStr::Of(P("v.mrk")), nullptr, reader, levels, sizes, root), 0);
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().defaultAnswer, 0);
  EXPECT_TRUE(NotebookHas("User cancelled loading wrong version !"));
  Tree::Shutdown(reader);
}

TEST_F(MarkerTest, ListingWithoutMarkers) {
  NotebookCapture::ClearLines();
  MarkerProcs::ListToNotebook(nullptr, true);
  // The listing opens with an empty line even when there is nothing to list.
  ASSERT_EQ(NotebookCapture::Lines().size(), 2u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "");
  EXPECT_EQ(NotebookCapture::Lines()[1].text, "There are no markers.");
}

// ---- amplifier-state tree ----

TEST_F(MarkerTest, AmplifierStateRecordsAndVersions) {
  Tree::TreeDescriptor* tree = nullptr;
  ASSERT_TRUE(AmplTree::DefineTree(tree));
  auto* root = static_cast<AmplTree::AmplRootRecord*>(Tree::Create(tree, nullptr));
  AmplTree::FillDefaultRoot(root);
  root->ActiveAmpl = 3;
  auto* series = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(tree, root));
  series->SeriesNumber = 7;
  auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(tree, series));
  state->StateNumber = 1;
  state->Kind = 1;
  state->LockInParams.IntPhase = 0.5;
  // The cast wraps at 256, so byte 5 holds 5 and byte 256 holds 0 again.
  for (int i = 0; i < 400; ++i) state->State.Bytes[i] = static_cast<uint8_t>(i);
  state->IntSolution = 11;
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("a.amp")), nullptr, tree, true), 0);
  const std::vector<uint8_t> file = ReadBytes("a.amp");
  // Magic and level count take 8 bytes and three record sizes take 12, so the root starts at 20.
  const size_t rootAt = 8 + 12;
  // Each record is followed by a 4-byte child count: 20 + 84 + 20 + 564 = 688 bytes.
  ASSERT_EQ(file.size(), rootAt + 80 + 4 + 16 + 4 + 560 + 4);
  int32_t v = 0;
  std::memcpy(&v, file.data() + rootAt, 4);
  EXPECT_EQ(v, 1000);
  EXPECT_EQ(file[rootAt + 72], 3);
  EXPECT_EQ(file[rootAt + 74], StimBase::ProgramKind + 1);
  const size_t seriesAt = rootAt + 84;
  std::memcpy(&v, file.data() + seriesAt + 4, 4);
  EXPECT_EQ(v, 7);
  const size_t stateAt = seriesAt + 20;
  std::memcpy(&v, file.data() + stateAt + 4, 4);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(file[stateAt + 8], 1);
  double phase = 0;
  // Copied out rather than read through a pointer: the field lies at 124 + 16 = 140, which is no
  // multiple of 8.
  std::memcpy(&phase, file.data() + stateAt + 16, 8);
  EXPECT_EQ(phase, 0.5);
  EXPECT_EQ(file[stateAt + 112 + 5], 5);
  // The 400 state bytes start at 112, so the next field follows at 512.
  std::memcpy(&v, file.data() + stateAt + 512, 4);
  EXPECT_EQ(v, 11);
  Tree::Shutdown(tree);

  struct Case {
    int32_t version;
    bool asked;
    int32_t defaultYes;
  };
  // Version 9 loads without a question. Version 8 is asked about with Yes as the default; the
  // others, older, newer or negative, with No.
  const Case cases[] = {{9, false, 0}, {8, true, 1}, {0, true, 0}, {7, true, 0}, {1001, true, 0}, {-3, true, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = file;
    PutI32(bytes, rootAt, c.version);
    WriteBytes("v.amp", bytes);
    Alert::ClearQuestions();
    // The answer is No whatever the default, so a load fails in just those cases where the
    // question is put.
    Alert::QueueAnswers({0});
    ASSERT_TRUE(AmplTree::DefineTree(tree));
    int32_t levels = 0;
    int32_t sizes[3] = {};
    void* loaded = nullptr;
    const int32_t code = TreeFiles::Load(Strings::CStr::Of(P("v.amp")), nullptr, tree, levels, sizes, loaded);
    EXPECT_EQ(code == 0, !c.asked) << c.version;
    ASSERT_EQ(Alert::Questions().size(), c.asked ? 1u : 0u) << c.version;
    if (c.asked) {
      EXPECT_EQ(Alert::Questions()[0].defaultAnswer, c.defaultYes) << c.version;
    }
    Tree::Shutdown(tree);
  }
}

TEST_F(MarkerTest, AmplifierSeriesLookUp) {
  TreeHandle& h = StimBase::State.DataFile;
  ASSERT_NE(h.AmplTree, nullptr);
  auto add = [&](int32_t number) {
    auto* s = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(h.AmplTree, h.AmplRoot));
    s->SeriesNumber = number;
    return s;
  };
  AmplTree::AmplSeriesRecord* first = add(4);
  AmplTree::AmplSeriesRecord* second = add(4);
  auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(h.AmplTree, first));
  state->StateNumber = 2;
  // Two series share number 4. The look-up returns the first, while DeleteSeries below removes the
  // second and leaves the first in place.
  EXPECT_EQ(AmplTree::GetSeries(4), first);
  EXPECT_EQ(AmplTree::GetState(4, 2), state);
  EXPECT_EQ(AmplTree::GetState(4, 0), nullptr);
  SeriesRecord data{};
  data.AmplStateSeries = 4;
  AmplTree::DeleteSeries(&data);
  EXPECT_EQ(Tree::Entries(h.AmplRoot), 1);
  EXPECT_EQ(Tree::Get(h.AmplRoot, 1), first);
  (void)second;
}

TEST_F(MarkerTest, ListingPlacesSeriesBetweenMarkersByTime) {
  TreeHandle& h = StimBase::State.DataFile;
  const double times[2] = {1.0, 10.0};
  const char* labels[2] = {"first", "second"};
  for (int i = 0; i < 2; ++i) {
    SeriesRecord* series = nullptr;
    ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, h.Group, series, 0));
    series->Time = times[i];
    Strings::Assign(series->Label, Strings::CStr::Z(labels[i]));
  }
  Strings::Assign(static_cast<SeriesRecord*>(Tree::Get(h.Group, 2))->Comment, "cmt");
  int32_t index = 0;
  char error[128] = {};
  // Added late before early, so the listing has to sort by time. The second argument is the number
  // shown in brackets, as in marker[7].
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 7, 20.0, "late", index, error));
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 3, 5.0, "early", index, error));
  NotebookCapture::ClearLines();
  MarkerProcs::ListToNotebook(nullptr, false);
  const auto& lines = NotebookCapture::Lines();
  // An empty line, then series and markers merged by time: 1 first, 5 early, 10 second, 20 late.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "");
  EXPECT_NE(lines[1].text.find("] first"), std::string::npos) << lines[1].text;
  EXPECT_NE(lines[1].text.find(" series["), std::string::npos) << lines[1].text;
  EXPECT_NE(lines[2].text.find(" marker[3] early"), std::string::npos) << lines[2].text;
  EXPECT_NE(lines[3].text.find("] second, \"cmt\""), std::string::npos) << lines[3].text;
  EXPECT_NE(lines[4].text.find(" marker[7] late"), std::string::npos) << lines[4].text;
  char text[256] = {};
  ASSERT_TRUE(MarkerProcs::GetMarkerText(0, text));
  char date[32] = {};
  // The expected date comes from the same formatter, so the test does not fix a date format of its
  // own.
  RealTime::ToDate(5.0, date, true, true);
  EXPECT_EQ(std::string(text), std::string(date) + " marker[3] early");
  // With two markers index 5 is out of range; the call must also empty the text, which still holds
  // the previous line.
  EXPECT_FALSE(MarkerProcs::GetMarkerText(5, text));
  EXPECT_STREQ(text, "");

  // Only the markers, with their number.
  NotebookCapture::ClearLines();
  MarkerProcs::ListToNotebook(nullptr, true);
  // An empty line, the count and one line for each of the two markers; the series are left out.
  ASSERT_EQ(NotebookCapture::Lines().size(), 4u);
  EXPECT_EQ(NotebookCapture::Lines()[1].text, "Number of markers = 2");
}

TEST_F(MarkerTest, AmplifierStatesOfTheOtherByteOrder) {
  Tree::TreeDescriptor* tree = nullptr;
  ASSERT_TRUE(AmplTree::DefineTree(tree));
  // Root, one series numbered 5 with one state of kind 2 and its solutions,
  // written as a machine of the other byte order writes them.
  std::vector<uint8_t> file(8 + 12 + 84 + 20 + 564, 0);
  PutI32Swapped(file, 0, TreeFiles::Magic);
  PutI32Swapped(file, 4, 3);
  PutI32Swapped(file, 8, 80);
  PutI32Swapped(file, 12, 16);
  PutI32Swapped(file, 16, 560);
  size_t at = 20;
  PutI32Swapped(file, at, 9);  // an older version, accepted silently
  PutText(file, at + 40, "Q9");
  // The child count follows the 80-byte root record. It must be 1, or the series after it would
  // not be read as the root's child.
  PutI32Swapped(file, at + 80, 1);
  at += 84;
  PutI32Swapped(file, at + 4, 5);
  PutI32Swapped(file, at + 16, 1);
  at += 20;
  PutI32Swapped(file, at + 4, 1);
  // A single byte, so it is written without swapping.
  file[at + 8] = 2;
  PutF64Swapped(file, at + 16, 0.75);
  PutI32Swapped(file, at + 512, 41);
  PutI32Swapped(file, at + 516, 42);
  WriteBytes("sw.amp", file);
  int32_t levels = 0;
  int32_t sizes[3] = {};
  void* root = nullptr;
  ASSERT_EQ(TreeFiles::Load(Strings::CStr::Of(P("sw.amp")), nullptr, tree, levels, sizes, root), 0) << Tree::Error;
  EXPECT_EQ(AmplTreeFile::LoadResult, 2);
  EXPECT_TRUE(Alert::Questions().empty());
  auto* r = static_cast<AmplTree::AmplRootRecord*>(root);
  EXPECT_EQ(r->Version, 9);
  EXPECT_STREQ(r->AmplifierName, "Q9");
  auto* series = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Get(root, 1));
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(series->SeriesNumber, 5);
  auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Get(series, 1));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->Kind, 2);
  EXPECT_EQ(state->LockInParams.IntPhase, 0.75);
  EXPECT_EQ(state->IntSolution, 41);
  EXPECT_EQ(state->ExtSolution, 42);
  NotebookCapture::ClearLines();
  // Takes no argument and reports on the load just made, so it has to come after it.
  AmplTree::TreeLoadResult();
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, " \".amp\"-file swapped. ");
  // Stored again, it is written in this machine's order as version 1000.
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("again.amp")), nullptr, tree, true), 0);
  const std::vector<uint8_t> again = ReadBytes("again.amp");
  int32_t version = 0;
  // Offset 20 is the root's first field, behind the 20-byte header. The loaded record said 9, so
  // the store replaces the version.
  std::memcpy(&version, again.data() + 20, 4);
  EXPECT_EQ(version, 1000);
  Tree::Shutdown(tree);
}

}  // namespace
