// PgfPool: see PgfPool.h.
#include "stimulus/PgfPool.h"

#include <cmath>
#include <string>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/StimFile.h"
#include "records/TreeFiles.h"
#include "hooks/ChirpCalls.h"
#include "files/Convert8to9.h"
#include "files/FileIO.h"
#include "hooks/LockInCalls.h"
#include "program/Login.h"
#include "hooks/PhotometryCalls.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "hooks/RemoteLink.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfFill.h"
#include "stimulus/PgfProcs.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/TermIO.h"

namespace PgfPool {

char MergeName[256] = {};

namespace {

// The probe selectors' procedures (constant-initialised: installing from a
// static initialiser is safe).
ProbeProcs probeProcs{};

}  // namespace

namespace {

// The pool's heap buffer alternates between two names: a load defines its
// tree in the buffer the present pool does not use, so that the present pool
// survives until the new one is complete (defining a tree empties a buffer of
// the same name).
constexpr const char* kPoolBuffers[2] = {"PoolBuf.KD", "PoolBuf2.KD"};
int32_t poolBuffer = 0;

constexpr double kCurrentClampFactor = 1.000000000000001e-9;

bool ConfigurationLocked() { return StimBase::State.SetupReadOnly || StimBase::State.UserActionsDisabled; }

StimulationRecord* SequenceAt(const void* root, int32_t n) { return static_cast<StimulationRecord*>(Tree::Get(root, n)); }
ChannelRecord* ChannelAt(const void* sequence, int32_t n) { return static_cast<ChannelRecord*>(Tree::Get(sequence, n)); }

void DefaultParamNames(StimRootRecord* root) {
  for (int32_t i = 0; i < Stim::ParamsPerRow; ++i) {
    char name[32] = {};
    Strings::Assign(name, "p");
    Decode::Integer(i + 1, name, 0);
    Strings::Assign(root->ParamNames[i], name);
  }
}

// The root as every store writes it.
void PrepareRoot(StimRootRecord* root) {
  root->Version = 1000;
  root->ParamRowsStored = 1;
  root->MaxSamplePoints = StimBase::State.MaxSamplePoints;
  Strings::Assign(root->VersionName, StimBase::TextVersion);
}

Tree::TreeDescriptor* DefinePoolTree(Strings::CStr bufferName) {
  Tree::TreeDescriptor* tree = Tree::Define(bufferName, Stim::Levels, Stim::RamSizes, StimFile::FileSizes,
                                            StimFile::FileToRam, StimFile::RamToFile, StimFile::RecordInit);
  if (tree != nullptr) Tree::SetImageToRam(tree, StimFile::ImageToRam);
  return tree;
}

void AppendPair(char* line, int32_t capacity, Strings::CStr a, Strings::CStr b, Strings::CStr c) {
  Strings::Str out(line, capacity);
  Strings::Concat(out, a);
  Strings::Concat(out, b);
  Strings::Concat(out, c);
}

// ---- loading ----

// FALSE when the version cannot be read or the user skips an unknown one.
bool CheckPgfVersion(Strings::CStr fileName, bool& isOlder) {
  isOlder = false;
  // The 16-bit check: the root of an older pool holds its version in its
  // only 16 bits, so the 32-bit word would take in the bytes after it.
  const int32_t version = FileIO::ReadVersion(fileName, true);
  if (version < 0) return false;
  if (version == 1000 || version == 9) return true;
  isOlder = Convert8to9::IsOldPgfVersion(version, "PGF");
  return isOlder;
}

// The converter builds every converted pool in a tree of one fixed name;
// the pool is moved into a tree of this load's own buffer name, so that a
// later conversion (the next older pool, or an older file merged) never
// defines a second tree of the name the pool still holds.
bool LoadOldPgfFile(Strings::CStr fileName, Strings::CStr bufferName, Tree::TreeDescriptor*& tree,
                    StimRootRecord*& root, bool askBackup) {
  bool backup = false;
  if (askBackup) backup = Alert::YesNo("Make backup copy before converting this older file ?", true);
  Tree::TreeDescriptor* converted = nullptr;
  StimRootRecord* convertedRoot = nullptr;
  bool ok = Convert8to9::Pgf(fileName, converted, convertedRoot, backup) && convertedRoot != nullptr;
  if (ok) {
    tree = DefinePoolTree(bufferName);
    root = tree != nullptr ? static_cast<StimRootRecord*>(Tree::Create(tree, nullptr)) : nullptr;
    ok = root != nullptr;
    if (ok) *root = *convertedRoot;
    for (int32_t n = 1; ok && n <= Tree::Entries(convertedRoot); ++n)
      ok = Tree::Copy(tree, Tree::Get(convertedRoot, n), root, n);
    if (!ok) {
      TermIO::WriteAlertLine("Error defining PGF Tree. ");
      Tree::Shutdown(tree);
      root = nullptr;
    }
  }
  Tree::Shutdown(converted);
  return ok;
}

bool LoadNewPgfFile(Strings::CStr fileName, Strings::CStr bufferName, Tree::TreeDescriptor*& tree,
                    StimRootRecord*& root) {
  tree = DefinePoolTree(bufferName);
  if (tree == nullptr) {
    TermIO::WriteAlertLine("Error defining PGF Tree. ");
    if (StimBase::State.ShowAlerts) Alert::OK("Error defining PGF Tree. ");
    return false;
  }
  int32_t levels = 0;
  int32_t sizes[Stim::Levels] = {};
  void* loaded = nullptr;
  int32_t code = TreeFiles::Load(fileName, nullptr, tree, levels, sizes, loaded);
  if (code == 0 && loaded == nullptr) {
    Strings::Assign(Tree::Error, "the file holds no root");
    code = -1;
  }
  if (code != 0) {
    char line[400] = {};
    Strings::Assign(line, "## ");
    AppendPair(line, sizeof line, Tree::Error, ": \"", fileName);
    Strings::Concat(line, "\". ## ");
    TermIO::WriteAlertLine(line);
    if (StimBase::State.ShowAlerts) {
      char message[256] = {};
      Strings::Assign(message, "Error reading PGF Tree: ");
      Strings::Concat(message, Tree::Error);
      Alert::OK(message);
    }
    return false;
  }
  root = static_cast<StimRootRecord*>(loaded);
  if (StimFile::LoadResult == 2) TermIO::WriteLine(" \".pgf\"-file swapped. ");
  UpdateProbeParams();
  return true;
}

// Every channel within the point limits, or the user takes the risk.
bool CheckMaxSamplePoints(StimRootRecord* root) {
  const int32_t sequences = Tree::Entries(root);
  for (int32_t s = 1; s <= sequences; ++s) {
    StimulationRecord* sequence = SequenceAt(root, s);
    const int32_t channels = Tree::Entries(sequence);
    for (int32_t c = 1; c <= channels; ++c) {
      ChannelRecord* channel = ChannelAt(sequence, c);
      double bytes = 0.0;
      char message[256] = {};
      if (!CheckStim::CheckTimeRange(sequence, channel, channel, bytes, message)) {
        return Alert::Choice(message, "My risk", "Don't load", "", 2) == 1;
      }
    }
  }
  return true;
}

void FixupSeqParameters(StimRootRecord* root) {
  if (StimBase::ProgramKind <= StimBase::KindPotentiostat) return;
  for (int32_t s = 1; s <= Tree::Entries(root); ++s) {
    StimulationRecord* sequence = SequenceAt(root, s);
    for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
      ChannelAt(sequence, c)->StimToDacFlags &= static_cast<uint16_t>(~CheckStim::kApplyStimScale);
    }
  }
}

void CheckIntervals(Tree::TreeDescriptor* tree, StimRootRecord* root, bool fixWithoutAsking) {
  bool checking = true;
  bool firstCheck = true;
  for (int32_t s = 1; s <= Tree::Entries(root); ++s) {
    StimulationRecord* sequence = SequenceAt(root, s);
    if (checking && !CheckStim::Check(tree, sequence, firstCheck, true, true)) {
      checking = !Alert::YesNo("Stop checking PGF-file ?", false);
    }
    bool changed = false;
    bool changeAnswer = fixWithoutAsking;
    const bool fitted = CheckStim::CheckSampleInterval(sequence, checking && !fixWithoutAsking, changeAnswer, changed);
    if (!fitted && fixWithoutAsking) {
      // Fixing without asking rounds durations; an output too short for 2
      // points (or a trace without a point) is lengthened only with the
      // user's "Fix", as a load asks it. Refused, or not asked, the user
      // still reads why in the notebook.
      bool answer = true;
      if (!checking || !CheckStim::CheckSampleInterval(sequence, true, answer, changed)) {
        TermIO::WriteAlertLine(CheckStim::ErrorMessage);
      }
    }
    // otherwise it repaired or asked about what it found; the sequence keeps
    // its check flag from the check above
    sequence->Checking = checking;
  }
}

// Loads a pool file into a tree of its own and hands it over in the tree and
// root variables only when everything succeeded; on failure the variables
// keep the tree they held. While the new pool is checked it serves as the
// pool (the stimulus queries read its parameters) when it is to replace it.
bool LoadPgfTree(Strings::CStr fileName, Strings::CStr bufferName, Tree::TreeDescriptor*& treeVar,
                 StimRootRecord*& rootVar, bool askBackup, bool fixWithoutAsking, bool checkIntervals, bool audit) {
  const int32_t cursor = Mouse::GetCursorShape();
  Mouse::SetWaitCursor();
  bool isOlder = false;
  if (!CheckPgfVersion(fileName, isOlder)) {
    Mouse::SetCursorShape(cursor);
    return false;
  }
  Tree::TreeDescriptor* tree = nullptr;
  StimRootRecord* root = nullptr;
  bool ok = isOlder ? LoadOldPgfFile(fileName, bufferName, tree, root, askBackup)
                    : LoadNewPgfFile(fileName, bufferName, tree, root);
  if (ok && root == nullptr) ok = false;
  if (ok && audit) ok = Login::CheckPgf();

  const bool replacesPool = &rootVar == &PgfBase::PgfPoolRoot;
  Tree::TreeDescriptor* previous = treeVar;
  Tree::TreeDescriptor* const oldPoolTree = PgfBase::PgfPoolTree;
  StimRootRecord* const oldPoolRoot = PgfBase::PgfPoolRoot;
  if (ok && replacesPool) {
    PgfBase::PgfPoolTree = tree;
    PgfBase::PgfPoolRoot = root;
  }
  // A pool file without sequences is refused quietly: the pool in use stays.
  if (ok) {
    ok = Tree::Entries(root) > 0 && CheckMaxSamplePoints(root);
    if (Strings::Length(root->ParamNames[0]) == 0) DefaultParamNames(root);
    FixupSeqParameters(root);
  }
  if (ok) {
    if (checkIntervals) CheckIntervals(tree, root, fixWithoutAsking);
    CheckStim::ComputeFixed(root);
    if (previous != nullptr) PgfBase::RecordsGoing(replacesPool ? oldPoolRoot : rootVar);
    treeVar = tree;
    rootVar = root;
    Tree::Shutdown(previous);
    // The editor's parameter entries carry the loaded pool's names.
    PgfFill::UpdateParamLists();
  } else {
    if (replacesPool) {
      PgfBase::PgfPoolTree = oldPoolTree;
      PgfBase::PgfPoolRoot = oldPoolRoot;
    }
    Tree::Shutdown(tree);
  }
  Mouse::SetCursorShape(cursor);
  return ok;
}

// The merge conflict rule: TRUE when the sequence is to be copied.
bool DoCopySequence(StimulationRecord* sequence) {
  char name[32] = {};
  Strings::Assign(name, sequence->EntryName);
  for (;;) {
    if (PgfProcs::FindSequence(name) == nullptr) {
      Strings::Assign(sequence->EntryName, name);
      return true;
    }
    char question[128] = {};
    Strings::Assign(question, "Stimulus name \"");
    AppendPair(question, sizeof question, name, "\" is not unique!", "");
    switch (Alert::Choice(question, "Skip", "Mark invalid", "New Name", 3)) {
      case 1:
        return false;
      case 2:
        sequence->Checking = false;
        return true;
      default:
        // A cancelled name edit skips the sequence: asking again would never
        // end where no dialog can be shown (scripted and remote merges).
        if (!Alert::EditString("Name of new stimulus:", name)) return false;
        PgfProcs::TrimName(name);
        break;
    }
  }
}

// ---- listing ----

BufferText::TextBuffer PasteBuffer = nullptr;

void WriteToOutput(Strings::CStr line) {
  if (PasteBuffer != nullptr) {
    BufferText::Append(PasteBuffer, line);
  } else {
    TermIO::WriteLine(line);
  }
}

// The line being built: at most 255 characters.
struct Line {
  char text[256] = {};
  Line& operator<<(Strings::CStr s) {
    Strings::Concat(text, s);
    return *this;
  }
  Line& operator<<(const char* s) { return *this << Strings::CStr::Z(s); }
  void Emit() {
    WriteToOutput(text);
    Strings::Clear(text);
  }
};

void Int(Line& l, int32_t value, int32_t width = 0) { Decode::Integer(value, l.text, width); }
void Eng(Line& l, double value) { Decode::Engineering(value, l.text, 7); }
void Fix(Line& l, double value, int32_t width, int32_t decimals) { Decode::Fixed(value, l.text, width, decimals); }
void Bool(Line& l, bool value) { l << (value ? " TRUE" : "FALSE"); }

void AppendAdcDac(Line& l, ChannelRecord* channel, int32_t mode, int32_t number, int32_t bit, bool adSide) {
  switch (mode) {
    case 1:
      l << (adSide ? "AD-" : "DA-");
      Int(l, number);
      break;
    case 2:
      l << "digital";
      break;
    case 3:
      if (bit >= 0 && bit <= 15) {
        l << "dig-";
        Int(l, bit);
      } else {
        l << "illegal";
      }
      break;
    case 4: {
      char name[64] = {};
      if (!adSide) {
        Strings::Assign(name, "Virtual");
      } else if (PhotometryCalls::IsPhotoChannel(channel) || PhotometryCalls::IsImagingChannel(channel)) {
        PhotometryCalls::GetName(channel->PhotoChannel, name);
      } else if (LockInCalls::IsLockInChannel(channel)) {
        LockInCalls::GetName(number, name, sizeof name);
      } else if (ChirpCalls::IsChirpChannel(channel)) {
        ChirpCalls::GetName(number, name, sizeof name);
      } else {
        Strings::Assign(name, "Virtual");
      }
      l << name;
      break;
    }
    default:
      l << "off";
      break;
  }
}

void AppendIncrementMode(Line& l, int32_t mode) {
  static const char* const kModes[6] = {"increment, ", "decrement, ", "inc.interl,",
                                        "dec.interl,", "alternate, ", "toggle,    "};
  const bool logarithmic = mode >= 5 && mode <= 9;
  if (logarithmic) l << "log-";
  if (mode >= 0 && mode <= 4) {
    l << kModes[mode];
  } else if (logarithmic) {
    l << kModes[mode - 5];
  } else if (mode == 10 || mode == 11) {
    l << kModes[5];
  } else {
    l << "???,       ";
  }
  if (!logarithmic) l << "    ";
}

void Amplitude(Line& l, const ChannelRecord* channel, double amplitude) {
  if (channel->AmplMode == 2) {
    if (StimBase::ProgramKind <= StimBase::KindAnalysis) amplitude *= kCurrentClampFactor;
    Eng(l, amplitude);
    l << "A";
  } else {
    Eng(l, amplitude);
    l << "V";
  }
}

void ShowStimSegment(ChannelRecord* channel, StimSegmentRecord* segment) {
  static const char* const kClasses[6] = {"Constant,   ", "Ramp,       ", "Continuous, ",
                                          "Sinewave,   ", "Squarewave, ", "Chirpwave,  "};
  Line l;
  Int(l, Tree::GetEntry(segment));
  l << ": " << (segment->SegmentClass <= 5 ? kClasses[segment->SegmentClass] : "???,        ");
  if (channel->DacKind >= 1 && channel->DacKind <= 3) {
    if (segment->VoltageSource == 0) {
      Eng(l, segment->Voltage);
      l << channel->DacUnit << ", ";
      Fix(l, segment->DeltaVFactor, 5, 2);
      l << ", ";
      Eng(l, segment->DeltaVIncrement);
      l << channel->DacUnit << ", ";
    } else if (segment->VoltageSource == 1) {
      l << "holding,                   ";
    } else {
      l << "parameter[";
      Int(l, segment->VoltageSource, 2);
      l << "],             ";
    }
  } else if (channel->DacKind == 0) {
    l << "off,                       ";
  } else {
    l << "???,                       ";
  }
  if (segment->DurationSource == 0) {
    Eng(l, segment->Duration);
    l << "s, ";
    Fix(l, segment->DeltaTFactor, 5, 2);
    l << ",  ";
    Eng(l, segment->DeltaTIncrement);
    l << "s, ";
  } else if (segment->DurationSource == 1) {
    l << "???,                       ";
  } else {
    l << "parameter[";
    Int(l, segment->DurationSource, 2);
    l << "],             ";
  }
  AppendIncrementMode(l, segment->VoltageIncMode);
  AppendIncrementMode(l, segment->DurationIncMode);
  if (!StimDecode::SegmentStored(segment)) l << ", not stored";
  l.Emit();
}

void ShowChannel(StimulationRecord* sequence, ChannelRecord* channel) {
  Line l;
  l << "CHANNEL: ";
  Int(l, Tree::GetEntry(channel));
  l << (channel->OwnSegTime ? ",  own segment time." : ",  channel 1 time.");
  l.Emit();

  l << "AD-Channel [" << channel->AdcUnit << "]: ";
  AppendAdcDac(l, channel, channel->AdcKind, channel->AdcChannel, 0, true);
  l << ",  Comp.Factor: ";
  Int(l, channel->CompressionFactor);
  l << ",  Comp.Mode: ";
  Decode::Set16(static_cast<uint16_t>(channel->CompressionMode & 0xFF), l.text, 8, 8);
  if (channel->CompressionSkip > 0) {
    l << ",  Comp.Skip: ";
    Int(l, channel->CompressionSkip);
  }
  if (channel->CompressionOffset != 0) {
    l << ",  offset: ";
    Int(l, channel->CompressionOffset);
  }
  if ((channel->CompressionMode & CheckStim::kDigitalFilter) != 0) l << ",  Comp.Filter ON";
  l.Emit();

  l << "Link Channel: ";
  Int(l, channel->LinkedChannel);
  l << ",  Rel.Segments - X: ";
  Int(l, channel->RelevantXSegment);
  l << ",  Y: ";
  Int(l, channel->RelevantYSegment);
  l << ",  Write: ";
  Bool(l, channel->DoWrite);
  l << ",  Holding: ";
  Eng(l, channel->Holding);
  l << "V";
  l.Emit();

  if (Setup::Settings.ShowPgfLeaks && sequence != nullptr) {
    l << "LEAK SUBTRACTION:";
    l.Emit();
    if (channel->LeakDovurOn) {
      l << "No of Leaks: ";
      Int(l, sequence->NumberLeaks, 3);
      l << ",  Size: ";
      Fix(l, channel->LeakSize, 7, 2);
      l << ",  Holding: ";
      if (channel->LeakHoldMode == 0) {
        l << "V-hold,  ";
      } else if (channel->LeakHoldMode == 1) {
        l << "V-hold + ";
        Eng(l, channel->LeakHolding);
        l << "V,  ";
      } else {
        Eng(l, channel->LeakHolding);
        l << "V,  ";
      }
      l << "Delay: ";
      Eng(l, sequence->LeakDelay);
      l << "s";
      l.Emit();
      l << "LeakAlternate: ";
      Bool(l, channel->LeakAlternate);
      l << ",  AltLeakAverage: ";
      Bool(l, channel->AltLeakAveraging);
    } else {
      l << "no leak pulses";
    }
    static const char* const kStore[4] = {"", ", store average", ", store all", ", not stored"};
    l << (channel->LeakStoreMode <= 3 ? kStore[channel->LeakStoreMode] : ", store illegal");
    l.Emit();
  }

  l << "DA-Channel [" << channel->DacUnit << "]: ";
  AppendAdcDac(l, channel, channel->DacKind, channel->DacChannel, channel->DacBit, false);
  const uint16_t flags = channel->StimToDacFlags;
  if ((flags & 0x8000) != 0) {
    l << ", use reserved";
  } else {
    static const char* const kFlags[8] = {", use StimScale", ", relative to Vmemb", ", file template", ", LockIn",
                                          ", Wavelength",    ", scaling",           ", Spectroscopy",   ", Imaging"};
    for (int32_t bit = 0; bit < 8; ++bit) {
      if ((flags & (1u << bit)) != 0) l << kFlags[bit];
    }
  }
  l.Emit();

  l << "Amplifier mode: ";
  if (StimBase::ProgramKind != StimBase::KindChart) {
    static const char* const kPotentiostat[3] = {"any", "Potentiostatic", "Galvanostatic"};
    static const char* const kClamp[3] = {"any", "VoltageClamp", "CurrentClamp"};
    const auto* names = StimBase::ProgramKind == StimBase::KindPotentiostat ? kPotentiostat : kClamp;
    l << (channel->AmplMode <= 2 ? names[channel->AmplMode] : "unknown");
  }
  l << ", Set last Seg. Ampl.: ";
  Bool(l, channel->SetLastSegVmemb);
  l.Emit();

  if ((flags & CheckStim::kLockIn) != 0) {
    l << "LockIn: ";
    Eng(l, LockInCalls::GetLockInCycle(channel));
    l << "s, Ampl.: ";
    Amplitude(l, channel, LockInCalls::GetLockInTheoAmplitude(channel));
    l << ", V-rev.: ";
    Eng(l, channel->LockInVReversal);
    l << "V, skip: ";
    Int(l, channel->LockInSkip);
    l << ", average: ";
    Int(l, channel->LockInAverage);
    if (channel->LockInVChannel > 0) {
      l << ", V-channel: ";
      Int(l, channel->LockInVChannel);
    }
    l.Emit();
  }
  if ((flags & CheckStim::kSpectroscopy) != 0) {
    l << "Spectroscopy: Ampl.: ";
    Amplitude(l, channel, ChirpCalls::GetAmplitude(channel));
    l << ", Start.Freq: ";
    Eng(l, channel->ChirpStartFreq);
    l << "Hz, End.Freq: ";
    Eng(l, channel->ChirpEndFreq);
    l << "Hz, Min.Points: ";
    Eng(l, channel->ChirpMinPoints);
    l.Emit();
  }
  if (Strings::Length(channel->BuildInstruction) > 0) {
    l << "Build instruction: \"" << channel->BuildInstruction << "\".";
    l.Emit();
  }
  l << "   SEGMENTS:   Voltage  VFact VIncr        Duration TFact TIncr       V-inc.mode     t-inc.mode";
  l.Emit();
  for (int32_t i = 1; i <= Tree::Entries(channel); ++i) {
    ShowStimSegment(channel, static_cast<StimSegmentRecord*>(Tree::Get(channel, i)));
  }
}

}  // namespace

// ---- defaults ----

void FillDefaultRoot(StimRootRecord* root) {
  if (root == nullptr) return;
  *root = StimRootRecord{};
  PrepareRoot(root);
  DefaultParamNames(root);
}

void FillDefaultStimulation(StimulationRecord* sequence, Strings::CStr name) {
  if (sequence == nullptr) return;
  *sequence = StimulationRecord{};
  Strings::Assign(sequence->EntryName, name);
  sequence->SampleInterval = 5.0e-5;
  sequence->LeakDelay = 0.01;
  sequence->NumberSweeps = 1;
  sequence->NumberLeaks = 4;
  sequence->NoStartWait = true;
  sequence->Checking = true;
}

void FillDefaultChannel(ChannelRecord* channel) {
  if (channel == nullptr) return;
  *channel = ChannelRecord{};
  const bool chart = StimBase::ProgramKind == StimBase::KindChart;
  channel->DacChannel = chart ? 0 : Setup::Settings.HoldOut;
  channel->DacKind = 1;
  channel->AmplMode = 1;
  channel->StimToDacFlags = chart ? 0 : CheckStim::kApplyStimScale;
  Strings::Assign(channel->DacUnit, "V");
  channel->LeakHolding = -0.12;
  channel->LeakSize = 0.25;
  channel->SineAmplitude = 0.01;
  channel->SquarePosAmplitude = 0.01;
  channel->ChirpAmplitude = 0.01;
  channel->LockInSkip = 1;
  channel->LockInAverage = 1;
  channel->LinkedChannel = 1;
  channel->AdcChannel = chart ? 0 : Setup::Settings.CurrentIn;
  channel->AdcKind = 1;
  channel->DoWrite = true;
  Strings::Assign(channel->AdcUnit, "A");
  channel->RelevantXSegment = 1;
  channel->RelevantYSegment = 1;
  channel->CompressionFactor = 1;
  CheckStim::SetChannelIsFixed(channel, true);
}

void FillDefaultStimSegment(const StimulationRecord* sequence, StimSegmentRecord* segment) {
  if (segment == nullptr) return;
  *segment = StimSegmentRecord{};
  segment->StoreKind = Stim::Stored;
  segment->DurationIncMode = Stim::LogIncrease;
  segment->DeltaVFactor = 1.0;
  segment->DeltaTFactor = 1.0;
  segment->Duration = 0.01;
  if (sequence != nullptr && 2.0 * sequence->SampleInterval > 0.01) segment->Duration = 2.0 * sequence->SampleInterval;
}

// ---- the pool ----

StimulationRecord* GenDefStimulus(Tree::TreeDescriptor* tree, void* parent, Strings::CStr name) {
  if (parent == nullptr) return nullptr;
  auto* sequence = static_cast<StimulationRecord*>(Tree::Create(tree, parent));
  if (sequence == nullptr) return nullptr;
  FillDefaultStimulation(sequence, name);
  auto* channel = static_cast<ChannelRecord*>(Tree::Create(tree, sequence));
  if (channel == nullptr) return nullptr;
  FillDefaultChannel(channel);
  for (int32_t i = 0; i < 3; ++i) {
    auto* segment = static_cast<StimSegmentRecord*>(Tree::Create(tree, channel));
    if (segment == nullptr) return nullptr;
    FillDefaultStimSegment(sequence, segment);
  }
  return sequence;
}

bool GenDefPool() {
  // Built aside and swapped in, like a load: a failure keeps the present pool.
  const int32_t buffer = 1 - poolBuffer;
  Tree::TreeDescriptor* tree = DefinePoolTree(Strings::CStr::Z(kPoolBuffers[buffer]));
  if (tree == nullptr) return false;
  auto* root = static_cast<StimRootRecord*>(Tree::Create(tree, nullptr));
  StimulationRecord* test = root == nullptr ? nullptr : (FillDefaultRoot(root), GenDefStimulus(tree, root, "Test"));
  if (test == nullptr) {
    Tree::Shutdown(tree);
    return false;
  }
  // The default sequence's input is in amperes: in the chart recorder too
  // it records the configured current input, where the amplifier's current
  // monitor is, not AD-0 (a new channel of the chart recorder still starts
  // on AD-0). Its output stays DA-0 without the amplifier's scaling, so the
  // recording leaves the amplifier's holding alone.
  if (StimBase::ProgramKind == StimBase::KindChart) {
    auto* channel = static_cast<ChannelRecord*>(Tree::Get(test, 1));
    if (channel != nullptr) channel->AdcChannel = Setup::Settings.CurrentIn;
  }
  for (int32_t i = 0; i < Stim::ParamsPerRow; ++i) root->ParamValues[0][i] = 0.0;
  DefaultParamNames(root);
  Shutdown();
  PgfBase::PgfPoolTree = tree;
  PgfBase::PgfPoolRoot = root;
  poolBuffer = buffer;
  CheckStim::ComputeFixed(root);
  return true;
}

bool DoLoad(bool fixWithoutAsking, bool checkIntervals, bool skipMissing) {
  auto& state = StimBase::State;
  const bool startDefault = Setup::Settings.Header.NeverStored && PgfBase::LoadStartupPgf;
  PgfBase::LoadStartupPgf = startDefault;
  bool useDefaultFile = startDefault && StimBase::ProgramKind == StimBase::KindAcquisition && !state.PoolModified;
  char fileName[256] = {};
  if (useDefaultFile) {
    // The edition's ready-made pool for the amplifier: the home folder's
    // "Setup_Protocols", else the one the build delivers beside the program.
    const char* kind = state.AmplifierKind == 3 ? "Sivr" : (state.MultiAmplifier ? "Multi" : "Single");
    Strings::AssignStd(fileName, SetupProcs::ReadyMadePath(std::string("DefPgf_") + kind + ".pgf"));
    PgfBase::LoadStartupPgf = false;
  } else {
    Strings::Assign(fileName, Setup::Settings.PgfFile);
  }
  int32_t existing = 0;
  if (skipMissing && !IOFiles::Lookup(fileName, existing)) {
    // The edition's default file is not installed: the configured file
    // stands in for it; when that is missing too there is nothing to load.
    if (!useDefaultFile || !IOFiles::Lookup(Setup::Settings.PgfFile, existing)) return false;
    Strings::Assign(fileName, Setup::Settings.PgfFile);
    useDefaultFile = false;
  }
  const int32_t buffer = 1 - poolBuffer;
  const bool ok = LoadPgfTree(fileName, Strings::CStr::Z(kPoolBuffers[buffer]), PgfBase::PgfPoolTree, PgfBase::PgfPoolRoot,
                              state.ShowAlerts, fixWithoutAsking, checkIntervals, true);
  if (ok) poolBuffer = buffer;
  if (ok || PgfBase::PgfPoolTree == nullptr) {
    state.PoolModified = useDefaultFile;
    PgfBase::ActiveSeqIndex = 1;
    PgfBase::SeqScrollOffset = 0;
  }
  // The edition's ready-made file of a first start is kept under the
  // default pool name, which the configuration names from now on. The name
  // is settled first: the read-only decision and the partners' notice are
  // about the file the program goes on to read and write.
  if (ok && useDefaultFile && !ConfigurationLocked() && !StimBase::AmplOnly && !state.GlpMode &&
      Tree::Entries(PgfBase::PgfPoolRoot) > 0) {
    char stem[64] = {};
    SetupProcs::DefPgfName(stem);
    int32_t length = 0;
    if (!IOFiles::Lookup(Setup::Settings.PgfFile, length)) {
      PrepareRoot(PgfBase::PgfPoolRoot);
      if (TreeFiles::Store(Setup::Settings.PgfFile, nullptr, PgfBase::PgfPoolTree, true) == 0) {
        state.PoolModified = false;
      }
    }
  }
  // The read-only decision and the partners' notice are about a file that
  // was read: after a failure the pool kept stays with its own file (whose
  // name the callers put back), and a partner hears of no file that did not
  // open.
  if (ok) {
    FileIO::PgfReadOnly();
    RemoteLink::FileOpened(Setup::Settings.PgfFile, false);
  }
  return ok;
}

bool Load() { return DoLoad(false, true); }

bool Save() {
  if (PgfBase::PgfPoolRoot == nullptr || Tree::Entries(PgfBase::PgfPoolRoot) == 0) {
    TermIO::WriteAlertLine("PGF Tree not stored: it is empty. ");
    return false;
  }
  PrepareRoot(PgfBase::PgfPoolRoot);
  const int32_t code = TreeFiles::Store(Setup::Settings.PgfFile, nullptr, PgfBase::PgfPoolTree, true);
  if (code != 0) {
    char reason[128] = {};
    IOFiles::Message(static_cast<int16_t>(code), reason);
    char message[160] = {};
    Strings::Assign(message, "Error: ");
    Strings::Concat(message, reason);
    Alert::OK(message);
    return false;
  }
  StimBase::State.PoolModified = false;
  FileIO::PgfReadOnly();
  return true;
}

bool Merge() {
  if (Strings::Length(MergeName) == 0) Strings::Assign(MergeName, Setup::Settings.PgfFile);
  if (ConfigurationLocked()) {
    TermIO::WriteAlertLine("Cannot merge to PGF-pool: Configuration is locked.");
    return false;
  }
  if (!FileIO::SelectFile(MergeName, "PGF file", ".pgf", 3, false)) return false;
  return MergeFrom(MergeName);
}

bool MergeFrom(Strings::CStr fileName) {
  Tree::TreeDescriptor* mergeTree = nullptr;
  StimRootRecord* mergeRoot = nullptr;
  if (!LoadPgfTree(fileName, "StimMergeBuf.KD", mergeTree, mergeRoot, false, true, true, true)) return false;
  const int32_t count = Tree::Entries(mergeRoot);
  for (int32_t s = 1; s <= count; ++s) {
    StimulationRecord* sequence = SequenceAt(mergeRoot, s);
    if (!DoCopySequence(sequence)) continue;
    const bool copied = PgfBase::PgfPoolRoot != nullptr &&
                        Tree::Copy(PgfBase::PgfPoolTree, sequence, PgfBase::PgfPoolRoot,
                                   Tree::Entries(PgfBase::PgfPoolRoot) + 1);
    if (!copied) {
      if (PgfBase::PgfPoolRoot == nullptr) Strings::Assign(Tree::Error, "there is no pool");
      char message[400] = {};
      Strings::Assign(message, "Error Merging File \"");
      AppendPair(message, sizeof message, fileName, "\": ", Tree::Error);
      Alert::OK(message);
      break;
    }
  }
  Tree::Shutdown(mergeTree);
  StimBase::State.PoolModified = true;
  return true;
}

bool LoadDefPool(bool quiet) {
  Strings::Clear(MergeName);
  if (Strings::Length(Setup::Settings.PgfFile) > 0 && DoLoad(quiet, true, true)) {
    FileIO::GetFullPath(Setup::Settings.PgfFile);
  } else if (!GenDefPool()) {
    Alert::OK("Default PGF-pool could not be created!");
    return false;
  } else {
    // The generated pool is what a first start begins with: nothing to save
    // until the user changes it, and then it goes to the configured file.
    StimBase::State.PoolModified = false;
    FileIO::PgfReadOnly();
  }
  PgfBase::UpdateEverything(false);
  return true;
}

void ShowStimulation(StimulationRecord* sequence, bool toClipboard) {
  if (sequence == nullptr) return;
  PasteBuffer = nullptr;
  if (toClipboard) {
    PasteBuffer = ScrapUtil::NewPasteBuffer();
    if (PasteBuffer == nullptr) {
      Alert::Beep();
      return;
    }
  }
  Line l;
  l << "PGF-stimulus: " << sequence->EntryName << ",  Sequence: ";
  Int(l, Tree::GetEntry(sequence));
  if (Strings::Length(sequence->FileName) > 0) l << " - " << sequence->FileName;
  l.Emit();
  l << "TIMING:";
  l.Emit();
  l << "NumberSweeps: ";
  Int(l, sequence->NumberSweeps);
  l << ",  Averages: ";
  Int(l, sequence->Averages);
  l << ",  SweepInterval: ";
  Eng(l, sequence->SweepInterval);
  l << "s,  SampleInterval: ";
  Eng(l, sequence->SampleInterval);
  l << "s";
  l.Emit();
  l << "Wait before 1. sweep: ";
  Bool(l, !sequence->NoStartWait);
  if (sequence->DataStartSegment > 0) {
    l << ",  Data Start Segment: ";
    Int(l, sequence->DataStartSegment, 3);
    l << ",  Delay: ";
    Eng(l, sequence->DataStartTime);
    l << "s,  ";
  }
  if (sequence->UseScanRates) l << ", use scan rates";
  l.Emit();
  if (sequence->ExtTrigger != 0) {
    static const char* const kTriggers[3] = {"TrigSeries", "TrigSweeps, Main + Leaks", "TrigSweep, first only"};
    l << "EXTERNAL TRIGGER MODE: " << (sequence->ExtTrigger <= 3 ? kTriggers[sequence->ExtTrigger - 1] : "Trigger unknown");
    l.Emit();
  }
  if (sequence->HtTemplate != 0 && StimBase::ProgramKind != StimBase::KindChart) {
    if (StimBase::ProgramKind == StimBase::KindPotentiostat) {
      l << "Auto Current Range";
    } else if (sequence->HtTemplate == 1) {
      l << "HT-Template for Sequential Sweeps";
    } else if (sequence->HtTemplate == 2) {
      l << "HT-Template for Sequential Series";
    } else {
      l << "HT-Template unknown";
    }
    l.Emit();
  }
  for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) ShowChannel(sequence, ChannelAt(sequence, c));
  if (PasteBuffer != nullptr) {
    BufferText::Append(PasteBuffer, "");
    ScrapUtil::PutPasteBuffer();
    PasteBuffer = nullptr;
  }
}

void Shutdown() {
  if (PgfBase::PgfPoolTree != nullptr) PgfBase::RecordsGoing(PgfBase::PgfPoolRoot);
  Tree::Shutdown(PgfBase::PgfPoolTree);
  PgfBase::PgfPoolRoot = nullptr;
}

void SetProbeProcs(const ProbeProcs& procs) { probeProcs = procs; }

void UpdateProbeParams() {
  if (probeProcs.UpdateParams != nullptr) probeProcs.UpdateParams();
}

void CollapseProbeSequence(StimulationRecord* stimulation, bool savedStore, bool refresh) {
  if (probeProcs.CollapseStimSeq != nullptr) probeProcs.CollapseStimSeq(stimulation, savedStore, refresh);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  PgfBase::ModuleInit();
  PgfProcs::ModuleInit();
  CheckStim::ModuleInit();
  StimFile::ModuleInit();
  StimDecode::ModuleInit();
  TreeFiles::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
  Decode::ModuleInit();
}

}  // namespace PgfPool
