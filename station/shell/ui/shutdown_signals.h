// SIGTERM and SIGINT ask the station to shut down in order: the signal handler
// only writes a byte to a pipe; on the Qt thread a notifier reads it and posts
// the internal shutdown request (WM_USER+4) to the main window.
#pragma once

namespace shell {

// Needs the QApplication. Installing twice does nothing.
void InstallShutdownSignals();
// Restores the default actions and closes the pipe.
void RemoveShutdownSignals();

}  // namespace shell
