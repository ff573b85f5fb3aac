#include "ui/windows/TermWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "base/Buffer.h"
#include "base/IOBytes.h"
#include "ui/windows/Shell.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "ui/windows/Alert.h"
#include "ui/windows/EditMenus.h"
#include "ui/windows/Printer.h"
#include "records/StimBase.h"
#include "remote/BatchComm.h"
#include "tests/base/SmallDisk.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/windows/TermIO.h"

namespace {

using V = std::vector<std::string>;

// The Notebook window on a headless screen, with its menu; the shell's
// buffers are made as at start-up.
class NotebookWindowTest : public edittest::EditorFixture {
 protected:
  void SetUp() override {
    edittest::EditorFixture::SetUp();
    ASSERT_TRUE(Shell::InitializeVariables());
    TermWindow::ModuleInit();
    TermWindow::InitModule();
    TermIO::InitModule();
    ModMenus::InitModule();
    ModWindow::WindowParameters p;
    p.top = 60;
    p.left = 40;
    p.bottom = 400;
    p.right = 600;
    p.fontNumber = 22;
    p.fontSize = 10;
    TermWindow::Install(p, true);
    TermWindow::CreateMenu();
    TermWindow::InstallMenu(false, false);
    ASSERT_NE(TermWindow::Terminal, nullptr);
    TermWindow::ClearingEnabled = false;
    Alert::ClearMessages();
    dir = std::filesystem::temp_directory_path() / ("notebook_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    EditUtility::CloseBufferWindow(Shell::List);
    EditState::ListConsole = nullptr;
    TermWindow::InitModule();
    ModMenus::InitModule();
    edittest::EditorFixture::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }
  static V Notebook() {
    V out;
    char line[300];
    for (int32_t i = 1; i <= BufferText::RecordCount(Shell::List); ++i) {
      BufferText::Get(Shell::List, i, line);
      out.emplace_back(line);
    }
    return out;
  }
  static void SetNotebook(const V& lines) {
    BufferText::Remove(Shell::List, 1, BufferText::RecordCount(Shell::List));
    for (const std::string& s : lines) BufferText::Append(Shell::List, Strings::CStr::Of(s));
  }
  static std::string FileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  std::filesystem::path dir;
};

TEST_F(NotebookWindowTest, SavedFilesRoundTripWithTheirBytes) {
  SetNotebook({"first 5 \xB5V", "", "R = 10 M\xBD"});
  TermIO::WriteString("pending");  // flushed by the save
  char name[256];
  Strings::AssignStd(name, Path("log"));
  ASSERT_TRUE(TermWindow::StoreNotebook(name));
  EXPECT_EQ(std::string(name), Path("log.txt"));
  // A text file for people: "µ" and "Ω" in UTF-8.
  EXPECT_EQ(FileText(Path("log.txt")), "first 5 \xC2\xB5V\n\nR = 10 M\xCE\xA9\npending\n");
  // A name with any extension keeps it.
  Strings::AssignStd(name, Path("log.dat"));
  ASSERT_TRUE(TermWindow::StoreNotebook(name));
  EXPECT_TRUE(std::filesystem::exists(Path("log.dat")));
  // Reading it back (not merging) gives an empty line and the lines.
  SetNotebook({"other"});
  ASSERT_TRUE(TermWindow::Revert(Strings::CStr::Of(Path("log.txt")), false));
  EXPECT_EQ(Notebook(), (V{"", "first 5 \xB5V", "", "R = 10 M\xBD", "pending"}));
}

TEST_F(NotebookWindowTest, ClearWhenSavedClearsAndAppendsToTheSameFileLater) {
  TermWindow::ClearWhenSaved();
  EXPECT_TRUE(TermWindow::ClearingEnabled);
  EXPECT_TRUE(ModMenus::GetItemChecked(TermWindow::Menu, TermWindow::iClearEnable));
  SetNotebook({"one"});
  char name[256];
  Strings::AssignStd(name, Path("keep.txt"));
  ASSERT_TRUE(TermWindow::StoreNotebook(name));
  const V cleared = Notebook();
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_EQ(cleared[0].size(), std::string("10-Dec-2026 14:38:28").size());
  EXPECT_EQ(cleared[1], "");
  TermIO::WriteLine("two");
  ASSERT_TRUE(TermWindow::StoreNotebook(name));
  const std::string text = FileText(Path("keep.txt"));
  EXPECT_EQ(text.rfind("one\n", 0), 0u) << text;  // the first save's line is still there
  EXPECT_NE(text.find("two\n"), std::string::npos);
  // A failed save leaves the Notebook unchanged.
  SetNotebook({"stays"});
  Strings::AssignStd(name, Path("no/such/folder/x.txt"));
  EXPECT_FALSE(TermWindow::StoreNotebook(name));
  EXPECT_EQ(Notebook(), V{"stays"});
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back().rfind("Saving Failed:", 0), 0u);
}

// Lines that a save with "Clear when Saved" cleared from memory stay in
// that file through later saves to it, once each, also after the clearing
// was switched off; a file read into the Notebook is its text again.
TEST_F(NotebookWindowTest, LinesClearedBySavingStayInTheFileOnceAfterClearingIsOff) {
  char name[256];
  Strings::AssignStd(name, Path("log.txt"));
  TermWindow::ClearWhenSaved();
  SetNotebook({"one"});
  ASSERT_TRUE(TermWindow::StoreNotebook(name));
  const std::string dateLine = Notebook()[0];
  TermWindow::ClearWhenSaved();  // off again
  ASSERT_FALSE(TermWindow::ClearingEnabled);
  TermIO::WriteLine("two");
  ASSERT_TRUE(TermWindow::StoreNotebook(name));
  EXPECT_EQ(FileText(Path("log.txt")), "one\n" + dateLine + "\n\ntwo\n");
  TermIO::WriteLine("three");
  char alias[256];  // the same file by another spelling of its path
  Strings::AssignStd(alias, (dir / "." / "log.txt").string());
  ASSERT_TRUE(TermWindow::StoreNotebook(alias));
  EXPECT_EQ(FileText(Path("log.txt")), "one\n" + dateLine + "\n\ntwo\nthree\n");
  // Read back in place of the Notebook, the file is saved as the Notebook holds it.
  ASSERT_TRUE(TermWindow::Revert(name, false));
  ASSERT_TRUE(TermWindow::StoreNotebook(name));
  EXPECT_EQ(FileText(Path("log.txt")), "\none\n" + dateLine + "\n\ntwo\nthree\n");
}

// A save of the Notebook that the disk refuses, full or read-only, both as a
// save that replaces the file and as one that appends after "Clear when
// Saved": "Saving Failed:" with the file layer's reason, the Notebook as it
// was, and the file as the last save left it (never emptied, nothing of the
// failed save behind it). Once the disk takes it again the same save
// succeeds and holds every line once.
TEST_F(NotebookWindowTest, ASaveTheDiskRefusesKeepsTheNotebookAndTheLastSavedFile) {
  struct Case {
    const char* what;
    bool full;  // else read-only
    bool clearing;
    const char* reason;
  };
  const Case cases[] = {
      {"replacing, full disk", true, false, "disk full"},
      {"replacing, read-only folder", false, false, "disk is write protected"},
      {"appending, full disk", true, true, "disk full"},
      {"appending, read-only folder", false, true, "disk is write protected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string disk = Path(c.full ? "full" : "locked");
    smalldisk::SmallDisk small;
    std::string why;
    if (!small.Mount(disk, "64k", why)) GTEST_SKIP() << why << ": the disk faults are not made";
    if (TermWindow::ClearingEnabled != c.clearing) TermWindow::ClearWhenSaved();
    char name[256];
    Strings::AssignStd(name, disk + "/notes.txt");
    SetNotebook({"one"});
    ASSERT_TRUE(TermWindow::StoreNotebook(name));
    const std::string good = FileText(name);
    V lines = Notebook();
    for (int i = 0; i < 400; ++i) lines.push_back("line " + std::to_string(i) + " of a long afternoon at the rig");
    SetNotebook(lines);
    std::string filler;
    if (c.full) {
      filler = small.Fill();
    } else {
      ASSERT_TRUE(small.SetReadOnly(true, why)) << why;
    }
    Alert::ClearMessages();
    EXPECT_FALSE(TermWindow::StoreNotebook(name));
    ASSERT_FALSE(Alert::Messages().empty());
    EXPECT_EQ(Alert::Messages().back().rfind("Saving Failed:", 0), 0u) << Alert::Messages().back();
    EXPECT_NE(Alert::Messages().back().find(c.reason), std::string::npos) << Alert::Messages().back();
    EXPECT_EQ(Notebook(), lines);
    EXPECT_EQ(FileText(name), good);
    if (c.full) {
      std::filesystem::remove(filler);
    } else {
      ASSERT_TRUE(small.SetReadOnly(false, why)) << why;
    }
    ASSERT_TRUE(TermWindow::StoreNotebook(name));
    const std::string text = FileText(name);
    const std::string expected = (c.clearing ? good : std::string()) + [&] {
      std::string all;
      for (const std::string& l : lines) all += l + "\n";
      return all;
    }();
    EXPECT_EQ(text, expected);
    if (TermWindow::ClearingEnabled) TermWindow::ClearWhenSaved();
    small.Unmount();
  }
}

TEST_F(NotebookWindowTest, MergeWrapsLongLinesAndNamesTheFile) {
  std::ofstream(Path("m.txt"), std::ios::binary) << std::string(300, 'w') << "\r\nshort\n";
  SetNotebook({"before"});
  Strings::AssignStd(TermWindow::MergeName, Path("m.txt"));
  ASSERT_TRUE(TermWindow::Revert(TermWindow::MergeName, true));
  EXPECT_EQ(Notebook(), (V{"before", "", "Merged file: " + Path("m.txt"), std::string(127, 'w'),
                           std::string(127, 'w'), std::string(46, 'w'), "short"}));
  EXPECT_FALSE(TermWindow::Revert(Strings::CStr::Of(Path("missing.txt")), true));
}

// A saved line of characters outside ASCII (two bytes each in the file)
// comes back as it was written, wrapped by characters, not by bytes: no
// wrap cuts a character in two and leaves its bytes as other characters.
TEST_F(NotebookWindowTest, SavedNonAsciiLinesReadBackAsWritten) {
  const std::string mu(300, '\xB5');
  SetNotebook({mu, "R = 10 M\xBD"});
  char name[256];
  Strings::AssignStd(name, Path("mu.txt"));
  ASSERT_TRUE(TermWindow::StoreNotebook(name));
  SetNotebook({"other"});
  ASSERT_TRUE(TermWindow::Revert(Strings::CStr::Of(Path("mu.txt")), false));
  EXPECT_EQ(Notebook(), (V{"", std::string(127, '\xB5'), std::string(127, '\xB5'), std::string(46, '\xB5'),
                           "R = 10 M\xBD"}));
  // A merge reads it the same way; an older file in the program's own
  // bytes is still taken as it is.
  std::ofstream(Path("old.txt"), std::ios::binary) << "5 \xB5V\r\n";
  SetNotebook({});
  Strings::AssignStd(TermWindow::MergeName, Path("mu.txt"));
  ASSERT_TRUE(TermWindow::Revert(TermWindow::MergeName, true));
  Strings::AssignStd(TermWindow::MergeName, Path("old.txt"));
  ASSERT_TRUE(TermWindow::Revert(TermWindow::MergeName, true));
  EXPECT_EQ(Notebook(), (V{"", "Merged file: " + Path("mu.txt"), std::string(127, '\xB5'), std::string(127, '\xB5'),
                           std::string(46, '\xB5'), "R = 10 M\xBD", "", "Merged file: " + Path("old.txt"),
                           "5 \xB5V"}));
}

// Output into a full Notebook drops its oldest line: what the user types,
// selects and undoes there stays on the text it was on.
TEST_F(NotebookWindowTest, OutputIntoAFullNotebookKeepsTheEditorOnItsText) {
  TermWindow::SetMaxLength(100);
  V lines;
  for (int i = 1; i <= 100; ++i) lines.push_back("line " + std::to_string(i));
  SetNotebook(lines);
  auto event = [](uint8_t code, uint8_t character) {
    uint8_t modifiers = 0;
    TermWindow::ProcessEvent(code, character, modifiers);
  };
  event(53, 0);  // activated
  EditDisplay::MoveCursor(50, 8);  // behind "line 50"
  event(2, 'a');
  TermIO::WriteLine("output");
  event(2, 'b');
  EXPECT_EQ(Notebook()[48], "line 50ab");
  EXPECT_EQ(Notebook()[49], "line 51");
  ModMenus::ProcessMenuKey('Z');  // Undo
  EXPECT_EQ(Notebook()[48], "line 50");
  // A selection keeps its text.
  EditDisplay::MoveCursor(60, 1);
  EditKeys::Select(1);
  EditDisplay::MoveCursor(60, 8);
  TermIO::WriteLine("more output");
  ModMenus::ProcessMenuKey('C');  // Copy
  BufferText::TextBuffer paste = Buffer::Lookup("Edit.Paste");
  ASSERT_NE(paste, nullptr);
  char copied[32] = {};
  BufferText::Get(paste, 1, copied);
  EXPECT_STREQ(copied, "line 61");  // line 60 held "line 61" when it was selected
}

TEST_F(NotebookWindowTest, BundleAppendAndLoad) {
  SetNotebook({"a", "b"});
  TermIO::WriteString("partial");  // belongs to what is appended
  IOBase::ByteFile file;
  ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(Path("bundle.dat")), nullptr,
                            IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, file));
  char header[16] = "bundle header";
  int32_t length = 16;
  ASSERT_TRUE(IOBytes::Write(file, length, header));
  ASSERT_TRUE(TermWindow::AppendNotebook(file, 16, length));
  EXPECT_EQ(length, 12);  // "a\nb\npartial\n"
  ASSERT_TRUE(TermWindow::LoadNotebook(file, 16, length));
  EXPECT_EQ(Notebook(), (V{"", "a", "b", "partial"}));
  EXPECT_FALSE(TermWindow::LoadNotebook(file, 16, 0));
  EXPECT_EQ(Notebook(), V{""});
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_TRUE(IOBytes::Close(file));
}

int64_t largestRequest = 0;
void* Watched(int64_t size) {
  largestRequest = std::max(largestRequest, size);
  return size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
}
void Release(void* block, int64_t) { std::free(block); }

// A Notebook length or place that lies outside the file is refused before
// any memory is asked for it (the buffer heap would keep such a block).
TEST_F(NotebookWindowTest, BundleLengthsOutsideTheFileAreRefusedBeforeAllocating) {
  IOBase::ByteFile file;
  ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(Path("bundle.dat")), nullptr,
                            IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, file));
  std::string bytes = std::string(16, 'h') + "a\nb\n";
  int32_t length = static_cast<int32_t>(bytes.size());
  ASSERT_TRUE(IOBytes::Write(file, length, bytes.data()));
  struct Case {
    int32_t position, length;
  };
  Buffer::SetSystemAllocator(Watched, Release);
  for (const Case& c : {Case{16, 0x7FFFFFF0}, Case{16, 5}, Case{-4, 4}, Case{0x7FFFFFF0, 0x7FFFFFF0}}) {
    largestRequest = 0;
    Alert::ClearMessages();
    EXPECT_FALSE(TermWindow::LoadNotebook(file, c.position, c.length)) << c.position << " " << c.length;
    EXPECT_LT(largestRequest, 1 << 24) << c.length;
    ASSERT_EQ(Alert::Messages().size(), 1u);
    EXPECT_EQ(Alert::Messages()[0], "Loading notebook from file failed");
  }
  Buffer::SetSystemAllocator(nullptr, nullptr);
  EXPECT_TRUE(TermWindow::LoadNotebook(file, 16, 4));
  EXPECT_EQ(Notebook(), (V{"", "a", "b"}));
  EXPECT_TRUE(IOBytes::Close(file));
}

TEST_F(NotebookWindowTest, MenuLengthAndLineNumbers) {
  EXPECT_EQ(TermWindow::GetMaxLength(), 20000);
  char text[80];
  ModMenus::GetItemText(TermWindow::Menu, TermWindow::iLength, text);
  EXPECT_STREQ(text, "Set Length... (20000)");
  TermWindow::SetMaxLength(100);
  ModMenus::GetItemText(TermWindow::Menu, TermWindow::iLength, text);
  EXPECT_STREQ(text, "Set Length... (100)");
  EXPECT_EQ(TermWindow::iZoomOut, 14);
  const bool numbers = EditState::ShowLineNumbers;
  TermWindow::ShowLineNumber();
  EXPECT_NE(EditState::ShowLineNumbers, numbers);
  EXPECT_EQ(ModMenus::GetItemChecked(TermWindow::Menu, TermWindow::iLineNumbers), EditState::ShowLineNumbers);
  TermWindow::ShowLineNumber();
  // Choosing Clear from the menu.
  SetNotebook({"x", "y"});
  ModMenus::ExecuteMenuProc(TermWindow::Menu, TermWindow::iClear);
  EXPECT_EQ(Notebook().size(), 2u);
  EXPECT_EQ(Notebook()[1], "");
}

TEST_F(NotebookWindowTest, EventsFunctionKeysCloseAndHiddenOutput) {
  uint8_t code = 29, ch = 0, mods = 0;  // F5
  SetNotebook({"a"});
  TermWindow::ProcessEvent(code, ch, mods);
  EXPECT_EQ(Notebook(), V{"a"});
  code = 60;  // the close box hides the window
  TermWindow::ProcessEvent(code, ch, mods);
  EXPECT_FALSE(TermWindow::Visible);
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(ModWindow::GetMacWindow(TermWindow::Window)));
  TermIO::WriteLine("while hidden");
  TermWindow::DoOpen();
  EXPECT_TRUE(TermWindow::Visible);
  EXPECT_EQ(Notebook().back(), "while hidden");
  // Replacing the last line in place.
  TermWindow::ReplaceLastLine("progress 50%");
  EXPECT_EQ(Notebook().back(), "progress 50%");
}

TEST_F(NotebookWindowTest, WindowPositionAndTitle) {
  TermWindow::SetWindowPos(100, 120, 0, 0);
  ModWindow::WindowParameters p;
  TermWindow::GetWindowParameters(p);
  EXPECT_EQ(p.top, 100);
  EXPECT_EQ(p.left, 120);
  EXPECT_EQ(p.bottom - p.top, 340);
  EXPECT_EQ(p.right - p.left, 560);
  TermWindow::SetTitle("My Notebook");
  EXPECT_STREQ(Shell::ListTitle, "My Notebook");
  TermWindow::SetDefaultTitle();
  EXPECT_EQ(std::string(Shell::ListTitle).rfind("Notebook_", 0), 0u);
}

}  // namespace

namespace {

TEST_F(NotebookWindowTest, ScrollBarsScrollTheNotebook) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 200; ++i) lines.push_back("entry " + std::to_string(i));
  SetNotebook(lines);
  TermWindow::ToFront();
  EditUtility::SetupBuffer(Shell::List, true, true, true);
  uint8_t k = 0, c = 0, m = 0;
  for (int i = 0; i < 5; ++i) ANSITerm::NextEvent(TermWindow::Terminal, k, c, m);
  const int32_t bottom = EditState::FirstLine;
  ASSERT_GT(bottom, 100);  // showing the end
  ToolkitControls::ControlRef bar = TermWindow::Terminal->verticalScrollBar;
  ASSERT_NE(bar, nullptr);
  const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(ModWindow::GetMacWindow(TermWindow::Window));
  ToolkitEvents::PostClick(ToolkitTypes::Point{static_cast<int16_t>(content.top + bar->rect.top + 8),
                                               static_cast<int16_t>(content.left + bar->rect.left + 8)});
  for (int i = 0; i < 5; ++i) {
    if (ANSITerm::NextEvent(TermWindow::Terminal, k, c, m)) TermWindow::ProcessEvent(k, c, m);
  }
  EXPECT_EQ(EditState::FirstLine, bottom - 1);  // the up arrow scrolled one line
}

}  // namespace

namespace {

// Ink (non-white pixels) of a terminal row (0-based) between two x positions
// of the Notebook window's port.
int RowInk(int32_t row, int32_t fromX, int32_t toX) {
  ANSITerm::Terminal* term = TermWindow::Terminal;
  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(term->window);
  const int32_t top = term->top + row * term->lineHeight;
  int ink = 0;
  for (int32_t v = top; v < top + term->lineHeight; ++v)
    for (int32_t h = fromX; h < toX; ++h)
      ink += ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)) != 0xFFFFFF;
  return ink;
}

// A line written in pieces is placed piece by piece on the character grid,
// and drawn whole when the window is drawn again: after a new font from the
// window parameters (as a settings file gives it) the grid must follow the
// font, or the pieces land beside the whole line and its end shows twice.
TEST_F(NotebookWindowTest, LinesWrittenInPiecesAreDrawnOnceAfterAFontChange) {
  for (int16_t size : {14, 9}) {
    SCOPED_TRACE(size);
    ModWindow::WindowParameters p;
    ModWindow::GetWindowParameters(TermWindow::Window, p);
    p.fontSize = size;
    ModWindow::SetWindowParameters(TermWindow::Window, p);
    ANSITerm::Terminal* term = TermWindow::Terminal;
    int32_t whole = 0, letter = 0;
    {
      ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
      ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(term->window));
      ToolkitDraw::TextFont(p.fontNumber);
      ToolkitDraw::TextSize(size);
      whole = ToolkitDraw::StringWidth("signature: DAT1");
      letter = ToolkitDraw::CharWidth('M');
      ToolkitDraw::SetPort(saved);
    }
    EXPECT_EQ(term->charWidth, letter);
    TermIO::WriteString("signature: ");
    TermIO::WriteString("DAT1");
    TermIO::WriteLn();
    int32_t row = 0, column = 0;
    ANSITerm::GetCUP(term, row, column);
    const int32_t r = row - 1;
    EXPECT_GT(RowInk(r, term->left, term->left + whole), 0);
    EXPECT_EQ(RowInk(r, term->left + whole + 1, term->textRect.right), 0);
    // Drawn again whole from the Notebook's text: the same pixels.
    TermWindow::ToFront();
    EditUtility::SetupBuffer(Shell::List, true, true, true);
    uint8_t k = 0, c = 0, m = 0;
    for (int i = 0; i < 5; ++i) ANSITerm::NextEvent(term, k, c, m);
    ASSERT_EQ(EditState::Console, term);
    const int32_t shown = BufferText::RecordCount(Shell::List) - EditState::FirstLine;
    ASSERT_GE(shown, 0);
    EXPECT_GT(RowInk(shown, term->left, term->left + whole), 0);
    EXPECT_EQ(RowInk(shown, term->left + whole + 1, term->textRect.right), 0);
    TermIO::WriteLine("");
  }
}

}  // namespace

namespace {

// Ink of each terminal row across the text area.
std::vector<int> RowsInk() {
  ANSITerm::Terminal* term = TermWindow::Terminal;
  int32_t rows = 0, columns = 0;
  ANSITerm::GetSize(term, rows, columns);
  std::vector<int> ink;
  for (int32_t r = 0; r < rows; ++r) ink.push_back(RowInk(r, term->left, term->textRect.right));
  return ink;
}

// A window over the Notebook goes away while lines are written (a message
// answered during the start, a file chosen): the Notebook is drawn again
// from its text. The lines written after that must show once and in order,
// as a drawing of the Notebook's end shows them, also the line that was
// being written at the time.
TEST_F(NotebookWindowTest, LinesWrittenAfterARedrawShowOnceInOrder) {
  ModWindow::WindowParameters p;
  ModWindow::GetWindowParameters(TermWindow::Window, p);
  p.bottom = static_cast<int16_t>(p.top + 92);
  ModWindow::SetWindowParameters(TermWindow::Window, p);
  for (int i = 1; i <= 9; ++i) TermIO::WriteLine(Strings::CStr::Of("line number " + std::to_string(i)));
  TermIO::WriteString("Welcome to ");
  ANSITerm::Terminal* term = TermWindow::Terminal;
  ASSERT_NE(term->updateProc, nullptr);
  term->updateProc(term);  // the redraw of the window's update event
  TermIO::WriteString("Torvane");
  TermIO::WriteLine(" - v1");
  TermIO::WriteLn();
  TermIO::WriteLine("Configuration file: none");
  const std::vector<int> written = RowsInk();
  TermWindow::Update();  // drawn again from the text, at its end
  EXPECT_EQ(written, RowsInk());
  const V lines = Notebook();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Welcome to Torvane - v1"), 1);
}

}  // namespace

namespace {

// The start writes its first lines into the root window, which the
// Notebook then takes over with the settings' size and font: the lines
// already there are drawn again in the new font, and the lines after them
// follow on, as a drawing of the Notebook's end shows them.
TEST_F(NotebookWindowTest, TakingOverAWindowInAnotherFontDrawsItsLinesAgain) {
  ModWindow::WindowParameters p;
  ModWindow::GetWindowParameters(TermWindow::Window, p);
  p.bottom = static_cast<int16_t>(p.top + 92);
  p.fontSize = 14;
  ModWindow::SetWindowParameters(TermWindow::Window, p);
  for (int i = 1; i <= 9; ++i) TermIO::WriteLine(Strings::CStr::Of("early line " + std::to_string(i)));
  TermWindow::InitModule();
  ModMenus::InitModule();
  p.fontSize = 9;
  TermWindow::Install(p, true);
  ASSERT_NE(TermWindow::Terminal, nullptr);
  TermIO::WriteLine("Welcome to Torvane - v1");
  TermIO::WriteLn();
  const std::vector<int> written = RowsInk();
  TermWindow::Update();  // drawn again from the text, at its end
  EXPECT_EQ(written, RowsInk());
}

}  // namespace

namespace {

// Leaving the Notebook puts its cursor at its end. While nobody edits in
// it, it shows its end as the lines were written: nothing may scroll. (The
// editor's view stayed where the last move left it; lines written since
// scrolled the window, and scrolling again from the old view moved lines
// over the ones shown and left copies behind.)
TEST_F(NotebookWindowTest, MovingToTheEndOfAWrittenNotebookScrollsNothing) {
  ModWindow::WindowParameters p;
  ModWindow::GetWindowParameters(TermWindow::Window, p);
  p.bottom = static_cast<int16_t>(p.top + 92);
  ModWindow::SetWindowParameters(TermWindow::Window, p);
  EditUtility::SetupBuffer(Shell::List, false, false, false);
  for (int i = 1; i <= 6; ++i) TermIO::WriteLine(Strings::CStr::Of("line " + std::string(static_cast<size_t>(i), '#')));
  TermWindow::MoveToEnd();
  TermIO::WriteLn();
  TermIO::WriteLine("Welcome to Torvane - v1");
  TermIO::WriteLn();
  const std::vector<int> written = RowsInk();
  TermWindow::MoveToEnd();
  EXPECT_EQ(RowsInk(), written);
  TermWindow::Update();  // drawn again from the text, at its end
  EXPECT_EQ(RowsInk(), written);
}

}  // namespace


namespace {

// The number the "Set Length..." question is answered with, typed into the
// one-field dialog and confirmed.
const char* gLengthAnswer = "";
bool AnswerLength(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void*) {
  ToolkitDialogs::SetDialogItemText(d, 4, gLengthAnswer);
  itemHit = 1;
  return true;
}

// When the Notebook's text goes shorter while the user works in it ("Set
// Length..." below the number of lines drops the oldest ones; a file read
// in its place), it shows its end (the last line in view, the cursor on
// it), not an empty window where the lines used to be.
TEST_F(NotebookWindowTest, ShorterTextWhileActiveShowsTheNotebooksEnd) {
  std::ofstream(Path("short.txt"), std::ios::binary) << "a\nb\nc\n";
  struct Case {
    const char* what;
    void (*shorten)(const std::string& file);
    V end;  // the last lines afterwards
  };
  const std::vector<Case> cases = {
      {"Set Length... answered 50 (limited to 100)",
       [](const std::string&) {
         ToolkitDialogs::SetResponder(&AnswerLength, nullptr);
         gLengthAnswer = "50";
         ModMenus::ExecuteMenuProc(TermWindow::Menu, TermWindow::iLength);
         ToolkitDialogs::SetResponder(nullptr, nullptr);
       },
       {"line 299", "line 300"}},
      {"a file read in its place",
       [](const std::string& file) { ASSERT_TRUE(TermWindow::Revert(Strings::CStr::Of(file), false)); },
       {"b", "c"}},
  };
  for (const Case& c : cases) {
    TermWindow::SetMaxLength(20000);
    V lines;
    for (int i = 1; i <= 300; ++i) lines.push_back("line " + std::to_string(i));
    SetNotebook(lines);
    TermWindow::DoOpen();  // the user works in the Notebook: its cursor at the end
    ASSERT_EQ(EditState::CursorLine, 300) << c.what;
    c.shorten(Path("short.txt"));
    const int32_t count = TermWindow::GetLength();
    ASSERT_LT(count, 300) << c.what;
    V now = Notebook();
    EXPECT_EQ(V(now.end() - 2, now.end()), c.end) << c.what;
    EXPECT_EQ(EditState::EditBuffer, Shell::List) << c.what;
    EXPECT_EQ(EditState::CursorLine, count) << c.what;
    EXPECT_LE(EditState::FirstLine, count) << c.what;
    EXPECT_GT(EditState::FirstLine + EditState::WindowHeight, count) << c.what;
    // Typing goes where the cursor is shown: at the start of the last line.
    uint8_t code = 2, ch = 'x', mods = 0;
    TermWindow::ProcessEvent(code, ch, mods);
    EXPECT_EQ(Notebook().back(), "x" + c.end.back()) << c.what;
    EXPECT_EQ(TermWindow::GetLength(), count) << c.what;
  }
}

}  // namespace
namespace {

// "Font Size..." takes the sizes a window font has, 6 to 48 points; the
// Notebook keeps rows of text to write into.
TEST_F(NotebookWindowTest, FontSizeFromTheMenuStaysAWindowFontSize) {
  struct Case {
    const char* answer;
    int16_t size;
  };
  for (const Case& c : {Case{"14", 14}, Case{"2000", 48}, Case{"0", 6}, Case{"-5", 6}}) {
    ToolkitDialogs::SetResponder(&AnswerLength, nullptr);
    gLengthAnswer = c.answer;
    ModMenus::ExecuteMenuProc(TermWindow::Menu, TermWindow::iFont);
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    ModWindow::WindowParameters p;
    TermWindow::GetWindowParameters(p);
    EXPECT_EQ(p.fontSize, c.size) << c.answer;
    int32_t rows = 0, columns = 0;
    ANSITerm::GetSize(TermWindow::Terminal, rows, columns);
    EXPECT_GT(rows, 1) << c.answer;
    EXPECT_GT(columns, 1) << c.answer;
  }
}

// Somebody at the machine: answers every dialog shown with its first item
// (the print dialog printing into the test's folder).
int gDialogsShown = 0;
std::string gPdfPath;
bool AnswerEveryDialog(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  ++gDialogsShown;
  if (templateId == 3911) ToolkitDialogs::SetDialogItemText(d, 4, gPdfPath.c_str());
  itemHit = 1;
  return true;
}

// An unattended run (a macro plays the menu items, nobody at the machine)
// shows none of the Notebook's and the Edit menu's dialogs: printing, its
// margins, Find and Replace count as cancelled and change nothing.
TEST_F(NotebookWindowTest, UnattendedRunsShowNoPrintingOrFindDialogs) {
  EditMenus::CreateAndAppend();
  SetNotebook({"one", "two"});
  TermWindow::DoOpen();
  gPdfPath = Path("notebook.pdf");
  gDialogsShown = 0;
  ToolkitDialogs::SetResponder(&AnswerEveryDialog, nullptr);
  const bool wasUnattended = Alert::Unattended;
  Alert::Unattended = true;
  struct Item {
    const char* what;
    int32_t menu, item;
  };
  for (const Item& i : {Item{"Print...", TermWindow::Menu, TermWindow::iPrint}, Item{"Find...", ModMenus::EditMenu, 9},
                        Item{"Replace...", ModMenus::EditMenu, 12}}) {
    ModMenus::ExecuteMenuProc(i.menu, i.item);
    EXPECT_EQ(gDialogsShown, 0) << i.what;
  }
  EXPECT_FALSE(Printer::SetMargins());
  EXPECT_EQ(gDialogsShown, 0);
  Alert::Unattended = wasUnattended;
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  EXPECT_FALSE(std::filesystem::exists(gPdfPath));
  EXPECT_EQ(Notebook(), (V{"one", "two"}));
  ASSERT_NE(Printer::MainJob, nullptr);
  EXPECT_FALSE(Printer::MainJob->PrintAccepted);
  EXPECT_EQ(Printer::MainJob->Session, nullptr);  // the job was closed again
  Printer::Initialize();  // the job record goes with the buffer heap
}

// A remote partner plays the Notebook's "Print..." with a macro line. With
// the program's alerts off nobody answers a dialog: none is shown, the
// Notebook is printed with the stored settings into the quiet output and
// the partner's block is answered without error. With alerts on (somebody
// at the machine) the same line asks with the print dialog as before.
TEST_F(NotebookWindowTest, APrintPlayedRemotelyWithAlertsOffShowsNoDialog) {
  SetNotebook({"one", "two"});
  TermWindow::DoOpen();
  // The program always has a window of the dialog framework open, through
  // which the macro lines reach the menus.
  ModDialogLoop::InitAllModules();
  frametest::TestDialog<1> window;
  ASSERT_TRUE(window.Prepare("Control Window"));
  ASSERT_TRUE(ModDialog::Initialize(window.record, 0, nullptr, nullptr, false, true, true, true, false, "Control"));
  RemoteTest::TempFolder link;
  BatchComm::ModuleInit();
  BatchComm::InitModule();
  BatchComm::SetClock(&RemoteTest::VirtualClock);
  RemoteTest::VirtualTime() = 1000.0;
  const std::string in = link.File("Q9Batch.In"), out = link.File("Q9Batch.Out");
  RemoteTest::WriteBytes(in, "");
  Strings::AssignStd(BatchComm::InFile, in);
  Strings::AssignStd(BatchComm::OutFile, out);
  ASSERT_TRUE(BatchComm::Startup(false, false, 1, 0));
  const std::string savedOutput = Printer::QuietOutput;
  ToolkitDialogs::SetResponder(&AnswerEveryDialog, nullptr);
  const bool alerts = StimBase::State.ShowAlerts;
  struct Case {
    bool alertsOn;
    int32_t signature;
  };
  for (const Case& c : {Case{true, 2}, Case{false, 4}}) {
    SCOPED_TRACE(c.alertsOn ? "alerts on" : "alerts off");
    gDialogsShown = 0;
    gPdfPath = Path("dialog" + std::to_string(c.signature) + ".pdf");
    Printer::QuietOutput = Path("quiet" + std::to_string(c.signature) + ".pdf");
    StimBase::State.ShowAlerts = c.alertsOn;
    RemoteTest::WriteBytes(in, RemoteTest::Block('+', c.signature, {"Set @ Notebook: \"Print...\""}, false));
    RemoteTest::VirtualTime() += 1.0;
    BatchComm::Process(nullptr, [] {}, [] {});
    StimBase::State.ShowAlerts = alerts;
    EXPECT_EQ(RemoteTest::ReadBytes(out).find("error_"), std::string::npos) << RemoteTest::ReadBytes(out);
    if (c.alertsOn) {
      EXPECT_GT(gDialogsShown, 0);
      EXPECT_TRUE(std::filesystem::exists(gPdfPath));
      EXPECT_FALSE(std::filesystem::exists(Printer::QuietOutput));
    } else {
      EXPECT_EQ(gDialogsShown, 0);
      EXPECT_FALSE(std::filesystem::exists(gPdfPath));
      ASSERT_TRUE(std::filesystem::exists(Printer::QuietOutput));
      EXPECT_GT(std::filesystem::file_size(Printer::QuietOutput), 0u);
    }
  }
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  Printer::QuietOutput = savedOutput;
  BatchComm::InitModule();
  BatchComm::SetClock(nullptr);
  Printer::Initialize();  // the job record goes with the buffer heap
}

// The Notebook printed through the print dialog into a PDF over an earlier
// printout of that name, onto a full disk and into a folder that cannot be
// written: "Error while printing." (before: nothing, as if it had been
// printed), the Notebook as it was, the earlier printout as it was and
// nothing beside it; with room again the print replaces it with a whole
// document.
TEST_F(NotebookWindowTest, APrintTheDiskRefusesSaysSoAndKeepsTheEarlierPrintout) {
  TermWindow::DoOpen();
  // Somebody at the machine, answering the print dialog.
  struct Back {
    bool alerts = StimBase::State.ShowAlerts;
    ~Back() {
      StimBase::State.ShowAlerts = alerts;
      ToolkitDialogs::SetResponder(nullptr, nullptr);
      Printer::Initialize();  // the job record goes with the buffer heap
    }
  } back;
  StimBase::State.ShowAlerts = true;
  ToolkitDialogs::SetResponder(&AnswerEveryDialog, nullptr);
  const std::string skip = smalldisk::EachFault(Path(""), "256k", [&](smalldisk::SmallDisk& small, bool full) {
    std::string why;
    gPdfPath = small.Folder() + "/notebook.pdf";
    SetNotebook({"one", "two"});
    ModMenus::ExecuteMenuProc(TermWindow::Menu, TermWindow::iPrint);
    const std::string earlier = FileText(gPdfPath);
    ASSERT_EQ(earlier.rfind("%PDF", 0), 0u);
    V lines = Notebook();
    for (int i = 0; i < 300; ++i) lines.push_back("line " + std::to_string(i) + " of a long afternoon at the rig");
    SetNotebook(lines);
    ASSERT_TRUE(small.Break(full, why)) << why;
    Alert::ClearMessages();
    ModMenus::ExecuteMenuProc(TermWindow::Menu, TermWindow::iPrint);
    ASSERT_FALSE(Alert::Messages().empty()) << "the refused print says so";
    EXPECT_EQ(Alert::Messages().back(), "Error while printing.");
    EXPECT_EQ(Notebook(), lines);
    EXPECT_TRUE(FileText(gPdfPath) == earlier) << "the earlier printout kept";
    for (const auto& f : std::filesystem::directory_iterator(small.Folder())) {
      if (f.path().string() != small.Filler() && f.path().string() != gPdfPath)
        ADD_FAILURE() << "left by the refused print: " << f.path().filename();
    }
    ASSERT_TRUE(small.Mend(why)) << why;
    Alert::ClearMessages();
    ModMenus::ExecuteMenuProc(TermWindow::Menu, TermWindow::iPrint);
    EXPECT_TRUE(Alert::Messages().empty()) << Alert::Messages().front();
    const std::string pdf = FileText(gPdfPath);
    EXPECT_GT(pdf.size(), earlier.size()) << "the longer Notebook printed";
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
    EXPECT_NE(pdf.find("%%EOF", pdf.size() > 16 ? pdf.size() - 16 : 0), std::string::npos) << "the PDF ends whole";
  });
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace

namespace {

// Rows of the Notebook window that show the given line texts, by ink: a row
// holds ink exactly when a line with text is drawn on it.
std::vector<bool> RowsWithInk() {
  std::vector<bool> out;
  for (int ink : RowsInk()) out.push_back(ink > 0);
  return out;
}

// A Notebook whose text is shorter than its window (as at every start) is
// drawn from its first line at the top, as the text editor shows any short
// text. Lines written after such a drawing go on right below the last line,
// in the order of the text: a drawing of the Notebook afterwards shows the
// same rows, with no blank row between the lines and no line twice.
TEST_F(NotebookWindowTest, AShortNotebookGrowsFromTheTopAsItsDrawingShowsIt) {
  ANSITerm::Terminal* term = TermWindow::Terminal;
  int32_t rows = 0, columns = 0;
  ANSITerm::GetSize(term, rows, columns);
  ASSERT_GE(rows, 12);  // room for every line below, with rows to spare
  TermIO::WriteLine("Torvane - start");
  TermIO::WriteLine("Settings read");
  TermIO::WriteString("Welcome to ");
  ASSERT_NE(term->updateProc, nullptr);
  term->updateProc(term);  // the redraw of the window's update event
  TermIO::WriteString("Torvane");
  TermIO::WriteLine(" - v1");
  TermIO::WriteLn();
  TermIO::WriteLine("Configuration file: none");
  TermIO::WriteLine("No protocol file configured");
  // Lines 1 to 3 and 5 to 6 carry text; line 4 is the empty one.
  std::vector<bool> expected(static_cast<size_t>(rows), false);
  for (int row : {0, 1, 2, 4, 5}) expected[static_cast<size_t>(row)] = true;
  EXPECT_EQ(RowsWithInk(), expected);
  const std::vector<int> written = RowsInk();
  TermWindow::Update();  // drawn again from the text
  EXPECT_EQ(RowsInk(), written);
  // Leaving the Notebook and a progress line rewritten in place keep to it.
  TermWindow::MoveToEnd();
  TermWindow::ReplaceLastLine("No protocol file configured!");
  TermIO::WriteLine("Ready");
  const std::vector<int> later = RowsInk();
  TermWindow::Update();
  EXPECT_EQ(RowsInk(), later);
  EXPECT_EQ(Notebook(), (V{"Torvane - start", "Settings read", "Welcome to Torvane - v1", "",
                           "Configuration file: none", "No protocol file configured!", "Ready"}));
  // Once the text fills the window, the last line is on the bottom row.
  for (int i = 1; i <= rows; ++i) {
    TermIO::WriteLine(Strings::CStr::Of("line " + std::string(static_cast<size_t>(i % 9 + 1), '#')));
  }
  const std::vector<int> full = RowsInk();
  EXPECT_GT(full.back(), 0);
  TermWindow::Update();
  EXPECT_EQ(RowsInk(), full);
}

}  // namespace

namespace {

// Output written while the Notebook is not the active window scrolls it as
// a drawing of its end shows it. Making it the active window (a click on it,
// or "Show Notebook") moves its cursor to that end: the rows shown must stay
// as they are, not scroll a second time from where the editor's view was
// left, which showed lines twice with blank rows between them.
TEST_F(NotebookWindowTest, ActivatingAfterOutputKeepsTheRowsShown) {
  ModWindow::WindowParameters p;
  ModWindow::GetWindowParameters(TermWindow::Window, p);
  p.bottom = static_cast<int16_t>(p.top + 92);
  ModWindow::SetWindowParameters(TermWindow::Window, p);
  ANSITerm::Terminal* term = TermWindow::Terminal;
  struct Case {
    const char* what;
    void (*activate)();
  };
  const Case cases[] = {
      {"the window activated by the display",
       [] {
         uint8_t code = 53, ch = 0, mods = 0;
         TermWindow::ProcessEvent(code, ch, mods);
       }},
      {"\"Show Notebook\"", [] { TermWindow::DoOpen(); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    TermIO::WriteLine("Simulated amplifier found.");
    TermIO::WriteLine("Calibration date: 14-Dec-2026");
    TermWindow::MoveToEnd();              // its cursor at its end
    uint8_t code = 52, ch = 0, mods = 0;  // another window comes to the front
    TermWindow::ProcessEvent(code, ch, mods);
    ASSERT_FALSE(TermWindow::InPollLoop) << c.what;
    TermIO::WriteLn();
    TermIO::WriteString("Welcome to ");
    TermIO::WriteString("Torvane");
    TermIO::WriteLine(Strings::CStr::Of(" - v" + std::to_string(++n)));
    TermIO::WriteLn();
    ANSITerm::CursorOff(term);
    const std::vector<int> written = RowsInk();
    c.activate();
    ASSERT_TRUE(TermWindow::InPollLoop) << c.what;
    ANSITerm::CursorOff(term);  // its block would change the ink of its row
    EXPECT_EQ(RowsInk(), written) << c.what;
    EXPECT_EQ(EditState::CursorLine, TermWindow::GetLength()) << c.what;
    TermWindow::Update();
    ANSITerm::CursorOff(term);
    EXPECT_EQ(RowsInk(), written) << c.what;
  }
}

}  // namespace
