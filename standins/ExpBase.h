// ExpBase (stand-in): the export dispatcher's shared state and error
// reporting, as far as the version-8 export needs them. Stand-in until the
// export subsystem exists: the state is plain variables that tests set, and
// the last error is kept for them.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"

namespace ExpBase {

// The export file's name (empty: the export proposes one) and handle.
extern char FileName[256];
extern IOBase::ByteFile IOHandle;
// The Replay level the export works on (0 root .. 4 trace).
extern int32_t TargetLevel;
// Export only marked entries.
extern bool MarkedOnly;
// The error flag and the last error text of an export.
extern bool ExportError;
// The export runs for a protocol event (it then uses FileName as given),
// and overwrites an existing file without asking.
extern bool IsProtExport;
extern bool AutoOverwrite;
extern char LastError[256];
// The export work line, written as one text line of the export file by
// ExpASCII::AddWork; WritingOK is cleared by a failed write.
extern char Work[1024];
extern bool WritingOK;

// Keeps the text (with ": " and the last file error's text when asked) as
// the last error, writes it as a Notebook alert line and, when asked and
// modal alerts are on, shows it; sets the error flag.
void ErrorMessage(Strings::CStr text, bool withFileError, bool asAlert);
// TRUE when the node or an entry below it is marked.
bool HasMarkedChildren(const void* node);

}  // namespace ExpBase

namespace ExpASCII {

// The export's file chooser: the stand-in accepts the proposed name unless
// a test refused it (SelectAnswer FALSE).
extern bool SelectAnswer;
bool SelectFile(Strings::Str path, Strings::CStr prompt, Strings::CStr extension);
// Writes the work line as one line of the export file and clears it.
void AddWork();
// Appends text right-aligned in width characters, in double quotes when
// asked.
void ConcatNDigits(Strings::Str line, Strings::CStr text, int32_t width, bool quoted);
// Counts one more line written to the Notebook.
void CountNotebookLines();
extern int32_t NotebookLines;

}  // namespace ExpASCII
