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
