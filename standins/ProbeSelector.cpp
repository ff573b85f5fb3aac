// ProbeSelector (stand-in): see ProbeSelector.h.
#include "standins/ProbeSelector.h"

#include <charconv>
#include <string>

#include "amplifier/q9core/Q9Select.h"
#include "config/Setup.h"
#include "standins/StandinCalls.h"

namespace ProbeSelector {

// Visits the configured selector positions, answers solution commands and converts between
// one-based probe indices and pairs of board and position. Each position is recorded and activated
// before the procedure runs there, and a nil procedure still activates them all. After the loop
// the last position stays active. The index conversions share one layout, in which all boards of
// position 1 come first, then those of position 2, so they must change together.
void ForAllDo(Procedure procedure) {
  for (int32_t p = 1; p <= Setup::Settings.Probes; ++p) {
    StandinCalls::Record(("ProbeSelector::Position(" + std::to_string(p) + ")").c_str());
    Q9Select::ActivateSelector(p);
    if (procedure != nullptr) procedure();
  }
}
bool SolutionAnswer = true;
std::string SolutionMessage;
namespace {
bool SolutionCall(const std::string& call, Strings::Str message) {
  StandinCalls::Record(call.c_str());
  // The message is written only on refusal; on success the caller's text stays as it was.
  if (!SolutionAnswer) Strings::AssignStd(message, SolutionMessage);
  return SolutionAnswer;
}
}  // namespace
bool ProcessSolutionIndex(int32_t trace, int32_t index, bool internal, Strings::Str message) {
  return SolutionCall("ProbeSelector::ProcessSolutionIndex " + std::to_string(trace) + " " + std::to_string(index) +
                          (internal ? " INT" : " EXT"),
                      message);
}
bool ProcessSolutionValue(int32_t trace, double value, bool internal, Strings::CStr name, Strings::Str message) {
  // The zero fill, with the last byte withheld from to_chars, keeps the number terminated; 1.5
  // becomes "1.5".
  char number[32] = {};
  (void)std::to_chars(number, number + sizeof number - 1, value);
  return SolutionCall("ProbeSelector::ProcessSolutionValue " + std::to_string(trace) + " " + number +
                          (internal ? " INT " : " EXT ") + Strings::ToStd(name),
                      message);
}
void SetSelector(int32_t) { StandinCalls::Record("ProbeSelector::SetSelector"); }
void SetPosition(int32_t) { StandinCalls::Record("ProbeSelector::SetPosition"); }
void SetNextPosition() { StandinCalls::Record("ProbeSelector::SetNextPosition"); }
int32_t StateToAmplIndex(int32_t board, int32_t position) {
  const int32_t boards = Setup::Settings.AmplBoards > 0 ? Setup::Settings.AmplBoards : 1;
  // With 2 boards and several probes, board 1 at position 3 gives 1 + 2 * 2 + 1 = 6. Boards count
  // from 0, positions and the result from 1.
  return Setup::Settings.Probes > 1 ? board + (position - 1) * boards + 1 : board + 1;
}

int32_t GetMaxAmplifiers(StimulationRecord*, int32_t boards) {
  if (boards < 1) boards = 1;
  return Setup::Settings.Probes > 1 ? boards * Setup::Settings.Probes : boards;
}

void GetAmplStateIndices(StimulationRecord*, int32_t index, int32_t& board, int32_t& position) {
  // A board count below 1 is taken as 1, which also keeps the division and remainder below from
  // dividing by zero.
  const int32_t boards = Setup::Settings.AmplBoards > 0 ? Setup::Settings.AmplBoards : 1;
  // Index 0 or a negative index is treated as the first probe. With 2 boards and several probes,
  // index 6 gives i = 5, hence board 1 and position 3.
  const int32_t i = index > 0 ? index - 1 : 0;
  if (Setup::Settings.Probes > 1) {
    board = i % boards;
    position = i / boards + 1;
  } else {
    board = i;
    position = 0;
  }
}

int32_t UpdateCalls = 0;

void UpdateParams() { ++UpdateCalls; }

}  // namespace ProbeSelector
