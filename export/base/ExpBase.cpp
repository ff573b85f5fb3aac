// ExpBase: see ExpBase.h.
#include "export/base/ExpBase.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "numerics/equations/TraceMath.h"
#include "platform/MacRoman.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ExpBase {

IOBase::ByteFile IOHandle;
char FileName[256] = {};
char FileBody[32] = {};
int32_t FileBodyLength = 0;
char IgorPath[32] = {};
char Work[WorkCapacity] = {};
char Error[1024] = {};
char Username[80] = {};
bool WritingOK = false;
bool Exporting = false;
bool IsProtExport = false;
bool AutoOverwrite = false;
bool NewSeries = true;
bool WipePending = false;
int32_t NotebookLines = 0;
int32_t TargetLevel = 0;
double StartTime = 0.0;
bool OldAsyncUpdates = true;
int32_t RelevantTrace = 1;
int32_t WindowCounter = 0;
bool UseGBLoad = false;

namespace {

// Bytes queued for IOHandle, written when the block is full: `queued` of
// its kQueueBlock bytes (allocated with the first bytes queued).
constexpr size_t kQueueBlock = 1 << 18;
std::unique_ptr<uint8_t[]> queue;
size_t queued = 0;
// The new file an export writes in place of the one of its name, while
// IOHandle is open on it (OpenOutput).
IOBytes::Replacement output;

bool WritesReplacement() { return output.active && output.file.refNum == IOHandle.refNum; }

// The device is asked to start writing every stretch of kWriteBack bytes
// as soon as it is written (IOBytes::StartWriteBack): an export formats
// its text more slowly than a disk takes it, and the flush that ends the
// file then waits for the last stretch only, not for the whole file the
// system kept in memory. `written`: the bytes WriteOut wrote to IOHandle
// since OpenOutput; `handedOver`: where those not yet handed over start.
constexpr int64_t kWriteBack = int64_t{8} << 20;
int64_t written = 0;
int64_t handedOver = 0;

void RestartWriteBack() { written = handedOver = 0; }

}  // namespace

void AppendWork(std::string_view text) {
  const size_t used = std::strlen(Work);
  const size_t room = static_cast<size_t>(WorkCapacity) - 1 - used;
  const size_t n = std::min(room, text.size());
  std::memcpy(Work + used, text.data(), n);
  Work[used + n] = 0;
}

namespace {

// Writes count bytes to IOHandle; FALSE (WritingOK cleared, the file
// layer's code kept) when not all were written.
bool WriteOut(const uint8_t* bytes, size_t count) {
  bool ok = IOHandle.isOpen;
  size_t done = 0;
  while (ok && done < count) {
    int32_t n = static_cast<int32_t>(std::min(count - done, kQueueBlock));
    const int32_t wanted = n;
    ok = IOBytes::Write(IOHandle, n, bytes + done) && n == wanted;
    done += static_cast<size_t>(n);
  }
  if (!ok && WriteError == 0) WriteError = IOFiles::GetError();
  if (!ok) {
    WritingOK = false;
    return false;
  }
  written += static_cast<int64_t>(done);
  if (written - handedOver >= kWriteBack) {
    IOBytes::StartWriteBack(IOHandle, handedOver);
    handedOver = written;
  }
  return true;
}

bool Writable() {
  if (IOHandle.isOpen && (IOHandle.mode & IOBase::OpenWrite) != 0) return true;
  WritingOK = false;
  return false;
}

}  // namespace

bool FlushOutput() {
  if (queued == 0) return WritingOK;
  const size_t count = queued;
  queued = 0;
  return WriteOut(queue.get(), count);
}

bool QueueBytes(const void* bytes, int32_t count) {
  if (!Writable()) return false;
  if (count <= 0) return true;
  const auto n = static_cast<size_t>(count);
  if (queued + n > kQueueBlock && !FlushOutput()) return false;
  if (n > kQueueBlock) return WriteOut(static_cast<const uint8_t*>(bytes), n);  // larger than the block: as it is
  if (!queue) queue = std::make_unique<uint8_t[]>(kQueueBlock);
  std::memcpy(queue.get() + queued, bytes, n);
  queued += n;
  return true;
}

char* QueueRoom(int32_t count) {
  if (!Writable() || count <= 0 || static_cast<size_t>(count) > kQueueBlock) return nullptr;
  if (queued + static_cast<size_t>(count) > kQueueBlock && !FlushOutput()) return nullptr;
  if (!queue) queue = std::make_unique<uint8_t[]>(kQueueBlock);
  return reinterpret_cast<char*>(queue.get() + queued);
}

void QueueWritten(int32_t count) { queued += static_cast<size_t>(count); }

bool QueueText(std::string_view text) {
  // ASCII (numbers and most lines) is its own UTF-8: queued as it is.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return QueueBytes(text.data(), static_cast<int32_t>(text.size()));
  }
  const std::string utf8 = MacRoman::ToUtf8(text);
  return QueueBytes(utf8.data(), static_cast<int32_t>(utf8.size()));
}

void DiscardOutput() { queued = 0; }

int16_t WriteError = 0;

bool OpenOutput(Strings::CStr name) {
  // abandons the unfinished file: the failure behind it is reported by the export
  (void)CloseFile(false);
  WriteError = 0;
  RestartWriteBack();
  if (!IOBytes::BeginOutput(name, nullptr, output)) return false;
  IOHandle = output.file;
  return true;
}

bool CloseFile(bool keep) {
  if (!IOHandle.isOpen) {
    queued = 0;
    if (output.active) IOBytes::AbandonReplace(output);
    return true;
  }
  const bool flushed = queued == 0 || FlushOutput();
  if (WritesReplacement()) {
    output.file = IOHandle;
    IOHandle.isOpen = false;
    IOHandle.refNum = -1;
    if (flushed && keep) return IOBytes::CommitReplace(output);
    IOBytes::AbandonReplace(output);
    return false;
  }
  const bool closed = IOBytes::Close(IOHandle);
  IOHandle.isOpen = false;
  return flushed && closed;
}

void ErrorMessage(Strings::CStr text, bool withFileError, bool modal) {
  Strings::Assign(Error, text);
  if (withFileError) {
    char reason[80] = {};
    IOFiles::Message(IOFiles::GetError(), reason);
    Strings::Concat(Error, ": ");
    Strings::Concat(Error, Strings::CStr(reason));
  }
  TermIO::WriteAlertLine(Error);
  if (modal && StimBase::State.ShowAlerts) Alert::OK(Error);
}

int32_t SkippedSweeps = 0;
int32_t ReadableSweeps = 0;

bool OnlySkipped() { return SkippedSweeps > 0 && ReadableSweeps == 0; }

bool HasMarkedChildren(const void* node) {
  if (node == nullptr) return false;
  if (Tree::GetMark(node)) return true;
  for (int32_t i = 1; i <= Tree::Entries(node); ++i) {
    if (HasMarkedChildren(Tree::Get(node, i))) return true;
  }
  return false;
}

bool UsesXStart(const TraceRecord* trace) { return TraceMath::UsesXStart(trace); }

double TraceTime(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace) {
  double t = 0.0;
  // Differences of program times, not of times of day: a sweep recorded
  // after midnight is still counted from a start before it.
  switch (Setup::Settings.ExportTime) {
    case 3:
      if (StartTime <= 0.0) StartTime = sweep->Time;
      t = sweep->Time - StartTime;
      break;
    case 2: t = RealTime::SecSinceMidnight(sweep->Timer); break;
    case 1: t = sweep->Time - series->Time; break;
    default: return 0.0;
  }
  if (!UsesXStart(trace)) t += trace->XStart;
  return t;
}

void InitModule() {
  // abandons the unfinished file: the failure behind it is reported by the export
  (void)CloseFile(false);
  IOHandle = IOBase::ByteFile{};
  queued = 0;
  RestartWriteBack();
  FileName[0] = FileBody[0] = IgorPath[0] = Work[0] = Error[0] = Username[0] = 0;
  FileBodyLength = 0;
  WritingOK = Exporting = IsProtExport = AutoOverwrite = UseGBLoad = WipePending = false;
  NewSeries = true;
  NotebookLines = 0;
  SkippedSweeps = ReadableSweeps = 0;
  TargetLevel = 0;
  StartTime = 0.0;
  OldAsyncUpdates = true;
  RelevantTrace = 1;
  WindowCounter = 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  IOBytes::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace ExpBase
