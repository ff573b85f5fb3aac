// The Notebook window as the fuzz targets that load into it use it: a
// headless screen, the editor and the shell's buffers as at start-up, and
// the Notebook window installed once for the whole run.
#pragma once

#include <cstdlib>

#include "base/Buffer.h"
#include "ui/windows/Shell.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Editor.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"

namespace FuzzNotebook {

inline void Start() {
  static bool started = false;
  if (started) return;
  started = true;
  ToolkitScreen::ScreenConfig config;
  config.width = 1024;
  config.height = 768;
  if (ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless) != 0) std::abort();
  Buffer::InitModule();
  Editor::ModuleInit();
  Graphics::InitModule();
  if (!Graphics::Initialize() || !ANSITerm::Initialize()) std::abort();
  Editor::Initialize();
  if (!Shell::InitializeVariables()) std::abort();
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
  if (TermWindow::Terminal == nullptr) std::abort();
  TermWindow::ClearingEnabled = true;
}

// An empty Notebook for the next input.
inline void Clear() { TermWindow::ClearNotebook(); }

}  // namespace FuzzNotebook
