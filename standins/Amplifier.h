// Amplifier (stand-in): the amplifier-state services that the data-tree
// conversions rely on. Stand-in until amplifier control exists: the state is
// kept as opaque bytes and the conversions copy them unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DialogTypes {
struct DialogRecord;
}
namespace Vivero {
struct SeriesRecord;
struct TraceRecord;
}

namespace Amplifier {

// The amplifier kind the facade forwards to: 0 model 9/10, 1 model-8 line,
// 2 model 800, 3 two-electrode clamp, 4 none (settable in this stand-in).
extern uint8_t AmplifierKind;

// The in-memory amplifier state of a series (opaque in this stand-in).
struct AmplifierState {
  uint8_t Bytes[400];
};

// Converts the 400-byte state block of an older series record (file form)
// into the in-memory state. The stand-in copies the bytes.
bool FileToState(const void* fileBlock, AmplifierState& state, bool swapped);
// Converts the 104-byte version-8 state block into the state held in a
// version-8 series record, and back. The stand-in copies the bytes.
bool FileV8ToStateV9(const void* image, AmplifierState& state, bool swapped);
void StateV9ToFileV8(const AmplifierState& state, void* image);
// Amplifier states live in their own amplifier-state tree.
bool UseStateTree();

// The amplifier's part of the channel lists: renames and enables its
// monitor (ADC) or output (DAC) entries, disables its stimulus DACs. The
// stand-in counts the calls and changes nothing.
void UpdateAdcMenu(DialogTypes::DialogRecord& dialog, int32_t item, bool flag);
void UpdateDacMenu(DialogTypes::DialogRecord& dialog, int32_t item, bool flag);
void DisableStimDACsInList(DialogTypes::DialogRecord& dialog, int32_t item);
extern int ListCalls;

// The present value of amplifier parameter n (from 0); false for a parameter
// the amplifier does not provide. The stand-in provides the parameters set
// with SetParamValue.
bool GetParamValue(int32_t n, double& value);
void SetParamValue(int32_t n, double value);  // NaN: not provided
void ClearParams();

// True while the amplifier layer may write to the interface (settable).
bool EnableVrl();
void SetEnableVrl(bool enabled);
// Writes a word to the main digital output port (Vrl::SetDigValue) while
// EnableVrl is true.
void OutputDigital(uint16_t word);

// Classifies an amplifier monitor trace (TcKind 1 and its channel code) and
// answers TRUE; FALSE for any other trace. The stand-in asks the settable
// hook and answers FALSE without one.
using MonitorHook = bool (*)(Vivero::SeriesRecord* series, Vivero::TraceRecord* trace);
extern MonitorHook MonitorAnswer;
bool Trace_to_TcAmplKind(Vivero::SeriesRecord* series, Vivero::TraceRecord* trace);

// ---- hardware life cycle as the Configuration window drives it ----
// Each call is appended to HardwareLog ("shutdown", "interface",
// "init <first> <fromConfiguration>", "change <choice>", "check") so tests
// see the order; the answers of the checks are settable (TRUE at start).
extern std::vector<std::string> HardwareLog;
extern bool CheckADBoardAnswer, CheckTestTrigAnswer;
void ShutdownHardware();
bool InitializeHardware(bool first = true, bool fromConfiguration = false);
// Applies the configured ADBoard / ADBoardNo to the interface layer.
void SetInterface();
// TRUE when the configured interface answers.
bool CheckADBoard();
// The code of the amplifier list of the Configuration window and back
// (the stand-in's code is the choice itself, the letter the configured one).
uint8_t AmplifierToChar();
void CharToAmplifier(uint8_t code, uint8_t& choice, char& letter);
// Changes the configured amplifier at run time; returns the choice.
uint8_t ChangeAmplifier(uint8_t choice);
// FALSE when the test-trigger settings conflict with the amplifier's outputs.
bool CheckTestTrigMode();

void ModuleInit();

}  // namespace Amplifier
