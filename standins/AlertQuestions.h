// AlertQuestions (stand-in): the yes/no question and the three-button choice
// of module Alert, which the tree-file conversions ask. Stand-in until the
// window layer's alerts exist; it belongs with Alert.h and moves there then.
//
// No dialog is shown: each question is recorded and answered from a queue of
// answers that tests set, else with its default button.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Strings.h"

namespace Alert {

// The line break that callers put into message texts (a carriage return).
inline constexpr char LF[2] = {13, 0};

// TRUE for Yes; yesIsDefault chooses the default button.
bool YesNo(Strings::CStr message, bool yesIsDefault);
// The number 1..3 of the button pressed (an empty title is no button);
// defaultButton 0 means none.
int32_t Choice(Strings::CStr message, Strings::CStr button1, Strings::CStr button2, Strings::CStr button3,
               int32_t defaultButton);

// ---- stand-in only, for tests ----
struct Question {
  std::string text;
  int32_t defaultAnswer;  // YesNo: 1 yes, 0 no; Choice: the default button
};
const std::vector<Question>& Questions();
void ClearQuestions();
// Answers for the next questions, in order (YesNo: non-zero is Yes; Choice:
// the button number). With the queue empty the default answers.
void QueueAnswers(const std::vector<int32_t>& answers);

}  // namespace Alert
