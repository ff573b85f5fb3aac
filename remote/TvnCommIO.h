// TvnCommIO: what the program says to its remote-control partners on its
// own initiative, and the command procedures of the dispatcher (TvnComm)
// that reach files, values, windows and partner traces.
//
//  - partner messages: WriteToOutFile picks the connection (or all of them
//    for a polling sender with several); the file notifications
//    "FileOpened ", "FileClosed" and "FileUpdated";
//  - data-file synchronisation: a receiver configured for it opens,
//    refreshes and closes its driver's data file read-only, at once or,
//    while file access is forbidden, on a later pass (the pending flags);
//  - file commands ("OpenFile ", "OpenOnlineFile ", "OpenPgfFile ",
//    "OpenProtFile ", "Export "), run quietly: no alert, question or file
//    chooser waits for the user and no notification is echoed back;
//  - queries ("GetParameters ", "GetSettings") and settings of the analysis
//    result destinations;
//  - window commands ("ShowWindow ", "CloseWindow ", "SetWindow ");
//  - slave traces: a sender copies traces that its slaves recorded into its
//    own sweep, read straight from the slave's data file.
//
// What a remote command may touch: only files below the folders that the
// configuration names (the folders of the data-file, pool, protocol and
// analysis-method paths, "CommonPath", "BatchCommPath"). Every path from a
// command or a partner's answer is checked after resolving ".." and
// symbolic links (PathAllowed) before the file layer sees it, also a
// partner's data file that is only read (the experiment a receiver follows,
// the slave's file of slave traces): a refused one names the folder to
// configure in the Notebook; following one leaves the configured folders
// those of this program's own data path. A link left in the path (one that points
// nowhere) is refused, the resolved path is the one stored and opened, and
// the file layer then follows no link in the last part of a name, so that a
// link put there after the check redirects nothing. The folders are resolved when the link starts (ResolveRoots).
// Main thread only.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "records/Stim.h"
#include "records/Vivero.h"

namespace TvnCommIO {

inline constexpr int32_t MaxSlaveTraces = 32;

// ---- shared state (cleared by InitModule) ----
// RemoteLink's variables, where protocol execution reads them.
extern char (&LastInput)[1024];
extern double& LastValue;
extern char CommandWaiting[128];
extern bool CommandReceived;
extern bool OpenFilePending;
extern bool UpdateFilePending;
extern bool CloseFilePending;
extern bool SuppressWrite;
extern IOBase::ByteFile ExtFileHandle[4];
extern char TargetWindow[80];
extern int32_t TargetTop, TargetLeft, TargetHeight, TargetWidth;

// ---- partner messages ----
// Empties LastInput, sets LastValue to 0 and sends the text on the
// connection (-1: the program's target connection, or every connection of a
// polling sender with several).
void WriteToOutFile(Strings::CStr text, bool unique, int32_t connection = -1);
// Notifications (only with "BatchCommSync", a link kind and SuppressWrite
// off).
void FileOpened(Strings::CStr path, bool modify);
void DataFileOpened(bool isNew, bool modify);
void DataFileClosed();
void DataFileUpdated();
void SendFileOpened(Strings::CStr path, Strings::CStr mode);

// ---- answers to the partner's file words ----
void DoFileOpened();
void DoFileClosed();
void DoFileUpdated();
bool OpenDataFile();
bool DoOpenDataFile(uint8_t openMode);
void CloseDataFile();
void UpdateDataFile();
void DetachExtFile();

// ---- file commands ----
// TRUE when the path lies below one of the configured folders after ".."
// and symbolic links are resolved.
bool PathAllowed(Strings::CStr path);
// Resolves the configured folders for PathAllowed; the link's start and the
// Configuration window's path changes call it, a check before any does.
void ResolveRoots();
void DoOpenFile();
void DoOpenOnlineFile();
void DoOpenPgfFile();
void DoOpenProtFile();
void DoExport();

// ---- queries ----
void DoGetParameters();
bool GetNextIndexedString(Strings::Str name, int32_t& index);
void GetSettings();
void AppendBoolean(bool value);
void SendOnlineAnalysis();
void SendOfflineAnalysis();

// ---- window commands ----
void DoShowWindow();
void DoCloseWindow();
void SetWindow();

// ---- slave traces ----
struct SlaveTraceInfo {
  double SampleInterval, ScalingFactor, IntDataOffset, YRange, ZeroOffset;
  int32_t SampleCount, DataOffset, InterleaveSize, InterleaveSkip;
  uint8_t DataFormat;
  bool LittleEndian, InTempFile;
};
using SlaveTable = SlaveTraceInfo[MaxSlaveTraces + 1];

bool HasExternalTraces(const StimulationRecord* stimulation);
// Copies every slave trace of the sweep; TRUE when there are none. At the
// first failure (its one alert line written) FALSE: traces copied before
// stay copied, and without `store` the slave traces not copied are left
// without samples, so that the sweep can still be stored with its own.
bool ReadExternalTraces(SeriesRecord* series, SweepRecord* sweep, const StimulationRecord* stimulation, bool store);
bool GetCommTarget(const TraceRecord* trace, Strings::CStr text, int32_t& slaveTrace, int32_t& connection);
// Parses a "SweepInfoExt" answer from its "Query_" word on into the table;
// FALSE with the alert line of the fault.
bool ParseTraceInfo(Strings::CStr answer, SlaveTable& table);
// The file name between the first pair of double quotes behind the head.
bool ParseFileAnswer(Strings::CStr answer, Strings::CStr head, Strings::Str fileName);
bool ReadTraceInfo(int32_t connection, SlaveTable& table);
bool GetExternalFile(int32_t connection);
bool ReadExternalTrace(const SlaveTable& table, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                       int32_t connection, int32_t slaveTrace, bool store);
bool WaitForAnswer(Strings::CStr head, double deadline);
// TRUE while the partner's block being read answers a request whose wait
// ran out (on its connection): its lines are not taken for a later wait.
bool LateAnswer();
// Forgets the requests whose answers are owed (the link starts afresh).
void ForgetLateAnswers();
void WriteIOError(Strings::CStr text);
void Close();

void InitModule();
// Hands the procedures the modules below remote control call to
// RemoteLink (ModuleInit does it).
void InstallRemoteLink();
void ModuleInit();

}  // namespace TvnCommIO
