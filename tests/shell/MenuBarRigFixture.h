// The program's menu bar picked with the mouse after sweeps are recorded
// on the simulated rig (the model-9/10 board with the model cell, the real
// sweep cycle storing into an experiment file): the Notebook window shown
// as the program starts with it, the dialogs answered as a user answers
// them (file choosers, one-text questions, the print dialog).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "shell/MainMenus.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "replay/TreeProcs.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/EditState.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Printer.h"
#include "ui/windows/Shell.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/TermWindow.h"

namespace menubarrig {

using namespace rigtest;
using menutest::Pick;


class MenuBarRigFixture : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartReplayTree());
    BeforeMenus();
    // The Notebook window shown, as the program starts with it.
    Setup::Settings.TermWasVisible = true;
    menus_.Install(true);
    StimBase::State.ShowAlerts = true;
    chosen_.clear();
    ToolkitDialogs::SetResponder(&Respond, this);
    // The Notebook window's lines start with the menu bar's installation.
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(chosen_.empty()) << chosen_.size() << " file choices were not used";
    EXPECT_TRUE(typed_.empty()) << typed_.size() << " typed answers were not used";
    Printer::Initialize();  // the print job's record goes with the buffer heap
    StimBase::State.ShowAlerts = false;
    EditUtility::CloseBufferWindow(Shell::List);
    menus_.Remove();
    StopReplayTree();
    ProtRunRigFixture::TearDown();
    // The Notebook's buffer, window and terminal go with the buffer heap.
    Shell::List = nullptr;
    EditState::SetDefaults();
    EditState::ListConsole = nullptr;
  }

  // The file chooser: the test's folder and the next name typed, then the
  // choose button clicked. The one-text question: the next text typed. The
  // print dialog: the test's PDF file. Any other dialog: its first item.
  static bool Respond(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
    auto* self = static_cast<MenuBarRigFixture*>(user);
    if (self->Answer(d, templateId, itemHit)) return true;
    if (templateId == kOneTextDialog && !self->typed_.empty()) {
      ToolkitDialogs::SetDialogItemText(d, 4, self->typed_.front().c_str());
      self->typed_.pop_front();
      itemHit = 1;
      return true;
    }
    if (templateId == kPrintDialog) {
      ToolkitDialogs::SetDialogItemText(d, 4, self->P("notebook.pdf").c_str());
      itemHit = 1;
      return true;
    }
    if (templateId == kFileDialog) return dialogtest::AnswerChooser(d, self->P(""), self->chosen_, itemHit);
    itemHit = 1;
    return true;
  }
  // What start-up does between the windows and the menu bar (loading the
  // help file, say).
  virtual void BeforeMenus() {}
  // A test's own answer to a dialog; FALSE leaves it to the answers above.
  virtual bool Answer(ToolkitDialogs::DialogRef, int16_t, int16_t&) { return false; }
  void PickChoosing(const std::string& item, const std::string& name) {
    chosen_.push_back(name);
    Pick(TermWindow::Menu, item);
  }

  void Record(int32_t sweeps) {
    step->NumberSweeps = sweeps;
    ClearProtocol();
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    ASSERT_TRUE(RunProtocol()) << Lines();
  }
  // The lines of a text file.
  std::vector<std::string> FileLines(const std::string& name) const {
    std::ifstream in(P(name), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // The question with one text field, and the print dialog (its item 4
  // the output file).
  static constexpr int16_t kOneTextDialog = 150, kPrintDialog = 3911, kFileDialog = 3901;

  menutest::ProgramMenus menus_;
  std::deque<std::string> chosen_, typed_;
};

}  // namespace menubarrig
