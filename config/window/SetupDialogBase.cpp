/*
 * Defines the state the window's modules share; the DA factors stay at 1 until an activation loads
 * the configured ones.
 */
#include "config/window/SetupDialogBase.h"

#include "config/Setup.h"

namespace SetupDialogBase {

DialogTypes::DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[LastItem + 1] = {};
double DacFactors[8] = {1, 1, 1, 1, 1, 1, 1, 1};
bool DacTheoChanged = false;
uint8_t SelectedAdcTheo = 0;
uint8_t SelectedDacTheo = 0;

void ModuleInit() { Setup::ModuleInit(); }

}  // namespace SetupDialogBase
