// ModDialogIcons: the pictures of dialog items.
//
// Each procedure takes an item number of the current dialog
// (`ModDialog::DialogPtr`) and draws into the current port, which item
// drawing has made the dialog's window; texts go through
// `ModDialog::DrawNewText`. Coordinates are the window's pixels.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "platform/toolkit/ToolkitTypes.h"

namespace ModDialogIcons {

void TextOnly(int32_t item);
void SimpleFrame(int32_t item);
void FrameText(int32_t item);
void DrawDropShadow(int32_t item);
void DropShadow(int32_t item);
void FrameButton(int32_t item);
void FrameDefaultButton(int32_t item);
void DrawDragItem(int32_t item);
void FrameNumber(int32_t item);
// A framed number drawn with a unit given by the caller (see
// ModDialogTools::ConvertToString).
void FrameNumberWithUnit(int32_t item, Strings::CStr unit);
void DrawListItem(int32_t item);
void DrawFramedListItem(int32_t item);
void DrawWindowItem(int32_t item);
void GetDragText(int32_t item);
void GetPopupText(int32_t item);
void CheckBox(int32_t item);
void MultiCheck(int32_t item);
void MultiCheckLabel(int32_t item);
void RadioButton(int32_t item);
void DrawPaneRider(int32_t item);
void DrawPaneRect(int32_t item);

enum class Arrow { Left, Right, Up, Down, LeftRight, UpDown, Show, Hide };
void DrawArrow(int32_t item, Arrow picture);
void ArrowLeft(int32_t item);
void ArrowRight(int32_t item);
void ArrowUp(int32_t item);
void ArrowDown(int32_t item);
void ArrowLeftRight(int32_t item);
void ArrowUpDown(int32_t item);
void ShowIcon(int32_t item);
void HideIcon(int32_t item);
void ErrorIcon(int32_t item);
void ShowCommandKey(int32_t item, bool show);
void GetRightBorder(Strings::CStr text, ToolkitTypes::Rect& rect, int32_t dialogWidth);

void ModuleInit();

}  // namespace ModDialogIcons
