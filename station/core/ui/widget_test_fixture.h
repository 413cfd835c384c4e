// Shared by the widget tests of the ui folders and the shell: the Qt
// application (offscreen under CTest) and a registered main window that
// records the messages it gets.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <vector>

#include "platform/messages.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui_strings.h"

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

inline void EnsureQtApplication() {
  static int argc = 1;
  static char name[] = "shell_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

class MainWindowTest : public ::testing::Test {
 protected:
  struct Received {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };

  void SetUp() override {
    EnsureQtApplication();
    LoadDefaultStrings();
    platform::SetUiThread();
    window_ = new QMainWindow;
    window_->resize(700, 500);
    handle_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
      received_.push_back({msg, wParam, lParam});
      OnMessage(msg, wParam, lParam);
      return 0;
    });
    shell::RegisterWidgetHandle(handle_, window_);
    MainWindow = handle_;
  }

  void TearDown() override {
    MainWindow = nullptr;
    shell::RegisterWidgetHandle(handle_, nullptr);
    platform::DestroyWindowHandle(handle_);
    delete window_;
  }

  // Called for each message, while its parameters are still valid.
  virtual void OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {}

  QMainWindow* window_ = nullptr;
  HWND handle_ = nullptr;
  std::vector<Received> received_;
};
