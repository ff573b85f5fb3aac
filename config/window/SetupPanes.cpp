/*
 * Switches the Configuration window between its panes, using one table that gives each pane its
 * tab item, its item range and the procedure run by its tab. SetPaneRanges and FillPaneProcFields
 * hand that table to the dialog; a tab's procedure then restyles the tabs and makes its pane
 * active.
 */
#include "config/window/SetupPanes.h"

#include "config/Setup.h"
#include "config/window/SetupDialogBase.h"
#include "config/window/SetupTraces.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace SetupPanes {

namespace {

using SetupDialogBase::Dialog;

struct Pane {
  int32_t tab, first, last;
  void (*proc)();
};
// The position is the pane number minus one, and the pane procedures pick their entry by a fixed
// index, so moving a row means changing those too. Each tab item directly follows its pane's last
// item: pane 1 holds 5 to 24, its tab is 25, and pane 2 starts at 26.
const Pane kPanes[7] = {
    {25, 5, 24, &DoGeneralPane},  {77, 26, 76, &DoHardwarePane}, {119, 78, 118, &DoFilesPane},
    {144, 120, 143, &DoDisplayPane}, {279, 145, 278, &DoIOPane},  {379, 280, 378, &DoTrKindPane},
    {396, 380, 395, &DoMiscPane},
};

}  // namespace

int32_t TabItem(int32_t pane) { return pane >= 1 && pane <= 7 ? kPanes[pane - 1].tab : 0; }

void SetPaneRanges() {
  for (int32_t p = 0; p < 7; ++p)
    ModDialogUt::SetPaneRange(Dialog, static_cast<int16_t>(p + 1), kPanes[p].first, kPanes[p].last);
}

void FillPaneProcFields() {
  for (int32_t p = 0; p < 7; ++p) {
    ModDialogUt::FillProcField(Dialog, kPanes[p].tab, nullptr, kPanes[p].proc, nullptr);
    ModDialogUt::SetPaneOwner(Dialog, static_cast<int16_t>(p + 1), kPanes[p].tab);
  }
}

void ChangeTextStyle(int32_t tab) {
  for (const Pane& p : kPanes) {
    DialogTypes::DialogItem* it = DialogTypes::ItemOf(Dialog, p.tab);
    if (it != nullptr) it->style = p.tab == tab ? 1 : 0;
  }
  ModDialog::SetActivePane(Dialog, tab);
}

void DoGeneralPane() { ChangeTextStyle(kPanes[0].tab); }
void DoHardwarePane() { ChangeTextStyle(kPanes[1].tab); }
void DoFilesPane() { ChangeTextStyle(kPanes[2].tab); }
void DoDisplayPane() { ChangeTextStyle(kPanes[3].tab); }
void DoIOPane() { ChangeTextStyle(kPanes[4].tab); }
void DoMiscPane() { ChangeTextStyle(kPanes[6].tab); }

void DoTrKindPane() {
  ChangeTextStyle(kPanes[5].tab);
  const int32_t shown = Setup::Settings.ShownTraces;
  for (int32_t n = 1; n <= 32; ++n) {
    // Trace row n owns three consecutive items: row 1 has 280 to 282 and row 32 has 373 to 375,
    // within the pane's range of 280 to 378.
    const int32_t k = 3 * n + 277;
    for (int32_t item = k; item <= k + 2; ++item) {
      DialogTypes::DialogItem* it = DialogTypes::ItemOf(Dialog, item);
      if (it == nullptr) continue;
      it->visible = n <= shown;
      if (!it->visible) ModDialog::HideItem(Dialog, item);
    }
  }
  // The sources a trace can take follow the hardware chosen on the other
  // panes (amplifier boards, probe selector): the lists show them as they
  // are now.
  SetupTraces::UpdateTraceKindLists();
  ModDialog::Update(Dialog);
}

void ModuleInit() { SetupDialogBase::ModuleInit(); }

}  // namespace SetupPanes
