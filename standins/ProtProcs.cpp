// ProtProcs (stand-in): see ProtProcs.h.
#include "standins/ProtProcs.h"

#include <algorithm>

#include "standins/StandinCalls.h"
#include "amplifier/control/Amplifier.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtProcs {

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

bool FindProtocolByName(Strings::CStr name, int32_t& protocol, int32_t report) {
  const std::string wanted = Strings::ToStd(name);
  for (size_t i = 0; i < PoolNames.size() && !wanted.empty(); ++i) {
    if (PoolNames[i] == wanted) {
      protocol = static_cast<int32_t>(i);
      return true;
    }
  }
  const std::string text =
      wanted.empty() ? std::string(" ## Protocol name is empty ## ") : " ## Protocol not found: \"" + wanted + "\" ## ";
  if (report == 1) TermIO::WriteAlertLine(Strings::CStr::Of(text));
  if (report == 2) Alert::OK(Strings::CStr::Of(text));
  return false;
}

std::vector<std::string>& Protocols = PoolNames;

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

bool ValidateKey(ProtBase::ProtocolKey key) { return key.Code > 1; }
void InvalidateKey(ProtBase::ProtocolKey& key) { key = ProtBase::ProtocolKey{0, 0}; }
void InvalidateLast() {
  InvalidateKey(LastKey);
  InvalidateKey(PressedKey);
}
void RecordLast() {
  if (ValidateKey(PressedKey)) LastKey = PressedKey;
}

bool IsLast(ProtBase::ProtocolKey key, bool anyKey, bool show) {
  if (!anyKey && !ValidateKey(key)) return false;
  if (show) {
    std::string text = "Key = ";
    if (ValidateKey(LastKey)) {
      text += LastKey.Code == 2 ? std::string(1, static_cast<char>(LastKey.Char)) : "code " + std::to_string(LastKey.Code);
    } else {
      text += "none";
    }
    Strings::AssignStd(Amplifier::IfResultText, text);
  }
  return ValidateKey(LastKey) && (anyKey || (LastKey.Code == key.Code && LastKey.Char == key.Char));
}

void ModuleInit() {}

}  // namespace ProtProcs
