// ProtProcs: the fields of events that need more than a stored value (see
// ProtProcs.h).
#include <string>

#include "protocols/ProtBase.h"
#include "protocols/editor/ProtProcs.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/MacrosTools.h"

namespace ProtProcs {

// The text is cut at commas; each piece (blanks around it ignored) names a
// key in the macro notation or is a single typed character. The text is
// rewritten from the keys found, in the form the protocol file keeps.
void BreakKeyNameToKeys(ProtBase::SequenceParams& params) {
  using ProtBase::MaxBreakKeys;
  using ProtBase::ProtocolKey;
  const Strings::Str text(params.BreakKeyText);
  ProtocolKey* keys = params.BreakKeys;
  for (int32_t i = 0; i < MaxBreakKeys; ++i) keys[i] = ProtocolKey{0, 0};
  const std::string source = Strings::ToStd(text);
  int32_t found = 0;
  size_t start = 0;
  while (start <= source.size() && found < MaxBreakKeys) {
    size_t end = source.find(',', start);
    if (end == std::string::npos) end = source.size();
    std::string piece = source.substr(start, end - start);
    while (!piece.empty() && piece.front() == ' ') piece.erase(piece.begin());
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    if (!piece.empty()) {
      ProtocolKey key{0, 0};
      uint8_t modifiers = 0;
      bool any = false, front = false, recognised = false;
      MacrosTools::DecodeKey(Strings::CStr::Of(piece), 0, key.Code, key.Char, modifiers, any, front, recognised);
      if (key.Code < 2 || key.Code > 47) key = ProtocolKey{0, 0};
      if (key.Code == 0 && piece.size() == 1) key = ProtocolKey{DialogTypes::KeyCharacter, static_cast<uint8_t>(piece[0])};
      if (key.Code != 0) keys[found++] = key;
    }
    start = end + 1;
  }
  std::string rebuilt;
  for (int32_t i = 0; i < found; ++i) {
    if (i > 0) rebuilt += ",";
    const char ch = static_cast<char>(keys[i].Char);
    if (keys[i].Code == DialogTypes::KeyCharacter && ch > ' ' && ch != ',' && ch != '"') {
      rebuilt += ch;
    } else {
      char name[40] = {};
      MacrosTools::AppendKey(keys[i].Code, keys[i].Char, 0, false, true, false, name);
      rebuilt += name;
    }
  }
  Strings::AssignStd(text, rebuilt);
}

void FileActionChanged(ProtBase::FileParams& file, int32_t action) {
  bool* flags[4] = {&file.FileNewGroup, &file.FileNewExperiment, &file.FileUpdate, &file.FileStatus};
  if (action < 0 || action > 3 || !*flags[action]) return;
  for (int32_t i = 0; i < 4; ++i) {
    if (i != action) *flags[i] = false;
  }
}

void CheckIfOperator(uint8_t source, uint8_t& op) {
  using namespace ProtBase;
  if (source <= SourceValue || (source >= SourceIcon && source <= SourceLastSweep)) return;
  if (source >= SourceBatchComm && source <= SourceSeriesName) {
    if (op > 1) op = 0;  // "contains" and "contains not" only
  } else if (source <= SourceFalse) {
    op = 0;
  }
}

}  // namespace ProtProcs
