// ShowViveroProcs (stand-in): see ShowViveroProcs.h.
#include "standins/ShowViveroProcs.h"

#include <algorithm>

#include "base/BufferText.h"
#include "base/Decode.h"
#include "base/Strings.h"
#include "standins/ShowViveroBase.h"
#include "ui/windows/TermIO.h"

namespace ShowViveroProcs {

// Collects text fields in WorkLine and sends finished lines to the target chosen by Destination. A
// number enters through DecodeReal, which formats it and hands it to FillupAndConcat, where it is
// padded, appended and, at a line end, passed to Emit. A failed export write there is only
// remembered and is reported by the next WriteToOutput. PushState and PopState bracket output that
// must go to the Notebook.
Output Destination = Output::Notebook;
bool Engineering = true;
int32_t MinFieldWidth = 12;
std::string WorkLine;
std::string ExportText;
bool ExportFails = false;

namespace {

struct SavedState {
  Output destination;
  bool toClip;
  int32_t width;
};
SavedState saved[8];
// Counts all open pushes and may exceed the eight slots of saved.
int32_t depth = 0;
bool exportFailed = false;

bool Emit(const std::string& line) {
  switch (Destination) {
    case Output::Notebook: TermIO::WriteLine(Strings::CStr::Of(line)); return true;
    case Output::Clipboard:
      if (ShowViveroBase::PasteBuffer != nullptr) {
        BufferText::Append(ShowViveroBase::PasteBuffer, Strings::CStr::Of(line));
      }
      return true;
    case Output::ExportFile:
      if (ExportFails) return false;
      ExportText += line;
      ExportText += '\n';
      return true;
  }
  return true;
}

}  // namespace

void DecodeReal(int32_t position, double value) {
  if (!ShowViveroBase::Flag(position)) return;
  char text[32] = {};
  if (Engineering) {
    Decode::Engineering(value, text, 12);
  } else {
    Decode::Scientific(value, text, 12);
  }
  std::string t = text;
  // Drops the leading blanks of the decoded number, since FillupAndConcat pads on the right.
  t.erase(0, t.find_first_not_of(' '));
  FillupAndConcat(position, t.c_str());
}

void FillupAndConcat(int32_t position, const char* text) {
  if (!ShowViveroBase::Flag(position)) return;
  const bool clip = ShowViveroBase::WriteToClip;
  std::string field;
  if (clip && position >= 0 && position < ShowViveroBase::kPositions) {
    field = std::string(ShowViveroBase::ItemVector[position].Title) + ": ";
  }
  field += text;
  // With a width of 12, "Gain: 5.0" has 9 characters and gets 3 blanks; longer fields are kept
  // whole.
  if (static_cast<int32_t>(field.size()) < MinFieldWidth) field.append(MinFieldWidth - field.size(), ' ');
  WorkLine += field;
  // The line-end flag of a row sits at the position after it. When copying, each field becomes a
  // line of its own.
  if (clip || ShowViveroBase::Flag(position + 1)) {
    if (!Emit(WorkLine)) exportFailed = true;
    WorkLine.clear();
  }
}

void PushState() {
  // A push beyond the eighth stores nothing but is still counted, so that each PopState matches
  // its own PushState.
  if (depth < 8) saved[depth] = {Destination, ShowViveroBase::WriteToClip, MinFieldWidth};
  ++depth;
  Destination = Output::Notebook;
  ShowViveroBase::WriteToClip = false;
}

void PopState() {
  if (depth <= 0) return;
  --depth;
  if (depth < 8) {
    Destination = saved[depth].destination;
    ShowViveroBase::WriteToClip = saved[depth].toClip;
    MinFieldWidth = saved[depth].width;
  }
}

void WriteTitles(int32_t first, int32_t last, bool on) {
  if (!on || ShowViveroBase::WriteToClip) return;
  std::string line;
  for (int32_t position : ShowViveroBase::TitleItems) {
    if (position < first || position > last || !ShowViveroBase::Flag(position)) continue;
    std::string title = ShowViveroBase::ItemVector[position].Title;
    if (static_cast<int32_t>(title.size()) < MinFieldWidth) title.append(MinFieldWidth - title.size(), ' ');
    line += title;
  }
  if (!line.empty() && !Emit(line)) exportFailed = true;
}

bool WriteToOutput() {
  bool ok = !exportFailed;
  exportFailed = false;
  // Emit stands before ok so that the rest of the line is still written after an earlier failure.
  if (!WorkLine.empty()) ok = Emit(WorkLine) && ok;
  WorkLine.clear();
  return ok;
}

void WriteLn() {
  if (!WorkLine.empty()) Emit(WorkLine);
  WorkLine.clear();
}

}  // namespace ShowViveroProcs
