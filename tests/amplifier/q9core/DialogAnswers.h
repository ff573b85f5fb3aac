// Test helper: answers the toolkit's modal dialogs from a queue. Each answer
// types texts into items and then presses an item; without answers the
// dialog is cancelled (item 2). The templates of the dialogs served are kept
// in order. Install `Respond` with ToolkitDialogs::SetResponder.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/toolkit/ToolkitDialogs.h"

namespace dialoganswers {

struct Answer {
  std::map<int16_t, std::string> typed;
  int16_t item;
};

inline std::deque<Answer> gAnswers;
inline std::vector<int16_t> gTemplates;

inline bool Respond(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  gTemplates.push_back(templateId);
  if (gAnswers.empty()) {
    itemHit = 2;  // cancel whatever is left
    return true;
  }
  Answer a = gAnswers.front();
  gAnswers.pop_front();
  for (const auto& [item, text] : a.typed) ToolkitDialogs::SetDialogItemText(d, item, text.c_str());
  itemHit = a.item;
  return true;
}

// The three numbers of an input dialog, then OK.
inline Answer Three(const std::string& a, const std::string& b, const std::string& c) {
  return {{{6, a}, {8, b}, {10, c}}, 1};
}

}  // namespace dialoganswers
