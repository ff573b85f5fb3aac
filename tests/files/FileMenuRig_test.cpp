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

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "files/FileIO.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "records/Tree.h"
#include "replay/TreeProcs.h"
#include "shell/MainMenus.h"
#include "ui/windows/Alert.h"
#include "tests/protocols/ProtRunRigFixture.h"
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

class FileMenuRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartReplayTree());
    menus_.Install();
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
    menus_.Remove();
    StopReplayTree();
    ProtRunRigFixture::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }

  // The file chooser: the test's folder and the next name typed, then the
  // choose button clicked. Any other dialog: its first item.
  static bool Respond(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void* user) {
    auto* self = static_cast<FileMenuRig*>(user);
    if (ToolkitDialogs::CountDITL(d) >= 6 && ToolkitDialogs::GetDialogItemString(d, 3).rfind("Select ", 0) == 0) {
      self->prompts_.push_back(ToolkitDialogs::GetDialogItemString(d, 3));
      if (self->chosen_.empty()) {
        itemHit = ToolkitDialogs::GetDialogCancelItem(d);
        return true;
      }
      ToolkitDialogs::SetDialogItemText(d, 5, (self->P("") ).c_str());
      ToolkitDialogs::SetDialogItemText(d, 6, self->chosen_.front().c_str());
      self->chosen_.pop_front();
      ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
      return false;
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
  bool NotebookHas(const std::string& text) const {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text == text) return true;
    }
    return false;
  }

  menutest::ProgramMenus menus_;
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

}  // namespace filemenurig
