#include "config/SetupDialog.h"

#include "base/Decode.h"
#include "config/Setup.h"

namespace SetupDialog {

void GetBusTypes(int32_t board, uint8_t& boardNo, bool& pci, bool& usb) {
  pci = board == 0 || board == 1 || board == 2;
  usb = board == 0 || board == 1 || board == 3;
  if (pci && usb) {
    if (boardNo > 5) boardNo = 3;
  } else if (pci) {
    if (boardNo >= 3) boardNo = 0;
  } else if (boardNo > 5 || boardNo < 3) {
    boardNo = 3;
  }
}

void BoardText(Strings::Str text, int32_t n, bool usb) {
  Strings::Clear(text);
  Decode::Integer(n + 1, text, 0);
  const uint8_t board = Setup::Settings.ADBoard;
  if (usb) {
    if (board == 1) Strings::Concat(text, ". USB-18 Card");
    else if (board == 0) Strings::Concat(text, ". USB-16 Card");
    else Strings::Assign(text, "USB");
  } else {
    if (board == 2) Strings::Concat(text, ". PCI-1600 board");
    else if (board == 1) Strings::Concat(text, ". PCI-18 board");
    else if (board == 0) Strings::Concat(text, ". PCI-16 board");
    else Strings::Assign(text, "PCI");
  }
}

void ModuleInit() { Setup::ModuleInit(); }

}  // namespace SetupDialog
