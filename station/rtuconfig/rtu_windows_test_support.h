// Tests: the four RTU configuration windows open as fake handles, each
// counting the reloads (WM_USER+1) it receives; closed again when it goes.
#pragma once

#include <array>

#include "platform/messages.h"
#include "station/link/neighbour_services.h"
#include "station/rtuconfig/rtu_windows.h"

namespace rtuconfig_test {

class OpenRtuConfigWindows {
 public:
  // General parameters, Config, siren program, function table.
  static constexpr int kKinds = 4;

  OpenRtuConfigWindows() {
    for (int i = 0; i < kKinds; ++i) {
      int* count = &reloads_[i];
      handles_[i] = platform::CreateWindowHandle([count](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER + 1) ++*count;
        return 0;
      });
    }
    SetGeneralParametersWindowHandle(handles_[0]);
    for (int i = 1; i < kKinds; ++i) SetLinkWindowHandle(kLinkKinds[i - 1], handles_[i]);
  }
  ~OpenRtuConfigWindows() {
    SetGeneralParametersWindowHandle(nullptr);
    for (LinkWindow kind : kLinkKinds) SetLinkWindowHandle(kind, nullptr);
    for (HWND h : handles_) platform::DestroyWindowHandle(h);
  }
  OpenRtuConfigWindows(const OpenRtuConfigWindows&) = delete;
  OpenRtuConfigWindows& operator=(const OpenRtuConfigWindows&) = delete;

  // The reloads each window took, in the order above, once the queue is pumped.
  std::array<int, kKinds> Reloads() {
    platform::PumpMessages();
    return reloads_;
  }

 private:
  static constexpr LinkWindow kLinkKinds[] = {LinkWindow::kConfig, LinkWindow::kProgram, LinkWindow::kProgramEntry};
  std::array<HWND, kKinds> handles_{};
  std::array<int, kKinds> reloads_{};
};

}  // namespace rtuconfig_test
