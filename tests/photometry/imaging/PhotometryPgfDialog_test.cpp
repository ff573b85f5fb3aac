// The Photometry/Imaging Parameters dialog beside the template editor, on
// the headless screen: opened by the editor's button, its items by mode,
// Cancel after an expansion, Prime building and reading back the imaging
// channels (also when the builder refuses), a stored sequence, the adapt
// refusals (a cycle of no length among them) and the item filter.
#include "photometry/imaging/PhotometryPgf.h"

#include <string>
#include <vector>

#include "config/Setup.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "ui/dialogs/ModDialog.h"
#include "photometry/Photometry.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "records/StimBase.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

using namespace pgftest;
namespace P = PhotometryPgf;

class PhotometryPgfDialogTest : public PgfEditorTest {
 protected:
  void SetUp() override {
    PgfEditorTest::SetUp();
    Photometry::InitModule();
    P::InitImaging();
    Alert::ClearMessages();
  }
  void TearDown() override {
    P::Shutdown();
    Setup::Settings.PhotoKind = 0;
    Setup::Settings.ImagingKind = 0;
    Setup::Settings.Pallix = false;
    Photometry::InitModule();
    PgfEditorTest::TearDown();
  }

  static DialogTypes::DialogItem* DItem(int32_t n) { return DialogTypes::ItemOf(P::Dialog, n); }
  static bool Shown(int32_t n) { return DItem(n) != nullptr && DItem(n)->visible; }
  static std::string Title() {
    char title[256] = {};
    ToolkitWindows::GetWTitle(P::Dialog.macWindow, title, sizeof title);
    return title;
  }
  // A real click on an item of the dialog, through the main loop.
  static void ClickDialog(int32_t item) {
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(Framework::Middle(P::Dialog, *DItem(item)));
    Framework::Drain();
  }
  // The texts of a list item's entries.
  static std::vector<std::string> ListTexts(int32_t n) {
    std::vector<std::string> texts;
    const DialogTypes::DialogItem* it = DItem(n);
    if (it == nullptr) return texts;
    for (int32_t i = 0; i < it->part.list.entryCount; ++i) texts.emplace_back(it->part.list.entries[i].text);
    return texts;
  }
  // A command line from the imaging application through the program's
  // dispatcher; its reply.
  static std::string Dispatch(const std::string& line) {
    EXPECT_TRUE(BatchComm::SetLine(Strings::CStr::Of(line)));
    BatchComm::OutputString[0] = 0;
    EXPECT_TRUE(TvnComm::Process_TvnCommands());
    return BatchComm::OutputString;
  }
  // A value typed into a number item, as the framework stores it.
  static void EnterDialog(int32_t item, double value) {
    if (P::Dialog.helpProc(item)) return;
    ASSERT_TRUE(DialogTypes::StoreReal(*DItem(item), value));
    ModDialog::LastSelectedItem = item;
    ModDialog::Execute(P::Dialog, item);
  }

  // Channel 1 of sequence 1 as a photometry wavelength channel of two
  // segments per cycle; channel 2 an ordinary output.
  ChannelRecord* PhotoChannel() {
    Setup::Settings.PhotoKind = 4;
    Photometry::InitParams(Photometry::Params, 4);
    StimulationRecord* s = Sequence(1);
    Channels(s, 2);
    ChannelRecord* wl = Channel(s, 1);
    wl->DacKind = 1;
    wl->StimToDacFlags = CheckStim::kWavelength;
    wl->PhotoCycleSegments = 2;
    wl->PhotoCycles = 3;
    wl->PhotoAdaptLength = 0;
    return wl;
  }
};

TEST_F(PhotometryPgfDialogTest, PhotometryEditsTheChannelAndCancelRestoresItsCycleValues) {
  ChannelRecord* wl = PhotoChannel();
  Open();
  Click(139);  // the editor's "Photometry" button
  if (!P::InPgfExtension) P::Show();  // the button shows only with a photometry list entry
  ASSERT_TRUE(P::InPgfExtension);
  EXPECT_EQ(Title(), "Photometry Parameters");
  EXPECT_STREQ(P::Dialog.name, "PhotometryWave");
  EXPECT_EQ(P::DialogHeight, 148);
  EXPECT_EQ(P::TheDASource, wl);
  for (int32_t item : {P::kDone, P::kCancel, P::kExpand, P::kTruncate, P::kMaxCycles, P::kSegmentNo, P::kAdaptMax})
    EXPECT_TRUE(Shown(item)) << item;
  for (int32_t item : {P::kPrime, P::kCycleTime, P::kExposureTime1, P::kBinIndex}) EXPECT_FALSE(Shown(item)) << item;
  // The items edit the channel itself.
  EnterDialog(P::kMaxCycles, 7);
  EXPECT_EQ(wl->PhotoCycles, 7);
  EnterDialog(P::kSegmentNo, 3);
  EXPECT_EQ(wl->PhotoCycleSegments, 3);
  // Cancel (a real click) restores the four values.
  ClickDialog(P::kCancel);
  EXPECT_FALSE(P::InPgfExtension);
  EXPECT_TRUE(P::Dialog.cancelled);
  EXPECT_FALSE(P::Dialog.visible);
  EXPECT_EQ(wl->PhotoCycles, 3);
  EXPECT_EQ(wl->PhotoCycleSegments, 2);
}

// The window's keys, typed while it is in front: Escape is Cancel (the
// cycle count goes back), Return is Done (it stays).
TEST_F(PhotometryPgfDialogTest, EscapeIsCancelAndReturnIsDone) {
  ChannelRecord* wl = PhotoChannel();
  Open();
  struct Key {
    const char* name;
    uint8_t ch, vkey;
    int32_t cycles;  // afterwards
  };
  for (const Key& k : {Key{"Escape", 27, ToolkitTypes::VKey::Escape, 3}, Key{"Return", 13, ToolkitTypes::VKey::Return, 7}}) {
    SCOPED_TRACE(k.name);
    Click(139);  // the editor's "Photometry" button
    if (!P::InPgfExtension) P::Show();
    ASSERT_TRUE(P::InPgfExtension);
    EnterDialog(P::kMaxCycles, 7);
    ModDialogLoop::ActiveDialogPtr = &P::Dialog;
    ModDialogLoop::ActiveTerminal = P::Dialog.terminal;
    ToolkitEvents::PostKeyDown(k.ch, k.vkey);
    Framework::Drain();
    EXPECT_FALSE(P::InPgfExtension);
    EXPECT_FALSE(P::Dialog.visible);
    EXPECT_EQ(wl->PhotoCycles, k.cycles);
  }
}

TEST_F(PhotometryPgfDialogTest, AdaptIsRefusedForOneOutputAndForACycleOfNoLength) {
  ChannelRecord* wl = PhotoChannel();
  Open();
  P::Show();
  ASSERT_TRUE(P::InPgfExtension);
  // One output: the alert, and the box is cleared.
  Channel(Sequence(1), 2)->DacKind = 0;
  EnterDialog(P::kAdaptMax, 1);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "\"Adapt to Maximal Length\" requires more than one DA-channel.");
  EXPECT_EQ(wl->PhotoAdaptLength, 0);
  EXPECT_TRUE(DItem(P::kMaxCycles)->enabled);
  // A cycle whose segments have no length gives no cycles and no adapt.
  Channel(Sequence(1), 2)->DacKind = 1;
  for (int32_t n = 1; n <= Tree::Entries(wl); ++n) StimTest::Seg(wl, n)->Duration = 0.0;
  wl->PhotoAdaptLength = 1;
  EXPECT_FALSE(P::CheckAllowAdapt(false));
  EXPECT_EQ(wl->PhotoAdaptLength, 0);
  wl->PhotoAdaptLength = 1;
  EXPECT_EQ(P::GetMaxCycles(Sequence(1), wl), 0);
}

// "Adapt to Maximal Sweep Length" ticked on the wavelength channel fills
// the longest other output, an ordinary one that carries no adapt flag of
// its own: 0.1 s over a cycle of two 5 ms segments is 10 cycles, and Expand
// then makes them.
TEST_F(PhotometryPgfDialogTest, AdaptFillsTheSweepOfTheOtherOutput) {
  ChannelRecord* wl = PhotoChannel();
  StimulationRecord* s = Sequence(1);
  s->SampleInterval = 1e-4;
  Photometry::Params.DeadTime = 0.001;
  while (Tree::Entries(wl) > 2) {
    void* last = Tree::Get(wl, Tree::Entries(wl));
    Tree::Delete(PoolTree(), last);
  }
  while (Tree::Entries(wl) < 2) AddSegment(s, wl);
  for (int32_t n = 1; n <= 2; ++n) {
    StimTest::Seg(wl, n)->Duration = 0.005;
    StimTest::Seg(wl, n)->Voltage = 330.0 + 50.0 * n;
  }
  ChannelRecord* amplifier = Channel(s, 2);
  amplifier->DacKind = 1;
  amplifier->DacChannel = 2;
  amplifier->OwnSegTime = true;
  while (Tree::Entries(amplifier) > 1) {
    void* last = Tree::Get(amplifier, Tree::Entries(amplifier));
    Tree::Delete(PoolTree(), last);
  }
  StimTest::Seg(amplifier, 1)->Duration = 0.1;
  ASSERT_EQ(amplifier->PhotoAdaptLength, 0);

  Open();
  P::Show();
  ASSERT_TRUE(P::InPgfExtension);
  EnterDialog(P::kAdaptMax, 1);
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().back();
  EXPECT_EQ(wl->PhotoAdaptLength, 1);
  EXPECT_EQ(wl->PhotoCycles, 10);
  EXPECT_EQ(DialogTypes::ValueAsReal(*DItem(P::kMaxCycles)), 10);
  EXPECT_EQ(amplifier->PhotoAdaptLength, 0) << "the other output keeps its own flag";

  ClickDialog(P::kExpand);
  EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().back();
  EXPECT_EQ(Tree::Entries(wl), 20) << "two segments for each of the 10 cycles";
}

TEST_F(PhotometryPgfDialogTest, PrimeBuildsTheImagingChannelsAndReadsThemBack) {
  Setup::Settings.ImagingKind = 1;
  Photometry::InitParams(Photometry::Params, 1);
  Sequence(1)->SampleInterval = 1e-4;
  Open();
  P::Show();
  ASSERT_TRUE(P::InPgfExtension);
  EXPECT_EQ(Title(), "Imaging Parameters");
  EXPECT_STREQ(P::Dialog.name, "ImagingWave");
  EXPECT_EQ(P::DialogHeight, 352);
  for (int32_t item : {P::kCancel, P::kPrime, P::kTruncate, P::kCheck, P::kExposureTime1, P::kWavelength2,
                       P::kBinIndex, P::kRoiNo})
    EXPECT_TRUE(Shown(item)) << item;
  EXPECT_FALSE(Shown(P::kDone)) << "Done only after an expansion";
  EXPECT_FALSE(Shown(P::kExpand));
  EXPECT_FALSE(DItem(P::kRoiNo)->enabled);
  // Exposure 1 of 0: the builder's alert, and the items show the sequence.
  P::Values.exposure[0] = 0.0;
  P::Values.cycles = 5;
  Alert::ClearMessages();
  ClickDialog(P::kPrime);
  EXPECT_FALSE(Alert::Messages().empty());
  Stim::ChannelRecord* camera = nullptr;
  int32_t position = 0;
  EXPECT_FALSE(P::GetTargetDASource(Sequence(1), CheckStim::kCameraTrigger, camera, position));
  EXPECT_EQ(P::Values.cycles, 1) << "read back from a sequence without imaging channels";
  // A whole set: the camera channel is built and expanded; Done replaces
  // Cancel.
  P::Values = {};
  P::Values.wavelength[0] = 340;
  P::Values.wavelength[1] = 380;
  P::Values.startWait = 0.01;
  P::Values.exposure[0] = P::Values.exposure[1] = 0.02;
  P::Values.readout = 0.05;
  P::Values.cycle = 0.2;
  P::Values.cycles = 3;
  P::Values.rois = 2;
  ClickDialog(P::kPrime);
  ASSERT_TRUE(P::GetTargetDASource(Sequence(1), CheckStim::kCameraTrigger, camera, position));
  EXPECT_EQ(P::TheDASource, camera);
  EXPECT_EQ(camera->PhotoCycles, 3);
  EXPECT_EQ(camera->RoiCount, 2);
  EXPECT_DOUBLE_EQ(P::Values.exposure[0], 0.02);
  EXPECT_TRUE(Shown(P::kDone));
  EXPECT_FALSE(Shown(P::kCancel));
  // Done hides the window; the editor clears the flag when it is active.
  ClickDialog(P::kDone);
  EXPECT_FALSE(P::Dialog.visible);
  EXPECT_FALSE(P::Dialog.cancelled);
}

TEST_F(PhotometryPgfDialogTest, AStoredSequenceOffersOnlyDoneAndRefusesItems) {
  Setup::Settings.ImagingKind = 1;
  Photometry::InitParams(Photometry::Params, 1);
  Sequence(1)->SampleInterval = 1e-4;
  ASSERT_TRUE(P::SetImagingParameters(Sequence(1), 340, 380, 0, 0.01, 0.02, 0.02, 0, 0.05, 0.2, false, 3, 2, 1, 0,
                                      true, false));
  Open();
  // The editor shows the sequence as one stored with a series.
  StimBase::State.ShowReplaySeq = true;
  StimBase::State.DataFile.Stimulation = Sequence(1);
  P::Show();
  ASSERT_TRUE(P::InPgfExtension);
  EXPECT_TRUE(Shown(P::kDone));
  for (int32_t item : {P::kPrime, P::kTruncate, P::kCancel, P::kCheck}) EXPECT_FALSE(Shown(item)) << item;
  EXPECT_EQ(P::Values.cycles, 3);
  EXPECT_EQ(P::Values.rois, 2);
  // The filter refuses every item but Done and Cancel.
  NotebookCapture::ClearLines();
  EXPECT_TRUE(P::Dialog.helpProc(P::kMaxCycles));
  EXPECT_FALSE(P::Dialog.helpProc(P::kDone));
  StimBase::State.ShowReplaySeq = false;
  StimBase::State.DataFile.Stimulation = nullptr;
  P::ShowingReplaySeq = false;
  StimBase::State.Acquiring = true;
  EXPECT_TRUE(P::Dialog.helpProc(P::kPrime));
  StimBase::State.Acquiring = false;
  StimBase::State.PoolReadOnly = true;
  EXPECT_TRUE(P::Dialog.helpProc(P::kPrime));
  StimBase::State.PoolReadOnly = false;
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"Cannot modify a stored pgf-template.",
                                             "Cannot modify pgf-templates: still executing or acquiring... ",
                                             "Cannot modify a read-only pgf-template."}));
}

TEST_F(PhotometryPgfDialogTest, WithoutAChannelTheWindowStaysClosed) {
  Open();
  PgfBase::ActiveChnIndex = 9;
  P::Show();
  EXPECT_EQ(Alert::Messages().back(), "No valid channel is selected.");
  EXPECT_FALSE(P::InPgfExtension);
}

}  // namespace

namespace {

// The binning list offers the modes the imaging application announces, with
// its labels, also when the window was made before the announcement.
TEST_F(PhotometryPgfDialogTest, TheBinningListOffersTheApplicationsModes) {
  Setup::Settings.ImagingKind = 1;
  Photometry::InitParams(Photometry::Params, 1);
  Sequence(1)->SampleInterval = 1e-4;
  Open();
  P::Show();
  ASSERT_TRUE(P::InPgfExtension);
  EXPECT_EQ(ListTexts(P::kBinIndex),
            (std::vector<std::string>{"      1", "      2", "      3", "      4", "      5"}));
  TvnComm::ModuleInit();
  TvnComm::InitModules();
  StimBase::State.LoginRequired = false;
  EXPECT_NE(Dispatch("ImagingUpdateBinningModes 2,1x1,2x2").find("Done"), std::string::npos);
  P::Show();
  EXPECT_EQ(ListTexts(P::kBinIndex), (std::vector<std::string>{"1x1", "2x2"}));
  EXPECT_STREQ(DItem(P::kBinIndex)->unit, "");
  // A window made after the announcement starts with the same list.
  P::Shutdown();
  P::Show();
  EXPECT_EQ(ListTexts(P::kBinIndex), (std::vector<std::string>{"1x1", "2x2"}));
  TvnComm::Close();
  TvnComm::InitModules();
}

// The window takes the configured dialog font (message 3) and colours
// (message 2) that the program broadcasts to its windows.
TEST_F(PhotometryPgfDialogTest, TheWindowFollowsFontAndColourBroadcasts) {
  PhotoChannel();
  Open();
  P::Show();
  ASSERT_TRUE(P::InPgfExtension);
  auto& s = Setup::Settings;
  const int16_t font = s.DialogFont, size = s.DialogFontSize;
  const auto button = s.ButtonRGB;
  const int16_t doneSize = DItem(P::kDone)->size;
  ASSERT_GT(doneSize, 0);
  s.DialogFont = static_cast<int16_t>(font + 3);
  s.DialogFontSize = static_cast<int16_t>(2 * DItem(0)->size);
  ModDialog::DoBroadcast(3);
  EXPECT_EQ(DItem(P::kDone)->font, font + 3);
  EXPECT_EQ(DItem(P::kDone)->size, 2 * doneSize);
  s.ButtonRGB = {0x1234, 0x5678, 0x9abc};
  ModDialog::DoBroadcast(2);
  EXPECT_EQ(DItem(P::kDone)->backColor.red, 0x1234);
  EXPECT_EQ(DItem(P::kDone)->backColor.green, 0x5678);
  EXPECT_EQ(DItem(P::kDone)->backColor.blue, 0x9abc);
  s.DialogFont = font;
  s.DialogFontSize = size;
  s.ButtonRGB = button;
}

// A refused Number of Segments goes back to the value last accepted, not to
// the one the window opened with.
TEST_F(PhotometryPgfDialogTest, RefusedSegmentCountGoesBackToTheLastAcceptedOne) {
  ChannelRecord* wl = PhotoChannel();
  Open();
  P::Show();
  ASSERT_TRUE(P::InPgfExtension);
  ASSERT_EQ(Tree::Entries(wl), 3);
  EnterDialog(P::kSegmentNo, 3);
  ASSERT_EQ(wl->PhotoCycleSegments, 3);
  Alert::ClearMessages();
  EnterDialog(P::kSegmentNo, 500);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "You have not defined enough segments yet!");
  EXPECT_EQ(wl->PhotoCycleSegments, 3);
  // Cancel still restores the value of the opening.
  P::DoCancel();
  EXPECT_EQ(wl->PhotoCycleSegments, 2);
}

// The Checking switch blinks only while it shows checking off: a read-only
// pool shows it set as "Read only", and it stays still.
TEST_F(PhotometryPgfDialogTest, TheCheckingSwitchBlinksOnlyWhileCheckingIsOff) {
  PhotoChannel();
  Open();
  uint8_t code = 0, character = 0, modifiers = 0;
  StimBase::State.PoolReadOnly = true;
  P::Show();
  ASSERT_TRUE(Shown(P::kCheck));
  EXPECT_STREQ(DItem(P::kCheck)->text, "Read only");
  P::BlinkTime = 0;
  P::AfterFilterEvent(code, character, modifiers);
  EXPECT_EQ(P::BlinkTime, 0.0);
  StimBase::State.PoolReadOnly = false;
  // Writable, checking off: the switch blinks.
  PgfBase::CheckingEnabled = false;
  P::Show();
  EXPECT_STREQ(DItem(P::kCheck)->text, "NOT Checking");
  P::BlinkTime = 0;
  P::AfterFilterEvent(code, character, modifiers);
  EXPECT_GT(P::BlinkTime, 0.0);
}

}  // namespace
