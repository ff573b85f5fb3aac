// Test helper: the Analysis window as the program makes it, hidden (its
// configuration does not show it), with an analysis of two methods, the
// first active: the state in which another window's "edit" of a method must
// bring it forward. OnlineDialog::Shutdown removes it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "analysis/OnlineBase.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "records/Tree.h"

namespace analysistest {

inline void OpenHiddenAnalysisWindow(const char* first, const char* second) {
  Setup::Settings.OnlineShow = false;
  Setup::Settings.OnlineLeft = 30;
  Setup::Settings.OnlineTop = 80;
  OnlineDialog::InitModules();
  ASSERT_TRUE(OnlineDialog::Initialize());
  ASSERT_TRUE(OnlineDialog::Dialog.open);
  Strings::Assign(OnlineBase::OnlineMethod->Name, Strings::CStr::Z(first));
  ASSERT_TRUE(OnlineProcs::AllocateOnline());
  Strings::Assign(OnlineBase::OnlineMethod->Name, Strings::CStr::Z(second));
  OnlineProcs::SwitchMethod(static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 1)));
  ASSERT_EQ(std::string(OnlineBase::OnlineMethod->Name), first);
}

}  // namespace analysistest
