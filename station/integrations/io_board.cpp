/*
 * Runs the I/O board from opening to closing. OpenIoBoard loads the settings, makes a driver,
 * takes a first reading and starts a 500 ms poll, by timer for kind 2 and by thread for kinds 1
 * and 3. A poll just reads the inputs and posts them; debouncing, hot keys, relay time-outs and
 * supervision follow in HandleIoBoardInputs. Output changes meet in IoBoardSetOutput, which
 * records the state and calls the driver under IoBoardLock. The poll thread must be stopped before
 * the driver is freed, and without holding that lock.
 */
#include "station/integrations/io_board.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/activation/activation_record.h"
#include "station/activation/function_codes.h"
#include "station/activation/side_output_services.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/logs/io_board_services.h"
#include "station/logs/system_alarm_actions.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_log.h"

IoBoardSettings IoBoardSettingsInUse{};
uint8_t IoBoardPresent = 0;
uint8_t IoBoardFailed = 0;
char IoBoardName[32] = {};
uint8_t IoOutputStates[16] = {};
// The time at which a hot key switched the relay on; 0 means no time-out is running.
int64_t RelayStartTimes[8] = {};
uint8_t SupervisionSeen = 0;
// Counts polls. Output 7 is toggled at 20 (first round), 10 and 0; the answer is judged at 0, and
// the count restarts at 19. Later rounds thus take 20 polls, about 10 seconds.
int8_t SupervisionCountdown = 20;
platform::CriticalSection IoBoardLock;

namespace {

constexpr const char* kModule = "ioboard";
constexpr int kTextNotDetected = 531;
constexpr int kTextDetected = 822;
constexpr int kTextAct = 818;
constexpr int kTextIoBoard = 652;
constexpr int kTextCancel = 141;
constexpr int kTextPass = 440;
constexpr int kTextFail = 441;
// Debouncing and supervision count polls, not time, so changing this stretches or shortens both.
constexpr uint32_t kPollMs = 500;
constexpr uint8_t kCodeLivePa = ':';

// countdown is 0 while raw agrees with debounced; otherwise it is the number of further differing
// readings needed before debounced follows.
struct InputState {
  uint8_t raw = 0;
  uint8_t debounced = 0;
  uint32_t countdown = 0;
};
InputState IoInputState[8];

IoBoardDriverFactory g_factory;
const IoBoardUiHooks* g_uiHooks = nullptr;
std::unique_ptr<IoBoardDriver> g_driver;  // guarded by IoBoardLock

// The poll thread of kinds 1 and 3.
std::mutex g_pollMutex;
std::condition_variable g_pollWake;
bool IoPollStop = false;
std::thread g_pollThread;

std::u16string Text(int slot) { return std::u16string(u_strings[slot]); }
void SystemLog(const std::u16string& text) { WriteSystemLog(1, 0, text.c_str()); }
std::u16string BoardName() { return platform::Utf8ToU16(IoBoardName); }

// Waits first, so the first read comes 500 ms after the start. g_pollMutex is released during the
// read, so a slow board does not keep StopPollThread from setting the flag.
void PollThread() {
  std::unique_lock<std::mutex> lock(g_pollMutex);
  while (!IoPollStop) {
    // Real time: the board is a device, not a timer of the message layer.
    g_pollWake.wait_for(lock, std::chrono::milliseconds(kPollMs), [] { return IoPollStop; });
    if (IoPollStop) break;
    lock.unlock();
    PollIoBoardOnce();
    lock.lock();
  }
}

// Sets the flag under g_pollMutex so that the wake-up cannot fall between the thread's check and
// its wait. The join waits for a read in progress, and that read needs IoBoardLock: calling this
// with the lock held would deadlock.
void StopPollThread() {
  {
    std::lock_guard<std::mutex> lock(g_pollMutex);
    IoPollStop = true;
  }
  g_pollWake.notify_all();
  if (g_pollThread.joinable()) g_pollThread.join();
}

void TimerProc(HWND, UINT, UINT_PTR, DWORD) {
  uint8_t bits = 0;
  // Posted as it is when there is no driver; the handler takes any nonzero status as a failed
  // read.
  int32_t status = 1;
  if (g_driver != nullptr) status = g_driver->Read(&bits);
  PostMessage(MainWindow, kIoBoardInputMessageId, bits, static_cast<LPARAM>(status));
}

// Takes the first reading as already debounced, so an input that is active at opening starts no
// hot key until it changes.
int32_t InitIoBoardState() {
  platform::CriticalSectionLock lock(IoBoardLock);
  uint8_t bits = 0;
  const int32_t status = g_driver != nullptr ? g_driver->Read(&bits) : -1;
  if (status == 0) {
    for (int i = 0; i < 8; ++i) {
      IoInputState[i].raw = IoInputState[i].debounced = (bits >> i) & 1;
      IoInputState[i].countdown = 0;
    }
  }
  if (g_driver != nullptr) g_driver->AllOff();
  return status;
}

void RunIoBoardInputAction(int input) {
  const IoBoardSettings& s = IoBoardSettingsInUse;
  if (s.kind == kIoBoardNone) return;
  // A debounced change in either direction counts as the supervision loop's answer. With
  // supervision on, the input goes no further and its hot key is not used.
  if (input == 7) {
    SupervisionSeen = 1;
    if (s.supervision == 1) return;
  }
  const int hotKey = s.inputHotKeys[input];
  const bool active = IoInputState[input].debounced != 0;
  // Comes before the hot-key check, so an input without a hot key still sounds: 1000 when it
  // closes, 500 when it opens.
  platform::Beep(active ? 1000 : 500, 50);
  if (hotKey < 1 || hotKey > 50) return;
  // Works on a copy, so HotKeyTableLock is released before the dialog or the activation runs, and
  // the flag set below stays out of the table.
  auto record = std::make_unique<ActivationRecord>();
  {
    platform::CriticalSectionLock lock(HotKeyTableLock);
    *record = HotKeyTable[hotKey - 1];
  }
  if (active) {
    SystemLog(Text(kTextAct) + u" " + std::u16string(record->name));
    if (record->function == kCodeLivePa) {
      record->flags |= 0x40;
      OpenPublicAddressDialog(MainWindow, record.get(), nullptr);
    } else {
      ActivateRecord(nullptr, *record, 0);
    }
  } else if (s.cancelLivePaOnOpening != 0 && record->function == kCodeLivePa) {
    // An opening input starts nothing; it can only ask the public-address window to close. The log
    // line is written even when the hook finds no window.
    SystemLog(Text(kTextIoBoard) + u" " + Text(kTextCancel));
    HWND pa = g_uiHooks != nullptr && g_uiHooks->publicAddressWindow != nullptr ? g_uiHooks->publicAddressWindow()
                                                                                : nullptr;
    if (pa != nullptr) PostMessage(pa, WM_CLOSE, 0, 0);
  }
}

void ReportFailure() {
  CheckSystemAlarms(nullptr, kAlarmEventIoBoardFailed);
}

}  // namespace

void SetIoBoardDriverFactory(IoBoardDriverFactory factory) { g_factory = std::move(factory); }
void SetIoBoardUiHooks(const IoBoardUiHooks* hooks) { g_uiHooks = hooks; }

std::string IoBoardSettingsPath() { return DataFolder + "/ioboard.dat1"; }

// A missing file is logged and gives kind 0, no board. A short file fills the leading fields and
// leaves the rest zero; of a longer one the first 64 bytes count.
IoBoardSettings ReadIoBoardSettings() {
  IoBoardSettings s{};
  std::string bytes;
  if (platform::ReadWholeFile(IoBoardSettingsPath(), bytes)) {
    std::memcpy(&s, bytes.data(), std::min(bytes.size(), sizeof s));
  } else {
    LogError("Error opening ioboard.dat1 file", __LINE__, kModule);
  }
  s.address[sizeof s.address - 1] = '\0';
  return s;
}

// Writes the packed struct as it lies in memory, so its field order is the file format. The
// settings in use stay as they are until OpenIoBoard(1) reads the file.
bool WriteIoBoardSettings(const IoBoardSettings& settings) {
  return platform::WriteFileAtomic(IoBoardSettingsPath(),
                                   std::string_view(reinterpret_cast<const char*>(&settings), sizeof settings));
}

void RegisterIoBoardServices() {
  // Filled by position, so the order must match the fields of IoBoardServices. Being static, the
  // table outlives this call.
  static const IoBoardServices services{IoBoardSetOutput, IoBoardIsOpen, IoBoardClearFailedLatch,
                                        IoBoardSupervisionOn, IoBoardHotkeyRelays};
  SetIoBoardServices(&services);
}

// Closing goes by the kind in the settings in use, so that must still be the kind that was opened.
// A running poll thread has to be ended with OpenIoBoard(0) before the next open, since assigning
// to a joinable std::thread terminates the program.
void OpenIoBoard(uint8_t open) {
  RegisterIoBoardServices();
  if (open == 0) {
    const uint32_t kind = IoBoardSettingsInUse.kind;
    if (kind < 1 || kind > 3) return;
    if (kind == kIoBoardMeasurementComputing) {
      KillTimer(MainWindow, kIoBoardPollTimer);
    } else {
      StopPollThread();
    }
    {
      platform::CriticalSectionLock lock(IoBoardLock);
      if (g_driver != nullptr && (IoBoardPresent != 0 || kind != kIoBoardPcie1760)) g_driver->Close();
      g_driver.reset();
    }
    IoBoardPresent = 0;
    SystemLog(Text(kTextNotDetected));
    return;
  }
  IoBoardSettingsInUse = ReadIoBoardSettings();
  {
    platform::CriticalSectionLock lock(IoBoardLock);
    if (g_driver != nullptr) g_driver->Close();
    g_driver.reset();
  }
  IoBoardPresent = 0;
  const uint32_t kind = IoBoardSettingsInUse.kind;
  if (kind < 1 || kind > 3) return;
  // Opened while still local, so a slow connect does not hold IoBoardLock.
  std::unique_ptr<IoBoardDriver> driver = MakeIoBoardDriver(kind);
  const bool opened = driver != nullptr && driver->Open(IoBoardSettingsInUse);
  {
    platform::CriticalSectionLock lock(IoBoardLock);
    // An X-432 whose connect failed keeps its context: its writes reconnect.
    if (opened || (driver != nullptr && driver->WritesWhileClosed())) g_driver = std::move(driver);
  }
  if (!opened) {
    SystemLog(Text(kTextNotDetected));
    return;
  }
  IoBoardPresent = 1;
  {
    platform::CriticalSectionLock lock(IoBoardLock);
    std::snprintf(IoBoardName, sizeof IoBoardName, "%s", g_driver->Name().c_str());
  }
  SystemLog(Text(kTextDetected) + u" " + BoardName());
  // Has to come before the poller starts, so that the first posted reading is compared with the
  // board's real input states.
  InitIoBoardState();
  RefreshSystemAlarmIndicators();
  if (kind == kIoBoardMeasurementComputing) {
    SetTimer(MainWindow, kIoBoardPollTimer, kPollMs, TimerProc);
  } else {
    {
      std::lock_guard<std::mutex> lock(g_pollMutex);
      IoPollStop = false;
    }
    g_pollThread = std::thread(PollThread);
  }
}

void PollIoBoardOnce() {
  // Keeps the read from overlapping an output write or the freeing of the driver. Without a
  // driver, -1 is posted as a failed read.
  platform::CriticalSectionLock lock(IoBoardLock);
  uint8_t bits = 0;
  const int32_t status = g_driver != nullptr ? g_driver->Read(&bits) : -1;
  PostMessage(MainWindow, kIoBoardInputMessageId, bits, static_cast<LPARAM>(status));
}

void HandleIoBoardInputs(uint8_t inputBits, uint32_t readStatus) {
  // Drops readings that were still in the message queue when the board was closed.
  if (IoBoardPresent == 0) return;
  const IoBoardSettings& s = IoBoardSettingsInUse;
  if (readStatus != 0) {
    // The first failed read is logged and raises the alarm; later ones are silent while
    // IoBoardFailed stays 1. An X-432 stays open because its Read reconnects. The return leaves
    // debouncing, relay time-outs and supervision standing still until a read succeeds.
    if (IoBoardFailed == 0) {
      IoBoardFailed = 1;
      SystemLog(Text(kTextNotDetected));
      ReportFailure();
      if (s.kind != kIoBoardX432) OpenIoBoard(0);
    }
    return;
  }
  for (int i = 0; i < 8; ++i) {
    InputState& in = IoInputState[i];
    in.raw = (inputBits >> i) & 1;
    // A change counts after three differing readings in a row: with debounced 0, raw 1, 1, 1 sets
    // countdown to 2, then 1, then is accepted. A reading of 0 in between starts over.
    if (in.raw != in.debounced) {
      if (in.countdown == 0) {
        in.countdown = 2;
      } else if (in.countdown == 1) {
        in.countdown = 0;
        in.debounced = in.raw;
        RunIoBoardInputAction(i);
      } else {
        --in.countdown;
      }
    } else {
      in.countdown = 0;
    }
  }
  const int64_t now = UnixTimeNow();
  for (uint32_t r = 0; r < 8; ++r) {
    // Compares whole seconds with ">": a relay started at 100 for 5 seconds goes off at the first
    // poll at 106 or later.
    if (RelayStartTimes[r] != 0 && now - RelayStartTimes[r] > s.relayDurations[r]) {
      RelayStartTimes[r] = 0;
      IoBoardSetOutput(r, 0);
    }
  }
  if (s.supervision == 1) {
    // The toggle at 10 leaves the input ten polls to follow before the check at 0; debouncing
    // takes three of them.
    if (SupervisionCountdown % 10 == 0) IoBoardSetOutput(7, 2);
    if (SupervisionCountdown == 0) {
      SupervisionCountdown = 19;
      // One accepted change of input 7 since the last check passes the round and ends an earlier
      // failure. None marks the board failed, reported once until a round passes or the latch is
      // cleared.
      if (SupervisionSeen != 0) {
        SupervisionSeen = 0;
        if (IoBoardFailed != 0) {
          IoBoardFailed = 0;
          SystemLog(BoardName() + u" " + Text(kTextPass));
          CheckSystemAlarms(nullptr, kAlarmEventIoBoardBack);
        }
      } else if (IoBoardFailed == 0) {
        IoBoardFailed = 1;
        SystemLog(BoardName() + u" " + Text(kTextFail));
        ReportFailure();
      }
    } else {
      --SupervisionCountdown;
    }
  }
}

// The state is recorded even without a board, so a later toggle starts from the last command. The
// driver gets the whole array because some kinds write all outputs at once.
void IoBoardSetOutput(uint32_t output, uint32_t mode) {
  if (output > 7) return;
  platform::CriticalSectionLock lock(IoBoardLock);
  if (mode == 2) {
    IoOutputStates[output] = IoOutputStates[output] == 0 ? 1 : 0;
  } else {
    IoOutputStates[output] = static_cast<uint8_t>(mode != 0 ? 1 : 0);
  }
  if (g_driver == nullptr) return;
  if (IoBoardPresent != 0 || g_driver->WritesWhileClosed()) g_driver->SetOutput(output, IoOutputStates);
}

// A relay of this hot key with duration 0 is left alone, even with auto-cancel on. Calling again
// while the relay is on restarts its time.
void IoBoardHotkeyRelays(int32_t hotKey) {
  const IoBoardSettings& s = IoBoardSettingsInUse;
  if (s.kind == kIoBoardNone || IoBoardPresent == 0) return;
  for (uint32_t r = 0; r < 8; ++r) {
    if (s.relayHotKeys[r] == hotKey) {
      if (s.relayDurations[r] > 0) {
        RelayStartTimes[r] = UnixTimeNow();
        IoBoardSetOutput(r, 1);
      }
    } else if (s.autoCancelOnHotKey != 0) {
      IoBoardSetOutput(r, 0);
    }
  }
}

bool IoBoardIsOpen() { return IoBoardSettingsInUse.kind != kIoBoardNone && IoBoardPresent != 0; }
void IoBoardClearFailedLatch() { IoBoardFailed = 0; }
bool IoBoardSupervisionOn() { return IoBoardSettingsInUse.supervision == 1; }

// An empty factory selects the built-in drivers.
std::unique_ptr<IoBoardDriver> MakeIoBoardDriver(uint32_t kind) {
  if (g_factory) return g_factory(kind);
  return MakeBuiltInIoBoardDriver(kind);
}

// Polling stops before the driver is freed. The driver factory and the ui hooks keep their values.
void ResetIoBoardState() {
  StopPollThread();
  KillTimer(MainWindow, kIoBoardPollTimer);
  {
    platform::CriticalSectionLock lock(IoBoardLock);
    g_driver.reset();
  }
  IoBoardSettingsInUse = {};
  IoBoardPresent = 0;
  IoBoardFailed = 0;
  std::memset(IoBoardName, 0, sizeof IoBoardName);
  std::memset(IoOutputStates, 0, sizeof IoOutputStates);
  std::memset(RelayStartTimes, 0, sizeof RelayStartTimes);
  for (InputState& in : IoInputState) in = {};
  SupervisionSeen = 0;
  SupervisionCountdown = 20;
}
