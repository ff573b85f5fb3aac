// Stimulus generation: the DAC words of the main, leak and alternate-leak
// dovurs, computed independently here.
#include "amplifier/q9core/Q9Types.h"
#include "acquisition/sweeps/StimGen.h"

#include <gtest/gtest.h>

#include "ui/windows/Alert.h"

#include <cmath>
#include <fstream>
#include <vector>

#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"

namespace {

using StimGen::AltLDovur;
using StimGen::LeakDovur;
using StimGen::MainDovur;

class StimGenTest : public SweepsTest {
 protected:
  bool Generate(int32_t sweep = 1, bool gapFree = false, int32_t switchChannel = 0, int32_t switchSegment = 0) {
    return StimGen::Stimulus(stim, sweep, total, leak, switchChannel, switchSegment, gapFree);
  }
  // The words 3200 x v of a list of (value, points) runs.
  static std::vector<int16_t> Runs(const std::vector<std::pair<double, int32_t>>& runs, double factor = 3200.0,
                                   double offset = 0.0) {
    std::vector<int16_t> w;
    for (const auto& [v, n] : runs) w.insert(w.end(), n, Word(factor, v, offset));
    return w;
  }
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(P(name)) << text;
  }
  int32_t total = 0;
  int32_t leak = 0;
};

TEST_F(StimGenTest, MainDovurOfAStepFromThePresentHolding) {
  Digitizer::IO.Dac[0].Volts = -0.07;
  AddChannel(1, 0, -0.07, {{Stim::Constant, 1, -0.07, Points(10)}, {Stim::Constant, 1, -0.03, Points(20)},
                           {Stim::Constant, 1, 0.0, Points(10), 1}});  // the last segment at holding
  ASSERT_TRUE(Generate());
  EXPECT_EQ(total, 48);
  EXPECT_EQ(leak, 48);
  ASSERT_NE(MainDovur[0], nullptr);
  EXPECT_EQ(Words(MainDovur[0], 48), Runs({{-0.07, 10}, {-0.03, 20}, {-0.07, 18}}));
  EXPECT_EQ(StimGen::HoldDacUnits[0], Word(3200, -0.07));
  EXPECT_EQ(StimGen::StimHolding[0], -0.07);
  EXPECT_EQ(LeakDovur[0], MainDovur[0]);  // no leak pulses
  for (int32_t slot = 1; slot < StimGen::Slots; ++slot) EXPECT_EQ(MainDovur[slot], nullptr) << slot;
}

TEST_F(StimGenTest, WordsClipAndAmplifierScalingApplies) {
  // DA 1 drives the amplifier's stimulus input: 1000 DAC units per unit, offset 5.
  Setup::Settings.HoldOut = 1;
  Digitizer::IO.Dac[1].Factor = 1000.0 / 3200.0;
  Digitizer::IO.Dac[1].Offset = 5.0;
  auto* scaled = AddChannel(1, 1, 0.0, {{Stim::Constant, 1, 0.0123, Points(4)}, {Stim::Constant, 1, 40.0, Points(2)}});
  scaled->StimToDacFlags = StimGen::ApplyStimScale;
  AddChannel(1, 2, 0.0, {{Stim::Constant, 1, 11.0, Points(3)}, {Stim::Constant, 1, -11.0, Points(3)}});
  ASSERT_TRUE(Generate());
  EXPECT_EQ(Words(MainDovur[1], 6), Runs({{0.0123, 4}, {40.0, 2}}, 1000.0, 5.0));
  EXPECT_EQ(MainDovur[1][4], 32767);
  EXPECT_EQ(Words(MainDovur[2], 6), (std::vector<int16_t>{32767, 32767, 32767, -32768, -32768, -32768}));
  EXPECT_EQ(StimGen::DacFactor(scaled), 1000.0);
  EXPECT_EQ(StimGen::DacOffset(scaled), 5.0);
}

TEST_F(StimGenTest, LeakPulsesOfThePnScheme) {
  // A conditioning prepulse (not stored), then the stored step; holding -70 mV.
  struct Case {
    uint8_t holdMode;
    double leakHolding;
    bool alternate;
    bool leakOn;
  } cases[] = {
      {1, -0.1, true, true},    // leak holding relative: -0.17 V
      {0, -0.12, false, true},  // absolute leak holding
      {1, -0.1, false, false},  // channel without leak pulses: hold words
  };
  for (const Case& c : cases) {
    ClearChannels();
    Digitizer::IO.Dac[0].Volts = -0.07;
    stim->NumberLeaks = 4;
    auto* ch = AddChannel(1, 0, -0.07, {{Stim::Constant, Stim::NotStored, -0.12, Points(10)},
                                        {Stim::Constant, 1, -0.07, Points(10)},
                                        {Stim::Constant, 1, -0.03, Points(20)},
                                        {Stim::Constant, 1, -0.07, Points(10)}});
    ch->LeakDovurOn = c.leakOn;
    ch->LeakHoldMode = c.holdMode;
    ch->LeakHolding = c.leakHolding;
    ch->LeakSize = 0.25;
    ch->LeakAlternate = c.alternate;
    ASSERT_TRUE(Generate());
    EXPECT_EQ(total, 58);
    EXPECT_EQ(leak, 48);
    EXPECT_EQ(Words(MainDovur[0], 58), Runs({{-0.12, 10}, {-0.07, 10}, {-0.03, 20}, {-0.07, 18}}));
    ASSERT_NE(LeakDovur[0], MainDovur[0]);
    if (!c.leakOn) {
      EXPECT_EQ(Words(LeakDovur[0], 48), Runs({{-0.07, 48}}));
      EXPECT_EQ(AltLDovur[0], LeakDovur[0]);
      EXPECT_EQ(StimGen::LeakHoldDacUnits[0], StimGen::HoldDacUnits[0]);
      continue;
    }
    const double hold = c.holdMode == 1 ? -0.07 + c.leakHolding : c.leakHolding;
    auto leakOf = [&](double x) { return hold + 0.25 * (x - (-0.07)); };
    // The conditioning prepulse is gone; the tail follows the stored segments.
    EXPECT_EQ(Words(LeakDovur[0], 48),
              Runs({{leakOf(-0.07), 10}, {leakOf(-0.03), 20}, {leakOf(-0.07), 18}}));
    EXPECT_EQ(StimGen::LeakHoldDacUnits[0], Word(3200, hold));
    if (c.alternate) {
      ASSERT_NE(AltLDovur[0], LeakDovur[0]);
      auto alt = [&](double x) { return 2 * hold - leakOf(x); };
      EXPECT_EQ(Words(AltLDovur[0], 48), Runs({{alt(-0.07), 10}, {alt(-0.03), 20}, {alt(-0.07), 18}}));
      EXPECT_EQ(AltLDovur[0][15], Word(3200, -0.18));  // the worked example: -0.16 mirrored about -0.17
      EXPECT_EQ(LeakDovur[0][15], Word(3200, -0.16));
    } else {
      EXPECT_EQ(AltLDovur[0], LeakDovur[0]);
    }
  }
}

TEST_F(StimGenTest, DigitalChannelsShareOneWordArray) {
  VrlBase::DigitalOutState = 0x8000;
  stim->NumberLeaks = 1;
  auto* word = AddChannel(2, 0, 0.0, {{Stim::Constant, 1, 5.0, Points(10)}}, 0);
  auto* bit = AddChannel(3, 0, 0.0, {{Stim::Constant, 1, 0.0, Points(5)}, {Stim::Constant, 1, 1.0, Points(10)}}, 0);
  bit->DacBit = 4;
  word->LeakDovurOn = true;
  bit->LeakDovurOn = true;
  AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.01, Points(15)}});
  ASSERT_TRUE(Generate());
  ASSERT_EQ(total, 23);
  std::vector<int16_t> expected(23, static_cast<int16_t>(0x8000));
  for (int32_t i = 0; i < 10; ++i) expected[i] = 5;
  for (int32_t i = 5; i < 15; ++i) expected[i] = static_cast<int16_t>(expected[i] | 0x10);
  EXPECT_EQ(Words(MainDovur[8], 23), expected);
  // The hold word is the port's last template word, bit 15 included.
  EXPECT_EQ(StimGen::HoldDacUnits[8], static_cast<int16_t>(0x8010));
  EXPECT_EQ(StimGen::LastAmplitudes[8], 0x8010);
  // Digital leak pulses are the template words, unmirrored.
  EXPECT_EQ(Words(LeakDovur[8], 23), expected);
  EXPECT_EQ(AltLDovur[8], LeakDovur[8]);
  EXPECT_NE(MainDovur[0], MainDovur[8]);
}

TEST_F(StimGenTest, TailLevelsAfterTheTemplate) {
  struct Case {
    bool holdLast;
    bool continuous;
    double tail, last;
  } cases[] = {
      {false, false, -0.06, -0.06},  // back to holding
      {true, false, 0.02, 0.02},     // hold the last level
      // A continuous segment: the tail takes its level, the hold word (the
      // sweep's start puts it over the tail) the holding; an output that
      // keeps its last level holds the segment's level.
      {false, true, -0.03, -0.06},
      {true, true, -0.03, -0.03},
  };
  for (const Case& c : cases) {
    ClearChannels();
    Digitizer::IO.Dac[0].Volts = -0.06;
    std::vector<SegSpec> segments = {{Stim::Constant, 1, 0.02, Points(5)}};
    if (c.continuous) segments.push_back({Stim::Continuous, 1, -0.03, Points(5)});
    auto* ch = AddChannel(1, 0, -0.06, segments);
    ch->SetLastSegVmemb = c.holdLast;
    ASSERT_TRUE(Generate());
    EXPECT_EQ(MainDovur[0][total - 1], Word(3200, c.tail));
    EXPECT_EQ(MainDovur[0][total - 8], Word(3200, c.tail));
    EXPECT_EQ(StimGen::LastAmplitudes[0], c.last);
    EXPECT_EQ(StimGen::HoldDacUnits[0], Word(3200, c.last)) << "the word the output holds after the dovur";
  }
}

TEST_F(StimGenTest, RefusalsLeaveNoGeneratedStimulation) {
  AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.01, Points(10)}});
  NotebookCapture::ClearLines();
  EXPECT_FALSE(StimGen::Stimulus(stim, 2, total, leak, 0, 0, false));
  EXPECT_EQ(NotebookCapture::Lines().back().text, "StimGen.Stimulus: illegal parameters.");

  // A template above the sample-point limit.
  AddChannel(1, 1, 0.0, {{Stim::Constant, Stim::NotStored, 0.0, Points(1500)},
                         {Stim::Constant, 1, 0.0, Points(3000)}});
  Alert::ClearQuestions();
  EXPECT_FALSE(Generate());
  ASSERT_FALSE(Alert::Questions().empty());
  const std::string text = Alert::Questions().back().text;
  EXPECT_NE(text.find("Stim. template too long:"), std::string::npos);
  EXPECT_NE(text.find("   required:  4 + 2 = 5ksamples"), std::string::npos) << text;
  EXPECT_NE(text.find("   allocated: 4ksamples"), std::string::npos) << text;
  EXPECT_EQ(StimGen::LastGeneratedSeq, nullptr);

  // More analog outputs than stimulus buffers.
  void* last = Tree::Get(stim, 2);
  Tree::Delete(tree, last);
  StimBase::State.DacsAllocated = 2;
  AddChannel(1, 2, 0.0, {{Stim::Constant, 1, 0.0, Points(10)}});
  AddChannel(1, 3, 0.0, {{Stim::Constant, 1, 0.0, Points(10)}});
  // The validator reports it as the sequence's error, with its OK button.
  Alert::ClearMessages();
  Alert::ClearQuestions();
  EXPECT_FALSE(Generate());
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_NE(Alert::Questions()[0].text.find("Too many DAC channels:"), std::string::npos);
  EXPECT_TRUE(Alert::Messages().empty());

  // Without memory for the buffers.
  StimBase::State.DacsAllocated = 5;
  StimGen::Shutdown();
  Buffer::NamedBuffer heap = StimBase::State.ScratchHeap;
  StimBase::State.ScratchHeap = nullptr;
  Alert::ClearQuestions();
  EXPECT_FALSE(Generate());
  StimBase::State.ScratchHeap = heap;
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text.rfind("Stimulus buffers could not be allocated.", 0), 0u) << Alert::Questions()[0].text;
  EXPECT_TRUE(Generate());
}

// The test DA (code 10) and the second unit's (13) are outputs of their
// own: a channel on one gets its dovur in that slot, from holding 0 (no
// digitizer entry of its own). A number without a slot is refused with the
// channel's number in the Notebook, never silently.
TEST_F(StimGenTest, TestDaOutputsHaveTheirSlotsAndOtherNumbersAreRefused) {
  Digitizer::IO.Dac[0].Volts = 0.01;
  AddChannel(1, 0, 0.01, {{Stim::Constant, 1, 0.01, Points(10)}, {Stim::Constant, 1, 0.05, Points(20)}});
  ChannelRecord* test = AddChannel(1, 10, 0.0, {{Stim::Constant, 1, 0.0, Points(10)}, {Stim::Constant, 1, -0.2, Points(20)}}, 0, 0);
  ASSERT_TRUE(Generate()) << (NotebookCapture::Lines().empty() ? "" : NotebookCapture::Lines().back().text);
  ASSERT_NE(MainDovur[10], nullptr);
  EXPECT_EQ(Words(MainDovur[10], total), Runs({{0.0, 10}, {-0.2, 20}, {0.0, total - 30}}));
  EXPECT_EQ(Words(MainDovur[0], total), Runs({{0.01, 10}, {0.05, 20}, {0.01, total - 30}}));
  EXPECT_NE(MainDovur[10], MainDovur[0]);
  EXPECT_EQ(StimGen::LastGeneratedSeq, stim);

  struct Case {
    int16_t dac;
    const char* line;
  } cases[] = {{14, " ## StimGen: illegal DA-channel: 14 ## "}, {-1, " ## StimGen: illegal DA-channel: -1 ## "}};
  for (const Case& c : cases) {
    test->DacChannel = c.dac;
    NotebookCapture::ClearLines();
    EXPECT_FALSE(Generate()) << c.dac;
    ASSERT_FALSE(NotebookCapture::Lines().empty()) << c.dac;
    EXPECT_EQ(NotebookCapture::Lines().back().text, c.line);
    EXPECT_EQ(StimGen::LastGeneratedSeq, nullptr);
  }
}

// The validator gives every output that does not drive the amplifier the DA
// scaling; only DAs 0..7 have a scaling setting, so a test output (10, 13)
// holds its last level unscaled, as its samples play it.
TEST_F(StimGenTest, ADaScaledOutputHoldsItsLastLevelAsItsSamplesPlayIt) {
  for (Setup::DacDescriptor& scaling : Setup::Settings.DacTheo) {
    scaling.Kind = 0;  // factor
    scaling.Factor = 2.0;
  }
  struct Case {
    int16_t dac;
    int16_t word;
  } cases[] = {{2, Word(3200, 2 * 0.1)}, {10, Word(3200, 0.1)}, {13, Word(3200, 0.1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dac);
    ClearChannels();
    ChannelRecord* out = AddChannel(1, c.dac, 0.0, {{Stim::Constant, 1, 0.1, Points(10)}}, 0, 0);
    out->SetLastSegVmemb = true;  // the output stays at its last level
    bool warnings = false;
    ASSERT_TRUE(CheckStim::Check(tree, stim, warnings, false, true)) << CheckStim::ErrorMessage;
    ASSERT_NE(out->StimToDacFlags & StimGen::UseDaScaling, 0);
    ASSERT_TRUE(Generate());
    EXPECT_EQ(Words(MainDovur[c.dac], total), std::vector<int16_t>(total, c.word));
    EXPECT_EQ(StimGen::HoldDacUnits[c.dac], c.word);
    EXPECT_EQ(StimGen::LeakHoldDacUnits[c.dac], c.word);
  }
}

TEST_F(StimGenTest, ChannelsOffGenerateNothing) {
  AddChannel(0, 0, 0.0, {{Stim::Constant, 1, 0.01, Points(10)}});
  AddChannel(0, 1, 0.0, {{Stim::Constant, 1, 0.02, Points(10)}});
  ASSERT_TRUE(Generate());
  for (int32_t slot = 0; slot < StimGen::Slots; ++slot) EXPECT_EQ(MainDovur[slot], nullptr);
  EXPECT_EQ(StimGen::LastGeneratedSeq, stim);
}

TEST_F(StimGenTest, PoolParametersAreFrozenAtTheFirstSweep) {
  PgfBase::PgfPoolRoot = root;
  root->ParamValues[0][0] = 0.01;
  stim->NumberSweeps = 2;
  auto* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.0, Points(5), 2}});  // p1
  StimGen::UsesPoolParameters(ch) = 1;
  ASSERT_TRUE(Generate(1));
  EXPECT_EQ(MainDovur[0][0], Word(3200, 0.01));
  root->ParamValues[0][0] = 0.05;  // changed in the editor between sweeps
  EXPECT_FALSE(StimGen::ValidSeq(stim, 2));
  ASSERT_TRUE(Generate(2));
  EXPECT_EQ(MainDovur[0][0], Word(3200, 0.01));
  EXPECT_EQ(root->ParamValues[0][0], 0.01);  // put back
  PgfBase::PgfPoolRoot = nullptr;
}

TEST_F(StimGenTest, CacheTestOfTheLastGeneration) {
  stim->NumberSweeps = 3;
  auto* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.01, Points(5)}});
  ASSERT_TRUE(Generate(1));
  EXPECT_TRUE(StimGen::ValidSeq(stim, 1));
  EXPECT_FALSE(StimGen::ValidSeq(stim, 2));  // not the same in every sweep
  StimGen::SameInEverySweep(ch) = 1;
  EXPECT_TRUE(StimGen::ValidSeq(stim, 2));
  EXPECT_FALSE(StimGen::ValidSeq(stim, 4));
  ch->SetLastSegVmemb = true;
  EXPECT_FALSE(StimGen::ValidSeq(stim, 2));
  ch->SetLastSegVmemb = false;
  StimGen::InvalidateSeq();
  EXPECT_FALSE(StimGen::ValidSeq(stim, 2));

  // An amplifier-scaled output is valid while its scaling matches the digitizer.
  ASSERT_TRUE(Generate(1));
  ch->StimToDacFlags = StimGen::ApplyStimScale;
  StimGen::DacFactor(ch) = 3200.0 * 2.0;
  StimGen::DacOffset(ch) = 0.0;
  Digitizer::IO.Dac[0].Factor = 2.0;
  Digitizer::IO.Dac[0].Offset = 0.0;
  EXPECT_TRUE(StimGen::ValidSeq(stim, 2));
  Digitizer::IO.Dac[0].Factor = 2.01;
  EXPECT_FALSE(StimGen::ValidSeq(stim, 2));

  const double similar[][3] = {{1.0, 1.0, 0}, {1.00005, 1.0, 0}, {1.001, 1.0, 1}, {0.0, 0.0, 0},
                               {1e-9, 0.0, 1}, {-1.0, -1.0, 1}};
  for (const auto& c : similar) EXPECT_EQ(StimGen::NotSimilar(c[0], c[1]), c[2] != 0) << c[0] << " " << c[1];
}

TEST_F(StimGenTest, ModeSwitchWordsAndCurrentClampScaling) {
  AddChannel(2, 0, 0.0, {{Stim::Constant, 1, 0.0, Points(5)}, {Stim::Constant, 1, 0.0, Points(5)}}, 0);
  AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.02, Points(5)}, {Stim::Constant, 1, 0.02, Points(5)}});
  // Switch to current clamp at segment 2, the analog output being channel 2:
  // the digital slot carries the amplifier's own switch words from there on,
  // and the current-clamp segment is scaled by the amplifier's multiplier.
  // A switch starts in voltage clamp at the medium gain range.
  Q9Types::State.Mode = Q9Types::kVoltageClamp;
  Q9Types::State.Range = 1;
  int16_t expected[10] = {};
  char message[128] = {};
  const bool made = Amplifier::MakeCCModeSwitchTemplate(expected, 10, 5, 10, message, sizeof message);
  const double multiplier = Qor9n::GetCCMultiplier(2);
  ASSERT_TRUE(made) << message;
  ASSERT_TRUE(Generate(1, false, 2, -2));
  for (int32_t i = 5; i < 10; ++i) EXPECT_EQ(MainDovur[8][i], expected[i]) << i;
  EXPECT_EQ(MainDovur[0][4], Word(3200, 0.02));
  EXPECT_EQ(MainDovur[0][5], Word(3200, 0.02 * multiplier));
}

TEST_F(StimGenTest, MarkerFilesAndImmediateMode) {
  struct Case {
    const char* contents;
    int32_t points;
  } cases[] = {{"40", 16}, {"3", 3}, {"-2", 0}};
  for (const Case& c : cases) {
    WriteFile("AfterStimPoints.On", c.contents);
    StimGen::InitModule();
    EXPECT_EQ(StimGen::AfterStimPoints, c.points) << c.contents;
  }
  EXPECT_FALSE(StimGen::ImmediateMode(0.1, false));
  EXPECT_TRUE(StimGen::ImmediateMode(0.0, false));
  WriteFile("ADWait.On", "0.1");
  StimGen::InitModule();
  EXPECT_TRUE(StimGen::ImmediateMode(0.1, false));
  EXPECT_FALSE(StimGen::ImmediateMode(0.15, false));
  EXPECT_FALSE(StimGen::ImmediateMode(0.25, true));
}

TEST_F(StimGenTest, TemplateFilesReplaceTheSegments) {
  Setup::Settings.PgfFile[0] = 0;
  Strings::AssignStd(Setup::Settings.PgfFile, P("Pool.pgf"));
  stim->NumberSweeps = 2;
  auto* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.5, Points(1500)}});
  ch->StimToDacFlags = StimGen::FileTemplate;
  // 1000 points for a 1500-point template: the rest gets the segment's level.
  std::vector<float> samples(1000);
  for (int32_t i = 0; i < 1000; ++i) samples[i] = static_cast<float>(i * 1e-4);
  {
    std::ofstream out(P("Step_1.tpl"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), 4000);
  }
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Generate(1));
  for (int32_t i : {0, 1, 999}) EXPECT_EQ(MainDovur[0][i], Word(3200, samples[i])) << i;
  EXPECT_EQ(MainDovur[0][1000], Word(3200, 0.5));
  EXPECT_EQ(MainDovur[0][1499], Word(3200, 0.5));
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, P("Step_1.tpl") + " - requested: 1500 -> missing: 500");
  EXPECT_EQ(StimGen::AllowGlobal, 1);
  EXPECT_EQ(StimGen::SweepIndependentTemplate(ch), 1);
  StimGen::SameInEverySweep(ch) = 1;
  EXPECT_TRUE(StimGen::ValidSeq(stim, 2));  // one file serves every sweep

  // Per-sweep files in a folder named after the stimulation; a longer file
  // gives its excess.
  std::filesystem::remove(P("Step_1.tpl"));
  std::filesystem::create_directory(P("Step"));
  std::vector<float> longer(1600, 0.25f);
  {
    std::ofstream out(P("Step/Step_1_1.tpl"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(longer.data()), 6400);
  }
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Generate(1));
  EXPECT_EQ(StimGen::AllowGlobal, 3);
  EXPECT_EQ(StimGen::SweepIndependentTemplate(ch), 0);
  EXPECT_EQ(MainDovur[0][1499], Word(3200, 0.25));
  EXPECT_EQ(NotebookCapture::Lines().back().text, P("Step/Step_1_1.tpl") + " - loaded: 1500 -> excess: 1600");

  // A missing file: the first error of a series is a modal alert, later ones Notebook lines.
  Alert::ClearMessages();
  NotebookCapture::ClearLines();
  EXPECT_FALSE(Generate(2));
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_NE(Alert::Messages()[0].find(P("Step/Step_2_1.tpl")), std::string::npos);
  EXPECT_FALSE(Generate(2));
  EXPECT_EQ(Alert::Messages().size(), 1u);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_NE(NotebookCapture::Lines().back().text.find(": \"" + P("Step/Step_2_1.tpl") + "\". "), std::string::npos);
}

// A sequence's name is its template file's name beside the pool: a name
// that would reach outside the pool's folder (a partner's "../" or "..")
// reads nothing there; the sweep is refused with a Notebook line.
TEST_F(StimGenTest, ATemplateFileNameNeverLeavesThePoolsFolder) {
  std::filesystem::create_directories(P("pool"));
  Strings::AssignStd(Setup::Settings.PgfFile, P("pool/Pool.pgf"));
  auto* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.5, Points(100)}});
  ch->StimToDacFlags = StimGen::FileTemplate;
  std::vector<float> samples(100, 0.125f);
  for (const char* file : {"outside_1.tpl", ".._1.tpl", "pool/.._1.tpl"}) {
    std::ofstream out(P(file), std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), 400);
  }
  for (const char* name : {"../outside", ".."}) {
    Strings::Assign(stim->EntryName, Strings::CStr::Z(name));
    StimGen::AllowGlobal = 0;
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    EXPECT_FALSE(Generate(1)) << name;
    ASSERT_FALSE(NotebookCapture::Lines().empty()) << name;
    EXPECT_EQ(NotebookCapture::Lines().back().text,
              std::string("Template file: the sequence name \"") + name + "\" leaves the stimulus folder.")
        << name;
  }
  // A plain name still finds its file beside the pool.
  Strings::Assign(stim->EntryName, "..x");
  {
    std::ofstream out(P("pool/..x_1.tpl"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), 400);
  }
  StimGen::AllowGlobal = 0;
  ASSERT_TRUE(Generate(1));
  EXPECT_EQ(MainDovur[0][99], Word(3200, 0.125));
}

}  // namespace
