// Photometry: the Photometry/Imaging window; see Photometry.h.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "base/RealTime.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "hooks/TraceListCalls.h"
#include "hooks/WindowTargets.h"
#include "stimulus/PgfFill.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/TermIO.h"

namespace Photometry {

using namespace DialogTypes;

DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[kWindowItems + 1] = {};
int32_t DialogWidth = 518;
int32_t DialogHeight = 115;
int32_t ZoomHeight = 115;
ListEntries Lists{};

namespace {

constexpr double kBig = 3.402823466385288e38;

DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }
bool Built() { return Dialog.open && It(kWindowItems) != nullptr; }
bool Defined(int32_t item) { return It(item) != nullptr && It(item)->kind != KindNotKnown; }
bool Imaging() { return Setup::Settings.ImagingKind != 0 || Setup::Settings.Pallix; }
int32_t Kind() { return Params.Device; }

void Show(int32_t item, bool visible) {
  if (DialogItem* it = It(item)) it->visible = visible;
}
void Enable(int32_t item, bool enabled) {
  if (DialogItem* it = It(item)) it->enabled = enabled;
}
void Redraw() {
  if (Built()) ModDialog::Update(Dialog);
}
void RedrawItem(int32_t item) {
  if (Built() && Defined(item)) ModDialog::UpdateItem(Dialog, item);
}
bool Selecting() { return ModDialog::GetSelectionMode() == 1; }

void Fill(int32_t item, uint8_t kind, const char* name, const char* text, int left, int bottom, int width,
          int height = 14) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), true, Strings::CStr::Z(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
}

int32_t DefaultHeight(int32_t kind, bool zoomed) {
  switch (kind) {
    case 1: return zoomed ? 480 : 195;
    case 2: case 3: return 170;
    case 4: return 230;
    default: return 115;
  }
}

const char* DeviceName(int32_t kind) {
  switch (kind) {
    case 1: return ":  TILL Photonics / Cairn OptoScan";
    case 2: return ":  DG-4 / DG-5";
    case 3: return ":  Lambda-10";
    case 4: return ":  pti DeltaRAM";
    default: return "";
  }
}

// The emission-1 and excitation lists hold the channels the interface has,
// so an entry's position is the channel's number. A stored channel beyond
// them (or "off", which these lists do not offer) has no entry: the list
// shows none and the code stays until an entry is chosen.
uint8_t CodeToEntry(int32_t code, int32_t listed, int32_t present) {
  const int32_t count = std::clamp(present, 0, listed);
  return static_cast<uint8_t>(code >= 0 && code < count ? code : count);
}
constexpr int32_t kListedAdcs = 16, kListedDacs = 8;
int32_t PresentAdcs() { return TraceListCalls::NumberAdcChannels(); }
int32_t PresentDacs() { return TraceListCalls::NumberDacChannels(); }

// The list values from the parameters (before a redraw) and back.
// The items the parameters show or hide: the shutter's switch with a
// shutter, the second emission's reading with its input, the grating
// angle in the arcsine calibration.
void ItemsFromParams() {
  Show(53, Params.Shutter != 0);
  Enable(34, Params.Adc2Signal != AdcOff);
  if (Defined(2)) {
    Show(2, Params.CalibrationMode == 0);
    Show(20, Params.CalibrationMode == 0);
  }
}

void ListsFromParams() {
  Lists.calibration = static_cast<uint8_t>(Params.CalibrationMode == 1 ? 1 : 0);
  Lists.shutter = std::min<uint8_t>(Params.Shutter, 2);
  Lists.adc1 = CodeToEntry(std::clamp<int32_t>(Params.Adc1Signal, 0, 17), kListedAdcs, PresentAdcs());
  Lists.adc2 = static_cast<uint8_t>(std::clamp<int32_t>(Params.Adc2Signal, 0, 17));
  Lists.dac = CodeToEntry(std::clamp<int32_t>(Params.DacFilter, 0, 9), kListedDacs, PresentDacs());
  Lists.camera = static_cast<uint8_t>(std::clamp<int32_t>(Params.CameraTrigger, 0, 26));
}

void FillDialog() {
  const int32_t kind = Kind();
  const bool imaging = Imaging();
  // Left column: the calcium constants and backgrounds.
  const char* heads[6] = {"R-max", "R-min", "Kd * Sf", "Background1", "Background2", "Background3"};
  const char* headNames[6] = {"RmaxH", "RminH", "KdH", "Background1H", "Background2H", "Background3H"};
  const char* names[6] = {"Rmax", "Rmin", "Kd", "Background1", "Background2", "Background3"};
  for (int32_t i = 0; i < 6; ++i) {
    Fill(63 + i, KindText, headNames[i], heads[i], 8, 20 + 16 * i, 80);
    Fill(43 + i, KindDrag, names[i], "", 90, 20 + 16 * i, 90);
  }
  if (kind != 5) {
    Fill(62, KindText, "DeadTimeH", "Dead Time", 190, 20, 80);
    Fill(42, KindDrag, "DeadTime", "", 270, 20, 80);
  }
  if (imaging) {
    Fill(58, KindText, "CreateH", "Virtual Traces to create:", 190, 84, 150);
    Fill(56, KindCheckBox, "CreateRatio", "Ratio", 340, 84, 60);
    Fill(57, KindCheckBox, "CreateCa", "Ca", 400, 84, 50);
    Fill(50, KindButton, "ReloadROI", "Compute Traces of Marked Targets: All", 190, 102, 320);
    Fill(49, KindButton, "Compute", "Ratio + Ca", 8, 118, 172);
    Fill(51, KindButton, "ImagingHisto", "Compute Histograms of Marked Targets", 190, 118, 320);
    Fill(30, KindText, "CameraTriggerH", "Camera Trigger", 190, 68, 80);
    Fill(29, KindList, "CameraTrigger", "", 270, 68, 80);
  } else {
    Fill(49, KindButton, "Compute", "Compute Traces of Marked Targets", 190, 102, 320);
  }
  Fill(69, KindText, "ADBack", "", 360, 20, 150);
  Fill(26, KindButton, "Undo", "Undo", 360, 36, 70);
  Fill(27, KindButton, "Defaults", "Set Defaults", 436, 36, 74);
  Fill(61, KindText, "RestingWLH", "Resting Wavelength", 190, 36, 110);
  Fill(28, KindDrag, "Resting", "", 300, 36, 50);
  Fill(41, KindButton, "SetRest", "Set", 190, 52, 40);
  Fill(52, KindList, "ShutterType", "", 360, 52, 150);
  Fill(53, KindSwitch, "ShutterOpen", "Shutter Open", 360, 68, 150);
  if (Setup::Settings.PhotoKind != 0) {
    Fill(33, KindText, "Adc1Text", "Emit-1", 8, 136, 50);
    Fill(32, KindList, "Adc1Signal", "", 60, 136, 60);
    Fill(31, KindFramedNumber, "Adc1Value", "", 124, 136, 60);
    Fill(36, KindText, "Adc2Text", "Emit-2", 8, 152, 50);
    Fill(35, KindList, "Adc2Signal", "", 60, 152, 60);
    Fill(34, KindFramedNumber, "Adc2Value", "", 124, 152, 60);
  }
  if (kind == 1 || kind == 4) {
    Fill(38, KindText, "DacText", "Excit.", 190, 136, 50);
    Fill(37, KindList, "DacFilter", "", 240, 136, 60);
    Fill(39, KindDrag, "FilterDac", "", 304, 136, 70);
    Fill(40, KindDrag, "Wavelength", "", 380, 136, 70);
    Fill(23, KindText, "WaveToVBack", "Wavelength to Volts", 190, 156, 200);
    Fill(15, KindText, "FSlopeH", kind == 4 ? "Volts/nm" : "Slope", 190, 172, 100);
    Fill(3, KindDrag, "FSlope", "", 290, 172, 110);
    Fill(14, KindText, "FOffsetH", kind == 4 ? "Wavelength at 0V" : "Offset", 190, 188, 100);
    Fill(4, KindDrag, "FOffset", "", 290, 188, 110);
  }
  if (kind == 2 || kind == 3) {
    Fill(59, KindText, "FilterPosH", "Position", 190, 136, 60);
    Fill(54, KindDrag, "FilterPos", "", 250, 136, 40);
    if (kind == 3) {
      Fill(60, KindText, "SpeedH", "Speed", 300, 136, 40);
      Fill(55, KindDrag, "Speed", "", 340, 136, 40);
    }
  }
  if (kind == 1) {
    Fill(25, KindPane, "HideCalib", "Hide", 410, 172, 100);
    Fill(24, KindPane, "ShowCalib", "Show Calibration", 410, 188, 100);
    Fill(22, KindText, "LamdaBack", "Wavelength Calibration", 8, 212, 200);
    Fill(21, KindList, "CalibMode", "", 210, 212, 160);
    Fill(18, KindText, "MinVoltH", "from", 8, 230, 40);
    Fill(12, KindDrag, "MinVolt", "", 50, 230, 70);
    Fill(19, KindText, "MaxVoltH", "to", 130, 230, 30);
    Fill(13, KindDrag, "MaxVolt", "", 160, 230, 70);
    Fill(11, KindButton, "ComputeFactors", "Compute Factors", 240, 230, 120);
    Fill(16, KindText, "Lamda1H", "wavelength   -  lower  -      volt", 8, 248, 220);
    Fill(7, KindDrag, "Lamda1", "", 8, 266, 70);
    Fill(5, KindButton, "Scan1", "Scan", 84, 266, 50);
    Fill(8, KindDrag, "Volt1", "", 140, 266, 70);
    Fill(17, KindText, "Lamda2H", "wavelength   -  upper  -      volt", 8, 284, 220);
    Fill(9, KindDrag, "Lamda2", "", 8, 302, 70);
    Fill(6, KindButton, "Scan2", "Scan", 84, 302, 50);
    Fill(10, KindDrag, "Volt2", "", 140, 302, 70);
    // The scan graph fills the zoomed window below the calibration rows.
    Fill(1, KindGWindow, "ScanWindow", "", 8, 470, 500, 150);
    std::string angle = "Angle  ";
    angle.back() = static_cast<char>(167);
    Fill(20, KindText, "DegOffsH", angle.c_str(), 240, 248, 60);
    Fill(2, KindDrag, "DegOffs", "", 300, 248, 60);
  }
  Fill(70, KindList, "WindowSwitch", "", 8, 102, 172);
}

// The channel lists: the emission inputs offer the AD channels (the second
// also "off"), the excitation output the DA channels, the camera trigger
// the DA channels and, unless a filter changer drives the digital port,
// "off" (not choosable) and the digital lines (values 11 to 26). They are
// built anew whenever the window is configured, before the relabelling for
// the amplifier and the removal of the channels the interface lacks.
void BuildChannelLists() {
  if (Defined(32)) DialogUt::AdcList(Dialog, 32, false, false);
  if (Defined(35)) DialogUt::AdcList(Dialog, 35, true, false);
  if (Defined(37)) DialogUt::DacList(Dialog, 37, false, false, false, false, false);
  if (Defined(29)) DialogUt::DacList(Dialog, 29, false, Kind() != 2 && Kind() != 3, false, false, false);
}

void CreateMenus() {
  if (Defined(21)) {
    ModDialogUt::CreateMenuList(Dialog, 21, "");
    ModDialogUt::AddListItem(Dialog, 21, "Polychrom I - IV");
    ModDialogUt::AddListItem(Dialog, 21, "Polychrom V (linear)");
  }
  ModDialogUt::CreateMenuList(Dialog, 52, "");
  for (const char* entry : {"No Shutter", "Shutter Controller", "Digital-out 7"})
    ModDialogUt::AddListItem(Dialog, 52, Strings::CStr::Z(entry));
  BuildChannelLists();
  WindowTargets::CreateMenuList(Dialog, 70);
}

void Drag(int32_t item, const char* unit, uint8_t format, int16_t length, int16_t digits, double step, double min,
          double max) {
  if (Defined(item))
    ModDialogUt::FillDragField(Dialog, item, Strings::CStr::Z(unit), format, ValueReal, length, digits, step, min,
                               max, 1, false, 0);
}

void Proc(int32_t item, void* value, NoArgProc execute, NoArgProc update = nullptr) {
  if (Defined(item)) ModDialogUt::FillProcField(Dialog, item, value, execute, update);
}

void ChangeFilterDacItem() {
  if (Selecting()) return;
  const int32_t previous = Params.DacFilter;
  const int32_t chosen = Lists.dac;
  Params.DacFilter = static_cast<int16_t>(chosen);
  ChangeFilterDac(previous);
  if (Params.DacFilter != chosen) {
    // Refused: the list shows the channel kept.
    if (Built()) ModDialog::RestoreLastValue(Dialog);
    Lists.dac = CodeToEntry(Params.DacFilter, kListedDacs, PresentDacs());
    RedrawItem(37);
  }
}
void ChangeAdc1() {
  if (!Selecting()) Params.Adc1Signal = Lists.adc1;
}
void ChangeShutterType() {
  if (Selecting()) return;
  SetShutterType(Lists.shutter);
  Show(53, Params.Shutter != 0);
  Redraw();
}
void DoComputeFactors() {
  (void)ComputeFactors();  // a refusal is said in its own alert; the redraw shows the factors kept
  Redraw();
}
// a wavelength without a voltage is said in the Notebook; the filter stays where it was
void DoSetWavelength() { (void)SetWavelength(); }
void FillProcs() {
  const char* unit = Params.Unit;
  // The constants, backgrounds and calibration factors are reals of any
  // size (Kd in molar, ratios below 1): engineering form with their
  // significant digits, so that a typed 0.3 or 2e-7 is taken and shown.
  for (int32_t item = 43; item <= 48; ++item) Drag(item, "", 3, 12, 9, 0, -kBig, kBig);
  Proc(43, &Params.Rmax, nullptr);
  Proc(44, &Params.Rmin, nullptr);
  Proc(45, &Params.Kd, nullptr);
  Proc(46, &Params.Background1, nullptr);
  Proc(47, &Params.Background2, nullptr);
  Proc(48, &Params.Background3, nullptr);
  Proc(42, &Params.DeadTime, nullptr);
  Drag(42, " s", 1, 10, 6, 5e-6, 0, kBig);
  Proc(3, &Params.FSlope, &ShowWavelength);
  Proc(4, &Params.FOffset, &ShowWavelength);
  Drag(3, "", 3, 12, 11, 0, -kBig, kBig);
  Drag(4, "", 3, 12, 11, 0, -kBig, kBig);
  Proc(40, &Params.WaveLength0, &DoSetWavelength, &UpdateWavelength);
  Proc(7, &Params.WaveLength1, nullptr);
  Proc(9, &Params.WaveLength2, nullptr);
  for (int32_t item : {40, 7, 9}) Drag(item, unit, 1, 8, 0, 1, 250, 800);
  Proc(28, &Params.Resting, &DoSetResting);
  if (Kind() == 2 || Kind() == 3)
    Drag(28, "", 0, 4, 0, 1, 0, 15);
  else
    Drag(28, unit, 1, 8, 0, 1, 250, 800);
  Proc(39, &FilterVolts, &SetFilterDac);
  Proc(8, &Params.Volt1, nullptr);
  Proc(10, &Params.Volt2, nullptr);
  Proc(12, &Params.MinVolt, nullptr);
  Proc(13, &Params.MaxVolt, nullptr);
  Proc(31, &Adc1Value, nullptr);
  Proc(34, &Adc2Value, nullptr);
  for (int32_t item : {39, 8, 10, 12, 13, 31, 34}) Drag(item, "V", 1, 8, 2, 0.001, -10.24, 10.24);
  Proc(2, &Params.DegreeOffset, &ShowWavelength);
  Drag(2, "\xA1", 0, 5, 0, 1, -90, 90);
  if (Defined(54)) {
    ModDialogUt::FillProcField(Dialog, 54, &Params.FilterPos, &SetSpeedAndFilterPos, nullptr);
    ModDialogUt::FillDragField(Dialog, 54, "", 0, ValueInt16, 4, 0, 1, 0, 15, 1, false, 0);
  }
  if (Defined(55)) {
    ModDialogUt::FillProcField(Dialog, 55, &Params.Speed, &SetSpeedAndFilterPos, nullptr);
    ModDialogUt::FillDragField(Dialog, 55, "", 0, ValueInt16, 4, 0, 1, 0, 7, 1, false, 0);
  }
  Proc(56, &Params.CreateRatio, nullptr);
  Proc(57, &Params.CreateCa, nullptr);
  Proc(21, &Lists.calibration, &ChangeCalibMode);
  Proc(52, &Lists.shutter, &ChangeShutterType);
  Proc(32, &Lists.adc1, &ChangeAdc1);
  Proc(35, &Lists.adc2, &ActivateAdc2);
  Proc(37, &Lists.dac, &ChangeFilterDacItem);
  Proc(29, &Lists.camera, &ChangeCameraTrigger);
  Proc(26, nullptr, &HandleUndo);
  Proc(27, nullptr, &SetDefaults);
  Proc(41, nullptr, &SetResting);
  Proc(53, &ShutterOpen, &SetShutter);
  Proc(5, nullptr, &DoScan1);
  Proc(6, nullptr, &DoScan2);
  Proc(11, nullptr, &DoComputeFactors);
  Proc(1, nullptr, nullptr, &UpdateWindow);
  Proc(49, nullptr, &RecomputeMarked);
  Proc(50, nullptr, &ReloadROI);
  Proc(51, nullptr, &GetHistograms);
  Proc(24, nullptr, &ShowCalibration);
  Proc(25, nullptr, &HideCalibration);
  Proc(70, &Lists.window, &SwitchToWindow);
  if (Kind() == 2 || Kind() == 3) IOControls::SetDigMode(false);
  if (Imaging() && Kind() == 1) {
    for (int32_t item : {31, 32, 33}) Show(item, false);
  }
  ItemsFromParams();
}

bool Close(int32_t /*item*/) { return HideDialog(); }

void ResetColors() { Redraw(); }

}  // namespace

void UpdateChannelLists() {
  if (!Built()) return;
  ListsFromParams();
  // Removing the channels beyond the interface's counts shortens the lists:
  // they are built anew first, as a second pass over shortened lists would
  // rename and remove the wrong entries.
  BuildChannelLists();
  if (Defined(32)) DialogUt::UpdateAdcMenu(Dialog, 32, false, false, false);
  if (Defined(35)) DialogUt::UpdateAdcMenu(Dialog, 35, false, false, false);
  if (Defined(37)) DialogUt::UpdateDacMenu(Dialog, 37, false, false, false, false, false, false);
  if (Defined(29)) DialogUt::UpdateDacMenu(Dialog, 29, false, false, false, Kind() != 2 && Kind() != 3, false, false);
  if (Defined(32)) DialogUt::CleanAdcMenu(Dialog, 32);
  if (Defined(37)) DialogUt::CleanDacMenu(Dialog, 37, false);
}

void UpdateDialog() {
  ListsFromParams();
  Redraw();
}

void RedrawValue(int32_t item) { RedrawItem(item); }

bool Initialize(bool resetSize) {
  Setup::SettingsRecord& s = Setup::Settings;
  if (Dialog.open || (s.ImagingKind == 0 && s.PhotoKind == 0 && !s.Pallix)) return true;
  if (TellTaleFile::Exists(Strings::CStr::Z("ImagingDebug.On"))) {
    const double level = std::round(TellTaleFile::Number(Strings::CStr::Z("ImagingDebug.On")));
    DebugMode = level == 2.0 || level == 3.0 ? static_cast<uint8_t>(level) : 1;
  }
  GetTitle();
  if (Params.Version <= 0) {
    // A record of an older settings file: the ratio part as the defaults.
    Params.DeadTime = 0.002;
    Params.Rmax = 1.0;
    Params.Rmin = 0.0;
    Params.Kd = 1.0;
    Params.Background1 = Params.Background2 = Params.Background3 = 0.0;
    Params.CreateW1 = Params.CreateW2 = Params.CreateW3 = true;
    Params.CreateRatio = Params.CreateCa = false;
  }
  const int32_t kind = Kind();
  const std::string title = std::string(Title) + DeviceName(kind);
  DialogWidth = 518;
  DialogHeight = DefaultHeight(kind, false);
  ZoomHeight = DefaultHeight(kind, true);
  if (resetSize || s.PhotoHeight <= 0) s.PhotoHeight = static_cast<int16_t>(DialogHeight);
  if (resetSize || s.PhotoWidth <= 0) s.PhotoWidth = static_cast<int16_t>(DialogWidth);
  ModDialogUt::ClearRecord(Dialog);
  // The layout name without the folder separator: "Photometry/Imaging"
  // (Pallix alone) must not name a folder for its ".dia" file.
  std::string layout = Title;
  std::replace(layout.begin(), layout.end(), '/', '_');
  const int16_t left = s.PhotoLeft != 0 ? s.PhotoLeft : 60;
  const int16_t top = s.PhotoTop != 0 ? s.PhotoTop : 98;
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, true, Strings::CStr::Of(title),
                                     Strings::CStr::Of(layout), s.DialogFont, s.DialogFontSize, kWindowItems, left,
                                     static_cast<int16_t>(top + s.PhotoHeight), static_cast<int16_t>(DialogWidth),
                                     s.PhotoHeight, 0)) {
    Alert::OK(Strings::CStr::Of(std::string(Title) + " dialog could not be created!"));
    return false;
  }
  ListsFromParams();
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenus, false, true, false, false, false,
                             Strings::CStr::Of(layout))) {
    Alert::OK(Strings::CStr::Of(std::string(Title) + " dialog could not be initialized!"));
    return false;
  }
  FillProcs();
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, &Activate, &HandleDeactivate, &BeforeEvent,
                      Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc, &Close, &BroadcastCall,
                      Dialog.mayExecuteProc);
  UpdateChannelLists();
  if (Defined(24)) {
    ModDialogUt::SetPaneOwner(Dialog, 1, 25);
    ModDialogUt::SetPaneOwner(Dialog, 2, 24);
    ModDialogUt::SetPaneRange(Dialog, 2, 1, 23);
    SetPane(25);
  }
  if (WindowMenuIndex >= 0) WindowTargets::ChangeItemText(WindowMenuIndex, Strings::CStr::Z(Title));
  if (!PhotometryPgf::InitDialog()) return false;
  if (kind != 0 && s.PhotoShow) (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  Redraw();
  if (kind != 0) {
    (void)InitFilterDac();  // a filter DAC it cannot set is said in the Notebook; the window still opens
    SetResting();
  }
  ModDialog::StoreAndAlert(Dialog, Strings::CStr::Of(layout));
  return true;
}

void Configure() {
  if (!WindowTargets::AllowToSwitch()) {
    Alert::Beep();
    return;
  }
  Setup::SettingsRecord& s = Setup::Settings;
  if (s.Pallix && s.ImagingKind == 0) {
    InitParams(Params, 0);
    return;
  }
  const bool imaging = s.ImagingKind != 0;
  const int32_t kind = imaging ? s.ImagingKind : s.PhotoKind;
  if (kind == 0) {
    const std::string text = std::string("The ") + (imaging ? "Imaging" : "Photometry") +
                             " Option in the Configuration Window has not been activated yet!";
    if (StimBase::State.Acquiring || StimBase::State.ProtocolRunning) {
      TermIO::WriteAlertLine(Strings::CStr::Of(text));
    } else {
      Alert::Beep();
      Alert::OK(Strings::CStr::Of(text));
    }
    return;
  }
  if (Params.Device != kind) {
    // The window is rebuilt for the new kind. The imaging link that the
    // Configuration window has just started keeps running: only the window
    // and the parameters dialog go (a full Deactivate would end the link's
    // supervision and free its buffer).
    PhotometryPgf::Shutdown();
    CloseWindow();
    InitParams(Params, kind);
    s.PhotoLeft = 60;
    s.PhotoTop = 98;
    s.PhotoWidth = s.PhotoHeight = 0;
    s.PhotoShow = false;
    (void)Initialize(true);  // a device it cannot start is said in its own alert; the defaults stay set
  } else if (Params.Device == 5) {
    Params.DeadTime = 0.0;
    Params.Resting = 0.0;
    Params.Adc1Signal = AdcOff;
    Params.DacFilter = DacOff;
    Params.Shutter = 0;
  }
  OldParams = Params;
  NextDisplayAD = 0.0;
  if (Initialize(false)) {
    UpdateChannelLists();
    if (Dialog.open) (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
    switch (kind) {
      case 2: case 3:
        if (Params.FilterPos < 0 || Params.FilterPos > 15) Params.FilterPos = 0;
        SetSpeedAndFilterPos();
        break;
      case 1: case 4:
        FilterVolts = WavelengthToVolts(Params.WaveLength0);
        if (!(std::fabs(FilterVolts) <= Params.MaxVolt)) FilterVolts = 0.0;
        SetFilterDac();
        break;
      default: break;
    }
  }
  UpdateDialog();
  PgfFill::UpdatePhoto();
}

void Deactivate() {
  PhotometryPgf::Shutdown();
  Shutdown();
  Setup::SettingsRecord& s = Setup::Settings;
  s.PhotoWidth = s.PhotoHeight = 0;
  s.PhotoShow = false;
  Params.Device = 5;
}

void CloseWindow() {
  if (!Dialog.open) return;
  SetResting();
  ModDialog::Shutdown(Dialog);
}

void Shutdown() {
  CloseWindow();
  ShutdownLink();
}

void AddWindow(int32_t& count) {
  WindowTargets::SetSwitchProc(count, Strings::CStr::Z(Title), &Dialog, &Configure);
  WindowMenuIndex = count;
  ++count;
}

void HandleDone() {
  OldParams = Params;
  Dialog.done = true;
  Dialog.cancelled = false;
  if (Dialog.open) ModDialog::Hide(Dialog);
  SetResting();
}

bool HideDialog() {
  HandleDone();
  return true;
}

void HandleUndo() {
  Params = OldParams;
  // The lists show the parameters' channels after the limits are applied:
  // a channel without an entry keeps its code and shows none.
  if (Built()) ModDialogUt::CheckAllValues(Dialog);
  ListsFromParams();
  ItemsFromParams();
  Redraw();
  if (InitFilterDac()) SetResting();
}

void SetDefaults() {
  InitParams(Params, Params.Device);
  // The lists show the parameters' channels after the limits are applied:
  // a channel without an entry keeps its code and shows none.
  if (Built()) ModDialogUt::CheckAllValues(Dialog);
  ListsFromParams();
  ItemsFromParams();
  Redraw();
}

void ChangeCameraTrigger() {
  if (Selecting()) return;
  const int16_t chosen = Lists.camera;
  const char* refusal = nullptr;
  std::string text;
  Setup::SettingsRecord& s = Setup::Settings;
  if (chosen == s.HoldOut) {
    refusal = " ## Camera Trigger already used for Stim-DAC ## ";
  } else {
    if (s.TestTrigMode == 1 && s.TestTrigChannel == chosen) {
      Alert::OK(" ## Camera Trigger used for Trigger-DAC, Trigger-DAC deactivated ## ");
      s.TestTrigMode = 0;
    }
    if ((Kind() == 1 || Kind() == 4) && chosen == Params.DacFilter) {
      refusal = " ## Camera Trigger conflicts with DAC used for Monochromator ## ";
    } else if ((Kind() == 2 || Kind() == 3) && chosen > 10) {
      text = std::string(" ## ") + Title + ": Digital port used for Filter device ## ";
      refusal = text.c_str();
    }
  }
  if (refusal != nullptr) {
    Alert::OK(Strings::CStr::Z(refusal));
    Lists.camera = static_cast<uint8_t>(std::clamp<int32_t>(Params.CameraTrigger, 0, 26));
    if (Built()) ModDialog::RestoreLastValue(Dialog);
    RedrawItem(29);
    return;
  }
  Params.CameraTrigger = chosen;
  if (chosen >= 0 && chosen <= 7) {
    Digitizer::IO.Dac[chosen].Factor = 1.0;
    Digitizer::IO.Dac[chosen].Offset = 0.0;
  }
}

void ActivateAdc2() {
  if (Selecting()) return;
  Params.Adc2Signal = Lists.adc2;
  Enable(34, Params.Adc2Signal != AdcOff);
  RedrawItem(34);
}

void ChangeCalibMode() {
  if (Selecting()) return;
  Params.CalibrationMode = static_cast<char>(Lists.calibration);
  Show(2, Params.CalibrationMode == 0);
  Show(20, Params.CalibrationMode == 0);
  UpdateDialog();
}

void SetPane(int32_t item) {
  if (!Built() || !Defined(item)) return;
  ModDialog::SetActivePane(Dialog, item);
}

void SetPaneAndWindowSize(int32_t item) {
  if (!Built()) return;
  ModWindow::WindowParameters p;
  ModWindow::GetWindowParameters(Dialog.window, p);
  const int32_t height = item == 24 ? ZoomHeight : DialogHeight;
  p.bottom = static_cast<int16_t>(p.top + height);
  if (item == 24) p.right = static_cast<int16_t>(p.left + DialogWidth);
  ModWindow::SetWindowParameters(Dialog.window, p);
  Setup::Settings.PhotoHeight = static_cast<int16_t>(height);
  SetPane(item);
  // The scan graph is placed anew in the resized window.
  if (Defined(1)) ModDialogUt::CreateItemWindow(Dialog, 1);
}

// The Scan buttons: the scan's maximum becomes the voltage of its row. In
// imaging mode with the monochromator the emission-1 items, hidden there,
// come back after the lower scan, which reads them.
namespace {
// The scan keeps its range within +-10 V: the range fields show the one it
// used.
void RedrawScanRange() {
  RedrawItem(12);
  RedrawItem(13);
}
}  // namespace

void DoScan1() {
  GetMaximum(0, Params.Volt1);
  RedrawItem(8);
  RedrawScanRange();
  if (Imaging() && Kind() == 1) {
    for (int32_t item : {31, 32, 33}) Show(item, true);
    Redraw();
  }
}

void DoScan2() {
  GetMaximum(1, Params.Volt2);
  RedrawItem(10);
  RedrawScanRange();
}

void ShowCalibration() {
  SetPaneAndWindowSize(24);
  Redraw();
}

void HideCalibration() {
  SetPaneAndWindowSize(25);
  Redraw();
}

void UpdateWindow() {
  DialogItem* it = It(1);
  if (it == nullptr || !it->visible || it->part.window.graphics == nullptr) return;
  Graphics::GraphicsWindow* g = it->part.window.graphics;
  ModWindow::Clear(g);
  Graphics::SetScaling(g, 0.0, 0.0, 1.0, 1.0);
  Graphics::Rectangle(g, 0.0, 0.0, 1.0, 1.0);
  // The last calibration scan, when there was one: its result text and its
  // readings, x from 0 to 1, y from their minimum to their maximum (equal
  // readings lie on the middle line).
  if (ScanText[0] == '\0') return;
  Graphics::Text(g, 0.02, 0.88, Strings::CStr::Z(ScanText));
  constexpr int32_t n = static_cast<int32_t>(std::size(ScanReadings));
  const auto extremes = std::minmax_element(std::begin(ScanReadings), std::end(ScanReadings));
  const double lo = static_cast<double>(*extremes.first);
  const double range = static_cast<double>(*extremes.second) - lo;
  const auto y = [&](int32_t i) { return range > 0.0 ? (static_cast<double>(ScanReadings[i]) - lo) / range : 0.5; };
  for (int32_t i = 1; i < n; ++i)
    Graphics::Line(g, static_cast<double>(i - 1) / (n - 1), y(i - 1), static_cast<double>(i) / (n - 1), y(i));
}

void BeforeEvent(uint8_t& /*code*/, uint8_t& /*character*/, uint8_t& /*modifiers*/) {
  if (Selecting()) return;
  if (RealTime::ElapsedSeconds() >= NextDisplayAD) ReadAndDisplayAD(false);
}

void Activate() { CopyToClipboard::DisableEditMenu(); }

void HandleDeactivate() { SetResting(); }

bool BroadcastCall(int32_t message) {
  switch (message) {
    case 2: DialogUt::SetColors(Dialog, &ResetColors); break;
    case 3: DialogUt::SetFont(Dialog, nullptr); break;
    case 5:
      if (DialogItem* it = It(70)) DialogUt::MoveHideIcon(*it, true);
      RedrawItem(70);
      return true;
    case 6:
      if (DialogItem* it = It(70)) DialogUt::MoveHideIcon(*it, false);
      break;
    case 4: return true;
    default: break;
  }
  Redraw();
  return true;
}

void SwitchToWindow() { WindowTargets::ListSwitch(Lists.window); }

}  // namespace Photometry
