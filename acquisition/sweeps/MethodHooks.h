// MethodHooks: the electrochemical methods' hooks in the sweep cycle.
//
// Each method module registers its procedures in its own slot; acquisition
// calls them in slot order (CV, EIS, OCP, SWV), and each hook decides itself
// whether it concerns it:
//  - AfterSweep, after a sweep has been shown and analysed (its analysis
//    results are this sweep's);
//  - AfterSeries, at the end of a series that exists;
//  - AfterBreak, when protocol execution has stopped the acquisition.
// Main thread only.
#pragma once

#include <cstdint>

namespace MethodHooks {

enum Slot : int32_t { SlotCV = 0, SlotEIS = 1, SlotOCP = 2, SlotSWV = 3, Slots = 4 };

using Hook = void (*)();

// Replaces the slot's hooks; nil entries do nothing.
void Register(Slot slot, Hook afterSweep, Hook afterSeries, Hook afterBreak);

void RunAfterSweep();
void RunAfterSeries();
void RunAfterBreak();

void ModuleInit();

}  // namespace MethodHooks
