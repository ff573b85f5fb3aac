// ReplayRoute: the display route and the Replay window as the modules below
// `replay/` reach them: showing an acquired or stored sweep or series, the
// Parameters window's refresh and the target it shows (`ShowVivero::Target`),
// the Replay window's selection and its walk, and the data file's opening
// and closing.
//
// `TreeProcs` (in `replay/`, with `ShowVivero`) owns all of it and describes
// each procedure;
// `TreeProcs::InstallReplayRoute` hands its procedures to `SetProcs` at
// start-up. Every procedure here calls the installed one of the same name;
// until one is installed a call does nothing and a question answers FALSE.
#pragma once

#include <cstdint>

namespace Vivero {
struct ViveroRootRecord;
struct GroupRecord;
struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;
}  // namespace Vivero

namespace ReplayRoute {

struct Procs {
  bool (*DisplayOnlineSweep)(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                             bool last);
  bool (*DisplaySweep)(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep);
  bool (*DisplaySeries)(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, bool flag);
  bool (*ShowTarget)();
  bool (*ShowSelection)(bool analyse);
  void (*UpdateParameters)();
  void (*Target)(Vivero::ViveroRootRecord* root, Vivero::GroupRecord* group, Vivero::SeriesRecord* series,
                 Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace, int32_t level);  // ShowVivero::Target
  void (*FileOpenedOrMerged)();
  void (*FileOpened)();
  void (*FileClosed)();
  void (*ScaleDialogPos)(bool capture);
  void (*NewSelection)(void* node, bool keepLevel);
  void (*MoveTreeLevel)();
  void (*MoveLeft)(int32_t level);
  void (*MoveSelection)(void* parent, void* node, int32_t level);
  void (*ResetSelection)();
  void (*UpdateTreeWindow)();
  bool (*TargetHasMarks)();
  void (*ModuleInit)();  // TreeProcs::ModuleInit
};
// Installs the procedures of the display route (any entry may be nil).
void SetProcs(const Procs& procs);

[[nodiscard]] bool DisplayOnlineSweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                        bool last);
bool DisplaySweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep);
bool DisplaySeries(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, bool flag);
bool ShowTarget();
bool ShowSelection(bool analyse);
void UpdateParameters();
void Target(Vivero::ViveroRootRecord* root, Vivero::GroupRecord* group, Vivero::SeriesRecord* series,
            Vivero::SweepRecord* sweep, Vivero::TraceRecord* trace, int32_t level);
void FileOpenedOrMerged();
void FileOpened();
void FileClosed();
void ScaleDialogPos(bool capture);
void NewSelection(void* node, bool keepLevel);
void MoveTreeLevel();
void MoveLeft(int32_t level);
void MoveSelection(void* parent, void* node, int32_t level);
void ResetSelection();
void UpdateTreeWindow();
bool TargetHasMarks();

// Brings the owner up: the installed TreeProcs::ModuleInit, so that an
// initialisation chain that reaches this module initialises TreeProcs as before.
void ModuleInit();

}  // namespace ReplayRoute
