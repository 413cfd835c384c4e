// The station's digital I/O board: 8 inputs that start hot keys (or open the
// public-address dialog for a live-PA hot key), 8 relays that follow hot keys
// and system alarms, and an optional supervision loop (relay 8 wired back to
// input 8) that proves the board alive. The frame here is shared by the three
// board kinds; each kind's driver sits behind IoBoardDriver.
//
// Inputs are read every 500 ms (a poll thread for kinds 1 and 3, main-window
// timer 13 for kind 2) and posted to the main window as message 1039; the
// main window hands them to HandleIoBoardInputs on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/sync.h"
#include "platform/messages.h"
#include "platform/win_types.h"

inline constexpr uint32_t kIoBoardNone = 0;
inline constexpr uint32_t kIoBoardPcie1760 = 1;
inline constexpr uint32_t kIoBoardMeasurementComputing = 2;
inline constexpr uint32_t kIoBoardX432 = 3;
inline constexpr UINT kIoBoardInputMessageId = WM_USER + 15;  // 1039
inline constexpr UINT_PTR kIoBoardPollTimer = 13;

// ioboard.dat1 in the data folder, read and written whole.
#pragma pack(push, 1)
struct IoBoardSettings {
  uint32_t kind;
  int8_t inputHotKeys[8];   // 0 none, 1..50
  int8_t relayHotKeys[8];   // 0 none, 1..50
  uint16_t relayDurations[8];  // seconds; 0: the hot key does not switch the relay
  uint32_t supervision;     // 1 on
  uint8_t cancelLivePaOnOpening;
  uint8_t autoCancelOnHotKey;
  char address[22];  // X-432 "host:port", zero-terminated
};
#pragma pack(pop)
static_assert(sizeof(IoBoardSettings) == 64);
static_assert(offsetof(IoBoardSettings, inputHotKeys) == 4);
static_assert(offsetof(IoBoardSettings, relayHotKeys) == 12);
static_assert(offsetof(IoBoardSettings, relayDurations) == 20);
static_assert(offsetof(IoBoardSettings, supervision) == 36);
static_assert(offsetof(IoBoardSettings, cancelLivePaOnOpening) == 40);
static_assert(offsetof(IoBoardSettings, autoCancelOnHotKey) == 41);
static_assert(offsetof(IoBoardSettings, address) == 42);

// One board kind's driver. Read returns 0 on success with the 8 input bits
// (bit i = input i + 1, 1 active).
class IoBoardDriver {
 public:
  virtual ~IoBoardDriver() = default;
  virtual bool Open(const IoBoardSettings& settings) = 0;
  virtual void Close() = 0;
  virtual int32_t Read(uint8_t* inputs) = 0;
  // outputs: the 16 commanded states (entries 8..15 stay 0); index the one changed.
  virtual void SetOutput(uint32_t index, const uint8_t outputs[16]) = 0;
  virtual void AllOff() = 0;
  virtual std::string Name() const = 0;
  // Whether the kind is polled by the main window's timer (kind 2) rather than a thread.
  virtual bool PolledByTimer() const { return false; }
  // Whether output writes reach the board although the open failed (kind 3
  // reconnects by itself).
  virtual bool WritesWhileClosed() const { return false; }
};

// Makes the driver of a board kind (null for none). The real drivers by
// default; tests put simulated boards in.
using IoBoardDriverFactory = std::function<std::unique_ptr<IoBoardDriver>(uint32_t kind)>;
void SetIoBoardDriverFactory(IoBoardDriverFactory factory);
std::unique_ptr<IoBoardDriver> MakeIoBoardDriver(uint32_t kind);
// The drivers built in: kinds 1 and 2 over their vendor libraries loaded by
// name (absent, the board is not found), kind 3 the X-432 over Modbus TCP.
std::unique_ptr<IoBoardDriver> MakeBuiltInIoBoardDriver(uint32_t kind);

// What the board asks of windows above it, filled by the integrations' ui at
// start-up: the open public-address window, or null.
struct IoBoardUiHooks {
  HWND (*publicAddressWindow)() = nullptr;
};
void SetIoBoardUiHooks(const IoBoardUiHooks* hooks);

// ---- run-time state (UI thread unless said) ----
extern IoBoardSettings IoBoardSettingsInUse;
extern uint8_t IoBoardPresent;
extern uint8_t IoBoardFailed;
extern char IoBoardName[32];
extern uint8_t IoOutputStates[16];
extern int64_t RelayStartTimes[8];
extern uint8_t SupervisionSeen;
extern int8_t SupervisionCountdown;
extern platform::CriticalSection IoBoardLock;

// The path of ioboard.dat1; the settings in it (zero when missing or short).
std::string IoBoardSettingsPath();
IoBoardSettings ReadIoBoardSettings();
bool WriteIoBoardSettings(const IoBoardSettings& settings);

// 1 reads ioboard.dat1 and opens the board; 0 closes it.
void OpenIoBoard(uint8_t open);
// The handler of message 1039.
void HandleIoBoardInputs(uint8_t inputBits, uint32_t readStatus);
// Output 0..7: mode 0 off, 1 on, 2 toggle. The system alarms reach it as
// SetIoBoardOutput through the table of station/logs/io_board_services.h.
void IoBoardSetOutput(uint32_t output, uint32_t mode);
// The relays of a hot key (1..50; -1 matches none).
void IoBoardHotkeyRelays(int32_t hotKey);
// Whether a board of a configured kind is open; clears the failed state (an
// I/O-board alarm reset: a board still failed is reported again).
bool IoBoardIsOpen();
void IoBoardClearFailedLatch();
// The supervision option of the settings in use.
bool IoBoardSupervisionOn();
// Fills the logs' table with the functions above (start-up; OpenIoBoard does it).
void RegisterIoBoardServices();
// One poll: reads the inputs under IoBoardLock and posts message 1039 (any thread).
void PollIoBoardOnce();
// Resets the module to program start (tests).
void ResetIoBoardState();
