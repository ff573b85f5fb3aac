// MenuProcs: see MenuProcs.h.
#include "shell/MenuProcs.h"

#include "amplifier/control/AmplInit.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "config/Setup.h"
#include "platform/HostSystem.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciProcs.h"
#include "records/StimBase.h"
#include "records/TreeTools.h"
#include "shell/MainMenus.h"
#include "export/ExpPrinter.h"
#include "lab/solutions/SolFile.h"
#include "replay/TreeProcs.h"
#include "shell/WindowSwitch.h"
#include "stimulus/PgfPool.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/EditMenus.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/TermWindow.h"

namespace MenuProcs {

TracePairDialog AskTracePair = &DefaultAskTracePair;

namespace {

constexpr int32_t kKeysChanged = 4;  // broadcast: the command keys changed

Setup::SettingsRecord& S() { return Setup::Settings; }

// Runs a Replay action on the marked targets and their children.
void OnMarked(void (*action)()) {
  if (!TreeProcs::TargetHasMarks()) return;
  StimBase::StateRecord& state = StimBase::State;
  state.OnlyMarked = true;
  state.MarkedIteration = true;
  action();
  state.OnlyMarked = false;
  state.MarkedIteration = false;
}

}  // namespace

void Repaint(bool reload) {
  MainMenus::Update();
  StimBase::StateRecord& state = StimBase::State;
  if (state.TestDovurState != 0) {
    state.TestViverOrawn = false;
  } else if (reload) {
    OsciProcs::ReloadLast();
  } else {
    OsciProcs::DrawLast();
  }
}

bool SavePgfPool() { return PgfProcs::ChangeFiles(true) && PgfPool::Save(); }

bool SaveSolFile() { return SolFile::Save(); }

void LoadKeyFile() {
  // The key file lies in the common folder, where "Save Keys" writes it,
  // whichever folder the program happens to work in when the keys load.
  std::string name = DialogUt::KeyFileName();
  int32_t length = 0;
  std::string home;
  if (!IOFiles::Lookup(Strings::CStr::Of(name), length) && HostSystem::HomeFolder(home)) {
    // A common folder without a key file of its own (a first start, a
    // session folder): the one installed beside the program serves.
    const std::string installed = home + "/" + Strings::ToStd(StimBase::ProgramName) + ".key";
    if (IOFiles::Lookup(Strings::CStr::Of(installed), length)) name = installed;
  }
  // The loader reports its errors, a missing file included, in an alert and
  // in the Notebook; the table changes only when it loaded.
  // alert set: LoadKeys reports a file or line it could not take
  (void)MacrosTools::LoadKeys(Strings::CStr::Of(name), StimBase::State.FunctionKeys, 32, true);
  if (MainMenus::Calls.AssignFunctionKeys != nullptr) MainMenus::Calls.AssignFunctionKeys();
  // the answer only says whether a window ended the broadcast
  (void)ModDialog::DoBroadcast(kKeysChanged);
}

// drawing only; the display reports a sweep it cannot read
void ShowTarget() { (void)TreeProcs::ShowTarget(); }

void ShowMarked() {
  // drawing only; the display reports a sweep it cannot read
  OnMarked([] { (void)TreeProcs::ShowTarget(); });
}

void CopyToPool() {
  TreeHandle& handle = StimBase::State.DataFile;
  TreeTools::GetRelatives(handle, handle.Target);
  PgfProcs::CopyToPool(handle.Stimulation);
}

namespace {
// The Oscilloscope's loaded traces were corrected with the reference that
// was current when they loaded: while the reference is being subtracted, a
// new reference makes the next draw load them again.
void ForgetReferenceCorrection() {
  if (Setup::Settings.SubRefSeries) Display::FlushTraces();
}
}  // namespace

void SetRefSeries() {
  TreeHandle& handle = StimBase::State.DataFile;
  handle.RefSeries = handle.Series;
  ForgetReferenceCorrection();
  TreeProcs::UpdateTreeWindow();
  MainMenus::Update();
}

void RefSeriesOff() {
  StimBase::State.DataFile.RefSeries = nullptr;
  ForgetReferenceCorrection();
  // Without a reference there is nothing to subtract: left on, the
  // subtraction would refuse to load every trace, and no sweep could be
  // shown until it is switched off by hand.
  Setup::Settings.SubRefSeries = false;
  TreeProcs::UpdateTreeWindow();
  MainMenus::Update();
}

void PageSetup() { EditMenus::DoPageSetup(); }
void PageMargins() { EditMenus::DoPageMargins(); }
// the answer only says whether the dialog was confirmed; nothing changes on Cancel
void PagePropertiesTraces() { (void)ExpPrinter::PagePropertiesTraces(); }

void ZoomIn() {
  EditMenus::ZoomIn();
  // only raises the oscilloscope; a refused switch leaves the windows as they are
  if (!StimBase::AmplOnly) (void)WindowSwitch::ToOsci();
}

void ZoomOut() {
  TermWindow::DoOpen();
  EditMenus::ZoomOut();
}

bool DefaultAskTracePair(int16_t& first, int16_t& second) {
  char prompt[64] = "Trace Count of 1. Trace (1..";
  Decode::Integer(kMaxBravikTrace, prompt, 0);
  Strings::Concat(prompt, ")");
  return InputDialog::Two("Enter Trace Count of 1. and 2. Trace", prompt, &first, InputDialog::KindInt16,
                          "Trace Count of 2. Trace (none=0)", &second, InputDialog::KindInt16);
}

void SetBravikTraces() {
  for (;;) {
    int16_t first = S().ExpTrace1;
    int16_t second = S().ExpTrace2;
    // Cancel keeps the stored pair: it may be one that the checks refuse,
    // and asking again would never end.
    if (!AskTracePair(first, second)) return;
    char bound[64] = {};
    if (first == second) {
      Alert::OK("The first and second trace cannot be the same.");
    } else if (first < 1) {
      Alert::OK("The index of the first Trace cannot be < 1 !");
    } else if (second < 0) {
      Alert::OK("The index of the second Trace cannot be < 0 !");
    } else if (first > kMaxBravikTrace || second > kMaxBravikTrace) {
      Strings::Assign(bound, "Trace indexes cannot be > ");
      Decode::Integer(kMaxBravikTrace, bound, 0);
      Strings::Concat(bound, " !");
      Alert::OK(bound);
    } else {
      S().ExpTrace1 = first;
      S().ExpTrace2 = second;
      MainMenus::Update();
      return;
    }
  }
}

void SetASCIIFormat() {
  Setup::SettingsRecord& s = S();
  const int32_t item = ModMenus::SelectedItem;
  switch (item) {
    case 1:
    case 2:
    case 3:
      Strings::Assign(s.ASCIISeparator, "  ");
      if (item == 2) s.ASCIISeparator[0] = ',';
      if (item == 3) s.ASCIISeparator[0] = '\t';
      break;
    case 5: s.ASCIIHeaders = !s.ASCIIHeaders; break;
    case 6:
    case 7:
    case 8: {
      static constexpr uint8_t kLineEnds[3] = {0, 2, 1};
      s.LineEndMode = kLineEnds[item - 6];
      IOBase::LineEndMode = s.LineEndMode;
      break;
    }
    default: break;
  }
  MainMenus::Update();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Setup::ModuleInit();
  StimBase::ModuleInit();
  OsciProcs::ModuleInit();
  PgfProcs::ModuleInit();
  PgfPool::ModuleInit();
  MacrosTools::ModuleInit();
  ModDialog::ModuleInit();
  EditMenus::ModuleInit();
  TermWindow::ModuleInit();
  InputDialog::ModuleInit();
  MainMenus::ModuleInit();
  // A rebuilt amplifier window and menu get the user's keys back.
  AmplInit::LoadKeyFile = &LoadKeyFile;
}

}  // namespace MenuProcs
