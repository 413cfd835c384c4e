// The network windows' screenshots: into $OSSARY_SCREENSHOTS when set
// (docs/screenshots), else into a temporary folder that goes with the test.
#pragma once

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/folders.h"
#include "tests/support/temp_folder.h"

// Shows the window, renders it into <name>.png and hides it again; false when
// the picture could not be written.
inline bool SaveWindowScreenshot(QWidget& window, const char* name) {
  window.show();
  QApplication::processEvents();
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  testing_support::TempFolder out;
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  const bool saved = window.grab().save(QString::fromStdString(platform::JoinPath(folder, name)));
  window.hide();
  return saved;
}
