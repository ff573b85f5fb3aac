// The photometry and imaging tests that run the acquisition program as a
// child process on the simulated rig ("-SIMULATE"): the settings file, a
// start protocol "Record" that stores into a new experiment, the program
// run with its error output kept, and the one experiment it wrote read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "photometry/Photometry.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "stimulus/PgfPool.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/shell/ProgramProcessSupport.h"

namespace photosession {

class ProgramSessionTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    if (HasFatalFailure()) return;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::ProgramName, "Torvane");
    Photometry::ModuleInit();
    Photometry::InitModule();
  }
  void TearDown() override {
    PgfPool::Shutdown();
    Photometry::InitModule();
    FilesTest::TearDown();
  }

  // The program's settings from their defaults: the test folder as the
  // common folder, the experiment, pool and protocol files `name`.dat,
  // .pgf and .pro there, "Record" the start protocol, the experiment named
  // without asking and flushed at once.
  void DefaultSettings(const std::string& name) {
    SetupProcs::InitSettings(false);
    Setup::SettingsRecord& s = Setup::Settings;
    Strings::AssignStd(s.CommonPath, dir_ + "/");
    Strings::AssignStd(s.DataFile, P(name + ".dat"));
    Strings::AssignStd(s.PgfFile, P(name + ".pgf"));
    Strings::AssignStd(s.ProtocolFile, P(name + ".pro"));
    Strings::Assign(s.StartProtocol, "Record");
    s.AutoName = true;
    s.AskForData = false;
    s.UseBundle = true;
    s.FileFlush = 2;
  }
  // The settings as the program's settings file "Torvane.set".
  void StoreSettings() {
    Strings::AssignStd(StimBase::SettingsFile, P("Torvane.set"));
    StimBase::State.SetupReadOnly = false;
    ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  }

  using AddEvent = programprocess::AddEvent;
  // The protocol file `file` of the test folder with the protocol "Record"
  // (programprocess::WriteRecordProtocol).
  void WriteRecordProtocol(const std::string& file, const std::function<void(const AddEvent&)>& more) {
    programprocess::WriteRecordProtocol(P(file), more);
  }

  // Runs the program with `options` in the test folder, without a display,
  // its error output into "session.log"; FALSE when it could not start or
  // ran longer than two minutes.
  bool RunProgram(const std::vector<std::string>& options, int& status) {
    const pid_t pid = programprocess::Start(options, dir_, P("session.log"));
    return pid != 0 && programprocess::WaitForEnd(pid, status, 120);
  }

  std::string Log() const { return programprocess::ReadLog(P("session.log")); }

  // The one experiment the program wrote into the test folder, opened for
  // reading; its file name in `name`.
  void OpenTheExperiment(std::string& name) {
    std::vector<std::string> experiments;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      if (entry.path().extension() == ".dat") experiments.push_back(entry.path().filename().string());
    ASSERT_EQ(experiments.size(), 1u) << Log();
    name = experiments[0];
    Strings::AssignStd(Setup::Settings.DataFile, P(name));
    StimBase::State.MaxSamplePoints = 1 << 20;
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true)) << Log();
  }

  // The stored points of a trace: 16-bit samples scaled, or 32-bit floats.
  static std::vector<double> Points(const std::vector<uint8_t>& bytes, const Vivero::TraceRecord* t) {
    std::vector<double> out;
    for (int32_t i = 0; i < t->DataPoints; ++i) {
      if (t->DataFormat == 2) {
        const size_t at = static_cast<size_t>(t->DataOffset) + 4 * static_cast<size_t>(i);
        float v = 0;
        if (at + 4 > bytes.size()) break;
        std::memcpy(&v, bytes.data() + at, 4);
        out.push_back(v);
      } else {
        const size_t at = static_cast<size_t>(t->DataOffset) + 2 * static_cast<size_t>(i);
        int16_t v = 0;
        if (at + 2 > bytes.size()) break;
        std::memcpy(&v, bytes.data() + at, 2);
        out.push_back(v * t->DataFactor);
      }
    }
    return out;
  }
};

}  // namespace photosession
