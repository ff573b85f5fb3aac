// OnlineRun: see OnlineRun.h.
#include "analysis/OnlineRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "analysis/OnlineFit.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/ParametricPlot.h"
#include "base/Decode.h"
#include "base/LogUtil.h"
#include "base/LongMath.h"
#include "base/SampleCount.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "numerics/LinReg.h"
#include "numerics/VectorReal.h"
#include "numerics/equations/Parser.h"
#include "numerics/equations/ParserProcs.h"
#include "numerics/equations/TraceMath.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "hooks/ExportCalls.h"
#include "lockin/LockIn.h"
#include "ui/dialogs/DialogUt.h"
#include "hooks/MethodCalls.h"
#include "hooks/OnlineCalls.h"
#include "hooks/RemoteLink.h"
#include "ui/windows/Graph.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace OnlineRun {

double* ResultMatrixPtr = nullptr;
int32_t ResultMatrixSize = 0;
int32_t ResultNumber = 0;
int32_t SweepNumber = 0;
double TimeStart = 0;
bool NewSeries = true;
bool Cleared = false;
bool Plotted[2] = {false, false};
uint8_t SendAnalysiMode = 0;
char NoteResultsHeader[LineCapacity] = {};
char NoteResultsText[LineCapacity] = {};
char FirstSendAnalysisText[LineCapacity] = {};
char SendAnalysisText[LineCapacity] = {};

namespace {

bool initialized = false;
// The last sweep the online analysis measured was not its series' last: the
// graphs that draw at the series' end still wait for it.
bool seriesEndPending = false;
int32_t matrixCount = 0;  // entries of the matrix
double NoteResults[NoteColumns] = {};
int32_t NoteResultsCount = 0;
constexpr int32_t kDescriptions = 2048;
char NoteResultsDescr[kDescriptions][40] = {};
// The last call evaluated its sweep (remote lines are sent only then).
bool evaluated = false;

constexpr double NaN = LongMath::NaN;

bool Valid(double v) { return std::isfinite(v); }

void Append(Strings::Str s, Strings::CStr t) { Strings::Concat(s, t); }
void Append(Strings::Str s, const char* t) { Strings::Concat(s, Strings::CStr::Z(t)); }

// ---- result lines ----

void AppendValue(Strings::Str buffer, double value, bool asInteger) {
  if (Strings::Length(Strings::CStr(buffer.p, buffer.cap)) > 0) Append(buffer, Strings::CStr(Setup::Settings.ASCIISeparator));
  Append(buffer, " ");
  const int32_t digits = Setup::Settings.NotebookDigits > 0 ? Setup::Settings.NotebookDigits : 8;
  char text[64] = {};
  if (asInteger && Valid(value)) {
    Decode::Integer(static_cast<int32_t>(std::lround(std::clamp(value, -2.0e9, 2.0e9))), text, digits);
  } else if (Setup::Settings.ScientUnits) {
    Decode::Scientific(value, text, digits);
  } else {
    Decode::Engineering(value, text, digits);
    const int32_t n = Strings::Length(Strings::CStr(text));
    if (n > 0 && text[n - 1] == ' ') {
      // No prefix letter: the blank moves in front, so numbers end in one column.
      text[n - 1] = 0;
      Append(buffer, " ");
    }
  }
  Append(buffer, Strings::CStr(text));
}

void AddNotebookText(Strings::CStr title, Strings::CStr unit) {
  if (!Setup::Settings.IncludeAnaHeaders) return;
  Strings::Str header(NoteResultsHeader);
  if (NoteResultsHeader[0] == 0) Append(header, "Sweep #");
  Append(header, Strings::CStr(Setup::Settings.ASCIISeparator));
  const int32_t digits = Setup::Settings.NotebookDigits > 0 ? Setup::Settings.NotebookDigits : 8;
  const int32_t unitLength = Strings::Length(unit);
  const int32_t width = Strings::Length(title) + (unitLength > 0 ? unitLength + 2 : 0);
  for (int32_t i = 0; i < digits + 1 - width; ++i) Append(header, " ");
  Append(header, title);
  if (unitLength > 0) {
    Append(header, "[");
    Append(header, unit);
    Append(header, "]");
  }
}

void AppendHeader(Strings::Str buffer, Strings::CStr title, Strings::CStr unit) {
  if (buffer.p[0] != 0) Append(buffer, Strings::CStr(Setup::Settings.ASCIISeparator));
  Append(buffer, title);
  if (Strings::Length(unit) > 0) {
    Append(buffer, "[");
    Append(buffer, unit);
    Append(buffer, "]");
  }
}

void PutInMatrix(OnlineFunctionRecord& f, double value, bool asInteger, Strings::CStr title, Strings::CStr unit) {
  if (f.ToNotebook) {
    if (NewSeries) {
      AddNotebookText(title, unit);
      if (NoteResultsCount < kDescriptions) {
        char* d = NoteResultsDescr[NoteResultsCount];
        std::memset(d, 0, 40);
        Strings::Assign(Strings::Str(d, 32), title);
        Strings::Assign(Strings::Str(d + 32, 8), unit);
      }
    }
    AppendValue(NoteResultsText, value, asInteger);
    if (NoteResultsCount < NoteColumns) NoteResults[NoteResultsCount] = value;
    ++NoteResultsCount;
  }
  if (SendAnalysiMode == 2 || (SendAnalysiMode == 1 && f.ToNotebook)) {
    if (NewSeries) AppendHeader(FirstSendAnalysisText, title, unit);
    AppendValue(SendAnalysisText, value, asInteger);
  }
  if (f.TargetVal >= 1 && f.TargetVal <= Setup::UserValues) {
    Setup::Settings.Values[f.TargetVal - 1] = value;
    IOControls::UpdateValue(f.TargetVal - 1);
  }
  if (ResultNumber > 0 && ResultNumber <= matrixCount && ResultMatrixPtr != nullptr) {
    ResultMatrixPtr[ResultNumber - 1] = value;
    ++ResultNumber;
  }
}

void Put(OnlineFunctionRecord& f, double value, bool asInteger = false) {
  PutInMatrix(f, value, asInteger, Strings::CStr(f.GeneratedName), Strings::CStr(f.ResultUnit));
}

// The title of the segment kinds: the name followed by the segment number.
// Where the two do not fit a title, the name gives way and the number stays
// whole: columns of one name on different segments keep apart.
void PutSegment(OnlineFunctionRecord& f, double value, int32_t segment) {
  char number[16] = {};
  Decode::Integer(segment, number, 0);
  char title[32] = {};
  const std::string name = Strings::ToStd(Strings::CStr(f.GeneratedName));
  const size_t room = sizeof title - 1 - std::strlen(number);
  Strings::AssignStd(title, name.substr(0, room) + number);
  PutInMatrix(f, value, false, Strings::CStr(title), Strings::CStr(f.ResultUnit));
}

void SetUnit(OnlineFunctionRecord& f, Strings::CStr a, const char* between = nullptr,
             Strings::CStr b = Strings::CStr::Z("")) {
  if (!NewSeries) return;
  Strings::Str unit(f.ResultUnit);
  Strings::Assign(unit, a);
  if (between != nullptr) {
    Append(unit, between);
    Append(unit, b);
  }
}

void SendAnalysisResults(const char* prefix, const SeriesRecord* series, const SweepRecord* sweep) {
  if (SendAnalysiMode == 0 || Setup::Settings.BatchCommKind == 0 || !StimBase::State.RemoteActive) return;
  if (!evaluated || series == nullptr || sweep == nullptr) return;
  const auto* group = static_cast<const GroupRecord*>(Tree::GetParent(series));
  char line[2112] = {};
  auto counts = [&](Strings::Str s) {
    Append(s, prefix);
    Decode::Integer(group != nullptr ? group->GroupCount : 0, s, 0);
    Append(s, ", ");
    Decode::Integer(series->SeriesCount, s, 0);
    Append(s, ", ");
  };
  if (NewSeries) {
    counts(line);
    Append(line, "0, \"SweepTime[s],");
    Append(line, Strings::CStr(Setup::Settings.ASCIISeparator));
    Append(line, Strings::CStr(FirstSendAnalysisText));
    Append(line, "\"");
    RemoteLink::WriteToOutFile(line, false);
    line[0] = 0;
  }
  counts(line);
  Decode::Integer(sweep->SweepCount, line, 0);
  Append(line, ", ");
  char clock[32] = {};
  RealTime::ToTime(sweep->Time, clock, true);
  Append(line, Strings::CStr(clock));
  Append(line, ", ");
  Append(line, Strings::CStr(SendAnalysisText));
  RemoteLink::WriteToOutFile(line, false);
}

// ---- evaluation by kind ----

struct Run {
  const SeriesRecord* series;
  const SweepRecord* sweep;
  StimulationRecord* stimulation;
};

double SecondsOfDay(double t) { return RealTime::SecSinceMidnight(t); }

void DoTimes(OnlineFunctionRecord& f, const Run& r) {
  double v = NaN;
  switch (f.Kind) {
    // Differences of full program times: they keep rising across midnight.
    case 1: v = r.sweep->Time - TimeStart; break;
    case 2: v = r.sweep->Timer; break;
    case 3: v = SecondsOfDay(r.sweep->Time); break;
    case 24: v = r.series != nullptr ? r.sweep->Time - r.series->Time : NaN; break;
    default: break;
  }
  Put(f, v);
}

void DoSegmentKinds(OnlineFunctionRecord& f, const Run& r) {
  TraceRecord* trace = nullptr;
  ChannelRecord *da = nullptr, *ad = nullptr;
  StimSegmentRecord* segment = nullptr;
  int32_t number = 0;
  if (!GetPointers(f, r.sweep, trace, r.stimulation, da, ad, segment, number)) {
    PutSegment(f, NaN, number);
    return;
  }
  const int32_t s = Tree::GetEntry(r.sweep);
  double v = NaN;
  switch (f.Kind) {
    case 4:
      v = OnlineFit::SegmentAmplitude(r.sweep, trace, r.stimulation, segment);
      SetUnit(f, Strings::CStr(da->DacUnit));
      break;
    case 5: v = StimDecode::SegmentDuration(s, r.stimulation, da, segment); break;
    case 6:
      if (segment->SegmentClass == Stim::Ramp && number > 1) {
        const double duration = StimDecode::SegmentDuration(s, r.stimulation, da, segment);
        auto* previous = static_cast<StimSegmentRecord*>(Tree::Get(da, number - 1));
        if (duration != 0 && previous != nullptr) {
          v = (OnlineFit::SegmentAmplitude(r.sweep, trace, r.stimulation, segment) -
               OnlineFit::SegmentAmplitude(r.sweep, trace, r.stimulation, previous)) /
              duration;
        }
      }
      break;
    case 54: {
      int32_t first = 0, count = 0;
      StimDecode::SegmentPoints(s, r.stimulation, da, trace->XInterval, number, first, count);
      v = first * trace->XInterval;
      break;
    }
    case 26: {
      int32_t first = 0, count = 0;
      StimDecode::SegmentSamples(s, r.stimulation, da, number, first, count);
      v = trace->TimeOffset + trace->XStart + first * trace->XInterval;
      break;
    }
    case 68: {
      // The frequency the wave plays: a whole number of samples a cycle.
      const double cycle = LockIn::GetPlayedLockInCycle(da, r.stimulation != nullptr ? r.stimulation->SampleInterval : 0.0);
      v = cycle != 0 ? 1 / cycle : NaN;
      break;
    }
    case 107: v = LockIn::GetSineAmplitude(da); break;
    default: break;
  }
  PutSegment(f, v, number);
}

void DoTraceParams(OnlineFunctionRecord& f, const Run& r) {
  TraceRecord* t = nullptr;
  double v = NaN;
  if (Display::TraceCountToTrace(r.sweep, f.YTrace, t) && t != nullptr) {
    const bool plainG = StimBase::ProgramKind == StimBase::KindPotentiostat || StimBase::ProgramKind == StimBase::KindChart;
    switch (f.Kind) {
      case 55: v = t->CellPotential; break;
      case 56: v = t->SealResistance; break;
      case 17: v = t->CSlow; break;
      case 18: v = plainG ? t->GSeries : (t->GSeries > 0 ? 1 / t->GSeries : 0); break;
      case 57: v = t->RsValue; break;
      case 58: v = t->LeakComp; break;
      case 59: v = t->MConductance; break;
      case 21: v = t->LockInCM; break;
      case 22: v = t->LockInGM; break;
      case 23: v = t->LockInGS; break;
      case 67: v = t->LockInPhase; break;
      case 62: v = t->IntSolution; break;
      case 63: v = t->ExtSolution; break;
      case 71: v = OnlineFit::SolutionToValue(t, true); break;
      case 72: v = OnlineFit::SolutionToValue(t, false); break;
      case 80: v = t->XPosition; break;
      case 81: v = t->YPosition; break;
      case 82: v = t->ZPosition; break;
      case 83: v = t->TraceCount; break;
      case 106: v = t->ZeroOffset; break;
      default: break;
    }
  }
  Put(f, v);
}

void DoSweepParams(OnlineFunctionRecord& f, const Run& r) {
  double v = NaN;
  int32_t p = 0;
  if (f.Kind == 19) p = 1;
  else if (f.Kind == 20) p = 2;
  else if (f.Kind >= 108 && f.Kind <= 115) p = f.Kind - 105;
  if (p > 0) {
    v = r.sweep->UserValues[p - 1];
    if (r.series != nullptr) SetUnit(f, Strings::CStr(r.series->UserParams[p - 1].Unit));
  } else if (f.Kind == 60) {
    v = r.sweep->Temperature;
  } else if (f.Kind == 61) {
    v = r.sweep->PipettePressure;
  } else if (f.Kind == 64) {
    v = static_cast<uint16_t>(r.sweep->DigitalIn);
  }
  Put(f, v);
}

// Takes over the trace of function n when it exists and is not a constant.
bool TakeTraceOf(OnlineFunctionRecord& f, int32_t n) {
  OnlineFunctionRecord* other = nullptr;
  if (n < 1 || !OnlineCalls::GetFunction(n, other) || other->Kind == 28) return false;
  f.YTrace = other->YTrace;
  return true;
}

// The equation kind reads earlier results; the extension reports the last
// function it referred to.
void DoOpEquationMode(OnlineFunctionRecord& f, const Run& /*r*/) {
  ParserExtensionArgs args;
  ParserProcs::InitExtensionArgs(args);
  double value = 0;
  char error[128] = {};
  int32_t position = 0;
  if (Parser::StringToReal(Strings::CStr(f.ParseText), value, error, position, ParserProcs::ParserExtension, &args)) {
    (void)TakeTraceOf(f, args.lastFunction);  // without a function read, the equation keeps its own trace
  } else {
    value = NaN;
    // Positions count from 1, as in the Analysis window's equation alert.
    Append(error, " at position ");
    Decode::Integer(position + 1, error, 0);
    TermIO::WriteAlertLine(error);
  }
  Put(f, value);
}

// The scan values of the series' microscope scan block: the matrix X and
// Y indices (96, 97), and the 3D positions built from the result of
// operand a and the Y index (100 from "GraphdX", 101 from "GraphdY" and
// the Y range of the function's trace). NaN where a record is missing.
void DoScanParams(OnlineFunctionRecord& f, const Run& r) {
  const SECMFiles::ScanRecord& scan = r.series->ScanParams;
  const auto* group = static_cast<const GroupRecord*>(Tree::GetParent(r.series));
  const Setup::SettingsRecord& s = Setup::Settings;
  double v = NaN;
  switch (f.Kind) {
    case 96: Put(f, scan.Word1); return;
    case 97: Put(f, scan.Word2); return;
    case 100:
      if (group != nullptr) v = GetLastResult(f.AvgPoints) + group->MatrixHeight * s.GraphdX * scan.Word2;
      break;
    case 101: {
      TraceRecord* t = nullptr;
      // A group without a matrix width has no aspect ratio: no position
      // (not an infinity that would break the graph's scaling).
      if (group != nullptr && group->MatrixWidth != 0 && Display::TraceCountToTrace(r.sweep, f.YTrace, t) &&
          t != nullptr) {
        v = GetLastResult(f.AvgPoints) +
            (group->MatrixHeight / group->MatrixWidth) * s.GraphdY * scan.Word2 * t->YRange;
      }
      break;
    }
    default: break;
  }
  Put(f, v);
}

void DoOperatorMode(OnlineFunctionRecord& f) {
  const double a = GetLastResult(f.AvgPoints);
  const double b = GetLastResult(f.RightOp);
  // Without an operand function the result keeps its own trace.
  if (!TakeTraceOf(f, f.RightOp) && f.Kind >= 29 && f.Kind <= 32) (void)TakeTraceOf(f, f.AvgPoints);
  if (NewSeries) OnlineBase::FunctionName(f);
  const bool binary = (f.Kind >= 29 && f.Kind <= 32) || f.Kind == 65;
  double v = NaN;
  if (Valid(b) && (!binary || Valid(a))) {
    switch (f.Kind) {
      case 29: v = a + b; break;
      case 30: v = a - b; break;
      case 31: v = a * b; break;
      case 32: v = a / b; break;
      case 33: v = std::fabs(b); break;
      case 34: v = std::log10(b); break;
      case 35: v = std::sqrt(b); break;
      case 36: v = 1 / b; break;
      case 37: v = 1 / std::log10(b); break;
      case 38: v = 1 / std::sqrt(b); break;
      case 73: v = std::atan(b); break;
      case 74: v = 1 / std::atan(b); break;
      case 65: {
        // Bit numbers outside the 16-bit word give 0.
        const long bit = std::lround(a);
        const long word = std::lround(std::clamp(b, -1.0e9, 1.0e9));
        v = bit >= 0 && bit <= 15 && ((static_cast<uint16_t>(word) >> bit) & 1) != 0 ? 1 : 0;
        break;
      }
      default: break;
    }
  }
  Put(f, v);
}

// Whether the trace's samples can be had (loaded for the display when
// needed); a measure reads its range with OnlineFit::TraceRange.
bool SamplesAvailable(const Run& r, TraceRecord* trace) {
  return trace != nullptr && Display::GetTraceData(r.series, r.sweep, trace, true) != nullptr;
}

// The second trace of the regression kinds: RightOp, else the partner of a
// parametric pair, else the trace itself.
TraceRecord* SecondTrace(const OnlineFunctionRecord& f, const Run& r, TraceRecord* trace) {
  TraceRecord* second = nullptr;
  if (f.RightOp > 0) return Display::TraceCountToTrace(r.sweep, f.RightOp, second) ? second : nullptr;
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  for (int32_t g = 0; m != nullptr && g < OnlineGraphs16; ++g) {
    for (const OnlineEntryRecord& e : m->Graph[g].Entry) {
      OnlineFunctionRecord *fx = nullptr, *fy = nullptr;
      if (!e.On || !OnlineCalls::GetFunction(e.XFunction, fx) || !OnlineCalls::GetFunction(e.YFunction, fy)) continue;
      if (!ParametricPlot::IsExportable(fx) || !ParametricPlot::IsExportable(fy)) continue;
      const int32_t partner = fx->YTrace == trace->TraceCount ? fy->YTrace : fy->YTrace == trace->TraceCount ? fx->YTrace : 0;
      if (partner > 0 && Display::TraceCountToTrace(r.sweep, partner, second)) return second;
    }
  }
  return trace;
}

// The logarithms of the time constant's fit, one per sample.
std::vector<double> lnScratch;

// The slope of the fit of ln|y| over the sample index, as
// LinReg::RealLnY(y, count, count, 0, ...) gives it: the same sums over the
// samples whose logarithm is finite, in the same order, the slope from them
// the same way. The logarithms are taken first in a loop of their own, so
// that the sums are not kept across a call per sample; the sums of the
// squares of the logarithms, which the slope does not use, are left out.
double LnSlope(const float* y, int32_t count) {
  if (y == nullptr || count <= 1) return 0;
  try {
    if (lnScratch.size() < static_cast<size_t>(count)) lnScratch.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    double slope = 0, intercept = 0, se = 0, ie = 0, r2 = 0;
    int32_t n = count;
    LinReg::RealLnY(y, n, count, 0, slope, intercept, se, ie, r2);
    return slope;
  }
  double* ln = lnScratch.data();
  for (int32_t i = 0; i < count; ++i) ln[i] = std::log(std::fabs(static_cast<double>(y[i])));
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int32_t m = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double l = ln[i];
    if (!std::isfinite(l)) continue;
    const double x = 0.0 + i;
    sx += x;
    sy += l;
    sxx += x * x;
    sxy += x * l;
    ++m;
  }
  if (m < 2) return 0;
  const double md = m;
  const double p = md * sxy - sx * sy;
  const double q = md * sxx - sx * sx;
  return p / q;
}

double Regression(OnlineFunctionRecord& f, const Run& r, TraceRecord* trace, const float* range, int32_t first,
                  int32_t count) {
  TraceRecord* second = SecondTrace(f, r, trace);
  if (second == nullptr) {
    TermIO::WriteAlertLine("Second trace not found!");
    return NaN;
  }
  double slope = NaN, intercept = NaN, se = 0, ie = 0, r2 = 0;
  const double dt = trace->XInterval;
  int32_t n = count;
  if (second == trace) {
    if (f.Kind == 105) {
      slope = LnSlope(range, count);
      SetUnit(f, Strings::CStr(trace->XUnit));
      return std::fabs(dt / slope);
    }
    LinReg::RealY(range, n, count, slope, intercept, se, ie, r2);
    if (f.Kind == 13) {
      SetUnit(f, Strings::CStr(trace->YUnit), "/", Strings::CStr(trace->XUnit));
      return slope / dt;
    }
    SetUnit(f, Strings::CStr(trace->YUnit));
    const double xStart = TraceMath::UsesXStart(trace) ? trace->XStart / dt : 0;
    return intercept - slope * (first + xStart);
  }
  if (!SamplesAvailable(r, second)) return NaN;
  // The range over both traces, read sample for sample from each.
  const int32_t shared = std::min(trace->DataPoints, second->DataPoints);
  const int32_t last = std::min(first + count, shared) - 1;
  const int32_t points = last - first + 1;
  const float* x = points > 0 ? OnlineFit::TraceRange(r.series, r.sweep, second, first, points, OnlineFit::SecondArea)
                              : nullptr;
  const float* y = points > 0 ? OnlineFit::TraceRange(r.series, r.sweep, trace, first, points, OnlineFit::MeasuredArea)
                              : nullptr;
  if (x == nullptr || y == nullptr) return NaN;
  n = points;
  if (f.Kind == 105) {
    LinReg::RealLnXY(x, y, 0, n, points - 1, slope, intercept, se, ie, r2);
    SetUnit(f, Strings::CStr(second->XUnit));
    return std::fabs(1 / slope);
  }
  LinReg::RealXY(x, y, 0, n, points - 1, slope, intercept, se, ie, r2);
  if (f.Kind == 13) {
    SetUnit(f, Strings::CStr(trace->YUnit), "/", Strings::CStr(second->YUnit));
    return slope;
  }
  SetUnit(f, Strings::CStr(trace->YUnit));
  return intercept;
}

void EvaluateTrace(OnlineFunctionRecord& f, const Run& r) {
  double v = NaN;
  TraceRecord* trace = nullptr;
  ChannelRecord *da = nullptr, *ad = nullptr;
  StimSegmentRecord* segment = nullptr;
  int32_t number = 0;
  if (GetPointers(f, r.sweep, trace, r.stimulation, da, ad, segment, number) && SamplesAvailable(r, trace)) {
    const int32_t kind = f.Kind;
    int32_t segStart = 0, first = 0, last = -1;
    double segPoints = 0;
    if (kind == 98) {
      f.FirstSample = 0;
      f.SampleCount = 1;
    } else {
      GetTraceBounds(f, r.sweep, trace, r.stimulation, da, number, segStart, segPoints, first, last);
      f.FirstSample = first;
      f.SampleCount = last - first + 1;
    }
    const int32_t count = f.SampleCount;
    // The samples of the range, wherever they are held or stored: a trace
    // longer than the display holds is measured over its whole range.
    const float* range = kind == 98 || count <= 0
                             ? nullptr
                             : OnlineFit::TraceRange(r.series, r.sweep, trace, first, count, OnlineFit::MeasuredArea);
    const double dt = trace->XInterval;
    const int32_t segN = LongMath::ToInt32Sat(std::round(segPoints));
    if (count > 0 && (range != nullptr || kind == 98)) {
      switch (kind) {
        case 7: case 8: case 9: case 14: case 53: case 75: case 76: case 103: case 104: {
          if (IsAutoPeak(f)) {
            // The range is the whole segment (cut at the trace's end).
            int32_t left = first, right = last;
            if (OnlineFit::ComputeAutoPeak(f, r.series, r.sweep, trace, r.stimulation, range, segStart,
                                           std::min(segN, count), left, right)) {
              first = left;
              last = right;
              f.FirstSample = first;
              f.SampleCount = last - first + 1;
              range = f.SampleCount > 0 ? OnlineFit::TraceRange(r.series, r.sweep, trace, first, f.SampleCount,
                                                                 OnlineFit::MeasuredArea)
                                        : nullptr;
            } else {
              TermIO::WriteAlertLine("Automatic Peak Detection failed. Please check your Cursor Bounds");
            }
          }
          if (f.SampleCount > 0 && range != nullptr) {
            v = OnlineFit::MinMax(f, r.series, r.sweep, trace, r.stimulation, range, segStart, segN, first, last);
          }
          if (kind == 14 || kind == 75 || kind == 76) SetUnit(f, Strings::CStr(trace->XUnit));
          else if (kind == 7 || kind == 8 || kind == 9) SetUnit(f, Strings::CStr(trace->YUnit));
          else if (da != nullptr) SetUnit(f, Strings::CStr(da->DacUnit));
          break;
        }
        case 10:
          v = OnlineFit::ComputeMean(trace, range, count);
          SetUnit(f, Strings::CStr(trace->YUnit));
          break;
        case 12: {
          double mean = 0;
          v = VectorReal::Variance(range, count, mean);
          SetUnit(f, Strings::CStr(trace->YUnit), "^2");
          break;
        }
        case 11: case 15: case 16: {
          const double b = BaselineCorrectionForIntegral(range, count, f.Baseline);
          if (kind == 11) v = (OnlineFit::SumOfValid(range, count) - b) * dt;
          else if (kind == 15) v = (OnlineFit::ComputeAnodicIntegral(range, count) - b) * dt;
          else v = (OnlineFit::ComputeCathodicIntegral(range, count) + b) * dt;
          SetUnit(f, Strings::CStr(trace->YUnit), "", Strings::CStr(trace->XUnit));
          break;
        }
        case 66:
          v = OnlineFit::ComputeThresholdAmpl(f, r.stimulation, r.series, r.sweep, trace, f.RightOp, 0, range, count,
                                              f.AvgPoints, first);
          break;
        case 79:
          v = OnlineFit::ComputeThresholdAmpl(f, r.stimulation, r.series, r.sweep, trace, f.RightOp,
                                              GetConstantValue(f.SourceVal, f.Constant), range, count, f.AvgPoints,
                                              first);
          break;
        case 77:
          v = OnlineFit::ComputeThresholdTime(f, trace, GetConstantValue(f.SourceVal, f.Constant), range, count,
                                              f.AvgPoints, segStart, first);
          break;
        case 99:
          v = OnlineFit::ComputeThresholdCrossings(GetConstantValue(f.SourceVal, f.Constant), range, count,
                                                   f.AvgPoints, f.SearchDir);
          break;
        case 13: case 102: case 105:
          v = Regression(f, r, trace, range, first, count);
          break;
        case 98: {
          double x = GetConstantValue(f.SourceVal, f.Constant);
          if (TraceMath::UsesXStart(trace)) x -= trace->XStart;
          const double index = std::round(x / dt);
          if (index >= 0 && index < trace->DataPoints) {
            f.FirstSample = static_cast<int32_t>(index);
            const float* at =
                OnlineFit::TraceRange(r.series, r.sweep, trace, f.FirstSample, 1, OnlineFit::MeasuredArea);
            if (at != nullptr) v = *at;
          }
          SetUnit(f, Strings::CStr(trace->YUnit));
          break;
        }
        default:
          if (kind >= 84 && kind <= 95) {
            v = OnlineFit::RiseTimeFit(r.stimulation, r.sweep, trace, f);
            if (kind == 84 || kind == 85 || kind == 87) SetUnit(f, Strings::CStr(trace->YUnit));
            else if (kind == 90 || kind == 93) SetUnit(f, Strings::CStr(trace->YUnit), "/", Strings::CStr(trace->XUnit));
            else SetUnit(f, Strings::CStr(trace->XUnit));
          }
          break;
      }
    }
  }
  Put(f, v);
}

void Evaluate(OnlineFunctionRecord& f, const Run& r) {
  const int32_t k = f.Kind;
  switch (k) {
    case 0: Put(f, r.sweep->SweepCount > 0 ? r.sweep->SweepCount : Tree::GetEntry(r.sweep), true); return;
    case 52: Put(f, SweepNumber, true); return;
    case 1: case 2: case 3: case 24: DoTimes(f, r); return;
    case 4: case 5: case 6: case 26: case 54: case 68: case 107: DoSegmentKinds(f, r); return;
    case 17: case 18: case 21: case 22: case 23: case 55: case 56: case 57: case 58: case 59:
    case 62: case 63: case 67: case 71: case 72: case 80: case 81: case 82: case 83: case 106:
      DoTraceParams(f, r);
      return;
    case 19: case 20: case 60: case 61: case 64: DoSweepParams(f, r); return;
    case 27: DoOpEquationMode(f, r); return;
    case 28: Put(f, GetConstantValue(f.SourceVal, f.Constant)); return;
    case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37: case 38:
    case 65: case 73: case 74:
      DoOperatorMode(f);
      return;
    case 96: case 97: case 100: case 101: DoScanParams(f, r); return;
    default: break;
  }
  if (k >= 108 && k <= 115) {
    DoSweepParams(f, r);
  } else if (OnlineBase::IsTraceKind(k)) {
    // Whole traces are drawn by the parametric plots; they take a NaN entry.
    f.ToNotebook = false;
    PutInMatrix(f, NaN, false, Strings::CStr::Z("unknown"), Strings::CStr::Z(""));
  } else {
    EvaluateTrace(f, r);
  }
}

void ClearResults() {
  if (ResultMatrixPtr != nullptr) std::fill(ResultMatrixPtr, ResultMatrixPtr + matrixCount, NaN);
}

bool AllocateMatrix(int32_t n) {
  double* block = n > 0 ? new (std::nothrow) double[static_cast<size_t>(n)] : nullptr;
  if (block == nullptr) {
    if (ResultMatrixPtr == nullptr) Alert::OK("Allocating Analysis storage failed");
    else TermIO::WriteAlertLine("Allocating Analysis storage failed");
    return false;
  }
  delete[] ResultMatrixPtr;
  ResultMatrixPtr = block;
  matrixCount = n;
  ResultMatrixSize = n * 8;
  Setup::Settings.OnlineResults = n;
  ClearResults();
  return true;
}

void DeallocateMatrix() {
  delete[] ResultMatrixPtr;
  ResultMatrixPtr = nullptr;
  ResultMatrixSize = 0;
  matrixCount = 0;
}

void AnalyzeSweep(const Run& r) {
  ClearResults();
  NoteResultsHeader[0] = NoteResultsText[0] = FirstSendAnalysisText[0] = SendAnalysisText[0] = 0;
  ResultNumber = 1;
  NoteResultsCount = 0;
  bool notebook = false;
  OnlineFunctionRecord* f = nullptr;
  for (int32_t n = 1; OnlineCalls::GetFunction(n, f); ++n) {
    f->ResultTime = 0;
    Evaluate(*f, r);
    if (f->ToNotebook) notebook = true;
  }
  evaluated = true;
  if (notebook) {
    if (NewSeries && NoteResultsHeader[0] != 0) {
      TermIO::WriteLine(Strings::CStr(NoteResultsHeader));
      ExportCalls::CountNotebookLines();
    }
    if (NoteResultsText[0] != 0) {
      char line[LineCapacity + 16] = {};
      Decode::Integer(r.sweep->SweepCount > 0 ? r.sweep->SweepCount : Tree::GetEntry(r.sweep), line, 7);
      Append(line, Strings::CStr(Setup::Settings.ASCIISeparator));
      Append(line, Strings::CStr(NoteResultsText));
      TermIO::WriteLine(Strings::CStr(line));
      ExportCalls::CountNotebookLines();
    }
  }
}

// The method of the series in the pool modes of online control.
void SelectSeriesMethod(const SweepRecord* sweep, bool newSeries) {
  const int8_t control = Setup::Settings.OnlineControl;
  if (sweep == nullptr || !newSeries || (control != 1 && control != 2)) return;
  void* root = StimBase::State.DataFile.StimRoot;
  if (root == nullptr || sweep->StimIndex < 1 || sweep->StimIndex > Tree::Entries(root)) return;
  auto* stimulation = static_cast<StimulationRecord*>(Tree::Get(root, sweep->StimIndex));
  if (stimulation == nullptr || OnlineCalls::SelectAnalysis(Strings::CStr(stimulation->AnalName))) return;
  // A stored series of an electrochemical method whose analysis the
  // analysis in use lacks (a later session): the method's analysis is made
  // again from the text stored with the series, as "Copy To Analysis" makes
  // it, rather than measuring the series with whatever method is active.
  if (!StimBase::State.Acquiring &&
      MethodCalls::MethodDialog::AnalysisForSeries(static_cast<const SeriesRecord*>(Tree::GetParent(sweep)))) {
    return;
  }
  if (control == 2 && !StimBase::State.Acquiring) {
    LogUtil::WriteToLog("OnlineRun.GetOnlinePtr -> OnlineDialog.CopyOnlinePlot");
    if (!OnlineCalls::CopyOnlinePlot(Strings::Str(stimulation->AnalName))) {
      TermIO::WriteAlertLine("Allocation of Analysis-Plot failed");
    }
  }
}

// The method of the series. TRUE when the series brings another method (the
// Replay window going from an impedance series to a voltammogram): its
// graphs start afresh, since the points, axes and ranges the other method's
// graphs left in the same places mean nothing to it. The run itself goes
// on: the time origin and the analysis index restart only as a clear or
// "WipeAtStart" has them restart.
bool GetOnlinePtr(const SweepRecord* sweep, bool newSeries) {
  char before[sizeof(OnlineMethodRecord::Name)] = {};
  if (OnlineBase::OnlineMethod != nullptr) Strings::Assign(before, Strings::CStr(OnlineBase::OnlineMethod->Name));
  SelectSeriesMethod(sweep, newSeries);
  return before[0] != 0 && OnlineBase::OnlineMethod != nullptr &&
         !Strings::EqualCap(Strings::CStr(OnlineBase::OnlineMethod->Name), Strings::CStr(before));
}

// Trace-valued functions get their evaluated range before the evaluation.
void GetParametricPointsAndOffsets(const Run& r) {
  OnlineFunctionRecord* f = nullptr;
  for (int32_t n = 1; OnlineCalls::GetFunction(n, f); ++n) {
    if (!ParametricPlot::IsExportable(f)) continue;
    TraceRecord* trace = nullptr;
    ChannelRecord *da = nullptr, *ad = nullptr;
    StimSegmentRecord* segment = nullptr;
    int32_t number = 0;
    if (!GetPointers(*f, r.sweep, trace, r.stimulation, da, ad, segment, number)) continue;
    int32_t segStart = 0, first = 0, last = 0;
    double points = 0;
    GetTraceBounds(*f, r.sweep, trace, r.stimulation, da, number, segStart, points, first, last);
    f->FirstSample = first;
    f->SampleCount = last - first + 1;
  }
}

// ---- result store ----

constexpr double kBig = 1.797693134862314e308;

OnlineGraphDescriptor& D(int32_t g) { return OnlineGraphs::GraphDescr[g]; }

OnlineGraphRecord* GraphOf(int32_t g) {
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  return m != nullptr ? &m->Graph[g] : nullptr;
}

bool IsParametricGraph(int32_t g) {
  OnlineGraphRecord* graph = GraphOf(g);
  return graph != nullptr && ParametricPlot::IsGraphable(*graph);
}

void ClearNormY(int32_t g) {
  for (int32_t e = 0; e < 4; ++e) {
    D(g).NormMax[e] = -kBig;
    D(g).NormMin[e] = kBig;
  }
}

void SetClearedFlags(int32_t g) {
  OnlineGraphDescriptor& d = D(g);
  d.Restart = d.NewScale = true;
  d.Erased = d.Wrapped = d.Rescale = d.Draw = d.DrawAll = false;
  d.WrapPage = 0;
  d.Newest = d.Highest = -1;
  d.MethodIndex = d.GroupIndex = d.SeriesIndex = 0;
  ClearNormY(g);
}

void SetAllClearedFlags() {
  SweepNumber = 0;
  Cleared = true;
  Plotted[0] = Plotted[1] = false;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) SetClearedFlags(g);
}

void DeallocateValues(int32_t g) {
  OnlineGraphDescriptor& d = D(g);
  delete[] d.Values;
  d.Values = nullptr;
  d.ValuesSize = 0;
  d.Newest = d.Highest = -1;
}

void DeallocateAllValues() {
  for (int32_t g = 0; g < OnlineGraphs16; ++g) DeallocateValues(g);
}

double Transform(double x, uint8_t type) {
  if (!Valid(x)) return x;
  switch (type) {
    case 1: return std::log10(x);
    case 2: return 1 / x;
    case 3: return std::sqrt(x);
    case 4: return x * x;
    default: return x;
  }
}

bool ValidOnAxis(double x, uint8_t type) { return Valid(Transform(x, type)); }

// The drawn range of an axis: its limits in the axis's mode. A square axis
// whose limits lie on both sides of zero runs from 0 to the larger square:
// its values near zero square to less than either limit and would lie off
// the axis.
void AxisRange(double min, double max, uint8_t type, double& from, double& to) {
  from = Transform(min, type);
  to = Transform(max, type);
  if (type == 4 && min < 0 && max > 0) {
    from = 0;
    to = std::max(min * min, max * max);
  }
}

bool AllocateValues(int32_t g, int32_t count, bool extend) {
  OnlineGraphDescriptor& d = D(g);
  if (d.Values != nullptr && d.Newest < d.ValuesSize) return true;
  const int32_t n = extend ? d.ValuesSize + count : count;
  if (n < Setup::Settings.OnlineMaxSwp || n < 1) {
    Alert::OK("\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\"");
    return false;
  }
  auto* block = new (std::nothrow) OnlineResultSlot[static_cast<size_t>(n)];
  if (block == nullptr) {
    if (d.Values != nullptr) TermIO::WriteAlertLine("Allocating Analysis storage expansion failed");
    else Alert::OK("Allocating Analysis storage failed");
    return false;
  }
  if (d.Values != nullptr) {
    std::copy(d.Values, d.Values + std::min(n, d.ValuesSize), block);
    if (n < d.ValuesSize) {
      d.Newest = std::min(d.Newest, n - 1);
      d.Highest = std::min(d.Highest, d.Newest);
    }
    delete[] d.Values;
  }
  d.Values = block;
  d.ValuesSize = n;
  return true;
}

void ScrollValues(int32_t g) {
  OnlineGraphDescriptor& d = D(g);
  const int32_t limit = IsParametricGraph(g) ? Setup::Settings.OnlineMaxSwp : Setup::Settings.OnlineSweeps;
  if (d.Newest >= limit) d.Newest = 0;
}

bool CheckAllocValues(int32_t g) {
  OnlineGraphDescriptor& d = D(g);
  if (d.Values == nullptr && !AllocateValues(g, Setup::Settings.OnlineSweeps, false)) {
    TermIO::WriteAlertLine("Analysis storage: out of memory");
    return false;
  }
  if (IsParametricGraph(g)) {
    ScrollValues(g);
  } else if (d.Newest >= Setup::Settings.OnlineSweeps) {
    if (!Setup::Settings.OnlineExtend) ScrollValues(g);
    else if (!AllocateValues(g, 1024, true)) return false;
  }
  // A ring shorter than the sweeps asked for wraps where it ends.
  if (d.Newest >= d.ValuesSize) d.Newest = 0;
  return true;
}

void CopyEntryParams(const OnlineFunctionRecord* f, OnlineEntrySource& source) {
  source = OnlineEntrySource{};
  source.Kind = 39;
  if (f == nullptr) return;
  source.TraceCount = f->YTrace;
  source.AvgPoints = f->AvgPoints;
  source.FirstSample = f->FirstSample;
  source.SampleCount = f->SampleCount;
  std::memcpy(source.ParseText, f->ParseText, sizeof source.ParseText);
  source.Kind = f->Kind;
  source.DoFit = f->DoFit ? 1 : 0;
}

// y over the reference (mode 1: y / max; mode 2: (y - min) / (max - min)).
// A reference of no width (the first value of mode 2, a first 0 in mode 1)
// gives 0, so the point is stored rather than lost as 0/0.
double Normalized(uint8_t mode, double y, double min, double max) {
  const double width = mode == 1 ? max : max - min;
  if (width == 0) return 0;
  return mode == 1 ? y / max : (y - min) / width;
}

// Re-expresses the stored Y values of entry e for a new normalisation
// reference: every stored slot but the newest, of a wrapped ring too.
void NormalizeEntry(int32_t g, int32_t e, double& y) {
  OnlineGraphDescriptor& d = D(g);
  const uint8_t mode = GraphOf(g)->Normalize;
  if (d.NormMax[e] == -kBig && d.NormMin[e] == kBig) {
    // No reference yet, but an overlaid ring may hold values stored before
    // the graph was normalised: those are raw. They set the reference and
    // are normalised by it before the new value is taken in.
    const int32_t last = std::max(d.Highest, d.Newest - 1);
    for (int32_t s = 0; s <= last && s < d.ValuesSize; ++s) {
      const double v = d.Values[s].Entry[e].Y;
      if (s == d.Newest || !Valid(v)) continue;
      d.NormMax[e] = std::max(d.NormMax[e], v);
      d.NormMin[e] = std::min(d.NormMin[e], v);
    }
    if (d.NormMax[e] != -kBig) {
      for (int32_t s = 0; s <= last && s < d.ValuesSize; ++s) {
        double& v = d.Values[s].Entry[e].Y;
        if (s != d.Newest && Valid(v)) v = Normalized(mode, v, d.NormMin[e], d.NormMax[e]);
      }
    }
  }
  const bool grew = y > d.NormMax[e];
  const bool shrank = mode == 2 && y < d.NormMin[e];
  if (grew || shrank) {
    d.Rescale = true;
    const double oldMax = d.NormMax[e], oldMin = d.NormMin[e];
    const double newMax = grew ? y : oldMax, newMin = shrank ? y : oldMin;
    const int32_t last = std::max(d.Highest, d.Newest - 1);
    for (int32_t s = 0; s <= last && s < d.ValuesSize; ++s) {
      if (s == d.Newest) continue;
      double& v = d.Values[s].Entry[e].Y;
      if (!Valid(v)) continue;
      const double raw = mode == 1 ? v * oldMax : v * (oldMax - oldMin) + oldMin;
      v = Normalized(mode, raw, newMin, newMax);
    }
    d.NormMax[e] = newMax;
    d.NormMin[e] = newMin;
  }
  y = Normalized(mode, y, d.NormMin[e], d.NormMax[e]);
}

// The stored Y values of graph g turned back into raw values, with the
// references they were normalised by, which are cleared: the graph's
// normalisation changed while its ring holds values (series overlaid).
void RestoreRawY(int32_t g) {
  OnlineGraphDescriptor& d = D(g);
  const int32_t last = std::max(d.Highest, d.Newest - 1);
  for (int32_t e = 0; e < 4; ++e) {
    const double top = d.NormMax[e], bottom = d.NormMin[e];
    if (top == -kBig) continue;
    for (int32_t s = 0; s <= last && s < d.ValuesSize; ++s) {
      double& v = d.Values[s].Entry[e].Y;
      if (s == d.Newest || !Valid(v)) continue;
      v = d.NormMode == 1 ? v * top : v * (top - bottom) + bottom;
    }
    d.NormMax[e] = -kBig;
    d.NormMin[e] = kBig;
  }
}

// Moves the newest value of entry e back in ring order to its place by X.
void SortEntry(int32_t g, int32_t e) {
  OnlineGraphDescriptor& d = D(g);
  const int32_t ring = (d.Newest > d.Highest ? d.Newest : d.Highest) + 1;
  int32_t at = d.Newest;
  for (;;) {
    const int32_t previous = (at - 1 + ring) % ring;
    if (previous == d.Newest) break;
    OnlineResultEntry& p = d.Values[previous].Entry[e];
    OnlineResultEntry& n = d.Values[at].Entry[e];
    if (!(p.X > n.X)) break;
    std::swap(p.X, n.X);
    std::swap(p.Y, n.Y);
    d.Restart = d.DrawAll = true;
    at = previous;
  }
}

bool StoreFunctionResultsToGraph(const SeriesRecord* series, int32_t sweepIndex, int32_t g, bool restart) {
  OnlineGraphDescriptor& d = D(g);
  OnlineGraphRecord& graph = *GraphOf(g);
  if (restart) {
    d.Newest = 0;
    // Nothing is stored until this sweep's values are.
    d.Highest = -1;
    d.GroupIndex = d.SeriesIndex = 0;
    ClearNormY(g);
  } else {
    ++d.Newest;
  }
  if (d.GroupIndex < 1 || d.SeriesIndex < 1) {
    const void* group = Tree::GetParent(series);
    d.GroupIndex = group != nullptr ? Tree::GetEntry(group) : 0;
    d.SeriesIndex = Tree::GetEntry(series);
  }
  if (!CheckAllocValues(g)) {
    --d.Newest;
    return false;
  }
  OnlineResultSlot& slot = d.Values[d.Newest];
  slot = OnlineResultSlot{};
  for (OnlineResultEntry& r : slot.Entry) {
    r.X = r.Y = NaN;
    r.XSource.Kind = r.YSource.Kind = 39;
  }
  bool stored = false;
  if (IsParametricGraph(g)) {
    for (int32_t e = 0; e < 4; ++e) {
      const OnlineEntryRecord& entry = graph.Entry[e];
      OnlineFunctionRecord *fx = nullptr, *fy = nullptr;
      if (!entry.On || !OnlineCalls::GetFunction(entry.XFunction, fx) || !OnlineCalls::GetFunction(entry.YFunction, fy)) {
        continue;
      }
      for (int32_t turn = 0; turn < 2; ++turn) {
        OnlineFunctionRecord* a = turn == 0 ? fx : fy;
        OnlineFunctionRecord* b = turn == 0 ? fy : fx;
        if (a->Kind == 50 && b->Kind == 51) {
          a->AvgPoints = b->AvgPoints;
          b->YTrace = a->YTrace;
        }
        if (a->Kind == 48 && b->Kind == 49) a->YTrace = b->YTrace;
      }
      CopyEntryParams(fx, slot.Entry[e].XSource);
      CopyEntryParams(fy, slot.Entry[e].YSource);
      // The sweep's own group: with overlaid series the ring outlives the
      // group the descriptor's indices name.
      const void* group = Tree::GetParent(series);
      slot.Entry[e].Group = group != nullptr ? Tree::GetEntry(group) : 0;
      slot.Entry[e].Series = Tree::GetEntry(series);
      slot.Entry[e].Sweep = sweepIndex;
      stored = true;
    }
  } else {
    if (graph.Normalize != d.NormMode) {
      RestoreRawY(g);
      d.NormMode = graph.Normalize;
    }
    for (int32_t e = 0; e < 4; ++e) {
      const OnlineEntryRecord& entry = graph.Entry[e];
      if (!entry.On) continue;
      const double x = GetLastResult(entry.XFunction);
      double y = GetLastResult(entry.YFunction);
      // Modes 1 and 2 only: a mode of a later program's file leaves the
      // values as measured.
      if ((graph.Normalize == 1 || graph.Normalize == 2) && Valid(y)) NormalizeEntry(g, e, y);
      if (stored || (Valid(x) && Valid(y))) {
        slot.Entry[e].X = x;
        slot.Entry[e].Y = y;
        if (graph.Sort) SortEntry(g, e);
        stored = true;
      }
    }
  }
  if (!stored) --d.Newest;
  d.Highest = std::max(d.Highest, d.Newest);
  return true;
}

// New axis limits from the stored values (automatic modes), around the
// newest value (centred) or from the scaling record (fixed).
void CheckLimits(int32_t g, bool isX, bool newSeries, bool& changed) {
  OnlineGraphDescriptor& d = D(g);
  OnlineGraphRecord& graph = *GraphOf(g);
  OnlineScalingRecord& s = isX ? graph.XScaling : graph.YScaling;
  double& min = isX ? d.XMin : d.YMin;
  double& max = isX ? d.XMax : d.YMax;
  bool have = false;
  double lo = kBig, hi = -kBig;
  if (s.ScaleMode != 0) {
    for (const OnlineEntryRecord& entry : graph.Entry) {
      if (!entry.On) continue;
      const auto e = static_cast<size_t>(&entry - graph.Entry);
      int32_t index = 0, state = 0;
      while (ForEachDo(g, true, index, state)) {
        const double v = isX ? d.Values[index].Entry[e].X : d.Values[index].Entry[e].Y;
        if (!ValidOnAxis(v, s.AxisType)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        have = true;
      }
    }
    // Zero is taken into a range of values, not made one: without a valid
    // value the limits stay as they are.
    if (s.IncludeZero && have) {
      if (lo > 0) lo = 0;
      else if (hi < 0) hi = 0;
    }
  } else if (s.Centered) {
    for (const OnlineEntryRecord& entry : graph.Entry) {
      if (!entry.On) continue;
      if (d.Newest >= 0 && d.Values != nullptr) {
        const auto e = static_cast<size_t>(&entry - graph.Entry);
        const double v = isX ? d.Values[0].Entry[e].X : d.Values[0].Entry[e].Y;
        if (ValidOnAxis(v, s.AxisType)) {
          have = true;
          lo = v - (max - min) / 2;
          hi = v + (max - min) / 2;
        }
      }
      break;
    }
  } else if (!isX || graph.Wrap == 0) {
    have = newSeries;
    lo = s.Min;
    hi = s.Max;
  }
  bool moved = false;
  if (have) {
    if (s.NiceValues) {
      int32_t tics = s.NiceTicCount;
      Graph::NiceValues(lo, hi, s.TicCount, tics);
      s.NiceTicCount = tics;
    }
    if (lo != min || hi != max) {
      changed = moved = true;
      d.NewScale = d.Restart = true;
      min = lo;
      max = hi;
    }
  }
  if (min == max) {
    changed = moved = true;
    d.NewScale = d.Restart = true;
    if (min != 0) {
      const double spread = std::fabs(min) * 0.1;
      min -= spread;
      max += spread;
    } else {
      min = 0;
      max = 1;
    }
  }
  // Through the Analysis window: a "Fixed" axis keeps the limits the user
  // typed (a centred one only moves its drawn range), and the window's
  // fields show what automatic scaling found.
  if (moved) {
    OnlineCalls::SetMinValue(graph, min, isX);
    OnlineCalls::SetMaxValue(graph, max, isX);
  }
}

// A new X page when the newest X left the current one; never for a page
// width that is not finite and positive.
bool WrapOne(int32_t g) {
  if (!OnlineGraphs::GraphActive(g)) return false;
  OnlineGraphDescriptor& d = D(g);
  OnlineGraphRecord& graph = *GraphOf(g);
  const double width = graph.XScaling.Max - graph.XScaling.Min;
  if (!(std::isfinite(width) && width > 0) || d.Newest < 0) return false;
  for (int32_t e = 0; e < 4; ++e) {
    if (!graph.Entry[e].On) continue;
    const double x = Transform(d.Values[d.Newest].Entry[e].X, graph.XScaling.AxisType);
    if (!Valid(x) || (x >= d.XMin && x <= d.XMax)) continue;
    const double page = std::trunc(x / width + 0.000001);
    if (!(std::fabs(page) < 2e9)) continue;
    d.XMin = width * page;
    d.XMax = d.XMin + width;
    if (static_cast<int32_t>(page) != d.WrapPage) {
      d.WrapPage = static_cast<int32_t>(page);
      return true;
    }
  }
  return false;
}

void CombineSharedXaxis(int32_t w) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  int32_t reference = -1;
  bool differs = false;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    if (root->GraphWindow[g] != w || !D(g).Active) continue;
    if (reference < 0) {
      reference = g;
      if (GraphOf(g)->XScaling.ScaleMode == 0) return;
    } else if (D(g).XMin != D(reference).XMin || D(g).XMax != D(reference).XMax) {
      differs = true;
    }
  }
  if (!differs) return;
  for (int32_t g = reference; g < OnlineGraphs16; ++g) {
    if (root->GraphWindow[g] != w || !D(g).Active) continue;
    D(g).XMin = D(reference).XMin;
    D(g).XMax = D(reference).XMax;
    D(g).NewScale = D(g).Restart = true;
    OnlineCalls::SetMinValue(*GraphOf(g), D(g).XMin, true);
    OnlineCalls::SetMaxValue(*GraphOf(g), D(g).XMax, true);
  }
}

}  // namespace

void SetActive(bool& window1, bool& window2) {
  window1 = window2 = false;
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    const uint8_t w = root != nullptr ? root->GraphWindow[g] : 0;
    window1 = window1 || w == 1;
    window2 = window2 || w == 2;
    bool anyOn = false;
    if (OnlineGraphs::GraphActive(g)) {
      for (const OnlineEntryRecord& e : GraphOf(g)->Entry) anyOn = anyOn || e.On;
    }
    D(g).Active = anyOn;
  }
}

namespace {

// The unit of a whole-trace function from the trace it shows, in the
// series' first sweep: the stimulus unit, the trace's Y unit (1 over it for
// the reciprocal), the trace's X unit.
void GetTraceUnit(const SeriesRecord* series, OnlineFunctionRecord& f) {
  if (f.Kind != 25 && f.Kind != 39 && f.Kind != 41 && f.Kind != 47) return;
  if (series == nullptr || Tree::Entries(series) < 1) return;
  const auto* sweep = static_cast<const SweepRecord*>(Tree::Get(series, 1));
  TraceRecord* trace = nullptr;
  if (!Display::TraceCountToTrace(sweep, f.YTrace, trace) || trace == nullptr) return;
  Strings::Str unit(f.ResultUnit);
  if (f.Kind == 25) {
    void* root = StimBase::State.DataFile.StimRoot;
    if (root == nullptr || sweep->StimIndex < 1 || sweep->StimIndex > Tree::Entries(root)) return;
    auto* stimulation = static_cast<StimulationRecord*>(Tree::Get(root, sweep->StimIndex));
    ChannelRecord* da = StimDecode::GetTraceDASource(trace, stimulation);
    if (da != nullptr) Strings::Assign(unit, Strings::CStr(da->DacUnit));
  } else if (f.Kind == 39) {
    Strings::Assign(unit, Strings::CStr(trace->YUnit));
  } else if (f.Kind == 41) {
    Strings::Assign(unit, "1/");
    Strings::Concat(unit, Strings::CStr(trace->YUnit));
  } else {
    Strings::Assign(unit, Strings::CStr(trace->XUnit));
  }
}

// The axis units of a parametric graph from its first switched-on entry.
void SetPlotUnit(const SeriesRecord* series, int32_t g) {
  OnlineGraphDescriptor& d = D(g);
  OnlineGraphRecord& graph = *GraphOf(g);
  if (graph.XScaling.NoUnit && graph.YScaling.NoUnit) return;
  for (const OnlineEntryRecord& e : graph.Entry) {
    if (!e.On) continue;
    OnlineFunctionRecord *fx = nullptr, *fy = nullptr;
    if (!graph.XScaling.NoUnit && OnlineCalls::GetFunction(e.XFunction, fx)) {
      GetTraceUnit(series, *fx);
      Strings::Assign(Strings::Str(d.XUnit), Strings::CStr(fx->ResultUnit));
      Strings::Assign(Strings::Str(d.Graph.XAxis.Unit), Strings::CStr(fx->ResultUnit));
    }
    if (!graph.YScaling.NoUnit && OnlineCalls::GetFunction(e.YFunction, fy)) {
      GetTraceUnit(series, *fy);
      Strings::Assign(Strings::Str(d.YUnit), Strings::CStr(fy->ResultUnit));
      Strings::Assign(Strings::Str(d.Graph.YAxis.Unit), Strings::CStr(fy->ResultUnit));
    }
    return;
  }
}

// Erases the area of graph g in its window, unless the drawing goes to a
// printer or the clipboard.
void EraseArea(int32_t g) {
  const OnlineGraphDescriptor& d = D(g);
  const StimBase::StateRecord& state = StimBase::State;
  if (d.PlotWindow != nullptr && !state.Printing && !state.DrawingToClipboard) Graphics::ClearWindow(d.PlotWindow);
}

// store FALSE: the flags and scales of the step only, nothing stored (the
// end of a series whose results are all stored already).
void ScaleAndStoreOneGraph(const SeriesRecord* series, int32_t sweepIndex, int32_t g, bool newSeries, bool redraw,
                           bool lastSweep, bool newSeriesAllowed, bool store = true) {
  OnlineGraphDescriptor& d = D(g);
  OnlineGraphRecord* graph = GraphOf(g);
  if (!d.Active || graph == nullptr || !ParametricPlot::IsGraphValid(*graph)) {
    if (newSeries && d.Restart) {
      d.Restart = false;
      d.Erased = true;
      EraseArea(g);
    }
    return;
  }
  const uint8_t root = OnlineBase::OnlineRoot->GraphWindow[g];
  if (newSeries && (root == 1 || root == 2)) Plotted[root - 1] = true;
  const uint8_t xMode = graph->XScaling.ScaleMode, yMode = graph->YScaling.ScaleMode;
  const bool autoSeries = xMode == 1 || yMode == 1;
  const bool autoSweep = xMode == 2 || yMode == 2;
  const bool bothFixed = xMode == 0 && yMode == 0;
  const bool parametric = ParametricPlot::IsGraphable(*graph);
  const bool keep = !Cleared && graph->Overlay && (!parametric || graph->OverlaySweeps);
  d.Wrapped = false;
  if (redraw) {
    // Everything stored is drawn again, axes first; nothing is stored. A
    // graph holding results is drawn even when its last sweep drew
    // nothing (an automatic scale waiting for the end of its series).
    d.Restart = d.NewScale = true;
    if (d.Newest >= 0) d.Draw = true;
    if (d.Draw) d.DrawAll = parametric ? graph->OverlaySweeps : true;
  } else {
    if (newSeries && !keep) {
      d.Restart = true;
      if (bothFixed) d.NewScale = true;
    }
    if (autoSweep) {
      d.Rescale = d.Draw = true;
      d.DrawAll = false;
    } else if (autoSeries) {
      if (lastSweep) d.Rescale = true;
      d.Draw = d.DrawAll = lastSweep;
    } else {
      d.Draw = true;
      d.DrawAll = !parametric && lastSweep;
      if (newSeries || (d.Restart && (graph->XScaling.Centered || graph->YScaling.Centered))) d.Rescale = true;
    }
    if (store && !StoreFunctionResultsToGraph(series, sweepIndex, g, newSeries && !keep)) return;
    // A graph that keeps its points across series is labelled anew when the
    // functions it shows now have other units (a function given another
    // kind): erased, it gets its axes with the new units and its points again.
    if (newSeries && keep && !parametric && OnlineGraphs::UnitsChanged(g)) {
      d.Restart = d.NewScale = true;
      if (d.Draw) d.DrawAll = true;
    }
  }
  if (parametric) {
    ParametricPlot::AutoRange(g, *graph, d, newSeriesAllowed, newSeries);
    if (newSeries && series != nullptr) SetPlotUnit(series, g);
    return;
  }
  if (d.Rescale) {
    bool changed = false;
    CheckLimits(g, true, newSeries, changed);
    CheckLimits(g, false, newSeries, changed);
    if (changed && autoSweep) d.DrawAll = true;
    d.Rescale = false;
  }
  if (bothFixed && graph->Wrap != 0 && WrapOne(g)) {
    d.NewScale = true;
    if (graph->Wrap == 2 && !Cleared) {
      d.Wrapped = true;
    } else {
      d.Restart = true;
      if (!redraw) {
        d.Values[0] = d.Values[d.Newest];
        d.Newest = d.Highest = 0;
      }
    }
  }
  if (autoSweep && d.NewScale && keep) d.DrawAll = true;
}

// The points of entry e: every stored sweep (DrawAll) or the newest one,
// joined to its predecessor when the entry connects its points.
void DrawOneEntry(int32_t g, int32_t e) {
  OnlineGraphDescriptor& d = D(g);
  OnlineGraphRecord& graph = *GraphOf(g);
  const OnlineEntryRecord& entry = graph.Entry[e];
  Graphics::GraphicsWindow* w = d.Graph.DataWindow;
  if (w == nullptr) return;
  const bool markers = !entry.Connect || entry.MarkerType != 0;
  Graphics::SetMarkerSize(w, entry.MarkerSize);
  Graphics::SetMarker(w, entry.MarkerType);
  Graphics::SetRGBForeColor(w, OnlineGraphs::EntryColor(g, e));
  const uint8_t xType = graph.XScaling.AxisType, yType = graph.YScaling.AxisType;
  const double width = d.XMax - d.XMin;
  bool join = !d.DrawAll && entry.Connect && d.Highest > 0;
  double px = NaN, py = NaN;
  int32_t index = 0, state = 0;
  while (ForEachDo(g, d.DrawAll, index, state)) {
    double x = Transform(d.Values[index].Entry[e].X, xType);
    const double y = Transform(d.Values[index].Entry[e].Y, yType);
    if (join && !d.DrawAll) {
      const int32_t previous = (index + d.Highest) % (d.Highest + 1);
      px = Transform(d.Values[previous].Entry[e].X, xType);
      py = Transform(d.Values[previous].Entry[e].Y, yType);
    }
    if (Valid(x) && Valid(y)) {
      if (d.DrawAll && d.Wrapped && width > 0) x = x - width * std::trunc(x / width + 0.000001) + d.XMin;
      if (join && Valid(px) && Valid(py) && (!d.Wrapped || px < x)) Graphics::Line(w, px, py, x, y);
      if (markers) Graphics::Marker(w, x, y);
      join = entry.Connect;
    } else {
      join = false;
    }
    px = x;
    py = y;
  }
}

// The zero lines of the axes that ask for them, where the other axis does
// not already lie at zero.
void ZeroLineControl(int32_t g) {
  OnlineGraphDescriptor& d = D(g);
  const OnlineGraphRecord& graph = *GraphOf(g);
  Graphics::GraphicsWindow* w = d.Graph.DataWindow;
  if (w == nullptr || !d.Active) return;
  Graphics::SetRGBForeColor(w, Graphics::Black);
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  AxisRange(d.XMin, d.XMax, graph.XScaling.AxisType, x0, x1);
  AxisRange(d.YMin, d.YMax, graph.YScaling.AxisType, y0, y1);
  if (graph.XScaling.ZeroLine && d.XMin < 0 && d.XMax > 0 && graph.YScaling.AxisPosition != 1) {
    Graphics::Line(w, 0, y0, 0, y1);
  }
  if (graph.YScaling.ZeroLine && d.YMin < 0 && d.YMax > 0 && graph.XScaling.AxisPosition != 1) {
    Graphics::Line(w, x0, 0, x1, 0);
  }
}

// The active method's number among the methods of the analysis in use:
// a graph slot keeps it, so that a redraw, a print or a copy draws the
// slot's results with the records of the method that stored them. The
// place in the Analysis window's scrolled method list is no such number.
// 0 for a method that is not one of the analysis' own.
int32_t ActiveMethodNumber() {
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (m == nullptr || root == nullptr || Tree::GetParent(m) != root) return 0;
  return Tree::GetEntry(m);
}

// The drawing of a graph: erased when it restarts, its axes drawn anew at a
// new scale, then its points. Without a drawing area only the flags of the
// drawing are carried out.
void DrawOneGraph(int32_t g, bool plotOnly) {
  OnlineGraphDescriptor& d = D(g);
  OnlineGraphRecord* graph = GraphOf(g);
  if (!OnlineGraphs::GraphActive(g) || !d.Active || graph == nullptr || !ParametricPlot::IsGraphValid(*graph)) return;
  const bool drawn = d.PlotWindow != nullptr && d.Graph.Window != nullptr;
  if (d.Restart) {
    d.Restart = false;
    d.Erased = d.NewScale = true;
    if (drawn && !StimBase::State.Printing) Graphics::ClearWindow(d.PlotWindow);
  }
  const bool parametric = ParametricPlot::IsGraphable(*graph);
  if ((plotOnly && !parametric) || !d.Draw) return;
  if (drawn && d.NewScale) {
    // The axes' settings from the graph record. A fixed axis shows the
    // limits the record holds (typed, or put back by "Fixed with last
    // Min/Max"); the limits in use stay for an automatic axis (found from
    // the values), a centred one (around the newest value), the X axis of
    // a wrapped graph (on its current page) and limits that give no range.
    const double xMin = d.XMin, xMax = d.XMax, yMin = d.YMin, yMax = d.YMax;
    OnlineGraphs::SetGraphScale(g);
    auto fixedRange = [](const OnlineScalingRecord& s) {
      return s.ScaleMode == 0 && !s.Centered && std::isfinite(s.Min) && std::isfinite(s.Max) && s.Min != s.Max;
    };
    if (!fixedRange(graph->XScaling) || graph->Wrap != 0) d.XMin = xMin, d.XMax = xMax;
    if (!fixedRange(graph->YScaling)) d.YMin = yMin, d.YMax = yMax;
    const uint8_t xType = graph->XScaling.AxisType, yType = graph->YScaling.AxisType;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    AxisRange(d.XMin, d.XMax, xType, x0, x1);
    AxisRange(d.YMin, d.YMax, yType, y0, y1);
    const uint8_t xAt = graph->XScaling.AxisPosition, yAt = graph->YScaling.AxisPosition;
    const double xAxisY = xAt == 1 ? 0 : xAt == 2 ? y1 : y0;
    const double yAxisX = yAt == 1 ? 0 : yAt == 2 ? x1 : x0;
    if (Valid(x0) && Valid(x1) && Valid(y0) && Valid(y1)) {
      Graph::RescaleGraphWindow(d.Graph, x0, y0, x1, y1, yAxisX, xAxisY);
      if (d.Erased || !d.Wrapped) {
        Graph::DrawGraph(d.Graph);
        ZeroLineControl(g);
        OnlineGraphs::DrawLabels(g);
      }
    }
  }
  if (drawn && parametric) {
    (void)ParametricPlot::Draw(g, d, *graph);  // a buffer that cannot be had is reported by the plot
  } else if (drawn && d.Newest >= 0) {
    for (int32_t e = 0; e < 4; ++e) {
      if (graph->Entry[e].On) DrawOneEntry(g, e);
    }
  }
  if (d.Newest >= 0 || (drawn && parametric)) d.MethodIndex = ActiveMethodNumber();
  d.Restart = d.Erased = d.Wrapped = d.Rescale = d.NewScale = false;
}

// Draws the graphs of the active method placed in the windows named.
void DrawGraphsOfWindows(bool plotOnly, bool window1, bool window2) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    const uint8_t w = root != nullptr ? root->GraphWindow[g] : 0;
    if ((w == 1 && window1) || (w == 2 && window2)) DrawOneGraph(g, plotOnly);
  }
}

// Scales, stores and draws the graphs of the active method.
void ScaleStoreAndDraw(const SeriesRecord* series, int32_t sweepIndex, bool newSeries, bool redraw, bool lastSweep,
                       bool plotOnly, bool newSeriesAllowed, bool window1, bool window2) {
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    if (OnlineGraphs::GraphActive(g) && (newSeries || !plotOnly || IsParametricGraph(g))) {
      ScaleAndStoreOneGraph(series, sweepIndex, g, newSeries, redraw, lastSweep, newSeriesAllowed);
    }
  }
  DrawGraphsOfWindows(plotOnly, window1, window2);
}

// Stores and draws the graphs placed in window A or B (1 or 2, 0 none):
// on the screen, or laid out on a print port. A redraw stores nothing and
// draws every stored point of every method that has results in the slots.
void DoDraw(const SeriesRecord* series, Graphics::GraphicsWindow* port, int32_t sweepIndex, bool newSeries,
            bool redraw, bool lastSweep, bool plotOnly, bool newSeriesAllowed, int32_t windowA, int32_t windowB) {
  if (sweepIndex <= 0) return;
  const bool w1 = windowA == 1 || windowB == 1, w2 = windowA == 2 || windowB == 2;
  bool used1 = false, used2 = false;
  if (port != nullptr || OnlineGraphs::RecreateGraphs(redraw, w1, w2)) {
    SetActive(used1, used2);
    OnlineGraphs::GraphInit(port, w1, w2);
  }
  SetActive(used1, used2);
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  if (m != nullptr && m->ShareX1 && w1) CombineSharedXaxis(1);
  if (m != nullptr && m->ShareX2 && w2) CombineSharedXaxis(2);
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (!redraw || root == nullptr) {
    ScaleStoreAndDraw(series, sweepIndex, newSeries, redraw, lastSweep, plotOnly, newSeriesAllowed, w1, w2);
  } else {
    // The slots may hold the results of several methods (the series named
    // their methods): each one draws its graphs with its own records.
    int32_t methods[OnlineGraphs16] = {};
    int32_t count = 0;
    const int32_t entries = Tree::Entries(root);
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      const int32_t k = D(g).MethodIndex;
      if (k < 1 || k > entries || std::find(methods, methods + count, k) != methods + count) continue;
      methods[count++] = k;
    }
    if (count == 0) {
      ScaleStoreAndDraw(series, sweepIndex, newSeries, redraw, lastSweep, plotOnly, newSeriesAllowed, w1, w2);
    } else {
      OnlineMethodRecord* const saved = OnlineBase::OnlineMethod;
      for (int32_t k = 0; k < count; ++k) {
        OnlineBase::OnlineMethod = static_cast<OnlineMethodRecord*>(Tree::Get(root, methods[k]));
        SetActive(used1, used2);
        ScaleStoreAndDraw(series, sweepIndex, newSeries, redraw, lastSweep, plotOnly, newSeriesAllowed, w1, w2);
      }
      OnlineBase::OnlineMethod = saved;
      SetActive(used1, used2);
    }
  }
}

void DoAnalysis(const SeriesRecord* series, const SweepRecord* sweep, const StimulationRecord* stimulation,
                bool firstSweep, bool lastSweep, bool countSweep, bool plotOnly, bool newSeriesAllowed,
                bool online) {
  evaluated = false;
  if (OnlineBase::OnlineRoot == nullptr || Setup::Settings.OnlineControl == 3 || series == nullptr ||
      sweep == nullptr) {
    return;
  }
  // No window is redrawn from half-updated rings while the run goes on.
  bool async = false;
  DialogUt::BlockAsyncUpdates(async);
  OnlineBase::IsOnlineAnalysis = online;
  NewSeries = firstSweep && newSeriesAllowed;
  const bool otherMethod = GetOnlinePtr(sweep, NewSeries);
  // A plot-only call (the chunks of a continuous sweep, the trace buffer)
  // draws the sweep's whole-trace graphs as they are now: it restarts
  // nothing by itself. The time origin and the analysis index go on, and
  // the scalar graphs keep the points of the sweeps before; a whole-trace
  // graph that does not overlay its sweeps is erased for the sweep's new
  // state.
  if (plotOnly && !Cleared && !(NewSeries && Setup::Settings.WipeAtStart)) {
    bool window1 = false, window2 = false;
    SetActive(window1, window2);
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      if (D(g).Active && IsParametricGraph(g) && !GraphOf(g)->OverlaySweeps) D(g).Restart = true;
    }
  } else if (Cleared || (NewSeries && Setup::Settings.WipeAtStart)) {
    bool window1 = false, window2 = false;
    SetActive(window1, window2);
    bool keeps = false;
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      if (D(g).Active && GraphOf(g)->Overlay && ResultNumber > 0 && !D(g).Restart) keeps = true;
    }
    if (!keeps) {
      TimeStart = sweep->Time;
      SweepNumber = 0;
    }
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      if (!D(g).Active || GraphOf(g) == nullptr || !GraphOf(g)->Overlay) D(g).Restart = true;
    }
  }
  if (otherMethod) {
    for (int32_t g = 0; g < OnlineGraphs16; ++g) ClearGraph(g);
  }
  ++SweepNumber;
  // The stimulus decoding reads the stimulation through non-const pointers.
  const Run r{series, sweep, const_cast<StimulationRecord*>(stimulation)};
  GetParametricPointsAndOffsets(r);
  if (!plotOnly) {
    AnalyzeSweep(r);
    seriesEndPending = online && !lastSweep;
  }
  // A redraw never advances the rings of scalar graphs.
  int32_t newest[OnlineGraphs16], highest[OnlineGraphs16];
  for (int32_t g = 0; g < OnlineGraphs16; ++g) newest[g] = D(g).Newest, highest[g] = D(g).Highest;
  DoDraw(series, nullptr, Tree::GetEntry(sweep), NewSeries, false, lastSweep, plotOnly, newSeriesAllowed, 1, 2);
  if (plotOnly) {
    for (int32_t g = 0; g < OnlineGraphs16; ++g) D(g).Newest = newest[g], D(g).Highest = highest[g];
  }
  Cleared = false;
  if (!countSweep && SweepNumber > 0) --SweepNumber;
  OnlineBase::IsOnlineAnalysis = false;
  DialogUt::RestoreAsyncUpdates(async);
}

}  // namespace

void OnlineAnalysis(const SeriesRecord* series, const SweepRecord* sweep, const StimulationRecord* stimulation,
                    bool firstSweep, bool lastSweep) {
  SendAnalysiMode = OnlineBase::SendOnlineAnalysis;
  DoAnalysis(series, sweep, stimulation, firstSweep, lastSweep, true, false, true, true);
  SendAnalysisResults("GetOnlineAnalysis ", series, sweep);
  SendAnalysiMode = 0;
}

void SeriesEnded() {
  if (!seriesEndPending) return;
  seriesEndPending = false;
  if (OnlineBase::OnlineRoot == nullptr || Setup::Settings.OnlineControl == 3) return;
  // The series ended before its last sweep (Break, Stop): the graphs take
  // the step of that sweep on the results stored, so those that scale or
  // draw at the series' end show the sweeps measured.
  bool async = false;
  DialogUt::BlockAsyncUpdates(async);
  bool window1 = false, window2 = false;
  SetActive(window1, window2);
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    if (OnlineGraphs::GraphActive(g)) ScaleAndStoreOneGraph(nullptr, 0, g, false, false, true, false, false);
  }
  DrawGraphsOfWindows(false, window1, window2);
  DialogUt::RestoreAsyncUpdates(async);
}

void OfflineAnalysis(const SeriesRecord* series, const SweepRecord* sweep, const StimulationRecord* stimulation,
                     bool newSeries, bool countSweep) {
  const bool lastSweep = IsLastSweep(series, sweep);
  const bool firstSweep = newSeries || IsFirstSweep(series, sweep);
  SendAnalysiMode = OnlineBase::SendOfflineAnalysis;
  DoAnalysis(series, sweep, stimulation, firstSweep, lastSweep, countSweep, false, true, false);
  SendAnalysisResults("GetOfflineAnalysis ", series, sweep);
  SendAnalysiMode = 0;
}

void OnlinePlot(const SeriesRecord* series, const SweepRecord* sweep, const StimulationRecord* stimulation,
                bool restartAllowed) {
  const bool first = restartAllowed && sweep != nullptr && Tree::GetEntry(sweep) == 1;
  DoAnalysis(series, sweep, stimulation, first, false, false, true, restartAllowed, true);
}

bool IsFirstSweep(const SeriesRecord* series, const SweepRecord* sweep) {
  if (series == nullptr || sweep == nullptr) return false;
  const int32_t index = Tree::GetEntry(sweep);
  if (!StimBase::State.OnlyMarked) return index == 1;
  for (int32_t i = 1; i < index; ++i) {
    if (Tree::GetMark(Tree::Get(series, i))) return false;
  }
  return true;
}

bool IsLastSweep(const SeriesRecord* series, const SweepRecord* sweep) {
  if (series == nullptr || sweep == nullptr) return false;
  const int32_t index = Tree::GetEntry(sweep);
  const int32_t count = Tree::Entries(series);
  if (!StimBase::State.OnlyMarked) return index == count;
  for (int32_t i = index + 1; i <= count; ++i) {
    if (Tree::GetMark(Tree::Get(series, i))) return false;
  }
  return true;
}

double GetLastResult(int32_t n) {
  if (ResultMatrixPtr == nullptr || n < 1 || n > matrixCount) return NaN;
  return ResultMatrixPtr[n - 1];
}

bool ReallocateMatrix(int32_t sweeps, int32_t results) {
  if (results != Setup::Settings.OnlineResults || ResultMatrixPtr == nullptr) {
    if (!AllocateMatrix(results)) return false;
  }
  if (sweeps != Setup::Settings.OnlineSweeps) {
    DeallocateAllValues();
    Setup::Settings.OnlineSweeps = sweeps;
  }
  return true;
}

namespace {

// Redraws the graphs of the window that are active in the active method.
void RedrawWindow(int32_t window) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  bool window1 = false, window2 = false;
  SetActive(window1, window2);
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    if (root->GraphWindow[g] != window || !D(g).Active) continue;
    OnlineGraphDescriptor& d = D(g);
    const OnlineGraphRecord& graph = *GraphOf(g);
    d.Restart = d.NewScale = d.Draw = true;
    d.DrawAll = IsParametricGraph(g) ? graph.OverlaySweeps : true;
    // The points of earlier pages of a fixed time axis that wraps without
    // wiping are shown folded into the current page, as they were drawn.
    d.Wrapped = graph.Wrap == 2 && graph.XScaling.ScaleMode == 0 && graph.YScaling.ScaleMode == 0;
    DrawOneGraph(g, false);
  }
}

}  // namespace

void DrawLast(int32_t window) {
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (root == nullptr || OnlineBase::OnlineMethod == nullptr) return;
  // The window's graphs are laid out anew first: a graph placed in the
  // window or switched on since gets its cell, and a changed axis type
  // reaches the drawing layer's graph, which takes it only when created.
  // The axis limits in use stay: each method's graphs keep the range they
  // were scaled to; a graph new in the window starts with its record's.
  bool used1 = false, used2 = false;
  if (OnlineGraphs::RecreateGraphs(true, window == 1, window == 2)) {
    double limits[OnlineGraphs16][4];
    bool laidOut[OnlineGraphs16];
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      const OnlineGraphDescriptor& d = D(g);
      laidOut[g] = d.PlotWindow != nullptr;
      limits[g][0] = d.XMin, limits[g][1] = d.XMax, limits[g][2] = d.YMin, limits[g][3] = d.YMax;
    }
    SetActive(used1, used2);
    OnlineGraphs::GraphInit(nullptr, window == 1, window == 2);
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      OnlineGraphDescriptor& d = D(g);
      if (!laidOut[g]) continue;
      d.XMin = limits[g][0], d.XMax = limits[g][1], d.YMin = limits[g][2], d.YMax = limits[g][3];
    }
  }
  // The graph slots may hold the results of several methods (the series
  // named their methods): each method, in the order of the first slot that
  // holds its results, redraws its graphs with its own graph records.
  int32_t methods[OnlineGraphs16] = {};
  int32_t count = 0;
  const int32_t entries = Tree::Entries(root);
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    const int32_t m = D(g).MethodIndex;
    if (m < 1 || m > entries || std::find(methods, methods + count, m) != methods + count) continue;
    methods[count++] = m;
  }
  if (count == 0) {
    RedrawWindow(window);
    return;
  }
  OnlineMethodRecord* const saved = OnlineBase::OnlineMethod;
  for (int32_t k = 0; k < count; ++k) {
    OnlineBase::OnlineMethod = static_cast<OnlineMethodRecord*>(Tree::Get(root, methods[k]));
    RedrawWindow(window);
  }
  OnlineBase::OnlineMethod = saved;
  bool window1 = false, window2 = false;
  SetActive(window1, window2);
}

void MethodMoved(int32_t from, int32_t to) {
  if (from < 1 || to < 0 || from == to) return;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    int32_t& m = D(g).MethodIndex;
    if (m < 1) continue;
    if (m == from) {
      m = to;
    } else if (to == 0 || from < to) {
      if (m > from && (to == 0 || m <= to)) --m;
    } else if (m >= to && m < from) {
      ++m;
    }
  }
}

void PrintGraph(const SeriesRecord* series, Graphics::GraphicsWindow* port, int32_t window) {
  if (OnlineBase::OnlineRoot == nullptr || port == nullptr) return;
  bool async = false;
  DialogUt::BlockAsyncUpdates(async);
  // A redraw stores nothing, so any sweep index serves when no series is
  // given (the active graph printed on its own).
  const int32_t sweeps = series != nullptr ? Tree::Entries(series) : 1;
  DoDraw(series, port, sweeps, true, true, true, false, true, window, 0);
  DialogUt::RestoreAsyncUpdates(async);
}

bool IsParametric(int32_t graph) {
  return graph >= 0 && graph < OnlineGraphs16 && OnlineGraphs::GraphActive(graph) && IsParametricGraph(graph);
}

bool HasParametric() {
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    if (IsParametric(g)) return true;
  }
  return false;
}

bool HasGraph(int32_t w) { return w >= 0 && w <= 1 && Plotted[w]; }

void ClearGraph(int32_t graph) {
  if (graph < 0 || graph >= OnlineGraphs16) return;
  SetClearedFlags(graph);
  EraseArea(graph);
}

void ClearGraphs() {
  seriesEndPending = false;
  SetAllClearedFlags();
  OnlineGraphs::ClearGraphs();
}

bool ForEachDo(int32_t graph, bool all, int32_t& index, int32_t& state) {
  if (graph < 0 || graph >= OnlineGraphs16) return false;
  const OnlineGraphDescriptor& d = D(graph);
  if (d.Newest < 0 || d.Values == nullptr || state == 4) {
    state = 4;
    return false;
  }
  switch (state) {
    case 0:
      if (!all) {
        index = d.Newest;
        state = 3;
      } else if (d.Newest < d.Highest) {
        index = d.Newest + 1;
        state = 1;
      } else {
        index = 0;
        state = 2;
      }
      return true;
    case 1:
      if (index < d.Highest) {
        ++index;
      } else {
        index = 0;
        state = 2;
      }
      return true;
    case 2:
      if (index < d.Newest) {
        ++index;
        return true;
      }
      break;
    default:
      break;
  }
  state = 4;
  return false;
}

bool GetEntryTarget(int32_t graph, int32_t entry, int32_t index, const SeriesRecord*& series,
                    const SweepRecord*& sweep) {
  series = nullptr;
  sweep = nullptr;
  if (graph < 0 || graph >= OnlineGraphs16 || entry < 0 || entry > 3) return false;
  const OnlineGraphDescriptor& d = D(graph);
  if (index < 0 || index > d.Highest || index >= d.ValuesSize) return false;
  const OnlineResultEntry& r = d.Values[index].Entry[entry];
  const void* root = StimBase::State.DataFile.ViveroRoot;
  if (root == nullptr || r.Group < 1 || r.Group > Tree::Entries(root)) return false;
  const void* group = Tree::Get(root, r.Group);
  if (r.Series < 1 || r.Series > Tree::Entries(group)) return false;
  series = static_cast<const SeriesRecord*>(Tree::Get(group, r.Series));
  if (r.Sweep < 1 || r.Sweep > Tree::Entries(series)) return false;
  sweep = static_cast<const SweepRecord*>(Tree::Get(series, r.Sweep));
  return r.XSource.TraceCount > 0 && r.YSource.TraceCount > 0;
}

double GetResult_X(int32_t index, int32_t graph, int32_t entry) {
  if (graph < 0 || graph >= OnlineGraphs16 || entry < 0 || entry > 3) return NaN;
  const OnlineGraphDescriptor& d = D(graph);
  return index >= 0 && index <= d.Highest && index < d.ValuesSize ? d.Values[index].Entry[entry].X : NaN;
}

double GetResult_Y(int32_t index, int32_t graph, int32_t entry) {
  if (graph < 0 || graph >= OnlineGraphs16 || entry < 0 || entry > 3) return NaN;
  const OnlineGraphDescriptor& d = D(graph);
  return index >= 0 && index <= d.Highest && index < d.ValuesSize ? d.Values[index].Entry[entry].Y : NaN;
}

bool UseYSegment(const OnlineFunctionRecord& f) {
  return !(f.Kind == 4 || f.Kind == 5 || f.Kind == 6 || f.Kind == 26 || f.Kind == 54);
}

bool GetPointers(const OnlineFunctionRecord& f, const SweepRecord* sweep, TraceRecord*& trace,
                 StimulationRecord* stimulation, ChannelRecord*& da, ChannelRecord*& ad,
                 StimSegmentRecord*& segment, int32_t& number) {
  trace = nullptr;
  da = ad = nullptr;
  segment = nullptr;
  number = 0;
  if (sweep == nullptr || stimulation == nullptr || !Display::TraceCountToTrace(sweep, f.YTrace, trace) ||
      trace == nullptr) {
    trace = nullptr;
    return false;
  }
  da = StimDecode::GetTraceDASource(trace, stimulation);
  ad = StimDecode::GetTraceADSource(trace, stimulation);
  if (da == nullptr || ad == nullptr) return false;
  number = UseYSegment(f) ? ad->RelevantYSegment + f.YOffs + OnlineBase::AbsoluteYSegOffset
                          : ad->RelevantXSegment + f.XOffs + OnlineBase::AbsoluteXSegOffset;
  if (number < 1 || number > Tree::Entries(da)) return false;
  segment = static_cast<StimSegmentRecord*>(Tree::Get(da, number));
  return segment != nullptr;
}

void GetTraceBounds(OnlineFunctionRecord& f, const SweepRecord* sweep, const TraceRecord* trace,
                    StimulationRecord* stimulation, ChannelRecord* da, int32_t number, int32_t& segStart,
                    double& segPoints, int32_t& first, int32_t& last) {
  if (ParametricPlot::IsExportable(&f) && f.CursorSource == 1) f.DoFit = false;
  const double dt = trace->XInterval;
  const int32_t count = trace->DataPoints;
  double duration = 0;
  if (f.CursorSource == 1) {
    segStart = 0;
    duration = count * dt;
  } else {
    segStart = 0;
    StimDecode::SegmentLength(Tree::GetEntry(sweep), stimulation, da, dt, number, segStart, duration);
  }
  segPoints = dt > 0 ? duration / dt : 0;
  // A duration of whole samples gives its count only to within rounding
  // (0.02 s / 10 us is 1999.9999999999998): a cursor position that close
  // to a whole sample counts as that sample, as the segment's stored
  // samples do.
  const auto whole = SampleCount::Whole;
  if (IsAutoPeak(f)) {
    f.LBound = 0;
    f.RBound = 1;
    first = segStart;
    last = segStart + static_cast<int32_t>(whole(segPoints)) - 1;
  } else {
    // In reals first: bounds from a file or an anchor's time may be far
    // outside the trace (or not numbers); they are clipped to the trace
    // before they become sample indices.
    double lo = segStart + std::round(f.LBound * segPoints);
    double hi = segStart + whole(f.RBound * segPoints) - 1;
    OnlineFunctionRecord* anchor = nullptr;
    if (f.CursorAnker > 0 && OnlineCalls::GetFunction(f.CursorAnker, anchor) && dt > 0) {
      const double shift = std::round(anchor->ResultTime / dt);
      if (std::isfinite(shift)) {
        lo += shift;
        hi += shift;
      }
    }
    const double end = std::max(count, 0);
    first = static_cast<int32_t>(std::isnan(lo) ? 0.0 : std::clamp(lo, 0.0, end));
    last = static_cast<int32_t>(std::isnan(hi) ? end - 1 : std::clamp(hi, -1.0, end - 1));
    return;
  }
  first = std::max(first, 0);
  last = std::min(last, count - 1);
}

bool IsAutoPeak(const OnlineFunctionRecord& f) {
  const int32_t k = f.Kind;
  return f.Baseline == 2 && (k == 7 || k == 8 || k == 9 || k == 14 || k == 53 || k == 75 || k == 76 || k == 103 ||
                             k == 104);
}

double GetConstantValue(int32_t source, double constant) {
  return source >= 1 && source <= Setup::UserValues ? Setup::Settings.Values[source - 1] : constant;
}

double BaselineCorrectionForIntegral(const float* samples, int32_t count, uint8_t baseline) {
  if (baseline != 1 || count < 2 || samples == nullptr) return 0;
  return 0.5 * (static_cast<double>(samples[0]) + samples[count - 1]) * count;
}

int32_t GetNoteResultCount() { return std::min(NoteResultsCount, NoteColumns); }

int32_t GetNoteResults(double (&values)[NoteColumns]) {
  const int32_t n = GetNoteResultCount();
  for (int32_t i = 0; i < n; ++i) values[i] = NoteResults[i];
  return n;
}

int32_t GetNoteResultsDescr(char (&titles)[NoteColumns][40]) {
  const int32_t n = GetNoteResultCount();
  for (int32_t i = 0; i < n; ++i) std::memcpy(titles[i], NoteResultsDescr[i], 40);
  return n;
}

bool Initialize() {
  if (!AllocateMatrix(Setup::Settings.OnlineResults > 0 ? Setup::Settings.OnlineResults : 1)) return false;
  ClearGraphs();
  return true;
}

void Shutdown() {
  DeallocateAllValues();
  DeallocateMatrix();
}

void InitModule() {
  DeallocateMatrix();
  ResultNumber = 0;
  SweepNumber = 0;
  Plotted[0] = Plotted[1] = false;
  NewSeries = true;
  seriesEndPending = false;
  TimeStart = 0;
  SendAnalysiMode = 0;
  NoteResultsCount = 0;
  NoteResultsHeader[0] = NoteResultsText[0] = FirstSendAnalysisText[0] = SendAnalysisText[0] = 0;
  DeallocateAllValues();
  for (int32_t g = 0; g < OnlineGraphs16; ++g) D(g).GroupIndex = D(g).SeriesIndex = 0;
  SetAllClearedFlags();
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  OnlineFit::ModuleInit();
  OnlineGraphs::ModuleInit();
  ParametricPlot::ModuleInit();
  Display::ModuleInit();
  LinReg::ModuleInit();
  ParserProcs::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
  InitModule();
}

}  // namespace OnlineRun
