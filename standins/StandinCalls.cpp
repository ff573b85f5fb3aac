// StandinCalls (stand-in support): see StandinCalls.h.
#include "standins/StandinCalls.h"

namespace StandinCalls {

namespace {
// Keeps one log of call names for the whole program, in order of arrival. The list is created on
// first use, so Record works even during static initialisation.
std::vector<std::string>& TheLog() {
  static std::vector<std::string> log;
  return log;
}
}  // namespace

void Record(const char* call) { TheLog().emplace_back(call); }
const std::vector<std::string>& Log() { return TheLog(); }
void Clear() { TheLog().clear(); }

std::string Joined() {
  std::string out;
  for (const std::string& s : TheLog()) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

}  // namespace StandinCalls
