// Photometry: the imaging application link, the acquisition hand-shake, the
// ROI data transfer into ROI traces, the recomputation and histogram
// operations; see Photometry.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/sweeps/StimRun.h"
#include "base/Buffer.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/SysLib.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "config/window/SetupDevices.h"
#include "config/window/SetupHardware.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciProcs.h"
#include "files/DataFile.h"
#include "files/DataTempFile.h"
#include "files/FileIO.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "protocols/ProtBase.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "hooks/RemoteLink.h"
#include "replay/TreeProcs.h"
#include "hooks/RunControl.h"
#include "hooks/SettingsCalls.h"
#include "hooks/MenuBar.h"
#include "stimulus/PgfPool.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace Photometry {

using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;
using Vivero::GroupRecord;
using Vivero::SeriesRecord;
using Vivero::SweepRecord;
using Vivero::TraceRecord;

// Receive queue of the link: `Values` holds the oldest value not yet placed at index 0, and
// `Pending` counts them. `Received` and `Processed` count from the start of the series, so in a
// running ROI transfer `Received` equals `Processed` plus `Pending`. A histogram transfer reuses
// the same counters for histograms instead of values.
RoiTransfer Roi{};
// State of the debug generator. `Processed` serves as the count of values already generated for
// the current sweep, and `RoiCount` as the made-up ROI count of an offline run; its buffer fields
// stay empty.
RoiTransfer DebugRoi{};
uint8_t ImagingCommMode = 0;
// Clock time of the next supervision step in PeriodicTask. With 0 the step is due on the next
// pass.
double ImagingReadTime = 0.0;
// Series the running operation is asking for. It is null when no operation runs, and also while a
// group or root selection has not yet led to a marked series.
SeriesRecord* Reload_SeriesPtr = nullptr;
// Tree level of the selection that started the operation: 0 walks the whole root, 1 stays inside
// one group, 2 and above handles the selected series alone.
int32_t Reload_StartLevel = 0;
// Frames requested for the current series. The operation moves on once this many frames have been
// processed.
int32_t Reload_SeriesImages = 0;
// 0 recomputes ROI traces, 1 transfers histograms. It keeps its value after the end, because the
// closing messages still choose their text by it.
uint8_t Reload_Operation = 0;
// State of the operation: 0 finished, 1 request the current series, 2 wait for its data, 3 look
// for the next marked series.
uint8_t Reload_Status = 0;
// Series that receives the incoming histograms, with `Histo_SeqPtr` as its stimulus. Both are set
// together by HistoCreateSeries once everything was created, and cleared together at the end of
// the operation.
SeriesRecord* Histo_SeriesPtr = nullptr;
StimulationRecord* Histo_SeqPtr = nullptr;

namespace {

// Bits of a channel's `StimToDacFlags` by which GetTargetDASource finds the camera channel and the
// wavelength channel of a sequence.
constexpr uint16_t kCameraBit = 0x80;
constexpr uint16_t kWavelengthBit = 0x10;
// Upper limit of `Roi.Pending`, one below the 256 places of `Roi.Values`.
constexpr int32_t kMaxPending = 255;
// Bounds the ROI count written to a camera channel and the rows of the trace table. With five
// columns per region the source numbers run from 31 to 60.
constexpr int32_t kMaxRois = 6;

// An operation is under way (also while its selection is a group or the
// root, before a series was found).
bool operationRunning = false;

double Now() { return StimRun::Clock(); }
std::string Num(int64_t v) { return std::to_string(v); }

// `replace` is handed on to the batch link. Sequence starts, recompute requests and debug echoes
// pass FALSE, while camera commands, version polls, the break and target selections pass TRUE;
// keep that choice when adding a command.
void Send(const std::string& line, bool replace) {
  RemoteLink::WriteToOutFile(Strings::CStr::Of(line), replace);
}

void Debug(const std::string& line) {
  if (DebugMode >= 1) TermIO::WriteLine(Strings::CStr::Of(line));
}

std::string Eng(double v) {
  char text[32] = {};
  Decode::Engineering(v, text, 10);
  return text;
}

std::string Fixed(double v, int32_t width, int32_t decimals) {
  char text[64] = {};
  Decode::Fixed(v, text, width, decimals);
  return text;
}

std::string Int3(int32_t v) {
  char text[32] = {};
  Decode::Integer(v, text, 3);
  return text;
}

bool Acquiring() { return StimBase::State.Acquiring; }

// The partner has stopped answering. The link keeps its time-out flag until
// it is started again, so a partner that answers again (its missed-poll
// count back at 0) no longer counts as gone.
bool PartnerLate() { return RemoteLink::GetTimeout() && RemoteLink::TimeoutCount() > 0; }

bool CommandsAllowed() { return (ImagingActive() || PallixActive()) && !Acquiring(); }

TreeDefs::TreeHandle& Handle() { return StimBase::State.DataFile; }

// The data file's name without folder and extension ("" without a file).
std::string DataFileName(bool onlyWhenStoring) {
  // The start command asks for the name only while data are being stored, whereas requests about
  // existing data need just an open file. Otherwise the partner gets an empty name.
  auto& h = Handle();
  if (onlyWhenStoring ? !FileIO::Storing() : !h.DataFileRec.isOpen) return "";
  char name[256] = {};
  Strings::Assign(name, Strings::CStr(h.DataFileName, sizeof h.DataFileName));
  std::string s = name;
  const size_t slash = s.find_last_of('/');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  Strings::AssignStd(name, s);
  IOBase::StripExtension(name);
  return name;
}

std::string SequenceName(const StimulationRecord* sequence) {
  // The name may fill its field without a terminator, so its length is bounded by the field size.
  return std::string(sequence->EntryName, strnlen(sequence->EntryName, sizeof sequence->EntryName));
}

// Accepts a null sequence, so callers can pass the result of SequenceOfSweep on without a test of
// their own. The outputs are reset first and hold no value from an earlier lookup.
bool CameraSource(StimulationRecord* sequence, ChannelRecord*& channel, int32_t& position) {
  channel = nullptr;
  position = 0;
  return sequence != nullptr && PhotometryPgf::GetTargetDASource(sequence, kCameraBit, channel, position);
}

// `StimIndex` is the 1-based position of the stimulus under `StimRoot`. An index outside the tree
// gives null, which callers treat like a sweep without a stimulus.
StimulationRecord* SequenceOfSweep(const SweepRecord* sweep) {
  auto& h = Handle();
  if (sweep == nullptr || h.StimRoot == nullptr || sweep->StimIndex < 1 || sweep->StimIndex > Tree::Entries(h.StimRoot))
    return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
}

// Positions count from 1. Null for a position past the end is what stops the sweep search in
// CopyImagingDataToTarget, and a null series is accepted as well.
SweepRecord* SweepAt(SeriesRecord* series, int32_t n) {
  if (series == nullptr || n < 1 || n > Tree::Entries(series)) return nullptr;
  return static_cast<SweepRecord*>(Tree::Get(series, n));
}

TraceRecord* TraceAt(SweepRecord* sweep, int32_t n) {
  if (sweep == nullptr || n < 1 || n > Tree::Entries(sweep)) return nullptr;
  return static_cast<TraceRecord*>(Tree::Get(sweep, n));
}

// F x R x C with the numbers clipped so that the product cannot overflow.
int64_t FramesTimes(int64_t a, int64_t b, int64_t c) { return a * b * c; }

}  // namespace

bool ImagingActive() { return Setup::Settings.ImagingKind != 0; }
bool PallixActive() { return Setup::Settings.Pallix; }

// ---------------------------------------------------------------------------
// Launch, version and supervision
// ---------------------------------------------------------------------------

namespace {

// Launches "<name>.app"; on failure asks and returns the answer's result
// (TRUE: stop the link, FALSE: quit). `launched` tells whether it runs.
bool Launch(const std::string& name, bool atStartup, const char* stopButton, void (*stop)(), bool& launched) {
  // Two results come back: the return value is FALSE only for "Quit" at start-up, and `launched`
  // tells whether the application runs. TRUE with `launched` FALSE therefore means that the link
  // was stopped, and the caller must not start supervision.
  launched = false;
  char path[IOBase::PathCapacity] = {};
  // A name too long to complete starts nothing and is said below as a failed start.
  const std::string app = name + ".app";
  const bool named = IOBase::ExtendFileName(Strings::CStr::Of(app), path);
  if (named && SysLib::ApplicationStart(Strings::CStr::Z(path), Strings::CStr::Z(MacEnv::ShortName), true)) {
    launched = true;
    SetupHardware::EnableBatchCommMode(false);
    return true;
  }
  std::string message = std::string("Application \"") + (named ? std::string(path) : app) + "\" failed to start.";
  int32_t answer = 0;
  if (atStartup) {
    message += std::string(Alert::LF) + Alert::LF + "Do you want to stop imaging extension or quit?";
    answer = Alert::Choice(Strings::CStr::Of(message), Strings::CStr::Z("Quit"), Strings::CStr::Z(stopButton),
                           Strings::CStr::Z(""), 0);
    // "Quit" leaves before `stop` is called, so the settings still have imaging or Pallix switched
    // on.
    if (answer == 1) return false;
  } else {
    // After start-up there is a single button, so the answer is not looked at and the link is
    // stopped in any case.
    Alert::Choice(Strings::CStr::Of(message), Strings::CStr::Z(stopButton), Strings::CStr::Z(""),
                  Strings::CStr::Z(""), 0);
  }
  stop();
  return true;
}

}  // namespace

// TRUE does not promise a running application: it is also the result when imaging is off or was
// stopped after a failed launch. The buffer comes before the launch, so a failed allocation leaves
// no application started without its receiver.
bool ImagingStart(bool atStartup) {
  if (!ImagingActive()) return true;
  if (!CreateTempBuffer(1024)) {
    Alert::OK(Strings::CStr::Z("Cannot start Imaging: buffer allocation failed"));
    return false;
  }
  char name[257] = {};
  if (!TellTaleFile::FirstLine(Strings::CStr::Z("ImagingName.On"), name)) Strings::AssignStd(name, "Quorlin");
  // With an empty name nothing is launched, yet supervision starts below, as for an application
  // that is started by other means.
  if (name[0] != 0) {
    bool launched = false;
    if (!Launch(name, atStartup, "Stop Imaging", &SetupDevices::DeactivateImaging, launched)) return false;
    // DeactivateImaging has already run at this point; setting the link mode now would switch
    // supervision on again for a link that is off.
    if (!launched) return true;
  }
  // The new application gets ten seconds before PeriodicTask sends it the first version request.
  ImagingReadTime = Now() + 10.0;
  ImagingCommMode = 1;
  return true;
}

bool PallixStart(bool atStartup) {
  if (!PallixActive()) return true;
  bool launched = false;
  if (!Launch("Pallix", atStartup, "Stop Pallix", &SetupDevices::DeactivatePallix, launched)) return false;
  if (!launched) return true;
  // Pallix shares the mode and the time with the imaging link. PeriodicTask acts on them only
  // while imaging is configured too.
  ImagingReadTime = Now() + 10.0;
  ImagingCommMode = 1;
  return true;
}

void ImagingGetVersion(int32_t& major, int32_t& minor) {
  major = 1;
  minor = 9;
}

void QuorlinCheckVersion(int32_t major, int32_t minor) {
  // The minor number counts only for major version 1: 1.8 is refused, while 1.9, 1.10 and 2.0
  // pass.
  if (major > 1 || (major == 1 && minor >= 9)) return;
  const std::string text =
      "Quorlin Version: " + Num(major) + "x" + Num(minor) + " is too old. Required is at least 1x9.";
  TermIO::WriteAlertLine(Strings::CStr::Of(text));
  Alert::OK(Strings::CStr::Of(text));
  Shutdown();
  Setup::Settings.ImagingKind = 0;
}

// Has two independent parts: moving data on in each call, and the supervision of the link, which
// the time test further down limits to one step in ten seconds.
void PeriodicTask() {
  if (!ImagingActive()) return;
  if (!Acquiring()) {
    // A running operation takes precedence over pending values. Its data are copied by
    // ImagingSetSeriesROI as each message arrives, so here only its state has to advance.
    if (OperationRunning()) {
      ProcessReloadOperation();
    } else if (Roi.Pending > 0 && !Roi.Offline) {
      // Values that could not be copied are dropped. If they stayed pending, each further pass
      // would fail on them again and write the same alert.
      if (!ImagingProcessData(false)) Roi.Pending = 0;
    }
  } else if (DebugMode >= 2) {
    const StimRun::AqDescrRecord& d = StimRun::AqDescr;
    // During acquisition only the generator is served here. `DebugRoi.Processed` is passed by
    // reference and advances with the values generated for this sweep.
    if (d.SourceStim != nullptr) AddDebugData(d.Group, d.Series, d.Sweep, d.Stim, false, DebugRoi.Processed);
  }
  const double now = Now();
  if (now < ImagingReadTime) return;
  switch (ImagingCommMode) {
    case 1:
      ImagingCommMode = 2;
      Send("ImagingGetVersion", true);
      break;
    case 2:
      // Going to state 3 writes the breakdown line once instead of every ten seconds. State 3
      // returns to 2 without a message as soon as the partner answers again.
      if (PartnerLate()) {
        TermIO::WriteAlertLine(Strings::CStr::Z("Imaging: communication breakdown! "));
        ImagingCommMode = 3;
      } else if (!RemoteLink::GetPolling() && DebugMode == 0) {
        Send("ImagingGetVersion", true);
      }
      break;
    case 3:
      if (!PartnerLate()) ImagingCommMode = 2;
      break;
    default: break;
  }
  // Counted from this pass and not from the missed time, so a long pause is followed by one step
  // and not by a burst of them.
  ImagingReadTime = now + 10.0;
}

// Asks up to twice: a restart that fails leads to a second question without the restart button,
// and its answer then goes through the same two tests below.
void ImagingTerminated() {
  if (!ImagingActive()) return;
  int32_t answer = Alert::Choice(Strings::CStr::Z("Imaging program terminated. Do you want:"),
                                 Strings::CStr::Z("Quit"), Strings::CStr::Z("Stop Imaging"),
                                 Strings::CStr::Z("Restart Imaging"), 0);
  if (answer == 3) {
    // The partner's end stopped the link (the remote flag is off): it starts
    // again for the application launched anew, as choosing imaging in the
    // Configuration window starts it before the launch. Without it the
    // restarted application would never hear from this program.
    if (!StimBase::State.RemoteActive) SettingsCalls::ActivateRemote();
    // Outside start-up this is FALSE only when the buffer could not be allocated. An application
    // that does not launch has been reported and deactivated inside Launch and counts as handled.
    if (ImagingStart(false)) {
      Roi.Pending = 0;
      return;
    }
    answer = Alert::Choice(Strings::CStr::Z("Imaging failed to restart. Do you want:"), Strings::CStr::Z("Quit"),
                           Strings::CStr::Z("Stop Imaging"), Strings::CStr::Z(""), 0);
  }
  // VerifyShutdown may come back without ending the program. Imaging is then deactivated all the
  // same, since its partner is gone.
  if (answer == 1) MenuBar::VerifyShutdown();
  if (answer == 1 || answer == 2) SetupDevices::DeactivateImaging();
  // The values came from the application that ended, and no further message will complete their
  // last cycle.
  Roi.Pending = 0;
}

// ---------------------------------------------------------------------------
// Camera commands and the Pallix event
// ---------------------------------------------------------------------------

namespace {
// Single gate of the camera commands below: without a configured partner, or while acquiring, a
// command is dropped without a message and is not sent later.
void Camera(const std::string& line) {
  if (CommandsAllowed()) Send(line, true);
}
}  // namespace

void ImagingSetExposure(double exposure) { Camera("ImagingSetExposure " + Fixed(exposure, 8, 3)); }
void ImagingSetBinning(int32_t binning) { Camera("ImagingSetBinning " + Int3(binning)); }
void ImagingSetFileFormat(int32_t format) { Camera("ImagingSetSnapFormat " + Int3(format)); }
void ImagingTakeSnapshot() { Camera("ImagingSnapshot "); }
void ImagingStartLive() { Camera("ImagingStartLive "); }
void ImagingStopLive() { Camera("ImagingStopLive "); }
void ImagingStartTriggered() { Camera("ImagingStartTrgSnap "); }
void ImagingStopTriggered() { Camera("ImagingStopTrgSnap "); }
void ImagingSetFramerate(double rate) { Camera("ImagingSetFps " + Fixed(rate, 8, 3)); }
void ImagingStartVideo() { Camera("ImagingStartVideo "); }
void ImagingStopVideo() { Camera("ImagingStopVideo "); }

// Exposure and binning go out before the action, so that they are in force for the picture or film
// it starts. Actions outside 1 to 7 only apply the settings.
void ExecutePallixEvent(const ProtBase::PallixParams& p) {
  if (p.PallixSetExposure) ImagingSetExposure(p.PallixExposure);
  if (p.PallixSetBinning) ImagingSetBinning(p.PallixBinning);
  switch (p.PallixAction) {
    case 1:
      // The file format belongs to the actions that take snapshots (1 and 4) and the frame rate to
      // video (6). With another action these settings are ignored even when their flag is set.
      if (p.PallixSetFormat) ImagingSetFileFormat(p.PallixFormat);
      ImagingTakeSnapshot();
      break;
    case 2: ImagingStartLive(); break;
    case 3: ImagingStopLive(); break;
    case 4:
      if (p.PallixSetFormat) ImagingSetFileFormat(p.PallixFormat);
      ImagingStartTriggered();
      break;
    case 5: ImagingStopTriggered(); break;
    case 6:
      if (p.PallixSetFrameRate) ImagingSetFramerate(p.PallixFrameRate);
      ImagingStartVideo();
      break;
    case 7: ImagingStopVideo(); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Debug data generator
// ---------------------------------------------------------------------------

void FillDebugData() {
  // A ramp in which each value equals its own index, so a value copied to the wrong place can be
  // recognised in the trace.
  for (int32_t i = 0; i < 256; ++i) DebugRoi.Values[i] = static_cast<float>(i);
  DebugRoi.TempBuffer = nullptr;
  DebugRoi.TempData = nullptr;
  DebugRoi.TempCapacity = 0;
  DebugRoi.Group = DebugRoi.Series = DebugRoi.RoiCount = 1;
  DebugRoi.Pending = 8;
  DebugRoi.Processed = DebugRoi.Received = 0;
  DebugRoi.Offline = false;
}

// Computes how many values the sweep should have delivered by now and passes on those beyond
// `counter`. Example: 2 frames per cycle, 2 ROIs, cycle 0.1 s, 0.35 s elapsed: 3 cycles are done,
// which makes 12 values; with `counter` at 8 the values 8 to 11 follow.
void AddDebugData(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, StimulationRecord* sequence,
                  bool offline, int32_t& counter) {
  if (group == nullptr || series == nullptr || sweep == nullptr) return;
  // A sweep time of 0 means that the sweep has not started, so there is no elapsed time to derive
  // cycles from.
  if (!offline && sweep->Time == 0.0) return;
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  double cycle = 0.0;
  if (!CameraSource(sequence, camera, position) ||
      !PhotometryPgf::GetCycleLength(sequence, camera, false, cycle) || cycle <= 0.0)
    return;
  const int32_t f = PhotometryPgf::GetFramesPerCycle(sequence, camera);
  const int32_t c = GetCyclesPerSweep(camera);
  int32_t done = c;
  double elapsed = c * cycle;
  if (!offline) {
    elapsed = Now() - sweep->Time;
    // Half a sample interval is added so that a cycle ending right now is not missed through
    // rounding. The result is held between 0 and the cycles of the sweep, since the clock runs on
    // after its last cycle.
    const double d = std::trunc((elapsed + 0.5 * sequence->SampleInterval) / cycle);
    done = d < 0.0 ? 0 : static_cast<int32_t>(std::min<double>(d, c));
  }
  int32_t r = GetRoiCount(camera);
  if (offline) {
    // An offline run invents an ROI count different from that of the sequence, for example 3 in
    // place of 2 or 2 in place of 5. This exercises the adding and deleting of ROI traces, and the
    // count is kept for the rest of the run.
    if (Tree::GetEntry(sweep) == 1 && counter == 0) DebugRoi.RoiCount = r <= 2 ? 3 : 2;
    r = DebugRoi.RoiCount;
  }
  const int64_t perSweep = FramesTimes(done, r, f);
  // Position counted from the start of the series, as ImagingSetSeriesROI expects it. With 2
  // frames, 10 cycles and 2 ROIs a sweep holds 40 values, so sweep 3 with `counter` at 8 starts at
  // offset 88.
  const int64_t offset64 = (Tree::GetEntry(sweep) - 1) * FramesTimes(f, c, r) + counter;
  int64_t n = perSweep - counter;
  int32_t first = counter;
  if (perSweep > 256) {
    TermIO::WriteLine(Strings::CStr::Z("AddDebugData        data overflow"));
    first = 0;
  }
  // The generator holds 256 values: never read past them.
  n = std::min<int64_t>(n, 256 - std::clamp(first, 0, 256));
  // Nothing new since the last call is the normal case here, as a cycle lasts longer than a pass
  // of the event filter. An offset beyond 32 bits cannot be sent.
  if (n < 1 || offset64 > 2147483647) return;
  const int32_t count = static_cast<int32_t>(n);
  const int32_t offset = static_cast<int32_t>(offset64);
  TermIO::WriteLine(Strings::CStr::Of("AddDebugData        " + Num(counter) + " " + Num(c) + " " + Num(done) + " " +
                                      Eng(cycle) + " " + Eng(elapsed) + " - " + Num(r) + " " + Num(offset) + " " +
                                      Num(count) + " " + Num(first)));
  counter += count;
  const float* values = DebugRoi.Values + first;
  // Level 2 hands the values straight to the receiving procedure in this program. From level 3 on
  // they travel over the link as an Echo line, which also exercises the text coding and the
  // parsing.
  if (DebugMode == 2) {
    char result[128] = {};
    // debug echo of the values sent: a refusal is in the reply shown by the debug mode
    (void)ImagingSetSeriesROI(group->GroupCount, series->SeriesCount, offline, r, offset, count, values, result);
  } else if (DebugMode >= 3) {
    std::string line = "Echo ImagingSetSeriesROI " + Num(group->GroupCount) + "," + Num(series->SeriesCount) + "," +
                       (offline ? "1" : "0") + "," + Num(r) + "," + Num(offset) + "," + Num(count) + "," +
                       (SysLib::IsLittleEndian() ? "1" : "0") + "," + Num(8 * count) + ",";
    // Each float has 4 bytes and each byte takes 2 characters: 5 values need 40 characters and the
    // terminator.
    std::vector<char> block(static_cast<size_t>(8 * count + 1), 0);
    // the block holds the 8 * count characters and the 0: the text always fits
    (void)RemoteLink::CharToBinhex(values, Strings::Str(block.data(), static_cast<int32_t>(block.size())), 4 * count);
    line += block.data();
    Send(line, false);
  }
}

// ---------------------------------------------------------------------------
// Acquisition hand-shake
// ---------------------------------------------------------------------------

int32_t GetRoiCount(const ChannelRecord* channel) { return channel == nullptr ? 0 : channel->RoiCount; }

// A camera channel without ROIs still triggers the camera but delivers no values, so it does not
// count here.
bool UseForImaging(StimulationRecord* sequence) {
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  return CameraSource(sequence, camera, position) && GetRoiCount(camera) > 0;
}

// FALSE means that nothing was announced to the partner, either because the sequence has no camera
// channel, because no link is configured, or because the data tree has no group to record into.
bool ImagingSendStartCommand(StimulationRecord* sequence) {
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  if (!CameraSource(sequence, camera, position)) return false;
  if (!ImagingActive() && !PallixActive()) {
    TermIO::WriteAlertLine(Strings::CStr::Z("Stimulus for Imaging: Imaging not active, acquiring without."));
    return false;
  }
  PhotometryPgf::ImagingParams p;
  // a sequence without imaging settings leaves p at its defaults, only echoed below
  (void)PhotometryPgf::GetImagingParameters(sequence, false, p);
  const std::string name = SequenceName(sequence);
  if (DebugMode >= 3) Send("Echo ImagingPrimeSeq \"" + name + "\", ROI=" + Num(GetRoiCount(camera)), false);
  auto& h = Handle();
  if (h.ViveroRoot == nullptr) return false;
  auto* group = static_cast<GroupRecord*>(Tree::SearchLast(h.ViveroRoot, 1));
  if (group == nullptr) return false;
  // The number the series about to be recorded will carry, by which the
  // application's ROI values find it again: one above the last series that
  // stays (a series not stored at the group's end gives way to the new
  // one), 1 in an empty group. Deleting a series does not renumber the
  // others, so a position would name an older series.
  int32_t last = Tree::Entries(group);
  // Example: stored series numbered 1, 2 and 5 give 6, while counting positions would give 4. If
  // the one numbered 5 is not to be stored, the number after 2 is used, which is 3.
  if (last >= 1 && !Tree::GetStore(Tree::Get(group, last))) --last;
  const auto* before = last >= 1 ? static_cast<SeriesRecord*>(Tree::Get(group, last)) : nullptr;
  const int32_t seriesNumber = before != nullptr ? before->SeriesCount + 1 : 1;
  // Counts camera frames and not ROI values: 2 frames per cycle, 50 cycles and 4 sweeps announce
  // 400 frames, whatever the ROI count.
  const int64_t frames = FramesTimes(PhotometryPgf::GetFramesPerCycle(sequence, camera), GetCyclesPerSweep(camera),
                                     sequence->NumberSweeps);
  // One exposure is sent for the whole sequence, the first entry of the settings.
  std::string exposure = Fixed(p.exposure[0], 16, 4);
  Send("ImagingStartSeq \"" + name + "\", " + Num(frames) + ", " + Num(group->GroupCount) + ", " +
           Num(seriesNumber) + ", " + Num(p.binning) + ", " + exposure + ", " + Num(p.rows) + ", \"" +
           DataFileName(true) + "\"",
       false);
  return true;
}

// The generator counts its values per sweep, while `Roi.Processed` counts through the series and
// must not be reset here.
void ImagingSweepStart() { DebugRoi.Processed = 0; }

// The target is cumulative, because the counters of `Roi` run from the start of the series: 2
// frames, 3 ROIs and 10 cycles give 60 values a sweep, so sweep 3 is complete at 180.
// `byProcessed` asks for values already placed in traces instead of merely arrived.
bool ImagingAllFramesAcquired(bool byProcessed) {
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  // Without a camera channel there is nothing to wait for. TRUE keeps the acquisition from
  // hanging, and the same holds for an expected count of 0 below.
  if (!CameraSource(d.Stim, camera, position)) return true;
  const int32_t f = PhotometryPgf::GetFramesPerCycle(d.Stim, camera);
  const int32_t r = GetRoiCount(camera);
  const int32_t c = GetCyclesPerSweep(camera);
  const int32_t sweep = d.Sweep != nullptr ? Tree::GetEntry(d.Sweep) : 0;
  const int64_t expected = FramesTimes(f, r, c) * sweep;
  const int32_t have = byProcessed ? Roi.Processed : Roi.Received;
  const bool all = expected <= 0 || have >= expected;
  Debug("ImagingAllFramesAcquired " + Num(r) + " " + Num(c) + " " + Num(FramesTimes(f, r, c)) + " " + Num(expected) +
        " - " + Num(Roi.Processed) + " " + Num(Roi.Received) + " " + Num(Roi.Pending) +
        (expected <= 0 ? " => no ROIs " : all ? " => all acquired " : " => not finished "));
  return all;
}

bool ImagingSweepAcquired(bool byProcessed) {
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (!ImagingActive() || d.SourceStim == nullptr || d.Sweep == nullptr || d.Stim == nullptr) return true;
  if (ImagingAllFramesAcquired(byProcessed)) return true;
  const double length = StimDecode::SweepTemplateLength(Tree::GetEntry(d.Sweep), d.Stim);
  // The deadline ends the waiting when the partner lost frames or fell silent. A sweep started at
  // 100 s with a length of 2 s and a WaitPeriod of 1 s may end at 103 s even with values missing.
  const double deadline = d.Sweep->Time + length + Params.WaitPeriod;
  const double now = Now();
  Debug("ImagingSweepAcquired: " + Eng(now) + " " + Eng(deadline) + " " + Eng(d.Sweep->Time) + " " + Eng(length));
  return now >= deadline;
}

bool ImagingSeriesAcquired() {
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (!ImagingActive() || d.SourceStim == nullptr || d.Sweep == nullptr || d.Stim == nullptr) return true;
  // Requires the last sweep of the sequence and its values placed in the traces, not just
  // received. After a break the series never counts as complete, however many values came in.
  return StimBase::State.ProgramStatus != StimBase::StatusBreak &&
         Tree::GetEntry(d.Sweep) >= d.Stim->NumberSweeps && ImagingAllFramesAcquired(true);
}

void ImagingStopAcquisition() {
  if (!ImagingActive()) return;
  Roi.Pending = 0;
  Send("ImagingBreak", true);
}

// Tells the partner which camera frame belongs to the selected sweep and time, counted from 0
// through the whole series. Without a selected sweep the frame is 0, the first of the series.
void ImagingTargetSelected(const TraceRecord* trace, double time) {
  if (!ImagingActive() && !PallixActive()) return;
  auto& h = Handle();
  if (h.Group == nullptr || h.Series == nullptr) return;
  // With only a series selected, its first sweep stands in; GetTargetPtrs takes the sequence of a
  // series in the same way.
  StimulationRecord* sequence = h.Sweep != nullptr ? SequenceOfSweep(h.Sweep) : nullptr;
  if (sequence == nullptr) sequence = SequenceOfSweep(SweepAt(h.Series, 1));
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  double cycle = 0.0;
  if (!CameraSource(sequence, camera, position) ||
      !PhotometryPgf::GetCycleLength(sequence, camera, false, cycle) || cycle <= 0.0)
    return;
  int64_t frame = 0;
  if (h.Sweep != nullptr) {
    const int32_t f = PhotometryPgf::GetFramesPerCycle(sequence, camera);
    const int32_t c = GetCyclesPerSweep(camera);
    const double cycles = std::trunc(time / cycle);
    // Example: 2 frames per cycle, 10 cycles per sweep of 0.1 s each, time 0.35 s in sweep 2: 3
    // cycles here plus 10 before give frame 26. The clamp keeps a huge quotient inside the range
    // of the integer cast.
    frame = f * (static_cast<int64_t>(std::clamp(cycles, -1e9, 1e9)) +
                 static_cast<int64_t>(c) * (Tree::GetEntry(h.Sweep) - 1));
    if (IsImagingTrace(trace)) {
      // Source numbers go in fives per ROI: columns 0 to 2 are the wavelength frames, 3 the ratio
      // and 4 calcium. A second wavelength trace turns frame 26 into 27; ratio and calcium point
      // to the first frame of the cycle.
      const int32_t column = (trace->SourceNumber - 31) % 5;
      if (column == 1 || column == 2) frame += column;
    }
  }
  Send("ImagingTargetSelected " + Num(frame) + ", " + Num(h.Group->GroupCount) + ", " + Num(h.Series->SeriesCount) +
           ", \"" + DataFileName(false) + "\"",
       true);
}

bool ImagingSetSeqROI(StimulationRecord* sequence, int32_t count) {
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  if (!ImagingActive() || !CameraSource(sequence, camera, position)) return false;
  // The camera channel carries at most kMaxRois regions, as its builder does.
  camera->RoiCount = std::clamp(count, 0, kMaxRois);
  return true;
}

void ImagingSetRoiRange(double range) {
  Params.RoiRange = range;
  Debug("ImagingSetRoiRange  " + Eng(range));
}

// Looks the target up by the numbers stored in the records, not by tree position, because numbers
// survive the deletion of a neighbour. It stops at the first missing link, names it in `result`,
// and leaves the pointers found so far set.
bool GetTargetPtrs(int32_t group, int32_t series, GroupRecord*& groupPtr, SeriesRecord*& seriesPtr,
                   StimulationRecord*& sequence, ChannelRecord*& channel, int32_t& position, Strings::Str result) {
  groupPtr = nullptr;
  seriesPtr = nullptr;
  sequence = nullptr;
  channel = nullptr;
  position = 0;
  auto& h = Handle();
  if (h.ViveroRoot != nullptr)
    for (int32_t g = 1; g <= Tree::Entries(h.ViveroRoot) && groupPtr == nullptr; ++g) {
      auto* candidate = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, g));
      if (candidate != nullptr && candidate->GroupCount == group) groupPtr = candidate;
    }
  if (groupPtr == nullptr) {
    Strings::AssignStd(result, "group not found");
    return false;
  }
  for (int32_t s = 1; s <= Tree::Entries(groupPtr) && seriesPtr == nullptr; ++s) {
    auto* candidate = static_cast<SeriesRecord*>(Tree::Get(groupPtr, s));
    if (candidate != nullptr && candidate->SeriesCount == series) seriesPtr = candidate;
  }
  if (seriesPtr == nullptr) {
    Strings::AssignStd(result, "series not found");
    return false;
  }
  // The stimulus is taken from the first sweep, so a series that has no sweep yet ends with
  // "stimulus not found".
  sequence = SequenceOfSweep(SweepAt(seriesPtr, 1));
  if (sequence == nullptr) {
    Strings::AssignStd(result, "stimulus not found");
    return false;
  }
  if (!CameraSource(sequence, channel, position)) {
    Strings::AssignStd(result, "imaging channel not found");
    return false;
  }
  return true;
}

// Checks the message, adds its values to a copy of the transfer and then takes the copy over.
// While acquiring, the values wait for ImagingProcessChunk or ImagingProcessData; otherwise they
// go into the stored traces before the reply, so a storage error can still refuse the message.
bool ImagingSetSeriesROI(int32_t group, int32_t series, bool offline, int32_t roiCount, int32_t offset,
                         int32_t valueCount, const float* values, Strings::Str result) {
  Debug("ImagingSetSeriesROI " + Num(roiCount) + " " + Num(offset) + " " + Num(valueCount) + " - " +
        Num(Roi.Processed) + " " + Num(Roi.Received) + " " + Num(Roi.Pending));
  Strings::Clear(result);
  if (!ImagingActive()) {
    Strings::AssignStd(result, "not active");
    return false;
  }
  // Group 0 with series 0 is a request to forget the pending values. It is answered before the
  // lookup, which would report a missing group.
  if (group == 0 && series == 0) {
    Roi.Pending = 0;
    return true;
  }
  GroupRecord* groupPtr = nullptr;
  SeriesRecord* seriesPtr = nullptr;
  StimulationRecord* sequence = nullptr;
  ChannelRecord* channel = nullptr;
  int32_t position = 0;
  if (!GetTargetPtrs(group, series, groupPtr, seriesPtr, sequence, channel, position, result)) return false;
  if (offline && Acquiring()) {
    Strings::AssignStd(result, "offline while acquiring");
    return false;
  }
  if (valueCount < 0 || (valueCount > 0 && values == nullptr)) {
    Strings::AssignStd(result, "buffer overflow");
    return false;
  }
  // Work goes on in a copy, so a refusal further down leaves the running transfer untouched.
  RoiTransfer next = Roi;
  // Offset 0 starts a new transfer and drops whatever was left pending. The values of the earlier
  // target can no longer be completed.
  if (offset == 0) {
    next.Group = group;
    next.Series = series;
    next.RoiCount = roiCount;
    next.Offline = offline;
    next.Pending = next.Received = next.Processed = 0;
  } else {
    // A continuation must match the running transfer and begin where the last message ended: after
    // 100 values only offset 100 is accepted. A lost or repeated message is thus refused instead
    // of shifting later values into wrong cycles.
    const char* conflict = group != Roi.Group                ? "group conflict"
                           : series != Roi.Series            ? "series conflict"
                           : roiCount != Roi.RoiCount        ? "ROI count conflict"
                           : offline != Roi.Offline          ? "offline conflict"
                           : offset != Roi.Received          ? "offset conflict"
                                                             : nullptr;
    if (conflict != nullptr) {
      Strings::AssignStd(result, conflict);
      return false;
    }
  }
  // The values go behind the pending ones: a pending count outside the
  // array (a record left inconsistent by another transfer) would place
  // them outside it, so such a message is refused as well.
  if (next.Pending < 0 || static_cast<int64_t>(next.Pending) + valueCount > kMaxPending) {
    Strings::AssignStd(result, "buffer overflow");
    return false;
  }
  if (valueCount > 0) std::memcpy(next.Values + next.Pending, values, static_cast<size_t>(valueCount) * sizeof(float));
  next.Pending += valueCount;
  next.Received += valueCount;
  // Kept for the case that the copy fails: CopyImagingDataToTarget works on `Roi` directly and may
  // have moved its counters and values by then.
  const RoiTransfer before = Roi;
  Roi = next;
  if (!Acquiring()) {
    int32_t copied = 0;
    char text[128] = {};
    if (!CopyImagingDataToTarget(seriesPtr, sequence, channel, position, roiCount, false, false, nullptr, 0, copied,
                                 text)) {
      // The message is refused: the transfer is as it was before it (the
      // temporary buffer, which the copy may have made larger, stays).
      void* buffer = Roi.TempBuffer;
      float* data = Roi.TempData;
      const int32_t capacity = Roi.TempCapacity;
      Roi = before;
      Roi.TempBuffer = buffer;
      Roi.TempData = data;
      Roi.TempCapacity = capacity;
      Strings::Assign(result, Strings::CStr::Z(text));
      return false;
    }
    // A text with a successful copy is a warning, such as values dropped because their sweep was
    // deleted. The message is accepted, so the text goes to the Notebook and not into the reply.
    if (text[0] != 0) TermIO::WriteAlertLine(Strings::CStr::Z(text));
  }
  // Done with the first message of a transfer only, once it has been accepted, so that the series
  // carries the parameters its values were computed with.
  if (offset == 0) StoreParams(seriesPtr);
  return true;
}

// ---------------------------------------------------------------------------
// Copying ROI values into ROI traces
// ---------------------------------------------------------------------------

namespace {

// Reads a stored trace into one row of the temporary buffer by pointing the record at that row for
// the duration of the load. The record's own data fields are put back whether or not the load
// succeeds; otherwise it would refer to shared memory.
bool LoadRoiTrace(SweepRecord* sweep, TraceRecord* trace, int32_t row, float*& address, Strings::Str text) {
  if (!CreateTempBuffer(std::max(trace->DataPoints, Roi.TempCapacity))) {
    Strings::AssignStd(text, "Imaging buffer allocation failed");
    return false;
  }
  // The buffer is five rows of `TempCapacity` floats, one per column, so the traces of one ROI lie
  // side by side and ratio and calcium can be computed from the first two.
  address = Roi.TempData + static_cast<size_t>(row) * Roi.TempCapacity;
  // Points the load does not deliver stay NaN and do not show values of the trace that used this
  // row before.
  std::fill(address, address + Roi.TempCapacity, std::numeric_limits<float>::quiet_NaN());
  float* ownPtr = trace->DataPtr;
  const Buffer::NamedBuffer ownBuffer = trace->DataOwned;
  const int32_t ownCapacity = trace->DataCapacity;
  const int32_t ownCount = trace->DataCount;
  trace->DataPtr = address;
  trace->DataOwned = nullptr;
  trace->DataCapacity = Roi.TempCapacity * static_cast<int32_t>(sizeof(float));
  // The whole trace, also past what one load gives: it is stored back whole.
  int32_t written = 0;
  const bool ok = trace->DataPoints <= 0 ||
                  DataFile::LoadTraceWindow(sweep, trace, trace->DataPoints, 0, false, false, written);
  trace->DataPtr = ownPtr;
  trace->DataOwned = ownBuffer;
  trace->DataCapacity = ownCapacity;
  trace->DataCount = ok ? trace->DataPoints : ownCount;
  if (!ok) Strings::AssignStd(text, "Error loading imaging data");
  return ok;
}

// The counterpart of LoadRoiTrace: points the record at the row, writes the whole trace back and
// restores the record's own data fields before the result is tested.
bool StoreRoiTrace(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, float* row, Strings::Str text) {
  bool temp = false;
  if (!DataTempFile::UseIt(temp)) return false;
  float* ownPtr = trace->DataPtr;
  const Buffer::NamedBuffer ownBuffer = trace->DataOwned;
  const int32_t ownCapacity = trace->DataCapacity;
  const int32_t ownCount = trace->DataCount;
  trace->DataPtr = row;
  trace->DataOwned = nullptr;
  trace->DataCount = trace->DataPoints;
  trace->DataCapacity = Roi.TempCapacity * static_cast<int32_t>(sizeof(float));
  if (temp) trace->InTempFile = true;
  // The new values can lie outside the old range, so the range is computed again from the row
  // before the trace is stored.
  trace->YRangeKnown = false;
  DataFile::GetTraceYrange(trace, row, trace->DataPoints);
  const bool ok = DataFile::StoreTrace(trace, true, false, true);
  trace->DataPtr = ownPtr;
  trace->DataOwned = ownBuffer;
  trace->DataCapacity = ownCapacity;
  trace->DataCount = ownCount;
  if (!ok) {
    Strings::AssignStd(text, "Error storing imaging data");
    return false;
  }
  auto& h = Handle();
  // The display holds its own copy of a shown sweep. It is reloaded only when this very sweep is
  // selected, so other sweeps cost no reading.
  if (h.Sweep == sweep && h.Series == series && !Display::ReloadTrace(series, sweep, trace)) {
    Strings::AssignStd(text, "Error reloading imaging data");
    return false;
  }
  return true;
}

// ROI r (0-based) x column j: the trace position in the series' sweeps.
using TraceTable = int32_t[kMaxRois][5];

}  // namespace

// Moves the complete cycles in `Roi.Values` into the ROI traces and leaves an incomplete rest
// pending. Values are ordered by cycle, within it by frame, within that by ROI. The sweep being
// acquired is filled in memory, other sweeps through load and store. FALSE leaves the stretch in
// hand unconsumed, so the caller must drop it or roll back.
bool CopyImagingDataToTarget(SeriesRecord* series, StimulationRecord* sequence, ChannelRecord* channel,
                             int32_t position, int32_t roiCount, bool inAcquisition, bool useBuffers,
                             float* const* buffers, int32_t bufferCount, int32_t& copied, Strings::Str result) {
  copied = 0;
  Strings::Clear(result);
  if (roiCount <= 0) return true;
  // Regions beyond the sixth get no trace, but their values are still in the message. The block
  // size therefore uses the full `roiCount` and only the copying loop uses `r`.
  const int32_t r = std::min(roiCount, kMaxRois);
  Roi.RoiCount = roiCount;
  const int32_t f = PhotometryPgf::GetFramesPerCycle(sequence, channel);
  const int32_t c = GetCyclesPerSweep(channel);
  // Values of a sequence without frames or cycles cannot be placed: they
  // wait (and are dropped by a new transfer or a break).
  if (f <= 0 || c <= 0) return true;
  const int32_t block = roiCount * f;
  // Example: 3 ROIs and 2 frames make a block of 6. With 16 values pending 2 cycles can be placed,
  // and 4 values wait for the next message.
  int32_t cyclesPending = Roi.Pending / block;
  if (cyclesPending == 0) return true;
  // An offline recomputation may bring another number of ROIs than was recorded, so the traces are
  // adapted first. `Processed` at 0 limits this to the start of the transfer.
  if (Roi.Offline && Roi.Processed == 0 && !AppendRoiTraces(series, sequence, channel, position, roiCount, result))
    return false;
  SweepRecord* first = SweepAt(series, 1);
  if (first == nullptr) {
    Strings::AssignStd(result, "no sweep found");
    return false;
  }
  TraceTable table{};
  int32_t key = 0;
  for (int32_t p = 1; p <= Tree::Entries(first); ++p) {
    TraceRecord* t = TraceAt(first, p);
    if (!IsImagingTrace(t)) continue;
    const int32_t roi = (t->SourceNumber - 31) / 5;
    const int32_t column = (t->SourceNumber - 31) % 5;
    // Positions found in the first sweep are used for the other sweeps too, which requires the
    // same trace order in all of them. If two traces share a source number, the first is taken.
    if (roi < kMaxRois && table[roi][column] == 0) table[roi][column] = p;
    // The first ROI trace also serves as the key whose `ImagingOffset` tells which frames a sweep
    // covers.
    if (key == 0) key = p;
  }
  if (key == 0) {
    Strings::AssignStd(result, "no ROI trace found");
    return false;
  }
  const double backgrounds[3] = {Params.Background1, Params.Background2, Params.Background3};
  int32_t sweepIndex = 1;
  // Each turn handles one stretch of cycles that lie in a single sweep; a message reaching over a
  // sweep boundary takes several turns.
  while (cyclesPending > 0) {
    SweepRecord* sweep = nullptr;
    bool skip = false;
    // Number of the next frame from the start of the series: 78 processed values of 3 ROIs lead to
    // frame 26.
    const int64_t frame = Roi.Processed / roiCount;
    // `sweepIndex` lives outside the outer loop, since frames only go up and sweeps already passed
    // need no second look.
    for (;; ++sweepIndex) {
      sweep = SweepAt(series, sweepIndex);
      TraceRecord* t = TraceAt(sweep, key);
      // The sweep for these frames does not exist yet. The values stay pending and are tried again
      // by a later call, so this is no error.
      if (sweep == nullptr || t == nullptr) return true;
      // The frame lies before the first frame of this sweep and after the last one of the sweep
      // before it, so its own sweep is gone. Its values are consumed without being stored, or they
      // would block those behind them.
      if (frame < t->ImagingOffset) {
        Strings::AssignStd(result, "Target sweep of ROI got deleted.");
        skip = true;
        break;
      }
      // With an offset of 20, 2 frames per cycle and 10 cycles the sweep covers frames 20 to 39.
      if (frame < static_cast<int64_t>(t->ImagingOffset) + static_cast<int64_t>(f) * c) break;
    }
    // First point to write in the sweep: 78 processed values in blocks of 6 are 13 cycles, and
    // with 10 per sweep that is point 3.
    const int32_t q = (Roi.Processed / block) % c;
    // Stops at the end of the sweep: from point 3 of 10 at most 7 cycles fit, so of 9 pending
    // cycles 2 are left for the next turn.
    const int32_t m = std::min(cyclesPending, c - q);
    const StimRun::AqDescrRecord& d = StimRun::AqDescr;
    // The sweep now being acquired has its data in memory and must not be loaded from or stored to
    // the file here.
    const bool live = inAcquisition && d.SourceStim != nullptr && d.Sweep == sweep;
    if (!skip) {
      for (int32_t roi = 0; roi < r; ++roi) {
        float* dest[5] = {};
        TraceRecord* traces[5] = {};
        for (int32_t j = 0; j < 5; ++j) {
          if (table[roi][j] == 0) continue;
          // A W column takes values only when the cycle has its frame; the
          // values of a column without one belong to other frames and
          // cycles, so its trace stays as it is.
          if (j < 3 && j >= f) continue;
          TraceRecord* t = TraceAt(sweep, table[roi][j]);
          // A trace too short for these points is left out as a whole, so no write goes past its
          // end.
          if (t == nullptr || !IsImagingTrace(t) || t->DataPoints < q + m) continue;
          traces[j] = t;
          if (live) {
            if (useBuffers) {
              if (buffers == nullptr || t->TraceCount < 0 || t->TraceCount >= bufferCount ||
                  buffers[t->TraceCount] == nullptr)
                continue;
              // A chunk buffer takes the new points from its first place on, whereas a trace in
              // memory or in a row takes them at point `q`. Buffers are found by the `TraceCount`
              // of the trace.
              dest[j] = buffers[t->TraceCount];
            } else {
              // `DataCapacity` is in bytes: 10 points need 40.
              if (t->DataPtr == nullptr || t->DataCapacity < static_cast<int32_t>((q + m) * sizeof(float))) continue;
              dest[j] = t->DataPtr + q;
            }
          } else {
            float* row = nullptr;
            // The column number is also the row number, so up to five traces of this ROI are held
            // at the same time until ratio and calcium are done.
            if (!LoadRoiTrace(sweep, t, j, row, result)) return false;
            dest[j] = row + q;
          }
        }
        for (int32_t j = 0; j < 3; ++j) {
          if (dest[j] == nullptr) continue;
          // Example with 3 ROIs and 2 frames: for the second ROI, second wavelength and third
          // cycle the index is 1 + 1 * 3 + 2 * 6 = 16. Each wavelength has its own background,
          // which is subtracted before the ratio is formed.
          for (int32_t i = 0; i < m; ++i)
            dest[j][i] = static_cast<float>(Roi.Values[roi + j * roiCount + i * block] - backgrounds[j]);
          Debug("   copy " + Num(m) + " from " + Num(Roi.Processed + roi + j * roiCount) + " to " + Num(q));
        }
        // Ratio and calcium come from the W1 and W2 frames of the same cycle.
        if (dest[0] != nullptr && dest[1] != nullptr) {
          // Floating-point division: a second wavelength of 0 after background subtraction gives
          // an infinity or NaN in the trace and does not stop the copy.
          if (dest[3] != nullptr)
            for (int32_t i = 0; i < m; ++i) dest[3][i] = dest[0][i] / dest[1][i];
          if (dest[4] != nullptr) ComputeCa(dest[0], dest[1], dest[4], m);
        } else {
          // Without both wavelengths there is nothing to compute, and clearing the targets keeps
          // untouched ratio and calcium rows from being stored back.
          dest[3] = dest[4] = nullptr;
        }
        for (int32_t j = 0; j < 5; ++j) {
          if (dest[j] == nullptr) continue;
          if (live) {
            // Number of new points in each chunk buffer. Only one sweep can be the live one and it
            // gets a single stretch per call, so nothing has to be added up.
            copied = m;
            // The count only grows, so points already present behind this stretch stay valid.
            if (!useBuffers) traces[j]->DataCount = std::max(traces[j]->DataCount, q + m);
          } else if (!StoreRoiTrace(series, sweep, traces[j], dest[j] - q, result)) {
            return false;
          }
        }
      }
    }
    // A skipped stretch is consumed like a copied one, which keeps `Processed` in step with the
    // frame numbers of the partner.
    const int32_t consumed = m * block;
    cyclesPending -= m;
    Roi.Pending -= consumed;
    Roi.Processed += consumed;
    // The rest moves to the front, where the next message is appended behind it. Source and target
    // can overlap, which memmove allows and memcpy does not.
    std::memmove(Roi.Values, Roi.Values + consumed, static_cast<size_t>(Roi.Pending) * sizeof(float));
  }
  Debug("CopyImagingData     " + Num(Roi.Processed) + " " + Num(Roi.Received) + " " + Num(Roi.Pending) + " " +
        (inAcquisition ? "1" : "0"));
  return true;
}

// Hands the acquisition the new points of the running sweep through `buffers` and returns how many
// each of them got. 0 stands for no complete cycle, for no target and for a failed copy; the last
// two write a line to the Notebook when there is a text.
int32_t ImagingProcessChunk(float* const* buffers, int32_t count) {
  if (!ImagingActive() || Roi.Pending <= 0) return 0;
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  StimulationRecord* sequence = nullptr;
  ChannelRecord* channel = nullptr;
  int32_t position = 0;
  char text[128] = {};
  if (!GetTargetPtrs(Roi.Group, Roi.Series, group, series, sequence, channel, position, text)) {
    TermIO::WriteAlertLine(Strings::CStr::Z(text));
    return 0;
  }
  int32_t copied = 0;
  const bool ok = CopyImagingDataToTarget(series, sequence, channel, position, GetRoiCount(channel), true, true,
                                          buffers, count, copied, text);
  if (text[0] != 0) TermIO::WriteAlertLine(Strings::CStr::Z(text));
  Debug("ImagingProcessChunk  " + Num(copied) + " " + Num(Roi.Processed) + " " + Num(Roi.Received) + " " +
        Num(Roi.Pending));
  return ok ? copied : 0;
}

// FALSE only when the copying failed, upon which PeriodicTask drops the pending values. A target
// that cannot be found gives TRUE, so the values stay for a later pass.
bool ImagingProcessData(bool inAcquisition) {
  Debug("ImagingProcessData  " + Num(Roi.Pending));
  if (!ImagingActive() || Roi.Pending <= 0) return true;
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  StimulationRecord* sequence = nullptr;
  ChannelRecord* channel = nullptr;
  int32_t position = 0;
  char text[128] = {};
  if (!GetTargetPtrs(Roi.Group, Roi.Series, group, series, sequence, channel, position, text)) return true;
  int32_t copied = 0;
  // An offline transfer may carry another ROI count than the sequence, so its own count must be
  // used to cut the values into cycles. During acquisition the sequence decides.
  const int32_t r = Roi.Offline ? Roi.RoiCount : GetRoiCount(channel);
  const bool ok =
      CopyImagingDataToTarget(series, sequence, channel, position, r, inAcquisition, false, nullptr, 0, copied, text);
  if (text[0] != 0) TermIO::WriteAlertLine(Strings::CStr::Z(text));
  return ok;
}

// NaN means that the trace has no single wavelength: ratio and calcium combine two, and a sequence
// without a wavelength channel has none to tell.
double ImagingTraceWavelength(const TraceRecord* trace, int32_t sweep, StimulationRecord* sequence) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (!IsImagingTrace(trace)) return nan;
  const int32_t column = (trace->SourceNumber - 31) % 5;
  if (column > 2) return nan;
  ChannelRecord* source = nullptr;
  int32_t position = 0;
  if (sequence == nullptr || !PhotometryPgf::GetTargetDASource(sequence, kWavelengthBit, source, position)) return nan;
  // The wavelength frames sit on every third segment: columns 0, 1 and 2 read segments 3, 6 and 9.
  // AppendRoiTraces tests the same segments to see whether a frame exists.
  StimSegmentRecord* segment = PhotometryPgf::Segment(source, 3 * (column + 1));
  if (segment == nullptr) return nan;
  return StimDecode::SegmentVoltage(sweep, sequence, source, segment, source->Holding);
}

// ---------------------------------------------------------------------------
// ROI traces
// ---------------------------------------------------------------------------

bool CreateTempBuffer(int32_t capacity) {
  // The buffer only grows: a smaller request keeps the present one. Growing discards the old
  // contents, and earlier row addresses become invalid.
  if (Roi.TempCapacity < capacity) DeleteTempBuffer();
  if (Roi.TempBuffer != nullptr) return true;
  // The limit of 16777216 values per row also keeps the byte count in the allocation below within
  // 32 bits.
  if (capacity <= 0 || capacity > (1 << 24)) return false;
  Buffer::NamedBuffer buffer = Buffer::Create(Strings::CStr::Z("ImigingTempBuffer"), Buffer::OrgBlock);
  if (buffer == nullptr) return false;
  void* block = nullptr;
  // Five rows of 4-byte floats are 20 bytes per value of capacity, so 1024 values take 20480
  // bytes.
  Buffer::AllocateBlock(buffer, capacity * 20, block);
  if (block == nullptr) {
    // The named buffer exists already although its block failed. It is removed here because `Roi`
    // never learned of it.
    Buffer::Delete(buffer);
    return false;
  }
  Roi.TempBuffer = buffer;
  Roi.TempData = static_cast<float*>(block);
  Roi.TempCapacity = capacity;
  return true;
}

void DeleteTempBuffer() {
  if (Roi.TempBuffer != nullptr) {
    auto buffer = static_cast<Buffer::NamedBuffer>(Roi.TempBuffer);
    Buffer::Delete(buffer);
  }
  // Cleared together, so a second call finds nothing to delete and the capacity test in
  // CreateTempBuffer starts from 0.
  Roi.TempBuffer = nullptr;
  Roi.TempData = nullptr;
  Roi.TempCapacity = 0;
}

// Sets the description of an ROI trace, not its data, so it also serves to relabel an existing
// trace. `roi` counts from 1 here, while the table in CopyImagingDataToTarget counts from 0.
void FillRoiTrace(SweepRecord* sweep, TraceRecord* trace, StimulationRecord* sequence, ChannelRecord* channel,
                  int32_t roi, int32_t column) {
  const double cycle = PhotometryPgf::GetCycleDuration(sequence, channel);
  int32_t factor = 1, offset = 0;
  PhotometryPgf::GetImagingCompressionFields(sequence, channel, cycle, column + 11, factor, offset);
  const double dt = sequence->SampleInterval;
  // The time axis follows the imaging cycle: one point per `factor` samples. The source number
  // encodes region and column; the ratio (column 3) of ROI 2 gets 31 + 5 + 3 = 39.
  FillImagingTraceFields(sweep, trace, sequence, channel, roi, column + 11, -offset * dt, factor * dt,
                         31 + 5 * (roi - 1) + column);
  double skipped = 0.0;
  trace->TimeOffset = StimDecode::DataDelay(Tree::GetEntry(sweep), sequence, skipped);
  trace->DataKind = static_cast<uint16_t>(trace->DataKind | 4);
  trace->DataFormat = 2;
  int32_t position = 0;
  ChannelRecord* camera = nullptr;
  if (CameraSource(sequence, camera, position)) {
    trace->SourceChannel = position;
    trace->DAChannel = position;
  }
  trace->SourceKind = 4;
  Tree::SetMark(trace, Tree::GetMark(sweep));
  // In a data file that is not writable the trace is labelled with a leading '#'. The test for the
  // first character keeps a second recomputation from adding another one.
  if (!Handle().Writable && trace->Label[0] != '#') {
    char label[32] = {};
    Strings::AssignStd(label, "#" + std::string(trace->Label, strnlen(trace->Label, sizeof trace->Label)));
    // Copies the full size of the label field, which must not exceed the 32 bytes of the local
    // text. A longer name loses its end to the added character.
    std::memcpy(trace->Label, label, sizeof trace->Label);
  }
  DialogUt::Fill_TcKind(trace);
}

namespace {

bool CreateRoiTrace(SweepRecord* sweep, TraceRecord* trace, StimulationRecord* sequence, ChannelRecord* channel,
                    int32_t roi, int32_t column) {
  // The blank trace is written from a local array of 256 values, so longer traces are refused
  // before anything is filled in.
  if (GetCyclesPerSweep(channel) > 256) {
    TermIO::WriteAlertLine(Strings::CStr::Z("Imaging: too many cycles per trace."));
    return false;
  }
  float local[256];
  // The trace starts as NaN throughout, so cycles that never arrive show as missing and not as 0.
  std::fill(std::begin(local), std::end(local), std::numeric_limits<float>::quiet_NaN());
  FillRoiTrace(sweep, trace, sequence, channel, roi, column);
  bool temp = false;
  if (!DataTempFile::UseIt(temp)) return false;
  // The record borrows the local array for the store. It must let go of it before returning, which
  // the lines after the store do for success and failure alike.
  trace->DataPtr = local;
  trace->DataOwned = nullptr;
  trace->DataCapacity = static_cast<int32_t>(sizeof local);
  trace->DataCount = trace->DataPoints = GetCyclesPerSweep(channel);
  trace->DataFirst = 0;
  trace->InTempFile = temp;
  const bool ok = DataFile::StoreTrace(trace, false, false, true);
  if (ok)
    Tree::SetMark(trace, Tree::GetMark(sweep));
  else
    TermIO::WriteAlertLine(Strings::CStr::Z("Imaging: could not store new Trace."));
  trace->DataPtr = nullptr;
  trace->DataCapacity = 0;
  trace->DataCount = 0;
  // Called after the pointer was cleared, so that the release does not touch the local array.
  DataFile::DeallocateTrace(trace);
  return ok;
}

// Handles one column of one ROI in all sweeps. `p` is the position of the trace handled before;
// the next imaging trace behind it is reused under its new meaning, and a trace is appended where
// a sweep has none left.
bool AppendRoiTrace(SeriesRecord* series, StimulationRecord* sequence, ChannelRecord* channel, int32_t& p,
                    int32_t roi, int32_t column, Strings::Str text) {
  int32_t handled = p;
  for (int32_t s = 1; s <= Tree::Entries(series); ++s) {
    SweepRecord* sweep = SweepAt(series, s);
    int32_t found = 0;
    for (int32_t n = p + 1; n <= Tree::Entries(sweep) && found == 0; ++n)
      if (IsImagingTrace(TraceAt(sweep, n))) found = n;
    if (found != 0) {
      // Only the description changes; the old points remain until the transfer overwrites them.
      FillRoiTrace(sweep, TraceAt(sweep, found), sequence, channel, roi, column);
      handled = found;
      continue;
    }
    TraceRecord* trace = nullptr;
    if (!TreeTools::AddTrace(Handle().ViveroTree, sweep, trace, 0) || trace == nullptr) {
      Strings::AssignStd(text, "Imaging: failed to allocate ROI-trace");
      return false;
    }
    if (!CreateRoiTrace(sweep, trace, sequence, channel, roi, column)) {
      // The appended trace goes again: a blank trace left in one sweep
      // would shift the positions the columns share across the sweeps.
      Tree::Delete(Handle().ViveroTree, trace);
      Strings::AssignStd(text, "Imaging: failed to create new ROI-trace");
      return false;
    }
    handled = Tree::Entries(sweep);
  }
  // The position found in the last sweep is handed on for the next column. It stays unchanged when
  // a sweep failed.
  p = handled;
  return true;
}

void DeleteExcessTraces(SeriesRecord* series, int32_t from) {
  for (int32_t s = 1; s <= Tree::Entries(series); ++s) {
    SweepRecord* sweep = SweepAt(series, s);
    // Runs from the end, because deleting a trace moves the ones behind it down by one. Traces
    // that are not imaging traces are kept, even between ROI traces.
    for (int32_t n = Tree::Entries(sweep); n >= from; --n) {
      TraceRecord* t = TraceAt(sweep, n);
      if (IsImagingTrace(t)) {
        DataFile::DeallocateTrace(t);
        Tree::Delete(Handle().ViveroTree, t);
      }
    }
  }
}

}  // namespace

bool AppendRoiTraces(SeriesRecord* series, StimulationRecord* sequence, ChannelRecord* channel, int32_t /*position*/,
                     int32_t roiCount, Strings::Str text) {
  bool exists[5] = {};
  // A wavelength frame exists when its segment, 3, 6 or 9, has a duration other than zero.
  for (int32_t j = 0; j < 3; ++j) exists[j] = PhotometryPgf::DurationNotZero(channel, 3 * (j + 1));
  bool ratio = false, calcium = false;
  TracesToCreate(ratio, calcium);
  // Ratio and calcium are computed from the first two wavelengths, so they need both frames as
  // well as the setting.
  exists[3] = ratio && exists[0] && exists[1];
  exists[4] = calcium && exists[0] && exists[1];
  const int32_t r = std::clamp(roiCount, 0, kMaxRois);
  // The recorded sequence takes the new count, so that later lookups by GetRoiCount agree with the
  // traces now present.
  channel->RoiCount = r;
  int32_t p = 0;
  for (int32_t roi = 1; roi <= r; ++roi)
    for (int32_t j = 0; j < 5; ++j)
      if (exists[j] && !AppendRoiTrace(series, sequence, channel, p, roi, j, text)) return false;
  // Example: an ordinary trace at position 1 and three columns for 2 ROIs use positions 2 to 7. If
  // there were 4 ROIs before, the traces at 8 to 13 are deleted in each sweep.
  DeleteExcessTraces(series, p + 1);
  return true;
}

// ---------------------------------------------------------------------------
// Recomputation and histogram operations
// ---------------------------------------------------------------------------

namespace {

void WriteStatus(const char* text) {
  if (DebugMode < 1) return;
  static const char* const kNames[4] = {"   reload_done  ", "   reload_start ", "   reload_wait  ", "   reload_next  "};
  TermIO::WriteLine(Strings::CStr::Of(std::string(text) + (Reload_Status < 4 ? kNames[Reload_Status] : "   reload_???   ")));
}

// Only prepares the state; the requests are made by ProcessReloadOperation in later passes of
// PeriodicTask. StartRunning and the wait cursor are undone in TerminateReloading, so each way out
// has to lead there.
void StartOperation(uint8_t operation) {
  if (!AllowNewAction()) return;
  RunControl::StartRunning(Strings::CStr::Z(operation == 0 ? "reloading ROI" : "histogram transfer"));
  Mouse::SetWaitCursor();
  auto& h = Handle();
  TreeTools::GetRelatives(h, h.Target);
  Reload_SeriesPtr = h.Series;
  Reload_StartLevel = h.TargetLevel;
  Reload_SeriesImages = 0;
  // An ROI count of 0 marks that no data came yet: the progress then reads -1 frames and cannot
  // pass for a finished series.
  Roi.RoiCount = Roi.Pending = 0;
  DebugRoi.RoiCount = DebugRoi.Processed = 0;
  Reload_Operation = operation;
  // A marked series is requested directly. Otherwise the search for the next marked one begins,
  // which for a selected but unmarked series ends the operation at once.
  Reload_Status = Reload_SeriesPtr != nullptr && Tree::GetMark(Reload_SeriesPtr) ? 1 : 3;
  operationRunning = true;
  (operation == 0 ? ReloadingRois : TransferringHistograms) = true;
  WriteStatus(operation == 0 ? "ReloadROI          " : "GetHistograms      ");
}

bool RequestSeries(SeriesRecord* series, int32_t& frames, bool histogram) {
  StimulationRecord* sequence = SequenceOfSweep(SweepAt(series, 1));
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  if (!CameraSource(sequence, camera, position)) {
    // FALSE ends the whole operation and not just this series, since the state machine goes to 0
    // on it.
    Alert::OK(Strings::CStr::Z(histogram ? "Loading histograms: target DA-channel not found."
                                         : "Relading ROI: target DA-channel not found."));
    return false;
  }
  const int32_t f = PhotometryPgf::GetFramesPerCycle(sequence, camera);
  // What the partner will answer with, in frames: 2 per cycle, 4 sweeps and 50 cycles make 400.
  // ProcessReloadOperation compares its progress with this number.
  frames = static_cast<int32_t>(std::min<int64_t>(
      FramesTimes(f, Tree::Entries(series), GetCyclesPerSweep(camera)), 2147483647));
  auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
  // From debug level 2 on the ROI values come from the built-in generator and the partner is not
  // asked; histograms are requested from it at any level.
  if (histogram || DebugMode < 2) {
    const std::string line = std::string(histogram ? "ImagingComputeHisto \"" : "ImagingRecompute \"") +
                             SequenceName(sequence) + "\", " + Num(frames) + ", " + Num(group->GroupCount) + ", " +
                             Num(series->SeriesCount) + ", \"" + DataFileName(false) + "\"";
    Send(line, false);
    Debug((histogram ? "RequestHistograms   " : "RequestSeriesROI    ") + line);
    return true;
  }
  TermIO::WriteLine(Strings::CStr::Z("RequestSeriesROI - debug"));
  int32_t counter = 0;
  for (int32_t s = 1; s <= Tree::Entries(series); ++s)
    AddDebugData(group, series, SweepAt(series, s), sequence, true, counter);
  return true;
}

}  // namespace

void ReloadROI() { StartOperation(0); }
void GetHistograms() { StartOperation(1); }

bool RequestSeriesROI(SeriesRecord* series, int32_t& frames) { return RequestSeries(series, frames, false); }
bool RequestHistograms(SeriesRecord* series, int32_t& frames) { return RequestSeries(series, frames, true); }

// Walks the tree in order and stops at the next marked series after the current one, which it also
// selects. FALSE leaves the current series and the selection as they are.
bool GetNextSeries() {
  auto& h = Handle();
  if (h.ViveroRoot == nullptr || Reload_StartLevel >= 2) return false;
  SeriesRecord* current = Reload_SeriesPtr;
  // Without a current series the search starts at the first series of the selected group, or of
  // the first group when none is selected.
  GroupRecord* group = current != nullptr ? static_cast<GroupRecord*>(Tree::GetParent(current)) : h.Group;
  int32_t groupIndex = group != nullptr ? Tree::GetEntry(group) : 1;
  int32_t seriesIndex = current != nullptr ? Tree::GetEntry(current) + 1 : 1;
  if (group == nullptr) group = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, 1));
  while (group != nullptr) {
    for (int32_t s = seriesIndex; s <= Tree::Entries(group); ++s) {
      auto* series = static_cast<SeriesRecord*>(Tree::Get(group, s));
      if (series != nullptr && Tree::GetMark(series)) {
        Reload_SeriesPtr = series;
        TreeProcs::MoveSelection(group, series, 2);
        return true;
      }
    }
    // An operation started on a group ends with it; only one started at the root goes on to the
    // following groups.
    if (Reload_StartLevel != 0) return false;
    ++groupIndex;
    seriesIndex = 1;
    group = groupIndex <= Tree::Entries(h.ViveroRoot) ? static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, groupIndex))
                                                        : nullptr;
  }
  return false;
}

// Common end for success, failure and break. The pointers are cleared, so a late histogram message
// finds no series to add to and is refused.
void TerminateReloading() {
  operationRunning = false;
  ReloadingRois = TransferringHistograms = false;
  Reload_SeriesPtr = nullptr;
  Histo_SeriesPtr = nullptr;
  Histo_SeqPtr = nullptr;
  Reload_Status = 0;
  WriteStatus(Reload_Operation == 1 ? "TerminateHistogram " : "TerminateReloading ");
  // The stored traces have changed beneath the display, so its loaded copies are dropped before
  // the last sweep is read again.
  Display::FlushTraces();
  OsciProcs::ReloadLast();
  TreeProcs::UpdateTreeWindow();
  RunControl::StopRunning();
  Mouse::SetArrowCursor();
}

bool OperationRunning() { return operationRunning; }

// Advances the operation by one step per pass. The tests run in the order 2, 3, 1, so one pass can
// finish a series, find the next and request it; only the waiting in state 2 takes further passes.
void ProcessReloadOperation() {
  if (!operationRunning) return;
  const uint8_t status = StimBase::State.ProgramStatus;
  // State 0 skips the steps below and falls through to TerminateReloading at the end, so a break
  // cleans up like a normal end.
  if (status == StimBase::StatusBreak || status == StimBase::StatusQuit) {
    Reload_Status = 0;
    TermIO::WriteAlertLine(Strings::CStr::Z(Reload_Operation == 0 ? "Imaging: Recompute aborted"
                                                                 : "Imaging: Histogram transfer aborted"));
  }
  if (Reload_Status != 0) {
    Mouse::SetWaitCursor();
    // Frames done so far: with 3 ROIs, 400 frames are complete at 1200 processed values.
    // ImagingSetHisto sets the same two fields in histograms and histograms per image, so the
    // division counts images there.
    const int32_t n = Roi.RoiCount > 0 ? Roi.Processed / Roi.RoiCount : -1;
    if (DebugMode >= 1) {
      const bool next = n >= Reload_SeriesImages;
      Debug("PeriodicTask        series_images = " + Num(Reload_SeriesImages) + ", processed = " + Num(n) +
            (next ? " => NEXT" : ""));
      if (next && DebugMode >= 2 && Reload_Status == 2) Reload_Status = 3;
    }
    if (Reload_Status == 2) {
      if (n >= Reload_SeriesImages) Reload_Status = 3;
      WriteStatus("PeriodicTask-1     ");
    }
    if (Reload_Status == 3) {
      if (GetNextSeries()) {
        // Without this reset the finished count of the previous series would be compared with the
        // new one, and a series of equal or smaller length would be skipped as done.
        Roi.RoiCount = 0;
        Reload_Status = 1;
      } else {
        Reload_Status = 0;
      }
      WriteStatus("PeriodicTask-2     ");
    }
    if (Reload_Status == 1) {
      int32_t frames = 0;
      const bool ok = Reload_Operation == 0 ? RequestSeriesROI(Reload_SeriesPtr, frames)
                                            : RequestHistograms(Reload_SeriesPtr, frames);
      Reload_SeriesImages = frames;
      Reload_Status = ok ? 2 : 0;
      WriteStatus("PeriodicTask-3     ");
    }
  }
  if (Reload_Status == 0) TerminateReloading();
}

// ---------------------------------------------------------------------------
// Histograms
// ---------------------------------------------------------------------------

namespace {

// Builds the series for the histograms together with a stimulus record that describes it, one
// channel per histogram of an image. If a part cannot be created, the parts made before are
// deleted again and the two global pointers keep their old values.
bool HistoCreateSeries(int32_t group, int32_t series, int32_t perImage, int32_t binWidth, int32_t bins,
                       Strings::Str text) {
  // The source series is known only while an operation runs, so histograms sent at another time
  // are refused here.
  if (Reload_SeriesPtr == nullptr) {
    Strings::AssignStd(text, "Source series is NIL !");
    return false;
  }
  auto& h = Handle();
  auto* last = h.ViveroRoot != nullptr ? static_cast<GroupRecord*>(Tree::SearchLast(h.ViveroRoot, 1)) : nullptr;
  if (last == nullptr) {
    Strings::AssignStd(text, "There is no Group in the Tree !");
    return false;
  }
  // What the group holds not to be stored (a discarded series, traces kept
  // only for display) goes first, so the histograms follow the stored data;
  // the source series itself is never removed under the operation.
  void* lastSeries = Tree::Get(last, Tree::Entries(last));
  if (lastSeries != Reload_SeriesPtr || Tree::GetStore(lastSeries)) {
    bool changed = false;
    FileIO::RemoveNonStored(last, changed, true);
  }
  SeriesRecord* histo = nullptr;
  if (!TreeTools::AddSeries(h.ViveroTree, last, histo, 0) || histo == nullptr) {
    Strings::AssignStd(text, "Adding series failed !");
    return false;
  }
  Strings::AssignStd(histo->Label, "Histo" + Num(group) + "_" + Num(series));
  // The axis spans all bins: 256 bins of width 16 give a page width of 4096.
  histo->PageWidth = static_cast<double>(binWidth) * bins;
  histo->Time = Reload_SeriesPtr->Time;
  auto* seq = static_cast<StimulationRecord*>(Tree::Create(h.StimTree, h.StimRoot));
  if (seq == nullptr) {
    Tree::Delete(h.ViveroTree, histo);
    Strings::AssignStd(text, "Adding stimulus failed !");
    return false;
  }
  PgfPool::FillDefaultStimulation(seq, Strings::CStr::Z(histo->Label));
  seq->SampleInterval = binWidth;
  // Starts at 0 because ImagingSetHisto counts each sweep as it is added.
  seq->NumberSweeps = 0;
  for (int32_t i = 1; i <= perImage; ++i) {
    (void)i;
    auto* channel = static_cast<ChannelRecord*>(Tree::Create(h.StimTree, seq));
    auto* segment = channel != nullptr ? static_cast<StimSegmentRecord*>(Tree::Create(h.StimTree, channel)) : nullptr;
    if (segment == nullptr) {
      Tree::Delete(h.StimTree, seq);
      Tree::Delete(h.ViveroTree, histo);
      Strings::AssignStd(text, "Adding channel failed !");
      return false;
    }
    PgfPool::FillDefaultChannel(channel);
    channel->PhotoChannel = 0;
    // Without the camera and wavelength bits, and with the photometry kind cleared above, the
    // default channels are not taken for imaging channels when a histogram is selected later.
    channel->StimToDacFlags = static_cast<uint16_t>(channel->StimToDacFlags & ~(kCameraBit | kWavelengthBit));
    PgfPool::FillDefaultStimSegment(seq, segment);
    segment->Duration = static_cast<double>(binWidth) * bins;
  }
  Histo_SeriesPtr = histo;
  Histo_SeqPtr = seq;
  return true;
}

}  // namespace

// Adds the histograms of one message: a sweep per image, a trace per ROI. Example with 3 per
// image: a message that starts at 4 puts its first histogram into the second sweep as its second
// trace. An error midway leaves the traces stored before it in place.
bool ImagingSetHisto(int32_t group, int32_t series, int32_t total, int32_t first, int32_t perImage,
                     int32_t inMessage, int32_t binWidth, int32_t bins, double yRange, const int32_t* counts,
                     Strings::Str result) {
  Debug("ImagingSetHisto " + Num(total) + " " + Num(first) + " " + Num(inMessage) + " - " + Num(Roi.Processed) + " " +
        Num(Roi.Received) + " " + Num(Roi.Pending));
  Strings::Clear(result);
  if (!ImagingActive()) {
    Strings::AssignStd(result, "not active");
    return false;
  }
  if (Acquiring()) {
    Strings::AssignStd(result, "acquiring");
    return false;
  }
  if (perImage < 1 || bins < 1 || inMessage < 1 || counts == nullptr) {
    Strings::AssignStd(result, "Adding trace failed !");
    return false;
  }
  // Histograms are numbered from 0 to total - 1: an index outside them
  // would store nothing and leave a pending count below 0.
  if (first < 0 || first >= total) {
    Strings::AssignStd(result, "histogram index out of range");
    return false;
  }
  // Histogram 0 opens a new series; later messages continue the one it created and are refused
  // when there is none.
  if (first == 0) {
    if (!HistoCreateSeries(group, series, perImage, binWidth, bins, result)) return false;
  } else if (Histo_SeriesPtr == nullptr) {
    Strings::AssignStd(result, "No histogram series !");
    return false;
  }
  auto& h = Handle();
  // A message may begin in the middle of an image, so the last sweep is continued. In a new series
  // this is null, and the loop adds the first sweep.
  SweepRecord* sweep = SweepAt(Histo_SeriesPtr, Tree::Entries(Histo_SeriesPtr));
  std::vector<float> values(static_cast<size_t>(bins));
  int32_t i = first;
  // Also stops at `total`, so a message that announces more histograms than remain stores only
  // those that belong.
  for (int32_t k = 0; k < inMessage && i < total; ++k, ++i) {
    if (i % perImage == 0 || sweep == nullptr) {
      SweepRecord* added = nullptr;
      if (!TreeTools::AddSweep(h.ViveroTree, Histo_SeriesPtr, added, 0) || added == nullptr) {
        Strings::AssignStd(result, "Adding sweep failed !");
        return false;
      }
      // Links the sweep to the new stimulus by its position in the tree, the way SequenceOfSweep
      // finds it again.
      added->StimIndex = Tree::GetEntry(Histo_SeqPtr);
      added->Time = Histo_SeriesPtr->Time;
      ++Histo_SeqPtr->NumberSweeps;
      ++Histo_SeriesPtr->NumberSweeps;
      sweep = added;
    }
    TraceRecord* trace = nullptr;
    if (!TreeTools::AddTrace(h.ViveroTree, sweep, trace, 0) || trace == nullptr) {
      Strings::AssignStd(result, "Adding trace failed !");
      return false;
    }
    Strings::AssignStd(trace->Label, "ROI_" + Num(Tree::GetEntry(trace)));
    trace->DataKind = static_cast<uint16_t>(trace->DataKind | 4);
    trace->DataFormat = 2;
    trace->SourceChannel = 1;
    trace->SourceKind = 4;
    Strings::Clear(trace->XUnit);
    Strings::Clear(trace->YUnit);
    trace->XInterval = binWidth;
    trace->YRange = yRange;
    DialogUt::Fill_TcKind(trace);
    // The counts of a message lie one histogram after the other: bin 5 of its third histogram,
    // with 256 bins each, is at 2 * 256 + 5 = 517.
    for (int32_t b = 0; b < bins; ++b) values[static_cast<size_t>(b)] = static_cast<float>(counts[k * bins + b]);
    trace->DataPtr = values.data();
    trace->DataOwned = nullptr;
    trace->DataCapacity = bins * static_cast<int32_t>(sizeof(float));
    trace->DataCount = trace->DataPoints = bins;
    const bool ok = StoreToDisk(trace, false, result);
    // The values belong to the local vector, which the next histogram overwrites. The record lets
    // go of them before the result is tested, so an early return leaves no pointer behind.
    trace->DataPtr = nullptr;
    trace->DataCapacity = trace->DataCount = 0;
    if (!ok) return false;
  }
  // The histogram transfer takes the record over: the counts are its own
  // from now on, so a ROI transfer it interrupted cannot be continued (a
  // non-zero offset finds no group to continue).
  Roi.Group = Roi.Series = 0;
  Roi.RoiCount = perImage;
  Roi.Processed = Roi.Received = i;
  // Histograms still to come, not values waiting in `Roi.Values`. PeriodicTask does not try to
  // copy them as ROI data, because a running operation takes its other branch.
  Roi.Pending = total - i;
  return true;
}

// ---------------------------------------------------------------------------
// Module state
// ---------------------------------------------------------------------------

void ShutdownLink() {
  DeleteTempBuffer();
  // Mode 0 has no case in the supervision of PeriodicTask, so no more requests are sent until a
  // start sets mode 1.
  ImagingCommMode = 0;
}

void InitImagingLink() {
  Roi.RoiCount = Roi.Pending = 0;
  Roi.Processed = Roi.Received = 0;
  // The buffer fields are cleared, not the buffer deleted: at start there
  // is none, and a test's buffer heap may be gone with its fixture.
  Roi.TempBuffer = nullptr;
  Roi.TempData = nullptr;
  Roi.TempCapacity = 0;
  ImagingCommMode = 0;
  ImagingReadTime = 0.0;
  Reload_SeriesPtr = nullptr;
  Reload_StartLevel = Reload_SeriesImages = 0;
  Reload_Operation = Reload_Status = 0;
  Histo_SeriesPtr = nullptr;
  Histo_SeqPtr = nullptr;
  FillDebugData();
}

}  // namespace Photometry
