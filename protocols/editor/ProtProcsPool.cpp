// ProtProcs: the pool tree, protocols, events with their defaults and
// companions, names and look-ups (see ProtProcs.h).
#include "protocols/editor/ProtProcs.h"

#include <bit>
#include <cstring>
#include <string>

#include "config/Setup.h"
#include "numerics/equations/ParserDialog.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtTree.h"
#include "protocols/editor/ProtFill.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "protocols/editor/ProtDialog.h"
#include "ui/dialogs/ModDialogDrag.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtProcs {

using ProtBase::EventRecord;
using ProtBase::ProtocolRecord;

namespace {

// The returned pointer is null while the dialog has no item array, so callers test it before they
// touch the item's text.
DialogTypes::DialogItem* Item(int32_t n) {
  if (ProtDialog::Dialog.items == nullptr) return nullptr;
  return DialogTypes::ItemOf(ProtDialog::Dialog, n);
}

// Skipped while the dialog is closed, so the pool functions can call it with no editor on screen.
void RedrawItem(int32_t n) {
  if (ProtDialog::Dialog.open && Item(n) != nullptr) ModDialog::UpdateItem(ProtDialog::Dialog, n);
}

// Strips blanks at both ends, not tabs. Text made up of blanks alone gives an empty string, which
// callers take as no name.
std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Current row position of the protocol row.
int32_t RowPosition() { return ProtBase::ActiveProtIndex + ProtBase::ProtScrollOffset; }

// The chain-target field of a Chain event.
constexpr int32_t kChainName = 177;

// Compares record addresses, not names, and gives the 1-based position that ProtocolAt takes. A
// result of 0 means the record is not in the pool, a null pointer included.
int32_t PositionOf(const ProtocolRecord* protocol) {
  for (int32_t i = 1; i <= ProtocolCount(); ++i) {
    if (ProtocolAt(i) == protocol) return i;
  }
  return 0;
}

}  // namespace

// Size of an event of this kind, which AllocateSingleEvent holds against EventBufSize before it
// inserts a record. Kinds from Invalid upward give -1; AllocateSingleEvent turns those away before
// it asks for a size.
int32_t DeclaredSize(uint8_t kind) {
  using namespace ProtBase;
  switch (kind) {
    case Empty: return 0;
    case Break: case Switch: return 2;
    case SetOneDig: case SetAllDig: return 4;
    case SetOsci: return 14;
    case ProtBase::Amplifier: return 22;
    case Acquire: return 24;
    case Photometry: return 26;
    case ProtBase::LockIn: return 28;
    case Mirelt: return 48;
    case ThalesEIS: return 50;
    case Repeat: return 66;
    case EIS: return 68;
    case SolChanger: return 82;
    case File: case Analysis: return 88;
    case Solutions: case Wait: return 92;
    case Pallix: case SqrVoltamm: return 104;
    case CV: return 122;
    case Thales: return 130;
    case WriteValue: return 134;
    case SetPgf: case SetDAC: case Value: case Replay: case OCP: return 150;
    case TraceBuffer: return 154;
    case If: case Elsif: return 168;
    case DigFilter: return 180;
    case Series: case Sweep: return 246;
    // A valid kind without a case above is reported as 162, so a new kind of another size needs
    // its own case.
    default: return kind < Invalid ? 162 : -1;
  }
}

// Puts the editor's place back to the first row with no current protocol or event. It leaves the
// tree alone. Load runs it right after swapping the pool, because the old Protocol and Event
// pointers refer to records of the tree just shut down.
void InitEvents() {
  ProtBase::Protocol = nullptr;
  ProtBase::Event = nullptr;
  ProtBase::CurrentEvent = 0;
  ProtBase::FirstEvent = 0;
  ProtBase::LastEvent = 0;
  ProtBase::MaxEvents = 20;
  ProtBase::EventsInList = 21;
  ProtBase::ActiveProtIndex = 1;
  ProtBase::ProtScrollOffset = 0;
}

// Creates whatever is absent, first the tree and then its root record, and does nothing when both
// exist. Callers can therefore run it before each insertion, as MergeFile does for every protocol
// it copies.
bool EnsurePool() {
  if (ProtBase::ProtocolTree == nullptr) {
    ProtBase::ProtocolTree = ProtTree::DefineTree();
    if (ProtBase::ProtocolTree == nullptr) return false;
    // A root belongs to its tree, so with a new tree any former root pointer is void and the block
    // below must create another.
    ProtBase::ProtocolRoot = nullptr;
  }
  if (ProtBase::ProtocolRoot == nullptr) {
    auto* root = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(ProtBase::ProtocolTree, nullptr));
    if (root == nullptr) return false;
    root->Version = ProtTree::VersionNumber;
    root->LittleEndian = ProtBase::MachineIsLittleEndian();
    root->Modified = true;
    ProtBase::ProtocolRoot = root;
  }
  return true;
}

// The new protocol becomes the current one and has an empty name. The caller must name it through
// ProtBase::Protocol, as AllocateEvent and CreateNew do.
bool AllocateProtocol() {
  if (!EnsurePool()) return false;
  auto* p = static_cast<ProtocolRecord*>(Tree::Create(ProtBase::ProtocolTree, ProtBase::ProtocolRoot));
  if (p == nullptr) return false;
  p->Name[0] = 0;
  p->Position = 0;
  SwitchProtocol(p);
  return true;
}

// Sets the common fields and then just those parameters whose default is not zero. The parameter
// block must be zeroed beforehand, as AllocateSingleEvent does, or old bytes would remain in the
// other fields. For a kind from Invalid upward it returns false after the common fields were
// already written, so the caller has to discard the record.
bool FillDefaultEvent(EventRecord& event, uint8_t kind, int16_t level) {
  using namespace ProtBase;
  event.Kind = kind;
  event.Level = level;
  event.Inactive = false;
  event.Delay = 0.0;
  ProtASCII::EventToString(event);
  if (kind >= Invalid) return false;
  EventParams& p = event.Params;
  switch (kind) {
    case Acquire:
      p.Acquire.MinWaitTime = 0.1;
      p.Acquire.UpdateRmembSet = true;
      p.Acquire.UpdateRmemb = true;
      p.Acquire.WriteEvents = Setup::Settings.WriteEvents;
      p.Acquire.WipeAtStart = true;
      break;
    case Series:
    case Sweep:
      p.Sequence.AverageCount = 1;
      break;
    case SetOsci:
      p.Osci.OsciTraces[0] = 0xFFFF;
      p.Osci.OsciTraces[1] = 0xFFFF;
      break;
    case If:
    case Elsif:
      p.If.RightSource = SourceNumber;
      Strings::Assign(p.If.BreakButtonText, "Break");
      Strings::Assign(p.If.ContinueButtonText, "Continue");
      break;
    case ProtBase::LockIn:
      p.LockIn.LockInCmRange = 4e-11;
      // Not the double nearest 1e-9: the value stored protocols carry.
      p.LockIn.LockInGmRange = std::bit_cast<double>(uint64_t{0x3E112E0BE826D69A});
      p.LockIn.LockInGsRange = 1e-5;
      break;
    case Pallix:
      p.Pallix.PallixExposure = 0.01;
      p.Pallix.PallixFrameRate = 5.0;
      break;
    case Repeat:
      p.Repeat.RepeatCount = 1;
      break;
    case Value:
      p.Value.ValueTarget = FirstValueTarget;
      break;
    case Replay:
    case OCP:
      // These two kinds have the target at the same byte offset as ValueParams does, so it is
      // written through the raw bytes. Moving ValueTarget within ValueParams moves this write too.
      p.Bytes[offsetof(ValueParams, ValueTarget)] = FirstValueTarget;
      break;
    case WriteValue:
      p.WriteValue.WriteAsText = true;
      p.WriteValue.WriteLineFeed = true;
      p.WriteValue.WriteToNotebook = true;
      break;
    case TraceBuffer:
      p.TraceBuffer.TBufFactor = 1.0;
      break;
    case SqrVoltamm: {
      SqrVoltammParams& s = p.Sqr;
      s.SqStartPot = -0.1;
      s.SqEndPot = 0.1;
      s.SqScanRate = 1.0;
      s.SqDovurAmpl = 0.01;
      s.SqTau = 0.01;
      s.SqSampleLeft = 0.8;
      s.SqSampleRight = 1.0;
      // The first cursor pair runs from the start to the end potential, -0.1 to 0.1, and the
      // second pair runs back, 0.1 to -0.1. They are copied from the fields above, so the
      // potentials must be set first.
      s.SqCursorLeft1 = s.SqStartPot;
      s.SqCursorRight2 = s.SqStartPot;
      s.SqCursorRight1 = s.SqEndPot;
      s.SqCursorLeft2 = s.SqEndPot;
      s.SqCycles = 1;
      s.SqCreateIforw = s.SqCreateIreverse = s.SqCreateIdiff = s.SqCreateEmean = true;
      s.SqAnalysisKind = 2;
      break;
    }
    case CV: {
      CVParams& c = p.Cv;
      c.CVScanRate = 0.05;
      c.CVRevPot1 = -0.1;
      c.CVRevPot2 = 0.9;
      // Same pattern as for SqrVoltamm: pair 1 spans -0.1 to 0.9 and pair 2 spans 0.9 to -0.1,
      // taken from the two reversal potentials just set.
      c.CVCursorLeft1 = c.CVRevPot1;
      c.CVCursorRight2 = c.CVRevPot1;
      c.CVCursorRight1 = c.CVRevPot2;
      c.CVCursorLeft2 = c.CVRevPot2;
      c.CVCycles = 1;
      break;
    }
    case EIS: {
      EISParams& e = p.Eis;
      e.EIS_StartFreq = 25000.0;
      e.EIS_EndFreq = 10.0;
      e.EIS_SineAmpl = 0.01;
      e.EIS_FreqPerDec = 10;
      e.EIS_CycleCount = 10;
      e.EIS_SkipCycles = 2;
      // The one default here that depends on the program kind: off for the potentiostat program,
      // on for the others.
      e.EIS_UseTheoStim = StimBase::ProgramKind != StimBase::KindPotentiostat;
      e.EIS_AutoRanging = true;
      e.EIS_CalibTable = true;
      break;
    }
    case ThalesEIS: {
      ThalesEISParams& t = p.ThalesEis;
      t.ThEis_FMin = 0.001;
      t.ThEis_FMax = 10.0;
      t.ThEis_FStart = 0.1;
      t.ThEis_Ampl = 0.05;
      t.ThEis_Steps = t.ThEis_Nwl = t.ThEis_Nws = 1;
      break;
    }
    default:
      break;
  }
  return true;
}

// Event numbers count from 0 while tree children count from 1, so event 0 is child 1. Without a
// current protocol, or with n outside the list, the result is null; loops in this code use that to
// detect the end of the list.
EventRecord* EventAt(int32_t n) {
  if (ProtBase::Protocol == nullptr || n < 0 || n >= Tree::Entries(ProtBase::Protocol)) return nullptr;
  return static_cast<EventRecord*>(Tree::Get(ProtBase::Protocol, n + 1));
}

// Inserts one event at position n of the current protocol, without companions. It adds 1 to count
// instead of setting it, so AllocateEvent can total several insertions. On failure count is
// unchanged and no record is left behind.
bool AllocateSingleEvent(uint8_t kind, int32_t n, int32_t& count) {
  using namespace ProtBase;
  if (kind >= Invalid) return false;
  if (DeclaredSize(kind) > EventBufSize) {
    Alert::OK("The requested event size is > EventBufSize!");
    return false;
  }
  if (ProtocolTree == nullptr || Protocol == nullptr) return false;
  auto* e = static_cast<EventRecord*>(Tree::Insert(ProtocolTree, Protocol, n + 1));
  if (e == nullptr) return false;
  // Clears from Level to the end of the record and leaves the fields in front of Level as
  // Tree::Insert set them. FillDefaultEvent relies on the zeroed parameters.
  std::memset(&e->Level, 0, sizeof(EventRecord) - offsetof(EventRecord, Level));
  if (!FillDefaultEvent(*e, kind, 0)) {
    Tree::Delete(ProtocolTree, e);
    return false;
  }
  // The level follows the event before; comments do not count (one read
  // from a file stands on level 0 wherever it is).
  int32_t b = n - 1;
  while (b >= 0 && EventAt(b) != nullptr && EventAt(b)->Kind == Comment) --b;
  // With no event in front other than comments, the level stays at the 0 given above.
  if (b >= 0 && EventAt(b) != nullptr) {
    const EventRecord* before = EventAt(b);
    int16_t level = before->Level;
    // An opener stands one level above its body, and its END stands on the body's level. After an
    // IF on level 0 the next event gets level 1; after an ENDIF on level 1 the next one gets level
    // 0.
    if (before->Kind == If || before->Kind == Repeat) {
      ++level;
    } else if (before->Kind == EndIf || before->Kind == EndRepeat) {
      --level;
    }
    e->Level = level;
  }
  ++count;
  return true;
}

namespace {

// Tells the three holders of pointers into records that this node's memory is about to go, then
// does the same for its children. Each is given the address and the size of the record at that
// tree level, so a target anywhere inside the record can be recognised.
void NodeGoing(const void* node) {
  const int32_t level = Tree::GetLevel(node);
  // RamSizes is indexed by the three tree levels; a level outside 0 to 2 is passed on with size 0
  // rather than read past the table.
  const auto bytes = static_cast<size_t>(level >= 0 && level < 3 ? ProtTree::RamSizes[level] : 0);
  ParserDialog::TargetGoing(node, bytes);
  ProtFill::KeyTargetGoing(node, bytes);
  ModDialogDrag::TargetGoing(node, bytes);
  for (int32_t i = 1; i <= Tree::Entries(node); ++i) NodeGoing(Tree::Get(node, i));
}

}  // namespace

// Must run before Tree::Delete or Tree::Shutdown, since it walks the records that those calls
// dispose of. A null node is ignored.
void RecordsGoing(const void* node) {
  if (node != nullptr) NodeGoing(node);
}

void PoolGoing() { RecordsGoing(ProtBase::ProtocolRoot); }

// Inserts an event at n together with the companions its kind needs, and creates and names a
// protocol first if none is current. On success count is the number of events inserted: 3 for a
// sweep, 2 for REPEAT or IF, otherwise 1. On failure it is 0.
bool AllocateEvent(uint8_t kind, int32_t n, int32_t& count) {
  using namespace ProtBase;
  count = 0;
  if (n < 0) return false;
  bool created = false;
  bool ok = true;
  if (Protocol == nullptr) {
    if (!AllocateProtocol()) return false;
    created = true;
    char name[NameSize] = {};
    Strings::Assign(name, Strings::CStr::Of("Prot-" + std::to_string(ProtocolCount())));
    // A cancelled prompt stops the event from being added, but the new protocol stays in the pool
    // under the name held in the buffer.
    const bool named = Alert::EditString("Name of new Protocol:", name);
    Strings::Assign(Protocol->Name, name);
    if (!named) ok = false;
  }
  if (ok && !AllocateSingleEvent(kind, n, count)) ok = false;
  if (ok) {
    bool companions = true;
    // A sweep is wrapped in its own loop. Asked for at n = 4 on level 0, it is raised to level 1,
    // the REPEAT goes in at 4 and pushes it to 5, and the END goes in at 6. The levels end up as
    // 0, 1, 1.
    if (kind == Sweep) {
      EventRecord* sweep = EventAt(n);
      ++sweep->Level;
      companions = AllocateSingleEvent(Repeat, n, count) && AllocateSingleEvent(EndRepeat, n + 2, count);
      if (companions) {
        EventRecord* repeat = EventAt(n);
        repeat->Params.Repeat.RepeatMode = RepeatPerSweep;
        // Called once more because the repeat mode was changed after FillDefaultEvent had made
        // this call.
        ProtASCII::EventToString(*repeat);
        // The loop's opener sits where the sweep was asked for.
        repeat->Level = static_cast<int16_t>(EventAt(n + 1)->Level - 1);
        EventAt(n + 2)->Level = EventAt(n + 1)->Level;
      }
    } else if (kind == Repeat) {
      companions = AllocateSingleEvent(EndRepeat, n + 1, count);
    } else if (kind == If) {
      companions = AllocateSingleEvent(EndIf, n + 1, count);
    }
    if (!companions) {
      // Take back what this call inserted: the asked event (and, for a
      // sweep, a REPEAT in front of it) stand from n on.
      for (int32_t i = 0; i < count; ++i) {
        // The index stays at n because each deletion moves the following event down into that
        // place.
        EventRecord* e = EventAt(n);
        if (e != nullptr) Tree::Delete(ProtocolTree, e);
      }
      count = 0;
      ok = false;
    }
  }
  GetMaxEvents();
  // Runs even when the event itself was not added, since the pool has gained a protocol either
  // way.
  if (created) SetProtocolPool(true);
  return ok;
}

namespace {

// Deletes event n and, for an IF or REPEAT, the block behind it, adding each deleted event to
// count. Nested blocks are handled by recursion. With IF, REPEAT, Sweep, END of the loop and ENDIF
// on levels 0, 1, 2, 2, 1, removing the IF takes the inner loop first, then the ENDIF, then the IF
// itself, and count rises by 5.
void RemoveEvent(int32_t n, int32_t& count) {
  using namespace ProtBase;
  EventRecord* e = EventAt(n);
  if (e == nullptr) return;
  if (e->Kind == If || e->Kind == Repeat) {
    const int32_t body = e->Level + 1;
    for (;;) {
      // The look is always at n + 1, because removing that event brings the next one into its
      // place.
      const EventRecord* next = EventAt(n + 1);
      if (next == nullptr || next->Kind > Invalid) break;
      // Comments are taken along whatever their level, as one read from a file may stand on level
      // 0 inside a block. Any other event off the body's level ends the block.
      if (next->Kind != Comment && next->Level != body) break;
      // The block's own END closes it: what follows on the body's level
      // (after the opener's level was left) belongs to the outer list.
      const bool closes = next->Kind == (e->Kind == If ? EndIf : EndRepeat) && next->Level == body;
      // Whether this event closes the block was worked out beforehand, because next points to a
      // deleted record after this call.
      RemoveEvent(n + 1, count);
      if (closes) break;
    }
  }
  e = EventAt(n);
  // The holders of pointers must be told while the record still exists.
  RecordsGoing(e);
  Tree::Delete(ProtocolTree, e);
  ++count;
}

}  // namespace

// An n outside the list removes nothing and leaves count at 0.
void DeallocateEvent(int32_t n, int32_t& count) {
  count = 0;
  RemoveEvent(n, count);
  GetMaxEvents();
}

// ---- names ----

bool NameIsUnique(Strings::CStr name, const ProtocolRecord* excluded) {
  // The excluded protocol may keep its own name, which is what a rename needs; with null, every
  // protocol in the pool counts.
  for (int32_t i = 1; i <= ProtocolCount(); ++i) {
    const ProtocolRecord* p = ProtocolAt(i);
    if (p != excluded && Strings::Equal(p->Name, name)) return false;
  }
  return true;
}

// Repeats until the name is unique or the user gives up. With ask false the given name is tried
// first, and the prompt appears only after a clash. The caller's name is written on success alone,
// so a cancel leaves it as it was.
bool UniqueName(Strings::Str name, const ProtocolRecord* excluded, bool ask) {
  for (;;) {
    // Filled anew from the caller's name in each round, so the prompt starts from that name again
    // and not from the one just refused.
    char copy[ProtBase::NameSize] = {};
    Strings::Assign(copy, name);
    if (ask && !Alert::EditString("Name of new Protocol:", copy)) return false;
    if (NameIsUnique(copy, excluded)) {
      Strings::Assign(name, copy);
      return true;
    }
    if (Alert::Choice("Protocol name must be unique!", "Cancel", "New Name", "", 2) != 2) return false;
    ask = true;
  }
}

void TrimName(Strings::Str name) { Strings::Assign(name, Strings::CStr::Of(Trimmed(Strings::ToStd(name)))); }

// Trims the caller's buffer in place, even when the name is then refused. There is no excluded
// protocol here, so it suits names for new entries; a rename to the present name would count as
// taken.
bool ValidName(Strings::Str name) {
  TrimName(name);
  if (Strings::Length(name) == 0) {
    Alert::OK("Empty Name String !");
    return false;
  }
  if (ProtocolExists(name)) {
    Alert::OK("Name already taken !");
    return false;
  }
  return true;
}

bool ProtocolExists(Strings::CStr name) { return !NameIsUnique(name, nullptr); }

// Asks once and does not loop as UniqueName does: a cancel, an empty name or a taken one ends the
// attempt.
bool NewProtocolName(Strings::CStr prompt, Strings::Str name) {
  if (!Alert::EditString(prompt, name) || !ValidName(name)) {
    ModDialog::LastSelectedItem = 0;
    return false;
  }
  return true;
}

// Makes an empty protocol of this name and reports whether it ended up as the current one. A clash
// returns false without a message, leaving that to the caller.
bool CreateNew(Strings::CStr name) {
  if (StimBase::State.ProtReadOnly) return false;
  // The name the protocol will hold, cut to a protocol name's length: the
  // cut one must be unique, or two protocols would answer to one name.
  char cut[ProtBase::NameSize] = {};
  Strings::Assign(cut, Strings::CStr::Of(Strings::ToStd(name).substr(0, ProtBase::NameSize - 1)));
  // An empty protocol on the selected row is renamed instead of adding a second empty one. A row
  // past the end gives null and leads to a new protocol.
  ProtocolRecord* reused = ProtocolAt(RowPosition());
  if (reused == nullptr || Tree::Entries(reused) != 0) {
    if (!NameIsUnique(cut, nullptr)) return false;
    if (!AllocateProtocol()) return false;
  } else {
    // The reused protocol is excluded from the check, so giving it the name it already has is
    // accepted.
    if (!NameIsUnique(cut, reused)) return false;
    SwitchProtocol(reused);
  }
  Strings::Assign(ProtBase::Protocol->Name, cut);
  ProtocolRecord* made = ProtBase::Protocol;
  const int32_t position = PositionOf(made);
  ScrollProtocol(5, position, 0);
  RedrawItem(ProtFill::kProtIndex);
  // The scroll above may settle on another protocol, so success is judged by what is current now,
  // not by the creation.
  return ProtBase::Protocol == made;
}

// ---- pool operations ----

void DoName() {
  ProtocolRecord* p = ProtBase::Protocol;
  DialogTypes::DialogItem* it = Item(ProtFill::kName);
  if (p == nullptr || it == nullptr) return;
  // A blank entry changes nothing: the old name is written back into the field below. The same
  // write-back shows the stored name after a cut or a cancelled clash.
  std::string entry = Trimmed(it->text);
  if (!entry.empty()) {
    char name[ProtBase::NameSize] = {};
    Strings::Assign(name, Strings::CStr::Of(entry.substr(0, ProtBase::NameSize - 1)));
    if (NameIsUnique(name, p) || UniqueName(name, p, false)) {
      Strings::Assign(p->Name, name);
      if (ProtBase::ProtocolRoot != nullptr) ProtBase::ProtocolRoot->Modified = true;
    }
  }
  Strings::Assign(it->text, p->Name);
  RedrawItem(ProtFill::kName);
  SetProtocolPool(true);
}

void DoNew() { ScrollProtocol(4, ProtBase::ActiveProtIndex, ProtBase::ProtScrollOffset); }

void DoCopy() {
  ProtocolRecord* p = ProtBase::Protocol;
  if (p == nullptr) return;
  if (StimBase::State.ProtocolRunning) {
    TermIO::WriteAlertLine("Cannot copy a protocol while executing one!");
    return;
  }
  char name[ProtBase::NameSize] = {};
  // The proposal adds the position the copy will get: with 3 protocols in the pool, copying "Test"
  // proposes "Test-4". It is cut to leave room for the closing zero.
  const std::string proposal = Strings::ToStd(p->Name) + "-" + std::to_string(ProtocolCount() + 1);
  Strings::Assign(name, Strings::CStr::Of(proposal.substr(0, ProtBase::NameSize - 1)));
  if (!NewProtocolName("New Entry-Name", name)) return;
  const int32_t n = ProtocolCount();
  if (!Tree::Copy(ProtBase::ProtocolTree, p, ProtBase::ProtocolRoot, n + 1)) {
    TermIO::WriteLine("ERROR ProtocolEditor: Copy failed");
    return;
  }
  // The copy was put at the end of the pool, and this scroll has to make it current before the
  // next line, which names whatever protocol is current.
  ScrollProtocol(3, 0, 0);
  Strings::Assign(ProtBase::Protocol->Name, name);
  ProtBase::ProtocolRoot->Modified = true;
  UpdateGUI(true);
}

void DoMove() {
  ProtocolRecord* p = ProtBase::Protocol;
  if (p == nullptr) return;
  // A move is a copy to the target place followed by deletion of the original, so a failed copy
  // leaves the pool as it was.
  const int32_t n = ProtocolCount();
  const int32_t from = PositionOf(p);
  int32_t to = Alert::Number("Position to which to move:", from);
  if (to <= 0) to = 1;
  // The original still takes up a place during the copy, so a move downward aims one further. From
  // 2 to 4 the copy goes in at 5, and deleting the original at 2 brings it back to 4.
  if (to > from) ++to;
  // Position n + 1 appends, so a number beyond the end moves the protocol to the last place.
  if (to > n + 1) to = n + 1;
  if (to == from) return;
  if (!Tree::Copy(ProtBase::ProtocolTree, p, ProtBase::ProtocolRoot, to)) {
    Alert::OK("Moving of protocol failed !");
    return;
  }
  RecordsGoing(p);
  // Deleted by its pointer, because a copy placed in front has shifted the original's position by
  // one.
  Tree::Delete(ProtBase::ProtocolTree, p);
  ProtBase::Protocol = nullptr;
  ProtBase::Event = nullptr;
  ProtBase::ProtocolRoot->Modified = true;
  // Undoes the extra step of a downward move, so the row shown is the one the user asked for. A
  // move upward needs no correction.
  ScrollProtocol(5, from < to ? to - 1 : to, 0);
}

void DoDelete() {
  if (ProtBase::Protocol == nullptr) return;
  if (Alert::YesNo("Really delete this Protocol?", true)) DeleteProt();
}

// Deletes without asking; DoDelete puts the question first.
void DeleteProt() {
  ProtocolRecord* p = ProtBase::Protocol;
  if (p == nullptr) return;
  // Has to be found out before the deletion, while the record and the old count still exist.
  const bool wasLast = PositionOf(p) == ProtocolCount();
  RecordsGoing(p);
  Tree::Delete(ProtBase::ProtocolTree, p);
  ProtBase::Protocol = nullptr;
  ProtBase::Event = nullptr;
  if (ProtBase::ProtocolRoot != nullptr) ProtBase::ProtocolRoot->Modified = true;
  // Deleting the last protocol would leave the row past the end, so it steps back by one, first by
  // index and then by scroll offset. With index 3 and offset 2 the row was 5; index 2 gives row 4.
  // After any other deletion the row stays and shows the protocol that moved up.
  if (wasLast) {
    if (ProtBase::ActiveProtIndex > 1) {
      --ProtBase::ActiveProtIndex;
    } else if (ProtBase::ProtScrollOffset > 1) {
      --ProtBase::ProtScrollOffset;
    } else {
      ProtBase::ActiveProtIndex = 1;
      ProtBase::ProtScrollOffset = 0;
    }
  }
  ScrollProtocol(6, ProtBase::ActiveProtIndex, ProtBase::ProtScrollOffset);
  UpdateGUI(true);
}

// ---- look-ups ----

int32_t ProtocolCount() {
  return ProtBase::ProtocolRoot != nullptr ? Tree::Entries(ProtBase::ProtocolRoot) : 0;
}

// Positions count from 1, unlike event numbers. Anything out of range gives null, and so does any
// position when there is no pool.
ProtocolRecord* ProtocolAt(int32_t n) {
  if (n < 1 || n > ProtocolCount()) return nullptr;
  return static_cast<ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, n));
}

// Sets position to the first match, or to 0 when the name is empty or not found. A failure is
// silent with report 0, written as an alert line with 1 and shown in an alert box with 2.
bool FindProtocolByName(Strings::CStr name, int32_t& position, int32_t report) {
  position = 0;
  std::string message;
  if (Strings::Length(name) == 0) {
    message = " ## Protocol name is empty ## ";
  } else {
    for (int32_t i = 1; i <= ProtocolCount(); ++i) {
      if (Strings::Equal(ProtocolAt(i)->Name, name)) {
        position = i;
        return true;
      }
    }
    message = (" ## Protocol not found: \"" + Strings::ToStd(name) + "\" ## ").substr(0, 127);
  }
  if (report == 1) TermIO::WriteAlertLine(Strings::CStr::Of(message));
  if (report == 2) Alert::OK(Strings::CStr::Of(message));
  return false;
}

// Takes the chain target from the dialog field into the current event. A name that is not in the
// pool is reported but still stored, while the protocol's own name is refused.
void FindProtocol() {
  DialogTypes::DialogItem* it = Item(kChainName);
  EventRecord* e = ProtBase::Event;
  if (it != nullptr) {
    const std::string name = Trimmed(it->text);
    Strings::Assign(it->text, Strings::CStr::Of(name));
    int32_t position = 0;
    if (FindProtocolByName(it->text, position, 1) && ProtocolAt(position) == ProtBase::Protocol) {
      Alert::Beep();
      Alert::OK("A Protocol cannot chain to itself.");
      // The event has not been changed at this point, so its stored text restores the field.
      Strings::Assign(it->text, Strings::CStr::Z(e != nullptr ? e->Params.Text.Text1 : ""));
    } else if (e != nullptr && e->Kind == ProtBase::Chain) {
      Strings::Assign(e->Params.Text.Text1, it->text);
    }
  }
  ProtDialog::UpdateEvents(true);
}

// Tells whether the name exists, without a message. With start set it also makes that protocol
// current and starts it from event 0 to the last event; the result still speaks of the name alone,
// not of how the start went.
bool TestProtocol(Strings::CStr name, bool start) {
  int32_t position = 0;
  if (!FindProtocolByName(name, position, 0)) return false;
  if (start) {
    // Must precede the start, since LastEvent on the next line belongs to the current protocol.
    ScrollProtocol(5, position, 0);
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, false);
  }
  return true;
}

void ActivateProtocol(ProtocolRecord* protocol) {
  // The switch is refused while the executing flag is set; the flag is put
  // back as it was found (a paste or a chain target's edit button run this
  // with no protocol executing).
  const bool executing = StimBase::State.ProtocolRunning;
  StimBase::State.ProtocolRunning = false;
  ScrollProtocol(5, PositionOf(protocol), 0);
  StimBase::State.ProtocolRunning = executing;
}

// Takes the 0-based event number and passes the 1-based one to DecodeEvent. A number outside the
// list gives "Undefined"; an event that cannot be decoded gives "Empty" at number 0 and "Event not
// available" elsewhere.
void EventToString(int32_t n, bool fileForm, Strings::Str text) {
  EventRecord* e = EventAt(n);
  if (e == nullptr) {
    Strings::Assign(text, "Undefined");
    return;
  }
  if (!ProtASCII::DecodeEvent(e, n + 1, e->Level, text, fileForm)) {
    Strings::Assign(text, Strings::CStr::Z(n == 0 ? "Empty" : "Event not available"));
  }
}

}  // namespace ProtProcs
