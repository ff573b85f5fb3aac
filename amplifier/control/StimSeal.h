// StimSeal: the test dovur and the zap.
//
// The test dovur is a short two-channel stimulate-and-sample run on the
// holding output (baseline, dovur, baseline; a double dovur adds the
// opposite step, a ramp rises and falls) with which the experimenter watches
// pipette, seal and cell while the amplifier window is in front. A periodic
// pass starts one at most once per test-dovur interval and reads it in a
// later pass when the interface reports it complete, so the event loop never
// waits for it. The finished dovur is drawn into the oscilloscope's surface
// and gives the resistance seen by the step (seal before break-in, input
// resistance after) or, in noise mode, the RMS noise.
//
// Kinds ("TestDovurKind"): 0 off, 1 single, 2 double, 3 ramp, 4 test
// sequence. State (TestDovurState of the program state): 0 idle, 1 test
// dovur, 2 noise, 3 test sequence.
#pragma once

#include <cstdint>

namespace StimSeal {

inline constexpr int32_t kMaxSamples = 1000;

// The clock the scheduler reads (seconds); the elapsed time unless a test
// installs the interface simulator's clock.
using ClockProc = double (*)();
extern ClockProc Clock;

// The periodic step (force: start a dovur now, whatever the interval).
void MonitorAllParameters(bool force);
// One forced pass; the test-dovur state is kept as it was.
void TestDovur();
// One dovur of the last dovur-producing kind, noise mode off.
void OneDovur();
void Stop();
bool Acquiring(bool force);
void SetTestFilter();
void Reset();
// A short step of "ZapAmpl" for "ZapDur" on the holding output.
void Zap();

// Finished dovur: reads, scales and draws it; R the resistance (in noise
// mode the RMS noise of the test channel in amperes, measured as a
// short-term variance at 0.1 ms; 0 without one). FALSE while the dovur is
// not complete.
bool DisplayTestDovur(double& r);
// Resistance from the baseline mean m1 and the step-end mean m2 at the given
// amplitude and G-leak (S); store: the seal resistance and the sound follow.
[[nodiscard]] bool CalcRmemb(double m1, double m2, double amplitude, double gleak, int32_t channel, int32_t voltageIn,
                             int32_t currentIn, bool store, double& r);
// The ramp from a towards b over n samples and back (truncated towards zero).
void MakeRamp(int16_t* buffer, int32_t a, int32_t b, int32_t n);

// The dovur in progress, for the window's read-outs (and tests).
struct DovurInfo {
  uint8_t mode;
  bool noise;
  int32_t samples, sampMax, length;
  double totLength, interval, amplitude;
  int32_t channel;
  uint8_t trace;
  double nextDovurTime;
  bool immediate;
  int16_t adcChannels[2];
};
DovurInfo Info();
// The DAC waveform of the holding output (before the run) or the raw current
// samples (after it), and the scaled samples of the two channels.
const int16_t* DataInt1();
const int16_t* DataInt2();
const float* DataReal1();
const float* DataReal2();
// The resistance (or noise) of the last dovur evaluated. In noise mode the
// noise also becomes the value of the "RMSNoise" parameter, which every
// recorded sweep stores.
extern double LastResult;

void ModuleInit();

}  // namespace StimSeal
