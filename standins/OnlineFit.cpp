// OnlineFit (stand-in): see OnlineFit.h.
#include "standins/OnlineFit.h"

#include "numerics/equations/Parser.h"

namespace OnlineFit {

// Evaluates an equation over trace points in place, giving the parser the position, sample,
// running integral and slope of each point through one argument record that lives for the whole
// loop.
int32_t ComputeTraceEquation(const void* sweep, double xStart, double xInterval, int32_t count, int32_t firstIndex,
                             float* data, Strings::CStr text, TraceCountToDataAdrProc resolver, Strings::Str error) {
  Strings::Clear(error);
  ParserExtensionArgs args;
  ParserProcs::InitExtensionArgs(args);
  args.traceMode = true;
  args.traceContext = sweep;
  args.traceResolver = resolver;
  double result = 0;
  int32_t errorPosition = 0;
  if (data == nullptr) {
    if (sweep != nullptr) {
      Strings::Assign(error, "Equation: calling with illegal parameters");
      return 0;
    }
    args.x = xStart;
    return Parser::StringToReal(text, result, error, errorPosition, ParserProcs::ParserExtension, &args) ? 1 : 0;
  }
  double previous = 0;
  int32_t done = 0;
  for (int32_t i = firstIndex < 0 ? 0 : firstIndex; i < count; ++i) {
    // Copied before the result overwrites the point, so the next q and dt are formed from raw
    // samples.
    const double y = data[i];
    args.index = i;
    args.x = xStart + i * xInterval;
    args.y = y;
    if (done > 0) {
      // With interval 0.5 and samples 2 then 4, q grows by 1.5 and dt becomes 4.
      args.q += (y + previous) / 2 * xInterval;
      args.dt = (y - previous) / xInterval;
    }
    // Points computed before the error keep their new values, although the count returned is 0.
    if (!Parser::StringToReal(text, result, error, errorPosition, ParserProcs::ParserExtension, &args)) return 0;
    previous = y;
    data[i] = static_cast<float>(result);
    ++done;
  }
  return done;
}

void ModuleInit() { ParserProcs::ModuleInit(); }

}  // namespace OnlineFit
