// PgfDialog: the stimulus template editor window ("PGF-Editor"): its dialog
// record and item table, its creation, activation and closing, the item
// check before every user action and the refresh after it. The layout of
// the items is PgfFill, the item bindings PgfBase, the commands PgfProcs.
//
// Replay-template mode (StateRecord.ShowReplaySeq): the editor shows,
// read-only, the template stored with the series selected in the Replay
// window instead of a pool sequence.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"
#include "ui/dialogs/DialogTypes.h"

namespace PgfDialog {

// Item slots 1 to 400 and the template item 0.
inline constexpr int32_t kItems = 400;

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItems + 1];

// Creates the window, installs the item procedures and refreshes it; TRUE
// when it exists. Refused with an alert for an empty pool.
bool Initialize();
// The current sequence: the replayed series' template in replay-template
// mode, else pool sequence SeqScrollOffset + ActiveSeqIndex; its active
// channel (ActiveChnIndex). Nil when there is none.
StimulationRecord* GetCurrentSequence();
ChannelRecord* GetCurrentChannel();
// Pool sequence by name; pool sequence n unless its name begins with "_".
StimulationRecord* FindSequence(Strings::CStr name);
StimulationRecord* GetIndexedSequence(int32_t n);
// Redraws the picture; refreshes a replayed template when the target
// changed (or when forced); redraws the pool parameters.
void UpdateWindow();
void UpdateReplay(bool force);
void UpdatePgfParams();
// TRUE when the editor may open (an alert says why not).
bool AllowToActivate();
// Coming back from one of the parameter panels (lock-in waves, chirp,
// photometry) only clears the panel's flag and redraws the "Checking"
// switch and the picture; leaving for a panel does nothing.
void Activate();
void Deactivate();
// The dialog's item check: TRUE refuses the user's action on the item
// (with a Notebook alert line where the user must be told).
bool CheckModification(int32_t item);
// The refresh the last chosen item calls for (ModDialog::LastSelectedItem,
// cleared afterwards).
void UpdateIfNeeded();
// Enables the pool-file and sequence buttons unless the configuration is
// locked.
void SetReadOnly();
// Item procedures of the dialog itself.
void DoList();
void SetCondBreak();
void DoCheckParam();
// The Protocol Editor's list of the pool's parameter names follows every
// change of a pool parameter made here; the editor hands its refresh
// (ProtFill::UpdatePgfParamList) to this at start-up. Until then a change
// refreshes only this window's lists. The probe selector's parameter list
// follows through the procedure it registers with the pool.
void SetParamNamesProc(DialogTypes::NoArgProc proc);
void SetAutoRange();
// Cancels the open parameter panels (their channels get back what the
// panel changed) and hides the window; leaves replay-template mode and
// hides it.
void CloseDialog();
void CloseIfShowReplay();
void Shutdown();
// Clears the dialog record; with the editor state first (start-up).
void InitModule();
void InitModules();

// The parameter panels the editor opens from its items: the lock-in's sine
// and square waves (137, 138), photometry (139, 141) and the chirp (140).
// Each panel's module installs its procedures at start-up
// (`ChirpPgf::InstallPanel`, `LockInPgf::InstallPanel`,
// `PhotometryPgf::InstallPanel`); an item whose panel is not installed when
// the window is filled does nothing, and the panel counts as closed.
enum PanelKind : int32_t { ChirpPanel, LockInPanel, PhotometryPanel, PanelKinds };
struct PanelProcs {
  void (*Open)();        // the panel's first item
  void (*OpenSecond)();  // its second item (the square wave; photometry's second button), nil if none
  bool* InPgfExtension;  // set while the panel is shown
  void (*DoCancel)();    // closes it, its channels getting back what it changed
};
void SetPanelProcs(PanelKind kind, const PanelProcs& procs);

void ModuleInit();

}  // namespace PgfDialog
