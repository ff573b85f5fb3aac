/*
 * Turns the names in an equation into numbers for the expression parser, in two phases. A lookup
 * call decides whether a name is a finished value or a function of a bracketed argument; for a
 * function a second call applies it to the evaluated argument. Both phases read the caller's
 * ParserExtensionArgs record, whose mode flags switch names on and off and whose resolver fetches
 * trace samples. The two resolvers at the end serve that record and can be called directly as
 * well. The help writer prints the same set of names for the user.
 */
#include "numerics/equations/ParserProcs.h"

#include <algorithm>
#include <cmath>

#include "base/Decode.h"
#include "base/LongMath.h"
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "hooks/ParserValues.h"
#include "ui/windows/TermIO.h"
#include "ui/dialogs/DialogUt.h"

namespace ParserProcs {

namespace {

constexpr int32_t ArgumentCapacity = 80;

bool Fail(Strings::Str error, Strings::CStr message) {
  Strings::Assign(error, message);
  return false;
}

// message := first + n + second
bool FailNumbered(Strings::Str error, const char* first, int32_t n, const char* second) {
  char number[16] = {};
  Decode::Integer(n, number, 0);
  Strings::Assign(error, Strings::CStr::Z(first));
  Strings::Concat(error, number);
  Strings::Concat(error, Strings::CStr::Z(second));
  return false;
}

bool IsName(Strings::CStr name, const char* word) { return Strings::Equal(name, Strings::CStr::Z(word)); }

bool IncorrectIndex(Strings::Str error) { return Fail(error, "Incorrect function index"); }

// An index argument rounded half away from zero.
int32_t IndexOf(double argument) { return LongMath::ToInt32Sat(std::round(argument)); }

// The current point of trace count i of the evaluation's sweep.
bool TracePoint(ParserExtensionArgs& args, int32_t i, double& result, Strings::Str error) {
  // Without a current point or a sweep the answer is 0 and success, so an equation can be
  // evaluated where there are no samples.
  result = 0;
  if (args.index < 0 || args.traceContext == nullptr) return true;
  TraceRecord* trace = nullptr;
  float* data = nullptr;
  // The resolver is asked for just enough points to reach the current one: index 9 asks for 10.
  int32_t count = args.index + 1;
  if (args.traceResolver == nullptr ||
      !args.traceResolver(i, args.traceContext, trace, data, count, error)) {
    if (Strings::Length(error) == 0) (void)FailNumbered(error, "Trace-", i, " not found");  // sets the text; FALSE below
    return false;
  }
  // A resolver may succeed and still deliver no samples, as the online one does when it finds
  // none, so the pointer has its own test.
  if (data == nullptr) return FailNumbered(error, "Data of trace-", i, " not found");
  // On return count holds what may really be read, which can be less than was asked for.
  if (args.index >= count) return FailNumbered(error, "Overflow of data index of trace-", i, "");
  result = data[args.index];
  return true;
}

// The equation counts buffers from 1 and the hooks count from 0, hence i - 1. The trace record is
// needed next to the samples because its DataPoints bounds the index.
bool BufferPoint(const ParserExtensionArgs& args, int32_t i, double& result, Strings::Str error) {
  result = 0;
  if (args.index < 0) return true;
  const TraceRecord* trace = ParserValues::TraceBuffer::Trace(i - 1);
  const float* data = ParserValues::TraceBuffer::Data(i - 1);
  if (trace == nullptr || data == nullptr) return FailNumbered(error, "Buffer-", i, " not found");
  if (args.index >= trace->DataPoints) return FailNumbered(error, "Data index of buffer-", i, " overflow");
  result = data[args.index];
  return true;
}

// Lookup of a name: value, function, or failure.
bool Lookup(Strings::CStr name, Strings::CStr text, int32_t& position, bool& isValue, double& result,
            Strings::Str error, ParserExtensionArgs& args) {
  // Success with isValue set ends the lookup. Success without it marks a function name, and the
  // parser then has to come back with an argument for Apply.
  auto value = [&](double v) {
    isValue = true;
    result = v;
    return true;
  };
  const bool trace = args.traceMode;
  // A name whose mode is off is not refused here. It drops through to EmptyExtensionProc at the
  // end like an unknown one.
  if (IsName(name, "AMPL") && args.amplitudeMode) return value(args.amplitude);
  if (IsName(name, "DT") && trace) return value(args.dt);
  if (IsName(name, "Q") && trace) return value(args.q);
  if (IsName(name, "Y") && trace) return value(args.y);
  if (IsName(name, "I") && trace) return value(args.index);
  // Range mode takes precedence over trace mode: with both set, X is rangeX and never the point's
  // x.
  if (IsName(name, "X")) {
    if (args.rangeMode) {
      if (!args.xAllowed) return Fail(error, "X not allowed in range expression");
      return value(args.rangeX);
    }
    if (trace) return value(args.x);
  }
  // isValue is still false from ParserExtension, so these names are reported as functions.
  if (IsName(name, "F") || IsName(name, "P") || IsName(name, "V") || (trace && IsName(name, "TB"))) return true;
  if (trace && IsName(name, "TR")) {
    int32_t traceCount = 0;
    // A trace name is tried first. On a match the position has moved to the closing bracket, so
    // the whole TR[name] becomes one value; TR[2] or TR[I-1] goes on to Apply.
    if (IsTraceID(text, position, traceCount, error)) {
      double v = 0;
      if (!TracePoint(args, traceCount, v, error)) return false;
      return value(v);
    }
    Strings::Clear(error);
    return true;  // a function of the bracketed expression
  }
  // Search gives the place of the match, so 0 means that the name begins with ICON. The bracket
  // holds a descriptor and not an expression, which is why it is taken as text during lookup.
  if (Strings::Search(name, "ICON", 0) == 0) {
    char argument[ArgumentCapacity] = {};
    if (!Parser::ExtractArgumentsString(text, position, argument, error)) return false;
    double v = LongMath::NaN;
    // The hook's own message is dropped; the user sees the common index message instead.
    char itemError[128] = {};
    if (!ParserValues::ProtMacros::GetItemValue(argument, v, itemError)) return IncorrectIndex(error);
    return value(v);
  }
  // Names not handled above go to the parser's default procedure, along with the same record.
  return Parser::EmptyExtensionProc(true, name, text, position, LongMath::NaN, isValue, result, error, &args);
}

bool Apply(Strings::CStr name, double argument, double& result, Strings::Str error, ParserExtensionArgs& args) {
  // Rounding comes before the range tests, so 2.5 selects entry 3, 0.5 selects 1, and 0.4 becomes
  // 0 and is refused.
  const int32_t i = IndexOf(argument);
  if (IsName(name, "F")) {
    if (i < 1 || i > Setup::Settings.OnlineResults) return IncorrectIndex(error);
    result = ParserValues::OnlineRun::GetLastResult(i);
    // Tells the caller which analysis function the equation used; with several F[i] the last one
    // evaluated remains.
    args.lastFunction = i;
    return true;
  }
  if (IsName(name, "P")) {
    // The range test stands first, so the hook receives indices 0 to 31 only. The hook may still
    // refuse one of them.
    if (i < 1 || i > 32 || !ParserValues::Amplifier::GetParamValue(i - 1, result)) return IncorrectIndex(error);
    return true;
  }
  if (IsName(name, "V")) {
    if (i < 1 || i > 32) return IncorrectIndex(error);
    result = Setup::Settings.Values[i - 1];
    return true;
  }
  if (args.traceMode && IsName(name, "TB")) {
    if (i < 1 || i > ParserValues::TraceBuffer::Count) return IncorrectIndex(error);
    return BufferPoint(args, i, result, error);
  }
  if (args.traceMode && IsName(name, "TR")) {
    if (i < 1 || i > Setup::Settings.ShownTraces) return IncorrectIndex(error);
    return TracePoint(args, i, result, error);
  }
  // The default procedure needs these two as outputs, but in this phase nothing reads them back.
  bool isValue = false;
  int32_t position = 0;
  return Parser::EmptyExtensionProc(false, name, "", position, argument, isValue, result, error, &args);
}

bool FindTrace(int32_t traceCount, const void* context, TraceRecord*& trace, Strings::Str error) {
  if (!ParserValues::Display::TraceCountToTrace(context, traceCount, trace)) {
    return FailNumbered(error, "Trace-", traceCount, " not found");
  }
  return true;
}

}  // namespace

ParserExtensionArgs* InitExtensionArgs(ParserExtensionArgs& args) {
  // Value initialization turns every mode off and sets pointers to null and numbers to 0. Fields
  // set before this call are lost, so callers fill in the record afterwards.
  args = ParserExtensionArgs{};
  args.traceResolver = Offline_TraceCountToDataAdr;
  return &args;
}

// With lookup true the argument is ignored. With lookup false text and position are ignored, and
// isValue stays false.
bool ParserExtension(bool lookup, Strings::CStr name, Strings::CStr text, int32_t& position, double argument,
                     bool& isValue, double& result, Strings::Str error, ParserExtensionArgs* args) {
  isValue = false;
  ParserExtensionArgs empty{};
  // A caller without a record gets one with all modes off, leaving F, P, V, ICON and the default
  // names.
  if (args == nullptr) InitExtensionArgs(empty);
  ParserExtensionArgs& a = args != nullptr ? *args : empty;
  if (lookup) return Lookup(name, text, position, isValue, result, error, a);
  // A failed application must not change lastFunction. The record is also handed to
  // EmptyExtensionProc, so the old value is put back here for every failing path.
  const int32_t lastFunction = a.lastFunction;
  if (Apply(name, argument, result, error, a)) return true;
  a.lastFunction = lastFunction;
  return false;
}

bool Offline_TraceCountToDataAdr(int32_t traceCount, const void* context, TraceRecord*& trace, float*& data,
                                 int32_t& count, Strings::Str error) {
  data = nullptr;
  if (!FindTrace(traceCount, context, trace, error)) return false;
  // The count asked for on entry is not used here: the whole trace is delivered. A negative number
  // of points is treated as 0.
  const int32_t points = std::max(trace->DataPoints, 0);
  int32_t first = 0;
  int32_t held = 0;
  float* samples = ParserValues::Display::GetTraceData(nullptr, context, trace, false, first, held);
  // Samples in memory serve only when they are the whole trace; a display
  // page of a long trace starts elsewhere.
  if (samples != nullptr && first == 0 && held >= points) {
    data = samples;
    count = points;
    return true;
  }
  // Else the stored samples, read into the trace count's temporary block
  // unless it still holds this trace from an earlier point.
  float* block = nullptr;
  int32_t bytes = 0;
  bool same = false;
  // The block is tied to the trace count. With `same` set it already holds this trace, so
  // evaluating an equation point by point does not read the samples again each time.
  if (!ParserValues::TempBuffer::Get(trace, traceCount, block, bytes, same) || block == nullptr) {
    return FailNumbered(error, "Out of memory while allocating buffer for trace-", traceCount, "");
  }
  // A smaller block shortens the delivery instead of failing: 4000 bytes hold 1000 four-byte
  // samples, and a later index past them is refused by TracePoint.
  const int32_t loaded = std::min(points, std::max(bytes, 0) / static_cast<int32_t>(sizeof(float)));
  if (!same && !ParserValues::Display::ReadSamples(context, trace, 0, loaded, block)) {
    // The block must not pass for this trace's samples at the next call.
    // with no trace it only forgets the block: nothing to refuse
    (void)ParserValues::TempBuffer::Get(nullptr, traceCount, block, bytes, same);
    return FailNumbered(error, "Trace-", traceCount, " failed to load");
  }
  data = block;
  count = loaded;
  return true;
}

bool OnlineVivero_TraceCountToDataAdr(int32_t traceCount, const void* context, TraceRecord*& trace, float*& data,
                                      int32_t& count, Strings::Str error) {
  data = nullptr;
  if (!FindTrace(traceCount, context, trace, error)) return false;
  int32_t first = 0;
  int32_t held = 0;
  data = ParserValues::Display::GetTraceData(nullptr, context, trace, false, first, held);
  // The sweep being acquired holds its samples in the acquisition's own
  // buffers until it is stored and drawn: the trace's data are those.
  if (data == nullptr && trace->DataPtr != nullptr) {
    // All three values must come from the same source, since first and held describe the samples
    // that data points to.
    data = trace->DataPtr;
    first = trace->DataFirst;
    held = trace->DataCount;
  }
  // A request of 500 of 1000 points with 300 held ends as 300. Samples that do not begin at the
  // trace's first point give 0, because data[0] would then be a different point from the one the
  // caller indexes.
  if (count <= 0 || count > trace->DataPoints) count = trace->DataPoints;
  // Never past the samples held.
  if (data != nullptr) count = first == 0 ? std::min(count, held) : 0;
  // Success with null data is possible here, so callers test the pointer before reading.
  return true;
}

bool IsTraceID(Strings::CStr text, int32_t& position, int32_t& traceCount, Strings::Str error) {
  // The scan works on a copy, so the caller's position moves only after a match.
  int32_t pos = position;
  char argument[ArgumentCapacity] = {};
  char scratch[ArgumentCapacity] = {};
  if (!Parser::ExtractArgumentsString(text, pos, argument, scratch)) return false;
  // A bracket that does not begin with a letter cannot be a name, so TR[3] leaves at once. One
  // like TR[V[1]] runs through the list and fails to match there.
  const char first = Strings::Cap(argument[0]);
  if (first < 'A' || first > 'Z') return false;
  for (int32_t n = 1; n <= Setup::Settings.ShownTraces && n <= ParserValues::OsciDialog::MaxEntries; ++n) {
    char entry[ArgumentCapacity] = {};
    ParserValues::OsciDialog::GetTraceListEntry(n, entry);
    // An entry without a name of its own shows the name of its trace kind.
    if (entry[0] == 0) DialogUt::TraceMenuIndex_to_Name(n - 1, "", entry);
    // Case is ignored, and the first matching entry wins when two traces share a name. Entries
    // still empty after the fallback are skipped.
    if (entry[0] != 0 && Strings::EqualCap(argument, entry)) {
      traceCount = n;
      position = pos;
      Strings::Clear(error);
      return true;
    }
  }
  return false;
}

// The two flags select the lines for names that Lookup accepts only in those modes; keep both
// places in step when a name is added.
void WriteHelp(Strings::CStr title, bool traceMode, bool amplitudeMode) {
  auto line = [](const char* t) { TermIO::WriteLine(Strings::CStr::Z(t)); };
  line("");
  char head[256] = {};
  Strings::Assign(head, title);
  Strings::Concat(head, " - ");
  Strings::Concat(head, "Operations:");
  TermIO::WriteLine(head);
  line("   +, -, *, /, ^ (power), % (remainder)");
  line("   & (and), nor, or, xor (bit operations)");
  line("   >, <, = (boolean operations: true=1, false=0)");
  line("   abs, rad, deg, round, trunc, ceil, floor");
  line("   exp, sqrt, ln, log");
  line("   sin, cos, tan, asin, acos, atan");
  line("   random");
  line("   f[i] (i = analysis function index, 1..n)");
  line("   p[i] (i = amplifier parameter index, 1..n)");
  line("   v[i] (i = value index, 1..n)");
  char icon[128] = {};
  Strings::Assign(icon, "   icon[icon descriptor], e.g. 'icon[");
  // The example descriptor follows the item naming in use, so that it can be typed as shown.
  Strings::Concat(icon, Strings::CStr::Z(MacEnv::CombinedNames ? "Amplifier_VHold" : "VHold"));
  Strings::Concat(icon, "]'");
  TermIO::WriteLine(icon);
  if (amplitudeMode) line("   ampl = the given amplitude");
  if (traceMode) {
    line("   x = trace x-value, i.e. 'x-axis value = x-start + index * x-increment'");
    line("   y = trace y-value, i.e. 'amplitude'");
    line("   Q = integral up to the respective index,");
    line("        i.e. SUM ( y[i] + y[i-1] ) / 2 * dx");
    line("   dt = differential between present and preceding y-value,");
    line("        i.e. ( y[i] - y[i-1] ) / dx");
    line("   i = the given x-axis index");
    line("   tr[i] = the y-value of trace with trace-count i, or given trace-ID");
    line("   tb[i] = the y-value of i'th buffer");
  }
  line("Constants:");
  line("   e, pi");
  line("Standard operation priorities and bracketing");
  line("Example:");
  line("   pi + 1.23*sqrt(4^2)");
  line("Special case:");
  line("   @ as the first character will replace the given label");
  line("   by the formula in the equation file with that label.");
}

void Trim(Strings::Str text) {
  // Blanks go before tabs, so a blank, a tab and "x" are reduced to "x".
  Strings::TrimLeading(text, ' ');
  Strings::TrimLeading(text, '\t');
  Strings::TrimTrailing(text, ' ');
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other initializers run, so a call that comes back here through one of them
  // returns at once.
  done = true;
  Parser::ModuleInit();
  LongMath::ModuleInit();
  Strings::ModuleInit();
  MacEnv::ModuleInit();
  TermIO::ModuleInit();
  Setup::ModuleInit();
  ParserValues::ModuleInit();
}

}  // namespace ParserProcs
