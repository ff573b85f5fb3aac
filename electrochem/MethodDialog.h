// MethodDialog: the "Acquisition Method" window. It shows with which
// electrochemical method the target series was acquired: the series' label,
// its position in the data tree, the method's name, the stored method text
// (wrapped after commas) and the method's parameters in the protocol
// editor's field pane of that event kind, display-only. From the window the
// method goes back into the current protocol as a new event ("Copy To
// Protocol"), its analysis method is rebuilt ("Copy To Analysis"), or its
// protocol lines go to the clipboard (Edit > Copy; CV and EIS inside their
// REPEAT and END_REPEAT lines).
//
// Items: 1 and 2 the buttons, 3 to 9 the series and method texts, 10 to 118
// the method panes (the editor's method items 337 to 445 moved by -327),
// 119 the empty pane's text, 120 the window-switch list, 121 the back pane.
// Panes: 1 nothing to show (119), 2 square-wave voltammetry (10..49), 3
// open-circuit potential (50..52), 4 cyclic voltammetry (53..83), 5
// impedance spectroscopy (84..102), 6 the Thales impedance event (103..118).
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "electrochem/MethodProcs.h"
#include "protocols/ProtBase.h"
#include "ui/dialogs/DialogTypes.h"

namespace MethodDialog {

inline constexpr int32_t kItems = 121;
enum Item : int32_t {
  kCopyToProtocol = 1,
  kCopyToAnalysis = 2,
  kTargetID = 3,
  kSeriesName = 4,
  kSeriesNameH = 5,
  kMethodName = 6,
  kMethodNameH = 7,
  kMethodText = 8,
  kMethodTextH = 9,
  kFirstPaneItem = 10,
  kLastPaneItem = 118,
  kNoMethod = 119,
  kWindowSwitch = 120,
  kBackPane = 121,
};
// Editor item n is item n - kItemShift here.
inline constexpr int32_t kItemShift = 327;

// The wrapped text holds the text and at most one line break per character.
inline constexpr int32_t kTextCapacity = MethodProcs::TextCapacity;
inline constexpr int32_t kWrappedCapacity = 2 * kTextCapacity;

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItems + 1];
extern ProtBase::EventRecord TheEvent;
extern char MethodText[kTextCapacity];
extern char WrappedMethodText[kWrappedCapacity];

bool Initialize();
// Replay menu "Show Protocol Method": the target series' method, to front,
// with messages.
void Show();
// Window switch "Protocol Methods": the same without messages.
void ToFront();
// After a new target: refreshes the window when it is shown, silently and
// without bringing it to front.
void Update();
void DoShow(bool toFront, bool report);
void CopyToProtocol();
// The analysis of the event's method built (its functions and graphs made
// again under the method's name) and made the active one; FALSE for an
// event of another kind or when the build or the selection fails.
[[nodiscard]] bool MakeAnalysis(const ProtBase::EventRecord& event);
// The same for the method a series was recorded by, from the method text
// stored with it (what "Copy To Analysis" does for the series shown):
// replay uses it when the analysis in use lacks the series' method. FALSE
// for a series of no method or of no stored text, and while a series is
// acquired.
bool AnalysisForSeries(const Vivero::SeriesRecord* series);
void CopyToAnalysis();
void ToClipboard();
void HandleDone();
void Shutdown();
void InitModule();
// Hands the method modules' procedures that the layers below call (the
// sequences, the Protocol Editor's method panes, the Thales link, the method
// text of a series, Update) to the table MethodCalls; ModuleInit does it.
void InstallMethodCalls();
void ModuleInit();

// The item whose pane is shown (119 when there is nothing to show).
int32_t ShownPane();
// The text with a carriage return after the last comma within the last 80
// characters whenever a line grows past 79 characters (the blanks after the
// comma dropped), or where the line stands when it has no such comma.
std::string WrapText(Strings::CStr text);

}  // namespace MethodDialog
