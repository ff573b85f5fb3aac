// Shared fixture of the lock-in tests: the stimulus pool fixture with a
// lock-in sequence (channel 1 plays the wave on DA 0 and records AD 0), a
// data tree with one series, sweep and parent trace, the amplifier-state
// tree with the series' state, and the result traces of every kind; and the
// response of an Rs-(Rm || Cm) cell to the sequence's stimulus, made from
// the cell's complex admittance.
#pragma once

#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "files/AmplTree.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInQ9.h"
#include "records/Vivero.h"
#include "tests/stimulus/StimTestSupport.h"

struct Cell {
  double rs, rm, cm;
  // The cell's admittance at frequency f.
  std::complex<double> Y(double f) const {
    const std::complex<double> membrane(1.0 / rm, 2.0 * std::numbers::pi * f * cm);
    return 1.0 / (rs + 1.0 / membrane);
  }
  double Gdc() const { return 1.0 / (rs + rm); }
};

class LockInTest : public StimTest {
 protected:
  static constexpr double kInterval = 1e-5;
  static constexpr double kCycle = 1e-3;
  static constexpr double kAmplitude = 0.02;
  static constexpr double kHolding = -0.06;

  void SetUp() override {
    StimTest::SetUp();
    LockIn::InitModules();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
    s.LMode = LockInCalc::ModeSineDC;
    s.Calibration = LockInCalc::CalManual;
    s.ManualAttenuation = 1.0;
    s.ManualPhaseShift = 0.0;
    Setup::Settings.LockInOn = true;
    MakeSequence();
    MakeDataTree();
  }
  void TearDown() override {
    LockInCalc::FinishContinuous();
    StimBase::State.DataFile.AmplTree = nullptr;
    StimBase::State.DataFile.AmplRoot = nullptr;
    StimBase::State.DataFile.ViveroTree = nullptr;
    Tree::Shutdown(amplTree_);
    Tree::Shutdown(dataTree_);
    Setup::Settings = Setup::SettingsRecord{};
    LockIn::InitModules();
    StimTest::TearDown();
  }

  // Channel 1: holding -60 mV; segment 1 constant 10 ms, segment 2 the wave
  // (20 ms), segment 3 constant 10 ms; all at -60 mV.
  void MakeSequence() {
    seq_ = AddSequence("LockIn");
    seq_->SampleInterval = kInterval;
    seq_->NumberSweeps = 1;
    seq_->LockInWaves = true;
    chan_ = Chan(seq_, 1);
    chan_->Holding = kHolding;
    chan_->StimToDacFlags |= 8;
    chan_->SineWave = true;
    chan_->SineKind = 2;
    chan_->SineCycle = kCycle;
    chan_->SineAmplitude = kAmplitude;
    chan_->SquareCycle = kCycle;
    chan_->SquarePosAmplitude = kAmplitude;
    chan_->LockInAverage = 1;
    chan_->LockInSkip = 0;
    chan_->LinkedChannel = 1;
    chan_->AdcKind = 1;
    for (int32_t k = 1; k <= 3; ++k) Seg(chan_, k)->Voltage = kHolding;
    Seg(chan_, 2)->SegmentClass = Stim::Sine;
    Seg(chan_, 2)->Duration = 0.02;
  }
  void UseSquare() {
    chan_->SineWave = false;
    chan_->SquareWave = true;
    chan_->SineKind = 0;
    chan_->SquareKind = 2;
    Seg(chan_, 2)->SegmentClass = Stim::Square;
  }

  void MakeDataTree() {
    dataTree_ = DefineTree(kViveroForm, "LockInPul.KD");
    StimBase::State.DataFile.ViveroTree = dataTree_;
    void* root = Tree::Create(dataTree_, nullptr);
    void* group = Tree::Create(dataTree_, root);
    series_ = static_cast<Vivero::SeriesRecord*>(Tree::Create(dataTree_, group));
    series_->AmplStateSeries = 1;
    sweep_ = static_cast<Vivero::SweepRecord*>(Tree::Create(dataTree_, series_));
    sweep_->SweepCount = 1;
    parent_ = AddTrace(1, 0);
    parent_->DataKind |= 8;  // recorded from the current monitor
    parent_->SourceKind = 1;
    parent_->SourceChannel = 1;
    parent_->RecordedChannel = 1;
    parent_->DAChannel = 1;  // the stimulus: channel 1
    parent_->AmplIndex = 1;
    parent_->XInterval = kInterval;
    ASSERT_TRUE(AmplTree::DefineTree(amplTree_));
    StimBase::State.DataFile.AmplTree = amplTree_;
    StimBase::State.DataFile.AmplRoot = Tree::Create(amplTree_, nullptr);
    auto* as = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(amplTree_, StimBase::State.DataFile.AmplRoot));
    as->SeriesNumber = 1;
    state_ = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(amplTree_, as));
    state_->StateNumber = 1;
    state_->Kind = 1;
  }

  // A trace of the sweep with a buffer of n samples.
  Vivero::TraceRecord* AddTrace(int32_t count, int32_t n) {
    auto* t = static_cast<Vivero::TraceRecord*>(Tree::Create(dataTree_, sweep_));
    t->TraceCount = count;
    buffers_.emplace_back(static_cast<size_t>(n), -1.0f);
    SetBuffer(t, buffers_.back());
    return t;
  }
  static void SetBuffer(Vivero::TraceRecord* t, std::vector<float>& b) {
    t->DataPtr = b.empty() ? nullptr : b.data();
    t->DataPoints = t->DataCount = static_cast<int32_t>(b.size());
    t->DataCapacity = static_cast<int32_t>(b.size() * 4);
  }
  // The result traces of every kind, each with room for `points` results.
  void AddResultTraces(int32_t points) {
    for (int32_t kind = 1; kind <= 14; ++kind) {
      Vivero::TraceRecord* t = AddTrace(kind + 1, kind == LockIn::KindAvg ? 100 : points);
      t->DataKind |= 4;
      t->SourceKind = 4;
      t->SourceNumber = static_cast<int16_t>(kind);
      t->DAChannel = 1;
      results_[kind] = t;
    }
  }
  const float* Result(int32_t kind) { return results_[kind]->DataPtr; }

  // The parent trace's samples: the cell's response to the stimulus of the
  // channel (its DC part from the segment level, its periodic part from the
  // admittance at every harmonic of the sampled wave).
  // chain: what the recording adds to the periodic part (gain and phase).
  void FillResponse(const Cell& cell, double vrev = 0.0, bool currentClamp = false, double seconds = 0.04,
                    std::complex<double> chain = 1.0) {
    // The cycle the channel plays (kCycle unless a test set another).
    const double cycleSeconds = chan_->SquareWave ? chan_->SquareCycle : chan_->SineCycle;
    const int32_t n = static_cast<int32_t>(std::lround(cycleSeconds / kInterval));
    const int32_t total = static_cast<int32_t>(std::lround(seconds / kInterval));
    buffers_.emplace_back(static_cast<size_t>(total), 0.0f);
    std::vector<float>& x = buffers_.back();
    SetBuffer(parent_, x);
    const double scale = currentClamp ? 1e-9 : 1.0;
    const double dc = (kHolding - vrev) * cell.Gdc();
    const bool square = chan_->SquareWave;
    std::vector<double> cycle(static_cast<size_t>(n), 0.0);
    // One cycle of the stimulus and the response, harmonic by harmonic.
    std::vector<std::complex<double>> s(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      std::complex<double> sum = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        const double v = square ? (i < n / 2 ? kAmplitude : -kAmplitude)
                                : kAmplitude * std::sin(2.0 * std::numbers::pi * i / n);
        sum += v * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
      }
      s[static_cast<size_t>(k)] = sum * scale;
    }
    const double f0 = 1.0 / cycleSeconds;
    for (int32_t i = 0; i < n; ++i) {
      std::complex<double> r = 0.0;
      for (int32_t k = 1; k < n; ++k) {
        const double f = (k <= n / 2 ? k : k - n) * f0;
        std::complex<double> y = f >= 0 ? cell.Y(f) : std::conj(cell.Y(-f));
        if (currentClamp) y = 1.0 / y;
        y *= f >= 0 ? chain : std::conj(chain);
        r += s[static_cast<size_t>(k)] * y * std::polar(1.0, 2.0 * std::numbers::pi * k * i / n);
      }
      cycle[static_cast<size_t>(i)] = r.real() / n;
    }
    const double base = currentClamp ? (kHolding - vrev) * scale / cell.Gdc() : dc;
    for (int32_t i = 0; i < total; ++i) {
      const bool wave = i >= 1000 && i < 3000;
      x[static_cast<size_t>(i)] = static_cast<float>(base + (wave ? cycle[static_cast<size_t>((i - 1000) % n)] : 0.0));
    }
  }

  bool Compute(bool create = false) {
    return LockInCalc::Compute(seq_, chan_, chan_, series_, sweep_, parent_, create);
  }

  StimulationRecord* seq_ = nullptr;
  ChannelRecord* chan_ = nullptr;
  Tree::TreeDescriptor* dataTree_ = nullptr;
  Tree::TreeDescriptor* amplTree_ = nullptr;
  Vivero::SeriesRecord* series_ = nullptr;
  Vivero::SweepRecord* sweep_ = nullptr;
  Vivero::TraceRecord* parent_ = nullptr;
  AmplTree::AmplStateRecord* state_ = nullptr;
  Vivero::TraceRecord* results_[15] = {};
  std::vector<std::vector<float>> buffers_;
};
