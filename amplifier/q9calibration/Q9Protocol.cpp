// Q9Protocol: see Q9Protocol.h.
#include "amplifier/q9calibration/Q9Protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/Q9MakeAuto.h"
#include "amplifier/q9calibration/Q9Tester.h"
#include "amplifier/q9calibration/TestIO.h"
#include "base/IOBytes.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"

namespace Q9Protocol {

const char* const kDacTestNames[kDacTests] = {
    "DacTest-IC4A",  "DacTest-IC4B",  "DacTest-IC7A",  "DacTest-IC7B",  "DacTest-IC8A",  "DacTest-IC8B",
    "DacTest-IC12A", "DacTest-IC12B", "DacTest-IC25A", "DacTest-IC25B", "DacTest-IC34A", "DacTest-IC34B",
    "DacTest-IC41A", "DacTest-IC41B", "DacTest-IC50A", "DacTest-IC50B", "DacTest-IC56A", "DacTest-IC56B"};

void FillInfo(Q9TestResults& r) {
  Strings::Assign(Strings::Str(r.title), Strings::CStr(Q9Base::Title));
  Strings::Assign(Strings::Str(r.serial), Strings::CStr(Q9Base::SerialNumber));
  r.board = Q9Types::State.Board + 1;
  r.amplKind = Q9Base::AmplKind;
  r.boardVersion = Q9Base::BoardVersion;
  r.selector = Q9Types::State.Selector;
  r.multiBoard = Q9Panel::GetActiveQ9Boards() > 1;
  r.fourBoard = Q9Panel::IsQuadro();
  r.tested = false;
}

void WriteHeader(bool testProtocol, int32_t testNumber, const Q9TestResults& r) {
  std::string first;
  if (testNumber > 0 && r.board <= 1) first = "Test # " + std::to_string(testNumber);
  std::string second = std::string(r.title, strnlen(r.title, sizeof r.title)) + " Serial # ";
  std::string serial(r.serial, strnlen(r.serial, sizeof r.serial));
  second += serial.empty() ? "............" : serial;
  second += " - ";
  if (r.boardVersion != 0) second += r.boardVersion;
  if (r.multiBoard) {
    char number[16];
    std::snprintf(number, sizeof number, "%6d", static_cast<int>(r.board));
    second += std::string(", ") + number + ". board";
  }
  if (r.selector != 0) second += ", Selector = " + std::to_string(r.selector);
  Protocol::WriteHeader(testProtocol, Strings::CStr::Of(first), Strings::CStr::Of(second),
                        Strings::CStr(Q9Tester::RangeVersion));
}

namespace {
void WriteFlagLine(const char* name, const BoolRecord& flags) {
  if (flags.performed) {
    Protocol::WriteBool(Strings::CStr::Z(name), flags, true);
  } else {
    Protocol::WriteLn();
    std::string line = std::string(name) + " FAILED: NOT PERFORMED";
    Protocol::WriteString(Strings::CStr::Of(line));
    ++Protocol::TestErrors;
    if (Protocol::Buffering) Protocol::Failed[Protocol::OutputIndex] = true;
  }
  Protocol::WriteLn();
}
}  // namespace

void WriteTriggerTest(const BoolRecord& flags) { WriteFlagLine("Trigger test", flags); }

// ---------------------------------------------------------------------------
// Reading a range file.

namespace {

using Protocol::InPosition;

Strings::CStr Z(const char* text) { return Strings::CStr::Z(text); }
bool TestOutput() { return ADMeasure::TestWriteMode != 0; }
void Note(const char* text) {
  if (TestOutput()) TestIO::WriteLine(Z(text));
}

void Key(const char* key) { Protocol::FindString(Z(key)); }
bool Found() { return InPosition >= 0; }

// A value behind the key on the current line; a failed key search leaves the
// reader's defaults and parses nothing.
void SameLineValue(TestValueRecord& r, double factor) {
  r.min = -1e20;
  r.max = 1e20;
  // a value missing from the file keeps the open range set before reading
  if (Found()) (void)Protocol::NextMinMax(r, factor);
}
// A value on the next line (after the key's own line).
void NextLineValue(TestValueRecord& r, double factor) {
  r.min = -1e20;
  r.max = 1e20;
  // a value missing from the file keeps the open range set before reading
  if (Protocol::ReadLine()) (void)Protocol::NextMinMax(r, factor);
}
void SameLineGain(TestValueRecord& r) {
  r.min = -1e20;
  r.max = 1e20;
  // a value missing from the file keeps the open range set before reading
  if (Found()) (void)Protocol::ReadGain(r, false);
}
void Transfers(TransferRecord* t, int32_t n) {
  for (int32_t i = 0; i < n; ++i) (void)Protocol::ReadTransfer(t[i]);  // a group missing from the file keeps the open range set before reading
}
void Exponentials(ExponentialRecord* e, int32_t n) {
  // a group missing from the file keeps the open range set before reading
  for (int32_t i = 0; i < n; ++i) (void)Protocol::ReadExponential(e[i]);
}
void FQs(FQRecord* f, int32_t n) {
  // a group missing from the file keeps the open range set before reading
  for (int32_t i = 0; i < n; ++i) (void)Protocol::ReadFQ(f[i]);
}
// A key then a value behind a second key (on that key's line).
void KeyedValue(const char* key, TestValueRecord& r, double factor) {
  Key(key);
  SameLineValue(r, factor);
}

// The limit pair directly behind `what` on the current line into r; r keeps
// its limits when anything else follows the text.
void PairBehind(const char* what, TestValueRecord& r) {
  const char* hit = std::strstr(Protocol::InputBuffer, what);
  if (hit == nullptr) return;
  InPosition = static_cast<int32_t>(hit - Protocol::InputBuffer) + static_cast<int32_t>(std::strlen(what));
  TestValueRecord t = r;
  // Anything else behind the text is a form of its own that keeps the
  // limits, not a limit that cannot be read.
  const int32_t unread = Protocol::UnreadLimits;
  if (Protocol::NextMinMax(t, 1)) r = t;
  Protocol::UnreadLimits = unread;
}

// The next line holding `marker`; FALSE at the end of the file.
bool LineWith(const char* marker) {
  while (Protocol::ReadLine())
    if (std::strstr(Protocol::InputBuffer, marker) != nullptr) return true;
  return false;
}

void ReadCFastTable() {
  if (!LineWith("med,")) return;
  PairBehind("10 kHz", Q9MakeAuto::Nominal[0]);
  if (!LineWith("med,")) return;
  PairBehind("30 kHz", Q9MakeAuto::Nominal[1]);
  if (!LineWith("high,")) return;
  PairBehind("30 kHz", Q9MakeAuto::Nominal[2]);
}

void ReadHFCal(Q9HFCalResults& hf) {
  const char* keys[2] = {"med", "high"};
  for (int32_t i = 0; i < 2; ++i) {
    Key(keys[i]);
    TestValueRecord pair;
    if (Found() && Protocol::NextMinMax(pair, 1)) hf.range[i + 1].MaxDev = pair.max;
  }
}

void ReadTestResults(Q9MuxTestResults& mux, Q9TestResults& r) {
  Key("MuxTransfer");
  Transfers(mux.transfer, 4);
  Key("Filter1 Response");
  for (int32_t f = 0; f <= Q9Tester::LastF1Filter(); ++f) {
    (void)Protocol::ReadTransfer(r.f1Transfer[f]);  // a group missing from the file keeps the open range set before reading
    (void)Protocol::ReadFQ(r.f1FQ[f]);  // a group missing from the file keeps the open range set before reading
  }
  Key("Probe Offset Dac");
  (void)Protocol::ReadSpan(r.probeOffsetDac);  // a group missing from the file keeps the open range set before reading
  // a group missing from the file keeps the open range set before reading
  (void)Protocol::ReadSpan(r.probeOffsetDacWide);
  Key("Slow Tau");
  Exponentials(r.slowTau, 4);
  Key("HF Comp");
  Transfers(r.hfComp, 3);
  Key("HF ");
  SameLineGain(r.hfGain);
  Key("Probe To IMon1");
  (void)Protocol::ReadTransfer(r.probeToImon1);  // a group missing from the file keeps the open range set before reading
  Key("Output Amp");
  Transfers(r.outputAmp, 6);
  Key("Output Amp Filter");
  Transfers(r.outputAmpFilter, Q9Tester::LastF1Filter() + 1);
  Key("Filter 2");
  Transfers(r.filter2, 3);
  Key("Clipping");
  (void)Protocol::ReadSpan(r.clipping);  // a group missing from the file keeps the open range set before reading
  Key("Mux Source");
  (void)Protocol::ReadTransfer(r.muxSource);  // a group missing from the file keeps the open range set before reading
  Key("F2 Response");
  FQs(r.f2Response, 6);
  Key("Offset Dac");
  (void)Protocol::ReadSpan(r.f2OffsetDac);  // a group missing from the file keeps the open range set before reading
  Key("Out 1 pF");
  (void)Protocol::ReadTransfer(r.out1pF);  // a group missing from the file keeps the open range set before reading
  Key("Out 10 pF");
  (void)Protocol::ReadTransfer(r.out10pF);  // a group missing from the file keeps the open range set before reading
  Key("Auto Zero");
  (void)Protocol::ReadFQ(r.autoZero);  // a group missing from the file keeps the open range set before reading
  Key("Stim Buffer");
  (void)Protocol::ReadTransfer(r.stimBuffer);  // a group missing from the file keeps the open range set before reading
  Key("Stim Scaling");
  Transfers(r.stimScaling, 2);
  Key("Stim Dac And Filter");
  Transfers(r.stimDacAndFilter, 2);
  Key("Stim Filter");
  FQs(r.stimFilter, 2);
  Key("CC FeedThru");
  (void)Protocol::ReadTransfer(r.ccFeedThru);  // a group missing from the file keeps the open range set before reading
  KeyedValue("CCStepResponse", r.ccStepResponse[0], 1);
  NextLineValue(r.ccStepResponse[1], 1);
  Key("CCVmon");
  SameLineGain(r.ccVmon);
  Key("CCStim");
  SameLineGain(r.ccStim[0]);
  (void)Protocol::ReadGain(r.ccStim[1], true);  // a value missing from the file keeps the open range set before reading
  (void)Protocol::ReadGain(r.ccStim[2], true);  // a value missing from the file keeps the open range set before reading
  Key("G-Leak");
  Transfers(r.gLeak, 2);
  KeyedValue("G-Leak FeedThru", r.gLeakFeedThru, 1);
  Key("V-ref");
  (void)Protocol::ReadTransfer(r.vRef);  // a group missing from the file keeps the open range set before reading
  Key("Vp Offset Dac");
  (void)Protocol::ReadSpan(r.vpOffsetDac);  // a group missing from the file keeps the open range set before reading
  Key("Stim to 10pF");
  // a value missing from the file keeps the open range set before reading
  (void)Protocol::ReadGain(r.stimTo10pF, true);
  Key("R Series");
  Transfers(r.rSeries, 4);
  Key("Rs comp tau");
  Exponentials(r.rsCompTau, 2);
  Key("CFastAmp1_10pF");
  Transfers(r.cfastAmp1_10pF, 5);
  Key("CFastAmp2_10pF");
  Transfers(r.cfastAmp2_10pF, 6);
  if (Q9Types::State.HasCFastHigh) {
    Key("CFastAmp1_100pF");
    Transfers(r.cfastAmp1_100pF, 5);
    Key("CFastAmp2_100pF");
    Transfers(r.cfastAmp2_100pF, 6);
  }
  Key("CFastTaus");
  Exponentials(r.cfastTaus, 6);
  Key("CSlow");
  Transfers(r.cslow, 6);
  Key("GSeries");
  Exponentials(r.gSeries, 4);
  Key("Rs factor");
  (void)Protocol::ReadExponential(r.rsFactor);  // a group missing from the file keeps the open range set before reading
  Key("CSlow to 1 pF");
  Transfers(r.cslowTo1pF, 3);
  Key("CSlow to 10 pF");
  Transfers(r.cslowTo10pF, 3);
  Key(" to Test Input");
  (void)Protocol::ReadTransfer(r.external[0]);  // a group missing from the file keeps the open range set before reading
  Key(" to Stim Input");
  (void)Protocol::ReadTransfer(r.external[1]);  // a group missing from the file keeps the open range set before reading
  Key("VMon to Adc");
  (void)Protocol::ReadTransfer(r.external[3]);  // a group missing from the file keeps the open range set before reading
  Key("IMon1 to Adc");
  (void)Protocol::ReadTransfer(r.external[4]);  // a group missing from the file keeps the open range set before reading
  Key("IMon2 to Adc");
  (void)Protocol::ReadTransfer(r.external[5]);  // a group missing from the file keeps the open range set before reading
  Key("VMon to VMonAdc");
  Transfers(r.external + 6, 2);
  Key("IMon2 to IMonAdc");
  (void)Protocol::ReadTransfer(r.external[8]);  // a group missing from the file keeps the open range set before reading
  for (int32_t i = 0; i < kDacTests; ++i) {
    DacTestEntry& e = r.dacTest[i];
    e = DacTestEntry{0, false, true};
    Key(kDacTestNames[i]);
    double number = 0;
    if (Found() && Protocol::ExtractValue(number, 1) && std::isfinite(number) && std::fabs(number) < 2e9) {
      e.value = static_cast<int32_t>(std::lround(number));
      e.passed = false;
    }
  }
  Key("Input10M");
  (void)Protocol::ReadTransfer(r.input10M);  // a group missing from the file keeps the open range set before reading
  Key("CMR");
  (void)Protocol::ReadTransfer(r.cmr);  // a group missing from the file keeps the open range set before reading
  Key("Offsets");
  const char* ranges[3] = {"low :", "med :", "high:"};
  for (int32_t i = 0; i < 3; ++i) KeyedValue(ranges[i], r.probeOffsets[i], 1);
  Key("ProbeOut");
  const char* outs[3] = {"0V:", "5V:", "diff:"};
  for (int32_t i = 0; i < 3; ++i) KeyedValue(outs[i], r.probeOut[i], 0.001);
  Key("Test1pF");
  Transfers(r.test1pF, 3);
  Key("Test10pF");
  Transfers(r.test10pF, 3);
  Key("Noise");
  for (int32_t i = 0; i < 3; ++i) {
    KeyedValue(ranges[i], r.probeNoise[4 * i], 1);
    for (int32_t k = 1; k < 4; ++k) NextLineValue(r.probeNoise[4 * i + k], 1);
  }
  Key("NoiseTest");
  KeyedValue("Noise20", r.noise20, 1e-15);
  KeyedValue("Noise100", r.noise100, 1e-15);
}

// The CC tracking count behind "CCTrackMax": 5 without a number; a number
// outside 0..5 is brought into it (the record holds six values).
uint8_t TrackCount() {
  double number = 5;
  if (!Found() || !Protocol::ExtractValue(number, 1)) return 5;
  double rounded = std::isfinite(number) ? std::round(number) : 5.0;
  if (rounded < 0 || rounded > 5) {
    rounded = std::clamp(rounded, 0.0, 5.0);
    std::string line = "CCTrackMax outside 0..5 in the range file: " + std::to_string(static_cast<int>(rounded)) +
                       " used.";
    TermIO::WriteLine(Strings::CStr::Of(line));
  }
  return static_cast<uint8_t>(rounded);
}

void ReadTrueCC(Q9TestResults& r) {
  Key("HF ");
  SameLineGain(r.hfGain);
  Key("CC FeedThru");
  (void)Protocol::ReadTransfer(r.ccFeedThru);  // a group missing from the file keeps the open range set before reading
  KeyedValue("CCStepResponse", r.ccStepResponse[0], 1);
  NextLineValue(r.ccStepResponse[1], 1);
  Key("CCGains");
  Transfers(r.ccGains, 4);
  Key("CCTrackMax");
  r.ccTrackCount = TrackCount();
  Key("CCTracking");
  for (TestValueRecord& v : r.ccTracking) v = TestValueRecord{0, 0, 0};
  for (int32_t i = 0; i <= r.ccTrackCount && i < kCCTrackValues; ++i) {
    if (i == 0) SameLineValue(r.ccTracking[0], 1);
    else NextLineValue(r.ccTracking[i], 1);
  }
  Key("TestDac-S&H");
  Transfers(r.sampleHold, 2);
  // a group missing from the file keeps the open range set before reading
  (void)Protocol::ReadSpan(r.sampleHoldSpan[0]);
  // a group missing from the file keeps the open range set before reading
  (void)Protocol::ReadSpan(r.sampleHoldSpan[1]);
  // Files may carry a further transfer line whose limits go to the second
  // transfer; a line without one is left for the next key.
  if (Protocol::ReadLine() && std::strstr(Protocol::InputBuffer, "Gain") != nullptr) {
    TransferRecord extra;
    InPosition = 0;
    if (Protocol::GetMinMax(Z("Gain"), extra.gain, 1) && Protocol::GetMinMax(Z("Offset"), extra.offset, 0.001) &&
        Protocol::GetMinMax(Z("Noise"), extra.noise, 0.001)) {
      extra.gain.value = r.sampleHold[1].gain.value;
      extra.offset.value = r.sampleHold[1].offset.value;
      extra.noise.value = r.sampleHold[1].noise.value;
      r.sampleHold[1] = extra;
    }
  }
  InPosition = 0;
  Key("ExtCCStim");
  (void)Protocol::ReadTransfer(r.external[2]);  // a group missing from the file keeps the open range set before reading
}

const char* RisetimeKey() {
  switch (Q9Base::ADBoard) {
    case 0: return "QOR9-F1_100kHz_Risetime";
    case 1: return "QOR10plus-F1_100kHz_Risetime";
    case 2: return "QOR10-F1_100kHz_Risetime";
    case 3: return "QOR10USB-F1_100kHz_Risetime";
    default: return "F1_100kHz_Risetime";
  }
}

// Each block searches from the section start, so that a block the file
// leaves out costs no other block its limits.
void ReadModifications(Q9TestResults& r) {
  int32_t start = 0;
  if (!IOBytes::GetPosition(Protocol::InHandle, start)) return;
  bool savedError = Protocol::FileError;
  char savedLine[Protocol::kLineChars];
  std::memcpy(savedLine, Protocol::InputBuffer, sizeof savedLine);
  int32_t savedPosition = InPosition;
  auto rewind = [&]() {
    Protocol::FileError = !IOBytes::SetPosition(Protocol::InHandle, IOBytes::FromStart, start) || savedError;
    std::memcpy(Protocol::InputBuffer, savedLine, sizeof savedLine);
    InPosition = savedPosition;
  };
  uint16_t options = Q9Base::HardwareVersion;
  if ((options & 8) != 0) {
    Key("FastCC");
    if (Found()) {
      Key("CC FeedThru");
      (void)Protocol::ReadTransfer(r.ccFeedThru);  // a group missing from the file keeps the open range set before reading
      KeyedValue("CCStepResponse", r.ccStepResponse[0], 1);
      NextLineValue(r.ccStepResponse[1], 1);
      Key("CCVmon");
      SameLineGain(r.ccVmon);
      Key("CCStim");
      SameLineGain(r.ccStim[0]);
      // a value missing from the file keeps the open range set before reading
      (void)Protocol::ReadGain(r.ccStim[1], true);
      // a value missing from the file keeps the open range set before reading
      (void)Protocol::ReadGain(r.ccStim[2], true);
    }
    rewind();
  }
  if ((options & 0x100) != 0) {
    Key("TrueCC");
    if (Found()) ReadTrueCC(r);
    rewind();
  }
  if ((options & 0x4000) != 0) {
    Key("V-ref_x2");
    if (Found()) (void)Protocol::ReadTransfer(r.vRefX2);  // a group missing from the file keeps the open range set before reading
    rewind();
    Key("VmonFilter");
    if (Found()) (void)Protocol::ReadTransfer(r.vmonFilter);  // a group missing from the file keeps the open range set before reading
    rewind();
  }
  r.ccClipping = BoolRecord{};
  Key(RisetimeKey());
  // a group missing from the file keeps the open range set before reading
  if (Found()) (void)Protocol::ReadRisetime(r.f1Risetime);
  rewind();
  if (Q9Panel::HasRefGainTrim()) {
    Key("RefGainTrimDac");
    if (Found()) {
      SameLineValue(r.refGainTrim[2], 1);
      NextLineValue(r.refGainTrim[3], 1);
    }
    rewind();
    Key("RefGainTrimSpan");
    if (Found()) {
      SameLineValue(r.refGainTrim[0], 1);
      NextLineValue(r.refGainTrim[1], 1);
    }
    rewind();
  }
}

bool Failed() {
  Note(" failed.");
  return false;
}

}  // namespace

bool ReadProtocol(Strings::CStr fileName, Q9MuxTestResults& mux, Q9TestResults& r, Q9HFCalResults& hf) {
  std::string name(fileName.p, strnlen(fileName.p, static_cast<size_t>(fileName.cap)));
  if (TestOutput()) TestIO::WriteString(Strings::CStr::Of("Reading '" + name + "'..."));
  Protocol::OpenInFile(fileName);
  if (!Protocol::InHandle.isOpen) return Failed();
  Protocol::FindString(Strings::CStr(Q9Tester::RangeVersion));
  if (!Found()) {
    Note(" failed.");
    TermIO::WriteLine("ERROR (5): invalid range file version!");
    TermIO::WriteLine(Strings::CStr::Of("   file: \"" + name + "\""));
    TermIO::WriteLine(Strings::CStr::Of("   Tester " + std::string(Q9Tester::RangeVersion)));
    Alert::Beep();
    std::string text = "ERROR (5): Invalid Version in \"" + name + "\"." + Alert::LF + "Load anyway?";
    if (!Alert::YesNo(Strings::CStr::Of(text), false)) {
      Protocol::FileError = true;
      Protocol::CloseInFile();
      return false;
    }
    Protocol::OpenInFile(fileName);
    if (!Protocol::InHandle.isOpen) return Failed();
  }
  if (!Protocol::FindBeginning(Z("CFast Table:"), Z("ERROR (1) reading range file."))) return Failed();
  ReadCFastTable();
  if (!Protocol::FindBeginning(Z("HFCal:"), Z("ERROR (2) reading range file."))) return Failed();
  ReadHFCal(hf);
  if (!Protocol::FindBeginning(Z("Test Results:"), Z("ERROR (3) reading range file."))) return Failed();
  ReadTestResults(mux, r);
  r.triggerTest = BoolRecord{};
  r.digitalIOTest = BoolRecord{};
  if (Protocol::FindBeginning(Z("Modifications:"), Z("ERROR (6) reading range file: Modifications not found.")))
    ReadModifications(r);
  if (Protocol::InHandle.isOpen) Protocol::ReadCalibFactors();
  if (!Protocol::FindBeginning(Z("END of SELFTEST"), Z("ERROR (4) reading range file: end string not found!")))
    return Failed();
  Protocol::CloseInFile();
  // A limit behind its key that cannot be read (a damaged file) would leave
  // that value unchecked, and the board would pass it whatever it measures.
  if (Protocol::UnreadLimits > 0) {
    const std::string message = "ERROR (7) reading range file: limit not readable in \"" +
                                std::string(Protocol::FirstUnreadLine) + "\"";
    Protocol::FileError = true;
    Alert::Beep();
    Alert::OK(Strings::CStr::Of(message));
    TermIO::WriteLine(Strings::CStr::Of(message));
  }
  if (Protocol::FileError) {
    r.rangeLoaded = false;
    Note(" failed.");
  } else {
    r.rangeLoaded = true;
    Note(" successful.");
  }
  return r.rangeLoaded;
}

// ---------------------------------------------------------------------------
// Writing a protocol.

namespace {

void Put(const char* key) { Protocol::PutString(Z(key)); }
void Text(const char* text) { Protocol::WriteString(Z(text)); }
void Line(const char* text) {
  Protocol::WriteLn();
  Protocol::WriteString(Z(text));
}
void WTransfers(const TransferRecord* t, int32_t n) {
  for (int32_t i = 0; i < n; ++i) Protocol::WriteTransfer(t[i]);
}
void WExponentials(const ExponentialRecord* e, int32_t n) {
  for (int32_t i = 0; i < n; ++i) Protocol::WriteExponential(e[i]);
}
void WFQs(const FQRecord* f, int32_t n) {
  for (int32_t i = 0; i < n; ++i) Protocol::WriteFQ(f[i]);
}
void KeyGain(const char* key, const TestValueRecord& g) {
  Put(key);
  Protocol::WriteGain(g);
}
void KeyValue(const char* key, const TestValueRecord& v) {
  Put(key);
  Protocol::WriteRealValue(v);
}
// A value on a line of its own that starts with `indent` spaces.
void IndentedValue(int32_t indent, const TestValueRecord& v) {
  Line(std::string(static_cast<size_t>(indent), ' ').c_str());
  Protocol::WriteRealValue(v);
}
void IndentedGain(int32_t indent, const TestValueRecord& g) {
  Line(std::string(static_cast<size_t>(indent), ' ').c_str());
  Protocol::WriteGain(g);
}

void WriteExternal(const Q9TestResults& r) {
  uint16_t options = Q9Base::HardwareVersion;
  bool multi = r.multiBoard;
  bool older = r.amplKind < 3;
  Put(multi ? "Dac1/2 to Test Input" : "Dac-0 to Test Input");
  Protocol::WriteTransfer(r.external[0]);
  Put(multi ? "Dac-3 to Stim Input" : "Dac-1 to Stim Input");
  Protocol::WriteTransfer(r.external[1]);
  Put(multi ? (older ? "VMon to ADC-0/2/4" : "VMon to ADC-1/3/5") : "VMon to Adc-0");
  Protocol::WriteTransfer(r.external[3]);
  Put(multi ? (older ? "IMon1 to Adc-6" : "IMon1 to Adc-0") : "IMon1 to Adc-1");
  Protocol::WriteTransfer(r.external[4]);
  Put(multi ? (older ? "IMon2 to Adc-1/3/5" : "IMon2 to Adc-2/4/6") : "IMon2 to Adc-2");
  Protocol::WriteTransfer(r.external[5]);
  if ((options & 0x40) != 0) {
    Put("VMon to VMonAdc");
    Protocol::WriteTransfer(r.external[6]);
    if ((options & 0x200) != 0) Protocol::WriteTransfer(r.external[7]);
    Put("IMon2 to IMonAdc");
    Protocol::WriteTransfer(r.external[8]);
  }
  if (r.amplKind == Q9Types::kModel10 || r.amplKind == Q9Types::kModel10Plus) {
    Put("TestDac-S&H");
    WTransfers(r.sampleHold, 2);
    Protocol::WriteSpan(r.sampleHoldSpan[0]);
    Protocol::WriteSpan(r.sampleHoldSpan[1]);
    Put("ExtCCStim");
    Protocol::WriteTransfer(r.external[2]);
  }
  Protocol::WriteLn();
}

void WriteProbe(const Q9TestResults& r) {
  bool q7 = r.model7Probe;
  Put(q7 ? "QOR7: Input10M" : "QOR9: Input10M");
  Protocol::WriteTransfer(r.input10M);
  Put("CMR");
  Protocol::WriteTransfer(r.cmr);
  if (q7) {
    Line("Offsets - med :");
  } else {
    Line("Offsets - low :");
    Protocol::WriteRealValue(r.probeOffsets[0]);
    Line("        - med :");
  }
  Protocol::WriteRealValue(r.probeOffsets[1]);
  Line("        - high:");
  Protocol::WriteRealValue(r.probeOffsets[2]);
  const char* outs[3] = {"ProbeOut -   0V:", "         -   5V:", "         - diff:"};
  for (int32_t i = 0; i < 3; ++i) {
    Line(outs[i]);
    Protocol::WriteRealScaled(Z(""), r.probeOut[i], 1000, 9, 2);
  }
  int32_t first = q7 ? 1 : 0;
  Put("Test1pF");
  WTransfers(r.test1pF + first, 3 - first);
  Put("Test10pF");
  WTransfers(r.test10pF + first, 3 - first);
  const char* noise[3] = {"Noise   - low :", "        - med :", "        - high:"};
  for (int32_t i = first; i < 3; ++i) {
    Line(q7 && i == 1 ? "Noise   - med :" : noise[i]);
    Protocol::WriteRealValue(r.probeNoise[4 * i]);
    for (int32_t k = 1; k < 4; ++k) IndentedValue(15, r.probeNoise[4 * i + k]);
  }
}

void WriteDigitalIOTest(const BoolRecord& flags) { WriteFlagLine("Digital-IO test", flags); }

}  // namespace

bool WriteProtocol(Strings::CStr fileName, const Q9MuxTestResults& mux, const Q9TestResults& r, bool toPrinter,
                   bool testProtocol, bool withTrigger, bool withDigitalIO, bool withNoise, int32_t testNumber) {
  Protocol::TestErrors = 0;
  Protocol::Buffering = true;
  Protocol::WriteToPrinter = toPrinter;
  Protocol::FileError = false;
  if (Strings::Length(fileName) > 0) Protocol::OpenOutFile(fileName);
  uint16_t options = Q9Base::HardwareVersion;
  bool trim = Q9Panel::HasRefGainTrim();
  int32_t lastF1 = Q9Tester::LastF1Filter();
  WriteHeader(testProtocol, testNumber, r);
  Put("CFast Table:");
  const char* cfast[3] = {" med,  10 kHz:", " med,  30 kHz:", " high, 30 kHz:"};
  for (int32_t i = 0; i < 3; ++i) {
    Line(cfast[i]);
    Protocol::WriteReal(Q9MakeAuto::Nominal[i].value, 12, -3, false);
  }
  Protocol::WriteLn();
  if (!testProtocol) {
    Protocol::WriteLn();
    Text("Test Results:");
  }
  Put("MuxTransfer");
  // a test protocol judges the x64 record as the test did
  for (int32_t i = 0; i < 4; ++i)
    Protocol::WriteTransfer(testProtocol ? Q9Tester::MuxTransferAsJudged(mux.transfer, i) : mux.transfer[i]);
  Put("Filter1 Response");
  Protocol::WriteRisetime(r.f1Risetime);
  for (int32_t f = 0; f <= lastF1; ++f) {
    Protocol::WriteTransfer(r.f1Transfer[f]);
    Protocol::WriteFQ(r.f1FQ[f]);
  }
  Put("Probe Offset Dac");
  // a test protocol judges the span as the test did; a range file keeps the
  // span's own limits
  Protocol::WriteSpan(testProtocol ? Q9Tester::ProbeOffsetSpanAsJudged(r) : r.probeOffsetDac);
  Put("Slow Tau");
  WExponentials(r.slowTau, 4);
  Put("HF Comp");
  WTransfers(r.hfComp, 3);
  KeyGain("HF", r.hfGain);
  Put("Probe To IMon1");
  Protocol::WriteTransfer(r.probeToImon1);
  Put("Output Amp");
  WTransfers(r.outputAmp, 6);
  Put("Output Amp Filter");
  WTransfers(r.outputAmpFilter, lastF1 + 1);
  Put("Filter 2");
  WTransfers(r.filter2, 3);
  Put("Clipping");
  Protocol::WriteSpan(r.clipping);
  Put("Mux Source");
  Protocol::WriteTransfer(r.muxSource);
  Put("F2 Response");
  WFQs(r.f2Response, 6);
  Put("Offset Dac");
  Protocol::WriteSpan(r.f2OffsetDac);
  if ((options & 0x4000) != 0) {
    Put("VmonFilter");
    Protocol::WriteTransfer(r.vmonFilter);
  }
  Put("Out 1 pF");
  Protocol::WriteTransfer(r.out1pF);
  Put("Out 10 pF");
  Protocol::WriteTransfer(r.out10pF);
  Put("Auto Zero");
  Protocol::WriteFQ(r.autoZero);
  Put("Stim Buffer");
  Protocol::WriteTransfer(r.stimBuffer);
  Put("Stim Scaling");
  WTransfers(r.stimScaling, 2);
  Put("Stim Dac And Filter");
  WTransfers(r.stimDacAndFilter, 2);
  Put("Stim Filter");
  WFQs(r.stimFilter, 2);
  Put("CC FeedThru");
  Protocol::WriteTransfer(r.ccFeedThru);
  KeyValue("CCStepResponse", r.ccStepResponse[0]);
  IndentedValue(14, r.ccStepResponse[1]);
  if ((options & 0x100) != 0) {
    Put("CCGains");
    WTransfers(r.ccGains, 4);
    KeyValue("CCTracking", r.ccTracking[0]);
    for (int32_t i = 1; i < kCCTrackValues; ++i) IndentedValue(14, r.ccTracking[i]);
  } else {
    KeyGain("CCVmon", r.ccVmon);
    KeyGain("CCStim", r.ccStim[0]);
    IndentedGain(6, r.ccStim[1]);
    IndentedGain(6, r.ccStim[2]);
  }
  if (r.ccClipping.performed) Protocol::WriteBool(Z("CC-ClippingTest"), r.ccClipping, true);
  Put("G-Leak");
  WTransfers(r.gLeak, 2);
  KeyValue("G-Leak FeedThru", r.gLeakFeedThru);
  Put("V-ref");
  Protocol::WriteTransfer(r.vRef);
  if ((options & 0x4000) != 0) {
    Put("V-ref_x2");
    Protocol::WriteTransfer(r.vRefX2);
  }
  Put("Vp Offset Dac");
  Protocol::WriteSpan(r.vpOffsetDac);
  KeyGain("Stim to 10pF", r.stimTo10pF);
  if (!trim) {
    Put("R Series");
    WTransfers(r.rSeries, 4);
    Put("Rs comp tau");
    WExponentials(r.rsCompTau, 2);
  }
  Put("CFastAmp1_10pF");
  WTransfers(r.cfastAmp1_10pF, 5);
  Put("CFastAmp2_10pF");
  WTransfers(r.cfastAmp2_10pF, 6);
  if (Q9Types::State.HasCFastHigh) {
    Put("CFastAmp1_100pF");
    WTransfers(r.cfastAmp1_100pF, 5);
    Put("CFastAmp2_100pF");
    WTransfers(r.cfastAmp2_100pF, 6);
  }
  Put("CFastTaus");
  WExponentials(r.cfastTaus, 6);
  Put("CSlow");
  WTransfers(r.cslow, 6);
  Put("GSeries");
  WExponentials(r.gSeries, 4);
  Put("Rs factor");
  Protocol::WriteExponential(r.rsFactor);
  Put("CSlow to 1 pF");
  WTransfers(r.cslowTo1pF, 3);
  Put("CSlow to 10 pF");
  WTransfers(r.cslowTo10pF, 3);
  if (!r.fourBoard) WriteExternal(r);
  WriteProbe(r);
  if (withTrigger) WriteTriggerTest(r.triggerTest);
  if (withDigitalIO) WriteDigitalIOTest(r.digitalIOTest);
  if (withNoise) {
    Put("NoiseTest");
    Line("Noise20 ");
    Protocol::WriteRealScaled(Z(""), r.noise20, 1, 12, -3);
    Line("Noise100");
    Protocol::WriteRealScaled(Z(""), r.noise100, 1, 12, -3);
  }
  if (trim) {
    Line("RefGainTrimDac ");
    Protocol::WriteRealValue(r.refGainTrim[2]);
    Protocol::WriteRealValue(r.refGainTrim[3]);
    Line("RefGainTrimSpan ");
    Protocol::WriteRealValue(r.refGainTrim[0]);
    Protocol::WriteRealValue(r.refGainTrim[1]);
  }
  Protocol::WriteLn();
  if (testProtocol) {
    Protocol::WriteErrorNumber();
  } else {
    Protocol::WriteLn();
    Text("END of SELFTEST");
  }
  Protocol::WriteLn();
  Protocol::Flush();
  Protocol::CloseOutFile();
  Protocol::Buffering = false;
  Protocol::WriteToPrinter = false;
  return !Protocol::FileError;
}

// ---------------------------------------------------------------------------
// Writing a range file: the reader's sections and keys with each record's
// limits in the "min/max" notation.

namespace {

std::string Number(double v) {
  char text[40];
  auto result = std::to_chars(text, text + sizeof text, v);
  return std::string(text, result.ptr);
}
std::string Pair(const TestValueRecord& r, double factor) { return Number(r.min * factor) + "/" + Number(r.max * factor); }

struct RangeText {
  std::string text;
  void L(const std::string& line) { text += line + "\n"; }
  void Transfer(const TransferRecord& t) {
    L(" Gain " + Pair(t.gain, 1) + "   Offset " + Pair(t.offset, 1000) + "   Noise " + Pair(t.noise, 1000));
  }
  void Transfers(const TransferRecord* t, int32_t n) {
    for (int32_t i = 0; i < n; ++i) Transfer(t[i]);
  }
  void FQ(const FQRecord& f) { L(" Fo " + Pair(f.fo, 1) + "   Q " + Pair(f.q, 1)); }
  void Span(const SpanRecord& s) {
    L(" Min " + Pair(s.min, 1000) + "   Max " + Pair(s.max, 1000) + "   Offset " + Pair(s.offset, 1000) + "   Noise " +
      Pair(s.noise, 1000));
  }
  void Exponential(const ExponentialRecord& e) {
    L(" Tau " + Pair(e.tau, 1e6) + "   Amp " + Pair(e.amplitude, 1) + "   Base " + Pair(e.base, 1));
  }
  void Exponentials(const ExponentialRecord* e, int32_t n) {
    for (int32_t i = 0; i < n; ++i) Exponential(e[i]);
  }
  void Risetime(const RisetimeRecord& r) {
    L(" Amp " + Pair(r.amplitude, 1) + "   y1 " + Pair(r.y1, 1) + "   y2 " + Pair(r.y2, 1) + "   y3 " + Pair(r.y3, 1));
  }
  void Key(const char* key) {
    L("");
    L(key);
  }
};

}  // namespace

std::string RangeFileText(const Q9MuxTestResults& mux, const Q9TestResults& r, const Q9HFCalResults& hf,
                          const Q9TestResults* fastCC, const Q9TestResults* trueCC) {
  const Q9TestResults& f = fastCC != nullptr ? *fastCC : r;
  const Q9TestResults& u = trueCC != nullptr ? *trueCC : r;
  RangeText t;
  int32_t lastF1 = Q9Tester::LastF1Filter();
  t.L(Q9Tester::RangeVersion);
  t.Key("CFast Table:");
  t.L(" med,  10 kHz " + Pair(Q9MakeAuto::Nominal[0], 1));
  t.L(" med,  30 kHz " + Pair(Q9MakeAuto::Nominal[1], 1));
  t.L(" high, 30 kHz " + Pair(Q9MakeAuto::Nominal[2], 1));
  t.Key("HFCal:");
  t.L(" med  0/" + Number(hf.range[1].MaxDev));
  t.L(" high 0/" + Number(hf.range[2].MaxDev));
  t.Key("Test Results:");
  t.Key("MuxTransfer");
  t.Transfers(mux.transfer, 4);
  t.Key("Filter1 Response");
  for (int32_t f = 0; f <= lastF1; ++f) {
    t.Transfer(r.f1Transfer[f]);
    t.FQ(r.f1FQ[f]);
  }
  t.Key("Probe Offset Dac");
  t.Span(r.probeOffsetDac);
  t.Span(r.probeOffsetDacWide);
  t.Key("Slow Tau");
  t.Exponentials(r.slowTau, 4);
  t.Key("HF Comp");
  t.Transfers(r.hfComp, 3);
  t.L("");
  t.L("HF  Gain " + Pair(r.hfGain, 1));
  t.Key("Probe To IMon1");
  t.Transfer(r.probeToImon1);
  t.Key("Output Amp");
  t.Transfers(r.outputAmp, 6);
  t.Key("Output Amp Filter");
  t.Transfers(r.outputAmpFilter, lastF1 + 1);
  t.Key("Filter 2");
  t.Transfers(r.filter2, 3);
  t.Key("Clipping");
  t.Span(r.clipping);
  t.Key("Mux Source");
  t.Transfer(r.muxSource);
  t.Key("F2 Response");
  for (const FQRecord& f : r.f2Response) t.FQ(f);
  t.Key("Offset Dac");
  t.Span(r.f2OffsetDac);
  t.Key("Out 1 pF");
  t.Transfer(r.out1pF);
  t.Key("Out 10 pF");
  t.Transfer(r.out10pF);
  t.Key("Auto Zero");
  t.FQ(r.autoZero);
  t.Key("Stim Buffer");
  t.Transfer(r.stimBuffer);
  t.Key("Stim Scaling");
  t.Transfers(r.stimScaling, 2);
  t.Key("Stim Dac And Filter");
  t.Transfers(r.stimDacAndFilter, 2);
  t.Key("Stim Filter");
  for (const FQRecord& f : r.stimFilter) t.FQ(f);
  t.Key("CC FeedThru");
  t.Transfer(r.ccFeedThru);
  t.L("");
  t.L("CCStepResponse " + Pair(r.ccStepResponse[0], 1));
  t.L("               " + Pair(r.ccStepResponse[1], 1));
  t.L("CCVmon  Gain " + Pair(r.ccVmon, 1));
  t.L("CCStim  Gain " + Pair(r.ccStim[0], 1));
  t.L("        Gain " + Pair(r.ccStim[1], 1));
  t.L("        Gain " + Pair(r.ccStim[2], 1));
  t.Key("G-Leak");
  t.Transfers(r.gLeak, 2);
  t.L("G-Leak FeedThru " + Pair(r.gLeakFeedThru, 1));
  t.Key("V-ref");
  t.Transfer(r.vRef);
  t.Key("Vp Offset Dac");
  t.Span(r.vpOffsetDac);
  t.Key("Stim to 10pF");
  t.L(" Gain " + Pair(r.stimTo10pF, 1));
  t.Key("R Series");
  t.Transfers(r.rSeries, 4);
  t.Key("Rs comp tau");
  t.Exponentials(r.rsCompTau, 2);
  t.Key("CFastAmp1_10pF");
  t.Transfers(r.cfastAmp1_10pF, 5);
  t.Key("CFastAmp2_10pF");
  t.Transfers(r.cfastAmp2_10pF, 6);
  t.Key("CFastAmp1_100pF");
  t.Transfers(r.cfastAmp1_100pF, 5);
  t.Key("CFastAmp2_100pF");
  t.Transfers(r.cfastAmp2_100pF, 6);
  t.Key("CFastTaus");
  t.Exponentials(r.cfastTaus, 6);
  t.Key("CSlow");
  t.Transfers(r.cslow, 6);
  t.Key("GSeries");
  t.Exponentials(r.gSeries, 4);
  t.Key("Rs factor");
  t.Exponential(r.rsFactor);
  t.Key("CSlow to 1 pF");
  t.Transfers(r.cslowTo1pF, 3);
  t.Key("CSlow to 10 pF");
  t.Transfers(r.cslowTo10pF, 3);
  t.Key("Dac-0 to Test Input");
  t.Transfer(r.external[0]);
  t.Key("Dac-1 to Stim Input");
  t.Transfer(r.external[1]);
  t.Key("VMon to Adc-0");
  t.Transfer(r.external[3]);
  t.Key("IMon1 to Adc-1");
  t.Transfer(r.external[4]);
  t.Key("IMon2 to Adc-2");
  t.Transfer(r.external[5]);
  t.Key("VMon to VMonAdc");
  t.Transfers(r.external + 6, 2);
  t.Key("IMon2 to IMonAdc");
  t.Transfer(r.external[8]);
  t.L("");
  for (int32_t i = 0; i < kDacTests; ++i) t.L(kDacTestNames[i]);
  t.Key("Input10M");
  t.Transfer(r.input10M);
  t.Key("CMR");
  t.Transfer(r.cmr);
  t.L("");
  t.L("Offsets - low : " + Pair(r.probeOffsets[0], 1));
  t.L("        - med : " + Pair(r.probeOffsets[1], 1));
  t.L("        - high: " + Pair(r.probeOffsets[2], 1));
  t.L("ProbeOut -   0V: " + Pair(r.probeOut[0], 1000));
  t.L("         -   5V: " + Pair(r.probeOut[1], 1000));
  t.L("         - diff: " + Pair(r.probeOut[2], 1000));
  t.Key("Test1pF");
  t.Transfers(r.test1pF, 3);
  t.Key("Test10pF");
  t.Transfers(r.test10pF, 3);
  t.L("");
  const char* ranges[3] = {"Noise   - low : ", "        - med : ", "        - high: "};
  for (int32_t i = 0; i < 3; ++i) {
    t.L(ranges[i] + Pair(r.probeNoise[4 * i], 1));
    for (int32_t k = 1; k < 4; ++k) t.L("                " + Pair(r.probeNoise[4 * i + k], 1));
  }
  t.Key("NoiseTest");
  t.L("Noise20  " + Pair(r.noise20, 1e15));
  t.L("Noise100 " + Pair(r.noise100, 1e15));
  t.Key("Modifications:");
  t.Key("FastCC");
  t.L("CC FeedThru");
  t.Transfer(f.ccFeedThru);
  t.L("CCStepResponse " + Pair(f.ccStepResponse[0], 1));
  t.L("               " + Pair(f.ccStepResponse[1], 1));
  t.L("CCVmon  Gain " + Pair(f.ccVmon, 1));
  t.L("CCStim  Gain " + Pair(f.ccStim[0], 1));
  t.L("        Gain " + Pair(f.ccStim[1], 1));
  t.L("        Gain " + Pair(f.ccStim[2], 1));
  t.Key("TrueCC");
  t.L("HF  Gain " + Pair(r.hfGain, 1));
  t.L("CC FeedThru");
  t.Transfer(u.ccFeedThru);
  t.L("CCStepResponse " + Pair(u.ccStepResponse[0], 1));
  t.L("               " + Pair(u.ccStepResponse[1], 1));
  t.L("CCGains");
  t.Transfers(u.ccGains, 4);
  t.L("CCTrackMax " + std::to_string(std::min<int32_t>(u.ccTrackCount, 5)));
  t.L("CCTracking " + Pair(u.ccTracking[0], 1));
  for (int32_t i = 1; i <= u.ccTrackCount && i < kCCTrackValues; ++i) t.L("           " + Pair(u.ccTracking[i], 1));
  t.L("TestDac-S&H");
  t.Transfers(r.sampleHold, 2);
  t.Span(r.sampleHoldSpan[0]);
  t.Span(r.sampleHoldSpan[1]);
  t.L("ExtCCStim");
  t.Transfer(r.external[2]);
  t.Key("V-ref_x2");
  t.Transfer(r.vRefX2);
  t.Key("VmonFilter");
  t.Transfer(r.vmonFilter);
  const char* risetimes[5] = {"QOR9-F1_100kHz_Risetime", "QOR10plus-F1_100kHz_Risetime", "QOR10-F1_100kHz_Risetime",
                              "QOR10USB-F1_100kHz_Risetime", "F1_100kHz_Risetime"};
  for (const char* key : risetimes) {
    t.Key(key);
    t.Risetime(r.f1Risetime);
  }
  t.L("");
  t.L("RefGainTrimDac  " + Pair(r.refGainTrim[2], 1));
  t.L("                " + Pair(r.refGainTrim[3], 1));
  t.L("RefGainTrimSpan " + Pair(r.refGainTrim[0], 1));
  t.L("                " + Pair(r.refGainTrim[1], 1));
  t.L("");
  t.L("END of SELFTEST");
  return t.text;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Protocol::ModuleInit();
  Q9Panel::ModuleInit();
}

}  // namespace Q9Protocol
