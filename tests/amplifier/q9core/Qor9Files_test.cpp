#include "amplifier/q9core/Qor9Files.h"

#include <filesystem>
#include <string>
#include <vector>

#include "amplifier/q9core/KdrlEEPROM.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"
#include "tests/base/FileFaults.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitScreen.h"

namespace {

// The user at the file chooser (template 3901): reads its title, then
// chooses the next path (its folder and name typed into items 5 and 6, then
// OK), or cancels when there is none.
std::string gChosen;
std::vector<std::string> gPrompts;
bool AtTheChooser(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId != 3901) return false;
  char title[256] = "";
  ToolkitDialogs::GetDialogItemText(d, 3, title, sizeof title);
  gPrompts.emplace_back(title);
  if (gChosen.empty()) {
    itemHit = 2;
    return true;
  }
  const std::filesystem::path path(gChosen);
  ToolkitDialogs::SetDialogItemText(d, 5, (path.parent_path().string() + "/").c_str());
  ToolkitDialogs::SetDialogItemText(d, 6, path.filename().string().c_str());
  itemHit = 1;
  return true;
}

class Qor9FilesTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Qor9Files::ModuleInit();
    OpenAmplifier(VrlBase::kVrl18);
    KdrlEEPROM::InitModule();
    Q9Scale::LoadDefaults();
    Q9Base::Q9Boards = Q9Base::FirstRackBoards = 1;
    Q9Types::State.Board = 0;
    Q9Types::State.EEPROMKind = 2;
    Q9Types::State.Selector = 0;
    Q9Types::State.VrefX2 = false;
    Q9Base::ScaleFromDisk = false;
    Q9Base::ForceVrefX2 = false;
    Q9Base::BoardVersion = 'H';
    Strings::Clear(Q9Base::SerialNumber);
    startedToolkit_ = !ToolkitScreen::Started();
    if (startedToolkit_) ToolkitScreen::Start(ToolkitScreen::ScreenConfig{}, ToolkitScreen::Backend::Headless);
    ToolkitDialogs::SetResponder(&AtTheChooser, nullptr);
    gChosen.clear();
    gPrompts.clear();
    Alert::ClearMessages();
    Alert::ClearQuestions();
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    if (startedToolkit_) ToolkitScreen::Stop();
    Q9Base::ScaleFromDisk = false;
    Q9Fixture::TearDown();
  }
  bool startedToolkit_ = false;
  static std::string File(const std::string& name) { return frametest::TempFolder() + name; }
};

TEST_F(Qor9FilesTest, QuestionsFollowTheTargetAndTheStimulusRange) {
  struct Case {
    bool fromDisk, vrefX2;
    const char* load;
    const char* save;
  } cases[] = {
      {false, true, "Load the Extended SCALE record?", "Save the modified Extended SCALE record?"},
      {true, true, "Load the Extended SCALE file from disk?", "Save the modified Extended SCALE file to disk?"},
      {true, false, "Load the SCALE file from disk?", "Save the modified SCALE file to disk?"},
  };
  for (const Case& c : cases) {
    Q9Base::ScaleFromDisk = c.fromDisk;
    Q9Types::State.VrefX2 = c.vrefX2;
    Alert::ClearQuestions();
    Alert::QueueAnswers({0, 0});  // No to both
    EXPECT_FALSE(Qor9Files::AskAndLoadScaleFile());
    EXPECT_FALSE(Qor9Files::AskAndSaveScaleFile());
    ASSERT_EQ(Alert::Questions().size(), 2u);
    EXPECT_EQ(Alert::Questions()[0].text, c.load);
    EXPECT_EQ(Alert::Questions()[1].text, c.save);
  }
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_TRUE(gPrompts.empty());

  // Yes, then the chooser is cancelled: nothing happens, no error alert
  Alert::QueueAnswers({1, 1});
  EXPECT_FALSE(Qor9Files::AskAndLoadScaleFile());
  EXPECT_FALSE(Qor9Files::AskAndLoadCFastFile());
  EXPECT_TRUE(Alert::Messages().empty());
  ASSERT_EQ(gPrompts.size(), 2u);
  EXPECT_EQ(gPrompts[0].rfind("Find \"SCALE", 0), 0u) << gPrompts[0];
  EXPECT_EQ(gPrompts[0].substr(gPrompts[0].size() - 10), "\" to load:");
}

TEST_F(Qor9FilesTest, SaveAndLoadThroughAFile) {
  Q9Base::ScaleFromDisk = true;
  Q9Types::State.EEPROMKind = 1;  // no large EEPROM: the file is the only target
  Q9Scale::Scale.CFastFactor = 171.5;
  Q9Scale::Scale.RefGainTrimDac = 1234;
  gChosen = File("SCALE-test.QOR");
  std::filesystem::remove(gChosen);
  Alert::QueueAnswers({1});
  ASSERT_TRUE(Qor9Files::AskAndSaveScaleFile());
  EXPECT_EQ(Alert::Messages().back(), "SCALE record saved.");
  EXPECT_TRUE(std::filesystem::exists(gChosen));

  Q9Scale::LoadDefaults();
  Q9Types::State.RefGainTrimDac = 0;
  Alert::QueueAnswers({1});
  ASSERT_TRUE(Qor9Files::AskAndLoadScaleFile());
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 171.5);
  EXPECT_EQ(Q9Types::State.RefGainTrimDac, 1234);

  // a file of another amplifier: the conflict, then the load error
  Strings::Assign(Q9Base::SerialNumber, "777");
  Alert::ClearMessages();
  Alert::QueueAnswers({1});
  EXPECT_FALSE(Qor9Files::AskAndLoadScaleFile());
  ASSERT_EQ(Alert::Messages().size(), 2u);
  EXPECT_NE(Alert::Messages()[0].find("does not match the connected"), std::string::npos) << Alert::Messages()[0];
  EXPECT_EQ(Alert::Messages()[1].rfind("Error loading SCALE file:", 0), 0u);

  // a missing file: FALSE without a message of the silent loader
  Strings::Clear(Q9Base::SerialNumber);
  Alert::ClearMessages();
  Strings::AssignStd(Q9Init::ScaleFileName, File("none.QOR"));
  Q9Init::DefaultScaleName(Q9Init::ScaleFileName, false);
  std::filesystem::remove(Q9Init::ScaleFileName);
  EXPECT_FALSE(Qor9Files::LoadScaleFile());
  EXPECT_TRUE(Alert::Messages().empty());
}

// A calibration file (scale record, C-fast table) gone, emptied, cut to
// half or damaged in its middle, chosen by the user to load from disk. Each
// is refused with the reason and the load error, and the amplifier keeps the
// calibration, C-fast table and panel it had: a failed load never leaves it
// running on the uncalibrated defaults or on damaged values. The file is
// left as the fault left it.
TEST_F(Qor9FilesTest, AFaultyCalibrationFileIsRefusedAndTheLastGoodOneKept) {
  using filefaults::Fault;
  Q9Base::ScaleFromDisk = true;
  Q9Types::State.EEPROMKind = 1;  // no large EEPROM: the files are the only target
  Q9Scale::Scale.CFastFactor = 171.5;
  Q9Scale::Scale.RefGainTrimDac = 1234;
  for (double& o : Q9Scale::Scale.CFast2Table.Offsets) o = 0.25;  // where the damage falls
  Q9Auto::CFastTable.Entries[5] = 2.5f;
  for (int32_t i = 1100; i < 1140; ++i) Q9Auto::CFastTable.Entries[i] = 7.25f;  // where the damage falls
  const std::string scale = File("SCALE-faults.QOR"), cfast = File("CFAST-faults.QOR");
  gChosen = scale;
  Alert::QueueAnswers({1});
  ASSERT_TRUE(Qor9Files::AskAndSaveScaleFile());
  gChosen = cfast;
  Alert::QueueAnswers({1});
  ASSERT_TRUE(Qor9Files::AskAndSaveCFastFile());
  const std::string goodScale = filefaults::Content(scale), goodCFast = filefaults::Content(cfast);
  ASSERT_EQ(goodScale.size(), 2330u);
  ASSERT_EQ(goodCFast.size(), 9510u);
  // the last good calibration, loaded by the user; then the panel set by hand
  gChosen = scale;
  Alert::QueueAnswers({1});
  ASSERT_TRUE(Qor9Files::AskAndLoadScaleFile());
  Q9Types::State.VHold = 0.045;
  Q9Types::State.CSlow = 7e-12;

  struct Case {
    Fault fault;
    const char* reason;  // the first alert; nullptr: only the load error
  };
  const Case cases[] = {
      {Fault::Missing, "FileSelector error: -43"},  // the chooser takes no missing file
      {Fault::Empty, "This is not a # file (file length mismatch)."},
      {Fault::CutShort, "This is not a # file (file length mismatch)."},
      {Fault::Damaged, "CRC value of # file is incorrect."},
      {Fault::Unreadable, "FileSelector error: -43"},  // a folder in its place
  };
  for (bool isScale : {true, false}) {
    const std::string& path = isScale ? scale : cfast;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(isScale ? "scale file, " : "C-fast file, ") + filefaults::NameOf(c.fault));
      filefaults::Restore(path, isScale ? goodScale : goodCFast);
      const std::string onDisk = filefaults::Inject(path, c.fault);
      gChosen = path;
      Alert::ClearMessages();
      Alert::QueueAnswers({1});
      EXPECT_FALSE(isScale ? Qor9Files::AskAndLoadScaleFile() : Qor9Files::AskAndLoadCFastFile());
      std::vector<std::string> expected;
      std::string reason = c.reason;
      if (reason.find('#') != std::string::npos) reason.replace(reason.find('#'), 1, isScale ? "SCALE" : "CFAST");
      expected.push_back(reason);
      if (c.fault != Fault::Missing && c.fault != Fault::Unreadable)
        expected.emplace_back(isScale ? "Error loading SCALE file:" : "Error loading CFAST table:");
      ASSERT_EQ(Alert::Messages().size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Alert::Messages()[i].rfind(expected[i], 0), 0u) << Alert::Messages()[i];
      EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 171.5);
      EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFast2Table.Offsets[6], 0.25);
      EXPECT_EQ(Q9Types::State.RefGainTrimDac, 1234);
      EXPECT_NEAR(Q9Types::State.VHold, 0.045, 1e-6);  // as the amplifier's DACs carry them
      EXPECT_NEAR(Q9Types::State.CSlow, 7e-12, 1e-14);
      EXPECT_EQ(Q9Auto::CFastTable.Entries[5], 2.5f);
      EXPECT_EQ(Q9Auto::CFastTable.Entries[1118], 7.25f);
      EXPECT_EQ(filefaults::Exists(path), c.fault != Fault::Missing);
      EXPECT_EQ(filefaults::Content(path), onDisk);
    }
  }
}

TEST_F(Qor9FilesTest, TheCFastTableThroughTheEEPROM) {
  Q9Auto::CFastTable.Entries[5] = 2.5f;
  Alert::QueueAnswers({1});
  ASSERT_TRUE(Qor9Files::AskAndSaveCFastFile());
  EXPECT_EQ(Alert::Questions().back().text, "Save the modified C-FAST table?");
  EXPECT_EQ(Alert::Messages().back(), "Modified C-Fast table saved.");
  Q9Auto::CFastTable = Q9Types::Q9CFastTable{};
  Alert::QueueAnswers({1});
  ASSERT_TRUE(Qor9Files::AskAndLoadCFastFile());
  EXPECT_EQ(Q9Auto::CFastTable.Entries[5], 2.5f);
}

TEST_F(Qor9FilesTest, ASaveToBothTargetsSucceedsOnlyWhenBothDo) {
  Q9Base::ScaleFromDisk = true;  // the EEPROM is written, and the file too
  Strings::AssignStd(Q9Init::ScaleFileName, File("SCALE-both.QOR"));
  std::filesystem::remove(Q9Init::ScaleFileName);
  ASSERT_TRUE(Qor9Files::SaveScaleFile());
  EXPECT_STREQ(Qor9Files::LastSaveFailure(), "");
  EXPECT_TRUE(std::filesystem::exists(Q9Init::ScaleFileName));

  // the EEPROM refuses: the file is still written, the save reports the EEPROM
  AmplSim::SetEepromWriteProtect(0, 0, true);
  Q9Scale::Scale.CFastFactor = 172.5;  // a record the EEPROM does not hold yet
  std::filesystem::remove(Q9Init::ScaleFileName);
  EXPECT_FALSE(Qor9Files::SaveScaleFile());
  EXPECT_NE(std::string(Qor9Files::LastSaveFailure()).find("EEPROM"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Q9Init::ScaleFileName));

  gChosen = Q9Init::ScaleFileName;
  Q9Scale::Scale.CFastFactor = 173.5;
  Alert::ClearMessages();
  Alert::QueueAnswers({1});
  EXPECT_FALSE(Qor9Files::AskAndSaveScaleFile());
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0].rfind("Error saving SCALE record!", 0), 0u);
  EXPECT_NE(Alert::Messages()[0].find("the EEPROM was not"), std::string::npos);

  // the file cannot be written (its folder is missing): the EEPROM took it, the save still fails
  AmplSim::SetEepromWriteProtect(0, 0, false);
  Strings::AssignStd(Q9Init::ScaleFileName, File("missing-folder/SCALE.QOR"));
  EXPECT_FALSE(Qor9Files::SaveScaleFile());
  EXPECT_NE(std::string(Qor9Files::LastSaveFailure()).find("file"), std::string::npos);
}

}  // namespace
