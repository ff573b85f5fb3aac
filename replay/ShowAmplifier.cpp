// ShowAmplifier: see ShowAmplifier.h.
#include "replay/ShowAmplifier.h"

#include "amplifier/control/Amplifier.h"
#include "amplifier/control/ShowAmplifierCalls.h"
#include "replay/ShowQor.h"
#include "replay/Show_Sivr.h"
#include "base/Buffer.h"
#include "replay/ShowVivero.h"
#include "replay/ShowViveroBase.h"
#include "replay/ShowViveroProcs.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/TermIO.h"

namespace ShowAmplifier {

namespace {
// The kind is asked anew at every call, so the dispatch below turns to the other section as soon
// as the amplifier changes, while itemsOfSivr still tells what the items were made for.
bool Sivr() { return Amplifier::AmplifierKind == Amplifier::kSivr; }

// The section whose rows the items hold (while they exist): the
// two-electrode clamp's or the patch-clamp amplifiers'.
bool itemsOfSivr = false;
constexpr int32_t kFirstRow = 756;
// One row answers for the whole section: the items count as made once row 756 is defined.
bool ItemsMade() { return ShowViveroBase::ItemVector[kFirstRow].Defined; }

// Before an operation on the items: they hold the rows of the amplifier in
// use. Items not made yet are made by the section on its first use.
void Follow() {
  // FollowAmplifier comes first because it may clear the items when the window is not set up. The
  // next line then notes the kind for the items about to be made: ShowQor::WriteState builds
  // missing rows with its own FillAmplItems, which does not set itemsOfSivr.
  if (!ItemsFitAmplifier()) ShowVivero::FollowAmplifier();
  if (!ItemsMade()) itemsOfSivr = Sivr();
}
}  // namespace

bool Active() { return true; }
int32_t GetItems() { return Sivr() ? Show_Sivr::GetItems() : ShowQor::GetItems(); }

// Items not made yet count as fitting, so that ShowVivero::FollowAmplifier returns at once and
// builds no window for them.
bool ItemsFitAmplifier() { return !ItemsMade() || itemsOfSivr == Sivr(); }

void FillAmplItems(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  itemsOfSivr = Sivr();
  if (Sivr()) {
    Show_Sivr::FillAmplItems(x1, y1, x2, y2);
  } else {
    ShowQor::FillAmplItems(x1, y1, x2, y2);
  }
}

void FillAmplDragItems() {
  if (Sivr()) {
    Show_Sivr::FillAmplDragItems();
  } else {
    ShowQor::FillAmplDragItems();
  }
}

// ShowVivero::Initialize can call this before the items are built, so there is no Follow here.
void SetDefaultFlags() {
  if (Sivr()) {
    Show_Sivr::SetDefaultFlags();
  } else {
    ShowQor::SetDefaultFlags();
  }
}

void EnableItems(bool enable) {
  Follow();
  if (Sivr()) {
    Show_Sivr::EnableItems(enable);
  } else {
    ShowQor::EnableItems(enable);
  }
}

bool AmplTarget(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, int32_t level) {
  Follow();
  return Sivr() ? Show_Sivr::AmplTarget(target, trace, level) : ShowQor::AmplTarget(target, trace, level);
}

bool OutputAmplState(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, bool withTitles, bool all) {
  Follow();
  return Sivr() ? Show_Sivr::OutputAmplState(target, trace, withTitles, all)
                : ShowQor::OutputAmplState(target, trace, withTitles, all);
}

void ListWith(void (*writeWorkingState)()) {
  ShowViveroProcs::ParamOutputState saved{};
  ShowViveroProcs::PushState(saved);
  writeWorkingState();
  ShowViveroProcs::PopState(saved);
}

void CopyWith(void (*writeWorkingState)()) {
  if (CopyToClipboard::OptionCopyDialog()) return;
  Buffer::NamedBuffer buffer = ScrapUtil::NewPasteBuffer();
  if (buffer == nullptr) return;
  ShowViveroProcs::ParamOutputState saved{};
  // PushState directs the output to the Notebook, so the clipboard switch and the buffer must be
  // set after it; PopState brings the caller's output back.
  ShowViveroProcs::PushState(saved);
  ShowViveroBase::WriteToClip = true;
  ShowViveroBase::PasteBuffer = buffer;
  writeWorkingState();
  ScrapUtil::PutPasteBuffer();
  ShowViveroProcs::PopState(saved);
}

void ListState() {
  Follow();
  if (Sivr()) {
    Show_Sivr::ListState();
  } else {
    ShowQor::ListState();
  }
}

void ToClipboard() {
  Follow();
  if (Sivr()) {
    Show_Sivr::ToClipboard();
  } else {
    ShowQor::ToClipboard();
  }
}

void DecodeAmplIndex(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, char* text, int32_t capacity) {
  // No item is touched, hence no Follow. The clamp's section reads the series, the patch-clamp
  // section the trace.
  if (Sivr()) {
    Show_Sivr::DecodeAmplIndex(target, text, capacity);
  } else {
    ShowQor::DecodeAmplIndex(trace, text, capacity);
  }
}

void InstallShowAmplifierCalls() {
  // The table gets this module's procedures, not a section's, so that each call through it picks
  // the amplifier in use at that moment.
  ShowAmplifierCalls::SetProcs(ShowAmplifierCalls::Procs{
      .ListState = ListState,
      .ToClipboard = ToClipboard,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a nested call returns at once.
  done = true;
  InstallShowAmplifierCalls();
  ShowQor::ModuleInit();
  Show_Sivr::ModuleInit();
}

}  // namespace ShowAmplifier
