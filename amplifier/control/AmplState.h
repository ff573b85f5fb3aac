// AmplState: the amplifier state block stored with each series (400 bytes):
// which reader and writer serve it, the conversions of the older version-8
// block, and the default state of the amplifier kinds without a state record
// of their own.
//
// A block that begins "QOR_" holds a model-9/10 state, one with the
// two-electrode prefix the two-electrode clamp's state; any other block is
// not read. In memory a model-9/10 state is kept in its block form in this
// machine's byte order (a block read from a file of the other byte order is
// decoded and encoded again); `Amplifier` decodes it through the state-block
// codec where the fields are needed.
#pragma once

#include <cstdint>

#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Types.h"

namespace AmplState {

bool FileToState(const void* block, Amplifier::AmplifierState& state, bool swapped);
// The writer follows the state's own identifier: a model-9/10 state is
// written in the model-9/10 layout and a two-electrode state by the
// two-electrode clamp, whichever amplifier is in use now. A state of neither
// family (a default state, a cleared one) goes to the writer of the
// amplifier in use.
void StateToFile(const Amplifier::AmplifierState& state, void* block);
// The 104-byte version-8 block and back.
bool FileV8ToStateV9(const void* image, Amplifier::AmplifierState& state, bool swapped);
void StateV9ToFileV8(const Amplifier::AmplifierState& state, void* image);
// TRUE for a default state: a filled identifier that is neither a
// model-9/10 ("QOR_") nor a two-electrode state; it holds the name of the
// amplifier that recorded the series.
bool IsDefState(const Amplifier::AmplifierState& state);
// TRUE when the state holds a model-9/10 state ("QOR_"); record receives it.
bool GetQorRecord(const Amplifier::AmplifierState& state, Q9Types::Q9StateRecord& record);
// The working model-9/10 state as a stored state.
void PutQorRecord(const Q9Types::Q9StateRecord& record, Amplifier::AmplifierState& state);
// Fills the first amplifier-state record of the series' amplifier-tree entry
// with the working state as a default state: identifier "AMPL_v9" overwritten
// by the program's amplifier name (its first 8 characters, the whole field,
// with no closing 0 when the name fills it), the configured board
// letter and interface kind. FALSE when the series has no entry or the entry
// no first state record.
bool FillDefaultState(int32_t seriesNumber);

void ModuleInit();

}  // namespace AmplState
