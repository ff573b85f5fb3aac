#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Qor9Base.h"
#include "base/IOBytes.h"
#include "base/TextFile.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "tests/config/ConfigTestSupport.h"
#include "shell/TvnInitialize.h"
#include "tests/base/FileTestFolder.h"

namespace {

class AmplSettingsTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    Amplifier::ModuleInit();
    TextFile::ModuleInit();
    AmplSettings::SetDefaults();
    kind = StimBase::ProgramKind;
  }
  void TearDown() override {
    if (file.isOpen) EXPECT_TRUE(IOBytes::Close(file));
    StimBase::ProgramKind = kind;
    AmplSettings::SetDefaults();
    FileTestFolder::TearDown();
  }
  // One pass of the settings codec over the file: TRUE when it reports no error.
  bool Pass(const std::string& name, bool write) {
    IOBase::OpenMode mode = IOBase::OpenRead | IOBase::OpenWrite;
    if (write) mode |= IOBase::OpenCreate;
    EXPECT_TRUE(IOBytes::Open(S(P(name)), nullptr, mode, file));
    TextFile::InitVariables(file, write);
    const bool ok = AmplInit::ProcessSettings(write ? 1 : 0);
    EXPECT_TRUE(IOBytes::Close(file));
    return ok;
  }
  // Reads a file of the given lines into a cleared section.
  bool ReadLines(const std::string& lines) {
    Put("in.set", lines);
    AmplSettings::Section = AmplSettings::SectionRecord{};
    return Pass("in.set", false);
  }
  void Fill() {
    AmplSettings::SectionRecord& s = AmplSettings::Section;
    s.RmembDelay = 0.25;
    s.TimeoutCSlow = 3;
    s.TimeoutCFast = 4;
    s.TimeoutOffset = 5;
    s.TimeoutGLeak = 6;
    s.TimeoutRsComp = 7;
    s.CSlowStimVolts = 0.01;
    s.SearchDelay = 1.5;
    s.CSlowCycles = 12;
    s.QorKind = 4;
    s.WriteCapTrack = true;
    s.RepetitiveCSlow = true;
    Strings::Assign(s.SerialNumber1, "870123");
    Strings::Assign(s.SerialNumber2, "870124");
    s.SelectorVersion = 'B';
    s.RefGainTrimOn = true;
    s.ComputedCFast = true;
    s.ScaleFromDisk = true;
    s.GLeakBeforeCSlow = 0x8005;
    Strings::Assign(s.DeviceNumber, "17");
    s.TestDovurInt = 0.1;
    s.ProbeSelLeft = -20;
    s.ProbeSelTop = 40;
    s.ProbeSelWidth = 300;
    s.ProbeSelHeight = 200;
    s.ProbeSelProbes = 4;
    s.ProbeSelShow = true;
    s.RsCompOvershoot = 0.05;
    s.RsCompBackoff = 0.03;
    for (int i = 0; i < 8; ++i) {
      s.VrefX2On[i] = i % 2 == 0;
      s.CFastHigh[i] = i % 3 == 0;
      s.CCGain[i] = static_cast<uint8_t>(i % 4);
    }
    AmplSettings::ConfigRecord& c = AmplSettings::Config;
    c.SoundHz = 250;
    c.SoundVol = 0.5;
    for (int i = 0; i < 8; ++i) c.AmplVisible[i] = i != 3;
    Strings::Assign(c.StartupName, "MY-SETUP");
    Strings::Assign(c.OncellName, "MY-SEAL");
    Strings::Assign(c.WholeCellName, "MY-WC");
  }
  IOBase::ByteFile file{};
  uint8_t kind = 0;
};

TEST_F(AmplSettingsTest, EveryKeyRoundTrips) {
  Fill();
  const AmplSettings::SectionRecord written = AmplSettings::Section;
  const Setup::SettingsRecord config = Setup::Settings;  // holds the keys kept outside the section
  ASSERT_TRUE(Pass("amp.set", true)) << TextFile::ErrorDescr;
  const std::string text = Get("amp.set");
  for (const char* key : {"Ampl_RmembDelay", "Ampl_CSlowCycles", "Ampl_VrefX2On7", "Ampl_CFastHigh0", "Ampl_CCGain3",
                          "Ampl_QorKind", "Ampl_SerialNumber2", "Ampl_ProbeSelShow", "Ampl_RsCompBackoff",
                          "Ampl_SoundVol", "Ampl_Visible7", "Ampl_WholeCellName"})
    EXPECT_NE(text.find(std::string(key) + " "), std::string::npos) << key;

  AmplSettings::SetDefaults();
  AmplSettings::Section = AmplSettings::SectionRecord{};
  ASSERT_TRUE(Pass("amp.set", false)) << TextFile::ErrorDescr;
  EXPECT_EQ(TextFile::ID_NotFound, 0);
  const AmplSettings::SectionRecord& r = AmplSettings::Section;
  EXPECT_EQ(r.RmembDelay, written.RmembDelay);
  EXPECT_EQ(r.TimeoutCSlow, written.TimeoutCSlow);
  EXPECT_EQ(r.TimeoutRsComp, written.TimeoutRsComp);
  EXPECT_EQ(r.CSlowStimVolts, written.CSlowStimVolts);
  EXPECT_EQ(r.SearchDelay, written.SearchDelay);
  EXPECT_EQ(r.TestDovurInt, written.TestDovurInt);
  EXPECT_EQ(r.CSlowCycles, written.CSlowCycles);
  EXPECT_EQ(r.QorKind, written.QorKind);
  EXPECT_EQ(r.WriteCapTrack, written.WriteCapTrack);
  EXPECT_EQ(r.RepetitiveCSlow, written.RepetitiveCSlow);
  EXPECT_STREQ(r.SerialNumber1, written.SerialNumber1);
  EXPECT_STREQ(r.SerialNumber2, written.SerialNumber2);
  EXPECT_STREQ(r.DeviceNumber, written.DeviceNumber);
  EXPECT_EQ(r.SelectorVersion, written.SelectorVersion);
  EXPECT_EQ(r.RefGainTrimOn, written.RefGainTrimOn);
  EXPECT_EQ(r.ComputedCFast, written.ComputedCFast);
  EXPECT_EQ(r.ScaleFromDisk, written.ScaleFromDisk);
  EXPECT_EQ(r.GLeakBeforeCSlow, written.GLeakBeforeCSlow);
  EXPECT_EQ(r.ProbeSelLeft, written.ProbeSelLeft);
  EXPECT_EQ(r.ProbeSelHeight, written.ProbeSelHeight);
  EXPECT_EQ(r.ProbeSelProbes, written.ProbeSelProbes);
  EXPECT_EQ(r.ProbeSelShow, written.ProbeSelShow);
  EXPECT_EQ(r.RsCompOvershoot, written.RsCompOvershoot);
  EXPECT_EQ(r.RsCompBackoff, written.RsCompBackoff);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r.VrefX2On[i], written.VrefX2On[i]) << i;
    EXPECT_EQ(r.CFastHigh[i], written.CFastHigh[i]) << i;
    EXPECT_EQ(r.CCGain[i], written.CCGain[i]) << i;
    EXPECT_EQ(AmplSettings::Config.AmplVisible[i], config.Ampl_Visible[i]) << i;
  }
  EXPECT_EQ(AmplSettings::Config.SoundHz, config.Ampl_SoundHz);
  EXPECT_EQ(AmplSettings::Config.SoundVol, config.Ampl_SoundVol);
  EXPECT_STREQ(AmplSettings::Config.StartupName, "MY-SETUP");
  EXPECT_STREQ(AmplSettings::Config.WholeCellName, "MY-WC");
}

// Older configuration files lack some keys or hold zeros: the reader gives
// the defaults of the missing groups.
TEST_F(AmplSettingsTest, OlderFilesReadWithDefaults) {
  struct Case {
    const char* name;
    std::string lines;
    double timeoutCSlow, timeoutCFast, overshoot, backoff, soundHz, soundVol, rmemb;
  } cases[] = {
      {"no amplifier key", "Other 1\n", 8, 8, 0.02, 0.02, 100, 1.0, 0},
      {"overshoot without back-off", "Ampl_RsCompOvershoot 0.07\n", 8, 8, 0.02, 0.02, 100, 1.0, 0},
      {"zero and negative time-outs",
       "Ampl_TimeoutCSlow 0.0\nAmpl_TimeoutCFast -3.0\nAmpl_TimeoutOffset 2.5\nAmpl_RmembDelay 0.0\n", 8, 8, 0.02,
       0.02, 100, 1.0, 0},
      {"positive time-out and both fractions",
       "Ampl_TimeoutCSlow 4.0\nAmpl_RsCompOvershoot 0.07\nAmpl_RsCompBackoff 0.01\nAmpl_SoundHz 50.0\n"
       "Ampl_SoundVol 0.3\n",
       4, 8, 0.07, 0.01, 50, 0.3, 0},
      {"sound volume without pitch", "Ampl_SoundVol 0.3\nAmpl_RmembDelay 0.5\n", 8, 8, 0.02, 0.02, 100, 1.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AmplSettings::Config.SoundHz = 0;
    AmplSettings::Config.SoundVol = 0;
    ASSERT_TRUE(ReadLines(c.lines)) << TextFile::ErrorDescr;
    EXPECT_GT(TextFile::ID_NotFound, 0);
    const AmplSettings::SectionRecord& r = AmplSettings::Section;
    EXPECT_EQ(r.TimeoutCSlow, c.timeoutCSlow);
    EXPECT_EQ(r.TimeoutCFast, c.timeoutCFast);
    EXPECT_EQ(r.TimeoutGLeak, 8);
    EXPECT_EQ(r.RsCompOvershoot, c.overshoot);
    EXPECT_EQ(r.RsCompBackoff, c.backoff);
    EXPECT_EQ(AmplSettings::Config.SoundHz, c.soundHz);
    EXPECT_EQ(AmplSettings::Config.SoundVol, c.soundVol);
    EXPECT_EQ(r.RmembDelay, c.rmemb);
    EXPECT_EQ(r.TestDovurInt, 0);
  }
}

TEST_F(AmplSettingsTest, AKeyThatCannotBeDecodedFailsThePass) {
  EXPECT_FALSE(ReadLines("Ampl_RmembDelay 0.3\nAmpl_CSlowCycles abc\n"));
  EXPECT_NE(std::string(TextFile::ErrorDescr).find("Ampl_CSlowCycles"), std::string::npos) << TextFile::ErrorDescr;
}

// A configuration read, applied, captured and written again keeps a monitor
// interval of 0 and a search delay below the menu's minimum as stored.
TEST_F(AmplSettingsTest, ApplyAndCaptureKeepTheStoredIntervals) {
  const uint8_t amplifier = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = Amplifier::kQor9;
  Q9Base::InitModule();
  Q9Types::State = Q9Types::Q9StateRecord{};
  Put("in.set", "Ampl_RmembDelay 0.0\nAmpl_SearchDelay 0.1\nAmpl_CSlowStimVolts 0.0\nAmpl_CSlowCycles 0\n");
  AmplSettings::Section = AmplSettings::SectionRecord{};
  ASSERT_TRUE(Pass("in.set", false));
  AmplSettings::DefaultConfig = false;
  Amplifier::SetSettings();
  AmplSettings::Section = AmplSettings::SectionRecord{};
  Amplifier::GetSettings();
  ASSERT_TRUE(Pass("out.set", true));
  AmplSettings::Section.RmembDelay = AmplSettings::Section.SearchDelay = 7;
  AmplSettings::Section.CSlowStimVolts = 7;
  AmplSettings::Section.CSlowCycles = 7;
  ASSERT_TRUE(Pass("out.set", false));
  EXPECT_EQ(AmplSettings::Section.RmembDelay, 0.0) << Get("out.set");
  EXPECT_EQ(AmplSettings::Section.SearchDelay, 0.1);
  EXPECT_EQ(AmplSettings::Section.CSlowStimVolts, 0.0);
  EXPECT_EQ(AmplSettings::Section.CSlowCycles, 0);
  Amplifier::AmplifierKind = amplifier;
  Qor9Base::InitModule();
  Q9Base::InitModule();
}

TEST_F(AmplSettingsTest, ProtocolNamesOnlyInTheAcquisitionEditions) {
  StimBase::ProgramKind = StimBase::KindPotentiostat;
  Fill();
  ASSERT_TRUE(Pass("pot.set", true));
  EXPECT_EQ(Get("pot.set").find("Ampl_StartupName"), std::string::npos);
  Put("names.set", "Ampl_StartupName \"OTHER\"\n");
  ASSERT_TRUE(Pass("names.set", false));
  EXPECT_STREQ(AmplSettings::Config.StartupName, "MY-SETUP");
}

class AmplApplyTest : public AmplControlFixture {
 protected:
  // Applying the section sets the monitor's module too.
  void TearDown() override {
    Qor9Base::InitModule();
    AmplControlFixture::TearDown();
  }
};

// Applying a section copies its values into the amplifier as they are
// stored (the reading pass alone corrects the time-outs); the procedures
// that use them guard themselves against values they cannot work with.
TEST_F(AmplApplyTest, ApplyCopiesTheStoredValues) {
  Configure(4);
  AmplSettings::DefaultConfig = false;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double in;
    int32_t cycles;
    int16_t wantCycles;  // narrowed to 16 bits
  } cases[] = {
      {"zero", 0, 0, 0},
      {"small", 0.0005, 3, 3},
      {"in range", 0.5, 12, 12},
      {"large", 30, 100000, static_cast<int16_t>(100000 - 131072)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AmplSettings::SectionRecord& sec = AmplSettings::Section;
    sec.RmembDelay = sec.TimeoutCSlow = sec.TimeoutCFast = sec.TimeoutOffset = sec.TimeoutGLeak =
        sec.TimeoutRsComp = sec.SearchDelay = sec.CSlowStimVolts = c.in;
    sec.CSlowCycles = c.cycles;
    Amplifier::SetSettings();
    EXPECT_EQ(Qor9Base::RmembDelay, c.in);
    for (double t : {Q9Types::State.TimeoutCSlow, Q9Base::TimeoutCFast, Q9Base::TimeoutOffset, Q9Base::TimeoutGLeak,
                     Q9Base::TimeoutRsComp})
      EXPECT_EQ(t, c.in);
    EXPECT_EQ(Q9Types::State.SearchDelay, c.in);
    EXPECT_EQ(Q9Types::State.CSlowStimVolts, c.in);
    EXPECT_EQ(Q9Types::State.CSlowCycles, c.wantCycles);
  }
  // The defaults of the configuration are not applied.
  AmplSettings::DefaultConfig = true;
  AmplSettings::Section.CSlowStimVolts = nan;
  Amplifier::SetSettings();
  EXPECT_EQ(Q9Types::State.CSlowStimVolts, 30);
}

// A configuration loaded while another board than the first is active: the
// C-slow settings every board shares reach every board, the active one too.
TEST_F(AmplApplyTest, SharedSettingsReachEveryBoard) {
  Configure(3);
  Q9Select::InitModule();
  Q9Base::AmplKind = Q9Types::kModel10;
  Q9Base::Q9Boards = 2;
  Setup::Settings.AmplBoards = 2;
  Q9Types::State.Board = 0;
  Q9Types::State.CSlowStimVolts = 0.005;
  Q9Types::State.CSlowCycles = 10;
  Q9Select::ActivateBoard(1, nullptr);
  ASSERT_EQ(Q9Types::State.Board, 1);
  AmplSettings::DefaultConfig = false;
  AmplSettings::Section.CSlowStimVolts = 0.02;
  AmplSettings::Section.CSlowCycles = 25;
  Amplifier::SetSettings();
  EXPECT_EQ(Q9Types::State.Board, 1);
  EXPECT_EQ(Q9Types::State.CSlowStimVolts, 0.02);
  EXPECT_EQ(Q9Types::State.CSlowCycles, 25);
  const Q9Types::Q9StateRecord* first = Q9Select::GetStateAdr(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->CSlowStimVolts, 0.02);
  EXPECT_EQ(first->CSlowCycles, 25);
  Q9Select::Shutdown();
}

TEST_F(AmplApplyTest, CaptureTakesSerialNumbersFromTheFirstSourceThatHoldsOne) {
  Configure(4);
  Strings::Assign(Q9Base::SerialNumber1, "");
  Strings::Assign(Q9Base::SerialNumber, "");
  Strings::Assign(Q9Base::ExtEEPROMVersion1, "EXT-1");
  Strings::Assign(AmplSettings::Section.SerialNumber2, "KEEP");
  Strings::Assign(Q9Base::SerialNumber2, "");
  Strings::Assign(Q9Base::ExtEEPROMVersion2, "");
  Q9Types::State.AmplKind = Q9Types::kModel10;
  Q9Types::State.VrefX2 = true;
  Q9Types::State.CCGain = 3;
  Amplifier::GetSettings();
  EXPECT_STREQ(AmplSettings::Section.SerialNumber1, "EXT-1");
  EXPECT_STREQ(AmplSettings::Section.SerialNumber2, "KEEP");
  EXPECT_EQ(AmplSettings::Section.QorKind, Q9Types::kModel10);
  EXPECT_TRUE(AmplSettings::Section.VrefX2On[0]);
  EXPECT_EQ(AmplSettings::Section.CCGain[0], 3);
  EXPECT_FALSE(AmplSettings::Section.VrefX2On[1]);
}

}  // namespace

namespace {

// The amplifier's further keys are the configuration record's own fields: a
// value the configuration loads is the value the amplifier works with, and
// the section is applied only once a settings file has been read.
TEST_F(AmplSettingsTest, TheAmplifierWorksWithTheConfigurationRecord) {
  ASSERT_TRUE(ReadLines("Ampl_SoundHz 70.0\nAmpl_SoundVol 0.5\nAmpl_Visible2 FALSE\n")) << TextFile::ErrorDescr;
  EXPECT_EQ(Setup::Settings.Ampl_SoundHz, 70.0);
  EXPECT_EQ(Setup::Settings.Ampl_SoundVol, 0.5);
  EXPECT_FALSE(Setup::Settings.Ampl_Visible[2]);
  const double savedScale = Setup::Settings.VCStimScale;
  const int16_t savedHold = Setup::Settings.HoldOut;
  const uint8_t savedKind = Amplifier::AmplifierKind;
  const double savedMax = VrlBase::MaxOutVolts;
  Amplifier::AmplifierKind = Amplifier::kNone;
  Setup::Settings.HoldOut = 0;
  Setup::Settings.VCStimScale = 0.1;  // as the configuration loads it
  VrlBase::MaxOutVolts = 10;
  EXPECT_DOUBLE_EQ(Qor9n::MaxDacVolt(0, false), 1.0);
  Setup::Settings.VCStimScale = savedScale;
  Setup::Settings.HoldOut = savedHold;
  Amplifier::AmplifierKind = savedKind;
  VrlBase::MaxOutVolts = savedMax;

  Amplifier::SetInitSettings();
  EXPECT_TRUE(AmplSettings::DefaultConfig);
  ASSERT_TRUE(ReadLines("Other 1\n"));
  EXPECT_FALSE(AmplSettings::DefaultConfig);
}


// The program's load of a settings file with the amplifier's section in it:
// its keys are read in the same pass as the main section and by its rules.
class AmplSettingsLoadTest : public AmplSettingsTest {
 protected:
  void SetUp() override {
    AmplSettingsTest::SetUp();
    flags[0] = SetupProcs::ConfigLoaded;
    flags[1] = SetupProcs::RelativePaths;
    flags[2] = SetupProcs::SettingsValid;
    flags[3] = SetupProcs::SettingsUnread;
    amplOnly = StimBase::AmplOnly;
    std::memcpy(programName, StimBase::ProgramName, sizeof programName);
    std::memcpy(settingsFile, StimBase::SettingsFile, sizeof settingsFile);
    std::memcpy(defaultDir, IOBase::DefaultDir, sizeof defaultDir);
    // The acquisition edition with its settings file in the test's folder.
    Strings::AssignStd(IOBase::DefaultDir, P(""));
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = true;
    Strings::Assign(StimBase::ProgramName, "Amvero");
    glp = StimBase::State.GlpMode;
    readOnly = StimBase::State.SetupReadOnly;
    StimBase::State.GlpMode = false;
    StimBase::State.SetupReadOnly = false;
    settingsPath = P("Amvero.set");
    Strings::AssignStd(StimBase::SettingsFile, settingsPath);
    // The program's own sections of the settings file, the amplifier's among them.
    TvnInitialize::InstallSettingsCalls();
  }
  void TearDown() override {
    TvnInitialize::InstallSettingsCalls();
    StimBase::AmplOnly = amplOnly;
    StimBase::State.GlpMode = glp;
    StimBase::State.SetupReadOnly = readOnly;
    SetupProcs::ConfigLoaded = flags[0];
    SetupProcs::RelativePaths = flags[1];
    SetupProcs::SettingsValid = flags[2];
    SetupProcs::SettingsUnread = flags[3];
    std::memcpy(StimBase::ProgramName, programName, sizeof programName);
    std::memcpy(StimBase::SettingsFile, settingsFile, sizeof settingsFile);
    std::memcpy(IOBase::DefaultDir, defaultDir, sizeof defaultDir);
    AmplSettingsTest::TearDown();
  }
  // A settings file of the defaults with `edit` made to its lines, loaded as
  // at a start after the defaults were set again.
  void LoadEdited(const std::function<void(configtest::Lines&)>& edit) {
    SetupProcs::InitVariables();
    Setup::Settings = Setup::SettingsRecord{};
    SetupProcs::InitSettings(false);
    AmplSettings::SetDefaults();
    IOBase::ByteFile out{};
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(settingsPath), nullptr,
                              IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate | IOBase::OpenTruncate, out));
    ASSERT_TRUE(SetupFile::Save(out)) << TextFile::ErrorDescr;
    EXPECT_TRUE(IOBytes::Close(out));
    Lines l = configtest::ReadLines(settingsPath);
    edit(l);
    configtest::FixCRC(l);
    configtest::WriteLines(settingsPath, l);
    Setup::Settings = Setup::SettingsRecord{};
    SetupProcs::InitSettings(false);
    AmplSettings::SetDefaults();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    bool startup = false;
    EXPECT_TRUE(SetupProcs::LoadSettings(startup));
  }
  bool flags[4] = {};
  bool amplOnly = false, glp = false, readOnly = false;
  char programName[sizeof StimBase::ProgramName] = {};
  char settingsFile[sizeof StimBase::SettingsFile] = {};
  char defaultDir[sizeof IOBase::DefaultDir] = {};
  std::string settingsPath;
  using Lines = configtest::Lines;
};

// A time-out, a delay, a stimulus or a fraction that holds NAN or INF is no
// such value: it keeps its default, the Notebook says so, and the keys behind
// it are read. An infinite time-out would let an automatic compensation wait
// without end.
TEST_F(AmplSettingsLoadTest, AnAmplifierRealThatIsNoNumberKeepsItsDefault) {
  AmplSettings::SectionRecord& a = AmplSettings::Section;
  struct Case {
    const char* key;
    double* field;
  };
  const Case cases[] = {
      {"Ampl_RmembDelay", &a.RmembDelay},       {"Ampl_TimeoutCSlow", &a.TimeoutCSlow},
      {"Ampl_TimeoutCFast", &a.TimeoutCFast},   {"Ampl_TimeoutGLeak", &a.TimeoutGLeak},
      {"Ampl_TimeoutRsComp", &a.TimeoutRsComp}, {"Ampl_CSlowStimVolts", &a.CSlowStimVolts},
      {"Ampl_SearchDelay", &a.SearchDelay},     {"Ampl_TestDovurInt", &a.TestDovurInt},
      {"Ampl_RsCompBackoff", &a.RsCompBackoff}, {"Ampl_SoundHz", &Setup::Settings.Ampl_SoundHz},
  };
  for (const Case& c : cases) {
    for (const char* word : {"NAN", "INF", "-INF"}) {
      SCOPED_TRACE(std::string(c.key) + " " + word);
      Setup::Settings = Setup::SettingsRecord{};
      SetupProcs::InitSettings(false);
      AmplSettings::SetDefaults();
      const double before = *c.field;  // the default, as a start sets it
      LoadEdited([&](Lines& l) {
        configtest::SetLine(l, c.key, word);
        configtest::SetLine(l, "Ampl_SoundVol", "0.25");  // a key behind every one of them
      });
      EXPECT_TRUE(std::isfinite(*c.field)) << *c.field;
      if (std::string(c.key).rfind("Ampl_Timeout", 0) == 0) {
        EXPECT_EQ(*c.field, 8.0);  // the default time-out
      } else {
        EXPECT_EQ(*c.field, before);
      }
      EXPECT_TRUE(configtest::NotebookHas(" ## Configuration: \"" + std::string(c.key) + "\" holds " +
                                          (word[0] == 'N' ? "NAN" : "INF") +
                                          ", no value for it; it keeps its default. ## "));
      EXPECT_TRUE(Alert::Messages().empty());
      EXPECT_FALSE(SetupProcs::SettingsUnread);
      EXPECT_EQ(Setup::Settings.Ampl_SoundVol, 0.25) << "the keys behind it are read";
    }
  }
}

// A text longer than its field stops the pass as in the main section: cut,
// a protocol name would name another protocol ("SEAL-TEST-..." cut to 31
// characters runs the protocol of the first 31), and two amplifiers' serials
// that differ behind the cut would become one. A text that fills its field
// is read whole.
TEST_F(AmplSettingsLoadTest, AnAmplifierTextLongerThanItsFieldStopsThePassUncut) {
  const std::string name31 = "SEAL-TEST-WITH-A-LONG-NAME-0001";  // 31 characters: the field holds it
  ASSERT_EQ(name31.size(), 31u);
  struct Case {
    const char* key;
    std::string value;
    bool fits;
    std::function<std::string()> field;
  };
  const Case cases[] = {
      {"Ampl_StartupName", name31 + "-B", false, [] { return std::string(AmplSettings::Config.StartupName); }},
      {"Ampl_OncellName", name31 + "2", false, [] { return std::string(AmplSettings::Config.OncellName); }},
      {"Ampl_WholeCellName", name31, true, [] { return std::string(AmplSettings::Config.WholeCellName); }},
      {"Ampl_SerialNumber1", "8701234567890123", false,
       [] { return std::string(AmplSettings::Section.SerialNumber1); }},
      {"Ampl_SerialNumber2", "870123456789012", true, [] { return std::string(AmplSettings::Section.SerialNumber2); }},
      {"Ampl_DeviceNumber", "1234567890123456", false, [] { return std::string(AmplSettings::Section.DeviceNumber); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Setup::Settings = Setup::SettingsRecord{};
    SetupProcs::InitSettings(false);
    AmplSettings::SetDefaults();
    LoadEdited([&](Lines& l) { configtest::SetLine(l, c.key, "\"" + c.value + "\""); });
    if (c.fits) {
      EXPECT_EQ(c.field(), c.value);
      EXPECT_TRUE(Alert::Messages().empty());
      EXPECT_FALSE(SetupProcs::SettingsUnread);
    } else {
      // Neither the text nor its cut: the start goes on with its defaults.
      EXPECT_NE(c.field(), c.value.substr(0, c.value.size() - 1));
      EXPECT_NE(c.field(), c.value.substr(0, name31.size()));
      EXPECT_TRUE(configtest::AlertHas("\"" + std::string(c.key) + "\": input buffer overflow."));
      EXPECT_TRUE(SetupProcs::SettingsUnread);
    }
  }
}

}  // namespace
