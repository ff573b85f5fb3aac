// Stand-in; see ControlDialog.h.
#include "standins/ControlDialog.h"

#include "records/StimBase.h"
#include "standins/StandinCalls.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "records/Tree.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ControlDialog {

// Keeps the program status, the running activity and the redraw counters of the control window,
// and starts protocols by name. Most calls only set shared state or count themselves for later
// inspection. SetStatus is the central path: SetWait goes through it, and a quit status also
// raises Terminate. RunProtocolbyName looks the protocol up in the protocol tree and hands it to
// ProtRun.
bool Aborted() { return false; }
int32_t RunningAverage = 1;
void ActivateStore() {}
char Running[32] = {};
void StartRunning(const char* activity) {
  Running[0] = 0;
  if (activity == nullptr) return;
  // The loop leaves the last byte alone, so a longer activity is cut to 31 characters and still
  // ends in 0.
  for (unsigned i = 0; i + 1 < sizeof Running; ++i) {
    Running[i] = activity[i];
    if (activity[i] == 0) break;
  }
}
void StopRunning() { Running[0] = 0; }
const char* RunningStatus() { return Running; }
void UpdateComment() { ++Recorded().comment; }

Redraws& Recorded() {
  // Created on the first call, so the counters are ready whenever a caller needs them.
  static Redraws redraws;
  return redraws;
}
void SetStatus(uint8_t status) {
  StimBase::State.ProgramStatus = status;
  // A later lower status does not clear Terminate again.
  if (status >= StimBase::StatusQuit) Terminate = true;
  StandinCalls::Record("ControlDialog::SetStatus");
}
void SetWait(bool on) { SetStatus(on ? StimBase::StatusWait : StimBase::StatusRunning); }
void ResetTimer() { ++Recorded().timer; }
const void* ShownSequence = nullptr;
void UpdateSeqPool(const void* sequence) { ShownSequence = sequence; }
int32_t OldRunningAverage = 0;

namespace {
bool hardwareAccess = true;
}  // namespace

bool AllowHardwareAccess() { return hardwareAccess; }
void SetAllowHardwareAccess(bool allowed) { hardwareAccess = allowed; }
bool WaitingForTrigger = false;
bool TriggerItem = false;
namespace {
int32_t statusUpdates = 0;
}  // namespace
void UpdateStatus() {
  ++statusUpdates;
  ++Recorded().status;
  StandinCalls::Record("ControlDialog::UpdateStatus");
}
int32_t StatusUpdates() { return statusUpdates; }
// Writes the status directly, so unlike SetStatus it leaves no entry in StandinCalls.
void SetBreak() { StimBase::State.ProgramStatus = StimBase::StatusBreak; }
int32_t PoolUpdates = 0;
int32_t LastExecuted = 0;
bool ExecAnswer = true;
void UpdatePGFPool() { ++PoolUpdates; }
bool ExecSequence(int32_t n) {
  LastExecuted = n;
  return ExecAnswer;
}
DialogTypes::DialogRecord Dialog{};
int32_t TimerTicks = 0;
void TimerTick() { ++TimerTicks; }
bool Terminate = false;

void ModuleInit() {}

bool RunProtocolbyName(Strings::CStr name) {
  // An empty name counts as success, with nothing started.
  if (Strings::Length(name) == 0) return true;
  ProtBase::ProtocolRecord* found = nullptr;
  const int32_t count = ProtBase::ProtocolRoot != nullptr ? Tree::Entries(ProtBase::ProtocolRoot) : 0;
  // Tree entries count from 1, and the search ends at the first match, so of two protocols with
  // the same name the first one runs.
  for (int32_t n = 1; n <= count && found == nullptr; ++n) {
    auto* protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, n));
    if (protocol != nullptr && Strings::Equal(protocol->Name, name)) found = protocol;
  }
  if (found == nullptr) {
    char line[96] = " ## Protocol not found: \"";
    Strings::Concat(line, name);
    Strings::Concat(line, "\" ## ");
    TermIO::WriteAlertLine(line);
    return false;
  }
  // The first reason that applies wins: while both acquiring and running a protocol, the alert
  // speaks of acquiring.
  const char* refusal = StimBase::AmplOnly                    ? "Executing protocols not supported."
                        : StimBase::State.Acquiring           ? "Cannot execute a new protocol while acquiring!"
                        : StimBase::State.ProtocolRunning     ? "Cannot execute a new protocol while executing one!"
                                                              : nullptr;
  if (refusal != nullptr) {
    Alert::OK(Strings::CStr::Z(refusal));
    return false;
  }
  // Set only after all checks, so a refused call leaves the current protocol unchanged.
  ProtBase::Protocol = found;
  // Events are numbered from 0 here: five entries give a last event of 4.
  ProtBase::LastEvent = Tree::Entries(found) - 1;
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  return true;
}

}  // namespace ControlDialog
