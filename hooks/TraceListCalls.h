// TraceListCalls: the subsystems above the dialog framework as its utility
// module `DialogUt` reaches them when it names and classifies traces and
// builds the channel lists of the windows: the oscilloscope window that stays
// in front, the leak trace's main trace, the amplifier's trace kinds and its
// entries in the AD and DA lists, the square-wave voltammetry trace names,
// the lock-in's extended result entries and the interface's channel counts.
//
// The program's start-up (`TvnInitialize::InstallTraceListCalls`) hands the
// subsystems' procedures to `SetProcs`. Every procedure here calls the
// installed one; until one is installed a call does nothing, a question
// answers FALSE (a window nil, a count 0).
#pragma once

#include <cstdint>

#include "base/Strings.h"

// The records passed (ui/dialogs/DialogTypes.h, records/Vivero.h).
namespace DialogTypes {
struct DialogRecord;
}  // namespace DialogTypes
namespace Vivero {
struct SeriesRecord;
struct TraceRecord;
}  // namespace Vivero

namespace TraceListCalls {

struct Procs {
  // The Oscilloscope window (OsciDialog::Dialog) and its trace lookup
  // (Display::GetLeakToMainTrace).
  DialogTypes::DialogRecord* OsciWindow;
  bool (*GetLeakToMainTrace)(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main);
  // The amplifier facade (Amplifier::Trace_to_TcAmplKind, UpdateAdcMenu,
  // UpdateDacMenu, DisableStimDACsInList).
  bool (*AmplifierTraceToTcAmplKind)(Vivero::SeriesRecord* series, Vivero::TraceRecord* trace);
  void (*AmplifierUpdateAdcMenu)(DialogTypes::DialogRecord& dialog, int32_t item, bool disable);
  void (*AmplifierUpdateDacMenu)(DialogTypes::DialogRecord& dialog, int32_t item, bool disable);
  void (*AmplifierDisableStimDACsInList)(DialogTypes::DialogRecord& dialog, int32_t item);
  // Square-wave voltammetry's trace names (SqVoltammetry::AppendName).
  void (*SwvAppendName)(int32_t kind, Strings::Str text);
  // The lock-in's mode while its extended result fields are shown (from
  // LockInCalc::ExtendedFields and the settings LockInCalc::LockInPtr).
  bool (*LockInExtendedMode)(uint8_t& mode);
  // The interface's channel counts (VrlBase::NumberAdcChannels,
  // NumberDacChannels).
  int32_t (*NumberAdcChannels)();
  int32_t (*NumberDacChannels)();
};
// Installs the subsystems' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

DialogTypes::DialogRecord* OsciWindow();
bool GetLeakToMainTrace(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main);
bool AmplifierTraceToTcAmplKind(Vivero::SeriesRecord* series, Vivero::TraceRecord* trace);
void AmplifierUpdateAdcMenu(DialogTypes::DialogRecord& dialog, int32_t item, bool disable);
void AmplifierUpdateDacMenu(DialogTypes::DialogRecord& dialog, int32_t item, bool disable);
void AmplifierDisableStimDACsInList(DialogTypes::DialogRecord& dialog, int32_t item);
void SwvAppendName(int32_t kind, Strings::Str text);
// TRUE with the lock-in's mode while its extended result fields are shown.
bool LockInExtendedMode(uint8_t& mode);
int32_t NumberAdcChannels();
int32_t NumberDacChannels();

}  // namespace TraceListCalls
