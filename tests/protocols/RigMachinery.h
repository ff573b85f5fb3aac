// The program's sweep and protocol machinery on a simulated rig's virtual
// clock, for the fixtures that record through protocols end to end: the
// modules started, the sample limits, the scratch heap and vector, the real
// sweep cycle storing into the experiment file, the runs' clock and waits on
// the board simulator's clock; a sequence pool and an empty protocol in
// trees of their own; a protocol run to its end; and the stop that leaves
// the next test the state it found.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "acquisition/sweeps/VectorUt.h"
#include "base/Buffer.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "files/FileIO.h"
#include "lockin/LockIn.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtTree.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "shell/ControlDialog.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/records/RecordsTestSupport.h"

namespace rigtest {

// The board simulator whose virtual clock the runs go by.
inline VrlSim* gRig = nullptr;
inline double BoardClock() { return 1000.0 + gRig->Now(); }
inline void BoardWait(double seconds) {
  if (seconds > 0.0) gRig->Advance(seconds);
}
// The runs' clock and wait: the board's own clock, or a clock of the
// test's that stands in for the program's wall clock (a board that follows
// the program's clock itself, as the simulated start's does).
inline double (*gClock)() = &BoardClock;
inline void (*gWait)(double seconds) = &BoardWait;
inline double RigClock() { return gClock(); }
inline void RigWait(double seconds) { gWait(seconds); }

// A new channel of `seq` that stimulates from `holding` through DAC `dac`
// (by way of the amplifier's stimulus scale) and records AD input `adc` in
// `unit`: stored uncompressed, its own segment times, a full-size leak. The
// caller adds its segments.
inline Stim::ChannelRecord* AddRecordingChannel(Tree::TreeDescriptor* stimTree, Stim::StimulationRecord* seq,
                                                int16_t dac, int16_t adc, double holding, const char* unit) {
  auto* ch = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
  ch->DacKind = 1;
  ch->DacChannel = dac;
  ch->Holding = holding;
  ch->AdcKind = 1;
  ch->AdcChannel = adc;
  ch->DoWrite = true;
  ch->CompressionFactor = 1;
  ch->OwnSegTime = true;
  ch->LeakSize = 1.0;
  ch->LinkedChannel = 1;
  ch->StimToDacFlags = StimGen::ApplyStimScale;
  Strings::AssignStd(ch->AdcUnit, unit);
  return ch;
}

// Three stored segments of channel `ch` at `level`: `before` s constant,
// `sine` s of the channel's sine (the lock-in's), `after` s constant.
inline void AddSineBetweenConstants(Tree::TreeDescriptor* stimTree, Stim::ChannelRecord* ch, double level,
                                    double before, double sine, double after) {
  const struct {
    uint8_t cls;
    double duration;
  } segments[] = {{Stim::Constant, before}, {Stim::Sine, sine}, {Stim::Constant, after}};
  for (const auto& g : segments) {
    auto* seg = static_cast<Stim::StimSegmentRecord*>(Tree::Create(stimTree, ch));
    seg->SegmentClass = g.cls;
    seg->StoreKind = Stim::Stored;
    seg->Voltage = level;
    seg->Duration = g.duration;
    seg->DeltaVFactor = 1.0;
    seg->DeltaTFactor = 1.0;
  }
}

// A lock-in entry of `kind` in `seq`, computed from its channel 1 and
// stored at one point per block of `pointsPerBlock` samples (in farads for
// the membrane capacitance, siemens for the conductances).
inline Stim::ChannelRecord* AddLockInEntry(Tree::TreeDescriptor* stimTree, Stim::StimulationRecord* seq, int16_t kind,
                                           int32_t pointsPerBlock = 100) {
  auto* e = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
  e->AdcKind = 4;
  e->AdcChannel = kind;
  e->LinkedChannel = 1;
  e->DoWrite = true;
  e->CompressionMode = 1;
  e->CompressionFactor = pointsPerBlock;
  Strings::Assign(e->AdcUnit, kind == LockIn::KindCM ? "F" : "S");
  return e;
}

struct RigMachinery {
  // Starts the sweep and protocol modules with room for `maxPoints`
  // samples and stimulus points, every stored sweep drawn and written to
  // the file at once, the runs on the rig's clock (gRig). FALSE when the
  // scratch heap could not be made.
  bool StartMachinery(int32_t maxPoints) {
    TreeTools::ModuleInit();
    FileIO::ModuleInit();
    StimRun::ModuleInit();
    ProtRun::ModuleInit();
    ProtASCII::ModuleInit();
    StimBase::State.MaxSamplePoints = maxPoints;
    StimBase::State.MaxStimPoints = maxPoints;
    StimBase::State.DacsAllocated = 5;
    StimBase::State.MaxDigitalOut = 15;
    StimBase::State.ScratchHeap = Buffer::Create("RigScratch.KD", Buffer::OrgHeap);
    if (StimBase::State.ScratchHeap == nullptr) return false;
    scratch.assign(1 << 18, 0);
    StimBase::State.ScratchVector = scratch.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
    StimRun::InitModule();
    StimGen::InitModule();
    StimRun::InitAqDescr();
    TraceBuffer::InitModule();
    StimBase::State.StoreData = true;
    StimBase::State.ShowAlerts = true;
    // Every stored sweep is drawn: the display starts without a last sweep.
    Display::Last = {};
    Display::DisplayWiped = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::AmplOnly = false;
    Setup::Settings.FileFlush = 2;
    Setup::Settings.ADBoard = VrlBase::kVrl18;
    Setup::Settings.MinWaitTime = 0.1;
    ControlDialog::RunningAverage = 1;
    ControlDialog::TriggerItem = false;
    savedStimClock = StimRun::Clock;
    savedStimWait = StimRun::Wait;
    savedProtClock = ProtRun::Clock;
    StimRun::Clock = &RigClock;
    StimRun::Wait = &RigWait;
    ProtRun::Clock = &RigClock;
    ProtRun::Cycle = ProtRun::StimRunCycle();
    ProtRun::SetupSweep = &StimRun::SetupSweep;
    return true;
  }

  // An empty sequence pool in a tree of its own.
  bool NewSequencePool() {
    stimTree = DefineTree(kStimForm, "RigStim.KD");
    if (stimTree == nullptr) return false;
    PgfBase::PgfPoolTree = stimTree;
    PgfBase::PgfPoolRoot = static_cast<Stim::StimRootRecord*>(Tree::Create(stimTree, nullptr));
    return PgfBase::PgfPoolRoot != nullptr;
  }

  // Constant, stored segments of channel `ch`, each a level and a length.
  void AddSteps(Stim::ChannelRecord* ch, std::initializer_list<std::pair<double, double>> steps) {
    for (auto [level, length] : steps) {
      auto* seg = static_cast<Stim::StimSegmentRecord*>(Tree::Create(stimTree, ch));
      seg->SegmentClass = Stim::Constant;
      seg->StoreKind = Stim::Stored;
      seg->Voltage = level;
      seg->Duration = length;
      seg->DeltaVFactor = 1.0;
      seg->DeltaTFactor = 1.0;
    }
  }

  // An empty protocol `name`, the current one, in a protocol tree of its own.
  bool NewProtocol(const char* name) {
    protTree = ProtTree::DefineTree();
    if (protTree == nullptr) return false;
    ProtBase::ProtocolTree = protTree;
    ProtBase::ProtocolRoot = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(protTree, nullptr));
    ProtBase::Protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(protTree, ProtBase::ProtocolRoot));
    Strings::AssignStd(ProtBase::Protocol->Name, name);
    return true;
  }

  // A new last event of the protocol.
  ProtBase::EventRecord* Add(uint8_t kind) {
    auto* e = static_cast<ProtBase::EventRecord*>(Tree::Create(protTree, ProtBase::Protocol));
    e->Kind = kind;
    ProtASCII::EventToString(*e);
    return e;
  }

  // The protocol without events.
  void ClearProtocol() {
    while (Tree::Entries(ProtBase::Protocol) > 0) {
      void* event = Tree::Get(ProtBase::Protocol, 1);
      Tree::Delete(protTree, event);
    }
  }

  // Runs the protocol from its first event to its last on the rig's
  // virtual clock, for at most `limit` seconds of it; whether it started
  // and ended.
  bool RunProtocol(double limit = 30.0) {
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
    if (!StimBase::State.ProtocolRunning) return false;
    const double end = RigClock() + limit;
    ProtRun::NextProtocol();
    while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    return !StimBase::State.ProtocolRunning;
  }

  // Ends a run still going, closes the experiment file, drops the trees and
  // the scratch heap and gives the runs their own clock back.
  void StopMachinery() {
    if (StimBase::State.ProtocolRunning) ProtRun::StopProtocol();
    ProtRun::StopSeq();
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    Display::Last = {};
    ProtBase::ResetGlobals();
    if (protTree != nullptr) Tree::Shutdown(protTree);
    protTree = nullptr;
    PgfBase::PgfPoolRoot = nullptr;
    PgfBase::PgfPoolTree = nullptr;
    if (stimTree != nullptr) Tree::Shutdown(stimTree);
    stimTree = nullptr;
    TraceBuffer::Shutdown();
    StimRun::Shutdown();
    VectorUt::Shutdown();
    Buffer::Delete(StimBase::State.ScratchHeap);
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    StimRun::Clock = savedStimClock;
    StimRun::Wait = savedStimWait;
    ProtRun::Clock = savedProtClock;
    ProtRun::InitModule();
    StimRun::InitAqDescr();
  }

  std::vector<char> scratch;
  Tree::TreeDescriptor* stimTree = nullptr;
  Tree::TreeDescriptor* protTree = nullptr;
  StimRun::ClockProc savedStimClock = nullptr;
  StimRun::WaitProc savedStimWait = nullptr;
  ProtRun::ClockProc savedProtClock = nullptr;
};

}  // namespace rigtest
