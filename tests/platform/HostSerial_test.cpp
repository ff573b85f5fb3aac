#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/HostSerial.h"

namespace {

// A rate without a standard code is set exactly and read back; a descriptor
// that is no terminal refuses, with errno saying why.
TEST(HostSerial, LineSpeedIsSetExactlyOrRefused) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
    if (master >= 0) close(master);
    GTEST_SKIP() << "no pseudo-terminals on this system";
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(slave, 0);
  for (const int32_t baud : {128000, 3600, 9600}) {
    SCOPED_TRACE(baud);
    ASSERT_TRUE(HostSerial::SetLineSpeed(slave, baud));
    int32_t in = 0, out = 0;
    ASSERT_TRUE(HostSerial::LineSpeed(slave, &in, &out));
    EXPECT_EQ(in, baud);
    EXPECT_EQ(out, baud);
  }
  EXPECT_FALSE(HostSerial::SetLineSpeed(slave, 0));
  EXPECT_EQ(errno, EINVAL);
  close(slave);
  close(master);

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  errno = 0;
  EXPECT_FALSE(HostSerial::SetLineSpeed(pipeEnds[1], 128000));
  EXPECT_EQ(errno, ENOTTY);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
