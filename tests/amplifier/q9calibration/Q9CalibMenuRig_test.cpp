// The Calibrate menu's manual commands picked with the mouse on the menu bar
// of the simulated rig (the model 10 Plus board on the Vrl18, its board
// model behind it): the external gain and zero corrections, read back from
// the board's registers and its model's current path and pipette offset,
// from the record its EEPROM holds and from the Notebook; the version
// information; the protocol file saved and printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "sim/amplifier/AmplSim.h"
#include "tests/amplifier/q9calibration/Q9RigFixture.h"
#include "tests/amplifier/q9core/DialogAnswers.h"
#include "tests/base/SmallDisk.h"
#include "tests/shell/MenuPickSupport.h"
#include "ui/windows/Printer.h"

namespace q9menurig {

using dialoganswers::gAnswers;
using dialoganswers::Three;

// The user at the file choosers (template 3901) takes the name offered, or
// types `gFile` into the folder the chooser opened in where none is; at the print dialog (3911) prints into the
// PDF file `gPdf`; the input dialogs take the queued answers, any other
// dialog its first button.
std::string gFile, gPdf;
int32_t gChoosers = 0, gPrintDialogs = 0;
// the texts of items 1 to 6 of the last other dialog
std::vector<std::string> gShown;
bool User(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void* context) {
  if (templateId == 3901) {
    ++gChoosers;
    char text[256] = "";
    ToolkitDialogs::GetDialogItemText(d, 6, text, sizeof text);
    if (text[0] == 0) ToolkitDialogs::SetDialogItemText(d, 6, gFile.c_str());
    itemHit = 1;
    return true;
  }
  if (templateId == 3911) {
    ++gPrintDialogs;
    ToolkitDialogs::SetDialogItemText(d, 4, gPdf.c_str());
    itemHit = 1;
    return true;
  }
  gShown.clear();
  for (int16_t i = 1; i <= 6; ++i) {
    char text[512] = "";
    ToolkitDialogs::GetDialogItemText(d, i, text, sizeof text);
    gShown.emplace_back(text);
  }
  // other dialogs (the full test's "External Test") without a queued
  // answer: their first button
  if (gAnswers.empty()) {
    itemHit = 1;
    return true;
  }
  return dialoganswers::Respond(d, templateId, itemHit, context);
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text of a PDF file as the poppler tools read it (empty when they cannot).
std::string PdfText(const std::string& pdf) {
  FILE* p = ::popen(("pdftotext -layout '" + pdf + "' - 2>/dev/null").c_str(), "r");
  if (p == nullptr) return "";
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  ::pclose(p);
  return text;
}

// The words of a text, whitespace of any kind and amount between them.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class Q9CalibMenuRigTest : public Q9CalibRigTest {
 protected:
  void SetUp() override {
    Q9CalibRigTest::SetUp();
    if (HasFatalFailure()) return;
    ToolkitScreen::ScreenConfig config;
    config.width = 1024;
    config.height = 768;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    // the menu-bar form, as the program installs it with the amplifier
    Q9CalibMenu::Install(false, nullptr, nullptr);
    Strings::AssignStd(Q9CalibMenu::RangesName, TorvaneBuiltPath("SELFTEST_RANGES"));
    gAnswers.clear();
    dialoganswers::gTemplates.clear();
    gChoosers = gPrintDialogs = 0;
    ToolkitDialogs::SetResponder(&User, nullptr);
    Strings::AssignStd(Q9CalibMenu::ProtocolPath, dir_.string() + "/");
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    gAnswers.clear();
    Q9CalibMenu::Shutdown();
    ToolkitScreen::Stop();
    Q9CalibRigTest::TearDown();
  }
  static void Pick(const std::string& item) { menutest::Pick(Q9CalibMenu::Menu, item); }
};

// "External Gain Calibration" and "External Zero Calibration" with the
// factors and offsets a user measured outside: the gain-trim DAC of each
// range moves by the old factor over the new one, the board's current path
// answers a current with the new gain, the range's zero offset adds to the
// pipette offset the board applies, and the corrected record is what the
// board's EEPROM holds after the save the command asks for.
TEST_F(Q9CalibMenuRigTest, ExternalGainAndZeroCorrectionsReachTheBoard) {
  Q9Panel::SetRange(0);
  Q9Panel::SetGain(3);
  Q9Panel::SetVpOffset(0);
  KdrlBoards::FlushCache();
  const uint16_t trims[3] = {Q9Scale::Scale.Ranges[0].GainTrimDac, Q9Scale::Scale.Ranges[1].GainTrimDac,
                             Q9Scale::Scale.Ranges[2].GainTrimDac};
  ASSERT_EQ(AmplSim::Registers(0, 0)[19], trims[0]);
  // the board's current path for a nanoampere into the probe, as its
  // present registers set it
  auto signal = [] { return ProbeSim::CurrentSignal(BoardSim::Of(0, 0).probe, AmplSim::Registers(0, 0), 1e-9); };
  const double signalBefore = signal();
  // the Vp-offset DAC (16), 10240 units per volt on the record's nominal scale
  const int32_t vpOffsetDacBefore = AmplSim::Registers(0, 0)[16];
  auto vpOffsetDacMoved = [&] { return (AmplSim::Registers(0, 0)[16] - vpOffsetDacBefore) / 10240.0; };

  // the low range reads 8 % low outside, the medium 5 % high; Yes to saving
  const double factors[3] = {1.08, 0.95, 1.0};
  gAnswers = {Three("1.08", "0.95", "1.0")};
  Alert::QueueAnswers({1});
  NotebookCapture::ClearLines();
  Pick("External Gain Calibration");
  for (int32_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_DOUBLE_EQ(Q9Scale::Scale.ExtGainCorrections[r], factors[r]);
    EXPECT_EQ(Q9Scale::Scale.Ranges[r].GainTrimDac, std::lround(trims[r] / factors[r]));
  }
  EXPECT_EQ(AmplSim::Registers(0, 0)[19], std::lround(trims[0] / 1.08)) << "the present range's DAC is sent";
  // the board answers the same current 1.08 times larger
  EXPECT_NEAR(signal() / signalBefore, 1.08, 0.001);
  EXPECT_TRUE(Wrote("Scale record saved.")) << Notebook();
  Q9Scale::Q9ScaleRecord stored = Stored();
  EXPECT_FLOAT_EQ(static_cast<float>(stored.ExtGainCorrections[0]), 1.08f);  // stored as float32
  EXPECT_EQ(stored.Ranges[1].GainTrimDac, std::lround(trims[1] / 0.95));

  // the zero offsets: the low range's 30 mV reach the board at once
  gAnswers = {Three("0.03", "-0.05", "0")};
  Alert::QueueAnswers({1});
  NotebookCapture::ClearLines();
  Pick("External Zero Calibration");
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.VpOffsets[0], 0.03);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.VpOffsets[1], -0.05);
  EXPECT_NEAR(vpOffsetDacMoved(), 0.03, 1.0 / 10240);
  EXPECT_TRUE(Wrote("Scale record saved.")) << Notebook();
  stored = Stored();
  EXPECT_FLOAT_EQ(static_cast<float>(stored.VpOffsets[1]), -0.05f);
  // in the medium range the board applies that range's offset
  Q9Panel::SetRange(1);
  KdrlBoards::FlushCache();
  EXPECT_NEAR(vpOffsetDacMoved(), -0.05, 1.0 / 10240);
  EXPECT_EQ(AmplSim::Registers(0, 0)[19], std::lround(trims[1] / 0.95));
}

// "Save Protocol" writes the board's test protocol into the file the user
// names at the chooser; "Print Protocol File" prints that file: the printed
// page holds the file's text, word for word and in its order.
TEST_F(Q9CalibMenuRigTest, SaveProtocolThenPrintItGivesThePrintedFile) {
  Printer::ModuleInit();
  Printer::Initialize();
  const std::filesystem::path file = dir_ / "Selftest.txt";
  gFile = file.filename().string();
  gPdf = (dir_ / "printed.pdf").string();
  // a Full Test first (with the measurements off: the quick one): Yes to
  // proceed, Continue to the shield request, Done to the loops, Continue,
  // Ok to the report
  MarkTestsOff();
  Alert::QueueAnswers({1, 3, 3, 3, 0});
  Pick("Full Test");
  Alert::ClearMessages();
  NotebookCapture::ClearLines();
  Pick("Save Protocol");
  ASSERT_TRUE(std::filesystem::exists(file)) << "choosers: " << gChoosers;
  const std::string saved = ReadAll(file);
  ASSERT_FALSE(saved.empty());
  Pick("Print Protocol File");
  EXPECT_EQ(gPrintDialogs, 1);
  ASSERT_TRUE(std::filesystem::exists(gPdf));
  const std::vector<std::string> printed = Words(PdfText(gPdf));
  const std::vector<std::string> expected = Words(saved);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(printed, expected) << PdfText(gPdf);
  // a protocol file that is not there: the chooser refuses it, nothing is printed
  std::filesystem::remove(file);
  std::filesystem::remove(gPdf);
  Pick("Print Protocol File");
  EXPECT_EQ(gPrintDialogs, 1);
  EXPECT_FALSE(std::filesystem::exists(gPdf));
  Printer::Initialize();
}

// "Save Protocol" over an earlier report of that name on a disk that is
// full, or in a folder that cannot be written: the earlier report stays as
// it was, byte for byte (never emptied, never cut where the disk filled),
// nothing is left beside it, and the user is told that the report was not
// written. With room again the report is written whole in its place.
TEST_F(Q9CalibMenuRigTest, SaveProtocolTheDiskRefusesKeepsTheEarlierReport) {
  MarkTestsOff();
  Alert::QueueAnswers({1, 3, 3, 3, 0});
  Pick("Full Test");
  // the report as it is written with room, for its length
  gFile = "Selftest.txt";
  Pick("Save Protocol");
  const std::string whole = ReadAll(dir_ / "Selftest.txt");
  ASSERT_GT(whole.size(), 4096u) << "a report longer than a page of the small disk";
  // an earlier, shorter report of that name
  const std::string earlier = "Test Protocol - an earlier report\nTotal number of errors: 0\n";
  const std::string why = smalldisk::EachFault(dir_.string() + "/", "64k", [&](smalldisk::SmallDisk& disk, bool full) {
    const std::filesystem::path file = std::filesystem::path(disk.Folder()) / "Selftest.txt";
    std::ofstream(file, std::ios::binary) << earlier;
    Strings::AssignStd(Q9CalibMenu::ProtocolPath, disk.Folder() + "/");
    std::string broke;
    ASSERT_TRUE(disk.Break(full, broke)) << broke;
    Alert::ClearMessages();
    Pick("Save Protocol");
    EXPECT_EQ(ReadAll(file), earlier) << "the earlier report, unchanged";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(disk.Folder())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        full ? std::vector<std::string>{"Selftest.txt", "filler"} : std::vector<std::string>{"Selftest.txt"};
    EXPECT_EQ(names, expected) << "nothing beside the earlier report";
    ASSERT_EQ(Alert::Messages().size(), 1u);
    const std::string said = Alert::Messages().front();
    EXPECT_EQ(said.rfind("Error writing protocol file \"" + file.string() + "\": ", 0), 0u) << said;
    EXPECT_NE(said.find(full ? "disk full" : "write protected"), std::string::npos) << said;
    // with room again the report takes the earlier one's place, whole
    ASSERT_TRUE(disk.Mend(broke)) << broke;
    Alert::ClearMessages();
    Pick("Save Protocol");
    EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
    const std::string again = ReadAll(file);
    EXPECT_EQ(again.size(), whole.size());
    EXPECT_EQ(again.substr(again.size() - 64), whole.substr(whole.size() - 64)) << "its end";
  });
  Strings::AssignStd(Q9CalibMenu::ProtocolPath, dir_.string() + "/");
  if (!why.empty()) GTEST_SKIP() << why;
}

// "Version Information": the information box names the amplifier, its
// board version and the interface, and the serial number the board's
// EEPROM holds; the item itself reads the amplifier's version text.
TEST_F(Q9CalibMenuRigTest, VersionInformationNamesTheBoardAndItsInterface) {
  // the board's EEPROM holds "4711AAQ": serial 4711AA, board version Q
  char item[ModMenus::kNameLength] = {};
  ModMenus::GetItemText(Q9CalibMenu::Menu, 18, item);
  EXPECT_STREQ(item, "QOR10_Plus, Serial No 4711AA-Q");
  gShown.clear();
  Pick(item);
  ASSERT_GE(gShown.size(), 4u);
  EXPECT_EQ(gShown[1], std::string("QOR10_Plus, Version Q, Vrl-18") + Alert::LF + "Serial Number: 4711AA");
  // the model 10 Plus board's options follow
  EXPECT_EQ(gShown[3].rfind("CC-ranges:  ", 0), 0u) << gShown[3];
}

}  // namespace q9menurig
