// Window helpers of the shell: the coloured message box with its band and the
// About dialog; the centring of windows is in station/core/ui/window_centering.h.
// The box functions logic calls (ColoredMessageBox, ShowStartupAllocError,
// ShowLastError) are in station/core/window_helpers.h.
#pragma once

#include <QDialog>

#include "platform/win_types.h"
#include "station/core/ui/window_centering.h"
#include "station/core/window_helpers.h"

// Makes the boxes of ColoredMessageBox, as the UI services show them, carry
// the coloured band along their bottom edge. Call once on the Qt thread after
// the QApplication exists; without it the boxes are plain.
void InstallColoredMessageBox();

// The main window has no window class to unregister under Qt; kept so that the
// program's exit path reads as the station's.
void UnregisterMainWindowClass();

// The About dialog: build date and time, the program's version, the legal
// notices, OK and System Info.
class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

// "Created: <month day year> at <hh:mm:ss>" of the program's build.
QString BuildCreatedText();
// "Version: " and the program's file version (alone when there is none).
QString VersionText();

// Runs the About dialog modally over the owner window.
void RunAboutDialog(HWND owner);
