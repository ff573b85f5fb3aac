// ExpBase (stand-in): the export dispatcher's shared state and error
// reporting, as far as the version-8 export needs them. Stand-in until the
// export subsystem exists: the state is plain variables that tests set, and
// the last error is kept for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/IOBase.h"
#include "base/Strings.h"

namespace Vivero {
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}  // namespace Vivero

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
// The work line of the text exports (a fixed line of WorkCapacity
// characters with its terminator), written as one line of the export file by
// ExpASCII::AddWork; WritingOK is cleared by a failed write.
inline constexpr int32_t WorkCapacity = 1024;
extern char Work[WorkCapacity];
extern bool WritingOK;
// Appends text to Work, cut where the line is full.
void AppendWork(std::string_view text);
// Empties the work line; TRUE when it holds nothing.
inline void ClearWork() { Work[0] = 0; }
inline bool WorkEmpty() { return Work[0] == 0; }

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
// Appends text right-aligned in width characters, in double quotes when
// asked.
void ConcatNDigits(Strings::Str line, Strings::CStr text, int32_t width, bool quoted);
// Counts one more line written to the Notebook.
void CountNotebookLines();
extern int32_t NotebookLines;

// The part of a trace that the oscilloscope shows: the trace is loaded as
// the display loads it and first and count are its samples inside the
// current X range (of the samples held). FALSE when there is none. The
// stand-in records each call ("ExpASCII::GetDataOffsets"); a test may set
// DataOffsetsAnswer to answer instead.
bool GetDataOffsets(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace,
                    int32_t& first, int32_t& count);
using DataOffsetsHook = bool (*)(Vivero::TraceRecord* trace, int32_t& first, int32_t& count);
extern DataOffsetsHook DataOffsetsAnswer;

// Writes the work line as a line of the export file (ExpBase::IOHandle) and
// empties it; a failed write clears ExpBase::WritingOK. The stand-in also
// keeps every line in WrittenLines, and AddWorkFails makes each write fail.
void AddWork();
extern std::vector<std::string> WrittenLines;
extern bool AddWorkFails;

}  // namespace ExpASCII
