// SerialDialog: see SerialDialog.h.
#include "lab/serial/SerialDialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/interface/iocontrol/SerialCalls.h"
#include "base/TextFile.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace SerialDialog {

using namespace DialogTypes;

DialogRecord Dialog{};
SerialRecord SerialParams{};
SerialRecord OldSettings{};
char LastInput[1025] = {};

namespace {

// Set before ModuleInit calls the other modules, so a call that comes back to it from there
// returns at once.
bool initialized = false;
// Indexed by port number. Slot 0 stays unused, because the range tests start at 1.
bool reserved[SerialPort::MaxPorts + 1] = {};
// The raw bytes of the last read or send.
char work[1025] = {};
// CheckDeviceName compares this with the version in the settings. Changing it makes settings
// stored under the old value fall back to the defaults.
constexpr char kVersion[] = "2.12";
// Below the size of work, so PeriodicTask has room for the closing zero after a full read.
constexpr int32_t kReadSize = 512;

using S = SerialRecord;
// Port has no key: CheckDeviceName finds the number again from the stored name.
const SetupKeys::Key kKeys[] = {
    SETUP_KEY(S, "SerialVersion", Version, Text),
    SETUP_KEY(S, "SerialPortName", PortName, Text),
    SETUP_KEY(S, "SerialStartupString", StartupString, Text),
    SETUP_KEY(S, "SerialPortSettings", PortSettings, Bytes),
};

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// SerialPort keeps a single error text that the next failure overwrites, so call this directly
// after the call that failed.
void AlertErrorText() {
  char text[256] = {};
  SerialPort::GetErrorMessage(text);
  TermIO::WriteAlertLine(text);
}

// Where the next line end (the escape \r, else \l) at or after `from`
// starts; -1 when there is none. Escapes are walked as escapes: \\r is a
// backslash and an r.
int32_t NextLineEnd(const std::string& text, size_t from) {
  // Remembers the first \l while the scan goes on, since a later \r takes precedence. In a\lb\r
  // the result is 4, the \r, and the \l stays inside the line.
  int32_t lf = -1;
  for (size_t i = from; i + 1 < text.size();) {
    if (text[i] != '\\') {
      ++i;
      continue;
    }
    const char c = text[i + 1];
    if (c == 'r') return static_cast<int32_t>(i);
    if (c == 'l' && lf < 0) lf = static_cast<int32_t>(i);
    // An octal escape such as \033 takes four characters, the others two. Stepping by one would
    // take the second backslash of a doubled pair for the start of a new escape.
    i += c >= '0' && c <= '9' ? 4 : 2;
  }
  return lf;
}

// Appends newly received text to the input gathered so far; when the two do
// not fit, the oldest characters go, so the newest input (a line end
// above all) is always kept. The cut falls between escapes.
void AppendInput(const std::string& input, const char* escaped) {
  // Joined outside LastInput, so the full length is known before anything is cut.
  const std::string all = input + escaped;
  const size_t room = sizeof LastInput - 1;
  size_t start = 0;
  while (all.size() - start > room) {
    size_t length = 1;
    // An escape is dropped whole. If abc\033 starts a text six characters too long, a, b, c and
    // then all of \033 go, seven in total, and 1023 remain.
    if (all[start] == '\\' && start + 1 < all.size()) length = all[start + 1] >= '0' && all[start + 1] <= '9' ? 4 : 2;
    // The limit matters when a digit escape is cut short by the end of the text, where a step of
    // four would pass it.
    start = std::min(start + length, all.size());
  }
  Strings::Assign(LastInput, Strings::CStr::Of(all.substr(start)));
}

// Echoes LastInput: complete lines, each between double quotes.
void EchoInput() {
  const std::string input = Strings::ToStd(Strings::CStr::Z(LastInput));
  const std::string lead = "Serial-Read: ";
  int32_t end = NextLineEnd(input, 0);
  // Input without a line end is shown whole. Once there is a line end, the rest after the last one
  // is not shown.
  if (end < 0) {
    TermIO::WriteLine(Strings::CStr::Of(lead + "\"" + input + "\""));
    return;
  }
  size_t start = 0;
  bool first = true;
  while (end >= 0) {
    // Two characters further, so the \r or \l itself appears inside the quotes. The input ab\r\l
    // gives two lines, "ab\r" and "\l".
    const size_t stop = static_cast<size_t>(end) + 2;
    const std::string line =
        (first ? lead : std::string(13, ' ')) + "\"" + input.substr(start, stop - start) + "\"";
    TermIO::WriteLine(Strings::CStr::Of(line));
    first = false;
    start = stop;
    end = NextLineEnd(input, start);
  }
}


// ---- the "Serial Port Configuration" window ----

enum : int32_t {
  kDone = 1,
  kCancel = 2,
  kUndo = 3,
  kToNotebook = 4,
  kOpen = 5,
  kEditStartString = 6,
  kGetDefaults = 7,
  kSerialPort = 8,
  // Item kBaudRate + k belongs to PortSettings[k], k from 0 to 5. Names, titles, lists and
  // procedures all rely on this order.
  kBaudRate = 9,  // ..14: the six line settings
  // Item 15 is the title of the port list; 16 to 21 are those of the line settings, kTitles + 1 +
  // k.
  kTitles = 15,   // ..21: their titles
  kLast = 21,
};

ItemVector Items[kLast + 1] = {};
// The state the user asks for when DoOpen runs; Refresh sets it back to the real state of the
// port.
bool openSwitch = false;
uint8_t portEntry = 0;      // 0 "Off", n port n
uint8_t shownPort = 0;      // the port the list showed before a choice
// What the six lists edit. Refresh fills it from SerialParams.PortSettings and DoSetting copies a
// choice back.
uint8_t settingEntry[6] = {};

const char* const kSettingNames[6] = {"BaudRate", "StopBit", "Parity", "DataBit", "XOnXOff", "RtsCts"};
const char* const kSettingTitles[6] = {"Baud Rate", "Stop Bit", "Parity", "Data Bit", "XOn/XOff", "Rts/Cts"};
// The position in a list, from 0, is the value stored in PortSettings, and SerialPort turns it
// into the device's setting. The defaults 8, 0, 0, 3, 1, 0 mean 9600, Stop_1.0, No Parity, Data_8,
// On and Off. Reordering a list would change the meaning of stored settings.
const std::vector<std::vector<const char*>> kSettingLists = {
    {"300", "600", "1200", "1800", "2400", "3600", "4800", "7200", "9600", "19200", "57600", "115200", "128000",
     "256000"},
    {"Stop_1.0", "Stop_1.5", "Stop_2.0"},
    {"No Parity", "Even Parity", "Odd Parity"},
    {"Data_5", "Data_6", "Data_7", "Data_8"},
    {"Off", "On"},
    {"Off", "On"},
};

// Guards the code that reaches into the items, since settings can change before the window has
// been made.
bool Built() { return Items[kLast] != nullptr && Dialog.open; }
DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }

void FillItem(int32_t item, uint8_t kind, const std::string& name, const std::string& text, int left, int bottom,
              int width) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Of(name), true, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width), 14);
}

void FillDialog() {
  FillItem(kDone, KindButton, "Done", "Done", 220, 150, 70);
  FillItem(kCancel, KindButton, "Cancel", "Cancel", 140, 150, 70);
  FillItem(kUndo, KindButton, "Undo", "Undo", 60, 150, 70);
  FillItem(kToNotebook, KindCheckBox, "ToNotebook", "To Notebook", 8, 130, 100);
  FillItem(kOpen, KindSwitch, "Open", "Open", 120, 130, 60);
  FillItem(kEditStartString, KindButton, "EditStartString", "Edit Start String", 190, 130, 100);
  FillItem(kGetDefaults, KindButton, "GetDefaults", "Get Defaults", 190, 112, 100);
  FillItem(kTitles, KindText, "SerialPortH", "Serial Port", 8, 20, 80);
  FillItem(kSerialPort, KindList, "SerialPort", "", 92, 20, 200);
  for (int32_t k = 0; k < 6; ++k) {
    // Rows 16 apart: 36, 52, 68 for the first three settings and 84, 100, 116 for the others.
    const int y = 36 + 16 * (k % 3) + (k >= 3 ? 48 : 0);
    FillItem(kTitles + 1 + k, KindText, std::string(kSettingNames[k]) + "H", kSettingTitles[k], 8, y, 80);
    FillItem(kBaudRate + k, KindList, kSettingNames[k], "", 92, y, 120);
  }
}

// The setting lists are complete here. The port list gets just "Off", and UpdatePortList adds the
// ports whenever the configuration is opened.
void CreateMenus() {
  ModDialogUt::CreateMenuList(Dialog, kSerialPort, "");
  ModDialogUt::AddListItem(Dialog, kSerialPort, "Off");
  for (int32_t k = 0; k < 6; ++k) {
    ModDialogUt::CreateMenuList(Dialog, kBaudRate + k, "");
    for (const char* entry : kSettingLists[static_cast<size_t>(k)])
      ModDialogUt::AddListItem(Dialog, kBaudRate + k, Strings::CStr::Z(entry));
  }
}

// The port list: "Off", then each port by name ("n.a." without one), a port
// enabled only when it has a name and is not reserved.
void UpdatePortList() {
  if (!Built()) return;
  // Removes from the end and stops at one entry, so "Off" stays first.
  while (It(kSerialPort)->part.list.entryCount > 1)
    ModDialogUt::RemoveItemFromList(Dialog, kSerialPort, It(kSerialPort)->part.list.entryCount);
  for (int32_t n = 1; n <= GetPortCount(); ++n) {
    char name[64] = {};
    GetPortName(n, name);
    ModDialogUt::AddListItem(Dialog, kSerialPort, name[0] != 0 ? Strings::CStr::Z(name) : Strings::CStr("n.a."));
    // List entries count from 1 and "Off" is the first, so port 3 is entry 4. Nameless ports get
    // an entry too, which keeps this offset valid.
    ModDialogUt::EnableItemInList(Dialog, kSerialPort, static_cast<int16_t>(n + 1),
                                  name[0] != 0 && !PortReserved(n));
  }
}

// Every item from the settings: values, the switch's title, the enabling.
void Refresh() {
  if (!Built()) return;
  for (int32_t k = 0; k < 6; ++k) {
    // Brings a value beyond its list down to the last entry, so the list has something to show for
    // it.
    SerialParams.PortSettings[k] = std::min(SerialParams.PortSettings[k], SerialPort::SettingLimits[k]);
    settingEntry[k] = SerialParams.PortSettings[k];
  }
  portEntry = SerialParams.Port;
  shownPort = portEntry;
  // Asked from the port itself, so an open that failed puts the switch back.
  openSwitch = PortIsOpen();
  Strings::Assign(It(kOpen)->text, Strings::CStr::Z(openSwitch ? "Close" : "Open"));
  // Without a port name there is nothing to open, so the switch and the line settings are
  // disabled.
  const bool named = SerialParams.PortName[0] != 0;
  It(kOpen)->enabled = named;
  for (int32_t k = 0; k < 6; ++k) It(kBaudRate + k)->enabled = named;
  for (int32_t item = 1; item <= kLast; ++item) ModDialog::UpdateItem(Dialog, item);
}

void DoDone() {
  // Stored before RecreateSerial, so the rebuilding can already read the new choice.
  Setup::Settings.SerialOn = SerialParams.Port;
  ModDialog::Hide(Dialog);
  IOControls::RecreateSerial();
}

void DoCancel() {
  SerialParams = OldSettings;
  Setup::Settings.SerialOn = SerialParams.Port;
  ModDialog::Hide(Dialog);
}

// The window stays open, and SerialOn is left alone until Done or Cancel writes it.
void DoUndo() {
  SerialParams = OldSettings;
  Refresh();
}

// openSwitch already holds the new position here: true asks to open the port, false to close it.
void DoOpen() {
  if (openSwitch) {
    (void)OpenPort();  // a port that cannot be opened is said in the Notebook; the switch shows it closed
  } else {
    SerialPort::Close(SerialParams.Port);
  }
  Refresh();
}

void DoEditStartString() {
  // Edited in a copy, so dismissing the editor leaves the start-up string unchanged.
  char text[1025] = {};
  Strings::Assign(text, Strings::CStr::Z(SerialParams.StartupString));
  if (!Alert::EditBigString("Serial Initialization String:", text, true)) return;
  // Brings typed escapes to one form before they are stored; \015, for instance, becomes \r.
  CheckEscapedChars(text);
  Strings::Assign(SerialParams.StartupString, Strings::CStr::Z(text));
  TermIO::WriteLine("Serial Initialization String:");
  TermIO::WriteLine(Strings::CStr::Of("\"" + Strings::ToStd(Strings::CStr::Z(text)) + "\""));
}

void DoGetDefaults() {
  // This clears the port, its name and the start-up string too. Refresh then shows "Off" and
  // disables the line settings until a port is chosen.
  DefaultState();
  Refresh();
}

void DoChoosePort() {
  if (ModDialog::GetSelectionMode() == 1) return;
  // portEntry already holds the new choice, so the former port has to come from shownPort.
  const uint8_t previous = shownPort;
  if (portEntry != previous && SerialPort::IsOpen(previous)) {
    // Any answer but "Close It" puts the list back and leaves the open port and the settings
    // untouched.
    if (Alert::Choice("The previous serial port is still open:", "Close It", "Cancel", "", 2) != 1) {
      portEntry = previous;
      ModDialog::UpdateItem(Dialog, kSerialPort);
      return;
    }
    SerialPort::Close(previous);
  }
  // Number and name change together, because OpenPort passes both to SerialPort.
  SerialParams.Port = portEntry;
  if (portEntry == 0) {
    SerialParams.PortName[0] = 0;
  } else {
    GetPortName(portEntry, SerialParams.PortName);
  }
  Refresh();
}

// The dialog takes procedures without arguments, so the index of the setting is built into the
// type of each instance.
template <int32_t K>
void DoSetting() {
  SerialParams.PortSettings[K] = settingEntry[K];
}

void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kDone, nullptr, &DoDone, nullptr);
  ModDialogUt::SetCommandKey(Dialog, kDone, 0x24, 13, 0, true, true);
  ModDialogUt::FillProcField(Dialog, kCancel, nullptr, &DoCancel, nullptr);
  ModDialogUt::SetCommandKey(Dialog, kCancel, 0x35, 27, 0, true, true);
  ModDialogUt::FillProcField(Dialog, kUndo, nullptr, &DoUndo, nullptr);
  // Bound straight to the program's settings. A click takes effect at once, and neither Undo nor
  // Cancel takes it back, as OldSettings does not hold it.
  ModDialogUt::FillProcField(Dialog, kToNotebook, &Setup::Settings.SerialWrite, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kOpen, &openSwitch, &DoOpen, nullptr);
  ModDialogUt::FillProcField(Dialog, kEditStartString, nullptr, &DoEditStartString, nullptr);
  ModDialogUt::FillProcField(Dialog, kGetDefaults, nullptr, &DoGetDefaults, nullptr);
  ModDialogUt::FillProcField(Dialog, kSerialPort, &portEntry, &DoChoosePort, nullptr);
  constexpr DialogTypes::NoArgProc settings[6] = {&DoSetting<0>, &DoSetting<1>, &DoSetting<2>,
                                                  &DoSetting<3>, &DoSetting<4>, &DoSetting<5>};
  for (int32_t k = 0; k < 6; ++k)
    ModDialogUt::FillProcField(Dialog, kBaudRate + k, &settingEntry[k], settings[k], nullptr);
}

// Closing the window counts as Cancel.
bool Close(int32_t) {
  DoCancel();
  return true;
}

void Activate() { CopyToClipboard::SetCopyPasteProcs(false, nullptr, false, nullptr); }

bool Broadcast(int32_t message) { return DialogUt::AnswerBroadcast(Dialog, message, 0, nullptr); }

}  // namespace

// ---- escape notation ----

int32_t MakeEscapedString(Strings::CStr raw, Strings::Str escaped) {
  const int32_t capacity = escaped.cap;
  // Without room for the closing zero nothing is written at all.
  if (capacity <= 0) return 0;
  const int32_t length = Strings::Length(raw);
  int32_t w = 0;
  for (int32_t i = 0; i < length; ++i) {
    const auto b = static_cast<uint8_t>(raw.p[i]);
    // Zero-filled and one longer than the longest escape, so strlen below gives its length: 1, 2
    // or 4.
    char piece[5] = {};
    // Carriage return and line feed come before the general case below 32. As octal escapes,
    // NextLineEnd would not recognise them as line ends.
    if (b == 13) {
      std::memcpy(piece, "\\r", 2);
    } else if (b == 10) {
      std::memcpy(piece, "\\l", 2);
    } else if (b == 92) {
      std::memcpy(piece, "\\\\", 2);
    } else if (b < 32) {
      // Three octal digits, highest first: byte 27 gives 0, 3 and 3, so \033.
      piece[0] = '\\';
      piece[1] = static_cast<char>('0' + (b >> 6));
      piece[2] = static_cast<char>('0' + ((b >> 3) & 7));
      piece[3] = static_cast<char>('0' + (b & 7));
    } else {
      // Bytes from 127 up pass unchanged as well.
      piece[0] = static_cast<char>(b);
    }
    const auto n = static_cast<int32_t>(std::strlen(piece));
    // A piece goes in whole or not at all, with one place kept for the zero. With a capacity of 4,
    // "ab" followed by byte 27 gives just "ab".
    if (w + n > capacity - 1) break;
    std::memcpy(escaped.p + w, piece, static_cast<size_t>(n));
    w += n;
  }
  escaped.p[w] = 0;
  return w;
}

// Each step writes one byte for one or more characters read, so a buffer as large as the text is
// enough.
int32_t RemoveEscapedChars(Strings::CStr escaped, Strings::Str raw) {
  const int32_t capacity = raw.cap;
  if (capacity <= 0) return 0;
  const int32_t length = Strings::Length(escaped);
  const char* e = escaped.p;
  int32_t o = 0;
  for (int32_t i = 0; i < length && o < capacity - 1;) {
    const char c = e[i];
    // A backslash that ends the text has nothing to escape and is copied as it is.
    if (c != '\\' || i + 1 >= length) {
      raw.p[o++] = c;
      ++i;
      continue;
    }
    const char next = e[i + 1];
    if (next == 'r' || next == 'R') {
      raw.p[o++] = 13;
      i += 2;
    } else if (next == 'l' || next == 'L') {
      raw.p[o++] = 10;
      i += 2;
    } else if (next == '\\') {
      raw.p[o++] = '\\';
      i += 2;
    } else if (next >= '0' && next <= '9') {
      // Three digits must follow the backslash: \03 at the end of the text gives a single "?".
      if (i + 3 >= length) {
        // The text ends inside the number: nothing is read beyond it.
        raw.p[o++] = '?';
        break;
      }
      if (IsOctal(e[i + 1]) && IsOctal(e[i + 2]) && IsOctal(e[i + 3])) {
        // \033 gives 0, 24 and 3, together 27. The mask keeps the low eight bits, so \777 (511)
        // becomes 255.
        raw.p[o++] = static_cast<char>(((e[i + 1] - '0') << 6 | (e[i + 2] - '0') << 3 | (e[i + 3] - '0')) & 0xFF);
      } else {
        raw.p[o++] = '?';
      }
      // All four characters are used up even when they are no octal number, so \089 gives one "?"
      // and no stray digits.
      i += 4;
    } else {
      // An unknown escape keeps its backslash, and the next character is then read as an ordinary
      // one. CheckEscapedChars thus turns \x into \\x.
      raw.p[o++] = '\\';
      ++i;
    }
  }
  raw.p[o] = 0;
  return o;
}

// Decodes into a separate buffer and encodes back over the text. The result can be longer than the
// original and is cut at the capacity of text.
void CheckEscapedChars(Strings::Str text) {
  char raw[1025] = {};
  RemoveEscapedChars(text, raw);
  MakeEscapedString(Strings::CStr::Z(raw), text);
}

// ---- ports ----

int32_t GetPortCount() { return SerialPort::GetPortCount(); }

void GetPortName(int32_t port, Strings::Str name) { SerialPort::GetPortName(port, name); }

// A number outside the range, 0 included, counts as not reserved.
bool PortReserved(int32_t port) { return port >= 1 && port <= SerialPort::MaxPorts && reserved[port]; }

// Sets just the mark; an open port stays open. OpenPort and SwitchPort respect the mark.
void ReservePort(int32_t port) {
  if (port >= 1 && port <= SerialPort::MaxPorts) reserved[port] = true;
}

void ReleasePort(int32_t port) {
  if (port >= 1 && port <= SerialPort::MaxPorts) reserved[port] = false;
}

bool PortIsOpen() { return SerialPort::IsOpen(SerialParams.Port); }

bool OpenPort() {
  // No port configured is an ordinary state, so this returns without a message.
  if (SerialParams.PortName[0] == 0) return false;
  if (PortReserved(SerialParams.Port)) {
    TermIO::WriteAlertLine("This Serial Port is already reserved!");
    return false;
  }
  if (SerialPort::Open(SerialParams.Port, Strings::CStr::Z(SerialParams.PortName), SerialParams.PortSettings)) {
    // Must follow the successful open, since SendString refuses a closed port. It also empties
    // LastInput.
    if (SerialParams.StartupString[0] != 0) SendString(Strings::CStr::Z(SerialParams.StartupString));
  } else {
    AlertErrorText();
  }
  return SerialPort::IsOpen(SerialParams.Port);
}

// Takes SerialOn over into SerialParams but opens nothing: true means that a named port is set.
// When the port is reserved or has no name, SerialOn goes back to 0.
bool SwitchPort() {
  Setup::SettingsRecord& s = Setup::Settings;
  const int32_t n = s.SerialOn;
  if (PortReserved(n)) {
    TermIO::WriteAlertLine("This Serial Port is already reserved!");
    s.SerialOn = 0;
    return false;
  }
  // 0 counts as a change even if no port was set, so switching serial I/O off still asks about
  // open ports.
  const bool change = n == 0 || n != SerialParams.Port;
  if (!change) return true;
  bool anyOpen = false;
  // Reserved ports are left out of both the question and the closing.
  for (int32_t p = 1; p <= SerialPort::MaxPorts; ++p) anyOpen = anyOpen || (!reserved[p] && SerialPort::IsOpen(p));
  if (anyOpen && Alert::Choice("A serial port is open:", "Close All", "Cancel", "", 2) == 1) {
    for (int32_t p = 1; p <= SerialPort::MaxPorts; ++p)
      if (!reserved[p]) SerialPort::Close(p);
  }
  // For 0 or a port the host does not have, the name comes back empty, which leads to the reset
  // below.
  GetPortName(n, SerialParams.PortName);
  if (SerialParams.PortName[0] != 0) {
    SerialParams.Port = static_cast<uint8_t>(n);
    return true;
  }
  SerialParams.Port = 0;
  s.SerialOn = 0;
  return false;
}

void CheckDeviceName() {
  if (std::strncmp(SerialParams.Version, kVersion, sizeof SerialParams.Version) != 0) {
    if (Setup::Settings.SerialOn != 0)
      TermIO::WriteAlertLine("old configuretion file: Serial parameters re-initialized.");
    // The reset happens whether or not serial I/O is on; just the message depends on it.
    // DefaultState stores the current version, so the next call does not reset again.
    DefaultState();
  }
  int32_t port = 0;
  // The name decides, so a device whose number has changed is still found. An empty or unknown
  // name gives port 0.
  SerialPort::CheckDeviceName(Strings::CStr::Z(SerialParams.PortName), port);
  SerialParams.Port = static_cast<uint8_t>(port);
}

bool InitDialog() {
  // Makes repeated calls cheap: an open window is kept as it is.
  if (Dialog.open) return true;
  ModDialogUt::ClearRecord(Dialog);
  const Setup::SettingsRecord& s = Setup::Settings;
  if (!ModDialogUt::InitializeRecord(Dialog, Items, false, true, "Serial Port Configuration", "SerialPortConfig",
                                     s.DialogFont, s.DialogFontSize, kLast, 100, 260, 300, 160, 0)) {
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenus, false, true, false, false, false,
                             "SerialPortConfig")) {
    return false;
  }
  FillProcs();
  // Replaces the activate, close and broadcast procedures and passes the others back from the
  // record unchanged.
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, &Activate, Dialog.deactivateProc, Dialog.beforeFilter,
                      Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc, &Close, &Broadcast,
                      Dialog.mayExecuteProc);
  ModDialog::StoreAndAlert(Dialog, "SerialPortConfig");
  return true;
}

void Configure() {
  // Copied before CheckDeviceName, which may reset the settings or change the port number.
  OldSettings = SerialParams;
  const bool made = InitDialog();
  CheckDeviceName();
  if (made) {
    // The list must have its ports before Refresh selects one of them.
    UpdatePortList();
    Refresh();
  }
  if (!made || !ModDialog::BringToFront(Dialog)) Alert::OK("BringToFront failed");
}

// ---- traffic ----

void SendString(Strings::CStr text) {
  // Emptied even if the port is closed, so input tested after a send is not left over from before
  // it.
  LastInput[0] = 0;
  if (!PortIsOpen()) {
    TermIO::WriteAlertLine("Serial Port not open.");
    return;
  }
  RemoveEscapedChars(text, work);
  if (Setup::Settings.SerialWrite) {
    TermIO::WriteLine(Strings::CStr::Of("Serial-Send: \"" + Strings::ToStd(text) + "\""));
  }
  // A \000 in the text ends what is sent: AB\000C sends two bytes.
  const auto count = static_cast<int32_t>(std::strlen(work));
  if (count > 0 && !SerialPort::Send(SerialParams.Port, work, count)) AlertErrorText();
}

void PeriodicTask() {
  if (!PortIsOpen()) return;
  // Goes in as the room for the read and comes back as the number of bytes received, possibly 0.
  int32_t count = kReadSize;
  int32_t received = 0;
  if (!SerialPort::Read(SerialParams.Port, work, count)) {
    Strings::Assign(LastInput, "--error--");
    // The length of the error text. Being above 0, it lets the text be echoed like input.
    received = 9;
    AlertErrorText();
  } else if (count > 0) {
    received = count;
    work[count] = 0;
    char escaped[1025] = {};
    MakeEscapedString(Strings::CStr::Z(work), escaped);
    const std::string input = Strings::ToStd(Strings::CStr::Z(LastInput));
    // Input gathers until it holds a line end; the read after that starts afresh. "12." and then
    // "5\r" give "12.5\r", and a following "7" replaces it.
    if (NextLineEnd(input, 0) < 0) {
      AppendInput(input, escaped);
    } else {
      Strings::Assign(LastInput, Strings::CStr::Z(escaped));
    }
  }
  if (Setup::Settings.SerialWrite && received > 0) EchoInput();
}

// ---- settings and life cycle ----

bool ProcessSettings() {
  uint8_t kept[6];
  // Saved first, because ProcessKeys writes straight into SerialParams.
  std::memcpy(kept, SerialParams.PortSettings, sizeof kept);
  if (!SetupFile::ProcessKeys({kKeys, static_cast<int32_t>(std::size(kKeys))}, &SerialParams)) return false;
  if (TextFile::ToDisk || SerialPort::SettingsValid(SerialParams.PortSettings)) return true;
  // A line setting beyond its list (a damaged or hand-edited file) is a bad
  // value of the key: the pass stops there and the settings stay as they were.
  std::memcpy(SerialParams.PortSettings, kept, sizeof kept);
  TextFile::EncodingError(Strings::CStr::Z("SerialPortSettings"));
  return false;
}

void DefaultState() {
  SerialParams = SerialRecord{};
  // Without the version, CheckDeviceName would take these defaults for outdated settings.
  Strings::Assign(SerialParams.Version, kVersion);
  SerialPort::GetDefaults(SerialParams.PortSettings);
}

void InitModule() {
  LastInput[0] = 0;
  std::fill(std::begin(reserved), std::end(reserved), false);
  SerialParams = SerialRecord{};
  OldSettings = SerialRecord{};
  ModDialogUt::ClearRecord(Dialog);
}

// SerialPort::InitModule closes the open ports before it scans, so this belongs before the first
// OpenPort.
void InitSerialPort() { SerialPort::InitModule(); }

void Shutdown() {
  // Reserved ports are closed here too.
  SerialPort::CloseAllPorts();
  ModDialog::Shutdown(Dialog);
}

void InstallSerialCalls() {
  // The named fields must stay in the order in which Procs declares them, or this does not
  // compile.
  SerialCalls::SetProcs(SerialCalls::Procs{
      .GetPortName = GetPortName,
      .PortIsOpen = PortIsOpen,
      .SendString = SendString,
      .CheckEscapedChars = CheckEscapedChars,
      .Configure = Configure,
      .ModuleInit = ModuleInit,
  });
}

// Does not scan the host's ports; InitSerialPort does that separately.
void ModuleInit() {
  if (initialized) return;
  initialized = true;
  InstallSerialCalls();
  SerialPort::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
  InitModule();
}

}  // namespace SerialDialog
