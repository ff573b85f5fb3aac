// MethodDialog (stand-in): the electrochemical method window. Stand-in until
// electrochemistry exists: Show is recorded in StandinCalls as
// "MethodDialog::Show".
#pragma once

namespace MethodDialog {

void Show();
// Refreshes the window for a new target: recorded as "MethodDialog::Update".
void Update();

}  // namespace MethodDialog
