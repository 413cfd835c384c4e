/*
 * Carries a signal from handler context to the Qt event loop through a pipe, where it becomes a
 * posted message. The pipe and the notifier are the shared state, and a non-null notifier means
 * that the handlers are installed.
 */
#include "station/shell/ui/shutdown_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "station/core/station_globals.h"
#include "station/shell/ui/main_window.h"

namespace shell {
namespace {

int g_pipe[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;

// Async-signal-safe: one write to a non-blocking pipe, errno kept.
void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // The result is ignored: if the pipe is full, the bytes already in it wake the notifier anyway.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

void OnPipeReadable() {
  char bytes[64];
  // Drains the pipe, so signals that arrive close together can end in one request. The
  // non-blocking read ends the loop once the pipe is empty.
  while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
  }
  if (MainWindow != nullptr) PostMessage(MainWindow, kShutdownRequestMessage, 0, 0);
}

void SetHandler(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallShutdownSignals() {
  if (g_notifier != nullptr) return;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(g_notifier, &QSocketNotifier::activated, [] { OnPipeReadable(); });
  // Handlers go in last, once the pipe they write to exists.
  SetHandler(SIGTERM, &OnSignal);
  SetHandler(SIGINT, &OnSignal);
}

void RemoveShutdownSignals() {
  if (g_notifier == nullptr) return;
  // Default actions return first, so a later signal does not write to a closed descriptor.
  SetHandler(SIGTERM, SIG_DFL);
  SetHandler(SIGINT, SIG_DFL);
  delete g_notifier;
  g_notifier = nullptr;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace shell
