// Copying dialogs: the whole dialog to a picture file chosen with the shift
// key held (a picture ImageMagick's identify reads), to the clipboard, and
// the Edit menu hooks.
#include "ui/dialogs/CopyToClipboard.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "ui/windows/ModMenus.h"

namespace {

using namespace frametest;
namespace TE = ToolkitEvents;
namespace TD = ToolkitDialogs;

std::string gFolder;
bool ChooseInFolder(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId != 3901) return false;
  TD::SetDialogItemText(d, 5, gFolder.c_str());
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

TEST_F(CopyTest, ShiftCopyWritesAPictureFileInTheChosenFolder) {
  gFolder = testing::TempDir();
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
  EXPECT_EQ(std::string(CopyToClipboard::Path), gFolder);
  const std::string command = "identify '" + file + "' > /dev/null 2>&1";
  if (std::system("command -v identify > /dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  if (std::getenv("KEEP_PICT") == nullptr) std::remove(file.c_str());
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
