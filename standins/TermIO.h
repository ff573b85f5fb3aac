// TermIO (stand-in): the Notebook writers.
//
// Stand-in until the window layer's Notebook exists: lines are kept in an
// in-memory list that tests can read, and echoed to stderr (as UTF-8) so a
// console run shows them. The real module writes into the Notebook window.
#pragma once

#include <string>
#include <vector>

#include "base/Strings.h"

namespace TermIO {

// Writes the text as one Notebook line.
void WriteLine(Strings::CStr text);
// Writes the text as one highlighted Notebook line and sounds the system beep.
void WriteAlertLine(Strings::CStr text);

// Empties the pending output line and starts a new line.
void InitModule();
void ModuleInit();

// ---- stand-in only: what was written, for tests ----
struct Line {
  std::string text;  // Mac Roman, as written
  bool alert = false;
};
const std::vector<Line>& Lines();
void ClearLines();
// Echo to stderr (on by default).
void SetEcho(bool on);

}  // namespace TermIO
