/*
 * Turns a pool of protocols into lines of text and back, and takes the same kind of lines from the
 * clipboard. Saving walks the root's protocols and their events and writes a version line, then a
 * header line for each stored protocol and a line for each stored event. Reading a file and
 * pasting share one loop, ReadEvents, which gets its lines through a callback and keeps its place
 * in a Pass record. A file must first pass the checks of its version line; a paste has none and
 * may add events to the editor's current protocol.
 */
#include "protocols/ProtASCII.h"

#include <functional>
#include <string>

#include "base/BufferText.h"
#include "base/EncodeNext.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "protocols/ProtDecode.h"
#include "protocols/ProtEncode.h"
#include "protocols/ProtTree.h"
#include "records/StimBase.h"
#include "protocols/ProtocolPool.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/TermIO.h"

namespace ProtASCII {

using namespace ProtBase;

namespace {

// The position in the table is the event kind, so a new kind needs its word at the matching place.
// Too few words still compile and leave null pointers at the end.
constexpr const char* kKeywords[KindCount] = {
    "Empty",     "Acquire",    "Series",     "Sweep",     "Amplifier", ";",          "Beep",
    "BREAK",     "ClearKey",   "DigFilter",  "SetOsci",   "File",      "GOTO",       "GOTO_MARK",
    "IF",        "ELSIF",      "ELSE",       "LockIn",    "Command",   "Analysis",   "SetPgf",
    "Photometry", "Pallix",    "REPEAT",     "Serial",    "SetDAC",    "SetOneDig",  "SetAllDig",
    "Solutions", "SweepLabel", "Value",      "Switch",    "TestDovur", "Wait",       "WriteValue",
    "END_IF",    "END_REPEAT", "TraceBuffer", "Chain",    "Replay",    "Mirelt",     "Launch",
    "Export",    "SqrVoltamm", "OCP",        "CV",        "EIS",       "Thales_EIS", "Thales",
    "SolChanger", "Invalid",
};

constexpr char kFileHeader[] = "PROTOCOL-FILE";
constexpr char kProtocolHeader[] = "PROTOCOL";

std::string Quoted(Strings::CStr text) {
  std::string quoted(1, '"');
  quoted += Strings::ToStd(text);
  quoted += '"';
  return quoted;
}

// ---- writing ----

bool IOWrite(IOBytes::ByteFile& file, const std::string& text) {
  // Tested before writing, so no part of an over-long line reaches the file. The alert is shown
  // here for either failure, and the callers only pass FALSE up.
  if (static_cast<int32_t>(text.size()) > MaxLineLength) {
    Alert::OK("Saving Protocol: text overflow.");
    return false;
  }
  int32_t count = static_cast<int32_t>(text.size());
  if (!IOBytes::WriteLine(file, count, text.c_str())) {
    Alert::IOError("Saving Protocol");
    return false;
  }
  return true;
}

bool SaveProtocol(IOBytes::ByteFile& file, ProtocolRecord* protocol) {
  std::string header = std::string(kProtocolHeader) + "  " + Quoted(protocol->Name);
  // A position of 0 is left out, and ReadHeader takes a missing one as 0, so the value survives a
  // save and a load. A full header reads: PROTOCOL  "Name", Position=3.
  if (protocol->Position > 0) header += ", Position=" + std::to_string(protocol->Position);
  // The empty line only sets protocols apart for a human reader; ReadEvents skips blank lines.
  if (!IOWrite(file, "") || !IOWrite(file, header)) return false;
  for (int32_t i = 1; i <= Tree::Entries(protocol); ++i) {
    auto* event = static_cast<EventRecord*>(Tree::Get(protocol, i));
    // Events not marked for storing stay in the tree but are left out of the file; SaveChildren
    // treats whole protocols the same way.
    if (!Tree::GetStore(event)) continue;
    char line[LineSize] = {};
    if (!DecodeEvent(event, 0, event->Level, line, true)) return false;
    // A line that fills the buffer may have been cut: refuse it rather
    // than store a shortened event.
    if (Strings::Length(line) >= LineSize - 1) {
      Alert::OK("Saving Protocol: text overflow.");
      return false;
    }
    if (!IOWrite(file, Strings::ToStd(line))) return false;
  }
  return true;
}

bool SaveChildren(IOBytes::ByteFile& file, ProtRootRecord* root) {
  // Reading sets Version to the program's current number, so a loaded pool is saved under that
  // number and not under the one its file carried.
  if (!IOWrite(file, std::string(kFileHeader) + " " + std::to_string(root->Version))) return false;
  for (int32_t i = 1; i <= Tree::Entries(root); ++i) {
    auto* protocol = static_cast<ProtocolRecord*>(Tree::Get(root, i));
    if (!Tree::GetStore(protocol)) continue;
    if (!SaveProtocol(file, protocol)) return false;
  }
  return true;
}

// ---- reading ----

enum LineResult { LineRead, LineEnd, LineFailed };

// One line of at most MaxLineLength characters; `alerts` reports an
// over-long line and read errors (the end of the file is silent).
LineResult IORead(IOBytes::ByteFile& file, Strings::Str line, bool alerts) {
  // On entry count is the room for characters, afterwards the number read. ReadLine and the
  // closing zero go through line.p without a look at its capacity, so the caller's buffer must
  // hold LineSize characters.
  int32_t count = LineSize - 1;
  Strings::Clear(line);
  if (!IOBytes::ReadLine(file, count, line.p)) {
    // Only an end of file with no characters ends the reading. If characters came before it, they
    // are still handed on as a line.
    if (IOFiles::GetError() == IOBase::EndOfFile && count == 0) return LineEnd;
    if (IOFiles::GetError() != IOBase::EndOfFile) {
      if (alerts) Alert::IOError("Reading Protocol");
      return LineFailed;
    }
  }
  if (count < 0) count = 0;
  // A line that fills the room cannot be told from one that was cut, so it is refused; the longest
  // accepted line has LineSize - 2 characters.
  if (count >= LineSize - 1) {
    if (alerts) Alert::OK("Reading Protocol: text overflow.");
    return LineFailed;
  }
  line.p[count] = 0;
  return LineRead;
}

using LineSource = std::function<LineResult(Strings::Str line)>;

// State of one reading pass over a file or a paste.
struct Pass {
  Tree::TreeDescriptor* tree;
  ProtRootRecord* root;
  std::string fileName;  // empty when pasting
  bool pasting;
  // Passed on to EncodeEvent for each line; set for files with a version number of 1000 or more,
  // not for a paste.
  bool convert;
  // Stays null until a header creates a protocol or StartPaste takes the editor's.
  ProtocolRecord* protocol = nullptr;
  // 0 adds new events through Tree::Create; a positive value is the 1-based entry at which the
  // next event is inserted.
  int32_t insertion = 0;
  int16_t level = 0;
  // The level a paste into the editor's protocol starts on: the blocks
  // below it are the user's and are closed by the user's own closing
  // events, so a following header closes only what the paste opened.
  int16_t baseLevel = 0;
  // Counted up before a line is used, so the line behind a file's version line is number 2.
  int32_t lineNumber = 1;
  int32_t headerLine = 1;
  int32_t headers = 0;
  // The last event in text order, including those a line added by itself; the check for a closing
  // CRC comment needs it.
  EventRecord* lastEvent = nullptr;
  bool reported = false;
  bool createdProtocol = false;
};

EventRecord* AllocateEvent(Pass& pass) {
  void* node = nullptr;
  if (pass.protocol != nullptr) {
    node = pass.insertion <= 0 ? Tree::Create(pass.tree, pass.protocol)
                               : Tree::Insert(pass.tree, pass.protocol, pass.insertion);
  }
  if (node == nullptr) {
    Alert::OK("Protocol: could not allocate event record.");
    return nullptr;
  }
  // Moves on with each insertion so that the events keep the order of the text: starting at entry
  // 5 they go to 5, 6 and 7.
  if (pass.insertion > 0) ++pass.insertion;
  return static_cast<EventRecord*>(node);
}

// Closes the open blocks from the innermost outwards, one new event for each level. With level 3
// and base level 1 it reports 2 missing ends, adds them on levels 3 and 2 and leaves the pass on
// level 1.
bool CreateEnds(Pass& pass) {
  int16_t level = pass.level;
  TermIO::WriteLine(Strings::CStr::Of("Protocol - " + std::to_string(level - pass.baseLevel) +
                                      " missing EndRep/EndIf, line[" + std::to_string(pass.lineNumber) + "]. "));
  while (level > pass.baseLevel) {
    EventRecord* event = AllocateEvent(pass);
    if (event == nullptr) return false;
    const uint8_t opener = ProtEncode::BlockStartEvent(pass.protocol, event, level);
    // No opener was found for this level, so the event just made is taken out again and the
    // closing stops. The answer is still TRUE, with the level reached so far.
    if (opener != If && opener != Repeat) {
      void* node = event;
      Tree::Delete(pass.tree, node);
      break;
    }
    event->Kind = opener == If ? EndIf : EndRepeat;
    event->Delay = 0;
    event->Level = level;
    EventToString(*event);
    --level;
  }
  pass.level = level;
  return true;
}

bool UniqueName(const ProtRootRecord* root, Strings::CStr name) {
  for (int32_t i = 1; i <= Tree::Entries(root); ++i) {
    const auto* protocol = static_cast<const ProtocolRecord*>(Tree::Get(root, i));
    if (Strings::Equal(protocol->Name, name)) return false;
  }
  return true;
}

bool ReadHeader(Pass& pass, Strings::Str line, Strings::CStr up, int32_t pos) {
  // Must come before anything of the new header is taken over, because the missing ends belong to
  // the protocol that pass still points to.
  if (pass.protocol != nullptr && pass.level > pass.baseLevel && !CreateEnds(pass)) {
    Alert::OK("Protocol: syntax error in header.");
    return false;
  }
  // pos still stands on the header word, since the caller matched it with a copy; 0 becomes 8
  // here.
  pos += Strings::Length(kProtocolHeader);
  char name[NameSize] = {};
  if (!ProtEncode::GetString(nullptr, nullptr, pos, name, NameSize - 1, line, pass.lineNumber, false) ||
      name[0] == 0) {
    Alert::OK("Protocol: illegal protocol name.");
    return false;
  }
  // For a file this compares with the protocols read so far, for a paste with the whole loaded
  // pool.
  if (!UniqueName(pass.root, name)) {
    Alert::OK(Strings::CStr::Of("Protocol - name is not unique: " + Quoted(name)));
    return false;
  }
  // A button slot that cannot be read refuses the file: taken as 0 it
  // would put the protocol on the first free button.
  int32_t position = 0;
  if (ProtEncode::DoesMatch(pos, "POSITION=", up)) {
    const bool read = EncodeNext::Integer(line, pos, position);
    const char next = pos < line.cap ? line.p[pos] : 0;
    const char after = pos + 1 < line.cap ? line.p[pos + 1] : 0;
    // The number reading stops at a separator, so 2.5 would pass as 2; a point or comma with a
    // digit behind it is therefore refused. A comma followed by a space is accepted.
    if (!read || position < 0 || ((next == '.' || next == ',') && after >= '0' && after <= '9')) {
      Alert::OK("Protocol: illegal position.");
      return false;
    }
  }
  // Created only after name and position are accepted, so a header refused for either leaves no
  // empty protocol behind.
  auto* protocol = static_cast<ProtocolRecord*>(Tree::Create(pass.tree, pass.root));
  if (protocol == nullptr) {
    Alert::OK("Protocol: could not allocate protocol record.");
    return false;
  }
  Strings::Assign(protocol->Name, name);
  protocol->SavedFirstEvent = 0;
  protocol->SavedCurrentEvent = 0;
  protocol->Position = position;
  pass.protocol = protocol;
  // The new protocol starts on level 0 and is filled from its beginning. Clearing insertion and
  // baseLevel also ends any insertion into the editor's protocol.
  pass.level = 0;
  pass.baseLevel = 0;
  pass.insertion = 0;
  pass.headerLine = pass.lineNumber;
  pass.createdProtocol = true;
  ++pass.headers;
  return true;
}

// The level of the events that go right behind `event`: the body of an IF
// or REPEAT, the level around a closed block behind END_IF or END_REPEAT.
// A comment carries level 0 wherever it stands, so the event before it
// decides.
int16_t LevelBehind(const ProtocolRecord* protocol, const EventRecord* event) {
  for (int32_t index = Tree::GetEntry(event); index >= 1; --index) {
    const auto* e = static_cast<const EventRecord*>(Tree::Get(protocol, index));
    if (e == nullptr || e->Kind == Comment) continue;
    // An IF on level 1 puts its body on level 2. Its END_IF carries the body's level 2, so the
    // event behind it is on level 1 again.
    if (e->Kind == If || e->Kind == Repeat) return static_cast<int16_t>(e->Level + 1);
    if (e->Kind == EndIf || e->Kind == EndRepeat) return static_cast<int16_t>(e->Level - 1);
    return e->Level;
  }
  return 0;
}

// Event lines before any header of the pasted text go into the editor's
// current protocol, right behind its current event and on the level there.
// A text that begins with a header takes nothing from the current event.
void StartPaste(Pass& pass) {
  pass.protocol = Protocol;
  // Without a current event inside this protocol, insertion and level stay 0 and the pasted events
  // are added by Tree::Create. With no current protocol either, AllocateEvent raises the alert.
  if (Protocol != nullptr && Event != nullptr && Tree::GetParent(Event) == Protocol) {
    pass.insertion = Tree::GetEntry(Event) + 1;
    pass.level = LevelBehind(Protocol, Event);
    pass.baseLevel = pass.level;
  }
}

void ReportLine(Pass& pass, Strings::CStr original) {
  // The name of the source is written once for each pass, above the first faulty line.
  if (!pass.reported) {
    pass.reported = true;
    TermIO::WriteLine(Strings::CStr::Of(pass.pasting ? std::string("Pasted text:") : "Protocol: " + pass.fileName));
  }
  TermIO::WriteLine(Strings::CStr::Of("   error in line[" + std::to_string(pass.lineNumber) + "] " +
                                      Quoted(original) + ". "));
}

bool ReadEvents(Pass& pass, const LineSource& next) {
  for (;;) {
    char line[LineSize] = {};
    const LineResult got = next(line);
    if (got == LineFailed) return false;
    if (got == LineEnd) break;
    ++pass.lineNumber;
    char up[LineSize] = {};
    // Keywords are searched in the capitalised copy, while names are taken from the line itself;
    // one position serves both.
    Strings::Capitalize(line, up);
    int32_t pos = 0;
    if (ProtEncode::SkipSpaces(pos, line) == 0) continue;
    int32_t headerPos = pos;
    if (ProtEncode::DoesMatch(headerPos, kProtocolHeader, up)) {
      if (!ReadHeader(pass, line, up, pos)) return false;
      continue;
    }
    if (pass.protocol == nullptr && !pass.pasting) {
      Alert::OK("Protocol: protocol name missing before event string.");
      return false;
    }
    if (pass.protocol == nullptr && pass.headers == 0) StartPaste(pass);
    EventRecord* event = AllocateEvent(pass);
    if (event == nullptr) return false;
    pass.lastEvent = event;
    char original[LineSize] = {};
    // Kept because EncodeEvent is given the line itself to work on, and a report should quote the
    // text as it was read.
    Strings::Assign(original, line);
    // Counted after the line's own event exists, so the difference below covers only the
    // additional ones.
    const int32_t before = Tree::Entries(pass.protocol);
    // A line that cannot be encoded is reported, but its event stays and the reading goes on, so
    // such a line does not make the result FALSE.
    if (!ProtEncode::EncodeEvent(pass.tree, pass.protocol, event, pos, pass.lineNumber, pass.headerLine,
                                 pass.convert, pass.level, line)) {
      ReportLine(pass, original);
    }
    // A line may add events behind its own (older multi-value lines).
    const int32_t added = Tree::Entries(pass.protocol) - before;
    if (added > 0) {
      // AllocateEvent has already counted the line's own event. If that is entry 5 and two more
      // were added, insertion goes from 6 to 8 and lastEvent becomes entry 7.
      if (pass.insertion > 0) pass.insertion += added;
      pass.lastEvent = static_cast<EventRecord*>(Tree::Get(pass.protocol, Tree::GetEntry(event) + added));
    }
  }
  if (!pass.pasting && pass.headers == 0) {
    Alert::OK("Protocol: no protocol found in file.");
    return false;
  }
  // A comment with this mark is dropped only when it is the very last event, so that it does not
  // become part of the protocol; elsewhere it stays.
  if (pass.lastEvent != nullptr && pass.lastEvent->Kind == Comment &&
      Strings::Search(pass.lastEvent->Params.Text.Text1, "CRC:", 0) >= 0) {
    void* node = pass.lastEvent;
    Tree::Delete(pass.tree, node);
  }
  return true;
}

bool ReadProtocol(IOBytes::ByteFile& file, Strings::CStr fileName, Tree::TreeDescriptor* tree,
                  ProtRootRecord* root) {
  char line[LineSize] = {};
  // Alerts are off because the message below stands for each failure of the first line, an empty
  // file included.
  if (IORead(file, line, false) != LineRead) {
    Alert::OK("Protocol - format error: first line too long.");
    return false;
  }
  int32_t pos = 0;
  if (!ProtEncode::DoesMatch(pos, kFileHeader, line)) {
    Alert::OK(Strings::CStr::Of(std::string("Protocol: file does not begin with ") + Quoted(kFileHeader) + "."));
    return false;
  }
  int32_t version = 0;
  // Accepted are the current version number and numbers from 1000 up; the latter switch on the
  // conversion of event lines.
  if (!EncodeNext::Integer(line, pos, version) || (version < 1000 && version != ProtTree::VersionNumber)) {
    Alert::OK("Protocol: wrong version number.");
    return false;
  }
  root->Version = ProtTree::VersionNumber;
  // The first five fields are filled by position, so a new field of Pass has to go behind them.
  Pass pass{tree, root, Strings::ToStd(fileName), false, version >= 1000};
  return ReadEvents(pass, [&file](Strings::Str next) { return IORead(file, next, true); });
}

}  // namespace

// A kind outside the table gives the word of Invalid instead of reading past the end.
Strings::CStr Keyword(uint8_t kind) { return Strings::CStr::Z(kKeywords[kind < KindCount ? kind : static_cast<uint8_t>(Invalid)]); }

void EventToString(EventRecord& event) { Strings::Assign(event.KindName, Keyword(event.Kind)); }

void StringToEvent(EventRecord& event) {
  // A second accepted word for SweepLabel; EventToString writes the table's word for it.
  if (Strings::EqualCap(event.KindName, "SweepMark")) {
    event.Kind = SweepLabel;
    return;
  }
  // The search stops before Invalid, so that word and unknown ones alike end in the assignment
  // below.
  for (int32_t kind = 0; kind < Invalid; ++kind) {
    if (Strings::EqualCap(event.KindName, Keyword(static_cast<uint8_t>(kind)))) {
      event.Kind = static_cast<uint8_t>(kind);
      return;
    }
  }
  event.Kind = Invalid;
}

bool DecodeEvent(EventRecord* event, int32_t index, int32_t level, Strings::Str text, bool fileMode) {
  return ProtDecode::DecodeEvent(event, index, level, text, fileMode);
}

bool Save(Strings::CStr fileName, ProtRootRecord* root) {
  ModuleInit();
  if (root == nullptr) {
    Alert::OK("Save Protocol: root = NIL.");
    return false;
  }
  IOBytes::Replacement replacement;
  if (!IOBytes::BeginReplace(fileName, StimBase::EncryptionKey, replacement)) {
    Alert::IOError("Opening Protocol File");
    return false;
  }
  // The replacement is committed only after all lines were written; a failure on the way abandons
  // it.
  if (!SaveChildren(replacement.file, root)) {
    IOBytes::AbandonReplace(replacement);
    return false;
  }
  if (!IOBytes::CommitReplace(replacement)) {
    Alert::IOError("Saving Protocol");
    return false;
  }
  // Cleared only after the commit, so a pool whose saving failed still counts as changed.
  root->Modified = false;
  return true;
}

bool Read(Strings::CStr fileName, Tree::TreeDescriptor*& tree, ProtRootRecord*& root) {
  ModuleInit();
  // A running protocol walks the pool event by event: no new pool while it runs.
  if (StimBase::State.ProtocolRunning) {
    TermIO::WriteAlertLine("Cannot load protocols while executing one!");
    return false;
  }
  if (tree == nullptr) {
    Alert::OK("Read Protocol: tree = NIL.");
    return false;
  }
  // The new tree belongs to the caller through root. Only a failed open deletes it here; after a
  // later failure root still points to what was read so far.
  root = static_cast<ProtRootRecord*>(Tree::Create(tree, nullptr));
  if (root == nullptr) {
    Alert::OK("Read Protocol: root = NIL.");
    return false;
  }
  root->Version = ProtTree::VersionNumber;
  root->LittleEndian = MachineIsLittleEndian();
  root->Modified = false;
  IOBytes::ByteFile file;
  if (!IOBytes::Open(fileName, StimBase::EncryptionKey, IOBase::OpenRead, file)) {
    char message[128] = {};
    IOFiles::Message(IOFiles::GetError(), message);
    TermIO::WriteAlertLine(
        Strings::CStr::Of("## " + Strings::ToStd(message) + ": " + Quoted(fileName) + ". ## "));
    // A remote command clears ShowAlerts: its partner waits for the reply,
    // not for a click on a modal alert.
    if (StimBase::State.ShowAlerts) Alert::IOError("Opening Protocol");
    void* node = root;
    Tree::Delete(tree, node);
    root = nullptr;
    return false;
  }
  // The format has no end mark: a file cut inside a line would give a pool
  // that lacks the rest of its protocols, read as if it were whole.
  bool ended = true;
  // Asked before the first line is read, so a cut file is refused before any protocol is created.
  if (!IOBytes::LastLineEnded(file, ended)) {
    Alert::IOError("Reading Protocol");
    (void)IOBytes::Close(file);  // only read: a failed close loses nothing
    return false;
  }
  if (!ended) {
    Alert::OK("Protocol - format error: the file ends inside a line (cut short?).");
    (void)IOBytes::Close(file);  // only read: a failed close loses nothing
    return false;
  }
  const bool ok = ReadProtocol(file, fileName, tree, root);
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return ok;
}

void FromClipboard() {
  ModuleInit();
  BufferText::TextBuffer buffer = ScrapUtil::GetPasteBuffer(LineSize - 1);
  if (buffer == nullptr || BufferText::RecordCount(buffer) == 0) return;
  if (StimBase::State.ProtocolRunning) {
    TermIO::WriteAlertLine("Cannot paste protocol events while executing a protocol!");
    return;
  }
  if (ProtocolTree == nullptr) {
    Alert::OK("Paste Protocol: tree = NIL.");
    return;
  }
  if (ProtocolRoot == nullptr) {
    Alert::OK("Read Protocol: root = NIL.");
    return;
  }
  Pass pass{ProtocolTree, ProtocolRoot, std::string(), true, false};
  const int32_t count = BufferText::RecordCount(buffer);
  int32_t index = 0;
  // Records are numbered from 1, and index is raised before the test, so the call after the last
  // record answers LineEnd.
  const bool ok = ReadEvents(pass, [&](Strings::Str next) -> LineResult {
    if (++index > count) return LineResult::LineEnd;
    BufferText::Get(buffer, index, next);
    return LineResult::LineRead;
  });
  if (ok) ProtocolRoot->Modified = true;
  // A failed paste may already have added events, so it takes the same way as one that created a
  // protocol. Plain event lines need only a new count and a scroll to the place behind the current
  // event.
  if (!ok || pass.createdProtocol) {
    ProtocolPool::ActivateProtocol(Protocol);
  } else {
    ProtocolPool::GetMaxEvents();
    ProtocolPool::DoScroll(CurrentEvent + 1);
  }
}

// Save, Read and FromClipboard call this themselves, so any of them may be the first use of the
// module.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ProtBase::ModuleInit();
  ProtTree::ModuleInit();
  ProtDecode::ModuleInit();
  ProtEncode::ModuleInit();
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
  ScrapUtil::ModuleInit();
  ProtocolPool::ModuleInit();
}

}  // namespace ProtASCII
