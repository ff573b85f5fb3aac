// Q9Protocol: see Q9Protocol.h.
#include "amplifier/q9calibration/Q9Protocol.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"

namespace Q9Protocol {

const char* const kDacTestNames[kDacTests] = {
    "DacTest-IC4A",  "DacTest-IC4B",  "DacTest-IC7A",  "DacTest-IC7B",  "DacTest-IC8A",  "DacTest-IC8B",
    "DacTest-IC12A", "DacTest-IC12B", "DacTest-IC25A", "DacTest-IC25B", "DacTest-IC34A", "DacTest-IC34B",
    "DacTest-IC41A", "DacTest-IC41B", "DacTest-IC50A", "DacTest-IC50B", "DacTest-IC56A", "DacTest-IC56B"};

void FillInfo(Q9TestResults& r) {
  Strings::Assign(Strings::Str(r.title), Strings::CStr(Q9Base::Title));
  Strings::Assign(Strings::Str(r.serial), Strings::CStr(Q9Base::SerialNumber));
  r.board = Q9Types::State.Board + 1;
  r.amplKind = Q9Base::AmplKind;
  r.boardVersion = Q9Base::BoardVersion;
  r.selector = Q9Types::State.Selector;
  r.multiBoard = Q9Panel::GetActiveQ9Boards() > 1;
  r.fourBoard = Q9Panel::IsQuadro();
  r.tested = false;
}

void WriteHeader(bool testProtocol, int32_t testNumber, const Q9TestResults& r) {
  std::string first;
  if (testNumber > 0 && r.board <= 1) first = "Test # " + std::to_string(testNumber);
  std::string second = std::string(r.title, strnlen(r.title, sizeof r.title)) + " Serial # ";
  std::string serial(r.serial, strnlen(r.serial, sizeof r.serial));
  second += serial.empty() ? "............" : serial;
  second += " - ";
  if (r.boardVersion != 0) second += r.boardVersion;
  if (r.multiBoard) {
    char number[16];
    std::snprintf(number, sizeof number, "%6d", static_cast<int>(r.board));
    second += std::string(", ") + number + ". board";
  }
  if (r.selector != 0) second += ", Selector = " + std::to_string(r.selector);
  Protocol::WriteHeader(testProtocol, Strings::CStr::Of(first), Strings::CStr::Of(second),
                        Strings::CStr(Q9Tester::RangeVersion));
}

namespace {
void WriteFlagLine(const char* name, const BoolRecord& flags) {
  if (flags.performed) {
    Protocol::WriteBool(Strings::CStr::Z(name), flags, true);
  } else {
    Protocol::WriteLn();
    std::string line = std::string(name) + " FAILED: NOT PERFORMED";
    Protocol::WriteString(Strings::CStr::Of(line));
    ++Protocol::TestErrors;
    if (Protocol::Buffering) Protocol::Failed[Protocol::OutputIndex] = true;
  }
  Protocol::WriteLn();
}
}  // namespace

void WriteTriggerTest(const BoolRecord& flags) { WriteFlagLine("Trigger test", flags); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Protocol::ModuleInit();
  Q9Panel::ModuleInit();
}

}  // namespace Q9Protocol
