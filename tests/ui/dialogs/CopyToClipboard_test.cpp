// Copying dialogs: the whole dialog to a picture file chosen with the shift
// key held (a picture ImageMagick's identify reads), to the clipboard, and
// the Edit menu hooks.
#include "ui/dialogs/CopyToClipboard.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "records/StimBase.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/windows/ModMenus.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;
namespace TD = ToolkitDialogs;

std::string gFolder;
bool ChooseInFolder(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId != 3901) return false;
  TD::SetDialogItemText(d, 5, MacRoman::FromUtf8(gFolder).c_str());  // dialog texts are Mac Roman
  itemHit = 1;  // keep the proposed name
  return true;
}

void Hold(uint8_t virtualKey, uint16_t modifiers, bool down) {
  if (down) {
    TE::PostKeyDown(0, virtualKey, modifiers);
  } else {
    TE::PostKeyUp(0, virtualKey);
  }
  TE::EventRecord e{};
  for (int i = 0; i < 10 && TE::QueuedInputs() > 0; ++i) TE::WaitNextEvent(0xFFFF, e, 0);
}

class CopyTest : public AllKindsFixture {};

// Also into a folder whose name holds a character beyond ASCII (a micro
// sign): the remembered folder is the program's own text of it.
TEST_F(CopyTest, ShiftCopyWritesAPictureFileInTheChosenFolder) {
  for (const char* folder : {"", "Bilder \xC2\xB5/"}) {
    gFolder = frametest::TempFolder() + folder;
    std::filesystem::create_directories(gFolder);
    const std::string file = gFolder + "Dialog_All Kinds.Pict";
    std::remove(file.c_str());
    TD::SetResponder(&ChooseInFolder, nullptr);
    ModDialog::DialogPtr = &all.d.record;
    Hold(0x38, TT::shiftKey, true);
    CopyToClipboard::CopyDialog();
    Hold(0x38, 0, false);
    TD::SetResponder(nullptr, nullptr);
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good()) << file;
    EXPECT_EQ(std::string(CopyToClipboard::Path), MacRoman::FromUtf8(gFolder));
    // After the 512-byte file header: the picture's size word, then its
    // frame (top, left, bottom, right, big-endian), which is the dialog's
    // window.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 522u);
    auto word = [&](size_t at) { return static_cast<int16_t>((bytes[at] << 8) | bytes[at + 1]); };
    int32_t top = 0, left = 0, height = 0, width = 0;
    ModDialog::GetWindowPos(all.d.record, top, left, height, width);
    EXPECT_EQ(word(514), 0);
    EXPECT_EQ(word(516), 0);
    EXPECT_EQ(word(518), height);
    EXPECT_EQ(word(520), width);
    if (std::system("command -v identify > /dev/null 2>&1") == 0) {
      const std::string command = "identify '" + file + "' > /dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0);
    }
    if (std::getenv("KEEP_PICT") == nullptr) std::remove(file.c_str());
  }
  CopyToClipboard::Path[0] = 0;
}

// A picture file that cannot be made leaves the windows redrawing as before.
TEST_F(CopyTest, AFailedPictureFileUnblocksTheUpdates) {
  // The proposed picture names are taken by folders: no file can be made.
  gFolder = frametest::TempFolder() + "taken/";
  std::filesystem::create_directories(gFolder + "Dialog_All Kinds.Pict");
  std::filesystem::create_directories(gFolder + "x.Pict");
  TD::SetResponder(&ChooseInFolder, nullptr);
  ModDialog::DialogPtr = &all.d.record;
  ModDialogLoop::AllowAsyncUpdates = true;
  Hold(0x38, TT::shiftKey, true);
  CopyToClipboard::CopyDialog();
  Hold(0x38, 0, false);
  TD::SetResponder(nullptr, nullptr);
  EXPECT_TRUE(ModDialogLoop::AllowAsyncUpdates);
  bool saved = false;
  char name[256] = "x";
  Hold(0x38, TT::shiftKey, true);
  TD::SetResponder(&ChooseInFolder, nullptr);
  EXPECT_FALSE(CopyToClipboard::SetOutput(all.d.record.window, saved, name));
  TD::SetResponder(nullptr, nullptr);
  Hold(0x38, 0, false);
  EXPECT_TRUE(ModDialogLoop::AllowAsyncUpdates);
  CopyToClipboard::Path[0] = 0;
}

TEST_F(CopyTest, TheDefaultNameComesFromTheOpenDataFile) {
  struct Case {
    const char* dataFile;  // "" when none is open
    const char* path;      // the remembered folder before
    const char* name;      // the default name
    const char* pathAfter;
  };
  const Case cases[] = {
      {"", "", "NoName", ""},
      {"", "/pict/", "/pict/NoName", "/pict/"},
      {"/data/exp/Cell 1.dat", "", "/data/exp/Cell 1", "/data/exp/"},
      {"/data/exp/Cell 1.dat", "/pict/", "/pict/Cell 1", "/pict/"},
      {"/data/secret$/Cell 1.dat", "", "Cell 1", ""},  // a hidden folder is not proposed
  };
  TreeDefs::TreeHandle& data = StimBase::State.DataFile;
  const TreeDefs::TreeHandle saved = data;
  for (const Case& c : cases) {
    Strings::AssignStd(data.DataFileName, c.dataFile);
    data.DataFileRec.isOpen = c.dataFile[0] != 0;
    Strings::AssignStd(CopyToClipboard::Path, c.path);
    char name[256] = {};
    CopyToClipboard::DefaultName(name);
    EXPECT_STREQ(name, c.name) << c.dataFile << " in " << c.path;
    EXPECT_STREQ(CopyToClipboard::Path, c.pathAfter) << c.dataFile;
  }
  data = saved;
  CopyToClipboard::Path[0] = 0;
}

TEST_F(CopyTest, OnlyCopyIsOfferedByDialogsWithoutEditing) {
  ModMenus::InitModule();
  int32_t edit = 0;
  ModMenus::CreateMenu(edit, "Edit");
  for (const char* t : {"Undo", "-", "Cut", "Copy", "Paste", "Clear"}) ModMenus::AppendItem(edit, Strings::CStr::Z(t));
  ModMenus::AppendMenu(edit);
  ModMenus::EditMenu = edit;
  CopyToClipboard::DisableEditMenu();
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(ModMenus::GetItemEnabled(edit, i), i == 4) << i;
}

}  // namespace
