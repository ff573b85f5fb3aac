// OnlineCalls: the analysis editor as the modules below `analysis/editor/`
// reach it: choosing and finding an analysis method by name, copying the
// method's plot and cursors, the bounds of the online control, resetting
// the online control and cleaning the assigned pool, and the lookup of a
// function of the active method by its number (`OnlineFill::GetFunction`);
// for the oscilloscope, the function being edited (`OnlineBase::
// OnlineFunction`), which segment its cursors set (`OnlineRun::UseYSegment`)
// and the clearing of the analysis graphs (`OnlineRun::ClearGraphs`); for the
// analysis graphs below the editor, an axis limit found by automatic scaling
// (`OnlineDialog::SetMinValue`, `SetMaxValue`: a "Fixed" axis keeps its
// own, the Analysis window's fields follow); for the property dialogs, what
// follows their Done (the expansion, the shared X axis, the redrawing of the
// active graph and of the Analysis window).
//
// `OnlineDialog` owns all of it (with OnlineFill) and describes each procedure;
// `OnlineDialog::InstallOnlineCalls` hands its procedures to `SetProcs` at
// start-up. Every procedure here calls the installed one of the same name;
// until one is installed a call does nothing and a question answers FALSE.
#pragma once

#include <cstdint>

#include "base/Strings.h"

struct OnlineFunctionRecord;
struct OnlineGraphRecord;

namespace OnlineCalls {

struct Procs {
  bool (*AnalysisFound)(Strings::CStr methodName);
  void (*CleanAssignedPool)();
  void (*CopyCursors)();
  bool (*CopyOnlinePlot)(Strings::Str methodName);
  bool (*GetFunction)(int32_t index, OnlineFunctionRecord*& function);
  OnlineFunctionRecord* (*ActiveFunction)();  // OnlineBase::OnlineFunction
  bool (*UseYSegment)(const OnlineFunctionRecord& function);
  void (*ClearGraphs)();
  void (*ResetOnlineControl)();
  bool (*SelectAnalysis)(Strings::CStr methodName);
  bool (*ShowAnalysis)(Strings::CStr methodName);
  void (*UpdateBounds)();
  void (*SetMinValue)(OnlineGraphRecord& graph, double value, bool xAxis);
  void (*SetMaxValue)(OnlineGraphRecord& graph, double value, bool xAxis);
  void (*ModuleInit)();  // OnlineDialog::ModuleInit
  void (*Expand)();             // OnlineProcs::Expand
  void (*SyncSharedX)();        // OnlineProcs::SyncSharedX
  void (*RedrawActiveGraph)();  // OnlineProcs::RedrawActiveGraph
  void (*RedrawWindow)();       // the Analysis window redrawn when open
};
// Installs the procedures of OnlineDialog (any entry may be nil).
void SetProcs(const Procs& procs);

bool AnalysisFound(Strings::CStr methodName);
void CleanAssignedPool();
void CopyCursors();
bool CopyOnlinePlot(Strings::Str methodName);
// The function `index` (from 1) of the active method; FALSE (function nil)
// when there is none.
[[nodiscard]] bool GetFunction(int32_t index, OnlineFunctionRecord*& function);
// The analysis function being edited (OnlineBase::OnlineFunction); nil when
// there is none.
OnlineFunctionRecord* ActiveFunction();
bool UseYSegment(const OnlineFunctionRecord& function);
void ClearGraphs();
void ResetOnlineControl();
bool SelectAnalysis(Strings::CStr methodName);
// SelectAnalysis, and when it succeeds the Analysis window to the front.
bool ShowAnalysis(Strings::CStr methodName);
void UpdateBounds();
// After a property dialog's Done: the multi-amplifier expansion made again,
// the X axis shared within the active graph's window when so set, the
// active graph redrawn, the Analysis window redrawn.
void Expand();
void SyncSharedX();
void RedrawActiveGraph();
void RedrawWindow();
void SetMinValue(OnlineGraphRecord& graph, double value, bool xAxis);
void SetMaxValue(OnlineGraphRecord& graph, double value, bool xAxis);

// Brings the owner up: the installed OnlineDialog::ModuleInit, so that an
// initialisation chain that reaches this module initialises OnlineDialog as before.
void ModuleInit();

}  // namespace OnlineCalls
