// Shared fixture of the chirp tests: the stimulus pool fixture with a
// spectroscopy sequence (channel 1 plays the chirp on DA 0 and records AD 0,
// channels 2..9 ask for the result kinds 21..28), a data tree with one
// series, sweep and parent trace, and the response of a linear element to
// the chirp made from its complex admittance at every harmonic of the
// segment.
#pragma once

#include <complex>
#include <functional>
#include <numbers>
#include <vector>

#include "electrochem/chirp/Chirp.h"
#include "records/Vivero.h"
#include "tests/stimulus/StimTestSupport.h"

// An electrochemical cell: solution resistance rs in series with the
// charge-transfer resistance rct parallel to the double-layer capacitance.
struct Cell {
  double rs, rct, cdl;
  std::complex<double> Z(double f) const {
    const std::complex<double> jw(0.0, 2.0 * std::numbers::pi * f * rct * cdl);
    return rs + rct / (1.0 + jw);
  }
  std::complex<double> Y(double f) const { return 1.0 / Z(f); }
};

// One period of the response of an element of transfer function h(f) to a
// periodic stimulus v (one period, sample interval dt) as a band-limited
// recording samples it: the DA converter holds each sample (the hold's
// sin(x)/x and half-sample delay at every harmonic), and the interface's
// sample i holds the response at the end of stimulus sample i (`delay`
// samples later than that).
inline std::vector<double> PeriodicResponse(const std::vector<double>& v, double dt,
                                            const std::function<std::complex<double>(double)>& h,
                                            int32_t delay = 0) {
  const int32_t n = static_cast<int32_t>(v.size());
  std::vector<std::complex<double>> s(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += v[static_cast<size_t>(i)] * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
    s[static_cast<size_t>(k)] = sum;
  }
  std::vector<double> cycle(static_cast<size_t>(n));
  const double f0 = 1.0 / (n * dt);
  for (int32_t i = 0; i < n; ++i) {
    std::complex<double> r = s[0] * h(0.0);
    for (int32_t k = 1; k < n; ++k) {
      const double f = (k <= n / 2 ? k : k - n) * f0;
      const std::complex<double> y = f >= 0 ? h(f) : std::conj(h(-f));
      const double x = std::numbers::pi * (k <= n / 2 ? k : k - n) / n;
      const std::complex<double> hold = std::sin(x) / x * std::polar(1.0, -x);
      r += s[static_cast<size_t>(k)] * y * hold * std::polar(1.0, 2.0 * std::numbers::pi * k * (i + 1 - delay) / n);
    }
    cycle[static_cast<size_t>(i)] = r.real() / n;
  }
  return cycle;
}

class ChirpTest : public StimTest {
 public:
  static constexpr double kInterval = 1e-5;
  static constexpr int32_t kPoints = 1024;
  static constexpr double kAmplitude = 0.01;

  void SetUp() override {
    StimTest::SetUp();
    Chirp::InitModules();
    Setup::Settings.SpectroscopyOn = true;
    MakeSequence();
    MakeDataTree();
  }
  void TearDown() override {
    StimBase::State.DataFile.ViveroTree = nullptr;
    Tree::Shutdown(dataTree_);
    Chirp::InitModules();
    Setup::Settings = Setup::SettingsRecord{};
    StimTest::TearDown();
  }

  // Channel 1: three chirp segments of kPoints samples, min. points per
  // cycle 4, one chirp skipped; channels 2..9 the result kinds.
  void MakeSequence() {
    seq_ = AddSequence("Chirp");
    seq_->SampleInterval = kInterval;
    seq_->NumberSweeps = 1;
    seq_->ChirpWaves = true;
    da_ = Chan(seq_, 1);
    da_->Holding = 0.0;
    da_->StimToDacFlags |= Chirp::kUseForSpectroscopy;
    da_->ChirpWave = true;
    da_->ChirpKind = Chirp::ModeSpectroscopy;
    da_->ChirpMinPoints = 4;
    da_->ChirpAmplitude = kAmplitude;
    da_->ChirpSkip = 1;
    da_->LinkedChannel = 1;
    da_->AdcKind = 1;
    da_->DacKind = 1;
    for (int32_t k = 1; k <= 3; ++k) {
      StimSegmentRecord* s = Seg(da_, k) != nullptr ? Seg(da_, k) : AddSegment(seq_, da_);
      s->SegmentClass = Stim::Chirp;
      s->Voltage = 0.0;
      s->Duration = kPoints * kInterval;
    }
    for (int32_t kind = Chirp::KindAvg; kind <= Chirp::KindImpZ; ++kind) {
      ChannelRecord* c = AddChannel(seq_, 0);
      c->AdcKind = 4;
      c->AdcChannel = static_cast<int16_t>(kind);
      c->LinkedChannel = 1;
    }
    ASSERT_TRUE(Chirp::CheckChannel(seq_, da_, false));
  }

  void MakeDataTree() {
    dataTree_ = DefineTree(kViveroForm, "ChirpPul.KD");
    StimBase::State.DataFile.ViveroTree = dataTree_;
    void* root = Tree::Create(dataTree_, nullptr);
    void* group = Tree::Create(dataTree_, root);
    series_ = static_cast<Vivero::SeriesRecord*>(Tree::Create(dataTree_, group));
    sweep_ = static_cast<Vivero::SweepRecord*>(Tree::Create(dataTree_, series_));
    sweep_->SweepCount = 1;
    parent_ = AddTrace(1, 0);
    parent_->SourceKind = 1;
    parent_->SourceChannel = 1;
    parent_->DAChannel = 1;
    parent_->XInterval = kInterval;
    parent_->AverageCount = 1;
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
  // The result traces of kinds 21..28 (trace counts 2..9), each with room
  // for `points` results (the average for a whole segment).
  void AddResultTraces(int32_t points) {
    for (int32_t kind = Chirp::KindAvg; kind <= Chirp::KindImpZ; ++kind) {
      Vivero::TraceRecord* t = AddTrace(kind - 19, kind == Chirp::KindAvg ? kPoints : points);
      t->DataKind |= 4;
      t->SourceKind = 4;
      t->SourceNumber = static_cast<int16_t>(kind);
      t->DAChannel = 1;
      t->SourceChannel = 1;
      results_[kind - Chirp::KindAvg] = t;
    }
  }
  const Vivero::TraceRecord& Result(int32_t kind) { return *results_[kind - Chirp::KindAvg]; }
  float R(int32_t kind, int32_t i) { return Result(kind).DataPtr[i]; }

  // One segment of the stimulus as played: amplitude x the template.
  std::vector<double> Stimulus() {
    std::vector<float> t(kPoints);
    int32_t pre = 0;
    Chirp::MakeChirpTemplate(seq_, da_, Seg(da_, 1), 1, kPoints * kInterval, kPoints, t.data(), pre, 0);
    std::vector<double> v(kPoints);
    for (int32_t i = 0; i < kPoints; ++i) v[i] = Chirp::GetAmplitude(da_) * t[i];
    return v;
  }

  // The periodic response (PeriodicResponse) of an element of transfer
  // function h(f) (A/V in voltage clamp, V/A in current clamp) to the
  // repeated chirp; `segments` segments of it fill the target trace (the
  // parent when nil). scale: of the stimulus.
  void FillResponse(const std::function<std::complex<double>(double)>& h, int32_t segments = 3, int32_t delay = 0,
                    double scale = 1.0, Vivero::TraceRecord* target = nullptr) {
    const int32_t n = kPoints;
    std::vector<double> v = Stimulus();
    for (double& x : v) x *= scale;
    const std::vector<double> cycle = PeriodicResponse(v, kInterval, h, delay);
    buffers_.emplace_back(static_cast<size_t>(segments * n), 0.0f);
    std::vector<float>& x = buffers_.back();
    for (int32_t i = 0; i < segments * n; ++i) x[static_cast<size_t>(i)] = static_cast<float>(cycle[i % n]);
    SetBuffer(target != nullptr ? target : parent_, x);
  }

  bool Compute(bool offline = false) {
    return Chirp::ComputeResultTraces(series_, sweep_, parent_, seq_, da_, da_, offline);
  }

  StimulationRecord* seq_ = nullptr;
  ChannelRecord* da_ = nullptr;
  Tree::TreeDescriptor* dataTree_ = nullptr;
  Vivero::SeriesRecord* series_ = nullptr;
  Vivero::SweepRecord* sweep_ = nullptr;
  Vivero::TraceRecord* parent_ = nullptr;
  Vivero::TraceRecord* results_[8] = {};
  std::vector<std::vector<float>> buffers_;
};
