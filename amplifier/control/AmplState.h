// AmplState: the amplifier state block stored with each series (400 bytes):
// which reader and writer serve it, and the conversions of the older
// version-8 block.
//
// A block that begins "QOR_" holds a model-9/10 state, one with the
// two-electrode prefix the two-electrode clamp's state; any other block is
// not read. The model-9/10 state is kept in its stored form until its
// block codec is connected. The writer follows the amplifier in use.
#pragma once

#include <cstdint>

#include "amplifier/control/Amplifier.h"

namespace AmplState {

bool FileToState(const void* block, Amplifier::AmplifierState& state, bool swapped);
// The two-electrode writer while the two-electrode clamp is in use, else the
// model-9/10 writer, whatever identifier the record holds.
void StateToFile(const Amplifier::AmplifierState& state, void* block);
// The 104-byte version-8 block and back.
bool FileV8ToStateV9(const void* image, Amplifier::AmplifierState& state, bool swapped);
void StateV9ToFileV8(const Amplifier::AmplifierState& state, void* image);
// TRUE when the state identifier begins "AMP" (a default state).
bool IsDefState(const Amplifier::AmplifierState& state);

void ModuleInit();

}  // namespace AmplState
