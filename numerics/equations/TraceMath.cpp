#include "numerics/equations/TraceMath.h"

#include "base/EncodeNext.h"
#include "records/StimBase.h"
#include "records/Tree.h"

namespace TraceMath {

TraceCountToTraceProc TraceCountToTrace = nullptr;

namespace {

bool Error(Strings::Str error, const char* message) {
  Strings::Assign(error, Strings::CStr::Z(message));
  return false;
}

char At(Strings::CStr text, int32_t pos) { return pos >= 0 && pos < text.cap ? text.p[pos] : '\0'; }

void SkipBlanks(Strings::CStr text, int32_t& pos) {
  while (At(text, pos) == ' ') ++pos;
}

// "KEY(" followed by a number, a comma, a number and ")": the shared reader
// of TCKIND and YRANGE( ... ). Returns -1 when the key is absent, 0 on an
// error (message set), 1 when both numbers were read.
int32_t ReadPair(Strings::CStr text, Strings::CStr key, bool secondIsReal, int32_t& first, int32_t& secondInt,
                 double& secondReal, const char* firstError, const char* secondError, Strings::Str error) {
  const int32_t at = Strings::SearchCap(text, key, 0);
  if (at < 0) return -1;
  int32_t pos = at + Strings::Length(key);
  if (!EncodeNext::Integer(text, pos, first)) return Error(error, firstError), 0;
  SkipBlanks(text, pos);
  if (At(text, pos) != ',') return Error(error, "Math. Error: comma missing."), 0;
  ++pos;
  const bool ok = secondIsReal ? EncodeNext::Engineering(text, pos, secondReal) : EncodeNext::Integer(text, pos, secondInt);
  if (!ok) return Error(error, secondError), 0;
  SkipBlanks(text, pos);
  if (At(text, pos) != ')') return Error(error, "Math. Error: \")\" missing."), 0;
  return 1;
}

}  // namespace

bool FindNumber(double& real, int32_t& integer, Strings::CStr key, bool isReal, Strings::CStr text, int32_t start,
                Strings::Str error) {
  Strings::Clear(error);
  if (Strings::Length(text) == 0) return false;
  real = 0;
  integer = 0;
  const int32_t at = Strings::SearchCap(text, key, start);
  if (at < 0) return false;
  int32_t pos = at + Strings::Length(key);
  const bool read = isReal ? EncodeNext::Engineering(text, pos, real) : EncodeNext::Integer(text, pos, integer);
  if (!read) {
    Strings::Assign(error, "Math. Error: syntax error in value of ");
    Strings::Concat(error, key);
    Strings::Concat(error, ".");
    return false;
  }
  char c = At(text, pos);
  if (c == 0 || c == ',') return true;
  if (isReal) {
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
  const int32_t begin = pos;
  while (At(text, pos) != 0 && At(text, pos) != '"') ++pos;
  if (At(text, pos) != '"') return fail(" (no end quote).");
  Strings::Substring(result, text, begin, pos - begin);
  if (pos - begin < result.cap) result.p[pos - begin] = 0;
  return true;
}

void FindXStart(TraceRecord* trace, Strings::CStr text) {
  const int32_t at = Strings::SearchCap(text, "XSTART=", 0);
  if (at < 0 || trace == nullptr) return;
  const char c = At(text, at + 7);
  if (c == 'T' || c == 't') trace->WorkBytes[XStartFlagByte] = 1;
  if (c == 'F' || c == 'f') trace->WorkBytes[XStartFlagByte] = 0;
}

bool GetTraceKind(TraceRecord* trace, Strings::CStr text, Strings::Str error) {
  Strings::Clear(error);
  int32_t kind = 0, enumeration = 0;
  double unused = 0;
  const int32_t r = ReadPair(text, "TCKIND(", false, kind, enumeration, unused,
                             "Math. Error: converting trace kind failed.",
                             "Math. Error: converting trace enumeration failed.", error);
  if (r <= 0) return r < 0;
  if (trace != nullptr) {
    trace->TcKind = static_cast<uint8_t>(kind);
    trace->TcEnumerator = enumeration;
  }
  return true;
}

bool GetYRange(TraceRecord* trace, Strings::CStr text, Strings::Str error) {
  double value = 0;
  int32_t unused = 0;
  if (!FindNumber(value, unused, "YRANGE=", true, text, 1, error)) return Strings::Length(error) == 0;
  if (value != 0 && trace != nullptr) trace->YRange = value;  // NaN is not 0: it is stored
  return true;
}

bool CopyYRange(TraceRecord* trace, Strings::CStr text, Strings::Str error) {
  Strings::Clear(error);
  int32_t source = 0, unused = 0;
  double factor = 0;
  const int32_t r = ReadPair(text, "YRANGE(", true, source, unused, factor,
                             "Math. Error: converting Y-range source failed.",
                             "Math. Error: converting Y-range factor failed.", error);
  if (r <= 0) return r < 0;
  if (trace == nullptr) {
    if (source < 1 || source > 32) return Error(error, "Math. Error: illegal trace count.");
    return true;
  }
  TraceRecord* other = nullptr;
  if (TraceCountToTrace == nullptr || !TraceCountToTrace(Tree::GetParent(trace), source, other) ||
      other == nullptr) {
    return Error(error, "Math. Error: trace count points to no trace.");
  }
  trace->YRange = other->YRange * factor;
  return true;
}

bool GetName(TraceRecord* trace, Strings::CStr text, Strings::Str error) {
  if (Strings::Length(text) == 0) return true;
  char name[TextCapacity];
  if (!FindString(name, "NAME", text, 1, error)) return false;
  if (name[0] != 0 && trace != nullptr) Strings::Assign(trace->Label, name);
  return true;
}

int32_t GetTraceID(Strings::CStr text, Strings::Str error) {
  double unused = 0;
  int32_t id = 0;
  return FindNumber(unused, id, "TCOUNT=", false, text, 1, error) ? id : 0;
}

bool IsParametric(TraceRecord* trace, Strings::CStr text, Strings::Str error) {
  if (Strings::Length(text) > 0) FindXStart(trace, text);
  double unused = 0;
  int32_t xTrace = 0;
  if (!FindNumber(unused, xTrace, "XTRACE=", false, text, 1, error)) return false;
  if (trace != nullptr) {
    trace->ParamLink = xTrace;
    trace->TimeCourse = false;
  }
  return true;
}

int32_t GetNoCont(TraceRecord* trace, Strings::CStr text) {
  const int32_t at = Strings::SearchCap(text, "NOCONT", 0);
  if (at >= 0 && trace != nullptr) trace->WorkBytes[DelayedMarkByte] = 1;
  return at;
}

bool GetFlush(Strings::CStr text) { return Strings::SearchCap(text, "FLUSH", 0) >= 0; }

bool AllowLockIn(TraceRecord*, Strings::CStr text) {
  return Strings::Length(text) == 0 || Strings::SearchCap(text, "NOLOCKIN", 0) < 0;
}

// The link counts as active from the program state's link flag alone: the
// configured batch-communication kind is not part of the settings record yet,
// and refusing continuous acquisition is the safe side.
bool AllowContinuous(const StimulationRecord* stimulation) {
  if (stimulation == nullptr || !StimBase::State.RemoteActive) return true;
  for (int32_t i = 1;; ++i) {
    const auto* channel = static_cast<const ChannelRecord*>(Tree::Get(stimulation, i));
    if (channel == nullptr) break;
    if (channel->AdcKind != 0 && Strings::Length(channel->BuildInstruction) > 0 &&
        Strings::SearchCap(channel->BuildInstruction, "SLAVE", 0) >= 0) {
      return false;
    }
  }
  return true;
}

bool SwitchMode(const StimulationRecord* stimulation, int32_t& channelValue, int32_t& segment, Strings::Str error) {
  Strings::Clear(error);
  channelValue = 0;
  segment = 0;
  bool digitalWord = false;
  for (int32_t i = 1; stimulation != nullptr; ++i) {
    const auto* channel = static_cast<const ChannelRecord*>(Tree::Get(stimulation, i));
    if (channel == nullptr) break;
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
    if (segment != 0) return Error(error, "Mode switch error: only one channel can have switch instruction.");
    int32_t pos = at + 10;
    int32_t value = 0;
    if (!EncodeNext::Integer(text, pos, value)) return Error(error, "Mode switch error: cannot decode switch segment.");
    if (value != 0) {
      segment = currentClamp ? -value : value;
      channelValue = channel->LinkedChannel;
    }
  }
  if (segment == 0 || digitalWord) return true;
  return Error(error, "Mode switch error: switch instruction requires \"Dig-out (word)\".");
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  EncodeNext::ModuleInit();
  Strings::ModuleInit();
  StimBase::ModuleInit();
  Tree::ModuleInit();
}

}  // namespace TraceMath
