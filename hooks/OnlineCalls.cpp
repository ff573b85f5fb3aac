// OnlineCalls: see OnlineCalls.h.
#include "hooks/OnlineCalls.h"

namespace OnlineCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

void SetProcs(const Procs& procs) { installed = procs; }

bool AnalysisFound(Strings::CStr methodName) {
  return installed.AnalysisFound != nullptr && installed.AnalysisFound(methodName);
}
void CleanAssignedPool() {
  if (installed.CleanAssignedPool != nullptr) installed.CleanAssignedPool();
}
void CopyCursors() {
  if (installed.CopyCursors != nullptr) installed.CopyCursors();
}
// methodName is a writable Str, unlike the CStr of the other calls, so the text may have changed
// on return.
bool CopyOnlinePlot(Strings::Str methodName) {
  return installed.CopyOnlinePlot != nullptr && installed.CopyOnlinePlot(methodName);
}
bool GetFunction(int32_t index, OnlineFunctionRecord*& function) {
  if (installed.GetFunction != nullptr) return installed.GetFunction(index, function);
  // Clears what an earlier lookup may have left: after finding function 1 with the same variable,
  // a lookup of 2 with nothing installed yields nil, not function 1 again.
  function = nullptr;
  return false;
}
// Test the result before handing it to UseYSegment, which takes a reference and so cannot be given
// nil.
OnlineFunctionRecord* ActiveFunction() {
  return installed.ActiveFunction != nullptr ? installed.ActiveFunction() : nullptr;
}
bool UseYSegment(const OnlineFunctionRecord& function) {
  return installed.UseYSegment != nullptr && installed.UseYSegment(function);
}
void ClearGraphs() {
  if (installed.ClearGraphs != nullptr) installed.ClearGraphs();
}
void ResetOnlineControl() {
  if (installed.ResetOnlineControl != nullptr) installed.ResetOnlineControl();
}
bool SelectAnalysis(Strings::CStr methodName) {
  return installed.SelectAnalysis != nullptr && installed.SelectAnalysis(methodName);
}
bool ShowAnalysis(Strings::CStr methodName) {
  return installed.ShowAnalysis != nullptr && installed.ShowAnalysis(methodName);
}
void UpdateBounds() {
  if (installed.UpdateBounds != nullptr) installed.UpdateBounds();
}

// Expand, SyncSharedX and the two redraws are independent entries; none calls the next from here,
// so the caller makes each call it needs, changes before redraws.
void Expand() {
  if (installed.Expand != nullptr) installed.Expand();
}
void SyncSharedX() {
  if (installed.SyncSharedX != nullptr) installed.SyncSharedX();
}
void RedrawActiveGraph() {
  if (installed.RedrawActiveGraph != nullptr) installed.RedrawActiveGraph();
}
void RedrawWindow() {
  if (installed.RedrawWindow != nullptr) installed.RedrawWindow();
}
// value may not be the limit in force afterwards: a "Fixed" axis keeps its own, and with nothing
// installed graph is not touched.
void SetMinValue(OnlineGraphRecord& graph, double value, bool xAxis) {
  if (installed.SetMinValue != nullptr) installed.SetMinValue(graph, value, xAxis);
}
void SetMaxValue(OnlineGraphRecord& graph, double value, bool xAxis) {
  if (installed.SetMaxValue != nullptr) installed.SetMaxValue(graph, value, xAxis);
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace OnlineCalls
