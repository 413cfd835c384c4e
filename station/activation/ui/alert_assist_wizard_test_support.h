// Tests of the wizard's windows: the alert-assist test station with a Qt
// application, the sounds the screens play, and a script of operator steps
// run against whichever screen or staging menu is open (presses by control
// id, Close, seconds on the fake clock), one step each time Qt's loop turns
// under the modal screens.
#pragma once

#include <QApplication>
#include <QTextEdit>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "station/activation/alert_assist_test_station.h"
#include "station/activation/ui/alert_assist_wizard.h"
#include "station/activation/ui/staging_menu.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/users.h"

namespace activation_test {

class WizardStation : public AlertAssistStation {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    AlertAssistStation::SetUp();
    sounds_.clear();
    SetAlertAssistSoundPlayer([](const char* event) {
      sounds_.emplace_back(event);
      return 1;
    });
    CurrentUser.rights[kUserGlobalAdministrator] = 1;
    SaveSettings();
  }
  void TearDown() override {
    SetAlertAssistSoundPlayer(nullptr);
    AlertAssistStation::TearDown();
  }

  HWND OpenHandle() const {
    if (auto* screen = alert_assist_ui::OpenScreen()) return screen->Handle();
    if (auto* menu = alert_assist_ui::OpenStagingMenu()) return menu->Handle();
    return nullptr;
  }
  // The dialog on show when each step ran.
  int OpenDialogId() const {
    if (auto* screen = alert_assist_ui::OpenScreen()) return screen->DialogId();
    return alert_assist_ui::OpenStagingMenu() != nullptr ? 366 : 0;
  }
  void Step(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void Press(uint32_t n) {
    Step([this, n] { SendMessage(OpenHandle(), WM_COMMAND, alert_assist_ui::kFirstButtonId + n, 0); });
  }
  void Close() { Step([this] { SendMessage(OpenHandle(), WM_SYSCOMMAND, 0xF060, 0); }); }
  void Seconds(uint32_t seconds, uint32_t stepMs = 1000) {
    for (uint32_t ms = 0; ms < seconds * 1000; ms += stepMs) {
      Step([this, stepMs] {
        clock_.AdvanceMillis(stepMs);
        platform::PumpMessages();
      });
    }
  }
  // The selection box's text on the open screen (line breaks as "\n").
  std::string SelectionText() const {
    auto* screen = alert_assist_ui::OpenScreen();
    return screen != nullptr && screen->SelectionBox() != nullptr ? screen->SelectionBox()->toPlainText().toStdString()
                                                                  : std::string();
  }

  // Runs body (RunAlertAssist or a menu) with the steps taken one at a time
  // while a window is open. A window still open after the last step is
  // closed and reported as left open.
  void RunScript(const std::function<void()>& body) {
    shown_.clear();
    leftOpen_ = false;
    QTimer driver;
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [this] {
      if (OpenHandle() == nullptr) return;
      if (steps_.empty()) {
        leftOpen_ = true;
        CloseAlertAssist();
        if (HWND menu = StagingWindow()) SendMessage(menu, WM_COMMAND, alert_assist_ui::kCloseCommand, 0);
        return;
      }
      shown_.push_back(OpenDialogId());
      std::function<void()> step = std::move(steps_.front());
      steps_.pop_front();
      step();
    });
    driver.start();
    body();
    driver.stop();
  }
  void RunWizard() { RunScript([] { RunAlertAssist(); }); }
  size_t Sounds(const char* sound) const {
    size_t n = 0;
    for (const std::string& s : sounds_) n += s == sound ? 1 : 0;
    return n;
  }
  bool Asked(int textSlot) {
    for (const auto& q : ui_.Questions()) {
      if (q.text == u_strings[textSlot]) return true;
    }
    return false;
  }

  std::deque<std::function<void()>> steps_;
  std::vector<int> shown_;  // the dialog under each step
  bool leftOpen_ = false;
  static inline std::vector<std::string> sounds_;
};

}  // namespace activation_test
