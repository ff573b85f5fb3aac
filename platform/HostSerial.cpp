#include "platform/HostSerial.h"

#include <dirent.h>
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
      const std::string device = std::string("/sys/class/tty/") + entry->d_name + "/device";
      struct stat info;
      if (stat(device.c_str(), &info) == 0) names.push_back(entry->d_name);
    }
    closedir(dir);
  }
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

}  // namespace HostSerial
