// Shared fixture of the stimulus pool and validator tests: the records
// fixture (temporary folder, modules, captured Notebook and alerts), the
// interface and amplifier answers at their defaults, and a fresh default
// pool; helpers that add sequences, channels and segments to it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "base/Decode.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "electrochem/chirp/Chirp.h"
#include "files/Convert8to9.h"
#include "acquisition/sweeps/GapFree.h"
#include "lockin/LockIn.h"
#include "photometry/Photometry.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "config/Setup.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/records/RecordsTestSupport.h"

class StimTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    PgfPool::ModuleInit();
    Defaults();
    ASSERT_TRUE(PgfPool::GenDefPool());
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    PgfPool::Shutdown();
    RecordsTest::TearDown();
  }

  // The program state, settings and neighbours' answers the tests start from.
  static void Defaults() {
    Setup::Settings = Setup::SettingsRecord{};
    auto& state = StimBase::State;
    state.MaxSamplePoints = 500000;
    state.MaxStimPoints = 2000000;
    state.DacsAllocated = 5;
    state.MaxOutVolts = 10.24;
    state.MaxDigitalOut = 15;
    state.ShowAlerts = true;
    // No amplifier board: the stimulus DA is the configured holding output.
    state.AmplifierKind = Amplifier::kNone;
    state.MultiAmplifier = false;
    state.PoolModified = false;
    state.SetupReadOnly = false;
    state.UserActionsDisabled = false;
    state.AnalysisEdition = false;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::TextVersion, "v2.03 test");
    VrlBase::NumberDacChannels = 4;
    VrlBase::NumberAdcChannels = 8;
    VrlBase::MinSamplingTime = 5e-6;
    VrlBase::SecPerTick = 1e-6;
    for (auto& dac : Digitizer::IO.Dac) dac.Factor = 1.0;
    // DA 0 drives the amplifier; its largest stimulus is 1 V in voltage
    // clamp and 2 uA (2000 x 1e-9) in current clamp.
    Setup::Settings.HoldOut = 0;
    VrlBase::MaxOutVolts = 10.24;
    AmplSettings::Config.VCStimScale = 1.0 / 10.24;
    AmplSettings::Config.CCStimScale = 2000e-9 / 10.24;
    Setup::Settings.CurrentIn = 0;  // AD 0 records the amplifier's current monitor
    Photometry::InitModule();
    Chirp::InitModules();
    PgfBase::LoadStartupPgf = true;
  }


 public:
  static Tree::TreeDescriptor* PoolTree() { return PgfBase::PgfPoolTree; }
  static StimRootRecord* PoolRoot() { return PgfBase::PgfPoolRoot; }
  static StimulationRecord* Seq(int32_t n) { return static_cast<StimulationRecord*>(Tree::Get(PoolRoot(), n)); }
  static ChannelRecord* Chan(StimulationRecord* s, int32_t n) { return static_cast<ChannelRecord*>(Tree::Get(s, n)); }
  static StimSegmentRecord* Seg(ChannelRecord* c, int32_t n) {
    return static_cast<StimSegmentRecord*>(Tree::Get(c, n));
  }
  // A new default sequence at the end of the pool.
  static StimulationRecord* AddSequence(const std::string& name) {
    return PgfPool::GenDefStimulus(PoolTree(), PoolRoot(), S(name));
  }
  // A new default channel with `segments` default segments.
  static ChannelRecord* AddChannel(StimulationRecord* s, int32_t segments) {
    auto* c = static_cast<ChannelRecord*>(Tree::Create(PoolTree(), s));
    PgfPool::FillDefaultChannel(c);
    for (int32_t i = 0; i < segments; ++i) AddSegment(s, c);
    return c;
  }
  static StimSegmentRecord* AddSegment(StimulationRecord* s, ChannelRecord* c) {
    auto* g = static_cast<StimSegmentRecord*>(Tree::Create(PoolTree(), c));
    PgfPool::FillDefaultStimSegment(s, g);
    return g;
  }
  // The listing of a sequence of one default channel with the given
  // segments (class text padded as listed, voltage, duration).
  struct ListedSegment {
    std::string kind;
    double volts, seconds;
  };
  static std::vector<std::string> OneChannelListing(const std::string& name, int32_t number, int32_t sweeps,
                                                    const std::vector<ListedSegment>& segments) {
    auto fix = [](double value, int32_t width, int32_t decimals) {
      char text[40] = {};
      Decode::Fixed(value, text, width, decimals);
      return std::string(text);
    };
    std::vector<std::string> lines = {
        "PGF-stimulus: " + name + ",  Sequence: " + std::to_string(number),
        "TIMING:",
        "NumberSweeps: " + std::to_string(sweeps) + ",  Averages: 0,  SweepInterval: " + Eng(0, 7) +
            "s,  SampleInterval: " + Eng(5e-5, 7) + "s",
        "Wait before 1. sweep: FALSE",
        "CHANNEL: 1,  channel 1 time.",
        "AD-Channel [A]: AD-0,  Comp.Factor: 1,  Comp.Mode: 00000000",
        "Link Channel: 1,  Rel.Segments - X: 1,  Y: 1,  Write:  TRUE,  Holding: " + Eng(0, 7) + "V",
        "DA-Channel [V]: DA-0, use StimScale",
        "Amplifier mode: VoltageClamp, Set last Seg. Ampl.: FALSE",
        "   SEGMENTS:   Voltage  VFact VIncr        Duration TFact TIncr       V-inc.mode     t-inc.mode",
    };
    for (size_t i = 0; i < segments.size(); ++i) {
      const ListedSegment& g = segments[i];
      lines.push_back(std::to_string(i + 1) + ": " + g.kind + Eng(g.volts, 7) + "V, " + fix(1, 5, 2) + ", " +
                      Eng(0, 7) + "V, " + Eng(g.seconds, 7) + "s, " + fix(1, 5, 2) + ",  " + Eng(0, 7) + "s, " +
                      "increment,     log-increment, ");
    }
    return lines;
  }
  // Engineering notation as the messages write it.
  static std::string Eng(double value, int32_t width) {
    char text[40] = {};
    Decode::Engineering(value, text, width);
    return text;
  }
};
