// BravikQor9 (stand-in): see BravikQor9.h.
#include "standins/BravikQor9.h"

#include <string>

#include "amplifier/q9core/Q9Select.h"
#include "standins/StandinCalls.h"

namespace BravikQor9 {

// Logs amplifier window calls by name in StandinCalls, so that the order of calls can be checked
// afterwards. Beyond logging, SetBoard changes the selection in the core, while Initialize and
// CloseWindow keep WindowExists up to date. ResetQor9 is counted in ResetCalls instead.
bool WindowExists = false;
bool WindowInFront = false;

void SetRecordingMode(uint8_t mode) {
  // std::to_string takes the byte as an integer, so mode 3 is logged as "3" and not as a control
  // character.
  StandinCalls::Record(("BravikQor9::SetRecordingMode(" + std::to_string(mode) + ")").c_str());
}
// The arguments are dropped: calls with different bandwidths leave the same entry.
void SetCurrFilter(double, bool, bool, bool) { StandinCalls::Record("BravikQor9::SetCurrFilter"); }
void SetVMonFilter(double, int32_t, bool) { StandinCalls::Record("BravikQor9::SetVMonFilter"); }
void SetCCGain(int32_t) { StandinCalls::Record("BravikQor9::SetCCGain"); }
void AutoCFast() { StandinCalls::Record("BravikQor9::AutoCFast"); }
void AutoCSlow() { StandinCalls::Record("BravikQor9::AutoCSlow"); }
void AutoGLeak() { StandinCalls::Record("BravikQor9::AutoGLeak"); }
// Makes the board the active one in the core, as the window does.
void SetBoard(int32_t board, int32_t position) {
  StandinCalls::Record(("BravikQor9::SetBoard(" + std::to_string(board) + ")").c_str());
  Q9Select::ActivateBoard(board, nullptr);
  Q9Select::ActivateSelector(position);
}
void SetClippingFlag() { StandinCalls::Record("BravikQor9::SetClippingFlag"); }
void CheckCapTrack() { StandinCalls::Record("BravikQor9::CheckCapTrack"); }
void StepGain(bool up) { StandinCalls::Record(up ? "BravikQor9::StepGain(up)" : "BravikQor9::StepGain(down)"); }
void UpdateAmplStates() { StandinCalls::Record("BravikQor9::UpdateAmplStates"); }
void SyncToState() { StandinCalls::Record("BravikQor9::SyncToState"); }
void CloseWindow() {
  StandinCalls::Record("BravikQor9::CloseWindow");
  // Both flags fall together, so a closed window cannot still count as the front one.
  WindowExists = false;
  WindowInFront = false;
}
void DrawItem(int32_t item) { StandinCalls::Record(("Item " + std::to_string(item)).c_str()); }

}  // namespace BravikQor9

namespace BravikQ9Init {
bool InitializeAnswer = true;
bool Initialize() {
  StandinCalls::Record("BravikQ9Init::Initialize");
  // A FALSE answer also clears the flag left by an earlier successful start.
  BravikQor9::WindowExists = InitializeAnswer;
  return InitializeAnswer;
}
}  // namespace BravikQ9Init

namespace BravikQor9 {

int32_t ResetCalls = 0;
void ResetQor9() { ++ResetCalls; }

}  // namespace BravikQor9
