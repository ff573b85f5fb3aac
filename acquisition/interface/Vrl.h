// Vrl: the acquisition front, the one door to the acquisition hardware.
//
// Every operation switches on the active board kind (VrlBase::BoardType):
// the Vrl16, Vrl18 and Vrl1600 boards go through the Vrl framework
// (VrlFramework), the Mdk 8+8 unit through its layer (Mdk88Interface), and
// "no board" takes the paths of a closed interface.
//
// Interface state (Status): 0 closed (demo mode; always so for kind 4),
// 1 open and idle, 2 acquiring, 3 stopped by an error or a FIFO overflow (the
// data read so far stay readable).
//
// Logical channel codes. Outputs: 0..3 analog outputs of the first
// rack/unit, 4..7 of the second; 8 main digital output; 9 amplifier command
// port (second port set while UseSecondQorPorts); 10 extra output of the
// first Mdk 8+8 unit (Vrl1600: main digital port); 11 digital port, 12
// amplifier port, 13 extra output of the second rack/unit. Inputs: 0..7
// analog inputs of the first, 8..15 of the second; 16 main digital input;
// 17 amplifier port input; 18 multiplexed amplifier input of the first
// Mdk 8+8 unit; 19, 20, 21 the same three of the second.
//
// Failures: every back-end status goes into `Result` (0 ok; -1 reported by
// the front or a front-side failure; -3 framework library missing; others
// back-end codes) and is reported: VrlBase::ErrorText gets the board's name
// (with its board tag), " error: " and the message, and the text goes to the
// Notebook as an alert line while VrlBase::WriteToTermIO is TRUE. Nothing
// raises; operations answer FALSE or a neutral value.
//
// Before any hardware access the front flushes the amplifier command-word
// cache (KdrlBoards::FlushCache), except right after InhibitFlush.
//
// Main thread only; the FIFO polling thread (ADTimerTask) calls
// GetReadAvailable, ReadFromAdcFIFO, WriteToDacFIFO, FillDacCache,
// CompressData and Status under its mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "acquisition/interface/VrlBase.h"
#include "base/Strings.h"

namespace Vrl {

using BoardType = VrlBase::BoardType;
using GuardProcedure = void (*)();

// ---- module state read by other modules and tests ----
extern BoardType ActiveBoard;
// State and status are also set by the FIFO polling thread while it runs:
// it moves the state only from acquiring (2) to stopped (3), by
// compare-exchange, and stores its board's error status only with that
// change, so that a thread given up by a stop cannot undo the halt late.
extern std::atomic<uint8_t> VrlState;
extern std::atomic<int32_t> Result;
extern int32_t BoardNumber;
extern int32_t ActiveUnits;
extern int32_t LCA_Mode;
extern int32_t CompressAverage;
extern bool AllowImmediateRead, AllowTimerTask, WriteReadCounter, InternalScaling;
extern bool UseSecondQorPorts, CallFlush, UseTimerThread, Overflowed, FIFOReset, WaitingForTrigger;
extern bool Rack1IsMdk1600, Rack2IsMdk1600;
extern uint32_t MasterSerialNumber, SlaveSerialNumber;
extern int32_t Mdk1600_SyncMode, Mdk1600_ExtTriggerMode;
extern int32_t ActiveDacWriteChan, ActiveAdcReadChan, ActiveDacChannels, ActiveAdcChannels;
extern int32_t Compression, PipelineLength, SequenceLength, FifoSamples;
extern int16_t* FifoCache;
extern double LastAvailableTime;
extern int16_t AdcMappings[VrlBase::kAdcCodes];
extern int16_t DacMappings[VrlBase::kDacCodes];
extern int32_t AdcRanges[VrlBase::kAdcCodes];
extern uint32_t SequenceRAM[64];

// ---- selection ----
uint8_t SetBoardType(BoardType kind);
BoardType GetBoardType();
void DoSetBoardType(BoardType kind);
void SetFIFOLength(int32_t samples);
void SetBoardNumber(int32_t number);
bool SetBoardMode(int32_t mode);
void SetRemap(bool rack1, bool rack2);
void RemapAdc();
void SetSecondQorPort(bool on);
void Set_Mdk1600_Options(int32_t options);

// ---- opening and closing ----
bool InitInterface(BoardType kind);
bool Open(bool report);
// Opens the board closed by `Close` again and initialises it for acquiring.
bool Reopen();
void Close();
void Shutdown();
void ResetUSB();
void JoinUnits();
void SplitUnits();

// ---- queries and errors ----
uint8_t Status();
// TRUE when the interface itself stopped the acquisition it was running
// (repeated FIFO overflows, state 3): no further samples come. A halt by
// the program (state 1) is not such a stop.
bool StoppedItself();
int32_t GetActiveUnits();
int32_t GetLastError();
bool GetVrl1600SerialNumber(bool rack2, Strings::Str text);
void ConcatErrorText(Strings::Str text);
void WriteError();
void ReportErrorString(Strings::CStr message);
void ReportError();
void InhibitFlush();
void FlushCache();
void SetGuard(GuardProcedure procedure, bool on);

// ---- stimulus-and-sample start ----
// Lists are logical codes with their capacities; buffers are lists of
// pointers to 16-bit sample arrays. See the module's source for the steps.
bool StartStimAndSample(int32_t dacCount, int32_t adcCount, int32_t dacSamples, int32_t adcSamples,
                        uint16_t flags, const int16_t* dacList, int32_t dacListCapacity, const int16_t* adcList,
                        int32_t adcListCapacity, double& interval, int16_t* const* dacBuffers,
                        int32_t dacBufferCapacity, int16_t* const* adcBuffers, int32_t adcBufferCapacity,
                        bool& immediate, bool wholeStimulus, bool continuous);
[[nodiscard]] bool GetIntervalAndCompression(int32_t physicalChannels, int32_t dacCount, int32_t adcCount,
                                             const int16_t* dacList, const int16_t* adcList, double& interval,
                                             double& slotInterval, int32_t& compression);
double CheckSampleInterval(double seconds);
int32_t SecondsToTicks(double& seconds);
int32_t PhysicalChannels(int32_t dacCount, int32_t adcCount);
[[nodiscard]] bool GetOffsets(int32_t physicalChannels, int32_t dacCount, int32_t adcCount, const int16_t* dacList,
                              const int16_t* adcList, double& interval, double* dacOffsets, double* adcOffsets);
bool CreateFifoBuffer(int32_t samples);
void DeleteFifoBuffer();
// Interleaves (or expands) `samples` output samples per channel, from sample
// `offset` of each source, into the cache; see the module's source.
void FillDacCache(int32_t channels, int32_t samples, int32_t compression, int16_t* const* table, int32_t offset,
                  int16_t* cache);
void ExpandToCache(const int16_t* source, int16_t* destination, int32_t count, int32_t repeat, int32_t strideBytes);
bool GetVrl1600ChannelSlots(int32_t dacCount, int32_t adcCount, const int16_t* dacList, const int16_t* adcList,
                            int16_t* dacSlots, int16_t* adcSlots, int32_t& slotCount);
uint32_t ConvertToVrl18SeqRAMValue(int16_t outputCode, int16_t inputCode, bool last, bool output);
uint32_t ConvertToVrl16SeqRAMValue(int16_t outputCode, int16_t inputCode);
int16_t ConvertToVrl1600DacValue(int16_t code);
int16_t ConvertToVrl1600AdcValue(int16_t code);

// ---- running acquisition ----
// TRUE while no error status is stored. `running` FALSE means the
// acquisition no longer runs: halted by the program, or stopped by the
// interface itself (`StoppedItself`): after FIFO overflows stopped it (reported
// once as "FIFO overflow.", the text in VrlBase::ErrorText) the count may
// stand for the stop (the FIFO length) rather than samples to read.
bool AvailableStimAndSample(int32_t& count, bool& running, bool& timeout);
bool DoneStimAndSample(int32_t needed, bool& running, bool& timeout);
// Reads `samples` delivered samples of every read channel. The FIFO polling
// thread hands out no more than it has buffered: `delivered` (when given)
// receives the samples per channel that reached the buffers, fewer than
// asked when the acquisition ended early; the buffers' tails are then left
// as they were.
bool ReadStimAndSample(int32_t adcCount, int32_t samples, bool halt, int16_t* const* adcBuffers,
                       int32_t* delivered = nullptr);
bool AppendToFIFO(int32_t dacCount, int32_t samples, bool last, int16_t* const* dacBuffers);
void Halt();
void ForceHalt();
int32_t GetReadAvailable();
void ReadFromAdcFIFO(int16_t* destination, int32_t count);
void WriteToDacFIFO(const int16_t* source, int32_t count, bool flag, bool extraWord);
void CompressData(const int16_t* source, int16_t* destination, int32_t count, int32_t compression, int32_t average,
                  int32_t step);
// Takes `count` frames of `frameWords` words apart: channel c's k-th sample is
// word k x frameWords + c, for c below `channels` (in one pass over the frames).
void Deinterleave(const int16_t* source, int32_t frameWords, int32_t channels, int32_t count,
                  int16_t* const* destinations);

// ---- single values and blocking bursts ----
int32_t VoltsToDacUnits(int32_t code, double& volts);
double AdcUnitsToVolts(int32_t code, int32_t units);
double AdcRealUnitsToVolts(int32_t code, double units);
void SetDac(int32_t code, int32_t units);
void SetDacReal(int32_t code, double volts);
void SetDigital(int32_t code, uint16_t word);
void SetDigValue(uint16_t word);
uint16_t GetDigitalOutState();
// FALSE when the outputs could not be set (reported by PolyStimAndSample).
[[nodiscard]] bool ZeroDacs();
void SetDacShift(const int32_t* shifts);  // 8 values
// The single-value reads. Each answers whether the read worked: FALSE when
// the board refused it (reported as for StimAndSample or by the Vrl1600's
// own read); the value is then 0 and is no reading, and the caller must not
// take it for one. With the interface closed (demo mode, no board) the
// reads work and answer 0, ReadDigitalIO the digital output word.
// ReadAdc: the mean of 16 samples of the input in AD units.
[[nodiscard]] bool ReadAdc(int32_t code, int32_t& value);
// ReadAdc in volts; NaN when the read failed.
[[nodiscard]] double ReadAdcReal(int32_t code);
[[nodiscard]] bool ReadDigital(int32_t code, uint16_t& word);
// The main digital input (16).
[[nodiscard]] bool ReadDigitalIO(uint16_t& word);
// volts[0..last], digital[0..1]
bool ReadAll(double* volts, int32_t last, uint16_t* digital, double interval);
uint16_t ReadClippingAndClear();
// FALSE when the read failed or timed out (reported as for StimAndSample):
// the buffer holds no samples of it.
[[nodiscard]] bool Sample(int32_t code, double& interval, int16_t* buffer, int32_t capacity, int32_t count);
void Stim(int32_t code, double& interval, int16_t* buffer, int32_t capacity, int32_t count);
// FALSE when the burst failed or timed out (reported as "Acquisition
// Failed." / "Acquisition Timeout."): the input buffer holds no response.
[[nodiscard]] bool StimAndSample(int32_t outCode, int32_t inCode, double& interval, int16_t* output,
                                 int32_t outputCapacity, int16_t* input, int32_t inputCapacity, int32_t count);
[[nodiscard]] bool PolyStimAndSample(int32_t dacCount, int32_t adcCount, int32_t dacSamples, int32_t adcSamples, uint16_t flags,
                       const int16_t* dacList, const int16_t* adcList, double& interval, int16_t* const* dacBuffers,
                       int16_t* const* adcBuffers);
int32_t SetInputRange(int32_t input, int32_t code);
void SetScalingFactors();
void EnableScaling(bool on);
bool ScalingIsEnabled();

// ---- the Mdk 8+8 back end ----
// The Mdk 8+8 unit is driven by its back end (`Mdk88Interface`, with
// `Mdk88Tools` joining and splitting units), which lies above the front in
// acquisition/interface/mdk88/. `Mdk88Tools::InstallBackEnd` hands their
// procedures to `SetMdk88BackEnd` at start-up (Mdk88Tools::ModuleInit, and
// before main in whole-tree programs). Until then the unit is missing:
// every call that talks to it answers kMdk88Missing (the back end's "no
// device" code), a question FALSE, and the set-up and shutdown do nothing.
inline constexpr int32_t kMdk88Missing = -6;
struct Mdk88BackEnd {
  bool (*GetSlots)(int32_t dacCount, int32_t adcCount, const int16_t* dacList, const int16_t* adcList,
                   int16_t* dacSlots, int16_t* adcSlots, int32_t& slotCount);
  bool (*ValidateFpgaVersion)(Strings::Str message);
  int32_t (*GetInfo)(int32_t& fifoLength, int32_t& dacCount, int32_t& adcCount, int32_t& units);
  int32_t (*SetFIFOLength)(int32_t request);
  int32_t (*Open)(int32_t startIndex, int32_t matchMode);
  int32_t (*Close)();
  int32_t (*ResetUSB)();
  void (*GetErrorText)(int32_t status, Strings::Str text);
  bool (*UnitHasActiveDac)(int32_t unit, int32_t dacCount, const int16_t* dacList);
  int32_t (*StartStimAndSample)(int32_t dacCount, int32_t adcCount, int32_t dacSamples, int32_t adcSamples,
                                const int16_t* dacList, const int16_t* adcList, double interval,
                                int16_t* const* dacBuffers, int16_t* const* adcBuffers, bool& immediate,
                                bool trigger, bool stimulate);
  int32_t (*GetReadAvailable)(int32_t& count, bool& overflow);
  int32_t (*ReadFromFifo)(int32_t samples, int16_t* const* adcBuffers);
  int32_t (*AppendToFifo)(int32_t samples, int16_t* const* dacBuffers);
  int32_t (*Stop)();
  int32_t (*ReadClippingAndClear)(uint16_t& mask);
  void (*SetScaling)(bool& internalScaling, double* dacUnitsPerVolt, double* adcUnitsPerVolt);
  void (*ActivateLogging)();
  bool (*DoJoinUnits)(bool& cancelled, bool quiet);  // Mdk88Tools
  bool (*DoSplitUnits)(bool quiet);                   // Mdk88Tools
  void (*InitModule)();                               // Mdk88Interface::InitModule
  void (*Shutdown)();                                 // Mdk88Interface::Shutdown
  void (*ModuleInit)();                               // Mdk88Tools::ModuleInit
};
// Installs the back end's procedures; a nil entry keeps the missing unit's.
void SetMdk88BackEnd(const Mdk88BackEnd& procs);
// The installed back end (every entry set).
const Mdk88BackEnd& Mdk88();

void InitModule();
void ModuleInit();

}  // namespace Vrl
