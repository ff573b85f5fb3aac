// ProbeCalls: the probe selectors (`ProbeSelector`, in `lab/probes/`) as the
// amplifier facade reaches them: start-up, probe numbering, active flags,
// switching the selectors, the walk over every position and the trace
// labels.
//
// `ProbeSelector::InstallProbeCalls` hands its procedures to `SetProcs` at
// start-up; `ProbeSelector` describes each. Every procedure here calls the
// installed one of the same name; until one is installed a call does
// nothing and a question answers FALSE (a number 0).
#pragma once

#include <cstdint>

#include "records/Stim.h"
#include "records/Vivero.h"

namespace ProbeCalls {

using Procedure = void (*)();

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  // ProbeSelector
  bool (*Initialize)();
  void (*UpdateActiveAmplifier)();
  int32_t (*StateToAmplIndex)(int32_t board, int32_t position);
  int32_t (*GetAmplIndex)(bool templateFlag, int32_t board);
  void (*GetAmplStateIndices)(StimulationRecord* stimulation, int32_t index, int32_t& board, int32_t& position);
  int32_t (*GetMaxAmplifiers)(StimulationRecord* stimulation, int32_t boards);
  bool (*IsTemplate)(const StimulationRecord* stimulation);
  bool (*ProbeIsActive)(StimulationRecord* stimulation, int32_t board, int32_t position);
  void (*SetSelector)(int32_t n);
  void (*SetPosition)(int32_t n);
  void (*SetNextPosition)();
  void (*ForAllDo)(Procedure procedure);
  void (*SetTraceLabel)(StimulationRecord* stimulation, TraceRecord* trace, bool voltage, bool current);
  void (*ModuleInit)();
};
// Installs the owners' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- ProbeSelector -------------------------------------------------------------------
bool Initialize();
void UpdateActiveAmplifier();
int32_t StateToAmplIndex(int32_t board, int32_t position);
int32_t GetAmplIndex(bool templateFlag, int32_t board);
void GetAmplStateIndices(StimulationRecord* stimulation, int32_t index, int32_t& board, int32_t& position);
int32_t GetMaxAmplifiers(StimulationRecord* stimulation, int32_t boards);
bool IsTemplate(const StimulationRecord* stimulation);
bool ProbeIsActive(StimulationRecord* stimulation, int32_t board, int32_t position);
void SetSelector(int32_t n);
void SetPosition(int32_t n);
void SetNextPosition();
void ForAllDo(Procedure procedure);
void SetTraceLabel(StimulationRecord* stimulation, TraceRecord* trace, bool voltage, bool current);

// Brings the owners up: the installed ModuleInit, so that an initialisation
// chain that reaches this module initialises them as before.
void ModuleInit();

}  // namespace ProbeCalls
