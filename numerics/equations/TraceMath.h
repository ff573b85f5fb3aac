// TraceMath: the options written in a stimulus channel's trace-math text.
//
// Besides its equation (usually before a ";") the text may carry options that
// tell sweep acquisition how to label, scale, number and show the channel's
// trace: TCKIND(kind,enumeration), YRANGE=value, YRANGE(source,factor),
// NAME="text", TCOUNT=n, XTRACE=n, XSTART=T|F, NOCONT, FLUSH, NOLOCKIN, SLAVE,
// VC-SWITCH=segment and CC-SWITCH=segment. Keys are found anywhere in the
// text without regard to case; those written with "=" (and NAME) only after
// the text's first character, and their value must be followed by a comma or
// the end of the text.
//
// The queries read the text and write only the named fields of the trace
// record given (none when it is nil), and only after the option was read
// completely. Errors come back as a text beginning "Math. Error: " (the
// callers write it to the Notebook and go on); only a failed SwitchMode fails
// the series set-up.
//
// Trace record fields written: TcKind and TcEnumerator (TCKIND), YRange,
// Label (capacity 32), ParamLink (the X-trace count of a parametric trace)
// with TimeCourse cleared (XTRACE), the stored use-X-start flag (XSTART) and
// the memory-only work byte WorkBytes[DelayedMarkByte] (NOCONT).
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "numerics/equations/ParserProcs.h"
#include "records/Stim.h"
#include "records/Vivero.h"

namespace TraceMath {

inline constexpr int32_t TextCapacity = 128;  // a channel's trace-math text
// TraceRecord::WorkBytes (memory only, derived again at every sweep set-up):
inline constexpr int32_t NoContinuousByte = 0;  // sweep acquisition's whole-sweep mark
inline constexpr int32_t DelayedMarkByte = 1;   // the delayed-trace mark (NOCONT)

// The use-X-start flag: the trace's X values count from its X start (a
// chirp spectrum's frequencies, an analysis result's abscissa, XSTART=T)
// instead of from the sweep's time. It is the stored byte at file offset 66
// (TraceRecord::TraceBool66), so a trace read back from the file, opened or
// merged, keeps the X axis it had in the session that recorded it.
inline bool UsesXStart(const Vivero::TraceRecord* trace) { return trace != nullptr && trace->TraceBool66; }
inline void SetUsesXStart(Vivero::TraceRecord* trace, bool on) {
  if (trace != nullptr) trace->TraceBool66 = on;
}


// TCKIND(kind,enumeration): the trace's kind byte and enumeration. Absent: nothing.
bool GetTraceKind(TraceRecord* trace, Strings::CStr text, Strings::Str error);
// YRANGE=value: a value other than 0 (NaN included) becomes the Y range.
bool GetYRange(TraceRecord* trace, Strings::CStr text, Strings::Str error);
// YRANGE(source,factor): the Y range of trace count `source` of the same
// sweep times factor. Without a trace record the source must lie in 1..32.
bool CopyYRange(TraceRecord* trace, Strings::CStr text, Strings::Str error);
// NAME="text": the trace's label.
bool GetName(TraceRecord* trace, Strings::CStr text, Strings::Str error);
// TCOUNT=n: the trace count the channel's trace is to get; 0 when absent or unreadable.
int32_t GetTraceID(Strings::CStr text, Strings::Str error);
// XSTART, then XTRACE=n: true when XTRACE was found (a parametric trace).
bool IsParametric(TraceRecord* trace, Strings::CStr text, Strings::Str error);
// NOCONT: sets the delayed mark; the key's index (>= 0) when found, else -1.
int32_t GetNoCont(TraceRecord* trace, Strings::CStr text);
bool GetFlush(Strings::CStr text);
bool AllowLockIn(TraceRecord* trace, Strings::CStr text);  // empty text or no NOLOCKIN
// False while the remote-control link is active (StimBase::State.RemoteActive)
// and a channel that records a trace has SLAVE in its text.
bool AllowContinuous(const StimulationRecord* stimulation);
// The amplifier mode switch of a stimulation: at most one channel with
// VC-SWITCH=segment or CC-SWITCH=segment (segment negated), which needs a
// digital-word output channel. channelValue := the switching channel's
// LinkedChannel. True when there is no switch or the switch is valid.
bool SwitchMode(const StimulationRecord* stimulation, int32_t& channelValue, int32_t& segment, Strings::Str error);

// The reader of the options written with "=": the key (e.g. "YRANGE=") is
// looked for from `start` on; its value is read as a real or an integer and
// must be followed by a comma or the end of the text. False for an empty
// text, an absent key, or an error (with its message).
bool FindNumber(double& real, int32_t& integer, Strings::CStr key, bool isReal, Strings::CStr text, int32_t start,
                Strings::Str error);
// key="text": true with an empty result when the key is absent.
bool FindString(Strings::Str result, Strings::CStr key, Strings::CStr text, int32_t start, Strings::Str error);
// XSTART=T or F: sets or clears the X-start flag; any other letter: unchanged.
void FindXStart(TraceRecord* trace, Strings::CStr text);

// The operand procedure in force: the caller's during Compute, the
// resolver of the sweep being acquired otherwise.
extern TraceCountToDataAdrProc OperandToTraceAdr;

// Computes the virtual trace with `targetTraceCount` of `sweep` from the
// equation of `text` (up to ";"). Two forms:
//  - "equation" in double quotes: the parser's equation, evaluated for each
//    point of the target (y is the point, the result replaces it);
//  - the operator language on whole traces: numbers, Tn (trace count n,
//    1..36, not the target), Bn (trace buffer n = trace count n + 32), Vn
//    (user value n), Zn (zero offset of trace n), M(n,offset,length) (mean
//    of trace n over that time, in seconds), S(n,points) (trace n read
//    `points` later; the points it cannot cover become NaN), and as the
//    first item of a level In, An, Cn (integral, of the positive, of the
//    negative parts) and Dn (derivative); + - * / with * and / binding more
//    strongly, left to right otherwise; brackets; "(" directly after an
//    operand multiplies. A sign belongs to a number only. Letters are read
//    in capitals, so a number's prefix letter m means mega (M).
// Without a sweep nothing is read or written: the text is only checked.
// `first` is false when the call continues the previous chunk of the same
// recording: integrals and derivatives then go on from the last values of
// that chunk computed for the same target, so a recording computed chunk by
// chunk matches the whole, however many computed traces it holds.
// False with one message ("Math. Error: ...") in error.
bool Compute(Strings::CStr text, TraceCountToDataAdrProc operandProc, int32_t targetTraceCount, const void* sweep,
             bool first, Strings::Str error);

// Module start: the parser's level and carry stacks cleared (their work
// areas released) and the operand procedure set to the resolver of the
// sweep being acquired.
void InitModule();

void ModuleInit();

}  // namespace TraceMath
