// ReplayRoute: see ReplayRoute.h.
#include "hooks/ReplayRoute.h"

namespace ReplayRoute {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// Routes display, selection and data-file notifications to the procedures that SetProcs last
// copied in. The table is replaced as a whole, never merged, so a caller that wants to change one
// entry must pass all the others again. Each forwarder depends on its own entry alone and calls no
// other forwarder, so any sequence of notifications is up to the caller. The node, record and
// level arguments pass through without a null or range check here.
void SetProcs(const Procs& procs) { installed = procs; }

// false covers both a missing procedure and a false answer from the installed one, so the caller
// cannot tell from it which of the two happened.
bool DisplayOnlineSweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                        bool last) {
  return installed.DisplayOnlineSweep != nullptr && installed.DisplayOnlineSweep(group, series, sweep, last);
}
bool DisplaySweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep) {
  return installed.DisplaySweep != nullptr && installed.DisplaySweep(group, series, sweep);
}
bool DisplaySeries(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, bool flag) {
  return installed.DisplaySeries != nullptr && installed.DisplaySeries(group, series, flag);
}
bool ShowTarget() { return installed.ShowTarget != nullptr && installed.ShowTarget(); }
bool ShowSelection(bool analyse) { return installed.ShowSelection != nullptr && installed.ShowSelection(analyse); }
void UpdateParameters() {
  if (installed.UpdateParameters != nullptr) installed.UpdateParameters();
}
void Target(Vivero::ViveroRootRecord* root, Vivero::GroupRecord* group, Vivero::SeriesRecord* series,
            Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace, int32_t level) {
  if (installed.Target != nullptr) installed.Target(root, group, series, sweep, trace, level);
}
// Separate from FileOpened below: neither call triggers the other here, so a caller that needs
// both must make both.
void FileOpenedOrMerged() {
  if (installed.FileOpenedOrMerged != nullptr) installed.FileOpenedOrMerged();
}
void FileOpened() {
  if (installed.FileOpened != nullptr) installed.FileOpened();
}
void FileClosed() {
  if (installed.FileClosed != nullptr) installed.FileClosed();
}
void ScaleDialogPos(bool capture) {
  if (installed.ScaleDialogPos != nullptr) installed.ScaleDialogPos(capture);
}
// node is untyped, so the compiler cannot check which record is passed; the pointer and keepLevel
// must agree with what the installed procedure expects.
void NewSelection(void* node, bool keepLevel) {
  if (installed.NewSelection != nullptr) installed.NewSelection(node, keepLevel);
}
void MoveTreeLevel() {
  if (installed.MoveTreeLevel != nullptr) installed.MoveTreeLevel();
}
void MoveLeft(int32_t level) {
  if (installed.MoveLeft != nullptr) installed.MoveLeft(level);
}
void MoveSelection(void* parent, void* node, int32_t level) {
  if (installed.MoveSelection != nullptr) installed.MoveSelection(parent, node, level);
}
void ResetSelection() {
  if (installed.ResetSelection != nullptr) installed.ResetSelection();
}
void UpdateTreeWindow() {
  if (installed.UpdateTreeWindow != nullptr) installed.UpdateTreeWindow();
}
bool TargetHasMarks() { return installed.TargetHasMarks != nullptr && installed.TargetHasMarks(); }

// Runs only the entry installed at this moment; a call before SetProcs has no later effect.
void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace ReplayRoute
