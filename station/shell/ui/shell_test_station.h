// Test fixtures of the shell: one QApplication for the test program (offscreen
// platform) and a temporary station whose folders the station's globals point at.
#pragma once

#include <QApplication>
#include <cstdlib>
#include <string>

#include "platform/folders.h"
#include "platform/messages.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "tests/support/call_recorder.h"
#include "tests/support/recording_push_transports.h"
#include "station/shell/ui/program_entry.h"
#include "tests/support/temp_folder.h"

namespace shell_testing {

// The one QApplication of the test program; it lives until the process ends.
inline QApplication& EnsureQApplication() {
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Another fixture of the same program may have made it already.
    auto* a = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (a == nullptr) {
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
      a = new QApplication(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    return a;
  }();
  return *app;
}

// A temporary application-data root with the station folders of a role set
// and created, the built-in UI texts loaded, sounds written to files of the
// temporary folder, and the calls of the recording fakes recorded (the push
// transports' among them, until the program fills their tables).
class TempShellStation {
 public:
  explicit TempShellStation(bool client = false) {
    platform::SetUiThread();
    setenv("OSSARY_AUDIO", "file", 1);
    LoadDefaultStrings();
    IsClientStation = client ? 1 : 0;
    SetStationFolders(client);
    SetCallRecording(true);
    testing_support::InstallRecordingPushTransports();
  }
  ~TempShellStation() {
    testing_support::InstallRecordingPushTransports(false);
    SetCallRecording(false);
    IsClientStation = 0;
  }
  TempShellStation(const TempShellStation&) = delete;
  TempShellStation& operator=(const TempShellStation&) = delete;

  const std::string& root() const { return station_.path(); }

 private:
  testing_support::TempStation station_;
};

}  // namespace shell_testing
