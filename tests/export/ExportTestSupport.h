// Shared fixture of the export tests: the replay fixture's experiment file
// with recorded series, exports that run without dialogs into a folder of
// their own, and readers of the written files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "config/Setup.h"
#include "export/base/ExpBase.h"
#include "export/Export.h"
#include "export/ExpPrinter.h"
#include "records/StimBase.h"
#include "export/OnlineExport.h"
#include "tests/export/ExportReaders.h"
#include "tests/replay/ReplayTestSupport.h"
#include "ui/windows/Printer.h"

namespace exporttest {

class ExportTest : public replaytest::ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    ExpBase::InitModule();
    Export::ModuleInit();
    Setup::SettingsRecord& s = Setup::Settings;
    Strings::Assign(s.ASCIISeparator, ", ");
    s.ASCIIHeaders = true;
    s.ScientUnits = true;
    s.ExportSweep = true;
    s.ExportOnline = 0;
    s.ExportStimulus = false;
    s.ExportTime = 0;
    s.ExportTarget = 0;
    s.OverlayTraces = false;
    s.StartTime = 0.0;
    s.EndTime = 1.0;
    IOBase::LineEndMode = 2;
    // Exports as the protocol and remote callers run them: no dialog.
    StimBase::State.ShowAlerts = false;
    StimBase::State.ExportFull = false;
  }
  void TearDown() override {
    ExpPrinter::InitModule();
    Printer::Initialize();
    ExpBase::InitModule();
    StimBase::State.ExportFull = false;
    ReplayTest::TearDown();
  }

  std::string Out(const std::string& name) const { return dir_ + "/" + name; }
  // Prints without dialogs go next to the experiment ("replay.dat"), named
  // after it.
  std::string PrintOut() const { return Out("replay.pdf"); }

  // Runs the export of the node into the named file (without extension:
  // the writer adds its own).
  bool ExportNode(void* node, const std::string& name, int32_t format) {
    Setup::Settings.ExportTarget = static_cast<int8_t>(format);
    TreeProcs::NewSelection(node, false);
    Strings::AssignStd(ExpBase::FileName, Out(name));
    ExpBase::IsProtExport = true;
    ExpBase::AutoOverwrite = true;
    return Export::DoExport();
  }

  static std::string Read(const std::string& path) { return ReadFile(path); }
  static std::vector<std::string> Lines(const std::string& path) { return ReadLines(path); }

 public:
  // The fields of a line between the separators.
  static std::vector<std::string> Fields(const std::string& line, const std::string& sep = ", ") {
    return SplitFields(line, sep);
  }

 protected:
  // A python3 with the modules, or empty (the test then skips).
  static std::string Python(const std::string& modules) { return PythonWith(modules); }
  // Runs a python script with the arguments; its exit code.
  int RunPython(const std::string& python, const std::string& script, const std::string& args) {
    return RunPythonScript(python, Out("check.py"), script, args);
  }
};

}  // namespace exporttest
