// The front: board selection, opening with its checks, error texts, closing.
#include "acquisition/interface/Vrl.h"
#include "tests/acquisition/interface/VrlReads.h"

#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "acquisition/interface/mdk88/Mdk88Tools.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

namespace {

using VrlTest = VrlFixture;
using VrlBase::BoardType;

// The board is closed inside the loop because an open interface refuses to change its kind. The
// output is read from the simulator, so the zero is what reached the board and not a value
// remembered by the front.
TEST_F(VrlTest, OpensEachFrameworkBoardIdleWithZeroedOutputs) {
  for (BoardType kind : {VrlBase::kVrl16, VrlBase::kVrl18, VrlBase::kVrl1600}) {
    SCOPED_TRACE(int(kind));
    OpenVirtual(kind);
    EXPECT_EQ(Vrl::GetLastError(), 0);
    EXPECT_EQ(sim.Output(kind, 0), 0);
    CloseBoard();
    EXPECT_EQ(Vrl::Status(), 0);
  }
}

TEST_F(VrlTest, MissingFrameworkLeavesTheInterfaceClosed) {
  // This replaces the path given in SetUp, which sets the simulator's path again for the next
  // test, so the change does not leak.
  VrlFramework::SetLibraryPath("libVrlNotInstalled.so");
  EXPECT_FALSE(Vrl::InitInterface(VrlBase::kVrl18));
  EXPECT_EQ(Vrl::Status(), 0);
  EXPECT_EQ(Vrl::GetLastError(), -3);
  EXPECT_EQ(std::string(VrlBase::ErrorText),
            "Vrl-18[PCI-0] error: Vrl Library not found. Please, check driver installation.");
  EXPECT_EQ(LastAlert(), VrlBase::ErrorText);
  // The Mdk 8+8 needs no framework: its own answer (no unit) is reported.
  EXPECT_FALSE(Vrl::InitInterface(VrlBase::kMdk88));
  // With a start position of 0, rfind can match only at the beginning, so a result of 0 means the
  // text has this prefix; the rest of the message is left open.
  EXPECT_EQ(std::string(VrlBase::ErrorText).rfind("Mdk 8+8 error: ", 0), 0u) << VrlBase::ErrorText;
}

// The Mdk 8+8 back end lies above the front: installed before main it is
// Mdk88Interface; without it the unit is missing and opening fails cleanly.
TEST_F(VrlTest, Mdk88BackEndIsInstalledAndItsAbsenceIsAMissingUnit) {
  EXPECT_EQ(Vrl::Mdk88().Open, &Mdk88Interface::Open);
  EXPECT_EQ(Vrl::Mdk88().DoJoinUnits, &Mdk88Tools::DoJoinUnits);
  // The back end is shared by the whole process, so emptying it here must be undone by
  // InstallBackEnd at the end, or later tests would find no unit.
  Vrl::SetMdk88BackEnd({});
  EXPECT_FALSE(Vrl::InitInterface(VrlBase::kMdk88));
  EXPECT_EQ(Vrl::Status(), 0);
  EXPECT_EQ(Vrl::GetLastError(), Vrl::kMdk88Missing);
  // Both variables start with values the call must change, which proves that the missing unit's
  // answer clears them and does not just leave them alone.
  int32_t count = 5;
  bool overflow = true;
  EXPECT_EQ(Vrl::Mdk88().GetReadAvailable(count, overflow), Vrl::kMdk88Missing);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(overflow);
  Mdk88Tools::InstallBackEnd();
  EXPECT_EQ(Vrl::Mdk88().Open, &Mdk88Interface::Open);
}

TEST_F(VrlTest, BoardSelectionOnlyWhileClosed) {
  // The return value is the kind in force after the call: 7 gives 0, the Vrl16, and the refused
  // change further down gives 1, the Vrl18 that stays open.
  EXPECT_EQ(Vrl::SetBoardType(7), 0);  // unknown kinds select the Vrl16
  EXPECT_EQ(Vrl::GetBoardType(), VrlBase::kVrl16);
  EXPECT_EQ(VrlBase::FIFOLength, 16383);
  EXPECT_DOUBLE_EQ(VrlBase::SecPerTick, 1e-6);

  // The kind is chosen before the range, since selecting a kind may reset the ranges. Range 2
  // gives 16000 units per volt and range 0 gives 3200, so a stale range would scale readings
  // wrongly by a factor of five.
  Vrl::SetBoardType(VrlBase::kVrl18);
  Vrl::SetInputRange(3, 2);
  Vrl::SetBoardType(VrlBase::kVrl18);  // the Vrl18 keeps its ranges
  EXPECT_EQ(Vrl::AdcRanges[3], 2);
  EXPECT_DOUBLE_EQ(VrlBase::AdcUnitsPerVolt[3], 16000.0);
  Vrl::SetBoardType(VrlBase::kVrl1600);  // any other kind resets them
  EXPECT_EQ(Vrl::AdcRanges[3], 0);
  EXPECT_DOUBLE_EQ(VrlBase::AdcUnitsPerVolt[3], 3200.0);

  OpenVirtual(VrlBase::kVrl18);
  EXPECT_EQ(Vrl::SetBoardType(VrlBase::kVrl16), 1);
  EXPECT_EQ(Vrl::GetBoardType(), VrlBase::kVrl18);
  EXPECT_EQ(VrlBase::FIFOLength, 262144);
}

TEST_F(VrlTest, BoardModeOnlyOnTheVrl18) {
  Vrl::SetBoardType(VrlBase::kVrl16);
  EXPECT_FALSE(Vrl::SetBoardMode(1));
  Vrl::SetBoardType(VrlBase::kVrl18);
  EXPECT_TRUE(Vrl::SetBoardMode(2));
  EXPECT_EQ(Vrl::LCA_Mode, 2);
  // A refused mode does not leave the previous one standing: the mode falls from 2 back to 0.
  EXPECT_FALSE(Vrl::SetBoardMode(5));
  EXPECT_EQ(Vrl::LCA_Mode, 0);
}

TEST_F(VrlTest, NoBoardFailsWithAQuestionMark) {
  EXPECT_FALSE(Vrl::InitInterface(VrlBase::kNoBoard));
  EXPECT_EQ(LastAlert(), "Unknown AD/DA-board. ?");
  EXPECT_EQ(Vrl::Status(), 0);
  EXPECT_EQ(VrlReads::AdcUnits(0), 0);
}

TEST_F(VrlTest, InterfaceNames) {
  struct Case {
    BoardType kind;
    const char* before;
    const char* after;
  } cases[] = {{0, "", "Vrl-16"},           {1, "x", "Vrl-18"},       {2, "", "Mdk 1600"},
               {3, "", "Mdk 8+8"},          {4, "", "No AD-Board"},   {9, "Board", "Board???"}};
  for (const Case& c : cases) {
    char text[32];
    Strings::Assign(text, Strings::CStr::Z(c.before));
    VrlBase::ToInterfaceName(c.kind, text);
    EXPECT_STREQ(text, c.after);
  }
}

// A request of 0 takes the board's own size, a smaller request is used as it is, and a larger one
// is cut to the board: 500000 becomes 131072. The request has to come before opening, where the
// length is settled.
TEST_F(VrlTest, FifoLengthFromRequestAndBoard) {
  struct Case {
    int32_t request;
    int32_t length;
  } cases[] = {{0, 131072}, {100000, 100000}, {500000, 131072}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    sim.SetFifoSize(1, 131072);
    Vrl::SetFIFOLength(c.request);
    OpenVirtual(VrlBase::kVrl18);
    EXPECT_EQ(VrlBase::FIFOLength, c.length);
    CloseBoard();
  }
}

TEST_F(VrlTest, Vrl1600FifoRequestGoesToTheFramework) {
  Vrl::SetFIFOLength(300000);
  OpenVirtual(VrlBase::kVrl1600);
  // 300000 samples need 293 blocks of 1024, which makes 300032. Only the request to the framework
  // is rounded; the front goes on working with 300000.
  EXPECT_EQ(sim.FifoRequest(), 300032);  // rounded up to whole 1024 samples
  EXPECT_EQ(VrlBase::FIFOLength, 300000);
}

TEST_F(VrlTest, DriverVersionCheck) {
  struct Case {
    int32_t major, minor;
    // The marker raises the lowest accepted version. Its "20.05" means major 20, minor 5, so v20x4
    // fails with it although it lies above the usual minimum of v19x1.
    const char* marker;  // "VrlVersion.On" contents, or nullptr
    const char* error;   // nullptr: opens
  } cases[] = {
      {18, 9, nullptr, "Vrl-18[PCI-0] error: Vrl driver (v18x9) must be at least v19x1."},
      {19, 1, nullptr, nullptr},
      {-1, -1, nullptr, nullptr},
      {20, 4, "20.05", "Vrl-18[PCI-0] error: Vrl driver (v20x4) must be at least v20x5."},
      {20, 5, "20.05", nullptr},
      {10001, 0, nullptr,
       "Vrl-18[PCI-0] error: Present Vrl driver (v10001x0) is incompatible. It cannot be newer than v10000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    // The folder lasts for the whole test, so a marker written for one row would still govern the
    // next one.
    std::filesystem::remove(P("VrlVersion.On"));
    if (c.marker != nullptr) Put("VrlVersion.On", c.marker);
    sim.SetDriverVersion(c.major, c.minor);
    // The clock is set here directly because OpenVirtual asserts success, and some rows must fail
    // to open.
    sim.SetVirtualClock(1, 1e-3);
    EXPECT_EQ(Vrl::InitInterface(VrlBase::kVrl18), c.error == nullptr);
    if (c.error != nullptr) {
      EXPECT_EQ(std::string(VrlBase::ErrorText), c.error);
      EXPECT_EQ(Vrl::Status(), 0);
    }
    CloseBoard();
  }
}

TEST_F(VrlTest, OpticalLinkRetriedElevenTimes) {
  sim.SetOpticalLinkFailures(3);
  OpenVirtual(VrlBase::kVrl1600);
  // Three failed attempts and the one that succeeds make four calls. The count carries on over
  // closing, so the second part expects these 4 plus the 11 attempts made before giving up.
  EXPECT_EQ(sim.CallCount("Vrl_InitDevice"), 4);
  CloseBoard();

  sim.SetOpticalLinkFailures(-1);
  Vrl::SetBoardNumber(0);
  EXPECT_FALSE(Vrl::InitInterface(VrlBase::kVrl1600));
  EXPECT_EQ(sim.CallCount("Vrl_InitDevice"), 4 + 11);
  EXPECT_EQ(LastAlert(), "Mdk 1600 error: Optical link not working. Please, check power and connections.");
}

TEST_F(VrlTest, BoardTagNamesTheBusAndTheBoard) {
  Vrl::SetBoardNumber(4);  // the second USB board
  // Just one opening fails, so the second attempt below can succeed with the board number from the
  // marker file.
  sim.SetOpenFailures(1);
  sim.SetVirtualClock(1, 1e-3);
  EXPECT_FALSE(Vrl::InitInterface(VrlBase::kVrl16));
  EXPECT_EQ(std::string(VrlBase::ErrorText), "Vrl-16[USB-1] error: Board not responding. Please, check power and connections.");
  // the marker file overrides the number set before
  Put("VrlPCI_No.On", "2\n");
  EXPECT_TRUE(Vrl::InitInterface(VrlBase::kVrl16));
  EXPECT_EQ(Vrl::BoardNumber, 2);
}

TEST_F(VrlTest, ErrorsStayInTheTextWhenEchoIsOff) {
  VrlBase::WriteToTermIO = false;
  Vrl::SetBoardType(VrlBase::kVrl18);
  Vrl::ReportErrorString("Acquisition Timeout.");
  EXPECT_EQ(std::string(VrlBase::ErrorText), "Vrl-18[PCI-0] error: Acquisition Timeout.");
  EXPECT_TRUE(AlertLines().empty());
  // ConcatErrorText appends in place, so the buffer needs room for both parts: 7 characters here
  // and 41 of error text, plus the terminator.
  char text[64] = "Sweep: ";
  Vrl::ConcatErrorText(text);
  EXPECT_STREQ(text, "Sweep: Vrl-18[PCI-0] error: Acquisition Timeout.");
}

TEST_F(VrlTest, CounterTestFailures) {
  struct Case {
    BoardType kind;
    int32_t racks;
    int32_t fault;
    const char* text;
  } cases[] = {
      {VrlBase::kVrl18, 1, 1, "Vrl-18[PCI-0] error: not incrementing. Please, check power and connections."},
      {VrlBase::kVrl16, 1, 2, "Vrl-16[PCI-0] error: illegal FIFO counter. Please, check power and connections."},
      {VrlBase::kVrl1600, 2, 3, "Mdk 1600 error: - 2. unit not incrementing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sim.SetRacks(c.racks, 0xFFFFFFFFu, 0xFFFFFFFFu);
    sim.SetCounterFault(c.fault);
    sim.SetVirtualClock(1, 1e-3);
    EXPECT_FALSE(Vrl::InitInterface(c.kind));
    EXPECT_EQ(LastAlert(), c.text);
    EXPECT_EQ(Vrl::Status(), 0);
    // A failed counter test reports -1, which tells it apart from the -3 of a library that was not
    // found.
    EXPECT_EQ(Vrl::GetLastError(), -1);
    sim.SetCounterFault(0);
    CloseBoard();
  }
}

TEST_F(VrlTest, Vrl1600RacksAndSerialNumbers) {
  // The serial number is reported without its leading digit: 1234567 gives "234567". The second
  // rack's number yields no serial at all.
  sim.SetRacks(2, 1234567u, (840u << 16) | 5u);
  OpenVirtual(VrlBase::kVrl1600);
  EXPECT_EQ(Vrl::GetActiveUnits(), 2);
  EXPECT_EQ(VrlBase::NumberAdcChannels, 16);
  EXPECT_EQ(VrlBase::NumberDacChannels, 8);
  bool sawRack1 = false;
  for (const auto& l : NotebookCapture::Lines()) sawRack1 |= l.text == "Rack 1 is Vrl-1600";
  EXPECT_TRUE(sawRack1);
  char serial[16];
  EXPECT_TRUE(Vrl::GetVrl1600SerialNumber(false, serial));
  EXPECT_STREQ(serial, "234567");
  // The buffer still holds the first rack's number, so the empty string afterwards shows that a
  // failing call clears it.
  EXPECT_FALSE(Vrl::GetVrl1600SerialNumber(true, serial));
  EXPECT_STREQ(serial, "");
}

TEST_F(VrlTest, RemapInterleavesTheVrl18Inputs) {
  Vrl::SetBoardType(VrlBase::kVrl18);
  Vrl::SetRemap(true, false);
  // Even inputs take channels 0 to 3 and odd ones 4 to 7, so input 5 maps to 6. Entries from 8 on
  // are outside the interleaving, as entry 9 shows.
  const int16_t expected[8] = {0, 4, 1, 5, 2, 6, 3, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Vrl::AdcMappings[i], expected[i]);
  EXPECT_EQ(Vrl::AdcMappings[9], 9);
  Vrl::SetBoardType(VrlBase::kVrl16);  // never remapped
  EXPECT_EQ(Vrl::AdcMappings[1], 1);
}

TEST_F(VrlTest, InhibitedFlushSkipsExactlyOneHardwareCall) {
  OpenVirtual(VrlBase::kVrl18);
  KdrlBoards::SetProperties(true, false);
  KdrlBoards::SendToQor9Port(9, 0x1234, false);
  // The word must be waiting in the cache here, otherwise the counts below would prove nothing
  // about flushing.
  ASSERT_EQ(KdrlBoards::CachedCommands, 1);
  // The inhibition is used up by the next hardware call: the first SetDac leaves the word cached,
  // the second sends it.
  Vrl::InhibitFlush();
  Vrl::SetDac(0, 100);
  EXPECT_EQ(KdrlBoards::CachedCommands, 1);
  Vrl::SetDac(0, 200);
  EXPECT_EQ(KdrlBoards::CachedCommands, 0);
  // the word went out on the amplifier port (closing with the idle word), the output kept its value
  EXPECT_EQ(sim.Output(VrlBase::kVrl18, 9), 0x4000);
  EXPECT_EQ(sim.Output(VrlBase::kVrl18, 0), 200);
  // These properties outlive the test, so caching is switched off again for those that follow.
  KdrlBoards::SetProperties(false, false);
}

TEST_F(VrlTest, JoiningIsOnlyForTheMdk88) {
  Vrl::SetBoardType(VrlBase::kVrl18);
  Vrl::JoinUnits();
  Vrl::SplitUnits();
  // This stops the test when fewer than two lines exist, since size() - 2 would wrap around to a
  // huge index.
  ASSERT_GE(NotebookCapture::Lines().size(), 2u);
  EXPECT_EQ(NotebookCapture::Lines()[NotebookCapture::Lines().size() - 2].text, "\"Join Units\" is not supported by this interface");
  EXPECT_EQ(NotebookCapture::Lines().back().text, "\"Split Units\" is not supported by this interface");
}

TEST_F(VrlTest, MarkerFilesTuneTheFront) {
  // The markers are written before opening, which reads them. For the empty ones the file's
  // presence alone is enough.
  Put("VrlImmediateRead.Off", "");
  Put("VrlAllowTimerTask.Off", "");
  Put("VrlSync.On", "6\n");
  Put("VrlAqAvMax.On", "0\n");
  Put("VrlWriteReadCounter.On", "");
  OpenVirtual(VrlBase::kVrl1600);
  EXPECT_FALSE(Vrl::AllowImmediateRead);
  EXPECT_FALSE(Vrl::AllowTimerTask);
  // The single number 6 in the marker sets two modes, synchronisation 2 and external trigger 1.
  EXPECT_EQ(Vrl::Mdk1600_SyncMode, 2);
  EXPECT_EQ(Vrl::Mdk1600_ExtTriggerMode, 1);
  // The 0 in the marker is not taken literally; the average ends at 1.
  EXPECT_EQ(Vrl::CompressAverage, 1);
  EXPECT_TRUE(Vrl::WriteReadCounter);
}

}  // namespace
