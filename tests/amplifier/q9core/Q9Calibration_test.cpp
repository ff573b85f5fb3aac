#include <string>
#include <vector>

#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "amplifier/q9core/Qor9Init.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

class Q9CalibrationTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Qor9Init::ModuleInit();
    Q9Scale::LoadDefaults();
    Q9Panel::GetDefaultState(0, 1, 0, false, false, false);  // a small EEPROM: calibration from files
    Strings::Assign(Q9Base::SerialNumber, "4711");
    // With no remembered file name, the search has no directory left over from an earlier test to
    // begin with.
    Strings::Clear(Q9Init::ScaleFileName);
  }
  // A scale file of the connected amplifier and a C-fast file, as the program writes them.
  void WriteFiles(const std::string& scale, const std::string& cfast, const char* serial = "4711") {
    // A copy is changed, so the working record keeps its default factor of 170.667 and a later
    // 123.5 can only have come from the file.
    Q9Scale::Q9ScaleRecord record = Q9Scale::Scale;
    record.CFastFactor = 123.5;
    char keep[16];
    Strings::Assign(keep, Q9Base::SerialNumber);
    // The serial is swapped only while the scale image is built, which lets a test write a file
    // belonging to another amplifier; the C-fast image is built after it is restored.
    Strings::Assign(Q9Base::SerialNumber, Strings::CStr::Z(serial));
    const uint8_t* image = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(record, image, length));
    // The explicit length keeps zero bytes in the binary image from ending the string early.
    Put(scale, std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(length)));
    Strings::Assign(Q9Base::SerialNumber, keep);
    if (cfast.empty()) return;
    auto table = std::make_unique<Q9Types::Q9CFastTable>();
    table->Entries[3] = 7.5f;
    ASSERT_TRUE(Q9ScaleFiles::CFastToFile(*table, image, length));
    Put(cfast, std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(length)));
  }
  static int32_t Scale(Strings::Str name, const uint8_t*& data, int32_t& length, bool ask) {
    return Qor9Init::LoadScaleFile(name, data, length, ask);
  }
  static int32_t CFast(Strings::Str name, const uint8_t*& data, int32_t& length, bool ask) {
    return Qor9Init::LoadCFastFile(name, data, length, ask);
  }
  char message[200] = {};
  int32_t first = 0, last = 0;
};

TEST_F(Q9CalibrationTest, ShortFormFilesAreFoundAndTheCFastFileFollowsTheirForm) {
  WriteFiles("SC4711.QOR", "CF4711.QOR");
  Q9Init::DoLoadScaleFiles(message, first, last, &Scale, &CFast);
  EXPECT_EQ(last, 0) << message;
  EXPECT_EQ(first, 0);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 123.5);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[3], 7.5f);
  EXPECT_TRUE(Q9Init::ScaleFileLoaded);
  EXPECT_TRUE(Q9Init::CFastFileLoaded);
  EXPECT_STRNE(Q9Types::State.CalibrationDate, "");
}

TEST_F(Q9CalibrationTest, AMissingCFastFileKeepsTheCalibration) {
  WriteFiles("SCALE-4711.QOR", "");
  Q9Init::DoLoadScaleFiles(message, first, last, &Scale, &CFast);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(first, 4);
  EXPECT_STREQ(message, "No CFAST file loaded.");
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 123.5);
}

TEST_F(Q9CalibrationTest, AFileOfAnotherAmplifierEndsTheSearch) {
  // The file name carries 4711 but the content 815, so the file is found and then refused on its
  // content.
  WriteFiles("SCALE-4711.QOR", "CFAST-4711.QOR", "815");
  Q9Init::DoLoadScaleFiles(message, first, last, &Scale, &CFast);
  EXPECT_EQ(last, 9);
  EXPECT_STREQ(message, "The Serial No (815) in this SCALE file does not match the connected QOR9 (4711)!");
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 170.667);  // the defaults stand
}

std::vector<std::pair<std::string, bool>> gAsked;

// The nonzero result makes the search go on to its next candidate.
int32_t Nothing(Strings::Str name, const uint8_t*&, int32_t&, bool ask) {
  gAsked.push_back({std::string(name.p), ask});
  return 1;
}

TEST_F(Q9CalibrationTest, TheSearchOrderEndsWithTheUser) {
  gAsked.clear();
  Strings::Assign(Q9Init::ScaleFileName, "/cal/SCALE.QOR");
  Q9Init::DoLoadScaleFiles(message, first, last, &Nothing, &Nothing);
  EXPECT_EQ(last, 3);
  EXPECT_STREQ(message, "No SCALE file loaded.");
  // Only the directory of the remembered path is used, and each place is tried with the long name
  // before the short one. No C-fast name appears, because that search is not reached without a
  // scale file.
  std::vector<std::pair<std::string, bool>> expected = {{"/cal/SCALE-4711.QOR", false},
                                                        {"/cal/SC4711.QOR", false},
                                                        {"SCALE-4711.QOR", false},
                                                        {"SC4711.QOR", false},
                                                        {"SCALE-4711.QOR", true}};
  EXPECT_EQ(gAsked, expected);

  // a load procedure that reports success without data
  first = 0;
  auto empty = [](Strings::Str, const uint8_t*& data, int32_t& length, bool) {
    data = nullptr;
    length = -1;
    return 0;
  };
  Q9Init::DoLoadScaleFiles(message, first, last, empty, empty);
  EXPECT_EQ(last, 29);
  EXPECT_STREQ(message, "fatal error in user function");
}

TEST_F(Q9CalibrationTest, FilesLongerThanTheBufferAreRefused) {
  // One byte over the limit of 10240, against a file that fills it exactly.
  Put("big.QOR", std::string(10241, 'x'));
  Put("fits.QOR", std::string(10240, 'x'));
  char name[256] = "big.QOR";
  const uint8_t* data = nullptr;
  int32_t length = 0;
  Alert::ClearMessages();
  EXPECT_EQ(Qor9Init::LoadFile(name, data, length), 16);
  EXPECT_FALSE(Alert::Messages().empty());
  Strings::Assign(name, "fits.QOR");
  EXPECT_EQ(Qor9Init::LoadFile(name, data, length), 0);
  EXPECT_EQ(length, 10240);
  Strings::Assign(name, "none.QOR");
  Alert::ClearMessages();
  EXPECT_NE(Qor9Init::LoadFile(name, data, length), 0);
  EXPECT_TRUE(Alert::Messages().empty());  // a missing file is silent
}

}  // namespace
