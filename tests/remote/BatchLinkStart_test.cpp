// The batch link as the program's own start brings it up (see
// StartedProgramSupport.h): a receiver whose partner has not written its
// first file yet.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/IOBytes.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "config/SetupProcs.h"
#include "records/StimBase.h"
#include "sim/batch/BatchPartner.h"
#include "tests/shell/StartedProgramSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using namespace startedprogram;
using StartedLink = StartedProgram;

std::vector<std::string> NotebookTexts() {
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines())
    if (!l.text.empty()) lines.push_back(l.text);
  return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// The stored configuration names the link as a receiver in "batch", where
// the partner has written nothing yet. The start says once that the link
// waits for the partner's file and reports no error; the partner then writes
// its first block, which the running program answers, and the Notebook says
// that the file was found and the link started.
TEST_F(StartedLink, AReceiverStartedBeforeItsPartnerWaitsWithoutAnError) {
  std::filesystem::create_directories(P("settings"));
  std::filesystem::create_directories(P("batch"));
  const std::string batch = P("batch") + "/";
  {
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::ProgramName, "Torvane");
    SetupProcs::InitSettings(false);
    Setup::SettingsRecord& c = Setup::Settings;
    c.BatchCommKind = 1;
    c.BatchCommPolling = false;
    Strings::AssignStd(c.BatchCommPath, batch);
    c.Header.NeverStored = false;
    IOBase::ByteFile file;
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(P("settings/Torvane.set")), nullptr,
                              IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, file));
    ASSERT_TRUE(SetupFile::Save(file));
    EXPECT_TRUE(IOBytes::Close(file));
  }
  std::unique_ptr<BatchPartner::Partner> partner;
  BatchPartner::Block answer;
  std::vector<std::string> atStart, afterAnswer;
  std::chrono::steady_clock::time_point deadline;
  Script run;
  run.answer = &FirstStartUser;
  run.actions.push_back({[] {}, [&] { atStart = NotebookTexts(); }});
  run.actions.push_back({[&] {
                           partner = std::make_unique<BatchPartner::Partner>(
                               BatchPartner::Options{batch, true, false, 1, true});
                           (void)partner->Send({"GetTime"}, 42);
                           deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                         },
                         [&] { afterAnswer = NotebookTexts(); }});
  // A receiver runs until its partner ends it.
  run.actions.push_back({[&] { (void)partner->Send({"Shutdown"}, 44); }, nullptr});
  run.busy = [&] {
    if (partner == nullptr || run.next != 2) return false;
    answer = partner->Read();
    return !(answer.complete && answer.signature == 42) && std::chrono::steady_clock::now() < deadline;
  };
  Start(dir_, {"-NOLOGO", "-SIMULATE", P("settings/Torvane.set")}, run);
  ASSERT_TRUE(run.loopReached);

  const std::string in = batch + "Q9Batch.In";
  EXPECT_EQ(Count(atStart, "Batch processing waits for \"" + in + "\"."), 1) << ::testing::PrintToString(atStart);
  EXPECT_EQ(Count(atStart, "failed to start"), 0) << ::testing::PrintToString(atStart);
  EXPECT_EQ(Count(atStart, "Error opening"), 0) << ::testing::PrintToString(atStart);

  ASSERT_TRUE(answer.complete);
  EXPECT_EQ(answer.signature, 42);
  ASSERT_EQ(answer.lines.size(), 1u);
  EXPECT_EQ(answer.lines[0].rfind("Time ", 0), 0u) << answer.lines[0];
  EXPECT_EQ(Count(afterAnswer, "File \"" + in + "\" found, "), 1) << ::testing::PrintToString(afterAnswer);
  EXPECT_EQ(Count(afterAnswer, "batch processing started."), 1);
  EXPECT_EQ(Count(afterAnswer, "waits for"), 1) << "said once";
  EXPECT_EQ(Count(afterAnswer, "failed to start"), 0);
  EXPECT_EQ(Count(afterAnswer, "Error opening"), 0);
}

}  // namespace
