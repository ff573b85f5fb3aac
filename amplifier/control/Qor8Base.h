// Qor8Base: the remote-control and status words of the model-8 amplifier
// (and the Tol8, its variant without current clamp). Turns a gain, mode,
// filter index and the remote/local choice into 16-bit command codes,
// decodes the status word that the amplifier shows on the interface's
// digital inputs, and sends one word through the model-8 command port.
// Holds no state.
//
// Gain indices 0..18 cover three ranges (low 0..5, medium 7..12, high
// 14..18); 6 and 13 are gaps that no status word decodes to. A gain is set
// by two codes, the step code first, then the range code.
#pragma once

#include <cstdint>

namespace Qor8Base {

// Highest gain and filter index.
inline constexpr uint8_t kLastGain = 18, kLastFilter = 11;
// The mode index that no status word's mode bits give a valid mode for.
inline constexpr uint8_t kNoMode = 6;
// Bits of the digital output port that a command word leaves alone, and
// those a command word sets.
inline constexpr uint16_t kKeptBits = 0x011F, kCommandBits = 0xFEE0;

// The gain of an index in V/A (output volts per ampere); 0 for the gaps
// and indices above 18.
double GainOfIndex(uint8_t gainIndex);

// Both codes are cleared first; a gap index gives step code 0 and the
// range code of its range.
void EncodeGain(uint8_t gainIndex, uint16_t& stepCode, uint16_t& rangeCode);
uint8_t DecodeGain(uint16_t statusWord);
// Amperes per volt of output of the decoded gain.
double RealGain(uint16_t statusWord);
// The current-clamp stimulus scale: 1e-8 in the low range, else 1e-10.
double GetCCStimScale(uint8_t gainIndex);

// Mode index 0..5 -> code; any other index gives 0.
uint16_t EncodeMode(uint8_t modeIndex);
// 0..5, or kNoMode when the mode bits read 0x00 or 0xE0.
uint8_t DecodeMode(uint16_t statusWord);

uint16_t EncodeRemote(bool remote);
bool DecodeRemote(uint16_t statusWord);

// Filter index 0..10 -> code; any other index gives the code of 11.
uint16_t EncodeFilter(uint8_t filterIndex);
uint8_t DecodeFilter(uint16_t statusWord);

// Whether a status word is one the amplifier shows: its gain bits the code
// of a gain, and not every line it drives at 0. A switched-off amplifier
// reads 0, a pulled cable all ones, a broken line codes no gain has; the
// decoders above would take each for a gain and a filter.
bool Answers(uint16_t statusWord);

// The word handed to the command port for a code: the kept bits of the
// port's remembered output state, the command bits of the code.
uint16_t PortWord(uint16_t portState, uint16_t code);
// Sends a code on output channel 8 of the model-8 command port.
void SendToQor8(uint16_t code);

void ModuleInit();

}  // namespace Qor8Base
