// Trace-buffer commands and files: adding, subtracting, accumulating and
// deaccumulating traces of the Replay selection, scaling and equations, the
// protocol event, and import and export (ASCII, binary, Igor wave, stimulus
// template) read back from their bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/IOBytes.h"
#include "base/SysLib.h"
#include "config/Setup.h"
#include "platform/HostSystem.h"
#include "export/base/IgorBinary.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"
#include "tests/files/StoredSamples.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "records/ForAll.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

namespace {

using TraceBuffer::Current;

// Builds a data tree of one root, group, series and sweep, points the global selection handle at
// the sweep and opens a file that holds the samples of the traces. A test adds traces with
// AddTrace, runs a command through Feed or TraceBuffer directly, and reads the result with Buffer.
// The commands work on global state, so SetUp and TearDown have to mirror each other.
class TraceBufferCommandsTest : public SweepsTest {
 protected:
  void SetUp() override {
    SweepsTest::SetUp();
    TraceBuffer::InitModule();
    Setup::Settings.TBufFullTrace = true;
    Setup::Settings.IgorOS = 1;
    // The program kind is global and the template test switches it, so the value found here is put
    // back in TearDown.
    kind = StimBase::ProgramKind;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    scratch.assign(1 << 16, 0);
    // ScratchVector points into the vector's storage, so the vector must not be resized while a
    // test runs; TearDown clears the pointer before the vector is destroyed.
    StimBase::State.ScratchVector = scratch.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
    ASSERT_TRUE(stored.Open());
    data = DefineTree(kViveroForm, "CommandsData.KD");
    ASSERT_NE(data, nullptr);
    droot = static_cast<ViveroRootRecord*>(Tree::Create(data, nullptr));
    group = static_cast<GroupRecord*>(Tree::Create(data, droot));
    series = static_cast<SeriesRecord*>(Tree::Create(data, group));
    sweep = static_cast<SweepRecord*>(Tree::Create(data, series));
    TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    h.Group = group;
    h.Series = series;
    h.Sweep = sweep;
    h.Trace = nullptr;
    // Levels count down from the root: 0 root, 2 series, 3 sweep, 4 trace. Tests thus start with a
    // sweep selected and no trace.
    h.TargetLevel = 3;
    TraceBuffer::InitContext();
    // Text and alerts from the set-up are dropped, so that later checks find just what the test
    // itself caused.
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
  }
  void TearDown() override {
    for (int32_t* menu : {&TraceBuffer::BufferMenu, &TraceBuffer::ImportMenu, &TraceBuffer::ExportMenu,
                          &TraceBuffer::SourceMenu}) {
      if (*menu != 0) ModMenus::DeleteMenu(*menu);
    }
    stored.Close();
    StimBase::State.DataFile.Root = StimBase::State.DataFile.ViveroRoot = nullptr;
    TraceBuffer::Shutdown();
    // The handle's pointers are cleared before the data tree is shut down, so that no global
    // pointer into that tree outlives it.
    TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    h.Group = nullptr;
    h.Series = nullptr;
    h.Sweep = nullptr;
    h.Trace = nullptr;
    h.TargetLevel = 0;
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    StimBase::ProgramKind = kind;
    Tree::Shutdown(data);
    SweepsTest::TearDown();
  }
  // A trace of the sweep (the fixture's when nil) with the given samples,
  // stored in the experiment's data file as a recording stores them.
  TraceRecord* AddTrace(const std::vector<float>& values, SweepRecord* in = nullptr) {
    // The local hides the member of the same name, so the lines below serve both the fixture's
    // sweep and a second one.
    SweepRecord* sweep = in != nullptr ? in : this->sweep;
    auto* trace = static_cast<TraceRecord*>(Tree::Create(data, sweep));
    // The count is the trace's position in its sweep, starting at 1. The marked commands compare
    // it with the source item, so the order of AddTrace calls decides which traces they take.
    trace->TraceCount = Tree::GetEntry(trace);
    trace->XInterval = 1e-4;
    trace->SourceKind = 1;
    trace->DataKind = 2;  // marked leak: the buffer's copy is not
    Strings::Assign(trace->YUnit, "A");
    // ASSERT macros need a function that returns void; this one returns the trace, so a failed
    // store is reported and the test goes on.
    EXPECT_TRUE(stored.Store(trace, values));
    Tree::SetStore(trace, true);
    return trace;
  }
  // Pointer and level belong together: at level 4 a command takes this trace, while at level 3 it
  // picks one from the sweep by the source item.
  void Select(TraceRecord* trace) {
    StimBase::State.DataFile.Trace = trace;
    StimBase::State.DataFile.TargetLevel = 4;
  }
  void Feed(TraceRecord* trace, uint8_t operation) {
    Select(trace);
    TraceBuffer::ProcessTrace(operation);
  }
  // Takes the index from 0, so 0 is the menu's "Buffer 1". The samples are copied, so a result
  // kept by a test doesn't change with later commands; a buffer without data gives an empty
  // vector.
  static std::vector<float> Buffer(int32_t b) {
    const float* p = TraceBuffer::Data(b);
    return p == nullptr ? std::vector<float>{} : std::vector<float>(p, p + Current[b].Points);
  }
  // The tolerance is absolute: a sample of 3e-9 would pass as 0 here, so tests with such small
  // samples compare in another way. A size mismatch ends this helper but not the calling test.
  static void ExpectNear(const std::vector<float>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " " << i;
  }
  std::string Path(const std::string& name) const { return P(name); }
  // A file that cannot be opened gives an empty vector, which the size checks of the callers then
  // report.
  std::vector<uint8_t> FileBytes(const std::string& name) const {
    std::ifstream in(P(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteText(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of the statement, so the whole text is in the file
    // before the next command reads it. Opening truncates an existing file, and binary mode keeps
    // "\n" as one byte.
    std::ofstream(P(name), std::ios::binary) << text;
  }
  static bool NotebookHas(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<uint8_t> scratch;
  uint8_t kind = 0;
  Tree::TreeDescriptor* data = nullptr;
  ViveroRootRecord* droot = nullptr;
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  StoredSamples stored;
};

TEST_F(TraceBufferCommandsTest, AccumulateAndDeaccumulateKeepTheRunningMean) {
  TraceRecord* a = AddTrace({1, 2, 3});
  TraceRecord* b = AddTrace({4, 8, 0});
  TraceRecord* c = AddTrace({7, 5, 9});
  // The first samples 1, 4 and 7 give the mean 12 / 3 = 4, the second 2, 8 and 5 give 5, the third
  // 3, 0 and 9 give 4.
  for (TraceRecord* t : {a, b, c}) Feed(t, TraceBuffer::OpAccumulate);
  ExpectNear(Buffer(0), {4, 5, 4}, "mean of three");
  EXPECT_STREQ(TraceBuffer::gMessage, "Accumulate Trace (3)");
  // Taking a trace out undoes its share of the mean: (3 * 4 - 7) / 2 = 2.5, (3 * 5 - 5) / 2 = 5
  // and (3 * 4 - 9) / 2 = 1.5.
  Feed(c, TraceBuffer::OpDeaccumulate);
  ExpectNear(Buffer(0), {2.5, 5, 1.5}, "mean of two");
  EXPECT_EQ(Current[0].AccumulationCount, 2);
  Feed(b, TraceBuffer::OpDeaccumulate);
  // Removing the last trace brings the count to 0, where a mean would divide by zero; the buffer
  // has to hold plain zeros instead.
  Feed(a, TraceBuffer::OpDeaccumulate);
  ExpectNear(Buffer(0), {0, 0, 0}, "all taken out");
  EXPECT_EQ(Current[0].AccumulationCount, 0);
  EXPECT_FALSE(TraceBuffer::DeaccumulateEnabled());
  // The buffer adopted the first trace's record as a computed trace.
  const TraceRecord& own = Current[0].Trace;
  // Buffer index 0 gets the count 33 and index 1 gets 34, as the export test checks, well above
  // the positions AddTrace gives to the sweep's own traces.
  EXPECT_EQ(own.TraceCount, 33);
  EXPECT_STREQ(own.Label, "TrcBuf1");
  EXPECT_EQ(own.SourceKind, 4);
  // The mask 6 looks at the bits 2 and 4 together: the 2 that AddTrace set must be gone and the 4
  // must be set.
  EXPECT_EQ(own.DataKind & 6u, 4u);
  EXPECT_EQ(own.XInterval, 1e-4);
}

TEST_F(TraceBufferCommandsTest, AddAndSubtractCountAndTheSweepSelectionUsesTheSourceItem) {
  AddTrace({1, 1});
  TraceRecord* second = AddTrace({2, 3});
  // Source items count from 1. SetUp left the sweep selected, so the command has to take {2, 3}
  // and not the first trace's {1, 1}.
  Current[0].SourceItem = 2;  // the sweep's second trace
  TraceBuffer::ProcessTrace(TraceBuffer::OpAdd);
  ExpectNear(Buffer(0), {2, 3}, "added");
  EXPECT_EQ(Current[0].AccumulationCount, 1);
  // From {2, 3} with count 1, the first subtraction gives {0, 0} with count 0; the second goes on
  // to {-2, -3} while the count stays at 0.
  Feed(second, TraceBuffer::OpSubtract);
  Feed(second, TraceBuffer::OpSubtract);
  ExpectNear(Buffer(0), {-2, -3}, "subtracted twice");
  EXPECT_EQ(Current[0].AccumulationCount, 0);  // never below 0

  // Level 2 is the series, from which no single trace follows, so the command must end in the
  // alert and leave the samples alone.
  StimBase::State.DataFile.TargetLevel = 2;
  TraceBuffer::ProcessTrace(TraceBuffer::OpAdd);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "The selection in the Replay window is neither a Trace nor a Sweep!");
  ExpectNear(Buffer(0), {-2, -3}, "unchanged");
}

TEST_F(TraceBufferCommandsTest, ScaleEquationAndClearAll) {
  Feed(AddTrace({1, 2, 3}), TraceBuffer::OpAdd);
  // Each sample becomes factor * y + offset, so 1, 2, 3 turn into 3, 5, 7. Both numbers are also
  // kept in the settings under the target's index, and the record's YMin and YMax follow the new
  // samples.
  TraceBuffer::ScaleTarget(2.0, 1.0);
  ExpectNear(Buffer(0), {3, 5, 7}, "scaled");
  EXPECT_EQ(Setup::Settings.TBufFactor[0], 2.0);
  EXPECT_EQ(Setup::Settings.TBufOffset[0], 1.0);
  EXPECT_EQ(Current[0].Trace.YMin, 3.0);
  EXPECT_EQ(Current[0].Trace.YMax, 7.0);
  // The equation works on the scaled samples 3, 5, 7 and not on the trace's own: 9 - 1 = 8, 25 - 1
  // = 24, 49 - 1 = 48.
  Strings::Assign(Setup::Settings.TBufEquation[0], "y*y-1");
  TraceBuffer::ApplyEquation(false);
  ExpectNear(Buffer(0), {8, 24, 48}, "equation");

  // The menu's question: "Do It" applies the equation, "Cancel" nothing.
  Strings::Assign(Setup::Settings.TBufEquation[0], "y+1");
  Alert::ClearQuestions();
  // The answers are used up in order: 1 cancels the first question, 3 applies the equation at the
  // second.
  Alert::QueueAnswers({1, 3});
  TraceBuffer::DoEquation();
  ExpectNear(Buffer(0), {8, 24, 48}, "cancelled");
  TraceBuffer::DoEquation();
  ExpectNear(Buffer(0), {9, 25, 49}, "done");
  ASSERT_EQ(Alert::Questions().size(), 2U);
  EXPECT_EQ(Alert::Questions()[0].text, std::string("Apply Equation to Trace Buffer 1:\r\r   \"y+1\""));
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 3);
  Setup::Settings.TBufEquation[0][0] = 0;
  Alert::QueueAnswers({1});
  TraceBuffer::DoEquation();
  EXPECT_EQ(Alert::Questions().back().defaultAnswer, 2);  // nothing to do: Edit is the default

  // Index 2 is "Buffer 3", which has received nothing so far; the equation then just leaves a line
  // in the Notebook.
  TraceBuffer::DoSelectTarget(2, true);
  TraceBuffer::ApplyEquation(false);
  EXPECT_TRUE(NotebookHas("No data available in Trace Buffer 3."));
  TraceBuffer::ClearAll();
  EXPECT_EQ(TraceBuffer::g_Target, 2);  // the previous target stays
  // Clearing sets the number of points to 0 but keeps the instance of each buffer, so its pointer
  // stays valid to use afterwards.
  for (int32_t n = 0; n < TraceBuffer::Count; ++n) {
    EXPECT_NE(TraceBuffer::BufferInstance[n], nullptr) << n;
    EXPECT_EQ(Current[n].Points, 0) << n;
  }
}

TEST_F(TraceBufferCommandsTest, BufferMenuItemsAndTheirStates) {
  // The source menu gets one item for each shown trace, hence the count of 3 checked below.
  Setup::Settings.ShownTraces = 3;
  // Starts switched off, so that choosing the item further down shows a real change to on.
  Setup::Settings.TBufFullTrace = false;
  ASSERT_TRUE(TraceBuffer::InstallMenu());
  const int32_t m = TraceBuffer::BufferMenu;
  ASSERT_NE(m, 0);
  auto text = [](int32_t menu, int32_t item) {
    char t[80] = {};
    ModMenus::GetItemText(menu, item, t);
    return std::string(t);
  };
  // Separators are items too and take a number, which is why "Replace Target Trace" is item 29.
  // Adding or moving an entry shifts the item numbers after it.
  const std::vector<std::string> items = {
      "Buffer 1", "Buffer 2", "Buffer 3", "Buffer 4", "-", "Use Full Trace", "-", "Clear All", "Clear", "Show",
      "Scale", "Equation", "-", "Import", "Export", "-", "Add Trace", "Subtract Trace", "Accumulate Trace (0)",
      "Deaccumulate Trace", "-", "With Marked Target and Children", "  Use", "  Add", "  Subtract",
      "  Accumulate", "  Deaccumulate", "-", "Replace Target Trace"};
  ASSERT_EQ(ModMenus::CountItems(m), static_cast<int32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(text(m, static_cast<int32_t>(i) + 1), items[i]) << i + 1;
  EXPECT_EQ(text(TraceBuffer::ImportMenu, 3), "Add Igor Wave");
  EXPECT_EQ(text(TraceBuffer::ExportMenu, 4), "as Stimulus Template file");
  EXPECT_EQ(ModMenus::CountItems(TraceBuffer::SourceMenu), 3);
  EXPECT_EQ(TraceBuffer::gReplaceTrgItem, 29);

  // Buffer 1 is the target; it is empty, so nothing can be exported or
  // deaccumulated.
  EXPECT_TRUE(ModMenus::GetItemChecked(m, 1));
  EXPECT_TRUE(ModMenus::GetItemChecked(TraceBuffer::SourceMenu, 1));
  EXPECT_FALSE(ModMenus::GetItemEnabled(m, TraceBuffer::gExportItem));
  EXPECT_FALSE(ModMenus::GetItemEnabled(m, TraceBuffer::gDeaccuItem));
  EXPECT_FALSE(ModMenus::GetItemChecked(m, TraceBuffer::gFullTraceItem));

  AddTrace({1, 2});
  TraceRecord* second = AddTrace({3, 5});
  // ExecuteMenuProc runs the menu's handler as a user's choice would. The check mark has to move
  // from item 1 to item 2, as one source is active at a time.
  ModMenus::ExecuteMenuProc(TraceBuffer::SourceMenu, 2);  // the sweep's second trace
  EXPECT_TRUE(ModMenus::GetItemChecked(TraceBuffer::SourceMenu, 2));
  EXPECT_FALSE(ModMenus::GetItemChecked(TraceBuffer::SourceMenu, 1));
  ModMenus::ExecuteMenuProc(m, TraceBuffer::gFullTraceItem);
  EXPECT_TRUE(Setup::Settings.TBufFullTrace);
  // One accumulated trace changes several items at once: the count in the text goes to 1, and
  // Export and both Deaccumulate items become available.
  ModMenus::ExecuteMenuProc(m, TraceBuffer::gAccumItem);
  ExpectNear(Buffer(0), {3, 5}, "accumulated from the sweep's second trace");
  EXPECT_EQ(text(m, TraceBuffer::gAccumItem), "Accumulate Trace (1)");
  EXPECT_TRUE(ModMenus::GetItemEnabled(m, TraceBuffer::gExportItem));
  EXPECT_TRUE(ModMenus::GetItemEnabled(m, TraceBuffer::gDeaccuItem));
  EXPECT_TRUE(ModMenus::GetItemEnabled(m, TraceBuffer::gDeaccu_Marked));

  // Choosing another buffer makes it the target; Clear All keeps it.
  ModMenus::ExecuteMenuProc(m, 3);
  EXPECT_EQ(TraceBuffer::g_Target, 2);
  EXPECT_TRUE(ModMenus::GetItemChecked(m, 3));
  EXPECT_FALSE(ModMenus::GetItemChecked(m, 1));
  EXPECT_EQ(text(m, TraceBuffer::gAccumItem), "Accumulate Trace (0)");
  ModMenus::ExecuteMenuProc(m, TraceBuffer::gClearAllItem);
  EXPECT_TRUE(ModMenus::GetItemChecked(m, 3));
  // Buffer 1 was not the target when Clear All ran, so its being empty shows that the command
  // reaches beyond the target.
  EXPECT_TRUE(TraceBuffer::NoData(0));

  // A command that finds no valid target leaves only the target items,
  // "Use Full Trace", "Clear All" and "Clear" enabled.
  TraceBuffer::g_Target = -1;
  TraceBuffer::UpdateMenu();
  for (int32_t i = 1; i <= ModMenus::CountItems(m); ++i) {
    const bool always = i <= 4 || i == TraceBuffer::gFullTraceItem || i == TraceBuffer::gClearAllItem ||
                        i == TraceBuffer::gClearItem;
    if (text(m, i) == "-") continue;
    EXPECT_EQ(ModMenus::GetItemEnabled(m, i), always) << text(m, i);
  }
  (void)second;
}

TEST_F(TraceBufferCommandsTest, MarkedCommandsUseEveryMarkedTraceOfTheSourceCountBelowTheSelection) {
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  // The cases at level 0 walk the tree from its root, which this fixture's SetUp leaves out of the
  // handle.
  h.Root = h.ViveroRoot = droot;
  auto* other = static_cast<SweepRecord*>(Tree::Create(data, series));
  // The first trace of each sweep has count 1 and the second count 2. The large samples 100 and
  // 200 make a wrongly included second trace plain to see in the sum.
  TraceRecord* a1 = AddTrace({1, 2});
  TraceRecord* a2 = AddTrace({100, 100});
  TraceRecord* b1 = AddTrace({3, 4}, other);
  TraceRecord* b2 = AddTrace({200, 200}, other);
  struct Case {
    const char* what;
    std::vector<TraceRecord*> marked;
    int32_t level;
    uint8_t operation;
    std::vector<double> want;
  };
  // With the source item at 1, both first traces add up to {1 + 3, 2 + 4} = {4, 6} and have the
  // mean {2, 3}. At level 3 just the fixture's sweep counts, which leaves {1, 2}. Marking a2 has
  // no effect, as its count is 2.
  const Case cases[] = {
      {"add at the series: both first traces", {a1, b1}, 2, TraceBuffer::OpAdd, {4, 6}},
      {"add below one sweep", {a1, b1}, 3, TraceBuffer::OpAdd, {1, 2}},
      {"accumulate from the root", {a1, b1}, 0, TraceBuffer::OpAccumulate, {2, 3}},
      {"a marked trace of another count is left out", {a2, b1}, 1, TraceBuffer::OpAdd, {3, 4}},
      {"nothing marked", {}, 0, TraceBuffer::OpAdd, {}},
  };
  for (const Case& c : cases) {
    // Marks stay in the tree from case to case, so they are all removed before this case sets its
    // own.
    for (TraceRecord* t : {a1, a2, b1, b2}) Tree::SetMark(t, false);
    for (TraceRecord* t : c.marked) Tree::SetMark(t, true);
    TraceBuffer::DoSelectTarget(0, true);
    // Clear acts on the target, so buffer 1 is selected first; otherwise the sums of the previous
    // case would remain.
    TraceBuffer::Clear();
    NotebookCapture::ClearLines();
    h.TargetLevel = c.level;
    h.Sweep = sweep;
    // The beep counter keeps running through the process, so the check below compares it with its
    // value just before the command.
    const int64_t beeps = HostSystem::BeepCount();
    TraceBuffer::ProcessMarked(c.operation);
    if (c.want.empty()) {
      // The Notebook's alert: highlighted, with a beep.
      ASSERT_FALSE(NotebookCapture::Lines().empty()) << c.what;
      EXPECT_EQ(NotebookCapture::Lines().back().text, "There are no Marked Targets in the Replay Tree! ") << c.what;
      EXPECT_TRUE(NotebookCapture::Lines().back().alert) << c.what;
      EXPECT_EQ(HostSystem::BeepCount(), beeps + 1) << c.what;
      EXPECT_TRUE(TraceBuffer::NoData(0)) << c.what;
    } else {
      ExpectNear(Buffer(0), c.want, c.what);
    }
    // These flags are global and hold for the walk alone. They must be reset after the case that
    // finds nothing marked as well, or later drawing and tree walks would stay restricted.
    EXPECT_FALSE(StimBase::State.OnlyMarked) << c.what;
    EXPECT_FALSE(TraceBuffer::gBlockDrawing) << c.what;
    // Windows are redrawn as they ask again once the walk is over.
    EXPECT_TRUE(ModDialogLoop::AllowAsyncUpdates) << c.what;
  }
}

TEST_F(TraceBufferCommandsTest, ProtocolEvent) {
  AddTrace({1, 2});
  // Buffer indices run from 0 to 3, so the target 4 is one too high.
  EXPECT_EQ(TraceBuffer::ExecuteEvent(1.0, 0.0, "", 0, 4, TraceBuffer::OpAdd, 0, false, 0, false, false, false), 0)
      << "a failing event never stops the protocol";
  EXPECT_TRUE(NotebookHas("Illegal target buffer in Trace Buffer event!"));
  EXPECT_EQ(TraceBuffer::g_Target, 0);

  // The target 1 is valid here and the source 5 is not, so the event fails at a later point and
  // must still leave buffer index 1 empty.
  EXPECT_EQ(TraceBuffer::ExecuteEvent(1.0, 0.0, "", 5, 1, TraceBuffer::OpAdd, 0, false, 0, false, false, false), 0)
      << "a failing event never stops the protocol";
  EXPECT_TRUE(NotebookHas("Illegal/empty source trace/buffer in Trace Buffer event!"));
  EXPECT_EQ(TraceBuffer::g_Target, 0);  // restored
  EXPECT_TRUE(TraceBuffer::NoData(1));

  // Add the source scaled by 10 and offset 1 into buffer 2, then scale the
  // target itself by 0.5.
  TraceBuffer::ExecuteEvent(10.0, 1.0, "", 0, 1, TraceBuffer::OpAdd, 0, false, 1, false, false, false);
  ExpectNear(Buffer(1), {11, 21}, "scaled source");
  // The operation 0 adds no trace, so just the scaling is left: 11 * 0.5 = 5.5 and 21 * 0.5 =
  // 10.5.
  TraceBuffer::ExecuteEvent(0.5, 0.0, "", 0, 1, 0, 0, true, 1, false, false, false);
  ExpectNear(Buffer(1), {5.5, 10.5}, "scaled target");
  TraceBuffer::ExecuteEvent(0.0, 0.0, "y+x*0", 0, 1, 0, 0, false, 2, true, false, false);
  EXPECT_TRUE(TraceBuffer::NoData(1));  // cleared first: no data for the equation
  // The events worked on buffer index 1, yet the user's target is the same as before them.
  EXPECT_EQ(TraceBuffer::g_Target, 0);
}

TEST_F(TraceBufferCommandsTest, ExportedFilesReadBack) {
  TraceRecord* t = AddTrace({0.5F, -1.25F, 3e-9F, 1234.5F});
  Feed(t, TraceBuffer::OpAdd);
  // The expected values are read from the buffer, as 32-bit samples, so the files can be compared
  // with them exactly. The 14 digits of the ASCII form suffice for that, since 9 identify a 32-bit
  // real.
  const std::vector<float> values = Buffer(0);
  struct Case {
    int32_t kind;
    const char* file;
  };
  const Case cases[] = {{TraceBuffer::FileAscii, "b.asc"},
                        {TraceBuffer::FileBinary, "b.bin"},
                        {TraceBuffer::FileIgor, "b.ibw"}};
  for (const Case& c : cases) {
    // An older, longer file is replaced entirely.
    WriteText(c.file, std::string(4096, 'x'));
    TraceBuffer::DoSelectTarget(0, false);
    ASSERT_TRUE(TraceBuffer::ExportTo(c.kind, Strings::CStr::Of(Path(c.file)))) << c.file;
    // The import goes into another buffer than the export came from, so the comparison cannot
    // succeed on samples that were simply still there.
    TraceBuffer::DoSelectTarget(1, true);
    TraceBuffer::Clear();
    ASSERT_TRUE(TraceBuffer::ImportFrom(c.kind, Strings::CStr::Of(Path(c.file)))) << c.file;
    TraceBuffer::Recalculate();
    EXPECT_EQ(Buffer(1), values) << c.file;
    // The import name is the file name without folder and extension.
    EXPECT_STREQ(Current[1].ImportName, "b") << c.file;
    EXPECT_EQ(Current[1].Trace.XInterval, 1e-4) << c.file;  // the selected trace's record is adopted
  }
  // Importing into a buffer whose record is adopted gives it the import
  // defaults.
  ASSERT_TRUE(TraceBuffer::ImportFrom(TraceBuffer::FileBinary, Strings::CStr::Of(Path("b.bin"))));
  TraceBuffer::Recalculate();
  EXPECT_EQ(Current[1].Trace.XInterval, 0.001);
  EXPECT_EQ(Current[1].Trace.TraceCount, 34);
  // The binary file is the bare samples at 4 bytes each, 16 bytes here, without a header.
  EXPECT_EQ(FileBytes("b.bin").size(), values.size() * 4);
  // The ASCII lines: 14 significant digits.
  const std::vector<uint8_t> text = FileBytes("b.asc");
  const std::string first(text.begin(), std::find(text.begin(), text.end(), '\n'));
  // The 0.5 is written with an exponent, so its digits begin with the 5: one digit before the
  // point and 13 after it make 14.
  EXPECT_NE(first.find("5.0000000000000"), std::string::npos) << first;
  // The Igor export names the buffer after the file, as a legal wave name
  // of at least four characters.
  EXPECT_STREQ(Current[0].Name, "bxxx");
}

TEST_F(TraceBufferCommandsTest, TemplateExportOfACurrentTraceIsScaled) {
  TraceRecord* t = AddTrace({1e-9F, -2e-9F});
  // The mask keeps the byte-order bit 1, which must go on matching the samples already stored, and
  // drops the 2 that AddTrace set.
  t->DataKind = static_cast<uint16_t>((t->DataKind & 1u) | 8u);  // a current, in the byte order it was stored in
  Feed(t, TraceBuffer::OpAdd);
  struct Case {
    uint8_t kind;
    double factor;
  };
  // For the acquisition kind 1e-9 is written as about 1 and -2e-9 as about -2; for the
  // potentiostat kind both go out unscaled.
  for (const Case c : {Case{StimBase::KindAcquisition, 999999999.9999996}, Case{StimBase::KindPotentiostat, 1.0}}) {
    StimBase::ProgramKind = c.kind;
    ASSERT_TRUE(TraceBuffer::ExportTo(TraceBuffer::FileTemplate, Strings::CStr::Of(Path("b.tpl"))));
    const std::vector<uint8_t> bytes = FileBytes("b.tpl");
    // The template is two bare 32-bit reals, so 8 bytes; memcpy reads them without relying on the
    // alignment of the byte vector.
    ASSERT_EQ(bytes.size(), 8U);
    float w[2];
    std::memcpy(w, bytes.data(), 8);
    EXPECT_FLOAT_EQ(w[0], static_cast<float>(1e-9F * c.factor));
    EXPECT_FLOAT_EQ(w[1], static_cast<float>(-2e-9F * c.factor));
  }
}

TEST_F(TraceBufferCommandsTest, AsciiAndBinaryImports) {
  struct Case {
    const char* what;
    std::string content;
    int32_t kind;
    std::vector<double> values;  // empty: refused
    const char* alert;
  };
  const Case cases[] = {
      {"prefixes", "1\n5m\n-2k\n", TraceBuffer::FileAscii, {1, 0.005, -2000}, nullptr},
      {"stops at an empty line", "1\n2\n\n3\n", TraceBuffer::FileAscii, {1, 2}, nullptr},
      {"third line does not convert", "1\n2\nabc\n", TraceBuffer::FileAscii, {}, "Conversion error in line 2"},
      {"binary of 10 bytes", std::string("\0\0\x80\x3f\0\0\0\x40\x01\x02", 10), TraceBuffer::FileBinary, {1, 2},
       nullptr},
  };
  for (const Case& c : cases) {
    // The bytes are laid out in little-endian order and would not mean the expected samples on
    // another host.
    if (c.kind == TraceBuffer::FileBinary && !SysLib::IsLittleEndian()) continue;
    TraceBuffer::DoSelectTarget(0, true);
    TraceBuffer::Clear();
    Alert::ClearMessages();
    WriteText("in.txt", c.content);
    const bool ok = TraceBuffer::ImportFrom(c.kind, Strings::CStr::Of(Path("in.txt")));
    EXPECT_EQ(ok, !c.values.empty()) << c.what;
    if (c.alert != nullptr) {
      ASSERT_FALSE(Alert::Messages().empty()) << c.what;
      EXPECT_EQ(Alert::Messages().back(), c.alert) << c.what;
      EXPECT_TRUE(TraceBuffer::NoData(0)) << c.what;
      continue;
    }
    ExpectNear(Buffer(0), c.values, c.what);
  }
  // Importing the same file twice adds it twice.
  WriteText("in.txt", "1\n2\n");
  // Nothing clears the buffer between these imports, so each adds to what is there: 1 + 1 + 1 = 3
  // and 2 + 2 + 2 = 6.
  ASSERT_TRUE(TraceBuffer::ImportFrom(TraceBuffer::FileAscii, Strings::CStr::Of(Path("in.txt"))));
  ASSERT_TRUE(TraceBuffer::ImportFrom(TraceBuffer::FileAscii, Strings::CStr::Of(Path("in.txt"))));
  ExpectNear(Buffer(0), {3, 6}, "twice (onto 1, 2 of the last case)");
}


// "Add ASCII file" with a line whose number a 32-bit sample cannot hold
// (beyond its range, or not a number): the line does not convert, as a
// line of letters does not, and the buffer is left as it was; no sample
// of infinite or undefined size reaches the buffer's sums.
TEST_F(TraceBufferCommandsTest, AnAsciiValueNoSampleCanHoldIsAConversionError) {
  for (const char* line : {"1e40", "-1e40", "nan"}) {
    SCOPED_TRACE(line);
    TraceBuffer::DoSelectTarget(0, true);
    TraceBuffer::Clear();
    Alert::ClearMessages();
    // The odd line stands between two good ones: the 0.5 before it must not stay in the buffer
    // either. 1e40 is a valid double but exceeds the largest 32-bit real, about 3.4e38.
    WriteText("odd.txt", std::string("0.5\n") + line + "\n2\n");
    EXPECT_FALSE(TraceBuffer::ImportFrom(TraceBuffer::FileAscii, Strings::CStr::Of(Path("odd.txt"))));
    // Calling back() on an empty list is undefined, so a missing alert is compared as an empty
    // string and fails as a normal mismatch.
    EXPECT_EQ(Alert::Messages().empty() ? std::string() : Alert::Messages().back(), "Conversion error in line 1");
    EXPECT_TRUE(TraceBuffer::NoData(0)) << "the buffer is left as it was";
  }
}

// "Add Binary file" and "Add Igor Wave" take 32-bit reals as stored, and
// the bytes of a NaN or an infinity are such reals: a file holding one
// (here the third value) adds nothing, and the buffer keeps what it held.
TEST_F(TraceBufferCommandsTest, ABinaryOrWaveValueNoSampleCanHoldIsRefused) {
  const float odd[] = {std::nanf(""), HUGE_VALF, -HUGE_VALF};
  for (const float bad : odd) {
    const float values[] = {0.5F, -4.0F, bad, 2.0F};
    for (const int32_t kind : {TraceBuffer::FileBinary, TraceBuffer::FileIgor}) {
      SCOPED_TRACE(testing::Message() << (kind == TraceBuffer::FileBinary ? "binary " : "wave ") << bad);
      const std::string file = Path(kind == TraceBuffer::FileBinary ? "odd.bin" : "odd.ibw");
      if (kind == TraceBuffer::FileBinary) {
        if (!SysLib::IsLittleEndian()) continue;
        WriteText("odd.bin", std::string(reinterpret_cast<const char*>(values), sizeof values));
      } else {
        // Each odd value gets a newly created wave file instead of one left from the round before.
        std::remove(file.c_str());
        ASSERT_TRUE(IgorBinary::WriteWave(values, 4, IgorBinary::FormatReal32, IgorBinary::FormatReal32, false, false,
                                          1e-3, "s", "A", "odd", Strings::CStr::Of(file), false));
      }
      TraceBuffer::DoSelectTarget(0, true);
      TraceBuffer::Clear();
      WriteText("held.txt", "1\n2\n3\n");
      // The good import comes before ClearMessages, so an alert found afterwards can just be from
      // the refused file.
      ASSERT_TRUE(TraceBuffer::ImportFrom(TraceBuffer::FileAscii, Strings::CStr::Of(Path("held.txt"))));
      Alert::ClearMessages();
      EXPECT_FALSE(TraceBuffer::ImportFrom(kind, Strings::CStr::Of(file)));
      EXPECT_EQ(Alert::Messages().empty() ? std::string() : Alert::Messages().back(), "Conversion error in value 2");
      // The good samples before the odd one must not be added either: a sum stopped halfway would
      // show 1 + 0.5 and 2 - 4 in the first two places.
      ExpectNear(Buffer(0), {1, 2, 3}, "the buffer keeps what it held");
    }
  }
}

}  // namespace
