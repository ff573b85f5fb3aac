// Test helper: collects every line that enters the Notebook, with whether it
// was written highlighted (an alert line). Installed as a TermIO observer
// when the test program starts.
#pragma once

#include <string>
#include <vector>

#include "base/Strings.h"
#include "ui/windows/TermIO.h"

namespace NotebookCapture {

struct Line {
  std::string text;  // Mac Roman, as written
  bool alert = false;
};

inline std::vector<Line>& Storage() {
  static std::vector<Line> lines;
  return lines;
}

inline void Observe(Strings::CStr line, bool highlighted) {
  Storage().push_back(Line{Strings::ToStd(line), highlighted});
}

inline const bool kInstalled = TermIO::AddObserver(&Observe);

inline const std::vector<Line>& Lines() { return Storage(); }
inline void ClearLines() {
  TermIO::AddObserver(&Observe);
  Storage().clear();
}

}  // namespace NotebookCapture
