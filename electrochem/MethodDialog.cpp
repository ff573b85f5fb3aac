// MethodDialog: see MethodDialog.h.
#include "electrochem/MethodDialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "analysis/editor/OnlineDialog.h"
#include "config/Setup.h"
#include "electrochem/CV_Method.h"
#include "electrochem/EIS_Method.h"
#include "electrochem/MethodProcs.h"
#include "electrochem/OCP_Method.h"
#include "electrochem/SqVoltammetry.h"
#include "electrochem/Thales_Method.h"
#include "hooks/MethodCalls.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtEncode.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "hooks/WindowTargets.h"
#include "electrochem/EIS_Method.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/TermIO.h"

namespace MethodDialog {

using namespace DialogTypes;

// The window's dialog record. `Dialog.open` is the test used throughout for whether it exists, and
// hiding the window leaves the record in place for the next show.
DialogRecord Dialog{};
// One element more than `kItems`, so that an item number can be used directly as the index up to
// and including `kItems`.
DialogTypes::ItemVector ItemVector[kItems + 1] = {};
// The method event decoded from the target series. A `Kind` of 0 means that nothing is shown.
// Dialog items hold pointers into this record, so it must be overwritten in place and keep its
// address.
ProtBase::EventRecord TheEvent{};
// The method line as stored with the series. The clipboard copy takes this text, not the wrapped
// one, so that display line breaks do not get into it.
char MethodText[kTextCapacity] = {};
char WrappedMethodText[kWrappedCapacity] = {};

namespace {

bool initialized = false;
// First item of the active pane, which also serves as the pane's identity; `kNoMethod` when no
// method is shown.
int32_t shownPane = kNoMethod;
// The values the square-wave pane shows beside the event's fields, and the
// frequencies-per-decade list's position.
double waveFrequency = 0, potIncrement = 0, totLength = 0;
// A list position, not a count: 0 to 6 stand for 1, 2, 5, 10, 20, 50 and 100 points per decade.
uint8_t freqPerDecadeEntry = 0;

// The first item of each pane, by pane number 1..6.
constexpr int32_t kPaneFirst[7] = {0, kNoMethod, 10, 50, 53, 84, 103};
// Last item of each pane, inclusive. The method panes join without gaps, 10..49, 50..52, 53..83,
// 84..102 and 103..118, and `PaneFor` repeats these bounds as literals, so both must change
// together.
constexpr int32_t kPaneLast[7] = {0, kNoMethod, 49, 52, 83, 102, 118};

DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }
// The last item is looked up as well as the open flag, so drawing and pane changes wait until the
// item list is complete.
bool Built() { return Dialog.open && It(kItems) != nullptr; }

// Positions give the bottom edge, not the top. An item with bottom 120 and height 60 covers 60 to
// 120, which puts the method text just below its heading with bottom 58.
void FillItem(int32_t item, uint8_t kind, const char* name, const char* text, int left, int bottom, int width,
              int height = 14) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), true, Strings::CStr::Z(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
}

void FillDialog() {
  FillItem(kWindowSwitch, KindList, "WindowSwitch", "", -166, 16, 160);
  FillItem(kSeriesNameH, KindText, "SeriesNameH", "Series Name", 8, 22, 90);
  FillItem(kSeriesName, KindText, "SeriesName", "", 100, 22, 150);
  FillItem(kTargetID, KindText, "TargetID", "", 256, 22, 70);
  FillItem(kMethodNameH, KindText, "MethodNameH", "Method Name", 8, 40, 90);
  FillItem(kMethodName, KindText, "MethodName", "", 100, 40, 150);
  FillItem(kMethodTextH, KindText, "MethodTextH", "Method Text:", 8, 58, 120);
  FillItem(kMethodText, KindEditText, "MethodText", "", 8, 120, 316, 60);
  FillItem(kCopyToProtocol, KindButton, "CopyToProtocol", "Copy To Protocol", 8, 140, 150);
  FillItem(kCopyToAnalysis, KindButton, "CopyToAnalysis", "Copy To Analysis", 170, 140, 150);
  ProtFill::FillMethodTextFields(Dialog, true, kFirstPaneItem, 4, 140);
  FillItem(kNoMethod, KindText, "NoMethod", "No Assigned Protocol Method", 8, 170, 250);
  FillItem(kBackPane, KindText, "BackPane", "", 0, 480, 330, 480);
}

void CreateMenus() {
  ProtFill::CreateMethodLists(Dialog, kFirstPaneItem);
  WindowTargets::CreateMenuList(Dialog, kWindowSwitch);
}

void SwitchToWindow() {
  if (ModDialog::GetSelectionMode() != 3) return;
  if (DialogItem* it = It(kWindowSwitch); it != nullptr && it->value != nullptr) {
    WindowTargets::ListSwitch(*static_cast<uint8_t*>(it->value));
  }
}

void Show(int32_t item, bool on) {
  // Numbers inside a pane range may belong to items that were never filled in; those have
  // `KindNotKnown` and are left alone, so callers can run over whole ranges.
  if (DialogItem* it = It(item); it != nullptr && it->kind != KindNotKnown) it->visible = on;
}

void Enable(int32_t item, bool on) {
  if (DialogItem* it = It(item); it != nullptr && it->kind != KindNotKnown) it->enabled = on;
}

void SetText(int32_t item, const std::string& text) {
  if (DialogItem* it = It(item)) Strings::AssignStd(Strings::Str(it->text), text);
}

// Item numbers such as 350 or 413 are those of the protocol editor; subtracting `kItemShift` gives
// the same field in this window. The general binding comes first, and the items whose value lives
// elsewhere are then pointed at it.
void BindExtras() {
  ProtDialog::BindMethodFields(Dialog, TheEvent);
  // These three values are derived, not stored in the event. The items point at the variables, so
  // `PaneFor` has to recompute them before the redraw.
  if (DialogItem* it = It(350 - kItemShift)) it->value = &waveFrequency;
  if (DialogItem* it = It(351 - kItemShift)) it->value = &potIncrement;
  if (DialogItem* it = It(365 - kItemShift)) it->value = &totLength;
  if (DialogItem* it = It(413 - kItemShift)) it->value = &freqPerDecadeEntry;
  // The Thales lists keep their own values in the protocol editor, which
  // copies the event's fields into them; here nothing copies, so they show
  // the shown event's fields directly.
  if (DialogItem* it = It(430 - kItemShift)) it->value = &TheEvent.Params.ThalesEis.ThEis_EventMode;
  if (DialogItem* it = It(445 - kItemShift)) it->value = &TheEvent.Params.ThalesEis.ThEis_Dir;
  if (DialogItem* it = It(kMethodText)) {
    it->value = WrappedMethodText;
    // One less than the buffer size keeps room for the closing zero.
    it->length = kWrappedCapacity - 1;
  }
}

void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kCopyToProtocol, nullptr, &CopyToProtocol, nullptr);
  ModDialogUt::FillProcField(Dialog, kCopyToAnalysis, nullptr, &CopyToAnalysis, nullptr);
  ModDialogUt::FillProcField(Dialog, kWindowSwitch, nullptr, &SwitchToWindow, nullptr);
  ProtFill::FillMethodDragFields(Dialog, 0, kFirstPaneItem);
  // Must follow the calls that set up the method fields, because it replaces the value pointers of
  // single items.
  BindExtras();
  // The method's fields are shown, not edited.
  for (int32_t item = kFirstPaneItem; item <= kNoMethod; ++item) {
    if (DialogItem* it = It(item)) it->executable = false;
  }
  // Each pane is shown alone, chosen through its first item.
  for (int16_t pane = 1; pane <= 6; ++pane) {
    ModDialogUt::SetPaneRange(Dialog, pane, kPaneFirst[pane], kPaneLast[pane]);
    ModDialogUt::SetPaneOwner(Dialog, pane, kPaneFirst[pane]);
  }
}

// Copying is routed to `ToClipboard` each time the window becomes active; no paste procedure is
// given, as the fields are for display only.
void Activate() { CopyToClipboard::SetCopyPasteProcs(true, &ToClipboard, false, nullptr); }

bool HideDialog(int32_t /*item*/) {
  // Closing only hides the window, so the dialog record and the shown event stay available.
  HandleDone();
  return true;
}

void ResetColors() {
  if (Built()) ModDialog::Update(Dialog);
}

bool BroadcastCall(int32_t message) { return DialogUt::AnswerBroadcast(Dialog, message, kWindowSwitch, &ResetColors); }

// A task that the window must not disturb: an announced activity, a series
// being acquired or a protocol executing.
bool Busy() {
  const StimBase::StateRecord& s = StimBase::State;
  return s.ActionRunning || s.Acquiring || s.ProtocolRunning;
}

// The pane is remembered even when the dialog is not built yet; only the switch on screen needs a
// complete dialog. Both copy buttons follow the pane, so an event without a pane of its own cannot
// be copied by them.
void ActivatePane(int32_t item) {
  shownPane = item;
  Enable(kCopyToProtocol, item != kNoMethod);
  Enable(kCopyToAnalysis, item != kNoMethod);
  if (Built()) ModDialog::SetActivePane(Dialog, item);
}

// The event's kind as the pane shows it.
int32_t PaneFor(const ProtBase::EventRecord& e) {
  using namespace ProtBase;
  // Besides choosing the pane, each case prepares its items: visibility, enabling and the derived
  // values. It therefore has to run after the event is decoded and before the window is redrawn.
  // The result is the pane's first item, as `ActivatePane` expects.
  switch (e.Kind) {
    case SqrVoltamm: {
      const ProtBase::SqrVoltammParams& p = e.Params.Sqr;
      // Items 10..15 start hidden and are added by analysis kind. Kind 1 shows 16..49, kind 2 adds
      // 13..15, and kind 3 adds 10..12 as well. Hiding them first clears what an earlier event
      // left visible.
      for (int32_t item = 10; item <= 49; ++item) Show(item, item > 15);
      if (p.SqAnalysisKind > 1) {
        for (int32_t item = 13; item <= 15; ++item) Show(item, true);
      }
      if (p.SqAnalysisKind > 2) {
        for (int32_t item = 10; item <= 12; ++item) Show(item, true);
      }
      totLength = SqVoltammetry::GetTotLength(p);
      waveFrequency = SqVoltammetry::GetWaveFrequence(p);
      potIncrement = SqVoltammetry::GetPotIncrement(p);
      return 10;
    }
    case OCP:
      for (int32_t item = 50; item <= 52; ++item) Show(item, true);
      return 50;
    case CV: {
      for (int32_t item = 53; item <= 83; ++item) Show(item, true);
      // With `CVUseEInit` set, these two fields are disabled; they are enabled again for the next
      // event that does not set it.
      Enable(53, !e.Params.Cv.CVUseEInit);
      Enable(65, !e.Params.Cv.CVUseEInit);
      // The total length is written as text straight into the item, unlike the square-wave pane,
      // where the item reads a number.
      if (DialogItem* it = It(397 - kItemShift)) CV_Method::GetTotLength(e.Params.Cv, Strings::Str(it->text));
      return 53;
    }
    case EIS:
      for (int32_t item = 84; item <= 102; ++item) Show(item, true);
      // The event stores the count while the list needs a position: 20 points per decade become
      // position 4. A count that is not in the list shows as position 3, which is 10.
      freqPerDecadeEntry = static_cast<uint8_t>(EIS_Method::FreqPerDecade_to_Enumeration(e.Params.Eis.EIS_FreqPerDec));
      if (DialogItem* it = It(422 - kItemShift)) EIS_Method::GetTotLength(e.Params.Eis, Strings::Str(it->text));
      return 84;
    case ThalesEIS:
      for (int32_t item = 103; item <= 118; ++item) Show(item, true);
      return 103;
    // Covers kind 0 as well as events that decode properly but have no pane here.
    default: return kNoMethod;
  }
}

void Redraw() {
  if (Built()) ModDialog::Update(Dialog);
}

}  // namespace

// Breaks the text with carriage returns for display. A line is broken once it reaches 80
// characters, after its last comma if it has one, otherwise before the 80th character. A text of
// 100 characters without a comma becomes lines of 79 and 21.
std::string WrapText(Strings::CStr text) {
  const std::string source = Strings::ToStd(text);
  std::string out;
  size_t lineStart = 0;
  // After a break at a comma the blanks that follow it are dropped, also
  // those not yet copied when the line broke.
  bool skipBlanks = false;
  for (char c : source) {
    if (skipBlanks && c == ' ') continue;
    skipBlanks = false;
    out += c;
    if (out.size() - lineStart <= 79) continue;
    // Limits the comma search to the current line. The search runs over the whole output and could
    // otherwise find a comma of an earlier line and break there again.
    const size_t from = std::max(lineStart, out.size() - std::min<size_t>(80, out.size()));
    const size_t comma = out.find_last_of(',');
    if (comma != std::string::npos && comma >= from) {
      // If the last comma is the 71st of 80 characters, 71 stay on the line and the 9 behind it,
      // less their leading blanks, start the next one.
      std::string rest = out.substr(comma + 1);
      rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
      out.resize(comma + 1);
      out += '\r';
      lineStart = out.size();
      out += rest;
      // An empty rest means the break fell at the end of the copied text, so blanks still to come
      // from the source would open the new line; they are skipped until the first other character.
      skipBlanks = rest.empty();
    } else {
      // The character just added moves to the new line, which therefore starts with a length of 1.
      out.insert(out.size() - 1, 1, '\r');
      lineStart = out.size() - 1;
    }
  }
  return out;
}

int32_t ShownPane() { return shownPane; }

// Reads the method of the selected series, decodes it and shows its pane. With `report` false the
// same failures end silently, for refreshes the user did not ask for. Except when busy, each early
// exit goes through `finish`, so the window then shows the empty pane.
void DoShow(bool toFront, bool report) {
  // While another task runs the window keeps what it shows: clearing the
  // event here would leave its pane and buttons offering an event of no
  // kind to Copy To Protocol once the task ends.
  if (Busy()) {
    if (report) TermIO::WriteAlertLine("Cannot show method while performing another task such as acquiring! ");
    return;
  }
  // Cleared before the checks, so that a failure further down cannot leave the previous series'
  // method on display or ready to copy.
  TheEvent.Kind = 0;
  MethodText[0] = 0;
  WrappedMethodText[0] = 0;
  for (int32_t item : {kTargetID, kSeriesName, kMethodName}) SetText(item, "");
  int32_t pane = kNoMethod;
  // Captures `pane` by reference: the early exits use `kNoMethod`, the successful path the value
  // set just before the call.
  auto finish = [&]() {
    ActivatePane(pane);
    if (toFront && Dialog.open) (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
    Redraw();
  };
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  if (!h.DataFileRec.isOpen || h.ViveroRoot == nullptr) {
    if (report) Alert::OK("Cannot show method: No data file is open.");
    finish();
    return;
  }
  // Must come before `h.Series` and `h.Group` are read, since these have to belong to the present
  // target.
  TreeTools::GetRelatives(h, h.Target);
  Vivero::SeriesRecord* series = h.Series;
  // The level is tested as well as the pointer, because a target above the series does not single
  // out one series.
  if (series == nullptr || h.TargetLevel < 2) {
    if (report) Alert::OK("Cannot show method: No valid series is selected.");
    finish();
    return;
  }
  char id[80] = {};
  DialogUt::AppendTargetID(id, h.Group, series, nullptr, nullptr);
  // Target, series and method names are filled in before the method is looked up, so they stay
  // visible beside the empty pane when the series has no stored method.
  SetText(kTargetID, id);
  SetText(kSeriesName, Strings::ToStd(series->Label));
  SetText(kMethodName, Strings::ToStd(series->Method));
  if (series->Method[0] == 0) {
    if (report) Alert::OK("Show Method: Series was not acquired by a method.");
    finish();
    return;
  }
  // A series can carry a method name without a stored description; tag 0 marks that case.
  if (series->MethodTag == 0) {
    if (report) Alert::OK("Show Method: No method information stored with this series.");
    finish();
    return;
  }
  // The whole buffer is zeroed, so that a text shorter than the capacity is followed by a zero and
  // passes the termination test below.
  std::memset(MethodText, 0, sizeof MethodText);
  int32_t length = 0;
  char message[256] = {};
  if (!MethodProcs::GetMethod(MethodProcs::CurrentStore(), series->MethodTag, MethodText, kTextCapacity, length,
                              message)) {
    if (report) Alert::OK(message);
    finish();
    return;
  }
  // A stored block without a zero in its capacity is cut at the capacity;
  // such a text was never written by a method and is not parsed.
  const bool terminated = std::memchr(MethodText, 0, sizeof MethodText) != nullptr;
  // Has to follow the `memchr` test, which would otherwise always find this zero.
  MethodText[kTextCapacity - 1] = 0;
  std::memset(&TheEvent, 0, sizeof TheEvent);
  char line[kTextCapacity] = {};
  // The parser gets a working copy; `MethodText` stays as stored for the wrapped display and the
  // clipboard.
  Strings::Assign(line, Strings::CStr::Of(MethodText));
  int16_t level = 0;
  if (!terminated || !ProtEncode::EncodeEvent(nullptr, nullptr, &TheEvent, 0, 1, 0, false, level, line)) {
    // Decoding may have set the kind before it failed. Back at 0, the clipboard copy treats the
    // event as absent.
    TheEvent.Kind = 0;
    if (report) Alert::OK("Show Method: error while converting method description.");
    finish();
    return;
  }
  const std::string wrapped = WrapText(Strings::CStr::Of(MethodText));
  Strings::AssignStd(Strings::Str(WrappedMethodText), wrapped);
  pane = PaneFor(TheEvent);
  finish();
}

void Show() { DoShow(true, true); }

void ToFront() { DoShow(true, false); }

void Update() {
  // A hidden window is not refreshed; `Show` or `ToFront` reads the target again when the window
  // is next wanted.
  if (Dialog.open && Dialog.visible) DoShow(false, false);
}

// Inserts a new event of the shown kind into the current protocol and then gives it the shown
// parameters. The insertion comes first because it makes the event that `CurrentEvent` refers to
// afterwards.
void CopyToProtocol() {
  if (Busy()) {
    TermIO::WriteAlertLine("Cannot copy method while performing another task such as acquiring! ");
    return;
  }
  if (ProtBase::Protocol == nullptr) {
    Alert::OK("Copy to Protocol: protocol is nil.");
    return;
  }
  int32_t position = 0;
  bool wasEmpty = false;
  if (!ProtProcs::InsertItem(TheEvent.Kind, true, position, wasEmpty)) return;
  ProtBase::EventRecord* event = ProtProcs::EventAt(ProtBase::CurrentEvent);
  if (event == nullptr) return;
  ProtBase::Event = event;
  // Only the parameter block is copied, whatever the kind; the other fields of the new event stay
  // as the insertion left them.
  std::memcpy(&event->Params, &TheEvent.Params, sizeof event->Params);
  if (ProtBase::ProtocolRoot != nullptr) ProtBase::ProtocolRoot->Modified = true;
  if (ProtDialog::Dialog.open) (void)ModDialog::BringToFront(ProtDialog::Dialog);  // only raises a window: it cannot fail
  ProtProcs::GetMaxEvents();
  ProtDialog::UpdateEvents(true);
}

// Builds the online analysis for the event's kind and then selects it by name. The selection is
// tried only if the build succeeded, and the result is true only if both did. Thales events have
// no case here and give false.
bool MakeAnalysis(const ProtBase::EventRecord& event) {
  switch (event.Kind) {
    case ProtBase::SqrVoltamm:
      return SqVoltammetry::CreateAnalysis(event.Params.Sqr) && OnlineDialog::SelectAnalysis("SWV");
    case ProtBase::OCP: return OCP_Method::CreateAnalysis(event.Params.Ocp) && OnlineDialog::SelectAnalysis("OCP");
    case ProtBase::CV: return CV_Method::CreateAnalysis(event.Params.Cv) && OnlineDialog::SelectAnalysis("CV");
    case ProtBase::EIS: return EIS_Method::CreateAnalysis(event.Params.Eis) && OnlineDialog::SelectAnalysis("EIS");
    default: return false;
  }
}

// Decodes into a local event, so the method shown in the window is not touched. The result is
// false without a series or method name, during acquisition, when decoding fails, or when the kind
// has no analysis.
bool AnalysisForSeries(const Vivero::SeriesRecord* series) {
  if (series == nullptr || series->Method[0] == 0 || StimBase::State.Acquiring) return false;
  ProtBase::EventRecord event{};
  return ::MethodProcs::MethodeTagToEvent(series, &event) && MakeAnalysis(event);
}

void CopyToAnalysis() {
  if (Busy()) {
    TermIO::WriteAlertLine("Cannot copy analysis while performing another task such as acquiring! ");
    return;
  }
  if (!MakeAnalysis(TheEvent)) {
    // The method's own line says which function could not be made; the
    // analysis window is not raised as if the copy had been done.
    TermIO::WriteAlertLine("Analysis not copied.");
    return;
  }
  if (OnlineDialog::Dialog.open) (void)ModDialog::BringToFront(OnlineDialog::Dialog);  // only raises a window: it cannot fail
}

// Puts the method on the clipboard as protocol text. CV and EIS events are enclosed in a REPEAT
// owned by the method and its end event, giving three parts in order; other kinds give the method
// text alone.
void ToClipboard() {
  // A true result means the copy has been dealt with there, and the method text is not added.
  if (CopyToClipboard::OptionCopyDialog()) return;
  // Nothing shown, nothing to copy: the clipboard keeps what it holds.
  if (TheEvent.Kind == 0) return;
  BufferText::TextBuffer paste = ScrapUtil::NewPasteBuffer();
  if (paste == nullptr) return;
  // `Kind` is tested here, not the pane, so an event that decoded but has no pane can still be
  // copied as text.
  const bool loop = TheEvent.Kind == ProtBase::CV || TheEvent.Kind == ProtBase::EIS;
  bool ok = true;
  auto appendEvent = [&](uint8_t kind) {
    ProtBase::EventRecord e{};
    if (!ProtProcs::FillDefaultEvent(e, kind, 0)) return false;
    if (kind == ProtBase::Repeat) {
      // The owner name ties the REPEAT to its method. The default event is made for the bare kind,
      // so the name must be set before the event is turned into text.
      Strings::Assign(e.Params.Repeat.RepeatOwner, Strings::CStr::Z(TheEvent.Kind == ProtBase::CV ? "CV" : "EIS"));
    }
    char text[256] = {};
    if (!ProtASCII::DecodeEvent(&e, 0, 0, text, true)) return false;
    BufferText::Append(paste, Strings::CStr::Of(text));
    return true;
  };
  if (loop) ok = appendEvent(ProtBase::Repeat);
  if (ok) BufferText::Append(paste, Strings::CStr::Of(MethodText));
  if (ok && loop) ok = appendEvent(ProtBase::EndRepeat);
  if (ok) {
    ScrapUtil::PutPasteBuffer();
  } else {
    // After a failed step the partly filled buffer is discarded instead of being put on the
    // clipboard, so no REPEAT without its end gets there.
    Buffer::Delete(paste);
  }
}

void HandleDone() {
  if (Dialog.open) ModDialog::Hide(Dialog);
}

// Builds the window once and leaves it hidden; a further call while it is open returns true and
// changes nothing. The items are created through `FillDialog` and `CreateMenus`, so procedures and
// values can be attached only after that succeeded.
bool Initialize() {
  if (Dialog.open) return true;
  ModDialogUt::ClearRecord(Dialog);
  const Setup::SettingsRecord& s = Setup::Settings;
  constexpr int16_t kWidth = 330, kHeight = 480, kLeft = 140, kTop = 60;
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, true, "Acquisition Method", "AcquisitionMethods",
                                     s.DialogFont, s.DialogFontSize, kItems, kLeft,
                                     static_cast<int16_t>(kTop + kHeight), kWidth, kHeight, 0) ||
      !ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenus, false, true, false, false, false,
                             "AcquisitionMethods")) {
    Alert::OK("Method Dialog failed to initalize.");
    return false;
  }
  FillProcs();
  // Replaces the activate, hide and broadcast procedures; the remaining ones are handed back as
  // they are, because the call sets the complete list.
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, &Activate, Dialog.deactivateProc,
                      Dialog.beforeFilter, Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc, &HideDialog,
                      &BroadcastCall, Dialog.mayExecuteProc);
  ModDialog::Hide(Dialog);
  ModDialog::StoreAndAlert(Dialog, "AcquisitionMethods");
  // Starts on the empty pane with both copy buttons disabled, until a method has been read.
  ActivatePane(kNoMethod);
  return true;
}

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
  ModDialogUt::ClearRecord(Dialog);
}

void InitModule() {
  // The record of an open window is kept, since clearing it would lose the window that `Shutdown`
  // has to close.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
  TheEvent = ProtBase::EventRecord{};
  MethodText[0] = 0;
  WrappedMethodText[0] = 0;
  shownPane = kNoMethod;
}

// Fills the hook table through which other modules reach the methods without including them.
// Designated initialisers must follow the order in which `Procs` declares its members, so a new
// entry goes in at its declared place.
void InstallMethodCalls() {
  MethodCalls::SetProcs(MethodCalls::Procs{
      .CV_Method_StartSequence = ::CV_Method::StartSequence,
      .CV_Method_EnableItems = ::CV_Method::EnableItems,
      .CV_Method_CheckInput = ::CV_Method::CheckInput,
      .CV_Method_UpdateTotLength = ::CV_Method::UpdateTotLength,
      .EIS_Method_FreqPerDecade_to_Integer = ::EIS_Method::FreqPerDecade_to_Integer,
      .EIS_Method_StartSequence = ::EIS_Method::StartSequence,
      .EIS_Method_EndRepeat = ::EIS_Method::EndRepeat,
      .EIS_Method_LoadCalibration = ::EIS_Method::LoadCalibration,
      .EIS_Method_GetCalibrationCorrection = ::EIS_Method::GetCalibrationCorrection,
      .EIS_Method_CheckInput = ::EIS_Method::CheckInput,
      .EIS_Method_SetFreqPerDecade = ::EIS_Method::SetFreqPerDecade,
      .EIS_Method_UpdateFreqPerDecade = ::EIS_Method::UpdateFreqPerDecade,
      .EIS_Method_UpdateTotLength = ::EIS_Method::UpdateTotLength,
      .OCP_Method_StartSequence = ::OCP_Method::StartSequence,
      .OCP_Method_CheckInput = ::OCP_Method::CheckInput,
      .SqVoltammetry_StartSequence = ::SqVoltammetry::StartSequence,
      .SqVoltammetry_FillTraceFields = ::SqVoltammetry::FillTraceFields,
      .SqVoltammetry_CheckInput = ::SqVoltammetry::CheckInput,
      .SqVoltammetry_CheckWaveFrequence = ::SqVoltammetry::CheckWaveFrequence,
      .SqVoltammetry_UpdateWaveFrequence = ::SqVoltammetry::UpdateWaveFrequence,
      .SqVoltammetry_CheckPotIncrement = ::SqVoltammetry::CheckPotIncrement,
      .SqVoltammetry_UpdatePotIncrement = ::SqVoltammetry::UpdatePotIncrement,
      .SqVoltammetry_CheckSampleLeft = ::SqVoltammetry::CheckSampleLeft,
      .SqVoltammetry_CheckSampleRight = ::SqVoltammetry::CheckSampleRight,
      .SqVoltammetry_SetCycles = ::SqVoltammetry::SetCycles,
      .SqVoltammetry_UpdateTotLength = ::SqVoltammetry::UpdateTotLength,
      .SqVoltammetry_CheckCursorLeft = ::SqVoltammetry::CheckCursorLeft,
      .SqVoltammetry_CheckCursorRight = ::SqVoltammetry::CheckCursorRight,
      .Thales_Method_IsUsingThales = ::Thales_Method::IsUsingThales,
      .Thales_Method_StartThEis = ::Thales_Method::StartThEis,
      .Thales_Method_StartThalesEvent = ::Thales_Method::StartThalesEvent,
      .Thales_Method_StopThalesEvent = ::Thales_Method::StopThalesEvent,
      .Thales_Method_ThalesConnect = ::Thales_Method::ThalesConnect,
      .Thales_Method_ThalesDisconnect = ::Thales_Method::ThalesDisconnect,
      .Thales_Method_ThalesSend = ::Thales_Method::ThalesSend,
      .Thales_Method_ParameterText = ::Thales_Method::ParameterText,
      .MethodProcs_MethodeTagToEvent = ::MethodProcs::MethodeTagToEvent,
      .MethodDialog_Update = ::MethodDialog::Update,
      .MethodDialog_AnalysisForSeries = ::MethodDialog::AnalysisForSeries,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  if (initialized) return;
  // Set before the work is done, so a repeated call, also one made through the hook table, returns
  // at once and does not wipe a method already on display.
  initialized = true;
  InstallMethodCalls();
  InitModule();
}

}  // namespace MethodDialog
