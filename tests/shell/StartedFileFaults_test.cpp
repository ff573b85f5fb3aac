// Faulty files met where a user meets them: the file damaged on disk before
// the program's own start on the simulated rig (StartedProgramSupport.h)
// reads it, the one message the start gives, what the program keeps, the
// file as the fault left it, a series recorded afterwards and read back
// whole, and the next start on the good file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "acquisition/interface/VrlBase.h"
#include "base/IOBase.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "lab/solutions/SolFile.h"
#include "lab/solutions/SolutionDialog.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "protocols/ProtBase.h"
#include "records/Solution.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "shell/MainMenus.h"
#include "tests/base/FileFaults.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/shell/StartedRecordingSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace startedfilefaults {

using namespace startedprogram;
using namespace startedrecording;

class StartedFileFaults : public StartedProgram {};

// The resistor the rig's headstage carries in place of the cell.
constexpr double kResistor = 1e9;
// The samples after each change of level that the amplifier's filters take
// to settle.
constexpr int32_t kSettle = 25;

std::string Listed(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n----\n";
  return all;
}

// The protocol pool the stored settings name, faulty when the start reads
// it: the reader's one message (a missing file or a folder in its place
// also its highlighted Notebook line), no pool in place of the faulty one,
// the configured name kept, the file as the fault left it; "Test" records
// the resistor's current all the same, and the next start on the good file
// has its pool back and records "IV".
TEST_F(StartedFileFaults, AFaultyProtocolPoolAtTheStartSaysSoOnceAndTheRigRecordsOn) {
  using filefaults::Fault;
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18));
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  const std::string path = P("settings/DefProt.pro");
  struct Case {
    bool faulty;  // FALSE: the next start, nothing wrong
    Fault fault;
    const char* alert;  // the one alert of the start ("": none)
    bool noted;         // the reader's highlighted Notebook line "## file not found: ..."
  };
  const Case cases[] = {
      {true, Fault::Missing, "Opening Protocol: file not found", true},
      {true, Fault::Unreadable, "Opening Protocol: file not found", true},
      {true, Fault::Empty, "Protocol - format error: first line too long.", false},
      {true, Fault::CutShort, "Protocol - format error: the file ends inside a line (cut short?).", false},
      {false, Fault::Missing, "", false},
  };
  const std::string good = filefaults::Content(path);
  ASSERT_FALSE(good.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faulty ? filefaults::NameOf(c.fault) : "the next start");
    std::filesystem::remove_all(P("Data"));
    const std::string onDisk = c.faulty ? filefaults::Inject(path, c.fault) : good;
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Script run;
      std::vector<std::string> dialogs;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        dialogs.push_back(AllText(d));
        for (const char* button : {"OK", "No"})
          if (const int16_t item = ItemWithText(d, button)) return dialogtest::Click(item);
        return {};
      };
      int32_t protocols = -1;
      std::string configured;
      run.actions.push_back({[] {}, [&] {
                               protocols = ProtBase::ProtocolRoot == nullptr ? 0 : Tree::Entries(ProtBase::ProtocolRoot);
                               configured = Setup::Settings.ProtocolFile;
                             }});
      std::vector<SweepSamples> sweeps;
      auto pressed = std::chrono::steady_clock::now();
      // "Test", or "IV" on the next start
      RecordInANewExperiment(run, pressed, c.faulty ? 0 : 1, [&] { sweeps = LastSeriesSamples(kSettle); });
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run);
      ASSERT_TRUE(run.loopReached) << Listed(dialogs);
      if (c.alert[0] == 0) {
        EXPECT_TRUE(dialogs.empty()) << Listed(dialogs);
      } else {
        ASSERT_EQ(dialogs.size(), 1u) << Listed(dialogs);
        EXPECT_NE(dialogs[0].find(c.alert), std::string::npos) << Listed(dialogs);
      }
      std::vector<std::string> highlighted;
      for (const auto& l : NotebookCapture::Lines())
        if (l.alert) highlighted.push_back(l.text);
      int32_t notFound = 0;
      for (const auto& l : NotebookCapture::Lines())
        notFound += l.alert && l.text == "## file not found: \"" + path + "\". ## " ? 1 : 0;
      EXPECT_EQ(notFound, c.noted ? 1 : 0) << Listed(highlighted);
      EXPECT_EQ(configured, path) << "the configured pool's name";
      if (c.faulty) {
        EXPECT_EQ(protocols, 0) << "no pool in place of the faulty one";
      } else {
        EXPECT_GT(protocols, 1) << "the file's pool";
      }
      ASSERT_EQ(sweeps.size(), c.faulty ? 1u : 11u) << Listed(dialogs);
      ExpectEverySettledSample(sweeps, [](double level) { return level / kResistor; }, 0.005, 1e-13);
    });
    EXPECT_EQ(filefaults::Exists(path), c.fault != Fault::Missing || !c.faulty);
    EXPECT_TRUE(filefaults::Content(path) == onDisk) << "the file as the fault left it";
    filefaults::Restore(path, good);
  }
}

// The key file the start loads from the settings folder, faulty: a file
// that cannot be read at all says so once, in an alert and a Notebook
// line, and assigns no key; the lines before a cut take effect
// (the format has no end mark); bytes damaged between two key lines leave
// both. The user sees it in the Windows menu ("Notebook  (F6)") and in
// what F6 and F8 bring to the front; the file stays as the fault left it,
// and the next start on the good file has both keys.
TEST_F(StartedFileFaults, AFaultyKeyFileAtTheStartAssignsOnlyWhatItHoldsWhole) {
  using filefaults::Fault;
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18));
  const std::string path = P("settings/Torvane.key");
  std::string good = "MACRO-FILE 900\r  @  Windows          \"Notebook\"    Key F6\r";
  for (int n = 0; n < 6; ++n) good += "; a comment line that takes the file's middle away from its key lines\r";
  good += "  @  Windows          \"Replay\"    Key F8\r";
  filefaults::Write(path, good);
  struct Case {
    bool faulty;  // FALSE: the next start, nothing wrong
    Fault fault;
    const char* said;  // the one alert ("": none), also a highlighted Notebook line
    bool notebookKey, replayKey;
  };
  const Case cases[] = {
      {true, Fault::Missing, "file not found", false, false},
      {true, Fault::Unreadable, "file not found", false, false},
      {true, Fault::Empty, "end of file", false, false},
      {true, Fault::CutShort, "", true, false},
      {true, Fault::Damaged, "", true, true},
      {false, Fault::Missing, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faulty ? filefaults::NameOf(c.fault) : "the next start");
    const std::string onDisk = c.faulty ? filefaults::Inject(path, c.fault) : good;
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Script run;
      std::vector<std::string> dialogs;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        dialogs.push_back(AllText(d));
        if (const int16_t item = ItemWithText(d, "OK")) return dialogtest::Click(item);
        return {};
      };
      std::string before, notebookItem, replayItem, afterF8, afterF6;
      run.actions.push_back({[] {}, [&] {
                               before = FrontTitle();
                               notebookItem = ItemText(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Notebook"));
                               replayItem = ItemText(MainMenus::MainMenu, ItemNamed(MainMenus::MainMenu, "Replay"));
                             }});
      run.actions.push_back({[] { PostFunctionKey(ToolkitTypes::VKey::F8); }, [&] { afterF8 = FrontTitle(); }});
      run.actions.push_back({[] { PostFunctionKey(ToolkitTypes::VKey::F6); }, [&] { afterF6 = FrontTitle(); }});
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
      ASSERT_TRUE(run.loopReached) << Listed(dialogs);
      const std::string said = c.said[0] == 0 ? "" : "Error reading '" + path + "':  " + c.said;
      if (said.empty()) {
        EXPECT_TRUE(dialogs.empty()) << Listed(dialogs);
      } else {
        ASSERT_EQ(dialogs.size(), 1u) << Listed(dialogs);
        EXPECT_NE(dialogs[0].find(said), std::string::npos) << Listed(dialogs);
      }
      std::vector<std::string> lines;
      int32_t noted = 0, reader = 0;
      for (const auto& l : NotebookCapture::Lines()) {
        lines.push_back(l.text);
        reader += l.text.find("Error reading") != std::string::npos || l.text.find("macro file") != std::string::npos;
        noted += !said.empty() && l.text == said ? 1 : 0;
      }
      EXPECT_EQ(noted, said.empty() ? 0 : 1) << Listed(lines);
      EXPECT_EQ(reader, noted) << "no other line of the reader's: " << Listed(lines);
      EXPECT_EQ(notebookItem.find("(F6)") != std::string::npos, c.notebookKey) << notebookItem;
      EXPECT_EQ(replayItem.find("(F8)") != std::string::npos, c.replayKey) << replayItem;
      EXPECT_EQ(afterF8.rfind("Replay", 0) == 0, c.replayKey) << afterF8;
      if (!c.replayKey) EXPECT_EQ(afterF8, before) << "F8 is nobody's";
      EXPECT_EQ(afterF6.rfind("Notebook", 0) == 0, c.notebookKey) << afterF6;
      if (!c.notebookKey) EXPECT_EQ(afterF6, afterF8) << "F6 is nobody's";
    });
    EXPECT_EQ(filefaults::Exists(path), !c.faulty || c.fault != Fault::Missing);
    EXPECT_TRUE(filefaults::Content(path) == onDisk) << "the file as the fault left it";
    filefaults::Restore(path, good);
  }
}

// The solution base the stored settings switch on and name, faulty at the
// start: a base that is gone (or a folder in its place) is asked for with
// "Cannot find Solution Base:"; one that does not load (empty, cut short)
// says so first with "Cannot load Solution Base '<path>'". The user's
// "Cancel" leaves no base, and the start's "Solution Base cound not be
// initialized:" answered "Continue" runs on with the base off; bytes
// damaged inside a record load as the file holds them. The file stays as
// the fault left it, "Test" records the resistor's current, and the next
// start has the lab's base back and records "IV".
TEST_F(StartedFileFaults, AFaultySolutionBaseAtTheStartIsAskedForAndTheRigRecordsWithoutIt) {
  using filefaults::Fault;
  const std::string path = P("lab/Lab.sol");
  // The base's settings (a start that runs on without it stores them off).
  const auto storeRig = [&] {
    StoreRig(dir_, 2, 'Q', VrlBase::kVrl18, [&](Setup::SettingsRecord& c) {
      c.SolBaseOn = true;
      Strings::AssignStd(c.SolBaseFile, path);
    });
  };
  std::ofstream(P("resistor.cell")) << "Resistor = " << kResistor << "\nNoise = 0\nOffset = 0\n";
  std::filesystem::create_directories(P("lab"));
  // The lab's base, stored by a process of its own (this one runs the program).
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    FileIO::ModuleInit();
    IOBase::Initialize();
    solbase::Make({{4, "Ringer", {{0.14, "NaCl"}}}, {12, "High K", {{0.1, "KCl"}}}});
    const int stored = TreeFiles::Store(Strings::CStr::Of(path), nullptr, SolutionDialog::SolBaseTree, true);
    ::_exit(stored == 0 && !::testing::Test::HasFailure() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string good = filefaults::Content(path);
  const std::string cannotFind = "Cannot find Solution Base:\r   \"" + path + "\"";
  const std::string notInitialized = "Solution Base cound not be initialized:";
  const std::string cannotLoad = "Cannot load Solution Base '" + path + "'";
  struct Case {
    bool faulty;  // FALSE: the next start, nothing wrong
    Fault fault;
    std::vector<std::string> dialogs;  // every alert and question of the start, in order
    bool base;                         // the lab's base loaded and on
  };
  const Case cases[] = {
      {true, Fault::Missing, {cannotFind, notInitialized}, false},
      {true, Fault::Unreadable, {cannotFind, notInitialized}, false},
      {true, Fault::Empty, {cannotLoad, cannotFind, notInitialized}, false},
      {true, Fault::CutShort, {cannotLoad, cannotFind, notInitialized}, false},
      {true, Fault::Damaged, {}, true},
      {false, Fault::Missing, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faulty ? filefaults::NameOf(c.fault) : "the next start");
    std::filesystem::remove_all(P("Data"));
    ASSERT_NO_FATAL_FAILURE(storeRig());
    const std::string onDisk = c.faulty ? filefaults::Inject(path, c.fault) : good;
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Script run;
      std::vector<std::string> dialogs;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        dialogs.push_back(AllText(d));
        for (const char* button : {"Cancel", "Continue", "OK"})
          if (const int16_t item = ItemWithText(d, button)) return dialogtest::Click(item);
        return {};
      };
      bool on = false;
      std::vector<std::string> names;
      std::string file;
      run.actions.push_back({[] {}, [&] {
                               on = Setup::Settings.SolBaseOn;
                               file = Setup::Settings.SolBaseFile;
                               Solution::SolutionRecord* s = nullptr;
                               for (int32_t n = 1; SolFile::GetEntry(n, s); ++n) names.emplace_back(s->Name);
                             }});
      std::vector<SweepSamples> sweeps;
      auto pressed = std::chrono::steady_clock::now();
      RecordInANewExperiment(run, pressed, c.faulty ? 0 : 1, [&] { sweeps = LastSeriesSamples(kSettle); });
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), P("resistor.cell")}, run);
      ASSERT_TRUE(run.loopReached) << Listed(dialogs);
      ASSERT_EQ(dialogs.size(), c.dialogs.size()) << Listed(dialogs);
      for (size_t k = 0; k < dialogs.size(); ++k)
        EXPECT_NE(dialogs[k].find(c.dialogs[k]), std::string::npos) << k << ": " << Listed(dialogs);
      EXPECT_EQ(on, c.base);
      EXPECT_EQ(file, path) << "the configured base's name";
      if (c.base) {
        EXPECT_EQ(names, (std::vector<std::string>{"Ringer", "High K"}));
      } else {
        EXPECT_TRUE(names.empty()) << ::testing::PrintToString(names);
      }
      ASSERT_EQ(sweeps.size(), c.faulty ? 1u : 11u) << Listed(dialogs);
      ExpectEverySettledSample(sweeps, [](double level) { return level / kResistor; }, 0.005, 1e-13);
    });
    EXPECT_EQ(filefaults::Exists(path), !c.faulty || c.fault != Fault::Missing);
    EXPECT_TRUE(filefaults::Content(path) == onDisk) << "the file as the fault left it";
    filefaults::Restore(path, good);
  }
}

// The cell file on the command line, faulty: the start names it in one
// Notebook line and the rig carries the default cell, sealed on the cell
// (a seal of 10 GOhm, none of the file's resistor): "IV" records the
// seal's gigaohms at every settled sample; the file stays as the fault left
// it, and the next start on the good file records the resistor's current.
TEST_F(StartedFileFaults, AFaultyCellFileAtTheStartIsNamedAndTheRigRecordsTheDefaultCell) {
  using filefaults::Fault;
  ASSERT_NO_FATAL_FAILURE(StoreRig(dir_, 2, 'Q', VrlBase::kVrl18));
  const std::string path = P("resistor.cell");
  const std::string good = "Resistor = 1e9\nNoise = 0\nOffset = 0\n";
  ASSERT_EQ(good.substr(good.size() / 2 - 4, 4), "\nNoi") << "the cut falls inside a key";
  filefaults::Write(path, good);
  constexpr double kSeal = 10e9;  // the default cell's seal
  struct Case {
    bool faulty;  // FALSE: the next start, nothing wrong
    Fault fault;
    std::string said;  // the one line of the start that names the file
  };
  const std::string named = "Cell file " + path + ": ";
  const std::string defaults = "; the default cell is used.";
  const Case cases[] = {
      {true, Fault::Missing, named + "cannot be read" + defaults},
      {true, Fault::Unreadable, named + "cannot be read" + defaults},
      {true, Fault::Empty, named + "is empty" + defaults},
      {true, Fault::CutShort, named + "line 2: \"Noi\" is not \"Key = value\"" + defaults},
      {false, Fault::Missing, "Simulated cell from " + path + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faulty ? filefaults::NameOf(c.fault) : "the next start");
    std::filesystem::remove_all(P("Data"));
    const std::string onDisk = c.faulty ? filefaults::Inject(path, c.fault) : good;
    InAProcessOfItsOwn([&] {
      SetupProcs::ReadyMadeFolder = std::string(READY_MADE_HOME);
      Script run;
      std::vector<std::string> dialogs;
      run.answer = [&](const dialogtest::Snapshot& d) -> dialogtest::Step {
        dialogs.push_back(AllText(d));
        if (const int16_t item = ItemWithText(d, "OK")) return dialogtest::Click(item);
        return {};
      };
      std::vector<SweepSamples> sweeps;
      auto pressed = std::chrono::steady_clock::now();
      RecordInANewExperiment(run, pressed, 1, [&] { sweeps = LastSeriesSamples(kSettle); });  // "IV"
      Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set"), path}, run);
      ASSERT_TRUE(run.loopReached) << Listed(dialogs);
      EXPECT_TRUE(dialogs.empty()) << Listed(dialogs);
      std::vector<std::string> lines;
      int32_t said = 0, cell = 0;
      for (const auto& l : NotebookCapture::Lines()) {
        lines.push_back(l.text);
        said += l.text == c.said ? 1 : 0;
        cell += l.text.rfind("Cell file ", 0) == 0 || l.text.rfind("Simulated cell", 0) == 0 ? 1 : 0;
      }
      EXPECT_EQ(said, 1) << c.said << "\n" << Listed(lines);
      EXPECT_EQ(cell, 1) << Listed(lines);
      ASSERT_EQ(sweeps.size(), 11u) << Listed(dialogs);
      if (!c.faulty) {
        ExpectEverySettledSample(sweeps, [](double level) { return level / kResistor; }, 0.005, 1e-13);
        return;
      }
      // The seal's gigaohms, far from the file's resistor: at every settled
      // sample of a level well away from the pipette's offset, the level
      // over the current lies between a fifth and five times the seal.
      int32_t checked = 0;
      for (size_t k = 0; k < sweeps.size(); ++k)
        for (size_t i = 0; i < sweeps[k].trace.size(); ++i) {
          const double level = sweeps[k].level[i];
          if (std::isnan(level) || std::fabs(level) < 0.04) continue;
          const double ohm = level / sweeps[k].trace[i];
          ++checked;
          if (ohm < kSeal / 5 || ohm > kSeal * 5) {
            ADD_FAILURE() << "sweep " << k + 1 << ", sample " << i << ": " << ohm << " ohm at " << level << " V";
            return;
          }
        }
      EXPECT_GT(checked, 1000);
    });
    EXPECT_EQ(filefaults::Exists(path), !c.faulty || c.fault != Fault::Missing);
    EXPECT_TRUE(filefaults::Content(path) == onDisk) << "the file as the fault left it";
    filefaults::Restore(path, good);
  }
}

}  // namespace startedfilefaults
