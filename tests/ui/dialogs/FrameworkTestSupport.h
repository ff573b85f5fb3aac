// Shared fixture of the dialog framework tests: a fresh headless screen,
// the buffer heap, the drawing layer and the framework's modules, a probe
// installed as the program's global filter, and a small dialog helper that
// prepares, fills and opens a dialog the way a window module does.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "ui/windows/MacEnv.h"
#include "base/RealTime.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/dialogs/IODialog.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"

namespace frametest {

// A folder of this test process's own under the system's temporary folder,
// made on first use and removed when the process ends: tests run in parallel
// processes, and files of the same name must never be shared between them.
inline const std::string& TempFolder() {
  // One level down in a folder of the process's own: a settings file
  // loaded here puts the default data folder, "Data" beside the current
  // folder, inside what is removed.
  struct Folder {
    std::string root, path;
    Folder()
        : root(testing::TempDir() + "torvane_dialogs_" + std::to_string(::getpid()) + "/"), path(root + "run/") {
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  };
  static Folder folder;
  return folder.path;
}

using namespace DialogTypes;
namespace TT = ToolkitTypes;

// Counts the calls of the program's global filter, by origin.
struct Probe {
  int calls = 0;
  int fromMainLoop = 0;
  std::vector<uint8_t> codes;
  bool swallowKeys = false;
};
inline Probe gProbe;

inline void ProbeFilter(ANSITerm::Terminal*, DialogRecord*, uint8_t& code, uint8_t&, uint8_t&, bool fromMainLoop) {
  ++gProbe.calls;
  if (fromMainLoop) ++gProbe.fromMainLoop;
  gProbe.codes.push_back(code);
  if (gProbe.swallowKeys && code == KeyCharacter) code = KeyHandled;
}

// A virtual program clock for the throttled poll.
inline double gNow = 1000.0;
inline double VirtualClock() { return gNow; }

// One dialog of a window module: record, item table and the fill step.
template <int N>
struct TestDialog {
  DialogRecord record{};
  DialogTypes::ItemVector items[N + 1] = {};
  std::string name;

  TestDialog() = default;
  TestDialog(const TestDialog&) = delete;
  TestDialog& operator=(const TestDialog&) = delete;
  // A dialog leaves the chain with its owner.
  ~TestDialog() { ModDialog::Shutdown(record); }

  bool Prepare(const std::string& dialogName, int16_t left = 100, int16_t bottom = 400, int16_t width = 400,
               int16_t height = 300) {
    name = dialogName;
    return ModDialogUt::InitializeRecord(record, items, false, false, Strings::CStr::Of(dialogName),
                                         Strings::CStr::Of(dialogName), 0, 12, N, left, bottom, width, height, 0);
  }
  DialogItem& operator[](int i) { return *items[i]; }
};

class FrameworkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolkitScreen::ScreenConfig config;
    config.width = 1024;
    config.height = 768;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    Buffer::InitModule();
    ANSITerm::ModuleInit();
    Graphics::InitModule();
    ASSERT_TRUE(Graphics::Initialize());
    ASSERT_TRUE(ANSITerm::Initialize());
    MacEnv::gInBackground = false;
    // The logo window of an earlier test went with its screen; hiding it
    // later would hide whichever window now has its address.
    MacEnv::LogoWindowPtr = nullptr;
    MacEnv::Terminated = false;
    MacEnv::CombinedNames = false;
    MacEnv::ScreenFactor = 1.0;
    MacEnv::FontFactor = 1.0;
    ModDialogLoop::InitAllModules();
    IODialog::InitModule();
    ModDialogLoop::Clock = &VirtualClock;
    ModDialogTools::UserEventFilter = &ProbeFilter;
    gProbe = Probe{};
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
  }

  void TearDown() override {
    ModDialogLoop::ShutAllModules();
    ModDialogLoop::Clock = &RealTime::GetTime;
    ToolkitScreen::Stop();
    Buffer::Shutdown();
    MacEnv::Terminated = false;
    MacEnv::CombinedNames = false;
    MacEnv::ScreenFactor = 1.0;
  }

  // Opens a prepared dialog in front, visible, with a close box.
  template <int N>
  static bool Open(TestDialog<N>& d, ModDialog::FillProc fill, bool frontOnly = false, uint8_t windowKind = 0) {
    return ModDialog::Initialize(d.record, windowKind, fill, nullptr, false, true, true, true, frontOnly,
                                 Strings::CStr::Of(d.name.substr(0, d.name.find(' '))));
  }

  // Global point of a local point of a dialog's window.
  static TT::Point Global(DialogRecord& d, int h, int v) {
    const TT::Rect c = ToolkitWindows::GetWindowContentRect(d.macWindow);
    return TT::Point{static_cast<int16_t>(c.top + v), static_cast<int16_t>(c.left + h)};
  }
  static TT::Point Middle(DialogRecord& d, const DialogItem& it) {
    return Global(d, (it.rect.left + it.rect.right) / 2, (it.rect.top + it.rect.bottom) / 2);
  }
  // Global point inside box `box` (from 0) of a row of check boxes.
  static TT::Point BoxPoint(DialogRecord& d, const DialogItem& it, int box) {
    const TT::Rect& first = it.part.box.boxRect;
    return Global(d, first.left + box * it.part.box.boxPitch + 3, (first.top + first.bottom) / 2);
  }

  // Runs main-loop passes until nothing is left to read.
  static int Drain(int most = 50) {
    int passes = 0;
    int idle = 0;
    while (passes < most && idle < 3) {
      ++passes;
      if (ModDialogLoop::DoPoll(true)) {
        idle = 0;
      } else {
        ++idle;
      }
    }
    return passes;
  }

  static std::vector<std::string> Notebook() {
    std::vector<std::string> lines;
    for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
    return lines;
  }

  static uint32_t Pixel(DialogRecord& d, int h, int v) {
    return ToolkitDraw::GetPixel32(ToolkitWindows::GetWindowPort(d.macWindow), static_cast<int16_t>(h),
                                   static_cast<int16_t>(v));
  }
};

// The framework started and ended by hand, for fixtures that have a base of
// their own (or that must start the framework before something else).
struct HeldFramework : FrameworkFixture {
  void Up() { SetUp(); }
  void Down() { TearDown(); }
  void TestBody() override {}
  using FrameworkFixture::Drain;
  using FrameworkFixture::Middle;
  using FrameworkFixture::Global;
  using FrameworkFixture::Pixel;
};

}  // namespace frametest
