// The stimulus editor's Imaging Parameters dialog on the simulated rig (the
// model-9/10 board with the model cell) with the imaging peer on the batch
// link: the user opens the dialog from the editor, types two exposures, the
// cycle, the cycles and the ROIs, clicks Prime and Done; a protocol records
// the sequence. The series waits for the peer's "ExecuteSequence"; the
// camera trigger on DA-2 pulses once a frame (two exposures a cycle), and
// the peer's ROI values become the ROI traces of the recorded sweeps, less
// the backgrounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/IOFiles.h"
#include "photometry/Photometry.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "replay/TreeProcs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "sim/imaging/ImagingPeer.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "tests/photometry/PhotometryRigSupport.h"
#include "tests/protocols/ImagingLinkSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/replay/TraceSamplesSupport.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"

namespace imagingpgfrig {

using namespace rigtest;
using photorigsupport::ClickPgfDialog;
using photorigsupport::EditorInFront;
using photorigsupport::TypePgfDialog;
using Photometry::Params;
namespace P = PhotometryPgf;

constexpr int32_t kFrames = 2, kCycles = 3, kRois = 2, kSweeps = 2;
constexpr double kUnitsPerVolt = 3200.0;

// The camera trigger's level on DA-2 at each change, in board time.
struct Change {
  double time;
  int16_t units;
};
std::vector<Change> gCamera;
void OnAnalog(void*, int32_t, int32_t output, int16_t units, double time) {
  if (output == 2 && (gCamera.empty() || gCamera.back().units != units)) gCamera.push_back({time, units});
}

class ImagingPgfRig : public photorigsupport::PhotometryRigFixture {
 protected:
  void SetUp() override {
    PhotometryRigFixture::SetUp();
    if (HasFatalFailure()) return;
    P::InitImaging();
    auto& s = Setup::Settings;
    s.ImagingKind = 1;
    s.PhotoKind = 0;
    s.HoldOut = 0;
    Photometry::InitParams(Params, 1);
    Photometry::GetTitle();
    Params.DacFilter = 1;
    Params.CameraTrigger = 2;
    Params.Background1 = 100.0;
    Params.Background2 = 50.0;
    Params.CreateRatio = Params.CreateCa = true;
    ASSERT_TRUE(Photometry::CreateTempBuffer(1024));
    gCamera.clear();
    sim.SetAnalogListener(&OnAnalog, nullptr);
    Alert::ClearMessages();
  }
  void TearDown() override {
    sim.SetAnalogListener(nullptr, nullptr);
    imaginglink::EndPeerAndLink(peer);
    P::Shutdown();
    PgfDialog::Shutdown();
    Photometry::Shutdown();
    Setup::Settings.ImagingKind = 0;
    PhotometryRigFixture::TearDown();
  }

  // The link as the Configuration window leaves it for imaging: the
  // polling sender in the batch folder, on the rig's clock, with the peer
  // as receiver.
  void StartLink(bool answerStart = true) {
    const std::string folder = P("batch/");
    imaginglink::UseBatchFolder(folder);
    ImagingPeer::Settings p;
    p.answerStart = answerStart;
    p.folder = folder;
    p.rois = kRois;
    p.framesPerCycle = kFrames;
    p.cyclesPerSweep = kCycles;
    ASSERT_NO_FATAL_FAILURE(imaginglink::StartPeerAndLink(p, peer));
  }
  // One pass of the main loop's link work (the passes are 1 ms of the
  // rig's clock apart; the peer looks at the batch files every 10 ms).
  void Serve() {
    (void)TvnComm::Process();
    if (++passes % 10 == 0) peer->Serve();
    Photometry::PeriodicTask();
  }
  int32_t passes = 0;

  // A flag of a list with marks toggled as the popup toggles it: the
  // entry of flag `bit`, the item's procedure and the editor's refresh.
  static void ChooseFlag(int32_t item, int32_t bit) {
    DialogTypes::DialogRecord& d = PgfDialog::Dialog;
    ModDialog::StoreItemValue(d, item, d.lastValue, false);
    auto& list = DialogTypes::ItemOf(d, item)->part.list;
    ASSERT_NE(list.toggleSet, nullptr);
    ASSERT_GT(list.firstToggle, 0);
    *list.toggleSet = static_cast<uint16_t>(*list.toggleSet ^ (1u << bit));
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(d, item);
    PgfDialog::UpdateIfNeeded();
  }
  // A command line from the imaging application through the program's
  // dispatcher; its reply.
  static std::string Dispatch(const std::string& line) {
    EXPECT_TRUE(BatchComm::SetLine(Strings::CStr::Of(line)));
    BatchComm::OutputString[0] = 0;
    EXPECT_TRUE(TvnComm::Process_TvnCommands());
    return BatchComm::OutputString;
  }
  // A trace's stored 32-bit points as they are in the file.
  static std::vector<float> StoredFloats(const TraceRecord* trace) { return tracesamples::StoredFloats(trace); }

  // The first lines the peer took, shortened.
  std::string PeerLog() const {
    std::string l;
    for (const auto& x : peer->log) l += x.substr(0, 100) + "\n";
    return l;
  }
  // Every sweep of `series` holds the W1 and W2 traces of each ROI with the
  // peer's values less the backgrounds.
  void ExpectRoiTraces(SeriesRecord* series) const {
    ASSERT_EQ(Tree::Entries(series), kSweeps) << Lines();
    for (int32_t s = 1; s <= kSweeps; ++s) {
      auto* sweep = Tree::Get(series, s);
      for (int32_t r = 0; r < kRois; ++r)
        for (int32_t j = 0; j < 2; ++j) {
          SCOPED_TRACE("sweep " + std::to_string(s) + " ROI " + std::to_string(r) + " W" + std::to_string(j + 1));
          const TraceRecord* found = nullptr;
          for (int32_t n = 1; n <= Tree::Entries(sweep); ++n) {
            auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
            if (Photometry::IsImagingTrace(t) && t->SourceNumber == 31 + 5 * r + j) found = t;
          }
          ASSERT_NE(found, nullptr) << Lines() << PeerLog();
          const std::vector<float> got = StoredFloats(found);
          ASSERT_EQ(got.size(), static_cast<size_t>(kCycles));
          for (int32_t c = 0; c < kCycles; ++c)
            EXPECT_NEAR(got[static_cast<size_t>(c)], ImagingPeer::Value(s, c, j, r) - (j == 0 ? 100.0 : 50.0), 1e-3)
                << "cycle " << c;
        }
    }
  }

  std::unique_ptr<ImagingPeer::Peer> peer;
};

TEST_F(ImagingPgfRig, PrimedInTheDialogTheSequenceRecordsCameraFramesAndRoiTraces) {
  StartLink();
  if (HasFatalFailure()) return;
  // "Img", the pool's second sequence: the amplifier's channel alone.
  auto* seq = photorigsupport::AddAmplifierSequence(stimTree, "Img", Tree::Get(step, 1), kHolding);
  seq->NumberSweeps = kSweeps;
  auto* amp = static_cast<ChannelRecord*>(Tree::Get(seq, 1));
  amp->RelevantXSegment = amp->RelevantYSegment = 1;

  // A second channel on DA-2, to be the camera's.
  auto* camera2 = static_cast<ChannelRecord*>(Tree::Create(stimTree, seq));
  PgfPool::FillDefaultChannel(camera2);
  camera2->DacKind = 1;
  camera2->DacChannel = 2;
  camera2->AdcKind = 0;
  camera2->StimToDacFlags = 0;
  auto* flat = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, camera2));
  PgfPool::FillDefaultStimSegment(seq, flat);
  flat->Voltage = 0.0;

  photorigsupport::OpenPgfEditor(2, 2);
  if (HasFatalFailure()) return;
  ASSERT_EQ(PgfDialog::GetCurrentSequence(), seq);
  // The second channel's "use for Camera Trigger" chosen in its
  // stimulus-to-DA list: the editor offers the "Imaging" button.
  ChooseFlag(pgftest::RowItem(2, 12), 7);
  ASSERT_NE(camera2->StimToDacFlags & CheckStim::kCameraTrigger, 0);
  pgftest::ClickEditor(141);  // the editor's "Imaging" button
  ASSERT_TRUE(P::InPgfExtension) << "the button opens the dialog";
  ASSERT_TRUE(P::Dialog.visible);
  TypePgfDialog(P::kWavelength1, "340");
  TypePgfDialog(P::kWavelength2, "380");
  TypePgfDialog(P::kStartWaitTime, "0.01");
  TypePgfDialog(P::kExposureTime1, "0.02");
  TypePgfDialog(P::kExposureTime2, "0.02");
  TypePgfDialog(P::kReadoutTime, "0.05");
  TypePgfDialog(P::kCycleTime, "0.2");
  TypePgfDialog(P::kMaxCycles, "3");
  EXPECT_DOUBLE_EQ(P::Values.exposure[0], 0.02);
  EXPECT_DOUBLE_EQ(P::Values.cycle, 0.2);
  EXPECT_EQ(P::Values.cycles, kCycles);
  ClickPgfDialog(P::kPrime);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  ChannelRecord* camera = nullptr;
  int32_t position = 0;
  ASSERT_TRUE(P::GetTargetDASource(seq, CheckStim::kCameraTrigger, camera, position)) << "Prime built the camera";
  EXPECT_EQ(camera->DacChannel, 2);
  EXPECT_EQ(camera->PhotoCycles, kCycles);
  ClickPgfDialog(P::kDone);
  EXPECT_FALSE(P::Dialog.visible);
  // The regions are drawn in the imaging application, which tells the
  // program their number; the dialog opened again shows it, and Prime
  // builds the ROI channels.
  EXPECT_EQ(Dispatch("ImagingSetSeqROI \"Img\", 2"), "Reply_ImagingSetSeqROI  Done");
  EditorInFront();
  pgftest::ClickEditor(141);
  ASSERT_TRUE(P::Dialog.visible);
  EXPECT_EQ(DialogTypes::ValueAsReal(*DialogTypes::ItemOf(P::Dialog, P::kRoiNo)), kRois);
  EXPECT_EQ(P::Values.cycles, kCycles) << "the dialog reads the primed sequence";
  ClickPgfDialog(P::kPrime);
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  ASSERT_TRUE(P::GetTargetDASource(seq, CheckStim::kCameraTrigger, camera, position));
  EXPECT_EQ(camera->RoiCount, kRois);
  ClickPgfDialog(P::kDone);

  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Img");
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning);
  PassUntilDone(RigClock() + 20.0, [&] { Serve(); });
  // The last values come after the last sweep.
  for (int32_t i = 0; i < 200 && Photometry::Roi.Pending > 0; ++i) {
    RigWait(1e-3);
    Serve();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  bool started = false;
  for (const auto& l : peer->log) started = started || l.rfind("ImagingStartSeq \"Img\", 12, ", 0) == 0;
  EXPECT_TRUE(started) << "the series announced: 2 frames x 3 cycles x 2 sweeps";

  // The camera: a pulse a frame, 6 a sweep.
  int32_t pulses = 0;
  for (size_t i = 1; i < gCamera.size(); ++i) pulses += gCamera[i - 1].units <= kUnitsPerVolt && gCamera[i].units > kUnitsPerVolt;
  EXPECT_EQ(pulses, kFrames * kCycles * kSweeps);

  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr) << Lines();
  ExpectRoiTraces(series);
}

// The series number the application is told is the number the new series
// will carry, by which its ROI values come back: after the Replay tree's
// deletion of series 2 of 3 the series are numbered 1 and 3 (a deletion
// does not renumber), the imaging series recorded next is series 4 and is
// announced as 4, and the application's values fill its ROI traces. (Its
// position plus one, 3, names the old series 3.)
TEST_F(ImagingPgfRig, AfterADeletionTheNewSeriesIsAnnouncedByItsOwnNumber) {
  StartLink();
  if (HasFatalFailure()) return;
  step->NumberSweeps = 1;
  for (int32_t n = 0; n < 3; ++n) Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol()) << Lines();
  auto* group = static_cast<GroupRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 1));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(Tree::Entries(group), 3) << Lines();
  ASSERT_TRUE(StartReplayTree());
  TreeProcs::NewSelection(Tree::Get(group, 2), true);
  Alert::QueueAnswers({1});
  TreeProcs::DeleteIt();
  ASSERT_EQ(Tree::Entries(group), 2) << "series 2 deleted";
  ASSERT_EQ(static_cast<SeriesRecord*>(Tree::Get(group, 2))->SeriesCount, 3);

  // "Img": the amplifier's channel and the imaging channels the sequence
  // builder makes (two exposures, three cycles, two ROIs, two sweeps).
  auto* seq = photorigsupport::AddAmplifierSequence(stimTree, "Img", Tree::Get(step, 1), kHolding);
  seq->NumberSweeps = kSweeps;
  ASSERT_TRUE(P::SetImagingParameters(seq, 340, 380, 0, 0.01, 0.02, 0.02, 0, 0.05, 0.2, false, kCycles, kRois, 1, 0,
                                      true, false));
  char message[256] = {};
  ASSERT_TRUE(P::ExpandImaging(seq, message)) << message;
  while (Tree::Entries(ProtBase::Protocol) > 0) {
    void* event = Tree::Get(ProtBase::Protocol, 1);
    Tree::Delete(protTree, event);
  }
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Img");
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning);
  PassUntilDone(RigClock() + 20.0, [&] { Serve(); });
  for (int32_t i = 0; i < 200 && Photometry::Roi.Pending > 0; ++i) {
    RigWait(1e-3);
    Serve();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  ASSERT_EQ(Tree::Entries(group), 3) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::Get(group, 3));
  EXPECT_EQ(series->SeriesCount, 4);
  const std::string start = "ImagingStartSeq \"Img\", 12, " + std::to_string(group->GroupCount) + ", 4, ";
  bool announced = false;
  for (const auto& l : peer->log) announced = announced || l.rfind(start, 0) == 0;
  EXPECT_TRUE(announced) << PeerLog();
  ExpectRoiTraces(series);
  StopReplayTree();
}

// A protocol waits at its imaging series' event for the application's
// "ExecuteSequence"; the application ends the link instead (nobody answers
// the question that follows). The protocol stops within the link's next
// passes, records nothing and acquires no more; the next run, with the
// application answering, records the series with its ROI traces.
TEST_F(ImagingPgfRig, AProtocolWaitingForTheApplicationStopsWhenItEndsAndTheNextRunRecords) {
  StartLink(false);
  if (HasFatalFailure()) return;
  auto* seq = photorigsupport::AddAmplifierSequence(stimTree, "Img", Tree::Get(step, 1), kHolding);
  seq->NumberSweeps = kSweeps;
  ASSERT_TRUE(P::SetImagingParameters(seq, 340, 380, 0, 0.01, 0.02, 0.02, 0, 0.05, 0.2, false, kCycles, kRois, 1, 0,
                                      true, false));
  char message[256] = {};
  ASSERT_TRUE(P::ExpandImaging(seq, message)) << message;
  while (Tree::Entries(ProtBase::Protocol) > 0) {
    void* event = Tree::Get(ProtBase::Protocol, 1);
    Tree::Delete(protTree, event);
  }
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Img");
  const auto seriesCount = [] {
    auto* group = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 1);
    return group == nullptr ? 0 : Tree::Entries(group);
  };
  const int32_t before = seriesCount();
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning);
  Alert::QueueAnswers({0});  // the application's end: nobody answers
  double endedAt = 0.0;
  PassUntilDone(RigClock() + 5.0, [&] {
    Serve();
    if (!peer->settings.terminate && endedAt == 0.0 && !peer->log.empty()) {
      ASSERT_EQ(StimRun::AqDescr.ProtocolState, 2) << "waiting at the event";
      peer->settings.terminate = true;
      endedAt = RigClock();
    }
  });
  ASSERT_GT(endedAt, 0.0);
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_FALSE(StimBase::State.Acquiring);
  EXPECT_LT(RigClock() - endedAt, 1.0) << "ended within the link's next passes";
  EXPECT_EQ(seriesCount(), before) << "nothing recorded";
  // The next run: the application answering on a new link.
  imaginglink::EndPeerAndLink(peer);
  StartLink(true);
  if (HasFatalFailure()) return;
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning);
  PassUntilDone(RigClock() + 20.0, [&] { Serve(); });
  for (int32_t i = 0; i < 200 && Photometry::Roi.Pending > 0; ++i) {
    RigWait(1e-3);
    Serve();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  ASSERT_EQ(seriesCount(), before + 1) << Lines();
  ExpectRoiTraces(static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2)));
}

}  // namespace imagingpgfrig
