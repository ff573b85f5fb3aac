// ProtRunProcs: see ProtRunProcs.h.
#include "protocols/ProtRunProcs.h"

#include <string>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/Amplifier.h"
#include "base/Decode.h"
#include "display/oscilloscope/Display.h"
#include "files/FileIO.h"
#include "protocols/ProtMacros.h"
#include "standins/MainMenus.h"
#include "protocols/ProtRun.h"
#include "standins/SerialDialog.h"
#include "standins/Thales_Method.h"
#include "shell/WindowSwitch.h"
#include "ui/windows/Alert.h"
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
  StimBase::StateRecord& state = StimBase::State;
  if (params.FileClose) {
    if (state.Acquiring) {
      TermIO::WriteAlertLine("Cannot close files while acquiring... ");
      return false;
    }
    if (seriesOpen) {
      TermIO::WriteAlertLine("Cannot close the file within a Series... ");
      return false;
    }
    FileIO::DoClose();
  }
  if (params.FileBreakStore == 1 || params.FileBreakStore == 2) Setup::Settings.BreakStore = params.FileBreakStore == 1;
  bool open = false;
  uint8_t mode = 2;  // new
  if (params.FileNewFile) {
    if (!AllowFileAccess(seriesOpen)) return false;
    open = true;
  }
  if (params.FileStore == 1 && !StimBase::State.DataFile.DataFileRec.isOpen) {
    if (!AllowFileAccess(seriesOpen)) return false;
    if (!Setup::Settings.AutoName) {
      switch (Alert::Choice("Open Data File:", "New", "Modify", "Abort", 1)) {
        case 1: break;
        case 2: mode = 4; break;
        default: return false;
      }
    }
    open = true;
  }
  if (open && (!AllowFileAccess(seriesOpen) || !FileIO::OpenFiles(true, true, mode, true))) return false;
  const bool storeChanged = params.FileStore == 1 || params.FileStore == 2;
  if (storeChanged) {
    state.StoreData = params.FileStore == 1;
    TermIO::WriteString(Strings::CStr::Z(state.StoreData ? "START storing - " : "END storing - "));
    ControlDialog::UpdateStatus();
  }
  if (params.FileNewExperiment || params.FileNewGroup) {
    if (!(params.FileNewExperiment ? FileIO::NewExperiment() : FileIO::NewGroup())) return false;
    if (params.FileUpdate) FileIO::DoUpdate();
  }
  if (params.FileStatus || storeChanged) FileIO::DoInfo();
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
  std::string line = Strings::ToStd(params.WriteLabel);
  if (params.WriteItem[0] != '\0') {
    double number = 0.0;
    bool isNumber = false;
    char text[80] = {};
    char error[80] = {};
    if (!ProtMacros::GetItemValue(params.WriteItem, params.WriteAsText, false, number, isNumber, text, error)) {
      line += Strings::ToStd(error);
    } else if (params.WriteAsText || !isNumber) {
      line += Strings::ToStd(text);
    } else {
      char value[40] = {};
      const int32_t digits = Setup::Settings.NotebookDigits;
      if (Setup::Settings.ScientUnits) {
        Decode::Scientific(number, value, digits + 7);
      } else {
        Decode::Engineering(number, value, digits + 3);
      }
      line += Strings::ToStd(value);
    }
  }
  // The batch link is not part of this program yet: lines for it are handed over.
  if (params.WriteToBatch && Setup::Settings.BatchCommKind != 0) HandedKinds().push_back(ProtBase::WriteValue);
  if (params.WriteToNotebook) {
    if (params.WriteLineFeed) {
      TermIO::WriteLine(Strings::CStr::Of(line));
    } else {
      TermIO::WriteString(Strings::CStr::Of(line + ", "));
    }
  }
  if (params.WriteAlert) Alert::OK(Strings::CStr::Of(line));
  return true;
}

void ExecuteFilter(const ProtBase::FilterParams& params) {
  const auto apply = [&](int32_t traceCount) {
    if (traceCount < 1 || traceCount > ProtBase::TraceCounts || !params.FilterSet[traceCount - 1]) return;
    Setup::Settings.DigBandwidth[traceCount] = params.FilterFrequency[traceCount - 1];
    Display::FlushTrace(traceCount);
  };
  for (int32_t tc = 1; tc <= Setup::Settings.ShownTraces && tc <= 32; ++tc) apply(tc);
  for (int32_t tc = 33; tc <= 36; ++tc) apply(tc);
}

void SetOsciEvent(const ProtBase::OsciParams& p) {
  Setup::SettingsRecord& s = Setup::Settings;
  bool menus = false;
  if (p.OsciSetTraces) {
    for (int32_t tc = 1; tc <= 32; ++tc) {
      const bool on = (p.OsciTraces[tc <= 16 ? 0 : 1] >> ((tc - 1) % 16)) & 1;
      s.DrawKind[tc] = static_cast<uint16_t>(on ? (s.DrawKind[tc] | 1) : (s.DrawKind[tc] & ~1));
    }
    menus = true;
  }
  const auto onOff = [](uint8_t code, bool& target) {
    if (code != 1 && code != 2) return false;
    target = code == 1;
    return true;
  };
  if (onOff(p.OsciOverlaySweeps, s.OverlaySweeps)) {
    if (!s.OverlaySweeps) s.OverlayAll = false;
    menus = false;
  }
  if (onOff(p.OsciOverlaySeries, s.OverlayAll)) menus = false;
  if (onOff(p.OsciSubtractZero, s.SubtractZero)) {
    menus = true;
    Display::FlushTraces();
  }
  if (onOff(p.OsciSubtractLeak, s.SubtractLeak)) {
    menus = true;
    Display::FlushTraces();
  }
  if (onOff(p.OsciShowLeak, s.ShowLeak)) menus = true;
  if (onOff(p.OsciShowInfo, s.ShowTreeInfo)) menus = true;
  if (p.OsciResetTimer) ControlDialog::ResetTimer();
  if (menus) MainMenus::Update();
}

bool SolutionsEvent(const ProtBase::SolutionParams& p) {
  Setup::SettingsRecord& s = Setup::Settings;
  // The amplifier index is a byte read from files: only the eight entries exist.
  const int32_t entry = s.ShowSol == 2 && p.SolAmplIndex < 8 ? p.SolAmplIndex : 0;
  if (p.SolSetInternal) s.IntSols[entry] = p.SolInternal;
  if (p.SolSetExternal) s.ExtSols[entry] = p.SolExternal;
  // Markers belong to the experiment files' marker list: handed over.
  if (p.SolSetText) HandedKinds().push_back(ProtBase::Solutions);
  if (p.SolSetInternal || p.SolSetExternal) IOControls::UpdateSolutions(p.SolSetInternal, p.SolSetExternal);
  return true;
}

void SerialEvent(const ProtBase::TextParams& params) { SerialDialog::SendString(params.Text1); }

void WindowSwitchEvent(const ProtBase::SwitchParams& params) { WindowSwitch::ListSwitch(params.SwitchTargetIndex); }

// The batch link and the serial port are not part of this program yet, so
// their last input is empty.
bool IfSeriesNameEvent(Strings::CStr /*text*/, uint8_t op) { return op == 1; }

bool IfBatchEvent(Strings::CStr /*text*/, uint8_t op) { return op == 1; }

bool IfSerialEvent(Strings::CStr /*text*/, uint8_t op) { return op == 1; }

namespace {
std::string Fixed(double value) {
  char text[24] = {};
  Decode::Fixed(value, text, 10, 5);
  return Strings::ToStd(text);
}
}  // namespace

bool ThalesEisEvent(const ProtBase::ThalesEISParams& p) {
  if (!Thales_Method::IsUsingThales()) return false;
  ProtRun::ThalesRunning = true;
  std::string command;
  if (p.ThEis_EventMode == 1) {
    TermIO::WriteLine("Run Thales Impedance Spectroscopy (EIS)");
    command = "EIS:";
  } else {
    TermIO::WriteLine("Send Parameters to Thales Software");
    Thales_Method::ThalesConnect();
    command = "UseRuleFile=0:Fmin=" + Fixed(p.ThEis_FMin) + ":Fmax=" + Fixed(p.ThEis_FMax) +
              ":Fstart=" + Fixed(p.ThEis_FStart) + ":Ampl=" + Fixed(1000.0 * p.ThEis_Ampl) +
              ":dfl=" + std::to_string(p.ThEis_Steps) + ":dfm=" + std::to_string(p.ThEis_Steps) +
              ":Nwl=" + std::to_string(p.ThEis_Nwl) + ":Nws=" + std::to_string(p.ThEis_Nws) +
              ":ScanStrategy=0:" + (p.ThEis_Dir == 1 ? "ScanDirection=1:" : "ScanDirection=0:");
    TermIO::WriteLine(Strings::CStr::Of(command));
  }
  Thales_Method::ThalesSend(Strings::CStr::Of(command));
  return true;
}

bool ThalesEvent(const ProtBase::ThalesParams& p) {
  if (!Thales_Method::IsUsingThales()) return false;
  if (p.ThalesConnect) Thales_Method::ThalesConnect();
  if (p.ThalesDisconnect) Thales_Method::ThalesDisconnect();
  if (p.ThalesCommand[0] != '\0') {
    ProtRun::ThalesRunning = true;
    Thales_Method::ThalesSend(p.ThalesCommand);
  }
  return true;
}

void ModuleInit() {}

}  // namespace ProtRunProcs
