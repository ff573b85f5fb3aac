// ExpBase (stand-in): see ExpBase.h.
#include "standins/ExpBase.h"

#include <algorithm>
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

char FileName[256] = {};
IOBase::ByteFile IOHandle;
int32_t TargetLevel = 0;
bool MarkedOnly = false;
bool ExportError = false;
bool IsProtExport = false;
bool AutoOverwrite = false;
char LastError[256] = {};
std::string Work;
bool WritingOK = true;

void AppendWork(std::string_view text) {
  const size_t room = Work.size() < static_cast<size_t>(WorkCapacity) ? WorkCapacity - Work.size() : 0;
  Work.append(text.substr(0, room));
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
  ExportError = true;
}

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
  WrittenLines.push_back(ExpBase::Work);
  bool ok = !AddWorkFails;
  if (ok && ExpBase::IOHandle.isOpen) {
    int32_t count = static_cast<int32_t>(ExpBase::Work.size());
    ok = IOBytes::WriteLine(ExpBase::IOHandle, count, ExpBase::Work.c_str());
  }
  if (!ok) ExpBase::WritingOK = false;
  ExpBase::Work.clear();
}

bool GetDataOffsets(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                    int32_t& first, int32_t& count) {
  StandinCalls::Record("ExpASCII::GetDataOffsets");
  first = 0;
  count = 0;
  if (DataOffsetsAnswer != nullptr) return DataOffsetsAnswer(trace, first, count);
  if (trace == nullptr || !Display::LoadTrace(series, sweep, trace, true) || !(trace->XInterval > 0.0)) return false;
  double start = 0.0, end = 0.0;
  Display::PageBounds(series, start, end);
  const double dt = trace->XInterval;
  first = std::max(static_cast<int32_t>(std::lround(start / dt)) - trace->DataFirst, 0);
  const int32_t last = std::min(static_cast<int32_t>(std::lround(end / dt)) - trace->DataFirst, trace->DataCount);
  count = std::max(last - first, 0);
  return count > 0;
}

}  // namespace ExpASCII
