// "Calibrate" from the menu on the simulated rig with boards of the
// extended stimulus range, whose second record is calibrated through the
// temporary scale files, and the reference gain trim of a 'Y' board.
//
// The board-version letters of these boards belong to other interfaces
// than the rig's Vrl18 ('T' and 'Y' to the Mdk 8+8, 'U' to the Mdk 1600),
// whose start-up would take them for a 'Q' board. The 'U' board has the
// Vrl18 boards' channels, so the rig calibrates it: it keeps its identity
// through each re-initialisation of the run, given back at the run's first
// line for the position. The 'Y' board's channels are the Mdk 8+8's (its
// test DAC and mux ADC are not the Vrl18's); its reference gain-trim pass
// uses only DAC 0 and the I-mon input, so the rig runs that pass as the
// menu's run calls it, on the board calibrated as a 'U' one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "tests/amplifier/q9calibration/Q9RigFixture.h"
#include "ui/windows/TermIO.h"

namespace {

// A board's identity: its letter and the hardware bits of 'T', 'U' and 'Y'
// (bit 14 the extended stimulus range).
char gLetter = 'U';
void TakeTheIdentity() {
  Q9Base::BoardVersion = gLetter;
  Q9Base::HardwareVersion = static_cast<uint16_t>((Q9Base::HardwareVersion & 64) | 0x7FFE);
  Q9Panel::CopyQ9BaseFields();
  Q9Types::State.BoardVersion = gLetter;
}
void IdentityAtThePositionsStart(Strings::CStr line, bool) {
  if (Strings::ToStd(line).find(": Calibrating ...") != std::string::npos) TakeTheIdentity();
}

// The temporary scale files seen at the program's waits: each name, and the
// most present at once.
std::filesystem::path gWatched;
std::set<std::string> gTempSeen;
size_t gTempAtOnce = 0;
void WatchTempFilesAndAdvance(double seconds) {
  size_t present = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(gWatched, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find("_temp") == std::string::npos) continue;
    ++present;
    gTempSeen.insert(name);
  }
  gTempAtOnce = std::max(gTempAtOnce, present);
  Advance(seconds);
}

// A record as the scale file holds it ("" when it cannot be written).
std::string FileImage(Q9Scale::Q9ScaleRecord record) {
  const uint8_t* image = nullptr;
  int32_t length = 0;
  if (!Q9ScaleFiles::ScaleToFile(record, image, length)) return "";
  return std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(length));
}

class Q9CalibRigExtendedTest : public Q9CalibRigTest {
 protected:
  void SetUp() override {
    Q9CalibRigTest::SetUp();
    gLetter = 'U';
    TakeTheIdentity();
    TermIO::AddObserver(&IdentityAtThePositionsStart);
    ASSERT_TRUE(Q9Types::State.HasVrefX2);
    gWatched = dir_;
    gTempSeen.clear();
    gTempAtOnce = 0;
    KdrlBoards::SetWaitHandler(&WatchTempFilesAndAdvance);
  }
  void TearDown() override {
    TermIO::RemoveObserver(&IdentityAtThePositionsStart);
    Q9Base::ForceVrefX2 = false;
    Q9Base::ScaleFromDisk = false;
    Q9CalibRigTest::TearDown();
  }
  // The sequence of both ranges as the menu's run calls it for a position,
  // with the measurements off (the dated nominal record, tagged and flagged
  // for each range): both temporary files written, the normal range's
  // record the working one again.
  void CalibrateBothRangesNominal() {
    MarkTestsOff();
    Q9Protocol::Q9HFCalResults hf{};
    ASSERT_TRUE(Q9AutoCal::CalibAll_NoVrefX2(hf));
    ASSERT_TRUE(Q9CalibMenu::SaveTempScaleFile());
    ASSERT_TRUE(Q9AutoCal::Calib_VrefX2());
    ASSERT_TRUE(Q9CalibMenu::SaveTempVrefX2ScaleFile());
    ASSERT_TRUE(Q9CalibMenu::LoadTempScaleFile());
    std::filesystem::remove(dir_ / "QorTest.Off");
  }
  int32_t TempFiles() const {
    int32_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      n += entry.path().filename().string().find("_temp") != std::string::npos ? 1 : 0;
    return n;
  }
  // The extended range's record in the board's EEPROM.
  Q9Scale::Q9ScaleRecord StoredExtended() {
    Q9Base::ForceVrefX2 = true;
    const Q9Scale::Q9ScaleRecord record = Stored();
    Q9Base::ForceVrefX2 = false;
    return record;
  }
};

// The long run with the tests on has a process of its own.
class Q9CalibRigExtendedFullTest : public Q9CalibRigExtendedTest {};

// With the tests on: the normal and the extended range calibrated one after
// the other through the two temporary files, the Vp offsets of both ranges,
// both records stored; the extended range's record works the board's
// compensation as the normal one does. Then the 'Y' board's reference
// gain-trim pass finds the trim of both ranges and stores it in both records.
TEST_F(Q9CalibRigExtendedFullTest, BothRangesAndTheReferenceGainTrimAreCalibrated) {
  CapacitancesOffNominal();
  const BoardSim::Board& board = BoardSim::Of(0, 0);
  // Yes to proceed; Continue to the shield and the 10 MOhm requests
  Alert::QueueAnswers({1, 3, 3});
  Q9CalibMenu::Qor10Calibration();
  TakeTheIdentity();  // the run ends with a re-initialisation
  const std::string notebook = Notebook();
  for (const char* line :
       {"QOR10_Plus: Calibration successful!", ": Calibrating VpOffset successful.",
        ": Calibrating VpOffset Ext.Stim.Range...", ": Calibrating VpOffset Ext.Stim.Range successful.",
        "Scale record saved.", "Ext.Stim.Range scale record saved.", "CFast Table saved."}) {
    EXPECT_NE(notebook.find(line), std::string::npos) << line << "\n" << notebook;
  }
  // the extended range's stimulus-DAC gain (0.5) is accepted as 0.1 / 0.2,
  // its capacitors measured at a fifth of the amplitude are in range
  EXPECT_EQ(notebook.find("out of range"), std::string::npos) << notebook;
  EXPECT_EQ(notebook.find("StimDac to Vref gain should be"), std::string::npos);
  EXPECT_EQ(notebook.find("Calibration failed!"), std::string::npos);
  // both temporary files at once during the run, none afterwards
  EXPECT_EQ(gTempSeen.size(), 2u);
  EXPECT_EQ(gTempAtOnce, 2u);
  ExpectNoTempFileLeft();
  EXPECT_TRUE(Said("Calibration successful.")) << notebook;
  EXPECT_TRUE(Wrote(": Generating CFast Table successful!")) << notebook;

  const Q9Scale::Q9ScaleRecord normal = Stored();
  const Q9Scale::Q9ScaleRecord extended = StoredExtended();
  const BoardTruth::Truth& t = BoardTruth::Of(0, 0);
  EXPECT_FALSE(normal.VrefX2Calibrated);
  EXPECT_TRUE(extended.VrefX2Calibrated);
  EXPECT_STREQ(normal.ScaleId, "QOR10_Plus/0/0");
  EXPECT_STREQ(extended.ScaleId, "QOR10_Plus/0/0/");  // "/Ext" cut at 15 characters
  EXPECT_STREQ(normal.CalibrationDate, extended.CalibrationDate);
  // the stimulus DAC drives the reference vrefX2 times as hard
  EXPECT_NEAR(normal.StimDacScale, t.stimDacGain, 0.02 * t.stimDacGain);
  EXPECT_NEAR(extended.StimDacScale, t.vrefX2 * t.stimDacGain, 0.02 * t.vrefX2 * t.stimDacGain);
  // the injection capacitors, measured at a fifth of the amplitude and
  // scaled back, are the board's
  for (int32_t i = 2; i <= 3; ++i) {
    const double truth = i == 2 ? t.cInj1pF : t.cInj10pF;
    EXPECT_NEAR(normal.InjectionCaps[i], truth, 0.02 * truth) << i;
    EXPECT_NEAR(extended.InjectionCaps[i], truth, 0.02 * truth) << i;
  }

  // each range's record, loaded as the range is switched, sets the
  // capacitances the board then injects
  Q9Panel::LoadTheState();
  const Injection injections[] = {{"C-slow 10 pF", 3, 10e-12}, {"C-fast 5 pF", 0, 5e-12}};
  for (bool extendedRange : {false, true}) {
    SCOPED_TRACE(extendedRange ? "extended range" : "normal range");
    if (extendedRange) {
      ASSERT_TRUE(Q9Panel::ToggleVrefX2(&Qor9Files::LoadScaleFile));
      ASSERT_TRUE(Q9Types::State.VrefX2);
      EXPECT_TRUE(Q9Scale::Scale.VrefX2Calibrated);
    }
    for (const Injection& i : injections) EXPECT_NEAR(Injected(i), i.farads, i.farads * 0.02) << i.name;
  }
  ASSERT_TRUE(Q9Panel::ToggleVrefX2(&Qor9Files::LoadScaleFile));

  // The 'Y' board's reference gain-trim pass, with the model circuit and the
  // DA-0 cable on the probe: the extended range first, each range's trim
  // stored in its record.
  gLetter = 'Y';
  TakeTheIdentity();
  ASSERT_TRUE(Q9Panel::HasRefGainTrim());
  NotebookCapture::ClearLines();
  Alert::QueueAnswers({3});
  bool aborted = false;
  EXPECT_TRUE(Q9CalibMenu::CalibrateRefGainTrimDac(false, aborted)) << Notebook();
  EXPECT_FALSE(aborted);
  EXPECT_TRUE(Wrote("QOR10_Plus: Calibrating RefGainTrimDac successful.")) << Notebook();
  const std::string trim = Notebook();
  const size_t ext = trim.find("Ext.Stim.Range scale record saved.");
  EXPECT_NE(ext, std::string::npos) << trim;
  EXPECT_NE(trim.find("Stim.Range scale record saved.", ext + 1), std::string::npos) << trim;
  const Q9Protocol::Q9TestResults& results = *Q9CalibMenu::Results;
  // the normal range's trim DAC (entry 2) and the extended range's (3)
  EXPECT_NEAR(results.refGainTrim[2].value, board.refTrimNull, 2);
  EXPECT_NEAR(results.refGainTrim[3].value, board.refTrimNullX2, 2);
  // the span in the normal range: the 0.1 V step's current less the part
  // the trim cancels, at DAC 3995 (entry 0) and at DAC 100 (entry 1)
  const double step = 0.1 * board.refTrimGain;
  for (const auto& [entry, code] : {std::pair{0, 3995.0}, std::pair{1, 100.0}}) {
    EXPECT_NEAR(results.refGainTrim[entry].value, step * (board.refTrimNull - code) / board.refTrimNull, 0.02 * step)
        << code;
  }
  EXPECT_NEAR(Stored().RefGainTrimDac, board.refTrimNull, 2);
  EXPECT_NEAR(StoredExtended().RefGainTrimDac, board.refTrimNullX2, 2);
  EXPECT_FALSE(Q9Types::State.VrefX2);  // left in the normal range
}

// "Scale from/to Disk", the tests off: both ranges' scale files are written
// through the temporary files, which are gone afterwards; each reads back as
// written, and the extended range's is the normal range's record with its
// tag and range flag.
TEST_F(Q9CalibRigExtendedTest, ToDiskBothRangesScaleFilesAreWritten) {
  ASSERT_TRUE(ScaleFromDisk());
  CalibrateBothRangesNominal();
  EXPECT_EQ(TempFiles(), 2);
  Q9CalibMenu::CalibratedFlags flags;
  flags.done[0][0] = true;
  EXPECT_TRUE(Q9CalibMenu::StoreScaleAndCFast(false, flags)) << Notebook();
  EXPECT_TRUE(Wrote("Ext.Stim.Range scale file '")) << Notebook();
  EXPECT_TRUE(Wrote("CFast Table '"));
  // The extended range's line and the C-fast table's follow the scale
  // file's, each on the next line.
  {
    const std::string lines = Notebook();
    const size_t scaleLine = lines.find("Scale file '");
    ASSERT_NE(scaleLine, std::string::npos);
    const size_t extLine = lines.find('\n', scaleLine) + 1;
    EXPECT_EQ(lines.compare(extLine, 27, "Ext.Stim.Range scale file '"), 0) << lines;
    EXPECT_EQ(lines.compare(lines.find('\n', extLine) + 1, 13, "CFast Table '"), 0) << lines;
  }
  ExpectNoTempFileLeft();

  struct Read {
    std::string name, bytes;
    Q9Scale::Q9ScaleRecord record{};
  };
  std::vector<Read> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("SCALE", 0) != 0) continue;
    Read r;
    r.name = name;
    std::ifstream in(entry.path(), std::ios::binary);
    r.bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char serial[16] = "";
    char version = 0;
    ASSERT_TRUE(Q9ScaleFiles::FileToScale(reinterpret_cast<const uint8_t*>(r.bytes.data()),
                                          static_cast<int32_t>(r.bytes.size()), &r.record, sizeof r.record,
                                          Strings::CStr::Z(Q9Base::SerialNumber), Q9Base::BoardVersion, serial,
                                          version))
        << name;
    EXPECT_TRUE(FileImage(r.record) == r.bytes) << name;
    files.push_back(r);
  }
  ASSERT_EQ(files.size(), 2u);
  if (files[0].record.VrefX2Calibrated) std::swap(files[0], files[1]);
  const Q9Scale::Q9ScaleRecord& normal = files[0].record;
  Q9Scale::Q9ScaleRecord extended = files[1].record;
  EXPECT_FALSE(normal.VrefX2Calibrated);
  ASSERT_TRUE(extended.VrefX2Calibrated);
  EXPECT_NE(files[1].name.find("_Ext"), std::string::npos) << files[1].name;
  // the working record after the storing is the normal file's
  EXPECT_TRUE(FileImage(Q9Scale::Scale) == files[0].bytes);
  // without the tests the extended range's run only tags and flags the
  // normal range's record
  EXPECT_STREQ(extended.ScaleId, "QOR10_Plus/0/0/");
  Strings::Assign(extended.ScaleId, Strings::CStr::Z(normal.ScaleId));
  extended.VrefX2Calibrated = false;
  EXPECT_TRUE(FileImage(extended) == files[0].bytes);
  // switched to the extended range, the amplifier works with that file's record
  ASSERT_TRUE(Q9Panel::ToggleVrefX2(&Qor9Files::LoadScaleFile));
  EXPECT_TRUE(Q9Scale::Scale.VrefX2Calibrated);
  EXPECT_STREQ(Q9Scale::Scale.ScaleId, files[1].record.ScaleId);
}

// The storing pass finds the extended range's temporary file unreadable
// (its record lost): the extended record is not stored, and the pass says
// so and fails, whatever the normal range's record did.
TEST_F(Q9CalibRigExtendedTest, AnUnreadableExtendedTemporaryFileFailsTheStoringPass) {
  CalibrateBothRangesNominal();
  int32_t damaged = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (name.find("_temp") == std::string::npos || name.find("_Ext") == std::string::npos) continue;
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "not a scale file";
    ++damaged;
  }
  ASSERT_EQ(damaged, 1);
  NotebookCapture::ClearLines();
  Q9CalibMenu::CalibratedFlags flags;
  flags.done[0][0] = true;
  EXPECT_FALSE(Q9CalibMenu::StoreScaleAndCFast(false, flags));
  EXPECT_TRUE(Wrote("Scale record saved.")) << Notebook();
  EXPECT_TRUE(Wrote("Ext.Stim.Range scale file failed to store.")) << Notebook();
  EXPECT_FALSE(Wrote("Ext.Stim.Range scale record saved."));
  ExpectNoTempFileLeft();
}

// The 'Y' board's reference gain-trim pass from disk, with the extended
// range's scale file gone when the pass switches to that range: the range
// is switched but its record is not loaded, so the pass stores nothing for
// it (not the normal range's record under the extended range's name) and
// fails; the normal range is still calibrated.
TEST_F(Q9CalibRigExtendedTest, AReferenceGainTrimRangeWhoseRecordFailsToLoadIsNotStored) {
  ASSERT_TRUE(ScaleFromDisk());
  gLetter = 'Y';
  TakeTheIdentity();
  ASSERT_TRUE(Q9Panel::HasRefGainTrim());
  auto extendedFiles = [this] {
    int32_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      n += name.rfind("SCALE", 0) == 0 && name.find("_Ext") != std::string::npos ? 1 : 0;
    }
    return n;
  };
  ASSERT_EQ(extendedFiles(), 0);
  NotebookCapture::ClearLines();
  Alert::QueueAnswers({3});  // Continue to the model-circuit request
  bool aborted = false;
  EXPECT_FALSE(Q9CalibMenu::CalibrateRefGainTrimDac(false, aborted)) << Notebook();
  EXPECT_FALSE(aborted);
  EXPECT_TRUE(Said("Changing Stimulus Range: scale file failed to load!"));
  EXPECT_EQ(extendedFiles(), 0);
  EXPECT_TRUE(Wrote("QOR10_Plus: Calibrating RefGainTrimDac failed!")) << Notebook();
  EXPECT_EQ(Q9CalibMenu::Results->refGainTrim[3].value, -1);
  // the normal range's trim is found and stored in its own file
  const BoardSim::Board& board = BoardSim::Of(0, 0);
  EXPECT_NEAR(Q9CalibMenu::Results->refGainTrim[2].value, board.refTrimNull, 2);
  EXPECT_FALSE(Q9Types::State.VrefX2);
  ASSERT_TRUE(Qor9Files::LoadScaleFile());
  EXPECT_NEAR(Q9Scale::Scale.RefGainTrimDac, board.refTrimNull, 2);
}

}  // namespace
