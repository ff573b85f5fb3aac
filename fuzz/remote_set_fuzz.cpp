// A partner's "Set " line for one item of an open dialog: the first byte
// picks the item, the rest (to the first line end) is the value. A line
// answered with an error word must leave every item's variable as it was;
// a line taken must have put a value the item holds: a drag field's value
// within its limits, a list entry of the list. A number written with a
// comma, or longer than a value text holds, is never taken.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "remote/BatchComm.h"
#include "ui/dialogs/MacrosTools.h"

namespace {

struct Values {
  bool switchOn, paneOn;
  uint16_t multi;
  double number, drag;
  char edit[40];
  uint8_t list;
};

Values Now() {
  Values v{};
  v.switchOn = FuzzDialogs::SwitchOn;
  v.paneOn = FuzzDialogs::PaneOn;
  v.multi = FuzzDialogs::Multi;
  v.number = FuzzDialogs::Number;
  v.drag = FuzzDialogs::Drag;
  std::memcpy(v.edit, FuzzDialogs::Edit, sizeof v.edit);
  v.list = FuzzDialogs::List;
  return v;
}

bool Same(const Values& a, const Values& b) {
  return a.switchOn == b.switchOn && a.paneOn == b.paneOn && a.multi == b.multi &&
         std::memcmp(&a.number, &b.number, sizeof a.number) == 0 &&
         std::memcmp(&a.drag, &b.drag, sizeof a.drag) == 0 && std::memcmp(a.edit, b.edit, sizeof a.edit) == 0 &&
         a.list == b.list;
}

// The part of a value that is read as the number: up to the unit of the
// drag field ("s"), up to the entry text or second value of a list.
std::string NumberPart(const std::string& value, const char* stops) {
  return value.substr(0, value.find_first_of(stops, 1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzDialogs::Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzDialogs::Start();
  FuzzSupport::Forget();
  static const char* const kItems[] = {"Drag", "List", "Multi", "Number", "Edit", "Switch"};
  const std::string item = kItems[data[0] % 6];
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  value = value.substr(0, value.find_first_of(std::string("\r\n\0", 3)));
  if (value.size() > 200) return 0;
  // A known start: what a taken line puts is then told from what was there.
  FuzzDialogs::Drag = 20.0;
  FuzzDialogs::List = 1;
  FuzzDialogs::Multi = 0x5;
  const Values before = Now();
  const std::string line = "Set Fuzz " + item + " " + value;
  if (!BatchComm::SetLine(Strings::CStr::Of(line)) || !BatchComm::IsCommand(4, "Set ")) return 0;
  bool wait = false;
  const bool taken = BatchComm::ExecuteText(wait);
  MacrosTools::AbortExecution();
  if (!taken) {
    if (!Same(before, Now())) std::abort();
    return 0;
  }
  if (item == "Drag" || item == "List" || item == "Multi" || item == "Number") {
    // The value text begins behind the blanks after the item's name.
    const size_t first = value.find_first_not_of(' ');
    if (first != std::string::npos && value.size() - first > 79 && !Same(before, Now())) std::abort();
  }
  if (item == "Drag" && !Same(before, Now())) {
    const double d = FuzzDialogs::Drag;
    if (!std::isfinite(d) || d < -100.0 || d > 100.0) std::abort();
    if (NumberPart(value, "s").find(',') != std::string::npos) std::abort();
  }
  if (item == "List" && !Same(before, Now())) {
    if (FuzzDialogs::List > 2) std::abort();
    if (NumberPart(value, ";(").find(',') != std::string::npos) std::abort();
  }
  return 0;
}
