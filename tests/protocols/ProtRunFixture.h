// Shared fixture of the protocol execution tests: a pool of protocols built
// event by event, a sequence pool, a virtual clock for the engine and the
// stand-in sweep cycle, and a trace of the Notebook lines with the time at
// which each was written. Trace events are WriteValue events that write
// their label as a Notebook line.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "acquisition/sweeps/StimRun.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtRunProcs.h"
#include "protocols/ProtTree.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "shell/ControlDialog.h"
#include "acquisition/sweeps/GapFree.h"
#include "protocols/ProtMacros.h"
#include "protocols/editor/ProtProcs.h"
#include "tests/protocols/CycleFake.h"
#include "stimulus/PgfBase.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace runtest {

// A key pressed on the keyboard, as the terminal leaves it for the
// protocol engine.
inline void PressKey(char c) {
  ANSIBase::LastKeyCode = 2;
  ANSIBase::LastCharacter = static_cast<uint8_t>(c);
}

using ProtBase::EventRecord;
using ProtBase::ProtocolRecord;

inline double gNow = 1000.0;
inline double VirtualClock() { return gNow; }

struct TimedLine {
  double time;
  std::string text;
};
inline std::vector<TimedLine>& Timed() {
  static std::vector<TimedLine> lines;
  return lines;
}
inline void ObserveTimed(Strings::CStr line, bool) { Timed().push_back({gNow, Strings::ToStd(line)}); }

// What the sweep set-up stand-in was asked, and its answer.
inline bool gSetupAnswer = true;
inline std::vector<int32_t>& SetupSweeps() {
  static std::vector<int32_t> sweeps;
  return sweeps;
}
inline bool SetupSweepStandIn(Strings::Str, StimulationRecord* stimulation, bool newSeries, int32_t sweepNumber, bool,
                              bool, bool) {
  SetupSweeps().push_back(newSeries ? -sweepNumber : sweepNumber);  // negative: a new series
  if (!gSetupAnswer) return false;
  StimRun::AqDescr.SourceStim = stimulation;
  StimRun::AqDescr.SweepNumber = sweepNumber;
  // A new template sweep starts at its first position.
  if (newSeries || StimRun::AqDescr.ProbeSweepRepeats < StimRun::AqDescr.ProbeSweepRepeat)
    StimRun::AqDescr.ProbeSweepRepeat = 1;
  return true;
}

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    ProtRun::ModuleInit();
    savedClock = ProtRun::Clock;
    ProtRun::Clock = &VirtualClock;
    CycleFake::CycleClock = &VirtualClock;
    ProtRun::SetupSweep = &SetupSweepStandIn;
    ProtRun::Cycle = CycleFake::Calls();
    gNow = 1000.0;
    gSetupAnswer = true;
    SetupSweeps().clear();
    CycleFake::ResetCycle();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.Acquiring = false;
    StimBase::State.NoBoard = true;
    StimBase::AmplOnly = false;
    Setup::Settings.WriteEvents = false;
    Setup::Settings.WipeAtStart = false;
    Setup::Settings.MinWaitTime = 0.1;
    Setup::Settings.BreakStore = false;
    GapFree::SetAcquiring(false);
    ProtProcs::InvalidateLast();
    ANSIBase::LastKeyCode = 0;
    ANSIBase::LastCharacter = 0;
    ControlDialog::RunningAverage = 1;
    ControlDialog::OldRunningAverage = 0;
    ProtRun::InitModule();

    tree = ProtTree::DefineTree();
    ASSERT_NE(tree, nullptr);
    ProtBase::ProtocolTree = tree;
    ProtBase::ProtocolRoot = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(tree, nullptr));
    static const int32_t kSizes[2] = {static_cast<int32_t>(sizeof(StimRootRecord)),
                                      static_cast<int32_t>(sizeof(StimulationRecord))};
    pool = Tree::Define("RunTestPool", 2, kSizes, kSizes, nullptr, nullptr, nullptr);
    PgfBase::PgfPoolRoot = static_cast<StimRootRecord*>(Tree::Create(pool, nullptr));

    NotebookCapture::ClearLines();
    TermIO::AddObserver(&ObserveTimed);
    Timed().clear();
    Alert::ClearMessages();
    Alert::ClearQuestions();
  }

  void TearDown() override {
    TermIO::RemoveObserver(&ObserveTimed);
    if (StimBase::State.ProtocolRunning) ProtRun::StopProtocol();
    ProtRun::StopSeq();
    ProtBase::ResetGlobals();
    PgfBase::PgfPoolRoot = nullptr;
    Tree::Shutdown(pool);
    Tree::Shutdown(tree);
    ProtRun::Clock = savedClock;
    ProtRun::Cycle = ProtRun::StimRunCycle();
    ProtRun::InitModule();
    // A test that plays a gap-free series does not leave it to the next
    // test's rig, which would take its own series for gap-free.
    GapFree::SetAcquiring(false);
  }

  ProtocolRecord* NewProtocol(const char* name) {
    auto* p = static_cast<ProtocolRecord*>(Tree::Create(tree, ProtBase::ProtocolRoot));
    Strings::AssignStd(p->Name, name);
    if (ProtBase::Protocol == nullptr) ProtBase::Protocol = p;
    return p;
  }

  // A new protocol that becomes the current one.
  ProtocolRecord* UseNewProtocol(const std::string& name) {
    ProtBase::Protocol = nullptr;
    ProtBase::Protocol = NewProtocol(name.c_str());
    Timed().clear();
    NotebookCapture::ClearLines();
    return ProtBase::Protocol;
  }

  StimulationRecord* NewSequence(const char* name, int32_t sweeps, double sweepInterval = 0.0, bool noStartWait = true) {
    auto* s = static_cast<StimulationRecord*>(Tree::Create(pool, PgfBase::PgfPoolRoot));
    Strings::AssignStd(s->EntryName, name);
    s->NumberSweeps = sweeps;
    s->SampleInterval = 1e-4;
    s->SweepInterval = sweepInterval;
    s->NoStartWait = noStartWait;
    return s;
  }

  // Appends an event of the kind on the level to protocol p (the current
  // protocol when nil).
  EventRecord* Add(uint8_t kind, int16_t level = 0, ProtocolRecord* p = nullptr) {
    auto* e = static_cast<EventRecord*>(Tree::Create(tree, p != nullptr ? p : ProtBase::Protocol));
    e->Kind = kind;
    e->Level = level;
    ProtASCII::EventToString(*e);
    return e;
  }
  // A trace event: writes `label` as a Notebook line.
  EventRecord* Mark(const char* label, int16_t level = 0, ProtocolRecord* p = nullptr) {
    EventRecord* e = Add(ProtBase::WriteValue, level, p);
    Strings::AssignStd(e->Params.WriteValue.WriteLabel, label);
    e->Params.WriteValue.WriteToNotebook = true;
    e->Params.WriteValue.WriteLineFeed = true;
    return e;
  }
  EventRecord* AddRepeat(int16_t level, int32_t count, uint8_t mode = ProtBase::RepeatCounted, double interval = 0.0,
                         double increment = 0.0) {
    EventRecord* e = Add(ProtBase::Repeat, level);
    e->Params.Repeat.RepeatCount = count;
    e->Params.Repeat.RepeatMode = mode;
    e->Params.Repeat.RepeatInterval = interval;
    e->Params.Repeat.RepeatIncrement = increment;
    return e;
  }
  EventRecord* AddText(uint8_t kind, const char* text, int16_t level = 0, ProtocolRecord* p = nullptr) {
    EventRecord* e = Add(kind, level, p);
    Strings::AssignStd(e->Params.Text.Text1, text);
    return e;
  }
  EventRecord* AddIf(uint8_t kind, int16_t level, uint8_t left, uint8_t op, double compare) {
    EventRecord* e = Add(kind, level);
    e->Params.If.LeftSource = left;
    e->Params.If.IfOperator = op;
    e->Params.If.RightSource = ProtBase::SourceNumber;
    e->Params.If.CompareValue = compare;
    return e;
  }
  EventRecord* AddSeq(uint8_t kind, const char* sequence, int16_t level = 0) {
    EventRecord* e = Add(kind, level);
    Strings::AssignStd(e->Params.Sequence.SequenceName, sequence);
    return e;
  }

  void Start(int32_t first = 0, int32_t last = -2, bool step = false) {
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(first, last == -2 ? ProtBase::LastEvent : last, step, true);
  }

  // Passes of the main loop every `step` seconds until the run and the
  // series are over or `limit` seconds have passed.
  void RunUntilIdle(double limit = 600.0, double step = 0.01) {
    const double end = gNow + limit;
    ProtRun::NextProtocol();
    while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && gNow < end) {
      gNow += step;
      ProtRun::NextProtocol();
    }
  }

  // The trace labels written so far (single letters and words without blanks).
  static std::vector<std::string> Trace() {
    std::vector<std::string> out;
    for (const auto& l : Timed()) {
      if (!l.text.empty() && l.text.find(' ') == std::string::npos && l.text.find(':') == std::string::npos) {
        out.push_back(l.text);
      }
    }
    return out;
  }
  static double TimeOf(const std::string& label, int32_t occurrence = 1) {
    for (const auto& l : Timed()) {
      if (l.text == label && --occurrence == 0) return l.time;
    }
    return -1.0;
  }
  static bool NotebookHas(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  Tree::TreeDescriptor* tree = nullptr;
  Tree::TreeDescriptor* pool = nullptr;
  ProtRun::ClockProc savedClock = nullptr;
};

}  // namespace runtest
