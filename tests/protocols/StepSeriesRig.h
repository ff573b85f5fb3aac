// The simulated rig (ProtRunRigFixture.h) for runs that record series of a
// voltage step on the model cell and check what the experiment keeps: every
// stored sweep, read back from the data file, holds the cell's current.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/protocols/ProtRunRigFixture.h"
#include "ui/windows/Alert.h"

namespace rigtest {

// A sweep: 10 ms at -70 mV, 50 ms at 0 mV, 10 ms at -70 mV, every 100 us:
// 700 samples of 2 bytes.
inline constexpr int32_t kPoints = 700;
inline constexpr double kStep = 0.07;
// The cell of the rig (10 GOhm seal, 5 MOhm access, 500 MOhm membrane): the
// step's steady current.
inline constexpr double kSteady = kStep / (5e6 + 500e6) + kStep / 10e9;

class StepSeriesRig : public ProtRunRigFixture {
 protected:
  void TearDown() override {
    // The experiment lets go of its files before the rig (or a disk) goes.
    if (StimBase::State.ProtocolRunning) ProtRun::StopProtocol();
    ProtRun::StopSeq();
    FileIO::CloseFiles(false);
    ProtRunRigFixture::TearDown();
  }

  // A sequence of `sweeps` sweeps on the cell's channel: a step from the
  // holding level to 0 mV.
  void AddSequence(const char* name, int32_t sweeps) {
    Sequence(name, sweeps, {{kHolding, 0.01}, {kHolding + kStep, 0.05}, {kHolding, 0.01}});
  }

  // The protocol: one Series event of `sequence`.
  void SeriesEvent(const char* sequence) {
    ClearProtocol();
    auto* e = Add(ProtBase::Series);
    Strings::Assign(e->Params.Sequence.SequenceName, Strings::CStr::Z(sequence));
  }
  // Runs one Series event of `sequence`.
  bool RecordSeries(const char* sequence) {
    SeriesEvent(sequence);
    return RunProtocol(120.0);
  }

  // The sweeps of every series of the open experiment, each checked to hold
  // one trace of `points` points of the cell's step response as its data
  // file stores it. With cutShort the last sweep of a series may hold fewer
  // (a long sweep stopped by the failure keeps what reached the file).
  std::vector<int32_t> SeriesRead(int32_t points = kPoints, bool cutShort = false) {
    std::vector<int32_t> counts;
    void* root = StimBase::State.DataFile.ViveroRoot;
    for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
      void* group = Tree::Get(root, g);
      for (int32_t n = 1; n <= Tree::Entries(group); ++n) {
        void* series = Tree::Get(group, n);
        const int32_t sweeps = Tree::Entries(series);
        counts.push_back(sweeps);
        for (int32_t w = 1; w <= sweeps; ++w) {
          SCOPED_TRACE("series " + std::to_string(n) + " sweep " + std::to_string(w));
          auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
          auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
          const bool shorter = cutShort && w == sweeps && trace != nullptr && trace->DataPoints < points;
          if (Tree::Entries(sweep) != 1 || (trace->DataPoints != points && !shorter)) {
            ADD_FAILURE() << "not one trace of " << points << " points";
            continue;
          }
          const std::vector<double> samples = StoredSamples(trace);
          if (samples.size() != static_cast<size_t>(trace->DataPoints)) {
            ADD_FAILURE() << samples.size() << " samples in the file";
            continue;
          }
          if (samples.size() < 600) continue;
          // The last fifth of the step against the last fifth before it.
          auto mean = [&](int32_t from, int32_t to) {
            double sum = 0;
            for (int32_t i = from; i < to; ++i) sum += samples[static_cast<size_t>(i)];
            return sum / (to - from);
          };
          EXPECT_NEAR(mean(500, 600) - mean(80, 100), kSteady, 0.1 * kSteady);
          // After the step the cell is back at the holding current: samples
          // that never came (zeros, or what a buffer held before) do not
          // pass for the sweep's end.
          if (samples.size() == static_cast<size_t>(points)) {
            EXPECT_NEAR(mean(points - 80, points), mean(80, 100), 0.1 * kSteady);
          }
        }
      }
    }
    return counts;
  }

  // The Notebook's lines and the alerts shown.
  std::string Messages() const {
    std::string out = Lines();
    for (const std::string& m : Alert::Messages()) out += "\n[alert] " + m;
    return out;
  }
  bool Said(const std::string& text) const {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    for (const std::string& m : Alert::Messages()) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace rigtest
