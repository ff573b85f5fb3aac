// VrlPollWait: the wait between two looks at a running burst's sample
// count (Vrl::PolyStimAndSample and every blocking burst built on it).
//
// By default the program's clock sleeps that long while the board works.
// A simulated board whose own clock moves on at every look (the
// "-SIMULATE" start) installs a procedure that passes the wait on that
// clock at once instead: its board time between two looks is already in
// the clock's step, and a sleep would only cost the host's time.
//
// Main thread only.
#pragma once

namespace VrlPollWait {

// The procedure that takes the wait; nullptr: the program's clock sleeps
// again.
void SetHandler(void (*handler)(double seconds));
// Waits the seconds between two looks.
void Wait(double seconds);

}  // namespace VrlPollWait
