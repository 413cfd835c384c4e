/*
 * Keeps a client station's mirrors in step with its server, first by one login download, then by a
 * timer that runs one small step per tick. ClientLogin clears the mirrors, takes the server name
 * and password from a test answer or the installed dialog, fetches records and files in a fixed
 * order and finally makes the mirrors the active records. ClientPollTimerProc then walks the
 * refresh steps, where the delta step comes before the one that acts on ClientChangeBits.
 * LinkErrorFlag carries a command's failure to the status bar. The dialog, the record switch and
 * the sounds are reached through installable function pointers.
 */
#include "station/network/client_mode.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activation_record.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/rtu_map_state.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/channel_ports.h"
#include "station/link/client_map_state.h"
#include "station/network/server_list.h"
#include "station/network/link_client.h"
#include "station/network/link_test_hooks.h"

char ClientRefreshText[4] = {};
uint32_t ClientRefreshSeconds = 0;
uint8_t ClientDownloadMaps = 0;
std::atomic<uint8_t> ClientDisconnected{0};
int8_t ClientRefreshStep = 0;

namespace {

constexpr int kTextError = 32;
constexpr int kTextNoResponse = 620;
constexpr int kTextClientDisconnected = 1185;
constexpr int kTextClientConnected = 1186;

constexpr char kNotifySound[] = "Notify.wav";
// "Get Updated RTU" calls per refresh cycle.
constexpr int kRtuUpdatesPerTick = 25;

// The data files of the login's download, in the order they are fetched.
constexpr const char* kLoginFiles[] = {
    "voice.txt",   "alarms.dat",     "zone.dat",        "hotkey.dat",   "ActivationMenu.ini",
    "alertassist.ini", "varnett.ini", "u2008",          "tts.txt",      "orvalent.ini",
    "rtu.ini",     "rtu_config.ini", "templates.dat",   "SystemAlarm.dat", "SystemAlarmStatus.dat",
};

// The three hooks start as null, and each user tests for that: no runner means no login, no mirror
// callback is skipped, and no player means the station's own sounds.
ClientLoginDialogRunner g_dialogRunner = nullptr;
void (*g_useMirrors)() = nullptr;
void (*g_soundPlayer)(const char*) = nullptr;

void PlaySound(const char* sound) {
  if (g_soundPlayer != nullptr) {
    g_soundPlayer(sound);
  } else if (std::strcmp(sound, kNotifySound) == 0) {
    // Asynchronous, and never cutting short a sound already playing.
    platform::PlayWaveFile(MediaSoundPath(kNotifySound), platform::kPlayAsync | platform::kPlayNoStop);
  } else {
    PlayEventSound(sound);
  }
}

void Notify() { PlaySound(kNotifySound); }

// The null test matters because ActiveSettings may not be set before a login has pointed it at
// BaseMirror.
bool BeepOnReceive() { return ActiveSettings != nullptr && ActiveSettings->beepOnReceive != 0; }

int32_t GetFile(const char* name) { return LinkCommand(kLinkGetFile, name); }

// Clears the whole field before copying, so a shorter text leaves nothing of a longer one behind
// and the last byte stays NUL. Size must be at least 1, and text must not point into field. "1234"
// into a 4-byte field becomes "123".
void CopyText(char* field, size_t size, std::string_view text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Text and seconds change together here; the number is parsed from the stored, possibly shortened
// text, so both describe the same period.
void SetRefreshText(std::string_view text) {
  CopyText(ClientRefreshText, sizeof ClientRefreshText, text);
  ClientRefreshSeconds = RefreshSecondsOf(ClientRefreshText, sizeof ClientRefreshText);
}

void ClearMirrors() {
  ClearRtuMapStates();
  std::memset(static_cast<void*>(&BaseMirror), 0, sizeof(BaseRecord));
  std::memset(static_cast<void*>(RtuMirror), 0, sizeof(RtuRecord) * kMaxRtus);
  std::memset(static_cast<void*>(AlarmLogMirror), 0, sizeof AlarmLogMirror);
  SiteMappingMirror.fill(0);
  FreeHotKeyTable();  // the table is a zeroed mapping of its own: this clears it
}

// Login step 6: "<map name>.bmp" of each map name of the base mirror, up to
// the first empty one.
void DownloadMaps() {
  // A name behind an empty slot is not fetched: "Town", "Hills", "" gives two bitmaps. The names
  // come from BaseMirror, so this must run after Get Base.
  for (const auto& field : BaseMirror.mapNames) {
    const std::string name = platform::FieldText(field, sizeof field);
    if (name.empty()) break;
    GetFile((name + ".bmp").c_str());
    Notify();
  }
}

// Login step 8: the station's records are the mirrors from now on.
void UseMirrors() {
  {
    // The lock covers only the pointer switch; the callback below runs after it is released.
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    ActiveSettings = &BaseMirror;
  }
  if (g_useMirrors != nullptr) g_useMirrors();
}

// Refresh step 5: every changed file, in bit order; a bit is cleared once
// its fetch was tried.
void FetchChangedFiles() {
  // One sound for a changed base record, played before any fetch; the other bits make no sound
  // here.
  if ((ClientChangeBits & kChangedBase) != 0 && BeepOnReceive()) Notify();
  // Bits 14 and 15 are outside this loop and stay set, which leaves kChangedIpServerState for step
  // 6.
  for (int bit = 0; bit <= 13; ++bit) {
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    if ((ClientChangeBits & mask) == 0) continue;
    switch (mask) {
      case kChangedBase: LinkCommand(kLinkGetUpdatedBase, nullptr); break;
      case kChangedAlarms: GetFile("alarms.dat"); break;
      case kChangedHotKeys: GetFile("hotkey.dat"); break;
      case kChangedZones: GetFile("zone.dat"); break;
      case kChangedSystemAlarms: GetFile("SystemAlarm.dat"); break;
      case kChangedRtuIni:
        GetFile("rtu.ini");
        GetFile("rtu_config.ini");
        break;
      case kChangedOrvalentIni: GetFile("orvalent.ini"); break;
      case kChangedVarnettIni: GetFile("varnett.ini"); break;
      case kChangedSystemAlarmStatus: GetFile("systemalarmstatus.dat"); break;
      case kChangedLastActivation: LinkCommand(kLinkGetActivationTime, nullptr); break;
      case kChangedUsers: GetFile("u2008"); break;
      case kChangedSystemLog: LinkCommand(kLinkGetUpdatedAlarm, nullptr); break;
      case kChangedTemplates: GetFile("templates.dat"); break;
      case kChangedUpdate: GetFile("update.dat"); break;
      default: break;
    }
    // Only this bit is cleared, and whatever the fetch returned, so a failing file is not asked
    // for again until its bit is set anew.
    ClientChangeBits = static_cast<uint16_t>(ClientChangeBits & ~mask);
  }
}

void RunRefreshStep(int step) {
  switch (step) {
    case 0:
      // This is the one place in the refresh cycle that clears the flag, so a failure in any step
      // keeps the link shown as lost until the next cycle begins.
      LinkErrorFlag.store(0);
      for (int i = 0; i < kRtuUpdatesPerTick; ++i) {
        // A 0 ends the batch early. With 30 records waiting, this cycle takes 25 and the next
        // takes 5 plus the answer of 0.
        if (LinkCommand(kLinkGetUpdatedRtu, nullptr) == 0) break;
        if (BeepOnReceive()) PlaySound("incoming");
      }
      break;
    case 1:
      // The exchange reads and clears the flag in one go before the command, so growth reported
      // while the command runs is kept for the next cycle.
      if (RtuCountGrew.exchange(0) != 0) LinkCommand(kLinkReadAllRtus, nullptr);
      break;
    case 2: LinkCommand(kLinkGetDelta, nullptr); break;
    case 3: LinkCommand(kLinkGetStatusbar, nullptr); break;
    case 4: LinkCommand(kLinkGetNq, nullptr); break;
    case 5: FetchChangedFiles(); break;
    case 6:
      if ((ClientChangeBits & kChangedIpServerState) != 0) {
        ClientChangeBits = static_cast<uint16_t>(ClientChangeBits & ~kChangedIpServerState);
        for (HWND window : {IpServerStatusWindow.load(), IpServerListDialog.load()}) {
          if (window != nullptr && IsWindow(window)) SendMessage(window, WM_USER + 1, 0, 0);
        }
      }
      break;
    // Reached at step 7, an idle tick that closes the cycle. The caller has already stored 8, and
    // this puts it back to 0.
    default: ClientRefreshStep = 0; break;
  }
}

// Part 1 of the status bar after every tick.
void ShowServerLink() {
  if (LinkErrorFlag.load() != 0) {
    ClientDisconnected.store(1);
    PlaySound("alarm");
    SetStatusBarText(1, u_strings[kTextClientDisconnected]);
    SetStatusBarIcon(1, kIconFaults);
    return;
  }
  ClientDisconnected.store(0);
  // ClientDisconnected is cleared before this return, so Demo Mode gets the part back as soon as
  // the link works again.
  if (DemoMode.load() != 0) return;  // the Demo Mode blink owns the part
  const std::u16string server =
      platform::Cp1252ToU16(platform::FieldText(ClientServerName, sizeof ClientServerName));
  SetStatusBarText(1, platform::FormatW(u"%s %s", u_strings[kTextClientConnected], server));
  SetStatusBarIcon(1, kIconNormal);
}

}  // namespace

std::string ServerIpFilePath() { return platform::JoinPath(TemplatesFolder, kServerIpFileName); }

uint32_t RefreshSecondsOf(const char* text, size_t size) {
  const int64_t seconds = platform::ParseInt(platform::FieldText(text, size));
  // Negative numbers, zero and anything above 999 give 0, which ClientPollPeriodMs raises to its
  // minimum.
  return seconds > 0 && seconds <= 999 ? static_cast<uint32_t>(seconds) : 0;
}

uint32_t ClientPollPeriodMs(uint32_t refreshSeconds) {
  // Multiplying before dividing keeps the fraction: 6 seconds give 6000 / 5 = 1200 ms, while 1
  // second gives 200 and is raised to 1000. The largest accepted text, 999, stays far inside 32
  // bits.
  return std::max<uint32_t>(refreshSeconds * 1000 / 5, kMinClientPollPeriodMs);
}

bool LoadServerIpFile() {
  ServerIpFile file{};
  CopyText(file.refreshText, sizeof file.refreshText, kDefaultRefreshText);
  const std::string path = ServerIpFilePath();
  bool ok = true;
  if (!platform::FileExists(path)) {
    ok = platform::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(&file), sizeof file));
    if (!ok) LOG_ERROR(("Cannot create " + path).c_str());
  } else {
    ServerIpFile stored{};
    const int64_t got = platform::ReadAt(path, 0, &stored, sizeof stored);
    // Only a full 104-byte read replaces the defaults; a short or failed one leaves the empty name
    // and "10" in use and returns false.
    if (got == static_cast<int64_t>(sizeof stored)) {
      file = stored;
    } else {
      ok = false;
      LOG_ERROR(("Cannot read " + path).c_str());
    }
  }
  CopyText(ClientServerName, sizeof ClientServerName, platform::FieldText(file.serverName, sizeof file.serverName));
  SetRefreshText(platform::FieldText(file.refreshText, sizeof file.refreshText));
  return ok;
}

// passwordBuffer must hold at least sizeof ClientPassword bytes, since the whole of that size is
// cleared first.
void AcceptClientLogin(const ClientLoginEntry& entry, char* passwordBuffer) {
  CopyText(passwordBuffer, sizeof ClientPassword, entry.password);
  CopyText(ClientServerName, sizeof ClientServerName, entry.server);
  SetRefreshText(entry.refresh);
  ClientDownloadMaps = entry.downloadMaps ? 1 : 0;
  ServerIpFile file{};
  std::memcpy(file.serverName, ClientServerName, sizeof file.serverName);
  std::memcpy(file.refreshText, ClientRefreshText, sizeof file.refreshText);
  // Writes only into a file that exists, so LoadServerIpFile, which creates it, has to run
  // earlier. A failed write is logged, and the globals keep the new values for this session.
  if (platform::WriteAtExisting(ServerIpFilePath(), 0, &file, sizeof file) != static_cast<int64_t>(sizeof file)) {
    LOG_ERROR(("Cannot write " + ServerIpFilePath()).c_str());
  }
}

void SetClientLoginDialogRunner(ClientLoginDialogRunner runner) { g_dialogRunner = runner; }
void SetClientMirrorRecordsUser(void (*useMirrors)()) { g_useMirrors = useMirrors; }
void SetClientSoundPlayer(void (*play)(const char* sound)) { g_soundPlayer = play; }

int32_t ClientLogin(HWND mainWindow) {
  SetWaitCursor(true);
  ClearMirrors();
  // Comes before the dialog so that the globals hold the last server and period when it opens, and
  // so that the file exists for AcceptClientLogin. Its result does not stop the login.
  LoadServerIpFile();

  int32_t entered = 0;
  // Once a test login is named, the dialog is not tried: without an answer to take, entered stays
  // 0 and the login ends.
  if (TestClientLoginNamed()) {
    if (std::optional<ClientLoginEntry> answer = TakeTestClientLogin()) {
      AcceptClientLogin(*answer, ClientPassword);
      // Overwrites the password in the answer once it has been copied to ClientPassword.
      std::fill(answer->password.begin(), answer->password.end(), '\0');
      entered = 1;
    }
  } else if (g_dialogRunner != nullptr) {
    entered = g_dialogRunner(mainWindow, ClientPassword);
  } else {
    platform::PlatformLog("Client station login needs its login dialog; none is installed");
  }
  if (entered == 0) {
    SetWaitCursor(false);
    return 0;
  }

  // Cleared right before Get Base so that the test below sees only this command's failure. It is
  // the only command whose failure ends the login.
  LinkErrorFlag.store(0);
  LinkCommand(kLinkGetBase, nullptr);
  Notify();
  if (LinkErrorFlag.load() != 0) {
    platform::MessageBoxU16(mainWindow, u_strings[kTextNoResponse], u_strings[kTextError], MB_ICONEXCLAMATION);
    SetWaitCursor(false);
    return 0;
  }
  // The key of the stored secrets, right after the settings record: the
  // server gives it only to a client its access list admitted by password.
  GetFile("master.key");
  Notify();

  for (int32_t command : {kLinkGetMapping, kLinkGetAlarm, kLinkGetVoice, kLinkReadAllRtus}) {
    LinkCommand(command, nullptr);
    Notify();
  }
  for (const char* name : kLoginFiles) {
    GetFile(name);
    Notify();
  }
  for (int32_t command : {kLinkGetStatusbar, kLinkGetNq}) {
    LinkCommand(command, nullptr);
    Notify();
  }
  GetFile("update.dat");
  Notify();
  if (ClientDownloadMaps != 0) DownloadMaps();

  // Needs the downloaded base record for the count and the downloaded RTU records for the map
  // states, so it follows the fetches and precedes the switch to the mirrors.
  RtuCount = DeriveRtuCount(BaseMirror);
  for (uint32_t i = 0; i < RtuCount; ++i) ApplyRtuMapState(i);
  UseMirrors();

  ClientRefreshStep = 0;
  SetWaitCursor(false);
  RefreshMainWindowState();
  return 1;
}

void ClientPollTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  // A message box of a failed command (a received file that cannot be
  // written) runs a nested message loop, in which timer 12 fires again: that
  // tick is skipped rather than sending commands inside the running one.
  static bool running = false;
  if (running) return;
  running = true;
  // The destructor resets running on every way out of the function, so one tick cannot block all
  // later ones.
  struct Done {
    ~Done() { running = false; }
  } done;
  const int step = ClientRefreshStep;
  // Advanced before the step runs, because the last step resets the counter to 0; adding
  // afterwards would turn that into 1 and skip step 0.
  ClientRefreshStep = static_cast<int8_t>(step + 1);
  RunRefreshStep(step);
  ShowServerLink();
}
