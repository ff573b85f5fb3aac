// The protocol text file: saving the pool, reading it back, the reader's
// refusals and repairs, and pasting lines from the clipboard.
#include <string>
#include <vector>

#include "config/Setup.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "tests/protocols/ProtocolFixture.h"

namespace {

using namespace ProtBase;
using prottest::ReadFile;
using prottest::TempFolder;
using prottest::WriteFile;

// Lays out an event line as the writer does: the keyword padded with blanks to 32 columns, then
// the delay in brackets. P("Beep") is "Beep", 28 blanks and " ( 0.000s)", 42 characters in all. A
// keyword longer than 32 would be cut by the resize. The blank in front of the default delay
// belongs to the format.
std::string P(const std::string& keyword, const std::string& delay = " 0.000s") {
  std::string s = keyword;
  s.resize(32, ' ');
  return s + " (" + delay + ")";
}

// Takes the version from the code, so that these texts pass the version check after the number is
// raised. It ends its own line only; a text that needs the blank line before PROTOCOL adds another
// "\n".
std::string Header() { return "PROTOCOL-FILE " + std::to_string(ProtTree::VersionNumber) + "\n"; }

// Keeps a second tree, `loaded`, beside the base fixture's `tree`, `root` and `protocol`. The
// tests can so read a file while a pool is in use and check that the pool stays as it was.
class ProtocolFile : public prottest::ProtocolTest {
 protected:
  // `loaded` is still null here in a test that never read a file. The base fixture goes last, as
  // it was set up first.
  void TearDown() override {
    Tree::Shutdown(loaded);
    ProtocolTest::TearDown();
  }

  // Reads the text as a protocol file into a new tree.
  bool Load(const std::string& text, const std::string& name = "in.pro") {
    // Texts under the same name overwrite each other in the test's folder; a test passes a name of
    // its own where the name shows up in a message.
    const std::string path = TempFolder() + name;
    WriteFile(path, text);
    return LoadPath(path);
  }
  // Each read starts afresh: the tree of the read before is shut down, and notebook lines and
  // alerts are cleared, so that later checks see what this read reported. Records fetched through
  // LoadedProtocol or LoadedEvent must not be used after the next call, as their tree is gone.
  bool LoadPath(const std::string& path) {
    Tree::Shutdown(loaded);
    loaded = ProtTree::DefineTree();
    // Emptied before the read, so that a root found afterwards comes from this file and a failed
    // read can be told by null.
    loadedRoot = nullptr;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    return ProtASCII::Read(Strings::CStr::Of(path), loaded, loadedRoot);
  }
  // Saves the loaded pool and returns the file's text.
  std::string SaveLoaded(const std::string& name = "out.pro") {
    const std::string path = TempFolder() + name;
    // EXPECT and not ASSERT: a fatal assertion returns without a value and so does not compile in
    // a function that returns a string.
    EXPECT_TRUE(ProtASCII::Save(Strings::CStr::Of(path), loadedRoot));
    return ReadFile(path);
  }
  // Children are counted from 1, protocols under the root and events under their protocol. The
  // result is not checked for null, so the tests assert the number of entries first where it may
  // be in doubt.
  ProtocolRecord* LoadedProtocol(int32_t n) { return static_cast<ProtocolRecord*>(Tree::Get(loadedRoot, n)); }
  EventRecord* LoadedEvent(int32_t p, int32_t n) { return static_cast<EventRecord*>(Tree::Get(LoadedProtocol(p), n)); }

  // Looks for the text anywhere in any message since the last clearing. It does not show that the
  // message was the last one or the only one.
  static bool AlertSaid(const std::string& text) {
    for (const auto& m : Alert::Messages()) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }

  Tree::TreeDescriptor* loaded = nullptr;
  ProtRootRecord* loadedRoot = nullptr;
};

TEST_F(ProtocolFile, PoolIsWrittenInItsLayoutAndReadBackIdentical) {
  root->Version = ProtTree::VersionNumber;
  root->Modified = true;
  EventRecord* e = NewEvent();
  e->Kind = Repeat;
  ProtASCII::EventToString(*e);
  // The count here and the sequence name below are set after EventToString, and the expected text
  // still holds both: Save forms the lines from the records' fields.
  e->Params.Repeat.RepeatCount = 2;
  e = NewEvent();
  e->Kind = Sweep;
  e->Level = 1;
  ProtASCII::EventToString(*e);
  Strings::Assign(e->Params.Sequence.SequenceName, "IV");
  e = NewEvent();
  e->Kind = EndRepeat;
  // A closing event is kept on the level of the body it closes, here 1, but is written one step
  // further out: the expected text has END_REPEAT without indentation, while Sweep on the same
  // level gets three blanks.
  e->Level = 1;
  ProtASCII::EventToString(*e);
  auto* second = static_cast<ProtocolRecord*>(Tree::Create(tree, root));
  // 31 characters is the longest name the reader takes; the refusal cases below show that 32 is
  // too long.
  Strings::AssignStd(second->Name, std::string(31, 'N'));
  second->Position = 3;

  const std::string path = TempFolder() + "pool.pro";
  ASSERT_TRUE(ProtASCII::Save(Strings::CStr::Of(path), root));
  // A save that succeeds clears the mark; FailedSaveKeepsTheOldFile checks that a failed one
  // leaves it set.
  EXPECT_FALSE(root->Modified);
  // The first protocol has no position set and its header has no Position part; the second shows
  // the form with one. END_REPEAT stands alone, without padding or delay.
  const std::string expected = Header() + "\nPROTOCOL  \"P\"\n" + P("REPEAT") + ": 2 x 0.000s\n   " + P("Sweep") +
                               ": \"IV\",\"\",\"\"\nEND_REPEAT\n\nPROTOCOL  \"" + std::string(31, 'N') +
                               "\", Position=3\n";
  EXPECT_EQ(ReadFile(path), expected);

  ASSERT_TRUE(LoadPath(path));
  EXPECT_EQ(Tree::Entries(root), 2) << "a pool read beside the one in use leaves it whole";
  EXPECT_EQ(Tree::Entries(protocol), 3);
  EXPECT_FALSE(loadedRoot->Modified);
  EXPECT_EQ(loadedRoot->Version, ProtTree::VersionNumber);
  ASSERT_EQ(Tree::Entries(loadedRoot), 2);
  EXPECT_STREQ(LoadedProtocol(2)->Name, second->Name);
  EXPECT_EQ(LoadedProtocol(2)->Position, 3);
  EXPECT_EQ(LoadedEvent(1, 2)->Level, 1);
  // Saving what was read must give the same bytes again, which also covers fields that are not
  // compared one by one above.
  EXPECT_EQ(SaveLoaded(), expected);
  // Neither the read nor the second save had anything to report: LoadPath cleared the lines before
  // it read.
  EXPECT_TRUE(NotebookCapture::Lines().empty());
}

// A legal event can be longer than 255 characters: such a line is written
// and read back whole.
TEST_F(ProtocolFile, LongestEventLinesSurviveSaveAndLoad) {
  // The longest texts the fields are given here: two names of 31 characters, eight break keys and
  // a last text of 79. With the indentation of 3 and the 42 characters of P the line comes to 303
  // characters.
  const std::string line = "   " + P("Series") + ": avg=1000,adjust,\"" + std::string(31, 's') + "\",BreakKeys=\"" +
                           "CursorUp,CursorDown,CursorLeft,CursorRight,PageDown,Numeric0,Numeric1,Numeric2" + "\",\"" + std::string(31, 'l') + "\",\"" +
                           std::string(79, 'c') + "\"";
  // Guards the test's own purpose: if the line were shortened to 255 characters or less, the test
  // would pass without trying a long one.
  ASSERT_GT(line.size(), 255u);
  const std::string text = Header() + "\nPROTOCOL  \"P\"\n" + P("REPEAT") + ": 2 x 0.000s\n" + line + "\nEND_REPEAT\n";
  // The last alert is printed when the read fails; back() must not be called on an empty list,
  // hence the choice.
  ASSERT_TRUE(Load(text)) << (Alert::Messages().empty() ? "" : Alert::Messages().back());
  EXPECT_EQ(SaveLoaded(), text);
}

TEST_F(ProtocolFile, FilesTheReaderRefuses) {
  // Apart from the empty text each case is a small file with one reason for refusal. The first
  // keyword must be in capitals, a missing version number counts as a wrong one, and an empty file
  // gets the same message as a first line of 1100 blanks. The last text, "PROTOCOL-F" without a
  // line end, is reported as cut short and not as a wrong keyword.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "Protocol - format error: first line too long."},
      {"protocol-file 9\n\nPROTOCOL  \"P\"\n", "Protocol: file does not begin with \"PROTOCOL-FILE\"."},
      {"PROTOCOL-FILE 8\n\nPROTOCOL  \"P\"\n", "Protocol: wrong version number."},
      {"PROTOCOL-FILE\n\nPROTOCOL  \"P\"\n", "Protocol: wrong version number."},
      {Header(), "Protocol: no protocol found in file."},
      {Header() + P("Beep") + "\n", "Protocol: protocol name missing before event string."},
      {Header() + "PROTOCOL  \"" + std::string(32, 'n') + "\"\n", "Protocol: illegal protocol name."},
      {Header() + "PROTOCOL  \"\"\n", "Protocol: illegal protocol name."},
      {Header() + "PROTOCOL  \"A\"\nPROTOCOL  \"A\"\n", "Protocol - name is not unique: \"A\""},
      // A button slot that cannot be read never becomes "no slot" (the
      // first free button) or the whole part of a decimal.
      {Header() + "PROTOCOL  \"A\", Position=x\n" + P("Beep") + "\n", "Protocol: illegal position."},
      {Header() + "PROTOCOL  \"A\", Position=2.5\n", "Protocol: illegal position."},
      {Header() + "PROTOCOL  \"A\", Position=2,5\n", "Protocol: illegal position."},
      {Header() + "PROTOCOL  \"A\", Position=-2\n", "Protocol: illegal position."},
      {Header() + "PROTOCOL  \"A\", Position=" + std::string(30, '9') + "\n", "Protocol: illegal position."},
      {Header() + "PROTOCOL  \"A\"\n" + P("Beep") + std::string(1100, ' ') + "\n" + P("Beep") + "\n",
       "Reading Protocol: text overflow."},
      {std::string(1100, ' ') + "\n", "Protocol - format error: first line too long."},
      // cut off inside a line: in a header, in the first line
      {Header() + "\nPROTOCOL  \"A", "Protocol - format error: the file ends inside a line (cut short?)."},
      {Header().substr(0, 10), "Protocol - format error: the file ends inside a line (cut short?)."},
  };
  // Load clears the alerts, so a message from one case cannot satisfy the next. The case's text is
  // printed cut to 60 characters, as some texts run past 1000.
  for (const Case& c : cases) {
    EXPECT_FALSE(Load(c.text)) << c.text.substr(0, 60);
    EXPECT_TRUE(AlertSaid(c.message)) << c.text.substr(0, 60);
    // The pool in use is another tree: it stays as it was.
    ASSERT_EQ(Tree::Entries(root), 1);
    EXPECT_STREQ(static_cast<ProtocolRecord*>(Tree::Get(root, 1))->Name, "P");
  }
}

TEST_F(ProtocolFile, HeadersAndVersionsTheReaderAccepts) {
  // One text with several liberties: blanks before the keywords, "protocol" and "position" in
  // small letters, a name without quotes that ends at the comma, and version 1000 besides the
  // current one. "A" and "a" count as two names, where two times "A" is refused.
  ASSERT_TRUE(Load("  PROTOCOL-FILE 1000\n\n  protocol  A, position=2\nBeep: x\n\nPROTOCOL  \"a\"\n"));
  ASSERT_EQ(Tree::Entries(loadedRoot), 2);
  EXPECT_STREQ(LoadedProtocol(1)->Name, "A");
  EXPECT_EQ(LoadedProtocol(1)->Position, 2);
  EXPECT_STREQ(LoadedProtocol(2)->Name, "a");
  // The root carries the current version after the read, not the 1000 that stood in the file.
  EXPECT_EQ(loadedRoot->Version, ProtTree::VersionNumber);
  EXPECT_EQ(LoadedEvent(1, 1)->Kind, ProtBase::Beep) << "old macro lines are converted";
  // CR and CR LF line ends.
  ASSERT_TRUE(
      Load("PROTOCOL-FILE " + std::to_string(ProtTree::VersionNumber) + "\r\rPROTOCOL  \"P\"\r\n" + P("Beep") + "\r"));
  // The text mixes bare CR with CR LF in one file. The one event shows that neither the blank line
  // nor the end after the last CR turns into an event.
  EXPECT_EQ(Tree::Entries(LoadedProtocol(1)), 1);
}

TEST_F(ProtocolFile, OpenBlocksAreClosedBeforeTheNextProtocol) {
  const std::string text = Header() + "\nPROTOCOL  \"A\"\n" + P("IF") + "\n   " + P("REPEAT") + ": 2 x 0.000s\n      " +
                           P("Beep") + "\n\nPROTOCOL  \"B\"\n" + P("REPEAT") + ": 2 x 0.000s\n";
  ASSERT_TRUE(Load(text));
  ProtocolRecord* a = LoadedProtocol(1);
  // Three events from the text and two added closing events. The inner block is closed first:
  // EndRepeat on level 2, then EndIf on level 1.
  ASSERT_EQ(Tree::Entries(a), 5);
  EXPECT_EQ(LoadedEvent(1, 4)->Kind, EndRepeat);
  EXPECT_EQ(LoadedEvent(1, 4)->Level, 2);
  EXPECT_EQ(LoadedEvent(1, 5)->Kind, EndIf);
  EXPECT_EQ(LoadedEvent(1, 5)->Level, 1);
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "Protocol - 2 missing EndRep/EndIf, line[8]. ");
  EXPECT_EQ(Tree::Entries(LoadedProtocol(2)), 1) << "the last protocol keeps its open block";
}

TEST_F(ProtocolFile, FaultyLinesAreReportedWithTheirFileLineNumber) {
  ASSERT_TRUE(Load(Header() + "\nPROTOCOL  \"P\"\nBeep\n" + P("Beep") + "\nSweep ( 0.000s)\n", "faulty.pro"));
  EXPECT_EQ(Tree::Entries(LoadedProtocol(1)), 3) << "faulty lines stay as events";
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  const std::vector<std::string> expected = {"Protocol: " + TempFolder() + "faulty.pro",
                                             "   error in line[4] \"Beep\". ",
                                             "   error in line[6] \"Sweep ( 0.000s)\". "};
  EXPECT_EQ(lines, expected);
}

TEST_F(ProtocolFile, ChecksumCommentIsDroppedOnlyAtTheEnd) {
  // The same comment line is tried in two places: as the last line it leaves just the Beep, before
  // the Beep it is kept as an event of its own and the protocol has two.
  ASSERT_TRUE(Load(Header() + "\nPROTOCOL  \"P\"\n" + P("Beep") + "\n; CRC: 1234\n"));
  EXPECT_EQ(Tree::Entries(LoadedProtocol(1)), 1);
  ASSERT_TRUE(Load(Header() + "\nPROTOCOL  \"P\"\n; CRC: 1234\n" + P("Beep") + "\n"));
  EXPECT_EQ(Tree::Entries(LoadedProtocol(1)), 2);
}

TEST_F(ProtocolFile, MissingFileIsReportedAndLeavesNoRoot) {
  // A started program shows alerts; the state of a test run alone is zeroed.
  const bool alerts = StimBase::State.ShowAlerts;
  // Set for the one call and put back at once, before any check that could end the test.
  StimBase::State.ShowAlerts = true;
  EXPECT_FALSE(LoadPath(TempFolder() + "missing.pro"));
  StimBase::State.ShowAlerts = alerts;
  EXPECT_EQ(loadedRoot, nullptr);
  EXPECT_EQ(Tree::GetRoot(loaded), nullptr);
  EXPECT_TRUE(AlertSaid("Opening Protocol"));
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  const auto& line = NotebookCapture::Lines().front();
  EXPECT_TRUE(line.alert);
  EXPECT_EQ(line.text.substr(0, 3), "## ");
  // An alert line in the notebook is framed by "## " in front and " ## " behind, with the file
  // name in quotes inside.
  EXPECT_NE(line.text.find("missing.pro\". ## "), std::string::npos);
}

TEST_F(ProtocolFile, FailedSaveKeepsTheOldFile) {
  const std::string path = TempFolder() + "keep.pro";
  const std::string old = Header() + "\nPROTOCOL  \"Old\"\n";
  WriteFile(path, old);
  root->Version = ProtTree::VersionNumber;
  root->Modified = true;
  NewEvent();  // an Empty event is fine
  // The event that cannot be written stands behind one that can, so the save does not fail at its
  // first event.
  EventRecord* deep = NewEvent();
  deep->Kind = Beep;
  ProtASCII::EventToString(*deep);
  // Levels are indented by three blanks, so 400 levels would need 1200.
  deep->Level = 400;  // its indentation alone does not fit a line
  EXPECT_FALSE(ProtASCII::Save(Strings::CStr::Of(path), root));
  EXPECT_TRUE(AlertSaid("Saving Protocol: text overflow."));
  EXPECT_TRUE(root->Modified);
  EXPECT_EQ(ReadFile(path), old);
  // Searches for "keep.pro." with a dot at the end: the kept file itself does not match, a name
  // formed by adding an ending to it does.
  for (const auto& entry : std::filesystem::directory_iterator(TempFolder())) {
    EXPECT_EQ(entry.path().filename().string().find("keep.pro."), std::string::npos) << "no temporary file is left";
  }

  // Save does not go through LoadPath, so the alerts of the failed save above have to be cleared
  // by hand.
  Alert::ClearMessages();
  EXPECT_FALSE(ProtASCII::Save(Strings::CStr::Of(TempFolder() + "no/such/folder.pro"), root));
  EXPECT_TRUE(AlertSaid("Opening Protocol File"));
  EXPECT_FALSE(ProtASCII::Save("x.pro", nullptr));
  EXPECT_TRUE(AlertSaid("Save Protocol: root = NIL."));
}

// An amplifier event's probe part is kept only under a probe selector of
// at least two positions: with one position (or none) a file read and
// saved again loses it, whatever the line said.
TEST_F(ProtocolFile, ProbePartsSurviveOnlyASelectorOfTwoOrMorePositions) {
  // Three forms of the probe part: behind another setting, in front of one, and alone. In
  // `without` the other settings stay, and the third line keeps its ": " with nothing behind it.
  const std::string lines[] = {P("Amplifier") + ": C-fast, Probe-1", P("Amplifier") + ": Position-1, AutoFilter=On",
                               P("Amplifier") + ": NextPosition"};
  const std::string without[] = {P("Amplifier") + ": C-fast", P("Amplifier") + ": AutoFilter=On",
                                 P("Amplifier") + ": "};
  // `stripped` copies the header part while `text` holds nothing else; both then get their own
  // event lines.
  std::string text = Header() + "\nPROTOCOL  \"P\"\n", stripped = text;
  for (const std::string& l : lines) text += l + "\n";
  for (const std::string& l : without) stripped += l + "\n";
  struct Case {
    int16_t probes;
    bool kept;
  } cases[] = {{0, false}, {1, false}, {2, true}, {4, true}};
  const Setup::SettingsRecord saved = Setup::Settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probes);
    Setup::Settings.ActiveAmpl = 1;
    Setup::Settings.Probes = c.probes;
    ASSERT_TRUE(Load(text));
    // "Probe-1" is read as action 1 and "NextPosition" as action 3; with fewer than two positions
    // both become 0 on reading, before anything is saved.
    EXPECT_EQ(LoadedEvent(1, 1)->Params.Amplifier.AmplProbeAction, c.kept ? 1 : 0);
    EXPECT_EQ(LoadedEvent(1, 3)->Params.Amplifier.AmplProbeAction, c.kept ? 3 : 0);
    EXPECT_EQ(SaveLoaded(), c.kept ? text : stripped);
  }
  Setup::Settings = saved;
}

// Pasting works on the ProtBase globals and not on a tree passed in, so these tests point the
// globals at the base fixture's pool and look at the results there; `loaded` stays unused.
class Paste : public ProtocolFile {
 protected:
  void SetUp() override {
    // The base set-up comes first, since it makes the tree, root and protocol that the globals are
    // pointed at.
    ProtocolFile::SetUp();
    ProtBase::ProtocolTree = tree;
    ProtBase::ProtocolRoot = root;
    ProtBase::Protocol = protocol;
    ProtBase::Event = nullptr;
  }
  void TearDown() override {
    // The globals are reset before the base fixture takes down the tree they point into.
    ProtBase::ResetGlobals();
    (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
    ProtocolFile::TearDown();
  }
  static void Clip(const std::string& text) { ToolkitClipboard::PutText(text); }
};

TEST_F(Paste, EventsGoBehindTheCurrentEventOnItsLevel) {
  EventRecord* repeat = NewEvent();
  repeat->Kind = Repeat;
  ProtASCII::EventToString(*repeat);
  EventRecord* end = NewEvent();
  end->Kind = EndRepeat;
  end->Level = 1;
  ProtASCII::EventToString(*end);
  // An event behind the current one, so that the paste has to go into the middle of the list: the
  // pasted events become the third and fourth of five.
  NewEvent();
  ProtBase::Event = end;
  Clip(P("Beep") + "\r" + P("Wait") + ": Icon\r");
  ProtASCII::FromClipboard();
  ASSERT_EQ(Tree::Entries(protocol), 5);
  auto* beep = static_cast<EventRecord*>(Tree::Get(protocol, 3));
  EXPECT_EQ(beep->Kind, Beep);
  // The current event is a closing event on level 1; what follows it lies outside the block, one
  // level lower.
  EXPECT_EQ(beep->Level, 0);
  EXPECT_EQ(static_cast<EventRecord*>(Tree::Get(protocol, 4))->Kind, Wait);
  EXPECT_TRUE(root->Modified);
  EXPECT_EQ(ProtBase::LastEvent, 4) << "the list length follows the paste";
  EXPECT_EQ(ProtBase::Protocol, protocol);
}

TEST_F(Paste, ProtocolsAreAppendedAndFaultsNumberedAfterAHeader) {
  // The last line has no line end. In a file that is refused as cut short, in pasted text the line
  // is read as usual.
  Clip("Beep\r\rPROTOCOL  \"New\"\r" + P("Beep"));
  ProtASCII::FromClipboard();
  ASSERT_EQ(Tree::Entries(root), 2);
  EXPECT_STREQ(static_cast<ProtocolRecord*>(Tree::Get(root, 2))->Name, "New");
  EXPECT_EQ(Tree::Entries(Tree::Get(root, 2)), 1);
  ASSERT_GE(NotebookCapture::Lines().size(), 2u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "Pasted text:");
  EXPECT_EQ(NotebookCapture::Lines()[1].text, "   error in line[2] \"Beep\". ");
  EXPECT_EQ(ProtBase::Protocol, protocol) << "the current protocol does not change";
}

// Whole protocols pasted while the current event lies inside a REPEAT
// block: the new protocols are appended, and the current protocol gets no
// closing event (its block is closed by its own END_REPEAT).
TEST_F(Paste, ProtocolsPastedInsideALoopAddNoClosingEventToTheCurrentProtocol) {
  EventRecord* repeat = NewEvent();
  repeat->Kind = Repeat;
  ProtASCII::EventToString(*repeat);
  EventRecord* beep = NewEvent();
  beep->Kind = Beep;
  beep->Level = 1;
  ProtASCII::EventToString(*beep);
  EventRecord* end = NewEvent();
  end->Kind = EndRepeat;
  end->Level = 1;
  ProtASCII::EventToString(*end);
  ProtBase::Event = beep;
  // The pasted text starts with a header, so none of its events belongs to the current protocol,
  // although the current event is inside the loop.
  Clip("PROTOCOL  \"New\"\r" + P("Beep") + "\r");
  ProtASCII::FromClipboard();
  ASSERT_EQ(Tree::Entries(root), 2);
  EXPECT_EQ(Tree::Entries(Tree::Get(root, 2)), 1);
  EXPECT_EQ(Tree::Entries(protocol), 3) << "the current protocol keeps its three events";
  for (const auto& line : NotebookCapture::Lines()) EXPECT_EQ(line.text.find("missing EndRep/EndIf"), std::string::npos);
}

// Events pasted behind an IF or a REPEAT lie inside its block: they get
// the level of its body, as an event inserted there does. On the opener's
// own level an event behind a false IF would not be skipped with its branch.
TEST_F(Paste, EventsPastedBehindAnOpenerGoOnItsBodysLevel) {
  for (const uint8_t opener : {If, Repeat}) {
    SCOPED_TRACE(opener == If ? "IF" : "REPEAT");
    // The second round needs the block alone in the protocol, so the events of the first round are
    // deleted, one at a time from the front.
    while (Tree::Entries(protocol) > 0) {
      void* first = Tree::Get(protocol, 1);
      Tree::Delete(tree, first);
    }
    EventRecord* open = NewEvent();
    open->Kind = opener;
    ProtASCII::EventToString(*open);
    EventRecord* end = NewEvent();
    end->Kind = opener == If ? EndIf : EndRepeat;
    end->Level = 1;
    ProtASCII::EventToString(*end);
    // The opener itself is current, on level 0; the pasted Beep must go between it and its closing
    // event, on level 1.
    ProtBase::Event = open;
    Clip(P("Beep") + "\r");
    ProtASCII::FromClipboard();
    ASSERT_EQ(Tree::Entries(protocol), 3);
    const auto* beep = static_cast<EventRecord*>(Tree::Get(protocol, 2));
    ASSERT_EQ(beep->Kind, Beep);
    EXPECT_EQ(beep->Level, 1);
  }
}

// Events pasted inside the user's loop and followed by a header: the
// header closes the REPEAT that the pasted text opened, not the user's loop,
// which its own END_REPEAT still closes.
TEST_F(Paste, AHeaderClosesOnlyTheBlocksThePastedTextOpened) {
  EventRecord* repeat = NewEvent();
  repeat->Kind = Repeat;
  ProtASCII::EventToString(*repeat);
  EventRecord* beep = NewEvent();
  beep->Kind = Beep;
  beep->Level = 1;
  ProtASCII::EventToString(*beep);
  EventRecord* end = NewEvent();
  end->Kind = EndRepeat;
  end->Level = 1;
  ProtASCII::EventToString(*end);
  ProtBase::Event = beep;
  Clip(P("Wait") + ": Icon\r" + P("REPEAT") + ": 2 x 0.000s\r" + P("Beep") + "\r\rPROTOCOL  \"New\"\r" + P("Beep") + "\r");
  ProtASCII::FromClipboard();
  ASSERT_EQ(Tree::Entries(root), 2);
  EXPECT_EQ(Tree::Entries(Tree::Get(root, 2)), 1);
  // REPEAT, Beep, three pasted events, one closing event, the user's END_REPEAT.
  ASSERT_EQ(Tree::Entries(protocol), 7);
  // The pasted events start on level 1, that of the current Beep. The pasted REPEAT raises its own
  // Beep to 2, the closing event added for it is on 2 as well, and the user's END_REPEAT stays on
  // 1.
  const struct {
    uint8_t kind;
    int16_t level;
  } expected[] = {{Repeat, 0}, {Beep, 1}, {Wait, 1}, {Repeat, 1}, {Beep, 2}, {EndRepeat, 2}, {EndRepeat, 1}};
  for (int32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i + 1);
    const auto* e = static_cast<EventRecord*>(Tree::Get(protocol, i + 1));
    EXPECT_EQ(e->Kind, expected[i].kind);
    EXPECT_EQ(e->Level, expected[i].level);
  }
  // Compares the records themselves: an added END_REPEAT on level 1 would have passed the table
  // above.
  EXPECT_EQ(static_cast<EventRecord*>(Tree::Get(protocol, 7)), end) << "the user's own END_REPEAT closes the loop";
  // Pasted lines are counted as if a header stood in front: the header is line 6.
  bool said = false;
  for (const auto& line : NotebookCapture::Lines()) said = said || line.text == "Protocol - 1 missing EndRep/EndIf, line[6]. ";
  EXPECT_TRUE(said);
}

// A comment is kept on level 0 wherever it stands: events pasted behind a
// comment inside a loop take the level of the event before the comment.
TEST_F(Paste, EventsPastedBehindACommentStayInItsBlock) {
  // The first paste only builds the loop to work in: REPEAT, Beep, comment, END_REPEAT.
  Clip("PROTOCOL  \"Loop\"\r" + P("REPEAT") + ": 2 x 0.000s\r   " + P("Beep") + "\r   ;note\rEND_REPEAT\r");
  ProtASCII::FromClipboard();
  ASSERT_EQ(Tree::Entries(root), 2);
  auto* loop = static_cast<ProtocolRecord*>(Tree::Get(root, 2));
  ASSERT_EQ(Tree::Entries(loop), 4);
  auto* comment = static_cast<EventRecord*>(Tree::Get(loop, 3));
  ASSERT_EQ(comment->Kind, Comment);
  // A paste leaves the current protocol as it is, so the new one is made current by hand, with its
  // comment as the current event.
  ProtBase::Protocol = loop;
  ProtBase::Event = comment;
  Clip(P("Wait") + ": Icon\r");
  ProtASCII::FromClipboard();
  ASSERT_EQ(Tree::Entries(loop), 5);
  const auto* wait = static_cast<EventRecord*>(Tree::Get(loop, 4));
  ASSERT_EQ(wait->Kind, Wait);
  // The level comes from the Beep before the comment; the comment's own level 0 would have put
  // Wait outside the loop.
  EXPECT_EQ(wait->Level, 1);
  EXPECT_EQ(static_cast<EventRecord*>(Tree::Get(loop, 5))->Kind, EndRepeat);
}

TEST_F(Paste, WithoutACurrentProtocolNothingIsPasted) {
  ProtBase::Protocol = nullptr;
  // Cleared first, so that the check below shows the refused paste did not set it.
  root->Modified = false;
  Clip(P("Beep"));
  ProtASCII::FromClipboard();
  EXPECT_TRUE(AlertSaid("Protocol: could not allocate event record."));
  EXPECT_FALSE(root->Modified);
  // A missing tree is reported with a message of its own, so the first alert need not be cleared
  // before this second try.
  ProtBase::ProtocolTree = nullptr;
  ProtASCII::FromClipboard();
  EXPECT_TRUE(AlertSaid("Paste Protocol: tree = NIL."));
}

}  // namespace

