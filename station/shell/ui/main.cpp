// The ossary program: Qt, the station's message loop and operator dialogs,
// the shutdown signals, then the program entry.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/heap_arenas.h"
#include "platform/ui_services.h"
#include "station/core/ui/qt_report_printer.h"
#include "station/shell/ui/message_helpers.h"
#include "station/shell/ui/program_entry.h"
#include "station/shell/ui/qt_message_loop.h"
#include "station/shell/ui/qt_ui_services.h"
#include "station/shell/ui/shutdown_signals.h"

int main(int argc, char** argv) {
  // Before any thread exists (see heap_arenas.h).
  platform::LimitHeapArenas();
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fprintf(stderr, "ossary: no display found, starting with Qt's offscreen platform\n");
  }
  QApplication app(argc, argv);
  // The station closes its own windows; the loop ends on its quit message.
  QApplication::setQuitOnLastWindowClosed(false);

  shell::InstallQtMessageLoop();
  std::unique_ptr<shell::QtUiServices> operatorDialogs;
  if (shell::HasOperatorDisplay()) {
    operatorDialogs = std::make_unique<shell::QtUiServices>();
    platform::InstallUiServices(operatorDialogs.get());
    InstallColoredMessageBox();
  }
  report_ui::InstallQtReportPrinter();
  shell::InstallShutdownSignals();

  const int code = WinMain();

  shell::RemoveShutdownSignals();
  SetReportPrinterFactory({});
  platform::InstallUiServices(nullptr);
  shell::RemoveQtMessageLoop();
  return code;
}
