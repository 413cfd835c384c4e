// Basic types of the station's platform layer: the fixed-width names the
// station's records and calls use, the window handle and the system time.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using UINT_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// An opaque window handle. Windows of the station (and test fixtures) register
// one with the message layer (platform/messages.h) and receive messages by number.
struct WindowHandle_;
using HWND = WindowHandle_*;

// A loaded dynamic library (platform/dynlib.h).
struct ModuleHandle_;
using HMODULE = ModuleHandle_*;

#pragma pack(push, 1)
// Calendar time as eight 16-bit fields, the layout records and frames store.
struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;      // 1..12
  uint16_t wDayOfWeek;  // 0 = Sunday
  uint16_t wDay;        // 1..31
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
#pragma pack(pop)
static_assert(sizeof(SYSTEMTIME) == 16);
