// PhotometryPgf: the Photometry/Imaging Parameters dialog beside the
// stimulus template editor; see PhotometryPgf.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/RealTime.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfProcs.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace PhotometryPgf {

using namespace DialogTypes;
using Stim::ChannelRecord;
using Stim::StimulationRecord;

// One static record for the whole run. Its open flag tells InitDialog that the window is already
// built, and the helpers below use it to skip drawing before that.
DialogRecord Dialog{};
// The extra element is there because item numbers start at 1 (kDone), so index 0 belongs to no
// item.
DialogTypes::ItemVector ItemVector[kDialogItems + 1] = {};
// TheSequence and TheDASource are borrowed pointers into the stimulus tree, set by Show. Removing
// channels can leave TheDASource pointing at nothing, so code that runs after such a change asks
// ChannelAlive first.
StimulationRecord* TheSequence = nullptr;
ChannelRecord* TheDASource = nullptr;
OldParams OldPhotoParams{};
bool ShowingReplaySeq = false;
bool InPgfExtension = false;
// The earliest time of the next inversion of the Checking switch. Zero lets the first event after
// Show invert it at once.
double BlinkTime = 0.0;
int32_t DialogHeight = 148;
DialogValues Values{};

namespace {

// What the photometry items show while no channel is bound.
int32_t spareSegments = 1;
// The Checking switch of a stored or read-only sequence: drawn set.
bool readOnlyShown = true;
// The Number of Segments last accepted: a refused entry goes back to it.
int32_t lastSegments = 1;

DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }
// The last item number is looked up as well, so redraws wait until the item table has been filled
// and not merely the record opened.
bool Built() { return Dialog.open && It(kDialogItems) != nullptr; }
// Narrower than ImagingMode, which is also true for Pallix with ImagingKind 0. Show uses the
// difference to hide the items that such a setup has no use for.
bool ImagingConfigured() { return Setup::Settings.ImagingKind != 0; }
bool Stored() { return ShowingReplaySeq; }
// Wider than Stored: a pool opened read-only blocks changes too, but its window still offers the
// buttons that Stored hides, and ScanItems turns them away.
bool ReadOnly() { return Stored() || StimBase::State.PoolReadOnly; }

void ShowItem(int32_t item, bool visible) {
  if (DialogItem* it = It(item)) it->visible = visible;
}
void Enable(int32_t item, bool enabled) {
  if (DialogItem* it = It(item)) it->enabled = enabled;
}
void Bind(int32_t item, void* value) {
  if (DialogItem* it = It(item)) it->value = value;
}
void Redraw() {
  if (Built()) ModDialog::Update(Dialog);
}
void RedrawItem(int32_t item) {
  if (Built() && It(item) != nullptr) ModDialog::UpdateItem(Dialog, item);
}

void FillItem(int32_t item, uint8_t kind, const char* name, const char* text, int left, int bottom, int width) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), true, Strings::CStr::Z(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             14);
}

// Rows from the top in the table's order; in photometry mode only the
// cycles, segments and adapt rows.
struct Row {
  // The title is 0 for a row whose item carries its own label, as the check box does; FillDialog
  // then gives that item the full width.
  int32_t value, title;
  uint8_t kind;
  const char* name;
  const char* text;
};
// The order here is the order on screen. The 17 rows lie 18 apart from 22, so the last sits at
// 310, just above the imaging buttons at 352 - 30 = 322. A further row needs a larger DialogHeight
// in InitDialog.
constexpr Row kRows[] = {
    {kMaxCycles, kMaxCyclesH, KindDrag, "PhotoMaxCycles", "Number of Cycles"},
    {kSegmentNo, kSegmentNoH, KindDrag, "PhotoSegmentNo", "Number of Segments"},
    {kAdaptMax, 0, KindCheckBox, "PhotoAdaptMax", "Adapt to Maximal Sweep Length"},
    {kCycleTime, kCycleTimeH, KindDrag, "PhotoCycleTime", "Cycle Time"},
    {kReadoutTime, kReadoutTimeH, KindDrag, "PhotoReadoutTime", "Readout Time"},
    {kStartWaitTime, kStartWaitTimeH, KindDrag, "PhotoStartWaitTime", "Start Wait Time"},
    {kExposureTime1, kExposureTime1H, KindDrag, "PhotoExposureTime1", "Exposure Time 1"},
    {kWavelength1, kWavelength1H, KindDrag, "PhotoWavelength1", "Wavelength 1"},
    {kExposureTime2, kExposureTime2H, KindDrag, "PhotoExposureTime2", "Exposure Time 2"},
    {kWavelength2, kWavelength2H, KindDrag, "PhotoWavelength2", "Wavelength 2"},
    {kExposureTime3, kExposureTime3H, KindDrag, "PhotoExposureTime3", "Exposure Time 3"},
    {kWavelength3, kWavelength3H, KindDrag, "PhotoWavelength3", "Wavelength 3"},
    {kResting, kRestingH, KindFramedNumber, "Resting", "Resting Wavelength"},
    {kDeadtime, kDeadtimeH, KindFramedNumber, "Deadtime", "Dead Time"},
    {kRoiNo, kRoiNoH, KindDrag, "PhotoRoiNo", "Regions of Interest"},
    {kRowsToRead, kRowsToReadH, KindDrag, "PhotoRowsToRead", "Rows to Read"},
    {kBinIndex, kBinIndexH, KindList, "PhotoBinIndex", "Binning"},
};

// Runs as a callback inside ModDialog::Initialize, so DialogHeight must already fit the mode. The
// first pass places the rows of the current mode, the second creates the remaining ones hidden.
void FillDialog() {
  int bottom = 22;
  const bool imaging = ImagingMode();
  for (const Row& r : kRows) {
    // A skipped row takes no height, so in photometry mode the three rows close up at 22, 40 and
    // 58.
    if (!imaging && r.value != kMaxCycles && r.value != kSegmentNo && r.value != kAdaptMax) continue;
    if (r.title == 0) {
      FillItem(r.value, r.kind, r.name, r.text, 8, bottom, 184);
    } else {
      FillItem(r.title, KindText, (std::string(r.name) + "H").c_str(), r.text, 8, bottom, 100);
      FillItem(r.value, r.kind, r.name, "", 110, bottom, 82);
    }
    bottom += 18;
  }
  const int buttons = DialogHeight - 30, last = DialogHeight - 6;
  FillItem(kTruncate, KindButton, "PhotoTruncate", "Trunc", 8, buttons, 56);
  FillItem(kPrime, KindButton, "PhotoPrime", "Prime", 70, buttons, 56);
  // Expand lies on the same spot as Prime, and in imaging mode Cancel lies on the same spot as
  // Done. Show and UpdateAll have to keep just one of each pair visible.
  FillItem(kExpand, KindButton, "PhotoExpand", "Expand", 70, buttons, 56);
  FillItem(kCancel, KindButton, "PhotoCancel", "Cancel", imaging ? 132 : 132, imaging ? last : buttons, 60);
  FillItem(kCheck, KindSwitch, "PhotoCheck", "Checking", 8, last, 110);
  FillItem(kDone, KindButton, "PhotoDone", "Done", 132, last, 60);
  // Items of the other mode exist but stay hidden.
  for (const Row& r : kRows) {
    // A kind other than KindNotKnown means the first pass has already placed this item. The rest
    // are still created because FillProcs, FillDragFields and Show address items by number in
    // either mode.
    if (It(r.value) != nullptr && It(r.value)->kind != KindNotKnown) continue;
    if (r.title != 0) FillItem(r.title, KindText, (std::string(r.name) + "H").c_str(), r.text, 8, 0, 100);
    FillItem(r.value, r.kind, r.name, "", 110, 0, 82);
    ShowItem(r.value, false);
    if (r.title != 0) ShowItem(r.title, false);
  }
}

// An empty title, then the labels of the modes the application offers.
void MakeBinningList() {
  // The list is started afresh each time, so this serves both the first build and a later change
  // of the labels. The count is clamped because binningLabel has five entries and the list needs
  // at least one.
  ModDialogUt::CreateMenuList(Dialog, kBinIndex, "");
  const int32_t count = std::clamp(binningCount, 1, 5);
  for (int32_t i = 0; i < count; ++i) ModDialogUt::AddListItem(Dialog, kBinIndex, Strings::CStr::Z(binningLabel[i]));
}

void CreateMenuLists() { MakeBinningList(); }

void FillDragFields() {
  // Stands for no practical upper limit on the times and wavelengths.
  const double top = std::numeric_limits<float>::max();
  // With imaging configured the least is two, the start segment and one segment of the cycle;
  // otherwise a cycle may consist of a single segment.
  const int32_t lowSegments = ImagingConfigured() ? 2 : 1;
  ModDialogUt::FillDragField(Dialog, kMaxCycles, "", 0, ValueInt32, 8, 0, 1, 1, 1000000, 1, false, 0);
  ModDialogUt::FillDragField(Dialog, kSegmentNo, "", 0, ValueInt32, 8, 0, 1, lowSegments, 1000000, 1, false, 0);
  for (int32_t item : {kCycleTime, kReadoutTime, kStartWaitTime, kExposureTime1, kExposureTime2, kExposureTime3})
    ModDialogUt::FillDragField(Dialog, item, " s", 1, ValueReal, 10, 4, 0.001, 0, top, 1, false, 0);
  for (int32_t item : {kWavelength1, kWavelength2, kWavelength3})
    ModDialogUt::FillDragField(Dialog, item, "", 1, ValueReal, 10, 1, 1, 0, top, 1, false, 0);
  ModDialogUt::FillDragField(Dialog, kResting, "", 1, ValueReal, 10, 1, 0, 0, top, 1, false, 0);
  ModDialogUt::FillDragField(Dialog, kDeadtime, " s", 1, ValueReal, 10, 4, 0, 0, top, 1, false, 0);
  // The upper limit of 6 matches the number of ROI channels that AppendRoiChannels builds at most.
  ModDialogUt::FillDragField(Dialog, kRoiNo, "", 0, ValueInt32, 4, 0, 1, 0, 6, 1, false, 0);
  ModDialogUt::FillDragField(Dialog, kRowsToRead, "", 0, ValueInt32, 6, 0, 1, 0, 10000, 1, false, 0);
}

// Ties each item to its value and handlers. The cycle, segment and adapt items get placeholders
// here, since no channel is known yet; in photometry mode Show binds them to fields of the channel
// itself.
void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kDone, nullptr, &HandleDone, nullptr);
  ModDialogUt::FillProcField(Dialog, kCancel, nullptr, &DoCancel, nullptr);
  // Return acts as Done and character 27, Escape, as Cancel.
  ModDialogUt::SetCommandKey(Dialog, kDone, DialogTypes::KeyCharacter, '\r', 0, false, true);
  ModDialogUt::SetCommandKey(Dialog, kCancel, DialogTypes::KeyCharacter, 27, 0, false, true);
  ModDialogUt::FillProcField(Dialog, kPrime, nullptr, &DoPrime, nullptr);
  // The switch works directly on the editor's own checking flag, so there is no copy to bring into
  // line when the window closes.
  ModDialogUt::FillProcField(Dialog, kCheck, &PgfBase::CheckingEnabled, &PgfProcs::EnableChecks, &UpdateChecks);
  ModDialogUt::FillProcField(Dialog, kExpand, nullptr, &DoExpand, nullptr);
  ModDialogUt::FillProcField(Dialog, kTruncate, nullptr, &Truncate, nullptr);
  ModDialogUt::FillProcField(Dialog, kMaxCycles, &Values.cycles, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kSegmentNo, &spareSegments, &CheckNumberOfSegments, nullptr);
  ModDialogUt::FillProcField(Dialog, kAdaptMax, &Values.adapt, &DoCheckAdapt, nullptr);
  ModDialogUt::FillProcField(Dialog, kCycleTime, &Values.cycle, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kReadoutTime, &Values.readout, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kStartWaitTime, &Values.startWait, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kExposureTime1, &Values.exposure[0], nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kExposureTime2, &Values.exposure[1], nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kExposureTime3, &Values.exposure[2], nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kWavelength1, &Values.wavelength[0], nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kWavelength2, &Values.wavelength[1], nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kWavelength3, &Values.wavelength[2], nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kResting, &Values.resting, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kDeadtime, &Values.deadTime, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kRoiNo, &Values.rois, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kRowsToRead, &Values.rows, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kBinIndex, &Values.binIndex, nullptr, nullptr);
}

// The imaging items from the sequence's channels; FALSE without them.
[[nodiscard]] bool ReadImagingValues() {
  ImagingParams p;
  const bool ok = GetImagingParameters(TheSequence, ShowingReplaySeq, p);
  Values.deadTime = p.deadTime;
  Values.resting = p.resting;
  for (int32_t i = 0; i < 3; ++i) {
    Values.wavelength[i] = p.wavelength[i];
    Values.exposure[i] = p.exposure[i];
  }
  Values.startWait = p.startWait;
  Values.readout = p.readout;
  Values.cycle = p.cycle;
  Values.adapt = p.adapt ? 1 : 0;
  // A sequence without cycles shows 1, the lower limit of the drag field.
  Values.cycles = std::max(1, p.cycles);
  Values.rois = p.roiCount;
  // The sequence counts binning modes from 1, the list from 0: mode 3 becomes index 2, and a
  // missing mode 0 gives -1, clamped to 0. DoPrime adds the 1 again.
  Values.binIndex = static_cast<uint8_t>(std::clamp(p.binning - 1, 0, 4));
  Values.rows = p.rows;
  return ok;
}

void SaveOld(const ChannelRecord* c) {
  // The values must stand in the order of the OldParams fields: cycles, segments, ROIs, adapt.
  OldPhotoParams = {c->PhotoCycles, c->PhotoCycleSegments, c->RoiCount, c->PhotoAdaptLength};
}

// The channel is still one of the sequence the window was shown for.
bool ChannelAlive() {
  if (TheSequence == nullptr || TheDASource == nullptr) return false;
  // Only addresses are compared and TheDASource is never dereferenced, so the test works even
  // after the channel has been deleted. TheSequence itself must still exist.
  for (int32_t n = 1; n <= Tree::Entries(TheSequence); ++n)
    if (Tree::Get(TheSequence, n) == TheDASource) return true;
  return false;
}

// Before the first Prime a sequence may have no camera channel; the editor's current channel then
// stands in. That can be null, which Show reports.
ChannelRecord* FindImagingDASource(StimulationRecord* sequence) {
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  if (GetTargetDASource(sequence, CheckStim::kCameraTrigger, camera, position)) return camera;
  return PgfDialog::GetCurrentChannel();
}

// The adapt flag lives in Values in imaging mode and in the channel in photometry mode. Readers go
// through here so that they look at the right one.
bool Adapt() { return ImagingMode() ? Values.adapt != 0 : TheDASource != nullptr && TheDASource->PhotoAdaptLength != 0; }

void EnableCycles() {
  // While adapting is on, the number of cycles is computed and not typed, so its item is disabled.
  // For a stored sequence it stays enabled whatever the flag says, and ScanItems refuses the edit.
  Enable(kMaxCycles, Stored() || !Adapt());
  RedrawItem(kMaxCycles);
}

}  // namespace

bool InitDialog() {
  // The window is built once and reused. Title, height and layout therefore stay those of the mode
  // in force at the first build.
  if (Dialog.open) return true;
  ModDialogUt::ClearRecord(Dialog);
  const Setup::SettingsRecord& s = Setup::Settings;
  const bool imaging = ImagingMode();
  // Must be set before ModDialog::Initialize, because FillDialog places the buttons from it.
  DialogHeight = imaging ? 352 : 148;
  int16_t left = 320, bottom = static_cast<int16_t>(60 + DialogHeight);
  // With the editor open the window goes beside the editor's item 139, its top level with the
  // button: a button top of 200 and a height of 148 give a bottom of 348. Otherwise a fixed place
  // is used.
  if (DialogItem* button = ItemOf(PgfDialog::Dialog, 139); button != nullptr && PgfDialog::Dialog.open) {
    left = static_cast<int16_t>(button->rect.left + 120);
    bottom = static_cast<int16_t>(button->rect.top + DialogHeight);
  }
  const char* title = imaging ? "Imaging Parameters" : "Photometry Parameters";
  const char* name = imaging ? "ImagingWave" : "PhotometryWave";
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, true, Strings::CStr::Z(title), Strings::CStr::Z(name),
                                     s.DialogFont, s.DialogFontSize, kDialogItems, left, bottom, 200,
                                     static_cast<int16_t>(DialogHeight), 0) ||
      !ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenuLists, false, true, false, false, false,
                             Strings::CStr::Z(name))) {
    Alert::OK("Photometry Parameter dialog not initialized!");
    return false;
  }
  FillProcs();
  FillDragFields();
  // The activate and deactivate procedures already in the record are handed back unchanged, so
  // that setting the others does not clear them.
  ModDialog::SetProcs(Dialog, &ScanItems, nullptr, Dialog.activateProc, Dialog.deactivateProc, nullptr, nullptr,
                      &AfterFilterEvent, nullptr, &HideDialog, &BroadcastCall, nullptr);
  // These two items only display. Their values come from the sequence through ReadImagingValues,
  // and Prime writes them back as read.
  Enable(kRoiNo, false);
  Enable(kRowsToRead, false);
  ModDialog::Hide(Dialog);
  ModDialog::StoreAndAlert(Dialog, Strings::CStr::Z(name));
  return true;
}

void Show() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  const bool imaging = ImagingMode();
  // Imaging prefers the camera channel to the selected one, since the imaging parameters describe
  // the whole sequence; photometry edits exactly the channel selected in the editor.
  ChannelRecord* channel = sequence == nullptr ? nullptr
                           : imaging           ? FindImagingDASource(sequence)
                                               : PgfDialog::GetCurrentChannel();
  if (channel == nullptr) {
    Alert::OK("No valid channel is selected.");
    return;
  }
  TheSequence = sequence;
  TheDASource = channel;
  ModDialog::LastSelectedItem = 0;
  BlinkTime = 0.0;
  InPgfExtension = true;
  ShowingReplaySeq = StimBase::State.ShowReplaySeq;
  // Has to come before the binding and before CheckAllowAdapt, which can both change the channel,
  // or Cancel would restore values that were already altered.
  SaveOld(channel);
  lastSegments = channel->PhotoCycleSegments;
  if (!InitDialog()) return;
  Dialog.done = false;
  Dialog.cancelled = false;
  ShowItem(kCheck, !Stored());
  if (ReadOnly()) PgfBase::CheckingEnabled = false;
  if (imaging) {
    // A stored sequence can only be looked at, so it gets Done alone. An editable one starts with
    // Cancel in the same place, until UpdateAll puts Done there.
    ShowItem(kDone, Stored());
    ShowItem(kCancel, !Stored());
    ShowItem(kPrime, !Stored());
    ShowItem(kTruncate, !Stored());
    ShowItem(kExpand, false);
    Enable(kPrime, !Stored());
    Enable(kTruncate, !Stored());
    // With Pallix alone this is FALSE, which leaves the cycles, adapt, cycle time, start wait and
    // first exposure rows, plus the segments if PhotoKind is set.
    const bool wavelengths = ImagingConfigured();
    for (int32_t item : {kWavelength1, kWavelength1H, kExposureTime2, kExposureTime2H, kWavelength2, kWavelength2H,
                         kExposureTime3, kExposureTime3H, kWavelength3, kWavelength3H, kResting, kRestingH,
                         kDeadtime, kDeadtimeH, kRoiNo, kRoiNoH, kRowsToRead, kRowsToReadH, kBinIndex, kBinIndexH,
                         kReadoutTime, kReadoutTimeH})
      ShowItem(item, wavelengths);
    ShowItem(kSegmentNo, Setup::Settings.PhotoKind != 0);
    ShowItem(kSegmentNoH, Setup::Settings.PhotoKind != 0);
    // In imaging mode these items edit the copies in Values, so nothing reaches the channel until
    // Prime.
    Bind(kMaxCycles, &Values.cycles);
    Bind(kAdaptMax, &Values.adapt);
    if (!ReadImagingValues()) {
      Alert::OK("No valid sequence is selected.");
      return;
    }
    EnableCycles();
  } else {
    ShowItem(kDone, true);
    ShowItem(kCancel, !Stored());
    ShowItem(kExpand, !Stored());
    ShowItem(kTruncate, !Stored());
    ShowItem(kPrime, false);
    Enable(kExpand, !Stored());
    // In photometry mode the items write straight into the channel as they are edited. They must
    // be bound again at each Show, because the addresses belong to this one channel.
    Bind(kSegmentNo, &channel->PhotoCycleSegments);
    Bind(kMaxCycles, &channel->PhotoCycles);
    Bind(kAdaptMax, &channel->PhotoAdaptLength);
    (void)CheckAllowAdapt(false);  // without report it only sets the adapt items' state; no refusal to say
  }
  UpdateChecks();
  ModDialogUt::CheckAllValues(Dialog);
  (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  Redraw();
}

// Writes Values into the sequence, reads them back, then adapts and expands. Reading back comes
// before adapting so that CheckAdapt works with what the sequence really holds.
void DoPrime() {
  if (TheSequence == nullptr) return;
  const bool ok = SetImagingParameters(TheSequence, Values.wavelength[0], Values.wavelength[1], Values.wavelength[2],
                                       Values.startWait, Values.exposure[0], Values.exposure[1], Values.exposure[2],
                                       Values.readout, Values.cycle, Values.adapt != 0, Values.cycles, Values.rois,
                                       Values.binIndex + 1, Values.rows, true, true);
  (void)ok;
  (void)ReadImagingValues();  // a value it refuses is said and the item restored; the window shows what is kept
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  // Prime may have created the camera channel, so the channel from Show can be the wrong one. It
  // is looked up again before CheckAdapt, which measures the cycle on TheDASource.
  if (GetTargetDASource(TheSequence, CheckStim::kCameraTrigger, camera, position)) {
    TheDASource = camera;
    CheckAdapt();
    DoExpand();
  } else {
    UpdateAll();
  }
  Redraw();
}

// Serves both the Expand button and the end of Prime. With photometry configured every channel is
// checked before anything is expanded, so an invalid one stops the work with the sequence
// untouched.
void DoExpand() {
  if (TheSequence == nullptr) return;
  char message[81] = {};
  if (Setup::Settings.PhotoKind != 0) {
    for (int32_t n = 1; n <= Tree::Entries(TheSequence); ++n) {
      auto* c = static_cast<ChannelRecord*>(Tree::Get(TheSequence, n));
      if (!Photometry::ValidPhotoChannel(TheSequence, c, false, message)) {
        Alert::OK(Strings::CStr::Z(message));
        return;
      }
    }
  }
  // The expansion refreshes the editor and this window when the sequence
  // is the editor's current one.
  if (!ExpandImaging(TheSequence, message)) Alert::OK(Strings::CStr::Z(message));
}

// Works out how many segments the camera and wavelength channels keep, then removes the ROI
// channels and the surplus. A count left at 0 means that the current mode has no use for that kind
// of channel.
void Truncate() {
  if (TheSequence == nullptr) return;
  const int32_t start = GetStartSegments();
  int32_t camera = 0, wavelength = 0;
  if (ImagingMode()) {
    // Ten is the number of segments SetImagingParameters builds per channel. ImagingKind 5 has no
    // wavelength control, hence 0 for the wavelength channel.
    camera = 10;
    wavelength = Setup::Settings.ImagingKind == 5 ? 0 : 10;
  } else if (Setup::Settings.PhotoKind != 0 && TheDASource != nullptr) {
    // This also corrects the channel's own field, so that at least one segment of the cycle
    // remains.
    TheDASource->PhotoCycleSegments = std::max(TheDASource->PhotoCycleSegments, start + 1);
    wavelength = TheDASource->PhotoCycleSegments;
    for (int32_t n = 1; n <= Tree::Entries(TheSequence); ++n) {
      const int32_t kind = static_cast<ChannelRecord*>(Tree::Get(TheSequence, n))->PhotoChannel;
      // The other channels can need more segments than the cycle field says. With no start segment
      // and a field of 1, a channel of kind 4 raises the count to 2 and one of kind 3 to 3.
      if (kind == 2 || kind == 4 || kind == 5) wavelength = std::max(wavelength, start + 2);
      if (kind == 3) wavelength = std::max(wavelength, start + 3);
    }
  }
  RemoveImagingRoiChannels(PgfBase::PgfPoolTree, TheSequence);
  RemoveExcess(TheSequence, CheckStim::kCameraTrigger, camera);
  RemoveExcess(TheSequence, CheckStim::kWavelength, wavelength);
  // The removal may have deleted the channel the window was editing. The pointer is dropped before
  // UpdateAll redraws anything.
  if (!ChannelAlive()) TheDASource = nullptr;
  UpdateAll();
}

void HandleDone() {
  // The order of the conditions matters: ChannelAlive must hold before the channel's flags are
  // read. The check concerns only an editable wavelength channel that has an output.
  if (!ReadOnly() && PhotometryMode() && ChannelAlive() &&
      (TheDASource->StimToDacFlags & CheckStim::kWavelength) != 0 && TheDASource->DacKind != 0) {
    // The switch holds the checking flag itself: off stays off, on checks.
    if (PgfBase::CheckingEnabled) PgfProcs::EnableChecks();
  }
  // Photometry edits are already in the channel, so closing only has to mark the dialog as done,
  // not cancelled.
  Dialog.done = true;
  Dialog.cancelled = false;
  if (Dialog.open) ModDialog::Hide(Dialog);
}

void DoCancel() {
  // Only fields of the channel are put back; segments added by Expand or removed by Truncate stay
  // as they are. If the channel has gone, nothing is written.
  if (InPgfExtension && ChannelAlive()) {
    TheDASource->PhotoCycles = OldPhotoParams.cycles;
    TheDASource->PhotoCycleSegments = OldPhotoParams.segments;
    TheDASource->RoiCount = OldPhotoParams.rois;
    TheDASource->PhotoAdaptLength = OldPhotoParams.adapt;
  }
  Dialog.done = true;
  Dialog.cancelled = true;
  InPgfExtension = false;
  if (Dialog.open) ModDialog::Hide(Dialog);
}

void CheckNumberOfSegments() {
  if (ModDialog::GetSelectionMode() == 1 || TheDASource == nullptr) return;
  // The new number is already in the channel when this runs, so it is tested there and taken back
  // if refused: with 3 accepted before and 8 entered without enough segments, the field returns to
  // 3.
  if (!EnoughSegments(TheDASource)) {
    Alert::OK("You have not defined enough segments yet!");
    TheDASource->PhotoCycleSegments = lastSegments;
    RedrawItem(kSegmentNo);
    return;
  }
  lastSegments = TheDASource->PhotoCycleSegments;
}

void DoCheckAdapt() {
  // Imaging only switches the cycles item here. Whether adapting is possible is decided at Prime,
  // when the channels have been built from the new values.
  if (ImagingMode()) {
    EnableCycles();
    return;
  }
  if (Adapt())
    CheckAdapt();
  else
    EnableCycles();
}

void CheckAdapt() {
  (void)CheckAllowAdapt(true);  // with report it says itself why adapting is not allowed
  // CheckAllowAdapt clears the flag when it refuses, so this test also ends the work after a
  // refusal.
  if (TheDASource == nullptr || TheDASource->PhotoAdaptLength == 0) return;
  const int32_t cycles = GetMaxCycles(TheSequence, TheDASource);
  if (cycles > 0) {
    // GetMaxCycles has stored the count in the channel. The photometry item is bound to that field
    // and needs only a redraw, while the imaging item shows a copy that must be set. A result of 0
    // leaves the old display.
    if (ImagingMode()) Values.cycles = cycles;
    RedrawItem(kMaxCycles);
  }
}

// Returns the shortest of the channels that are neither wavelength nor camera channels: 2 s and 5
// s give 2 s. With no such channel the result is the largest double, so the test in
// CheckAllowAdapt finds room for a cycle.
double SweepLengthWithoutWavelength(StimulationRecord* sequence) {
  double shortest = std::numeric_limits<double>::max();
  for (int32_t n = 1; n <= Tree::Entries(sequence); ++n) {
    auto* c = static_cast<ChannelRecord*>(Tree::Get(sequence, n));
    if ((c->StimToDacFlags & (CheckStim::kWavelength | CheckStim::kCameraTrigger)) != 0) continue;
    shortest = std::min(shortest, StimDecode::MaxChannelTemplateLength(sequence, c));
  }
  return shortest;
}

bool CheckAllowAdapt(bool report) {
  // Stays TRUE when adapting is off or no channel is set, since there is then nothing to refuse.
  bool allowed = true;
  if (TheSequence != nullptr && TheDASource != nullptr && Adapt()) {
    int32_t outputs = 0, wavelengths = 0;
    for (int32_t n = 1; n <= Tree::Entries(TheSequence); ++n) {
      auto* c = static_cast<ChannelRecord*>(Tree::Get(TheSequence, n));
      // Channels without an output do not count, neither as a partner to adapt to nor as a
      // wavelength channel.
      if (c->DacKind == 0) continue;
      ++outputs;
      if ((c->StimToDacFlags & CheckStim::kWavelength) != 0) ++wavelengths;
    }
    const char* text = nullptr;
    double length = 0.0;
    if (outputs <= 1) {
      allowed = false;
      text = "\"Adapt to Maximal Length\" requires more than one DA-channel.";
    } else if (wavelengths == outputs && Tree::GetEntry(TheDASource) == 1) {
      allowed = false;
      // On failure GetCycleLength shows its own alert if report is set, so text stays null there
      // and the user sees one message, not two.
      text = "\"Adapt to Maximal Length\" is not allowed when all DA channels are for Photometry.";
    } else if (GetCycleLength(TheSequence, TheDASource, report, length)) {
      // A cycle of no length never fits: adapting is not allowed.
      const double cycles = length > 0.0 ? std::floor(SweepLengthWithoutWavelength(TheSequence) / length) : 0.0;
      if (!(cycles > 0.0)) {
        allowed = false;
        text = "\"Adapt to Maximal Length\" not allowed because sweep is shorter than one cycle.";
      }
    } else {
      allowed = false;
    }
    if (!allowed) {
      if (report && text != nullptr) Alert::OK(Strings::CStr::Z(text));
      // The flag is cleared where Adapt reads it, so EnableCycles below makes the cycles item
      // editable again after a refusal.
      if (ImagingMode())
        Values.adapt = 0;
      else
        TheDASource->PhotoAdaptLength = 0;
      RedrawItem(kAdaptMax);
    }
  }
  EnableCycles();
  return allowed;
}

void UpdateChecks() {
  DialogItem* check = It(kCheck);
  // Show hides the switch for a stored sequence, so the read-only text below is normally seen for
  // a read-only pool.
  if (check == nullptr || !check->visible) return;
  if (ReadOnly()) {
    Strings::Assign(Strings::Str(check->text), Strings::CStr::Z("Read only"));
    PgfBase::CheckingEnabled = false;
    Bind(kCheck, &readOnlyShown);
    return;
  }
  Bind(kCheck, &PgfBase::CheckingEnabled);
  // Must precede the choice of text, or a sequence with its own checking off would still be
  // labelled as checked.
  if (TheSequence != nullptr && !TheSequence->Checking) PgfBase::CheckingEnabled = false;
  Strings::Assign(Strings::Str(check->text),
                  Strings::CStr::Z(PgfBase::CheckingEnabled ? "Checking" : "NOT Checking"));
}

void UpdateAll() {
  if (Built() && Dialog.visible) {
    ShowItem(kDone, true);
    // Cancel cannot undo rebuilt channels, so in imaging mode Done takes over its place once the
    // sequence has changed.
    if (ImagingMode()) ShowItem(kCancel, false);
  }
  PgfBase::UpdateEverything(true);
  Redraw();
}

bool ScanItems(int32_t item) {
  // Returning FALSE lets the item act and TRUE stops it. Done and Cancel pass before the other
  // tests, so the window can be closed during an acquisition or on a read-only sequence.
  if (item == kDone || item == kCancel) return false;
  const auto& state = StimBase::State;
  if (state.ProtocolRunning || state.Acquiring) {
    TermIO::WriteLine("Cannot modify pgf-templates: still executing or acquiring... ");
    return true;
  }
  if (Stored()) {
    TermIO::WriteLine("Cannot modify a stored pgf-template.");
    return true;
  }
  if (state.PoolReadOnly) {
    TermIO::WriteLine("Cannot modify a read-only pgf-template.");
    return true;
  }
  // Set before the item acts, so the pool counts as modified even if the entry is refused
  // afterwards. Checking, Expand and Truncate do not set it here.
  if (item != kCheck && item != kExpand && item != kTruncate) StimBase::State.PoolModified = true;
  return false;
}

void AfterFilterEvent(uint8_t& /*code*/, uint8_t& /*character*/, uint8_t& /*modifiers*/) {
  DialogItem* it = It(kCheck);
  // A stored or read-only sequence shows the switch set: it stays still.
  if (!Built() || it == nullptr || !it->visible || PgfBase::CheckingEnabled || ReadOnly()) return;
  const double now = RealTime::GetTime();
  if (now < BlinkTime) return;
  ModDialog::InvertItem(Dialog, kCheck);
  // Limits the inversions to one per half second however often events arrive: after one at 10.0 s,
  // a call at 10.2 s returns early.
  BlinkTime = now + 0.5;
}

bool HideDialog(int32_t /*item*/) {
  // Hiding the window counts as Done, so photometry edits are kept and not rolled back.
  HandleDone();
  return true;
}

bool BroadcastCall(int32_t message) {
  // Message 3 sets the font anew, message 2 the colours of an open dialog, and message 1 only
  // redraws. Redraw does nothing by itself before the window is built.
  if (message == 3) DialogUt::SetFont(Dialog, nullptr);
  if (message == 2 && Dialog.open) DialogUt::SetColors(Dialog, nullptr);
  if (message == 1 || message == 3 || (message == 2 && Dialog.open)) Redraw();
  return true;
}

void FillBinningList() {
  // Labels changed before the window exists are not lost: InitDialog makes the list from the
  // values current at that time.
  if (!Built() || It(kBinIndex) == nullptr) return;
  MakeBinningList();
  RedrawItem(kBinIndex);
}

void InitModule() {
  InPgfExtension = false;
  TheSequence = nullptr;
  TheDASource = nullptr;
  OldPhotoParams = {};
  ShowingReplaySeq = false;
  BlinkTime = 0.0;
  Values = DialogValues{};
  // An open dialog keeps its record, because clearing it would drop the state that
  // ModDialog::Shutdown still needs.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
}

void Shutdown() {
  // The dialog is closed while its record is intact; InitModule comes after it and resets the
  // module's state.
  if (Dialog.open) ModDialog::Shutdown(Dialog);
  InitModule();
}

}  // namespace PhotometryPgf
