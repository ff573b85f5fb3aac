// PgfProcs: see PgfProcs.h.
#include "stimulus/PgfProcs.h"

#include <string>

#include "base/LongMath.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "config/Setup.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"
#include "stimulus/PgfBase.h"

namespace PgfProcs {

StimulationRecord* DoFindSequence(Strings::CStr name, const StimulationRecord* except) {
  if (PgfBase::PgfPoolRoot == nullptr) return nullptr;
  char wanted[32] = {};
  Strings::Assign(wanted, name);
  const int32_t count = Tree::Entries(PgfBase::PgfPoolRoot);
  for (int32_t i = 1; i <= count; ++i) {
    auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i));
    if (sequence != except && Strings::Equal(sequence->EntryName, wanted)) return sequence;
  }
  return nullptr;
}

StimulationRecord* FindSequence(Strings::CStr name) { return DoFindSequence(name, nullptr); }


// ---- editor commands ----

namespace {

using DialogTypes::DialogItem;

constexpr int32_t kMaxChannels = 32;

int32_t ActiveItem() { return ModDialog::GetActiveItem(PgfDialog::Dialog); }

int32_t ItemEntry(int32_t item) {
  const DialogItem* it = DialogTypes::ItemOf(PgfDialog::Dialog, item);
  return it != nullptr ? LongMath::ToInt32Sat(DialogTypes::ValueAsReal(*it)) : -1;
}

bool Choosing() { return ModDialog::GetSelectionMode() == 1; }

void Restore() { ModDialog::RestoreLastValue(PgfDialog::Dialog); }

ChannelRecord* ChannelAt(StimulationRecord* sequence, int32_t n) {
  if (sequence == nullptr || n < 1 || n > Tree::Entries(sequence)) return nullptr;
  return static_cast<ChannelRecord*>(Tree::Get(sequence, n));
}

// A new sequence name "New-n" not used in the pool.
void NewName(char (&name)[32]) {
  for (int32_t n = 1;; ++n) {
    const std::string candidate = "New-" + std::to_string(n);
    if (FindSequence(Strings::CStr::Of(candidate)) == nullptr) {
      Strings::Assign(name, Strings::CStr::Of(candidate));
      return;
    }
  }
}

void MakeCurrent(int32_t position) {
  if (position <= PgfBase::SeqScrollOffset) PgfBase::SeqScrollOffset = position - 1;
  if (position > PgfBase::SeqScrollOffset + 6) PgfBase::SeqScrollOffset = position - 6;
  if (PgfBase::SeqScrollOffset < 0) PgfBase::SeqScrollOffset = 0;
  PgfBase::ActiveSeqIndex = position - PgfBase::SeqScrollOffset;
}

bool DacNotUsed(StimulationRecord* sequence, ChannelRecord* channel, uint8_t mode, int16_t dac) {
  if (mode == 0) return true;
  const int32_t count = Tree::Entries(sequence);
  for (int32_t n = 1; n <= count; ++n) {
    ChannelRecord* other = ChannelAt(sequence, n);
    if (other == channel) continue;
    if (other->DacKind == 3 && mode == 2) {
      TermIO::WriteAlertLine(Strings::CStr::Of("Cannot use all digital ports: Dig-" + std::to_string(other->DacBit) +
                                               " is already used!"));
      return false;
    }
    if (other->DacKind == 2 && (mode == 2 || mode == 3)) {
      TermIO::WriteAlertLine("Digital port is already used.");
      return false;
    }
    if (other->DacKind == 1 && mode == 1 && other->DacChannel == dac) {
      TermIO::WriteAlertLine(Strings::CStr::Of("DA-" + std::to_string(dac) + " is already used!"));
      return false;
    }
  }
  return true;
}

// The shared start of the DA and AD lists: creates the channel of the empty
// row after the last channel; TRUE when the user asks to delete the row's
// channel (both lists "off").
bool CheckIfChnOn(int32_t item, StimulationRecord*& sequence, ChannelRecord*& channel, int32_t& n, bool adList) {
  sequence = PgfDialog::GetCurrentSequence();
  n = RowChannel(item);
  channel = ChannelAt(sequence, n);
  if (sequence == nullptr) return false;
  if (channel == nullptr) {
    bool created = false;
    channel = SetOrCreateChannel(n, sequence, created, true, !adList);
    if (!created) channel = nullptr;
    return false;
  }
  const int32_t rowItem = 221 + 14 * (n - PgfBase::ChnScrollOffset);
  if (ItemEntry(rowItem + 2) == 17 && ItemEntry(rowItem + 1) == 9) {
    if (n == 1) {
      Alert::OK("You cannot delete the first channel");
      Restore();
      ModDialog::LastSelectedItem = rowItem;
      return false;
    }
    return true;
  }
  return false;
}

void DeleteChannel(StimulationRecord* sequence, ChannelRecord* channel, int32_t n) {
  if (Tree::Entries(sequence) <= 1) {
    Alert::OK("Cannot delete the last channel of a sequence !");
    return;
  }
  Tree::Delete(PgfBase::PgfPoolTree, channel);
  if (PgfBase::ActiveChnIndex >= n) {
    bool created = false;
    SetOrCreateChannel(n - 1, sequence, created, false, true);
  }
}

}  // namespace

int32_t RowChannel(int32_t item) { return (item - 221) / 14 + PgfBase::ChnScrollOffset; }

bool TooManyChannels(int32_t count) {
  if (count < kMaxChannels) return false;
  Alert::OK(Strings::CStr::Of("Cannot create more than " + std::to_string(kMaxChannels) + " channels!"));
  return true;
}

ChannelRecord* CreateChannel(StimulationRecord* sequence) {
  const int32_t count = Tree::Entries(sequence);
  if (count == 0) {
    auto* channel = static_cast<ChannelRecord*>(Tree::Create(PgfBase::PgfPoolTree, sequence));
    if (channel == nullptr) {
      Alert::OK("Creating the first channel failed");
      return nullptr;
    }
    PgfPool::FillDefaultChannel(channel);
    return channel;
  }
  if (TooManyChannels(count)) return nullptr;
  if (!Tree::Copy(PgfBase::PgfPoolTree, Tree::Get(sequence, count), sequence, count + 1)) {
    Alert::OK("Copying channel failed");
    return nullptr;
  }
  auto* channel = ChannelAt(sequence, count + 1);
  if (channel == nullptr) {
    Alert::OK("New channel is NIL");
    return nullptr;
  }
  Strings::Assign(channel->AdcUnit, "V");
  channel->AdcKind = 1;
  channel->AdcChannel = 0;
  Strings::Assign(channel->DacUnit, "V");
  channel->DacKind = 0;
  channel->DacChannel = 0;
  channel->DacBit = 0;
  channel->ZeroSegment = 0;
  channel->StimToDacFlags = 0;
  channel->LeakStoreMode = 0;
  channel->LeakDovurOn = false;
  Strings::Clear(channel->BuildInstruction);
  if (count + 1 == 2) {
    channel->AdcChannel = Setup::Settings.VoltageIn;
    channel->LinkedChannel = 1;
  }
  return channel;
}

ChannelRecord* SetOrCreateChannel(int32_t n, StimulationRecord* sequence, bool& created, bool create, bool noAdc) {
  created = false;
  if (sequence == nullptr) return nullptr;
  if (StimBase::State.ShowReplaySeq) create = false;
  const int32_t count = Tree::Entries(sequence);
  if (n > count && create) {
    if (StimBase::State.PoolReadOnly) {
      TermIO::WriteAlertLine("Cannot modify a read-only pgf-template.");
      Restore();
      return PgfDialog::GetCurrentChannel();
    }
    // Only the creation is refused at the limit: the active channel stays.
    if (TooManyChannels(count)) {
      Restore();
      return PgfDialog::GetCurrentChannel();
    }
    ChannelRecord* channel = CreateChannel(sequence);
    if (channel == nullptr) {
      Alert::OK("Create channel failed");
      Restore();
      return PgfDialog::GetCurrentChannel();
    }
    created = true;
    if (noAdc) channel->AdcKind = 0;
    n = count + 1;
  }
  const int32_t last = Tree::Entries(sequence);
  if (n > last) n = last;
  if (n < 1) n = 1;
  if (last == 0) return nullptr;
  PgfBase::ActiveChnIndex = n;
  if (n <= PgfBase::ChnScrollOffset) PgfBase::ChnScrollOffset = n - 2 < 0 ? 0 : n - 2;
  if (n > PgfBase::ChnScrollOffset + 4) PgfBase::ChnScrollOffset = n - 4;
  return ChannelAt(sequence, n);
}

void DoSetPoolSeq() {
  const int32_t item = ActiveItem();
  const int32_t i = (item - 3) / 2;
  if (i < 1 || i > 6 || PgfBase::PgfPoolRoot == nullptr) return;
  if (PgfBase::SeqScrollOffset + i <= Tree::Entries(PgfBase::PgfPoolRoot)) PgfBase::ActiveSeqIndex = i;
}

void DoNewSequence() {
  if (PgfBase::PgfPoolRoot == nullptr) return;
  char name[32] = {};
  NewName(name);
  StimulationRecord* sequence = PgfPool::GenDefStimulus(PgfBase::PgfPoolTree, PgfBase::PgfPoolRoot, name);
  if (sequence == nullptr) {
    Alert::OK("Creating the sequence failed");
    return;
  }
  StimBase::State.PoolModified = true;
  MakeCurrent(Tree::GetEntry(sequence));
}

void DoDeleteSequence() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr) return;
  if (Tree::Entries(PgfBase::PgfPoolRoot) <= 1) {
    Alert::OK("Cannot delete the last sequence of the pool !");
    return;
  }
  const int32_t position = Tree::GetEntry(sequence);
  Tree::Delete(PgfBase::PgfPoolTree, sequence);
  StimBase::State.PoolModified = true;
  const int32_t count = Tree::Entries(PgfBase::PgfPoolRoot);
  MakeCurrent(position > count ? count : position);
}

void DoList() {
  if (StimulationRecord* sequence = PgfDialog::GetCurrentSequence()) PgfPool::ShowStimulation(sequence, false);
}

void DoSetSegmentClass() {
  if (Choosing()) return;
  const int32_t item = ActiveItem();
  const int32_t column = (item - 33) / 14;
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  ChannelRecord* channel = PgfDialog::GetCurrentChannel();
  if (sequence == nullptr || channel == nullptr || column < 1 || column > 6) return;
  const int32_t index = PgfBase::SegScrollOffset + column;
  const int32_t count = Tree::Entries(channel);
  const int32_t entry = ItemEntry(item);
  if (index > count) {
    // The first empty column: a new segment of the chosen class.
    auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(PgfBase::PgfPoolTree, channel));
    if (segment == nullptr) return;
    PgfPool::FillDefaultStimSegment(sequence, segment);
    segment->SegmentClass = static_cast<uint8_t>(entry >= 0 && entry <= 5 ? entry : 0);
    return;
  }
  if (entry >= 0 && entry <= 5) return;  // the class itself was stored by the list
  Restore();
  void* segment = Tree::Get(channel, index);
  if (entry == 7 || entry == 8) {  // Insert, Duplicate: a copy before or after the segment
    (void)Tree::Copy(PgfBase::PgfPoolTree, segment, channel, entry == 7 ? index : index + 1);
  } else if (entry == 9) {  // Delete
    if (count > 1) {
      Tree::Delete(PgfBase::PgfPoolTree, segment);
    } else {
      Alert::OK("Cannot delete the last segment of a channel !");
    }
  }
}

void DoSetPoolChn() {
  const int32_t item = ActiveItem();
  bool created = false;
  SetOrCreateChannel(RowChannel(item), PgfDialog::GetCurrentSequence(), created, false, true);
}

void SetDac() {
  if (Choosing()) return;
  const int32_t item = ActiveItem();
  StimulationRecord* sequence = nullptr;
  ChannelRecord* channel = nullptr;
  int32_t n = 0;
  const bool remove = CheckIfChnOn(item, sequence, channel, n, false);
  if (sequence == nullptr || channel == nullptr) return;
  const int32_t entry = ItemEntry(item);
  uint8_t mode = 0;
  int16_t dac = 0;
  int16_t bit = 0;
  if (entry >= 0 && entry <= 7) {
    mode = 1;
    dac = static_cast<int16_t>(entry);
  } else if (entry == 11) {
    mode = 2;
  } else if (entry >= 13 && entry <= 28) {
    mode = 3;
    bit = static_cast<int16_t>(entry - 13);
  } else if (entry != 9) {
    return;
  }
  if (DacNotUsed(sequence, channel, mode, dac)) {
    channel->DacKind = mode;
    channel->DacChannel = dac;
    channel->DacBit = bit;
  } else {
    Restore();
  }
  if (remove) DeleteChannel(sequence, channel, n);
}

void SetAdc() {
  if (Choosing()) return;
  const int32_t item = ActiveItem();
  const int32_t entry = ItemEntry(item);
  const uint8_t code = DialogUt::MenuSelectionToAdcList(static_cast<uint8_t>(entry < 0 ? 0 : entry));
  const auto& s = Setup::Settings;
  // A trace kind the configuration does not offer is refused before
  // anything is stored.
  const char* refusal = nullptr;
  if (code >= 40 && code <= 47 && !s.SpectroscopyOn) refusal = "\"Spectroscopy\" is not active in the Configuration!";
  if (code >= 49 && code <= 62 && !s.LockInOn) refusal = "\"LockIn\" is not active in the Configuration!";
  if (refusal != nullptr) {
    Alert::OK(Strings::CStr::Z(refusal));
    Restore();
    return;
  }
  StimulationRecord* sequence = nullptr;
  ChannelRecord* channel = nullptr;
  int32_t n = 0;
  const bool remove = CheckIfChnOn(item, sequence, channel, n, true);
  if (sequence == nullptr || channel == nullptr) return;
  if (code <= 15) {
    channel->AdcKind = 1;
    channel->AdcChannel = code;
  } else if (code == 17) {
    channel->AdcKind = 0;
    channel->AdcChannel = 0;
    channel->CompressionMode = 0;
    channel->LeakStoreMode = 0;
    channel->LeakDovurOn = false;
  } else if (code == 19) {
    channel->AdcKind = 4;
    channel->AdcChannel = 0;
    channel->CompressionMode = CheckStim::kStoreReal;
    channel->CompressionSkip = 0;
    channel->CompressionOffset = 0;
    channel->LeakStoreMode = 0;
  } else if (code == 21) {
    channel->AdcKind = 2;
    channel->AdcChannel = 0;
    channel->CompressionMode = 0;
    channel->LeakStoreMode = 0;
  } else if (code >= 23 && code <= 38) {
    channel->AdcKind = 3;
    channel->AdcChannel = static_cast<int16_t>(code - 23);
    channel->CompressionMode = 0;
    channel->LeakStoreMode = 0;
  } else if ((code >= 40 && code <= 47) || (code >= 49 && code <= 62)) {
    static constexpr int16_t kLockInKinds[14] = {7, 11, 4, 5, 10, 12, 13, 14, 1, 2, 3, 6, 8, 9};
    channel->AdcKind = 4;
    channel->AdcChannel = code <= 47 ? static_cast<int16_t>(code - 19) : kLockInKinds[code - 49];
    channel->CompressionMode = CheckStim::kStoreReal;
    channel->LeakStoreMode = 0;
    Strings::Clear(channel->BuildInstruction);
  }
  if (remove) DeleteChannel(sequence, channel, n);
}

void DoScrollChannels() {
  StimulationRecord* sequence = PgfDialog::GetCurrentSequence();
  if (sequence == nullptr) return;
  static constexpr int32_t kSteps[4] = {-3, -1, 1, 3};  // items 217..220
  const int32_t item = ActiveItem();
  if (item < 217 || item > 220) return;
  int32_t n = PgfBase::ActiveChnIndex + kSteps[item - 217];
  const int32_t count = Tree::Entries(sequence);
  if (n > count) n = count;
  if (n < 1) n = 1;
  bool created = false;
  SetOrCreateChannel(n, sequence, created, false, true);
}

void ModuleInit() {}

}  // namespace PgfProcs
