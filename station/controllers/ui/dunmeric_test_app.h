// The Qt application of the voice-siren window tests (offscreen), made once.
#pragma once

#include <QApplication>

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace dunmeric_test {

inline void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "controllers_ui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace dunmeric_test
