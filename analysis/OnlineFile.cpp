// OnlineFile: see OnlineFile.h.
#include "analysis/OnlineFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/ParametricPlot.h"
#include "base/Bytes.h"
#include "base/Decode.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "records/TreeTools.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace OnlineFile {

const int32_t FileSizes[3] = {64, 2640, 168};
int32_t MemSizes[3] = {static_cast<int32_t>(sizeof(OnlineRootRecord)), static_cast<int32_t>(sizeof(OnlineMethodRecord)),
                       static_cast<int32_t>(sizeof(OnlineFunctionRecord))};
uint8_t LoadResult = 0;
int32_t CurrentVersion = 0;
int32_t ReadFileMaxTraces = 32;
int32_t Levels[3] = {};

namespace {

bool initialized = false;
constexpr int32_t kChecksumAt[3] = {44, 1868, 92};
constexpr int32_t kWriterTraces = 32;
// The record size of every level in the placeholder analysis trees that
// earlier bundles carry.
constexpr int32_t kPlaceholderSize = 128;
// The highest trace count a function may name: 32 data traces and the four
// trace buffers.
constexpr int32_t kMaxTraceCount = 36;
uint8_t TempBuffer[2640];
// Set while reading a record when a value had to be clamped.
bool repaired = false;
// Set while reading a record when a setting byte holds a value this
// program has no name for (a later program's, or a damaged record's): it is
// kept as stored, and the load says so.
bool unknown = false;

static_assert(sizeof(OnlineRootRecord) >= 64 && sizeof(OnlineMethodRecord) >= 2640 &&
                  sizeof(OnlineFunctionRecord) >= 168,
              "a memory record holds its whole file image while it is read");

bool Writing() { return Bytes::CodecMode == Bytes::ModeWrite; }

// Reading only: notes a setting byte above the last value this program
// knows; the byte stays as it is.
void Known(uint8_t value, int32_t top) {
  if (!Writing() && value > top) unknown = true;
}

// A text is copied as its bytes: one that fills its whole field has no 0
// byte, and the string layer reads it whole.
template <size_t N>
void Text(int64_t offset, char (&text)[N]) {
  Bytes::ProcessPoly8(offset, text, N);
}

void ProcessScaling(int64_t at, OnlineScalingRecord& s) {
  Bytes::ProcessLReal(at + 0, s.Min);
  Bytes::ProcessLReal(at + 8, s.Max);
  Bytes::ProcessLReal(at + 16, s.GridFactor);
  Bytes::ProcessInt16(at + 24, s.SpareCount);
  Bytes::ProcessInt16(at + 26, s.TicCount);
  Bytes::ProcessByte(at + 28, s.TicMode);
  Bytes::ProcessByte(at + 29, s.AxisPosition);
  Bytes::ProcessByte(at + 30, s.AxisType);
  Bytes::ProcessByte(at + 31, s.ScaleMode);
  Bytes::ProcessBool(at + 32, s.NoUnit);
  Bytes::ProcessBool(at + 34, s.ZeroLine);
  Bytes::ProcessBool(at + 35, s.Grid);
  Bytes::ProcessBool(at + 36, s.NiceValues);
  Bytes::ProcessBool(at + 37, s.Labels);
  Bytes::ProcessBool(at + 38, s.Centered);
  Bytes::ProcessBool(at + 39, s.IncludeZero);
  Known(s.TicMode, 2);
  Known(s.AxisPosition, 2);
  Known(s.AxisType, 4);
  Known(s.ScaleMode, 2);
}

void ProcessEntry(int64_t at, OnlineEntryRecord& e) {
  Bytes::ProcessInt16(at + 0, e.XFunction);
  Bytes::ProcessInt16(at + 2, e.YFunction);
  Bytes::ProcessInt16(at + 4, e.MarkerSize);
  for (int32_t c = 0; c < 3; ++c) Bytes::ProcessCard16(at + 6 + 2 * c, e.Color[c]);
  Bytes::ProcessByte(at + 12, e.MarkerType);
  Bytes::ProcessBool(at + 13, e.On);
  Bytes::ProcessBool(at + 14, e.Connect);
  Bytes::ProcessBool(at + 15, e.TraceColor);
  Known(e.MarkerType, 5);
  if (!Writing() && e.On && (e.MarkerSize < 1 || e.MarkerSize > 20)) {
    e.MarkerSize = static_cast<int16_t>(std::clamp<int32_t>(e.MarkerSize, 1, 20));
    repaired = true;
  }
}

void ProcessGraph(int64_t at, OnlineGraphRecord& g) {
  Bytes::ProcessBool(at + 0, g.On);
  Bytes::ProcessBool(at + 1, g.Overlay);
  Bytes::ProcessByte(at + 2, g.Wrap);
  Bytes::ProcessBool(at + 3, g.OverlaySweeps);
  Bytes::ProcessByte(at + 4, g.Normalize);
  Bytes::ProcessBool(at + 5, g.Sort);
  Known(g.Wrap, 2);
  Known(g.Normalize, 2);
  ProcessScaling(at + 8, g.XScaling);
  ProcessScaling(at + 48, g.YScaling);
  for (int32_t e = 0; e < 4; ++e) ProcessEntry(at + 88 + 16 * e, g.Entry[e]);
}

bool Crc(int32_t level, bool write) {
  return TreeTools::ProcessCRC("Online", Levels, level, kChecksumAt[level], FileSizes[level], TempBuffer, write);
}

void ProcessRoot(OnlineRootRecord& r) {
  uint8_t traces = 0;
  if (Writing()) {
    Strings::Assign(Strings::Str(r.VersionText), Strings::CStr(StimBase::TextVersion));
    r.Version = CurrentFileVersion;
    traces = kWriterTraces;
  }
  Bytes::ProcessInt32(0, r.Version);
  Bytes::ProcessInt32(4, r.Mark);
  Text(8, r.VersionText);
  Bytes::ProcessByte(41, traces);
  Bytes::ProcessBool(42, r.GraphWindowsSet);
  Bytes::ProcessPoly8(48, r.GraphWindow, OnlineStoredGraphs);
  CurrentVersion = r.Version;
  if (!Writing()) {
    ReadFileMaxTraces = traces == 0 ? 16 : traces;
    for (int32_t g = 0; g < OnlineStoredGraphs; ++g) Known(r.GraphWindow[g], 2);
  }
}

void ProcessMethod(OnlineMethodRecord& m) {
  Bytes::ProcessInt32(0, m.Mark);
  Text(4, m.Name);
  Bytes::ProcessBool(36, m.ShareX1);
  Bytes::ProcessBool(37, m.ShareX2);
  if (!Writing()) {
    for (int32_t g = 0; g < OnlineStoredGraphs; ++g) Bytes::ProcessByte(40 + 152 * g, m.StoredOn[g]);
  }
  for (int32_t g = 0; g < OnlineStoredGraphs; ++g) ProcessGraph(40 + 152 * g, m.Graph[g]);
  for (int32_t g = 0; g < OnlineStoredGraphs; ++g) Text(1872 + 32 * g, m.Graph[g].Header);
  for (int32_t g = 0; g < OnlineStoredGraphs; ++g) {
    Bytes::ProcessLReal(2256 + 8 * g, m.Graph[g].XScaling.SpareLow);
    Bytes::ProcessLReal(2352 + 8 * g, m.Graph[g].XScaling.SpareHigh);
    Bytes::ProcessLReal(2448 + 8 * g, m.Graph[g].YScaling.SpareLow);
    Bytes::ProcessLReal(2544 + 8 * g, m.Graph[g].YScaling.SpareHigh);
  }
  if (!Writing()) {
    m.Expanded = false;
    for (int32_t g = 0; g < OnlineStoredGraphs; ++g) m.Graph[g].XScaling.NiceTicCount = 5;
    for (int32_t g = 0; g < OnlineStoredGraphs; ++g) m.Graph[g].YScaling.NiceTicCount = 5;
  }
}

bool IsSecondTraceKind(int32_t kind) {
  return kind == 53 || kind == 66 || kind == 79 || kind == 103 || kind == 104;
}

// Kinds that read no trace: they take trace count 1 on reading.
bool HasNoTrace(int32_t kind) {
  return (kind >= 0 && kind <= 3) || kind == 24 || (kind >= 27 && kind <= 38) || kind == 51 || kind == 52 ||
         (kind >= 60 && kind <= 65) || kind == 73 || kind == 74;
}

// The trace count of a stored (trace kind, enumeration + 1); a warning and
// a fallback when the current assignment does not know it.
int32_t TcKindToTraceCount(OnlineFunctionRecord& f, uint8_t tcKind, int32_t stored, const char* what) {
  const int32_t e = stored - 1;
  const int32_t count = DialogUt::GetTraceIndex(tcKind, e, e);
  if (count > 0) return count;
  OnlineBase::FunctionName(f);
  char line[160] = {};
  Strings::Assign(line, " ## Error loading function \"");
  Strings::Concat(line, Strings::CStr(f.GeneratedName));
  Strings::Concat(line, "\": ");
  Strings::Concat(line, Strings::CStr::Z(what));
  Strings::Concat(line, "\" assignment failed. ## ");
  TermIO::WriteAlertLine(line);
  return e >= 0 && e <= 36 ? e + 1 : 1;
}

// Functions of files with a Root version of 10 or less.
void Version10ToVersion11(OnlineFunctionRecord& f) {
  if (f.Kind == 13 || f.Kind == 102 || f.Kind == 105) f.RightOp = 0;
  if (f.Kind == 28 || f.Kind == 77 || f.Kind == 79 || f.Kind == 98 || f.Kind == 99) {
    f.SourceVal = f.TargetVal;
    f.TargetVal = 0;
  } else {
    f.SourceVal = 0;
  }
  if (ParametricPlot::IsExportable(&f)) {
    f.LBound = 0.0;
    f.RBound = 1.0;
    f.CursorSource = f.Kind == 50 || f.Kind == 51 ? 0 : 1;
  }
}

void ProcessFunction(OnlineFunctionRecord& f) {
  int16_t traceEnum = 0;
  uint8_t traceKind = 0;
  uint8_t rightKind = 0;
  int16_t rightOp = f.RightOp;
  bool nameValid = true;
  if (Writing()) {
    traceEnum = static_cast<int16_t>(TraceCountToEnumerator(f.YTrace, traceKind));
    if (IsSecondTraceKind(f.Kind) && f.RightOp > 0) rightOp = static_cast<int16_t>(TraceCountToEnumerator(f.RightOp, rightKind));
  }
  Bytes::ProcessInt32(0, f.Mark);
  Text(4, f.Name);
  Text(36, f.ResultUnit);
  Bytes::ProcessInt16(44, f.AvgPoints);
  Bytes::ProcessInt16(46, rightOp);
  Bytes::ProcessLReal(48, f.LBound);
  Bytes::ProcessLReal(56, f.RBound);
  Bytes::ProcessLReal(64, f.Constant);
  Bytes::ProcessInt32(72, f.XOffs);
  Bytes::ProcessInt32(76, f.YOffs);
  Bytes::ProcessInt16(80, traceEnum);
  Bytes::ProcessByte(82, f.Kind);
  Bytes::ProcessBool(83, f.ToNotebook);
  Bytes::ProcessBool(84, f.DoFit);
  Bytes::ProcessBool(85, nameValid);
  Bytes::ProcessInt16(86, f.TargetVal);
  Bytes::ProcessByte(88, f.CursorSource);
  Bytes::ProcessByte(89, traceKind);
  Bytes::ProcessByte(90, rightKind);
  Bytes::ProcessByte(91, f.CursorFunction);
  Text(96, f.ParseText);
  Bytes::ProcessByte(160, f.Baseline);
  Bytes::ProcessByte(161, f.SearchDir);
  Bytes::ProcessInt16(162, f.SourceVal);
  Bytes::ProcessInt16(164, f.CursorAnker);
  if (Writing()) return;

  // The setting bytes (the kind, the cursor source, baseline and search
  // direction here; modes, axis types, markers and window numbers of the
  // graphs) are kept as stored: a kind above the last known one is a whole
  // trace, and every other reader acts on the values it knows only, so a
  // file of a later program is measured and saved back as it was written.
  Known(f.Kind, OnlineBase::MaxKind);
  Known(f.CursorSource, 1);
  Known(f.Baseline, 2);
  Known(f.SearchDir, 2);
  f.YTrace = HasNoTrace(f.Kind) ? 1 : static_cast<int16_t>(TcKindToTraceCount(f, traceKind, traceEnum, "Trace"));
  f.RightOp = IsSecondTraceKind(f.Kind) && rightOp > 0
                  ? static_cast<int16_t>(TcKindToTraceCount(f, rightKind, rightOp, "RightOperand"))
                  : rightOp;
  if (ReadFileMaxTraces != kWriterTraces && f.YTrace > ReadFileMaxTraces) {
    f.YTrace = static_cast<int16_t>(f.YTrace - ReadFileMaxTraces + kWriterTraces);
  }
  if (f.YTrace < 1 || f.YTrace > kMaxTraceCount) {
    f.YTrace = static_cast<int16_t>(std::clamp<int32_t>(f.YTrace, 1, kMaxTraceCount));
    repaired = true;
  }
  // Bounds that are not numbers (NaN, infinities) mark no place on a trace:
  // the whole segment instead.
  if (!std::isfinite(f.LBound) || !std::isfinite(f.RBound)) {
    f.LBound = 0.0;
    f.RBound = 1.0;
    repaired = true;
  }
  if (!nameValid) f.Name[0] = 0;
  if ((f.Kind == 51 || f.Kind == 66) && f.Constant != 0.0) {
    // A constant that is not a number (NaN, infinities) gives no count: the
    // stored one stays. One beyond a count's range is cut to it.
    if (std::isfinite(f.Constant)) {
      const double rounded = std::round(f.Constant);
      if (rounded < -32768.0 || rounded > 32767.0) repaired = true;
      f.AvgPoints = static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0));
    } else {
      repaired = true;
    }
    f.Constant = 0.0;
  }
  if (f.Kind == 69) {
    f.Kind = 10;
    f.CursorSource = 1;
    f.XOffs = 0;
    f.YOffs = 0;
  }
  if (CurrentVersion <= 10) Version10ToVersion11(f);
  OnlineBase::FunctionName(f);
}

// Whether a Root of this version is loaded: 9 and above without asking.
bool VersionCheck(int32_t version) {
  if (version >= 9) return true;
  char text[160] = {};
  Strings::Assign(text, "This is an unknown \"online\"-file version (v");
  Decode::Integer(version, text, 0);
  Strings::Concat(text, ").");
  Strings::Concat(text, Alert::LF);
  Strings::Concat(text, "Load anyway?");
  return Alert::YesNo(text, false);
}

void Swap(uint8_t* image, int32_t at, int32_t width) { std::reverse(image + at, image + at + width); }

void SwapScaling(uint8_t* b, int32_t at) {
  for (int32_t o : {0, 8, 16}) Swap(b, at + o, 8);
  for (int32_t o : {24, 26}) Swap(b, at + o, 2);
}

}  // namespace

bool SwapImage(void* image, int32_t level) {
  auto* b = static_cast<uint8_t*>(image);
  switch (level) {
    case 0:
      for (int32_t o : {0, 4, 44}) Swap(b, o, 4);
      return true;
    case 1:
      for (int32_t o : {0, 1868}) Swap(b, o, 4);
      for (int32_t g = 0; g < OnlineStoredGraphs; ++g) {
        const int32_t at = 40 + 152 * g;
        SwapScaling(b, at + 8);
        SwapScaling(b, at + 48);
        for (int32_t e = 0; e < 4; ++e) {
          for (int32_t o = 0; o < 12; o += 2) Swap(b, at + 88 + 16 * e + o, 2);
        }
      }
      for (int32_t o = 2256; o < 2640; o += 8) Swap(b, o, 8);
      return true;
    case 2:
      for (int32_t o : {0, 72, 76, 92}) Swap(b, o, 4);
      for (int32_t o : {44, 46, 80, 86, 162, 164}) Swap(b, o, 2);
      for (int32_t o : {48, 56, 64}) Swap(b, o, 8);
      return true;
    default:
      return false;
  }
}

int32_t TraceCountToEnumerator(int32_t traceCount, uint8_t& tcKind) {
  const int32_t shown = std::min<int32_t>(Setup::Settings.TcCount, Setup::TcTableCapacity);
  if (traceCount >= 1 && traceCount <= shown) {
    const Setup::TraceCountEntry& t = Setup::Settings.TcTable[traceCount - 1];
    tcKind = t.Kind;
    return t.Enumerator + 1;
  }
  // Trace counts without an assignment (the trace buffers above the data
  // traces) are plain traces of their own number.
  tcKind = 0;
  return traceCount;
}

bool FileToRam(void* record, int32_t level, int32_t fileSize, bool swapped) {
  if (level < 0 || level > 2) {
    LoadResult = 3;
    TermIO::WriteAlertLine("Fatal error: Illegal OnlineTree.Tree level!");
    return false;
  }
  const int32_t size = FileSizes[level];
  std::memset(TempBuffer, 0, sizeof TempBuffer);
  std::memcpy(TempBuffer, record, static_cast<size_t>(std::clamp(fileSize, 0, size)));
  std::memset(record, 0, static_cast<size_t>(MemSizes[level]));
  if (fileSize == kPlaceholderSize) {
    // Written while experiments kept a placeholder analysis tree: no field
    // of it is an analysis record's. The Root becomes a current one, the
    // other records empty ones.
    LoadResult = swapped ? 2 : 1;
    if (level == 0) static_cast<OnlineRootRecord*>(record)->Version = CurrentFileVersion;
    return true;
  }
  Bytes::InitProcs(TempBuffer, size, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  LoadResult = swapped ? 2 : 1;
  for (int32_t deeper = level + 1; deeper < 3; ++deeper) Levels[deeper] = 0;
  ++Levels[level];
  repaired = false;
  unknown = false;
  if (level == 0) {
    int32_t version = 0;
    Bytes::ProcessInt32(0, version);
    if (!VersionCheck(version)) {
      LoadResult = 3;
      TermIO::WriteAlertLine("User cancelled loading wrong version !");
      return false;
    }
    ProcessRoot(*static_cast<OnlineRootRecord*>(record));
  } else if (level == 1) {
    ProcessMethod(*static_cast<OnlineMethodRecord*>(record));
  } else {
    ProcessFunction(*static_cast<OnlineFunctionRecord*>(record));
  }
  if (unknown) TermIO::WriteAlertLine("Loading Analysis Tree: values this program does not know are kept as stored !");
  if (repaired) TermIO::WriteAlertLine("Loading Analysis Tree: values out of range corrected !");
  if (!Crc(level, false)) {
    TermIO::WriteAlertLine("Loading Analysis Tree: CRC error !");
    return false;
  }
  return true;
}

bool RamToFile(void* record, int32_t level, void*& image) {
  image = TempBuffer;
  if (level < 0 || level > 2) {
    TermIO::WriteAlertLine("Fatal error: Illegal OnlineTree.Tree level!");
    return false;
  }
  const int32_t size = FileSizes[level];
  Bytes::SetArray(TempBuffer, size, 0);
  Bytes::InitProcs(TempBuffer, size, Bytes::ModeWrite);
  if (level == 0) {
    ProcessRoot(*static_cast<OnlineRootRecord*>(record));
  } else if (level == 1) {
    ProcessMethod(*static_cast<OnlineMethodRecord*>(record));
  } else {
    ProcessFunction(*static_cast<OnlineFunctionRecord*>(record));
  }
  (void)Crc(level, true);  // writing stores the checksum; only reading compares one
  return true;
}

void RecordInit(void* /*record*/, int32_t /*level*/) {}

void InitModule() {
  Levels[0] = Levels[1] = Levels[2] = 0;
  LoadResult = 0;
  CurrentVersion = 0;
  ReadFileMaxTraces = kWriterTraces;
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  ParametricPlot::ModuleInit();
  Bytes::ModuleInit();
  Alert::ModuleInit();
  Decode::ModuleInit();
  TermIO::ModuleInit();
  TreeTools::ModuleInit();
  DialogUt::ModuleInit();
  Setup::ModuleInit();
  InitModule();
}

}  // namespace OnlineFile
