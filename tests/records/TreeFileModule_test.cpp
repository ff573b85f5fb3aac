#include "records/TreeFileModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/records/RecordsTestSupport.h"

namespace {

class TreeFileModuleTest : public RecordsTest {};

// FileSizes is exported and writable: a size the module buffer cannot hold
// (or no size at all) makes the level illegal instead of overrunning it.
TEST_F(TreeFileModuleTest, AFileSizeOutsideTheBufferMakesTheLevelIllegal) {
  const int32_t kept = ViveroFile::FileSizes[2];
  std::vector<uint8_t> record(8192, 0x11);
  for (int32_t size : {TreeFileModule::MaxFileRecord + 1, 0, -4}) {
    ViveroFile::FileSizes[2] = size;
    TermIO::ClearLines();
    void* image = nullptr;
    EXPECT_FALSE(ViveroFile::RamToFile(record.data(), 2, image)) << size;
    EXPECT_FALSE(ViveroFile::FileToRam(record.data(), 2, size, false)) << size;
    EXPECT_EQ(ViveroFile::LoadResult, 3);
    EXPECT_FALSE(ViveroFile::SwapImage(record.data(), 2)) << size;
    EXPECT_EQ(record[0], 0x11) << "the record is left alone";
    ASSERT_EQ(TermIO::Lines().size(), 2u) << size;
    EXPECT_EQ(TermIO::Lines()[0].text, "Fatal error: Illegal Vivero.Tree level!");
  }
  ViveroFile::FileSizes[2] = kept;
  std::vector<uint8_t> series(8192, 0);
  void* image = nullptr;
  EXPECT_TRUE(ViveroFile::RamToFile(series.data(), 2, image));
}

}  // namespace
