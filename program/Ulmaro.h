// Ulmaro: the interface to the analysis add-on (fits and an analysis tree
// stored with the data file).
//
// This build holds no add-on: every procedure is empty or answers a
// constant. The add-on creates no tree, window, menu, window-switch target
// or settings key, and its fit window cannot be created, so the analysis
// program cannot complete its start (Initialize answers FALSE).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Ulmaro {

// Window-switch targets of the add-on: none (count unchanged).
void AddFitConfig(int32_t& count);
void AddTraceFit(int32_t& count);
// The data tree changes: nothing to follow.
void DeleteSweep(void* group, void* series, void* sweep);
void DeleteSeries(void* group, void* series);
void DeleteGroup(void* group);
bool AddSeries(void* group, void* series);  // FALSE
bool AddGroup(void* group);                 // FALSE
// No analysis tree and no analysis file: FALSE.
bool CreateAnalysisTree(void* trees);
bool OpenAnalFile(Strings::CStr fileName);
void Select();
void StoreAnalysis();
// No menu: nothing to update; installing answers TRUE.
void UpdateMenu();
bool InstallMenu();
// The fit window of the analysis program: none, so FALSE.
bool Initialize();
// No windows: nothing to place or scale.
void InitWindowsPos();
void ScaleAllDialogPos(bool capture);
void Shutdown();
void PeriodicTask();
// No keys of its own: TRUE.
bool ProcessSettings(bool toDisk);
void InitModule();
void ModuleInit();

}  // namespace Ulmaro
