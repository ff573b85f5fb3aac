// The operator at the simulated rig: answers the self-test's requests by
// setting the board model's probe fixture the way each request asks (the
// alerts' buttons come from the queued answers or the toolkit's responder).
//
// The moves themselves are RigOperator's (the simulated rig's operator
// makes the same ones). Call Act() where the program waits (the tests' KdrlBoards wait handler):
// every request is followed by a wait before its check measures. A request
// whose check follows its answer at once (the calibration's head-stage
// alert, whose Retry measures again straight away) needs the operator to
// act on reading it, before a button is pressed: `ActingOnAlerts` calls
// Act as each alert comes up. Act reads the questions and messages asked
// since its last call; `sloppy` requests are answered without touching the
// fixture (an operator who forgot).
// After `patience` equal questions in a row the operator aborts the next
// one: a request whose check can never pass (a broken probe) ends instead
// of repeating.
#pragma once

#include <cstdint>
#include <string>

#include "sim/amplifier/RigOperator.h"
#include "ui/windows/Alert.h"

namespace ProbeOperator {

struct Operator : RigOperator::Operator {
  int32_t patience = 10;
  size_t questions = 0, messages = 0;
  std::string last;
  int32_t repeats = 0;

  void Act() {
    const auto& q = Alert::Questions();
    if (q.size() < questions) questions = 0;
    for (; questions < q.size(); ++questions) {
      Answer(q[questions].text);
      repeats = q[questions].text == last ? repeats + 1 : 0;
      last = q[questions].text;
      if (repeats + 1 >= patience) Alert::QueueAnswers({1});
    }
    const auto& m = Alert::Messages();
    if (m.size() < messages) messages = 0;
    for (; messages < m.size(); ++messages) Answer(m[messages]);
  }
};

// For its lifetime, `act` (a procedure that calls an operator's Act) runs
// as each alert comes up, before the alert is answered.
class ActingOnAlerts {
 public:
  explicit ActingOnAlerts(Alert::ShownProc act) { Alert::SetShownProc(act); }
  ~ActingOnAlerts() { Alert::SetShownProc(nullptr); }
  ActingOnAlerts(const ActingOnAlerts&) = delete;
  ActingOnAlerts& operator=(const ActingOnAlerts&) = delete;
};

}  // namespace ProbeOperator
