// Window helpers of the shell: the coloured message box with its band,
// centring of windows, and the About dialog. The box functions logic calls
// (ColoredMessageBox, ShowStartupAllocError, ShowLastError) are in
// station/core/window_helpers.h.
#pragma once

#include <QDialog>

#include "platform/win_types.h"
#include "station/core/window_helpers.h"

// Makes the boxes of ColoredMessageBox, as the UI services show them, carry
// the coloured band along their bottom edge. Call once on the Qt thread after
// the QApplication exists; without it the boxes are plain.
void InstallColoredMessageBox();

// Moves a top-level window so that its centre lies on the centre of the main
// window's client area, lowered by verticalOffset pixels. The size is kept.
void CenterOnMainWindow(HWND window, int verticalOffset);
void CenterOnMainWindow(QWidget* window, int verticalOffset);
// The same for a child window within its parent's client area.
void CenterOnParent(HWND window, int verticalOffset);
void CenterOnParent(QWidget* window, int verticalOffset);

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
