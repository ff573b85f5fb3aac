// MacRoman: the program's one text encoding rule.
//
// Text inside the program is single-byte Mac Roman (µ is 0xB5, Ω 0xBD,
// ° 0xA1); settings checksums and stored files depend on those bytes. Text
// is converted to and from UTF-8 only where it crosses to the host system:
// file names, drawing, the clipboard and the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace MacRoman {

// Unicode code point of one Mac Roman byte.
uint32_t ToUnicode(unsigned char byte);
// Mac Roman byte for a code point, or `fallback` when it has none.
unsigned char FromUnicode(uint32_t codePoint, unsigned char fallback = '?');

std::string ToUtf8(std::string_view macRoman);
// Malformed UTF-8 sequences and characters without a Mac Roman form become '?'.
std::string FromUtf8(std::string_view utf8);
// Whether `text` is well-formed UTF-8 (plain ASCII is). A text file the
// program wrote in Mac Roman before (a lone 0xA1 for "°") is not.
bool IsUtf8(std::string_view text);

void ModuleInit();

}  // namespace MacRoman
