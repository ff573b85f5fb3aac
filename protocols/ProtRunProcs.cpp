// ProtRunProcs: see ProtRunProcs.h.
#include "protocols/ProtRunProcs.h"

#include <string>

#include "amplifier/control/Amplifier.h"
#include "base/LongMath.h"
#include "config/Setup.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "standins/ControlDialog.h"
#include "stimulus/PgfBase.h"
#include "ui/windows/TermIO.h"

namespace ProtRunProcs {

void WriteEvent(Strings::CStr text) { TermIO::WriteLine(text); }

std::vector<uint8_t>& HandedKinds() {
  static std::vector<uint8_t> kinds;
  return kinds;
}

bool OtherBlockingEvent(ProtBase::EventRecord* event, double /*now*/) {
  if (event->Kind == ProtBase::Invalid) return true;
  HandedKinds().push_back(event->Kind);
  return true;
}

bool OtherNonBlockingEvent(ProtBase::EventRecord* event, Strings::Str /*error*/) {
  switch (event->Kind) {
    case ProtBase::Empty:
    case ProtBase::Comment:
    case ProtBase::GotoMark:
      return true;
    default:
      HandedKinds().push_back(event->Kind);
      return true;
  }
}

namespace {

bool AllowFileAccess(bool seriesOpen) {
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Cannot access files while acquiring... ");
    return false;
  }
  if (seriesOpen) {
    TermIO::WriteAlertLine("Cannot create a new file within a Series... ");
    return false;
  }
  return true;
}

}  // namespace

bool FileOpEvent(const ProtBase::FileParams& params, bool seriesOpen) {
  if (params.FileClose) {
    if (StimBase::State.Acquiring) {
      TermIO::WriteAlertLine("Cannot close files while acquiring... ");
      return false;
    }
    if (seriesOpen) {
      TermIO::WriteAlertLine("Cannot close the file within a Series... ");
      return false;
    }
  }
  if (params.FileBreakStore == 1 || params.FileBreakStore == 2) Setup::Settings.BreakStore = params.FileBreakStore == 1;
  if ((params.FileNewFile || params.FileStore == 1) && !AllowFileAccess(seriesOpen)) return false;
  // Opening, closing and the data-tree operations belong to the experiment
  // files; the event is handed to them.
  HandedKinds().push_back(ProtBase::File);
  return true;
}

void ExecuteTestDovur() {
  StimBase::State.MonitorLast = 0.0;
  Amplifier::TestDovur();
}

void ReplayEvent(const ProtBase::ReplayParams& /*params*/) {
  ProtBase::ReplayNewSelection = false;
  HandedKinds().push_back(ProtBase::Replay);
}

bool LaunchEvent(const ProtBase::TextParams& params) {
  if (params.Text1[0] == '\0') return true;
  HandedKinds().push_back(ProtBase::Launch);
  return true;
}

void PgfParamEvent(const ProtBase::PgfParams& params) {
  if (params.PgfParamIndex >= ProtBase::PgfParamCount || PgfBase::PgfPoolRoot == nullptr) return;
  double& p = PgfBase::PgfPoolRoot->ParamValues[0][params.PgfParamIndex];
  const double v = params.PgfValueIndex < Setup::UserValues ? Setup::Settings.Value[params.PgfValueIndex] : 0.0;
  switch (params.PgfOperation) {
    case 0: p = params.PgfValue; break;
    case 1: p += params.PgfValue; break;
    case 2: p -= params.PgfValue; break;
    case 3: p *= params.PgfValue; break;
    case 4: p /= params.PgfValue; break;
    case 5: p = v; break;
    case 6: p += v; break;
    case 7: p -= v; break;
    case 8: p *= v; break;
    case 9: p /= v; break;
    default: break;
  }
  if (!LongMath::IsValidNumber(p)) p = 0.0;
}

bool WriteValueEvent(const ProtBase::WriteValueParams& params) {
  HandedKinds().push_back(ProtBase::WriteValue);
  if (params.WriteToNotebook) {
    if (params.WriteLineFeed) {
      TermIO::WriteLine(params.WriteLabel);
    } else {
      TermIO::WriteString(params.WriteLabel);
      TermIO::WriteString(", ");
    }
  }
  return true;
}

// The batch link and the serial port are not part of this program yet, so
// their last input is empty.
bool IfSeriesNameEvent(Strings::CStr /*text*/, uint8_t op) { return op == 1; }

bool IfBatchEvent(Strings::CStr /*text*/, uint8_t op) { return op == 1; }

bool IfSerialEvent(Strings::CStr /*text*/, uint8_t op) { return op == 1; }

void ModuleInit() {}

}  // namespace ProtRunProcs
