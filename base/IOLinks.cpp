// IOLinks: see IOLinks.h.
#include "base/IOLinks.h"

#include <sys/stat.h>

#include <string>

namespace IOLinks {

bool RefuseLinks = false;

bool IsLink(Strings::CStr name) {
  std::string host = IOBase::HostPath(name);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  IOBase::ModuleInit();
}

}  // namespace IOLinks
