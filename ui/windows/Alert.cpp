// Alert: see Alert.h.
#include "ui/windows/Alert.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "base/Decode.h"
#include "base/Encode.h"
#include "base/EncodeNext.h"
#include "base/IOFiles.h"
#include "ui/windows/MacEnv.h"
#include "base/SysLib.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ModSound.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/DialogUtils.h"

namespace Alert {

bool Cancelled = false;
bool Unattended = false;
bool ChoiceDefaulted = false;

namespace {

using ToolkitDialogs::DialogRef;

constexpr int32_t kItemTextLimit = 255;   // a message or field text in a template
constexpr int32_t kBigTextLimit = 1023;   // the long-text dialog's working text
constexpr int32_t kPromptCapacity = 128;  // prompts: 127 characters
constexpr int32_t kRecordLimit = 256;     // entries kept in the records for tests

constexpr int16_t kAlertOK = 131;
constexpr int16_t kAlertNoYes = 132;
constexpr int16_t kAlertYesNo = 133;
constexpr int16_t kAlertYesCancelNo = 134;
constexpr int16_t kAlertNoCancelYes = 135;
constexpr int16_t kAlertCancelNoYes = 136;
constexpr int16_t kDialogChoice = 137;
constexpr int16_t kDialogOneText = 150;
constexpr int16_t kDialogTwoTexts = 153;
constexpr int16_t kAlertBig = 160;
constexpr int16_t kDialogBigText = 2000;

constexpr char kTruncated[] = "Truncated: ";

std::vector<std::string> gMessages;
std::vector<Question> gQuestions;
std::deque<int32_t> gAnswers;
ShownProc gShownProc = nullptr;
bool gInShownProc = false;
AnsweredProc gAnsweredProc = nullptr;

std::string gLastShown;
const std::string& TextOf(const std::string& message) { return message; }
const std::string& TextOf(const Question& question) { return question.text; }

// Records a message or question and tells the shown-procedure about it.
template <typename T>
void Record(std::vector<T>& record, T entry) {
  if (static_cast<int32_t>(record.size()) >= kRecordLimit) record.erase(record.begin());
  gLastShown = TextOf(entry);
  record.push_back(std::move(entry));
  if (gShownProc != nullptr && !gInShownProc) {
    gInShownProc = true;
    gShownProc();
    gInShownProc = false;
  }
}

bool NextAnswer(int32_t& answer) {
  if (gAnswers.empty()) return false;
  answer = gAnswers.front();
  gAnswers.pop_front();
  return true;
}

// A dialog needs the toolkit's screen and somebody to answer it.
bool CanShow() { return ToolkitScreen::Started() && !Unattended; }

// The arrow cursor while a dialog is open, the caller's shape afterwards.
class ArrowCursor {
 public:
  ArrowCursor() : saved_(Mouse::GetCursorShape()) { Mouse::SetArrowCursor(); }
  ~ArrowCursor() { Mouse::SetCursorShape(saved_); }
  ArrowCursor(const ArrowCursor&) = delete;
  ArrowCursor& operator=(const ArrowCursor&) = delete;

 private:
  int32_t saved_;
};

std::string Cut(Strings::CStr text, int32_t limit) {
  std::string s = Strings::ToStd(text);
  if (static_cast<int32_t>(s.size()) > limit) s.resize(static_cast<size_t>(limit));
  return s;
}

// Runs an alert template with the four parameter texts; the item hit, or
// -1 when the template is missing.
int16_t RunAlert(int16_t templateId, Strings::CStr p0, Strings::CStr p1, Strings::CStr p2, Strings::CStr p3) {
  const std::string t0 = Cut(p0, kItemTextLimit);
  const std::string t1 = Cut(p1, kItemTextLimit);
  const std::string t2 = Cut(p2, kItemTextLimit);
  const std::string t3 = Cut(p3, kItemTextLimit);
  ArrowCursor cursor;
  ToolkitDialogs::ParamText(t0.c_str(), t1.c_str(), t2.c_str(), t3.c_str());
  const int16_t item = ToolkitDialogs::Alert(templateId, nullptr);
  ToolkitDialogs::ParamText("", "", "", "");
  return item;
}

void CloseDialog(DialogRef d) {
  ToolkitWindows::HideWindow(ToolkitDialogs::GetDialogWindow(d));
  ToolkitDialogs::DisposeDialog(d);
}

// The text of an item, whole (the long-text dialog's field holds more than
// 255 characters).
std::string ItemString(DialogRef d, int16_t item) { return ToolkitDialogs::GetDialogItemString(d, item); }

// The result of YesNoCancel for an item of the template that `defaultAnswer`
// selects.
int32_t YesNoCancelResult(int32_t defaultAnswer, int16_t item) {
  if (defaultAnswer == kYes) return item;
  if (defaultAnswer == kNo) return 4 - item;
  return (item % 3) + 1;
}

// The shared step behind the one- and two-field text dialogs. The texts
// are taken and, when accepted and editable, given back.
bool TextDialog(int16_t templateId, Strings::CStr prompt1, std::string& text1, Strings::CStr prompt2,
                std::string& text2, bool twoFields, bool editable) {
  Cancelled = false;
  if (!CanShow()) {
    Cancelled = true;
    return false;
  }
  ArrowCursor cursor;
  DialogUtils::ToTextEditScrap();
  bool accepted = false;
  DialogRef d = ToolkitDialogs::GetNewDialog(templateId, ToolkitWindows::InFront);
  if (d == nullptr) {
    Cancelled = true;
  } else {
    DialogUtils::SetItemText(d, 3, prompt1);
    DialogUtils::SetItemText(d, 4, Strings::CStr::Of(text1));
    DialogUtils::SetItemProc(d, 1, DialogUtils::OutlineButtonUPP);
    if (editable) ToolkitDialogs::SelectDialogItemText(d, 4, 0, 32767);
    if (twoFields) {
      DialogUtils::SetItemText(d, 6, prompt2);
      DialogUtils::SetItemText(d, 7, Strings::CStr::Of(text2));
    }
    ToolkitWindows::ShowWindow(ToolkitDialogs::GetDialogWindow(d));
    for (;;) {
      int16_t item = 0;
      ToolkitDialogs::ModalDialog(DialogUtils::FilterUPP, item);
      if (item == 2 || item <= 0) {  // Cancel, or the dialog is gone
        Cancelled = true;
        break;
      }
      if (item == 1) {
        accepted = true;
        if (editable) {
          text1 = Cut(Strings::CStr::Of(ItemString(d, 4)), kItemTextLimit);
          if (twoFields) text2 = Cut(Strings::CStr::Of(ItemString(d, 7)), kItemTextLimit);
        }
        break;
      }
    }
    CloseDialog(d);
  }
  DialogUtils::FromTextEditScrap();
  return accepted;
}

// The prompt for a round of an edit dialog: the caller's, or with
// "Truncated: " in front after a text did not fit.
void RoundPrompt(Strings::CStr prompt, bool truncated, Strings::Str out) {
  Strings::Clear(out);
  if (truncated) Strings::Assign(out, kTruncated);
  Strings::Concat(out, prompt);
}

// The longest text a variable takes (its capacity less one), at most `most`.
int32_t Limit(Strings::Str text, int32_t most) { return std::max(0, std::min(text.cap - 1, most)); }

void CutTo(std::string& s, int32_t limit) {
  if (static_cast<int32_t>(s.size()) > limit) s.resize(static_cast<size_t>(limit));
}

// A one-field edit of `work` in dialog 150; TRUE when accepted.
bool EditWork(Strings::CStr prompt, std::string& work) {
  std::string none;
  return TextDialog(kDialogOneText, prompt, work, "", none, false, true);
}

// TRUE when the text is an integer (with an optional magnitude letter) and
// nothing but blanks follows it.
bool ReadInteger(Strings::CStr text, int32_t& value) {
  int32_t v = 0;
  if (Encode::Integer(text, v) != -1) return false;
  int32_t pos = 0;
  int32_t unused = 0;
  (void)EncodeNext::Integer(text, pos, unused);  // read whole above: this only finds where it ends
  const std::string_view rest = Strings::View(text).substr(static_cast<size_t>(pos));
  if (rest.find_first_not_of(' ') != std::string_view::npos) return false;
  value = v;
  return true;
}

// The long-text dialog (2000) on `work`; `original` is what revert puts back.
bool BigTextDialog(Strings::CStr prompt, const std::string& original, std::string& work, bool returnConfirms,
                   bool editable) {
  Cancelled = false;
  if (!CanShow()) {
    Cancelled = true;
    return false;
  }
  ArrowCursor cursor;
  DialogUtils::ToTextEditScrap();
  bool accepted = false;
  DialogRef d = ToolkitDialogs::GetNewDialog(kDialogBigText, ToolkitWindows::InFront);
  if (d == nullptr) {
    Cancelled = true;
  } else {
    ToolkitDialogs::ModalFilterProc filter = DialogUtils::FilterNoCRUPP;
    if (returnConfirms) {
      filter = DialogUtils::FilterUPP;
      DialogUtils::SetItemProc(d, 1, DialogUtils::OutlineButtonUPP);
    } else {
      // Return types into the text: no default ring that promises otherwise.
      ToolkitDialogs::SetDialogDefaultItem(d, 0);
    }
    DialogUtils::SetItemText(d, 5, prompt);
    // The whole working text goes in (not the 255 characters of a template
    // text): the field edits and gives back all of it.
    ToolkitDialogs::SetDialogItemString(d, 6, work);
    if (editable) ToolkitDialogs::SelectDialogItemText(d, 6, 0, 32767);
    ToolkitWindows::ShowWindow(ToolkitDialogs::GetDialogWindow(d));
    for (;;) {
      int16_t item = 0;
      ToolkitDialogs::ModalDialog(filter, item);
      if (item == 3 && editable) {
        ToolkitDialogs::SetDialogItemString(d, 6, original);
        ToolkitDialogs::SelectDialogItemText(d, 6, 0, 32767);
        continue;
      }
      if (item == 2 || item <= 0) {
        Cancelled = true;
        break;
      }
      if (item == 1) {
        if (editable) {
          work = ItemString(d, 6);
          accepted = true;
        }
        break;
      }
    }
    CloseDialog(d);
  }
  DialogUtils::FromTextEditScrap();
  return accepted;
}

}  // namespace

void Beep() {
  ModSound::Off();
  SysLib::Sys_Beep(1);
}

void Bell(double /*interval*/, int32_t count) {
  ModSound::Off();
  const int32_t n = std::max<int32_t>(1, count);
  for (int32_t i = 0; i < n; ++i) SysLib::Sys_Beep(1);
}

namespace {
// A message without a screen goes to the Notebook line by line: its line
// breaks (CR, LF or CR LF, as the Notebook splits a file it reads) end
// lines there, so that no line holds a break of its own.
void WriteLines(Strings::CStr message) {
  const std::string_view text = Strings::View(message);
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    TermIO::WriteLine(Strings::CStr::Of(std::string(text.substr(start, i - start))));
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
}
}  // namespace

void OK(Strings::CStr message) {
  Record(gMessages, Cut(message, kItemTextLimit));
  if (!CanShow()) {
    WriteLines(message);
    return;
  }
  RunAlert(kAlertOK, message, "", "", "");
}

bool YesNo(Strings::CStr message, bool yesIsDefault) {
  Record(gQuestions, Question{Cut(message, kItemTextLimit), yesIsDefault ? 1 : 0, {}});
  int32_t answer = 0;
  if (NextAnswer(answer)) return answer != 0;
  if (!CanShow()) return yesIsDefault;
  if (yesIsDefault) {
    const int16_t item = RunAlert(kAlertYesNo, message, "", "", "");
    return item < 0 ? true : item == 1;
  }
  const int16_t item = RunAlert(kAlertNoYes, message, "", "", "");
  return item == 2;
}

int32_t YesNoCancel(Strings::CStr message, int32_t defaultAnswer) {
  Record(gQuestions, Question{Cut(message, kItemTextLimit), defaultAnswer, {}});
  int32_t answer = 0;
  if (NextAnswer(answer)) return answer;
  if (!CanShow()) return YesNoCancelResult(defaultAnswer, 1);
  const int16_t templateId = defaultAnswer == kYes  ? kAlertYesCancelNo
                             : defaultAnswer == kNo ? kAlertNoCancelYes
                                                    : kAlertCancelNoYes;
  int16_t item = RunAlert(templateId, message, "", "", "");
  if (item < 1 || item > 3) item = 1;  // no template: the default button's answer
  return YesNoCancelResult(defaultAnswer, item);
}

namespace {

int32_t AskChoice(Strings::CStr message, Strings::CStr button1, Strings::CStr button2, Strings::CStr button3,
                  int32_t defaultButton) {
  Record(gQuestions, Question{Cut(message, kItemTextLimit), defaultButton,
                                {Strings::ToStd(button1), Strings::ToStd(button2), Strings::ToStd(button3)}});
  const bool shown[4] = {false, Strings::Length(button1) > 0, Strings::Length(button2) > 0,
                         Strings::Length(button3) > 0};
  const bool hasDefault = defaultButton >= 1 && defaultButton <= 3 && shown[defaultButton];
  int32_t answer = 0;
  ChoiceDefaulted = false;
  if (NextAnswer(answer)) return answer;
  if (!CanShow()) {
    ChoiceDefaulted = true;
    return hasDefault ? defaultButton : 0;
  }

  ArrowCursor cursor;
  DialogRef d = ToolkitDialogs::GetNewDialog(kDialogChoice, ToolkitWindows::InFront);
  if (d == nullptr) return 0;
  DialogUtils::SetItemText(d, 5, message);
  DialogUtils::SetItemText(d, 2, button1);
  DialogUtils::SetItemText(d, 3, button2);
  DialogUtils::SetItemText(d, 4, button3);
  for (int16_t b = 1; b <= 3; ++b) DialogUtils::ShowControl(d, static_cast<int16_t>(b + 1), shown[b]);
  // Nobody there to answer (an unattended run, a termination signal): the
  // question takes its default, as without a screen. Without a default it
  // takes the shown button titled "Cancel" (what Escape presses), else none
  // (item 1, which no user can hit: the answer is 0).
  int16_t unattended = 1;
  if (hasDefault) {
    DialogUtils::SetItemProc(d, static_cast<int16_t>(defaultButton + 1), DialogUtils::OutlineButtonUPP);
    unattended = static_cast<int16_t>(defaultButton + 1);
  } else {
    ToolkitDialogs::SetDialogDefaultItem(d, 0);
    ToolkitDialogs::SetDialogCancelItem(d, 0);
    const int16_t escape = ToolkitDialogs::GetDialogEscapeItem(d);
    if (escape > 0) unattended = escape;
  }
  ToolkitDialogs::SetDialogUnattendedItem(d, unattended);
  ToolkitWindows::ShowWindow(ToolkitDialogs::GetDialogWindow(d));
  int32_t result = 0;
  for (;;) {
    int16_t item = 0;
    ToolkitDialogs::ModalDialog(&ToolkitDialogs::StdFilter, item);
    if (item <= 0) break;  // the dialog is gone
    if (item >= 2 && item <= 4 && shown[item - 1]) {
      result = item - 1;
      break;
    }
    if (item == 1) {
      if (hasDefault) {
        result = defaultButton;
      } else {
        ChoiceDefaulted = true;  // nobody answered a question without a default
      }
      break;
    }
  }
  // After a termination signal the answer was not a user's: a caller that
  // would ask again must not loop on it.
  if (HostSystem::TerminationSignalled()) ChoiceDefaulted = true;
  CloseDialog(d);
  return result;
}

}  // namespace

int32_t Choice(Strings::CStr message, Strings::CStr button1, Strings::CStr button2, Strings::CStr button3,
               int32_t defaultButton) {
  const int32_t answer = AskChoice(message, button1, button2, button3, defaultButton);
  if (gAnsweredProc != nullptr) gAnsweredProc(answer);
  return answer;
}

bool EditString(Strings::CStr prompt, Strings::Str text) {
  const int32_t limit = Limit(text, 256);
  char callerPrompt[kPromptCapacity];
  Strings::Assign(callerPrompt, prompt);
  char roundPrompt[kPromptCapacity];
  RoundPrompt(callerPrompt, false, roundPrompt);
  std::string work = Strings::ToStd(text);
  for (;;) {
    CutTo(work, limit);
    if (!EditWork(roundPrompt, work)) return false;
    if (static_cast<int32_t>(work.size()) <= limit) {
      Strings::AssignStd(text, work);
      return true;
    }
    RoundPrompt(callerPrompt, true, roundPrompt);
  }
}

bool Edit2Strings(Strings::CStr prompt1, Strings::Str text1, Strings::CStr prompt2, Strings::Str text2) {
  const int32_t limit1 = Limit(text1, 256);
  const int32_t limit2 = Limit(text2, 256);
  char caller1[kPromptCapacity];
  char caller2[kPromptCapacity];
  Strings::Assign(caller1, prompt1);
  Strings::Assign(caller2, prompt2);
  char round1[kPromptCapacity];
  char round2[kPromptCapacity];
  RoundPrompt(caller1, false, round1);
  RoundPrompt(caller2, false, round2);
  std::string work1 = Strings::ToStd(text1);
  std::string work2 = Strings::ToStd(text2);
  for (;;) {
    CutTo(work1, limit1);
    CutTo(work2, limit2);
    if (!TextDialog(kDialogTwoTexts, round1, work1, round2, work2, true, true)) return false;
    const bool long1 = static_cast<int32_t>(work1.size()) > limit1;
    const bool long2 = static_cast<int32_t>(work2.size()) > limit2;
    if (!long1 && !long2) {
      Strings::AssignStd(text1, work1);
      Strings::AssignStd(text2, work2);
      return true;
    }
    RoundPrompt(caller1, long1, round1);
    RoundPrompt(caller2, long2, round2);
  }
}

bool ShowString(Strings::CStr prompt, Strings::CStr text) {
  std::string t1 = Strings::ToStd(text);
  std::string none;
  return TextDialog(kDialogOneText, prompt, t1, "", none, false, false);
}

bool Show2Strings(Strings::CStr prompt1, Strings::CStr text1, Strings::CStr prompt2, Strings::CStr text2) {
  std::string t1 = Strings::ToStd(text1);
  std::string t2 = Strings::ToStd(text2);
  return TextDialog(kDialogTwoTexts, prompt1, t1, prompt2, t2, true, false);
}

int32_t Number(Strings::CStr prompt, int32_t value) {
  char text[40] = {};
  Decode::Integer(value, text, 0);
  std::string work = text;
  if (!EditWork(prompt, work)) return value;
  int32_t entered = 0;
  return ReadInteger(Strings::CStr::Of(work), entered) ? entered : value;
}

namespace {

// A typed real the caller can take: read whole, and a finite number ("inf",
// "nan" and a value past the largest real are words of the number reader,
// not values an interval or a setting can hold).
bool ReadReal(Strings::CStr text, double& value) {
  double v = 0.0;
  if (Encode::Engineering(text, v) != -1 || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace

double Real(Strings::CStr prompt, double value) {
  char text[40] = {};
  Decode::Scientific(value, text, 14);
  std::string work = text;
  if (!EditWork(prompt, work)) return value;
  double entered = 0.0;
  return ReadReal(Strings::CStr::Of(work), entered) ? entered : value;
}

double Fixed(Strings::CStr prompt, double value, int32_t decimals) {
  char text[40] = {};
  Decode::Fixed(value, text, 16, decimals);
  std::string work = text;
  if (!EditWork(prompt, work)) return value;
  double entered = 0.0;
  return ReadReal(Strings::CStr::Of(work), entered) ? entered : value;
}

bool EditBigString(Strings::CStr prompt, Strings::Str text, bool returnConfirms) {
  const int32_t limit = Limit(text, kBigTextLimit);
  char callerPrompt[kPromptCapacity];
  Strings::Assign(callerPrompt, prompt);
  char roundPrompt[kPromptCapacity];
  RoundPrompt(callerPrompt, false, roundPrompt);
  const std::string original = Strings::ToStd(text);
  std::string work = original;
  for (;;) {
    CutTo(work, limit);
    if (!BigTextDialog(roundPrompt, original, work, returnConfirms, true)) return false;
    if (static_cast<int32_t>(work.size()) <= limit) {
      Strings::AssignStd(text, work);
      return true;
    }
    RoundPrompt(callerPrompt, true, roundPrompt);
  }
}

void ShowBigString(Strings::CStr prompt, Strings::CStr text) {
  std::string work = Strings::ToStd(text);
  CutTo(work, kBigTextLimit);
  // only shows the text: OK and Cancel change nothing
  (void)BigTextDialog(prompt, work, work, false, false);
}

void IOError(Strings::CStr message) {
  Beep();
  char errorText[80];
  IOFiles::Message(IOFiles::GetError(), errorText);
  // A long path keeps the error text after it.
  const std::string full = Strings::ToStd(message) + ": " + errorText;
  OK(Strings::CStr::Of(full));
}

void Big(Strings::CStr text1, Strings::CStr text2, Strings::CStr text3, Strings::CStr text4) {
  if (!CanShow()) {
    for (const Strings::CStr text : {text1, text2, text3, text4}) {
      if (Strings::Length(text) > 0) WriteLines(text);
    }
    return;
  }
  RunAlert(kAlertBig, text1, text2, text3, text4);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ANSIBase::ModuleInit();
  Decode::ModuleInit();
  Encode::ModuleInit();
  EncodeNext::ModuleInit();
  IOFiles::ModuleInit();
  MacEnv::ModuleInit();
  ModSound::ModuleInit();
  Mouse::ModuleInit();
  Strings::ModuleInit();
  TermIO::ModuleInit();
  DialogUtils::ModuleInit();
  Cancelled = false;
}

const std::vector<std::string>& Messages() { return gMessages; }
void ClearMessages() { gMessages.clear(); }
const std::vector<Question>& Questions() { return gQuestions; }
void ClearQuestions() { gQuestions.clear(); }
void QueueAnswers(const std::vector<int32_t>& answers) { gAnswers.assign(answers.begin(), answers.end()); }
void SetShownProc(ShownProc proc) { gShownProc = proc; }
void SetAnsweredProc(AnsweredProc proc) { gAnsweredProc = proc; }
const std::string& LastShown() { return gLastShown; }

}  // namespace Alert
