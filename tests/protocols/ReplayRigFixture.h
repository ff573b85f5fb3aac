// The protocol rig as the user meets it for replay: the Replay window's
// tree on the experiment and the acquisition program's menu bar, both as
// start-up makes them.
#pragma once

#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/shell/MenuPickSupport.h"
#include "ui/windows/Shell.h"

namespace rigtest {

class ReplayRigFixture : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartReplayTree());
    menus_.Install();
  }
  void TearDown() override {
    menus_.Remove();
    StopReplayTree();
    ProtRunRigFixture::TearDown();
    Shell::List = nullptr;  // freed with the buffer heap
  }

  menutest::ProgramMenus menus_;
};

}  // namespace rigtest
