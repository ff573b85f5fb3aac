// A small valid data tree file, truncated at every byte offset and with every
// byte flipped: each load ends in a clear error with an empty tree, or in a
// consistent tree. Run under the sanitizers, this is what shows that a
// damaged file never crashes the loader or makes it allocate without bound.
// The records convert from the read area, as the program loads them, and
// every outcome equals that of the conversion in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/TreeFiles.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"
#include "tests/records/RecordsTestSupport.h"

namespace {

Tree::TreeDescriptor* DefineDataTree(const char* name, bool fromImage = false) {
  return DefineTree(kViveroForm, name, nullptr, fromImage);
}

// Header links, levels and indexes agree everywhere below node.
bool Consistent(const void* node, int32_t level, const void* parent, int32_t index) {
  const Tree::NodeHeader* h = Tree::HeaderOf(node);
  if (h->Level != level || h->Parent != parent || h->Index != index || h->Children > h->Capacity) return false;
  for (int32_t i = 1; i <= h->Children; ++i) {
    if (!Consistent(Tree::Get(node, i), level + 1, node, i)) return false;
  }
  return true;
}

class TreeFilesDamageTest : public RecordsTest {};

TEST_F(TreeFilesDamageTest, TruncatedAndFlippedFilesFailCleanlyOrLoad) {
  Tree::TreeDescriptor* writer = DefineDataTree("DamageWriter.KD");
  ASSERT_NE(writer, nullptr);
  auto* root = static_cast<ViveroRootRecord*>(Tree::Create(writer, nullptr));
  root->Version = 1000;
  GroupRecord* group = nullptr;
  ASSERT_TRUE(TreeTools::AddGroup(writer, root, group, 7, 0));
  SeriesRecord* series = nullptr;
  ASSERT_TRUE(TreeTools::AddSeries(writer, group, series, 0));
  for (int32_t s = 0; s < 2; ++s) {
    SweepRecord* sweep = nullptr;
    ASSERT_TRUE(TreeTools::AddSweep(writer, series, sweep, 0));
    for (int32_t t = 0; t < 2; ++t) {
      TraceRecord* trace = nullptr;
      ASSERT_TRUE(TreeTools::AddTrace(writer, sweep, trace, 0));
    }
  }
  ASSERT_EQ(TreeFiles::Store(S("good.pul"), nullptr, writer, true), 0);
  Tree::Shutdown(writer);
  const std::vector<uint8_t> good = ReadBytes("good.pul");
  ASSERT_EQ(good.size(), 28u + 644 + 148 + 1732 + 2 * (356 + 2 * 516));

  int32_t loaded = 0, failed = 0;
  auto tryLoad = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
    WriteBytes("damaged.pul", bytes);
    Tree::TreeDescriptor* reader = DefineDataTree("DamageReader.KD", true);
    ASSERT_NE(reader, nullptr);
    int32_t levels = 0, sizes[Vivero::Levels] = {};
    void* r = nullptr;
    Strings::Assign(Tree::Error, "stale");
    const int32_t code = TreeFiles::Load(S("damaged.pul"), nullptr, reader, levels, sizes, r);
    if (code == 0) {
      ++loaded;
      ASSERT_NE(r, nullptr) << what;
      EXPECT_TRUE(Consistent(r, 0, nullptr, 1)) << what;
    } else {
      ++failed;
      EXPECT_EQ(r, nullptr) << what;
      EXPECT_EQ(Tree::GetRoot(reader), nullptr) << what;
      EXPECT_GT(Strings::Length(Tree::Error), 0) << what;
      EXPECT_STRNE(Tree::Error, "stale") << what;
    }
    Tree::Shutdown(reader);
    Alert::ClearQuestions();
    NotebookCapture::ClearLines();
    ClearMarkers();
    EXPECT_TRUE(LoadWith(kViveroForm, "damaged.pul", true) == LoadWith(kViveroForm, "damaged.pul", false)) << what;
  };

  for (size_t cut = 0; cut < good.size(); ++cut) {
    tryLoad(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
            "truncated at " + std::to_string(cut));
  }
  EXPECT_EQ(loaded, 0) << "every truncation misses some record or count";
  for (size_t at = 0; at < good.size(); ++at) {
    for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x80}}) {
      std::vector<uint8_t> bytes = good;
      bytes[at] ^= mask;
      tryLoad(bytes, "byte " + std::to_string(at) + " flipped with " + std::to_string(mask));
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, static_cast<int32_t>(good.size()));
}

}  // namespace
