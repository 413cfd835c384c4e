// Test fixture of the status windows: the activation's test station (a
// server station in a temporary data folder with rtu.dat, the settings
// record, the fake clock, the link tables and scripted operator answers),
// with the Qt application, the families' decoders and windows registered, a
// temporary program folder and templates folder, and an editor that does
// nothing. Every window still open is closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text_editor.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/status_window_openers.h"
#include "station/controllers/register_decoders.h"
#include "station/controllers/status_format.h"
#include "station/controllers/ui/family_status_windows.h"
#include "station/controllers/ui/status_window.h"
#include "station/controllers/ui/status_windows.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/users.h"
#include "station/link/status_family_table.h"
#include "station/shell/ui/window_openers.h"
#include "tests/support/temp_folder.h"

namespace status_window_test {

// The content a formatter writes for RTU number's record, as a window gets it.
inline StatusWindowContent FormatterContent(StatusFormatter formatter, uint32_t number) {
  StatusWindowContent got;
  HWND h = platform::CreateWindowHandle([&got](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
    if (msg == kStatusWindowContentMessage) got = *reinterpret_cast<const StatusWindowContent*>(l);
    return 0;
  });
  auto rec = std::make_unique<RtuRecord>();
  ReadRtu(number, *rec);
  formatter(h, 0, rec.get(), nullptr, nullptr, nullptr);
  platform::DestroyWindowHandle(h);
  return got;
}

using Rows = std::vector<std::pair<std::vector<std::u16string>, uint32_t>>;

// The rows of a formatter's list (1696 unless given) in the window's columns.
inline Rows ExpectedRows(const StatusWindowContent& content, size_t columns = 3, uint32_t id = kStatusList) {
  Rows rows;
  const StatusList* list = content.FindList(id);
  if (list == nullptr) return rows;
  for (const StatusListRow& r : list->rows) {
    std::vector<std::u16string> texts(columns);
    for (size_t k = 0; k < columns && k < r.columns.size(); ++k) texts[k] = r.columns[k];
    rows.emplace_back(texts, r.itemData);
  }
  return rows;
}

// Closes every status window still open and runs the deferred deletes.
inline void CloseAllStatusWindows() {
  for (uint32_t f = 0; f < static_cast<uint32_t>(StatusFamily::kCount); ++f) {
    if (status_ui::StatusWindow* w = status_ui::OpenFamilyWindow(static_cast<StatusFamily>(f))) w->Quit();
  }
  platform::PumpMessages();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class StatusWindowStation : public activation_test::ActivationStation {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ActivationStation::SetUp();
    RegisterControllerFamilies();
    RegisterStatusWindows();
    if (const char* dir = std::getenv("OSSARY_PROGRAM_DIR")) savedProgramDir_ = dir;
    unsetenv("OSSARY_PROGRAM_DIR");
    platform::SetProgramFolder(program_.path());
    savedTemplates_ = TemplatesFolder;
    TemplatesFolder = templates_.path();
    ASSERT_TRUE(platform::WriteFileAtomic(templates_.File("cyan.3bt"), "face=00C0C0\ntext=000000\n"));
    ASSERT_TRUE(platform::WriteFileAtomic(templates_.File("blue.3bt"), "face=3050C0\ntext=FFFFFF\n"));
    platform::SetTextEditorCommand("true");
    SaveSettings();
  }
  void TearDown() override {
    CloseAllStatusWindows();
    ClearFamilyStatusWindowOpeners();
    ResetStatusFamilyDecoders();
    platform::SetTextEditorCommand("");
    platform::SetProgramFolder("");
    if (!savedProgramDir_.empty()) setenv("OSSARY_PROGRAM_DIR", savedProgramDir_.c_str(), 1);
    TemplatesFolder = savedTemplates_;
    ActivationStation::TearDown();
  }

  // Runs the posted station messages and Qt's deferred deletes.
  static void Pump() {
    platform::PumpMessages();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static status_ui::StatusWindow* Window(StatusFamily family) { return status_ui::OpenFamilyWindow(family); }

  void GiveRights(bool manual, bool admin) {
    CurrentUser.rights[kUserManualActivation] = manual ? 1 : 0;
    CurrentUser.rights[kUserGlobalAdministrator] = admin ? 1 : 0;
  }
  void SetFunctionName(uint32_t n, std::u16string_view text) {
    std::memset(base_->functionNames[n - 1], 0, sizeof base_->functionNames[n - 1]);
    std::copy(text.begin(), text.end(), base_->functionNames[n - 1]);
    SaveSettings();
  }

  testing_support::TempFolder program_, templates_;
  std::string savedProgramDir_, savedTemplates_;
};

}  // namespace status_window_test
