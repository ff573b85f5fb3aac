// AlertQuestions (stand-in): see AlertQuestions.h.
#include "standins/AlertQuestions.h"

#include <deque>

namespace Alert {

namespace {
// YesNo and Choice record the question first, then take the front of one shared answer queue or
// fall back to the default, so queued answers must follow the order in which both kinds are asked.
std::vector<Question>& Asked() {
  static std::vector<Question> asked;
  return asked;
}
std::deque<int32_t>& Answers() {
  static std::deque<int32_t> answers;
  return answers;
}
int32_t NextAnswer(int32_t fallback) {
  if (Answers().empty()) return fallback;
  const int32_t a = Answers().front();
  Answers().pop_front();
  return a;
}
}  // namespace

bool YesNo(Strings::CStr message, bool yesIsDefault) {
  Asked().push_back(Question{Strings::ToStd(message), yesIsDefault ? 1 : 0});
  return NextAnswer(yesIsDefault ? 1 : 0) != 0;
}

int32_t Choice(Strings::CStr message, Strings::CStr /*button1*/, Strings::CStr /*button2*/,
               Strings::CStr /*button3*/, int32_t defaultButton) {
  Asked().push_back(Question{Strings::ToStd(message), defaultButton});
  return NextAnswer(defaultButton);
}

const std::vector<Question>& Questions() { return Asked(); }
void ClearQuestions() { Asked().clear(); }
// Replaces answers still waiting instead of adding to them; ClearQuestions leaves this queue
// alone.
void QueueAnswers(const std::vector<int32_t>& answers) {
  Answers().assign(answers.begin(), answers.end());
}

}  // namespace Alert
