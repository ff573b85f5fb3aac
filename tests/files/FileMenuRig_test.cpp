// The experiment commands of the File menu picked with the mouse on the
// program's menu bar while sweeps are recorded on the simulated rig (the
// model-9/10 board with the model cell, the real sweep cycle storing into
// the experiment): New..., Open Read Only..., Open Modify..., Merge...,
// Update File, Close, New Group, New Experiment and the two byte-order
// conversions. The file chooser is answered as a user answers it: the
// folder and the name typed, its choose button clicked. What each command
// leaves on disk is read back twice: through the program's own reader (the
// experiment opened again) and by this test's own reading of the data
// file's header, its item table and the tree container.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <map>
#include <vector>

#include "display/oscilloscope/Display.h"
#include "files/Convert8to9.h"
#include "files/FileIO.h"
#include "files/MarkerDialog.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/StimFileV8.h"
#include "records/StimV8.h"
#include "records/Tree.h"
#include "records/TreeFileModule.h"
#include "records/TreeFiles.h"
#include "records/TreeTools.h"
#include "records/ViveroFileV8.h"
#include "records/ViveroV8.h"
#include "replay/TreeProcs.h"
#include "shell/MainMenus.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"
#include "tests/base/FileFaults.h"
#include "tests/base/SmallDisk.h"
#include "tests/protocols/ReplayRigFixture.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace filemenurig {

using namespace rigtest;
using menutest::Pick;

// Sweep counts per series per group: the shape of a data tree.
using Shape = std::vector<std::vector<int32_t>>;
using Bytes = std::vector<uint8_t>;

int32_t Int32At(const Bytes& b, size_t at, bool swapped = false) {
  if (at + 4 > b.size()) return -1;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t byte = b[at + static_cast<size_t>(swapped ? i : 3 - i)];
    v = (v << 8) | byte;
  }
  return static_cast<int32_t>(v);
}

// The tree container at `at` read as the file format describes it: the
// magic 0x54726565 (byte-reversed: the other byte order), the level count,
// the record size of each level, then the records in pre-order, each
// followed by its child count. Groups are level 1, series 2, sweeps 3.
bool ReadShape(const Bytes& b, size_t at, Shape& shape) {
  shape.clear();
  bool swapped = false;
  const int32_t magic = Int32At(b, at);
  if (magic == 0x65657254) {
    swapped = true;
  } else if (magic != 0x54726565) {
    return false;
  }
  const int32_t levels = Int32At(b, at + 4, swapped);
  if (levels < 4 || levels > 8) return false;
  std::vector<int32_t> sizes;
  for (int32_t l = 0; l < levels; ++l) sizes.push_back(Int32At(b, at + 8 + 4 * static_cast<size_t>(l), swapped));
  size_t pos = at + 8 + 4 * static_cast<size_t>(levels);
  // Skips a node of `level` with its subtree; its child count in `children`.
  bool ok = true;
  auto count = [&](int32_t level) {
    pos += static_cast<size_t>(sizes[static_cast<size_t>(level)]);
    const int32_t n = Int32At(b, pos, swapped);
    pos += 4;
    if (n < 0) ok = false;
    return n;
  };
  std::function<void(int32_t)> skip = [&](int32_t level) {
    const int32_t n = count(level);
    for (int32_t i = 0; ok && i < n; ++i) skip(level + 1);
  };
  const int32_t groups = count(0);
  for (int32_t g = 0; ok && g < groups; ++g) {
    shape.emplace_back();
    const int32_t series = count(1);
    for (int32_t s = 0; ok && s < series; ++s) {
      const int32_t sweeps = count(2);
      shape.back().push_back(sweeps);
      for (int32_t w = 0; ok && w < sweeps; ++w) skip(3);
    }
  }
  return ok;
}

// The data file's header: signature, item count, byte-order flag, writer
// mark, format word and the ten items (start, length, extension).
struct Item {
  int32_t start = 0, length = 0;
  std::string extension;
};
struct Header {
  std::string signature;
  int32_t items = -1;
  int little = -1, mark = -1;
  int32_t format = -1;
  std::vector<Item> table;
};
Header ReadHeader(const Bytes& b) {
  Header h;
  if (b.size() < 256) return h;
  h.signature.assign(reinterpret_cast<const char*>(b.data()), strnlen(reinterpret_cast<const char*>(b.data()), 8));
  h.little = b[52];
  const bool swapped = h.little == 0;
  h.items = Int32At(b, 48, swapped);
  h.mark = b[53];
  h.format = Int32At(b, 56, swapped);
  for (size_t k = 0; k < 10; ++k) {
    Item item;
    item.start = Int32At(b, 64 + 16 * k, swapped);
    item.length = Int32At(b, 68 + 16 * k, swapped);
    const char* ext = reinterpret_cast<const char*>(b.data() + 72 + 16 * k);
    item.extension.assign(ext, strnlen(ext, 8));
    h.table.push_back(item);
  }
  return h;
}

// "Step" at 0.1 ms: 10 ms + 50 ms + 10 ms, one 16-bit trace per sweep.
constexpr int32_t kPoints = 700;
constexpr int32_t kSweepBytes = 2 * kPoints;

class FileMenuRig : public ReplayRigFixture {
 protected:
  void SetUp() override {
    ReplayRigFixture::SetUp();
    if (HasFatalFailure()) return;
    // Bundled on closing; a new file named in the chooser, not automatically.
    Setup::Settings.UseBundle = true;
    Setup::Settings.AutoName = false;
    StimBase::State.ShowAlerts = true;
    chosen_.clear();
    prompts_.clear();
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(chosen_.empty()) << chosen_.size() << " file choices were not used";
    StimBase::State.ShowAlerts = false;
    ReplayRigFixture::TearDown();
  }

  // The file chooser: the test's folder and the next name typed, then the
  // choose button clicked. Any other dialog: its first item.
  static bool Respond(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void* user) {
    auto* self = static_cast<FileMenuRig*>(user);
    if (ToolkitDialogs::CountDITL(d) >= 6 && ToolkitDialogs::GetDialogItemString(d, 3).rfind("Select ", 0) == 0) {
      self->prompts_.push_back(ToolkitDialogs::GetDialogItemString(d, 3));
      return dialogtest::AnswerChooser(d, self->P(""), self->chosen_, itemHit);
    }
    itemHit = 1;
    return true;
  }

  // The File menu item picked, the chooser answered with `name`.
  void PickChoosing(const std::string& item, const std::string& name) {
    chosen_.push_back(name);
    Pick(ModMenus::FileMenu, item);
  }
  static bool Enabled(const std::string& item) {
    return ModMenus::GetItemEnabled(ModMenus::FileMenu, menutest::Item(ModMenus::FileMenu, item));
  }

  // Records `series` series of `sweeps` sweeps of "Step".
  void Record(int32_t series, int32_t sweeps) {
    step->NumberSweeps = sweeps;
    ClearProtocol();
    for (int32_t s = 0; s < series; ++s) Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    ASSERT_TRUE(RunProtocol()) << Lines();
  }

  static TreeHandle& H() { return StimBase::State.DataFile; }
  // The shape of the experiment the Replay window shows.
  static Shape Shown() {
    Shape shape;
    if (H().ViveroRoot == nullptr) return shape;
    for (int32_t g = 1; g <= Tree::Entries(H().ViveroRoot); ++g) {
      void* group = Tree::Get(H().ViveroRoot, g);
      shape.emplace_back();
      for (int32_t s = 1; s <= Tree::Entries(group); ++s) shape.back().push_back(Tree::Entries(Tree::Get(group, s)));
    }
    return shape;
  }
  static std::string GroupLabel(int32_t g) {
    const auto* group = static_cast<const GroupRecord*>(Tree::Get(H().ViveroRoot, g));
    return group == nullptr ? "" : std::string(group->Label, strnlen(group->Label, sizeof group->Label));
  }

  Bytes File(const std::string& name) const {
    std::ifstream in(P(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(P(name)); }
  // The data tree on disk: the bundle's ".pul" item, or the member file
  // beside a "DAT1" data file (empty when there is none or it cannot be read).
  Shape OnDisk(const std::string& stem) const {
    const Bytes dat = File(stem + ".dat");
    const Header h = ReadHeader(dat);
    Shape shape;
    if (h.signature == "DAT2") {
      EXPECT_EQ(h.table[1].extension, ".pul");
      EXPECT_TRUE(ReadShape(dat, static_cast<size_t>(h.table[1].start), shape)) << "bundled data tree";
    } else if (Exists(stem + ".pul")) {
      EXPECT_TRUE(ReadShape(File(stem + ".pul"), 0, shape)) << "data tree member";
    }
    return shape;
  }
  // The bytes of the first two sweeps' samples in the data file.
  Bytes Samples() const {
    FileIO::FlushDataFile();
    const Bytes dat = File("rig.dat");
    if (dat.size() < 256 + 2 * kSweepBytes) return {};
    return Bytes(dat.begin() + 256, dat.begin() + 256 + 2 * kSweepBytes);
  }
  bool NotebookHas(const std::string& text) const {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text == text) return true;
    }
    return false;
  }

  std::deque<std::string> chosen_;
  std::vector<std::string> prompts_;
};

// "New...": the chooser asks for a new data file; the name typed without
// its extension gets ".dat". The file starts as an empty "DAT1" header of
// 256 bytes written little-endian by this machine (writer mark 2, format
// word 1000, no items); the Replay window shows one empty group. Sweeps
// recorded then land in it, and closing with bundling gives a "DAT2"
// bundle: the raw samples at 256 for 2 x 700 points of 2 bytes, the data
// tree item holding the series, and no member file left beside it.
TEST_F(FileMenuRig, NewStartsAnEmptyExperimentThatRecordsAndIsBundled) {
  PickChoosing("New...", "fresh");
  ASSERT_EQ(prompts_.size(), 1u) << Lines();
  EXPECT_EQ(prompts_[0].rfind("Select new ", 0), 0u) << prompts_[0];
  EXPECT_EQ(Strings::ToStd(H().DataFileName), P("fresh.dat"));
  EXPECT_TRUE(H().Writable);
  const Bytes fresh = File("fresh.dat");
  EXPECT_EQ(fresh.size(), 256u);
  const Header h = ReadHeader(fresh);
  EXPECT_EQ(h.signature, "DAT1");
  EXPECT_EQ(h.items, 0);
  EXPECT_EQ(h.little, 1);
  EXPECT_EQ(h.mark, 2);
  EXPECT_EQ(h.format, 1000);
  EXPECT_EQ(Shown(), (Shape{{}}));

  Record(1, 2);
  EXPECT_EQ(Shown(), (Shape{{2}}));
  SeriesRecord* series = ReopenedLastSeries();
  ASSERT_NE(series, nullptr) << Lines();
  const Header b = ReadHeader(File("fresh.dat"));
  EXPECT_EQ(b.signature, "DAT2");
  EXPECT_EQ(b.items, 10);
  EXPECT_EQ(b.table[0].extension, ".dat");
  EXPECT_EQ(b.table[0].start, 256);
  EXPECT_EQ(b.table[0].length, 2 * kSweepBytes);
  EXPECT_EQ(b.table[2].extension, ".pgf");
  EXPECT_EQ(OnDisk("fresh"), (Shape{{2}}));
  for (const char* member : {"fresh.pul", "fresh.pgf"}) EXPECT_FALSE(Exists(member)) << member;
  ASSERT_EQ(Tree::Entries(series), 2);
  for (int32_t w = 1; w <= 2; ++w) {
    const auto* trace = static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, w), 1));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->DataPoints, kPoints) << "sweep " << w;
    EXPECT_EQ(trace->DataOffset, 256 + (w - 1) * kSweepBytes) << "sweep " << w;
  }
}

// "Open Read Only..." shows a bundled experiment without changing a byte
// of it, with Merge, Update File and both conversions disabled; "Open
// Modify..." takes the bundle apart ("DAT1", the data tree beside it as its
// own file) and the next series is appended to it.
TEST_F(FileMenuRig, OpenReadOnlyShowsAndOpenModifyTakesTheBundleApart) {
  Record(2, 2);
  Pick(ModMenus::FileMenu, "Close");
  ASSERT_FALSE(H().DataFileRec.isOpen);
  const Bytes bundle = File("rig.dat");
  ASSERT_EQ(ReadHeader(bundle).signature, "DAT2");

  PickChoosing("Open Read Only...", "rig.dat");
  ASSERT_TRUE(H().DataFileRec.isOpen) << Lines();
  EXPECT_FALSE(H().Writable);
  EXPECT_EQ(Shown(), (Shape{{2, 2}}));
  for (const char* item : {"Merge...", "Update File", "Convert To PPC Format", "Convert To Intel Format"}) {
    EXPECT_FALSE(Enabled(item)) << item;
  }
  EXPECT_TRUE(Enabled("Close"));

  EXPECT_TRUE(File("rig.dat") == bundle) << "unchanged by reading";

  PickChoosing("Open Modify...", "rig.dat");
  ASSERT_TRUE(H().DataFileRec.isOpen) << Lines();
  EXPECT_TRUE(H().Writable) << Lines() << ::testing::PrintToString(prompts_);
  EXPECT_EQ(ReadHeader(File("rig.dat")).signature, "DAT1");
  EXPECT_EQ(OnDisk("rig"), (Shape{{2, 2}}));
  EXPECT_TRUE(Enabled("Merge..."));
  EXPECT_TRUE(Enabled("Update File"));

  Record(1, 2);
  ASSERT_NE(ReopenedLastSeries(), nullptr) << Lines();
  EXPECT_EQ(Shown(), (Shape{{2, 2, 2}}));
  EXPECT_EQ(OnDisk("rig"), (Shape{{2, 2, 2}}));
  EXPECT_EQ(ReadHeader(File("rig.dat")).table[0].length, 6 * kSweepBytes);
}

// "Merge...": another experiment's groups are appended behind the open
// one's, its samples copied behind the open one's raw data; the Notebook
// names the merged file, and the question whether to delete it answered
// "No" keeps it.
TEST_F(FileMenuRig, MergeAppendsTheOtherExperimentsGroups) {
  Record(1, 2);
  PickChoosing("New...", "other");
  Record(2, 3);
  SeriesRecord* merged = static_cast<SeriesRecord*>(Tree::SearchLast(H().ViveroRoot, 2));
  const std::vector<double> before = StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(merged, 3), 1)));
  ASSERT_EQ(before.size(), static_cast<size_t>(kPoints));

  PickChoosing("Open Modify...", "rig.dat");
  ASSERT_EQ(Shown(), (Shape{{2}}));
  Alert::QueueAnswers({2});
  NotebookCapture::ClearLines();
  PickChoosing("Merge...", "other.dat");
  EXPECT_EQ(Shown(), (Shape{{2}, {3, 3}}));
  bool named = false;
  for (const auto& l : NotebookCapture::Lines()) {
    named = named || (l.text.rfind("File merged: \"", 0) == 0 && l.text.find("other.dat\". ") != std::string::npos);
  }
  EXPECT_TRUE(named) << Lines();
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "Delete merged data file \"other.dat\" ?");
  EXPECT_TRUE(Exists("other.dat"));

  SeriesRecord* last = ReopenedLastSeries();
  ASSERT_NE(last, nullptr) << Lines();
  EXPECT_EQ(OnDisk("rig"), (Shape{{2}, {3, 3}}));
  EXPECT_EQ(ReadHeader(File("rig.dat")).table[0].length, 8 * kSweepBytes);
  const std::vector<double> after = StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(last, 3), 1)));
  EXPECT_EQ(after, before);
}

// Merged groups continue the open experiment's group numbering (each
// merged group one more than the group before it), so that no two groups
// carry the same number in the tree or in what is exported by number; a
// group made after the merge follows them. The question whether to delete
// the merged file names it by its name; where the open experiment has that
// name too (named by the program in another folder, after an experiment
// there was open), it names the merged file with its folder.
TEST_F(FileMenuRig, MergedGroupsContinueTheNumberingAndTheQuestionNamesTheMergedFile) {
  Record(1, 2);
  Pick(ModMenus::FileMenu, "New Group");
  Record(1, 1);
  Pick(ModMenus::FileMenu, "Close");
  std::filesystem::create_directories(P("elsewhere"));
  PickChoosing("New...", "elsewhere/away");
  ASSERT_EQ(Strings::ToStd(H().DataFileName), P("elsewhere/away.dat")) << Lines();
  Record(1, 1);
  PickChoosing("New...", "fresh_001");
  ASSERT_EQ(Strings::ToStd(H().DataFileName), P("fresh_001.dat")) << Lines();
  Record(2, 1);
  Pick(ModMenus::FileMenu, "New Group");
  Record(1, 1);
  Pick(ModMenus::FileMenu, "Close");

  PickChoosing("Open Modify...", "elsewhere/away.dat");
  ASSERT_EQ(Shown(), (Shape{{1}})) << Lines();
  // "New..." names the file itself, in the folder of the file open last.
  Setup::Settings.AutoName = true;
  Strings::Assign(Setup::Settings.NameDescr, "fresh_[001]");
  Pick(ModMenus::FileMenu, "New...");
  ASSERT_EQ(Strings::ToStd(H().DataFileName), P("elsewhere/fresh_001.dat")) << Lines();
  Record(1, 1);
  Alert::ClearQuestions();
  Alert::QueueAnswers({2});
  PickChoosing("Merge...", "fresh_001.dat");
  ASSERT_EQ(Shown(), (Shape{{1}, {1, 1}, {1}})) << Lines();
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "Delete merged data file \"" + P("fresh_001.dat") + "\" ?");
  Alert::ClearQuestions();
  Alert::QueueAnswers({2});
  PickChoosing("Merge...", "rig.dat");
  ASSERT_EQ(Shown(), (Shape{{1}, {1, 1}, {1}, {2}, {1}})) << Lines();
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "Delete merged data file \"rig.dat\" ?");
  Pick(ModMenus::FileMenu, "New Group");
  Record(1, 1);
  ASSERT_NE(ReopenedLastSeries(), nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(H().ViveroRoot), 6);
  for (int32_t g = 1; g <= 6; ++g) {
    void* group = Tree::Get(H().ViveroRoot, g);
    EXPECT_EQ(static_cast<const GroupRecord*>(group)->GroupCount, g) << "group " << g;
    // The label the exports name a series by ("Series_" and it).
    char label[64] = {};
    TreeTools::AppendLabel(Tree::Get(group, 1), label);
    EXPECT_EQ(std::string(label), std::to_string(g) + "_1") << "group " << g;
  }
}

// "Merge..." of an experiment written before solutions moved to the traces
// and holdings into the sweeps (its data root's upgrade flags 0): the
// merged series are brought up to date as an opened file of that age is,
// although the open experiment's own root needs nothing. Its sweeps'
// solution numbers go to their traces, and every sweep's holding table
// takes the holding of the stimulus channel on each output (here the one
// channel on output 0), as the file holds them when it is opened again.
TEST_F(FileMenuRig, MergingAnOlderExperimentUpgradesItsSeries) {
  Record(1, 2);
  PickChoosing("New...", "older");
  Record(1, 2);
  auto* older = static_cast<SeriesRecord*>(Tree::SearchLast(H().ViveroRoot, 2));
  ASSERT_NE(older, nullptr);
  StoreSolutionsAndHoldingsAsAnOlderVersion(older);

  PickChoosing("Open Modify...", "rig.dat");
  ASSERT_EQ(Shown(), (Shape{{2}}));
  ASSERT_EQ(H().ViveroRoot->UpgradeFlags, 7);
  Alert::QueueAnswers({2});
  PickChoosing("Merge...", "older.dat");
  ASSERT_EQ(Shown(), (Shape{{2}, {2}}));
  SeriesRecord* merged = ReopenedLastSeries();
  ASSERT_NE(merged, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(merged), 2);
  // The stimulation the merged series was recorded with: one channel, on
  // output 0.
  const auto* first = static_cast<const SweepRecord*>(Tree::Get(merged, 1));
  const void* stimulation = Tree::Get(H().StimRoot, first->StimIndex);
  ASSERT_EQ(Tree::Entries(stimulation), 1);
  const auto* channel = static_cast<const Stim::ChannelRecord*>(Tree::Get(stimulation, 1));
  ASSERT_EQ(channel->DacKind, 1);
  ASSERT_EQ(channel->DacChannel, 0);
  for (int32_t w = 1; w <= 2; ++w) {
    SCOPED_TRACE(w);
    const auto* sweep = static_cast<const SweepRecord*>(Tree::Get(merged, w));
    ASSERT_GE(Tree::Entries(sweep), 1);
    for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
      const auto* trace = static_cast<const TraceRecord*>(Tree::Get(sweep, t));
      EXPECT_EQ(trace->IntSolution, 3) << "trace " << t;
      EXPECT_EQ(trace->ExtSolution, 4) << "trace " << t;
    }
    EXPECT_EQ(sweep->Holdings[0], channel->Holding);
    EXPECT_EQ(sweep->Holdings[1], 99.0) << "no channel on output 1";
  }
}

// "Update File" writes the trees that "After Update File" holds back;
// "Close" bundles the experiment: its members go into the data file and
// are removed from beside it, and nothing is open afterwards.
TEST_F(FileMenuRig, UpdateFileWritesTheTreesAndCloseBundles) {
  Setup::Settings.FileFlush = 0;
  Record(1, 2);
  EXPECT_EQ(OnDisk("rig"), Shape{}) << "not before Update File";
  Pick(ModMenus::FileMenu, "Update File");
  EXPECT_EQ(OnDisk("rig"), (Shape{{2}}));
  Record(1, 1);
  EXPECT_EQ(OnDisk("rig"), (Shape{{2}}));

  Pick(ModMenus::FileMenu, "Close");
  EXPECT_FALSE(H().DataFileRec.isOpen);
  EXPECT_FALSE(Enabled("Close"));
  EXPECT_FALSE(Enabled("Update File"));
  const Header h = ReadHeader(File("rig.dat"));
  EXPECT_EQ(h.signature, "DAT2");
  EXPECT_EQ(h.items, 10);
  EXPECT_EQ(h.table[0].length, 3 * kSweepBytes);
  EXPECT_EQ(OnDisk("rig"), (Shape{{2, 1}}));
  for (const char* member : {"rig.pul", "rig.pgf"}) EXPECT_FALSE(Exists(member)) << member;
}

// "New..." named by the descriptor: a counter term's digits are the number
// the name carries, however many there are. A counter of ten digits whose
// value lies beyond 32 bits names its own file, never another counter
// value's ("run_0000000001"); at the counter's last value with that file
// there, New is refused with the reason and the experiment open before
// stays open.
TEST_F(FileMenuRig, NewNamedByTheDescriptorKeepsEveryDigitOfItsCounter) {
  Setup::Settings.AutoName = true;
  Strings::Assign(Setup::Settings.NameDescr, "run_[4294967297]");
  Pick(ModMenus::FileMenu, "New...");
  EXPECT_EQ(Strings::ToStd(H().DataFileName), P("run_4294967297.dat")) << Lines();
  Strings::Assign(Setup::Settings.NameDescr, "run_[9999999998]");
  Pick(ModMenus::FileMenu, "New...");
  EXPECT_EQ(Strings::ToStd(H().DataFileName), P("run_9999999998.dat")) << Lines();
  Record(1, 1);
  // The last value of the counter is taken: counting on would need a digit more.
  Strings::Assign(Setup::Settings.NameDescr, "run_[9999999998]");
  Strings::Assign(Setup::Settings.DataFile, H().DataFileName);
  std::ofstream(P("run_9999999999.dat")) << "x";
  NotebookCapture::ClearLines();
  Pick(ModMenus::FileMenu, "New...");
  EXPECT_TRUE(H().DataFileRec.isOpen);
  EXPECT_EQ(Strings::ToStd(H().DataFileName), P("run_9999999998.dat")) << "the experiment open before stays open";
  EXPECT_TRUE(NotebookHas("Auto-naming failed:   index overflow.")) << Lines();
}

// A bundle whose item table names a member at a place no member can start
// (the marker file's start inverted to a negative number): "Open Modify..."
// does not take the bundle apart as if it had no markers (closing would
// then store it without them); it is refused with the member's read message,
// and the bundle still holds its marker when it is opened again.
TEST_F(FileMenuRig, ABundleMemberAtAPlaceNoMemberStartsIsRefusedNotTakenAsEmpty) {
  Record(1, 1);
  int32_t index = 0;
  char error[256] = {};
  ASSERT_TRUE(MarkerDialog::AddMarker(0, 0, 1.0, "mark", index, error)) << error;
  Pick(ModMenus::FileMenu, "Close");
  Bytes dat = File("rig.dat");
  ASSERT_EQ(ReadHeader(dat).signature, "DAT2");
  ASSERT_GE(ReadHeader(dat).items, 8) << "the bundle lists the marker file";
  const size_t start = 64 + 16 * 7;
  ASSERT_GT(ReadHeader(dat).table[7].length, 0) << "the marker file is in the bundle";
  for (size_t i = start; i < start + 4; ++i) dat[i] = static_cast<uint8_t>(~dat[i]);
  {
    std::ofstream out(P("rig.dat"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(dat.data()), static_cast<std::streamsize>(dat.size()));
  }
  NotebookCapture::ClearLines();
  PickChoosing("Open Modify...", "rig.dat");
  const bool opened = H().DataFileRec.isOpen;
  const int32_t markers = opened && H().MarkerRoot != nullptr ? Tree::Entries(H().MarkerRoot) : -1;
  EXPECT_TRUE(!opened || markers == 1) << "opened with " << markers << " markers" << Lines();
  if (opened) Pick(ModMenus::FileMenu, "Close");
  // The marker is still in the file: a refused file is as it was, and with
  // the start put back it opens with its marker.
  dat = File("rig.dat");
  if (!opened) {
    for (size_t i = start; i < start + 4; ++i) dat[i] = static_cast<uint8_t>(~dat[i]);
    std::ofstream out(P("rig.dat"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(dat.data()), static_cast<std::streamsize>(dat.size()));
  }
  PickChoosing("Open Read Only...", "rig.dat");
  ASSERT_TRUE(H().DataFileRec.isOpen) << Lines();
  ASSERT_NE(H().MarkerRoot, nullptr);
  EXPECT_EQ(Tree::Entries(H().MarkerRoot), 1) << "the marker kept" << Lines();
}

// A kept-apart experiment whose stimulus tree file holds a negative version
// (-16, in its 32 bits and in its first 16): a version the program cannot
// take is refused as the file it is, never read as another version (0) and
// asked about or reported as the older program's format.
TEST_F(FileMenuRig, ATreeFileOfANegativeVersionIsRefusedWithoutTakingItForAnother) {
  Setup::Settings.UseBundle = false;
  Record(1, 1);
  Pick(ModMenus::FileMenu, "Close");
  Bytes pgf = File("rig.pgf");
  ASSERT_GE(pgf.size(), 28u);
  ASSERT_EQ(Int32At(pgf, 4), 4) << "four levels: the root record at 24";
  ASSERT_EQ(Int32At(pgf, 24), 1000) << "the version word";
  const uint8_t negative[4] = {0xF0, 0xFF, 0xFF, 0xFF};
  std::copy(negative, negative + 4, pgf.begin() + 24);
  {
    std::ofstream out(P("rig.pgf"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pgf.data()), static_cast<std::streamsize>(pgf.size()));
  }
  Alert::ClearQuestions();
  Alert::ClearMessages();
  NotebookCapture::ClearLines();
  PickChoosing("Open Read Only...", "rig.dat");
  EXPECT_FALSE(H().DataFileRec.isOpen) << Lines();
  for (const auto& q : Alert::Questions()) {
    EXPECT_EQ(q.text.find("version"), std::string::npos) << q.text;
    EXPECT_EQ(q.text.find("Bravik"), std::string::npos) << q.text;
  }
  EXPECT_EQ(Lines().find("Bravik"), std::string::npos) << Lines();
}

// A kept-apart experiment whose data tree file is missing (the program
// ended before the data tree reached the disk) opens for modifying with an
// empty data tree; the Notebook and the marker that its other member files
// hold are the experiment's still: they are loaded, and a series recorded
// into it and its close store them again rather than writing the present
// session's over them.
TEST_F(FileMenuRig, AnExperimentWithoutItsDataTreeFileKeepsItsNotebookAndMarkers) {
  Setup::Settings.UseBundle = false;
  Setup::Settings.NotebookAutoStore = true;
  Record(1, 1);
  TermIO::WriteLine("a line of the recording session");
  int32_t index = 0;
  char error[256] = {};
  ASSERT_TRUE(MarkerDialog::AddMarker(0, 0, 1.0, "mark", index, error)) << error;
  Pick(ModMenus::FileMenu, "Close");
  ASSERT_TRUE(Exists("rig.txt") && Exists("rig.mrk") && Exists("rig.pul"));
  const Bytes txt = File("rig.txt");
  ASSERT_NE(std::string(txt.begin(), txt.end()).find("a line of the recording session"), std::string::npos);
  std::filesystem::remove(P("rig.pul"));
  // A new session: the Notebook starts empty.
  TermWindow::ClearNotebook();
  PickChoosing("Open Modify...", "rig.dat");
  ASSERT_TRUE(H().DataFileRec.isOpen) << Lines();
  Record(1, 1);
  Pick(ModMenus::FileMenu, "Close");
  const Bytes after = File("rig.txt");
  EXPECT_NE(std::string(after.begin(), after.end()).find("a line of the recording session"), std::string::npos)
      << "the experiment's Notebook kept";
  PickChoosing("Open Read Only...", "rig.dat");
  ASSERT_TRUE(H().DataFileRec.isOpen) << Lines();
  ASSERT_NE(H().MarkerRoot, nullptr);
  EXPECT_EQ(Tree::Entries(H().MarkerRoot), 1) << "the marker kept";
}

// "New Group" numbers its group with the experiment number; "New
// Experiment" with experiment number 4 makes "E-5" (here by renumbering
// the new group, still empty) and leaves 5 as the next number. The next
// series lands in it. Without an open file the Notebook says so.
TEST_F(FileMenuRig, NewGroupAndNewExperimentNumberTheirGroups) {
  Record(1, 1);
  Setup::Settings.NextExpNumber = 4;
  NotebookCapture::ClearLines();
  Pick(ModMenus::FileMenu, "New Group");
  EXPECT_TRUE(NotebookHas("New Group \"E-4\" created. ")) << Lines();
  EXPECT_EQ(Shown(), (Shape{{1}, {}}));
  Pick(ModMenus::FileMenu, "New Experiment");
  EXPECT_TRUE(NotebookHas("New Experiment \"E-5\" created. ")) << Lines();
  EXPECT_EQ(Setup::Settings.NextExpNumber, 5);
  EXPECT_EQ(Shown(), (Shape{{1}, {}}));
  EXPECT_EQ(GroupLabel(2), "E-5");
  Record(1, 2);

  ASSERT_NE(ReopenedLastSeries(), nullptr) << Lines();
  EXPECT_EQ(OnDisk("rig"), (Shape{{1}, {2}}));
  EXPECT_EQ(GroupLabel(2), "E-5");

  Pick(ModMenus::FileMenu, "Close");
  NotebookCapture::ClearLines();
  Pick(ModMenus::FileMenu, "New Group");
  EXPECT_TRUE(NotebookHas("Cannot create new Group: no open file. ")) << Lines();
}

// "Convert To PPC Format" turns every stored 16-bit sample big-endian in
// place; the way back is offered only then, and "Convert To Intel Format"
// gives the original bytes again. Sweeps recorded afterwards are stored
// beside them and every series reads back as recorded.
TEST_F(FileMenuRig, ConvertingToTheOtherByteOrderAndBack) {
  Record(1, 2);
  const Bytes intel = Samples();
  auto* first = static_cast<SeriesRecord*>(Tree::SearchLast(H().ViveroRoot, 2));
  const std::vector<double> samples = StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(first, 2), 1)));
  EXPECT_TRUE(Enabled("Convert To PPC Format"));
  EXPECT_FALSE(Enabled("Convert To Intel Format")) << "already this machine's order";

  NotebookCapture::ClearLines();
  Pick(ModMenus::FileMenu, "Convert To PPC Format");
  EXPECT_TRUE(NotebookHas("  ## This data file was successfully converted to PPC format. ## ")) << Lines();
  const Bytes ppc = Samples();
  Bytes swapped = intel;
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  EXPECT_TRUE(ppc == swapped) << "every sample byte-reversed";
  EXPECT_TRUE(Enabled("Convert To Intel Format"));

  NotebookCapture::ClearLines();
  Pick(ModMenus::FileMenu, "Convert To Intel Format");
  EXPECT_TRUE(NotebookHas("  ## This data file was successfully converted to Intel format. ## ")) << Lines();
  const Bytes back = Samples();
  EXPECT_TRUE(back == intel) << "the original bytes again";
  EXPECT_FALSE(Enabled("Convert To Intel Format"));

  Pick(ModMenus::FileMenu, "Convert To PPC Format");
  Record(1, 2);
  SeriesRecord* last = ReopenedLastSeries();
  ASSERT_NE(last, nullptr) << Lines();
  EXPECT_EQ(OnDisk("rig"), (Shape{{2, 2}}));
  auto* reread = static_cast<SeriesRecord*>(Tree::Get(Tree::Get(H().ViveroRoot, 1), 1));
  EXPECT_EQ(StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(reread, 2), 1))), samples);
}

// Deleting the reference series from the Replay menu of an experiment open
// for modifying, in this machine's byte order: the File menu now offers
// the conversion to this machine's own order (which compacts the gaps the
// deletion left), and Display > "Subtract Ref. Series" and Replay >
// Reference Series > "Set" are no longer checked, as nothing is left to
// subtract. Both ways of deleting: "Delete" on the target and "  Delete
// Target" on the marked series.
TEST_F(FileMenuRig, DeletingTheReferenceSeriesBringsTheMenusUpToDate) {
  const std::string toOwn =
      std::endian::native == std::endian::little ? "Convert To Intel Format" : "Convert To PPC Format";
  auto checked = [](int32_t menu, const std::string& item) {
    return ModMenus::GetItemChecked(menu, menutest::Item(menu, item));
  };
  const struct {
    const char* file;
    const char* item;
    bool marked;
  } cases[] = {{"plain", "Delete", false}, {"marked", "  Delete Target", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    PickChoosing("New...", c.file);
    Record(2, 2);
    Pick(ModMenus::FileMenu, "Close");
    PickChoosing("Open Modify...", std::string(c.file) + ".dat");
    ASSERT_TRUE(H().Writable) << Lines();
    ASSERT_EQ(Shown(), (Shape{{2, 2}}));
    EXPECT_FALSE(Enabled(toOwn)) << "this machine's order, nothing deleted";

    void* reference = Tree::Get(Tree::Get(H().ViveroRoot, 1), 1);
    TreeProcs::NewSelection(reference, false);
    ModMenus::ExecuteMenuProc(MainMenus::RefSeriesMenu, menutest::Item(MainMenus::RefSeriesMenu, "Set"));
    Pick(MainMenus::DisplayMenu, "Subtract Ref. Series");
    ASSERT_TRUE(checked(MainMenus::RefSeriesMenu, "Set"));
    ASSERT_TRUE(checked(MainMenus::DisplayMenu, "Subtract Ref. Series"));
    if (c.marked) {
      Tree::SetMark(reference, true);
      for (int32_t w = 1; w <= Tree::Entries(reference); ++w) {
        void* sweep = Tree::Get(reference, w);
        Tree::SetMark(sweep, true);
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) Tree::SetMark(Tree::Get(sweep, t), true);
      }
    }
    Alert::QueueAnswers({1});  // "Yes" to the question
    Pick(MainMenus::ReplayMenu, c.item);
    ASSERT_EQ(Shown(), (Shape{{2}})) << Lines();

    EXPECT_TRUE(Enabled(toOwn)) << "entries were deleted";
    EXPECT_TRUE(Enabled(toOwn == "Convert To Intel Format" ? "Convert To PPC Format" : "Convert To Intel Format"));
    EXPECT_FALSE(checked(MainMenus::RefSeriesMenu, "Set"));
    EXPECT_FALSE(checked(MainMenus::DisplayMenu, "Subtract Ref. Series"));
    Pick(ModMenus::FileMenu, "Close");
    EXPECT_FALSE(Enabled(toOwn)) << "nothing open";
  }
}

// Converting to this machine's order after a deletion rebuilds the data
// file into a copy that replaces it. A copy that cannot be made (here the
// data file was cut short behind the program's back: the last sweep's
// samples cannot be read) fails the conversion, and the experiment stays
// open as it was, with the series recorded since it was opened, which the
// trees hold in memory only ("After Update File"), and every sweep before
// the cut read back whole.
TEST_F(FileMenuRig, AConversionWhoseCopyFailsLeavesTheExperimentOpenWithItsSeries) {
  const std::string toOwn =
      std::endian::native == std::endian::little ? "Convert To Intel Format" : "Convert To PPC Format";
  PickChoosing("New...", "cut");
  Record(2, 2);
  Pick(ModMenus::FileMenu, "Close");
  PickChoosing("Open Modify...", "cut.dat");
  ASSERT_TRUE(H().Writable) << Lines();
  Setup::Settings.FileFlush = 0;  // "After Update File"
  TreeProcs::NewSelection(Tree::Get(Tree::Get(H().ViveroRoot, 1), 1), false);
  Alert::QueueAnswers({1});  // "Yes" to the question
  Pick(MainMenus::ReplayMenu, "Delete");
  Record(1, 3);
  ASSERT_EQ(Shown(), (Shape{{2, 3}})) << Lines();
  ASSERT_TRUE(Enabled(toOwn)) << "entries were deleted";

  FileIO::FlushDataFile();
  const auto* last = static_cast<const TraceRecord*>(
      Tree::Get(Tree::Get(Tree::Get(Tree::Get(H().ViveroRoot, 1), 2), 3), 1));
  std::filesystem::resize_file(P("cut.dat"), static_cast<uintmax_t>(last->DataOffset + kSweepBytes / 2));
  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  Alert::QueueAnswers({3});  // "Rebuild"
  Pick(ModMenus::FileMenu, toOwn);
  Alert::QueueAnswers({});
  EXPECT_TRUE(NotebookHas("  ## Rebuild failed!                           ## ")) << Lines();
  ASSERT_TRUE(H().DataFileRec.isOpen) << "the experiment stays open" << Lines();
  ASSERT_TRUE(H().Writable);
  ASSERT_EQ(Shown(), (Shape{{2, 3}})) << "the series recorded since it was opened" << Lines();
  void* series = Tree::Get(Tree::Get(H().ViveroRoot, 1), 2);
  for (int32_t w = 1; w <= 2; ++w) {
    const auto* trace = static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, w), 1));
    EXPECT_EQ(StoredSamples(trace).size(), static_cast<size_t>(kPoints)) << "sweep " << w;
  }
  FileIO::CloseFiles(false);
}

// Closing the experiment while its reference series is subtracted: the
// reference goes with the experiment, and so does its subtraction. The
// experiment opened again shows its sweeps whole, not refused for want of
// a reference, and "Subtract Ref. Series" is unchecked.
TEST_F(FileMenuRig, ClosingTakesTheReferenceSubtractionAlong) {
  Record(2, 1);
  TreeProcs::NewSelection(Tree::Get(Tree::Get(H().ViveroRoot, 1), 1), false);
  ModMenus::ExecuteMenuProc(MainMenus::RefSeriesMenu, menutest::Item(MainMenus::RefSeriesMenu, "Set"));
  Pick(MainMenus::DisplayMenu, "Subtract Ref. Series");
  ASSERT_TRUE(Setup::Settings.SubRefSeries);

  Pick(ModMenus::FileMenu, "Close");
  EXPECT_FALSE(ModMenus::GetItemChecked(MainMenus::DisplayMenu,
                                        menutest::Item(MainMenus::DisplayMenu, "Subtract Ref. Series")));
  PickChoosing("Open Modify...", "rig.dat");
  ASSERT_EQ(Shown(), (Shape{{1, 1}})) << Lines();
  NotebookCapture::ClearLines();
  void* series = Tree::Get(Tree::Get(H().ViveroRoot, 1), 2);
  void* sweep = Tree::Get(series, 1);
  TreeProcs::NewSelection(sweep, false);
  Pick(MainMenus::ReplayMenu, "Show");
  EXPECT_FALSE(NotebookHas("No Reference Series selected to be subtracted!")) << Lines();
  int32_t first = 0, count = 0;
  const auto* trace = static_cast<const TraceRecord*>(Tree::Get(sweep, 1));
  EXPECT_NE(Display::GetTraceData(series, sweep, trace, false, first, count), nullptr);
  EXPECT_EQ(count, kPoints);
}


// "Merge..." into an experiment on a disk that has filled up, its trees
// written only by Update File and the close ("After Update File"): the
// series recorded until the disk was full lives in memory only, and the
// Update File that the merge runs first cannot write it (the user answers
// "Abort"). However far the merge then gets before the disk refuses it,
// the experiment stays open with that series, and once the user has made
// room its close stores it: it opens again with every sweep, each read
// back whole from the data file. The room left on the disk differs from
// case to case (4 KB apart), so that the merge stops at its different
// writes.
TEST_F(FileMenuRig, AMergeOntoAFullDiskKeepsTheSeriesRecordedBeforeIt) {
  PickChoosing("New...", "other");
  Record(1, 2);
  Pick(ModMenus::FileMenu, "Close");
  ASSERT_TRUE(Exists("other.dat"));
  Setup::Settings.FileFlush = 0;  // "After Update File"
  for (int32_t room = 16384; room <= 40960; room += 4096) {
    SCOPED_TRACE(std::to_string(room / 1024) + " KB made free");
    const std::string folder = P("small" + std::to_string(room / 1024));
    smalldisk::SmallDisk small;
    std::string why;
    if (!small.Mount(folder, "128k", why)) GTEST_SKIP() << why << ": the full disk is not made";
    const auto ballast = [&](size_t bytes) {
      std::filesystem::remove(folder + "/ballast");
      std::ofstream(folder + "/ballast", std::ios::binary) << std::string(bytes, 'x');
    };
    ballast(65536);
    Strings::AssignStd(Setup::Settings.DataFile, folder + "/run");
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
    Record(1, 200);
    const Shape recorded = Shown();
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_EQ(recorded[0].size(), 1u);
    ASSERT_GT(recorded[0][0], 0);
    ASSERT_LT(recorded[0][0], 200) << "the disk filled up";

    ballast(65536 - static_cast<size_t>(room));
    Alert::QueueAnswers(std::vector<int32_t>(40, 2));  // "Abort" to every member file
    PickChoosing("Merge...", "other.dat");
    Alert::QueueAnswers({});
    ASSERT_TRUE(H().DataFileRec.isOpen) << Lines();
    const Shape shown = Shown();
    ASSERT_FALSE(shown.empty());
    ASSERT_FALSE(shown[0].empty()) << "the recorded series is kept" << Lines();
    EXPECT_EQ(shown[0][0], recorded[0][0]) << Lines();

    std::filesystem::remove(folder + "/ballast");
    Pick(ModMenus::FileMenu, "Close");
    ASSERT_FALSE(H().DataFileRec.isOpen) << Lines();
    Strings::AssignStd(Setup::Settings.DataFile, folder + "/run");
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Lines();
    const Shape back = Shown();
    ASSERT_FALSE(back.empty());
    ASSERT_FALSE(back[0].empty());
    EXPECT_EQ(back[0][0], recorded[0][0]) << "opened again";
    void* series = Tree::Get(Tree::Get(H().ViveroRoot, 1), 1);
    for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
      const auto* trace = static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, w), 1));
      EXPECT_EQ(StoredSamples(trace).size(), static_cast<size_t>(kPoints)) << "sweep " << w;
    }
    FileIO::CloseFiles(false);
  }
}

// The files of the older program's version 8 as it writes them: "<stem>.pgf"
// with one stimulation sampled at `interval` ("IV", one sweep, one constant
// segment), "<stem>.pul" with one series of one sweep of kV8Points 16-bit
// samples (100, 101, ...) of this machine's byte order at the start of
// "<stem>.dat", scaled by `factor`, with `zero` as its zero offset, an
// average of `averaged` sweeps; beside them the amplifier file a merge needs
// (the open experiment's).
constexpr int32_t kV8Points = 700;

void WriteVersionEightSet(const std::string& stem, double interval, double factor, double zero, int32_t averaged) {
  Convert8to9::InitOldModules();
  Tree::TreeDescriptor* stim = Tree::Define("TestStimV8.KD", StimV8::Levels, StimV8::RamSizes, StimFileV8::FileSizes,
                                            StimFileV8::FileToRam, StimFileV8::RamToFile, TreeFileModule::RecordInit);
  ASSERT_NE(stim, nullptr);
  auto* stimRoot = static_cast<StimV8::StimV8Root*>(Tree::Create(stim, nullptr));
  stimRoot->Version = 8;
  auto* st = static_cast<StimV8::StimV8Stimulation*>(Tree::Create(stim, stimRoot));
  Strings::Assign(st->EntryName, "IV");
  st->SampleInterval = interval;
  st->NumberSweeps = 1;
  st->NumberChannels = 1;
  Strings::Assign(st->StimUnit1, "A");
  auto* segment = static_cast<StimV8::StimV8Segment*>(Tree::Create(stim, st));
  segment->SegmentClass = 0;
  segment->Duration = 0.07;
  segment->DeltaVFactor = segment->DeltaTFactor = 1.0;
  EXPECT_EQ(TreeFiles::Store(Strings::CStr::Of(stem + ".pgf"), nullptr, stim, true), 0) << Tree::Error;
  Tree::Shutdown(stim);

  Tree::TreeDescriptor* data =
      Tree::Define("TestViveroV8.KD", ViveroV8::Levels, ViveroV8::RamSizes, ViveroFileV8::FileSizes,
                   ViveroFileV8::FileToRam, ViveroFileV8::RamToFile, TreeFileModule::RecordInit);
  ASSERT_NE(data, nullptr);
  auto* root = static_cast<ViveroV8::ViveroV8Root*>(Tree::Create(data, nullptr));
  root->Version = 8;
  auto* group = static_cast<ViveroV8::ViveroV8Group*>(Tree::Create(data, root));
  group->ExpNumber = 1;
  auto* series = static_cast<ViveroV8::ViveroV8Series*>(Tree::Create(data, group));
  Strings::Assign(series->Unit1, "A");
  auto* sweep = static_cast<ViveroV8::ViveroV8Sweep*>(Tree::Create(data, series));
  sweep->StimIndex = 1;
  sweep->SweepCount = 1;
  sweep->SweepInt16 = averaged;
  sweep->DataOffset = 0;
  sweep->DataPoints = kV8Points;
  sweep->DataFactor1 = factor;
  sweep->TraceParams[4] = zero;
  sweep->SweepFlags = std::endian::native == std::endian::little ? 16 : 0;  // bit 4: little-endian samples
  EXPECT_EQ(TreeFiles::Store(Strings::CStr::Of(stem + ".pul"), nullptr, data, true), 0) << Tree::Error;
  Tree::Shutdown(data);

  std::vector<int16_t> samples(kV8Points);
  for (int32_t i = 0; i < kV8Points; ++i) samples[static_cast<size_t>(i)] = static_cast<int16_t>(100 + i);
  std::ofstream(stem + ".dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(2 * samples.size()));
  ASSERT_NE(StimBase::State.DataFile.AmplTree, nullptr);
  EXPECT_EQ(TreeFiles::Store(Strings::CStr::Of(stem + ".amp"), nullptr, StimBase::State.DataFile.AmplTree, false), 0);
}

// "Merge..." of a version-8 file set whose traces have no sample interval,
// scale, zero or average count a trace can hold (an interval of 0, below 0,
// NaN or infinite; a factor of 0 or NaN; an infinite zero offset; an average
// of fewer than no sweeps) is refused with
// its reason in the Notebook, and the open experiment keeps only what it
// had: no trace is converted into one whose samples all lie at one time,
// run backwards or stand for no number. A sound set merged after them
// gives its trace its interval and its samples.
TEST_F(FileMenuRig, AVersionEightSetWhoseTracesHaveNumbersNoTraceCanHoldIsNotMerged) {
  Record(1, 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string interval = "  -> Error: sample interval is no positive finite number";
  const std::string notFinite = "  -> Error: data scaling factor or offset is no finite number";
  struct Row {
    const char* name;
    double interval, factor, zero;
    int32_t averaged;
    std::string refusal;  // empty: merged
  };
  const Row rows[] = {
      {"interval0", 0.0, 1e-12, 0.0, 1, interval},
      {"intervalBelow0", -1e-4, 1e-12, 0.0, 1, interval},
      {"intervalNaN", nan, 1e-12, 0.0, 1, interval},
      {"intervalInfinite", inf, 1e-12, 0.0, 1, interval},
      {"factor0", 1e-4, 0.0, 0.0, 1, "  -> Error: data scaling factor is 0"},
      {"factorNaN", 1e-4, nan, 0.0, 1, notFinite},
      {"factorInfinite", 1e-4, -inf, 0.0, 1, notFinite},
      {"zeroInfinite", 1e-4, 1e-12, inf, 1, notFinite},
      {"zeroNaN", 1e-4, 1e-12, nan, 1, notFinite},
      {"averagedBelow0", 1e-4, 1e-12, 0.0, -3, "  -> Error: average count below 0"},
      {"sound", 2e-4, 1e-12, 0.0, 3, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteVersionEightSet(P(row.name), row.interval, row.factor, row.zero, row.averaged);
    const Shape before = Shown();
    NotebookCapture::ClearLines();
    if (row.refusal.empty()) Alert::QueueAnswers({2});  // the merged file is not deleted
    PickChoosing("Merge...", std::string(row.name) + ".dat");
    if (!row.refusal.empty()) {
      EXPECT_EQ(Shown(), before) << Lines();
      EXPECT_TRUE(NotebookHas(row.refusal)) << Lines();
      continue;
    }
    Shape merged = before;
    merged.push_back({1});
    ASSERT_EQ(Shown(), merged) << Lines();
  }
  SeriesRecord* last = ReopenedLastSeries();
  ASSERT_NE(last, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(H().ViveroRoot), 2) << "only the sound set was merged";
  const auto* trace = static_cast<const TraceRecord*>(Tree::Get(Tree::Get(last, 1), 1));
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->XInterval, 2e-4);
  EXPECT_EQ(trace->AverageCount, 3);
  std::vector<double> expected;
  for (int32_t i = 0; i < kV8Points; ++i) expected.push_back((100 + i) * 1e-12);
  EXPECT_EQ(StoredSamples(trace), expected);
}

}  // namespace filemenurig

namespace filemenurig {

// An experiment file met faulty when the user opens it: the bundle, or one
// file of the kept-apart set (its ".dat" or one member tree), missing,
// empty, cut to half, with 16 bytes inverted in the header, in a tree or in
// the samples, or a folder in its place; opened with "Open Read Only...",
// "Open Modify..." or merged into an experiment open for modifying. Every
// case starts from the same good files, recorded once: "rig" bundled with
// 2 sweeps, "apart" kept apart with 2 sweeps, "host" kept apart with 1.
class FileOpenFaults : public FileMenuRig {
 protected:
  void TearDown() override {
    FileMenuRig::TearDown();
    StimBase::State.GlpMode = false;
  }

  enum class Open { ReadOnly, Modify, Merge };
  // Where the 16 inverted bytes of a damaged file lie: in the header (item
  // count, byte order, writer mark, format word, check sum), in a tree (the
  // middle of the bundle's data tree item, or of a member file) or in the
  // samples (the middle of the raw data).
  enum class Spot { Header, Tree, Samples };
  // What the user meets: "" nothing said and the file opened (merged), else
  // the text of the message (or the Notebook line) that refuses it.
  struct Outcome {
    const char* message;
    bool opens;
  };
  static constexpr Outcome kOpens{"", true};
  static Outcome Refused(const char* message) { return {message, false}; }

  struct Case {
    const char* file;
    filefaults::Fault fault;
    Spot spot;
    Outcome readOnly, modify, merge;
  };

  // Every file in the test's folder, by name.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(P(""))) {
      if (e.is_regular_file()) files[e.path().filename().string()] = filefaults::Content(e.path().string());
    }
    return files;
  }
  void Restore(const std::map<std::string, std::string>& files) const {
    for (const auto& e : std::filesystem::directory_iterator(P(""))) std::filesystem::remove_all(e.path());
    for (const auto& [name, bytes] : files) filefaults::Write(P(name), bytes);
  }
  // The case's fault injected into its file; what is on disk afterwards.
  std::string Inject(const Case& c) const {
    const std::string path = P(c.file);
    if (c.fault != filefaults::Fault::Damaged) return filefaults::Inject(path, c.fault);
    const size_t size = filefaults::Content(path).size();
    const Header h = ReadHeader(File(c.file));
    const bool bundle = h.signature == "DAT2";
    switch (c.spot) {
      case Spot::Header: return filefaults::InjectAt(path, 48);
      case Spot::Samples:
        return filefaults::InjectAt(path, 256 + (bundle ? static_cast<size_t>(h.table[0].length) : size - 256) / 2 - 8);
      case Spot::Tree:
        if (bundle) return filefaults::InjectAt(path, static_cast<size_t>(h.table[1].start + h.table[1].length / 2 - 8));
        return filefaults::Inject(path, c.fault);
    }
    return {};
  }
  // Whether the text was said: an alert, a question or a Notebook line.
  static bool Said(const std::string& text) {
    for (const auto& m : Alert::Messages()) {
      if (m.find(text) != std::string::npos) return true;
    }
    for (const auto& q : Alert::Questions()) {
      if (q.text.find(text) != std::string::npos) return true;
    }
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  static std::string Said() {
    std::string out;
    for (const auto& m : Alert::Messages()) out += "\n alert: " + m;
    for (const auto& q : Alert::Questions()) out += "\n question: " + q.text;
    return out;
  }
  // The files of the set `stem` names (a backup copy, ".bak", aside).
  static std::map<std::string, std::string> SetOf(const std::map<std::string, std::string>& files,
                                                  const std::string& stem) {
    std::map<std::string, std::string> set;
    for (const auto& [name, bytes] : files) {
      if (name.rfind(stem + ".", 0) == 0 && name != stem + ".bak") set[name] = bytes;
    }
    return set;
  }
};

TEST_F(FileOpenFaults, AFaultyExperimentIsRefusedOrOpensWithWhatItHoldsAndStaysAsTheFaultLeftIt) {
  using filefaults::Fault;
  Record(1, 2);
  Pick(ModMenus::FileMenu, "Close");
  Setup::Settings.UseBundle = false;
  for (const char* stem : {"apart", "host"}) {
    PickChoosing("New...", stem);
    Record(1, std::string(stem) == "apart" ? 2 : 1);
    Pick(ModMenus::FileMenu, "Close");
  }
  const auto good = Snapshot();
  ASSERT_EQ(ReadHeader(File("rig.dat")).signature, "DAT2");
  for (const char* member : {"apart.pul", "apart.pgf", "apart.amp", "apart.sol", "apart.onl", "apart.mrk"}) {
    ASSERT_TRUE(good.count(member)) << member;
  }

  const Outcome chooser = Refused("FileSelector error: -43");
  const auto missingTree = [](const char* ext) {
    static std::vector<std::string> texts;
    texts.push_back(std::string("Error opening \"apart.") + ext + "\": Tree.Load - opening file failed");
    return Refused(texts.back().c_str());
  };
  const auto emptyTree = [](const char* ext) {
    static std::vector<std::string> texts;
    texts.push_back(std::string("Error opening \"apart.") + ext + "\": Tree.Load - reading magic number failed");
    return Refused(texts.back().c_str());
  };
  const Outcome pulCut = Refused("Error reading Vivero Tree: Tree.LoadRecord: number of children exceeds the file");
  const Outcome pgfCut = Refused("Error reading Stim Tree: Tree.LoadRead failed (1): end of file");
  const Outcome treesMissing{"The experiment's tree files are missing: it was opened with an empty data tree.", true};
  const Outcome ampEmpty = Refused("Error reading Amplifier Tree: Tree.Load - reading magic number failed");
  const Outcome ampCut = Refused("Error reading Amplifier Tree: Tree.LoadRecord: number of children exceeds the file");
  const Outcome noAmp = Refused("Cannot merge: ");
  const Outcome solEmpty = Refused("Error reading Solution Tree: Tree.Load - reading magic number failed");
  const Outcome solCut = Refused("Error reading Solution Tree: Tree.LoadRead failed (1): end of file");
  const Outcome solNeeded =
      Refused("Error - This file has no solution file, yet one is require, when \"Solution Base\" is active.");
  const Outcome onlEmpty = Refused("Error reading Analysis-Plot Tree: Tree.Load - reading magic number failed");
  const Outcome onlCut =
      Refused("Error reading Analysis-Plot Tree: Tree.LoadRecord: number of children exceeds the file");
  const Outcome mrkEmpty = Refused("Error reading Marker Tree: Tree.Load - reading magic number failed");
  const Outcome mrkCut = Refused("Error reading Marker Tree: Tree.Load - reading level sizes failed");
  const Outcome mrkLevels = Refused("Error reading Marker Tree: Tree.Load - illegal number of levels");
  const Outcome noHeader = Refused("Error reading file header: end of file");
  const Outcome beyondEnd = Refused("Open data file failed: write pointer points beyond file end!");
  // An emptied bundle opened for modifying is taken for a file the program
  // was creating when it ended: it gets an empty header.
  const Outcome emptyDatRepaired{"The data file had no header: it was given an empty one.", true};
  const Spot t = Spot::Tree;
  const Case cases[] = {
      {"rig.dat", Fault::Missing, t, chooser, chooser, chooser},
      {"rig.dat", Fault::Unreadable, t, chooser, chooser, chooser},
      {"rig.dat", Fault::Empty, t, Refused("Error opening \"rig.pgf\": Tree.Load - opening file failed"),
       emptyDatRepaired, noHeader},
      {"rig.dat", Fault::CutShort, t, pulCut, pulCut, pulCut},
      // The damaged format word makes no header of it: the file is taken by
      // its signature for a bundle without items.
      {"rig.dat", Fault::Damaged, Spot::Header, Refused("Error reading Vivero Tree: Tree.Load - opening file failed"),
       Refused("Error reading Vivero Tree: Tree.Load - opening file failed"), noAmp},
      // Inside a record, and in the samples: no check sum outside GLP tells.
      {"rig.dat", Fault::Damaged, t, kOpens, kOpens, kOpens},
      {"rig.dat", Fault::Damaged, Spot::Samples, kOpens, kOpens, kOpens},
      {"apart.dat", Fault::Missing, t, chooser, chooser, chooser},
      {"apart.dat", Fault::Unreadable, t, chooser, chooser, chooser},
      {"apart.dat", Fault::Empty, t, beyondEnd, Refused("This data file can only be opened read-only."), noHeader},
      {"apart.dat", Fault::CutShort, t, beyondEnd, beyondEnd, Refused("Compacting Data File failed.")},
      {"apart.dat", Fault::Damaged, Spot::Header, kOpens, kOpens, kOpens},
      {"apart.dat", Fault::Damaged, Spot::Samples, kOpens, kOpens, kOpens},
      // Without its data tree file the set is taken for one whose trees
      // never reached the disk (the program ended in its first series): it
      // opens with an empty data tree, the samples kept, the members beside
      // them kept too.
      {"apart.pul", Fault::Missing, t, treesMissing, treesMissing, missingTree("pul")},
      {"apart.pul", Fault::Unreadable, t, treesMissing, treesMissing, missingTree("pul")},
      {"apart.pul", Fault::Empty, t, emptyTree("pul"), emptyTree("pul"), emptyTree("pul")},
      {"apart.pul", Fault::CutShort, t, pulCut, pulCut, pulCut},
      {"apart.pul", Fault::Damaged, t, kOpens, kOpens, kOpens},
      {"apart.pgf", Fault::Missing, t, missingTree("pgf"), missingTree("pgf"), missingTree("pgf")},
      {"apart.pgf", Fault::Unreadable, t, missingTree("pgf"), missingTree("pgf"), missingTree("pgf")},
      {"apart.pgf", Fault::Empty, t, emptyTree("pgf"), emptyTree("pgf"), emptyTree("pgf")},
      {"apart.pgf", Fault::CutShort, t, pgfCut, pgfCut, pgfCut},
      {"apart.pgf", Fault::Damaged, t, kOpens, kOpens, kOpens},
      // A missing amplifier tree is rebuilt from the data tree, as for an
      // older file; opened for modifying, the file brings none.
      {"apart.amp", Fault::Missing, t, kOpens, kOpens, noAmp},
      {"apart.amp", Fault::Unreadable, t, kOpens, kOpens, noAmp},
      {"apart.amp", Fault::Empty, t, ampEmpty, emptyTree("amp"), ampEmpty},
      {"apart.amp", Fault::CutShort, t, ampCut, ampCut, ampCut},
      {"apart.amp", Fault::Damaged, t, kOpens, kOpens, kOpens},
      {"apart.sol", Fault::Missing, t, kOpens, solNeeded, kOpens},
      {"apart.sol", Fault::Unreadable, t, kOpens, solNeeded, kOpens},
      {"apart.sol", Fault::Empty, t, solEmpty, solEmpty, solEmpty},
      {"apart.sol", Fault::CutShort, t, solCut, solCut, solCut},
      {"apart.sol", Fault::Damaged, t, kOpens, kOpens, kOpens},
      {"apart.onl", Fault::Missing, t, kOpens, kOpens, kOpens},
      {"apart.onl", Fault::Unreadable, t, kOpens, kOpens, kOpens},
      {"apart.onl", Fault::Empty, t, onlEmpty, onlEmpty, onlEmpty},
      {"apart.onl", Fault::CutShort, t, onlCut, onlCut, onlCut},
      {"apart.onl", Fault::Damaged, t, kOpens, kOpens, kOpens},
      {"apart.mrk", Fault::Missing, t, kOpens, kOpens, kOpens},
      {"apart.mrk", Fault::Unreadable, t, kOpens, kOpens, kOpens},
      {"apart.mrk", Fault::Empty, t, mrkEmpty, mrkEmpty, mrkEmpty},
      {"apart.mrk", Fault::CutShort, t, mrkCut, mrkCut, mrkCut},
      // The marker file is small: its middle is its header's level count.
      {"apart.mrk", Fault::Damaged, t, mrkLevels, mrkLevels, mrkLevels},
  };
  for (const Open open : {Open::ReadOnly, Open::Modify, Open::Merge}) {
    const char* item = open == Open::ReadOnly ? "Open Read Only..." : open == Open::Modify ? "Open Modify..." : "Merge...";
    for (const Case& c : cases) {
      const Outcome& expected = open == Open::ReadOnly ? c.readOnly : open == Open::Modify ? c.modify : c.merge;
      SCOPED_TRACE(std::string(item) + " " + c.file + " " + filefaults::NameOf(c.fault) +
                   (c.fault == Fault::Damaged ? " at " + std::to_string(static_cast<int>(c.spot)) : ""));
      Restore(good);
      const std::string file = c.file;
      const std::string stem = file.substr(0, file.find('.'));
      const std::string left = Inject(c);
      const auto before = SetOf(Snapshot(), stem);
      // The experiment open before: "host", open for modifying to merge into.
      PickChoosing(open == Open::Merge ? "Open Modify..." : "Open Read Only...", "host.dat");
      ASSERT_EQ(Shown(), (Shape{{1}})) << Lines();
      NotebookCapture::ClearLines();
      Alert::ClearMessages();
      Alert::ClearQuestions();
      Alert::QueueAnswers({2});  // "No": the merged file is not deleted
      PickChoosing(item, stem + ".dat");
      chosen_.clear();  // a chooser that refuses the name is cancelled

      if (expected.message[0] != 0) {
        EXPECT_TRUE(Said(expected.message)) << expected.message << Said() << Lines();
      } else {
        EXPECT_TRUE(Alert::Messages().empty()) << Said();
      }
      // A refusal by the chooser keeps the experiment open before; a failed
      // open leaves none; a refused merge keeps the host as it was.
      Shape shown;
      if (open == Open::Merge) {
        shown = expected.opens ? Shape{{1}, {2}} : Shape{{1}};
      } else if (expected.opens) {
        shown = std::string(expected.message).empty() ? Shape{{2}} : Shape{{}};
      } else if (&expected.message[0] == &chooser.message[0]) {
        shown = Shape{{1}};
      }
      EXPECT_EQ(Shown(), shown) << Lines() << Said();
      EXPECT_EQ(H().DataFileRec.isOpen, !shown.empty());

      // On disk: the faulty file exactly as the fault left it, the rest of
      // its set unchanged; after a failed open also once the experiment open
      // is closed. Only a successful "Open Modify" of a bundle writes it: it
      // is taken apart.
      const bool written = open == Open::Modify && expected.opens && stem == "rig";
      if (!written) {
        EXPECT_EQ(filefaults::Exists(P(file)), c.fault != Fault::Missing);
        EXPECT_TRUE(filefaults::Content(P(file)) == left) << "the faulty file changed";
        EXPECT_TRUE(SetOf(Snapshot(), stem) == before) << "a file of the set changed";
      }
      // A header whose format word is not this version's is converted when
      // it is opened for modifying: a copy of the file is kept first.
      if (open == Open::Modify && c.spot == Spot::Header && c.fault == Fault::Damaged) {
        EXPECT_TRUE(filefaults::Content(P(stem + ".bak")) == left) << "the backup copy";
      }
      if (H().DataFileRec.isOpen) Pick(ModMenus::FileMenu, "Close");
      // Opened for modifying, the experiment is stored at the close; one
      // opened without its data tree holds nothing to store, and its set
      // stays as it was.
      if (!expected.opens || open != Open::Modify || expected.message == treesMissing.message) {
        EXPECT_TRUE(SetOf(Snapshot(), stem) == before) << "a file of the set changed at the close";
        EXPECT_TRUE(std::filesystem::is_directory(P(file)) == (c.fault == Fault::Unreadable));
      }
    }
  }
}

}  // namespace filemenurig

namespace filemenurig {

// Under GLP every tree record and every trace's samples carry a check sum:
// a bundle damaged inside its data tree is refused once the user declines
// the question, and one damaged in the samples of its second sweep opens
// read only (GLP opens nothing for modifying) with that sweep reported
// wherever it is read and never drawn, the first sweep shown whole.
TEST_F(FileOpenFaults, UnderGlpDamagedRecordsAndSamplesAreReportedNeverShown) {
  StimBase::State.GlpMode = true;
  Record(1, 2);
  Pick(ModMenus::FileMenu, "Close");
  const auto good = Snapshot();
  const Header h = ReadHeader(File("rig.dat"));
  ASSERT_EQ(h.signature, "DAT2");
  ASSERT_EQ(h.table[0].length, 2 * kSweepBytes);
  const struct {
    const char* where;
    size_t from;
    bool opens;
    const char* message;
  } cases[] = {
      {"in the data tree", static_cast<size_t>(h.table[1].start + h.table[1].length / 2 - 8), false,
       "Load it anyway?"},
      {"in the second sweep's samples", static_cast<size_t>(256 + kSweepBytes + kSweepBytes / 2), true,
       "CRC Error reading data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Restore(good);
    const std::string left = filefaults::InjectAt(P("rig.dat"), c.from);
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({2});  // "No": not loaded anyway
    PickChoosing("Open Read Only...", "rig.dat");
    EXPECT_TRUE(Said(c.message)) << Said();
    ASSERT_EQ(H().DataFileRec.isOpen, c.opens) << Said();
    if (c.opens) {
      EXPECT_EQ(Shown(), (Shape{{2}}));
      void* series = Tree::Get(Tree::Get(H().ViveroRoot, 1), 1);
      for (int32_t w = 1; w <= 2; ++w) {
        SCOPED_TRACE(w);
        void* sweep = Tree::Get(series, w);
        TreeProcs::NewSelection(sweep, false);
        Alert::ClearMessages();
        Pick(MainMenus::ReplayMenu, "Show");
        int32_t first = 0, count = 0;
        const auto* trace = static_cast<const TraceRecord*>(Tree::Get(sweep, 1));
        const void* data = Display::GetTraceData(series, sweep, trace, false, first, count);
        EXPECT_EQ(data != nullptr, w == 1);
        EXPECT_EQ(count, w == 1 ? kPoints : 0);
        EXPECT_EQ(Said("CRC Error reading data"), w == 2) << Said();
      }
      Pick(ModMenus::FileMenu, "Close");
    } else {
      EXPECT_EQ(Shown(), Shape{});
    }
    EXPECT_TRUE(filefaults::Content(P("rig.dat")) == left) << "the damaged file changed";
  }
}

}  // namespace filemenurig
