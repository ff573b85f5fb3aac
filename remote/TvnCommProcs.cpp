// TvnCommProcs: see TvnCommProcs.h.
#include "remote/TvnCommProcs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/control/Amplifier.h"
#include "config/window/SetupDialog.h"
#include "base/Bytes.h"
#include "base/Decode.h"
#include "base/IOLinks.h"
#include "base/RealTime.h"
#include "base/SysLib.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "files/MarkerDialog.h"
#include "files/MarkerProcs.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "remote/BatchComm.h"
#include "remote/TvnCommIO.h"
#include "hooks/RunControl.h"
#include "hooks/WindowTargets.h"
#include "analysis/OnlineRun.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "lab/probes/ProbeSelector.h"
#include "replay/TreeProcs.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "stimulus/PgfProcs.h"
#include "numerics/VectorInt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModMenus.h"

namespace TvnCommProcs {

namespace {

constexpr int32_t kMaxIndex = std::numeric_limits<int32_t>::max();
// Texts of labels and comments are read with room for 399 characters.
constexpr int32_t kTextCapacity = 400;
constexpr int32_t kSwitchCapacity = 32;
constexpr int32_t kMarkerTextCapacity = 80;
constexpr int32_t kTimeCapacity = 32;
constexpr int32_t kSolutionNameCapacity = 256;
constexpr int32_t kMessageCapacity = 256;

TreeDefs::TreeHandle& H() { return StimBase::State.DataFile; }
bool FileOpen() { return H().DataFileRec.isOpen; }

void Append(const std::string& text) { Strings::Concat(BatchComm::OutputString, Strings::CStr::Of(text)); }
void Start(const char* head) { BatchComm::StartReply(Strings::CStr::Z(head)); }

// A record text of fixed length: up to its first 0 byte or its full length.
std::string FieldText(const char* field, size_t length) { return std::string(field, strnlen(field, length)); }

// A text that goes out between double quotes: FALSE, with the answer
// refused, when it holds a double quote (it would end the text early).
bool CanQuote(const char* head, const std::string& text) {
  if (BatchComm::Quotable(Strings::CStr::Of(text))) return true;
  BatchComm::RefuseUnquotable(Strings::CStr::Z(head));
  return false;
}

// Copies text into a fixed-length record text, cut to its length, the rest
// cleared.
void SetField(char* field, size_t length, const char* text, int32_t count) {
  std::memset(field, 0, length);
  std::memcpy(field, text, std::min(length, static_cast<size_t>(std::max(count, 0))));
}

bool IsTrue(const char* word) {
  static constexpr char kTrue[] = "TRUE";
  if (std::strlen(word) != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(word[i])) != kTrue[i]) return false;
  return true;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  const size_t n = std::strlen(b);
  if (std::strlen(a) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The label of a target by its level (the root has one text for both).
struct TextField {
  char* p = nullptr;
  size_t length = 0;
};
TextField LabelOf(void* target, int32_t level) {
  switch (level) {
    case 0: return {static_cast<ViveroRootRecord*>(target)->RootText, sizeof ViveroRootRecord::RootText};
    case 1: return {static_cast<GroupRecord*>(target)->Label, sizeof GroupRecord::Label};
    case 2: return {static_cast<SeriesRecord*>(target)->Label, sizeof SeriesRecord::Label};
    case 3: return {static_cast<SweepRecord*>(target)->Label, sizeof SweepRecord::Label};
    default: return {static_cast<TraceRecord*>(target)->Label, sizeof TraceRecord::Label};
  }
}
// The comment of a target; none (nullptr) for sweeps and traces.
TextField CommentOf(void* target, int32_t level) {
  switch (level) {
    case 0: return {static_cast<ViveroRootRecord*>(target)->RootText, sizeof ViveroRootRecord::RootText};
    case 1: return {static_cast<GroupRecord*>(target)->GroupText, sizeof GroupRecord::GroupText};
    case 2: return {static_cast<SeriesRecord*>(target)->Comment, sizeof SeriesRecord::Comment};
    default: return {};
  }
}

// Reads a target and the text that follows it. FALSE when either fails;
// reading the text sets the syntax error, a failed target keeps the
// reader's error (none without an open file).
bool TargetAndText(void*& target, int32_t& level, char* text, int32_t& count, bool& targetRead) {
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;
  targetRead = ExtractPulTarget(group, series, sweep, trace, level, target);
  if (!targetRead) return false;
  if (!BatchComm::GetNextString(text, kTextCapacity, count)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return false;
  }
  return true;
}

// Every failed argument of the marker commands is a syntax error, also
// where the reader found a number out of range.
bool ArgumentsRead(bool ok) {
  if (!ok) BatchComm::Error = BatchComm::ErrSyntax;
  return ok;
}

bool ReadText(char* text, int32_t capacity, int32_t& count) {
  return BatchComm::Error == 0 && BatchComm::GetNextString(text, capacity, count);
}

void AddTheMarker(uint8_t kind, int32_t trace, double time, const char* text) {
  int32_t index = 0;
  char message[kMessageCapacity] = {};
  if (MarkerDialog::AddMarker(kind, trace, time, Strings::CStr::Z(text), index, message))
    Append("Done");
  else
    Append("failed: " + FieldText(message, sizeof message));
}

}  // namespace

// ---- data-tree targets ----

bool ExtractPulTarget(GroupRecord*& group, SeriesRecord*& series, SweepRecord*& sweep, TraceRecord*& trace,
                      int32_t& level, void*& target) {
  group = nullptr;
  series = nullptr;
  sweep = nullptr;
  trace = nullptr;
  level = 0;
  target = nullptr;
  if (!FileOpen()) {
    Append("invalid (no file)");
    return false;
  }
  int32_t g = 0, s = 0, w = 0, t = 0;
  if (!BatchComm::GetNextNumber(g, 1, kMaxIndex) || !BatchComm::GetNextNumber(s, 1, kMaxIndex) ||
      !BatchComm::GetNextNumber(w, 1, kMaxIndex) || !BatchComm::GetNextNumber(t, 1, kMaxIndex) ||
      !BatchComm::GetNextNumber(level, 0, 4))
    return false;
  group = static_cast<GroupRecord*>(Tree::Get(H().ViveroRoot, g));
  series = static_cast<SeriesRecord*>(Tree::Get(group, s));
  sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
  trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
  void* const byLevel[] = {H().ViveroRoot, group, series, sweep, trace};
  target = byLevel[level];
  if (target == nullptr) {
    BatchComm::Error = BatchComm::ErrRange;
    return false;
  }
  return true;
}

void AppendCurrentTarget(Strings::Str text) {
  const auto& h = H();
  std::string t;
  for (const void* node : {static_cast<const void*>(h.Group), static_cast<const void*>(h.Series),
                           static_cast<const void*>(h.Sweep), static_cast<const void*>(h.Trace)})
    t += std::to_string(Tree::GetEntry(node)) + ",";
  t += std::to_string(h.TargetLevel);
  Strings::Concat(text, Strings::CStr::Of(t));
}

void GetTarget() {
  Start("GetTarget  ");
  if (BatchComm::Error != 0) return;
  if (!FileOpen())
    Append("invalid (no file)");
  else
    AppendCurrentTarget(BatchComm::OutputString);
}

void GetChildren() {
  Start("GetChildren  ");
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;
  int32_t level = 0;
  void* target = nullptr;
  if (ExtractPulTarget(group, series, sweep, trace, level, target)) Append(std::to_string(Tree::Entries(target)));
}

void GetLabel() {
  Start("GetLabel  ");
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;
  int32_t level = 0;
  void* target = nullptr;
  if (!ExtractPulTarget(group, series, sweep, trace, level, target)) return;
  const TextField f = LabelOf(target, level);
  const std::string label = FieldText(f.p, f.length);
  if (!CanQuote("GetLabel  ", label)) return;
  Append("\"" + label + "\"");
}

void SetLabel() {
  Start("SetLabel  ");
  void* target = nullptr;
  int32_t level = 0;
  char text[kTextCapacity] = {};
  int32_t count = 0;
  bool targetRead = false;
  if (TargetAndText(target, level, text, count, targetRead)) {
    const TextField f = LabelOf(target, level);
    SetField(f.p, f.length, text, count);
    Append("Done");
  } else if (targetRead) {
    return;  // the text is missing: nothing is redrawn
  }
  TreeProcs::UpdateTreeWindow();
  TreeProcs::UpdateParameters();
}

void GetComment() {
  Start("GetComment  ");
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;
  int32_t level = 0;
  void* target = nullptr;
  if (!ExtractPulTarget(group, series, sweep, trace, level, target)) return;
  Append("\"");
  const TextField f = CommentOf(target, level);
  if (f.p == nullptr) {
    BatchComm::Error = BatchComm::ErrRange;
    return;
  }
  const std::string comment = FieldText(f.p, f.length);
  if (!CanQuote("GetComment  ", comment)) return;
  Append(comment + "\"");
}

void SetComment() {
  Start("SetComment  ");
  void* target = nullptr;
  int32_t level = 0;
  char text[kTextCapacity] = {};
  int32_t count = 0;
  bool targetRead = false;
  if (TargetAndText(target, level, text, count, targetRead)) {
    const TextField f = CommentOf(target, level);
    if (f.p == nullptr) {
      BatchComm::Error = BatchComm::ErrRange;
      return;
    }
    SetField(f.p, f.length, text, count);
    Append("Done");
  } else if (targetRead) {
    return;
  }
  TreeProcs::UpdateParameters();
}

void SetTarget() {
  Start("SetTarget  ");
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  TraceRecord* trace = nullptr;
  int32_t level = 0;
  void* target = nullptr;
  if (!ExtractPulTarget(group, series, sweep, trace, level, target)) return;
  char show[kSwitchCapacity] = {};
  char analyse[kSwitchCapacity] = {};
  int32_t n = 0;
  if (!BatchComm::GetNextString(show, sizeof show, n) || !BatchComm::GetNextString(analyse, sizeof analyse, n)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  const bool doShow = IsTrue(show);
  const bool doAnalyse = IsTrue(analyse);
  TreeProcs::NewSelection(target, false);
  if (doShow) {
    // A trace is analysed once, below: the display route would analyse its
    // sweep as well, and the sweep would count twice in the analysis.
    const bool traceAnalysis = doAnalyse && level == 4;
    if (!TreeProcs::ShowSelection(doAnalyse && !traceAnalysis)) {
      Append("failed");
      return;
    }
    if (traceAnalysis) {
      const auto& h = H();
      OnlineRun::OfflineAnalysis(h.Series, h.Sweep, h.Stimulation, false, true);
    }
    // The display route moves the selection along the sweeps it draws; the
    // target stays the one the partner set, which a later "Export" takes.
    if (H().Target != target) TreeProcs::NewSelection(target, false);
  }
  Append("Done");
}

void NotifyExternal() {
  if (!Setup::Settings.BatchCommSync || !FileOpen()) return;
  char text[128] = "TargetSelected  ";
  AppendCurrentTarget(text);
  TvnCommIO::WriteToOutFile(text, true, -1);
}

// ---- markers ----

bool MarkerCheckTime(const char* text, int32_t count, double& time) {
  time = 0.0;
  // A text of a time's length that is no time is refused: read as the time
  // reader reads it, it would be midnight, another day, or the hours of a
  // date without milliseconds (19 characters) taken for a time of day. The
  // lengths keep the forms apart: a date (at most 11 characters) reaches 20
  // only with its whole time of day, and a time of day reaches 8 only with
  // its seconds.
  const Strings::CStr given = Strings::CStr::Z(text);
  if (count >= 20) {
    if (!RealTime::IsDate(given)) {
      BatchComm::Error = BatchComm::ErrSyntax;
      return false;
    }
    time = RealTime::FromDate(given);
  } else if (count >= 8) {
    if (!RealTime::IsTimeOfDay(given)) {
      BatchComm::Error = BatchComm::ErrSyntax;
      return false;
    }
    time = RealTime::FromTime(given);
  } else if (count == 0 || (count == 1 && text[0] == '0')) {
    time = RealTime::GetTime();
  } else {
    BatchComm::Error = BatchComm::ErrSyntax;
    return false;
  }
  return true;
}

bool MarkerCheckInternal(const char* word, bool& internal) {
  internal = EqualsIgnoringCase(word, "INTERNAL");
  if (internal || EqualsIgnoringCase(word, "EXTERNAL")) return true;
  BatchComm::Error = BatchComm::ErrSyntax;
  return false;
}

void GetMarker() {
  Start("GetMarker  ");
  int32_t n = 0;
  if (!ArgumentsRead(BatchComm::GetNextNumber(n, 0, kMaxIndex))) return;
  if (n == 0) {
    Append(std::to_string(MarkerProcs::GetEntries()));
    return;
  }
  char text[80] = {};
  if (MarkerProcs::GetMarkerText(n - 1, text)) {
    if (CanQuote("GetMarker  ", FieldText(text, sizeof text))) Append("\"" + FieldText(text, sizeof text) + "\"");
  } else
    Append("not found");
}

void SetMarkerGeneral() {
  Start("SetMarkerGeneral  ");
  char timeText[kTimeCapacity] = {};
  char text[kMarkerTextCapacity] = {};
  int32_t timeCount = 0, count = 0, trace = 0;
  if (!ArgumentsRead(ReadText(timeText, kTimeCapacity, timeCount) && BatchComm::GetNextNumber(trace, 0, 128) &&
                     ReadText(text, kMarkerTextCapacity, count)))
    return;
  double time = 0.0;
  if (!MarkerCheckTime(timeText, timeCount, time)) return;
  AddTheMarker(0, trace, time, text);
}

void SetMarkerSolutionIndex() {
  Start("SetMarkerSolutionIndex  ");
  char timeText[kTimeCapacity] = {};
  char side[kSwitchCapacity] = {};
  char text[kMarkerTextCapacity] = {};
  int32_t timeCount = 0, sideCount = 0, count = 0, trace = 0, index = 0;
  if (!ArgumentsRead(ReadText(timeText, kTimeCapacity, timeCount) && BatchComm::GetNextNumber(trace, 0, 128) &&
                     BatchComm::GetNextNumber(index, -kMaxIndex, kMaxIndex) &&
                     ReadText(side, kSwitchCapacity, sideCount) && ReadText(text, kMarkerTextCapacity, count)))
    return;
  double time = 0.0;
  bool internal = false;
  if (!MarkerCheckTime(timeText, timeCount, time) || !MarkerCheckInternal(side, internal)) return;
  auto& s = Setup::Settings;
  if (s.Probes >= 1) {
    char message[kMessageCapacity] = {};
    if (!ProbeSelector::ProcessSolutionIndex(trace, index, internal, message)) {
      Append("failed: " + FieldText(message, sizeof message));
      return;
    }
  } else {
    if (trace > 8) {
      BatchComm::Error = BatchComm::ErrRange;
      return;
    }
    int32_t* entries = internal ? s.IntSols : s.ExtSols;
    const int32_t first = trace == 0 ? 1 : trace;
    const int32_t last = trace == 0 ? 8 : trace;
    for (int32_t n = first; n <= last; ++n) entries[n - 1] = index;
    IOControls::UpdateSolutions(false, false);
  }
  AddTheMarker(1, trace, time, text);
}

void SetMarkerSolutionValue() {
  Start("SetMarkerSolutionValue  ");
  char timeText[kTimeCapacity] = {};
  char name[kSolutionNameCapacity] = {};
  char side[kSwitchCapacity] = {};
  char text[kMarkerTextCapacity] = {};
  int32_t timeCount = 0, nameCount = 0, sideCount = 0, count = 0, trace = 0;
  double value = 0.0;
  if (!ArgumentsRead(ReadText(timeText, kTimeCapacity, timeCount) && BatchComm::GetNextNumber(trace, 0, 128) &&
                     ReadText(name, kSolutionNameCapacity, nameCount) && BatchComm::GetNextReal(value) &&
                     ReadText(side, kSwitchCapacity, sideCount) && ReadText(text, kMarkerTextCapacity, count)))
    return;
  double time = 0.0;
  bool internal = false;
  if (!MarkerCheckTime(timeText, timeCount, time) || !MarkerCheckInternal(side, internal)) return;
  char message[kMessageCapacity] = {};
  if (!ProbeSelector::ProcessSolutionValue(trace, value, internal, name, message)) {
    Append("failed: " + FieldText(message, sizeof message));
    return;
  }
  AddTheMarker(2, trace, time, text);
}

void ListEventsToNotebook() { MarkerProcs::ListToNotebook(nullptr, false); }
void ListMarkerToNotebook() { MarkerProcs::ListToNotebook(nullptr, true); }

// ---- protocols, sequences and the program ----

bool MenuStateIsValid = false;
int32_t OldMenuState = 0;

namespace {

// The name argument of the pool commands; a missing or empty one is a
// syntax error.
bool ReadName(char* name, int32_t capacity) {
  int32_t count = 0;
  if (BatchComm::Error == 0 && BatchComm::GetNextString(name, capacity, count) && count > 0) return true;
  BatchComm::Error = BatchComm::ErrSyntax;
  return false;
}

}  // namespace

bool StopProcessing() {
  if (BatchComm::Error != 0) return true;
  if (StimBase::State.Acquiring) {
    Append("status_acquiring");
    return true;
  }
  if (StimBase::State.ProtocolRunning) {
    Append("status_executing");
    return true;
  }
  return false;
}

bool SequenceBusy() {
  if (!StimBase::State.Acquiring) return false;
  Append("status_acquiring");
  return true;
}

namespace {

// The imaging application sets the ROI count of a sequence it was asked to
// start before it answers with "ExecuteSequence": while a series waits for
// that answer nothing is played yet, so its sequence may still change.
bool ImagingSequenceBusy() {
  if (StimRun::AqDescr.ProtocolState != 0) return false;
  return SequenceBusy();
}

}  // namespace

void ExecuteProtocol() {
  Start("ExecuteProtocol  ");
  if (StopProcessing()) return;
  char name[40] = {};
  if (!ReadName(name, sizeof name)) return;
  int32_t position = 0;
  if (!ProtProcs::FindProtocolByName(Strings::CStr::Z(name), position, 0)) {
    Append("not_found");
    return;
  }
  // A partner may not start programs: a protocol that would (itself or
  // through a protocol it chains to) is not started at all. The run
  // started is marked as the partner's, so that a Launch it reaches in a
  // way not seen here is refused as well.
  const ProtBase::EventRecord* launch = ProtRun::FindLaunch(ProtProcs::ProtocolAt(position));
  if (launch != nullptr) {
    ProtRun::RefuseLaunch(launch->Params.Text);
    Append("failed");
    return;
  }
  char message[128] = {};
  ProtRun::PartnerStarting = true;
  const bool started = RunControl::ExecProtocol(position, message);
  ProtRun::PartnerStarting = false;
  Append(started ? "Done" : "failed");
}

void ExecuteSequence() {
  Start("ExecuteSequence  ");
  if (StimRun::AqDescr.ProtocolState == 0 && StopProcessing()) return;
  char name[32] = {};
  if (!ReadName(name, sizeof name)) return;
  StimulationRecord* sequence = PgfDialog::FindSequence(Strings::CStr::Z(name));
  if (sequence == nullptr) {
    Append("not_found");
    return;
  }
  RunControl::UpdateSeqPool(sequence);
  Append(ProtRun::StartSeq(sequence, true, true) ? "Done" : "failed");
}

void SelectSequence() {
  Start("SelectSequence  ");
  if (StopProcessing()) return;
  char name[32] = {};
  if (!ReadName(name, sizeof name)) return;
  StimulationRecord* sequence = PgfDialog::FindSequence(Strings::CStr::Z(name));
  if (sequence == nullptr) {
    Append("not_found");
    return;
  }
  RunControl::UpdateSeqPool(sequence);
  Append(PgfDialog::GetCurrentSequence() == sequence ? "Done" : "failed");
}

void DeleteSequence() {
  Start("DeleteSequence  ");
  if (StopProcessing()) return;
  char name[32] = {};
  if (!ReadName(name, sizeof name)) return;
  StimulationRecord* sequence = PgfDialog::FindSequence(Strings::CStr::Z(name));
  if (sequence == nullptr) {
    Append("not_found");
    return;
  }
  void* pool = PgfBase::PgfPoolRoot;
  const int32_t count = Tree::Entries(pool);
  if (count <= 1) {
    Append("last_entry");
    return;
  }
  // The Control window and the editor show the pool sequence at a position:
  // keep them on the sequence they show, or on the deleted one's neighbour.
  const StimulationRecord* current = PgfDialog::GetCurrentSequence();
  const int32_t at = Tree::GetEntry(sequence);
  const void* keep = current != nullptr && current != sequence ? static_cast<const void*>(current)
                                                               : Tree::Get(pool, at < count ? at + 1 : at - 1);
  PgfBase::DeleteRecord(sequence);
  StimGen::InvalidateSeq();
  RunControl::DoBeginSeqScroll();
  PgfProcs::CheckScrollOffset(Tree::GetEntry(keep));
  RunControl::UpdatePGFPool();
  PgfBase::UpdateCartoon();
  Append("Done");
}

void HardwareAccess() {
  Start("HardwareAccess  ");
  if (StopProcessing()) return;
  char word[32] = {};
  if (!ReadName(word, sizeof word)) return;
  if (EqualsIgnoringCase(word, "OPEN")) {
    StimBase::State.HardwareAccess = true;
  } else if (EqualsIgnoringCase(word, "CLOSE")) {
    StimBase::State.HardwareAccess = false;
  } else {
    Append("not_found");
    return;
  }
  Append("Done");
}

void ListProtocols() {
  Start("ListProtocols  ");
  if (BatchComm::Error != 0) return;
  std::string list;
  for (int32_t i = 1; ProtBase::ProtocolRoot != nullptr && Tree::Get(ProtBase::ProtocolRoot, i) != nullptr; ++i) {
    const auto* p = static_cast<const ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, i));
    const std::string name = FieldText(p->Name, sizeof p->Name);
    if (!CanQuote("ListProtocols  ", name)) return;
    list += std::string(i > 1 ? "," : "") + "\"" + name + "\"";
  }
  Append(list);
}

void ListSequences() {
  Start("ListSequences  ");
  if (BatchComm::Error != 0) return;
  std::string list;
  for (int32_t i = 1; PgfBase::PgfPoolRoot != nullptr && Tree::Get(PgfBase::PgfPoolRoot, i) != nullptr; ++i) {
    const auto* q = static_cast<const StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i));
    const std::string name = FieldText(q->EntryName, sizeof q->EntryName);
    if (!CanQuote("ListSequences  ", name)) return;
    list += std::string(i > 1 ? "," : "") + "\"" + name + "\"";
  }
  Append(list);
}

void SetDovurMode() {
  Start("SetDovurMode  ");
  char word[kTextCapacity] = {};
  int32_t count = 0;
  if (!BatchComm::GetNextString(word, sizeof word, count)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  struct Mode {
    const char* word;
    bool noise;
    uint8_t type;
  };
  static constexpr Mode kModes[] = {{"NOPULSE", false, 0}, {"SINGLE", false, 1}, {"DOUBLE", false, 2},
                                    {"RAMP", false, 3},    {"SERIES", false, 4}, {"NOISE", true, 0}};
  for (const Mode& m : kModes) {
    if (!EqualsIgnoringCase(word, m.word)) continue;
    Amplifier::SetDovurType(m.noise, m.type);
    Append("Done");
    return;
  }
  BatchComm::Error = BatchComm::ErrSyntax;
}

void SavePgfPool() {
  Start("SavePgfPool  ");
  if (BatchComm::Error != 0) return;
  // The pool file is written where the configured folders allow, and a
  // link in its place is refused rather than its target replaced.
  if (!TvnCommIO::PathAllowed(Strings::CStr(Setup::Settings.PgfFile))) {
    Strings::Assign(BatchComm::OutputString, "error_open_denied");
    return;
  }
  const bool refuse = IOLinks::RefuseLinks;
  IOLinks::RefuseLinks = true;
  const bool saved = PgfPool::Save();
  IOLinks::RefuseLinks = refuse;
  Append(saved ? "Done" : "ioerror");
}

void GetVersion() {
  Strings::AssignStd(BatchComm::OutputString,
                     "Version " + FieldText(StimBase::TextVersion, sizeof StimBase::TextVersion) + ", " +
                         FieldText(MacEnv::Notice, sizeof MacEnv::Notice));
}

void DisableUserActions() {
  // The partner takes over: a window left open is refused user input all the
  // same (UserActionsDisabled), and the oscilloscope that stays behind is shown.
  if (SetupDialog::Dialog.open) (void)SetupDialog::ExitDialog();
  (void)WindowTargets::ToOsci();  // as above
  StimBase::State.UserActionsDisabled = true;
  StimBase::State.SetupReadOnly = true;
  // The menus are disabled again, but a state already held is the one the
  // user had: keep it, or the enable would restore disabled menus.
  int32_t saved = 0;
  ModMenus::DisableAll(saved, false, true);
  if (!MenuStateIsValid) OldMenuState = saved;
  MenuStateIsValid = true;
}

void EnableUserActions() {
  if (MenuStateIsValid) {
    MenuStateIsValid = false;
    ModMenus::ReEnableAll(OldMenuState, true);
  }
  StimBase::State.UserActionsDisabled = false;
  FileIO::SetupReadOnly();
}

// ---- template blocks ----

alignas(16) char TempBuffer[TempBufferSize] = {};

bool ExtractPoolTarget(StimulationRecord*& sequence, ChannelRecord*& channel, StimSegmentRecord*& segment,
                       int32_t& level, void*& target) {
  sequence = nullptr;
  channel = nullptr;
  segment = nullptr;
  level = 0;
  target = nullptr;
  int32_t q = 0, c = 0, g = 0;
  if (!BatchComm::GetNextNumber(q, 1, kMaxIndex) || !BatchComm::GetNextNumber(c, 1, kMaxIndex) ||
      !BatchComm::GetNextNumber(g, 1, kMaxIndex) || !BatchComm::GetNextNumber(level, 0, 3))
    return false;
  sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, q));
  channel = static_cast<ChannelRecord*>(Tree::Get(sequence, c));
  segment = static_cast<StimSegmentRecord*>(Tree::Get(channel, g));
  void* const byLevel[] = {nullptr, sequence, channel, segment};
  target = byLevel[level];
  if (target == nullptr) {
    BatchComm::Error = BatchComm::ErrRange;
    return false;
  }
  return true;
}

bool SendBlock(const void* bytes, int32_t n) {
  Append(SysLib::IsLittleEndian() ? " 1, " : " 0, ");
  Append(std::to_string(2 * n) + ",");
  return BatchComm::CharToBinhex(bytes, BatchComm::OutputString, n);
}

void GetSeqBlock() {
  Start("GetSeqBlock  ");
  StimulationRecord* sequence = nullptr;
  ChannelRecord* channel = nullptr;
  StimSegmentRecord* segment = nullptr;
  int32_t level = 0;
  void* target = nullptr;
  if (!ExtractPoolTarget(sequence, channel, segment, level, target)) return;
  void* image = nullptr;
  if (!StimFile::RamToFile(target, level, image) || !SendBlock(image, StimFile::FileBlockSize(level)))
    BatchComm::Error = BatchComm::ErrRange;
}

void SetSeqBlock() {
  Start("SetSeqBlock  ");
  if (SequenceBusy()) return;
  StimulationRecord* sequence = nullptr;
  ChannelRecord* channel = nullptr;
  StimSegmentRecord* segment = nullptr;
  int32_t level = 0;
  void* target = nullptr;
  int32_t flag = 0, count = 0;
  if (!ExtractPoolTarget(sequence, channel, segment, level, target) || !BatchComm::GetNextNumber(flag, 0, 1) ||
      !BatchComm::GetNextNumber(count, 0, TempBufferSize - 1))
    return;
  // The characters are the raw rest of the line; no stale bytes of an
  // earlier block may reach the record.
  std::memset(TempBuffer, 0, sizeof TempBuffer);
  int32_t read = 0;
  if (!BatchComm::GetNextBlock(TempBuffer, TempBufferSize, read)) {
    if (BatchComm::InputString[BatchComm::InIndex] != 0) BatchComm::Error = BatchComm::ErrRange;  // too long
    return;
  }
  // The block must be the whole file record of the level.
  if (read != count || count != 2 * StimFile::FileBlockSize(level)) {
    BatchComm::Error = BatchComm::ErrRange;
    return;
  }
  BatchComm::BinhexToChar(TempBuffer, count);
  const bool swapped = (flag == 1) != SysLib::IsLittleEndian();
  if (!StimFile::FileToRam(TempBuffer, level, count / 2, swapped)) {
    BatchComm::Error = BatchComm::ErrRange;
    return;
  }
  switch (level) {
    case 1: *sequence = *reinterpret_cast<const StimulationRecord*>(TempBuffer); break;
    case 2: {
      // The editor's working fields are not part of the file form: they stay.
      ChannelRecord record = *reinterpret_cast<const ChannelRecord*>(TempBuffer);
      std::memcpy(record.WorkReals, channel->WorkReals, sizeof record.WorkReals);
      std::memcpy(record.WorkInts, channel->WorkInts, sizeof record.WorkInts);
      std::memcpy(record.WorkBytes, channel->WorkBytes, sizeof record.WorkBytes);
      *channel = record;
      break;
    }
    default: *segment = *reinterpret_cast<const StimSegmentRecord*>(TempBuffer); break;
  }
  // The sequence changed at any level: it must pass the validator again.
  sequence->Checking = false;
  StimBase::State.PoolModified = true;
  StimGen::InvalidateSeq();
  Append(std::to_string(level) + ", Done");
}

// ---- new sequences and the sequence check ----

namespace {

// A segment pair takes at least four characters of a line ("0,0" and a
// separator), so no line asks for more segments than this with a pair each.
constexpr int32_t kMaxSegmentsOfALine = BatchComm::TextCapacity / 4;

// Segment `index` of the copy's first channel gets the next pair of the line
// and its optional increments, which must follow directly at the read
// position. FALSE ends the values: `failed` tells whether the command fails
// (a missing duration only ends them, the sequence is still checked).
bool SetSegmentValues(const void* channel, int32_t index, bool& failed) {
  failed = false;
  double duration = 0.0, voltage = 0.0;
  if (!BatchComm::GetNextReal(duration)) {
    if (BatchComm::Error == 0) BatchComm::Error = BatchComm::ErrSyntax;
    return false;
  }
  failed = true;
  if (duration < 0.0) {
    BatchComm::Error = BatchComm::ErrRange;
    return false;
  }
  if (!BatchComm::GetNextReal(voltage)) {
    if (BatchComm::Error == 0) BatchComm::Error = BatchComm::ErrSyntax;
    return false;
  }
  auto* segment = static_cast<StimSegmentRecord*>(Tree::Get(channel, index));
  if (segment == nullptr) {
    Append("seg_not_found");
    return false;
  }
  segment->Duration = duration;
  segment->Voltage = voltage;
  double increment = 0.0;
  if (BatchComm::IsNext(6, "Tincr:")) {
    if (!BatchComm::GetNextReal(increment)) return false;
    segment->DeltaTIncrement = increment;
  }
  if (BatchComm::IsNext(6, "Vincr:")) {
    if (!BatchComm::GetNextReal(increment)) return false;
    segment->DeltaVIncrement = increment;
  }
  failed = false;
  return true;
}

bool ReadNameText(char (&name)[32]) {
  int32_t count = 0;
  if (BatchComm::Error != 0) return false;
  if (BatchComm::GetNextString(name, sizeof name, count) && count > 0) return true;
  BatchComm::Error = BatchComm::ErrSyntax;
  return false;
}

// Cuts the copy's channel to `segments`, or extends it with copies of the
// source channel's segment that ends the kept part.
bool FitSegments(const ChannelRecord* source, ChannelRecord* channel, int32_t segments) {
  Tree::TreeDescriptor* tree = PgfBase::PgfPoolTree;
  while (Tree::Entries(channel) > segments) {
    void* last = Tree::Get(channel, Tree::Entries(channel));
    Tree::Delete(tree, last);
  }
  const int32_t kept = Tree::Entries(channel);
  while (Tree::Entries(channel) < segments) {
    const int32_t n = Tree::Entries(channel) + 1;
    if (!Tree::Copy(tree, Tree::Get(source, kept), channel, n)) {
      Append("copy_seg_failed");
      return false;
    }
    if (Tree::Get(channel, n) == nullptr) {
      Append("seg_not_created");
      return false;
    }
  }
  return true;
}

}  // namespace

void NewSequence() {
  Start("NewSequence  ");
  if (BatchComm::Error != 0) return;
  char sourceName[32] = {};
  char newName[32] = {};
  double interval = 0.0;
  int32_t trigger = 0, sweeps = 0, segments = 0;
  if (!ReadNameText(sourceName) || !ReadNameText(newName) || !BatchComm::GetNextReal(interval)) {
    if (BatchComm::Error == 0) BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  if (interval < 0.0) {
    BatchComm::Error = BatchComm::ErrRange;
    return;
  }
  if (!BatchComm::GetNextNumber(trigger, 0, 3) || !BatchComm::GetNextNumber(sweeps, 1, kMaxIndex) ||
      !BatchComm::GetNextNumber(segments, 1, kMaxIndex))
    return;
  // Every channel of the copy gets this many segments before the values are
  // read; a count no line could give values for is refused before anything
  // is built.
  if (segments > kMaxSegmentsOfALine) {
    BatchComm::Error = BatchComm::ErrRange;
    return;
  }
  const size_t length = std::strlen(newName);
  if (newName[0] == ' ' || newName[length - 1] == ' ') {
    Append("illegal_name");
    return;
  }
  const StimulationRecord* source = PgfDialog::FindSequence(Strings::CStr::Z(sourceName));
  if (source == nullptr) {
    Append("source_not_found");
    return;
  }
  if (PgfDialog::FindSequence(Strings::CStr::Z(newName)) != nullptr) {
    Append("target_exists");
    return;
  }
  Tree::TreeDescriptor* tree = PgfBase::PgfPoolTree;
  void* pool = PgfBase::PgfPoolRoot;
  const int32_t position = Tree::Entries(pool) + 1;
  if (!Tree::Copy(tree, source, pool, position)) {
    Append("copy_failed");
    return;
  }
  auto* copy = static_cast<StimulationRecord*>(Tree::Get(pool, position));
  if (copy == nullptr) {
    Append("not_created");
    return;
  }
  StimBase::State.PoolModified = true;
  Strings::Assign(copy->EntryName, Strings::CStr::Z(newName));
  copy->Checking = false;
  copy->SweepInterval = interval;
  copy->NumberSweeps = sweeps;
  copy->ExtTrigger = static_cast<uint8_t>(trigger);
  bool failed = false;
  for (int32_t i = 1; !failed; ++i) {
    const auto* sourceChannel = static_cast<const ChannelRecord*>(Tree::Get(source, i));
    auto* channel = static_cast<ChannelRecord*>(Tree::Get(copy, i));
    if (sourceChannel == nullptr || channel == nullptr) break;
    failed = !FitSegments(sourceChannel, channel, segments);
  }
  if (!failed) {
    // The values end with the line: fewer pairs than segments leave the
    // rest as copied, and the sequence is still checked.
    const void* first = Tree::Get(copy, 1);
    for (int32_t i = 1; i <= segments; ++i)
      if (!SetSegmentValues(first, i, failed)) break;
  }
  if (!failed) {
    bool showWarnings = false;
    if (!CheckStim::Check(tree, copy, showWarnings, false, false)) {
      Append("not_valid");
      failed = true;
    }
  }
  PgfBase::InitSeqMenu(PgfDialog::GetCurrentSequence(), true);
  if (!failed) Append("Done");
}

void CheckStimulus() {
  Start("CheckSequence  ");
  if (BatchComm::Error != 0 || SequenceBusy()) return;
  char name[32] = {};
  int32_t count = 0;
  if (!BatchComm::GetNextString(name, sizeof name, count)) return;  // no name: the head alone
  if (count == 0) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  StimulationRecord* sequence = PgfDialog::FindSequence(Strings::CStr::Z(name));
  if (sequence == nullptr) {
    BatchComm::Error = BatchComm::ErrRange;
    return;
  }
  sequence->Checking = true;
  const uint32_t before = VectorInt::Checksum8(sequence, sizeof *sequence);
  auto refuse = [] {
    Append("error: \"" + FieldText(CheckStim::ErrorMessage, sizeof CheckStim::ErrorMessage) + "\"");
  };
  bool showWarnings = true;
  if (!CheckStim::Check(PgfBase::PgfPoolTree, sequence, showWarnings, false, true)) {
    refuse();
    return;
  }
  bool modified = VectorInt::Checksum8(sequence, sizeof *sequence) != before;
  bool changeAnswer = true, changed = false;
  if (!CheckStim::CheckSampleInterval(sequence, false, changeAnswer, changed)) {
    refuse();
    return;
  }
  modified = modified || changed;
  if (modified) StimBase::State.PoolModified = true;
  Append(modified ? "Modified" : "Passed");
  PgfBase::NeedsRedraw = true;
  PgfBase::InitAll(PgfDialog::GetCurrentSequence(), false, false);
  ModDialog::Update(PgfDialog::Dialog);
}

// ---- the imaging application ----

namespace {

// Reads the characters of a data block announced with `count` characters
// and decodes them into TempBuffer: 1 decoded, 0 no characters (the line
// ends without an error), -1 refused (error code set). The block must hold
// `items` 32-bit values, which are swapped to this processor's byte order.
int32_t ReadValueBlock(int32_t flag, int32_t count, int64_t items) {
  std::memset(TempBuffer, 0, sizeof TempBuffer);
  int32_t read = 0;
  if (!BatchComm::GetNextBlock(TempBuffer, TempBufferSize, read)) {
    if (BatchComm::InputString[BatchComm::InIndex] == 0) return 0;
    BatchComm::Error = BatchComm::ErrRange;
    return -1;
  }
  if (read != count || items > count / 8) {
    BatchComm::Error = BatchComm::ErrRange;
    return -1;
  }
  BatchComm::BinhexToChar(TempBuffer, count);
  if ((flag == 1) != SysLib::IsLittleEndian()) Bytes::SwapByte4Array(TempBuffer, TempBuffer, items);
  return 1;
}

template <typename T>
std::vector<T> BlockValues(int64_t items) {
  std::vector<T> values(static_cast<size_t>(items));
  if (items > 0) std::memcpy(values.data(), TempBuffer, static_cast<size_t>(items) * sizeof(T));
  return values;
}

void AppendRefusal(const char* message, size_t capacity) { Append("failed (" + FieldText(message, capacity) + ")"); }

}  // namespace

void ImagingGetVersion() {
  Start("ImagingGetVersion  ");
  int32_t major = 0, minor = 0;
  Photometry::ImagingGetVersion(major, minor);
  Append(std::to_string(major) + ", " + std::to_string(minor));
}

void ImagingReplyToGetVersion() {
  int32_t major = 0, minor = 0;
  if (BatchComm::GetNextNumber(major, 0, kMaxIndex) && BatchComm::GetNextNumber(minor, 0, kMaxIndex)) {
    if (Setup::Settings.ImagingKind != 0) Photometry::QuorlinCheckVersion(major, minor);
    return;
  }
  Start("ImagingGetVersion  ");
  BatchComm::Error = BatchComm::ErrSyntax;
}

void ImagingSetSeriesROI() {
  Start("ImagingSetSeriesROI  ");
  int32_t group = 0, series = 0, offline = 0, rois = 0, offset = 0, values = 0, flag = 0, count = 0;
  if (!BatchComm::GetNextNumber(group, 0, kMaxIndex) || !BatchComm::GetNextNumber(series, 0, kMaxIndex) ||
      !BatchComm::GetNextNumber(offline, 0, 1) || !BatchComm::GetNextNumber(rois, 0, 6) ||
      !BatchComm::GetNextNumber(offset, 0, kMaxIndex) || !BatchComm::GetNextNumber(values, 0, kMaxIndex) ||
      !BatchComm::GetNextNumber(flag, 0, 1) || !BatchComm::GetNextNumber(count, 0, TempBufferSize - 1))
    return;
  if (ReadValueBlock(flag, count, values) != 1) return;
  const std::vector<float> roi = BlockValues<float>(values);
  char message[128] = {};
  if (Photometry::ImagingSetSeriesROI(group, series, offline == 1, rois, offset, values, roi.data(), message))
    Append("Done");
  else
    AppendRefusal(message, sizeof message);
}

void ImagingSetHisto() {
  Start("ImagingSetHisto  ");
  int32_t n[8] = {};
  const int32_t lowest[8] = {0, 0, 1, 0, 1, 1, 1, 1};
  for (int32_t i = 0; i < 8; ++i)
    if (!BatchComm::GetNextNumber(n[i], lowest[i], kMaxIndex)) return;
  double value = 0.0;
  int32_t flag = 0, count = 0;
  if (!BatchComm::GetNextReal(value) || !BatchComm::GetNextNumber(flag, 0, 1) ||
      !BatchComm::GetNextNumber(count, 0, TempBufferSize - 1))
    return;
  const int64_t items = static_cast<int64_t>(n[5]) * n[7];
  if (ReadValueBlock(flag, count, items) != 1) return;
  const std::vector<int32_t> counts = BlockValues<int32_t>(items);
  char message[128] = {};
  if (Photometry::ImagingSetHisto(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], value, counts.data(), message))
    Append("Done");
  else
    AppendRefusal(message, sizeof message);
}

void ImagingSetRange() {
  double range = 0.0;
  // A range written "1,5" is refused, not taken as 1.
  if (BatchComm::GetNextReal(range) && !BatchComm::DecimalCommaFollows()) {
    Photometry::ImagingSetRoiRange(range);
    return;
  }
  Start("ImagingSetRange  ");
  BatchComm::Error = BatchComm::ErrSyntax;
}

void ImagingSetOverlapReadout() {
  int32_t on = 0;
  if (!BatchComm::GetNextNumber(on, 0, 1)) {
    Start("ImagingSetOverlapReadout failed");
    return;
  }
  Start(on == 1 ? "ImagingSetOverlapReadout 1, Done" : "ImagingSetOverlapReadout 0, Done");
  PhotometryPgf::DoEnableOverlapReadout(on == 1);
}

void ImagingUpdateBinningModes() {
  int32_t modes = 0;
  if (!BatchComm::GetNextNumber(modes, 0, 5)) return;
  // All labels are read before any is set. A label that is there but cannot
  // be read (longer than a label holds, an open quote) is refused, not cut
  // with its rest taken as the next label; so is a value behind the last
  // label, which an unquoted label with a comma in it leaves. Labels missing
  // at the line's end keep theirs.
  char labels[5][8] = {};
  int32_t counts[5] = {};
  for (int32_t i = 0; i < modes; ++i) {
    if (!BatchComm::GetNextString(labels[i], sizeof labels[i], counts[i]) && !BatchComm::LineEnded()) {
      BatchComm::Error = BatchComm::ErrSyntax;
      return;
    }
  }
  char rest[8] = {};
  int32_t n = 0;
  if (BatchComm::GetNextString(rest, sizeof rest, n) || !BatchComm::LineEnded()) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  Start(("ImagingUpdateBinningModes " + std::to_string(modes) + ", Done").c_str());
  for (int32_t i = 0; i < modes; ++i) {
    if (counts[i] > 0) PhotometryPgf::SetBinningLabel(i, labels[i], counts[i]);
  }
  PhotometryPgf::UpdateBinningModes(modes);
}

namespace {

// The most imaging cycles a sequence is built with.
constexpr double kMaxImagingCycles = 1000000.0;

// A value rounded to a whole number, held to the 32-bit range.
int32_t Whole(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(value, -2147483648.0, 2147483647.0)));
}

// The sequence named on the line with its imaging parameters; FALSE with
// "not_found" appended, or with the syntax error for a missing name.
bool ImagingSequence(char (&name)[32], StimulationRecord*& sequence, PhotometryPgf::ImagingParams& params) {
  int32_t count = 0;
  if (!BatchComm::GetNextString(name, sizeof name, count) || count == 0) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return false;
  }
  sequence = PgfDialog::FindSequence(Strings::CStr::Z(name));
  if (!PhotometryPgf::GetImagingParameters(sequence, false, params)) {
    Append("not_found");
    return false;
  }
  return true;
}

std::string Scientific12(double value) {
  char text[40] = {};
  Decode::Scientific(value, text, 18);
  std::string t = text;
  t.erase(0, t.find_first_not_of(' '));
  return t;
}

}  // namespace

void ImagingPrimeSeq() {
  Start("ImagingPrimeSeq  ");
  if (ImagingSequenceBusy()) return;
  char name[32] = {};
  StimulationRecord* sequence = nullptr;
  PhotometryPgf::ImagingParams p;
  if (!ImagingSequence(name, sequence, p)) return;
  bool wavelengthsChanged = false;
  for (;;) {
    char keyword[256] = {};
    int32_t count = 0;
    if (!BatchComm::GetNextString(keyword, sizeof keyword, count) || count == 0) {
      // Only the end of the line ends the pairs: a keyword that cannot be
      // read whole refuses them all.
      if (count > 0 || !BatchComm::LineEnded()) {
        BatchComm::Error = BatchComm::ErrSyntax;
        return;
      }
      break;
    }
    double value = 0.0;
    if (!BatchComm::GetNextReal(value)) {
      BatchComm::Error = BatchComm::ErrSyntax;
      return;
    }
    struct Real {
      const char* word;
      double* field;
      bool wavelength;
    };
    const Real reals[] = {{"WL1=", &p.wavelength[0], true}, {"WL2=", &p.wavelength[1], true},
                          {"WL3=", &p.wavelength[2], true}, {"SWT=", &p.startWait, false},
                          {"ET1=", &p.exposure[0], false},  {"ET2=", &p.exposure[1], false},
                          {"ET3=", &p.exposure[2], false},  {"ROT=", &p.readout, false},
                          {"CT=", &p.cycle, false}};
    struct Whole32 {
      const char* word;
      int32_t* field;
      double most;
    };
    // The cycles are built as segments, nine a cycle: a partner's count is
    // held to what the imaging pane lets a user enter.
    const Whole32 wholes[] = {{"ROI=", &p.roiCount, kMaxIndex},
                              {"ROWS=", &p.rows, kMaxIndex},
                              {"BIN=", &p.binning, kMaxIndex},
                              {"RP=", &p.cycles, kMaxImagingCycles}};
    bool known = false;
    if (EqualsIgnoringCase(keyword, "RANGE=")) {
      // The range is no sequence parameter: it takes effect as it is read,
      // even when a later pair refuses the line.
      Photometry::ImagingSetRoiRange(value);
      known = true;
    } else if (EqualsIgnoringCase(keyword, "AL=")) {
      p.adapt = Whole(value) == 1;
      known = true;
    }
    for (const Real& r : reals) {
      if (known || !EqualsIgnoringCase(keyword, r.word)) continue;
      *r.field = value;
      wavelengthsChanged = wavelengthsChanged || r.wavelength;
      known = true;
    }
    for (const Whole32& w : wholes) {
      if (known || !EqualsIgnoringCase(keyword, w.word)) continue;
      if (w.most < kMaxIndex && !(value >= 0.0 && value <= w.most)) {
        BatchComm::Error = BatchComm::ErrRange;
        return;
      }
      *w.field = Whole(value);
      known = true;
    }
    if (!known) {
      BatchComm::Error = BatchComm::ErrSyntax;
      return;
    }
  }
  // The whole line is read: now the sequence's parameters act.
  if (p.exposure[0] == 0.0 && p.exposure[1] == 0.0 && p.exposure[2] == 0.0) {
    PhotometryPgf::RemoveImaging(sequence);
    Append("Done");
    return;
  }
  char message[256] = {};
  const bool ok = PhotometryPgf::SetImagingParameters(sequence, p.wavelength[0], p.wavelength[1], p.wavelength[2],
                                                      p.startWait, p.exposure[0], p.exposure[1], p.exposure[2],
                                                      p.readout, p.cycle, p.adapt, p.cycles, p.roiCount, p.binning,
                                                      p.rows, wavelengthsChanged, false) &&
                  PhotometryPgf::ExpandImaging(sequence, message);
  Append(ok ? "Done" : "failed");
}

void ImagingGetParams() {
  Start("ImagingGetParams  ");
  char name[32] = {};
  StimulationRecord* sequence = nullptr;
  PhotometryPgf::ImagingParams p;
  if (!ImagingSequence(name, sequence, p)) return;
  if (!CanQuote("ImagingGetParams  ", FieldText(name, sizeof name))) return;
  std::string t = "\"" + FieldText(name, sizeof name) + "\",";
  for (double v : {p.wavelength[0], p.wavelength[1], p.wavelength[2], p.exposure[0], p.exposure[1], p.exposure[2],
                   p.readout, p.cycle})
    t += Scientific12(v) + ",";
  t += std::string(p.adapt ? "1" : "0") + "," + std::to_string(p.cycles) + "," + std::to_string(p.binning) + "," +
       std::to_string(p.rows) + "," + std::to_string(p.roiCount);
  Append(t);
}

void ImagingSetSeqROI() {
  Start("ImagingSetSeqROI  ");
  if (ImagingSequenceBusy()) return;
  char name[32] = {};
  int32_t count = 0, rois = 0;
  if (!BatchComm::GetNextString(name, sizeof name, count) || count == 0 || !BatchComm::GetNextNumber(rois, 0, kMaxIndex)) {
    BatchComm::Error = BatchComm::ErrSyntax;
    return;
  }
  StimulationRecord* sequence = PgfDialog::FindSequence(Strings::CStr::Z(name));
  if (sequence == nullptr) {
    Append("not_found");
    return;
  }
  Append(Photometry::ImagingSetSeqROI(sequence, rois) ? "Done" : "failed");
}

void InitModule() {
  MenuStateIsValid = false;
  OldMenuState = 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  InitModule();
}

}  // namespace TvnCommProcs
