// Qor8: see Qor8.h.
#include "amplifier/others/Qor8.h"

#include <cmath>
#include <cstring>

#include "amplifier/control/Qor8Base.h"
#include "amplifier/control/Qor8Calls.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "base/TellTaleFile.h"
#include "records/StimBase.h"
#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/Qor800Debug.h"
#include "amplifier/others/Qor8Dialog.h"
#include "amplifier/others/Qor8Ampl.h"
#include "ui/dialogs/DialogTypes.h"

namespace Qor8 {

namespace {

// Item number of the gain list in the Amplifier window's dialog; IsLowGainRange reads its entry
// through this number.
constexpr int32_t kGainItem = 138;
// Entries 0 to 6 count as low. In the model 800's gain table entry 5 is 0.200 and entry 7 is
// 0.500, so this limit agrees with the 0.201 limit that Qor800Ampl::IsLowGain applies to the
// reported gain.
constexpr int32_t kFirstMediumGain = 7;

bool Initialized = false;

bool Is800() { return StimBase::State.AmplifierKind == kModel800; }

}  // namespace

int32_t BandwidthToEnum(double bandwidth) {
  return Is800() ? Qor800Ampl::BandwidthToEnum(bandwidth) : Qor8Ampl::BandwidthToEnum(bandwidth);
}
double GetFilter() { return Is800() ? Qor800Ampl::GetFilter() : Qor8Ampl::GetFilter(); }
void SetFilter() { Is800() ? Qor800Ampl::SetFilter() : Qor8Ampl::SetFilter(); }
double GetGain() { return Is800() ? Qor800Ampl::GetGain() : Qor8Ampl::GetGain(); }
bool SetGain() { return Is800() ? Qor800Ampl::SetGain() : Qor8Ampl::SetGain(); }
void SetMode(uint8_t mode) { Is800() ? Qor800Ampl::SetMode(mode) : Qor8Ampl::SetMode(mode); }
void Resync() { Is800() ? Qor800Ampl::Resync() : Qor8Ampl::Resync(); }
void InitVariables() { Is800() ? Qor800Ampl::InitVariables() : Qor8Ampl::InitVariables(); }

// Only the model-800 driver takes a second button. Its label must not be empty: when nobody can
// answer the start-up alert, Qor800Ampl::Initialize goes on without the amplifier only if a second
// button was offered, and otherwise gives up.
bool Initialize(bool remote, char* text) {
  if (Is800()) return Qor800Ampl::Initialize(remote, text, kDemoChoice);
  return Qor8Ampl::Initialize(remote, text);
}

bool GetClipping() { return Is800() && Qor800Ampl::GetClipping(); }

void PeriodicTask() {
  if (Is800()) {
    Qor800Ampl::PeriodicTask();
  } else if (StimBase::State.AmplifierKind == kModel8) {
    Qor8Ampl::PeriodicTask();
  }
}

// The model 800's own controls: nothing for any other kind.
#define QOR8_MODEL800_ONLY(name)      \
  void name() {                       \
    if (Is800()) Qor800Ampl::name();  \
  }
QOR8_MODEL800_ONLY(SetCFast)
QOR8_MODEL800_ONLY(SetCFastTau)
QOR8_MODEL800_ONLY(SetCSlow)
QOR8_MODEL800_ONLY(SetCSlowRange)
QOR8_MODEL800_ONLY(SetRSeries)
QOR8_MODEL800_ONLY(SetRsValue)
QOR8_MODEL800_ONLY(SetRsMode)
QOR8_MODEL800_ONLY(SetStimFilter)
QOR8_MODEL800_ONLY(SetLFVCMode)
QOR8_MODEL800_ONLY(SetLFVCHold)
QOR8_MODEL800_ONLY(Reset)
QOR8_MODEL800_ONLY(AutoCFast)
QOR8_MODEL800_ONLY(AutoCSlow)
#undef QOR8_MODEL800_ONLY

double GetCSlow() { return Is800() ? Qor800Ampl::GetCSlow() : 0; }
double GetRSeries() { return Is800() ? Qor800Ampl::GetRSeries() : 0; }
double GetRsValue() { return Is800() ? Qor800Ampl::GetRsValue() : 0; }

// The last character is taken as it stands, so a first line "rev D" gives 'D', while a blank kept
// at its end would become the version.
bool GetBoardVersionFromFile(char& version) {
  char line[33];
  if (!TellTaleFile::FirstLine("Q8Board.On", line)) return false;
  const size_t n = std::strlen(line);
  if (n == 0) return false;
  version = line[n - 1];
  return true;
}

// The window is checked before its dialog is touched, and a missing gain item counts as not low.
// The finite test comes before the rounding because lround has no defined result for NaN or
// infinity; an entry of 6.4 rounds to 6 and is low, 6.5 rounds to 7 and is not.
bool IsLowGainRange() {
  if (!BravikQor9::WindowExists) return false;
  const DialogTypes::DialogItem* it = DialogTypes::ItemOf(Qor9Base::Dialog, kGainItem);
  if (it == nullptr) return false;
  const double entry = DialogTypes::ValueAsReal(*it);
  return std::isfinite(entry) && std::lround(entry) < kFirstMediumGain;
}

// The kind may have changed since a driver was opened, so asking Is800 here could leave the other
// driver's hardware open.
void ShutdownHardware() {
  Qor8Ampl::ShutdownHardware();
  Qor800Ampl::ShutdownHardware();
  Qor8Dialog::Shutdown();
}

void Shutdown() {
  ShutdownHardware();
  Qor8Ampl::Shutdown();
  Qor800Ampl::Shutdown();
}

void InitModule() {
  Qor8Ampl::InitModule();
  Qor800Ampl::InitModule();
  Qor8Dialog::InitModule();
}

// The designated initializers must keep the order in which Procs declares its fields. The entries
// taken directly from Qor800Ampl bypass the kind test of this module, so their own conditions are
// all that guards them.
void InstallQor8Calls() {
  Qor8Calls::SetProcs(Qor8Calls::Procs{
      .Initialize = Initialize,
      .InitModule = InitModule,
      .InitVariables = InitVariables,
      .PeriodicTask = PeriodicTask,
      .Shutdown = Shutdown,
      .ShutdownHardware = ShutdownHardware,
      .BandwidthToEnum = BandwidthToEnum,
      .GetFilter = GetFilter,
      .SetFilter = SetFilter,
      .GetClipping = GetClipping,
      .GetGain = GetGain,
      .SetGain = SetGain,
      .SetMode = SetMode,
      .IsLowGainRange = IsLowGainRange,
      .SetCFast = SetCFast,
      .SetCFastTau = SetCFastTau,
      .GetCSlow = GetCSlow,
      .SetCSlow = SetCSlow,
      .SetCSlowRange = SetCSlowRange,
      .GetRSeries = GetRSeries,
      .SetRSeries = SetRSeries,
      .GetRsValue = GetRsValue,
      .SetRsValue = SetRsValue,
      .SetRsMode = SetRsMode,
      .SetStimFilter = SetStimFilter,
      .SetLFVCMode = SetLFVCMode,
      .SetLFVCHold = SetLFVCHold,
      .Reset = Reset,
      .Resync = Resync,
      .AutoCFast = AutoCFast,
      .AutoCSlow = AutoCSlow,
      .SetAmplMode = Qor800Ampl::SetAmplMode,
      .UpdateAmplMode = Qor800Ampl::UpdateAmplMode,
      .SetVHold = Qor800Ampl::SetVHold,
      .SetIHold = Qor800Ampl::SetIHold,
      .SetVzero = Qor800Ampl::SetVzero,
      .AutoOffset = Qor800Ampl::AutoOffset,
      .DebugInitialize = Qor800Debug::Initialize,
      .DebugCreateMenuLists = Qor800Debug::CreateMenuLists,
      .DebugFillDialog = Qor800Debug::FillDialog,
      .DebugFillProcFields = [](DialogTypes::DialogRecord& dialog) { Qor800Debug::FillProcFields(dialog); },
      .InitDialog = Qor8Dialog::InitDialog,
      .ModuleInit =
          [] {
            ModuleInit();
            Qor800Debug::ModuleInit();
          },
  });
}

// The flag is set before the calls below, so a module that initialises this one in turn returns at
// once instead of recursing. The table is filled first, which makes the procedures reachable while
// the other modules initialise.
void ModuleInit() {
  if (Initialized) return;
  Initialized = true;
  InstallQor8Calls();
  Qor8Base::ModuleInit();
  Qor8Ampl::ModuleInit();
  Qor9Base::ModuleInit();
  BravikQor9::ModuleInit();
  StimBase::ModuleInit();
  TellTaleFile::ModuleInit();
}

}  // namespace Qor8
