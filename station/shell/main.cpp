// Stand-in: the program entry and main window of the shell replace this.
// Starts Qt, prepares the station folder and shows an empty main window.
#include <QApplication>
#include <QMainWindow>
#include <cstdio>
#include <cstdlib>

#include "platform/folders.h"

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("QT_QPA_PLATFORM") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fprintf(stderr, "ossary: no display found, starting with Qt's offscreen platform\n");
  }
  QApplication app(argc, argv);
  platform::CreateFolder(platform::AppDataRoot());
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Ossary"));
  window.showMaximized();
  return app.exec();
}
