// ProtDecode: writes an event record as one line of the protocol notation.
//
// The file form (stored, read back by ProtEncode) is: three blanks per
// nesting level, "#" for an inactive event, the keyword padded to a column
// of 32 characters, the delay in parentheses and the kind's parameters. The
// list form (editor list, execution trace) starts with the event number
// instead and has no delay field; it is never read back.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"

namespace ProtDecode {

// Writes the line of `event` into `line` (emptied first). FALSE, with an
// empty line, when there is no event. Delays and times too short to be
// written (below 1 ms) are set to 0 in the record.
[[nodiscard]] bool DecodeEvent(ProtBase::EventRecord* event, int32_t lineNumber, int32_t level, Strings::Str line,
                 bool fileForm);

// TRUE for key codes usable as protocol keys (2..47).
bool ValidKey(uint8_t code);

// Appends the value in engineering notation in a field of `width` (a
// trailing blank removed), then the unit.
void DecodeToEngineering(double value, Strings::Str line, int32_t width, Strings::CStr unit);

// Appends "Value-" and index + 1 (file form), or the value's own name
// (list form, when it has one).
void AppendValueName(int32_t index, Strings::Str line, bool fileForm);

// Appends a protocol key, or "none" when its code is not usable.
void AppendKey(const ProtBase::ProtocolKey& key, Strings::Str line);

// Removes a trailing ", ".
void StripComma(Strings::Str line);
// Appends ": " before the first item and ", " before later ones, then the
// item (quoted: in double quotes and followed by a blank); counts the items.
void AddCommaAndConcat(Strings::Str line, Strings::CStr item, int32_t& count, bool quoted);

void ModuleInit();

}  // namespace ProtDecode
