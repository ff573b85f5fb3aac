// PgfIcons: see PgfIcons.h.
#include "stimulus/PgfIcons.h"

#include <cmath>

#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "records/StimDecode.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfDialog.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialogIcons.h"

namespace PgfIcons {

namespace {

// Returns null until the dialog has its item array, so every caller tests the result before using
// it.
DialogTypes::DialogItem* It(int32_t item) {
  if (PgfDialog::Dialog.items == nullptr) return nullptr;
  return DialogTypes::ItemOf(PgfDialog::Dialog, item);
}

// The item's own number text.
std::string NumberText(int32_t item) {
  DialogTypes::DialogItem* it = It(item);
  if (it == nullptr) return {};
  // GetDragText has to run before the read below, which takes its result from the item's text
  // field.
  ModDialogIcons::GetDragText(item);
  return it->text;
}

// Text beyond 79 characters is cut off, and a missing item is ignored.
void SetText(int32_t item, const std::string& text) {
  if (DialogTypes::DialogItem* it = It(item)) Strings::AssignStd(it->text, text.substr(0, 79));
}

}  // namespace

// The day form starts just above 86400 s, so exactly one day still gets the clock form. Seconds
// are rounded to whole minutes first: 90061 s gives 1501 minutes, hence "  1d 01h 01m".
std::string TimeText(double seconds, const std::string& plain) {
  if (seconds >= 86400.00000000001) {
    const int64_t m = LongMath::ToInt32Sat(std::round(seconds / 60));
    const int64_t d = m / 1440;
    std::string text;
    text += d < 100 ? ' ' : static_cast<char>('0' + (d / 100) % 100);
    text += d < 10 ? ' ' : static_cast<char>('0' + (d / 10) % 10);
    text += static_cast<char>('0' + d % 10);
    auto two = [](int64_t v) { return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}; };
    text += "d " + two((m / 60) % 24) + "h " + two(m % 60) + "m";
    return text;
  }
  if (seconds > 100) {
    char clock[16] = {};
    // The offset is just under half a tenth, so that cutting the clock text after ten characters
    // rounds to the tenth.
    RealTime::ToTime(seconds + 0.049999, clock, true);
    return std::string(clock).substr(0, 10);
  }
  return plain;
}

// An empty set means absolute voltage, and a reserved bit hides all other names. Otherwise the
// names follow bit order: flags 5 (bits 0 and 2) gives "StimScale, FileTemplate".
std::string StimToDacText(uint16_t flags) {
  if (flags == 0) return "absolute voltage";
  if ((flags & CheckStim::kReserved) != 0) return "reserved";
  static const char* const kNames[8] = {"StimScale", "Relative",     "FileTemplate", "LockIn",
                                        "Wavelength", "DA-Scaling", "Spectroscopy", "Camera"};
  std::string text;
  for (int32_t bit = 0; bit < 8; ++bit) {
    if ((flags & (1u << bit)) == 0) continue;
    if (!text.empty()) text += ", ";
    text += kNames[bit];
  }
  return text.substr(0, 79);
}

std::string WithFrequency(const std::string& number, double hertz) {
  char eng[40] = {};
  Decode::Engineering(hertz, eng, 6);
  std::string text = number + "  " + eng;
  // Six places from the end is the first character of a six-character engineering text. This
  // offset and the width passed to Engineering must change together.
  if (text.size() >= 6) text[text.size() - 6] = '(';
  return text + "Hz)";
}

void DrawTime(int32_t item) {
  const DialogTypes::DialogItem* it = It(item);
  if (it == nullptr) return;
  // An item without a value counts as 0 s and therefore shows its plain number text.
  const double seconds = it->value != nullptr ? DialogTypes::ValueAsReal(*it) : 0.0;
  SetText(item, TimeText(seconds, NumberText(item)));
  ModDialogIcons::FrameText(item);
}

void DrawStimToDacID(int32_t item) {
  const DialogTypes::DialogItem* it = It(item);
  if (it == nullptr) return;
  const uint16_t* flags = it->part.list.toggleSet;
  // A row without a toggle set reads as "absolute voltage", like an empty set.
  SetText(item, StimToDacText(flags != nullptr ? *flags : 0));
  ModDialogIcons::DropShadow(item);
}

void DrawSampleInterval(int32_t item) {
  const StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  std::string text = NumberText(item);
  // The test for a positive interval guards the division; 20 µs gives 50 kHz.
  if (sequence != nullptr && sequence->SampleInterval > 0) text = WithFrequency(text, 1 / sequence->SampleInterval);
  SetText(item, text);
  ModDialogIcons::DropShadow(item);
}

void DrawFilterFactor(int32_t item) {
  // The sequence is asked for only while the dialog is open; otherwise the bare number is drawn.
  const StimulationRecord* sequence = PgfDialog::Dialog.open ? PgfDialog::GetCurrentSequence() : nullptr;
  std::string text = NumberText(item);
  if (sequence != nullptr && sequence->FilterFactor > 0) {
    text = WithFrequency(text, StimDecode::SampleIntervalToBandwidth(sequence->SampleInterval, sequence->FilterFactor));
  }
  SetText(item, text);
  ModDialogIcons::DropShadow(item);
}

void ModuleInit() {}

}  // namespace PgfIcons
