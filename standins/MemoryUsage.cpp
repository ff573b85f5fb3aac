// MemoryUsage (stand-in): see MemoryUsage.h.
#include "standins/MemoryUsage.h"

#include "ui/windows/Alert.h"

namespace MemoryUsage {

namespace {
// Keeps each out-of-memory message in a list and shows it with a fixed explanation in one alert.
std::vector<std::string> messages;
}  // namespace

void ErrorAlert(Strings::CStr message) {
  // Storing comes before the alert, so the list already holds the message while the alert is up.
  messages.push_back(Strings::ToStd(message));
  char text[256] = {};
  Strings::Assign(text, message);
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "There is not enough memory: raise the buffer heap or lower the sample-point limits.");
  Alert::OK(text);
}

const std::vector<std::string>& Messages() { return messages; }
void ClearMessages() { messages.clear(); }

void ModuleInit() { Alert::ModuleInit(); }

}  // namespace MemoryUsage
