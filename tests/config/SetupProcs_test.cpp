#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "base/LongMath.h"
#include "base/TellTaleFile.h"
#include "base/TextFile.h"
#include "config/window/SetupDialog.h"
#include "files/MarkerDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/TermWindow.h"
#include "remote/BatchComm.h"
#include "tests/base/FileFaults.h"
#include "tests/base/SmallDisk.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/ui/windows/DrawnTexts.h"
#include "shell/Torvane.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/dialogs/ModColorPicker.h"
#include "ui/dialogs/ModDialogTools.h"

namespace {

using namespace configtest;

class SetupProcsTest : public ConfigFixture {};

bool SameColor(const Setup::RGB& a, const Setup::RGB& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

TEST_F(SetupProcsTest, FirstPlacementsLieBelowTheMenuBarAndClearOfEachOther) {
  // The amplifier window and the oscilloscope shown at a first start lie
  // below the menu bar and clear of each other; the I/O Control window opens
  // at 20, T + 20 (the chart recorder: under its graphs), below the menu bar.
  auto rect = [](int left, int top, int width, int height) {
    return ToolkitTypes::Rect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                              static_cast<int16_t>(top + height), static_cast<int16_t>(left + width)};
  };
  const int T = ModDialogTools::TopOrigin();
  struct Case {
    uint8_t kind;
    bool amplOnly;
    int ioLeft, ioTop;
  };
  for (const Case& c : {Case{0, true, 20, T + 20}, Case{0, false, 20, T + 20}, Case{1, false, 20, T + 20},
                        Case{2, false, 20, T + 20}, Case{3, false, 616, T + 335}}) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.amplOnly ? " amplifier only" : ""));
    StimBase::ProgramKind = c.kind;
    StimBase::AmplOnly = c.amplOnly;
    SetupProcs::InitWindowsPos();
    const auto& s = Setup::Settings;
    EXPECT_EQ(s.IOParamLeft, c.ioLeft);
    EXPECT_EQ(s.IOParamTop, c.ioTop);
    EXPECT_EQ(s.IOParamShow, c.kind == 3);
    if (c.kind == 0) {
      const ToolkitTypes::Rect osci = rect(s.OsciLeft, s.OsciTop, s.OsciWidth, s.OsciHeight);
      const ToolkitTypes::Rect ampl = rect(s.AmplLeft, s.AmplTop, s.AmplWidth, 380);
      ToolkitTypes::Rect common{};
      EXPECT_FALSE(ToolkitTypes::SectRect(ampl, osci, common));
    }
    for (int top : {s.AmplTop, s.OsciTop, s.IOParamTop, s.CtrlTop, s.PgfTop}) EXPECT_GE(top, T);
    EXPECT_FALSE(s.PgfShow);
  }
}

TEST_F(SetupProcsTest, DefaultsOfTheAmplifierOnlyEdition) {
  const auto& s = Setup::Settings;
  const int top = ModDialogTools::TopOrigin();
  EXPECT_TRUE(s.AmplShow);
  EXPECT_TRUE(s.OsciShow);
  for (bool shown : {s.CtrlShow, s.ProtShow, s.TreeShow, s.OnlineShow, s.Graph1Show, s.Graph2Show, s.PgfShow,
                     s.IconShow, s.ShowParamShow, s.IOParamShow, s.CalculatorShow, s.LockInShow, s.ChirpShow,
                     s.PhotoShow, s.MarkerShow, s.SolChangerShow})
    EXPECT_FALSE(shown);
  for (int i = 0; i < Setup::WindowSwitchBytes; ++i) EXPECT_EQ(s.WindowSwitch[i], i == 79 ? 1 : 0) << i;
  EXPECT_EQ(s.ShowSol, 0);
  EXPECT_EQ(s.ActiveAmpl, SetupFile::NoAmplifier);
  EXPECT_TRUE(SameColor(s.TraceRGB[9], s.TraceRGB[2]));
  EXPECT_TRUE(SameColor(s.TraceRGB[16], s.TraceRGB[1]));
  const int palette[] = {13, 14, 10, 1};
  for (int i = 0; i < 4; ++i) {
    ToolkitTypes::RGBColor c{};
    ModColorPicker::WIN32sIndexToColor(palette[i], c);
    EXPECT_TRUE(SameColor(s.TraceRGB[33 + i], {c.red, c.green, c.blue})) << 33 + i;
  }
  EXPECT_EQ(s.Tc0.Enumerator, -1);
  EXPECT_EQ(s.TcTable[4].Enumerator, 4);  // entry 5
  EXPECT_EQ(s.DrawKind[1], (1u << 0) | (1u << 2) | (1u << 10));
  EXPECT_EQ(s.DrawKind[2], (1u << 0) | (1u << 2));
  EXPECT_EQ(s.CtrlTop, top + 445);
  EXPECT_EQ(s.TreeTop, top);
  EXPECT_EQ(s.NotebookWDescr.left, 213);
  EXPECT_EQ(s.NotebookWDescr.right, 638);
  EXPECT_EQ(s.NotebookWDescr.top, top + 330);
  EXPECT_EQ(s.NotebookWDescr.bottom, top + 422);
  EXPECT_EQ(std::string(s.TestSeries[0]), "TestSeries");
  EXPECT_EQ(std::string(s.TestSeries[7]), "TestSeries8");
  EXPECT_EQ(std::string(s.ValueName[31]), "Value-32");
  EXPECT_EQ(std::string(s.AdcTheo[15].Name), "Adc-15");
  EXPECT_EQ(s.AdcTheo[15].LastShown, Setup::UnsetValue());
  EXPECT_EQ(s.AdcTheo[15].LastValue, s.AdcTheo[15].DefaultValue);
  EXPECT_EQ(std::string(s.ProtocolFile).substr(std::string(s.ProtocolFile).rfind('/') + 1), "DefProt.pro");
  EXPECT_EQ(s.SolBaseFile[0], 0);  // not in the amplifier-only edition
}

// A first start writes the tree files after every sweep ("WriteTrees":
// "After Sweeps"), so that a crash or a kill during a series loses at most
// the sweep being recorded; the default file carries that choice.
TEST_F(SetupProcsTest, DefaultsWriteTheTreesAfterEverySweep) {
  for (uint8_t kind : {0, 1, 2, 3}) {
    StimBase::ProgramKind = kind;
    StimBase::AmplOnly = kind == 0;
    SetupProcs::InitSettings(false);
    EXPECT_EQ(Setup::Settings.FileFlush, 2) << int(kind);
    const Lines written = WrittenDefaults();
    ASSERT_GE(FindKey(written, "FileFlush"), 0);
    EXPECT_EQ(written[FindKey(written, "FileFlush")], "FileFlush 2") << int(kind);
  }
}

TEST_F(SetupProcsTest, DefaultsKeepingTheHardwareAndLongProgramNames) {
  auto& s = Setup::Settings;
  s.ActiveAmpl = 1;
  s.ADBoard = 3;
  s.IGain.DefaultValue = 5e-9;
  s.Bandwidth.DefaultValue = 3000.0;
  s.ZapAmpl = 2.0;
  SetupProcs::InitSettings(true);
  EXPECT_EQ(s.ActiveAmpl, 1);
  EXPECT_EQ(s.ADBoard, 3);
  EXPECT_EQ(s.IGain.DefaultValue, 5e-9);
  EXPECT_EQ(s.Bandwidth.DefaultValue, 3000.0);
  EXPECT_EQ(s.ZapAmpl, 0.4);
  EXPECT_EQ(s.CSlow.Source, 17);  // amplifier 1 provides C-slow

  Strings::Assign(StimBase::ProgramName, "AVeryLongProgramName");
  SetupProcs::InitSettings(false);
  EXPECT_EQ(std::string(s.Header.CONFIGURATION), "AVeryLongProgra");
}

TEST_F(SetupProcsTest, EditionDependentDefaults) {
  auto& s = Setup::Settings;
  StimBase::AmplOnly = false;
  StimBase::ProgramKind = 2;
  SetupProcs::InitSettings(false);
  EXPECT_EQ(std::string(s.CSlow.Name), "SECM_X-pos");
  EXPECT_EQ(s.SealResistance.DefaultValue, 1.0);
  EXPECT_TRUE(s.LockInOn);
  EXPECT_TRUE(s.NoTimeRangeCheck);
  EXPECT_FALSE(s.ShowPgfLeaks);
  EXPECT_EQ(s.AmplWindMode, 1);
  StimBase::ProgramKind = 0;
  SetupProcs::InitSettings(false);
  EXPECT_EQ(s.ShowSol, 1);
  EXPECT_TRUE(s.SolBaseOn);
  EXPECT_EQ(s.WindowSwitch[78], 3);
  EXPECT_EQ(s.WindowSwitch[71], 3);
}

TEST_F(SetupProcsTest, StoringWritesTheFileAndLoadingAsksForTheStartupDialogOnlyWithoutAnAmplifier) {
  auto& s = Setup::Settings;
  s.ActiveAmpl = 3;
  s.ZapAmpl = 1.5;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  EXPECT_FALSE(s.Header.NeverStored);
  SetupProcs::InitSettings(false);
  bool startup = false;
  ASSERT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_FALSE(startup);
  EXPECT_EQ(s.ActiveAmpl, 3);
  EXPECT_EQ(s.ZapAmpl, 1.5);
  EXPECT_TRUE(SetupProcs::SettingsValid);

  s.ActiveAmpl = SetupFile::NoAmplifier;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  ASSERT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_TRUE(startup);
}

// Storing takes the Notebook's live options into the record first.
TEST_F(SetupProcsTest, StoringCopiesTheNotebooksLiveOptions) {
  const bool clearing = TermWindow::ClearingEnabled, visible = TermWindow::Visible;
  const int32_t length = TermWindow::GetMaxLength();
  struct Case {
    bool clear, shown;
    int32_t lines;
  } cases[] = {{true, false, 5000}, {false, true, 20000}};
  for (const Case& c : cases) {
    TermWindow::SetClearEnable(c.clear);
    TermWindow::Visible = c.shown;
    TermWindow::SetMaxLength(c.lines);
    Setup::Settings.TermIOClear = !c.clear;
    Setup::Settings.TermWasVisible = !c.shown;
    Setup::Settings.NotebookLength = 1;
    SetupProcs::CopyToSettings();
    EXPECT_EQ(Setup::Settings.TermIOClear, c.clear);
    EXPECT_EQ(Setup::Settings.TermWasVisible, c.shown);
    EXPECT_EQ(Setup::Settings.NotebookLength, TermWindow::GetMaxLength());
  }
  TermWindow::SetClearEnable(clearing);
  TermWindow::Visible = visible;
  TermWindow::SetMaxLength(length);
}

// The oscilloscope opens on the time range of the file (the first series
// would otherwise write the state's 0..1 back over it), and storing takes the
// range the oscilloscope shows at that moment.
TEST_F(SetupProcsTest, TheOscilloscopeTimeRangeIsLoadedIntoTheDisplayAndStoredFromIt) {
  auto& s = Setup::Settings;
  auto& state = StimBase::State;
  state.DisplayStart = 0.0;
  state.DisplayEnd = 1.0;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  Lines l = ReadLines(settingsPath);
  SetLine(l, "StartTime", "0.25");
  SetLine(l, "EndTime", "0.75");
  FixCRC(l);
  WriteLines(settingsPath, l);
  bool startup = false;
  ASSERT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_EQ(state.DisplayStart, 0.25);
  EXPECT_EQ(state.DisplayEnd, 0.75);

  state.DisplayStart = 0.125;  // the range shown when the user stores
  state.DisplayEnd = 0.5;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  s.StartTime = 0.0;
  s.EndTime = 1.0;
  ASSERT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_EQ(s.StartTime, 0.125);
  EXPECT_EQ(s.EndTime, 0.5);

  // A file whose range is none shows the whole sweep.
  for (const auto& [start, end] : {std::pair{"0.5", "0.5"}, std::pair{"0.75", "0.25"}, std::pair{"0", "nan"}}) {
    l = ReadLines(settingsPath);
    SetLine(l, "StartTime", start);
    SetLine(l, "EndTime", end);
    FixCRC(l);
    WriteLines(settingsPath, l);
    ASSERT_TRUE(SetupProcs::LoadSettings(startup));
    EXPECT_EQ(state.DisplayStart, 0.0) << start << ".." << end;
    EXPECT_EQ(state.DisplayEnd, 1.0) << start << ".." << end;
    EXPECT_EQ(s.EndTime, 1.0) << start << ".." << end;
  }
  state.DisplayStart = 0.0;
  state.DisplayEnd = 1.0;
}

// A configuration with a window scale is activated under a new logo that
// says so; without one the start's logo text stays.
TEST_F(SetupProcsTest, AWindowScaleIsActivatedUnderANewLogo) {
  MacEnv::LogoSuppressed = false;
  struct Case {
    const char* scale;
    const char* shown;
  };
  for (const Case& c : {Case{"0", "Loading Configuration ..."}, Case{"1.5", "Activating Configuration ..."}}) {
    SCOPED_TRACE(c.scale);
    SetupProcs::InitSettings(false);
    ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
    Lines l = ReadLines(settingsPath);
    SetLine(l, "WindowScaling", c.scale);
    FixCRC(l);
    WriteLines(settingsPath, l);
    bool startDialog = false;
    ASSERT_TRUE(Torvane::Initialize(startDialog));  // the start's configuration step
    ASSERT_TRUE(MacEnv::LogoShown);
    const auto logo = static_cast<ToolkitWindows::WindowRef>(MacEnv::LogoWindowPtr);
    const std::vector<std::string> texts = DrawnTexts::In(logo, [] { MacEnv::UpdateLogo(); });
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), c.shown);
    MacEnv::DisposeLogo();
  }
  MacEnv::ScreenFactor = 1.0;
  MacEnv::FontFactor = 1.0;
}

TEST_F(SetupProcsTest, LoadingRepairsValuesNoFileMayCarry) {
  auto& s = Setup::Settings;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  Lines l = ReadLines(settingsPath);
  SetLine(l, "OverlayAll", " TRUE");
  SetLine(l, "OverlaySweeps", " FALSE");
  SetLine(l, "OverlayTraces", " FALSE");
  SetLine(l, "MinWaitTime", "0");
  SetLine(l, "ShowLevel", "0");
  SetLine(l, "IgorOS", "2");
  SetLine(l, "ShownValues", "0");
  SetLine(l, "SolLeft", "0");
  SetLine(l, "VmonInScale", "0");
  SetLine(l, "VCStimScale", "20");
  SetLine(l, "OnlineSweeps", "50");  // fewer than "OnlineMaxSwp" (100)
  FixCRC(l);
  WriteLines(settingsPath, l);
  bool startup = false;
  ASSERT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_TRUE(s.OverlaySweeps);
  EXPECT_TRUE(s.OverlayTraces);
  EXPECT_EQ(s.MinWaitTime, 0.1);
  EXPECT_EQ(s.ShowLevel, 4);
  // The analysis rings hold at least the sweeps a parametric graph redraws,
  // as the Configuration window demands, and the Notebook says so.
  EXPECT_EQ(s.OnlineMaxSwp, 100);
  EXPECT_EQ(s.OnlineSweeps, 100);
  bool told = false;
  for (const auto& line : NotebookCapture::Lines()) told = told || line.text.find("\"Analysis Sweeps\"") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_EQ(s.IgorOS, 0);
  EXPECT_EQ(s.ShownValues, 0);
  EXPECT_EQ(s.SolLeft, 80);
  EXPECT_EQ(s.SolTop, SetupProcs::TopBorder() + 80);
  EXPECT_EQ(s.VmonInScale, 20.0);
  s.MaxStimTraces = 1;
  s.NextMaxSamplePoints = 100;
  SetupProcs::CheckMaxStimAndSampePoints(true);
  EXPECT_EQ(s.MaxStimTraces, 9);
  EXPECT_EQ(s.NextMaxSamplePoints, 16382);
  EXPECT_TRUE(AlertHas("Max. Sample Points must be >= 16382"));
}

// Counts that size the amplifier lists and channel tables, and the window
// scale, are bounded when a file carries values no rig has: no boards read
// as one, a finite scale beyond the window's range as none (said in the
// Notebook). Counts beyond any rig and scales that are no number are
// refused by the reader (BoardsSelectorsAndTraceKindsNoRigHasAreRefusedAtStart,
// ANumberThatIsNoNumberIsRefusedAtStart).
TEST_F(SetupProcsTest, LoadingBoundsBoardsProbesAndWindowScale) {
  struct Case {
    const char* boards;
    const char* probes;
    const char* scale;
    int32_t wantBoards, wantProbes;
    double wantScale;
  };
  const Case cases[] = {
      {"0", "0", "-2", 1, 0, 0.0},
      {"2", "8", "1.5", 2, 8, 1.5},
      {"8", "16", "1e30", 8, 16, 0.0},
      {"3", "4", "10.5", 3, 4, 0.0},
      {"3", "4", "9", 3, 4, 9.0},
  };
  const double screenFactor = MacEnv::ScreenFactor, fontFactor = MacEnv::FontFactor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boards);
    ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
    Lines l = ReadLines(settingsPath);
    SetLine(l, "AmplBoards", c.boards);
    SetLine(l, "Probes", c.probes);
    SetLine(l, "WindowScaling", c.scale);
    FixCRC(l);
    WriteLines(settingsPath, l);
    bool startup = false;
    NotebookCapture::ClearLines();
    ASSERT_TRUE(SetupProcs::LoadSettings(startup));
    EXPECT_EQ(NotebookHas("\"Window Scaling\" out of range"), c.wantScale == 0.0);
    EXPECT_EQ(Setup::Settings.AmplBoards, c.wantBoards);
    EXPECT_EQ(Setup::Settings.Probes, c.wantProbes);
    EXPECT_EQ(Setup::Settings.WindowScaling, c.wantScale);
    if (c.wantScale == 0.0) {
      EXPECT_TRUE(std::isfinite(MacEnv::ScreenFactor));
    }
  }
  MacEnv::ScreenFactor = screenFactor;
  MacEnv::FontFactor = fontFactor;
}

TEST_F(SetupProcsTest, AMissingFileOffersQuitFindAndDefaults) {
  std::remove(settingsPath.c_str());
  bool startup = false;
  Alert::QueueAnswers({1});  // Quit
  EXPECT_FALSE(SetupProcs::LoadSettings(startup));
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "Default CONFIGURATION File not found:");
  Alert::QueueAnswers({3});  // Set Defaults
  Setup::Settings.ZapAmpl = 7.0;
  EXPECT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_TRUE(startup);
  EXPECT_EQ(Setup::Settings.ZapAmpl, 7.0);  // the defaults already in the record stay
  EXPECT_TRUE(NotebookHas("Settings file \"" + settingsPath + "\" not found: running on default settings."));
  EXPECT_FALSE(SetupProcs::SettingsUnread);
}

// A settings file that exists but cannot be read (empty, garbage, cut off)
// is reported, the program runs on defaults, and the file is only replaced
// under a name the user confirms: never by a refused or unattended store.
TEST_F(SetupProcsTest, AnUnreadableFileIsKeptUntilTheUserConfirmsAName) {
  ASSERT_TRUE(SaveTo(settingsPath));
  std::string whole;
  {
    std::ifstream in(settingsPath, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(whole.size(), 1000u);
  struct Case {
    const char* name;
    std::string content;
    const char* says;
  };
  const Case cases[] = {
      {"empty", "", "could not be read:"},
      {"garbage", std::string(600, '\x7f') + "garbage", "could not be read:"},
      {"cut off", whole.substr(0, whole.size() / 2), "could not be read whole:"},
  };
  auto contentOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Strings::AssignStd(StimBase::SettingsFile, settingsPath);
    {
      std::ofstream out(settingsPath, std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    NotebookCapture::ClearLines();
    bool startup = false;
    SetupProcs::LoadSettings(startup);
    EXPECT_TRUE(SetupProcs::SettingsUnread);
    EXPECT_TRUE(NotebookHas("Settings file \"" + settingsPath + "\" " + c.says));
    // Unattended (a quit nobody answers): nothing is stored.
    Alert::Unattended = true;
    EXPECT_FALSE(SetupProcs::StoreSettings(false, false));
    Alert::Unattended = false;
    EXPECT_EQ(contentOf(settingsPath), c.content);
    // The name question left with Cancel: nothing is stored.
    ToolkitEvents::PostKeyDown(27, ToolkitTypes::VKey::Escape);
    EXPECT_FALSE(SetupProcs::StoreSettings(false, false));
    EXPECT_EQ(contentOf(settingsPath), c.content);
    EXPECT_TRUE(SetupProcs::SettingsUnread);
    // Confirmed under another name: stored there, the damaged file is kept.
    const std::string other = folder + "Confirmed.set";
    std::remove(other.c_str());
    ToolkitEvents::PostText((other + "\r").c_str());
    EXPECT_TRUE(SetupProcs::StoreSettings(false, false));
    EXPECT_EQ(std::string(StimBase::SettingsFile), other);
    EXPECT_FALSE(SetupProcs::SettingsUnread);
    EXPECT_EQ(contentOf(settingsPath), c.content);
    EXPECT_GT(contentOf(other).size(), 1000u);
    // Once stored, storing asks no more.
    EXPECT_TRUE(SetupProcs::StoreSettings(false, false));
  }
  // Confirming the name as it stands replaces the damaged file.
  Strings::AssignStd(StimBase::SettingsFile, settingsPath);
  {
    std::ofstream out(settingsPath, std::ios::binary | std::ios::trunc);
  }
  bool startup = false;
  SetupProcs::LoadSettings(startup);
  ASSERT_TRUE(SetupProcs::SettingsUnread);
  ToolkitEvents::PostKeyDown(13, ToolkitTypes::VKey::Return);
  EXPECT_TRUE(SetupProcs::StoreSettings(false, false));
  EXPECT_GT(contentOf(settingsPath).size(), 1000u);
  EXPECT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_FALSE(SetupProcs::SettingsUnread);
}

// The settings file gone, emptied, cut to half or damaged in its middle,
// loaded at the start. Each is told in the Notebook. A file cut short gives
// the values before the cut and defaults after it; a damaged one is read
// whole (its check sum does not fit: the alert says so, and the values are
// kept as for a file edited by hand). The faulty file is not touched by the
// load nor by an unattended store.
TEST_F(SetupProcsTest, AFaultySettingsFileAtStartKeepsFileValuesOrDefaults) {
  using filefaults::Fault;
  auto& s = Setup::Settings;
  struct Value {
    const char* key;
    double* field;
    double set;
  };
  // Keys spread over the file: one early, one late.
  const Value values[] = {{"ZapAmpl", &s.ZapAmpl, 2.5}, {"Ampl_SoundVol", &s.Ampl_SoundVol, 0.5}};
  std::vector<double> defaults;
  for (const Value& v : values) {
    defaults.push_back(*v.field);
    ASSERT_NE(*v.field, v.set);
    *v.field = v.set;
  }
  ASSERT_TRUE(SaveTo(settingsPath));
  const std::string good = filefaults::Content(settingsPath);
  ASSERT_LT(good.find("ZapAmpl"), good.size() / 2);
  ASSERT_GT(good.find("Ampl_SoundVol"), good.size() / 2);
  struct Case {
    Fault fault;
    const char* says;
  };
  const Case cases[] = {
      {Fault::Missing, "not found: running on default settings."},
      {Fault::Empty, "could not be read: running on default settings;"},
      {Fault::CutShort, "could not be read whole:"},
      {Fault::Damaged, "could not be read whole:"},
      {Fault::Unreadable, "not found: running on default settings."},  // a folder in its place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(filefaults::NameOf(c.fault));
    filefaults::Restore(settingsPath, good);
    // The cut at the end of the line that holds the file's middle: a place
    // that does not move into a number with the length of the folder's
    // name the file's paths hold.
    size_t cut = good.find_first_of("\r\n", good.size() / 2) + 1;
    if (cut < good.size() && good[cut - 1] == '\r' && good[cut] == '\n') ++cut;
    std::string onDisk;
    if (c.fault == Fault::CutShort) {
      onDisk = good.substr(0, cut);
      filefaults::Write(settingsPath, onDisk);
    } else {
      onDisk = filefaults::Inject(settingsPath, c.fault);
    }
    // A start begins with an empty record.
    s = Setup::SettingsRecord{};
    SetupProcs::InitSettings(false);
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::QueueAnswers({3});  // Set Defaults, when asked for a missing file
    bool startup = false;
    EXPECT_TRUE(SetupProcs::LoadSettings(startup));
    Alert::QueueAnswers({});
    EXPECT_TRUE(NotebookHas("Settings file \"" + settingsPath + "\" " + c.says));
    if (c.fault == Fault::Damaged) {
      EXPECT_TRUE(AlertHas("CRC error in Configuration file."));
    }
    // A file read only in part is never said to be loaded successfully; a
    // file cut before its check sum line is said to be cut short.
    for (const auto& l : NotebookCapture::Lines()) {
      EXPECT_EQ(l.text.find("successfully loaded"), std::string::npos) << l.text;
    }
    if (c.fault == Fault::CutShort) {
      EXPECT_TRUE(AlertHas("\"CRC\" not found: the file ends before its check sum (cut short?)."))
          << ::testing::PrintToString(Alert::Messages());
    }
    for (size_t i = 0; i < std::size(values); ++i) {
      const bool read = c.fault == Fault::Damaged ||
                        (c.fault == Fault::CutShort && good.find(values[i].key) < cut);
      EXPECT_EQ(*values[i].field, read ? values[i].set : defaults[i]) << values[i].key;
    }
    EXPECT_EQ(filefaults::Exists(settingsPath), c.fault != Fault::Missing);
    EXPECT_TRUE(filefaults::Content(settingsPath) == onDisk) << "the load changed the file";
    // An unattended store replaces no file that is there (a file that was
    // missing is written: nothing is lost; a folder in its place stays).
    Alert::Unattended = true;
    EXPECT_EQ(SetupProcs::StoreSettings(false, false), c.fault == Fault::Missing);
    Alert::Unattended = false;
    if (c.fault != Fault::Missing) {
      EXPECT_TRUE(filefaults::Content(settingsPath) == onDisk) << "stored over it";
    }
    EXPECT_EQ(std::filesystem::is_directory(settingsPath), c.fault == Fault::Unreadable);
  }
  // The good file starts as it did.
  filefaults::Restore(settingsPath, good);
  bool startup = false;
  EXPECT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_FALSE(SetupProcs::SettingsUnread);
  EXPECT_EQ(s.ZapAmpl, 2.5);
}

// A number in the settings file that cannot be read as its field's form (a
// word, a comma decimal, a value beyond the field's range, a text longer
// than a line) stops the pass at its key with the codec's error: the field
// keeps what it held before the line (its default at a start), never a part
// of the text, the type's limit or its low bits; the user is told and the
// file is left as it was.
TEST_F(SetupProcsTest, ANumberTheSettingsFileCannotHoldIsRefusedAtStart) {
  auto& s = Setup::Settings;
  struct Field {
    const char* key;
    std::function<double()> value;
    std::vector<std::string> outOfRange;
  };
  const std::string overlong(TextFile::LineCapacity + 100, '7');
  const Field fields[] = {
      {"ZapAmpl", [&] { return s.ZapAmpl; }, {"1e999", "-1e400"}},
      {"NextExpNumber", [&] { return s.NextExpNumber; }, {"3000000000", "-2147483649"}},
      {"ExpTrace1", [&] { return s.ExpTrace1; }, {"40000", "-32769"}},
      {"VCTestDovur", [&] { return s.VCTestDovur; }, {"200", "-129", "300"}},
      {"LineEndMode", [&] { return static_cast<uint8_t>(s.LineEndMode); }, {"258", "-1", "256"}},
      {"ShowAdcs", [&] { return s.ShowAdcs; }, {"70000"}},
      {"TraceRGB2", [&] { return s.TraceRGB[2].red + 65536.0 * s.TraceRGB[2].green; }, {"70000, 0, 0"}},
  };
  const std::string good = [&] {
    EXPECT_TRUE(SaveTo(settingsPath));
    return filefaults::Content(settingsPath);
  }();
  for (const Field& f : fields) {
    std::vector<std::string> texts = {"abc", "1,5", "1;5", "2x", overlong};
    texts.insert(texts.end(), f.outOfRange.begin(), f.outOfRange.end());
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(f.key) + " " + text.substr(0, 24));
      filefaults::Restore(settingsPath, good);
      Lines l = ReadLines(settingsPath);
      SetLine(l, f.key, text);
      FixCRC(l);
      WriteLines(settingsPath, l);
      const std::string onDisk = filefaults::Content(settingsPath);
      // A start begins with an empty record and its defaults.
      s = Setup::SettingsRecord{};
      SetupProcs::InitSettings(false);
      const double before = f.value();
      NotebookCapture::ClearLines();
      Alert::ClearMessages();
      bool startup = false;
      EXPECT_TRUE(SetupProcs::LoadSettings(startup));
      EXPECT_TRUE(AlertHas("Error loading Configuration:"));
      // A line longer than a line is read overflows the line buffer.
      const char* says = text.size() >= TextFile::LineCapacity ? "input buffer overflow." : "encoding error.";
      EXPECT_TRUE(AlertHas("\"" + std::string(f.key) + "\": " + says));
      EXPECT_TRUE(NotebookHas("could not be read whole:"));
      EXPECT_TRUE(SetupProcs::SettingsUnread);
      EXPECT_EQ(f.value(), before);
      EXPECT_TRUE(filefaults::Content(settingsPath) == onDisk) << "the load changed the file";
    }
  }
  // The good file starts as it did.
  filefaults::Restore(settingsPath, good);
  bool startup = false;
  EXPECT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_FALSE(SetupProcs::SettingsUnread);
}

// The lines of several values (a window place, a DA scaling, a recorded
// parameter, the page layout of trace printing) refuse the same numbers:
// a word, a comma decimal, digits run into a second number or a word, a
// number beyond its field (a DA kind other than 0..2, a page value beyond
// 16 bits). The pass stops at the key with "encoding error." and the record
// keeps what it held, never a part of the line.
TEST_F(SetupProcsTest, ALineOfSeveralValuesWithANumberItCannotHoldIsRefusedWhole) {
  auto& s = Setup::Settings;
  struct Case {
    const char* key;
    const char* line;
  };
  const Case cases[] = {
      {"NotebookWDescr", "10, 400, 600, 80, 4, abc"},
      {"NotebookWDescr", "10, 400, 600, 80, 4, 12abc"},
      {"NotebookWDescr", "10, 400, 600, 80, 4, 70000"},
      {"DacTheo1", "\"Out\", \"mV\", abc, 0.5, 0, \"\""},
      {"DacTheo1", "\"Out\", \"mV\", 1,5, 0.5, 0, \"\""},
      {"DacTheo1", "\"Out\", \"mV\", 2.0x, 0.5, 0, \"\""},
      {"DacTheo1", "\"Out\", \"mV\", 2.0, 0.5, 7, \"table.txt\""},
      {"DacTheo1", "\"Out\", \"mV\", 2.0, 0.5, -1, \"table.txt\""},
      {"DacTheo1", "\"Out\", \"mV\", 2.0, 1e999, 0, \"\""},
      {"IGain", "\"\", \"Gain\", \"A\", 1,5, 0, 1, 0, 16"},
      {"IGain", "\"\", \"Gain\", \"A\", 1, 0, 1, 0, 16abc"},
      {"NotebookWDescr", "10, 400, 600, 80, 4, 12, 5"},
      {"PrinterParams", "0.05, 0.05, 0.05, 0.05, 70000, 2, 1, 0"},
      {"PrinterParams", "0,05, 0.05, 0.05, 0.05, 2, 2, 1, 0"},
      {"PrinterParams", "0.05, 0.05, 0.05, 0.05, 2, 2, 1, 0x"},
  };
  const std::string good = [&] {
    EXPECT_TRUE(SaveTo(settingsPath));
    return filefaults::Content(settingsPath);
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.line);
    filefaults::Restore(settingsPath, good);
    Lines l = ReadLines(settingsPath);
    SetLine(l, c.key, c.line);
    FixCRC(l);
    WriteLines(settingsPath, l);
    s = Setup::SettingsRecord{};
    SetupProcs::InitSettings(false);
    const Setup::SettingsRecord before = s;
    Alert::ClearMessages();
    bool startup = false;
    EXPECT_TRUE(SetupProcs::LoadSettings(startup));
    EXPECT_TRUE(AlertHas("\"" + std::string(c.key) + "\": encoding error."));
    EXPECT_EQ(std::memcmp(&s.NotebookWDescr, &before.NotebookWDescr, sizeof s.NotebookWDescr), 0);
    EXPECT_EQ(s.DacTheo[0].Factor, before.DacTheo[0].Factor);
    EXPECT_EQ(s.DacTheo[0].Offset, before.DacTheo[0].Offset);
    EXPECT_EQ(s.DacTheo[0].Kind, before.DacTheo[0].Kind);
    EXPECT_EQ(std::string(s.DacTheo[0].Text), std::string(before.DacTheo[0].Text));
    EXPECT_EQ(s.IGain.Factor, before.IGain.Factor);
    EXPECT_EQ(s.IGain.Source, before.IGain.Source);
    EXPECT_EQ(std::memcmp(&s.PrinterParams, &before.PrinterParams, sizeof s.PrinterParams), 0);
  }
  filefaults::Restore(settingsPath, good);
  bool startup = false;
  EXPECT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_FALSE(SetupProcs::SettingsUnread);
}

// Every real of the configuration is given back by a store and the load of
// the next start exactly as it was: a user value a protocol computed, a
// display gain after zooming, a DA and a parameter scaling. Sixteen
// significant digits, the file's form, give most of them back; where they
// do not, the value is written with the digits it needs.
TEST_F(SetupProcsTest, EveryRealComesBackExactlyFromAStoreAndTheNextStart) {
  auto& s = Setup::Settings;
  const double computed = 0.1 + 0.2;           // 0.30000000000000004
  const double third = 1.0 / 3.0;              // 16 digits suffice
  const double zoomed = 1.0 / 3.0 * 7.0 / 1.1;  // a gain after a few zooms
  const double tiny = 5e-324;
  s.Value[3] = computed;
  s.Value[4] = third;
  s.DispGain[2] = zoomed;
  s.ZapDur = 0.0001 * 3.0;                     // 0.00030000000000000003
  s.DacTheo[1].Factor = computed;
  s.AdcTheo[2].Offset = zoomed;
  s.UserParam10.DefaultValue = tiny;
  const Setup::SettingsRecord stored = s;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  s = Setup::SettingsRecord{};
  SetupProcs::InitSettings(false);
  bool startup = false;
  Alert::ClearMessages();
  ASSERT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_TRUE(Alert::Messages().empty());
  // Exact equality of the bits, value by value.
  EXPECT_EQ(s.Value[3], stored.Value[3]);
  EXPECT_EQ(s.Value[4], stored.Value[4]);
  EXPECT_EQ(s.DispGain[2], stored.DispGain[2]);
  EXPECT_EQ(s.ZapDur, stored.ZapDur);
  EXPECT_EQ(s.DacTheo[1].Factor, stored.DacTheo[1].Factor);
  EXPECT_EQ(s.AdcTheo[2].Offset, stored.AdcTheo[2].Offset);
  EXPECT_EQ(s.UserParam10.DefaultValue, stored.UserParam10.DefaultValue);
  // Values that 16 digits give back keep the file's 16-digit form.
  const Lines l = ReadLines(settingsPath);
  EXPECT_EQ(l[FindKey(l, "Value4")], "Value4  3.333333333333333E-01");
}

// A text longer than its field (a path, a file name, a protocol or series
// name) is a damaged line, as a name of a DA or parameter scaling is: cut
// to fit, two different paths or names would become one (the cut data file
// another file of that folder, the cut start-up protocol another protocol).
// The pass stops at the key with "input buffer overflow." and the field
// keeps what it held.
TEST_F(SetupProcsTest, ATextLongerThanItsFieldIsRefusedAtStart) {
  auto& s = Setup::Settings;
  struct Case {
    const char* key;
    std::string value;  // the text between the double quotes
    size_t capacity;
    std::function<std::string()> field;
  };
  // An existing folder whose path leaves room for a name of 14 characters.
  const std::string deep = folder + std::string(240 - std::min<size_t>(folder.size(), 200), 'd') + "/";
  ASSERT_TRUE(std::filesystem::create_directories(deep) || std::filesystem::is_directory(deep));
  const Case cases[] = {
      {"DataFile", deep + "experiment_of_monday.dat", 256, [&] { return std::string(s.DataFile); }},
      {"TempPath", deep + "scratch_folder_b/", 256, [&] { return std::string(s.TempPath); }},
      {"SolBaseFile", deep + "base_of_tuesday.sol", 256, [&] { return std::string(s.SolBaseFile); }},
      {"StartProtocol", std::string(31, 'P') + "2", 32, [&] { return std::string(s.StartProtocol); }},
      {"TestSeries3", std::string(31, 'S') + "B", 32, [&] { return std::string(s.TestSeries[3]); }},
      {"AmplProtName5", std::string(127, 'A') + "X", 128, [&] { return std::string(s.AmplProtName[5]); }},
  };
  const std::string good = [&] {
    EXPECT_TRUE(SaveTo(settingsPath));
    return filefaults::Content(settingsPath);
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    filefaults::Restore(settingsPath, good);
    Lines l = ReadLines(settingsPath);
    SetLine(l, c.key, "\"" + c.value + "\"");
    FixCRC(l);
    WriteLines(settingsPath, l);
    s = Setup::SettingsRecord{};
    SetupProcs::InitSettings(false);
    const std::string before = c.field();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    bool startup = false;
    EXPECT_TRUE(SetupProcs::LoadSettings(startup));
    EXPECT_TRUE(AlertHas("\"" + std::string(c.key) + "\": input buffer overflow."));
    EXPECT_TRUE(SetupProcs::SettingsUnread);
    ASSERT_GT(c.value.size(), c.capacity - 1);
    EXPECT_NE(c.field(), c.value.substr(0, c.capacity - 1)) << "the cut text was taken";
    EXPECT_EQ(c.field(), before);
  }
  // Texts that fill their fields exactly are read whole.
  filefaults::Restore(settingsPath, good);
  Lines l = ReadLines(settingsPath);
  SetLine(l, "StartProtocol", "\"" + std::string(31, 'P') + "\"");
  SetLine(l, "TestSeries3", "\"" + std::string(31, 'S') + "\"");
  FixCRC(l);
  WriteLines(settingsPath, l);
  Alert::ClearMessages();
  bool startup = false;
  EXPECT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_EQ(std::string(s.StartProtocol), std::string(31, 'P'));
  EXPECT_EQ(std::string(s.TestSeries[3]), std::string(31, 'S'));
  EXPECT_FALSE(SetupProcs::SettingsUnread);
}

// A number that is no number (NAN, INF) where the setting is a duration, a
// scale or a factor: the zap pulse, the display gains, the DA and parameter
// scalings and the page margins take no such value. A key of one value keeps
// its default, the Notebook says so and the keys behind it are read; in a
// line of several values (a scaling, the page layout) the pass stops at the
// key with "encoding error.", as for any value such a line cannot hold.
TEST_F(SetupProcsTest, ANumberThatIsNoNumberIsRefusedAtStart) {
  auto& s = Setup::Settings;
  struct Case {
    const char* key;
    std::string line;  // the value part; "#" stands for the word tried
    std::function<double()> field;
    bool several = false;  // a line of several values
  };
  const Case cases[] = {
      {"ZapDur", "#", [&] { return s.ZapDur; }},
      {"MinWaitTime", "#", [&] { return s.MinWaitTime; }},
      {"ScrollRate", "#", [&] { return s.ScrollRate; }},
      {"AutoGain5", "#", [&] { return s.AutoGain[5]; }},
      {"DispGain2", "#", [&] { return s.DispGain[2]; }},
      {"TestFilterFactor", "#", [&] { return s.TestFilterFactor; }},
      {"WindowScaling", "#", [&] { return s.WindowScaling; }},
      {"DacTheo1", "\"Out\", \"mV\", #, 0.5, 0, \"\"", [&] { return s.DacTheo[0].Factor; }, true},
      {"AdcTheo2", "\"\", \"In\", \"V\", 2.0, #, 1, 0, 16", [&] { return s.AdcTheo[1].Offset; }, true},
      {"PrinterParams", "#, 0.04, 0.02, 0.04, 3, 1, 1, 1", [&] { return s.PrinterParams.Margins[0]; }, true},
  };
  const std::string good = [&] {
    EXPECT_TRUE(SaveTo(settingsPath));
    return filefaults::Content(settingsPath);
  }();
  for (const Case& c : cases) {
    for (const char* word : {"NAN", "INF", "-INF"}) {
      SCOPED_TRACE(std::string(c.key) + " " + word);
      filefaults::Restore(settingsPath, good);
      Lines l = ReadLines(settingsPath);
      std::string value = c.line;
      value.replace(value.find('#'), 1, word);
      SetLine(l, c.key, value);
      SetLine(l, "TBufOffset3", "2.5");  // the last real of the main section
      FixCRC(l);
      WriteLines(settingsPath, l);
      s = Setup::SettingsRecord{};
      SetupProcs::InitSettings(false);
      const double before = c.field();
      Alert::ClearMessages();
      NotebookCapture::ClearLines();
      bool startup = false;
      EXPECT_TRUE(SetupProcs::LoadSettings(startup));
      EXPECT_EQ(c.field(), before);
      if (c.several) {
        EXPECT_TRUE(AlertHas("\"" + std::string(c.key) + "\": encoding error."));
        EXPECT_TRUE(SetupProcs::SettingsUnread);
      } else {
        EXPECT_TRUE(NotebookHas(" ## Configuration: \"" + std::string(c.key) + "\" holds " +
                                (word[0] == 'N' ? "NAN" : "INF") + ", no value for it; it keeps its default. ## "));
        EXPECT_TRUE(Alert::Messages().empty());
        EXPECT_EQ(s.TBufOffset[3], 2.5) << "the keys behind it are read";
      }
    }
  }
  // The user values are numbers a protocol or the user left, a missing one
  // included: NAN is one of them and reads back.
  s.Value[3] = LongMath::NaN;
  s.Value[4] = 2.5;
  ASSERT_TRUE(SaveTo(settingsPath));
  s.Value[3] = s.Value[4] = 0.0;
  bool startup = false;
  Alert::ClearMessages();
  EXPECT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_TRUE(std::isnan(s.Value[3]));
  EXPECT_EQ(s.Value[4], 2.5);
}

// Amplifier boards, the first board of a second rack, selector positions and
// trace kinds that no rig and no trace has are damaged lines: the pass stops
// at the key with "encoding error." and the field keeps its default. None is
// replaced by a count or kind that means something (8 boards initialised, a
// kind-0 "Trace" entry that takes traces of its number).
TEST_F(SetupProcsTest, BoardsSelectorsAndTraceKindsNoRigHasAreRefusedAtStart) {
  auto& s = Setup::Settings;
  struct Case {
    const char* key;
    const char* text;
    std::function<int32_t()> field;
  };
  const Case cases[] = {
      {"AmplBoards", "30000", [&] { return s.AmplBoards; }},
      {"AmplBoards", "-3", [&] { return s.AmplBoards; }},
      {"AmplBoards", "9", [&] { return s.AmplBoards; }},
      {"AmplBoard2", "30000", [&] { return s.AmplBoard2; }},
      {"AmplBoard2", "-1", [&] { return s.AmplBoard2; }},
      {"Probes", "500", [&] { return s.Probes; }},
      {"Probes", "-1", [&] { return s.Probes; }},
      {"TcKind5", "-1", [&] { return s.TcTable[4].Kind; }},
      {"TcKind6", "-128", [&] { return s.TcTable[5].Kind; }},
  };
  const std::string good = [&] {
    EXPECT_TRUE(SaveTo(settingsPath));
    return filefaults::Content(settingsPath);
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    filefaults::Restore(settingsPath, good);
    Lines l = ReadLines(settingsPath);
    SetLine(l, c.key, c.text);
    FixCRC(l);
    WriteLines(settingsPath, l);
    s = Setup::SettingsRecord{};
    SetupProcs::InitSettings(false);
    const int32_t before = c.field();
    Alert::ClearMessages();
    bool startup = false;
    EXPECT_TRUE(SetupProcs::LoadSettings(startup));
    EXPECT_TRUE(AlertHas("\"" + std::string(c.key) + "\": encoding error."));
    EXPECT_EQ(c.field(), before);
  }
  // The largest counts a rig has are read as they stand.
  filefaults::Restore(settingsPath, good);
  Lines l = ReadLines(settingsPath);
  SetLine(l, "AmplBoards", "8");
  SetLine(l, "AmplBoard2", "4");
  SetLine(l, "Probes", "16");
  SetLine(l, "TcKind5", "11");
  FixCRC(l);
  WriteLines(settingsPath, l);
  Alert::ClearMessages();
  bool startup = false;
  EXPECT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_EQ(s.AmplBoards, 8);
  EXPECT_EQ(s.AmplBoard2, 4);
  EXPECT_EQ(s.Probes, 16);
  EXPECT_EQ(s.TcTable[4].Kind, 11);
}

// A common folder stored relative to the settings file ("./sub/"): joined
// with the settings file's folder it may not fit a path. It is never cut to
// fit, which would make it another folder (one whose name is the cut one's
// beginning, where the data and pools would then be looked for and written).
TEST_F(SetupProcsTest, ARelativeCommonPathThatDoesNotFitAPathIsNotCutIntoAnotherFolder) {
  // The settings file in a deep folder; the common folder two levels below
  // it is named so that the joined path is 21 characters longer than a path
  // holds, cut to fit it would end with the first level's separator, and
  // that folder exists.
  const std::string deep = folder + std::string(200 - std::min<size_t>(folder.size(), 150), 'e') + "/";
  const size_t room = IOBase::PathCapacity - 1 - deep.size();
  const std::string first = std::string(room - 1, 'c') + "/";
  const std::string sub = first + std::string(20, 'y') + "/";
  const std::string cut = deep + first;
  ASSERT_EQ(cut.size(), static_cast<size_t>(IOBase::PathCapacity - 1));
  ASSERT_TRUE(std::filesystem::create_directories(cut) || std::filesystem::is_directory(cut));
  const std::string settings = deep + "Amvero.set";
  Strings::AssignStd(StimBase::SettingsFile, settings);
  ASSERT_TRUE(SaveTo(settings));
  Lines l = ReadLines(settings);
  SetLine(l, "CommonPath", "\"./" + sub + "\"");
  FixCRC(l);
  WriteLines(settings, l);
  NotebookCapture::ClearLines();
  bool startup = false;
  EXPECT_TRUE(SetupProcs::LoadSettings(startup));
  const std::string common = Setup::Settings.CommonPath;
  EXPECT_NE(common.rfind(cut, 0), 0u) << "the common folder became the cut one: " << common;
  char current[IOBase::PathCapacity] = {};
  IOFiles::GetDirectory(current);
  EXPECT_NE(std::string(current).rfind(cut, 0), 0u) << current;
  EXPECT_TRUE(NotebookHas("## CommonPath too long for a path: \"" + deep)) << "the user is told";
  EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(folder)));
  Strings::AssignStd(StimBase::SettingsFile, settingsPath);
}

TEST_F(SetupProcsTest, StoringIsRefusedWhileLockedAndAFailedStoreKeepsTheOldFileAndRecord) {
  auto& s = Setup::Settings;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  const Lines before = ReadLines(settingsPath);
  StimBase::State.SetupReadOnly = true;
  s.ZapAmpl = 3.0;
  EXPECT_FALSE(SetupProcs::StoreSettings(false, false));
  EXPECT_TRUE(NotebookHas("Cannot save settings: Configuration is locked."));
  EXPECT_EQ(ReadLines(settingsPath), before);
  StimBase::State.SetupReadOnly = false;

  // A folder that does not exist: nothing is written, the record is as it was.
  Strings::AssignStd(StimBase::SettingsFile, folder + "missing/Amvero.set");
  s.Header.NeverStored = true;
  EXPECT_FALSE(SetupProcs::StoreSettings(false, false));
  EXPECT_TRUE(AlertHas("Error creating Configuration File"));
  EXPECT_TRUE(s.Header.NeverStored);
  EXPECT_EQ(ReadLines(settingsPath), before);
}

// The settings stored into a folder that cannot be written (a read-only
// file system: root is refused too) and onto a full disk: the alert gives
// the file layer's reason, the settings file keeps the last good settings
// (never emptied), the record stays as the user left it, and once the disk
// takes it again the same record is stored.
TEST_F(SetupProcsTest, AStoreTheDiskRefusesKeepsTheLastGoodFile) {
  struct Case {
    const char* what;
    bool full;  // else read-only
    const char* message;
    const char* reason;  // the file layer's text in it
  };
  const Case cases[] = {
      {"a folder that cannot be written", false, "Error creating Configuration File", "disk is write protected"},
      {"a full disk", true, "Error saving Configuration:", "disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string disk = folder + (c.full ? "full" : "locked");
    smalldisk::SmallDisk small;
    std::string why;
    if (!small.Mount(disk, "256k", why)) GTEST_SKIP() << why << ": the disk faults are not made";
    const std::string path = disk + "/Amvero.set";
    Strings::AssignStd(StimBase::SettingsFile, path);
    // The value of "ZapAmpl" the file holds.
    auto zap = [](const Lines& lines) {
      const int i = FindKey(lines, "ZapAmpl");
      return i < 0 ? -1.0 : std::stod(lines[static_cast<size_t>(i)].substr(8));
    };
    auto& s = Setup::Settings;
    s.ZapAmpl = 2.0;
    ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
    const Lines good = ReadLines(path);
    ASSERT_EQ(zap(good), 2.0);
    std::string filler;
    if (c.full) {
      filler = small.Fill();
    } else {
      ASSERT_TRUE(small.SetReadOnly(true, why)) << why;
    }
    s.ZapAmpl = 3.0;
    Alert::ClearMessages();
    EXPECT_FALSE(SetupProcs::StoreSettings(false, false));
    EXPECT_TRUE(AlertHas(c.message)) << ::testing::PrintToString(Alert::Messages());
    EXPECT_TRUE(AlertHas(c.reason)) << ::testing::PrintToString(Alert::Messages());
    EXPECT_EQ(ReadLines(path), good);
    EXPECT_EQ(s.ZapAmpl, 3.0);
    // Room again (for the file and the copy that replaces it): the record as
    // the user left it is stored.
    if (c.full) {
      std::filesystem::remove(filler);
    } else {
      ASSERT_TRUE(small.SetReadOnly(false, why)) << why;
    }
    Alert::ClearMessages();
    ASSERT_TRUE(SetupProcs::StoreSettings(false, false)) << ::testing::PrintToString(Alert::Messages());
    EXPECT_EQ(zap(ReadLines(path)), 3.0);
  }
  Strings::AssignStd(StimBase::SettingsFile, settingsPath);
}

TEST_F(SetupProcsTest, UnderStoreDefTheStoredFileIsADefaultFile) {
  WriteLines(folder + "StoreDef.On", {"x"});
  Setup::Settings.ActiveAmpl = 2;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  // The default file is named after the program in the common folder.
  EXPECT_EQ(std::string(StimBase::SettingsFile), folder + "Amvero.set");
  const Lines l = ReadLines(folder + "Amvero.set");
  EXPECT_EQ(l[FindKey(l, "NeverStored")], "NeverStored  TRUE");
  EXPECT_EQ(l[FindKey(l, "ActiveAmpl")], "ActiveAmpl \"Undefined\"");
  EXPECT_EQ(l.back(), "CRC 0");
}

TEST_F(SetupProcsTest, MissingFoldersAreReportedAndReplaced) {
  auto& s = Setup::Settings;
  Strings::AssignStd(s.DataFile, folder + "gone/away/file.dat");
  Strings::AssignStd(s.CommonPath, folder);
  NotebookCapture::ClearLines();
  SetupProcs::VerifyPaths(true, false);
  EXPECT_TRUE(NotebookHas("## Data-Path \"" + folder + "gone/away/\" NOT found ##"));
  const std::string data = s.DataFile;
  EXPECT_EQ(data.substr(data.rfind('/') + 1), "file.dat");
  EXPECT_EQ(data.find("gone"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(SetupProcsTest, InitializingCreatesTheScratchMemoryFromTheNextLimits) {
  struct Case {
    int32_t samplePoints, stimPoints;
    int32_t size;  // the larger of 16 x sample points and 4 x stimulus points + 16
  };
  const StimBase::StateRecord saved = StimBase::State;
  for (const Case& c : {Case{20000, 40000, 320000}, Case{20000, 100000, 400016}}) {
    Setup::Settings.NextMaxSamplePoints = c.samplePoints;
    Setup::Settings.NextMaxStimPoints = c.stimPoints;
    ASSERT_TRUE(SetupProcs::Initialize());
    StimBase::StateRecord& state = StimBase::State;
    ASSERT_EQ(state.ScratchHeap, Buffer::Lookup("ScratchHeap.KD"));
    ASSERT_NE(state.ScratchVector, nullptr);
    EXPECT_EQ(state.ScratchSize, c.size);
    EXPECT_EQ(state.MaxSamplePoints, c.samplePoints);
    EXPECT_EQ(state.MaxStimPoints, c.stimPoints);
    static_cast<char*>(state.ScratchVector)[c.size - 1] = 1;  // the whole area is usable
  }
  Buffer::Delete(StimBase::State.ScratchHeap);
  StimBase::State = saved;
}

}  // namespace

namespace {

// Loaded values reach the live modules: the Notebook length (clamped), batch
// logging, and the Configuration window's channel lists.
TEST_F(SetupProcsTest, ActivatingTheSettingsAppliesThemToTheLiveModules) {
  auto& s = Setup::Settings;
  SetupDialog::InitModule();
  ASSERT_TRUE(SetupDialog::Initialize());
  s.NotebookLength = 50;
  s.BatchCommNoWrite = true;
  s.ActiveAmpl = 3;
  s.OldAmpl = 0;
  const int32_t adcs = VrlBase::NumberAdcChannels;
  VrlBase::NumberAdcChannels = 4;
  SetupProcs::ActivateSettings();
  EXPECT_EQ(s.NotebookLength, 1000);
  EXPECT_FALSE(BatchComm::WriteToTermIO);
  EXPECT_EQ(s.OldAmpl, 3);
  auto* list = DialogTypes::ItemOf(SetupDialog::Dialog, 67);
  EXPECT_TRUE(list->part.list.entries[3].enabled);
  EXPECT_FALSE(list->part.list.entries[4].enabled) << "AD-4 is beyond the interface";
  VrlBase::NumberAdcChannels = adcs;
  BatchComm::WriteToTermIO = true;
  // An unknown sound device falls back to the system sound or none.
  s.SoundMode = 9;
  SetupProcs::OpenSound();
  EXPECT_EQ(s.SoundMode, 0);
  SetupDialog::Shutdown();
}

}  // namespace

namespace {

using namespace configtest;
using DialogTypes::DialogRecord;

// Window places: an open window's place is captured into the record when
// the settings are stored (divided by the screen factor around the top
// origin), applied back multiplied by it, and a window that does not exist
// is only recorded as not shown.
class WindowPlacesTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    MarkerDialog::InitModule();
    ASSERT_TRUE(MarkerDialog::Initialize());
  }
  void TearDown() override {
    MacEnv::ScreenFactor = 1.0;
    MarkerDialog::Shutdown();
    ConfigFixture::TearDown();
  }
  static void Place(DialogRecord& d, int16_t left, int16_t top, int16_t width, int16_t height) {
    ModWindow::WindowParameters p;
    ModWindow::GetWindowParameters(d.window, p);
    p.left = left;
    p.top = top;
    p.right = static_cast<int16_t>(left + width);
    p.bottom = static_cast<int16_t>(top + height);
    ModWindow::SetWindowParameters(d.window, p);
  }
};

TEST_F(WindowPlacesTest, MovedWindowsAndTheirShownFlagsSurviveAStoreAndALoad) {
  auto& s = Setup::Settings;
  const auto T = static_cast<int16_t>(ModDialogTools::TopOrigin());
  Place(MarkerDialog::Dialog, 300, static_cast<int16_t>(T + 150), 240, 120);
  ModDialog::Show(MarkerDialog::Dialog);
  // Windows this program has not built are stored as not shown.
  s.ProtShow = s.Graph1Show = s.TreeShow = s.SolChangerShow = true;
  s.MarkerShow = false;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  SetupProcs::InitSettings(false);
  ASSERT_NE(s.MarkerLeft, 300);
  bool startup = false;
  ASSERT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_EQ(s.MarkerLeft, 300);
  EXPECT_EQ(s.MarkerTop, T + 150);
  EXPECT_TRUE(s.MarkerShow);
  EXPECT_FALSE(s.ProtShow);
  EXPECT_FALSE(s.Graph1Show);
  EXPECT_FALSE(s.TreeShow);
  EXPECT_FALSE(s.SolChangerShow);
  // A hidden window is stored as not shown.
  ModDialog::Hide(MarkerDialog::Dialog);
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  ASSERT_TRUE(SetupProcs::LoadSettings(startup));
  EXPECT_FALSE(s.MarkerShow);
  EXPECT_EQ(s.MarkerLeft, 300);
}

TEST_F(WindowPlacesTest, TheScreenFactorDividesOnCaptureAndMultipliesOnApply) {
  const auto T = static_cast<int16_t>(ModDialogTools::TopOrigin());
  Place(MarkerDialog::Dialog, 100, static_cast<int16_t>(T + 60), 200, 80);
  struct Case {
    double factor;
    int16_t left, top, width, height;  // captured, top relative to the origin
  };
  for (const Case& c : {Case{1.0, 100, 60, 200, 80}, Case{2.0, 50, 30, 100, 40}, Case{1.0005, 100, 60, 200, 80},
                        Case{0.5, 200, 120, 400, 160}}) {
    MacEnv::ScreenFactor = c.factor;
    int16_t left = 0, top = 0, width = 0, height = 0;
    bool shown = true;
    SetupProcs::ScaleDialogPos(&MarkerDialog::Dialog, true, &left, &top, &width, &height, &shown);
    EXPECT_EQ(left, c.left) << c.factor;
    EXPECT_EQ(top, T + c.top) << c.factor;
    EXPECT_EQ(width, c.width) << c.factor;
    EXPECT_EQ(height, c.height) << c.factor;
    EXPECT_FALSE(shown) << "the window was never shown";
    // Applying the captured place gives the screen place back.
    SetupProcs::ScaleDialogPos(&MarkerDialog::Dialog, false, &left, &top, &width, &height, nullptr);
    EXPECT_EQ(left, 100) << c.factor;
    EXPECT_EQ(top, T + 60) << c.factor;
    EXPECT_EQ(width, 200) << c.factor;
    EXPECT_EQ(height, 80) << c.factor;
  }
  // Apply alone: only the fields given are read and written.
  MacEnv::ScreenFactor = 3.0;
  int16_t left = 10, top = static_cast<int16_t>(T + 10);
  SetupProcs::ScaleDialogPos(nullptr, false, &left, &top, nullptr, nullptr, nullptr);
  EXPECT_EQ(left, 30);
  EXPECT_EQ(top, T + 30);
}

TEST_F(WindowPlacesTest, AWindowThatDoesNotExistOnlyLosesItsShownFlag) {
  MarkerDialog::Shutdown();
  for (DialogRecord* window : {static_cast<DialogRecord*>(nullptr), &MarkerDialog::Dialog}) {
    int16_t left = 7, top = 8, width = 9, height = 10;
    bool shown = true;
    SetupProcs::ScaleDialogPos(window, true, &left, &top, &width, &height, &shown);
    EXPECT_FALSE(shown);
    EXPECT_EQ(left, 7);
    EXPECT_EQ(top, 8);
    EXPECT_EQ(width, 9);
    EXPECT_EQ(height, 10);
  }
  // All windows: those not built lose their flag, while an Amplifier window
  // that was not created keeps its stored flag.
  auto& s = Setup::Settings;
  s.AmplShow = s.PhotoShow = s.MarkerShow = s.OsciShow = true;
  SetupProcs::ScaleAllDialogPos(true);
  EXPECT_TRUE(s.AmplShow);
  EXPECT_FALSE(s.PhotoShow);
  EXPECT_FALSE(s.MarkerShow);
  EXPECT_FALSE(s.OsciShow);
}

// Storing captures every place at the present screen factor and leaves the
// record holding the places multiplied back; the Replay window is asked too.
// The stored place of a window that was never created stays as the file
// has it, whatever the screen factor: storing twice writes the same file.
TEST_F(WindowPlacesTest, WindowsNeverCreatedKeepTheirPlacesThroughStores) {
  auto& s = Setup::Settings;
  const auto T = static_cast<int16_t>(ModDialogTools::TopOrigin());
  Place(MarkerDialog::Dialog, 240, static_cast<int16_t>(T + 100), 200, 80);
  struct Field {
    const char* key;
    int16_t* field;
    int16_t value;
  } fields[] = {{"LockInLeft", &s.LockInLeft, 300},
                {"LockInTop", &s.LockInTop, static_cast<int16_t>(T + 120)},
                {"TreeLeft", &s.TreeLeft, 50},
                {"TreeTop", &s.TreeTop, static_cast<int16_t>(T + 40)},
                {"ChirpLeft", &s.ChirpLeft, 410},
                {"OsciLeft", &s.OsciLeft, 60},
                {"OsciWidth", &s.OsciWidth, 500}};
  for (const Field& f : fields) *f.field = f.value;
  MacEnv::ScreenFactor = 2.0;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  const Lines first = ReadLines(settingsPath);
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  const Lines second = ReadLines(settingsPath);
  ExpectSameLines(first, second);
  for (const Field& f : fields) {
    const int line = FindKey(second, f.key);
    ASSERT_GE(line, 0) << f.key;
    EXPECT_EQ(second[line], std::string(f.key) + " " + std::to_string(f.value));
    EXPECT_EQ(*f.field, f.value) << f.key;
  }
}

TEST_F(WindowPlacesTest, StoringAtAScreenFactorWritesUnscaledPlaces) {
  auto& s = Setup::Settings;
  const auto T = static_cast<int16_t>(ModDialogTools::TopOrigin());
  Place(MarkerDialog::Dialog, 240, static_cast<int16_t>(T + 100), 200, 80);
  MacEnv::ScreenFactor = 2.0;
  s.TreeShow = true;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  EXPECT_FALSE(s.TreeShow) << "the Replay window is not open: it is stored as not shown";
  EXPECT_EQ(s.MarkerLeft, 240);
  EXPECT_EQ(s.MarkerTop, T + 100);
  const Lines lines = ReadLines(settingsPath);
  const int left = FindKey(lines, "MarkerLeft"), top = FindKey(lines, "MarkerTop");
  ASSERT_GE(left, 0);
  ASSERT_GE(top, 0);
  EXPECT_EQ(lines[left], "MarkerLeft 120");
  EXPECT_EQ(lines[top], "MarkerTop " + std::to_string(T + 50));
}

}  // namespace
