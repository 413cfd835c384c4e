// Drives the station's message queue and timers (platform/messages.h) from
// Qt's event loop: a post from any thread schedules a pump on the Qt thread,
// and a single-shot timer wakes the loop when the next station timer is due.
// The quit message ends Qt's loop with its exit code.
#pragma once

namespace shell {

// Installs the adapter on the calling thread, which becomes the station's UI
// thread. Needs the QApplication; installing twice does nothing.
void InstallQtMessageLoop();
// Removes the adapter (before the QApplication goes).
void RemoveQtMessageLoop();
// Runs Qt's event loop until the station's quit message and returns its exit
// code (0 when Qt's loop ended otherwise).
int RunQtMessageLoop();
// True while an event loop runs above the station's main loop on the calling
// thread: a modal dialog's or a message box's. Without the main loop running
// (start-up, tests) any running event loop counts.
bool InNestedEventLoop();

}  // namespace shell
