// The start-up decides, while it loads the configuration, whether the
// configuration runs on its defaults: only then does the protocol pool come
// from the ready-made file of the amplifier.
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtProcs.h"
#include "protocols/ProtTree.h"
#include "analysis/OnlineBase.h"
#include "analysis/editor/OnlineProcs.h"
#include "shell/Torvane.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

class StartDefaultsTest : public configtest::ConfigFixture {
 protected:
  void SetUp() override {
    // Loading the configuration moves the current folder to its home
    // folder: put back for the tests after this one.
    IOFiles::GetDirectory(Strings::Str(savedDirectory, sizeof savedDirectory));
    savedDefaultDir = Strings::ToStd(IOBase::DefaultDir);
    ConfigFixture::SetUp();
    logoSuppressed = MacEnv::LogoSuppressed;
    MacEnv::LogoSuppressed = true;
    ProtProcs::DefaultSettings = false;
  }
  void TearDown() override {
    MacEnv::LogoSuppressed = logoSuppressed;
    ProtProcs::DefaultSettings = false;
    // The protocol pool the start loaded lives in the buffers the fixture
    // frees: it goes first, so that no test after this one finds its root.
    if (ProtBase::ProtocolTree != nullptr) Tree::Shutdown(ProtBase::ProtocolTree);
    ProtBase::ProtocolTree = nullptr;
    ProtBase::ProtocolRoot = nullptr;
    ProtBase::Protocol = nullptr;
    ConfigFixture::TearDown();
    Strings::AssignStd(IOBase::DefaultDir, savedDefaultDir);
    EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr(savedDirectory, sizeof savedDirectory)));
  }
  // The loaded analysis goes, as before a start.
  static void DropAnalysis() {
    if (OnlineBase::MasterPool != nullptr) Tree::Shutdown(OnlineBase::MasterPool);
    OnlineBase::MasterPool = OnlineBase::OnlinePool = nullptr;
    OnlineBase::MasterRoot = OnlineBase::OnlineRoot = nullptr;
    OnlineBase::AnalysisModified = false;
    StimBase::State.MethodsModified = false;
  }
  bool logoSuppressed = false;
  char savedDirectory[IOBase::PathCapacity] = {};
  std::string savedDefaultDir;
};

TEST_F(StartDefaultsTest, OnlyAConfigurationNeverStoredTakesTheReadyMadePool) {
  struct Case {
    const char* name;
    bool fileStored;
    bool expected;
  };
  for (const Case c : {Case{"missing file, Set Defaults", false, true}, Case{"stored configuration", true, false}}) {
    std::remove(settingsPath.c_str());
    SetupProcs::InitSettings(false);
    if (c.fileStored) {
      Setup::Settings.ActiveAmpl = 4;
      ASSERT_TRUE(SetupProcs::StoreSettings(false, false)) << c.name;
      SetupProcs::InitSettings(false);
    } else {
      Alert::QueueAnswers({3});  // Set Defaults
    }
    ProtProcs::DefaultSettings = !c.expected;
    bool startDialog = false;
    ASSERT_TRUE(Torvane::Initialize(startDialog)) << c.name;
    EXPECT_EQ(ProtProcs::DefaultSettings, c.expected) << c.name;
  }
}

// The first start of the acquisition edition in a fresh installation (the
// program's folder beside no "Data" folder): the start makes "Data" beside
// the program's folder, the data file points into it, and a new experiment's
// automatic name lies there, not beside the program. An edition that records
// no experiments makes no such folder.
TEST_F(StartDefaultsTest, AFirstStartPutsNewExperimentsIntoDataBesideTheProgramsFolder) {
  struct Case {
    const char* name;
    bool amplifierOnly;
    bool made;
  };
  for (const Case& c : {Case{"acquisition edition", false, true}, Case{"amplifier-only edition", true, false}}) {
    SCOPED_TRACE(c.name);
    const std::string root = folder + "install/";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "bin");
    Strings::AssignStd(IOBase::DefaultDir, root + "bin/");
    StimBase::AmplOnly = c.amplifierOnly;
    if (c.amplifierOnly) Strings::Assign(StimBase::ProgramName, "Amvero");
    else Strings::Assign(StimBase::ProgramName, "Torvane");
    Strings::AssignStd(StimBase::SettingsFile, root + "bin/" + (c.amplifierOnly ? "Amvero.set" : "Torvane.set"));
    SetupProcs::InitSettings(false);
    Alert::QueueAnswers({3});  // Set Defaults
    bool startDialog = false;
    ASSERT_TRUE(Torvane::Initialize(startDialog));
    EXPECT_EQ(std::filesystem::is_directory(root + "Data"), c.made);
    if (!c.made) continue;
    const std::string dataFile = Strings::ToStd(Strings::CStr(Setup::Settings.DataFile));
    EXPECT_EQ(dataFile.substr(0, dataFile.rfind('/') + 1), root + "Data/");
    Setup::Settings.AutoName = true;
    char path[IOBase::PathCapacity] = {};
    ASSERT_TRUE(FileIO::DoAutoName(Strings::Str(path, sizeof path)));
    const std::string named = path;
    EXPECT_EQ(named.substr(0, named.rfind('/') + 1), root + "Data/") << named;
  }
}

// The first start of an edition without ready-made files (the potentiostat
// and chart-recorder editions, and the full program without a board): the
// configuration's defaults name the edition's default protocol and analysis
// files, which do not exist yet. The start's loads take them as not saved
// yet: no alert, no Notebook line about them; the protocol pool stays empty
// and the default analysis is kept under the default name in the settings
// folder.
TEST_F(StartDefaultsTest, AFirstStartTakesTheMissingDefaultFilesSilently) {
  struct Case {
    const char* name;
    uint8_t kind;
    const char* analysis;
  };
  for (const Case& c : {Case{"Galvi", 2, "DefAnalGalvi.onl"}, Case{"Scriva", 3, "DefAnalScriva.onl"},
                        Case{"Torvane", 0, "DefAnal.onl"}}) {
    SCOPED_TRACE(c.name);
    const std::string home = folder + "first-" + c.name + "/";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home + "settings");
    Strings::AssignStd(IOBase::DefaultDir, home + "settings/");
    StimBase::ProgramKind = c.kind;
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::ProgramName, Strings::CStr::Z(c.name));
    Strings::AssignStd(StimBase::SettingsFile, home + "settings/" + c.name + ".set");
    SetupProcs::InitSettings(false);
    Alert::QueueAnswers({3});  // Set Defaults
    bool startDialog = false;
    ASSERT_TRUE(Torvane::Initialize(startDialog));
    Setup::Settings.ADBoard = 4;  // no board: no ready-made pool
    StimBase::State.NoBoard = true;
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    DropAnalysis();  // nothing loaded before, as at a start
    EXPECT_TRUE(ProtDialog::Load(false, true));
    (void)OnlineProcs::Load(false);  // what it did is told by the messages checked below
    EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
    for (const auto& l : NotebookCapture::Lines()) {
      EXPECT_EQ(l.text.find("not found"), std::string::npos) << l.text;
      EXPECT_EQ(l.text.find("Tree.Load"), std::string::npos) << l.text;
    }
    EXPECT_TRUE(std::filesystem::exists(home + "settings/" + c.analysis));
    EXPECT_EQ(Strings::ToStd(Strings::CStr(Setup::Settings.OnlineFile)), home + "settings/" + c.analysis);
    EXPECT_NE(OnlineBase::OnlineRoot, nullptr) << "the default analysis";
  }
  DropAnalysis();
}

// The first start of the acquisition edition where no default file name
// fits behind a folder: the settings folder, or the data folder "Data"
// beside it, takes 252 of a path's 255 characters ("DefAnal.onl",
// "DefProt.pro", "DefPgf.pgf" do not fit behind it). Cut to fit, all three
// would be one file, and the protocol pool would be saved over the
// analysis. Each file keeps a name of its own with its own extension
// instead, and the Notebook says that the default protocol name did not
// fit.
TEST_F(StartDefaultsTest, AFirstStartInALongFolderKeepsItsDefaultFilesApart) {
  struct Case {
    const char* what;
    size_t settingsLength;  // with the separator
  };
  for (const Case& c : {Case{"settings folder of 252", 252}, Case{"data folder of 252", 249}}) {
    SCOPED_TRACE(c.what);
    // root/ + "s/" is the settings folder, root/ + "Data/" the data folder.
    std::string root = folder + "start-" + std::to_string(c.settingsLength) + "-";
    root += std::string(c.settingsLength - 2 - 1 - root.size(), 'x') + "/";
    const std::string common = root + "s/";
    ASSERT_EQ(common.size(), c.settingsLength);
    std::filesystem::create_directories(common);
    Strings::AssignStd(IOBase::DefaultDir, common);
    ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(common)));
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::ProgramName, "Torvane");
    Strings::AssignStd(StimBase::SettingsFile, folder + "long-start.set");
    std::remove((folder + "long-start.set").c_str());
    SetupProcs::InitSettings(false);
    Alert::QueueAnswers({3});  // Set Defaults
    NotebookCapture::ClearLines();
    bool startDialog = false;
    ASSERT_TRUE(Torvane::Initialize(startDialog));
    ASSERT_EQ(Strings::ToStd(Strings::CStr(Setup::Settings.CommonPath)), common);
    // A board and amplifier model 4: the ready-made protocol pool delivered
    // beside the program is read.
    Setup::Settings.ActiveAmpl = 4;
    Setup::Settings.ADBoard = 0;
    StimBase::State.NoBoard = false;
    ProtProcs::DefaultSettings = true;
    const std::string savedProgramFolder = SetupProcs::ReadyMadeFolder;
    SetupProcs::ReadyMadeFolder = folder + "program";
    std::filesystem::create_directories(folder + "program/Setup_Protocols");
    {
      std::ofstream pool(folder + "program/Setup_Protocols/Setup_Qor9.pro", std::ios::binary);
      pool << "PROTOCOL-FILE " << ProtTree::VersionNumber << "\n\nPROTOCOL  \"Delivered\"\n";
    }
    DropAnalysis();
    (void)OnlineProcs::Load(false);  // what it did is told by the messages checked below
    EXPECT_TRUE(ProtProcs::Load(false, true));
    SetupProcs::ReadyMadeFolder = savedProgramFolder;
    ProtProcs::DefaultSettings = false;

    const std::string pgf = Strings::ToStd(Strings::CStr(Setup::Settings.PgfFile));
    const std::string protocols = Strings::ToStd(Strings::CStr(Setup::Settings.ProtocolFile));
    const std::string analysis = Strings::ToStd(Strings::CStr(Setup::Settings.OnlineFile));
    EXPECT_NE(protocols, analysis);
    EXPECT_NE(pgf, protocols);
    EXPECT_NE(pgf, analysis);
    auto endsWith = [](const std::string& text, const std::string& end) {
      return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(endsWith(pgf, ".pgf")) << pgf;
    EXPECT_TRUE(endsWith(protocols, ".pro")) << protocols;
    EXPECT_TRUE(endsWith(analysis, ".onl")) << analysis;
    // A protocol file that was written holds the protocols.
    if (std::filesystem::is_regular_file(protocols)) {
      std::ifstream stored(protocols, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(stored)), {});
      EXPECT_EQ(text.rfind("PROTOCOL-FILE ", 0), 0u) << protocols;
    }
    bool told = false;
    for (const auto& l : NotebookCapture::Lines()) told = told || l.text.find("DefProt.pro") != std::string::npos;
    EXPECT_TRUE(told) << "the default protocol name that did not fit";
    DropAnalysis();
  }
}

// The potentiostat edition's first start runs on defaults that let its long
// scans pass the stimulus check: a sweep of more samples than the maximum is
// not refused there, as it is in the acquisition edition.
TEST_F(StartDefaultsTest, ThePotentiostatEditionsDefaultsLetLongSweepsPass) {
  struct Case {
    const char* name;
    uint8_t kind;
    bool accepted;
  };
  for (const Case& c : {Case{"Galvi", 2, true}, Case{"Torvane", 0, false}}) {
    SCOPED_TRACE(c.name);
    const std::string home = folder + "long-" + c.name + "/";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    Strings::AssignStd(IOBase::DefaultDir, home);
    StimBase::ProgramKind = c.kind;
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::ProgramName, Strings::CStr::Z(c.name));
    Strings::AssignStd(StimBase::SettingsFile, home + c.name + ".set");
    SetupProcs::InitSettings(false);
    Alert::QueueAnswers({3});  // Set Defaults
    bool startDialog = false;
    ASSERT_TRUE(Torvane::Initialize(startDialog));
    ASSERT_TRUE(SetupProcs::Initialize());  // the start's limits and scratch memory
    ASSERT_EQ(StimBase::State.MaxSamplePoints, 500000);
    PgfPool::ModuleInit();
    ASSERT_TRUE(PgfPool::GenDefPool());
    Stim::StimulationRecord* seq = PgfPool::GenDefStimulus(PgfBase::PgfPoolTree, PgfBase::PgfPoolRoot, "Scan");
    ASSERT_NE(seq, nullptr);
    auto* channel = static_cast<Stim::ChannelRecord*>(Tree::Get(seq, 1));
    seq->SampleInterval = 1e-4;
    static_cast<Stim::StimSegmentRecord*>(Tree::Get(channel, 1))->Duration = 100.0;  // 1e6 samples
    double bytes = 0;
    char message[256] = {};
    EXPECT_EQ(CheckStim::CheckTimeRange(seq, channel, channel, bytes, message), c.accepted);
    EXPECT_EQ(std::string(message).find("Too many sample points:") != std::string::npos, !c.accepted) << message;
    PgfPool::Shutdown();
    SetupProcs::Shutdown();
  }
  StimBase::ProgramKind = 0;
}

// A start from the program's folder without a settings file there runs on
// the defaults; the user then chooses another common folder (the chooser
// makes it current) and quits, which stores the settings. The next start
// from the program's folder reads them: the store went where the start
// looked, not into the folder that was current when it ran.
TEST_F(StartDefaultsTest, SettingsStoredAfterTheCommonFolderMovedAreReadAtTheNextStart) {
  const std::string root = folder + "moved-common/";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "bin");
  std::filesystem::create_directories(root + "common");
  StimBase::ProgramKind = StimBase::KindAcquisition;
  StimBase::AmplOnly = true;
  Strings::Assign(StimBase::ProgramName, "Amvero");
  const auto start = [&] {
    Strings::AssignStd(IOBase::DefaultDir, root + "bin/");  // the program's folder
    Strings::Assign(StimBase::SettingsFile, "Amvero.set");   // no settings file named at the start
    SetupProcs::InitSettings(false);
    Alert::QueueAnswers({3});  // Set Defaults, when the file is not found
    bool startDialog = false;
    return Torvane::Initialize(startDialog);
  };
  ASSERT_TRUE(start());
  ASSERT_EQ(Strings::ToStd(Strings::CStr(Setup::Settings.CommonPath)), root + "bin/");
  Strings::AssignStd(Setup::Settings.CommonPath, root + "common/");
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr(Setup::Settings.CommonPath)));
  Setup::Settings.ActiveAmpl = 4;
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));

  ASSERT_TRUE(start());
  EXPECT_EQ(Strings::ToStd(Strings::CStr(Setup::Settings.CommonPath)), root + "common/");
  EXPECT_EQ(Setup::Settings.ActiveAmpl, 4);
  EXPECT_FALSE(std::filesystem::exists(root + "common/Amvero.set"));
}

}  // namespace
