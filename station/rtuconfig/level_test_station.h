// Test fixture of the level test: the link's station with the RTU
// configuration's reply handlers registered, a SINAD window that records the
// level texts it is given, and a scripted operator.
#pragma once

#include <string>
#include <vector>

#include "platform/messages.h"
#include "station/link/link_test_station.h"
#include "station/link/rtu_config_handlers.h"
#include "station/rtuconfig/level_test_frames.h"
#include "tests/support/scripted_ui.h"

class LevelTestStation : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    RegisterRtuConfigLinkHandlers();
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
      if (msg == kLevelTestResultMessage) shown_.push_back(reinterpret_cast<const char16_t*>(l));
      return 0;
    });
    SetLevelTestWindowHandle(window_);
  }
  void TearDown() override {
    SetLevelTestWindowHandle(nullptr);
    platform::DestroyWindowHandle(window_);
    ResetRtuConfigReplyHandlers();
    LinkStation::TearDown();
  }

  testing_support::ScriptedUi ui_;
  HWND window_ = nullptr;
  std::vector<std::u16string> shown_;
};
