// RemoteLink: remote control as the modules below it reach it: lines to the
// partner program (WriteToOutFile), the notifications of the data file
// (opened, updated, closed), of other opened files and of a new Replay
// target (`TvnCommProcs::NotifyExternal`), the slave traces a partner
// supplies for a sweep, the link's last input and closing the link; and the
// batch link's state (`BatchComm`: sender, polling, timeout and its missed
// polls) and its byte-to-hex conversion.
//
// Remote control (`TvnCommIO`, in `remote/`, with `TvnCommProcs` and
// `BatchComm`) owns all of it and describes each procedure; `TvnCommIO::InstallRemoteLink` hands its procedures to
// `SetProcs` at start-up. Every procedure here calls the installed one of
// the same name; until one is installed a call does nothing and a question
// answers FALSE.
//
// The last input line and the value read from it live here, so that
// protocol execution reads them without the link; `TvnCommIO` names them
// through references.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Stim {
struct StimulationRecord;
}
namespace Vivero {
struct SeriesRecord;
struct SweepRecord;
}  // namespace Vivero

namespace RemoteLink {

extern char LastInput[1024];  // the last line the partner sent
extern double LastValue;      // the number in it, where it held one

struct Procs {
  void (*WriteToOutFile)(Strings::CStr text, bool unique, int32_t connection);
  void (*FileOpened)(Strings::CStr path, bool modify);
  void (*DataFileOpened)(bool isNew, bool modify);
  void (*DataFileUpdated)();
  void (*DataFileClosed)();
  bool (*HasExternalTraces)(const Stim::StimulationRecord* stimulation);
  bool (*ReadExternalTraces)(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                             const Stim::StimulationRecord* stimulation, bool store);
  void (*Close)();
  void (*NotifyExternal)();
  bool (*GetSender)();
  bool (*GetPolling)();
  bool (*GetTimeout)();
  int32_t (*TimeoutCount)();  // BatchComm::TimeoutCount
  bool (*CharToBinhex)(const void* source, Strings::Str text, int32_t count);
  void (*ModuleInit)();  // TvnCommIO::ModuleInit
};
// Installs remote control's procedures (any entry may be nil).
void SetProcs(const Procs& procs);

void WriteToOutFile(Strings::CStr text, bool unique, int32_t connection = -1);
void FileOpened(Strings::CStr path, bool modify);
void DataFileOpened(bool isNew, bool modify);
void DataFileUpdated();
void DataFileClosed();
bool HasExternalTraces(const Stim::StimulationRecord* stimulation);
bool ReadExternalTraces(Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                        const Stim::StimulationRecord* stimulation, bool store);
void Close();
void NotifyExternal();
bool GetSender();
bool GetPolling();
bool GetTimeout();
// The polls the partner has missed (0 until installed).
int32_t TimeoutCount();
[[nodiscard]] bool CharToBinhex(const void* source, Strings::Str text, int32_t count);

// Brings the owner up: the installed TvnCommIO::ModuleInit, so that an
// initialisation chain that reaches this module initialises TvnCommIO as before.
void ModuleInit();

}  // namespace RemoteLink
