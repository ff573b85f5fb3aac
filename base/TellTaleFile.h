// TellTaleFile: marker files that switch options by their presence.
//
// A marker file is an empty or one-line file in the default folder (at start
// the program's folder); names ending in ".On" switch an option on, ".Off" a
// default option off, and some carry a value on their first line. Every test
// that finds its file announces it on the Notebook as a highlighted line
// with a beep, so the user always sees which special options are in force.
// A missing or unreadable marker gives false (or 0.0) without a message.
#pragma once

#include "base/Strings.h"

namespace TellTaleFile {

// True when a file of that name exists; then writes the Notebook line
// TellTaleFile: "name".
bool Exists(Strings::CStr name);

// Empties `line`, then reads the file's first line (at most capacity-1
// characters, without its line end) into it and writes the Notebook line
// TellTaleFile: "name", "line". True also for an empty file; false when
// the file cannot be opened.
bool FirstLine(Strings::CStr name, Strings::Str line);

// The number on the first line (Encode::Real; a partly readable number
// gives the part read); 0.0 when the file does not exist or the line holds
// no finite number ("nan", "inf").
double Number(Strings::CStr name);

// Writes the Notebook line of a found marker, highlighted and with a beep.
// The window layer's terminal (TermIO::ModuleInit) sets it at start-up; the
// base library calls nothing above it. Without one no line is written.
using AlertLineWriter = void (*)(Strings::CStr text);
void SetAlertLineWriter(AlertLineWriter writer);

void ModuleInit();

}  // namespace TellTaleFile
