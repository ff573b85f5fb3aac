#include "records/TreeFileModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/records/RecordsTestSupport.h"

namespace {

class TreeFileModuleTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    StimFileV8::ModuleInit();
    ViveroFileV8::ModuleInit();
  }
};

// FileSizes is exported and writable: a size the module buffer cannot hold
// (or no size at all) makes the level illegal instead of overrunning it.
TEST_F(TreeFileModuleTest, AFileSizeOutsideTheBufferMakesTheLevelIllegal) {
  const int32_t kept = ViveroFile::FileSizes[2];
  std::vector<uint8_t> record(8192, 0x11);
  for (int32_t size : {TreeFileModule::MaxFileRecord + 1, 0, -4}) {
    ViveroFile::FileSizes[2] = size;
    NotebookCapture::ClearLines();
    void* image = nullptr;
    EXPECT_FALSE(ViveroFile::RamToFile(record.data(), 2, image)) << size;
    EXPECT_FALSE(ViveroFile::FileToRam(record.data(), 2, size, false)) << size;
    EXPECT_EQ(ViveroFile::LoadResult, 3);
    EXPECT_FALSE(ViveroFile::SwapImage(record.data(), 2)) << size;
    EXPECT_EQ(record[0], 0x11) << "the record is left alone";
    ASSERT_EQ(NotebookCapture::Lines().size(), 2u) << size;
    EXPECT_EQ(NotebookCapture::Lines()[0].text, "Fatal error: Illegal Vivero.Tree level!");
  }
  ViveroFile::FileSizes[2] = kept;
  std::vector<uint8_t> series(8192, 0);
  void* image = nullptr;
  EXPECT_TRUE(ViveroFile::RamToFile(series.data(), 2, image));
}

// An image converted to the other byte order carries the checksum that a
// writer of that order computes in GLP mode (the sum of the image's words
// read in that order, stored in that order); without GLP the field is 0 and
// a second conversion gives the writer's image back.
TEST_F(TreeFileModuleTest, SwappedImagesCarryTheOtherByteOrdersChecksum) {
  struct Module {
    const char* name;
    const TreeFileForm& form;
    bool (*swap)(void*, int32_t);
    std::vector<int32_t> crcOffsets;
  } modules[] = {
      {"Vivero", kViveroForm, ViveroFile::SwapImage, {532, 124, 1116, 156, 276}},
      {"Stim", kStimForm, StimFile::SwapImage, {1140, 244, 396, 68}},
  };
  std::mt19937 random(7);
  for (const Module& m : modules) {
    for (int32_t level = 1; level < m.form.levels; ++level) {
      // A record read from a file image of random bytes.
      StimBase::State.GlpMode = false;
      std::vector<uint8_t> record(8192, 0);
      for (int32_t i = 0; i < m.form.fileSizes[level]; ++i) record[i] = static_cast<uint8_t>(random());
      ASSERT_TRUE(m.form.fileToRam(record.data(), level, m.form.fileSizes[level], false));
      for (bool glp : {true, false}) {
        StimBase::State.GlpMode = glp;
        SCOPED_TRACE(std::string(m.name) + " level " + std::to_string(level) + (glp ? " GLP" : ""));
        void* image = nullptr;
        ASSERT_TRUE(m.form.ramToFile(record.data(), level, image));
        const int32_t size = m.form.fileSizes[level];
        const std::vector<uint8_t> native(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
        std::vector<uint8_t> other = native;
        ASSERT_TRUE(m.swap(other.data(), level));
        const size_t at = static_cast<size_t>(m.crcOffsets[level]);
        uint32_t stored = 0;
        for (size_t i = 0; i < 4; ++i) stored = stored << 8 | other[at + i];
        uint32_t sum = 0;
        for (size_t i = 0; i + 4 <= static_cast<size_t>(size); i += 4) {
          if (i == at) continue;
          sum += static_cast<uint32_t>(other[i]) << 24 | static_cast<uint32_t>(other[i + 1]) << 16 |
                 static_cast<uint32_t>(other[i + 2]) << 8 | other[i + 3];
        }
        EXPECT_EQ(stored, glp ? sum : 0u);
        EXPECT_NE(other, native);
        if (!glp) {
          ASSERT_TRUE(m.swap(other.data(), level));
          EXPECT_EQ(other, native) << "back to the writer's own order";
        }
      }
    }
  }
}

// A tree file of the form whose records are random bytes (only the root's
// version word is set), in either byte order: every record has two children
// down to the last level, and the file records have the given sizes.
std::vector<uint8_t> RandomTreeFile(const TreeFileForm& form, const std::vector<int32_t>& sizes, bool swapped,
                                    int32_t versionWidth, int32_t version, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out;
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  auto put32 = [&](int32_t v) {
    if (swapped) v = Bytes::SwappedInt32(v);
    put(&v, 4);
  };
  put32(TreeFiles::Magic);
  put32(form.levels);
  for (int32_t size : sizes) put32(size);
  std::function<void(int32_t)> record = [&](int32_t level) {
    std::vector<uint8_t> bytes(static_cast<size_t>(sizes[level]));
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    if (level == 0 && versionWidth == 2) {
      const int16_t v = swapped ? Bytes::SwappedInt16(static_cast<int16_t>(version)) : static_cast<int16_t>(version);
      std::memcpy(bytes.data(), &v, 2);
    } else if (level == 0) {
      const int32_t v = swapped ? Bytes::SwappedInt32(version) : version;
      std::memcpy(bytes.data(), &v, 4);
    }
    put(bytes.data(), bytes.size());
    const int32_t children = level + 1 < form.levels ? 2 : 0;
    put32(children);
    for (int32_t i = 0; i < children; ++i) record(level + 1);
  };
  record(0);
  return out;
}

// Converting from the loader's read area gives the trees, results, lines,
// questions and markers of the conversion in place, for every tree-file
// module, current and older versions, both byte orders, file records
// shorter than, as long as and longer than the module's, and each checksum
// rule (the random sums fail in GLP mode and in a data file open for
// writing).
TEST_F(TreeFileModuleTest, RecordsConvertFromTheReadAreaAsInPlace) {
  struct Form {
    const char* name;
    const TreeFileForm* form;
    int32_t versionWidth;
    std::vector<int32_t> versions;
    bool checksummed;
  };
  const Form forms[] = {
      {"Stim", &kStimForm, 4, {1000, 9, 500}, true},
      {"Vivero", &kViveroForm, 4, {1000, 500}, true},
      {"StimV8", &kStimV8Form, 2, {8, 6}, false},
      {"ViveroV8", &kViveroV8Form, 2, {8, 6}, false},
  };
  enum Rule { Plain, Glp, Writable };
  uint32_t seed = 1;
  auto check = [&](const Form& f, int32_t version, bool swapped, int32_t delta, Rule rule) {
    SCOPED_TRACE(::testing::Message() << f.name << " v" << version << (swapped ? " swapped" : "") << " file records "
                                      << (delta < 0 ? "shorter" : delta > 0 ? "longer" : "as long")
                                      << " checksum rule " << rule);
    StimBase::State.GlpMode = rule == Glp;
    StimBase::State.DataFile.Writable = rule == Writable;
    std::vector<int32_t> sizes(f.form->fileSizes, f.form->fileSizes + f.form->levels);
    for (int32_t& size : sizes) size = delta < 0 ? std::max(size * 3 / 4, f.versionWidth) : size + delta;
    WriteBytes("random.tree", RandomTreeFile(*f.form, sizes, swapped, f.versionWidth, version, seed++));
    const LoadOutcome inPlace = LoadWith(*f.form, "random.tree", false);
    const LoadOutcome fromImage = LoadWith(*f.form, "random.tree", true);
    if (rule == Plain || !f.checksummed) {
      EXPECT_EQ(inPlace.code, 0) << inPlace.error;
      EXPECT_GT(inPlace.records.size(), 0u);
    } else {
      EXPECT_NE(inPlace.code, 0) << "a random checksum is refused";
    }
    EXPECT_EQ(fromImage.code, inPlace.code);
    EXPECT_EQ(fromImage.error, inPlace.error);
    EXPECT_EQ(fromImage.loadResult, inPlace.loadResult);
    EXPECT_EQ(fromImage.notes, inPlace.notes);
    EXPECT_TRUE(fromImage.records == inPlace.records) << "the loaded records differ";
  };
  for (const Form& f : forms) {
    for (int32_t version : f.versions) {
      for (bool swapped : {false, true}) {
        for (int32_t delta : {-1, 0, 40}) {
          for (Rule rule : {Plain, Glp, Writable}) check(f, version, swapped, delta, rule);
        }
      }
    }
  }
}

}  // namespace
