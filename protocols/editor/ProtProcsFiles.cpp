// ProtProcs: loading, saving and merging protocol files, and the
// ready-made protocol file of the configured amplifier (see ProtProcs.h).
//
// A load reads into a fresh tree and replaces the pool only when the whole
// file was read: a failed read, a cancelled choice or a file of a wrong
// version keeps the pool and the editor's place in it. Loading and merging
// are refused while a protocol runs or a series is acquired, so protocol
// execution never holds a disposed pool.
#include <cstdio>
#include <string>

#include "base/IOBase.h"
#include "hooks/SettingsCalls.h"
#include "base/IOFiles.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtFile.h"
#include "protocols/ProtTree.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "hooks/RunControl.h"
#include "protocols/editor/ProtDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "hooks/RemoteLink.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtProcs {

char MergeName[256] = {};
bool DefaultSettings = false;

namespace {

bool ConfigurationLocked() { return StimBase::State.SetupReadOnly || StimBase::State.UserActionsDisabled; }

// The pool is in use by the engine while a protocol runs or a series is
// acquired.
bool PoolBusy(const char* refusal) {
  if (!StimBase::State.ProtocolRunning && !StimBase::State.Acquiring) return false;
  TermIO::WriteAlertLine(Strings::CStr::Z(refusal));
  return true;
}

std::string Width4(int32_t n) {
  char text[16] = {};
  std::snprintf(text, sizeof text, "%4d", static_cast<int>(n));
  return text;
}

bool UseReadyMade(bool useDefault) {
  return useDefault && (DefaultSettings || StimBase::AmplOnly) && StimBase::ProgramKind == StimBase::KindAcquisition &&
         !StimBase::State.NoBoard && Setup::Settings.ADBoard != 4;
}

}  // namespace

Strings::CStr AmplifierWord(uint8_t model) {
  if (model == 0) return "Sivr";
  if (model <= 3) return "Qor10";
  if (model == 4) return "Qor9";
  if (model <= 6) return StimBase::State.AmplifierKind == 2 ? Strings::CStr("Qor800") : Strings::CStr("Qor8");
  return "Qor7";
}

void ReadyMadePath(Strings::Str path) {
  Strings::AssignStd(path, SetupProcs::ReadyMadePath(std::string("Setup_") +
                                                     Strings::ToStd(AmplifierWord(Setup::Settings.ActiveAmpl)) + ".pro"));
}

bool Load(bool ask, bool useDefault) {
  const bool readyMade = UseReadyMade(useDefault);
  char* configured = Setup::Settings.ProtocolFile;
  const Strings::Str configuredPath(configured, sizeof Setup::Settings.ProtocolFile);
  if (PoolBusy("Cannot load protocols while a protocol runs or a series is acquired.")) return false;
  // The chooser writes the chosen name into the configured path; a file that
  // cannot be read must not become the name of the pool that stays.
  char kept[sizeof Setup::Settings.ProtocolFile] = {};
  Strings::Assign(kept, configuredPath);
  int32_t missingLength = 0;
  if (ask) {
    if (ConfigurationLocked()) {
      TermIO::WriteAlertLine("Cannot load new protocol: Configuration is locked.");
      return true;
    }
    if (!FileIO::SelectFile(configuredPath, "Protocol file", ".pro", 1, false)) return false;
  } else if (configured[0] == 0 && !readyMade) {
    return true;
  } else if (!readyMade && DefaultSettings && SetupProcs::IsDefaultFile(configuredPath, "DefProt", ".pro") &&
             !IOFiles::Lookup(configuredPath, missingLength)) {
    // The edition's default protocol file before any pool was saved there
    // (a first start, no settings stored yet): nothing to load, as with no
    // file named. Stored settings that name it expect their pool: a file
    // gone since is reported as any other.
    return true;
  }
  bool savedAsync = false;
  DialogUt::BlockAsyncUpdates(savedAsync);
  Tree::TreeDescriptor* tree = ProtTree::DefineTree();
  ProtBase::ProtRootRecord* root = nullptr;
  bool ok = false;
  if (tree == nullptr) {
    TermIO::WriteAlertLine("Error defining Protocol Tree. ");
    if (StimBase::State.ShowAlerts) Alert::OK("Error defining Protocol Tree. ");
  } else {
    char path[256] = {};
    if (readyMade) {
      ReadyMadePath(path);
    } else {
      Strings::Assign(path, configuredPath);
    }
    ok = ProtASCII::Read(path, tree, root) && root != nullptr;
    if (ok) {
      // The new pool replaces the old one only now that it is complete.
      PoolGoing();
      if (ProtBase::ProtocolTree != nullptr) Tree::Shutdown(ProtBase::ProtocolTree);
      ProtBase::ProtocolTree = tree;
      ProtBase::ProtocolRoot = root;
      tree = nullptr;
      InitEvents();
      if (readyMade && !StimBase::AmplOnly && !StimBase::State.GlpMode) {
        char stem[64] = {};
        SetupProcs::DefProtName(stem);
        int32_t length = 0;
        if (ConfigurationLocked() || StimBase::State.ProtReadOnly || IOFiles::Lookup(configuredPath, length) ||
            !ProtASCII::Save(configuredPath, root)) {
          root->Modified = true;
        }
      }
      if (!ask) FileIO::GetFullPath(configuredPath);
      // The remote link's folders follow the file the user chose.
      if (ask) SettingsCalls::RemoteFoldersChanged();
      FileIO::ProtReadOnly();
      SwitchProtocol(ProtocolAt(1));
    }
    if (tree != nullptr) Tree::Shutdown(tree);
  }
  // After a failed read the pool in memory stays with its own file: its
  // name, its title, and no partner is told of a file that did not open.
  if (!ok) Strings::Assign(configuredPath, kept);
  if (ok || ProtBase::ProtocolRoot == nullptr) ProtFill::SetTitle(ok);
  UpdateGUI(ask);
  if (ok) RemoteLink::FileOpened(configuredPath, false);
  // Read at start-up, the pool arrives after its windows were drawn: the
  // editor is drawn again and the Control window's protocol row shows it.
  if (ProtDialog::Dialog.open) ModDialog::Update(ProtDialog::Dialog);
  RunControl::UpdateProtocolPool(true);
  DialogUt::RestoreAsyncUpdates(savedAsync);
  return ok;
}

void DoLoad() { (void)Load(true, false); }  // every failure is reported by the load itself

bool Save() {
  if (ProtBase::Protocol == nullptr) {
    Alert::OK("Empty Protocols cannot be saved.");
    return false;
  }
  if (ConfigurationLocked()) {
    TermIO::WriteAlertLine("Cannot save protocol: Configuration is locked.");
    return false;
  }
  if (StimBase::State.ProtReadOnly) {
    TermIO::WriteAlertLine("Cannot save protocol: protocol is read-only.");
    return false;
  }
  const Strings::Str path(Setup::Settings.ProtocolFile, sizeof Setup::Settings.ProtocolFile);
  if (!FileIO::SelectFile(path, "Protocol file", ".pro", 0, false)) return false;
  const bool ok = ProtASCII::Save(path, ProtBase::ProtocolRoot);
  ProtFill::SetTitle(true);
  return ok;
}

void DoMerge() {
  Strings::Assign(MergeName, Setup::Settings.ProtocolFile);
  if (ConfigurationLocked()) {
    TermIO::WriteAlertLine("Cannot merge to protocol: Configuration is locked.");
    return;
  }
  if (StimBase::State.ProtReadOnly) {
    TermIO::WriteAlertLine("Cannot merge to protocol: Protocol is read-only.");
    return;
  }
  if (PoolBusy("Cannot merge protocols while a protocol runs or a series is acquired.")) return;
  if (!FileIO::SelectFile(MergeName, "Protocol file", ".pro", 1, false)) return;
  MergeFile(MergeName);
}

int32_t MergeFile(Strings::CStr path) {
  ProtTree::ModuleInit();
  Tree::TreeDescriptor* tree = Tree::Define("ProtocolMerge.KD", 3, ProtTree::RamSizes, ProtFile::FileSizes,
                                            ProtFile::FileToRam, ProtFile::RamToFile, ProtFile::RecordInit);
  if (tree == nullptr) {
    Alert::OK("Error defining Protocol Merge Tree. ");
    return 0;
  }
  ProtBase::ProtRootRecord* root = nullptr;
  const bool read = ProtASCII::Read(path, tree, root) && root != nullptr;
  int32_t merged = 0;
  int32_t skipped = 0;
  bool failed = false;
  if (read) {
    for (int32_t i = 1; i <= Tree::Entries(root); ++i) {
      const auto* incoming = static_cast<const ProtBase::ProtocolRecord*>(Tree::Get(root, i));
      char name[ProtBase::NameSize] = {};
      Strings::Assign(name, incoming->Name);
      if (!UniqueName(name, nullptr, false)) {
        ++skipped;
        continue;
      }
      if (!EnsurePool() ||
          !Tree::Copy(ProtBase::ProtocolTree, incoming, ProtBase::ProtocolRoot, ProtocolCount() + 1)) {
        failed = true;
        break;
      }
      Strings::Assign(ProtocolAt(ProtocolCount())->Name, name);
      ++merged;
    }
  }
  if (failed) {
    const std::string text =
        "Error Merging File \"" + Strings::ToStd(path) + "\": " + Strings::ToStd(Tree::Error);
    Alert::OK(Strings::CStr::Of(text.substr(0, 255)));
  } else if (read) {
    TermIO::WriteLine(Strings::CStr::Of("Protocol Editor: successfully merged " + Width4(merged) + " Protocols."));
    if (skipped > 0) {
      TermIO::WriteLine(Strings::CStr::Of(Width4(skipped) + " Protocols skipped (name not unique)."));
    }
  }
  Tree::Shutdown(tree);
  // Merged protocols are a change of the pool: the quit check offers to save.
  if (merged > 0) ProtBase::ProtocolRoot->Modified = true;
  if (ProtocolCount() > 0) ScrollProtocol(3, 0, 0);
  UpdateGUI(true);
  return merged;
}

}  // namespace ProtProcs
