// The texts a window's drawing puts on the screen: what `draw` draws into
// the window's port is recorded as a toolkit picture while it is drawn, and
// the picture's texts are read back in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitWindows.h"

namespace DrawnTexts {

// The long-text opcodes (0x0028: location, length byte, the characters) on
// the opcodes' even offsets, after the 10-byte size and frame.
inline std::vector<std::string> OfPicture(const std::vector<uint8_t>& d) {
  std::vector<std::string> texts;
  for (size_t i = 10; i + 7 <= d.size(); i += 2) {
    if (d[i] != 0x00 || d[i + 1] != 0x28) continue;
    const size_t n = d[i + 6];
    if (i + 7 + n > d.size()) break;
    if (n == 0) continue;
    texts.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(i + 7),
                       d.begin() + static_cast<std::ptrdiff_t>(i + 7 + n));
  }
  return texts;
}

template <typename Draw>
std::vector<std::string> In(ToolkitWindows::WindowRef window, Draw draw) {
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(window);
  ToolkitDraw::SetPort(port);
  ToolkitDraw::PicHandle pic = ToolkitDraw::OpenPicture(ToolkitWindows::GetWindowPortBounds(window));
  ToolkitDraw::SetPort(saved);
  draw();
  ToolkitDraw::SetPort(port);
  ToolkitDraw::ClosePicture();
  ToolkitDraw::SetPort(saved);
  std::vector<std::string> texts = pic != nullptr ? OfPicture(pic->data) : std::vector<std::string>{};
  ToolkitDraw::KillPicture(pic);
  return texts;
}

}  // namespace DrawnTexts
