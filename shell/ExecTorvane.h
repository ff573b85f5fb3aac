// ExecTorvane: the start procedures of the editions. One code base builds
// several editions; each edition's program definition names one of these
// procedures as the start procedure of its executable. Each does nothing but
// run the program (Torvane::Run) with the edition's kind and amplifier-only
// flag, and answers what the run answers (the start-up chain ignores it).
//
//   StartTorvane  kind 0 acquisition                  the full acquisition program
//   StartUlmaro   kind 1 analysis                     (no acquisition hardware)
//   StartGalvi    kind 2 potentiostat
//   StartScriva   kind 3 chart recorder
//   StartAmvero   kind 0 acquisition, amplifier-only
//   StartStimra   kind 2 potentiostat, amplifier-only
#pragma once

namespace ExecTorvane {

bool StartTorvane();
bool StartUlmaro();
bool StartGalvi();
bool StartScriva();
bool StartAmvero();
bool StartStimra();

void ModuleInit();

}  // namespace ExecTorvane
