// OnlineRun: see OnlineRun.h.
#include "analysis/OnlineRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "analysis/OnlineFit.h"
#include "analysis/ParametricPlot.h"
#include "base/Decode.h"
#include "base/LogUtil.h"
#include "base/LongMath.h"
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
#include "standins/LockIn.h"
#include "standins/OnlineDialog.h"
#include "standins/OnlineFill.h"
#include "standins/TvnCommIO.h"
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
int32_t matrixCount = 0;  // entries of the matrix
double NoteResults[NoteColumns] = {};
int32_t NoteResultsCount = 0;
constexpr int32_t kDescriptions = 2048;
char NoteResultsDescr[kDescriptions][40] = {};
// Graphs marked for a restart (cleared, or not overlaid at a new series).
bool Restart[OnlineGraphs16] = {};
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
void PutSegment(OnlineFunctionRecord& f, double value, int32_t segment) {
  char title[32] = {};
  Strings::Assign(title, Strings::CStr(f.GeneratedName));
  Decode::Integer(segment, title, 0);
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
    TvnCommIO::WriteToOutFile(line, false, TvnCommIO::Connection);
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
  TvnCommIO::WriteToOutFile(line, false, TvnCommIO::Connection);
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
      const double cycle = LockIn::GetLockInCycle(da);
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
  if (n < 1 || !OnlineFill::GetFunction(n, other) || other->Kind == 28) return false;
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
    TakeTraceOf(f, args.lastFunction);
  } else {
    value = NaN;
    Append(error, " at position ");
    Decode::Integer(position, error, 0);
    TermIO::WriteAlertLine(error);
  }
  Put(f, value);
}

void DoOperatorMode(OnlineFunctionRecord& f) {
  const double a = GetLastResult(f.AvgPoints);
  const double b = GetLastResult(f.RightOp);
  if (!TakeTraceOf(f, f.RightOp) && f.Kind >= 29 && f.Kind <= 32) TakeTraceOf(f, f.AvgPoints);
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

// The samples of the function's trace; nil when they are not available.
const float* Samples(const Run& r, TraceRecord* trace) {
  if (trace == nullptr) return nullptr;
  const float* data = Display::GetTraceData(r.series, r.sweep, trace, true);
  return data != nullptr && trace->DataFirst == 0 ? data : nullptr;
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
      if (!e.On || !OnlineFill::GetFunction(e.XFunction, fx) || !OnlineFill::GetFunction(e.YFunction, fy)) continue;
      if (!ParametricPlot::IsExportable(fx) || !ParametricPlot::IsExportable(fy)) continue;
      const int32_t partner = fx->YTrace == trace->TraceCount ? fy->YTrace : fy->YTrace == trace->TraceCount ? fx->YTrace : 0;
      if (partner > 0 && Display::TraceCountToTrace(r.sweep, partner, second)) return second;
    }
  }
  return trace;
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
      LinReg::RealLnY(range, n, count, 0, slope, intercept, se, ie, r2);
      SetUnit(f, Strings::CStr(trace->XUnit));
      return std::fabs(dt / slope);
    }
    LinReg::RealY(range, n, count, slope, intercept, se, ie, r2);
    if (f.Kind == 13) {
      SetUnit(f, Strings::CStr(trace->YUnit), "/", Strings::CStr(trace->XUnit));
      return slope / dt;
    }
    SetUnit(f, Strings::CStr(trace->YUnit));
    const double xStart = trace->WorkBytes[TraceMath::XStartFlagByte] != 0 ? trace->XStart / dt : 0;
    return intercept - slope * (first + xStart);
  }
  const float* x = Samples(r, second);
  if (x == nullptr) return NaN;
  const int32_t shared = std::min(trace->DataPoints, second->DataPoints);
  const int32_t last = std::min(first + count, shared) - 1;
  if (f.Kind == 105) {
    LinReg::RealLnXY(x, Samples(r, trace), first, n, last, slope, intercept, se, ie, r2);
    SetUnit(f, Strings::CStr(second->XUnit));
    return std::fabs(1 / slope);
  }
  LinReg::RealXY(x, Samples(r, trace), first, n, last, slope, intercept, se, ie, r2);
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
  const float* data = nullptr;
  if (GetPointers(f, r.sweep, trace, r.stimulation, da, ad, segment, number) &&
      (data = Samples(r, trace)) != nullptr) {
    const int32_t kind = f.Kind;
    int32_t segStart = 0, first = 0, last = -1;
    double segPoints = 0;
    if (kind == 98) {
      f.FirstSample = 0;
      f.SampleCount = 1;
    } else {
      GetTraceBounds(f, r.sweep, trace, r.stimulation, da, number, segStart, segPoints, first, last);
      last = std::min(last, trace->DataPoints - 1);
      f.FirstSample = first;
      f.SampleCount = last - first + 1;
    }
    const int32_t count = f.SampleCount;
    const float* range = data + f.FirstSample;
    const double dt = trace->XInterval;
    const int32_t segN = static_cast<int32_t>(std::lround(segPoints));
    if (count > 0) {
      switch (kind) {
        case 7: case 8: case 9: case 14: case 53: case 75: case 76: case 103: case 104: {
          if (IsAutoPeak(f)) {
            int32_t left = first, right = last;
            if (OnlineFit::ComputeAutoPeak(f, r.series, r.sweep, trace, r.stimulation, data + segStart, segStart, segN,
                                           left, right)) {
              first = left;
              last = right;
              f.FirstSample = first;
              f.SampleCount = last - first + 1;
            } else {
              TermIO::WriteAlertLine("Automatic Peak Detection failed. Please check your Cursor Bounds");
            }
          }
          if (f.SampleCount > 0) {
            v = OnlineFit::MinMax(f, r.series, r.sweep, trace, r.stimulation, data + first, segStart, segN, first, last);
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
          if (kind == 11) v = (VectorReal::Sum(range, count, true) - b) * dt;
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
          if (trace->WorkBytes[TraceMath::XStartFlagByte] != 0) x -= trace->XStart;
          const double index = std::round(x / dt);
          if (index >= 0 && index < trace->DataPoints) {
            f.FirstSample = static_cast<int32_t>(index);
            v = data[f.FirstSample];
          }
          SetUnit(f, Strings::CStr(trace->YUnit));
          break;
        }
        default:
          if (kind >= 84 && kind <= 95) {
            v = OnlineFit::RiseTimeFit(r.stimulation, r.sweep, trace, data, f);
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
    // The scan values come with the scanning-probe subsystem.
    case 96: case 97: case 100: case 101: Put(f, NaN); return;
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

bool AnalyzeSweep(const Run& r) {
  ClearResults();
  NoteResultsHeader[0] = NoteResultsText[0] = FirstSendAnalysisText[0] = SendAnalysisText[0] = 0;
  ResultNumber = 1;
  NoteResultsCount = 0;
  bool notebook = false;
  OnlineFunctionRecord* f = nullptr;
  for (int32_t n = 1; OnlineFill::GetFunction(n, f); ++n) {
    f->ResultTime = 0;
    Evaluate(*f, r);
    if (f->ToNotebook) notebook = true;
  }
  evaluated = true;
  if (notebook) {
    if (NewSeries && NoteResultsHeader[0] != 0) TermIO::WriteLine(Strings::CStr(NoteResultsHeader));
    if (NoteResultsText[0] != 0) {
      char line[LineCapacity + 16] = {};
      Decode::Integer(r.sweep->SweepCount > 0 ? r.sweep->SweepCount : Tree::GetEntry(r.sweep), line, 7);
      Append(line, Strings::CStr(Setup::Settings.ASCIISeparator));
      Append(line, Strings::CStr(NoteResultsText));
      TermIO::WriteLine(Strings::CStr(line));
    }
  }
  return true;
}

// The method of the series in the pool modes of online control.
void GetOnlinePtr(const SweepRecord* sweep, bool newSeries) {
  const int8_t control = Setup::Settings.OnlineControl;
  if (sweep == nullptr || !newSeries || (control != 1 && control != 2)) return;
  void* root = StimBase::State.DataFile.StimRoot;
  if (root == nullptr || sweep->StimIndex < 1 || sweep->StimIndex > Tree::Entries(root)) return;
  const auto* stimulation = static_cast<const StimulationRecord*>(Tree::Get(root, sweep->StimIndex));
  if (stimulation == nullptr || OnlineDialog::SelectAnalysis(Strings::CStr(stimulation->AnalName))) return;
  if (control == 2 && !StimBase::State.Acquiring) {
    LogUtil::WriteToLog("OnlineRun.GetOnlinePtr -> OnlineDialog.CopyOnlinePlot");
    if (!OnlineDialog::CopyOnlinePlot(Strings::CStr(stimulation->AnalName))) {
      TermIO::WriteAlertLine("Allocation of Analysis-Plot failed");
    }
  }
}

// Whether graph g is placed in a window and switched on.
bool GraphActive(int32_t g) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  return root != nullptr && m != nullptr && root->GraphWindow[g] != 0 && m->Graph[g].On;
}

// Trace-valued functions get their evaluated range before the evaluation.
void GetParametricPointsAndOffsets(const Run& r) {
  OnlineFunctionRecord* f = nullptr;
  for (int32_t n = 1; OnlineFill::GetFunction(n, f); ++n) {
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

void DoAnalysis(const SeriesRecord* series, const SweepRecord* sweep, const StimulationRecord* stimulation,
                bool firstSweep, bool /*lastSweep*/, bool countSweep, bool plotOnly, bool newSeriesAllowed,
                bool online) {
  evaluated = false;
  if (OnlineBase::OnlineRoot == nullptr || Setup::Settings.OnlineControl == 3 || series == nullptr ||
      sweep == nullptr) {
    return;
  }
  OnlineBase::IsOnlineAnalysis = online;
  NewSeries = firstSweep && newSeriesAllowed;
  GetOnlinePtr(sweep, NewSeries);
  Cleared = Cleared || plotOnly;
  if (Cleared || (NewSeries && Setup::Settings.WipeAtStart)) {
    bool keeps = false;
    const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      if (GraphActive(g) && m->Graph[g].Overlay && ResultNumber > 0 && !Restart[g]) keeps = true;
    }
    if (!keeps) {
      TimeStart = sweep->Time;
      SweepNumber = 0;
    }
    for (int32_t g = 0; g < OnlineGraphs16; ++g) {
      if (!GraphActive(g) || !m->Graph[g].Overlay) Restart[g] = true;
    }
  }
  ++SweepNumber;
  // The stimulus decoding reads the stimulation through non-const pointers.
  const Run r{series, sweep, const_cast<StimulationRecord*>(stimulation)};
  GetParametricPointsAndOffsets(r);
  if (!plotOnly) AnalyzeSweep(r);
  // The results are stored: the graphs marked for a restart have restarted.
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    if (GraphActive(g)) Restart[g] = false;
  }
  Cleared = false;
  if (!countSweep && SweepNumber > 0) --SweepNumber;
  OnlineBase::IsOnlineAnalysis = false;
}

}  // namespace

void OnlineAnalysis(const SeriesRecord* series, const SweepRecord* sweep, const StimulationRecord* stimulation,
                    bool firstSweep, bool lastSweep) {
  SendAnalysiMode = OnlineBase::SendOnlineAnalysis;
  DoAnalysis(series, sweep, stimulation, firstSweep, lastSweep, true, false, true, true);
  SendAnalysisResults("GetOnlineAnalysis ", series, sweep);
  SendAnalysiMode = 0;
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
  if (sweeps != Setup::Settings.OnlineSweeps) Setup::Settings.OnlineSweeps = sweeps;
  return true;
}

bool HasParametric() {
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  for (int32_t g = 0; m != nullptr && g < OnlineGraphs16; ++g) {
    if (!GraphActive(g)) continue;
    for (const OnlineEntryRecord& e : m->Graph[g].Entry) {
      OnlineFunctionRecord* fy = nullptr;
      if (e.On && OnlineFill::GetFunction(e.YFunction, fy) && ParametricPlot::IsExportable(fy)) return true;
    }
  }
  return false;
}

void ClearGraph(int32_t graph) {
  if (graph >= 0 && graph < OnlineGraphs16) Restart[graph] = true;
}

void ClearGraphs() {
  for (int32_t g = 0; g < OnlineGraphs16; ++g) ClearGraph(g);
  Cleared = true;
  Plotted[0] = Plotted[1] = false;
}

bool GraphRestart(int32_t graph) { return graph >= 0 && graph < OnlineGraphs16 && Restart[graph]; }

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
  if (IsAutoPeak(f)) {
    f.LBound = 0;
    f.RBound = 1;
    first = segStart;
    last = segStart + static_cast<int32_t>(segPoints) - 1;
  } else {
    first = segStart + static_cast<int32_t>(std::lround(f.LBound * segPoints));
    last = segStart + static_cast<int32_t>(f.RBound * segPoints) - 1;
    OnlineFunctionRecord* anchor = nullptr;
    if (f.CursorAnker > 0 && OnlineFill::GetFunction(f.CursorAnker, anchor) && dt > 0) {
      const int32_t shift = static_cast<int32_t>(std::lround(anchor->ResultTime / dt));
      first += shift;
      last += shift;
    }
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

void Shutdown() { DeallocateMatrix(); }

void InitModule() {
  DeallocateMatrix();
  ResultNumber = 0;
  SweepNumber = 0;
  Plotted[0] = Plotted[1] = false;
  NewSeries = true;
  TimeStart = 0;
  SendAnalysiMode = 0;
  NoteResultsCount = 0;
  NoteResultsHeader[0] = NoteResultsText[0] = FirstSendAnalysisText[0] = SendAnalysisText[0] = 0;
  for (bool& r : Restart) r = true;
  Cleared = true;
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  OnlineFit::ModuleInit();
  ParametricPlot::ModuleInit();
  Display::ModuleInit();
  LinReg::ModuleInit();
  ParserProcs::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
  InitModule();
}

}  // namespace OnlineRun
