// Load: whole files into named buffers.
//
// A file goes either into the one data block of a block buffer
// (organisation 0) or, as text, into the lines of a text buffer
// (organisation 3, see BufferText). Results are codes, never messages:
// 0 success, -1 a wrong buffer or exhausted memory, otherwise the file
// layer's (negative) result code, worded by IOFiles::Message.
#pragma once

#include <cstdint>

#include "base/Buffer.h"
#include "base/IOBase.h"
#include "base/Strings.h"

namespace Load {

// Reads the whole file into the buffer's data block. The block is rounded
// up to 2048 bytes, but the buffer's header length is set to the file's
// true length, so a later Store::Block writes exactly the file's bytes.
// -1 when the buffer is nil, not a block buffer, already has a block, or
// the block cannot be allocated.
int32_t Block(Strings::CStr path, IOBase::CipherKey key, Buffer::NamedBuffer buffer);

// Reads a text file into an empty text buffer line by line (see
// BlockToText for the line rules); clears its modified flag. 0 also for an
// empty file; -1 when the buffer is nil, not a text buffer, not empty, or
// memory runs out (the buffer is then left empty); else the file code.
int32_t Text(Strings::CStr path, IOBase::CipherKey key, Buffer::NamedBuffer buffer,
             int32_t maxLineLength, bool wrap);

// Splits count characters into lines appended to the text buffer. CR, LF
// and CR LF end a line; lines longer than maxLineLength-1 characters (with
// wrap: maxLineLength/2-1, broken behind the last blank or backslash) are
// cut. False when an argument is nil, the buffer is not a text buffer, or
// memory runs out (the lines appended by this call are removed again).
bool BlockToText(const char* chars, int32_t count, Buffer::NamedBuffer buffer,
                 int32_t maxLineLength, bool wrap);

void ModuleInit();

}  // namespace Load
