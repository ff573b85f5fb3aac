// Q9Protocol: the self-test record of one model-9/10 board and probe-selector
// position, its range file and its protocol.
//
// The range file ("Selftest_" + version + ".QOR") gives every measured
// quantity of the self-test its minimum and maximum; the protocol writes the
// record in nearly the same layout, each value compared with its limits.
// The line machinery (searches, limit notation, value writers, failure marks
// and counts) is Protocol's; this module fixes the sections, keys and order.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "amplifier/q9calibration/Protocol.h"
#include "base/Strings.h"

namespace Q9Protocol {

using Protocol::BoolRecord;
using Protocol::ExponentialRecord;
using Protocol::FQRecord;
using Protocol::RisetimeRecord;
using Protocol::SpanRecord;
using Protocol::TestValueRecord;
using Protocol::TransferRecord;

// The mux test: channel 5 x1, channel 5 x64, channel 13 x1, channel 13 x64.
struct Q9MuxTestResults {
  TransferRecord transfer[4];
};

// One current range of the HF compensation calibration.
struct Q9HFCalRange {
  double HFValues[6] = {};  // gain, main tau, amp1, tau1, amp2, tau2
  double TheoreticalRms = 0;
  double PeakDev = 0;  // 0: not calibrated
  double RmsDev = 0;
  double MaxDev = 0;  // limit of PeakDev
};
struct Q9HFCalResults {
  Q9HFCalRange range[3];  // low, medium, high
};

struct DacTestEntry {
  int32_t value = 0;
  bool performed = false, passed = false;
};
inline constexpr int32_t kDacTests = 18;
inline constexpr int32_t kCCTrackValues = 6;

struct Q9TestResults {
  // identification
  char title[16] = {};
  char serial[16] = {};
  int32_t board = 0;  // 1-based
  uint8_t amplKind = 0;
  char boardVersion = 0;
  uint8_t selector = 0;
  bool multiBoard = false, fourBoard = false, tested = false;
  // current monitor
  TransferRecord f1Transfer[4];
  FQRecord f1FQ[4];
  RisetimeRecord f1Risetime;
  SpanRecord probeOffsetDac;
  SpanRecord probeOffsetDacWide;  // limits only
  ExponentialRecord slowTau[4];
  TransferRecord hfComp[3];
  TestValueRecord hfGain;
  TransferRecord probeToImon1;
  TransferRecord outputAmp[6];
  TransferRecord outputAmpFilter[4];
  TransferRecord filter2[3];
  SpanRecord clipping;
  // filter 2
  TransferRecord muxSource;
  FQRecord f2Response[6];
  TransferRecord vmonFilter;
  SpanRecord f2OffsetDac;
  // integrator
  TransferRecord out1pF, out10pF;
  FQRecord autoZero;
  // stimulus path
  TransferRecord stimBuffer;
  TransferRecord stimScaling[2];
  TransferRecord stimDacAndFilter[2];
  FQRecord stimFilter[2];
  TransferRecord ccFeedThru;
  TestValueRecord ccStepResponse[2];
  TestValueRecord ccVmon;
  TestValueRecord ccStim[3];
  TransferRecord ccGains[4];
  TestValueRecord ccTracking[kCCTrackValues];
  uint8_t ccTrackCount = 0;  // highest index in use, at most 5
  BoolRecord ccClipping;
  TransferRecord gLeak[2];
  TestValueRecord gLeakFeedThru;
  TransferRecord vRef;
  TransferRecord vRefX2;
  SpanRecord vpOffsetDac;
  TestValueRecord stimTo10pF;
  TransferRecord rSeries[4];
  ExponentialRecord rsCompTau[2];
  // C-fast and C-slow
  TransferRecord cfastAmp1_10pF[5];
  TransferRecord cfastAmp2_10pF[6];
  TransferRecord cfastAmp1_100pF[5];
  TransferRecord cfastAmp2_100pF[6];
  ExponentialRecord cfastTaus[6];
  TransferRecord cslow[6];
  ExponentialRecord gSeries[4];
  TransferRecord cslowTo1pF[3];
  TransferRecord cslowTo10pF[3];
  ExponentialRecord rsFactor;
  // external connections
  TransferRecord external[9];
  TransferRecord sampleHold[2];  // held, released
  SpanRecord sampleHoldSpan[2];  // feed-through at the ADC, through the mux
  // DAC tests
  DacTestEntry dacTest[kDacTests];
  // probe
  TransferRecord input10M, cmr;
  TestValueRecord probeOffsets[3];  // low, medium, high
  TestValueRecord probeOut[3];      // 0 V, 5 V, difference
  TransferRecord test1pF[3], test10pF[3];
  TestValueRecord probeNoise[12];  // four per range
  bool model7Probe = false;
  // noise test
  TestValueRecord noise20, noise100;
  BoolRecord triggerTest, digitalIOTest;
  // reference gain trim: span at DAC 3995 and 100, trim DAC normal and extended
  TestValueRecord refGainTrim[4];
  bool rangeLoaded = false;
};

extern const char* const kDacTestNames[kDacTests];

// Reads a range file into the three records; TRUE when the whole file was
// read without error. A "CCTrackMax" outside 0..5 is brought into it.
bool ReadProtocol(Strings::CStr fileName, Q9MuxTestResults& mux, Q9TestResults& results, Q9HFCalResults& hf);
// Writes the record as a test protocol or, with testProtocol FALSE, in the
// layout of a range file's results; an empty name opens no file. FALSE on a
// file error.
bool WriteProtocol(Strings::CStr fileName, const Q9MuxTestResults& mux, const Q9TestResults& results,
                   bool toPrinter, bool testProtocol, bool withTrigger, bool withDigitalIO, bool withNoise,
                   int32_t testNumber);
// The text of a range file holding the records' limits (and the C-fast
// nominal limits and HF peak-deviation limits) in the reader's layout, with
// every optional block, so that reading it back gives the same limits. The
// current-clamp entries of the "FastCC" and "TrueCC" blocks come from
// fastCC and trueCC when given (each board generation has its own), else
// from results.
std::string RangeFileText(const Q9MuxTestResults& mux, const Q9TestResults& results, const Q9HFCalResults& hf,
                          const Q9TestResults* fastCC = nullptr, const Q9TestResults* trueCC = nullptr);
// The identification from the active board; clears the tested flag.
void FillInfo(Q9TestResults& results);
void WriteHeader(bool testProtocol, int32_t testNumber, const Q9TestResults& results);
void WriteTriggerTest(const BoolRecord& flags);

void ModuleInit();

}  // namespace Q9Protocol
