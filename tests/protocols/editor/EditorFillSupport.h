// Shared fixture of the Protocol Editor item-table tests: the framework on
// the headless screen, default settings, the configuration of the acquisition
// edition's reference case, and the editor's dialog record prepared on
// ProtBase::ItemVector the way the window's initialisation prepares it.
#pragma once

#include <gtest/gtest.h>

#include "amplifier/control/AmplSettings.h"
#include "amplifier/q9window/Qor9Debug.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtFill.h"
#include "records/StimBase.h"
#include "analysis/OnlineBase.h"
#include "protocols/editor/ProtDialog.h"
#include "amplifier/others/Qor800Debug.h"
#include "electrochem/Thales_Method.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/IODialog.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace editortest {

using namespace DialogTypes;

class EditorFillTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    SetupProcs::InitSettings(false);
    Reference();
  }
  void TearDown() override {
    Discard();
    StimBase::ProgramKind = 0;
    Qor9Debug::DebugOn = false;
    Qor800Debug::DebugOn = false;
    Setup::Settings.UseThales = false;
    OnlineBase::UseAssignedPool = false;
    AmplSettings::Config.SECM = false;
    FrameworkFixture::TearDown();
  }

  // Edition 0, a model-9/10 amplifier with several boards, two probe
  // positions, 16 shown traces, one analysis channel, no debug mode.
  static void Reference() {
    StimBase::ProgramKind = 0;
    StimBase::State.AmplifierKind = 0;
    StimBase::State.MultiBoard = true;
    Setup::Settings.Probes = 2;
    Setup::Settings.AmplBoards = 2;
    Setup::Settings.ShownTraces = 16;
    Setup::Settings.MultiChannels = 1;
    Setup::Settings.ShownListValues = 10;
    Setup::Settings.ProtWidth = ProtFill::kBaseWidth;
    Setup::Settings.ProtHeight = ProtFill::kBaseHeight;
    Setup::Settings.ProtListFontSize = 11;
    Setup::Settings.DialogFontSize = 10;
    Qor9Debug::DebugOn = false;
    Qor800Debug::DebugOn = false;
    Setup::Settings.UseThales = false;
    OnlineBase::UseAssignedPool = false;
    AmplSettings::Config.SECM = false;
  }

  static DialogRecord& D() { return ProtDialog::Dialog; }
  static DialogItem& It(int n) { return *ProtBase::ItemVector[n]; }
  static bool Defined(int n) { return ProtBase::ItemVector[n] != nullptr && It(n).kind != KindNotKnown; }

  // The record as the window's initialisation prepares it, filled.
  // Closes the window or releases the prepared record's items.
  static void Discard() {
    if (D().open) {
      ModDialog::Shutdown(D());
    } else if (D().itemBuffer != nullptr) {
      Buffer::Delete(D().itemBuffer);
    }
    ModDialogUt::ClearRecord(D());
    D().itemBuffer = nullptr;
    D().items = nullptr;
  }
  static void Prepare() {
    Discard();
    ASSERT_TRUE(ModDialogUt::InitializeRecord(D(), ProtBase::ItemVector, true, true, "Protocol Editor",
                                              "Protocol Editor", 0, 10, ProtFill::kLastItem, 20, 500,
                                              ProtFill::kBaseWidth, ProtFill::kBaseHeight, 0));
  }
  static void Build() {
    Prepare();
    ProtFill::FillDialog();
  }
  // The window opened by the framework with the table and the lists.
  static void Open(bool loadLayout = false) {
    Prepare();
    ASSERT_TRUE(ModDialog::Initialize(D(), 0, &ProtFill::FillDialog, &ProtFill::CreateMenuLists, loadLayout, true,
                                      true, true, false, "B"));
  }

  // The entries of a list item.
  static std::vector<std::string> Entries(int n) {
    std::vector<std::string> out;
    const DialogItem& it = It(n);
    for (int i = 0; i < it.part.list.entryCount; ++i) out.emplace_back(it.part.list.entries[i].text);
    return out;
  }
  static std::string Entry(int n, int position) { return It(n).part.list.entries[position - 1].text; }
  static bool Enabled(int n, int position) { return It(n).part.list.entries[position - 1].enabled; }
};

}  // namespace editortest
