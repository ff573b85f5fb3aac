/*
 * Checks opening, exclusive locking, positioned transfers and name handling of the unit file class
 * against ordinary files, and that the host's mount table can be scanned. The fixture makes a file
 * of fixed size and opens it before each of its tests, so a test body starts with file_ holding
 * the lock and must close it before another object can open the same path. The mount table test
 * uses no fixture.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Mdk88TestSupport.h"
#include "acquisition/devices/mdk88/Mdk88File.h"
#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "platform/HostMounts.h"

namespace {

// The unit file with the host's own calls (exclusive lock, uncached
// positioned transfers) on an ordinary file of the test's folder.
class Mdk88FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = Mdk88Test::TempPath("DATA");
    const int fd = open(path_.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    close(fd);
    const int32_t result = file_.Open(path_.c_str());
    // The skip leaves SetUp at once and the test body is not run. Another non-zero status is a
    // real failure and is caught by the assertion below.
    if (result == Mdk88Status::kCannotOpenDevice) GTEST_SKIP() << "the test folder's file system has no uncached I/O";
    ASSERT_EQ(result, 0);
  }
  // 21 MiB: the transfers at 0x400000 and 0x1400000 (4 and 20 MiB) lie inside the file, and only
  // the read at kSize - 100 runs past its end.
  static constexpr int64_t kSize = 0x1500000;
  std::string path_;
  Mdk88File file_;
};

TEST_F(Mdk88FileTest, PositionedTransfersReachTheFile) {
  std::vector<uint8_t> block(4096 + 1);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13);
  ASSERT_EQ(file_.Write(0x400000, 4096, block.data()), 0);
  ASSERT_EQ(file_.Write(0x1400000, 5, block.data() + 1), 0);  // unaligned address and size
  std::vector<uint8_t> back(4096 + 1);
  ASSERT_EQ(file_.Read(0x400000, 4096, back.data() + 1), 0);  // unaligned target
  EXPECT_EQ(std::memcmp(back.data() + 1, block.data(), 4096), 0);
  ASSERT_EQ(file_.Read(0x1400000, 5, back.data()), 0);
  EXPECT_EQ(std::memcmp(back.data(), block.data() + 1, 5), 0);
  // Only 100 of the 4096 bytes exist, so the short transfer must be reported instead of passing as
  // success.
  EXPECT_EQ(file_.Read(kSize - 100, 4096, back.data()), Mdk88Status::kReadIncomplete);
  EXPECT_TRUE(file_.IsFileName(path_.c_str()));
  EXPECT_FALSE(file_.IsFileName("/elsewhere"));
}

TEST_F(Mdk88FileTest, ASecondOpenIsRefusedWhileTheFirstHoldsTheLock) {
  Mdk88File second;
  EXPECT_EQ(second.Open(path_.c_str()), Mdk88Status::kDeviceInUse);
  file_.Close();
  EXPECT_EQ(second.Open(path_.c_str()), 0);
  Mdk88File missing;
  EXPECT_EQ(missing.Open("/nonexistent/DAQM/KDRL/DATA"), Mdk88Status::kCannotOpenDevice);
}

// A unit file name longer than the file keeps is refused: cut, it named
// another file (here one whose path is the first 255 characters of it),
// which the driver then took for the unit.
TEST_F(Mdk88FileTest, ANameTooLongIsRefusedNotCutToAnotherFile) {
  file_.Close();
  std::string cut = Mdk88Test::TempPath("long");
  std::filesystem::create_directories(cut);
  // Each pass adds 101 characters and stops while there is still room for "/" and a file name.
  // From a 25-character start the path grows to 126, then 227, and the last part is "/" with 27
  // letters: 255.
  while (cut.size() + 1 + 100 < 255) {
    cut += "/" + std::string(100, 'd');
    std::filesystem::create_directories(cut);
  }
  cut += "/" + std::string(255 - cut.size() - 1, 'f');
  ASSERT_EQ(cut.size(), 255u);
  std::filesystem::copy_file(path_, cut, std::filesystem::copy_options::overwrite_existing);
  for (const std::string& tail : {std::string("X"), std::string("/DAQM/KDRL/DATA"), std::string(300, 'y')}) {
    Mdk88File longer;
    EXPECT_EQ(longer.Open((cut + tail).c_str()), Mdk88Status::kCannotOpenDevice) << tail;
    EXPECT_FALSE(longer.IsFileName(cut.c_str()));
  }
  Mdk88File exact;
  EXPECT_EQ(exact.Open(cut.c_str()), 0) << "a name of 255 characters is kept whole";
}

TEST(HostMounts, TheHostTableIsRead) {
  std::vector<HostMounts::MountPoint> points(512);
  int32_t error = 0;
  const int32_t count = HostMounts::Scan(points.data(), 512, &error);
  ASSERT_GT(count, 0);
  bool root = false;
  for (int32_t i = 0; i < count; ++i) root = root || std::string(points[i]) == "/";
  EXPECT_TRUE(root);
}

}  // namespace
