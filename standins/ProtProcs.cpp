// ProtProcs (stand-in): see ProtProcs.h.
#include "standins/ProtProcs.h"

#include <algorithm>

#include "standins/StandinCalls.h"
#include "amplifier/control/Amplifier.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtProcs {

// Finds, selects and scrolls protocols, and remembers the last valid key pressed. Selection goes
// through MakeCurrent, which keeps the page offset, the row on that page, the current protocol and
// its event state in step before reporting to ActivateProtocol. Lookups by name use PoolNames, a
// list callers can fill, while selection and scrolling work on the protocol tree. Calls that only
// need to be observed are counted in the record returned here.
Calls& Recorded() {
  static Calls calls;
  return calls;
}

void ActivateProtocol(ProtBase::ProtocolRecord* protocol) {
  ++Recorded().activate;
  Recorded().lastProtocol = protocol;
}

void GetMaxEvents() { ++Recorded().maxEvents; }

void DoScroll(int32_t event) {
  ++Recorded().scroll;
  Recorded().lastScroll = event;
}

std::vector<std::string> PoolNames;

// PoolNames takes precedence: the tree is searched only while that list is empty. An empty name
// matches nothing and gets its own message. On failure protocol stays unchanged, and report
// chooses the output: 1 writes an alert line, 2 shows an alert, other values stay silent.
bool FindProtocolByName(Strings::CStr name, int32_t& protocol, int32_t report) {
  const std::string wanted = Strings::ToStd(name);
  for (size_t i = 0; i < PoolNames.size() && !wanted.empty(); ++i) {
    if (PoolNames[i] == wanted) {
      protocol = static_cast<int32_t>(i);
      return true;
    }
  }
  if (PoolNames.empty() && ProtBase::ProtocolRoot != nullptr && !wanted.empty()) {
    for (int32_t i = 1; i <= Tree::Entries(ProtBase::ProtocolRoot); ++i) {
      const auto* p = static_cast<const ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, i));
      if (Strings::ToStd(p->Name) == wanted) {
        protocol = i;
        return true;
      }
    }
  }
  const std::string text =
      wanted.empty() ? std::string(" ## Protocol name is empty ## ") : " ## Protocol not found: \"" + wanted + "\" ## ";
  if (report == 1) TermIO::WriteAlertLine(Strings::CStr::Of(text));
  if (report == 2) Alert::OK(Strings::CStr::Of(text));
  return false;
}

// A second name for the same vector, so a change through either one shows in both.
std::vector<std::string>& Protocols = PoolNames;

// Searches PoolNames alone and reports nothing, unlike the overload above, which can fall back to
// the tree.
bool FindProtocolByName(Strings::CStr name) {
  return std::find(PoolNames.begin(), PoolNames.end(), Strings::ToStd(name)) != PoolNames.end();
}

bool TestProtocol(Strings::CStr name, bool start) {
  if (!FindProtocolByName(name)) return false;
  if (start) StandinCalls::Record(("ProtProcs::TestProtocol(" + Strings::ToStd(name) + ")").c_str());
  return true;
}

ProtBase::ProtocolKey PressedKey{0, 0};
ProtBase::ProtocolKey LastKey{0, 0};

// Codes 0 and 1 do not count as keys, so the cleared value {0, 0} is invalid.
bool ValidateKey(ProtBase::ProtocolKey key) { return key.Code > 1; }
void InvalidateKey(ProtBase::ProtocolKey& key) { key = ProtBase::ProtocolKey{0, 0}; }
void InvalidateLast() {
  InvalidateKey(LastKey);
  InvalidateKey(PressedKey);
}
void RecordLast() {
  // An invalid PressedKey leaves the earlier LastKey standing.
  if (ValidateKey(PressedKey)) LastKey = PressedKey;
}

// Compares the last recorded key with the one asked for; anyKey accepts whichever valid key was
// recorded. The text for show is written whether or not the keys match, but an invalid key without
// anyKey returns before that.
bool IsLast(ProtBase::ProtocolKey key, bool anyKey, bool show) {
  if (!anyKey && !ValidateKey(key)) return false;
  if (show) {
    std::string text = "Key = ";
    if (ValidateKey(LastKey)) {
      // Code 2 shows Char itself, so 'A' gives "Key = A"; another valid code such as 5 gives "Key
      // = code 5".
      text += LastKey.Code == 2 ? std::string(1, static_cast<char>(LastKey.Char)) : "code " + std::to_string(LastKey.Code);
    } else {
      text += "none";
    }
    Strings::AssignStd(Amplifier::IfResultText, text);
  }
  return ValidateKey(LastKey) && (anyKey || (LastKey.Code == key.Code && LastKey.Char == key.Char));
}

namespace {

int32_t PoolCount() {
  return ProtBase::ProtocolRoot != nullptr ? Tree::Entries(ProtBase::ProtocolRoot) : 0;
}

ProtBase::ProtocolRecord* PoolProtocol(int32_t n) {
  // Positions count from 1, and an empty or absent pool has a count of 0, so it yields nil for
  // every n.
  if (n < 1 || n > PoolCount()) return nullptr;
  return static_cast<ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, n));
}

void MakeCurrent(int32_t n) {
  ProtBase::ProtocolRecord* p = PoolProtocol(n);
  if (p == nullptr) return;
  // The page moves only when n lies outside it. If PageSize were 12, n = 14 seen from offset 0
  // would give offset 12 and row 2, while n = 12 would stay on the first page.
  if (n <= ProtBase::ProtScrollOffset || n > ProtBase::ProtScrollOffset + PageSize) {
    ProtBase::ProtScrollOffset = ((n - 1) / PageSize) * PageSize;
  }
  ProtBase::ActiveProtIndex = n - ProtBase::ProtScrollOffset;
  ProtBase::Protocol = p;
  ProtBase::LastEvent = Tree::Entries(p) - 1;
  ProtBase::Event = static_cast<ProtBase::EventRecord*>(Tree::Get(p, 1));
  ProtBase::CurrentEvent = 0;
  ActivateProtocol(p);
}

}  // namespace

void SetProtocolByIndex(int32_t index, int32_t offset) { MakeCurrent(index + offset); }

// Moves the page by mode: 0 back, 1 forward, 2 to the start, and otherwise to the end. Modes 0 to
// 2 change only the offset and, if needed, the row; mode 3 also makes the last protocol current.
void ScrollProtocol(int32_t mode) {
  const int32_t count = PoolCount();
  int32_t offset = ProtBase::ProtScrollOffset;
  switch (mode) {
    case 0: offset -= PageSize; break;
    case 1: offset += PageSize; break;
    case 2: offset = 0; break;
    default: offset = count - PageSize; break;
  }
  // The upper limit count - 1 keeps at least one protocol on the page; the inner max turns the
  // limit into 0 for an empty pool.
  offset = std::max(0, std::min(offset, std::max(0, count - 1)));
  ProtBase::ProtScrollOffset = offset;
  if (mode == 3) {
    MakeCurrent(count);
  } else if (ProtBase::ActiveProtIndex + offset > count) {
    // A short last page may lack the old row: with 25 protocols and offset 24, row 5 becomes row
    // 1. The row never falls below 1.
    ProtBase::ActiveProtIndex = std::max(1, count - offset);
  }
}

void DoBeginProtScroll() { ScrollProtocol(2); }
void DoLeftProtScroll() { ScrollProtocol(0); }
void DoRightProtScroll() { ScrollProtocol(1); }
void DoEndProtScroll() { ScrollProtocol(3); }

// Compares the whole name with each protocol in the tree, so an empty pool makes any name unique;
// PoolNames is not consulted.
bool NameIsUnique(Strings::CStr name) {
  const std::string wanted = Strings::ToStd(name);
  for (int32_t i = 1; i <= PoolCount(); ++i) {
    if (Strings::ToStd(PoolProtocol(i)->Name) == wanted) return false;
  }
  return true;
}

// Needs both the tree and its root, and returns nil otherwise. The new record is neither named nor
// made current here.
ProtBase::ProtocolRecord* AllocateProtocol() {
  if (ProtBase::ProtocolTree == nullptr || ProtBase::ProtocolRoot == nullptr) return nullptr;
  return static_cast<ProtBase::ProtocolRecord*>(Tree::Create(ProtBase::ProtocolTree, ProtBase::ProtocolRoot));
}

int32_t DoEndCalls = 0;
void DoEnd() { ++DoEndCalls; }

void ModuleInit() {}

}  // namespace ProtProcs
