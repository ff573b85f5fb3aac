// Shared fixture of the editor tests: a headless screen, the buffer heap,
// and one text buffer "Text" shown in its own edit window with a terminal,
// current in the editor. Helpers feed key events straight to the command
// interpreter or through the event source.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "ui/windows/MacEnv.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitClipboard.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "ui/windows/EditMenus.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditKeys.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUndo.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/Editor.h"
#include "ui/windows/Graphics.h"

namespace edittest {

class EditorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolkitScreen::ScreenConfig config;
    config.width = 1024;
    config.height = 768;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    Buffer::InitModule();
    Editor::ModuleInit();
    Graphics::InitModule();
    ASSERT_TRUE(Graphics::Initialize());
    ASSERT_TRUE(ANSITerm::Initialize());
    HostSystem::ClearRequests();
    MacEnv::Terminated = false;
    Editor::Initialize();
    (void)ToolkitClipboard::ClearCurrentScrap();  // clearing cannot fail: always noErr
    text = Buffer::Create("Text", Buffer::OrgText);
    ASSERT_NE(text, nullptr);
    BufferText::Append(text, "");
    ASSERT_TRUE(EditUtility::OpenBufferWindow(text, true));
    EditUtility::SetupBuffer(text, true, false, true);
    ASSERT_EQ(EditState::EditBuffer, text);
    ASSERT_NE(EditState::Console, nullptr);
    Drain();
  }

  void TearDown() override {
    EditUtility::CloseBufferWindow(text);
    EditState::EditBuffer = nullptr;
    EditState::Console = nullptr;
    EditState::Window = nullptr;
    ToolkitScreen::Stop();
    Buffer::Shutdown();
    HostSystem::ClearRequests();
  }

  // Replaces the text and puts the cursor at (line, column).
  void SetText(const std::vector<std::string>& lines, int32_t line = 1, int32_t column = 1) {
    BufferText::Remove(text, 1, BufferText::RecordCount(text));
    for (const std::string& s : lines) BufferText::Append(text, Strings::CStr::Of(s));
    EditState::SelectActive = false;
    EditState::FirstLine = 1;
    EditState::FirstColumn = 0;
    EditState::MessageActive = false;
    EditUndo::ClearUndo();
    EditDisplay::NewDisplay();
    EditDisplay::MoveCursor(line, column);
  }

  std::vector<std::string> Text() const {
    std::vector<std::string> lines;
    char buf[1024];
    for (int32_t i = 1; i <= BufferText::RecordCount(text); ++i) {
      BufferText::Get(text, i, buf);
      lines.emplace_back(buf);
    }
    return lines;
  }

  static std::pair<int32_t, int32_t> Cursor() { return {EditState::CursorLine, EditState::CursorColumn}; }

  // One event straight to the interpreter.
  static bool Key(uint8_t code, uint8_t character = 0, uint8_t modifiers = 0) {
    return Editor::ProcessCommand(code, character, modifiers);
  }
  static void Gold() { Key(Editor::kKeypadClear); }
  static void Keypad(int digit, uint8_t modifiers = 0) {
    Key(static_cast<uint8_t>(Editor::kKeypad0 + digit), 0, modifiers);
  }
  static void Type(const std::string& s) {
    for (char c : s) Key(Editor::kChar, static_cast<uint8_t>(c));
  }
  // GOLD followed by a count (digits typed after GOLD).
  static void Count(int n) {
    Gold();
    Type(std::to_string(n));
  }

  static std::string MessageText() { return EditState::MessageActive ? EditState::MessageText : ""; }

  // Reads events of the edit window through the editor's own loop until no
  // further event can come.
  static void RunEditor() {
    uint8_t k = 0, c = 0, m = 0;
    for (int i = 0; i < 10; ++i) Editor::Edit(k, c, m);
  }

  static void Drain() {
    uint8_t k = 0, c = 0, m = 0;
    for (int i = 0; i < 5; ++i) ANSITerm::NextEvent(EditState::Console, k, c, m);
  }

  // Posts a key of the keyboard (virtual key code) through the event source.
  static void PostKey(uint8_t virtualKey, uint8_t character = 0) {
    ToolkitEvents::PostKeyDown(character, virtualKey);
    ToolkitEvents::PostKeyUp(character, virtualKey);
  }
  static void PostGold() { PostKey(ToolkitTypes::VKey::F11); }

  BufferText::TextBuffer text = nullptr;
};

}  // namespace edittest
