// Stand-in for the modal alerts; see Alert.h.
#include "standins/Alert.h"

#include "platform/HostSystem.h"
#include "standins/TermIO.h"

namespace Alert {

namespace {
// Each OK message is kept in a list that grows until ClearMessages and is also written as a line
// through TermIO, so OK returns without waiting for a user.
std::vector<std::string> gMessages;
}

void Beep() { HostSystem::Beep(); }

void OK(Strings::CStr message) {
  gMessages.push_back(Strings::ToStd(message));
  TermIO::WriteLine(message);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  TermIO::ModuleInit();
}

const std::vector<std::string>& Messages() { return gMessages; }
void ClearMessages() { gMessages.clear(); }

}  // namespace Alert
