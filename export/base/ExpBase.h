// ExpBase: the state every export shares, the error reporter, the mark test
// and the time base of an exported trace's time column.
//
// One set of variables for the whole program: the output file of the text
// and MAT exports, its name and name body, the work line in which every line
// of a text export is assembled, the last error text (empty when the last
// export had none; the remote export answers with it) and the flags of the
// running export. Text lines are buffered here and written in large blocks:
// `FlushOutput` and `CloseFile` write what is pending; a failed write clears
// `WritingOK`, which then stays clear until the next export starts.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "records/Vivero.h"

namespace ExpBase {

// The work line: wide enough for the widest data line of a text export (32
// traces with stimulus fields and 4 trace buffers, 54 and 36 characters
// each) and for its title line (titles of up to 44 characters).
inline constexpr int32_t WorkCapacity = 4096;

extern IOBase::ByteFile IOHandle;
extern char FileName[256];
extern char FileBody[32];
extern int32_t FileBodyLength;
extern char IgorPath[32];
extern char Work[WorkCapacity];
extern char Error[1024];
extern char Username[80];
extern bool WritingOK;
extern bool Exporting;
extern bool IsProtExport;
extern bool AutoOverwrite;
extern bool NewSeries;
extern int32_t NotebookLines;
extern int32_t TargetLevel;
extern double StartTime;
extern bool OldAsyncUpdates;
extern int32_t RelevantTrace;
extern int32_t WindowCounter;
extern bool UseGBLoad;
// Set by the export front end while the oscilloscope and the analysis
// graphs are still to be wiped: the writer's file selection wipes them once
// a name is taken, so that a refused or cancelled name leaves both as they
// were.
extern bool WipePending;

// Appends text to the work line (cut where the line is full).
void AppendWork(std::string_view text);
inline void ClearWork() { Work[0] = 0; }
inline bool WorkEmpty() { return Work[0] == 0; }

// Queues the bytes for IOHandle; they are written when the queue is full
// and by FlushOutput. FALSE (and WritingOK cleared) when a write failed or
// the file is not open for writing.
[[nodiscard]] bool QueueBytes(const void* bytes, int32_t count);
// Queues a line of the program's text (Mac Roman) as the exports write
// text for other programs: UTF-8, so that "µ", "°" and "Ω" in titles and
// units read as themselves. Same result as QueueBytes.
[[nodiscard]] bool QueueText(std::string_view text);
// Room for count bytes (at most 256 KB) behind the queued ones, for a
// writer that formats straight into the queue: it writes there and then
// queues what it wrote with QueueWritten (at most count bytes; nothing
// else may be queued in between). The room is made as QueueBytes makes it:
// nullptr (WritingOK cleared) when a write failed or the file is not open
// for writing. The bytes go to the file as they are (no UTF-8 conversion).
[[nodiscard]] char* QueueRoom(int32_t count);
void QueueWritten(int32_t count);
// Writes the queued bytes; FALSE (WritingOK cleared) on a failed write.
bool FlushOutput();
// The file layer's code of the first write of the running export that
// failed (0: none), kept to say why the export failed when it ends.
extern int16_t WriteError;
// Opens IOHandle on a new file that takes the place of the named one only
// when CloseFile keeps it whole: until then, and for good when the export
// fails, a file of that name stays as it was (a full disk or a folder that
// cannot be written never empties or half-writes an earlier export).
// FALSE with the file layer's code when it cannot be made.
bool OpenOutput(Strings::CStr name);
// Flushes and closes IOHandle when it is open; FALSE when either failed.
// A file opened by OpenOutput replaces the named one when every byte was
// written and `keep` is set (the export succeeded); else it is removed,
// and FALSE.
[[nodiscard]] bool CloseFile(bool keep = true);
// Drops queued bytes without writing them (a new output file starts).
void DiscardOutput();

// Reports an export problem: keeps it in Error (with ": " and the last
// file-system message when withFileError), writes it as a Notebook alert
// line and, when modal and alerts are allowed, shows it in an alert.
void ErrorMessage(Strings::CStr text, bool withFileError, bool modal);
// The sweeps the running export skipped because their samples are not in
// the file (ExpASCII::SweepReadable).
extern int32_t SkippedSweeps;
// The sweeps the running export found in the file and went on to export.
extern int32_t ReadableSweeps;
// TRUE when the running export skipped sweeps and found none it could
// export: it wrote no sample of its target, which fails it.
[[nodiscard]] bool OnlySkipped();
// TRUE when the record is marked or has a marked record below it.
bool HasMarkedChildren(const void* node);
// The time from which a trace's time column counts, by "ExportTime": 0
// none, 1 since the series' start, 2 the sweep's timer time of day, 3 since
// the first exported sweep; for 1 to 3 the trace's X start is added unless
// its use-X-start flag is set.
double TraceTime(const SeriesRecord* series, const SweepRecord* sweep, const TraceRecord* trace);
// TRUE when the trace's X start is its time base (bit 0 of its data kind).
bool UsesXStart(const TraceRecord* trace);

// Every variable to its start value; IOHandle marked closed.
void InitModule();
void ModuleInit();

}  // namespace ExpBase
