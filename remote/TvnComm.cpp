// TvnComm: see TvnComm.h.
#include "remote/TvnComm.h"

#include "photometry/Photometry.h"

#include <chrono>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Amplifier.h"
#include "base/Decode.h"
#include "base/EncodeNext.h"
#include "base/IOBase.h"
#include "base/LongMath.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "files/FileIO.h"
#include "numerics/Random.h"
#include "protocols/ProtMacros.h"
#include "protocols/ProtRun.h"
#include "acquisition/sweeps/StimGen.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "remote/BatchComm.h"
#include "remote/TvnCommIO.h"
#include "remote/TvnCommProcs.h"
#include "hooks/RunControl.h"
#include "program/Login.h"
#include "hooks/MenuBar.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/TermIO.h"

namespace TvnComm {

uint16_t LoginKey = 0;
double KeyTimeout = 0.0;

namespace {

GlpProc glpProc = nullptr;
LoginProc loginProc = nullptr;
IdleProc idleProc = nullptr;

Setup::SettingsRecord& S() { return Setup::Settings; }
StimBase::StateRecord& State() { return StimBase::State; }

bool IsGLP() { return glpProc != nullptr ? glpProc() : Login::IsGLP(); }

void Reply(const std::string& text) { Strings::AssignStd(BatchComm::OutputString, text); }
void Append(const std::string& text) { Strings::Concat(BatchComm::OutputString, Strings::CStr::Of(text)); }

bool Is(const char* word) {
  return BatchComm::IsCommand(static_cast<int32_t>(std::strlen(word)), Strings::CStr::Z(word));
}

// The keywords of the second command set and their procedures (TvnCommProcs,
// and DoSetPGF here).
struct ProcsEntry {
  const char* keyword;
  void (*proc)();
};
constexpr ProcsEntry kProcs[] = {
    {"CheckSequence ", &TvnCommProcs::CheckStimulus},
    {"DeleteSequence ", &TvnCommProcs::DeleteSequence},
    {"DisableUserActions", &TvnCommProcs::DisableUserActions},
    {"EnableUserActions", &TvnCommProcs::EnableUserActions},
    {"ExecuteProtocol ", &TvnCommProcs::ExecuteProtocol},
    {"ExecuteSequence ", &TvnCommProcs::ExecuteSequence},
    {"GetChildren ", &TvnCommProcs::GetChildren},
    {"GetComment ", &TvnCommProcs::GetComment},
    {"GetLabel ", &TvnCommProcs::GetLabel},
    {"GetMarker ", &TvnCommProcs::GetMarker},
    {"GetSeqBlock ", &TvnCommProcs::GetSeqBlock},
    {"GetTarget", &TvnCommProcs::GetTarget},
    {"GetVersion", &TvnCommProcs::GetVersion},
    {"HardwareAccess ", &TvnCommProcs::HardwareAccess},
    {"ImagingGetParams ", &TvnCommProcs::ImagingGetParams},
    {"ImagingGetVersion", &TvnCommProcs::ImagingGetVersion},
    {"ImagingPrimeSeq ", &TvnCommProcs::ImagingPrimeSeq},
    {"ImagingSetHisto ", &TvnCommProcs::ImagingSetHisto},
    {"ImagingSetRange ", &TvnCommProcs::ImagingSetRange},
    {"ImagingSetSeriesROI ", &TvnCommProcs::ImagingSetSeriesROI},
    {"ImagingSetSeqROI ", &TvnCommProcs::ImagingSetSeqROI},
    {"ImagingSetOverlapReadout ", &TvnCommProcs::ImagingSetOverlapReadout},
    {"ImagingUpdateBinningModes ", &TvnCommProcs::ImagingUpdateBinningModes},
    {"ListEvents", &TvnCommProcs::ListEventsToNotebook},
    {"ListMarkers", &TvnCommProcs::ListMarkerToNotebook},
    {"ListProtocols", &TvnCommProcs::ListProtocols},
    {"ListSequences", &TvnCommProcs::ListSequences},
    {"SetMarkerGeneral ", &TvnCommProcs::SetMarkerGeneral},
    {"SetMarkerSolutionIndex ", &TvnCommProcs::SetMarkerSolutionIndex},
    {"SetMarkerSolutionValue ", &TvnCommProcs::SetMarkerSolutionValue},
    {"NewSequence ", &TvnCommProcs::NewSequence},
    {"Reply_ImagingGetVersion ", &TvnCommProcs::ImagingReplyToGetVersion},
    {"SavePgfPool", &TvnCommProcs::SavePgfPool},
    {"SelectSequence ", &TvnCommProcs::SelectSequence},
    {"SetComment ", &TvnCommProcs::SetComment},
    {"SetLabel ", &TvnCommProcs::SetLabel},
    {"SetDovurMode ", &TvnCommProcs::SetDovurMode},
    {"SetPGF ", &DoSetPGF},
    {"SetSeqBlock ", &TvnCommProcs::SetSeqBlock},
    {"SetTarget ", &TvnCommProcs::SetTarget},
};

// The keywords handled in this subsystem, in the table's order.
using Handler = void (*)();
struct Entry {
  const char* keyword;
  Handler handler;
};
void DoLogout() { Login::Logout(); }
constexpr Entry kOwn[] = {
    {"Logout", &DoLogout},
    {"CloseWindow ", &TvnCommIO::DoCloseWindow},
    {"Export ", &TvnCommIO::DoExport},
    {"FileClosed", &TvnCommIO::DoFileClosed},
    {"FileOpened ", &TvnCommIO::DoFileOpened},
    {"FileUpdated", &TvnCommIO::DoFileUpdated},
    {"GetParameters ", &TvnCommIO::DoGetParameters},
    {"GetSettings", &TvnCommIO::GetSettings},
    {"OpenFile ", &TvnCommIO::DoOpenFile},
    {"OpenOnlineFile ", &TvnCommIO::DoOpenOnlineFile},
    {"OpenPgfFile ", &TvnCommIO::DoOpenPgfFile},
    {"OpenProtFile ", &TvnCommIO::DoOpenProtFile},
    {"SendOfflineAnalysis ", &TvnCommIO::SendOfflineAnalysis},
    {"SendOnlineAnalysis ", &TvnCommIO::SendOnlineAnalysis},
    {"SetValue ", &DoSetValue},
    {"SetWindow ", &TvnCommIO::SetWindow},
    {"ShowWindow ", &TvnCommIO::DoShowWindow},
    {"SweepInfoExt", &DoSweepInfoExt},
    {"SweepInfo", &DoSweepInfo},
};

// Remembers the line for protocol events and for waits on partner answers,
// and reads its value.
void RememberLine() {
  const char* line = BatchComm::InputString;
  if (TvnCommIO::CommandWaiting[0] == 0) {
    Strings::Assign(TvnCommIO::LastInput, Strings::CStr::Z(line));
  } else if (!TvnCommIO::CommandReceived && !TvnCommIO::LateAnswer()) {
    Strings::Assign(TvnCommIO::LastInput, Strings::CStr::Z(line));
    const size_t n = std::strlen(TvnCommIO::CommandWaiting);
    if (std::strncmp(line, TvnCommIO::CommandWaiting, n) == 0) TvnCommIO::CommandReceived = true;
  }
  const std::string input(TvnCommIO::LastInput, strnlen(TvnCommIO::LastInput, 1023));
  if (input.find("error_") != std::string::npos) {
    TvnCommIO::LastValue = 0.0;
    TermIO::WriteLine(" ## Batch Communication ERROR ## ");
    TermIO::WriteLine(Strings::CStr::Of(" ## \"" + input + "\". ## "));
    return;
  }
  for (size_t i = 1; i < input.size(); ++i) {
    if (input[i - 1] != ' ' || input[i] < '0' || input[i] > '9') continue;
    const std::string word = input.substr(i, input.find(' ', i) == std::string::npos ? std::string::npos
                                                                                       : input.find(' ', i) - i);
    double value = 0.0;
    if (ProtMacros::TimeToValue(Strings::CStr::Of(word), 0, value)) {
      TvnCommIO::LastValue = value;
    } else {
      int32_t pos = 0;
      if (EncodeNext::Real(Strings::CStr::Of(word), pos, value) && std::isfinite(value)) {
        TvnCommIO::LastValue = value;
      } else {
        // No number stands in for one that cannot be read: a protocol event
        // that takes the partner's value refuses a missing one.
        TvnCommIO::LastValue = LongMath::NaN;
        TermIO::WriteLine(" ## Batch Communication: value not read ## ");
        TermIO::WriteLine(Strings::CStr::Of(" ## \"" + input + "\". ## "));
      }
    }
    return;
  }
}

std::string Real13(double value) {
  char text[64] = {};
  Decode::Scientific(value, text, 13);
  return text;
}

// The sweep last drawn, or an error word.
const SweepRecord* DrawnSweep(const char* head) {
  BatchComm::StartReply(Strings::CStr::Z(head));
  if (!State().DataFile.DataFileRec.isOpen) {
    Append("error_file_not_open");
    return nullptr;
  }
  if (!Display::Last.Valid || Display::Last.Sweep == nullptr) {
    Append("error_nil");
    return nullptr;
  }
  return Display::Last.Sweep;
}

const TraceRecord* TraceAt(const SweepRecord* sweep, int32_t n) {
  return static_cast<const TraceRecord*>(Tree::Get(sweep, n));
}

}  // namespace

// ---- the pass ----

bool Process() {
  // A partner's file word that came while a series recorded (or another
  // activity held the files) broke that activity; its work waits until the
  // activity has ended: the experiment it records into is not closed under
  // it, and a close is not dropped because it came too early.
  if (FileIO::FileAccessFree()) {
    if (TvnCommIO::UpdateFilePending) TvnCommIO::UpdateDataFile();
    if (TvnCommIO::CloseFilePending) TvnCommIO::CloseDataFile();
  }
  return BatchComm::Process(&Process_TvnCommands, &Process_ShutdownProgram, &Process_EndCommunication);
}

void PeriodicTask() {
  // FALSE when no command came or the link ended; either is told by the link's state.
  if (S().BatchCommKind != 0 && State().RemoteActive) (void)Process();
}

bool Startup() {
  KeyTimeout = 0.0;
  // A new link: no answer of the last one is owed any more.
  TvnCommIO::ForgetLateAnswers();
  ProtRun::ForgetImagingStart();
  const bool sender = S().BatchCommKind == 2;
  if (!S().BatchCommPolling) {
    S().BatchCommAddresses = 0;
    S().BatchCommTarget = 0;
  } else if (sender) {
    S().BatchCommTarget = 0;
  } else if (S().BatchCommTarget == 0) {
    S().BatchCommTarget = 1;
  }
  const std::string folder = S().BatchCommPath;
  Strings::AssignStd(BatchComm::InFile, folder + (sender ? "Q9Batch.Out" : "Q9Batch.In"));
  Strings::AssignStd(BatchComm::OutFile, folder + (sender ? "Q9Batch.In" : "Q9Batch.Out"));
  const int32_t connections = std::min<int32_t>(S().BatchCommAddresses, 3) + 1;
  int32_t target = sender || connections == 1 ? 0 : S().BatchCommTarget - 1;
  if (target < 0 || target > 3) target = 0;
  State().CommSlave = target;
  TvnCommIO::ResolveRoots();
  if (!BatchComm::Startup(sender, S().BatchCommPolling, connections, target)) {
    // Said once. A receiver whose partner has not created its file yet has
    // not failed: the link looks for the file every second and starts by
    // itself when it comes ("File ... found"), so the line names the file
    // it waits for instead of a failure.
    const std::string awaited = BatchComm::AwaitedFile();
    if (awaited.empty())
      TermIO::WriteLine("Batch processing failed to start.");
    else
      TermIO::WriteLine(Strings::CStr::Of("Batch processing waits for \"" + awaited + "\"."));
    return false;
  }
  std::string line = std::string("Batch processing started as ") + (sender ? "sender" : "receiver");
  if (S().BatchCommPolling) line += ", polling";
  if (connections > 1)
    line += ", connections = " + std::to_string(connections) + ", target = " + std::to_string(target + 1);
  TermIO::WriteLine(Strings::CStr::Of(line + "."));
  return true;
}

void Activate() {
  if (S().BatchCommKind != 0) {
    State().RemoteActive = true;
    if (Startup()) (void)Process();  // FALSE: no command yet, or the link ended, which its state tells
  } else {
    Close();
    TermIO::WriteLine("Batch processing stopped.");
  }
  Amplifier::UpdateBatchComm();
  TermIO::WriteLn();
}

void FoldersChanged() {
  TvnCommIO::ResolveRoots();
  if (S().BatchCommKind == 0 || !State().RemoteActive) return;
  const std::string in =
      std::string(S().BatchCommPath) + (S().BatchCommKind == 2 ? "Q9Batch.Out" : "Q9Batch.In");
  if (in == BatchComm::InFile) return;
  Close();
  Activate();
}

void Close() {
  BatchComm::Shutdown();
  State().RemoteActive = false;
  // No partner can answer a series that waits for its start any more.
  ProtRun::EndImagingWait();
}

bool Running() { return BatchComm::Running(); }

// ---- the dispatcher ----

bool Process_TvnCommands() {
  Login::UpdateInactivityTimer();
  if (Is("Query")) {
    BatchComm::OutputString[0] = 0;
    AppendQuery();
    return true;
  }
  if (IsGLP()) {
    if (Is("GetLoginKey")) {
      NewLoginKey();
      BatchComm::StartReply("GetLoginKey ");
      Append(std::to_string(LoginKey));
      return true;
    }
    if (Is("Login ")) {
      DoLogin();
      return true;
    }
  }
  if (State().LoginRequired) {
    Reply("error_NoLogin");
    return true;
  }
  RememberLine();
  // The table in its order: the second command set is interleaved with the
  // own keywords only by name, and no keyword of one is a keyword of the
  // other, so testing one set after the other finds the same handler.
  if (BatchComm::IsIndexedCommand(13, "GetQorParams-")) {
    Amplifier::GetQorParams();
    return true;
  }
  for (const Entry& e : kOwn) {
    if (Is(e.keyword)) {
      e.handler();
      return true;
    }
  }
  for (const ProcsEntry& e : kProcs) {
    if (Is(e.keyword)) {
      e.proc();
      return true;
    }
  }
  return false;
}

void Process_ShutdownProgram() {
  if (State().LoginRequired) return;
  Process_EndCommunication();
  MenuBar::Terminate();
}

void Process_EndCommunication() {
  if (!State().LoginRequired) State().RemoteActive = false;
  // A series waiting for the partner's start answer gets none now.
  ProtRun::EndImagingWait();
  // The imaging link learns here that its partner is gone.
  Photometry::ImagingTerminated();
}

void AppendQuery() {
  const auto& s = State();
  const char* word = "Query_Idle";
  if (s.ProgramStatus >= StimBase::StatusQuit) {
    word = "Query_Quitting";
  } else if (s.Acquiring) {
    word = RunControl::WaitingForTrigger                ? "Query_Aq_WaitTrig"
           : s.ProgramStatus == StimBase::StatusWait ? "Query_Aq_Waiting"
                                                           : "Query_Acquiring";
  } else if (s.ProtocolRunning) {
    word = s.ProgramStatus == StimBase::StatusWait ? "Query_Ex_Waiting" : "Query_Executing";
  } else if (ModDialog::RecordingActive) {
    word = "Query_Recording";
  } else if (MacrosTools::PlaybackActive) {
    word = "Query_Playback";
  } else if (s.ActionRunning) {
    word = s.ProgramStatus == StimBase::StatusWait ? "Query_Ru_Waiting" : "Query_Running";
  } else if (s.LoginRequired) {
    word = "Query_NoLogin";
  } else if (s.TestDovurState != 0 && S().TestDovurKind != 0) {
    word = "Query_TestDovur";
  }
  Append(word);
}

// ---- queries ----

void DoSweepInfo() {
  const SweepRecord* sweep = DrawnSweep("SweepInfo ");
  if (sweep == nullptr) return;
  const int32_t traces = Tree::Entries(sweep);
  for (int32_t n = 1; n <= traces; ++n) {
    const TraceRecord* t = TraceAt(sweep, n);
    if (t == nullptr) continue;
    if (n > 1) Append("; ");
    Append(std::to_string(t->TraceCount) + ", " + std::to_string(t->DataPoints) + ", " + Real13(t->XInterval) +
           ", " + Real13(t->DataFactor) + ", " + std::to_string(t->DataOffset));
  }
}

void DoSweepInfoExt() {
  const SweepRecord* sweep = DrawnSweep("SweepInfoExt ");
  if (sweep == nullptr) return;
  AppendQuery();
  // The name of the sweep whose traces follow (the one last drawn), so that
  // a reader of the answer gets one sweep's description.
  const auto& last = Display::Last;
  Append(", " + std::to_string(Tree::GetEntry(last.Group)) + "_" + std::to_string(Tree::GetEntry(last.Series)) +
         "_" + std::to_string(Tree::GetEntry(last.Sweep)));
  const int32_t traces = Tree::Entries(sweep);
  for (int32_t n = 1; n <= traces; ++n) {
    const TraceRecord* t = TraceAt(sweep, n);
    if (t == nullptr) continue;
    Append("; " + std::to_string(t->TraceCount) + ", " + std::to_string(t->DataPoints) + ", " +
           Real13(t->XInterval) + ", " + Real13(t->DataFactor) + ", " + Real13(t->IntDataOffset) + ", " +
           Real13(t->YRange) + ", " + Real13(t->ZeroOffset) + ", " + std::to_string(t->DataOffset) + ", " +
           std::to_string(t->InterleaveSize) + ", " + std::to_string(t->InterleaveSkip) + ", " +
           std::to_string(t->DataFormat) + ", " + ((t->DataKind & 1) != 0 ? "1" : "0") + ", " +
           (t->InTempFile ? "1" : "0"));
  }
}

void DoSetValue() {
  int32_t n = 0;
  double value = 0.0;
  // "SetValue 3,5 2" or "SetValue 3 1,5": decimals written with a comma
  // are refused, not read as their whole part.
  const bool ok = BatchComm::GetNextNumber(n, 0, 31);
  if (ok && BatchComm::DecimalCommaFollows()) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  if (!BatchComm::GetNextReal(value) || !ok) return;
  if (BatchComm::DecimalCommaFollows()) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  BatchComm::StartReply("SetValue  ");
  S().Value[n] = value;
  IOControls::UpdateValue(n);
  Append("Done");
}

// ---- sequence building ----

namespace {

// A source channel as it was when its clause was read, with its segments.
struct ChannelCopy {
  ChannelRecord channel;
  std::vector<StimSegmentRecord> segments;
  int32_t adc = 0, dac = 0;
};

bool NextToken(char (&token)[128]) {
  int32_t n = 0;
  return BatchComm::GetNextString(token, sizeof token, n) && n > 0;
}

// The word that may start another clause: FALSE at the end of the line, and
// FALSE with the syntax error when a word is there but cannot be read.
bool NextClause(char (&token)[128]) {
  int32_t n = 0;
  if (BatchComm::GetNextString(token, sizeof token, n) && n > 0) return true;
  if (n > 0 || !BatchComm::LineEnded()) BatchComm::Error = BatchComm::ErrSyntax;
  return false;
}

bool WordIs(const char* token, const char* word) {
  const size_t n = std::strlen(word);
  if (std::strlen(token) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(token[i])) != word[i]) return false;
  return true;
}

void SetPgfReply(const char* text) {
  BatchComm::StartReply("SetPGF  ");
  Append(text);
}

// Puts a copy at position i of the target (created when missing).
bool CopyChannel(const ChannelCopy& copy, StimulationRecord* target, int32_t i) {
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(target, i));
  if (channel == nullptr) channel = static_cast<ChannelRecord*>(Tree::Create(PgfBase::PgfPoolTree, target));
  if (channel == nullptr) {
    SetPgfReply("channel not created");
    return false;
  }
  *channel = copy.channel;
  channel->LinkedChannel = i;
  channel->AdcChannel = static_cast<int16_t>(copy.adc);
  channel->DacChannel = static_cast<int16_t>(copy.dac);
  const int32_t segments = static_cast<int32_t>(copy.segments.size());
  for (int32_t j = 1; j <= segments; ++j) {
    auto* segment = static_cast<StimSegmentRecord*>(Tree::Get(channel, j));
    if (segment == nullptr) segment = static_cast<StimSegmentRecord*>(Tree::Create(PgfBase::PgfPoolTree, channel));
    if (segment == nullptr) {
      SetPgfReply("segment not created");
      return false;
    }
    *segment = copy.segments[static_cast<size_t>(j - 1)];
  }
  while (Tree::Entries(channel) > segments) {
    void* last = Tree::Get(channel, Tree::Entries(channel));
    PgfBase::DeleteRecord(last);
  }
  return true;
}

}  // namespace

void DoSetPGF() {
  if (BatchComm::Error != 0) return;
  if (StimBase::State.Acquiring) {
    // The sequence of a running series is not rebuilt under it.
    SetPgfReply("status_acquiring");
    return;
  }
  char token[128] = {};
  char name[128] = {};
  if (!NextToken(token) || !WordIs(token, "TARGET=") || !NextToken(name)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  StimulationRecord* target = PgfProcs::FindSequence(Strings::CStr::Z(name));
  if (target == nullptr) {
    SetPgfReply("target not found");
    return;
  }
  // Clause by clause, each copied as soon as it is read: a clause that
  // fails ends the command and leaves the clauses before it in place; the
  // answer then says how many took effect.
  int32_t applied = 0;
  bool ended = false;  // the line ended after the last clause
  for (;;) {
    if (!NextClause(token)) {
      ended = BatchComm::Error == 0;
      break;
    }
    int32_t n = 0;
    ChannelCopy copy;
    if (!WordIs(token, "SOURCE=") || !NextToken(name) || !NextToken(token) || !WordIs(token, "CHANNEL=") ||
        !BatchComm::GetNextNumber(n, 1, std::numeric_limits<int32_t>::max()) || !NextToken(token) ||
        !WordIs(token, "DAC=") || !BatchComm::GetNextNumber(copy.dac, 0, 32767) || !NextToken(token) ||
        !WordIs(token, "ADC=") || !BatchComm::GetNextNumber(copy.adc, 0, 32767)) {
      if (BatchComm::Error == 0) BatchComm::Error = BatchComm::ErrSyntax;
      break;
    }
    const StimulationRecord* source = PgfProcs::FindSequence(Strings::CStr::Z(name));
    if (source == nullptr) {
      SetPgfReply("source not found");
      break;
    }
    const auto* channel = static_cast<const ChannelRecord*>(Tree::Get(source, n));
    if (channel == nullptr) {
      SetPgfReply("channel not found");
      break;
    }
    if (Tree::Entries(channel) == 0) {
      SetPgfReply("no segment found");
      break;
    }
    // Taken whole before the target changes: the source may be the very
    // channel the copy replaces.
    copy.channel = *channel;
    for (int32_t j = 1; j <= Tree::Entries(channel); ++j)
      copy.segments.push_back(*static_cast<const StimSegmentRecord*>(Tree::Get(channel, j)));
    if (!CopyChannel(copy, target, applied + 1)) break;
    ++applied;
  }
  if (applied == 0) {
    if (ended) BatchComm::Error = BatchComm::ErrSyntax;  // no clause at all
    StimGen::InvalidateSeq();
    PgfBase::UpdateAll();
    return;
  }
  // A command that failed after some of its clauses took effect answers
  // with their number, behind its error word or reply: the partner's line
  // was neither applied whole nor left without effect.
  const bool partly = !ended;
  // Only a command that ended normally leaves the target exactly the
  // channels it set.
  if (ended) {
    while (Tree::Entries(target) > applied) {
      void* last = Tree::Get(target, Tree::Entries(target));
      PgfBase::DeleteRecord(last);
    }
  }
  bool showWarnings = false;
  bool changeAnswer = true, changed = false;
  if (!CheckStim::Check(PgfBase::PgfPoolTree, target, showWarnings, false, false)) {
    SetPgfReply("invalid");
  } else if (!CheckStim::CheckSampleInterval(target, false, changeAnswer, changed)) {
    // Without asking it repairs durations that are no multiple of the
    // interval; a channel of fewer than 2 points needs the user's consent,
    // so the sequence stays refused, its reason in the Notebook.
    TermIO::WriteAlertLine(Strings::CStr(CheckStim::ErrorMessage, sizeof CheckStim::ErrorMessage));
    SetPgfReply("invalid");
  } else {
    State().PoolModified = true;
  }
  if (partly) {
    if (BatchComm::OutputString[0] == 0) {
      SetPgfReply("");
    } else {
      Append(", ");
    }
    Append("clauses applied: " + std::to_string(applied));
  }
  StimGen::InvalidateSeq();
  PgfBase::UpdateAll();
}

// ---- login ----

void NewLoginKey() {
  const double now = BatchComm::Now();
  Random::Init(static_cast<int32_t>(-std::trunc(std::fmod(now * 1000.0, 2147483647.0))), 1);
  LoginKey = static_cast<uint16_t>(std::trunc(65336.0 * Random::Random()));
  KeyTimeout = now + 60.0;
}

void Decrypt(Strings::Str text, int32_t& length) {
  int32_t n = std::min(length, text.cap);
  auto* bytes = reinterpret_cast<uint8_t*>(text.p);
  int32_t i = 0;
  for (int32_t j = 0; j <= n - 1; j += 2) {
    int32_t value = bytes[j] - 64;
    if (j + 1 <= n - 1) value += 16 * (bytes[j + 1] - 64);
    bytes[i++] = static_cast<uint8_t>(value & 0xFF);
  }
  n = i;
  for (int32_t k = 0; k < n; ++k) bytes[k] ^= static_cast<uint8_t>(k % 2 == 0 ? LoginKey & 0xFF : LoginKey >> 8);
  if (n < text.cap) text.p[n] = 0;
  length = n;
}

std::string Encrypt(const std::string& plain, uint16_t key) {
  std::string out;
  for (size_t k = 0; k < plain.size(); ++k) {
    const uint8_t b = static_cast<uint8_t>(plain[k]) ^ static_cast<uint8_t>(k % 2 == 0 ? key & 0xFF : key >> 8);
    out += static_cast<char>((b & 15) + 64);
    out += static_cast<char>((b >> 4) + 64);
  }
  return out;
}

void DoLogin() {
  if (BatchComm::Error != 0) return;
  if (BatchComm::Now() > KeyTimeout) {
    Reply("Login invalid");
    return;
  }
  char user[128] = {};
  char password[128] = {};
  int32_t userLength = 0, passwordLength = 0;
  if (!BatchComm::GetNextString(user, sizeof user, userLength) ||
      !BatchComm::GetNextString(password, sizeof password, passwordLength)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  Decrypt(user, userLength);
  Decrypt(password, passwordLength);
  const Strings::CStr u(user), p(password);
  const bool ok = loginProc != nullptr ? loginProc(u, p) : Login::Login(u, p);
  Reply(ok ? "Login Succeeded" : "Login failed");
}

void SetLoginProcs(GlpProc isGlp, LoginProc login) {
  glpProc = isGlp;
  loginProc = login;
}

void SetIdleProc(IdleProc idle) { idleProc = idle; }
void IdleWait() {
  if (idleProc != nullptr)
    idleProc();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// ---- start ----

void InitModule() {
  LoginKey = 0;
  KeyTimeout = 0.0;
}

void InitModules() {
  InitModule();
  BatchComm::InitModule();
  TvnCommIO::InitModule();
  TvnCommProcs::InitModule();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  BatchComm::ModuleInit();
  TvnCommIO::ModuleInit();
  Random::ModuleInit();
  TvnCommProcs::ModuleInit();
  InitModules();
}

}  // namespace TvnComm
