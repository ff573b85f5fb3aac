// Tool tips: the help file's version and font lines, entries set on their
// items, malformed lines skipped without losing the next entry, the file's
// last byte kept, long texts wrapped, and the hover window with its probe
// mode under a scripted mouse.
#include "ui/dialogs/HelpDialog.h"

#include <fstream>

#include "tests/base/FileFaults.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/windows/ANSIEvents.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;

class HelpTest : public AllKindsFixture {
 protected:
  bool Load(const std::string& text) {
    return HelpDialog::LoadBytes(text.data(), static_cast<int32_t>(text.size()), "Torvane.hlp");
  }
  void Hover(int item) {
    ANSIEvents::TheEvent.where = Middle(all.d.record, all.d[item]);
    HelpDialog::HandleHelp(KeyNone, 0, 0);
  }
};

TEST_F(HelpTest, VersionLinesFollowTheMacroVersion) {
  EXPECT_TRUE(Load("; help\rAll Switch; On; turns it on\r"));
  EXPECT_TRUE(Load("HELP-FILE 900\r; entries\rAll Switch; On; turns it on\r"));
  Alert::ClearMessages();
  EXPECT_FALSE(Load("HELP-FILE 920\rAll Switch; On; turns it on\r"));
  EXPECT_EQ(Alert::Messages().back(), "HelpFile - incorrect version.");
  // The version is the number at the start of the rest of the line; a
  // blank or a comment may follow it. A version line whose number cannot be
  // read (none, a word, digits run into a word or a comma) is refused, never
  // taken as version 0 or as the digits in front.
  struct Case {
    const char* line;
    bool combined;
    bool loads;
  };
  const Case cases[] = {
      {"HELP-FILE 900  \r", false, true},  // blanks after the number
      {"HELP-FILE 900; tool tips for release 9\r", false, true},
      {"HELP-FILE 900 (draft)\r", false, true},
      {"HELP-FILE 9OO\r", false, false},  // 9
      {"HELP-FILE 900k\r", false, false},  // 900000
      {"HELP-FILE 99999999999\r", false, false},
      {"HELP-FILE\r", false, false},
      {"HELP-FILE nine\r", false, false},
      {"HELP-FILE 900,5\r", false, false},
      {"HELP-FILE 900abc\r", false, false},
      {"HELP-FILE 9,00\r", false, false},
      {"HELP-FILE 0abc\r", false, false},
      {"HELP-FILE 0\r", false, true},  // version 0, without combined names
      {"HELP-FILE 920; combined\r", true, true},
      {"HELP-FILE\r", true, false},
      {"", true, false},
  };
  for (const Case& c : cases) {
    MacEnv::CombinedNames = c.combined;
    MacrosTools::InitModule();
    Alert::ClearMessages();
    // With combined names the entry's old-style reference names no item,
    // so only the version's verdict counts there.
    const bool loaded = Load(std::string(c.line) + (c.combined ? "All_Kinds_Switch" : "All Switch") + "; On; on\r");
    const bool refused = !Alert::Messages().empty() && Alert::Messages().back() == "HelpFile - incorrect version.";
    EXPECT_EQ(refused, !c.loads) << c.line << c.combined;
    if (!c.combined) {
      EXPECT_EQ(loaded, c.loads) << c.line;
    }
  }
  MacEnv::CombinedNames = false;
  MacrosTools::InitModule();
}


// A help file on disk, as the start loads it, whose version line holds no
// readable number: refused with "HelpFile - incorrect version." in the
// Notebook and as an alert, no entry is set, and the tool tips of the file
// loaded before keep their entries.
TEST_F(HelpTest, AVersionLineWithoutANumberRefusesTheFile) {
  const std::string path = TempFolder() + "version.hlp";
  const std::string entries = "All Switch;Switch;on\rAll Drag;Drag;the value\r";
  std::ofstream(path, std::ios::binary) << "All Check;Check;first\r";
  ASSERT_TRUE(HelpDialog::LoadFile(Strings::CStr::Of(path)));
  const int32_t checkIndex = all.d[kCheck].helpIndex;
  ASSERT_GT(checkIndex, 0);
  const std::string overlong(300, '9');
  const std::string numbers[] = {"", "abc", "9,00", "900,5", "900abc", "0abc", "+", overlong};
  for (const std::string& number : numbers) {
    SCOPED_TRACE(number.substr(0, 20));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "HELP-FILE " + number + "\r" + entries;
    for (int item : {kSwitch, kDrag}) all.d[item].helpIndex = 0;
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    EXPECT_FALSE(HelpDialog::LoadFile(Strings::CStr::Of(path)));
    EXPECT_FALSE(HelpDialog::FileLoaded());
    ASSERT_FALSE(Alert::Messages().empty());
    EXPECT_EQ(Alert::Messages().back(), "HelpFile - incorrect version.");
    ASSERT_FALSE(NotebookCapture::Lines().empty());
    EXPECT_EQ(NotebookCapture::Lines().back().text, "HelpFile - incorrect version.");
    EXPECT_EQ(all.d[kSwitch].helpIndex, 0);
    EXPECT_EQ(all.d[kDrag].helpIndex, 0);
    EXPECT_EQ(all.d[kCheck].helpIndex, checkIndex);
  }
  std::filesystem::remove(path);
}
TEST_F(HelpTest, EntriesAreSetOnTheirItems) {
  ASSERT_TRUE(Load("FONT: Geneva\r"
                   "All Switch;Switch;first\r"
                   "Nowhere Item;lost;line\r"
                   "All Drag;Drag;the value\r"
                   "All Switch;Switch;second\r"
                   "All Check;Check;ends without a line end"));
  EXPECT_GT(all.d[kDrag].helpIndex, 0);
  EXPECT_EQ(all.d[kSwitch].helpIndex, 3);  // the second entry replaces the first
  HelpDialog::Toggle();
  Hover(kCheck);
  ASSERT_TRUE(HelpDialog::WindowShown());
  EXPECT_EQ(HelpDialog::ShownTitle(), "Check");
  EXPECT_EQ(HelpDialog::ShownText(), "ends without a line end");
  Hover(kSwitch);
  EXPECT_EQ(HelpDialog::ShownText(), "second");
  // A comment line among the entries ends the reading.
  ASSERT_TRUE(Load("All OK; OK; fine\r; stop here\rAll Cancel; Cancel; never\r"));
  EXPECT_EQ(all.d[kCancel].helpIndex, 0);
  HelpDialog::Toggle();
}

// A help file gone, emptied, cut to half or damaged in its middle, loaded
// from its file: one missing or empty is refused with its alert and no tool
// tips are shown; the format has no end mark, so a file cut short gives the
// entries before the cut and a damaged one the entries as they read. The
// file is left as it was.
TEST_F(HelpTest, AFaultyHelpFileGivesOnlyWhatItHolds) {
  using filefaults::Fault;
  const std::string path = TempFolder() + "faulty.hlp";
  const std::string filler(120, 'x');
  const std::string good = "HELP-FILE 900\rAll Switch;Switch;" + filler + "\rAll Drag;Drag;" + filler +
                           "\rAll Check;Check;" + filler + "\r";
  struct Case {
    Fault fault;
    bool loads;
    const char* alert;  // "" none
    bool lastEntry;     // the entry at the end of the file is set
  };
  const Case cases[] = {
      {Fault::Missing, false, "Loading \"faulty.hlp\"", false},
      {Fault::Empty, false, "HelpFile - file is empty.", false},
      {Fault::CutShort, true, "", false},
      {Fault::Damaged, true, "", true},
      {Fault::Unreadable, false, "Loading \"faulty.hlp\"", false},  // a folder in its place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(filefaults::NameOf(c.fault));
    filefaults::Restore(path, good);
    const std::string onDisk = filefaults::Inject(path, c.fault);
    for (int item : {kSwitch, kDrag, kCheck}) all.d[item].helpIndex = 0;
    Alert::ClearMessages();
    EXPECT_EQ(HelpDialog::LoadFile(Strings::CStr::Of(path)), c.loads);
    EXPECT_EQ(HelpDialog::FileLoaded(), c.loads);
    if (c.alert[0] == 0) {
      EXPECT_TRUE(Alert::Messages().empty());
    } else {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().front().rfind(c.alert, 0), 0u) << Alert::Messages().front();
    }
    EXPECT_EQ(all.d[kSwitch].helpIndex > 0, c.loads);
    EXPECT_EQ(all.d[kCheck].helpIndex > 0, c.lastEntry);
    EXPECT_EQ(filefaults::Exists(path), c.fault != Fault::Missing);
    EXPECT_EQ(filefaults::Content(path), onDisk);
  }
  std::filesystem::remove_all(path);
}

TEST_F(HelpTest, LongTextsAreWrapped) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word ";
  ASSERT_TRUE(Load("All Edit; Edit; " + text + "\r"));
  int32_t width = 0, height = 0;
  HelpDialog::EntrySize(all.d[kEdit].helpIndex, width, height);
  EXPECT_GT(width, 144);
  EXPECT_LE(width, 400);
  EXPECT_GT(height, 28);
}

TEST_F(HelpTest, HoveringShowsAndProbeModeDescribesEveryItem) {
  ASSERT_TRUE(Load("All Switch;Switch;turns it on\r"));
  Hover(kSwitch);
  EXPECT_FALSE(HelpDialog::WindowShown());  // help is off
  HelpDialog::Toggle();
  Hover(kSwitch);
  ASSERT_TRUE(HelpDialog::WindowShown());
  EXPECT_EQ(HelpDialog::ShownTitle(), "Switch");
  // A key hides it; an item without an entry shows nothing.
  HelpDialog::HandleHelp(KeyCharacter, 'a', 0);
  EXPECT_FALSE(HelpDialog::WindowShown());
  Hover(kCancel);
  EXPECT_FALSE(HelpDialog::WindowShown());
  // The control key held: the probe describes any item.
  TE::PostKeyDown(0, 0x3B, TT::controlKey);
  TE::EventRecord e{};
  for (int i = 0; i < 10 && TE::QueuedInputs() > 0; ++i) TE::WaitNextEvent(0xFFFF, e, 0);
  ASSERT_EQ(ModDialog::KeyDown() & ModControl, ModControl);
  Hover(kCancel);
  ASSERT_TRUE(HelpDialog::WindowShown());
  EXPECT_EQ(HelpDialog::ShownTitle(), "All  Cancel (" + std::to_string(kCancel) + ")");
  EXPECT_EQ(HelpDialog::ShownText().rfind("x = ", 0), 0u);
  TE::PostKeyUp(0, 0x3B);
  for (int i = 0; i < 10 && TE::QueuedInputs() > 0; ++i) TE::WaitNextEvent(0xFFFF, e, 0);
  HelpDialog::Toggle();
}

// The first tool tip, which creates the window, stands 12 pixels right of
// and 4 below the mouse in its default size (144 by 28 at window scale 1),
// also under window scaling.
TEST_F(HelpTest, TheFirstTipStandsBesideTheMouseUnderWindowScaling) {
  for (const double factor : {1.0, 1.5}) {
    SCOPED_TRACE(factor);
    HelpDialog::Shutdown();
    HelpDialog::InitModule();
    ModDialog::Shutdown(all.d.record);
    MacEnv::ScreenFactor = factor;
    ASSERT_TRUE(OpenAllKinds(all));
    HelpDialog::Toggle();
    TE::PostKeyDown(0, 0x3B, TT::controlKey);  // the probe: no help file needed
    TE::EventRecord e{};
    for (int i = 0; i < 10 && TE::QueuedInputs() > 0; ++i) TE::WaitNextEvent(0xFFFF, e, 0);
    Hover(kOk);
    ASSERT_TRUE(HelpDialog::WindowShown());
    DialogRecord* tip = nullptr;
    for (DialogRecord* r = ModDialogTools::RootDialog.next; r != nullptr; r = r->next) {
      if (std::string(r->name) == "Tooltips") tip = r;
    }
    ASSERT_NE(tip, nullptr);
    int32_t top = 0, left = 0, height = 0, width = 0;
    ModDialog::GetWindowPos(*tip, top, left, height, width);
    const TT::Point mouse = ANSIEvents::TheEvent.where;
    EXPECT_EQ(left, mouse.h + 12);
    EXPECT_EQ(top, mouse.v + 4);
    EXPECT_EQ(width, factor == 1.0 ? 144 + 18 : 216 + 18);
    EXPECT_EQ(height, factor == 1.0 ? 28 : 42);
    TE::PostKeyUp(0, 0x3B);
    for (int i = 0; i < 10 && TE::QueuedInputs() > 0; ++i) TE::WaitNextEvent(0xFFFF, e, 0);
    HelpDialog::Toggle();
  }
}

}  // namespace
