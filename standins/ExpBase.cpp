// ExpBase (stand-in): see ExpBase.h.
#include "standins/ExpBase.h"

#include <algorithm>
#include <cstring>
#include <cmath>

#include "display/oscilloscope/Display.h"
#include "standins/StandinCalls.h"

#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ExpBase {

// Holds the state that the text exports share, and the helpers that fill and write their lines. A
// writer builds a line in Work, then ExpASCII::AddWork sends it to IOHandle and empties Work for
// the next one. Failures collect in two separate flags: a failed line clears WritingOK, while
// ErrorMessage sets ExportError. Neither is set back here, so a caller resets them before an
// export and reads them after it.
char FileName[256] = {};
IOBase::ByteFile IOHandle;
int32_t TargetLevel = 0;
bool MarkedOnly = false;
bool ExportError = false;
bool IsProtExport = false;
bool AutoOverwrite = false;
char LastError[256] = {};
char Work[WorkCapacity] = {};
bool WritingOK = true;

void AppendWork(std::string_view text) {
  const size_t used = std::strlen(Work);
  // One byte stays free for the terminator: with 1000 characters in Work, room is 1024 - 1 - 1000
  // = 23, and with 1023 it is 0.
  const size_t room = used + 1 < static_cast<size_t>(WorkCapacity) ? WorkCapacity - 1 - used : 0;
  const size_t n = std::min(room, text.size());
  std::memcpy(Work + used, text.data(), n);
  // A string_view need not end in a zero, so the terminator is written separately.
  Work[used + n] = 0;
}

void ErrorMessage(Strings::CStr text, bool withFileError, bool asAlert) {
  Strings::Assign(LastError, text);
  if (withFileError) {
    char reason[128] = {};
    IOFiles::Message(IOFiles::GetError(), reason);
    Strings::Concat(LastError, ": ");
    Strings::Concat(LastError, reason);
  }
  TermIO::WriteAlertLine(LastError);
  if (asAlert && StimBase::State.ShowAlerts) Alert::OK(LastError);
  // Set even when no modal alert appears, since Export::DoExport derives its answer from this
  // flag.
  ExportError = true;
}

// Searches depth first and stops at the first mark. The node's own mark counts too, so a marked
// entry without children gives TRUE.
bool HasMarkedChildren(const void* node) {
  if (node == nullptr) return false;
  if (Tree::GetMark(node)) return true;
  for (int32_t i = 1; i <= Tree::Entries(node); ++i) {
    if (HasMarkedChildren(Tree::Get(node, i))) return true;
  }
  return false;
}

}  // namespace ExpBase

namespace ExpASCII {

bool SelectAnswer = true;

bool SelectFile(Strings::Str /*path*/, Strings::CStr /*prompt*/, Strings::CStr /*extension*/) { return SelectAnswer; }

DataOffsetsHook DataOffsetsAnswer = nullptr;
std::vector<std::string> WrittenLines;
bool AddWorkFails = false;

void AddWork() {
  // Kept before the write is tried, so lines whose write fails are listed as well.
  WrittenLines.push_back(ExpBase::Work);
  bool ok = !AddWorkFails;
  // Without an open file the line counts as written, unless AddWorkFails is set.
  if (ok && ExpBase::IOHandle.isOpen) {
    int32_t count = Strings::Length(Strings::CStr(ExpBase::Work));
    ok = IOBytes::WriteLine(ExpBase::IOHandle, count, ExpBase::Work);
  }
  if (!ok) ExpBase::WritingOK = false;
  // Emptied after a failure too, or the next line would begin with the failed text.
  ExpBase::ClearWork();
}

bool GetDataOffsets(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                    int32_t& first, int32_t& count) {
  StandinCalls::Record("ExpASCII::GetDataOffsets");
  first = 0;
  count = 0;
  if (DataOffsetsAnswer != nullptr) return DataOffsetsAnswer(trace, first, count);
  // Written as a negated comparison so that a NaN interval is refused along with zero and negative
  // ones, before the divisions below.
  if (trace == nullptr || !Display::LoadTrace(series, sweep, trace, true) || !(trace->XInterval > 0.0)) return false;
  double start = 0.0, end = 0.0;
  Display::PageBounds(series, start, end);
  const double dt = trace->XInterval;
  // Converts page times to indexes into the held samples. With dt 0.001, a page from 0.1 to 0.3,
  // DataFirst 50 and DataCount 200, first is 100 - 50 = 50, last is min(250, 200) = 200 and count
  // is 150.
  first = std::max(static_cast<int32_t>(std::lround(start / dt)) - trace->DataFirst, 0);
  const int32_t last = std::min(static_cast<int32_t>(std::lround(end / dt)) - trace->DataFirst, trace->DataCount);
  // A page wholly outside the held samples would give a negative count; it becomes 0 and the
  // answer FALSE.
  count = std::max(last - first, 0);
  return count > 0;
}

void ConcatNDigits(Strings::Str line, Strings::CStr text, int32_t width, bool quoted) {
  // The quotes count towards the width: 12.5 quoted in width 8 has length 6 and gets two leading
  // spaces. Longer text is not cut to the width.
  const int32_t length = Strings::Length(text) + (quoted ? 2 : 0);
  for (int32_t i = length; i < width; ++i) Strings::Concat(line, " ");
  if (quoted) Strings::Concat(line, "\"");
  Strings::Concat(line, text);
  if (quoted) Strings::Concat(line, "\"");
}

int32_t NotebookLines = 0;
void CountNotebookLines() { ++NotebookLines; }

}  // namespace ExpASCII
