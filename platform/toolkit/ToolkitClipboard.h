// ToolkitClipboard: the system clipboard with a text and a picture flavour.
//
// Inside the program the text flavour is Mac Roman with CR line ends; at the
// host (the SDL2 clipboard, or on the headless backend a host-side string the
// tests can read and write) it is UTF-8 with LF line ends. Conversion
// happens here only: CR becomes LF on the way out; on the way in CR LF and
// LF become CR. A picture flavour ('PICT') is kept inside the program only.
#pragma once

#include "platform/toolkit/ToolkitTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ToolkitClipboard {

constexpr uint32_t kTextFlavor = 0x54455854;  // 'TEXT'
constexpr uint32_t kPictFlavor = 0x50494354;  // 'PICT'

// Empties the clipboard (both flavours, and the host text). noErr.
[[nodiscard]] ToolkitTypes::Status ClearCurrentScrap();
// Puts data of a flavour; a text replaces the host's text as well.
// paramErr for an unknown flavour or a negative size.
ToolkitTypes::Status PutScrapFlavor(uint32_t flavor, const void* data, int32_t size);
// Size of the flavour's data; noTypeErr when the clipboard holds none
// (size 0). The text flavour is read from the host first.
ToolkitTypes::Status GetScrapFlavorSize(uint32_t flavor, int32_t& size);
// Copies up to `size` bytes into data; size becomes the number copied.
// noTypeErr when none.
ToolkitTypes::Status GetScrapFlavorData(uint32_t flavor, int32_t& size, void* data);

// Convenience for the program's text: Mac Roman in, Mac Roman out.
ToolkitTypes::Status PutText(const std::string& macRoman);
// FALSE when the clipboard holds no text.
bool GetText(std::string& macRoman);

// The host side (headless backend: a string; SDL2: the desktop clipboard).
std::string HostText();                       // UTF-8, LF line ends
void SetHostText(const std::string& utf8);    // as another application would

// Conversions used at the edge (exposed for tests).
std::string ToHost(const std::string& macRoman);
std::string FromHost(const std::string& utf8);

void ModuleInit();

}  // namespace ToolkitClipboard
