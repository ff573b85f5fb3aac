// Stand-in for the Notebook writers; see TermIO.h.
#include "standins/TermIO.h"

#include <cstdio>

#include "platform/HostSystem.h"
#include "platform/MacRoman.h"

namespace TermIO {

namespace {

// Collects Notebook lines in the order written; both public writers pass through Write, which
// echoes a line to stderr first if gEcho is set.
std::vector<Line> gLines;
bool gEcho = true;

void Write(Strings::CStr text, bool alert) {
  Line line;
  line.text = Strings::ToStd(text);
  line.alert = alert;
  if (gEcho) {
    // Only the echo is converted; the stored text stays Mac Roman.
    const std::string utf8 = MacRoman::ToUtf8(line.text);
    std::fprintf(stderr, "%s%s\n", alert ? "!! " : "", utf8.c_str());
  }
  gLines.push_back(std::move(line));
}

}  // namespace

void WriteLine(Strings::CStr text) { Write(text, false); }

void WriteAlertLine(Strings::CStr text) {
  Write(text, true);
  HostSystem::Beep();
}

void InitModule() {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a nested call returns at once.
  done = true;
  Strings::ModuleInit();
  MacRoman::ModuleInit();
}

const std::vector<Line>& Lines() { return gLines; }
void ClearLines() { gLines.clear(); }
void SetEcho(bool on) { gEcho = on; }

}  // namespace TermIO
