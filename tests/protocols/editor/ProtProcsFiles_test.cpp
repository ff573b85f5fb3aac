// Loading, saving and merging protocol files through the editor's pool
// procedures, with the file chooser answered on the headless screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "base/IOBase.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/base/FileFaults.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

using namespace ProtBase;
using dialogtest::Choose;

std::string Line(const std::string& keyword) {
  std::string s = keyword;
  s.resize(32, ' ');
  return s + " ( 0.000s)";
}

class PoolFilesTest : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    FileIO::ModuleInit();
    IOBase::Initialize();
    ProtProcs::ModuleInit();
    ProtTree::InitModule();
    savedState = StimBase::State;
    savedSettings = Setup::Settings;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.Acquiring = false;
    StimBase::State.ProtReadOnly = false;
    StimBase::State.SetupReadOnly = false;
    StimBase::State.UserActionsDisabled = false;
    StimBase::State.ShowAlerts = true;
    dir = std::filesystem::temp_directory_path() / ("tvn_protfiles_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(Dir())), 0);
    pooltest::BuildPool({"Seal", "IV"});
    ProtBase::ProtocolRoot->Modified = false;
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    pooltest::DisposePool();
    IOBase::SetDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    StimBase::State = savedState;
    Setup::Settings = savedSettings;
    DialogTest::TearDown();
  }
  std::string Dir() const { return dir.string() + "/"; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(Dir() + name, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream f(Dir() + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static std::string Names() {
    std::string s;
    for (int32_t i = 1; i <= ProtProcs::ProtocolCount(); ++i) s += std::string(ProtProcs::ProtocolAt(i)->Name) + ";";
    return s;
  }
  static std::string Header() { return "PROTOCOL-FILE " + std::to_string(ProtTree::VersionNumber) + "\n"; }
  void Configure(const std::string& name) {
    Strings::AssignStd(Setup::Settings.ProtocolFile, Dir() + name);
  }

  std::filesystem::path dir;
  StimBase::StateRecord savedState{};
  Setup::SettingsRecord savedSettings{};
};

TEST_F(PoolFilesTest, SaveThenLoadGivesThePoolBack) {
  int32_t count = 0;
  ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 0, count));
  Configure("pool.pro");
  Script({Choose(Dir(), "pool.pro")});
  ASSERT_TRUE(ProtProcs::Save());
  EXPECT_EQ(Read("pool.pro"), Header() + "\nPROTOCOL  \"Seal\"\n" + Line("Beep") + "\n\nPROTOCOL  \"IV\"\n");
  EXPECT_FALSE(ProtBase::ProtocolRoot->Modified);

  pooltest::BuildPool({"Other"});
  ASSERT_TRUE(ProtProcs::Load(false, false));
  EXPECT_EQ(Names(), "Seal;IV;");
  ASSERT_NE(ProtBase::Protocol, nullptr);
  EXPECT_STREQ(ProtBase::Protocol->Name, "Seal") << "the first protocol is current";
  EXPECT_EQ(Tree::Entries(ProtBase::Protocol), 1);
}

TEST_F(PoolFilesTest, AFailedLoadKeepsThePool) {
  ProtProcs::SetProtIndex(2);
  struct Case {
    const char* what;
    const char* file;  // nullptr: not written
  } cases[] = {
      {"missing file", nullptr},
      {"wrong version", "PROTOCOL-FILE 8\n\nPROTOCOL  \"P\"\n"},
      {"faulty file", "garbage\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file != nullptr) Write("bad.pro", c.file);
    Configure(c.file != nullptr ? "bad.pro" : "none.pro");
    EXPECT_FALSE(ProtProcs::Load(false, false));
    EXPECT_EQ(Names(), "Seal;IV;");
    ASSERT_NE(ProtBase::Protocol, nullptr);
    EXPECT_STREQ(ProtBase::Protocol->Name, "IV") << "the editor keeps its place";
    std::filesystem::remove(Dir() + "bad.pro");
  }

  // A cancelled choice changes nothing either.
  Script({});
  EXPECT_FALSE(ProtProcs::Load(true, false));
  EXPECT_EQ(Names(), "Seal;IV;");

  // While a protocol runs (or a series is acquired) a pool is not replaced.
  Write("good.pro", Header() + "\nPROTOCOL  \"New\"\n");
  Configure("good.pro");
  NotebookCapture::ClearLines();
  StimBase::State.Acquiring = true;
  EXPECT_FALSE(ProtProcs::Load(false, false));
  StimBase::State.Acquiring = false;
  EXPECT_EQ(Names(), "Seal;IV;");
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text,
            "Cannot load protocols while a protocol runs or a series is acquired.");
  EXPECT_TRUE(ProtProcs::Load(false, false));
  EXPECT_EQ(Names(), "New;");

  // Locked configuration: TRUE and nothing changes.
  StimBase::State.SetupReadOnly = true;
  EXPECT_TRUE(ProtProcs::Load(true, false));
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot load new protocol: Configuration is locked.");
}

// A pool file gone, emptied, cut to half or damaged in its middle, loaded
// as the configured pool. A file missing, empty or cut inside a line is
// refused with its alert and the pool in use stays. The format has no end
// mark and reads on past a faulty line: a file cut at a line end loads the
// protocols before the cut, one damaged in a line loads whole with that line
// reported in the Notebook. The faulty file is left as it was.
TEST_F(PoolFilesTest, AFaultyPoolFileIsRefusedOrReadAsFarAsItGoes) {
  using filefaults::Fault;
  int32_t count = 0;
  pooltest::BuildPool({"P1", "P2", "P3", "P4", "P5", "P6"});
  for (int32_t p = 1; p <= 6; ++p) {
    ProtProcs::SetProtIndex(p);
    for (int32_t n = 0; n < 4; ++n) ASSERT_TRUE(ProtProcs::AllocateEvent(Beep, 0, count));
  }
  Configure("other.pro");
  Script({Choose(Dir(), "other.pro")});
  ASSERT_TRUE(ProtProcs::Save());
  const std::string good = Read("other.pro");
  ASSERT_GT(good.size(), 400u);
  struct Case {
    Fault fault;
    bool loads;
    const char* names;
    const char* alert;     // nullptr: none
    const char* notebook;  // nullptr: none
  };
  const Case cases[] = {
      {Fault::Missing, false, "Seal;IV;", "Opening Protocol: file not found", "## file not found: "},
      {Fault::Empty, false, "Seal;IV;", "Protocol - format error: first line too long.", nullptr},
      {Fault::CutShort, false, "Seal;IV;", "Protocol - format error: the file ends inside a line (cut short?).",
       nullptr},
      {Fault::Damaged, true, "P1;P2;P3;P4;P5;P6;", nullptr, "   error in line[19] "},
      {Fault::Unreadable, false, "Seal;IV;", "Opening Protocol: file not found", "## file not found: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(filefaults::NameOf(c.fault));
    pooltest::BuildPool({"Seal", "IV"});
    filefaults::Restore(Dir() + "other.pro", good);
    const std::string onDisk = filefaults::Inject(Dir() + "other.pro", c.fault);
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    EXPECT_EQ(ProtProcs::Load(false, false), c.loads);
    EXPECT_EQ(Names(), c.names);
    if (c.alert != nullptr) {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().front(), c.alert);
    } else {
      EXPECT_TRUE(Alert::Messages().empty());
    }
    bool told = false;
    for (const auto& l : NotebookCapture::Lines())
      told = told || (c.notebook != nullptr && l.text.find(c.notebook) != std::string::npos);
    EXPECT_EQ(told, c.notebook != nullptr);
    if (c.notebook == nullptr) {
      EXPECT_TRUE(NotebookCapture::Lines().empty());
    }
    EXPECT_EQ(filefaults::Exists(Dir() + "other.pro"), c.fault != Fault::Missing);
    EXPECT_EQ(filefaults::Content(Dir() + "other.pro"), onDisk);
  }
  // Cut at a line end, the file reads as a shorter pool: its whole protocols.
  filefaults::Restore(Dir() + "other.pro", good);
  const std::string cut = good.substr(0, good.rfind('\n', good.size() / 2) + 1);
  std::string names;
  for (size_t at = cut.find("PROTOCOL  \""); at != std::string::npos; at = cut.find("PROTOCOL  \"", at + 1))
    names += "P" + std::to_string(names.size() / 3 + 1) + ";";
  ASSERT_GE(names.size(), 6u);
  Write("other.pro", cut);
  Alert::ClearMessages();
  EXPECT_TRUE(ProtProcs::Load(false, false));
  EXPECT_EQ(Names(), names);
  EXPECT_TRUE(Alert::Messages().empty());
}

TEST_F(PoolFilesTest, MergeAsksOnAClashAndMarksThePoolModified) {
  Write("more.pro", Header() + "\nPROTOCOL  \"IV\"\n" + Line("Beep") + "\n\nPROTOCOL  \"Ramp\"\n");
  Configure("pool.pro");

  // The clash: "New Name", then a unique name.
  Alert::QueueAnswers({2});
  Script({Choose(Dir(), "more.pro"), dialogtest::TypeAndClick("IV-2", 1)});
  ProtProcs::DoMerge();
  EXPECT_EQ(Names(), "Seal;IV;IV-2;Ramp;");
  EXPECT_EQ(Tree::Entries(ProtProcs::ProtocolAt(3)), 1) << "events come along";
  EXPECT_STREQ(ProtBase::Protocol->Name, "Ramp") << "the last merged protocol is current";
  EXPECT_TRUE(ProtBase::ProtocolRoot->Modified) << "the quit check offers to save";
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Protocol name must be unique!");
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Protocol Editor: successfully merged    2 Protocols.");

  // Cancel skips the clashing protocols.
  pooltest::BuildPool({"IV", "Ramp"});
  NotebookCapture::ClearLines();
  Alert::QueueAnswers({1, 1});
  Script({Choose(Dir(), "more.pro")});
  ProtProcs::DoMerge();
  EXPECT_EQ(Names(), "IV;Ramp;");
  ASSERT_GE(NotebookCapture::Lines().size(), 2u);
  const auto& lines = NotebookCapture::Lines();
  EXPECT_EQ(lines[lines.size() - 2].text, "Protocol Editor: successfully merged    0 Protocols.");
  EXPECT_EQ(lines.back().text, "   2 Protocols skipped (name not unique).");

  // An unreadable file gives no success line.
  Write("bad.pro", "garbage\n");
  NotebookCapture::ClearLines();
  Script({Choose(Dir(), "bad.pro")});
  ProtProcs::DoMerge();
  EXPECT_EQ(Names(), "IV;Ramp;");
  for (const auto& l : NotebookCapture::Lines()) {
    EXPECT_EQ(l.text.find("successfully merged"), std::string::npos) << l.text;
  }
}

TEST_F(PoolFilesTest, ReadyMadeWordsAndRefusals) {
  struct Case {
    uint8_t model;
    uint8_t kind;
    const char* word;
  } cases[] = {{0, 0, "Sivr"}, {1, 0, "Qor10"}, {3, 0, "Qor10"}, {4, 0, "Qor9"},
               {5, 0, "Qor8"}, {6, 2, "Qor800"}, {7, 0, "Qor7"}, {9, 0, "Qor7"}};
  for (const Case& c : cases) {
    StimBase::State.AmplifierKind = c.kind;
    EXPECT_EQ(Strings::ToStd(ProtProcs::AmplifierWord(c.model)), c.word) << int(c.model);
  }

  ProtBase::Protocol = nullptr;
  EXPECT_FALSE(ProtProcs::Save());
  EXPECT_EQ(Alert::Messages().back(), "Empty Protocols cannot be saved.");
  ProtBase::Protocol = ProtProcs::ProtocolAt(1);
  StimBase::State.ProtReadOnly = true;
  EXPECT_FALSE(ProtProcs::Save());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot save protocol: protocol is read-only.");
  ProtProcs::DoMerge();
  EXPECT_EQ(NotebookCapture::Lines().back().text, "Cannot merge to protocol: Protocol is read-only.");
}

}  // namespace

namespace {

// A first start of the acquisition program with default settings,
// amplifier model 4 and a board, for the life of the object: the program's
// kind, the default-settings flag and the program folder are back after it
// (the fixture restores the settings and the state).
struct FirstStart {
  FirstStart() {
    Setup::Settings.ActiveAmpl = 4;
    Setup::Settings.ADBoard = 0;
    StimBase::State.NoBoard = false;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    ProtProcs::DefaultSettings = true;
  }
  ~FirstStart() {
    SetupProcs::ReadyMadeFolder = folder;
    ProtProcs::DefaultSettings = false;
    StimBase::ProgramKind = kind;
    StimBase::AmplOnly = amplOnly;
  }
  const uint8_t kind = StimBase::ProgramKind;
  const bool amplOnly = StimBase::AmplOnly;
  const std::string folder = SetupProcs::ReadyMadeFolder;
};

// A first start with default settings, amplifier model 4 and a board takes
// the ready-made pool and stores it as the default protocol file, unless
// that file exists already.
TEST_F(PoolFilesTest, FirstStartTakesTheReadyMadePool) {
  auto& s = Setup::Settings;
  Strings::AssignStd(s.CommonPath, Dir());
  const FirstStart start;
  std::filesystem::create_directories(Dir() + "Setup_Protocols");
  const std::string readyMade = Header() + "\nPROTOCOL  \"Seal\"\n" + Line("Beep") + "\n";
  Write("Setup_Protocols/Setup_Qor9.pro", readyMade);
  Configure("old.pro");

  ASSERT_TRUE(ProtProcs::Load(false, true));
  EXPECT_EQ(Names(), "Seal;");
  EXPECT_EQ(std::string(s.ProtocolFile).substr(std::string(s.ProtocolFile).rfind('/') + 1).substr(0, 7), "DefProt");
  const std::string written = s.ProtocolFile;
  EXPECT_TRUE(std::filesystem::exists(written));
  EXPECT_FALSE(ProtBase::ProtocolRoot->Modified);

  // With the default file there already, nothing is written.
  Write("Setup_Protocols/Setup_Qor9.pro", Header() + "\nPROTOCOL  \"Other\"\n");
  ASSERT_TRUE(ProtProcs::Load(false, true));
  EXPECT_EQ(Names(), "Other;");
  EXPECT_TRUE(ProtBase::ProtocolRoot->Modified);
  std::ifstream f(written, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), readyMade);

  // Without a board the configured file is read.
  StimBase::State.NoBoard = true;
  Write("mine.pro", Header() + "\nPROTOCOL  \"Mine\"\n");
  Configure("mine.pro");
  ASSERT_TRUE(ProtProcs::Load(false, true));
  EXPECT_EQ(Names(), "Mine;");
}

// A settings folder of its own (a session folder) has no ready-made pools:
// the ones delivered beside the program serve, without an alert.
TEST_F(PoolFilesTest, TheReadyMadePoolBesideTheProgramServesAnotherSettingsFolder) {
  auto& s = Setup::Settings;
  Strings::AssignStd(s.CommonPath, Dir() + "session/");
  std::filesystem::create_directories(Dir() + "session");
  const FirstStart start;
  std::filesystem::create_directories(Dir() + "program/Setup_Protocols");
  Write("program/Setup_Protocols/Setup_Qor9.pro", Header() + "\nPROTOCOL  \"Delivered\"\n" + Line("Beep") + "\n");
  SetupProcs::ReadyMadeFolder = Dir() + "program";
  Configure("session/old.pro");
  Alert::ClearMessages();

  ASSERT_TRUE(ProtProcs::Load(false, true));
  EXPECT_EQ(Names(), "Delivered;");
  EXPECT_TRUE(Alert::Messages().empty());
  // The home folder's own file comes first.
  std::filesystem::create_directories(Dir() + "session/Setup_Protocols");
  Write("session/Setup_Protocols/Setup_Qor9.pro", Header() + "\nPROTOCOL  \"Own\"\n");
  ASSERT_TRUE(ProtProcs::Load(false, true));
  EXPECT_EQ(Names(), "Own;");
}

}  // namespace

namespace {

// Each ready-made pool, read under its amplifier's configuration (an
// Amplifier line reads differently under another amplifier), reads without
// a fault line, holds the protocols the Amplifier window's mode buttons
// name by default, and is written back byte for byte as delivered.
TEST_F(PoolFilesTest, EachReadyMadePoolReadsCleanly) {
  struct Case {
    const char* word;
    uint8_t activeAmpl;
    uint8_t amplifierKind;
  };
  for (const Case& c : {Case{"Sivr", 0, 3}, Case{"Qor10", 2, 0}, Case{"Qor9", 4, 0}, Case{"Qor8", 5, 1},
                        Case{"Qor800", 5, 2}, Case{"Qor7", 7, 4}}) {
    const char* word = c.word;
    SCOPED_TRACE(word);
    Setup::Settings.ActiveAmpl = c.activeAmpl;
    StimBase::State.AmplifierKind = c.amplifierKind;
    ASSERT_EQ(Strings::ToStd(ProtProcs::AmplifierWord(c.activeAmpl)), word);
    const std::string path = std::string(SETUP_PROTOCOLS_DIR) + "/Setup_" + word + ".pro";
    std::ifstream f(path, std::ios::binary);
    const std::string delivered((std::istreambuf_iterator<char>(f)), {});
    ASSERT_FALSE(delivered.empty());
    Write("ready.pro", delivered);
    Configure("ready.pro");
    NotebookCapture::ClearLines();
    ASSERT_TRUE(ProtProcs::Load(false, false));
    EXPECT_TRUE(NotebookCapture::Lines().empty()) << NotebookCapture::Lines().front().text;
    EXPECT_EQ(Names(), "SETUP;SEAL;WHOLE-CELL;IV;");
    ASSERT_TRUE(ProtASCII::Save(Strings::CStr::Of(Dir() + "again.pro"), ProtBase::ProtocolRoot));
    EXPECT_EQ(Read("again.pro"), delivered);
    // A first start pairs the pool with the ready-made template pool of the
    // amplifier (the two-electrode clamp's; a single amplifier's, and a
    // multi-board unit's for the models 9 and 10): every series it acquires
    // must name a sequence of each.
    std::vector<std::string> pools = {c.amplifierKind == 3 ? "DefPgf_Sivr.pgf" : "DefPgf_Single.pgf"};
    if (c.activeAmpl >= 1 && c.activeAmpl <= 4) pools.push_back("DefPgf_Multi.pgf");
    for (const std::string& pool : pools) {
      SCOPED_TRACE(pool);
      PgfPool::ModuleInit();
      // The file itself read (not a first start's), with the program's
      // starting sample limits.
      const StimBase::StateRecord state = StimBase::State;
      const bool neverStored = Setup::Settings.Header.NeverStored;
      StimBase::State.MaxSamplePoints = 500000;
      StimBase::State.MaxStimPoints = 2000000;
      Setup::Settings.Header.NeverStored = false;
      Strings::AssignStd(Setup::Settings.PgfFile, std::string(SETUP_PROTOCOLS_DIR) + "/" + pool);
      Alert::ClearQuestions();
      const bool read = PgfPool::DoLoad(true, false);
      StimBase::State = state;
      Setup::Settings.Header.NeverStored = neverStored;
      ASSERT_TRUE(read) << (Alert::Questions().empty() ? std::string() : Alert::Questions().back().text);
      std::set<std::string> sequences;
      for (int32_t i = 1; i <= Tree::Entries(PgfBase::PgfPoolRoot); ++i)
        sequences.insert(static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i))->EntryName);
      std::istringstream lines(delivered);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Series", 0) != 0) continue;
        const size_t open = line.find('"'), close = line.find('"', open + 1);
        ASSERT_NE(close, std::string::npos) << line;
        EXPECT_EQ(sequences.count(line.substr(open + 1, close - open - 1)), 1u) << line;
      }
      PgfPool::Shutdown();
    }
  }
}

}  // namespace
