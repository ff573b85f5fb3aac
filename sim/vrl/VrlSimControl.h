// VrlSimControl: the control calls of the Vrl board simulator, for tests.
//
// The simulator is a shared library that takes the Vrl framework's place (see
// acquisition/interface/VrlFrameworkAbi.h). Besides the framework calls it
// exports these calls, found by name like the framework's: they set up the
// simulated boards, inject faults and move the simulated clock. A test loads
// the same library (the loader hands out the one loaded copy), so the front
// and the test see the same boards.
//
// The boards:
//  - Vrl16 (4 DACs, 8 ADCs, FIFO 16383 words, tick 1 us) and Vrl18 (4 DACs,
//    8 ADCs, FIFO 262144 words by default, tick 1.25 us): one FIFO word per
//    sequence slot and tick interval, channels interleaved in sequence order;
//    after each start the input FIFO first holds the pipeline words (Vrl16 5,
//    Vrl18 2n + 3 for n >= 2 slots, else 5; value kPipelineWord); the count
//    query answers the words in the input FIFO. A full input FIFO drops words
//    and raises the overflow flag, which the overflow query reads and clears.
//  - Vrl1600 (per rack 4 DACs, 8 ADCs, 3 digital ports each way): channels
//    sampled at base interval x multiplier with their time offsets; the count
//    query answers the samples of one channel.
//  - Loop-back: analog input i reads the present value of analog output
//    (i mod 4) of its rack times the Vrl18 range gain (saturating, which sets
//    the input's clipping flag); digital inputs read the digital outputs
//    (main port in <- main port out, amplifier port in <- amplifier port out).
//  - The output holds its last value when its FIFO runs empty; the Vrl16
//    takes an output word only when the next one is already in its FIFO.
//
// The clock is the host's monotonic clock unless the virtual clock is on;
// the virtual clock moves by Advance, when a step is set by that step at
// every count query (so that polling loops progress), and when it follows a
// clock (FollowClock) at every count query by the time that clock moved
// since the last count query or board start, at most the given bound: a simulation
// slower than that clock falls behind it instead of having ever more
// samples to produce.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int16_t kVrlSimPipelineWord = 0x5A5A;

// Board kinds of the control calls: 0 Vrl16, 1 Vrl18, 2 Vrl1600.
using VrlSim_Reset_t = void (*)();                       // defaults, no boards, host clock
using VrlSim_SetVirtualClock_t = void (*)(int32_t on, double autoStep);
using VrlSim_Advance_t = void (*)(double seconds);
// The virtual clock (turned on) follows `clock` from now on, moving at most
// maxStep seconds at one count query; the procedure is called inside the
// simulator's calls and must not call back into it. nullptr: it no longer
// follows. Reset removes it.
using VrlSim_ClockProc = double (*)(void* context);
using VrlSim_FollowClock_t = void (*)(VrlSim_ClockProc clock, void* context, double maxStep);
using VrlSim_Now_t = double (*)();
using VrlSim_SetDriverVersion_t = void (*)(int32_t major, int32_t minor);
using VrlSim_SetFifoSize_t = void (*)(int32_t kind, int32_t samples);
using VrlSim_SetRacks_t = void (*)(int32_t racks, uint32_t serial1, uint32_t serial2);
using VrlSim_SetOpticalLinkFailures_t = void (*)(int32_t count);  // -1: always
using VrlSim_SetOpenFailures_t = void (*)(int32_t count);
// 0 none, 1 the count never moves, 2 the count is far beyond the FIFO,
// 3 the second rack's channels never count (Vrl1600)
using VrlSim_SetCounterFault_t = void (*)(int32_t fault);
// Vrl16/Vrl18: the next start of a sequence that plays an analog output
// answers the status and the board does not run (0: no such failure).
using VrlSim_FailNextStimulusStart_t = void (*)(int32_t status);
// Vrl16/Vrl18: the next acquisition of a sequence that plays an analog
// output stops counting after that many input words (pipeline words not
// counted); the board counts again from its next start (-1: no stall).
using VrlSim_StallNextStimulus_t = void (*)(int32_t words);
// Vrl16/Vrl18: the next start of a sequence that plays no analog output (a
// read of the inputs alone) answers the status and the board does not run
// (0: no such failure).
using VrlSim_FailNextSampleStart_t = void (*)(int32_t status);
using VrlSim_InjectOverflow_t = void (*)(int32_t queries);  // the next queries report an overflow
using VrlSim_InjectClipping_t = void (*)(int32_t flags);
// The next call of that name answers the status instead of working.
using VrlSim_FailNext_t = void (*)(const char* call, int32_t status);
// A driver call that hangs: every call of that name first calls `hold` on
// the caller's thread, outside the simulator's lock (the other calls go on
// meanwhile); it may keep the caller as long as it likes and answers 0 (the
// call then works) or a status the call answers instead of working. One
// hold at a time; nullptr removes it, so does Reset.
using VrlSim_HoldProc = int32_t (*)(void* context);
using VrlSim_HoldCall_t = void (*)(const char* call, VrlSim_HoldProc hold, void* context);
using VrlSim_CallCount_t = int32_t (*)(const char* call);  // calls since Reset
// Fires the external trigger; answers the starts it released (0 when no
// start was waiting for it: a pulse that waits takes exactly one).
using VrlSim_Trigger_t = int32_t (*)();
// Present output of the last opened board of the kind: analog output 0..7,
// digital ports 8.. (Vrl16/18: 8 main port, 9 amplifier port; Vrl1600: its
// framework numbers).
using VrlSim_Output_t = int32_t (*)(int32_t kind, int32_t channel);
using VrlSim_Ranges_t = int32_t (*)(int32_t input);  // Vrl18 range code of an input
using VrlSim_Shift_t = int32_t (*)(int32_t dac);     // Vrl18 DAC shift
using VrlSim_SequenceLength_t = int32_t (*)(int32_t kind);
// Words written to the output FIFO of the last opened Vrl16/Vrl18 since its
// last acquisition set-up.
using VrlSim_OutputWords_t = int32_t (*)(int32_t kind);
// The word written last to that output FIFO.
using VrlSim_LastOutputWord_t = int32_t (*)(int32_t kind);
// The most samples the Vrl1600 driver can allocate for its FIFO (host memory);
// a larger request opens with this many. 0: no limit (the default).
using VrlSim_SetFifoMemory_t = void (*)(int32_t samples);
using VrlSim_FifoRequest_t = int32_t (*)();          // Vrl1600 FIFO length set by the global configuration

// Devices on the digital ports (the amplifier boards): a listener sees every
// word a digital output takes, with the board kind, the port (Vrl16/18: 8
// main port, 9 amplifier port; Vrl1600: its framework channel number) and the
// simulated time; an input source answers each input sample (input 0..7
// analog, 16 digital on the Vrl16/18; framework channel numbers on the
// Vrl1600), given the value the loop-back would read; on the Vrl16 input -1
// asks for a device holding the ADC clipping flag (non-zero: clipping). Both run inside the
// simulator's calls and must not call back into it. Reset removes them.
using VrlSim_DigitalListener = void (*)(void* context, int32_t kind, int32_t port, uint16_t word, double time);
using VrlSim_InputSource = int16_t (*)(void* context, int32_t kind, int32_t input, int16_t loopback, double time);
using VrlSim_SetDigitalListener_t = void (*)(VrlSim_DigitalListener listener, void* context);
using VrlSim_SetInputSource_t = void (*)(VrlSim_InputSource source, void* context);
// Devices on the analog outputs (a solution changer's valves): a listener
// sees every value an analog output 0..7 takes, with the
// board kind and the simulated time it goes out (a stimulus's word: the
// start of its sample slot, whose input sample is taken one slot later).
// The same rules as the digital listener.
using VrlSim_AnalogListener = void (*)(void* context, int32_t kind, int32_t channel, int16_t value, double time);
using VrlSim_SetAnalogListener_t = void (*)(VrlSim_AnalogListener listener, void* context);
// Devices that follow the frames of an acquisition (the model cell, which
// takes the order of its monitors in the frame from the first one read): a
// listener told of each start of a board (Vrl16/18) or device (Vrl1600),
// before its first sample, with the board kind and the simulated time. The
// same rules as the digital listener.
using VrlSim_StartListener = void (*)(void* context, int32_t kind, double time);
using VrlSim_SetStartListener_t = void (*)(VrlSim_StartListener listener, void* context);

}  // extern "C"
