// GapFree: gap-free acquisition of a series as one uninterrupted stream.
//
// A stimulation with its gap-free flag (the record's SlowSampling byte) is
// played without the outputs returning to hold and the inputs pausing
// between sweeps: before the interface starts, the output words of the whole
// series (every sweep, leak dovur and running-average repetition, with the
// hold words of the waits between them) are written to a temporary stream
// file; the interface is started once, its output FIFO is fed from the file
// and its input samples are written back into the file, over the output
// samples already sent. The sweep cycle keeps its rhythm: it starts, polls
// and reads each dovur, and those calls are answered from the stream.
//
// Stream file ("TempTemplate.tmp" in "TempPath", else "CommonPath"):
// signed 16-bit samples in this machine's byte order, no header, in blocks;
// block b holds, for each active channel c in turn, ChannelBlockSize samples
// of that channel, so sample s of channel c lies at byte
// 2 x (ChannelBlockSize x (c + (s div ChannelBlockSize) x ActiveChannels) +
// s mod ChannelBlockSize). Output channel c is the c-th entry of the DAC
// list, input channel c that of the ADC list. Offsets are signed 32-bit:
// the file is limited to 2 GB.
//
// With the interface closed the stream runs on the program clock (Clock,
// replaceable for tests) and every input echoes the output sample of the
// same channel index.
//
// Debug output: with the marker file "GapFreeWrite.On" the stream's work
// goes to the Notebook, read once per run; its number (3 when below 1) is
// the level: 1 the build summary, the output words written and the dovur
// reads, 2 also every entry point with whether the stream runs, 3 all.
//
// Failures: file errors are modal alerts (Alert::IOError), the checks' texts
// go to the caller, the rest are Notebook alert lines; every failure returns
// FALSE and the series ends. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"

namespace GapFree {

inline constexpr int32_t DacExcessSamples = 100;  // hold samples at the end of the stream

// One dovur of the stream: where it starts (stream sample index), its
// length and the hold samples that follow it.
struct AqBlock {
  int32_t Start;
  int32_t Samples;
  int32_t Wait;
};

// The stimulation's gap-free flag.
bool GapFreeFlag(const StimulationRecord* stimulation);

// The running series is gap-free: the descriptor's source stimulation has
// the flag, runs on the interface (not simulated) and has more than one
// sweep, leak pulses or a running average.
bool IsGapFree();
// TRUE from a successful build until the end of the series.
bool IsAcquiring();
void SetAcquiring(bool running);

// TRUE when the stimulation passes (or has no gap-free flag); else FALSE
// with the reason in text.
bool CheckStimulus(StimulationRecord* stimulation, Strings::Str text);
// The checks for the running series when it is gap-free.
bool SetupSeries(char* message, int32_t capacity);
// Builds the stream of the whole series (TRUE at once when not gap-free).
bool BuildStimulus();
// While the build prepares a pulse: the average count the sweep's first
// trace will have when that pulse is read back (1 in the first two
// repetitions of a running average, then one less than the repetition);
// 0 outside the build.
int32_t BuildingAverageCount();
// Start of every dovur: the first starts the interface and startTime := the
// stream's start (0 while a trigger is pending); a later dovur leaves
// startTime as the caller gave it. The dovur's place in the
// stream comes from the descriptor's sweep number (not from the sweep
// record, which every sweep of a series not stored reuses).
[[nodiscard]] bool StartStimulus(double& startTime);
// Moves what the interface holds: the next output words into its FIFO and
// its input samples into the file. An interface that has stopped before the
// whole stream is in (a FIFO overflow stops it) gives the Notebook alert
// line "GapFree - Acquisition stopped before the series was complete" and
// FALSE: nothing more is taken from it, and the series ends.
[[nodiscard]] bool ReadAndWrite();
// Samples of the current dovur ready to be read.
bool AvailableSamples(int32_t& available, bool& running, bool& timeout);
// Reads count samples of each ADC-list entry of the current dovur.
bool ReadSamples(int32_t count, int16_t* const* buffers, int32_t capacity);
bool SweepStartTime(double& time);
bool WaitBeforeSweep(double& now);
void EndOfSeries();
void PeriodicTask();

// State for callers and tests.
int32_t ActiveChannels();
int32_t ChannelBlockSize();
int64_t DacWritePosition();
int64_t AdcWritePosition();
int64_t AcquiredSeriesSamples();
int32_t BlockCount();
AqBlock Block(int32_t n);  // 0-based; zeros outside
Strings::CStr TempFileName();

// The clock of the stream (program time, seconds) and the wait before a
// sweep; replaceable for tests.
using ClockProc = double (*)();
using WaitProc = void (*)(double seconds);
extern ClockProc Clock;
extern WaitProc Wait;

void InitModule();
// Closes and deletes the stream file.
void Shutdown();
// Hands IsAcquiring and the stimulus generator's Reset to the table through
// which the amplifier layers and the I/O Control window reach them
// (SweepCalls); ModuleInit does it too.
void InstallSweepCalls();
void ModuleInit();

}  // namespace GapFree
