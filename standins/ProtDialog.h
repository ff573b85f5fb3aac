// ProtDialog (stand-in): the protocol editor's saving of the protocol pool.
// Stand-in until the protocol editor exists: Save is recorded in
// StandinCalls as "ProtDialog::Save" and gives the settable answer.
#pragma once

namespace ProtDialog {

extern bool SaveAnswer;  // TRUE at start
bool Save();

}  // namespace ProtDialog
