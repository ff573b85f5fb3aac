/*
 * Reads settings such as ranges, names and links out of trace-math texts, and computes virtual
 * traces from them. Compute takes a quoted equation to the point-by-point evaluator; other text is
 * bracketed by Expand and then scanned by DoCompute, which evaluates while reading, with one stack
 * level per open bracket. Level 0 works directly in the target trace's samples. The stack, the
 * work areas and the sums carried between chunks are shared module state, so one computation must
 * end before the next starts. With a null sweep the same path runs without samples and just checks
 * the text.
 */
#include "numerics/equations/TraceMath.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "base/EncodeNext.h"
#include "base/LongMath.h"
#include "numerics/VectorReal.h"
#include "config/Setup.h"
#include "hooks/ParserValues.h"
#include "records/StimBase.h"
#include "records/Tree.h"

namespace TraceMath {

namespace {

// A real of a trace-math text: what the number reader reads, when it is a
// finite number ("inf", "nan" and a value its magnitude letter carries past
// the largest real are no factor, range or value a trace can be computed
// with).
bool FiniteReal(Strings::CStr text, int32_t& pos, double& value) {
  return EncodeNext::Engineering(text, pos, value) && std::isfinite(value);
}

bool Error(Strings::Str error, const char* message) {
  Strings::Assign(error, Strings::CStr::Z(message));
  return false;
}

// The same message for the pair reader, whose refusal is 0.
int32_t PairError(Strings::Str error, const char* message) {
  Strings::Assign(error, Strings::CStr::Z(message));
  return 0;
}

// Reads outside the text give a zero character, so the scanners below can look ahead without a
// bounds test of their own and stop where the text stops.
char At(Strings::CStr text, int32_t pos) { return pos >= 0 && pos < text.cap ? text.p[pos] : '\0'; }

void SkipBlanks(Strings::CStr text, int32_t& pos) {
  while (At(text, pos) == ' ') ++pos;
}

// "KEY(" followed by a number, a comma, a number and ")": the shared reader
// of TCKIND and YRANGE( ... ). Returns -1 when the key is absent, 0 on an
// error (message set), 1 when both numbers were read.
int32_t ReadPair(Strings::CStr text, Strings::CStr key, bool secondIsReal, int32_t& first, int32_t& secondInt,
                 double& secondReal, const char* firstError, const char* secondError, Strings::Str error) {
  // The key includes its opening bracket and is found anywhere in the text, in either case.
  // "TCKIND(2, 5)" leaves first = 2 and secondInt = 5 and returns 1.
  const int32_t at = Strings::SearchCap(text, key, 0);
  if (at < 0) return -1;
  int32_t pos = at + Strings::Length(key);
  if (!EncodeNext::Integer(text, pos, first)) return PairError(error, firstError);
  SkipBlanks(text, pos);
  if (At(text, pos) != ',') return PairError(error, "Math. Error: comma missing.");
  ++pos;
  // Only the output selected by secondIsReal is written; the other keeps the caller's value.
  const bool ok = secondIsReal ? FiniteReal(text, pos, secondReal) : EncodeNext::Integer(text, pos, secondInt);
  if (!ok) return PairError(error, secondError);
  SkipBlanks(text, pos);
  if (At(text, pos) != ')') return PairError(error, "Math. Error: \")\" missing.");
  return 1;
}

}  // namespace

// False has two meanings: with an empty error the key is absent, with a message its value is
// malformed. Callers that treat an absent key as fine have to look at the error text.
bool FindNumber(double& real, int32_t& integer, Strings::CStr key, bool isReal, Strings::CStr text, int32_t start,
                Strings::Str error) {
  Strings::Clear(error);
  // This return comes before the outputs are zeroed, so with empty text they keep what the caller
  // put in.
  if (Strings::Length(text) == 0) return false;
  real = 0;
  integer = 0;
  const int32_t at = Strings::SearchCap(text, key, start);
  if (at < 0) return false;
  int32_t pos = at + Strings::Length(key);
  const bool read = isReal ? FiniteReal(text, pos, real) : EncodeNext::Integer(text, pos, integer);
  if (!read) {
    Strings::Assign(error, "Math. Error: syntax error in value of ");
    Strings::Concat(error, key);
    Strings::Concat(error, ".");
    return false;
  }
  char c = At(text, pos);
  // An integer must be followed directly by a comma or the end of the text.
  if (c == 0 || c == ',') return true;
  if (isReal) {
    // The real reader may have stepped over the comma, and blanks after it, before it stopped.
    // Walking back to the last character that is not a blank finds that comma and accepts it as
    // the terminator.
    int32_t back = pos - 1;
    while (back > at && At(text, back) == ' ') --back;
    c = At(text, back);
    if (c == ',') return true;
  }
  const char bad[2] = {c, 0};
  Strings::Assign(error, "Math. Error: illegal terminator (\"");
  Strings::Concat(error, bad);
  Strings::Concat(error, "\") of ");
  Strings::Concat(error, key);
  Strings::Concat(error, " (legal: comma or string end).");
  return false;
}

// An absent key is success with an empty result, so false always means a syntax error. The error
// text is written only in that case.
bool FindString(Strings::Str result, Strings::CStr key, Strings::CStr text, int32_t start, Strings::Str error) {
  Strings::Clear(result);
  const int32_t at = Strings::SearchCap(text, key, start);
  if (at < 0) return true;
  int32_t pos = at + Strings::Length(key);
  auto fail = [&](const char* tail) {
    Strings::Assign(error, "Math. Error: syntax error in ");
    Strings::Concat(error, key);
    Strings::Concat(error, Strings::CStr::Z(tail));
    return false;
  };
  if (At(text, pos) != '=') return fail(" (not followed by \"=\").");
  ++pos;
  if (At(text, pos) != '"') return fail(" (no start quote).");
  ++pos;
  // The two quotes enclose the value: for NAME="Leak" begin is the L and the length is 4.
  const int32_t begin = pos;
  while (At(text, pos) != 0 && At(text, pos) != '"') ++pos;
  if (At(text, pos) != '"') return fail(" (no end quote).");
  Strings::Substring(result, text, begin, pos - begin);
  // Terminates at the copied length when there is room; a value that fills the result completely
  // gets no terminator here.
  if (pos - begin < result.cap) result.p[pos - begin] = 0;
  return true;
}

void FindXStart(TraceRecord* trace, Strings::CStr text) {
  const int32_t at = Strings::SearchCap(text, "XSTART=", 0);
  if (at < 0 || trace == nullptr) return;
  // 7 is the length of "XSTART=". Only the first letter counts, so T and TRUE act alike, and any
  // other letter leaves the trace's setting alone.
  const char c = At(text, at + 7);
  if (c == 'T' || c == 't') SetUsesXStart(trace, true);
  if (c == 'F' || c == 'f') SetUsesXStart(trace, false);
}

bool GetTraceKind(TraceRecord* trace, Strings::CStr text, Strings::Str error) {
  Strings::Clear(error);
  int32_t kind = 0, enumeration = 0;
  double unused = 0;
  const int32_t r = ReadPair(text, "TCKIND(", false, kind, enumeration, unused,
                             "Math. Error: converting trace kind failed.",
                             "Math. Error: converting trace enumeration failed.", error);
  // An absent key (-1) is success and a syntax error (0) is failure.
  if (r <= 0) return r < 0;
  // A null trace turns this and the similar readers into pure syntax checks. Storing the kind in a
  // byte keeps its low 8 bits.
  if (trace != nullptr) {
    trace->TcKind = static_cast<uint8_t>(kind);
    trace->TcEnumerator = enumeration;
  }
  return true;
}

bool GetYRange(TraceRecord* trace, Strings::CStr text, Strings::Str error) {
  double value = 0;
  int32_t unused = 0;
  // The empty error text is what separates "no YRANGE= given", a success, from a bad value.
  if (!FindNumber(value, unused, "YRANGE=", true, text, 1, error)) return Strings::Length(error) == 0;
  if (value != 0 && trace != nullptr) trace->YRange = value;  // NaN is not 0: it is stored
  return true;
}

// Takes the range from another trace of the same sweep: "YRANGE(2, 0.5)" sets half the Y range of
// trace 2.
bool CopyYRange(TraceRecord* trace, Strings::CStr text, Strings::Str error) {
  Strings::Clear(error);
  int32_t source = 0, unused = 0;
  double factor = 0;
  const int32_t r = ReadPair(text, "YRANGE(", true, source, unused, factor,
                             "Math. Error: converting Y-range source failed.",
                             "Math. Error: converting Y-range factor failed.", error);
  if (r <= 0) return r < 0;
  if (trace == nullptr) {
    // With no trace there is no sweep to look in, so a fixed range of 1 to 32 stands in for the
    // lookup.
    if (source < 1 || source > 32) return Error(error, "Math. Error: illegal trace count.");
    return true;
  }
  TraceRecord* other = nullptr;
  // The trace's parent in the tree is its sweep, and the source count refers to that sweep.
  if (!ParserValues::Display::TraceCountToTrace(Tree::GetParent(trace), source, other) || other == nullptr) {
    return Error(error, "Math. Error: trace count points to no trace.");
  }
  trace->YRange = other->YRange * factor;
  return true;
}

bool GetName(TraceRecord* trace, Strings::CStr text, Strings::Str error) {
  if (Strings::Length(text) == 0) return true;
  char name[TextCapacity];
  if (!FindString(name, "NAME", text, 1, error)) return false;
  // An empty name leaves the existing label in place.
  if (name[0] != 0 && trace != nullptr) Strings::Assign(trace->Label, name);
  return true;
}

// 0 stands for an absent key and for a bad value alike; the error text separates them.
int32_t GetTraceID(Strings::CStr text, Strings::Str error) {
  double unused = 0;
  int32_t id = 0;
  return FindNumber(unused, id, "TCOUNT=", false, text, 1, error) ? id : 0;
}

bool IsParametric(TraceRecord* trace, Strings::CStr text, Strings::Str error) {
  // XSTART is applied first and regardless of XTRACE, so a trace's x-start setting can change even
  // when this returns false.
  if (Strings::Length(text) > 0) FindXStart(trace, text);
  double unused = 0;
  int32_t xTrace = 0;
  if (!FindNumber(unused, xTrace, "XTRACE=", false, text, 1, error)) return false;
  if (trace != nullptr) {
    // Linking an x trace also ends the time-course mode, so the two fields change together.
    trace->ParamLink = xTrace;
    trace->TimeCourse = false;
  }
  return true;
}

int32_t GetNoCont(TraceRecord* trace, Strings::CStr text) {
  const int32_t at = Strings::SearchCap(text, "NOCONT", 0);
  // The mark is only ever set here; a text without NOCONT does not remove an earlier one. The
  // return value is the key's position, negative when absent.
  if (at >= 0 && trace != nullptr) trace->WorkBytes[DelayedMarkByte] = 1;
  return at;
}

bool GetFlush(Strings::CStr text) { return Strings::SearchCap(text, "FLUSH", 0) >= 0; }

bool AllowLockIn(TraceRecord*, Strings::CStr text) {
  return Strings::Length(text) == 0 || Strings::SearchCap(text, "NOLOCKIN", 0) < 0;
}

// The link is active when the program state's link flag is set and a
// batch-communication kind is configured.
bool AllowContinuous(const StimulationRecord* stimulation) {
  // Without a stimulation or an active link there is nothing to wait for, and continuous recording
  // is allowed.
  if (stimulation == nullptr || !StimBase::State.RemoteActive || Setup::Settings.BatchCommKind == 0) return true;
  // Children are numbered from 1, and the first null ends the walk.
  for (int32_t i = 1;; ++i) {
    const auto* channel = static_cast<const ChannelRecord*>(Tree::Get(stimulation, i));
    if (channel == nullptr) break;
    // One input channel marked SLAVE is enough to refuse; a channel with AdcKind 0 does not count
    // even if its text holds the word.
    if (channel->AdcKind != 0 && Strings::Length(channel->BuildInstruction) > 0 &&
        Strings::SearchCap(channel->BuildInstruction, "SLAVE", 0) >= 0) {
      return false;
    }
  }
  return true;
}

// Finds the one channel text that asks for a clamp-mode switch. The sign of segment carries the
// direction: "VC-SWITCH=3" gives 3 and "CC-SWITCH=3" gives -3.
bool SwitchMode(const StimulationRecord* stimulation, int32_t& channelValue, int32_t& segment, Strings::Str error) {
  Strings::Clear(error);
  channelValue = 0;
  segment = 0;
  bool digitalWord = false;
  for (int32_t i = 1; stimulation != nullptr; ++i) {
    const auto* channel = static_cast<const ChannelRecord*>(Tree::Get(stimulation, i));
    if (channel == nullptr) break;
    // Noted before the text is examined, because the digital word channel may have no text and may
    // stand before or after the channel with the instruction.
    if (channel->DacKind == 2) digitalWord = true;
    Strings::CStr text(channel->BuildInstruction);
    if (Strings::Length(text) == 0) continue;
    bool currentClamp = false;
    int32_t at = Strings::SearchCap(text, "VC-SWITCH=", 0);
    if (at < 0) {
      at = Strings::SearchCap(text, "CC-SWITCH=", 0);
      currentClamp = at >= 0;
    }
    if (at < 0) continue;
    // segment doubles as the mark that an instruction was found. One with value 0 leaves it at 0
    // and therefore counts as none.
    if (segment != 0) return Error(error, "Mode switch error: only one channel can have switch instruction.");
    // Both keys are 10 characters long, so one offset serves for either.
    int32_t pos = at + 10;
    int32_t value = 0;
    if (!EncodeNext::Integer(text, pos, value)) return Error(error, "Mode switch error: cannot decode switch segment.");
    if (value != 0) {
      segment = currentClamp ? -value : value;
      channelValue = channel->LinkedChannel;
    }
  }
  // The digital word is required only when a switch was requested, and this can be judged only
  // after all channels have been seen.
  if (segment == 0 || digitalWord) return true;
  return Error(error, "Mode switch error: switch instruction requires \"Dig-out (word)\".");
}


// ---------------------------------------------------------------------------
// Computation of a virtual trace.

TraceCountToDataAdrProc OperandToTraceAdr = ParserProcs::OnlineVivero_TraceCountToDataAdr;

namespace {

// Lies far below the codes 0 to -(StackSize - 1) that name work areas, so a number is never
// mistaken for a level. It is negative as well, so tests for codes <= 0 must exclude it first.
constexpr int32_t NumberCode = -111111;  // operand: a plain number
// Level 0 is the target itself, which leaves 99 nested brackets. The same size bounds the carried
// items per target.
constexpr int32_t StackSize = 100;
// Includes the terminating zero, so an expanded text has at most 127 characters.
constexpr int32_t ExpandedCapacity = 128;
constexpr int32_t EquationCapacity = 127;  // the quoted form: at most 126 characters

struct TraceMathLevel {
  double value;    // the level's result while it is a plain number
  // On level 0 this is the target's sample array; on the other levels it points into WorkAreas.
  float* area;     // the level's own work area
  int32_t size;    // its points
  int32_t operand1;  // NumberCode, a trace count 1..36 (not copied) or -k: work area of level k
  int32_t shift1;
  uint8_t state;   // 0 nothing, 1 an operand, 2 an operand and an operator
  char op;
  // True until an operand arrives, which is how "()" is recognised.
  bool empty;
};

// The right operand just read.
struct Operand {
  int32_t code;
  int32_t shift;
  double value;
};

// Sums carried from one chunk to the next, one per target trace and per
// integral or derivative item in the order of its text: the computed traces
// of a recording are computed one after the other for every chunk, and each
// continues its own sums.
struct Carry {
  double sum;
  double lastSource;
  bool valid;
};

// Levels are addressed by number and not by pointer, because an operand code of -k must find the
// work area of level k.
TraceMathLevel ParserStack[StackSize];
int32_t ParserIndex = 0;
// Areas only grow between calls, so computing chunk after chunk does not allocate again. Old
// contents stay in them.
std::vector<float> WorkAreas[StackSize];  // entry k: the area of level k >= 1, kept for reuse
constexpr int32_t CarryTargets = 36;  // the sweep's traces and the trace buffers
// Indexed by trace count directly, so row 0 is not used.
Carry Carries[CarryTargets + 1][StackSize];

struct Run {
  Strings::Str error;
  const void* sweep;
  int32_t target;
  bool first;
  // With a sweep this is the target's number of points, which every level shares.
  int32_t n;         // working length
  bool haveData;     // with a sweep
  // Counts integral and derivative items in text order. An item keeps its number, and so its sums,
  // as long as the text is the same for each chunk.
  int32_t carryIndex;
};

bool Fail(Run& run, const char* message) {
  Strings::Assign(run.error, Strings::CStr::Z(message));
  return false;
}

// The samples of a trace count, through the operand procedure, whose message
// a failure keeps unless `ownMessage` asks for this module's.
bool FetchTrace(Run& run, int32_t traceCount, TraceRecord*& trace, float*& data, int32_t& count,
                bool ownMessage = false) {
  // A count of 0 asks the operand procedure for all points. Clearing the pointers makes the test
  // after the call valid even if the procedure leaves them alone.
  trace = nullptr;
  data = nullptr;
  count = 0;
  Strings::Clear(run.error);
  if (!OperandToTraceAdr(traceCount, run.sweep, trace, data, count, run.error)) {
    if (ownMessage || Strings::Length(run.error) == 0) {
      return Fail(run, "Math. Error: trace index points to no trace.");
    }
    return false;
  }
  if (trace == nullptr || data == nullptr) return Fail(run, "Math. Error: trace index points to no trace.");
  if (count < 0) count = 0;
  return true;
}

// A vector operand resolved to its samples.
struct Vector {
  const float* p;
  int32_t count;
  int32_t shift;
};

// Yields pointers into existing samples and copies nothing. The caller must have excluded
// NumberCode, whose negation would index far beyond the stack.
bool Resolve(Run& run, int32_t code, int32_t shift, Vector& v) {
  if (code <= 0) {
    const TraceMathLevel& level = ParserStack[-code];
    // A work area is already aligned to the result, so its shift is always 0.
    v = Vector{level.area, level.size, 0};
    return true;
  }
  TraceRecord* trace = nullptr;
  float* data = nullptr;
  int32_t count = 0;
  if (!FetchTrace(run, code, trace, data, count)) return false;
  v = Vector{data, count, shift};
  return true;
}

// The points [lo, hi) of the result that every shifted operand covers; the
// rest of the first p points become NaN. A shift of at least p points
// leaves no point: all p points are NaN.
void ValidRange(const Vector* const* vectors, int32_t count, int32_t p, int32_t& lo, int32_t& hi) {
  lo = 0;
  hi = p;
  for (int32_t k = 0; k < count; ++k) {
    const Vector& v = *vectors[k];
    // With 10 points, a shift of -3 gives lo = 3 because result point i reads point i - 3. A shift
    // of +3 gives hi = 7, since point 7 would read past the operand's last sample.
    if (v.shift < 0) lo = std::max(lo, -v.shift);
    if (v.shift > 0) hi = std::min(hi, v.count - v.shift);
  }
  // An empty range is put at 0, so that FillInvalid marks all p points and does so once.
  if (lo >= hi) lo = hi = 0;
}

// Uses [0, lo) and [hi, p) and leaves the valid middle untouched, so it can run after the
// computation.
void FillInvalid(float* dst, int32_t p, int32_t lo, int32_t hi) {
  if (lo > 0) VectorReal::Set(dst, lo, LongMath::NaN);
  if (hi < p) VectorReal::Set(dst + hi, p - hi, LongMath::NaN);
}

double ApplyNumbers(double a, char op, double b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return a / b;
  }
}

// dst := a op b over the level's points; at least one operand is a vector.
void ApplyVectors(TraceMathLevel& level, const Vector* a, double aValue, char op, const Vector* b, double bValue) {
  int32_t p = level.size;
  const Vector* vectors[2];
  int32_t vectorCount = 0;
  if (a != nullptr) vectors[vectorCount++] = a;
  if (b != nullptr) vectors[vectorCount++] = b;
  // The shortest of the level and its operands sets the length. Points of the level beyond p are
  // not written.
  for (int32_t k = 0; k < vectorCount; ++k) p = std::min(p, vectors[k]->count);
  if (p <= 0) return;
  int32_t lo = 0, hi = 0;
  ValidRange(vectors, vectorCount, p, lo, hi);
  // When operand 1 is already this level's own area, x and dst are the same address. The
  // VectorReal routines used here must therefore work in place.
  float* dst = level.area + lo;
  const int32_t len = hi - lo;
  if (len > 0) {
    // With lo = 3 and shift = -3 the reading starts at sample 0, while the writing starts at point
    // 3.
    const float* x = a != nullptr ? a->p + lo + a->shift : nullptr;
    const float* y = b != nullptr ? b->p + lo + b->shift : nullptr;
    if (x != nullptr && y != nullptr) {
      switch (op) {
        case '+': VectorReal::Add(x, y, dst, len); break;
        case '-': VectorReal::Subtract(x, y, dst, len); break;
        case '*': VectorReal::Multiply(x, y, dst, len); break;
        default: VectorReal::Divide(x, y, dst, len); break;
      }
    } else if (x != nullptr) {  // vector op number
      switch (op) {
        case '+': VectorReal::Offset(x, dst, len, bValue); break;
        case '-': VectorReal::Offset(x, dst, len, -bValue); break;
        case '*': VectorReal::Scale(x, dst, len, bValue, 0); break;
        default: VectorReal::Scale(x, dst, len, 1 / bValue, 0); break;
      }
    } else {  // number op vector
      switch (op) {
        case '+': VectorReal::Offset(y, dst, len, aValue); break;
        // a - y is computed as y * -1 + a, because the operands cannot be swapped for subtraction.
        // Division has its own routine for the same reason.
        case '-': VectorReal::Scale(y, dst, len, -1, aValue); break;
        case '*': VectorReal::Scale(y, dst, len, aValue, 0); break;
        default: VectorReal::Inverse(y, dst, len, aValue); break;
      }
    }
  }
  FillInvalid(level.area, p, lo, hi);
}

// Copies a vector operand (with its shift) into `dst` of `size` points.
void CopyVector(const Vector& v, float* dst, int32_t size) {
  // Limited by both lengths; destination points beyond the source are left as they were.
  const int32_t p = std::min(size, v.count);
  if (p <= 0) return;
  const Vector* vectors[1] = {&v};
  int32_t lo = 0, hi = 0;
  ValidRange(vectors, 1, p, lo, hi);
  if (hi > lo) VectorReal::Copy(v.p + lo + v.shift, dst + lo, hi - lo);
  FillInvalid(dst, p, lo, hi);
}

// Combines the level's operand 1 with `right` by the level's operator.
bool Operate(Run& run, int32_t index, const Operand& right) {
  TraceMathLevel& level = ParserStack[index];
  const bool leftNumber = level.operand1 == NumberCode;
  const bool rightNumber = right.code == NumberCode;
  // Two numbers stay a number, so a constant part such as 2*3 needs no work area and is spread
  // over points only if it ends up as the whole result.
  if (leftNumber && rightNumber) {
    level.value = ApplyNumbers(level.value, level.op, right.value);
    return true;
  }
  // Without samples the arithmetic is skipped, but the bookkeeping below still runs, so the rest
  // of the text is checked as it would be with data.
  if (run.haveData) {
    Vector a{}, b{};
    if (!leftNumber && !Resolve(run, level.operand1, level.shift1, a)) return false;
    if (!rightNumber && !Resolve(run, right.code, right.shift, b)) return false;
    ApplyVectors(level, leftNumber ? nullptr : &a, level.value, level.op, rightNumber ? nullptr : &b, right.value);
  }
  // The result now lies in this level's own area, and that becomes operand 1 for the next
  // operator. In T1+T2-T3 the sum is made first and T3 is then subtracted from it in place.
  level.operand1 = -index;
  level.shift1 = 0;
  return true;
}

// Every operand passes through here. It is either noted as the first of its level or combined at
// once with what the level holds, which gives the strict left-to-right order that Expand prepares
// for.
bool ProcessOperand(Run& run, const Operand& operand) {
  TraceMathLevel& level = ParserStack[ParserIndex];
  if (level.state == 1) return Fail(run, "Math. Error: missing operation symbol.");
  if (level.state == 0) {
    // A trace is noted by its code only. Its samples are fetched when an operator or the end of
    // the text needs them.
    level.operand1 = operand.code;
    level.shift1 = operand.shift;
    if (operand.code == NumberCode) level.value = operand.value;
  } else if (!Operate(run, ParserIndex, operand)) {
    return false;
  }
  level.state = 1;
  level.empty = false;
  return true;
}

bool ProcessNumber(Run& run, double value) { return ProcessOperand(run, Operand{NumberCode, 0, value}); }

bool ProcessTrace(Run& run, int32_t traceCount, int32_t shift) {
  return ProcessOperand(run, Operand{traceCount, shift, 0});
}

// A level of n points, its work area kept for later computations.
bool OpenLevel(Run& run) {
  if (ParserIndex >= StackSize - 1) return Fail(run, "Math. Error: too many nested operations.");
  TraceMathLevel& outer = ParserStack[ParserIndex];
  // "T1(T2+1)" is read as T1*(T2+1). This has to be set on the outer level before the index moves
  // on, and CloseLevel relies on it: the outer level is then never in state 1.
  if (outer.state == 1) {  // "(" after an operand multiplies
    outer.state = 2;
    outer.op = '*';
  }
  ++ParserIndex;
  TraceMathLevel& level = ParserStack[ParserIndex];
  // The '+' is a filler; op is read only in state 2, after a real operator has replaced it.
  level = TraceMathLevel{0, nullptr, run.n, NumberCode, 0, 0, '+', true};
  if (run.haveData) {
    std::vector<float>& area = WorkAreas[ParserIndex];
    try {
      // Growing may move the storage, so the pointer is taken after the resize. Lower levels have
      // vectors of their own and keep valid pointers.
      if (static_cast<int64_t>(area.size()) < run.n) area.resize(static_cast<size_t>(run.n));
    } catch (const std::bad_alloc&) {
      return Fail(run, "Math. Error: memory allocation failed.");
    }
    level.area = area.data();
  }
  return true;
}

bool CloseLevel(Run& run) {
  if (ParserIndex == 0) return Fail(run, "Math. Error: too many closing brackets.");
  // A copy is enough, because the samples stay in the inner work area, and that area is not reused
  // until another bracket opens.
  const TraceMathLevel inner = ParserStack[ParserIndex];
  if (inner.empty) return Fail(run, "Math. Error: there is no text inbetween brackets.");
  if (inner.state == 2) return Fail(run, "Math. Error: closing bracket not allowed after operation symbol.");
  --ParserIndex;
  TraceMathLevel& outer = ParserStack[ParserIndex];
  // With an operator waiting, the bracket's result is just its right operand, be it a number, a
  // trace or a work area.
  if (outer.state == 2) return ProcessOperand(run, Operand{inner.operand1, inner.shift1, inner.value});
  if (inner.operand1 <= 0 && inner.operand1 != NumberCode) {
    // The result must leave the inner area now. In (T1+T2)*(T3+T4) both brackets use level 1, and
    // the second would overwrite the first sum if it had not been copied to level 0.
    if (run.haveData) VectorReal::Copy(inner.area, outer.area, std::min(inner.size, outer.size));
    outer.operand1 = -ParserIndex;
    outer.shift1 = 0;
  } else {
    // A number or an untouched trace needs no copy; its description is passed outward, shift
    // included.
    outer.operand1 = inner.operand1;
    outer.shift1 = inner.shift1;
    outer.value = inner.value;
  }
  outer.state = 1;
  outer.empty = false;
  return true;
}

// The run of decimal digits at pos (none reads as 0).
int32_t ReadIndex(Strings::CStr text, int32_t& pos) {
  int64_t value = 0;
  while (At(text, pos) >= '0' && At(text, pos) <= '9') {
    // Digits beyond this limit are consumed but no longer added. The value stays below 10000000,
    // so it cannot overflow and still fails the index tests.
    if (value < 1000000) value = value * 10 + (At(text, pos) - '0');
    ++pos;
  }
  return static_cast<int32_t>(value);
}

bool ReadInteger(Strings::CStr text, int32_t& pos, int32_t& value) {
  SkipBlanks(text, pos);
  const bool ok = EncodeNext::Integer(text, pos, value);
  SkipBlanks(text, pos);
  return ok;
}

// A real of a comma-separated list: read up to the next "," or ")" only,
// since the number scanner would take a comma for a decimal separator.
bool ReadReal(Strings::CStr text, int32_t& pos, double& value) {
  SkipBlanks(text, pos);
  char field[ExpandedCapacity] = {};
  int32_t len = 0;
  while (len < ExpandedCapacity - 1) {
    const char ch = At(text, pos + len);
    if (ch == 0 || ch == ',' || ch == ')' || ch == ';') break;
    field[len] = ch;
    ++len;
  }
  // Reading happens in the isolated field, and pos advances only by what the reader used. Anything
  // left over is then met by the caller's test for a comma or bracket.
  int32_t fieldPos = 0;
  const bool ok = FiniteReal(field, fieldPos, value);
  pos += fieldPos;
  SkipBlanks(text, pos);
  return ok && fieldPos > 0;
}

bool Expect(Run& run, Strings::CStr text, int32_t& pos, char ch, const char* message) {
  SkipBlanks(text, pos);
  if (At(text, pos) != ch) return Fail(run, message);
  ++pos;
  return true;
}

bool CheckTraceIndex(Run& run, int32_t traceCount) {
  // Counts 1 to 32 are traces and 33 to 36 the four buffers, as the B operand maps them.
  if (traceCount < 1 || traceCount > 36) return Fail(run, "Math. Error: illegal trace index.");
  // Level 0 writes into the target's samples while operands are still being read, so the target as
  // an operand would change during the computation.
  if (traceCount == run.target) return Fail(run, "Math. Error: target trace cannot be used as operand.");
  return true;
}

// M(n, offset, length): the mean of trace n over that time.
bool HandleMean(Run& run, Strings::CStr text, int32_t& pos) {
  int32_t traceCount = 0;
  double offset = 0, length = 0;
  if (!Expect(run, text, pos, '(', "Math. Error: opening \"(\" missing.")) return false;
  if (!ReadInteger(text, pos, traceCount)) return Fail(run, "Math. Error: syntax error in trace index.");
  if (!Expect(run, text, pos, ',', "Math. Error: 1. comma missing.")) return false;
  if (!ReadReal(text, pos, offset)) return Fail(run, "Math. Error: error converting offset.");
  if (!Expect(run, text, pos, ',', "Math. Error: 2. comma missing.")) return false;
  if (!ReadReal(text, pos, length)) return Fail(run, "Math. Error: error converting Length.");
  if (!Expect(run, text, pos, ')', "Math. Error: closing \")\" missing.")) return false;
  // A syntax check without samples goes on with a mean of 0.
  double mean = 0;
  if (run.haveData) {
    TraceRecord* trace = nullptr;
    float* data = nullptr;
    int32_t count = 0;
    if (!FetchTrace(run, traceCount, trace, data, count, true)) return false;
    // Offset and length are in the trace's x units. With an interval of 0.001, offset 0.01 and
    // length 0.005 select the 5 points from index 10.
    const int32_t firstPoint = LongMath::ToInt32Sat(std::round(offset / trace->XInterval));
    const int32_t points = LongMath::ToInt32Sat(std::round(length / trace->XInterval));
    // The sum is formed in 64 bits, so a large offset plus a large length cannot wrap around and
    // pass the test.
    if (firstPoint < 0 || points < 1 || int64_t{firstPoint} + points > count) {
      return Fail(run, "Math. Error: illegal mean parameters.");
    }
    mean = VectorReal::Mean(data + firstPoint, points, true);
  }
  return ProcessNumber(run, mean);
}

// S(n, points): trace n read `points` later.
bool HandleShift(Run& run, Strings::CStr text, int32_t& pos) {
  int32_t traceCount = 0, shift = 0;
  if (!Expect(run, text, pos, '(', "Math. Error: opening \"(\" missing.")) return false;
  if (!ReadInteger(text, pos, traceCount)) return Fail(run, "Math. Error: syntax error in trace index.");
  if (!Expect(run, text, pos, ',', "Math. Error: 1. comma missing.")) return false;
  if (!ReadInteger(text, pos, shift)) return Fail(run, "Math. Error: syntax error in shift points.");
  if (!Expect(run, text, pos, ')', "Math. Error: closing \")\" missing.")) return false;
  // Checked after the closing bracket, so a syntax error is reported before a bad index.
  if (!CheckTraceIndex(run, traceCount)) return false;
  // The shift is only noted here and applied when the operand is used. S(2,5) makes point i read
  // point i+5 of trace 2 and leaves the last 5 points invalid when both traces are equally long.
  return ProcessTrace(run, traceCount, shift);
}

// I, A, C (integrals) and D (derivative) of a trace into the level's work
// area. Continuing a recording, the sums go on from the last chunk's.
bool IntegrateTrace(Run& run, char kind, int32_t traceCount) {
  TraceMathLevel& level = ParserStack[ParserIndex];
  // The sums are written straight into the level's area, which an earlier operand might occupy.
  // T1+I2 is therefore refused, while T1+(I2) gets a level of its own and works.
  if (level.state != 0) {
    return Fail(run, kind == 'D' ? "Math. Error: differantial only as first operation."
                                 : "Math. Error: integration only as first operation.");
  }
  Carry unkept{};  // a target beyond the trace counts keeps no sums
  // Items beyond the row's length share its last entry, which keeps the index inside the array.
  Carry& carry = run.target >= 1 && run.target <= CarryTargets
                     ? Carries[run.target][std::min(run.carryIndex, StackSize - 1)]
                     : unkept;
  // Advanced with or without data, so that numbering depends on the text alone.
  ++run.carryIndex;
  if (run.haveData) {
    TraceRecord* trace = nullptr;
    float* y = nullptr;
    int32_t count = 0;
    if (!FetchTrace(run, traceCount, trace, y, count, true)) return false;
    const int32_t p = std::min(count, level.size);
    const double dx = trace->XInterval;
    float* r = level.area;
    int32_t i = 0;
    double sum = 0;
    double previous = 0;
    // A new recording starts at 0 with its first sample as the reference, so the loop begins at
    // point 1. A continued one begins at point 0, and its first step spans the gap to the previous
    // chunk's last sample.
    if (run.first || !carry.valid) {
      if (p > 0) {
        r[0] = 0;
        previous = y[0];
      }
      i = 1;
    } else {
      sum = carry.sum;
      previous = carry.lastSource;
    }
    for (; i < p; ++i) {
      // Trapezoid between neighbouring samples. With dx = 1, samples 2 and 4 give sums 0 and 3; a
      // next chunk starting with 6 adds (4 + 6) / 2 = 5 and continues at 8.
      const double term = (previous + y[i]) * dx / 2;
      switch (kind) {
        case 'I': sum += term; break;
        // A collects only the positive steps, and C the size of the negative ones as a positive
        // sum. D replaces sum at every point, so nothing accumulates.
        case 'A': if (term > 0) sum += term; break;
        case 'C': if (term < 0) sum -= term; break;
        default: sum = (y[i] - previous) / dx; break;
      }
      // Only the stored point is rounded to a float; the running sum stays in double, so rounding
      // errors do not build up along the trace.
      r[i] = static_cast<float>(sum);
      previous = y[i];
    }
    // An empty chunk leaves the carry as it was, so the next one still connects to the last real
    // sample. The derivative needs only that sample.
    if (p > 0) carry = Carry{kind == 'D' ? 0 : sum, previous, true};
  }
  level.operand1 = -ParserIndex;
  level.shift1 = 0;
  level.state = 1;
  level.empty = false;
  return true;
}

bool HandleEnd(Run& run, float* target) {
  if (ParserIndex > 0) return Fail(run, "Math. Error: closing bracket is missing.");
  const TraceMathLevel& level = ParserStack[0];
  if (level.state == 2) return Fail(run, "Math. Error: synthax error.");
  // Text without any operand is accepted and leaves the target's samples unchanged.
  if (level.empty || !run.haveData) return true;
  // A number or a single trace has not been written anywhere yet, so it is put into the target
  // now. In the remaining case the result is in level 0's area, which is the target already.
  if (level.operand1 == NumberCode) {
    VectorReal::Set(target, run.n, level.value);
  } else if (level.operand1 > 0) {
    Vector v{};
    if (!Resolve(run, level.operand1, level.shift1, v)) return false;
    CopyVector(v, target, run.n);
  }
  return true;
}

// Brackets for "*" and "/" before "+" and "-" (the language otherwise goes
// left to right), letters in capitals: T1*2+T2*3 becomes T1*2+(T2*3).
bool Expand(Strings::CStr text, char (&out)[ExpandedCapacity], Strings::Str error) {
  // One state for each bracket level of the text, since a product inside a bracket must not close
  // one opened outside it.
  struct LevelState {
    // The blank is a reserved place: when "*" or "/" follows, it becomes the "(" without moving
    // any text. For T1+T2*3 the output is "T1+ T2" until the "*" turns it into "T1+(T2", and the
    // end adds "*3)".
    int32_t blank;  // where the blank after the last "+" or "-" stands, -1 none
    bool open;      // an inserted "(" waits for its ")"
    bool seen;      // the level holds more than blanks
  };
  LevelState levels[ExpandedCapacity];
  int32_t depth = 0;
  levels[0] = LevelState{-1, false, false};
  int32_t len = 0;
  bool overflow = false;
  auto put = [&](char ch) {
    // One place is kept for the terminator. Overflow is only noted here and reported after the
    // loop.
    if (len >= ExpandedCapacity - 1) {
      overflow = true;
      return;
    }
    out[len++] = ch;
  };
  auto closeInserted = [&](LevelState& l) {
    if (l.open) put(')');
    l.open = false;
    l.blank = -1;
  };
  bool stop = false;
  for (int32_t pos = 0; pos < text.cap && !stop && !overflow; ++pos) {
    const char ch = Strings::Cap(text.p[pos]);
    // Whatever follows a semicolon is not part of the formula.
    if (ch == 0 || ch == ';') break;
    if (len + 2 >= ExpandedCapacity) {
      overflow = true;
      break;
    }
    LevelState& l = levels[depth];
    // The last character that is not a blank.
    int32_t last = len - 1;
    while (last >= 0 && out[last] == ' ') --last;
    const char before = last >= 0 ? out[last] : 0;
    switch (ch) {
      case '+':
      case '-': {
        // In "1E-3" the minus belongs to the number. A blank after it would break the number
        // apart.
        const bool exponent = len >= 2 && out[len - 1] == 'E' && out[len - 2] >= '0' && out[len - 2] <= '9';
        // A sign is copied without the reserved blank, because DoCompute accepts it only when a
        // digit follows directly.
        if (!l.seen || before == ',' || exponent) {  // a sign
          put(ch);
          l.seen = true;
          break;
        }
        // The previous product ends here: T1+T2*3-T4 becomes T1+(T2*3)- T4.
        closeInserted(l);
        put(ch);
        l.blank = len;
        put(' ');
        // A blank typed after the operator is dropped, since the reserved one already stands
        // there.
        if (pos + 1 < text.cap && text.p[pos + 1] == ' ') ++pos;
        break;
      }
      case '*':
      case '/':
        // A further "*" or "/" in the same term finds the bracket already open. The first term of
        // a level has no reserved blank and needs no bracket, because left-to-right order is right
        // for it.
        if (l.blank >= 0 && !l.open) {
          out[l.blank] = '(';
          l.open = true;
          l.blank = -1;
        }
        put(ch);
        l.seen = true;
        break;
      case '(':
        put(ch);
        l.seen = true;
        ++depth;
        // Every level costs one output character, so depth stays below the size of both arrays.
        levels[depth] = LevelState{-1, false, false};
        break;
      case ')':
        closeInserted(l);
        put(ch);
        if (depth == 0) {
          // A closing bracket too many ends the copying but is itself kept, so CloseLevel meets it
          // and reports the error.
          stop = true;
        } else {
          --depth;
        }
        break;
      case ' ': put(ch); break;
      default:
        put(ch);
        l.seen = true;
        break;
    }
  }
  // Only inserted brackets are closed at the end. One the user left open stays open and is
  // reported by HandleEnd.
  for (int32_t d = depth; d >= 0 && !stop; --d) closeInserted(levels[d]);
  if (overflow) {
    Strings::Assign(error, "Math. Error: string expansion overflow.");
    return false;
  }
  out[len] = 0;
  return true;
}

bool DoCompute(Run& run, Strings::CStr text) {
  float* target = nullptr;
  // Without a sweep no level has an area, so this length is never used to touch samples.
  run.n = 16;
  run.haveData = run.sweep != nullptr;
  if (run.haveData) {
    TraceRecord* trace = nullptr;
    int32_t count = 0;
    // The target is fetched like an operand, and its number of points becomes the length of the
    // whole computation.
    if (!FetchTrace(run, run.target, trace, target, count)) return false;
    run.n = count;
  }
  ParserIndex = 0;
  ParserStack[0] = TraceMathLevel{0, target, run.n, NumberCode, 0, 0, '+', true};
  int32_t pos = 0;
  for (;;) {
    const char ch = At(text, pos);
    if (ch == 0 || ch == ';') return HandleEnd(run, target);
    // Taken again for each character, because brackets change which level is current.
    TraceMathLevel& level = ParserStack[ParserIndex];
    ++pos;
    switch (ch) {
      case ' ': break;
      case '(':
        if (!OpenLevel(run)) return false;
        break;
      case ')':
        if (!CloseLevel(run)) return false;
        break;
      case '+':
      case '-':
      case '*':
      case '/': {
        const char next = At(text, pos);
        // At the start of a level a sign directly before a digit belongs to the number, as in
        // -3*T1. -T1 is refused below, because an operator needs an operand on its left.
        if ((ch == '+' || ch == '-') && level.state == 0 && next >= '0' && next <= '9') {
          double value = 0;
          if (!FiniteReal(text, pos, value)) return Fail(run, "Math. Error: syntax error in factor.");
          if (!ProcessNumber(run, ch == '-' ? -value : value)) return false;
          break;
        }
        if (level.state != 1) return Fail(run, "Math. Error: operation symbol misplaced.");
        level.state = 2;
        level.op = ch;
        break;
      }
      case 'T': {
        // A T without digits reads as index 0 and is refused by the index test.
        const int32_t n = ReadIndex(text, pos);
        if (!CheckTraceIndex(run, n) || !ProcessTrace(run, n, 0)) return false;
        break;
      }
      case 'B': {
        const int32_t n = ReadIndex(text, pos);
        if (n < 1 || n > 4) return Fail(run, "Math. Error: illegal buffer index.");
        // B1 to B4 are trace counts 33 to 36, so a buffer that is the target is refused as well.
        if (!CheckTraceIndex(run, n + 32) || !ProcessTrace(run, n + 32, 0)) return false;
        break;
      }
      case 'V': {
        const int32_t n = ReadIndex(text, pos);
        if (n < 1 || n > 32) return Fail(run, "Math. Error: illegal value index.");
        if (!ProcessNumber(run, Setup::Settings.Values[n - 1])) return false;
        break;
      }
      case 'Z': {
        const int32_t n = ReadIndex(text, pos);
        // Only the trace's ZeroOffset is used and no samples, so the target's own index is allowed
        // here.
        if (n < 1 || n > 36) return Fail(run, "Math. Error: illegal zero index.");
        double zero = 0;
        if (run.haveData) {
          TraceRecord* trace = nullptr;
          float* data = nullptr;
          int32_t count = 0;
          if (!FetchTrace(run, n, trace, data, count)) return false;
          zero = trace->ZeroOffset;
        }
        if (!ProcessNumber(run, zero)) return false;
        break;
      }
      case 'M':
        if (!HandleMean(run, text, pos)) return false;
        break;
      case 'S':
        if (!HandleShift(run, text, pos)) return false;
        break;
      case 'I':
      case 'A':
      case 'C':
      case 'D': {
        const int32_t n = ReadIndex(text, pos);
        if (!CheckTraceIndex(run, n) || !IntegrateTrace(run, ch, n)) return false;
        break;
      }
      default:
        if (ch >= '0' && ch <= '9') {
          // Steps back so that the reader sees the number from its first digit.
          --pos;
          double value = 0;
          if (!FiniteReal(text, pos, value)) return Fail(run, "Math. Error: syntax error in factor.");
          if (!ProcessNumber(run, value)) return false;
          break;
        }
        return Fail(run, "Math. Error: illegal character.");
    }
  }
}

// "equation": the parser's equation evaluated for every point of the target.
bool HandleEquation(Run& run, Strings::CStr text) {
  // The quoted text bypasses Expand, since the equation parser has its own priorities. It is
  // copied as typed, without the capitals.
  char equation[EquationCapacity + 1] = {};
  int32_t pos = 1;
  int32_t len = 0;
  for (;; ++pos) {
    const char ch = At(text, pos);
    // Tested before the semicolon and the end, so a closing quote in time always completes the
    // equation; what follows it is ignored.
    if (ch == '"') break;
    if (ch == ';') return Fail(run, "Math. Error: matching double quote (\") not found before semicolon.");
    if (ch == 0 || pos >= text.cap) return Fail(run, "Math. Error: matching double quote (\") not found.");
    if (len >= EquationCapacity - 1) return Fail(run, "Math. Error: equation string overflow.");
    equation[len++] = ch;
  }
  if (run.sweep != nullptr) {
    TraceRecord* trace = nullptr;
    float* data = nullptr;
    int32_t count = 0;
    if (!FetchTrace(run, run.target, trace, data, count)) return false;
    // The results go straight into the target's samples.
    ParserValues::OnlineFit::ComputeTraceEquation(run.sweep, trace->XStart, trace->XInterval, count, 0, data,
                                                  equation, ParserProcs::OnlineVivero_TraceCountToDataAdr,
                                                  run.error);
  } else {
    // A single point with no sample array is enough to have the equation examined when there is no
    // sweep.
    ParserValues::OnlineFit::ComputeTraceEquation(nullptr, 0, 1, 1, 0, nullptr, equation,
                                                  ParserProcs::OnlineVivero_TraceCountToDataAdr, run.error);
  }
  // The evaluator's outcome is judged by the error text alone, which is why it has to be empty
  // before the call.
  return Strings::Length(run.error) == 0;
}

}  // namespace

// Callers pass first = true for a new recording and false for the following chunks, with the same
// text and target, so that integrals and derivatives continue.
bool Compute(Strings::CStr text, TraceCountToDataAdrProc operandProc, int32_t targetTraceCount, const void* sweep,
             bool first, Strings::Str error) {
  Strings::Clear(error);
  // Set for this one computation and restored below. Failures are therefore collected in ok; an
  // early return would leave this caller's procedure installed.
  OperandToTraceAdr = operandProc != nullptr ? operandProc : ParserProcs::OnlineVivero_TraceCountToDataAdr;
  Run run{error, sweep, targetTraceCount, first, 0, false, 0};
  bool ok = false;
  if (targetTraceCount < 1) {
    ok = Fail(run, "Math. Error: target trace must be >= 1.");
  } else if (At(text, 0) == '"') {
    ok = HandleEquation(run, text);
  } else {
    // The formula is evaluated from the expanded copy, so the caller's text is not changed.
    char expanded[ExpandedCapacity] = {};
    ok = Expand(text, expanded, error) && DoCompute(run, expanded);
  }
  OperandToTraceAdr = ParserProcs::OnlineVivero_TraceCountToDataAdr;
  return ok;
}

// Discards all sums and work areas, so the next computation starts its integrals afresh even if it
// is called as a continuation.
void InitModule() {
  ParserIndex = 0;
  for (int32_t k = 0; k < StackSize; ++k) {
    ParserStack[k] = TraceMathLevel{};
    for (Carry(&row)[StackSize] : Carries) row[k] = Carry{};
    // Swapping with an empty vector gives the memory back, which clear() alone need not do.
    std::vector<float>().swap(WorkAreas[k]);
  }
  OperandToTraceAdr = ParserProcs::OnlineVivero_TraceCountToDataAdr;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a call that returns here through another module ends at once.
  done = true;
  EncodeNext::ModuleInit();
  Strings::ModuleInit();
  StimBase::ModuleInit();
  Tree::ModuleInit();
  ParserProcs::ModuleInit();
  ParserValues::ModuleInit();
  VectorReal::ModuleInit();
  Setup::ModuleInit();
  LongMath::ModuleInit();
}

}  // namespace TraceMath
