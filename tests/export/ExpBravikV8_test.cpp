// The version-8 export from the Replay menu: "Export" with the format
// "BRAVIK v8.6" chosen in the "Export Format" submenu (offered when the
// "BravikExport.On" marker file is present), the item picked with the mouse
// on the program's own menu bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "config/SetupFile.h"
#include "export/ExpBravikV8.h"
#include "config/Setup.h"
#include "files/Convert8to9.h"
#include "files/FileIO.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "tests/export/ExportTestSupport.h"
#include "tests/shell/MenuPickSupport.h"
#include "ui/dialogs/ModDialogLoop.h"

namespace {

using exporttest::ExportTest;
using menutest::Format;
using menutest::Pick;

// What the file chooser proposed; every chooser is cancelled, every alert
// answered with its first button.
std::vector<std::string> gProposed;
bool CancelChoosers(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
  if (ToolkitDialogs::CountDITL(d) >= 6 && ToolkitDialogs::GetDialogItemString(d, 3).rfind("Select new ", 0) == 0) {
    gProposed.push_back(ToolkitDialogs::GetDialogItemString(d, 6));
    itemHit = ToolkitDialogs::GetDialogCancelItem(d);
  } else {
    itemHit = 1;
  }
  return true;
}

// Whether asynchronous window updates were allowed, each time the export
// read a sweep's samples from the experiment.
std::vector<bool> gAsyncWhileReading;
bool NotingLoader(const SweepRecord* sweep, TraceRecord* trace, int32_t count, int32_t offset) {
  gAsyncWhileReading.push_back(ModDialogLoop::AllowAsyncUpdates);
  return replaytest::RecordingLoader(sweep, trace, count, offset);
}

class VersionEightMenuExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    if (HasFatalFailure()) return;
    // The version-8 trees, as the start-up sequence prepares them.
    ExpBravikV8::ModuleInit();
    Convert8to9::InitOldModules();
    // The marker file in the working folder offers the format.
    std::ofstream(dir_ + "/BravikExport.On").put('\n');
    ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(dir_ + "/")));
    menus_.Install();
    std::filesystem::remove(dir_ + "/BravikExport.On");
    Setup::Settings.ExpTrace1 = 1;
    Setup::Settings.ExpTrace2 = 0;
    gProposed.clear();
    gAsyncWhileReading.clear();
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    ModDialogLoop::AllowAsyncUpdates = true;
    menus_.Remove();
    IOBase::SetDirectory("");
    ExportTest::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }
  menutest::ProgramMenus menus_;

  std::string Beside(const std::string& name) const { return Out("replay" + name); }
  static std::string LineWith(const std::string& text) {
    for (const auto& l : NotebookCapture::Lines()) {
      if (l.text.find(text) != std::string::npos) return l.text;
    }
    return "";
  }
};

// While the export walks the sweeps, windows are not updated on their own
// (the display must not draw while the sweeps are replayed for the export);
// afterwards they are again.
TEST_F(VersionEightMenuExportTest, AsynchronousUpdatesAreBlockedDuringTheExport) {
  TreeProcs::NewSelection(AddSeries(1, 2), false);
  ModDialogLoop::AllowAsyncUpdates = true;
  Display::LoadStored = &NotingLoader;
  Format("BRAVIK v8.6");
  ASSERT_EQ(Setup::Settings.ExportTarget, 5);
  Pick(MainMenus::ReplayMenu, "Export");
  std::string notebook;
  for (const auto& l : NotebookCapture::Lines()) notebook += l.text + "\n";
  EXPECT_STREQ(ExpBase::Error, "") << notebook;
  EXPECT_TRUE(std::filesystem::exists(Beside("V8.pul")));
  EXPECT_TRUE(std::filesystem::exists(Beside("V8.pgf")));
  ASSERT_FALSE(gAsyncWhileReading.empty()) << "no sweep was read";
  for (size_t i = 0; i < gAsyncWhileReading.size(); ++i) EXPECT_FALSE(gAsyncWhileReading[i]) << "read " << i;
  EXPECT_TRUE(ModDialogLoop::AllowAsyncUpdates);
}

// A ".dat" that cannot be opened (a folder has its name): the failure is
// the export's, with its prefix and the file system's reason.
TEST_F(VersionEightMenuExportTest, AFileThatCannotBeOpenedIsReportedWithThePrefix) {
  TreeProcs::NewSelection(AddSeries(1, 1), false);
  std::filesystem::create_directories(Beside("V8.dat"));
  ExpBase::AutoOverwrite = true;
  Format("BRAVIK v8.6");
  Pick(MainMenus::ReplayMenu, "Export");
  const std::string line = LineWith("error opening file");
  EXPECT_EQ(line.rfind("Bravik v8.6 Export: error opening file: ", 0), 0u) << line;
  EXPECT_GT(line.size(), std::string("Bravik v8.6 Export: error opening file: ").size()) << "the reason follows";
  EXPECT_NE(LineWith("Bravik v8.6 Export: Opening dat-file"), "");
  EXPECT_FALSE(std::filesystem::exists(Beside("V8.pul")));
}

// A file choice that is cancelled, or refused because the file exists and
// no one may be asked, ends the export; the next export in another format
// is named after the experiment again, not after the version-8 proposal.
TEST_F(VersionEightMenuExportTest, ACancelledOrRefusedChoiceLeavesTheNextExportsNameAlone) {
  TreeProcs::NewSelection(AddSeries(1, 1), false);
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "refused");
    std::filesystem::remove(Beside(".asc"));
    std::filesystem::remove(Beside("V8.asc"));
    ExpBase::FileName[0] = 0;
    ExpBase::AutoOverwrite = false;
    gProposed.clear();
    if (cancelled) {
      StimBase::State.ShowAlerts = true;
      ToolkitDialogs::SetResponder(&CancelChoosers, nullptr);
    } else {
      std::ofstream(Beside("V8.dat")) << "older";
    }
    Format("BRAVIK v8.6");
    Pick(MainMenus::ReplayMenu, "Export");
    if (cancelled) {
      EXPECT_EQ(gProposed, std::vector<std::string>{"replayV8.dat"});
      // The ASCII chooser proposes the experiment's name.
      Format("ASCII");
      Pick(MainMenus::ReplayMenu, "Export");
      EXPECT_EQ(gProposed, (std::vector<std::string>{"replayV8.dat", "replay.asc"}));
      ToolkitDialogs::SetResponder(nullptr, nullptr);
      StimBase::State.ShowAlerts = false;
    } else {
      EXPECT_EQ(LineWith("Output file exists: "), "Output file exists: " + Beside("V8.dat"));
      EXPECT_FALSE(std::filesystem::exists(Beside("V8.pul")));
    }
    // Without a chooser the ASCII export writes beside the experiment.
    Format("ASCII");
    Pick(MainMenus::ReplayMenu, "Export");
    EXPECT_TRUE(std::filesystem::exists(Beside(".asc"))) << ExpBase::Error;
    EXPECT_FALSE(std::filesystem::exists(Beside("V8.asc")));
  }
}

// An experiment named with a dot, "Cell.2.dat", beside another experiment
// "Cell": the set is named "Cell.2V8", and the other experiment's files are
// left as they are.
TEST_F(VersionEightMenuExportTest, AnExperimentNamedWithADotGetsASetOfItsOwnName) {
  FileIO::CloseFiles(false);
  Strings::AssignStd(Setup::Settings.DataFile, Out("Cell.2.dat"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
  TreeProcs::FileOpenedOrMerged();
  TreeProcs::NewSelection(AddSeries(1, 1), false);
  const std::vector<std::string> members = {".dat", ".pul", ".pgf"};
  for (const std::string& ext : members) std::ofstream(Out("Cell" + ext)) << "another experiment";
  Format("BRAVIK v8.6");
  Pick(MainMenus::ReplayMenu, "Export");
  EXPECT_STREQ(ExpBase::Error, "");
  for (const std::string& ext : members) {
    EXPECT_TRUE(std::filesystem::exists(Out("Cell.2V8" + ext))) << ext;
    EXPECT_EQ(Read(Out("Cell" + ext)), "another experiment") << ext;
  }
}

// A chooser that is given the experiment's own name: the version-8 set
// would replace the open data file and its members. The export refuses, and
// the experiment's files stay as they were.
std::string gTyped;
bool TypeIntoChoosers(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
  if (ToolkitDialogs::CountDITL(d) >= 6 && ToolkitDialogs::GetDialogItemString(d, 3).rfind("Select new ", 0) == 0) {
    ToolkitDialogs::SetDialogItemString(d, 6, gTyped);
    itemHit = ToolkitDialogs::GetDialogDefaultItem(d);
  } else {
    itemHit = 1;
  }
  return true;
}

TEST_F(VersionEightMenuExportTest, TheOpenExperimentsFilesAreNeverTheExportsOwn) {
  TreeProcs::NewSelection(AddSeries(1, 2), false);
  ASSERT_TRUE(FileIO::StoreTreeFiles());
  const std::vector<std::string> members = {".dat", ".pul", ".pgf"};
  std::vector<std::vector<char>> before;
  auto contents = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  for (const std::string& ext : members) {
    ASSERT_TRUE(std::filesystem::exists(Beside(ext))) << ext;
    before.push_back(contents(Beside(ext)));
  }
  // The chooser is given `typed` and "Replace" is answered.
  auto exportAs = [](const char* typed) {
    gTyped = typed;
    StimBase::State.ShowAlerts = true;
    ExpBase::AutoOverwrite = true;
    ToolkitDialogs::SetResponder(&TypeIntoChoosers, nullptr);
    Alert::QueueAnswers({3});
    NotebookCapture::ClearLines();
    Format("BRAVIK v8.6");
    Pick(MainMenus::ReplayMenu, "Export");
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    StimBase::State.ShowAlerts = false;
  };
  // Typed with or without the extension.
  for (const char* typed : {"replay.dat", "replay"}) {
    SCOPED_TRACE(typed);
    exportAs(typed);
    EXPECT_NE(LineWith("Bravik v8.6 Export: cannot write over the open experiment's files"), "");
    for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(contents(Beside(members[i])), before[i]) << members[i];
  }
  // A set named like the configured stimulus pool would replace it with
  // the export's own stimulus tree: refused, the pool and no data file
  // of that name left behind.
  const std::string pool = Out("pool.pgf");
  std::ofstream(pool) << "the pool";
  Strings::AssignStd(Setup::Settings.PgfFile, pool);
  exportAs("pool.dat");
  EXPECT_NE(LineWith("Bravik v8.6 Export: cannot write over the PGF pool file"), "");
  EXPECT_EQ(contents(pool), std::vector<char>({'t', 'h', 'e', ' ', 'p', 'o', 'o', 'l'}));
  EXPECT_FALSE(std::filesystem::exists(Out("pool.dat")));
}

// The format stored in the settings file is the one the next session
// exports in: the version-8 set comes back as the version-8 set, and a
// format no writer knows (a hand-edited file) writes nothing rather than
// an ASCII file.
TEST_F(VersionEightMenuExportTest, TheStoredFormatIsTheOneExportedAfterTheSettingsAreReadAgain) {
  TreeProcs::NewSelection(AddSeries(1, 1), false);
  const std::string settings = Out("stored.set");
  const struct {
    int8_t stored;
    const char* formatItem;
    bool versionEight;
  } cases[] = {{5, "Export Format: BRAVIK v8.6", true}, {9, "Export Format: ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stored));
    for (const char* name : {".asc", "V8.dat", "V8.pul", "V8.pgf"}) std::filesystem::remove(Beside(name));
    if (c.stored == 5) {
      Format("BRAVIK v8.6");
    } else {
      Setup::Settings.ExportTarget = c.stored;
    }
    {
      IOBase::ByteFile out{};
      ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(settings), nullptr,
                                IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate | IOBase::OpenTruncate, out));
      ASSERT_TRUE(SetupFile::Save(out));
      EXPECT_TRUE(IOBytes::Close(out));
    }
    // The session ends with another format chosen; the next one starts by
    // reading the settings file.
    Format("ASCII");
    {
      IOBase::ByteFile in{};
      ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(settings), nullptr, IOBase::OpenRead, in));
      bool reset = false;
      EXPECT_TRUE(SetupFile::Read(Strings::CStr::Of(settings), in, reset));
      EXPECT_TRUE(IOBytes::Close(in));
    }
    MainMenus::Update();
    EXPECT_EQ(static_cast<int>(Setup::Settings.ExportTarget), static_cast<int>(c.stored));
    EXPECT_NE(menutest::Item(MainMenus::ReplayMenu, c.formatItem), 0);
    Pick(MainMenus::ReplayMenu, "Export");
    EXPECT_EQ(std::filesystem::exists(Beside("V8.pul")), c.versionEight) << ExpBase::Error;
    EXPECT_EQ(std::filesystem::exists(Beside("V8.pgf")), c.versionEight);
    EXPECT_FALSE(std::filesystem::exists(Beside(".asc"))) << "no ASCII file in place of the stored format";
  }
}

}  // namespace

// Texts of 14 characters in the version-8 records hold up to 13 characters
// and their end: a longer group label, user parameter name, sweep label or
// program version is cut to 13 characters with a 0 behind them. The file
// is read as the older program reads it: the ".pul" holds its header (8 +
// 4 x 4 bytes) and then, each followed by its 4-byte child count, the root
// (438 bytes), the group (106), the series (440) and the sweep (216).
TEST_F(VersionEightMenuExportTest, FourteenCharacterTextsHoldThirteenCharactersAndTheirEnd) {
  SeriesRecord* series = AddSeries(1, 1);
  auto* group = static_cast<GroupRecord*>(Tree::GetParent(series));
  auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  Strings::Assign(H().ViveroRoot->VersionName, "Version name that is long");
  Strings::Assign(group->Label, "Group label that is long");
  Strings::Assign(series->AuxParams[0].Name, "First user name that is long");
  Strings::Assign(series->AuxParams[1].Name, "Other user name that is long");
  Strings::Assign(sweep->Label, "Sweep label that is long");
  TreeProcs::NewSelection(series, false);
  Format("BRAVIK v8.6");
  Pick(MainMenus::ReplayMenu, "Export");
  ASSERT_STREQ(ExpBase::Error, "");
  const std::string pul = Read(Beside("V8.pul"));
  const size_t root = 24, group0 = root + 438 + 4, series0 = group0 + 106 + 4, sweep0 = series0 + 440 + 4;
  ASSERT_EQ(pul.size(), sweep0 + 216 + 4);
  const struct {
    size_t at;
    const char* text;
  } fields[] = {{root + 2, "Version name "},     {group0, "Group label t"}, {series0 + 80, "First user na"},
                {series0 + 104, "Other user na"}, {sweep0 + 22, "Sweep label t"}};
  for (const auto& f : fields) EXPECT_EQ(pul.substr(f.at, 14), std::string(f.text) + '\0') << f.at;
}

// The Control window's "Stop" while the export replays the sweeps of a
// series ends the export after the sweep it is at, as it ends every other
// export: "problems during export." and no file set; the later sweeps are
// not replayed.
int gReads = 0;
bool StoppingLoader(const SweepRecord* sweep, TraceRecord* trace, int32_t count, int32_t offset) {
  if (++gReads == 1) ControlDialog::SetStatus(StimBase::StatusStop);
  return replaytest::RecordingLoader(sweep, trace, count, offset);
}

TEST_F(VersionEightMenuExportTest, TheControlWindowsStopEndsTheExportAfterTheSweepItIsAt) {
  TreeProcs::NewSelection(AddSeries(1, 3), false);
  gReads = 0;
  Display::LoadStored = &StoppingLoader;
  Format("BRAVIK v8.6");
  Pick(MainMenus::ReplayMenu, "Export");
  StimBase::State.ProgramStatus = StimBase::StatusRunning;
  EXPECT_NE(LineWith("Bravik v8.6 Export: problems during export."), "");
  EXPECT_EQ(gReads, 2) << "the first sweep's two traces, and no later sweep";
  for (const char* ext : {"V8.dat", "V8.pul", "V8.pgf"}) EXPECT_FALSE(std::filesystem::exists(Beside(ext))) << ext;
}
