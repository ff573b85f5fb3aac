/*
 * Holds the identity and option globals of the amplifier layer and puts them at their defaults.
 * The initialisers alone leave KnownVersions and Title empty and BoardState without its special
 * defaults; InitModule fills those in as well. ModuleInit runs InitModule once, while a direct
 * call to InitModule resets everything again and discards what other code has stored since.
 */
#include "amplifier/q9core/Q9Base.h"

namespace Q9Base {

Q9Types::Q9AmplKind AmplKind = Q9Types::kModel10Usb;
uint8_t ADBoard = 3;
char BoardVersion = 'T';
uint16_t HardwareVersion = 0;
char KnownVersions[128] = {};
char Title[16] = {};
int32_t Q9Boards = 1, FirstRackBoards = 1, SecondRackBoards = 0;
bool IsSecondRack = false, AllowSecondRack = false, IsQor9N = false, EmulateQor9N = false, EmulateQuadro = false,
     QuadroRack1 = false, QuadroRack2 = false;
bool RemapRack1 = true, RemapRack2 = false;
uint8_t MapActiveBoard = 0, ActiveBoard = 0;
bool MuxAdcMappedToAD7 = false, MaskChipSelectBit = false, UseSelectProc = true, DacShiftEnabled = false;
int32_t MaxDigBitIn = 15, MaxDigBitOut = 15;
bool Crn14Active = false;
double StrobeInterval = 5e-6;
int32_t MaxSelectors = 0;
uint8_t SelectorVersion = 0;
char SelectorNumber[16] = {}, DeviceNumber[16] = {}, SerialNumber[16] = {}, SerialNumber1[16] = {},
     SerialNumber2[16] = {};
char ExtEEPROMVersion1[16] = {}, ExtEEPROMVersion2[16] = {};
bool ScaleFromDisk = false, ComputedCFast = false, ForceCFastHigh = false, ForceVrefX2 = false, TesterMode = false,
     TimedRangeSwitch = true, Initialized = false;
uint16_t ClippingSet = 0;
int32_t BoardLatchSwitched = 0, ClippingSkipCount = 2;
double TimeoutCFast = 8, TimeoutGLeak = 8, TimeoutOffset = 8, TimeoutRsComp = 8;
Q9Types::Q9BoardState BoardState{};

namespace {
// Guards ModuleInit only; the public Initialized is a separate flag, which Q9EEPROM::ReadScale
// sets once a calibration is decoded.
bool gInitialized = false;
}

// Case matters: 'C' gives 2, but 'c' gives 0 like any unlisted letter.
uint8_t Qor8Kind(char letter) {
  switch (letter) {
    case 'B': return 1;
    case 'C': return 2;
    case 'D': return 3;
    default: return 0;
  }
}

void GetName(Q9Types::Q9AmplKind kind, Strings::Str text) {
  const char* name = "QOR9";
  switch (kind) {
    case 0: name = "QOR7"; break;
    case 1: {
      // The letter picks the model-8 name: 'D' gives 3 and so "Tol8", 'C' gives 2 and "QOR800",
      // while 'B' and all others share "QOR8".
      uint8_t k = Qor8Kind(BoardVersion);
      name = k == 3 ? "Tol8" : k == 2 ? "QOR800" : "QOR8";
      break;
    }
    case 2: name = "QOR9"; break;
    case 3: name = "QOR10"; break;
    case 4: name = "QOR10_Plus"; break;
    case 5: name = MapActiveBoard != 0 ? "Zu618/2" : "QOR10_USB"; break;
    case 6: name = "Sivr"; break;
    default: break;
  }
  Strings::Assign(text, Strings::CStr::Z(name));
}

void InitBoardState() {
  for (char& c : SerialNumber) c = 0;
  Q9Types::Q9BoardState& b = BoardState;
  // The fresh record wipes whatever the board had stored, so the special defaults below must come
  // after it.
  b = Q9Types::Q9BoardState{};
  b.SavedFilter2Frequency = 30000;
  b.ExtStimScalePath1 = 0.1;
  b.OsciChannel = b.OsciChannelShown = b.OsciChannelVC = 6;
  b.OsciChannelCC = -2;
  b.Filter1VC = 2;
  b.SavedMux = 5;
  b.SavedFilter1 = 2;
  b.SavedGain = 1;
}

void InitModule() {
  AmplKind = Q9Types::kModel10Usb;
  ADBoard = 3;
  BoardVersion = 'T';
  HardwareVersion = 0;
  Strings::Assign(KnownVersions, "A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, Y, Z");
  Q9Boards = FirstRackBoards = 1;
  SecondRackBoards = 0;
  IsSecondRack = AllowSecondRack = IsQor9N = EmulateQor9N = EmulateQuadro = QuadroRack1 = QuadroRack2 = false;
  RemapRack1 = true;
  RemapRack2 = false;
  MapActiveBoard = ActiveBoard = 0;
  MuxAdcMappedToAD7 = MaskChipSelectBit = DacShiftEnabled = false;
  UseSelectProc = true;
  MaxDigBitIn = MaxDigBitOut = 15;
  Crn14Active = false;
  StrobeInterval = 5e-6;
  MaxSelectors = 0;
  SelectorVersion = 0;
  // The arrays decay to pointers here, so the length 16 is written out and must match their
  // declarations. SerialNumber is absent because InitBoardState clears it.
  for (char* t : {SelectorNumber, DeviceNumber, SerialNumber1, SerialNumber2, ExtEEPROMVersion1, ExtEEPROMVersion2})
    for (int32_t i = 0; i < 16; ++i) t[i] = 0;
  ScaleFromDisk = ComputedCFast = ForceCFastHigh = ForceVrefX2 = TesterMode = Initialized = false;
  TimedRangeSwitch = true;
  ClippingSet = 0;
  BoardLatchSwitched = 0;
  ClippingSkipCount = 2;
  TimeoutCFast = TimeoutGLeak = TimeoutOffset = TimeoutRsComp = 8;
  // GetName also reads BoardVersion and MapActiveBoard, so the title is built after both are
  // reset. A later change of AmplKind does not update Title by itself.
  GetName(AmplKind, Title);
  InitBoardState();
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Strings::ModuleInit();
  InitModule();
}

}  // namespace Q9Base
