// The Igor text export: the file read back by the test's own reader of the
// format (waves between "BEGIN" and "END", "X SetScale" lines), text and
// binary waves, pages as waves of their own or joined, names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <tuple>
#include <utility>
#include <map>
#include <set>

#include "acquisition/sweeps/TraceBuffer.h"
#include "export/ExpIgor.h"
#include "analysis/OnlineBase.h"
#include "export/base/IgorBinary.h"
#include "base/Decode.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "files/MarkerProcs.h"
#include "records/Stim.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/base/SmallDisk.h"
#include "tests/export/ExportTestSupport.h"
#include "replay/TreeProcs.h"
#include "ui/windows/Alert.h"
#include "hooks/MenuBar.h"
#include "shell/MainMenus.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace {

using exporttest::ExportTest;

// What Igor makes of an ".itx" file, as far as the tests look: the waves'
// values, their X scaling (start, step, unit), the commands.
struct Itx {
  std::map<std::string, std::vector<double>> waves;
  std::map<std::string, std::vector<std::string>> xScale;
  std::vector<std::string> commands;
  bool headed = false;
};

Itx ReadItx(const std::vector<std::string>& lines) {
  Itx itx;
  itx.headed = !lines.empty() && lines[0] == "IGOR";
  std::vector<std::string> open;
  bool inData = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("WAVES ", 0) == 0) {
      open.clear();
      std::istringstream names(l.substr(6));
      for (std::string n; names >> n;) open.push_back(n);
    } else if (l == "BEGIN") {
      inData = true;
    } else if (l == "END") {
      inData = false;
    } else if (inData) {
      itx.waves[open.at(0)].push_back(std::stod(l));
    } else if (l.rfind("X SetScale/P x,", 0) == 0) {
      // "X SetScale/P x," start ", " step ",\"unit\", " name
      const std::string rest = l.substr(15);
      const auto f = ExportTest::Fields(rest, ",");
      itx.xScale[f.back().substr(1)] = {f[0], f[1], f[2]};
    } else if (l.rfind("X ", 0) == 0) {
      itx.commands.push_back(l);
    }
  }
  return itx;
}

class IgorExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    ExpIgor::ModuleInit();
    Setup::Settings.IgorMode = 2;
    Setup::Settings.IgorOS = 2;
    Setup::Settings.IgorOneGraph = false;
    Setup::Settings.IgorGraph = false;
    Setup::Settings.IgorLayout = false;
  }
  std::string Name(int32_t w, int32_t t, const std::string& body, const std::string& page = "") {
    char name[32] = {};
    Strings::AssignStd(name, body + "_1_1_" + std::to_string(w) + "_" + std::to_string(t) + page);
    IgorBinary::CheckWaveName(name);
    return name;
  }
};

TEST_F(IgorExportTest, TextWavesOfASeries) {
  AddSeries(1, 2);
  ASSERT_TRUE(ExportNode(Series(1, 1), "cells", 1)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("cells.itx"));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "IGOR");
  EXPECT_EQ(lines[1], "") << "text waves: no path line";
  const Itx itx = ReadItx(lines);
  ASSERT_EQ(itx.waves.size(), 4u);
  for (int32_t w = 1; w <= 2; ++w) {
    for (int32_t t = 1; t <= 2; ++t) {
      const std::string name = Name(w, t, "cells");
      ASSERT_EQ(itx.waves.count(name), 1u) << name;
      const std::vector<double>& v = itx.waves.at(name);
      ASSERT_EQ(v.size(), 50u);
      for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], Value(w, t, i)) << name << i;
      ASSERT_EQ(itx.xScale.count(name), 1u);
      EXPECT_EQ(std::stod(itx.xScale.at(name)[0]), 0.0);
      EXPECT_EQ(std::stod(itx.xScale.at(name)[1]), 1e-3);
      EXPECT_EQ(itx.xScale.at(name)[2], "\"s\"");
    }
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "X SetScale y,0,0,\"V\", " + Name(1, 1, "cells")), lines.end());
}

TEST_F(IgorExportTest, FullSweepPagesAsWavesOrJoined) {
  AddSeries(1, 1);
  Setup::Settings.FixedXmax = 0.02;  // pages of 20 samples: 20, 20, 10
  StimBase::State.ExportFull = true;
  Setup::Settings.OverlayTraces = true;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "pages", 1)) << ExpBase::Error;
  Itx itx = ReadItx(Lines(Out("pages.itx")));
  ASSERT_EQ(itx.waves.size(), 6u) << "a wave per page and trace";
  EXPECT_EQ(itx.waves.at(Name(1, 1, "pages", "p1")).size(), 20u);
  EXPECT_EQ(itx.waves.at(Name(1, 2, "pages", "p3")).size(), 10u);
  EXPECT_EQ(itx.waves.at(Name(1, 2, "pages", "p3"))[9], Value(1, 2, 49));
  EXPECT_NEAR(std::stod(itx.xScale.at(Name(1, 1, "pages", "p2"))[0]), 0.02, 1e-12) << "each page its own start";

  // One wave per trace over all pages.
  Setup::Settings.IgorOneGraph = true;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "joined", 1)) << ExpBase::Error;
  itx = ReadItx(Lines(Out("joined.itx")));
  ASSERT_EQ(itx.waves.size(), 2u);
  const std::vector<double>& v = itx.waves.at(Name(1, 2, "joined"));
  ASSERT_EQ(v.size(), 50u);
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], Value(1, 2, i));
  EXPECT_EQ(std::stod(itx.xScale.at(Name(1, 2, "joined"))[0]), 0.0);
  EXPECT_EQ(Setup::Settings.FixedXmax, 0.02) << "the display window comes back";
  EXPECT_TRUE(Setup::Settings.FixedXWidth);
}

TEST_F(IgorExportTest, BinaryWavesLoadedFromTheirFolder) {
  AddSeries(1, 1);
  Setup::Settings.IgorMode = 1;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "a long file body name", 1)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("a long file body name.itx"));
  ASSERT_GE(lines.size(), 3u);
  const std::string body = "a_long_file_body";  // legal and cut to 16
  EXPECT_EQ(lines[1], "X NewPath /O/M=\"Select Data File Folder:\" " + body + "_Path \"" +
                          Out("a long file body name_Waves/") + "\"");
  const std::string name = Name(1, 2, body);
  const std::string file = Out("a long file body name_Waves/") + name + ".ibw";
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  // Stored under its short name, renamed when loaded.
  const auto load = std::find(lines.begin(), lines.end(), "X LoadWave/O/H/P=" + body + "_Path \"" + name + ".ibw\"");
  ASSERT_NE(load, lines.end());
  ASSERT_NE(load + 1, lines.end());
  EXPECT_EQ(*(load + 1), "X Rename a_lo_1_1_1_2, " + name);
  const std::string bytes = Read(file);
  EXPECT_STREQ(bytes.data() + 22, "a_lo_1_1_1_2") << "the version-2 header's wave name";
  float back[50] = {};
  int32_t points = 0;
  ASSERT_EQ(IgorBinary::ParseWave(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()),
                                  back, IgorBinary::FormatReal32, 50, points),
            0);
  ASSERT_EQ(points, 50);
  EXPECT_EQ(back[7], Value(1, 2, 7));
}

// Long numbers with a 16-character file body: series 123, sweeps 1001 and
// 1002, pages of 2 samples (25 pages). A name over 31 characters gives up
// letters of the body, never its page number: pages 10 to 19 keep names of
// their own (cut at 31, they were page 1's name), and so do their binary
// wave files. Names that fit stay as they were.
TEST_F(IgorExportTest, LongSweepAndPageNumbersKeepEveryWaveApart) {
  AddSeries(1, 2);
  Series(1, 1)->SeriesCount = 123;
  Sweep(1, 1, 1)->SweepCount = 1001;
  Sweep(1, 1, 2)->SweepCount = 1002;
  Setup::Settings.FixedXmax = 0.002;
  Setup::Settings.OverlayTraces = true;
  StimBase::State.ExportFull = true;
  const struct {
    int32_t sweep, trace, page;
    const char* name;
  } cases[] = {
      {1, 1, 1, "abcdefghijklmnop_1_123_1001_1p1"},   // 31 characters: as before
      {1, 2, 9, "abcdefghijklmnop_1_123_1001_2p9"},
      {1, 1, 10, "abcdefghijklmno_1_123_1001_1p10"},  // the body gives a letter
      {1, 1, 19, "abcdefghijklmno_1_123_1001_1p19"},
      {2, 2, 25, "abcdefghijklmno_1_123_1002_2p25"},
  };
  // Text waves: 2 sweeps x 2 traces x 25 pages, every name its own.
  ASSERT_TRUE(ExportNode(Series(1, 1), "abcdefghijklmnopqrst", 1)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("abcdefghijklmnopqrst.itx"));
  std::set<std::string> names;
  int32_t blocks = 0;
  for (const std::string& l : lines) {
    if (l.rfind("WAVES ", 0) != 0) continue;
    ++blocks;
    names.insert(l.substr(6));
    EXPECT_LE(l.size() - 6, 31u) << l;
  }
  EXPECT_EQ(blocks, 100);
  EXPECT_EQ(names.size(), 100u) << "two pages or traces share a wave name";
  const Itx itx = ReadItx(lines);
  for (const auto& c : cases) {
    ASSERT_EQ(itx.waves.count(c.name), 1u) << c.name;
    const int32_t i = 2 * (c.page - 1);
    EXPECT_EQ(itx.waves.at(c.name), (std::vector<double>{static_cast<double>(Value(c.sweep, c.trace, i)),
                                                         static_cast<double>(Value(c.sweep, c.trace, i + 1))}))
        << c.name;
  }

  // Binary waves: a file per page, each with its own samples, renamed from
  // the first 4 letters of the body and the numbers (cut to 18).
  Setup::Settings.IgorMode = 1;
  ASSERT_TRUE(ExportNode(Series(1, 1), "abcdefghijklmnopqrst", 1)) << ExpBase::Error;
  const std::vector<std::string> binary = Lines(Out("abcdefghijklmnopqrst.itx"));
  for (const auto& c : cases) {
    const std::string bytes = Read(Out("abcdefghijklmnopqrst_Waves/") + c.name + ".ibw");
    float back[4] = {};
    int32_t points = 0;
    ASSERT_EQ(IgorBinary::ParseWave(reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<int64_t>(bytes.size()), back, IgorBinary::FormatReal32, 4, points),
              0)
        << c.name;
    ASSERT_EQ(points, 2) << c.name;
    const int32_t i = 2 * (c.page - 1);
    EXPECT_EQ(back[0], Value(c.sweep, c.trace, i)) << c.name;
    EXPECT_EQ(back[1], Value(c.sweep, c.trace, i + 1)) << c.name;
  }
  EXPECT_NE(std::find(binary.begin(), binary.end(), "X Rename abcd_1_123_1001_1p, abcdefghijklmno_1_123_1001_1p10"),
            binary.end());
  EXPECT_NE(std::find(binary.begin(), binary.end(), "X Rename abcd_1_123_1001_2p, abcdefghijklmnop_1_123_1001_2p9"),
            binary.end());
}

// A binary wave is loaded under its short name (18 characters) and then
// renamed; "/O" replaces a wave of that name. The short name of trace 10
// ("Exp1_1_123_10001_10" cut to 18) was the whole name of trace 1 of the
// sweep, loaded before: trace 1's wave was replaced. A short name never is
// the name of a wave loaded before it, and the file holds the name loaded.
TEST_F(IgorExportTest, ShortNamesNeverReplaceAWaveLoadedBefore) {
  AddSeries(1, 1);
  Setup::Settings.IgorMode = 1;
  Series(1, 1)->SeriesCount = 123;
  Sweep(1, 1, 1)->SweepCount = 10001;
  // Igor's names ignore case.
  auto upper = [](std::string n) {
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
  };
  for (const char* file : {"Exp1", "E", "Ex_1"}) {
    for (const int32_t count : {10, 11, 19}) {
      SCOPED_TRACE(::testing::Message() << file << ", trace " << count);
      static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 1), 2))->TraceCount = count;
      Setup::Settings.DrawKind[count] = 1;  // the trace is shown
      ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), file, 1)) << ExpBase::Error;
      const std::vector<std::string> lines = Lines(Out(std::string(file) + ".itx"));
      std::set<std::string> loaded;
      int32_t loads = 0;
      for (size_t i = 0; i < lines.size(); ++i) {
        const std::string head = "X LoadWave/O/H/P=";
        if (lines[i].rfind(head, 0) != 0) continue;
        ++loads;
        const size_t quote = lines[i].find('"');
        const std::string ibw = lines[i].substr(quote + 1, lines[i].size() - quote - 2);
        const std::string name = ibw.substr(0, ibw.size() - 4);
        std::string shortName = name;
        const std::string rename = "X Rename ";
        if (i + 1 < lines.size() && lines[i + 1].rfind(rename, 0) == 0) {
          shortName = lines[i + 1].substr(rename.size(), lines[i + 1].find(',') - rename.size());
          EXPECT_EQ(lines[i + 1], rename + shortName + ", " + name);
        }
        EXPECT_LE(shortName.size(), 18u);
        EXPECT_EQ(loaded.count(upper(shortName)), 0u) << shortName << " replaces a wave loaded before";
        const std::string bytes = Read(Out(std::string(file) + "_Waves/") + ibw);
        ASSERT_GT(bytes.size(), 42u);
        EXPECT_STREQ(bytes.data() + 22, shortName.c_str()) << "the version-2 header's wave name";
        loaded.insert(upper(name));
      }
      EXPECT_EQ(loads, 2);
    }
  }
}

// The names of the waves an ".itx" file leaves in an Igor experiment, as
// Igor compares them (case ignored): text waves by their "WAVES" lines,
// binary waves by the name the load line's file holds or the name a
// "X Rename" line after it gives.
std::set<std::string> WavesLeftBy(const std::string& itx, const std::string& wavesFolder) {
  auto upper = [](std::string n) {
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
  };
  const std::vector<std::string> lines = exporttest::ReadLines(itx);
  std::set<std::string> names;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("WAVES ", 0) == 0) {
      std::istringstream words(lines[i].substr(6));
      for (std::string n; words >> n;) names.insert(upper(n));
    } else if (lines[i].rfind("X LoadWave/O/H/P=", 0) == 0) {
      const size_t quote = lines[i].find('"');
      const std::string ibw = lines[i].substr(quote + 1, lines[i].size() - quote - 2);
      const std::string bytes = exporttest::ReadFile(wavesFolder + ibw);
      std::string name = bytes.size() > 42 ? std::string(bytes.data() + 22) : "";
      if (i + 1 < lines.size() && lines[i + 1].rfind("X Rename ", 0) == 0)
        name = lines[i + 1].substr(lines[i + 1].find(", ") + 2);
      names.insert(upper(name));
    }
  }
  return names;
}

// Two exports whose file names differ only behind the 16 characters the
// wave names keep, loaded into one experiment: the second file's "/O" loads
// and its text waves would replace the first's waves of the same names.
// Either the second export is refused with a message, or no wave name of
// one file is a wave name of the other. Names that differ within the 16
// characters (or in the case of a letter alone: Igor ignores it) both
// export; the earlier file stays as it was written.
TEST_F(IgorExportTest, ExportsWhoseNamesDifferOnlyBehindTheCutNeverShareAWave) {
  AddSeries(1, 1);
  struct Case {
    int32_t mode;  // 1 binary waves, 2 text waves
    std::string first, second;
    bool apart;  // the names differ within the cut
  };
  std::vector<Case> cases;
  int32_t k = 0;
  for (const int32_t mode : {2, 1}) {
    // A prefix of its own per case, so that the files of one case meet
    // only each other.
    auto common = [&](size_t length) {
      std::string c = std::string("Ex") + static_cast<char>('a' + k++) + "_cell_0123456789abcdef";
      return c.substr(0, length);
    };
    std::string c = common(16);
    cases.push_back({mode, c + "1", c + "2", false});
    c = common(16);
    cases.push_back({mode, c + "_first", c + "_second", false});
    c = common(16);
    cases.push_back({mode, c + std::string(14, 'x') + "1", c + std::string(14, 'x') + "2", false});
    c = common(15);
    cases.push_back({mode, c + "A", c + "B", true});
    c = common(15);
    cases.push_back({mode, c + "A", c + "a", false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " then " + c.second + (c.mode == 1 ? ", binary" : ", text"));
    Setup::Settings.IgorMode = static_cast<int8_t>(c.mode);
    ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), c.first, 1)) << ExpBase::Error;
    const std::string firstFile = Out(c.first + ".itx");
    const std::string firstBytes = Read(firstFile);
    const std::set<std::string> firstWaves = WavesLeftBy(firstFile, Out(c.first + "_Waves/"));
    ASSERT_EQ(firstWaves.size(), 2u);
    ExpBase::Error[0] = 0;
    const bool second = ExportNode(Sweep(1, 1, 1), c.second, 1);
    EXPECT_EQ(Read(firstFile), firstBytes) << "the earlier file stays";
    if (c.apart) EXPECT_TRUE(second) << ExpBase::Error;
    if (!second) {
      EXPECT_NE(std::string(ExpBase::Error).find(c.first + ".itx"), std::string::npos) << ExpBase::Error;
      EXPECT_FALSE(std::filesystem::exists(Out(c.second + ".itx")));
      continue;
    }
    const std::set<std::string> secondWaves = WavesLeftBy(Out(c.second + ".itx"), Out(c.second + "_Waves/"));
    EXPECT_EQ(secondWaves.size(), 2u);
    for (const std::string& w : secondWaves) EXPECT_EQ(firstWaves.count(w), 0u) << w << " replaces the first's wave";
  }
}

// The sum of the version-2 header's 16-bit words, the first 16 data bytes
// included, in the file's byte order (told by the version word): 0 when the
// checksum is right.
uint16_t HeaderSum(const std::string& bytes) {
  const bool little = bytes.size() > 1 && static_cast<uint8_t>(bytes[0]) == 2;
  uint16_t sum = 0;
  for (size_t i = 0; i + 1 < 142 && i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
    sum = static_cast<uint16_t>(sum + (little ? a | (b << 8) : (a << 8) | b));
  }
  return sum;
}

// Full sweeps in binary waves with pages of 20 samples: a 41-sample trace
// ends in a page of one sample. Joined, that page is appended to the one
// wave; as a wave of its own, it is a wave of one point. Neither fails nor
// raises an alert.
TEST_F(IgorExportTest, ShortLastPagesOfFullSweepsInBinaryWaves) {
  points_ = 41;
  AddSeries(1, 1);
  Setup::Settings.IgorMode = 1;
  Setup::Settings.FixedXmax = 0.02;
  Setup::Settings.OverlayTraces = true;
  StimBase::State.ExportFull = true;
  Alert::ClearMessages();
  Setup::Settings.IgorOneGraph = true;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "joined", 1)) << ExpBase::Error;
  for (int32_t t = 1; t <= 2; ++t) {
    const std::string bytes = Read(Out("joined_Waves/") + Name(1, t, "joined") + ".ibw");
    float back[64] = {};
    int32_t points = 0;
    ASSERT_EQ(IgorBinary::ParseWave(reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<int64_t>(bytes.size()), back, IgorBinary::FormatReal32, 64, points),
              0);
    ASSERT_EQ(points, 41) << t;
    for (int32_t i = 0; i < 41; ++i) EXPECT_EQ(back[i], Value(1, t, i)) << t << " " << i;
    EXPECT_EQ(HeaderSum(bytes), 0) << t;
  }
  Setup::Settings.IgorOneGraph = false;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "pages", 1)) << ExpBase::Error;
  const std::string bytes = Read(Out("pages_Waves/") + Name(1, 2, "pages", "p3") + ".ibw");
  float back[4] = {};
  int32_t points = 0;
  ASSERT_EQ(IgorBinary::ParseWave(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()),
                                  back, IgorBinary::FormatReal32, 4, points),
            0);
  ASSERT_EQ(points, 1);
  EXPECT_EQ(back[0], Value(1, 2, 40));
  EXPECT_EQ(HeaderSum(bytes), 0) << "the header's data copy: the sample, then zeros";
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
}

// The overlays each time the oscilloscope applies them (its menus follow).
std::vector<std::string>& OverlaysApplied() {
  static std::vector<std::string> seen;
  return seen;
}
void RecordOverlays() {
  const Setup::SettingsRecord& s = Setup::Settings;
  OverlaysApplied().push_back(std::string(s.OverlayAll ? "all " : "") + (s.OverlaySweeps ? "sweeps " : "") +
                              (s.OverlayTraces ? "traces" : ""));
}

// A full-sweeps export overlays the traces only, and the oscilloscope shows
// that while it runs and its own overlays again afterwards.
TEST_F(IgorExportTest, TheOscilloscopeShowsItsOwnOverlaysAfterAFullSweepsExport) {
  AddSeries(1, 1);
  Setup::Settings.FixedXmax = 0.02;
  StimBase::State.ExportFull = true;
  Setup::Settings.OverlayAll = false;
  Setup::Settings.OverlaySweeps = true;
  Setup::Settings.OverlayTraces = true;
  OverlaysApplied().clear();
  MenuBar::Procs recording{};
  recording.Update = RecordOverlays;
  MenuBar::SetProcs(recording);
  const bool exported = ExportNode(Sweep(1, 1, 1), "overlays", 1);
  MainMenus::InstallMenuBar();
  ASSERT_TRUE(exported) << ExpBase::Error;
  ASSERT_FALSE(OverlaysApplied().empty());
  EXPECT_EQ(OverlaysApplied().front(), "traces") << "during the export";
  EXPECT_EQ(OverlaysApplied().back(), "sweeps traces") << "afterwards";
  EXPECT_TRUE(Setup::Settings.OverlaySweeps);
}

// Two visible trace buffers labelled alike get waves of their own: in
// binary mode two files, each read back with its buffer's samples; in text
// mode two WAVES blocks of different names.
TEST_F(IgorExportTest, TraceBuffersLabelledAlikeGetWavesOfTheirOwn) {
  AddSeries(1, 1);
  TraceBuffer::InitModule();
  std::vector<float> data[2] = {std::vector<float>(50, 0.5f), std::vector<float>(50, -1.5f)};
  TraceRecord record[2] = {};
  for (int32_t b = 0; b < 2; ++b) {
    record[b].DataPoints = record[b].DataCount = 50;
    record[b].XInterval = 1e-3;
    Strings::Assign(record[b].Label, b == 0 ? "I mon" : "i mon");  // Igor's names ignore case
    TraceBuffer::Set(b, &record[b], data[b].data());
    Setup::Settings.DrawKind[33 + b] = 1;
  }
  const bool fullTrace = Setup::Settings.TBufFullTrace;
  Setup::Settings.TBufFullTrace = true;  // the whole buffer is in the display
  Setup::Settings.IgorMode = 1;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "buffers", 1)) << ExpBase::Error;
  const std::string names[2] = {"buffers_I_mon", "buffers_i_mon_2"};
  for (int32_t b = 0; b < 2; ++b) {
    const std::string bytes = Read(Out("buffers_Waves/") + names[b] + ".ibw");
    float back[64] = {};
    int32_t points = 0;
    ASSERT_EQ(IgorBinary::ParseWave(reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<int64_t>(bytes.size()), back, IgorBinary::FormatReal32, 64, points),
              0)
        << names[b];
    ASSERT_EQ(points, 50) << names[b];
    EXPECT_EQ(back[0], data[b][0]) << names[b];
    EXPECT_EQ(back[49], data[b][49]) << names[b];
  }
  Setup::Settings.IgorMode = 2;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "buffers", 1)) << ExpBase::Error;
  const Itx itx = ReadItx(Lines(Out("buffers.itx")));
  ASSERT_EQ(itx.waves.count(names[0]), 1u);
  ASSERT_EQ(itx.waves.count(names[1]), 1u);
  EXPECT_EQ(itx.waves.at(names[0]), std::vector<double>(50, 0.5));
  EXPECT_EQ(itx.waves.at(names[1]), std::vector<double>(50, -1.5));
  Setup::Settings.TBufFullTrace = fullTrace;
  for (int32_t n = 0; n < 2; ++n) {
    TraceBuffer::Set(n, nullptr, nullptr);
    Setup::Settings.DrawKind[33 + n] = 0;
  }
}

// A visible trace buffer filled but not drawn since (as a protocol fills it
// before its Export event), on a page that shows the whole sweep: its wave
// holds every sample the page shows, not one.
TEST_F(IgorExportTest, ATraceBufferNotYetDrawnIsWrittenAsThePageShowsIt) {
  AddSeries(1, 1);
  TraceBuffer::InitModule();
  std::vector<float> data(replaytest::kPoints);
  for (size_t i = 0; i < data.size(); ++i) data[i] = 0.5f + static_cast<float>(i);
  TraceRecord record = {};
  record.DataPoints = record.DataCount = replaytest::kPoints;
  record.XInterval = 1e-3;
  Strings::Assign(record.Label, "Imon");
  TraceBuffer::Set(0, &record, data.data());
  Setup::Settings.DrawKind[33] = 1;
  struct Hidden {
    bool fullTrace = Setup::Settings.TBufFullTrace;
    ~Hidden() {
      TraceBuffer::Set(0, nullptr, nullptr);
      Setup::Settings.DrawKind[33] = 0;
      Setup::Settings.TBufFullTrace = fullTrace;
    }
  } hidden;
  Setup::Settings.TBufFullTrace = false;  // the buffer as far as the page shows it
  Setup::Settings.FixedXmax = 0.05;  // the page: the whole sweep
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "drawn", 1)) << ExpBase::Error;
  const Itx itx = ReadItx(Lines(Out("drawn.itx")));
  ASSERT_EQ(itx.waves.count("drawn_Imon"), 1u);
  EXPECT_EQ(itx.waves.at("drawn_Imon"), std::vector<double>(data.begin(), data.end()));
}

// A trace buffer whose binary wave cannot be written (a folder stands where
// its file goes): the export reports that and then, as every failed Igor
// export does, "Problems generating IGOR data.", which is the error a
// remote caller is answered with; the tree's traces are not written.
TEST_F(IgorExportTest, FailedTraceBufferWaveEndsWithTheGeneratingError) {
  AddSeries(1, 1);
  TraceBuffer::InitModule();
  std::vector<float> data(50, 0.25f);
  TraceRecord record = {};
  record.DataPoints = record.DataCount = 50;
  record.XInterval = 1e-3;
  Strings::Assign(record.Label, "Imon");
  TraceBuffer::Set(0, &record, data.data());
  Setup::Settings.DrawKind[33] = 1;
  const bool fullTrace = Setup::Settings.TBufFullTrace;
  Setup::Settings.TBufFullTrace = true;
  Setup::Settings.IgorMode = 1;
  std::filesystem::create_directories(Out("tbuf_Waves/tbuf_Imon.ibw"));
  EXPECT_FALSE(ExportNode(Sweep(1, 1, 1), "tbuf", 1));
  EXPECT_STREQ(ExpBase::Error, "Problems generating IGOR data.");
  EXPECT_EQ(NotebookCount("Problems exporting IGOR trace buffer files."), 1);
  EXPECT_EQ(NotebookCount("Problems generating IGOR data."), 1);
  std::vector<std::string> waves;
  for (const auto& entry : std::filesystem::directory_iterator(Out("tbuf_Waves"))) {
    waves.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(waves, std::vector<std::string>{"tbuf_Imon.ibw"}) << "no trace of the tree written";
  Setup::Settings.TBufFullTrace = fullTrace;
  TraceBuffer::Set(0, nullptr, nullptr);
  Setup::Settings.DrawKind[33] = 0;
}

// "IgorMode" 0 lets Igor read the samples from the data file; a display
// filter on a trace count turns that off for the whole export.
TEST_F(IgorExportTest, RawDataAccessUnlessTheDisplayFilters) {
  AddSeries(1, 1);
  Setup::Settings.IgorMode = 0;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "raw", 1)) << ExpBase::Error;
  EXPECT_TRUE(ExpBase::UseGBLoad);
  std::vector<std::string> lines = Lines(Out("raw.itx"));
  auto count = [&](const std::string& head) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
  };
  EXPECT_EQ(count("X GBLoadWave "), 2) << "one load per trace";
  EXPECT_EQ(count("X Rename KDRLwave0, "), 2);
  EXPECT_EQ(count("X LoadWave"), 0);
  const double saved = Setup::Settings.DigBandwidth[1];
  Setup::Settings.DigBandwidth[1] = 1000.0;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "filtered", 1)) << ExpBase::Error;
  Setup::Settings.DigBandwidth[1] = saved;
  EXPECT_FALSE(ExpBase::UseGBLoad);
  lines = Lines(Out("filtered.itx"));
  EXPECT_EQ(count("X GBLoadWave "), 0);
  EXPECT_EQ(count("X LoadWave"), 2) << "binary waves instead";
}

TEST_F(IgorExportTest, AnalysisOnlyFileHasTheHeadAlone) {
  AddSeries(1, 1);
  Setup::Settings.ExportSweep = false;
  Setup::Settings.ExportOnline = 1;
  ASSERT_TRUE(ExportNode(Series(1, 1), "onl", 1)) << ExpBase::Error;
  EXPECT_EQ(Lines(Out("onl.itx")), std::vector<std::string>{"IGOR"});
}

}  // namespace

namespace {

class IgorCommandsTest : public ExportTest {
 protected:
  std::vector<std::string> Run(const std::function<void()>& write) {
    ExpBase::DiscardOutput();
    ExpBase::WritingOK = true;
    Strings::AssignStd(ExpBase::FileName, Out("c.itx"));
    EXPECT_TRUE(IOBytes::Open(Strings::CStr(ExpBase::FileName), nullptr, IOBase::OpenWrite | IOBase::OpenCreate,
                              ExpBase::IOHandle));
    write();
    EXPECT_TRUE(ExpBase::CloseFile());
    return Lines(Out("c.itx"));
  }
};

// Runs of 20 windows cascade; the 21st starts the next run further right.
TEST_F(IgorCommandsTest, WindowCascade) {
  const struct {
    int32_t counter;
    const char* position;
  } cases[] = {{0, "/W=(60,46,460,246) "}, {19, "/W=(402,388,802,588) "}, {20, "/W=(78,46,478,246) "}};
  for (const auto& c : cases) {
    ExpBase::WindowCounter = c.counter;
    ExpBase::ClearWork();
    ExpIgor::NextWindowPos();
    EXPECT_STREQ(ExpBase::Work, c.position);
    EXPECT_EQ(ExpBase::WindowCounter, c.counter + 1);
  }
}

// Graphs stacked on layout pages: the slot height from the graphs per
// page, a new page (NewLayout, its name and label) when one is full.
TEST_F(IgorCommandsTest, LayoutPages) {
  Setup::Settings.IgorLayout = true;
  Strings::Assign(ExpBase::FileBody, "Exp1");
  auto tops = [&](int16_t perPage, int32_t graphs) {
    Setup::Settings.GraphsPerPage = perPage;
    ExpIgor::GraphIndex = 0;
    std::vector<std::string> boxes, pages;
    for (const std::string& l : Run([&] {
           for (int32_t k = 0; k < graphs; ++k) ExpIgor::MoveToLayout(Strings::CStr::Of("g" + std::to_string(k)), true);
         })) {
      if (l.rfind("X ModifyLayout left(g", 0) == 0) boxes.push_back(l.substr(l.find("top(")));
      if (l.rfind("X NewLayout", 0) == 0 || l.rfind("X ModifyLayout units=2", 0) == 0) pages.push_back(l);
    }
    return std::pair{boxes, pages};
  };
  auto [boxes, pages] = tops(3, 3);
  EXPECT_EQ(boxes, (std::vector<std::string>{"top(g0)=55, width(g0)=480, height(g0)=222",
                                             "top(g1)=281, width(g1)=480, height(g1)=222",
                                             "top(g2)=507, width(g2)=480, height(g2)=222"}));
  EXPECT_EQ(pages.size(), 2u);
  std::tie(boxes, pages) = tops(10, 11);
  ASSERT_EQ(pages.size(), 4u) << "the 11th graph starts page 2";
  EXPECT_EQ(pages[2], "X NewLayout as \"Page2: replay\"");
  EXPECT_EQ(boxes[10], "top(g10)=55, width(g10)=480, height(g10)=64");
  std::tie(boxes, pages) = tops(32, 1);
  EXPECT_EQ(boxes[0], "top(g0)=55, width(g0)=480, height(g0)=17");
  Setup::Settings.IgorLayout = false;
  EXPECT_TRUE(Run([] { ExpIgor::MoveToLayout("g", true); }).empty());
}

// The ModifyGraph line: mode and marker only for few samples drawn with
// markers (or without lines), the size when above 0, always the colour.
TEST_F(IgorCommandsTest, MarkerAndColorLines) {
  const struct {
    int32_t kind, size, shown;
    bool lines, markers;
    const char* line;
  } cases[] = {
      {1, 0, 50, true, true, "X ModifyGraph mode(w)=4, marker(w)=0,rgb(w)=(65535,0,0)"},
      {5, 2, 50, false, true, "X ModifyGraph mode(w)=3, marker(w)=5,msize(w)=2,rgb(w)=(65535,0,0)"},
      {1, 0, 100, true, true, "X ModifyGraph rgb(w)=(65535,0,0)"},
      {1, 0, 10, true, false, "X ModifyGraph rgb(w)=(65535,0,0)"},
      {7, 0, 10, false, true, "X ModifyGraph mode(w)=2,rgb(w)=(65535,0,0)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run([&] { ExpIgor::AppendMarkerAndColor("w", c.kind, 65535, 0, 0, c.size, c.lines, c.markers, c.shown); }),
              std::vector<std::string>{c.line});
  }
}

// The short names of binary waves: four characters of the body and the
// indices, never more than the 18 a version-2 header keeps.
TEST_F(IgorCommandsTest, ShortWaveNames) {
  const struct {
    const char* name;
    int32_t body;
    const char* shortName;
  } cases[] = {
      {"Experiment07_1_2_3_1", 12, "Expe_1_2_3_1"},
      {"Exp1_1_2_3_1", 4, "Exp1_1_2_3_1"},
      {"Exp1_10_120_1000_12p10", 4, "Exp1_10_120_1000_1"},
      {"abcdefghijklmnop_10_120_1000_12p10", 16, "abcd_10_120_1000_1"},
  };
  for (const auto& c : cases) {
    char shortName[32] = {};
    ExpIgor::LongToShortName(Strings::CStr::Z(c.name), shortName, c.body, 4);
    EXPECT_STREQ(shortName, c.shortName) << c.name;
  }
}

TEST_F(IgorCommandsTest, EscapedTexts) {
  char line[128] = "x ";
  EXPECT_EQ(ExpIgor::AppendEscapedString(line, "a\"b'c\\d\te\nf\rg"), 21);
  EXPECT_STREQ(line, "x a\\\"b\\'c\\\\d\\te\\lf\\rg");
  line[0] = 0;
  const std::string longText(100, 'q');
  EXPECT_EQ(ExpIgor::AppendEscapedString(line, Strings::CStr::Of(longText)), 100) << "a long text is kept whole";
}

// Raw data access: the GBLoadWave line carries the byte order, the file and
// wave types by sample format and scale factor, the count and the byte
// position of the first sample shown.
TEST_F(IgorCommandsTest, GBLoadWaveLines) {
  Strings::Assign(ExpBase::IgorPath, "Exp1_Path");
  auto real = [](double v) {
    char text[32] = {};
    Decode::Scientific(v, text, 16);
    return std::string(text);
  };
  const struct {
    uint8_t format;
    double factor;
    uint16_t kind;
    int32_t firstShown, first;
    const char* type;
    int64_t position;
  } cases[] = {
      {0, std::ldexp(1.0, -15), 0, 0, 0, "/T={16,2}", 1024},
      {0, -1.0000005, 0, 0, 0, "/T={16,16}", 1024},
      {0, 1.000002, 1, 0, 0, "/T={16,2}", 1024},
      {1, 1.0 + 1e-11, 0, 0, 0, "/T={32,4}", 1024},
      {1, 1.0, 0, 0, 3, "/T={32,32}", 1024 + 12},
      {2, 0.5, 0, 5000, 0, "/T={2,2}", 1024 + 20000},
      {3, 0.5, 0, 0, 10, "/T={4,4}", 1024 + 80},
  };
  for (const auto& c : cases) {
    TraceRecord t{};
    t.DataFormat = c.format;
    t.DataFactor = c.factor;
    t.DataKind = c.kind;
    t.DataOffset = 1024;
    t.DataFirst = c.firstShown;
    const std::vector<std::string> lines = Run([&] {
      EXPECT_TRUE(ExpIgor::WriteGBLoadCommand("Exp1.dat", &t, t.DataFirst + c.first, 2000));
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("X GBLoadWave ") + (c.kind & 1 ? "/B" : "") + "/O/N=KDRLwave" + c.type +
                            "/Y={0," + real(c.factor) + "}/W=1/U=2000/S=" + std::to_string(c.position) +
                            "/P=Exp1_Path \"Exp1.dat\"");
  }
  TraceRecord bad{};
  bad.DataFormat = 7;
  EXPECT_TRUE(Run([&] { EXPECT_FALSE(ExpIgor::WriteGBLoadCommand("Exp1.dat", &bad, 0, 1)); }).empty());
}

// The lines of one trace: the load, its new name, the offset the display
// applies (zero level with "SubtractZero"), and a trace in the temporary
// file names that file.
TEST_F(IgorCommandsTest, RawDataLinesOfATrace) {
  Strings::Assign(ExpBase::IgorPath, "P");
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  char savedData[256] = {}, savedTemp[256] = {};
  Strings::Assign(savedData, Strings::CStr(h.DataFileName));
  Strings::Assign(savedTemp, Strings::CStr(h.TempFileName));
  Strings::Assign(h.DataFileName, "/data/Exp1.dat");
  Strings::Assign(h.TempFileName, "/data/Exp1.tmp");
  const bool zero = Setup::Settings.SubtractZero, leak = Setup::Settings.SubtractLeak;
  Setup::Settings.SubtractLeak = true;
  TraceRecord t{};
  t.DataFormat = 2;
  t.DataFactor = 1.0;
  t.ZeroOffset = 0.001;
  auto run = [&](bool subtractZero, bool temp, int32_t count) {
    Setup::Settings.SubtractZero = subtractZero;
    t.InTempFile = temp;
    return Run([&] { EXPECT_TRUE(ExpIgor::WriteUsingGBLoad("W", nullptr, &t, 0, count)); });
  };
  std::vector<std::string> lines = run(false, false, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("/U=1/"), std::string::npos) << "a count of 0 loads one sample";
  EXPECT_NE(lines[0].find("\"Exp1.dat\""), std::string::npos);
  EXPECT_EQ(lines[1], "X Rename KDRLwave0, W");
  lines = run(true, true, 10);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("\"Exp1.tmp\""), std::string::npos);
  char minus[32] = {};
  Decode::Scientific(-0.001, minus, 16);
  EXPECT_EQ(lines[2], std::string("X W = W + ") + minus);
  // A data file's name of a hundred characters is named whole: a cut one
  // would have Igor read another file, or none.
  const std::string longName = std::string(96, 'x') + ".dat";
  Strings::AssignStd(h.DataFileName, "/data/" + longName);
  lines = run(false, false, 5);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("\"" + longName + "\""), std::string::npos) << lines[0];
  Setup::Settings.SubtractZero = zero;
  Setup::Settings.SubtractLeak = leak;
  Strings::Assign(h.DataFileName, Strings::CStr(savedData));
  Strings::Assign(h.TempFileName, Strings::CStr(savedTemp));
}

}  // namespace

namespace {

using exporttest::ExportTest;

class IgorGraphTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    ExpIgor::ModuleInit();
    Setup::SettingsRecord& s = Setup::Settings;
    s.IgorMode = 2;
    s.IgorOS = 2;
    s.IgorOneGraph = false;
    s.IgorGraph = true;
    s.IgorLayout = false;
    s.GraphsPerPage = 2;
    s.TraceRGB[1] = {65535, 0, 0};
    s.TraceRGB[2] = {0, 0, 65535};
  }
  static std::string R(double v) {
    char text[32] = {};
    Decode::Scientific(v, text, 16);
    return text;
  }
  // The lines from the first that starts with `from` up to the next empty one.
  static std::vector<std::string> Block(const std::vector<std::string>& lines, const std::string& from) {
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(from, 0) == 0; });
    auto end = std::find(at, lines.end(), std::string());
    return {at, end};
  }
  // The export of the node with alerts allowed, its dialogs answered by the
  // steps in turn; what each dialog showed goes to `seen`.
  struct Script {
    std::vector<dialogtest::Step> steps;
    std::vector<dialogtest::Snapshot> seen;
  };
  bool ExportAnswering(void* node, const std::string& name, Script& script) {
    ToolkitDialogs::SetResponder(
        [](ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void* user) {
          auto* self = static_cast<Script*>(user);
          if (self->steps.empty()) return false;
          dialogtest::Step step = std::move(self->steps.front());
          self->steps.erase(self->steps.begin());
          self->seen.push_back(dialogtest::Take(d));
          int16_t answer = 0;
          step(d, answer);
          if (answer > 0) itemHit = answer;
          return answer > 0;
        },
        &script);
    StimBase::State.ShowAlerts = true;
    const bool exported = ExportNode(node, name, 1);
    StimBase::State.ShowAlerts = false;
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    return exported;
  }
};

// The layout's graphs per page must lie in 1 to 32: unattended, 40 ends the
// export with the error and no file; with alerts the user is asked (from
// 10) and the answer 8 gives layout boxes 680 / 8 - 4 = 81 points high.
TEST_F(IgorGraphTest, GraphsPerPageOutsideTheRangeIsRefusedOrAskedFor) {
  AddSeries(1, 1);
  Setup::Settings.IgorLayout = true;
  Setup::Settings.GraphsPerPage = 40;
  EXPECT_FALSE(ExportNode(Sweep(1, 1, 1), "quiet", 1));
  EXPECT_STREQ(ExpBase::Error, "Graphs per page must be >= 1 and <= 32 !");
  EXPECT_TRUE(NotebookHas("Graphs per page must be >= 1 and <= 32 !"));
  EXPECT_FALSE(std::filesystem::exists(Out("quiet.itx"))) << "refused before the file is made";

  Script script;
  script.steps = {dialogtest::Choose(dir_ + "/", "asked.itx"), dialogtest::TypeAndClick("8", 1)};
  ASSERT_TRUE(ExportAnswering(Sweep(1, 1, 1), "asked", script)) << ExpBase::Error;
  ASSERT_EQ(script.seen.size(), 2u) << "the file chooser, then the number dialog once";
  EXPECT_EQ(script.seen[1].Text(3), "How many graphs per page?");
  EXPECT_EQ(script.seen[1].Text(5), "     Graphs per page");
  EXPECT_EQ(script.seen[1].Text(6), "10") << "a number outside the range starts from 10";
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_TRUE(script.steps.empty());
  EXPECT_EQ(Setup::Settings.GraphsPerPage, 8);
  const std::vector<std::string> asked = Lines(Out("asked.itx"));
  const auto box = std::find_if(asked.begin(), asked.end(),
                                [](const std::string& l) { return l.rfind("X ModifyLayout left(", 0) == 0; });
  ASSERT_NE(box, asked.end());
  EXPECT_NE(box->find("height("), std::string::npos);
  EXPECT_NE(box->find("height(asked_1_1_1_1g)=81"), std::string::npos) << *box;  // 680 / 8 less the gap of 4
}

// Binary waves with layouts, and "Cancel" in the graphs-per-page dialog:
// the export ends before anything is made, so the program's default
// folder is where it was (not the waves' folder), and neither the ".itx"
// nor its "_Waves" folder is left behind.
TEST_F(IgorGraphTest, CancelledGraphsPerPageLeavesTheDefaultFolderAndNoFiles) {
  AddSeries(1, 1);
  Setup::Settings.IgorMode = 1;
  Setup::Settings.IgorLayout = true;
  char before[256] = {};
  IOFiles::GetDirectory(before);
  Script script;
  script.steps = {dialogtest::Choose(dir_ + "/", "cancelled.itx"), [](ToolkitDialogs::DialogRef d, int16_t& answer) {
                    answer = ToolkitDialogs::GetDialogCancelItem(d);
                  }};
  ExportAnswering(Sweep(1, 1, 1), "cancelled", script);
  ASSERT_EQ(script.seen.size(), 2u);
  EXPECT_EQ(script.seen[1].Text(3), "How many graphs per page?");
  char after[256] = {};
  IOFiles::GetDirectory(after);
  EXPECT_STREQ(after, before);
  EXPECT_FALSE(std::filesystem::exists(Out("cancelled.itx")));
  EXPECT_FALSE(std::filesystem::exists(Out("cancelled_Waves")));
}

// The lines after a trace's data block: scaling, its graph with axes set
// to the display window, grid, title and (escaped) series comment, the
// ModifyGraph line, its layout box, and the tags of the markers inside the
// sweep (the one at the sweep's end is outside), escaped.
TEST_F(IgorGraphTest, GraphLayoutAndMarkerLinesOfATrace) {
  AddSeries(1, 1);
  Strings::Assign(Series(1, 1)->Comment, "say \"hi\"");
  Setup::Settings.GridMode = 1;
  Setup::Settings.IgorLayout = true;
  SweepRecord* sweep = Sweep(1, 1, 1);
  sweep->Time = 1000.0;
  int32_t index = 0;
  char error[128] = {};
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 0, 1000.0, "at \"start\"", index, error)) << error;
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 2, 1000.01, "other trace", index, error)) << error;
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 1, 1000.02, "mine", index, error)) << error;
  ASSERT_TRUE(MarkerProcs::AddMarker(0, 0, 1000.05, "after the end", index, error)) << error;
  ASSERT_TRUE(ExportNode(sweep, "gr", 1)) << ExpBase::Error;
  const StimBase::TraceDisplayEntry& d = StimBase::State.TraceDisplay[1];
  const std::string w = "grxx_1_1_1_1", g = w + "g";
  const std::vector<std::string> expected = {
      "X SetScale/P x," + R(0.0) + ", " + R(1e-3) + ",\"s\", " + w,
      "X SetScale y,0,0,\"V\", " + w,
      "X Display /W=(60,46,460,246) " + w + " as \"replay_1_1_1_1\"",
      "X DoWindow/C " + g,
      "X SetAxis bottom, " + R(d.XLeft) + ", " + R(d.XRight) + "; SetAxis left, " + R(d.YBottom) + ", " +
          R(d.YTop),
      "X ModifyGraph grid(bottom)=2",
      "X ModifyGraph grid(left)=2",
      "X TextBox/N=" + g + "L1/F=0/A=LT/Y=0 \"replay_1_1_1_1\"",
      "X TextBox/N=" + g + "L2/F=0/A=LT/Y=12 \"say \\\"hi\\\"\"",
      "X ModifyGraph mode(" + w + ")=3, marker(" + w + ")=8,rgb(" + w + ")=(65535,0,0)",
      "X SetAxis/A ",
      "X NewLayout as \"Page1: replay\"",
      "X DoWindow/C Page1_grxx",
      "X AppendLayoutObject graph " + g,
      "X ModifyLayout units=2, frame=0, trans=1",
      "X ModifyLayout left(" + g + ")=80, top(" + g + ")=55, width(" + g + ")=480, height(" + g + ")=336",
      "X TextBox/N=Page1_grxxL/F=0/A=MC \"Page 1, replay\"",
      "X ModifyLayout left(Page1_grxxL)=80, top(Page1_grxxL)=737",
      "X Tag/C/N=" + w + "_SwpM1 " + w + "," + R(0.0) + ", \"at \\\"start\\\"(1)\"",
      "X Tag/C/N=" + w + "_SwpM3 " + w + "," + R(1000.02 - 1000.0) + ", \"mine(3)\"",
  };
  EXPECT_EQ(Block(Lines(Out("gr.itx")), "X SetScale/P x," + R(0.0) + ", " + R(1e-3) + ",\"s\", " + w), expected);
  // The second trace's graph is the second window and the second box.
  const std::vector<std::string> second = Block(Lines(Out("gr.itx")), "X SetScale/P x," + R(0.0) + ", " + R(1e-3) +
                                                                           ",\"s\", grxx_1_1_1_2");
  EXPECT_NE(std::find(second.begin(), second.end(),
                      "X Display /W=(78,64,478,264) grxx_1_1_1_2 as \"replay_1_1_1_2\""),
            second.end());
  EXPECT_NE(std::find(second.begin(), second.end(), "X DoWindow/F Page1_grxx"), second.end());
}

// Which waves share a graph follows the oscilloscope's overlays: a graph
// per trace, per sweep (second trace appended, on a right axis when its
// unit differs), per trace position over the overlaid sweeps, or per
// series.
TEST_F(IgorGraphTest, OverlaysDecideTheGraphs) {
  const struct {
    bool overlayTraces, overlaySweeps;
    const char* unit2;
    std::vector<std::string> graphLines;
  } cases[] = {
      {false, false, "V",
       {"X DoWindow/C gsxx_1_1_1_1g", "X DoWindow/C gsxx_1_1_1_2g", "X DoWindow/C gsxx_1_1_2_1g",
        "X DoWindow/C gsxx_1_1_2_2g"}},
      {true, false, "V",
       {"X DoWindow/C gsxx_1_1_1g", "X AppendToGraph/W=gsxx_1_1_1g gsxx_1_1_1_2", "X DoWindow/C gsxx_1_1_2g",
        "X AppendToGraph/W=gsxx_1_1_2g gsxx_1_1_2_2"}},
      {true, false, "A",
       {"X DoWindow/C gsxx_1_1_1g", "X AppendToGraph/W=gsxx_1_1_1g/R gsxx_1_1_1_2", "X DoWindow/C gsxx_1_1_2g",
        "X AppendToGraph/W=gsxx_1_1_2g/R gsxx_1_1_2_2"}},
      {false, true, "V",
       {"X DoWindow/C gsxx_1_1_T1g", "X DoWindow/C gsxx_1_1_T2g", "X AppendToGraph/W=gsxx_1_1_T1g gsxx_1_1_2_1",
        "X AppendToGraph/W=gsxx_1_1_T2g gsxx_1_1_2_2"}},
      {true, true, "V",
       {"X DoWindow/C gsxx_1_1g", "X AppendToGraph/W=gsxx_1_1g gsxx_1_1_1_2",
        "X AppendToGraph/W=gsxx_1_1g gsxx_1_1_2_1", "X AppendToGraph/W=gsxx_1_1g gsxx_1_1_2_2"}},
  };
  AddSeries(1, 2);
  for (const auto& c : cases) {
    Setup::Settings.OverlayTraces = c.overlayTraces;
    Setup::Settings.OverlaySweeps = c.overlaySweeps;
    for (int32_t w = 1; w <= 2; ++w) {
      auto* trace = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, w), 2));
      Strings::Assign(trace->YUnit, Strings::CStr::Z(c.unit2));
    }
    ASSERT_TRUE(ExportNode(Series(1, 1), "gs", 1)) << ExpBase::Error;
    std::vector<std::string> graphLines;
    int32_t rightAxes = 0;
    for (const std::string& l : Lines(Out("gs.itx"))) {
      if (l.rfind("X DoWindow/C ", 0) == 0 || l.rfind("X AppendToGraph", 0) == 0) graphLines.push_back(l);
      rightAxes += l.rfind("X SetAxis right, ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(graphLines, c.graphLines) << c.overlayTraces << c.overlaySweeps << c.unit2;
    EXPECT_EQ(rightAxes, std::string(c.unit2) == "A" ? 2 : 0);
  }
}

// The stimulus of a trace as corner points (a step's edge twice, a ramp
// joined to its end), the first moved to time 0 when the trace starts
// later; one stimulus graph per series, opened by its first trace; a trace
// without a driving channel has neither waves nor a graph line.
TEST_F(IgorGraphTest, StimulusWavesAndGraphs) {
  AddSeries(1, 2);
  auto* stimulation = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, 1));
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(stimulation, 1));
  Strings::Assign(channel->DacUnit, "mV");
  const struct {
    uint8_t kind;
    double duration, voltage;
  } segments[] = {{Stim::Constant, 0.01, -70}, {Stim::Ramp, 0.05, -10}, {Stim::Constant, 0.02, -70}};
  for (size_t k = 0; k < 3; ++k) {
    auto* segment = k == 0 ? static_cast<StimSegmentRecord*>(Tree::Get(channel, 1))
                           : static_cast<StimSegmentRecord*>(Tree::Create(H().StimTree, channel));
    ASSERT_NE(segment, nullptr);
    segment->SegmentClass = segments[k].kind;
    segment->StoreKind = Stim::Stored;
    segment->Duration = segments[k].duration;
    segment->Voltage = segments[k].voltage;
  }
  for (int32_t w = 1; w <= 2; ++w) {
    static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, w), 1))->XStart = 0.002;
    static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, w), 2))->DAChannel = 9;  // no such channel
  }
  Setup::Settings.ExportStimulus = true;
  ASSERT_TRUE(ExportNode(Series(1, 1), "st", 1)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("st.itx"));
  const std::string w = "stxx_1_1_1_1";
  auto pair = [](double t, double a) { return R(t) + "   " + R(a); };
  EXPECT_EQ(Block(lines, "WAVES " + w + "_Dur"),
            (std::vector<std::string>{"WAVES " + w + "_Dur " + w + "_Amp", "BEGIN", pair(0.0, -70), pair(0.0, -70),
                                      pair(0.01, -70), pair(0.06, -10), pair(0.06, -70), pair(0.08, -70), "END",
                                      "X SetScale x, 0,0,\"s\", " + w + "_Dur",
                                      "X SetScale y, 0,0,\"mV\", " + w + "_Amp"}));
  std::vector<std::string> stimLines;
  int32_t blocks = 0;
  for (const std::string& l : lines) {
    if (l.find("_Amp vs ") != std::string::npos || l.find("_Stim") != std::string::npos) stimLines.push_back(l);
    blocks += l.rfind("WAVES ", 0) == 0 && l.find("_Dur ") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(blocks, 2) << "trace 1 of both sweeps";
  EXPECT_EQ(stimLines, (std::vector<std::string>{
                           "X Display /W=(132,118,532,318) " + w + "_Amp vs " + w + "_Dur as \"replay_1_1_Stim\"",
                           "X DoWindow/C " + w + "_Stim",
                           "X TextBox/N=" + w + "_StimLabel/F=0/A=LT/Y=0 \"replay_1_1_Stim\"",
                           "X AppendToGraph stxx_1_1_2_1_Amp vs stxx_1_1_2_1_Dur",
                       }));
}

// A trace wave of 31 characters (series 1234, sweep 10001): "_Dur" and
// "_Amp" cut at 31 made both stimulus waves the trace wave itself. The
// body gives up letters instead; every wave in the file has its own name.
TEST_F(IgorGraphTest, StimulusWavesOfALongTraceNameKeepTheirSuffixes) {
  AddSeries(1, 1);
  Series(1, 1)->SeriesCount = 1234;
  Sweep(1, 1, 1)->SweepCount = 10001;
  Setup::Settings.ExportStimulus = true;
  ASSERT_TRUE(ExportNode(Series(1, 1), "abcdefghijklmnopqrst", 1)) << ExpBase::Error;
  const std::vector<std::string> lines = Lines(Out("abcdefghijklmnopqrst.itx"));
  std::vector<std::string> names;
  for (const std::string& l : lines) {
    if (l.rfind("WAVES ", 0) != 0) continue;
    std::istringstream in(l.substr(6));
    for (std::string n; in >> n;) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"abcdefghijkl_1_1234_10001_1_Amp", "abcdefghijkl_1_1234_10001_1_Dur",
                                             "abcdefghijkl_1_1234_10001_2_Amp", "abcdefghijkl_1_1234_10001_2_Dur",
                                             "abcdefghijklmnop_1_1234_10001_1", "abcdefghijklmnop_1_1234_10001_2"}));
  for (const char* l : {"X SetScale x, 0,0,\"s\", abcdefghijkl_1_1234_10001_1_Dur",
                        "X AppendToGraph abcdefghijkl_1_1234_10001_2_Amp vs abcdefghijkl_1_1234_10001_2_Dur",
                        "X DoWindow/C abcdefghijk_1_1234_10001_1_Stim"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l;
  }
}

// Graph windows of long names (a 20-letter file name; series, sweep and
// group counts of many digits): a graph name cut at 31 characters lost its
// "g" and took its wave's name, and the "_T1" and "_T2" graphs of overlaid
// sweeps became one. Every window has a name of its own, none a wave's.
TEST_F(IgorGraphTest, GraphNamesOfLongWaveNamesStayApartFromWavesAndEachOther) {
  AddSeries(1, 2);
  Sweep(1, 1, 1)->SweepCount = 10001;
  Sweep(1, 1, 2)->SweepCount = 10002;
  const struct {
    bool overlaySweeps, overlayTraces;
    int32_t group, series;
  } cases[] = {
      {false, false, 1, 1234},        {false, false, 1, 2147483647}, {true, false, 1, 2147483647},
      {true, false, 99999, 1234567}, {true, true, 1, 2147483647},   {false, true, 1, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sweeps " << c.overlaySweeps << ", traces " << c.overlayTraces << ", group "
                                      << c.group << ", series " << c.series);
    Setup::Settings.OverlaySweeps = c.overlaySweeps;
    Setup::Settings.OverlayTraces = c.overlayTraces;
    Group(1)->GroupCount = c.group;
    Series(1, 1)->SeriesCount = c.series;
    ASSERT_TRUE(ExportNode(Series(1, 1), "abcdefghijklmnopqrst", 1)) << ExpBase::Error;
    std::set<std::string> waves;
    std::vector<std::string> windows;
    for (const std::string& l : Lines(Out("abcdefghijklmnopqrst.itx"))) {
      if (l.rfind("WAVES ", 0) == 0) {
        std::istringstream in(l.substr(6));
        for (std::string n; in >> n;) waves.insert(n);
      } else if (l.rfind("X DoWindow/C ", 0) == 0) {
        windows.push_back(l.substr(13));
      }
    }
    ASSERT_EQ(waves.size(), 4u);
    const size_t graphs = c.overlayTraces ? (c.overlaySweeps ? 1 : 2) : (c.overlaySweeps ? 2 : 4);
    EXPECT_EQ(windows.size(), graphs) << ::testing::PrintToString(windows);
    EXPECT_EQ(std::set<std::string>(windows.begin(), windows.end()).size(), windows.size())
        << ::testing::PrintToString(windows);
    for (const std::string& w : windows) {
      EXPECT_EQ(waves.count(w), 0u) << w << " is a wave's name";
      EXPECT_LE(w.size(), 31u) << w;
    }
  }
}

// Numbers too long for Igor's 31 characters even with one letter of the
// body: cut, the names of different traces, sweeps or series would become
// one. The export refuses with a message and writes no wave of the trace.
TEST_F(IgorGraphTest, NumbersTooLongForAnIgorNameAreRefused) {
  AddSeries(1, 1);
  Group(1)->GroupCount = 2147483647;
  Series(1, 1)->SeriesCount = 2147483647;
  Sweep(1, 1, 1)->SweepCount = 2147483647;
  for (const bool stimulus : {false, true}) {
    SCOPED_TRACE(stimulus);
    Setup::Settings.ExportStimulus = stimulus;
    NotebookCapture::ClearLines();
    EXPECT_FALSE(ExportNode(Series(1, 1), "long", 1));
    EXPECT_TRUE(NotebookHas("Igor names cannot keep apart the waves of trace _2147483647_2147483647_2147483647_1: "
                            "its numbers are too long."));
    for (const std::string& l : Lines(Out("long.itx"))) EXPECT_NE(l.rfind("WAVES ", 0), 0u) << l;
  }
}

// A parametric pair: both waves written without graphs of their own, then
// one X-Y graph of Y against X.
TEST_F(IgorGraphTest, ParametricPairGetsAnXYGraph) {
  AddSeries(1, 1);
  auto* x = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 1), 1));
  auto* y = static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, 1), 2));
  x->TimeCourse = y->TimeCourse = false;
  x->TraceID = 7;
  x->ParamLink = 0;
  y->ParamLink = 7;
  ASSERT_TRUE(ExportNode(Sweep(1, 1, 1), "xy", 1)) << ExpBase::Error;
  const Itx itx = ReadItx(Lines(Out("xy.itx")));
  EXPECT_EQ(itx.waves.size(), 2u);
  std::vector<std::string> graph;
  for (const std::string& l : itx.commands) {
    if (l.rfind("X SetScale", 0) != 0) graph.push_back(l);
  }
  const std::string g = "xyxx_1_1_1_2g";
  EXPECT_EQ(graph, (std::vector<std::string>{
                       "X Display /W=(60,46,460,246) as \"replay_1_1_1_2\"",
                       "X DoWindow/C " + g,
                       "X TextBox/N=" + g + "Label/F=0/A=LT/Y=0 \"xyxx_1_1_1_2 vs xyxx_1_1_1_1\"",
                       "X AppendToGraph xyxx_1_1_1_2 vs xyxx_1_1_1_1",
                       "X ModifyGraph mode(xyxx_1_1_1_2)=3, marker(xyxx_1_1_1_2)=8,rgb(xyxx_1_1_1_2)=(0,0,65535)",
                   }));
}

}  // namespace

namespace {

using exporttest::ExportTest;

using replaytest::kPoints;

// Scanning-probe matrices: the scan lines of a series, the analysis results
// of a group at the series' scan positions.
class IgorScanTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    ExpIgor::ModuleInit();
  }
  void TearDown() override {
    TreeProcs::DoAnalyze = false;
    analysis_.Reset();
    ExportTest::TearDown();
  }
  // The samples of a version-5 wave file (64-bit reals when wide).
  static std::vector<double> Wave(const std::string& path, bool wide, int32_t capacity) {
    const std::string bytes = Read(path);
    std::vector<double> wideOut(static_cast<size_t>(capacity));
    std::vector<float> narrow(static_cast<size_t>(capacity));
    int32_t points = 0;
    const auto* image = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t rc =
        wide ? IgorBinary::ParseWave(image, static_cast<int64_t>(bytes.size()), wideOut.data(),
                                     IgorBinary::FormatReal64, capacity, points)
             : IgorBinary::ParseWave(image, static_cast<int64_t>(bytes.size()), narrow.data(),
                                     IgorBinary::FormatReal32, capacity, points);
    EXPECT_EQ(rc, 0) << path;
    if (!wide) wideOut.assign(narrow.begin(), narrow.end());
    wideOut.resize(static_cast<size_t>(std::max(points, 0)));
    return wideOut;
  }
  // The header's row and column steps (version 5: the 64-byte binary
  // header, then the wave header with the dimension steps at byte 84).
  static std::pair<double, double> Steps(const std::string& path) {
    const std::string bytes = Read(path);
    double steps[2] = {};
    std::memcpy(steps, bytes.data() + 64 + 84, sizeof steps);
    return {steps[0], steps[1]};
  }
  // The units of both dimensions (bytes 216 to 223 of a version-5 file):
  // micrometres in the program's character set, as the data unit before
  // them, each in its 4-byte field.
  static bool DimensionsInMicrometres(const std::string& path) {
    const std::string bytes = Read(path);
    return bytes.size() >= 224 && bytes.substr(216, 8) == std::string("\xB5m\0\0\xB5m\0\0", 8);
  }
  // Online analysis that writes two constant results (7 and 9) to the
  // Notebook for every sweep replayed.
  void ConstantResults() {
    Setup::Settings.OnlineResults = 16;
    Setup::Settings.OnlineSweeps = 100;
    analysis_.Create();
    for (const double value : {7.0, 9.0}) {
      OnlineFunctionRecord* f = analysis_.Add(28);  // a constant
      f->Constant = value;
      f->ToNotebook = true;
    }
    TreeProcs::DoAnalyze = true;
  }
  // A series of one sweep in group g scanned at (x, y) with a point step of
  // 10 um and a line step of 20 um.
  SeriesRecord* ScanPosition(int32_t g, uint16_t x, uint16_t y) {
    SeriesRecord* series = AddSeries(g, 1);
    series->ScanParams.S18 = 1e-5;
    series->ScanParams.S17 = 2e-5;
    series->ScanParams.Word1 = x;
    series->ScanParams.Word2 = y;
    return series;
  }
  analysistest::Analysis analysis_;
};

// Four scan lines as columns of one matrix per trace position, in a folder
// named with the series label (a "/" in it would make a folder of its own)
// and files named with the trace labels as they are; a longer line is cut
// to the rows of the first, a shorter one padded with NaN. The name of the
// export file in use is kept.
TEST_F(IgorScanTest, ScanLinesOfASeries) {
  format_ = DataFile::FormatReal32;
  SeriesRecord* series = AddSeries(1, 2);
  points_ = kPoints + 10;
  AddSweep(series, false);
  points_ = kPoints - 10;
  AddSweep(series, false);
  points_ = kPoints;
  Strings::Assign(series->Label, "line/scan");
  for (int32_t w = 1; w <= 4; ++w) Strings::Assign(static_cast<TraceRecord*>(Tree::Get(Sweep(1, 1, w), 1))->Label, "I mon");
  series->ScanParams.S17 = 0.0;  // no line step: 1 m
  TreeProcs::NewSelection(series, false);
  Strings::AssignStd(ExpBase::FileName, Out("in use.asc"));
  ASSERT_TRUE(ExpIgor::ExportSeries2Dim()) << ExpBase::Error;
  EXPECT_EQ(std::string(ExpBase::FileName), Out("in use.asc"));
  const std::string folder = Out("replay_line_scan_1_1/");
  for (int32_t t = 1; t <= 2; ++t) {
    const std::string file = folder + (t == 1 ? "Wave1_I mon.ibw" : "Wave2_Trace2.ibw");
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(NotebookHas("Igor Wave was written to " + file));
    const std::vector<double> v = Wave(file, false, 1000);
    ASSERT_EQ(v.size(), 4u * kPoints);
    for (int32_t w = 1; w <= 4; ++w) {
      for (int32_t i : {0, 17, kPoints - 11, kPoints - 1}) {
        const double got = v[static_cast<size_t>((w - 1) * kPoints + i)];
        if (w == 4 && i >= kPoints - 10) {
          EXPECT_TRUE(std::isnan(got)) << t << " " << i;
        } else {
          EXPECT_EQ(got, Value(w, t, i)) << t << " " << w << " " << i;
        }
      }
    }
    EXPECT_EQ(Steps(file), (std::pair<double, double>{1e6 * 1e-3, 1e6}));
    EXPECT_TRUE(DimensionsInMicrometres(file)) << file;
  }
}

// Scan lines longer than the oscilloscope's buffer (2500 samples of value
// i; the buffer takes 2000) while it shows a window of 500 samples away
// from their start: each column holds its whole line from the first
// sample, not the shown window at its top and NaN below.
TEST_F(IgorScanTest, ScanLinesLongerThanTheDisplayBufferAreWrittenWhole) {
  format_ = DataFile::FormatReal32;
  points_ = 2500;
  ASSERT_GT(points_, 2 * StimBase::State.MaxSamplePoints);
  values_.resize(static_cast<size_t>(points_));
  for (int32_t i = 0; i < points_; ++i) values_[static_cast<size_t>(i)] = static_cast<float>(i);
  SeriesRecord* series = AddSeries(1, 4);
  Strings::Assign(series->Label, "line");
  Setup::Settings.FixedXmin = 0.2;
  Setup::Settings.FixedXmax = 0.7;
  TreeProcs::NewSelection(series, false);
  ASSERT_TRUE(ExpIgor::ExportSeries2Dim()) << ExpBase::Error;
  const std::vector<double> v = Wave(Out("replay_line_1_1/Wave1_Trace1.ibw"), false, 4 * points_);
  ASSERT_EQ(v.size(), 4u * static_cast<size_t>(points_));
  for (int32_t w = 1; w <= 4; ++w) {
    int32_t row = 0;
    while (row < points_ && v[static_cast<size_t>((w - 1) * points_ + row)] == row) ++row;
    EXPECT_EQ(row, points_) << "line " << w << ": row " << row << " holds "
                            << (row < points_ ? v[static_cast<size_t>((w - 1) * points_ + row)] : -1.0);
  }
}

// The folder carries the numbers the group and the series were given: with
// series 2 of 3 deleted, series 3 (now the second in its group) is "_1_3";
// a label shorter than a wave name's four characters is used as it is.
TEST_F(IgorScanTest, ScanFoldersKeepTheSeriesNumberAfterADeletion) {
  format_ = DataFile::FormatReal32;
  for (int32_t s = 1; s <= 3; ++s) AddSeries(1, 4);
  TreeProcs::NewSelection(Series(1, 2), false);
  TreeProcs::DeleteTarget();
  ASSERT_EQ(Tree::Entries(Group(1)), 2);
  SeriesRecord* third = Series(1, 2);
  Strings::Assign(third->Label, "IV");
  TreeProcs::NewSelection(third, false);
  ASSERT_TRUE(ExpIgor::ExportSeries2Dim()) << ExpBase::Error;
  EXPECT_TRUE(std::filesystem::exists(Out("replay_IV_1_3/Wave1_Trace1.ibw")));
  EXPECT_FALSE(std::filesystem::exists(Out("replay_IVxx_1_2")));
}

TEST_F(IgorScanTest, ScanLineRefusals) {
  SeriesRecord* three = AddSeries(1, 3);
  TreeProcs::NewSelection(three, false);
  EXPECT_FALSE(ExpIgor::ExportSeries2Dim());
  EXPECT_STREQ(ExpBase::Error, "Not enough Scan Lines. At least 4 Scan Lines are required.");
  SeriesRecord* ints = AddSeries(1, 4);  // 16-bit traces
  TreeProcs::NewSelection(ints, false);
  EXPECT_FALSE(ExpIgor::ExportSeries2Dim());
  EXPECT_STREQ(ExpBase::Error, "This is not a valid 3D Scan.");
  TreeProcs::NewSelection(Group(1), false);
  EXPECT_FALSE(ExpIgor::ExportSeries2Dim());
  EXPECT_STREQ(ExpBase::Error, "Please select the Series Level in the Data Tree.");
}

// Next to a data file in a deep folder the wave files of a series' trace
// positions (or of a group's result columns) are named in full: a name that
// does not fit a path is refused with an error line, not cut (cut, every
// position would be written into one file, each replacing the one before).
TEST_F(IgorScanTest, WaveFilesWhoseNamesDoNotFitAPathAreRefused) {
  format_ = DataFile::FormatReal32;
  SeriesRecord* series = AddSeries(1, 4);
  Strings::Assign(series->Label, "scan");
  const std::string data = Strings::ToStd(H().DataFileName);
  // The folder "<deep>/replay_scan_1_1/" gets `room` characters less than
  // a path holds; the files in it are "Wave1_Trace1.ibw" and
  // "Wave2_Trace2.ibw" (16 characters).
  for (const size_t room : {16u, 15u, 3u}) {
    const std::string tail = "/replay_scan_1_1/";
    const size_t pad = 255 - room - dir_.size() - 1 - tail.size();
    const std::string deep = Out(std::string(pad, 'd'));
    std::filesystem::create_directory(deep);
    Strings::AssignStd(H().DataFileName, deep + "/replay.dat");
    const std::string folder = deep + tail;
    ASSERT_EQ(folder.size(), 255 - room);
    NotebookCapture::ClearLines();
    TreeProcs::NewSelection(series, false);
    const bool ok = ExpIgor::ExportSeries2Dim();
    const std::string first = folder + "Wave1_Trace1.ibw", second = folder + "Wave2_Trace2.ibw";
    if (room >= 16) {
      EXPECT_TRUE(ok) << ExpBase::Error;
      // A Notebook line holds 255 characters.
      EXPECT_TRUE(NotebookHas(("Igor Wave was written to " + first).substr(0, 255)));
      EXPECT_TRUE(NotebookHas(("Igor Wave was written to " + second).substr(0, 255)));
      EXPECT_EQ(Wave(first, false, 1000).size(), 4u * kPoints);
      EXPECT_EQ(Wave(second, false, 1000).size(), 4u * kPoints);
    } else {
      EXPECT_FALSE(ok) << room;
      EXPECT_STREQ(ExpBase::Error, ("File name too long: " + first).c_str());
      EXPECT_FALSE(NotebookHas("Igor Wave was written to")) << room;
    }
    // Nothing was written beside the waves named in full.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_TRUE(entry.path().string() == first || entry.path().string() == second) << entry.path();
      ++files;
    }
    EXPECT_EQ(files, room >= 16 ? 2u : 0u) << room;
  }
  Strings::AssignStd(H().DataFileName, data);
}

// The result waves of a group's matrix are named after their columns'
// titles made legal: a title beginning with a digit gets "W" in front and
// loses its last character to the 31, and characters Igor does not take
// become "_". Titles that differ stay apart ("_2", "_3" appended to the
// shortened name); a title used twice is one name, as before.
TEST_F(IgorScanTest, ResultWavesOfDifferentTitlesKeepDifferentNames) {
  Setup::Settings.OnlineResults = 16;
  Setup::Settings.OnlineSweeps = 100;
  analysis_.Create();
  std::vector<std::string> titles;
  for (char last = '0'; last <= '5'; ++last) titles.push_back("123456789012345678901234567890" + std::string(1, last));
  for (const char* t : {"Peak (mV)", "Peak [mV]", "Peak_mV_", "Same", "Same"}) titles.push_back(t);
  for (const std::string& t : titles) {
    OnlineFunctionRecord* f = analysis_.Add(28);  // a constant
    f->Constant = 1.0;
    f->ToNotebook = true;
    Strings::AssignStd(f->Name, t);
    OnlineBase::FunctionName(*f);  // as the function dialog names it
  }
  TreeProcs::DoAnalyze = true;
  ScanPosition(1, 0, 0);
  Group(1)->MatrixWidth = 2e-5;
  Group(1)->MatrixHeight = 2e-5;
  Strings::Assign(Group(1)->Label, "area");
  TreeProcs::NewSelection(Group(1), false);
  ASSERT_TRUE(ExpIgor::ExportMatrix2Dim()) << ExpBase::Error;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Out("replay_area_1"))) {
    const std::string file = entry.path().filename().string();
    const size_t cut = file.find('_');
    const size_t column = std::stoul(file.substr(4, cut - 4));  // "Wave<column>_<title>.ibw"
    ASSERT_GE(column, 1u);
    ASSERT_LE(column, titles.size());
    const std::string bytes = Read(entry.path().string());
    ASSERT_GE(bytes.size(), 124u);
    if (names.size() < column) names.resize(column);
    names[column - 1] = std::string(bytes.data() + 92, strnlen(bytes.data() + 92, 32));
  }
  ASSERT_EQ(names.size(), titles.size());
  // Igor's names ignore case.
  auto upper = [](std::string n) {
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
  };
  for (size_t i = 0; i < titles.size(); ++i) {
    EXPECT_LE(names[i].size(), 31u) << names[i];
    for (size_t j = 0; j < i; ++j) {
      if (titles[i] == titles[j]) {
        EXPECT_EQ(names[i], names[j]) << titles[i];
      } else {
        EXPECT_NE(upper(names[i]), upper(names[j])) << titles[i] << " and " << titles[j];
      }
    }
  }
  EXPECT_EQ(names[0], "W123456789012345678901234567890") << "the first keeps the name the rules give";
  EXPECT_EQ(names[6], "Peak__mV_");
}

// Three series at three scan positions of a 3 x 2 area: two inside, one
// outside (skipped with a Notebook line); cells no sweep visited stay 0.
TEST_F(IgorScanTest, AnalysisMatrixOfAGroup) {
  ConstantResults();
  const struct {
    uint16_t x, y;
  } positions[] = {{0, 0}, {2, 1}, {5, 0}};
  for (const auto& p : positions) ScanPosition(1, p.x, p.y);
  Group(1)->MatrixWidth = 2e-5;   // nx = 3
  Group(1)->MatrixHeight = 2e-5;  // ny = 2
  Strings::Assign(Group(1)->Label, "area");
  TreeProcs::NewSelection(Group(1), false);
  ASSERT_TRUE(ExpIgor::ExportMatrix2Dim()) << ExpBase::Error;
  EXPECT_TRUE(NotebookHas("Scan position outside the matrix skipped: 1_3_1"));
  for (const auto& [name, value] : {std::pair{"Wave1_Constant.ibw", 7.0}, std::pair{"Wave2_Constant.ibw", 9.0}}) {
    const std::string file = Out(std::string("replay_area_1/") + name);
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(NotebookHas("Igor Wave was written to " + file));
    // Column y of nx rows: (0, 0) first, (2, 1) last.
    EXPECT_EQ(Wave(file, true, 100), (std::vector<double>{value, 0, 0, 0, 0, value}));
    EXPECT_EQ(Steps(file), (std::pair<double, double>{10.0, 20.0}));
    EXPECT_TRUE(DimensionsInMicrometres(file)) << file;
  }

  // In a deep folder a result column whose file name does not fit a path
  // is not written: "Wave1_Constant.ibw" and "Wave2_Constant.ibw" would both
  // be cut to one file.
  const std::string data = Strings::ToStd(H().DataFileName);
  const std::string tail = "/replay_area_1/";
  const std::string deep = Out(std::string(255 - 10 - dir_.size() - 1 - tail.size(), 'd'));
  std::filesystem::create_directory(deep);
  Strings::AssignStd(H().DataFileName, deep + "/replay.dat");
  NotebookCapture::ClearLines();
  TreeProcs::NewSelection(Group(1), false);
  EXPECT_TRUE(ExpIgor::ExportMatrix2Dim()) << ExpBase::Error;
  EXPECT_STREQ(ExpBase::Error, ("File name too long: " + deep + tail + "Wave2_Constant.ibw").c_str());
  for (const char* name : {"Wave1_Constant.ibw", "Wave2_Constant.ibw"}) {
    const std::string file = deep + tail + name;
    // A Notebook line holds 255 characters.
    EXPECT_TRUE(NotebookHas(("File name too long: " + file).substr(0, 255))) << file;
    EXPECT_TRUE(NotebookHas(("WARNING: Export to " + file + " failed!").substr(0, 255))) << file;
  }
  EXPECT_FALSE(NotebookHas("Igor Wave was written to"));
  EXPECT_TRUE(std::filesystem::is_empty(deep + tail));
  Strings::AssignStd(H().DataFileName, data);

  // Steps of 0 are refused before anything is written.
  Series(1, 1)->ScanParams.S18 = 0.0;
  EXPECT_FALSE(ExpIgor::ExportMatrix2Dim());
}

// Waves written over earlier ones of their names (the folder of an export
// made before) onto a disk that fills while they are written: the scan
// lines of a series (a column a line) and the result matrices of a group
// (the matrix at once). Each new wave needs more room than the earlier one
// holds, so a wave written into the earlier file would run out of room in
// it. The export fails (the scan lines with FALSE and no "written" line,
// each matrix with its warning line); every earlier wave stays as it was,
// never emptied or left short, and nothing is left beside them. With room
// again, the new waves replace them whole.
TEST_F(IgorScanTest, WavesTheDiskRefusesKeepTheEarlierWavesOfTheirNames) {
  smalldisk::SmallDisk small;
  std::string why;
  if (!small.Mount(Out("disk"), "512k", why)) GTEST_SKIP() << why << ": the full disk is not made";
  // The waves' folders are made beside the data file.
  const std::string data = Strings::ToStd(H().DataFileName);
  struct DataFileBack {
    std::string name;
    ~DataFileBack() { Strings::AssignStd(H().DataFileName, name); }
  } back{data};
  Strings::AssignStd(H().DataFileName, Out("disk/replay.dat"));
  // The files of each folder, and their bytes.
  auto files = [](const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& f : std::filesystem::directory_iterator(folder)) out[f.path().string()] = Read(f.path().string());
    return out;
  };

  // Scan lines of 1024 points: the earlier wave of 4 lines fills its last
  // page of the disk to 384 bytes, the fifth line needs one more.
  format_ = DataFile::FormatReal32;
  points_ = 1024;
  SeriesRecord* scan = AddSeries(1, 4);
  Strings::Assign(scan->Label, "scan");
  const std::string lines = Out("disk/replay_scan_1_1/");
  TreeProcs::NewSelection(scan, false);
  ASSERT_TRUE(ExpIgor::ExportSeries2Dim()) << ExpBase::Error;
  const auto earlierLines = files(lines);
  ASSERT_EQ(earlierLines.size(), 2u);
  AddSweep(scan, false);

  // The results of two scan positions of a 3 x 2 area (a group of their
  // own); then of 2000 x 2 (the series' steps stay).
  points_ = kPoints;
  ConstantResults();
  ScanPosition(2, 0, 0);
  ScanPosition(2, 2, 1);
  GroupRecord* area = Group(2);
  area->MatrixWidth = 2e-5;
  area->MatrixHeight = 2e-5;
  Strings::Assign(area->Label, "area");
  const std::string blocks = Out("disk/replay_area_" + std::to_string(area->GroupCount) + "/");
  TreeProcs::NewSelection(area, false);
  ASSERT_TRUE(ExpIgor::ExportMatrix2Dim()) << ExpBase::Error;
  const auto earlierBlocks = files(blocks);
  ASSERT_EQ(earlierBlocks.size(), 2u);
  area->MatrixWidth = 1999e-5;

  const std::string filler = small.Fill();
  NotebookCapture::ClearLines();
  TreeProcs::NewSelection(scan, false);
  EXPECT_FALSE(ExpIgor::ExportSeries2Dim());
  TreeProcs::NewSelection(area, false);
  ExpIgor::ExportMatrix2Dim();
  EXPECT_FALSE(NotebookHas("Igor Wave was written to"));
  for (const char* name : {"Wave1_Constant.ibw", "Wave2_Constant.ibw"})
    EXPECT_TRUE(NotebookHas("WARNING: Export to " + blocks + name + " failed!")) << name;
  EXPECT_TRUE(files(lines) == earlierLines) << "the earlier scan-line waves kept whole";
  EXPECT_TRUE(files(blocks) == earlierBlocks) << "the earlier result matrices kept whole";

  std::filesystem::remove(filler);
  TreeProcs::NewSelection(scan, false);
  ASSERT_TRUE(ExpIgor::ExportSeries2Dim()) << ExpBase::Error;
  for (const auto& [file, bytes] : files(lines)) {
    const std::vector<double> v = Wave(file, false, 10000);
    ASSERT_EQ(v.size(), 5u * 1024) << file;
    EXPECT_EQ(v[4 * 1024 + 17], Value(5, file.find("Wave1") != std::string::npos ? 1 : 2, 17)) << file;
  }
  TreeProcs::NewSelection(area, false);
  ASSERT_TRUE(ExpIgor::ExportMatrix2Dim()) << ExpBase::Error;
  for (const char* name : {"Wave1_Constant.ibw", "Wave2_Constant.ibw"}) {
    const std::vector<double> v = Wave(blocks + name, true, 10000);
    ASSERT_EQ(v.size(), 2u * 2000) << name;
    EXPECT_EQ(v[2000 + 2], name[4] == '1' ? 7.0 : 9.0) << name;  // (2, 1)
  }
}

}  // namespace
