// The IP client interface that both client libraries export (libVarnettIP.so,
// the current one, and libFRClientAPI.so, the older one): the event codes that
// FRClient_GetEvent reports and the types of the thirteen exports as the
// station resolves them by name.
//
// Every export takes the ADDRESS of the caller's handle variable first; a
// variable that holds NULL stands for no client and makes every call a no-op.
// Whenever something happens on a connection the library posts WM_TIMER
// (wParam 0, lParam 0) to the host window given to FRClient_Init.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Marks one of the thirteen exports: C linkage, visible from the library.
#define FRCLIENT_EXPORT extern "C" __attribute__((visibility("default")))

namespace ipclient {

// Codes reported by FRClient_GetEvent.
enum ClientApiEvent : int32_t {
  kEventNone = 0,              // nothing to report / not connected yet
  kEventConnected = 1,
  kEventMessage = 3,           // a message arrived (older library: value 1 = its length)
  kEventClosed = 8,            // current library: the connection is over
  kEventError = 9,             // value 1 = the socket error code, or one of the two below
  kEventFramingError = 10,     // older library: bytes that hold no frame header
  kEventKeepAliveTimeout = 11,
};

// Value 1 of event 9 for a connect time-out and for a connection the peer ended.
constexpr int32_t kErrorConnectTimeout = 66;
constexpr int32_t kErrorEndedNormally = 1;

// The exports as pointer types. FRClient_Init has two forms: the current
// library takes a datagram flag (non-zero: UDP), the older one does not.
using FRClientInit3Fn = int (*)(void** handle, HWND window, int datagram);
using FRClientInit2Fn = int (*)(void** handle, HWND window);
using FRClientConnectFn = int (*)(void** handle, const char* host, int port);
using FRClientSendRegistrationFn = int (*)(void** handle, const char* deviceType, const void* identity,
                                           int identityLength);
using FRClientSendDataFn = int (*)(void** handle, const void* data, int length);
using FRClientGetEventFn = int (*)(void** handle, int* code, int* value1, int* value2);
using FRClientGetDataSizeFn = int (*)(void** handle);
using FRClientGetDataFn = int (*)(void** handle, void* buffer, int size);
// FRClient_SetConnTimeout, _SetKeepAliveTimeout, _SetKeepAliveFreq, _SetTypeOfService.
using FRClientSetValueFn = int (*)(void** handle, int value);
// FRClient_Close, FRClient_Destroy.
using FRClientHandleFn = int (*)(void** handle);

}  // namespace ipclient
