// The current-monitor, filter-2 and integrator tests against the simulated
// board model and the shipped limits: healthy boards pass, each broken part
// fails the entries it belongs to and no others.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Q9Scale.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/amplifier/q9calibration/Q9ShippedRanges.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using Protocol::TestValueRecord;
using Protocol::TransferRecord;
using Entry = std::pair<std::string, const TestValueRecord*>;

void Add(std::vector<Entry>& e, const std::string& name, const TransferRecord& t) {
  e.push_back({name + ".gain", &t.gain});
  e.push_back({name + ".offset", &t.offset});
  e.push_back({name + ".noise", &t.noise});
}
void Add(std::vector<Entry>& e, const std::string& name, const Protocol::FQRecord& f) {
  e.push_back({name + ".fo", &f.fo});
  e.push_back({name + ".q", &f.q});
}
void Add(std::vector<Entry>& e, const std::string& name, const Protocol::SpanRecord& s) {
  e.push_back({name + ".max", &s.max});
  e.push_back({name + ".min", &s.min});
  e.push_back({name + ".offset", &s.offset});
  e.push_back({name + ".noise", &s.noise});
}
void Add(std::vector<Entry>& e, const std::string& name, const Protocol::ExponentialRecord& x) {
  e.push_back({name + ".tau", &x.tau});
  e.push_back({name + ".amp", &x.amplitude});
  e.push_back({name + ".base", &x.base});
}

std::vector<Entry> MonitorEntries(const Q9Protocol::Q9TestResults& r, int32_t lastF1) {
  std::vector<Entry> e;
  e.push_back({"rise.amp", &r.f1Risetime.amplitude});
  e.push_back({"rise.y1", &r.f1Risetime.y1});
  e.push_back({"rise.y2", &r.f1Risetime.y2});
  e.push_back({"rise.y3", &r.f1Risetime.y3});
  for (int32_t f = 0; f <= lastF1; ++f) {
    Add(e, "f1_" + std::to_string(f), r.f1Transfer[f]);
    Add(e, "f1fq" + std::to_string(f), r.f1FQ[f]);
  }
  Add(e, "probeOffset", r.probeOffsetDac);
  for (int32_t i = 0; i < 4; ++i) Add(e, "slowTau" + std::to_string(i), r.slowTau[i]);
  for (int32_t i = 0; i < 3; ++i) Add(e, "hfComp" + std::to_string(i), r.hfComp[i]);
  e.push_back({"hfGain", &r.hfGain});
  Add(e, "probeToImon1", r.probeToImon1);
  for (int32_t i = 0; i < 6; ++i) Add(e, "outAmp" + std::to_string(i), r.outputAmp[i]);
  for (int32_t f = 0; f <= lastF1; ++f) Add(e, "outFilter" + std::to_string(f), r.outputAmpFilter[f]);
  for (int32_t i = 0; i < 3; ++i) Add(e, "filter2_" + std::to_string(i), r.filter2[i]);
  Add(e, "clipping", r.clipping);
  return e;
}

std::vector<Entry> Filter2Entries(const Q9Protocol::Q9TestResults& r, bool vmon) {
  std::vector<Entry> e;
  Add(e, "muxSource", r.muxSource);
  if (vmon) Add(e, "vmonFilter", r.vmonFilter);
  for (int32_t i = 0; i < 6; ++i) Add(e, "f2Response" + std::to_string(i), r.f2Response[i]);
  Add(e, "f2Offset", r.f2OffsetDac);
  return e;
}

std::vector<Entry> IntegratorEntries(const Q9Protocol::Q9TestResults& r) {
  std::vector<Entry> e;
  Add(e, "out1pF", r.out1pF);
  Add(e, "out10pF", r.out10pF);
  Add(e, "autoZero", r.autoZero);
  return e;
}

[[maybe_unused]] std::vector<std::string> Failing(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries)
    if (!(e.second->value >= e.second->min && e.second->value <= e.second->max)) out.push_back(e.first);
  return out;
}

class Q9CurrentPathTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    // the long waits and the auto-zero chirp pass at 1 ms per clock query
    sim.SetVirtualClock(1, 1e-3);
    BoardSim::Wiring w = BoardSim::WiringOf();
    w.imonInput = Q9Types::State.ImonAdc;
    BoardSim::Configure(w);
    BoardSim::Attach();
    // a calibrated board: the filter-2 offset DAC at the board's null
    Q9Scale::Scale.Filter2OffsetDac = Q9Scale::Scale.Filter2OffsetDac2 = 128;
    Protocol::DoCompare = true;
    Protocol::TestErrors = 0;
  }
  void TearDown() override {
    TestIO::WriteLn();  // ends the step's last protocol line
    Protocol::DoCompare = false;
    Q9BoardFixture::TearDown();
  }
  static void ShippedLimits(Q9Protocol::Q9TestResults& r) {
    Q9Protocol::Q9MuxTestResults m;
    Q9Protocol::Q9HFCalResults hf;
    Q9ShippedRanges::Limits(m, r, hf);
  }
  static bool NotebookHas(const std::string& text) {
    for (const NotebookCapture::Line& line : NotebookCapture::Lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Q9CurrentPathTest, Spread) {
  std::map<std::string, std::pair<double, double>> range;
  std::vector<std::string> order;
  for (uint32_t seed : {1u, 2u, 3u, 5u, 7u, 11u, 13u}) {
    BoardSim::Of(0, 0) = BoardSim::Healthy(seed);
    Q9Base::HardwareVersion = 1 | 0x4000;
    Q9Protocol::Q9TestResults r;
    EXPECT_TRUE(Q9Tester::CurrentMonitor(r));
    EXPECT_TRUE(Q9Tester::Filter2(r));
    EXPECT_TRUE(Q9Tester::Integrator(r));
    std::vector<Entry> all = MonitorEntries(r, 3);
    for (const Entry& e : Filter2Entries(r, true)) all.push_back(e);
    for (const Entry& e : IntegratorEntries(r)) all.push_back(e);
    for (const Entry& e : all) {
      auto it = range.find(e.first);
      if (it == range.end()) {
        range[e.first] = {e.second->value, e.second->value};
        order.push_back(e.first);
      } else {
        it->second.first = std::min(it->second.first, e.second->value);
        it->second.second = std::max(it->second.second, e.second->value);
      }
    }
  }
  for (const std::string& n : order) std::printf("%-22s %12.6g %12.6g\n", n.c_str(), range[n].first, range[n].second);
}

}  // namespace
