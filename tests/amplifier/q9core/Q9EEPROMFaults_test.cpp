// The board's EEPROM images met damaged by the amplifier's start-up: one
// model 10 Plus board on the simulated Vrl18 whose EEPROM holds its version
// text ("4711AAQ"), its calibration record and its C-fast table, written
// as the program writes them, and one of them empty, of the wrong
// identification, damaged in its body or read over a line that goes silent
// in its middle. The start-up says what failed, keeps nothing of the image
// it refused (the uncalibrated defaults, the C-fast table as it was) and
// the image it read whole, and leaves the EEPROM as the fault left it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Qor9Init.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "tests/amplifier/q9core/EepromFaults.h"
#include "tests/amplifier/q9core/Q9StartupFixture.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

// The expected outcome of one case, written before the test ran.
struct StartCase {
  eepromfaults::Image image;
  eepromfaults::Fault fault;
  const char* question;  // the start's retry question
  bool scaleKept;        // the EEPROM's calibration record, else the defaults whole
  bool cfastKept;        // the EEPROM's C-fast table, else the empty table the start
                         // began with
  char letter;           // the board-version letter taken
  bool demo = false;     // the question offers "\"Demo\" Mode" (not a
                         // calibration-only failure), which is taken
};

std::string StartCaseName(const testing::TestParamInfo<StartCase>& info) {
  return std::string(eepromfaults::NameOf(info.param.image)) + "_" + eepromfaults::NameOf(info.param.fault);
}

class Q9EEPROMBoard : public Q9StartupTest {
 protected:
  // The board's images as the program writes them: the version, a dated
  // calibration record off the defaults and a C-fast table with a value in
  // every entry (so that any part of either taken shows); the record images
  // are kept to compare with what the start took.
  void WriteImages() {
    WriteVersion("4711AAQ");
    Q9Scale::LoadDefaults();
    Q9Scale::Scale.CFastFactor = 160.5;
    for (double& o : Q9Scale::Scale.CFast2Table.Offsets) o = 0.25;  // where a damaged body falls
    Strings::Assign(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
    for (int32_t i = 0; i < Q9Types::kCFastEntries; ++i) Q9Auto::CFastTable.Entries[i] = 1.0f + 0.001f * i;
    uint8_t* m = AmplSim::EepromMemory(0, 0);
    Q9EEPROM::BuildScaleRecord(m + 4 * 256);
    Q9EEPROM::BuildCFastRecord(m + 20 * 256);
    goodScale_.assign(m + 4 * 256, m + 4 * 256 + Q9EEPROM::kScaleRecordBytes);
    goodCFast_.assign(m + 20 * 256, m + 20 * 256 + Q9EEPROM::kCFastRecordBytes);
    Q9Scale::LoadDefaults();
    Q9Auto::CFastTable = Q9Types::Q9CFastTable{};
    std::vector<uint8_t> image(Q9EEPROM::kScaleRecordBytes);
    Q9EEPROM::BuildScaleRecord(image.data());
    defaultScale_ = image;
    image.assign(Q9EEPROM::kCFastRecordBytes, 0);
    Q9EEPROM::BuildCFastRecord(image.data());
    emptyCFast_ = image;
  }
  // The working record and table as the EEPROM's images of them.
  static std::vector<uint8_t> ScaleImage() {
    std::vector<uint8_t> image(Q9EEPROM::kScaleRecordBytes);
    Q9EEPROM::BuildScaleRecord(image.data());
    return image;
  }
  static std::vector<uint8_t> CFastImage() {
    std::vector<uint8_t> image(Q9EEPROM::kCFastRecordBytes);
    Q9EEPROM::BuildCFastRecord(image.data());
    return image;
  }
  // The body bytes in which two record images differ.
  static int32_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int32_t n = 0;
    for (size_t i = 32; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
  }
  // Of those in which `good` differs from `before`, the bytes `working` took
  // from `good`.
  static int32_t Taken(const std::vector<uint8_t>& working, const std::vector<uint8_t>& good,
                       const std::vector<uint8_t>& before) {
    int32_t n = 0;
    for (size_t i = 32; i < good.size(); ++i) n += good[i] != before[i] && working[i] == good[i] ? 1 : 0;
    return n;
  }
  std::vector<uint8_t> goodScale_, goodCFast_, defaultScale_, emptyCFast_;
};

class Q9EEPROMFaultStart : public Q9EEPROMBoard, public testing::WithParamInterface<StartCase> {};

TEST_P(Q9EEPROMFaultStart, TheStartSaysWhatFailedAndKeepsNoPartOfARefusedImage) {
  const StartCase& c = GetParam();
  WriteImages();
  eepromfaults::Inject(0, 0, c.image, c.fault);
  const std::vector<uint8_t> left = eepromfaults::Content(0, 0);
  Alert::QueueAnswers({2});  // "Continue" after a calibration-only failure, else "Demo" Mode
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  std::string asked;
  for (const auto& q : Alert::Questions()) asked += q.text + "\n";
  EXPECT_EQ(asked, std::string(c.question) + "\n") << "the one question";
  EXPECT_EQ(skip, c.demo);
  EXPECT_FALSE(exitProgram);
  EXPECT_EQ(Q9Base::BoardVersion, c.letter);
  // The line mended, the EEPROM holds what the fault left: the start wrote
  // nothing.
  AmplSim::SetEepromSilentFrom(0, 0, -1);
  EXPECT_TRUE(eepromfaults::Content(0, 0) == left) << "the EEPROM as the fault left it";
  // Every value in which the EEPROM's images differ from what the start
  // began with is taken, or none.
  const int32_t scaleValues = Differing(goodScale_, defaultScale_), cfastValues = Differing(goodCFast_, emptyCFast_);
  ASSERT_GT(scaleValues, 60);
  ASSERT_GT(cfastValues, 9000);
  EXPECT_EQ(Taken(ScaleImage(), goodScale_, defaultScale_), c.scaleKept ? scaleValues : 0);
  EXPECT_EQ(Taken(CFastImage(), goodCFast_, emptyCFast_), c.cfastKept ? cfastValues : 0);
  EXPECT_EQ(Q9Init::ScaleFileLoaded, c.scaleKept);
  EXPECT_EQ(Q9Init::CFastFileLoaded, c.cfastKept);
  bool reported = false;
  for (const auto& l : NotebookCapture::Lines()) reported |= l.text == "Calibration date of QOR10_Plus: 05-Mar-2024";
  EXPECT_EQ(reported, c.scaleKept) << "the calibration date reported only for the record read";
}

constexpr StartCase kStartCases[] = {
    // no "EEPROM_Qor" on the version page: the board is taken for one with
    // the small EEPROM, blank (its lines read zeros), and the interface's
    // default letter; its calibration is then looked for in files
    {eepromfaults::Image::Version, eepromfaults::Fault::Empty, "No SCALE file loaded.", false, false, 'K'},
    {eepromfaults::Image::Version, eepromfaults::Fault::WrongId, "No SCALE file loaded.", false, false, 'K'},
    {eepromfaults::Image::Version, eepromfaults::Fault::Damaged,
     "QOR10_Plus: Error reading board version -  unknown version", false, false, 'K', true},
    {eepromfaults::Image::Version, eepromfaults::Fault::SilentMidRead,
     "QOR10_Plus: Error reading board version -  version string faulty", false, false, 'K', true},
    {eepromfaults::Image::Scale, eepromfaults::Fault::Empty, "Reading Scale from EEPROM failed: is empty", false, true,
     'Q'},
    {eepromfaults::Image::Scale, eepromfaults::Fault::WrongId, "Reading Scale from EEPROM failed: not a scale record.",
     false, true, 'Q'},
    {eepromfaults::Image::Scale, eepromfaults::Fault::Damaged, "Reading Scale from EEPROM failed: CRC error", false,
     true, 'Q'},
    // the line stays silent: the C-fast record read after it gives nothing
    // either
    {eepromfaults::Image::Scale, eepromfaults::Fault::SilentMidRead, "Reading Scale from EEPROM failed: CRC error",
     false, false, 'Q'},
    // whole and summed right, but with a gain that scales no current: every
    // recorded current would be taken for NaN
    {eepromfaults::Image::Scale, eepromfaults::Fault::NaNValue, "Reading Scale from EEPROM failed: unusable value.",
     false, true, 'Q'},
    {eepromfaults::Image::CFast, eepromfaults::Fault::Empty, "Reading CFast table from EEPROM failed: is empty", true,
     false, 'Q'},
    {eepromfaults::Image::CFast, eepromfaults::Fault::WrongId,
     "Reading CFast table from EEPROM failed: not a CFast record.", true, false, 'Q'},
    {eepromfaults::Image::CFast, eepromfaults::Fault::Damaged, "Reading CFast table from EEPROM failed: CRC error",
     true, false, 'Q'},
    {eepromfaults::Image::CFast, eepromfaults::Fault::SilentMidRead,
     "Reading CFast table from EEPROM failed: CRC error", true, false, 'Q'},
    {eepromfaults::Image::CFast, eepromfaults::Fault::NaNValue, "Reading CFast table from EEPROM failed: unusable value.",
     true, false, 'Q'},
};

INSTANTIATE_TEST_SUITE_P(Images, Q9EEPROMFaultStart, testing::ValuesIn(kStartCases), StartCaseName);

// "Extended Stimulus Range" from the amplifier menu, on a board of that
// option whose extended range's calibration record (the stimulus DAC's
// gain 0.5 V/V there: the board's 0.1 V/V times its range factor of 5) is
// faulty in the EEPROM. The menu says so, and the amplifier stays in the
// range whose record it holds: left in the extended range with the
// standard range's record (StimDacScale 0.1), it put out five times every
// command, holding potential and stimulus, at the cell. The working record
// and the stimulus scale belong to one range, on the board too.
class Q9EEPROMFaultRangeSwitch : public Q9EEPROMBoard, public testing::WithParamInterface<eepromfaults::Fault> {
 protected:
  // The board started from its EEPROM, given the extended stimulus range
  // (hardware bit 14, as the boards of the Mdk interfaces carry it; the
  // Vrl18's letters have none), with the extended range's record beside
  // the standard one.
  void StartWithTheExtendedRange() {
    WriteImages();
    Q9Scale::LoadDefaults();
    Q9Scale::Scale.CFastFactor = 165.25;
    Q9Scale::Scale.StimDacScale = 0.5;
    Q9Scale::Scale.VrefX2Calibrated = true;
    Strings::Assign(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
    Q9EEPROM::BuildScaleRecord(AmplSim::EepromMemory(0, 0) + 228 * 256);
    Q9Scale::LoadDefaults();
    Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
    ASSERT_FALSE(skip);
    ASSERT_TRUE(Alert::Questions().empty());
    Q9Base::HardwareVersion |= 1u << 14;
    Q9Panel::CopyQ9BaseFields();
    ASSERT_TRUE(Q9Types::State.HasVrefX2);
    ASSERT_FALSE(Q9Types::State.VrefX2);
    ASSERT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 160.5);
  }
  // The range as the board has it (register 29 bit 3) after the words went out.
  bool BoardInTheExtendedRange() {
    Play();
    return (AmplSim::Registers(0, 0)[29] & 8) != 0;
  }
};

TEST_F(Q9EEPROMFaultRangeSwitch, AGoodRecordSwitchesTheRangeWithItsCalibration) {
  StartWithTheExtendedRange();
  Qor9Menus::ToggleVrefX2();
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_TRUE(Q9Types::State.VrefX2);
  EXPECT_TRUE(BoardInTheExtendedRange());
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 165.25);
  EXPECT_NEAR(Q9Types::State.StimDacScale, 1 / (0.1 * 5), 1e-6);  // DAC volts per command volt
}

TEST_P(Q9EEPROMFaultRangeSwitch, AFaultyRecordLeavesTheAmplifierInTheRangeWhoseRecordItHolds) {
  StartWithTheExtendedRange();
  eepromfaults::Inject(0, 0, eepromfaults::Image::ExtScale, GetParam());
  const std::vector<uint8_t> left = eepromfaults::Content(0, 0);
  Qor9Menus::ToggleVrefX2();
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Changing Stimulus Range: scale file failed to load!");
  EXPECT_FALSE(Q9Types::State.VrefX2);
  EXPECT_FALSE(BoardInTheExtendedRange());
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 160.5) << "the standard range's record, none of the faulty one";
  EXPECT_NEAR(Q9Types::State.StimDacScale, 1 / 0.1, 1e-6);
  AmplSim::SetEepromSilentFrom(0, 0, -1);
  EXPECT_TRUE(eepromfaults::Content(0, 0) == left) << "the EEPROM as the fault left it";
}

std::string FaultName(const testing::TestParamInfo<eepromfaults::Fault>& info) {
  return eepromfaults::NameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Records, Q9EEPROMFaultRangeSwitch,
                         testing::Values(eepromfaults::Fault::Empty, eepromfaults::Fault::WrongId,
                                         eepromfaults::Fault::Damaged, eepromfaults::Fault::SilentMidRead,
                                         eepromfaults::Fault::NaNValue),
                         FaultName);

}  // namespace
