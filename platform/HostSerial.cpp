/*
 * Lists hardware-backed tty devices from sysfs and sets or reads line speeds as plain numbers
 * through the termios2 ioctls. Scan checks its arguments and then calls whichever procedure
 * Install stored last, RealScan by default. SetLineSpeed relies on LineSpeed to confirm what the
 * driver really applied.
 */
#include "platform/HostSerial.h"

#include <asm/termbits.h>  // termios2 with BOTHER; not together with <termios.h>
#include <dirent.h>
#include <errno.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace HostSerial {

namespace {

int32_t RealScan(Port* ports, int32_t capacity) {
  std::vector<std::string> names;
  if (DIR* dir = opendir("/sys/class/tty")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      // Virtual consoles and other ttys without hardware have no "device" entry, so the stat below
      // filters them out.
      const std::string device = std::string("/sys/class/tty/") + entry->d_name + "/device";
      struct stat info;
      if (stat(device.c_str(), &info) == 0) names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  // readdir gives no fixed order; sorting makes the result repeatable and decides which ports
  // survive a small capacity. The order is by bytes, so ttyUSB10 comes before ttyUSB2.
  std::sort(names.begin(), names.end());
  int32_t count = 0;
  for (const std::string& name : names) {
    if (count >= capacity) break;
    Port& p = ports[count++];
    std::snprintf(p.name, sizeof p.name, "%s", name.c_str());
    std::snprintf(p.callout, sizeof p.callout, "/dev/%s", name.c_str());
    std::snprintf(p.dialin, sizeof p.dialin, "/dev/%s", name.c_str());
  }
  return count;
}

std::atomic<ScanProc> Current{&RealScan};

}  // namespace

void Install(ScanProc scan) { Current.store(scan != nullptr ? scan : &RealScan); }

int32_t Scan(Port* ports, int32_t capacity) {
  if (ports == nullptr || capacity <= 0) return 0;
  return Current.load()(ports, capacity);
}

bool LineSpeed(int descriptor, int32_t* in, int32_t* out) {
  termios2 settings{};
  if (ioctl(descriptor, TCGETS2, &settings) == -1) return false;
  *in = static_cast<int32_t>(settings.c_ispeed);
  *out = static_cast<int32_t>(settings.c_ospeed);
  return true;
}

bool SetLineSpeed(int descriptor, int32_t baud) {
  if (baud <= 0) {
    errno = EINVAL;
    return false;
  }
  termios2 settings{};
  // Starting from the current settings keeps character size, parity and flow control as the caller
  // left them.
  if (ioctl(descriptor, TCGETS2, &settings) == -1) return false;
  // BOTHER in both speed fields: the rate is taken from c_ispeed/c_ospeed as
  // given, without rounding to a standard code.
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = static_cast<speed_t>(baud);
  settings.c_ospeed = static_cast<speed_t>(baud);
  if (ioctl(descriptor, TCSETS2, &settings) == -1) return false;
  // A successful ioctl does not prove the rate was taken: if 250000 was asked for and 230400 reads
  // back, the call fails with EINVAL.
  int32_t in = 0, out = 0;
  if (!LineSpeed(descriptor, &in, &out)) return false;
  if (in != baud || out != baud) {
    errno = EINVAL;  // the driver put another rate in place of this one
    return false;
  }
  return true;
}

}  // namespace HostSerial
