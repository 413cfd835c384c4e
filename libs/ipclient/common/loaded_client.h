// An IP client library loaded at run time with its thirteen exports resolved
// by name, as the station reaches it, and a host window that answers each
// WM_TIMER with FRClient_GetEvent as the station's link window does. Used by
// the libraries' tests and benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "libs/ipclient/common/client_api.h"
#include "platform/dynlib.h"
#include "platform/messages.h"
#include "tests/support/message_pump.h"

namespace ipclient {

struct LoadedClient {
  HMODULE module = nullptr;
  FRClientInit3Fn init3 = nullptr;  // current library
  FRClientInit2Fn init2 = nullptr;  // older library
  FRClientConnectFn connect = nullptr;
  FRClientSendRegistrationFn sendRegistration = nullptr;
  FRClientSendDataFn sendData = nullptr;
  FRClientGetEventFn getEvent = nullptr;
  FRClientGetDataSizeFn getDataSize = nullptr;
  FRClientGetDataFn getData = nullptr;
  FRClientSetValueFn setConnTimeout = nullptr;
  FRClientSetValueFn setKeepAliveTimeout = nullptr;
  FRClientSetValueFn setKeepAliveFreq = nullptr;
  FRClientSetValueFn setTypeOfService = nullptr;
  FRClientHandleFn close = nullptr;
  FRClientHandleFn destroy = nullptr;

  bool Complete() const {
    return (init3 || init2) && connect && sendRegistration && sendData && getEvent && getDataSize && getData &&
           setConnTimeout && setKeepAliveTimeout && setKeepAliveFreq && setTypeOfService && close && destroy;
  }

  // Init in the form of the loaded library.
  void Init(void** handle, HWND window, int datagram) const {
    if (init3 != nullptr) {
      init3(handle, window, datagram);
    } else {
      init2(handle, window);
    }
  }

  static LoadedClient Resolve(HMODULE module, bool datagramInit) {
    LoadedClient c;
    c.module = module;
    auto get = [module](const char* name) { return GetProcAddress(module, name); };
    if (datagramInit) {
      c.init3 = reinterpret_cast<FRClientInit3Fn>(get("FRClient_Init"));
    } else {
      c.init2 = reinterpret_cast<FRClientInit2Fn>(get("FRClient_Init"));
    }
    c.connect = reinterpret_cast<FRClientConnectFn>(get("FRClient_Connect"));
    c.sendRegistration = reinterpret_cast<FRClientSendRegistrationFn>(get("FRClient_SendRegistration"));
    c.sendData = reinterpret_cast<FRClientSendDataFn>(get("FRClient_SendData"));
    c.getEvent = reinterpret_cast<FRClientGetEventFn>(get("FRClient_GetEvent"));
    c.getDataSize = reinterpret_cast<FRClientGetDataSizeFn>(get("FRClient_GetDataSize"));
    c.getData = reinterpret_cast<FRClientGetDataFn>(get("FRClient_GetData"));
    c.setConnTimeout = reinterpret_cast<FRClientSetValueFn>(get("FRClient_SetConnTimeout"));
    c.setKeepAliveTimeout = reinterpret_cast<FRClientSetValueFn>(get("FRClient_SetKeepAliveTimeout"));
    c.setKeepAliveFreq = reinterpret_cast<FRClientSetValueFn>(get("FRClient_SetKeepAliveFreq"));
    c.setTypeOfService = reinterpret_cast<FRClientSetValueFn>(get("FRClient_SetTypeOfService"));
    c.close = reinterpret_cast<FRClientHandleFn>(get("FRClient_Close"));
    c.destroy = reinterpret_cast<FRClientHandleFn>(get("FRClient_Destroy"));
    return c;
  }

  // The libraries of the program folder, by the names the station loads.
  static LoadedClient Current() { return Resolve(LoadLibrary("VarnettIP.dll"), true); }
  static LoadedClient Legacy() { return Resolve(LoadLibrary("FRClientAPI.dll"), false); }
};

// The host window of one client. Each WM_TIMER is answered with one
// FRClient_GetEvent, recorded in order; on event 3 every waiting message is
// read with FRClient_GetDataSize and FRClient_GetData, as the station does.
class ClientWindow {
 public:
  struct Event {
    int code;
    int value1;
    int value2;
  };

  explicit ClientWindow(const LoadedClient& lib) : lib_(lib) {
    platform::SetUiThread();
    hwnd_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
      if (msg == WM_TIMER) OnTimer();
      return 0;
    });
  }

  ~ClientWindow() {
    if (handle != nullptr) lib_.destroy(&handle);
    platform::DestroyWindowHandle(hwnd_);
  }

  ClientWindow(const ClientWindow&) = delete;
  ClientWindow& operator=(const ClientWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

  // Pumps posted messages until pred holds or timeoutMs of real time passed.
  bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 10'000) {
    return waiter_.PumpUntil(pred, timeoutMs);
  }

  size_t Count(int code) const {
    size_t n = 0;
    for (const Event& e : events) n += e.code == code ? 1 : 0;
    return n;
  }
  bool WaitForEvent(int code, size_t count = 1, int timeoutMs = 10'000) {
    return PumpUntil([&] { return Count(code) >= count; }, timeoutMs);
  }
  bool WaitForMessages(size_t count, int timeoutMs = 10'000) {
    return PumpUntil([&] { return messages.size() >= count; }, timeoutMs);
  }

  void* handle = nullptr;  // the station's client-handle variable
  bool answerEvents = true;  // false: WM_TIMER is only counted
  bool readMessages = true;
  size_t timers = 0;
  std::vector<Event> events;
  std::vector<std::vector<uint8_t>> messages;

 private:
  void OnTimer() {
    ++timers;
    if (handle == nullptr || !answerEvents) return;
    Event e{0, 0, 0};
    lib_.getEvent(&handle, &e.code, &e.value1, &e.value2);
    events.push_back(e);
    if (e.code != kEventMessage || !readMessages) return;
    for (int size = lib_.getDataSize(&handle); size != 0; size = lib_.getDataSize(&handle)) {
      std::vector<uint8_t> buffer(static_cast<size_t>(size));
      const int n = lib_.getData(&handle, buffer.data(), size);
      if (n < 0) break;
      buffer.resize(static_cast<size_t>(n));
      messages.push_back(std::move(buffer));
    }
  }

  LoadedClient lib_;
  testing_support::PostedMessageWaiter waiter_;
  HWND hwnd_ = nullptr;
};

}  // namespace ipclient
