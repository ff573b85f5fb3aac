// MatFile: see MatFile.h.
#include "export/MatFile.h"

#include <algorithm>
#include <cstring>

#include "base/IOBytes.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "records/StimBase.h"
#include "ui/windows/Alert.h"

namespace MatFile {

bool Error = false;

namespace {

// Used only when the program has no scratch vector (a test's bare state).
uint8_t fallback[1 << 16];

int64_t scratchOffset = 0;
// The values the current matrix still needs.
int64_t pending = 0;

uint8_t* Buffer() {
  auto* p = static_cast<uint8_t*>(StimBase::State.ScratchVector);
  return p != nullptr && StimBase::State.ScratchSize >= 1024 ? p : fallback;
}

// The part of the scratch vector the file is assembled in: at most 1 MB,
// written whenever it is full, so that the bytes are still in the
// processor's cache when the system copies them into the file (a block of
// the whole scratch vector would reach the system from memory).
constexpr int64_t kMaxBlock = 1 << 20;

int64_t BufferSize() {
  return StimBase::State.ScratchVector != nullptr && StimBase::State.ScratchSize >= 1024
             ? std::min<int64_t>(StimBase::State.ScratchSize, kMaxBlock)
             : static_cast<int64_t>(sizeof fallback);
}

void ResetScratch() {
  scratchOffset = 0;
  pending = 0;
  Error = false;
}

// Writes the filled part of the buffer; a failure keeps it and sets Error.
void Flush() {
  if (Error || scratchOffset == 0) return;
  int32_t count = static_cast<int32_t>(scratchOffset);
  if (!ExpBase::IOHandle.isOpen || !IOBytes::Write(ExpBase::IOHandle, count, Buffer()) ||
      count != static_cast<int32_t>(scratchOffset)) {
    Error = true;
    return;
  }
  scratchOffset = 0;
}

void CopyToScratch(const void* bytes, int64_t n) {
  if (Error) return;
  if (scratchOffset + n > BufferSize()) {
    Flush();
    if (Error) return;
  }
  std::memcpy(Buffer() + scratchOffset, bytes, static_cast<size_t>(n));
  scratchOffset += n;
}

void AppendInt32(int32_t v) { CopyToScratch(&v, 4); }
void AppendInt16(int16_t v) { CopyToScratch(&v, 2); }
void AppendDouble(double v) { CopyToScratch(&v, 8); }

void AppendString(const char* text, int32_t count) {
  if (count > 0) CopyToScratch(text, count);
}

// Appends n values of the current matrix, value(i) for i = 0 .. n-1,
// straight into the buffer a run at a time (no more than the matrix still
// needs).
template <typename F>
void AppendRun(int64_t n, F value) {
  n = std::min(n, pending);
  int64_t i = 0;
  while (i < n && !Error) {
    int64_t room = (BufferSize() - scratchOffset) / 8;
    if (room == 0) {
      Flush();
      continue;
    }
    const int64_t run = std::min(room, n - i);
    uint8_t* out = Buffer() + scratchOffset;
    for (int64_t k = 0; k < run; ++k) {
      const double v = value(i + k);
      std::memcpy(out + 8 * k, &v, 8);
    }
    scratchOffset += 8 * run;
    pending -= run;
    i += run;
  }
}

// Fills the rest of the current matrix with NaN.
void EndMatrix() {
  while (pending > 0 && !Error) {
    AppendDouble(LongMath::NaN);
    --pending;
  }
  pending = 0;
}

void AppendHeader() {
  char text[125] = {};
  Strings::Assign(text, "MATLAB 5.0 MAT-file, Created by ");
  Strings::Concat(text, Strings::CStr(StimBase::ProgramName));
  Strings::Concat(text, " on: ");
  char date[40] = {};
  RealTime::ToAltDate(RealTime::GetTime(), date, true, true);
  Strings::Concat(text, Strings::CStr(date));
  for (int32_t i = Strings::Length(Strings::CStr(text)); i < 124; ++i) text[i] = ' ';
  AppendString(text, 124);
  AppendInt16(0x0100);
  AppendInt16(0x4D49);
}

void AppendTimeData(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, int32_t first, int64_t rows) {
  // Each time is the one before plus the interval.
  double t = ExpASCII::FirstSampleTime(series, sweep, trace, first);
  const double dt = trace->XInterval;
  AppendRun(rows, [&](int64_t) {
    const double now = t;
    t += dt;
    return now;
  });
}

// Column 1 of a parametric plot's Y trace: the X trace's samples at the
// same positions, page after page, exactly rows of them.
bool AppendXData(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, int32_t first,
                 int32_t count, int64_t rows) {
  int64_t left = rows;
  for (;;) {
    // The X trace may be read for the page, through the scratch vector.
    Flush();
    int32_t n = 0;
    const float* x = Display::GetParametricXTraceData(series, sweep, trace, n);
    if (x == nullptr) return false;
    const int32_t take = static_cast<int32_t>(std::min<int64_t>({left, count, std::max(n - first, 0)}));
    for (int32_t i = 0; i < take; ++i) AppendLongReal(x[first + i]);
    left -= take;
    if (Error || left <= 0 || !ExpASCII::SetNextPage(sweep, trace)) break;
    Flush();
    // The next page holds samples of the trace: one that cannot be read
    // fails the matrix rather than leaving NaN in place of its samples.
    float* samples = nullptr;
    if (!Display::LoadTrace(series, sweep, trace, true) ||
        !ExpASCII::GetDataOffsets(series, sweep, trace, samples, first, count)) {
      return false;
    }
  }
  for (; left > 0; --left) AppendLongReal(LongMath::NaN);
  return !Error;
}

bool AppendTraceData(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                     float* samples, int32_t first, int32_t count, int64_t rows) {
  int64_t left = rows;
  for (;;) {
    const int32_t take = static_cast<int32_t>(std::min<int64_t>(left, count));
    const float* from = samples + first;
    AppendRun(take, [from](int64_t i) { return static_cast<double>(from[i]); });
    left -= take;
    if (Error || left <= 0 || !ExpASCII::SetNextPage(sweep, trace)) break;
    Flush();
    if (!Display::LoadTrace(series, sweep, trace, true) ||
        !ExpASCII::GetDataOffsets(series, sweep, trace, samples, first, count)) {
      return false;  // as for the X column
    }
  }
  // A trace that ends before the declared rows: the rest is NaN.
  for (; left > 0; --left) AppendLongReal(LongMath::NaN);
  return !Error;
}

void AppendStimulus(SweepRecord* sweep, TraceRecord* trace, int32_t firstIndex, int64_t rows) {
  for (int64_t i = 0; i < rows; ++i) {
    AppendLongReal(ExpASCII::StimulusAt(sweep, trace, firstIndex + static_cast<int32_t>(i)));
  }
}

}  // namespace

int32_t PaddingBytes(int32_t length) { return length % 8 == 0 ? 0 : 8 - length % 8; }

void LegalName(Strings::Str name) {
  std::string n = Strings::ToStd(Strings::CStr(name));
  for (char& c : n) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) c = '_';
  }
  if (n.empty() || !((n[0] >= 'a' && n[0] <= 'z') || (n[0] >= 'A' && n[0] <= 'Z'))) n = "M" + n;
  if (n.size() > 31) n.resize(31);
  Strings::AssignStd(name, n);
}

bool Open(Strings::CStr fileName) {
  ResetScratch();
  if (!ExpBase::OpenOutput(fileName)) return false;
  AppendHeader();
  Flush();
  // The header could not be written: the file is not usable.
  // abandons the unfinished file: the failure behind it is reported by the export
  if (Error) (void)ExpBase::CloseFile(false);
  return !Error;
}

void AppendLongrealArrayTags(int32_t rows, int32_t columns, Strings::CStr name) {
  EndMatrix();
  rows = std::max(rows, 0);
  columns = std::max(columns, 0);
  const int32_t length = std::min(Strings::Length(name), 255);
  const int32_t padding = PaddingBytes(length);
  const int64_t values = static_cast<int64_t>(rows) * columns;
  if (48 + length + padding + 8 * values > INT32_MAX) {
    // An element's size must fit its 32-bit tag: refused like a failed write.
    Error = true;
    pending = 0;
    return;
  }
  AppendInt32(14);
  AppendInt32(static_cast<int32_t>(48 + length + padding + 8 * values));
  AppendInt32(6);
  AppendInt32(8);
  AppendInt32(6);
  AppendInt32(0);
  AppendInt32(5);
  AppendInt32(8);
  AppendInt32(rows);
  AppendInt32(columns);
  AppendInt32(1);
  AppendInt32(length);
  AppendString(name.p, length);
  static const char zeros[8] = {};
  AppendString(zeros, padding);
  AppendInt32(9);
  AppendInt32(static_cast<int32_t>(8 * values));
  pending = values;
}

void AppendLongReal(double value) {
  if (pending <= 0) return;
  AppendDouble(value);
  --pending;
}

bool WriteScratch() {
  EndMatrix();
  Flush();
  return !Error;
}

bool WriteTrace(Strings::CStr name, GroupRecord* /*group*/, SeriesRecord* series, SweepRecord* sweep,
                TraceRecord* trace) {
  ExpASCII::SetStartPage(sweep, trace);
  float* samples = nullptr;
  int32_t first = 0;
  int32_t count = 0;
  if (!Display::LoadTrace(series, sweep, trace, true) ||
      !ExpASCII::GetDataOffsets(series, sweep, trace, samples, first, count)) {
    return false;
  }
  int64_t rows = count;
  if (StimBase::State.ExportFull) {
    // The whole trace from its first sample, page after page.
    rows = std::max(trace->DataPoints, 0);
  }
  const int32_t columns = Setup::Settings.ExportStimulus ? 3 : 2;
  const bool withStimulus = columns == 3;
  const int32_t firstIndex = trace->DataFirst + first;
  const double pageStart = StimBase::State.PageNumber;
  AppendLongrealArrayTags(static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX)), columns, name);
  if (Display::IsParametricYTrace(trace)) {
    if (!AppendXData(series, sweep, trace, first, count, rows)) return false;
    // Back to the first page for the samples, read through the scratch
    // vector: the X column assembled there goes to the file first.
    if (StimBase::State.PageNumber != pageStart) {
      Flush();
      if (Error) return false;
      ExpASCII::SetStartPage(sweep, trace);
      if (!Display::LoadTrace(series, sweep, trace, true) ||
          !ExpASCII::GetDataOffsets(series, sweep, trace, samples, first, count)) {
        return false;
      }
    }
  } else {
    AppendTimeData(series, sweep, trace, first, rows);
  }
  if (!AppendTraceData(series, sweep, trace, samples, first, count, rows)) return false;
  if (withStimulus) AppendStimulus(sweep, trace, firstIndex, rows);
  return WriteScratch();
}

bool Close(bool keep) {
  EndMatrix();
  Flush();
  const bool flushed = !Error;
  if (!ExpBase::IOHandle.isOpen) return flushed;
  const bool closed = ExpBase::CloseFile(flushed && keep);
  if (!flushed || !keep) return false;
  if (!closed) {
    ExpBase::ErrorMessage("Closing MATH file", true, true);
    return false;
  }
  return flushed;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ExpBase::ModuleInit();
  ExpASCII::ModuleInit();
}

}  // namespace MatFile
