// ModSound (stand-in): tones.
//
// Stand-in until the window layer's ModSound module exists: no tone is ever played.
#pragma once

namespace ModSound {

void InitModule();
// Stops any tone.
void Off();

void ModuleInit();

}  // namespace ModSound
