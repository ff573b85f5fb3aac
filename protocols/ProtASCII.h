// ProtASCII: the keywords of the event kinds, and the protocol text file
// (".pro"): the writer that stores the pool, the reader that builds a pool
// from a file, and the paste procedure that reads clipboard lines into the
// current protocol.
//
// File layout: "PROTOCOL-FILE <version>", then per protocol an empty line,
// the header line PROTOCOL  "<name>"[, Position=<n>] and one line per event
// (ProtDecode/ProtEncode). Lines are at most `MaxLineLength` characters on
// writing and reading; the file is Mac Roman text and the reader accepts
// CR, LF and CR LF line ends.
//
// A save writes a temporary file beside the target and renames it over the
// old file only when the whole pool was written; any failure keeps the old
// file. A load that meets a read error or an over-long line fails with a
// message, and so does a file that ends inside a line (cut short): it
// never passes a cut pool off as complete.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"

namespace ProtASCII {

// The longest line (without its line end) that is written or read.
inline constexpr int32_t MaxLineLength = ProtBase::LineSize - 2;

// The keyword of a kind ("Invalid" from 50 on).
Strings::CStr Keyword(uint8_t kind);
// KindName := the keyword of Kind.
void EventToString(ProtBase::EventRecord& event);
// Kind := the kind of KindName (case-insensitive whole word; "SweepMark" is
// SweepLabel; unknown words give Invalid). KindName is left as it is.
void StringToEvent(ProtBase::EventRecord& event);

// The line of one event (see ProtDecode::DecodeEvent).
[[nodiscard]] bool DecodeEvent(ProtBase::EventRecord* event, int32_t index, int32_t level, Strings::Str text, bool fileMode);

// Stores the pool; TRUE and Modified FALSE when all of it was written.
[[nodiscard]] bool Save(Strings::CStr fileName, ProtBase::ProtRootRecord* root);
// Reads a pool into `tree`, which must be defined and empty; refused (alert
// line) while a protocol runs; the new root is
// left in `root`. After a failed open the root is deleted again; after
// other failures the caller disposes of the tree.
bool Read(Strings::CStr fileName, Tree::TreeDescriptor*& tree, ProtBase::ProtRootRecord*& root);
// Reads the clipboard's lines into the editor's current protocol (events)
// and pool (protocols); refused while a protocol runs.
void FromClipboard();

void ModuleInit();

}  // namespace ProtASCII
