// Test fixture of the RTU list and the small RTU dialogs: the link's test
// station (rtu.dat of 16 records, the settings record, the fake clock) with
// the Qt application, scripted operator answers and a user of no rights.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <cstring>
#include <memory>

#include "station/core/ui/list_view_sort.h"
#include "station/core/users.h"
#include "station/link/link_test_station.h"
#include "station/rtuconfig/ui/rtu_list_window.h"
#include "station/shell/ui/window_openers.h"
#include "tests/support/scripted_ui.h"

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace rtu_list_test {

inline void EnsureQtApplication() {
  static int argc = 1;
  static char name[] = "rtuconfig_ui_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

class RtuListStation : public link_test::LinkStation {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    LinkStation::SetUp();
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    ResetListSortState();
    ForgetRtuListPlacement();
    RegisterRtuListOpeners();
  }
  void TearDown() override {
    delete OpenRtuListWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    LinkStation::TearDown();
  }
  void Grant(UserRight right) {
    const uint32_t index = right == UserRight::kConfiguration      ? kUserConfiguration
                           : right == UserRight::kManualActivation ? kUserManualActivation
                                                                   : kUserGlobalAdministrator;
    CurrentUser.rights[index] = 1;
  }
  RtuListWindow* Open() {
    ShowRtuListWindow(nullptr);
    return OpenRtuListWindow();
  }
  // Runs what the window posted and deletes what it closed.
  void Settle() {
    platform::PumpMessages();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void SetName(uint32_t n, std::u16string name) { AccessRtuIni(1, n, u"Name", name.data(), 512); }

  testing_support::ScriptedUi ui_;
};

}  // namespace rtu_list_test
