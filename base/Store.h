// Store: named buffers out to whole files.
//
// Every store replaces the file safely (IOBytes::SaveFile writes a temporary
// file beside it and renames it over the old one), so a failed store never
// loses the previous file. Results: 0 success, -1 a wrong buffer or
// exhausted memory, otherwise the file layer's (negative) result code.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/IOBase.h"
#include "base/Strings.h"

namespace Store {

// Writes the block buffer's data block, header length bytes, as the whole
// file. -1 when the buffer is nil or not a block buffer.
int32_t Block(Buffer::NamedBuffer buffer, Strings::CStr path, IOBase::CipherKey key);

// Joins the lines from firstLine to the last into one block, each followed
// by the line end of IOBase::LineEndMode. The block lives in the work
// buffer "Store.tmp", which the caller deletes after use. False (work nil,
// block nil, length 0) for a buffer that is not a text buffer, nothing to
// join, or exhausted memory.
bool TextToBlock(Buffer::NamedBuffer buffer, int32_t firstLine, Buffer::NamedBuffer& work,
                 char*& block, int32_t& length);

// Writes the whole text buffer as a text file and clears its modified flag.
// -1 when the buffer is not a text buffer or empty (no file is written);
// else 0 or the file code (the modified flag then stays as it was).
int32_t Text(Buffer::NamedBuffer buffer, Strings::CStr path, IOBase::CipherKey key);

void ModuleInit();

}  // namespace Store
