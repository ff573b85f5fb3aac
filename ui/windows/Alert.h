// Alert: the program's modal messages and small modal input dialogs.
//
// A message with OK, yes/no and yes/cancel/no questions, a message with up
// to three buttons named by the caller, one or two text fields to edit or
// show, integer and real entry, the long-text dialog, the file-error message,
// the four-part message and the beep. Each runs one of the toolkit's
// template dialogs modally (ToolkitDialogs); the program's windows wait
// meanwhile. During every dialog the arrow cursor is shown and the previous
// cursor shape is restored afterwards.
//
// Template roles (item numbers as the toolkit's templates carry them):
//   alert 131 OK and IOError (^0 the message); alert 132 YesNo, No default;
//   alert 133 YesNo, Yes default; alerts 134, 135, 136 YesNoCancel with the
//   default 1, 3 and 2; dialog 137 Choice (items 2..4 buttons, 5 message);
//   dialog 150 one text field, 153 two; alert 160 Big; dialog 2000 the long
//   text (5 prompt, 6 text, 3 revert).
//
// Texts: messages and the texts of the ordinary text dialogs are cut to 255
// characters (the toolkit's item limit); `Alert::LF` breaks lines and
// `Alert::TAB` indents. The long-text dialog works on the whole text (up to
// 1023 characters): its field shows, edits and gives back all of it.
//
// Text that does not fit the caller's variable is never cut silently: the
// edit dialogs come back with the prompt "Truncated: " + prompt and the cut
// text until the user shortens it or cancels.
//
// Without a screen (the toolkit not started: early start-up, tools, unit
// tests of other layers) no dialog can be shown: messages go to the Notebook
// as lines, questions take their default answers and text dialogs count as
// cancelled. The same holds while `Unattended` is set. Answers queued with `QueueAnswers` answer the next questions
// without a dialog in either case (scripted runs and tests).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Strings.h"

namespace Alert {

// The line break that callers put into message texts (a carriage return).
inline constexpr char LF[2] = {13, 0};
// The indentation that callers put into message texts (three blanks).
inline constexpr char TAB[4] = {' ', ' ', ' ', 0};

// TRUE while nobody is there to answer (an unattended quit, a termination
// signal): no dialog is shown, as without a screen.
extern bool Unattended;
// TRUE when the last Choice took its default because nobody could answer
// it: a caller that would ask again (Retry) must not loop on it.
extern bool ChoiceDefaulted;

// TRUE when the last text dialog (EditString, Edit2Strings, ShowString,
// Show2Strings, Number, Real, Fixed, EditBigString, ShowBigString) was left
// with Cancel.
extern bool Cancelled;

// Results of YesNoCancel (and its default argument).
inline constexpr int32_t kYes = 1;
inline constexpr int32_t kCancel = 2;
inline constexpr int32_t kNo = 3;

// Stops any tone and sounds the system beep.
void Beep();
// Stops any tone and beeps `count` times, at least once (interval unused).
void Bell(double interval, int32_t count);

// A message with an OK button.
void OK(Strings::CStr message);
// TRUE for Yes; yesIsDefault chooses the default button.
bool YesNo(Strings::CStr message, bool yesIsDefault);
// 1 yes, 2 cancel, 3 no; the default uses the same numbers.
int32_t YesNoCancel(Strings::CStr message, int32_t defaultAnswer);
// The number 1..3 of the button pressed; a button with an empty title is
// not shown; defaultButton names the button that Return chooses (none when
// it names no shown button). 0 when the dialog cannot be made. Escape and
// command-period answer button 1 when button 2 or 3 is the default, else
// the button titled "Cancel". A question that nobody answers on the screen
// (the input of an unattended run ran out, a termination signal) takes its
// default, without one the button titled "Cancel", else 0.
int32_t Choice(Strings::CStr message, Strings::CStr button1, Strings::CStr button2, Strings::CStr button3,
               int32_t defaultButton);

// Edits the text in a one-field dialog; TRUE when accepted (then `text`
// holds the edited text, which always fits).
bool EditString(Strings::CStr prompt, Strings::Str text);
// The same with two fields; both texts are stored only when both fit.
bool Edit2Strings(Strings::CStr prompt1, Strings::Str text1, Strings::CStr prompt2, Strings::Str text2);
// Shows the text(s) in the fields without reading them back; TRUE for OK.
bool ShowString(Strings::CStr prompt, Strings::CStr text);
bool Show2Strings(Strings::CStr prompt1, Strings::CStr text1, Strings::CStr prompt2, Strings::CStr text2);
// Integer entry: the entered value, or `value` when cancelled or the text
// is not an integer up to its end.
int32_t Number(Strings::CStr prompt, int32_t value);
// Real entry (scientific form shown; engineering letters accepted): the
// entered value, or `value` when cancelled or not a finite number ("inf",
// "nan" or a value past the largest real keep it too).
double Real(Strings::CStr prompt, double value);
// As Real, shown with `decimals` decimals.
double Fixed(Strings::CStr prompt, double value, int32_t decimals);
// Edits a long text (up to 1023 characters, or the variable's capacity less
// one) in the several-line dialog. returnConfirms TRUE: Return accepts,
// FALSE: Return types a line break and Enter accepts.
[[nodiscard]] bool EditBigString(Strings::CStr prompt, Strings::Str text, bool returnConfirms);
// Shows a long text; Return types into the field, OK or Enter closes.
void ShowBigString(Strings::CStr prompt, Strings::CStr text);

// Beeps and shows message + ": " + the text of the last file error.
void IOError(Strings::CStr message);
// Four texts in one alert (each cut to 255 characters).
void Big(Strings::CStr text1, Strings::CStr text2, Strings::CStr text3, Strings::CStr text4);

void ModuleInit();

// ---- record of what was asked, and scripted answers (tests, scripted runs) ----

// The texts of the latest OK messages (IOError included), oldest first; the
// record keeps the last 256.
const std::vector<std::string>& Messages();
void ClearMessages();
// The questions asked (YesNo, YesNoCancel, Choice), oldest first (last 256).
struct Question {
  std::string text;
  // YesNo: 1 yes, 0 no; YesNoCancel: the default argument; Choice: the
  // default button as passed.
  int32_t defaultAnswer;
  // Choice: the titles of buttons 1..3 ("" for a hidden button).
  std::string buttons[3];
};
const std::vector<Question>& Questions();
void ClearQuestions();
// Answers for the next questions, in order (YesNo: non-zero is Yes;
// YesNoCancel: 1..3; Choice: the button number). Replaces any queued.
void QueueAnswers(const std::vector<int32_t>& answers);

// A procedure called as each message or question comes up, once it is in
// the record and before it is answered: what somebody at the machine does
// on reading it before pressing a button (a scripted operator in tests).
// Answers it queues answer this very question. An alert it puts up itself
// does not call it again. Only the simulated rig ("-SIMULATE") installs one
// in the program: its operator; nil removes it.
using ShownProc = void (*)();
void SetShownProc(ShownProc proc);
// A procedure called with the button number (0: none) once a Choice is
// answered, before the caller sees the answer: the simulated rig's operator,
// who undoes a move when the request is declined. nil removes it.
using AnsweredProc = void (*)(int32_t button);
void SetAnsweredProc(AnsweredProc proc);
// The text of the message or question that came up last ("" before any).
const std::string& LastShown();

}  // namespace Alert
