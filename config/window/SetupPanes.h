// SetupPanes: the seven panes of the Configuration window (tabs "General",
// "Hardware", "Files", "Display", "I/O Control", "Trace Assign", "Misc.")
// and switching between them: the chosen tab's title is bold, the others
// plain.
#pragma once

#include <cstdint>

namespace SetupPanes {

// Tab item of pane 1..7.
int32_t TabItem(int32_t pane);
void SetPaneRanges();
void FillPaneProcFields();
void DoGeneralPane();
void DoHardwarePane();
void DoFilesPane();
void DoDisplayPane();
void DoIOPane();
// Also shows the trace rows 1..ShownTraces and hides the others.
void DoTrKindPane();
void DoMiscPane();
void ChangeTextStyle(int32_t tab);

void ModuleInit();

}  // namespace SetupPanes
