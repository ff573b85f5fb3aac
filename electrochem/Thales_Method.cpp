// Thales_Method: see Thales_Method.h.
#include "electrochem/Thales_Method.h"

#include <string>

#include "acquisition/interface/Vrl.h"
#include "base/Decode.h"
#include "config/Setup.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace Thales_Method {

// Set while a started measurement or command waits for its answer. The start procedures raise it
// through SetRunning, PeriodicTask polls ThalesReceive while it is up, and a received length above
// 0 lowers it again. In run mode StartThEis first builds the seven-channel sequence in the
// template pool and raises the flag only if that succeeds. Most entry points test IsUsingThales
// first, so with the setting off they leave this state alone.
bool IsRunning = false;
uint8_t ThalesDevID = 0;

namespace {

// Null stands for the placeholder: ThalesReceive then reports -1 without calling anything.
ReceiveProc receiveProc = nullptr;
char host[24] = {};
char script[24] = {};

std::string Width4(int32_t value) {
  char text[16] = {};
  Decode::Integer(value, text, 4);
  return Strings::ToStd(text);
}

// Width 10 with 5 decimals, so 10.0 becomes "  10.00000"; the leading blanks stay in the parameter
// text.
std::string Fixed(double value) {
  char text[32] = {};
  Decode::Fixed(value, text, 10, 5);
  return Strings::ToStd(text);
}

// Keeps the local flag and the protocol executor's flag in step. Starts and stops go through here,
// because a change to only one would leave the executor waiting with nothing being polled, or the
// reverse.
void SetRunning(bool on) {
  IsRunning = on;
  ProtRun::ThalesRunning = on;
}

constexpr uint8_t kDacOff = 0, kDacAnalog = 1, kAdcComputed = 4;

}  // namespace

bool IsUsingThales() { return Setup::Settings.UseThales; }

void SetReceiveProc(ReceiveProc proc) { receiveProc = proc; }

// Joins the fields as colon-separated key=value pairs with a closing colon. The amplitude is
// scaled by 1000, so 0.01 is written as 10.00000, and one step count fills both dfl and dfm. Any
// non-zero direction is written as 1.
void ParameterText(const ProtBase::ThalesEISParams& p, Strings::Str text) {
  const std::string s = "UseRuleFile=0:Fmin=" + Fixed(p.ThEis_FMin) + ":Fmax=" + Fixed(p.ThEis_FMax) +
                        ":Fstart=" + Fixed(p.ThEis_FStart) + ":Ampl=" + Fixed(1000.0 * p.ThEis_Ampl) +
                        ":dfl=" + std::to_string(p.ThEis_Steps) + ":dfm=" + std::to_string(p.ThEis_Steps) +
                        ":Nwl=" + std::to_string(p.ThEis_Nwl) + ":Nws=" + std::to_string(p.ThEis_Nws) +
                        ":ScanStrategy=0:" + (p.ThEis_Dir != 0 ? "ScanDirection=1:" : "ScanDirection=0:");
  Strings::AssignStd(text, s);
}

// Builds from the top down, since each channel needs its sequence and each segment its channel as
// parent, and has the validator judge the finished tree last. Null tells StartThEis not to raise
// the running flags.
StimulationRecord* CreateThEisSequence(const ProtBase::ThalesEISParams& p) {
  Tree::TreeDescriptor* tree = PgfBase::PgfPoolTree;
  auto* sequence = tree == nullptr || PgfBase::PgfPoolRoot == nullptr
                       ? nullptr
                       : static_cast<StimulationRecord*>(Tree::Create(tree, PgfBase::PgfPoolRoot));
  if (sequence == nullptr) {
    Alert::OK("Thales Impedance Spectroscopy: creating stimulus failed.");
    return nullptr;
  }
  Tree::SetStore(sequence, false);
  PgfPool::FillDefaultStimulation(sequence, "ThEIS");
  Strings::Assign(sequence->AnalName, "ThEIS");
  sequence->NoContinuousRedraw = false;
  // The span over the steps per decade, kept within what the interface
  // samples so that the validator takes the sequence.
  const double span = p.ThEis_Steps != 0 ? (p.ThEis_FMax - p.ThEis_FMin) / p.ThEis_Steps : 0.0;
  const double interval = Vrl::CheckSampleInterval(span);
  sequence->SampleInterval = interval > 0.0 ? interval : span;
  sequence->NumberSweeps = 2;
  sequence->NumberLeaks = 0;
  sequence->FilterFactor = 3.0;
  for (int32_t c = 1; c <= 7; ++c) {
    auto* channel = static_cast<ChannelRecord*>(Tree::Create(tree, sequence));
    if (channel == nullptr) {
      Alert::OK("Thales Impedance Spectroscopy: creating channel failed.");
      return nullptr;
    }
    // The defaults go in first; the assignments below override them and would be lost in the other
    // order.
    PgfPool::FillDefaultChannel(channel);
    channel->CompressionFactor = 1;
    channel->CompressionSkip = 0;
    channel->CompressionOffset = 0;
    channel->CompressionMode = 0;
    channel->RelevantXSegment = 1;
    channel->RelevantYSegment = 1;
    // All seven channels link to channel 1, the only one with an active DAC; channel 1 thus links
    // to itself.
    channel->LinkedChannel = 1;
    channel->LeakStoreMode = 0;
    channel->AdcKind = kAdcComputed;
    channel->AdcChannel = 0;
    channel->AdcUnit[0] = 0;
    channel->DacUnit[0] = 0;
    if (c == 1) {
      channel->DacKind = kDacAnalog;
      channel->DacChannel = Setup::Settings.HoldOut;
      channel->StimToDacFlags = CheckStim::kApplyStimScale;
    } else {
      channel->DacKind = kDacOff;
      channel->StimToDacFlags = 0;
    }
    // Emptied for every channel, so that only the first two carry a name instruction.
    Strings::Clear(channel->BuildInstruction);
    if (c == 1) Strings::Assign(channel->BuildInstruction, ";Name=\"Real\"");
    if (c == 2) Strings::Assign(channel->BuildInstruction, ";Name=\"Imag\"");
    // Must follow the clearing of AdcUnit above; the other channels keep an empty unit.
    if (c == 4) Strings::Assign(channel->AdcUnit, "\xA1");  // the degree sign
    auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(tree, channel));
    if (segment == nullptr) {
      Alert::OK("Impedance Spectroscopy: creating ZeroSub segment failed.");
      return nullptr;
    }
    PgfPool::FillDefaultStimSegment(sequence, segment);
    // One constant segment of 50 ms per channel, so the sequence holds its potential and plays no
    // waveform of its own.
    segment->SegmentClass = Stim::Constant;
    segment->Voltage = 0.0;
    segment->VoltageSource = 1;  // the holding potential
    segment->Duration = 0.05;
  }
  // The editor shows the new sequence when its active entry is the last.
  if (!StimBase::State.Acquiring && !StimBase::State.ProtocolRunning &&
      PgfBase::SeqScrollOffset + PgfBase::ActiveSeqIndex == Tree::Entries(PgfBase::PgfPoolRoot)) {
    PgfBase::UpdateEverything(true);
  }
  bool warnings = false;
  // Runs only once all channels and segments exist, as the check covers the whole sequence. A
  // refusal gives null even though the tree was built.
  if (!CheckStim::Check(tree, sequence, warnings, false, true)) return nullptr;
  return sequence;
}

void StartThEis(const ProtBase::ThalesEISParams& p) {
  if (!IsUsingThales()) return;
  // Only mode 1 builds a sequence; any other mode goes straight to raising the flags.
  if (p.ThEis_EventMode == 1) {
    TermIO::WriteLine(" Build a PGF Sequence ");
    TermIO::WriteLine("  Sweeps:");
    if (CreateThEisSequence(p) == nullptr) return;
  }
  SetRunning(true);
}

void StartThalesEvent() {
  if (IsUsingThales()) SetRunning(true);
}

void StopThEis() { SetRunning(false); }
void StopThalesEvent() { SetRunning(false); }

void PeriodicTask() {
  if (!IsUsingThales() || !IsRunning) return;
  char buffer[256] = {};
  // A result of 0 or -1 means no answer yet, so the flags stay up and the next call polls again.
  if (ThalesReceive(buffer) > 0) {
    StopThEis();
    StopThalesEvent();
  }
}

void ThalesConnect() {
  // A non-zero device identifier counts as connected and makes a second call do nothing.
  if (!IsUsingThales() || ThalesDevID != 0) return;
  Strings::Assign(host, "localhost");
  Strings::Assign(script, "ScriptRemote");
  TermIO::WriteLine(Strings::CStr::Of("Thales Connect. DevID:" + Width4(ThalesDevID)));
}

void ThalesDisconnect() {
  if (!IsUsingThales()) return;
  ThalesDevID = 0;
  TermIO::WriteLine(Strings::CStr::Of("Thales Disconnect. DevID:" + Width4(ThalesDevID)));
}

int32_t ThalesSend(Strings::CStr text, int32_t capacity) {
  if (!IsUsingThales()) return -1;
  std::string sent = Strings::ToStd(text);
  // A negative capacity means no limit; otherwise the text is cut, so "ABCDE" with capacity 3 goes
  // out as "ABC". The Notebook line shows the cut text.
  if (capacity >= 0 && sent.size() > static_cast<size_t>(capacity)) sent.resize(static_cast<size_t>(capacity));
  const int32_t result = -1;
  TermIO::WriteLine(Strings::CStr::Of("Thales Send: " + sent));
  TermIO::WriteLine(Strings::CStr::Of("Result: " + Width4(result)));
  return result;
}

int32_t ThalesReceive(Strings::Str buffer) {
  // Emptied before the setting is tested, so the caller finds an empty text even when -1 comes
  // back.
  Strings::Clear(buffer);
  if (!IsUsingThales()) return -1;
  const int32_t result = receiveProc != nullptr ? receiveProc(buffer) : -1;
  if (result > 0) TermIO::WriteLine(Strings::CStr(buffer));
  return result;
}

int32_t ThalesOpenDriver() { return 0; }

void InitModule() {
  IsRunning = false;
  ThalesDevID = 0;
}

void ModuleInit() { InitModule(); }

}  // namespace Thales_Method
