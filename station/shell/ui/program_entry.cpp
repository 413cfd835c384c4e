/*
 * Takes the process from the role file to the exit code of the message loop. The role picks the
 * station folder, and the folder globals derived from it tell the later steps where to work. Only
 * a server station that holds the instance lock migrates its data folder and loads varnett.ini,
 * whose values end up in globals such as AesModeFlag and WatchdogMinutes. A client station clears
 * its data files instead. The order in WinMain matters: folders come first, then the lock, then
 * changes to the data, then the window.
 */
#include "station/shell/ui/program_entry.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/audio/text_to_speech.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/core/window_helpers.h"
#include "station/link/link_encryption.h"
#include "station/network/client_mode.h"
#include "station/network/link_test_hooks.h"
#include "station/network/ui/client_login_dialog.h"
#include "station/shell/ui/housekeeping.h"
#include "station/shell/ui/main_window.h"
#include "station/shell/ui/message_helpers.h"
#include "station/shell/ui/qt_message_loop.h"
#include "station/shell/ui/screenshot.h"
#include "station/shell/startup_buffers.h"
#include "station/shell/startup_migration.h"

namespace {

// Indexes into u_strings, which WinMain uses only after LoadStringFile has run.
constexpr int kTextError = 32;
constexpr int kTextDataStoreError = 1029;
constexpr int kTextAnotherInstance = 1030;

// Every start of a server station leaves these keys in varnett.ini.
struct IniSetting {
  const char* section;
  const char* key;
  // Serves twice: it is the value used when the key is missing and the text then stored in the
  // file.
  const char* def;
};
constexpr IniSetting kEncryptionMode{"encryption", "mode", "legacy"};
constexpr IniSetting kUtcTime{"system", "UTC Time", "false"};
constexpr IniSetting kDisablePolling{"system", "DisablePolling", "false"};
constexpr IniSetting kWatchdog{"system", "Watchdog", "0"};

// Reads a setting (up to 255 characters) and writes it straight back.
std::string ReadAndKeep(const IniSetting& s, const std::string& ini) {
  char value[256] = {};
  platform::GetIniString(s.section, s.key, s.def, value, sizeof value, ini);
  platform::WriteIniString(s.section, s.key, value, ini);
  return value;
}

// Leaves an existing file alone whatever it holds. A failed write is only logged, so the start
// goes on without the file.
void CreateUtf16FileIfMissing(const char* name) {
  const std::string path = platform::ResolveDataPath(DataFolder, name);
  // FF FE is the UTF-16 little-endian byte order mark.
  if (!platform::FileExists(path) && !platform::WriteFileAtomic(path, std::string_view("\xFF\xFE", 2))) {
    LOG_ERROR((std::string("Cannot create ") + name).c_str());
  }
}

}  // namespace

// A missing file or key yields "server". The comparison ignores case, so "Client" also selects the
// client role.
bool ReadStationRoleIsClient() {
  const std::string path = platform::JoinPath(platform::AppDataRoot(), kStationRoleFile);
  return platform::EqualsNoCase(platform::IniString("station", "role", "server", path), "client");
}

std::string StationFolderForRole(bool client) {
  return platform::JoinPath(platform::JoinPath(platform::AppDataRoot(), "Calvorn"), client ? "VarnettClient" : "Varnett");
}

// Works from the outside in, because each path is joined to the one set before it. The error log
// is pointed at LogFolder last, once that folder has been created.
void SetStationFolders(bool client) {
  platform::CreateFolder(platform::JoinPath(platform::AppDataRoot(), "Calvorn"));
  StationFolder = StationFolderForRole(client);
  platform::CreateFolder(StationFolder);
  DataFolder = platform::JoinPath(StationFolder, "data");
  LogFolder = platform::JoinPath(StationFolder, "logs");
  AudioCaptureFolder = platform::JoinPath(StationFolder, "AudioCapture");
  MediaFolder = platform::JoinPath(StationFolder, "media");
  TemplatesFolder = platform::JoinPath(StationFolder, "templates");
  FirmwareFolder = platform::JoinPath(StationFolder, "firmware");
  for (const std::string* folder :
       {&DataFolder, &LogFolder, &AudioCaptureFolder, &MediaFolder, &TemplatesFolder, &FirmwareFolder}) {
    platform::CreateFolder(*folder);
  }
  SetErrorLogFolder(LogFolder);
}

void LoadIniSettings() {
  const std::string ini = MainIniPath();
  if (platform::FileExists(ini)) {
    const std::string mode = ReadAndKeep(kEncryptionMode, ini);
    const std::string utc = ReadAndKeep(kUtcTime, ini);
    const std::string polling = ReadAndKeep(kDisablePolling, ini);
    const std::string watchdog = ReadAndKeep(kWatchdog, ini);
    // Unknown text falls back to 0 here, while the file keeps its wording: "TRUE" stays "TRUE" and
    // still sets UseUtcTime to 1.
    AesModeFlag = platform::EqualsNoCase(mode, "aes") ? 1 : 0;
    UseUtcTime = platform::EqualsNoCase(utc, "true") ? 1 : 0;
    PollingDisabled = platform::EqualsNoCase(polling, "true") ? 1 : 0;
    WatchdogMinutes = static_cast<int32_t>(platform::ParseInt(watchdog));
  } else {
    // First start. The encryption mode and DisablePolling are not written here; they appear at the
    // next start, when the file exists and ReadAndKeep stores their defaults.
    platform::WriteIniString("logging", "location", LogFolder.c_str(), ini);
    platform::WriteIniString("logging", "rtu_mode", "disabled", ini);
    platform::WriteIniString("logging", "system_mode", "disabled", ini);
    platform::WriteIniString(kUtcTime.section, kUtcTime.key, "false", ini);
    platform::WriteIniString(kWatchdog.section, kWatchdog.key, "0", ini);
    AesModeFlag = 0;
    UseUtcTime = 0;
    PollingDisabled = 0;
    WatchdogMinutes = 0;
  }
  ProtectStoredSecrets();
  CreateUtf16FileIfMissing("rtu.ini");
  CreateUtf16FileIfMissing("orvalent.ini");
}

int RegisterMainWindowClass() { return 0; }

int WinMain() {
  // The error log's lock exists from the start: every later step may log.
  LoadDefaultStrings();
  ProgramFolder = platform::ProgramFolder();

  const bool client = ReadStationRoleIsClient();
  SetStationFolders(client);
  // Inert unless a test names a link port.
  ApplyLinkTestPort();

  // One station per role: the lock is taken before anything writes to the
  // station folder, so that a refused second instance changes nothing there.
  const bool alone = platform::AcquireSingleInstanceLock(client ? "CalvornClient" : "CalvornServer");
  // The two roles use different lock names, so a client and a server do not refuse each other.
  if (alone) {
    // A station killed while writing leaves its writers' temporary files;
    // with the instance lock held nobody else writes them.
    platform::RemoveStaleTempFiles(DataFolder);
    InitTextToSpeech(1);
    if (!client) {
      // Migration goes first, so the settings are read from the data folder as it leaves it.
      MigrateDataFolder();
      LoadIniSettings();
    }
  }
  // Also runs for a refused instance, because the message box below takes its texts from
  // u_strings.
  LoadStringFile();
  IsClientStation = client ? 1 : 0;
  if (!alone) {
    platform::MessageBoxU16(nullptr, u_strings[kTextAnotherInstance], u_strings[kTextError], MB_ICONSTOP);
    return 0;
  }

  if (client) {
    // Must stay behind the instance check, or a second client would delete the data files of the
    // running one. A result other than 0 is shown after the error text and ends the start.
    const int32_t result = DeleteDataFiles(DataFolder.c_str());
    if (result != 0) {
      const std::u16string text = platform::FormatW(u"%s %d", u_strings[kTextDataStoreError], result);
      platform::MessageBoxU16(nullptr, text, u_strings[kTextError], MB_ICONSTOP);
      return 0;
    }
  } else {
    MoveFirstRunFiles();
  }
  WriteSoundDefaults();
  RegisterMainWindowClass();
  // Both registrations are made before the main window exists and messages are handled.
  if (client) {
    RegisterClientLoginDialog();
    SetClientMirrorRecordsUser(&PointStartupBuffersAtMirrors);
  }

  const HWND hwnd = CreateMainWindow();
  if (hwnd == nullptr) {
    ShowLastError();
    platform::MessageBoxU16(nullptr, u"Window creation failed!", u"", MB_ICONEXCLAMATION);
    return 2;
  }
  ShowMainWindowMaximized(hwnd);
  InstallMainAccelerators(hwnd);
  // An unset or empty variable schedules nothing.
  if (const char* shot = std::getenv("OSSARY_SCREENSHOT"); shot != nullptr && *shot != '\0') {
    ScheduleMainWindowScreenshot(hwnd, shot);
  }

  const int code = shell::RunQtMessageLoop();
  // The window is deleted only after the loop has returned, so no handler run by that loop is
  // still using it.
  DeleteClosedMainWindow();
  UnregisterMainWindowClass();
  return code;
}
