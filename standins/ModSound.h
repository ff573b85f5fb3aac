// ModSound (stand-in): tones.
//
// Stand-in until the window layer's ModSound module exists: tones go to the
// toolkit's tone hook, which makes no sound.
#pragma once

namespace ModSound {

void InitModule();
// Stops any tone.
void Off();

void ModuleInit();

}  // namespace ModSound
