// KdrlTypes: the four-character codes the program exchanges with the system
// (file types, resource types, event classes and keywords, version selectors).
//
// A four-character code is a 32-bit value whose most significant byte is the
// first character, so the number is the same on either byte order
// ("TEXT" is 0x54455854). The codes are compile-time constants.
#pragma once

#include <cstdint>

namespace KdrlTypes {

using FourCharCode = uint32_t;

constexpr FourCharCode Code(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(d));
}

// Stores the code of the four characters in `dst`.
void MakeFourCharCode(FourCharCode& dst, char a, char b, char c, char d);

inline constexpr FourCharCode type_fsrf = Code('f', 's', 'r', 'f');   // file reference descriptor
inline constexpr FourCharCode type_fss = Code('f', 's', 's', ' ');    // older file descriptor type (file chooser)
inline constexpr FourCharCode type_null = Code('n', 'u', 'l', 'l');   // null descriptor
inline constexpr FourCharCode type_list = Code('l', 'i', 's', 't');   // descriptor list
inline constexpr FourCharCode type_none = Code('-', '-', '-', '-');   // direct-object keyword
inline constexpr FourCharCode type_quit = Code('q', 'u', 'i', 't');   // event id: quit
inline constexpr FourCharCode type_aevt = Code('a', 'e', 'v', 't');   // core event class
inline constexpr FourCharCode type_odoc = Code('o', 'd', 'o', 'c');   // event id: open documents
inline constexpr FourCharCode type_cbon = Code('c', 'b', 'o', 'n');   // toolkit version selector
inline constexpr FourCharCode type_menu = Code('m', 'e', 'n', 'u');   // menu selector / event class
inline constexpr FourCharCode type_midx = Code('m', 'i', 'd', 'x');   // menu-index parameter
inline constexpr FourCharCode type_item = Code('i', 't', 'e', 'm');   // menu-item parameter
inline constexpr FourCharCode type_FONT = Code('F', 'O', 'N', 'T');   // font resource
inline constexpr FourCharCode type_CURS = Code('C', 'U', 'R', 'S');   // cursor resource
inline constexpr FourCharCode type_empty = 0;                          // no type (all files)
inline constexpr FourCharCode type_TEXT = Code('T', 'E', 'X', 'T');   // text file / text flavour
inline constexpr FourCharCode type_PICT = Code('P', 'I', 'C', 'T');   // picture flavour
inline constexpr FourCharCode type_BINA = Code('B', 'I', 'N', 'A');   // untyped data file
inline constexpr FourCharCode type_Qor9 = Code('Q', 'o', 'r', '9');   // amplifier files

// The codes are constants; InitModule exists for the start-up order.
void InitModule();
void ModuleInit();

}  // namespace KdrlTypes
