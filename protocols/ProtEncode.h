// ProtEncode: reads one event line of the protocol notation into an event
// record, with the tokenizer that the kinds' readers share.
//
// Keywords are matched against an upper-case copy of the line; texts,
// numbers and keys are read from the line in its own letter case at the
// same positions. A line that is taken as an event returns TRUE even when
// some of its parameters could not be read: those are reported to the
// Notebook as "Protocol "<name>-><kind>", line[n]:  <message>" lines and
// left as far as they were read.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"

namespace ProtEncode {

// Reads `line` from `start` into `event` (zero-filled, already a child of
// `protocol`). `level` is the nesting level counter of the protocol being
// read: stored into the event and raised or lowered by block events.
// `convert` first rewrites an old macro-style line. FALSE when the line has
// no keyword, or no delay field where one is required, or when a number of
// the line cannot be taken (not a number, a decimal where a whole number is
// due, out of range): that line is refused whole with its message and the
// event becomes an inactive comment holding the line, so it never runs with
// a number the line did not give.
bool EncodeEvent(Tree::TreeDescriptor* tree, ProtBase::ProtocolRecord* protocol, ProtBase::EventRecord* event,
                 int32_t start, int32_t lineNumber, int32_t headerLine, bool convert, int16_t& level,
                 Strings::Str line);

// ---- tokenizer ----
char SkipSpaces(int32_t& pos, Strings::CStr line);
// TRUE and the position behind the keyword when the upper-case line goes on
// (after blanks) with `keyword`; no word-boundary test.
bool DoesMatch(int32_t& pos, Strings::CStr keyword, Strings::CStr upLine);
// Passes the rest of the token and one separator, then blanks.
void Skip(int32_t& pos, Strings::CStr line);
// Passes blanks, "=", double and single quotes.
void SkipDeliminators(int32_t& pos, Strings::CStr line);
// Reads one string parameter of at most `capacity` characters into `dst`
// (strict: ends at a separator or closing quote; toEnd: the rest of the
// line, a final double quote removed).
bool GetString(const ProtBase::ProtocolRecord* protocol, const ProtBase::EventRecord* event, int32_t& pos,
               Strings::Str dst, int32_t capacity, Strings::CStr line, int32_t lineNumber, bool toEnd);
void WriteError(const ProtBase::ProtocolRecord* protocol, const ProtBase::EventRecord* event, int32_t lineNumber,
                Strings::CStr message);

// Kind of the nearest REPEAT or IF before `event` in its protocol whose level
// is below `level`; Invalid when there is none.
uint8_t BlockStartEvent(const ProtBase::ProtocolRecord* protocol, const ProtBase::EventRecord* event,
                        int32_t level);

// Rewrites an old macro-style line ("keyword: rest") into the notation with
// a zero delay field.
void ConvertToTvnNext(Strings::Str line);

void ModuleInit();

}  // namespace ProtEncode
